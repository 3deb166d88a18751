// The drawn level meter over real listeners, a min-max object and a scale
// ruler: the scale, the lamp layout and cells (decoded through a bitmap),
// zone colours from a test gradient, the density histograms, the draw items
// of hand-worked bars, peaks and thresholds, the mouse forwarding to a
// stand-in knob, and bounded handling of broken numbers.
#include "UI/LevelMeterTestSupport.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Other/CPalette.h"
#include "Support/AllocCounter.h"
#include "UI/BitmapTestSupport.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/Params/CValueList.h"
#include "UI/Controls/CKnob.h"
#include "UI/Params/CMinMax.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewColorTable.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Graphs/CRuler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace brm::c_level_meter_test {
namespace {

using namespace metertest;

/// A knob that records the mouse handlers it receives (no companions).
class StandInKnob : public CKnob {
public:
    std::vector<std::string> calls;
    int fromMeter = -1;
    CError initChilds() override { return CView::initChilds(); }
    CError onMouseEnter() override {
        calls.push_back("enter");
        return nullptr;
    }
    CError onMouseExit() override {
        calls.push_back("exit");
        return nullptr;
    }
    CError onMouseMove(CAttrList*) override {
        calls.push_back("move");
        return nullptr;
    }
    CError onMousePress(CAttrList* args) override {
        calls.push_back("press");
        fromMeter = args != nullptr ? args->getInt("is-from-level-meter") : -1;
        return nullptr;
    }
    CError onMousePressR(CAttrList* args) override {
        calls.push_back("press-r");
        fromMeter = args != nullptr ? args->getInt("is-from-level-meter") : -1;
        return nullptr;
    }
    CError onMouseRelease(CAttrList*) override {
        calls.push_back("release");
        return nullptr;
    }
    CError onMouseReleaseR(CAttrList*) override {
        calls.push_back("release-r");
        return nullptr;
    }
    CError onMouseWheel(CAttrList*) override {
        calls.push_back("wheel");
        return nullptr;
    }
    CError onMouseXbuttonPress(CAttrList*) override {
        calls.push_back("xpress");
        return nullptr;
    }
    CError onMouseXbuttonRelease(CAttrList*) override {
        calls.push_back("xrelease");
        return nullptr;
    }
};

/// The meter with its window rectangle given by the test.
class TestMeter : public CLevelMeter {
public:
    CAreaRect rect;
    CAreaRect meterRect() const override { return rect; }
};

class LevelMeterTest : public LevelMeterTree {
protected:
    CMinMax* range = nullptr;
    CRuler* ruler = nullptr;

    void SetUp() override {
        LevelMeterTree::SetUp();
        registerWithRecord("test:level-meter", &createObjectOf<TestMeter>, &CLevelMeter::registerEvents);
        registerWithRecord("test:meter-min-max", &CMinMax::create, &CMinMax::registerEvents);
        registerWithRecord("test:meter-ruler", &CRuler::create, &CRuler::registerEvents);
        registerWithRecord("test:stand-in-knob", &createObjectOf<StandInKnob>, &CKnob::registerEvents);
        heard().clear();
    }
    void TearDown() override { LevelMeterTree::TearDown(); }

    void makeRange(double min, double max) {
        range = make<CMinMax>(ui, "test:meter-min-max", "mm", {{"min", num(min).c_str()}, {"max", num(max).c_str()}});
        ASSERT_NE(range, nullptr);
    }
    /// A linear scale ruler from min to max (no ruled view); its extent is
    /// written by the meter.
    void makeRuler(double min, double max) {
        ruler = make<CRuler>(rootView, "test:meter-ruler", "scale-ruler", {});
        ASSERT_NE(ruler, nullptr);
        ruler->scale().min = min;
        ruler->scale().max = max;
    }

    /// A meter "meter" under the root view with one listener; `channels`
    /// channels get a record each (level `level` dB as raw amplitude).
    TestMeter* meter(const Attrs& attributes, CAreaRect rect, Lines* error = nullptr, const char* name = "meter",
                     std::vector<Node> more = {}, const Attrs& listener = {}) {
        Attrs all = {{"combo-mode", "max"}, {"group-selector", "ui.groupsel"},
                     {"min-max", "ui.mm"},  {"ruler-scale", "^scale-ruler"},
                     {"lamp-size", "4"},    {"is-vertical", "true"}};
        all.insert(all.end(), attributes.begin(), attributes.end());
        CObject* made = nullptr;
        std::vector<Node> children = {listenerNode("listener", listener)};
        children.insert(children.end(), more.begin(), more.end());
        Lines lines = build(rootView, Node{"test:level-meter", name, all, children}, &made);
        if (error)
            *error = lines;
        else
            EXPECT_EQ(lines, Lines{});
        auto* m = dynamic_cast<TestMeter*>(made);
        if (m)
            m->rect = rect;
        return m;
    }
    /// Feeds one record per channel: amplitudes (value, peak).
    void feed(TestMeter* m, const std::vector<std::pair<double, double>>& channels, double time = 1.0) {
        CLevelMeterListener* l = m->firstListener();
        ASSERT_NE(l, nullptr);
        for (size_t c = 0; c < channels.size(); ++c)
            send(l, metertest::meter(uint32_t(c), 0, channels[c].first, channels[c].second, 0, time));
    }
    static Lines relayout(TestMeter* m) { return takeLines(m->handleViewAreaUpdate(m->rect, m->rect)); }
};

// --- Scale -------------------------------------------------------------------------------------

TEST_F(LevelMeterTest, ScaleFromTheMinMaxObject) {
    struct Case {
        double min, max;
        bool inverted;
        double range, zero;
        bool valid;
    } cases[] = {
        {3.0, 3.0, false, -1.0, -0.0001, false},
        {-66.0, 6.0, false, 72.0, 66.0 / 72.0, true},
        {-66.0, 6.0, true, 72.0, 6.0 / 72.0, true},
        {1.0, -1.0, false, -2.0, 0.5, true},
    };
    makeRange(0, 1);
    makeRuler(0, 1);
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i);
        EXPECT_EQ(takeLines(range->setAttr("min", num(c.min).c_str(), true)), Lines{});
        EXPECT_EQ(takeLines(range->setAttr("max", num(c.max).c_str(), true)), Lines{});
        std::string name = "meter" + std::to_string(i++);
        TestMeter* m = meter({{"is-inverted", c.inverted ? "true" : "false"}}, {0, 0, 20, 200}, nullptr, name.c_str());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->isScaleValid(), c.valid);
        EXPECT_DOUBLE_EQ(m->scaleRange(), c.range);
        EXPECT_NEAR(m->zeroPosition(), c.zero, 1e-15);
        EXPECT_EQ(m->scaleMin(), c.min);
    }
}

