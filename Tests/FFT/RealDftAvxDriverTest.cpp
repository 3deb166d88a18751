// The real-FFT drivers of level 5: orders 0-19 forward and inverse against
// long-double references (FFTW above 1024 points) with every scaling flag,
// round trips, in place against out of place at every alignment, the work
// buffer (caller's at any alignment, allocated when missing, allocation
// failure), the status order with the data untouched, the class boundaries
// 4/5, 7/8 and 18/19, the direct orders bit for bit equal to levels 0/1, the
// large orders from 20 with an exactly known spectrum, and the level-5
// dispatch rows.
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/FftStatus.h"
#include "FFT/RealDftDrivers.h"
#include "FFT/RealDftDriversAvx.h"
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

namespace real_dft_avx_driver_test {
using namespace brm::fft;
using namespace brm::fft::test;

namespace {

/// A plan of level 5 (or, for comparisons, levels 0/1) in caller memory with a
/// work buffer of the reported size.
struct AvxPlan {
    std::vector<uint8_t> memory, init, work;
    RealDftSpec* spec = nullptr;
    int32_t reportedWork = 0;

    AvxPlan(int order, int flag, bool level01 = false) {
        int32_t specBytes = 0, initBytes = 0;
        const RealDftGetSizeFn getSize = level01 ? &l0::realDftGetSize_sse2 : &l5::realDftGetSize_avx;
        const RealDftInitFn initFn = level01 ? &l0::realDftInit_sse2 : &l5::realDftInit_avx;
        EXPECT_EQ(getSize(order, flag, 1, &specBytes, &initBytes, &reportedWork), kFftOk);
        memory.resize(size_t(specBytes));
        init.resize(size_t(initBytes) + 1);
        work.resize(size_t(reportedWork) + 1);
        EXPECT_EQ(initFn(&spec, order, flag, 1, memory.data(), init.data()), kFftOk);
    }
    uint8_t* workBuffer() { return reportedWork > 0 ? work.data() : nullptr; }
};

constexpr int kFlags[] = {kRealDftNoScale, kRealDftScaleForward, kRealDftScaleInverse, kRealDftScaleBoth};

/// Every order of the level, 0-19: 17 is the first order of the two-level
/// split, 18 the last order of the radix engine class, 19 the first of the
/// large-order engine. Under emulation up to 13.
std::vector<int> testedOrders() {
    std::vector<int> orders;
    for (int order = 0; order <= (underEmulation() ? 13 : 19); ++order)
        orders.push_back(order);
    return orders;
}

/// Every flag up to order 12; no scaling and scaling both ways above (each
/// flag's factor is applied by the same scale pass).
std::vector<int> flagsOf(int order) {
    if (order <= 12)
        return {kRealDftNoScale, kRealDftScaleForward, kRealDftScaleInverse, kRealDftScaleBoth};
    return {kRealDftNoScale, kRealDftScaleBoth};
}

int highestOrder() { return testedOrders().back(); }

class RealDftAvxDriver : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(5))
            GTEST_SKIP() << "the processor lacks level 5";
    }
};

TEST_F(RealDftAvxDriver, ForwardGivesThePackedSpectrumForEveryOrderAndFlag) {
    for (int order : testedOrders()) {
        const size_t n = size_t(1) << order;
        const std::vector<double> x = randomDoubles(n, uint32_t(order));
        const LongVec ref = referencePackedSpectrum(toLong(x.data(), n));
        for (int flag : flagsOf(order)) {
            SCOPED_TRACE(::testing::Message() << "order " << order << " flag " << flag);
            AvxPlan plan(order, flag);
            GuardedDoubles data(n, 8);
            data.assign(x.data());
            ASSERT_EQ(l5::realDftForwardEntry_avx(data.data(), plan.spec, plan.workBuffer()), kFftOk);
            EXPECT_TRUE(data.guardsIntact());
            LongVec scaled = ref;
            for (long double& v : scaled)
                v *= expectedScale(order, flag, false);
            EXPECT_LT(relativeError(data.data(), scaled, n), 1e-14);
        }
    }
}

