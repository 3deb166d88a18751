#pragma once
// The element-wise kernels: copying, sums, extremes, gains, crossmixing,
// fills and the tiny alternating offsets that keep signals away from
// subnormal values.
//
// Operands are arrays of doubles; `length` is an i32 count n and a kernel with
// n < 1 touches nothing. Every formula is evaluated exactly as written, left
// to right, once per element in increasing index order, so the output may be
// any of the inputs (in place) and the result equals the plain loop. The code
// is plain scalar C++ built without floating-point contraction.
//
// The noise-offset kernels (ZEPTA_denorm, ZEPTA_denormn) keep a u32 state in
// the first 4 bytes of operand 1: per element r = r·30013 + 30011 (mod 2^32),
// stored back, and bit 23 of r picks the sign of the ±1e-11 offset.
#include "Audio/Kernels/CZEPTAOp.h"

namespace brm {

namespace zepta {

void copy(CZEPTAOp* op);
void addcid(CZEPTAOp* op);
void add2(CZEPTAOp* op);
void add2i(CZEPTAOp* op);
void add3(CZEPTAOp* op);
void add4(CZEPTAOp* op);
void max2(CZEPTAOp* op);
void max3(CZEPTAOp* op);
void max4(CZEPTAOp* op);
void min2(CZEPTAOp* op);
void min3(CZEPTAOp* op);
void min4(CZEPTAOp* op);
void mix(CZEPTAOp* op);
void add2mul(CZEPTAOp* op);
void add3mul(CZEPTAOp* op);
void mulc(CZEPTAOp* op);
void mulci(CZEPTAOp* op);
void mul2(CZEPTAOp* op);
void mul2addi(CZEPTAOp* op);
void div2(CZEPTAOp* op);
void abs(CZEPTAOp* op);
void fill0(CZEPTAOp* op);
void fillc(CZEPTAOp* op);
void filld(CZEPTAOp* op);
void denorm(CZEPTAOp* op);
void denormn(CZEPTAOp* op);

/// The noise generator's step: r·30013 + 30011 modulo 2^32.
inline uint32_t nextNoiseState(uint32_t r) { return r * 30013u + 30011u; }

} // namespace zepta

} // namespace brm
