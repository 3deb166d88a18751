/*
 * Changes the values a parameter stores and passes the changes on while the parameter's lock is
 * held. A change enters through update, is applied to the main storage by updateLocked and then
 * goes through handOver to the audio side, the bound registry, the collector's bridges and the
 * filters, in that order. Loads and resets build update records and take the same path, except a
 * load of all groups, which swaps the storage first and hands over group by group, and a load of
 * the defaults, which hands over nothing. Calls to the host collect in the outermost notify scope
 * and run when that scope has left its locks. Locks are taken in the order instance, links,
 * parameter.
 */
#include "Audio/Params/CAudioParam.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistryHooks.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Audio/ParamFilters/CAudioParamFilter.h"

#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioParam";

// Error sites of this file.
constexpr int32_t kLineLoadName = 1105;
// load picks one of the next three by its destination (the defaults, every group, a single
// target), so a failed read shows which storage was being filled.
constexpr int32_t kLineLoadDefaults = 1112;
constexpr int32_t kLineLoadAll = 1121;
constexpr int32_t kLineLoadLocal = 1133;
constexpr int32_t kLineLoadLimits = 1140;

// Adds the place in load to the reader's error, with no identifier or text of its own; the
// reader's error keeps the cause.
CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kReportedPath, line, CString::empty(), CString::empty());
}

// "text %i (expected %i), param '%s'." as a debug-log line.
void logUnexpected(const char* what, int32_t element, int32_t expected, const CString& name) {
    // The fixed buffer takes just the short literal and the numbers. The name is appended as a
    // CString, so its length does not matter here.
    char head[96];
    std::snprintf(head, sizeof head, "Unexpected %s %d (expected %d), param '", what, int(element), int(expected));
    CString line(head);
    line.append(name);
    line.append(CString("'."));
    debugLog(line);
}

// Whether `text` begins with `prefix` (ordinal, across widths).
bool startsWithPrefix(const CString& text, const CString& prefix) {
    // An empty prefix is no match: the loop below would otherwise accept every text, and setInfo
    // would refuse to bind a registry that has no prefix.
    if (prefix.isEmpty() || text.length() < prefix.length())
        return false;
    for (int32_t i = 0; i < prefix.length(); ++i)
        if (text.at(i) != prefix.at(i))
            return false;
    return true;
}

} // namespace

// --- Notify scopes ----------------------------------------------------------------

CAudioParamNotifyScope::CAudioParamNotifyScope(CAudioParam& param, CAudioParamNotifyScope* outer, bool takeInstanceLock)
    : m_outer(outer), m_param(&param) {
    // The instance lock comes before the parameter lock, the order every thread must share. Pass
    // false when the instance lock is already held or must not be taken; m_instanceLock then stays
    // unset and end leaves it alone.
    if (takeInstanceLock && param.collector()) {
        m_instanceLock = &param.collector()->instanceLock();
        m_instanceLock->enter();
    }
    param.lock().enter();
}

void CAudioParamNotifyScope::end() {
    if (!m_open)
        return;
    // Cleared first, so a second end, for instance from a deferred call that reaches this scope
    // again, neither leaves the locks twice nor restarts the list.
    m_open = false;
    m_param->lock().leave();
    if (m_instanceLock)
        m_instanceLock->leave();
    // A nested scope has nothing to run: defer stored its calls in the outermost scope, whose
    // locks may still be held at this point.
    if (m_outer)
        return;
    // Every lock this scope took is released: the deferred calls may call
    // out (the host) and come back in.
    for (int32_t i = 0; i < m_deferred.count(); ++i)
        m_deferred[i].target->runDeferredCall(m_deferred[i].index, m_deferred[i].value);
    m_deferred.setCount(0);
}

CAudioParamNotifyScope& CAudioParamNotifyScope::outermost() {
    CAudioParamNotifyScope* scope = this;
    while (scope->m_outer)
        scope = scope->m_outer;
    return *scope;
}

// Keeps one call per target and index. Deferring index 3 with 0.2 and later with 0.7 leaves one
// entry with 0.7, at the place of the first, so the order of calls follows the first change of
// each.
void CAudioParamNotifyScope::defer(CAudioParamDeferredTarget* target, uint32_t index, double value) {
    CArray<DeferredCall, 2>& list = outermost().m_deferred;
    for (int32_t i = list.count(); i-- > 0;) {
        if (list[i].target == target && list[i].index == index) {
            list[i].value = value;
            return;
        }
    }
    list.add(DeferredCall{target, index, value});
}

// --- CAudioParamReachLocks ----------------------------------------------------------------

bool CAudioParamReachLocks::tryTake(CAudioParam& param) {
    // Whatever an earlier call took is given up first, so one object can be used for several
    // attempts. All locks here are tried and never waited for, which is why the walk may take them
    // in any order without a deadlock.
    release();
    if (!param.lock().tryEnter())
        return false;
    m_held[m_count++] = &param;
    // Breadth first over the held list itself: each parameter's filters add
    // their sources and destinations not held yet.
    for (int32_t next = 0; next < m_count; ++next) {
        CAudioParam* at = m_held[next];
        for (int32_t f = 0; f < at->m_filters.count(); ++f) {
            const CAudioParamFilter* filter = at->m_filters[f];
            const int32_t sources = filter->sourceCount();
            // One index covers both lists: with 2 sources and 3 destinations, i of 0 and 1 are the
            // sources, and i of 2 to 4 are destinations 0 to 2.
            const int32_t reached = sources + filter->destCount();
            for (int32_t i = 0; i < reached; ++i) {
                CAudioParam* other = i < sources ? filter->source(i) : filter->dest(i - sources);
                // Skipping parameters already held also ends the walk when filters form a loop,
                // since m_held then stops growing.
                if (!other || std::find(m_held, m_held + m_count, other) != m_held + m_count)
                    continue;
                // With kMaxLocks held the walk stops and still succeeds; parameters further out
                // are then not locked, so a true result does not mean that everything reachable is
                // held.
                if (m_count == kMaxLocks)
                    return true;
                // All or nothing on a busy parameter: the locks taken so far are given back, so
                // after false the caller holds none and may try again later.
                if (!other->lock().tryEnter()) {
                    release();
                    return false;
                }
                m_held[m_count++] = other;
            }
        }
    }
    return true;
}

