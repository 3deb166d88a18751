// The left press and the moves that follow it: what a press decides from
// its modifiers, the double-click flag and what lies under it, and how the
// point, segment, group, freehand and pan drags move the point records.
// Positions are worked out by hand on the 400 × 200 plot (x = 400 · p,
// y = 200 · (1 − p) in view pixels).
#include "UI/ControlSurface/CControlSurface.h"

#include "UI/Params/CUIParam.h"

#include "ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace brm::cstest {
namespace c_control_surface_press_test {
namespace {

using PointRef = CControlSurfaceStructs::PointRef;

// The tests read a drag's outcome in two places. The point records change with the mouse, while
// the parameters follow at a flush, so a check through point() and one through norm() can rightly
// differ in mid-drag.
class ControlSurfacePressTest : public ControlSurfaceGestureTree {
protected:
    // Reads the live record of layer 0, so the index must be one of its points; after a further
    // mouse event the same reference shows the new position.
    const CControlSurfaceStructs::PointRecord& point(int32_t i) { return *s->layerAt(0)->getPoint(i); }
    bool selectingArea() { return s->*A::isSelectingArea; }
};

// --- Press ----------------------------------------------------------------------------------------------

TEST_F(ControlSurfacePressTest, AltDoubleClickResetsTheZoomOnlyWhenZoomingIsEnabled) {
    ordinary({{0.25, 0.5}});
    s->*A::dblclickAdd = true;
    // Zooming off: an ordinary double-click on empty space adds a point.
    EXPECT_EQ(at("mouse-press", 200.0, 100.0, {{"is-alt", 1}, {"is-double-click", 1}}), Lines{});
    // The count is read normalised and scaled back by 16, so 2/16 gives 2: the point that was set
    // up and the one just added.
    EXPECT_EQ(norm(pcount, 0) * 16.0, 2.0);
    EXPECT_EQ(newSteps(), Lines{"Control point add (1)"});
    EXPECT_EQ(at("mouse-release", 200.0, 100.0), Lines{});
    // Zooming on: no point, no selection change, the drag never begins.
    s->*A::zooming = true;
    // Point 0 is selected first as a witness. An ordinary press on empty space clears the
    // selection, so finding it intact shows that the press was consumed earlier.
    select({{0, 0}});
    EXPECT_EQ(at("mouse-press", 300.0, 100.0, {{"is-alt", 1}, {"is-double-click", 1}}), Lines{});
    EXPECT_EQ(norm(pcount, 0) * 16.0, 2.0);
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 0}}));
    // Both flags stay false because this branch returns before any drag state is set up, so there
    // is no release to pair with the press.
    EXPECT_FALSE(s->dragInfo().active);
    EXPECT_FALSE(s->isPressed());
}

TEST_F(ControlSurfacePressTest, CtrlDoubleClickResetsTheSelectedHeightsOrTheSliderPoint) {
    ordinary({{0.25, 0.8}, {0.75, 0.9}});
    select({{0, 0}, {0, 1}});
    // The press at (10, 10) is far from the markers at (100, 40) and (300, 20). Outside slider
    // mode the reset works on the selection and ignores what lies under the cursor.
    EXPECT_EQ(at("mouse-press", 10.0, 10.0, {{"is-ctrl", 1}, {"is-double-click", 1}}), Lines{});
    // The default of both heights is 0; the press marks the reset.
    EXPECT_EQ(norm(py, 0), 0.0);
    EXPECT_EQ(norm(py, 1), 0.0);
    EXPECT_EQ(norm(px, 1), 0.75) << "x stays";
    EXPECT_TRUE(s->*A::pressResetDone);
    EXPECT_FALSE(s->isPressed());

    // Slider mode: the point under the cursor goes back to its defaults.
    s->*A::pressResetDone = false;
    s->*A::sliderMode = true;
    // The first half left this height at 0, so it is raised to 0.6; otherwise a 0 after the next
    // press would prove nothing. The x of point 0 becomes 0.3 for the same reason, as the value
    // that must survive.
    const double y[4] = {0.6, 0, 0, 0};
    py->setPlainValue(1, y, -1);
    const double x[4] = {0.3, 0, 0, 0};
    px->setPlainValue(0, x, -1);
    // The press aims at (300, 20), the place where point 1 was set up, not at the height 0.6 that
    // was just written.
    EXPECT_EQ(at("mouse-press", px400(0.75), py200(0.9), {{"is-ctrl", 1}, {"is-double-click", 1}}), Lines{});
    EXPECT_EQ(norm(py, 1), 0.0);
    EXPECT_EQ(norm(px, 1), 0.0);
    EXPECT_EQ(norm(px, 0), 0.3) << "only the point under the cursor";
    // The flag was cleared before the slider press and stays clear, so it marks the reset of the
    // selection and not that of a single slider point.
    EXPECT_FALSE(s->*A::pressResetDone);
}

