// Bit-reverse permutations of complex vectors for processor level 5 (AVX; 128-bit vectors).
// Compiled with exactly that level's flags.
#include "FFT/BitReverse/BitReverse.h"

#define BRM_FFT_BIT_REVERSE_KERNELS
#include "FFT/BitReverse/BitReverseKernels.h"

namespace brm::fft::l5 {

#define BRM_FFT_LEVEL_NAME(name) name##_avx
#include "FFT/BitReverse/BitReverseLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l5