// Leaves the locks in the reverse of the order they were taken. With none held it does nothing, so
// it can be called at any time.
void CAudioParamReachLocks::release() {
    while (m_count > 0)
        m_held[--m_count]->lock().leave();
}

// --- CAudioParam -----------------------------------------------------------------------

CAudioParam::~CAudioParam() {
    // Loose records still listed (left ones the audio thread did not unlink).
    for (CAudioParamListener* listener = m_listeners; listener;) {
        // Read before the listener may be freed. Listeners that are not loose lie inside a block
        // and go with it below; freeing one on its own would hand the pool a pointer into that
        // block.
        CAudioParamListener* next = listener->nextInParam;
        if (listener->loose) {
            listener->~CAudioParamListener();
            CMemoryPool::free(listener);
        }
        listener = next;
    }
    for (int32_t i = m_listenerBlocks.count(); i-- > 0;)
        CMemoryPool::free(m_listenerBlocks[i]);
}

// The entry for every change made through a record. A record that is not well formed is dropped
// without a report, so the steps behind this one may rely on its counts and values.
void CAudioParam::update(const CAudioParamUpdate& record, CAudioParamNotifyScope* scope,
                         const CAudioParamUpdateContext& context) {
    if (!CAudioParamUpdate::isWellFormed(record))
        return;
    // With a scope the parameter is already locked, and deferred calls wait for that scope's
    // outermost one to end.
    if (scope) {
        updateLocked(record, *scope, context);
        return;
    }
    // Host and editor entries take the instance lock first; the audio
    // thread's own direct changes do not, so they must not reach a filter
    // (whose other parameters would then be locked out of order). Should
    // one do so anyway, the update starts again under the instance lock.
    bool instance = !context.direct;
    for (;;) {
        CAudioParamNotifyScope own(*this, nullptr, instance);
        // The filter list may be read only under the parameter lock, so the test comes after the
        // scope is opened rather than before.
        if (!instance && m_filters.count() > 0) {
            assert(!"a direct update without a scope reached a parameter filter");
            instance = true;
            // Leaving this pass destroys the scope, so the parameter lock is given up before the
            // next pass takes the instance lock ahead of it. With instance set the test above
            // cannot succeed again, so there are at most two passes.
            continue;
        }
        updateLocked(record, own, context);
        return;
    }
}

// Needs the parameter lock. It applies the record to the storage, recording undo around it when
// asked to, and then hands it over.
void CAudioParam::updateLocked(const CAudioParamUpdate& record, CAudioParamNotifyScope& scope,
                               const CAudioParamUpdateContext& context) {
    const bool allGroups = record.group == CAudioParamUpdate::kAllGroups;
    if (!allGroups) {
        const int32_t groupEnd = m_storage.elementCount(int32_t(record.group));
        // An offset equal to the group's end appends without a gap. In a group of 2 elements,
        // offset 2 is applied as it is, while offset 4 would leave elements 2 and 3 without values
        // and takes the growth path. The all-groups number is no group index and skips this test.
        if (record.elementOffset > groupEnd) {
            updateWithGrowth(record, groupEnd, scope, context);
            return;
        }
    }

    if (context.undo && !m_info.isUndoDisabled() && allGroups) {
        // An all-groups update resets the whole storage. It is recorded group
        // by group: one record under the all-groups number would hold no
        // elements, and undoing it would empty the parameter.
        const int32_t before = m_storage.groupCount();
        recordGroupsBefore(*context.undo, before);
        m_storage.applyUpdate(record);
        recordGroupsAfter(*context.undo, before);
    } else if (context.undo && !m_info.isUndoDisabled()) {
        // The two records must enclose the change: the first reads the group's old contents from
        // the storage and the second its new ones.
        context.undo->recordBefore(name(), record.group, m_storage, false);
        m_storage.applyUpdate(record);
        context.undo->recordAfter(name(), record.group, m_storage, false);
    } else {
        m_storage.applyUpdate(record);
    }

    // Comes after the storage has changed, so a bridge or filter that reads the parameter back
    // finds the new values.
    handOver(record, scope, context, true);
}

// Tells everyone who follows the parameter about a change that is already in m_storage. It does
// not check the record and does not touch the storage itself.
void CAudioParam::handOver(const CAudioParamUpdate& record, CAudioParamNotifyScope& scope,
                           const CAudioParamUpdateContext& context, bool tellRegistry) {
    // A change list takes the place of the collector's queue, so the record is never sent both
    // ways. Without either, no audio-side entry is made.
    if (context.changeList)
        context.changeList->append(this, record, context.time);
    else if (m_collector)
        m_collector->queueUpdate(this, record, context.direct, context.time);

    if (m_boundRegistry && tellRegistry)
        m_boundRegistry->onEnumParamUpdate(record, context);

    if (m_collector) {
        CAudioParamBridgeRecord message;
        // The sender lets a receiver recognise a change it made itself and not answer its own
        // update.
        message.sender = record.originator;
        message.key = int64_t(reinterpret_cast<intptr_t>(this));
        message.param = this;
        // The message points at the caller's record and scope, so these pointers hold only for the
        // duration of the notifyBridges call.
        message.update = &record;
        message.scope = &scope;
        m_collector->notifyBridges(&message);
    }

    // By index: a filter may remove itself while it runs.
    for (int32_t i = 0; i < m_filters.count(); ++i)
        m_filters[i]->onSourceChange(this, record, context, &scope);
}