TEST_F(ControlSurfacePressTest, ADoubleClickOnEmptySpaceAtTheMaximumDoesNothingFurther) {
    std::vector<std::pair<double, double>> full;
    // Sixteen points fill the surface to its maximum. They sit in the middle of sixteen equal
    // columns, 25 pixels apart, all at height 0.1, which is row 180.
    for (int i = 0; i < 16; ++i)
        full.push_back({(i + 0.5) / 16.0, 0.1});
    ordinary(full);
    s->*A::dblclickAdd = true;
    select({{0, 3}});
    // (200, 20) lies between the points at x 187.5 and 212.5 and 160 rows above them, so it is
    // empty space. What stops the addition is the full count and not a hit on a marker.
    EXPECT_EQ(at("mouse-press", 200.0, 20.0, {{"is-double-click", 1}}), Lines{});
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 3}}));
    EXPECT_FALSE(selectingArea());
    // At the maximum the press ends here altogether, unlike an addition refused for its position,
    // which goes on as a single press.
    EXPECT_FALSE(s->isPressed());
    EXPECT_EQ(newSteps(), Lines{});
}

TEST_F(ControlSurfacePressTest, ARefusedAdditionContinuesAsASinglePress) {
    // Simple x-y: nothing is added left of the first point.
    simpleXy({{0.1, 0.5}, {0.9, 0.5}});
    s->*A::dblclickAdd = true;
    select({{0, 1}});
    // Pixel 20 is x = 20/400 = 0.05, left of the first point at 0.1, where simple x-y mode takes
    // no new point.
    EXPECT_EQ(at("mouse-press", 20.0, 20.0, {{"is-double-click", 1}}), Lines{});
    // In this mode the points are the elements of one x-y parameter, so its element count is what
    // would have grown.
    EXPECT_EQ(pxy->getElementCount(-1), 2);
    EXPECT_TRUE(selected().empty()) << "the press cleared the selection";
    EXPECT_TRUE(selectingArea());
    EXPECT_TRUE(s->isPressed());
    EXPECT_TRUE(s->dragInfo().active);
}

TEST_F(ControlSurfacePressTest, ShiftOnEmptySpaceStartsAnAreaAndAPressOnASelectedPointKeepsAll) {
    ordinary({{0.25, 0.5}, {0.5, 0.5}, {0.75, 0.5}});
    select({{0, 0}, {0, 2}});
    // (200, 20) is x 0.5 at height 0.9, 80 rows above the middle point, so nothing lies under the
    // cursor.
    EXPECT_EQ(at("mouse-press", 200.0, 20.0, {{"is-shift", 1}}), Lines{});
    EXPECT_TRUE(selectingArea()) << "the selection did not change";
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 0}, {0, 2}}));
    EXPECT_EQ(at("mouse-release", 200.0, 20.0), Lines{});

    // Shift on an unselected point toggles it in: no area.
    select({{0, 0}, {0, 2}});
    EXPECT_EQ(at("mouse-press", px400(0.5), py200(0.5), {{"is-shift", 1}}), Lines{});
    EXPECT_FALSE(selectingArea());
    // A point that is toggled in goes to the end: the list keeps the order of selection and not
    // the order of the point indices.
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 0}, {0, 2}, {0, 1}}));
    EXPECT_EQ(at("mouse-release", px400(0.5), py200(0.5)), Lines{});

    // A plain press on one of several selected points keeps them all.
    select({{0, 0}, {0, 2}});
    // Keeping the others is what lets a following move drag the whole group. Replacing the
    // selection at this moment would leave just the pressed point to move.
    EXPECT_EQ(at("mouse-press", px400(0.75), py200(0.5)), Lines{});
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 0}, {0, 2}}));
    EXPECT_EQ(s->*A::grabbedPoint, (PointRef{0, 2}));
    EXPECT_TRUE(s->isPressed());
    EXPECT_FALSE(selectingArea());
}

