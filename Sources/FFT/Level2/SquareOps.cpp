// Square loops of processor levels 2 and 3 (SSSE3; level 3 runs these members
// too). Code of their own: complex squares take re = (a + b)*(a - b), and the
// vector steps of the complex float loop im = a*(b + b) (FFT/Vector/SquareOps.h).
#include "FFT/Vector/SquareOps.h"

#include "FFT/FftStatus.h"

#include <tmmintrin.h>

namespace brm::fft::l2 {
namespace {

// Single elements are moved as bytes: the arrays need no alignment.
template <class T>
T loadOne(const void* p) {
    T v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void storeOne(void* p, T v) {
    __builtin_memcpy(p, &v, sizeof v);
}

bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

void prefetchAhead(const void* p, int64_t bytes) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(p) + uintptr_t(bytes)), _MM_HINT_T0);
}

template <bool Aligned>
__m128 loadPs(const float* p) {
    if constexpr (Aligned)
        return _mm_load_ps(p);
    else
        return _mm_loadu_ps(p);
}
template <bool Aligned>
void storePs(float* p, __m128 v) {
    if constexpr (Aligned)
        _mm_store_ps(p, v);
    else
        _mm_storeu_ps(p, v);
}

// ---------------------------------------------------------------------------
// Floats: blocks of 32 after the alignment step; with source and destination
// aligned and at least 4096 floats left, the source is prefetched 512 and 576
// bytes beyond the next block.

constexpr int64_t kFloatBlock = 32;
constexpr int64_t kFloatPrefetchFrom = 4096;

void squareFloatOne(const float* s, float* d) {
    const float x = loadOne<float>(s);
    storeOne(d, x * x);
}

template <bool Aligned, bool Prefetch>
void squareFloatBlocks(const float* s, float* d, int64_t blocks) {
    for (int64_t b = 0; b < blocks; ++b, s += kFloatBlock, d += kFloatBlock) {
        if constexpr (Prefetch) {
            prefetchAhead(s + kFloatBlock, 512);
            prefetchAhead(s + kFloatBlock, 576);
        }
        __m128 x[kFloatBlock / 4];
        for (int i = 0; i < kFloatBlock / 4; ++i)
            x[i] = loadPs<Aligned>(s + 4 * i);
        for (int i = 0; i < kFloatBlock / 4; ++i)
            storePs<Aligned>(d + 4 * i, _mm_mul_ps(x[i], x[i]));
    }
}

// ---------------------------------------------------------------------------
// Complex floats: blocks of 8 after the alignment step (one element when the
// destination is 8 bytes off a 16-byte boundary), then tails of 4 and 2, then
// a last element. The aligned loop prefetches 512 bytes beyond the next block
// from 2048 elements on; the loop for unaligned arrays always does.

constexpr int64_t kComplexFloatBlock = 8;
constexpr int64_t kComplexFloatPrefetchFrom = 2048;

// One element: re = (a + b)*(a - b), im = a*b + a*b.
void squareComplexFloatOne(const float* s, float* d) {
    const float a = loadOne<float>(s), b = loadOne<float>(s + 1);
    const float re = (a + b) * (a - b);
    const float p = a * b;
    storeOne(d, re);
    storeOne(d + 1, p + p);
}

// Two elements (a0, b0, a1, b1): re = (a + b)*(a - b), im = a*(b + b).
__m128 squareComplexFloatPair(__m128 v) {
    const __m128 swapped = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));         // (b0, a0, b1, a1)
    const __m128 re = _mm_mul_ps(_mm_add_ps(v, swapped), _mm_sub_ps(v, swapped)); // lanes 0 and 2
    const __m128 twice = _mm_add_ps(v, v);                                        // b + b in lanes 1 and 3
    const __m128 im = _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 0, 0)),
                                 _mm_shuffle_ps(twice, twice, _MM_SHUFFLE(3, 3, 1, 1))); // lanes 1 and 3
    const __m128 gathered = _mm_shuffle_ps(re, im, _MM_SHUFFLE(3, 1, 2, 0));             // (re0, re1, im0, im1)
    return _mm_shuffle_ps(gathered, gathered, _MM_SHUFFLE(3, 1, 2, 0));                  // (re0, im0, re1, im1)
}

template <bool Aligned, bool Prefetch>
void squareComplexFloatBlocks(const float* s, float* d, int64_t blocks) {
    constexpr int64_t kFloats = 2 * kComplexFloatBlock;
    for (int64_t b = 0; b < blocks; ++b, s += kFloats, d += kFloats) {
        if constexpr (Prefetch)
            prefetchAhead(s + kFloats, 512);
        const __m128 v0 = loadPs<Aligned>(s), v1 = loadPs<Aligned>(s + 4);
        const __m128 v2 = loadPs<Aligned>(s + 8), v3 = loadPs<Aligned>(s + 12);
        storePs<Aligned>(d, squareComplexFloatPair(v0));
        storePs<Aligned>(d + 4, squareComplexFloatPair(v1));
        storePs<Aligned>(d + 8, squareComplexFloatPair(v2));
        storePs<Aligned>(d + 12, squareComplexFloatPair(v3));
    }
}

// ---------------------------------------------------------------------------
// Doubles and complex doubles: scalar arithmetic in blocks of 8 doubles and of
// 4 complex elements, no alignment step; prefetch 512 bytes beyond the next
// block from 2048 doubles and from 1024 complex elements.

constexpr int64_t kDoubleBlock = 8;
constexpr int64_t kDoublePrefetchFrom = 2048;
constexpr int64_t kComplexBlock = 4;
constexpr int64_t kComplexPrefetchFrom = 1024;

