// The square loops of levels 0/1 and 4 (the level-4 loops are a second copy of
// the level-0/1 loops), written once.
//
// Include only from a level's translation unit, inside that level's namespace
// and an anonymous namespace, after <emmintrin.h> (or a later intrinsics
// header): everything here then has internal linkage, so no level can be
// handed another level's copy. Only SSE2 instructions are named.
#ifndef BRM_FFT_LEVEL_TU
#error "SquareLoops.inl belongs inside a processor level's translation unit"
#endif

// ---------------------------------------------------------------------------
// The block driver, shared by every element type.
//
// An operation Op squares kBlock elements of kElemBytes bytes per block
// (block<AlignedSrc, AlignedDst>(src, dst): reads the whole block, then writes
// it, so dst may equal src). The driver brings dst to a 16-byte boundary one
// element at a time (when Op::kAlignDst and dst lies on an element boundary),
// runs whole blocks in one of four loops by the alignment of dst and src, and
// does what is left. Leading and trailing elements go through one aligned
// staging block, so every element is computed by the same block code.

inline bool squareAligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

template <class Op>
void squarePartial(const Op& op, const uint8_t* src, uint8_t* dst, int64_t count) {
    alignas(16) uint8_t staging[Op::kBlock * Op::kElemBytes] = {};
    __builtin_memcpy(staging, src, size_t(count * Op::kElemBytes));
    op.template block<true, true>(staging, staging);
    __builtin_memcpy(dst, staging, size_t(count * Op::kElemBytes));
}

template <bool AlignedSrc, bool AlignedDst, class Op>
void squareBlocks(const Op& op, const uint8_t* src, uint8_t* dst, int64_t blocks) {
    constexpr int64_t kStep = Op::kBlock * Op::kElemBytes;
    for (int64_t b = 0; b < blocks; ++b, src += kStep, dst += kStep)
        op.template block<AlignedSrc, AlignedDst>(src, dst);
}

template <class Op>
void squareElements(const Op& op, const void* srcBytes, void* dstBytes, int64_t n) {
    const uint8_t* src = static_cast<const uint8_t*>(srcBytes);
    uint8_t* dst = static_cast<uint8_t*>(dstBytes);
    int64_t head = 0;
    if constexpr (Op::kAlignDst) {
        const int64_t offset = int64_t(reinterpret_cast<uintptr_t>(dst) & 15);
        if (offset % Op::kElemBytes == 0)
            head = ((16 - offset) & 15) / Op::kElemBytes;
        if (head > n)
            head = n;
        if (head > 0) {
            squarePartial(op, src, dst, head);
            src += head * Op::kElemBytes;
            dst += head * Op::kElemBytes;
            n -= head;
        }
    }
    const int64_t blocks = n / Op::kBlock;
    if (blocks > 0) {
        const bool alignedSrc = squareAligned16(src), alignedDst = squareAligned16(dst);
        if (alignedDst && alignedSrc)
            squareBlocks<true, true>(op, src, dst, blocks);
        else if (alignedDst)
            squareBlocks<false, true>(op, src, dst, blocks);
        else if (alignedSrc)
            squareBlocks<true, false>(op, src, dst, blocks);
        else
            squareBlocks<false, false>(op, src, dst, blocks);
    }
    const int64_t rest = n - blocks * Op::kBlock;
    if (rest > 0)
        squarePartial(op, src + blocks * Op::kBlock * Op::kElemBytes, dst + blocks * Op::kBlock * Op::kElemBytes, rest);
}

