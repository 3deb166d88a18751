// Mouse-drag tracking on the Offscreen window layer: steps and the fine
// factor, the two limit modes, bounds and locks, followers, cursor wrapping,
// centring, hiding and returning, tablet mode, a missing settings object,
// and drags whose control or whole editor goes away in the middle.
//
// The views come from a compiled test document (DragDoc.xml): a main window
// at (860, 490) on a 1920 × 1080 desktop with "ctl" at (50, 20), 40 × 10
// pixels, so "ctl" covers the screen rectangle 910…950 × 510…520. The
// pointer is set on the editor's input record directly, as the window does
// before the views see a mouse move; cursor moves and show or hide calls are
// read from the window layer's call record.
#include "UI/View/CDragInfo.h"

#include "../ViewAreaLayoutTestSupport.h"
#include "Core/Application/CApplication.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/View/CView.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Window/CWindowSharedData.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace brm::resources {
// Drives CDragInfo by hand and checks what it computes and what it does to the cursor. Each test
// opens a fresh editor, writes a pointer position into the editor's input record, calls
// updateDrag, and compares step, offset, total and last position with worked numbers. Wrapping,
// centring and stopping are checked through the cursor calls that the window layer recorded. The
// window layer and the flag that skips a mouse move outlive the editor, so setup brings both to a
// known state. Teardown then checks that window count and cursor counter are back at their earlier
// values.
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_drag_info_test {
namespace {

using namespace brm;
using test::errorLines;
using test::logLines;
using test::ScopedUiScale;

/// A control that holds two drags, as the control surface does.
struct DragView : CView {
    // Leads when a test needs two linked drags in one control; the other member then follows it.
    CDragInfo drag;
    CDragInfo second;
};

// Builds the record on the first call and returns the same pointer afterwards, so every setup
// registers the tag with one and the same record. Only the events of CView are entered, as
// DragView adds none.
CObjectClassRecord* dragViewRecord() {
    static CObjectClassRecord* r = [] {
        auto* rec = new CObjectClassRecord();
        CView::registerEvents(rec);
        return rec;
    }();
    return r;
}

/// The fine factor for a "shift-key-precision" of v, from its formula in
/// long double: 1 / (1.5 × (20/3)^v).
double fineFactorFor(long double v) { return double(1.0L / (1.5L * std::pow(20.0L / 3.0L, v))); }

class DragTest : public ::testing::Test {
public:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    // Optional so that the scale can be set after the library has started and be undone in
    // TearDown before the library stops, instead of living as long as the fixture object.
    std::optional<ScopedUiScale> scale;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));

    void SetUp() override {
        platform::setWindowSystem(&windows);
        windows.setDesktop(platform::Rect{0, 0, 1920, 1080});
        windows.clearMonitors();
        windows.addMonitor(platform::Rect{0, 0, 1920, 1080}, platform::Rect{0, 0, 1920, 1080});
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-drag-XXXXXX"));
        setDebugLogPath(nullptr);
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(CObject::registerCreator("test:drag-view", &createObjectOf<DragView>, dragViewRecord()), nullptr);
        // Runs work still queued from before, so that it cannot act on the editor opened below.
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);
        // Both counts are taken before the editor exists; TearDown compares against them, so a
        // window or a hidden cursor left by the test shows up as a difference.
        m_windowsBefore = windows.windowCount();
        m_cursorBefore = windows.cursorCounter();

        CError e = CApplication::instance()->initRootObject(editor, CString("DragDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(main(), nullptr);
        // The tests use literal screen positions, which hold only for this layout: 860 + 50 = 910
        // is the view's left edge, 490 + 20 = 510 its top edge. Checking it here makes a changed
        // document fail in setup, not as wrong numbers later.
        ASSERT_EQ(main()->actualX, 860.0);
        ASSERT_EQ(main()->actualY, 490.0);
        const CAreaRect& clip = ctl().area()->clipRect();
        ASSERT_EQ(clip.x, 50.0);
        ASSERT_EQ(clip.y, 20.0);
        ASSERT_EQ(clip.width, 40.0);
        ASSERT_EQ(clip.height, 10.0);
        // The window system outlives each test: put its cursor where the record starts so a move
        // left queued by an earlier test's warp cannot move the record after the test begins.
        windows.setCursorPos(930.0, 515.0);
        // Delivers the move queued by the call above before the record is set, so that the values
        // written next are the ones the test starts from.
        windows.pump();
        setPointer(930.0, 515.0);
        // This flag is not part of the editor, so a warp in an earlier test could have left it
        // set.
        setSkipNextMouseMove(false);
        // The cursor placement above was itself recorded; without clearing, it would head the call
        // list of every test that compares exact calls.
        windows.clearCalls();
        log.clear();
    }
    void TearDown() override {
        // Null when setup failed early or when the test released the editor itself, which it must
        // mark by clearing the pointer.
        if (editor)
            CObject::releaseTree(editor);
        // Checked after the release, since the editor's windows and running drags end with its
        // tree.
        EXPECT_EQ(windows.windowCount(), m_windowsBefore) << "every native window is destroyed";
        EXPECT_EQ(windows.cursorCounter(), m_cursorBefore) << "the cursor is left shown";
        scale.reset();
        platform::Dispatcher::current().pump();
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    // Gives null when there is no editor, when the path leads nowhere, or when the object found is
    // of another type, so one check covers all three cases.
    template <class T>
    T* object(const std::string& path) {
        return editor ? dynamic_cast<T*>(editor->resolvePath(CString(path.c_str()))) : nullptr;
    }
    CWindowRenderer* main() { return object<CWindowRenderer>("ui.main.window-renderer"); }
    // Looks the view up on each call and dereferences the result, so it may be used only while the
    // view exists. Once a test has released this view, it goes on with other() alone.
    DragView& ctl() { return *object<DragView>("ui.main.ctl"); }
    DragView& other() { return *object<DragView>("ui.main.other"); }
    // The record lives inside the shared window data, so it can be read only until that object or
    // the editor is released.
    CHIDInfo& hid() { return object<CWindowSharedData>("ui.window-shared-data")->hidInfo(); }
    CGlobalSettings& settings() { return *object<CGlobalSettings>("ui.global-settings"); }

    /// The pointer as the window reads a mouse move into the record.
    void setPointer(double x, double y) {
        // Both pairs get the same value, so the tracked position, from which a drag takes its
        // origin and its steps, agrees with the pointer.
        hid().x = hid().trackedX = x;
        hid().y = hid().trackedY = y;
    }
    void setFinePrecision(const char* value) {
        ASSERT_EQ(settings().setAttr(CString("shift-key-precision"), CString(value), true), nullptr);
    }
    void setTabletMode(bool on) {
        ASSERT_EQ(settings().setAttr(CString("tablet-mode"), CString(on ? "true" : "false"), true), nullptr);
    }
    /// Moves the pointer by (dx, dy) and runs one step of `drag`.
    void step(CDragInfo& drag, double dx, double dy, bool fine = false) {
        // Adds to the tracked position and not to the last value a test wrote. After a warp to 950
        // a step of 1 therefore puts the pointer at 951, and the drag sees a move of 1.
        setPointer(hid().trackedX + dx, hid().trackedY + dy);
        drag.updateDrag(fine);
    }
    /// The window layer's cursor calls since the last clear: "setCursorPos
    /// x,y", "show" and "hide".
    std::vector<std::string> cursorCalls() const {
        // Keeps the order of the calls and drops all other window calls, so a test can compare the
        // whole list: a missing, extra or misplaced cursor call fails.
        std::vector<std::string> out;
        for (const std::string& call : windows.calls()) {
            if (call.rfind("setCursorPos", 0) == 0)
                out.push_back(call);
            else if (call.rfind("showCursor", 0) == 0)
                out.push_back(call.find(" show ") != std::string::npos ? "show" : "hide");
        }
        return out;
    }
    // Compares addresses, so a drag entered twice in the record counts as 2; the tests use this to
    // show that a restart adds no second entry.
    int handlerCount(const CDragInfo& drag) {
        int n = 0;
        for (CHIDInfoUpdateHandler* h : hid().handlers)
            n += h == &drag ? 1 : 0;
        return n;
    }

private:
    int m_windowsBefore = 0;
    int m_cursorBefore = 0;
};

using Lines = std::vector<std::string>;

// --- State -----------------------------------------------------------------------------------

TEST_F(DragTest, AnInactiveDragChangesNothing) {
    // Never started, so it has neither view nor leader; each call below must return without
    // touching either and leave the numbers at 0.
    CDragInfo fresh;
    EXPECT_FALSE(fresh.active);
    EXPECT_EQ(fresh.view, nullptr);
    EXPECT_EQ(fresh.leader, nullptr);
    EXPECT_FALSE(fresh.hasMinX || fresh.hasMinY || fresh.hasMaxX || fresh.hasMaxY);
    fresh.updateDrag(true);
    fresh.resetDrag();
    fresh.wrapCursor(true);
    fresh.wrapCursor(false);
    EXPECT_EQ(fresh.stepX, 0.0);
    EXPECT_EQ(fresh.offsetX, 0.0);
    EXPECT_EQ(fresh.totalX, 0.0);
    EXPECT_EQ(fresh.lastX, 0.0);

    // A stopped drag: the pointer far outside the view, every flag set.
    CDragInfo& drag = ctl().drag;
    ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {.hideCursor = true, .returnCursor = true}), nullptr);
    step(drag, 4.0, 2.0);
    drag.resetDrag();
    // The stop has just returned and shown the cursor. Those calls are dropped so that the list
    // below holds only what the stopped drag does.
    windows.clearCalls();
    // For a running drag this position would cause a step of hundreds of pixels and a wrap on both
    // axes.
    setPointer(1500.0, 900.0);
    drag.updateDrag(false);
    drag.wrapCursor(false);
    drag.wrapCursor(true);
    drag.resetDrag();
    EXPECT_EQ(cursorCalls(), Lines{});
    EXPECT_EQ(drag.stepX, 0.0);
    EXPECT_EQ(drag.offsetX, 0.0);
    EXPECT_EQ(drag.totalX, 4.0) << "the totals keep their last values";
    EXPECT_EQ(drag.totalY, 2.0);
    // 930 + 4. The stop moved the cursor back to 930, yet the stopped drag keeps its own last
    // position and does not take over the origin.
    EXPECT_EQ(drag.lastX, 934.0);
    EXPECT_EQ(handlerCount(drag), 0);
}

