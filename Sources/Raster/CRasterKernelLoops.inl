// The row loops of the raster operations, written once over a vector type.
// Included by each level's translation unit after it defines, inside an
// unnamed namespace, `struct Ops` with the vector type V, its width kBytes,
// loads and stores (any alignment), set32 (one 32-bit value in every lane)
// and the lane operations and_, or_, add16, sub16, mullo16, mulhi16 (signed),
// avg16 (unsigned, rounded up), shuffle16<M> (the 16-bit lanes of every 64
// bits in the order M gives), srli16, srai16, slli16, srli32, slli32, the
// 32-bit lane operations add32, sub32, mullo32 (the low 32 bits of the
// product) and widen8 (kBytes / 4 bytes from memory, each to a 32-bit lane,
// nothing past them read); kMaskedTail says whether it also has
// loadTail/storeTail (the first n < kBytes bytes only, nothing outside them
// touched), else the last bytes of a row go through the plain loops.
//
// Everything here has internal linkage, so the copies compiled for different
// levels never meet at link time.
//
// How the formulas map to 16-bit lanes: the bytes of a pixel split into its
// even bytes (blue, red: v & 0x00FF00FF) and its odd bytes (green, fourth:
// v >> 8 per 16-bit lane), each a 16-bit lane. A fill or a full-weight
// translucent pixel is d × (256 − a) + c × a, at most 255 × 256, so it fits
// a 16-bit lane and the shift by 8 takes its floor. The fourth byte gets the
// weights 256 and 0, which keeps it. A blend is d + floor((x × w + 32768) /
// 65536) with x = s − d (see vectorBlendForm).

namespace {

// --- the plain formulas ---------------------------------------------------------------

inline void plainFillOpaque(uint8_t* d, int64_t pixels, uint32_t colour) {
    for (int64_t i = 0; i < pixels; ++i, d += 4) {
        d[0] = uint8_t(colour);
        d[1] = uint8_t(colour >> 8);
        d[2] = uint8_t(colour >> 16);
    }
}

inline void plainFillTranslucent(uint8_t* d, int64_t pixels, uint32_t colour, uint32_t a) {
    const uint32_t c[3] = {colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF};
    for (int64_t i = 0; i < pixels; ++i, d += 4)
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = d[k];
            d[k] = uint8_t((v * 256 + c[k] * a - v * a) >> 8);
        }
}

inline void plainBlend(uint8_t* d, const uint8_t* s, int64_t bytes, uint32_t w) {
    for (int64_t i = 0; i < bytes; ++i) {
        const uint32_t v = d[i];
        d[i] = uint8_t((v * 65536 + (uint32_t(s[i]) - v) * w + 32768) >> 16);
    }
}

inline void plainDrawTranslucent4(uint8_t* d, const uint8_t* s, int64_t pixels) {
    for (int64_t i = 0; i < pixels; ++i, d += 4, s += 4) {
        const uint32_t a = s[3];
        const uint32_t c0 = s[0], c1 = s[1], c2 = s[2];
        const uint32_t d0 = d[0], d1 = d[1], d2 = d[2];
        d[0] = uint8_t((d0 * 256 + (c0 - d0) * a) >> 8);
        d[1] = uint8_t((d1 * 256 + (c1 - d1) * a) >> 8);
        d[2] = uint8_t((d2 * 256 + (c2 - d2) * a) >> 8);
    }
}

