// Small-order real and complex FFT kernels of processor level 3 (SSSE3 with
// MOVBE): a set of its own, orders 0 to 5 and complex sizes 2 to 32, and the
// inverse complex kernels of 4 to 32 points; the 1-point kernels are the
// shared level-0 ones. The direct kernels give the bits of every
// other level; the complex kernels of 4 points and more run a radix-4
// decimation in frequency with the nearest-double constants, scaled on their
// first stage, and may differ from the other levels in the last place.
// Compiled with exactly that level's flags.
#include "FFT/InverseKernels.h"
#include "FFT/SmallKernels.h"

#define BRM_FFT_SMALL_KERNELS_ALGORITHMS
#include "FFT/SmallKernelsAlgorithms.h"

namespace brm::fft::l3 {
namespace {

/// The inverse of the level's complex kernels: the forward kernel of the
/// conjugated input, conjugated. Sign flips are exact, so this is bit for bit
/// the same decimation with every twiddle conjugated and +i and -i exchanged.
template <int M, bool kScaled>
BRM_SMALL_KERNEL_INLINE void complexMovbeInverse(const double* src, double* dst, double s) {
    const V imagSign = _mm_set_pd(-0.0, 0.0);
    V z[M], y[M];
#pragma GCC unroll 64
    for (int n = 0; n < M; ++n)
        z[n] = _mm_xor_pd(AccessHalves::load(src + 2 * n), imagSign);
    Radix4DifMovbe::run<M, kScaled>(z, y, s);
#pragma GCC unroll 64
    for (int n = 0; n < M; ++n)
        AccessHalves::store(dst + 2 * n, _mm_xor_pd(y[n], imagSign));
}

} // namespace

void realDftDirect0_movbe(const double* src, double* dst) { directCopy(src, dst); }
void realDftDirectScaled0_movbe(const double* src, double* dst, double s) { directScaled0(src, dst, s); }
void realDftDirect1_movbe(const double* src, double* dst) { direct1<false>(src, dst, 1.0); }
void realDftDirectScaled1_movbe(const double* src, double* dst, double s) { direct1<true>(src, dst, s); }
void realDftDirectForward2_movbe(const double* src, double* dst) { direct2<false>(src, dst, 1.0); }
void realDftDirectForwardScaled2_movbe(const double* src, double* dst, double s) { direct2<true>(src, dst, s); }
void realDftDirectForward3_movbe(const double* src, double* dst) { direct3<false>(src, dst, 1.0); }
void realDftDirectForwardScaled3_movbe(const double* src, double* dst, double s) { direct3<true>(src, dst, s); }
void realDftDirectForward4_movbe(const double* src, double* dst) { direct4<false>(src, dst, 1.0); }
void realDftDirectForwardScaled4_movbe(const double* src, double* dst, double s) { direct4<true>(src, dst, s); }
void realDftDirectForward5_movbe(const double* src, double* dst) { direct5<false>(src, dst, 1.0); }
void realDftDirectForwardScaled5_movbe(const double* src, double* dst, double s) { direct5<true>(src, dst, s); }

void fftHalfComplex2_movbe(const double* src, double* dst) { complex2<false>(src, dst, 1.0); }
void fftHalfComplexScaled2_movbe(const double* src, double* dst, double s) { complex2<true>(src, dst, s); }
void fftHalfComplexForward3_movbe(const double* src, double* dst) { complexMovbe<4, false>(src, dst, 1.0); }
void fftHalfComplexForwardScaled3_movbe(const double* src, double* dst, double s) {
    complexMovbe<4, true>(src, dst, s);
}
void fftHalfComplexForward4_movbe(const double* src, double* dst) { complexMovbe<8, false>(src, dst, 1.0); }
void fftHalfComplexForwardScaled4_movbe(const double* src, double* dst, double s) {
    complexMovbe<8, true>(src, dst, s);
}
void fftHalfComplexForward5_movbe(const double* src, double* dst) { complexMovbe<16, false>(src, dst, 1.0); }
void fftHalfComplexForwardScaled5_movbe(const double* src, double* dst, double s) {
    complexMovbe<16, true>(src, dst, s);
}
void fftHalfComplexForward6_movbe(const double* src, double* dst) { complexMovbe<32, false>(src, dst, 1.0); }
void fftHalfComplexForwardScaled6_movbe(const double* src, double* dst, double s) {
    complexMovbe<32, true>(src, dst, s);
}

void fftHalfComplexInverse3_movbe(const double* src, double* dst) { complexMovbeInverse<4, false>(src, dst, 1.0); }
void fftHalfComplexInverseScaled3_movbe(const double* src, double* dst, double s) {
    complexMovbeInverse<4, true>(src, dst, s);
}
void fftHalfComplexInverse4_movbe(const double* src, double* dst) { complexMovbeInverse<8, false>(src, dst, 1.0); }
void fftHalfComplexInverseScaled4_movbe(const double* src, double* dst, double s) {
    complexMovbeInverse<8, true>(src, dst, s);
}
void fftHalfComplexInverse5_movbe(const double* src, double* dst) { complexMovbeInverse<16, false>(src, dst, 1.0); }
void fftHalfComplexInverseScaled5_movbe(const double* src, double* dst, double s) {
    complexMovbeInverse<16, true>(src, dst, s);
}
void fftHalfComplexInverse6_movbe(const double* src, double* dst) { complexMovbeInverse<32, false>(src, dst, 1.0); }
void fftHalfComplexInverseScaled6_movbe(const double* src, double* dst, double s) {
    complexMovbeInverse<32, true>(src, dst, s);
}

} // namespace brm::fft::l3
