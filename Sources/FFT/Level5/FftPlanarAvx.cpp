// The planar complex transforms of processor level 5 (AVX).
//
// Up to 1024 points the engines run the shared planar passes. From 2048
// points the level's plan has a radix-4 first pass, chunk passes and global
// passes; there the planar forms pair the input into the work area (the
// engines gathering it in bit-reversed order), run the level's block transform
// on it in place, with its lane-split output, and write that out to the planar
// arrays. The block transform on bit-reversed points computes exactly what the
// engine computes, so the bits are the interleaved forms'.
#include "FFT/FftPlanar.h"

#include "FFT/RealDftRadixAvx.h"

#include <cstdint>

namespace brm::fft::l5 {
namespace {
constexpr int kPlanarLanes = 4;
#define BRM_FFT_PLANAR_LEVEL_FILE
#include "FFT/FftPlanarAlgorithms.inl"
#undef BRM_FFT_PLANAR_LEVEL_FILE

/// The lane-split (width 4) work area written out to the planar arrays.
void laneSplitToPlanar(const double* area, double* re, double* im, int64_t n) {
    for (int64_t p = 0; p < n; p += 4) {
        storeW(re + p, loadW(area + 2 * p));
        storeW(im + p, loadW(area + 2 * p + 4));
    }
}

template <bool Inverse>
void runBlock(double* work, int64_t n, const double* twiddles) {
    if constexpr (Inverse)
        fftComplexBlockInverse_avx(work, n, twiddles, nullptr, 0);
    else
        fftComplexBlockForward_avx(work, n, twiddles, nullptr, 0);
}

template <bool Inverse>
void planarTransform(const double* reIn, const double* imIn, double* reOut, double* imOut, int64_t n,
                     const double* twiddles, const int32_t* bitRev, double* work) {
    if (n <= 1024) {
        planarEngine<Inverse>(reIn, imIn, reOut, imOut, n, twiddles, bitRev, work);
        return;
    }
    // Point 4q + i of the bit-reversed order is x[rev2(i) n/4 + bitRev[q]/2].
    const int64_t quarter = n / 4;
    for (int64_t q = 0; q < quarter; ++q) {
        const int64_t base = bitRev[q] >> 1;
        double* u = work + 8 * q;
        for (int i = 0; i < 4; ++i) {
            const int64_t t = base + kRev2[i] * quarter;
            u[2 * i] = reIn[t];
            u[2 * i + 1] = imIn[t];
        }
    }
    runBlock<Inverse>(work, n, twiddles);
    laneSplitToPlanar(work, reOut, imOut, n);
}

template <bool Inverse>
void planarBlockTransform(double* re, double* im, int64_t n, const double* twiddles, double* work) {
    for (int64_t t = 0; t < n; ++t) {
        work[2 * t] = re[t];
        work[2 * t + 1] = im[t];
    }
    runBlock<Inverse>(work, n, twiddles);
    laneSplitToPlanar(work, re, im, n);
}
} // namespace

void fftPlanarForward_avx(const double* reIn, const double* imIn, double* reOut, double* imOut, int32_t n,
                          const double* twiddles, const int32_t* bitRev, double* work) {
    planarTransform<false>(reIn, imIn, reOut, imOut, n, twiddles, bitRev, work);
}

void fftPlanarInverse_avx(const double* reIn, const double* imIn, double* reOut, double* imOut, int32_t n,
                          const double* twiddles, const int32_t* bitRev, double* work) {
    planarTransform<true>(reIn, imIn, reOut, imOut, n, twiddles, bitRev, work);
}

void fftPlanarBlockForward_avx(double* re, double* im, int64_t n, const double* twiddles, double* work) {
    planarBlockTransform<false>(re, im, n, twiddles, work);
}

void fftPlanarBlockInverse_avx(double* re, double* im, int64_t n, const double* twiddles, double* work) {
    planarBlockTransform<true>(re, im, n, twiddles, work);
}

} // namespace brm::fft::l5
