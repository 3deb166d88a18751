// The large-order engine of processor level 3 (SSSE3 with MOVBE): the
// interleaved layout throughout, leaf rows of 512 to 4096 points by the
// radix-4 engine, radix-4 column passes with one twiddle record per column
// position, and the single-level plan of 8192 points (two 4096-point rows and
// one radix-2 stage). Compiled with exactly that level's flags.
#include "FFT/BitReverse/BitReverse.h"
#include "FFT/RadixPasses.h"
#include "FFT/RealDftMovbe.h"
#include "FFT/RealDftSpec.h"
#include "FFT/Vector/VectorMemory.h"
#include "FFT/Level3/Radix4Butterfly.h"

namespace brm::fft::l3 {
namespace {

// The bit reversal of the shared engine text: the pair table below k = 14
// (a permuting copy out of place), 32 x 32 tiles from it; out of place tile
// by tile from the source below k = 21, from it a copy in 32 MiB pieces first.
struct Level {
    static constexpr int32_t kLevel = 3;
    static constexpr int32_t kCopyThenPermuteFromK = 14;
    static constexpr int32_t kTiledCopyBelowK = 21;
    static constexpr int64_t kCopyPieceBytes = int64_t(32) << 20;

    static void bitReverseInPlace(double* data, int64_t n, const int32_t* table) {
        fftBitReverseInPlace_movbe(data, n, table);
    }
    static void bitReverseCopy(const double* src, double* dst, int64_t n, const int32_t* table) {
        fftBitReverseCopy_movbe(src, dst, n, table);
    }
    static void swapPairs(double* data, int64_t n, const int32_t* pairs) {
        fftBitReverseSwapPairs_movbe(data, n, pairs);
    }
    static void copyBytes(const void* src, void* dst, int32_t bytes) { copyComplex_movbe(src, dst, bytes); }
    static void gather(const double* src, double* block, int64_t stride, int64_t rows, int32_t cols) {
        fftGatherBlock_movbe(src, block, stride, rows, cols);
    }
    static void scatter(double* dst, const double* block, int64_t stride, int64_t rows, int32_t cols, int32_t mode) {
        fftScatterBlock_movbe(dst, block, stride, rows, cols, mode);
    }
};

#define BRM_FFT_LARGE_ENGINE_LEVEL_FILE
#define BRM_FFT_LARGE_ENGINE_BIT_REVERSAL_ONLY
#include "FFT/RealDftLargeEngine.inl"
#undef BRM_FFT_LARGE_ENGINE_BIT_REVERSAL_ONLY
#undef BRM_FFT_LARGE_ENGINE_LEVEL_FILE

/// Rows longer than this many bits are split again by a recursion step.
constexpr int32_t kLargestLeafBits = kRealDftLevelParams[3].largestLeafOrder;

/// The radix-2 stages: pairs of neighbouring sub-transforms of `len` points
/// become one of 2 len, until one of n points remains. Position e of the
/// first half-span takes table[e stride]; position len/2 + e its product
/// with -i (inverse: the conjugates, and +i).
template <bool Inverse>
void radix2Stages(double* x, int64_t n, int64_t len, const double* table, int64_t block) {
    using D = Dir<Inverse>;
    for (; len < n; len *= 2) {
        const int64_t stride = n / (2 * len);
        const int64_t half = len / 2;
        // Positions one column block covers (never more than the half-span).
        const int64_t perBlock = block / 2 < half ? block / 2 : half;
        for (int64_t first = 0; first < half; first += perBlock) {
            for (int64_t g = 0; g < n; g += 2 * len) {
                for (int64_t e = first; e < first + perBlock; ++e) {
                    const double* w = table + 2 * (e * stride);
                    const Cx u = load(x, g + e);
                    const Cx t = D::mul(load(x, g + len + e), w[0], w[1]);
                    store(x, g + e, add(u, t));
                    store(x, g + len + e, sub(u, t));
                }
                for (int64_t e = first; e < first + perBlock; ++e) {
                    const double* w = table + 2 * (e * stride);
                    const Cx u = load(x, g + half + e);
                    const Cx t = D::mul(load(x, g + half + len + e), w[1], -w[0]);
                    store(x, g + half + e, add(u, t));
                    store(x, g + half + len + e, sub(u, t));
                }
            }
        }
    }
}

template <bool Inverse>
void leafRow(const RealDftSpec* spec, double* row, int64_t points) {
    if constexpr (Inverse)
        fftComplexInverse_movbe(row, static_cast<int32_t>(points), spec->twiddleTable);
    else
        fftComplexForward_movbe(row, static_cast<int32_t>(points), spec->twiddleTable);
    if ((Inverse ? spec->scaleInverse : spec->scaleForward) != 0)
        realDftScaleInPlace_movbe(spec->scaleFactor, row, static_cast<int32_t>(2 * points));
}

/// The rows of 2^(k - A) points (leaf transforms or deeper steps), then the
/// column stage over blocks of 2^A rows x W columns with the twiddles of
/// passTables[depth] read in sequence.
template <bool Inverse>
void rowsThenColumns(const RealDftSpec* spec, double* data, int32_t k, int32_t depth, double* work) {
    using D = Dir<Inverse>;
    const int32_t splitBits = largeSplitBits[3][k];
    const int32_t r = k - splitBits;
    const int64_t rowLength = int64_t(1) << r;
    const int64_t rows = int64_t(1) << splitBits;
    for (int64_t i = 0; i < rows; ++i) {
        double* row = data + 2 * i * rowLength;
        if (r > kLargestLeafBits)
            rowsThenColumns<Inverse>(spec, row, r, depth + 1, work);
        else
            leafRow<Inverse>(spec, row, rowLength);
    }
    const int32_t width = int32_t(1) << (largeBlockBits[3][k] - splitBits);
    const double* w = spec->passTables[depth];
    for (int64_t column = 0; column < rowLength; column += width) {
        fftGatherBlock_movbe(data + 2 * column, work, rowLength, rows, width);
        for (int64_t span = width; span < width * rows; span *= 4) {
            // Groups of 4 span block points; position e of every group takes
            // record e of the pass.
            for (int64_t g = 0; g < width * rows; g += 4 * span)
                for (int64_t e = 0; e < span; ++e) {
                    const double* t = w + 6 * e;
                    const int64_t a = g + e;
                    butterfly<Inverse>(work, a, span, load(work, a), D::mul(load(work, a + span), t[2], t[3]),
                                       D::mul(load(work, a + 2 * span), t[0], t[1]),
                                       D::mul(load(work, a + 3 * span), t[4], t[5]));
                }
            w += 6 * span;
        }
        fftScatterBlock_movbe(data + 2 * column, work, rowLength, rows, width, 0);
    }
}

template <bool Inverse>
void largeTransform(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    bitReverseAll(spec, src, dst, k, work);
    if (largeSplitBits[3][k] != 0) {
        rowsThenColumns<Inverse>(spec, dst, k, 0, work);
        return;
    }
    // The single-level plan: the two halves (the upper one first), then one
    // radix-2 stage in column blocks of 128 doubles.
    const int64_t half = int64_t(1) << (k - 1);
    leafRow<Inverse>(spec, dst + 2 * half, half);
    leafRow<Inverse>(spec, dst, half);
    if constexpr (Inverse)
        fftRadix2PassInverse_movbe(dst, int32_t(2 * half), int32_t(half), spec->longTwiddleTable, 0, 128);
    else
        fftRadix2Pass_movbe(dst, int32_t(2 * half), int32_t(half), spec->longTwiddleTable, 1, 128);
}

} // namespace

void fftRadix2Pass_movbe(double* data, int32_t n, int32_t len, const double* twiddles, int32_t, int32_t block) {
    radix2Stages<false>(data, n, len, twiddles, block);
}

void fftRadix2PassInverse_movbe(double* data, int32_t n, int32_t len, const double* twiddles, int32_t, int32_t block) {
    radix2Stages<true>(data, n, len, twiddles, block);
}

void realDftLargeForward_movbe(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    largeTransform<false>(spec, src, dst, k, work);
}

void realDftLargeInverse_movbe(const RealDftSpec* spec, const double* src, double* dst, int32_t k, double* work) {
    largeTransform<true>(spec, src, dst, k, work);
}

void realDftLargeForwardStep_movbe(const RealDftSpec* spec, double* data, int32_t k, int32_t depth, double* work) {
    rowsThenColumns<false>(spec, data, k, depth, work);
}

void realDftLargeInverseStep_movbe(const RealDftSpec* spec, double* data, int32_t k, int32_t depth, double* work) {
    rowsThenColumns<true>(spec, data, k, depth, work);
}

} // namespace brm::fft::l3
