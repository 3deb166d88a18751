#pragma once
// The small-kernel algorithms, written once and compiled into each processor
// level's translation unit. Everything here has internal linkage (anonymous
// namespace) and is forced inline into the level's members, so each level
// keeps its own copy built with its own flags and the linker can never hand
// one level another level's copy. Include it only from the small-kernel
// translation units.
//
// Notation: W_M = e^(-2 pi i/M); a complex value is (re, im). The direct
// kernels work on scalar doubles, the complex kernels of 4 points and more on
// one complex value per 128-bit vector, real part in the low lane.
#if !defined(BRM_FFT_SMALL_KERNELS_ALGORITHMS)
#error "FFT/SmallKernelsAlgorithms.h is private to the small-kernel translation units"
#endif

#include "FFT/SmallKernelConstants.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#define BRM_SMALL_KERNEL_INLINE inline __attribute__((always_inline))

namespace brm::fft {
namespace {

// ---------------------------------------------------------------------------
// Constants

/// sqrt(1/2).
constexpr double kR = kSmallKernelSin[8];
/// cos(pi/8) and sin(pi/8).
constexpr double kC8 = kSmallKernelSin[12];
constexpr double kS8 = kSmallKernelSin[4];

/// cos(e pi/32) and sin(e pi/32) for e = 0..64, taken with their signs from
/// the constant table; cos(pi/2) is +0.
constexpr double cos64(int e) {
    return e <= 16   ? kSmallKernelSin[16 - e]
           : e <= 32 ? -kSmallKernelSin[e - 16]
           : e <= 48 ? -kSmallKernelSin[48 - e]
                     : kSmallKernelSin[e - 48];
}
constexpr double sin64(int e) {
    return e <= 16   ? kSmallKernelSin[e]
           : e <= 32 ? kSmallKernelSin[32 - e]
           : e <= 48 ? -kSmallKernelSin[e - 32]
                     : -kSmallKernelSin[64 - e];
}

// ---------------------------------------------------------------------------
// Direct real kernels (scalar)

/// A first-stage value: multiplied by s right after it is formed when scaled.
template <bool kScaled>
BRM_SMALL_KERNEL_INLINE double firstStage(double v, double s) {
    if constexpr (kScaled)
        return v * s;
    else
        return v;
}

/// Order 0: the 64-bit pattern unchanged (NaN payloads and -0 survive).
BRM_SMALL_KERNEL_INLINE void directCopy(const double* src, double* dst) {
    uint64_t bits;
    std::memcpy(&bits, src, sizeof bits);
    std::memcpy(dst, &bits, sizeof bits);
}

BRM_SMALL_KERNEL_INLINE void directScaled0(const double* src, double* dst, double s) { dst[0] = s * src[0]; }

/// Order 1: X1 is stored first, then x0 is read again for X0 (intact in place).
template <bool kScaled>
BRM_SMALL_KERNEL_INLINE void direct1(const double* src, double* dst, double s) {
    const double x0 = src[0], x1 = src[1];
    dst[1] = firstStage<kScaled>(x0 - x1, s);
    dst[0] = firstStage<kScaled>(src[0] + x1, s);
}

/// Order 2: [a + c, a - c, b, d].
template <bool kScaled>
BRM_SMALL_KERNEL_INLINE void direct2(const double* src, double* dst, double s) {
    const double x0 = src[0], x1 = src[1], x2 = src[2], x3 = src[3];
    const double a = firstStage<kScaled>(x0 + x2, s);
    const double b = firstStage<kScaled>(x0 - x2, s);
    const double c = firstStage<kScaled>(x3 + x1, s);
    const double d = firstStage<kScaled>(x3 - x1, s);
    dst[0] = a + c;
    dst[1] = a - c;
    dst[2] = b;
    dst[3] = d;
}

/// Order 3: 4-point DFTs of the even and odd samples, one rotation by W_8.
template <bool kScaled>
BRM_SMALL_KERNEL_INLINE void direct3(const double* src, double* dst, double s) {
    double x[8];
#pragma GCC unroll 8
    for (int n = 0; n < 8; ++n)
        x[n] = src[n];
    double a[4], b[4];
#pragma GCC unroll 4
    for (int n = 0; n < 4; ++n) {
        a[n] = firstStage<kScaled>(x[n] + x[n + 4], s);
        b[n] = firstStage<kScaled>(x[n] - x[n + 4], s);
    }
    const double e = a[0] + a[2], f = a[0] - a[2], g = a[1] + a[3], h = a[1] - a[3];
    const double u = (b[1] - b[3]) * kR;
    const double v = (b[1] + b[3]) * -kR;
    dst[0] = e + g;
    dst[1] = e - g;
    dst[2] = b[0] + u;
    dst[3] = v - b[2];
    dst[4] = f;
    dst[5] = 0.0 - h; // a subtraction from +0, not a negation
    dst[6] = b[0] - u;
    dst[7] = b[2] + v;
}

/// Order 4 (4 x 4): 4-point DFTs of x_o, x_(o+4), x_(o+8), x_(o+12), their
/// bins 1 and 2 rotated by W_16^o and W_16^(2o), 4-point DFTs across o.
template <bool kScaled>
BRM_SMALL_KERNEL_INLINE void direct4(const double* src, double* dst, double s) {
    double x[16];
#pragma GCC unroll 16
    for (int n = 0; n < 16; ++n)
        x[n] = src[n];
    double q[4], t[4], A[4], G[4];
#pragma GCC unroll 4
    for (int o = 0; o < 4; ++o) {
        const double p = firstStage<kScaled>(x[o] + x[o + 8], s);
        q[o] = firstStage<kScaled>(x[o] - x[o + 8], s);
        const double y = firstStage<kScaled>(x[o + 12] + x[o + 4], s);
        t[o] = firstStage<kScaled>(x[o + 12] - x[o + 4], s);
        A[o] = p + y;
        G[o] = p - y;
    }
    // Bin 1 (q + i t) rotated by W_16^o.
    const double re1 = kC8 * q[1] + kS8 * t[1], im1 = kC8 * t[1] - kS8 * q[1];
    const double re2 = (q[2] + t[2]) * kR, im2 = (t[2] - q[2]) * kR;
    const double re3 = kS8 * q[3] + kC8 * t[3], im3 = kS8 * t[3] - kC8 * q[3];
    // Bin 2 (real G) rotated by W_8^o; G2 by -i needs no product.
    const double g = kR * G[1] + -kR * G[3];
    const double h = -kR * G[3] - kR * G[1];

    const double a02 = A[0] + A[2], a13 = A[1] + A[3];
    dst[0] = a02 + a13;   // X0
    dst[1] = a02 - a13;   // X8
    dst[8] = A[0] - A[2]; // Re X4
    dst[9] = A[3] - A[1]; // Im X4

    const double qr = q[0] + re2, ti = t[0] + im2, r13 = re1 + re3, i13 = im1 + im3;
    dst[2] = qr + r13;  // Re X1
    dst[3] = ti + i13;  // Im X1
    dst[14] = qr - r13; // Re X7
    dst[15] = i13 - ti; // Im X7

    const double qd = q[0] - re2, id = im1 - im3, rd = re3 - re1, td = t[0] - im2;
    dst[10] = qd + id; // Re X5
    dst[11] = rd + td; // Im X5
    dst[6] = qd - id;  // Re X3
    dst[7] = rd - td;  // Im X3

    dst[4] = g + G[0];  // Re X2
    dst[5] = h - G[2];  // Im X2
    dst[12] = G[0] - g; // Re X6
    dst[13] = h + G[2]; // Im X6
}

/// A complex value of the scalar kernels.
struct Cx {
    double re, im;
};
BRM_SMALL_KERNEL_INLINE Cx operator+(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
BRM_SMALL_KERNEL_INLINE Cx operator-(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
/// -i * a: the sign of the real part flipped, then the parts exchanged.
BRM_SMALL_KERNEL_INLINE Cx negI(Cx a) { return {a.im, -a.re}; }
/// W_8 * a and W_8^3 * a, one product per part.
BRM_SMALL_KERNEL_INLINE Cx rotW8(Cx a) { return {(a.re + a.im) * kR, (a.im - a.re) * kR}; }
BRM_SMALL_KERNEL_INLINE Cx rotW8Cubed(Cx a) { return {(a.im - a.re) * kR, (a.re + a.im) * -kR}; }
/// Stores conj(a - b), the conjugate formed directly: (a.re - b.re, b.im - a.im).
BRM_SMALL_KERNEL_INLINE void storeConjDiff(double* p, Cx a, Cx b) {
    p[0] = a.re - b.re;
    p[1] = b.im - a.im;
}
BRM_SMALL_KERNEL_INLINE void storeCx(double* p, Cx a) {
    p[0] = a.re;
    p[1] = a.im;
}

/// Order 5 (4 x 8): the first part of order 4 on eight subsequences, then
/// 8-point DFTs across o (radix 2: pairs o, o + 4, the differences rotated by
/// W_8^o; pairs o, o + 2; pairs o, o + 1). Only the slots of the packed
/// spectrum are formed; a bin above 16 is stored as the conjugate of X(32 - k).
/// 156 additions, four subtractions from 0 and 42 multiplications.
template <bool kScaled>
BRM_SMALL_KERNEL_INLINE void direct5(const double* src, double* dst, double s) {
    double x[32];
#pragma GCC unroll 32
    for (int n = 0; n < 32; ++n)
        x[n] = src[n];
    double q[8], t[8], A[8], G[8];
#pragma GCC unroll 8
    for (int o = 0; o < 8; ++o) {
        const double p = firstStage<kScaled>(x[o] + x[o + 16], s);
        q[o] = firstStage<kScaled>(x[o] - x[o + 16], s);
        const double y = firstStage<kScaled>(x[o + 24] + x[o + 8], s);
        t[o] = firstStage<kScaled>(x[o + 24] - x[o + 8], s);
        A[o] = p + y;
        G[o] = p - y;
    }

    // Bin 1 (q + i t) rotated by W_32^o: four products, the odd power of W_8
    // (o = 4) by the (a +- b) r form.
    Cx b1[8];
    b1[0] = {q[0], t[0]};
    b1[4] = {(q[4] + t[4]) * kR, (t[4] - q[4]) * kR};
#pragma GCC unroll 8
    for (int o = 1; o < 8; ++o) {
        if (o == 4)
            continue;
        const double c = cos64(2 * o), sn = sin64(2 * o);
        b1[o] = {c * q[o] + sn * t[o], c * t[o] - sn * q[o]};
    }
    // Bin 2 (real G) rotated by W_16^o: one product per part; the odd powers
    // of W_8 (o = 2, 6) need one product r G, the other part formed from it by
    // a subtraction from 0; o = 4 (by -i) gives (0, 0 - G4).
    const Cx b21 = {cos64(4) * G[1], -sin64(4) * G[1]};
    const Cx b23 = {cos64(12) * G[3], -sin64(12) * G[3]};
    const Cx b25 = {cos64(20) * G[5], -sin64(20) * G[5]};
    const Cx b27 = {cos64(28) * G[7], -sin64(28) * G[7]};
    const double rG2 = kR * G[2], nrG6 = 0.0 - kR * G[6];
    const Cx b22 = {rG2, 0.0 - rG2};
    const Cx b26 = {nrG6, nrG6};

    // m = 0: real 8-point DFT of A, giving X0, X4, X8, X12, X16.
    {
        double sa[4], da[4];
#pragma GCC unroll 4
        for (int o = 0; o < 4; ++o) {
            sa[o] = A[o] + A[o + 4];
            da[o] = A[o] - A[o + 4];
        }
        const double s02 = sa[0] + sa[2], s13 = sa[1] + sa[3];
        dst[0] = s02 + s13;              // X0
        dst[1] = s02 - s13;              // X16
        dst[16] = sa[0] - sa[2];         // Re X8
        dst[17] = 0.0 - (sa[1] - sa[3]); // Im X8
        const double u = (da[1] - da[3]) * kR;
        const double v = (da[1] + da[3]) * -kR;
        dst[8] = da[0] + u;  // Re X4
        dst[9] = v - da[2];  // Im X4
        dst[24] = da[0] - u; // Re X12
        dst[25] = da[2] + v; // Im X12
    }

    // m = 1: complex 8-point DFT of the rotated bins 1, F_j = X(1 + 4j):
    // X1, X5, X9, X13 directly, X17, X21, X25, X29 as X15, X11, X7, X3.
    {
        Cx sc[4], dc[4];
#pragma GCC unroll 4
        for (int o = 0; o < 4; ++o) {
            sc[o] = b1[o] + b1[o + 4];
            dc[o] = b1[o] - b1[o + 4];
        }
        const Cx d1 = rotW8(dc[1]), d2 = negI(dc[2]), d3 = rotW8Cubed(dc[3]);
        const Cx e0 = sc[0] + sc[2], e1 = sc[1] + sc[3], e2 = sc[0] - sc[2], e3 = negI(sc[1] - sc[3]);
        const Cx h0 = dc[0] + d2, h1 = d1 + d3, h2 = dc[0] - d2, h3 = negI(d1 - d3);
        storeCx(dst + 2, e0 + e1);       // X1  = F0
        storeCx(dst + 10, h0 + h1);      // X5  = F1
        storeCx(dst + 18, e2 + e3);      // X9  = F2
        storeCx(dst + 26, h2 + h3);      // X13 = F3
        storeConjDiff(dst + 30, e0, e1); // X15 = conj F4
        storeConjDiff(dst + 22, h0, h1); // X11 = conj F5
        storeConjDiff(dst + 14, e2, e3); // X7  = conj F6
        storeConjDiff(dst + 6, h2, h3);  // X3  = conj F7
    }

    // m = 2: 8-point DFT of the rotated bins 2, F_j = X(2 + 4j). Its input
    // is the rotation of a real sequence, so F_(7-j) = conj F_j and the even
    // F_j, which the pair sums o, o + 4 alone give by a 4-point DFT, suffice:
    // X2 = F0, X10 = F2, X14 = conj F4, X6 = conj F6. The pair (0, 4) is
    // (G0, 0 - G4) without additions.
    {
        const Cx s0 = {G[0], 0.0 - G[4]};
        const Cx s1 = b21 + b25, s2 = b22 + b26, s3 = b23 + b27;
        const Cx a = s0 + s2, b = s0 - s2, c = s1 + s3, nd = negI(s1 - s3);
        storeCx(dst + 4, a + c);        // X2  = F0
        storeCx(dst + 20, b + nd);      // X10 = F2
        storeConjDiff(dst + 28, a, c);  // X14 = conj F4
        storeConjDiff(dst + 12, b, nd); // X6  = conj F6
    }
}

// ---------------------------------------------------------------------------
// Complex kernels of 1 and 2 points (scalar)

/// 1 point: 16 bytes copied as two 64-bit patterns.
BRM_SMALL_KERNEL_INLINE void complexCopy1(const double* src, double* dst) {
    uint64_t bits[2];
    std::memcpy(bits, src, sizeof bits);
    std::memcpy(dst, bits, sizeof bits);
}

BRM_SMALL_KERNEL_INLINE void complexScaled1(const double* src, double* dst, double s) {
    const double re = src[0], im = src[1];
    dst[0] = re * s;
    dst[1] = im * s;
}

/// 2 points: Y1 = z0 - z1 stored first, then z0 read again for Y0 = z0 + z1.
/// Scaled: every part times s last.
template <bool kScaled>
BRM_SMALL_KERNEL_INLINE void complex2(const double* src, double* dst, double s) {
    const double z0r = src[0], z0i = src[1], z1r = src[2], z1i = src[3];
    dst[2] = firstStage<kScaled>(z0r - z1r, s);
    dst[3] = firstStage<kScaled>(z0i - z1i, s);
    dst[0] = firstStage<kScaled>(src[0] + z1r, s);
    dst[1] = firstStage<kScaled>(src[1] + z1i, s);
}

// ---------------------------------------------------------------------------
// Complex kernels of 4 points and more (one complex value per vector)

using V = __m128d;

BRM_SMALL_KERNEL_INLINE V add(V a, V b) { return _mm_add_pd(a, b); }
BRM_SMALL_KERNEL_INLINE V sub(V a, V b) { return _mm_sub_pd(a, b); }
BRM_SMALL_KERNEL_INLINE V swapParts(V a) { return _mm_shuffle_pd(a, a, 1); }
/// -i * a = (a.im, -a.re): the real part's sign flipped, then the parts exchanged.
BRM_SMALL_KERNEL_INLINE V mulNegI(V a) { return swapParts(_mm_xor_pd(a, _mm_set_pd(0.0, -0.0))); }
/// +i * a = (-a.im, a.re).
BRM_SMALL_KERNEL_INLINE V mulPosI(V a) { return swapParts(_mm_xor_pd(a, _mm_set_pd(-0.0, 0.0))); }
/// Both parts times a real constant.
BRM_SMALL_KERNEL_INLINE V mulReal(V a, double c) { return _mm_mul_pd(a, _mm_set1_pd(c)); }
/// t * (a - ib) as t (a, a) + swap(t) (b, -b): re = a t.re + b t.im,
/// im = a t.im - b t.re, two rounded products and one rounded addition per
/// part. The factor pair for b = 0 is (0, 0).
BRM_SMALL_KERNEL_INLINE V rotate(V t, double a, double b) {
    return _mm_add_pd(_mm_mul_pd(t, _mm_set1_pd(a)), _mm_mul_pd(swapParts(t), _mm_set_pd(0.0 - b, b)));
}
/// t * W_64^e by rotate (e = 0..63).
BRM_SMALL_KERNEL_INLINE V rotate64(V t, int e) { return rotate(t, cos64(e), sin64(e)); }

/// Aligned: one 16-byte access per complex value.
struct AccessAligned {
    static BRM_SMALL_KERNEL_INLINE V load(const double* p) { return _mm_load_pd(p); }
    static BRM_SMALL_KERNEL_INLINE void store(double* p, V v) { _mm_store_pd(p, v); }
};
/// Unaligned, levels 0 to 4: the two doubles of a complex value moved apart.
struct AccessHalves {
    static BRM_SMALL_KERNEL_INLINE V load(const double* p) { return _mm_loadh_pd(_mm_load_sd(p), p + 1); }
    static BRM_SMALL_KERNEL_INLINE void store(double* p, V v) {
        _mm_storel_pd(p, v);
        _mm_storeh_pd(p + 1, v);
    }
};
/// Level 5: one unaligned 16-byte access per complex value.
struct AccessUnaligned {
    static BRM_SMALL_KERNEL_INLINE V load(const double* p) { return _mm_loadu_pd(p); }
    static BRM_SMALL_KERNEL_INLINE void store(double* p, V v) { _mm_storeu_pd(p, v); }
};

BRM_SMALL_KERNEL_INLINE bool bothAligned16(const void* a, const void* b) {
    return ((reinterpret_cast<uintptr_t>(a) | reinterpret_cast<uintptr_t>(b)) & 15u) == 0;
}

/// 4-point DFT: a = z0 + z2, b = z0 - z2, c = z1 + z3, d = z1 - z3;
/// Y0 = a + c, Y2 = a - c, Y1 = b + (-i d), Y3 = b - (-i d).
BRM_SMALL_KERNEL_INLINE void dft4(V z0, V z1, V z2, V z3, V& y0, V& y1, V& y2, V& y3) {
    const V a = add(z0, z2), b = sub(z0, z2), c = add(z1, z3), d = sub(z1, z3);
    const V nd = mulNegI(d);
    y0 = add(a, c);
    y2 = sub(a, c);
    y1 = add(b, nd);
    y3 = sub(b, nd);
}

/// 8-point DFT by the 2 x 4 scheme (f[0..7] -> F[0..7]), r = sqrt(1/2).
BRM_SMALL_KERNEL_INLINE void dft8TwoByFour(const V* f, V* F) {
    const V s0 = add(f[0], f[4]), s1 = add(f[1], f[5]), s2 = add(f[6], f[2]), s3 = add(f[7], f[3]);
    const V d0 = sub(f[0], f[4]), d1 = sub(f[1], f[5]), e2 = sub(f[6], f[2]), e3 = sub(f[7], f[3]);
    const V P = mulReal(d1, kR), Q = mulReal(e3, kR);
    const V qp = add(Q, P), qm = sub(Q, P);
    const V u = add(d0, qp), u2 = sub(d0, qp);
    const V h = mulNegI(add(e2, qm)), h2 = mulNegI(sub(qm, e2));
    const V g = mulNegI(sub(s3, s1));
    const V s02 = add(s0, s2), s31 = add(s3, s1), t02 = sub(s0, s2);
    F[0] = add(s02, s31);
    F[4] = sub(s02, s31);
    F[2] = sub(t02, g);
    F[6] = add(t02, g);
    F[1] = sub(u, h);
    F[7] = add(u, h);
    F[3] = sub(u2, h2);
    F[5] = add(u2, h2);
}

// Decompositions. Each is a type with run(z, y): y = DFT of the M values z.

struct Dft4 {
    static constexpr int kPoints = 4;
    static BRM_SMALL_KERNEL_INLINE void run(const V* z, V* y) { dft4(z[0], z[1], z[2], z[3], y[0], y[1], y[2], y[3]); }
};

/// 8 points, levels 0 to 4: the 2 x 4 scheme.
struct Dft8TwoByFour {
    static constexpr int kPoints = 8;
    static BRM_SMALL_KERNEL_INLINE void run(const V* z, V* y) { dft8TwoByFour(z, y); }
};

/// 16 points, levels 0 to 4, split radix. s = z_n + z_(n+8) gives the even
/// bins by the 2 x 4 scheme; d = z_n - z_(n+8) gives
/// u_n = (d_n - i d_(n+4)) W_16^n (bins 4j + 1) and
/// v_n = (d_n + i d_(n+4)) W_16^(3n) (bins 4j + 3) by 4-point DFTs. The
/// products of d_n and d_(n+4) with cos(n pi/8) and sin(n pi/8) serve both.
struct Dft16SplitRadix {
    static constexpr int kPoints = 16;
    static BRM_SMALL_KERNEL_INLINE void run(const V* z, V* y) {
        V s[8], d[8];
#pragma GCC unroll 8
        for (int n = 0; n < 8; ++n) {
            s[n] = add(z[n], z[n + 8]);
            d[n] = sub(z[n], z[n + 8]);
        }
        V even[8];
        dft8TwoByFour(s, even);
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j)
            y[2 * j] = even[j];

        V u[4], v[4];
        // n = 0: no product.
        const V nd4 = mulNegI(d[4]);
        u[0] = add(d[0], nd4);
        v[0] = sub(d[0], nd4);
        // n = 1: u1 = alpha - i beta, v1 = beta - i alpha with
        // alpha = C d1 - S d5, beta = S d1 + C d5.
        {
            const V cd1 = mulReal(d[1], kC8), sd1 = mulReal(d[1], kS8);
            const V cd5 = mulReal(d[5], kC8), sd5 = mulReal(d[5], kS8);
            const V alpha = sub(cd1, sd5), beta = add(sd1, cd5);
            u[1] = add(alpha, mulNegI(beta));
            v[1] = add(beta, mulNegI(alpha));
        }
        // n = 2: u2 = alpha - i beta, v2 = -alpha - i beta with
        // alpha = r d2 - r d6, beta = r d2 + r d6.
        {
            const V rd2 = mulReal(d[2], kR), rd6 = mulReal(d[6], kR);
            const V alpha = sub(rd2, rd6), nbeta = mulNegI(add(rd2, rd6));
            u[2] = add(alpha, nbeta);
            v[2] = sub(nbeta, alpha);
        }
        // n = 3: u3 = alpha - i beta, v3 = i alpha - beta with
        // alpha = S d3 - C d7, beta = C d3 + S d7.
        {
            const V cd3 = mulReal(d[3], kC8), sd3 = mulReal(d[3], kS8);
            const V cd7 = mulReal(d[7], kC8), sd7 = mulReal(d[7], kS8);
            const V alpha = sub(sd3, cd7), beta = add(cd3, sd7);
            u[3] = add(alpha, mulNegI(beta));
            v[3] = sub(mulPosI(alpha), beta);
        }
        dft4(u[0], u[1], u[2], u[3], y[1], y[5], y[9], y[13]);
        dft4(v[0], v[1], v[2], v[3], y[3], y[7], y[11], y[15]);
    }
};

/// 32 points (4 x 8): for o = 0..7 the 4-point DFT D_o(m) of z_o, z_(o+8),
/// z_(o+16), z_(o+24); D_o(m) rotated by W_32^(o m) (o = 1..7, m = 1..3);
/// then for each m the 8-point DFT across o by the 2 x 4 scheme,
/// Y(m + 4j) = F_j. kAvx: the level-5 form, which also multiplies D_1(0) by 1
/// and turns the rotation of o = 4, m = 2 by -i into a product; otherwise
/// that rotation is an exchange.
template <bool kAvx>
struct Dft32FourByEight {
    static constexpr int kPoints = 32;
    static BRM_SMALL_KERNEL_INLINE void run(const V* z, V* y) {
        V D[4][8]; // [m][o]
#pragma GCC unroll 8
        for (int o = 0; o < 8; ++o)
            dft4(z[o], z[o + 8], z[o + 16], z[o + 24], D[0][o], D[1][o], D[2][o], D[3][o]);
        if constexpr (kAvx)
            D[0][1] = rotate64(D[0][1], 0);
#pragma GCC unroll 8
        for (int o = 1; o < 8; ++o)
#pragma GCC unroll 4
            for (int m = 1; m < 4; ++m) {
                if (!kAvx && o == 4 && m == 2)
                    D[m][o] = mulNegI(D[m][o]);
                else
                    D[m][o] = rotate64(D[m][o], 2 * o * m);
            }
#pragma GCC unroll 4
        for (int m = 0; m < 4; ++m) {
            V F[8];
            dft8TwoByFour(D[m], F);
#pragma GCC unroll 8
            for (int j = 0; j < 8; ++j)
                y[m + 4 * j] = F[j];
        }
    }
};

/// 8 points, level 5 (4 x 2, decimation in time): E and O the 4-point DFTs
/// of the even and odd values, T_m = O_m W_8^m by rotate for all four m,
/// Y_m = E_m + T_m, Y_(m+4) = E_m - T_m.
struct Dft8FourByTwo {
    static constexpr int kPoints = 8;
    static BRM_SMALL_KERNEL_INLINE void run(const V* z, V* y) {
        V E[4], O[4];
        dft4(z[0], z[2], z[4], z[6], E[0], E[1], E[2], E[3]);
        dft4(z[1], z[3], z[5], z[7], O[0], O[1], O[2], O[3]);
#pragma GCC unroll 4
        for (int m = 0; m < 4; ++m) {
            const V T = rotate64(O[m], 8 * m);
            y[m] = add(E[m], T);
            y[m + 4] = sub(E[m], T);
        }
    }
};

/// 16 points, level 5 (4 x 4): D_o(m) the 4-point DFT of z_o, z_(o+4),
/// z_(o+8), z_(o+12); rotated by W_16^(o m) for o = 1 (m = 0..3) and o = 2, 3
/// (m = 1..3); then the 4-point DFT across o for each m.
struct Dft16FourByFour {
    static constexpr int kPoints = 16;
    static BRM_SMALL_KERNEL_INLINE void run(const V* z, V* y) {
        V D[4][4]; // [o][m]
#pragma GCC unroll 4
        for (int o = 0; o < 4; ++o)
            dft4(z[o], z[o + 4], z[o + 8], z[o + 12], D[o][0], D[o][1], D[o][2], D[o][3]);
        D[1][0] = rotate64(D[1][0], 0);
#pragma GCC unroll 4
        for (int o = 1; o < 4; ++o)
#pragma GCC unroll 4
            for (int m = 1; m < 4; ++m)
                D[o][m] = rotate64(D[o][m], 4 * o * m);
#pragma GCC unroll 4
        for (int m = 0; m < 4; ++m)
            dft4(D[0][m], D[1][m], D[2][m], D[3][m], y[m], y[m + 4], y[m + 8], y[m + 12]);
    }
};

/// 64 points, level 5 (8 x 8): D_o(m) the 8-point DFT (2 x 4 scheme) of
/// z_(o+8j); rotated by W_64^(o m) for o, m = 1..7 and D_1(0) by 1; then for
/// each m the 8-point DFT across o by the 2 x 4 scheme, Y(m + 8j) = F_j.
struct Dft64EightByEight {
    static constexpr int kPoints = 64;
    static BRM_SMALL_KERNEL_INLINE void run(const V* z, V* y) {
        V D[8][8]; // [m][o]
#pragma GCC unroll 8
        for (int o = 0; o < 8; ++o) {
            V f[8], F[8];
#pragma GCC unroll 8
            for (int j = 0; j < 8; ++j)
                f[j] = z[o + 8 * j];
            dft8TwoByFour(f, F);
#pragma GCC unroll 8
            for (int m = 0; m < 8; ++m)
                D[m][o] = F[m];
        }
        D[0][1] = rotate64(D[0][1], 0);
#pragma GCC unroll 8
        for (int o = 1; o < 8; ++o)
#pragma GCC unroll 8
            for (int m = 1; m < 8; ++m)
                D[m][o] = rotate64(D[m][o], o * m);
#pragma GCC unroll 8
        for (int m = 0; m < 8; ++m) {
            V F[8];
            dft8TwoByFour(D[m], F);
#pragma GCC unroll 8
            for (int j = 0; j < 8; ++j)
                y[m + 8 * j] = F[j];
        }
    }
};

/// Level 3: radix-4 decimation in frequency, constants the nearest doubles.
/// For M = 4: a = z0 + z2, b = z0 - z2, c = z1 + z3, d = z1 - z3,
/// Y0 = a + c, Y2 = a - c, Y1 = b - i d, Y3 = b + i d. From 8 points, over the
/// columns k = 0 .. M/4 - 1: p = z_k + z_(k+M/2), q = z_k - z_(k+M/2),
/// r = z_(k+M/4) + z_(k+3M/4), t = z_(k+M/4) - z_(k+3M/4); u0 = p + r,
/// u2 = (p - r) W^2k, u1 = (q - i t) W^k, u3 = (q + i t) W^3k; then the DFT of
/// M/4 points (2, 4 or 8; 8 by this scheme) of each u_rho gives Y(4j + rho).
/// A twiddle of 1 or -i costs no product, one of the form sqrt(1/2)(+-1 +- i)
/// two, any other four. Scaled (kScaled): the first-stage sums and
/// differences (a, b, c, d; p, q, r, t) are multiplied by s, nothing else.
struct Radix4DifMovbe {
    static constexpr double kRn = kSmallKernelSinNearest[8];

    /// cos and sin of e pi/32, e = 0..48, from the nearest-double table.
    static constexpr double cosN(int e) {
        return e <= 16   ? kSmallKernelSinNearest[16 - e]
               : e <= 32 ? -kSmallKernelSinNearest[e - 16]
                         : -kSmallKernelSinNearest[48 - e];
    }
    static constexpr double sinN(int e) {
        return e <= 16   ? kSmallKernelSinNearest[e]
               : e <= 32 ? kSmallKernelSinNearest[32 - e]
                         : -kSmallKernelSinNearest[e - 32];
    }

    /// v W_M^e for 0 <= e < 3M/4.
    template <int M>
    static BRM_SMALL_KERNEL_INLINE V twiddle(V v, int e) {
        const int E = e * (64 / M); // in 64ths of a turn
        if (E == 0)
            return v;
        if (E == 16)
            return mulNegI(v);
        if (E == 8) // sqrt(1/2)(1 - i): ((re + im) r, (im - re) r)
            return mulReal(add(v, _mm_xor_pd(swapParts(v), _mm_set_pd(-0.0, 0.0))), kRn);
        if (E == 24) // sqrt(1/2)(-1 - i): ((im - re) r, (re + im)(-r))
            return _mm_mul_pd(sub(swapParts(v), _mm_xor_pd(v, _mm_set_pd(-0.0, 0.0))), _mm_set_pd(-kRn, kRn));
        return rotate(v, cosN(E), sinN(E));
    }

    template <bool kScaled>
    static BRM_SMALL_KERNEL_INLINE V first(V v, double s) {
        if constexpr (kScaled)
            return mulReal(v, s);
        else
            return v;
    }

    template <int M, bool kScaled>
    static BRM_SMALL_KERNEL_INLINE void run(const V* z, V* y, double s) {
        if constexpr (M == 2) {
            y[0] = add(z[0], z[1]);
            y[1] = sub(z[0], z[1]);
        } else if constexpr (M == 4) {
            const V a = first<kScaled>(add(z[0], z[2]), s), b = first<kScaled>(sub(z[0], z[2]), s);
            const V c = first<kScaled>(add(z[1], z[3]), s), d = first<kScaled>(sub(z[1], z[3]), s);
            const V nd = mulNegI(d);
            y[0] = add(a, c);
            y[2] = sub(a, c);
            y[1] = add(b, nd);
            y[3] = sub(b, nd);
        } else {
            constexpr int Q = M / 4;
            V u[4][Q];
#pragma GCC unroll 8
            for (int k = 0; k < Q; ++k) {
                const V p = first<kScaled>(add(z[k], z[k + 2 * Q]), s), q = first<kScaled>(sub(z[k], z[k + 2 * Q]), s);
                const V r = first<kScaled>(add(z[k + Q], z[k + 3 * Q]), s);
                const V t = first<kScaled>(sub(z[k + Q], z[k + 3 * Q]), s);
                const V nt = mulNegI(t);
                u[0][k] = add(p, r);
                u[2][k] = twiddle<M>(sub(p, r), 2 * k);
                u[1][k] = twiddle<M>(add(q, nt), k);
                u[3][k] = twiddle<M>(sub(q, nt), 3 * k);
            }
#pragma GCC unroll 4
            for (int rho = 0; rho < 4; ++rho) {
                V out[Q];
                run<Q, false>(u[rho], out, 1.0);
#pragma GCC unroll 8
                for (int j = 0; j < Q; ++j)
                    y[4 * j + rho] = out[j];
            }
        }
    }
};

/// Level 3 complex kernels of 4 to 32 points: 8-byte accesses only; all of
/// src is read before the first store.
template <int M, bool kScaled>
BRM_SMALL_KERNEL_INLINE void complexMovbe(const double* src, double* dst, double s) {
    V z[M], y[M];
#pragma GCC unroll 64
    for (int n = 0; n < M; ++n)
        z[n] = AccessHalves::load(src + 2 * n);
    Radix4DifMovbe::run<M, kScaled>(z, y, s);
#pragma GCC unroll 64
    for (int n = 0; n < M; ++n)
        AccessHalves::store(dst + 2 * n, y[n]);
}

/// Where a scaled complex kernel applies its factor.
enum class ScalePlace { None, Outputs, Inputs };

/// Reads all M values, transforms, stores: nothing is stored before every
/// value has been read, so dst may equal src.
template <class Dft, class Access, ScalePlace kPlace>
BRM_SMALL_KERNEL_INLINE void complexKernel(const double* src, double* dst, double s) {
    constexpr int M = Dft::kPoints;
    V z[M], y[M];
#pragma GCC unroll 64
    for (int n = 0; n < M; ++n)
        z[n] = Access::load(src + 2 * n);
    if constexpr (kPlace == ScalePlace::Inputs) {
#pragma GCC unroll 64
        for (int n = 0; n < M; ++n)
            z[n] = mulReal(z[n], s);
    }
    Dft::run(z, y);
    if constexpr (kPlace == ScalePlace::Outputs) {
#pragma GCC unroll 64
        for (int n = 0; n < M; ++n)
            y[n] = mulReal(y[n], s);
    }
#pragma GCC unroll 64
    for (int n = 0; n < M; ++n)
        Access::store(dst + 2 * n, y[n]);
}

/// Levels 0 to 4: 16-byte accesses when src and dst are both 16-byte aligned,
/// else 8-byte halves; a scaled member multiplies every output last.
template <class Dft, bool kScaled>
BRM_SMALL_KERNEL_INLINE void complexLowerLevels(const double* src, double* dst, double s) {
    constexpr ScalePlace place = kScaled ? ScalePlace::Outputs : ScalePlace::None;
    if (bothAligned16(src, dst))
        complexKernel<Dft, AccessAligned, place>(src, dst, s);
    else
        complexKernel<Dft, AccessHalves, place>(src, dst, s);
}

/// Level 5: 16-byte accesses at any alignment; the scale placement is the
/// member's (outputs for 4 points, inputs from 8 points on).
template <class Dft, ScalePlace kPlace>
BRM_SMALL_KERNEL_INLINE void complexAvx(const double* src, double* dst, double s) {
    complexKernel<Dft, AccessUnaligned, kPlace>(src, dst, s);
}

} // namespace
} // namespace brm::fft
