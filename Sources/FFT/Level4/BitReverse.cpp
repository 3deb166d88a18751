// Bit-reverse permutations of complex vectors for processor level 4 (SSE4.1).
// Compiled with exactly that level's flags.
#include "FFT/BitReverse.h"

#define BRM_FFT_BIT_REVERSE_KERNELS
#include "FFT/BitReverseKernels.h"

namespace brm::fft::l4 {

#define BRM_FFT_LEVEL_NAME(name) name##_sse41
#include "FFT/BitReverseLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l4
