// Real-FFT drivers of processor level 5 (AVX).
#include "FFT/RealDftDriversAvx.h"

#include "FFT/FftStatus.h"
#include "FFT/RealDftDrivers.h"
#include "FFT/RealDftRadixAvx.h"
#include "FFT/RealDftLarge.h"
#include "FFT/RealDftSplit.h"
#include "FFT/SmallKernels.h"

namespace brm::fft::l5 {
namespace {

constexpr int32_t kLevel = 5;

} // namespace

#define BRM_FFT_LEVEL_NAME(name) name##_avx
#include "FFT/RealDftDriversLevel.inl"
#undef BRM_FFT_LEVEL_NAME

} // namespace brm::fft::l5
