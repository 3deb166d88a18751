// The column passes of the large-order engines against long-double DFTs of
// the twiddled columns (radix 8, radix 4 with the full slice and with the
// compact slice of the last pass), exact cases (impulses), conjugate symmetry
// and the no-group case; the block moves: gather and plain scatter restore the
// array at any alignment and touch nothing else, the converting scatter
// interleaves lane-split units, the split-array kinds round-trip, and the
// level-5 moves do nothing for no rows. Every level the processor has.
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/RadixPasses.h"

#include "RealDftDriverTestReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace radix_passes_test {
using namespace brm::fft;
using namespace brm::fft::test;

namespace {

using PassFn = void (*)(double*, double*, uint32_t, int32_t, const double*);
using LongCx = std::complex<long double>;

struct PassLevel {
    int level;
    const char* name;
    int lanes; ///< columns per unit
    PassFn radix8Forward, radix4Forward, radix8Inverse, radix4Inverse;
};

const PassLevel kPassLevels[] = {
    {0, "Level0", 2, &l0::fftRadix8PassForward, &l0::fftRadix4PassForward, &l0::fftRadix8PassInverse,
     &l0::fftRadix4PassInverse},
    {2, "Level2", 2, &l2::fftRadix8PassForward_ssse3, &l2::fftRadix4PassForward_ssse3, &l2::fftRadix8PassInverse_ssse3,
     &l2::fftRadix4PassInverse_ssse3},
    {4, "Level4", 2, &l4::fftRadix8PassForward_sse41, &l4::fftRadix4PassForward_sse41, &l4::fftRadix8PassInverse_sse41,
     &l4::fftRadix4PassInverse_sse41},
    {5, "Level5", 4, &l5::fftRadix8PassForward_avx, &l5::fftRadix4PassForward_avx, &l5::fftRadix8PassInverse_avx,
     &l5::fftRadix4PassInverse_avx},
};

/// Point p of a lane-split block with `lanes` points per unit.
double& reOf(std::vector<double>& block, int lanes, int64_t p) {
    return block[size_t(2 * lanes * (p / lanes) + p % lanes)];
}
double& imOf(std::vector<double>& block, int lanes, int64_t p) {
    return block[size_t(2 * lanes * (p / lanes) + lanes + p % lanes)];
}
double reAt(const double* block, int lanes, int64_t p) { return block[2 * lanes * (p / lanes) + p % lanes]; }
double imAt(const double* block, int lanes, int64_t p) { return block[2 * lanes * (p / lanes) + lanes + p % lanes]; }

/// Bit reversal over log2(radix) bits: the butterfly input at a position.
int inputAt(int radix, int position) {
    static constexpr int kAt8[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    static constexpr int kAt4[4] = {0, 2, 1, 3};
    return radix == 8 ? kAt8[position] : kAt4[position];
}

/// Twiddles w[j][c] for j = 1 .. count, c = 0 .. columns - 1, as doubles.
struct Twiddles {
    std::vector<std::vector<std::complex<double>>> w; // [j][c], w[0] unused
};

/// Random twiddles of unit magnitude.
Twiddles randomTwiddles(int count, int64_t columns, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> angle(-3.14159, 3.14159);
    Twiddles t;
    t.w.assign(size_t(count + 1), std::vector<std::complex<double>>(size_t(columns)));
    for (int j = 1; j <= count; ++j)
        for (auto& v : t.w[size_t(j)]) {
            const double a = angle(rng);
            v = {std::cos(a), std::sin(a)};
        }
    return t;
}

/// The slice of a pass: per unit of `lanes` columns, per j = 1 .. count, the
/// real parts, then the imaginary parts; `columns` columns. 32-byte aligned.
struct Slice {
    std::vector<double> storage;
    double* data = nullptr;
    Slice(const Twiddles& t, int count, int64_t columns, int lanes) {
        storage.assign(size_t(2 * count * columns + 8), 0.0);
        data = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(storage.data()) + 31) & ~uintptr_t(31));
        double* out = data;
        for (int64_t c0 = 0; c0 < columns; c0 += lanes)
            for (int j = 1; j <= count; ++j) {
                for (int l = 0; l < lanes; ++l)
                    out[l] = t.w[size_t(j)][size_t(c0 + l)].real();
                for (int l = 0; l < lanes; ++l)
                    out[lanes + l] = t.w[size_t(j)][size_t(c0 + l)].imag();
                out += 2 * lanes;
            }
    }
};

