#pragma once
// The value object of one named parameter of a plug-in instance.
//
// A CAudioParam lives in the parameter collector's entry for its full
// dotted name (CAudioParamCollector::acquireParam creates it empty); a
// registry or a process gives it its definition with setInfo. Every change
// of its values, from the host, the editor, a preset, an undo step, a filter
// or the audio thread, goes through update, which
//   1. grows the group from the defaults when the change starts beyond it,
//   2. records undo state around the store (unless the definition says
//      "is-undo-disabled"),
//   3. hands the change on towards the audio thread (the context's change
//      list, else the collector's pending batch or, direct, its queues),
//   4. tells the bound registry, the collector's bridges for this parameter
//      and the filters whose source it is,
//   5. and, once every parameter lock is released, runs the calls that
//      listeners deferred (host automation).
//
// Values: groups of elements of elementSize doubles (CAudioParamStorage);
// group CAudioParamUpdate::kAllGroups means every group. Three storages: the
// current values (under the parameter lock), the defaults a reset returns
// to, and the audio thread's copy, which follows one block after the
// processes see a change (CAudioParamCollector::processPendingUpdates).
//
// Notify scopes (CAudioParamNotifyScope): every operation that takes a scope
// locks the parameter itself when given none and ends its own scope on
// return; given one it neither locks nor unlocks, and its deferred calls
// join the outermost scope, which runs them after unlocking.
//
// Locks, in this order:
//   - the collector's instance lock: taken first by every entry that may
//     hold two parameter-side locks: update, setInfo, setStringValue and
//     markLinkedUser called without a scope (host and editor threads, and the
//     audio thread while processes are built), load, loadDefaults and
//     resetToDefault without a scope, and addFilter. A direct update (the
//     audio thread's own tempo, offline and meter changes) never takes it
//     and must not reach a filter;
//   - the undo lock (CAudioParamUndo, while it applies a history step);
//   - the link lock, then the linked parameters' locks (markLinkedUser);
//   - the parameter lock; inside it update records into the context's
//     change set (no lock: one action uses it at a time) and takes, in turn,
//     the host environment's lock (pending batch), the registry's locks and
//     the locks of filters' other parameters (the collector's bridges are
//     told without a lock).
// The audio storage, the change queue and the listener list belong to the
// audio side (CAudioParamCollector: the audio thread, or any thread while
// processing is off); listeners from other threads join and leave through
// the collector.
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Audio/Params/CParamChangeList.h"
#include "Core/Base/CArray.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Objects/CBridge.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Text/CString.h"
#include "Platform/CriticalSection.h"

#include <atomic>
#include <cstdint>

namespace brm {

class CAudioParam;
class CAudioParamCollector;
class CAudioParamFilter;
class CAudioParamRegistryHooks;
class CAudioParamUndoData;

/// How one change travels.
struct CAudioParamUpdateContext {
    /// The change set that records undo state, or none.
    CAudioParamUndoData* undo = nullptr;
    /// A list that collects the change instead of the collector (a registry
    /// hands a whole preset over in one piece), or none.
    CParamChangeList* changeList = nullptr;
    /// The caller runs on the audio thread: the change bypasses the pending
    /// batch and takes effect at `time` on the stream-time clock.
    bool direct = false;
    /// When the change takes effect, in seconds: a stream time for a direct
    /// change, else an offset from the start of the next host block.
    double time = 0.0;
};

/// The object a deferred call reaches (the host bridge of the host-visible
/// parameters, for automation).
class CAudioParamDeferredTarget {
public:
    /// Runs once the outermost scope has released every lock.
    virtual void runDeferredCall(uint32_t index, double value) = 0;

protected:
    ~CAudioParamDeferredTarget() = default;
};

/// One nesting level of locked parameter work, and the calls that listeners
/// defer until every parameter lock is released. Stack objects: the scope
/// ends at the latest when it goes out of scope.
class CAudioParamNotifyScope {
public:
    struct DeferredCall {
        CAudioParamDeferredTarget* target;
        uint32_t index;
        double value;
    };

