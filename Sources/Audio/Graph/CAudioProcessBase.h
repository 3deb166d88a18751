#pragma once
// The base of every audio process of the graph.
//
// A process has numbered ports. A link goes from an output port of a source
// process to an input port of a target process and carries a queue of sample
// blocks (CAudioProcessSource, owned by the target's port) that the source
// fills and the target drains. A container's input port can forward what
// arrives at it to input ports of other processes; a container that stands
// for several copies hands its outgoing links on to its instances. Modules
// (endpoints) carry their links themselves.
//
// Audio moves in steps: a step is a run of frames for which every input of
// the process has data queued. A module's per-block step (processBlock) follows
// this contract:
//   1. scheduleBlock(); false: return.
//   2. Queue its kernel operations for stepLength frames: inputs are the
//      buffers of the nodes the ports' buffers entries point to; outputs are
//      new buffers of the kernel context.
//   3. publishOutput() each output buffer on its channel.
//   4. advanceTime() (time += stepLength / sampleRate).
//   5. commitBlock(); true: return (every input drained).
//   6. scheduleBlock(); false: return; else go on at 2.
// Its port preparation (preparePorts) runs when structureChanged is set (the input
// layout, rate or latency changed): prepareOutputBlocks(), then
// announceOutputChannel() for every output channel.
//
// Scheduling takes the same number of frames from every input, sums channels
// fed by several sources (in source order, four at a time), runs the link-
// state update when a source drained, changed layout or went inactive, and
// delays inputs whose latency is below the process's largest input latency
// (except on the ports a process sets apart with setUnalignedPorts).
// A channel fed by one source is read in place: nothing is copied.
//
// Fixed bounds: 16 outgoing links, 64 forwards per port, 32 output channels
// with numbers below 32, 16 channel slots per port. A wiring call that would
// pass one does nothing but set a bit of limitFlags, for the owner to report
// off the audio thread.
//
// Threads: everything runs on the thread that runs the graph: the host
// thread that initialises the plug-in, then the host's audio thread (wiring
// included, between steps of the owning container). Nothing locks. A steady
// step (no link, layout or latency change) allocates nothing: op records and
// buffers come from the kernel context's free lists; wiring and the link-
// state update take pooled memory.
#include "Audio/Graph/CAudioProcessParamBinding.h"
#include "Audio/Graph/CAudioProcessSource.h"
#include "Audio/Params/CParamChangeList.h"
#include "Audio/Kernels/CZEPTAContext.h"
#include "Core/Base/CArray.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CErrorList.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace brm {

class CAudioEnv;
class CAudioParamAllocDef;
class CAudioParamCollector;
class CAudioParamFilter;
class CAudioParamFilterDef;
class CAudioVizCollector;
struct CAudioParamListener;
class CAudioProcessBase;
class CAudioProcessDefBase;
class CAudioProcessDelayLine;
class CAudioProcessPort;
class CString;

/// The instance's services as processes receive them.
struct CAudioProcessContext {
    CAudioEnv* env = nullptr;
    CZEPTAContext* kernel = nullptr;
    CAudioParamCollector* collector = nullptr;
    /// The instance's visualisation collector (the meters post to it); null
    /// when the instance has none.
    CAudioVizCollector* viz = nullptr;
};

/// A channel slot of a port. It has the shape of a node so that a buffers
/// entry can point at it: for a slot summed from several sources, `buffer`
/// is the sum made in the current step and `frames` the step length.
struct CAudioProcessChannel : CAudioProcessNode {
    /// Source heads summed into this slot.
    uint32_t contributors;
};

/// An output channel of a process: the stamp its output nodes carry.
struct CAudioProcessChannelFormat {
    uint32_t channel;
    uint32_t group;
    uint32_t latency;
};

/// An outgoing link.
struct CAudioProcessLink {
    CAudioProcessBase* target;
    /// Input port of the target.
    uint32_t toPort;
    /// Output port of this process.
    uint32_t fromPort;
    /// The target's source that carries the link; null for a container's
    /// links, which are carried by its instances or a forward of its port 0.
    CAudioProcessSourceView* view;
    /// The block record this process fills for the link; null for a
    /// container's links.
    CAudioProcessBlockRecord* block;
};

/// Where a container input port hands its data on.
struct CAudioProcessForward {
    CAudioProcessBase* target;
    uint32_t targetPort;
    CAudioProcessSourceView* view;
    /// The block record this port fills; null until the link-state update
    /// completes a forward made while link changes were pending.
    CAudioProcessBlockRecord* block;
};

/// One item of the flat forward list (null block: end of the list).
struct CAudioProcessForwardItem {
    CAudioProcessBlockRecord* block;
    CAudioProcessPort* port;
};

/// One item of the flat channel list (null head: end of the list).
struct CAudioProcessFlatLink {
    CAudioProcessNode** head;
    CAudioProcessNode** buffer;
};

/// A port of a process, owned by its ports array.
class CAudioProcessPort {
public:
    /// Channel slots of a port: one per channel index (a channel number is
    /// output port × 16 + index), so a port never has more than 16.
    static constexpr int32_t kMaxChannels = 16;
    static constexpr int32_t kMaxForwards = 64;
    /// Channel layout entries held in the port itself. Most ports carry a
    /// stereo pair; one that lays out more moves its entries to a pooled
    /// block of kMaxChannels, once (reserveChannels).
    static constexpr int32_t kInlineChannels = 2;