/// The long-double result of one pass: every group and column, the twiddled
/// DFT of the column's inputs. `weights[j][c]` are the twiddles of input j.
std::vector<LongCx> referencePass(const std::vector<double>& block, int lanes, int radix, int64_t span, int32_t groups,
                                  const std::vector<std::vector<LongCx>>& weights, bool inverse) {
    std::vector<double> in = block;
    std::vector<LongCx> out(size_t(groups * radix * span));
    const long double twoPi = 2.0L * std::acos(-1.0L);
    for (int64_t g = 0; g < groups; ++g)
        for (int64_t c = 0; c < span; ++c) {
            LongCx x[8];
            for (int p = 0; p < radix; ++p) {
                const int64_t at = g * radix * span + p * span + c;
                const int j = inputAt(radix, p);
                LongCx v(reOf(in, lanes, at), imOf(in, lanes, at));
                if (j > 0)
                    v *= inverse ? std::conj(weights[size_t(j)][size_t(c)]) : weights[size_t(j)][size_t(c)];
                x[j] = v;
            }
            for (int q = 0; q < radix; ++q) {
                LongCx sum = 0;
                for (int j = 0; j < radix; ++j) {
                    const long double a =
                        (inverse ? 1 : -1) * twoPi * static_cast<long double>((j * q) % radix) / radix;
                    sum += x[j] * LongCx(std::cos(a), std::sin(a));
                }
                out[size_t(g * radix * span + q * span + c)] = sum;
            }
        }
    return out;
}

std::vector<std::vector<LongCx>> longWeights(const Twiddles& t) {
    std::vector<std::vector<LongCx>> w(t.w.size());
    for (size_t j = 1; j < t.w.size(); ++j)
        for (const auto& v : t.w[j])
            w[j].emplace_back(v.real(), v.imag());
    return w;
}

/// Largest |got - want| over the block, relative to the largest |want|.
double passError(const double* got, int lanes, const std::vector<LongCx>& want) {
    long double worst = 0, scale = 1;
    for (size_t p = 0; p < want.size(); ++p) {
        worst = std::max(worst, std::abs(LongCx(reAt(got, lanes, int64_t(p)), imAt(got, lanes, int64_t(p))) - want[p]));
        scale = std::max(scale, std::abs(want[p]));
    }
    return static_cast<double>(worst / scale);
}

class RadixPasses : public ::testing::TestWithParam<PassLevel> {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
    }
    const PassLevel& p() const { return GetParam(); }
    PassFn pass(int radix, bool inverse) const {
        if (radix == 8)
            return inverse ? p().radix8Inverse : p().radix8Forward;
        return inverse ? p().radix4Inverse : p().radix4Forward;
    }
};

