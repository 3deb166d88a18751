// Inverse small-order real FFT kernels of processor level 3 (SSSE3 with
// MOVBE): orders 2 to 5, the computation of the other levels' inverse real
// kernels operation for operation (the same bits). Compiled with exactly that
// level's flags.
#include "FFT/InverseKernels.h"
#include "FFT/SmallKernelConstants.h"

#include <cstdint>
#include <tmmintrin.h>

namespace brm::fft::l3 {
namespace {
#define BRM_FFT_LEVEL_TU
#include "FFT/InverseKernelsAlgorithms.inl"
#undef BRM_FFT_LEVEL_TU
} // namespace

void realDftDirectInverse2_movbe(const double* src, double* dst) { realInverseKernel<4, false>(src, dst, 1.0); }
void realDftDirectInverseScaled2_movbe(const double* src, double* dst, double s) {
    realInverseKernel<4, true>(src, dst, s);
}
void realDftDirectInverse3_movbe(const double* src, double* dst) { realInverseKernel<8, false>(src, dst, 1.0); }
void realDftDirectInverseScaled3_movbe(const double* src, double* dst, double s) {
    realInverseKernel<8, true>(src, dst, s);
}
void realDftDirectInverse4_movbe(const double* src, double* dst) { realInverseKernel<16, false>(src, dst, 1.0); }
void realDftDirectInverseScaled4_movbe(const double* src, double* dst, double s) {
    realInverseKernel<16, true>(src, dst, s);
}
void realDftDirectInverse5_movbe(const double* src, double* dst) { realInverseKernel<32, false>(src, dst, 1.0); }
void realDftDirectInverseScaled5_movbe(const double* src, double* dst, double s) {
    realInverseKernel<32, true>(src, dst, s);
}

} // namespace brm::fft::l3
