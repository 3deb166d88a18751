// The strided block moves of the 128-bit levels (0/1, 2, 3, 4), written once.
// Include only inside a level's namespace and an anonymous namespace
// (Sources/FFT/LevelN/RadixPasses.cpp), so each level compiles its own copy
// with exactly its own flags. SSE2 instructions only (the level file includes
// <emmintrin.h>).
//
// The alignment of the strided array is tested once per call; the inner loops
// then run with aligned 16-byte accesses or with unaligned loads / 8-byte
// store halves. Block accesses are always aligned.
#ifndef BRM_FFT_RADIX_PASSES_LEVEL_FILE
#error "BlockMovesAlgorithms.inl belongs inside a level's radix-pass file"
#endif

inline bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

template <bool Aligned>
inline __m128d loadFrom(const double* p) {
    if constexpr (Aligned)
        return _mm_load_pd(p);
    else
        return _mm_loadu_pd(p);
}

template <bool Aligned>
inline void storeTo(double* p, __m128d v) {
    if constexpr (Aligned) {
        _mm_store_pd(p, v);
    } else {
        _mm_storel_pd(p, v);
        _mm_storeh_pd(p + 1, v);
    }
}

template <bool Aligned>
void gatherRows(const double* source, double* block, int64_t stride, int64_t rows, int32_t cols) {
    for (int64_t r = 0; r < rows; ++r) {
        const double* s = source + 2 * r * stride;
        for (int32_t c = 0; c < cols; c += 4, s += 8, block += 8) {
            const __m128d p0 = loadFrom<Aligned>(s), p1 = loadFrom<Aligned>(s + 2);
            const __m128d p2 = loadFrom<Aligned>(s + 4), p3 = loadFrom<Aligned>(s + 6);
            _mm_store_pd(block, p0);
            _mm_store_pd(block + 2, p1);
            _mm_store_pd(block + 4, p2);
            _mm_store_pd(block + 6, p3);
        }
    }
}

template <bool Aligned, bool Convert>
void scatterRows(double* destination, const double* block, int64_t stride, int64_t rows, int32_t cols) {
    for (int64_t r = 0; r < rows; ++r) {
        double* d = destination + 2 * r * stride;
        for (int32_t c = 0; c < cols; c += 4, d += 8, block += 8) {
            const __m128d u0 = _mm_load_pd(block), u1 = _mm_load_pd(block + 2);
            const __m128d u2 = _mm_load_pd(block + 4), u3 = _mm_load_pd(block + 6);
            if constexpr (Convert) {
                // [r0 r1] [i0 i1] [r2 r3] [i2 i3] -> (r0 i0) (r1 i1) (r2 i2) (r3 i3)
                storeTo<Aligned>(d, _mm_unpacklo_pd(u0, u1));
                storeTo<Aligned>(d + 2, _mm_unpackhi_pd(u0, u1));
                storeTo<Aligned>(d + 4, _mm_unpacklo_pd(u2, u3));
                storeTo<Aligned>(d + 6, _mm_unpackhi_pd(u2, u3));
            } else {
                storeTo<Aligned>(d, u0);
                storeTo<Aligned>(d + 2, u1);
                storeTo<Aligned>(d + 4, u2);
                storeTo<Aligned>(d + 6, u3);
            }
        }
    }
}

inline void gatherBlock(const double* source, double* block, int64_t stride, int64_t rows, int32_t cols) {
    if (aligned16(source))
        gatherRows<true>(source, block, stride, rows, cols);
    else
        gatherRows<false>(source, block, stride, rows, cols);
}

inline void scatterBlock(double* destination, const double* block, int64_t stride, int64_t rows, int32_t cols,
                         int32_t mode) {
    const bool aligned = aligned16(destination);
    if (mode == 1) {
        if (aligned)
            scatterRows<true, true>(destination, block, stride, rows, cols);
        else
            scatterRows<false, true>(destination, block, stride, rows, cols);
    } else {
        if (aligned)
            scatterRows<true, false>(destination, block, stride, rows, cols);
        else
            scatterRows<false, false>(destination, block, stride, rows, cols);
    }
}

template <bool Aligned>
void gatherSplitRows(const double* re, const double* im, double* block, int64_t stride, int32_t rows, int32_t cols) {
    for (int64_t r = 0; r < rows; ++r) {
        const double* sr = re + r * stride;
        const double* si = im + r * stride;
        for (int32_t c = 0; c < cols; c += 4, block += 8) {
            _mm_store_pd(block, loadFrom<Aligned>(sr + c));
            _mm_store_pd(block + 2, loadFrom<Aligned>(si + c));
            _mm_store_pd(block + 4, loadFrom<Aligned>(sr + c + 2));
            _mm_store_pd(block + 6, loadFrom<Aligned>(si + c + 2));
        }
    }
}

template <bool Aligned>
void scatterSplitRows(double* re, double* im, const double* block, int64_t stride, int32_t rows, int32_t cols) {
    for (int64_t r = 0; r < rows; ++r) {
        double* dr = re + r * stride;
        double* di = im + r * stride;
        for (int32_t c = 0; c < cols; c += 4, block += 8) {
            storeTo<Aligned>(dr + c, _mm_load_pd(block));
            storeTo<Aligned>(di + c, _mm_load_pd(block + 2));
            storeTo<Aligned>(dr + c + 2, _mm_load_pd(block + 4));
            storeTo<Aligned>(di + c + 2, _mm_load_pd(block + 6));
        }
    }
}

/// Aligned accesses need both arrays aligned and an even stride, which keeps
/// every row aligned.
inline bool splitAligned(const double* re, const double* im, int64_t stride) {
    return aligned16(re) && aligned16(im) && stride % 2 == 0;
}

inline void gatherBlockSplit(const double* re, const double* im, double* block, int64_t stride, int32_t rows,
                             int32_t cols) {
    if (splitAligned(re, im, stride))
        gatherSplitRows<true>(re, im, block, stride, rows, cols);
    else
        gatherSplitRows<false>(re, im, block, stride, rows, cols);
}

inline void scatterBlockSplit(double* re, double* im, const double* block, int64_t stride, int32_t rows, int32_t cols) {
    if (splitAligned(re, im, stride))
        scatterSplitRows<true>(re, im, block, stride, rows, cols);
    else
        scatterSplitRows<false>(re, im, block, stride, rows, cols);
}
