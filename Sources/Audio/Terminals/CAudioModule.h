#pragma once
// The module object of a terminal process, and the records it shares with the
// process: its channel records (CTerminalChannel) and its parameter slots
// (CModuleParamSlot).
//
// A terminal process (CAudioProcessTerminal<M>) keeps one module per channel
// of its input port 0, or one module for the whole process. A module type M
// derives from CAudioModule and may hide these non-virtual hooks, which the
// template calls on the concrete type:
//   - configure():    run at the end of every (re)preparation, once the
//                     channel records, rates and latency are set;
//   - updateParams(): run when its params-changed flag is set (fullUpdate
//                     tells it to rebuild everything, else the changed flags
//                     of its slots say what changed);
//   - buildOps():     queue the kernel operations of one step of stepLength
//                     frames, writing each channel record's buffer (a new
//                     buffer, or an input reference with one reference
//                     added);
//   - kFirstPortOnly: true when buildOps produces channel 0 only; a whole-
//                     process module of such a type then gets one channel;
//   - kStepFieldBytes: how far into its own fields its step reads;
//   - prefetchKernelState(): a hint, run one process ahead of the step,
//                     that fetches the kernel state its next step reads;
// and overrides the virtual registerParams() to register its slots.
//
// Modules come from the pool and belong to exactly one place at a time: an
// element's current or previous place, or the process's spare pool.
//
// Threads: the audio thread of the owning process (construction and
// registerParams where the process is built).
#include "Audio/Kernels/CZEPTAContext.h"
#include "Core/Base/CArray.h"
#include "Core/Objects/CCheckedObject.h"

#include <cstddef>
#include <cstdint>

namespace brm {

class CAudioParamStorage;
class CAudioProcessDefBase;
class CAudioProcessTerminalBase;
class CString;
struct CAudioProcessContext;
struct CAudioProcessNode;
struct CTerminalBinding;

/// A channel of a module: the leading fields of a queue node, so that an
/// input's node reads with the same layout.
struct CTerminalChannel {
    int32_t channel;
    uint32_t group;
    /// Latency in frames.
    uint32_t latency;
    /// The module's output of the current step (kZEPTANoBuffer when none).
    CZEPTABufferRef buffer;
};

/// A parameter slot of a module: the binding it reads and its changed flag.
struct CModuleParamSlot {
    /// Null while unbound (the module then reads its fallback).
    const CTerminalBinding* binding = nullptr;
    uint8_t changed = 0;
};

class CAudioModule : public CCheckedObject {
public:
    static constexpr int32_t kMaxSlots = 32;
    static constexpr int32_t kMaxChannels = 32;
    static constexpr bool kFirstPortOnly = false;
    /// Bytes of a module type's own fields (those after the base), from
    /// their start, that its step reads: what the process fetches ahead of
    /// the step besides the base's first lines (at most 256 are fetched). A
    /// type that keeps its step fields first hides it with their extent.
    static constexpr int32_t kStepFieldBytes = 256;