// --- Lamp layout ---------------------------------------------------------------------------------

TEST_F(LevelMeterTest, LampLayoutTable) {
    makeRange(-66, 6);
    makeRuler(-66, 6);
    struct Case {
        const char* what;
        Attrs attributes;
        CAreaRect rect;
        int channels;
        int lamps, cellW, cellH, trailing;
        std::vector<int> flags;
        double start, end; // ruler extent (-1: not written)
    } cases[] = {
        {"L 202, s 4", {{"is-update-ruler-scale", "true"}}, {10, 20, 20, 202}, 1, 51, 20, 4, 2, {0}, 2, 201},
        {"L 200", {{"is-update-ruler-scale", "true"}}, {10, 20, 20, 200}, 1, 50, 20, 4, 0, {0}, 0, 199},
        {"3 channels in 100", {}, {0, 0, 100, 200}, 3, 50, 33, 4, 0, {0, 1, 0}, -1, -1},
        {"flat", {{"is-flat", "true"}}, {0, 0, 20, 30}, 1, 30, 20, 1, 0, {0}, -1, -1},
        {"zero-based L 201", {{"is-zerobase", "true"}}, {0, 0, 20, 201}, 1, 49, 20, 4, 0, {0}, -1, -1},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ruler->scale().start = -1;
        ruler->scale().end = -1;
        std::string name = "meter" + std::to_string(i++);
        TestMeter* m = meter(c.attributes, c.rect, nullptr, name.c_str());
        ASSERT_NE(m, nullptr);
        std::vector<std::pair<double, double>> levels(size_t(c.channels), {0.5, 0.5});
        feed(m, levels);
        EXPECT_EQ(relayout(m), Lines{});
        EXPECT_EQ(m->lampCount(), c.lamps);
        EXPECT_EQ(m->cellWidth(), c.cellW);
        EXPECT_EQ(m->cellHeight(), c.cellH);
        EXPECT_EQ(m->trailingLampPart(), c.trailing);
        EXPECT_EQ(m->columnCount(), c.channels);
        std::vector<int> flags;
        for (int32_t f : m->extraPixelFlags())
            flags.push_back(f);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(ruler->scale().start, c.start);
        EXPECT_EQ(ruler->scale().end, c.end);
    }
}

TEST_F(LevelMeterTest, ZeroBasedMiddleLampIsCentred) {
    makeRange(-24, 24);
    makeRuler(-24, 24);
    TestMeter* m = meter({{"is-zerobase", "true"}}, {0, 0, 20, 201});
    feed(m, {{0.5, 0.5}});
    EXPECT_EQ(relayout(m), Lines{});
    ASSERT_EQ(m->lampCount(), 49);
    // z = 0.5: lamp j = 24 is centred on pixel Z = round(100.5) = 101.
    const CViewPixelPoint middle = m->lampPosition(0, 24, false);
    EXPECT_EQ(middle.y, 101 - 2);
    EXPECT_EQ(m->lampPosition(0, 23, false).y, middle.y + 4);
}

TEST_F(LevelMeterTest, BadLampSizeKeepsTheLayout) {
    makeRange(-66, 6);
    makeRuler(-66, 6);
    TestMeter* m = meter({}, {0, 0, 20, 200});
    feed(m, {{0.5, 0.5}});
    EXPECT_EQ(relayout(m), Lines{});
    ASSERT_EQ(m->lampCount(), 50);
    for (const char* size : {"0", "1000000", "nan"}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(takeLines(m->setAttr("lamp-size", size, true)), Lines{});
        m->rect = {0, 0, 20, 100};
        const Lines lines = takeLines(m->rebuildLamps());
        if (std::string(size) != "1000000") {
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_NE(lines[0].find("lamp height"), std::string::npos) << lines[0];
            EXPECT_EQ(lines[1], "Sources/UI/Controls/CLevelMeter( 1586 ) // ui.root.meter");
            EXPECT_EQ(lines[2], "Sources/UI/Controls/CLevelMeter( 1860 ) // ui.root.meter");
        } else {
            EXPECT_EQ(lines, Lines{});
        }
        EXPECT_EQ(m->lampCount(), 50);
        EXPECT_EQ(m->cellHeight(), 4);
    }
}

TEST_F(LevelMeterTest, LampCellShadesDecoded) {
    makeRange(-66, 6);
    makeRuler(-66, 6);
    struct Case {
        const char* what;
        Attrs attributes;
        int height;
        std::vector<int> rows; // grey of the inner pixels, row by row
    } cases[] = {
        {"lamp size 4", {}, 4, {255, 224, 192, 160}},
        {"flat", {{"is-flat", "true"}}, 1, {255}},
        {"lamp size 4, inverted", {{"is-inverted", "true"}}, 4, {160, 255, 224, 192}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "meter" + std::to_string(i++);
        TestMeter* m = meter(c.attributes, {0, 0, 6, 40}, nullptr, name.c_str());
        feed(m, {{0.5, 0.5}});
        ASSERT_EQ(relayout(m), Lines{});
        ASSERT_EQ(m->cellHeight(), c.height);
        ASSERT_EQ(m->cellWidth(), 6);
        // Decode through a ramp whose red entry i is i.
        const CColor ramp = test::makeRamp(1.0);
        CLinearBitmap bitmap;
        ASSERT_EQ(bitmap.resize(6, uint32_t(c.height)), nullptr);
        std::memset(bitmap.pixels(), 0, size_t(bitmap.stride()) * bitmap.height());
        bitmap.drawImage(*m->lampCellImage(0), 0, 0, CPixelRect{0, 0, 6, c.height}, ramp, 1.0, false);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < 6; ++x) {
                const int expected = x == 0 || x == 5 ? 160 : c.rows[size_t(y)];
                EXPECT_EQ(bitmap.pixels()[size_t(y) * bitmap.stride() + size_t(x) * 4 + 2], expected) << x << "," << y;
            }
        }
        // The wider variant is one pixel wider.
        EXPECT_EQ(m->lampCellImage(1)->fullWidth(), 7u);
    }
}

// --- Draw items ------------------------------------------------------------------------------------

