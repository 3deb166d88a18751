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
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace real_dft_tables_test {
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
    const double* sine() const { return sine_; }
    /// True when v is bitwise an entry of the plan's sine table or 0.0 - entry
    /// (so never -0.0). The quarter-wave table rises strictly: a binary search.
    bool isEntry(double v) const {
        const double* end = sine_ + (int64_t(1) << sineBits_) / 4 + 1;
        const double magnitude = std::signbit(v) ? -v : v;
        if (std::signbit(v) && magnitude == 0.0)
            return false;
        const double* at = std::lower_bound(sine_, end, magnitude);
        return at != end && bitsOf(*at) == bitsOf(magnitude);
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
    case 1:
        return levels01[k - 6];
    case 2:
    case 4:
        return levels24[k - 6];
    case 5:
        return level5[k - 7];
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
                            expectTwiddle(plan, t[slot + lanes + lane], ref.minusSinAt(mult * (first + lane), span),
                                          "-sin", slot + lanes + lane);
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
// used at levels 2 and 5 and not at levels 0/1, 3 or 4.
TEST_P(RealDftPlanTables, TwoLevelSplitThreshold) {
    const int32_t order = 17;
    if (level() == 3)
        GTEST_SKIP() << "level 3 builds no plan of order 17 yet";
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

// ---------------------------------------------------------------------------
// Large plans

/// cos and -sin of 2 pi a / period in long double, the angle folded by exact
/// integer steps into the first octant (so no long-double rounding of a large
/// angle enters); exact (+0.0, +-1.0) at multiples of a quarter turn.
void longTrig(int64_t a, int64_t period, long double& cosine, long double& minusSine) {
    a %= period;
    const int64_t quarter = period / 4;
    const int64_t turn = a / quarter; // quarter turns
    int64_t rest = a % quarter;
    static const long double twoPi = 2.0L * std::acos(-1.0L);
    const bool complement = 2 * rest > quarter;
    if (complement)
        rest = quarter - rest;
    const long double x = twoPi * static_cast<long double>(rest) / static_cast<long double>(period);
    long double c = rest == 0 ? 1.0L : std::cos(x), sn = rest == 0 ? 0.0L : std::sin(x);
    if (complement)
        std::swap(c, sn);
    // (c, sn) = (cos, sin) of the angle within its quarter turn.
    switch (turn) {
    case 0:
        cosine = c;
        minusSine = -sn;
        break;
    case 1:
        cosine = -sn;
        minusSine = -c;
        break;
    case 2:
        cosine = -c;
        minusSine = sn;
        break;
    default:
        cosine = sn;
        minusSine = c;
        break;
    }
    if (cosine == 0.0L)
        cosine = 0.0L; // +0.0
    if (minusSine == 0.0L)
        minusSine = 0.0L;
}

/// A value of a large plan's table against its long-double angle: bitwise an
/// entry of the plan's sine table or its negation, exactly +0.0 or +-1.0 at
/// quarter turns, else within the accuracy of a computed sine table (an entry
/// sin(i * step) with step = 2 pi / 2^S rounded carries up to about 1.5 units
/// in the last place).
bool largeTwiddleOk(BuiltPlan& plan, double got, long double want) {
    if (!plan.isEntry(got))
        return false;
    if (want == 0.0L || std::fabs(want) == 1.0L)
        return bitsOf(got) == bitsOf(static_cast<double>(want));
    return std::fabs(static_cast<long double>(got) - want) <=
           3.5e-16L * std::fabs(want); // 1.5 units in the last place at worst
}

/// The large orders a level's table checks build: all up to the run's limit.
std::vector<int32_t> largeOrders(int level) {
    std::vector<int32_t> orders;
    for (int32_t order = kRealDftLevelParams[level].lastMiddleOrder + 1; order <= highestTestedOrder(); ++order)
        orders.push_back(order);
    return orders;
}

class RealDftLargePlanTables : public PlanLevelTest {
protected:
    void SetUp() override {
        PlanLevelTest::SetUp();
        if (IsSkipped())
            return;
        if (level() == 1)
            GTEST_SKIP() << "the members of level 0";
        if (level() == 3)
            GTEST_SKIP() << "level 3's large tables hold other records (RealDftMovbeTest)";
    }
};

// Below the level's blocked threshold the plain index table of 2^k points;
// from it 2^(k-2s) entries rev(b) * 2^s (the first point of the partner tile)
// followed by the pair table of the 2s-bit reversal.
TEST_P(RealDftLargePlanTables, BitReversalTablePlainOrBlocked) {
    const RealDftLevelParams& p = kRealDftLevelParams[level()];
    for (int32_t order : largeOrders(level())) {
        const int k = order - 1;
        BuiltPlan plan(members(), order);
        const int32_t* t = plan.spec().bitRevTable;
        std::vector<int32_t> want;
        if (k < p.blockedBitRevFromK) {
            for (uint32_t i = 0; i < (1u << (k - 2)); ++i)
                want.push_back(int32_t(2 * reverseBits(i, k - 2)));
            want.push_back(0);
        } else {
            const int sb = p.blockBits;
            for (uint32_t b = 0; b < (1u << (k - 2 * sb)); ++b)
                want.push_back(int32_t(reverseBits(b, k - 2 * sb) << sb));
            const uint32_t count = 1u << (2 * sb - 2);
            std::vector<int32_t> back;
            for (uint32_t r = 1; r < count; ++r) {
                const uint32_t j = reverseBits(r, 2 * sb - 2);
                if (r < j) {
                    want.push_back(int32_t(4 * r));
                    want.push_back(int32_t(4 * j));
                } else if (r == j) {
                    back.insert(back.begin(), int32_t(4 * r));
                }
            }
            want.push_back(0);
            want.insert(want.end(), back.begin(), back.end());
            want.push_back(0);
        }
        EXPECT_EQ(std::vector<int32_t>(t, t + want.size()), want) << "order " << order;
    }
}

// The first tiled orders: levels 0/1 at k 19 have 128 tiles of 64 x 64
// points, 16 of them their own partner; level 5 at k 18 has 256 tiles of
// 32 x 32, 16 their own partner.
TEST_P(RealDftLargePlanTables, FirstTiledOrderHasItsTileCounts) {
    const int32_t order = level() == 5 ? 19 : 20;
    const int tiles = level() == 5 ? 256 : level() == 0 ? 128 : 0;
    if (tiles == 0)
        GTEST_SKIP() << "checked at levels 0/1 and 5";
    if (order > highestTestedOrder())
        GTEST_SKIP() << "order " << order << " is not built in this run";
    const int side = level() == 5 ? 32 : 64;
    BuiltPlan plan(members(), order);
    const int32_t* t = plan.spec().bitRevTable;
    int self = 0;
    for (int m = 0; m < tiles; ++m) {
        ASSERT_EQ(t[m] % side, 0);
        ASSERT_LT(t[m] / side, tiles);
        ASSERT_EQ(t[t[m] / side], m * side) << "partners pair up";
        self += t[m] == m * side;
    }
    EXPECT_EQ(self, 16);
    // The pair table of the 2s-bit reversal starts right behind the tiles.
    EXPECT_EQ(t[tiles], 4);
}

// The leaf rows' twiddle table is the level's complex twiddle table for 2^r
// points (r = k - A at the deepest depth), read from the plan's sine table.
TEST_P(RealDftLargePlanTables, LeafTwiddlesServeTheLeafRows) {
    const RealDftLevelParams& p = kRealDftLevelParams[level()];
    for (int32_t order : largeOrders(level())) {
        SCOPED_TRACE(::testing::Message() << "order " << order);
        int32_t leaf = order - 1;
        do
            leaf -= largeSplitBits[level()][leaf];
        while (leaf > p.largestLeafOrder);
        BuiltPlan plan(members(), order);
        const int64_t points = int64_t(1) << leaf;
        std::vector<double> space(size_t(2 * points + 4), std::numeric_limits<double>::quiet_NaN());
        double* want = reinterpret_cast<double*>(alignedUp(reinterpret_cast<uint8_t*>(space.data())));
        switch (level()) {
        case 0:
            l0::buildComplexTwiddles(leaf, want, plan.sine(), plan.sineBits());
            break;
        case 2:
        case 4:
            l2::buildComplexTwiddles_ssse3(leaf, want, plan.sine(), plan.sineBits());
            break;
        case 5:
            l5::buildComplexTwiddles_avx(leaf, want, plan.sine(), plan.sineBits());
            break;
        }
        // The builders write every slot up to the records' end; compare those.
        int64_t written = 2 * points;
        while (written > 0 && std::isnan(want[written - 1]))
            --written;
        ASSERT_GT(written, points);
        EXPECT_EQ(std::memcmp(plan.spec().twiddleTable, want, size_t(written) * 8), 0);
    }
}

/// Checks the column-pass table of a 2^k transform at `level` the way the
/// engine reads it: per column block of W = 2^(B-A) columns k0, per pass
/// (strip span Ls from W up, groups 2^A / radix / ..), a slice of Ls columns
/// (the last pass, radix 4 with one group: Ls/2 columns and twiddles 1, 2
/// only), column c standing for point kk + R u of sub-transforms of length
/// M = R Ls / W (u = c div W, kk = k0 + c mod W), input j's twiddle
/// e^(-2 pi i j (kk + R u) / (radix M)); records of `lanes` columns holding
/// per j their cos, then their -sin. Returns the doubles checked.
int64_t expectColumnPassTable(BuiltPlan& plan, int level, int32_t k, const double* table) {
    const int32_t splitBits = largeSplitBits[level][k];
    const int64_t rowLength = int64_t(1) << (k - splitBits);
    const int64_t width = int64_t(1) << (largeBlockBits[level][k] - splitBits);
    const int64_t lanes = level == 5 ? 4 : 2;
    int64_t cursor = 0;
    int64_t failures = 0;
    for (int64_t k0 = 0; k0 < rowLength; k0 += width) {
        int64_t span = width, groups = int64_t(1) << splitBits;
        int32_t done = 0;
        while (done < splitBits) {
            const int32_t left = splitBits - done;
            const int32_t bits = (left == 2 || left == 4 || left == 6) ? 2 : 3;
            const int64_t radix = int64_t(1) << bits;
            groups /= radix;
            const int64_t subLength = rowLength * span / width;
            const bool compact = radix == 4 && groups == 1;
            const int64_t columns = compact ? span / 2 : span;
            const int64_t inputs = compact ? 2 : radix - 1;
            for (int64_t c0 = 0; c0 < columns; c0 += lanes) {
                for (int64_t j = 1; j <= inputs; ++j) {
                    for (int64_t t = 0; t < lanes; ++t) {
                        const int64_t c = c0 + t;
                        const int64_t point = k0 + c % width + rowLength * (c / width);
                        long double cosine, minusSine;
                        longTrig(j * point, radix * subLength, cosine, minusSine);
                        const double gotCos = table[cursor + t], gotSin = table[cursor + lanes + t];
                        if (!largeTwiddleOk(plan, gotCos, cosine) || !largeTwiddleOk(plan, gotSin, minusSine)) {
                            if (++failures <= 5)
                                ADD_FAILURE() << "k " << k << " block " << k0 << " span " << span << " column " << c
                                              << " input " << j << ": got (" << gotCos << ", " << gotSin << ") want ("
                                              << double(cosine) << ", " << double(minusSine) << ")";
                        }
                    }
                    cursor += 2 * lanes;
                }
            }
            span *= radix;
            done += bits;
        }
    }
    return cursor;
}

// Every column-pass value of every depth against its angle, and the table's
// span: its values fill at most its 8 * 2^k bytes, the rest is left as the
// caller's memory was.
TEST_P(RealDftLargePlanTables, ColumnPassTablesHoldEveryTwiddleTheEngineReads) {
    for (int32_t order : largeOrders(level())) {
        SCOPED_TRACE(::testing::Message() << "order " << order);
        BuiltPlan plan(members(), order);
        int32_t depthOrder = order - 1;
        for (int depth = 0; depth < 3; ++depth) {
            const double* table = plan.spec().passTables[depth];
            if (table == nullptr)
                break;
            ASSERT_EQ(address(table) % 32, 0u);
            const int64_t values = expectColumnPassTable(plan, level(), depthOrder, table);
            const int64_t space = 8 * (int64_t(1) << depthOrder);
            ASSERT_LE(8 * values, space);
            EXPECT_EQ(BuiltPlan::untouchedFrom(table + values, space - 8 * values), space - 8 * values);
            depthOrder -= largeSplitBits[level()][depthOrder];
        }
        if (HasFailure())
            return;
    }
}

// Order 22 at levels 0/1 as published: k 21, A 8, B 14, r 13, W 64 columns,
// passes 8 8 4 with the last at half the rows and m = 1, 2 only: per column
// block 64 x 7 + 8 x 64 x 7 + 32 x 64 x 2 twiddles, 128 blocks.
TEST_P(RealDftLargePlanTables, Order22AtLevels01) {
    if (level() != 0)
        GTEST_SKIP() << "levels 0/1";
    if (22 > highestTestedOrder())
        GTEST_SKIP() << "order 22 is not built in this run";
    EXPECT_EQ(largeSplitBits[0][21], 8);
    EXPECT_EQ(largeBlockBits[0][21], 14);
    BuiltPlan plan(members(), 22);
    const double* table = plan.spec().passTables[0];
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(plan.spec().passTables[1], nullptr);
    const int64_t perBlock = 2 * (64 * 7 + 8 * 64 * 7 + 32 * 64 * 2);
    // Block 1's first record: columns 64 and 65, m = 1 .. 7 over L = 2^16.
    const double* block1 = table + perBlock;
    for (int64_t m = 1; m <= 7; ++m)
        for (int64_t t = 0; t < 2; ++t) {
            long double c, s;
            longTrig(m * (64 + t), int64_t(1) << 16, c, s);
            EXPECT_TRUE(largeTwiddleOk(plan, block1[4 * (m - 1) + t], c)) << m << " " << t;
            EXPECT_TRUE(largeTwiddleOk(plan, block1[4 * (m - 1) + 2 + t], s)) << m << " " << t;
        }
    // The last record of block 0: the last pass (L = 2^21), row q = 31 of 64,
    // columns 62, 63, m = 2: a = 31 * 2^13 + 62 + t.
    const double* last = table + perBlock - 4;
    for (int64_t t = 0; t < 2; ++t) {
        long double c, s;
        longTrig(2 * (31 * 8192 + 62 + t), int64_t(1) << 21, c, s);
        EXPECT_TRUE(largeTwiddleOk(plan, last[t], c)) << t;
        EXPECT_TRUE(largeTwiddleOk(plan, last[2 + t], s)) << t;
    }
    // 128 blocks fill 128 * perBlock doubles of the 2^24 bytes.
    EXPECT_EQ(BuiltPlan::untouchedFrom(table + 128 * perBlock, 8 * (int64_t(1) << 21) - 8 * 128 * perBlock),
              8 * (int64_t(1) << 21) - 8 * 128 * perBlock);
}

INSTANTIATE_TEST_SUITE_P(Levels, RealDftLargePlanTables, ::testing::ValuesIn(kPlanLevels), planLevelName);

INSTANTIATE_TEST_SUITE_P(Levels, RealDftPlanTables, ::testing::ValuesIn(kPlanLevels), planLevelName);

} // namespace
} // namespace real_dft_tables_test
