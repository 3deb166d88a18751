// The split-array, column-pair and final radix-8 forms of the complex
// transforms of processor level 4 (SSE4.1).
#include "FFT/RealDftRadixSplitArrays.h"

#include <cstdint>

namespace brm::fft::l4 {
namespace {
#define BRM_FFT_RADIX_SSE_LEVEL_FILE
#include "FFT/RealDftRadixSseAlgorithms.inl"
#include "FFT/RealDftRadixSplitArraysAlgorithms.inl"
#undef BRM_FFT_RADIX_SSE_LEVEL_FILE
} // namespace

void fftComplexForwardSplit_sse41(const double* srcRe, const double* srcIm, double* dstRe, double* dstIm, int32_t n,
                                  const double* twiddles, const int32_t* bitRev, double* work) {
    complexSplitTransform<false>(srcRe, srcIm, dstRe, dstIm, n, twiddles, bitRev, work);
}

void fftComplexInverseSplit_sse41(const double* srcRe, const double* srcIm, double* dstRe, double* dstIm, int32_t n,
                                  const double* twiddles, const int32_t* bitRev, double* work) {
    complexSplitTransform<true>(srcRe, srcIm, dstRe, dstIm, n, twiddles, bitRev, work);
}

void fftComplexBlockForwardSplit_sse41(double* re, double* im, int64_t n, const double* twiddles, double* work) {
    blockSplitTransform<false>(re, im, n, twiddles, work);
}

void fftComplexBlockInverseSplit_sse41(double* re, double* im, int64_t n, const double* twiddles, double* work) {
    blockSplitTransform<true>(re, im, n, twiddles, work);
}

void fftColumnPairForward_sse41(const double* src, double* dst, int64_t n, const double* twiddles,
                                const int32_t* bitRev, double* work) {
    columnPairTransform<false>(src, dst, n, twiddles, bitRev, work);
}

void fftColumnPairInverse_sse41(const double* src, double* dst, int64_t n, const double* twiddles,
                                const int32_t* bitRev, double* work) {
    columnPairTransform<true>(src, dst, n, twiddles, bitRev, work);
}

void fftColumnPairForwardSplit_sse41(const double* srcRe, const double* srcIm, double* dst, int64_t n,
                                     const double* twiddles, const int32_t* bitRev) {
    columnPairSplitTransform<false>(srcRe, srcIm, dst, n, twiddles, bitRev);
}

void fftColumnPairInverseSplit_sse41(const double* srcRe, const double* srcIm, double* dst, int64_t n,
                                     const double* twiddles, const int32_t* bitRev) {
    columnPairSplitTransform<true>(srcRe, srcIm, dst, n, twiddles, bitRev);
}

void fftRadix8FinalPassForward_sse41(const double* in, double* out, int64_t s, int64_t count,
                                     const double* twiddles) {
    radix8FinalPassInterleaved<false>(in, out, s, count, twiddles);
}

void fftRadix8FinalPassInverse_sse41(const double* in, double* out, int64_t s, int64_t count,
                                     const double* twiddles) {
    radix8FinalPassInterleaved<true>(in, out, s, count, twiddles);
}

void fftRadix8FinalPassForwardSplit_sse41(const double* in, double* outRe, double* outIm, int64_t s, int32_t count,
                                          const double* twiddles) {
    radix8FinalPassSplit<false>(in, outRe, outIm, s, count, twiddles);
}

void fftRadix8FinalPassInverseSplit_sse41(const double* in, double* outRe, double* outIm, int64_t s, int32_t count,
                                          const double* twiddles) {
    radix8FinalPassSplit<true>(in, outRe, outIm, s, count, twiddles);
}

} // namespace brm::fft::l4
