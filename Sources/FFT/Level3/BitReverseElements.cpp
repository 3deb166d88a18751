// Bit-reverse permutations of 4- and 8-byte elements for processor level 3 (SSSE3 with MOVBE).
#include "FFT/BitReverse/BitReverseElements.h"

#include <tmmintrin.h>

namespace brm::fft::l3 {
#define BRM_FFT_LEVEL_NAME(name) name##_movbe
#include "FFT/BitReverse/BitReverseElementsLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l3
