// Bit-reverse permutations of complex vectors for processor level 2 (SSSE3).
// Compiled with exactly that level's flags.
#include "FFT/BitReverse/BitReverse.h"

#define BRM_FFT_BIT_REVERSE_KERNELS
#include "FFT/BitReverse/BitReverseKernels.h"

namespace brm::fft::l2 {

#define BRM_FFT_LEVEL_NAME(name) name##_ssse3
#include "FFT/BitReverse/BitReverseLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l2
