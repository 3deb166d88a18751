// Packed-spectrum product of processor levels 2 and 3 (SSSE3; level 3 runs
// these members too).
#include "FFT/Vector/PackedProducts.h"

#include "FFT/FftStatus.h"

#include <tmmintrin.h>

namespace brm::fft::l2 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/Vector/PackedProductsLoops.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

void mulPackedSpectraCore_ssse3(const double* a, const double* b, double* dst, uint32_t m) {
    packedBinLoop(a, b, dst, m);
}

void mulPackedSpectraInPlaceCore_ssse3(const double* a, double* srcdst, uint32_t m) {
    packedBinLoop(a, srcdst, srcdst, m);
}

int32_t mulPackedSpectra_ssse3(const double* a, const double* b, double* dst, int32_t len) {
    return packedSpectraEntry<&mulPackedSpectraCore_ssse3>(a, b, dst, len);
}

} // namespace brm::fft::l2
