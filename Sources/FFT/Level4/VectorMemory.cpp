// Zeroing, scaling and block copies of processor level 4 (SSE4.1).
#include "FFT/Vector/VectorMemory.h"

#include "FFT/FftStatus.h"

#include <smmintrin.h>

namespace brm::fft::l4 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/Vector/ZeroBytesLoops.inl"
#include "FFT/Vector/CopyBytesLoops.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

// Supplies this level's raw zeroing and copying loops, then passes them by pointer to shared
// checked wrappers, which return a status. The raw cores take a byte count and return dst.
void* zeroBytesCore_sse41(void* dst, size_t n) {
    zeroBytesSse2(dst, n);
    return dst;
}

int32_t zeroBytes_sse41(void* dst, int64_t n) { return checkedZeroBytes(dst, n, &zeroBytesCore_sse41); }

int32_t zeroDoubles_sse41(double* data, int32_t n) { return checkedZeroDoubles(data, n, &zeroBytesCore_sse41); }

// The source comes first, the reverse of memcpy, so the two are not interchangeable.
void* copyBytesCore_sse41(const void* src, void* dst, size_t n) {
    copyLinesSsse3(src, dst, n);
    return dst;
}

int32_t copyComplex_sse41(const void* src, void* dst, int32_t n) {
    return checkedCopy(src, dst, n, &copyBytesCore_sse41);
}

// Scaling borrows this level's zeroing entry, which brings its own checks.
int32_t realDftScaleInPlace_sse41(double factor, double* data, int32_t n) {
    return checkedScale(factor, data, n, &zeroDoubles_sse41);
}

} // namespace brm::fft::l4
