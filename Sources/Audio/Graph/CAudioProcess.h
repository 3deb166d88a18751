#pragma once
// The container process of the audio graph: its work is done by named child
// processes that its definition (CAudioProcessDef) declares, wired by the
// definition's links and switched by bypass states.
//
// A container keeps one child record per declared child (prototypes
// excepted). A child's process exists only while an active link uses it:
// whenever seqDirty is set (after init, and after a due parameter event fed
// a bypass state) the next step rebuilds, in buildProcessSeq:
//   1. collectLinks counts the active link declarations into link entries
//      (the automatic chain of "is-auto-links", then the declared links of
//      state -1; bypassed children and links drop out; node children
//      ("audio:modNode") are junctions whose links are forwarded from
//      whatever feeds them);
//   2. children whose port 0 is not fed, through a chain of port-0 links,
//      from the container's input are cut off;
//   3. applyLinks turns the difference into wiring calls, instantiating a
//      child on its first use and unlinking and deleting it with its last;
//      a link that stays active is left alone;
//   4. the used children are put in run order (every process after those
//      that feed it; independent ones by record address); a cycle logs
//      "process seq err" and is left out until a later rebuild.
//
// Threads: init runs on the thread of the instantiation (the audio thread
// for nested containers). Steps, the parameter hook and rebuilds run on the
// audio thread; prepare and unlinkAll on their caller's. A step's rebuild
// only tries the parameter collector's locks (its new children bind
// parameters and add remaps) and waits for a later step when they are held;
// no other lock is taken.
// A step without rebuild allocates nothing; a rebuild takes pooled memory
// and instantiates or deletes children.
#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"

#include <cstdint>
#include <memory>

namespace brm {

class CAudioProcessBypassStateDef;
class CAudioProcessBypassStateRec;
class CAudioProcessLinkDef;
struct CAudioProcessChild;
class CAudioSection;

/// One counted link into a destination (a child's inputs, or the
/// container's outputLinks).
struct CAudioProcessLinkEntry {
    /// Source child; null for the container's own input.
    CAudioProcessChild* source;
    uint32_t sourcePort;
    uint32_t destPort;
    /// Active declarations that produced the entry in the current rebuild.
    int32_t activeCount;
    /// activeCount of the previous rebuild.
    int32_t prevCount;
};

using CAudioProcessLinkList = CArray<CAudioProcessLinkEntry, 2>;

/// One declared child of a container.
struct CAudioProcessChild {
    /// Full name: the container's name, "." and the child's name.
    CString name;
    /// The definition's tag is "audio:modNode": a junction, never
    /// instantiated.
    bool isNode = false;
    CAudioProcessDefBase* definition = nullptr;
    /// Owned; null while no active link uses the child.
    CAudioProcessBase* process = nullptr;
    CAudioProcessLinkList inputs;
    /// Scratch position of a rebuild.
    int32_t seqIndex = 0;

    CAudioProcessChild() = default;
    /// Deletes the process first, then the record's own members.
    ~CAudioProcessChild() { delete process; }
    CAudioProcessChild(const CAudioProcessChild&) = delete;
    CAudioProcessChild& operator=(const CAudioProcessChild&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
};

class CAudioProcess : public CAudioProcessBase {
public:
    // What a steady step reads of a container comes first, right after the
    // base's fields (where prefetchRecord fetches a process's own step
    // fields): the rebuild flag, the section-beside check and the run order.
    bool seqDirty = false;

private:
    // A section waits to be wired beside the children (runSectionBeside
    // sets it; the step that wires the section, or finds none left to
    // wire, clears it): what the step tests in place of m_beside, which
    // lies far past the fetched fields.
    bool m_besideToWire = false;

public:
    /// The child processes in run order.
    CArray<CAudioProcessBase*, 4> processSeq;

    /// The factory tag of node children.
    static constexpr const char* kNodeTag = "audio:modNode";

    CAudioProcess();
    /// Deletes a section running beside, the bypass-state records, then the
    /// child records with their processes.
    ~CAudioProcess() override;

