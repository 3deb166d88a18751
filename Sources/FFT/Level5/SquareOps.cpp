// The in-place complex square of processor level 5 (AVX), loop built in: two
// complex elements per 256-bit register, eight per step.
#include "FFT/Vector/SquareOps.h"

#include "FFT/FftStatus.h"

#include <immintrin.h>

namespace brm::fft::l5 {
namespace {

// One element (a, b): x = (a*a, b*a), y = (b*b, a*b),
// result = (x.re - y.re, x.im + y.im): re = a*a - b*b, im = b*a + a*b, the
// bits of the lower levels' a*b + a*b.
void squareOne(double* p) {
    const __m128d sign = _mm_set_pd(0.0, -0.0);
    const __m128d v = _mm_loadu_pd(p);
    const __m128d x = _mm_mul_pd(v, _mm_movedup_pd(v));
    const __m128d y = _mm_mul_pd(_mm_permute_pd(v, 1), _mm_unpackhi_pd(v, v));
    _mm_storeu_pd(p, _mm_add_pd(x, _mm_xor_pd(y, sign)));
}

// Two elements (a0, b0, a1, b1), the same formula.
__m256d squareTwo(__m256d v) {
    const __m256d sign = _mm256_set_pd(0.0, -0.0, 0.0, -0.0);
    const __m256d x = _mm256_mul_pd(v, _mm256_movedup_pd(v));
    const __m256d y = _mm256_mul_pd(_mm256_permute_pd(v, 0x5), _mm256_permute_pd(v, 0xF));
    return _mm256_add_pd(x, _mm256_xor_pd(y, sign));
}

// Eight elements from a 32-byte boundary.
void squareEight(double* p) {
    const __m256d v0 = _mm256_load_pd(p), v1 = _mm256_load_pd(p + 4);
    const __m256d v2 = _mm256_load_pd(p + 8), v3 = _mm256_load_pd(p + 12);
    _mm256_store_pd(p, squareTwo(v0));
    _mm256_store_pd(p + 4, squareTwo(v1));
    _mm256_store_pd(p + 8, squareTwo(v2));
    _mm256_store_pd(p + 12, squareTwo(v3));
}

} // namespace

// A 32-byte aligned array starts with the blocks; a 16-byte aligned one
// squares its first element alone first; any other array is squared one
// element at a time. Blocks run only when eight or more elements are left and
// cover the largest multiple of eight; the rest goes one element at a time.
int32_t sqrComplexInPlace_avx(double* data, int32_t n) {
    if (data == nullptr)
        return kFftNullPointer;
    if (n < 1)
        return kFftBadLength;
    const int64_t count = n;
    int64_t k = 0;
    const uintptr_t address = reinterpret_cast<uintptr_t>(data);
    if ((address & 15) == 0) {
        if ((address & 31) != 0) {
            squareOne(data);
            k = 1;
        }
        const int64_t end = k + (count - k) / 8 * 8;
        for (; k < end; k += 8)
            squareEight(data + 2 * k);
    }
    for (; k < count; ++k)
        squareOne(data + 2 * k);
    _mm256_zeroupper();
    return kFftOk;
}

} // namespace brm::fft::l5
