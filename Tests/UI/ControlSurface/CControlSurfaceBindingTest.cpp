// The surface's side of the layer binding beyond the layer object: element
// ranges of value updates, the selected-point parameter, simple-xy layers
// taken from the parameter's default pairs, point counts in both modes,
// growth of the point count, layer settings and their layout updates,
// activity, bounded counts, and the write-back's single-write and
// ordering cases.
#include "UI/ControlSurface/CControlSurface.h"

#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"

#include "ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace brm::cstest {
namespace c_control_surface_binding_test {
namespace {

using PointRef = CControlSurfaceStructs::PointRef;

struct Access : CControlSurface {
    static constexpr auto currentPoint = &Access::m_currentPoint;
    static constexpr auto selection = &Access::m_selection;
    static constexpr auto hoverPoint = &Access::m_hoverPoint;
    static constexpr auto simpleXy = &Access::m_isSimpleXyParamMode;
    static constexpr auto ignoreMinmax = &Access::m_isSimpleXyIgnoreMinmax;
    static constexpr auto fromParamInfo = &Access::m_pointsFromParamInfo;
    static constexpr auto groupKey = &Access::m_pendingSelectionGroupKey;
    static constexpr auto grabbedPoint = &Access::m_grabbedPoint;
};

class ControlSurfaceBindingTest : public ControlSurfaceTree {
protected:
    TestSurface* s = nullptr;
    CControlSurfaceStructs::LayerRecord* r = nullptr;

