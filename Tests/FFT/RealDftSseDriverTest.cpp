// The real-FFT drivers of levels 2 and 4: orders 0-19 forward and inverse
// against long-double references (FFTW above 1024 points) with the scaling
// flags, round trips, in place against out of place at every alignment, the
// work buffer (caller's at any alignment with nothing allocated, allocated
// when missing, allocation failure), the status order with the data
// untouched, the class boundaries 5/6, 6/7 and 17/18, the large orders from
// 20 with an exactly known spectrum, and the dispatch rows of both levels.
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/FftStatus.h"
#include "FFT/RealDftDrivers.h"
#include "FFT/RealDftDriversSse.h"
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

namespace real_dft_sse_driver_test {
using namespace brm::fft;
using namespace brm::fft::test;

namespace {

using Entry = int32_t (*)(double*, const RealDftSpec*, uint8_t*);
using Driver = int32_t (*)(const double*, double*, const RealDftSpec*, uint8_t*);

struct DriverLevel {
    int level;
    const char* name;
    RealDftGetSizeFn getSize;
    RealDftInitFn init;
    Entry forwardEntry, inverseEntry;
    Driver forward, inverse;
    Entry entry(bool inv) const { return inv ? inverseEntry : forwardEntry; }
    Driver driver(bool inv) const { return inv ? inverse : forward; }
};

const DriverLevel kDriverLevels[] = {
    {2, "Level2", &l2::realDftGetSize_ssse3, &l2::realDftInit_ssse3, &l2::realDftForwardEntry_ssse3,
     &l2::realDftInverseEntry_ssse3, &l2::realDftForward_ssse3, &l2::realDftInverse_ssse3},
    {4, "Level4", &l4::realDftGetSize_sse41, &l4::realDftInit_sse41, &l4::realDftForwardEntry_sse41,
     &l4::realDftInverseEntry_sse41, &l4::realDftForward_sse41, &l4::realDftInverse_sse41},
};

/// A plan of the level in caller memory with a work buffer of the reported size.
struct Plan {
    std::vector<uint8_t> memory, init, work;
    RealDftSpec* spec = nullptr;
    int32_t reportedWork = 0;