    /// Builds a child record per non-prototype child definition, then a
    /// bypass-state record per bypass-state definition, bound to its
    /// parameters. Fails on a definition of another class or a duplicate
    /// child name (the children added before it stay).
    CError init() override;
    /// The base's prepare, then that of every process in the run
    /// order.
    void prepare() override;
    /// The parameter hook: applies the due events to the bypass-state
    /// records (applyParamEvents).
    void preparePorts() override;
    /// The step loop (rebuild when dirty, time, commit, children).
    void processBlock() override;
    /// The base's hints and the records of the first children, so that
    /// they arrive before the step's own staging reaches them (the
    /// section-beside check lies with the step fields the record's fetch
    /// brings).
    void prefetchStep() const override;
    /// The base's lists, and the run order when it lies in a pool block
    /// (more than four children).
    void prefetchLists() const override;
    /// Unlinks every child process (and those of a section running beside),
    /// then the container itself.
    void unlinkAll() override;
    /// Every child process's, then the base's.
    void stopListening() override;
    /// Fades the children that feed the container's output (its active
    /// output links); false, with those that can fade fading, when there is
    /// none, one is missing or cannot fade, or the input passes straight
    /// to the output.
    bool startOutputFade(OutputFade fade, int32_t frames) override;
    /// Scales the output of the same children as startOutputFade fades;
    /// false in the same cases.
    bool setOutputScale(double scale) override;

    /// Adds one child record.
    CError addProcess(CAudioProcessDefBase* childDef);
    /// Adds one bypass-state record, bound to its parameters.
    void addBypassState(const CAudioProcessBypassStateDef* stateDef);
    /// Applies every due pending event to the bypass-state records bound to
    /// its parameter and drops it; a change sets seqDirty.
    void applyParamEvents();

    // --- Rebuild ----------------------------------------------------------------

    /// Rebuilds the links, the child processes and the run order.
    void buildProcessSeq();
    /// The step loop's rebuild: buildProcessSeq (clearing seqDirty) under
    /// the parameter collector's instance and collector locks, which it only
    /// tries; when another thread holds either, nothing happens and seqDirty
    /// stays set for the next step.
    void rebuildIfFree();
    /// For a container made ahead of the block that first runs it (and not
    /// yet wired): takes its due events, then builds its children now, so
    /// that its first step has no rebuild to do unless a later event
    /// changes a bypass state.
    void buildAhead();
    /// Sets the time of the container and of every process below it
    /// (nested containers, stacks and splits included) to `t`: a container
    /// built ahead joins the graph at the time of the block that wires it.
    void setTimeDeep(double t);
    /// buildAhead, then each child built ahead like its namesake in `live`
    /// (a container of the same definition), which is only read, where its
    /// structure stays put (see makeSection).
    void buildAheadLike(const CAudioProcessBase* live) override;
    /// Every process of the run order (a section beside included).
    void forEachChild(void (*fn)(void*, CAudioProcessBase*), void* arg) override;
    /// Counts the active link declarations into the link entries.
    void collectLinks();
    /// Steps of buildProcessSeq: each link entry's count kept as the
    /// previous one and cleared; the links of children whose main input is
    /// not fed from the input cut off; the run order, each child after the
    /// sources of its links.
    void resetLinkCounts();
    void cutUnfedChildren();
    void orderProcessSeq();
    /// Applies the counted difference of one destination's list (none: the
    /// container's output).
    void applyLinks(CAudioProcessChild* dest, CAudioProcessLinkList& list);
    /// Whether a chain of active port-0 links leads from the container's
    /// input to the record.
    bool isFedFromInput(CAudioProcessChild* child) const;
    /// The record of that child name, or none when absent or bypassed.
    CAudioProcessChild* findChild(const CString& name) const;
    bool isChildBypassed(const CAudioProcessDefBase* childDef) const;
    bool isLinkBypassed(const CAudioProcessLinkDef* linkDef) const;
    /// Counts one link (source none: the container's input; dest none: the
    /// container's output).
    void addLinkEntry(CAudioProcessChild* source, uint32_t sourcePort, CAudioProcessChild* dest, uint32_t destPort);
    /// Counts, into dest's destPort, the links that feed a node.
    void forwardNodeLinks(CAudioProcessChild* node, CAudioProcessChild* dest, uint32_t destPort);

    /// The child record of a declared name (for tests and owners), or none.
    CAudioProcessChild* childRecord(const CString& name) const;

