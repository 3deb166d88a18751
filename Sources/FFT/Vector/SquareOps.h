#pragma once
// Element-by-element squares: complex doubles in place (dispatch row 5,
// sqrComplexInPlace in FFT/Vector/CpuDispatch.h), and the square loops of the other
// element types that lie beside it (no operation of the system calls them).
//
// Element types, stored consecutively, no alignment required: float, complex
// float (two floats, real first), double, complex double (two doubles, real
// first), unsigned 8-bit, signed and unsigned 16-bit, complex 16-bit (two
// signed 16-bit, real first). n counts elements (complex elements for the
// complex types).
//
// Floating-point squares, one rounding per operation, no fused multiply-add:
//   real, every level:           x*x
//   complex (a, b), levels 0, 1, 4 and 5:
//                                re = a*a - b*b, im = a*b + a*b
//                                (level 5 forms a*b + b*a: the same bits)
//   complex, levels 2 and 3:     re = (a + b)*(a - b), im = a*b + a*b; the
//                                vector steps of sqrComplexFloatCore_ssse3
//                                (blocks of 8, tails of 4 and 2) form
//                                im = a*(b + b), which differs only when b + b
//                                overflows or the product is subnormal; its
//                                alignment step and last single element use
//                                a*b + a*b.
// So sqrComplexInPlace gives the same bits on levels 0, 1, 4 and 5; levels 2
// and 3 may differ in the last place, and near the top of the range in kind
// (a = b = 1e200: re is NaN on levels 0/1/4/5, 0 on levels 2/3).
//
// Integer squares with scale exponent s (any 32-bit value): the exact square
// (complex 16-bit (r, i): R = r*r - i*i and I = 2*r*i, I reaching 2^31) times
// 2^-s, rounded to nearest with ties to even, saturated to the destination
// type (0..255, 0..65535, -32768..32767 for each part apart). A large positive
// s gives 0, a large negative one saturates every nonzero value; no shift in
// the loops ever reaches its operand's width.
//
// sqrComplexInPlace members test data for null first (-8, whatever n), then
// n < 1 (-6), touching nothing on failure; otherwise they square in place and
// return 0. The loops (Core) test nothing: non-null pointers and n >= 1 are
// the caller's; dst either is src or does not overlap it. Nothing keeps state
// or allocates: any thread.
#include <cstdint>

namespace brm::fft {

namespace l0 { // levels 0 and 1 (SSE2 only)
int32_t sqrComplexInPlace_sse2(double* data, int32_t n);
void sqrComplexCore(const double* src, double* dst, int32_t n);
void sqrComplexFloatCore(const float* src, float* dst, int32_t n);
void sqrFloatCore(const float* src, float* dst, int32_t n);
void sqrDoubleCore(const double* src, double* dst, int32_t n);
void sqrUint8ScaledCore(const uint8_t* src, uint8_t* dst, int32_t n, int32_t scaleExp);
void sqrInt16ScaledCore(const int16_t* src, int16_t* dst, int32_t n, int32_t scaleExp);
void sqrUint16ScaledCore(const uint16_t* src, uint16_t* dst, int32_t n, int32_t scaleExp);
void sqrComplexInt16ScaledCore(const int16_t* src, int16_t* dst, int32_t n, int32_t scaleExp);
} // namespace l0

namespace l2 { // levels 2 and 3: loops of their own, with the level's complex formula
int32_t sqrComplexInPlace_ssse3(double* data, int32_t n);
void sqrComplexCore_ssse3(const double* src, double* dst, int32_t n);
void sqrComplexFloatCore_ssse3(const float* src, float* dst, int32_t n);
void sqrFloatCore_ssse3(const float* src, float* dst, int32_t n);
void sqrDoubleCore_ssse3(const double* src, double* dst, int32_t n);
} // namespace l2

namespace l4 { // a second copy of the level-0/1 loops
int32_t sqrComplexInPlace_sse41(double* data, int32_t n);
void sqrComplexCore_sse41(const double* src, double* dst, int32_t n);
void sqrComplexFloatCore_sse41(const float* src, float* dst, int32_t n);
void sqrFloatCore_sse41(const float* src, float* dst, int32_t n);
void sqrDoubleCore_sse41(const double* src, double* dst, int32_t n);
void sqrUint8ScaledCore_sse41(const uint8_t* src, uint8_t* dst, int32_t n, int32_t scaleExp);
void sqrInt16ScaledCore_sse41(const int16_t* src, int16_t* dst, int32_t n, int32_t scaleExp);
void sqrUint16ScaledCore_sse41(const uint16_t* src, uint16_t* dst, int32_t n, int32_t scaleExp);
void sqrComplexInt16ScaledCore_sse41(const int16_t* src, int16_t* dst, int32_t n, int32_t scaleExp);
} // namespace l4

namespace l5 { // its own 256-bit loop
int32_t sqrComplexInPlace_avx(double* data, int32_t n);
} // namespace l5

} // namespace brm::fft
