#pragma once
// The visualisation collector ("audio:viz-collector"): the audio side's
// meeting point for visual data, one per plug-in instance.
//
//  - Slots: one CAudioVizSlot per visualisation name (a process path such as
//    "plugin.modMain.modMeterOut"). Producers acquire a slot once and post
//    records through it; slots live as long as the collector.
//  - Listeners: the editor's listens become +1/-1 changes (addClient,
//    removeClient), summed per slot and applied at the start of the next
//    audio block (processBlock), which sets the name's "<name>-enable"
//    parameter to 1.0 at the first listener and 0.0 when the last one leaves.
//    The thread that queues a slot's first change resolves and defines that
//    parameter; the audio thread only tries the locks the update needs and,
//    when one is held, keeps the change for the next block.
//  - Posted records wait for the editor's "request-viz-data"; writeVizData
//    writes the "viz-data" payload: the current time (f64), one group per
//    slot that posted (u32 count, name, count record frames), one group of
//    count 1 per export entry read (below), u32 0.
//  - Keep-alives: a meter at rest posts no record; once per kKeepAliveSeconds
//    of stream time it hands its last values to keepAlive. The slot keeps
//    the resting streams in its rest table (values and the period of their
//    last keep-alive). A stream new to the table, or resting at other
//    values, goes into the slot's keep-alive record for the next reply: the
//    editor holds it at those values. A stream the table holds at the same
//    values is only stamped: nothing is posted, so an editor with nothing
//    moving gets no reply at all. At the first block of each period
//    (processBlock) the streams not stamped in the period before leave the
//    table for the slot's release record (they moved, or stopped: a band
//    removed, meters switched off); the editor lets them expire as it always
//    did. A release drops a pending hold of its stream and a hold a pending
//    release, so the two records of a reply never disagree. A slot's group
//    in the next reply starts with them, before the slot's posted records,
//    so a newer record of a stream always comes after. Meters at rest all
//    keep alive in the same block (the period is read from the
//    environment's stream time, by the meters and by the release step). A
//    group whose records are copied to an export slot gets full records
//    instead (keepAlive says so), as does a stream that finds the rest
//    table or the keep-alive record full. clearData and a new listener of a
//    slot empty its table (clearData releasing what it held), so every
//    resting stream is held again at its next keep-alive.
//
// Export slots (only when "export-slot-param" names a parameter): instances
// of one process share visual data through the process-wide
// CAudioVizSlotManager. The export-slot parameter holds, per channel group
// (0..7), a slot number 1..48 (0: none; anything else is ignored). Each block
// the collector claims or releases the slots its groups chose, takes the
// listens other instances registered on its held slots (they count as
// listeners of the name, so the meters run: their changes join the block's
// listener changes, which only try the locks they need) and, while a name has export
// listeners in a group, copies each record of that group into the group's
// slot. listenViz/unlistenViz register this instance's editor on another
// instance's slot; each reply then carries the queued entries it has not
// read yet, newest first. Records of a group of 8 or more stay local. The
// slots are labelled "<number>: <instance name> (<group name>)" from the
// export-slot, instance-name and group-names parameters; their listeners
// only mark the labels and defer publishExportSlotNames to the end of the
// parameter update, after every parameter lock is released (taking the
// other parameters' locks inside one could deadlock two updating threads).
//
// Audio thread: processBlock without changes, postData and keepAlive
// allocate nothing once warm. Each slot keeps two rings of kMaxPosted record pointers (made
// when the slot is first acquired): posting appends to the active ring and,
// when it is full, deletes the oldest record; the reply swaps the active
// ring with the empty spare under postLock and writes the taken one after
// releasing it; the keep-alive records (kKeepAliveCapacity readings each,
// also made with the slot) are swapped the same way. The audio thread only tries postLock: a record that finds it
// held waits in a small array of the collector (64, oldest dropped) and is
// posted, in order, before the next record that finds it free. Listener changes are kept in the slots themselves,
// linked in order of first change. Export copies, queue entries and map nodes come from the pool.
//
// Locks: slotLock (the slot list), clientLock (listener changes), postLock
// (posted records), exportLock (the export-slot dirty flag), listenLock
// (export listen changes), publishLock (one label publication at a time).
// None is held while another collector lock is taken, except that clearData
// takes export slots' queue locks inside postLock. A parameter's own lock is
// taken alone, and its deferred listener calls run after it is released.
#include "Audio/Params/CAudioParam.h"
#include "Audio/Viz/CAudioVizData.h"
#include "Core/Base/CArray.h"
#include "Core/Objects/CBridge.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/COrderedMap.h"
#include "Platform/CriticalSection.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>

