/*
 * Keeps a graph of float cells, each holding a constant or the result of a postfix formula, and
 * recomputes the readers of a value when it changes. setConstant and setFormula lead to setValue,
 * which stores the number, evaluates the dependants depth first and queues the owning area.
 * Dependants lists are the formulas' cell operands turned round, so links come off before the
 * codes change and go on after. Cell pages stay put until the graph dies, which keeps handed-out
 * value addresses valid. Four area lists gather the resulting work until a caller takes them.
 */
#include "UI/Area/CAreaGraph.h"

#include "Core/Text/CDebugLog.h"
#include "Core/Text/CString.h"
#include "UI/Area/CRenderWaker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace brm {

namespace {

// Floats of this magnitude or more have no fraction bits left.
constexpr float kWholeFrom = 8388608.0f; // 2^23

// max and min in the order the codes name them: a NaN on top loses to a.
inline float maxOf(float a, float b) { return a < b ? b : a; }
inline float minOf(float a, float b) { return b < a ? b : a; }

// The comparison is false for NaN and the infinities as well, so they come back unchanged.
inline float floorWhole(float x) { return std::fabs(x) < kWholeFrom ? std::floor(x) : x; }
// std::round takes halves away from zero: 2.5 becomes 3 and −2.5 becomes −3.
inline float roundWhole(float x) { return std::fabs(x) < kWholeFrom ? std::round(x) : x; }

} // namespace

// --- CAreaFormula --------------------------------------------------------------------

CAreaFormula::CAreaFormula() noexcept
    : m_inline{}, m_codes(m_inline), m_capacity(kInlineCodes), m_count(0), m_overflowed(false) {}

CAreaFormula::~CAreaFormula() { release(); }

// A full formula drops the code and records the loss in m_overflowed. CAreaGraph::setFormula
// refuses a formula so marked, so a cut-off one does not replace a cell's working one.
void CAreaFormula::append(uint16_t code) {
    if (m_count >= kMaxCodes) {
        m_overflowed = true;
        return;
    }
    if (m_count >= m_capacity)
        reserve(uint32_t(m_count) + 1);
    m_codes[m_count++] = code;
}

void CAreaFormula::appendFormula(const CAreaFormula& other) {
    // Read through `other` on every step: it may be this formula, whose
    // storage moves when it grows.
    const uint32_t n = other.m_count;
    if (other.m_overflowed)
        m_overflowed = true;
    // The codes that still fit are copied below; the flag tells that the rest were lost.
    if (uint64_t(m_count) + n > kMaxCodes)
        m_overflowed = true;
    reserve(uint32_t(std::min<uint64_t>(uint64_t(m_count) + n, kMaxCodes)));
    for (uint32_t i = 0; i < n && m_count < kMaxCodes; ++i)
        m_codes[m_count++] = other.m_codes[i];
}

// Sets the capacity to exactly n and cuts the codes that no longer fit. The storage may move, so a
// pointer taken from m_codes before the call must not be used after it.
void CAreaFormula::setCapacity(uint32_t n) {
    if (n > kMaxCodes)
        n = kMaxCodes;
    if (n == m_capacity)
        return;
    const uint32_t keep = m_count < n ? m_count : n;
    // Capacity of at most 12 always means the inline room.
    if (n <= kInlineCodes) {
        // When the codes are inline already, only the capacity number changes.
        if (!isInline()) {
            std::memcpy(m_inline, m_codes, keep * sizeof(uint16_t));
            CMemoryPool::free(m_codes);
            m_codes = m_inline;
        }
    } else {
        // The old block is freed only after its codes are copied into the new one.
        auto* block = static_cast<uint16_t*>(CMemoryPool::alloc(uint64_t(n) * sizeof(uint16_t)));
        std::memcpy(block, m_codes, keep * sizeof(uint16_t));
        if (!isInline())
            CMemoryPool::free(m_codes);
        m_codes = block;
    }
    m_capacity = uint16_t(n);
    m_count = uint16_t(keep);
}

// Grows by c → 2c + 1 until n fits, so repeated appends seldom move the storage: 12 → 25 → 51.
// From a released formula it runs 0 → 1 → 3 → 7 → 15, and only the step to 15 leaves the inline
// room.
void CAreaFormula::reserve(uint32_t n) {
    if (n > kMaxCodes)
        n = kMaxCodes;
    if (n <= m_capacity)
        return;
    uint64_t c = m_capacity;
    while (c < n)
        c = 2 * c + 1;
    setCapacity(c > kMaxCodes ? kMaxCodes : uint32_t(c));
}