TEST_F(DragTest, BeginningARunningDragRestartsItWithOneEntry) {
    CDragInfo& drag = ctl().drag;
    ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {}), nullptr);
    EXPECT_TRUE(drag.active);
    EXPECT_EQ(drag.originX, 930.0);
    EXPECT_EQ(drag.originY, 515.0);
    // Limits and lock are set only so that the restart below has something to clear.
    drag.setAxisLimits(-100.0, 100.0);
    drag.lockY = true;
    step(drag, 7.0, 3.0);
    EXPECT_EQ(drag.offsetX, 7.0);

    ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {.vertical = true}), nullptr);
    EXPECT_EQ(handlerCount(drag), 1);
    EXPECT_EQ(hid().handlers.count(), 1);
    // 930 + 7: the restart takes the place the pointer has reached, not the origin of the first
    // start.
    EXPECT_EQ(drag.originX, 937.0) << "the new origin is the tracked position";
    EXPECT_EQ(drag.lastX, 937.0);
    EXPECT_EQ(drag.offsetX, 0.0);
    EXPECT_EQ(drag.totalX, 0.0);
    EXPECT_FALSE(drag.limitTotal || drag.hasMinX || drag.hasMaxX || drag.lockY);
    EXPECT_TRUE(drag.vertical);

    // Totals stay after a stop until the next start.
    step(drag, 1.0, -2.0);
    drag.resetDrag();
    EXPECT_EQ(drag.totalX, 1.0);
    EXPECT_EQ(drag.totalY, -2.0);
    EXPECT_EQ(drag.offsetY, 0.0);
    ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {}), nullptr);
    EXPECT_EQ(drag.totalX, 0.0);
    EXPECT_EQ(drag.totalY, 0.0);
    drag.resetDrag();
    EXPECT_EQ(hid().handlers.count(), 0);
}

