// Column passes and block moves of the large-order engine, level 2 (SSSE3).
// Compiled with exactly that level's flags.
#include "FFT/RadixPasses.h"

#include <cstdint>
#include <emmintrin.h>

namespace brm::fft::l2 {
namespace {
constexpr int kLanes = 2;
#define BRM_FFT_RADIX_PASSES_LEVEL_FILE
#include "FFT/RadixPassesAlgorithms.inl"
#include "FFT/BlockMovesAlgorithms.inl"
#undef BRM_FFT_RADIX_PASSES_LEVEL_FILE
} // namespace

void fftRadix8PassForward_ssse3(double* block, double*, uint32_t span, int32_t groups, const double* twiddles) {
    radixPass<false, 8>(block, span, groups, twiddles);
}

void fftRadix4PassForward_ssse3(double* block, double*, uint32_t span, int32_t groups, const double* twiddles) {
    radix4Pass<false>(block, span, groups, twiddles);
}

void fftRadix8PassInverse_ssse3(double* block, double*, uint32_t span, int32_t groups, const double* twiddles) {
    radixPass<true, 8>(block, span, groups, twiddles);
}

void fftRadix4PassInverse_ssse3(double* block, double*, uint32_t span, int32_t groups, const double* twiddles) {
    radix4Pass<true>(block, span, groups, twiddles);
}

void fftGatherBlock_ssse3(const double* source, double* block, int64_t stride, int64_t rows, int32_t cols) {
    gatherBlock(source, block, stride, rows, cols);
}

void fftScatterBlock_ssse3(double* destination, const double* block, int64_t stride, int64_t rows, int32_t cols,
                     int32_t mode) {
    scatterBlock(destination, block, stride, rows, cols, mode);
}

void fftGatherBlockSplit_ssse3(const double* realSource, const double* imagSource, double* block, int64_t stride,
                         int32_t rows, int32_t cols) {
    gatherBlockSplit(realSource, imagSource, block, stride, rows, cols);
}

void fftScatterBlockSplit_ssse3(double* realDestination, double* imagDestination, const double* block, int64_t stride,
                          int32_t rows, int32_t cols) {
    scatterBlockSplit(realDestination, imagDestination, block, stride, rows, cols);
}

} // namespace brm::fft::l2
