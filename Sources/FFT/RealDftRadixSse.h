#pragma once
// The complex radix engines and block cores of processor levels 2 (SSSE3) and
// 4 (SSE4.1): one algorithm, compiled once per level; the two members of each
// operation give the same bits.
//
// Forward: X[k] = sum_j x[j] e^(-2 pi i j k / n); inverse the same with
// e^(+2 pi i j k / n); neither scales. Points are two doubles, real part first.
//
// fftComplexForward_* / fftComplexInverse_* (src, dst, n, twiddles, bitRev,
//   work): n = 8 or a power of two from 16 to 65536; src and dst the same
//   array or disjoint, any 8-byte alignment; result in natural order,
//   interleaved. The first pass gathers its groups in bit-reversed order
//   through the plan's bit-reverse index table (n/4 entries 2 rev(g), then a
//   closing 0); the later passes read the plan's radix twiddle table, which
//   they use up to 16 (n - R1) bytes (R1 the first radix). Between the passes
//   the data sit in the work area in the paired layout: dst when it is not src
//   and is 16-byte aligned, otherwise `work` (16 n bytes, 16-byte aligned),
//   which is then the only other memory written. n = 8 reads no table and no
//   work buffer (both may be null), also in place.
// fftComplexBlockForward_* / fftComplexBlockInverse_* (data, n, twiddles, work,
//   layoutFlag): n a power of two from 16 to 65536, data already in
//   bit-reversed order, transformed in place; output in natural order,
//   interleaved when layoutFlag is 1 and in the paired layout (per two points
//   Re 2u, Re 2u+1, Im 2u, Im 2u+1) for any other value. The work buffer is
//   used only when data is not 16-byte aligned.
//
// Pass plan: a first pass of radix 4 (n = 16, 32, 128, 256, 1024) or 8
// (otherwise) without twiddles; twiddled passes of radix 4 while 16, 32 or
// 128 sub-transforms remain and radix 8 while any other count above 8 does;
// a final radix-8 (8 left) or radix-4 (4 left) pass. So 64: 8 8; 128: 4 4 8;
// 1024: 4 8 4 8; 2048: 8 8 4 8; 65536: 8 8 8 4 4 8. The eighth-turn products
// use c = 0.7071067811865475 (one unit in the last place below the correctly
// rounded sqrt(1/2)) as (f + (-i f)) c and (f - (-i f)) (-c).
//
// No checks, no state, no allocation; any thread, with a work buffer per call.
// A level's members run only on a processor of that level.
#include <cstdint>

namespace brm::fft {

namespace l2 {
void fftComplexForward_ssse3(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                             double* work);
void fftComplexInverse_ssse3(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                             double* work);
void fftComplexBlockForward_ssse3(double* data, int64_t n, const double* twiddles, double* work, int32_t layoutFlag);
void fftComplexBlockInverse_ssse3(double* data, int64_t n, const double* twiddles, double* work, int32_t layoutFlag);
} // namespace l2

namespace l4 {
void fftComplexForward_sse41(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                             double* work);
void fftComplexInverse_sse41(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                             double* work);
void fftComplexBlockForward_sse41(double* data, int64_t n, const double* twiddles, double* work, int32_t layoutFlag);
void fftComplexBlockInverse_sse41(double* data, int64_t n, const double* twiddles, double* work, int32_t layoutFlag);
} // namespace l4

} // namespace brm::fft
