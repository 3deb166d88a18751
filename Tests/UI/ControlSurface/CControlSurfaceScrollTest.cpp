// The control surface's auto-scroll on a surface that fills the content of
// a scrollable view which is both its scroller base views (content 800 ×
// 400, half of it visible each way, from a quarter in): the edge rule by hand, the selection-area tick following
// the mouse, the glide towards the selection until a step changes nothing,
// the states in which ticks do nothing, the silent empty names, the request
// before the tree is built, and the selection-area rectangle with the
// zoom-in label.
#include "Core/Application/CTimer.h"
#include "UI/ControlSurface/CControlSurface.h"

#include "UI/Area/CViewArea.h"

#include "ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace brm::cstest {
namespace c_control_surface_scroll_test {
namespace {

using PointRef = CControlSurfaceStructs::PointRef;

struct Access : CControlSurface {
    static constexpr auto selecting = &Access::m_isSelectingArea;
    static constexpr auto zoomDrag = &Access::m_isZoomDrag;
    static constexpr auto anchor = &Access::m_selectionAnchor;
    static constexpr auto rect = &Access::m_selectionRect;
    static constexpr auto pendingX = &Access::m_pendingScrollOffsetX;
    static constexpr auto pendingY = &Access::m_pendingScrollOffsetY;
    static constexpr auto request = &Access::m_scrollToSelectionPending;
    static constexpr auto groupShifting = &Access::m_isGroupShifting;
    static constexpr auto freehand = &Access::m_isFreehandStroke;
    static constexpr auto slider = &Access::m_isSliderMode;
    static constexpr auto selection = &Access::m_selection;
    static constexpr auto currentPoint = &Access::m_currentPoint;
    static constexpr auto areaEnabled = &Access::m_isSelectionAreaEnabled;
};

TEST(ControlSurfaceEdgeRule, APositionNearAnEdgeEndsTwentyPixelsInside) {
    struct Case {
        double offset, ratio, extent, fraction;
        bool written;
        double pending;
    };
    const Case cases[] = {
        // Within 20 pixels of the far edge: 592 + 20 - 400 = 212 → 0.25 + 12/800.
        {0.25, 0.5, 800.0, 0.74, true, 0.265},
        // Within 20 pixels of the near edge: 208 - 20 = 188 → 0.25 - 12/800.
        {0.25, 0.5, 800.0, 0.26, true, 0.235},
        // Inside the margins: nothing.
        {0.25, 0.5, 800.0, 0.5, false, -7.0},
        {0.25, 0.5, 800.0, 0.275, false, -7.0},
        // Already at the near end: 0.
        {0.0, 0.5, 800.0, 0.01, true, 0.0},
        // Past the far end: at most 1 - ratio.
        {0.5, 0.5, 800.0, 0.99, true, 0.5},
        {0.4, 0.5, 800.0, 1.5, true, 0.5},
    };
    for (const Case& c : cases) {
        double pending = -7.0;
        EXPECT_EQ(CControlSurface::scrollEdgeRule(c.offset, c.ratio, c.extent, c.fraction, pending), c.written)
            << c.offset << " " << c.fraction;
        EXPECT_NEAR(pending, c.pending, 1e-15) << c.offset << " " << c.fraction;
    }
}

class ControlSurfaceScrollTest : public ControlSurfaceLayeredTree {
protected:
    CView* scroller = nullptr;
    TestSurface* s = nullptr;

    void SetUp() override {
        ControlSurfaceLayeredTree::SetUp();
        CObject* object = nullptr;
        ASSERT_EQ(takeLines(mainView->createChild(object, CString("t:scrolled"), CString("scroller"), true, nullptr)),
                  Lines{});
        scroller = dynamic_cast<CView*>(object);
        ASSERT_NE(scroller, nullptr);
        s = dynamic_cast<TestSurface*>(scroller->resolvePath(CString(".surface")));
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(takeLines(mainView->updateArea()), Lines{});
        ASSERT_EQ(s->stage(), uint32_t(CObject::kStageBuilt)) << "built from the document's template";
        // The scroll extent is the content's: the view's total rectangle.
        ASSERT_EQ(scroller->area()->totalRect().width, 800.0);
        ASSERT_EQ(scroller->area()->totalRect().height, 400.0);
        ASSERT_EQ(s->area()->totalRect().width, 800.0);
        ASSERT_EQ(s->area()->totalRect().height, 400.0);
        // The pointer is read from the open window.
        renderer()->isWindowOpen = 1;
        pump();
        takeLog();
    }
    void TearDown() override {
        if (CWindowRenderer* w = renderer())
            w->isWindowOpen = 0;
        ControlSurfaceLayeredTree::TearDown();
    }

