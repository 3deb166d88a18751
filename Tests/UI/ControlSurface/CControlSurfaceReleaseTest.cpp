// The left release: clicks and their selection, picked segments, area
// selection, one undo step per gesture named by the selection count, the
// cursor put back on the grabbed point, the pending moves written before
// the step is committed, and a failing step that still leaves the surface
// idle with the cursor shown.
#include "UI/ControlSurface/CControlSurface.h"

#include "UI/View/CGlobalSettings.h"
#include "UI/Params/CUIParam.h"

#include "ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace brm::cstest {
namespace c_control_surface_release_test {
namespace {

using PointRef = CControlSurfaceStructs::PointRef;

// Drives a control surface with press, move and release events and checks what the release leaves
// behind: selection, parameter values, recorded commands, undo steps and cursor state. An event
// helper returns error lines, so comparing with an empty Lines{} asserts that the event ran
// without error. The coordinates fit a surface of 400 by 200 pixels with y growing upwards in
// value, so 40 pixels right adds 0.1 to x and 20 pixels up adds 0.1 to y. newSteps() and
// takeCommands() hand over what has gathered since their last call, so where they are called
// decides which event a check covers.
class ControlSurfaceReleaseTest : public ControlSurfaceGestureTree {
protected:
    /// The release event at (x, y) while the pointer the drag follows stays
    /// where the last move left it.
    Lines releaseAt(double x, double y, const std::map<std::string, int>& flags = {}) {
        return mouse(s, "mouse-release", x, y, flags);
    }
    double reset() { return norm(preset, 0); }
    // Searching backwards from position 0 can match at index 0 alone, so this is a prefix test
    // that ignores whatever the recorded call holds after the name. The count runs from the last
    // clearCalls(), which a test has to place just before the event it wants to measure.
    int cursorWarps() {
        const auto& calls = windows.calls();
        return int(std::count_if(calls.begin(), calls.end(),
                                 [](const std::string& c) { return c.rfind("setCursorPos", 0) == 0; }));
    }
};

TEST_F(ControlSurfaceReleaseTest, TheReleaseOfACtrlDoubleClickResetOnlyClearsTheMark) {
    ordinary({{0.25, 0.8}, {0.75, 0.5}});
    select({{0, 0}});
    EXPECT_EQ(at("mouse-press", 300.0, 20.0, {{"is-ctrl", 1}, {"is-double-click", 1}}), Lines{});
    // Taking the steps and the commands here empties both records, so the later check for no
    // commands speaks for the release alone and not for the reset done by the press.
    const Lines steps = newSteps();
    EXPECT_EQ(steps.size(), 1u) << "the reset's own step";
    takeCommands();
    EXPECT_EQ(at("mouse-release", 300.0, 20.0), Lines{});
    EXPECT_FALSE(s->*A::pressResetDone);
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 0}}));
    EXPECT_EQ(takeCommands(), Lines{}) << "no commit, nothing written";
}

// The clicks build on one another: each starts from the selection the previous one left. The same
// empty spot is clicked twice, first with {0, 1} selected and then with nothing selected, and just
// the second click brings the reset parameter from 1 to 0.
TEST_F(ControlSurfaceReleaseTest, AClickKeepsSelectsOrClearsAndOnEmptySpaceResetsTheLayer) {
    ordinary({{0.25, 0.5}, {0.5, 0.5}, {0.75, 0.5}});
    // On one of several selected points: all stay.
    select({{0, 0}, {0, 2}});
    EXPECT_EQ(at("mouse-press", px400(0.75), py200(0.5)), Lines{});
    EXPECT_EQ(releaseAt(px400(0.75), py200(0.5)), Lines{});
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 0}, {0, 2}}));
    // On another point: it alone.
    EXPECT_EQ(at("mouse-press", px400(0.5), py200(0.5)), Lines{});
    EXPECT_EQ(releaseAt(px400(0.5), py200(0.5)), Lines{});
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 1}}));
    // On empty space with a selection at the press: cleared, no reset.
    EXPECT_EQ(at("mouse-press", 200.0, 20.0), Lines{});
    EXPECT_EQ(releaseAt(200.0, 20.0), Lines{});
    EXPECT_TRUE(selected().empty());
    EXPECT_EQ(reset(), 1.0);
    // Nothing selected at the press: the layer's reset parameter goes to 0.
    EXPECT_EQ(at("mouse-press", 200.0, 20.0), Lines{});
    EXPECT_EQ(releaseAt(200.0, 20.0), Lines{});
    EXPECT_EQ(reset(), 0.0);
    // Alt keeps the reset parameter.
    const double one[4] = {1, 0, 0, 0};
    // The previous click left the parameter at 0, so it has to go back to 1 before the alt click
    // can show that the value is kept. The selection is still empty, which leaves alt as the
    // difference between the two clicks.
    preset->setPlainValue(0, one, -1);
    EXPECT_EQ(at("mouse-press", 200.0, 20.0), Lines{});
    EXPECT_EQ(releaseAt(200.0, 20.0, {{"is-alt", 1}}), Lines{});
    EXPECT_EQ(reset(), 1.0);
}