    /// Unconnected, no sources, no forwards, every channel slot unused.
    explicit CAudioProcessPort(uint32_t number);
    /// Frees the pooled layout block, if any; the sources array deletes the
    /// incoming queues, last first.
    ~CAudioProcessPort();
    CAudioProcessPort(const CAudioProcessPort&) = delete;
    CAudioProcessPort& operator=(const CAudioProcessPort&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    uint32_t number;
    int32_t channelCount = 0;
    /// A link, forward or queue touches the port.
    bool connected = false;
    /// Channel layout, channelCapacity() entries (the first channelCount in
    /// use); channel all ones where an entry is not in use. The entries move
    /// once, when reserveChannels first needs more than the inline room;
    /// buffers entries that point at them are set again after that.
    CAudioProcessChannel* channels = m_channelRoom;
    /// Per channel slot, the node the consumer reads in the current step.
    /// With the slot count and layout pointer (what a container's hand-on
    /// reads besides), the part of a port a steady step reads and writes, so
    /// it comes first: the slots of a stereo port share the first cache line.
    CAudioProcessNode* buffers[kMaxChannels];
    /// Incoming queues, one per link or forward that ends here.
    CPtrArray<CAudioProcessSource> sources;
    /// Entries channels holds: kInlineChannels, or kMaxChannels once moved.
    int32_t channelCapacity() const { return channels == m_channelRoom ? kInlineChannels : kMaxChannels; }
    /// Room for `count` layout entries (at most kMaxChannels): beyond the
    /// inline room, moves the entries to a pooled block of kMaxChannels,
    /// where they stay (a layout that comes back allocates nothing).
    void reserveChannels(int32_t count);
    /// Source heads grouped by channel slot, in slot order.
    CArray<CAudioProcessNode**, 4> channelSources;
    /// Forwards of this port: the first forwardCount entries (a port has
    /// few; the array grows as forwards are made, up to kMaxForwards, unless
    /// its owner reserved them: CAudioProcessBase::reserveForwards). Only
    /// a container's input ports forward, so the inline room is one entry.
    CArray<CAudioProcessForward, 1> forwards;
    uint32_t forwardCount = 0;
    /// Sources of this port that need the link-state update.
    uint32_t sourceChanges = 0;

private:
    CAudioProcessChannel m_channelRoom[kInlineChannels];
};

/// Writes entry i (at most the table's count) of a layout table that holds
/// at most `most` entries: the inline room serves first; the first entry
/// beyond it moves the table to a pooled block of `most` entries, where it
/// stays, so a layout that comes back allocates nothing.
template <class T, int N, class E>
inline void putLayoutEntry(CArray<T, N>& table, int32_t i, const E& entry, int32_t most) {
    if (i == table.capacity())
        table.setCapacity(i < N ? N : most);
    if (i >= table.count())
        table.setCount(i + 1);
    table[i] = entry;
}

class CAudioProcessBase : public CCheckedObject {
    // The fields a steady step reads and writes come first and together
    // (264 bytes with the vtable pointer: four or five cache lines), in the
    // order scheduling, publication and commit touch them; what wiring, the
    // parameters and the link-state update use follows. An instance runs
    // hundreds of processes a block and, on a host that hands instances to
    // whichever worker is free, finds few of their lines in the core's
    // cache, so every line a step touches counts. Inline room follows what
    // a process holds after its graph is built: a terminal has no instances,
    // one outgoing link, three flat sources and channel links, and only the
    // terminators of the forward and delay-line lists; a list that outgrows
    // that takes a pool block when the graph is built.
public:
    /// The link-state update of this step reported a change. A plain
    /// public member on purpose: a timed flag may point at it
    /// (queueTimedFlag takes its address, tests queue one on it); port
    /// preparations read it and the dispatch clears it.
    bool structureChanged = false;

private:
    bool m_isFlat = false;
    bool m_paramsChanged = false;
    int32_t m_stepLength = kNoStep;

public:
    /// Rate of the first source (44100 while there is none). Read freely;
    /// written only through resetRate, which keeps samplePeriod with it.
    double sampleRate = 44100.0;

private:
    CZEPTAContext* m_kernel = nullptr;
    double m_time = 0.0;
    CAudioEnv* m_env = nullptr;
    uint32_t m_pendingLinkChanges = 0;
    CArray<CAudioProcessSource*, 3> m_flatSources;
    CArray<CAudioProcessDelayLine*, 1> m_delayLines;
    CArray<CAudioProcessLink, 1> m_links;
    CArray<CAudioProcessFlatLink, 3> m_flatChannelLinks;
    CArray<CAudioProcessForwardItem, 1> m_forwardList;

public:
    static constexpr int32_t kMaxLinks = 16;
    static constexpr int32_t kMaxOutputChannels = 32;
    /// stepLength while no source has offered data.
    static constexpr int32_t kNoStep = 99999999;
    /// Two process times differ when they are at least this far apart.
    static constexpr double kTimeEpsilon = 2.220446049250313e-16;
    /// Most frames of one queued node (a buffer reference's offset holds
    /// 65535 frames).
    static constexpr int32_t kMaxNodeFrames = 65535;

    /// Bits of limitFlags: a wiring or announcing call was ignored.
    enum LimitFlag : uint32_t {
        kLimitLinks = 1u,    ///< a 17th outgoing link
        kLimitForwards = 2u, ///< a 65th forward of a port
        kLimitChannels = 4u, ///< a 33rd output channel, or a channel number of 32 or above
    };

