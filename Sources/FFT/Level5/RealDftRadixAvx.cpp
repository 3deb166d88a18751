// The complex radix engine of processor level 5 (AVX).
//
// Between the first and the last pass the data sit in the work area in the
// lane-split layout of width 4: each 256-bit vector holds the real parts, or
// the imaginary parts, of four neighbouring points, so the twiddled passes run
// on whole vectors with no lane shuffles. The butterflies are templates over
// the lane type, so scalar and vector code form each value by the same
// operations in the same order.
#include "FFT/RealDftRadixAvx.h"

#include <immintrin.h>

namespace brm::fft::l5 {
namespace {

// Four lanes of doubles (the AVX register type without its aliasing
// attribute, which a template argument cannot carry).
typedef double V4 __attribute__((vector_size(32)));

/// c: one unit in the last place below the correctly rounded sqrt(1/2).
constexpr double kC = 0.7071067811865475;

/// Points per chunk of the chunk phase (16 KiB).
constexpr int64_t kChunkPoints = 1024;

template <class V>
struct Cx {
    V re, im;
};

template <class V>
inline V splat(double v) {
    if constexpr (sizeof(V) == 8)
        return v;
    else
        return V{v, v, v, v};
}

template <class V>
inline Cx<V> add(const Cx<V>& a, const Cx<V>& b) {
    return Cx<V>{a.re + b.re, a.im + b.im};
}
template <class V>
inline Cx<V> sub(const Cx<V>& a, const Cx<V>& b) {
    return Cx<V>{a.re - b.re, a.im - b.im};
}
/// u + i v, one addition or subtraction per part.
template <class V>
inline Cx<V> addI(const Cx<V>& u, const Cx<V>& v) {
    return Cx<V>{u.re - v.im, u.im + v.re};
}
/// u - i v.
template <class V>
inline Cx<V> subI(const Cx<V>& u, const Cx<V>& v) {
    return Cx<V>{u.re + v.im, u.im - v.re};
}

/// The 4-point DFT of (a, b, c, d): s = a + c, d1 = a - c, u = b + d,
/// t = -i (b - d); forward s + u, d1 + t, s - u, d1 - t, the inverse with the
/// t terms exchanged.
template <bool Inverse, class V>
inline void f4(const Cx<V>& a, const Cx<V>& b, const Cx<V>& c, const Cx<V>& d, Cx<V>* y) {
    const Cx<V> s = add(a, c);
    const Cx<V> d1 = sub(a, c);
    const Cx<V> u = add(b, d);
    const Cx<V> bd = sub(b, d);
    // t = -i bd = (bd.im, -bd.re); d1 + t = d1 - i bd, d1 - t = d1 + i bd.
    y[0] = add(s, u);
    y[2] = sub(s, u);
    y[1] = Inverse ? addI(d1, bd) : subI(d1, bd);
    y[3] = Inverse ? subI(d1, bd) : addI(d1, bd);
}

/// The 8-point DFT in the form of the twiddled passes (the W8 products take
/// the constant first, then the sum).
template <bool Inverse, class V>
inline void f8Twiddled(const Cx<V>* x, Cx<V>* y) {
    Cx<V> A[4], B[4];
    f4<Inverse>(x[0], x[2], x[4], x[6], A);
    f4<Inverse>(x[1], x[3], x[5], x[7], B);
    const V c = splat<V>(kC);
    const V nc = splat<V>(-kC);
    const Cx<V> a{c * B[1].re, c * B[1].im};
    const Cx<V> b{nc * B[3].re, nc * B[3].im};
    Cx<V> p1, p3;
    if constexpr (!Inverse) {
        p1 = Cx<V>{a.re + a.im, a.im - a.re};
        p3 = Cx<V>{b.re - b.im, b.im + b.re};
    } else {
        p1 = Cx<V>{a.re - a.im, a.im + a.re};
        p3 = Cx<V>{b.re + b.im, b.im - b.re};
    }
    // p2 = -i B2: A2 + p2 = A2 - i B2, A2 - p2 = A2 + i B2.
    y[0] = add(A[0], B[0]);
    y[1] = add(A[1], p1);
    y[2] = Inverse ? addI(A[2], B[2]) : subI(A[2], B[2]);
    y[3] = add(A[3], p3);
    y[4] = sub(A[0], B[0]);
    y[5] = sub(A[1], p1);
    y[6] = Inverse ? subI(A[2], B[2]) : addI(A[2], B[2]);
    y[7] = sub(A[3], p3);
}

/// The 8-point DFT in the first-pass form of this level.
template <bool Inverse, class V>
inline void f8First(const Cx<V>* y, Cx<V>* X) {
    const V c = splat<V>(kC);
    const Cx<V> s04 = add(y[0], y[4]), d04 = sub(y[0], y[4]);
    const Cx<V> s62 = add(y[6], y[2]), d62 = sub(y[6], y[2]);
    const Cx<V> s15 = add(y[1], y[5]);
    const Cx<V> m15 = sub(y[1], y[5]);
    const Cx<V> d15{c * m15.re, c * m15.im};
    const Cx<V> s73 = add(y[7], y[3]);
    const Cx<V> m73 = sub(y[7], y[3]);
    const Cx<V> d73{c * m73.re, c * m73.im};

    const Cx<V> e0 = add(s04, s62), e1 = sub(s04, s62);
    const Cx<V> o0 = add(s73, s15), z = sub(s73, s15);
    const Cx<V> p = add(d73, d15), q = sub(d73, d15);
    const Cx<V> r1 = add(d04, p), r3 = sub(d04, p);
    const Cx<V> q1 = add(q, d62), q3 = sub(q, d62);

    X[0] = add(e0, o0);
    X[4] = sub(e0, o0);
    if constexpr (!Inverse) {
        X[2] = addI(e1, z);
        X[6] = subI(e1, z);
        X[1] = addI(r1, q1);
        X[7] = subI(r1, q1);
        X[3] = addI(r3, q3);
        X[5] = subI(r3, q3);
    } else {
        X[2] = subI(e1, z);
        X[6] = addI(e1, z);
        X[1] = subI(r1, q1);
        X[7] = addI(r1, q1);
        X[3] = subI(r3, q3);
        X[5] = addI(r3, q3);
    }
}

/// 4 x 4 transpose of r[0..3] (row q, lane l) into c[0..3] (row l, lane q):
/// moves only.
inline void transpose4(const __m256d* r, __m256d* c) {
    const __m256d t0 = _mm256_unpacklo_pd(r[0], r[1]);
    const __m256d t1 = _mm256_unpackhi_pd(r[0], r[1]);
    const __m256d t2 = _mm256_unpacklo_pd(r[2], r[3]);
    const __m256d t3 = _mm256_unpackhi_pd(r[2], r[3]);
    c[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    c[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    c[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    c[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

/// The 128-bit halves of v at lo and hi: a plain store and an extracting
/// store, neither of which uses the shuffle unit.
inline void storeHalves(double* lo, double* hi, __m256d v) {
    _mm_store_pd(lo, _mm256_castpd256_pd128(v));
    _mm_store_pd(hi, _mm256_extractf128_pd(v, 1));
}

/// transpose4 of re[0..3] and of im[0..3], row l stored as the lane-split
/// point group at u[l] (re at u[l], im at u[l] + 4; 16-byte aligned): the
/// halves of the in-lane unpacks go straight to memory, so a row costs no
/// cross-lane shuffle. The radix-8 first pass, short of shuffle slots, stores
/// this way; the radix-4 one, short of store slots, keeps transpose4 and
/// whole-vector stores.
inline void transposeStore4(const __m256d* re, const __m256d* im, double* const* u) {
    const __m256d r0 = _mm256_unpacklo_pd(re[0], re[1]);
    const __m256d r1 = _mm256_unpackhi_pd(re[0], re[1]);
    const __m256d r2 = _mm256_unpacklo_pd(re[2], re[3]);
    const __m256d r3 = _mm256_unpackhi_pd(re[2], re[3]);
    storeHalves(u[0], u[2], r0);
    storeHalves(u[0] + 2, u[2] + 2, r2);
    storeHalves(u[1], u[3], r1);
    storeHalves(u[1] + 2, u[3] + 2, r3);
    const __m256d i0 = _mm256_unpacklo_pd(im[0], im[1]);
    const __m256d i1 = _mm256_unpackhi_pd(im[0], im[1]);
    const __m256d i2 = _mm256_unpacklo_pd(im[2], im[3]);
    const __m256d i3 = _mm256_unpackhi_pd(im[2], im[3]);
    storeHalves(u[0] + 4, u[2] + 4, i0);
    storeHalves(u[0] + 6, u[2] + 6, i2);
    storeHalves(u[1] + 4, u[3] + 4, i1);
    storeHalves(u[1] + 6, u[3] + 6, i3);
}

/// Radix-4 first pass of the engines (n = 16 and n >= 2048). Step t reads
/// e = bitRev[4t] (0 for t = 0) and transforms the four groups whose bases are
/// the neighbouring points 2e .. 2e + 3: groups t, t + n/8, t + n/16 and
/// t + 3n/16. The four groups run in the four lanes: each row of four
/// neighbouring points is split into real and imaginary vectors (lane order
/// 2e, 2e + 2, 2e + 1, 2e + 3) and the results are transposed into the
/// groups' lane-split places.
template <bool Inverse>
void firstPassRadix4(const double* src, double* area, int64_t n, const int32_t* bitRev) {
    const int64_t quarter = n / 4;
    const int64_t groupOfLane[4] = {0, n / 16, n / 8, 3 * n / 16};
    int64_t e = 0;
    for (int64_t t = 0;; ++t) {
        Cx<V4> y[4], Y[4];
        for (int q = 0; q < 4; ++q) {
            const double* row = src + 2 * (2 * e + q * quarter);
            const __m256d a = _mm256_loadu_pd(row);     // re0 im0 re1 im1
            const __m256d b = _mm256_loadu_pd(row + 4); // re2 im2 re3 im3
            y[q] = Cx<V4>{_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b)};
        }
        f4<Inverse>(y[0], y[1], y[2], y[3], Y);
        const __m256d re[4] = {Y[0].re, Y[1].re, Y[2].re, Y[3].re};
        const __m256d im[4] = {Y[0].im, Y[1].im, Y[2].im, Y[3].im};
        __m256d reT[4], imT[4];
        transpose4(re, reT);
        transpose4(im, imT);
        for (int l = 0; l < 4; ++l) {
            double* u = area + 8 * (t + groupOfLane[l]);
            _mm256_store_pd(u, reT[l]);
            _mm256_store_pd(u + 4, imT[l]);
        }
        e = bitRev[4 * (t + 1)];
        if (e == 0)
            break;
    }
}

/// Radix-8 first pass of the engines (32 <= n <= 1024). Step t reads
/// e = bitRev[4t] and transforms the groups with bases e and e + 1 (groups t
/// and t + n/16). Two steps run at once in the four lanes: each row load of
/// two neighbouring points serves two groups (lane order: groups t, t + 1,
/// t + n/16, t + 1 + n/16), and the results are transposed into the groups'
/// lane-split places.
template <bool Inverse>
void firstPassRadix8(const double* src, double* area, int64_t n, const int32_t* bitRev) {
    const int64_t step = n / 8;
    const int64_t steps = n / 16; // even: n >= 32
    for (int64_t t = 0; t < steps; t += 2) {
        const int64_t e0 = t == 0 ? 0 : bitRev[4 * t];
        const int64_t e1 = bitRev[4 * (t + 1)];
        const int64_t groupOfLane[4] = {t, t + 1, t + steps, t + 1 + steps};
        Cx<V4> y[8], X[8];
        for (int q = 0; q < 8; ++q) {
            const __m256d a = _mm256_loadu_pd(src + 2 * (e0 + q * step)); // points e0, e0 + 1
            const __m256d b = _mm256_loadu_pd(src + 2 * (e1 + q * step)); // points e1, e1 + 1
            y[q] = Cx<V4>{_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b)};
        }
        f8First<Inverse>(y, X);
        for (int h = 0; h < 8; h += 4) {
            const __m256d re[4] = {X[h].re, X[h + 1].re, X[h + 2].re, X[h + 3].re};
            const __m256d im[4] = {X[h].im, X[h + 1].im, X[h + 2].im, X[h + 3].im};
            double* const u[4] = {area + 2 * (8 * groupOfLane[0] + h), area + 2 * (8 * groupOfLane[1] + h),
                                  area + 2 * (8 * groupOfLane[2] + h), area + 2 * (8 * groupOfLane[3] + h)};
            transposeStore4(re, im, u);
        }
    }
}

/// First pass of the block transforms over `points` points of bit-reversed
/// data: position 4m + i holds y_(rev2(i)) of group m. Four groups run at
/// once, one per lane: their 16 points are transposed into lanes, and the
/// results back into each group's lane-split place (the same 32 doubles, so
/// `area` may be `data`).
template <bool Inverse>
void firstPassBlocks(const double* data, double* area, int64_t points) {
    for (int64_t m = 0; m < points / 4; m += 4) {
        const double* g = data + 8 * m;
        for (int k = 0; k < 4; ++k)
            _mm_prefetch(reinterpret_cast<const char*>(g) + 512 + 64 * k, _MM_HINT_T0);
        const __m256d lo[4] = {_mm256_loadu_pd(g), _mm256_loadu_pd(g + 8), _mm256_loadu_pd(g + 16),
                               _mm256_loadu_pd(g + 24)}; // points 0, 1 of each group
        const __m256d hi[4] = {_mm256_loadu_pd(g + 4), _mm256_loadu_pd(g + 12), _mm256_loadu_pd(g + 20),
                               _mm256_loadu_pd(g + 28)}; // points 2, 3
        __m256d p01[4], p23[4];                          // re0 im0 re1 im1 and re2 im2 re3 im3, lanes = groups
        transpose4(lo, p01);
        transpose4(hi, p23);
        Cx<V4> Y[4];
        f4<Inverse>(Cx<V4>{p01[0], p01[1]}, Cx<V4>{p23[0], p23[1]}, Cx<V4>{p01[2], p01[3]}, Cx<V4>{p23[2], p23[3]}, Y);
        const __m256d re[4] = {Y[0].re, Y[1].re, Y[2].re, Y[3].re};
        const __m256d im[4] = {Y[0].im, Y[1].im, Y[2].im, Y[3].im};
        __m256d reT[4], imT[4];
        transpose4(re, reT);
        transpose4(im, imT);
        for (int k = 0; k < 4; ++k) {
            double* u = area + 8 * (m + k);
            _mm256_store_pd(u, reT[k]);
            _mm256_store_pd(u + 4, imT[k]);
        }
    }
}

enum class Out { LaneSplit, Interleaved };

/// Twiddle product of x by the table value (wr, wi), conjugated for the inverse.
template <bool Inverse>
inline Cx<V4> twiddle(const Cx<V4>& x, V4 wr, V4 wi) {
    if constexpr (!Inverse)
        return Cx<V4>{x.re * wr - x.im * wi, x.im * wr + x.re * wi};
    else
        return Cx<V4>{x.re * wr + x.im * wi, x.im * wr - x.re * wi};
}

inline void storeInterleaved(double* o, V4 re, V4 im) {
    const __m256d lo = _mm256_unpacklo_pd(re, im); // re0 im0 re2 im2
    const __m256d hi = _mm256_unpackhi_pd(re, im); // re1 im1 re3 im3
    _mm256_storeu_pd(o, _mm256_permute2f128_pd(lo, hi, 0x20));
    _mm256_storeu_pd(o + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
}

/// One twiddled pass of radix R over blocks of length L in `points` points of
/// the work area `area`, writing `out` (the work area itself for chunk and
/// middle passes) in the given layout. All r inputs of a set of four outputs
/// are read before those outputs are stored, so `out` may be `area`. Returns
/// the end of the pass's twiddle section.
template <bool Inverse, int R>
const double* twiddledPass(const double* area, double* out, int64_t points, int64_t L, const double* tw, Out layout) {
    static constexpr int kRho8[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    static constexpr int kRho4[4] = {0, 2, 1, 3};
    const int* rho = R == 8 ? kRho8 : kRho4;
    for (int64_t base = 0; base < points; base += R * L) {
        const double* rec = tw;
        for (int64_t j = 0; j < L; j += 4, rec += 8 * (R - 1)) {
            Cx<V4> t[R], y[R];
            {
                const double* u = area + 2 * (base + j);
                t[0] = Cx<V4>{_mm256_load_pd(u), _mm256_load_pd(u + 4)};
            }
            // Unrolled, so the R points stay in registers between the loads,
            // the butterfly and the stores.
#pragma GCC unroll 8
            for (int e = 1; e < R; ++e) {
                const double* u = area + 2 * (base + rho[e] * L + j);
                const Cx<V4> v{_mm256_load_pd(u), _mm256_load_pd(u + 4)};
                const double* w = rec + 8 * (e - 1);
                t[e] = twiddle<Inverse>(v, _mm256_load_pd(w), _mm256_load_pd(w + 4));
            }
            if constexpr (R == 8)
                f8Twiddled<Inverse>(t, y);
            else
                f4<Inverse>(t[0], t[1], t[2], t[3], y);
#pragma GCC unroll 8
            for (int q = 0; q < R; ++q) {
                double* o = out + 2 * (base + q * L + j);
                if (layout == Out::LaneSplit) {
                    _mm256_storeu_pd(o, y[q].re);
                    _mm256_storeu_pd(o + 4, y[q].im);
                } else {
                    storeInterleaved(o, y[q].re, y[q].im);
                }
            }
        }
    }
    return tw + 2 * (R - 1) * L;
}

template <bool Inverse>
const double* runPass(int radix, const double* area, double* out, int64_t points, int64_t L, const double* tw,
                      Out layout) {
    return radix == 8 ? twiddledPass<Inverse, 8>(area, out, points, L, tw, layout)
                      : twiddledPass<Inverse, 4>(area, out, points, L, tw, layout);
}

inline int log2Of(int64_t n) { return 63 - __builtin_clzll(static_cast<unsigned long long>(n)); }

/// The radices of the chunk phase for n >= 2048 points (first pass radix 4
/// done, blocks of 4): at most eight passes.
struct ChunkPlan {
    int radix[8];
    int count;
    int64_t blockAfter; ///< block length L after the chunk phase
};

inline ChunkPlan chunkPlan(int64_t n) {
    const int k = log2Of(n);
    ChunkPlan plan{{}, 0, 4};
    int64_t L = 4;
    while (kChunkPoints / L >= 4) {
        const int64_t blocks = kChunkPoints / L;
        int radix;
        if (k % 2 == 0)
            radix = 4;
        else if (L == 4)
            radix = 8;
        else if (n == 2048)
            radix = 4;
        else if (blocks >= 8)
            radix = 8;
        else if (n == 8192)
            break;
        else
            radix = 4;
        plan.radix[plan.count++] = radix;
        L *= radix;
    }
    plan.blockAfter = L;
    return plan;
}

/// The passes after the first one, over a work area that holds blocks of
/// length L1; the last pass writes `out` in `layout`. Up to 1024 points.
template <bool Inverse>
void smallPasses(double* area, double* out, int64_t n, int64_t L1, const double* tw, Out layout) {
    int64_t L = L1;
    for (;;) {
        const int64_t blocks = n / L;
        if (blocks == 4) {
            twiddledPass<Inverse, 4>(area, out, n, L, tw, layout);
            return;
        }
        if (blocks == 8) {
            twiddledPass<Inverse, 8>(area, out, n, L, tw, layout);
            return;
        }
        if (blocks == 16) {
            tw = twiddledPass<Inverse, 4>(area, area, n, L, tw, Out::LaneSplit);
            twiddledPass<Inverse, 4>(area, out, n, 4 * L, tw, layout);
            return;
        }
        tw = twiddledPass<Inverse, 8>(area, area, n, L, tw, Out::LaneSplit);
        L *= 8;
    }
}

/// The global phase over the whole work area after the chunk phase: middle
/// passes while more than four blocks remain, then a radix-4 last pass.
template <bool Inverse>
void globalPasses(double* area, double* out, int64_t n, int64_t L, const double* tw, Out layout) {
    const bool evenOrder = log2Of(n) % 2 == 0;
    while (n / L != 4) {
        const int radix = (evenOrder || n / L == 16) ? 4 : 8;
        tw = runPass<Inverse>(radix, area, area, n, L, tw, Out::LaneSplit);
        L *= radix;
    }
    twiddledPass<Inverse, 4>(area, out, n, L, tw, layout);
}

/// The chunk passes on every 1024-point chunk of the work area; returns the
/// end of their twiddle sections. `first`, when given, runs the block
/// transforms' first pass over each chunk before its chunk passes.
template <bool Inverse>
const double* chunkPhase(double* area, int64_t n, const double* twiddles, const ChunkPlan& plan,
                         const double* firstFrom) {
    const double* end = twiddles;
    for (int64_t chunk = 0; chunk < n; chunk += kChunkPoints) {
        double* c = area + 2 * chunk;
        if (firstFrom != nullptr)
            firstPassBlocks<Inverse>(firstFrom + 2 * chunk, c, kChunkPoints);
        const double* tw = twiddles;
        int64_t L = 4;
        for (int i = 0; i < plan.count; ++i) {
            tw = runPass<Inverse>(plan.radix[i], c, c, kChunkPoints, L, tw, Out::LaneSplit);
            L *= plan.radix[i];
        }
        end = tw;
    }
    return end;
}

inline bool aligned32(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 31) == 0; }

template <bool Inverse>
void complexTransform(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                      double* work) {
    double* area = (dst != src && aligned32(dst)) ? dst : work;
    if (n <= kChunkPoints) {
        if (n == 16) {
            firstPassRadix4<Inverse>(src, area, n, bitRev);
            smallPasses<Inverse>(area, dst, n, 4, twiddles, Out::Interleaved);
        } else {
            firstPassRadix8<Inverse>(src, area, n, bitRev);
            smallPasses<Inverse>(area, dst, n, 8, twiddles, Out::Interleaved);
        }
        return;
    }
    firstPassRadix4<Inverse>(src, area, n, bitRev);
    const ChunkPlan plan = chunkPlan(n);
    const double* tw = chunkPhase<Inverse>(area, n, twiddles, plan, nullptr);
    globalPasses<Inverse>(area, dst, n, plan.blockAfter, tw, Out::Interleaved);
}

template <bool Inverse>
void blockTransform(double* data, int64_t n, const double* twiddles, double* work, int32_t interleaveOutput) {
    double* area = aligned32(data) ? data : work;
    const ChunkPlan plan = chunkPlan(n);
    const double* tw = chunkPhase<Inverse>(area, n, twiddles, plan, data);
    globalPasses<Inverse>(area, data, n, plan.blockAfter, tw,
                          interleaveOutput == 1 ? Out::Interleaved : Out::LaneSplit);
}

} // namespace

void fftComplexForward_avx(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                           double* work) {
    complexTransform<false>(src, dst, n, twiddles, bitRev, work);
}

void fftComplexInverse_avx(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                           double* work) {
    complexTransform<true>(src, dst, n, twiddles, bitRev, work);
}

void fftComplexBlockForward_avx(double* data, int64_t n, const double* twiddles, double* work,
                                int32_t interleaveOutput) {
    blockTransform<false>(data, n, twiddles, work, interleaveOutput);
}

void fftComplexBlockInverse_avx(double* data, int64_t n, const double* twiddles, double* work,
                                int32_t interleaveOutput) {
    blockTransform<true>(data, n, twiddles, work, interleaveOutput);
}

} // namespace brm::fft::l5
