// Zeroing, scaling and block copies of processor level 3 (SSSE3 with MOVBE).
#include "FFT/Vector/VectorMemory.h"

#include "FFT/FftStatus.h"

#include <tmmintrin.h>

namespace brm::fft::l3 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/Vector/ZeroBytesLoops.inl"
#undef BRM_FFT_LEVEL_TU

// Blocks above this size may take the non-temporal path.
constexpr size_t kCopyLargeBytes = 131072;

void move8(const uint8_t* s, uint8_t* d) { __builtin_memcpy(d, s, 8); }
void move4(const uint8_t* s, uint8_t* d) { __builtin_memcpy(d, s, 4); }
void move2(const uint8_t* s, uint8_t* d) { __builtin_memcpy(d, s, 2); }

// 16 source bytes loaded as two 8-byte halves.
__m128i loadHalves(const uint8_t* s) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 8)));
}
void storeA(uint8_t* d, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(d), v); }

// n < 16 (or what is left below 8-byte granules): 8 and 4 bytes as the bits of
// n are set, then the last 0 to 3 bytes from the last.
void copyTail8(const uint8_t* s, uint8_t* d, size_t n) {
    if (n & 8) {
        move8(s, d);
        s += 8;
        d += 8;
    }
    if (n & 4) {
        move4(s, d);
        s += 4;
        d += 4;
    }
    for (size_t i = n & 3; i-- > 0;)
        d[i] = s[i];
}

// n < 128, destination 16-byte aligned: 64, 32 and 16 bytes in 16-byte units
// as the bits of n are set, then the 8-byte part.
void copyTail(const uint8_t* s, uint8_t* d, size_t n) {
    for (size_t unit = 64; unit >= 16; unit /= 2) {
        if (n & unit) {
            for (size_t off = 0; off < unit; off += 16)
                storeA(d + off, loadHalves(s + off));
            s += unit;
            d += unit;
        }
    }
    copyTail8(s, d, n & 15);
}

void copyBlocks128(const uint8_t* s, uint8_t* d, size_t n) {
    if ((reinterpret_cast<uintptr_t>(s) & 15) == 0) {
        for (; n >= 128; n -= 128, s += 128, d += 128)
            for (size_t off = 0; off < 128; off += 16)
                storeA(d + off, _mm_load_si128(reinterpret_cast<const __m128i*>(s + off)));
    } else {
        for (; n >= 128; n -= 128, s += 128, d += 128)
            for (size_t off = 0; off < 128; off += 16)
                storeA(d + off, loadHalves(s + off));
    }
    copyTail(s, d, n);
}

} // namespace

void* zeroBytesCore_movbe(void* dst, size_t n) {
    zeroBytesSse2(dst, n);
    return dst;
}

int32_t zeroBytes_movbe(void* dst, int64_t n) { return checkedZeroBytes(dst, n, &zeroBytesCore_movbe); }

int32_t zeroDoubles_movbe(double* data, int32_t n) { return checkedZeroDoubles(data, n, &zeroBytesCore_movbe); }

int32_t realDftScaleInPlace_movbe(double factor, double* data, int32_t n) {
    return checkedScale(factor, data, n, &zeroDoubles_movbe);
}

void* copyBytesCore_movbe(const void* src, void* dst, size_t n) {
    auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    if (n < 16) {
        copyTail8(s, d, n);
        return dst;
    }
    // Align the destination by 1-, 2-, 4- and 8-byte steps.
    if (reinterpret_cast<uintptr_t>(d) & 1) {
        *d = *s;
        s += 1;
        d += 1;
        n -= 1;
    }
    if (reinterpret_cast<uintptr_t>(d) & 2) {
        move2(s, d);
        s += 2;
        d += 2;
        n -= 2;
    }
    if (reinterpret_cast<uintptr_t>(d) & 4) {
        move4(s, d);
        s += 4;
        d += 4;
        n -= 4;
    }
    if (reinterpret_cast<uintptr_t>(d) & 8) {
        move8(s, d);
        s += 8;
        d += 8;
        n -= 8;
    }
    if (n < 128) {
        copyTail(s, d, n);
        return dst;
    }
    if (n > kCopyLargeBytes) {
        const int64_t cache = largestCacheSizeByDescriptors(false);
        if (cache > 0 && n > size_t(cache / 2)) {
            // No read-ahead at this level: stream 16-byte units past the cache.
            for (; n >= 16; n -= 16, s += 16, d += 16)
                _mm_stream_si128(reinterpret_cast<__m128i*>(d), loadHalves(s));
            _mm_sfence();
            copyTail8(s, d, n);
            return dst;
        }
    }
    copyBlocks128(s, d, n);
    return dst;
}

int32_t copyComplex_movbe(const void* src, void* dst, int32_t n) {
    return checkedCopy(src, dst, n, &copyBytesCore_movbe);
}

} // namespace brm::fft::l3