// Radix 8 and radix 4 with several groups (the full slice), every column's
// twiddled DFT against long double; the groups share one slice; nothing
// outside the block is written.
TEST_P(RadixPasses, EveryColumnGetsItsTwiddledDft) {
    for (int radix : {8, 4})
        for (int64_t span : {int64_t(p().lanes), int64_t(16), int64_t(64)})
            for (int32_t groups : {radix == 8 ? 1 : 2, 3})
                for (bool inverse : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << "radix " << radix << " span " << span << " groups " << groups
                                                      << (inverse ? " inverse" : " forward"));
                    const size_t doubles = size_t(2 * groups * radix * span);
                    const std::vector<double> x = randomDoubles(doubles, uint32_t(radix * 1000 + span + groups));
                    const Twiddles t = randomTwiddles(radix - 1, span, uint32_t(span + radix));
                    const Slice slice(t, radix - 1, span, p().lanes);
                    GuardedDoubles block(doubles, 0);
                    block.assign(x.data());
                    pass(radix, inverse)(block.data(), block.data(), uint32_t(span), groups, slice.data);
                    EXPECT_TRUE(block.guardsIntact());
                    const auto want = referencePass(x, p().lanes, radix, span, groups, longWeights(t), inverse);
                    EXPECT_LT(passError(block.data(), p().lanes, want), 2e-16 * radix);
                }
}

// The last radix-4 pass (one group) reads the compact slice: columns c < L/2
// with w1, w2; column c + L/2 takes w1 e^(-i pi/4) and -i w2, and w3 = w1 w2.
// Its result is the full rule's (two groups of the same columns with the
// whole slice) up to rounding, and the long-double DFT's.
TEST_P(RadixPasses, CompactSliceOfTheLastPassMatchesTheFullSlice) {
    for (int64_t span : {int64_t(2 * p().lanes), int64_t(32), int64_t(128)})
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "span " << span << (inverse ? " inverse" : " forward"));
            const int64_t half = span / 2;
            Twiddles full = randomTwiddles(3, span, uint32_t(7 * span));
            const std::complex<double> eighth(0.70710678118654752440, -0.70710678118654752440);
            for (int64_t c = 0; c < half; ++c) {
                full.w[1][size_t(c + half)] = full.w[1][size_t(c)] * eighth;
                full.w[2][size_t(c + half)] = full.w[2][size_t(c)] * std::complex<double>(0, -1);
            }
            for (int64_t c = 0; c < span; ++c)
                full.w[3][size_t(c)] = full.w[1][size_t(c)] * full.w[2][size_t(c)];
            Twiddles compact;
            compact.w = {{},
                         std::vector<std::complex<double>>(full.w[1].begin(), full.w[1].begin() + half),
                         std::vector<std::complex<double>>(full.w[2].begin(), full.w[2].begin() + half)};
            const Slice compactSlice(compact, 2, half, p().lanes);
            const Slice fullSlice(full, 3, span, p().lanes);

            const size_t doubles = size_t(2 * 4 * span);
            const std::vector<double> x = randomDoubles(doubles, uint32_t(span));
            GuardedDoubles one(doubles, 0), two(2 * doubles, 0);
            one.assign(x.data());
            std::vector<double> twice = x;
            twice.insert(twice.end(), x.begin(), x.end());
            two.assign(twice.data());
            pass(4, inverse)(one.data(), one.data(), uint32_t(span), 1, compactSlice.data);
            pass(4, inverse)(two.data(), two.data(), uint32_t(span), 2, fullSlice.data);
            EXPECT_TRUE(one.guardsIntact() && two.guardsIntact());

            std::vector<LongCx> fromFull(size_t(4 * span));
            for (int64_t q = 0; q < 4 * span; ++q)
                fromFull[size_t(q)] = LongCx(reAt(two.data(), p().lanes, q), imAt(two.data(), p().lanes, q));
            EXPECT_LT(passError(one.data(), p().lanes, fromFull), 1e-15);
            const auto want = referencePass(x, p().lanes, 4, span, 1, longWeights(full), inverse);
            EXPECT_LT(passError(one.data(), p().lanes, want), 1e-15);
        }
}

