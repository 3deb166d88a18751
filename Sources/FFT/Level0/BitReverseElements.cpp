// Bit-reverse permutations of 4- and 8-byte elements for processor levels 0 and 1 (SSE2 only).
#include "FFT/BitReverseElements.h"

#include <emmintrin.h>

namespace brm::fft::l0 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/BitReverseElementLoops.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

void fftBitReverseSwapPairs32(uint32_t* data, int64_t n, const int32_t* pairTable) {
    swapPairs32(data, n, pairTable);
}

// The same routine as fftBitReverseSwapPairs32.
void fftBitReverseSwapPairsFloat(float* data, int64_t n, const int32_t* pairTable) {
    swapPairs32(data, n, pairTable);
}

void fftBitReverseSwapPairs64(uint64_t* data, int64_t n, const int32_t* pairTable) {
    swapPairs64(data, n, pairTable);
}

void fftBitReverseSwapPairsComplexFloat(float* data, int64_t n, const int32_t* pairTable) {
    swapPairsComplexFloat(data, n, pairTable);
}

void fftBitReverseSwapPairsDouble(double* data, int64_t n, const int32_t* pairTable) {
    swapPairsDouble(data, n, pairTable);
}

void fftBitReverseCopyPairs32(const uint32_t* source, uint32_t* destination, int64_t n, const int32_t* pairTable) {
    copyPairs<uint32_t>(source, destination, n, pairTable);
}

void fftBitReverseCopyPairs64(const uint64_t* source, uint64_t* destination, int64_t n, const int32_t* pairTable) {
    copyPairs<uint64_t>(source, destination, n, pairTable);
}

void fftBitReverseInPlaceFloat(float* data, int64_t n, const int32_t* indexTable) {
    floatsInPlace(data, n, indexTable);
}

void fftBitReverseCopyFloat(const float* source, float* destination, int64_t n, const int32_t* indexTable) {
    floatsCopy(source, destination, n, indexTable);
}

} // namespace brm::fft::l0
