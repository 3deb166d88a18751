#pragma once
// The undo history of a plug-in instance: a bounded list of change sets
// (CAudioParamUndoData) and a position in it.
//
// pushState appends a finished change set (or merges a continuous edit, a
// knob drag, into the newest applied entry); getHistory lists the labels for
// the editor's history view; setHistoryPos moves the position by applying
// the recorded before states (undo) or after states (redo) through the
// parameters, gathered in one change list handed to the collector.
//
// CAudioParamUndo is the base of the audio side of the message link, which
// sets the collector and overrides onHistoryChange to tell the editors; the
// registries reach it through their "param-undo" attribute and may park,
// replace or copy the current history under the undo lock (history,
// setHistory), then call onHistoryChange.
//
// Attribute: "undo-count-max", the entry limit (at least kMinEntries; the
// shared document gives 32).
//
// Locks, in this order: the collector's instance lock, then the undo lock
// (re-entrant: onHistoryChange, which runs with it held, may call
// getHistory), then each parameter's lock inside CAudioParam::update, the
// host environment's lock last. pushState (unless the caller holds the undo
// lock, having taken the instance lock before it) and setHistoryPos take
// the instance lock and then the undo lock; getHistory takes the undo lock.
#include "Audio/Params/CAudioParamUndoData.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CStringPtrArray.h"
#include "Platform/CriticalSection.h"

#include <cstdint>
#include <memory>

namespace brm {

class CAudioParamCollector;

/// The entries of one history, oldest first, and the number of them in
/// effect: entries 0 to position - 1 are applied, the rest undone.
class CAudioParamUndoHistory {
public:
    CAudioParamUndoHistory() = default;
    CAudioParamUndoHistory(const CAudioParamUndoHistory&) = delete;
    CAudioParamUndoHistory& operator=(const CAudioParamUndoHistory&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Owning; destruction deletes the newest first.
    CPtrArray<CAudioParamUndoData> entries;
    int32_t position = 0;
};

class CAudioParamUndo : public CObject {
public:
    /// The smallest entry limit.
    static constexpr int32_t kMinEntries = 4;

    CAudioParamUndo() = default;
    /// Deletes the history (every entry, newest first).
    ~CAudioParamUndo() override;

    /// CObject::init, then the entry limit from "undo-count-max" (0 when
    /// missing or not an integer, raised to kMinEntries).
    CError init() override;

    /// Takes over `set`. A set without records is deleted. A set whose merge
    /// flag and id match the entry before the position, with the same
    /// parameters, groups, counts and formats, gives that entry its after
    /// state and is deleted (no hook). Otherwise the undone entries are
    /// dropped, the oldest too when the limit is reached, the set appended,
    /// and onHistoryChange called.
    void pushState(CAudioParamUndoData* set, bool callerHoldsLock);

    /// Fills `labels` with "Undo history start" and each entry's label,
    /// oldest first, and `position` with the history's position (0 without
    /// a history).
    void getHistory(CStringPtrArray& labels, uint32_t& position);

    /// Undoes or redoes entries until the position is `target`; a target
    /// outside 0 to the entry count, or the current position, does nothing.
    /// With `notify`, onHistoryChange follows.
    void setHistoryPos(int32_t target, bool notify);

    /// Runs after the history changed, with the undo lock held.
    virtual void onHistoryChange() {}

    /// The undo lock.
    platform::CriticalSection& undoLock() { return m_lock; }
    /// Where parameters are found when entries are applied.
    CAudioParamCollector* collector() const { return m_collector; }
    void setCollector(CAudioParamCollector* collector) { m_collector = collector; }
    int32_t maxEntries() const { return m_maxEntries; }

    /// The current history or none; under the undo lock.
    CAudioParamUndoHistory* history() const { return m_history.get(); }
    /// Puts another history (or none) in place and returns the previous one
    /// to the caller; under the undo lock.
    std::unique_ptr<CAudioParamUndoHistory> setHistory(std::unique_ptr<CAudioParamUndoHistory> history);

private:
    // The merge test of pushState against the entry before the position.
    static bool canMerge(const CAudioParamUndoData& set, const CAudioParamUndoData& previous);
    // Gives `previous` the after states of `set`.
    static void mergeInto(CAudioParamUndoData& previous, const CAudioParamUndoData& set);
    // Applies the after (redo) or before (undo) states of an entry.
    void applyState(CAudioParamUndoData& set, bool after);

    platform::CriticalSection m_lock;
    CAudioParamCollector* m_collector = nullptr;
    int32_t m_maxEntries = kMinEntries;
    std::unique_ptr<CAudioParamUndoHistory> m_history;
};

} // namespace brm
