// Real split passes of processor level 4 (SSE4.1).
#include "FFT/RealDftSplit.h"

#include "FFT/RealDftSpec.h"

#include <immintrin.h>

namespace brm::fft::l4 {
namespace {
#include "FFT/RealDftSplitAlgorithms.inl"

// Runs the shared grouped split passes on SSE2 lanes, the forward one within data and the inverse
// one from src to dst, both with the same threshold of half the level's twoLevelSplitFromN.
constexpr int32_t kTwoLevelFrom = kRealDftLevelParams[4].twoLevelSplitFromN / 2;
} // namespace

void realDftSplitForward_sse41(double* data, int32_t n, const double* table) {
    splitForwardGroupedVec<Sse2Lanes>(data, n, table, kTwoLevelFrom);
}

void realDftSplitInverse_sse41(const double* src, double* dst, int32_t n, const double* table) {
    splitInverseGroupedVec<Sse2Lanes>(src, dst, n, table, kTwoLevelFrom);
}

} // namespace brm::fft::l4