// Turns a record that starts beyond the group's end into one that starts at the end. With 2
// elements stored, a record of 1 element at offset 5 has a gap of 3 and becomes 4 elements at
// offset 2: three defaults, then the given one. The second updateLocked finds no gap, so this
// happens once per record.
void CAudioParam::updateWithGrowth(const CAudioParamUpdate& record, int32_t groupEnd, CAudioParamNotifyScope& scope,
                                   const CAudioParamUpdateContext& context) {
    const int32_t gap = record.elementOffset - groupEnd;
    const int64_t size = record.format.elementSize;
    const int64_t storedSize = m_storage.elementSize();
    CArray<double, 4> values;
    values.setCount(int32_t((gap + int64_t(record.elementCount)) * size));
    // The record's own items are copied first so that the ids in its values keep their meaning;
    // the defaults' ids name items of the main storage and get new ids when imported beside them.
    CAudioParamData items;
    const bool holdsItems = record.holdsItems();
    if (holdsItems && record.items)
        items.assign(*record.items);

    // The gap's elements take their defaults (template element e, else
    // element 0; 0.0 with an empty template); items are copied into the new
    // record's own set.
    for (int32_t e = 0; e < gap; ++e) {
        const double* source = m_storage.defaultElement(groupEnd + e);
        double* out = values.data() + e * size;
        for (int64_t k = 0; k < size; ++k) {
            // The record may have more values per element than the storage; the surplus places get
            // 0.0 instead of being read past the default element.
            const double value = source && k < storedSize ? source[k] : 0.0;
            out[k] =
                holdsItems && source ? items.importItem(CAudioParamData::idOfValue(value), m_storage.data()) : value;
        }
    }
    // Skipped for a record without values, whose pointer may be null.
    if (record.valueCount() > 0)
        std::memcpy(values.data() + gap * size, record.values, size_t(record.valueCount()) * sizeof(double));

    // The copy keeps group, originator, format and the replacing flag. Its values and items are
    // locals of this method, so the record must be used up before it returns.
    CAudioParamUpdate grown = record;
    grown.elementOffset = groupEnd;
    grown.elementCount = gap + record.elementCount;
    grown.values = values.data();
    grown.items = holdsItems ? &items : record.items;
    updateLocked(grown, scope, context);
}

void CAudioParam::setInfo(const CAudioParamInfo& info, CAudioParamNotifyScope* scope,
                          const CAudioParamUpdateContext& context) {
    if (!scope) {
        // Always takes the instance lock, whatever the context says, because the registry lookup
        // and the updates below reach beyond this parameter.
        CAudioParamNotifyScope own(*this, nullptr, true);
        setInfo(info, &own, context);
        return;
    }
    if (&info == &m_info)
        return;
    // A definition with the same name, element size and data type counts as the same one and
    // changes nothing, even when its default values or registry name differ.
    if (m_info.isSet() && m_info.paramName() == info.paramName() && m_info.elementSize() == info.elementSize() &&
        m_info.dataType() == info.dataType())
        return;

    // Read before assign and written back after it, so the number keeps counting the definitions
    // this parameter has had, whatever assign does with the revision of info.
    const uint32_t revision = m_info.revision() + 1;
    m_info.assign(info);
    m_info.setRevision(revision);
    m_info.setSet(true);

    // The old binding goes first, so a new definition without a usable registry leaves none
    // behind. Only a float parameter with one value per element can be bound, and a path that
    // leads to another kind of object gives null through the cast.
    m_boundRegistry = nullptr;
    if (m_collector && !m_info.registryName().isEmpty() && m_info.dataType() == kParamFloat &&
        m_info.elementSize() == 1)
        m_boundRegistry = dynamic_cast<CAudioParamRegistryHooks*>(m_collector->resolvePath(m_info.registryName()));
    if (m_boundRegistry && startsWithPrefix(name(), m_boundRegistry->hierarchyPrefix())) {
        // Its values would select presets of the registry that holds it,
        // whose application locks its members while this update holds it.
        CString line("Parameter '");
        line.append(name());
        line.append(CString("' names a registry that holds it in \"param-registry\"; it is not bound."));
        debugLog(line);
        m_boundRegistry = nullptr;
    }

    // The element count is found below by dividing by this size.
    const int32_t size = m_info.elementSize();
    if (size < 1)
        return;
    CAudioParamUpdateContext defaults = context;
    // Applying a definition is not a step the user can undo.
    defaults.undo = nullptr;
    for (int32_t g = 0; g < m_info.groupCount(); ++g) {
        const CAudioParamInfo::Group& values = m_info.group(g);
        CAudioParamUpdate record;
        // Group 0 travels as the all-groups record, which resets the whole storage, so it must
        // come first. With 3 groups the records name all groups, then 1, then 2; in another order
        // the reset would wipe groups already set.
        record.group = g == 0 ? CAudioParamUpdate::kAllGroups : uint32_t(g);
        // The division drops an incomplete last element: 5 values of size 2 make 2 elements.
        record.elementCount = values.count() / size;
        record.isReplacing = true;
        record.originator = this;
        record.format = m_info.format();
        record.values = values.data();
        record.items = &m_info.data();
        update(record, scope, defaults);
        // The default storage gets the same records, so resetToDefault can return to the
        // definition's values even after the main storage has changed.
        m_defaults.applyUpdate(record);
    }
}

