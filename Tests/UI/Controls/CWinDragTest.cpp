// Window drag and resize handles and the error message window's copy
// command, on the Offscreen window layer.
//
// The views come from a compiled test document (WinHandleDoc.xml): a
// draggable main window of 800 × 500 pixels on a 1920 × 1080 monitor whose
// work area ends at y = 1040, with the drag handle "bar", the resize grip
// "grip" and the window resizer; a view tree "fixed" whose root view is not
// draggable; and an error message root "err". The pointer is set on the
// editor's input record directly, as the window does before the views see a
// mouse event, and the mouse events are raised on the views as the window
// delivers them. Window moves are read from the layer's call record and
// window rectangle; the resizer's timer is ticked by hand.
#include "UI/Controls/CWinDrag.h"
#include "UI/Controls/CWinErrorMessage.h"
#include "UI/Controls/CWinResizeHandle.h"

#include "Core/Application/CApplication.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Application/CSystem.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Area/CViewArea.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Window/CWindowResizer.h"
#include "UI/Window/CWindowSharedData.h"
#include "../ViewAreaLayoutTestSupport.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brm::resources {
// SetUp registers this table before it loads WinHandleDoc.xml, because the document is looked up
// by name once the table is known.
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_win_drag_test {
namespace {

using namespace brm;
using test::errorLines;
using test::ScopedUiScale;

// Each test gets a freshly loaded document, a pointer at (500, 500) and empty call and log
// records, so what it reads afterwards comes from its own events. The usual path is placeMain or
// setPointer, then mouse on a view, then boundsCalls, mainRect or the resizer's pending size.
class WinHandleTest : public ::testing::Test {
public:
    // Declared before the library that is started with it. Members are destroyed in reverse order,
    // so the collector outlives the library.
    CDebugLogCollector log;
    test::ProductLibrary library;
    // Root of the loaded tree, owned by the test. TearDown releases it, so a test that releases it
    // itself must set it back to null.
    CObject* editor = nullptr;
    // Optional, so the scale can be set after the library has started and dropped before it stops.
    // A second emplace ends the current scale before it sets the new one.
    std::optional<ScopedUiScale> scale;
    // A reference to the one named window system, not a copy. Its desktop, monitors and call
    // record outlast a test, which is why SetUp sets them again.
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));

    // The order matters: the window system and its monitor first, then the library, the resources
    // and the scale, and the document last, since loading it already creates the native window.
    // Any failed check here skips the test body, but TearDown still runs.
    void SetUp() override {
        platform::setWindowSystem(&windows);
        windows.setDesktop(platform::Rect{0, 0, 1920, 1080});
        windows.clearMonitors();
        windows.addMonitor(platform::Rect{0, 0, 1920, 1080}, platform::Rect{0, 0, 1920, 1040});
        // An ASSERT inside a called function only returns from that function. The wrapper makes a
        // failed start end SetUp as well, and the tests wrap their helper calls for the same
        // reason.
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-winhandle-XXXXXX"));
        setDebugLogPath(nullptr);
        CResourceReader::registerResources(resources::uiTestResources);
        // Work already queued runs now, so that it cannot change the window count taken below.
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);
        // The baseline for the leak check in TearDown, taken before the document opens its window.
        m_windowsBefore = windows.windowCount();

        CError e = CApplication::instance()->initRootObject(editor, CString("WinHandleDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(main(), nullptr);
        ASSERT_NE(main()->windowHandle, 0u);
        ASSERT_NE(object<CWinDrag>("ui.main.bar"), nullptr);
        ASSERT_NE(object<CWinResizeHandle>("ui.main.grip"), nullptr);
        ASSERT_NE(resizer(), nullptr);
        // The expected positions and sizes in the tests are worked out from 800 × 500, so another
        // size in the document is caught here and not in each sum.
        const CAreaRect& total = rootArea();
        ASSERT_EQ(total.width, 800.0);
        ASSERT_EQ(total.height, 500.0);
        // A known start for the pointer. The two records are cleared after it, so the calls and
        // log lines from building the document don't count in a test.
        setPointer(500.0, 500.0);
        windows.clearCalls();
        log.clear();
    }
    // Runs in the reverse order of SetUp: the tree goes while the library and the window system
    // still work, and the window system is unset last.
    void TearDown() override {
        // Null when SetUp failed before the document was loaded or when the test has already
        // closed the editor.
        if (editor)
            CObject::releaseTree(editor);
        EXPECT_EQ(windows.windowCount(), m_windowsBefore) << "every native window is destroyed";
        scale.reset();
        platform::Dispatcher::current().pump();
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    // Gives null in three cases: there is no editor, the path leads nowhere, or the object found
    // has another type. The tests use the last case as a type check.
    template <class T>
    T* object(const std::string& path) {
        return editor ? dynamic_cast<T*>(editor->resolvePath(CString(path.c_str()))) : nullptr;
    }
    CWindowRenderer* main() { return object<CWindowRenderer>("ui.main.window-renderer"); }
    CWindowResizer* resizer() { return object<CWindowResizer>("ui.main.window-renderer.window-resizer"); }
    // Dereferenced without a check, as SetUp has already stopped the test if the bar or the grip
    // is missing.
    CWinDrag& bar() { return *object<CWinDrag>("ui.main.bar"); }
    CWinDrag& fixedBar() { return *object<CWinDrag>("ui.fixed.bar"); }
    CWinResizeHandle& grip() { return *object<CWinResizeHandle>("ui.main.grip"); }
    CHIDInfo& hid() { return object<CWindowSharedData>("ui.window-shared-data")->hidInfo(); }
    const CAreaRect& rootArea() { return object<CView>("ui.main")->area()->totalRect(); }

    /// The pointer as the window reads a mouse move into the record.
    void setPointer(double x, double y) {
        // Both pairs get the same value, so a reader of the plain position and a reader of the
        // tracked one see one pointer.
        hid().x = hid().trackedX = x;
        hid().y = hid().trackedY = y;
    }
    /// Raises a mouse event on a view after putting the pointer at (x, y).
    void mouse(CObject& view, const char* event, double x, double y) {
        // The pointer must be in place before the event runs, because the handles work out the
        // movement from the record. The event's own x and y stay 0, so an offset that comes out
        // right cannot have come from them.
        setPointer(x, y);
        CAttrList args;
        args.getOrAddLiteral("x").setDouble(0.0);
        args.getOrAddLiteral("y").setDouble(0.0);
        CError e = view.runEvent(CString(event), &args);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
    /// Puts the main window at (x, y) and lets it read its position back.
    void placeMain(double x, double y) {
        ASSERT_EQ(main()->setAttrDouble(CString("x"), x, true), nullptr);
        ASSERT_EQ(main()->setAttrDouble(CString("y"), y, true), nullptr);
        // The drag starts from the position read back from the window, not from the attributes, so
        // the values are checked after this update. The calls made here are then cleared so that a
        // test counts only its own moves.
        ASSERT_EQ(main()->updateActualPosition(), nullptr);
        ASSERT_EQ(main()->actualX, x);
        ASSERT_EQ(main()->actualY, y);
        windows.clearCalls();
    }
    // The rectangle as the window layer holds it, independent of what the views believe. An
    // unknown handle fails the test but still returns a default rectangle.
    platform::Rect mainRect() {
        platform::Rect r;
        EXPECT_TRUE(windows.windowRect(main()->windowHandle, r));
        return r;
    }
    /// The setBounds calls of the call record.
    std::vector<std::string> boundsCalls() const {
        std::vector<std::string> out;
        // A match at position 0 only, so a call that merely contains the word further on is left
        // out. The order of the calls is kept.
        for (const std::string& c : windows.calls())
            if (c.rfind("setBounds", 0) == 0)
                out.push_back(c);
        return out;
    }
    // Builds the exact text of a call record entry, handle included, so a comparison also proves
    // that the main window was moved and not another one.
    std::string boundsAt(int x, int y, int w, int h) {
        return "setBounds " + std::to_string(main()->windowHandle) + " at " + std::to_string(x) + "," +
               std::to_string(y) + " size " + std::to_string(w) + "x" + std::to_string(h);
    }
    // The document's view commands leave "yes" in attributes such as "seen-press". An empty result
    // means that the command has not run.
    static std::string seen(CObject& view, const char* name) { return test::narrow(view.getAttr(CString(name))); }
    bool hasLine(const std::string& line) const {
        // Compares whole lines, so a longer line that contains the text does not count.
        for (const std::string& l : test::logLines(log))
            if (l == line)
                return true;
        return false;
    }
    /// Applies a pending size as the resizer's timer would.
    void tick() {
        // Raising the event directly makes the moment of the size change exact, with no waiting
        // for real time.
        CError e = resizer()->runEventNoArgs(CString("update-timer"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }

private:
    size_t m_windowsBefore = 0;
};

using V = std::vector<std::string>;

// --- Drag handle ---------------------------------------------------------------------------------

TEST_F(WinHandleTest, TheWindowFollowsThePointerFromItsPositionAtThePress) {
    ASSERT_NO_FATAL_FAILURE(placeMain(100, 200));
    ASSERT_NO_FATAL_FAILURE(mouse(bar(), "mouse-press", 150, 215));
    EXPECT_TRUE(bar().isDragging());
    // The start values hold the window's corner, not the pointer: 100 and 200, though the press
    // was at (150, 215).
    EXPECT_EQ(bar().startX(), 100.0);
    EXPECT_EQ(bar().startY(), 200.0);
    EXPECT_EQ(seen(bar(), "seen-press"), "yes");
    EXPECT_TRUE(boundsCalls().empty()) << "a press alone moves nothing";

    // 30 pixels right and 10 up.
    ASSERT_NO_FATAL_FAILURE(mouse(bar(), "mouse-move", 180, 205));
    EXPECT_EQ(seen(bar(), "seen-move"), "yes");
    ASSERT_FALSE(boundsCalls().empty());
    // From the press at (150, 215) to (180, 205) is +30 and −10, which takes the corner from (100,
    // 200) to (130, 190). The size must stay as it was.
    EXPECT_EQ(boundsCalls().back(), boundsAt(130, 190, 800, 500));
    EXPECT_EQ(mainRect().x, 130);
    EXPECT_EQ(mainRect().y, 190);

    // The offset counts from the press, not from the last move.
    ASSERT_NO_FATAL_FAILURE(mouse(bar(), "mouse-move", 160, 235));
    // The total is 160 − 150 = 10 and 235 − 215 = 20, giving (110, 220). Adding just the last step
    // of −20 and +30 to the start position would give (80, 230).
    EXPECT_EQ(boundsCalls().back(), boundsAt(110, 220, 800, 500));

    // Released inside the work area: nothing more moves.
    windows.clearCalls();
    ASSERT_NO_FATAL_FAILURE(mouse(bar(), "mouse-release", 160, 235));
    EXPECT_EQ(seen(bar(), "seen-release"), "yes");
    EXPECT_FALSE(bar().isDragging());
    EXPECT_FALSE(bar().dragInfo().active) << "the tracker stops with the release";
    EXPECT_TRUE(boundsCalls().empty());

    // A hover move after the release moves nothing and runs no command.
    ASSERT_EQ(bar().setAttr(CString("seen-move"), CString(""), true), nullptr);
    // The mark was emptied just before, so it can only read "yes" again if this move runs the
    // command.
    ASSERT_NO_FATAL_FAILURE(mouse(bar(), "mouse-move", 400, 400));
    EXPECT_TRUE(boundsCalls().empty());
    EXPECT_EQ(seen(bar(), "seen-move"), "");
}

TEST_F(WinHandleTest, AReleaseBeyondTheWorkAreaPullsTheWindowBackOnce) {
    ASSERT_NO_FATAL_FAILURE(placeMain(100, 200));
    ASSERT_NO_FATAL_FAILURE(mouse(bar(), "mouse-press", 150, 215));
    // 1250 right and 700 down: the window's corner goes to (1350, 900),
    // past the work area's right (1920 − 800 = 1120) and bottom
    // (1040 − 500 = 540) limits.
    ASSERT_NO_FATAL_FAILURE(mouse(bar(), "mouse-move", 1400, 915));
    EXPECT_EQ(mainRect().x, 1350);
    EXPECT_EQ(mainRect().y, 900);
    // Drops the drag's own moves. The comparison below is with the whole list, so one call too
    // many from the release would fail it.
    windows.clearCalls();
    ASSERT_NO_FATAL_FAILURE(mouse(bar(), "mouse-release", 1400, 915));
    // One constraint: x then y are corrected, each with one move.
    EXPECT_EQ(boundsCalls(), (V{boundsAt(1120, 900, 800, 500), boundsAt(1120, 540, 800, 500)}));
    EXPECT_EQ(mainRect().x, 1120);
    EXPECT_EQ(mainRect().y, 540);
}

// The move command and the window move both depend on an active tracker, which only a press
// starts. Plain hovering over the bar must therefore leave no trace.
TEST_F(WinHandleTest, AMoveWithoutAPressRunsNothing) {
    ASSERT_NO_FATAL_FAILURE(placeMain(100, 200));
    ASSERT_NO_FATAL_FAILURE(mouse(bar(), "mouse-move", 300, 300));
    EXPECT_TRUE(boundsCalls().empty());
    EXPECT_EQ(seen(bar(), "seen-move"), "");
    EXPECT_FALSE(bar().dragInfo().active);
}

// Press and release commands run whether or not a drag is possible, while the move command needs
// the tracker. Without a drag, "seen-move" therefore stays empty between the two.
TEST_F(WinHandleTest, AHandleInATreeThatIsNotDraggableOnlyRunsItsCommands) {
    ASSERT_NO_FATAL_FAILURE(placeMain(100, 200));
    CWinDrag& handle = fixedBar();
    EXPECT_FALSE(handle.isDraggable()) << "the root view's flag decides, not the handle's";
    ASSERT_NO_FATAL_FAILURE(mouse(handle, "mouse-press", 150, 215));
    EXPECT_FALSE(handle.isDragging());
    EXPECT_FALSE(handle.dragInfo().active);
    ASSERT_NO_FATAL_FAILURE(mouse(handle, "mouse-move", 180, 205));
    ASSERT_NO_FATAL_FAILURE(mouse(handle, "mouse-release", 180, 205));
    EXPECT_EQ(seen(handle, "seen-press"), "yes");
    EXPECT_EQ(seen(handle, "seen-move"), "");
    EXPECT_EQ(seen(handle, "seen-release"), "yes");
    EXPECT_TRUE(boundsCalls().empty()) << "the named window never moves";
}

TEST_F(WinHandleTest, APressReleasedElsewhereEndsTheDrag) {
    // The window sends "mouse-cancel" instead of "mouse-release" when the
    // button goes up over another view.
    ASSERT_NO_FATAL_FAILURE(placeMain(100, 200));
    ASSERT_NO_FATAL_FAILURE(mouse(bar(), "mouse-press", 150, 215));
    // 1215 − 215 = 1000 pixels down, so the top edge goes from 200 to 1200, far below the work
    // area.
    ASSERT_NO_FATAL_FAILURE(mouse(bar(), "mouse-move", 150, 1215));
    EXPECT_EQ(mainRect().y, 1200);
    windows.clearCalls();
    // The cancel carries no pointer position, so ending the drag must not depend on one.
    ASSERT_EQ(bar().runEventNoArgs(CString("mouse-cancel")), nullptr);
    EXPECT_FALSE(bar().isDragging());
    EXPECT_FALSE(bar().dragInfo().active);
    // The limit is 1040 − 500 = 540, the same as after a release.
    EXPECT_EQ(mainRect().y, 540) << "the cancel constrains the window as a release does";

    windows.clearCalls();
    ASSERT_NO_FATAL_FAILURE(mouse(bar(), "mouse-move", 300, 300));
    EXPECT_TRUE(boundsCalls().empty()) << "the next hover moves nothing";
}

// The root view names its window by path. With a path that leads nowhere the press command still
// runs, but no drag may start, and the failed lookup goes to the log instead of coming back as an
// error.
TEST_F(WinHandleTest, AWindowThatCannotBeFoundStartsNoDrag) {
    CView& root = *object<CView>("ui.main");
    ASSERT_EQ(root.setAttr(CString("window"), CString("ui.nothing"), true), nullptr);
    ASSERT_NO_FATAL_FAILURE(mouse(bar(), "mouse-press", 150, 215));
    EXPECT_EQ(seen(bar(), "seen-press"), "yes");
    EXPECT_FALSE(bar().isDragging());
    EXPECT_FALSE(bar().dragInfo().active);
    ASSERT_NO_FATAL_FAILURE(mouse(bar(), "mouse-move", 300, 300));
    ASSERT_NO_FATAL_FAILURE(mouse(bar(), "mouse-release", 300, 300));
    EXPECT_TRUE(boundsCalls().empty());
    EXPECT_TRUE(hasLine("Target object not found by attribute: window"));
}

TEST_F(WinHandleTest, ClosingTheEditorDuringADragLeavesNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(placeMain(100, 200));
    ASSERT_NO_FATAL_FAILURE(mouse(bar(), "mouse-press", 150, 215));
    // Bar and grip are both pressed and neither is released, so the tree is destroyed with two
    // trackers still active.
    ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-press", 150, 215));
    ASSERT_NO_FATAL_FAILURE(mouse(bar(), "mouse-move", 180, 205));
    CObject::releaseTree(editor);
    // Keeps TearDown from releasing the tree a second time. Its window count then shows whether
    // the native window went with the tree.
    editor = nullptr;
}

// --- Resize handle -------------------------------------------------------------------------------

TEST_F(WinHandleTest, TheGripAsksForThePressSizePlusThePointerMovement) {
    // The movement is +37 and +12 from the press, so 800 × 500 becomes 837 × 512. The move only
    // stores this as the pending size, and the tick applies it to the view and the window.
    ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-press", 900, 700));
    EXPECT_TRUE(grip().isResizing());
    EXPECT_EQ(grip().startWidth(), 800.0);
    EXPECT_EQ(grip().startHeight(), 500.0);
    ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-move", 937, 712));
    EXPECT_EQ(resizer()->pendingWidth, 837.0);
    EXPECT_EQ(resizer()->pendingHeight, 512.0);
    EXPECT_TRUE(boundsCalls().empty()) << "the size waits for the resizer's tick";
    EXPECT_EQ(seen(grip(), "seen-press"), "") << "the grip runs no view commands";
    EXPECT_EQ(seen(grip(), "seen-move"), "");

    ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_EQ(rootArea().width, 837.0);
    EXPECT_EQ(rootArea().height, 512.0);
    ASSERT_FALSE(boundsCalls().empty());
    // Only the size part is compared, since the position is not the subject here.
    EXPECT_NE(boundsCalls().back().find("size 837x512"), std::string::npos) << boundsCalls().back();
}

// The size is rounded twice: to a whole number of unscaled pixels, then back to whole screen
// pixels. At the scale of 1.0 from SetUp neither rounding would show, hence the 1.5.
TEST_F(WinHandleTest, AtScaleOneAndAHalfTheSizeSnapsToWholeUnscaledPixels) {
    // 837 / 1.5 = 558 exactly; 512 / 1.5 = 341.33 → 341, 341 × 1.5 = 511.5 → 512.
    scale.emplace(1.5);
    ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-press", 900, 700));
    ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-move", 937, 712));
    EXPECT_EQ(resizer()->pendingWidth, 837.0);
    EXPECT_EQ(resizer()->pendingHeight, 512.0);
    // One more pixel each way: 838 / 1.5 = 558.67 → 559, × 1.5 = 838.5 → 839;
    // 513 / 1.5 = 342 exactly → 513.
    ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-move", 938, 713));
    EXPECT_EQ(resizer()->pendingWidth, 839.0);
    EXPECT_EQ(resizer()->pendingHeight, 513.0);
}

TEST_F(WinHandleTest, SeveralMovesBetweenTicksMakeOneChangeToTheLastSize) {
    ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-press", 900, 700));
    ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-move", 910, 705));
    ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-move", 950, 690));
    ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-move", 960, 720));
    EXPECT_TRUE(boundsCalls().empty());
    ASSERT_NO_FATAL_FAILURE(tick());
    // The last move is +60 and +20 from the press, so one call with 860x520 is expected. The sizes
    // in between, such as 850 × 490, must never reach the window.
    ASSERT_EQ(boundsCalls().size(), 1u) << ::testing::PrintToString(boundsCalls());
    EXPECT_NE(boundsCalls()[0].find("size 860x520"), std::string::npos) << boundsCalls()[0];
    windows.clearCalls();
    ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_TRUE(boundsCalls().empty()) << "nothing pending, nothing applied";
}

// The offset counts from the width at the press, not from the clamped width. At x = 650 that gives
// 800 − 250 = 550; counted from the 400 reached at x = 350 it would be 700.
TEST_F(WinHandleTest, BelowTheMinimumTheWindowStaysAtItThenFollowsBack) {
    ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-press", 900, 700));
    ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-move", 300, 700)); // 200 wide asked
    ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_EQ(rootArea().width, 400.0);
    ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-move", 350, 700)); // 250: still the minimum
    ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_EQ(rootArea().width, 400.0);
    ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-move", 650, 700)); // 550
    ASSERT_NO_FATAL_FAILURE(tick());
    EXPECT_EQ(rootArea().width, 550.0);
    EXPECT_EQ(rootArea().height, 500.0);
}

TEST_F(WinHandleTest, AResizerFoundLaterInTheDragGetsTheFullOffset) {
    // Kept so that the document's own path can be put back in the middle of the drag.
    const CString path(grip().getAttr(CString("window-resizer")));
    // This path does lead to an object, but to one of the wrong type, which must count as not
    // found.
    ASSERT_EQ(grip().setAttr(CString("window-resizer"), CString("ui.main"), true), nullptr); // not a resizer
    ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-press", 900, 700));
    ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-move", 920, 710));
    EXPECT_EQ(resizer()->isSizePending, 0);
    EXPECT_TRUE(hasLine("Target object not found by attribute: window-resizer"));

    ASSERT_EQ(grip().setAttr(CString("window-resizer"), path, true), nullptr);
    ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-move", 930, 715));
    EXPECT_EQ(resizer()->isSizePending, 1);
    // Both moves count: 930 − 900 = 30 and 715 − 700 = 15. Had the tracker restarted when the
    // resizer turned up, the result would be 810 × 505.
    EXPECT_EQ(resizer()->pendingWidth, 830.0);
    EXPECT_EQ(resizer()->pendingHeight, 515.0);
}

TEST_F(WinHandleTest, AReleaseOrCancelEndsTheResizing) {
    for (const char* end : {"mouse-release", "mouse-cancel"}) {
        SCOPED_TRACE(end);
        ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-press", 900, 700));
        ASSERT_NO_FATAL_FAILURE(mouse(grip(), end, 920, 710));
        EXPECT_FALSE(grip().isResizing());
        EXPECT_FALSE(grip().dragInfo().active);
        // Reset by hand, so that a 1 after the next move could come from that move alone.
        resizer()->isSizePending = 0;
        ASSERT_NO_FATAL_FAILURE(mouse(grip(), "mouse-move", 990, 790));
        EXPECT_EQ(resizer()->isSizePending, 0) << "a hover after the end resizes nothing";
    }
}

// --- Error message window ------------------------------------------------------------------------

TEST_F(WinHandleTest, CopyToClipboardLeavesExactlyTheMessage) {
    CObject& err = *object<CWinErrorMessage>("ui.holder.err");
    // Characters above 255 make the text wide.
    CString message;
    message.fromUtf8("Unable to load preset \"Bass \xD0\x96\xE2\x82\xAC \xC3\xA9\".");
    // The 28 characters before it are plain ASCII, so index 28 holds the first wide one. This
    // proves the text was decoded from UTF-8 before the copy is tested.
    ASSERT_EQ(message.at(28), 0x0416);
    for (const char* hidden : {"false", "true"}) {
        SCOPED_TRACE(hidden);
        // A known other text, so a command that copies nothing is noticed. In the second round the
        // clipboard would otherwise still hold the right message from the first.
        setClipboardText(CString("before"));
        // The flag is about the button's visibility. The command itself must copy the same text
        // for both values.
        ASSERT_EQ(err.setAttr(CString("is-copy-to-clipboard-hidden"), CString(hidden), true), nullptr);
        ASSERT_EQ(err.setAttrLiteral(CString("title-message"), message, true), nullptr);
        ASSERT_EQ(err.runEventNoArgs(CString("copy-to-clipboard")), nullptr);
        CString board;
        getClipboardText(board);
        // Checked apart from the contents, so that added or cut characters show up as a length.
        EXPECT_EQ(board.length(), message.length());
        EXPECT_EQ(board.compare(message), 0) << test::narrow(board);
    }
}

} // namespace

namespace {

using namespace brm;
using test::errorLines;

// The interface document's authored handles: the main window's root view is
// a draggable drag handle whose resize grip reaches the window's resizer,
// and the error message template builds a draggable CWinErrorMessage with
// its defaults.
class ProductHandlesTest : public ::testing::Test {
public:
    CDebugLogCollector log;
    test::ProductLibrary library;
    // Root of the product's document, owned by the test and released in TearDown.
    CObject* product = nullptr;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));

    // Unlike the other fixture, this one sets no monitor and creates no main window. A test builds
    // the windows it needs with make.
    void SetUp() override {
        platform::setWindowSystem(&windows);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-winhandle-product-XXXXXX"));
        CError e = library.loadEditorDocument(product);
        ASSERT_NE(product, nullptr) << errorLines(e)[0];
        // Only a missing tree fails the setup. An error returned beside a loaded tree is let go
        // here.
        e.drop();
    }
    void TearDown() override {
        if (product)
            CObject::releaseTree(product);
        // Work queued by the release has to run while the library is still up.
        platform::Dispatcher::current().pump();
        library.stop();
        platform::setWindowSystem(nullptr);
    }
    // Builds an object from a template directly under "ui". A missing template or a creation error
    // is reported without stopping the test, and the result may be null, so callers must check it.
    CObject* make(const char* tag, const char* name) {
        CObject* ui = product->resolvePath(CString("ui"));
        EXPECT_TRUE(ui->findTemplate(CString(tag)));
        CObject* made = nullptr;
        CError e = ui->createChild(made, CString(tag), CString(name), false, nullptr, nullptr);
        for (const std::string& line : errorLines(e))
            ADD_FAILURE() << line;
        e.drop();
        return made;
    }
};

TEST_F(ProductHandlesTest, TheMainWindowIsDraggableAndItsGripFindsTheResizer) {
    ASSERT_NE(make("main-window", "main"), nullptr);
    // The cast is part of the test: the main window's root view must itself be the drag handle.
    auto* root = dynamic_cast<CWinDrag*>(product->resolvePath(CString("ui.main")));
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->isDraggable());
    auto* grip = dynamic_cast<CWinResizeHandle*>(
        product->resolvePath(CString("ui.main.window-status.window-resize-handle.window-resize-handle-ctl")));
    ASSERT_NE(grip, nullptr);
    EXPECT_EQ(test::narrow(grip->getAttr(CString("hint"))),
              "Resizing handle. [B]Resizing may not work in this host application! Reload host if stuck.[/B]");
    // Resolved from the grip, the object that holds the attribute. The result must then be the
    // very resizer found through the main window, not just one of the same type.
    auto* resizer = dynamic_cast<CWindowResizer*>(grip->resolvePath(grip->getAttr(CString("window-resizer"))));
    EXPECT_NE(resizer, nullptr) << test::narrow(grip->getAttr(CString("window-resizer")));
    EXPECT_EQ(resizer, product->resolvePath(CString("ui.main.window-renderer.window-resizer")));
}

// The error window opened as a view's pop-up by showErrorWindow: the
// template's root with its defaults and children, and the copy button's
// release puts exactly the message on the clipboard.
TEST_F(ProductHandlesTest, TheErrorWindowTemplateCarriesItsDefaults) {
    ASSERT_NE(make("main-window", "main"), nullptr);
    auto* status = dynamic_cast<CView*>(product->resolvePath(CString("ui.main.window-status")));
    ASSERT_NE(status, nullptr);
    // Names the template from which showErrorWindow builds the pop-up.
    ASSERT_EQ(status->setAttr(CString("win-error-message-tag"), CString("ui:win-error-message"), true), nullptr);

    struct Case {
        const char* title;
        bool showCopy;
        const char* expectedTitle;
    };
    // The first case has no title and gets the template's default. The second shows that spaces
    // around a given title are trimmed, and turns the copy button off.
    for (const Case& c : {Case{"", true, "Error occured"}, Case{" Preset ", false, "Preset"}}) {
        SCOPED_TRACE(c.expectedTitle);
        CString message;
        message.fromUtf8("Unable to load \"Bass \xD0\x96\xE2\x82\xAC\".");
        // Built anew in each round, since showErrorWindow takes the error over by move.
        CError error = makeError(nullptr, "Sources/UI/Somewhere", 7, CString("ui.main"), message);
        ASSERT_TRUE(status->showErrorWindow(std::move(error), CString(c.title), c.showCopy));
        // The pop-up is looked up only after the queued work has run.
        platform::Dispatcher::current().pump();

        CObject* popup = nullptr;
        // The number in the pop-up's name may differ between the rounds, so both names are tried
        // and the first that exists is taken. The earlier pop-up cannot be found by mistake,
        // because its round ends by checking that it is gone.
        for (int n = 1; n <= 2 && popup == nullptr; ++n)
            popup = product->resolvePath(CString(("ui.main.window-status.popup-" + std::to_string(n)).c_str()));
        auto* err = dynamic_cast<CWinErrorMessage*>(popup);
        ASSERT_NE(err, nullptr);
        // A copy of the path as text. It serves for the child lookups, whatever the pop-up's
        // number, and stays usable after the window has closed and err no longer points to
        // anything.
        const std::string root = test::narrow(err->fullName());
        EXPECT_TRUE(err->isDraggable());
        EXPECT_EQ(test::narrow(err->getAttr(CString("title"))), c.expectedTitle);
        EXPECT_EQ(err->getAttr(CString("title-message")).compare(message), 0);
        EXPECT_EQ(test::narrow(err->getAttr(CString("title-close"))), "Close");
        EXPECT_EQ(err->getBoolAttr(CString("is-copy-to-clipboard-hidden")), !c.showCopy);
        for (const char* child : {".content.message", ".content.copy-to-clipboard", ".content.close",
                                  ".window-title.close-button", ".window-status", ".window-blocker"})
            EXPECT_NE(product->resolvePath(CString((root + child).c_str())), nullptr) << child;
        auto* copy = dynamic_cast<CView*>(product->resolvePath(CString((root + ".content.copy-to-clipboard").c_str())));
        ASSERT_NE(copy, nullptr);
        // The root's setting has to reach the button itself, whose own attribute is checked here.
        EXPECT_EQ(copy->getBoolAttr(CString("is-hidden")), !c.showCopy);

        // The copy button's release runs the root's command, hidden or not.
        setClipboardText(CString("before"));
        CAttrList args;
        // Raised on the view directly, with no pointer involved, so it works for a hidden button
        // too.
        CError e = copy->runEvent(CString("mouse-release"), &args);
        EXPECT_EQ(e, nullptr) << errorLines(e)[0];
        e.drop();
        CString board;
        getClipboardText(board);
        EXPECT_EQ(board.compare(message), 0) << test::narrow(board);

        // The close button closes the window.
        auto* close = dynamic_cast<CView*>(product->resolvePath(CString((root + ".content.close").c_str())));
        ASSERT_NE(close, nullptr);
        e = close->runEvent(CString("mouse-release"), &args);
        EXPECT_EQ(e, nullptr) << errorLines(e)[0];
        e.drop();
        // The window is expected to be gone only after the queued work has run, so this must come
        // before the lookup.
        platform::Dispatcher::current().pump();
        EXPECT_EQ(product->resolvePath(CString(root.c_str())), nullptr) << "closed";
    }
}

} // namespace
} // namespace c_win_drag_test
