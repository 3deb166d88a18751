#pragma once
// The parameter collector of one plug-in instance ("audio:param-collector",
// the object "param-collector" of the plug-in template, attribute "env"
// naming the host environment, "^audio-env").
//
// It holds every CAudioParam of the instance by full dotted name, created on
// first request; binds each to the registries whose hierarchy covers the
// name; carries the parameter bridges (its CBridgeBase, keyed by the
// parameter's address) through which listeners hear of changes; follows the
// remaps that processes declare; and owns the only road of parameter changes
// to the audio thread:
//   - changes made off the audio thread wait in the pending batch (a
//     CParamChangeList under the host environment's lock; changes of the
//     same parameter, group and time merge, whether or not processing runs,
//     so a thread that outruns the audio thread costs memory bounded by the
//     parameters' elements, not by time);
//   - once per host block processPendingUpdates takes the batch whole, adds
//     the block's stream time to each change, queues it on its parameter and
//     on every listening process's change list (one shared record, one
//     reference per list, the process's dirty flag set), after applying
//     the changes of the block before to the parameters' audio storages
//     (in the block after a batch, whether or not another batch comes);
//   - changes made on the audio thread itself (direct) skip the batch and
//     reach the queues at once.
//
// Registries: kept by the length of their hierarchy prefix (shorter first,
// then in the order added). A parameter is offered, under the collector
// lock, to the enumerated registries first (the first that claims it keeps
// it), else to every other registry. Before bindAll nothing is offered;
// bindAll offers every parameter known so far and then lets each registry
// finish its binding; later parameters are offered as they are created.
//
// Locks, in this order:
//   - the instance lock: re-entrant, taken first by every entry that can
//     hold two parameter-side locks (see CAudioParam.h; bindAll too);
//   - the collector lock: the name map, the registries, the remaps, the
//     bound flag; a registry's locks are taken inside it;
//   - a parameter's lock, then the host environment's lock (the pending
//     batch only). The audio thread only ever tries it: a hand-over that
//     finds it held leaves the batch for the next block, and holds it for
//     one pointer swap; a change queued there that finds it held marks its
//     parameter for a whole-state resync at the next hand-over.
// The parameters' change queues and audio storages, the listener lists, the
// touched list, the batch generation and the process change lists reached
// through listeners belong to the audio side: the audio thread, or any
// thread while processing is off. A listener added or removed on another
// thread while processing runs is filed for the audio thread, which joins or
// unlinks it (addListener, removeListener).
//
// Memory: on the audio thread a warm collector allocates and frees nothing
// from the C heap: change records are built by the thread that queues them,
// nodes come from warm pools, records go back to the pool's free lists, and
// the emptied batch is kept as the next one. A list handed over whole
// (submitChangeList) gives the caller the kept list in exchange, so at most
// one emptied list waits at a time and the caller's thread frees the
// others.
#include "Audio/Params/CAudioParam.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CBridge.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CString.h"
#include "Platform/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace brm {

class CAudioEnv;
class CAudioParamRegistryHooks;

class CAudioParamCollector : public CObject, public CBridgeBase {
public:
    /// The factory tag.
    static constexpr const char* kTag = "audio:param-collector";

    CAudioParamCollector() = default;
    /// Leaves the bridge table first, then releases the parameters and the
    /// pending batch.
    ~CAudioParamCollector() override;

    using CObject::operator new;
    using CObject::operator delete;

    /// CObject::init, then the host environment named by "env" (the
    /// framework's find-by-attribute errors come back with this class's
    /// position added).
    CError init() override;

    /// Installs the creator of the factory tag; start-up calls it.
    static bool provideFactory();

    // --- Parameters --------------------------------------------------------------

