// Packed-spectrum product of processor level 5 (AVX): the 128-bit loop in the
// VEX encoding, with the upper register halves cleared before it returns.
#include "FFT/Vector/PackedProducts.h"

#include "FFT/FftStatus.h"

#include <immintrin.h>

namespace brm::fft::l5 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/Vector/PackedProductsLoops.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

void mulPackedSpectraCore_avx(const double* a, const double* b, double* dst, uint32_t m) {
    packedBinLoop(a, b, dst, m);
    _mm256_zeroupper();
}

void mulPackedSpectraInPlaceCore_avx(const double* a, double* srcdst, uint32_t m) {
    packedBinLoop(a, srcdst, srcdst, m);
    _mm256_zeroupper();
}

int32_t mulPackedSpectra_avx(const double* a, const double* b, double* dst, int32_t len) {
    return packedSpectraEntry<&mulPackedSpectraCore_avx>(a, b, dst, len);
}

} // namespace brm::fft::l5
