// The 128-bit loops of the complex vector products, written once and compiled
// into each level that runs them (levels 0/1, 2/3, 3 and 4).
//
// Include only from a level's translation unit, inside that level's namespace
// and an anonymous namespace, after <emmintrin.h> (or a later intrinsics
// header): everything here then has internal linkage, so no level can ever be
// handed another level's copy. Only SSE2 instructions are used.
#ifndef BRM_FFT_LEVEL_TU
#error "ComplexProductLoops.inl belongs inside a processor level's translation unit"
#endif

[[maybe_unused]] int32_t checkComplexArgs(const void* a, const void* b, const void* dst, int32_t n) {
    if (a == nullptr || b == nullptr || dst == nullptr)
        return kFftNullPointer;
    if (n < 1)
        return kFftBadLength;
    return kFftOk;
}

[[maybe_unused]] bool isAligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

template <bool Aligned>
__m128d loadPd(const double* p) {
    if constexpr (Aligned)
        return _mm_load_pd(p);
    else
        return _mm_loadu_pd(p);
}

template <bool Aligned, bool Stream>
void storePd(double* p, __m128d v) {
    if constexpr (Stream)
        _mm_stream_pd(p, v);
    else if constexpr (Aligned)
        _mm_store_pd(p, v);
    else
        _mm_storeu_pd(p, v);
}

// (-0.0, +0.0): flips the sign of the real half, so x + (y ^ sign) is the
// alternating subtract-and-add (x.re - y.re, x.im + y.im) on SSE2 alone.
[[maybe_unused]] __m128d signLow() { return _mm_set_pd(0.0, -0.0); }

// One complex product, b's parts broadcast:
//   x = (ar*br, ai*br), y = (ai*bi, ar*bi), result = (x.re - y.re, x.im + y.im)
[[maybe_unused]] __m128d productBroadcastB(__m128d a, __m128d b, __m128d sign) {
    const __m128d x = _mm_mul_pd(a, _mm_unpacklo_pd(b, b));
    const __m128d y = _mm_mul_pd(_mm_shuffle_pd(a, a, 1), _mm_unpackhi_pd(b, b));
    return _mm_add_pd(x, _mm_xor_pd(y, sign));
}

// The same product with a's parts broadcast (factors and terms swapped, which
// changes no rounded result):
//   x = (br*ar, bi*ar), y = (bi*ai, br*ai), result = (x.re - y.re, x.im + y.im)
[[maybe_unused]] __m128d productBroadcastA(__m128d a, __m128d b, __m128d sign) {
    const __m128d x = _mm_mul_pd(b, _mm_unpacklo_pd(a, a));
    const __m128d y = _mm_mul_pd(_mm_shuffle_pd(b, b, 1), _mm_unpackhi_pd(a, a));
    return _mm_add_pd(x, _mm_xor_pd(y, sign));
}

// Multiply-add with x added to d first:
//   re = (dr + ar*br) - ai*bi, im = (di + ai*br) + ar*bi
[[maybe_unused]] __m128d multiplyAdd(__m128d d, __m128d a, __m128d b, __m128d sign) {
    const __m128d t = _mm_add_pd(d, _mm_mul_pd(a, _mm_unpacklo_pd(b, b)));
    const __m128d y = _mm_mul_pd(_mm_shuffle_pd(a, a, 1), _mm_unpackhi_pd(b, b));
    return _mm_add_pd(t, _mm_xor_pd(y, sign));
}

// One pair of elements per step, one element per register; each pair's sources
// are read before it is written, so dst may equal a or b.
template <bool BroadcastA, bool AlignedDst, bool AlignedA, bool AlignedB, bool Stream>
void productPairs(const double* a, const double* b, double* dst, int32_t pairs) {
    const __m128d sign = signLow();
    for (int32_t p = 0; p < pairs; ++p, a += 4, b += 4, dst += 4) {
        const __m128d a0 = loadPd<AlignedA>(a), a1 = loadPd<AlignedA>(a + 2);
        const __m128d b0 = loadPd<AlignedB>(b), b1 = loadPd<AlignedB>(b + 2);
        const __m128d r0 = BroadcastA ? productBroadcastA(a0, b0, sign) : productBroadcastB(a0, b0, sign);
        const __m128d r1 = BroadcastA ? productBroadcastA(a1, b1, sign) : productBroadcastB(a1, b1, sign);
        storePd<AlignedDst, Stream>(dst, r0);
        storePd<AlignedDst, Stream>(dst + 2, r1);
    }
}

