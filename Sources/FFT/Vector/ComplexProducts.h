#pragma once
// Element-by-element products of complex vectors, the spectral products of the
// partitioned FFT convolution.
//
// A complex vector is n elements of two doubles, real part first (16 bytes
// each); no alignment is required. a and b are read only; dst is written
// (mulComplex) or read and written (addProductComplex). dst may equal a or b,
// and a may equal b; other overlaps give results that depend on the level.
//
// Every member tests, in this order, a, b and dst for null (-8), then n < 1
// (-6), reading and writing nothing on failure; otherwise it runs its loop and
// returns 0. Arithmetic is IEEE double with one rounding per operation and no
// fused multiply-add:
//   product:   re = ar*br - ai*bi,             im = ai*br + ar*bi
//   levels 0-4 multiply-add: re = (dr + ar*br) - ai*bi,
//                            im = (di + ai*br) + ar*bi   (left to right)
//   level 5 multiply-add:    re = dr + (ar*br - ai*bi),
//                            im = di + (ai*br + ar*bi)
// So mulComplex gives the same bits on every level and alignment;
// addProductComplex the same bits on levels 0-4, level 5 may differ in the
// last place. Infinities and NaNs follow the formulas literally.
//
// The members keep no state and allocate nothing: any thread, also at once on
// different destinations. The single-precision multiply-add loops
// (addProductComplexFloatCore*) are reached by no operation.
#include <cstdint>

namespace brm::fft {

/// dst[k] = a[k] * b[k], k = 0 .. n-1, at the processor level's member.
int32_t mulComplex(const double* a, const double* b, double* dst, int32_t n);
/// dst[k] += a[k] * b[k], k = 0 .. n-1, at the processor level's member.
int32_t addProductComplex(const double* a, const double* b, double* dst, int32_t n);

// Members by level. Entries check and return a status; the loops (Core,
// Loop) take valid arguments and return nothing. A member may run only on a
// processor of its level.

namespace l0 { // levels 0 and 1 (SSE2 only)
int32_t mulComplex_sse2(const double* a, const double* b, double* dst, int32_t n);
void mulComplexCore(const double* a, const double* b, double* dst, int32_t n);
int32_t addProductComplex_sse2(const double* a, const double* b, double* dst, int32_t n);
void addProductComplexCore(const double* a, const double* b, double* dst, int32_t n);
/// dst[k] += a[k] * b[k] over n complex floats (8 bytes each); no checks.
void addProductComplexFloatCore(const float* a, const float* b, float* dst, int32_t n);
} // namespace l0

namespace l2 { // levels 2 and 3
int32_t addProductComplex_ssse3(const double* a, const double* b, double* dst, int32_t n);
void addProductComplexCore_ssse3(const double* a, const double* b, double* dst, int32_t n);
void addProductComplexFloatCore_ssse3(const float* a, const float* b, float* dst, int32_t n);
} // namespace l2

namespace l3 {
int32_t mulComplex_movbe(const double* a, const double* b, double* dst, int32_t n);
void mulComplexCore_movbe(const double* a, const double* b, double* dst, int32_t n);
} // namespace l3

namespace l4 {
int32_t addProductComplex_sse41(const double* a, const double* b, double* dst, int32_t n);
void addProductComplexCore_sse41(const double* a, const double* b, double* dst, int32_t n);
void addProductComplexFloatCore_sse41(const float* a, const float* b, float* dst, int32_t n);
} // namespace l4

namespace l5 {
int32_t mulComplex_avx(const double* a, const double* b, double* dst, int32_t n);
int32_t addProductComplex_avx(const double* a, const double* b, double* dst, int32_t n);
void addProductComplexCore_avx(const double* a, const double* b, double* dst, int32_t n);
/// The level-5 multiply-add loop with prefetch distances in bytes; prefetches
/// when the distance for a or for dst is non-zero.
void addProductComplexLoop_avx(const double* a, const double* b, double* dst, int32_t n, int32_t prefetchA,
                               int32_t prefetchB, int32_t prefetchDst);
} // namespace l5

} // namespace brm::fft
