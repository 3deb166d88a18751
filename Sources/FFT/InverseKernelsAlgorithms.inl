// The inverse small-kernel algorithms of levels 0 to 5, written once and
// compiled into each level that runs them.
//
// Include only from a level's translation unit, inside that level's namespace
// and an anonymous namespace, after FFT/SmallKernelConstants.h and
// <emmintrin.h> (or a later intrinsics header): everything here then has
// internal linkage, so no level can ever be handed another level's copy.
// Only SSE2 instructions are asked for; the compiler encodes them in the
// level's own way (three-operand forms at level 5).
//
// Notation: w_N = e^(+2 pi i/N) (inverse sign); a complex value is (re, im).
// The real kernels work on scalar doubles; the complex kernels on one complex
// value per 128-bit vector, real part in the low lane.
#ifndef BRM_FFT_LEVEL_TU
#error "InverseKernelsAlgorithms.inl belongs inside a processor level's translation unit"
#endif

#define BRM_INVERSE_INLINE inline __attribute__((always_inline))

// ---------------------------------------------------------------------------
// Compile-time unrolling: f(IntConst<i>{}) for i = kBegin .. kEnd - 1, every
// index a constant, so each kernel is one straight-line sequence.

template <int kValue>
struct IntConst {
    static constexpr int value = kValue;
};

template <int kBegin, int kEnd, class F>
BRM_INVERSE_INLINE void unrollFor(F&& f) {
    if constexpr (kBegin < kEnd) {
        f(IntConst<kBegin>{});
        unrollFor<kBegin + 1, kEnd>(f);
    }
}

// ---------------------------------------------------------------------------
// Constants: the nearest doubles of the exact values.

/// sqrt(1/2).
constexpr double kInvSqrtHalf = kSmallKernelSinNearest[8];
/// sqrt(2): twice the nearest double of sqrt(1/2), which is the nearest
/// double of sqrt(2) (doubling is exact).
constexpr double kInvSqrtTwo = 2.0 * kSmallKernelSinNearest[8];

/// cos and sin of 2 pi e/64, e = 0..63; cos(pi/2) is +0.
constexpr double cosTurn64(int e) {
    return e <= 16   ? kSmallKernelSinNearest[16 - e]
           : e <= 32 ? -kSmallKernelSinNearest[e - 16]
           : e <= 48 ? -kSmallKernelSinNearest[48 - e]
                     : kSmallKernelSinNearest[e - 48];
}
constexpr double sinTurn64(int e) {
    return e <= 16   ? kSmallKernelSinNearest[e]
           : e <= 32 ? kSmallKernelSinNearest[32 - e]
           : e <= 48 ? -kSmallKernelSinNearest[e - 32]
                     : -kSmallKernelSinNearest[64 - e];
}

// ---------------------------------------------------------------------------
// Real inverse kernels (scalar): radix-4 decimation in frequency on the
// conjugate-symmetric spectrum.

struct ScalarComplex {
    double re, im;
};

/// h * w_N^kPower in one multiplication: by the sum-and-difference form on
/// the diagonal (w_N^kPower = (1 + i) sqrt(1/2)), else the full product.
template <int N, int kPower>
BRM_INVERSE_INLINE ScalarComplex rotateScalar(ScalarComplex h) {
    static_assert(kPower > 0 && (4 * kPower) % N != 0, "multiples of i never reach a product");
    if constexpr (8 * kPower == N) {
        return {(h.re - h.im) * kInvSqrtHalf, (h.re + h.im) * kInvSqrtHalf};
    } else {
        static_assert((8 * kPower) % N != 0, "the other diagonals never occur");
        constexpr double c = cosTurn64(kPower * (64 / N));
        constexpr double s = sinTurn64(kPower * (64 / N));
        return {h.re * c - h.im * s, h.im * c + h.re * s};
    }
}

