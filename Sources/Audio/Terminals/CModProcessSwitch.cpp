/*
 * Swaps a chain of child processes in and out according to two parameters. initChilds parses the
 * definition's list into an index map; bindParams ties the parameters to change masks, and
 * preparePorts calls select when a mask, a structure change or a postponed selection asks for it.
 * select compares the rounded values with those last built, then tears down and rebuilds the whole
 * chain under the build locks. processBlock retries a postponed selection before committing a
 * step, then runs the children in chain order.
 */
#include "Audio/Terminals/CModProcessSwitch.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Text/CStringPtrArray.h"

#include <cmath>
#include <memory>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/Processes/CModProcessSwitch";
constexpr int32_t kLineInitChilds = 61;
constexpr int32_t kLineNoIndex = 79;
constexpr int32_t kLineIndexError = 87;
constexpr int32_t kLineIndexDupe = 93;
constexpr int32_t kLineFind = 113;

CString decimal(int32_t v) {
    CString s;
    s.setInt(v);
    return s;
}

// A value rounded half away from zero and held to [lo, hi]; `fallback` when
// it is not a number.
int32_t roundedClamped(double v, int32_t lo, int32_t hi, int32_t fallback) {
    // Tested first because NaN fails both comparisons below and would reach the integer cast,
    // where the result is undefined.
    if (std::isnan(v))
        return fallback;
    const double r = roundNearest(v);
    // Comparing as doubles before the cast keeps infinities and out-of-range values away from it:
    // with bounds 0 and 128, 127.5 gives 128, 300 gives 128 and -2 gives 0.
    if (r <= static_cast<double>(lo))
        return lo;
    if (r >= static_cast<double>(hi))
        return hi;
    return static_cast<int32_t>(r);
}

} // namespace

// --- Definition ----------------------------------------------------------------

CError CModProcessSwitchDef::initChilds() {
    if (CError error = CAudioProcessDefBase::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());
    defChildName = getAttr("def-child-name");
    defIndex = getIntAttr("def-index");
    isAllpassBank = getBoolAttr("is-allpass-bank");
    CStringPtrArray items;
    getAttr("process-list").split(items, ';', true);
    // For "0:.mod1;1:.mod2=lp" the first item yields index 0, path ".mod1" and the default child
    // name; the second yields index 1, path ".mod2" and child name "lp". Only the first colon
    // separates, so a path may contain further ones.
    for (int32_t item = 0; item < items.count(); ++item) {
        const CString& text = *items[item];
        const int32_t colon = text.findChar(':');
        if (colon < 0)
            return makeError(nullptr, kReportedPath, kLineNoIndex, fullName(),
                             "@brmstr_CModProcessSwitchDef_init_NoIndex No index delimiter ':' found in item #%1.",
                             decimal(item));
        const CString indexText = text.mid(0, colon);
        bool ok = false;
        const int32_t index = indexText.toInt(0, &ok);
        if (!ok || index < 0)
            return makeError(nullptr, kReportedPath, kLineIndexError, fullName(),
                             "@brmstr_CModProcessSwitchDef_init_IndexError Invalid index value '%1' in item #%2.",
                             indexText, decimal(item));
        // The entry exists before its definition is looked up, so a failed lookup can leave one
        // without a definition, which findEntry reports as absent.
        bool added = false;
        auto* node = entries.getOrAdd(index, &added);
        if (!added)
            return makeError(nullptr, kReportedPath, kLineIndexDupe, fullName(),
                             "@brmstr_CModProcessSwitchDef_init_IndexDupeError Duplicate index value '%1' used in "
                             "item #%2.",
                             indexText, decimal(item));
        CString path = text.mid(colon + 1);
        const int32_t equals = path.findChar('=');
        if (equals >= 0) {
            node->value.childName = path.mid(equals + 1);
            path = path.mid(0, equals);
        } else {
            node->value.childName = defChildName;
        }
        if (CError error = findObjectChecked(node->value.definition, path))
            return makeError(std::move(error), kReportedPath, kLineFind, fullName(), CString::empty());
    }
    return nullptr;
}

const CModProcessSwitchDef::Entry* CModProcessSwitchDef::findEntry(int32_t index) const {
    auto* node = entries.find(index);
    return node && node->value.definition ? &node->value : nullptr;
}

CAudioProcessBase* CModProcessSwitchDef::createProcess(CAudioProcessBase**, const CString*, CAudioProcessContext*) {
    return new CModProcessSwitch;
}

bool CModProcessSwitchDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CModProcessSwitchDef>, &CObject::registerEvents);
}

// --- Process ----------------------------------------------------------------------

CModProcessSwitch::CModProcessSwitch() : CAudioProcessBase(false) {}

CModProcessSwitch::~CModProcessSwitch() { children.deleteAll(); }

void CModProcessSwitch::bindParams() {
    bindParam(0, &indexParam, &indexMask);
    bindParam(1, &countParam, &countMask);
}

void CModProcessSwitch::prepare() {
    CAudioProcessBase::prepare();
    for (CNamedProcessEntry* child : children)
        child->process->prepare();
}

void CModProcessSwitch::stopListening() {
    for (CNamedProcessEntry* child : children)
        child->process->stopListening();
    CAudioProcessBase::stopListening();
}

void CModProcessSwitch::unlinkAll() {
    for (CNamedProcessEntry* child : children)
        child->process->unlinkAll();
    CAudioProcessBase::unlinkAll();
}