TEST_F(DragTest, TheDistanceIgnoresTheFactorAndTheLimits) {
    setFinePrecision("1");
    CDragInfo& drag = ctl().drag;
    ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {}), nullptr);
    drag.setAxisLimits(0.0, 1.0);
    // The pointer is now sqrt(9 + 16) = 5 from the origin. Counted in scaled steps it would be
    // 0.5, and the x offset is held at 0 by the lower limit, so a distance of 5 can come only from
    // the pointer itself.
    step(drag, -3.0, 4.0, true);
    EXPECT_EQ(drag.getDistance(), 5.0);
    EXPECT_EQ(drag.offsetX, 0.0);
    drag.resetDrag();
    EXPECT_EQ(drag.getDistance(), 5.0) << "it works on a stopped drag too";
    CDragInfo unbound;
    EXPECT_EQ(unbound.getDistance(), 0.0);
}

// --- Steps -----------------------------------------------------------------------------------

TEST_F(DragTest, TheFineFactorScalesTheStepOnlyWhenAskedFor) {
    // Precision 0 gives 1 / 1.5 = 2/3 and precision 1 gives 1 / (1.5 × 20/3) = 0.1. The last row
    // keeps precision 1 but leaves the fine flag off, so the setting alone must change nothing.
    struct Case {
        const char* precision;
        bool fine;
        double factor;
    } cases[] = {
        {"0", true, 2.0 / 3.0},
        {"1", true, 0.1},
        {"0.5", true, fineFactorFor(0.5L)},
        {"1", false, 1.0},
    };
    CDragInfo& drag = ctl().drag;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.precision) + (c.fine ? " fine" : " coarse"));
        setFinePrecision(c.precision);
        setPointer(930.0, 515.0);
        ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {}), nullptr);
        step(drag, 30.0, -12.0, c.fine);
        EXPECT_NEAR(drag.stepX, 30.0 * c.factor, 1e-12);
        EXPECT_NEAR(drag.stepY, -12.0 * c.factor, 1e-12);
        EXPECT_NEAR(drag.offsetX, 30.0 * c.factor, 1e-12);
        EXPECT_NEAR(drag.totalY, -12.0 * c.factor, 1e-12);
        EXPECT_EQ(drag.lastX, 960.0) << "the last position is the pointer's, unscaled";
        // A pointer at rest must give step 0. Had the scaled position been kept, 933 at factor
        // 0.1, the remaining 27 pixels would show up here as a further step of 2.7.
        step(drag, 0.0, 0.0, c.fine);
        EXPECT_EQ(drag.stepX, 0.0);
        drag.resetDrag();
    }
}

