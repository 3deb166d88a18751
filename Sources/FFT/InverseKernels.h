#pragma once
// Straight-line inverse kernels of the short real FFTs and the inverse kernel
// tables of every level.
//
// Real inverse of order 2 to 5: from the packed spectrum of N = 2^order
// doubles (X0, X(N/2), Re X1, Im X1, ..., Re X(N/2-1), Im X(N/2-1)) the N
// values x[n] = sum over all N bins of X(k) e^(+2 pi i kn/N), the bins above
// N/2 taken as conjugates, unnormalised. Complex inverse of M points:
// y[n] = sum of z[k] e^(+2 pi i kn/M), natural order, unnormalised. Members
// are named after the real order they serve, as the forward members
// (FFT/SmallKernels.h): fftHalfComplexInverse<o> transforms 2^(o-1) complex
// values.
//
// Contracts shared by every kernel:
// - (src, dst) or, scaled, (src, dst, s). dst equals src or does not overlap
//   it; any 8-byte alignment. In place and out of place give the same bits,
//   whatever the alignment. Exactly the N doubles (2M for complex) of dst are
//   written; src is only read.
// - One rounding per addition, subtraction and multiplication, no fused
//   multiply-add; multiplications by +-i are exchanges with a sign flip. The
//   constants are the nearest doubles (kSmallKernelSinNearest).
// - No checks, no state, no allocation, no loop: any thread, any number at
//   once on separate buffers. Infinities and NaNs follow the arithmetic.
//
// Scaling:
// - Real kernels of every level multiply each of the N first-stage sums and
//   differences by s right after forming it.
// - Complex kernels of levels 0 to 4, and the level-5 4-point kernel,
//   multiply every output by s just before storing it (bit for bit s times
//   the unscaled result); the level-5 kernels of 8 to 64 points multiply every
//   input by s when loading it (bit for bit the unscaled kernel of the scaled
//   input). With s = 1 every scaled kernel gives its unscaled twin's bits.
//
// Bit promises: the members of levels 0/1, 2 and 4 run the same computation
// (identical bits), and so do the real ones of level 3, whose complex ones are
// its forward kernels conjugated (first-stage scaling as those); the level-5 real kernels and its 4-point kernel
// compute what the other levels compute; its 8- to 64-point kernels run 4 x 2, 4 x 4, 4 x 8 and 8 x 8 factorisations on
// two complex values per 256-bit vector.
//
// Each level's members are compiled with exactly that level's flags in its own
// namespace and may run only on a processor of that level.
#include "FFT/SmallKernels.h"

#include <cstdint>

