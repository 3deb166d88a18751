// The complex radix engine of processor levels 0 and 1 (SSE2 only).
//
// Between the first and the last pass the data sit in the work area in the
// lane-split layout: each 16-byte vector holds the real parts, or the
// imaginary parts, of two neighbouring points, so the twiddled passes run on
// whole vectors with no lane shuffles. The first pass works two groups of
// points at a time, one per lane; the butterflies are one template for scalar
// and vector lanes, so each value is formed by the same operations.
#include "FFT/RealDftRadix.h"

#include <emmintrin.h>

namespace brm::fft::l0 {
namespace {

// Two lanes of doubles (the SSE2 register type without its aliasing attribute,
// which a template argument cannot carry).
typedef double V2 __attribute__((vector_size(16)));

/// c: one unit in the last place below the correctly rounded sqrt(1/2).
constexpr double kC = 0.7071067811865475;

template <class V>
struct Cx {
    V re, im;
};

template <class V>
inline V splat(double v) {
    if constexpr (sizeof(V) == 8)
        return v;
    else
        return _mm_set1_pd(v);
}

/// The 4-point DFT of (a, b, c, d); the inverse subtracts the -i product where
/// the forward adds it.
template <bool Inverse, class V>
inline void f4(const Cx<V>& a, const Cx<V>& b, const Cx<V>& c, const Cx<V>& d, Cx<V>* y) {
    const Cx<V> s{a.re + c.re, a.im + c.im};
    const Cx<V> d1{a.re - c.re, a.im - c.im};
    const Cx<V> u{b.re + d.re, b.im + d.im};
    const Cx<V> bd{b.re - d.re, b.im - d.im};
    // t = -i (b - d) = (bd.im, -bd.re)
    y[0] = Cx<V>{s.re + u.re, s.im + u.im};
    y[2] = Cx<V>{s.re - u.re, s.im - u.im};
    const Cx<V> plus{d1.re + bd.im, d1.im - bd.re};  // d1 + t
    const Cx<V> minus{d1.re - bd.im, d1.im + bd.re}; // d1 - t
    y[1] = Inverse ? minus : plus;
    y[3] = Inverse ? plus : minus;
}

/// The 8-point DFT of x[0..7]. FirstPass picks the form of the W8 products:
/// sum first, then the constant (first pass), or the constant first
/// (twiddled passes).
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
    // p2 = -i B2 = (B2.im, -B2.re)
    const Cx<V> a2PlusP2{A[2].re + B[2].im, A[2].im - B[2].re};
    const Cx<V> a2MinusP2{A[2].re - B[2].im, A[2].im + B[2].re};
    y[0] = Cx<V>{A[0].re + B[0].re, A[0].im + B[0].im};
    y[1] = Cx<V>{A[1].re + p1.re, A[1].im + p1.im};
    y[2] = Inverse ? a2MinusP2 : a2PlusP2;
    y[3] = Cx<V>{A[3].re + p3.re, A[3].im + p3.im};
    y[4] = Cx<V>{A[0].re - B[0].re, A[0].im - B[0].im};
    y[5] = Cx<V>{A[1].re - p1.re, A[1].im - p1.im};
    y[6] = Inverse ? a2PlusP2 : a2MinusP2;
    y[7] = Cx<V>{A[3].re - p3.re, A[3].im - p3.im};
}

inline Cx<double> loadPoint(const double* base, int64_t point) {
    return Cx<double>{base[2 * point], base[2 * point + 1]};
}

/// Points a (lane 0) and b (lane 1) of two groups in one complex vector.
inline Cx<V2> loadPointPair(const double* base, int64_t a, int64_t b) {
    const V2 x0 = _mm_loadu_pd(base + 2 * a), x1 = _mm_loadu_pd(base + 2 * b);
    return Cx<V2>{_mm_unpacklo_pd(x0, x1), _mm_unpackhi_pd(x0, x1)};
}

/// Stores the `count` points of two groups held in the lanes of y (lane 0 the
/// group at point `first`, lane 1 the one at `second`) in the lane-split layout.
inline void storeLaneSplitGroups(double* area, int64_t first, int64_t second, const Cx<V2>* y, int count) {
    double* u = area + 2 * first;
    double* v = area + 2 * second;
    for (int i = 0; i < count; i += 2, u += 4, v += 4) {
        _mm_storeu_pd(u, _mm_unpacklo_pd(y[i].re, y[i + 1].re));
        _mm_storeu_pd(u + 2, _mm_unpacklo_pd(y[i].im, y[i + 1].im));
        _mm_storeu_pd(v, _mm_unpackhi_pd(y[i].re, y[i + 1].re));
        _mm_storeu_pd(v + 2, _mm_unpackhi_pd(y[i].im, y[i + 1].im));
    }
}

/// storeLaneSplitGroups for two neighbouring groups.
inline void storeLaneSplitPair(double* area, int64_t first, const Cx<V2>* y, int count) {
    storeLaneSplitGroups(area, first, first + count, y, count);
}

constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kRev2[4] = {0, 2, 1, 3};

// The first passes run two neighbouring groups at once, one in each lane;
// every group count is even.

/// First pass of fftComplexForward/Inverse: groups gathered through bitRev.
template <bool Inverse>
void firstPassGather(const double* src, double* area, int64_t n, const int32_t* bitRev) {
    if (n == 16 || n == 64) {
        const int64_t step = n / 4;
        for (int64_t m = 0; m < n / 4; m += 2) {
            const int64_t r0 = bitRev[m] >> 1, r1 = bitRev[m + 1] >> 1;
            Cx<V2> y[4];
            f4<Inverse>(loadPointPair(src, r0, r1), loadPointPair(src, r0 + step, r1 + step),
                        loadPointPair(src, r0 + 2 * step, r1 + 2 * step),
                        loadPointPair(src, r0 + 3 * step, r1 + 3 * step), y);
            storeLaneSplitPair(area, 4 * m, y, 4);
        }
        return;
    }
    // Groups p and p + n/16 run together: their bases are neighbouring points,
    // so each pair of loads reads one cache line.
    const int64_t step = n / 8;
    const int64_t half = n / 16;
    for (int64_t p = 0; p < half; ++p) {
        const int64_t r0 = bitRev[2 * p] >> 1, r1 = bitRev[2 * (p + half)] >> 1;
        Cx<V2> x[8], y[8];
        for (int q = 0; q < 8; ++q)
            x[q] = loadPointPair(src, r0 + q * step, r1 + q * step);
        f8<Inverse, true>(x, y);
        storeLaneSplitGroups(area, 8 * p, 8 * (p + half), y, 8);
    }
}

/// First pass of the block transforms: data already in bit-reversed order.
template <bool Inverse>
void firstPassBlocks(const double* data, double* area, int64_t n) {
    if (n == 16) {
        for (int64_t m = 0; m < n / 4; m += 2) {
            Cx<V2> x[4], y[4];
            for (int q = 0; q < 4; ++q)
                x[q] = loadPointPair(data, 4 * m + kRev2[q], 4 * m + 4 + kRev2[q]);
            f4<Inverse>(x[0], x[1], x[2], x[3], y);
            storeLaneSplitPair(area, 4 * m, y, 4);
        }
        return;
    }
    for (int64_t p = 0; p < n / 8; p += 2) {
        Cx<V2> x[8], y[8];
        for (int q = 0; q < 8; ++q)
            x[q] = loadPointPair(data, 8 * p + kRev3[q], 8 * p + 8 + kRev3[q]);
        f8<Inverse, true>(x, y);
        storeLaneSplitPair(area, 8 * p, y, 8);
    }
}

enum class Out { LaneSplit, Interleaved };

/// Twiddle product of x by the table value (wr, wi), conjugated for the inverse.
template <bool Inverse>
inline Cx<V2> twiddle(const Cx<V2>& x, V2 wr, V2 wi) {
    if constexpr (!Inverse)
        return Cx<V2>{x.re * wr - x.im * wi, x.im * wr + x.re * wi};
    else
        return Cx<V2>{x.re * wr + x.im * wi, x.im * wr - x.re * wi};
}

/// One twiddled pass of radix R over blocks of length L: reads the work area,
/// writes `out` (the work area itself for middle passes). Returns the end of
/// the pass's twiddle section.
template <bool Inverse, int R>
const double* twiddledPass(const double* area, double* out, int64_t n, int64_t L, const double* tw, Out layout) {
    static constexpr int kRho8[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    static constexpr int kRho4[4] = {0, 2, 1, 3};
    const int* rho = R == 8 ? kRho8 : kRho4;
    const int64_t groups = n / (R * L);
    for (int64_t g = 0; g < groups; ++g) {
        const int64_t base = g * R * L;
        const double* rec = tw;
        for (int64_t j = 0; j < L; j += 2, rec += 4 * (R - 1)) {
            Cx<V2> t[R], y[R];
            {
                const double* u = area + 2 * (base + j);
                t[0] = Cx<V2>{_mm_load_pd(u), _mm_load_pd(u + 2)};
            }
            // Unrolled, so the R points stay in registers between the loads,
            // the butterfly and the stores.
#pragma GCC unroll 8
            for (int e = 1; e < R; ++e) {
                const double* u = area + 2 * (base + rho[e] * L + j);
                const Cx<V2> v{_mm_load_pd(u), _mm_load_pd(u + 2)};
                const double* w = rec + 4 * (e - 1);
                t[e] = twiddle<Inverse>(v, _mm_load_pd(w), _mm_load_pd(w + 2));
            }
            if constexpr (R == 8)
                f8<Inverse, false>(t, y);
            else
                f4<Inverse>(t[0], t[1], t[2], t[3], y);
#pragma GCC unroll 8
            for (int q = 0; q < R; ++q) {
                double* o = out + 2 * (base + q * L + j);
                if (layout == Out::LaneSplit) {
                    _mm_storeu_pd(o, y[q].re);
                    _mm_storeu_pd(o + 2, y[q].im);
                } else {
                    _mm_storeu_pd(o, _mm_unpacklo_pd(y[q].re, y[q].im));
                    _mm_storeu_pd(o + 2, _mm_unpackhi_pd(y[q].re, y[q].im));
                }
            }
        }
    }
    return tw + 2 * (R - 1) * L;
}

/// The twiddled passes after a first pass of block length L1, the last one
/// writing `out` in the given layout.
template <bool Inverse>
void twiddledPasses(double* area, double* out, int64_t n, int64_t L1, const double* tw, Out layout) {
    int64_t L = L1;
    int64_t blocks = n / L;
    while (blocks != 4 && blocks != 8 && blocks != 16) {
        tw = twiddledPass<Inverse, 8>(area, area, n, L, tw, Out::LaneSplit);
        L *= 8;
        blocks /= 8;
    }
    if (blocks == 16) {
        tw = twiddledPass<Inverse, 4>(area, area, n, L, tw, Out::LaneSplit);
        twiddledPass<Inverse, 4>(area, out, n, 4 * L, tw, layout);
    } else if (blocks == 8) {
        twiddledPass<Inverse, 8>(area, out, n, L, tw, layout);
    } else {
        twiddledPass<Inverse, 4>(area, out, n, L, tw, layout);
    }
}

inline bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

template <bool Inverse>
void complexTransform(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                      double* work) {
    if (n == 8) {
        Cx<double> x[8], y[8];
        for (int q = 0; q < 8; ++q)
            x[q] = loadPoint(src, q);
        f8<Inverse, true>(x, y);
        for (int q = 0; q < 8; ++q) {
            dst[2 * q] = y[q].re;
            dst[2 * q + 1] = y[q].im;
        }
        return;
    }
    double* area = (dst != src && aligned16(dst)) ? dst : work;
    firstPassGather<Inverse>(src, area, n, bitRev);
    const int64_t L1 = (n == 16 || n == 64) ? 4 : 8;
    twiddledPasses<Inverse>(area, dst, n, L1, twiddles, Out::Interleaved);
}

template <bool Inverse>
void blockTransform(double* data, int64_t n, const double* twiddles, double* work, int32_t interleaveOutput) {
    double* area = aligned16(data) ? data : work;
    firstPassBlocks<Inverse>(data, area, n);
    const int64_t L1 = n == 16 ? 4 : 8;
    twiddledPasses<Inverse>(area, data, n, L1, twiddles, interleaveOutput == 1 ? Out::Interleaved : Out::LaneSplit);
}

} // namespace

void fftComplexForward(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                       double* work) {
    complexTransform<false>(src, dst, n, twiddles, bitRev, work);
}

void fftComplexInverse(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                       double* work) {
    complexTransform<true>(src, dst, n, twiddles, bitRev, work);
}

void fftComplexBlockForward(double* data, int64_t n, const double* twiddles, double* work, int32_t interleaveOutput) {
    blockTransform<false>(data, n, twiddles, work, interleaveOutput);
}

void fftComplexBlockInverse(double* data, int64_t n, const double* twiddles, double* work, int32_t interleaveOutput) {
    blockTransform<true>(data, n, twiddles, work, interleaveOutput);
}

} // namespace brm::fft::l0
