// Zeroing, filling and block copies of processor level 5 (AVX): 32-byte
// stores in 256-byte blocks, backward passes for large ranges, and
// non-temporal paths for ranges that exceed the largest cache.
#include "FFT/Vector/VectorMemory.h"

#include "FFT/Vector/CpuFeatures.h"
#include "FFT/FftStatus.h"

#include <immintrin.h>

namespace brm::fft::l5 {
namespace {

// Zeroes, fills and copies memory with AVX stores, choosing the store kind and direction by size
// and alignment. The status-returning members check their arguments, then send ranges up to a
// threshold to the core routines and larger ones to the cache-aware routines, which fall back to
// the core unless the range also exceeds the largest cache. Fills replicate their element into a
// 32-byte pattern and share one routine with zeroing; copies follow the same plan with loads
// added. Each path first aligns the destination with an overlapping unaligned store, runs aligned
// blocks, and leaves the remainder to stores picked by the bits of the length.
constexpr size_t kZeroCacheAwareBytes = 2097152;
constexpr size_t kCopyCacheAwareBytes = 1048576;
// Compared with what remains after the aligning head, so a fill of exactly 32768 bytes from a
// misaligned start still runs forward.
constexpr size_t kBackwardFillBytes = 32768;
constexpr size_t kBackwardCopyBytes = 16384;

__m256i load32U(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
__m256i load32A(const uint8_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
void store32U(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
void store32A(uint8_t* p, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
__m128i load16U(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i load16A(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
void store16U(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
void store16A(uint8_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
// The mask test works only when bytes is a power of two.
bool aligned(const void* p, uintptr_t bytes) { return (reinterpret_cast<uintptr_t>(p) & (bytes - 1)) == 0; }

// The 8 low pattern bytes (stores of 8, 4, 2 and 1 bytes take a prefix).
uint64_t low8(__m256i pattern) { return uint64_t(_mm_cvtsi128_si64(_mm256_castsi256_si128(pattern))); }

// n < 256: by the bits of n from the start: 128, 64, 32, 16, 8, 4, 2, 1.
void fillSmall(uint8_t* p, size_t n, __m256i pattern) {
    if (n & 128) {
        store32U(p, pattern);
        store32U(p + 32, pattern);
        store32U(p + 64, pattern);
        store32U(p + 96, pattern);
        p += 128;
    }
    if (n & 64) {
        store32U(p, pattern);
        store32U(p + 32, pattern);
        p += 64;
    }
    if (n & 32) {
        store32U(p, pattern);
        p += 32;
    }
    if (n & 16) {
        store16U(p, _mm256_castsi256_si128(pattern));
        p += 16;
    }
    // A prefix is enough because every earlier store advanced p by a multiple of 16. With 4-byte
    // elements n is a multiple of 4, so the 2- and 1-byte steps below never cut an element.
    const uint64_t bytes = low8(pattern);
    if (n & 8) {
        __builtin_memcpy(p, &bytes, 8);
        p += 8;
    }
    if (n & 4) {
        __builtin_memcpy(p, &bytes, 4);
        p += 4;
    }
    if (n & 2) {
        __builtin_memcpy(p, &bytes, 2);
        p += 2;
    }
    if (n & 1)
        __builtin_memcpy(p, &bytes, 1);
}

// Stores the 32-byte pattern over n >= 1 bytes. Every store lies at an offset
// from the start that is a multiple of the element size, so a replicated
// element pattern stays in phase.
void fillPattern(uint8_t* p, size_t n, __m256i pattern) {
    if (n < 256) {
        fillSmall(p, n, pattern);
        return;
    }
    // One unaligned store covers the head, and p then moves only to the next 32-byte boundary.
    // With p at 20 past a boundary and n = 300, p advances 12 and n becomes 288: one 256-byte
    // block, then 32 bytes for fillSmall.
    const uintptr_t misalign = reinterpret_cast<uintptr_t>(p) & 31;
    if (misalign != 0) {
        store32U(p, pattern);
        p += 32 - misalign;
        n -= 32 - misalign;
    }
    if (n < kBackwardFillBytes) {
        // The aligned stores depend on the head step above. Blocks go forward, but the stores
        // inside each block run from offset 224 down to 0.
        for (; n >= 256; n -= 256, p += 256)
            for (int off = 224; off >= 0; off -= 32)
                store32A(p + off, pattern);
        if (n != 0)
            fillSmall(p, n, pattern);
        return;
    }
    // Large ranges from the end towards the start.
    if (n & 63) {
        store32U(p + n - 64, pattern);
        store32U(p + n - 32, pattern);
        n &= ~size_t(63);
    }
    const __m128i half = _mm256_castsi256_si128(pattern);
    while (n != 0) {
        n -= 64;
        store16A(p + n + 48, half);
        store16A(p + n + 32, half);
        store16A(p + n + 16, half);
        store16A(p + n, half);
    }
}

// True when the range is larger than the largest cache that the cached query
// knows of (never on another vendor's processor).
bool exceedsLargestCache(size_t n) {
    // A failed query or a size of zero or less gives false, which keeps callers on the ordinary
    // stores. The sign test must precede the cast, since a negative size would become a huge
    // size_t.
    int32_t size = 0;
    return getMaxCacheSize(&size) == kFftOk && size > 0 && n > size_t(size);
}

// Copies n < 256 bytes, one step per set bit of n, with unaligned access on both sides. For n = 77
// the steps are 64, 8, 4 and 1 bytes; n = 0 touches nothing.
void copySmall(const uint8_t* s, uint8_t* d, size_t n) {
    if (n & 128) {
        const __m256i a = load32U(s), b = load32U(s + 32), c = load32U(s + 64), e = load32U(s + 96);
        store32U(d, a);
        store32U(d + 32, b);
        store32U(d + 64, c);
        store32U(d + 96, e);
        s += 128;
        d += 128;
    }
    if (n & 64) {
        const __m256i a = load32U(s), b = load32U(s + 32);
        store32U(d, a);
        store32U(d + 32, b);
        s += 64;
        d += 64;
    }
    if (n & 32) {
        store32U(d, load32U(s));
        s += 32;
        d += 32;
    }
    if (n & 16) {
        store16U(d, load16U(s));
        s += 16;
        d += 16;
    }
    if (n & 8) {
        __builtin_memcpy(d, s, 8);
        s += 8;
        d += 8;
    }
    if (n & 4) {
        __builtin_memcpy(d, s, 4);
        s += 4;
        d += 4;
    }
    if (n & 2) {
        __builtin_memcpy(d, s, 2);
        s += 2;
        d += 2;
    }
    if (n & 1)
        *d = *s;
}

// Destination 32-byte aligned, n >= 64: from the end towards the start.
void copyBackward(const uint8_t* s, uint8_t* d, size_t n) {
    // The unaligned tail needs the 64 bytes before the end to lie inside the range, hence n >= 64.
    // Rounding n down afterwards keeps d + n on a 32-byte boundary for the aligned stores below.
    if (n & 63) {
        const __m256i a = load32U(s + n - 64), b = load32U(s + n - 32);
        store32U(d + n - 64, a);
        store32U(d + n - 32, b);
        n &= ~size_t(63);
    }
    // Both branches move the same bytes in the same order; only the loads differ, as an aligned
    // load from a misaligned source would fault.
    if (aligned(s, 32)) {
        while (n != 0) {
            n -= 64;
            const __m128i a = load16A(s + n + 48), b = load16A(s + n + 32), c = load16A(s + n + 16), e = load16A(s + n);
            store16A(d + n + 48, a);
            store16A(d + n + 32, b);
            store16A(d + n + 16, c);
            store16A(d + n, e);
        }
    } else {
        while (n != 0) {
            n -= 64;
            const __m128i a = load16U(s + n + 48), b = load16U(s + n + 32), c = load16U(s + n + 16), e = load16U(s + n);
            store16A(d + n + 48, a);
            store16A(d + n + 32, b);
            store16A(d + n + 16, c);
            store16A(d + n, e);
        }
    }
}

} // namespace

void* zeroBytesCore_avx(void* dst, size_t n) {
    fillPattern(static_cast<uint8_t*>(dst), n, _mm256_setzero_si256());
    return dst;
}

void* zeroBytesCacheAware_avx(void* dst, size_t n) {
    // Streaming must beat two tests: the fixed size and the detected cache. The first also
    // guarantees that the 64-byte head below fits in the range.
    if (n <= kZeroCacheAwareBytes || !exceedsLargestCache(n))
        return zeroBytesCore_avx(dst, n);
    auto* p = static_cast<uint8_t*>(dst);
    const __m256i zero = _mm256_setzero_si256();
    // Distance to the next 64-byte boundary, 0 when already there. With p at 40 past a boundary h
    // is 24: 64 bytes are zeroed, p moves 24, and the loop zeroes the other 40 again.
    const size_t h = (64 - (reinterpret_cast<uintptr_t>(p) & 63)) & 63;
    if (h != 0) {
        store32U(p, zero);
        store32U(p + 32, zero);
        p += h;
        n -= h;
    }
    for (; n >= 64; n -= 64, p += 64) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p), zero);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p + 32), zero);
    }
    // Fewer than 64 bytes remain. Taking 32 before 16 keeps p aligned as each streaming store
    // requires.
    if (n & 32) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(p), zero);
        p += 32;
    }
    if (n & 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), _mm_setzero_si128());
        p += 16;
    }
    const uint64_t z = 0;
    if (n & 8) {
        __builtin_memcpy(p, &z, 8);
        p += 8;
    }
    if (n & 4) {
        __builtin_memcpy(p, &z, 4);
        p += 4;
    }
    if (n & 2) {
        __builtin_memcpy(p, &z, 2);
        p += 2;
    }
    if (n & 1)
        *p = 0;
    // Streaming stores are weakly ordered; the fence makes them visible before any store that
    // follows the return.
    _mm_sfence();
    return dst;
}

