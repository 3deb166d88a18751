// The complex radix engine and block cores of processor levels 2 (SSSE3) and
// 4 (SSE4.1), written once (contract in FFT/RealDftRadixSse.h). Include only
// inside a level's namespace and an anonymous namespace: each level compiles
// its own copy with its own flags, and both copies form every value by the
// same IEEE operations in the same order, so they give the same bits.
//
// Between the first and the last pass the data sit in the work area in the
// paired layout (per two points Re, Re, Im, Im), so the twiddled passes run on
// whole 2-double vectors without lane shuffles. The first pass runs two groups
// of interleaved points at a time, one in each vector lane, through the same
// butterfly templates (a lone group, and n = 8, in scalar arithmetic), so
// scalar and vector lanes compute alike.
#ifndef BRM_FFT_RADIX_SSE_LEVEL_FILE
#error "RealDftRadixSseAlgorithms.inl belongs inside a level's radix-engine file"
#endif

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
        return V{v, v};
}

/// The radix-4 butterfly of (a0, a1, a2, a3): s = a0 + a2, t = a0 - a2,
/// u = a1 + a3, v = -i (a1 - a3) (inverse +i); y = s + u, t + v, s - u, t - v.
template <bool Inverse, class V>
__attribute__((always_inline)) inline void radix4(const Cx<V>& a0, const Cx<V>& a1, const Cx<V>& a2, const Cx<V>& a3,
                                                  Cx<V>* y) {
    const Cx<V> s{a0.re + a2.re, a0.im + a2.im};
    const Cx<V> t{a0.re - a2.re, a0.im - a2.im};
    const Cx<V> u{a1.re + a3.re, a1.im + a3.im};
    const Cx<V> d{a1.re - a3.re, a1.im - a3.im};
    y[0] = Cx<V>{s.re + u.re, s.im + u.im};
    y[2] = Cx<V>{s.re - u.re, s.im - u.im};
    // -i d = (d.im, -d.re); +i d = (-d.im, d.re)
    const Cx<V> plus{t.re + d.im, t.im - d.re};  // t - i d
    const Cx<V> minus{t.re - d.im, t.im + d.re}; // t + i d
    y[1] = Inverse ? minus : plus;
    y[3] = Inverse ? plus : minus;
}

/// The radix-8 butterfly of a[0..7]: e = radix 4 of the even inputs, f of the
/// odd ones; g0 = f0, g1 = (f1 + (-i f1)) c, g2 = -i f2,
/// g3 = (f3 - (-i f3)) (-c) (inverse: +i); y_k = e_k + g_k, y_(k+4) = e_k - g_k.
/// Always inlined, so the points stay in registers rather than pass through
/// memory.
template <bool Inverse, class V>
__attribute__((always_inline)) inline void radix8(const Cx<V>* a, Cx<V>* y) {
    Cx<V> e[4], f[4];
    radix4<Inverse>(a[0], a[2], a[4], a[6], e);
    radix4<Inverse>(a[1], a[3], a[5], a[7], f);
    const V c = splat<V>(kC);
    const V nc = splat<V>(-kC);
    Cx<V> g1, g3;
    if constexpr (!Inverse) {
        g1 = Cx<V>{(f[1].re + f[1].im) * c, (f[1].im - f[1].re) * c};
        g3 = Cx<V>{(f[3].re - f[3].im) * nc, (f[3].im + f[3].re) * nc};
    } else {
        g1 = Cx<V>{(f[1].re - f[1].im) * c, (f[1].im + f[1].re) * c};
        g3 = Cx<V>{(f[3].re + f[3].im) * nc, (f[3].im - f[3].re) * nc};
    }
    // e2 + g2 with g2 = -i f2 = (f2.im, -f2.re), or +i f2 for the inverse
    const Cx<V> e2MinusIf2{e[2].re + f[2].im, e[2].im - f[2].re};
    const Cx<V> e2PlusIf2{e[2].re - f[2].im, e[2].im + f[2].re};
    y[0] = Cx<V>{e[0].re + f[0].re, e[0].im + f[0].im};
    y[1] = Cx<V>{e[1].re + g1.re, e[1].im + g1.im};
    y[2] = Inverse ? e2PlusIf2 : e2MinusIf2;
    y[3] = Cx<V>{e[3].re + g3.re, e[3].im + g3.im};
    y[4] = Cx<V>{e[0].re - f[0].re, e[0].im - f[0].im};
    y[5] = Cx<V>{e[1].re - g1.re, e[1].im - g1.im};
    y[6] = Inverse ? e2MinusIf2 : e2PlusIf2;
    y[7] = Cx<V>{e[3].re - g3.re, e[3].im - g3.im};
}

