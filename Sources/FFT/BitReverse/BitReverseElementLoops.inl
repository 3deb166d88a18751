// The bit-reverse permutations of 4- and 8-byte elements, written once and
// compiled into each level's translation unit.
//
// Include only from a level's translation unit, inside that level's namespace
// and an anonymous namespace, after <emmintrin.h> (or a later intrinsics
// header): everything here then has internal linkage, so each level keeps its
// own copy built with its own flags. Only SSE2 instructions are named.
//
// Notation (FFT/BitReverse/BitReverse.h): n = 2^k elements; lo is elements 0 .. n/2 - 1,
// hi is elements n/2 .. n - 1; with i = h*n/2 + 2r + l, rev_k(i) = l*n/2 +
// 2*rev_{k-2}(r) + h. A pair-table entry 4r stands for element 2r.
#ifndef BRM_FFT_LEVEL_TU
#error "BitReverseElementLoops.inl belongs inside a processor level's translation unit"
#endif

// Single elements are moved as bytes (any alignment).
template <class T>
T loadBits(const uint8_t* p) {
    T v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void storeBits(uint8_t* p, T v) {
    __builtin_memcpy(p, &v, sizeof v);
}
template <class T>
void exchangeBits(uint8_t* x, uint8_t* y) {
    const T a = loadBits<T>(x), b = loadBits<T>(y);
    storeBits(x, b);
    storeBits(y, a);
}

inline bool alignedTo(const void* p, uintptr_t bytes) { return (reinterpret_cast<uintptr_t>(p) & (bytes - 1)) == 0; }

// ---------------------------------------------------------------------------
// In place by the pair table
//
// A move policy exchanges the eight elements of a table pair, p = 2r and
// q = 2r' (element indices within each half):
//   lo[p] = lo[q],   lo[p+1] = hi[q],   lo[q] = lo[p],   lo[q+1] = hi[p],
//   hi[p] = lo[q+1], hi[p+1] = hi[q+1], hi[q] = lo[p+1], hi[q+1] = hi[p+1]
// (right-hand sides the old values). Every policy reads all eight first.

/// Element by element, T the element's bits.
template <class T>
struct ElementPairMoves {
    static void exchange(uint8_t* lo, uint8_t* hi, int64_t p, int64_t q) {
        constexpr int64_t w = sizeof(T);
        const T loP0 = loadBits<T>(lo + p * w), loP1 = loadBits<T>(lo + (p + 1) * w);
        const T hiP0 = loadBits<T>(hi + p * w), hiP1 = loadBits<T>(hi + (p + 1) * w);
        const T loQ0 = loadBits<T>(lo + q * w), loQ1 = loadBits<T>(lo + (q + 1) * w);
        const T hiQ0 = loadBits<T>(hi + q * w), hiQ1 = loadBits<T>(hi + (q + 1) * w);
        storeBits(lo + p * w, loQ0);
        storeBits(lo + (p + 1) * w, hiQ0);
        storeBits(lo + q * w, loP0);
        storeBits(lo + (q + 1) * w, hiP0);
        storeBits(hi + p * w, loQ1);
        storeBits(hi + (p + 1) * w, hiQ1);
        storeBits(hi + q * w, loP1);
        storeBits(hi + (q + 1) * w, hiP1);
    }
};

/// 4-byte elements on 8-byte boundaries: the two elements at p (and at q) as
/// one 8-byte unit; interleaving the units of lo and hi forms the exchanges.
struct UnitPairMoves32 {
    static __m128i load(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
    static void store(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
    static void exchange(uint8_t* lo, uint8_t* hi, int64_t p, int64_t q) {
        const __m128i loP = load(lo + 4 * p), hiP = load(hi + 4 * p);
        const __m128i loQ = load(lo + 4 * q), hiQ = load(hi + 4 * q);
        const __m128i toP = _mm_unpacklo_epi32(loQ, hiQ); // lo[q], hi[q], lo[q+1], hi[q+1]
        const __m128i toQ = _mm_unpacklo_epi32(loP, hiP); // lo[p], hi[p], lo[p+1], hi[p+1]
        store(lo + 4 * p, toP);
        store(hi + 4 * p, _mm_srli_si128(toP, 8));
        store(lo + 4 * q, toQ);
        store(hi + 4 * q, _mm_srli_si128(toQ, 8));
    }
};

/// 8-byte elements as complex floats on 16-byte boundaries: the two elements
/// at p (and at q) as one aligned 16-byte unit, recombined by half moves.
struct UnitPairMovesComplexFloat {
    static void exchange(uint8_t* lo, uint8_t* hi, int64_t p, int64_t q) {
        float* l = reinterpret_cast<float*>(lo);
        float* h = reinterpret_cast<float*>(hi);
        const __m128 loP = _mm_load_ps(l + 2 * p), hiP = _mm_load_ps(h + 2 * p);
        const __m128 loQ = _mm_load_ps(l + 2 * q), hiQ = _mm_load_ps(h + 2 * q);
        _mm_store_ps(l + 2 * p, _mm_movelh_ps(loQ, hiQ));
        _mm_store_ps(h + 2 * p, _mm_movehl_ps(hiQ, loQ));
        _mm_store_ps(l + 2 * q, _mm_movelh_ps(loP, hiP));
        _mm_store_ps(h + 2 * q, _mm_movehl_ps(hiP, loP));
    }
};

/// 8-byte elements as doubles: 16-byte units recombined by half moves; aligned
/// units when the data are 16-byte aligned, otherwise unaligned loads and
/// 8-byte stores.
template <bool Aligned>
struct UnitPairMovesDouble {
    static __m128d load(const double* p) {
        if constexpr (Aligned)
            return _mm_load_pd(p);
        else
            return _mm_loadu_pd(p);
    }
    static void store(double* p, __m128d v) {
        if constexpr (Aligned) {
            _mm_store_pd(p, v);
        } else {
            // Integer 8-byte stores: no alignment is assumed for either half.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castpd_si128(v));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 1), _mm_castpd_si128(_mm_unpackhi_pd(v, v)));
        }
    }
    static void exchange(uint8_t* lo, uint8_t* hi, int64_t p, int64_t q) {
        double* l = reinterpret_cast<double*>(lo);
        double* h = reinterpret_cast<double*>(hi);
        const __m128d loP = load(l + p), hiP = load(h + p);
        const __m128d loQ = load(l + q), hiQ = load(h + q);
        store(l + p, _mm_unpacklo_pd(loQ, hiQ));
        store(h + p, _mm_unpackhi_pd(loQ, hiQ));
        store(l + q, _mm_unpacklo_pd(loP, hiP));
        store(h + q, _mm_unpackhi_pd(loP, hiP));
    }
};

/// The table pairs through Moves, then r = 0 (the zero that ends the pairs)
/// and each self-reversed r: lo[2r + 1] and hi[2r] exchanged element by
/// element (T the element's bits).
template <class Moves, class T>
void swapPairsInPlace(void* data, int64_t n, const int32_t* table) {
    if (n < 4)
        return;
    uint8_t* lo = static_cast<uint8_t*>(data);
    uint8_t* hi = lo + (n / 2) * int64_t(sizeof(T));
    const int32_t* entry = table;
    for (; entry[0] != 0; entry += 2)
        Moves::exchange(lo, hi, entry[0] >> 1, entry[1] >> 1);
    int64_t p = 0;
    for (;;) {
        exchangeBits<T>(lo + (p + 1) * int64_t(sizeof(T)), hi + p * int64_t(sizeof(T)));
        ++entry;
        if (*entry == 0)
            break;
        p = *entry >> 1;
    }
}

// ---------------------------------------------------------------------------
// By copy through the pair table, element by element.

template <class T>
void copyPairs(const void* source, void* destination, int64_t n, const int32_t* table) {
    constexpr int64_t w = sizeof(T);
    const uint8_t* src = static_cast<const uint8_t*>(source);
    uint8_t* dst = static_cast<uint8_t*>(destination);
    auto move = [&](int64_t to, int64_t from) { storeBits(dst + to * w, loadBits<T>(src + from * w)); };
    if (n < 8) {
        // The whole reversal of 1, 2 and 4 elements, without the table.
        move(0, 0);
        move(n - 1, n - 1);
        if (n >= 4) {
            move(1, 2);
            move(2, 1);
        }
        return;
    }
    const int64_t h = n / 2;
    const int32_t* entry = table;
    for (; entry[0] != 0; entry += 2) {
        const int64_t p = entry[0] >> 1, q = entry[1] >> 1;
        move(p, q);
        move(p + 1, h + q);
        move(q, p);
        move(q + 1, h + p);
        move(h + p, q + 1);
        move(h + p + 1, h + q + 1);
        move(h + q, p + 1);
        move(h + q + 1, h + p + 1);
    }
    int64_t p = 0;
    for (;;) {
        move(p, p);
        move(h + p, p + 1);
        move(p + 1, h + p);
        move(h + p + 1, h + p + 1);
        ++entry;
        if (*entry == 0)
            break;
        p = *entry >> 1;
    }
}

// ---------------------------------------------------------------------------
// 4-byte elements by the index table
//
// With i = t*n/4 + 4q + b (quarter t, group q, position b), group q's 16
// elements (one 16-byte row per quarter) go to group q' = rev_{k-4}(q),
// element (t, b) becoming (rev_2(b), rev_2(t)): a 4 by 4 transpose with rows
// and columns taken in the order 0, 2, 1, 3. Entry q of the index table,
// halved, is 4q'.

constexpr int kRev3Order[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct FloatGroup {
    __m128 row[4];
};

template <bool Aligned>
FloatGroup loadFloatGroup(const float* base, int64_t quarter, int64_t first) {
    FloatGroup g;
    for (int t = 0; t < 4; ++t)
        g.row[t] = Aligned ? _mm_load_ps(base + t * quarter + first) : _mm_loadu_ps(base + t * quarter + first);
    return g;
}

// Column c of the rows taken as 0, 2, 1, 3 is written to row rev_2(c).
template <bool Aligned>
void storeFloatGroupTransposed(float* base, int64_t quarter, int64_t first, const FloatGroup& g) {
    const __m128 r0 = g.row[0], r1 = g.row[2], r2 = g.row[1], r3 = g.row[3];
    const __m128 t0 = _mm_unpacklo_ps(r0, r1), t1 = _mm_unpacklo_ps(r2, r3);
    const __m128 t2 = _mm_unpackhi_ps(r0, r1), t3 = _mm_unpackhi_ps(r2, r3);
    const __m128 column[4] = {_mm_movelh_ps(t0, t1), _mm_movehl_ps(t1, t0), _mm_movelh_ps(t2, t3),
                              _mm_movehl_ps(t3, t2)};
    constexpr int kRowOfColumn[4] = {0, 2, 1, 3};
    for (int c = 0; c < 4; ++c) {
        float* row = base + kRowOfColumn[c] * quarter + first;
        if constexpr (Aligned)
            _mm_store_ps(row, column[c]);
        else
            _mm_storeu_ps(row, column[c]);
    }
}

template <bool Aligned>
void floatsInPlaceIndexed(float* data, int64_t n, const int32_t* table) {
    const int64_t quarter = n / 4;
    for (int64_t q = n / 16 - 1; q >= 0; --q) {
        const int64_t first = 4 * q;
        const int64_t partner = table[q] >> 1;
        if (partner < first)
            continue; // handled at q'
        const FloatGroup g = loadFloatGroup<Aligned>(data, quarter, first);
        if (partner == first) {
            storeFloatGroupTransposed<Aligned>(data, quarter, first, g);
            continue;
        }
        const FloatGroup h = loadFloatGroup<Aligned>(data, quarter, partner);
        storeFloatGroupTransposed<Aligned>(data, quarter, partner, g);
        storeFloatGroupTransposed<Aligned>(data, quarter, first, h);
    }
}

void floatsInPlace(float* data, int64_t n, const int32_t* table) {
    if (n == 8) {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(data);
        exchangeBits<uint32_t>(bytes + 4, bytes + 16);
        exchangeBits<uint32_t>(bytes + 12, bytes + 24);
        return;
    }
    if (alignedTo(data, 16))
        floatsInPlaceIndexed<true>(data, n, table);
    else
        floatsInPlaceIndexed<false>(data, n, table);
}

/// Largest count whose copy reads the source in sequence (512 KiB of floats);
/// above it the copy writes the destination in sequence.
constexpr int64_t kFloatSourceSequentialLimit = 131072;

template <bool Aligned>
void floatsCopyIndexed(const float* src, float* dst, int64_t n, const int32_t* table) {
    const int64_t quarter = n / 4;
    const int64_t groups = n / 16;
    if (n <= kFloatSourceSequentialLimit) {
        for (int64_t q = groups - 1; q >= 0; --q)
            storeFloatGroupTransposed<Aligned>(dst, quarter, table[q] >> 1,
                                               loadFloatGroup<Aligned>(src, quarter, 4 * q));
    } else {
        for (int64_t q = 0; q < groups; ++q)
            storeFloatGroupTransposed<Aligned>(dst, quarter, 4 * q,
                                               loadFloatGroup<Aligned>(src, quarter, table[q] >> 1));
    }
}

void floatsCopy(const float* src, float* dst, int64_t n, const int32_t* table) {
    if (n == 8) {
        const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
        uint8_t* d = reinterpret_cast<uint8_t*>(dst);
        for (int j = 0; j < 8; ++j)
            storeBits(d + 4 * j, loadBits<uint32_t>(s + 4 * kRev3Order[j]));
        return;
    }
    if (alignedTo(src, 16) && alignedTo(dst, 16))
        floatsCopyIndexed<true>(src, dst, n, table);
    else
        floatsCopyIndexed<false>(src, dst, n, table);
}

// ---------------------------------------------------------------------------
// The kinds

void swapPairs32(void* data, int64_t n, const int32_t* table) {
    if (alignedTo(data, 8))
        swapPairsInPlace<UnitPairMoves32, uint32_t>(data, n, table);
    else
        swapPairsInPlace<ElementPairMoves<uint32_t>, uint32_t>(data, n, table);
}

void swapPairs64(void* data, int64_t n, const int32_t* table) {
    swapPairsInPlace<ElementPairMoves<uint64_t>, uint64_t>(data, n, table);
}

void swapPairsComplexFloat(void* data, int64_t n, const int32_t* table) {
    if (alignedTo(data, 16))
        swapPairsInPlace<UnitPairMovesComplexFloat, uint64_t>(data, n, table);
    else
        swapPairsInPlace<ElementPairMoves<uint64_t>, uint64_t>(data, n, table);
}

void swapPairsDouble(void* data, int64_t n, const int32_t* table) {
    if (alignedTo(data, 16))
        swapPairsInPlace<UnitPairMovesDouble<true>, uint64_t>(data, n, table);
    else
        swapPairsInPlace<UnitPairMovesDouble<false>, uint64_t>(data, n, table);
}
