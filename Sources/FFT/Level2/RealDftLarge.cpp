// The large-order engines of processor level 2 (SSSE3): 32 x 32 tiles from
// k = 18 (tile by tile from the source out of place below k = 22), leaf rows
// of 2^11 to 2^16 points by the level's block core, copies in pieces of
// 64 MiB.
#include "FFT/RealDftLarge.h"

#include "FFT/BitReverse.h"
#include "FFT/RadixPasses.h"
#include "FFT/RealDftRadixSse.h"
#include "FFT/RealDftSpec.h"
#include "FFT/VectorMemory.h"

namespace brm::fft::l2 {
namespace {

struct Level {
    static constexpr int32_t kLevel = 2;
    static constexpr int32_t kCopyThenPermuteFromK = 18; // never: the blocked form starts at k = 18
    static constexpr int32_t kTiledCopyBelowK = 22;
    static constexpr int64_t kCopyPieceBytes = int64_t(64) << 20;

    static void bitReverseInPlace(double* data, int64_t n, const int32_t* table) {
        fftBitReverseInPlace_ssse3(data, n, table);
    }
    static void bitReverseCopy(const double* src, double* dst, int64_t n, const int32_t* table) {
        fftBitReverseCopy_ssse3(src, dst, n, table);
    }
    static void swapPairs(double* data, int64_t n, const int32_t* pairs) { fftBitReverseSwapPairs_ssse3(data, n, pairs); }
    static void copyBytes(const void* src, void* dst, int32_t bytes) { copyComplex_ssse3(src, dst, bytes); }
    static void gather(const double* src, double* block, int64_t stride, int64_t rows, int32_t cols) {
        fftGatherBlock_ssse3(src, block, stride, rows, cols);
    }
    static void scatter(double* dst, const double* block, int64_t stride, int64_t rows, int32_t cols, int32_t mode) {
        fftScatterBlock_ssse3(dst, block, stride, rows, cols, mode);
    }
    static void radix8Forward(double* b, double* same, uint32_t span, int32_t groups, const double* tw) {
        fftRadix8PassForward_ssse3(b, same, span, groups, tw);
    }
    static void radix8Inverse(double* b, double* same, uint32_t span, int32_t groups, const double* tw) {
        fftRadix8PassInverse_ssse3(b, same, span, groups, tw);
    }
    static void radix4Forward(double* b, double* same, uint32_t span, int32_t groups, const double* tw) {
        fftRadix4PassForward_ssse3(b, same, span, groups, tw);
    }
    static void radix4Inverse(double* b, double* same, uint32_t span, int32_t groups, const double* tw) {
        fftRadix4PassInverse_ssse3(b, same, span, groups, tw);
    }
    static void blockForward(double* data, int64_t n, const double* tw, double* work, int32_t layout) {
        fftComplexBlockForward_ssse3(data, n, tw, work, layout);
    }
    static void blockInverse(double* data, int64_t n, const double* tw, double* work, int32_t layout) {
        fftComplexBlockInverse_ssse3(data, n, tw, work, layout);
    }
    static void scale(double factor, double* data, int32_t n) { realDftScaleInPlace_ssse3(factor, data, n); }
};

#define BRM_FFT_LARGE_ENGINE_LEVEL_FILE
#include "FFT/RealDftLargeEngine.inl"
#undef BRM_FFT_LARGE_ENGINE_LEVEL_FILE

} // namespace

void realDftLargeForward_ssse3(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    largeTransform<false>(spec, src, dst, k, work);
}

void realDftLargeForwardStep_ssse3(const RealDftSpec* spec, double* block, int32_t k, int32_t depth, double* work) {
    rowsThenColumns<false>(spec, block, k, depth, work);
}

void realDftLargeInverse_ssse3(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    largeTransform<true>(spec, src, dst, k, work);
}

void realDftLargeInverseStep_ssse3(const RealDftSpec* spec, double* block, int32_t k, int32_t depth, double* work) {
    rowsThenColumns<true>(spec, block, k, depth, work);
}

} // namespace brm::fft::l2
