/*
 * Keeps destination parameters in step with source parameters. init checks the name counts and
 * turns the names into parameters, and attach registers the filter on its sources. From then on a
 * source change enters through onSourceChange, which locks the remaining parameters, packs them
 * into slots and hands them to apply. The base apply fills a column of values per destination
 * before it writes them out as parameter updates. attach and the destructor take the collector's
 * instance lock before any parameter lock and release everything in reverse order.
 */
#include "Audio/ParamFilters/CAudioParamFilter.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Core/Streams/COutputStream.h"

#include <algorithm>
#include <optional>

namespace brm {

namespace {

// The location passed to makeError with a count error. The numbers are plain constants, so they do
// not follow edits to this file.
constexpr const char* kReportedPath = "Sources/Audio/CAudioParamFilter";
constexpr int32_t kLineNotEnoughSrc = 92;
constexpr int32_t kLineTooManySrc = 96;
constexpr int32_t kLineNotEnoughDst = 100;
constexpr int32_t kLineTooManyDst = 104;

// Checks a name count against the class's minimum and the maximum.
CError countError(int32_t count, int32_t minimum, bool sources) {
    if (count < minimum)
        return makeError(nullptr, kReportedPath, sources ? kLineNotEnoughSrc : kLineNotEnoughDst, CString::empty(),
                         sources ? "@brmstr_CAudioParamFilter_init_NotEnoughSrcParams Not enough source parameters "
                                   "%1 defined in the param filter (required %2)."
                                 : "@brmstr_CAudioParamFilter_init_NotEnoughDstParams Not enough destination "
                                   "parameters %1 defined in the param filter (required %2).",
                         decimalText(count), decimalText(minimum));
    // The upper bound protects the stack arrays used later, which have room for kMaxParams slots
    // and 2 * kMaxParams scopes: 9 names pass, 10 are refused.
    if (count > CAudioParamFilter::kMaxParams)
        return makeError(nullptr, kReportedPath, sources ? kLineTooManySrc : kLineTooManyDst, CString::empty(),
                         sources ? "@brmstr_CAudioParamFilter_init_TooManySrcParams Too many source parameters %1 "
                                   "defined in the param filter."
                                 : "@brmstr_CAudioParamFilter_init_TooManyDstParams Too many destination parameters "
                                   "%1 defined in the param filter.",
                         decimalText(count));
    return nullptr;
}

// The value a destination keeps at (g, e): the stored one, else the
// element's default, else 0.0.
double currentValue(const CAudioParamStorage& storage, int32_t g, int32_t e) {
    // The format is tested before any element is looked up. Only the first component of an element
    // is returned, which is enough because the base apply writes destinations of element size 1
    // only.
    if (!storage.formatValid())
        return 0.0;
    if (const double* v = storage.elementValues(g, e))
        return v[0];
    if (const double* d = storage.defaultElement(e))
        return d[0];
    return 0.0;
}

} // namespace

CAudioParamFilter::~CAudioParamFilter() {
    if (!m_attached)
        return;
    platform::CriticalSection* instance = m_collector ? &m_collector->instanceLock() : nullptr;
    if (instance)
        instance->enter();
    // All source locks are held before the first removal. The pointers need no null test, because
    // attach refuses a filter with a null source and m_attached was checked above. Destinations
    // stay unlocked, since the filter is registered on its sources only.
    for (CAudioParam* source : m_sources)
        source->lock().enter();
    for (CAudioParam* source : m_sources)
        source->removeFilter(this);
    for (int32_t i = m_sources.count(); i-- > 0;)
        m_sources[i]->lock().leave();
    if (instance)
        instance->leave();
    m_attached = false;
}

CError CAudioParamFilter::init(CAudioParamFilterDef* def, CAudioParamCollector* collector,
                               const CStringPtrArray& sourceNames, const CStringPtrArray& destNames) {
    // Both pointers are set before the checks, so def() and collector() answer even after a failed
    // init. The parameter lists are touched only once both counts have passed.
    m_def = def;
    m_collector = collector;
    if (CError error = countError(sourceNames.count(), getRequiredSrcCount(), true))
        return error;
    if (CError error = countError(destNames.count(), getRequiredDstCount(), false))
        return error;
    m_sources.setCount(0);
    m_dests.setCount(0);
    // Without a collector each entry becomes null. The lists still keep the length and order of
    // the names, because filters address their parameters by position, and attach later declines
    // to register such a filter.
    for (int32_t i = 0; i < sourceNames.count(); ++i)
        m_sources.add(collector ? collector->acquireRemappedParam(*sourceNames[i]) : nullptr);
    for (int32_t i = 0; i < destNames.count(); ++i)
        m_dests.add(collector ? collector->acquireRemappedParam(*destNames[i]) : nullptr);
    return nullptr;
}

// A result of 0 makes the base apply rewrite each destination with the value it already has.
int32_t CAudioParamFilter::computeElement(const CAudioParamFilterSlot*, int32_t, int32_t, double*) { return 0; }

void CAudioParamFilter::attach(double time) {
    if (m_attached || m_sources.isEmpty())
        return;
    // Null entries are looked for before any lock is taken, so a refusal has nothing to release.
    for (CAudioParam* p : m_sources)
        if (!p)
            return;
    for (CAudioParam* p : m_dests)
        if (!p)
            return;
    // The first source's scope is the outermost: it takes the instance lock
    // and runs the deferred calls once every other scope has ended.
    std::optional<CAudioParamNotifyScope> scopes[2 * kMaxParams];
    // The scopes are built in place in a fixed array, so pointers to them stay valid while more
    // are opened. open is both the next free index and the number to close.
    int32_t open = 0;
    scopes[open++].emplace(*m_sources[0], nullptr, true);
    CAudioParamNotifyScope* outer = &*scopes[0];
    for (int32_t i = 1; i < m_sources.count(); ++i)
        scopes[open++].emplace(*m_sources[i], outer, false);
    for (CAudioParam* dest : m_dests)
        scopes[open++].emplace(*dest, outer, false);
    // Sources were opened first, so scopes[i] belongs to source i. Registration waits until the
    // destinations are locked too, because addFilter also runs the filter, which writes them.
    for (int32_t i = 0; i < m_sources.count(); ++i)
        m_sources[i]->addFilter(this, time, &*scopes[i]);
    // Set while the scopes are still open, so calls deferred to the outermost scope already find
    // the filter attached.
    m_attached = true;
    while (open > 0)
        scopes[--open].reset();
}

void CAudioParamFilter::onSourceChange(CAudioParam* changed, const CAudioParamUpdate& update,
                                       const CAudioParamUpdateContext& context, CAudioParamNotifyScope* scope) {
    const int32_t sourceCount = m_sources.count();
    const int32_t destCount = m_dests.count();
    if (sourceCount == 0 || !scope)
        return;
    std::optional<CAudioParamNotifyScope> scopes[2 * kMaxParams];
    int32_t open = 0;
    CAudioParamFilterSlot sources[kMaxParams];
    CAudioParamFilterSlot dests[kMaxParams];
    auto fill = [&](CAudioParam* param, CAudioParamFilterSlot& slot) {
        // The changed parameter is already locked in the caller's scope, so that scope is reused.
        // With sources A and B, destination D and a change of B, new scopes are opened for A and
        // then D. The storage is looked up only once the parameter is locked.
        if (param == changed) {
            slot.scope = scope;
        } else {
            scopes[open].emplace(*param, scope, false);
            slot.scope = &*scopes[open++];
        }
        slot.param = param;
        slot.storage = &param->storage();
        return slot.storage->formatValid();
    };
    // The first null parameter or one without a valid format stops both loops and skips apply.
    // Scopes opened up to that point are still closed at the end.
    bool ready = true;
    for (int32_t i = 0; i < sourceCount && ready; ++i)
        ready = m_sources[i] && fill(m_sources[i], sources[i]);
    for (int32_t i = 0; i < destCount && ready; ++i)
        ready = m_dests[i] && fill(m_dests[i], dests[i]);
    if (ready) {
        CAudioParamUpdateContext inner;
        inner.undo = nullptr;
        inner.changeList = context.changeList;
        inner.direct = context.direct;
        inner.time = context.time;
        apply(sources, dests, update, inner);
    }
    while (open > 0)
        scopes[--open].reset();
}

void CAudioParamFilter::apply(const CAudioParamFilterSlot* sources, const CAudioParamFilterSlot* dests,
                              const CAudioParamUpdate& update, const CAudioParamUpdateContext& context) {
    const int32_t destCount = m_dests.count();
    // An update of all groups is computed from the values of group 0, while the writes below keep
    // the update's own group.
    const int32_t g = update.group == CAudioParamUpdate::kAllGroups ? 0 : int32_t(update.group);
    const int32_t offset = update.elementOffset;
    int32_t count = update.elementCount;
    // A replacing update is widened to the longest source, so elements that only another source
    // holds are computed too. With offset 0, count 2 and a second source of 5 elements, count
    // becomes 5. The sum is made in 64 bits so that it cannot overflow.
    if (update.isReplacing) {
        int32_t longest = 0;
        for (int32_t i = 0; i < m_sources.count(); ++i) {
            const CAudioParamStorage& s = *sources[i].storage;
            if (s.formatValid())
                longest = std::max(longest, s.elementCount(g));
        }
        if (int64_t(offset) + count < longest)
            count = longest - offset;
    }
    if (count <= 0 || destCount == 0)
        return;

    // One column of values per destination.
    CArray<double, 16> columns[kMaxParams];
    // Columns are filled completely before the first write, so currentValue reads what the
    // destinations held before this filter changed any of them.
    for (int32_t d = 0; d < destCount; ++d)
        columns[d].setCount(count);
    double computed[kMaxParams];
    for (int32_t i = 0; i < count; ++i) {
        const int32_t e = offset + i;
        // The clamp keeps an override's result within the destinations: with three of them, -1
        // counts as 0 and 12 as 3. Only computed[0] to computed[k - 1] are read, so leftovers from
        // the previous element do no harm.
        const int32_t k = std::clamp(computeElement(sources, g, e, computed), 0, destCount);
        for (int32_t d = 0; d < destCount; ++d)
            columns[d][i] = d < k ? computed[d] : currentValue(*dests[d].storage, g, e);
    }

    for (int32_t d = 0; d < destCount; ++d) {
        const CAudioParamInfo& info = dests[d].param->info();
        // A column holds one double per element, which fits only float destinations of element
        // size 1. Another kind is passed over and the remaining destinations are still written.
        if (info.elementSize() != 1 || info.dataType() != kParamFloat)
            continue;
        CAudioParamUpdate out;
        out.group = update.group;
        out.elementOffset = offset;
        out.elementCount = count;
        out.isReplacing = update.isReplacing;
        out.originator = update.originator;
        out.format = info.format();
        out.values = columns[d].data();
        out.items = update.items;
        dests[d].param->update(out, dests[d].scope, context);
    }
}

double CAudioParamFilter::scalarValue(const CAudioParamFilterSlot& slot, int32_t group) {
    const CAudioParamStorage& storage = *slot.storage;
    if (storage.formatValid()) {
        if (const double* v = storage.elementValues(group, 0))
            return v[0];
        if (const double* d = storage.defaultElement(0))
            return d[0];
    }
    // Reached when the storage has no valid format, or has neither an element nor a default to
    // offer. Both counts are tested before index 0 is read.
    const CAudioParamInfo& info = slot.param->info();
    if (info.groupCount() > 0 && info.group(0).count() > 0)
        return info.group(0)[0];
    return 0.0;
}

void CAudioParamFilter::writeDestination(const CAudioParamFilterSlot& dest, const CAudioParamUpdate& trigger,
                                         const double* values, int32_t count, const CAudioParamUpdateContext& context) {
    const CAudioParamInfo& info = dest.param->info();
    if (info.elementSize() != 1 || info.dataType() != kParamFloat)
        return;
    // The range comes from count, not from the trigger: if the trigger changed one element at
    // offset 4 and ten values were computed, elements 0 to 9 are written.
    CAudioParamUpdate out;
    out.group = trigger.group;
    out.elementOffset = 0;
    out.elementCount = count;
    out.isReplacing = true;
    out.originator = trigger.originator;
    out.format = info.format();
    // An empty result is still sent, as a replacing update of no elements with a null value
    // pointer.
    out.values = count > 0 ? values : nullptr;
    out.items = nullptr;
    dest.param->update(out, dest.scope, context);
}

} // namespace brm
