// The real-FFT drivers of levels 0/1 through the dispatch stubs at forced
// levels 0 and 1: orders 0-15 forward and inverse against long-double
// references with every scaling flag, round trips, in place against out of
// place, the work buffer (caller's at any alignment, allocated when missing,
// allocation failure) and the status order with the data untouched; the
// large orders from 16 against FFTW's long-double transforms and, from order
// 22, against inputs with an exactly known spectrum.
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/FftStatus.h"
#include "FFT/RealDftDrivers.h"
#include "FFT/RealDftSpec.h"
#include "FFT/RealDftTables.h"

#include "RealDftDriverTestReference.h"
#include "RealDftLargeTestSupport.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace real_dft_driver_test {
using namespace brm::fft;
using namespace brm::fft::test;

namespace {

/// A plan of levels 0/1 in caller memory with a work buffer of the reported size.
struct Plan {
    std::vector<uint8_t> memory, init, work;
    RealDftSpec* spec = nullptr;

    Plan(int order, int flag) {
        int32_t specBytes = 0, initBytes = 0, workBytes = 0;
        EXPECT_EQ(l0::realDftGetSize_sse2(order, flag, 1, &specBytes, &initBytes, &workBytes), kFftOk);
        memory.resize(size_t(specBytes));
        init.resize(size_t(initBytes) + 1);
        work.resize(size_t(workBytes) + 1);
        EXPECT_EQ(l0::realDftInit_sse2(&spec, order, flag, 1, memory.data(), init.data()), kFftOk);
    }
    uint8_t* workBuffer() { return spec->workBytes > 0 ? work.data() : nullptr; }
};

int highestOrder() { return 15; }

/// The large orders the driver tests run: up to 20 (22 with exact tones), 16
/// under emulation, 28 in the long run.
int highestLargeOrder() { return highestTestedOrder() < 20 ? highestTestedOrder() : 20; }

class RealDftDriver : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        saved_ = cpuDispatchLevel();
        if (!forceCpuDispatchLevelForTest(GetParam()))
            GTEST_SKIP() << "the processor lacks level " << GetParam();
    }
    void TearDown() override { forceCpuDispatchLevelForTest(saved_); }
    int saved_ = 0;
};

TEST_P(RealDftDriver, ForwardGivesThePackedSpectrumForEveryOrderAndFlag) {
    for (int order = 0; order <= highestOrder(); ++order) {
        const size_t n = size_t(1) << order;
        const std::vector<double> x = randomDoubles(n, uint32_t(order));
        const LongVec ref = referencePackedSpectrum(toLong(x.data(), n));
        for (int flag : {kRealDftNoScale, kRealDftScaleForward, kRealDftScaleInverse, kRealDftScaleBoth}) {
            SCOPED_TRACE(::testing::Message() << "order " << order << " flag " << flag);
            Plan plan(order, flag);
            GuardedDoubles data(n, 8);
            data.assign(x.data());
            ASSERT_EQ(realDftForward(data.data(), plan.spec, plan.workBuffer()), kFftOk);
            EXPECT_TRUE(data.guardsIntact());
            LongVec scaled = ref;
            for (long double& v : scaled)
                v *= expectedScale(order, flag, false);
            EXPECT_LT(relativeError(data.data(), scaled, n), 1e-14);
        }
    }
}

TEST_P(RealDftDriver, InverseGivesTheRealSequenceForEveryOrderAndFlag) {
    for (int order = 0; order <= highestOrder(); ++order) {
        const size_t n = size_t(1) << order;
        const std::vector<double> spectrum = randomDoubles(n, uint32_t(50 + order));
        const LongVec ref = referenceInverseReal(toLong(spectrum.data(), n));
        for (int flag : {kRealDftNoScale, kRealDftScaleForward, kRealDftScaleInverse, kRealDftScaleBoth}) {
            SCOPED_TRACE(::testing::Message() << "order " << order << " flag " << flag);
            Plan plan(order, flag);
            GuardedDoubles data(n, 16);
            data.assign(spectrum.data());
            ASSERT_EQ(realDftInverse(data.data(), plan.spec, plan.workBuffer()), kFftOk);
            EXPECT_TRUE(data.guardsIntact());
            LongVec scaled = ref;
            for (long double& v : scaled)
                v *= expectedScale(order, flag, true);
            EXPECT_LT(relativeError(data.data(), scaled, n), 1e-14);
        }
    }
}