    /// Opens a scope on `param`, nested in `outer` (null: the outermost).
    /// Takes the collector's instance lock first when `takeInstanceLock`
    /// (and the parameter has a collector), then the parameter's lock.
    CAudioParamNotifyScope(CAudioParam& param, CAudioParamNotifyScope* outer, bool takeInstanceLock);
    ~CAudioParamNotifyScope() { end(); }
    CAudioParamNotifyScope(const CAudioParamNotifyScope&) = delete;
    CAudioParamNotifyScope& operator=(const CAudioParamNotifyScope&) = delete;

    /// Ends the scope (once): unlocks the parameter, then the instance lock
    /// when this scope took it; the outermost scope then runs its deferred
    /// calls in order and forgets them.
    void end();

    CAudioParam& param() const { return *m_param; }
    CAudioParamNotifyScope* outer() const { return m_outer; }
    CAudioParamNotifyScope& outermost();

    /// Queues a call on the outermost scope; an entry of the same target and
    /// index already queued only takes the new value.
    void defer(CAudioParamDeferredTarget* target, uint32_t index, double value);
    /// The calls queued on this scope (the outermost holds them all).
    int32_t deferredCount() const { return m_deferred.count(); }
    const DeferredCall& deferred(int32_t i) const { return m_deferred[i]; }

private:
    CAudioParamNotifyScope* m_outer;
    CAudioParam* m_param;
    platform::CriticalSection* m_instanceLock = nullptr;
    bool m_open = true;
    CArray<DeferredCall, 2> m_deferred;
};

/// What a change tells the collector's bridges of its parameter: sender is
/// the update's originator, key the parameter's address.
struct CAudioParamBridgeRecord : CBridgeRecord {
    CAudioParam* param = nullptr;
    const CAudioParamUpdate* update = nullptr;
    CAudioParamNotifyScope* scope = nullptr;
};

/// A process's subscription to a parameter (CAudioParamCollector::
/// addListener): the process's change list, storage and dirty flag, and the
/// group and element it listens to (-1: all).
struct CAudioParamListener {
    /// Where the record stands (CAudioParamCollector::addListener and
    /// removeListener): in the parameter's list and heard; waiting for the
    /// audio thread to join it; given up before it joined; or left, still in
    /// the list until the audio thread unlinks it, heard no more.
    enum State : uint8_t { kLive, kJoining, kCancelled, kLeft };

    CAudioParam* param;
    CParamChangeList* changeList;
    CAudioParamStorage* storage;
    bool* dirty;
    int32_t group;
    int32_t element;
    /// The next record of the parameter's listener list.
    CAudioParamListener* nextInParam;
    /// The next record of the same process (the process keeps this chain).
    CAudioParamListener* nextInProcess;
    std::atomic<uint8_t> state;
    /// A record of its own pool block (made by a thread that may not touch
    /// the parameter's records), freed when it leaves the list.
    bool loose;
    /// The collector's chains of records waiting to join and to be unlinked.
    CAudioParamListener* nextJoining;
    CAudioParamListener* nextLeaving;
    /// Records made ahead for the first values (CParamChangeRecord::
    /// nextSpare), used on the audio thread where they fit.
    CParamChangeRecord* spares;
    /// List nodes made ahead for them, adopted by the change list when it
    /// joins.
    CParamChangeList::NodeBlock* nodes;
    /// The audio side only: the list could not take a change in a block
    /// processed in real time (no node, no stock, nothing superseded), so
    /// the listener hears nothing more until the collector has given it the
    /// current values (CAudioParamCollector, at a hand-over); `staleTime` is
    /// the latest time of the changes it missed; chained by `nextStale`.
    bool stale;
    double staleTime;
    CAudioParamListener* nextStale;