// Unlike reserve, this makes the capacity exactly n, even when that shrinks it. Codes added at the
// end are zeroed; codes past n are lost.
void CAreaFormula::resize(uint32_t n) {
    if (n > kMaxCodes) {
        n = kMaxCodes;
        m_overflowed = true;
    }
    const uint32_t old = m_count;
    setCapacity(n);
    if (n > old)
        std::memset(m_codes + old, 0, (n - old) * sizeof(uint16_t));
    m_count = uint16_t(n);
}

void CAreaFormula::assign(const CAreaFormula& other) {
    if (&other == this)
        return;
    resize(other.m_count);
    if (other.m_count > 0)
        std::memcpy(m_codes, other.m_codes, other.m_count * sizeof(uint16_t));
    // A copy of a cut-off formula stays marked as cut off.
    m_overflowed = other.m_overflowed;
}

// Keeps the storage and capacity for refilling; release() gives them up.
void CAreaFormula::clear() noexcept {
    m_count = 0;
    m_overflowed = false;
}

// The capacity becomes 0 although m_codes points at the inline room, so the next append goes
// through reserve before it writes.
void CAreaFormula::release() noexcept {
    if (!isInline())
        CMemoryPool::free(m_codes);
    m_codes = m_inline;
    m_capacity = 0;
    m_count = 0;
    m_overflowed = false;
}

// --- Dependants lists ----------------------------------------------------------------

void CAreaGraph::DependantList::reset() noexcept {
    // Must come first, since release() sets the capacity to 0.
    release();
    capacity = 4;
}

void CAreaGraph::DependantList::release() noexcept {
    if (ids != nullptr && ids != inlineIds)
        CMemoryPool::free(ids);
    ids = inlineIds;
    count = 0;
    capacity = 0;
}

// A formula can read the same cell twice, but its id is listed once. The reader is then evaluated
// once per change of this cell, and a single remove() undoes the link.
void CAreaGraph::DependantList::add(uint16_t id) {
    for (uint32_t i = 0; i < count; ++i) {
        if (ids[i] == id)
            return;
    }
    if (count >= capacity) {
        // Grows two entries at a time; 65,535 entries hold every id but the
        // none id, so a list is never full in practice.
        const uint32_t grown = capacity + 2u > 65535u ? 65535u : capacity + 2u;
        if (grown <= capacity)
            return;
        // A released list has capacity 0 and regrows 0 → 2 → 4 inside inlineIds; the step to 6
        // takes the first pool block.
        if (grown > 4 || ids != inlineIds) {
            auto* block = static_cast<uint16_t*>(CMemoryPool::alloc(uint64_t(grown) * sizeof(uint16_t)));
            std::memcpy(block, ids, count * sizeof(uint16_t));
            if (ids != inlineIds)
                CMemoryPool::free(ids);
            ids = block;
        }
        capacity = uint16_t(grown);
    }
    ids[count++] = id;
}

void CAreaGraph::DependantList::remove(uint16_t id) noexcept {
    for (uint32_t i = 0; i < count; ++i) {
        if (ids[i] == id) {
            // Closing the gap keeps the remaining ids in order, which is the order setValue
            // evaluates them in.
            std::memmove(ids + i, ids + i + 1, (count - i - 1) * sizeof(uint16_t));
            --count;
            return;
        }
    }
}

// --- The graph -----------------------------------------------------------------------

CAreaGraph::CAreaGraph() noexcept
    : m_freeHead(kNoCell), m_arrangeList(nullptr), m_relayoutList(nullptr), m_redrawList(nullptr),
      m_pendingUpdateList(nullptr), m_cellCount(0), m_pageCount(0), m_pages{}, m_scratch(0.0f), m_areaRefs(0) {
    m_stack.setCapacity(kStackInline); // the inline room: no allocation
}

CAreaGraph::~CAreaGraph() {
    for (int32_t p = m_pageCount - 1; p >= 0; --p) {
        Cell* page = m_pages[p];
        // The cells were built by placement new in pool memory, so their destructors must be
        // called by hand before the page goes back.
        for (int32_t k = 0; k < kCellsPerPage; ++k) {
            page[k].dependants.release();
            page[k].~Cell(); // releases the formula's block
        }
        CMemoryPool::free(page);
        m_pages[p] = nullptr;
    }
    // The four lists free their storage as members.
}