// All twiddles 1: an impulse at position 0 gives the same value at all eight
// positions; one at position 4 (input j = 1) gives e^(-+2 pi i q/8), exact
// with sqrt(1/2) correctly rounded.
TEST_P(RadixPasses, ImpulsesThroughTheRadix8Butterfly) {
    const int lanes = p().lanes;
    const int64_t span = lanes;
    Twiddles ones;
    ones.w.assign(8, std::vector<std::complex<double>>(size_t(span), {1.0, 0.0}));
    const Slice slice(ones, 7, span, lanes);
    const double c = 0.70710678118654752440;
    for (bool inverse : {false, true}) {
        std::vector<double> block(size_t(16 * span) + 8, 0.0);
        double* data = reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(block.data()) + 31) & ~uintptr_t(31));
        std::vector<double> x(size_t(16 * span), 0.0);
        reOf(x, lanes, 0) = 1.5;
        imOf(x, lanes, 0) = -0.25;
        reOf(x, lanes, 4 * span + 1) = 1.0; // column 1: an impulse at position 4
        std::memcpy(data, x.data(), x.size() * 8);
        pass(8, inverse)(data, data, uint32_t(span), 1, slice.data);
        const double s = inverse ? 1.0 : -1.0;
        const double wantRe[8] = {1, c, 0, -c, -1, -c, 0, c};
        const double wantIm[8] = {0, s * c, s, s * c, 0, -s * c, -s, -s * c};
        for (int q = 0; q < 8; ++q) {
            EXPECT_EQ(reAt(data, lanes, q * span), 1.5) << q;
            EXPECT_EQ(imAt(data, lanes, q * span), -0.25) << q;
            EXPECT_EQ(reAt(data, lanes, q * span + 1), wantRe[q]) << (inverse ? "inverse " : "forward ") << q;
            EXPECT_EQ(imAt(data, lanes, q * span + 1), wantIm[q]) << (inverse ? "inverse " : "forward ") << q;
        }
    }
}

// The inverse pass of the conjugated block, with the same slice, gives the
// conjugate of the forward pass's result, value for value.
TEST_P(RadixPasses, InverseOfTheConjugateIsTheConjugate) {
    const int lanes = p().lanes;
    for (int radix : {8, 4})
        for (int32_t groups : {1, 2}) {
            const int64_t span = 16;
            const bool compact = radix == 4 && groups == 1;
            const int count = compact ? 2 : radix - 1;
            const Twiddles t = randomTwiddles(count, compact ? span / 2 : span, uint32_t(radix + groups));
            const Slice slice(t, count, compact ? span / 2 : span, lanes);
            const size_t doubles = size_t(2 * radix * span * groups);
            std::vector<double> x = randomDoubles(doubles, 11), y = x;
            for (int64_t q = 0; q < int64_t(doubles / 2); ++q)
                imOf(y, lanes, q) = -imOf(y, lanes, q);
            GuardedDoubles a(doubles, 0), b(doubles, 0);
            a.assign(x.data());
            b.assign(y.data());
            pass(radix, false)(a.data(), a.data(), uint32_t(span), groups, slice.data);
            pass(radix, true)(b.data(), b.data(), uint32_t(span), groups, slice.data);
            for (int64_t q = 0; q < int64_t(doubles / 2); ++q) {
                ASSERT_EQ(reAt(b.data(), lanes, q), reAt(a.data(), lanes, q)) << radix << " " << groups << " " << q;
                ASSERT_EQ(imAt(b.data(), lanes, q), -imAt(a.data(), lanes, q)) << radix << " " << groups << " " << q;
            }
        }
}

TEST_P(RadixPasses, NoGroupsLeaveTheBlockAlone) {
    const Twiddles t = randomTwiddles(7, 16, 5);
    const Slice slice(t, 7, 16, p().lanes);
    const std::vector<double> x = randomDoubles(2 * 8 * 16, 9);
    for (int radix : {8, 4})
        for (bool inverse : {false, true})
            for (int32_t groups : {0, -1}) {
                GuardedDoubles block(x.size(), 0);
                block.assign(x.data());
                pass(radix, inverse)(block.data(), block.data(), 16, groups, slice.data);
                EXPECT_TRUE(sameBits(block.data(), x.data(), x.size()));
                EXPECT_TRUE(block.guardsIntact());
            }
}

