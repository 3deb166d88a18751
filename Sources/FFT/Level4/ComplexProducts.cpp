// Complex vector products of processor level 4 (SSE4.1).
#include "FFT/Vector/ComplexProducts.h"

#include "FFT/FftStatus.h"

#include <smmintrin.h>

namespace brm::fft::l4 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/Vector/ComplexProductLoops.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

// Makes no checks of its own, so pointers and length must already be valid; the checked entry
// below calls it only after its arguments pass.
void addProductComplexCore_sse41(const double* a, const double* b, double* dst, int32_t n) {
    multiplyAddLoop(a, b, dst, n);
}

// A status other than kFftOk skips the product loop and goes back to the caller unchanged.
int32_t addProductComplex_sse41(const double* a, const double* b, double* dst, int32_t n) {
    const int32_t status = checkComplexArgs(a, b, dst, n);
    if (status == kFftOk)
        addProductComplexCore_sse41(a, b, dst, n);
    return status;
}

void addProductComplexFloatCore_sse41(const float* a, const float* b, float* dst, int32_t n) {
    multiplyAddFloatLoop(a, b, dst, n);
}

} // namespace brm::fft::l4