    /// The parameter of that name, created empty when missing; a new one is
    /// offered to the registries once the collector is bound.
    CAudioParam* acquireParam(const CString& name);
    /// acquireParam after following the remaps from the name to the end of
    /// the chain; a chain that comes back to a name stops at that name (with
    /// a log line).
    CAudioParam* acquireRemappedParam(const CString& name);
    /// Whether a remap leads from the name to another name.
    bool isRemapped(const CString& name);
    /// What a process binding the parameter `name` asks in one call: when a
    /// remap leads from the name to another name, a registry defines it or
    /// `global` is set, the parameter acquireRemappedParam(name) gives;
    /// otherwise null, and nothing is added. The name's remap entry is looked
    /// up once for both questions.
    CAudioParam* acquireBindableParam(const CString& name, bool global);
    /// acquireBindableParam(prefix + "." + leaf, global), remembered under
    /// `key` (an address the caller owns for the collector's life, such as a
    /// parameter allocation of a shared definition; compared, never read).
    /// A later call with the same key, name and `global` is answered from
    /// that record without building the name or searching the name maps:
    /// the processes of one definition bind the same names in every band,
    /// group and copy. Records go whenever the answers by name go (a remap
    /// entry or a registry comes or goes).
    /// A recorded answer is also kept in a fixed table read without the
    /// collector lock (the audio thread builds bands while a host thread may
    /// hold it): such a call takes no lock, waits for nothing and allocates
    /// nothing; only a first call (or one after the records went) takes the
    /// lock.
    CAudioParam* acquireBindableParam(const void* key, const CString& prefix, const CString& leaf, bool global);
    /// Whether some registry defines a parameter of that name.
    bool hasParam(const CString& name);
    /// The number of parameters.
    int32_t paramCount();
    /// Calls `visit(name, param)` for every parameter, in name order, under
    /// the collector lock (`visit` must not take other locks). Not on the
    /// audio thread.
    template <class Visit>
    void forEachParam(Visit&& visit) {
        platform::CriticalSectionLock lock(m_lock);
        for (auto it = m_params.begin(); !it.atEnd(); ++it)
            if (it->value)
                visit(it->key, it->value.get());
    }

    /// Adds a remap from `name` to `target`, or counts one more use of an
    /// existing one (whose target then stays).
    void addRemap(const CString& name, const CString& target);
    /// Drops one use of a remap; the entry goes with its last use. False when
    /// there is none.
    bool removeRemap(const CString& name);

    // --- Registries --------------------------------------------------------------

    /// The registry whose path below its tree's root is `name` (the name
    /// editors send, "plugin.param-registry"), else the first whose own
    /// object name is `name`; none for an empty name or no match.
    CAudioParamRegistryHooks* findRegistry(const CString& name);
    void addRegistry(CAudioParamRegistryHooks* registry);
    /// Removes the first occurrence.
    void removeRegistry(CAudioParamRegistryHooks* registry);
    /// Once: offers every parameter and ends the registries' binding.
    void bindAll();
    bool isBound() const { return m_bound; }

    // --- The road to the audio thread ---------------------------------------------

    /// Subscribes a process to (group, element) of a parameter (-1: all) and
    /// returns the record, which the process links into its own chain. When
    /// the audio copy holds values the process storage takes its format and
    /// template and the process receives its groups as replacing changes at
    /// time -1.0; changes still queued on the parameter that match follow.
    /// Any thread. On the audio side (the thread of the last hand-over, a
    /// block processed in real time, or any thread while processing is off)
    /// the listener joins at once. Another thread, while processing runs,
    /// only files the record (a record of its own pool block, the first
    /// values' records and list nodes made ahead from the current values):
    /// the audio thread joins it at its next hand-over, or at the first step
    /// of a process (serveJoins), before which the process must not run,
    /// and it then takes what it would have taken there, with nothing
    /// allocated where the records made ahead fit. Until it has joined the
    /// process's list, storage and dirty flag are not touched.
    CAudioParamListener* addListener(CAudioParam* param, CParamChangeList* changeList, CAudioParamStorage* storage,
                                     bool* dirty, int32_t group, int32_t element);
    /// Ends a subscription (CAudioParam::releaseListener). On the audio side
    /// the record is unlinked at once; elsewhere, while processing runs, a
    /// record not yet joined is given up and a joined one is marked left
    /// (heard no more) and waits for the audio thread to unlink it; the call
    /// then waits only while the audio thread is handing changes out. Once
    /// it returns, nothing reaches the process's list, storage or flag.
    void removeListener(CAudioParamListener* listener);
    /// Joins the listeners filed from other threads and unlinks the ones
    /// that left (nothing to do costs one atomic read): every hand-over
    /// does it first, and a process calls it before it applies its events,
    /// so a process bound elsewhere and wired in the same block starts with
    /// its values. On any other thread than the audio side's it does
    /// nothing (a container built ahead on a preparing thread dispatches
    /// its events there, before its listeners have joined: it builds from
    /// the values it has, and follows its first values once they come).
    void serveJoins();