TEST_F(ControlSurfacePressTest, CtrlOnEmptySpaceWithNothingSelectedStartsTheSweepWhereAllowed) {
    ordinary({{0.25, 0.5}});
    s->sweep().tempPointFilterMode = 4;
    // The sweep starts (and, the surface having no read-out labels for it,
    // reports that): no area.
    const Lines error = at("mouse-press", 200.0, 20.0, {{"is-ctrl", 1}});
    ASSERT_FALSE(error.empty());
    // The whole report is searched, since the sweep's line need not be the first one.
    EXPECT_NE(std::find_if(error.begin(), error.end(),
                           [](const std::string& l) { return l.find("CControlSurfaceSweep") != std::string::npos; }),
              error.end());
    EXPECT_FALSE(selectingArea()) << "a sweep, not an area";
    // The temporary point is removed by hand so that the release and the presses below do not
    // count as part of a running sweep.
    s->sweep().tempPointElements.clear();
    EXPECT_EQ(at("mouse-release", 200.0, 20.0), Lines{});
    struct Case {
        bool slider;
        bool simpleXy;
        int32_t filterMode;
        const char* what;
    };
    // The first case leaves a sweep mode set, so slider mode alone blocks the sweep; the second
    // has mode -1. Both fall back to the area that a press on empty space starts.
    for (const Case& c : {Case{true, false, 4, "slider mode"}, Case{false, true, -1, "simple x-y, no sweep mode"}}) {
        s->*A::sliderMode = c.slider;
        s->*A::simpleXy = c.simpleXy;
        s->sweep().tempPointFilterMode = c.filterMode;
        EXPECT_EQ(at("mouse-press", 200.0, 20.0, {{"is-ctrl", 1}}), Lines{}) << c.what;
        EXPECT_TRUE(selectingArea()) << c.what;
        // Releasing inside the loop gives the next case a surface without a press or an open area.
        EXPECT_EQ(at("mouse-release", 200.0, 20.0), Lines{}) << c.what;
    }
}

TEST_F(ControlSurfacePressTest, AltWithZoomingStartsAZoomRectangleEvenWithAreasOff) {
    ordinary({{0.25, 0.5}});
    s->*A::areaEnabled = false;
    EXPECT_EQ(at("mouse-press", 200.0, 20.0), Lines{});
    EXPECT_FALSE(selectingArea()) << "areas off: no rectangle";
    // With areas off and nothing hit, a plain press has nothing to drag, so no drag begins either.
    EXPECT_FALSE(s->dragInfo().active);
    EXPECT_EQ(at("mouse-release", 200.0, 20.0), Lines{});
    s->*A::zooming = true;
    EXPECT_EQ(at("mouse-press", 240.0, 50.0, {{"is-alt", 1}}), Lines{});
    EXPECT_TRUE(selectingArea());
    EXPECT_TRUE(s->*A::isZoomDrag);
    EXPECT_EQ((s->*A::zoomStart).x, 0.6);
    // The zoom start is kept as fractions of the plot with y counted from the top: 240/400 = 0.6
    // and 50/200 = 0.25. As a point height the same row would be 0.75.
    EXPECT_EQ((s->*A::zoomStart).y, 0.25);
}

TEST_F(ControlSurfacePressTest, WithNothingSelectedTheDragOffsetStaysAtZero) {
    ordinary({{0.25, 0.5}});
    EXPECT_EQ(at("mouse-press", 200.0, 20.0), Lines{});
    ASSERT_TRUE(s->dragInfo().active);
    // The mouse travels 60 pixels right and 70 down with the drag active, yet the offset stays 0
    // because there is no selected point to carry it.
    EXPECT_EQ(at("mouse-move", 260.0, 90.0, {{"is-button-l", 1}, {"button", 76}}), Lines{});
    EXPECT_EQ(s->dragInfo().offsetX, 0.0);
    EXPECT_EQ(s->dragInfo().offsetY, 0.0);
}