TEST_F(DragTest, LimitsOnTheTotalStopTheStepUntilTheTotalComesBack) {
    // One pointer move and what must follow from it. In the first row the total goes from 90 to
    // 120, so the offset stops at 100 and the step is the 10 that still fitted. At 110 the total
    // is still outside and the step is 0. At 95 it is inside again and the whole -15 counts, so
    // the offset becomes 85 and from then on differs from the total.
    struct Move {
        double dx;
        double step;
        double offset;
        double total;
    };
    struct Case {
        const char* name;
        bool vertical;
        double start; // moved before the limits are set
        double min;
        double max;
        std::vector<Move> moves;
    } cases[] = {
        {"upper, x", false, 90.0, 0.0, 100.0, {{30, 10, 100, 120}, {-10, 0, 100, 110}, {-15, -15, 85, 95}}},
        {"upper, y", true, 90.0, 0.0, 100.0, {{30, 10, 100, 120}, {-10, 0, 100, 110}, {-15, -15, 85, 95}}},
        {"lower, x", false, 5.0, 0.0, 100.0, {{-8, -5, 0, -3}, {-4, 0, 0, -7}, {9, 9, 9, 2}}},
        // A start outside the limits: the first move clamps onto the limit
        // in one go, stepping back inside.
        {"outside", false, 150.0, 0.0, 100.0, {{1, 0, 100, 151}, {-60, -60, 40, 91}}},
    };
    CDragInfo& drag = ctl().drag;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPointer(930.0, 515.0);
        ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {.vertical = c.vertical}), nullptr);
        step(drag, c.vertical ? 0.0 : c.start, c.vertical ? c.start : 0.0);
        // Set after the first move, so that move is not limited and a case can begin outside the
        // range, as the one starting at 150 does.
        drag.setAxisLimits(c.min, c.max);
        EXPECT_TRUE(drag.limitTotal);
        // One pair of limits is passed; the direction given at the start decides which axis
        // receives it.
        EXPECT_EQ(drag.hasMaxX, !c.vertical);
        EXPECT_EQ(drag.hasMaxY, c.vertical);
        for (const Move& m : c.moves) {
            step(drag, c.vertical ? 0.0 : m.dx, c.vertical ? m.dx : 0.0);
            EXPECT_EQ(c.vertical ? drag.stepY : drag.stepX, m.step) << m.dx;
            EXPECT_EQ(c.vertical ? drag.offsetY : drag.offsetX, m.offset) << m.dx;
            EXPECT_EQ(c.vertical ? drag.totalY : drag.totalX, m.total) << m.dx;
            EXPECT_EQ(c.vertical ? drag.offsetX : drag.offsetY, 0.0) << "the other axis has no limit";
        }
        drag.resetDrag();
    }
}

TEST_F(DragTest, LimitsOnTheOffsetClampItAndKeepThePointersStep) {
    CDragInfo& drag = ctl().drag;
    ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {}), nullptr);
    step(drag, 90.0, 0.0);
    // The offset is 90, above 0, so it becomes an upper limit and the lower side stays open.
    drag.limitAtCurrentOffset();
    EXPECT_FALSE(drag.limitTotal);
    EXPECT_TRUE(drag.hasMaxX);
    EXPECT_FALSE(drag.hasMinX || drag.hasMinY || drag.hasMaxY);
    EXPECT_EQ(drag.maxX, 90.0);
    step(drag, 30.0, 0.0);
    EXPECT_EQ(drag.offsetX, 90.0);
    EXPECT_EQ(drag.stepX, 30.0);
    // 90 - 15 = 75 at once. Under limits on the total this move would give nothing, as the total
    // is 90 + 30 - 15 = 105 and still above 90.
    step(drag, -15.0, 0.0);
    EXPECT_EQ(drag.offsetX, 75.0);
    EXPECT_EQ(drag.stepX, -15.0);

    // An offset of exactly 0 is a lower limit; upwards stays free.
    ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {.vertical = true}), nullptr);
    drag.limitAtCurrentOffset();
    EXPECT_TRUE(drag.hasMinY);
    EXPECT_FALSE(drag.hasMaxY || drag.hasMinX || drag.hasMaxX);
    EXPECT_EQ(drag.minY, 0.0);
    step(drag, 0.0, -20.0);
    EXPECT_EQ(drag.offsetY, 0.0);
    EXPECT_EQ(drag.stepY, -20.0);
    // The 20 pixels pushed against the limit are not owed: the offset goes from 0 to 500, while
    // the total is -20 + 500 = 480.
    step(drag, 0.0, 500.0);
    EXPECT_EQ(drag.offsetY, 500.0) << "away from the limit by the pointer's own move at once";
    EXPECT_EQ(drag.totalY, 480.0);

    // A negative offset is a lower limit too.
    ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {.vertical = true}), nullptr);
    step(drag, 0.0, -50.0);
    drag.limitAtCurrentOffset();
    EXPECT_TRUE(drag.hasMinY);
    EXPECT_FALSE(drag.hasMaxY);
    EXPECT_EQ(drag.minY, -50.0);
    step(drag, 0.0, -1.0);
    EXPECT_EQ(drag.offsetY, -50.0);
    drag.resetDrag();
}

