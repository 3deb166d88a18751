// Bit-reverse permutations of 4- and 8-byte elements for processor level 3 (SSSE3 with MOVBE).
#include "FFT/BitReverseElements.h"

#include <tmmintrin.h>

namespace brm::fft::l3 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/BitReverseElementLoops.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

void fftBitReverseSwapPairs32_movbe(uint32_t* data, int64_t n, const int32_t* pairTable) {
    swapPairs32(data, n, pairTable);
}

// The same routine as fftBitReverseSwapPairs32_movbe.
void fftBitReverseSwapPairsFloat_movbe(float* data, int64_t n, const int32_t* pairTable) {
    swapPairs32(data, n, pairTable);
}

void fftBitReverseSwapPairs64_movbe(uint64_t* data, int64_t n, const int32_t* pairTable) {
    swapPairs64(data, n, pairTable);
}

void fftBitReverseSwapPairsComplexFloat_movbe(float* data, int64_t n, const int32_t* pairTable) {
    swapPairsComplexFloat(data, n, pairTable);
}

void fftBitReverseSwapPairsDouble_movbe(double* data, int64_t n, const int32_t* pairTable) {
    swapPairsDouble(data, n, pairTable);
}

void fftBitReverseCopyPairs32_movbe(const uint32_t* source, uint32_t* destination,
                                    int64_t n, const int32_t* pairTable) {
    copyPairs<uint32_t>(source, destination, n, pairTable);
}

void fftBitReverseCopyPairs64_movbe(const uint64_t* source, uint64_t* destination,
                                    int64_t n, const int32_t* pairTable) {
    copyPairs<uint64_t>(source, destination, n, pairTable);
}

void fftBitReverseInPlaceFloat_movbe(float* data, int64_t n, const int32_t* indexTable) {
    floatsInPlace(data, n, indexTable);
}

void fftBitReverseCopyFloat_movbe(const float* source, float* destination, int64_t n, const int32_t* indexTable) {
    floatsCopy(source, destination, n, indexTable);
}

} // namespace brm::fft::l3