class LevelMeterItemsTest : public LevelMeterTest {
protected:
    TestMeter* m = nullptr;
    // Scale 0 … 100 on a 200-pixel vertical meter at (10, 20): n = 50,
    // pitch 4, ruler extent 0 … 199, so P(v) = v / 100 × 199.
    void SetUp() override {
        LevelMeterTest::SetUp();
        makeRange(0, 100);
        makeRuler(0, 100);
        m = meter({{"is-update-ruler-scale", "true"}, {"is-peak-shown", "true"}, {"is-raw-data", "true"}},
                  {10, 20, 20, 200});
        ASSERT_NE(m, nullptr);
        feed(m, {{50.0, 100.0}});
        ASSERT_EQ(relayout(m), Lines{});
        ASSERT_EQ(m->lampCount(), 50);
        ASSERT_EQ(ruler->scale().end, 199.0);
    }
    struct Range {
        double y, height, opacity;
    };
    std::vector<Range> ranges() const {
        std::vector<Range> out;
        for (int32_t i = 0; i < m->drawItemCount(); ++i)
            if (m->drawItem(i).image == m->lampStrip(0))
                out.push_back({m->drawItem(i).y, m->drawItem(i).height, m->drawItem(i).opacity});
        return out;
    }
};

TEST_F(LevelMeterItemsTest, BarLampsAndPeakByHand) {
    ASSERT_TRUE(m->updateLayout());
    // v = 50: a = 99.5 / 4 - 0.4 = 24.475; base 0: b = -0.4; swapped.
    // Ranges: lamp -1 at 0.4, lamps 0..24 lit, lamp 25 at 0.475, 26..49 off.
    const std::vector<Range> r = ranges();
    ASSERT_EQ(r.size(), 4u);
    // Lamp i (from the bottom) starts at 200 - (i + 1) × 4 in the view.
    EXPECT_DOUBLE_EQ(r[0].y, 200.0);
    EXPECT_DOUBLE_EQ(r[0].height, 4.0);
    EXPECT_NEAR(r[0].opacity, 0.1 + 0.9 * 0.4, 1e-12);
    EXPECT_DOUBLE_EQ(r[1].y, 200.0 - 25 * 4);
    EXPECT_DOUBLE_EQ(r[1].height, 100.0);
    EXPECT_DOUBLE_EQ(r[1].opacity, 1.0);
    EXPECT_DOUBLE_EQ(r[2].y, 200.0 - 26 * 4);
    EXPECT_NEAR(r[2].opacity, 0.1 + 0.9 * 0.475, 1e-12);
    EXPECT_DOUBLE_EQ(r[3].y, 0.0);
    EXPECT_DOUBLE_EQ(r[3].height, 24 * 4.0);
    EXPECT_NEAR(r[3].opacity, 0.1, 1e-12);
    // Every range is drawn from the strip at the column's origin.
    EXPECT_EQ(m->drawItem(0).imageX, 10);
    EXPECT_EQ(m->drawItem(0).imageY, 20);
    // The peak (100) is past the far end: a = 199/4 - 0.4 = 49.35, k = 49,
    // f = 0.35; P1 = 20 + 200 - 50 × 4 = 20, P2 = 16: along 18.6 → 19 … held
    // at the view's top (20).
    const CLevelMeterDrawItem& peak = m->drawItem(m->drawItemCount() - 1);
    EXPECT_EQ(peak.image, m->lampCellImage(0));
    EXPECT_FALSE(peak.ownSlot);
    EXPECT_EQ(peak.imageY, 20);
    EXPECT_EQ(peak.imageX, 10);
}

TEST_F(LevelMeterItemsTest, ASteadyPassAllocatesNothing) {
    ASSERT_TRUE(m->updateLayout()); // warm-up: item array, freshness keys
    test::AllocCounter counter;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m->updateLayout());
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_GT(m->drawItemCount(), 0);
}

TEST_F(LevelMeterItemsTest, ACountChangeRebuildsTheLayoutInTheNextPass) {
    ASSERT_TRUE(m->updateLayout());
    ASSERT_EQ(m->columnCount(), 1);
    feed(m, {{50.0, 100.0}, {25.0, 30.0}}, 1.5);
    ASSERT_TRUE(m->countsChanged);
    ASSERT_TRUE(m->updateLayout());
    EXPECT_FALSE(m->countsChanged);
    EXPECT_EQ(m->columnCount(), 2);
    EXPECT_EQ(m->cellWidth(), 10);
    // Column 1's ranges start at its own across position.
    bool second = false;
    for (int32_t i = 0; i < m->drawItemCount(); ++i)
        second = second || (m->drawItem(i).image != nullptr && m->drawItem(i).imageX == 20);
    EXPECT_TRUE(second);
}

TEST_F(LevelMeterItemsTest, MinimalWithoutLiveChannelIsUnlit) {
    TestMeter* mini = meter({{"is-update-ruler-scale", "true"}, {"is-peak-shown", "true"}, {"is-minimal", "true"}},
                            {10, 20, 20, 200}, nullptr, "mini");
    ASSERT_NE(mini, nullptr);
    ASSERT_EQ(relayout(mini), Lines{});
    // The listener has no channel yet: no items at all.
    ASSERT_TRUE(mini->updateLayout());
    EXPECT_EQ(mini->drawItemCount(), 0);
    feed(mini, {{0.5, 0.5}});
    CLevelMeterListener* l = mini->firstListener();
    l->resetValues(); // the channel exists but is not live
    ASSERT_EQ(mini->handleListenerUpdate(), nullptr);
    ASSERT_EQ(mini->liveChannelCount(), 0);
    ASSERT_TRUE(mini->updateLayout());
    ASSERT_EQ(mini->drawItemCount(), 1);
    EXPECT_EQ(mini->drawItem(0).image, mini->lampStrip(0));
    EXPECT_NEAR(mini->drawItem(0).opacity, 0.1, 1e-12);
}

TEST_F(LevelMeterItemsTest, ALeavingFirstListenerLeavesNoItems) {
    ASSERT_TRUE(m->updateLayout());
    ASSERT_GT(m->drawItemCount(), 0);
    CObject::releaseTree(m->firstListener());
    ASSERT_EQ(m->firstListener(), nullptr);
    m->updateLayout();
    EXPECT_EQ(m->drawItemCount(), 0);
}