TEST_F(RealDftAvxDriver, InverseGivesTheRealSequenceForEveryOrderAndFlag) {
    for (int order : testedOrders()) {
        const size_t n = size_t(1) << order;
        const std::vector<double> spectrum = randomDoubles(n, uint32_t(50 + order));
        const LongVec ref = referenceInverseReal(toLong(spectrum.data(), n));
        for (int flag : flagsOf(order)) {
            SCOPED_TRACE(::testing::Message() << "order " << order << " flag " << flag);
            AvxPlan plan(order, flag);
            GuardedDoubles data(n, 16);
            data.assign(spectrum.data());
            ASSERT_EQ(l5::realDftInverseEntry_avx(data.data(), plan.spec, plan.workBuffer()), kFftOk);
            EXPECT_TRUE(data.guardsIntact());
            LongVec scaled = ref;
            for (long double& v : scaled)
                v *= expectedScale(order, flag, true);
            EXPECT_LT(relativeError(data.data(), scaled, n), 1e-14);
        }
    }
}

TEST_F(RealDftAvxDriver, RoundTripsGiveNTimesTheInputOrTheInput) {
    for (int order : testedOrders()) {
        const size_t n = size_t(1) << order;
        const std::vector<double> x = randomDoubles(n, uint32_t(70 + order));
        for (int flag : flagsOf(order)) {
            SCOPED_TRACE(::testing::Message() << "order " << order << " flag " << flag);
            AvxPlan plan(order, flag);
            std::vector<double> data = x;
            ASSERT_EQ(l5::realDftForwardEntry_avx(data.data(), plan.spec, plan.workBuffer()), kFftOk);
            ASSERT_EQ(l5::realDftInverseEntry_avx(data.data(), plan.spec, plan.workBuffer()), kFftOk);
            LongVec want = toLong(x.data(), n);
            if (flag == kRealDftNoScale)
                for (long double& v : want)
                    v *= static_cast<long double>(n);
            EXPECT_LT(relativeError(data.data(), want, n), 1e-13);
        }
    }
}

TEST_F(RealDftAvxDriver, OutOfPlaceAndEveryAlignmentGiveTheInPlaceBits) {
    for (int order : {0, 4, 5, 7, 8, 11, 13, 16, 19}) {
        if (order > highestOrder())
            continue;
        const size_t n = size_t(1) << order;
        const std::vector<double> x = randomDoubles(n, uint32_t(90 + order));
        for (int flag : {kRealDftNoScale, kRealDftScaleBoth}) {
            SCOPED_TRACE(::testing::Message() << "order " << order << " flag " << flag);
            AvxPlan plan(order, flag);
            for (bool inverse : {false, true}) {
                const auto entry = inverse ? &l5::realDftInverseEntry_avx : &l5::realDftForwardEntry_avx;
                const auto driver = inverse ? &l5::realDftInverse_avx : &l5::realDftForward_avx;
                std::vector<double> inPlace = x;
                ASSERT_EQ(entry(inPlace.data(), plan.spec, plan.workBuffer()), kFftOk);
                for (size_t misalign : {0, 8, 16, 24}) {
                    GuardedDoubles data(n, misalign);
                    data.assign(x.data());
                    ASSERT_EQ(entry(data.data(), plan.spec, plan.workBuffer()), kFftOk);
                    EXPECT_TRUE(sameBits(data.data(), inPlace.data(), n)) << "in place, misalign " << misalign;
                    EXPECT_TRUE(data.guardsIntact());

                    GuardedDoubles src(n, 8), dst(n, misalign);
                    src.assign(x.data());
                    ASSERT_EQ(driver(src.data(), dst.data(), plan.spec, plan.workBuffer()), kFftOk);
                    EXPECT_TRUE(sameBits(dst.data(), inPlace.data(), n)) << "out of place, misalign " << misalign;
                    EXPECT_TRUE(sameBits(src.data(), x.data(), n)) << "source changed";
                    EXPECT_TRUE(dst.guardsIntact());
                }
            }
        }
    }
}