TEST_F(DragTest, BoundsKeepTheInnerBoxTouchingTheOuterAndLocksHoldTheirOffset) {
    CDragInfo& drag = ctl().drag;
    ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {}), nullptr);
    // Turns on the mode that limits the total, so that the check below proves that setBounds
    // switches it off.
    drag.setAxisLimits(1.0, 2.0);
    drag.setBounds(CAreaRect{10, 5, 200, 100}, CAreaRect{50, 20, 40, 10});
    EXPECT_FALSE(drag.limitTotal);
    EXPECT_TRUE(drag.hasMinX && drag.hasMinY && drag.hasMaxX && drag.hasMaxY);
    // The inner box's far edge meets the outer box's near edge.
    EXPECT_EQ(drag.minX, 10.0 - 50.0 - 40.0);
    EXPECT_EQ(drag.minY, 5.0 - 20.0 - 10.0);
    EXPECT_EQ(drag.maxX, 10.0 + 200.0 - 50.0);
    EXPECT_EQ(drag.maxY, 5.0 + 100.0 - 20.0);

    // The bounds are -80 to 160 across and -25 to 85 down, so this move overshoots one limit on
    // each axis. The step still reports the pointer's 500.
    step(drag, 500.0, -500.0);
    EXPECT_EQ(drag.offsetX, 160.0);
    EXPECT_EQ(drag.offsetY, -25.0);
    EXPECT_EQ(drag.stepX, 500.0);

    // A locked axis: step 0, the locked offset, held inside the bounds.
    drag.lockX = true;
    drag.lockedOffsetX = 12.5;
    step(drag, 7.0, 3.0);
    EXPECT_EQ(drag.stepX, 0.0);
    EXPECT_EQ(drag.offsetX, 12.5);
    EXPECT_EQ(drag.stepY, 3.0);
    EXPECT_EQ(drag.totalX, 507.0) << "the total still counts the pointer";
    // A locked offset goes through the same bounds as a free one, here 1000 down to 160 and below
    // -1000 up to -80.
    drag.lockedOffsetX = 1000.0;
    step(drag, 1.0, 0.0);
    EXPECT_EQ(drag.offsetX, 160.0);
    drag.lockedOffsetX = -1000.0;
    step(drag, 1.0, 0.0);
    EXPECT_EQ(drag.offsetX, -80.0);

    // Crossed limits on the offset: the upper one wins.
    drag.lockX = false;
    // The offset of -79 is raised to 50 by the lower limit and then cut to 40 by the upper one;
    // the result depends on the upper limit being applied last.
    drag.minX = 50.0;
    drag.maxX = 40.0;
    step(drag, 1.0, 0.0);
    EXPECT_EQ(drag.offsetX, 40.0);

    // A locked axis under limits on the total: step 0, the locked offset.
    drag.setAxisLimits(0.0, 10.0);
    drag.lockX = true;
    drag.lockedOffsetX = 3.0;
    // The total is now 560, far above the limit of 10, but the lock decides: the offset is the
    // locked 3 and not the limit.
    step(drag, 50.0, 0.0);
    EXPECT_EQ(drag.stepX, 0.0);
    EXPECT_EQ(drag.offsetX, 3.0);
    drag.resetDrag();
}

TEST_F(DragTest, AFollowerTakesTheLeadersLimitedStepThenItsOwnLimits) {
    setFinePrecision("1");
    CDragInfo& leader = ctl().drag;
    CDragInfo& follower = ctl().second;
    ASSERT_EQ(leader.beginDrag(&ctl(), nullptr, {}), nullptr);
    step(leader, 0.0, 0.0);
    // The pointer is moved before the follower starts, so an origin or last position taken from
    // the pointer would be 940 and not the leader's 930.
    setPointer(940.0, 517.0);
    ASSERT_EQ(follower.beginDrag(&ctl(), &leader, {}), nullptr);
    EXPECT_EQ(follower.originX, 930.0) << "the leader's origin";
    EXPECT_EQ(follower.lastX, 930.0);
    EXPECT_EQ(hid().handlers.count(), 2);
    // The follower stands behind its leader in the list. It copies the leader's step, so the
    // leader has to be updated first, as the calls below also do.
    EXPECT_EQ(hid().handlers[1], &follower);

    leader.setAxisLimits(0.0, 25.0);
    follower.setBounds(CAreaRect{0, 0, 5, 100}, CAreaRect{0, 0, 1, 1}); // offset x at most 5
    step(leader, 20.0, 6.0);                                            // pointer at 960: +30 from the origin
    EXPECT_EQ(leader.stepX, 25.0) << "held by the leader's total limit";
    // The fine flag is set on purpose: with a factor of its own the follower would report 2.5 and
    // not 25.
    follower.updateDrag(true);
    EXPECT_EQ(follower.stepX, 25.0) << "no factor of the follower's own";
    EXPECT_EQ(follower.stepY, 8.0);
    EXPECT_EQ(follower.lastX, 960.0);
    EXPECT_EQ(follower.offsetX, 5.0) << "then the follower's own bounds";
    EXPECT_EQ(follower.offsetY, 8.0);
    // The total adds up the leader's limited step, not the 30 pixels the pointer moved.
    EXPECT_EQ(follower.totalX, 25.0);

    follower.resetDrag();
    EXPECT_EQ(follower.leader, nullptr);
    EXPECT_EQ(hid().handlers.count(), 1);
    EXPECT_EQ(hid().handlers[0], &leader);
    leader.resetDrag();
}

