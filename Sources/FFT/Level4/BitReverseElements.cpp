// Bit-reverse permutations of 4- and 8-byte elements for processor level 4 (SSE4.1).
#include "FFT/BitReverse/BitReverseElements.h"

#include <smmintrin.h>

namespace brm::fft::l4 {
#define BRM_FFT_LEVEL_NAME(name) name##_sse41
#include "FFT/BitReverse/BitReverseElementsLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l4