    double offset(const char* name) { return scroller->attributes().getDouble(CString(name)); }
    void setOffsets(double x, double y) {
        ASSERT_EQ(takeLines(scroller->setAttrDouble(CString("offset-x"), x, true)), Lines{});
        ASSERT_EQ(takeLines(scroller->setAttrDouble(CString("offset-y"), y, true)), Lines{});
    }
    /// The pointer over the surface at view position (x, y).
    void pointAt(double x, double y) {
        const CAreaRect& r = s->area()->totalRect();
        hid().x = r.x + x;
        hid().y = r.y + y;
    }
    Lines tick() {
        Lines out = takeLines(s->runEvent(CString("auto-scroll-timer"), nullptr));
        return out;
    }
    /// One point of a fresh layer at axis position (x, y), selected.
    void selectPointAt(double x, double y) {
        ASSERT_EQ(s->addLayer(CString("a")), 0);
        auto* layer = s->layerAt(0);
        layer->pointCount = 1;
        layer->getPoint(0)->x = x;
        layer->getPoint(0)->y = y;
        (s->*Access::selection).add(PointRef{0, 0});
    }
};

TEST_F(ControlSurfaceScrollTest, ASelectionAreaNearAnEdgeFollowsTheMouse) {
    s->*Access::selecting = true;
    s->*Access::anchor = CControlSurfaceStructs::Position{500.0, 150.0};
    // Mouse at 0.74 of the width, in the middle vertically.
    pointAt(0.74 * 800.0, 200.0);
    ASSERT_EQ(tick(), Lines{});
    EXPECT_NEAR(s->*Access::pendingX, 0.265, 1e-12);
    EXPECT_NEAR(offset("offset-x"), 0.15 * 0.265 + 0.85 * 0.25, 1e-12) << "0.25225";
    EXPECT_NEAR(scroller->area()->value(CViewArea::kOffsetX), 0.25225, 1e-7);
    EXPECT_EQ(s->*Access::pendingY, 0.25) << "the middle needs no vertical scroll";
    EXPECT_EQ(offset("offset-y"), 0.25);
    EXPECT_TRUE(s->*Access::request);
    // The rectangle grew to the mouse, one pixel over because it grew right
    // and down.
    const double* r = s->*Access::rect;
    EXPECT_EQ(r[0], 500.0);
    EXPECT_EQ(r[1], 150.0);
    EXPECT_EQ(r[2], 93.0);
    EXPECT_EQ(r[3], 51.0);

    // Near the left edge the range moves left.
    setOffsets(0.25, 0.25);
    pointAt(0.26 * 800.0, 200.0);
    ASSERT_EQ(tick(), Lines{});
    EXPECT_NEAR(s->*Access::pendingX, 0.235, 1e-12);
    EXPECT_NEAR(offset("offset-x"), 0.15 * 0.235 + 0.85 * 0.25, 1e-12);

    // At offset 0 near the left edge: pending 0, nothing moves, and the
    // request drops with the step that changed nothing.
    setOffsets(0.0, 0.25);
    pointAt(10.0, 200.0);
    ASSERT_EQ(tick(), Lines{});
    EXPECT_EQ(s->*Access::pendingX, 0.0);
    EXPECT_EQ(offset("offset-x"), 0.0);
    EXPECT_FALSE(s->*Access::request);
    EXPECT_EQ(takeLog(), Lines{});
}

// With nothing to follow the timer rests: no tick over a simulated second.
// A shift press on empty space starts an area; with the pointer near the
// right edge the ticks come again and scroll the range right; after the
// release and the glide it rests again.
TEST_F(ControlSurfaceScrollTest, TheTimerRestsIdleAndFollowsAnAreaDragNearTheEdge) {
    CTimer* timer = s->autoScrollTimer();
    ASSERT_NE(timer, nullptr);
    advance(10);
    const uint64_t rested = timer->tickCount();
    for (int i = 0; i < 100; ++i)
        advance(10);
    EXPECT_EQ(timer->tickCount(), rested) << "ticks while idle";

    s->*Access::areaEnabled = true;
    ASSERT_EQ(mouse(s, "mouse-press", 500.0, 150.0, {{"is-shift", 1}}), Lines{});
    ASSERT_TRUE(s->*Access::selecting);
    pointAt(0.74 * 800.0, 200.0);
    for (int i = 0; i < 10; ++i)
        advance(10);
    EXPECT_GE(timer->tickCount(), rested + 9);
    EXPECT_GT(offset("offset-x"), 0.25) << "the range follows the pointer at the right edge";

    ASSERT_EQ(mouse(s, "mouse-release", 0.74 * 800.0, 200.0), Lines{});
    EXPECT_FALSE(s->*Access::selecting);
    for (int i = 0; i < 300 && !timer->isPaused(); ++i)
        advance(10);
    const uint64_t settled = timer->tickCount();
    for (int i = 0; i < 100; ++i)
        advance(10);
    EXPECT_EQ(timer->tickCount(), settled) << "ticks after the drag ended";
    takeLog();
}

TEST_F(ControlSurfaceScrollTest, TheRangeGlidesToTheSelectionUntilAStepChangesNothing) {
    // A point at 0.9 of the width lies 20 pixels inside the right edge at
    // offset (720 + 20 - 400) / 800 = 0.425; vertically at 0.5 it is visible.
    selectPointAt(0.9, 0.5);
    s->requestScrollToSelection();
    EXPECT_TRUE(s->*Access::request);
    EXPECT_EQ(s->*Access::pendingX, 0.25) << "from the live offset";
    double last = 0.25;
    int ticks = 0;
    while (s->*Access::request && ticks < 1000) {
        advance(10);
        ++ticks;
        const double now = offset("offset-x");
        EXPECT_GE(now, last) << ticks;
        last = now;
    }
    EXPECT_FALSE(s->*Access::request);
    EXPECT_GT(ticks, 20) << "a glide, not a jump";
    // The layout keeps offsets that differ by 0.0001 or less, so the glide
    // settles within a pixel of the target.
    EXPECT_NEAR(offset("offset-x"), 0.425, 1.0 / 800.0);
    EXPECT_EQ(offset("offset-y"), 0.25);
    // Settled: further ticks write nothing.
    const double settled = offset("offset-x");
    advance(10);
    EXPECT_EQ(offset("offset-x"), settled);
    EXPECT_EQ(takeLog(), Lines{});
}

TEST_F(ControlSurfaceScrollTest, TheFirstStepCoversFifteenPercentAndTheCurrentPointCounts) {
    // Only the current point (the one the layer's sel parameter shows),
    // low on the surface: 1 - 0.05 of the height is 0.95 → 380 of 400,
    // 20 pixels inside the bottom at 0.25 + (380 + 20 - 200 - 100) / 400 =
    // 0.5.
    ASSERT_EQ(s->addLayer(CString("a")), 0);
    s->layerAt(0)->pointCount = 1;
    s->layerAt(0)->getPoint(0)->x = 0.5;
    s->layerAt(0)->getPoint(0)->y = 0.05;
    s->*Access::currentPoint = PointRef{0, 0};
    s->requestScrollToSelection();
    ASSERT_EQ(tick(), Lines{});
    EXPECT_EQ(s->*Access::pendingY, 0.5);
    EXPECT_NEAR(offset("offset-y"), 0.15 * 0.5 + 0.85 * 0.25, 1e-12);
    EXPECT_EQ(offset("offset-x"), 0.25);
}

TEST_F(ControlSurfaceScrollTest, TicksRestInSliderModeFreehandStrokesAndGroupShifts) {
    selectPointAt(0.9, 0.5);
    for (auto flag : {Access::slider, Access::freehand, Access::groupShifting}) {
        s->*flag = true;
        s->requestScrollToSelection();
        s->*Access::selecting = true;
        ASSERT_EQ(tick(), Lines{});
        s->*Access::selecting = false;
        ASSERT_EQ(tick(), Lines{});
        EXPECT_EQ(offset("offset-x"), 0.25);
        EXPECT_TRUE(s->*Access::request) << "still raised";
        s->*flag = false;
    }
}

TEST_F(ControlSurfaceScrollTest, NoRequestBeforeTheTreeIsBuilt) {
    s->setStage(CObject::kStageInitChildsDone);
    s->*Access::pendingX = -3.0;
    s->requestScrollToSelection();
    EXPECT_FALSE(s->*Access::request);
    EXPECT_EQ(s->*Access::pendingX, -3.0);
    s->setStage(CObject::kStageBuilt);
}

TEST_F(ControlSurfaceScrollTest, EmptyScrollerNamesNeverScrollOrLogAndMissingOnesAreReported) {
    TestSurface* plain = surface();
    ASSERT_NE(plain, nullptr);
    plain->requestScrollToSelection();
    EXPECT_TRUE(plain->*Access::request);
    EXPECT_EQ(plain->*Access::pendingX, 0.0);
    EXPECT_EQ(plain->*Access::pendingY, 0.0);
    ASSERT_EQ(takeLines(plain->runEvent(CString("auto-scroll-timer"), nullptr)), Lines{});
    EXPECT_FALSE(plain->*Access::request) << "nothing changed";
    EXPECT_EQ(takeLog(), Lines{});

    ASSERT_EQ(takeLines(s->setAttr(CString("scroller-base-view-x"), CString("^nothing"), true)), Lines{});
    takeLog();
    s->requestScrollToSelection();
    EXPECT_EQ(s->*Access::pendingX, 0.0) << "no view: 0";
    EXPECT_EQ(s->*Access::pendingY, 0.25);
    const Lines logged = takeLog();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0], "Target object not found by attribute: scroller-base-view-x");
}

