// Real-FFT size query and plan builder: reported sizes, statuses, scaling
// fields, and plans built inside blocks of exactly the reported size.
#include "FFT/FftStatus.h"
#include "RealDftTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace real_dft_spec_test {
using namespace brm::fft;
using namespace brm::fft::test;

namespace {

struct Sizes {
    int32_t spec, init, work;
};

class RealDftSizeQuery : public PlanLevelTest {
protected:
    Sizes query(int32_t order, int32_t flag = kRealDftNoScale) {
        Sizes s{-1, -1, -1};
        EXPECT_EQ(members().getSize(order, flag, 1, &s.spec, &s.init, &s.work), kFftOk) << "order " << order;
        return s;
    }
};

// The published table of sizes (plan / initialisation / work bytes).
TEST_P(RealDftSizeQuery, ReportsTheSizeTable) {
    struct Row {
        int32_t order;
        Sizes bySet[6];
    };
    const Sizes d{168, 0, 0};
    const Row rows[] = {
        {0, {d, d, d, d, d, d}},
        {1, {d, d, d, d, d, d}},
        {2, {d, d, d, d, d, d}},
        {3, {d, d, d, d, d, d}},
        {4, {d, d, d, d, d, d}},
        {5, {d, d, d, d, d, {448, 0, 0}}},
        {6, {{704, 0, 0}, {704, 0, 0}, {704, 0, 0}, {704, 0, 0}, {704, 0, 0}, {704, 0, 0}}},
        {7, {{2368, 0, 1056}, {2368, 0, 1056}, {2368, 0, 1056}, {2368, 0, 0}, {2368, 0, 1056}, {1216, 0, 0}}},
        {11,
         {{34048, 4160, 16416},
          {34048, 4160, 16416},
          {34048, 4160, 16416},
          {34048, 4160, 0},
          {34048, 4160, 16416},
          {34048, 4160, 16416}}},
    };
    for (const Row& row : rows) {
        for (int32_t flag : {8, 1, 2, 4}) {
            const Sizes got = query(row.order, flag);
            const Sizes& want = row.bySet[level()];
            EXPECT_EQ(got.spec, want.spec) << "order " << row.order << " flag " << flag;
            EXPECT_EQ(got.init, want.init) << "order " << row.order << " flag " << flag;
            EXPECT_EQ(got.work, want.work) << "order " << row.order << " flag " << flag;
        }
    }
}

// Middle orders in general: 192 + two split tables + bit reversal (M + 32) +
// twiddles (16M + 32); init 2N + 64 from order 11; work 8N + 32 (level 3: 0).
TEST_P(RealDftSizeQuery, MiddleOrdersFollowTheSizeFormula) {
    const RealDftLevelParams& p = kRealDftLevelParams[level()];
    for (int32_t order = p.lastSplitOnlyOrder + 1; order <= p.lastMiddleOrder; ++order) {
        const int64_t n = int64_t(1) << order, m = n / 2;
        const int64_t split = n < p.twoLevelSplitFromN ? 4 * n : n / 128 + 8192;
        const Sizes got = query(order);
        EXPECT_EQ(got.spec, 192 + 2 * split + (m + 32) + (16 * m + 32)) << "order " << order;
        EXPECT_EQ(got.init, order >= 11 ? 2 * n + 64 : 0) << "order " << order;
        EXPECT_EQ(got.work, level() == 3 ? 0 : 8 * n + 32) << "order " << order;
    }
}

// The hint and a valid flag never change a size.
TEST_P(RealDftSizeQuery, HintAndFlagDoNotChangeSizes) {
    for (int32_t order : {0, 6, 9, 13}) {
        Sizes base{}, other{};
        ASSERT_EQ(members().getSize(order, 8, 1, &base.spec, &base.init, &base.work), kFftOk);
        for (int32_t flag : {1, 2, 4})
            for (uint32_t hint : {0u, 2u, 0xFFFFFFFFu}) {
                ASSERT_EQ(members().getSize(order, flag, hint, &other.spec, &other.init, &other.work), kFftOk);
                EXPECT_EQ(std::memcmp(&base, &other, sizeof base), 0) << "order " << order;
            }
    }
}

// Large orders: 192 + two split tables + the bit-reversal table (M + 32
// plain; 4 * 2^(k-2s) + 4 * 2^(2s-2) + 32 blocked) + the large plan (8 * 2^k
// column-pass bytes per depth, 16 * 2^k at level 3, then 16 * 2^r + 32 for the
// leaf rows); work the largest of the leaf row (not at level 3), every depth's
// column block and, blocked, the least work bytes, plus 32. Level 3's order
// 14 is single-level: 4 * M + 65536 + 32 plan bytes and no work.
TEST_P(RealDftSizeQuery, LargeOrdersFollowTheSizeFormula) {
    const RealDftLevelParams& p = kRealDftLevelParams[level()];
    for (int32_t order = p.lastMiddleOrder + 1; order <= p.highestOrder; ++order) {
        SCOPED_TRACE(::testing::Message() << "order " << order);
        Sizes s{7, 8, 9};
        const int32_t status = members().getSize(order, 8, 1, &s.spec, &s.init, &s.work);
        ASSERT_EQ(status, kFftOk);
        if (level() == 3 && order == 14) {
            const int64_t m = int64_t(1) << 13;
            EXPECT_EQ(s.spec, 192 + 2 * 4 * (2 * m) + (m + 32) + (4 * m + 65536 + 32));
            EXPECT_EQ(s.init, 2 * 2 * m + 64);
            EXPECT_EQ(s.work, 0);
            continue;
        }
        const int64_t n = int64_t(1) << order, m = n / 2;
        const int32_t k = order - 1;
        const int64_t split = n < p.twoLevelSplitFromN ? 4 * n : n / 128 + 8192;
        const int32_t sb = p.blockBits;
        const bool blocked = k >= p.blockedBitRevFromK;
        const int64_t bitRev =
            blocked ? 4 * (int64_t(1) << (k - 2 * sb)) + 4 * (int64_t(1) << (2 * sb - 2)) + 32 : m + 32;
        int64_t plan = 0, work = blocked ? p.leastBlockedWorkBytes : 0;
        for (int32_t depthOrder = k;;) {
            const int32_t a = largeSplitBits[level()][depthOrder];
            ASSERT_GT(a, 0) << "no split for " << depthOrder;
            const int32_t r = depthOrder - a;
            plan += (level() == 3 ? 16 : 8) * (int64_t(1) << depthOrder);
            work = std::max<int64_t>(work, 16 * (int64_t(1) << largeBlockBits[level()][depthOrder]));
            if (r <= p.largestLeafOrder) {
                plan += 16 * (int64_t(1) << r) + 32;
                if (level() != 3)
                    work = std::max<int64_t>(work, 16 * (int64_t(1) << r));
                break;
            }
            depthOrder = r;
        }
        EXPECT_EQ(s.spec, 192 + 2 * split + bitRev + plan);
        EXPECT_EQ(s.init, 2 * n + 64);
        EXPECT_EQ(s.work, work + 32);
    }
}

// Sizes worked out by hand: the first large order of levels 0/1 (k 15: plain
// bit reversal, A 4, r 11), order 22 (blocked, A 8, r 13), order 24 (the first
// recursion: r 15 splits again into rows of 2^11), the first large orders of
// levels 2 and 4 (k 17, A 6, r 11; split tables two-level at level 2, direct
// at level 4), level 4's order 28, level 5's first large order (k 18,
// blocked with s 5, A 4, r 14), and level 3's orders 14 (single level), 15
// (blocked, A 4, r 10) and 20 (k 19: r 15 splits again into rows of 2^9).
TEST_P(RealDftSizeQuery, LargeOrderSizesByHand) {
    struct Row {
        int level, order;
        Sizes sizes;
    };
    const Row rows[] = {
        {0, 16, {852224, 131136, 32800}},      {0, 22, {16996608, 8388672, 262176}},
        {0, 24, {67694848, 33554496, 262176}}, {2, 18, {1233152, 524352, 32800}},
        {4, 18, {3309824, 524352, 32800}},     {4, 28, {1082705152, 536870976, 131104}},
        {5, 19, {2386176, 1048640, 262176}},   {3, 14, {237824, 32832, 0}},
        {3, 15, {542016, 65600, 32800}},       {3, 20, {8957184, 2097216, 32800}},
    };
    const int table = level() == 1 ? 0 : level();
    for (const Row& row : rows) {
        if (row.level != table)
            continue;
        const Sizes got = query(row.order);
        EXPECT_EQ(got.spec, row.sizes.spec) << "order " << row.order;
        EXPECT_EQ(got.init, row.sizes.init) << "order " << row.order;
        EXPECT_EQ(got.work, row.sizes.work) << "order " << row.order;
    }
}

TEST_P(RealDftSizeQuery, ChecksArgumentsInOrderAndWritesNothingOnFailure) {
    int32_t a = 0, b = 0, c = 0;
    struct Case {
        int32_t order, flag;
        bool nullSpec, nullInit, nullWork;
        int32_t status;
    };
    const Case cases[] = {
        {-1, 8, true, true, true, kFftBadOrder}, // range before pointers
        {31, 8, true, false, false, kFftBadOrder},
        {29, 8, true, false, false, kFftNullPointer}, // pointers before flag and level range
        {30, 3, false, true, false, kFftNullPointer},
        {10, 8, false, false, true, kFftNullPointer},
        {29, 3, false, false, false, kFftBadFlag}, // flag before the level's range
        {10, 0, false, false, false, kFftBadFlag},
        {10, 16, false, false, false, kFftBadFlag},
        {29, 8, false, false, false, kFftBadOrder},
        {30, 4, false, false, false, kFftBadOrder},
    };
    for (const Case& k : cases) {
        a = b = c = 12345;
        const int32_t status = members().getSize(k.order, k.flag, 1, k.nullSpec ? nullptr : &a,
                                                 k.nullInit ? nullptr : &b, k.nullWork ? nullptr : &c);
        EXPECT_EQ(status, k.status) << "order " << k.order << " flag " << k.flag;
        EXPECT_EQ(a, 12345);
        EXPECT_EQ(b, 12345);
        EXPECT_EQ(c, 12345);
    }
    // Level 3 stops at order 27; every other level's range reaches 28.
    a = 1;
    if (level() == 3) {
        EXPECT_EQ(members().getSize(28, 8, 1, &a, &b, &c), kFftBadOrder);
        EXPECT_EQ(realDftOrderClass(3, 28), RealDftOrderClass::Invalid);
    } else {
        EXPECT_EQ(members().getSize(28, 8, 1, &a, &b, &c), kFftOk);
        EXPECT_EQ(realDftOrderClass(level(), 28), RealDftOrderClass::Large);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RealDftSizeQuery, ::testing::ValuesIn(kPlanLevels), planLevelName);

// ---------------------------------------------------------------------------

class RealDftInitLevel : public PlanLevelTest {};

TEST_P(RealDftInitLevel, ChecksArgumentsInOrder) {
    std::vector<uint8_t> block(8192, kFill);
    RealDftSpec* const sentinel = reinterpret_cast<RealDftSpec*>(uintptr_t(0x1000));
    auto blockUntouched = [&] {
        for (uint8_t v : block)
            if (v != kFill)
                return false;
        return true;
    };
    RealDftSpec* spec = sentinel;
    // A null out-pointer comes first, then the order, then the plan memory.
    EXPECT_EQ(members().init(nullptr, 40, 3, 1, nullptr, nullptr), kFftNullPointer);
    EXPECT_EQ(members().init(&spec, -1, 3, 1, nullptr, nullptr), kFftBadOrder);
    EXPECT_EQ(members().init(&spec, 29, 8, 1, block.data(), nullptr), kFftBadOrder);
    if (level() == 3) {
        EXPECT_EQ(members().init(&spec, 28, 8, 1, block.data(), nullptr), kFftBadOrder);
    }
    EXPECT_EQ(members().init(&spec, 6, 3, 1, nullptr, nullptr), kFftNullPointer);
    EXPECT_EQ(spec, sentinel);
    EXPECT_TRUE(blockUntouched());

    // A bad flag leaves a record with specId 0 (order and hint stored) and
    // does not hand it out.
    EXPECT_EQ(members().init(&spec, 6, 3, 77, block.data(), nullptr), kFftBadFlag);
    EXPECT_EQ(spec, sentinel);
    const RealDftSpec* record = reinterpret_cast<const RealDftSpec*>(alignedUp(block.data()));
    EXPECT_EQ(record->specId, 0u);
    EXPECT_EQ(record->order, 6);
    EXPECT_EQ(record->hint, 77u);
    EXPECT_EQ(record->splitTableForward, nullptr);
}

// From order 11 the initialisation buffer holds the sine table: a null one is
// refused, and the half-built record never carries the valid id. Up to order
// 10 it is not looked at.
TEST_P(RealDftInitLevel, InitBufferIsNeededFromOrder11Only) {
    for (int32_t order : {10, 11}) {
        Sizes s{};
        ASSERT_EQ(members().getSize(order, 8, 1, &s.spec, &s.init, &s.work), kFftOk);
        GuardedBlock plan(size_t(s.spec), 0);
        RealDftSpec* const sentinel = reinterpret_cast<RealDftSpec*>(uintptr_t(0x1000));
        RealDftSpec* spec = sentinel;
        const int32_t status = members().init(&spec, order, 8, 1, plan.data(), nullptr);
        const RealDftSpec* record = reinterpret_cast<const RealDftSpec*>(alignedUp(plan.data()));
        if (order == 10) {
            EXPECT_EQ(status, kFftOk);
            EXPECT_EQ(spec, record);
            EXPECT_EQ(record->specId, kRealDftSpecId);
        } else {
            EXPECT_EQ(status, kFftNullPointer);
            EXPECT_EQ(spec, sentinel);
            EXPECT_EQ(record->specId, 0u);
        }
        EXPECT_TRUE(plan.guardsIntact());
    }
}

TEST_P(RealDftInitLevel, FlagSetsTheScaleFields) {
    struct Case {
        int32_t flag;
        uint32_t forward, inverse;
    };
    const Case cases[] = {{8, 0, 0}, {1, 1, 0}, {2, 0, 1}, {4, 1, 1}};
    for (int32_t order : {0, 3, 6, 7, 11}) {
        Sizes s{};
        ASSERT_EQ(members().getSize(order, 8, 1, &s.spec, &s.init, &s.work), kFftOk);
        for (const Case& c : cases) {
            GuardedBlock plan(size_t(s.spec), 5);
            GuardedBlock init(size_t(s.init), 3);
            RealDftSpec* spec = nullptr;
            ASSERT_EQ(members().init(&spec, order, c.flag, 0xDEADBEEF, plan.data(), init.data()), kFftOk);
            EXPECT_EQ(spec->scaleForward, c.forward) << "order " << order << " flag " << c.flag;
            EXPECT_EQ(spec->scaleInverse, c.inverse) << "order " << order << " flag " << c.flag;
            EXPECT_EQ(spec->hint, 0xDEADBEEFu);
            EXPECT_EQ(spec->order, order);
            const long double n = std::ldexp(1.0L, order);
            if (c.flag == 8) {
                EXPECT_EQ(bitsOf(spec->scaleFactor), bitsOf(0.0));
            } else if (c.flag == 4) {
                const long double want = 1.0L / std::sqrt(n);
                if (order % 2 == 0) {
                    EXPECT_EQ(spec->scaleFactor, static_cast<double>(want)) << "order " << order;
                } else {
                    EXPECT_NEAR(spec->scaleFactor, static_cast<double>(want), 2.5e-16 * double(want));
                }
            } else {
                EXPECT_EQ(spec->scaleFactor, static_cast<double>(1.0L / n)) << "order " << order;
            }
        }
    }
}

// For every order the level builds, at every misalignment 0..31 of the plan
// memory: the plan is built inside a block of exactly the reported size, the
// record sits at the first 32-byte boundary, the tables lie where the layout
// puts them, and the tables' bytes do not depend on the alignment.
TEST_P(RealDftInitLevel, BuildsEveryOrderInsideItsReportedSizeAtAnyAlignment) {
    const RealDftLevelParams& p = kRealDftLevelParams[level()];
    const int32_t last = std::min(p.lastMiddleOrder, highestTestedOrder());
    for (int32_t order = 0; order <= last; ++order) {
        Sizes s{};
        ASSERT_EQ(members().getSize(order, 8, 1, &s.spec, &s.init, &s.work), kFftOk);
        const RealDftOrderClass kind = realDftOrderClass(level(), order);
        const int64_t n = int64_t(1) << order, m = n / 2;
        std::vector<uint8_t> reference; // the tables' bytes at misalignment 0
        GuardedBlock plan(size_t(s.spec), 0);
        GuardedBlock init(size_t(s.init), 0);
        for (size_t misalign = 0; misalign < 32; ++misalign) {
            SCOPED_TRACE(::testing::Message() << "order " << order << " misalign " << misalign);
            plan.reset(misalign);
            init.reset((misalign * 7) % 32);
            RealDftSpec* spec = nullptr;
            ASSERT_EQ(members().init(&spec, order, 8, 1, plan.data(), s.init != 0 ? init.data() : nullptr), kFftOk);
            ASSERT_TRUE(plan.guardsIntact());
            ASSERT_TRUE(init.guardsIntact());
            uint8_t* base = alignedUp(plan.data());
            ASSERT_EQ(reinterpret_cast<uint8_t*>(spec), base);
            EXPECT_EQ(spec->specId, kRealDftSpecId);
            EXPECT_EQ(spec->order, order);
            EXPECT_EQ(spec->workBytes, s.work != 0 ? s.work - 32 : 0);
            EXPECT_EQ(spec->longTwiddleTable, nullptr);
            for (double* t : spec->passTables)
                EXPECT_EQ(t, nullptr);
            if (kind == RealDftOrderClass::Direct) {
                EXPECT_EQ(spec->bitRevTable, nullptr);
                EXPECT_EQ(spec->twiddleTable, nullptr);
                EXPECT_EQ(spec->splitTableForward, nullptr);
                EXPECT_EQ(spec->splitTableInverse, nullptr);
                EXPECT_EQ(spec->workBytes, 0);
                continue;
            }
            const int64_t split = n < p.twoLevelSplitFromN ? 4 * n : n / 128 + 8192;
            uint8_t* next = base + kRealDftRecordBytes;
            if (kind == RealDftOrderClass::SplitOnly) {
                EXPECT_EQ(spec->bitRevTable, nullptr);
                EXPECT_EQ(spec->twiddleTable, nullptr);
                next = alignedUp(next);
            } else {
                // Bit reversal right behind the record, twiddles at the next
                // boundary behind its M/4 + 1 words, the split tables behind
                // the twiddle table's space.
                EXPECT_EQ(reinterpret_cast<uint8_t*>(spec->bitRevTable), next);
                next = alignedUp(next + 4 * (m / 4 + 1));
                EXPECT_EQ(reinterpret_cast<uint8_t*>(spec->twiddleTable), next);
                next += level() == 3 ? ((48 * (m / 4 + 1) + 31) & ~int64_t(31)) : 16 * m;
            }
            EXPECT_EQ(reinterpret_cast<uint8_t*>(spec->splitTableForward), next);
            EXPECT_EQ(reinterpret_cast<uint8_t*>(spec->splitTableInverse), next + split);
            const uint8_t* tablesBegin = base + kRealDftRecordBytes;
            const uint8_t* tablesEnd = base + (s.spec - 32);
            if (misalign == 0)
                reference.assign(tablesBegin, tablesEnd);
            else
                ASSERT_EQ(std::memcmp(reference.data(), tablesBegin, reference.size()), 0);
        }
    }
}

// Large plans, at misalignments 0, 1, 17 and 31 of blocks of exactly the
// reported size: the record at the first 32-byte boundary, the bit-reversal
// table right behind its 136 bytes (plain or blocked by the level's
// threshold), the leaf twiddle table at the next boundary, the column-pass
// table of each depth behind it, deepest first (8 * 2^k bytes each, 16 * 2^k
// at level 3), then the
// two split tables; workBytes as reported; the bytes independent of the
// alignment.
TEST_P(RealDftInitLevel, BuildsLargeOrdersInsideTheirReportedSize) {
    if (level() == 1)
        GTEST_SKIP() << "the members of level 0";
    const RealDftLevelParams& p = kRealDftLevelParams[level()];
    for (int32_t order = p.lastMiddleOrder + 1; order <= highestTestedOrder(); ++order) {
        if (level() == 3 && order == 14)
            continue; // single-level (RealDftMovbeTest)
        Sizes s{};
        ASSERT_EQ(members().getSize(order, 8, 1, &s.spec, &s.init, &s.work), kFftOk);
        const int32_t k = order - 1;
        const int64_t n = int64_t(1) << order, m = n / 2;
        // The depths: orders k_0 = k, k_1 = r_0, ... down to the leaf rows.
        std::vector<int32_t> depthOrders = {k};
        int32_t leaf = k - largeSplitBits[level()][k];
        while (leaf > p.largestLeafOrder) {
            depthOrders.push_back(leaf);
            leaf -= largeSplitBits[level()][leaf];
        }
        const bool blocked = k >= p.blockedBitRevFromK;
        const int64_t bitRevBytes =
            blocked ? 4 * (int64_t(1) << (k - 2 * p.blockBits)) + 4 * ((int64_t(1) << (2 * p.blockBits - 2)) + 1)
                    : 4 * (m / 4 + 1);
        const int64_t split = n < p.twoLevelSplitFromN ? 4 * n : n / 128 + 8192;
        std::vector<uint8_t> reference;
        GuardedBlock plan(size_t(s.spec), 0);
        GuardedBlock init(size_t(s.init), 0);
        for (size_t misalign : {0, 1, 17, 31}) {
            SCOPED_TRACE(::testing::Message() << "order " << order << " misalign " << misalign);
            plan.reset(misalign);
            init.reset((misalign * 7) % 32);
            RealDftSpec* spec = nullptr;
            ASSERT_EQ(members().init(&spec, order, 8, 1, plan.data(), init.data()), kFftOk);
            ASSERT_TRUE(plan.guardsIntact());
            ASSERT_TRUE(init.guardsIntact());
            uint8_t* base = alignedUp(plan.data());
            ASSERT_EQ(reinterpret_cast<uint8_t*>(spec), base);
            EXPECT_EQ(spec->specId, kRealDftSpecId);
            EXPECT_EQ(spec->workBytes, s.work - 32);
            EXPECT_EQ(spec->longTwiddleTable, nullptr);
            EXPECT_EQ(reinterpret_cast<uint8_t*>(spec->bitRevTable), base + kRealDftRecordBytes);
            uint8_t* next = alignedUp(base + kRealDftRecordBytes + bitRevBytes);
            EXPECT_EQ(reinterpret_cast<uint8_t*>(spec->twiddleTable), next);
            next += 16 * (int64_t(1) << leaf);
            for (size_t d = depthOrders.size(); d-- > 0;) {
                EXPECT_EQ(reinterpret_cast<uint8_t*>(spec->passTables[d]), next) << "depth " << d;
                next += p.passTableBytesPerPoint * (int64_t(1) << depthOrders[d]);
            }
            for (size_t d = depthOrders.size(); d < 3; ++d)
                EXPECT_EQ(spec->passTables[d], nullptr) << "depth " << d;
            EXPECT_EQ(reinterpret_cast<uint8_t*>(spec->splitTableForward), next);
            EXPECT_EQ(reinterpret_cast<uint8_t*>(spec->splitTableInverse), next + split);
            const uint8_t* tablesBegin = base + kRealDftRecordBytes;
            const uint8_t* tablesEnd = next + 2 * split;
            if (misalign == 0)
                reference.assign(tablesBegin, tablesEnd);
            else
                ASSERT_EQ(std::memcmp(reference.data(), tablesBegin, reference.size()), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RealDftInitLevel, ::testing::ValuesIn(kPlanLevels), planLevelName);

} // namespace
} // namespace real_dft_spec_test
