/*
 * Applies value changes to one parameter and passes them on to the undo set, a change list or the
 * collector's queue, the bound registry, the bridges and the filters. A change enters through
 * update, which takes the locks or accepts a scope that holds them; updateLocked then does the
 * work, storage before notifications. A scope enters the instance lock before the parameter's lock
 * and holds deferred calls back until the outermost scope has released its own. setInfo,
 * setStringValue and markLinkedUser build records and send them down the same path.
 */
#include "Audio/CAudioParam.h"

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamRegistryHooks.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/ParamFilters/CAudioParamFilter.h"

#include <cassert>
#include <cstring>

namespace brm {

// --- Notify scopes ----------------------------------------------------------------

CAudioParamNotifyScope::CAudioParamNotifyScope(CAudioParam& param, CAudioParamNotifyScope* outer,
                                               bool takeInstanceLock)
    : m_outer(outer), m_param(&param) {
    // The instance lock must come before the parameter's lock, the order markLinkedUser follows
    // too. m_instanceLock is set only when the lock was entered, so end releases exactly what was
    // taken.
    if (takeInstanceLock && param.collector()) {
        m_instanceLock = &param.collector()->instanceLock();
        m_instanceLock->enter();
    }
    param.lock().enter();
}

// The m_open flag makes a second call do nothing, so a caller may end the scope early. A nested
// scope stops after unlocking: its deferred calls sit in the outermost scope's list, and an outer
// scope may still hold locks.
void CAudioParamNotifyScope::end() {
    if (!m_open)
        return;
    m_open = false;
    m_param->lock().leave();
    if (m_instanceLock)
        m_instanceLock->leave();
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

// --- CAudioParam -----------------------------------------------------------------------

CAudioParam::~CAudioParam() {
    for (int32_t i = m_listenerBlocks.count(); i-- > 0;)
        CMemoryPool::free(m_listenerBlocks[i]);
}

void CAudioParam::update(const CAudioParamUpdate& record, CAudioParamNotifyScope* scope,
                         const CAudioParamUpdateContext& context) {
    if (!CAudioParamUpdate::isWellFormed(record))
        return;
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
        if (!instance && m_filters.count() > 0) {
            assert(!"a direct update without a scope reached a parameter filter");
            instance = true;
            // Leaving the pass destroys own before the next pass builds it with the instance lock;
            // entering that lock with the parameter's still held would reverse the order. The loop
            // runs at most twice, as instance is now true.
            continue;
        }
        updateLocked(record, own, context);
        return;
    }
}

void CAudioParam::updateLocked(const CAudioParamUpdate& record, CAudioParamNotifyScope& scope,
                               const CAudioParamUpdateContext& context) {
    const bool allGroups = record.group == CAudioParamUpdate::kAllGroups;
    if (!allGroups) {
        const int32_t groupEnd = m_storage.elementCount(int32_t(record.group));
        // A record that starts beyond the group's end is widened to begin at the end, so receivers
        // also get the elements in between. An offset equal to the end is plain appending, which
        // also stops the recursion from updateWithGrowth.
        if (record.elementOffset > groupEnd) {
            updateWithGrowth(record, groupEnd, scope, context);
            return;
        }
    }

    if (context.undo && !m_info.isUndoDisabled()) {
        // The undo set is given the storage itself, not the old values, so recordBefore has to run
        // before applyUpdate and recordAfter behind it.
        context.undo->recordBefore(name(), record.group, m_storage, false);
        m_storage.applyUpdate(record);
        context.undo->recordAfter(name(), record.group, m_storage, false);
    } else {
        m_storage.applyUpdate(record);
    }

    if (context.changeList)
        context.changeList->append(this, record, context.time);
    else if (m_collector)
        m_collector->queueUpdate(this, record, context.direct, context.time);

    if (m_boundRegistry)
        m_boundRegistry->onEnumParamUpdate(record, context);

    if (m_collector) {
        // The message lives on this call's stack and points to the caller's record, so its
        // pointers hold only while notifyBridges runs.
        CAudioParamBridgeRecord message;
        message.sender = record.originator;
        message.key = int64_t(reinterpret_cast<intptr_t>(this));
        message.param = this;
        message.update = &record;
        message.scope = &scope;
        m_collector->notifyBridges(&message);
    }

    // By index: a filter may remove itself while it runs.
    for (int32_t i = 0; i < m_filters.count(); ++i)
        m_filters[i]->onSourceChange(this, record, context, &scope);
}

// Builds one record covering the gap and the new elements and sends it through updateLocked again.
// With 2 stored elements and 1 new element at offset 5, gap is 3 and the grown record has offset 2
// and count 4.
void CAudioParam::updateWithGrowth(const CAudioParamUpdate& record, int32_t groupEnd, CAudioParamNotifyScope& scope,
                                   const CAudioParamUpdateContext& context) {
    const int32_t gap = record.elementOffset - groupEnd;
    const int64_t size = record.format.elementSize;
    const int64_t storedSize = m_storage.elementSize();
    CArray<double, 4> values;
    values.setCount(int32_t((gap + int64_t(record.elementCount)) * size));
    CAudioParamData items;
    const bool holdsItems = record.holdsItems();
    // The carried values are copied unchanged below, so their ids must still name the same items;
    // the record's set therefore goes in before gap items are added.
    if (holdsItems && record.items)
        items.assign(*record.items);

    // The gap's elements take their defaults (template element e, else
    // element 0; 0.0 with an empty template); items are copied into the new
    // record's own set.
    for (int32_t e = 0; e < gap; ++e) {
        const double* source = m_storage.defaultElement(groupEnd + e);
        double* out = values.data() + e * size;
        for (int64_t k = 0; k < size; ++k) {
            const double value = source && k < storedSize ? source[k] : 0.0;
            out[k] = holdsItems && source ? items.importItem(CAudioParamData::idOfValue(value), m_storage.data())
                                          : value;
        }
    }
    if (record.valueCount() > 0)
        std::memcpy(values.data() + gap * size, record.values, size_t(record.valueCount()) * sizeof(double));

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
        CAudioParamNotifyScope own(*this, nullptr, true);
        setInfo(info, &own, context);
        return;
    }
    if (&info == &m_info)
        return;
    // The same name, element size and data type count as already installed, so current values
    // survive a repeated call. Differences elsewhere, such as in the default values, are then not
    // taken over.
    if (m_info.isSet() && m_info.paramName() == info.paramName() && m_info.elementSize() == info.elementSize() &&
        m_info.dataType() == info.dataType())
        return;

