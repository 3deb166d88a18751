// Inverse small-order real and complex FFT kernels of processor level 5 (AVX).
// The direct kernels of orders 2 to 5 and the 4-point complex kernel compute
// what the other levels compute (the same expressions, AVX encodings). The
// complex kernels of 8 to 64 points hold two complex values per 256-bit
// vector and run the factorisations M = P x Q (4 x 2, 4 x 4, 4 x 8, 8 x 8);
// their scaled forms multiply the inputs first. Compiled with exactly that
// level's flags.
#include "FFT/InverseKernels.h"
#include "FFT/SmallKernelConstants.h"

#include <cstdint>
#include <immintrin.h>

namespace brm::fft::l5 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/InverseKernelsAlgorithms.inl"
#undef BRM_FFT_LEVEL_TU

#define BRM_AVX_INLINE inline __attribute__((always_inline))

/// Two complex values: (re0, im0, re1, im1).
using Pv = __m256d;

BRM_AVX_INLINE Pv pvAdd(Pv a, Pv b) { return _mm256_add_pd(a, b); }
BRM_AVX_INLINE Pv pvSub(Pv a, Pv b) { return _mm256_sub_pd(a, b); }
/// Real and imaginary parts exchanged in both values.
BRM_AVX_INLINE Pv pvSwap(Pv a) { return _mm256_permute_pd(a, 0x5); }
/// i a: parts exchanged, then the new real parts' signs flipped.
BRM_AVX_INLINE Pv pvMulI(Pv a) { return _mm256_xor_pd(pvSwap(a), _mm256_set_pd(0.0, -0.0, 0.0, -0.0)); }
BRM_AVX_INLINE Pv pvMulReal(Pv a, double c) { return _mm256_mul_pd(a, _mm256_set1_pd(c)); }
/// (1 + i) sqrt(1/2) a: (re - im, im + re), then both times sqrt(1/2).
BRM_AVX_INLINE Pv pvRotateEighth(Pv a) { return pvMulReal(_mm256_addsub_pd(a, pvSwap(a)), kInvSqrtHalf); }

/// The two values times w^e0 and w^e1, w = e^(+2 pi i/M): a times
/// (cos t0, cos t0, cos t1, cos t1) minus swap(a) times
/// (sin t0, -sin t0, sin t1, -sin t1). An exponent 0 takes cos 1, sin 0.
template <int M, int kE0, int kE1>
BRM_AVX_INLINE Pv pvTwiddle(Pv a) {
    constexpr int u0 = kE0 * (64 / M) % 64, u1 = kE1 * (64 / M) % 64;
    constexpr double c0 = cosTurn64(u0), s0 = sinTurn64(u0), c1 = cosTurn64(u1), s1 = sinTurn64(u1);
    const Pv cosines = _mm256_set_pd(c1, c1, c0, c0);
    const Pv sines = _mm256_set_pd(-s1, s1, -s0, s0);
    return _mm256_sub_pd(_mm256_mul_pd(a, cosines), _mm256_mul_pd(pvSwap(a), sines));
}

/// (low halves of a and b) for kLow, else (high halves of a and b).
template <bool kLow>
BRM_AVX_INLINE Pv pvHalves(Pv a, Pv b) {
    return _mm256_permute2f128_pd(a, b, kLow ? 0x20 : 0x31);
}

// Inner inverse DFTs, run on both values of each vector side by side.

BRM_AVX_INLINE void pvDft2(const Pv (&u)[2], Pv (&o)[2]) {
    o[0] = pvAdd(u[0], u[1]);
    o[1] = pvSub(u[0], u[1]);
}

/// o0, o2 = (u0 + u2) +- (u1 + u3); o1, o3 = (u0 - u2) +- i (u1 - u3).
BRM_AVX_INLINE void pvDft4(Pv u0, Pv u1, Pv u2, Pv u3, Pv& o0, Pv& o1, Pv& o2, Pv& o3) {
    const Pv a = pvAdd(u0, u2), b = pvSub(u0, u2), c = pvAdd(u1, u3), id = pvMulI(pvSub(u1, u3));
    o0 = pvAdd(a, c);
    o2 = pvSub(a, c);
    o1 = pvAdd(b, id);
    o3 = pvSub(b, id);
}
BRM_AVX_INLINE void pvDft4(const Pv (&u)[4], Pv (&o)[4]) { pvDft4(u[0], u[1], u[2], u[3], o[0], o[1], o[2], o[3]); }

