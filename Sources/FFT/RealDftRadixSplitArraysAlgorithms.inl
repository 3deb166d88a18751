// The split-array, column-pair and final radix-8 forms of the level-2/level-4
// complex transforms (contract in FFT/RealDftRadixSplitArrays.h), written once.
// Include only inside a level's namespace and an anonymous namespace, after
// FFT/RealDftRadixSseAlgorithms.inl, whose butterflies, pass plan and twiddled
// passes these forms reuse unchanged; only the first pass (which reads the
// caller's data) and the final pass (which writes the result) differ.
#ifndef BRM_FFT_RADIX_SSE_LEVEL_FILE
#error "RealDftRadixSplitArraysAlgorithms.inl belongs inside a level's radix-engine file"
#endif

inline V2 load2u(const double* p) {
    V2 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

/// The radix-8 butterfly with the eighth-turn products formed constant first:
/// g1 = (c re + c im, c im - c re), g3 = ((-c) re - (-c) im, (-c) im + (-c) re)
/// forward, the +i forms for the inverse. Everything else as radix8.
template <bool Inverse, class V>
inline void radix8ScaleFirst(const Cx<V>* a, Cx<V>* y) {
    Cx<V> e[4], f[4];
    radix4<Inverse>(a[0], a[2], a[4], a[6], e);
    radix4<Inverse>(a[1], a[3], a[5], a[7], f);
    const V c = splat<V>(kC);
    const V nc = splat<V>(-kC);
    const Cx<V> c1{c * f[1].re, c * f[1].im};
    const Cx<V> c3{nc * f[3].re, nc * f[3].im};
    Cx<V> g1, g3;
    if constexpr (!Inverse) {
        g1 = Cx<V>{c1.re + c1.im, c1.im - c1.re};
        g3 = Cx<V>{c3.re - c3.im, c3.im + c3.re};
    } else {
        g1 = Cx<V>{c1.re - c1.im, c1.im + c1.re};
        g3 = Cx<V>{c3.re + c3.im, c3.im - c3.re};
    }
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

/// Stores the R outputs of two groups computed side by side (lane 0 the group
/// whose results start at point `first0`, lane 1 the one at `first1`) in the
/// paired layout.
template <int R>
inline void storeTwoGroupsPaired(double* area, int64_t first0, int64_t first1, const Cx<V2>* y) {
    double* u0 = area + 2 * first0;
    double* u1 = area + 2 * first1;
    for (int i = 0; i < R; i += 2, u0 += 4, u1 += 4) {
        u0[0] = y[i].re[0];
        u0[1] = y[i + 1].re[0];
        u0[2] = y[i].im[0];
        u0[3] = y[i + 1].im[0];
        u1[0] = y[i].re[1];
        u1[1] = y[i + 1].re[1];
        u1[2] = y[i].im[1];
        u1[3] = y[i + 1].im[1];
    }
}

/// Runs the twiddled passes of the plan for n points after the first pass, in
/// place in the paired area of `points` points (n, or 2n for a column pair,
/// whose two transforms share every record), then hands the final pass's
/// radix, sub-transform length and records to `final`.
template <bool Inverse, class Final>
void middlePasses(double* area, int64_t n, int64_t points, const double* tw, Final final) {
    int64_t L = firstRadix(n);
    int64_t left = n / L;
    while (left > 8) {
        if (middleRadix(left) == 4) {
            tw = twiddledPass<Inverse, 4>(area, area, points, L, tw, Out::Paired);
            L *= 4;
            left /= 4;
        } else {
            tw = twiddledPass<Inverse, 8>(area, area, points, L, tw, Out::Paired);
            L *= 8;
            left /= 8;
        }
    }
    final(int(left), L, tw);
}

/// The final pass of a single block of R L points, as twiddledPass, storing
/// the real-part and imaginary-part vectors of positions p, p + 1 of output q
/// to re and im at q L + p.
template <bool Inverse, int R>
void finalPassSplit(const double* area, double* re, double* im, int64_t L, const double* tw) {
    const int* rho = R == 8 ? kRev3 : kRev2;
    const double* rec = tw;
    for (int64_t p = 0; p < L; p += 2, rec += 4 * (R - 1)) {
        Cx<V2> a[R], y[R];
        a[0] = Cx<V2>{load2(area + 2 * p), load2(area + 2 * p + 2)};
        for (int l = 1; l < R; ++l) {
            const double* u = area + 2 * (rho[l] * L + p);
            const double* w = rec + 4 * (l - 1);
            a[l] = twiddle<Inverse>(Cx<V2>{load2(u), load2(u + 2)}, load2(w), load2(w + 2));
        }
        if constexpr (R == 8)
            radix8<Inverse>(a, y);
        else
            radix4<Inverse>(a[0], a[1], a[2], a[3], y);
        for (int q = 0; q < R; ++q) {
            store2u(re + q * L + p, y[q].re);
            store2u(im + q * L + p, y[q].im);
        }
    }
}

template <bool Inverse>
void finalSplit(int radix, const double* area, double* re, double* im, int64_t L, const double* tw) {
    if (radix == 8)
        finalPassSplit<Inverse, 8>(area, re, im, L, tw);
    else
        finalPassSplit<Inverse, 4>(area, re, im, L, tw);
}

// ---------------------------------------------------------------------------
// Split-array engine and block core

template <bool Inverse>
void complexSplitTransform(const double* srcRe, const double* srcIm, double* dstRe, double* dstIm, int64_t n,
                           const double* twiddles, const int32_t* bitRev, double* work) {
    if (n == 8) {
        // All sixteen inputs are read before any output is written.
        Cx<double> a[8], y[8];
        for (int l = 0; l < 8; ++l)
            a[l] = Cx<double>{srcRe[l], srcIm[l]};
        radix8<Inverse>(a, y);
        for (int k = 0; k < 8; ++k) {
            dstRe[k] = y[k].re;
            dstIm[k] = y[k].im;
        }
        return;
    }
    // First pass: one vector holds the same part of the two groups whose bases
    // are j and j + 1; their results go to the two halves of the work area.
    const int64_t half = n / 2;
    if (firstRadix(n) == 4) {
        const int64_t step = n / 4;
        for (int64_t k = 0; k < n / 8; ++k) {
            const int64_t j = bitRev[2 * k];
            Cx<V2> a[4], y[4];
            for (int l = 0; l < 4; ++l)
                a[l] = Cx<V2>{load2u(srcRe + j + l * step), load2u(srcIm + j + l * step)};
            radix4<Inverse>(a[0], a[1], a[2], a[3], y);
            storeTwoGroupsPaired<4>(work, 4 * k, half + 4 * k, y);
        }
    } else {
        const int64_t step = n / 8;
        for (int64_t k = 0; k < n / 16; ++k) {
            const int64_t j = bitRev[2 * k] >> 1;
            Cx<V2> a[8], y[8];
            for (int l = 0; l < 8; ++l)
                a[l] = Cx<V2>{load2u(srcRe + j + l * step), load2u(srcIm + j + l * step)};
            radix8ScaleFirst<Inverse>(a, y);
            storeTwoGroupsPaired<8>(work, 8 * k, half + 8 * k, y);
        }
    }
    middlePasses<Inverse>(work, n, n, twiddles, [&](int radix, int64_t L, const double* tw) {
        finalSplit<Inverse>(radix, work, dstRe, dstIm, L, tw);
    });
}

template <bool Inverse>
void blockSplitTransform(double* re, double* im, int64_t n, const double* twiddles, double* work) {
    // First pass on consecutive groups, each point assembled from its two
    // arrays; the arrays are prefetched 256 bytes ahead of the group.
    const int R1 = firstRadix(n);
    for (int64_t g = 0; g < n / R1; ++g) {
        const int64_t first = R1 * g;
        __builtin_prefetch(re + first + 32, 0, 3);
        __builtin_prefetch(im + first + 32, 0, 3);
        if (R1 == 4) {
            Cx<double> a[4], y[4];
            for (int l = 0; l < 4; ++l)
                a[l] = Cx<double>{re[first + kRev2[l]], im[first + kRev2[l]]};
            radix4<Inverse>(a[0], a[1], a[2], a[3], y);
            storePaired(work, first, y, 4);
        } else {
            Cx<double> a[8], y[8];
            for (int l = 0; l < 8; ++l)
                a[l] = Cx<double>{re[first + kRev3[l]], im[first + kRev3[l]]};
            radix8<Inverse>(a, y);
            storePaired(work, first, y, 8);
        }
    }
    middlePasses<Inverse>(work, n, n, twiddles, [&](int radix, int64_t L, const double* tw) {
        finalSplit<Inverse>(radix, work, re, im, L, tw);
    });
}

// ---------------------------------------------------------------------------
// Column pairs: the two n-point transforms of columns 0 and 1 of n rows of 8
// points. Column c's scratch is points c n .. c n + n - 1 of the area.

/// The twiddled passes of both columns and the final pass, which leaves each
/// column's transform in the paired layout in `out` (the area itself or an
/// unaligned destination).
template <bool Inverse>
void columnPairPasses(double* area, double* out, int64_t n, const double* twiddles) {
    middlePasses<Inverse>(area, n, 2 * n, twiddles, [&](int radix, int64_t L, const double* tw) {
        if (radix == 8)
            twiddledPass<Inverse, 8>(area, out, 2 * n, L, tw, Out::Paired);
        else
            twiddledPass<Inverse, 4>(area, out, 2 * n, L, tw, Out::Paired);
    });
}

template <bool Inverse>
void columnPairTransform(const double* src, double* dst, int64_t n, const double* twiddles, const int32_t* bitRev,
                         double* work) {
    double* area = aligned16(dst) ? dst : work;
    double* area1 = area + 2 * n;
    const int R1 = firstRadix(n);
    const int64_t step = n / R1;
    // Group g of each column: rows j + l n / R1; one iteration does both columns.
    for (int64_t g = 0; g < step; ++g) {
        const int64_t j = (R1 == 4 ? bitRev[g] : bitRev[2 * g]) >> 1;
        for (int c = 0; c < 2; ++c) {
            if (R1 == 4) {
                Cx<double> y[4];
                radix4<Inverse>(loadPoint(src, 8 * j + c), loadPoint(src, 8 * (j + step) + c),
                                loadPoint(src, 8 * (j + 2 * step) + c), loadPoint(src, 8 * (j + 3 * step) + c), y);
                storePaired(c == 0 ? area : area1, 4 * g, y, 4);
            } else {
                Cx<double> a[8], y[8];
                for (int l = 0; l < 8; ++l)
                    a[l] = loadPoint(src, 8 * (j + l * step) + c);
                radix8<Inverse>(a, y);
                storePaired(c == 0 ? area : area1, 8 * g, y, 8);
            }
        }
    }
    columnPairPasses<Inverse>(area, dst, n, twiddles);
}

template <bool Inverse>
void columnPairSplitTransform(const double* srcRe, const double* srcIm, double* dst, int64_t n, const double* twiddles,
                              const int32_t* bitRev) {
    const int R1 = firstRadix(n);
    const int64_t step = n / R1;
    // One vector holds the same part of both columns of one row, so one
    // butterfly serves both columns; lane c goes to column c's scratch.
    for (int64_t g = 0; g < step; ++g) {
        const int64_t j = (R1 == 4 ? bitRev[g] : bitRev[2 * g]) >> 1;
        if (R1 == 4) {
            Cx<V2> a[4], y[4];
            for (int l = 0; l < 4; ++l)
                a[l] = Cx<V2>{load2u(srcRe + 8 * (j + l * step)), load2u(srcIm + 8 * (j + l * step))};
            radix4<Inverse>(a[0], a[1], a[2], a[3], y);
            storeTwoGroupsPaired<4>(dst, 4 * g, n + 4 * g, y);
        } else {
            Cx<V2> a[8], y[8];
            for (int l = 0; l < 8; ++l)
                a[l] = Cx<V2>{load2u(srcRe + 8 * (j + l * step)), load2u(srcIm + 8 * (j + l * step))};
            radix8ScaleFirst<Inverse>(a, y);
            storeTwoGroupsPaired<8>(dst, 8 * g, n + 8 * g, y);
        }
    }
    columnPairPasses<Inverse>(dst, dst, n, twiddles);
}

// ---------------------------------------------------------------------------
// Final radix-8 pass over eight paired blocks of s points in natural block
// order: block q takes twiddle slot q - 1 and is butterfly input q.

template <bool Inverse, class Store>
void radix8FinalPass(const double* in, int64_t s, int64_t count, const double* twiddles, Store store) {
    const double* rec = twiddles;
    int64_t p = 0;
    do {
        Cx<V2> a[8], y[8];
        a[0] = Cx<V2>{load2(in + 2 * p), load2(in + 2 * p + 2)};
        for (int q = 1; q < 8; ++q) {
            const double* u = in + 2 * (q * s + p);
            const double* w = rec + 4 * (q - 1);
            a[q] = twiddle<Inverse>(Cx<V2>{load2(u), load2(u + 2)}, load2(w), load2(w + 2));
        }
        radix8<Inverse>(a, y);
        for (int t = 0; t < 8; ++t)
            store(t * s + p, y[t]);
        p += 2;
        rec += 28;
        count -= 2;
    } while (count > 0);
}

template <bool Inverse>
void radix8FinalPassInterleaved(const double* in, double* out, int64_t s, int64_t count, const double* twiddles) {
    radix8FinalPass<Inverse>(in, s, count, twiddles, [out](int64_t point, const Cx<V2>& y) {
        store2u(out + 2 * point, V2{y.re[0], y.im[0]});
        store2u(out + 2 * point + 2, V2{y.re[1], y.im[1]});
    });
}

template <bool Inverse>
void radix8FinalPassSplit(const double* in, double* outRe, double* outIm, int64_t s, int64_t count,
                          const double* twiddles) {
    radix8FinalPass<Inverse>(in, s, count, twiddles, [outRe, outIm](int64_t point, const Cx<V2>& y) {
        store2u(outRe + point, y.re);
        store2u(outIm + point, y.im);
    });
}
