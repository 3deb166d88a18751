// Column passes and block moves of the large-order engine, levels 0 and 1 (SSE2 only).
// Compiled with exactly that level's flags.
#include "FFT/RadixPasses.h"

#include <cstdint>
#include <emmintrin.h>

namespace brm::fft::l0 {
namespace {
constexpr int kLanes = 2;
#define BRM_FFT_RADIX_PASSES_LEVEL_FILE
#include "FFT/RadixPassesAlgorithms.inl"
#include "FFT/BlockMovesAlgorithms.inl"
#undef BRM_FFT_RADIX_PASSES_LEVEL_FILE
} // namespace

void fftRadix8PassForward(double* block, double*, uint32_t span, int32_t groups, const double* twiddles) {
    radixPass<false, 8>(block, span, groups, twiddles);
}

void fftRadix4PassForward(double* block, double*, uint32_t span, int32_t groups, const double* twiddles) {
    radix4Pass<false>(block, span, groups, twiddles);
}

void fftRadix8PassInverse(double* block, double*, uint32_t span, int32_t groups, const double* twiddles) {
    radixPass<true, 8>(block, span, groups, twiddles);
}

void fftRadix4PassInverse(double* block, double*, uint32_t span, int32_t groups, const double* twiddles) {
    radix4Pass<true>(block, span, groups, twiddles);
}

void fftGatherBlock(const double* source, double* block, int64_t stride, int64_t rows, int32_t cols) {
    gatherBlock(source, block, stride, rows, cols);
}

void fftScatterBlock(double* destination, const double* block, int64_t stride, int64_t rows, int32_t cols,
                     int32_t mode) {
    scatterBlock(destination, block, stride, rows, cols, mode);
}

void fftGatherBlockSplit(const double* realSource, const double* imagSource, double* block, int64_t stride,
                         int32_t rows, int32_t cols) {
    gatherBlockSplit(realSource, imagSource, block, stride, rows, cols);
}

void fftScatterBlockSplit(double* realDestination, double* imagDestination, const double* block, int64_t stride,
                          int32_t rows, int32_t cols) {
    scatterBlockSplit(realDestination, imagDestination, block, stride, rows, cols);
}

} // namespace brm::fft::l0