// The distance that counts is the one the moves covered, not the one to the release position. The
// release comes 200 pixels from the press in each case, yet 0.99 pixels of movement is still a
// click and selects {0, 1}, while exactly 1.0 is a drag and keeps {0, 0}. With shift on the press
// even no movement is not a click: the selection ends empty instead of holding {0, 1}.
TEST_F(ControlSurfaceReleaseTest, BelowOnePixelOfDragIsAClickButNeverWithShift) {
    // A click at the release position on the other point selects it; a
    // drag keeps the pressed one.
    struct Case {
        double moved;
        bool shift;
        std::vector<PointRef> after;
    };
    for (const Case& c : {Case{0.99, false, {{0, 1}}}, Case{1.0, false, {{0, 0}}}, Case{0.0, true, {}}}) {
        // The points are laid out afresh in each round, because a drag in one round may have moved
        // the point that the next one presses.
        ordinary({{0.25, 0.5}, {0.75, 0.5}});
        select({{0, 0}});
        std::map<std::string, int> flags;
        if (c.shift)
            flags["is-shift"] = 1;
        EXPECT_EQ(at("mouse-press", px400(0.25), py200(0.5), flags), Lines{}) << c.moved;
        EXPECT_EQ(at("mouse-move", px400(0.25) + c.moved, py200(0.5)), Lines{}) << c.moved;
        EXPECT_EQ(releaseAt(px400(0.75), py200(0.5)), Lines{}) << c.moved;
        EXPECT_EQ(selected(), c.after) << c.moved << " " << c.shift;
    }
}

// The double click adds a third element in the middle, and the release comes at that same spot,
// where an ordinary click on a point would select it. The selection stays empty, and the reference
// to the last added point is no longer valid afterwards.
TEST_F(ControlSurfaceReleaseTest, TheReleaseOfASimpleXyAdditionPicksNothing) {
    simpleXy({{0.0, 0.5}, {1.0, 0.5}});
    s->*A::dblclickAdd = true;
    EXPECT_EQ(at("mouse-press", 200.0, 100.0, {{"is-double-click", 1}}), Lines{});
    EXPECT_EQ(pxy->getElementCount(-1), 3);
    markers();
    EXPECT_EQ(releaseAt(200.0, 100.0), Lines{});
    EXPECT_TRUE(selected().empty());
    EXPECT_FALSE(s->isPointRefValid(s->lastAddedPoint()));
}

TEST_F(ControlSurfaceReleaseTest, APickedSegmentGivesTheSelectionBack) {
    ordinary({{0.25, 0.5}, {0.5, 0.5}, {0.75, 0.5}});
    // The segment is set up by hand between points 0 and 1. Its ends include the origin of the
    // area's rectangle, whereas the event positions passed to at() do not, hence the added r.x and
    // r.y.
    auto& seg = s->addSegment();
    seg.first = PointRef{0, 0};
    seg.second = PointRef{0, 1};
    const CAreaRect& r = s->area()->totalRect();
    seg.ends[0] = r.x + px400(0.25);
    seg.ends[1] = r.y + py200(0.5);
    seg.ends[2] = r.x + px400(0.5);
    seg.ends[3] = r.y + py200(0.5);
    // Point 2 is no end of the segment, so the selection during the drag and the one given back
    // after it cannot be confused.
    select({{0, 2}});
    EXPECT_EQ(at("mouse-press", 150.0, py200(0.5) + 1.0), Lines{});
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 0}, {0, 1}}));
    // From one pixel below the line to 19 above it is 20 pixels up, or 20 / 200 = 0.1, which takes
    // both ends from 0.5 to 0.6.
    EXPECT_EQ(at("mouse-move", 150.0, py200(0.5) - 19.0), Lines{});
    EXPECT_EQ(at("mouse-release", 150.0, py200(0.5) - 19.0), Lines{});
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 2}}));
    EXPECT_DOUBLE_EQ(norm(py, 0), 0.6);
    EXPECT_DOUBLE_EQ(norm(py, 1), 0.6);
    EXPECT_EQ(newSteps(), Lines{"Control point position change (1)"}) << "one selected point after the release";
}