template <bool Aligned>
__m128 loadSquarePs(const uint8_t* p) {
    if constexpr (Aligned)
        return _mm_load_ps(reinterpret_cast<const float*>(p));
    else
        return _mm_loadu_ps(reinterpret_cast<const float*>(p));
}
template <bool Aligned>
void storeSquarePs(uint8_t* p, __m128 v) {
    if constexpr (Aligned)
        _mm_store_ps(reinterpret_cast<float*>(p), v);
    else
        _mm_storeu_ps(reinterpret_cast<float*>(p), v);
}
template <bool Aligned>
__m128d loadSquarePd(const uint8_t* p) {
    if constexpr (Aligned)
        return _mm_load_pd(reinterpret_cast<const double*>(p));
    else
        return _mm_loadu_pd(reinterpret_cast<const double*>(p));
}
template <bool Aligned>
void storeSquarePd(uint8_t* p, __m128d v) {
    if constexpr (Aligned)
        _mm_store_pd(reinterpret_cast<double*>(p), v);
    else
        _mm_storeu_pd(reinterpret_cast<double*>(p), v);
}
template <bool Aligned>
__m128i loadSquareSi(const uint8_t* p) {
    if constexpr (Aligned)
        return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    else
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
template <bool Aligned>
void storeSquareSi(uint8_t* p, __m128i v) {
    if constexpr (Aligned)
        _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// ---------------------------------------------------------------------------
// Floating-point squares

// Two complex floats (a0, b0, a1, b1):
//   x = (a*a, b*a), y = (b*b, a*b), result = (x.re - y.re, x.im + y.im)
// i.e. re = a*a - b*b and im = b*a + a*b, the same bits as a*b + a*b.
inline __m128 complexSquarePs(__m128 v) {
    const __m128 sign = _mm_set_ps(0.0f, -0.0f, 0.0f, -0.0f);
    const __m128 x = _mm_mul_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 0, 0)));
    const __m128 y =
        _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)), _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 1, 1)));
    return _mm_add_ps(x, _mm_xor_ps(y, sign));
}

// One complex double (a, b): the same formula in one register.
inline __m128d complexSquarePd(__m128d v) {
    const __m128d sign = _mm_set_pd(0.0, -0.0);
    const __m128d x = _mm_mul_pd(v, _mm_unpacklo_pd(v, v));
    const __m128d y = _mm_mul_pd(_mm_shuffle_pd(v, v, 1), _mm_unpackhi_pd(v, v));
    return _mm_add_pd(x, _mm_xor_pd(y, sign));
}

struct FloatSquares {
    static constexpr int64_t kElemBytes = 4, kBlock = 8;
    static constexpr bool kAlignDst = true;
    template <bool AS, bool AD>
    void block(const uint8_t* s, uint8_t* d) const {
        const __m128 x0 = loadSquarePs<AS>(s), x1 = loadSquarePs<AS>(s + 16);
        storeSquarePs<AD>(d, _mm_mul_ps(x0, x0));
        storeSquarePs<AD>(d + 16, _mm_mul_ps(x1, x1));
    }
};

struct DoubleSquares {
    static constexpr int64_t kElemBytes = 8, kBlock = 4;
    static constexpr bool kAlignDst = true;
    template <bool AS, bool AD>
    void block(const uint8_t* s, uint8_t* d) const {
        const __m128d x0 = loadSquarePd<AS>(s), x1 = loadSquarePd<AS>(s + 16);
        storeSquarePd<AD>(d, _mm_mul_pd(x0, x0));
        storeSquarePd<AD>(d + 16, _mm_mul_pd(x1, x1));
    }
};

struct ComplexFloatSquares {
    static constexpr int64_t kElemBytes = 8, kBlock = 4;
    static constexpr bool kAlignDst = true;
    template <bool AS, bool AD>
    void block(const uint8_t* s, uint8_t* d) const {
        const __m128 v0 = loadSquarePs<AS>(s), v1 = loadSquarePs<AS>(s + 16);
        storeSquarePs<AD>(d, complexSquarePs(v0));
        storeSquarePs<AD>(d + 16, complexSquarePs(v1));
    }
};

// Complex doubles have no alignment step: a 16-byte element stays as aligned
// as the array it starts.
struct ComplexDoubleSquares {
    static constexpr int64_t kElemBytes = 16, kBlock = 4;
    static constexpr bool kAlignDst = false;
    template <bool AS, bool AD>
    void block(const uint8_t* s, uint8_t* d) const {
        const __m128d v0 = loadSquarePd<AS>(s), v1 = loadSquarePd<AS>(s + 16);
        const __m128d v2 = loadSquarePd<AS>(s + 32), v3 = loadSquarePd<AS>(s + 48);
        storeSquarePd<AD>(d, complexSquarePd(v0));
        storeSquarePd<AD>(d + 16, complexSquarePd(v1));
        storeSquarePd<AD>(d + 32, complexSquarePd(v2));
        storeSquarePd<AD>(d + 48, complexSquarePd(v3));
    }
};