    /// Whether a change record concerns this listener: every group change
    /// does; otherwise the group must match (own group, -1, or a
    /// single-group record of group 0) and then the element (-1, a
    /// single-element record at offset 0, or within the record's run, which
    /// a replacing record extends to the group's end).
    bool matches(const CParamChangeRecord& record) const {
        const int32_t g = record.group();
        if (g == int32_t(CAudioParamUpdate::kAllGroups))
            return true;
        if (group != -1 && group != g && !(record.format().singleGroup && g == 0))
            return false;
        if (element == -1 || (record.format().singleElement && record.elementOffset() == 0))
            return true;
        return element >= record.elementOffset() &&
               (record.isReplacing() || int64_t(element) < int64_t(record.elementOffset()) + record.elementCount());
    }
};

class CAudioParam {
public:
    /// Listener records are taken from blocks of this many.
    static constexpr int32_t kListenerBlock = 16;

    /// An empty parameter: information not set, storages empty. The
    /// collector gives it its name and itself when it files it.
    CAudioParam() = default;
    /// Releases the change queue's records, the listener blocks and the
    /// storages; filters and linked parameters are not owned.
    ~CAudioParam();
    CAudioParam(const CAudioParam&) = delete;
    CAudioParam& operator=(const CAudioParam&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    // --- Changes ---------------------------------------------------------------

    /// The central change routine (see above). Records that
    /// CAudioParamUpdate::isWellFormed refuses are ignored whole.
    void update(const CAudioParamUpdate& record, CAudioParamNotifyScope* scope,
                const CAudioParamUpdateContext& context);

    /// Defines or redefines the parameter: nothing when the information is
    /// set with the same name, element size and data type; otherwise a deep
    /// copy, revision + 1, the bound registry looked up, and the default
    /// groups applied (group 0 as a change of all groups, group k to group k)
    /// as replacing updates without undo, also to the default storage.
    void setInfo(const CAudioParamInfo& info, CAudioParamNotifyScope* scope, const CAudioParamUpdateContext& context);

    /// Stores a text as the value at (group, element) of a string parameter
    /// (nothing for others), not direct, at time 0.
    void setStringValue(uint32_t group, int32_t element, const CString& text, void* source, CAudioParamUndoData* undo,
                        CParamChangeList* changeList);

    /// The text of a string parameter at (group, element): the stored value,
    /// else that element's default; empty for other parameters or when no
    /// item exists. Takes the parameter lock.
    CString getStringValue(uint32_t group, int32_t element);

    /// Registers a filter (appended to the filter list) and runs it once
    /// with the defaults as a change of all groups and once per existing
    /// group with its values, each directly at `time`. Without a scope it
    /// opens its own (instance lock, then the parameter lock).
    void addFilter(CAudioParamFilter* filter, double time, CAudioParamNotifyScope* scope = nullptr);
    /// Removes the first occurrence of a filter; false when it is not
    /// registered. The caller holds the instance lock and this parameter's
    /// lock.
    bool removeFilter(CAudioParamFilter* filter);

    /// Sets every linked string parameter's value at (group, element 0) to
    /// "User" unless it holds that already (source: this parameter).
    void markLinkedUser(uint32_t group, CAudioParamUndoData* undo);
    /// Links a parameter to this one (once), under the link lock.
    void addLinkedParam(CAudioParam* param);
    /// Unlinks a parameter (the later links move up); false when it is not
    /// linked. Under the link lock.
    bool removeLinkedParam(CAudioParam* param);

    /// Gives a listener record back (CAudioParamCollector::removeListener;
    /// without a collector at once): unlinked from the listener list and put
    /// on the free list; a record not found is left alone. Any thread: once
    /// it returns nothing reaches the record's list, storage or flag.
    void releaseListener(CAudioParamListener* listener);

    // --- Loading, saving and resets --------------------------------------------
    //
    // A parameter block (one preset item): a stream string, the full name
    // with the registry's hierarchy prefix removed, then the main storage in
    // its serialised form (CAudioParamStorage::save). Every change below goes
    // through update (or, for a whole load, its hand-over steps), so undo,
    // the audio side, the registry, bridges and filters follow as for any
    // change. Each operation locks the parameter (instance lock first) when
    // given no scope and ends its own scope before it returns.

    /// Writes the parameter's block into `block`: the name without its first
    /// `prefixLength` characters (the whole name below 1, empty when the
    /// prefix is as long or longer), then the main storage (`group` -1: all
    /// groups). Write errors are logged and dropped.
    void save(CBuffer& block, CAudioParamNotifyScope* scope, int32_t group, int32_t prefixLength);

    /// Reads a block. `toDefaults`: into the default storage. Otherwise
    /// `group` -1 replaces every group (undo recorded around the whole load,
    /// groups that appeared or vanished recorded absent, one replacing
    /// hand-over per group, an empty one per vanished group); any other group
    /// takes the loaded group 0 (element -1), or its first element at
    /// `element` (for group 9999 only element 0 or E, the number of default
    /// elements: then the E defaults followed by the loaded element). The
    /// loaded values are limited to the information's range. A block whose
    /// storage has no element falls back to loadDefaults. The block is read
    /// whole before anything changes: a failing load changes nothing and
    /// returns the error with this source's position added.
    CError load(const CBuffer& block, CAudioParamNotifyScope* scope, bool toDefaults,
                const CAudioParamUpdateContext& context, int32_t group = -1, int32_t element = -1,
                bool replacing = true);

    /// Sets values to the definition's defaults: every group (group
    /// negative: group 0 the default list, the others emptied), one group
    /// (element -1), or one element (group 9999: element 0 or E only; other
    /// elements are logged with debugLog and change nothing).
    void loadDefaults(int32_t group, int32_t element, bool replacing, CAudioParamNotifyScope* scope,
                      const CAudioParamUpdateContext& context);

    /// Returns values to the default storage: every group (group negative),
    /// one group (element -1), or one element, after the missing elements
    /// before it got their defaults one update each; `useFirst` takes the
    /// default storage's element 0 of group 0 for the element. Nothing
    /// happens before the information is set or for a group the main
    /// storage does not have.
    void resetToDefault(int32_t group, int32_t element, CAudioParamNotifyScope* scope,
                        const CAudioParamUpdateContext& context, bool useFirst);

    // --- Fields ------------------------------------------------------------------

    platform::CriticalSection& lock() { return m_lock; }
    platform::CriticalSection& linkLock() { return m_linkLock; }
    CAudioParamCollector* collector() const { return m_collector; }
    /// The full dotted name (the collector entry's key).
    const CString& name() const { return m_name ? *m_name : CString::empty(); }

    /// The information; read under the parameter lock.
    const CAudioParamInfo& info() const { return m_info; }
    /// The current values; under the parameter lock.
    const CAudioParamStorage& storage() const { return m_storage; }
    /// The values a reset returns to; under the parameter lock.
    const CAudioParamStorage& defaultStorage() const { return m_defaults; }
    /// The audio thread's copy.
    const CAudioParamStorage& audioStorage() const { return m_audioStorage; }
    /// Changes handed to the audio side and not yet in the audio copy.
    const CParamChangeList& changeQueue() const { return m_changeQueue; }
    /// The registry the information names, or none.
    CAudioParamRegistryHooks* boundRegistry() const { return m_boundRegistry; }
    /// Filters registered on this parameter; under the parameter lock.
    int32_t filterCount() const { return m_filters.count(); }
    /// The first listener record (follow nextInParam).
    CAudioParamListener* firstListener() const { return m_listeners; }
    /// Linked parameters; under the link lock.
    int32_t linkedCount() const { return m_links.count(); }
    CAudioParam* linked(int32_t i) const { return m_links[i]; }

private:
    friend class CAudioParamCollector;
    friend class CAudioParamReachLocks;

    // update with the scope open and the parameter locked.
    void updateLocked(const CAudioParamUpdate& record, CAudioParamNotifyScope& scope,
                      const CAudioParamUpdateContext& context);
    // Applies a change that starts beyond the group's end as one that first
    // fills the gap with defaults.
    void updateWithGrowth(const CAudioParamUpdate& record, int32_t groupEnd, CAudioParamNotifyScope& scope,
                          const CAudioParamUpdateContext& context);
    // Steps after the store: hand-over towards the audio thread, the bound
    // registry (when `tellRegistry`), bridges and filters.
    void handOver(const CAudioParamUpdate& record, CAudioParamNotifyScope& scope,
                  const CAudioParamUpdateContext& context, bool tellRegistry);
    // update of a record built from copies of `values` and `items` (which
    // may belong to this parameter's storages), source this parameter.
    void updateWithCopy(uint32_t group, int32_t offset, int32_t count, bool replacing, const CAudioParamFormat& format,
                        const double* values, const CAudioParamData* items, CAudioParamNotifyScope& scope,
                        const CAudioParamUpdateContext& context);
    // load's parts with the scope open.
    void recordGroupsBefore(CAudioParamUndoData& undo, int32_t before);
    void recordGroupsAfter(CAudioParamUndoData& undo, int32_t before);
    void loadAllGroups(CAudioParamStorage& loaded, CAudioParamNotifyScope& scope,
                       const CAudioParamUpdateContext& context);
    void loadOne(const CAudioParamStorage& loaded, int32_t group, int32_t element, bool replacing,
                 CAudioParamNotifyScope& scope, const CAudioParamUpdateContext& context);
    // getStringValue without taking the lock.
    CString stringValueLocked(uint32_t group, int32_t element) const;
    // A listener record from the pool, linked first in the listener list.
    CAudioParamListener* takeListener();
    // Unlinks a record and gives it back (loose ones to the memory pool);
    // a record not found is left alone. The audio side only.
    void unlinkListener(CAudioParamListener* listener);
    // Links a record first in the listener list. The audio side only.
    void linkListener(CAudioParamListener* listener) {
        listener->nextInParam = m_listeners;
        m_listeners = listener;
    }

    platform::CriticalSection m_lock;
    CAudioParamCollector* m_collector = nullptr;
    CAudioParamInfo m_info;
    const CString* m_name = nullptr;
    CAudioParamStorage m_storage;
    CAudioParamStorage m_defaults;
    CArray<CAudioParamFilter*, 4> m_filters;
    CArray<CAudioParamListener*, 4> m_listenerBlocks;
    CAudioParamListener* m_freeListeners = nullptr;
    CAudioParamListener* m_listeners = nullptr;
    CAudioParamStorage m_audioStorage;
    CParamChangeList m_changeQueue;
    // The batch generation at which the parameter last joined the touched
    // list; a new parameter carries none (the generation starts at 0).
    uint32_t m_batchStamp = 0xFFFFFFFFu;
    // A change the audio side could not queue (the environment lock held
    // elsewhere, the pool's reserve empty): the collector's next hand-over
    // queues the parameter's whole state instead. Chained there by
    // m_nextResync; the audio side's own.
    bool m_resyncWanted = false;
    CAudioParam* m_nextResync = nullptr;
    CAudioParamRegistryHooks* m_boundRegistry = nullptr;
    platform::CriticalSection m_linkLock;
    CArray<CAudioParam*, 4> m_links;
};

/// The locks an update of one parameter enters on its way, tried without
/// waiting, for a caller that must never wait (a host value applied on the
/// audio thread): the parameter's own and, through its filters, those of
/// every source and destination they reach, transitively. Taken, the
/// update's scopes enter them again at once (re-entrant). A caller holds
/// the instance lock (filters are attached under it, so the set is fixed)
/// and releases these before its outermost scope ends (its deferred calls
/// run with no lock held). Up to kMaxLocks parameters; past that the rest
/// are left to the scopes.
class CAudioParamReachLocks {
public:
    static constexpr int32_t kMaxLocks = 32;

    CAudioParamReachLocks() = default;
    ~CAudioParamReachLocks() { release(); }
    CAudioParamReachLocks(const CAudioParamReachLocks&) = delete;
    CAudioParamReachLocks& operator=(const CAudioParamReachLocks&) = delete;

    /// True when every lock is held now; false (nothing held) when another
    /// thread holds one.
    bool tryTake(CAudioParam& param);
    /// Leaves what tryTake took.
    void release();

private:
    CAudioParam* m_held[kMaxLocks] = {};
    int32_t m_count = 0;
};

} // namespace brm