TEST_F(LevelMeterItemsTest, EdgeCasesOfTheBar) {
    struct Case {
        double value;
        double lamp0; // opacity of lamp 0 (y 196)
    } cases[] = {
        {0.0, 0.64}, // base end: lamp 0 lit 0.6
        {-2.0, 0.1}, // 0.6 pitch and more beyond: every lamp at 0.1
        {std::nan(""), 0.1},
        {1e300, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        feed(m, {{c.value, c.value}}, 2.0);
        ASSERT_TRUE(m->updateLayout());
        double lamp0 = -1.0;
        for (const Range& r : ranges())
            if (r.y <= 196.0 && r.y + r.height >= 200.0)
                lamp0 = r.opacity;
        EXPECT_NEAR(lamp0, c.lamp0, 1e-12);
    }
}

TEST_F(LevelMeterItemsTest, NoRulerOrNoRangeKeepsTheItems) {
    ASSERT_TRUE(m->updateLayout());
    const int32_t count = m->drawItemCount();
    EXPECT_EQ(takeLines(m->setAttr("ruler-scale", "^nowhere", true)), Lines{});
    EXPECT_FALSE(m->updateLayout());
    EXPECT_EQ(m->drawItemCount(), count);
}

// --- Density ------------------------------------------------------------------------------------------

TEST_F(LevelMeterItemsTest, DensityDecayAndSpreadByHand) {
    EXPECT_EQ(takeLines(m->setAttr("is-density-mode", "true", true)), Lines{});
    EXPECT_EQ(m->densityHistogramCount(), 0);
    // The mode change reset the listener: the channel's first reading
    // makes a histogram of 50 zeros and adds nothing.
    feed(m, {{50.0, 100.0}});
    m->accumulateDensity(0, 50.0, true);
    m->updateColumnTiming(0, 1.0);
    ASSERT_NE(m->densityHistogram(0), nullptr);
    ASSERT_EQ(m->densityHistogram(0)->count(), 50);
    m->accumulateDensity(0, 50.0, true);
    m->updateColumnTiming(0, 1.1);
    for (double bin : *m->densityHistogram(0))
        EXPECT_EQ(bin, 0.0);
    // dt 0.1: weight 1.0 on a = b = 24.475: lamp 24 gets 0.525, 25 gets 0.475.
    m->accumulateDensity(0, 50.0, true);
    m->updateColumnTiming(0, 1.2);
    const CArray<double>& h = *m->densityHistogram(0);
    EXPECT_NEAR(h[24], 0.525, 1e-12);
    EXPECT_NEAR(h[25], 0.475, 1e-12);
    m->accumulateDensity(0, 50.0, false); // inactive: decays only
    EXPECT_NEAR(h[24], 0.525 * std::pow(0.1, 0.1), 1e-12);
    EXPECT_NEAR(h[25], 0.475 * std::pow(0.1, 0.1), 1e-12);
    // Draw items: runs over the histogram.
    ASSERT_TRUE(m->updateLayout());
    EXPECT_GE(ranges().size(), 4u);
    // -1 clears.
    m->handleChannelUpdate(0, -1, 0.0);
    EXPECT_EQ(m->densityHistogramCount(), 0);
}

TEST_F(LevelMeterItemsTest, DensityRunsOfAnEvenHistogram) {
    EXPECT_EQ(takeLines(m->setAttr("is-density-mode", "true", true)), Lines{});
    feed(m, {{50.0, 100.0}});
    CArray<double>& h = const_cast<CArray<double>&>(*m->densityHistogram(0));
    for (double& bin : h)
        bin = 0.5;
    ASSERT_TRUE(m->updateLayout());
    std::vector<Range> r = ranges();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_NEAR(r[0].opacity, 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(r[1].height, 200.0);
    EXPECT_NEAR(r[1].opacity, 0.55, 1e-12);
    EXPECT_NEAR(r[2].opacity, 0.1, 1e-12);
    for (double& bin : h)
        bin = 0.0;
    ASSERT_TRUE(m->updateLayout());
    r = ranges();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_DOUBLE_EQ(r[0].height, 52 * 4.0);
}

TEST_F(LevelMeterItemsTest, DensityBoundsBrokenNumbers) {
    EXPECT_EQ(takeLines(m->setAttr("is-density-mode", "true", true)), Lines{});
    m->accumulateDensity(0, 50.0, true);
    m->updateColumnTiming(0, 1.0);
    m->updateColumnTiming(0, -5.0); // negative time: the render clock
    for (double level : {std::nan(""), 1e300, -1e300}) {
        m->accumulateDensity(0, level, true);
        m->updateColumnTiming(0, 7.0);
    }
    for (double bin : *m->densityHistogram(0))
        EXPECT_TRUE(std::isfinite(bin) && bin >= 0.0);
    // A new lamp count clears the column at its next reading.
    m->rect = {10, 20, 20, 100};
    EXPECT_EQ(relayout(m), Lines{});
    m->accumulateDensity(0, 50.0, false);
    ASSERT_EQ(m->densityHistogram(0)->count(), 25);
    for (double bin : *m->densityHistogram(0))
        EXPECT_EQ(bin, 0.0);
}

TEST_F(LevelMeterItemsTest, FlatAndDensityModeResets) {
    EXPECT_EQ(takeLines(m->setAttr("is-density-mode", "true", true)), Lines{});
    m->accumulateDensity(0, 50.0, true);
    EXPECT_EQ(m->densityHistogramCount(), 1);
    EXPECT_EQ(takeLines(m->setAttr("is-flat", "false", true)), Lines{}); // unchanged: no reset
    EXPECT_EQ(m->densityHistogramCount(), 1);
    EXPECT_EQ(takeLines(m->setAttr("is-density-mode", "true", true)), Lines{}); // always resets
    EXPECT_EQ(m->densityHistogramCount(), 0);
    m->accumulateDensity(0, 50.0, true);
    EXPECT_EQ(takeLines(m->setAttr("is-flat", "true", true)), Lines{});
    EXPECT_EQ(m->densityHistogramCount(), 0);
    EXPECT_EQ(m->cellHeight(), 1);
}

// --- Mouse ---------------------------------------------------------------------------------------------

TEST_F(LevelMeterItemsTest, MouseEventsWithoutThresholdsAreConsumed) {
    StandInKnob* knob = nullptr;
    CObject* control = make<CView>(rootView, "test:meter-view", "control", {});
    ASSERT_NE(control, nullptr);
    knob = make<StandInKnob>(control, "test:stand-in-knob", "knob-base", {});
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(takeLines(m->setAttr("target-knob", "^control", true)), Lines{});
    CAttrList args;
    EXPECT_EQ(takeLines(m->onMousePress(&args)), Lines{});
    EXPECT_EQ(takeLines(m->onMouseEnter()), Lines{});
    EXPECT_TRUE(knob->calls.empty());
    EXPECT_EQ(m->findTargetKnob(), nullptr);
}

TEST_F(LevelMeterTest, ZoneColoursFromATestGradient) {
    // 64 distinct gradient colours (opacity k / 64 tells them apart).
    CPalette palette;
    for (int k = 0; k < 64; ++k) {
        CColor colour = test::makeRamp(double(k) / 64.0);
        palette.setColor(CString(("LevelMeterZoneGradient|" + std::to_string(k)).c_str()), colour);
    }
    palette.setGradient(CString("LevelMeterZoneGradient"), 64);
    rootView->colorRecord()->setPalette(&palette);
    makeRange(0, 100);
    makeRuler(0, 100);
    auto stepOf = [&](const CColor* c) {
        for (int k = 0; k < 64; ++k)
            if (c == palette.findColor(CString(("LevelMeterZoneGradient|" + std::to_string(k)).c_str())))
                return k;
        return -1;
    };
    struct Case {
        const char* red;
        const char* yellow;
    } cases[] = {{"90", "60"}, {"60", "90"}};
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.red);
        std::string name = "meter" + std::to_string(i++);
        TestMeter* m = meter({{"color", "LevelMeter"}, {"zone-red", c.red}, {"zone-yellow", c.yellow}}, {0, 0, 20, 200},
                             nullptr, name.c_str());
        feed(m, {{0.5, 0.5}});
        ASSERT_EQ(relayout(m), Lines{});
        ASSERT_EQ(m->lampCount(), 50);
        ASSERT_EQ(m->lampColours().count(), 50);
        const double r = std::atof(c.red) / 100.0;
        const double y = std::atof(c.yellow) / 100.0;
        for (int lamp = 0; lamp < 50; ++lamp) {
            const double u = lamp / 49.0;
            double g = 0.0;
            if (r > y)
                g = u < y ? (u / y) * (u / y) / 2 : u < r ? ((u - y) / (r - y)) * ((u - y) / (r - y)) / 2 + 0.5 : 1.0;
            else
                g = u < r   ? 1.0
                    : u < y ? std::pow(1.0 - (u - r) / (y - r), 2) / 2 + 0.5
                            : std::pow(1.0 - (u - y) / (1.0 - y), 2) / 2;
            const double step = g * 63.0;
            if (std::fabs(step - std::floor(step) - 0.5) < 1e-9)
                continue; // a half: either neighbour
            EXPECT_EQ(stepOf(m->lampColours()[lamp]), int(std::lround(step))) << lamp;
        }
        // The strip exists in both widths, one lamp column each.
        EXPECT_EQ(m->lampStrip(0)->fullWidth(), 20u);
        EXPECT_EQ(m->lampStrip(1)->fullWidth(), 21u);
        EXPECT_EQ(m->lampStrip(0)->fullHeight(), 200u);
    }
    rootView->colorRecord()->setPalette(nullptr);
}

