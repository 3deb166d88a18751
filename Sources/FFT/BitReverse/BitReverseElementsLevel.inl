// The bit-reverse permutations of 4- and 8-byte elements for every level
// (contract in FFT/BitReverse/BitReverseElements.h): the level's nine entry points over
// FFT/BitReverse/BitReverseElementLoops.inl. Include only inside a level's namespace
// (outside any anonymous namespace), after <emmintrin.h> (or a later
// intrinsics header) and defining BRM_FFT_LEVEL_NAME(name), a member's name at
// the level (name itself at levels 0/1, name##_ssse3 at level 2, name##_movbe
// at level 3, name##_sse41 at level 4, name##_avx at level 5), so each level
// compiles its own copy with its own flags.
#ifndef BRM_FFT_LEVEL_NAME
#error "BitReverseElementsLevel.inl belongs inside a level's element-permutation file"
#endif

namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/BitReverse/BitReverseElementLoops.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

void BRM_FFT_LEVEL_NAME(fftBitReverseSwapPairs32)(uint32_t* data, int64_t n, const int32_t* pairTable) {
    swapPairs32(data, n, pairTable);
}

// The same routine as fftBitReverseSwapPairs32.
void BRM_FFT_LEVEL_NAME(fftBitReverseSwapPairsFloat)(float* data, int64_t n, const int32_t* pairTable) {
    swapPairs32(data, n, pairTable);
}

void BRM_FFT_LEVEL_NAME(fftBitReverseSwapPairs64)(uint64_t* data, int64_t n, const int32_t* pairTable) {
    swapPairs64(data, n, pairTable);
}

void BRM_FFT_LEVEL_NAME(fftBitReverseSwapPairsComplexFloat)(float* data, int64_t n, const int32_t* pairTable) {
    swapPairsComplexFloat(data, n, pairTable);
}

void BRM_FFT_LEVEL_NAME(fftBitReverseSwapPairsDouble)(double* data, int64_t n, const int32_t* pairTable) {
    swapPairsDouble(data, n, pairTable);
}

void BRM_FFT_LEVEL_NAME(fftBitReverseCopyPairs32)(const uint32_t* source, uint32_t* destination, int64_t n,
                                                  const int32_t* pairTable) {
    copyPairs<uint32_t>(source, destination, n, pairTable);
}

void BRM_FFT_LEVEL_NAME(fftBitReverseCopyPairs64)(const uint64_t* source, uint64_t* destination, int64_t n,
                                                  const int32_t* pairTable) {
    copyPairs<uint64_t>(source, destination, n, pairTable);
}

void BRM_FFT_LEVEL_NAME(fftBitReverseInPlaceFloat)(float* data, int64_t n, const int32_t* indexTable) {
    floatsInPlace(data, n, indexTable);
}

void BRM_FFT_LEVEL_NAME(fftBitReverseCopyFloat)(const float* source, float* destination, int64_t n,
                                                const int32_t* indexTable) {
    floatsCopy(source, destination, n, indexTable);
}
