// Real-FFT plan tables: the sine tables against quad precision, and every
// slot of the bit-reversal, twiddle and split tables of built plans against
// the angle the slot stands for.
#include "FFT/FftStatus.h"
#include "RealDftTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

using namespace brm::fft;
using namespace brm::fft::test;

namespace {

uint32_t reverseBits(uint32_t value, int bits) {
    uint32_t r = 0;
    for (int b = 0; b < bits; ++b)
        r |= ((value >> b) & 1u) << (bits - 1 - b);
    return r;
}

TEST(RealDftSineTable, ConstantTableIsCorrectlyRounded) {
    for (int i = 0; i <= 256; ++i) {
        const __float128 x = kTwoPiQ * i / 1024;
        const double want = i == 0 ? 0.0 : static_cast<double>(sinq(x));
        EXPECT_EQ(bitsOf(sineTable1024[i]), bitsOf(want)) << "i = " << i;
    }
    EXPECT_EQ(sineTable1024[256], 1.0);
    EXPECT_EQ(address(sineTable1024) % 32, 0u);
}

TEST(RealDftSineTable, BuiltTablesFollowTheSine) {
    std::vector<double> storage((1 << 16) / 4 + 64);
    double* table = reinterpret_cast<double*>(alignedUp(reinterpret_cast<uint8_t*>(storage.data())));
    for (int bits : {4, 8, 10, 11, 12, 13, 16}) {
        const int64_t quarter = int64_t(1) << (bits - 2);
        std::fill(storage.begin(), storage.end(), -7.0);
        double* end = buildSineTable(bits, table);
        EXPECT_EQ(end, reinterpret_cast<double*>(alignedUp(reinterpret_cast<uint8_t*>(table + quarter + 1))));
        EXPECT_EQ(table[quarter + 1], -7.0) << "wrote past the table";
        EXPECT_EQ(bitsOf(table[0]), bitsOf(0.0));
        EXPECT_EQ(table[quarter], 1.0);
        for (int64_t i = 1; i < quarter; ++i) {
            const double want = static_cast<double>(sinq(kTwoPiQ * i / (4 * quarter)));
            if (bits <= 10) {
                ASSERT_EQ(bitsOf(table[i]), bitsOf(want)) << "bits " << bits << " i " << i;
            } else {
                ASSERT_NEAR(table[i], want, 2.3e-16 * want) << "bits " << bits << " i " << i;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Plans built for the table checks

class BuiltPlan {
public:
    BuiltPlan(const PlanLevel& members, int32_t order) : order_(order) {
        int32_t specBytes = 0, initBytes = 0, workBytes = 0;
        EXPECT_EQ(members.getSize(order, 8, 1, &specBytes, &initBytes, &workBytes), kFftOk);
        plan_ = std::make_unique<GuardedBlock>(size_t(specBytes), 0);
        init_ = std::make_unique<GuardedBlock>(size_t(initBytes), 0);
        EXPECT_EQ(members.init(&spec_, order, 8, 1, plan_->data(), init_->data()), kFftOk);
        sineBits_ = order > 10 ? order : 10;
        sine_ = order > 10 ? reinterpret_cast<const double*>(alignedUp(init_->data())) : sineTable1024;
    }
    const RealDftSpec& spec() const { return *spec_; }
    int sineBits() const { return sineBits_; }
    /// True when v is bitwise an entry of the plan's sine table or 0.0 - entry.
    bool isEntry(double v) {
        if (entries_.empty())
            for (int64_t i = 0; i <= (int64_t(1) << sineBits_) / 4; ++i) {
                entries_.insert(bitsOf(sine_[i]));
                entries_.insert(bitsOf(0.0 - sine_[i]));
            }
        return entries_.count(bitsOf(v)) != 0;
    }
    /// Bytes from p on that still hold the fill, up to `limit`.
    static int64_t untouchedFrom(const double* p, int64_t limit) {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
        int64_t i = 0;
        while (i < limit && b[i] == kFill)
            ++i;
        return i;
    }

private:
    int32_t order_;
    int sineBits_ = 10;
    const double* sine_ = nullptr;
    std::unique_ptr<GuardedBlock> plan_, init_;
    RealDftSpec* spec_ = nullptr;
    std::unordered_set<uint64_t> entries_;
};

/// Compares a table value with its angle's quad-precision value: bitwise for
/// the correctly rounded 1024-point table, within the accuracy of a computed
/// sine table above it; always bitwise an entry or its negation.
void expectTwiddle(BuiltPlan& plan, double got, double want, const char* what, int64_t slot) {
    if (!plan.isEntry(got))
        ADD_FAILURE() << what << " slot " << slot << ": " << got << " is no sine table entry";
    if (plan.sineBits() == 10 || want == 0.0) {
        if (bitsOf(got) != bitsOf(want))
            ADD_FAILURE() << what << " slot " << slot << ": got " << got << " want " << want;
    } else if (std::fabs(got - want) > 2.3e-16 * std::fabs(want)) {
        ADD_FAILURE() << what << " slot " << slot << ": got " << got << " want " << want;
    }
}

class RealDftPlanTables : public PlanLevelTest {};

// ---------------------------------------------------------------------------
// Bit reversal

TEST_P(RealDftPlanTables, Order7BitReversalTable) {
    if (level() == 5) {
        BuiltPlan plan(members(), 7); // split-only at this level
        EXPECT_EQ(plan.spec().bitRevTable, nullptr);
        return;
    }
    BuiltPlan plan(members(), 7);
    const std::vector<int32_t> plain = {0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30, 0};
    // Swap pairs (i, rev4(i)) with i < rev4(i) from the front, the self-reversed
    // 6, 9, 15 from the back, a 0 between them and a closing 0.
    const std::vector<int32_t> pairs = {4, 32, 8, 16, 12, 48, 20, 40, 28, 56, 44, 52, 0, 60, 36, 24, 0};
    const std::vector<int32_t>& want = level() == 3 ? pairs : plain;
    const std::vector<int32_t> got(plan.spec().bitRevTable, plan.spec().bitRevTable + want.size());
    EXPECT_EQ(got, want);
}

TEST_P(RealDftPlanTables, BitReversalOfEveryMiddleOrder) {
    const RealDftLevelParams& p = kRealDftLevelParams[level()];
    const int32_t last = std::min(p.lastMiddleOrder, highestTestedOrder());
    for (int32_t order = p.lastSplitOnlyOrder + 1; order <= last; ++order) {
        const int k = order - 1;
        const uint32_t count = 1u << (k - 2);
        std::vector<int32_t> want;
        if (level() == 3) {
            std::vector<int32_t> back;
            for (uint32_t i = 1; i < count; ++i) {
                const uint32_t j = reverseBits(i, k - 2);
                if (i < j) {
                    want.push_back(int32_t(4 * i));
                    want.push_back(int32_t(4 * j));
                } else if (i == j) {
                    back.insert(back.begin(), int32_t(4 * i));
                }
            }
            want.push_back(0);
            want.insert(want.end(), back.begin(), back.end());
        } else {
            for (uint32_t i = 0; i < count; ++i)
                want.push_back(int32_t(2 * reverseBits(i, k - 2)));
        }
        want.push_back(0);
        ASSERT_EQ(want.size(), count + 1);
        BuiltPlan plan(members(), order);
        const std::vector<int32_t> got(plan.spec().bitRevTable, plan.spec().bitRevTable + want.size());
        EXPECT_EQ(got, want) << "order " << order;
    }
}

// ---------------------------------------------------------------------------
// Complex twiddles

/// The pass plans as published: the first pass (no twiddles), then the
/// twiddled passes, each by its radix.
const char* publishedPassPlan(int level, int k) {
    static const char* const levels01[] = {"444", "844", "884", "888", "8844", "8884", "8888", "88844", "88884"};
    static const char* const levels24[] = {"88",   "448",   "488",   "888",   "4848",  "8848",
                                           "8888", "88448", "88848", "88888", "888448"};
    static const char* const level5[] = {"844",   "884",     "888",    "8844",     "48444",  "444444",
                                         "48884", "4444444", "488484", "44444444", "4884844"};
    switch (level) {
    case 0:
    case 1: return levels01[k - 6];
    case 2:
    case 4: return levels24[k - 6];
    case 5: return level5[k - 7];
    }
    return nullptr;
}

TEST_P(RealDftPlanTables, TwiddleRecordsFollowThePassPlan) {
    const RealDftLevelParams& p = kRealDftLevelParams[level()];
    const int lanes = level() == 5 ? 4 : 2; // outputs per record
    const int32_t last = std::min(p.lastMiddleOrder, highestTestedOrder());
    for (int32_t order = p.lastSplitOnlyOrder + 1; order <= last; ++order) {
        SCOPED_TRACE(::testing::Message() << "order " << order);
        const int k = order - 1;
        const int64_t points = int64_t(1) << k;
        BuiltPlan plan(members(), order);
        QuadTrig& ref = QuadTrig::of(plan.sineBits());
        const double* t = plan.spec().twiddleTable;
        ASSERT_EQ(address(t) % 32, 0u);
        int64_t slot = 0;
        if (level() == 3) {
            // One record per j = 0 .. M/4: cos, -sin of j, 2j, 3j over M.
            for (int64_t j = 0; j <= points / 4; ++j)
                for (int64_t mult = 1; mult <= 3; ++mult) {
                    expectTwiddle(plan, t[slot], ref.cosAt(mult * j, points), "cos", slot);
                    expectTwiddle(plan, t[slot + 1], ref.minusSinAt(mult * j, points), "-sin", slot + 1);
                    slot += 2;
                }
            EXPECT_EQ(slot * 8, 48 * (points / 4 + 1));
        } else {
            const std::string passes = publishedPassPlan(level(), k);
            int done = passes[0] == '4' ? 2 : 3;
            int64_t records = 0;
            for (size_t pass = 1; pass < passes.size(); ++pass) {
                const int radix = passes[pass] - '0';
                done += radix == 4 ? 2 : 3;
                const int64_t span = int64_t(1) << done;
                for (int64_t first = 0; first < span / radix; first += lanes, ++records)
                    for (int mult = 1; mult < radix; ++mult) {
                        for (int lane = 0; lane < lanes; ++lane)
                            expectTwiddle(plan, t[slot + lane], ref.cosAt(mult * (first + lane), span), "cos",
                                          slot + lane);
                        for (int lane = 0; lane < lanes; ++lane)
                            expectTwiddle(plan, t[slot + lanes + lane],
                                          ref.minusSinAt(mult * (first + lane), span), "-sin", slot + lanes + lane);
                        slot += 2 * lanes;
                    }
                if (HasFailure())
                    return;
            }
            ASSERT_EQ(done, k) << "published plan " << passes;
            if (level() <= 1 && k == 6) {
                EXPECT_EQ(records, 10); // 2 records for span 16, 8 for span 64
            }
            // Exactly the records are written; the rest of the 16M bytes is untouched.
            EXPECT_EQ(BuiltPlan::untouchedFrom(t + slot, 16 * points - 8 * slot), 16 * points - 8 * slot);
        }
        if (HasFailure())
            return;
    }
}

// ---------------------------------------------------------------------------
// Split tables

TEST_P(RealDftPlanTables, SplitTablesHoldTheirWeights) {
    const RealDftLevelParams& p = kRealDftLevelParams[level()];
    const int32_t last = std::min(p.lastMiddleOrder, highestTestedOrder());
    for (int32_t order = p.lastDirectOrder + 1; order <= last; ++order) {
        SCOPED_TRACE(::testing::Message() << "order " << order);
        const int64_t n = int64_t(1) << order, quarter = n / 4;
        BuiltPlan plan(members(), order);
        QuadTrig& ref = QuadTrig::of(plan.sineBits());
        const double* fwd = plan.spec().splitTableForward;
        const double* inv = plan.spec().splitTableInverse;
        ASSERT_EQ(address(fwd) % 32, 0u);
        ASSERT_EQ(address(inv) % 32, 0u);
        // 0.5 - 0.5 sin j/N carries the error of one sine entry, absolutely.
        auto expectHalfOneMinusSin = [&](double got, int64_t j, int64_t slot) {
            const double want = static_cast<double>(0.5 - sinq(kTwoPiQ * j / n) / 2);
            if (std::fabs(got - want) > 1.2e-16 || (j == quarter && bitsOf(got) != bitsOf(0.0)))
                ADD_FAILURE() << "forward slot " << slot << " (j " << j << "): got " << got << " want " << want;
        };
        auto expectHalfCos = [&](double got, int64_t j, int64_t slot) {
            const double c = got * 2.0; // exact
            expectTwiddle(plan, c, ref.cosAt(j, n), "forward 0.5cos", slot);
        };
        if (n >= p.twoLevelSplitFromN) {
            ASSERT_EQ(std::memcmp(fwd, inv, size_t(16 * (512 + n / 2048))), 0) << "two-level tables differ";
            int64_t slot = 0;
            if (level() == 3) {
                for (int64_t j = 0; j < 512; ++j, slot += 2) {
                    expectTwiddle(plan, inv[slot], ref.cosAt(j, n), "fine cos", slot);
                    expectTwiddle(plan, inv[slot + 1], ref.minusSinAt(j, n), "fine -sin", slot + 1);
                }
            } else {
                for (int64_t j = 1; j < 512; j += 2, slot += 4)
                    for (int t = 0; t < 2; ++t) {
                        expectTwiddle(plan, inv[slot + t], ref.cosAt(j + t, n), "fine cos", slot + t);
                        expectTwiddle(plan, inv[slot + 2 + t], ref.minusSinAt(j + t, n), "fine -sin", slot + 2 + t);
                    }
            }
            for (int64_t m = 0; m < n / 2048; ++m, slot += 2) {
                expectTwiddle(plan, inv[slot], ref.cosAt(512 * m, n), "coarse cos", slot);
                expectTwiddle(plan, inv[slot + 1], ref.minusSinAt(512 * m, n), "coarse -sin", slot + 1);
            }
            EXPECT_EQ(slot * 8, 16 * (512 + n / 2048));
        } else if (level() == 3) {
            for (int64_t j = 0; j < quarter; ++j) {
                expectHalfCos(fwd[2 * j], j, 2 * j);
                expectHalfOneMinusSin(fwd[2 * j + 1], j, 2 * j + 1);
                expectTwiddle(plan, inv[2 * j], ref.cosAt(j, n), "inverse cos", 2 * j);
                expectTwiddle(plan, inv[2 * j + 1], ref.minusSinAt(j, n), "inverse -sin", 2 * j + 1);
            }
        } else {
            int64_t slot = 0;
            for (int64_t j = 1; j < quarter; j += 2, slot += 4)
                for (int t = 0; t < 2; ++t) {
                    expectHalfCos(fwd[slot + t], j + t, slot + t);
                    expectHalfOneMinusSin(fwd[slot + 2 + t], j + t, slot + 2 + t);
                    expectTwiddle(plan, inv[slot + t], ref.cosAt(j + t, n), "inverse cos", slot + t);
                    expectTwiddle(plan, inv[slot + 2 + t], ref.minusSinAt(j + t, n), "inverse -sin", slot + 2 + t);
                }
            EXPECT_EQ(slot * 8, 4 * n);
            // The last pair ends at k = n/2 (j = N/4): both forward weights exactly +0.0.
            EXPECT_EQ(bitsOf(fwd[slot - 3]), bitsOf(0.0));
            EXPECT_EQ(bitsOf(fwd[slot - 1]), bitsOf(0.0));
            EXPECT_EQ(bitsOf(inv[slot - 3]), bitsOf(0.0));
            EXPECT_EQ(inv[slot - 1], -1.0);
        }
        if (HasFailure())
            return;
    }
}

// Where the two-level split form starts differs by level: at N = 131072 it is
// used at levels 2 and 5 and not at levels 0/1, 3 (not built there yet) or 4.
TEST_P(RealDftPlanTables, TwoLevelSplitThreshold) {
    const int32_t order = 17;
    if (realDftOrderClass(level(), order) != RealDftOrderClass::Middle)
        GTEST_SKIP() << "order 17 is not a middle order at this level";
    if (order > highestTestedOrder())
        GTEST_SKIP() << "orders above " << highestTestedOrder() << " are not built in this run";
    BuiltPlan plan(members(), order);
    const double* fwd = plan.spec().splitTableForward;
    const double* inv = plan.spec().splitTableInverse;
    const bool twoLevel = level() == 2 || level() == 5;
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(inv) - reinterpret_cast<const uint8_t*>(fwd),
              twoLevel ? 16 * (512 + 131072 / 2048) : 4 * 131072);
    // The direct forward form holds 0.5cos; the two-level form the plain cos.
    EXPECT_EQ(fwd[0], twoLevel ? inv[0] : 0.5 * inv[0]);
}

INSTANTIATE_TEST_SUITE_P(Levels, RealDftPlanTables, ::testing::ValuesIn(kPlanLevels), planLevelName);

} // namespace