// --- Edge cases of the layout, the colours and the items -------------------------------------------

/// A palette whose zone gradient has 64 colours told apart by their red
/// entry 255 (= 4k + 1), installed on the root view while it lives.
struct TestGradient {
    CPalette palette;
    CView* root;
    explicit TestGradient(CView* view) : root(view) {
        for (int k = 0; k < 64; ++k) {
            CColor colour;
            uint8_t* t = colour.makeOwnedRamps();
            for (int i = 0; i < 256; ++i) {
                t[i] = uint8_t(i * (4 * k + 1) / 255);
                t[256 + i] = uint8_t(i);
                t[512 + i] = uint8_t(255 - i);
            }
            colour.setOpacity(1.0);
            palette.setColor(CString(("LevelMeterZoneGradient|" + std::to_string(k)).c_str()), colour);
        }
        palette.setGradient(CString("LevelMeterZoneGradient"), 64);
        root->colorRecord()->setPalette(&palette);
    }
    ~TestGradient() { root->colorRecord()->setPalette(nullptr); }
};

/// Red of the strip's pixel (x, y), decoded (0 where the strip draws nothing).
int stripRed(const CImageLayer& strip, int x, int y) {
    CLinearBitmap bitmap;
    EXPECT_EQ(bitmap.resize(strip.fullWidth(), strip.fullHeight()), nullptr);
    std::memset(bitmap.pixels(), 0, size_t(bitmap.stride()) * bitmap.height());
    bitmap.drawImage(strip, 0, 0, CPixelRect{0, 0, int32_t(strip.fullWidth()), int32_t(strip.fullHeight())},
                     test::makeRamp(1.0), 1.0, false);
    return bitmap.pixels()[size_t(y) * bitmap.stride() + size_t(x) * 4 + 2];
}

// Zero-based −24 … 24 on 201 pixels: n = 49, z = 0.5, mirror lamp
// M = round(round(10 × 0.5 × 48) × 0.1) = 24. Lamps M − k and M + k take the
// same colour (M − 1 + k), so their strip rows match; without mirroring the
// colours run with the lamps. A meter of one lamp renders no strip.
TEST_F(LevelMeterTest, MirroredZonesAndASingleLamp) {
    TestGradient gradient(rootView);
    makeRange(-24, 24);
    makeRuler(-24, 24);
    for (bool mirrored : {true, false}) {
        SCOPED_TRACE(mirrored);
        TestMeter* m = meter({{"color", "LevelMeter"},
                              {"is-zerobase", "true"},
                              {"is-mirrored-zones", mirrored ? "true" : "false"},
                              {"zone-yellow", "12"},
                              {"zone-red", "18"}},
                             {0, 0, 20, 201}, nullptr, mirrored ? "mirrored" : "plain");
        ASSERT_NE(m, nullptr);
        feed(m, {{0.5, 0.5}});
        ASSERT_EQ(relayout(m), Lines{});
        ASSERT_EQ(m->lampCount(), 49);
        ASSERT_EQ(m->lampStrip(0)->fullHeight(), 201u);
        // The brightest row of lamp i: its cell's first row.
        auto red = [&](int lamp) { return stripRed(*m->lampStrip(0), 10, m->lampPosition(0, lamp, false).y); };
        for (int k = 1; k <= 20; ++k) {
            if (mirrored)
                EXPECT_EQ(red(24 - k), red(24 + k)) << k;
            else
                EXPECT_NE(red(24 - k), red(24 + k)) << k;
        }
        EXPECT_GT(red(24), 0);
    }
    // L 4, s 4: one lamp, one colour, no strip.
    TestMeter* single = meter({{"color", "LevelMeter"}}, {0, 0, 20, 4}, nullptr, "single");
    ASSERT_NE(single, nullptr);
    feed(single, {{0.5, 0.5}});
    ASSERT_EQ(relayout(single), Lines{});
    ASSERT_EQ(single->lampCount(), 1);
    EXPECT_EQ(single->lampColours().count(), 1);
    EXPECT_EQ(single->lampColours()[0], gradient.palette.findColor(CString("LevelMeterZoneGradient|0")));
    EXPECT_LT(single->lampStrip(0)->pixelBytes(), 2u);
    EXPECT_EQ(single->lampStrip(0)->fullHeight(), 0u);
}

