// The split-array, column-pair and final radix-8 forms of the complex
// transforms of processor level 4 (SSE4.1).
#include "FFT/RealDftRadixSplitArrays.h"

#include <cstdint>

namespace brm::fft::l4 {
#define BRM_FFT_LEVEL_NAME(name) name##_sse41
#include "FFT/RealDftRadixSplitArraysLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l4