namespace brm {

class CAudioEnv;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioVizCollector;
class CAudioVizExportSlot;
struct CAudioVizExportEntry;
class CMemoryWriteBuffer;
class CAudioVizSlotManager;

/// A ring of posted records, oldest first; it owns them.
struct CAudioVizRing {
    static constexpr int32_t kCapacity = 1024;
    CAudioVizData* records[kCapacity];
    int32_t head = 0;
    int32_t count = 0;

    CAudioVizData* at(int32_t i) const { return records[(head + i) % kCapacity]; }
    /// Appends; when full, the oldest record is deleted first.
    void push(CAudioVizData* record);
    /// Deletes every record.
    void clear();
};

/// Where a stream's entry was in its slot's rest table when last seen, so
/// that its next keep-alive finds it without a search (the stream's own, on
/// the audio thread; a stale index is checked and searched past).
struct CAudioVizKeepAliveMark {
    uint32_t generation = 0;
    int32_t index = -1;
};

class CAudioVizSlot {
public:
    CAudioVizSlot(CAudioVizCollector* ownerCollector, const CString& slotName);
    ~CAudioVizSlot();
    CAudioVizSlot(const CAudioVizSlot&) = delete;
    CAudioVizSlot& operator=(const CAudioVizSlot&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Channel groups a record may come from (its `group`).
    static constexpr int32_t kGroupCount = 8;

    CAudioVizCollector* owner;
    CString name;
    /// Listeners of this name, own editors and export listeners together;
    /// never below 0.
    int32_t listenerCount = 0;
    /// Export listeners of this name over all groups, and per group.
    int32_t exportListenerCount = 0;
    int32_t exportListenerCountPerGroup[kGroupCount] = {};

private:
    friend class CAudioVizCollector;
    // Listener changes (under clientLock).
    int32_t m_change = 0;
    bool m_changed = false;
    CAudioVizSlot* m_nextChanged = nullptr;
    // The changes processBlock took and has not applied yet (the audio
    // thread's own): linked in the collector's apply list while m_applying.
    int32_t m_takenChange = 0;
    CAudioVizSlot* m_takenNext = nullptr;
    bool m_applying = false;
    // "<name>-enable", resolved and defined by the thread that queued the
    // first change (it may allocate and wait; the audio thread may not).
    std::atomic<CAudioParam*> m_enableParam{nullptr};
    // Posted records (under postLock): the active ring and the spare that
    // the reply fills by swapping.
    CAudioVizRing* m_posting;
    CAudioVizRing* m_spare;
    // The keep-alive readings (under postLock) and the spare the reply
    // fills by swapping; the generation changes with every swap and clear.
    std::unique_ptr<CAudioVizDataKeepAlive> m_keepAlive;
    std::unique_ptr<CAudioVizDataKeepAlive> m_keepAliveSpare;
    uint32_t m_keepAliveGeneration = 1;
    // Releases (under postLock), swapped like the keep-alives.
    std::unique_ptr<CAudioVizDataKeepAlive> m_release;
    std::unique_ptr<CAudioVizDataKeepAlive> m_releaseSpare;
    // The rest table (under postLock): the streams the editor was told to
    // hold, with the period of each one's last keep-alive; linked in the
    // collector's resting list while it holds any.
    std::unique_ptr<CAudioVizDataKeepAlive> m_rest;
    std::unique_ptr<int64_t[]> m_restEpoch;
    bool m_restListed = false;
    CAudioVizSlot* m_nextResting = nullptr;
    bool m_posted = false;
    CAudioVizSlot* m_nextPosted = nullptr;
    // The slots one reply took (the reply's own).
    CAudioVizSlot* m_nextTaken = nullptr;
};

class CAudioVizCollector : public CObject, public CBridgeBase {
public:
    /// The factory tag.
    static constexpr const char* kTag = "audio:viz-collector";
    /// Records a slot keeps for the next reply.
    static constexpr int32_t kMaxPosted = CAudioVizRing::kCapacity;
    /// Resting streams one slot's keep-alive holds (bands × channels of the
    /// widest meter, twice over); more get full records.
    static constexpr int32_t kKeepAliveCapacity = 512;
    /// Stream time between two keep-alives of a resting stream. Listeners
    /// forget a stream silent for "inactive-timeout" (0.25 s) unless it is
    /// held: a stream's hold reaches the editor within the period, a poll
    /// and a host block of its last record, which stay under it.
    static constexpr double kKeepAliveSeconds = 0.125;
    /// What keepAlive did with a reading.
    enum class KeepAliveResult {
        /// In the slot's keep-alive record.
        Taken,
        /// The post lock was held (a reply swapping): try again next block.
        Busy,
        /// Not taken: post a full record instead (the group is exported, or
        /// the keep-alive record is full).
        Post,
    };
    static constexpr int32_t kGroupCount = CAudioVizSlot::kGroupCount;
    /// The export slot of a listen by this instance's own editor.
    static constexpr uint32_t kOwnListen = 0xFFFFFFFFu;
    /// The parameters the slot labels come from.
    static constexpr const char* kGroupNamesParam = "plugin.modMain.io-params.group-names";
    static constexpr const char* kInstanceNameParam = "plugin.modMain.instance-name";

