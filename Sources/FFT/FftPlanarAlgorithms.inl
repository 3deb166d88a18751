// The planar complex transforms (contract in FFT/FftPlanar.h), written once for
// a lane width W: 2 at levels 0/1 (SSE2), 4 at level 5 (AVX). Include only
// inside a level's namespace and an anonymous namespace, after defining
// kPlanarLanes. Each level compiles its own copy; both form every value by the
// same IEEE operations in the same order, so for n = 128 to 1024 the two give
// the same bits.
//
// The work area holds the data between the first and the last pass in the
// lane-split layout of width W (per W points their W real parts, then their
// W imaginary parts), as the interleaved engines of the levels keep it. Pass
// plan (the plan set-up's twiddle records follow it): a first pass of radix 4
// (n = 16 and 64) or 8; radix-8 passes while more than 16 blocks remain; then
// 16 blocks: radix 4 twice, 8 blocks: radix 8, 4 blocks: radix 4. A twiddle
// record of a radix-R pass serves W positions: R - 1 slots of W cosines and W
// negated sines.
#ifndef BRM_FFT_PLANAR_LEVEL_FILE
#error "FftPlanarAlgorithms.inl belongs inside a level's planar-transform file"
#endif

constexpr int W = kPlanarLanes;

// W lanes of doubles (the register type without its aliasing attribute, which
// a template argument cannot carry).
typedef double VW __attribute__((vector_size(8 * kPlanarLanes)));

/// c: one unit in the last place below the correctly rounded sqrt(1/2).
constexpr double kC = 0.7071067811865475;

template <class V>
struct Cx {
    V re, im;
};

template <class V>
inline V splat(double v) {
    if constexpr (sizeof(V) == 8) {
        return v;
    } else {
        V r;
        for (int l = 0; l < int(sizeof(V) / 8); ++l)
            r[l] = v;
        return r;
    }
}