TEST_F(DragTest, ACursorMoveByTheProgramDoesNotCountAsMovement) {
    CDragInfo& drag = ctl().drag;
    ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {}), nullptr);
    step(drag, 12.0, 0.0);
    EXPECT_EQ(drag.lastX, 942.0);
    ctl().setCursorPosition(CViewPoint{700.0, 300.0}, true);
    EXPECT_EQ(drag.lastX, 930.0) << "told by the record: the origin";
    EXPECT_EQ(drag.lastY, 515.0);
    // Measured from the origin at 930 this is a step of 3, and the offset goes from 12 to 15.
    // Without the notice, 933 - 942 would have counted as a move of -9.
    setPointer(933.0, 515.0);
    drag.updateDrag(false);
    EXPECT_EQ(drag.stepX, 3.0);
    EXPECT_EQ(drag.offsetX, 15.0);
    drag.resetDrag();
}

// --- The cursor ----------------------------------------------------------------------------

TEST_F(DragTest, WrappingMovesThePointerToTheOppositeEdgeOfTheViewOnly) {
    struct Case {
        double x, y;
        std::vector<std::string> calls;
        double lastX, lastY;
    } cases[] = {
        {909, 515, {"setCursorPos 950,515"}, 950, 515},
        {951, 515, {"setCursorPos 910,515"}, 910, 515},
        {930, 509, {"setCursorPos 930,520"}, 930, 520},
        {930, 521, {"setCursorPos 930,510"}, 930, 510},
        {909, 521, {"setCursorPos 950,510"}, 950, 510},
        {910, 510, {}, 910, 510}, // exactly on the edges
        {950, 520, {}, 950, 520},
        {930, 515, {}, 930, 515},
    };
    CDragInfo& drag = ctl().drag;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        setPointer(930.0, 515.0);
        ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {}), nullptr);
        setPointer(c.x, c.y);
        drag.updateDrag(false);
        // Cleared right before the wrap, so that the check below tells whether this wrap set it.
        setSkipNextMouseMove(false);
        windows.clearCalls();
        drag.wrapCursor(false);
        EXPECT_EQ(cursorCalls(), c.calls);
        EXPECT_EQ(drag.lastX, c.lastX);
        EXPECT_EQ(drag.lastY, c.lastY);
        EXPECT_EQ(skipNextMouseMove(), !c.calls.empty()) << "the warp's own mouse move is dropped";
        if (!c.calls.empty()) {
            EXPECT_EQ(hid().trackedX, c.lastX);
            // The pointer goes on from the edge it was put on.
            step(drag, 1.0, 0.0);
            EXPECT_EQ(drag.stepX, 1.0);
        }
        drag.resetDrag();
        // Delivers the mouse move queued by the warp, so it cannot change the record during the
        // next case.
        windows.pump();
    }

    // To the origin; the record's notice makes it the last position.
    setPointer(930.4, 515.6);
    ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {}), nullptr);
    step(drag, 40.0, 3.0);
    windows.clearCalls();
    drag.wrapCursor(true);
    EXPECT_EQ(cursorCalls(), Lines{"setCursorPos 930,516"});
    // The cursor can stand only on whole pixels, 930,516, but the drag keeps the exact origin, so
    // rounding does not turn into movement.
    EXPECT_EQ(drag.lastX, 930.4);
    EXPECT_EQ(drag.lastY, 515.6);
    EXPECT_EQ(drag.offsetX, 40.0) << "the offset stays";
    drag.resetDrag();
}

TEST_F(DragTest, WrappingFollowsTheWindowAndNeverTakesAPositionTheCursorCannotReach) {
    CDragInfo& drag = ctl().drag;
    // The window moves: the drag asks it for its origin again.
    windows.setBounds(main()->windowHandle, 100, 200, 200, 100, true);
    // The view now covers 150 to 190 across and 220 to 230 down, so the drag starts at its centre.
    setPointer(170.0, 225.0);
    ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {}), nullptr);
    step(drag, -21.0, 0.0); // one pixel left of 150
    windows.clearCalls();
    drag.wrapCursor(false);
    EXPECT_EQ(cursorCalls(), Lines{"setCursorPos 190,225"});
    drag.resetDrag();

    // Partly left of the screen: the view covers −50…−10 on x. A wrap to
    // the left edge would be refused; the drag keeps its last position so
    // that the next step is the pointer's real movement.
    windows.setBounds(main()->windowHandle, -100, 200, 200, 100, true);
    setPointer(0.0, 225.0);
    ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {}), nullptr);
    // The pointer at 5 lies right of the view's right edge at -10, so a wrap would aim at the left
    // edge, -50, which is off the screen.
    step(drag, 5.0, 0.0);
    windows.clearCalls();
    drag.wrapCursor(false);
    EXPECT_EQ(cursorCalls(), Lines{});
    // Had the drag taken -50 as its last position although the cursor stayed, the next step would
    // come out as 6 + 50 = 56 and not 1.
    EXPECT_EQ(drag.lastX, 5.0);
    step(drag, 1.0, 0.0);
    EXPECT_EQ(drag.stepX, 1.0);
    drag.resetDrag();
}

