#pragma once
// The bit-reverse table writers and permutations, written once and compiled
// into each processor level's translation unit. Everything here has internal
// linkage (anonymous namespace), so each level keeps its own copy built with
// its own flags and the linker can never hand one level another level's copy.
// Include it only from the bit-reverse translation units.
#if !defined(BRM_FFT_BIT_REVERSE_KERNELS)
#error "FFT/BitReverseKernels.h is private to the bit-reverse translation units"
#endif

#include <cstdint>
#include <emmintrin.h>
#include <xmmintrin.h>

namespace brm::fft {
namespace {

// ---------------------------------------------------------------------------
// Table writers

/// One step of the reversed counter: given j = rev(i) over log2(count) bits,
/// returns rev(i + 1). Adds 1 at the top bit and carries downwards.
inline int32_t stepReversed(int32_t j, int32_t count) {
    int32_t h = count >> 1;
    while (h <= j) {
        j -= h;
        h >>= 1;
    }
    return j + h;
}

/// The first 32-byte-aligned address at or behind p.
inline int32_t* alignUp32(int32_t* p) {
    const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + 31u) & ~uintptr_t(31u);
    return reinterpret_cast<int32_t*>(a);
}

/// Index table for 2^m points: entry q = 2 * rev_{m-2}(q), then a closing 0.
inline int32_t* writeBitReverseIndex(int32_t m, int32_t* table) {
    if (m < 2)
        return table;
    const int32_t count = int32_t(1) << (m - 2);
    table[0] = 0;
    int32_t j = 0;
    for (int32_t i = 1; i < count; ++i) {
        j = stepReversed(j, count);
        table[i] = 2 * j;
    }
    table[count] = 0;
    return alignUp32(table + count + 1);
}

/// Pair table for 2^k points (format in FFT/BitReverse/BitReverse.h).
inline int32_t* writeBitReversePairs(int32_t k, int32_t* table) {
    if (k < 2)
        return table;
    const int32_t count = int32_t(1) << (k - 2);
    int32_t front = 0;
    int32_t back = count - 1;
    int32_t j = 0;
    for (int32_t r = 1; r < count; ++r) {
        j = stepReversed(j, count);
        if (r < j) {
            table[front] = 4 * r;
            table[front + 1] = 4 * j;
            front += 2;
        } else if (r == j) {
            table[back] = 4 * r;
            --back;
        }
        // r > j: stored when its partner j came up.
    }
    table[front] = 0;
    table[count] = 0;
    return alignUp32(table + count + 1);
}

/// Blocked index table of order m and shift s, then the pair table for 2^(2s)
/// points written by writePairs.
inline int32_t* writeBlockedBitReverseTable(int32_t m, int32_t s, int32_t* table,
                                            int32_t* (*writePairs)(int32_t, int32_t*)) {
    const int32_t count = int32_t(1) << (m - 2 * s);
    table[0] = 0;
    int32_t j = 0;
    for (int32_t i = 1; i < count; ++i) {
        j = stepReversed(j, count);
        table[i] = j << s;
    }
    return writePairs(2 * s, table + count);
}

// ---------------------------------------------------------------------------
// Vector moves

inline bool isAligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

template <bool Aligned>
inline __m128d loadPd(const double* p) {
    if constexpr (Aligned)
        return _mm_load_pd(p);
    else
        return _mm_loadu_pd(p);
}

template <bool Aligned>
inline void storePd(double* p, __m128d v) {
    if constexpr (Aligned)
        _mm_store_pd(p, v);
    else
        _mm_storeu_pd(p, v);
}

template <bool Aligned>
inline __m128 loadPs(const float* p) {
    if constexpr (Aligned)
        return _mm_load_ps(p);
    else
        return _mm_loadu_ps(p);
}

template <bool Aligned>
inline void storePs(float* p, __m128 v) {
    if constexpr (Aligned)
        _mm_store_ps(p, v);
    else
        _mm_storeu_ps(p, v);
}

/// rev_2: 0, 1, 2, 3 -> 0, 2, 1, 3.
constexpr int kRev2[4] = {0, 2, 1, 3};
/// rev_3 of 0..7.
constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Element policies of the index-table permutations. A group is four
// consecutive elements in each of the four quarters of the vector:
// element (t, b) lies at index t * quarter + first + b. storeTransposed writes
// element (t, b) of the group to (rev2(b), rev2(t)) of the target group.

/// Complex doubles: one 16-byte vector per element.
struct ComplexDoubleMoves {
    using Scalar = double;
    static constexpr int64_t kScalars = 2;        // scalars per element
    static constexpr bool kCopyDescending = true; // destination-sequential copy order

