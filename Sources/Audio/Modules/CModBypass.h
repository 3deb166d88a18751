#pragma once
// Bypass module ("audio:modBypass"): per channel the processed signal (port
// 0), the unprocessed one (the same channel of port 1) while "enable" (slot
// 0) is on, or ±1e-11 noise (ZEPTA_denormn) while another group is soloed
// ("group-solo", slot 1: a group is soloed when its element 0 is 0.5 or more)
// or bypass is on without a matching channel on port 1. Passing is by
// reference; the noise generator is seeded from the process-wide seed counter
// and exists exactly while the channel is silent.
//
// Threads: the audio thread of the owning process.
#include "Audio/Kernels/CZEPTABufferHolder.h"
#include "Audio/Terminals/CAudioModule.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Terminals/CAudioProcessTerminal.h"

namespace brm {

class CModBypassModule : public CAudioModule {
public:
    static constexpr bool kFirstPortOnly = true;

    /// Releases the seed buffer when it holds one.
    ~CModBypassModule() override;
    /// Slots 0 "enable", 1 "group-solo".
    void registerParams() override;
    /// Releases the seed state.
    void releaseKernelState() override;
    /// Finds the dry channel (on a full update), reads "enable" when it
    /// changed, evaluates the solo and takes or releases the noise state.
    void updateParams();
    /// Dry or processed input by reference, or noise.
    void buildOps();

    CModuleParamSlot enable;
    CModuleParamSlot groupSolo;
    uint8_t enabled = 0;
    uint8_t silent = 0;
    CZEPTABufferHandle seed;
    /// Place of the current node of the same channel on port 1, or null.
    CAudioProcessNode* const* dry = nullptr;
};

class CModBypass : public CAudioProcessTerminal<CModBypassModule> {};

/// The definition ("audio:modBypass"); the attributes of every definition plus
/// "xfade-length".
class CModBypassDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modBypass";

    /// A new CModBypass, constructed and not initialised.
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();
};

} // namespace brm