template <bool Prefetch>
void squareDoubleBlocks(const double* s, double* d, int64_t blocks) {
    for (int64_t b = 0; b < blocks; ++b, s += kDoubleBlock, d += kDoubleBlock) {
        if constexpr (Prefetch)
            prefetchAhead(s + kDoubleBlock, 512);
        double x[kDoubleBlock];
        for (int i = 0; i < kDoubleBlock; ++i)
            x[i] = loadOne<double>(s + i);
        for (int i = 0; i < kDoubleBlock; ++i)
            storeOne(d + i, x[i] * x[i]);
    }
}

// One complex double: re = (a + b)*(a - b), im = a*b + a*b.
void squareComplexOne(const double* s, double* d) {
    const double a = loadOne<double>(s), b = loadOne<double>(s + 1);
    const double re = (a + b) * (a - b);
    const double p = a * b;
    storeOne(d, re);
    storeOne(d + 1, p + p);
}

template <bool Prefetch>
void squareComplexBlocks(const double* s, double* d, int64_t blocks) {
    for (int64_t b = 0; b < blocks; ++b, s += 2 * kComplexBlock, d += 2 * kComplexBlock) {
        if constexpr (Prefetch)
            prefetchAhead(s + 2 * kComplexBlock, 512);
        for (int i = 0; i < kComplexBlock; ++i)
            squareComplexOne(s + 2 * i, d + 2 * i);
    }
}

} // namespace

void sqrFloatCore_ssse3(const float* src, float* dst, int32_t n) {
    const int64_t count = n;
    int64_t k = 0;
    const uintptr_t offset = reinterpret_cast<uintptr_t>(dst) & 15;
    if ((offset & 3) == 0) {
        const int64_t toBoundary = int64_t((16 - offset) & 15) / 4;
        const int64_t head = toBoundary < count ? toBoundary : count;
        for (; k < head; ++k)
            squareFloatOne(src + k, dst + k);
    }
    const int64_t left = count - k;
    const int64_t blocks = left / kFloatBlock;
    if (blocks > 0) {
        if (aligned16(src + k) && aligned16(dst + k)) {
            if (left >= kFloatPrefetchFrom)
                squareFloatBlocks<true, true>(src + k, dst + k, blocks);
            else
                squareFloatBlocks<true, false>(src + k, dst + k, blocks);
        } else {
            squareFloatBlocks<false, false>(src + k, dst + k, blocks);
        }
        k += blocks * kFloatBlock;
    }
    for (; count - k >= 4; k += 4) {
        const __m128 x = _mm_loadu_ps(src + k);
        _mm_storeu_ps(dst + k, _mm_mul_ps(x, x));
    }
    for (; k < count; ++k)
        squareFloatOne(src + k, dst + k);
}

void sqrComplexFloatCore_ssse3(const float* src, float* dst, int32_t n) {
    const int64_t count = n;
    int64_t k = 0;
    if ((reinterpret_cast<uintptr_t>(dst) & 15) == 8) {
        squareComplexFloatOne(src, dst);
        k = 1;
    }
    const int64_t left = count - k;
    const int64_t blocks = left / kComplexFloatBlock;
    if (blocks > 0) {
        const float* s = src + 2 * k;
        float* d = dst + 2 * k;
        if (aligned16(s) && aligned16(d)) {
            if (left >= kComplexFloatPrefetchFrom)
                squareComplexFloatBlocks<true, true>(s, d, blocks);
            else
                squareComplexFloatBlocks<true, false>(s, d, blocks);
        } else {
            squareComplexFloatBlocks<false, true>(s, d, blocks);
        }
        k += blocks * kComplexFloatBlock;
    }
    if (count - k >= 4) {
        const __m128 v0 = _mm_loadu_ps(src + 2 * k), v1 = _mm_loadu_ps(src + 2 * k + 4);
        _mm_storeu_ps(dst + 2 * k, squareComplexFloatPair(v0));
        _mm_storeu_ps(dst + 2 * k + 4, squareComplexFloatPair(v1));
        k += 4;
    }
    if (count - k >= 2) {
        _mm_storeu_ps(dst + 2 * k, squareComplexFloatPair(_mm_loadu_ps(src + 2 * k)));
        k += 2;
    }
    if (k < count)
        squareComplexFloatOne(src + 2 * k, dst + 2 * k);
}

void sqrDoubleCore_ssse3(const double* src, double* dst, int32_t n) {
    const int64_t count = n;
    const int64_t blocks = count / kDoubleBlock;
    if (count >= kDoublePrefetchFrom)
        squareDoubleBlocks<true>(src, dst, blocks);
    else
        squareDoubleBlocks<false>(src, dst, blocks);
    for (int64_t k = blocks * kDoubleBlock; k < count; ++k) {
        const double x = loadOne<double>(src + k);
        storeOne(dst + k, x * x);
    }
}

void sqrComplexCore_ssse3(const double* src, double* dst, int32_t n) {
    const int64_t count = n;
    const int64_t blocks = count / kComplexBlock;
    if (count >= kComplexPrefetchFrom)
        squareComplexBlocks<true>(src, dst, blocks);
    else
        squareComplexBlocks<false>(src, dst, blocks);
    for (int64_t k = blocks * kComplexBlock; k < count; ++k)
        squareComplexOne(src + 2 * k, dst + 2 * k);
}

int32_t sqrComplexInPlace_ssse3(double* data, int32_t n) {
    if (data == nullptr)
        return kFftNullPointer;
    if (n < 1)
        return kFftBadLength;
    sqrComplexCore_ssse3(data, data, n);
    return kFftOk;
}

} // namespace brm::fft::l2
