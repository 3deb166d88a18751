#pragma once
// Mid/side coding, rate change by two and the raised-cosine crossfade.
//
// Mid/side (operands 0 and 1 written, 2 and 3 read, 4 the gain pair g0 g1):
// with d = (R − L)·(−0.5) and M = R + d, that is (L + R)/2 and (L − R)/2,
//   ZEPTA_msenc     M,                 d
//   ZEPTA_msdec     M + S,             M − S          (inputs M, S)
//   ZEPTA_msmodenc  M·g0,              d·g1
//   ZEPTA_msmoddec  M·g0 + S·g1,       M·g0 − S·g1    (inputs M, S)
//   ZEPTA_msmodinl  M·g0 + d·g1,       M·g0 − d·g1    (encode, scale, decode)
// Encoding halves, decoding does not scale, so decoding an encoding gives L
// and R back. Each sample reads both inputs before it writes either output,
// so an output may be either input at the same index (in place).
//
// Rate change (nothing but inserting and dropping samples; the low-pass
// filters around them are ops of their own):
//   ZEPTA_interp2   out[2k] = 2·in[k], out[2k + 1] = 0 for k < length (the
//                   output holds 2·length samples). Runs from the last input
//                   sample down, so the output may start at the input.
//   ZEPTA_decim2    out[k] = in[2k]       for k < length (output samples)
//   ZEPTA_decim2s   out[k] = in[2k + 1]   copied bit for bit; in place works.
//
// Crossfade (state CZEPTAXfadeState in operand 0 of ZEPTA_xfadei, operand 1
// of ZEPTA_xfade):
//   ZEPTA_xfadei    length = fade length L (below 1 taken as 1), scalar =
//                   start phase p in cycles: φ = (2p + 0.5)·π, s = 0.5·sin φ,
//                   s₋ = 0.5·sin(φ − π/L), multiplier = 2·cos(π/L).
//   ZEPTA_xfade     out = (0.5 − s)·a + (s + 0.5)·b per sample, then the
//                   oscillator steps: s ← s·multiplier − s₋ (s₋ ← old s).
// With p = 0 the output starts as b and is a after L samples along a raised
// cosine; p = 0.5 runs from a to b. The oscillator keeps going past L: the
// caller runs ZEPTA_xfade only while the fade lasts. The output may be a or b.
//
// Run kernels do nothing for a length below 1. No kernel allocates, and the
// code is plain scalar C++ built without floating-point contraction.
#include "Audio/CZEPTAOp.h"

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

void msenc(CZEPTAOp* op);
void msdec(CZEPTAOp* op);
void msmodenc(CZEPTAOp* op);
void msmoddec(CZEPTAOp* op);
void msmodinl(CZEPTAOp* op);
void interp2(CZEPTAOp* op);
void decim2(CZEPTAOp* op);
void decim2s(CZEPTAOp* op);
void xfadei(CZEPTAOp* op);
void xfade(CZEPTAOp* op);

} // namespace zepta

} // namespace brm
