// The large-order engines of levels 0/1, 2, 4 and 5, called directly with plans of
// their level: both directions against FFTW's long-double DFT, and from
// 2^22 points against inputs with an exactly known transform; the bit
// reversal's paths (in place, permuting copy, copy then permute, tiled, tile
// by tile out of place, copies in pieces) giving the in-place bits with the
// source untouched, at any alignment; scaling as the factor times the
// unscaled result; the recursion step leaving its row in the lane-split
// layout; the work buffer the only other memory written.
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/FftStatus.h"
#include "FFT/RealDftLarge.h"
#include "FFT/RealDftSpec.h"
#include "FFT/RealDftTables.h"

#include "RealDftDriverTestReference.h"
#include "RealDftLargeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace real_dft_large_engine_test {
using namespace brm::fft;
using namespace brm::fft::test;

namespace {

using LargeFn = void (*)(const RealDftSpec*, const double*, double*, int32_t, double*);
using StepFn = void (*)(const RealDftSpec*, double*, int32_t, int32_t, double*);

struct EngineLevel {
    int level;
    const char* name;
    int lanes;
    int32_t firstK;      ///< the smallest k of the large class
    int32_t firstTiledK; ///< the first k with the tiled bit reversal
    int32_t firstRecursiveK;
    LargeFn forward, inverse;
    StepFn forwardStep, inverseStep;
    RealDftGetSizeFn getSize;
    RealDftInitFn init;
};

const EngineLevel kEngineLevels[] = {
    {0, "Level0", 2, 15, 19, 23, &l0::realDftLargeForward, &l0::realDftLargeInverse, &l0::realDftLargeForwardStep,
     &l0::realDftLargeInverseStep, &l0::realDftGetSize_sse2, &l0::realDftInit_sse2},
    {2, "Level2", 2, 17, 18, 25, &l2::realDftLargeForward_ssse3, &l2::realDftLargeInverse_ssse3,
     &l2::realDftLargeForwardStep_ssse3, &l2::realDftLargeInverseStep_ssse3, &l2::realDftGetSize_ssse3,
     &l2::realDftInit_ssse3},
    {4, "Level4", 2, 17, 18, 25, &l4::realDftLargeForward_sse41, &l4::realDftLargeInverse_sse41,
     &l4::realDftLargeForwardStep_sse41, &l4::realDftLargeInverseStep_sse41, &l4::realDftGetSize_sse41,
     &l4::realDftInit_sse41},
    {5, "Level5", 4, 18, 18, 26, &l5::realDftLargeForward_avx, &l5::realDftLargeInverse_avx,
     &l5::realDftLargeForwardStep_avx, &l5::realDftLargeInverseStep_avx, &l5::realDftGetSize_avx, &l5::realDftInit_avx},
};

/// A plan of the level for the real order k + 1 and a 32-byte aligned work
/// buffer of its workBytes, guarded on both sides.
struct LargePlan {
    std::vector<uint8_t> memory;
    RealDftSpec* spec = nullptr;
    std::unique_ptr<GuardedBlock> work;