    /// Hands a change on (CAudioParam::update). Not direct: into the pending
    /// batch (the record is built before the environment lock is taken;
    /// merged into a waiting record of the same element and time). Direct (audio thread):
    /// into the parameter's queue and the listening processes' lists at
    /// once. Without a host environment (init not run) changes made off the
    /// audio thread are dropped.
    /// In real time (a block processed in real time, or the thread whose
    /// last hand-over ran in one: a host value or a meter's enable switch
    /// applied on the audio thread) nothing waits and nothing comes from the
    /// C heap: the
    /// environment lock is only tried, the record comes from the pool's
    /// reserve (CParamChangeRecord::makeFromStock) and the batch's nodes
    /// from the list's own or the reserve, a merge only where it allocates
    /// nothing. A change that finds none of that (the lock held elsewhere,
    /// the reserve empty; a direct one likewise in a block processed in real
    /// time) marks its parameter instead: the next hand-over that takes the
    /// batch queues, after it, the parameter's whole current state, read
    /// under its lock (tried), so the audio copy and the processes end where
    /// the parameter is ("latest value wins"; intermediate values of that
    /// parameter may be skipped). Marks are bounded by the parameter count.
    void queueUpdate(CAudioParam* param, const CAudioParamUpdate& update, bool direct, double time);

    /// Hands a whole list over: it becomes the pending batch when there is
    /// none (`list` then holds the emptied list the audio thread kept, or
    /// null, for the caller to free), else its changes are merged or
    /// appended to the batch and the list stays with the caller.
    void submitChangeList(CParamChangeList*& list);
    /// The same for a list the caller holds in a unique_ptr.
    void submitChangeList(std::unique_ptr<CParamChangeList>& list);

    /// The hand-over, once per host block on the audio thread, before the
    /// block is processed; `timeOffset` is the stream time of the block's
    /// start. It first brings the audio copies up to date with the changes
    /// queued in the block before (a batch's, or direct ones), whether or
    /// not a batch waits now; with nothing queued before and no pending
    /// batch nothing happens. It never waits: when
    /// another thread holds the environment lock the batch stays for the
    /// next call (false), and it frees nothing.
    bool processPendingUpdates(double timeOffset);

    /// Off the audio thread while no block runs (a resume, after its
    /// warm-up): every parameter's change queue and every listening
    /// process's change list gets free nodes for two batches that change
    /// every group it hears, so the hand-overs of program changes and chunks
    /// take nodes from the lists' own pools, not from the memory pool (whose
    /// refills would reach the C heap on the audio thread).
    void reserveListNodes();

    // --- Fields ------------------------------------------------------------------

    /// Tries the instance lock and then the collector lock, in their order,
    /// without waiting: true when the calling thread now holds both (the
    /// collector entries it then makes enter them again at once), false when
    /// another thread holds either (nothing is held then). For a structure
    /// change made inside block processing, which binds parameters and adds
    /// or drops remaps: when false it is left for a later step.
    bool tryEnterForBuild();
    /// Leaves what tryEnterForBuild took.
    void leaveAfterBuild();
    /// One answer for a whole real-time scope (a block): the first call in
    /// it tries the build locks (tryEnterForBuild), and every later call in
    /// the same scope gives the same answer; locks taken are kept until the
    /// outermost real-time scope ends (CBackgroundWorker::atRealtimeScopeEnd).
    bool holdForBlock();

    /// The build locks for a scope: inside a block processed in real time
    /// (CBackgroundWorker::inRealtimeScope), holdForBlock's answer;
    /// elsewhere both locks entered in their order (an offline render or a
    /// resume's warm-up may wait) and left at the scope's end. held() when
    /// the calling thread holds both (or there is no collector). A structure
    /// change made inside block processing (processes made or deleted)
    /// starts only when held() is true, and stays due otherwise.
    class BuildScope {
    public:
        explicit BuildScope(CAudioParamCollector* collector);
        ~BuildScope();
        BuildScope(const BuildScope&) = delete;
        BuildScope& operator=(const BuildScope&) = delete;
        bool held() const { return m_held; }

    private:
        CAudioParamCollector* m_collector;
        bool m_held;
    };

    /// While one lives on a thread that builds processes ahead of the audio
    /// thread (a copy of a running section, not yet wired), the listeners
    /// it files (addListener off the audio side while processing runs)
    /// also give their storages the parameters' current values at once, so
    /// that what the processes build ahead (a band split's bands) is built
    /// for those values rather than the defaults; their first values still
    /// come at the join. Only for processes nothing runs yet. The listeners
    /// filed inside the outermost scope reach the audio side only when it
    /// ends: until then the thread may read their storages and take their
    /// events (a band split counting its bands), which a join would rewrite.
    class ValuesAheadScope {
    public:
        ValuesAheadScope();
        ~ValuesAheadScope();
        ValuesAheadScope(const ValuesAheadScope&) = delete;
        ValuesAheadScope& operator=(const ValuesAheadScope&) = delete;