    struct Group {
        __m128d v[4][4]; // [quarter][position]
    };

    template <bool A>
    static void load(const double* base, int64_t quarter, int64_t first, Group& g) {
        for (int t = 0; t < 4; ++t)
            for (int b = 0; b < 4; ++b)
                g.v[t][b] = loadPd<A>(base + 2 * (t * quarter + first + b));
    }

    template <bool A>
    static void storeTransposed(double* base, int64_t quarter, int64_t first, const Group& g) {
        for (int t = 0; t < 4; ++t)
            for (int b = 0; b < 4; ++b)
                storePd<A>(base + 2 * (t * quarter + first + b), g.v[kRev2[b]][kRev2[t]]);
    }

    template <bool A>
    static void move(double* dst, int64_t i, const double* src, int64_t j) {
        storePd<A>(dst + 2 * i, loadPd<A>(src + 2 * j));
    }

    template <bool A>
    static void exchange(double* data, int64_t i, int64_t j) {
        const __m128d x = loadPd<A>(data + 2 * i);
        const __m128d y = loadPd<A>(data + 2 * j);
        storePd<A>(data + 2 * i, y);
        storePd<A>(data + 2 * j, x);
    }
};

/// Doubles: two elements per vector, recombined with double-precision moves.
struct DoubleMoves {
    using Scalar = double;
    static constexpr int64_t kScalars = 1;
    static constexpr bool kCopyDescending = false;

    struct Group {
        __m128d v[4][2]; // [quarter][positions 0-1, 2-3]
    };

    template <bool A>
    static void load(const double* base, int64_t quarter, int64_t first, Group& g) {
        for (int t = 0; t < 4; ++t)
            for (int h = 0; h < 2; ++h)
                g.v[t][h] = loadPd<A>(base + t * quarter + first + 2 * h);
    }

    // Target row t takes position rev2(t) of each source quarter, in quarter
    // order 0, 2, 1, 3: vector h = rev2(t) / 2 of each quarter, half rev2(t) % 2.
    template <bool A>
    static void storeTransposed(double* base, int64_t quarter, int64_t first, const Group& g) {
        for (int t = 0; t < 4; ++t) {
            const int h = kRev2[t] >> 1;
            double* row = base + t * quarter + first;
            if ((kRev2[t] & 1) == 0) {
                storePd<A>(row, _mm_unpacklo_pd(g.v[0][h], g.v[2][h]));
                storePd<A>(row + 2, _mm_unpacklo_pd(g.v[1][h], g.v[3][h]));
            } else {
                storePd<A>(row, _mm_unpackhi_pd(g.v[0][h], g.v[2][h]));
                storePd<A>(row + 2, _mm_unpackhi_pd(g.v[1][h], g.v[3][h]));
            }
        }
    }

    template <bool A>
    static void move(double* dst, int64_t i, const double* src, int64_t j) {
        _mm_store_sd(dst + i, _mm_load_sd(src + j));
    }

    template <bool A>
    static void exchange(double* data, int64_t i, int64_t j) {
        const __m128d x = _mm_load_sd(data + i);
        const __m128d y = _mm_load_sd(data + j);
        _mm_store_sd(data + i, y);
        _mm_store_sd(data + j, x);
    }
};

/// Complex floats: two elements per vector, recombined with single-precision
/// half-vector moves.
struct ComplexFloatMoves {
    using Scalar = float;
    static constexpr int64_t kScalars = 2;
    static constexpr bool kCopyDescending = false;

