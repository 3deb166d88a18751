// The real-FFT driver steps, written once for every level that has its own
// driver column. Include only inside a level's namespace and an anonymous
// namespace, after defining:
//   constexpr int32_t kLevel;                 the level whose tables are used
//   engineForward / engineInverse             the level's complex radix engine
//   largeForward / largeInverse               the level's large-order engine
//   scaleInPlace, splitForward, splitInverse  the level's scale and split passes
// and, optionally, BRM_FFT_DRIVER_ALLOC / BRM_FFT_DRIVER_FREE naming the
// level's own work-buffer routines (fftAllocBuffer / fftFreeBuffer otherwise).
// Each level then compiles its own copy with its own flags.
#ifndef BRM_FFT_DRIVER_STEPS_LEVEL_FILE
#error "RealDftDriverSteps.inl belongs inside a level's driver file"
#endif
#ifndef BRM_FFT_DRIVER_ALLOC
#define BRM_FFT_DRIVER_ALLOC fftAllocBuffer
#define BRM_FFT_DRIVER_FREE fftFreeBuffer
#endif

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
            owned_ = BRM_FFT_DRIVER_ALLOC(spec.workBytes);
            area_ = static_cast<double*>(owned_);
            failed_ = owned_ == nullptr;
        }
    }
    ~WorkBuffer() { BRM_FFT_DRIVER_FREE(owned_); }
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
    // A plan is trusted beyond its id; an order outside the level's range
    // cannot come from realDftInit and is still refused.
    if (realDftOrderClass(kLevel, spec->order) == RealDftOrderClass::Invalid)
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

int32_t driveForward(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work) {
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
    } else if (kind == RealDftOrderClass::Large) {
        largeForward(spec, src, dst, order - 1, buffer.area()); // scales its leaf rows itself
    } else {
        engineForward(src, dst, m, spec->twiddleTable, spec->bitRevTable, buffer.area());
        if (scaled)
            scaleInPlace(spec->scaleFactor, dst, n);
    }
    const double a = dst[0];
    const double b = dst[1];
    dst[0] = a + b;
    dst[1] = a - b;
    splitForward(dst, m, spec->splitTableForward);
    return kFftOk;
}

int32_t driveInverse(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work) {
    const int32_t status = checkArgs(src, dst, spec);
    if (status != kFftOk)
        return status;
    const int32_t order = spec->order;
    const bool scaled = spec->scaleInverse != 0;
    const RealDftOrderClass kind = realDftOrderClass(kLevel, order);
    if (kind == RealDftOrderClass::Direct) {
        runSmallKernel(true, realDftDirectSlot(order, false), realDftDirectSlot(order, true), scaled, spec->scaleFactor,
                       src, dst);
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
    splitInverse(src, dst, m, spec->splitTableInverse);
    if (kind == RealDftOrderClass::SplitOnly) {
        runSmallKernel(true, realDftHalfComplexSlot(kLevel, order, false), realDftHalfComplexSlot(kLevel, order, true),
                       scaled, spec->scaleFactor, dst, dst);
    } else if (kind == RealDftOrderClass::Large) {
        largeInverse(spec, dst, dst, order - 1, buffer.area()); // scales its leaf rows itself
    } else {
        engineInverse(dst, dst, m, spec->twiddleTable, spec->bitRevTable, buffer.area());
        if (scaled)
            scaleInPlace(spec->scaleFactor, dst, n);
    }
    return kFftOk;
}