    void SetUp() override {
        ControlSurfaceTree::SetUp();
        s = surface();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->addLayer(CString("a")), 0);
        r = s->layerAt(0);
    }
    CObject* owner() {
        if (!m_owner)
            m_owner = add(ui, "owner", "test:direct-owner");
        return m_owner;
    }
    CObject* m_owner = nullptr;
    /// A UI parameter of the owner on `bridgeName` at `element`.
    CUIParam* on(const char* bridgeName, const char* element = "0") {
        const std::string name = "p" + std::to_string(made++);
        return param(owner(), name.c_str(), {{"bridge", bridgeName}, {"element", element}});
    }
    void setNorm(CUIParam* p, int32_t e, double v) {
        const double record[4] = {v, 0.0, 0.0, 0.0};
        p->setNormValue(e, record, -1);
        pump();
    }
    void setPlain(CUIParam* p, int32_t e, double v) {
        const double record[4] = {v, 0.0, 0.0, 0.0};
        p->setPlainValue(e, record, -1);
        pump();
    }
    /// Whether the surface's view area waits in the layout's update list
    /// (the list is emptied first when `reset`).
    bool layoutQueued(bool reset = false) {
        CAreaGraph* graph = s->area()->graph();
        if (reset) {
            graph->takePendingUpdateList().reset();
            return false;
        }
        const CAreaList* list = graph->pendingUpdateList();
        if (!list)
            return false;
        for (int32_t i = 0; i < list->count(); ++i)
            if ((*list)[i] == s->area())
                return true;
        return false;
    }
    void simpleXy() {
        s->*Access::simpleXy = true;
        s->*Access::ignoreMinmax = true;
    }
};

// --- Value updates ----------------------------------------------------------------------------

TEST_F(ControlSurfaceBindingTest, RangesThatDoNotFitTheLayerReadTheWholeLayer) {
    CUIParam* x = on("ui.bands-bridge");
    r->uiParamX = x;
    ASSERT_EQ(takeLines(s->setPointCount(0, 3)), Lines{});
    for (int i = 0; i < 8; ++i) {
        const double record[4] = {0.0625 * (i + 1), 0, 0, 0};
        x->setNormValue(i, record, -1);
    }
    pump();
    const auto spoil = [&] {
        for (int i = 0; i < r->points.count(); ++i)
            r->points[i].x = -7.0;
    };
    struct Case {
        int32_t first, count;
        std::vector<int> read; // the points whose records are read again
    };
    const std::vector<Case> cases = {
        {1, 1, {1}}, {-1, 2, {0, 1, 2}}, {2, 2, {0, 1, 2}}, {0, 3, {0, 1, 2}}, {1, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        spoil();
        ASSERT_EQ(takeLines(s->applyLayerUIParam(0, x, c.first, c.count)), Lines{});
        for (int i = 0; i < 3; ++i) {
            const bool read = std::find(c.read.begin(), c.read.end(), i) != c.read.end();
            EXPECT_EQ(r->points[i].x, read ? 0.0625 * (i + 1) : -7.0) << c.first << "+" << c.count << " point " << i;
        }
    }
    // A whole update of 16 elements over 3 points reads records 0-15 and
    // creates the missing ones.
    spoil();
    ASSERT_EQ(takeLines(s->applyLayerUIParam(0, x, 0, 0)), Lines{});
    ASSERT_EQ(r->points.count(), 16);
    EXPECT_EQ(r->points[5].x, 0.375);
    EXPECT_EQ(r->points[7].x, 0.5);
    EXPECT_EQ(r->pointCount, 3);
}

TEST_F(ControlSurfaceBindingTest, ADynamicsUpdateChangesNothingInEitherMode) {
    CUIParam* dyn = on("ui.bands-bridge");
    r->uiParamDyn = dyn;
    r->uiParamX = on("ui.bands-bridge");
    r->isEditable = true;
    ASSERT_EQ(takeLines(s->setPointCount(0, 2)), Lines{});
    for (bool xy : {false, true}) {
        s->*Access::simpleXy = xy;
        r->points[0].x = -3.0;
        s->*Access::groupKey = CString("kept");
        layoutQueued(true);
        ASSERT_EQ(takeLines(s->applyLayerUIParam(0, dyn, 0, 0)), Lines{});
        EXPECT_EQ(r->points[0].x, -3.0);
        EXPECT_EQ(r->pointCount, 2);
        EXPECT_EQ(text(s->*Access::groupKey), "kept");
        EXPECT_FALSE(layoutQueued());
    }
}

// --- Simple-xy layers -------------------------------------------------------------------------

TEST_F(ControlSurfaceBindingTest, ASimpleXyLayerWithoutElementsTakesTheDefaultPairs) {
    simpleXy();
    CUIParam* xy = on("ui.env-bridge");
    r->uiParamXy = xy;
    xy->setNormValues(0, 0, nullptr, true, -1);
    pump();
    ASSERT_EQ(xy->getElementCount(-1), 0);
    ASSERT_EQ(takeLines(s->applyLayerUIParam(0, xy, 0, 0)), Lines{});
    // "20 -12,20000 -12" over 0…30000 and -100…100, stored unmapped.
    ASSERT_EQ(r->pointCount, 2);
    EXPECT_TRUE(s->*Access::fromParamInfo);
    EXPECT_NEAR(r->points[0].x, 20.0 / 30000.0, 1e-12);
    EXPECT_NEAR(r->points[0].y, 88.0 / 200.0, 1e-12);
    EXPECT_NEAR(r->points[1].x, 20000.0 / 30000.0, 1e-12);
    EXPECT_NEAR(r->points[1].y, 88.0 / 200.0, 1e-12);

    // An update that reads elements clears the flag.
    const double records[4] = {0.25, 0.5, 0, 0};
    xy->setNormValues(0, 1, records, true, -1);
    pump();
    ASSERT_EQ(takeLines(s->applyLayerUIParam(0, xy, 0, 0)), Lines{});
    EXPECT_FALSE(s->*Access::fromParamInfo);
    EXPECT_EQ(r->pointCount, 1);
    EXPECT_EQ(r->points[0].x, 0.25);
}

TEST_F(ControlSurfaceBindingTest, FiveDefaultValuesMakeTwoPoints) {
    // One group of five doubles: two whole pairs, the fifth value ignored.
    CAudioParamInfo odd;
    floatInfo(odd, "odd", "10,20,30,40,50", "0", "100", 1);
    defined("audio.odd", odd);
    bridge("odd-bridge", "audio.odd");
    simpleXy();
    CUIParam* xy = on("ui.odd-bridge");
    r->uiParamXy = xy;
    xy->setNormValues(0, 0, nullptr, true, -1);
    pump();
    ASSERT_EQ(takeLines(s->applyLayerUIParam(0, xy, 0, 0)), Lines{});
    ASSERT_EQ(r->pointCount, 2);
    EXPECT_NEAR(r->points[0].x, 0.1, 1e-12);
    EXPECT_NEAR(r->points[1].x, 0.3, 1e-12);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(std::isfinite(r->points[i].y));
        EXPECT_GE(r->points[i].y, 0.0);
        EXPECT_LE(r->points[i].y, 1.0);
    }
}

// --- Point counts -----------------------------------------------------------------------------

TEST_F(ControlSurfaceBindingTest, PointCountsInBothModes) {
    simpleXy();
    CUIParam* xy = on("ui.env-bridge");
    r->uiParamXy = xy;
    int32_t count = -1;
    int32_t maxCount = -1;
    ASSERT_EQ(takeLines(s->getPointCount(0, count, maxCount, -1)), Lines{});
    EXPECT_EQ(count, 2);
    EXPECT_EQ(maxCount, 999);

    // A count parameter wins in both modes; its value rounds half away from zero.
    CUIParam* c = on("ui.bands-bridge");
    r->uiParamCount = c;
    for (double v : {2.5, -2.5, 2.49}) {
        setPlain(c, 0, v);
        ASSERT_EQ(takeLines(s->getPointCount(0, count, maxCount, -1)), Lines{});
        EXPECT_EQ(count, v == 2.5 ? 3 : v == -2.5 ? -3 : 2) << v;
        EXPECT_EQ(maxCount, 100);
    }
    // An out-of-range layer: zero, no error.
    ASSERT_EQ(takeLines(s->getPointCount(4, count, maxCount, -1)), Lines{});
    EXPECT_EQ(count, 0);
    EXPECT_EQ(maxCount, 0);
}

TEST_F(ControlSurfaceBindingTest, GrowingTheCountReadsOnlyTheNewElements) {
    CUIParam* x = on("ui.bands-bridge");
    CUIParam* y = on("ui.bands-bridge");
    CUIParam* bw = on("ui.bands-bridge");
    r->uiParamX = x;
    r->uiParamY = y;
    r->uiParamBw = bw;
    for (int i = 0; i < 12; ++i) {
        const double record[4] = {i / 16.0, 0, 0, 0};
        x->setNormValue(i, record, -1);
    }
    pump();
    // y and bw share the bridge: they read back what x wrote.
    ASSERT_EQ(takeLines(s->setPointCount(0, 2)), Lines{});
    for (int i = 0; i < 2; ++i)
        r->points[i].x = r->points[i].y = r->points[i].bw = -1.0;

    layoutQueued(true);
    ASSERT_EQ(takeLines(s->setPointCount(0, 2)), Lines{});
    EXPECT_FALSE(layoutQueued()) << "same count: nothing queued";

    ASSERT_EQ(takeLines(s->setPointCount(0, 5)), Lines{});
    EXPECT_TRUE(layoutQueued());
    EXPECT_EQ(r->pointCount, 5);
    EXPECT_EQ(r->points[0].x, -1.0);
    EXPECT_EQ(r->points[1].bw, -1.0);
    // Elements 2-4 of x, y and bw; points 0 and 1 are not read again.
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(r->points[i].x, i / 16.0) << i;
        EXPECT_EQ(r->points[i].y, i / 16.0) << i;
        EXPECT_EQ(r->points[i].bw, i / 16.0) << i;
    }
}

