// Inverse small-order real and complex FFT kernels of processor level 4
// (SSE4.1): orders 3 to 5 and complex sizes 4 to 32. The same computation as
// the level-0/1 members (the same bits). Compiled with exactly that level's
// flags.
#include "FFT/InverseKernels.h"
#include "FFT/SmallKernelConstants.h"

#include <cstdint>
#include <smmintrin.h>

namespace brm::fft::l4 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/InverseKernelsAlgorithms.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

// The first template argument is the transform length in real points, two to the power of the
// order in the name: order 3 gives 8, order 5 gives 32. With kScaled false the factor is passed as
// 1.0, only to fill the shared signature.
void realDftDirectInverse3_sse41(const double* src, double* dst) { realInverseKernel<8, false>(src, dst, 1.0); }
// Hands the caller's s to the same kernel with kScaled true, so scaling is chosen at compile time
// and not by testing s. Arguments are not checked here.
void realDftDirectInverseScaled3_sse41(const double* src, double* dst, double s) {
    realInverseKernel<8, true>(src, dst, s);
}
void realDftDirectInverse4_sse41(const double* src, double* dst) { realInverseKernel<16, false>(src, dst, 1.0); }
void realDftDirectInverseScaled4_sse41(const double* src, double* dst, double s) {
    realInverseKernel<16, true>(src, dst, s);
}
void realDftDirectInverse5_sse41(const double* src, double* dst) { realInverseKernel<32, false>(src, dst, 1.0); }
void realDftDirectInverseScaled5_sse41(const double* src, double* dst, double s) {
    realInverseKernel<32, true>(src, dst, s);
}

// The digit here is one more than log2 of the complex length: 3 selects 4 complex points, which
// are the 8 doubles of a real order-3 vector.
void fftHalfComplexInverse3_sse41(const double* src, double* dst) { complexInverseKernel<4, false>(src, dst, 1.0); }
void fftHalfComplexInverseScaled3_sse41(const double* src, double* dst, double s) {
    complexInverseKernel<4, true>(src, dst, s);
}
void fftHalfComplexInverse4_sse41(const double* src, double* dst) { complexInverseKernel<8, false>(src, dst, 1.0); }
void fftHalfComplexInverseScaled4_sse41(const double* src, double* dst, double s) {
    complexInverseKernel<8, true>(src, dst, s);
}
void fftHalfComplexInverse5_sse41(const double* src, double* dst) { complexInverseKernel<16, false>(src, dst, 1.0); }
void fftHalfComplexInverseScaled5_sse41(const double* src, double* dst, double s) {
    complexInverseKernel<16, true>(src, dst, s);
}
// The largest size here, 2^(6 - 1) = 32 complex points or 64 doubles; the direct real kernels
// above stop at order 5.
void fftHalfComplexInverse6_sse41(const double* src, double* dst) { complexInverseKernel<32, false>(src, dst, 1.0); }
void fftHalfComplexInverseScaled6_sse41(const double* src, double* dst, double s) {
    complexInverseKernel<32, true>(src, dst, s);
}

} // namespace brm::fft::l4
