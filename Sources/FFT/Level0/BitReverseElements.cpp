// Bit-reverse permutations of 4- and 8-byte elements for processor levels 0 and 1 (SSE2 only).
#include "FFT/BitReverse/BitReverseElements.h"

#include <emmintrin.h>

namespace brm::fft::l0 {
#define BRM_FFT_LEVEL_NAME(name) name
#include "FFT/BitReverse/BitReverseElementsLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l0
