// The control surface's point records and selection: the selection test
// of layer parameters, clearing the selection (and the layer's selected
// point number), the group a layer shows, point removal and reload.
#include "UI/ControlSurface/CControlSurface.h"

#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"

#include <cmath>
#include <string>

#include "ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace brm::cstest {
namespace c_control_surface_point_test {
namespace {

using PointRef = CControlSurfaceStructs::PointRef;

// Reaches the surface's protected state through member pointers (no cast
// of the object itself).
struct Access : CControlSurface {
    static constexpr auto selection = &Access::m_selection;
    static constexpr auto currentPoint = &Access::m_currentPoint;
    static constexpr auto hoverPoint = &Access::m_hoverPoint;
    static constexpr auto highlighted = &Access::m_highlightedPoints;
    // Together with the ignoreMinmax flag below, this makes mapToView hand back its input
    // unchanged.
    static constexpr auto simpleXy = &Access::m_isSimpleXyParamMode;
    static constexpr auto needsUpdate = &Access::m_needsUpdate;
    static constexpr auto ignoreMinmax = &Access::m_isSimpleXyIgnoreMinmax;
    // The plot rectangle in pixels. Setting it directly spares the pixel test a layout pass.
    static constexpr auto plotLeft = &Access::m_plotLeft;
    static constexpr auto plotTop = &Access::m_plotTop;
    static constexpr auto plotWidth = &Access::m_plotWidth;
    static constexpr auto plotHeight = &Access::m_plotHeight;
    // The state of a drag: either a single grabbed point, or a segment with its two end points and
    // the fraction of its length at which it was grabbed.
    static constexpr auto grabbedPoint = &Access::m_grabbedPoint;
    static constexpr auto grabbedSegment = &Access::m_grabbedSegment;
    static constexpr auto dragPair = &Access::m_dragPair;
    static constexpr auto grabFraction = &Access::m_segmentGrabFraction;
    // Moves wait here until flushPointChanges applies them and empties the list.
    static constexpr auto pendingMoves = &Access::m_pendingMoves;
};

class ControlSurfacePointTest : public ControlSurfaceTree {
protected:
    TestSurface* s = nullptr;