void CAudioParam::setStringValue(uint32_t group, int32_t element, const CString& text, void* source,
                                 CAudioParamUndoData* undo, CParamChangeList* changeList) {
    // The text is put into its own item set before the lock is taken; the id is valid in this set
    // only, which is why the record carries both.
    CAudioParamData local;
    const double id = local.addString(text);
    CAudioParamNotifyScope own(*this, nullptr, true);
    if (!m_info.isSet() || m_info.dataType() != kParamString)
        return;
    CAudioParamUpdate record;
    record.group = group;
    record.elementOffset = element;
    record.elementCount = 1;
    record.originator = source;
    record.format = m_info.format();
    record.values = &id;
    record.items = &local;
    CAudioParamUpdateContext context;
    context.undo = undo;
    context.changeList = changeList;
    update(record, &own, context);
}

CString CAudioParam::getStringValue(uint32_t group, int32_t element) {
    // A read changes nothing and defers nothing, so the parameter lock alone is enough and no
    // notify scope is opened.
    platform::CriticalSectionLock lock(m_lock);
    return stringValueLocked(group, element);
}

// Looks for the stored element first, then the default of that element, and gives an empty string
// when neither exists or the parameter does not hold strings. The caller holds the parameter lock.
CString CAudioParam::stringValueLocked(uint32_t group, int32_t element) const {
    if (!m_info.isSet() || m_info.dataType() != kParamString)
        return CString();
    const double* value = nullptr;
    // The group test keeps the all-groups number, and any other number above the limit, from being
    // used as an index; such a group goes straight to the default.
    if (m_storage.formatValid() && group < CAudioParamUpdate::kMaxGroups)
        value = m_storage.elementValues(int32_t(group), element);
    if (!value)
        value = m_storage.defaultElement(element);
    if (!value)
        return CString();
    // Stored and default values both name items of the main storage, so one lookup serves either.
    return CString(m_storage.data().getString(CAudioParamData::idOfValue(*value)));
}

// Registers the filter and then replays the parameter's present state to it, the template as an
// all-groups record followed by each group, so that it does not have to wait for the next change.
void CAudioParam::addFilter(CAudioParamFilter* filter, double time, CAudioParamNotifyScope* scope) {
    if (!scope) {
        CAudioParamNotifyScope own(*this, nullptr, true);
        addFilter(filter, time, &own);
        return;
    }
    m_filters.add(filter);
    // Before the storage has a format the definition's size is used. With neither, the filter
    // stays registered and gets its values from later updates.
    const int32_t size = m_storage.formatValid() ? m_storage.elementSize() : m_info.elementSize();
    if (size < 1)
        return;
    CAudioParamUpdateContext context;
    context.direct = true;
    context.time = time;

    // The values are copied: the filter may write this parameter too.
    CArray<double, 16> values;
    CAudioParamUpdate record;
    record.group = CAudioParamUpdate::kAllGroups;
    record.isReplacing = true;
    record.originator = this;
    record.format = m_storage.formatValid() ? m_storage.format() : m_info.format();
    // Template ids name items of the main storage, so its set travels with
    // them.
    CAudioParamData items;
    items.assign(m_storage.data());
    record.items = &items;
    values.setCount(m_storage.templateCount());
    if (values.count() > 0)
        std::memcpy(values.data(), m_storage.templateValues(), size_t(values.count()) * sizeof(double));
    record.elementCount = values.count() / size;
    record.values = values.data();
    filter->onSourceChange(this, record, context, scope);

    // Count, values, items and format are read anew in each pass, because the filter's previous
    // call may have changed this parameter.
    for (int32_t g = 0; g < m_storage.groupCount(); ++g) {
        const int32_t count = m_storage.elementCount(g);
        values.setCount(count * size);
        if (count > 0)
            std::memcpy(values.data(), m_storage.groupValues(g), size_t(count) * size * sizeof(double));
        items.assign(m_storage.data());
        record.group = uint32_t(g);
        record.elementCount = count;
        record.values = values.data();
        record.format = m_storage.format();
        filter->onSourceChange(this, record, context, scope);
    }
}

// Takes out the first occurrence and moves the later filters down one place, so they keep running
// in the order they were added. False when the filter is not in the list.
bool CAudioParam::removeFilter(CAudioParamFilter* filter) {
    for (int32_t i = 0; i < m_filters.count(); ++i) {
        if (m_filters[i] != filter)
            continue;
        for (int32_t j = i + 1; j < m_filters.count(); ++j)
            m_filters[j - 1] = m_filters[j];
        m_filters.setCount(m_filters.count() - 1);
        return true;
    }
    return false;
}

