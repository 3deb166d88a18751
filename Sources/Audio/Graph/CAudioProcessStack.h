#pragma once
// The process stack: the process a definition with "is-stacked" yields when
// it is not itself instantiated as a copy.
//
// The stack keeps copies of its definition's process in step with the
// channels that reach it:
//  - one copy per channel group present on its main input (port 0), for
//    groups 0 to 7 (channel entries of other groups are ignored, with a
//    debug-log line);
//  - within a copy, one item per channel of the group ("is-channel-stack")
//    or a single item for the whole group;
//  - each item a serial chain of D layers, linked output 0 to input 0, D
//    being the value of the parameter "stack-param" for the copy's group
//    (1 when it is empty; rounded half away from zero, 1 when not finite,
//    at most kMaxDepth; 0 or less: no layer). Layer l reads element
//    "stack-index-shift" + l of the definition's parameters.
// The processes of the last layers are the stack's instances, so every link
// out of the stack is made from each of them.
//
// The first layer receives the stack's input directly: the stack attaches a
// queue to the same port number of each first-layer process that serves a
// channel of that port (for channel stacks: that carries the item's own
// channel), and its feed table names, for every channel slot of every port,
// the ring that receives it. Each step the stack hands every slot's buffer
// to its ring (one reference more per receiver), runs its copies, and then
// commits.
//
// Every structural change (copies, items, layers, queues, the run list and
// the feed table) happens in the parameter hook (preparePorts), when a due event
// of the stack parameter arrived or the inputs changed; surviving processes
// keep their state and queues.
//
// Threads: init on the instance-creating thread; everything else on the
// thread that runs the graph's steps (the audio thread). Making and deleting
// processes binds parameters and adds or drops remaps: a structural change
// runs under the parameter collector's instance and collector locks, which
// a block processed in real time only tries (CAudioParamCollector::
// BuildScope). Held by another thread, the change is made all the same
// except that a copy keeps its layers where it would get more, new items
// wait without a process (as if their instantiation had failed: nothing
// links them and they are not run) and deleted items wait in `retired`;
// each step tries again (buildDue), makes the waiting processes with their
// links, queues and instances, adds the layers, and deletes the retired. A
// step without structural change allocates nothing and takes no lock.
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessParamBinding.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/CPtrArray.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace brm {

/// A port of the stack as one copy sees it.
struct CAudioProcessStackPort {
    /// Number of the stack's port.
    uint32_t port;
    /// Set while the stack's ports are walked; entries left unset go.
    bool seen;
    /// Channel numbers of the copy's group on that port, in order of
    /// appearance.
    uint32_t channels[32];
    uint32_t channelCount;
};

/// One process of one layer of a copy.
struct CAudioProcessStackItem {
    /// First layer only: per port entry of the copy, the view of the queue
    /// attached to the process, or null.
    CArray<CAudioProcessSourceView*, 4> queues;
    /// Bit e: the feed table rebuild has started a new block on the queue of
    /// port entry e.
    uint32_t feedMask = 0;
    /// Owned; null when its instantiation failed or waits.
    CAudioProcessBase* process = nullptr;
    /// The process waits for the build locks (made by makeWaitingItems).
    bool waiting = false;

    CAudioProcessStackItem() = default;
    ~CAudioProcessStackItem() { delete process; }
    CAudioProcessStackItem(const CAudioProcessStackItem&) = delete;
    CAudioProcessStackItem& operator=(const CAudioProcessStackItem&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
};

/// One layer of a copy: item k of every layer belongs to the same chain.
struct CAudioProcessStackLayer {
    CPtrArray<CAudioProcessStackItem> items;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
};

/// The copy of one channel group.
struct CAudioProcessStackCopy {
    uint32_t group = 0;
    /// One entry per port of the stack, in the order first seen.
    CArray<CAudioProcessStackPort, 1> ports;
    /// For each port of the stack, in the stack's port order: the index of
    /// this copy's entry with that port number.
    CArray<uint32_t, 8> portIndex;
    /// Channel number → index of the item that serves it.
    uint32_t channelItem[32] = {};
    /// (Port entry, channel) pairs counted into the copy.
    int32_t channelTotal = 0;
    /// Channel number → port entries on which it is present.
    int32_t channelRefs[32] = {};
    /// Item → the channel number it was made for.
    uint32_t itemChannel[32] = {};
    uint32_t itemCount = 0;
    /// Layer 0 first.
    CPtrArray<CAudioProcessStackLayer> layers;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
};

/// The channel layout and the processes of a running stack as the audio
/// thread saw them when a copy of the stack was asked for
/// (CAudioProcessStack::takeLayoutSnapshot): what a twin built ahead on
/// another thread reads (buildAheadLike) in place of the live stack's ports,
/// copies, layers and items, which the audio thread changes without the
/// build locks (a routing or grouping change deletes copy and layer records,
/// a link change frees ports). Plain data held in the stack.
struct CAudioProcessStackLayout {
    /// Ports with channels kept; a stack with more is not built ahead.
    static constexpr int32_t kMaxPorts = 4;
    /// Item processes kept; the items beyond are built ahead with no
    /// namesake (their first step builds what they lack).
    static constexpr int32_t kMaxItems = 32;
    struct Port {
        uint32_t number;
        int32_t channelCount;
        CAudioProcessChannelFormat channels[CAudioProcessPort::kMaxChannels];
    };
    struct Item {
        CAudioProcessBase* process;
        uint32_t group;
        int32_t layer;
        int32_t index;
    };
    /// The stack's structure generation when it was taken (0: never).
    uint32_t generation = 0;
    /// Every port with channels fitted.
    bool complete = false;
    int32_t portCount = 0;
    Port ports[kMaxPorts];
    int32_t itemCount = 0;
    Item items[kMaxItems];
};

/// One entry of the feed table (null ring: the end).
struct CAudioProcessStackFeed {
    /// The ring of the receiving queue's newest block record for the slot's
    /// channel.
    CAudioProcessRing* ring;
    /// The stack's port buffers entry of the slot.
    CAudioProcessNode** buffer;
};

class CAudioProcessStack : public CAudioProcessBase {
public:
    /// Most layers a copy takes, whatever the stack parameter asks.
    static constexpr int32_t kMaxDepth = 128;
    /// Groups with a copy: 0 to kMaxGroups - 1.
    static constexpr uint32_t kMaxGroups = 8;

    CAudioProcessStack();
    /// Deletes the copies with their processes (unlinkAll first).
    ~CAudioProcessStack() override;

    /// Installs the stack as the class stacked definitions instantiate.
    static void provideFactory();

    /// Binds the stack parameter when one is named. Never fails.
    CError init() override;
    /// The base's prepare, then that of every process of the run list.
    void prepare() override;
    /// The parameter hook: applyParamEvents.
    void preparePorts() override;
    /// Schedule, feed, run the copies, advance the time, commit;
    /// until the input is drained.
    void processBlock() override;
    /// Unlinks every item's process, then the stack.
    void unlinkAll() override;
    /// Every item's process's, then the base's.
    void stopListening() override;

    /// Takes the due events of the stack parameter; when one was applied or
    /// the inputs changed, brings copies, ports, items and layers in line with
    /// the input and rebuilds the run list and the feed table.
    void applyParamEvents();
    /// Brings copies, ports, items and layers in line with the input and
    /// the depth, and rebuilds the run list and the feed table (see the
    /// threads above).
    void applyStructure();
    // Steps of applyStructure: one copy for each group present on the main
    // input (copies of groups gone removed); a copy's ports, depth, run-list
    // entries and port index brought up to date.
    void syncCopiesToGroups();
    void refreshCopy(CAudioProcessStackCopy* copy);

    /// For a stack made ahead of the block that first runs it (a twin in a
    /// copied section, not yet wired; its links in and out made): builds
    /// the copies, items and layers the channel layout of `live` (the
    /// running stack it copies; none: no layout) asks for on the ports both
    /// have, and then whatever those processes build when audio first
    /// reaches them (buildAheadLike of each, like the live stack's process
    /// in the same place). Its first step with that layout then only
    /// attaches the first layer's queues and builds the feed table. Runs on
    /// the calling thread under the parameter collector's locks (waiting
    /// for them outside real time); no kernel state is touched. Of `live`
    /// it reads only the layout snapshot it took last (takeLayoutSnapshot)
    /// and its structure generation: a snapshot never taken, or taken
    /// before a structure change of `live` since (whose processes may have
    /// gone), lends nothing and the twin builds at its first step. Under
    /// the locks the audio thread deletes no item process (it retires
    /// them), so the processes of a current snapshot stay.
    void buildAheadLike(const CAudioProcessBase* live) override;
    /// Audio thread, between steps (or where no step runs): keeps the
    /// channel layout of the ports and the item processes for a twin that
    /// another thread builds ahead like this stack (buildAheadLike). The
    /// owner takes it before it asks for the copy and not again until that
    /// build has ended. Allocates nothing.
    void takeLayoutSnapshot();
    /// The snapshot taken last (tests).
    const CAudioProcessStackLayout& layoutSnapshot() const { return m_layout; }
    /// Every process of the run list.
    void forEachChild(void (*fn)(void*, CAudioProcessBase*), void* arg) override;
    /// Brings a copy's entry for a stack port in line with its channels.
    void syncCopyPort(CAudioProcessStackCopy* copy, const CAudioProcessPort* port);
    /// Counts a channel into a copy, making its item when it is new.
    void addCopyChannel(CAudioProcessStackCopy* copy, uint32_t c);
    /// Gives a copy the depth the stack parameter asks for.
    void setCopyDepth(CAudioProcessStackCopy* copy);
    /// Rebuilds the feed table (new block records on the first layer's
    /// queues, one ring per fed channel).
    void buildFeedTable();
    /// The depth the stack parameter asks for a group (see above).
    int32_t depthFor(uint32_t group) const;

    // --- State --------------------------------------------------------------

    CAudioProcessParamBinding stackStorage;
    CPtrArray<CAudioProcessStackCopy> copies;
    /// Group → index in copies, -1 for none.
    int32_t groupToCopy[kMaxGroups];
    /// Every process of every copy in run order, then null.
    CArray<CAudioProcessBase*, 4> runList;
    /// Ended by an entry with a null ring.
    CArray<CAudioProcessStackFeed, 2> feedTable;
    /// Items made without a process wait for the build locks.
    bool buildDue = false;
    /// Removed items whose processes wait for the build locks to be deleted.
    CPtrArray<CAudioProcessStackItem> retired;

private:
    // The instance's parameter collector (null: none).
    CAudioParamCollector* collector() const;
    // Makes the processes of the waiting items and links them in.
    void makeWaitingItems();
    // Deletes an item, or keeps it in `retired` while the locks are not held.
    void discardItem(std::unique_ptr<CAudioProcessStackItem> item);
    // discardItem for every item of a layer, then deletes the layer.
    void discardLayer(std::unique_ptr<CAudioProcessStackLayer> layer);
    // The build locks are held in this structural change.
    bool canBuild = false;
    // buildAheadLike runs: the layout is borrowed, no queue is attached.
    bool m_aheadOfLayout = false;
    // Counts the structure changes (applyStructure) and the deletions of
    // retired items: a snapshot taken before a change no longer describes
    // the stack. Written on the audio thread, read by a twin's build.
    std::atomic<uint32_t> m_generation{1};
    CAudioProcessStackLayout m_layout;
    void makeItemProcess(CAudioProcessStackItem* item, const CAudioProcessStackCopy* copy, uint32_t layer);
    // Whether item i of a copy's first layer takes a queue on port entry e.
    bool wantsQueue(const CAudioProcessStackCopy* copy, int32_t e, uint32_t i) const;
    void attachQueue(const CAudioProcessStackCopy* copy, CAudioProcessStackItem* item, int32_t e);
    static void detachQueue(CAudioProcessStackItem* item, int32_t e);
    // Uncounts a channel of a port entry; removes its item when no entry
    // carries it any more.
    void uncountChannel(CAudioProcessStackCopy* copy, uint32_t c);
    // Removes item i from every layer and renumbers the later items.
    void removeItem(CAudioProcessStackCopy* copy, uint32_t i);
    // Unlinks and deletes a copy.
    void removeCopy(int32_t index);
};

} // namespace brm
