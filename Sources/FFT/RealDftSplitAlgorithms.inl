// The real split passes, shared by the processor levels.
//
// Included only inside a level's namespace by that level's translation unit
// (Sources/FFT/LevelN/RealDftSplit.cpp, wrapped in an unnamed namespace), so
// each level compiles its own copy with exactly its own flags. The operation
// order of every value is fixed here; members differ only in table layout and
// threshold. The scalar members below state each value's operations; the
// levels run the vector forms at the end of this file, which perform the
// same operations lane by lane (the including file includes <immintrin.h>
// first). Each bin pair (k, n - k) is read completely before either of its
// results is stored, and the partner is stored last, so the middle bin
// (k = n - k) keeps the partner's value and source may equal destination.

// Fine twiddle of r (1 .. 512) in the grouped two-level layout.
inline void fineGrouped(const double* fine, int32_t r, double& fc, double& fs) {
    const int32_t g = (r - 1) >> 1;
    const int32_t lane = (r - 1) & 1;
    fc = fine[4 * g + lane];
    fs = fine[4 * g + 2 + lane];
}

// Forward rule with the direct weights P = cos/2, Q = 1/2 - sin/2.
inline void forwardDirectBin(double* data, int32_t k, int32_t n, double t0, double t1) {
    double* ek = data + 2 * k;
    double* ej = data + 2 * (n - k);
    const double A = ek[0], B = ek[1], C = ej[0], D = ej[1];
    const double a = A - C;
    const double b = B + D;
    const double p = t0 * b + t1 * a;
    const double q = t1 * b - t0 * a;
    ek[0] = C + p;
    ek[1] = q - D;
    ej[0] = A - p;
    ej[1] = q - B;
}

// Forward rule with the full twiddle (wr, wi) = e^(-i theta_k).
inline void forwardTwiddleBin(double* data, int32_t k, int32_t n, double wr, double wi) {
    double* ek = data + 2 * k;
    double* ej = data + 2 * (n - k);
    const double A = 0.5 * ek[0], B = 0.5 * ek[1], C = 0.5 * ej[0], D = 0.5 * ej[1];
    const double a = A - C;
    const double b = B + D;
    const double u = A + C;
    const double v = B - D;
    const double P = b * wr + a * wi;
    const double Q = b * wi - a * wr;
    ek[0] = u + P;
    ek[1] = Q + v;
    ej[0] = u - P;
    ej[1] = Q - v;
}

// Inverse rule with P = cos, Q = -sin (table value or coarse * fine product).
inline void inverseBin(const double* src, double* dst, int32_t k, int32_t n, double P, double Q) {
    const double* sk = src + 2 * k;
    const double* sj = src + 2 * (n - k);
    const double A = sk[0], B = sk[1], C = sj[0], D = sj[1];
    const double sr = A + C;
    const double dr = A - C;
    const double si = B + D;
    const double di = B - D;
    const double tre = Q * dr - P * si;
    const double tim = P * dr + Q * si;
    double* dk = dst + 2 * k;
    double* dj = dst + 2 * (n - k);
    dk[0] = sr + tre;
    dk[1] = di + tim;
    dj[0] = sr - tre;
    dj[1] = tim - di;
}

// coarse * fine, the twiddle of one bin of the two-level form.
inline void twiddleProduct(double cc, double cs, double fc, double fs, double& wr, double& wi) {
    wr = cc * fc - cs * fs;
    wi = cc * fs + cs * fc;
}

// ---------------------------------------------------------------------------
// Vector members (grouped and two-level layouts): bins 1 .. n/2, the middle
// bin by the general rule.

inline void splitForwardGrouped(double* data, int32_t n, const double* table, int32_t twoLevelFrom) {
    if (n < twoLevelFrom) {
        for (int32_t k = 1; k <= n / 2; k += 2) {
            const double* g = table + 2 * (k - 1);
            forwardDirectBin(data, k, n, g[0], g[2]);
            forwardDirectBin(data, k + 1, n, g[1], g[3]);
        }
        return;
    }
    const double* coarse = table + 1024;
    for (int32_t c = 0; c < n / 1024; ++c) {
        const double cc = coarse[2 * c], cs = coarse[2 * c + 1];
        for (int32_t r = 1; r <= 512; ++r) {
            double fc, fs, wr, wi;
            fineGrouped(table, r, fc, fs);
            twiddleProduct(cc, cs, fc, fs, wr, wi);
            forwardTwiddleBin(data, 512 * c + r, n, wr, wi);
        }
    }
}

