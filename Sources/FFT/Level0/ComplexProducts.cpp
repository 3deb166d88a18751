// Complex vector products of processor level 0 and 1 (SSE2 only).
#include "FFT/Vector/ComplexProducts.h"

#include "FFT/FftStatus.h"

#include <emmintrin.h>

namespace brm::fft::l0 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/Vector/ComplexProductLoops.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

// Complex multiply and multiply-add over vectors, each in two layers. The cores hand their
// arguments straight to the loops and check nothing, so their callers must pass valid ones; the
// _sse2 entries run checkComplexArgs first. The float multiply-add has only the unchecked form
// here.
void mulComplexCore(const double* a, const double* b, double* dst, int32_t n) { productLoop<false>(a, b, dst, n); }

int32_t mulComplex_sse2(const double* a, const double* b, double* dst, int32_t n) {
    const int32_t status = checkComplexArgs(a, b, dst, n);
    // On any other status the core is not entered and the code goes back to the caller unchanged.
    if (status == kFftOk)
        mulComplexCore(a, b, dst, n);
    return status;
}

void addProductComplexCore(const double* a, const double* b, double* dst, int32_t n) { multiplyAddLoop(a, b, dst, n); }

int32_t addProductComplex_sse2(const double* a, const double* b, double* dst, int32_t n) {
    const int32_t status = checkComplexArgs(a, b, dst, n);
    if (status == kFftOk)
        addProductComplexCore(a, b, dst, n);
    return status;
}

void addProductComplexFloatCore(const float* a, const float* b, float* dst, int32_t n) {
    multiplyAddFloatLoop(a, b, dst, n);
}

} // namespace brm::fft::l0