TEST_F(DragTest, CentringMovesTheCursorAndTheOrigin) {
    CDragInfo& drag = ctl().drag;
    ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {}), nullptr);
    step(drag, 3.0, 1.0);
    windows.clearCalls();
    drag.centerCursorOn(CAreaRect{0.0, 0.0, 40.0, 10.0}); // view coordinates
    EXPECT_EQ(cursorCalls(), Lines{"setCursorPos 930,515"});
    EXPECT_EQ(drag.originX, 930.0);
    EXPECT_EQ(drag.originY, 515.0);
    drag.centerCursorOn(CAreaRect{10.0, 2.0, 5.0, 3.0});
    // 910 + 10 + 5 / 2 across and 510 + 2 + 3 / 2 down.
    EXPECT_EQ(drag.originX, 922.5);
    EXPECT_EQ(drag.originY, 513.5);
    // The notice of the cursor move arrives before the new origin is stored, so the last position
    // is the origin of the call before.
    EXPECT_EQ(drag.lastX, 930.0) << "the notice set the previous origin";
    EXPECT_EQ(drag.lastY, 515.0);

    // A point left of the screen: nothing moves, the origin stays.
    windows.clearCalls();
    drag.centerCursorOn(CAreaRect{-1000.0, 0.0, 10.0, 10.0});
    EXPECT_EQ(cursorCalls(), Lines{});
    EXPECT_EQ(drag.originX, 922.5);
    drag.resetDrag();

    // On a stopped drag too.
    windows.clearCalls();
    drag.centerCursorOn(CAreaRect{0.0, 0.0, 40.0, 10.0});
    EXPECT_EQ(cursorCalls(), Lines{"setCursorPos 930,515"});
    EXPECT_EQ(drag.originX, 930.0);
    CDragInfo unbound;
    unbound.centerCursorOn(CAreaRect{0.0, 0.0, 40.0, 10.0});
    EXPECT_EQ(unbound.originX, 0.0);
}

TEST_F(DragTest, AHidingDragHidesOnceAndShowsAndReturnsTheCursorWhenItStops) {
    CDragInfo& drag = ctl().drag;
    setPointer(930.5, 515.4);
    ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {.hideCursor = true, .returnCursor = true}), nullptr);
    EXPECT_EQ(cursorCalls(), Lines{}) << "nothing before the first step";
    step(drag, 2.0, 0.0);
    step(drag, 2.0, 0.0);
    // Even a step without movement runs the hiding code again, so this too must not add a second
    // hide call.
    step(drag, 0.0, 0.0);
    EXPECT_EQ(cursorCalls(), Lines{"hide"});
    EXPECT_FALSE(hid().cursorShown);
    drag.resetDrag();
    // The cursor is put back before it is shown, so it does not appear for a moment at the place
    // where the drag ended.
    EXPECT_EQ(cursorCalls(), (Lines{"hide", "setCursorPos 931,515", "show"})) << "whole pixels, halves away from 0";
    EXPECT_TRUE(hid().cursorShown);
    // The record keeps the exact start, not the rounded 931.
    EXPECT_EQ(hid().trackedX, 930.5);
    EXPECT_TRUE(skipNextMouseMove());

    // Only the flags that are set act.
    struct Case {
        bool hide, ret;
        Lines calls;
    } cases[] = {{true, false, {"hide", "show"}}, {false, true, {"setCursorPos 931,515"}}, {false, false, {}}};
    for (const Case& c : cases) {
        windows.clearCalls();
        setPointer(930.5, 515.4);
        ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {.hideCursor = c.hide, .returnCursor = c.ret}), nullptr);
        step(drag, 5.0, 5.0);
        drag.resetDrag();
        EXPECT_EQ(cursorCalls(), c.calls);
    }
}

TEST_F(DragTest, InTabletModeNoOperationTouchesTheCursor) {
    setTabletMode(true);
    CDragInfo& drag = ctl().drag;
    ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {.hideCursor = true, .returnCursor = true}), nullptr);
    setPointer(900.0, 500.0); // outside the view
    drag.updateDrag(false);
    EXPECT_EQ(drag.stepX, -30.0) << "the steps go on";
    drag.wrapCursor(false);
    EXPECT_EQ(drag.lastX, 900.0) << "no wrap";
    drag.wrapCursor(true);
    EXPECT_EQ(drag.lastX, 900.0);
    drag.centerCursorOn(CAreaRect{0.0, 0.0, 40.0, 10.0});
    EXPECT_EQ(drag.originX, 930.0) << "no centring";
    drag.resetDrag();
    EXPECT_EQ(cursorCalls(), Lines{});
    EXPECT_TRUE(hid().cursorShown);
    EXPECT_EQ(hid().trackedX, 900.0);
}

