// Zeroing, scaling and block copies of processor levels 0 and 1 (SSE2 only).
#include "FFT/Vector/VectorMemory.h"

#include "FFT/FftStatus.h"
#include "FFT/RealDftSplit.h"

#include <emmintrin.h>

namespace brm::fft::l0 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/Vector/ZeroBytesLoops.inl"
#undef BRM_FFT_LEVEL_TU

// Blocks from this size may take the read-ahead, non-temporal path.
constexpr size_t kCopyLargeBytes = 524288;
// Must stay a multiple of 128 and of 16, so that the touch loop and the 16-byte store loop both
// end exactly on the chunk boundary.
constexpr size_t kReadAheadChunk = 262144;

// Needs a 16-byte aligned address; the aligned load faults otherwise.
__m128i loadA(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i loadU(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void storeA(uint8_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
void move8(const uint8_t* s, uint8_t* d) { __builtin_memcpy(d, s, 8); }
// The volatile read cannot be optimised away, so the line really is brought into the cache.
void touch(const uint8_t* p) { (void)*static_cast<const volatile uint8_t*>(p); }

// 1 <= n <= 63 bytes. Below 8 bytes one at a time from the last; otherwise
// the last 8 bytes, then the 8-byte words that lie on 8-byte destination
// boundaries inside the block from the last to the first, then the first 8
// bytes when the destination starts off a boundary (overlaps rewrite the same
// values).
void copySmall(const uint8_t* s, uint8_t* d, size_t n) {
    if (n < 8) {
        for (size_t i = n; i-- > 0;)
            d[i] = s[i];
        return;
    }
    move8(s + n - 8, d + n - 8);
    // Offsets are relative to d. With start & 7 = 3 and n = 20, first and last are both 5: the
    // tail move covers bytes 12 to 19, the loop 5 to 12 and the head move 0 to 7. They are signed
    // because last can fall below zero: the same start with n = 8 gives -3, and the loop is
    // skipped.
    const uintptr_t start = reinterpret_cast<uintptr_t>(d);
    const int64_t first = int64_t((8 - (start & 7)) & 7);
    const int64_t last = int64_t(((start + n - 8) & ~uintptr_t(7)) - start);
    for (int64_t off = last; off >= first; off -= 8)
        move8(s + off, d + off);
    if ((start & 7) != 0)
        move8(s, d);
}

// Destination 16-byte aligned.
void copyCached(const uint8_t* s, uint8_t* d, size_t n) {
    if ((reinterpret_cast<uintptr_t>(s) & 15) == 0) {
        for (; n >= 64; n -= 64, s += 64, d += 64) {
            const __m128i a = loadA(s), b = loadA(s + 16), c = loadA(s + 32), e = loadA(s + 48);
            storeA(d, a);
            storeA(d + 16, b);
            storeA(d + 32, c);
            storeA(d + 48, e);
        }
        for (; n >= 16; n -= 16, s += 16, d += 16)
            storeA(d, loadA(s));
    } else {
        for (; n >= 64; n -= 64, s += 64, d += 64) {
            const __m128i a = loadU(s), b = loadU(s + 16), c = loadU(s + 32), e = loadU(s + 48);
            storeA(d, a);
            storeA(d + 16, b);
            storeA(d + 32, c);
            storeA(d + 48, e);
        }
    }
    // At most 63 bytes are left here, or 15 after the aligned branch, which keeps within
    // copySmall's range.
    if (n != 0)
        copySmall(s, d, n);
}

// Blocks of at least half the largest cache per core: read each 256-KiB chunk
// ahead one byte per 128-byte line, then stream it out past the cache.
void copyLarge(const uint8_t* s, uint8_t* d, size_t n) {
    // An unknown cache size, reported as zero or less, takes the cached path. With 8 MiB reported,
    // streaming starts at 4 MiB.
    const int64_t cache = largestCacheSizeByDescriptors(true);
    if (cache <= 0 || n < size_t(cache / 2)) {
        copyCached(s, d, n);
        return;
    }
    for (; n >= kReadAheadChunk; n -= kReadAheadChunk) {
        for (size_t off = 0; off < kReadAheadChunk; off += 128)
            touch(s + off);
        // Streaming stores need d on a 16-byte boundary, which the caller sets up. The loop
        // advances s and d itself, so the next chunk starts where this one ends.
        for (size_t off = 0; off < kReadAheadChunk; off += 16, s += 16, d += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), loadU(s));
    }
    if (n == 0) {
        // Non-temporal stores are weakly ordered; the fence makes them visible before any store
        // that follows the copy.
        _mm_sfence();
        return;
    }
    // The remainder is touched from its end backwards: 300 bytes give offsets 172 and 44. Below
    // 128 bytes nothing is touched.
    for (int64_t off = int64_t(n) - 128; off >= 0; off -= 128)
        touch(s + off);
    for (; n >= 16; n -= 16, s += 16, d += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), loadU(s));
    _mm_sfence();
    if (n != 0)
        copySmall(s, d, n);
}

// Going through memcpy lets p have any alignment.
void scaleOne(double factor, uint8_t* p) {
    double v;
    __builtin_memcpy(&v, p, 8);
    v *= factor;
    __builtin_memcpy(p, &v, 8);
}

} // namespace

