#pragma once
// The raised-cosine crossfade between two blocks.
//
// State CZEPTAXfadeState in operand 0 of ZEPTA_xfadei, operand 1 of
// ZEPTA_xfade:
//   ZEPTA_xfadei    length = fade length L (below 1 taken as 1), scalar =
//                   start phase p in cycles: φ = (2p + 0.5)·π, s = 0.5·sin φ,
//                   s₋ = 0.5·sin(φ − π/L), multiplier = 2·cos(π/L).
//   ZEPTA_xfade     (0 out, 1 state, 2 a, 3 b) out = (0.5 − s)·a + (s + 0.5)·b
//                   per sample, then the oscillator steps: s ← s·multiplier −
//                   s₋ (s₋ ← old s).
// With p = 0 the output starts as b and is a after L samples along a raised
// cosine; p = 0.5 runs from a to b. The oscillator keeps going past L: the
// caller runs ZEPTA_xfade only while the fade lasts. The output may be a or b.
//
// ZEPTA_xfade does nothing for a length below 1. No kernel allocates; sines
// and cosines only in ZEPTA_xfadei; plain scalar C++ built without
// floating-point contraction.
#include "Audio/Kernels/CZEPTAOp.h"

namespace brm {

/// The crossfade oscillator as ZEPTA_xfadei leaves it and ZEPTA_xfade
/// carries it from block to block (three doubles).
struct CZEPTAXfadeState {
    /// Current value s: b is weighted by s + 0.5, a by 0.5 − s.
    double value;
    /// The value one sample earlier.
    double previous;
    /// 2·cos(π/L).
    double multiplier;
};
static_assert(sizeof(CZEPTAXfadeState) == 3 * sizeof(double));

namespace zepta {

void xfadei(CZEPTAOp* op);
void xfade(CZEPTAOp* op);

} // namespace zepta

} // namespace brm