    struct Group {
        __m128 v[4][2];
    };

    template <bool A>
    static void load(const float* base, int64_t quarter, int64_t first, Group& g) {
        for (int t = 0; t < 4; ++t)
            for (int h = 0; h < 2; ++h)
                g.v[t][h] = loadPs<A>(base + 2 * (t * quarter + first + 2 * h));
    }

    template <bool A>
    static void storeTransposed(float* base, int64_t quarter, int64_t first, const Group& g) {
        for (int t = 0; t < 4; ++t) {
            const int h = kRev2[t] >> 1;
            float* row = base + 2 * (t * quarter + first);
            if ((kRev2[t] & 1) == 0) {
                // (low half of a, low half of b)
                storePs<A>(row, _mm_movelh_ps(g.v[0][h], g.v[2][h]));
                storePs<A>(row + 4, _mm_movelh_ps(g.v[1][h], g.v[3][h]));
            } else {
                // (high half of a, high half of b)
                storePs<A>(row, _mm_movehl_ps(g.v[2][h], g.v[0][h]));
                storePs<A>(row + 4, _mm_movehl_ps(g.v[3][h], g.v[1][h]));
            }
        }
    }

    static __m128 loadElement(const float* p) {
        return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p));
    }
    static void storeElement(float* p, __m128 v) { _mm_storel_pi(reinterpret_cast<__m64*>(p), v); }

    template <bool A>
    static void move(float* dst, int64_t i, const float* src, int64_t j) {
        storeElement(dst + 2 * i, loadElement(src + 2 * j));
    }

    template <bool A>
    static void exchange(float* data, int64_t i, int64_t j) {
        const __m128 x = loadElement(data + 2 * i);
        const __m128 y = loadElement(data + 2 * j);
        storeElement(data + 2 * i, y);
        storeElement(data + 2 * j, x);
    }
};

// ---------------------------------------------------------------------------
// Permutations by the index table

/// In place. Every group q and its partner q' = rev_{m-4}(q) are read whole and
/// written transposed into each other; a self-reversed group into itself.
template <class M, bool A>
void permuteInPlaceIndexed(typename M::Scalar* data, int64_t n, const int32_t* table) {
    if (n == 8) {
        M::template exchange<A>(data, 1, 4);
        M::template exchange<A>(data, 3, 6);
        return;
    }
    const int64_t quarter = n >> 2;
    for (int64_t q = (n >> 4) - 1; q >= 0; --q) {
        const int64_t first = q << 2;
        const int64_t partner = static_cast<int64_t>(table[q]) >> 1; // 4q'
        if (partner < first)
            continue; // handled at q'
        typename M::Group g;
        M::template load<A>(data, quarter, first, g);
        if (partner == first) {
            M::template storeTransposed<A>(data, quarter, first, g);
            continue;
        }
        typename M::Group h;
        M::template load<A>(data, quarter, partner, h);
        M::template storeTransposed<A>(data, quarter, partner, g);
        M::template storeTransposed<A>(data, quarter, first, h);
    }
}

/// Largest count whose copy reads the source in sequence; above it the copy
/// writes the destination in sequence.
constexpr int64_t kSourceSequentialLimit = 65536;

template <class M, bool A>
void permuteCopyIndexed(const typename M::Scalar* src, typename M::Scalar* dst, int64_t n, const int32_t* table) {
    if (n == 8) {
        for (int j = 0; j < 8; ++j)
            M::template move<A>(dst, j, src, kRev3[j]);
        return;
    }
    const int64_t quarter = n >> 2;
    const int64_t groups = n >> 4;
    typename M::Group g;
    if (n <= kSourceSequentialLimit) {
        for (int64_t q = groups - 1; q >= 0; --q) {
            M::template load<A>(src, quarter, q << 2, g);
            M::template storeTransposed<A>(dst, quarter, static_cast<int64_t>(table[q]) >> 1, g);
        }
    } else if constexpr (M::kCopyDescending) {
        for (int64_t q = groups - 1; q >= 0; --q) {
            M::template load<A>(src, quarter, static_cast<int64_t>(table[q]) >> 1, g);
            M::template storeTransposed<A>(dst, quarter, q << 2, g);
        }
    } else {
        for (int64_t q = 0; q < groups; ++q) {
            M::template load<A>(src, quarter, static_cast<int64_t>(table[q]) >> 1, g);
            M::template storeTransposed<A>(dst, quarter, q << 2, g);
        }
    }
}