void* zeroBytesCore(void* dst, size_t n) {
    zeroBytesSse2(dst, n);
    return dst;
}

int32_t zeroBytes(void* dst, int64_t n) { return checkedZeroBytes(dst, n, &zeroBytesCore); }

int32_t zeroDoubles(double* data, int32_t n) { return checkedZeroDoubles(data, n, &zeroBytesCore); }

void scaleDoublesCore(double factor, double* data, int32_t n) {
    auto* p = reinterpret_cast<uint8_t*>(data);
    size_t count = size_t(n);
    // Handling up to 4 values here means that at least 4 remain after the alignment step below, so
    // the block loop runs at least once. The cast to size_t requires n not to be negative.
    if (count < 5) {
        for (size_t i = 0; i < count; ++i)
            scaleOne(factor, p + 8 * i);
        return;
    }
    const __m128d f = _mm_set1_pd(factor);
    const bool aligned8 = (reinterpret_cast<uintptr_t>(p) & 7) == 0;
    // A double at 8 modulo 16 is one element short of a 16-byte boundary, so scaling one value
    // aligns the rest. An address off an 8-byte boundary can never get there in steps of 8 and
    // keeps the unaligned path.
    if (aligned8 && (reinterpret_cast<uintptr_t>(p) & 15) != 0) {
        scaleOne(factor, p);
        p += 8;
        --count;
    }
    const size_t blocks = count & ~size_t(3);
    // More than 131072 doubles, or 1 MiB, turns prefetching on. The hint may point past the end of
    // the data, since a prefetch does not fault.
    const bool prefetch = blocks > 131072;
    for (size_t i = 0; i < blocks; i += 4, p += 32) {
        if (prefetch)
            _mm_prefetch(reinterpret_cast<const char*>(p + 32), _MM_HINT_NTA);
        if (aligned8) {
            auto* q = reinterpret_cast<double*>(p);
            _mm_store_pd(q, _mm_mul_pd(_mm_load_pd(q), f));
            _mm_store_pd(q + 2, _mm_mul_pd(_mm_load_pd(q + 2), f));
        } else {
            // Data off an 8-byte boundary: the pairs are moved unaligned.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                             _mm_castpd_si128(_mm_mul_pd(_mm_castsi128_pd(loadU(p)), f)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16),
                             _mm_castpd_si128(_mm_mul_pd(_mm_castsi128_pd(loadU(p + 16)), f)));
        }
    }
    // Up to three values remain: a count of 11 leaves 3 after two blocks of four.
    for (size_t i = blocks; i < count; ++i, p += 8)
        scaleOne(factor, p);
}

// The two blocks must not overlap: copySmall works from the end and copyCached from the start, so
// neither direction of overlap is preserved.
void* copyBytesCore(const void* src, void* dst, size_t n) {
    auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    if (n == 0)
        return dst;
    if (n < 64) {
        copySmall(s, d, n);
        return dst;
    }
    const uintptr_t misalign = reinterpret_cast<uintptr_t>(d) & 15;
    if (misalign != 0) {
        // Writes 16 bytes unaligned, then advances only to the next destination boundary. With
        // misalign 5 the step is 11, and bytes 11 to 15 are written again with the same values. At
        // least 49 bytes remain, so copySmall never receives zero.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), loadU(s));
        const size_t a = 16 - misalign;
        s += a;
        d += a;
        n -= a;
        if (n < 64)
            copySmall(s, d, n);
        else if ((reinterpret_cast<uintptr_t>(s) & 15) == 0 || n < kCopyLargeBytes)
            copyCached(s, d, n);
        else
            copyLarge(s, d, n);
        return dst;
    }
    // With the destination aligned from the start, size alone decides; after a head move, a source
    // that lands on a 16-byte boundary stays on the cached path at any size.
    if (n >= kCopyLargeBytes)
        copyLarge(s, d, n);
    else
        copyCached(s, d, n);
    return dst;
}

int32_t copyComplex(const void* src, void* dst, int32_t n) { return checkedCopy(src, dst, n, &copyBytesCore); }

int32_t realDftScaleInPlace(double factor, double* data, int32_t n) {
    return checkedScale(factor, data, n, &zeroDoubles);
}

} // namespace brm::fft::l0