inline void splitInverseGrouped(const double* src, double* dst, int32_t n, const double* table, int32_t twoLevelFrom) {
    if (n < twoLevelFrom) {
        for (int32_t k = 1; k <= n / 2; k += 2) {
            const double* g = table + 2 * (k - 1);
            inverseBin(src, dst, k, n, g[0], g[2]);
            inverseBin(src, dst, k + 1, n, g[1], g[3]);
        }
        return;
    }
    const double* coarse = table + 1024;
    for (int32_t c = 0; c < n / 1024; ++c) {
        const double cc = coarse[2 * c], cs = coarse[2 * c + 1];
        for (int32_t r = 1; r <= 512; ++r) {
            double fc, fs, wr, wi;
            fineGrouped(table, r, fc, fs);
            twiddleProduct(cc, cs, fc, fs, wr, wi);
            inverseBin(src, dst, 512 * c + r, n, wr, wi);
        }
    }
}

// ---------------------------------------------------------------------------
// Scalar members of level 3 (per-bin and two-level layouts): bins 1 .. n/2 - 1
// by the general rule, the middle bin apart (exact in both forms).

inline void splitForwardPerBin(double* data, int32_t n, const double* table, int32_t twoLevelFrom) {
    if (n < 2)
        return;
    if (n < twoLevelFrom) {
        for (int32_t k = 1; k < n / 2; ++k)
            forwardDirectBin(data, k, n, table[2 * k], table[2 * k + 1]);
    } else {
        const double* coarse = table + 1024;
        for (int32_t j = 0; 512 * j < n / 2; ++j) {
            const double cc = coarse[2 * j], cs = coarse[2 * j + 1];
            for (int32_t m = j == 0 ? 1 : 0; m < 512 && 512 * j + m < n / 2; ++m) {
                double wr, wi;
                twiddleProduct(cc, cs, table[2 * m], table[2 * m + 1], wr, wi);
                forwardTwiddleBin(data, 512 * j + m, n, wr, wi);
            }
        }
    }
    data[n + 1] = -data[n + 1];
}

inline void splitInversePerBin(const double* src, double* dst, int32_t n, const double* table, int32_t twoLevelFrom) {
    if (n < 2)
        return;
    if (n < twoLevelFrom) {
        for (int32_t k = 1; k < n / 2; ++k)
            inverseBin(src, dst, k, n, table[2 * k], table[2 * k + 1]);
    } else {
        const double* coarse = table + 1024;
        for (int32_t j = 0; 512 * j < n / 2; ++j) {
            const double cc = coarse[2 * j], cs = coarse[2 * j + 1];
            for (int32_t m = j == 0 ? 1 : 0; m < 512 && 512 * j + m < n / 2; ++m) {
                double wr, wi;
                twiddleProduct(cc, cs, table[2 * m], table[2 * m + 1], wr, wi);
                inverseBin(src, dst, 512 * j + m, n, wr, wi);
            }
        }
    }
    const double re = src[n], im = src[n + 1];
    dst[n] = 2.0 * re;
    dst[n + 1] = -2.0 * im;
}

// ---------------------------------------------------------------------------
// Vector forms of the members above: two bins per step with SSE2, four with
// AVX. Each lane performs exactly the scalar rule's operations on its own bin
// pair, in the same order and with the same operands, so every result has
// the scalar member's bits. A step loads all of its bins and partners before
// it stores, and stores the partners last: the steps' bin sets are disjoint
// except for the middle bin, which the last step holds both as a bin and as
// its own partner, and so keeps the partner's value as in the scalar form.
// Loads and stores are unaligned (the caller's data need not be aligned).
//
// A lane set V provides the vector type T, lanes, add/sub/mul/set1 and:
//   loadBins(p, re, im)        bins at p (ascending) into lanes
//   loadPartners(p, re, im)    bins at p, p - 1, .. (descending) into the
//                              lanes of their partners
//   storeBins / storePartners  the reverse
//   grouped(g, t0, t1)         one step's weights from the grouped layout
//                              (P_k.. into t0, Q_k.. into t1, lane order)
// AVX lanes hold bins k, k+1, k+2, k+3, each 128-bit half loaded or stored
// on its own so that only the in-lane unpacking uses the shuffle unit; loads
// and stores put every value back at its own bin.