INSTANTIATE_TEST_SUITE_P(Levels, RadixPasses, ::testing::ValuesIn(kPassLevels),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Block moves

using GatherFn = void (*)(const double*, double*, int64_t, int64_t, int32_t);
using ScatterFn = void (*)(double*, const double*, int64_t, int64_t, int32_t, int32_t);

struct MoveLevel {
    int level;
    const char* name;
    int lanes;       ///< points per lane-split unit
    int gatherStep;  ///< points per gather step (cols a multiple of it)
    int convertMode; ///< a converting mode other than 1 (level 5), or 1
    GatherFn gather;
    ScatterFn scatter;
};

const MoveLevel kMoveLevels[] = {
    {0, "Level0", 2, 4, 1, &l0::fftGatherBlock, &l0::fftScatterBlock},
    {2, "Level2", 2, 4, 1, &l2::fftGatherBlock_ssse3, &l2::fftScatterBlock_ssse3},
    {3, "Level3", 2, 4, 1, &l3::fftGatherBlock_movbe, &l3::fftScatterBlock_movbe},
    {4, "Level4", 2, 4, 1, &l4::fftGatherBlock_sse41, &l4::fftScatterBlock_sse41},
    {5, "Level5", 4, 8, 7,
     [](const double* s, double* b, int64_t stride, int64_t rows, int32_t cols) {
         l5::fftGatherBlock_avx(s, b, int32_t(stride), int32_t(rows), cols);
     },
     [](double* d, const double* b, int64_t stride, int64_t rows, int32_t cols, int32_t mode) {
         l5::fftScatterBlock_avx(d, b, int32_t(stride), int32_t(rows), cols, mode);
     }},
};

class BlockMoves : public ::testing::TestWithParam<MoveLevel> {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
    }
    const MoveLevel& m() const { return GetParam(); }
};

// A gather copies rows x cols points unchanged; a plain scatter of a changed
// block writes exactly that region and a plain scatter of the gathered block
// restores the array; for aligned and unaligned arrays.
TEST_P(BlockMoves, GatherAndPlainScatterMoveExactlyTheBlock) {
    const int64_t stride = 40, rows = 5;
    const int32_t cols = 2 * m().gatherStep;
    const size_t doubles = size_t(2 * stride * rows);
    const std::vector<double> x = randomDoubles(doubles, 21);
    for (size_t misalign : {0, 8}) {
        SCOPED_TRACE(::testing::Message() << "misalign " << misalign);
        GuardedDoubles array(doubles, misalign), block(size_t(2 * rows * cols), 0);
        array.assign(x.data());
        const int64_t first = 3 * m().gatherStep / 2; // an offset within the rows
        m().gather(array.data() + 2 * first, block.data(), stride, rows, cols);
        EXPECT_TRUE(block.guardsIntact());
        for (int64_t r = 0; r < rows; ++r)
            ASSERT_TRUE(sameBits(block.data() + 2 * r * cols, x.data() + 2 * (first + r * stride), size_t(2 * cols)))
                << "row " << r;

        m().scatter(array.data() + 2 * first, block.data(), stride, rows, cols, 0);
        EXPECT_TRUE(sameBits(array.data(), x.data(), doubles)) << "the round trip changed the array";

        std::vector<double> changed = block.contents();
        for (double& v : changed)
            v = -v - 1.0;
        block.assign(changed.data());
        m().scatter(array.data() + 2 * first, block.data(), stride, rows, cols, 0);
        std::vector<double> want = x;
        for (int64_t r = 0; r < rows; ++r)
            std::memcpy(want.data() + 2 * (first + r * stride), changed.data() + 2 * r * cols, size_t(16 * cols));
        EXPECT_TRUE(sameBits(array.data(), want.data(), doubles));
        EXPECT_TRUE(array.guardsIntact());
    }
}