TEST_F(ControlSurfaceBindingTest, HugeCountsAndNonFiniteValuesStayBoundedAndFinite) {
    CAudioParamInfo huge;
    floatInfo(huge, "huge", "0", "-2000000000", "2000000000");
    defined("audio.huge", huge);
    bridge("huge-bridge", "audio.huge");
    CUIParam* c = on("ui.huge-bridge");
    r->uiParamCount = c;
    setPlain(c, 0, 1e9);
    ASSERT_EQ(takeLines(s->applyLayerUIParam(0, c, 0, 0)), Lines{});
    EXPECT_EQ(r->pointCount, 9999);
    EXPECT_LE(r->pointOrder.count(), 9999);
    setPlain(c, 0, -1e9);
    ASSERT_EQ(takeLines(s->applyLayerUIParam(0, c, 0, 0)), Lines{});
    EXPECT_EQ(r->pointCount, 0);

    // NaN in a parameter's components never becomes a position.
    simpleXy();
    s->*Access::ignoreMinmax = false;
    r->uiParamCount = nullptr;
    CUIParam* xy = on("ui.env-bridge");
    r->uiParamXy = xy;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double records[8] = {nan, nan, 0, 0, 0.5, nan, 0, 0};
    xy->setNormValues(0, 2, records, true, -1);
    pump();
    ASSERT_EQ(takeLines(s->applyLayerUIParam(0, xy, 0, 0)), Lines{});
    for (int i = 0; i < r->pointCount; ++i) {
        EXPECT_TRUE(std::isfinite(r->points[i].x)) << i;
        EXPECT_TRUE(std::isfinite(r->points[i].y)) << i;
    }
}

