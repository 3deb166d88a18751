// The ten small-kernel tables, slot by slot (layout in FFT/SmallKernels.h).
// Kernels whose transform is the same in both directions (orders 0 and 1,
// complex sizes 1 and 2) stand in the forward and the inverse table of their
// level. The inverse tables come whole from FFT/InverseKernels.h.
#include "FFT/InverseKernels.h"
#include "FFT/SmallKernels.h"

namespace brm::fft {
namespace {

// Builds one constant array of kernel function pointers in which position alone identifies a
// kernel: P wraps the unscaled ones and S the scaled ones, each filling the matching member of a
// slot. The forward groups run plain direct, scaled direct, plain complex, scaled complex, so the
// scaled order-3 kernel of level 2 is slot 24 + 6 + 3 = 33. Level 5 has seven complex sizes
// instead of six, which moves its scaled complex run to 96 + 12 + 7 = 115. Dropping an entry
// shifts each later one and leaves a zeroed slot at the end, while a surplus entry does not
// compile.
constexpr RealDftSmallKernelSlot P(SmallKernelFn fn) { return {.plain = fn}; }
// Counterpart of P for kernels that go through the scaled member. A caller has to read the member
// that was set here, and nothing in the slot's initialiser records which one that is, so the
// choice follows from the position: in a 24-slot forward group, offsets 6 to 11 and 18 to 23 are
// scaled; in the 26-slot level-5 group, 6 to 11 and 19 to 25. The parameter type makes the
// compiler reject a kernel whose signature does not convert to it, but a kernel of the right
// signature in the wrong position goes unnoticed. Being constexpr, the wrapper can be evaluated at
// compile time, so an entry needs no start-up code.
constexpr RealDftSmallKernelSlot S(SmallScaledKernelFn fn) { return {.scaled = fn}; }

} // namespace

// clang-format off
const RealDftSmallKernelSlot realDftSmallKernelTables[kRealDftSmallKernelSlotCount] = {
    // 1: forward, levels 0 and 1 (slot 0)
    P(l0::realDftDirect0), P(l0::realDftDirect1), P(l0::realDftDirectForward2),
    P(l0::realDftDirectForward3), P(l0::realDftDirectForward4), P(l0::realDftDirectForward5),
    S(l0::realDftDirectScaled0), S(l0::realDftDirectScaled1), S(l0::realDftDirectForwardScaled2),
    S(l0::realDftDirectForwardScaled3), S(l0::realDftDirectForwardScaled4), S(l0::realDftDirectForwardScaled5),
    P(l0::fftHalfComplex1), P(l0::fftHalfComplex2), P(l0::fftHalfComplexForward3),
    P(l0::fftHalfComplexForward4), P(l0::fftHalfComplexForward5), P(l0::fftHalfComplexForward6),
    S(l0::fftHalfComplexScaled1), S(l0::fftHalfComplexScaled2), S(l0::fftHalfComplexForwardScaled3),
    S(l0::fftHalfComplexForwardScaled4), S(l0::fftHalfComplexForwardScaled5), S(l0::fftHalfComplexForwardScaled6),

    // 2: forward, level 2 (slot 24)
    P(l0::realDftDirect0), P(l0::realDftDirect1), P(l0::realDftDirectForward2),
    P(l2::realDftDirectForward3_ssse3), P(l2::realDftDirectForward4_ssse3), P(l2::realDftDirectForward5_ssse3),
    S(l0::realDftDirectScaled0), S(l0::realDftDirectScaled1), S(l0::realDftDirectForwardScaled2),
    S(l2::realDftDirectForwardScaled3_ssse3), S(l2::realDftDirectForwardScaled4_ssse3),
    S(l2::realDftDirectForwardScaled5_ssse3),
    P(l0::fftHalfComplex1), P(l0::fftHalfComplex2), P(l2::fftHalfComplexForward3_ssse3),
    P(l2::fftHalfComplexForward4_ssse3), P(l2::fftHalfComplexForward5_ssse3), P(l2::fftHalfComplexForward6_ssse3),
    S(l0::fftHalfComplexScaled1), S(l0::fftHalfComplexScaled2), S(l2::fftHalfComplexForwardScaled3_ssse3),
    S(l2::fftHalfComplexForwardScaled4_ssse3), S(l2::fftHalfComplexForwardScaled5_ssse3),
    S(l2::fftHalfComplexForwardScaled6_ssse3),

    // 3: forward, level 3 (slot 48)
    P(l3::realDftDirect0_movbe), P(l3::realDftDirect1_movbe), P(l3::realDftDirectForward2_movbe),
    P(l3::realDftDirectForward3_movbe), P(l3::realDftDirectForward4_movbe), P(l3::realDftDirectForward5_movbe),
    S(l3::realDftDirectScaled0_movbe), S(l3::realDftDirectScaled1_movbe), S(l3::realDftDirectForwardScaled2_movbe),
    S(l3::realDftDirectForwardScaled3_movbe), S(l3::realDftDirectForwardScaled4_movbe),
    S(l3::realDftDirectForwardScaled5_movbe),
    P(l0::fftHalfComplex1), P(l3::fftHalfComplex2_movbe), P(l3::fftHalfComplexForward3_movbe),
    P(l3::fftHalfComplexForward4_movbe), P(l3::fftHalfComplexForward5_movbe), P(l3::fftHalfComplexForward6_movbe),
    S(l0::fftHalfComplexScaled1), S(l3::fftHalfComplexScaled2_movbe), S(l3::fftHalfComplexForwardScaled3_movbe),
    S(l3::fftHalfComplexForwardScaled4_movbe), S(l3::fftHalfComplexForwardScaled5_movbe),
    S(l3::fftHalfComplexForwardScaled6_movbe),

    // 4: forward, level 4 (slot 72)
    P(l0::realDftDirect0), P(l0::realDftDirect1), P(l0::realDftDirectForward2),
    P(l4::realDftDirectForward3_sse41), P(l4::realDftDirectForward4_sse41), P(l4::realDftDirectForward5_sse41),
    S(l0::realDftDirectScaled0), S(l0::realDftDirectScaled1), S(l0::realDftDirectForwardScaled2),
    S(l4::realDftDirectForwardScaled3_sse41), S(l4::realDftDirectForwardScaled4_sse41),
    S(l4::realDftDirectForwardScaled5_sse41),
    P(l0::fftHalfComplex1), P(l0::fftHalfComplex2), P(l4::fftHalfComplexForward3_sse41),
    P(l4::fftHalfComplexForward4_sse41), P(l4::fftHalfComplexForward5_sse41), P(l4::fftHalfComplexForward6_sse41),
    S(l0::fftHalfComplexScaled1), S(l0::fftHalfComplexScaled2), S(l4::fftHalfComplexForwardScaled3_sse41),
    S(l4::fftHalfComplexForwardScaled4_sse41), S(l4::fftHalfComplexForwardScaled5_sse41),
    S(l4::fftHalfComplexForwardScaled6_sse41),

    // 5: forward, level 5 (slot 96)
    P(l0::realDftDirect0), P(l5::realDftDirect1_avx), P(l5::realDftDirectForward2_avx),
    P(l5::realDftDirectForward3_avx), P(l5::realDftDirectForward4_avx), P(l5::realDftDirectForward5_avx),
    S(l5::realDftDirectScaled0_avx), S(l5::realDftDirectScaled1_avx), S(l5::realDftDirectForwardScaled2_avx),
    S(l5::realDftDirectForwardScaled3_avx), S(l5::realDftDirectForwardScaled4_avx),
    S(l5::realDftDirectForwardScaled5_avx),
    P(l0::fftHalfComplex1), P(l5::fftHalfComplex2_avx), P(l5::fftHalfComplexForward3_avx),
    P(l5::fftHalfComplexForward4_avx), P(l5::fftHalfComplexForward5_avx), P(l5::fftHalfComplexForward6_avx),
    P(l5::fftHalfComplexForward7_avx),
    S(l5::fftHalfComplexScaled1_avx), S(l5::fftHalfComplexScaled2_avx), S(l5::fftHalfComplexForwardScaled3_avx),
    S(l5::fftHalfComplexForwardScaled4_avx), S(l5::fftHalfComplexForwardScaled5_avx),
    S(l5::fftHalfComplexForwardScaled6_avx), S(l5::fftHalfComplexForwardScaled7_avx),

    // 6: inverse, levels 0 and 1 (slot 122)
    BRM_FFT_INVERSE_KERNEL_SLOTS_24(realDftInverseKernels),

    // 7: inverse, level 2 (slot 146)
    BRM_FFT_INVERSE_KERNEL_SLOTS_24(realDftInverseKernels_ssse3),

    // 8: inverse, level 3 (slot 170)
    BRM_FFT_INVERSE_KERNEL_SLOTS_24(realDftInverseKernels_movbe),

    // 9: inverse, level 4 (slot 194)
    BRM_FFT_INVERSE_KERNEL_SLOTS_24(realDftInverseKernels_sse41),

    // 10: inverse, level 5 (slot 218)
    BRM_FFT_INVERSE_KERNEL_SLOTS_26(realDftInverseKernels_avx),
};
// clang-format on

static_assert(kRealDftSmallKernelTableOffset[9] + kRealDftSmallKernelTableSize[9] == kRealDftSmallKernelSlotCount);

} // namespace brm::fft
