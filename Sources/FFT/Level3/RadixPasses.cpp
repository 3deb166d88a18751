// Block moves of the large-order engines at level 3 (SSSE3 with MOVBE): the
// routines of the other 128-bit levels, compiled with exactly this level's
// flags. (Level 3 has no radix column passes.)
#include "FFT/RadixPasses.h"

#include <cstdint>
#include <emmintrin.h>

namespace brm::fft::l3 {
namespace {
#define BRM_FFT_RADIX_PASSES_LEVEL_FILE
#include "FFT/Vector/BlockMovesAlgorithms.inl"
#undef BRM_FFT_RADIX_PASSES_LEVEL_FILE
} // namespace

void fftGatherBlock_movbe(const double* source, double* block, int64_t stride, int64_t rows, int32_t cols) {
    gatherBlock(source, block, stride, rows, cols);
}

void fftScatterBlock_movbe(double* destination, const double* block, int64_t stride, int64_t rows, int32_t cols,
                           int32_t mode) {
    scatterBlock(destination, block, stride, rows, cols, mode);
}

} // namespace brm::fft::l3
