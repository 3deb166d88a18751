// Small-order real and complex FFT kernels of processor level 4 (SSE4.1): orders 3 to 5 and
// complex sizes 4 to 32. The same computation as the level-0/1 members (the
// same bits). Compiled with exactly that level's flags.
#include "FFT/SmallKernels.h"

#define BRM_FFT_SMALL_KERNELS_ALGORITHMS
#include "FFT/SmallKernelsAlgorithms.h"

namespace brm::fft::l4 {

// Binds the shared small-order templates to fixed-size entry points, so that size and scaling are
// settled at compile time and no call dispatches on either. The real kernels use one template per
// order, while the complex ones share a single driver and differ in the DFT type handed to it.
// Unscaled forms take the false instantiation with a neutral factor of 1.0, and scaled forms pass
// the caller's s.
void realDftDirectForward3_sse41(const double* src, double* dst) { direct3<false>(src, dst, 1.0); }
void realDftDirectForwardScaled3_sse41(const double* src, double* dst, double s) { direct3<true>(src, dst, s); }
void realDftDirectForward4_sse41(const double* src, double* dst) { direct4<false>(src, dst, 1.0); }
void realDftDirectForwardScaled4_sse41(const double* src, double* dst, double s) { direct4<true>(src, dst, s); }
void realDftDirectForward5_sse41(const double* src, double* dst) { direct5<false>(src, dst, 1.0); }
void realDftDirectForwardScaled5_sse41(const double* src, double* dst, double s) { direct5<true>(src, dst, s); }

// The suffix is the base-2 logarithm of the number of doubles, not of complex points: 4 complex
// points are 8 doubles, hence 3.
void fftHalfComplexForward3_sse41(const double* src, double* dst) { complexLowerLevels<Dft4, false>(src, dst, 1.0); }
void fftHalfComplexForwardScaled3_sse41(const double* src, double* dst, double s) {
    complexLowerLevels<Dft4, true>(src, dst, s);
}
void fftHalfComplexForward4_sse41(const double* src, double* dst) {
    complexLowerLevels<Dft8TwoByFour, false>(src, dst, 1.0);
}
void fftHalfComplexForwardScaled4_sse41(const double* src, double* dst, double s) {
    complexLowerLevels<Dft8TwoByFour, true>(src, dst, s);
}
void fftHalfComplexForward5_sse41(const double* src, double* dst) {
    complexLowerLevels<Dft16SplitRadix, false>(src, dst, 1.0);
}
void fftHalfComplexForwardScaled5_sse41(const double* src, double* dst, double s) {
    complexLowerLevels<Dft16SplitRadix, true>(src, dst, s);
}
// Here 32 complex points make 64 doubles, hence 6. The flag inside the DFT type is separate from
// the scaling flag after it and stays false in both forms.
void fftHalfComplexForward6_sse41(const double* src, double* dst) {
    complexLowerLevels<Dft32FourByEight<false>, false>(src, dst, 1.0);
}
void fftHalfComplexForwardScaled6_sse41(const double* src, double* dst, double s) {
    complexLowerLevels<Dft32FourByEight<false>, true>(src, dst, s);
}

} // namespace brm::fft::l4
