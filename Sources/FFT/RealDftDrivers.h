#pragma once
// The real-FFT drivers: the entry members behind realDftForward and
// realDftInverse (dispatch rows 2 and 3), the forward and inverse drivers of
// each level, and the work buffer they obtain when the caller passes none.
//
// Driver (src, dst, spec, work) -> status. Checks, in this order, touching
// nothing on failure: null spec -8, specId other than kRealDftSpecId -17, null
// src -8, null dst -8. Then by the plan's order class:
// - direct: the level's direct kernel (scaled with scaleFactor when the
//   direction scales), src to dst;
// - otherwise the half-size complex transform and the real split: forward
//   runs the complex transform src to dst, folds element 0 into X0 and X(N/2)
//   and splits in place; inverse writes element 0 from X0 and X(N/2), runs the
//   inverse split src to dst and then the complex transform in place on dst.
//   The half-size kernel (order 6) scales itself; after the radix engine
//   (orders 7 to 15) the scale pass runs over the N doubles; from order 16 the
//   large-order engine (FFT/RealDftLarge.h) runs src to dst (inverse: in place
//   on dst) and scales its leaf rows itself.
// A plan's workBytes > 0 needs a work buffer: the caller's `work`, used from
// its first 32-byte boundary (so it needs workBytes + 32 bytes, the size that
// realDftGetSize reports), or, when work is null, one the driver allocates and
// releases within the call (-9 when that fails, data untouched). The audio
// path always passes a work buffer; fftAllocBufferCount() lets a caller check
// that no transform allocated. src may equal dst (the entry members always
// pass one buffer as both); distinct buffers must not overlap and src is then
// only read. A plan works only with the drivers of the level that built it.
#include "FFT/RealDftSpec.h"

#include <cstdint>

namespace brm::fft {

/// A 32-byte aligned block of at least `size` bytes (alignedMalloc), or null
/// for a size below 1 (nothing allocated) or when the heap refuses.
void* fftAllocBuffer(int32_t size);
/// Releases a block from fftAllocBuffer; null does nothing.
void fftFreeBuffer(void* buffer);
/// Blocks fftAllocBuffer has handed out since load (debug counter).
int64_t fftAllocBufferCount();
/// Tests only: the next `count` calls of fftAllocBuffer with a valid size
/// fail as an exhausted heap would (0 restores normal behaviour).
void failFftAllocBufferForTest(int32_t count);

namespace l0 { // levels 0 and 1
int32_t realDftForward_sse2(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work);
int32_t realDftInverse_sse2(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work);
/// Dispatch rows 2 and 3: the driver with (data, data, spec, work).
int32_t realDftForwardEntry_sse2(double* data, const RealDftSpec* spec, uint8_t* work);
int32_t realDftInverseEntry_sse2(double* data, const RealDftSpec* spec, uint8_t* work);
} // namespace l0

} // namespace brm::fft