struct Sse2Lanes {
    using T = __m128d;
    static constexpr int32_t lanes = 2;
    static T add(T a, T b) { return _mm_add_pd(a, b); }
    static T sub(T a, T b) { return _mm_sub_pd(a, b); }
    static T mul(T a, T b) { return _mm_mul_pd(a, b); }
    static T set1(double v) { return _mm_set1_pd(v); }
    // Bins k, k+1 at p.
    static void loadBins(const double* p, T& re, T& im) {
        const T x0 = _mm_loadu_pd(p), x1 = _mm_loadu_pd(p + 2);
        re = _mm_unpacklo_pd(x0, x1);
        im = _mm_unpackhi_pd(x0, x1);
    }
    static void storeBins(double* p, T re, T im) {
        _mm_storeu_pd(p, _mm_unpacklo_pd(re, im));
        _mm_storeu_pd(p + 2, _mm_unpackhi_pd(re, im));
    }
    // Bins j, j-1 at p (bin j), the partners of k, k+1.
    static void loadPartners(const double* p, T& re, T& im) {
        const T y0 = _mm_loadu_pd(p), y1 = _mm_loadu_pd(p - 2);
        re = _mm_unpacklo_pd(y0, y1);
        im = _mm_unpackhi_pd(y0, y1);
    }
    static void storePartners(double* p, T re, T im) {
        _mm_storeu_pd(p, _mm_unpacklo_pd(re, im));
        _mm_storeu_pd(p - 2, _mm_unpackhi_pd(re, im));
    }
    // Grouped layout at g: P_k, P_k+1, Q_k, Q_k+1.
    static void grouped(const double* g, T& t0, T& t1) {
        t0 = _mm_loadu_pd(g);
        t1 = _mm_loadu_pd(g + 2);
    }
    // Per-bin layout at t: P_k, Q_k, P_k+1, Q_k+1.
    static void perBin(const double* t, T& t0, T& t1) {
        const T x0 = _mm_loadu_pd(t), x1 = _mm_loadu_pd(t + 2);
        t0 = _mm_unpacklo_pd(x0, x1);
        t1 = _mm_unpackhi_pd(x0, x1);
    }
};

#ifdef __AVX__
struct AvxLanes {
    using T = __m256d;
    static constexpr int32_t lanes = 4;
    static T add(T a, T b) { return _mm256_add_pd(a, b); }
    static T sub(T a, T b) { return _mm256_sub_pd(a, b); }
    static T mul(T a, T b) { return _mm256_mul_pd(a, b); }
    static T set1(double v) { return _mm256_set1_pd(v); }
    // The 16-byte values at lo and hi as the two halves of one vector (the
    // upper half inserted from memory: no shuffle unit work).
    static T halves(const double* lo, const double* hi) {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(lo)), _mm_loadu_pd(hi), 1);
    }
    static void storeHalves(double* lo, double* hi, T v) {
        _mm_storeu_pd(lo, _mm256_castpd256_pd128(v));
        _mm_storeu_pd(hi, _mm256_extractf128_pd(v, 1));
    }
    // Bins k .. k+3 at p, lanes k, k+1, k+2, k+3: (k | k+2) and (k+1 | k+3)
    // unpacked.
    static void loadBins(const double* p, T& re, T& im) {
        const T x0 = halves(p, p + 4), x1 = halves(p + 2, p + 6);
        re = _mm256_unpacklo_pd(x0, x1);
        im = _mm256_unpackhi_pd(x0, x1);
    }
    static void storeBins(double* p, T re, T im) {
        storeHalves(p, p + 4, _mm256_unpacklo_pd(re, im));
        storeHalves(p + 2, p + 6, _mm256_unpackhi_pd(re, im));
    }
    // Bins j .. j-3 with p at bin j, lanes j, j-1, j-2, j-3.
    static void loadPartners(const double* p, T& re, T& im) {
        const T y0 = halves(p, p - 4), y1 = halves(p - 2, p - 6); // (j | j-2), (j-1 | j-3)
        re = _mm256_unpacklo_pd(y0, y1);
        im = _mm256_unpackhi_pd(y0, y1);
    }
    // Called after storeBins: in the step that holds the middle bin as its
    // own partner (lane 3, bin k+3 = j-3) the partner's value stays.
    static void storePartners(double* p, T re, T im) {
        storeHalves(p, p - 4, _mm256_unpacklo_pd(re, im));
        storeHalves(p - 2, p - 6, _mm256_unpackhi_pd(re, im));
    }
    // Two grouped pairs at g: P_k, P_k+1, Q_k, Q_k+1, P_k+2, P_k+3, Q_k+2, Q_k+3.
    static void grouped(const double* g, T& t0, T& t1) {
        t0 = halves(g, g + 4);
        t1 = halves(g + 2, g + 6);
    }
};
#endif

