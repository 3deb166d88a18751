// The zeroing core and checking wrappers of levels 0 to 4 (one algorithm,
// 16-byte SSE2 stores), written once and compiled into each of those levels.
//
// Include only from a level's translation unit, inside that level's namespace
// and an anonymous namespace, after <emmintrin.h> and "FFT/Vector/VectorMemory.h":
// everything here then has internal linkage.
#ifndef BRM_FFT_LEVEL_TU
#error "ZeroBytesLoops.inl belongs inside a processor level's translation unit"
#endif

// Ranges above this many bytes (after the alignment head) look up the cache
// size; those at least that large bypass the cache.
constexpr size_t kZeroLargeBytes = 524288;

[[maybe_unused]] void putZero8(uint8_t* p) {
    const uint64_t z = 0;
    __builtin_memcpy(p, &z, 8);
}
[[maybe_unused]] void putZero4(uint8_t* p) {
    const uint32_t z = 0;
    __builtin_memcpy(p, &z, 4);
}
[[maybe_unused]] void putZero2(uint8_t* p) {
    const uint16_t z = 0;
    __builtin_memcpy(p, &z, 2);
}

// 1 <= n <= 15 bytes: two overlapping 8- or 4-byte stores, or single bytes.
[[maybe_unused]] void zeroTail(uint8_t* p, size_t n) {
    if (n >= 8) {
        if (n > 8)
            putZero8(p);
        putZero8(p + n - 8);
    } else if (n >= 4) {
        if (n > 4)
            putZero4(p);
        putZero4(p + n - 4);
    } else {
        p[0] = 0;
        if (n > 1)
            p[1] = 0;
        if (n > 2)
            p[2] = 0;
    }
}

[[maybe_unused]] void zeroBytesSse2(void* dst, size_t n) {
    auto* p = static_cast<uint8_t*>(dst);
    if (n >= 16) {
        const uintptr_t misalign = reinterpret_cast<uintptr_t>(p) & 15;
        if (misalign != 0) {
            // Head up to the 16-byte boundary by the bits of its length.
            const size_t g = 16 - misalign;
            if (g & 1) {
                *p = 0;
                p += 1;
            }
            if (g & 2) {
                putZero2(p);
                p += 2;
            }
            if (g & 4) {
                putZero4(p);
                p += 4;
            }
            if (g & 8) {
                putZero8(p);
                p += 8;
            }
            n -= g;
            if (n == 0)
                return;
        }
        const __m128i zero = _mm_setzero_si128();
        if (n >= 64) {
            bool bypass = false;
            if (n > kZeroLargeBytes) {
                const int64_t cache = largestCacheSizeByDescriptors(false);
                bypass = cache > 0 && n >= size_t(cache);
            }
            if (bypass) {
                for (; n >= 16; n -= 16, p += 16)
                    _mm_stream_si128(reinterpret_cast<__m128i*>(p), zero);
                _mm_sfence();
                if (n != 0)
                    zeroTail(p, n);
                return;
            }
            for (; n >= 64; n -= 64, p += 64) {
                _mm_store_si128(reinterpret_cast<__m128i*>(p), zero);
                _mm_store_si128(reinterpret_cast<__m128i*>(p + 16), zero);
                _mm_store_si128(reinterpret_cast<__m128i*>(p + 32), zero);
                _mm_store_si128(reinterpret_cast<__m128i*>(p + 48), zero);
            }
        }
        for (; n >= 16; n -= 16, p += 16)
            _mm_store_si128(reinterpret_cast<__m128i*>(p), zero);
    }
    if (n != 0)
        zeroTail(p, n);
}

[[maybe_unused]] int32_t checkedZeroBytes(void* dst, int64_t n, void* (*core)(void*, size_t)) {
    if (dst == nullptr)
        return kFftNullPointer;
    if (n < 1)
        return kFftBadLength;
    core(dst, size_t(n));
    return kFftOk;
}

[[maybe_unused]] int32_t checkedZeroDoubles(double* data, int32_t n, void* (*core)(void*, size_t)) {
    if (data == nullptr)
        return kFftNullPointer;
    if (n < 1)
        return kFftBadLength;
    core(data, 8 * size_t(n)); // in 64 bits: no count wraps
    return kFftOk;
}

// The scale wrappers of levels 0 to 4: IEEE comparisons, so -0.0 clears and a
// NaN factor is multiplied in.
[[maybe_unused]] int32_t checkedScale(double factor, double* data, int32_t n, int32_t (*zero)(double*, int32_t)) {
    if (data == nullptr)
        return kFftNullPointer;
    if (n < 1)
        return kFftBadLength;
    if (factor == 1.0)
        return kFftOk;
    if (factor == 0.0)
        return zero(data, n);
    l0::scaleDoublesCore(factor, data, n);
    return kFftOk;
}

[[maybe_unused]] int32_t checkedCopy(const void* src, void* dst, int32_t n, void* (*core)(const void*, void*, size_t)) {
    if (src == nullptr || dst == nullptr)
        return kFftNullPointer;
    if (n < 1)
        return kFftBadLength;
    core(src, dst, size_t(n));
    return kFftOk;
}
