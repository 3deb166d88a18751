// The real-FFT drivers of levels 2, 4 and 5 (contract in FFT/RealDftDrivers.h):
// the members FFT/RealDftDriverSteps.inl calls, bound to the level's own, and
// the level's four entry points. Include only inside a level's namespace
// (outside any anonymous namespace), after defining kLevel in an anonymous
// namespace and BRM_FFT_LEVEL_NAME(name), a member's name at the level
// (name##_ssse3 at level 2, name##_sse41 at level 4, name##_avx at level 5),
// so each level compiles its own copy with its own flags.
#ifndef BRM_FFT_LEVEL_NAME
#error "RealDftDriversLevel.inl belongs inside a level's driver file"
#endif

namespace {

void engineForward(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                   double* work) {
    BRM_FFT_LEVEL_NAME(fftComplexForward)(src, dst, n, twiddles, bitRev, work);
}
void engineInverse(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                   double* work) {
    BRM_FFT_LEVEL_NAME(fftComplexInverse)(src, dst, n, twiddles, bitRev, work);
}
void largeForward(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    BRM_FFT_LEVEL_NAME(realDftLargeForward)(spec, src, dst, k, work);
}
void largeInverse(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    BRM_FFT_LEVEL_NAME(realDftLargeInverse)(spec, src, dst, k, work);
}
int32_t scaleInPlace(double factor, double* data, int32_t n) {
    return BRM_FFT_LEVEL_NAME(realDftScaleInPlace)(factor, data, n);
}
void splitForward(double* data, int32_t n, const double* table) {
    BRM_FFT_LEVEL_NAME(realDftSplitForward)(data, n, table);
}
void splitInverse(const double* src, double* dst, int32_t n, const double* table) {
    BRM_FFT_LEVEL_NAME(realDftSplitInverse)(src, dst, n, table);
}

#define BRM_FFT_DRIVER_STEPS_LEVEL_FILE
#include "FFT/RealDftDriverSteps.inl"
#undef BRM_FFT_DRIVER_STEPS_LEVEL_FILE

} // namespace

int32_t BRM_FFT_LEVEL_NAME(realDftForward)(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work) {
    return driveForward(src, dst, spec, work);
}

int32_t BRM_FFT_LEVEL_NAME(realDftInverse)(const double* src, double* dst, const RealDftSpec* spec, uint8_t* work) {
    return driveInverse(src, dst, spec, work);
}

int32_t BRM_FFT_LEVEL_NAME(realDftForwardEntry)(double* data, const RealDftSpec* spec, uint8_t* work) {
    return BRM_FFT_LEVEL_NAME(realDftForward)(data, data, spec, work);
}

int32_t BRM_FFT_LEVEL_NAME(realDftInverseEntry)(double* data, const RealDftSpec* spec, uint8_t* work) {
    return BRM_FFT_LEVEL_NAME(realDftInverse)(data, data, spec, work);
}
