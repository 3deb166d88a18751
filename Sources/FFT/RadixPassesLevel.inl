// The column passes and block moves of the large-order engine for levels 0/1,
// 2 and 4 (contract in FFT/RadixPasses.h): the level's eight entry points over
// FFT/RadixPassesAlgorithms.inl and FFT/Vector/BlockMovesAlgorithms.inl in the paired
// layout. Include only inside a level's namespace (outside any anonymous
// namespace), after defining BRM_FFT_LEVEL_NAME(name), a member's name at the
// level (name itself at levels 0/1, name##_ssse3 at level 2, name##_sse41 at
// level 4), so each level compiles its own copy with its own flags.
#ifndef BRM_FFT_LEVEL_NAME
#error "RadixPassesLevel.inl belongs inside a level's radix-pass file"
#endif

namespace {
constexpr int kLanes = 2;
#define BRM_FFT_RADIX_PASSES_LEVEL_FILE
#include "FFT/RadixPassesAlgorithms.inl"
#include "FFT/Vector/BlockMovesAlgorithms.inl"
#undef BRM_FFT_RADIX_PASSES_LEVEL_FILE
} // namespace

void BRM_FFT_LEVEL_NAME(fftRadix8PassForward)(double* block, double*, uint32_t span, int32_t groups,
                                              const double* twiddles) {
    radixPass<false, 8>(block, span, groups, twiddles);
}

void BRM_FFT_LEVEL_NAME(fftRadix4PassForward)(double* block, double*, uint32_t span, int32_t groups,
                                              const double* twiddles) {
    radix4Pass<false>(block, span, groups, twiddles);
}

void BRM_FFT_LEVEL_NAME(fftRadix8PassInverse)(double* block, double*, uint32_t span, int32_t groups,
                                              const double* twiddles) {
    radixPass<true, 8>(block, span, groups, twiddles);
}

void BRM_FFT_LEVEL_NAME(fftRadix4PassInverse)(double* block, double*, uint32_t span, int32_t groups,
                                              const double* twiddles) {
    radix4Pass<true>(block, span, groups, twiddles);
}

void BRM_FFT_LEVEL_NAME(fftGatherBlock)(const double* source, double* block, int64_t stride, int64_t rows,
                                        int32_t cols) {
    gatherBlock(source, block, stride, rows, cols);
}

void BRM_FFT_LEVEL_NAME(fftScatterBlock)(double* destination, const double* block, int64_t stride, int64_t rows,
                                         int32_t cols, int32_t mode) {
    scatterBlock(destination, block, stride, rows, cols, mode);
}

void BRM_FFT_LEVEL_NAME(fftGatherBlockSplit)(const double* realSource, const double* imagSource, double* block,
                                             int64_t stride, int32_t rows, int32_t cols) {
    gatherBlockSplit(realSource, imagSource, block, stride, rows, cols);
}

void BRM_FFT_LEVEL_NAME(fftScatterBlockSplit)(double* realDestination, double* imagDestination, const double* block,
                                              int64_t stride, int32_t rows, int32_t cols) {
    scatterBlockSplit(realDestination, imagDestination, block, stride, rows, cols);
}
