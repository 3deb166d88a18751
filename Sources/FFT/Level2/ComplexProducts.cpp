// Complex vector products of processor level 2 (SSSE3); level 3 shares its multiply-add.
#include "FFT/Vector/ComplexProducts.h"

#include "FFT/FftStatus.h"

#include <tmmintrin.h>

namespace brm::fft::l2 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/Vector/ComplexProductLoops.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

// Does no checking of its own: the pointers and n go straight to the loop, so callers must have
// validated them.
void addProductComplexCore_ssse3(const double* a, const double* b, double* dst, int32_t n) {
    multiplyAddLoop(a, b, dst, n);
}

// The core runs only when checkComplexArgs returns kFftOk; any other status goes back to the
// caller unchanged, with the product skipped.
int32_t addProductComplex_ssse3(const double* a, const double* b, double* dst, int32_t n) {
    const int32_t status = checkComplexArgs(a, b, dst, n);
    if (status == kFftOk)
        addProductComplexCore_ssse3(a, b, dst, n);
    return status;
}

void addProductComplexFloatCore_ssse3(const float* a, const float* b, float* dst, int32_t n) {
    multiplyAddFloatLoop(a, b, dst, n);
}

} // namespace brm::fft::l2
