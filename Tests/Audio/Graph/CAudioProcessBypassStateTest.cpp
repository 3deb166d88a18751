// Bypass states: range texts and their parsed bounds, range and value tests
// of stored values, which updates reach a record, and the engaged test with
// and without a second parameter, per element and inverted.
#include "Audio/Graph/CAudioProcessBypassState.h"

#include "../ParamValueTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace brm::c_audio_process_bypass_state_test {
namespace {

using test::floats;
using test::Upd;

// Bounds are expected as whole counts of steps, not as the written numbers: -1.5 with step 0.5 is
// -3, and 1 with the default step 0.01 is 100. A row for a refused text sets only text and ok,
// because the loop reads nothing else from it.
struct RangeCase {
    const char* text = "";
    bool ok = false;
    int32_t low = 0, high = 0;
    bool lowOpen = false, lowIn = false, highOpen = false, highIn = false;
    double step = 0.0;
};

TEST(ProcessBypassRange, ParsesBoundsStepsAndBrackets) {
    // The rows pin the grammar. A missing step means 0.01, a comma reads as a decimal point, and
    // "*" opens an end while its bracket still sets the inclusive flag. An empty field is passed
    // over, so "[1;;2]" is 1 to 2 and "[;;22]" has too few numbers, but a field of one blank
    // counts as 0.
    const RangeCase cases[] = {
        {"[0;1]", true, 0, 100, false, true, false, true, 0.01},
        {"(0;*)", true, 0, 0, false, false, true, false, 0.01},
        {"[-1.5;-0.5;0.5]", true, -3, -1, false, true, false, true, 0.5},
        {"[-24;0;0.5]", true, -48, 0, false, true, false, true, 0.5},
        {"[1;;2]", true, 100, 200, false, true, false, true, 0.01},
        {"[ ;2]", true, 0, 200, false, true, false, true, 0.01},
        {"[1,5;2]", true, 150, 200, false, true, false, true, 0.01},
        {"( 1 ;\t2\n; 1 ]", true, 1, 2, false, false, false, true, 1.0},
        {"[*;*]", true, 0, 0, true, true, true, true, 0.01},
        {"[1;1]", true, 100, 100, false, true, false, true, 0.01},
        {"[2;1]", false},
        {"[1;2", false},
        {"[1]", false},
        {"[1;2;3;4]", false},
        {"[a;2]", false},
        {"[;;22]", false},
        {"{1;2]", false},
        {"[1;2}", false},
        {"[1;2;x]", false},
        {"[+1;2]", false},
        {"[1 0;2]", false},
        // Safe form: steps that have no meaning, bounds beyond 32 bits.
        {"[0;1;0]", false},
        {"[0;1;-1]", false},
        {"[0;1;0,0]", false},
        {"[0;30000000]", false},
        {"[-30000000;0]", false},
        {"[0;21474836.47]", true, 0, 2147483647, false, true, false, true, 0.01},
        {"[0;99999999999999999999999999999999999999999999999999;1]", false},
    };
    for (const RangeCase& c : cases) {
        CAudioProcessBypassRange r;
        EXPECT_EQ(CAudioProcessBypassRange::parse(r, CString(c.text)), c.ok) << c.text;
        // What parse leaves in the record after a refusal is not part of this test, so the fields
        // are compared only for accepted texts.
        if (!c.ok)
            continue;
        EXPECT_TRUE(r.isActive) << c.text;
        EXPECT_EQ(r.lowOpenEnded, c.lowOpen) << c.text;
        EXPECT_EQ(r.highOpenEnded, c.highOpen) << c.text;
        // An open end has no bound to compare. The 0 in such a row is filler, and only the open
        // flag counts.
        if (!c.lowOpen) {
            EXPECT_EQ(r.low, c.low) << c.text;
        }
        if (!c.highOpen) {
            EXPECT_EQ(r.high, c.high) << c.text;
        }
        EXPECT_EQ(r.lowInclusive, c.lowIn) << c.text;
        EXPECT_EQ(r.highInclusive, c.highIn) << c.text;
        EXPECT_DOUBLE_EQ(r.step, c.step) << c.text;
    }
}

// The value is divided by the step and rounded to a whole number before it meets the bounds, so a
// bound reaches half a step further than written. The two exact halves, -1.5 to -2 and -3.5 to -4,
// come out the same whether halves round away from zero or to even.
TEST(ProcessBypassRange, ValuesAreTestedInWholeSteps) {
    struct Case {
        const char* range;
        double value;
        bool in;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"[0;1]", 1.004, true},  // 100.4 steps: 100
        {"[0;1]", 1.006, false}, // 100.6 steps: 101
        {"[0;1]", -0.004, true},
        {"[0;1]", -0.006, false},
        {"(0;*)", 0.004, false}, // 0.4 steps: 0, not above 0
        {"(0;*)", 0.006, true},
        {"(0;*)", 1e300, false}, // beyond 32 bits: outside
        {"(0;*)", inf, false},
        {"(*;*)", nan, false},             // not a number: outside every range
        {"[-1.5;-0.5;0.5]", -0.75, true},  // -1.5 steps: -2
        {"[-1.5;-0.5;0.5]", -1.75, false}, // -3.5 steps: -4
        {"[-1.5;-0.5;0.5]", -1.7, true},   // -3.4 steps: -3
        {"(1;3;1)", 1.0, false},
        {"(1;3;1)", 2.0, true},
        {"(1;3;1)", 3.0, false},
        {"[1;3;1]", 3.0, true},
        {"[*;0]", -1e6, true},
    };
    for (const Case& c : cases) {
        CAudioProcessBypassRange r;
        // A range that failed to parse would make the contains result meaningless, so the test
        // stops here instead of going on.
        ASSERT_TRUE(CAudioProcessBypassRange::parse(r, CString(c.range))) << c.range;
        EXPECT_EQ(r.contains(c.value), c.in) << c.range << " " << c.value;
    }
}

