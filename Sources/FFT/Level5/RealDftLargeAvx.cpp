// The large-order engines of processor level 5 (AVX): 32 x 32
// tiles from k = 18 (tile by tile from the source out of place below k =
// 23), leaf rows of 2^14 to 2^17 points, copies in pieces of 128 MiB.
#include "FFT/RealDftLarge.h"

#include "FFT/BitReverse/BitReverse.h"
#include "FFT/RadixPasses.h"
#include "FFT/RealDftRadixAvx.h"
#include "FFT/RealDftSplit.h"
#include "FFT/RealDftSpec.h"
#include "FFT/Vector/VectorMemory.h"

namespace brm::fft::l5 {
namespace {

// Gathers the level's constants and kernels as static members, so that the shared large-order
// engine included below can be compiled against them with direct calls. The struct must stand
// before that include. The exported functions then pick a direction through a template flag and
// enter the engine either at the whole transform or at its row and column stage.
struct Level {
    static constexpr int32_t kLevel = 5;
    static constexpr int32_t kCopyThenPermuteFromK = 18; // never: the blocked form starts at k = 18
    // The bound is exclusive: k = 22 still goes tile by tile, k = 23 does not.
    static constexpr int32_t kTiledCopyBelowK = 23;
    // 2^27 bytes, which fits the int32_t size that copyBytes takes.
    static constexpr int64_t kCopyPieceBytes = int64_t(128) << 20;

    static void bitReverseInPlace(double* data, int64_t n, const int32_t* table) {
        fftBitReverseInPlace_avx(data, n, table);
    }
    static void bitReverseCopy(const double* src, double* dst, int64_t n, const int32_t* table) {
        fftBitReverseCopy_avx(src, dst, n, table);
    }
    static void swapPairs(double* data, int64_t n, const int32_t* pairs) { fftBitReverseSwapPairs_avx(data, n, pairs); }
    static void copyBytes(const void* src, void* dst, int32_t bytes) { copyComplex_avx(src, dst, bytes); }
    // Stride counts complex values: with stride 1024, row 3 starts 6144 doubles into src. The
    // kernel moves eight points per step with aligned stores, so cols must be a multiple of 8 and
    // block 32-byte aligned. Stride and rows must fit int32_t.
    static void gather(const double* src, double* block, int64_t stride, int64_t rows, int32_t cols) {
        fftGatherBlock_avx(src, block, int32_t(stride), int32_t(rows), cols);
    }
    // Mode 0 writes the block's groups of four real and four imaginary parts as they are; other
    // modes interleave them into (re, im) pairs.
    static void scatter(double* dst, const double* block, int64_t stride, int64_t rows, int32_t cols, int32_t mode) {
        fftScatterBlock_avx(dst, block, int32_t(stride), int32_t(rows), cols, mode);
    }
    // The AVX passes ignore their second pointer and work in b alone.
    static void radix8Forward(double* b, double* same, uint32_t span, int32_t groups, const double* tw) {
        fftRadix8PassForward_avx(b, same, span, groups, tw);
    }
    static void radix8Inverse(double* b, double* same, uint32_t span, int32_t groups, const double* tw) {
        fftRadix8PassInverse_avx(b, same, span, groups, tw);
    }
    static void radix4Forward(double* b, double* same, uint32_t span, int32_t groups, const double* tw) {
        fftRadix4PassForward_avx(b, same, span, groups, tw);
    }
    static void radix4Inverse(double* b, double* same, uint32_t span, int32_t groups, const double* tw) {
        fftRadix4PassInverse_avx(b, same, span, groups, tw);
    }
    // With interleave 0 the result stays lane-split, four real parts and then four imaginary ones.
    static void blockForward(double* data, int64_t n, const double* tw, double* work, int32_t interleave) {
        fftComplexBlockForward_avx(data, n, tw, work, interleave);
    }
    static void blockInverse(double* data, int64_t n, const double* tw, double* work, int32_t interleave) {
        fftComplexBlockInverse_avx(data, n, tw, work, interleave);
    }
    static void scale(double factor, double* data, int32_t n) { realDftScaleInPlace_avx(factor, data, n); }
};

#define BRM_FFT_LARGE_ENGINE_LEVEL_FILE
#include "FFT/RealDftLargeEngine.inl"
#undef BRM_FFT_LARGE_ENGINE_LEVEL_FILE

} // namespace

void realDftLargeForward_avx(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    largeTransform<false>(spec, src, dst, k, work);
}

// Runs the row and column stage alone on one block, with no separate source.
void realDftLargeForwardStep_avx(const RealDftSpec* spec, double* block, int32_t k, int32_t depth, double* work) {
    rowsThenColumns<false>(spec, block, k, depth, work);
}

void realDftLargeInverse_avx(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    largeTransform<true>(spec, src, dst, k, work);
}

void realDftLargeInverseStep_avx(const RealDftSpec* spec, double* block, int32_t k, int32_t depth, double* work) {
    rowsThenColumns<true>(spec, block, k, depth, work);
}

} // namespace brm::fft::l5