TEST_F(ControlSurfacePressTest, APressDuringASweepGrabsTheTemporaryPoint) {
    ordinary({{0.25, 0.5}, {0.75, 0.5}});
    // A running sweep is imitated by hand: the element entry and the temporary point both name
    // point 1, while the press lands on the marker of point 0.
    s->sweep().tempPointElements.getOrAdd(0)->value = PointRef{0, 1};
    s->sweep().tempPoint = PointRef{0, 1};
    select({{0, 1}});
    EXPECT_EQ(at("mouse-press", px400(0.25), py200(0.5), {{"is-shift", 1}}), Lines{});
    EXPECT_EQ(s->*A::grabbedPoint, (PointRef{0, 1})) << "not the marker under the cursor";
    EXPECT_EQ(s->*A::grabbedSegment, -1);
}

// --- Point drag -----------------------------------------------------------------------------------------

TEST_F(ControlSurfacePressTest, BelowOnePixelNothingMovesAndTheFirstStepWaits) {
    ordinary({{0.25, 0.5}});
    EXPECT_EQ(at("mouse-press", px400(0.25), py200(0.5)), Lines{});
    ASSERT_EQ(selected(), (std::vector<PointRef>{{0, 0}}));
    // The travel is the root of 0.6² + 0.7², about 0.92 pixels, just under the one pixel that
    // starts a move.
    EXPECT_EQ(at("mouse-move", px400(0.25) + 0.6, py200(0.5) + 0.7, {{"is-button-l", 1}, {"button", 76}}), Lines{});
    EXPECT_EQ(point(0).x, 0.25);
    EXPECT_EQ(point(0).y, 0.5);
    EXPECT_EQ(at("mouse-move", px400(0.25) + 40.0, py200(0.5) + 20.0, {{"is-button-l", 1}}), Lines{});
    // The distance counts from the press: 40/400 = 0.1 to the right and 20/200 = 0.1 down. Had the
    // small first move been swallowed, x would end at 0.3485.
    EXPECT_DOUBLE_EQ(point(0).x, 0.35);
    EXPECT_DOUBLE_EQ(point(0).y, 0.4);
    // Nothing reaches the parameters before a flush.
    EXPECT_EQ(norm(px, 0), 0.25);
}

TEST_F(ControlSurfacePressTest, FixedAxesKeepTheirValue) {
    ordinary({{0.25, 0.5}, {0.75, 0.5}});
    s->layerAt(0)->getPoint(0)->isFixedX = true;
    s->layerAt(0)->getPoint(1)->isFixedX = true;
    s->layerAt(0)->getPoint(1)->isFixedY = true;
    select({{0, 0}, {0, 1}});
    EXPECT_EQ(at("mouse-press", px400(0.25), py200(0.5)), Lines{});
    // The same move, 0.1 right and 0.1 up, is offered to both selected points, and the fixed flags
    // are applied per point and per axis.
    EXPECT_EQ(at("mouse-move", px400(0.25) + 40.0, py200(0.5) - 20.0), Lines{});
    EXPECT_EQ(point(0).x, 0.25);
    EXPECT_DOUBLE_EQ(point(0).y, 0.6);
    EXPECT_EQ(point(1).x, 0.75);
    EXPECT_EQ(point(1).y, 0.5);
}