int32_t zeroBytes_avx(void* dst, int64_t n) {
    if (dst == nullptr)
        return kFftNullPointer;
    if (n < 1)
        return kFftBadLength;
    if (size_t(n) <= kZeroCacheAwareBytes)
        zeroBytesCore_avx(dst, size_t(n));
    else
        zeroBytesCacheAware_avx(dst, size_t(n));
    return kFftOk;
}

int32_t zeroDoubles_avx(double* data, int32_t n) {
    if (data == nullptr)
        return kFftNullPointer;
    if (n < 1)
        return kFftBadLength;
    // The threshold is in bytes, so 262144 doubles still take the core path and 262145 go to the
    // cache-aware one.
    const size_t bytes = 8 * size_t(n); // in 64 bits: no count wraps
    if (bytes <= kZeroCacheAwareBytes)
        zeroBytesCore_avx(data, bytes);
    else
        zeroBytesCacheAware_avx(data, bytes);
    return kFftOk;
}

void* fillInt32Core_avx(int32_t value, void* dst, size_t count) {
    auto* p = static_cast<uint8_t*>(dst);
    // An address off the element grid would put the pattern out of phase: at 30 past a 32-byte
    // boundary the head advances 2 bytes, half an element. Such ranges are written element by
    // element instead.
    if (!aligned(p, 4)) {
        for (size_t i = 0; i < count; ++i)
            __builtin_memcpy(p + 4 * i, &value, 4);
        return dst;
    }
    fillPattern(p, 4 * count, _mm256_set1_epi32(value));
    return dst;
}

