#pragma once
// The base of the terminal processes: a process whose work is done by module
// objects, one per channel of its input port 0, or one for the whole process
// ("is-terminal-whole"). CAudioProcessTerminal<M> supplies the module type;
// everything else is here, compiled once:
//   - paramSlots: one binding per parameter allocation of the definition, in index
//     order; dispatch ORs changed groups into their masks;
//   - elements: each with its current module and, during a crossfade, the
//     module being faded out; modules move between elements and the spare
//     pool, so a steady process creates none;
//   - port preparation (preparePorts): on a configuration change the
//     elements follow the channels of port 0 and every module is
//     (re)prepared and fully updated in place; otherwise changed bindings
//     reach the modules of their groups, and the change is applied in place
//     or, when smooth ("is-smooth-update", or a binding named in
//     "smooth-update-params"), by renewing the module and crossfading from
//     the old output to the new one over "xfade-length" seconds
//     (ZEPTA_xfadei / ZEPTA_xfade, a raised cosine);
//   - the step (processBlock): every module of the module list
//     queues its operations, crossfades are mixed, the outputs are scaled
//     and faded where a caller set it (setOutputScale, startOutputFade),
//     the output list is published on every outgoing link, time advances,
//     the inputs are committed;
//   - room on the outgoing rings: due events cut a call into several
//     steps, and each step queues a node on every outgoing ring before the
//     readers run. The rings get room for the steps of a host block when
//     they are set up (CAudioProcessBase::ringRoom), and again at the first
//     call after the host's block size changed (the resume's silent frame).
//     So a cut block never grows a ring on the audio thread.
//
// Threads: init where the process is built; everything else on the audio
// thread that runs the graph. Nothing locks. A steady step allocates nothing:
// buffers and op records come from the kernel context's free lists, arrays
// keep inline room, modules come from the spare pool. A renewal that finds
// no spare module (an element's first, or one of an element that took the
// spare) constructs one; in a block processed in real time
// (CBackgroundWorker::RealtimeScope) only from what the memory pool holds
// (CMemoryPool::allocReserved): when its size class has nothing there, the
// renewal waits, the current module playing on with its values, asks the
// instance's pool-stock job for a restock and is tried again at the next
// step (a timed flag at the step's end), like a staged band's build. Outside
// real time (a resume's frame, an offline render) nothing waits.
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Terminals/CAudioModule.h"
#include "Audio/Terminals/CTerminalElement.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CPtrArray.h"

#include <cstdint>

namespace brm {

/// One parameter allocation of the definition, as the process binds it.
struct CTerminalBinding {
    /// The allocation's "index".
    uint32_t index;
    /// Bit g: group g (mod 32) changed since the last port preparation; all
    /// bits for a change of every group.
    uint32_t changeMask;
    /// The allocation is named in "smooth-update-params".
    uint8_t smooth;
    /// The process's binding of the parameter (storage, group-0 and
    /// element-0 flags); null while unbound.
    const CAudioProcessParamBinding* binding;
};

class CAudioProcessTerminalBase : public CAudioProcessBase {
    // What the step reads of the terminal comes first, right after the
    // base's fields (three cache lines); the rest follows.
    // The host block size reserveOutputRoom covered (0: none yet).
    uint32_t m_roomBlockFrames = 0;

public:
    int32_t outputCount = 0;
    /// The modules that run at a step; null after the last.
    CArray<CAudioModule*, 4> modules;
    /// Elements whose crossfade runs or waits to end.
    CArray<CTerminalElement*, 4> crossfades;
    /// Output channels of the current modules, element order: the first
    /// outputCount entries (room for 8 in the process, more in the pool).
    CArray<CTerminalChannel*, 8> outputs;

private:
    // Every step tests the output fade's mode and whether the output is
    // scaled, so they lie with the step fields (in what was padding before
    // the flags below); the fade's state and the scale, which only a running
    // fade or a scaled output reads, lie with the rest.
    OutputFade m_outputFade = OutputFade::None;
    uint8_t m_outputScaled = 0;

public:
    static constexpr int32_t kMaxOutputs = 32;
    /// Shortest crossfade time in seconds.
    static constexpr double kMinCrossfadeSeconds = 0.0001;