/// Blue, green and red of every pixel of the coded strip, drawn on a
/// cleared bitmap (0 where the strip draws nothing).
std::vector<uint8_t> stripColours(const CImageLayer& strip) {
    const uint32_t w = strip.fullWidth(), h = strip.fullHeight();
    CLinearBitmap bitmap;
    EXPECT_EQ(bitmap.resize(w, h), nullptr);
    std::memset(bitmap.pixels(), 0, size_t(bitmap.stride()) * h);
    bitmap.drawImage(strip, 0, 0, CPixelRect{0, 0, int32_t(w), int32_t(h)}, test::makeRamp(1.0), 1.0, false);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < size_t(w) * h * 4; i += 4)
        out.insert(out.end(), {bitmap.pixels()[i], bitmap.pixels()[i + 1], bitmap.pixels()[i + 2]});
    return out;
}

/// The strip of cell `variant` drawn lamp by lamp on a cleared w × h bitmap:
/// lamp i's cell at lampPosition(0, i) (one pixel higher on a vertical
/// zero-based meter filled from the top) in colour j = i, or with mirrored
/// zones j = i − 1 above the mirror lamp M = round(round(10 z (n − 1)) / 10)
/// and 2M − i − 1 up to it, clamped to the colours; blue, green and red of
/// every pixel.
std::vector<uint8_t> stripByLamps(TestMeter* m, int variant, bool mirrored, uint32_t w, uint32_t h) {
    CLinearBitmap bitmap;
    EXPECT_EQ(bitmap.resize(w, h), nullptr);
    std::memset(bitmap.pixels(), 0, size_t(bitmap.stride()) * h);
    const int n = m->lampCount();
    const int count = m->lampColours().count();
    const long mirror = std::lround(double(std::lround(10.0 * m->zeroPosition() * (n - 1))) * 0.1);
    for (int i = 0; i < n; ++i) {
        long j = mirrored ? (i > mirror ? i - 1 : 2 * mirror - i - 1) : i;
        j = std::clamp<long>(j, 0, count - 1);
        CViewPixelPoint place = m->lampPosition(0, i, false);
        if (m->isZerobase() && m->isFromTopLeft() && m->isVertical())
            place.y -= 1;
        bitmap.drawImage(*m->lampCellImage(variant), place.x, place.y, CPixelRect{0, 0, int32_t(w), int32_t(h)},
                         *m->lampColours()[int32_t(j)], 1.0, false);
    }
    std::vector<uint8_t> out;
    for (size_t i = 0; i < size_t(w) * h * 4; i += 4)
        out.insert(out.end(), {bitmap.pixels()[i], bitmap.pixels()[i + 1], bitmap.pixels()[i + 2]});
    return out;
}

// Both strips equal their lamps drawn one by one, vertical and horizontal,
// zero-based, mirrored and with the half-lamp margin. A rebuild from the same
// inputs keeps the coded strips; zone colours whose ramps change in place
// render them again.
TEST_F(LevelMeterTest, StripsEqualTheirLampsDrawnOneByOne) {
    TestGradient gradient(rootView);
    makeRange(-24, 24);
    makeRuler(-24, 24);
    struct Case {
        const char* what;
        Attrs attributes;
        CAreaRect rect;
        bool vertical;
        bool mirrored;
    } cases[] = {
        {"vertical",
         {{"color", "LevelMeter"}, {"zone-yellow", "12"}, {"zone-red", "18"}},
         {0, 0, 20, 201},
         true,
         false},
        {"zero-based, mirrored, from the top",
         {{"color", "LevelMeter"},
          {"is-zerobase", "true"},
          {"is-mirrored-zones", "true"},
          {"is-inverted", "true"},
          {"zone-red", "18"}},
         {0, 0, 9, 150},
         true,
         true},
        {"horizontal",
         {{"color", "LevelMeter"}, {"is-vertical", "false"}, {"zone-yellow", "6"}},
         {0, 0, 133, 7},
         false,
         false},
        {"half-lamp margin", {{"color", "LevelMeter"}, {"is-half-lamp-margin", "true"}}, {0, 0, 11, 60}, true, false},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "strips" + std::to_string(k++);
        TestMeter* m = meter(c.attributes, c.rect, nullptr, name.c_str());
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->isVertical(), c.vertical);
        feed(m, {{0.5, 0.5}});
        ASSERT_EQ(relayout(m), Lines{});
        ASSERT_GT(m->lampCount(), 1);
        ASSERT_NE(m->lampColours()[0], nullptr);
        auto check = [&] {
            for (int v : {0, 1}) {
                const CImageLayer& strip = *m->lampStrip(v);
                const uint32_t length = uint32_t(c.vertical ? c.rect.height : c.rect.width);
                const uint32_t w = c.vertical ? uint32_t(m->cellWidth() + v) : length;
                const uint32_t h = c.vertical ? length : uint32_t(m->cellHeight() + v);
                ASSERT_EQ(strip.fullWidth(), w) << v;
                ASSERT_EQ(strip.fullHeight(), h) << v;
                EXPECT_EQ(stripColours(strip), stripByLamps(m, v, c.mirrored, w, h)) << v;
            }
        };
        check();
        const std::vector<uint8_t> before = stripColours(*m->lampStrip(0));
        const uint8_t* coded = m->lampStrip(0)->pixels();
        ASSERT_EQ(relayout(m), Lines{});
        EXPECT_EQ(m->lampStrip(0)->pixels(), coded);

        // Red 255 of every zone colour changes where it is stored.
        for (int32_t i = 0; i < m->lampColours().count(); ++i) {
            uint8_t* ramps = const_cast<CColor*>(m->lampColours()[i])->makeOwnedRamps();
            ramps[255] = uint8_t(ramps[255] ^ 0x80);
        }
        ASSERT_EQ(relayout(m), Lines{});
        check();
        EXPECT_NE(stripColours(*m->lampStrip(0)), before);
    }
}