inline bool aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

inline Cx<double> loadPoint(const double* base, int64_t point) {
    return Cx<double>{base[2 * point], base[2 * point + 1]};
}

/// Stores the R outputs of one group from point `first` (even) in the paired layout.
inline void storePaired(double* area, int64_t first, const Cx<double>* y, int count) {
    double* u = area + 2 * first;
    for (int i = 0; i < count; i += 2, u += 4) {
        u[0] = y[i].re;
        u[1] = y[i + 1].re;
        u[2] = y[i].im;
        u[3] = y[i + 1].im;
    }
}

/// Unaligned 16-byte load (points may be 8-byte aligned).
inline V2 loadPoint2(const double* p) {
    V2 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

/// Points a (lane 0) and b (lane 1) of two groups in one complex vector.
inline Cx<V2> loadPointPair(const double* base, int64_t a, int64_t b) {
    const V2 x0 = loadPoint2(base + 2 * a), x1 = loadPoint2(base + 2 * b);
    return Cx<V2>{__builtin_shufflevector(x0, x1, 0, 2), __builtin_shufflevector(x0, x1, 1, 3)};
}

/// Stores the `count` outputs of two groups held in the lanes of y (lane 0 the
/// group from point `first`, lane 1 the one from point `second`) in the
/// paired layout, as storePaired does for each group alone.
inline void storePairedGroups(double* area, int64_t first, int64_t second, const Cx<V2>* y, int count) {
    double* u = area + 2 * first;
    double* v = area + 2 * second;
    for (int i = 0; i < count; i += 2, u += 4, v += 4) {
        const V2 re0 = y[i].re, re1 = y[i + 1].re, im0 = y[i].im, im1 = y[i + 1].im;
        const V2 a = __builtin_shufflevector(re0, re1, 0, 2), b = __builtin_shufflevector(im0, im1, 0, 2);
        const V2 c = __builtin_shufflevector(re0, re1, 1, 3), d = __builtin_shufflevector(im0, im1, 1, 3);
        __builtin_memcpy(u, &a, sizeof a);
        __builtin_memcpy(u + 2, &b, sizeof b);
        __builtin_memcpy(v, &c, sizeof c);
        __builtin_memcpy(v + 2, &d, sizeof d);
    }
}

constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kRev2[4] = {0, 2, 1, 3};

/// The pass plan: the first radix is 4 for n = 16, 32, 128, 256 and 1024 and 8
/// otherwise; while more than 8 sub-transforms remain the next radix is 4 for
/// 16, 32 or 128 of them and 8 otherwise; the final pass has radix 8 (8 left)
/// or 4 (4 left).
constexpr int firstRadix(int64_t n) { return (n == 16 || n == 32 || n == 128 || n == 256 || n == 1024) ? 4 : 8; }
constexpr int middleRadix(int64_t left) { return (left == 16 || left == 32 || left == 128) ? 4 : 8; }

/// First pass of the radix engine: group g transforms the decimated points
/// base + t n / R1 (base = bitRev[g] / 2 for radix 4, bitRev[2g] / 2 for radix
/// 8); its outputs go to points R1 g .. R1 g + R1 - 1 of the work area. Two
/// groups run at once, one in each lane: radix 4 neighbouring groups, radix 8
/// groups g and g + n/16, whose bases are neighbouring points, so each pair of
/// loads reads one cache line. Every group count here is even.
template <bool Inverse>
void firstPassGather(const double* src, double* area, int64_t n, const int32_t* bitRev) {
    if (firstRadix(n) == 4) {
        const int64_t step = n / 4;
        for (int64_t g = 0; g < n / 4; g += 2) {
            const int64_t r0 = bitRev[g] >> 1, r1 = bitRev[g + 1] >> 1;
            Cx<V2> y[4];
            radix4<Inverse>(loadPointPair(src, r0, r1), loadPointPair(src, r0 + step, r1 + step),
                            loadPointPair(src, r0 + 2 * step, r1 + 2 * step),
                            loadPointPair(src, r0 + 3 * step, r1 + 3 * step), y);
            storePairedGroups(area, 4 * g, 4 * g + 4, y, 4);
        }
        return;
    }
    const int64_t step = n / 8;
    const int64_t half = n / 16;
    for (int64_t g = 0; g < half; ++g) {
        const int64_t r0 = bitRev[2 * g] >> 1, r1 = bitRev[2 * (g + half)] >> 1;
        Cx<V2> a[8], y[8];
#pragma GCC unroll 8
        for (int t = 0; t < 8; ++t)
            a[t] = loadPointPair(src, r0 + t * step, r1 + t * step);
        radix8<Inverse>(a, y);
        storePairedGroups(area, 8 * g, 8 * (g + half), y, 8);
    }
}

/// First pass of the block cores: group g is the R1 consecutive points from
/// R1 g, input l at point R1 g + rev(l). Two neighbouring groups run at once,
/// one in each lane (a lone last group alone), and are read before they are
/// written, so the area may be the data. Aligned data are prefetched 512 bytes
/// ahead of the groups being read; a prefetch past the block's end reads
/// nothing.
template <bool Inverse>
void firstPassBlocks(const double* data, double* area, int64_t n) {
    const bool prefetch = aligned16(data);
    if (firstRadix(n) == 4) {
        for (int64_t g = 0; g < n / 4; g += 2) {
            if (prefetch)
                __builtin_prefetch(data + 8 * g + 64, 0, 3);
            Cx<V2> a[4], y[4];
            for (int l = 0; l < 4; ++l)
                a[l] = loadPointPair(data, 4 * g + kRev2[l], 4 * g + 4 + kRev2[l]);
            radix4<Inverse>(a[0], a[1], a[2], a[3], y);
            storePairedGroups(area, 4 * g, 4 * g + 4, y, 4);
        }
        return;
    }
    const int64_t groups = n / 8;
    int64_t g = 0;
    for (; g + 1 < groups; g += 2) {
        if (prefetch) {
            __builtin_prefetch(data + 16 * g + 64, 0, 3);
            __builtin_prefetch(data + 16 * g + 72, 0, 3);
            __builtin_prefetch(data + 16 * g + 80, 0, 3);
            __builtin_prefetch(data + 16 * g + 88, 0, 3);
        }
        Cx<V2> a[8], y[8];
#pragma GCC unroll 8
        for (int l = 0; l < 8; ++l)
            a[l] = loadPointPair(data, 8 * g + kRev3[l], 8 * g + 8 + kRev3[l]);
        radix8<Inverse>(a, y);
        storePairedGroups(area, 8 * g, 8 * g + 8, y, 8);
    }
    if (g < groups) {
        Cx<double> a[8], y[8];
        for (int l = 0; l < 8; ++l)
            a[l] = loadPoint(data, 8 * g + kRev3[l]);
        radix8<Inverse>(a, y);
        storePaired(area, 8 * g, y, 8);
    }
}

enum class Out { Paired, Interleaved };

/// x times the twiddle (wr, wi): (re wr - im wi, im wr + re wi); the inverse
/// multiplies by the conjugate: (re wr + im wi, im wr - re wi).
template <bool Inverse>
inline Cx<V2> twiddle(const Cx<V2>& x, V2 wr, V2 wi) {
    if constexpr (!Inverse)
        return Cx<V2>{x.re * wr - x.im * wi, x.im * wr + x.re * wi};
    else
        return Cx<V2>{x.re * wr + x.im * wi, x.im * wr - x.re * wi};
}

inline V2 load2(const double* p) { return *reinterpret_cast<const V2*>(p); }

inline void store2u(double* p, V2 v) {
    // Unaligned 16-byte store (the destination may be 8-byte aligned).
    __builtin_memcpy(p, &v, sizeof v);
}

/// One twiddled pass of radix R from sub-transforms of length L to R L: reads
/// the work area, writes `out` (the area itself, except for the final pass).
/// Record p (positions 2p, 2p + 1) holds slots s = 0 .. R-2 of four doubles;
/// memory position q >= 1 of a block takes slot rev(q) - 1 and becomes input
/// rev(q). Returns the end of the pass's records.
template <bool Inverse, int R>
const double* twiddledPass(const double* area, double* out, int64_t n, int64_t L, const double* tw, Out layout) {
    const int* rho = R == 8 ? kRev3 : kRev2;
    const int64_t blocks = n / (R * L);
    for (int64_t b = 0; b < blocks; ++b) {
        const int64_t base = b * R * L;
        const double* rec = tw;
        for (int64_t p = 0; p < L; p += 2, rec += 4 * (R - 1)) {
            Cx<V2> a[R], y[R];
            {
                const double* u = area + 2 * (base + p);
                a[0] = Cx<V2>{load2(u), load2(u + 2)};
            }
#pragma GCC unroll 8 // the R points stay in registers
            for (int l = 1; l < R; ++l) {
                const double* u = area + 2 * (base + rho[l] * L + p);
                const Cx<V2> x{load2(u), load2(u + 2)};
                const double* w = rec + 4 * (l - 1);
                a[l] = twiddle<Inverse>(x, load2(w), load2(w + 2));
            }
            if constexpr (R == 8)
                radix8<Inverse>(a, y);
            else
                radix4<Inverse>(a[0], a[1], a[2], a[3], y);
#pragma GCC unroll 8
            for (int q = 0; q < R; ++q) {
                double* o = out + 2 * (base + q * L + p);
                if (layout == Out::Paired) {
                    store2u(o, y[q].re);
                    store2u(o + 2, y[q].im);
                } else {
                    store2u(o, V2{y[q].re[0], y[q].im[0]});
                    store2u(o + 2, V2{y[q].re[1], y[q].im[1]});
                }
            }
        }
    }
    return tw + 2 * (R - 1) * L;
}

/// The twiddled passes after a first pass of radix R1, the final one writing
/// `out` in the given layout.
template <bool Inverse>
void twiddledPasses(double* area, double* out, int64_t n, const double* tw, Out layout) {
    int64_t L = firstRadix(n);
    int64_t left = n / L;
    while (left > 8) {
        if (middleRadix(left) == 4) {
            tw = twiddledPass<Inverse, 4>(area, area, n, L, tw, Out::Paired);
            L *= 4;
            left /= 4;
        } else {
            tw = twiddledPass<Inverse, 8>(area, area, n, L, tw, Out::Paired);
            L *= 8;
            left /= 8;
        }
    }
    if (left == 8)
        twiddledPass<Inverse, 8>(area, out, n, L, tw, layout);
    else
        twiddledPass<Inverse, 4>(area, out, n, L, tw, layout);
}

template <bool Inverse>
void complexTransform(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                      double* work) {
    if (n == 8) {
        // All eight inputs are read before any output is written.
        Cx<double> a[8], y[8];
        for (int l = 0; l < 8; ++l)
            a[l] = loadPoint(src, l);
        radix8<Inverse>(a, y);
        for (int k = 0; k < 8; ++k) {
            dst[2 * k] = y[k].re;
            dst[2 * k + 1] = y[k].im;
        }
        return;
    }
    double* area = (dst != src && aligned16(dst)) ? dst : work;
    firstPassGather<Inverse>(src, area, n, bitRev);
    twiddledPasses<Inverse>(area, dst, n, twiddles, Out::Interleaved);
}

template <bool Inverse>
void blockTransform(double* data, int64_t n, const double* twiddles, double* work, int32_t layoutFlag) {
    double* area = aligned16(data) ? data : work;
    firstPassBlocks<Inverse>(data, area, n);
    twiddledPasses<Inverse>(area, data, n, twiddles, layoutFlag == 1 ? Out::Interleaved : Out::Paired);
}
