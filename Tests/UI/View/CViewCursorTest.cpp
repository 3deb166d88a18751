// The view's window lookup, the pointer in view coordinates, the cursor warp
// and cursor hiding, on the Offscreen window layer: what the input record
// holds afterwards, the update handlers told, the process-wide skip flag and
// the exact cursor calls the window layer records.
#include "UI/View/CView.h"

#include "../ViewAreaLayoutTestSupport.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Window/CWindowSharedData.h"

#include "../ProductLibraryFixture.h"
#include "../QuietWindowTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_view_cursor_test {
namespace {

using namespace brm;
using test::errorLines;

/// Records the order in which handlers are told.
struct CountingHandler : CHIDInfoUpdateHandler {
    // Not owned. Several handlers point at one vector, so their ids land in a single sequence. It
    // must be set before the handler is told, because the pointer is dereferenced without a check.
    std::vector<int>* order = nullptr;
    int id = 0;
    int told = 0;
    void handleHIDInfoUpdate() override {
        ++told;
        order->push_back(id);
    }
};

// Answers each message with 0 and touches no state, so nothing sent to the test's native window
// reaches the object tree through this procedure.
int64_t quietProcedure(platform::DispatchHandle, uint32_t, uint64_t, uint64_t) { return 0; }

// Each test gets a freshly loaded tree, but the window layer and the skip flag are process-wide.
// SetUp and TearDown therefore reset both, so that one test's calls or pending skip cannot leak
// into the next.
class CursorTest : public ::testing::Test {
public:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    // Stays 0 until open() has run, and TearDown destroys a native window only when it is not 0.
    platform::WindowHandle handle = 0;

