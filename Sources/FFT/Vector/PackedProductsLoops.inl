// The packed-spectrum product, written once and compiled into each level that
// runs it (levels 0/1, 2/3, 4 and 5).
//
// Include only from a level's translation unit, inside that level's namespace
// and an anonymous namespace, after <emmintrin.h> (or a later intrinsics
// header) and FFT/FftStatus.h: everything here then has internal linkage, so
// no level can be handed another level's copy. Only SSE2 instructions are
// named; a level's flags decide their encoding.
#ifndef BRM_FFT_LEVEL_TU
#error "PackedProductsLoops.inl belongs inside a processor level's translation unit"
#endif

template <bool Aligned>
__m128d loadPacked(const double* p) {
    if constexpr (Aligned)
        return _mm_load_pd(p);
    else
        return _mm_loadu_pd(p);
}

template <bool Aligned>
void storePacked(double* p, __m128d v) {
    if constexpr (Aligned)
        _mm_store_pd(p, v);
    else
        _mm_storeu_pd(p, v);
}

// One complex bin, the parts of b read as single doubles and broadcast:
//   x = (ar*br, ai*br), y = (ai*bi, ar*bi), result = (x.re - y.re, x.im + y.im)
// The subtract-and-add is an addition of y with the sign of its real half
// flipped (SSE2 alone), which rounds exactly as the subtraction.
__m128d packedBinProduct(__m128d a, const double* b) {
    const __m128d sign = _mm_set_pd(0.0, -0.0);
    const __m128d x = _mm_mul_pd(a, _mm_load1_pd(b));
    const __m128d y = _mm_mul_pd(_mm_shuffle_pd(a, a, 1), _mm_load1_pd(b + 1));
    return _mm_add_pd(x, _mm_xor_pd(y, sign));
}

// Two bins per step. Both results are formed before either is stored, so dst
// may equal a or b.
template <bool AlignedA, bool AlignedDst>
void packedBinPairs(const double* a, const double* b, double* dst, uint32_t pairs) {
    for (uint32_t p = 0; p < pairs; ++p, a += 4, b += 4, dst += 4) {
        const __m128d r0 = packedBinProduct(loadPacked<AlignedA>(a), b);
        const __m128d r1 = packedBinProduct(loadPacked<AlignedA>(a + 2), b + 2);
        storePacked<AlignedDst>(dst, r0);
        storePacked<AlignedDst>(dst + 2, r1);
    }
}

// m complex bins: pairs in one of three loops (a and dst aligned; only dst
// aligned; dst not aligned), then a last odd bin alone.
void packedBinLoop(const double* a, const double* b, double* dst, uint32_t m) {
    const uint32_t pairs = m / 2;
    if (pairs > 0) {
        const bool alignedDst = (reinterpret_cast<uintptr_t>(dst) & 15) == 0;
        const bool alignedA = (reinterpret_cast<uintptr_t>(a) & 15) == 0;
        if (alignedDst && alignedA)
            packedBinPairs<true, true>(a, b, dst, pairs);
        else if (alignedDst)
            packedBinPairs<false, true>(a, b, dst, pairs);
        else
            packedBinPairs<false, false>(a, b, dst, pairs);
    }
    if (m & 1) {
        const size_t last = 4 * size_t(pairs);
        _mm_storeu_pd(dst + last, packedBinProduct(_mm_loadu_pd(a + last), b + last));
    }
}

// The entry: tests, the real products of DC and Nyquist, the complex bins.
template <void (*Loop)(const double*, const double*, double*, uint32_t)>
int32_t packedSpectraEntry(const double* a, const double* b, double* dst, int32_t len) {
    if (a == nullptr || b == nullptr || dst == nullptr)
        return kFftNullPointer;
    if (len < 1)
        return kFftBadLength;
    dst[0] = a[0] * b[0];
    uint32_t start = 1;
    if ((len & 1) == 0) {
        dst[1] = a[1] * b[1];
        start = 2;
    }
    const uint32_t m = (uint32_t(len) - start) / 2;
    if (m > 0)
        Loop(a + start, b + start, dst + start, m);
    return kFftOk;
}
