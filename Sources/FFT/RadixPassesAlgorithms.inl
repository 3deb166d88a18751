// The twiddled radix-8 and radix-4 column passes, written once for every
// level. Include only inside a level's namespace and an anonymous namespace
// (Sources/FFT/LevelN/RadixPasses.cpp), after defining
//   constexpr int kLanes;   2 (paired layout) or 4 (quad layout)
// so each level compiles its own copy with exactly its own flags: at the
// 128-bit levels the vector type below becomes SSE2 arithmetic, at level 5
// AVX arithmetic.
//
// Every value is formed by the operations written here in this order (one
// rounding each, no fused multiply-add), so all members of one width give the
// same bits.
#ifndef BRM_FFT_RADIX_PASSES_LEVEL_FILE
#error "RadixPassesAlgorithms.inl belongs inside a level's radix-pass file"
#endif

/// kLanes doubles: the real parts, or the imaginary parts, of one unit.
typedef double Lanes __attribute__((vector_size(8 * kLanes)));

/// sqrt(1/2), correctly rounded.
constexpr double kSqrtHalf = 0.70710678118654752440;

struct Cx {
    Lanes re, im;
};

inline Lanes loadLanes(const double* p) {
    Lanes v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
inline void storeLanes(double* p, Lanes v) { __builtin_memcpy(p, &v, sizeof v); }
inline Lanes splat(double v) {
    Lanes r;
    for (int i = 0; i < kLanes; ++i)
        r[i] = v;
    return r;
}

/// The unit of columns c .. c + kLanes - 1 at point `first` (a multiple of
/// kLanes) of the block.
inline Cx loadUnit(const double* block, int64_t first) {
    const double* u = block + 2 * first;
    return Cx{loadLanes(u), loadLanes(u + kLanes)};
}
inline void storeUnit(double* block, int64_t first, const Cx& v) {
    double* u = block + 2 * first;
    storeLanes(u, v.re);
    storeLanes(u + kLanes, v.im);
}
/// Twiddle j (1-based) of a slice unit that holds `count` twiddles.
inline Cx twiddleOf(const double* unit, int j) {
    const double* w = unit + 2 * kLanes * (j - 1);
    return Cx{loadLanes(w), loadLanes(w + kLanes)};
}

inline Cx add(const Cx& a, const Cx& b) { return Cx{a.re + b.re, a.im + b.im}; }
inline Cx sub(const Cx& a, const Cx& b) { return Cx{a.re - b.re, a.im - b.im}; }
/// u + i v and u - i v: one addition or subtraction per part.
inline Cx addI(const Cx& u, const Cx& v) { return Cx{u.re - v.im, u.im + v.re}; }
inline Cx subI(const Cx& u, const Cx& v) { return Cx{u.re + v.im, u.im - v.re}; }

/// x times the forward twiddle w, or times conj w for the inverse.
template <bool Inverse>
inline Cx times(const Cx& x, const Cx& w) {
    if constexpr (!Inverse)
        return Cx{x.re * w.re - x.im * w.im, x.re * w.im + x.im * w.re};
    else
        return Cx{x.re * w.re + x.im * w.im, x.im * w.re - x.re * w.im};
}

/// The 8-point butterfly on the twiddled inputs y (y_p at position p, input
/// rev3(p)), outputs in natural order.
template <bool Inverse>
inline void butterfly8(const Cx* y, Cx* out) {
    const Lanes c = splat(kSqrtHalf);
    const Cx a0 = add(y[0], y[1]), a1 = sub(y[0], y[1]);
    const Cx a2 = add(y[2], y[3]), a3 = sub(y[2], y[3]);
    const Cx a4 = add(y[4], y[5]), a5 = sub(y[4], y[5]);
    const Cx a6 = add(y[6], y[7]), a7 = sub(y[6], y[7]);
    const Cx e0 = add(a0, a2), e2 = sub(a0, a2);
    const Cx o0 = add(a4, a6), o2 = sub(a4, a6);
    Cx e1, e3, o1, o3, r1, r3;
    if constexpr (!Inverse) {
        e1 = subI(a1, a3);
        e3 = addI(a1, a3);
        o1 = subI(a5, a7);
        o3 = addI(a5, a7);
        // e^(-i pi/4) o1 and e^(-3i pi/4) o3.
        r1 = Cx{c * (o1.re + o1.im), c * (o1.im - o1.re)};
        r3 = Cx{c * (o3.im - o3.re), c * (-o3.re - o3.im)};
    } else {
        e1 = addI(a1, a3);
        e3 = subI(a1, a3);
        o1 = addI(a5, a7);
        o3 = subI(a5, a7);
        // e^(+i pi/4) o1 and e^(+3i pi/4) o3.
        r1 = Cx{c * (o1.re - o1.im), c * (o1.re + o1.im)};
        r3 = Cx{c * (-o3.re - o3.im), c * (o3.re - o3.im)};
    }
    out[0] = add(e0, o0);
    out[4] = sub(e0, o0);
    out[2] = Inverse ? addI(e2, o2) : subI(e2, o2);
    out[6] = Inverse ? subI(e2, o2) : addI(e2, o2);
    out[1] = add(e1, r1);
    out[5] = sub(e1, r1);
    out[3] = add(e3, r3);
    out[7] = sub(e3, r3);
}

/// The 4-point butterfly on the twiddled inputs y (y_p at position p, input
/// rev2(p)), outputs in natural order.
template <bool Inverse>
inline void butterfly4(const Cx* y, Cx* out) {
    const Cx a0 = add(y[0], y[1]), a1 = sub(y[0], y[1]);
    const Cx a2 = add(y[2], y[3]), a3 = sub(y[2], y[3]);
    out[0] = add(a0, a2);
    out[2] = sub(a0, a2);
    out[1] = Inverse ? addI(a1, a3) : subI(a1, a3);
    out[3] = Inverse ? subI(a1, a3) : addI(a1, a3);
}

/// Input j of the butterfly sits at position rev(j): position p takes
/// twiddle kInputAt8[p] (radix 8) or kInputAt4[p] (radix 4).
constexpr int kInputAt8[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kInputAt4[4] = {0, 2, 1, 3};

template <bool Inverse, int R>
void radixPass(double* block, uint32_t span, int32_t groups, const double* twiddles) {
    if (groups < 1)
        return;
    const int64_t L = span;
    const int* inputAt = R == 8 ? kInputAt8 : kInputAt4;
    for (int64_t g = 0; g < groups; ++g) {
        const int64_t base = g * R * L;
        const double* unit = twiddles;
        for (int64_t c = 0; c < L; c += kLanes, unit += 2 * kLanes * (R - 1)) {
            Cx y[R], out[R];
            y[0] = loadUnit(block, base + c);
            for (int p = 1; p < R; ++p)
                y[p] = times<Inverse>(loadUnit(block, base + p * L + c), twiddleOf(unit, inputAt[p]));
            if constexpr (R == 8)
                butterfly8<Inverse>(y, out);
            else
                butterfly4<Inverse>(y, out);
            for (int q = 0; q < R; ++q)
                storeUnit(block, base + q * L + c, out[q]);
        }
    }
}

/// The last radix-4 pass of a column block (one group) on its compact slice.
template <bool Inverse>
void radix4PassCompact(double* block, uint32_t span, const double* twiddles) {
    const int64_t L = span;
    const int64_t half = L / 2;
    const Lanes c = splat(kSqrtHalf);
    const double* unit = twiddles;
    for (int64_t col = 0; col < half; col += kLanes, unit += 4 * kLanes) {
        const Cx w = twiddleOf(unit, 1);
        const Cx v = twiddleOf(unit, 2);
        // Column col + L/2: w e^(-i pi/4) and -i v.
        const Cx wFar{c * (w.re + w.im), c * (w.im - w.re)};
        const Cx vFar{v.im, -v.re};
        for (int farHalf = 0; farHalf < 2; ++farHalf) {
            const int64_t at = col + farHalf * half;
            const Cx& wc = farHalf ? wFar : w;
            const Cx& vc = farHalf ? vFar : v;
            const Cx x0 = loadUnit(block, at);
            const Cx x1 = loadUnit(block, L + at);
            const Cx x2 = loadUnit(block, 2 * L + at);
            const Cx x3 = loadUnit(block, 3 * L + at);
            const Cx t1 = times<Inverse>(x1, vc);
            const Cx t3 = times<Inverse>(x3, vc);
            const Cx s = times<Inverse>(add(x2, t3), wc);
            const Cx d = times<Inverse>(sub(x2, t3), wc);
            const Cx sum = add(x0, t1);
            const Cx diff = sub(x0, t1);
            storeUnit(block, at, add(sum, s));
            storeUnit(block, 2 * L + at, sub(sum, s));
            storeUnit(block, L + at, Inverse ? addI(diff, d) : subI(diff, d));
            storeUnit(block, 3 * L + at, Inverse ? subI(diff, d) : addI(diff, d));
        }
    }
}

template <bool Inverse>
void radix4Pass(double* block, uint32_t span, int32_t groups, const double* twiddles) {
    if (groups == 1)
        radix4PassCompact<Inverse>(block, span, twiddles);
    else
        radixPass<Inverse, 4>(block, span, groups, twiddles);
}
