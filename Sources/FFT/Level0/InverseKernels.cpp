// Inverse small-order real and complex FFT kernels of processor levels 0 and 1
// (SSE2 instructions only): orders 2 to 5 and complex sizes 4 to 32. The
// order-2 members serve levels 2 and 4 as well. Compiled with exactly that
// level's flags.
#include "FFT/InverseKernels.h"
#include "FFT/SmallKernelConstants.h"

#include <cstdint>
#include <emmintrin.h>

namespace brm::fft::l0 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/InverseKernelsAlgorithms.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

// Gives each small size a plain function around one of two inverse kernel templates, so the length
// and the scaling choice are fixed at compile time. For the real members the first template
// argument is 2 to the order: order 5 runs the 32 form. Unscaled members pass flag false with a
// factor of 1.0, scaled members pass true and forward s. The .inl sits inside the unnamed
// namespace, so what it defines has internal linkage and cannot be merged at link time with a copy
// built under another level's flags.
void realDftDirectInverse2(const double* src, double* dst) { realInverseKernel<4, false>(src, dst, 1.0); }
void realDftDirectInverseScaled2(const double* src, double* dst, double s) { realInverseKernel<4, true>(src, dst, s); }
void realDftDirectInverse3(const double* src, double* dst) { realInverseKernel<8, false>(src, dst, 1.0); }
void realDftDirectInverseScaled3(const double* src, double* dst, double s) { realInverseKernel<8, true>(src, dst, s); }
void realDftDirectInverse4(const double* src, double* dst) { realInverseKernel<16, false>(src, dst, 1.0); }
void realDftDirectInverseScaled4(const double* src, double* dst, double s) { realInverseKernel<16, true>(src, dst, s); }
void realDftDirectInverse5(const double* src, double* dst) { realInverseKernel<32, false>(src, dst, 1.0); }
void realDftDirectInverseScaled5(const double* src, double* dst, double s) { realInverseKernel<32, true>(src, dst, s); }

// The suffix is one more than the base-2 logarithm of the complex size: suffix 3 runs 4 points,
// which is 8 doubles, and suffix 6 runs 32 points.
void fftHalfComplexInverse3(const double* src, double* dst) { complexInverseKernel<4, false>(src, dst, 1.0); }
void fftHalfComplexInverseScaled3(const double* src, double* dst, double s) {
    complexInverseKernel<4, true>(src, dst, s);
}
void fftHalfComplexInverse4(const double* src, double* dst) { complexInverseKernel<8, false>(src, dst, 1.0); }
void fftHalfComplexInverseScaled4(const double* src, double* dst, double s) {
    complexInverseKernel<8, true>(src, dst, s);
}
void fftHalfComplexInverse5(const double* src, double* dst) { complexInverseKernel<16, false>(src, dst, 1.0); }
void fftHalfComplexInverseScaled5(const double* src, double* dst, double s) {
    complexInverseKernel<16, true>(src, dst, s);
}
void fftHalfComplexInverse6(const double* src, double* dst) { complexInverseKernel<32, false>(src, dst, 1.0); }
void fftHalfComplexInverseScaled6(const double* src, double* dst, double s) {
    complexInverseKernel<32, true>(src, dst, s);
}

} // namespace brm::fft::l0