TEST_P(RealDftDriver, RoundTripsGiveNTimesTheInputOrTheInput) {
    for (int order = 0; order <= highestOrder(); ++order) {
        const size_t n = size_t(1) << order;
        const std::vector<double> x = randomDoubles(n, uint32_t(70 + order));
        for (int flag : {kRealDftNoScale, kRealDftScaleForward, kRealDftScaleInverse, kRealDftScaleBoth}) {
            SCOPED_TRACE(::testing::Message() << "order " << order << " flag " << flag);
            Plan plan(order, flag);
            std::vector<double> data = x;
            ASSERT_EQ(realDftForward(data.data(), plan.spec, plan.workBuffer()), kFftOk);
            ASSERT_EQ(realDftInverse(data.data(), plan.spec, plan.workBuffer()), kFftOk);
            LongVec want = toLong(x.data(), n);
            if (flag == kRealDftNoScale)
                for (long double& v : want)
                    v *= static_cast<long double>(n);
            EXPECT_LT(relativeError(data.data(), want, n), 1e-13);
        }
    }
}

TEST_P(RealDftDriver, OutOfPlaceGivesTheInPlaceBitsAndLeavesTheSource) {
    for (int order : {0, 1, 4, 5, 6, 7, 8, 11, 15, 16, 18, 20}) {
        if (order > (order > 15 ? highestLargeOrder() : highestOrder()) || (GetParam() == 1 && order > 16))
            continue; // level 1 runs the same members: its large orders stop at 16
        const size_t n = size_t(1) << order;
        const std::vector<double> x = randomDoubles(n, uint32_t(90 + order));
        for (int flag : {kRealDftNoScale, kRealDftScaleBoth}) {
            if (order > 15 && flag != kRealDftNoScale)
                continue; // the large engine scales its leaf rows in both paths alike
            SCOPED_TRACE(::testing::Message() << "order " << order << " flag " << flag);
            Plan plan(order, flag);
            for (bool inverse : {false, true}) {
                std::vector<double> inPlace = x;
                (inverse ? l0::realDftInverseEntry_sse2 : l0::realDftForwardEntry_sse2)(inPlace.data(), plan.spec,
                                                                                        plan.workBuffer());
                for (size_t misalign : {0, 8, 24}) {
                    GuardedDoubles src(n, 8), dst(n, misalign);
                    src.assign(x.data());
                    const int32_t status = (inverse ? l0::realDftInverse_sse2 : l0::realDftForward_sse2)(
                        src.data(), dst.data(), plan.spec, plan.workBuffer());
                    ASSERT_EQ(status, kFftOk);
                    EXPECT_TRUE(sameBits(dst.data(), inPlace.data(), n)) << "misalign " << misalign;
                    EXPECT_TRUE(sameBits(src.data(), x.data(), n)) << "source changed";
                    EXPECT_TRUE(dst.guardsIntact());
                }
            }
        }
    }
}

TEST_P(RealDftDriver, WorkBufferIsTheCallersAtAnyAlignmentOrAllocatedForTheCall) {
    for (int order : {5, 6, 7, 12, 16, 20}) {
        if (order > highestLargeOrder() || (GetParam() == 1 && order > 16))
            continue;
        SCOPED_TRACE(order);
        const size_t n = size_t(1) << order;
        Plan plan(order, kRealDftNoScale);
        EXPECT_EQ(plan.spec->workBytes > 0, order >= 7) << "work from the radix engine orders on";
        const std::vector<double> x = randomDoubles(n, uint32_t(order));
        std::vector<double> expected = x;
        ASSERT_EQ(realDftForward(expected.data(), plan.spec, plan.workBuffer()), kFftOk);

        int32_t specBytes, initBytes, workBytes;
        ASSERT_EQ(l0::realDftGetSize_sse2(order, kRealDftNoScale, 1, &specBytes, &initBytes, &workBytes), kFftOk);
        for (size_t misalign = 0; misalign < 32; misalign += 5) {
            if (workBytes == 0)
                break;
            GuardedBlock work(size_t(workBytes), misalign);
            std::vector<double> data = x;
            const int64_t before = fftAllocBufferCount();
            brm::test::AllocCounter counter;
            ASSERT_EQ(realDftForward(data.data(), plan.spec, work.data()), kFftOk);
            ASSERT_EQ(realDftInverse(data.data(), plan.spec, work.data()), kFftOk);
            EXPECT_EQ(counter.count(), 0u);
            EXPECT_EQ(fftAllocBufferCount(), before) << "a transform with a work buffer allocated";
            EXPECT_TRUE(work.guardsIntact()) << "misalign " << misalign;
        }

        // No work buffer: one allocation when the plan needs work, same bits.
        std::vector<double> data = x;
        const int64_t before = fftAllocBufferCount();
        ASSERT_EQ(realDftForward(data.data(), plan.spec, nullptr), kFftOk);
        EXPECT_EQ(fftAllocBufferCount() - before, plan.spec->workBytes > 0 ? 1 : 0);
        EXPECT_TRUE(sameBits(data.data(), expected.data(), n));

        if (plan.spec->workBytes > 0) {
            // An allocation failure reports -9 and leaves the data alone.
            for (bool inverse : {false, true}) {
                data = x;
                failFftAllocBufferForTest(1);
                EXPECT_EQ((inverse ? realDftInverse : realDftForward)(data.data(), plan.spec, nullptr),
                          kFftAllocFailed);
                failFftAllocBufferForTest(0);
                EXPECT_TRUE(sameBits(data.data(), x.data(), n));
            }
        }
    }
}

