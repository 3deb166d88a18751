// Real-FFT drivers of processor level 3 (SSSE3 with MOVBE): the level's own
// kernels, pair-table bit reversal, radix-4 engine, large-order engine, split
// and scale passes, and work buffer. Compiled with exactly that level's flags.
#include "FFT/FftStatus.h"
#include "FFT/RealDftDrivers.h"
#include "FFT/RealDftMovbe.h"
#include "FFT/RealDftSplit.h"
#include "FFT/SmallKernels.h"
#include "FFT/Vector/VectorMemory.h"

namespace brm::fft::l3 {
namespace {

constexpr int32_t kLevel = 3;

/// The radix-engine class: the pair-table bit reversal into dst (a permuting
/// copy, or in place when src is dst), then the radix-4 engine in place.
void engineForward(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev, double*) {
    if (src != dst)
        fftBitReverseCopy_movbe(src, dst, n, bitRev);
    else
        fftBitReverseInPlace_movbe(dst, n, bitRev);
    fftComplexForward_movbe(dst, static_cast<int32_t>(n), twiddles);
}
void engineInverse(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev, double*) {
    if (src != dst)
        fftBitReverseCopy_movbe(src, dst, n, bitRev);
    else
        fftBitReverseInPlace_movbe(dst, n, bitRev);
    fftComplexInverse_movbe(dst, static_cast<int32_t>(n), twiddles);
}
void largeForward(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    realDftLargeForward_movbe(spec, src, dst, k, work);
}
void largeInverse(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    realDftLargeInverse_movbe(spec, src, dst, k, work);
}
int32_t scaleInPlace(double factor, double* data, int32_t n) { return realDftScaleInPlace_movbe(factor, data, n); }
void splitForward(double* data, int32_t n, const double* table) { realDftSplitForward_movbe(data, n, table); }
void splitInverse(const double* src, double* dst, int32_t n, const double* table) {
    realDftSplitInverse_movbe(src, dst, n, table);
}

#define BRM_FFT_DRIVER_ALLOC fftAllocBuffer_movbe
#define BRM_FFT_DRIVER_FREE fftFreeBuffer_movbe
#define BRM_FFT_DRIVER_STEPS_LEVEL_FILE
#include "FFT/RealDftDriverSteps.inl"
#undef BRM_FFT_DRIVER_STEPS_LEVEL_FILE

} // namespace

void* fftAllocBuffer_movbe(int32_t size) { return fftAllocBuffer(size); }

void fftFreeBuffer_movbe(void* buffer) { fftFreeBuffer(buffer); }

int32_t realDftForward_movbe(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work) {
    return driveForward(src, dst, spec, work);
}

int32_t realDftInverse_movbe(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work) {
    return driveInverse(src, dst, spec, work);
}

int32_t realDftForwardEntry_movbe(double* data, const RealDftSpec* spec, uint8_t* work) {
    return realDftForward_movbe(data, data, spec, work);
}

int32_t realDftInverseEntry_movbe(double* data, const RealDftSpec* spec, uint8_t* work) {
    return realDftInverse_movbe(data, data, spec, work);
}

} // namespace brm::fft::l3
