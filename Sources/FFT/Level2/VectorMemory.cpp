// Zeroing, scaling and block copies of processor level 2 (SSSE3).
#include "FFT/Vector/VectorMemory.h"

#include "FFT/FftStatus.h"

#include <tmmintrin.h>

namespace brm::fft::l2 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/Vector/ZeroBytesLoops.inl"
#include "FFT/Vector/CopyBytesLoops.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

// Returns dst as memset does; its address is what the checked entries below receive as their
// zeroing routine.
void* zeroBytesCore_ssse3(void* dst, size_t n) {
    zeroBytesSse2(dst, n);
    return dst;
}

int32_t zeroBytes_ssse3(void* dst, int64_t n) { return checkedZeroBytes(dst, n, &zeroBytesCore_ssse3); }

int32_t zeroDoubles_ssse3(double* data, int32_t n) { return checkedZeroDoubles(data, n, &zeroBytesCore_ssse3); }

// The source comes first here, the reverse of memcpy's argument order.
void* copyBytesCore_ssse3(const void* src, void* dst, size_t n) {
    copyLinesSsse3(src, dst, n);
    return dst;
}

int32_t copyComplex_ssse3(const void* src, void* dst, int32_t n) {
    return checkedCopy(src, dst, n, &copyBytesCore_ssse3);
}

// Hands over zeroDoubles_ssse3 and not the bare core: it counts in doubles and returns a status,
// while the core counts in bytes and returns a pointer.
int32_t realDftScaleInPlace_ssse3(double factor, double* data, int32_t n) {
    return checkedScale(factor, data, n, &zeroDoubles_ssse3);
}

} // namespace brm::fft::l2
