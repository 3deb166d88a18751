#pragma once
// Multiplier module ("audio:modMult"): per channel, the signal of port 0
// times (or, with the definition's "is-division" true, divided by) the
// matching channel of port 1: the one with the same channel number and
// group, else the last one of the same group. Without such a channel the
// input passes on by reference. No parameters; division by a zero sample
// gives the floating-point result.
//
// Threads: the audio thread of the owning process.
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Terminals/CAudioModule.h"
#include "Audio/Terminals/CAudioProcessTerminal.h"

namespace brm {

struct CZEPTAKernelDescriptor;

class CModMultModule : public CAudioModule {
public:
    static constexpr bool kFirstPortOnly = true;

    /// Picks ZEPTA_div2 when the definition's "is-division" is true (read
    /// at every preparation), else ZEPTA_mul2.
    void configure();
    /// On a full update: finds the channel of port 1 that matches the
    /// module's channel.
    void updateParams();
    /// Input × (or ÷) the port-1 channel into a new buffer; the input by
    /// reference when there is none.
    void buildOps();

    /// Place of the current node of the matching port-1 channel, or null.
    CAudioProcessNode* const* second = nullptr;
    const CZEPTAKernelDescriptor* op = nullptr;
};

class CModMult : public CAudioProcessTerminal<CModMultModule> {};

/// The definition ("audio:modMult"): the attributes of every definition plus
/// "is-division".
class CModMultDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modMult";

    /// A new CModMult, constructed and not initialised.
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();
};

} // namespace brm