    Plan(const DriverLevel& lv, int order, int flag) {
        int32_t specBytes = 0, initBytes = 0;
        EXPECT_EQ(lv.getSize(order, flag, 1, &specBytes, &initBytes, &reportedWork), kFftOk);
        memory.resize(size_t(specBytes));
        init.resize(size_t(initBytes) + 1);
        work.resize(size_t(reportedWork) + 1);
        EXPECT_EQ(lv.init(&spec, order, flag, 1, memory.data(), init.data()), kFftOk);
    }
    uint8_t* workBuffer() { return reportedWork > 0 ? work.data() : nullptr; }
};

/// Orders 0-19: 6 the half-size kernel, 7-17 the radix engine (17 the
/// two-level split at level 2), 18 the first large order (plain bit
/// reversal), 19 the first with tiles. Under emulation up to 13.
int highestOrder() { return underEmulation() ? 13 : 19; }

/// Every flag up to order 12; no scaling and scaling both ways above.
std::vector<int> flagsOf(int order) {
    if (order <= 12)
        return {kRealDftNoScale, kRealDftScaleForward, kRealDftScaleInverse, kRealDftScaleBoth};
    return {kRealDftNoScale, kRealDftScaleBoth};
}

class RealDftSseDriver : public ::testing::TestWithParam<DriverLevel> {
protected:
    void SetUp() override {
        if (!cpuSupportsLevel(GetParam().level))
            GTEST_SKIP() << "the processor lacks level " << GetParam().level;
    }
    const DriverLevel& lv() const { return GetParam(); }
};

TEST_P(RealDftSseDriver, BothDirectionsGiveTheReferenceForEveryOrderAndFlag) {
    for (int order = 0; order <= highestOrder(); ++order) {
        const size_t n = size_t(1) << order;
        const std::vector<double> x = randomDoubles(n, uint32_t(order));
        const LongVec forwardRef = referencePackedSpectrum(toLong(x.data(), n));
        const LongVec inverseRef = referenceInverseReal(toLong(x.data(), n));
        for (int flag : flagsOf(order)) {
            Plan plan(lv(), order, flag);
            for (bool inverse : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "order " << order << " flag " << flag << (inverse ? " inverse" : " forward"));
                GuardedDoubles data(n, inverse ? 16 : 8);
                data.assign(x.data());
                ASSERT_EQ(lv().entry(inverse)(data.data(), plan.spec, plan.workBuffer()), kFftOk);
                EXPECT_TRUE(data.guardsIntact());
                LongVec want = inverse ? inverseRef : forwardRef;
                for (long double& v : want)
                    v *= expectedScale(order, flag, inverse);
                EXPECT_LT(relativeError(data.data(), want, n), 1e-14);
            }
            // Forward then inverse: N times the input unscaled, the input with
            // a scaling flag.
            std::vector<double> data = x;
            ASSERT_EQ(lv().forwardEntry(data.data(), plan.spec, plan.workBuffer()), kFftOk);
            ASSERT_EQ(lv().inverseEntry(data.data(), plan.spec, plan.workBuffer()), kFftOk);
            LongVec want = toLong(x.data(), n);
            if (flag == kRealDftNoScale)
                for (long double& v : want)
                    v *= static_cast<long double>(n);
            EXPECT_LT(relativeError(data.data(), want, n), 1e-13) << "round trip, order " << order;
        }
    }
}

TEST_P(RealDftSseDriver, OutOfPlaceAndEveryAlignmentGiveTheInPlaceBits) {
    for (int order : {0, 5, 6, 7, 11, 16, 17, 18}) {
        if (order > highestOrder())
            continue;
        const size_t n = size_t(1) << order;
        const std::vector<double> x = randomDoubles(n, uint32_t(90 + order));
        for (int flag : {kRealDftNoScale, kRealDftScaleBoth}) {
            SCOPED_TRACE(::testing::Message() << "order " << order << " flag " << flag);
            Plan plan(lv(), order, flag);
            for (bool inverse : {false, true}) {
                std::vector<double> inPlace = x;
                ASSERT_EQ(lv().entry(inverse)(inPlace.data(), plan.spec, plan.workBuffer()), kFftOk);
                for (size_t misalign : {0, 8, 24}) {
                    GuardedDoubles data(n, misalign);
                    data.assign(x.data());
                    ASSERT_EQ(lv().entry(inverse)(data.data(), plan.spec, plan.workBuffer()), kFftOk);
                    EXPECT_TRUE(sameBits(data.data(), inPlace.data(), n)) << "in place, misalign " << misalign;
                    EXPECT_TRUE(data.guardsIntact());

                    GuardedDoubles src(n, 8), dst(n, misalign);
                    src.assign(x.data());
                    ASSERT_EQ(lv().driver(inverse)(src.data(), dst.data(), plan.spec, plan.workBuffer()), kFftOk);
                    EXPECT_TRUE(sameBits(dst.data(), inPlace.data(), n)) << "out of place, misalign " << misalign;
                    EXPECT_TRUE(sameBits(src.data(), x.data(), n)) << "source changed";
                    EXPECT_TRUE(dst.guardsIntact());
                }
            }
        }
    }
}

TEST_P(RealDftSseDriver, WorkBufferIsTheCallersAtAnyAlignmentOrAllocatedForTheCall) {
    for (int order : {5, 6, 7, 12, 17, 18, 19}) {
        if (order > highestOrder())
            continue;
        SCOPED_TRACE(order);
        const size_t n = size_t(1) << order;
        Plan plan(lv(), order, kRealDftNoScale);
        // Orders 7 to 17 run the radix engine (room for N/2 points); order 18
        // the large engine, whose leaf rows of 2^11 points need 32 KiB, as do
        // its two 32 x 32 tiles from order 19, whose rows of 2^12 points need 64.
        const int32_t work = order == 19 ? 65536 : order == 18 ? 32768 : order >= 7 ? int32_t(8 * n) : 0;
        EXPECT_EQ(plan.spec->workBytes, work);
        EXPECT_EQ(plan.reportedWork, work > 0 ? work + 32 : 0);
        const std::vector<double> x = randomDoubles(n, uint32_t(order));
        std::vector<double> expected = x;
        ASSERT_EQ(lv().forwardEntry(expected.data(), plan.spec, plan.workBuffer()), kFftOk);

        for (size_t misalign = 0; misalign < 32 && plan.reportedWork > 0; misalign += 5) {
            GuardedBlock buffer(size_t(plan.reportedWork), misalign);
            std::vector<double> data = x;
            const int64_t before = fftAllocBufferCount();
            brm::test::AllocCounter counter;
            ASSERT_EQ(lv().forwardEntry(data.data(), plan.spec, buffer.data()), kFftOk);
            EXPECT_TRUE(sameBits(data.data(), expected.data(), n)) << "misalign " << misalign;
            ASSERT_EQ(lv().inverseEntry(data.data(), plan.spec, buffer.data()), kFftOk);
            EXPECT_EQ(counter.count(), 0u);
            EXPECT_EQ(fftAllocBufferCount(), before) << "a transform with a work buffer allocated";
            EXPECT_TRUE(buffer.guardsIntact()) << "misalign " << misalign;
        }

        for (bool inverse : {false, true}) {
            // No work buffer: one allocation when the plan needs work, same bits.
            std::vector<double> withWork = x, without = x;
            ASSERT_EQ(lv().entry(inverse)(withWork.data(), plan.spec, plan.workBuffer()), kFftOk);
            const int64_t before = fftAllocBufferCount();
            ASSERT_EQ(lv().entry(inverse)(without.data(), plan.spec, nullptr), kFftOk);
            EXPECT_EQ(fftAllocBufferCount() - before, order >= 7 ? 1 : 0);
            EXPECT_TRUE(sameBits(without.data(), withWork.data(), n));
            if (plan.spec->workBytes > 0) {
                // An allocation failure reports -9 and leaves the data alone.
                std::vector<double> data = x;
                failFftAllocBufferForTest(1);
                EXPECT_EQ(lv().entry(inverse)(data.data(), plan.spec, nullptr), kFftAllocFailed);
                failFftAllocBufferForTest(0);
                EXPECT_TRUE(sameBits(data.data(), x.data(), n));
            }
        }
    }
}

TEST_P(RealDftSseDriver, RefusesBadArgumentsInOrderWithoutTouchingTheData) {
    Plan plan(lv(), 8, kRealDftNoScale);
    const std::vector<double> x = randomDoubles(256, 3);
    std::vector<double> data = x;
    alignas(32) uint8_t copy[sizeof(RealDftSpec)];
    std::memcpy(copy, plan.spec, sizeof(RealDftSpec));
    RealDftSpec* other = reinterpret_cast<RealDftSpec*>(copy);

    for (Entry transform : {lv().forwardEntry, lv().inverseEntry}) {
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
    EXPECT_EQ(lv().forward(x.data(), nullptr, plan.spec, nullptr), kFftNullPointer);
    EXPECT_EQ(lv().inverse(nullptr, data.data(), plan.spec, nullptr), kFftNullPointer);
    EXPECT_TRUE(sameBits(data.data(), x.data(), x.size()));
}

// Longer orders with an exactly known spectrum: a constant and cosines and
// sines on integer bins; forward gives the spectrum, inverse of it N times the
// input. Order 22 (k 21: A 8, passes 8 8 4) at level 2 also order 21 (A 7);
// the long run every order from 20 to 28 (the recursion from 26).
TEST_P(RealDftSseDriver, LargeOrdersOfExactTones) {
    if (underEmulation())
        GTEST_SKIP() << "no large order under emulation";
    std::vector<int> orders;
    for (int order = 20; order <= 28; ++order)
        if (longRun() || order == 22 || (lv().level == 2 && order == 21))
            orders.push_back(order);
    for (int order : orders) {
        SCOPED_TRACE(::testing::Message() << "order " << order);
        const int64_t n = int64_t(1) << order;
        const std::vector<RealTone> tones = {{int64_t(0x1F3A5) % (n / 2), 1.0L, -0.5L}, {n / 2 - 1, 0.0L, 0.75L}};
        Plan plan(lv(), order, kRealDftNoScale);
        std::vector<double> input(static_cast<size_t>(n));
        writeRealTones(input.data(), order, 0.125L, tones, ExactPhases(order));
        std::vector<double> data = input;
        ASSERT_EQ(lv().forwardEntry(data.data(), plan.spec, plan.workBuffer()), kFftOk);
        EXPECT_LT(realToneError(data.data(), order, 0.125L, tones), 1e-14);
        ASSERT_EQ(lv().inverseEntry(data.data(), plan.spec, plan.workBuffer()), kFftOk);
        double worst = 0;
        for (int64_t t = 0; t < n; ++t)
            worst = std::max(worst, std::fabs(data[size_t(t)] - double(n) * input[size_t(t)]));
        EXPECT_LT(worst / double(n), 1e-13);
    }
}

// Through the stubs at the level: its size query and plan builder, then its
// transforms, for a direct, a half-size-kernel, a radix-engine and a large
// order, with the entry members' bits.
TEST_P(RealDftSseDriver, StubsAtTheLevelRunItsOwnColumn) {
    const int32_t saved = cpuDispatchLevel();
    ASSERT_TRUE(forceCpuDispatchLevelForTest(lv().level));
    for (int order : {5, 6, 7, 17, 18}) {
        if (order > highestOrder())
            continue;
        SCOPED_TRACE(order);
        int32_t specBytes = 0, initBytes = 0, workBytes = 0;
        ASSERT_EQ(realDftGetSize(order, kRealDftNoScale, 1, &specBytes, &initBytes, &workBytes), kFftOk);
        GuardedBlock memory(size_t(specBytes), 7), work(size_t(workBytes), 3);
        std::vector<uint8_t> init(size_t(initBytes) + 1);
        RealDftSpec* spec = nullptr;
        ASSERT_EQ(realDftInit(&spec, order, kRealDftNoScale, 1, memory.data(), init.data()), kFftOk);
        const size_t n = size_t(1) << order;
        const std::vector<double> x = randomDoubles(n, uint32_t(500 + order));
        std::vector<double> data = x;
        ASSERT_EQ(realDftForward(data.data(), spec, workBytes > 0 ? work.data() : nullptr), kFftOk);
        std::vector<double> direct = x;
        ASSERT_EQ(lv().forwardEntry(direct.data(), spec, nullptr), kFftOk);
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

INSTANTIATE_TEST_SUITE_P(Levels, RealDftSseDriver, ::testing::ValuesIn(kDriverLevels),
                         [](const auto& info) { return std::string(info.param.name); });

// Levels 2 and 4 run their own columns: drivers, size query and plan builder
// together.
TEST(RealDftSseDriverRows, LevelsTwoAndFourNameTheirOwnMembers) {
    for (const DriverLevel& lv : kDriverLevels) {
        SCOPED_TRACE(lv.name);
        EXPECT_EQ(cpuDispatchTable.realDftForward[lv.level], lv.forwardEntry);
        EXPECT_EQ(cpuDispatchTable.realDftInverse[lv.level], lv.inverseEntry);
        EXPECT_EQ(cpuDispatchTable.realDftGetSize[lv.level], lv.getSize);
        EXPECT_EQ(cpuDispatchTable.realDftInit[lv.level], lv.init);
    }
}

} // namespace
} // namespace real_dft_sse_driver_test