    CAudioProcessTerminalBase();
    /// Empties the bindings and the crossfade list, deletes the spare
    /// modules (last first), frees the module list, deletes the elements
    /// (last first: fade states, previous module, module), then the base.
    ~CAudioProcessTerminalBase() override;

    /// Takes one binding per parameter allocation of the definition, the
    /// definition's flags and the crossfade time from "xfade-length". Never
    /// fails.
    CError init() override;
    /// The base's prepare, pending timed flags dropped, every
    /// crossfade and an output fade ended at once.
    void prepare() override;
    /// Port preparation: elements follow port 0, modules get the changes
    /// (see the header comment).
    void preparePorts() override;
    /// The step: modules queue their operations, crossfades are mixed, the
    /// outputs published (see the header comment).
    void processBlock() override;
    /// Binds a module's slot to the binding of that allocation
    /// index. An index no binding has, or one of 32 or above, leaves the slot
    /// unbound and writes "regModuleParam error <index> <process name>" to
    /// the debug log.
    virtual void regModuleParam(uint32_t index, CModuleParamSlot& slot);
    /// For each of `count` channels (number and group), the place of
    /// the current node of the matching channel of port `portNumber`: with
    /// one channel the one with the same number and group, else the last
    /// with the same group; with several, the first with the same number and
    /// group. Null where nothing matches, everywhere when the port is
    /// missing.
    virtual void findPortBuffers(CAudioProcessNode* const** out, const CTerminalChannel* channels, int32_t count,
                                 uint32_t portNumber);

    // --- Definition flags (copied by init; tests may set them) --------------
    bool isTerminalWhole = false;
    bool isSmoothUpdate = false;
    bool isGroup0 = false;
    /// Crossfade time in seconds (at least kMinCrossfadeSeconds).
    double crossfadeSeconds = kMinCrossfadeSeconds;

    /// Appends a binding (init's step; tests bind their own storages).
    CTerminalBinding* addBinding(uint32_t index, bool smooth, const CAudioProcessParamBinding* binding);

    // --- Framework steps (public for the tests) ------------------------------
    /// Appends a new empty element and returns it.
    CTerminalElement* addElement();
    /// Rebuilds the module list: each element's module, and its previous
    /// one while it crossfades; a null entry ends a non-empty list.
    void collectModules();
    /// Renews the output blocks of every link, announces every channel of
    /// every current module and rebuilds the output list.
    void preparePortBlocks();
    /// Gives every ring of every outgoing link the room of the host's
    /// current block size (ringRoom), which it remembers.
    void reserveOutputRoom();
    /// Makes the elements follow the channels of port 0.
    void syncElements();
    /// Replaces an element's module by a freshly prepared and updated one;
    /// true when a crossfade from the old one starts, false when the new one
    /// took over at once (its channel layout differs), and false with
    /// nothing changed but renewalsWaiting set when no module could be had
    /// without the C heap (see the header comment).
    bool renewModule(CTerminalElement* element);
    /// Mixes one step of an element's crossfade into new output buffers.
    void mixCrossfade(CTerminalElement* element);
    /// Ends every crossfade at once (previous modules to the spare pool).
    void cancelCrossfades();
    /// The base's release, then every element's fade states, the output
    /// fade's state and what its current and previous modules keep, and the
    /// spare modules'.
    void releaseKernelState() override;

    /// The base's lists, and the module and output lists when they lie in
    /// pool blocks (a terminal of more than three modules or eight
    /// outputs).
    void prefetchLists() const override;

    /// Fades the published outputs (see CAudioProcessBase::OutputFade):
    /// In or Out over `frames` (none when below 1: In ends at once, Out goes
    /// silent at once). A change of the output count during In or Out ends
    /// the fade where it would end (None, or Silent). True.
    bool startOutputFade(OutputFade fade, int32_t frames) override;
    OutputFade outputFade() const { return m_outputFade; }
    /// Multiplies the published outputs by `scale` from the next step on
    /// (see CAudioProcessBase::setOutputScale); 1 (or a factor that is not
    /// finite) ends it. True.
    bool setOutputScale(double scale) override;
    double outputScale() const { return m_outputScale; }