// Sets element 0 of the group to "User" in every linked string parameter.
void CAudioParam::markLinkedUser(uint32_t group, CAudioParamUndoData* undo) {
    // Taken once for the whole loop and ahead of the link lock and the parameter locks; the scopes
    // below are therefore told not to take it.
    platform::CriticalSection* instance = m_collector ? &m_collector->instanceLock() : nullptr;
    if (instance)
        instance->enter();
    {
        platform::CriticalSectionLock link(m_linkLock);
        // One item set and one id serve all linked parameters.
        CAudioParamData local;
        const double user = local.addString(CString("User"));
        CAudioParamUpdateContext context;
        context.undo = undo;
        for (int32_t i = 0; i < m_links.count(); ++i) {
            CAudioParam* linked = m_links[i];
            CAudioParamNotifyScope scope(*linked, nullptr, false);
            if (!linked->m_info.isSet() || linked->m_info.dataType() != kParamString)
                continue;
            // A parameter that already reads "User", stored or by default, is left alone, which
            // avoids an update and an undo record that change nothing.
            if (linked->stringValueLocked(group, 0) == CString("User"))
                continue;
            CAudioParamUpdate record;
            record.group = group;
            record.elementCount = 1;
            record.originator = this;
            record.format = linked->m_info.format();
            record.values = &user;
            record.items = &local;
            linked->update(record, &scope, context);
        }
    }
    if (instance)
        instance->leave();
}

void CAudioParam::addLinkedParam(CAudioParam* param) {
    platform::CriticalSectionLock link(m_linkLock);
    // A parameter is linked once however often it is added, so one removal is enough to unlink it.
    for (int32_t i = 0; i < m_links.count(); ++i) {
        if (m_links[i] == param)
            return;
    }
    m_links.add(param);
}

bool CAudioParam::removeLinkedParam(CAudioParam* param) {
    platform::CriticalSectionLock link(m_linkLock);
    for (int32_t i = 0; i < m_links.count(); ++i) {
        if (m_links[i] != param)
            continue;
        for (int32_t j = i + 1; j < m_links.count(); ++j)
            m_links[j - 1] = m_links[j];
        m_links.setCount(m_links.count() - 1);
        return true;
    }
    return false;
}

// Hands out a listener from the free list, adding a block of kListenerBlock when the list is
// empty, and links it into the parameter's own list. It takes no lock itself.
CAudioParamListener* CAudioParam::takeListener() {
    if (!m_freeListeners) {
        auto* block =
            static_cast<CAudioParamListener*>(CMemoryPool::alloc(sizeof(CAudioParamListener) * kListenerBlock));
        // Filled from the back, so the free list starts at block[0] and hands the block out in
        // address order.
        for (int32_t i = kListenerBlock; i-- > 0;) {
            new (&block[i]) CAudioParamListener{};
            block[i].nextInParam = m_freeListeners;
            m_freeListeners = &block[i];
        }
        m_listenerBlocks.add(block);
    }
    CAudioParamListener* listener = m_freeListeners;
    // nextInParam serves both the free list and the parameter's list, so the listener must be off
    // the first before linkListener puts it on the second.
    m_freeListeners = listener->nextInParam;
    listener->state.store(CAudioParamListener::kLive, std::memory_order_relaxed);
    linkListener(listener);
    return listener;
}

void CAudioParam::releaseListener(CAudioParamListener* listener) {
    // With a collector the removal goes through it, since it may have to keep a record of the
    // listener; without one the listener is unlinked at once.
    if (m_collector)
        m_collector->removeListener(listener);
    else
        unlinkListener(listener);
}

void CAudioParam::unlinkListener(CAudioParamListener* listener) {
    // Done before the listener is freed or reused, so the collector does not keep a stale entry
    // that points at it.
    if (listener->stale && m_collector)
        m_collector->forgetStale(listener);
    // Walking the links rather than the listeners lets the head of the list be removed like any
    // other. A listener that is not found is left untouched.
    for (CAudioParamListener** link = &m_listeners; *link; link = &(*link)->nextInParam) {
        if (*link != listener)
            continue;
        *link = listener->nextInParam;
        // A loose listener has memory of its own and goes back to the pool; one from a block
        // returns to the free list, as its block lives as long as the parameter.
        if (listener->loose) {
            listener->~CAudioParamListener();
            CMemoryPool::free(listener);
            return;
        }
        listener->nextInParam = m_freeListeners;
        m_freeListeners = listener;
        return;
    }
}

// --- Loading, saving and resets ----------------------------------------------------

void CAudioParam::save(CBuffer& block, CAudioParamNotifyScope* scope, int32_t group, int32_t prefixLength) {
    std::optional<platform::CriticalSectionLock> lock;
    if (!scope)
        lock.emplace(m_lock);
    // The name is stored without its first prefixLength characters. For "synth/cutoff", 0 stores
    // the full name, 6 stores "cutoff", and 12 or more stores an empty one.
    const CString& full = name();
    CString relative;
    if (prefixLength < 1)
        relative = full;
    else if (prefixLength < full.length())
        relative = full.mid(prefixLength);
    CMemoryWriteBuffer buffer;
    CError error = buffer.writeString(relative);
    if (!error)
        error = m_storage.save(buffer, group);
    CErrorPtr(std::move(error)).reset();
    buffer.getData(block, false);
}

