// Real split passes of processor level 3 (SSSE3 with MOVBE): two bins per
// step, one pair per bin in the table, the middle bin treated apart.
#include "FFT/RealDftSplit.h"

#include "FFT/RealDftSpec.h"

#include <immintrin.h>

namespace brm::fft::l3 {
namespace {
#include "FFT/RealDftSplitAlgorithms.inl"

constexpr int32_t kTwoLevelFrom = kRealDftLevelParams[3].twoLevelSplitFromN / 2;
} // namespace

void realDftSplitForward_movbe(double* data, int32_t n, const double* table) {
    splitForwardPerBinVec(data, n, table, kTwoLevelFrom);
}

void realDftSplitInverse_movbe(const double* src, double* dst, int32_t n, const double* table) {
    splitInversePerBinVec(src, dst, n, table, kTwoLevelFrom);
}

} // namespace brm::fft::l3