    CAudioModule();
    /// Releases nothing of the base; module types with buffers release them.
    virtual ~CAudioModule();
    CAudioModule(const CAudioModule&) = delete;
    CAudioModule& operator=(const CAudioModule&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// Registers the module's parameter slots with the owner (empty).
    virtual void registerParams();
    /// For a module of a process that will not run again: gives back the
    /// kernel buffers and workspace references it keeps between steps
    /// (pooled frees only), so that its destructor touches no kernel state.
    /// Empty: module types that keep buffers give them back.
    virtual void releaseKernelState();

    // Default hooks (see the header comment); module types hide them.
    void configure() {}
    void updateParams() {}
    /// A hint one process ahead of the step: fetches the kernel state the
    /// module's next step reads (a type that keeps some hides it, with the
    /// addresses its last step saw: a stale one costs a wasted fetch, and
    /// a prefetch never faults). Reads only the module's own first lines;
    /// writes nothing.
    void prefetchKernelState() const {}

    /// Points changed flag `index` at the slot's flag and has the owner
    /// bind the slot (registerParams uses it for each slot).
    void registerSlot(uint32_t index, CModuleParamSlot& slot);

    /// Points changed flag `index` (below kMaxSlots) at `flag`, a byte of
    /// this module object past its first; refused (false) for an index of
    /// kMaxSlots or above and a flag before the object or more than 65535
    /// bytes into it.
    bool setChangedFlag(uint32_t index, uint8_t* flag);
    /// The changed flag registered at allocation index `index`; null when
    /// none is (or the index is kMaxSlots or above).
    uint8_t* changedFlag(uint32_t index) {
        if (index >= static_cast<uint32_t>(kMaxSlots) || changedOffsets[index] == 0)
            return nullptr;
        return reinterpret_cast<uint8_t*>(this) + changedOffsets[index];
    }

    /// The slot's value for this module's group and element: the stored
    /// value (group 0 / element 0 when the binding reads those), else the
    /// default of that element, else the first default; `fallback` when the
    /// slot is unbound, the storage has received no group, or the value
    /// found is not finite.
    double readParam(const CModuleParamSlot& slot, double fallback) const;
    /// The same at an explicit group and element (scope flags applied).
    double readParamAt(const CModuleParamSlot& slot, int32_t g, int32_t e, double fallback) const;

    /// The node of input i in the current step, or null.
    const CAudioProcessNode* inputNode(int32_t i) const;
    /// The buffer of input i in the current step (kZEPTANoBuffer when none).
    CZEPTABufferRef inputBuffer(int32_t i) const;
    /// Sets input i (i at most the inputs set so far, below kMaxChannels);
    /// the channel records grow alongside, so that a module may write a
    /// channel record for every input.
    void setInput(int32_t i, CAudioProcessNode* const* place);

    // What a step reads and writes of the base comes first (the first two
    // cache lines with the vtable pointer): the process runs hundreds of
    // modules a block and finds few of their lines in the core's cache.
    CZEPTAContext* kernel = nullptr;
    /// Frames of the current step.
    int32_t stepLength = 0;
    /// Per input, the place of port 0's current node for that channel: the
    /// first inputCount entries (room for 2 in the module: a module per
    /// channel has one input, a whole-process one mostly a stereo pair; a
    /// whole-process module of more channels moves them to the pool at its
    /// preparation, once).
    int32_t inputCount = 0;
    CArray<CAudioProcessNode* const*, 2> inputs;
    /// Channel records: the first channelCount entries, kept like inputs.
    /// Their storage moves only while the module is prepared, before the
    /// process lists their addresses again.
    int32_t channelCount = 0;
    CArray<CTerminalChannel, 2> channels;
    CAudioProcessTerminalBase* process = nullptr;

    // Set at preparation and read by updates.
    const CString* processName = nullptr;
    CAudioProcessDefBase* definition = nullptr;
    CAudioProcessContext* context = nullptr;
    /// Group of the module's channel (the process's group for a whole-
    /// process module).
    int32_t group = 0;
    /// Channel number of the module's input, −1 for a whole-process module.
    int32_t channel = 0;
    /// The process's element index.
    int32_t element = 0;
    /// Per allocation index, where the changed flag of the slot registered
    /// there lies in this object, in bytes from its start (0: none; a flag
    /// is a member of a module type, never its first byte, which is the
    /// virtual table's). Offsets in place of pointers: a module is made for
    /// every channel of every terminal process, and 32 pointers a module
    /// were a quarter of its size.
    uint16_t changedOffsets[kMaxSlots] = {};
    uint8_t prepared = 0;
    /// The next update must rebuild all state (ports or preparation changed).
    uint8_t fullUpdate = 0;
    uint8_t paramsChanged = 0;
    /// Rate and input latency at the last preparation.
    double sampleRate = 0.0;
    uint32_t latency = 0;
    double outputRate = 0.0;
};

} // namespace brm