template <bool AlignedDst, bool AlignedA, bool AlignedB>
void multiplyAddPairs(const double* a, const double* b, double* dst, int32_t pairs) {
    const __m128d sign = signLow();
    for (int32_t p = 0; p < pairs; ++p, a += 4, b += 4, dst += 4) {
        const __m128d a0 = loadPd<AlignedA>(a), a1 = loadPd<AlignedA>(a + 2);
        const __m128d b0 = loadPd<AlignedB>(b), b1 = loadPd<AlignedB>(b + 2);
        const __m128d d0 = loadPd<AlignedDst>(dst), d1 = loadPd<AlignedDst>(dst + 2);
        storePd<AlignedDst, false>(dst, multiplyAdd(d0, a0, b0, sign));
        storePd<AlignedDst, false>(dst + 2, multiplyAdd(d1, a1, b1, sign));
    }
}

// Products above this many pairs bypass the cache when dst and one source are
// aligned: the destination is not read again soon.
constexpr int32_t kStreamPairs = 10922;

template <bool BroadcastA>
void productLoop(const double* a, const double* b, double* dst, int32_t n) {
    const int32_t pairs = n / 2;
    if (pairs > 0) {
        const bool ad = isAligned16(dst), aa = isAligned16(a), ab = isAligned16(b);
        if (ad && (aa || ab) && pairs > kStreamPairs) {
            if (aa && ab)
                productPairs<BroadcastA, true, true, true, true>(a, b, dst, pairs);
            else if (aa)
                productPairs<BroadcastA, true, true, false, true>(a, b, dst, pairs);
            else
                productPairs<BroadcastA, true, false, true, true>(a, b, dst, pairs);
            _mm_sfence();
        } else {
            switch ((ad ? 4 : 0) | (aa ? 2 : 0) | (ab ? 1 : 0)) {
            case 0:
                productPairs<BroadcastA, false, false, false, false>(a, b, dst, pairs);
                break;
            case 1:
                productPairs<BroadcastA, false, false, true, false>(a, b, dst, pairs);
                break;
            case 2:
                productPairs<BroadcastA, false, true, false, false>(a, b, dst, pairs);
                break;
            case 3:
                productPairs<BroadcastA, false, true, true, false>(a, b, dst, pairs);
                break;
            case 4:
                productPairs<BroadcastA, true, false, false, false>(a, b, dst, pairs);
                break;
            case 5:
                productPairs<BroadcastA, true, false, true, false>(a, b, dst, pairs);
                break;
            case 6:
                productPairs<BroadcastA, true, true, false, false>(a, b, dst, pairs);
                break;
            default:
                productPairs<BroadcastA, true, true, true, false>(a, b, dst, pairs);
                break;
            }
        }
    }
    if (n & 1) {
        const int64_t last = 4 * int64_t(pairs);
        const __m128d av = _mm_loadu_pd(a + last), bv = _mm_loadu_pd(b + last);
        _mm_storeu_pd(dst + last,
                      BroadcastA ? productBroadcastA(av, bv, signLow()) : productBroadcastB(av, bv, signLow()));
    }
}

[[maybe_unused]] void multiplyAddLoop(const double* a, const double* b, double* dst, int32_t n) {
    const int32_t pairs = n / 2;
    if (pairs > 0) {
        switch ((isAligned16(dst) ? 4 : 0) | (isAligned16(a) ? 2 : 0) | (isAligned16(b) ? 1 : 0)) {
        case 0:
            multiplyAddPairs<false, false, false>(a, b, dst, pairs);
            break;
        case 1:
            multiplyAddPairs<false, false, true>(a, b, dst, pairs);
            break;
        case 2:
            multiplyAddPairs<false, true, false>(a, b, dst, pairs);
            break;
        case 3:
            multiplyAddPairs<false, true, true>(a, b, dst, pairs);
            break;
        case 4:
            multiplyAddPairs<true, false, false>(a, b, dst, pairs);
            break;
        case 5:
            multiplyAddPairs<true, false, true>(a, b, dst, pairs);
            break;
        case 6:
            multiplyAddPairs<true, true, false>(a, b, dst, pairs);
            break;
        default:
            multiplyAddPairs<true, true, true>(a, b, dst, pairs);
            break;
        }
    }
    if (n & 1) {
        const int64_t last = 4 * int64_t(pairs);
        const __m128d d = _mm_loadu_pd(dst + last);
        _mm_storeu_pd(dst + last, multiplyAdd(d, _mm_loadu_pd(a + last), _mm_loadu_pd(b + last), signLow()));
    }
}