    void SetUp() override {
        // Installed before the library starts and the document loads, so that window work done by
        // either lands in the offscreen layer.
        platform::setWindowSystem(&windows);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-cursor-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(test::registerQuietWindow(), nullptr);
        setSkipNextMouseMove(false);
        CError e = CApplication::instance()->initRootObject(editor, CString("CursorDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        // Tests compare the complete list of cursor calls, so whatever loading the document
        // recorded is dropped here.
        windows.clearCalls();
    }
    void TearDown() override {
        // The window object must let go of the handle before the native window is destroyed, or it
        // would name a dead window while the tree is released.
        if (window() != nullptr)
            window()->windowHandle = 0;
        if (handle != 0)
            windows.destroy(handle);
        // Pumped while the tree still exists, so that messages left by the destruction are handled
        // before their possible receivers go.
        windows.pump();
        // Null when SetUp failed early or when a test has released the tree itself.
        if (editor)
            CObject::releaseTree(editor);
        setSkipNextMouseMove(false);
        platform::Dispatcher::current().pump();
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    /// A shown native window for the main window object at screen (x, y).
    void open(int x, int y) {
        platform::WindowParams params;
        params.className = "BrmCursorTestWindow";
        const int r = platform::registerWindowClass(params.className, &quietProcedure);
        // The class registration outlasts a single test, so a later test in the same process gets
        // "already exists", which is as good as success here.
        ASSERT_TRUE(r == 0 || r == platform::kErrorClassAlreadyExists);
        params.x = x;
        params.y = y;
        params.width = 300;
        params.height = 200;
        ASSERT_EQ(windows.createWindow(params, handle), 0);
        windows.show(handle, false);
        // Joins the native window to the window object by hand instead of letting the object open
        // one. Both handles get the same value, which is why getWindowOwnerHandle() can be
        // compared with `handle`.
        window()->windowHandle = handle;
        window()->ownerHandle = handle;
        window()->isWindowOpen = 1;
        // Creating and showing the window queue messages and record calls. They are worked off and
        // cleared so that the test body starts from an empty record.
        windows.pump();
        windows.clearCalls();
    }

    CView* view(const char* path) { return dynamic_cast<CView*>(editor->resolvePath(CString(path))); }
    // Gives null once the tree is gone, and TearDown relies on that after a test that sets
    // `editor` to null.
    CWindowRenderer* window() {
        return editor ? dynamic_cast<CWindowRenderer*>(editor->resolvePath(CString("ui.main.window-renderer")))
                      : nullptr;
    }
    // Returns the live record, so assigning x and y places the pointer without any mouse message.
    // Unlike window(), it has no null check and needs a loaded tree that contains the shared data.
    CHIDInfo& hid() {
        return dynamic_cast<CWindowSharedData*>(editor->resolvePath(CString("ui.window-shared-data")))->hidInfo();
    }
    // Keeps only calls that begin with one of the two names (rfind from position 0 is a prefix
    // test), in recorded order. Creating, moving or showing windows therefore cannot disturb the
    // exact comparisons.
    std::vector<std::string> cursorCalls() const {
        std::vector<std::string> out;
        for (const std::string& c : windows.calls())
            if (c.rfind("setCursorPos", 0) == 0 || c.rfind("showCursor", 0) == 0)
                out.push_back(c);
        return out;
    }
};

TEST_F(CursorTest, TheWindowIsWhatTheRootViewsWindowNames) {
    CView* box = view("ui.main.box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->findWindow(), window());
    EXPECT_EQ(view("ui.main")->findWindow(), window());
    EXPECT_EQ(box->getWindowOwnerHandle(), 0u) << "no native window yet";
    ASSERT_NO_FATAL_FAILURE(open(400, 300));
    EXPECT_EQ(box->getWindowOwnerHandle(), handle);

    // A tree without a window: no handle, no position, no warp.
    CView* inner = view("ui.lone.inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->findWindow(), nullptr);
    EXPECT_EQ(inner->getWindowOwnerHandle(), 0u);
    // Starts at a value that is neither a result nor the failure mark, so the -1 below proves that
    // a failing lookup overwrites the point.
    CViewPoint p{5.0, 5.0};
    EXPECT_FALSE(inner->getMousePosition(p, false));
    EXPECT_EQ(p.x, -1.0);
    EXPECT_EQ(p.y, -1.0);
    // Passing true would set the skip flag if the call got through, so the flag still being false
    // shows that it stopped before any effect.
    inner->moveCursorTo({10.0, 10.0}, true);
    EXPECT_TRUE(cursorCalls().empty());
    EXPECT_FALSE(skipNextMouseMove());
}

TEST_F(CursorTest, ThePointerInViewCoordinatesWithItsTolerance) {
    CView* box = view("ui.main.box");
    // With the window at (400, 300) this point would be (30, 20) inside the box, so the failure
    // below comes from the missing native window alone.
    hid().x = 450.0;
    hid().y = 350.0;
    CViewPoint p;
    EXPECT_FALSE(box->getMousePosition(p, false)) << "before the native window exists";
    EXPECT_EQ(p.x, -1.0);
    EXPECT_EQ(p.y, -1.0);

    ASSERT_NO_FATAL_FAILURE(open(400, 300));
    const CAreaRect& total = box->area()->totalRect();
    // The case table is worked out from these four numbers. If the document's layout changes, the
    // test stops here instead of failing case by case.
    ASSERT_EQ(total.x, 20.0);
    ASSERT_EQ(total.y, 30.0);
    ASSERT_EQ(total.width, 100.0);
    ASSERT_EQ(total.height, 50.0);
    // The view's corner is at screen (400 + 20, 300 + 30). The edges are
    // probed a thousandth of a pixel either side of the 0.01 tolerance (the
    // tolerance itself is not a binary fraction).
    struct Case {
        double dx, dy;
        bool inside;
    } cases[] = {
        {0.0, 0.0, true},      {100.0, 50.0, true},  {100.011, 10.0, false}, {10.0, 50.011, false},
        {-0.005, 10.0, true},  {10.0, -0.005, true}, {-0.011, 10.0, false},  {10.0, -0.011, false},
        {100.009, 10.0, true}, {10.0, 50.009, true}, {55.5, 20.25, true},
    };
    for (const Case& c : cases) {
        hid().x = 420.0 + c.dx;
        hid().y = 330.0 + c.dy;
        // The point is filled in whether or not it lies inside. For dx = 100.011 the pointer is at
        // 520.011, beyond 100 + 0.01, so the result is false while p.x still reads 100.011.
        EXPECT_EQ(box->getMousePosition(p, false), c.inside) << c.dx << "," << c.dy;
        // Adding 420 and taking it off again loses a few low bits, so the comparison allows a tiny
        // difference.
        EXPECT_NEAR(p.x, c.dx, 1e-9);
        EXPECT_NEAR(p.y, c.dy, 1e-9);
    }

    // The window moved on the screen: the position is read again.
    windows.setBounds(handle, 100, 50, 300, 200, true);
    // The box's corner is now at (100 + 20, 50 + 30) = (120, 80), so this pointer must read as
    // (10, 10). An origin kept from the first window position would give (-290, -240).
    hid().x = 130.0;
    hid().y = 90.0;
    EXPECT_TRUE(box->getMousePosition(p, false));
    EXPECT_EQ(p.x, 10.0);
    EXPECT_EQ(p.y, 10.0);
}

TEST_F(CursorTest, ClipAndTotalRectanglesOfAScrolledViewGiveDifferentPoints) {
    // With the window at the screen origin, screen and window coordinates are the same, and the
    // rectangles can be used directly as pointer positions.
    ASSERT_NO_FATAL_FAILURE(open(0, 0));
    CView* content = view("ui.main.pane.content");
    ASSERT_NE(content, nullptr);
    const CAreaRect total = content->area()->totalRect();
    const CAreaRect clip = content->area()->clipRect();
    // If both rectangles began at the same y, the two calls would agree there and the test could
    // not tell them apart.
    ASSERT_NE(total.y, clip.y) << "the content is scrolled partly out of sight";
    hid().x = clip.x + 7.0;
    hid().y = clip.y + 9.0;
    CViewPoint fromClip;
    CViewPoint fromTotal;
    EXPECT_TRUE(content->getMousePosition(fromClip, true));
    EXPECT_TRUE(content->getMousePosition(fromTotal, false));
    EXPECT_EQ(fromClip.x, 7.0);
    EXPECT_EQ(fromClip.y, 9.0);
    // Measured from the total rectangle, the point also includes the part scrolled out of sight.
    // If the clip begins 40 below the total top, for example, y reads 49 instead of 9.
    EXPECT_EQ(fromTotal.x, clip.x + 7.0 - total.x);
    EXPECT_EQ(fromTotal.y, clip.y + 9.0 - total.y);
}

TEST_F(CursorTest, SetCursorPositionMovesRecordHandlersFlagAndCursor) {
    CView* box = view("ui.main.box");
    std::vector<int> order;
    CountingHandler a, b;
    a.order = b.order = &order;
    a.id = 1;
    b.id = 2;
    hid().handlers.add(&a);
    hid().handlers.add(&b);

    // No native window is opened in this test, and the numbers go straight into the record:
    // setCursorPosition takes screen coordinates. The record keeps the fractions while the cursor
    // gets whole pixels, 100.5 becoming 101 and 20.49 becoming 20.
    box->setCursorPosition({100.5, 20.49}, true);
    EXPECT_EQ(hid().x, 100.5);
    EXPECT_EQ(hid().y, 20.49);
    EXPECT_EQ(hid().trackedX, 100.5);
    EXPECT_EQ(hid().trackedY, 20.49);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(skipNextMouseMove());
    EXPECT_EQ(cursorCalls(), std::vector<std::string>{"setCursorPos 101,20"});
    int32_t cx = 0, cy = 0;
    ASSERT_TRUE(windows.cursorPos(cx, cy));
    EXPECT_EQ(cx, 101);
    EXPECT_EQ(cy, 20);

    // Negative or not finite: nothing at all, the pending skip kept.
    windows.clearCalls();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (CViewPoint p : {CViewPoint{-0.5, 20.0}, CViewPoint{20.0, -3.0}, CViewPoint{nan, 5.0}, CViewPoint{5.0, inf}}) {
        // Passes false on purpose. A call that got through would clear the pending skip, so the
        // flag remaining true shows that the point was refused before the flag was touched.
        box->setCursorPosition(p, false);
        EXPECT_TRUE(skipNextMouseMove()) << p.x << "," << p.y;
    }
    EXPECT_EQ(hid().x, 100.5);
    EXPECT_EQ(hid().trackedY, 20.49);
    EXPECT_EQ(order.size(), 2u);
    EXPECT_TRUE(cursorCalls().empty());

    // The origin itself is a position; false clears the pending skip.
    box->setCursorPosition({0.0, 0.0}, false);
    EXPECT_FALSE(skipNextMouseMove());
    EXPECT_EQ(hid().x, 0.0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(cursorCalls(), std::vector<std::string>{"setCursorPos 0,0"});
    // The handlers are locals of this test, but the record lives until TearDown releases the tree.
    // They must be taken out before they go out of scope, or the record would keep dangling
    // pointers.
    hid().handlers.setCount(0);
}

TEST_F(CursorTest, MoveCursorToTakesViewCoordinatesToTheScreen) {
    ASSERT_NO_FATAL_FAILURE(open(400, 300));
    CView* box = view("ui.main.box");
    // The box's corner is at screen (420, 330).
    struct Case {
        double x, y;
        const char* call; // null: nothing
    } cases[] = {
        {-409.5, -309.51, "setCursorPos 11,20"}, // screen (10.5, 20.49)
        {-409.51, -310.0, "setCursorPos 10,20"}, // (10.49, 20)
        {-420.0, -330.0, "setCursorPos 0,0"},    // the origin
        {-420.5, 0.0, nullptr},                  // x below 0
        {0.0, -330.25, nullptr},                 // y below 0
    };
    for (const Case& c : cases) {
        windows.clearCalls();
        // Cleared for each case, so a true flag can only come from this call and a refused point
        // must leave it false.
        setSkipNextMouseMove(false);
        box->moveCursorTo({c.x, c.y}, true);
        if (c.call == nullptr) {
            EXPECT_TRUE(cursorCalls().empty()) << c.x;
            EXPECT_FALSE(skipNextMouseMove()) << "the flag stays as it was";
        } else {
            EXPECT_EQ(cursorCalls(), std::vector<std::string>{c.call});
            EXPECT_TRUE(skipNextMouseMove());
            // The record holds the unrounded screen position: for x = -409.5 it is 10.5, although
            // the cursor was sent to 11.
            EXPECT_DOUBLE_EQ(hid().x, 420.0 + c.x);
            EXPECT_DOUBLE_EQ(hid().y, 330.0 + c.y);
        }
    }

    // The window's origin is refreshed first: a move of the native window
    // that nobody has read yet counts.
    windows.setBounds(handle, 100, 50, 300, 200, true);
    windows.clearCalls();
    box->moveCursorTo({5.0, 6.0}, false);
    // Corner (100 + 20, 50 + 30) plus (5, 6) gives (125, 86). With the old origin the call would
    // have been 425,336.
    EXPECT_EQ(cursorCalls(), std::vector<std::string>{"setCursorPos 125,86"});
    EXPECT_EQ(window()->actualX, 100.0);
}

TEST_F(CursorTest, HidesAndShowsAlternateThroughTheViewsWindow) {
    ASSERT_NO_FATAL_FAILURE(open(400, 300));
    CView* box = view("ui.main.box");
    box->showCursor(true);
    EXPECT_TRUE(cursorCalls().empty()) << "shown already";
    box->showCursor(false);
    // The second hide must not reach the window layer. Its counter goes down with each hide, so a
    // repeat would give -2 and a single show would no longer bring the cursor back.
    box->showCursor(false);
    EXPECT_FALSE(hid().cursorShown);
    EXPECT_EQ(windows.cursorCounter(), -1);
    box->showCursor(true);
    box->showCursor(true);
    EXPECT_TRUE(hid().cursorShown);
    const std::string h = std::to_string(handle);
    EXPECT_EQ(cursorCalls(),
              (std::vector<std::string>{"showCursor " + h + " hide -> -1", "showCursor " + h + " show -> 0"}));
    EXPECT_EQ(windows.cursorCounter(), 0);
}

TEST_F(CursorTest, ClosingTheEditorWithTheCursorHiddenShowsItAgain) {
    ASSERT_NO_FATAL_FAILURE(open(400, 300));
    view("ui.main.box")->showCursor(false);
    ASSERT_EQ(windows.cursorCounter(), -1);
    // The native window outlives the tree here (as a host's window may).
    window()->windowHandle = 0;
    CObject::releaseTree(editor);
    // Keeps TearDown from releasing the tree a second time. TearDown still destroys the native
    // window, through `handle`.
    editor = nullptr;
    EXPECT_EQ(windows.cursorCounter(), 0);
    const std::string h = std::to_string(handle);
    EXPECT_EQ(cursorCalls(),
              (std::vector<std::string>{"showCursor " + h + " hide -> -1", "showCursor " + h + " show -> 0"}));
}

TEST_F(CursorTest, WithoutSharedDataTheCursorOperationsDoNothing) {
    // A second tree beside the fixture's own. TearDown knows only `editor`, so this one is
    // released at the end of the test.
    CObject* other = nullptr;
    CError e = CApplication::instance()->initRootObject(other, CString("CursorNoSharedDoc.xml"));
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    CView* box = dynamic_cast<CView*>(other->resolvePath(CString("ui.main.box")));
    ASSERT_NE(box, nullptr);
    windows.clearCalls();
    EXPECT_EQ(box->getHIDInfo(), nullptr);
    // The point is valid and the flag argument is true, so only the missing input record can
    // explain that neither a cursor call nor a pending skip follows.
    box->setCursorPosition({10.0, 10.0}, true);
    box->showCursor(false);
    CViewPoint p;
    EXPECT_FALSE(box->getMousePosition(p, false));
    EXPECT_TRUE(cursorCalls().empty());
    EXPECT_FALSE(skipNextMouseMove());
    CObject::releaseTree(other);
}

} // namespace
} // namespace c_view_cursor_test
