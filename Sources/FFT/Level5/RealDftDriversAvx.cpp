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

void engineForward(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                   double* work) {
    fftComplexForward_avx(src, dst, n, twiddles, bitRev, work);
}
void engineInverse(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                   double* work) {
    fftComplexInverse_avx(src, dst, n, twiddles, bitRev, work);
}
void largeForward(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    realDftLargeForward_avx(spec, src, dst, k, work);
}
void largeInverse(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    realDftLargeInverse_avx(spec, src, dst, k, work);
}
int32_t scaleInPlace(double factor, double* data, int32_t n) { return realDftScaleInPlace_avx(factor, data, n); }
void splitForward(double* data, int32_t n, const double* table) { realDftSplitForward_avx(data, n, table); }
void splitInverse(const double* src, double* dst, int32_t n, const double* table) {
    realDftSplitInverse_avx(src, dst, n, table);
}

#define BRM_FFT_DRIVER_STEPS_LEVEL_FILE
#include "FFT/RealDftDriverSteps.inl"
#undef BRM_FFT_DRIVER_STEPS_LEVEL_FILE

} // namespace

int32_t realDftForward_avx(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work) {
    return driveForward(src, dst, spec, work);
}

int32_t realDftInverse_avx(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work) {
    return driveInverse(src, dst, spec, work);
}

int32_t realDftForwardEntry_avx(double* data, const RealDftSpec* spec, uint8_t* work) {
    return realDftForward_avx(data, data, spec, work);
}

int32_t realDftInverseEntry_avx(double* data, const RealDftSpec* spec, uint8_t* work) {
    return realDftInverse_avx(data, data, spec, work);
}

} // namespace brm::fft::l5
