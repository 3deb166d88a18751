// The ruler's scale: the value-to-position mapping, the lines and labelled
// ticks of every mode (stepped, stepping pairs, logarithmic, titles, line
// count, zero extent, waveform), the label texts and the collapse of equal
// labels, checked against positions worked out by hand; and the bounds that
// keep hostile settings finite and quick.
#include "UI/Graphs/CRulerScale.h"

#include "UI/AudioLinkTestSupport.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/Params/CValueList.h"
#include "UI/UIParamTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace c_ruler_scale_test {
namespace {

using namespace brm;
using test::takeLines;
using test::text;

using Lines = std::vector<double>;
using Ticks = std::vector<std::pair<double, std::string>>;

Lines classOf(const CRulerScale& scale, int32_t lineClass) {
    Lines out;
    if (auto* node = scale.lines.find(lineClass))
        for (int32_t i = 0; i < node->value.count(); ++i)
            out.push_back(node->value[i]);
    return out;
}

Ticks ticksOf(const CRulerScale& scale) {
    Ticks out;
    for (int32_t i = 0; i < scale.ticks.count(); ++i)
        out.emplace_back(scale.ticks[i]->position, text(scale.ticks[i]->label));
    return out;
}

// Positions computed in another order of operations differ in the last
// bits: compare within 1e-9 pixel.
::testing::AssertionResult sameLines(const Lines& got, const Lines& expected) {
    bool same = got.size() == expected.size();
    for (size_t i = 0; same && i < got.size(); ++i)
        same = std::fabs(got[i] - expected[i]) < 1e-9;
    if (same)
        return ::testing::AssertionSuccess();
    auto show = [](const Lines& l) {
        std::string out;
        for (double v : l)
            out += std::to_string(v) + " ";
        return out;
    };
    return ::testing::AssertionFailure() << "got " << show(got) << "expected " << show(expected);
}

::testing::AssertionResult sameTicks(const Ticks& got, const Ticks& expected) {
    bool same = got.size() == expected.size();
    for (size_t i = 0; same && i < got.size(); ++i)
        same = std::fabs(got[i].first - expected[i].first) < 1e-9 && got[i].second == expected[i].second;
    if (same)
        return ::testing::AssertionSuccess();
    auto show = [](const Ticks& l) {
        std::string out;
        for (const auto& [p, t] : l)
            out += "(" + std::to_string(p) + " " + t + ") ";
        return out;
    };
    return ::testing::AssertionFailure() << "got " << show(got) << "expected " << show(expected);
}

// The gain scale of the level meters and the control surface: −12 … 12 dB on
// a vertical ruler 300 pixels long.
void gainScale(CRulerScale& s) {
    s.min = -12.0;
    s.max = 12.0;
    s.start = 0.0;
    s.end = 300.0;
    s.labelSize = 13.0;
    s.minStepPixels = 1.2 * 13.0;
    s.labelFormat = "%.0f";
    s.visibleFrom = 0.0;
    s.visibleTo = 300.0;
}

void addPair(CRulerScale& s, double minor, double major) {
    auto* pair = new CRulerStepPair();
    pair->minorStep = minor;
    pair->majorStep = major;
    s.stepping.add(pair);
}

const Ticks kGainTicks = {{0, "12"},   {300, "-12"}, {150, "0"},    {75, "6"},    {225, "-6"},
                          {37.5, "9"}, {112.5, "3"}, {187.5, "-3"}, {262.5, "-9"}};

TEST(RulerScale, TheGainScaleGivesTheLinesAndLabelsWorkedOutByHand) {
    CRulerScale s;
    gainScale(s);
    s.stepMajor = 6.0;
    s.stepMinor = 3.0;
    s.buildTicks(true);
    EXPECT_TRUE(sameLines(classOf(s, 2), Lines{0, 300, 150}));
    EXPECT_TRUE(sameLines(classOf(s, 1), Lines{75, 225}));
    // The minor candidates 6 and −6 fall on major lines and are dropped.
    EXPECT_TRUE(sameLines(classOf(s, 0), Lines{37.5, 112.5, 187.5, 262.5}));
    EXPECT_TRUE(sameTicks(ticksOf(s), kGainTicks));
    EXPECT_EQ(s.lower, 0.0);
    EXPECT_EQ(s.span, 300.0);

    EXPECT_EQ(s.valueToPos(12, false), 0.0);
    EXPECT_EQ(s.valueToPos(-12, false), 300.0);
    EXPECT_EQ(s.valueToPos(0, false), 150.0);
    EXPECT_EQ(s.valueToPos(12, true), 300.0);

    // A rebuild starts from scratch.
    s.buildTicks(true);
    EXPECT_TRUE(sameTicks(ticksOf(s), kGainTicks));
    EXPECT_EQ(classOf(s, 0).size(), 4u);
}

TEST(RulerScale, SteppingTakesTheFirstPairWhoseMinorStepIsWideEnoughForTheCallOnly) {
    CRulerScale s;
    gainScale(s);
    // 1 dB spans 12.5 pixels (not more than 15.6); 3 dB span 37.5.
    addPair(s, 1, 3);
    addPair(s, 3, 6);
    addPair(s, 6, 12);
    s.stepMinor = 0.5;
    s.stepMajor = 0.25;
    s.buildTicks(true);
    EXPECT_TRUE(sameTicks(ticksOf(s), kGainTicks));
    EXPECT_EQ(s.stepMinor, 0.5);
    EXPECT_EQ(s.stepMajor, 0.25);

    // None wide enough: the last pair is used.
    s.stepping.deleteAll();
    addPair(s, 0.5, 1);
    addPair(s, 1, 2);
    s.buildTicks(true);
    ASSERT_GE(ticksOf(s).size(), 4u);
    EXPECT_NEAR(ticksOf(s)[3].first, 25.0, 1e-9);
    EXPECT_EQ(ticksOf(s)[3].second, "10");

    // No stepping and no minor step: the fixed ticks only.
    s.stepping.deleteAll();
    s.stepMinor = 0.0;
    s.stepMajor = 6.0;
    s.buildTicks(true);
    EXPECT_TRUE(sameTicks(ticksOf(s), Ticks{{0, "12"}, {300, "-12"}, {150, "0"}}));
}

TEST(RulerScale, TheMappingFollowsOrientationPowerAndInversion) {
    CRulerScale s;
    s.min = 0.0;
    s.max = 10.0;
    // A horizontal ruler: start = width − 1, end = 0.
    s.start = 300.0;
    s.end = 0.0;
    EXPECT_EQ(s.valueToPos(0.0, false), 0.0);
    EXPECT_EQ(s.valueToPos(10.0, false), 300.0);
    EXPECT_EQ(s.valueToPos(2.5, true), 225.0);

    // Power 2: below the minimum as the minimum; above the maximum not
    // clamped ((20 / 10)^2 = 4 → (1 − 4) · 100).
    s.start = 0.0;
    s.end = 100.0;
    s.scalePower = 2.0;
    EXPECT_EQ(s.valueToPos(-5.0, false), s.valueToPos(0.0, false));
    EXPECT_EQ(s.valueToPos(-5.0, false), 100.0);
    EXPECT_EQ(s.valueToPos(5.0, false), 75.0);
    EXPECT_EQ(s.valueToPos(20.0, false), -300.0);
    // Power 1 clamps nothing.
    s.scalePower = 1.0;
    EXPECT_EQ(s.valueToPos(-5.0, false), 150.0);

    // Waveform: the range takes half the extent.
    s.isWaveform = true;
    EXPECT_EQ(s.valueToPos(0.0, false), 50.0);
    EXPECT_EQ(s.valueToPos(10.0, false), 0.0);

    // Logarithmic: the fraction of the logarithms.
    s.isWaveform = false;
    s.isLog = true;
    s.min = 20.0;
    s.max = 20000.0;
    const double t = std::log(200.0 / 20.0) / std::log(1000.0);
    EXPECT_NEAR(s.valueToPos(200.0, false), (1.0 - t) * 100.0, 1e-12);
}

TEST(RulerScale, LabelTexts) {
    struct Case {
        double value;
        double logFlag;
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {-0.4, 0, "%.0f", "0"},       // "-0" becomes "0"
        {-0.001, 0, "%.2f", "-0.00"}, // only the exact text "-0"
        {2000, 1, "%.0f", "2k"},
        {999.9, 1, "%.0f", "1000"},
        {2000, 0, "%.0f", "2000"},
        {1500, 1, "%.1f", "1.5k"},
        {2.5, 0, "%s", "2.5"}, // not a conversion of one double: "%g"
        {3, 0, "%d", "3"},
        {0.25, 0, "x%.2fdB", "x0.25dB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(CRulerScale::formatLabel(c.value, c.logFlag, CString(c.format), nullptr, 0, 1)), c.expected)
            << c.format << " " << c.value;

    // Never longer than 127 characters.
    const CString wide = CRulerScale::formatLabel(1e300, 0, CString("%.99f"), nullptr, 0, 1);
    EXPECT_LE(wide.length(), 127);
    EXPECT_GT(wide.length(), 100);
}

TEST(RulerScale, LogarithmicPassesAddEveryLineTwiceAndLabelOnce) {
    CRulerScale s;
    s.isLog = true;
    s.min = 20.0;
    s.max = 20000.0;
    s.start = 0.0;
    s.end = 300.0;
    s.labelSize = 40.0;
    s.labelFormat = "%.0f";
    s.stepMinor = 1.0;
    s.stepMajor = 1.0;
    s.buildTicks(false);
    const Lines zeroClass = classOf(s, 0);
    ASSERT_GE(zeroClass.size(), 4u);
    EXPECT_EQ(zeroClass[0], 0.0);   // 20 kHz
    EXPECT_EQ(zeroClass[1], 300.0); // 20 Hz
    // Hand positions of the step values: (1 − ln(v / 20) / ln 1000) · 300.
    auto pos = [](double v) { return (1.0 - std::log(v / 20.0) / std::log(1000.0)) * 300.0; };
    auto count = [&](double p) {
        int n = 0;
        for (size_t i = 2; i < zeroClass.size(); ++i)
            n += std::fabs(zeroClass[i] - p) < 1e-9 ? 1 : 0;
        return n;
    };
    for (size_t i = 2; i < zeroClass.size(); ++i)
        EXPECT_EQ(count(zeroClass[i]), 2) << zeroClass[i];
    EXPECT_EQ(count(pos(1000.0)), 2);
    EXPECT_EQ(count(pos(100.0)), 2);
    // 30000 lies beyond the maximum: its line falls outside the span.
    EXPECT_EQ(count(pos(30000.0)), 2);
    EXPECT_LT(pos(30000.0), 0.0);
    // 1 Hz is never a candidate.
    EXPECT_EQ(count(pos(1.0)), 0);
    EXPECT_TRUE(classOf(s, 1).empty());
    EXPECT_TRUE(classOf(s, 2).empty());

    // Labels: the two ends, then those of the first pass: in range, more
    // than 40 pixels from the ends and from the previous label (10k at 30.1,
    // 9k at 34.7 and 8k at 39.8 are too near the top). The second pass adds
    // none.
    const Ticks ticks = ticksOf(s);
    const std::vector<std::pair<double, const char*>> expected = {
        {0.0, "20k"},      {300.0, "20"},     {pos(7000), "7k"}, {pos(2000), "2k"},
        {pos(700), "700"}, {pos(200), "200"}, {pos(70), "70"}};
    ASSERT_EQ(ticks.size(), expected.size());
    for (size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_NEAR(ticks[i].first, expected[i].first, 1e-9) << i;
        EXPECT_EQ(ticks[i].second, expected[i].second) << i;
    }
}

TEST(RulerScale, EqualIntegerLabelsCollapseToTheNearestValue) {
    CRulerScale s;
    s.ticks.add(new CRulerTick(0, "10"));
    s.ticks.add(new CRulerTick(10, "2"));
    s.ticks.add(new CRulerTick(20, "2"));
    s.ticks.add(new CRulerTick(30, "10")); // equals a fixed tick: dropped
    s.ticks.add(new CRulerTick(40, "1k")); // no plain number: nearest −999
    s.ticks.add(new CRulerTick(50, "1k"));
    s.ticks.add(new CRulerTick(60, ""));
    for (double v : {10.0, 1.5, 2.0, 10.4, 1000.0, -5.0, 0.0})
        s.tickValues.add(v);
    s.collapseDuplicateLabels(1);
    EXPECT_TRUE(sameTicks(ticksOf(s), Ticks{{0, "10"}, {20, "2"}, {50, "1k"}}));
}

class RulerScaleTitles : public ::testing::Test {
protected:
    void SetUp() override {
        test::registerWithRecord("test:ruler-value-list", &CValueList::create, &CValueList::registerEvents);
        root = new CObject();
        root->setUpRoot();
        root->setNotifyServer(new CNotifyServer());
        CObject* made = nullptr;
        ASSERT_EQ(takeLines(root->addChild(made, "test:ruler-value-list", "list", false)), Lines0{});
        list = dynamic_cast<CValueList*>(made);
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override { CObject::releaseTree(root); }

    using Lines0 = std::vector<std::string>;
    void setTitles(const std::vector<const char*>& titles) {
        CStringPtrArray values;
        for (const char* t : titles)
            values.add(CString(t));
        ASSERT_EQ(takeLines(list->setValues(values)), Lines0{});
    }

    CObject* root = nullptr;
    CValueList* list = nullptr;
};

TEST_F(RulerScaleTitles, TitlesAreSpacedEvenlyAndChosenByTheirPlaceInTheRange) {
    CRulerScale s;
    s.titles.initPath(root, CString(".list"));
    s.isLabelsLinear = true;
    s.min = 0.0;
    s.max = 2.0;
    s.start = 300.0; // horizontal
    s.end = 0.0;
    setTitles({"L", "R", "C"});
    s.buildTicks(false);
    EXPECT_TRUE(sameTicks(ticksOf(s), Ticks{{300, "L"}, {150, "R"}, {0, "C"}}));
    EXPECT_TRUE(s.lines.isEmpty());
    EXPECT_EQ(s.tickValues.count(), 0);

    setTitles({"only"});
    s.buildTicks(false);
    EXPECT_TRUE(sameTicks(ticksOf(s), Ticks{{150, "only"}}));

    // Equal bounds (not both zero): every tick shows title 0.
    setTitles({"a", "b", "c"});
    s.min = s.max = 5.0;
    s.buildTicks(false);
    EXPECT_TRUE(sameTicks(ticksOf(s), Ticks{{300, "a"}, {150, "a"}, {0, "a"}}));

    // No titles: nothing; an unlinked list: nothing.
    setTitles({});
    s.buildTicks(false);
    EXPECT_TRUE(s.ticks.isEmpty());
    CRulerScale unlinked;
    unlinked.isLabelsLinear = true;
    unlinked.start = 10.0;
    unlinked.buildTicks(false);
    EXPECT_TRUE(unlinked.ticks.isEmpty());

    // The label of a value through the list: rounded index, halves up; a
    // non-finite fraction gives index 0.
    setTitles({"x", "y", "z"});
    EXPECT_EQ(text(CRulerScale::formatLabel(1.49, 0, CString("%g"), list, 0, 4)), "y");
    EXPECT_EQ(text(CRulerScale::formatLabel(1.0, 0, CString("%g"), list, 0, 4)), "y"); // 0.5 → 1
    EXPECT_EQ(text(CRulerScale::formatLabel(9.0, 0, CString("%g"), list, 0, 4)), "z");
    EXPECT_EQ(text(CRulerScale::formatLabel(NAN, 0, CString("%g"), list, 0, 4)), "x");
    setTitles({});
    EXPECT_EQ(text(CRulerScale::formatLabel(1.0, 0, CString("%g"), list, 0, 4)), "");
}

TEST(RulerScale, ModesAndEdgeCases) {
    // Line count 13 with everything visible: 13 class-1 lines at k/12.
    {
        CRulerScale s;
        s.start = 0.0;
        s.end = 240.0;
        s.visibleTo = 240.0;
        s.lineCount = 13;
        s.buildTicks(true);
        Lines expected;
        for (int k = 0; k < 13; ++k)
            expected.push_back(240.0 - 20.0 * k);
        const Lines got = classOf(s, 1);
        ASSERT_EQ(got.size(), 13u);
        for (size_t k = 0; k < 13; ++k)
            EXPECT_NEAR(got[k], expected[k], 1e-9) << k;
        EXPECT_TRUE(classOf(s, 0).empty());
        ASSERT_EQ(s.ticks.count(), 13);
        EXPECT_EQ(text(s.ticks[5]->label), "?");
        EXPECT_EQ(s.tickValues.count(), 0);
    }
    // Line count 5 over a window that shows 0…150 of 400: two first-level
    // lines (100, 0), then the midpoints 150 and 50; the next level (125,
    // 75, 25) would pass 5 and is dropped whole.
    {
        CRulerScale s;
        s.start = 0.0;
        s.end = 400.0;
        s.visibleTo = 150.0;
        s.lineCount = 5;
        s.buildTicks(true);
        EXPECT_TRUE(sameLines(classOf(s, 1), Lines{100, 0}));
        EXPECT_TRUE(sameLines(classOf(s, 0), Lines{150, 50}));
        EXPECT_EQ(s.ticks.count(), 4);
    }
    // Zero extent: one tick at start with the maximum, no lines.
    {
        CRulerScale s;
        s.min = -1.0;
        s.max = 7.0;
        s.start = s.end = 50.0;
        s.labelFormat = "%.1f";
        s.stepMinor = 1.0;
        s.buildTicks(true);
        EXPECT_TRUE(sameTicks(ticksOf(s), Ticks{{50, "7.0"}}));
        EXPECT_TRUE(s.lines.isEmpty());
    }
    // No range: nothing.
    {
        CRulerScale s;
        s.min = s.max = 0.0;
        s.start = 0.0;
        s.end = 100.0;
        s.stepMinor = 1.0;
        s.buildTicks(true);
        EXPECT_TRUE(s.ticks.isEmpty());
        EXPECT_TRUE(s.lines.isEmpty());
    }
}

TEST(RulerScale, AWaveformScaleMirrorsItsUpperHalf) {
    CRulerScale s;
    s.isWaveform = true;
    s.min = -60.0;
    s.max = 0.0;
    s.start = 0.0;
    s.end = 300.0;
    s.labelSize = 13.0;
    s.labelFormat = "%.0f";
    s.stepMajor = 20.0;
    s.stepMinor = 10.0;
    s.buildTicks(true);
    EXPECT_EQ(s.span, 150.0);
    EXPECT_TRUE(sameLines(classOf(s, 2), Lines{0, 300, 150}));
    EXPECT_TRUE(sameLines(classOf(s, 1), Lines{50, 250, 100, 200}));
    EXPECT_TRUE(sameLines(classOf(s, 0), Lines{25, 275, 75, 225, 125, 175}));
    EXPECT_TRUE(sameTicks(ticksOf(s), Ticks{{0, "0"},
                                            {300, "0"},
                                            {150, "-60"},
                                            {50, "-20"},
                                            {100, "-40"},
                                            {25, "-10"},
                                            {75, "-30"},
                                            {125, "-50"},
                                            {250, "-20"},
                                            {200, "-40"},
                                            {275, "-10"},
                                            {225, "-30"},
                                            {175, "-50"}}));
}

TEST(RulerScale, HostileSettingsStayFiniteAndBounded) {
    auto allFinite = [](const CRulerScale& s) {
        for (auto it = s.lines.begin(); !it.atEnd(); ++it)
            for (int32_t i = 0; i < it->value.count(); ++i)
                if (!std::isfinite(it->value[i]))
                    return false;
        for (int32_t i = 0; i < s.ticks.count(); ++i)
            if (!std::isfinite(s.ticks[i]->position))
                return false;
        return true;
    };
    // Equal bounds: every value maps to the minimum's place.
    {
        CRulerScale s;
        gainScale(s);
        s.min = s.max = 5.0;
        s.stepMajor = 1.0;
        s.stepMinor = 0.5;
        EXPECT_EQ(s.valueToPos(3.0, false), 300.0);
        s.buildTicks(true);
        EXPECT_TRUE(allFinite(s));
        s.isLog = true;
        s.buildTicks(true);
        EXPECT_TRUE(allFinite(s));
    }
    // A logarithmic range through zero and a negative value.
    {
        CRulerScale s;
        gainScale(s);
        s.isLog = true;
        s.min = -1.0;
        s.max = 100.0;
        EXPECT_EQ(s.valueToPos(-5.0, false), 300.0);
        EXPECT_EQ(s.valueToPos(10.0, false), 300.0);
        s.buildTicks(true);
        EXPECT_TRUE(allFinite(s));
    }
    // A step of 1e-12 would walk 2.4e13 candidates: nothing is added.
    {
        CRulerScale s;
        gainScale(s);
        s.stepMajor = 1e-12;
        s.stepMinor = 1e-12;
        s.buildTicks(true);
        EXPECT_EQ(s.ticks.count(), 3);
        EXPECT_TRUE(classOf(s, 0).empty());
        EXPECT_TRUE(classOf(s, 1).empty());
        // Zero or non-finite major step with a minor one.
        s.stepMajor = 0.0;
        s.stepMinor = 3.0;
        s.buildTicks(true);
        EXPECT_TRUE(classOf(s, 1).empty());
        EXPECT_EQ(classOf(s, 0).size(), 6u);
        s.stepMajor = INFINITY;
        s.stepMinor = NAN;
        s.buildTicks(true);
        EXPECT_EQ(s.ticks.count(), 3);
    }
    // A huge line count is capped at 4096.
    {
        CRulerScale s;
        s.start = 0.0;
        s.end = 100.0;
        s.visibleTo = 100.0;
        s.lineCount = 1000000000;
        s.buildTicks(true);
        EXPECT_EQ(s.ticks.count(), CRulerScale::kMaxLineCount);
        EXPECT_EQ(classOf(s, 1).size(), size_t(CRulerScale::kMaxLineCount));
    }
    // An empty visible window: every level adds nothing, and the walk ends.
    {
        CRulerScale s;
        s.start = 0.0;
        s.end = 240.0;
        s.visibleFrom = 1000.0;
        s.visibleTo = 2000.0;
        s.lineCount = 4096;
        s.buildTicks(true);
        EXPECT_TRUE(s.ticks.isEmpty());
        s.visibleFrom = NAN;
        s.buildTicks(true);
        EXPECT_TRUE(s.ticks.isEmpty());
    }
}

} // namespace
} // namespace c_ruler_scale_test

// Line-count labels come from the UI parameter's bridge: the text of the
// normalised value of each line.
namespace brm::uiparamtest::c_ruler_scale_test {
namespace {

class RulerScaleLineCountTest : public UIParamTree {};

TEST_F(RulerScaleLineCountTest, LabelsAreTheBridgesTextsOfTheLinesNormalisedValues) {
    bridge("disp", "audio.disp");
    DisplayConverter::displayText() = "-4.5 dB";
    CObject* owner = make<DirectOwner>(ui, "test:direct-owner", "owner", {});
    ASSERT_NE(owner, nullptr);
    CUIParam* p = param(owner, "count-param", {{"bridge", "ui.disp"}});
    ASSERT_NE(p, nullptr);

    CRulerScale s;
    s.start = 0.0;
    s.end = 100.0;
    s.visibleTo = 100.0;
    s.lineCount = 3;
    s.lineCountUiParam = p;
    s.buildTicks(true);
    ASSERT_EQ(s.ticks.count(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(text(s.ticks[i]->label), "-4.5 dB") << i;

    // An unbound UI parameter gives "?".
    CUIParam* unbound = param(owner, "unbound", {});
    ASSERT_NE(unbound, nullptr);
    s.lineCountUiParam = unbound;
    s.buildTicks(true);
    ASSERT_EQ(s.ticks.count(), 3);
    EXPECT_EQ(text(s.ticks[0]->label), "?");
}

} // namespace
} // namespace brm::uiparamtest::c_ruler_scale_test