// --- Activity ---------------------------------------------------------------------------------

TEST_F(ControlSurfaceBindingTest, ActivityStopsAtTheFirstInactiveParameter) {
    CUIParam* x = on("ui.bands-bridge");
    CUIParam* y = on("ui.bands-bridge", "-1"); // no element: inactive once refreshed
    CUIParam* bw = on("ui.bands-bridge", "-1");
    r->uiParamX = x;
    r->uiParamY = y;
    r->uiParamBw = bw;
    ASSERT_TRUE(y->isActive());
    ASSERT_TRUE(bw->isActive());
    s->refreshLayerActivity(0, x);
    EXPECT_TRUE(r->isInactive);
    EXPECT_TRUE(x->isActive());
    EXPECT_FALSE(y->isActive());
    EXPECT_TRUE(bw->isActive()) << "not refreshed after the first inactive one";

    r->uiParamY = nullptr;
    r->uiParamBw = nullptr;
    layoutQueued(true);
    s->refreshLayerActivity(0, x);
    EXPECT_FALSE(r->isInactive);
    EXPECT_TRUE(layoutQueued());
    layoutQueued(true);
    s->setLayerInactive(0, x);
    EXPECT_TRUE(r->isInactive);
    EXPECT_TRUE(layoutQueued());
}

// --- Layer settings ---------------------------------------------------------------------------

TEST_F(ControlSurfaceBindingTest, SettingsQueueALayoutUpdateOnlyWhenTheyChange) {
    const bool was = r->isEditable;
    layoutQueued(true);
    s->setLayerEditable(0, was);
    EXPECT_FALSE(layoutQueued());
    s->setLayerEditable(0, !was);
    EXPECT_TRUE(layoutQueued());
    EXPECT_EQ(r->isEditable, !was);
    for (int which = 0; which < 2; ++which) {
        const auto set = [&](bool on) {
            if (which == 0)
                s->setLayerDragSegments(0, on);
            else
                s->setLayerVisible(0, on);
        };
        set(false);
        layoutQueued(true);
        set(false);
        EXPECT_FALSE(layoutQueued()) << which;
        set(true);
        EXPECT_TRUE(layoutQueued()) << which;
    }
}

TEST_F(ControlSurfaceBindingTest, ANullAxisStopsListeningToTheOldOne) {
    test::registerWithRecord("test:cs-min-max", &CMinMax::create, &CMinMax::registerEvents);
    auto* axis = UIParamTree::make<CMinMax>(ui, "test:cs-min-max", "mm", {{"min", "0"}, {"max", "1"}});
    ASSERT_NE(axis, nullptr);
    s->setLayerMinMaxX(0, axis);
    // The surface hears the axis: a failing handler shows it.
    TestSurface::failing = true;
    EXPECT_FALSE(takeLines(axis->notify(CString("min-max-update"))).empty());
    s->setLayerMinMaxX(0, nullptr);
    EXPECT_EQ(r->minMaxX, nullptr);
    EXPECT_EQ(takeLines(axis->notify(CString("min-max-update"))), Lines{});
    TestSurface::failing = false;
}

