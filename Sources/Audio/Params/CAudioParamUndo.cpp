/*
 * Keeps a bounded undo history and moves through it. A finished change set enters through
 * pushState, which either folds it into the newest applied entry (canMerge, then mergeInto) or
 * drops the undone entries and appends it. setHistoryPos walks the position one entry at a time,
 * and applyState turns the wanted side of each entry into parameter updates gathered in one change
 * list. The history and its position are shared state under the undo lock.
 */
#include "Audio/Params/CAudioParamUndo.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"

#include <cstring>
#include <memory>
#include <optional>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioParamUndo";
constexpr int32_t kLineInit = 38;

// Holds the instance lock (when there is a collector) and the undo lock.
class UndoLocks {
public:
    UndoLocks(CAudioParamCollector* collector, platform::CriticalSection& undo)
        : m_instance(collector ? &collector->instanceLock() : nullptr), m_undo(undo) {
        if (m_instance)
            m_instance->enter();
        m_undo.enter();
    }
    ~UndoLocks() {
        m_undo.leave();
        if (m_instance)
            m_instance->leave();
    }
    UndoLocks(const UndoLocks&) = delete;
    UndoLocks& operator=(const UndoLocks&) = delete;

private:
    platform::CriticalSection* m_instance;
    platform::CriticalSection& m_undo;
};

} // namespace

CAudioParamUndo::~CAudioParamUndo() = default;

CError CAudioParamUndo::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    const int32_t limit = getAttr(CString("undo-count-max")).toInt(0);
    // A limit of 32 stays 32, while 2 or the fallback 0 becomes 4.
    m_maxEntries = limit < kMinEntries ? kMinEntries : limit;
    return nullptr;
}

std::unique_ptr<CAudioParamUndoHistory> CAudioParamUndo::setHistory(std::unique_ptr<CAudioParamUndoHistory> history) {
    std::unique_ptr<CAudioParamUndoHistory> previous = std::move(m_history);
    m_history = std::move(history);
    return previous;
}

bool CAudioParamUndo::canMerge(const CAudioParamUndoData& set, const CAudioParamUndoData& previous) {
    if (!set.mergeFlag() || !previous.mergeFlag() || set.mergeId() != previous.mergeId())
        return false;
    int32_t matched = 0;
    for (auto it = previous.entries().begin(); !it.atEnd(); it.next()) {
        const CAudioParamUndoData::Entry* mine = it->value.get();
        const CAudioParamUndoData::Entry* theirs = set.findEntry(it->key);
        // Records are compared by index, so both sets must have recorded their groups in the same
        // order. The before counts are not compared, as a merge leaves the before side alone.
        if (!mine || !theirs || mine->records.count() != theirs->records.count())
            return false;
        for (int32_t i = 0; i < mine->records.count(); ++i) {
            const CAudioParamUndoRecord& a = *mine->records[i];
            const CAudioParamUndoRecord& b = *theirs->records[i];
            if (a.group != b.group || a.afterCount != b.afterCount || !(a.format == b.format))
                return false;
        }
        ++matched;
    }
    // Each entry of `previous` was found in `set`; equal counts show that `set` has no others.
    // With A and B in `previous` and A, B and C in `set`, matched is 2 against 3 and the merge is
    // refused.
    return matched == set.entries().count();
}

// Relies on canMerge having returned true: entries and records are dereferenced unchecked. The
// before values stay, so edits from 0.2 to 0.3 and from 0.3 to 0.4 become one step from 0.2 to
// 0.4.
void CAudioParamUndo::mergeInto(CAudioParamUndoData& previous, const CAudioParamUndoData& set) {
    for (auto it = previous.entries().begin(); !it.atEnd(); it.next()) {
        CAudioParamUndoData::Entry& mine = *it->value;
        const CAudioParamUndoData::Entry& theirs = *set.findEntry(it->key);
        for (int32_t i = 0; i < mine.records.count(); ++i) {
            CAudioParamUndoRecord& a = *mine.records[i];
            const CAudioParamUndoRecord& b = *theirs.records[i];
            const int32_t n = b.afterValues.count();
            const bool items = a.format.dataType == kParamString || a.format.dataType == kParamRaw;
            if (items) {
                // The old after items are released while their ids can still be read; the loop
                // below overwrites them.
                for (int32_t k = 0; k < a.afterValues.count(); ++k)
                    a.items.removeItem(CAudioParamData::idOfValue(a.afterValues[k]));
            }
            a.afterValues.setCount(n);
            // Ids have meaning only within their own item set, so each item is imported from
            // b.items and its new id stored. pushState deletes `set` after the merge.
            for (int32_t k = 0; k < n; ++k)
                a.afterValues[k] =
                    items ? double(a.items.importItem(CAudioParamData::idOfValue(b.afterValues[k]), b.items))
                          : b.afterValues[k];
        }
    }
}