    const uint32_t revision = m_info.revision() + 1;
    m_info.assign(info);
    m_info.setRevision(revision);
    m_info.setSet(true);

    // Cleared first, so that a description naming no registry, or one that is not a single float,
    // drops the old binding.
    m_boundRegistry = nullptr;
    if (m_collector && !m_info.registryName().isEmpty() && m_info.dataType() == kParamFloat &&
        m_info.elementSize() == 1)
        m_boundRegistry = dynamic_cast<CAudioParamRegistryHooks*>(m_collector->resolvePath(m_info.registryName()));

    const int32_t size = m_info.elementSize();
    if (size < 1)
        return;
    CAudioParamUpdateContext defaults = context;
    defaults.undo = nullptr;
    for (int32_t g = 0; g < m_info.groupCount(); ++g) {
        const CAudioParamInfo::Group& values = m_info.group(g);
        CAudioParamUpdate record;
        // Group 0 goes out as kAllGroups, which makes the storage clear itself, adopt the new
        // format and take these values as its template. It must come first: it would wipe groups
        // written earlier, and later groups need its format.
        record.group = g == 0 ? CAudioParamUpdate::kAllGroups : uint32_t(g);
        record.elementCount = values.count() / size;
        record.isReplacing = true;
        record.originator = this;
        record.format = m_info.format();
        record.values = values.data();
        record.items = &m_info.data();
        update(record, scope, defaults);
        m_defaults.applyUpdate(record);
    }
}

void CAudioParam::setStringValue(uint32_t group, int32_t element, const CString& text, void* source,
                                 CAudioParamUndoData* undo, CParamChangeList* changeList) {
    // The text is stored in a local set before the locks are entered; the type is checked under
    // them, since setInfo may change it.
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
    platform::CriticalSectionLock lock(m_lock);
    return stringValueLocked(group, element);
}