    /// A second copy of the children declared from `first` through `last`
    /// that the current wiring uses (see CAudioSection), or null when either
    /// name is not declared or `last` comes before `first`. It waits for the
    /// parameter collector's instance and collector locks, under which the
    /// audio thread neither rebuilds this container nor binds, so the wiring
    /// it reads stays put; nothing of the running children and of the kernel
    /// context is touched. The copies' parameter bindings join on the audio
    /// thread when made elsewhere while it plays
    /// (CAudioParamCollector::addListener). The build ahead reads the live
    /// processes' time and channel layouts, which the audio thread writes in
    /// its steps, so it is called where no step runs meanwhile: between
    /// steps on the audio thread, or while the instance does not process.
    /// `beforeBuild` (optional) is called with `arg` for every copy once it
    /// is made and linked, before it builds ahead: an owner may set a copy
    /// apart from its live namesake there (resamplers forced to another
    /// count), and the copy then builds for that.
    /// A process stack in the section reads no live stack: it builds
    /// ahead from the layout snapshot its live namesake took last
    /// (snapshotLayouts; none: it builds at its first step).
    CAudioSection* makeSection(const CString& first, const CString& last,
                               void (*beforeBuild)(void*, CAudioProcessBase*) = nullptr, void* arg = nullptr);
    /// Audio thread, between steps (or where no step runs): every process
    /// stack in and below the used children of the records from `first`
    /// through `last` (childRecord) keeps its layout for a section of them
    /// made on another thread (CAudioProcessStack::takeLayoutSnapshot); the
    /// caller takes none again until that makeSection has returned.
    /// Allocates nothing.
    void snapshotLayouts(const CAudioProcessChild* first, const CAudioProcessChild* last);
    /// makeSection with the copies made at `startTime` instead of the
    /// container's time, which it does not read: a thread that makes the
    /// section while the audio thread steps (and advances that time) takes
    /// it there with the layouts. The step that wires the section sets the
    /// copies' time again.
    CAudioSection* makeSectionAt(const CString& first, const CString& last, double startTime,
                                 void (*beforeBuild)(void*, CAudioProcessBase*) = nullptr, void* arg = nullptr);
    /// Audio thread, between steps: runs `section` (made by makeSection, not
    /// yet prepared) beside the live children from the next step, which
    /// wires it where a rebuild wires new children, until takeSection. Its
    /// copies are fed as their live namesakes are then, and again after
    /// every rebuild while it runs beside (a copied source through its
    /// copy, the others from the same live sources or the container's
    /// input); its link into `receiver`'s port `port` goes into port
    /// `sidePort` instead; its other links out are left out (what listens
    /// to the live children keeps listening to them only). A rebuild that
    /// deletes a live process first undoes the copies' links into it. Its
    /// processes run just before the
    /// receiver's, from the container's time, and keep that place across
    /// rebuilds. False, with nothing done, when a section already runs
    /// beside, the receiver has no process, or no link of the section
    /// reaches it at `port`. Takes pooled memory.
    bool runSectionBeside(CAudioSection* section, const CString& receiver, uint32_t port, uint32_t sidePort);
    /// Audio thread, between steps: the section running beside takes the
    /// place of the live children it copies (their records hold its
    /// processes, in their places in the run order, with the replaced
    /// processes' parameter filters), and the processes it replaces go into
    /// the section, which is returned for the caller to delete. A copy
    /// whose live namesake has no process any more (a rebuild while it ran
    /// beside deleted it) stays in the section. Every link, forward and
    /// instance of the container into what the section then holds is
    /// undone, whenever it was made, and what it holds is unlinked; the
    /// children are then wired as their records say (the copies fed as
    /// their namesakes were, the receiver's main port from the copy in
    /// place of its side port), a wiring that matches left alone. Null when
    /// no section runs beside. Takes pooled memory; deletes nothing.
    CAudioSection* takeSection();
    /// Audio thread, between steps: the section running beside leaves
    /// without taking over. Every link in from the live children and
    /// forward from the container's input into its copies, whenever made,
    /// and its links out (into the receiver's side port) are undone, its
    /// processes leave the run order and stop listening to
    /// parameters (CAudioProcessBase::stopListening), and it is returned for
    /// the caller to release (CAudioSection::releaseKernelState) and
    /// delete; the live children play on. Null when no section runs beside.
    /// Takes and frees nothing from the heap.
    CAudioSection* dropSection();
    /// The section running beside, or none.
    CAudioSection* sectionBeside() const { return m_beside.get(); }
    /// Whether the section running beside has been wired (its first step
    /// has begun).
    bool sectionWired() const { return m_beside != nullptr && m_besideWired; }

    // --- State (read and written by the rebuild) ----------------------------------

    CAudioProcessLinkList outputLinks;
    /// Child records by child name (owned).
    COrderedMap<CString, std::unique_ptr<CAudioProcessChild>> childMap;
    /// The same records in declaration order.
    CArray<CAudioProcessChild*, 4> children;
    CPtrArray<CAudioProcessBypassStateRec> bypassStates;
    /// Bypass-state id to the record made last for it.
    COrderedMap<int32_t, CAudioProcessBypassStateRec*> bypassStateMap;
    /// Use counts of the children whose process exists; null: the output.
    COrderedMap<CAudioProcessChild*, int32_t> childRefs;

private:
    friend struct CAudioProcessLayoutTestAccess;