// Reads what save writes, the name followed by a storage. The destination is the default storage
// with toDefaults, the whole main storage when group is -1, and otherwise one group or all groups
// at once, filled from the first group of the block.
CError CAudioParam::load(const CBuffer& block, CAudioParamNotifyScope* scope, bool toDefaults,
                         const CAudioParamUpdateContext& context, int32_t group, int32_t element, bool replacing) {
    std::optional<CAudioParamNotifyScope> own;
    if (!scope)
        scope = &own.emplace(*this, nullptr, !context.direct);
    CMemoryReader reader(block.data(), int32_t(block.size()));
    CString stored; // the name is not used further
    if (CError error = reader.readString(stored)) {
        // The scope opened here is closed before the error is built, so no lock is held for that.
        own.reset();
        return trail(std::move(error), kLineLoadName);
    }

    // Every storage is read whole into a scratch one first.
    CAudioParamStorage loaded;
    // The scratch storage starts with the format of the place it will fill. Nothing of the
    // parameter has changed until it has been read and checked in full, so a damaged block leaves
    // the old values as they were.
    if (toDefaults)
        loaded.reset(m_defaults.format());
    else if (group == -1)
        loaded.reset(m_storage.format());
    else
        loaded.reset(m_info.format());
    if (CError error = loaded.load(reader)) {
        own.reset();
        return trail(std::move(error), toDefaults ? kLineLoadDefaults : group == -1 ? kLineLoadAll : kLineLoadLocal);
    }
    // Stored state may hold NaN or infinities (a damaged or foreign preset,
    // bank or chunk); none of them may reach a process, whose filter and
    // envelope state they would poison until a reset.
    if (const int32_t replaced = loaded.replaceNonFinite(
            m_info, toDefaults || group == int32_t(CAudioParamUpdate::kAllGroups) ? -1 : group, element)) {
        char head[96];
        std::snprintf(head, sizeof head, "%d stored values that are not finite replaced by defaults, param '",
                      int(replaced));
        CString line(head);
        line.append(name());
        line.append(CString("'."));
        debugLog(line);
    }
    // Follows the replacement above because NaN compares false with any limit and so cannot be
    // ordered against a range.
    loaded.clampToRange(m_info);
    // Groups and elements that no update record could carry would part the
    // main storage from the audio side.
    bool fits = toDefaults || loaded.groupCount() <= int32_t(CAudioParamUpdate::kMaxGroups);
    // Defaults are exempt, as they go to m_defaults and no update record is made from them here.
    for (int32_t g = 0; fits && !toDefaults && g < loaded.groupCount(); ++g)
        fits = loaded.elementCount(g) <= CAudioParamUpdate::kMaxElements;
    if (!fits) {
        own.reset();
        return makeError(nullptr, kReportedPath, kLineLoadLimits, CString::empty(),
                         "@brmstr_CAudioParam_load_LimitError Parameter block of %1 groups exceeds what a parameter "
                         "can hold.",
                         decimalText(loaded.groupCount()));
    }

    // Replaces the default storage alone: the current values stay, and no bridge, filter or
    // audio-side entry hears of it.
    if (toDefaults)
        m_defaults.takeGroups(loaded);
    else if (group == -1)
        loadAllGroups(loaded, *scope, context);
    else
        loadOne(loaded, group, element, replacing, *scope, context);
    return nullptr;
}

// Records the state of every group before a change that replaces the whole
// storage; `recordGroupsAfter` completes it. Groups the change creates are
// recorded as absent before, groups it removes as absent after.
void CAudioParam::recordGroupsBefore(CAudioParamUndoData& undo, int32_t before) {
    // Must run while the storage still has its old contents. The caller keeps the count of groups,
    // as recordGroupsAfter needs it again.
    for (int32_t g = 0; g < before; ++g)
        undo.recordBefore(name(), uint32_t(g), m_storage, false);
}

// With 2 groups before and 4 after, groups 2 and 3 are recorded as absent before and all four with
// their new contents. With 3 before and 1 after, group 0 gets its contents, and groups 1 and 2 are
// recorded as absent after. Created groups can be recorded this late because absence needs no old
// contents.
void CAudioParam::recordGroupsAfter(CAudioParamUndoData& undo, int32_t before) {
    const int32_t after = m_storage.groupCount();
    for (int32_t g = before; g < after; ++g)
        undo.recordBefore(name(), uint32_t(g), m_storage, true);
    for (int32_t g = 0; g < after; ++g)
        undo.recordAfter(name(), uint32_t(g), m_storage, false);
    for (int32_t g = after; g < before; ++g)
        undo.recordAfter(name(), uint32_t(g), m_storage, true);
}

void CAudioParam::loadAllGroups(CAudioParamStorage& loaded, CAudioParamNotifyScope& scope,
                                const CAudioParamUpdateContext& context) {
    // Both counts are taken before the storage is swapped; afterwards the old count would be lost,
    // and a filter may change the new one.
    const int32_t before = m_storage.groupCount();
    const int32_t after = loaded.groupCount();
    CAudioParamUndoData* undo = context.undo;
    if (undo)
        recordGroupsBefore(*undo, before);
    // The whole storage is exchanged without an update record, so updateLocked is not involved,
    // and undo and hand-over are done here.
    m_storage.takeGroups(loaded);
    if (undo)
        recordGroupsAfter(*undo, before);

    // One replacing hand-over per group, from copies: a filter may write
    // this parameter while it runs.
    const int32_t size = m_storage.elementSize();
    CArray<double, 16> values;
    CAudioParamData items;
    // Runs over the larger count so that groups the load removed are emptied for the followers as
    // well. With 3 groups before and 1 after, group 0 is sent with its values, and groups 1 and 2
    // as replacing records without elements.
    for (int32_t g = 0; g < std::max(before, after); ++g) {
        const int32_t count = g < after ? m_storage.elementCount(g) : 0;
        values.setCount(int32_t(int64_t(count) * size));
        if (values.count() > 0)
            std::memcpy(values.data(), m_storage.groupValues(g), size_t(values.count()) * sizeof(double));
        if (m_storage.holdsItems())
            items.assign(m_storage.data());
        CAudioParamUpdate record;
        record.group = uint32_t(g);
        record.elementCount = count;
        record.isReplacing = true;
        record.originator = this;
        record.format = m_storage.format();
        record.values = values.count() > 0 ? values.data() : nullptr;
        record.items = &items;
        // The check is repeated here because handOver does not go through update. The bound
        // registry is told only of groups that the loaded storage has.
        if (CAudioParamUpdate::isWellFormed(record))
            handOver(record, scope, context, g < after);
    }
}