// The two edges differ because of double rounding: 1.0 - 0.9 comes out just under 0.1 and matches,
// while 1.1 - 1.0 comes out just over it and does not. A change to the comparison or to its
// precision can flip either row.
TEST(ProcessBypassRange, ValueMatchesWithinATenth) {
    const std::pair<double, bool> cases[] = {{0.9, true},   {0.95, true}, {1.05, true},
                                             {0.85, false}, {1.1, false}, {1.15, false}};
    for (const auto& [v, match] : cases)
        EXPECT_EQ(CAudioProcessBypassCondition::valueMatches(v, 1.0), match) << v;
}

// Records are built with a pointer to the fixture's condition, so a test can set its flags once
// and use them for several records. The condition must outlive those records, which it does as a
// member.
class ProcessBypassStateTest : public ::testing::Test {
protected:
    CAudioProcessBypassCondition condition;
    // Only the address is used, to stand for a bound and-parameter.
    int dummy = 0;

    // Gives both storages the float format, as binding does.
    static void formats(CAudioProcessBypassStateRec& rec) {
        rec.binding.storage.reset(CAudioParamFormat{1, kParamFloat, false, false, 0});
        rec.andBinding.storage.reset(CAudioParamFormat{1, kParamFloat, false, false, 0});
    }
    // Stores `value` at (group, element) of one storage of the record as a
    // replacing update of group `group`.
    static void store(CAudioProcessBypassStateRec& rec, bool andParam, uint32_t group, std::vector<double> values) {
        Upd u = floats(group, 0, std::move(values), true);
        // A refused update would leave the storage empty, and an empty storage reads as 0.0.
        // Checking the result here keeps that from passing for a real stored value.
        EXPECT_TRUE(rec.update(u.get(), andParam));
    }
};