    CAudioVizCollector() = default;
    ~CAudioVizCollector() override;

    using CObject::operator new;
    using CObject::operator delete;

    /// CObject::init, then "audio.param-enable-viz" of the shared tree, the
    /// host environment ("env") and the parameter collector
    /// ("param-collector"); errors come back with this class's position.
    /// With "export-slot-param" set: binds the process's slot manager (made
    /// when missing) and an instance id, listens to the three parameters and
    /// claims the slots the export-slot parameter chooses.
    CError init() override;
    /// Detaches the parameter listeners and gives back the held export slots
    /// (their labels cleared), then CObject::release.
    void release() override;

    /// Installs the creator of the factory tag; start-up calls it.
    static bool provideFactory();

    /// The slot of a name, created on first use. Not on the audio thread.
    CAudioVizSlot* acquireSlot(const CString& name);
    /// The same when the slot lock is free, else null at once (the audio
    /// thread, which tries again later).
    CAudioVizSlot* tryAcquireSlot(const CString& name);
    /// One more or one fewer listener of the slot from the next block on.
    void addClient(CAudioVizSlot* slot);
    void removeClient(CAudioVizSlot* slot);

    /// The per-block step (audio thread): with a slot manager, the export
    /// slots follow the export-slot parameter when it changed, stale entries
    /// of the held slots go and the listens registered on them are applied;
    /// then the listener changes since the last block.
    void processBlock();
    /// Takes over a record of the slot (its exportSlot becomes local); a copy
    /// goes to the group's held export slot while the name has export
    /// listeners there (audio thread).
    void postData(CAudioVizSlot* slot, CAudioVizData* record);
    /// A resting stream of the slot goes on with `reading` (its last posted
    /// values), at stream time `time` (audio thread; no wait, no
    /// allocation): stamped in the rest table, and held by the editor when
    /// it is new there or its values changed. `mark` is the stream's own.
    KeepAliveResult keepAlive(CAudioVizSlot* slot, const CAudioVizReading& reading, double time,
                              CAudioVizKeepAliveMark& mark);
    /// The keep-alive period a stream time falls in.
    static int64_t keepAliveEpoch(double streamTime);
    /// Drops every record waiting for a reply, and the entries queued in the
    /// held export slots.
    void clearData();