TEST_F(DragTest, WithoutTheSettingsObjectTheFactorIsOneAndTabletModeIsOff) {
    // Switched on first, so that the cursor calls expected below show that the mode falls back to
    // off once the object is gone.
    setTabletMode(true);
    CObject::releaseTree(&settings());
    ASSERT_EQ(object<CGlobalSettings>("ui.global-settings"), nullptr);
    CDragInfo& drag = ctl().drag;
    ASSERT_EQ(drag.beginDrag(&ctl(), nullptr, {.hideCursor = true, .returnCursor = true}), nullptr);
    step(drag, 10.0, 0.0, true);
    EXPECT_EQ(drag.stepX, 10.0);
    drag.resetDrag();
    EXPECT_EQ(cursorCalls(), (Lines{"hide", "setCursorPos 930,515", "show"}));
    bool reported = false;
    for (const std::string& line : logLines(log))
        reported = reported || line.find("ui.global-settings") != std::string::npos;
    EXPECT_TRUE(reported) << "the link reports the missing object";
}

// --- Controls and editors that go away ---------------------------------------------------------

TEST_F(DragTest, AControlDestroyedMidDragReturnsAndShowsTheCursor) {
    setPointer(930.5, 515.5);
    ASSERT_EQ(ctl().drag.beginDrag(&ctl(), nullptr, {.hideCursor = true, .returnCursor = true}), nullptr);
    ASSERT_EQ(other().drag.beginDrag(&other(), nullptr, {.vertical = true}), nullptr);
    step(ctl().drag, 9.0, 9.0);
    // Brings the second drag's last position to 524.5, away from its origin, so the notice it gets
    // later makes a visible difference.
    other().drag.updateDrag(false);
    EXPECT_EQ(other().drag.lastY, 524.5);
    EXPECT_EQ(hid().handlers.count(), 2);
    // No test code stops the drag; destroying the control has to return the cursor, show it and
    // remove the entry from the record.
    CObject::releaseTree(&ctl());
    EXPECT_EQ(cursorCalls(), (Lines{"hide", "setCursorPos 931,516", "show"}));
    ASSERT_EQ(hid().handlers.count(), 1) << "the destroyed drag left the record";
    EXPECT_EQ(hid().handlers[0], &other().drag);
    EXPECT_TRUE(hid().cursorShown);
    EXPECT_EQ(other().drag.lastY, 515.5) << "the other drag was told of the move";
    windows.pump();
}

TEST_F(DragTest, AnEditorReleasedMidDragLeavesNothingBehind) {
    setPointer(930.5, 515.5);
    ASSERT_EQ(ctl().drag.beginDrag(&ctl(), nullptr, {.hideCursor = true, .returnCursor = true}), nullptr);
    ASSERT_EQ(ctl().second.beginDrag(&ctl(), &ctl().drag, {}), nullptr);
    // A second hiding drag in another control: whichever goes first, hide and show calls must
    // balance to a counter of 0 at the end.
    ASSERT_EQ(other().drag.beginDrag(&other(), nullptr, {.hideCursor = true}), nullptr);
    step(ctl().drag, 4.0, 4.0);
    other().drag.updateDrag(false);
    EXPECT_FALSE(hid().cursorShown);
    CObject::releaseTree(editor);
    // Tells TearDown that the tree is already released.
    editor = nullptr;
    EXPECT_EQ(windows.cursorCounter(), 0) << "the cursor is shown again";
}

TEST_F(DragTest, AControlThatOutlivesItsWindowDataSkipsWhatIsGone) {
    // The shared window data goes first (a tree released in another order):
    // the drags can no longer find their record and skip it.
    setPointer(930.5, 515.5);
    ASSERT_EQ(ctl().drag.beginDrag(&ctl(), nullptr, {.hideCursor = true, .returnCursor = true}), nullptr);
    step(ctl().drag, 4.0, 4.0);
    // Takes the input record away while the drag is running with the cursor hidden.
    CObject::releaseTree(object<CObject>("ui.window-shared-data"));
    ctl().drag.updateDrag(false);
    EXPECT_EQ(ctl().drag.stepX, 0.0) << "no record to follow";
    EXPECT_EQ(ctl().drag.getDistance(), 0.0);
    // Wrapping and centring both need the record; here they only have to return without reaching
    // for it.
    ctl().drag.wrapCursor(true);
    ctl().drag.centerCursorOn(CAreaRect{0.0, 0.0, 4.0, 4.0});
    CObject::releaseTree(editor);
    editor = nullptr;
    // Showing the cursor must not depend on the record, or it would stay hidden after the editor
    // has closed.
    EXPECT_EQ(windows.cursorCounter(), 0) << "the cursor is shown again";
}

} // namespace
} // namespace c_drag_info_test