// Finds the record whether or not the cell is in use; null for the none id and for ids outside the
// pages. Most callers want cellInUse instead.
CAreaGraph::Cell* CAreaGraph::cell(int32_t id) const noexcept {
    if (id < 0 || id >= m_cellCount || id == kNoCell)
        return nullptr;
    return &m_pages[id / kCellsPerPage][id % kCellsPerPage];
}

CAreaGraph::Cell* CAreaGraph::cellInUse(int32_t id) const noexcept {
    Cell* c = cell(id);
    return c != nullptr && c->inUse ? c : nullptr;
}

bool CAreaGraph::addPage() {
    if (m_pageCount >= kMaxPages)
        return false;
    auto* page = static_cast<Cell*>(CMemoryPool::alloc(uint64_t(kCellsPerPage) * sizeof(Cell)));
    const int32_t first = m_pageCount * kCellsPerPage;
    for (int32_t k = 0; k < kCellsPerPage; ++k) {
        Cell* c = new (&page[k]) Cell();
        // Makes the release() inside reset() see nothing to free in a fresh record.
        c->dependants.ids = nullptr;
        c->dependants.reset();
        // Ascending chain; the last record of the last page is id 65535, so
        // the chain of that page ends at 65534 and the none id is never
        // handed out.
        const int32_t next = first + k + 1;
        c->nextFree = uint16_t(k + 1 < kCellsPerPage && next < kNoCell ? next : kNoCell);
        c->inUse = false;
        c->owner = nullptr;
        c->value = 0.0f;
    }
    m_pages[m_pageCount] = page;
    // m_cellCount is a whole number of pages, so this is one page more than before.
    m_pageCount = (m_cellCount + kCellsPerPage) / kCellsPerPage;
    m_cellCount = m_pageCount * kCellsPerPage;
    // allocCell adds a page only when the free chain is empty, so replacing the head loses no
    // cell.
    m_freeHead = first;
    return true;
}

// When no page can be added, returns kNoCell and points *value at m_scratch, so the caller still
// has a float to read and write. That float is shared by all failed calls and set back to 0 by
// each.
int32_t CAreaGraph::allocCell(CViewArea* owner, float** value) {
    if (m_freeHead == kNoCell && !addPage()) {
        m_scratch = 0.0f;
        if (value != nullptr)
            *value = &m_scratch;
        return kNoCell;
    }
    const int32_t id = m_freeHead;
    Cell* c = cell(id);
    m_freeHead = c->nextFree;
    c->nextFree = uint16_t(kNoCell);
    // release() leaves capacity 0; the next line opens the inline room again, so a reused cell
    // starts like a new one.
    c->formula.release();
    c->formula.setCapacity(CAreaFormula::kInlineCodes);
    c->dependants.reset();
    c->owner = owner;
    c->inUse = true;
    c->value = 0.0f;
    if (value != nullptr)
        *value = &c->value;
    return id;
}

// Takes `id` out of the dependants list of each cell the formula reads, except `skip`. It finds
// them by reading the codes, so it must run while the old formula is still in place. A skip of −1
// matches no operand, as codes are unsigned.
void CAreaGraph::unlinkInputs(Cell& c, uint16_t id, int32_t skip) {
    const uint32_t n = c.formula.count();
    const uint16_t* codes = c.formula.codes();
    for (uint32_t i = 0; i < n; ++i) {
        // The code after a push is its operand. It is stepped over so that a constant's index is
        // not mistaken for an operation.
        if (codes[i] == kCodePushConstant) {
            ++i;
        } else if (codes[i] == kCodePushCell && i + 1 < n) {
            const int32_t input = codes[++i];
            if (input != skip) {
                if (Cell* in = cellInUse(input))
                    in->dependants.remove(id);
            }
        }
    }
}