TEST_P(RealDftDriver, RefusesBadArgumentsInOrderWithoutTouchingTheData) {
    Plan plan(8, kRealDftNoScale);
    const std::vector<double> x = randomDoubles(256, 3);
    std::vector<double> data = x;
    alignas(32) uint8_t copy[sizeof(RealDftSpec)];
    std::memcpy(copy, plan.spec, sizeof(RealDftSpec));
    RealDftSpec* other = reinterpret_cast<RealDftSpec*>(copy);

    for (auto transform : {&realDftForward, &realDftInverse}) {
        EXPECT_EQ(transform(data.data(), nullptr, plan.work.data()), kFftNullPointer);
        EXPECT_EQ(transform(nullptr, nullptr, nullptr), kFftNullPointer);
        other->specId = 0; // as realDftInit leaves it after a bad flag
        EXPECT_EQ(transform(data.data(), other, plan.work.data()), kFftNotRealPlan);
        EXPECT_EQ(transform(nullptr, other, nullptr), kFftNotRealPlan);
        other->specId = kRealDftSpecId;
        EXPECT_EQ(transform(nullptr, plan.spec, plan.work.data()), kFftNullPointer);
        other->order = 29; // outside the level's range: no plan has it
        EXPECT_EQ(transform(data.data(), other, plan.work.data()), kFftBadOrder);
        other->order = 8;
    }
    EXPECT_EQ(l0::realDftForward_sse2(x.data(), nullptr, plan.spec, nullptr), kFftNullPointer);
    EXPECT_EQ(l0::realDftInverse_sse2(nullptr, data.data(), plan.spec, nullptr), kFftNullPointer);
    EXPECT_TRUE(sameBits(data.data(), x.data(), x.size()));
}

// The first large orders: 16 (k 15: plain bit reversal, rows of 2^11) and 17
// (k 16: column blocks of 64), forward scaled by 1/N and unscaled, inverse
// scaled by 1/N and unscaled, against FFTW's long-double real transforms; the
// round trip gives N times the input. Level 1 runs the same members: order 16
// there. (The engine's own tests cover its other shapes.)
TEST_P(RealDftDriver, LargeOrdersAgainstTheReference) {
    for (int order : {16, 17}) {
        if (order > highestLargeOrder() || (GetParam() == 1 && order > 16))
            continue;
        const size_t n = size_t(1) << order;
        const std::vector<double> x = randomDoubles(n, uint32_t(600 + order));
        const LongVec forwardRef = referencePackedSpectrum(toLong(x.data(), n));
        const LongVec inverseRef = referenceInverseReal(toLong(x.data(), n));
        for (int flag : {kRealDftNoScale, kRealDftScaleForward, kRealDftScaleInverse}) {
            SCOPED_TRACE(::testing::Message() << "order " << order << " flag " << flag);
            Plan plan(order, flag);
            for (bool inverse : {false, true}) {
                if (flag == (inverse ? kRealDftScaleForward : kRealDftScaleInverse))
                    continue; // the direction does not scale: the unscaled case again
                GuardedDoubles data(n, 8);
                data.assign(x.data());
                ASSERT_EQ((inverse ? realDftInverse : realDftForward)(data.data(), plan.spec, plan.workBuffer()),
                          kFftOk);
                EXPECT_TRUE(data.guardsIntact());
                LongVec want = inverse ? inverseRef : forwardRef;
                for (long double& v : want)
                    v *= expectedScale(order, flag, inverse);
                EXPECT_LT(relativeError(data.data(), want, n), 1e-14) << (inverse ? "inverse" : "forward");
            }
            if (flag == kRealDftNoScale) {
                std::vector<double> data = x;
                ASSERT_EQ(realDftForward(data.data(), plan.spec, plan.workBuffer()), kFftOk);
                ASSERT_EQ(realDftInverse(data.data(), plan.spec, plan.workBuffer()), kFftOk);
                LongVec want = toLong(x.data(), n);
                for (long double& v : want)
                    v *= static_cast<long double>(n);
                EXPECT_LT(relativeError(data.data(), want, n), 1e-13);
            }
        }
    }
}

