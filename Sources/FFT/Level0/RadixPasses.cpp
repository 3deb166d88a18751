// Column passes and block moves of the large-order engine, levels 0 and 1 (SSE2 only).
// Compiled with exactly that level's flags.
#include "FFT/RadixPasses.h"

#include <cstdint>
#include <emmintrin.h>

namespace brm::fft::l0 {
#define BRM_FFT_LEVEL_NAME(name) name
#include "FFT/RadixPassesLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l0