/// u_j +- u_(j+4); the differences rotated by e^(+2 pi i j/8); 4-point
/// transforms of the sums (even outputs) and of the rotated differences (odd).
BRM_AVX_INLINE void pvDft8(const Pv (&u)[8], Pv (&o)[8]) {
    Pv s[4], d[4];
    unrollFor<0, 4>([&](auto jc) __attribute__((always_inline)) {
        constexpr int j = decltype(jc)::value;
        s[j] = pvAdd(u[j], u[j + 4]);
        d[j] = pvSub(u[j], u[j + 4]);
    });
    const Pv e1 = pvRotateEighth(d[1]);
    const Pv e2 = pvMulI(d[2]);
    const Pv e3 = pvMulI(pvRotateEighth(d[3])); // (-1 + i) sqrt(1/2) d3
    pvDft4(s[0], s[1], s[2], s[3], o[0], o[2], o[4], o[6]);
    pvDft4(d[0], e1, e2, e3, o[1], o[3], o[5], o[7]);
}

template <int N>
BRM_AVX_INLINE void pvDft(const Pv (&u)[N], Pv (&o)[N]) {
    if constexpr (N == 2)
        pvDft2(u, o);
    else if constexpr (N == 4)
        pvDft4(u, o);
    else
        pvDft8(u, o);
}

/// M = P x Q points in M/2 vectors (points 2j and 2j+1 in vector j).
/// First stage: P-point DFTs of z[r + Qq], q = 0..P-1, the subsequences r and
/// r + 1 side by side (vectors p + (Q/2) q for r = 2p). Twiddles w^(rs) on the
/// pair (r, r + 1), the vectors of s = 0 left alone. Second stage: Q-point
/// DFTs across r for the outputs s and s + 1 side by side, after exchanging
/// 128-bit halves; output t holds points s + Pt and s + 1 + Pt.
template <int P, int Q>
BRM_AVX_INLINE void pvInverseFactored(const Pv (&z)[P * Q / 2], Pv (&y)[P * Q / 2]) {
    constexpr int M = P * Q;
    Pv A[Q / 2][P];
    unrollFor<0, Q / 2>([&](auto pc) __attribute__((always_inline)) {
        constexpr int p = decltype(pc)::value;
        Pv in[P];
        unrollFor<0, P>([&](auto qc) __attribute__((always_inline)) {
            constexpr int q = decltype(qc)::value;
            in[q] = z[p + (Q / 2) * q];
        });
        pvDft<P>(in, A[p]);
        unrollFor<1, P>([&](auto sc) __attribute__((always_inline)) {
            constexpr int s = decltype(sc)::value;
            A[p][s] = pvTwiddle<M, 2 * p * s, (2 * p + 1) * s>(A[p][s]);
        });
    });
    unrollFor<0, P / 2>([&](auto hc) __attribute__((always_inline)) {
        constexpr int s = 2 * decltype(hc)::value;
        Pv T[Q], o[Q];
        unrollFor<0, Q>([&](auto rc) __attribute__((always_inline)) {
            constexpr int r = decltype(rc)::value;
            T[r] = pvHalves<r % 2 == 0>(A[r / 2][s], A[r / 2][s + 1]);
        });
        pvDft<Q>(T, o);
        unrollFor<0, Q>([&](auto tc) __attribute__((always_inline)) {
            constexpr int t = decltype(tc)::value;
            y[(s + P * t) / 2] = o[t];
        });
    });
}

/// Both arrays 32-byte aligned: one 32-byte move per vector.
struct PvAligned {
    static BRM_AVX_INLINE Pv load(const double* p) { return _mm256_load_pd(p); }
    static BRM_AVX_INLINE void store(double* p, Pv v) { _mm256_store_pd(p, v); }
};
/// Otherwise: every vector moved as two 16-byte halves.
struct PvHalvesAccess {
    static BRM_AVX_INLINE Pv load(const double* p) {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p)), _mm_loadu_pd(p + 2), 1);
    }
    static BRM_AVX_INLINE void store(double* p, Pv v) {
        _mm_storeu_pd(p, _mm256_castpd256_pd128(v));
        _mm_storeu_pd(p + 2, _mm256_extractf128_pd(v, 1));
    }
};

