// The split-array, column-pair and final radix-8 forms of the complex
// transforms of processor level 2 (SSSE3).
#include "FFT/RealDftRadixSplitArrays.h"

#include <cstdint>

namespace brm::fft::l2 {
namespace {
#define BRM_FFT_RADIX_SSE_LEVEL_FILE
#include "FFT/RealDftRadixSseAlgorithms.inl"
#include "FFT/RealDftRadixSplitArraysAlgorithms.inl"
#undef BRM_FFT_RADIX_SSE_LEVEL_FILE
} // namespace

void fftComplexForwardSplit_ssse3(const double* srcRe, const double* srcIm, double* dstRe, double* dstIm, int32_t n,
                                  const double* twiddles, const int32_t* bitRev, double* work) {
    complexSplitTransform<false>(srcRe, srcIm, dstRe, dstIm, n, twiddles, bitRev, work);
}

void fftComplexInverseSplit_ssse3(const double* srcRe, const double* srcIm, double* dstRe, double* dstIm, int32_t n,
                                  const double* twiddles, const int32_t* bitRev, double* work) {
    complexSplitTransform<true>(srcRe, srcIm, dstRe, dstIm, n, twiddles, bitRev, work);
}

void fftComplexBlockForwardSplit_ssse3(double* re, double* im, int64_t n, const double* twiddles, double* work) {
    blockSplitTransform<false>(re, im, n, twiddles, work);
}

void fftComplexBlockInverseSplit_ssse3(double* re, double* im, int64_t n, const double* twiddles, double* work) {
    blockSplitTransform<true>(re, im, n, twiddles, work);
}

void fftColumnPairForward_ssse3(const double* src, double* dst, int64_t n, const double* twiddles,
                                const int32_t* bitRev, double* work) {
    columnPairTransform<false>(src, dst, n, twiddles, bitRev, work);
}

void fftColumnPairInverse_ssse3(const double* src, double* dst, int64_t n, const double* twiddles,
                                const int32_t* bitRev, double* work) {
    columnPairTransform<true>(src, dst, n, twiddles, bitRev, work);
}

void fftColumnPairForwardSplit_ssse3(const double* srcRe, const double* srcIm, double* dst, int64_t n,
                                     const double* twiddles, const int32_t* bitRev) {
    columnPairSplitTransform<false>(srcRe, srcIm, dst, n, twiddles, bitRev);
}

void fftColumnPairInverseSplit_ssse3(const double* srcRe, const double* srcIm, double* dst, int64_t n,
                                     const double* twiddles, const int32_t* bitRev) {
    columnPairSplitTransform<true>(srcRe, srcIm, dst, n, twiddles, bitRev);
}

void fftRadix8FinalPassForward_ssse3(const double* in, double* out, int64_t s, int64_t count,
                                     const double* twiddles) {
    radix8FinalPassInterleaved<false>(in, out, s, count, twiddles);
}

void fftRadix8FinalPassInverse_ssse3(const double* in, double* out, int64_t s, int64_t count,
                                     const double* twiddles) {
    radix8FinalPassInterleaved<true>(in, out, s, count, twiddles);
}

void fftRadix8FinalPassForwardSplit_ssse3(const double* in, double* outRe, double* outIm, int64_t s, int32_t count,
                                          const double* twiddles) {
    radix8FinalPassSplit<false>(in, outRe, outIm, s, count, twiddles);
}

void fftRadix8FinalPassInverseSplit_ssse3(const double* in, double* outRe, double* outIm, int64_t s, int32_t count,
                                          const double* twiddles) {
    radix8FinalPassSplit<true>(in, outRe, outIm, s, count, twiddles);
}

} // namespace brm::fft::l2