    private:
        bool m_outer;
    };

    /// A process that builds, on the thread that changes parameter values,
    /// what those values will have the audio thread build (a band split's
    /// bands for a new count), and hands it to the audio thread to adopt.
    class AheadBuilder {
    public:
        /// Under both build locks, inside a ValuesAheadScope, while
        /// processing runs: builds, for the parameters' current values,
        /// what the process would build when the values reach it, into
        /// storage of its own (nothing the audio thread reads).
        virtual void buildAhead() = 0;
        /// After the scope, the locks still held: hands what buildAhead
        /// built to the audio thread.
        virtual void publishAhead() = 0;

    protected:
        AheadBuilder() = default;
        ~AheadBuilder() = default;
        AheadBuilder(const AheadBuilder&) = delete;
        AheadBuilder& operator=(const AheadBuilder&) = delete;

    private:
        friend class CAudioParamCollector;
        AheadBuilder* m_previousAhead = nullptr;
        AheadBuilder* m_nextAhead = nullptr;
    };
    /// Adds or removes a builder, under the collector lock (entered here:
    /// the audio thread makes and deletes processes only while it holds
    /// it, so there it never waits). A builder is removed before it goes.
    void addAheadBuilder(AheadBuilder* builder);
    void removeAheadBuilder(AheadBuilder* builder);
    /// Off the audio side while processing runs (a preset applied on a host
    /// or editor thread, after its values went to the pending batch): every
    /// builder builds ahead under the build locks, inside one
    /// ValuesAheadScope, and publishes once the scope has filed the
    /// listeners. Elsewhere it does nothing: the audio thread, and a resume
    /// after processing was off, build what the values ask for themselves.
    void buildAhead();

    /// The instance lock (see above).
    platform::CriticalSection& instanceLock() { return m_instanceLock; }
    /// The collector lock.
    platform::CriticalSection& lock() { return m_lock; }
    /// The host environment (set by init, or by tests).
    CAudioEnv* env() const { return m_env; }
    void setEnv(CAudioEnv* env) { m_env = env; }
    /// Incremented by every hand-over.
    uint32_t batchGeneration() const { return m_generation; }
    /// Whether changes wait for the next hand-over.
    bool hasPendingBatch();
    /// Parameters whose queues received changes in this generation.
    int32_t touchedCount() const { return m_touched.count(); }
    /// Listeners whose lists missed a change in a block processed in real
    /// time and wait for the current values (the audio side; walks them).
    int32_t staleListenerCount() const;
    /// Parameters whose change the audio side could not queue and whose
    /// whole state waits for the next hand-over (the audio side; walks them).
    int32_t resyncCount() const;
    /// Takes a stale listener off the chain (CAudioParam::unlinkListener,
    /// the audio side or while processing is off).
    void forgetStale(CAudioParamListener* listener);

private:
    /// Leaves the locks holdForBlock kept, at the end of the real-time
    /// scope.
    static void endBlockBuild();
    struct Remap {
        CString target;
        int32_t refCount = 0;
    };
    using ParamMap = COrderedMap<CString, std::unique_ptr<CAudioParam>>;
    using RemapMap = COrderedMap<CString, Remap>;

    /// acquireRemappedParam with the name's own remap entry (null: none)
    /// already found. `logged` (optional) is set when a chain came back to a
    /// name it had passed (and a log line was written). Under m_lock.
    CAudioParam* followRemaps(const CString& name, const RemapMap::Node* first, bool* logged = nullptr);
    /// acquireBindableParam under m_lock.
    CAudioParam* bindableParamLocked(const CString& name, bool global);
    /// Forgets every kept answer, by name and by key (under m_lock).
    void forgetBindable();
    using RegistryList = CArray<CAudioParamRegistryHooks*, 4>;