    void SetUp() override {
        ControlSurfaceTree::SetUp();
        s = surface();
        ASSERT_NE(s, nullptr);
    }
    /// A UI parameter on the per-point bridge (16 elements).
    CUIParam* bandsParam(const char* name) {
        return param(owner(), name, {{"bridge", "ui.bands-bridge"}, {"element", "0"}});
    }
    /// The update handler the test's UI parameters are made under.
    CObject* owner() {
        if (!m_owner)
            m_owner = add(ui, "owner", "test:direct-owner");
        return m_owner;
    }
    CObject* m_owner = nullptr;
    // Replaces the selection by writing the array itself. clearSelection would also act on other
    // state, such as the selected point number, which some tests watch.
    void select(std::vector<PointRef> refs) {
        auto& sel = s->*Access::selection;
        sel.setCount(0);
        for (const PointRef& r : refs)
            sel.add(r);
    }
};

// With nothing selected, the answer is true before the parameter is even considered: one that
// belongs to no layer, and null, both count.
TEST_F(ControlSurfacePointTest, AnEmptySelectionCountsEveryPointAsSelected) {
    CUIParam* foreign = bandsParam("foreign");
    EXPECT_TRUE(s->isPointInSelection(foreign, 3));
    EXPECT_TRUE(s->isPointInSelection(nullptr, 0));
}

// The parameter decides which layer the element number refers to: y belongs to layer 0 and xy to
// layer 1. Element 5 is therefore selected for xy, through (1, 5), but not for y, as (0, 5) is
// missing.
TEST_F(ControlSurfacePointTest, OnlyALayersXyOrYParameterReportsItsSelectedElements) {
    CUIParam* x = bandsParam("x");
    CUIParam* y = bandsParam("y");
    CUIParam* xy = bandsParam("xy");
    CUIParam* other = bandsParam("other");
    ASSERT_EQ(s->addLayer(CString("a")), 0);
    ASSERT_EQ(s->addLayer(CString("b")), 1);
    s->layerAt(0)->uiParamX = x;
    s->layerAt(0)->uiParamY = y;
    s->layerAt(1)->uiParamXy = xy;
    select({{0, 2}, {1, 5}});

    EXPECT_TRUE(s->isPointInSelection(y, 2));
    EXPECT_FALSE(s->isPointInSelection(y, 5)); // (0, 5) is not selected
    EXPECT_FALSE(s->isPointInSelection(x, 2)); // x never reports selection
    EXPECT_TRUE(s->isPointInSelection(xy, 5));
    EXPECT_FALSE(s->isPointInSelection(xy, 2));
    EXPECT_FALSE(s->isPointInSelection(other, 2));
    EXPECT_FALSE(s->isPointInSelection(nullptr, 2));
}

TEST_F(ControlSurfacePointTest, TheLayerGroupComesFromXThenYThenXy) {
    CUIParam* x = bandsParam("x");
    CUIParam* y = bandsParam("y");
    ASSERT_EQ(s->addLayer(CString("a")), 0);
    // -1 stands for no group, both for a layer with none of the parameters and for an index
    // outside the list.
    EXPECT_EQ(s->getLayerGroup(0), -1); // none of the three
    EXPECT_EQ(s->getLayerGroup(1), -1); // out of range
    EXPECT_EQ(s->getLayerGroup(-1), -1);
    // The object named "y" goes into the xy slot first, as the sole source of a group. Filling the
    // y and x slots afterwards makes x the one that is asked.
    s->layerAt(0)->uiParamXy = y;
    EXPECT_EQ(s->getLayerGroup(0), y->group());
    s->layerAt(0)->uiParamY = y;
    s->layerAt(0)->uiParamX = x;
    EXPECT_EQ(s->getLayerGroup(0), x->group());
}

// The selected point number lives in a parameter, so clearing it is a write that others can see;
// the flag decides whether it happens.
TEST_F(ControlSurfacePointTest, ClearingWithNotifyZeroesTheCurrentLayersSelectedPointNumber) {
    CUIParam* sel = bandsParam("sel");
    const double three[4] = {3.0, 0.0, 0.0, 0.0};
    sel->setPlainValue(0, three, -1);
    pump();
    ASSERT_EQ(s->addLayer(CString("a")), 0);
    s->layerAt(0)->uiParamSel = sel;
    // The parameter is looked up through the current point's layer, so without a current point on
    // layer 0 there would be none to reset.
    s->*Access::currentPoint = PointRef{0, 1};

    select({{0, 1}});
    s->clearSelection(false);
    EXPECT_EQ(s->selection().count(), 0);
    EXPECT_TRUE(s->needsUpdate());
    double v[4] = {};
    // Without notify, the surface's own selection is gone but the parameter still holds 3.
    EXPECT_EQ(sel->getPlainValue(v, 0, -1)[0], 3.0);

    select({{0, 1}});
    s->clearSelection(true);
    pump();
    EXPECT_EQ(s->selection().count(), 0);
    EXPECT_EQ(sel->getPlainValue(v, 0, -1)[0], 0.0);
    // The zero also has to pass through the bridge to the audio parameter, which is why the pump
    // comes first.
    EXPECT_EQ(audioGroup("audio.bands", 0)[0], 0.0);
}

// --- Write-back and simple-xy ordering --------------------------------------------------

TEST_F(ControlSurfacePointTest, AFlushWritesTheChangedPointsAndDropsInvalidMoves) {
    CUIParam* x = bandsParam("x");
    ASSERT_EQ(s->addLayer(CString("a")), 0);
    auto* r = s->layerAt(0);
    r->uiParamX = x;
    r->pointCount = 8;
    // All eight records get a position, but just the marked ones may be written; the others differ
    // from the parameter, so a stray write would show.
    for (int i = 0; i < 8; ++i)
        r->getPoint(i)->x = 0.1 * i;
    // Three neighbours and a lone point, so the flush has to deal with a run and with a gap.
    for (int p : {1, 2, 3, 7})
        s->markPointChanged(PointRef{0, p});
    ASSERT_EQ(takeLines(s->flushPointChanges()), Lines{});
    pump();
    const std::vector<double> values = audioGroup("audio.bands", 0);
    ASSERT_GE(values.size(), 8u);
    // The test bridge's parameter is linear from -100 to 100.
    const auto plain = [](double n) { return -100.0 + 200.0 * n; };
    // Point 0 was not marked. Had it been written, its x of 0 would read -100 here, and point 4
    // with 0.4 would read -20.
    EXPECT_EQ(values[0], 0.0);
    EXPECT_NEAR(values[1], plain(0.1), 1e-9);
    EXPECT_NEAR(values[3], plain(0.3), 1e-9);
    EXPECT_EQ(values[4], 0.0);
    EXPECT_NEAR(values[7], plain(0.7), 1e-9);
}

// A move is an offset added to the parameter's present value, and the sum is then limited to 0 …
// 1. The records' positions are never set here, so the sums start from the parameter's 0.5.
TEST_F(ControlSurfacePointTest, MovesAreClampedAfterAddingAndInvalidOnesDropped) {
    CUIParam* x = bandsParam("x");
    // y begins at element 8 of the same bridge, so that its points do not overlap those of x.
    CUIParam* y = param(owner(), "y", {{"bridge", "ui.bands-bridge"}, {"element", "8"}});
    ASSERT_EQ(s->addLayer(CString("a")), 0);
    auto* r = s->layerAt(0);
    r->uiParamX = x;
    r->uiParamY = y;
    r->pointCount = 2;
    // Every element starts at plain 0, normalised 0.5.
    auto& moves = s->*Access::pendingMoves;
    // The fields are the x and y offsets, a flag for each axis, then layer and point. The y offset
    // of 0.25 is there to be ignored, because its flag is false.
    moves.add({0.125, 0.25, true, false, 0, 0}); // x only
    moves.add({0.75, 0.0, true, true, 0, 1});    // clamped to 1
    moves.add({0.25, 0.25, true, true, 0, 2});   // past the count
    moves.add({0.25, 0.25, true, true, -1, 0});  // no layer
    ASSERT_EQ(takeLines(s->flushPointChanges()), Lines{});
    pump();
    // Dropped moves leave the list too; otherwise they would be tried again at every flush.
    EXPECT_EQ(moves.count(), 0);
    const std::vector<double> values = audioGroup("audio.bands", 0);
    ASSERT_GE(values.size(), 3u);
    // 0.5 + 0.125 = 0.625, and -100 + 200 · 0.625 = 25.
    EXPECT_DOUBLE_EQ(values[0], 25.0);  // 0.625
    EXPECT_DOUBLE_EQ(values[1], 100.0); // 1.25 clamped to 1
    EXPECT_EQ(values[2], 0.0);
    double v[4] = {};
    EXPECT_EQ(y->getNormValue(v, 0, -1)[0], 0.5) << "moveY not set";
}

// Sorting uses whole-number keys, x times 10000, and a key that is taken goes up by one. Points
// closer than that step therefore keep their index order instead of their exact x order.
TEST_F(ControlSurfacePointTest, SimpleXyPointsAreKeptInXOrderAndTheSelectionFollows) {
    CUIParam* xy = param(owner(), "xy", {{"bridge", "ui.env-bridge"}, {"element", "0"}});
    ASSERT_EQ(s->addLayer(CString("a")), 0);
    auto* r = s->layerAt(0);
    r->uiParamXy = xy;
    s->*Access::simpleXy = true;
    s->*Access::ignoreMinmax = true;
    // 0.25004 and 0.25 both give 2500. The first comes earlier in the list and keeps it, so it
    // stays ahead although its x is slightly larger.
    const double records[12] = {0.5, 0.1, 0, 0, 0.25004, 0.2, 0, 0, 0.25, 0.3, 0, 0};
    xy->setNormValues(0, 3, records, true, -1);
    pump();
    r->pointCount = 3;
    select({{0, 0}, {0, 2}});
    ASSERT_EQ(takeLines(s->sortSimpleXyPoints(0, true, -1, nullptr)), Lines{});
    pump();
    // Keys 2500 (index 1, first), 2501 (index 2), 5000 (index 0).
    EXPECT_EQ(r->points[0].x, 0.25004);
    EXPECT_EQ(r->points[1].x, 0.25);
    EXPECT_EQ(r->points[2].x, 0.5);
    EXPECT_EQ(r->points[0].y, 0.2);
    ASSERT_EQ(s->selection().count(), 2);
    // The selection keeps its own order while its entries are renumbered: old point 0 is now 2,
    // and old point 2 is now 1.
    EXPECT_EQ(s->selection()[0], (PointRef{0, 2}));
    EXPECT_EQ(s->selection()[1], (PointRef{0, 1}));
    double v[4] = {};
    // The new order is written back to the parameter, not just to the records, and no element is
    // gained or lost.
    EXPECT_EQ(xy->getNormValue(v, 0, -1)[0], 0.25004);
    EXPECT_EQ(xy->getElementCount(-1), 3);

    // A new point at 0.25 goes after both (key 2502).
    const CControlSurfaceStructs::Position added{0.25, 0.9};
    // 2500 and 2501 are taken, so the new point gets 2502 and lands at element 2, ahead of the one
    // at 5000.
    ASSERT_EQ(takeLines(s->sortSimpleXyPoints(0, true, -1, &added)), Lines{});
    pump();
    EXPECT_EQ(xy->getElementCount(-1), 4);
    EXPECT_EQ(xy->getNormValue(v, 2, -1)[1], 0.9);
}

// Ordinary removal moves the last point into the gap, but a curve has to stay in x order, so here
// the later points close up instead.
TEST_F(ControlSurfacePointTest, SimpleXyRemovalCompactsTheCurveAndKeepsItsEnds) {
    CUIParam* xy = param(owner(), "xy", {{"bridge", "ui.env-bridge"}, {"element", "0"}});
    ASSERT_EQ(s->addLayer(CString("a")), 0);
    s->sweep().tempPointLayer = -1;
    auto* r = s->layerAt(0);
    r->uiParamXy = xy;
    s->*Access::simpleXy = true;
    s->*Access::ignoreMinmax = true;
    // These fractions are exact in binary, which allows the plain equality checks below.
    const double records[12] = {0.125, 0.25, 0, 0, 0.5, 0.375, 0, 0, 0.875, 0.625, 0, 0};
    xy->setNormValues(0, 3, records, true, -1);
    pump();
    ASSERT_EQ(takeLines(s->applyLayerUIParam(0, xy, 0, 0)), Lines{});
    ASSERT_EQ(r->pointCount, 3);
    s->*Access::hoverPoint = PointRef{0, 2};
    select({{0, 2}});

    // An end point stays; its y is taken again, selection and hover go.
    ASSERT_EQ(takeLines(s->removePoint(PointRef{0, 2}, false, -1)), Lines{});
    pump();
    EXPECT_EQ(xy->getElementCount(-1), 3);
    EXPECT_EQ(s->selection().count(), 0);
    EXPECT_EQ(s->*Access::hoverPoint, PointRef::none());

    // A middle point: one replacing write of the other two records.
    takeCommands();
    // Point 1 lies between the two ends and may go. Old point 2 moves down to index 1 in the
    // parameter and in the records alike.
    ASSERT_EQ(takeLines(s->removePoint(PointRef{0, 1}, false, -1)), Lines{});
    pump();
    ASSERT_EQ(xy->getElementCount(-1), 2);
    double v[4] = {};
    EXPECT_EQ(xy->getNormValue(v, 0, -1)[0], 0.125);
    EXPECT_EQ(xy->getNormValue(v, 1, -1)[0], 0.875);
    EXPECT_EQ(r->pointCount, 2);
    EXPECT_EQ(r->points[1].x, 0.875);
}

// --- Axis mapping ----------------------------------------------------------------------

class ControlSurfaceAxisTest : public ControlSurfacePointTest {
protected:
    CUIParam* freq = nullptr; // displays 20 … 20000
    CUIParam* gain = nullptr; // displays -18 … 18
    CUIParam* env = nullptr;  // component 0 displays 0 … 30000