    /// One listen more or fewer, by this instance's editor, to a name in
    /// another instance's export slot (0..47; others are ignored). The
    /// holder sees it at its next block, this instance's reply reads the
    /// slot's queue of the name. Editor-message thread.
    void listenViz(uint32_t exportSlot, const CString& name);
    void unlistenViz(uint32_t exportSlot, const CString& name);
    /// Brings the held export slots in line with the export-slot parameter
    /// (init and processBlock).
    void updateExportSlots();
    /// Sends this instance's slot labels to the slot manager and tells the
    /// bridges (key 0) when a label changed. Called with no parameter lock
    /// held (the parameter listeners defer it).
    void publishExportSlotNames();

    /// Whether a reply may carry anything: a record was posted since the
    /// last reply, or export slots are in use (their entries and labels
    /// come from other instances at any time). A cheap read for the editor,
    /// which asks for no reply while it is false. Any thread.
    /// Also true while a meter start waits for the pool to be stocked (the
    /// reply stocks it).
    bool mayHaveVizData() const {
        return m_slotManager != nullptr || m_anyPosted.load(std::memory_order_acquire) ||
               m_stockWanted.load(std::memory_order_acquire);
    }
    /// The end of the block processBlock began (same thread): the
    /// measurement of a meter start stops here.
    void endBlock();
    /// The rehearsal of the process's first meter start, at a resume before
    /// the audio thread runs (the resuming thread): until a start has been
    /// measured, every meter's "-enable" parameter that nothing defined yet
    /// (no listener ever asked for it) is defined and switched on (true:
    /// the caller runs a frame under a tally, then endStartRehearsal), so
    /// that the first start the audio thread meets, an editor's first
    /// opening during playback, finds the pool stocked like any later one.
    bool beginStartRehearsal();
    /// Takes the tally's peak as what a start takes (the most of any start
    /// so far), switches the rehearsed meters off again (the caller runs one
    /// more frame) and drops what they posted.
    void endStartRehearsal(const CMemoryPool::Tally& tally);
    /// The most blocks of size class `c` that one block's meter starts took
    /// on the audio thread in any instance so far (0 before any start): a
    /// structure change while meters run (a program with more bands)
    /// builds their processes too, so the stock for changes holds these.
    static int32_t meterStartBlocks(unsigned c);
    /// Writes the "viz-data" payload and deletes the records it carried (also
    /// when a write fails: that reply's data is lost, not re-queued).
    CError writeVizData(COutputStream& stream);
    /// One group: u32 count, the name, count record frames: the release and
    /// the keep-alive record first when they hold readings, then the
    /// records. Nothing when all are empty.
    CError writeSourceData(COutputStream& stream, const CString& name, const CAudioVizRing& records,
                           const CAudioVizDataKeepAlive* keepAlive = nullptr,
                           const CAudioVizDataKeepAlive* release = nullptr);
    /// One export group: u32 1, the name, the entry's record frame.
    CError writeExportEntry(COutputStream& stream, const CString& name, const CAudioVizExportEntry& entry);
    /// The "export-slot-names" payload: the slot manager's names, or u32 0
    /// without one.
    CError writeExportSlotNames(COutputStream& stream);

    // --- State (tests and callers) --------------------------------------------------

    /// The process's slot manager, or null when export slots are off.
    CAudioVizSlotManager* slotManager() const { return m_slotManager; }
    int32_t instanceId() const { return m_instanceId; }
    /// The slot index group g chose (-1: none) and the slot it holds.
    int32_t exportSlotIndex(int32_t g) const { return m_exportSlotIndex[g]; }
    CAudioVizExportSlot* exportSlot(int32_t g) const { return m_exportSlots[g]; }
    int32_t exportSlotCount() const { return m_exportSlotCount; }

private:
    /// (export slot, change or count) of one name.
    struct CSlotCount {
        int32_t slot;
        int32_t count;
    };
    using CSlotCounts = CArray<CSlotCount, 4>;
    using CListenMap = COrderedMap<CString, CSlotCounts>;

    /// A bridge on one of the three parameters.
    class CParamListener : public CBridge {
    public:
        CParamListener(CAudioVizCollector* owner, bool exportSlots) : m_owner(owner), m_exportSlots(exportSlots) {}
        ~CParamListener() override { attach(nullptr, nullptr); }
        void notify(CBridgeRecord* record) override;