    LargePlan(const EngineLevel& e, int32_t k, int32_t flag) {
        int32_t specBytes = 0, initBytes = 0, workBytes = 0;
        EXPECT_EQ(e.getSize(k + 1, flag, 1, &specBytes, &initBytes, &workBytes), kFftOk);
        memory.resize(size_t(specBytes));
        std::vector<uint8_t> init(static_cast<size_t>(initBytes));
        EXPECT_EQ(e.init(&spec, k + 1, flag, 1, memory.data(), init.data()), kFftOk);
        work = std::make_unique<GuardedBlock>(size_t(spec->workBytes), 0);
    }
    double* workArea() { return reinterpret_cast<double*>(work->data()); }
};

/// The largest k the engine tests run: 2^15 points under emulation (qemu), 2^23
/// in the unit run, every k in the long run.
int32_t highestK() {
    if (underEmulation())
        return 15;
    return longRun() ? 27 : 23;
}

class RealDftLargeEngine : public ::testing::TestWithParam<EngineLevel> {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
        if (GetParam().firstK > highestK())
            GTEST_SKIP() << "no large order of this level in this run";
    }
    const EngineLevel& e() const { return GetParam(); }
    LargeFn engine(bool inverse) const { return inverse ? e().inverse : e().forward; }
    /// The ks the reference tests run: levels 0/1 k 15 (A 4, W 16), 16 (W 64),
    /// 18 (the last plain bit reversal), 19 (the first tiled, A 6); levels 2
    /// and 4 k 17 (the plain bit reversal) and 18 (the first tiled); level 5 k
    /// 18 and 19; in the long run every k up to 2^21 points.
    std::vector<int32_t> referenceKs() const {
        std::vector<int32_t> ks;
        for (int32_t k = e().firstK; k <= 21 && k <= highestK(); ++k)
            if (longRun() || k <= 16 || k == 18 || (k == 19 && e().firstK != 17) || k == e().firstK)
                ks.push_back(k);
        return ks;
    }
};

// Both directions, in place, against FFTW's long-double DFT (random input);
// the work buffer's guards survive.
TEST_P(RealDftLargeEngine, MatchesTheLongDoubleDft) {
    for (int32_t k : referenceKs()) {
        const size_t doubles = size_t(2) << k;
        const std::vector<double> x = randomDoubles(doubles, uint32_t(k));
        LargePlan plan(e(), k, kRealDftNoScale);
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "k " << k << (inverse ? " inverse" : " forward"));
            GuardedDoubles data(doubles, 0);
            data.assign(x.data());
            engine(inverse)(plan.spec, data.data(), data.data(), k, plan.workArea());
            EXPECT_TRUE(data.guardsIntact());
            EXPECT_TRUE(plan.work->guardsIntact());
            const LongVec ref = referenceComplexDft(toLong(x.data(), doubles), inverse ? +1 : -1);
            EXPECT_LT(relativeError(data.data(), ref, doubles), 1e-14);
        }
    }
}

// Longer transforms on inputs whose transform is known exactly (a few complex
// exponentials on integer bins): levels 0/1 k 21 (A 8, passes 8 8 4) and 23,
// the first that recurses (rows of 2^15 split again into 16 rows of 2^11);
// level 2 k 20 (A 7: one radix-8 and two radix-4 passes) and 21 (A 8); level 4
// k 21; level 5 k 22 (the first with A 8); the long run every k from 20 to 27
// (the first recursion at 25 at levels 2 and 4, at 26 at level 5).
TEST_P(RealDftLargeEngine, LongTransformsOfExactTones) {
    std::vector<int32_t> ks;
    for (int32_t k = 20; k <= 27; ++k) {
        const bool unitRun = e().level == 5   ? k == 22
                             : e().level == 2 ? k == 20 || k == 21
                             : e().level == 4 ? k == 21
                                              : k == 21 || k == 23;
        if (longRun() || unitRun)
            ks.push_back(k);
    }
    for (int32_t k : ks) {
        if (k > highestK())
            continue;
        const int64_t n = int64_t(1) << k;
        // Two tones keep the input quick to make: one on a bin spread over the
        // range, one on the last bin.
        const std::vector<Tone> tones = {{int64_t(0x2D1B7) % n, {0.5L, -0.25L}}, {n - 1, {0.0L, 2.0L}}};
        LargePlan plan(e(), k, kRealDftNoScale);
        std::vector<double> forward(size_t(2 * n));
        writeTones(forward.data(), k, tones, +1, ExactPhases(k));
        // The inverse of the conjugated input is the conjugate of the forward
        // result: n times the conjugated amplitudes.
        std::vector<double> inverse = forward;
        for (size_t i = 1; i < inverse.size(); i += 2)
            inverse[i] = -inverse[i];
        std::vector<Tone> conjugated = tones;
        for (Tone& tone : conjugated)
            tone.amplitude = std::conj(tone.amplitude);
        SCOPED_TRACE(::testing::Message() << "k " << k);
        e().forward(plan.spec, forward.data(), forward.data(), k, plan.workArea());
        EXPECT_LT(toneError(forward.data(), k, tones), 1e-14) << "forward";
        e().inverse(plan.spec, inverse.data(), inverse.data(), k, plan.workArea());
        EXPECT_LT(toneError(inverse.data(), k, conjugated), 1e-14) << "inverse";
        EXPECT_TRUE(plan.work->guardsIntact());
    }
}