// A multiband display: one column per band of the first listener (3 bands
// in 20 pixels: base width 6, flags 1, 0, 1), each with its band's level;
// in density mode a band reading past the band count only decays its
// column, and band −1 clears the density data.
TEST_F(LevelMeterTest, MultibandColumnsAndBandDensity) {
    makeRange(0, 100);
    makeRuler(0, 100);
    TestMeter* m = meter({{"is-multiband-display", "true"},
                          {"is-raw-data", "true"},
                          {"is-update-ruler-scale", "true"},
                          {"accept-single-band", "-1"}},
                         {10, 20, 20, 200}, nullptr, "meter", {}, {{"init-band-count", "3"}});
    ASSERT_NE(m, nullptr);
    CLevelMeterListener* l = m->firstListener();
    for (uint32_t band = 0; band < 3; ++band)
        send(l, metertest::meter(0, band, 25.0 * (band + 1), 25.0 * (band + 1), 0, 1.0));
    ASSERT_EQ(relayout(m), Lines{});
    ASSERT_EQ(m->columnCount(), 3);
    EXPECT_EQ(m->cellWidth(), 6);
    std::vector<int> flags;
    for (int32_t f : m->extraPixelFlags())
        flags.push_back(f);
    EXPECT_EQ(flags, (std::vector<int>{1, 0, 1}));
    ASSERT_TRUE(m->updateLayout());
    // Column c's level 25(c + 1) gives a = 49.75(c + 1) / 4 − 0.4; with the
    // base's b = −0.4 below it the fully lit range is lamps 0 … ⌊a⌋.
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const double a = 199.0 * 0.25 * (c + 1) / 4.0 - 0.4;
        const int x = 10 + c * 6 + (c > 0 ? 1 : 0);
        double litHeight = -1.0;
        for (int32_t i = 0; i < m->drawItemCount(); ++i) {
            const CLevelMeterDrawItem& item = m->drawItem(i);
            if (item.image != nullptr && item.ownSlot && item.imageX == x && item.opacity == 1.0)
                litHeight = item.height;
        }
        EXPECT_DOUBLE_EQ(litHeight, 4.0 * (std::floor(a) + 1.0));
    }

    // The mode change reset the listener: the bands come back with new
    // readings.
    EXPECT_EQ(takeLines(m->setAttr("is-density-mode", "true", true)), Lines{});
    for (uint32_t band = 0; band < 3; ++band)
        send(l, metertest::meter(0, band, 25.0 * (band + 1), 25.0 * (band + 1), 0, 1.0));
    auto sum = [&](int32_t column) {
        double total = 0.0;
        for (double bin : *m->densityHistogram(column))
            total += bin;
        return total;
    };
    m->handleBandUpdate(0, 1, 10.0);
    m->handleBandUpdate(0, 1, 10.5);
    ASSERT_NE(m->densityHistogram(1), nullptr);
    ASSERT_EQ(m->densityHistogram(1)->count(), 50);
    const double before = sum(1);
    m->handleBandUpdate(0, 1, 11.0); // dt 0.5: decay 0.1^0.5, weight 5 spread over the band's lamps
    EXPECT_NEAR(sum(1), before * std::pow(0.1, 0.5) + 5.0, 1e-9);
    m->handleBandUpdate(0, 7, 1.0);
    m->handleBandUpdate(0, 7, 1.5);
    m->handleBandUpdate(0, 7, 2.0);
    ASSERT_NE(m->densityHistogram(7), nullptr);
    ASSERT_EQ(m->densityHistogram(7)->count(), 50);
    for (double bin : *m->densityHistogram(7))
        EXPECT_EQ(bin, 0.0);
    m->handleBandUpdate(0, -1, 0.0);
    EXPECT_EQ(m->densityHistogramCount(), 0);
}

// Zero-based −24 … 24 on 201 pixels (n = 49, zero lamp j = 24): a level of
// 0 lights the zero lamp alone; a disabled ancestor quarters every item's
// opacity.
TEST_F(LevelMeterTest, ZeroBasedZeroLampAloneAndDisabledQuarter) {
    makeRange(-24, 24);
    makeRuler(-24, 24);
    TestMeter* m = meter({{"is-zerobase", "true"}, {"is-raw-data", "true"}}, {0, 0, 20, 201});
    ASSERT_NE(m, nullptr);
    feed(m, {{0.0, 0.0}});
    ASSERT_EQ(relayout(m), Lines{});
    ASSERT_EQ(m->lampCount(), 49);
    ASSERT_TRUE(m->updateLayout());
    std::vector<std::pair<double, double>> lit; // y, height of full ranges
    std::vector<double> opacities;
    for (int32_t i = 0; i < m->drawItemCount(); ++i) {
        const CLevelMeterDrawItem& item = m->drawItem(i);
        if (item.image != m->lampStrip(0))
            continue;
        opacities.push_back(item.opacity);
        if (item.opacity == 1.0)
            lit.emplace_back(item.y, item.height);
    }
    ASSERT_EQ(lit.size(), 1u);
    EXPECT_DOUBLE_EQ(lit[0].first, double(m->lampPosition(0, 24, false).y));
    EXPECT_DOUBLE_EQ(lit[0].second, 4.0);

    EXPECT_EQ(takeLines(rootView->setAttr("is-disabled", "true", true)), Lines{});
    ASSERT_TRUE(m->updateLayout());
    size_t k = 0;
    for (int32_t i = 0; i < m->drawItemCount(); ++i)
        if (m->drawItem(i).image == m->lampStrip(0) && k < opacities.size()) {
            EXPECT_NEAR(m->drawItem(i).opacity, 0.25 * opacities[k], 1e-12);
            ++k;
        }
    EXPECT_EQ(k, opacities.size());
    EXPECT_EQ(takeLines(rootView->setAttr("is-disabled", "false", true)), Lines{});
}