    private:
        CAudioVizCollector* m_owner;
        bool m_exportSlots;
    };
    /// What the parameter updates defer: the label publication.
    class CPublisher : public CAudioParamDeferredTarget {
    public:
        explicit CPublisher(CAudioVizCollector* owner) : m_owner(owner) {}
        void runDeferredCall(uint32_t, double) override { m_owner->publishExportSlotNames(); }

    private:
        CAudioVizCollector* m_owner;
    };

    // Applies a listener change: the count, and the enable parameter when
    // the count leaves or reaches 0. With `tryOnly` (the audio thread) the
    // instance and parameter locks are only tried: false when either is
    // held, and then nothing changed (the caller tries again next block).
    bool applyListenerChange(CAudioVizSlot* slot, int32_t change, bool tryOnly);
    // acquireSlot's work, under the slot lock.
    CAudioVizSlot* acquireSlotLocked(const CString& name);
    // The slot's enable parameter, resolved and defined on first use. With
    // `tryOnly` (the audio thread) the locks that takes are only tried: a
    // held one gives null with *busy set.
    CAudioParam* enableParamOf(CAudioVizSlot* slot, bool tryOnly, bool* busy);
    // An export listener change of a group: the counts at once; the
    // listener change as an own editor's is applied (on the audio thread,
    // with the locks only tried: a held lock keeps it for the next block).
    void applyExportChange(CAudioVizSlot* slot, int32_t change, int32_t group);
    // Set while processBlock runs its export step (the audio thread's).
    bool m_inBlock = false;
    void queueChange(CAudioVizSlot* slot, int32_t change);
    void queueListen(uint32_t exportSlot, const CString& name, int32_t change);
    // The export set-up of init.
    void bindExportSlots(const CString& paramName);
    // A parameter listener's reaction: the dirty flags, and the publication
    // deferred to the end of the update.
    void onParamChange(CBridgeRecord* record, bool exportSlots);
    // The slot index each group chose, -1 for none (under the parameter's
    // lock).
    void readExportSlotIndices(int32_t indices[kGroupCount]);
    // The export step of processBlock.
    void processExportSlots();
    // Reads the entries of the listened names that this instance has not
    // read yet (writeVizData).
    CError writeExportEntries(COutputStream& stream);
    // The steps before it: publishes labels a change could not defer and
    // tells the bridges of new slot names; merges the listen changes queued
    // since the last reply into the listens in force.
    void announceSlotNames();
    void mergeListenChanges();
    // Writes one record frame: kind, body size, body.
    static CError writeFrame(COutputStream& stream, CMemoryWriteBuffer& scratch, const CAudioVizData& record);

    // Meter starts. The processes and modules a first listener switches on
    // are built on the audio thread from pool blocks: a non-audio thread
    // stocks the size classes with what a start took before (measured by a
    // tally on the audio thread over the block that applies it), and a start is
    // applied only while that many blocks are stocked; otherwise it waits
    // and the next reply stocks them (the audio thread never refills a
    // size class for it).
    // Whether the stock covers what a start took (audio thread).
    static bool startsAreStocked();
    // Stocks every size class a start took (not on the audio thread).
    static void stockForStarts();
    // The tally of a start (its set made by init) and the blocks it still
    // runs; whether it runs in this block.
    CMemoryPool::Tally m_startTally;
    int32_t m_startTallyBlocks = 0;
    bool m_startTallyOn = false;
    // A start waited for the stock: the next reply stocks.
    std::atomic<bool> m_stockWanted{false};
    // Sets an enable parameter's value (not on the audio thread), defining
    // it first when nothing did.
    void setEnableValue(CAudioParam* param, double value);
    // The update of an enable parameter's value inside `scope`.
    void updateEnable(CAudioParam* param, double value, CAudioParamNotifyScope& scope,
                      CAudioParamUpdateContext& context);
    // Raises each size class's start count to what `tally` saw at most.
    static void noteStartBlocks(const CMemoryPool::Tally& tally);
    // The enable parameters a rehearsal switched on (the resuming thread's).
    CArray<CAudioParam*, 8> m_rehearsed;