// For callers that already hold the lock. The stored element is tried first, then the template's
// default for that index; without either the result is empty. A group of kMaxGroups or more goes
// straight to the default.
CString CAudioParam::stringValueLocked(uint32_t group, int32_t element) const {
    if (!m_info.isSet() || m_info.dataType() != kParamString)
        return CString();
    const double* value = nullptr;
    if (m_storage.formatValid() && group < CAudioParamUpdate::kMaxGroups)
        value = m_storage.elementValues(int32_t(group), element);
    if (!value)
        value = m_storage.defaultElement(element);
    if (!value)
        return CString();
    return CString(m_storage.data().getString(CAudioParamData::idOfValue(*value)));
}

// Registers the filter, then plays the present state to it alone: the template as a replacing
// record for kAllGroups, then each group. Without a valid element size it is only registered and
// gets values from later updates.
void CAudioParam::addFilter(CAudioParamFilter* filter, double time, CAudioParamNotifyScope* scope) {
    if (!scope) {
        CAudioParamNotifyScope own(*this, nullptr, true);
        addFilter(filter, time, &own);
        return;
    }
    m_filters.add(filter);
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

    for (int32_t g = 0; g < m_storage.groupCount(); ++g) {
        const int32_t count = m_storage.elementCount(g);
        values.setCount(count * size);
        if (count > 0)
            std::memcpy(values.data(), m_storage.groupValues(g), size_t(count) * size * sizeof(double));
        // Copied again for each group, since the previous call may have changed the storage and
        // with it the items the ids name.
        items.assign(m_storage.data());
        record.group = uint32_t(g);
        record.elementCount = count;
        record.values = values.data();
        record.format = m_storage.format();
        filter->onSourceChange(this, record, context, scope);
    }
}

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

// Sets element 0 of the group to "User" in the linked string parameters. The lock order is
// instance, link, linked parameter; the scopes do not take the instance lock because it is held
// around the whole loop.
void CAudioParam::markLinkedUser(uint32_t group, CAudioParamUndoData* undo) {
    platform::CriticalSection* instance = m_collector ? &m_collector->instanceLock() : nullptr;
    if (instance)
        instance->enter();
    {
        platform::CriticalSectionLock link(m_linkLock);
        CAudioParamData local;
        const double user = local.addString(CString("User"));
        CAudioParamUpdateContext context;
        context.undo = undo;
        for (int32_t i = 0; i < m_links.count(); ++i) {
            CAudioParam* linked = m_links[i];
            CAudioParamNotifyScope scope(*linked, nullptr, false);
            if (!linked->m_info.isSet() || linked->m_info.dataType() != kParamString)
                continue;
            // A parameter that already reads "User", stored or by default, is skipped and so gets
            // no undo record or notification.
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
    for (int32_t i = 0; i < m_links.count(); ++i) {
        if (m_links[i] == param)
            return;
    }
    m_links.add(param);
}

// nextInParam links both the free and the used list, so a record is in one of them at a time. A
// reused record keeps its former contents apart from that link, so the caller must fill it in.
CAudioParamListener* CAudioParam::takeListener() {
    if (!m_freeListeners) {
        auto* block = static_cast<CAudioParamListener*>(CMemoryPool::alloc(sizeof(CAudioParamListener) * kListenerBlock));
        for (int32_t i = kListenerBlock; i-- > 0;) {
            block[i] = CAudioParamListener{};
            block[i].nextInParam = m_freeListeners;
            m_freeListeners = &block[i];
        }
        m_listenerBlocks.add(block);
    }
    CAudioParamListener* listener = m_freeListeners;
    m_freeListeners = listener->nextInParam;
    listener->nextInParam = m_listeners;
    m_listeners = listener;
    return listener;
}

// The memory stays in its block for takeListener to hand out again. A pointer that is not in the
// used list, such as one already released, changes nothing.
void CAudioParam::releaseListener(CAudioParamListener* listener) {
    for (CAudioParamListener** link = &m_listeners; *link; link = &(*link)->nextInParam) {
        if (*link != listener)
            continue;
        *link = listener->nextInParam;
        listener->nextInParam = m_freeListeners;
        m_freeListeners = listener;
        return;
    }
}

} // namespace brm
