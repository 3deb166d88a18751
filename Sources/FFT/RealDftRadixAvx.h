#pragma once
// The complex radix engine of processor level 5 (AVX).
//
// Forward: X[j] = sum_t x[t] e^(-2 pi i t j / n); inverse the same with
// e^(+2 pi i t j / n); neither scales. Points are two doubles, real part first.
//
// fftComplexForward_avx / fftComplexInverse_avx (src, dst, n, twiddles, bitRev,
//   work): n a power of two from 16 to 131072; src and dst the same array or
//   disjoint, any 8-byte alignment. The first pass gathers its inputs in
//   bit-reversed order through the plan's bitRevTable; the result is in
//   natural order and the interleaved layout. Between the first and the last
//   pass the data live in the work area in the lane-split layout of width 4
//   (per group of four points re[4q..4q+3], im[4q..4q+3]): dst when it is not
//   src and is 32-byte aligned, otherwise the work buffer (16 * n bytes,
//   32-byte aligned), which is then the only other memory written.
// fftComplexBlockForward_avx / fftComplexBlockInverse_avx (data, n, twiddles,
//   work, interleaveOutput): data already in bit-reversed order, transformed
//   in place; n a power of two from 2048 to 131072. Output in natural order,
//   interleaved when interleaveOutput is 1, otherwise lane-split. The work
//   buffer is used only when data is not 32-byte aligned.
//
// Pass plan (the plan set-up's level-5 twiddle records follow it): up to 1024
// points a radix-8 first pass (radix 4 for n = 16), radix-8 middle passes,
// and radix-4/8 last passes; from 2048 points a radix-4 first pass, then the
// passes whose groups fit into 1024 points run chunk by chunk over 1024-point
// chunks of the work area, the rest over the whole of it, the last pass being
// radix 4. The twiddle table (32-byte aligned) holds one section per twiddled
// pass in that order; every chunk reads the chunk passes' sections from the
// table start. The inverse conjugates each twiddle as it uses it. Every value
// is formed in a fixed order of IEEE double operations, so in-place,
// out-of-place, any alignment and the block transforms on bit-reversed data
// give the same bits.
//
// No checks, no state, no allocation; any thread, with a work buffer per call.
#include <cstdint>

namespace brm::fft::l5 {

void fftComplexForward_avx(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                           double* work);
void fftComplexInverse_avx(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                           double* work);
void fftComplexBlockForward_avx(double* data, int64_t n, const double* twiddles, double* work,
                                int32_t interleaveOutput);
void fftComplexBlockInverse_avx(double* data, int64_t n, const double* twiddles, double* work,
                                int32_t interleaveOutput);

} // namespace brm::fft::l5