TEST_F(ControlSurfacePressTest, ADragWithBothAxesFixedStillSwitchesTheFilterOn) {
    // A previous-type parameter: point 0's filter is off, its last type 3.
    CAudioParamInfo info;
    floatInfo(info, "gprev", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0", "0", "10");
    info.setVisualName(CString("gprev"));
    // The chain is built from the bottom up: the parameter, the bridge that names it, then the UI
    // parameter that names the bridge.
    defined("audio.gprev", info);
    bridge("gprev-bridge", "audio.gprev");
    CUIParam* pprev = param(owner, "gprev", {{"bridge", "ui.gprev-bridge"}, {"element", "0"}});
    ASSERT_NE(pprev, nullptr);
    ordinary({{0.25, 0.5}});
    s->layerAt(0)->uiParamPrevFilterMode = pprev;
    const double off[4] = {0, 0, 0, 0};
    const double three[4] = {3, 0, 0, 0};
    pmode->setPlainValue(0, off, -1);
    pprev->setPlainValue(0, three, -1);
    pump();
    takeCommands();
    // Commands and steps left over from the setup are dropped here, so that the single step
    // checked below can come from nothing but the drag.
    newSteps();
    s->layerAt(0)->getPoint(0)->isFixedX = true;
    s->layerAt(0)->getPoint(0)->isFixedY = true;

    EXPECT_EQ(at("mouse-press", px400(0.25), py200(0.5)), Lines{});
    ASSERT_EQ(selected(), (std::vector<PointRef>{{0, 0}}));
    // The move is long enough to count as a drag although neither axis can follow. The switch
    // hangs on the drag itself, not on a changed position.
    EXPECT_EQ(at("mouse-move", px400(0.25) + 40.0, py200(0.5) - 20.0, {{"is-button-l", 1}}), Lines{});
    EXPECT_EQ(point(0).x, 0.25);
    EXPECT_EQ(point(0).y, 0.5);
    // The type is read normalised and scaled by 10, so 0.3 stands for type 3.
    EXPECT_DOUBLE_EQ(norm(pmode, 0) * 10.0, 3.0) << "the filter is on again with its last type";
    EXPECT_EQ(newSteps(), Lines{"gmode change (1)"}) << "one step for the switch";
    EXPECT_EQ(at("mouse-release", px400(0.25) + 40.0, py200(0.5) - 20.0), Lines{});
    // The release must neither undo the switch nor switch again.
    EXPECT_DOUBLE_EQ(norm(pmode, 0) * 10.0, 3.0);
}

TEST_F(ControlSurfacePressTest, CtrlFreezesXMidDragAndCtrlAltFreezesY) {
    ordinary({{0.25, 0.5}});
    const double x0 = px400(0.25);
    const double y0 = py200(0.5);
    EXPECT_EQ(at("mouse-press", x0, y0), Lines{});
    EXPECT_EQ(at("mouse-move", x0 + 20.0, y0), Lines{});
    EXPECT_DOUBLE_EQ(point(0).x, 0.3);
    // Ctrl: x stays at 0.3 while the mouse goes on; y still follows.
    EXPECT_EQ(at("mouse-move", x0 + 60.0, y0 - 20.0, {{"is-ctrl", 1}}), Lines{});
    EXPECT_DOUBLE_EQ(point(0).x, 0.3);
    EXPECT_DOUBLE_EQ(point(0).y, 0.6);
    // Without Ctrl x follows again from 0.3: the frozen 40 pixels are gone.
    EXPECT_EQ(at("mouse-move", x0 + 80.0, y0 - 20.0), Lines{});
    EXPECT_DOUBLE_EQ(point(0).x, 0.35);
    // Ctrl+Alt: y frozen at 0.6, x follows.
    EXPECT_EQ(at("mouse-move", x0 + 100.0, y0 - 60.0, {{"is-ctrl", 1}, {"is-alt", 1}}), Lines{});
    // x takes up the 20 pixels travelled since the last move, 0.35 + 20/400 = 0.4. The mouse has
    // gone 60 pixels up in total, which would put y at 0.8 if it were not frozen.
    EXPECT_DOUBLE_EQ(point(0).x, 0.4);
    EXPECT_DOUBLE_EQ(point(0).y, 0.6);
}

TEST_F(ControlSurfacePressTest, AGrabbedSegmentMovesVerticallyAndFreelyWithCtrl) {
    ordinary({{0.25, 0.5}, {0.75, 0.5}});
    auto& seg = s->addSegment();
    seg.first = PointRef{0, 0};
    seg.second = PointRef{0, 1};
    const CAreaRect& r = s->area()->totalRect();
    // The ends are window pixels, hence the added origin of the area, while the point records hold
    // fractions of the plot.
    seg.ends[0] = r.x + px400(0.25);
    seg.ends[1] = r.y + py200(0.5);
    seg.ends[2] = r.x + px400(0.75);
    seg.ends[3] = r.y + py200(0.5);
    for (bool ctrl : {false, true}) {
        // The records go back to the places that the segment's ends were computed from, so the
        // second round starts with line and points in agreement.
        records({{0.25, 0.5}, {0.75, 0.5}});
        select({});
        const double x0 = 200.0;
        // Two pixels below the line: the press has to find the segment by nearness and not by an
        // exact hit.
        const double y0 = py200(0.5) + 2.0;
        EXPECT_EQ(at("mouse-press", x0, y0), Lines{}) << ctrl;
        EXPECT_EQ(s->*A::grabbedSegment, 0) << ctrl;
        // Grabbing a segment selects the points at both its ends, and the drag then moves them as
        // a pair.
        EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 0}, {0, 1}})) << ctrl;
        std::map<std::string, int> flags;
        if (ctrl)
            flags["is-ctrl"] = 1;
        EXPECT_EQ(at("mouse-move", x0 + 40.0, y0 - 20.0, flags), Lines{}) << ctrl;
        // Ctrl works the other way round here than in a point drag: it frees x, which a segment
        // otherwise holds. 40 pixels add 0.1 to both ends.
        EXPECT_DOUBLE_EQ(point(0).x, ctrl ? 0.35 : 0.25) << ctrl;
        EXPECT_DOUBLE_EQ(point(1).x, ctrl ? 0.85 : 0.75) << ctrl;
        EXPECT_DOUBLE_EQ(point(0).y, 0.6) << ctrl;
        EXPECT_DOUBLE_EQ(point(1).y, 0.6) << ctrl;
        EXPECT_EQ(at("mouse-release", x0 + 40.0, y0 - 20.0, flags), Lines{}) << ctrl;
        EXPECT_EQ(s->*A::pickedSegment, -1);
    }
}