TEST_F(ControlSurfaceBindingTest, NewDefinitionsReselectAValidCurrentPoint) {
    r->pointCount = 4;
    for (int i = 0; i < 4; ++i)
        r->getPoint(i);
    s->*Access::currentPoint = PointRef{0, 3};
    (s->*Access::selection).setCount(0);
    CArray<CControlSurfaceStructs::PointRecord, 1> list;
    for (int i = 0; i < 6; ++i)
        list.add(CControlSurfaceStructs::PointRecord{});
    s->setLayerPointDefinitions(0, list);
    ASSERT_EQ(s->selection().count(), 1);
    EXPECT_EQ(s->selection()[0], (PointRef{0, 3}));

    // A current point past the count is not selected.
    (s->*Access::selection).setCount(0);
    s->*Access::currentPoint = PointRef{0, 4};
    s->setLayerPointDefinitions(0, list);
    EXPECT_EQ(s->selection().count(), 0);
}

// --- Write-back -------------------------------------------------------------------------------

TEST_F(ControlSurfaceBindingTest, APointMarkedAfterItsLayerIsWrittenOnce) {
    simpleXy();
    CUIParam* xy = on("ui.env-bridge");
    r->uiParamXy = xy;
    xy->setNormValues(0, 0, nullptr, true, -1);
    pump();
    ASSERT_EQ(takeLines(s->applyLayerUIParam(0, xy, 0, 0)), Lines{});
    ASSERT_TRUE(s->*Access::fromParamInfo);
    r->points[1].y = 0.75;
    s->markPointChanged(PointRef{0, 1}); // the whole layer (points from defaults)
    s->markPointChanged(PointRef{0, 0}); // already covered by its layer
    takeCommands();
    ASSERT_EQ(takeLines(s->flushPointChanges()), Lines{});
    pump();
    int writes = 0;
    for (const std::string& c : takeCommands())
        if (c.find("param") != std::string::npos && c.find("undo") == std::string::npos)
            ++writes;
    EXPECT_EQ(writes, 1);
    ASSERT_EQ(xy->getElementCount(-1), 2);
    double v[4] = {};
    EXPECT_NEAR(xy->getNormValue(v, 1, -1)[1], 0.75, 1e-12);
}

TEST_F(ControlSurfaceBindingTest, AnOrderedCurveIsNotWrittenButItsRecordsAreRefreshed) {
    simpleXy();
    CUIParam* xy = on("ui.env-bridge");
    r->uiParamXy = xy;
    const double records[8] = {0.25, 0.5, 0, 0, 0.75, 0.125, 0, 0};
    xy->setNormValues(0, 2, records, true, -1);
    pump();
    r->pointCount = 2;
    r->getPoint(0)->x = -1.0;
    r->getPoint(1)->y = -1.0;
    takeCommands();
    ASSERT_EQ(takeLines(s->sortSimpleXyPoints(0, true, -1, nullptr)), Lines{});
    pump();
    EXPECT_EQ(takeCommands(), Lines{});
    EXPECT_EQ(r->points[0].x, 0.25);
    EXPECT_EQ(r->points[1].y, 0.125);
}

TEST_F(ControlSurfaceBindingTest, ASwapDuringADragKeepsTheGrabbedPoint) {
    simpleXy();
    CUIParam* xy = on("ui.env-bridge");
    r->uiParamXy = xy;
    const double records[12] = {0.25, 0.5, 0, 0, 0.125, 0.125, 0, 0, 0.75, 0.25, 0, 0};
    xy->setNormValues(0, 3, records, true, -1);
    pump();
    r->pointCount = 3;
    s->*Access::grabbedPoint = PointRef{0, 1};
    s->*Access::hoverPoint = PointRef{0, 1};
    s->dragInfo().active = true;
    ASSERT_EQ(takeLines(s->sortSimpleXyPoints(0, true, -1, nullptr)), Lines{});
    s->dragInfo().active = false;
    pump();
    // The point at 0.125 moves to index 0; the grab and hover follow it.
    EXPECT_EQ(s->*Access::grabbedPoint, (PointRef{0, 0}));
    EXPECT_EQ(s->*Access::hoverPoint, (PointRef{0, 0}));
    EXPECT_EQ(r->points[0].x, 0.125);
    EXPECT_EQ(r->points[1].x, 0.25);
}

} // namespace
} // namespace c_control_surface_binding_test
} // namespace brm::cstest
