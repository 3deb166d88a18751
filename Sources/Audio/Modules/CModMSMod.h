#pragma once
// Mid/side modifier ("audio:modMSMod"): treats the first two channels that
// reach it as a stereo pair (one module serves every channel; the document
// declares "is-terminal-whole") and gives mid and side their own gain,
// polarity and mute, blended by "mix", with an optional swap of the two
// inputs and a pan that attenuates one side. The mode chooses the kernel:
// Encode (L/R in, M/S out, ZEPTA_msmodenc), Decode (ZEPTA_msmoddec) or
// Inline (L/R in and out, ZEPTA_msmodinl; any mode that does not round to 0
// or 1). A single input is only scaled by the mid coefficient; inputs beyond
// the second are not passed on.
//
// Parameters (allocation index; 1.0 for the gains and 0.0 for the others
// while the storage holds none): 0 "mode", 1 "midgain", 2 "mid180",
// 3 "midmute", 4 "sidegain", 5 "side180", 6 "sidemute", 7 "mix" (fraction),
// 8 "pan" (fraction −1..1), 9 "swap". With k = cos(mix·π):
//   mid  = midgain · (1 + k) · (mix + 0.5) · (−1 when mid180 ≥ 0.5), 0 muted
//   side = sidegain · (1 − k) · (−1 when side180 ≥ 0.5),            0 muted
// (mutes rounded half away from zero). The pair {mid, side} lives in a
// kernel buffer of the module, renewed at every coefficient change. Pan p
// scales output 0 (p ≥ 0) or output 1 (p < 0) by (1 − cos((|p| + 1)·π))/2
// once |p| ≥ 0.0001. Inline at unity with no pan passes both inputs on by
// reference and queues nothing.
//
// A module without input produces nothing and queues nothing.
//
// Threads: the audio thread of the owning process.
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Kernels/CZEPTABufferHolder.h"
#include "Audio/Terminals/CAudioModule.h"
#include "Audio/Terminals/CAudioProcessTerminal.h"

namespace brm {

struct CZEPTAKernelDescriptor;

class CModMSModModule : public CAudioModule {
public:
    /// Coefficients within this of 1 count as unity; smaller pans as none.
    static constexpr double kTolerance = 0.0001;

    /// Releases the coefficient buffer (the holder does).
    ~CModMSModModule() override;
    /// Slots 0 to 9 in the order above.
    void registerParams() override;
    /// Releases the coefficients.
    void releaseKernelState() override;
    /// Re-reads the changed values (all of them on a full update).
    void updateParams();
    /// The mode kernel and the pan of one step, or the inputs by reference.
    void buildOps();

    // What the step reads comes first, in the lines the process fetches
    // ahead of the step (kStepFieldBytes); the parameter slots, which only
    // the updates read, follow.
    /// ZEPTA_msmodenc, ZEPTA_msmoddec or ZEPTA_msmodinl; null before the
    /// first update.
    const CZEPTAKernelDescriptor* modeKernel = nullptr;
    /// The pair must run the mode kernel.
    uint8_t active = 0;
    double midCoefficient = 1.0;
    double sideCoefficient = 1.0;
    /// {mid, side} for the mode kernel.
    CZEPTABufferHolder coefficients;
    uint8_t panActive = 0;
    double panValue = 0.0;
    double panGain = 1.0;
    /// Inputs feeding the kernel's first and second source.
    int32_t sources[2] = {0, 1};
    /// The step fields' extent: kernel, coefficients, pan and sources.
    static constexpr int32_t kStepFieldBytes = 96;
    CModuleParamSlot mode;
    CModuleParamSlot midGain;
    CModuleParamSlot mid180;
    CModuleParamSlot midMute;
    CModuleParamSlot sideGain;
    CModuleParamSlot side180;
    CModuleParamSlot sideMute;
    CModuleParamSlot mix;
    CModuleParamSlot pan;
    CModuleParamSlot swap;
};

class CModMSMod : public CAudioProcessTerminal<CModMSModModule> {};

/// The definition ("audio:modMSMod"); the attributes of every definition.
class CModMSModDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modMSMod";

    /// A new CModMSMod, constructed and not initialised.
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();
};

} // namespace brm