TEST_F(ControlSurfacePressTest, MinDistanceAndThePlotLimitHoldTheDraggedPoint) {
    ordinary({{0.25, 0.5}, {0.5, 0.5}, {0.75, 0.5}});
    s->layerAt(0)->minDistance = 0.1;
    EXPECT_EQ(at("mouse-press", px400(0.5), py200(0.5)), Lines{});
    // 80 pixels would take the point to 0.7, but the neighbour at 0.75 less the distance 0.1 holds
    // it at 0.65. On the way back 0.25 is held at 0.35 in the same manner.
    EXPECT_EQ(at("mouse-move", px400(0.5) + 80.0, py200(0.5)), Lines{});
    EXPECT_DOUBLE_EQ(point(1).x, 0.65) << "0.1 left of the next point";
    EXPECT_EQ(at("mouse-move", px400(0.5) - 100.0, py200(0.5)), Lines{});
    EXPECT_DOUBLE_EQ(point(1).x, 0.35) << "0.1 right of the previous point";
    EXPECT_EQ(at("mouse-release", px400(0.5) - 100.0, py200(0.5)), Lines{});

    // (0.25, 0.5) dragged 350 pixels right stops at the plot's edge.
    s->layerAt(0)->minDistance = -1.0;
    ordinary({{0.25, 0.5}});
    EXPECT_EQ(at("mouse-press", px400(0.25), py200(0.5)), Lines{});
    EXPECT_EQ(at("mouse-move", px400(0.25) + 350.0, py200(0.5)), Lines{});
    // The offset itself is cut and not just the drawn position: from x 0.25 the edge is (1 − 0.25)
    // · 400 = 300 pixels away.
    EXPECT_EQ(s->dragInfo().offsetX, 300.0);
    EXPECT_DOUBLE_EQ(point(0).x, 1.0);
}