/// Inverse real DFT of N points from the packed spectrum p (X0, X(N/2),
/// Re X1, Im X1, ...), x[n] stored at out[n * kStride]. kScaled: every
/// first-stage value is multiplied by f as soon as it is formed.
///
/// N = 2^j, Q = N/4. First stage: s(k) = X(k) + conj X(N/2 - k) and
/// d(k) = X(k) - conj X(N/2 - k) for k = 0..Q (s(Q) = 2 Re X(Q), d(Q) =
/// 2i Im X(Q), the doubles formed by adding a value to itself). Radix-4 step:
/// g0(k) = s(k) + s(k+Q), g2(k) = (s(k) - s(k+Q)) w^2k,
/// g1(k) = (d(k) + i d(k+Q)) w^k, g3(k) = (d(k) - i d(k+Q)) w^3k, formed for
/// k = 0..Q/2 only (each g_r is conjugate-symmetric; g_r(0) and g_r(Q/2) are
/// real). Then x[4m + r] is the Q-point inverse of the packed g_r.
template <int N, bool kScaled, int kStride>
BRM_INVERSE_INLINE void realInverse(const double (&p)[N], double* out, double f) {
    if constexpr (N == 1) {
        out[0] = p[0];
    } else if constexpr (N == 2) {
        static_assert(!kScaled, "order 1 is a shared routine");
        out[0] = p[0] + p[1];
        out[kStride] = p[0] - p[1];
    } else {
        constexpr int Q = N / 4;
        const auto first = [f](double v) __attribute__((always_inline)) {
            if constexpr (kScaled)
                return v * f;
            else
                return v;
        };

        // First stage: the N values s(0), d(0), s(Q), d(Q)/i and the parts of
        // s(k), d(k) for k = 1..Q-1.
        const double s0 = first(p[0] + p[1]);
        const double d0 = first(p[0] - p[1]);
        const double sQ = first(p[2 * Q] + p[2 * Q]);
        const double dQ = first(p[2 * Q + 1] + p[2 * Q + 1]);
        ScalarComplex s[Q], d[Q];
        unrollFor<1, Q>([&](auto kc) __attribute__((always_inline)) {
            constexpr int k = decltype(kc)::value, m = N / 2 - k;
            s[k] = {first(p[2 * k] + p[2 * m]), first(p[2 * k + 1] - p[2 * m + 1])};
            d[k] = {first(p[2 * k] - p[2 * m]), first(p[2 * k + 1] + p[2 * m + 1])};
        });

        // Radix-4 step into the packed spectra g[r] of the four classes.
        double g[4][Q];
        g[0][0] = s0 + sQ;
        g[2][0] = s0 - sQ;
        g[1][0] = d0 - dQ; // d(0) + i d(Q) = d(0) - 2 Im X(Q)
        g[3][0] = d0 + dQ;
        if constexpr (Q >= 2) {
            // k = Q/2: s(k + Q) = conj s(k), d(k + Q) = -conj d(k), w^k on the
            // diagonal: the real results 2 Re s, -2 Im s, sqrt 2 (Re d - Im d)
            // and -sqrt 2 (Re d + Im d).
            const ScalarComplex sh = s[Q / 2], dh = d[Q / 2];
            g[0][1] = sh.re + sh.re;
            g[2][1] = -(sh.im + sh.im);
            g[1][1] = kInvSqrtTwo * (dh.re - dh.im);
            g[3][1] = -kInvSqrtTwo * (dh.re + dh.im);
            // k = 1..Q/2-1 with s(k + Q) = conj s(Q - k), d(k + Q) = -conj d(Q - k).
            unrollFor<1, Q / 2>([&](auto kc) __attribute__((always_inline)) {
                constexpr int k = decltype(kc)::value;
                const ScalarComplex sk = s[k], t = s[Q - k], dk = d[k], e = d[Q - k];
                const ScalarComplex h2 = rotateScalar<N, 2 * k>({sk.re - t.re, sk.im + t.im});
                const ScalarComplex h1 = rotateScalar<N, k>({dk.re - e.im, dk.im - e.re});
                const ScalarComplex h3 = rotateScalar<N, 3 * k>({dk.re + e.im, dk.im + e.re});
                g[0][2 * k] = sk.re + t.re;
                g[0][2 * k + 1] = sk.im - t.im;
                g[1][2 * k] = h1.re;
                g[1][2 * k + 1] = h1.im;
                g[2][2 * k] = h2.re;
                g[2][2 * k + 1] = h2.im;
                g[3][2 * k] = h3.re;
                g[3][2 * k + 1] = h3.im;
            });
        }

        // Sub-transforms: x[4m + r] from g_r.
        unrollFor<0, 4>([&](auto rc) __attribute__((always_inline)) {
            constexpr int r = decltype(rc)::value;
            realInverse<Q, false, 4 * kStride>(g[r], out + r * kStride, f);
        });
    }
}

