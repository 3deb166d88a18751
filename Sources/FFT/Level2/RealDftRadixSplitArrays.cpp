// The split-array, column-pair and final radix-8 forms of the complex
// transforms of processor level 2 (SSSE3).
#include "FFT/RealDftRadixSplitArrays.h"

#include <cstdint>

namespace brm::fft::l2 {
#define BRM_FFT_LEVEL_NAME(name) name##_ssse3
#include "FFT/RealDftRadixSplitArraysLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l2