TEST_F(ProcessBypassStateTest, UpdatesReachOnlyTheirGroupGroupZeroWhenAskedAndAllGroups) {
    struct Case {
        uint32_t recordGroup;
        uint32_t updateGroup;
        bool group0, andGroup0;
        bool applied;
    };
    // Group 9999 addresses all groups. Either group 0 flag admits a group 0 update to both
    // storages, which is why one expectation serves both passes of the inner loop. The last row
    // shows that the flags open group 0 only: an update for group 1 still misses a record of group
    // 3.
    const Case cases[] = {
        {3, 3, false, false, true}, {3, 4, false, false, false}, {3, 0, false, false, false},
        {3, 0, true, false, true},  {3, 0, false, true, true},   {3, 9999, false, false, true},
        {0, 0, false, false, true}, {3, 1, true, true, false},
    };
    for (const Case& c : cases) {
        condition.isGroup0 = c.group0;
        condition.isAndGroup0 = c.andGroup0;
        for (bool andParam : {false, true}) {
            // A new record for each pass starts with empty storages, so a group count above 0 can
            // only come from the one update below.
            CAudioProcessBypassStateRec rec(c.recordGroup, nullptr, &condition);
            formats(rec);
            Upd u = floats(c.updateGroup, 0, {1.0}, true);
            EXPECT_EQ(rec.update(u.get(), andParam), c.applied) << c.recordGroup << " " << c.updateGroup;
            const CAudioParamStorage& hit = andParam ? rec.andBinding.storage : rec.binding.storage;
            const CAudioParamStorage& other = andParam ? rec.binding.storage : rec.andBinding.storage;
            EXPECT_EQ(hit.groupCount() > 0, c.applied);
            // The andParam argument must select exactly one storage. Feeding both would let one
            // parameter's value answer for the other.
            EXPECT_EQ(other.groupCount(), 0);
        }
    }
}

TEST_F(ProcessBypassStateTest, ValueTestEngagesNearTheValue) {
    condition.value = 1.0;
    const std::pair<double, bool> cases[] = {{0.9, true},   {0.95, true}, {1.05, true},
                                             {0.85, false}, {1.1, false}, {1.15, false}};
    for (const auto& [v, engaged] : cases) {
        // No group 0 flag is set, so the value has to be stored in the record's own group, 2, to
        // be read back by isEngaged.
        CAudioProcessBypassStateRec rec(2, nullptr, &condition);
        formats(rec);
        store(rec, false, 2, {v});
        EXPECT_EQ(rec.isEngaged(0), engaged) << v;
    }
}

TEST_F(ProcessBypassStateTest, EnableSwitchStatesEngageWhileTheSwitchIsOff) {
    // value 1, inverted, group 0 (a meter's enable switch).
    condition.value = 1.0;
    condition.isInverted = true;
    condition.isGroup0 = true;
    condition.isAndGroup0 = true;
    CAudioProcessBypassStateRec rec(4, nullptr, &condition);
    formats(rec);
    // 0.0 does not match the value 1, so the plain test is false and the inversion makes it true.
    // A switch that has not yet sent anything therefore counts as off.
    EXPECT_TRUE(rec.isEngaged(0)); // no data: 0.0
    // The record belongs to group 4 and takes this group 0 update only because isGroup0 is set.
    // The same flag makes isEngaged read group 0.
    store(rec, false, 0, {1.0});
    EXPECT_FALSE(rec.isEngaged(0));
    store(rec, false, 0, {0.0});
    EXPECT_TRUE(rec.isEngaged(0));

    // Inverted and no data with value 0: 0.0 equals 0, so not engaged.
    CAudioProcessBypassCondition zero;
    zero.isInverted = true;
    CAudioProcessBypassStateRec empty(0, nullptr, &zero);
    EXPECT_FALSE(empty.isEngaged(0));
}

