// Small-order real and complex FFT kernels of processor levels 0 and 1 (SSE2
// instructions only), and the members that the tables share with levels 2
// and 4 (orders 0 and 1, complex sizes 1 and 2, order 2) and with every level
// (the order-0 and 1-point copies). Compiled with exactly that level's flags.
#include "FFT/SmallKernels.h"

#define BRM_FFT_SMALL_KERNELS_ALGORITHMS
#include "FFT/SmallKernelsAlgorithms.h"

namespace brm::fft::l0 {

// Maps each small order to a shared forward kernel, so a caller can pick a function by order and
// by whether a factor applies. Unscaled members pass 1.0 with a false flag where the kernel takes
// one, and scaled members pass true with s. The smallest sizes use plain copy or scale routines
// instead, because a 1-point transform leaves its input unchanged. No member returns a status or
// keeps state.
void realDftDirect0(const double* src, double* dst) { directCopy(src, dst); }
void realDftDirectScaled0(const double* src, double* dst, double s) { directScaled0(src, dst, s); }
void realDftDirect1(const double* src, double* dst) { direct1<false>(src, dst, 1.0); }
void realDftDirectScaled1(const double* src, double* dst, double s) { direct1<true>(src, dst, s); }
// The boolean selects the scaled body at compile time, so the 1.0 given here only fills the shared
// signature.
void realDftDirectForward2(const double* src, double* dst) { direct2<false>(src, dst, 1.0); }
void realDftDirectForwardScaled2(const double* src, double* dst, double s) { direct2<true>(src, dst, s); }
void realDftDirectForward3(const double* src, double* dst) { direct3<false>(src, dst, 1.0); }
void realDftDirectForwardScaled3(const double* src, double* dst, double s) { direct3<true>(src, dst, s); }
void realDftDirectForward4(const double* src, double* dst) { direct4<false>(src, dst, 1.0); }
void realDftDirectForwardScaled4(const double* src, double* dst, double s) { direct4<true>(src, dst, s); }
void realDftDirectForward5(const double* src, double* dst) { direct5<false>(src, dst, 1.0); }
void realDftDirectForwardScaled5(const double* src, double* dst, double s) { direct5<true>(src, dst, s); }

// Complex suffixes run one above the base-2 logarithm of the size: suffix 1 is 1 point, suffix 2
// is 2 points and suffix 6 is 32 points.
void fftHalfComplex1(const double* src, double* dst) { complexCopy1(src, dst); }
void fftHalfComplexScaled1(const double* src, double* dst, double s) { complexScaled1(src, dst, s); }
void fftHalfComplex2(const double* src, double* dst) { complex2<false>(src, dst, 1.0); }
void fftHalfComplexScaled2(const double* src, double* dst, double s) { complex2<true>(src, dst, s); }
// From 4 points up, the butterfly is a type argument of one common wrapper, and the second
// argument is the scaling flag.
void fftHalfComplexForward3(const double* src, double* dst) { complexLowerLevels<Dft4, false>(src, dst, 1.0); }
void fftHalfComplexForwardScaled3(const double* src, double* dst, double s) {
    complexLowerLevels<Dft4, true>(src, dst, s);
}
void fftHalfComplexForward4(const double* src, double* dst) { complexLowerLevels<Dft8TwoByFour, false>(src, dst, 1.0); }
void fftHalfComplexForwardScaled4(const double* src, double* dst, double s) {
    complexLowerLevels<Dft8TwoByFour, true>(src, dst, s);
}
void fftHalfComplexForward5(const double* src, double* dst) {
    complexLowerLevels<Dft16SplitRadix, false>(src, dst, 1.0);
}
void fftHalfComplexForwardScaled5(const double* src, double* dst, double s) {
    complexLowerLevels<Dft16SplitRadix, true>(src, dst, s);
}
// The false inside Dft32FourByEight belongs to the butterfly and stays the same in the scaled
// member; only the outer flag selects scaling.
void fftHalfComplexForward6(const double* src, double* dst) {
    complexLowerLevels<Dft32FourByEight<false>, false>(src, dst, 1.0);
}
void fftHalfComplexForwardScaled6(const double* src, double* dst, double s) {
    complexLowerLevels<Dft32FourByEight<false>, true>(src, dst, s);
}

} // namespace brm::fft::l0