// ---------------------------------------------------------------------------
// Integer squares with scale
//
// Every exact value (a square, or R = r*r - i*i and r*i of a complex element)
// is formed in a 32-bit lane, then scaled by 2^-e under one rule chosen per
// call from e:
//   e = 0          Exact: unchanged;
//   e < 0          Left:  clamped to the destination's range (which changes no
//                         saturated result), then shifted left by min(-e, 16),
//                         which cannot leave the lane;
//   1 <= e <= 31   Right: t = v >> e (arithmetic for signed lanes), r = the
//                         low e bits of v, result t + ((r + 2^(e-1) - 1 +
//                         (t & 1)) >> e): rounds to nearest, ties to the even
//                         neighbour; the sum stays below 2^32;
//   e = 32         Top:   (unsigned lanes) 1 when v > 2^31, else 0 (2^31 is
//                         the tie 0.5, which goes to 0);
//   otherwise      Zero:  |v| / 2^e is below one half (or the tie -0.5 of a
//                         signed -2^31 at e = 32), so 0.
// Then each lane is saturated to the destination type.

enum class ScaleKind { Exact, Left, Right, Top, Zero };

struct ScaleRule {
    __m128i count = _mm_setzero_si128(); // shift count of Left and Right
    __m128i mask = _mm_setzero_si128();  // Right: 2^e - 1
    __m128i half = _mm_setzero_si128();  // Right: 2^(e-1) - 1
};

ScaleKind scaleKindOf(int64_t e, bool signedLanes) {
    if (e == 0)
        return ScaleKind::Exact;
    if (e < 0)
        return ScaleKind::Left;
    if (e <= 31)
        return ScaleKind::Right;
    if (e == 32 && !signedLanes)
        return ScaleKind::Top;
    return ScaleKind::Zero;
}

ScaleRule scaleRuleOf(int64_t e) {
    ScaleRule rule;
    if (e < 0) {
        rule.count = _mm_cvtsi32_si128(e < -16 ? 16 : int(-e));
    } else if (e >= 1 && e <= 31) {
        rule.count = _mm_cvtsi32_si128(int(e));
        rule.mask = _mm_set1_epi32(int32_t(uint32_t((uint64_t(1) << e) - 1)));
        rule.half = _mm_set1_epi32(int32_t((uint32_t(1) << (e - 1)) - 1));
    }
    return rule;
}

// min(v, 2^Bits - 1) of unsigned 32-bit lanes.
template <int Bits>
__m128i clampUnsignedLanes(__m128i v) {
    const __m128i fits = _mm_cmpeq_epi32(_mm_srli_epi32(v, Bits), _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(fits, v), _mm_andnot_si128(fits, _mm_set1_epi32((1 << Bits) - 1)));
}

// Signed 32-bit lanes clamped to -32768 .. 32767.
inline __m128i clampSigned16Lanes(__m128i v) {
    const __m128i packed = _mm_packs_epi32(v, v);
    return _mm_srai_epi32(_mm_unpacklo_epi16(packed, packed), 16);
}

// Destination ranges: how a lane is clamped before a left shift.
struct UnsignedTo8 {
    static constexpr bool kSigned = false;
    static __m128i clamp(__m128i v) { return clampUnsignedLanes<8>(v); }
};
struct UnsignedTo16 {
    static constexpr bool kSigned = false;
    static __m128i clamp(__m128i v) { return clampUnsignedLanes<16>(v); }
};
struct SignedTo16 {
    static constexpr bool kSigned = true;
    static __m128i clamp(__m128i v) { return clampSigned16Lanes(v); }
};

template <ScaleKind K, class Range>
__m128i scaleLanes(__m128i v, const ScaleRule& rule) {
    if constexpr (K == ScaleKind::Exact) {
        return v;
    } else if constexpr (K == ScaleKind::Zero) {
        return _mm_setzero_si128();
    } else if constexpr (K == ScaleKind::Left) {
        return _mm_sll_epi32(Range::clamp(v), rule.count);
    } else if constexpr (K == ScaleKind::Right) {
        const __m128i t = Range::kSigned ? _mm_sra_epi32(v, rule.count) : _mm_srl_epi32(v, rule.count);
        const __m128i low = _mm_and_si128(v, rule.mask);
        const __m128i odd = _mm_and_si128(t, _mm_set1_epi32(1));
        const __m128i up = _mm_srl_epi32(_mm_add_epi32(_mm_add_epi32(low, rule.half), odd), rule.count);
        return _mm_add_epi32(t, up);
    } else {
        static_assert(!Range::kSigned, "Top is a rule of unsigned lanes");
        const __m128i above = _mm_cmpgt_epi32(_mm_xor_si128(v, _mm_set1_epi32(INT32_MIN)), _mm_setzero_si128());
        return _mm_and_si128(above, _mm_set1_epi32(1));
    }
}

