// Real split passes and the scale pass of processor level 5 (AVX).
#include "FFT/RealDftSplit.h"

#include "FFT/FftStatus.h"
#include "FFT/RealDftSpec.h"
#include "FFT/Vector/VectorMemory.h"

#include <immintrin.h>

namespace brm::fft::l5 {
namespace {
#include "FFT/RealDftSplitAlgorithms.inl"

// Both split directions below are handed this one threshold, half of the entry at index 5 of the
// parameter table.
constexpr int32_t kTwoLevelFrom = kRealDftLevelParams[5].twoLevelSplitFromN / 2;
} // namespace

void realDftSplitForward_avx(double* data, int32_t n, const double* table) {
    splitForwardGroupedVec<AvxLanes>(data, n, table, kTwoLevelFrom);
}

void realDftSplitInverse_avx(const double* src, double* dst, int32_t n, const double* table) {
    splitInverseGroupedVec<AvxLanes>(src, dst, n, table, kTwoLevelFrom);
}

// The index i runs on through the scalar head, the 16-element blocks and the tail, so each element
// is multiplied exactly once.
int32_t realDftScaleInPlace_avx(double factor, double* data, int32_t n) {
    if (data == nullptr)
        return kFftNullPointer;
    if (n < 1)
        return kFftBadLength;
    if (factor == 1.0)
        return kFftOk;
    // A factor of -0.0 compares equal and lands here too, while a NaN factor fails both
    // comparisons and is multiplied through.
    if (factor == 0.0)
        return zeroDoubles_avx(data, n);
    const uintptr_t address = reinterpret_cast<uintptr_t>(data);
    // Elements before the next 32-byte boundary: an address ending 8 past one gives 24 / 8 = 3.
    // The outer mask turns 32 into 0 when already aligned.
    const int32_t head = static_cast<int32_t>(((32 - (address & 31)) & 31) / 8);
    int32_t i = 0;
    // Requires room for one whole block after the head, since the loads and stores below fault off
    // a 32-byte boundary. With head = 3 and n = 20, the block covers 3 to 18 and the tail takes
    // 19.
    if ((address & 7) == 0 && n >= head + 16) {
        for (; i < head; ++i)
            data[i] = data[i] * factor;
        const __m256d f = _mm256_set1_pd(factor);
        for (; i + 16 <= n; i += 16) {
            double* p = data + i;
            _mm256_store_pd(p, _mm256_mul_pd(_mm256_load_pd(p), f));
            _mm256_store_pd(p + 4, _mm256_mul_pd(_mm256_load_pd(p + 4), f));
            _mm256_store_pd(p + 8, _mm256_mul_pd(_mm256_load_pd(p + 8), f));
            _mm256_store_pd(p + 12, _mm256_mul_pd(_mm256_load_pd(p + 12), f));
        }
    }
    if ((address & 7) != 0) {
        // Off an 8-byte boundary: the same products through byte copies.
        uint8_t* bytes = reinterpret_cast<uint8_t*>(data);
        // i is still 0 here, because the block branch needs 8-byte alignment.
        for (; i < n; ++i) {
            double v;
            __builtin_memcpy(&v, bytes + 8 * i, 8);
            v = v * factor;
            __builtin_memcpy(bytes + 8 * i, &v, 8);
        }
        return kFftOk;
    }
    // Takes what the blocks left, at most 15 elements, or the whole array when it was too short
    // for them.
    for (; i < n; ++i)
        data[i] = data[i] * factor;
    return kFftOk;
}

} // namespace brm::fft::l5