TEST_F(RealDftAvxDriver, WorkBufferIsTheCallersAtAnyAlignmentOrAllocatedForTheCall) {
    for (int order : {4, 5, 7, 8, 12, 19}) {
        if (order > highestOrder())
            continue;
        SCOPED_TRACE(order);
        const size_t n = size_t(1) << order;
        AvxPlan plan(order, kRealDftNoScale);
        // Orders 8 to 18 run the radix engine, which needs room for N/2
        // points; order 19 the large-order engine, whose leaf rows of 2^14
        // points need the most.
        const int32_t work = order == 19 ? 16 << 14 : order >= 8 ? int32_t(8 * n) : 0;
        EXPECT_EQ(plan.spec->workBytes, work);
        EXPECT_EQ(plan.reportedWork, work > 0 ? work + 32 : 0);
        const std::vector<double> x = randomDoubles(n, uint32_t(order));
        std::vector<double> expected = x;
        ASSERT_EQ(l5::realDftForwardEntry_avx(expected.data(), plan.spec, plan.workBuffer()), kFftOk);

        for (size_t misalign = 0; misalign < 32 && plan.reportedWork > 0; misalign += 5) {
            GuardedBlock work(size_t(plan.reportedWork), misalign);
            std::vector<double> data = x;
            const int64_t before = fftAllocBufferCount();
            brm::test::AllocCounter counter;
            ASSERT_EQ(l5::realDftForwardEntry_avx(data.data(), plan.spec, work.data()), kFftOk);
            EXPECT_TRUE(sameBits(data.data(), expected.data(), n)) << "misalign " << misalign;
            ASSERT_EQ(l5::realDftInverseEntry_avx(data.data(), plan.spec, work.data()), kFftOk);
            EXPECT_EQ(counter.count(), 0u);
            EXPECT_EQ(fftAllocBufferCount(), before) << "a transform with a work buffer allocated";
            EXPECT_TRUE(work.guardsIntact()) << "misalign " << misalign;
        }

        // No work buffer: one allocation when the plan needs work, same bits.
        for (bool inverse : {false, true}) {
            const auto entry = inverse ? &l5::realDftInverseEntry_avx : &l5::realDftForwardEntry_avx;
            std::vector<double> withWork = x, without = x;
            ASSERT_EQ(entry(withWork.data(), plan.spec, plan.workBuffer()), kFftOk);
            const int64_t before = fftAllocBufferCount();
            ASSERT_EQ(entry(without.data(), plan.spec, nullptr), kFftOk);
            EXPECT_EQ(fftAllocBufferCount() - before, order >= 8 ? 1 : 0);
            EXPECT_TRUE(sameBits(without.data(), withWork.data(), n));
        }

        if (plan.spec->workBytes > 0) {
            // An allocation failure reports -9 and leaves the data alone.
            for (bool inverse : {false, true}) {
                std::vector<double> data = x;
                failFftAllocBufferForTest(1);
                EXPECT_EQ((inverse ? l5::realDftInverseEntry_avx : l5::realDftForwardEntry_avx)(data.data(), plan.spec,
                                                                                                nullptr),
                          kFftAllocFailed);
                failFftAllocBufferForTest(0);
                EXPECT_TRUE(sameBits(data.data(), x.data(), n));
            }
        }
    }
}

