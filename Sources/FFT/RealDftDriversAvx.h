#pragma once
// The real-FFT drivers of processor level 5 (AVX) and their entry members,
// which dispatch rows 2 and 3 name at level 5.
//
// Driver (src, dst, spec, work) -> status, with the contract of the drivers of
// the other levels (FFT/RealDftDrivers.h): null spec -8, specId other than
// kRealDftSpecId -17, null src -8, null dst -8, checked in this order with
// nothing touched on failure. By the plan's order class at level 5:
// - orders 0 to 4: the level's direct kernel (scaled with scaleFactor when the
//   direction scales), src to dst;
// - orders 5 to 7: the level's half-size complex kernel of 16, 32 or 64 points
//   (scaled the same way) and the real split;
// - orders 8 to 18: the AVX complex radix engine over N/2 points, the scale
//   pass over the N doubles when the direction scales, and the real split;
// - orders 19 to 28: the level's large-order engine (FFT/RealDftLarge.h),
//   which scales its leaf rows itself, and the real split.
// The work buffer is the caller's from its first 32-byte boundary (workBytes +
// 32 bytes, as realDftGetSize reports), or, when the caller passes null, one
// allocated for the call (fftAllocBuffer; -9 with the data untouched when that
// fails). src may equal dst; distinct buffers must not overlap, and src is
// then only read. A plan works only with the drivers of the level that built
// it (realDftInit_avx), and these run only on a processor with AVX.
#include "FFT/RealDftSpec.h"

#include <cstdint>

namespace brm::fft::l5 {

int32_t realDftForward_avx(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work);
int32_t realDftInverse_avx(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work);
/// Dispatch rows 2 and 3: the driver with (data, data, spec, work).
int32_t realDftForwardEntry_avx(double* data, const RealDftSpec* spec, uint8_t* work);
int32_t realDftInverseEntry_avx(double* data, const RealDftSpec* spec, uint8_t* work);

} // namespace brm::fft::l5
