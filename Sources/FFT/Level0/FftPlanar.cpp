// The planar complex transforms of processor levels 0 and 1 (SSE2 only).
#include "FFT/FftPlanar.h"

#include <cstdint>

namespace brm::fft::l0 {
namespace {
// Forward and inverse complex transforms on separate real and imaginary arrays, two doubles per
// SSE2 vector. The public functions only fix the direction as a template argument, so both
// directions share one body. Natural-order input goes through planarTransform, bit-reversed input
// through planarBlockTransform.
constexpr int kPlanarLanes = 2;
#define BRM_FFT_PLANAR_LEVEL_FILE
#include "FFT/FftPlanarAlgorithms.inl"
#undef BRM_FFT_PLANAR_LEVEL_FILE

template <bool Inverse>
void planarTransform(const double* reIn, const double* imIn, double* reOut, double* imOut, int64_t n,
                     const double* twiddles, const int32_t* bitRev, double* work) {
    // Returns before planarEngine, so twiddles, bitRev and work are not touched for this size.
    if (n == 8) {
        // All eight points are read before any is written.
        Cx<double> x[8], y[8];
        for (int q = 0; q < 8; ++q)
            x[q] = Cx<double>{reIn[q], imIn[q]};
        f8<Inverse, true>(x, y);
        for (int q = 0; q < 8; ++q) {
            reOut[q] = y[q].re;
            imOut[q] = y[q].im;
        }
        return;
    }
    planarEngine<Inverse>(reIn, imIn, reOut, imOut, n, twiddles, bitRev, work);
}

// Takes no bitRev because the input is already permuted.
template <bool Inverse>
void planarBlockTransform(double* re, double* im, int64_t n, const double* twiddles, double* work) {
    planarBlockFirstPass<Inverse>(re, im, work, n);
    // Must follow the first pass, which leaves its result in work; this call reads it there and
    // writes back to re and im. The length passed is 4 for n = 16, leaving a factor of 4, and
    // otherwise 8: n = 32 leaves 4, n = 128 leaves 16.
    planarPasses<Inverse>(work, re, im, n, n == 16 ? 4 : 8, twiddles);
}
} // namespace

void fftPlanarForward(const double* reIn, const double* imIn, double* reOut, double* imOut, int32_t n,
                      const double* twiddles, const int32_t* bitRev, double* work) {
    planarTransform<false>(reIn, imIn, reOut, imOut, n, twiddles, bitRev, work);
}

void fftPlanarInverse(const double* reIn, const double* imIn, double* reOut, double* imOut, int32_t n,
                      const double* twiddles, const int32_t* bitRev, double* work) {
    planarTransform<true>(reIn, imIn, reOut, imOut, n, twiddles, bitRev, work);
}

void fftPlanarBlockForward(double* re, double* im, int64_t n, const double* twiddles, double* work) {
    planarBlockTransform<false>(re, im, n, twiddles, work);
}

void fftPlanarBlockInverse(double* re, double* im, int64_t n, const double* twiddles, double* work) {
    planarBlockTransform<true>(re, im, n, twiddles, work);
}

} // namespace brm::fft::l0
