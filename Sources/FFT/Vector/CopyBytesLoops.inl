// The block copy core of levels 2 and 4 (one algorithm: 16-byte moves with a
// page-offset choice of direction, shifted-line merges for sources at 4, 8 or
// 12 in their line, and a read-ahead non-temporal path for large blocks),
// written once and compiled into each of those levels.
//
// Include only from a level's translation unit, inside that level's namespace
// and an anonymous namespace, after <tmmintrin.h> (SSSE3) and
// "FFT/Vector/VectorMemory.h": everything here then has internal linkage.
#ifndef BRM_FFT_LEVEL_TU
#error "CopyBytesLoops.inl belongs inside a processor level's translation unit"
#endif

constexpr size_t kCopyLargeBytes = 1048576;
constexpr size_t kReadAheadChunk = 262144;

[[maybe_unused]] inline __m128i loadA(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
[[maybe_unused]] inline __m128i loadU(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
[[maybe_unused]] inline void storeA(uint8_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
[[maybe_unused]] inline void storeU(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
[[maybe_unused]] inline void move8(const uint8_t* s, uint8_t* d) { __builtin_memcpy(d, s, 8); }
[[maybe_unused]] inline void move4(const uint8_t* s, uint8_t* d) { __builtin_memcpy(d, s, 4); }
[[maybe_unused]] inline void move2(const uint8_t* s, uint8_t* d) { __builtin_memcpy(d, s, 2); }
[[maybe_unused]] inline void touch(const uint8_t* p) { (void)*static_cast<const volatile uint8_t*>(p); }

// n < 64: 32, 16, 8 and 4 bytes forwards as the bits of n are set, in 8-byte
// moves, then the last 0 to 3 bytes from the last.
[[maybe_unused]] void copySmallForward(const uint8_t* s, uint8_t* d, size_t n) {
    if (n & 32) {
        move8(s, d);
        move8(s + 8, d + 8);
        move8(s + 16, d + 16);
        move8(s + 24, d + 24);
        s += 32;
        d += 32;
    }
    if (n & 16) {
        move8(s, d);
        move8(s + 8, d + 8);
        s += 16;
        d += 16;
    }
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

// Both 16-byte aligned. The direction keeps the loads and stores of one step
// apart in the low 12 address bits, where they would otherwise alias.
void copyBothAligned(const uint8_t* s, uint8_t* d, size_t n) {
    const int64_t delta =
        int64_t(reinterpret_cast<uintptr_t>(s) & 4095) - int64_t(reinterpret_cast<uintptr_t>(d) & 4095);
    const bool forwards = (delta > 0 && delta <= 160) || delta < -3936;
    if (forwards) {
        for (; n >= 64; n -= 64, s += 64, d += 64) {
            const __m128i a = loadA(s), b = loadA(s + 16), c = loadA(s + 32), e = loadA(s + 48);
            storeA(d, a);
            storeA(d + 16, b);
            storeA(d + 32, c);
            storeA(d + 48, e);
        }
        if (n & 32) {
            storeA(d, loadA(s));
            storeA(d + 16, loadA(s + 16));
            s += 32;
            d += 32;
        }
        if (n & 16) {
            storeA(d, loadA(s));
            s += 16;
            d += 16;
        }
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
        if (n & 2) {
            move2(s, d);
            s += 2;
            d += 2;
        }
        if (n & 1)
            *d = *s;
        return;
    }
    // Backwards from the end: the low bits first, then 64-byte blocks.
    if (n & 1) {
        n -= 1;
        d[n] = s[n];
    }
    if (n & 2) {
        n -= 2;
        move2(s + n, d + n);
    }
    if (n & 4) {
        n -= 4;
        move4(s + n, d + n);
    }
    if (n & 8) {
        n -= 8;
        move8(s + n, d + n);
    }
    if (n & 16) {
        n -= 16;
        storeA(d + n, loadA(s + n));
    }
    if (n & 32) {
        n -= 32;
        storeA(d + n + 16, loadA(s + n + 16));
        storeA(d + n, loadA(s + n));
    }
    while (n != 0) {
        n -= 64;
        const __m128i a = loadA(s + n + 48), b = loadA(s + n + 32), c = loadA(s + n + 16), e = loadA(s + n);
        storeA(d + n + 48, a);
        storeA(d + n + 32, b);
        storeA(d + n + 16, c);
        storeA(d + n, e);
    }
}

// Destination aligned, source not: unaligned loads in 64-byte blocks.
void copyUnalignedLoads(const uint8_t* s, uint8_t* d, size_t n) {
    for (; n >= 64; n -= 64, s += 64, d += 64) {
        const __m128i a = loadU(s), b = loadU(s + 16), c = loadU(s + 32), e = loadU(s + 48);
        storeA(d, a);
        storeA(d + 16, b);
        storeA(d + 32, c);
        storeA(d + 48, e);
    }
    copySmallForward(s, d, n);
}

// Source at offset O (4, 8 or 12) in its 16-byte line, destination aligned:
// each output line is merged from two aligned source lines. Keeps 16 bytes in
// reserve, so the last aligned line it loads still holds source bytes.
template <int O>
void copyShiftedLines(const uint8_t* s, uint8_t* d, size_t n) {
    const uint8_t* line = s - O;
    for (; n >= 80; n -= 64, line += 64, d += 64) {
        const __m128i l0 = loadA(line), l1 = loadA(line + 16), l2 = loadA(line + 32), l3 = loadA(line + 48),
                      l4 = loadA(line + 64);
        storeA(d, _mm_alignr_epi8(l1, l0, O));
        storeA(d + 16, _mm_alignr_epi8(l2, l1, O));
        storeA(d + 32, _mm_alignr_epi8(l3, l2, O));
        storeA(d + 48, _mm_alignr_epi8(l4, l3, O));
    }
    copyUnalignedLoads(line + O, d, n);
}

void copySourceUnaligned(const uint8_t* s, uint8_t* d, size_t n) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(s) & 15;
    if ((offset & 3) != 0) {
        copyUnalignedLoads(s, d, n);
        return;
    }
    storeA(d, loadU(s));
    s += 16;
    d += 16;
    n -= 16;
    switch (offset) {
    case 4:
        copyShiftedLines<4>(s, d, n);
        break;
    case 8:
        copyShiftedLines<8>(s, d, n);
        break;
    default:
        copyShiftedLines<12>(s, d, n);
        break;
    }
}

// Blocks at least half the largest cache: read each 256-KiB chunk ahead one
// byte per 64-byte line, then stream it out past the cache.
void copyLarge(const uint8_t* s, uint8_t* d, size_t n) {
    const int64_t cache = largestCacheSizeByDescriptors(false);
    if (cache <= 0 || n < size_t(cache / 2)) {
        if ((reinterpret_cast<uintptr_t>(s) & 15) == 0)
            copyBothAligned(s, d, n);
        else
            copySourceUnaligned(s, d, n);
        return;
    }
    for (; n >= kReadAheadChunk; n -= kReadAheadChunk) {
        for (size_t off = 0; off < kReadAheadChunk; off += 64)
            touch(s + off);
        for (size_t off = 0; off < kReadAheadChunk; off += 16, s += 16, d += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), loadU(s));
    }
    if (n == 0) {
        _mm_sfence();
        return;
    }
    for (int64_t off = int64_t(n) - 64; off >= 0; off -= 64)
        touch(s + off);
    for (; n >= 16; n -= 16, s += 16, d += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), loadU(s));
    _mm_sfence();
    copySmallForward(s, d, n);
}

[[maybe_unused]] void copyLinesSsse3(const void* src, void* dst, size_t n) {
    auto* s = static_cast<const uint8_t*>(src);
    auto* d = static_cast<uint8_t*>(dst);
    if (n < 64) {
        copySmallForward(s, d, n);
        return;
    }
    const uintptr_t misalign = reinterpret_cast<uintptr_t>(d) & 15;
    if (misalign != 0) {
        storeU(d, loadU(s));
        const size_t a = 16 - misalign;
        s += a;
        d += a;
        n -= a;
        if (n < 64)
            copySmallForward(s, d, n);
        else if ((reinterpret_cast<uintptr_t>(s) & 15) == 0)
            copyBothAligned(s, d, n);
        else if (n >= kCopyLargeBytes)
            copyLarge(s, d, n);
        else
            copySourceUnaligned(s, d, n);
        return;
    }
    if (n >= kCopyLargeBytes)
        copyLarge(s, d, n);
    else if ((reinterpret_cast<uintptr_t>(s) & 15) == 0)
        copyBothAligned(s, d, n);
    else
        copySourceUnaligned(s, d, n);
}
