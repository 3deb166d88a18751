// Real-FFT drivers of processor levels 0 and 1 (SSE2 only).
#include "FFT/RealDftDrivers.h"

#include "FFT/FftStatus.h"
#include "FFT/RealDftRadix.h"
#include "FFT/RealDftLarge.h"
#include "FFT/RealDftSplit.h"
#include "FFT/SmallKernels.h"

namespace brm::fft::l0 {
namespace {

// Ties the shared driver steps to this level's engines. The wrappers below carry fixed names and
// come before the included .inl, so its code can call them while their bodies resolve to this
// level's functions. The four entry points at the end then go through driveForward or driveInverse
// and return the status from there.
constexpr int32_t kLevel = 0;

// When src equals dst, or dst is off a 16-byte boundary, the engine builds its intermediate passes
// in work, which must then hold n points, that is 2n doubles. For n = 8 it touches neither work
// nor the tables.
void engineForward(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                   double* work) {
    fftComplexForward(src, dst, n, twiddles, bitRev, work);
}
void engineInverse(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                   double* work) {
    fftComplexInverse(src, dst, n, twiddles, bitRev, work);
}
void largeForward(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    realDftLargeForward(spec, src, dst, k, work);
}
void largeInverse(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    realDftLargeInverse(spec, src, dst, k, work);
}
int32_t scaleInPlace(double factor, double* data, int32_t n) { return realDftScaleInPlace(factor, data, n); }
void splitForward(double* data, int32_t n, const double* table) { realDftSplitForward(data, n, table); }
void splitInverse(const double* src, double* dst, int32_t n, const double* table) {
    realDftSplitInverse(src, dst, n, table);
}

#define BRM_FFT_DRIVER_STEPS_LEVEL_FILE
#include "FFT/RealDftDriverSteps.inl"
#undef BRM_FFT_DRIVER_STEPS_LEVEL_FILE

} // namespace

int32_t realDftForward_sse2(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work) {
    return driveForward(src, dst, spec, work);
}

int32_t realDftInverse_sse2(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work) {
    return driveInverse(src, dst, spec, work);
}

// In-place form: the driver receives data as both source and destination.
int32_t realDftForwardEntry_sse2(double* data, const RealDftSpec* spec, uint8_t* work) {
    return realDftForward_sse2(data, data, spec, work);
}

int32_t realDftInverseEntry_sse2(double* data, const RealDftSpec* spec, uint8_t* work) {
    return realDftInverse_sse2(data, data, spec, work);
}

} // namespace brm::fft::l0