// The converting scatter turns each lane-split unit into interleaved points;
// applied to a block gathered from interleaved points it transposes each
// unit's real and imaginary halves (2 x 2 at the 128-bit levels).
TEST_P(BlockMoves, ConvertingScatterInterleavesLaneSplitUnits) {
    const int lanes = m().lanes;
    const int64_t stride = 24, rows = 3;
    const int32_t cols = m().gatherStep;
    std::vector<double> laneSplit(size_t(2 * rows * cols));
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < cols; ++c) {
            reOf(laneSplit, lanes, r * cols + c) = double(100 * r + c);
            imOf(laneSplit, lanes, r * cols + c) = -double(100 * r + c) - 0.5;
        }
    for (int32_t mode : {1, m().convertMode})
        for (size_t misalign : {0, 8}) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " misalign " << misalign);
            GuardedDoubles block(laneSplit.size(), 0), array(size_t(2 * stride * rows), misalign);
            std::vector<double> zeros(size_t(2 * stride * rows), 0.0);
            array.assign(zeros.data());
            block.assign(laneSplit.data());
            m().scatter(array.data(), block.data(), stride, rows, cols, mode);
            for (int64_t r = 0; r < rows; ++r)
                for (int64_t c = 0; c < cols; ++c) {
                    ASSERT_EQ(array.data()[2 * (r * stride + c)], double(100 * r + c)) << r << " " << c;
                    ASSERT_EQ(array.data()[2 * (r * stride + c) + 1], -double(100 * r + c) - 0.5) << r << " " << c;
                }
            EXPECT_TRUE(array.guardsIntact());
        }
    // 128-bit levels: a mode other than 1 copies unchanged.
    if (m().lanes == 2) {
        GuardedDoubles block(laneSplit.size(), 0), array(size_t(2 * stride * rows), 0);
        block.assign(laneSplit.data());
        m().scatter(array.data(), block.data(), stride, rows, cols, 2);
        for (int64_t r = 0; r < rows; ++r)
            ASSERT_TRUE(sameBits(array.data() + 2 * r * stride, laneSplit.data() + 2 * r * cols, size_t(2 * cols)));
    }
    // Gathered interleaved points, scattered converting: points c and c + 1
    // exchange the imaginary part of c with the real part of c + 1.
    if (m().lanes == 2) {
        const std::vector<double> x = randomDoubles(size_t(2 * stride * rows), 33);
        GuardedDoubles array(x.size(), 0), block(size_t(2 * rows * cols), 0);
        array.assign(x.data());
        m().gather(array.data(), block.data(), stride, rows, cols);
        m().scatter(array.data(), block.data(), stride, rows, cols, 1);
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t c = 0; c < cols; c += 2) {
                const double* s = x.data() + 2 * (r * stride + c);
                const double* d = array.data() + 2 * (r * stride + c);
                EXPECT_EQ(d[0], s[0]);
                EXPECT_EQ(d[1], s[2]);
                EXPECT_EQ(d[2], s[1]);
                EXPECT_EQ(d[3], s[3]);
            }
    }
}