// Adding is the mirror of unlinkInputs. An input that is not in use gets no link, and evaluate
// reads it as 0.
void CAreaGraph::linkInputs(int32_t id, bool remove) {
    Cell* c = cellInUse(id);
    if (c == nullptr)
        return;
    if (remove) {
        unlinkInputs(*c, uint16_t(id), -1);
        return;
    }
    const uint32_t n = c->formula.count();
    const uint16_t* codes = c->formula.codes();
    for (uint32_t i = 0; i < n; ++i) {
        if (codes[i] == kCodePushConstant) {
            ++i;
        } else if (codes[i] == kCodePushCell && i + 1 < n) {
            if (Cell* in = cellInUse(codes[++i]))
                in->dependants.add(uint16_t(id));
        }
    }
}

void CAreaGraph::freeCell(int32_t id) {
    Cell* c = cellInUse(id);
    if (c == nullptr)
        return;
    // 1. The formulas that read the cell become empty, value 0, unqueued.
    //    Their links to other inputs go; the freed cell's own list is being
    //    walked here (and is released below), so it is left alone.
    for (uint32_t i = 0; i < c->dependants.count; ++i) {
        const int32_t reader = c->dependants.ids[i];
        Cell* r = cellInUse(reader);
        if (r == nullptr)
            continue;
        // Skipping `id` keeps this call from shifting the very list the loop is walking.
        unlinkInputs(*r, uint16_t(reader), id);
        r->formula.release();
        // Written straight to the record, not through setValue, so nothing further is evaluated
        // and no area is queued.
        r->value = 0.0f;
    }
    // 2. and 3. Its own links and storage.
    unlinkInputs(*c, uint16_t(id), -1);
    c->formula.release();
    c->dependants.release();
    c->value = 0.0f;
    c->owner = nullptr;
    c->inUse = false;
    // 4. Last freed, first reused.
    c->nextFree = uint16_t(m_freeHead);
    m_freeHead = id;
}

// The cell keeps its last value, and its readers stay linked to it.
void CAreaGraph::dropFormula(int32_t id) {
    Cell* c = cellInUse(id);
    if (c == nullptr)
        return;
    unlinkInputs(*c, uint16_t(id), -1);
    c->formula.release();
}

void CAreaGraph::setConstant(int32_t id, double value) {
    if (cellInUse(id) == nullptr)
        return;
    // The links must go as well as the codes: an input that still listed this cell would evaluate
    // its empty formula and overwrite the constant with 0.
    dropFormula(id);
    setValue(id, static_cast<float>(value), 0);
}

// An overflowed formula is refused before anything changes, so the cell keeps its old formula,
// links and value.
void CAreaGraph::setFormula(int32_t id, const CAreaFormula& formula) {
    Cell* c = cellInUse(id);
    if (c == nullptr || formula.isOverflowed())
        return;
    unlinkInputs(*c, uint16_t(id), -1);
    c->formula.assign(formula);
    // Links must exist before later input changes can reach this cell; evaluate() itself reads the
    // inputs directly.
    linkInputs(id, false);
    evaluate(id, 0);
}

// Stores a value and carries the change on: setValue at level L evaluates each dependant, whose
// own setValue runs at L + 1. A cell reached by two paths is computed twice. With B = A, C = A and
// D = B + C, linked in that order, raising A from 1 to 2 takes D from 2 to 3 after B, then to 4
// after C.
void CAreaGraph::setValue(int32_t id, float value, int32_t level) {
    Cell* c = cellInUse(id);
    if (c == nullptr)
        return;
    // A change within the tolerance stops here, which is also how a cycle of formulas that settles
    // comes to an end. With a NaN on either side the test is false, so the value counts as
    // changed.
    if (std::fabs(c->value - value) <= kValueTolerance)
        return;
    // Bounds the recursion for cycles that keep changing, and for very long chains. The value that
    // goes too deep is logged and not stored.
    if (level > kMaxLevel) {
        char line[48];
        std::snprintf(line, sizeof line, "Too many recursions (level %d)", int(level));
        debugLog(CString(line));
        return;
    }
    // Stored before the dependants run, because they read it back through value().
    c->value = value;
    // Nothing in the evaluations changes a dependants list, but the list is
    // read through the record on every step all the same.
    for (uint32_t i = 0; i < c->dependants.count; ++i)
        evaluate(c->dependants.ids[i], level);
    addToPendingUpdateList(c->owner);
}

