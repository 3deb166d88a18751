#pragma once
// Band compressor module ("audio:modMorvComp"): turns a level signal into a
// gain signal per channel (one module per channel of port 0). The module
// keeps its compressor state in one kernel buffer (CZEPTAMorvCompState) and
// queues one gain-computer operation per step (ZEPTA_morvcomp, or
// ZEPTA_morvcomprms in RMS mode).
//
// Parameters (allocation index, stored value, value used while the storage
// holds none):
//   0 "threshold" linear amplitude, 0.0      1 "ratio" slope above it, 1.0
//   2 "range"     linear factor, 30.0        3 "attack"  seconds, 0.01
//   4 "release"   seconds, 0.15              5 "inverse" on from 0.5
//   6 "rms"       on from 0.5
// Every update builds a new state record from all seven values: a full
// update (after a configuration change, or the first one) initialises it
// (gain 1.0, mean square 0.0, ZEPTA_morvcompi); a value change carries gain
// and mean square over from the old record (ZEPTA_morvcompu), so the gain
// stays continuous. A copy of a running chain (an oversampling switch's new
// chain, beside the old one until it fades in) may follow the running
// compressor it copies (CModMorvComp::followState, at each block boundary):
// its gain and mean square are overwritten with that one's, so that the
// copy's filters, which start from silence, leave no trace in its gain, and
// it fades in where the running chain stands rather than at rest (with a
// release of seconds, a gain that starts elsewhere is heard for seconds). The kernels do not guard their inputs, so the
// module passes only usable values: a value that is not finite takes the column above; attack and release are at least
// 1e-5 s, range at least 1 (0 dB), threshold and ratio at least 0.
//
// Only the first input and the first channel record are used: a whole-
// process definition gets one output channel.
//
// Threads: the audio thread of the owning process.
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Kernels/CZEPTABufferHolder.h"
#include "Audio/Kernels/ZEPTACompressorKernels.h"
#include "Audio/Terminals/CAudioModule.h"
#include "Audio/Terminals/CAudioProcessTerminal.h"

namespace brm {

struct CZEPTAKernelDescriptor;

class CModMorvCompModule : public CAudioModule {
public:
    static constexpr bool kFirstPortOnly = true;
    /// Values used for a parameter whose storage holds none.
    static constexpr double kDefaultThreshold = 0.0;
    static constexpr double kDefaultRatio = 1.0;
    static constexpr double kDefaultRange = 30.0;
    static constexpr double kDefaultAttack = 0.01;
    static constexpr double kDefaultRelease = 0.15;
    /// Shortest attack or release time passed to the kernels, seconds.
    static constexpr double kMinTime = 1e-5;

    /// Releases the state record (the holder does).
    ~CModMorvCompModule() override;
    /// Slots 0 to 6 in the order above.
    void registerParams() override;
    /// Releases the compressor state.
    void releaseKernelState() override;
    /// A new state record from the current values, initialised (full update
    /// or no record yet) or continued from the old record, which is then
    /// released.
    void updateParams();
    /// A new gain buffer computed from the first input's level.
    void buildOps();

    // What the step reads comes first, in the lines the process fetches
    // ahead of the step; the parameter slots, which only the updates read,
    // follow.
    /// The step fields' extent: state, kernel and hints.
    static constexpr int32_t kStepFieldBytes = 40;
    /// The current state record; none until the first update.
    CZEPTABufferHolder state;
    /// ZEPTA_morvcomp or ZEPTA_morvcomprms; null until the first update.
    const CZEPTAKernelDescriptor* gainKernel = nullptr;
    /// The state block and its descriptor as the last step read them (null:
    /// none); hints only.
    const void* stateHint = nullptr;
    const void* descriptorHint = nullptr;
    /// Fetches what stateHint and descriptorHint name.
    void prefetchKernelState() const {
        if (stateHint == nullptr)
            return;
        CAudioProcessBase::prefetchLine(reinterpret_cast<uintptr_t>(descriptorHint));
        CAudioProcessBase::prefetchLines(stateHint, CZEPTAMorvCompState::kWords * static_cast<int32_t>(sizeof(double)));
    }
    CModuleParamSlot threshold;
    CModuleParamSlot ratio;
    CModuleParamSlot range;
    CModuleParamSlot attack;
    CModuleParamSlot release;
    CModuleParamSlot inverse;
    CModuleParamSlot rms;
};

class CModMorvComp : public CAudioProcessTerminal<CModMorvCompModule> {
public:
    /// Gives each module of `copy` that has a state record the gain and
    /// mean square of `live`'s module of the same group, channel and
    /// element (one of the same kernel context with a record), in place.
    /// Audio thread, between steps; nothing from the heap.
    static void followState(CModMorvComp& copy, const CModMorvComp& live);
};

/// The definition ("audio:modMorvComp"); the attributes of every definition.
class CModMorvCompDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modMorvComp";

    /// A new CModMorvComp, constructed and not initialised.
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();
};

} // namespace brm