// No member moves anything for a row count of 0 or less.
TEST_P(BlockMoves, NoRowsMoveNothing) {
    const std::vector<double> x = randomDoubles(2 * 64, 3);
    for (int64_t rows : {int64_t(0), int64_t(-1)}) {
        GuardedDoubles array(x.size(), 0), block(x.size(), 0);
        array.assign(x.data());
        block.assign(x.data());
        m().gather(array.data(), block.data(), 16, rows, m().gatherStep);
        m().scatter(array.data(), block.data(), 16, rows, m().gatherStep, 1);
        EXPECT_TRUE(sameBits(array.data(), x.data(), x.size()));
        EXPECT_TRUE(sameBits(block.data(), x.data(), x.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, BlockMoves, ::testing::ValuesIn(kMoveLevels),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Split-array kinds (levels 0/1, 2, 4; no transform path calls them)

using GatherSplitFn = void (*)(const double*, const double*, double*, int64_t, int32_t, int32_t);
using ScatterSplitFn = void (*)(double*, double*, const double*, int64_t, int32_t, int32_t);

struct SplitLevel {
    int level;
    const char* name;
    GatherSplitFn gather;
    ScatterSplitFn scatter;
};

const SplitLevel kSplitLevels[] = {
    {0, "Level0", &l0::fftGatherBlockSplit, &l0::fftScatterBlockSplit},
    {2, "Level2", &l2::fftGatherBlockSplit_ssse3, &l2::fftScatterBlockSplit_ssse3},
    {4, "Level4", &l4::fftGatherBlockSplit_sse41, &l4::fftScatterBlockSplit_sse41},
};

class SplitBlockMoves : public ::testing::TestWithParam<SplitLevel> {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
    }
};

// The gather builds paired units (re c, re c+1, im c, im c+1) from the two
// arrays; the scatter of a changed block writes exactly its region of both
// arrays, and of the gathered block restores them; aligned, unaligned and with
// an odd stride.
TEST_P(SplitBlockMoves, GatherBuildsPairedUnitsAndScatterRestores) {
    struct Case {
        size_t misalignRe, misalignIm;
        int64_t stride;
    };
    for (const Case& k : {Case{0, 0, 20}, Case{8, 0, 20}, Case{8, 8, 20}, Case{0, 0, 21}}) {
        SCOPED_TRACE(::testing::Message()
                     << "misalign " << k.misalignRe << "/" << k.misalignIm << " stride " << k.stride);
        const int32_t rows = 3, cols = 8;
        const size_t doubles = size_t(k.stride * rows);
        const std::vector<double> re = randomDoubles(doubles, 1), im = randomDoubles(doubles, 2);
        GuardedDoubles a(doubles, k.misalignRe), b(doubles, k.misalignIm), block(size_t(2 * rows * cols), 0);
        a.assign(re.data());
        b.assign(im.data());
        GetParam().gather(a.data() + 4, b.data() + 4, block.data(), k.stride, rows, cols);
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t c = 0; c < cols; c += 2) {
                const double* u = block.data() + 2 * (r * cols + c);
                ASSERT_EQ(u[0], re[size_t(4 + r * k.stride + c)]);
                ASSERT_EQ(u[1], re[size_t(4 + r * k.stride + c + 1)]);
                ASSERT_EQ(u[2], im[size_t(4 + r * k.stride + c)]);
                ASSERT_EQ(u[3], im[size_t(4 + r * k.stride + c + 1)]);
            }
        GetParam().scatter(a.data() + 4, b.data() + 4, block.data(), k.stride, rows, cols);
        EXPECT_TRUE(sameBits(a.data(), re.data(), doubles));
        EXPECT_TRUE(sameBits(b.data(), im.data(), doubles));

        std::vector<double> changed = block.contents();
        for (double& v : changed)
            v += 10.0;
        block.assign(changed.data());
        GetParam().scatter(a.data() + 4, b.data() + 4, block.data(), k.stride, rows, cols);
        std::vector<double> wantRe = re, wantIm = im;
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t c = 0; c < cols; ++c) {
                wantRe[size_t(4 + r * k.stride + c)] += 10.0;
                wantIm[size_t(4 + r * k.stride + c)] += 10.0;
            }
        EXPECT_TRUE(sameBits(a.data(), wantRe.data(), doubles));
        EXPECT_TRUE(sameBits(b.data(), wantIm.data(), doubles));
        EXPECT_TRUE(a.guardsIntact() && b.guardsIntact() && block.guardsIntact());
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, SplitBlockMoves, ::testing::ValuesIn(kSplitLevels),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace radix_passes_test