// Each way of the bit reversal gives the in-place bits out of place, with the
// source untouched, also into a destination 8 bytes off a 16-byte boundary
// (leaf rows then run through the work buffer, the scatter stores halves):
// levels 0/1 k 15 (permuting copy), 17 (copy, then in place), 20 (copy in
// two 8 MiB pieces, then 64 x 64 tiles) and, in the long run, 23 (16 pieces,
// then the recursion); level 2 k 17 (permuting copy), 18 (tile by tile from
// the source), 22 (one 64 MiB copy, then 32 x 32 tiles; forward into an
// unaligned destination only, outside the long run) and, in the long run, 24
// (four pieces); level 4 k 17, 18 and, in the long run, 22 (the last tile by
// tile), 23 (one 128 MiB copy) and 24 (two); level 5 k 18 (tile by tile
// from the source) and, in the long run, 23 (one 128 MiB copy, then 32 x 32
// tiles) and 24 (two).
TEST_P(RealDftLargeEngine, OutOfPlaceGivesTheInPlaceBitsAndLeavesTheSource) {
    std::vector<int32_t> ks;
    switch (e().level) {
    case 2:
        ks = {17, 18, 22, 24};
        break;
    case 4:
        ks = {17, 18, 22, 23, 24};
        break;
    case 5:
        ks = {18, 23, 24};
        break;
    default:
        ks = {15, 17, 20, 23};
        break;
    }
    for (int32_t k : ks) {
        const bool copiedFirst = e().level == 2 && k == 22; // the unit run's one case of level 2's copy
        if (k > highestK() || (k >= 22 && !longRun() && !copiedFirst))
            continue;
        const bool reduced = copiedFirst && !longRun();
        const size_t doubles = size_t(2) << k;
        const std::vector<double> x = randomDoubles(doubles, uint32_t(300 + k));
        for (int flag : {kRealDftNoScale}) {
            LargePlan plan(e(), k, flag);
            for (bool inverse : {false, true}) {
                if (reduced && inverse)
                    continue;
                SCOPED_TRACE(::testing::Message()
                             << "k " << k << " flag " << flag << (inverse ? " inverse" : " forward"));
                std::vector<double> inPlace = x;
                engine(inverse)(plan.spec, inPlace.data(), inPlace.data(), k, plan.workArea());
                for (size_t misalign : {0, 8}) {
                    if (reduced && misalign == 0)
                        continue;
                    GuardedDoubles src(doubles, 16), dst(doubles, misalign);
                    src.assign(x.data());
                    engine(inverse)(plan.spec, src.data(), dst.data(), k, plan.workArea());
                    EXPECT_TRUE(sameBits(dst.data(), inPlace.data(), doubles)) << "misalign " << misalign;
                    EXPECT_TRUE(sameBits(src.data(), x.data(), doubles)) << "source changed";
                    EXPECT_TRUE(dst.guardsIntact() && src.guardsIntact());
                    EXPECT_TRUE(plan.work->guardsIntact());
                }
                if (reduced)
                    continue;
                GuardedDoubles shifted(doubles, 8);
                shifted.assign(x.data());
                engine(inverse)(plan.spec, shifted.data(), shifted.data(), k, plan.workArea());
                EXPECT_TRUE(sameBits(shifted.data(), inPlace.data(), doubles)) << "in place, unaligned";
                EXPECT_TRUE(shifted.guardsIntact());
            }
        }
    }
}