void CAudioParamUndo::pushState(CAudioParamUndoData* set, bool callerHoldsLock) {
    if (!set)
        return;
    // A caller that holds the undo lock took the instance lock before it.
    std::optional<UndoLocks> locks;
    if (!callerHoldsLock)
        locks.emplace(m_collector, m_lock);
    // Declared after the locks: a set not kept is deleted with them held.
    std::unique_ptr<CAudioParamUndoData> owned(set);

    if (!owned->hasRecords())
        return;
    if (!m_history)
        m_history = std::make_unique<CAudioParamUndoHistory>();
    CAudioParamUndoHistory& h = *m_history;
    CPtrArray<CAudioParamUndoData>& entries = h.entries;

    if (h.position > 0 && canMerge(*owned, *entries[h.position - 1])) {
        mergeInto(*entries[h.position - 1], *owned);
        return;
    }

    // Entries undone are dropped, newest first.
    while (entries.count() > h.position) {
        // With position 2 and five entries, entries 4, 3 and 2 go in turn; `dropped` deletes each
        // at the end of its pass, after its slot is gone.
        std::unique_ptr<CAudioParamUndoData> dropped(entries[entries.count() - 1]);
        entries.setCount(entries.count() - 1);
    }
    if (entries.count() >= m_maxEntries) {
        // Taken out before the shift overwrites slot 0. After the shift the last slot repeats its
        // neighbour, hence the shrink. With a limit of 4 and four entries the position stays 4:
        // one entry leaves, one arrives.
        std::unique_ptr<CAudioParamUndoData> oldest(entries[0]);
        for (int32_t i = 1; i < entries.count(); ++i)
            entries[i - 1] = entries[i];
        entries.setCount(entries.count() - 1);
    } else {
        ++h.position;
    }
    entries.add(owned.release());
    onHistoryChange();
}

void CAudioParamUndo::getHistory(CStringPtrArray& labels, uint32_t& position) {
    labels.deleteAll();
    labels.add(CString("Undo history start"));
    platform::CriticalSectionLock lock(m_lock);
    if (!m_history) {
        position = 0;
        return;
    }
    // Label 0 is the start, so label k names the state after k entries and `position` indexes the
    // list directly.
    for (int32_t i = 0; i < m_history->entries.count(); ++i)
        labels.add(m_history->entries[i]->label());
    position = uint32_t(m_history->position);
}

void CAudioParamUndo::setHistoryPos(int32_t target, bool notify) {
    UndoLocks locks(m_collector, m_lock);
    if (!m_history || target < 0 || target > m_history->entries.count() || target == m_history->position)
        return;
    CAudioParamUndoHistory& h = *m_history;
    // Entry `position` is the next to redo and `position` - 1 the next to undo, so redo applies
    // before stepping and undo steps first. From 3 to 1, the before states of entries 2 and 1 are
    // applied, in that order.
    while (h.position < target) {
        applyState(*h.entries[h.position], true);
        ++h.position;
    }
    while (h.position > target) {
        --h.position;
        applyState(*h.entries[h.position], false);
    }
    if (notify)
        onHistoryChange();
}

void CAudioParamUndo::applyState(CAudioParamUndoData& set, bool after) {
    if (!m_collector)
        return;
    auto list = std::make_unique<CParamChangeList>();
    CAudioParamUpdateContext context;
    context.changeList = list.get();
    for (auto it = set.entries().begin(); !it.atEnd(); it.next()) {
        if (!it->value)
            continue;
        CAudioParam* param = m_collector->acquireParam(it->key);
        const CAudioParamUndoData::Entry& entry = *it->value;
        for (int32_t i = 0; i < entry.records.count(); ++i) {
            const CAudioParamUndoRecord& record = *entry.records[i];
            CAudioParamUpdate update;
            update.group = record.group;
            update.elementOffset = 0;
            update.elementCount = after ? record.afterCount : record.beforeCount;
            update.isReplacing = true;
            update.originator = &set;
            update.format = record.format;
            const CArray<double, 16>& values = after ? record.afterValues : record.beforeValues;
            // An empty side, such as an absent group, sends a null pointer with a count of 0,
            // which CAudioParamUpdate::isWellFormed accepts.
            update.values = values.count() > 0 ? values.data() : nullptr;
            update.items = &record.items;
            param->update(update, nullptr, context);
        }
    }
    m_collector->submitChangeList(list);
}

} // namespace brm
