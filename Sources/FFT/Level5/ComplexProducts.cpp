// Complex vector products of processor level 5 (AVX): two complex numbers per
// 256-bit register, unaligned accesses throughout.
#include "FFT/Vector/ComplexProducts.h"

#include "FFT/FftStatus.h"

#include <immintrin.h>

namespace brm::fft::l5 {
namespace {

bool isAligned(const void* p, uintptr_t bytes) { return (reinterpret_cast<uintptr_t>(p) & (bytes - 1)) == 0; }

// Product of one element:
//   x = (ar*br, ai*br), y = (ai*bi, ar*bi), result = (x.re - y.re, x.im + y.im)
// The alternating subtract-and-add is an addition of y with the sign of its
// real half flipped, the same form the lower levels use.
__m128d product1(__m128d a, __m128d b) {
    const __m128d sign = _mm_set_pd(0.0, -0.0);
    const __m128d x = _mm_mul_pd(a, _mm_movedup_pd(b));
    const __m128d y = _mm_mul_pd(_mm_permute_pd(a, 1), _mm_unpackhi_pd(b, b));
    return _mm_add_pd(x, _mm_xor_pd(y, sign));
}

// The same for two elements: a = (ar0, ai0, ar1, ai1), b likewise.
__m256d product2(__m256d a, __m256d b) {
    const __m256d sign = _mm256_set_pd(0.0, -0.0, 0.0, -0.0);
    const __m256d x = _mm256_mul_pd(a, _mm256_movedup_pd(b));
    const __m256d y = _mm256_mul_pd(_mm256_permute_pd(a, 0x5), _mm256_permute_pd(b, 0xF));
    return _mm256_add_pd(x, _mm256_xor_pd(y, sign));
}

void productOne(const double* a, const double* b, double* dst) {
    _mm_storeu_pd(dst, product1(_mm_loadu_pd(a), _mm_loadu_pd(b)));
}

// Multiply-add: the product is rounded first, then added to d.
void multiplyAddOne(const double* a, const double* b, double* dst) {
    _mm_storeu_pd(dst, _mm_add_pd(_mm_loadu_pd(dst), product1(_mm_loadu_pd(a), _mm_loadu_pd(b))));
}

void multiplyAddTwo(const double* a, const double* b, double* dst) {
    _mm256_storeu_pd(dst, _mm256_add_pd(_mm256_loadu_pd(dst), product2(_mm256_loadu_pd(a), _mm256_loadu_pd(b))));
}

void multiplyAddFour(const double* a, const double* b, double* dst) {
    const __m256d p0 = product2(_mm256_loadu_pd(a), _mm256_loadu_pd(b));
    const __m256d p1 = product2(_mm256_loadu_pd(a + 4), _mm256_loadu_pd(b + 4));
    _mm256_storeu_pd(dst, _mm256_add_pd(_mm256_loadu_pd(dst), p0));
    _mm256_storeu_pd(dst + 4, _mm256_add_pd(_mm256_loadu_pd(dst + 4), p1));
}

void prefetchAhead(const double* p, int32_t distance) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + intptr_t(distance)), _MM_HINT_T0);
}

} // namespace

