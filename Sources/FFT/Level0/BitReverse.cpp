// Bit-reverse permutations of complex vectors for processor levels 0 and 1 (SSE2 instructions only).
// Compiled with exactly that level's flags.
#include "FFT/BitReverse/BitReverse.h"

#define BRM_FFT_BIT_REVERSE_KERNELS
#include "FFT/BitReverse/BitReverseKernels.h"

namespace brm::fft::l0 {

#define BRM_FFT_LEVEL_NAME(name) name
#include "FFT/BitReverse/BitReverseLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l0