namespace brm::fft {

namespace l0 { // levels 0 and 1; realDftDirectInverse2 and its scaled twin serve levels 2 and 4 too
void realDftDirectInverse2(const double* src, double* dst);
void realDftDirectInverseScaled2(const double* src, double* dst, double s);
void realDftDirectInverse3(const double* src, double* dst);
void realDftDirectInverseScaled3(const double* src, double* dst, double s);
void realDftDirectInverse4(const double* src, double* dst);
void realDftDirectInverseScaled4(const double* src, double* dst, double s);
void realDftDirectInverse5(const double* src, double* dst);
void realDftDirectInverseScaled5(const double* src, double* dst, double s);
void fftHalfComplexInverse3(const double* src, double* dst); // 4 points
void fftHalfComplexInverseScaled3(const double* src, double* dst, double s);
void fftHalfComplexInverse4(const double* src, double* dst); // 8 points
void fftHalfComplexInverseScaled4(const double* src, double* dst, double s);
void fftHalfComplexInverse5(const double* src, double* dst); // 16 points
void fftHalfComplexInverseScaled5(const double* src, double* dst, double s);
void fftHalfComplexInverse6(const double* src, double* dst); // 32 points
void fftHalfComplexInverseScaled6(const double* src, double* dst, double s);
} // namespace l0

namespace l2 { // SSSE3
void realDftDirectInverse3_ssse3(const double* src, double* dst);
void realDftDirectInverseScaled3_ssse3(const double* src, double* dst, double s);
void realDftDirectInverse4_ssse3(const double* src, double* dst);
void realDftDirectInverseScaled4_ssse3(const double* src, double* dst, double s);
void realDftDirectInverse5_ssse3(const double* src, double* dst);
void realDftDirectInverseScaled5_ssse3(const double* src, double* dst, double s);
void fftHalfComplexInverse3_ssse3(const double* src, double* dst);
void fftHalfComplexInverseScaled3_ssse3(const double* src, double* dst, double s);
void fftHalfComplexInverse4_ssse3(const double* src, double* dst);
void fftHalfComplexInverseScaled4_ssse3(const double* src, double* dst, double s);
void fftHalfComplexInverse5_ssse3(const double* src, double* dst);
void fftHalfComplexInverseScaled5_ssse3(const double* src, double* dst, double s);
void fftHalfComplexInverse6_ssse3(const double* src, double* dst);
void fftHalfComplexInverseScaled6_ssse3(const double* src, double* dst, double s);
} // namespace l2

namespace l3 { // SSSE3 with MOVBE: the real kernels give the bits of the others; the complex ones
               // conjugate the level's forward kernels (FFT/SmallKernels.h)
void realDftDirectInverse2_movbe(const double* src, double* dst);
void realDftDirectInverseScaled2_movbe(const double* src, double* dst, double s);
void realDftDirectInverse3_movbe(const double* src, double* dst);
void realDftDirectInverseScaled3_movbe(const double* src, double* dst, double s);
void realDftDirectInverse4_movbe(const double* src, double* dst);
void realDftDirectInverseScaled4_movbe(const double* src, double* dst, double s);
void realDftDirectInverse5_movbe(const double* src, double* dst);
void realDftDirectInverseScaled5_movbe(const double* src, double* dst, double s);
void fftHalfComplexInverse3_movbe(const double* src, double* dst); // 4 points
void fftHalfComplexInverseScaled3_movbe(const double* src, double* dst, double s);
void fftHalfComplexInverse4_movbe(const double* src, double* dst); // 8 points
void fftHalfComplexInverseScaled4_movbe(const double* src, double* dst, double s);
void fftHalfComplexInverse5_movbe(const double* src, double* dst); // 16 points
void fftHalfComplexInverseScaled5_movbe(const double* src, double* dst, double s);
void fftHalfComplexInverse6_movbe(const double* src, double* dst); // 32 points
void fftHalfComplexInverseScaled6_movbe(const double* src, double* dst, double s);
} // namespace l3

namespace l4 { // SSE4.1
void realDftDirectInverse3_sse41(const double* src, double* dst);
void realDftDirectInverseScaled3_sse41(const double* src, double* dst, double s);
void realDftDirectInverse4_sse41(const double* src, double* dst);
void realDftDirectInverseScaled4_sse41(const double* src, double* dst, double s);
void realDftDirectInverse5_sse41(const double* src, double* dst);
void realDftDirectInverseScaled5_sse41(const double* src, double* dst, double s);
void fftHalfComplexInverse3_sse41(const double* src, double* dst);
void fftHalfComplexInverseScaled3_sse41(const double* src, double* dst, double s);
void fftHalfComplexInverse4_sse41(const double* src, double* dst);
void fftHalfComplexInverseScaled4_sse41(const double* src, double* dst, double s);
void fftHalfComplexInverse5_sse41(const double* src, double* dst);
void fftHalfComplexInverseScaled5_sse41(const double* src, double* dst, double s);
void fftHalfComplexInverse6_sse41(const double* src, double* dst);
void fftHalfComplexInverseScaled6_sse41(const double* src, double* dst, double s);
} // namespace l4

namespace l5 { // AVX
void realDftDirectInverse2_avx(const double* src, double* dst);
void realDftDirectInverseScaled2_avx(const double* src, double* dst, double s);
void realDftDirectInverse3_avx(const double* src, double* dst);
void realDftDirectInverseScaled3_avx(const double* src, double* dst, double s);
void realDftDirectInverse4_avx(const double* src, double* dst);
void realDftDirectInverseScaled4_avx(const double* src, double* dst, double s);
void realDftDirectInverse5_avx(const double* src, double* dst); // in the table, reached by no driver
void realDftDirectInverseScaled5_avx(const double* src, double* dst, double s);
void fftHalfComplexInverse3_avx(const double* src, double* dst); // 4 points, 128-bit vectors
void fftHalfComplexInverseScaled3_avx(const double* src, double* dst, double s);
void fftHalfComplexInverse4_avx(const double* src, double* dst); // 8 points, 4 x 2
void fftHalfComplexInverseScaled4_avx(const double* src, double* dst, double s);
void fftHalfComplexInverse5_avx(const double* src, double* dst); // 16 points, 4 x 4
void fftHalfComplexInverseScaled5_avx(const double* src, double* dst, double s);
void fftHalfComplexInverse6_avx(const double* src, double* dst); // 32 points, 4 x 8
void fftHalfComplexInverseScaled6_avx(const double* src, double* dst, double s);
void fftHalfComplexInverse7_avx(const double* src, double* dst); // 64 points, 8 x 8
void fftHalfComplexInverseScaled7_avx(const double* src, double* dst, double s);
} // namespace l5

// The inverse tables of every level in the slot layout of
// FFT/SmallKernels.h; the members of orders 0 and 1 and of complex sizes 1
// and 2 are the forward table's own. Constant data: they splice into
// realDftSmallKernelTables through BRM_FFT_INVERSE_KERNEL_SLOTS_24/26.

constexpr int32_t kRealDftInverseKernelCount = 24;
constexpr int32_t kRealDftInverseKernelCountAvx = 26;

namespace inverse_kernels_detail {
constexpr RealDftSmallKernelSlot P(SmallKernelFn fn) { return {.plain = fn}; }
constexpr RealDftSmallKernelSlot S(SmallScaledKernelFn fn) { return {.scaled = fn}; }
} // namespace inverse_kernels_detail

// clang-format off
inline constexpr RealDftSmallKernelSlot realDftInverseKernels[kRealDftInverseKernelCount] = {
    inverse_kernels_detail::P(l0::realDftDirect0), inverse_kernels_detail::P(l0::realDftDirect1),
    inverse_kernels_detail::P(l0::realDftDirectInverse2), inverse_kernels_detail::P(l0::realDftDirectInverse3),
    inverse_kernels_detail::P(l0::realDftDirectInverse4), inverse_kernels_detail::P(l0::realDftDirectInverse5),
    inverse_kernels_detail::S(l0::realDftDirectScaled0), inverse_kernels_detail::S(l0::realDftDirectScaled1),
    inverse_kernels_detail::S(l0::realDftDirectInverseScaled2), inverse_kernels_detail::S(l0::realDftDirectInverseScaled3),
    inverse_kernels_detail::S(l0::realDftDirectInverseScaled4), inverse_kernels_detail::S(l0::realDftDirectInverseScaled5),
    inverse_kernels_detail::P(l0::fftHalfComplex1), inverse_kernels_detail::P(l0::fftHalfComplex2),
    inverse_kernels_detail::P(l0::fftHalfComplexInverse3), inverse_kernels_detail::P(l0::fftHalfComplexInverse4),
    inverse_kernels_detail::P(l0::fftHalfComplexInverse5), inverse_kernels_detail::P(l0::fftHalfComplexInverse6),
    inverse_kernels_detail::S(l0::fftHalfComplexScaled1), inverse_kernels_detail::S(l0::fftHalfComplexScaled2),
    inverse_kernels_detail::S(l0::fftHalfComplexInverseScaled3), inverse_kernels_detail::S(l0::fftHalfComplexInverseScaled4),
    inverse_kernels_detail::S(l0::fftHalfComplexInverseScaled5), inverse_kernels_detail::S(l0::fftHalfComplexInverseScaled6),
};

inline constexpr RealDftSmallKernelSlot realDftInverseKernels_ssse3[kRealDftInverseKernelCount] = {
    inverse_kernels_detail::P(l0::realDftDirect0), inverse_kernels_detail::P(l0::realDftDirect1),
    inverse_kernels_detail::P(l0::realDftDirectInverse2), inverse_kernels_detail::P(l2::realDftDirectInverse3_ssse3),
    inverse_kernels_detail::P(l2::realDftDirectInverse4_ssse3), inverse_kernels_detail::P(l2::realDftDirectInverse5_ssse3),
    inverse_kernels_detail::S(l0::realDftDirectScaled0), inverse_kernels_detail::S(l0::realDftDirectScaled1),
    inverse_kernels_detail::S(l0::realDftDirectInverseScaled2), inverse_kernels_detail::S(l2::realDftDirectInverseScaled3_ssse3),
    inverse_kernels_detail::S(l2::realDftDirectInverseScaled4_ssse3), inverse_kernels_detail::S(l2::realDftDirectInverseScaled5_ssse3),
    inverse_kernels_detail::P(l0::fftHalfComplex1), inverse_kernels_detail::P(l0::fftHalfComplex2),
    inverse_kernels_detail::P(l2::fftHalfComplexInverse3_ssse3), inverse_kernels_detail::P(l2::fftHalfComplexInverse4_ssse3),
    inverse_kernels_detail::P(l2::fftHalfComplexInverse5_ssse3), inverse_kernels_detail::P(l2::fftHalfComplexInverse6_ssse3),
    inverse_kernels_detail::S(l0::fftHalfComplexScaled1), inverse_kernels_detail::S(l0::fftHalfComplexScaled2),
    inverse_kernels_detail::S(l2::fftHalfComplexInverseScaled3_ssse3), inverse_kernels_detail::S(l2::fftHalfComplexInverseScaled4_ssse3),
    inverse_kernels_detail::S(l2::fftHalfComplexInverseScaled5_ssse3), inverse_kernels_detail::S(l2::fftHalfComplexInverseScaled6_ssse3),
};

inline constexpr RealDftSmallKernelSlot realDftInverseKernels_sse41[kRealDftInverseKernelCount] = {
    inverse_kernels_detail::P(l0::realDftDirect0), inverse_kernels_detail::P(l0::realDftDirect1),
    inverse_kernels_detail::P(l0::realDftDirectInverse2), inverse_kernels_detail::P(l4::realDftDirectInverse3_sse41),
    inverse_kernels_detail::P(l4::realDftDirectInverse4_sse41), inverse_kernels_detail::P(l4::realDftDirectInverse5_sse41),
    inverse_kernels_detail::S(l0::realDftDirectScaled0), inverse_kernels_detail::S(l0::realDftDirectScaled1),
    inverse_kernels_detail::S(l0::realDftDirectInverseScaled2), inverse_kernels_detail::S(l4::realDftDirectInverseScaled3_sse41),
    inverse_kernels_detail::S(l4::realDftDirectInverseScaled4_sse41), inverse_kernels_detail::S(l4::realDftDirectInverseScaled5_sse41),
    inverse_kernels_detail::P(l0::fftHalfComplex1), inverse_kernels_detail::P(l0::fftHalfComplex2),
    inverse_kernels_detail::P(l4::fftHalfComplexInverse3_sse41), inverse_kernels_detail::P(l4::fftHalfComplexInverse4_sse41),
    inverse_kernels_detail::P(l4::fftHalfComplexInverse5_sse41), inverse_kernels_detail::P(l4::fftHalfComplexInverse6_sse41),
    inverse_kernels_detail::S(l0::fftHalfComplexScaled1), inverse_kernels_detail::S(l0::fftHalfComplexScaled2),
    inverse_kernels_detail::S(l4::fftHalfComplexInverseScaled3_sse41), inverse_kernels_detail::S(l4::fftHalfComplexInverseScaled4_sse41),
    inverse_kernels_detail::S(l4::fftHalfComplexInverseScaled5_sse41), inverse_kernels_detail::S(l4::fftHalfComplexInverseScaled6_sse41),
};

inline constexpr RealDftSmallKernelSlot realDftInverseKernels_movbe[kRealDftInverseKernelCount] = {
    inverse_kernels_detail::P(l3::realDftDirect0_movbe), inverse_kernels_detail::P(l3::realDftDirect1_movbe),
    inverse_kernels_detail::P(l3::realDftDirectInverse2_movbe), inverse_kernels_detail::P(l3::realDftDirectInverse3_movbe),
    inverse_kernels_detail::P(l3::realDftDirectInverse4_movbe), inverse_kernels_detail::P(l3::realDftDirectInverse5_movbe),
    inverse_kernels_detail::S(l3::realDftDirectScaled0_movbe), inverse_kernels_detail::S(l3::realDftDirectScaled1_movbe),
    inverse_kernels_detail::S(l3::realDftDirectInverseScaled2_movbe), inverse_kernels_detail::S(l3::realDftDirectInverseScaled3_movbe),
    inverse_kernels_detail::S(l3::realDftDirectInverseScaled4_movbe), inverse_kernels_detail::S(l3::realDftDirectInverseScaled5_movbe),
    inverse_kernels_detail::P(l0::fftHalfComplex1), inverse_kernels_detail::P(l3::fftHalfComplex2_movbe),
    inverse_kernels_detail::P(l3::fftHalfComplexInverse3_movbe), inverse_kernels_detail::P(l3::fftHalfComplexInverse4_movbe),
    inverse_kernels_detail::P(l3::fftHalfComplexInverse5_movbe), inverse_kernels_detail::P(l3::fftHalfComplexInverse6_movbe),
    inverse_kernels_detail::S(l0::fftHalfComplexScaled1), inverse_kernels_detail::S(l3::fftHalfComplexScaled2_movbe),
    inverse_kernels_detail::S(l3::fftHalfComplexInverseScaled3_movbe), inverse_kernels_detail::S(l3::fftHalfComplexInverseScaled4_movbe),
    inverse_kernels_detail::S(l3::fftHalfComplexInverseScaled5_movbe), inverse_kernels_detail::S(l3::fftHalfComplexInverseScaled6_movbe),
};

// Level 5: complex groups of 1 to 64 points (slots 12-18 and 19-25).
inline constexpr RealDftSmallKernelSlot realDftInverseKernels_avx[kRealDftInverseKernelCountAvx] = {
    inverse_kernels_detail::P(l0::realDftDirect0), inverse_kernels_detail::P(l5::realDftDirect1_avx),
    inverse_kernels_detail::P(l5::realDftDirectInverse2_avx), inverse_kernels_detail::P(l5::realDftDirectInverse3_avx),
    inverse_kernels_detail::P(l5::realDftDirectInverse4_avx), inverse_kernels_detail::P(l5::realDftDirectInverse5_avx),
    inverse_kernels_detail::S(l5::realDftDirectScaled0_avx), inverse_kernels_detail::S(l5::realDftDirectScaled1_avx),
    inverse_kernels_detail::S(l5::realDftDirectInverseScaled2_avx), inverse_kernels_detail::S(l5::realDftDirectInverseScaled3_avx),
    inverse_kernels_detail::S(l5::realDftDirectInverseScaled4_avx), inverse_kernels_detail::S(l5::realDftDirectInverseScaled5_avx),
    inverse_kernels_detail::P(l0::fftHalfComplex1), inverse_kernels_detail::P(l5::fftHalfComplex2_avx),
    inverse_kernels_detail::P(l5::fftHalfComplexInverse3_avx), inverse_kernels_detail::P(l5::fftHalfComplexInverse4_avx),
    inverse_kernels_detail::P(l5::fftHalfComplexInverse5_avx), inverse_kernels_detail::P(l5::fftHalfComplexInverse6_avx),
    inverse_kernels_detail::P(l5::fftHalfComplexInverse7_avx),
    inverse_kernels_detail::S(l5::fftHalfComplexScaled1_avx), inverse_kernels_detail::S(l5::fftHalfComplexScaled2_avx),
    inverse_kernels_detail::S(l5::fftHalfComplexInverseScaled3_avx), inverse_kernels_detail::S(l5::fftHalfComplexInverseScaled4_avx),
    inverse_kernels_detail::S(l5::fftHalfComplexInverseScaled5_avx), inverse_kernels_detail::S(l5::fftHalfComplexInverseScaled6_avx),
    inverse_kernels_detail::S(l5::fftHalfComplexInverseScaled7_avx),
};
// clang-format on

/// The slots of one of the tables above, comma-separated, for the initialiser
/// of realDftSmallKernelTables: BRM_FFT_INVERSE_KERNEL_SLOTS_24(realDftInverseKernels)
/// stands for its 24 slots in order.
#define BRM_FFT_INVERSE_KERNEL_SLOTS_24(t)                                                                             \
    t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11], t[12], t[13], t[14], t[15], t[16],       \
        t[17], t[18], t[19], t[20], t[21], t[22], t[23]
#define BRM_FFT_INVERSE_KERNEL_SLOTS_26(t) BRM_FFT_INVERSE_KERNEL_SLOTS_24(t), t[24], t[25]

} // namespace brm::fft
