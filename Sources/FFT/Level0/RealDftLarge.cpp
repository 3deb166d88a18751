// The large-order engines of processor levels 0 and 1 (SSE2 only): 64 x 64
// tiles from k = 19, leaf rows of 2^11 to 2^14 points by the level's block
// transform, copies in pieces of 8 MiB.
#include "FFT/RealDftLarge.h"

#include "FFT/BitReverse.h"
#include "FFT/RadixPasses.h"
#include "FFT/RealDftRadix.h"
#include "FFT/RealDftSplit.h"
#include "FFT/RealDftSpec.h"
#include "FFT/VectorMemory.h"

namespace brm::fft::l0 {
namespace {

struct Level {
    static constexpr int32_t kLevel = 0;
    static constexpr int32_t kCopyThenPermuteFromK = 17;
    static constexpr int32_t kTiledCopyBelowK = 0; // out of place: always copy, then permute in place
    static constexpr int64_t kCopyPieceBytes = int64_t(8) << 20;

    static void bitReverseInPlace(double* data, int64_t n, const int32_t* table) {
        fftBitReverseInPlace(data, n, table);
    }
    static void bitReverseCopy(const double* src, double* dst, int64_t n, const int32_t* table) {
        fftBitReverseCopy(src, dst, n, table);
    }
    static void swapPairs(double* data, int64_t n, const int32_t* pairs) { fftBitReverseSwapPairs(data, n, pairs); }
    static void copyBytes(const void* src, void* dst, int32_t bytes) { copyComplex(src, dst, bytes); }
    static void gather(const double* src, double* block, int64_t stride, int64_t rows, int32_t cols) {
        fftGatherBlock(src, block, stride, rows, cols);
    }
    static void scatter(double* dst, const double* block, int64_t stride, int64_t rows, int32_t cols, int32_t mode) {
        fftScatterBlock(dst, block, stride, rows, cols, mode);
    }
    static void radix8Forward(double* b, double* same, uint32_t span, int32_t groups, const double* tw) {
        fftRadix8PassForward(b, same, span, groups, tw);
    }
    static void radix8Inverse(double* b, double* same, uint32_t span, int32_t groups, const double* tw) {
        fftRadix8PassInverse(b, same, span, groups, tw);
    }
    static void radix4Forward(double* b, double* same, uint32_t span, int32_t groups, const double* tw) {
        fftRadix4PassForward(b, same, span, groups, tw);
    }
    static void radix4Inverse(double* b, double* same, uint32_t span, int32_t groups, const double* tw) {
        fftRadix4PassInverse(b, same, span, groups, tw);
    }
    static void blockForward(double* data, int64_t n, const double* tw, double* work, int32_t interleave) {
        fftComplexBlockForward(data, n, tw, work, interleave);
    }
    static void blockInverse(double* data, int64_t n, const double* tw, double* work, int32_t interleave) {
        fftComplexBlockInverse(data, n, tw, work, interleave);
    }
    static void scale(double factor, double* data, int32_t n) { realDftScaleInPlace(factor, data, n); }
};

#define BRM_FFT_LARGE_ENGINE_LEVEL_FILE
#include "FFT/RealDftLargeEngine.inl"
#undef BRM_FFT_LARGE_ENGINE_LEVEL_FILE

} // namespace

void realDftLargeForward(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    largeTransform<false>(spec, src, dst, k, work);
}

void realDftLargeForwardStep(const RealDftSpec* spec, double* block, int32_t k, int32_t depth, double* work) {
    rowsThenColumns<false>(spec, block, k, depth, work);
}

void realDftLargeInverse(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    largeTransform<true>(spec, src, dst, k, work);
}

void realDftLargeInverseStep(const RealDftSpec* spec, double* block, int32_t k, int32_t depth, double* work) {
    rowsThenColumns<true>(spec, block, k, depth, work);
}

} // namespace brm::fft::l0
