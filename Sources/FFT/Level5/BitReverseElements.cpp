// Bit-reverse permutations of 4- and 8-byte elements for processor level 5 (AVX; 128-bit vectors).
#include "FFT/BitReverseElements.h"

#include <immintrin.h>

namespace brm::fft::l5 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/BitReverseElementLoops.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

void fftBitReverseSwapPairs32_avx(uint32_t* data, int64_t n, const int32_t* pairTable) {
    swapPairs32(data, n, pairTable);
}

// The same routine as fftBitReverseSwapPairs32_avx.
void fftBitReverseSwapPairsFloat_avx(float* data, int64_t n, const int32_t* pairTable) {
    swapPairs32(data, n, pairTable);
}

void fftBitReverseSwapPairs64_avx(uint64_t* data, int64_t n, const int32_t* pairTable) {
    swapPairs64(data, n, pairTable);
}

void fftBitReverseSwapPairsComplexFloat_avx(float* data, int64_t n, const int32_t* pairTable) {
    swapPairsComplexFloat(data, n, pairTable);
}

void fftBitReverseSwapPairsDouble_avx(double* data, int64_t n, const int32_t* pairTable) {
    swapPairsDouble(data, n, pairTable);
}

void fftBitReverseCopyPairs32_avx(const uint32_t* source, uint32_t* destination, int64_t n, const int32_t* pairTable) {
    copyPairs<uint32_t>(source, destination, n, pairTable);
}

void fftBitReverseCopyPairs64_avx(const uint64_t* source, uint64_t* destination, int64_t n, const int32_t* pairTable) {
    copyPairs<uint64_t>(source, destination, n, pairTable);
}

void fftBitReverseInPlaceFloat_avx(float* data, int64_t n, const int32_t* indexTable) {
    floatsInPlace(data, n, indexTable);
}

void fftBitReverseCopyFloat_avx(const float* source, float* destination, int64_t n, const int32_t* indexTable) {
    floatsCopy(source, destination, n, indexTable);
}

} // namespace brm::fft::l5
