#pragma once
// Abs module ("audio:modAbs"): each channel's absolute value (ZEPTA_abs). No
// parameters.
//
// Threads: the audio thread of the owning process.
#include "Audio/Terminals/CAudioModule.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Terminals/CAudioProcessTerminal.h"

namespace brm {

class CModAbsModule : public CAudioModule {
public:
    static constexpr bool kFirstPortOnly = true;
    /// A new buffer holding |input|.
    void buildOps();
};

class CModAbs : public CAudioProcessTerminal<CModAbsModule> {};

/// The definition ("audio:modAbs"); the attributes of every definition plus
/// "xfade-length".
class CModAbsDef : public CAudioProcessDefBase {
public:
    static constexpr const char* kTag = "audio:modAbs";

    /// A new CModAbs, constructed and not initialised.
    CAudioProcessBase* createProcess(CAudioProcessBase** ownerSlot, const CString* name,
                                     CAudioProcessContext* context) override;

    /// Installs this class's creator for its factory tag; start-up calls it.
    static bool provideFactory();
};

} // namespace brm