void* fillInt16Core_avx(int32_t value, void* dst, size_t count) {
    auto* p = static_cast<uint8_t*>(dst);
    // Only the low 16 bits of value are stored; the upper half is dropped.
    const auto element = static_cast<uint16_t>(value);
    if (!aligned(p, 2)) {
        for (size_t i = 0; i < count; ++i)
            __builtin_memcpy(p + 2 * i, &element, 2);
        return dst;
    }
    fillPattern(p, 2 * count, _mm256_set1_epi16(static_cast<short>(element)));
    return dst;
}

void* fillInt8Core_avx(int32_t value, void* dst, size_t count) {
    fillPattern(static_cast<uint8_t*>(dst), count, _mm256_set1_epi8(static_cast<char>(value)));
    return dst;
}

void* copyBytesCore_avx(const void* src, void* dst, size_t n) {
    auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    if (n < 256) {
        copySmall(s, d, n);
        return dst;
    }
    const uintptr_t misalign = reinterpret_cast<uintptr_t>(d) & 31;
    // The source advances by the same amount as the destination, so aligning d can leave s at any
    // alignment, which the branches below sort out. With d at 8 past a boundary and n = 300, both
    // move 24 and 276 bytes remain.
    if (misalign != 0) {
        store32U(d, load32U(s));
        s += 32 - misalign;
        d += 32 - misalign;
        n -= 32 - misalign;
    }
    if (n >= kBackwardCopyBytes) {
        copyBackward(s, d, n);
        return dst;
    }
    if (aligned(s, 32)) {
        for (; n >= 256; n -= 256, s += 256, d += 256)
            for (int off = 224; off >= 0; off -= 32)
                store32A(d + off, load32A(s + off));
    } else if (aligned(s, 16)) {
        for (; n >= 256; n -= 256, s += 256, d += 256)
            for (int off = 224; off >= 0; off -= 32)
                store32A(d + off, load32U(s + off));
    } else {
        for (; n >= 64; n -= 64, s += 64, d += 64) {
            const __m128i a = load16U(s), b = load16U(s + 16), c = load16U(s + 32), e = load16U(s + 48);
            store16A(d, a);
            store16A(d + 16, b);
            store16A(d + 32, c);
            store16A(d + 48, e);
        }
    }
    // The 256-byte loops leave up to 255 bytes and the 64-byte loop up to 63; both fit copySmall's
    // limit.
    if (n != 0)
        copySmall(s, d, n);
    return dst;
}

