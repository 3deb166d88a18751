// The split-array, column-pair and final radix-8 forms of the complex
// transforms of levels 2 and 4 (contract in FFT/RealDftRadixSplitArrays.h):
// the level's entry points over FFT/RealDftRadixSseAlgorithms.inl and
// FFT/RealDftRadixSplitArraysAlgorithms.inl. Include only inside a level's
// namespace (outside any anonymous namespace), after defining
// BRM_FFT_LEVEL_NAME(name), a member's name at the level (name##_ssse3 at
// level 2, name##_sse41 at level 4), so each level compiles its own copy with
// its own flags.
#ifndef BRM_FFT_LEVEL_NAME
#error "RealDftRadixSplitArraysLevel.inl belongs inside a level's split-array file"
#endif

namespace {
#define BRM_FFT_RADIX_SSE_LEVEL_FILE
#include "FFT/RealDftRadixSseAlgorithms.inl"
#include "FFT/RealDftRadixSplitArraysAlgorithms.inl"
#undef BRM_FFT_RADIX_SSE_LEVEL_FILE
} // namespace

void BRM_FFT_LEVEL_NAME(fftComplexForwardSplit)(const double* srcRe, const double* srcIm, double* dstRe, double* dstIm,
                                                int32_t n, const double* twiddles, const int32_t* bitRev,
                                                double* work) {
    complexSplitTransform<false>(srcRe, srcIm, dstRe, dstIm, n, twiddles, bitRev, work);
}

void BRM_FFT_LEVEL_NAME(fftComplexInverseSplit)(const double* srcRe, const double* srcIm, double* dstRe, double* dstIm,
                                                int32_t n, const double* twiddles, const int32_t* bitRev,
                                                double* work) {
    complexSplitTransform<true>(srcRe, srcIm, dstRe, dstIm, n, twiddles, bitRev, work);
}

void BRM_FFT_LEVEL_NAME(fftComplexBlockForwardSplit)(double* re, double* im, int64_t n, const double* twiddles,
                                                     double* work) {
    blockSplitTransform<false>(re, im, n, twiddles, work);
}

void BRM_FFT_LEVEL_NAME(fftComplexBlockInverseSplit)(double* re, double* im, int64_t n, const double* twiddles,
                                                     double* work) {
    blockSplitTransform<true>(re, im, n, twiddles, work);
}

void BRM_FFT_LEVEL_NAME(fftColumnPairForward)(const double* src, double* dst, int64_t n, const double* twiddles,
                                              const int32_t* bitRev, double* work) {
    columnPairTransform<false>(src, dst, n, twiddles, bitRev, work);
}

void BRM_FFT_LEVEL_NAME(fftColumnPairInverse)(const double* src, double* dst, int64_t n, const double* twiddles,
                                              const int32_t* bitRev, double* work) {
    columnPairTransform<true>(src, dst, n, twiddles, bitRev, work);
}

void BRM_FFT_LEVEL_NAME(fftColumnPairForwardSplit)(const double* srcRe, const double* srcIm, double* dst, int64_t n,
                                                   const double* twiddles, const int32_t* bitRev) {
    columnPairSplitTransform<false>(srcRe, srcIm, dst, n, twiddles, bitRev);
}

void BRM_FFT_LEVEL_NAME(fftColumnPairInverseSplit)(const double* srcRe, const double* srcIm, double* dst, int64_t n,
                                                   const double* twiddles, const int32_t* bitRev) {
    columnPairSplitTransform<true>(srcRe, srcIm, dst, n, twiddles, bitRev);
}

void BRM_FFT_LEVEL_NAME(fftRadix8FinalPassForward)(const double* in, double* out, int64_t s, int64_t count,
                                                   const double* twiddles) {
    radix8FinalPassInterleaved<false>(in, out, s, count, twiddles);
}

void BRM_FFT_LEVEL_NAME(fftRadix8FinalPassInverse)(const double* in, double* out, int64_t s, int64_t count,
                                                   const double* twiddles) {
    radix8FinalPassInterleaved<true>(in, out, s, count, twiddles);
}

void BRM_FFT_LEVEL_NAME(fftRadix8FinalPassForwardSplit)(const double* in, double* outRe, double* outIm, int64_t s,
                                                        int32_t count, const double* twiddles) {
    radix8FinalPassSplit<false>(in, outRe, outIm, s, count, twiddles);
}

void BRM_FFT_LEVEL_NAME(fftRadix8FinalPassInverseSplit)(const double* in, double* outRe, double* outIm, int64_t s,
                                                        int32_t count, const double* twiddles) {
    radix8FinalPassSplit<true>(in, outRe, outIm, s, count, twiddles);
}
