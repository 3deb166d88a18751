// The minimum-maximum pair: the range from its attributes (with the epsilon
// rule and no ordering of the bounds) and from its two UI parameters (their
// display numbers while both are active, 0.0 to 0.0 otherwise), and what it
// announces.
#include "../UIParamTestSupport.h"

#include "UI/Params/CMinMax.h"

#include <string>
#include <vector>

namespace brm::uiparamtest {
namespace c_min_max_test {
namespace {

class MinMaxTest : public UIParamTree {
protected:
    void SetUp() override {
        UIParamTree::SetUp();
        registerWithRecord("test:min-max", &CMinMax::create, &CMinMax::registerEvents);
    }

    /// A pair "ui.<name>" whose events the recorder hears from the start.
    CMinMax* pair(const char* name, const std::vector<std::pair<const char*, const char*>>& attributes) {
        const std::string full = std::string("ui.") + name;
        recorder->listenObject(CString(full.c_str()), "min-max-update", "record");
        recorder->listenObject(CString(full.c_str()), "min-max-ready", "record");
        return make<CMinMax>(ui, "test:min-max", name, attributes);
    }
};

TEST_F(MinMaxTest, TheAttributesSetTheRangeBeyondTheEpsilonOnly) {
    CMinMax* m = pair("m", {{"min", "-66"}, {"max", "6"}, {"is-log", "true"}, {"scale-power", "1.0"}});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(takeHeard(), (Lines{"min-max-update m", "min-max-update m", "min-max-ready m"}));
    EXPECT_EQ(m->minValue(), -66.0);
    EXPECT_EQ(m->maxValue(), 6.0);
    EXPECT_TRUE(m->isLog());
    EXPECT_EQ(m->scalePower(), 1.0);

    struct Step {
        const char* attr;
        const char* value;
        double min, max;
        int events;
    };
    const Step steps[] = {
        {"min", "-66", -66, 6, 0},
        {"min", "0", 0, 6, 1},
        {"min", "0.0000000000000002", 0, 6, 0}, // 2e-16: within 2^-52
        {"min", "0.0000000000000003", 3e-16, 6, 1},
        {"min", "abc", 0, 6, 1}, // no number: 0.0
        {"max", "-5", 0, -5, 1}, // min above max is kept
        {"max", "-5,0", 0, -5, 0},
        {"min", "-5", -5, -5, 1}, // equal bounds too
    };
    for (const Step& s : steps) {
        EXPECT_EQ(takeLines(m->setAttr(s.attr, s.value, true)), Lines{}) << s.value;
        EXPECT_EQ(m->minValue(), s.min) << s.value;
        EXPECT_EQ(m->maxValue(), s.max) << s.value;
        EXPECT_EQ(int(takeHeard().size()), s.events) << s.attr << " " << s.value;
    }

    // Presentation settings that are no boolean or number read false and 0.
    CMinMax* plain = pair("plain", {{"is-log", "yes"}, {"scale-power", "x"}});
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->isLog());
    EXPECT_EQ(plain->scalePower(), 0.0);
    EXPECT_EQ(takeHeard(), Lines{"min-max-ready plain"});
}

TEST_F(MinMaxTest, TwoActiveUIParametersGiveTheirDisplayNumbersAndAnInactiveOneZero) {
    bridge("disp", "audio.disp");
    bridge("band", "audio.band");
    DisplayConverter::displayText() = "2.5k";
    CMinMax* m = pair("m", {});
    ASSERT_NE(m, nullptr);
    takeHeard();
    CUIParam* lo = param(m, "ui-param-min", {{"bridge", "ui.disp"}});
    ASSERT_NE(lo, nullptr);
    EXPECT_EQ(m->minUIParam(), lo);
    EXPECT_EQ(takeHeard(), Lines{}); // the maximum is not there yet
    CUIParam* other = param(m, "ui-param-other", {{"bridge", "ui.band"}});
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(m->maxUIParam(), nullptr);
    EXPECT_EQ(takeHeard(), Lines{});
    CUIParam* hi = param(m, "ui-param-max", {{"bridge", "ui.band"}, {"element", "1"}});
    ASSERT_NE(hi, nullptr);
    // The display text "2.5k" reads 2500; the band's element 1 shows 11.00.
    EXPECT_EQ(m->minValue(), 2500.0);
    EXPECT_EQ(m->maxValue(), 11.0);
    EXPECT_EQ(takeHeard(), Lines{"min-max-update m"});

    // The display's rounding: 10.123 shows as 10.12.
    const double v[4] = {10.123};
    hi->setPlainValue(0, v, -1);
    EXPECT_EQ(takeHeard(), Lines{"min-max-update m"});
    EXPECT_DOUBLE_EQ(m->maxValue(), 10.12);
    // A change elsewhere in the parameter recomputes without a new range.
    const double w[4] = {40};
    other->setPlainValue(2, w, -1);
    EXPECT_EQ(takeHeard(), Lines{});
    // A change of the display of the minimum.
    DisplayConverter::displayText() = "-3";
    const double z[4] = {5};
    lo->setPlainValue(0, z, -1);
    EXPECT_EQ(takeHeard(), Lines{"min-max-update m"});
    EXPECT_EQ(m->minValue(), -3.0);

    // One inactive parameter: 0.0 to 0.0, one announcement; active again,
    // the displayed values and again one.
    EXPECT_EQ(takeLines(hi->setAttr("element", "-1", true)), Lines{});
    EXPECT_FALSE(m->isMaxActive());
    EXPECT_EQ(m->minValue(), 0.0);
    EXPECT_EQ(m->maxValue(), 0.0);
    EXPECT_EQ(takeHeard(), Lines{"min-max-update m"});
    EXPECT_EQ(takeLines(hi->setAttr("element", "1", true)), Lines{});
    EXPECT_TRUE(m->isMaxActive());
    EXPECT_EQ(m->minValue(), -3.0);
    EXPECT_DOUBLE_EQ(m->maxValue(), 10.12);
    EXPECT_EQ(takeHeard(), Lines{"min-max-update m"});

    // The attributes write the same members: the last writer wins.
    EXPECT_EQ(takeLines(m->setAttr("max", "100", true)), Lines{});
    EXPECT_EQ(m->maxValue(), 100.0);
    EXPECT_EQ(takeHeard(), Lines{"min-max-update m"});

    // A UI parameter removed on its own is forgotten.
    CObject::releaseTree(hi);
    EXPECT_EQ(m->maxUIParam(), nullptr);
    lo->setPlainValue(0, v, -1);
    EXPECT_EQ(takeHeard(), Lines{});
    EXPECT_EQ(m->maxValue(), 100.0);
}

TEST_F(MinMaxTest, WithOnlyTheMinimumParameterTheRangeNeverFollows) {
    bridge("band", "audio.band");
    CMinMax* m = pair("m", {{"min", "1"}, {"max", "2"}});
    ASSERT_NE(m, nullptr);
    CUIParam* lo = param(m, "ui-param-min", {{"bridge", "ui.band"}});
    ASSERT_NE(lo, nullptr);
    EXPECT_TRUE(m->isMinActive());
    takeHeard();
    const double v[4] = {-20};
    lo->setPlainValue(0, v, -1);
    EXPECT_EQ(takeLines(lo->setAttr("element", "-1", true)), Lines{});
    EXPECT_EQ(takeHeard(), Lines{});
    EXPECT_EQ(m->minValue(), 1.0);
    EXPECT_EQ(m->maxValue(), 2.0);
}

} // namespace
} // namespace c_min_max_test
} // namespace brm::uiparamtest