TEST_F(ControlSurfaceReleaseTest, AnAreaSelectsMarkersWithinSevenPixelsOnEditableLayers) {
    ordinary({{0.2375, 0.5}, {0.23, 0.5}, {0.5, 0.5}, {0.9, 0.5}});
    ASSERT_EQ(s->addLayer(CString("b")), 1);
    // The second layer's point lies on the same spot as {0, 2}, inside the area. It is missing
    // from the expected selection, so a hit by position is not enough to be selected.
    s->layerAt(1)->pointCount = 1;
    s->layerAt(1)->getPoint(0)->x = 0.5;
    s->layerAt(1)->getPoint(0)->y = 0.5;
    markers();
    struct Case {
        double rect[4];
        std::vector<PointRef> want;
    };
    // Markers at x 95, 92, 200 and 360, all at y 100.
    for (const Case& c : {Case{{102.0, 60.0, 200.0, 80.0}, {{0, 0}, {0, 2}}}, Case{{102.0, 60.0, 0.0, 80.0}, {}}}) {
        select({});
        EXPECT_EQ(at("mouse-press", 102.0, 60.0), Lines{});
        ASSERT_TRUE(s->*A::isSelectingArea);
        std::copy(c.rect, c.rect + 4, s->*A::selectionRect);
        EXPECT_EQ(at("mouse-move", 302.0, 140.0), Lines{});
        // Written again after the move, so that the release works on the case's own rectangle even
        // if the move has set one from the pointer.
        std::copy(c.rect, c.rect + 4, s->*A::selectionRect);
        EXPECT_EQ(at("mouse-release", 302.0, 140.0), Lines{});
        EXPECT_EQ(selected(), c.want) << c.rect[2];
    }
}

TEST_F(ControlSurfaceReleaseTest, TheUndoStepIsNamedByTheSelectionCount) {
    struct Case {
        std::vector<PointRef> selection;
        const char* step;
    };
    for (const Case& c : {Case{{{0, 0}}, "Control point position change (1)"},
                          Case{{{0, 0}, {0, 1}}, "Control points group position change (1)"}}) {
        // Both cases need the same start, since the drag changes point 0 from (0.25, 0.5) to
        // (0.35, 0.6).
        ordinary({{0.25, 0.5}, {0.5, 0.4}});
        select(c.selection);
        EXPECT_EQ(at("mouse-press", px400(0.25), py200(0.5)), Lines{});
        EXPECT_EQ(at("mouse-move", px400(0.25) + 40.0, py200(0.5) - 20.0), Lines{});
        EXPECT_EQ(at("mouse-release", px400(0.25) + 40.0, py200(0.5) - 20.0), Lines{});
        EXPECT_EQ(newSteps(), Lines{c.step});
        EXPECT_DOUBLE_EQ(norm(px, 0), 0.35);
        EXPECT_DOUBLE_EQ(norm(py, 0), 0.6);
    }
    // A click, an area and an empty drag leave no step.
    EXPECT_EQ(at("mouse-press", 200.0, 20.0), Lines{});
    EXPECT_EQ(at("mouse-move", 260.0, 80.0), Lines{});
    EXPECT_EQ(at("mouse-release", 260.0, 80.0), Lines{});
    EXPECT_EQ(newSteps(), Lines{});
}

