// Real-FFT drivers of processor level 5 (AVX).
#include "FFT/RealDftDriversAvx.h"

#include "FFT/FftStatus.h"
#include "FFT/RealDftDrivers.h"
#include "FFT/RealDftRadixAvx.h"
#include "FFT/RealDftSplit.h"
#include "FFT/SmallKernels.h"

namespace brm::fft::l5 {
namespace {

constexpr int32_t kLevel = 5;

/// The plan's work buffer for one call: the caller's, from its first 32-byte
/// boundary, or one allocated here and released by the destructor.
class WorkBuffer {
public:
    WorkBuffer(const RealDftSpec& spec, uint8_t* callers) {
        if (spec.workBytes <= 0)
            return;
        if (callers != nullptr) {
            const uintptr_t v = reinterpret_cast<uintptr_t>(callers);
            area_ = reinterpret_cast<double*>((v + 31) & ~uintptr_t(31));
        } else {
            owned_ = fftAllocBuffer(spec.workBytes);
            area_ = static_cast<double*>(owned_);
            failed_ = owned_ == nullptr;
        }
    }
    ~WorkBuffer() { fftFreeBuffer(owned_); }
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;

    bool failed() const { return failed_; }
    double* area() const { return area_; }

private:
    double* area_ = nullptr;
    void* owned_ = nullptr;
    bool failed_ = false;
};

int32_t checkArgs(const double* src, const double* dst, const RealDftSpec* spec) {
    if (spec == nullptr)
        return kFftNullPointer;
    if (spec->specId != kRealDftSpecId)
        return kFftNotRealPlan;
    if (src == nullptr || dst == nullptr)
        return kFftNullPointer;
    const RealDftOrderClass kind = realDftOrderClass(kLevel, spec->order);
    if (kind == RealDftOrderClass::Invalid || kind == RealDftOrderClass::Large)
        return kFftBadOrder;
    return kFftOk;
}

void runSmallKernel(bool inverse, int32_t slotUnscaled, int32_t slotScaled, bool scaled, double factor,
                    const double* src, double* dst) {
    const RealDftSmallKernelSlot* table = realDftSmallKernelTable(kLevel, inverse);
    if (scaled)
        table[slotScaled].scaled(src, dst, factor);
    else
        table[slotUnscaled].plain(src, dst);
}

} // namespace

int32_t realDftForward_avx(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work) {
    const int32_t status = checkArgs(src, dst, spec);
    if (status != kFftOk)
        return status;
    const int32_t order = spec->order;
    const bool scaled = spec->scaleForward != 0;
    const RealDftOrderClass kind = realDftOrderClass(kLevel, order);
    if (kind == RealDftOrderClass::Direct) {
        runSmallKernel(false, realDftDirectSlot(order, false), realDftDirectSlot(order, true), scaled,
                       spec->scaleFactor, src, dst);
        return kFftOk;
    }
    WorkBuffer buffer(*spec, work);
    if (buffer.failed())
        return kFftAllocFailed;
    const int32_t n = int32_t(1) << order;
    const int32_t m = n / 2;
    if (kind == RealDftOrderClass::SplitOnly) {
        runSmallKernel(false, realDftHalfComplexSlot(kLevel, order, false), realDftHalfComplexSlot(kLevel, order, true),
                       scaled, spec->scaleFactor, src, dst);
    } else {
        fftComplexForward_avx(src, dst, m, spec->twiddleTable, spec->bitRevTable, buffer.area());
        if (scaled)
            realDftScaleInPlace_avx(spec->scaleFactor, dst, n);
    }
    const double a = dst[0];
    const double b = dst[1];
    dst[0] = a + b;
    dst[1] = a - b;
    realDftSplitForward_avx(dst, m, spec->splitTableForward);
    return kFftOk;
}

int32_t realDftInverse_avx(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work) {
    const int32_t status = checkArgs(src, dst, spec);
    if (status != kFftOk)
        return status;
    const int32_t order = spec->order;
    const bool scaled = spec->scaleInverse != 0;
    const RealDftOrderClass kind = realDftOrderClass(kLevel, order);
    if (kind == RealDftOrderClass::Direct) {
        runSmallKernel(true, realDftDirectSlot(order, false), realDftDirectSlot(order, true), scaled,
                       spec->scaleFactor, src, dst);
        return kFftOk;
    }
    WorkBuffer buffer(*spec, work);
    if (buffer.failed())
        return kFftAllocFailed;
    const int32_t n = int32_t(1) << order;
    const int32_t m = n / 2;
    const double a = src[0];
    const double b = src[1];
    dst[0] = a + b;
    dst[1] = a - b;
    realDftSplitInverse_avx(src, dst, m, spec->splitTableInverse);
    if (kind == RealDftOrderClass::SplitOnly) {
        runSmallKernel(true, realDftHalfComplexSlot(kLevel, order, false), realDftHalfComplexSlot(kLevel, order, true),
                       scaled, spec->scaleFactor, dst, dst);
    } else {
        fftComplexInverse_avx(dst, dst, m, spec->twiddleTable, spec->bitRevTable, buffer.area());
        if (scaled)
            realDftScaleInPlace_avx(spec->scaleFactor, dst, n);
    }
    return kFftOk;
}

int32_t realDftForwardEntry_avx(double* data, const RealDftSpec* spec, uint8_t* work) {
    return realDftForward_avx(data, data, spec, work);
}

int32_t realDftInverseEntry_avx(double* data, const RealDftSpec* spec, uint8_t* work) {
    return realDftInverse_avx(data, data, spec, work);
}

} // namespace brm::fft::l5