    /// An endpoint with no ports, links, instances or delay lines; sample
    /// rate and output rate 44100.
    CAudioProcessBase() : CAudioProcessBase(true) {}
    /// The same, a container (passing its links on) when endpoint is false.
    explicit CAudioProcessBase(bool endpoint);
    /// Hands the listener records back to their parameters, gives
    /// the remaps back to the collector, frees the bindings, placeholder keys
    /// and timed flags, deletes the parameter filters and the ports (each
    /// releasing what its queues still hold) and drops the pending events'
    /// references; the links' targets are not touched (unlinkAll first).
    virtual ~CAudioProcessBase();
    CAudioProcessBase(const CAudioProcessBase&) = delete;
    CAudioProcessBase& operator=(const CAudioProcessBase&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// Set-up after bindParams; the base has none and succeeds.
    virtual CError init();
    /// Empties every incoming queue (keeping its newest block
    /// record) and resets every delay line.
    virtual void prepare();
    /// The parameter hook and port preparation, run by every
    /// parameter dispatch after due events were applied to the bindings
    /// (and after every input layout change), before the changed masks are
    /// cleared. Processes without bindings (containers) take their due events
    /// here themselves (takeDueEvents). Empty.
    virtual void preparePorts();
    /// The per-block step; empty in the base.
    virtual void processBlock();
    /// Removes every outgoing link and forward and forgets the
    /// instances. Incoming queues are left to their sources.
    virtual void unlinkAll();
    /// A fade of the process's whole output, as a terminal makes it (the
    /// multiband split fades its bands' filters in and out across a change
    /// of the band count): In and Out run along a raised cosine over
    /// `frames` from the process's next step on, from silence to the output
    /// or from the output to silence; Silent follows Out and publishes zeros
    /// while the process still runs; None ends a fade at once.
    enum class OutputFade : uint8_t { None, In, Out, Silent };
    /// Starts such a fade; false for a process that cannot fade its output
    /// (the base).
    virtual bool startOutputFade(OutputFade fade, int32_t frames);
    /// Scales the process's whole output by a constant factor from its next
    /// step on, before any output fade (the multiband split keeps each band's
    /// share of the sum at the gain its band count was made for while the
    /// gain after the sum already follows another count); 1 ends it. A
    /// setting that stays until changed. False for a process that cannot
    /// scale its output (the base).
    virtual bool setOutputScale(double scale);
    /// For a process that is unwired and waits to be deleted: releases its
    /// parameter listeners and drops its pending events, so that it hears
    /// and keeps nothing more (the changes of the blocks it waits would
    /// grow its change list on the audio thread); no lock. Containers do
    /// the same for their children.
    virtual void stopListening();
    /// For a process that is unwired and will not run again (a retired
    /// section's): gives every kernel buffer and workspace reference it holds
    /// back to its kernel context on the thread that runs the graph, with
    /// pooled frees only and in time bounded by what it holds, so that its
    /// destructor, run on any thread, touches no kernel state. The base
    /// releases what its incoming queues and delay lines hold; process types
    /// that hold more release that too and call the base. Children are not
    /// visited (forEachChild walks them).
    virtual void releaseKernelState();
    /// Binds parameters (bindParam per slot index); runs at
    /// instantiation before init. Empty.
    virtual void bindParams();
    /// For a process made ahead of the step that first runs it (a twin in a
    /// copied section, its links made, not yet wired): builds now what its
    /// first steps would build (children, copies, bands, stages), each level
    /// like `live`, the running process it copies (null: from its own
    /// parameters), on the calling thread under the parameter collector's
    /// locks. Empty: a module builds nothing.
    virtual void buildAheadLike(const CAudioProcessBase* live) {}
    /// Calls fn(arg, child) for every process this one owns and runs; none
    /// for a module.
    virtual void forEachChild(void (*fn)(void*, CAudioProcessBase*), void* arg) {}

    // --- Hints for the container that runs this process soon -------------------
    // A container runs its children one after the other, and a child's step
    // stalls on every line of its record, lists, queues and modules that is
    // not in the core's cache (on a host that hands instances to whichever
    // worker is free, most are not). So the container asks the processor
    // for them ahead, in four stages, each reading only what the one before
    // fetched: five children ahead the record's steady-step lines
    // (prefetchRecord, no load); four ahead, the record being there by then,
    // the pool blocks of its lists that outgrew their inline room
    // (prefetchLists: a terminal's third flat source, channel links of a
    // side-chain port, a container's forwards and children); three ahead
    // the lines its step reads through the lists (prefetchStep); one ahead
    // the output rings and kernel state those lines point to (prefetchLate).
    // A process's step takes about as long as a line takes to come from
    // another core's cache or memory, so each stage has one or two steps
    // to arrive in. Hints only: nothing is written and nothing changes if a
    // hint misses.

    /// How many children ahead each stage runs (runInOrder).
    static constexpr int32_t kRecordAhead = 5;
    static constexpr int32_t kListsAhead = 4;
    static constexpr int32_t kStepAhead = 3;
    static constexpr int32_t kLateAhead = 1;

    /// Bytes at the start of the record that a steady step reads (the
    /// steady-step fields, vtable pointer included).
    static constexpr int32_t kStepRecordBytes = 264;
    /// Bytes past the base's fields where a process type keeps its own
    /// steady-step fields (a terminal its module and output lists, a
    /// container its run order).
    static constexpr int32_t kOwnStepBytes = 192;
    /// Fetches the lines of the record's steady-step fields, the base's and
    /// its type's own. Reads nothing.
    void prefetchRecord() const {
        prefetchLines(this, kStepRecordBytes);
        prefetchLines(reinterpret_cast<const char*>(this) + sizeof(CAudioProcessBase), kOwnStepBytes);
    }
    /// Fetches the pool blocks of the record's lists that outgrew their
    /// inline room (the base's flat, delay-line and link lists; a terminal's
    /// module and output lists, a container's run order): the next stage
    /// reads them. Reads the record's list fields (fetched before by
    /// prefetchRecord); writes nothing.
    virtual void prefetchLists() const;
    /// Fetches what this process's next step reads through its record: its
    /// flat sources, its output and forward block records, the port slots
    /// its flat channel links write; a terminal its modules too, a container
    /// its first children's records. Reads the record (fetched before by
    /// prefetchRecord); writes nothing.
    virtual void prefetchStep() const;
    /// Fetches the entries of a list that lies in a pool block (nothing for
    /// one in its inline room, which came with the record).
    template <class T, int N>
    static void prefetchSpilled(const CArray<T, N>& list) {
        if (!list.isInline() && list.data() != nullptr && list.count() > 0)
            prefetchLines(list.data(), list.count() * static_cast<int32_t>(sizeof(T)));
    }
    /// Fetches the lines of `bytes` bytes from `at` (writes nothing).
    static void prefetchLines(const void* at, int32_t bytes) {
        const uintptr_t first = reinterpret_cast<uintptr_t>(at) & ~uintptr_t(63);
        const uintptr_t end = reinterpret_cast<uintptr_t>(at) + uintptr_t(bytes);
        for (uintptr_t line = first; line < end; line += 64)
            prefetchLine(line);
    }
    /// Fetches one line, with an instruction the compiler keeps: GCC 12 was
    /// seen to drop every __builtin_prefetch of prefetchRecord (whose second
    /// span lies past the base's fields) at -O2.
    static void prefetchLine(uintptr_t address) {
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetcht0 (%0)" : : "r"(address));
#else
        __builtin_prefetch(reinterpret_cast<const void*>(address));
#endif
    }
    /// Fetches the rings of its outgoing (and, flat, forward) block records
    /// past the first, which lie in pool blocks of their own (a stereo
    /// output's second channel), and, flat, the channel layout entries of
    /// the ports it forwards from, which the hand-on reads. Reads the
    /// records' ring tables and the ports' first lines (fetched before by
    /// prefetchStep).
    void prefetchRings() const;
    /// The last stage, one process ahead: what the step reaches through the
    /// lines prefetchStep fetched. The base fetches its rings
    /// (prefetchRings); a terminal also its modules' kernel state
    /// (CAudioModule::prefetchKernelState). Reads only lines fetched by the
    /// stages before; writes nothing.
    virtual void prefetchLate() const { prefetchRings(); }
    /// Runs `count` processes in order with the hints above, each stage
    /// its distance ahead (kRecordAhead ... kLateAhead). The first
    /// kRecordAhead records were fetched when the container's block began
    /// (prefetchFirstRecords); the stages of the first processes run before
    /// the first step.
    static void runInOrder(CAudioProcessBase* const* seq, int32_t count) {
        for (int32_t i = -kRecordAhead; i < count; ++i) {
            if (const int32_t j = i + kRecordAhead; j >= kRecordAhead && j < count)
                seq[j]->prefetchRecord();
            if (const int32_t j = i + kListsAhead; j >= 0 && j < count)
                seq[j]->prefetchLists();
            if (const int32_t j = i + kStepAhead; j >= 0 && j < count)
                seq[j]->prefetchStep();
            if (const int32_t j = i + kLateAhead; j >= 0 && j < count)
                seq[j]->prefetchLate();
            if (i >= 0)
                seq[i]->processBlock();
        }
    }
    /// The same for a list ended by a null entry.
    static void runInOrder(CAudioProcessBase* const* list) {
        int32_t count = 0;
        while (list[count] != nullptr)
            ++count;
        runInOrder(list, count);
    }
    /// For a container at the start of its block: fetches the records of
    /// the first kRecordAhead of the `count` processes it runs, so that
    /// they arrive while it schedules and commits its own step.
    static void prefetchFirstRecords(CAudioProcessBase* const* seq, int32_t count) {
        for (int32_t i = 0; i < count && i < kRecordAhead; ++i)
            seq[i]->prefetchRecord();
    }
    /// The same for a list ended by a null entry (runList's inline room
    /// holds the null entry at least).
    static void prefetchFirstRecords(CAudioProcessBase* const* list) {
        for (int32_t i = 0; i < kRecordAhead && list[i] != nullptr; ++i)
            list[i]->prefetchRecord();
    }

    // --- Parameters ---------------------------------------------------------
    // Bindings are made on the thread that builds the graph. A shared
    // binding listens to its parameter: the listened group is groupIndex
    // when the process isGroupScoped, useAllParamGroups is false and group 0
    // is not asked for, else every group; the listened element is every
    // element when useAllParamElements or element 0 is asked for, else
    // elementIndex.

    /// Binds the allocation of the definition (bindingDef) that has this
    /// index; nothing (outputs untouched) when there is none.
    void bindParam(uint32_t index, CAudioProcessParamBinding** binding, uint32_t* changedMask);
    /// Binds one allocation under the full name name + "." + its parameter
    /// name: shared when a registry defines the parameter or the allocation's
    /// parameter definition is global, else a placeholder (holding the
    /// definition's values for groupIndex and elementIndex, or none). A
    /// parameter bound before gives the existing binding. *binding receives
    /// the binding, which the process owns.
    void bindModuleParam(CAudioParamAllocDef* alloc, CAudioProcessParamBinding** binding, uint32_t* changedMask);
    /// Listens to a named parameter (following remaps) and fills the
    /// caller's record (storage, param, wholeGroup, wholeElement from the
    /// definition's flags; changedMask untouched). The record must outlive
    /// the process's listeners (it does when the process owns it).
    void listenParam(const CString& name, CAudioProcessParamBinding& record, bool forceAllElements,
                     bool forceAllGroups);
    /// The binding's value (first component) for the process's group and
    /// element: `defaultValue` while the storage holds no group; else the
    /// stored value, else that element's default, else the first default,
    /// else `defaultValue`.
    double getParamValue(const CAudioProcessParamBinding& binding, double defaultValue) const;
    /// Creates, initialises and attaches a parameter filter of the
    /// definition (names resolved for this process) and keeps it; the
    /// filter's error, with this source's position, otherwise.
    CError addParamFilter(CAudioParamFilterDef* def);

    // --- Timed events -------------------------------------------------------

    /// Queues a timed flag: *flag is set to true by the first dispatch whose
    /// step starts within one frame of `time` (seconds). Raises paramsChanged.
    /// Allocates only when every node of the pool is in use (32 at a time).
    void queueTimedFlag(double time, bool* flag);
    /// For hooks of processes without bindings: calls fn(record) for every
    /// pending event due before eventLimit, in order, and drops it (one
    /// reference released, node recycled). Events not due stay in order.
    template <class F>
    void takeDueEvents(F&& fn) {
        const CParamChangeList::Node* prev = nullptr;
        const CParamChangeList::Node* node = events.head();
        while (node) {
            if (!(node->record->time() < m_eventLimit)) {
                prev = node;
                node = node->next;
                continue;
            }
            CParamChangeRecord* record = events.takeAfter(prev);
            fn(*record);
            record->release();
            node = prev ? prev->next : events.head();
        }
    }

    // --- Wiring -----------------------------------------------------------
    // Members of the source or container process; a removal that finds
    // nothing does nothing; a port named by any call is created when missing.

    /// Links this process's output port fromPort to target's port toPort.
    void addLink(CAudioProcessBase* target, uint32_t toPort, uint32_t fromPort);
    /// Undoes one addLink with the same arguments (the first equal link);
    /// the target's queue stays, inactive, until it has drained.
    void removeLink(CAudioProcessBase* target, uint32_t toPort, uint32_t fromPort);
    /// Lets this container's input port inPort forward to target's port.
    void connectInput(uint32_t inPort, CAudioProcessBase* target, uint32_t targetPort);
    /// Undoes one connectInput.
    void disconnectInput(uint32_t inPort, CAudioProcessBase* target, uint32_t targetPort);
    /// Adds a copy that carries the container's outgoing links; the first
    /// one ends the container's pass-through.
    void addInstance(CAudioProcessBase* instance);
    /// Removes a copy; with the last one the pass-through returns.
    void removeInstance(CAudioProcessBase* instance);
    /// Room for `count` copies, so that adding up to that many takes no
    /// memory (a container that adds copies on the audio thread reserves
    /// them off it). Storage is never shrunk.
    void reserveInstances(int32_t count) { m_instances.reserve(count); }
    /// Rebuilds forwardList from the ports' forwards.
    void rebuildForwardList();
    /// Makes the forward storage of input port inPort hold `count` forwards
    /// (at most kMaxForwards) and the flat forward list every port's
    /// forwards, so that wiring up to that many takes no memory: for a
    /// container that wires forwards between steps on the audio thread (the
    /// multiband split's band crossfade), called off it. Nothing when the
    /// port is missing or already holds as many; storage is never shrunk.
    void reserveForwards(uint32_t inPort, int32_t count);

    /// The port with that number, or null.
    CAudioProcessPort* findPort(uint32_t number) const;
    /// The port with that number, created (and isFlat cleared) when missing.
    CAudioProcessPort* acquirePort(uint32_t number);

    // --- Steps --------------------------------------------------------------

    /// True when a step of stepLength frames is ready: every port's buffers
    /// point to the nodes to read, sums are made, the dispatch ran when due
    /// and the delay lines have run. False when no source offered data or an
    /// active source has none queued.
    bool scheduleStep();
    /// scheduleStep, through the flat lists when isFlat is set.
    bool scheduleBlock();
    /// Hands the step's input on to the forwards, releases the sums and
    /// consumes stepLength frames from every source. True when every source
    /// of every port is drained (also when there are none).
    bool commitStep();
    /// commitStep of a flat process, through the flat lists.
    bool commitFlat();
    /// commitFlat when isFlat is set, else commitStep.
    bool commitBlock() { return m_isFlat ? commitFlat() : commitStep(); }

    // --- Output (endpoints) ---------------------------------------------------

    /// Starts a new output layout: every outgoing link gets a fresh block
    /// record at outputRate (renewForwardBlock) and the output channel list
    /// is emptied.
    void prepareOutputBlocks();
    /// Appends an output channel and sets up its ring in the current block
    /// record of every outgoing link. False (and a limit flag) when the
    /// channel list is full or the channel number is 32 or above.
    bool announceOutputChannel(uint32_t channel, uint32_t group, uint32_t latency);
    /// Queues the buffer on the channel of every outgoing link, with frames
    /// frames. Takes over one reference: it is raised for each link beyond
    /// the first, and released when there is no link.
    void publishOutput(uint32_t channel, CZEPTABufferRef buffer, int32_t frames);

    // --- Link states ------------------------------------------------------------

    /// Takes a new input layout over: deletes drained inactive sources and
    /// unused ports, rebuilds the channel slots, the sample rate, the input
    /// latency, the forwards' block records and the flat lists, and aligns
    /// input latencies. True when the process must react (layout, rate or
    /// latency changed).
    bool updateLinkStates();
    /// Leads sources whose producer is ahead in with extra frames.
    void realignSources();
    /// Starts a new block record on a forward's queue: trailing block
    /// records with an empty ring are deleted first; data already queued is
    /// read before the new one. Returns the new block record.
    static CAudioProcessBlockRecord* renewForwardBlock(CAudioProcessSourceView* view, double rate);
    /// Opens a source for an outside writer (the plug-in wrapper's input) on
    /// a port; time is the writer's time.
    CAudioProcessSourceView* openInputSource(uint32_t portNumber, uint32_t fromPort, double writerTime);

    // --- Delays and parameter dispatch ----------------------------------------------

    /// Delays the current step of the node the line targets: in place when
    /// the node alone holds its buffer, else into a private copy.
    void submitDelayOps(CAudioProcessDelayLine* line);
    /// Creates, retunes and deletes the input delay lines so that every
    /// channel reaches inputLatency; rateChanged resets the lines kept.
    void alignInputLatencies(bool rateChanged);
    /// Applies what is due at this step: sets the timed flags whose time is
    /// before time + samplePeriod, applies to the bindings the events due
    /// before that limit less timeShift (setting their changed masks), runs
    /// slot 3, clears the masks and structureChanged, and cuts stepLength so
    /// that the next pending time falls on a step boundary.
    void dispatchParamEvents();
    /// The bindings' part of dispatchParamEvents alone, at the process's own
    /// time: the events due then reach the bindings' storages and set their
    /// changed masks, which stay set; no timed flag fires and slot 3 does
    /// not run. A process built ahead of the step that first runs it (a
    /// staged band) takes its first values so in an earlier block, and that
    /// step's dispatch has only its hook to run.
    void absorbDueEvents();
    /// Holds back every event of time `from` or later (seconds, as events
    /// are stamped): the dispatch applies only the earlier ones, the held
    /// ones wait in order in the list and neither cut the steps nor keep the
    /// dispatch running. An oversampling switch holds the chain it replaces
    /// at the values it plays while the new chain is made for the values
    /// that came. A later call moves the limit. The newest held event of
    /// each target wins (CParamChangeList::holdFrom): the list keeps what a
    /// flood of values during the hold leaves, not every value.
    void holdEventsFrom(double from) {
        m_eventsHeldFrom = from;
        events.holdFrom(from);
    }
    /// Ends the hold: the held events apply at the next dispatch, in order.
    void releaseHeldEvents() {
        m_eventsHeldFrom = INFINITY;
        events.holdFrom(INFINITY);
        if (!events.isEmpty())
            m_paramsChanged = true;
    }
    /// The time events are held from (infinity: none held back).
    double eventsHeldFrom() const { return m_eventsHeldFrom; }

    // --- Services ---------------------------------------------------------------

    /// The instance's kernel context; queued buffers are released to it.
    CZEPTAContext* kernel() const { return m_kernel; }
    void setKernel(CZEPTAContext* kernel) { m_kernel = kernel; }
    /// The instance's services (collector, visualisation); null outside an
    /// instance.
    CAudioProcessContext* context() const { return m_context; }
    void setContext(CAudioProcessContext* context) { m_context = context; }
    /// The audio environment the process was made in.
    CAudioEnv* env() const { return m_env; }
    void setEnvironment(CAudioEnv* env) { m_env = env; }
    /// The host's largest block in frames (512 without an environment).
    uint32_t plannedBlockFrames() const;
    /// Queued nodes every ring this process sets up has room for: the steps
    /// of one such block (CAudioProcessRing::roomForBlock), which all queue
    /// before the reader runs, so a block cut into steps grows no ring.
    int32_t ringRoom() const { return CAudioProcessRing::roomForBlock(plannedBlockFrames()); }

    /// Something is pending for the parameter dispatch.
    bool paramsChanged() const { return m_paramsChanged; }
    /// Asks the next dispatch to run the parameter hook.
    void markParamsChanged() { m_paramsChanged = true; }
    /// Forgets a pending dispatch request (the hook ran outside a dispatch).
    void clearParamsChanged() { m_paramsChanged = false; }

    // --- Identity -----------------------------------------------------------------
    // Set when the process is made (by its definition's instantiation).

    /// Full name, such as "plugin.modMain" (not owned).
    const CString* name() const { return m_name; }
    void setName(const CString* name) { m_name = name; }
    CAudioProcessDefBase* definition() const { return m_definition; }
    void setDefinition(CAudioProcessDefBase* definition) { m_definition = definition; }
    /// What binding reads of the definition (set with definition; may be
    /// null: no allocations, flags false, names taken as full names).
    const CAudioProcessBindingDef* bindingDef() const { return m_bindingDef; }
    void setBindingDef(const CAudioProcessBindingDef* def) { m_bindingDef = def; }
    uint32_t groupIndex() const { return m_groupIndex; }
    void setGroupIndex(uint32_t group) { m_groupIndex = group; }
    uint32_t elementIndex() const { return m_elementIndex; }
    void setElementIndex(uint32_t element) { m_elementIndex = element; }
    bool isCopy() const { return m_isCopy; }
    void setCopy(bool copy) { m_isCopy = copy; }
    /// Made as a twin (CAudioProcessDefBase::instantiate); the processes it
    /// makes of its own are twins too.
    bool isTwin() const { return m_isTwin; }
    void setTwin(bool twin) { m_isTwin = twin; }
    /// Copies of the definition's flags.
    bool useAllParamGroups() const { return m_useAllParamGroups; }
    void setUseAllParamGroups(bool on) { m_useAllParamGroups = on; }
    bool isGroupScoped() const { return m_isGroupScoped; }
    void setGroupScoped(bool on) { m_isGroupScoped = on; }
    bool useAllParamElements() const { return m_useAllParamElements; }
    void setUseAllParamElements(bool on) { m_useAllParamElements = on; }
    bool useTimeShift() const { return m_useTimeShift; }
    void setUseTimeShift(bool on) { m_useTimeShift = on; }
    /// Copy of the definition's "is-weighted-input": sums are scaled by
    /// 1 / contributors.
    bool isWeightedInput() const { return m_isWeightedInput; }
    void setWeightedInput(bool on) { m_isWeightedInput = on; }
    /// Ports (bit n: port n, below 32) whose channels keep their own
    /// latency: they neither raise inputLatency nor are delayed to it (a
    /// process that delays such an input itself, by its nodes' latency).
    uint32_t unalignedPorts() const { return m_unalignedPorts; }
    void setUnalignedPorts(uint32_t mask) { m_unalignedPorts = mask; }
    /// Whether the port is one of those.
    bool isUnaligned(const CAudioProcessPort* port) const;

    // --- Step state (written by the base only) ------------------------------------

    /// Dispatch events are due before this time (seconds).
    double eventLimit() const { return m_eventLimit; }
    /// Largest latency stamp of the sources' heads, in frames.
    uint32_t inputLatency() const { return m_inputLatency; }
    /// inputLatency / sampleRate when useTimeShift is set.
    double timeShift() const { return m_timeShift; }
    /// The fast path may be taken: every channel slot has one contributor,
    /// every port one slot at least, and port 0 a source.
    bool isFlat() const { return m_isFlat; }
    /// LimitFlag bits raised by wiring calls that were ignored.
    uint32_t limitFlags() const { return m_limitFlags; }
    /// For a driver that steps the process by hand (tests): the dispatch
    /// limit, the event time shift and the fast-path flag.
    void setEventLimit(double limit) { m_eventLimit = limit; }
    void setTimeShift(double shift) { m_timeShift = shift; }
    void setFlat(bool flat) { m_isFlat = flat; }

    // --- Graph state -----------------------------------------------------------
    // Read and written by the graph's own code and by the process classes.

    /// True for modules; false for containers, which pass their links on
    /// (fixed when the process is made).
    bool isEndpoint() const { return m_isEndpoint; }

    /// Every port, in order of creation (acquirePort adds one).
    const CPtrArray<CAudioProcessPort>& ports() const { return m_ports; }
    /// Port 0, while it exists.
    CAudioProcessPort* mainInput() const { return m_mainInput; }

    /// Frames of the current step (kNoStep while none is scheduled).
    int32_t stepLength() const { return m_stepLength; }
    /// Sets the frames of the current step (test drivers; the scheduling
    /// functions set it themselves).
    void setStepLength(int32_t frames) { m_stepLength = frames; }
    /// Process time in seconds at the start of the current step.
    double time() const { return m_time; }
    /// Moves the process time past the current step:
    /// time += stepLength / sampleRate.
    void advanceTime() { m_time += double(m_stepLength) / sampleRate; }
    /// Moves the process time on by a span the caller computed (seconds).
    void advanceTime(double seconds) { m_time += seconds; }
    /// Sets the process time (a new instance, a wrapper's or a driver's reset).
    void setTime(double t) { m_time = t; }
    /// 1 / sampleRate.
    double samplePeriod() const { return m_samplePeriod; }
    /// Takes a new sample rate: sampleRate and samplePeriod together.
    void resetRate(double rate) {
        sampleRate = rate;
        m_samplePeriod = 1.0 / rate;
    }

    /// Copies that carry a container's outgoing links (not owned).
    const CArray<CAudioProcessBase*, 1>& instances() const { return m_instances; }
    /// The block record this process fills for outgoing link j (its
    /// record's block); null past the links.
    CAudioProcessBlockRecord* linkQueue(int32_t j) const { return j < m_links.count() ? m_links[j].block : nullptr; }
    /// Outgoing links in order of creation, their count, and the index of
    /// the one added last.
    const CArray<CAudioProcessLink, 1>& links() const { return m_links; }
    uint32_t linkCount() const { return m_linkCount; }
    uint32_t lastLinkIndex() const { return m_lastLinkIndex; }
    /// Rate stamped on the block records of the outgoing queues: a module
    /// sets it in its port preparation, before prepareOutputBlocks.
    double outputRate() const { return m_outputRate; }
    void setOutputRate(double rate) { m_outputRate = rate; }
    /// Output channel layout: the first channelCount entries. Room for 8 in
    /// the process itself; a layout of more moves it to the pool once, at
    /// the announcement that needs it, and it stays there.
    const CArray<CAudioProcessChannelFormat, 8>& channels() const { return m_channels; }
    int32_t channelCount() const { return m_channelCount; }
    /// New links or forwards whose source had another time.
    uint32_t realignCount() const { return m_realignCount; }
    /// Sources met in this step that need the link-state update.
    uint32_t pendingLinkChanges() const { return m_pendingLinkChanges; }
    /// For a driver that steps the process by hand (tests): counts one
    /// source as needing the link-state update, as scheduling does.
    void notePendingLinkChange() { ++m_pendingLinkChanges; }
    /// Flat lists of the fast path, each ended by a null entry.
    const CArray<CAudioProcessSource*, 3>& flatSources() const { return m_flatSources; }
    const CArray<CAudioProcessForwardItem, 1>& forwardList() const { return m_forwardList; }
    /// Every input delay line, ended by null.
    const CArray<CAudioProcessDelayLine*, 1>& delayLines() const { return m_delayLines; }

    // --- Parameter state -----------------------------------------------------

    /// Pending timed parameter events in arrival order: the collector queues
    /// them here (the list handed to every listener of the process). A
    /// public member on purpose: the collector's listeners hold its address.
    CParamChangeList events;
    /// The process's listener records, chained by nextInProcess.
    const CAudioParamListener* listenerChain() const { return m_listenerChain; }
    /// Remap names the process registered with the collector; each is given
    /// back (one use) by the destructor.
    const CPtrArray<CString>& remapNames() const { return m_remapNames; }
    /// Keeps a remap name registered with the collector (owned from here
    /// on), to be given back by the destructor.
    void keepRemapName(CString* name) { m_remapNames.add(name); }
    /// Parameter filters of the process (addParamFilter).
    const CPtrArray<CAudioParamFilter>& paramFilters() const { return m_paramFilters; }
    /// Hands every parameter filter this process owns to `to` (appended to
    /// its own; nothing is detached or rerun): a twin that takes this
    /// process's place keeps its parameters computed. Takes pooled memory.
    void moveParamFiltersTo(CAudioProcessBase& to);
    /// Bindings by parameter address (or placeholder key).
    const COrderedMap<const void*, CAudioProcessParamBinding>& bindings() const { return m_bindings; }
    /// An event was applied to a binding in this step (or every mask was
    /// forced): the masks are cleared after the hook.
    bool bindingsChanged() const { return m_bindingsChanged; }

    /// A timed flag node.
    struct TimedFlag {
        double time;
        bool* flag;
        TimedFlag* next;
    };
    static constexpr int32_t kTimedFlagChunk = 32;
    static constexpr int32_t kPlaceholderChunk = 16;

    /// Drops every pending timed flag (the nodes go back to the free list);
    /// the next dispatch recomputes paramsChanged.
    void dropTimedFlags() {
        if (m_timedFlagHead == nullptr)
            return;
        m_timedFlagTail->next = m_timedFlagFreeList;
        m_timedFlagFreeList = m_timedFlagHead;
        m_timedFlagHead = nullptr;
        m_timedFlagTail = nullptr;
    }
    /// Pending timed flags, earliest queued first (null: none).
    const TimedFlag* timedFlagHead() const { return m_timedFlagHead; }
    const TimedFlag* timedFlagTail() const { return m_timedFlagTail; }
    /// Chunks of kTimedFlagChunk nodes taken so far.
    int32_t timedFlagChunkCount() const { return m_timedFlagChunks.count(); }
    /// Chunks of kPlaceholderChunk placeholder keys taken so far.
    int32_t placeholderChunkCount() const { return m_placeholderChunks.count(); }
    /// Placeholder keys handed out.
    uint32_t placeholderCount() const { return m_placeholderCount; }

private:
    // The fields off the steady step (the step's own are at the top of the
    // class). Flags and 32-bit fields are grouped to leave no holes.
    CArray<CAudioProcessBase*, 1> m_instances;
    uint32_t m_linkCount = 0;
    uint32_t m_lastLinkIndex = 0;
    double m_outputRate = 44100.0;
    uint32_t m_realignCount = 0;
    CArray<CAudioProcessChannelFormat, 8> m_channels;
    int32_t m_channelCount = 0;
    double m_samplePeriod = 1.0 / 44100.0;
    CPtrArray<CAudioProcessPort> m_ports;
    CAudioProcessPort* m_mainInput = nullptr;
    CAudioParamListener* m_listenerChain = nullptr;
    CPtrArray<CString> m_remapNames;
    CPtrArray<CAudioParamFilter> m_paramFilters;
    COrderedMap<const void*, CAudioProcessParamBinding> m_bindings;
    CAudioProcessContext* m_context = nullptr;
    const CString* m_name = nullptr;
    CAudioProcessDefBase* m_definition = nullptr;
    const CAudioProcessBindingDef* m_bindingDef = nullptr;
    uint32_t m_groupIndex = 0;
    uint32_t m_elementIndex = 0;
    bool m_isEndpoint;
    bool m_bindingsChanged = false;
    bool m_isCopy = false;
    bool m_isTwin = false;
    bool m_useAllParamGroups = false;
    bool m_isGroupScoped = false;
    bool m_useAllParamElements = false;
    bool m_useTimeShift = false;
    bool m_isWeightedInput = false;
    uint32_t m_unalignedPorts = 0;
    uint32_t m_inputLatency = 0;
    // dispatchParamEvents' and absorbDueEvents' walk of the events due
    // before m_eventLimit into the bindings.
    void applyDueBindings();
    double m_eventLimit = 0.0;
    double m_eventsHeldFrom = INFINITY;
    double m_timeShift = 0.0;
    uint32_t m_limitFlags = 0;
    /// Placeholder keys handed out.
    uint32_t m_placeholderCount = 0;
    /// Chunks of kTimedFlagChunk nodes; they never move.
    CArray<TimedFlag*, 1> m_timedFlagChunks;
    TimedFlag* m_timedFlagFreeList = nullptr;
    TimedFlag* m_timedFlagHead = nullptr;
    TimedFlag* m_timedFlagTail = nullptr;
    /// Chunks of placeholder key cells; they never move.
    CArray<uint32_t*, 1> m_placeholderChunks;

    // A new queue on target's port (realign count, port, source).
    CAudioProcessSource* newQueue(CAudioProcessBase* target, uint32_t toPort, uint32_t fromPort);
    // Marks the source of a port that carries `view` inactive.
    static void deactivate(CAudioProcessPort* port, const CAudioProcessSourceView* view);
    // Ready frames of a source; false when the process cannot step.
    bool offerFrames(CAudioProcessSource* source);
    // Steps 3 and 4 of scheduling: link states, dispatch, delay lines.
    void prepareStep();
    // Points every port's buffers, making the sums.
    void sumChannels();
    // Makes the sum of channel slot k of a port from its contributors.
    CZEPTABufferRef sumSlot(const CAudioProcessPort* port, int32_t first, int32_t count);
    // Hands the step's nodes of a port on to one block record.
    void handOn(const CAudioProcessPort* port, CAudioProcessBlockRecord* block);
    // Consumes stepLength frames from a source; true when it is drained.
    bool consume(CAudioProcessSource* source);
    // Rebuilds the channel slots of a port; returns whether they changed.
    bool rebuildChannels(CAudioProcessPort* port, bool& flat, bool& sourceMet);
    // Rebuilds flatSources and flatChannelLinks.
    void rebuildFlatLists();
};

} // namespace brm