TEST_F(ControlSurfaceReleaseTest, WithoutAnUpdateTimerTheReleaseWritesTheFinalValuesIntoItsOwnStep) {
    // Setting the rate to 0 leaves no update timer, so the values stay pending through the moves
    // and the release has to write them itself.
    ASSERT_EQ(takeLines(s->setAttrInt(CString("update-fps"), 0, true)), Lines{});
    ASSERT_EQ(s->*A::updateTimer, nullptr);
    ordinary({{0.25, 0.5}});
    EXPECT_EQ(at("mouse-press", px400(0.25), py200(0.5)), Lines{});
    EXPECT_EQ(takeCommands(), Lines{"change-param"}) << "the selected-point number";
    EXPECT_EQ(at("mouse-move", px400(0.25) + 20.0, py200(0.5)), Lines{});
    EXPECT_EQ(at("mouse-move", px400(0.25) + 40.0, py200(0.5) - 20.0), Lines{});
    EXPECT_EQ(takeCommands(), Lines{}) << "nothing written while moving";
    EXPECT_EQ(at("mouse-release", px400(0.25) + 40.0, py200(0.5) - 20.0), Lines{});
    const Lines commands = takeCommands();
    const auto submit = std::find(commands.begin(), commands.end(), "submit-undo-data");
    ASSERT_NE(submit, commands.end());
    const auto lastChange = std::find(commands.rbegin(), commands.rend(), "change-param");
    ASSERT_NE(lastChange, commands.rend());
    // The reverse iterator is turned into a forward index. With a change, a change and a submit,
    // the last change is one step from rbegin, so 3 - 1 - 1 = 1, which is below the submit's index
    // 2. Both searches are asserted first, because an end iterator would make the comparison
    // meaningless.
    EXPECT_LT(commands.rend() - lastChange - 1, submit - commands.begin()) << "the writes belong to the step";
    EXPECT_EQ(newSteps(), Lines{"Control point position change (1)"});
    EXPECT_DOUBLE_EQ(norm(px, 0), 0.35);
    EXPECT_DOUBLE_EQ(norm(py, 0), 0.6);
    // The next gesture starts with nothing pending: a click leaves no step.
    EXPECT_EQ(at("mouse-press", px400(0.35), py200(0.6)), Lines{});
    EXPECT_EQ(at("mouse-release", px400(0.35), py200(0.6)), Lines{});
    EXPECT_EQ(newSteps(), Lines{});
}

TEST_F(ControlSurfaceReleaseTest, AFinishedSweepLeavesNoUndoEntry) {
    // The unit labels the sweep retitles.
    for (const char* name : {"units-x", "units-y"}) {
        ASSERT_NE(UIParamTree::make<CView>(mainView, "test:cs-view", name, {}), nullptr);
        // Index 6 of the name is its last letter, x or y, so "units-x" gives the attribute
        // "label-units-x".
        const std::string attr = std::string("label-units-") + name[6];
        ASSERT_EQ(takeLines(s->setAttrLiteral(CString(attr.c_str()), CString(("ui.main." + std::string(name)).c_str()),
                                              true)),
                  Lines{});
    }
    ordinary({{0.25, 0.5}});
    s->sweep().tempPointFilterMode = 4;
    // Ctrl on empty space with nothing selected: the sweep's temporary
    // point, grabbed and dragged; the release ends the sweep.
    EXPECT_EQ(at("mouse-press", 200.0, 100.0, {{"is-ctrl", 1}}), Lines{});
    ASSERT_GT(s->sweep().tempPointElements.count(), 0);
    // Copied by value, so the reference used in the checks does not change along with the sweep's
    // own state.
    const PointRef temp = s->sweep().tempPoint;
    ASSERT_EQ(s->*A::grabbedPoint, temp);
    EXPECT_EQ(s->layerAt(0)->pointCount, 2);
    EXPECT_EQ(at("mouse-move", 240.0, 80.0, {{"is-button-l", 1}, {"button", 76}}), Lines{});
    EXPECT_DOUBLE_EQ(s->layerAt(0)->getPoint(temp.point)->x, 0.6) << "the temporary point follows the drag";
    EXPECT_EQ(at("mouse-release", 240.0, 80.0), Lines{});
    EXPECT_EQ(s->sweep().tempPointElements.count(), 0) << "the sweep ended";
    EXPECT_EQ(s->layerAt(0)->pointCount, 1);
    // The count parameter is normalized over 16, so multiplying by 16 gives the number of points.
    // It is checked beside the layer's pointCount because both have to be back at 1.
    EXPECT_EQ(norm(pcount, 0) * 16.0, 1.0);
    EXPECT_EQ(newSteps(), Lines{}) << "no entry in the history";
}