// 16 unsigned bytes per block; the squares (at most 65025) in 16-bit lanes,
// then in 32-bit lanes for the scale.
template <ScaleKind K>
struct Uint8Squares {
    static constexpr int64_t kElemBytes = 1, kBlock = 16;
    static constexpr bool kAlignDst = true;
    ScaleRule rule;
    __m128i lane(__m128i squares) const { return clampUnsignedLanes<8>(scaleLanes<K, UnsignedTo8>(squares, rule)); }
    template <bool AS, bool AD>
    void block(const uint8_t* s, uint8_t* d) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i x = loadSquareSi<AS>(s);
        const __m128i xl = _mm_unpacklo_epi8(x, zero), xh = _mm_unpackhi_epi8(x, zero);
        const __m128i sl = _mm_mullo_epi16(xl, xl), sh = _mm_mullo_epi16(xh, xh);
        const __m128i q0 = lane(_mm_unpacklo_epi16(sl, zero)), q1 = lane(_mm_unpackhi_epi16(sl, zero));
        const __m128i q2 = lane(_mm_unpacklo_epi16(sh, zero)), q3 = lane(_mm_unpackhi_epi16(sh, zero));
        storeSquareSi<AD>(d, _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3)));
    }
};

// 8 unsigned 16-bit values per block; squares below 2^32 from the low and
// high product halves.
template <ScaleKind K>
struct Uint16Squares {
    static constexpr int64_t kElemBytes = 2, kBlock = 8;
    static constexpr bool kAlignDst = true;
    ScaleRule rule;
    // Saturated to 65535, then biased into the signed range so that the signed
    // pack keeps every value; the bias is taken off again in 16 bits.
    __m128i lane(__m128i squares) const {
        const __m128i q = clampUnsignedLanes<16>(scaleLanes<K, UnsignedTo16>(squares, rule));
        return _mm_sub_epi32(q, _mm_set1_epi32(32768));
    }
    template <bool AS, bool AD>
    void block(const uint8_t* s, uint8_t* d) const {
        const __m128i x = loadSquareSi<AS>(s);
        const __m128i lo = _mm_mullo_epi16(x, x), hi = _mm_mulhi_epu16(x, x);
        const __m128i q0 = lane(_mm_unpacklo_epi16(lo, hi)), q1 = lane(_mm_unpackhi_epi16(lo, hi));
        storeSquareSi<AD>(d, _mm_xor_si128(_mm_packs_epi32(q0, q1), _mm_set1_epi16(int16_t(0x8000))));
    }
};

// 8 signed 16-bit values per block; squares up to 2^30.
template <ScaleKind K>
struct Int16Squares {
    static constexpr int64_t kElemBytes = 2, kBlock = 8;
    static constexpr bool kAlignDst = true;
    ScaleRule rule;
    template <bool AS, bool AD>
    void block(const uint8_t* s, uint8_t* d) const {
        const __m128i x = loadSquareSi<AS>(s);
        const __m128i lo = _mm_mullo_epi16(x, x), hi = _mm_mulhi_epi16(x, x);
        const __m128i q0 = scaleLanes<K, SignedTo16>(_mm_unpacklo_epi16(lo, hi), rule);
        const __m128i q1 = scaleLanes<K, SignedTo16>(_mm_unpackhi_epi16(lo, hi), rule);
        storeSquareSi<AD>(d, _mm_packs_epi32(q0, q1));
    }
};

