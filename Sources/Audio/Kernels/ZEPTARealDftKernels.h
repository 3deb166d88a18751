#pragma once
// The spectrum and real-FFT kernels of the partitioned convolution.
//
// Operands are arrays of doubles. A packed real spectrum of a frame of
// N = 2^q samples occupies the same N doubles: X0 (DC) at position 0, X(N/2)
// (Nyquist) at position 1, then bins 1 .. N/2 - 1 as (re, im) pairs from
// position 2. Transforms are unscaled both ways.
//
// ZEPTA_convacquire, ZEPTA_convmult and ZEPTA_convmultadd split the length
// word: count = bits 0..23, h = bits 24..31.
//  - convacquire (0 frame, 1 history, 2 input): for i = 0 .. count - 1, with
//    H = 2^h: v = input[i] * scalar; frame[H + i] = history[i];
//    history[i] = v; frame[i] = v (in this order per step).
//  - convmult (0 out, 1 a, 2 b): bins of a * b into out over count bins from
//    k0 = floor(scalar + 0.5), 2^h being the Nyquist bin: DC when k0 is 0,
//    Nyquist when the range ends there, complex products between. A count of
//    0 touches nothing.
//  - convmultadd: the same bins added into out.
// ZEPTA_rdftf / ZEPTA_rdfti (0 data, 1 FFT plan record, 2 work buffer):
// forward / inverse real FFT of operand 0 in place; the size comes from the
// plan, the length word is not used. Statuses of the FFT front end are not
// reported (a kernel returns nothing); a refused transform leaves the data as
// it was.
#include "Audio/Kernels/CZEPTAOp.h"

namespace brm {

namespace zepta {

void convacquire(CZEPTAOp* op);
void convmult(CZEPTAOp* op);
void convmultadd(CZEPTAOp* op);
void rdftf(CZEPTAOp* op);
void rdfti(CZEPTAOp* op);

/// The length word of the three packed-length kernels.
constexpr uint32_t packedLength(int32_t order, uint32_t count) {
    return (static_cast<uint32_t>(order) << 24) | (count & 0xFFFFFFu);
}

} // namespace zepta

} // namespace brm