template <class M>
void bitReverseInPlaceIndexed(typename M::Scalar* data, int64_t n, const int32_t* table) {
    if (isAligned16(data))
        permuteInPlaceIndexed<M, true>(data, n, table);
    else
        permuteInPlaceIndexed<M, false>(data, n, table);
}

template <class M>
void bitReverseCopyIndexed(const typename M::Scalar* src, typename M::Scalar* dst, int64_t n, const int32_t* table) {
    if (isAligned16(src) && isAligned16(dst))
        permuteCopyIndexed<M, true>(src, dst, n, table);
    else
        permuteCopyIndexed<M, false>(src, dst, n, table);
}

// ---------------------------------------------------------------------------
// Permutation of complex doubles by the pair table

/// With i = h * n/2 + 2r + l, rev(i) = l * n/2 + 2 * rev_{k-2}(r) + h: each pair
/// (r, r') moves eight points between the lower half lo and the upper half hi,
/// each self-reversed r (and r = 0) exchanges lo[2r + 1] and hi[2r].
template <bool A>
void permuteSwapPairs(double* data, int64_t n, const int32_t* table) {
    if (n < 4)
        return;
    double* lo = data;
    double* hi = data + n; // point n/2
    const int32_t* entry = table;
    while (entry[0] > 0) {
        const int64_t p = static_cast<int64_t>(entry[0]) >> 1; // point 2r
        const int64_t q = static_cast<int64_t>(entry[1]) >> 1; // point 2r'
        const __m128d loP0 = loadPd<A>(lo + 2 * p), loP1 = loadPd<A>(lo + 2 * p + 2);
        const __m128d hiP0 = loadPd<A>(hi + 2 * p), hiP1 = loadPd<A>(hi + 2 * p + 2);
        const __m128d loQ0 = loadPd<A>(lo + 2 * q), loQ1 = loadPd<A>(lo + 2 * q + 2);
        const __m128d hiQ0 = loadPd<A>(hi + 2 * q), hiQ1 = loadPd<A>(hi + 2 * q + 2);
        storePd<A>(lo + 2 * p, loQ0);
        storePd<A>(lo + 2 * p + 2, hiQ0);
        storePd<A>(lo + 2 * q, loP0);
        storePd<A>(lo + 2 * q + 2, hiP0);
        storePd<A>(hi + 2 * p, loQ1);
        storePd<A>(hi + 2 * p + 2, hiQ1);
        storePd<A>(hi + 2 * q, loP1);
        storePd<A>(hi + 2 * q + 2, hiP1);
        entry += 2;
    }
    // The zero that ends the pairs stands for r = 0; the self-reversed values
    // follow up to the closing zero.
    int64_t p = 0;
    for (;;) {
        const __m128d x = loadPd<A>(lo + 2 * p + 2);
        const __m128d y = loadPd<A>(hi + 2 * p);
        storePd<A>(lo + 2 * p + 2, y);
        storePd<A>(hi + 2 * p, x);
        ++entry;
        if (*entry == 0)
            break;
        p = static_cast<int64_t>(*entry) >> 1;
    }
}

inline void bitReverseSwapPairs(double* data, int64_t n, const int32_t* table) {
    if (isAligned16(data))
        permuteSwapPairs<true>(data, n, table);
    else
        permuteSwapPairs<false>(data, n, table);
}

} // namespace
} // namespace brm::fft