TEST_F(ControlSurfacePressTest, AGroupShiftEndsWithAltAndStaysInsideThePlot) {
    ordinary({{0.25, 0.5}, {0.75, 0.3}});
    select({{0, 0}, {0, 1}});
    const double x0 = px400(0.25);
    const double y0 = py200(0.5);
    const std::map<std::string, int> shift{{"is-button-l", 1}, {"button", 76}, {"is-alt", 1}};
    EXPECT_EQ(at("mouse-press", x0, y0), Lines{});
    // The first move with Alt begins the shift where the mouse is.
    EXPECT_EQ(at("mouse-move", x0, y0, shift), Lines{});
    EXPECT_TRUE(s->*A::isGroupShifting);
    // 40 pixels right add 0.1 to both points. The 40 pixels up are ignored, since a group shift
    // works along x alone.
    EXPECT_EQ(at("mouse-move", x0 + 40.0, y0 - 40.0, shift), Lines{});
    EXPECT_DOUBLE_EQ(point(0).x, 0.35);
    EXPECT_DOUBLE_EQ(point(1).x, 0.85);
    EXPECT_EQ(point(0).y, 0.5) << "y never changes";
    EXPECT_EQ(point(1).y, 0.3);
    // Further right the last point reaches 1 and the shift stops there.
    EXPECT_EQ(at("mouse-move", x0 + 200.0, y0, shift), Lines{});
    EXPECT_DOUBLE_EQ(point(1).x, 1.0);
    // This one step carries point 0 the full 160 pixels, 0.35 + 0.4 = 0.75, while point 1 would
    // come to 1.25 and is held at 1.
    EXPECT_DOUBLE_EQ(point(0).x, 0.75);
    // With point 1 already at the edge, 60 further pixels move neither point, so point 0 does not
    // close up on it.
    EXPECT_EQ(at("mouse-move", x0 + 260.0, y0, shift), Lines{});
    EXPECT_DOUBLE_EQ(point(1).x, 1.0);
    EXPECT_DOUBLE_EQ(point(0).x, 0.75);
    // Alt released: the shift ends, the points stay where they are.
    EXPECT_EQ(at("mouse-move", x0 + 260.0, y0, {{"is-button-l", 1}, {"button", 76}}), Lines{});
    EXPECT_FALSE(s->*A::isGroupShifting);
    EXPECT_FALSE(s->groupShiftDrag().active);
    EXPECT_DOUBLE_EQ(point(0).x, 0.75);
    EXPECT_EQ(at("mouse-release", x0 + 260.0, y0), Lines{});
    // The release has flushed the records, so the parameters now hold the shifted positions.
    EXPECT_DOUBLE_EQ(norm(px, 0), 0.75);
    EXPECT_DOUBLE_EQ(norm(px, 1), 1.0);
}

// --- Freehand and pan -------------------------------------------------------------------------------------

TEST_F(ControlSurfacePressTest, AFreehandStrokeStartsAfterThreePixelsAndSetsCrossedPoints) {
    // Five points stand 100 pixels apart, so a single long move can cross several of them.
    simpleXy({{0.0, 0.5}, {0.25, 0.5}, {0.5, 0.5}, {0.75, 0.5}, {1.0, 0.5}});
    s->layerAt(0)->isFreeformDrawing = true;
    s->layerAt(0)->isVertical = true;
    // The press at x 20, height 0.9: inside no cell (cells are 100 px wide).
    EXPECT_EQ(at("mouse-press", 20.0, py200(0.9)), Lines{});
    EXPECT_TRUE(s->*A::isFreehandStroke);
    // A stroke grabs no point, so the surface does not count as pressed even though the button is
    // down.
    EXPECT_FALSE(s->isPressed());
    // 2 pixels of travel: nothing yet.
    EXPECT_EQ(at("mouse-move", 22.0, py200(0.9)), Lines{});
    EXPECT_EQ(point(0).y, 0.5);
    // One jump across points 1 and 2 into the cell of point 3 (x 300):
    // crossed points take the stroke's height where it crossed them.
    EXPECT_EQ(at("mouse-move", 320.0, py200(0.1)), Lines{});
    // From (22, 0.9) to (320, 0.1): at x 100 t = 78/298, at x 200 t = 178/298.
    EXPECT_NEAR(point(1).y, 0.9 - 0.8 * 78.0 / 298.0, 1e-12);
    EXPECT_NEAR(point(2).y, 0.9 - 0.8 * 178.0 / 298.0, 1e-12);
    EXPECT_NEAR(point(3).y, 0.1, 1e-12) << "the cell under the mouse takes the current height";
    // Point 4 at x 400 lies beyond the mouse at x 320 and must keep its height.
    EXPECT_EQ(point(4).y, 0.5);
    EXPECT_NEAR(point(0).y, 0.5, 1e-12) << "the start was in no cell";
    EXPECT_EQ(at("mouse-release", 320.0, py200(0.1)), Lines{});
    EXPECT_FALSE(s->*A::isFreehandStroke);
    // After the release the stroke has reached the parameter: element 2, and in it the second
    // value, the height.
    EXPECT_NEAR(norm(pxy, 2, 1), 0.9 - 0.8 * 178.0 / 298.0, 1e-9);
}

} // namespace
} // namespace c_control_surface_press_test
} // namespace brm::cstest
