#pragma once
// Straight-line kernels of the short real FFTs and the tables the drivers
// reach them through.
//
// Real transforms of order 0 to 5 (N = 2^order doubles; up to order 4 at
// level 5) run as one direct kernel. Order 6 (orders 5 to 7 at level 5) runs a
// half-size complex kernel over the N/2 complex values z[n] = x[2n] + i x[2n+1]
// that the same memory holds; the driver then folds Z0 into X0 and X(N/2) and
// runs the real split.
//
// Contracts shared by every kernel:
// - Forward sign e^(-2 pi i nk/N), unnormalised. A direct kernel writes the
//   packed real spectrum X0, X(N/2), Re X1, Im X1, ..., Re X(N/2-1),
//   Im X(N/2-1) (order 0: X0; order 1: X0, X1). A half-size kernel of M points
//   writes Y0 .. Y(M-1) in natural order, real part first.
// - (src, dst) or, scaled, (src, dst, s). dst equals src or does not overlap
//   it; any 8-byte alignment. In place and out of place give the same bits,
//   whatever the alignment. Exactly the N doubles of dst are written; src is
//   only read when distinct.
// - One rounding per addition, subtraction and multiplication, no fused
//   multiply-add; multiplications by +-i are exchanges with a sign flip. The
//   constants are kSmallKernelSin (FFT/SmallKernelConstants.h).
// - No checks, no state, no allocation, no loop: any thread, any number at
//   once on separate buffers. Infinities and NaNs follow the arithmetic;
//   order 0 copies any bit pattern.
//
// Bit promises:
// - The direct kernels of every level evaluate the same expressions in the
//   same order: identical bits on all levels, unscaled and scaled.
// - The complex kernels of levels 0/1, 2 and 4 run the same computation
//   (identical bits). Level 5 decomposes 8, 16 and 64 points differently; its
//   1-, 2-, 4- and 32-point kernels give the bits of levels 0-4 for finite
//   nonzero values. Level 3 runs a radix-4 decimation in frequency from 4
//   points on, with the nearest-double constants (kSmallKernelSinNearest):
//   within rounding of the others, not bit for bit.
// - Scaled kernels: the direct ones multiply each first-stage sum and
//   difference by s right after forming it; the complex ones of levels 0, 2
//   and 4 and the level-5 ones of 1, 2 and 4 points multiply every output by s
//   last (bit for bit s times the unscaled result); the level-5 ones of 8
//   points and more multiply every input by s first (bit for bit the unscaled
//   kernel of the scaled input); the level-3 ones of 4 points and more
//   multiply their first-stage sums and differences. With s = 1 every scaled
//   kernel gives the unscaled bits.
//
// Each level's members are compiled with exactly that level's flags in its own
// namespace (l0: levels 0 and 1, l2, l3, l4, l5) and may run only on a
// processor of that level. Members without a level suffix in l0 also serve
// the other levels where the tables place them.
#include <cstdint>

