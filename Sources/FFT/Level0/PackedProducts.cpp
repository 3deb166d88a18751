// Packed-spectrum product of processor levels 0 and 1 (SSE2 only).
#include "FFT/Vector/PackedProducts.h"

#include "FFT/FftStatus.h"

#include <emmintrin.h>

namespace brm::fft::l0 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/Vector/PackedProductsLoops.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

// Binds the shared packed-bin loop to this level's SSE2 build, in an out-of-place, an in-place and
// a status-returning form.
void mulPackedSpectraCore(const double* a, const double* b, double* dst, uint32_t m) { packedBinLoop(a, b, dst, m); }

// The second factor is also the destination, so the loop must read a bin's inputs before it
// overwrites them.
void mulPackedSpectraInPlaceCore(const double* a, double* srcdst, uint32_t m) { packedBinLoop(a, srcdst, srcdst, m); }

int32_t mulPackedSpectra_sse2(const double* a, const double* b, double* dst, int32_t len) {
    return packedSpectraEntry<&mulPackedSpectraCore>(a, b, dst, len);
}

} // namespace brm::fft::l0