namespace {

// The formula's operations on the value stack `s` of `sp` values; each is
// false when the stack cannot serve it.

// Halve, floor or round the top value.
inline bool applyUnary(uint16_t op, float* s, uint32_t sp) {
    if (sp < 1)
        return false;
    s[sp - 1] = op == kCodeHalve ? s[sp - 1] * 0.5f : op == kCodeFloor ? floorWhole(s[sp - 1]) : roundWhole(s[sp - 1]);
    return true;
}

// Replaces the two top values a, b by a ÷ b, max, min, a − b, a × b or a + b.
inline bool applyBinary(uint16_t op, float* s, uint32_t& sp) {
    if (sp < 2)
        return false;
    const float a = s[sp - 2];
    const float b = s[sp - 1];
    float r;
    switch (op) {
    case kCodeDivide:
        // Dividing by zero is not caught here and gives an infinity or NaN; kCodeGuardedDivide is
        // the operation with a fallback.
        r = a / b;
        break;
    case kCodeMax:
        r = maxOf(a, b);
        break;
    case kCodeMin:
        r = minOf(a, b);
        break;
    case kCodeSubtract:
        r = a - b;
        break;
    case kCodeMultiply:
        r = a * b;
        break;
    // Reached for kCodeAdd, the only other operation evaluate sends here.
    default:
        r = a + b;
        break;
    }
    s[sp - 2] = r;
    --sp;
    return true;
}

// Replaces the three top values a, b, t by a ÷ b (t when b is about 0) or
// by a clamped into b…t.
inline bool applyTernary(uint16_t op, float* s, uint32_t& sp) {
    if (sp < 3)
        return false;
    const float a = s[sp - 3];
    const float b = s[sp - 2];
    const float t = s[sp - 1];
    // The clamp applies the lower bound first, so the upper one wins when they cross: a = 5, b =
    // 10, t = 8 gives max 10, then min 8.
    s[sp - 3] =
        op == kCodeGuardedDivide ? (std::fabs(b) <= CAreaGraph::kValueTolerance ? t : a / b) : minOf(maxOf(a, b), t);
    sp -= 2;
    return true;
}

// Replaces a count on top and that many values below it by their maximum;
// a count of 0 becomes 0.
inline bool applyMaxOfN(float* s, uint32_t& sp) {
    if (sp < 1)
        return false;
    const float count = roundWhole(s[sp - 1]);
    if (count == 0.0f) {
        s[sp - 1] = 0.0f;
        return true;
    }
    // A count that is negative, not a number or larger than what lies
    // below it cannot be served.
    if (!(count > 0.0f) || count > float(sp - 1))
        return false;
    const uint32_t k = uint32_t(count);
    // The running maximum is the first argument of maxOf, so a NaN among the values is passed
    // over. Values below −1e20 come out as −1e20.
    float m = -1e20f;
    for (uint32_t j = 0; j < k; ++j)
        m = maxOf(m, s[sp - 2 - j]);
    // Removes the count and its k values, then pushes the result. With 3, 7, 5 and a count of 3 on
    // the stack, sp goes from 4 to 0 and then to 1, holding 7.
    sp -= k + 1;
    s[sp++] = m;
    return true;
}

} // namespace

// Runs the codes from left to right on the value stack and hands the result to setValue. Pushing
// 10, pushing 4, subtract, halve leaves 10, then 10 4, then 6, then 3. An empty formula gives 0.
void CAreaGraph::evaluate(int32_t id, int32_t level) {
    Cell* c = cellInUse(id);
    if (c == nullptr)
        return;
    const uint32_t n = c->formula.count();
    if (n == 0) {
        setValue(id, 0.0f, level + 1);
        return;
    }
    // Every push takes two codes, so the stack never holds more than n / 2
    // values; a long formula grows the stack once and the graph keeps it.
    if (int32_t(n / 2 + 1) > m_stack.capacity())
        m_stack.reserve(int32_t(n / 2 + 1));
    // Taken after the reserve above, which may move the storage.
    float* s = m_stack.data();
    const uint16_t* code = c->formula.codes();
    const int32_t constants = m_constants.count();
    uint32_t sp = 0;
    bool ok = true;

    for (uint32_t i = 0; i < n && ok; ++i) {
        switch (code[i]) {
        case kCodePushConstant:
            // A push without its operand, or with an index outside the constant table, ends the
            // evaluation.
            if (i + 1 >= n || code[i + 1] >= constants) {
                ok = false;
                break;
            }
            s[sp++] = m_constants[code[++i]];
            break;
        case kCodePushCell:
            if (i + 1 >= n) {
                ok = false;
                break;
            }
            s[sp++] = value(code[++i]);
            break;
        case kCodeHalve:
        case kCodeFloor:
        case kCodeRound:
            ok = applyUnary(code[i], s, sp);
            break;
        case kCodeDivide:
        case kCodeMax:
        case kCodeMin:
        case kCodeSubtract:
        case kCodeMultiply:
        case kCodeAdd:
            ok = applyBinary(code[i], s, sp);
            break;
        case kCodeGuardedDivide:
        case kCodeClamp:
            ok = applyTernary(code[i], s, sp);
            break;
        case kCodeMaxOfN:
            ok = applyMaxOfN(s, sp);
            break;
        default:
            break; // 14 and above: no effect
        }
    }

    // A formula that failed, or left more or fewer than one value, leaves the cell as it was. The
    // call may evaluate other cells on the same m_stack, which is fine because s[0] is passed by
    // value and the stack is not read afterwards.
    if (ok && sp == 1)
        setValue(id, s[0], level + 1);
}

