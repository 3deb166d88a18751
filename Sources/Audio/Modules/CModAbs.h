#pragma once
// Abs module ("audio:modAbs"): each channel's absolute value (ZEPTA_abs). No
// parameters.
//
// Threads: the audio thread of the owning process.
#include "Audio/Modules/CAudioModule.h"
#include "Audio/Modules/CAudioProcessTerminal.h"

namespace brm {

class CModAbsModule : public CAudioModule {
public:
    static constexpr bool kFirstPortOnly = true;
    /// A new buffer holding |input|.
    void buildOps();
};

class CModAbs : public CAudioProcessTerminal<CModAbsModule> {};

} // namespace brm