void CAudioParam::loadOne(const CAudioParamStorage& loaded, int32_t group, int32_t element, bool replacing,
                          CAudioParamNotifyScope& scope, const CAudioParamUpdateContext& context) {
    // A block without any element asks for the defaults instead.
    if (loaded.groupCount() == 0 || loaded.elementCount(0) == 0) {
        loadDefaults(group, element, replacing, &scope, context);
        return;
    }
    const CAudioParamFormat& format = loaded.format();
    const double* first = loaded.groupValues(0);
    const uint32_t target = uint32_t(group);
    if (element == -1) {
        updateWithCopy(target, 0, loaded.elementCount(0), replacing, format, first, &loaded.data(), scope, context);
        return;
    }
    // In an ordinary group the first element of the block goes to the given place, whatever its
    // place was when it was saved.
    if (target != CAudioParamUpdate::kAllGroups) {
        updateWithCopy(target, element, 1, replacing, format, first, &loaded.data(), scope, context);
        return;
    }
    if (element < 1) {
        updateWithCopy(target, 0, 1, replacing, format, first, &loaded.data(), scope, context);
        return;
    }
    // An all-groups update replaces the template, so a further element can only be added at its
    // end, with the present ones sent along. With 2 template elements, element 2 gives a record of
    // 3, while element 3 is logged and ignored.
    const int32_t defaults = m_storage.templateElementCount();
    if (element != defaults) {
        logUnexpected("LoadElement", element, defaults, name());
        return;
    }
    // The E defaults, then the loaded element, with their items in one set.
    const int32_t size = format.elementSize;
    CArray<double, 16> values;
    values.setCount(int32_t(int64_t(defaults + 1) * size));
    CAudioParamData items;
    const bool holdsItems = loaded.holdsItems();
    for (int32_t i = 0; i < values.count(); ++i) {
        const bool fromDefaults = i < defaults * size;
        // The first defaults * size values come from the template and the rest from the block. The
        // same id may stand for different items in the two sets, so each value is imported from
        // the set it belongs to.
        const double value = fromDefaults ? m_storage.templateValues()[i] : first[i - defaults * size];
        values[i] = holdsItems ? double(items.importItem(CAudioParamData::idOfValue(value),
                                                         fromDefaults ? m_storage.data() : loaded.data()))
                               : value;
    }
    updateWithCopy(target, 0, defaults + 1, replacing, format, values.data(), &items, scope, context);
}

// Builds a record from values that may lie in this parameter's own storages. They are copied first
// because update changes the main storage while the record is still in use.
void CAudioParam::updateWithCopy(uint32_t group, int32_t offset, int32_t count, bool replacing,
                                 const CAudioParamFormat& format, const double* values, const CAudioParamData* items,
                                 CAudioParamNotifyScope& scope, const CAudioParamUpdateContext& context) {
    // The product is formed in 64 bits and refused when it does not fit the array's 32-bit count.
    const int64_t n = int64_t(count) * format.elementSize;
    if (count < 0 || n > INT32_MAX)
        return;
    CArray<double, 16> copy;
    copy.setCount(int32_t(n));
    if (n > 0 && values)
        std::memcpy(copy.data(), values, size_t(n) * sizeof(double));
    CAudioParamData ownItems;
    const bool holdsItems = format.dataType == kParamString || format.dataType == kParamRaw;
    // An id is valid only in the set that issued it, so each is exchanged for one in ownItems.
    // Without values or a set, every place gets an item with an empty string, so no id is left
    // without an item.
    if (holdsItems) {
        // Only the items the values name travel.
        for (int64_t i = 0; i < n; ++i)
            copy[int32_t(i)] = values && items
                                   ? double(ownItems.importItem(CAudioParamData::idOfValue(copy[int32_t(i)]), *items))
                                   : double(ownItems.addString(CString::empty()));
    }
    CAudioParamUpdate record;
    record.group = group;
    record.elementOffset = offset;
    record.elementCount = count;
    record.isReplacing = replacing;
    // The parameter names itself as originator, so a bridge that skips its own changes still
    // learns of loads and resets.
    record.originator = this;
    record.format = format;
    record.values = n > 0 ? copy.data() : nullptr;
    record.items = &ownItems;
    update(record, &scope, context);
}