namespace brm::fft {

/// Unscaled small kernel.
using SmallKernelFn = void (*)(const double* src, double* dst);
/// Scaled small kernel: the result multiplied by s.
using SmallScaledKernelFn = void (*)(const double* src, double* dst, double s);

/// One slot of a kernel table. The group of the slot says which member is
/// set: `plain` in the unscaled groups, `scaled` in the scaled groups.
union RealDftSmallKernelSlot {
    SmallKernelFn plain;
    SmallScaledKernelFn scaled;
};

// The ten tables, one after the other: forward levels 0/1, 2, 3, 4, 5, then
// inverse levels 0/1, 2, 3, 4, 5. Each has four groups:
//   slots 0-5:   direct, order = slot
//   slots 6-11:  direct scaled, order = slot - 6
//   slots 12-17: half-size complex of 2^(slot-12) points (real order slot - 11)
//   slots 18-23: the same, scaled
// Level 5 has one more complex size (64 points) in each complex group:
//   slots 12-18 and 19-25, 26 slots in all.
constexpr int32_t kRealDftSmallKernelTableCount = 10;
constexpr int32_t kRealDftSmallKernelSlotCount = 244;
constexpr int32_t kRealDftSmallKernelTableOffset[kRealDftSmallKernelTableCount] = {0,   24,  48,  72,  96,
                                                                                   122, 146, 170, 194, 218};
constexpr int32_t kRealDftSmallKernelTableSize[kRealDftSmallKernelTableCount] = {24, 24, 24, 24, 26,
                                                                                 24, 24, 24, 24, 26};

/// All 244 slots, every one filled; the members of orders 0 and 1 and of
/// complex sizes 1 and 2 (the same transform in both directions) stand in the
/// forward and the inverse table of their level.
extern const RealDftSmallKernelSlot realDftSmallKernelTables[kRealDftSmallKernelSlotCount];

/// Index (0-9) of the table of a processor level (0-5; 0 and 1 share) and
/// direction.
constexpr int32_t realDftSmallKernelTableIndex(int32_t level, bool inverse) {
    return (inverse ? 5 : 0) + (level <= 1 ? 0 : level - 1);
}

/// First slot of the table of a level and direction.
inline const RealDftSmallKernelSlot* realDftSmallKernelTable(int32_t level, bool inverse) {
    return realDftSmallKernelTables + kRealDftSmallKernelTableOffset[realDftSmallKernelTableIndex(level, inverse)];
}

/// Slot of the direct kernel of a real order (0-5), unscaled or scaled.
constexpr int32_t realDftDirectSlot(int32_t order, bool scaled) { return (scaled ? 6 : 0) + order; }

/// Slot of the half-size complex kernel that serves a real order (1-6; 1-7 at
/// level 5), i.e. of 2^(order-1) complex points.
constexpr int32_t realDftHalfComplexSlot(int32_t level, int32_t order, bool scaled) {
    return (scaled ? (level == 5 ? 19 : 18) : 12) + order - 1;
}

// Members. Names give the real order a kernel serves: realDftDirect...<order>
// transforms 2^order doubles, fftHalfComplex...<order> transforms 2^(order-1)
// complex values.

namespace l0 { // levels 0 and 1 (SSE2); the unsuffixed shared members serve levels 0-2 and 4
void realDftDirect0(const double* src, double* dst);                 // copy; every table but level 3's
void realDftDirectScaled0(const double* src, double* dst, double s); // s * x0
void realDftDirect1(const double* src, double* dst);
void realDftDirectScaled1(const double* src, double* dst, double s);
void realDftDirectForward2(const double* src, double* dst);
void realDftDirectForwardScaled2(const double* src, double* dst, double s);
void realDftDirectForward3(const double* src, double* dst);
void realDftDirectForwardScaled3(const double* src, double* dst, double s);
void realDftDirectForward4(const double* src, double* dst);
void realDftDirectForwardScaled4(const double* src, double* dst, double s);
void realDftDirectForward5(const double* src, double* dst);
void realDftDirectForwardScaled5(const double* src, double* dst, double s);
void fftHalfComplex1(const double* src, double* dst);                 // 1 point: copy; every table
void fftHalfComplexScaled1(const double* src, double* dst, double s); // every table but level 5's
void fftHalfComplex2(const double* src, double* dst);
void fftHalfComplexScaled2(const double* src, double* dst, double s);
void fftHalfComplexForward3(const double* src, double* dst);
void fftHalfComplexForwardScaled3(const double* src, double* dst, double s);
void fftHalfComplexForward4(const double* src, double* dst);
void fftHalfComplexForwardScaled4(const double* src, double* dst, double s);
void fftHalfComplexForward5(const double* src, double* dst);
void fftHalfComplexForwardScaled5(const double* src, double* dst, double s);
void fftHalfComplexForward6(const double* src, double* dst);
void fftHalfComplexForwardScaled6(const double* src, double* dst, double s);
} // namespace l0

namespace l2 { // SSSE3
void realDftDirectForward3_ssse3(const double* src, double* dst);
void realDftDirectForwardScaled3_ssse3(const double* src, double* dst, double s);
void realDftDirectForward4_ssse3(const double* src, double* dst);
void realDftDirectForwardScaled4_ssse3(const double* src, double* dst, double s);
void realDftDirectForward5_ssse3(const double* src, double* dst);
void realDftDirectForwardScaled5_ssse3(const double* src, double* dst, double s);
void fftHalfComplexForward3_ssse3(const double* src, double* dst);
void fftHalfComplexForwardScaled3_ssse3(const double* src, double* dst, double s);
void fftHalfComplexForward4_ssse3(const double* src, double* dst);
void fftHalfComplexForwardScaled4_ssse3(const double* src, double* dst, double s);
void fftHalfComplexForward5_ssse3(const double* src, double* dst);
void fftHalfComplexForwardScaled5_ssse3(const double* src, double* dst, double s);
void fftHalfComplexForward6_ssse3(const double* src, double* dst);
void fftHalfComplexForwardScaled6_ssse3(const double* src, double* dst, double s);
} // namespace l2

namespace l3 { // SSSE3 with MOVBE: a set of its own, orders 0 and 1 and 2 points included
void realDftDirect0_movbe(const double* src, double* dst);
void realDftDirectScaled0_movbe(const double* src, double* dst, double s);
void realDftDirect1_movbe(const double* src, double* dst);
void realDftDirectScaled1_movbe(const double* src, double* dst, double s);
void realDftDirectForward2_movbe(const double* src, double* dst);
void realDftDirectForwardScaled2_movbe(const double* src, double* dst, double s);
void realDftDirectForward3_movbe(const double* src, double* dst);
void realDftDirectForwardScaled3_movbe(const double* src, double* dst, double s);
void realDftDirectForward4_movbe(const double* src, double* dst);
void realDftDirectForwardScaled4_movbe(const double* src, double* dst, double s);
void realDftDirectForward5_movbe(const double* src, double* dst);
void realDftDirectForwardScaled5_movbe(const double* src, double* dst, double s);
void fftHalfComplex2_movbe(const double* src, double* dst);
void fftHalfComplexScaled2_movbe(const double* src, double* dst, double s);
void fftHalfComplexForward3_movbe(const double* src, double* dst);
void fftHalfComplexForwardScaled3_movbe(const double* src, double* dst, double s);
void fftHalfComplexForward4_movbe(const double* src, double* dst);
void fftHalfComplexForwardScaled4_movbe(const double* src, double* dst, double s);
void fftHalfComplexForward5_movbe(const double* src, double* dst);
void fftHalfComplexForwardScaled5_movbe(const double* src, double* dst, double s);
void fftHalfComplexForward6_movbe(const double* src, double* dst);
void fftHalfComplexForwardScaled6_movbe(const double* src, double* dst, double s);
} // namespace l3

namespace l4 { // SSE4.1
void realDftDirectForward3_sse41(const double* src, double* dst);
void realDftDirectForwardScaled3_sse41(const double* src, double* dst, double s);
void realDftDirectForward4_sse41(const double* src, double* dst);
void realDftDirectForwardScaled4_sse41(const double* src, double* dst, double s);
void realDftDirectForward5_sse41(const double* src, double* dst);
void realDftDirectForwardScaled5_sse41(const double* src, double* dst, double s);
void fftHalfComplexForward3_sse41(const double* src, double* dst);
void fftHalfComplexForwardScaled3_sse41(const double* src, double* dst, double s);
void fftHalfComplexForward4_sse41(const double* src, double* dst);
void fftHalfComplexForwardScaled4_sse41(const double* src, double* dst, double s);
void fftHalfComplexForward5_sse41(const double* src, double* dst);
void fftHalfComplexForwardScaled5_sse41(const double* src, double* dst, double s);
void fftHalfComplexForward6_sse41(const double* src, double* dst);
void fftHalfComplexForwardScaled6_sse41(const double* src, double* dst, double s);
} // namespace l4

namespace l5 { // AVX; shares only realDftDirect0 and fftHalfComplex1 with the others
void realDftDirectScaled0_avx(const double* src, double* dst, double s);
void realDftDirect1_avx(const double* src, double* dst);
void realDftDirectScaled1_avx(const double* src, double* dst, double s);
void realDftDirectForward2_avx(const double* src, double* dst);
void realDftDirectForwardScaled2_avx(const double* src, double* dst, double s);
void realDftDirectForward3_avx(const double* src, double* dst);
void realDftDirectForwardScaled3_avx(const double* src, double* dst, double s);
void realDftDirectForward4_avx(const double* src, double* dst);
void realDftDirectForwardScaled4_avx(const double* src, double* dst, double s);
void realDftDirectForward5_avx(const double* src, double* dst); // in the table, reached by no driver
void realDftDirectForwardScaled5_avx(const double* src, double* dst, double s);
void fftHalfComplexScaled1_avx(const double* src, double* dst, double s);
void fftHalfComplex2_avx(const double* src, double* dst);
void fftHalfComplexScaled2_avx(const double* src, double* dst, double s);
void fftHalfComplexForward3_avx(const double* src, double* dst);
void fftHalfComplexForwardScaled3_avx(const double* src, double* dst, double s);
void fftHalfComplexForward4_avx(const double* src, double* dst);
void fftHalfComplexForwardScaled4_avx(const double* src, double* dst, double s);
void fftHalfComplexForward5_avx(const double* src, double* dst);
void fftHalfComplexForwardScaled5_avx(const double* src, double* dst, double s);
void fftHalfComplexForward6_avx(const double* src, double* dst);
void fftHalfComplexForwardScaled6_avx(const double* src, double* dst, double s);
void fftHalfComplexForward7_avx(const double* src, double* dst);
void fftHalfComplexForwardScaled7_avx(const double* src, double* dst, double s);
} // namespace l5

} // namespace brm::fft
