/*
 * Supplies what the filter generators share: finding a parameter by name, per-context sets of IIR
 * kernels, the list of sections a design is written to, factory registration and the parsing of
 * coefficient lists. A generator reads its inputs through findValue, which relies on
 * CNamedIntMap::lookup, and then appends sections with addElement or appendBiquadSection. The
 * latter attaches a kernel set kept in the context's workspace, so sections of one shape in one
 * context share it. clearSections empties the list again and, in a recycling result, feeds plain
 * sections back to addElement.
 */
#include "Audio/Filters/CAudioFilterGen.h"

#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Filters/CAudioFilterMagnusGen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Text/CStringPtrArray.h"

#include <cmath>
#include <memory>

namespace brm {

// --- Value index -------------------------------------------------------------

namespace {

// The ordinal order of CString::compare between a key and an 8-bit C string,
// without making a string of the name: units compared one by one, the end of
// either text read as a zero unit.
int compareKeyWithName(const CString& key, const char* name) {
    const int32_t length = key.length();
    for (int32_t i = 0;; ++i) {
        // Reading zero past the end makes a prefix sort first: key "freq" against "freq2" gives 0
        // against '2' at i = 4, hence -1.
        const uint32_t a = i < length ? key.at(i) : 0u;
        const uint32_t b = static_cast<unsigned char>(name[i]);
        if (a != b)
            return a < b ? -1 : 1;
        if (b == 0)
            return 0;
    }
}

} // namespace

bool CNamedIntMap::lookup(const char* name, int32_t& index) const {
    // Generators look their values up by name at every design; the search
    // walks the tree against the C string itself.
    const COrderedMapNode* n = root();
    while (n != header()) {
        const Node* node = static_cast<const Node*>(n);
        const int c = compareKeyWithName(node->key, name);
        if (c == 0) {
            index = node->value;
            return true;
        }
        // A positive result means the node's key sorts after the name, so the match can only be on
        // the left. This must agree with the order the map inserts by, or existing entries would
        // be missed. Reaching the header node ends the search with `index` untouched.
        n = c > 0 ? node->left : node->right;
    }
    return false;
}

// --- Kernel sets -------------------------------------------------------------

CZEPTAFilterKernelSet* acquireFilterKernelSet(CZEPTAContext* context, int32_t key, bool* created) {
    // Cleared before any early return, so a caller never reads a stale true next to a null result.
    if (created)
        *created = false;
    if (!context)
        return nullptr;
    CZEPTAFilterWorkspace* workspace = nullptr;
    if (CZEPTAContextWorkspace* found = context->findWorkspace(CZEPTAContext::kFilterWorkspaceKey)) {
        // The slot holds a base-class pointer; a workspace of another type under this key gives
        // null here and is left in place.
        workspace = dynamic_cast<CZEPTAFilterWorkspace*>(found);
        if (!workspace)
            return nullptr;
    } else {
        workspace = new CZEPTAFilterWorkspace(context);
        context->setWorkspace(CZEPTAContext::kFilterWorkspaceKey, workspace);
    }
    return &workspace->kernelSets().getOrAdd(key, created)->value;
}

CZEPTAFilterKernelSet* acquireBiquadKernelSet(CZEPTAContext* context, int32_t shape) {
    // Indexed by shape, so the order must match the shape numbers: shape 3 picks the band-pass
    // kernel and is stored under key 11 + 3 = 14.
    static const CZEPTAKernelDescriptor* const kProcess[] = {
        &ZEPTA_fltbiqcommon, &ZEPTA_fltbiqlp, &ZEPTA_fltbiqhp, &ZEPTA_fltbiqbp, &ZEPTA_fltbiqnotch,
    };
    // Checked before the set is acquired, so a bad shape neither reads past the table nor leaves
    // an unfilled entry in the workspace.
    if (shape < 0 || shape > 4)
        return nullptr;
    bool created = false;
    CZEPTAFilterKernelSet* set = acquireFilterKernelSet(context, kBiquadKernelKeyBase + shape, &created);
    // Only the call that created the entry fills it; later calls get the same pointer with its
    // fields already set.
    if (set && created) {
        set->init = &ZEPTA_fltbiqi;
        set->update = &ZEPTA_fltbiqu;
        set->process = kProcess[shape];
        set->stateSize = 200;
    }
    return set;
}

// --- Sections and results ----------------------------------------------------

void* CFilterGenOutput::operator new(std::size_t size) { return CMemoryPool::alloc(size); }
void CFilterGenOutput::operator delete(void* block) noexcept { CMemoryPool::free(block); }

CFilterGenResult::~CFilterGenResult() {
    // Turned off first so that clearSections deletes every section instead of moving some to
    // m_spare while the result is being destroyed.
    m_recycling = false;
    clearSections();
}

CFilterGenOutput* CFilterGenResult::addElement() {
    CFilterGenOutput* section = nullptr;
    if (m_spare.count() > 0) {
        // The section leaves m_spare before it joins `sections`, so it is never in both lists. It
        // was emptied by clearSections, which lets callers append coefficients without clearing.
        section = m_spare[m_spare.count() - 1];
        m_spare.setCount(m_spare.count() - 1);
    } else {
        section = new CFilterGenOutput();
    }
    sections.add(section);
    return section;
}

void appendBiquadSection(CFilterGenResult* result, CZEPTAContext* context, int32_t shape, double b0, double b1,
                         double b2, double a0, double a1, double a2) {
    // A zero a0 turns the quotients into infinities or NaN, which the test below catches before
    // addElement, so a failed design leaves the result unchanged.
    const double n0 = b0 / a0;
    const double n1 = b1 / a0;
    const double n2 = b2 / a0;
    const double d1 = a1 / a0;
    const double d2 = a2 / a0;
    if (!std::isfinite(n0) || !std::isfinite(n1) || !std::isfinite(n2) || !std::isfinite(d1) || !std::isfinite(d2))
        return;

    CFilterGenOutput* section = result->addElement();
    // Without a context `kernels` stays null; the coefficients are still usable, and a recycling
    // result may keep the section.
    if (context)
        section->kernels = acquireBiquadKernelSet(context, shape);
    section->numerator.add(n0);
    section->numerator.add(n1);
    section->numerator.add(n2);
    section->denominator.add(d1);
    section->denominator.add(d2);
}

void CFilterGenResult::clearSections() {
    while (sections.count() > 0) {
        // Takes ownership before the list shrinks; unless released into m_spare below, the section
        // is deleted at the end of this pass.
        std::unique_ptr<CFilterGenOutput> section(sections[sections.count() - 1]);
        sections.setCount(sections.count() - 1);
        // A section tied to a kernel set or holding buffered coefficients is deleted even when
        // recycling, so a kept one carries nothing from a context into its next use.
        if (m_recycling && section->kernels == nullptr && section->coefficientCount == 0) {
            section->numerator.setCount(0);
            section->denominator.setCount(0);
            section->reserved = 0;
            m_spare.add(section.release());
        }
    }
}

// --- Generators --------------------------------------------------------------

bool CAudioFilterGen::findValue(const double* values, int32_t valueCount, const CNamedIntMap* valueIndex,
                                const char* name, double& out) {
    // On failure `out` keeps its value, so a caller can preset a default. The range test also
    // covers an index that is stale for a shorter value array.
    int32_t index = -1;
    if (!values || !valueIndex || !valueIndex->lookup(name, index) || index < 0 || index >= valueCount)
        return false;
    out = values[index];
    return true;
}

bool CAudioFilterGen::provideFactories() {
    const CRegistrationFunction plain = &CObject::registerEvents;
    bool ok = CFactoryTable::provide("audio:fltgen-bypass", &createObjectOf<CAudioFilterBypassGen>, plain);
    // `ok` stands last so that provide runs even after an earlier refusal; with the operands
    // swapped, one failure would skip all the remaining tags.
    ok = CFactoryTable::provide("audio:fltgen-firlp", &createObjectOf<CAudioFilterFIRLPGen>, plain) && ok;
    ok = CFactoryTable::provide("audio:fltgen-hbf", &createObjectOf<CAudioFilterHBFGen>, plain) && ok;
    ok = CFactoryTable::provide("audio:fltgen-rbj", &createObjectOf<CAudioFilterRBJGen>, plain) && ok;
    ok = CFactoryTable::provide("audio:fltgen-magnus", &createObjectOf<CAudioFilterMagnusGen>, plain) && ok;
    ok = CFactoryTable::provide("audio:fltgen-serial", &createObjectOf<CAudioFilterSerialGen>, plain) && ok;
    ok = CFactoryTable::provide("audio:fltgen-array", &createObjectOf<CAudioFilterGenArray>, plain) && ok;
    ok = CFactoryTable::provide("audio:fltgen-array-item", &createObjectOf<CAudioFilterGenArrayItem>, plain) && ok;
    ok = CFactoryTable::provide("audio:fltgen-serial-item", &createObjectOf<CAudioFilterSerialGenItem>, plain) && ok;
    return ok;
}

// --- Number lists ------------------------------------------------------------

namespace {

// Powers of ten up to 10^18, all exact in a double.
constexpr double kPowersOfTen[19] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                     1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
// Eighteen digits reach at most 10^18 - 1, which fits an int64_t, and the limit also keeps
// fractionDigits within kPowersOfTen. Leading zeros count towards it.
constexpr int32_t kMaxDigits = 18;

} // namespace

bool parseFilterNumber(const CString& piece, double& out) {
    const int32_t length = piece.length();
    int32_t i = 0;
    const bool negative = length > 0 && piece.at(0) == '-';
    if (negative)
        i = 1;
    int64_t whole = 0;
    int64_t fraction = 0;
    int32_t wholeDigits = 0;
    int32_t fractionDigits = 0;
    bool afterPoint = false;
    for (; i < length; ++i) {
        const uint32_t ch = piece.at(i);
        if (ch >= '0' && ch <= '9') {
            const int64_t digit = int64_t(ch - '0');
            if (afterPoint) {
                if (++fractionDigits > kMaxDigits)
                    return false;
                fraction = fraction * 10 + digit;
            } else {
                if (++wholeDigits > kMaxDigits)
                    return false;
                whole = whole * 10 + digit;
            }
        } else if (ch == '.' && !afterPoint) {
            afterPoint = true;
        } else {
            return false;
        }
    }
    // The digit count preserves zeros after the point: "-1.05" gives whole 1, fraction 5 and two
    // digits, so 1 + 5/100 = 1.05, negated below.
    const double value = double(whole) + double(fraction) / kPowersOfTen[fractionDigits];
    out = negative ? -value : value;
    return true;
}

void readFilterNumberList(const CString& text, double fallback, CArray<double, 4>& out) {
    out.setCount(0);
    CStringPtrArray pieces;
    text.split(pieces, ',', true);
    for (int32_t i = 0; i < pieces.count(); ++i) {
        // A bad piece still adds an entry, so the numbers after it keep their positions: "1,x,3"
        // with fallback 0.5 gives 1, 0.5, 3.
        double value = fallback;
        if (!parseFilterNumber(*pieces[i], value))
            value = fallback;
        out.add(value);
    }
}

} // namespace brm
