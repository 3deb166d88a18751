// Small-order real and complex FFT kernels of processor level 5 (AVX). The
// direct kernels evaluate the expressions of the other levels in the same
// order (the same bits) in AVX encodings. The complex kernels of 8, 16 and 64
// points use the decompositions of this level (4 x 2, 4 x 4, 8 x 8) and their
// scaled forms multiply the inputs first; 4 points and the 32-point 4 x 8
// kernel compute what the other levels compute. Compiled with exactly that
// level's flags.
#include "FFT/SmallKernels.h"

#define BRM_FFT_SMALL_KERNELS_ALGORITHMS
#include "FFT/SmallKernelsAlgorithms.h"

namespace brm::fft::l5 {

void realDftDirectScaled0_avx(const double* src, double* dst, double s) { directScaled0(src, dst, s); }
void realDftDirect1_avx(const double* src, double* dst) { direct1<false>(src, dst, 1.0); }
void realDftDirectScaled1_avx(const double* src, double* dst, double s) { direct1<true>(src, dst, s); }
void realDftDirectForward2_avx(const double* src, double* dst) { direct2<false>(src, dst, 1.0); }
void realDftDirectForwardScaled2_avx(const double* src, double* dst, double s) { direct2<true>(src, dst, s); }
void realDftDirectForward3_avx(const double* src, double* dst) { direct3<false>(src, dst, 1.0); }
void realDftDirectForwardScaled3_avx(const double* src, double* dst, double s) { direct3<true>(src, dst, s); }
void realDftDirectForward4_avx(const double* src, double* dst) { direct4<false>(src, dst, 1.0); }
void realDftDirectForwardScaled4_avx(const double* src, double* dst, double s) { direct4<true>(src, dst, s); }
void realDftDirectForward5_avx(const double* src, double* dst) { direct5<false>(src, dst, 1.0); }
void realDftDirectForwardScaled5_avx(const double* src, double* dst, double s) { direct5<true>(src, dst, s); }

void fftHalfComplexScaled1_avx(const double* src, double* dst, double s) { complexScaled1(src, dst, s); }
void fftHalfComplex2_avx(const double* src, double* dst) { complex2<false>(src, dst, 1.0); }
void fftHalfComplexScaled2_avx(const double* src, double* dst, double s) { complex2<true>(src, dst, s); }

void fftHalfComplexForward3_avx(const double* src, double* dst) { complexAvx<Dft4, ScalePlace::None>(src, dst, 1.0); }
void fftHalfComplexForwardScaled3_avx(const double* src, double* dst, double s) {
    complexAvx<Dft4, ScalePlace::Outputs>(src, dst, s);
}
void fftHalfComplexForward4_avx(const double* src, double* dst) {
    complexAvx<Dft8FourByTwo, ScalePlace::None>(src, dst, 1.0);
}
void fftHalfComplexForwardScaled4_avx(const double* src, double* dst, double s) {
    complexAvx<Dft8FourByTwo, ScalePlace::Inputs>(src, dst, s);
}
void fftHalfComplexForward5_avx(const double* src, double* dst) {
    complexAvx<Dft16FourByFour, ScalePlace::None>(src, dst, 1.0);
}
void fftHalfComplexForwardScaled5_avx(const double* src, double* dst, double s) {
    complexAvx<Dft16FourByFour, ScalePlace::Inputs>(src, dst, s);
}
void fftHalfComplexForward6_avx(const double* src, double* dst) {
    complexAvx<Dft32FourByEight<true>, ScalePlace::None>(src, dst, 1.0);
}
void fftHalfComplexForwardScaled6_avx(const double* src, double* dst, double s) {
    complexAvx<Dft32FourByEight<true>, ScalePlace::Inputs>(src, dst, s);
}
void fftHalfComplexForward7_avx(const double* src, double* dst) {
    complexAvx<Dft64EightByEight, ScalePlace::None>(src, dst, 1.0);
}
void fftHalfComplexForwardScaled7_avx(const double* src, double* dst, double s) {
    complexAvx<Dft64EightByEight, ScalePlace::Inputs>(src, dst, s);
}

} // namespace brm::fft::l5
