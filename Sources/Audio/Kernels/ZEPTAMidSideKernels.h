#pragma once
// Mid/side coding, with and without gains on mid and side.
//
// Operands 0 and 1 written, 2 and 3 read, 4 the gain pair g0 g1. With
// d = (R − L)·(−0.5) and M = R + d, that is (L + R)/2 and (L − R)/2:
//   ZEPTA_msenc     M,                 d
//   ZEPTA_msdec     M + S,             M − S          (inputs M, S)
//   ZEPTA_msmodenc  M·g0,              d·g1
//   ZEPTA_msmoddec  M·g0 + S·g1,       M·g0 − S·g1    (inputs M, S)
//   ZEPTA_msmodinl  M·g0 + d·g1,       M·g0 − d·g1    (encode, scale, decode)
// Encoding halves, decoding does not scale, so decoding an encoding gives L
// and R back. Each sample reads both inputs before it writes either output,
// so an output may be either input at the same index (in place).
//
// A length below 1 does nothing. No kernel allocates, and the code is plain
// scalar C++ built without floating-point contraction.
#include "Audio/Kernels/CZEPTAOp.h"

namespace brm::zepta {

void msenc(CZEPTAOp* op);
void msdec(CZEPTAOp* op);
void msmodenc(CZEPTAOp* op);
void msmoddec(CZEPTAOp* op);
void msmodinl(CZEPTAOp* op);

} // namespace brm::zepta
