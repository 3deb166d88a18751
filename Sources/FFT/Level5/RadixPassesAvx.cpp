// Column passes and block moves of the large-order engine, level 5 (AVX):
// the passes in the quad layout (four columns per step), the gather in steps
// of eight points and the scatter in steps of four, with 256-bit vectors.
#include "FFT/RadixPasses.h"

#include <cstdint>
#include <immintrin.h>

namespace brm::fft::l5 {
namespace {
constexpr int kLanes = 4;
#define BRM_FFT_RADIX_PASSES_LEVEL_FILE
#include "FFT/RadixPassesAlgorithms.inl"
#undef BRM_FFT_RADIX_PASSES_LEVEL_FILE
} // namespace

void fftRadix8PassForward_avx(double* block, double*, uint32_t span, int32_t groups, const double* twiddles) {
    radixPass<false, 8>(block, span, groups, twiddles);
}

void fftRadix4PassForward_avx(double* block, double*, uint32_t span, int32_t groups, const double* twiddles) {
    radix4Pass<false>(block, span, groups, twiddles);
}

void fftRadix8PassInverse_avx(double* block, double*, uint32_t span, int32_t groups, const double* twiddles) {
    radixPass<true, 8>(block, span, groups, twiddles);
}

void fftRadix4PassInverse_avx(double* block, double*, uint32_t span, int32_t groups, const double* twiddles) {
    radix4Pass<true>(block, span, groups, twiddles);
}

void fftGatherBlock_avx(const double* source, double* block, int32_t stride, int32_t rows, int32_t cols) {
    for (int64_t r = 0; r < rows; ++r) {
        const double* s = source + 2 * r * int64_t(stride);
        for (int32_t c = 0; c < cols; c += 8, s += 16, block += 16) {
            const __m256d p0 = _mm256_loadu_pd(s), p1 = _mm256_loadu_pd(s + 4);
            const __m256d p2 = _mm256_loadu_pd(s + 8), p3 = _mm256_loadu_pd(s + 12);
            _mm256_store_pd(block, p0);
            _mm256_store_pd(block + 4, p1);
            _mm256_store_pd(block + 8, p2);
            _mm256_store_pd(block + 12, p3);
        }
    }
}

void fftScatterBlock_avx(double* destination, const double* block, int32_t stride, int32_t rows, int32_t cols,
                         int32_t mode) {
    for (int64_t r = 0; r < rows; ++r) {
        double* d = destination + 2 * r * int64_t(stride);
        for (int32_t c = 0; c < cols; c += 4, d += 8, block += 8) {
            const __m256d re = _mm256_load_pd(block);
            const __m256d im = _mm256_load_pd(block + 4);
            if (mode != 0) {
                // [r0 r1 r2 r3] [i0 i1 i2 i3] -> (r0 i0 r1 i1) (r2 i2 r3 i3)
                const __m256d lo = _mm256_unpacklo_pd(re, im); // r0 i0 r2 i2
                const __m256d hi = _mm256_unpackhi_pd(re, im); // r1 i1 r3 i3
                _mm256_storeu_pd(d, _mm256_permute2f128_pd(lo, hi, 0x20));
                _mm256_storeu_pd(d + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
            } else {
                _mm256_storeu_pd(d, re);
                _mm256_storeu_pd(d + 4, im);
            }
        }
    }
}

} // namespace brm::fft::l5