/// Reads every vector (times f when scaled), transforms, stores.
template <int P, int Q, bool kScaled, class Access>
BRM_AVX_INLINE void pvInverseWith(const double* src, double* dst, double f) {
    constexpr int kVectors = P * Q / 2;
    Pv z[kVectors], y[kVectors];
    unrollFor<0, kVectors>([&](auto jc) __attribute__((always_inline)) {
        constexpr int j = decltype(jc)::value;
        const Pv v = Access::load(src + 4 * j);
        if constexpr (kScaled)
            z[j] = pvMulReal(v, f);
        else
            z[j] = v;
    });
    pvInverseFactored<P, Q>(z, y);
    unrollFor<0, kVectors>([&](auto jc) __attribute__((always_inline)) {
        constexpr int j = decltype(jc)::value;
        Access::store(dst + 4 * j, y[j]);
    });
}

template <int P, int Q, bool kScaled>
BRM_AVX_INLINE void pvInverseKernel(const double* src, double* dst, double f) {
    if (((reinterpret_cast<uintptr_t>(src) | reinterpret_cast<uintptr_t>(dst)) & 31u) == 0)
        pvInverseWith<P, Q, kScaled, PvAligned>(src, dst, f);
    else
        pvInverseWith<P, Q, kScaled, PvHalvesAccess>(src, dst, f);
}

#undef BRM_AVX_INLINE

} // namespace

void realDftDirectInverse2_avx(const double* src, double* dst) { realInverseKernel<4, false>(src, dst, 1.0); }
void realDftDirectInverseScaled2_avx(const double* src, double* dst, double s) {
    realInverseKernel<4, true>(src, dst, s);
}
void realDftDirectInverse3_avx(const double* src, double* dst) { realInverseKernel<8, false>(src, dst, 1.0); }
void realDftDirectInverseScaled3_avx(const double* src, double* dst, double s) {
    realInverseKernel<8, true>(src, dst, s);
}
void realDftDirectInverse4_avx(const double* src, double* dst) { realInverseKernel<16, false>(src, dst, 1.0); }
void realDftDirectInverseScaled4_avx(const double* src, double* dst, double s) {
    realInverseKernel<16, true>(src, dst, s);
}
void realDftDirectInverse5_avx(const double* src, double* dst) { realInverseKernel<32, false>(src, dst, 1.0); }
void realDftDirectInverseScaled5_avx(const double* src, double* dst, double s) {
    realInverseKernel<32, true>(src, dst, s);
}

void fftHalfComplexInverse3_avx(const double* src, double* dst) { complexInverseKernel<4, false>(src, dst, 1.0); }
void fftHalfComplexInverseScaled3_avx(const double* src, double* dst, double s) {
    complexInverseKernel<4, true>(src, dst, s);
}
void fftHalfComplexInverse4_avx(const double* src, double* dst) { pvInverseKernel<4, 2, false>(src, dst, 1.0); }
void fftHalfComplexInverseScaled4_avx(const double* src, double* dst, double s) {
    pvInverseKernel<4, 2, true>(src, dst, s);
}
void fftHalfComplexInverse5_avx(const double* src, double* dst) { pvInverseKernel<4, 4, false>(src, dst, 1.0); }
void fftHalfComplexInverseScaled5_avx(const double* src, double* dst, double s) {
    pvInverseKernel<4, 4, true>(src, dst, s);
}
void fftHalfComplexInverse6_avx(const double* src, double* dst) { pvInverseKernel<4, 8, false>(src, dst, 1.0); }
void fftHalfComplexInverseScaled6_avx(const double* src, double* dst, double s) {
    pvInverseKernel<4, 8, true>(src, dst, s);
}
void fftHalfComplexInverse7_avx(const double* src, double* dst) { pvInverseKernel<8, 8, false>(src, dst, 1.0); }
void fftHalfComplexInverseScaled7_avx(const double* src, double* dst, double s) {
    pvInverseKernel<8, 8, true>(src, dst, s);
}

} // namespace brm::fft::l5