    // Offers a parameter to the registries (collector lock held).
    void offer(const CString& name, CAudioParam* param);
    // Rebuilds the registry list from the map (collector lock held).
    void rebuildRegistryList();
    // Queues one record on a parameter and on its listening processes, one
    // reference each (audio thread).
    void distribute(CParamChangeRecord* record);
    // Queues a record, which the caller holds, on the parameter's listening
    // processes that match it.
    void fanOut(CAudioParam* param, CParamChangeRecord* record);
    // Puts the parameter on the touched list once per generation.
    void touch(CAudioParam* param);
    // Whether the calling thread is on the audio side without asking the
    // host environment: inside a block processed in real time, or the
    // thread of the last hand-over.
    bool onAudioThread() const;
    // Whether the calling thread makes changes in real time: inside a block
    // processed in real time, or the thread whose last hand-over ran in one
    // (a host's audio thread between blocks, applying host values). A
    // resume's warm-up or an offline render is not.
    bool inRealtimeSide() const;
    // addListener's join at once, and its filing for the audio thread.
    CAudioParamListener* joinNow(CAudioParam* param, CParamChangeList* changeList, CAudioParamStorage* storage,
                                 bool* dirty, int32_t group, int32_t element);
    CAudioParamListener* fileJoin(CAudioParam* param, CParamChangeList* changeList, CAudioParamStorage* storage,
                                  bool* dirty, int32_t group, int32_t element);
    // Puts a chain of filed records (linked by nextJoining, latest first)
    // where the audio side joins them.
    void fileJoins(CAudioParamListener* latest, CAudioParamListener* earliest);
    // The first values of a joining listener: the audio copy's groups, then
    // the matching queued changes (the audio side).
    void giveFirstValues(CAudioParamListener* listener);
    // serveJoins without asking which thread calls (the audio side, or a
    // thread while no block runs).
    void serveFiled();
    // Unlinks the records that left (the audio side).
    void unlinkLeft();
    // Frees a listener record filed but never joined, with its spares.
    static void freeFiled(CAudioParamListener* listener);
    // Queues a record the caller holds on a listener's list, taking no
    // reference (the caller adds them): in a block processed in real time
    // without the C heap (CParamChangeList::takeRecordWithoutHeap), and a
    // list that cannot take it there makes the listener stale. False when
    // not queued (and for a stale listener, which the record's time then
    // only moves on).
    bool queueFor(CAudioParamListener* listener, CParamChangeRecord* record);
    // Puts a listener on the stale chain (or moves its staleTime on) and
    // asks the instance's pool-stock job for a restock.
    void markStale(CAudioParamListener* listener, double time);
    // The hand-over's first work: the parameters' queues of the last batch
    // reach their audio copies (a new generation starts), then every stale
    // listener whose list now takes them gets the audio copy's current
    // values (giveCurrentValues) and leaves the chain.
    void applyTouched();
    void resyncStale();
    // Queues the audio copy's state on a stale listener's list: a change of
    // every group carrying the template (which also drops the groups the
    // copy no longer has), then each group it hears, replacing, timed no
    // earlier than what the list holds and what it missed. Records come
    // from the pool's reserve in real time. False when one could not be
    // made or queued (those queued stay: the retry's follow them).
    bool giveCurrentValues(CAudioParamListener* listener);
    // queueUpdate's road on the audio side (not direct): tries, never waits,
    // never takes the C heap; marks the parameter when it cannot queue.
    void queueFromAudioSide(CAudioParam* param, const CAudioParamUpdate& update, double time);
    // Chains a parameter for a whole-state resync (once) and asks the
    // instance's pool-stock job to restock the reserve.
    void markResync(CAudioParam* param);
    // The hand-over's resync, after the batch, with the instance lock tried
    // (a program applied elsewhere holds it until its batch is submitted):
    // each marked parameter whose lock is free gets its current state
    // queued and distributed (a change
    // of every group carrying the template, then each group, replacing), no
    // earlier than `time` and than what its queue holds. Those whose lock is
    // held or whose records the reserve cannot make stay marked.
    void resyncMarked(double time);
    bool queueWholeState(CAudioParam* param, double time);