/// A real inverse kernel of N = 4 to 32 points: every source double is read
/// before the first store, so dst may equal src.
template <int N, bool kScaled>
BRM_INVERSE_INLINE void realInverseKernel(const double* src, double* dst, double f) {
    double p[N];
    unrollFor<0, N>([&](auto nc) __attribute__((always_inline)) { p[decltype(nc)::value] = src[decltype(nc)::value]; });
    realInverse<N, kScaled, 1>(p, dst, f);
}

// ---------------------------------------------------------------------------
// Complex inverse kernels of 4 to 32 points (one complex value per vector).

using Cv = __m128d;

BRM_INVERSE_INLINE Cv cvAdd(Cv a, Cv b) { return _mm_add_pd(a, b); }
BRM_INVERSE_INLINE Cv cvSub(Cv a, Cv b) { return _mm_sub_pd(a, b); }
BRM_INVERSE_INLINE Cv cvSwap(Cv a) { return _mm_shuffle_pd(a, a, 1); }
/// i a = (-a.im, a.re): parts exchanged, then the new real part's sign flipped.
BRM_INVERSE_INLINE Cv cvMulI(Cv a) { return _mm_xor_pd(cvSwap(a), _mm_set_pd(0.0, -0.0)); }
/// -i a = (a.im, -a.re).
BRM_INVERSE_INLINE Cv cvMulNegI(Cv a) { return _mm_xor_pd(cvSwap(a), _mm_set_pd(-0.0, 0.0)); }
/// Both parts times a real constant.
BRM_INVERSE_INLINE Cv cvMulReal(Cv a, double c) { return _mm_mul_pd(a, _mm_set1_pd(c)); }
/// a (c + i s) as a (c, c) + swap(a) (-s, s): two products and one sum.
BRM_INVERSE_INLINE Cv cvRotate(Cv a, double c, double s) {
    return _mm_add_pd(_mm_mul_pd(a, _mm_set1_pd(c)), _mm_mul_pd(cvSwap(a), _mm_set_pd(s, -s)));
}

/// 4 points: y0, y2 = (z0 + z2) +- (z1 + z3); y1, y3 = (z0 - z2) +- i (z1 - z3).
BRM_INVERSE_INLINE void inverseDft4(Cv z0, Cv z1, Cv z2, Cv z3, Cv& y0, Cv& y1, Cv& y2, Cv& y3) {
    const Cv a = cvAdd(z0, z2), b = cvSub(z0, z2), c = cvAdd(z1, z3), id = cvMulI(cvSub(z1, z3));
    y0 = cvAdd(a, c);
    y2 = cvSub(a, c);
    y1 = cvAdd(b, id);
    y3 = cvSub(b, id);
}