inline VW loadW(const double* p) {
    VW v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline void storeW(double* p, VW v) { __builtin_memcpy(p, &v, sizeof v); }

/// The 4-point DFT of (a, b, c, d): s = a + c, d1 = a - c, u = b + d,
/// t = -i (b - d) (inverse +i); y = s + u, d1 + t, s - u, d1 - t.
template <bool Inverse, class V>
inline void f4(const Cx<V>& a, const Cx<V>& b, const Cx<V>& c, const Cx<V>& d, Cx<V>* y) {
    const Cx<V> s{a.re + c.re, a.im + c.im};
    const Cx<V> d1{a.re - c.re, a.im - c.im};
    const Cx<V> u{b.re + d.re, b.im + d.im};
    const Cx<V> bd{b.re - d.re, b.im - d.im};
    y[0] = Cx<V>{s.re + u.re, s.im + u.im};
    y[2] = Cx<V>{s.re - u.re, s.im - u.im};
    const Cx<V> plus{d1.re + bd.im, d1.im - bd.re};  // d1 - i bd
    const Cx<V> minus{d1.re - bd.im, d1.im + bd.re}; // d1 + i bd
    y[1] = Inverse ? minus : plus;
    y[3] = Inverse ? plus : minus;
}

/// The 8-point DFT of x[0..7]. FirstPass picks the form of the eighth-turn
/// products: the sums first, then the constant (the interleaved level-0/1
/// first pass), or the constant first (the twiddled passes, and the planar
/// engines' first pass).
template <bool Inverse, bool FirstPass, class V>
inline void f8(const Cx<V>* x, Cx<V>* y) {
    Cx<V> A[4], B[4];
    f4<Inverse>(x[0], x[2], x[4], x[6], A);
    f4<Inverse>(x[1], x[3], x[5], x[7], B);
    const V c = splat<V>(kC);
    const V nc = splat<V>(-kC);
    Cx<V> p1, p3;
    if constexpr (FirstPass) {
        if constexpr (!Inverse) {
            p1 = Cx<V>{c * (B[1].re + B[1].im), c * (B[1].im - B[1].re)};
            p3 = Cx<V>{nc * (B[3].re - B[3].im), nc * (B[3].im + B[3].re)};
        } else {
            p1 = Cx<V>{c * (B[1].re - B[1].im), c * (B[1].im + B[1].re)};
            p3 = Cx<V>{nc * (B[3].re + B[3].im), nc * (B[3].im - B[3].re)};
        }
    } else {
        const Cx<V> a{c * B[1].re, c * B[1].im};
        const Cx<V> b{nc * B[3].re, nc * B[3].im};
        if constexpr (!Inverse) {
            p1 = Cx<V>{a.re + a.im, a.im - a.re};
            p3 = Cx<V>{b.re - b.im, b.im + b.re};
        } else {
            p1 = Cx<V>{a.re - a.im, a.im + a.re};
            p3 = Cx<V>{b.re + b.im, b.im - b.re};
        }
    }
    const Cx<V> a2PlusP2{A[2].re + B[2].im, A[2].im - B[2].re};  // A2 - i B2
    const Cx<V> a2MinusP2{A[2].re - B[2].im, A[2].im + B[2].re}; // A2 + i B2
    y[0] = Cx<V>{A[0].re + B[0].re, A[0].im + B[0].im};
    y[1] = Cx<V>{A[1].re + p1.re, A[1].im + p1.im};
    y[2] = Inverse ? a2MinusP2 : a2PlusP2;
    y[3] = Cx<V>{A[3].re + p3.re, A[3].im + p3.im};
    y[4] = Cx<V>{A[0].re - B[0].re, A[0].im - B[0].im};
    y[5] = Cx<V>{A[1].re - p1.re, A[1].im - p1.im};
    y[6] = Inverse ? a2PlusP2 : a2MinusP2;
    y[7] = Cx<V>{A[3].re - p3.re, A[3].im - p3.im};
}

constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kRev2[4] = {0, 2, 1, 3};

/// Stores one double of point `point` (real part, or imaginary part when
/// `imag`) into the lane-split work area.
inline double& laneSplitAt(double* area, int64_t point, bool imag) {
    return area[2 * W * (point / W) + (imag ? W : 0) + point % W];
}

/// Engine first pass: step m computes the groups whose bases are b .. b + W - 1
/// (b the base of group m), one per lane; lane j is group
/// m + rev(j) n / (r W) and its r results go to points r g .. r g + r - 1.
template <bool Inverse>
void planarFirstPass(const double* re, const double* im, double* area, int64_t n, const int32_t* bitRev) {
    constexpr int laneBits = W == 2 ? 1 : 2;
    const int r = (n == 16 || n == 64) ? 4 : 8;
    const int64_t step = n / r;
    const int64_t steps = n / (r * W);
    for (int64_t m = 0; m < steps; ++m) {
        const int64_t b = r == 4 ? int64_t(bitRev[W * m]) * W / 2 : int64_t(bitRev[2 * m]) / 2;
        Cx<VW> a[8], y[8];
        for (int l = 0; l < r; ++l)
            a[l] = Cx<VW>{loadW(re + b + l * step), loadW(im + b + l * step)};
        if (r == 4)
            f4<Inverse>(a[0], a[1], a[2], a[3], y);
        else
            f8<Inverse, false>(a, y);
        for (int j = 0; j < W; ++j) {
            int rj = 0;
            for (int bit = 0; bit < laneBits; ++bit)
                rj |= ((j >> bit) & 1) << (laneBits - 1 - bit);
            const int64_t g = m + rj * steps;
            for (int q = 0; q < r; ++q) {
                laneSplitAt(area, r * g + q, false) = y[q].re[j];
                laneSplitAt(area, r * g + q, true) = y[q].im[j];
            }
        }
    }
}

/// Block first pass (the interleaved block transforms' first pass): group g is
/// the r consecutive points from r g, input l at point r g + rev(l), each point
/// paired from its two arrays; radix 4 for n = 16, radix 8 otherwise.
template <bool Inverse>
void planarBlockFirstPass(const double* re, const double* im, double* area, int64_t n) {
    if (n == 16) {
        for (int64_t g = 0; g < n / 4; ++g) {
            Cx<double> x[4], y[4];
            for (int l = 0; l < 4; ++l)
                x[l] = Cx<double>{re[4 * g + kRev2[l]], im[4 * g + kRev2[l]]};
            f4<Inverse>(x[0], x[1], x[2], x[3], y);
            for (int q = 0; q < 4; ++q) {
                laneSplitAt(area, 4 * g + q, false) = y[q].re;
                laneSplitAt(area, 4 * g + q, true) = y[q].im;
            }
        }
        return;
    }
    for (int64_t g = 0; g < n / 8; ++g) {
        Cx<double> x[8], y[8];
        for (int l = 0; l < 8; ++l)
            x[l] = Cx<double>{re[8 * g + kRev3[l]], im[8 * g + kRev3[l]]};
        f8<Inverse, true>(x, y);
        for (int q = 0; q < 8; ++q) {
            laneSplitAt(area, 8 * g + q, false) = y[q].re;
            laneSplitAt(area, 8 * g + q, true) = y[q].im;
        }
    }
}

/// Twiddle product of x by (wr, wi), conjugated for the inverse.
template <bool Inverse>
inline Cx<VW> twiddle(const Cx<VW>& x, VW wr, VW wi) {
    if constexpr (!Inverse)
        return Cx<VW>{x.re * wr - x.im * wi, x.im * wr + x.re * wi};
    else
        return Cx<VW>{x.re * wr + x.im * wi, x.im * wr - x.re * wi};
}

/// One twiddled pass of radix R over blocks of length L: reads the work area
/// and writes each output vector either back into it (outRe null) or into the
/// planar arrays. Returns the end of the pass's records.
template <bool Inverse, int R>
const double* planarPass(double* area, double* outRe, double* outIm, int64_t n, int64_t L, const double* tw) {
    const int* rho = R == 8 ? kRev3 : kRev2;
    for (int64_t base = 0; base < n; base += R * L) {
        const double* rec = tw;
        for (int64_t j = 0; j < L; j += W, rec += 2 * W * (R - 1)) {
            Cx<VW> t[R], y[R];
            {
                const double* u = area + 2 * (base + j);
                t[0] = Cx<VW>{loadW(u), loadW(u + W)};
            }
            for (int e = 1; e < R; ++e) {
                const double* u = area + 2 * (base + rho[e] * L + j);
                const double* w = rec + 2 * W * (e - 1);
                t[e] = twiddle<Inverse>(Cx<VW>{loadW(u), loadW(u + W)}, loadW(w), loadW(w + W));
            }
            if constexpr (R == 8)
                f8<Inverse, false>(t, y);
            else
                f4<Inverse>(t[0], t[1], t[2], t[3], y);
            for (int q = 0; q < R; ++q) {
                const int64_t point = base + q * L + j;
                if (outRe == nullptr) {
                    storeW(area + 2 * point, y[q].re);
                    storeW(area + 2 * point + W, y[q].im);
                } else {
                    storeW(outRe + point, y[q].re);
                    storeW(outIm + point, y[q].im);
                }
            }
        }
    }
    return tw + 2 * (R - 1) * L;
}

/// The twiddled passes after a first pass of block length L1; the last one
/// writes the planar result.
template <bool Inverse>
void planarPasses(double* area, double* re, double* im, int64_t n, int64_t L1, const double* tw) {
    int64_t L = L1;
    int64_t blocks = n / L;
    while (blocks != 4 && blocks != 8 && blocks != 16) {
        tw = planarPass<Inverse, 8>(area, nullptr, nullptr, n, L, tw);
        L *= 8;
        blocks /= 8;
    }
    if (blocks == 16) {
        tw = planarPass<Inverse, 4>(area, nullptr, nullptr, n, L, tw);
        planarPass<Inverse, 4>(area, re, im, n, 4 * L, tw);
    } else if (blocks == 8) {
        planarPass<Inverse, 8>(area, re, im, n, L, tw);
    } else {
        planarPass<Inverse, 4>(area, re, im, n, L, tw);
    }
}

/// The engine up to the lane-split width's plan (every n at levels 0/1, up to
/// 1024 points at level 5).
template <bool Inverse>
void planarEngine(const double* reIn, const double* imIn, double* reOut, double* imOut, int64_t n,
                  const double* twiddles, const int32_t* bitRev, double* work) {
    planarFirstPass<Inverse>(reIn, imIn, work, n, bitRev);
    planarPasses<Inverse>(work, reOut, imOut, n, (n == 16 || n == 64) ? 4 : 8, twiddles);
}
