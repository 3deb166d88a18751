#pragma once
// Independent references for the real-FFT split, radix-engine and driver
// tests: long-double DFTs (naive for short lengths, FFTW's long-double
// transforms for long ones) and random data; guarded doubles come from
// GuardedBuffer.h.
#include "GuardedBuffer.h"
#include "RealDftTestSupport.h"

#include <fftw3.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace brm::fft::test {

using LongVec = std::vector<long double>;

/// The complex DFT of n interleaved points, kernel e^(sign 2 pi i jk/n),
/// unnormalised, in long double.
inline LongVec referenceComplexDft(const LongVec& z, int sign) {
    const int64_t n = int64_t(z.size() / 2);
    LongVec out(z.size());
    if (n <= 1024) {
        const long double twoPi = 2.0L * std::acos(-1.0L);
        std::vector<long double> c(static_cast<size_t>(n)), s(static_cast<size_t>(n));
        for (int64_t t = 0; t < n; ++t) {
            c[size_t(t)] = std::cos(twoPi * static_cast<long double>(t) / static_cast<long double>(n));
            s[size_t(t)] = std::sin(twoPi * static_cast<long double>(t) / static_cast<long double>(n));
        }
        for (int64_t j = 0; j < n; ++j) {
            long double re = 0, im = 0;
            for (int64_t t = 0; t < n; ++t) {
                const size_t a = size_t((j * t) % n);
                const long double wr = c[a], wi = sign * s[a];
                re += z[size_t(2 * t)] * wr - z[size_t(2 * t + 1)] * wi;
                im += z[size_t(2 * t)] * wi + z[size_t(2 * t + 1)] * wr;
            }
            out[size_t(2 * j)] = re;
            out[size_t(2 * j + 1)] = im;
        }
        return out;
    }
    fftwl_complex* in = fftwl_alloc_complex(size_t(n));
    fftwl_complex* res = fftwl_alloc_complex(size_t(n));
    fftwl_plan plan = fftwl_plan_dft_1d(int(n), in, res, sign < 0 ? FFTW_FORWARD : FFTW_BACKWARD, FFTW_ESTIMATE);
    for (int64_t t = 0; t < n; ++t) {
        in[t][0] = z[size_t(2 * t)];
        in[t][1] = z[size_t(2 * t + 1)];
    }
    fftwl_execute(plan);
    for (int64_t t = 0; t < n; ++t) {
        out[size_t(2 * t)] = res[t][0];
        out[size_t(2 * t + 1)] = res[t][1];
    }
    fftwl_destroy_plan(plan);
    fftwl_free(in);
    fftwl_free(res);
    return out;
}

/// The packed real spectrum (X0, X(N/2), Re X1, Im X1, ...) of N real values.
inline LongVec referencePackedSpectrum(const LongVec& x) {
    const size_t n = x.size();
    if (n == 1)
        return x;
    if (n > 2048) {
        long double* in = fftwl_alloc_real(n);
        fftwl_complex* res = fftwl_alloc_complex(n / 2 + 1);
        fftwl_plan plan = fftwl_plan_dft_r2c_1d(int(n), in, res, FFTW_ESTIMATE);
        for (size_t i = 0; i < n; ++i)
            in[i] = x[i];
        fftwl_execute(plan);
        LongVec packed(n);
        packed[0] = res[0][0];
        packed[1] = res[n / 2][0];
        for (size_t k = 1; k < n / 2; ++k) {
            packed[2 * k] = res[k][0];
            packed[2 * k + 1] = res[k][1];
        }
        fftwl_destroy_plan(plan);
        fftwl_free(in);
        fftwl_free(res);
        return packed;
    }
    LongVec z(2 * n, 0.0L);
    for (size_t i = 0; i < n; ++i)
        z[2 * i] = x[i];
    const LongVec X = referenceComplexDft(z, -1);
    LongVec packed(n);
    packed[0] = X[0];
    packed[1] = X[n];
    for (size_t k = 1; k < n / 2; ++k) {
        packed[2 * k] = X[2 * k];
        packed[2 * k + 1] = X[2 * k + 1];
    }
    return packed;
}

/// The unnormalised inverse of a packed real spectrum: N real values.
inline LongVec referenceInverseReal(const LongVec& packed) {
    const size_t n = packed.size();
    if (n == 1)
        return packed;
    LongVec X(2 * n, 0.0L);
    X[0] = packed[0];
    X[n] = packed[1];
    for (size_t k = 1; k < n / 2; ++k) {
        X[2 * k] = packed[2 * k];
        X[2 * k + 1] = packed[2 * k + 1];
        X[2 * (n - k)] = packed[2 * k];
        X[2 * (n - k) + 1] = -packed[2 * k + 1];
    }
    const LongVec z = referenceComplexDft(X, +1);
    LongVec x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = z[2 * i];
    return x;
}

inline std::vector<double> randomDoubles(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(count);
    for (double& d : v)
        d = dist(rng);
    return v;
}

inline LongVec toLong(const double* p, size_t count) { return LongVec(p, p + count); }

inline std::vector<double> toDouble(const LongVec& v) {
    std::vector<double> d(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        d[i] = static_cast<double>(v[i]);
    return d;
}

/// Largest |a[i] - b[i]| relative to the largest |b[i]| (at least 1).
inline double relativeError(const double* a, const LongVec& b, size_t count) {
    long double worst = 0, scale = 1;
    for (size_t i = 0; i < count; ++i) {
        worst = std::max(worst, std::fabs(static_cast<long double>(a[i]) - b[i]));
        scale = std::max(scale, std::fabs(b[i]));
    }
    return static_cast<double>(worst / scale);
}

inline bool sameBits(const double* a, const double* b, size_t count) {
    return std::memcmp(a, b, count * sizeof(double)) == 0;
}

/// The factor a transform of 2^order points applies under a scaling flag.
inline double expectedScale(int order, int flag, bool inverse) {
    const double n = std::ldexp(1.0, order);
    switch (flag) {
    case kRealDftScaleForward:
        return inverse ? 1.0 : 1.0 / n;
    case kRealDftScaleInverse:
        return inverse ? 1.0 / n : 1.0;
    case kRealDftScaleBoth:
        return 1.0 / std::sqrt(n);
    default:
        return 1.0;
    }
}

/// Under an isa run (qemu, marked by BRM_FFT_EXPECT_LEVEL) emulation is slow.
inline bool underEmulation() { return std::getenv("BRM_FFT_EXPECT_LEVEL") != nullptr; }

} // namespace brm::fft::test