/// 8 points, radix-2 first stage with the split-radix odd half:
/// s(k), d(k) = z(k) +- z(k+4); y(2m) the 4-point transform of s;
/// u(k) = (d(k) + i d(k+2)) w^k, v(k) = (d(k) - i d(k+2)) w^3k for k = 0, 1,
/// where p = r d(1), q = r d(3) give u(1) = (p - q) + i (p + q) and
/// v(1) = i (p + q) - (p - q).
BRM_INVERSE_INLINE void inverseDft8(const Cv (&z)[8], Cv (&y)[8]) {
    Cv s[4], d[4];
    unrollFor<0, 4>([&](auto kc) __attribute__((always_inline)) {
        constexpr int k = decltype(kc)::value;
        s[k] = cvAdd(z[k], z[k + 4]);
        d[k] = cvSub(z[k], z[k + 4]);
    });
    inverseDft4(s[0], s[1], s[2], s[3], y[0], y[2], y[4], y[6]);
    const Cv id2 = cvMulI(d[2]);
    const Cv u0 = cvAdd(d[0], id2), v0 = cvSub(d[0], id2);
    const Cv p = cvMulReal(d[1], kInvSqrtHalf), q = cvMulReal(d[3], kInvSqrtHalf);
    const Cv a = cvSub(p, q), ib = cvMulI(cvAdd(p, q));
    const Cv u1 = cvAdd(a, ib), v1 = cvSub(ib, a);
    y[1] = cvAdd(u0, u1);
    y[5] = cvSub(u0, u1);
    y[3] = cvAdd(v0, v1);
    y[7] = cvSub(v0, v1);
}

/// 16 points, split radix: s(k), d(k) = z(k) +- z(k+8); y(2m) the 8-point
/// transform of s; u(k) = (d(k) + i d(k+4)) w^k gives y(4m + 1) and
/// v(k) = (d(k) - i d(k+4)) w^3k gives y(4m + 3), each by a 4-point
/// transform. The products of d(k) and d(k+4) with cos(k pi/8), sin(k pi/8)
/// (k = 1, 3) and sqrt(1/2) (k = 2) serve both u(k) and v(k).
BRM_INVERSE_INLINE void inverseDft16(const Cv (&z)[16], Cv (&y)[16]) {
    Cv s[8], d[8];
    unrollFor<0, 8>([&](auto kc) __attribute__((always_inline)) {
        constexpr int k = decltype(kc)::value;
        s[k] = cvAdd(z[k], z[k + 8]);
        d[k] = cvSub(z[k], z[k + 8]);
    });
    Cv even[8];
    inverseDft8(s, even);
    unrollFor<0, 8>([&](auto mc) __attribute__((always_inline)) {
        constexpr int m = decltype(mc)::value;
        y[2 * m] = even[m];
    });

    constexpr double c8 = cosTurn64(4), s8 = sinTurn64(4); // cos(pi/8), sin(pi/8)
    // k = 0.
    const Cv id4 = cvMulI(d[4]);
    const Cv u0 = cvAdd(d[0], id4), v0 = cvSub(d[0], id4);
    // k = 1: A = c d1 - s d5, B = s d1 + c d5; u1 = A + iB, v1 = B + iA.
    const Cv a1 = cvSub(cvMulReal(d[1], c8), cvMulReal(d[5], s8));
    const Cv b1 = cvAdd(cvMulReal(d[1], s8), cvMulReal(d[5], c8));
    const Cv u1 = cvAdd(a1, cvMulI(b1)), v1 = cvAdd(b1, cvMulI(a1));
    // k = 2: A = r d2 - r d6, B = r d2 + r d6; u2 = A + iB, v2 = iB - A.
    const Cv rd2 = cvMulReal(d[2], kInvSqrtHalf), rd6 = cvMulReal(d[6], kInvSqrtHalf);
    const Cv a2 = cvSub(rd2, rd6), ib2 = cvMulI(cvAdd(rd2, rd6));
    const Cv u2 = cvAdd(a2, ib2), v2 = cvSub(ib2, a2);
    // k = 3: A = s d3 - c d7, B = c d3 + s d7; u3 = A + iB, v3 = -iA - B.
    const Cv a3 = cvSub(cvMulReal(d[3], s8), cvMulReal(d[7], c8));
    const Cv b3 = cvAdd(cvMulReal(d[3], c8), cvMulReal(d[7], s8));
    const Cv u3 = cvAdd(a3, cvMulI(b3)), v3 = cvSub(cvMulNegI(a3), b3);

    inverseDft4(u0, u1, u2, u3, y[1], y[5], y[9], y[13]);
    inverseDft4(v0, v1, v2, v3, y[3], y[7], y[11], y[15]);
}

