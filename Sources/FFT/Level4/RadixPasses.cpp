// Column passes and block moves of the large-order engine, level 4 (SSE4.1).
// Compiled with exactly that level's flags.
#include "FFT/RadixPasses.h"

#include <cstdint>
#include <emmintrin.h>

namespace brm::fft::l4 {
#define BRM_FFT_LEVEL_NAME(name) name##_sse41
#include "FFT/RadixPassesLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l4
