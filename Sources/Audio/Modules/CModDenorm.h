#pragma once
// Denorm module ("audio:modDenorm"): adds −1e-11 or about +1e-11 to every
// sample (ZEPTA_denorm), one pseudo-random sign per sample, so that nothing
// downstream decays into the denormal range. No parameters. Every
// preparation restarts the generator from the next value of the process-wide
// seed counter (so the channels of one process start from consecutive
// seeds) in a new 4-byte state buffer; the old one is released.
//
// Threads: the audio thread of the owning process.
#include "Audio/Kernels/CZEPTABufferHolder.h"
#include "Audio/Terminals/CAudioModule.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Terminals/CAudioProcessTerminal.h"

namespace brm {

class CModDenormModule : public CAudioModule {
public:
    static constexpr bool kFirstPortOnly = true;

    /// Releases the noise state when it holds one.
    ~CModDenormModule() override;
    /// Releases the noise state.
    void releaseKernelState() override;
    /// A new generator state from the next seed.
    void configure();
    /// A new buffer holding input + noise.
    void buildOps();

    CZEPTABufferHandle noise;
};

class CModDenorm : public CAudioProcessTerminal<CModDenormModule> {};

/// The definition ("audio:modDenorm"); the attributes of every definition plus
/// "xfade-length".
class CModDenormDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modDenorm";

    /// A new CModDenorm, constructed and not initialised.
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();
};

} // namespace brm