int32_t mulComplex_avx(const double* a, const double* b, double* dst, int32_t n) {
    if (a == nullptr || b == nullptr || dst == nullptr)
        return kFftNullPointer;
    if (n < 1)
        return kFftBadLength;
    const uintptr_t bytes = 16 * uintptr_t(n);
    const uintptr_t d = reinterpret_cast<uintptr_t>(dst);
    auto sharesBytes = [&](const double* src) {
        const uintptr_t s = reinterpret_cast<uintptr_t>(src);
        return d < s + bytes && s < d + bytes;
    };
    int64_t k = 0;
    // Overlapping or 8-byte-aligned destinations run element by element from the
    // first, each element's sources read before it is written.
    if (!sharesBytes(a) && !sharesBytes(b) && isAligned(dst, 16)) {
        const int32_t peel = isAligned(dst, 32) ? 0 : 1;
        if (n >= peel + 8) {
            if (peel != 0) {
                productOne(a, b, dst);
                k = 1;
            }
            const int64_t end = n - (n - peel) % 8;
            for (; k < end; k += 8) {
                const double* pa = a + 2 * k;
                const double* pb = b + 2 * k;
                double* pd = dst + 2 * k;
                const __m256d r0 = product2(_mm256_loadu_pd(pa), _mm256_loadu_pd(pb));
                const __m256d r1 = product2(_mm256_loadu_pd(pa + 4), _mm256_loadu_pd(pb + 4));
                const __m256d r2 = product2(_mm256_loadu_pd(pa + 8), _mm256_loadu_pd(pb + 8));
                const __m256d r3 = product2(_mm256_loadu_pd(pa + 12), _mm256_loadu_pd(pb + 12));
                _mm256_storeu_pd(pd, r0);
                _mm256_storeu_pd(pd + 4, r1);
                _mm256_storeu_pd(pd + 8, r2);
                _mm256_storeu_pd(pd + 12, r3);
            }
        }
    }
    for (; k < n; ++k)
        productOne(a + 2 * k, b + 2 * k, dst + 2 * k);
    return kFftOk;
}

void addProductComplexLoop_avx(const double* a, const double* b, double* dst, int32_t n, int32_t prefetchA,
                               int32_t prefetchB, int32_t prefetchDst) {
    int64_t k = 0;
    const int64_t count = n;
    // Head: bring a 16-byte aligned dst to a 64-byte boundary.
    const int64_t h = int64_t((reinterpret_cast<uintptr_t>(dst) / 16) % 4);
    if (h != 0) {
        const int64_t c = 4 - h < count ? 4 - h : count;
        if (c >= 2) {
            multiplyAddTwo(a, b, dst);
            k = 2;
        }
        if (k < c) {
            multiplyAddOne(a + 2 * k, b + 2 * k, dst + 2 * k);
            ++k;
        }
    }
    if (prefetchA == 0 && prefetchDst == 0) {
        for (; count - k >= 8; k += 8) {
            multiplyAddFour(a + 2 * k, b + 2 * k, dst + 2 * k);
            multiplyAddFour(a + 2 * k + 8, b + 2 * k + 8, dst + 2 * k + 8);
        }
        if (count - k >= 4) {
            multiplyAddFour(a + 2 * k, b + 2 * k, dst + 2 * k);
            k += 4;
        }
    } else {
        for (; count - k >= 4; k += 4) {
            prefetchAhead(a + 2 * k, prefetchA);
            prefetchAhead(b + 2 * k, prefetchB);
            prefetchAhead(dst + 2 * k, prefetchDst);
            multiplyAddFour(a + 2 * k, b + 2 * k, dst + 2 * k);
        }
    }
    if (count - k >= 2) {
        multiplyAddTwo(a + 2 * k, b + 2 * k, dst + 2 * k);
        k += 2;
    }
    if (count - k >= 1)
        multiplyAddOne(a + 2 * k, b + 2 * k, dst + 2 * k);
}

void addProductComplexCore_avx(const double* a, const double* b, double* dst, int32_t n) {
    // Prefetch 256 bytes ahead once the three vectors together exceed 32 KiB.
    const int32_t distance = 48 * int64_t(n) > 32768 ? 256 : 0;
    addProductComplexLoop_avx(a, b, dst, n, distance, distance, distance);
}

int32_t addProductComplex_avx(const double* a, const double* b, double* dst, int32_t n) {
    if (a == nullptr || b == nullptr || dst == nullptr)
        return kFftNullPointer;
    if (n < 1)
        return kFftBadLength;
    addProductComplexCore_avx(a, b, dst, n);
    return kFftOk;
}

} // namespace brm::fft::l5