// The defaults used here are the main storage's template and, for all groups, the definition's
// first group; m_defaults is used by resetToDefault instead.
void CAudioParam::loadDefaults(int32_t group, int32_t element, bool replacing, CAudioParamNotifyScope* scope,
                               const CAudioParamUpdateContext& context) {
    std::optional<CAudioParamNotifyScope> own;
    if (!scope)
        scope = &own.emplace(*this, nullptr, !context.direct);
    const CAudioParamFormat& format = m_storage.format();
    const int32_t size = format.elementSize;
    if (size < 1)
        return;
    const int32_t defaults = m_storage.templateElementCount();
    // The template is copied first: a change of every group replaces it.
    CArray<double, 16> list;
    list.setCount(defaults * size);
    if (list.count() > 0)
        std::memcpy(list.data(), m_storage.templateValues(), size_t(list.count()) * sizeof(double));
    CAudioParamData listItems;
    if (m_storage.holdsItems())
        listItems.assign(m_storage.data());

    if (group < 0) {
        // Group 0 gets the template and every further group is emptied. With 3 groups and 2
        // template elements, the counts afterwards are 2, 0 and 0. A parameter without groups
        // still gets group 0.
        const int32_t groups = std::max(m_storage.groupCount(), 1);
        for (int32_t g = 0; g < groups; ++g)
            updateWithCopy(uint32_t(g), 0, g == 0 ? defaults : 0, true, format, list.data(), &listItems, *scope,
                           context);
        return;
    }
    const uint32_t target = uint32_t(group);
    const bool all = target == CAudioParamUpdate::kAllGroups;
    const CAudioParamInfo::Group* infoFirst = m_info.groupCount() > 0 ? &m_info.group(0) : nullptr;
    const int32_t infoSize = m_info.elementSize();
    const int32_t infoCount = infoFirst && infoSize > 0 ? infoFirst->count() / infoSize : 0;
    // A whole group is asked for. For all groups the definition's first group becomes the new
    // template; for a single one, group 0 takes the template and any other is emptied.
    if (element == -1) {
        if (all)
            updateWithCopy(target, 0, infoCount, true, m_info.format(), infoFirst ? infoFirst->data() : nullptr,
                           &m_info.data(), *scope, context);
        else
            updateWithCopy(target, 0, group == 0 ? defaults : 0, true, format, list.data(), &listItems, *scope,
                           context);
        return;
    }
    if (!all) {
        // The first element's defaults.
        CArray<double, 4> value;
        // Template element 0 is used for every place: resetting element 3 gives it the value of
        // element 0, not of element 3.
        value.setCount(size);
        if (defaults > 0)
            std::memcpy(value.data(), list.data(), size_t(size) * sizeof(double));
        updateWithCopy(target, element, 1, replacing, format, defaults > 0 ? value.data() : nullptr, &listItems, *scope,
                       context);
        return;
    }
    // Replaces the template with the definition's first element alone, whatever the replacing flag
    // says.
    if (element == 0) {
        if (infoCount > 0)
            updateWithCopy(target, 0, 1, true, m_info.format(), infoFirst->data(), &m_info.data(), *scope, context);
        return;
    }
    // As in loadOne, a later element can only be added directly behind the template.
    if (element != defaults) {
        logUnexpected("Element", element, defaults, name());
        return;
    }
    if (infoCount < 1)
        return;
    // The E defaults, then the definition's value of that element (its
    // first when the definition's group is shorter).
    const int32_t source = element < infoCount ? element : 0;
    CArray<double, 16> values;
    values.setCount((defaults + 1) * size);
    CAudioParamData items;
    const bool holdsItems = m_storage.holdsItems();
    for (int32_t i = 0; i < values.count(); ++i) {
        const bool fromList = i < defaults * size;
        // The index restarts behind the list: with size 2 and 3 defaults, i of 7 is 7 - 6 = 1, the
        // second value of the source element.
        const double value = fromList ? list[i] : infoFirst->at(source * size + (i - defaults * size));
        values[i] =
            holdsItems
                ? double(items.importItem(CAudioParamData::idOfValue(value), fromList ? listItems : m_info.data()))
                : value;
    }
    updateWithCopy(target, 0, defaults + 1, true, format, values.data(), &items, *scope, context);
}

void CAudioParam::resetToDefault(int32_t group, int32_t element, CAudioParamNotifyScope* scope,
                                 const CAudioParamUpdateContext& context, bool useFirst) {
    std::optional<CAudioParamNotifyScope> own;
    if (!scope)
        scope = &own.emplace(*this, nullptr, !context.direct);
    // A group that does not exist is ignored rather than created. A negative group means every
    // group and is always accepted.
    if (!m_info.isSet() || (group >= 0 && group >= m_storage.groupCount()))
        return;
    const CAudioParamFormat& defaultFormat = m_defaults.format();
    if (group < 0 || element == -1) {
        const int32_t first = group < 0 ? 0 : group;
        // Takes the larger of the two counts, so a group that only the main storage or only the
        // default storage has is reset too.
        const int32_t end = group < 0 ? std::max(m_storage.groupCount(), m_defaults.groupCount()) : group + 1;
        for (int32_t g = first; g < end; ++g)
            updateWithCopy(uint32_t(g), 0, m_defaults.elementCount(g), true, defaultFormat, m_defaults.groupValues(g),
                           &m_defaults.data(), *scope, context);
        return;
    }
    if (element < 0)
        return;
    // The value of (g, e) in the default storage, else the main storage's
    // default of e, with the set its ids name.
    auto defaultOf = [this](int32_t g, int32_t e, const CAudioParamData*& items) -> const double* {
        // The set is returned with the value because the two storages number their items
        // separately; an id looked up in the wrong set would name another item.
        if (const double* v = m_defaults.elementValues(g, e)) {
            items = &m_defaults.data();
            return v;
        }
        items = &m_storage.data();
        return m_storage.defaultElement(e);
    };
    const CAudioParamFormat& format = m_storage.format();
    const CAudioParamData* items = nullptr;
    // Missing elements are appended one by one, each at the group's end. With 2 stored and element
    // 5 wanted, elements 2, 3 and 4 come first. Leaving this to updateWithGrowth would fill them
    // from the template and pass over m_defaults.
    for (int32_t e = m_storage.elementCount(group); e < element; ++e) {
        const double* value = defaultOf(group, e, items);
        updateWithCopy(uint32_t(group), e, 1, false, format, value, items, *scope, context);
    }
    // With useFirst the element takes the default of element 0 in group 0 instead of the one at
    // its own place.
    const double* value = useFirst ? defaultOf(0, 0, items) : defaultOf(group, element, items);
    // Not replacing, so the other elements of the group keep their values.
    updateWithCopy(uint32_t(group), element, 1, false, format, value, items, *scope, context);
}

} // namespace brm