/// 32 points, radix-4 first stage: for k = 0..7 the 4-point transform of
/// z(k), z(k+8), z(k+16), z(k+24) gives g_r(k) before its twiddle w^rk (by i
/// for rk = 8, a full product otherwise); y(4m + r) is the 8-point transform
/// of g_r.
BRM_INVERSE_INLINE void inverseDft32(const Cv (&z)[32], Cv (&y)[32]) {
    Cv g[4][8];
    unrollFor<0, 8>([&](auto kc) __attribute__((always_inline)) {
        constexpr int k = decltype(kc)::value;
        inverseDft4(z[k], z[k + 8], z[k + 16], z[k + 24], g[0][k], g[1][k], g[2][k], g[3][k]);
        unrollFor<1, 4>([&](auto rc) __attribute__((always_inline)) {
            constexpr int r = decltype(rc)::value, power = r * k;
            if constexpr (power == 8)
                g[r][k] = cvMulI(g[r][k]);
            else if constexpr (power != 0)
                g[r][k] = cvRotate(g[r][k], cosTurn64(2 * power), sinTurn64(2 * power));
        });
    });
    unrollFor<0, 4>([&](auto rc) __attribute__((always_inline)) {
        constexpr int r = decltype(rc)::value;
        Cv out[8];
        inverseDft8(g[r], out);
        unrollFor<0, 8>([&](auto mc) __attribute__((always_inline)) {
            constexpr int m = decltype(mc)::value;
            y[4 * m + r] = out[m];
        });
    });
}

template <int M>
BRM_INVERSE_INLINE void inverseDft(const Cv (&z)[M], Cv (&y)[M]) {
    if constexpr (M == 4)
        inverseDft4(z[0], z[1], z[2], z[3], y[0], y[1], y[2], y[3]);
    else if constexpr (M == 8)
        inverseDft8(z, y);
    else if constexpr (M == 16)
        inverseDft16(z, y);
    else
        inverseDft32(z, y);
}

/// Aligned arrays: one 16-byte move per complex value.
struct CvAligned {
    static BRM_INVERSE_INLINE Cv load(const double* p) { return _mm_load_pd(p); }
    static BRM_INVERSE_INLINE void store(double* p, Cv v) { _mm_store_pd(p, v); }
};
/// Other arrays: the two doubles of a complex value moved apart.
struct CvHalves {
    static BRM_INVERSE_INLINE Cv load(const double* p) { return _mm_loadh_pd(_mm_load_sd(p), p + 1); }
    static BRM_INVERSE_INLINE void store(double* p, Cv v) {
        _mm_storel_pd(p, v);
        _mm_storeh_pd(p + 1, v);
    }
};

/// Reads all M values, transforms, multiplies every output by f when
/// scaled, stores: nothing is stored before every value is read.
template <int M, bool kScaled, class Access>
BRM_INVERSE_INLINE void complexInverseWith(const double* src, double* dst, double f) {
    Cv z[M], y[M];
    unrollFor<0, M>([&](auto nc) __attribute__((always_inline)) {
        constexpr int n = decltype(nc)::value;
        z[n] = Access::load(src + 2 * n);
    });
    inverseDft<M>(z, y);
    unrollFor<0, M>([&](auto nc) __attribute__((always_inline)) {
        constexpr int n = decltype(nc)::value;
        Access::store(dst + 2 * n, kScaled ? cvMulReal(y[n], f) : y[n]);
    });
}

/// A complex inverse kernel of M = 4 to 32 points: 16-byte moves when source
/// and destination are both 16-byte aligned, else 8-byte halves; the same
/// arithmetic either way.
template <int M, bool kScaled>
BRM_INVERSE_INLINE void complexInverseKernel(const double* src, double* dst, double f) {
    if (((reinterpret_cast<uintptr_t>(src) | reinterpret_cast<uintptr_t>(dst)) & 15u) == 0)
        complexInverseWith<M, kScaled, CvAligned>(src, dst, f);
    else
        complexInverseWith<M, kScaled, CvHalves>(src, dst, f);
}

#undef BRM_INVERSE_INLINE