TEST_F(ControlSurfaceScrollTest, TheSelectionAreaHasAnExtraPixelOnlyWhenItGrowsRightOrDown) {
    s->*Access::anchor = CControlSurfaceStructs::Position{10.0, 10.0};
    struct Case {
        double x, y;
        double rect[4];
    };
    for (const Case& c : {Case{30.0, 25.0, {10.0, 10.0, 21.0, 16.0}}, Case{5.0, 5.0, {5.0, 5.0, 5.0, 5.0}},
                          Case{10.0, 40.0, {10.0, 10.0, 0.0, 31.0}}}) {
        ASSERT_EQ(takeLines(s->updateSelectionArea(c.x, c.y)), Lines{});
        const double* r = s->*Access::rect;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(r[k], c.rect[k]) << c.x << "," << c.y << " [" << k << "]";
    }
}

TEST_F(ControlSurfaceScrollTest, AZoomDragShowsItsLabelFromAboutSevenPixels) {
    TestSurface* z = make({{"is-zooming-enabled", "true"}, {"zoom-in-label", "^zoom-label"}});
    ASSERT_NE(z, nullptr);
    CTextView* label = z->zoomInLabel();
    ASSERT_NE(label, nullptr);
    scale.reset();
    scale.emplace(2.0);
    z->*Access::zoomDrag = true;
    z->*Access::anchor = CControlSurfaceStructs::Position{20.0, 50.0};
    // Dragged left (no extra pixel): 7.07 wide hides the label, whatever
    // the height.
    ASSERT_EQ(takeLines(z->updateSelectionArea(20.0 - 7.07, 90.0)), Lines{});
    EXPECT_TRUE(label->getBoolAttr(CString("is-hidden")));
    ASSERT_EQ(takeLines(z->updateSelectionArea(20.0 - 7.1, 50.0)), Lines{});
    EXPECT_FALSE(label->getBoolAttr(CString("is-hidden")));
    EXPECT_FLOAT_EQ(label->area()->value(CViewArea::kOuterBorderLeft), float(12.9 + 4.0 * 2.0));
    EXPECT_FLOAT_EQ(label->area()->value(CViewArea::kOuterBorderTop), float(50.0 + 1.0 * 2.0));
    // Not a zoom drag: the label is left alone.
    z->*Access::zoomDrag = false;
    ASSERT_EQ(takeLines(z->updateSelectionArea(20.0, 50.0)), Lines{});
    EXPECT_FALSE(label->getBoolAttr(CString("is-hidden")));
}

} // namespace
} // namespace c_control_surface_scroll_test
} // namespace brm::cstest
