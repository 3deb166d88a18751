#pragma once
// Gain module ("audio:modGain"): each channel times a factor, with mute and
// polarity inversion. Parameters: 0 "gain" (linear factor, 1.0 when it holds
// no value), 1 "mute" (muted from 0.5), 2 "phaseinvert" (inverted from 0.5).
// At unity (within the double epsilon) the input buffer is passed on by
// reference; muted, the output is the ±1e-11 noise of ZEPTA_denormn from a
// generator seeded from the process-wide seed counter and kept while the
// module stays muted.
//
// Threads: the audio thread of the owning process.
#include "Audio/Kernels/CZEPTABufferHolder.h"
#include "Audio/Terminals/CAudioModule.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Terminals/CAudioProcessTerminal.h"

namespace brm {

class CModGainModule : public CAudioModule {
public:
    static constexpr bool kFirstPortOnly = true;
    /// Two factors are unity when they differ by no more than this.
    static constexpr double kUnityEpsilon = 2.220446049250313e-16;

    /// Releases the noise state when it holds one.
    ~CModGainModule() override;
    /// Slots 0 "gain", 1 "mute", 2 "phaseinvert".
    void registerParams() override;
    /// Releases the noise state.
    void releaseKernelState() override;
    /// Recomputes mute, factor, active and the noise state from all three
    /// values.
    void updateParams();
    /// Unity: the input by reference; muted: noise; else input × factor.
    void buildOps();

    CModuleParamSlot gain;
    CModuleParamSlot mute;
    CModuleParamSlot phaseInvert;
    uint8_t muted = 0;
    /// The factor is not unity (always set while muted).
    uint8_t active = 0;
    double factor = 1.0;
    /// The ZEPTA_denormn generator state while muted.
    CZEPTABufferHandle noise;
};

class CModGain : public CAudioProcessTerminal<CModGainModule> {};

/// The definition ("audio:modGain"); the attributes of every definition plus
/// "xfade-length".
class CModGainDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modGain";

    /// A new CModGain, constructed and not initialised.
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();
};

} // namespace brm