TEST_F(ProcessBypassStateTest, ValuesAreReadAtTheGroupAndElementTheFlagsName) {
    // This range is 100 to 100 in steps of 0.01, so the record engages just where the value read
    // rounds to 1. That turns the result into a probe for which slot was read.
    ASSERT_TRUE(CAudioProcessBypassRange::parse(condition.range, CString("[1;1]")));
    struct Case {
        bool multiband, group0;
        uint32_t element;
        bool engaged;
    };
    // Group 0 holds 1, 0, 0; group 2 holds 0, 1; the template is group 0's.
    const Case cases[] = {
        {false, false, 1, false}, // group 2, element 0: 0
        {true, false, 1, true},   // group 2, element 1: 1
        {true, false, 2, false},  // beyond group 2: template element 2, 0
        {false, true, 1, true},   // group 0, element 0: 1
        {true, true, 1, false},   // group 0, element 1: 0
    };
    for (const Case& c : cases) {
        condition.isMultiband = c.multiband;
        condition.isGroup0 = c.group0;
        CAudioProcessBypassStateRec rec(2, nullptr, &condition);
        formats(rec);
        CAudioParamStorage& s = rec.binding.storage;
        const double defaults[] = {1.0, 0.0, 0.0};
        s.setTemplate(defaults, 3, CAudioParamData());
        // The updates go straight to the storage because rec.update would turn group 0 away in the
        // rows without the group 0 flag. Both groups must be filled in every row, so that reading
        // the wrong one shows.
        s.applyUpdate(floats(0, 0, {1.0, 0.0, 0.0}, true).get());
        s.applyUpdate(floats(2, 0, {0.0, 1.0}, true).get());
        EXPECT_EQ(rec.isEngaged(c.element), c.engaged) << c.multiband << c.group0 << c.element;
    }
}

TEST_F(ProcessBypassStateTest, SecondConditionJoinsByAnd) {
    struct Case {
        const char* range;    // "" for none
        const char* andRange; // "" for none
        double a, b;
        bool engaged;
    };
    // value 1 and and-value 2 are used unless both ranges are given.
    const Case cases[] = {
        {"[0;1]", "[5;6]", 0.5, 5.5, true}, {"[0;1]", "[5;6]", 0.5, 7.0, false}, {"[0;1]", "[5;6]", 1.5, 5.5, false},
        {"[0;1]", "", 0.5, 5.5, false}, // one range: values compared
        {"[0;1]", "", 1.0, 2.0, true},      {"", "", 1.0, 2.05, true},           {"", "", 1.0, 2.2, false},
    };
    for (const Case& c : cases) {
        // A local condition for each row keeps a range parsed for one row from staying active in
        // the next.
        CAudioProcessBypassCondition cond;
        cond.value = 1.0;
        cond.andValue = 2.0;
        if (*c.range) {
            ASSERT_TRUE(CAudioProcessBypassRange::parse(cond.range, CString(c.range)));
        }
        if (*c.andRange) {
            ASSERT_TRUE(CAudioProcessBypassRange::parse(cond.andRange, CString(c.andRange)));
        }
        CAudioProcessBypassStateRec rec(0, nullptr, &cond);
        formats(rec);
        rec.andBinding.param = &dummy; // an and-parameter is bound
        store(rec, false, 0, {c.a});
        store(rec, true, 0, {c.b});
        EXPECT_EQ(rec.isEngaged(0), c.engaged) << c.range << " " << c.andRange << " " << c.a << " " << c.b;
        // The record sees this change through its pointer, without new data. The inversion applies
        // to the joined result, not to each half: for 0.5 and 7.0 the halves are true and false,
        // so the join is false and its inverse true, while inverting the halves first would give
        // false again.
        cond.isInverted = true;
        EXPECT_EQ(rec.isEngaged(0), !c.engaged);
    }
}

TEST_F(ProcessBypassStateTest, WithoutAnAndParameterItsStorageIsIgnored) {
    condition.value = 1.0;
    condition.andValue = 5.0;
    CAudioProcessBypassStateRec rec(0, nullptr, &condition);
    formats(rec);
    store(rec, false, 0, {1.0});
    // The stored 0.0 is far from the and-value 5, so the record could not engage if this storage
    // were consulted.
    store(rec, true, 0, {0.0}); // fed, but no and-parameter is bound
    EXPECT_TRUE(rec.isEngaged(0));
}

} // namespace
} // namespace brm::c_audio_process_bypass_state_test
