#pragma once
// The real-FFT drivers of processor levels 2 (SSSE3) and 4 (SSE4.1) and their
// entry members, which dispatch rows 2 and 3 name at those levels.
//
// Driver (src, dst, spec, work) -> status, with the contract of the drivers of
// the other levels (FFT/RealDftDrivers.h): null spec -8, specId other than
// kRealDftSpecId -17, null src -8, null dst -8, checked in this order with
// nothing touched on failure. By the plan's order class, the same at both
// levels:
// - orders 0 to 5: the level's direct kernel (scaled with scaleFactor when the
//   direction scales), src to dst;
// - order 6: the level's half-size complex kernel of 32 points (scaled the
//   same way) and the real split;
// - orders 7 to 17: the level's complex radix engine over N/2 points
//   (FFT/RealDftRadixSse.h), the scale pass over the N doubles when the
//   direction scales, and the real split;
// - orders 18 to 28: the level's large-order engine (FFT/RealDftLarge.h),
//   which scales its leaf rows itself, and the real split.
// The work buffer is the caller's from its first 32-byte boundary (workBytes +
// 32 bytes, as realDftGetSize reports), or, when the caller passes null, one
// allocated for the call (fftAllocBuffer; -9 with the data untouched when that
// fails). src may equal dst; distinct buffers must not overlap, and src is
// then only read. A plan works only with the drivers of the level that built
// it (realDftInit_ssse3, realDftInit_sse41), and these run only on a
// processor of that level.
#include "FFT/RealDftSpec.h"

#include <cstdint>

namespace brm::fft {

namespace l2 {
int32_t realDftForward_ssse3(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work);
int32_t realDftInverse_ssse3(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work);
/// Dispatch rows 2 and 3: the driver with (data, data, spec, work).
int32_t realDftForwardEntry_ssse3(double* data, const RealDftSpec* spec, uint8_t* work);
int32_t realDftInverseEntry_ssse3(double* data, const RealDftSpec* spec, uint8_t* work);
} // namespace l2

namespace l4 {
int32_t realDftForward_sse41(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work);
int32_t realDftInverse_sse41(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work);
/// Dispatch rows 2 and 3: the driver with (data, data, spec, work).
int32_t realDftForwardEntry_sse41(double* data, const RealDftSpec* spec, uint8_t* work);
int32_t realDftInverseEntry_sse41(double* data, const RealDftSpec* spec, uint8_t* work);
} // namespace l4

} // namespace brm::fft
