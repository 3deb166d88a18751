// Real-FFT drivers of processor level 2 (SSSE3).
#include "FFT/RealDftDriversSse.h"

#include "FFT/FftStatus.h"
#include "FFT/RealDftDrivers.h"
#include "FFT/RealDftLarge.h"
#include "FFT/RealDftRadixSse.h"
#include "FFT/RealDftSplit.h"
#include "FFT/SmallKernels.h"
#include "FFT/Vector/VectorMemory.h"

namespace brm::fft::l2 {
namespace {

constexpr int32_t kLevel = 2;

} // namespace

// Pastes the level suffix, so BRM_FFT_LEVEL_NAME(foo) becomes foo_ssse3. It must be defined before
// the include that follows and is dropped right after it.
#define BRM_FFT_LEVEL_NAME(name) name##_ssse3
#include "FFT/RealDftDriversLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l2