    uint32_t m_generation = 0;
    bool m_bound = false;
    CAudioEnv* m_env = nullptr;
    std::unique_ptr<CParamChangeList> m_pending;
    // The last batch, emptied by the audio thread and kept for the next.
    // This slot and m_retired hand lists between the audio thread and the
    // others; the lists they hold are owned through them (the destructor
    // and freeRetired free them).
    std::atomic<CParamChangeList*> m_spare{nullptr};
    // Emptied batches the audio thread could not keep (the spare was still
    // held: a list was made while the audio thread had taken the batch but
    // not yet kept it); freed by the next thread that queues under the
    // environment lock. That thread frees them before it can make another
    // list, so at most one is ever parked.
    static constexpr int32_t kRetiredSlots = 4;
    std::atomic<CParamChangeList*> m_retired[kRetiredSlots] = {};
    // Frees the parked lists (environment lock held).
    void freeRetired();
    platform::CriticalSection m_lock;
    platform::CriticalSection m_instanceLock;
    ParamMap m_params;
    COrderedMap<uint32_t, RegistryList> m_registryMap;
    RegistryList m_registries;
    RemapMap m_remaps;
    // What acquireBindableParam found per name: the parameter a remapped or
    // registry-defined name leads to, or null for a name that is neither.
    // Processes of one definition share their names across bands, groups and
    // copies, so most bindings ask again. An answer changes only when a remap
    // entry appears or goes or a registry comes or goes; each of those
    // clears the map. Parameters are never removed, so the pointers stay.
    COrderedMap<CString, CAudioParam*> m_bindable;
    // The same answers by the caller's key: the name (m_bindable's own key,
    // whose node stays until m_bindable is cleared, which clears this map
    // too), the `global` asked and the parameter answered.
    struct KeyedBindable {
        const CString* name = nullptr;
        CAudioParam* param = nullptr;
        bool global = false;
    };
    COrderedMap<const void*, KeyedBindable> m_bindableByKey;
    // The keyed answers for readers without the lock: open addressing by
    // key, a few probes, written under m_lock, each entry guarded by its
    // sequence word (odd while it is written; a reader that sees it change
    // reads again or takes the lock). An entry holds the key, the answer,
    // the length and a 64-bit hash of the joined name, `global`, and the
    // generation of the records it belongs to: forgetBindable starts a new
    // generation, which leaves every entry stale at once.
    struct KeyedEntry {
        std::atomic<uint32_t> sequence{0};
        std::atomic<const void*> key{nullptr};
        std::atomic<CAudioParam*> param{nullptr};
        std::atomic<uint64_t> nameHash{0};
        std::atomic<uint32_t> nameLength{0};
        // generation << 1 | global
        std::atomic<uint32_t> tag{0};
    };
    static constexpr uint32_t kKeyedEntries = 4096;
    static constexpr uint32_t kKeyedProbes = 8;
    // The table in pages of pool blocks (made with the collector, released
    // with it).
    static constexpr uint32_t kKeyedPageShift = 6;
    static constexpr uint32_t kKeyedPages = kKeyedEntries >> kKeyedPageShift;
    struct KeyedPage {
        KeyedEntry entries[1u << kKeyedPageShift];
        static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
        static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
    };
    struct KeyedTable {
        std::unique_ptr<KeyedPage> pages[kKeyedPages];
        KeyedTable() {
            for (std::unique_ptr<KeyedPage>& page : pages)
                page = std::make_unique<KeyedPage>();
        }
        KeyedTable(const KeyedTable&) = delete;
        KeyedTable& operator=(const KeyedTable&) = delete;
        KeyedEntry& operator[](uint32_t i) const {
            return pages[i >> kKeyedPageShift]->entries[i & ((1u << kKeyedPageShift) - 1)];
        }
    };
    KeyedTable m_keyedEntries;
    std::atomic<uint32_t> m_keyedGeneration{1};
    // A keyed answer read without the lock: true with *param set when the
    // table holds one for the key, name and `global`.
    bool findKeyed(const void* key, const CString& prefix, const CString& leaf, bool global, CAudioParam** param) const;
    // Records an answer in the table (under m_lock).
    void publishKeyed(const void* key, const CString& name, CAudioParam* param, bool global);
    CArray<CAudioParam*, 4> m_touched;
    // The thread of the last hand-over (its thread-local mark), and whether
    // that hand-over ran in a block processed in real time.
    std::atomic<const void*> m_audioThread{nullptr};
    std::atomic<bool> m_realtimeHandOver{false};
    // Records filed by other threads for the audio thread to join, and
    // joined records that left and wait to be unlinked (pushed by any
    // thread, taken whole by the audio side).
    // The builders of buildAhead, under m_lock.
    AheadBuilder* m_aheadBuilders = nullptr;
    std::atomic<CAudioParamListener*> m_joining{nullptr};
    std::atomic<CAudioParamListener*> m_leaving{nullptr};
    // Stale listeners (the audio side), chained by nextStale.
    CAudioParamListener* m_stale = nullptr;
    // Parameters marked for a whole-state resync (the audio side), chained
    // by CAudioParam::m_nextResync.
    CAudioParam* m_resync = nullptr;
    // Odd while the audio side hands changes to listeners or joins them: a
    // thread whose listener leaves waits until it is even or has moved on.
    std::atomic<uint32_t> m_handing{0};
};

} // namespace brm
