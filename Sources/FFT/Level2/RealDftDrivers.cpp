// Real-FFT drivers of processor level 2 (SSSE3).
#include "FFT/RealDftDriversSse.h"

#include "FFT/FftStatus.h"
#include "FFT/RealDftDrivers.h"
#include "FFT/RealDftLarge.h"
#include "FFT/RealDftRadixSse.h"
#include "FFT/RealDftSplit.h"
#include "FFT/SmallKernels.h"
#include "FFT/VectorMemory.h"

namespace brm::fft::l2 {
namespace {

constexpr int32_t kLevel = 2;

void engineForward(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                   double* work) {
    fftComplexForward_ssse3(src, dst, n, twiddles, bitRev, work);
}
void engineInverse(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                   double* work) {
    fftComplexInverse_ssse3(src, dst, n, twiddles, bitRev, work);
}
void largeForward(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    realDftLargeForward_ssse3(spec, src, dst, k, work);
}
void largeInverse(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    realDftLargeInverse_ssse3(spec, src, dst, k, work);
}
int32_t scaleInPlace(double factor, double* data, int32_t n) { return realDftScaleInPlace_ssse3(factor, data, n); }
void splitForward(double* data, int32_t n, const double* table) { realDftSplitForward_ssse3(data, n, table); }
void splitInverse(const double* src, double* dst, int32_t n, const double* table) {
    realDftSplitInverse_ssse3(src, dst, n, table);
}

#define BRM_FFT_DRIVER_STEPS_LEVEL_FILE
#include "FFT/RealDftDriverSteps.inl"
#undef BRM_FFT_DRIVER_STEPS_LEVEL_FILE

} // namespace

int32_t realDftForward_ssse3(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work) {
    return driveForward(src, dst, spec, work);
}

int32_t realDftInverse_ssse3(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work) {
    return driveInverse(src, dst, spec, work);
}

int32_t realDftForwardEntry_ssse3(double* data, const RealDftSpec* spec, uint8_t* work) {
    return realDftForward_ssse3(data, data, spec, work);
}

int32_t realDftInverseEntry_ssse3(double* data, const RealDftSpec* spec, uint8_t* work) {
    return realDftInverse_ssse3(data, data, spec, work);
}

} // namespace brm::fft::l2
