// Real-FFT drivers of processor level 4 (SSE4.1).
#include "FFT/RealDftDriversSse.h"

#include "FFT/FftStatus.h"
#include "FFT/RealDftDrivers.h"
#include "FFT/RealDftLarge.h"
#include "FFT/RealDftRadixSse.h"
#include "FFT/RealDftSplit.h"
#include "FFT/SmallKernels.h"
#include "FFT/VectorMemory.h"

namespace brm::fft::l4 {
namespace {

// This constant and the wrappers below give this level's members names without a suffix. They must
// stand before the driver steps are included, since that shared text is compiled in this same
// namespace and supplies driveForward and driveInverse.
constexpr int32_t kLevel = 4;

void engineForward(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                   double* work) {
    fftComplexForward_sse41(src, dst, n, twiddles, bitRev, work);
}
void engineInverse(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                   double* work) {
    fftComplexInverse_sse41(src, dst, n, twiddles, bitRev, work);
}
// The large-order path receives the whole spec, whereas the plain engine above gets its twiddle
// and bit-reversal tables as separate pointers.
void largeForward(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    realDftLargeForward_sse41(spec, src, dst, k, work);
}
void largeInverse(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    realDftLargeInverse_sse41(spec, src, dst, k, work);
}
// Unlike the other wrappers this one returns a status, which it passes on from the scaling
// routine.
int32_t scaleInPlace(double factor, double* data, int32_t n) { return realDftScaleInPlace_sse41(factor, data, n); }
void splitForward(double* data, int32_t n, const double* table) { realDftSplitForward_sse41(data, n, table); }
// The inverse split reads src and writes dst, while the forward split rewrites a single buffer.
void splitInverse(const double* src, double* dst, int32_t n, const double* table) {
    realDftSplitInverse_sse41(src, dst, n, table);
}

#define BRM_FFT_DRIVER_STEPS_LEVEL_FILE
#include "FFT/RealDftDriverSteps.inl"
#undef BRM_FFT_DRIVER_STEPS_LEVEL_FILE

} // namespace

int32_t realDftForward_sse41(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work) {
    return driveForward(src, dst, spec, work);
}

int32_t realDftInverse_sse41(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work) {
    return driveInverse(src, dst, spec, work);
}

// Passes data as both source and destination, so the driver steps have to stay correct when src
// equals dst.
int32_t realDftForwardEntry_sse41(double* data, const RealDftSpec* spec, uint8_t* work) {
    return realDftForward_sse41(data, data, spec, work);
}

int32_t realDftInverseEntry_sse41(double* data, const RealDftSpec* spec, uint8_t* work) {
    return realDftInverse_sse41(data, data, spec, work);
}

} // namespace brm::fft::l4
