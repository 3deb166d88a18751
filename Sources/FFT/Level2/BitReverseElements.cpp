// Bit-reverse permutations of 4- and 8-byte elements for processor level 2 (SSSE3).
#include "FFT/BitReverse/BitReverseElements.h"

#include <tmmintrin.h>

namespace brm::fft::l2 {
#define BRM_FFT_LEVEL_NAME(name) name##_ssse3
#include "FFT/BitReverse/BitReverseElementsLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l2