// Longer orders with an exactly known spectrum: a constant and cosines and
// sines on integer bins; forward gives the spectrum, inverse of it N times the
// input. Order 22 (k 21: A 8, passes 8 8 4); the long run every order from
// 22 to 28 (the recursion from 24).
TEST_P(RealDftDriver, LargeOrdersOfExactTones) {
    if (GetParam() == 1)
        GTEST_SKIP() << "the members of level 0";
    const int last = longRun() ? 28 : 22;
    for (int order = 22; order <= last && order <= highestTestedOrder(); ++order) {
        SCOPED_TRACE(::testing::Message() << "order " << order);
        const int64_t n = int64_t(1) << order;
        const std::vector<RealTone> tones = {{int64_t(0x1F3A5) % (n / 2), 1.0L, -0.5L}, {n / 2 - 1, 0.0L, 0.75L}};
        Plan plan(order, kRealDftNoScale);
        std::vector<double> input(static_cast<size_t>(n));
        writeRealTones(input.data(), order, 0.125L, tones, ExactPhases(order));
        std::vector<double> data = input;
        ASSERT_EQ(realDftForward(data.data(), plan.spec, plan.workBuffer()), kFftOk);
        EXPECT_LT(realToneError(data.data(), order, 0.125L, tones), 1e-14);
        ASSERT_EQ(realDftInverse(data.data(), plan.spec, plan.workBuffer()), kFftOk);
        double worst = 0;
        for (int64_t t = 0; t < n; ++t)
            worst = std::max(worst, std::fabs(data[size_t(t)] - double(n) * input[size_t(t)]));
        EXPECT_LT(worst / double(n), 1e-13);
    }
}

// The simplest cases by hand: order 0 copies (flag 4 scales by 1), order 1
// gives the sum and the difference.
TEST_P(RealDftDriver, OrdersZeroAndOneByHand) {
    Plan zero(0, kRealDftScaleBoth);
    double one = -3.25;
    ASSERT_EQ(realDftForward(&one, zero.spec, nullptr), kFftOk);
    EXPECT_EQ(one, -3.25);
    Plan two(1, kRealDftNoScale);
    double pair[2] = {5.0, 2.0};
    ASSERT_EQ(realDftForward(pair, two.spec, nullptr), kFftOk);
    EXPECT_EQ(pair[0], 7.0);
    EXPECT_EQ(pair[1], 3.0);
}

INSTANTIATE_TEST_SUITE_P(Levels, RealDftDriver, ::testing::Values(0, 1),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

} // namespace

namespace {

// Levels 0 and 1 run the level-0/1 drivers, size query and plan builder
// together; levels 2 to 5 have their own columns, checked in
// RealDftSseDriverTest, RealDftMovbeTest and RealDftAvxDriverTest.
TEST(RealDftDriverRows, Levels0And1RunTheLevel01MembersTogether) {
    for (int level : {0, 1}) {
        EXPECT_EQ(cpuDispatchTable.realDftForward[level], &l0::realDftForwardEntry_sse2) << level;
        EXPECT_EQ(cpuDispatchTable.realDftInverse[level], &l0::realDftInverseEntry_sse2) << level;
        EXPECT_EQ(cpuDispatchTable.realDftGetSize[level], &l0::realDftGetSize_sse2) << level;
        EXPECT_EQ(cpuDispatchTable.realDftInit[level], &l0::realDftInit_sse2) << level;
    }
}

} // namespace
} // namespace real_dft_driver_test