// forwardDirectBin on the bins of one step.
template <class V>
inline void forwardDirectStep(double* data, int32_t k, int32_t n, typename V::T t0, typename V::T t1) {
    using T = typename V::T;
    double* ek = data + 2 * k;
    double* ej = data + 2 * (n - k);
    T A, B, C, D;
    V::loadBins(ek, A, B);
    V::loadPartners(ej, C, D);
    const T a = V::sub(A, C);
    const T b = V::add(B, D);
    const T p = V::add(V::mul(t0, b), V::mul(t1, a));
    const T q = V::sub(V::mul(t1, b), V::mul(t0, a));
    V::storeBins(ek, V::add(C, p), V::sub(q, D));
    V::storePartners(ej, V::sub(A, p), V::sub(q, B));
}

// forwardTwiddleBin on the bins of one step.
template <class V>
inline void forwardTwiddleStep(double* data, int32_t k, int32_t n, typename V::T wr, typename V::T wi) {
    using T = typename V::T;
    double* ek = data + 2 * k;
    double* ej = data + 2 * (n - k);
    T A, B, C, D;
    V::loadBins(ek, A, B);
    V::loadPartners(ej, C, D);
    const T half = V::set1(0.5);
    A = V::mul(half, A);
    B = V::mul(half, B);
    C = V::mul(half, C);
    D = V::mul(half, D);
    const T a = V::sub(A, C);
    const T b = V::add(B, D);
    const T u = V::add(A, C);
    const T v = V::sub(B, D);
    const T P = V::add(V::mul(b, wr), V::mul(a, wi));
    const T Q = V::sub(V::mul(b, wi), V::mul(a, wr));
    V::storeBins(ek, V::add(u, P), V::add(Q, v));
    V::storePartners(ej, V::sub(u, P), V::sub(Q, v));
}

// inverseBin on the bins of one step.
template <class V>
inline void inverseStep(const double* src, double* dst, int32_t k, int32_t n, typename V::T P, typename V::T Q) {
    using T = typename V::T;
    T A, B, C, D;
    V::loadBins(src + 2 * k, A, B);
    V::loadPartners(src + 2 * (n - k), C, D);
    const T sr = V::add(A, C);
    const T dr = V::sub(A, C);
    const T si = V::add(B, D);
    const T di = V::sub(B, D);
    const T tre = V::sub(V::mul(Q, dr), V::mul(P, si));
    const T tim = V::add(V::mul(P, dr), V::mul(Q, si));
    V::storeBins(dst + 2 * k, V::add(sr, tre), V::add(di, tim));
    V::storePartners(dst + 2 * (n - k), V::sub(sr, tre), V::sub(tim, di));
}

// twiddleProduct of a step's fine twiddles with one coarse twiddle.
template <class V>
inline void twiddleProductStep(typename V::T cc, typename V::T cs, typename V::T fc, typename V::T fs,
                               typename V::T& wr, typename V::T& wi) {
    wr = V::sub(V::mul(cc, fc), V::mul(cs, fs));
    wi = V::add(V::mul(cc, fs), V::mul(cs, fc));
}

// splitForwardGrouped, V::lanes bins per step (n/2 is a multiple of 4).
template <class V>
inline void splitForwardGroupedVec(double* data, int32_t n, const double* table, int32_t twoLevelFrom) {
    using T = typename V::T;
    if (n < twoLevelFrom) {
        for (int32_t k = 1; k <= n / 2; k += V::lanes) {
            T t0, t1;
            V::grouped(table + 2 * (k - 1), t0, t1);
            forwardDirectStep<V>(data, k, n, t0, t1);
        }
        return;
    }
    const double* coarse = table + 1024;
    for (int32_t c = 0; c < n / 1024; ++c) {
        const T cc = V::set1(coarse[2 * c]), cs = V::set1(coarse[2 * c + 1]);
        for (int32_t r = 1; r <= 512; r += V::lanes) {
            T fc, fs, wr, wi;
            V::grouped(table + 2 * (r - 1), fc, fs);
            twiddleProductStep<V>(cc, cs, fc, fs, wr, wi);
            forwardTwiddleStep<V>(data, 512 * c + r, n, wr, wi);
        }
    }
}