TEST_F(ControlSurfaceReleaseTest, TheCursorReturnsToTheGrabbedPointExceptInTabletMode) {
    for (bool tablet : {false, true}) {
        auto* settings = dynamic_cast<CGlobalSettings*>(ui->resolvePath(CString(".global-settings")));
        ASSERT_NE(settings, nullptr);
        ASSERT_EQ(takeLines(settings->setAttrInt(CString("tablet-mode"), tablet ? 1 : 0, true)), Lines{});
        ASSERT_EQ(settings->tabletMode(), tablet);
        ordinary({{0.25, 0.5}});
        // Grabbed 3 pixels right of the marker's centre.
        EXPECT_EQ(at("mouse-press", px400(0.25) + 3.0, py200(0.5)), Lines{}) << tablet;
        EXPECT_EQ(at("mouse-move", px400(0.25) + 43.0, py200(0.5)), Lines{}) << tablet;
        EXPECT_EQ(tablet, hid().cursorShown) << "the drag hides the cursor";
        // Drops the calls recorded during the press and the move, so the count below covers the
        // release alone.
        windows.clearCalls();
        // The release is far from the point on purpose: the cursor has to return to the grabbed
        // place at 143, not stay at 390.
        EXPECT_EQ(at("mouse-release", 390.0, 150.0), Lines{}) << tablet;
        EXPECT_TRUE(hid().cursorShown) << tablet;
        if (tablet) {
            EXPECT_EQ(cursorWarps(), 0);
        } else {
            // Window (10, 20) + the point at 0.35 (140, 100) + the 3 pixels.
            EXPECT_EQ(cursorWarps(), 1);
            EXPECT_EQ(hid().x, 10.0 + 140.0 + 3.0);
            EXPECT_EQ(hid().y, 20.0 + 100.0);
        }
    }
}

TEST_F(ControlSurfaceReleaseTest, AFailingFocusLostNoticeStillEndsTheGestureWithTheCursorShown) {
    ordinary({{0.25, 0.5}, {0.75, 0.5}});
    select({{0, 0}, {0, 1}});
    EXPECT_EQ(at("mouse-press", px400(0.25), py200(0.5)), Lines{});
    EXPECT_EQ(at("mouse-move", px400(0.25) + 20.0, py200(0.5)), Lines{});
    const std::map<std::string, int> shift{{"is-button-l", 1}, {"is-button-r", 1}, {"button", 76}};
    // The position is unchanged and just the button flags differ, so this move adds no distance of
    // its own. The next one adds 10 pixels to the 20 already dragged.
    EXPECT_EQ(at("mouse-move", px400(0.25) + 20.0, py200(0.5), shift), Lines{});
    EXPECT_EQ(at("mouse-move", px400(0.25) + 30.0, py200(0.5), shift), Lines{});
    ASSERT_TRUE(s->*A::isGroupShifting);
    ASSERT_FALSE(hid().cursorShown);
    // The root view's window names a view without a "focus-lost" event.
    const CString window(mainView->getAttr(CString("window")));
    mainView->setAttr(CString("window"), CString("ui.main.plain"), true).drop();
    const Lines error = at("mouse-release", px400(0.25) + 30.0, py200(0.5));
    // The window name is put back before the checks, because a failing ASSERT leaves the test body
    // at once and would skip the restoring.
    mainView->setAttr(CString("window"), window, true).drop();
    ASSERT_FALSE(error.empty());
    EXPECT_NE(error.front().find("focus-lost"), std::string::npos) << error.front();
    EXPECT_FALSE(s->dragInfo().active);
    EXPECT_FALSE(s->groupShiftDrag().active);
    EXPECT_FALSE(s->*A::isGroupShifting);
    EXPECT_FALSE(s->isPressed());
    EXPECT_TRUE(hid().cursorShown);
    EXPECT_EQ(hid().handlers.count(), 0);
    // The moves were written before the failing step.
    EXPECT_DOUBLE_EQ(norm(px, 0), 0.325);
}

} // namespace
} // namespace c_control_surface_release_test
} // namespace brm::cstest