// Density mode with a cut last lamp (L 202, s 4: trailing part 2): no item
// reaches into the two cut pixels at the far end (the top).
TEST_F(LevelMeterTest, DensityLeavesTheCutLampOut) {
    makeRange(0, 100);
    makeRuler(0, 100);
    TestMeter* m = meter({{"is-update-ruler-scale", "true"}, {"is-raw-data", "true"}, {"is-density-mode", "true"}},
                         {10, 20, 20, 202});
    ASSERT_NE(m, nullptr);
    feed(m, {{50.0, 50.0}});
    ASSERT_EQ(relayout(m), Lines{});
    ASSERT_EQ(m->lampCount(), 51);
    ASSERT_EQ(m->trailingLampPart(), 2);
    m->accumulateDensity(0, 50.0, false); // the new lamp count reaches the histogram
    CArray<double>& h = const_cast<CArray<double>&>(*m->densityHistogram(0));
    ASSERT_EQ(h.count(), 51);
    for (double& bin : h)
        bin = 0.5;
    ASSERT_TRUE(m->updateLayout());
    int ranges = 0;
    for (int32_t i = 0; i < m->drawItemCount(); ++i) {
        const CLevelMeterDrawItem& item = m->drawItem(i);
        if (item.image != m->lampStrip(0) || item.height <= 0.0)
            continue;
        ++ranges;
        EXPECT_GE(item.y, 2.0) << i;
    }
    EXPECT_GT(ranges, 0);
}

// A peak time of 0 (an inactive parameter delivers it): a reading after a
// positive time step clears the histogram before it adds; a step of 0
// leaves it as it is.
TEST_F(LevelMeterTest, PeakTimeZeroClearsOnEveryStep) {
    makeRange(0, 100);
    makeRuler(0, 100);
    const Node peakTime{"test:ui-param",
                        "ui-param-peaktime",
                        {{"is-simple-attr", "true"}, {"simple-def-value", "0"}, {"shared-attribute-value", "0"}},
                        {}};
    TestMeter* m = meter({{"is-update-ruler-scale", "true"}, {"is-raw-data", "true"}, {"is-density-mode", "true"}},
                         {10, 20, 20, 200}, nullptr, "meter", {peakTime});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->peakTime(), 0.0);
    feed(m, {{50.0, 50.0}});
    ASSERT_EQ(relayout(m), Lines{});
    m->accumulateDensity(0, 50.0, false); // 50 bins
    CArray<double>& h = const_cast<CArray<double>&>(*m->densityHistogram(0));
    ASSERT_EQ(h.count(), 50);
    h[3] = 2.0;
    m->updateColumnTiming(0, 1.0);
    m->updateColumnTiming(0, 1.0); // dt 0
    m->accumulateDensity(0, 50.0, false);
    EXPECT_EQ(h[3], 2.0);
    m->updateColumnTiming(0, 1.25); // dt 0.25
    m->accumulateDensity(0, 50.0, true);
    EXPECT_EQ(h[3], 0.0);
    double total = 0.0;
    for (double bin : h) {
        EXPECT_TRUE(std::isfinite(bin));
        total += bin;
    }
    EXPECT_NEAR(total, 2.5, 1e-12); // weight 10 × 0.25 over the level's lamps
}

TEST_F(LevelMeterTest, ThresholdMarkAndMouseForwarding) {
    makeRange(0, 100);
    makeRuler(0, 100);
    const Node threshold{"test:ui-param",
                         "ui-param-threshold",
                         {{"is-simple-attr", "true"}, {"simple-def-value", "25"}, {"shared-attribute-value", "25"}},
                         {}};
    TestMeter* m = meter({{"is-update-ruler-scale", "true"},
                          {"threshold-bridge", "x"},
                          {"is-raw-data", "true"},
                          {"target-knob", "^control"}},
                         {10, 20, 20, 200}, nullptr, "meter", {threshold});
    ASSERT_NE(m, nullptr);
    auto* groups = dynamic_cast<CValueList*>(m->firstListener()->resolvePath(".group-per-channel-values"));
    ASSERT_NE(groups, nullptr);
    setValues(groups, {"0"});
    ASSERT_EQ(m->thresholds().count(), 1);
    feed(m, {{50.0, 50.0}});
    ASSERT_EQ(relayout(m), Lines{});
    ASSERT_TRUE(m->updateLayout());
    // The last item is the threshold mark: a 2-pixel line at P(t) = t / 100
    // × 199 (no flip) across the column.
    const double t = m->thresholds().find(0)->value;
    const CLevelMeterDrawItem& mark = m->drawItem(m->drawItemCount() - 1);
    EXPECT_EQ(mark.image, nullptr);
    EXPECT_TRUE(mark.ownSlot);
    EXPECT_DOUBLE_EQ(mark.x, 0.0);
    EXPECT_DOUBLE_EQ(mark.y, (1.0 - t / 100.0) * 199.0);
    EXPECT_DOUBLE_EQ(mark.width, 20.0);
    EXPECT_DOUBLE_EQ(mark.height, 2.0);

    // Mouse events: without the knob consumed; with it forwarded, presses
    // tagged; the x-button press is not forwarded, its release is.
    CAttrList args;
    EXPECT_EQ(takeLines(m->onMousePress(&args)), Lines{});
    CObject* control = make<CView>(rootView, "test:meter-view", "control", {});
    ASSERT_NE(control, nullptr);
    auto* knob = make<StandInKnob>(control, "test:stand-in-knob", "knob-base", {});
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(m->findTargetKnob(), knob);
    EXPECT_EQ(takeLines(m->onMouseEnter()), Lines{});
    EXPECT_EQ(takeLines(m->onMouseMove(&args)), Lines{});
    EXPECT_EQ(takeLines(m->onMousePress(&args)), Lines{});
    EXPECT_EQ(knob->fromMeter, 1);
    EXPECT_EQ(takeLines(m->onMouseRelease(&args)), Lines{});
    EXPECT_EQ(takeLines(m->onMousePressR(&args)), Lines{});
    EXPECT_EQ(takeLines(m->onMouseReleaseR(&args)), Lines{});
    EXPECT_EQ(takeLines(m->onMouseWheel(&args)), Lines{});
    EXPECT_EQ(takeLines(m->onMouseXbuttonPress(&args)), Lines{});
    EXPECT_EQ(takeLines(m->onMouseXbuttonRelease(&args)), Lines{});
    EXPECT_EQ(takeLines(m->onMouseExit()), Lines{});
    EXPECT_EQ(knob->calls, (std::vector<std::string>{"enter", "move", "press", "release", "press-r", "release-r",
                                                     "wheel", "xrelease", "exit"}));
    // A target that is not a knob: nothing.
    EXPECT_EQ(takeLines(m->setAttr("target-knob", "^scale-ruler", true)), Lines{});
    EXPECT_EQ(m->findTargetKnob(), nullptr);
}

} // namespace
} // namespace brm::c_level_meter_test