    CAudioProcessLinkList& listOf(CAudioProcessChild* dest) { return dest ? dest->inputs : outputLinks; }
    void takeUse(CAudioProcessChild* key);
    void releaseUse(CAudioProcessChild* key);
    // Counts what feeds a node into dest's destPort (a node reached from a
    // declared link or the chain: its own none-sources count only into
    // children).
    void countThroughNode(CAudioProcessChild* node, CAudioProcessChild* dest, uint32_t destPort);
    // Depth guard of forwardNodeLinks (a node is entered once per chain).
    CArray<CAudioProcessChild*, 4> m_forwardPath;
    // Scratch of the run order: keys of childRefs and their done flags.
    CArray<CAudioProcessChild*, 4> m_seqKeys;
    CArray<uint8_t, 8> m_seqDone;
    // Puts the section running beside into processSeq, before the receiver.
    void insertBeside();
    // Makes the links of the section running beside (the step's start).
    void wireBeside();
    // Makes the links into the copies of the section running beside what
    // the live records they copy ask for now (a copied source through its
    // copy), and its links into the receiver's side port those of what
    // feeds the receiver's main port (wireBeside, and every rebuild while
    // it runs beside). Takes pooled memory.
    void syncBesideInputs();
    // The section running beside, owned from runSectionBeside until
    // takeSection or dropSection hands it back.
    std::unique_ptr<CAudioSection> m_beside;
    bool m_besideWired = false;
    CAudioProcessChild* m_besideReceiver = nullptr;
    uint32_t m_besidePort = 0;
    uint32_t m_besideSidePort = 0;
};

/// A link that crosses a section's border: `live` is the record of the
/// running container's child on the other side (null: the container's own
/// input or output), `copy` the section's record on this side.
struct CAudioSectionBorder {
    CAudioProcessChild* live;
    CAudioProcessChild* copy;
    uint32_t sourcePort;
    uint32_t destPort;
};

/// A run of a container's children made again beside the running ones
/// (CAudioProcess::makeSection): one record per copied child, with the live
/// child's full name and definition, so each copy binds the same parameters
/// by name and hears every change the running one hears. The copies are
/// twins (CAudioProcessDefBase::instantiate): the running children's
/// parameter filters keep computing, and move to the copies in takeSection. The links between
/// copied children are made (each record's inputs name copied sources); the
/// links that cross the border are listed, not made, for the owner that
/// wires the section into the graph. Every copy has built ahead, like its
/// live namesake (CAudioProcessBase::buildAheadLike: containers' children,
/// the band stage's copies for the live stage's channel groups down to the
/// bands, the resamplers' stages), all of them twins, so the step that wires
/// the section makes no process. The copies start at the container's time
/// at makeSection and nothing has been prepared: the owner sets their time
/// (setTimeDeep) when it wires them. Each copy keeps the live record's name
/// (which outlives both processes) as its name.
///
/// Threads: made as makeSection says; from then on used by one thread at a
/// time. The destructor unlinks and deletes every copy (listeners leave the
/// parameter collector under its locks, processes give back the kernel
/// buffers they still hold), so it runs where waiting is allowed, only after
/// the owner has undone the border links it made, and where no other thread
/// uses the instance's kernel context unless releaseKernelState ran first
/// (on the thread that runs the graph): then nothing of the kernel context
/// is left to it.
class CAudioSection {
public:
    CAudioSection() = default;
    ~CAudioSection();
    CAudioSection(const CAudioSection&) = delete;
    CAudioSection& operator=(const CAudioSection&) = delete;

    /// The copy of a child, by the live child's declared name, or none.
    CAudioProcessChild* record(const CString& childName) const;
    /// Audio thread, for a section that takeSection handed back (its
    /// processes unlinked): every process in it and below gives back the
    /// kernel buffers and workspace references it holds
    /// (CAudioProcessBase::releaseKernelState), with pooled frees only. After
    /// it the section may be deleted on another thread: no destructor
    /// touches the kernel context.
    void releaseKernelState();
    /// Every process in it and below stops listening to parameters and
    /// drops its pending events (CAudioProcessBase::stopListening); no lock.
    /// A section that will not run again (dropped or waiting to be deleted)
    /// so hears no more changes on the audio thread.
    void stopListening();

    /// The copied records in declaration order (owned).
    CArray<CAudioProcessChild*, 4> children;
    /// The copies' processes in the live run order.
    CArray<CAudioProcessBase*, 4> processSeq;
    /// Links into the section from outside (live: the source).
    CArray<CAudioSectionBorder, 2> borderInputs;
    /// Links out of the section (live: the destination).
    CArray<CAudioSectionBorder, 2> borderOutputs;
};

} // namespace brm
