// Packed-spectrum product of processor level 4 (SSE4.1).
#include "FFT/Vector/PackedProducts.h"

#include "FFT/FftStatus.h"

#include <smmintrin.h>

namespace brm::fft::l4 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/Vector/PackedProductsLoops.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

void mulPackedSpectraCore_sse41(const double* a, const double* b, double* dst, uint32_t m) {
    packedBinLoop(a, b, dst, m);
}

// The second factor is also the destination, so packedBinLoop has to read what it needs of a bin
// before storing over it.
void mulPackedSpectraInPlaceCore_sse41(const double* a, double* srcdst, uint32_t m) {
    packedBinLoop(a, srcdst, srcdst, m);
}

// The core is a template argument, so the shared entry is bound to this level's loop at compile
// time.
int32_t mulPackedSpectra_sse41(const double* a, const double* b, double* dst, int32_t len) {
    return packedSpectraEntry<&mulPackedSpectraCore_sse41>(a, b, dst, len);
}

} // namespace brm::fft::l4
