// Column passes and block moves of the large-order engine, level 2 (SSSE3).
// Compiled with exactly that level's flags.
#include "FFT/RadixPasses.h"

#include <cstdint>
#include <emmintrin.h>

namespace brm::fft::l2 {
#define BRM_FFT_LEVEL_NAME(name) name##_ssse3
#include "FFT/RadixPassesLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l2