// splitInverseGrouped, V::lanes bins per step.
template <class V>
inline void splitInverseGroupedVec(const double* src, double* dst, int32_t n, const double* table,
                                   int32_t twoLevelFrom) {
    using T = typename V::T;
    if (n < twoLevelFrom) {
        for (int32_t k = 1; k <= n / 2; k += V::lanes) {
            T P, Q;
            V::grouped(table + 2 * (k - 1), P, Q);
            inverseStep<V>(src, dst, k, n, P, Q);
        }
        return;
    }
    const double* coarse = table + 1024;
    for (int32_t c = 0; c < n / 1024; ++c) {
        const T cc = V::set1(coarse[2 * c]), cs = V::set1(coarse[2 * c + 1]);
        for (int32_t r = 1; r <= 512; r += V::lanes) {
            T fc, fs, wr, wi;
            V::grouped(table + 2 * (r - 1), fc, fs);
            twiddleProductStep<V>(cc, cs, fc, fs, wr, wi);
            inverseStep<V>(src, dst, 512 * c + r, n, wr, wi);
        }
    }
}

// splitForwardPerBin, two bins per step; an odd last bin of a run (bins
// 1 .. n/2 - 1, or fine twiddles 1 .. 511) by the scalar rule.
inline void splitForwardPerBinVec(double* data, int32_t n, const double* table, int32_t twoLevelFrom) {
    using V = Sse2Lanes;
    using T = V::T;
    if (n < 2)
        return;
    if (n < twoLevelFrom) {
        int32_t k = 1;
        for (; k + 1 < n / 2; k += 2) {
            T t0, t1;
            V::perBin(table + 2 * k, t0, t1);
            forwardDirectStep<V>(data, k, n, t0, t1);
        }
        for (; k < n / 2; ++k)
            forwardDirectBin(data, k, n, table[2 * k], table[2 * k + 1]);
    } else {
        const double* coarse = table + 1024;
        for (int32_t j = 0; 512 * j < n / 2; ++j) {
            const double cc = coarse[2 * j], cs = coarse[2 * j + 1];
            const T ccv = V::set1(cc), csv = V::set1(cs);
            const int32_t end = 512 * j + 512 < n / 2 ? 512 : n / 2 - 512 * j;
            int32_t m = j == 0 ? 1 : 0;
            for (; m + 1 < end; m += 2) {
                T fc, fs, wr, wi;
                V::perBin(table + 2 * m, fc, fs);
                twiddleProductStep<V>(ccv, csv, fc, fs, wr, wi);
                forwardTwiddleStep<V>(data, 512 * j + m, n, wr, wi);
            }
            for (; m < end; ++m) {
                double wr, wi;
                twiddleProduct(cc, cs, table[2 * m], table[2 * m + 1], wr, wi);
                forwardTwiddleBin(data, 512 * j + m, n, wr, wi);
            }
        }
    }
    data[n + 1] = -data[n + 1];
}

// splitInversePerBin, two bins per step.
inline void splitInversePerBinVec(const double* src, double* dst, int32_t n, const double* table,
                                  int32_t twoLevelFrom) {
    using V = Sse2Lanes;
    using T = V::T;
    if (n < 2)
        return;
    if (n < twoLevelFrom) {
        int32_t k = 1;
        for (; k + 1 < n / 2; k += 2) {
            T P, Q;
            V::perBin(table + 2 * k, P, Q);
            inverseStep<V>(src, dst, k, n, P, Q);
        }
        for (; k < n / 2; ++k)
            inverseBin(src, dst, k, n, table[2 * k], table[2 * k + 1]);
    } else {
        const double* coarse = table + 1024;
        for (int32_t j = 0; 512 * j < n / 2; ++j) {
            const double cc = coarse[2 * j], cs = coarse[2 * j + 1];
            const T ccv = V::set1(cc), csv = V::set1(cs);
            const int32_t end = 512 * j + 512 < n / 2 ? 512 : n / 2 - 512 * j;
            int32_t m = j == 0 ? 1 : 0;
            for (; m + 1 < end; m += 2) {
                T fc, fs, wr, wi;
                V::perBin(table + 2 * m, fc, fs);
                twiddleProductStep<V>(ccv, csv, fc, fs, wr, wi);
                inverseStep<V>(src, dst, 512 * j + m, n, wr, wi);
            }
            for (; m < end; ++m) {
                double wr, wi;
                twiddleProduct(cc, cs, table[2 * m], table[2 * m + 1], wr, wi);
                inverseBin(src, dst, 512 * j + m, n, wr, wi);
            }
        }
    }
    const double re = src[n], im = src[n + 1];
    dst[n] = 2.0 * re;
    dst[n + 1] = -2.0 * im;
}
