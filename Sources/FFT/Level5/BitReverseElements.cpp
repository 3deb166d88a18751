// Bit-reverse permutations of 4- and 8-byte elements for processor level 5 (AVX; 128-bit vectors).
#include "FFT/BitReverse/BitReverseElements.h"

#include <immintrin.h>

namespace brm::fft::l5 {
#define BRM_FFT_LEVEL_NAME(name) name##_avx
#include "FFT/BitReverse/BitReverseElementsLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l5