inline void plainDrawOpaque4(uint8_t* d, const uint8_t* s, int64_t pixels) {
    for (int64_t i = 0; i < pixels; ++i, d += 4, s += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

inline void plainDrawCoverage(uint8_t* d, const uint8_t* a, int64_t pixels, uint32_t colour, uint32_t op) {
    const uint32_t c0 = colour & 0xFF, c1 = (colour >> 8) & 0xFF, c2 = (colour >> 16) & 0xFF;
    for (int64_t i = 0; i < pixels; ++i, d += 4) {
        const uint32_t w = uint32_t(a[i]) * op;
        const uint32_t d0 = d[0], d1 = d[1], d2 = d[2];
        d[0] = uint8_t(((d0 << 23) + (c0 - d0) * w) >> 23);
        d[1] = uint8_t(((d1 << 23) + (c1 - d1) * w) >> 23);
        d[2] = uint8_t(((d2 << 23) + (c2 - d2) * w) >> 23);
    }
}

// --- vector loops -----------------------------------------------------------------------

// Runs `vector` over a row of `bytes` bytes (d, and s when there is one)
// with the stores aligned to the vector width: the bytes up to the first
// aligned address of d and the bytes after the last whole vector go through
// one masked step (kMaskedTail) or through `plain`. `unit` is the size of
// one element (4 for pixels, 1 for bytes); a start not on a whole unit is
// not aligned.
template <class O, class Vector, class Plain>
inline void rowLoop(uint8_t* d, const uint8_t* s, int64_t bytes, int64_t unit, Vector vector, Plain plain) {
    using V = typename O::V;
    const auto address = reinterpret_cast<uintptr_t>(d);
    int64_t head = address % uintptr_t(unit) != 0 ? 0 : int64_t(-address & uintptr_t(O::kBytes - 1));
    if (head > bytes)
        head = bytes;
    const uint8_t* const from = s ? s : d;
    auto source = [from](int64_t at) { return from + at; };
    if (head > 0) {
        if constexpr (O::kMaskedTail)
            O::storeTail(d, vector(O::loadTail(d, head), O::loadTail(source(0), head)), head);
        else
            plain(d, source(0), head);
    }
    int64_t i = head;
    for (; i + O::kBytes <= bytes; i += O::kBytes)
        O::store(d + i, vector(O::load(d + i), O::load(source(i))));
    if (i == bytes)
        return;
    const int64_t rest = bytes - i;
    if constexpr (O::kMaskedTail) {
        const V v = vector(O::loadTail(d + i, rest), O::loadTail(source(i), rest));
        O::storeTail(d + i, v, rest);
    } else {
        plain(d + i, source(i), rest);
    }
}

template <class O>
void vectorFillTranslucent(uint8_t* d, int64_t pixels, uint32_t colour, uint32_t a) {
    using V = typename O::V;
    const uint32_t m = 256 - a;
    const uint32_t c0 = colour & 0xFF, c1 = (colour >> 8) & 0xFF, c2 = (colour >> 16) & 0xFF;
    const V lowBytes = O::set32(0x00FF00FFu), highBytes = O::set32(0xFF00FF00u);
    const V mulEven = O::set32(m | m << 16), addEven = O::set32(c0 * a | (c2 * a) << 16);
    const V mulOdd = O::set32(m | 256u << 16), addOdd = O::set32(c1 * a);
    rowLoop<O>(
        d, nullptr, pixels * 4, 4,
        [=](V v, V) {
            const V even = O::and_(v, lowBytes);
            const V odd = O::template srli16<8>(v);
            const V e = O::template srli16<8>(O::add16(O::mullo16(even, mulEven), addEven));
            const V o = O::and_(O::add16(O::mullo16(odd, mulOdd), addOdd), highBytes);
            return O::or_(e, o);
        },
        [&](uint8_t* p, const uint8_t*, int64_t n) { plainFillTranslucent(p, n / 4, colour, a); });
}

// The blend in one of three forms, so every weight fits a signed 16-bit
// lane: kDirect (w < 32768) d + step(s − d, w); kMirrored (w > 32768)
// s + step(d − s, 65536 − w), the same value since d × 65536 + (s − d) × w =
// s × 65536 + (d − s) × (65536 − w); kHalf (w = 32768) d + floor((x + 1) / 2).
enum BlendForm { kDirect, kMirrored, kHalf };

template <class O, BlendForm Form>
void vectorBlendForm(uint8_t* d, const uint8_t* s, int64_t bytes, uint32_t w) {
    using V = typename O::V;
    const V lowBytes = O::set32(0x00FF00FFu), one = O::set32(0x00010001u);
    const uint32_t lane = Form == kMirrored ? 65536 - w : w;
    const V weight = O::set32((lane & 0xFFFF) | (lane & 0xFFFF) << 16);
    // from + floor((x × lane + 32768) / 65536) with h = floor(2x × lane /
    // 65536) (the signed high half; |2x| ≤ 510 fits a lane) is from +
    // floor((h + 1) / 2) = floor((2 from + h + 1) / 2), the unsigned rounded
    // mean of 2 from and h. A negative h enters as h + 65536, which adds
    // 32768 to the mean: only bit 15 is wrong then, and only the low byte is
    // kept. One multiply a lane instead of a high and a low product.
    auto mean = [=](V from, V to) {
        if constexpr (Form == kHalf) {
            return O::add16(from, O::template srai16<1>(O::add16(O::sub16(to, from), one)));
        } else {
            const V from2 = O::add16(from, from);
            return O::avg16(from2, O::mulhi16(O::sub16(O::add16(to, to), from2), weight));
        }
    };
    rowLoop<O>(
        d, s, bytes, 1,
        [=](V dv, V sv) {
            const V de = O::and_(dv, lowBytes), se = O::and_(sv, lowBytes);
            const V dd = O::template srli16<8>(dv), so = O::template srli16<8>(sv);
            const V e = Form == kMirrored ? mean(se, de) : mean(de, se);
            const V o = Form == kMirrored ? mean(so, dd) : mean(dd, so);
            return O::or_(O::and_(e, lowBytes), O::template slli16<8>(o));
        },
        [&](uint8_t* p, const uint8_t* q, int64_t n) { plainBlend(p, q, n, w); });
}

template <class O>
void vectorBlend(uint8_t* d, const uint8_t* s, int64_t bytes, uint32_t w) {
    if (w < 32768)
        vectorBlendForm<O, kDirect>(d, s, bytes, w);
    else if (w > 32768)
        vectorBlendForm<O, kMirrored>(d, s, bytes, w);
    else
        vectorBlendForm<O, kHalf>(d, s, bytes, w);
}

template <class O>
void vectorDrawTranslucent4(uint8_t* d, const uint8_t* s, int64_t pixels) {
    using V = typename O::V;
    const V lowBytes = O::set32(0x00FF00FFu), highBytes = O::set32(0xFF00FF00u);
    // d × 256 + (c − d) × a lies in 0 … 65280, so the lane's wrapping
    // arithmetic gives it exactly: one multiply a lane, d × 256 straight
    // from the target's bytes.
    rowLoop<O>(
        d, s, pixels * 4, 4,
        [=](V dv, V sv) {
            const V de = O::and_(dv, lowBytes), se = O::and_(sv, lowBytes);
            const V dd = O::template srli16<8>(dv), so = O::template srli16<8>(sv);
            // so holds green and a per pixel: a to both lanes for blue and
            // red, a and 0 for green and the fourth byte.
            const V aEven = O::template shuffle16<0xF5>(so);
            const V aOdd = O::template srli32<16>(so);
            const V e = O::template srli16<8>(O::add16(O::template slli16<8>(dv), O::mullo16(O::sub16(se, de), aEven)));
            const V o = O::and_(O::add16(O::and_(dv, highBytes), O::mullo16(O::sub16(so, dd), aOdd)), highBytes);
            return O::or_(e, o);
        },
        [&](uint8_t* p, const uint8_t* q, int64_t n) { plainDrawTranslucent4(p, q, n / 4); });
}

template <class O>
void vectorFillOpaque(uint8_t* d, int64_t pixels, uint32_t colour) {
    using V = typename O::V;
    const V keep = O::set32(0xFF000000u), fill = O::set32(colour & 0x00FFFFFFu);
    rowLoop<O>(
        d, nullptr, pixels * 4, 4, [=](V v, V) { return O::or_(O::and_(v, keep), fill); },
        [&](uint8_t* p, const uint8_t*, int64_t n) { plainFillOpaque(p, n / 4, colour); });
}

// Coverage pixels at partial weight in 32-bit lanes, one pixel a lane: w =
// a × op < 2^23 and d × 2^23 + (c − d) × w lies in 0 … 255 × 2^23, so the
// lanes' wrapping products give it exactly. The pixels after the last whole
// vector go through the plain loop.
template <class O>
void vectorDrawCoverage(uint8_t* d, const uint8_t* a, int64_t pixels, uint32_t colour, uint32_t op) {
    using V = typename O::V;
    constexpr int64_t kStep = O::kBytes / 4;
    const V weight = O::set32(op), low = O::set32(0xFFu), keep = O::set32(0xFF000000u);
    const V c0 = O::set32(colour & 0xFF), c1 = O::set32((colour >> 8) & 0xFF), c2 = O::set32((colour >> 16) & 0xFF);
    int64_t i = 0;
    for (; i + kStep <= pixels; i += kStep) {
        const V dv = O::load(d + i * 4);
        const V w = O::mullo32(O::widen8(a + i), weight);
        auto channel = [&](V dk, V ck) {
            return O::template srli32<23>(O::add32(O::template slli32<23>(dk), O::mullo32(O::sub32(ck, dk), w)));
        };
        const V r0 = channel(O::and_(dv, low), c0);
        const V r1 = channel(O::and_(O::template srli32<8>(dv), low), c1);
        const V r2 = channel(O::and_(O::template srli32<16>(dv), low), c2);
        const V out =
            O::or_(O::or_(O::and_(dv, keep), r0), O::or_(O::template slli32<8>(r1), O::template slli32<16>(r2)));
        O::store(d + i * 4, out);
    }
    plainDrawCoverage(d + i * 4, a + i, pixels - i, colour, op);
}

} // namespace
