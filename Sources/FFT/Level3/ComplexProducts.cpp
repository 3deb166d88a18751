// Complex vector products of processor level 3 (SSSE3 with MOVBE).
#include "FFT/Vector/ComplexProducts.h"

#include "FFT/FftStatus.h"

#include <tmmintrin.h>

namespace brm::fft::l3 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/Vector/ComplexProductLoops.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

// The product with the parts of a broadcast in place of those of b: the same
// rounded results in another order of instructions.
void mulComplexCore_movbe(const double* a, const double* b, double* dst, int32_t n) { productLoop<true>(a, b, dst, n); }

int32_t mulComplex_movbe(const double* a, const double* b, double* dst, int32_t n) {
    const int32_t status = checkComplexArgs(a, b, dst, n);
    if (status == kFftOk)
        mulComplexCore_movbe(a, b, dst, n);
    return status;
}

} // namespace brm::fft::l3