void* copyBytesCacheAware_avx(const void* src, void* dst, size_t n) {
    if (n <= kCopyCacheAwareBytes || !exceedsLargestCache(n))
        return copyBytesCore_avx(src, dst, n);
    auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    // Aligns the destination only, since streaming stores demand it; the source keeps unaligned
    // loads throughout. The loop copies the last 64 - h bytes of the head again.
    const size_t h = (64 - (reinterpret_cast<uintptr_t>(d) & 63)) & 63;
    if (h != 0) {
        const __m256i a = load32U(s), b = load32U(s + 32);
        store32U(d, a);
        store32U(d + 32, b);
        s += h;
        d += h;
        n -= h;
    }
    for (; n >= 64; n -= 64, s += 64, d += 64) {
        const __m256i a = load32U(s), b = load32U(s + 32);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 32), b);
    }
    if (n & 32) {
        _mm256_stream_si256(reinterpret_cast<__m256i*>(d), load32U(s));
        s += 32;
        d += 32;
    }
    if (n & 16) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), load16U(s));
        s += 16;
        d += 16;
    }
    if (n & 8) {
        __builtin_memcpy(d, s, 8);
        s += 8;
        d += 8;
    }
    if (n & 4) {
        __builtin_memcpy(d, s, 4);
        s += 4;
        d += 4;
    }
    if (n & 2) {
        __builtin_memcpy(d, s, 2);
        s += 2;
        d += 2;
    }
    if (n & 1)
        *d = *s;
    _mm_sfence();
    return dst;
}

int32_t copyComplex_avx(const void* src, void* dst, int32_t n) {
    if (src == nullptr || dst == nullptr)
        return kFftNullPointer;
    if (n < 1)
        return kFftBadLength;
    // n goes on unscaled, so it counts bytes here, not points.
    if (size_t(n) <= kCopyCacheAwareBytes)
        copyBytesCore_avx(src, dst, size_t(n));
    else
        copyBytesCacheAware_avx(src, dst, size_t(n));
    return kFftOk;
}

} // namespace brm::fft::l5