TEST_F(RealDftAvxDriver, RefusesBadArgumentsInOrderWithoutTouchingTheData) {
    AvxPlan plan(8, kRealDftNoScale);
    const std::vector<double> x = randomDoubles(256, 3);
    std::vector<double> data = x;
    alignas(32) uint8_t copy[sizeof(RealDftSpec)];
    std::memcpy(copy, plan.spec, sizeof(RealDftSpec));
    RealDftSpec* other = reinterpret_cast<RealDftSpec*>(copy);

    for (auto transform : {&l5::realDftForwardEntry_avx, &l5::realDftInverseEntry_avx}) {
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
    EXPECT_EQ(l5::realDftForward_avx(x.data(), nullptr, plan.spec, nullptr), kFftNullPointer);
    EXPECT_EQ(l5::realDftInverse_avx(nullptr, data.data(), plan.spec, nullptr), kFftNullPointer);
    EXPECT_TRUE(sameBits(data.data(), x.data(), x.size()));
}

// Longer orders with an exactly known spectrum: a constant and cosines and
// sines on integer bins; forward gives the spectrum, inverse of it N times the
// input. Order 23 (k 22: A 8, passes 8 8 4); the long run every order from 20
// to 28 (the recursion from 27).
TEST_F(RealDftAvxDriver, LargeOrdersOfExactTones) {
    std::vector<int> orders;
    for (int order = 20; order <= 28; ++order)
        if (longRun() || order == 23)
            orders.push_back(order);
    if (underEmulation())
        GTEST_SKIP() << "no large order under emulation";
    for (int order : orders) {
        SCOPED_TRACE(::testing::Message() << "order " << order);
        const int64_t n = int64_t(1) << order;
        const std::vector<RealTone> tones = {{int64_t(0x1F3A5) % (n / 2), 1.0L, -0.5L}, {n / 2 - 1, 0.0L, 0.75L}};
        AvxPlan plan(order, kRealDftNoScale);
        std::vector<double> input(static_cast<size_t>(n));
        writeRealTones(input.data(), order, 0.125L, tones, ExactPhases(order));
        std::vector<double> data = input;
        ASSERT_EQ(l5::realDftForwardEntry_avx(data.data(), plan.spec, plan.workBuffer()), kFftOk);
        EXPECT_LT(realToneError(data.data(), order, 0.125L, tones), 1e-14);
        ASSERT_EQ(l5::realDftInverseEntry_avx(data.data(), plan.spec, plan.workBuffer()), kFftOk);
        double worst = 0;
        for (int64_t t = 0; t < n; ++t)
            worst = std::max(worst, std::fabs(data[size_t(t)] - double(n) * input[size_t(t)]));
        EXPECT_LT(worst / double(n), 1e-13);
    }
}

// The direct kernels evaluate the same expressions on every level: orders 0-4
// give the bits of levels 0/1, unscaled and scaled, in both directions.
TEST_F(RealDftAvxDriver, DirectOrdersGiveTheBitsOfLevels01) {
    for (int order = 0; order <= 4; ++order) {
        const size_t n = size_t(1) << order;
        const std::vector<double> x = randomDoubles(n, uint32_t(400 + order));
        for (int flag : kFlags) {
            AvxPlan avx(order, flag), base(order, flag, true);
            for (bool inverse : {false, true}) {
                std::vector<double> a = x, b = x;
                ASSERT_EQ(
                    (inverse ? l5::realDftInverseEntry_avx : l5::realDftForwardEntry_avx)(a.data(), avx.spec, nullptr),
                    kFftOk);
                ASSERT_EQ((inverse ? l0::realDftInverseEntry_sse2 : l0::realDftForwardEntry_sse2)(b.data(), base.spec,
                                                                                                  nullptr),
                          kFftOk);
                EXPECT_TRUE(sameBits(a.data(), b.data(), n))
                    << "order " << order << " flag " << flag << (inverse ? " inverse" : " forward");
            }
        }
    }
}

// The simplest cases by hand: order 0 copies (flag 4 scales by 1), order 1
// gives the sum and the difference; a constant input of order 8 (the first
// radix-engine order) puts N into X0 and zeros elsewhere.
TEST_F(RealDftAvxDriver, SmallCasesByHand) {
    AvxPlan zero(0, kRealDftScaleBoth);
    double one = -3.25;
    ASSERT_EQ(l5::realDftForwardEntry_avx(&one, zero.spec, nullptr), kFftOk);
    EXPECT_EQ(one, -3.25);
    AvxPlan two(1, kRealDftNoScale);
    double pair[2] = {5.0, 2.0};
    ASSERT_EQ(l5::realDftForwardEntry_avx(pair, two.spec, nullptr), kFftOk);
    EXPECT_EQ(pair[0], 7.0);
    EXPECT_EQ(pair[1], 3.0);
    for (int order : {5, 8}) {
        AvxPlan plan(order, kRealDftNoScale);
        std::vector<double> ones(size_t(1) << order, 1.0);
        ASSERT_EQ(l5::realDftForwardEntry_avx(ones.data(), plan.spec, plan.workBuffer()), kFftOk);
        EXPECT_EQ(ones[0], std::ldexp(1.0, order));
        for (size_t i = 1; i < ones.size(); ++i)
            EXPECT_LT(std::fabs(ones[i]), 1e-12) << "order " << order << " double " << i;
    }
}

} // namespace