// Single precision: complex floats of 8 bytes, two per 16-byte register.

// One element: re = (dr + ar*br) - ai*bi, im = (di + ai*br) + ar*bi.
[[maybe_unused]] void multiplyAddFloatOne(const float* a, const float* b, float* dst) {
    float av[2], bv[2], dv[2];
    __builtin_memcpy(av, a, sizeof av);
    __builtin_memcpy(bv, b, sizeof bv);
    __builtin_memcpy(dv, dst, sizeof dv);
    const float re = (dv[0] + av[0] * bv[0]) - av[1] * bv[1];
    const float im = (dv[1] + av[1] * bv[0]) + av[0] * bv[1];
    dv[0] = re;
    dv[1] = im;
    __builtin_memcpy(dst, dv, sizeof dv);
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

// Two complex floats: with all three vectors aligned the product's real-part
// term is added to d first, (d + a*br) + (a~*bi ^ sign); otherwise the product
// is formed first, d + (a*br + (a~*bi ^ sign)).
template <bool AddFirst>
__m128 multiplyAddFloat2(__m128 d, __m128 a, __m128 b, __m128 sign) {
    const __m128 x = _mm_mul_ps(a, _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 2, 0, 0)));
    const __m128 y =
        _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)), _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 3, 1, 1)));
    if constexpr (AddFirst)
        return _mm_add_ps(_mm_add_ps(d, x), _mm_xor_ps(y, sign));
    else
        return _mm_add_ps(d, _mm_add_ps(x, _mm_xor_ps(y, sign)));
}

template <bool AlignedDst, bool AlignedA, bool AlignedB>
void multiplyAddFloatGroups(const float* a, const float* b, float* dst, int32_t groups) {
    constexpr bool kAddFirst = AlignedDst && AlignedA && AlignedB;
    const __m128 sign = _mm_set_ps(0.0f, -0.0f, 0.0f, -0.0f);
    for (int32_t g = 0; g < groups; ++g, a += 8, b += 8, dst += 8) {
        const __m128 a0 = loadPs<AlignedA>(a), a1 = loadPs<AlignedA>(a + 4);
        const __m128 b0 = loadPs<AlignedB>(b), b1 = loadPs<AlignedB>(b + 4);
        const __m128 d0 = loadPs<AlignedDst>(dst), d1 = loadPs<AlignedDst>(dst + 4);
        storePs<AlignedDst>(dst, multiplyAddFloat2<kAddFirst>(d0, a0, b0, sign));
        storePs<AlignedDst>(dst + 4, multiplyAddFloat2<kAddFirst>(d1, a1, b1, sign));
    }
}

[[maybe_unused]] void multiplyAddFloatLoop(const float* a, const float* b, float* dst, int32_t n) {
    if (n < 5) {
        for (int64_t k = 0; k < n; ++k)
            multiplyAddFloatOne(a + 2 * k, b + 2 * k, dst + 2 * k);
        return;
    }
    if ((reinterpret_cast<uintptr_t>(dst) & 15) == 8) {
        multiplyAddFloatOne(a, b, dst);
        a += 2;
        b += 2;
        dst += 2;
        --n;
    }
    const int32_t groups = n / 4;
    if (groups > 0) {
        // dst is now 16-byte aligned or not even 8-byte aligned.
        switch ((isAligned16(dst) ? 4 : 0) | (isAligned16(a) ? 2 : 0) | (isAligned16(b) ? 1 : 0)) {
        case 0:
            multiplyAddFloatGroups<false, false, false>(a, b, dst, groups);
            break;
        case 1:
            multiplyAddFloatGroups<false, false, true>(a, b, dst, groups);
            break;
        case 2:
            multiplyAddFloatGroups<false, true, false>(a, b, dst, groups);
            break;
        case 3:
            multiplyAddFloatGroups<false, true, true>(a, b, dst, groups);
            break;
        case 4:
            multiplyAddFloatGroups<true, false, false>(a, b, dst, groups);
            break;
        case 5:
            multiplyAddFloatGroups<true, false, true>(a, b, dst, groups);
            break;
        case 6:
            multiplyAddFloatGroups<true, true, false>(a, b, dst, groups);
            break;
        default:
            multiplyAddFloatGroups<true, true, true>(a, b, dst, groups);
            break;
        }
    }
    for (int64_t k = 4 * int64_t(groups); k < n; ++k)
        multiplyAddFloatOne(a + 2 * k, b + 2 * k, dst + 2 * k);
}