    // Sets up three parameters with different display ranges, so that a mapping through the wrong
    // one gives a different number. The layer has no axis yet; the tests assign one as needed.
    void SetUp() override {
        ControlSurfacePointTest::SetUp();
        test::registerWithRecord("test:cs-min-max", &CMinMax::create, &CMinMax::registerEvents);
        CAudioParamInfo f;
        floatInfo(f, "freq", "1000", "20", "20000");
        defined("audio.freq", f);
        CAudioParamInfo g;
        floatInfo(g, "gain", "0", "-18", "18");
        defined("audio.gain", g);
        bridge("freq-bridge", "audio.freq");
        bridge("gain-bridge", "audio.gain");
        freq = param(owner(), "freq", {{"bridge", "ui.freq-bridge"}, {"element", "0"}});
        gain = param(owner(), "gain", {{"bridge", "ui.gain-bridge"}, {"element", "0"}});
        env = param(owner(), "envp", {{"bridge", "ui.env-bridge"}, {"element", "0"}});
        ASSERT_EQ(s->addLayer(CString("a")), 0);
    }
    // Makes an axis object with its own name, as one test needs several. The default power of 1
    // leaves the scale unbent.
    CMinMax* axis(bool isLog, const char* min, const char* max, const char* power = "1") {
        return UIParamTree::make<CMinMax>(
            ui, "test:cs-min-max", ("mm" + std::to_string(made++)).c_str(),
            {{"is-log", isLog ? "true" : "false"}, {"min", min}, {"max", max}, {"scale-power", power}});
    }
    // Parameter value to plot position on layer 0; toNorm below is the inverse, chosen by the last
    // argument of mapToView.
    double toPos(bool isY, double n) { return s->mapToView(isY, 0, n, false); }
    double toNorm(bool isY, double p) { return s->mapToView(isY, 0, p, true); }
};

// The mapping needs both a parameter and an axis for the direction asked. If either is missing,
// the value comes back as it is, without a limit: 1.7 and -0.3 pass through.
TEST_F(ControlSurfaceAxisTest, BothSimpleFlagsOrAMissingPartMapIdentically) {
    CControlSurfaceStructs::LayerRecord* l = s->layerAt(0);
    for (double v : {0.25, 1.7, -0.3})
        EXPECT_EQ(toPos(false, v), v) << "no parameter, no axis";
    l->uiParamX = freq;
    EXPECT_EQ(toNorm(false, 0.4), 0.4) << "no axis";
    l->minMaxY = axis(false, "-18", "18");
    EXPECT_EQ(toNorm(true, 0.4), 0.4) << "no y parameter";
    l->minMaxX = axis(true, "20", "20000");
    // x now has parameter and axis, so it is the two flags that bring the identity back.
    s->*Access::simpleXy = true;
    s->*Access::ignoreMinmax = true;
    for (double v : {0.25, 1.7, -0.3}) {
        EXPECT_EQ(toPos(false, v), v);
        EXPECT_EQ(toNorm(false, v), v);
    }
}

// The value goes from the parameter's range to a display value and from there to its place on the
// axis, and back the same way. Where both ranges are equal, the two steps cancel out.
TEST_F(ControlSurfaceAxisTest, LinearAndLogarithmicAxesMapBothWays) {
    CControlSurfaceStructs::LayerRecord* l = s->layerAt(0);
    l->uiParamX = freq;
    l->uiParamY = gain;
    l->minMaxX = axis(true, "20", "20000");
    l->minMaxY = axis(false, "-18", "18");
    // 200 Hz lies a third of the way from 20 to 20000 on a log scale.
    EXPECT_NEAR(toNorm(false, 1.0 / 3.0), 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(toPos(false, 1.0 / 3.0), 1.0 / 3.0, 1e-12);
    EXPECT_NEAR(toPos(false, 0.0), 0.0, 1e-12);
    EXPECT_NEAR(toPos(false, 1.0), 1.0, 1e-12);
    for (double v : {0.5, 0.25}) {
        EXPECT_NEAR(toNorm(true, v), v, 1e-12);
        EXPECT_NEAR(toPos(true, v), v, 1e-12);
    }
    // A narrower axis over the same parameter: -6 dB (norm 1/3) sits at 1/4 of -12…12.
    l->minMaxY = axis(false, "-12", "12");
    EXPECT_NEAR(toPos(true, 1.0 / 3.0), 0.25, 1e-12);
    EXPECT_NEAR(toNorm(true, 0.25), 1.0 / 3.0, 1e-12);
    // The xy parameter wins over x and y; its component 1 is the vertical one.
    l->uiParamXy = env; // component 1 displays -100 … 100
    l->minMaxY = axis(false, "-100", "100");
    // 0.75 of -100 … 100 is 50, which sits at 0.75 of the axis. Had gain been used, 0.75 would be
    // 9 and land at 0.545.
    EXPECT_NEAR(toPos(true, 0.75), 0.75, 1e-12);
}

// Logarithms of 0 or less, roots of negative numbers and division by an empty range would give NaN
// or infinity, which must not reach the drawing coordinates.
TEST_F(ControlSurfaceAxisTest, DegenerateRangesAndPowersGiveFiniteResults) {
    CControlSurfaceStructs::LayerRecord* l = s->layerAt(0);
    l->uiParamX = freq;
    l->uiParamY = gain;
    // Scale power 2: the linear position squares; below 0 gives 0.
    l->minMaxY = axis(false, "-18", "18", "2");
    // 0.75² = 0.5625, and the way back takes the square root. At -0.1 that root would not exist,
    // so both directions stop at 0.
    EXPECT_NEAR(toPos(true, 0.75), 0.5625, 1e-12);
    EXPECT_NEAR(toNorm(true, 0.5625), 0.75, 1e-12);
    EXPECT_EQ(toPos(true, -0.1), 0.0);
    EXPECT_EQ(toNorm(true, -0.1), 0.0);
    // A log axis from 0, a log parameter from 0, equal bounds: 0 everywhere.
    l->minMaxX = axis(true, "0", "20000");
    EXPECT_EQ(toPos(false, 0.5), 0.0);
    EXPECT_EQ(toNorm(false, 0.5), 0.0);
    l->minMaxX = axis(true, "20", "20000");
    // The axis is valid again; now it is the parameter's range, 0 … 30000, that has no logarithm
    // at its lower end.
    l->uiParamX = env;
    EXPECT_EQ(toNorm(false, 0.5), 0.0);
    EXPECT_EQ(toPos(false, 0.5), 0.0);
    // Equal bounds leave a width of 0 to divide by. Every position is then 0, and the way back
    // merely has to be finite.
    l->minMaxY = axis(false, "3", "3");
    for (double v : {0.0, 0.5, 1.0}) {
        EXPECT_EQ(toPos(true, v), 0.0);
        EXPECT_TRUE(std::isfinite(toNorm(true, v)));
    }
    // A negative lower bound has no logarithm either and is treated like 0.
    l->minMaxX = axis(true, "-20", "20000");
    l->uiParamX = freq;
    EXPECT_EQ(toPos(false, 0.5), 0.0);
    EXPECT_EQ(toNorm(false, 0.5), 0.0);
}

// No parameter takes part here. Halfway on the log axis is √(20 · 20000) ≈ 632.46, a quarter of
// -66 … 6 is -66 + 18 = -48, and with power 2 a quarter gives 100 · √0.25 = 50. A log axis from 0
// and a null axis both give 0.
TEST_F(ControlSurfaceAxisTest, MinMaxValueAtReadsTheAxisAlone) {
    EXPECT_NEAR(s->minMaxValueAt(axis(true, "20", "20000"), 0.5), 632.4555320336759, 1e-9);
    EXPECT_DOUBLE_EQ(s->minMaxValueAt(axis(false, "-66", "6"), 0.25), -48.0);
    EXPECT_NEAR(s->minMaxValueAt(axis(false, "0", "100", "2"), 0.25), 50.0, 1e-12);
    EXPECT_EQ(s->minMaxValueAt(axis(true, "0", "100"), 0.5), 0.0);
    EXPECT_EQ(s->minMaxValueAt(nullptr, 0.5), 0.0);
}

TEST_F(ControlSurfaceAxisTest, PixelsAndTheDraggedItemsPosition) {
    s->*Access::plotLeft = 10.0;
    s->*Access::plotTop = 20.0;
    s->*Access::plotWidth = 400.0;
    s->*Access::plotHeight = 200.0;
    const auto pos = s->positionFromPixels(110.0, 70.0);
    // (110 - 10) / 400 = 0.25; for y, 1 - (70 - 20) / 200 = 0.75, as pixels grow downwards.
    EXPECT_DOUBLE_EQ(pos.x, 0.25);
    EXPECT_DOUBLE_EQ(pos.y, 0.75);
    const auto px = s->pixelsFromPosition(0.25, 0.75);
    EXPECT_DOUBLE_EQ(px.x, 110.0);
    EXPECT_DOUBLE_EQ(px.y, 70.0);

    double out[2] = {-1.0, -1.0};
    // Nothing is grabbed, so the result is false. The output is written all the same, with the
    // plot's lower left corner (10, 20 + 200), so a caller has to look at the result and not at
    // the numbers.
    EXPECT_FALSE(s->getDragPositionPx(out));
    EXPECT_EQ(out[0], 10.0);
    EXPECT_EQ(out[1], 220.0);

    CControlSurfaceStructs::LayerRecord* l = s->layerAt(0);
    l->pointCount = 2;
    // Beyond the right edge on purpose: the point keeps 1.2, and the pixel position is limited to
    // 10 + 400.
    l->getPoint(0)->x = 1.2;
    l->getPoint(0)->y = 0.5;
    l->getPoint(1)->x = 0.6;
    l->getPoint(1)->y = 1.0;
    s->*Access::grabbedPoint = PointRef{0, 0};
    EXPECT_TRUE(s->getDragPositionPx(out));
    EXPECT_EQ(out[0], 410.0); // clamped to the right edge
    EXPECT_EQ(out[1], 120.0);
    s->*Access::grabbedPoint = PointRef{0, 2}; // past the count
    EXPECT_FALSE(s->getDragPositionPx(out));

    // A segment grabbed a quarter of the way from A to B.
    l->getPoint(0)->x = 0.2;
    (s->*Access::dragPair).add(PointRef{0, 0});
    (s->*Access::dragPair).add(PointRef{0, 1});
    // Index 0 refers to the segment added just below, the first one on this surface.
    s->*Access::grabbedSegment = 0;
    s->*Access::grabFraction = 0.25;
    CControlSurfaceStructs::SegmentRecord& seg = s->addSegment();
    seg.first = PointRef{0, 0};
    seg.second = PointRef{0, 1};
    EXPECT_TRUE(s->getDragPositionPx(out));
    // From A (0.2, 0.5) to B (0.6, 1.0), a quarter of the way is (0.3, 0.625).
    EXPECT_DOUBLE_EQ(out[0], 10.0 + 0.3 * 400.0);
    EXPECT_DOUBLE_EQ(out[1], 20.0 + (1.0 - 0.625) * 200.0);
    // Recorded from B to A: the fraction runs from the other end.
    seg.first = PointRef{0, 1};
    seg.second = PointRef{0, 0};
    EXPECT_TRUE(s->getDragPositionPx(out));
    // Now a quarter of the way from B back to A: 0.6 - 0.1 = 0.5 and 1.0 - 0.125 = 0.875. The drag
    // pair is unchanged, so the segment's own order decides.
    EXPECT_DOUBLE_EQ(out[0], 10.0 + 0.5 * 400.0);
    EXPECT_DOUBLE_EQ(out[1], 20.0 + (1.0 - 0.875) * 200.0);
}

} // namespace
} // namespace c_control_surface_point_test
} // namespace brm::cstest
