#pragma once
// Leveler module ("audio:modLeveler"): links the levels of the channels that
// reach it. One module serves every channel (the document declares
// "is-terminal-whole"). From the inputs it forms the linked level K: the
// element-wise maximum or minimum E ("mode"), blended towards the mean A by
// "mix" (K = E + (A − E)·mix); each output is then K + (x_i − K)·(1 −
// "linking"). Linking 0 passes every input on by reference; linking exactly
// 1 gives one output channel (that of input 0) carrying K.
//
// Parameters (allocation index; stored value; 0.0 while the storage holds
// none): 0 "mode" (rounded half away from zero; not 0 = minimum), 1 "mix"
// (fraction), 2 "linking" (fraction). Comparisons with 0 and 1 use the
// double epsilon. A change of linking into or out of exactly 1 changes the
// output layout, so a smooth update takes over without crossfade.
//
// A module without input produces nothing and queues nothing.
//
// Threads: the audio thread of the owning process.
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Terminals/CAudioModule.h"
#include "Audio/Terminals/CAudioProcessTerminal.h"
#include "Audio/Kernels/CZEPTAReducer.h"

namespace brm {

class CModLevelerModule : public CAudioModule {
public:
    static constexpr double kEpsilon = 2.220446049250313e-16;

    /// Slots 0 "mode", 1 "mix", 2 "linking".
    void registerParams() override;
    /// Gives the reducers the module's context.
    void configure();
    /// Re-reads the changed values (all of them on a full update) and sets
    /// the output channels: one for linking exactly 1, else one per input.
    void updateParams();
    /// The fold, the mix and the per-channel blends of one step.
    void buildOps();

    // What the step reads comes first, in the lines the process fetches
    // ahead of the step; the parameter slots, which only the updates read,
    // follow.
    uint8_t linkingNot0 = 0;
    uint8_t linkingNot1 = 0;
    uint8_t mixNot0 = 0;
    uint8_t mixNot1 = 0;
    uint8_t minimumMode = 0;
    double mixValue = 0.0;
    /// 1 − linking.
    double linkComplement = 1.0;
    /// 1 / input count (0 without input).
    double inverseCount = 0.0;
    CZEPTAReducer minimum;
    CZEPTAReducer maximum;
    CZEPTAReducer sum;
    /// The step fields' extent: flags, mix values and reducers.
    static constexpr int32_t kStepFieldBytes = 224;
    CModuleParamSlot mode;
    CModuleParamSlot mix;
    CModuleParamSlot linking;
};

class CModLeveler : public CAudioProcessTerminal<CModLevelerModule> {};

/// The definition ("audio:modLeveler"); the attributes of every definition.
class CModLevelerDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modLeveler";

    /// A new CModLeveler, constructed and not initialised.
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();
};

} // namespace brm