namespace {

// Level 5 runs its own column: drivers, size query and plan builder together.
TEST(RealDftAvxDriverRows, LevelFiveRowsNameTheLevelFiveMembers) {
    EXPECT_EQ(cpuDispatchTable.realDftForward[5], &l5::realDftForwardEntry_avx);
    EXPECT_EQ(cpuDispatchTable.realDftInverse[5], &l5::realDftInverseEntry_avx);
    EXPECT_EQ(cpuDispatchTable.realDftGetSize[5], &l5::realDftGetSize_avx);
    EXPECT_EQ(cpuDispatchTable.realDftInit[5], &l5::realDftInit_avx);
}

// Through the stubs at level 5: the size query and plan builder of the level,
// then its transforms, for a direct, a half-size-kernel, a radix-engine and a
// large order.
TEST_F(RealDftAvxDriver, StubsAtLevelFiveRunTheLevelFiveColumn) {
    const int32_t saved = cpuDispatchLevel();
    ASSERT_TRUE(forceCpuDispatchLevelForTest(5));
    for (int order : {4, 7, 8, 13, 19}) {
        if (order > highestOrder())
            continue;
        SCOPED_TRACE(order);
        int32_t specBytes = 0, initBytes = 0, workBytes = 0;
        ASSERT_EQ(realDftGetSize(order, kRealDftNoScale, 1, &specBytes, &initBytes, &workBytes), kFftOk);
        EXPECT_EQ(workBytes, order == 19 ? (16 << 14) + 32 : order >= 8 ? int32_t(8 << order) + 32 : 0);
        GuardedBlock memory(size_t(specBytes), 7), work(size_t(workBytes), 3);
        std::vector<uint8_t> init(size_t(initBytes) + 1);
        RealDftSpec* spec = nullptr;
        ASSERT_EQ(realDftInit(&spec, order, kRealDftNoScale, 1, memory.data(), init.data()), kFftOk);
        const size_t n = size_t(1) << order;
        const std::vector<double> x = randomDoubles(n, uint32_t(500 + order));
        std::vector<double> data = x;
        ASSERT_EQ(realDftForward(data.data(), spec, workBytes > 0 ? work.data() : nullptr), kFftOk);
        std::vector<double> direct = x;
        ASSERT_EQ(l5::realDftForwardEntry_avx(direct.data(), spec, nullptr), kFftOk);
        EXPECT_TRUE(sameBits(data.data(), direct.data(), n));
        ASSERT_EQ(realDftInverse(data.data(), spec, workBytes > 0 ? work.data() : nullptr), kFftOk);
        LongVec want = toLong(x.data(), n);
        for (long double& v : want)
            v *= static_cast<long double>(n);
        EXPECT_LT(relativeError(data.data(), want, n), 1e-13);
        EXPECT_TRUE(memory.guardsIntact() && work.guardsIntact());
    }
    forceCpuDispatchLevelForTest(saved);
}

} // namespace
} // namespace real_dft_avx_driver_test