    uint8_t portsChanged = 0;
    uint8_t outputListDirty = 0;
    uint8_t moduleListDirty = 0;
    CPtrArray<CTerminalElement> elements;
    CPtrArray<CAudioModule> spareModules;
    /// Crossfade length in frames.
    int32_t crossfadeFrames = 0;
    /// Modules constructed so far (a steady process constructs none).
    int32_t modulesConstructed = 0;
    /// A renewal waits for a pool block (see the header comment): the next
    /// port preparation tries the changed modules again.
    uint8_t renewalsWaiting = 0;
    /// One per parameter allocation, in index order. The table is reserved
    /// to the binding count when the bindings are made: two or more take a
    /// pool block whatever the inline room, so one inline entry is enough.
    CArray<CTerminalBinding, 1> paramSlots;

protected:
    /// prefetchStep of a terminal whose modules are `moduleBytes` long: the
    /// base's, the terminal's own steady-step fields, and each module's
    /// first lines (its base's step fields) and the first lines of its
    /// type's own fields (CAudioProcessTerminal<M> passes sizeof(M), or
    /// less: the base and the type's kStepFieldBytes).
    void prefetchTerminalStep(int32_t moduleBytes) const;

    // --- Hooks of the module type (CAudioProcessTerminal<M>) ----------------
    /// A new module; with `fromReserve` only from what the pool holds
    /// (CMemoryPool::allocReserved), null when that has no block of its class.
    virtual CAudioModule* constructModule(bool fromReserve) = 0;
    virtual void configureModule(CAudioModule* module) = 0;
    virtual void updateModule(CAudioModule* module) = 0;
    virtual void buildModuleOps(CAudioModule* module) = 0;
    virtual bool firstPortOnly() const = 0;

private:
    // The last spare module, or a new one (registered); with `mayWait`, in a
    // block processed in real time, null rather than a block from the C heap.
    CAudioModule* acquireModule(bool mayWait);
    // A renewal waits: asks the pool-stock job for a restock and this
    // process's next step for a port preparation.
    void retryRenewals();
    // Prepares a module from the port's channels and the process's rate.
    void prepareModule(CAudioModule* module);
    // Publishes the step's output buffers on the outgoing links (each
    // output's reference handed on, its entry cleared): with one link, the
    // usual case, in one pass over the outputs with the link's block record
    // read once; otherwise publishOutput per output.
    void publishOutputs();
    // Connects each module's inputs to port 0's channels.
    void connectInputs();
    // Sets every binding's changed flag on a module.
    void markAllSlots(CAudioModule* module);
    void clearAllSlots(CAudioModule* module);
    // Sets the element's crossfade-done flag at the given time.
    void armCrossfadeDone(CTerminalElement* element, double at);
    void rebuildOutputList();
    // Applies a change in place or smoothly.
    void applyChanges(bool smooth);
    void endCrossfades();

    // Fades the published outputs of this step (see OutputFade).
    void applyOutputFade();
    // Gives the output fade's oscillators back.
    void releaseOutputFadeState();
    // Scales the step's output buffers by m_outputScale.
    void applyOutputScale();
    // Gives every output channel that has a buffer a new one of `length`
    // frames, which write(channel, new, old) fills from the old one; the old
    // one is released.
    template <typename Write>
    void rewriteOutputs(int32_t length, Write write);

    friend struct CAudioProcessLayoutTestAccess;

    // Set by the timed flag retryRenewals queues (only its dispatch counts).
    bool m_renewalRetry = false;
    // Frames of the output fade still to run.
    int32_t m_outputFadeLeft = 0;
    // One crossfade oscillator per output channel (three doubles each), in
    // the context that made them; made by the fade's first step.
    CZEPTAContext* m_outputFadeContext = nullptr;
    CZEPTABufferRef m_outputFadeState = kZEPTANoBuffer;
    int32_t m_outputFadeChannels = 0;
    // The factor of the output while m_outputScaled is set.
    double m_outputScale = 1.0;
};

} // namespace brm