// Returns the index that follows kCodePushConstant in a formula. Formulas keep these indexes, so
// entries must not be moved or removed while a formula uses them.
uint16_t CAreaGraph::internConstant(float value) {
    const int32_t n = m_constants.count();
    for (int32_t i = 0; i < n; ++i) {
        // The first entry within the tolerance is shared, so the constant used can differ from the
        // one asked for by up to kValueTolerance.
        if (std::fabs(m_constants[i] - value) <= kValueTolerance)
            return uint16_t(i);
    }
    if (n < kMaxConstants) {
        m_constants.add(value);
        return uint16_t(n);
    }
    // A full table: the nearest entry stands in.
    int32_t best = 0;
    // For a NaN or infinite value no distance is below infinity, so entry 0 is returned.
    float bestDistance = INFINITY;
    for (int32_t i = 0; i < n; ++i) {
        const float d = std::fabs(m_constants[i] - value);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return uint16_t(best);
}

// --- Reading -------------------------------------------------------------------------

bool CAreaGraph::isCellInUse(int32_t id) const noexcept { return cellInUse(id) != nullptr; }

float CAreaGraph::value(int32_t id) const noexcept {
    const Cell* c = cellInUse(id);
    return c != nullptr ? c->value : 0.0f;
}

// Uses cell(), not cellInUse(), so a freed cell still has an address; its float is reused when the
// id is handed out again.
float* CAreaGraph::valueAddress(int32_t id) const noexcept {
    Cell* c = cell(id);
    return c != nullptr ? &c->value : nullptr;
}

CViewArea* CAreaGraph::owner(int32_t id) const noexcept {
    const Cell* c = cellInUse(id);
    return c != nullptr ? c->owner : nullptr;
}

const CAreaFormula* CAreaGraph::formula(int32_t id) const noexcept {
    const Cell* c = cellInUse(id);
    return c != nullptr ? &c->formula : nullptr;
}

int32_t CAreaGraph::dependantCount(int32_t id) const noexcept {
    const Cell* c = cellInUse(id);
    return c != nullptr ? c->dependants.count : 0;
}

int32_t CAreaGraph::dependant(int32_t id, int32_t i) const noexcept {
    const Cell* c = cellInUse(id);
    return c != nullptr && i >= 0 && i < c->dependants.count ? c->dependants.ids[i] : kNoCell;
}

int32_t CAreaGraph::dependantCapacity(int32_t id) const noexcept {
    const Cell* c = cellInUse(id);
    return c != nullptr ? c->dependants.capacity : 0;
}

// --- Area lists ----------------------------------------------------------------------

void CAreaGraph::addOnce(std::unique_ptr<CAreaList>& list, CViewArea* area) {
    if (area == nullptr)
        return;
    if (list == nullptr)
        list = std::make_unique<CAreaList>();
    for (CViewArea* listed : *list) {
        if (listed == area)
            return;
    }
    // Checked before the add: only the first entry of a quiet graph wakes.
    const bool wakes = m_renderWaker != nullptr && !hasPendingWork();
    // Added before the waker is called, so a renderer that starts at once finds the entry.
    list->add(area);
    if (wakes)
        m_renderWaker->wakeRender();
}

bool CAreaGraph::hasPendingWork() const noexcept {
    for (const CAreaList* list :
         {m_arrangeList.get(), m_relayoutList.get(), m_redrawList.get(), m_pendingUpdateList.get()}) {
        if (list != nullptr && list->count() > 0)
            return true;
    }
    return false;
}

void CAreaGraph::wakeRender() {
    if (m_renderWaker != nullptr)
        m_renderWaker->wakeRender();
}

// Removing one entry is enough, because addOnce keeps an area from being listed twice.
void CAreaGraph::removeFirst(CAreaList* list, CViewArea* area) noexcept {
    if (list == nullptr)
        return;
    const int32_t n = list->count();
    for (int32_t i = 0; i < n; ++i) {
        if ((*list)[i] == area) {
            std::memmove(list->data() + i, list->data() + i + 1, size_t(n - i - 1) * sizeof(CViewArea*));
            list->setCount(n - 1);
            return;
        }
    }
}

void CAreaGraph::addToArrangeList(CViewArea* area) { addOnce(m_arrangeList, area); }
void CAreaGraph::addToRelayoutList(CViewArea* area) { addOnce(m_relayoutList, area); }
void CAreaGraph::addToRedrawList(CViewArea* area) { addOnce(m_redrawList, area); }
void CAreaGraph::addToPendingUpdateList(CViewArea* area) { addOnce(m_pendingUpdateList, area); }

// The caller becomes the owner and the member is left null, so areas added from now on go into a
// new list. removeFromLists no longer reaches the taken list unless holdDetached registers it.
std::unique_ptr<CAreaList> CAreaGraph::takeArrangeList() noexcept { return std::move(m_arrangeList); }
std::unique_ptr<CAreaList> CAreaGraph::takeRelayoutList() noexcept { return std::move(m_relayoutList); }
std::unique_ptr<CAreaList> CAreaGraph::takeRedrawList() noexcept { return std::move(m_redrawList); }
std::unique_ptr<CAreaList> CAreaGraph::takePendingUpdateList() noexcept { return std::move(m_pendingUpdateList); }

// Makes the lists and watched slots forget an area; the pointer is only compared, not followed.
// Owner pointers in cells are left alone, so a later value change in such a cell would queue the
// area again.
void CAreaGraph::removeFromLists(CViewArea* area) {
    removeFirst(m_arrangeList.get(), area);
    removeFirst(m_relayoutList.get(), area);
    removeFirst(m_redrawList.get(), area);
    removeFirst(m_pendingUpdateList.get(), area);
    // Entries in detached lists are set to null, not removed, so count and indexes stay the same
    // for code that is walking the list. That code must skip nulls.
    for (CAreaList* list : m_detached) {
        for (CViewArea*& listed : *list) {
            if (listed == area)
                listed = nullptr;
        }
    }
    for (CViewArea** slot : m_watched) {
        if (*slot == area)
            *slot = nullptr;
    }
}

// Keeps the raw pointer without owning the list, so releaseDetached must be called before the list
// is destroyed.
void CAreaGraph::holdDetached(CAreaList* list) {
    if (list != nullptr)
        m_detached.add(list);
}

void CAreaGraph::releaseDetached(CAreaList* list) noexcept {
    // Searches from the end, so the latest of several holds on the same list goes first and each
    // release undoes one hold.
    for (int32_t i = m_detached.count() - 1; i >= 0; --i) {
        if (m_detached[i] == list) {
            std::memmove(m_detached.data() + i, m_detached.data() + i + 1,
                         size_t(m_detached.count() - i - 1) * sizeof(CAreaList*));
            m_detached.setCount(m_detached.count() - 1);
            return;
        }
    }
}

// The slot's address must stay valid until unwatch(). removeFromLists sets the slot to null when
// its area goes but leaves it registered.
void CAreaGraph::watch(CViewArea** slot) { m_watched.add(slot); }

void CAreaGraph::unwatch(CViewArea** slot) noexcept {
    for (int32_t i = m_watched.count() - 1; i >= 0; --i) {
        if (m_watched[i] == slot) {
            std::memmove(m_watched.data() + i, m_watched.data() + i + 1,
                         size_t(m_watched.count() - i - 1) * sizeof(CViewArea**));
            m_watched.setCount(m_watched.count() - 1);
            return;
        }
    }
}

} // namespace brm