// Scaling rides on the leaf rows: with 1/N (a power of two) the result is
// exactly the factor times the unscaled result; with 1/sqrt(N) at an odd
// order within rounding.
TEST_P(RealDftLargeEngine, ScaledIsTheFactorTimesTheUnscaledResult) {
    for (int32_t k : {e().firstK, e().firstK + 1}) {
        if (k > highestK())
            continue;
        const size_t doubles = size_t(2) << k;
        const std::vector<double> x = randomDoubles(doubles, uint32_t(400 + k));
        LargePlan plain(e(), k, kRealDftNoScale);
        for (bool inverse : {false, true}) {
            std::vector<double> unscaled = x;
            engine(inverse)(plain.spec, unscaled.data(), unscaled.data(), k, plain.workArea());
            for (int flag : {inverse ? kRealDftScaleInverse : kRealDftScaleForward, kRealDftScaleBoth}) {
                SCOPED_TRACE(::testing::Message() << "k " << k << " flag " << flag << (inverse ? " inverse" : ""));
                LargePlan scaledPlan(e(), k, flag);
                std::vector<double> scaled = x;
                engine(inverse)(scaledPlan.spec, scaled.data(), scaled.data(), k, scaledPlan.workArea());
                const double factor = scaledPlan.spec->scaleFactor;
                const bool exact = flag != kRealDftScaleBoth || (k + 1) % 2 == 0;
                for (size_t i = 0; i < doubles; ++i) {
                    const double want = factor * unscaled[i];
                    if (exact)
                        ASSERT_EQ(scaled[i], want) << i;
                    else
                        ASSERT_NEAR(scaled[i], want, 1e-14 * factor * std::sqrt(double(doubles))) << i;
                }
            }
        }
    }
}

// The recursion step on a row of 2^k points in bit-reversed order leaves the
// row's DFT in natural order in the lane-split layout (the column stage of the
// level above reads it so). The step runs here at depth 1 over a record that
// names the plan's depth-0 column table for depth 1.
TEST_P(RealDftLargeEngine, RecursionStepLeavesTheLaneSplitLayout) {
    const int32_t k = e().firstK;
    const int64_t n = int64_t(1) << k;
    const size_t doubles = size_t(2 * n);
    LargePlan plan(e(), k, kRealDftNoScale);
    RealDftSpec asDepthOne = *plan.spec;
    asDepthOne.passTables[1] = plan.spec->passTables[0];
    const std::vector<double> x = randomDoubles(doubles, 77);
    std::vector<double> reversed(doubles);
    for (int64_t i = 0; i < n; ++i) {
        int64_t r = 0;
        for (int b = 0; b < k; ++b)
            r |= ((i >> b) & 1) << (k - 1 - b);
        reversed[size_t(2 * i)] = x[size_t(2 * r)];
        reversed[size_t(2 * i + 1)] = x[size_t(2 * r + 1)];
    }
    for (bool inverse : {false, true}) {
        SCOPED_TRACE(inverse ? "inverse" : "forward");
        GuardedDoubles row(doubles, 0);
        row.assign(reversed.data());
        (inverse ? e().inverseStep : e().forwardStep)(&asDepthOne, row.data(), k, 1, plan.workArea());
        EXPECT_TRUE(row.guardsIntact());
        const LongVec ref = referenceComplexDft(toLong(x.data(), doubles), inverse ? +1 : -1);
        // Point q of the unit q / lanes: lanes real parts, then lanes imaginary parts.
        const int lanes = e().lanes;
        std::vector<double> interleaved(doubles);
        for (int64_t q = 0; q < n; ++q) {
            interleaved[size_t(2 * q)] = row.data()[2 * lanes * (q / lanes) + q % lanes];
            interleaved[size_t(2 * q + 1)] = row.data()[2 * lanes * (q / lanes) + lanes + q % lanes];
        }
        EXPECT_LT(relativeError(interleaved.data(), ref, doubles), 1e-14);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RealDftLargeEngine, ::testing::ValuesIn(kEngineLevels),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace real_dft_large_engine_test
