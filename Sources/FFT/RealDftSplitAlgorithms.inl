// The real split passes, shared by the processor levels.
//
// Included only inside a level's namespace by that level's translation unit
// (Sources/FFT/LevelN/RealDftSplit.cpp, wrapped in an unnamed namespace), so
// each level compiles its own copy with exactly its own flags. The operation
// order of every value is fixed here; members differ only in table layout and
// threshold. Each bin pair (k, n - k) is read completely before either of its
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

inline void splitInverseGrouped(const double* src, double* dst, int32_t n, const double* table,
                                int32_t twoLevelFrom) {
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

inline void splitInversePerBin(const double* src, double* dst, int32_t n, const double* table,
                               int32_t twoLevelFrom) {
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
