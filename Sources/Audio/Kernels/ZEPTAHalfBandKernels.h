#pragma once
// The half-band kernels: low-passes of order N = 2, 4, ..., 16 built from two
// chains of all-pass sections in z^-2 (N coefficients, c0 .. c(N/2−1) for
// branch 0 and the rest for branch 1). Each section realises
// A(z) = (c + z^-2)/(1 + c·z^-2) as y = c·(v − y[n−2]) + v[n−2]; the filter is
// H(z) = ½·[A0(z) + z^-1·A1(z)]. flthbfNi (0 state, 1 record) copies the
// coefficients and clears the history; flthbfN (0 out, 1 state, 2 in;
// length = samples) runs at the rate of its input.
//
// A length below 1 leaves the state as it was. Output and input are distinct
// buffers: each input sample is read again after its output sample is
// written. Audio thread; no allocation, no static state.
#include "Audio/Kernels/CZEPTAOp.h"

#include <cstdint>

namespace brm {

/// Layout of the half-band state block of order N: coefficients, the
/// previous branch-1 output, then rings of four samples (branch-0 input, one
/// per branch-0 section, branch-1 input, one per branch-1 section), then a
/// u32 ring index in the first four bytes of the next word.
struct CZEPTAHalfBandState {
    /// Word of the previous branch-1 output.
    static constexpr int32_t previousOutput(int32_t order) { return order; }
    /// First word of the branch-0 input ring.
    static constexpr int32_t branch0(int32_t order) { return order + 1; }
    /// First word of the branch-1 input ring.
    static constexpr int32_t branch1(int32_t order) { return order + 1 + 4 * (order / 2 + 1); }
    /// Word holding the ring index (doubles before it: 5N + 9).
    static constexpr int32_t ringIndex(int32_t order) { return 5 * order + 9; }
    /// Bytes of a state block.
    static constexpr int32_t bytes(int32_t order) { return ringIndex(order) * 8 + 4; }
    /// The ring index after initialisation.
    static constexpr uint32_t kInitialIndex = 3;
};

namespace zepta {

void flthbf2i(CZEPTAOp* op);
void flthbf4i(CZEPTAOp* op);
void flthbf6i(CZEPTAOp* op);
void flthbf8i(CZEPTAOp* op);
void flthbf10i(CZEPTAOp* op);
void flthbf12i(CZEPTAOp* op);
void flthbf14i(CZEPTAOp* op);
void flthbf16i(CZEPTAOp* op);
void flthbf2(CZEPTAOp* op);
void flthbf4(CZEPTAOp* op);
void flthbf6(CZEPTAOp* op);
void flthbf8(CZEPTAOp* op);
void flthbf10(CZEPTAOp* op);
void flthbf12(CZEPTAOp* op);
void flthbf14(CZEPTAOp* op);
void flthbf16(CZEPTAOp* op);

} // namespace zepta

} // namespace brm
