#pragma once
// The complex radix engine of processor levels 0 and 1 (SSE2 only).
//
// Forward: X[j] = sum_t x[t] e^(-2 pi i t j / n); inverse the same with
// e^(+2 pi i t j / n); neither scales. Points are two doubles, real part first.
//
// fftComplexForward / fftComplexInverse (src, dst, n, twiddles, bitRev, work):
//   n a power of two, at least 8; src and dst the same array or disjoint, any
//   8-byte alignment. The first pass gathers its inputs in bit-reversed order
//   through the plan's bitRevTable; the result is in natural order and the
//   interleaved layout. The data live in the work area between the first and
//   the last pass: dst when it is not src and is 16-byte aligned, otherwise the
//   work buffer (16 * n bytes, 16-byte aligned), which is then the only other
//   memory written. For n = 8 no table and no work buffer is read.
// fftComplexBlockForward / fftComplexBlockInverse (data, n, twiddles, work,
//   interleaveOutput): data already in bit-reversed order, transformed in
//   place; n is 16, 32 or a power of two of at least 128. Output in natural
//   order, interleaved when interleaveOutput is 1, otherwise in the lane-split
//   layout (per pair of points re[2q], re[2q+1], im[2q], im[2q+1]). The work
//   buffer is used only when data is not 16-byte aligned.
//
// Pass plan: a first pass of radix 4 (n = 16, 64) or 8 (otherwise), radix-8
// middle passes while more than 16 blocks remain, then 16 blocks: radix 4 and
// radix 4; 8 blocks: radix 8; 4 blocks: radix 4. The twiddle table holds one
// section per twiddled pass in this order (the plan set-up's paired records);
// the inverse conjugates each twiddle as it uses it. Every value is formed in
// a fixed order of IEEE double operations, so in-place, out-of-place and any
// alignment give the same bits.
//
// No checks, no state, no allocation; any thread, with a work buffer per call.
#include <cstdint>

namespace brm::fft::l0 {

void fftComplexForward(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                       double* work);
void fftComplexInverse(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                       double* work);
void fftComplexBlockForward(double* data, int64_t n, const double* twiddles, double* work, int32_t interleaveOutput);
void fftComplexBlockInverse(double* data, int64_t n, const double* twiddles, double* work, int32_t interleaveOutput);

} // namespace brm::fft::l0
