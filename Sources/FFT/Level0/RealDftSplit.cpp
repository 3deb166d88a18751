// Real split passes of processor levels 0 and 1 (SSE2 only).
#include "FFT/RealDftSplit.h"

#include "FFT/RealDftSpec.h"

#include <immintrin.h>

namespace brm::fft::l0 {
namespace {
#include "FFT/RealDftSplitAlgorithms.inl"

constexpr int32_t kTwoLevelFrom = kRealDftLevelParams[0].twoLevelSplitFromN / 2;
} // namespace

void realDftSplitForward(double* data, int32_t n, const double* table) {
    splitForwardGroupedVec<Sse2Lanes>(data, n, table, kTwoLevelFrom);
}

void realDftSplitInverse(const double* src, double* dst, int32_t n, const double* table) {
    splitInverseGroupedVec<Sse2Lanes>(src, dst, n, table, kTwoLevelFrom);
}

} // namespace brm::fft::l0