// 4 complex 16-bit values (r, i) per block. R = r*r - i*i is formed as
// (r*r + i*i) - i*i - i*i in wrapping 32-bit arithmetic: the sum wraps only
// for r = i = -32768, and the exact R always fits, so the result is exact.
// I = 2*r*i can reach 2^31, so the lane holds P = r*i and its scale exponent
// is one less: I * 2^-s = P * 2^-(s-1).
template <ScaleKind KR, ScaleKind KI>
struct ComplexInt16Squares {
    static constexpr int64_t kElemBytes = 4, kBlock = 4;
    static constexpr bool kAlignDst = true;
    ScaleRule ruleR, ruleI;
    template <bool AS, bool AD>
    void block(const uint8_t* s, uint8_t* d) const {
        const __m128i lowHalves = _mm_set1_epi32(0x0000FFFF);
        const __m128i x = loadSquareSi<AS>(s);
        const __m128i sumOfSquares = _mm_madd_epi16(x, x);
        const __m128i imagSquare = _mm_madd_epi16(_mm_andnot_si128(lowHalves, x), x);
        const __m128i re = _mm_sub_epi32(_mm_sub_epi32(sumOfSquares, imagSquare), imagSquare);
        const __m128i swapped =
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1)); // (i, r)
        const __m128i product = _mm_madd_epi16(_mm_and_si128(x, lowHalves), swapped);                      // r*i
        const __m128i packed =
            _mm_packs_epi32(scaleLanes<KR, SignedTo16>(re, ruleR), scaleLanes<KI, SignedTo16>(product, ruleI));
        storeSquareSi<AD>(d, _mm_unpacklo_epi16(packed, _mm_srli_si128(packed, 8)));
    }
};

// One rule per call, chosen from the scale exponent. Signed lanes have no Top
// rule (their e = 32 is Zero).
template <template <ScaleKind> class Op, bool SignedLanes>
void squareScaled(const void* src, void* dst, int32_t n, int32_t scaleExp) {
    const ScaleRule rule = scaleRuleOf(scaleExp);
    switch (scaleKindOf(scaleExp, SignedLanes)) {
    case ScaleKind::Exact:
        squareElements(Op<ScaleKind::Exact>{rule}, src, dst, n);
        break;
    case ScaleKind::Left:
        squareElements(Op<ScaleKind::Left>{rule}, src, dst, n);
        break;
    case ScaleKind::Right:
        squareElements(Op<ScaleKind::Right>{rule}, src, dst, n);
        break;
    case ScaleKind::Top:
        if constexpr (!SignedLanes)
            squareElements(Op<ScaleKind::Top>{rule}, src, dst, n);
        break;
    case ScaleKind::Zero:
        squareElements(Op<ScaleKind::Zero>{rule}, src, dst, n);
        break;
    }
}

// The complex routine by range of the scale exponent s (R scaled by s, the
// lane of I by s - 1).
void squareComplexInt16(const int16_t* src, int16_t* dst, int32_t n, int32_t scaleExp) {
    const int64_t s = scaleExp;
    const ScaleRule ruleR = scaleRuleOf(s), ruleI = scaleRuleOf(s - 1);
    using K = ScaleKind;
    if (s < 0)
        squareElements(ComplexInt16Squares<K::Left, K::Left>{ruleR, ruleI}, src, dst, n);
    else if (s == 0)
        squareElements(ComplexInt16Squares<K::Exact, K::Left>{ruleR, ruleI}, src, dst, n);
    else if (s == 1)
        squareElements(ComplexInt16Squares<K::Right, K::Exact>{ruleR, ruleI}, src, dst, n);
    else if (s <= 31)
        squareElements(ComplexInt16Squares<K::Right, K::Right>{ruleR, ruleI}, src, dst, n);
    else if (s == 32)
        squareElements(ComplexInt16Squares<K::Zero, K::Right>{ruleR, ruleI}, src, dst, n);
    else
        squareElements(ComplexInt16Squares<K::Zero, K::Zero>{ruleR, ruleI}, src, dst, n);
}

template <class Op>
void squareFloatingElements(const void* src, void* dst, int32_t n) {
    squareElements(Op{}, src, dst, n);
}

// The in-place entry of row 5 over a loop (src, dst, n).
template <void (*Loop)(const double*, double*, int32_t)>
int32_t squareInPlaceEntry(double* data, int32_t n) {
    if (data == nullptr)
        return kFftNullPointer;
    if (n < 1)
        return kFftBadLength;
    Loop(data, data, n);
    return kFftOk;
}