    CAudioParamDef* m_enableParamDef = nullptr;
    CAudioEnv* m_env = nullptr;
    CAudioParamCollector* m_paramCollector = nullptr;

    platform::CriticalSection m_clientLock;
    CAudioVizSlot* m_firstChanged = nullptr;
    CAudioVizSlot* m_lastChanged = nullptr;
    // The audio thread's own: changes taken and waiting for their locks.
    CAudioVizSlot* m_firstApplying = nullptr;

    platform::CriticalSection m_slotLock;
    // Owned: deleted with the collector.
    CArray<CAudioVizSlot*, 8> m_slots;

    platform::CriticalSection m_postLock;
    // The audio thread's own: records that found the post lock held (a reply
    // swapping rings), posted before the next record that finds it free; when
    // it is full the oldest goes.
    struct HeldRecord {
        CAudioVizSlot* slot;
        // Owned; plain, so that the audio thread moves held records as bytes.
        CAudioVizData* record;
    };
    static constexpr int32_t kHeldCapacity = 64;
    HeldRecord m_held[kHeldCapacity] = {};
    int32_t m_heldCount = 0;
    // Appends a record to its slot's active ring (under the post lock).
    void pushPosted(CAudioVizSlot* slot, CAudioVizData* record);
    // Lists the slot for the next reply (under the post lock).
    void markPosted(CAudioVizSlot* slot);
    /// The current keep-alive period (the environment's stream time).
    int64_t currentEpoch() const;
    /// Releases the streams of every rest table not stamped in the period
    /// before, once per period (audio thread, post lock tried).
    void releaseStale();
    /// Rest-table steps under postLock: a hold or a release of `reading`
    /// for the next reply (each drops a pending one of the other kind of the
    /// same stream; false when the record is full); entry i leaves the
    /// table; the table empties (releasing its streams when `release`).
    bool queueHold(CAudioVizSlot* slot, const CAudioVizReading& reading, double time);
    bool queueRelease(CAudioVizSlot* slot, const CAudioVizReading& reading);
    void removeRest(CAudioVizSlot* slot, int32_t i);
    void emptyRest(CAudioVizSlot* slot, bool release);
    // Posts the records that found the post lock held (under it).
    void flushHeld();
    CAudioVizSlot* m_firstPosted = nullptr;
    // Slots whose rest table holds streams (under postLock), and the period
    // releaseStale last ran in (audio thread).
    CAudioVizSlot* m_firstResting = nullptr;
    int64_t m_releaseEpoch = INT64_MIN;
    CAudioVizSlot* m_lastPosted = nullptr;
    // Set with each record pushed, cleared by the reply that takes them
    // (both under the post lock); read without it (mayHaveVizData).
    std::atomic<bool> m_anyPosted{false};

    // Export slots.
    CAudioVizSlotManager* m_slotManager = nullptr;
    uint32_t m_managerGeneration = 0;
    uint32_t m_slotNamesVersion = 0;
    int32_t m_instanceId = 0;
    int32_t m_exportSlotIndex[kGroupCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
    CAudioVizExportSlot* m_exportSlots[kGroupCount] = {};
    int32_t m_exportSlotCount = 0;
    platform::CriticalSection m_exportLock;
    bool m_exportSlotsDirty = false;
    platform::CriticalSection m_listenLock;
    CListenMap* m_listenChanges = nullptr;
    CListenMap m_exportListens;
    CAudioParam* m_exportSlotParam = nullptr;
    CAudioParam* m_groupNamesParam = nullptr;
    CAudioParam* m_instanceNameParam = nullptr;
    std::unique_ptr<CParamListener> m_exportSlotListener;
    std::unique_ptr<CParamListener> m_groupNamesListener;
    std::unique_ptr<CParamListener> m_instanceNameListener;
    CPublisher m_publisher{this};
    platform::CriticalSection m_publishLock;
    // Set by the parameter listeners, cleared by each publication; a reply
    // publishes when a change found no update scope to defer to.
    std::atomic<bool> m_labelsDirty{false};
};

} // namespace brm