// Undoes the links in the order select made them while all children still exist; deletion comes
// last because the unlinking calls need both neighbours alive.
void CModProcessSwitch::dropChildren() {
    const int32_t n = children.count();
    if (n == 0)
        return;
    disconnectInput(0, children[0]->process, 0);
    for (int32_t i = 0; i + 1 < n; ++i)
        children[i]->process->removeLink(children[i + 1]->process, 0, 0);
    removeInstance(children[n - 1]->process);
    for (CNamedProcessEntry* child : children)
        child->process->unlinkAll();
    children.deleteAll();
}

void CModProcessSwitch::preparePorts() {
    // A configuration change counts as a change of both parameters.
    const bool changed = structureChanged || indexMask != 0 || countMask != 0 || selectionDue;
    // Cleared even if select then fails to get the locks, because selectionDue carries the request
    // on.
    indexMask = 0;
    countMask = 0;
    if (changed)
        select();
}

void CModProcessSwitch::select() {
    auto* def = dynamic_cast<CModProcessSwitchDef*>(definition());
    const int32_t fallback = def ? def->defIndex : 0;
    const int32_t index =
        roundedClamped(indexParam ? getParamValue(*indexParam, 0.0) : 0.0, INT32_MIN, INT32_MAX, fallback);
    const int32_t count = roundedClamped(countParam ? getParamValue(*countParam, 0.0) : 0.0, 0, kMaxCount, 0);
    // Moving the index from 1.6 to 2.4 rounds to 2 both times and rebuilds nothing. The initial
    // currentCount of -1 lies outside the clamped range, so the first call cannot stop here. A
    // value that returns to the built one cancels a waiting change.
    if (index == currentIndex && count == currentCount) {
        selectionDue = false;
        return;
    }
    // Children made and deleted bind parameters and add or drop remaps under
    // the parameter side's locks: in real time they are only tried, and a
    // selection that finds either held stays due, the current children
    // playing on.
    CAudioParamCollector::BuildScope build(context() ? context()->collector : nullptr);
    if (!build.held()) {
        selectionDue = true;
        return;
    }
    selectionDue = false;
    // Recorded before building, so a missing entry or a failed instantiation is not tried again on
    // each step, only once the index or count changes.
    currentIndex = index;
    currentCount = count;
    // The old children go even if nothing replaces them; an early return from here on leaves the
    // switch without any.
    dropChildren();
    if (def == nullptr)
        return;
    const CModProcessSwitchDef::Entry* entry = def->findEntry(index);
    if (entry == nullptr)
        entry = def->findEntry(def->defIndex);
    if (entry == nullptr)
        return;
    // A bank with count 4 at element 0 makes 4 - 0 - 1 = 3 copies, at elements 1, 2 and 3; at
    // element 3 it makes none. The 64-bit arithmetic lets the result go negative instead of
    // wrapping as unsigned. Outside a bank, count does not affect the number, though a change of
    // it still rebuilds the child.
    const int64_t n = def->isAllpassBank ? int64_t(count) - int64_t(elementIndex()) - 1 : 1;
    if (n < 1)
        return;
    CString childName(name() ? *name() : CString::empty());
    if (!entry->childName.isEmpty()) {
        childName.append(CString("."));
        childName.append(entry->childName);
    }
    const uint32_t first = elementIndex() + (def->isAllpassBank ? 1u : 0u);
    for (int64_t k = 0; k < n; ++k) {
        // The copies are all given the same name and differ in their element position.
        auto child = std::make_unique<CNamedProcessEntry>(childName);
        if (CError error = entry->definition->instantiate(&child->process, &child->name, context(), time(),
                                                          groupIndex(), first + uint32_t(k),
                                                          {.isGroupScoped = isGroupScoped(), .isTwin = isTwin()})) {
            CErrorPtr(std::move(error)).reset();
            // A child whose instantiation failed is neither kept, linked nor run.
            if (child->process)
                child->process->unlinkAll();
            // Skipping a failed copy leaves a gap in the element positions but not in the chain,
            // which is linked afterwards from the children actually stored.
            continue;
        }
        children.add(child.release());
    }
    const int32_t made = children.count();
    if (made == 0)
        return;
    connectInput(0, children[0]->process, 0);
    for (int32_t i = 0; i + 1 < made; ++i)
        children[i]->process->addLink(children[i + 1]->process, 0, 0);
    addInstance(children[made - 1]->process);
}

void CModProcessSwitch::buildAheadLike(const CAudioProcessBase* live) {
    absorbDueEvents();
    select();
    const auto* match = dynamic_cast<const CModProcessSwitch*>(live);
    // Where the live chain is shorter, or live is no switch, the unmatched children get null.
    for (int32_t i = 0; i < children.count(); ++i) {
        const bool twin = match && i < match->children.count();
        children[i]->process->buildAheadLike(twin ? match->children[i]->process : nullptr);
    }
}

void CModProcessSwitch::forEachChild(void (*fn)(void*, CAudioProcessBase*), void* arg) {
    for (CNamedProcessEntry* child : children)
        fn(arg, child->process);
}

void CModProcessSwitch::processBlock() {
    if (!scheduleBlock())
        return;
    for (;;) {
        // Comes before commitBlock, so a rebuilt chain already receives this step.
        if (selectionDue)
            select();
        advanceTime();
        const bool drained = commitBlock();
        for (CNamedProcessEntry* child : children)
            child->process->processBlock();
        if (drained || !scheduleBlock())
            return;
    }
}

} // namespace brm
