// The complex radix engine and block cores of processor level 2 (SSSE3).
#include "FFT/RealDftRadixSse.h"

#include <cstdint>

namespace brm::fft::l2 {
namespace {
#define BRM_FFT_RADIX_SSE_LEVEL_FILE
#include "FFT/RealDftRadixSseAlgorithms.inl"
#undef BRM_FFT_RADIX_SSE_LEVEL_FILE
} // namespace

// The direction is a template argument, false for forward and true for inverse, so it is fixed at
// compile time and not tested at run time.
void fftComplexForward_ssse3(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                             double* work) {
    complexTransform<false>(src, dst, n, twiddles, bitRev, work);
}

void fftComplexInverse_ssse3(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                             double* work) {
    complexTransform<true>(src, dst, n, twiddles, bitRev, work);
}

// Unlike the src/dst form, this takes a single data array and no bitRev table; layoutFlag is
// passed on unchanged, and work is a separate buffer supplied by the caller.
void fftComplexBlockForward_ssse3(double* data, int64_t n, const double* twiddles, double* work, int32_t layoutFlag) {
    blockTransform<false>(data, n, twiddles, work, layoutFlag);
}

void fftComplexBlockInverse_ssse3(double* data, int64_t n, const double* twiddles, double* work, int32_t layoutFlag) {
    blockTransform<true>(data, n, twiddles, work, layoutFlag);
}

} // namespace brm::fft::l2
