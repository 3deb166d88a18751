// Scroller bars in a window on the Offscreen layer (ScrollerBarDoc.xml): the
// offset/ratio model and its clamps, the drawn thumb's minimum, writes to
// the scrolled view and their echo, the "shown" state of the holder, the
// geometry (rounding, zones, drag limits), the drags, paging on the bar's
// timer, the wheel, the named events and the snapshots.
//
// Expected values are worked by hand from the track length and the
// fractions; the pointer is set on the editor's input record as the window
// does before the views see a mouse event.
#include "UI/Controls/CScrollerBar.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Application/CTimer.h"
#include "Platform/Clock.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Params/CUIParam.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Window/CWindowSharedData.h"

#include "FramesTestSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace c_scroller_bar_test {
namespace {

using namespace brm;
using test::errorLines;

class ScrollerBarTest : public ::testing::Test {
public:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    std::optional<test::ScopedUiScale> scale;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));

    void SetUp() override {
        platform::setWindowSystem(&windows);
        windows.setDesktop(platform::Rect{0, 0, 1920, 1080});
        windows.clearMonitors();
        windows.addMonitor(platform::Rect{0, 0, 1920, 1080}, platform::Rect{0, 0, 1920, 1080});
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-scroller-XXXXXX"));
        setDebugLogPath(nullptr);
        CResourceReader::registerResources(resources::uiTestResources);
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);
        m_windowsBefore = windows.windowCount();
        m_cursorBefore = windows.cursorCounter();
        setUiTime(0.0);
        CError e = CApplication::instance()->initRootObject(editor, CString("ScrollerBarDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(bar("h"), nullptr);
        ASSERT_EQ(bar("h")->trackLength(), 400.0);
        ASSERT_EQ(bar("v")->trackLength(), 200.0);
        auto* window = object<CWindowRenderer>("ui.main.window-renderer");
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(window->actualX, kScreenX);
        ASSERT_EQ(window->actualY, kScreenY);
        windows.setCursorPos(1000.0, 500.0);
        windows.pump();
        setPointer(1000.0, 500.0);
        setSkipNextMouseMove(false);
        windows.clearCalls();
    }
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        EXPECT_EQ(windows.windowCount(), m_windowsBefore);
        EXPECT_EQ(windows.cursorCounter(), m_cursorBefore) << "the cursor is left shown";
        scale.reset();
        platform::Dispatcher::current().pump();
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    template <class T>
    T* object(const std::string& path) {
        return editor ? dynamic_cast<T*>(editor->resolvePath(CString(path.c_str()))) : nullptr;
    }
    CScrollerBar* bar(const std::string& holder) { return object<CScrollerBar>("ui.main." + holder + ".bar"); }
    CView* view(const std::string& name) { return object<CView>("ui.main." + name); }
    CHIDInfo& hid() { return object<CWindowSharedData>("ui.window-shared-data")->hidInfo(); }

    void setPointer(double x, double y) {
        hid().x = hid().trackedX = x;
        hid().y = hid().trackedY = y;
    }
    /// The main window opens centred on the desktop, at (660, 390).
    static constexpr double kScreenX = 660.0;
    static constexpr double kScreenY = 390.0;

    /// Puts the model straight into the fields, the drawn thumb equal to the
    /// window.
    static void setModel(CScrollerBar* b, double offset, double ratio) {
        b->offset = b->displayedOffset = offset;
        b->ratio = b->displayedRatio = ratio;
        b->updateGeometry();
    }
    /// The scrolled view's cells set through its attributes, then its
    /// "update-scroller".
    void scrollView(const char* name, double offset, double ratio, bool vertical = false) {
        CView* v = view(name);
        ASSERT_EQ(v->setAttrDouble(CString(vertical ? "ratio-y" : "ratio-x"), ratio, true), nullptr);
        ASSERT_EQ(v->setAttrDouble(CString(vertical ? "offset-y" : "offset-x"), offset, true), nullptr);
        ASSERT_EQ(v->updateScroller(), nullptr);
        platform::Dispatcher::current().pump();
    }
    /// Sets a holder's width and lays the window out again.
    void setHolderWidth(const char* holder, const char* width) {
        CView* h = view(holder);
        ASSERT_EQ(h->setAttr(CString("width"), CString(width), true), nullptr);
        CViewArea::queueUpdate(h->area()->graph(), h->area());
        CError e = CViewArea::update(object<CView>("ui.main")->area());
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
    CError mouse(CScrollerBar* b, const char* event, double x, double y,
                 std::initializer_list<std::pair<const char*, double>> extra = {}) {
        CAttrList args;
        args.getOrAddLiteral("x").setDouble(x);
        args.getOrAddLiteral("y").setDouble(y);
        for (const auto& [name, value] : extra)
            args.getOrAddLiteral(name).setInt(int32_t(value)); // flags and button codes
        return b->runEvent(CString(event), &args);
    }
    CError event(CScrollerBar* b, const char* name, const char* arg = nullptr, double value = 0.0) {
        CAttrList args;
        if (arg)
            args.getOrAddLiteral(arg).setDouble(value);
        return b->runEvent(CString(name), &args);
    }
    void tick(CScrollerBar* b) {
        ASSERT_NE(b->scrollTimer, nullptr);
        ASSERT_EQ(b->scrollTimer->notify(CString("tick")), nullptr);
        platform::Dispatcher::current().pump();
    }
    static double cell(CView* v, int32_t index) { return v->area()->value(index); }
    static double norm(CUIParam* p) {
        double record[CUIParam::kRecordSize] = {};
        return p->getNormValue(record, 0, -1)[0];
    }

private:
    int m_windowsBefore = 0;
    int m_cursorBefore = 0;
};

// --- Model --------------------------------------------------------------------------------

TEST_F(ScrollerBarTest, TheOffsetIsClampedAndAChangeWithinEpsilonDoesNothing) {
    CScrollerBar* b = bar("h");
    setModel(b, 0.5, 0.5);
    ASSERT_EQ(b->setOffset(-0.2, false, true), nullptr);
    EXPECT_EQ(b->offset, 0.0);
    setModel(b, 0.5, 0.1);
    ASSERT_EQ(b->setOffset(0.95, false, true), nullptr);
    EXPECT_DOUBLE_EQ(b->offset, 0.9);

    // Within DBL_EPSILON: no write to the scrolled view.
    setModel(b, 0.5, 0.1);
    ASSERT_EQ(view("sv")->setAttrDouble(CString("offset-x"), 0.125, true), nullptr);
    ASSERT_EQ(b->setOffset(0.5 + 1e-16, true, true), nullptr);
    EXPECT_EQ(b->offset, 0.5);
    EXPECT_EQ(view("sv")->attributes().getDouble(CString("offset-x")), 0.125);
    // Not finite: nothing.
    ASSERT_EQ(b->setOffset(std::nan(""), true, true), nullptr);
    ASSERT_EQ(b->setOffset(INFINITY, true, true), nullptr);
    EXPECT_EQ(b->offset, 0.5);
}

TEST_F(ScrollerBarTest, RatioChangesKeepTheirAnchor) {
    struct Case {
        double offset, ratio, request;
        int anchor;
        double wantOffset, wantRatio;
    };
    const std::vector<Case> cases = {
        {0.0, 1.0, 0.0001, -1, 0.0, 0.05},                                // the view's min-ratio-x
        {0.2, 0.5, 1.5, 0, 0.0, 1.0},      {0.8, 0.1, 0.5, -1, 0.8, 0.2}, // start fixed, limited to 1 - offset
        {0.1, 0.3, 0.6, 1, 0.0, 0.4},                                     // end fixed at 0.4
        {0.4, 0.3, 0.6, 1, 0.1, 0.6},                                     // end fixed at 0.7
        {0.4, 0.2, 0.3, 0, 0.35, 0.3},                                    // centre fixed
        {0.3, 0.5, 0.75, 0, 0.25, 0.75},                                  // pinned to the end
    };
    CScrollerBar* b = bar("h");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "/" << c.ratio << " -> " << c.request << " anchor " << c.anchor);
        setModel(b, c.offset, c.ratio);
        ASSERT_EQ(b->setRatio(c.request, c.anchor, false), nullptr);
        EXPECT_NEAR(b->offset, c.wantOffset, 1e-12);
        EXPECT_NEAR(b->ratio, c.wantRatio, 1e-12);
        if (c.wantRatio > 0.1) { // longer than the 40-pixel minimum: drawn as it is
            EXPECT_NEAR(b->displayedRatio, c.wantRatio, 1e-12);
            EXPECT_NEAR(b->displayedOffset, c.wantOffset, 1e-12);
        } else {
            EXPECT_EQ(b->displayedRatio, 0.1);
        }
    }
    // Not finite: nothing.
    setModel(b, 0.2, 0.5);
    ASSERT_EQ(b->setRatio(std::nan(""), 0, true), nullptr);
    EXPECT_EQ(b->ratio, 0.5);
}

TEST_F(ScrollerBarTest, TheDrawnThumbKeepsItsMinimumLength) {
    CScrollerBar* b = bar("h"); // track 400: minimum 40 pixels = 0.1
    setModel(b, 0.5, 0.2);
    ASSERT_EQ(b->setRatio(0.05, 0, false), nullptr);
    EXPECT_DOUBLE_EQ(b->ratio, 0.05);
    EXPECT_DOUBLE_EQ(b->offset, 0.575);
    EXPECT_DOUBLE_EQ(b->displayedRatio, 0.1);
    EXPECT_DOUBLE_EQ(b->displayedOffset, 0.55);
    // Near the end the enlarged thumb stays inside the track.
    setModel(b, 0.9, 0.1);
    ASSERT_EQ(b->setRatio(0.05, 0, false), nullptr);
    EXPECT_DOUBLE_EQ(b->displayedOffset, 0.9);

    // Track 30: the thumb fills the track.
    ASSERT_NO_FATAL_FAILURE(setHolderWidth("h", "30"));
    ASSERT_EQ(b->trackLength(), 30.0);
    setModel(b, 0.0, 1.0);
    ASSERT_EQ(b->setRatio(0.5, 0, false), nullptr);
    EXPECT_EQ(b->ratio, 0.5);
    EXPECT_EQ(b->displayedRatio, 1.0);
    EXPECT_EQ(b->displayedOffset, 0.0);

    // Track 0.05: not laid out, nothing changes.
    ASSERT_NO_FATAL_FAILURE(setHolderWidth("h", "0.05"));
    ASSERT_LT(b->trackLength(), 0.1);
    setModel(b, 0.0, 1.0);
    ASSERT_EQ(b->setRatio(0.5, 0, true), nullptr);
    EXPECT_EQ(b->ratio, 1.0);
}

TEST_F(ScrollerBarTest, WritesReachTheViewAndTheEchoWritesNothing) {
    CScrollerBar* h = bar("h");
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.0, 0.25));
    EXPECT_EQ(h->ratio, 0.25);
    EXPECT_EQ(h->offset, 0.0);

    ASSERT_EQ(event(h, "scroll-by", "delta", 0.1), nullptr);
    EXPECT_DOUBLE_EQ(h->offset, 0.1);
    EXPECT_EQ(view("sv")->attributes().getDouble(CString("offset-x")), 0.1);
    EXPECT_EQ(cell(view("sv"), CViewArea::kOffsetX), 0.1f);
    // The echo takes the single-precision cell back without writing it.
    ASSERT_EQ(view("sv")->updateScroller(), nullptr);
    platform::Dispatcher::current().pump();
    EXPECT_EQ(h->offset, double(0.1f));
    EXPECT_EQ(view("sv")->attributes().getDouble(CString("offset-x")), 0.1);

    // The vertical bar writes the "-y" attributes.
    CScrollerBar* v = bar("v");
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.0, 0.5, true));
    EXPECT_EQ(v->ratio, 0.5);
    ASSERT_EQ(event(v, "scroll", "offset", 2.0), nullptr);
    EXPECT_EQ(v->offset, 0.5);
    EXPECT_EQ(view("sv")->attributes().getDouble(CString("offset-y")), 0.5);
    ASSERT_EQ(event(v, "scroll"), nullptr);
    EXPECT_EQ(v->offset, 0.0);

    // No UI parameters: the bar stays enabled.
    EXPECT_FALSE(h->isDisabledInTree());
}

TEST_F(ScrollerBarTest, TheHolderIsShownWhileTheRatioIsBelowOne) {
    CScrollerBar* h = bar("h");
    auto* holder = dynamic_cast<CViewBaseState*>(view("h"));
    EXPECT_FALSE(holder->isStateActive(CString("shown")));
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.0, 0.999));
    EXPECT_TRUE(holder->isStateActive(CString("shown")));
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.0, 1.0));
    EXPECT_EQ(h->ratio, 1.0);
    EXPECT_FALSE(holder->isStateActive(CString("shown")));
    // Later than a second after init: still set (with the state's morph).
    setUiTime(5.0);
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.0, 0.5));
    EXPECT_TRUE(holder->isStateActive(CString("shown")));
    // A resizeable bar's holder is shown from init on and stays so.
    auto* resizeable = dynamic_cast<CViewBaseState*>(view("hr"));
    EXPECT_TRUE(resizeable->isStateActive(CString("shown")));
    ASSERT_NO_FATAL_FAILURE(scrollView("sv2", 0.0, 1.0));
    EXPECT_TRUE(resizeable->isStateActive(CString("shown")));
}

TEST_F(ScrollerBarTest, AViewThatDoesNotExistChangesNothing) {
    CScrollerBar* b = bar("none");
    ASSERT_EQ(b->setOffset(0.5, true, true), nullptr);
    ASSERT_EQ(b->setRatio(0.5, 0, true), nullptr);
    ASSERT_EQ(event(b, "switch-snapshot"), nullptr);
    ASSERT_EQ(event(b, "update-scroller"), nullptr);
    EXPECT_EQ(b->offset, 0.0);
    EXPECT_EQ(b->ratio, 1.0);
}

// --- Geometry ---------------------------------------------------------------------------

TEST_F(ScrollerBarTest, CapsAreRoundedToATenthAndHandlesAreNot) {
    test::SolidImage body{8, 12}, end{3, 12}, start{2, 12}, endHandle{5, 12}, startHandle{4, 12};
    // Load the images through an image-set object and bind them to both bars.
    CImageSet set;
    test::buildSolidSet(set, {body, end, start, endHandle, startHandle});
    const std::filesystem::path file = library.folder / "bar.is";
    ASSERT_NO_FATAL_FAILURE(test::writeSet(set, file));
    ASSERT_EQ(object<CObject>("ui.is-bar")->setAttr(CString("file"), CString(file.c_str()), true), nullptr);
    for (const char* holder : {"h", "hr"})
        ASSERT_EQ(bar(holder)->setAttr(CString("image-set"), CString("ui.is-bar"), true), nullptr);

    struct Case {
        double start, wantCap;
    };
    for (const Case& c : {Case{12.34, 12.3}, Case{12.25, 12.3}}) {
        for (const char* holder : {"h", "hr"}) {
            CScrollerBar* b = bar(holder);
            SCOPED_TRACE(std::string(holder) + " " + std::to_string(c.start));
            b->displayedOffset = c.start / 400.0;
            b->displayedRatio = 0.25;
            b->updateGeometry();
            const CViewArea* a = b->area();
            auto slotX = [&](int i) { return b->CView::drawSlots()[b->drawSlots[i]]->rect.x - a->totalRect().x; };
            EXPECT_NEAR(slotX(2), c.wantCap, 1e-9);
            EXPECT_NEAR(slotX(0), std::round(10.0 * (c.start + 2.0)) * 0.1, 1e-9);
            EXPECT_NEAR(slotX(1), std::round(10.0 * (c.start + 100.0 - 3.0)) * 0.1, 1e-9);
            const bool handles = b->isResizeable;
            EXPECT_NEAR(b->zoneRects[2].x, c.start, 1e-9);
            EXPECT_EQ(b->zoneRects[2].width, handles ? 4.0 : 0.0);
            EXPECT_NEAR(b->zoneRects[1].x, c.start + 100.0 - (handles ? 5.0 : 0.0), 1e-9);
            EXPECT_EQ(b->zoneRects[1].width, handles ? 5.0 : 0.0);
            EXPECT_NEAR(b->zoneRects[0].x, c.start + (handles ? 4.0 : 0.0), 1e-9);
            EXPECT_NEAR(b->zoneRects[0].width, 100.0 - (handles ? 9.0 : 0.0), 1e-9);
            if (handles) {
                EXPECT_NEAR(slotX(4), c.start, 1e-9); // not rounded
            }
        }
    }
}

TEST_F(ScrollerBarTest, ADragOfANonResizeableBarIsLimitedToTheTrack) {
    CScrollerBar* v = bar("v"); // vertical track 200
    setModel(v, 0.2, 0.5);      // thumb 40…140
    setPointer(kScreenX + 590.0, kScreenY + 60.0);
    ASSERT_EQ(mouse(v, "mouse-press", 10.0, 60.0), nullptr);
    EXPECT_EQ(v->dragZone, 0);
    EXPECT_TRUE(v->dragInfo.active);
    EXPECT_FALSE(v->isHiddenCursorDrag) << "a thumb at its true size follows the pointer";
    EXPECT_TRUE(v->dragInfo.hasMinY && v->dragInfo.hasMaxY);
    EXPECT_EQ(v->dragInfo.minY, -40.0);
    EXPECT_EQ(v->dragInfo.maxY, 60.0);
    EXPECT_FALSE(v->dragInfo.hasMinX || v->dragInfo.hasMaxX);

    // Past the end: the offset stays at its maximum; back, nothing moves until the stop.
    setPointer(kScreenX + 590.0, kScreenY + 60.0 + 100.0);
    ASSERT_EQ(mouse(v, "mouse-move", 10.0, 160.0), nullptr);
    EXPECT_DOUBLE_EQ(v->offset, 0.5);
    setPointer(kScreenX + 590.0, kScreenY + 60.0 + 80.0);
    ASSERT_EQ(mouse(v, "mouse-move", 10.0, 140.0), nullptr);
    EXPECT_DOUBLE_EQ(v->offset, 0.5);
    setPointer(kScreenX + 590.0, kScreenY + 60.0 + 70.0);
    ASSERT_EQ(mouse(v, "mouse-move", 10.0, 130.0), nullptr);
    EXPECT_DOUBLE_EQ(v->offset, 0.5);
    // Back at the stop (60 pixels from the press) the thumb follows again.
    setPointer(kScreenX + 590.0, kScreenY + 60.0 + 60.0);
    ASSERT_EQ(mouse(v, "mouse-move", 10.0, 120.0), nullptr);
    setPointer(kScreenX + 590.0, kScreenY + 60.0 + 50.0);
    ASSERT_EQ(mouse(v, "mouse-move", 10.0, 110.0), nullptr);
    EXPECT_LT(v->offset, 0.5);
    ASSERT_EQ(mouse(v, "mouse-release", 10.0, 110.0), nullptr);
    EXPECT_EQ(v->dragZone, -1);
    EXPECT_FALSE(v->dragInfo.active);
}

// --- Drags ------------------------------------------------------------------------------

TEST_F(ScrollerBarTest, ABodyDragFollowsThePointerAndAnEnlargedThumbHidesIt) {
    CScrollerBar* h = bar("h");
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.25, 0.25)); // thumb 100…200
    setPointer(kScreenX + 150.0, kScreenY + 10.0);
    ASSERT_EQ(mouse(h, "mouse-press", 150.0, 10.0), nullptr);
    setPointer(kScreenX + 190.0, kScreenY + 10.0);
    ASSERT_EQ(mouse(h, "mouse-move", 190.0, 10.0), nullptr);
    EXPECT_DOUBLE_EQ(h->offset, 0.35);
    EXPECT_TRUE(hid().cursorShown);
    // "update-scroller" during the drag is ignored.
    ASSERT_EQ(view("sv")->setAttrDouble(CString("offset-x"), 0.0, true), nullptr);
    ASSERT_EQ(event(h, "update-scroller"), nullptr);
    EXPECT_DOUBLE_EQ(h->offset, 0.35);
    // So is the wheel.
    CAttrList wheel;
    wheel.getOrAddLiteral("delta").setDouble(1.0);
    ASSERT_EQ(h->onMouseWheel(&wheel), nullptr);
    EXPECT_DOUBLE_EQ(h->offset, 0.35);
    ASSERT_EQ(mouse(h, "mouse-release", 190.0, 10.0), nullptr);
    // Afterwards the view's values come back without a write.
    ASSERT_EQ(event(h, "update-scroller"), nullptr);
    EXPECT_EQ(h->offset, 0.0);
    EXPECT_EQ(view("sv")->attributes().getDouble(CString("offset-x")), 0.0);

    // At the 40-pixel minimum the pointer is hidden and put back when it leaves the track.
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.5, 0.05)); // drawn 0.1 at 0.475
    ASSERT_DOUBLE_EQ(h->displayedRatio, 0.1);
    const double press = h->zoneRects[0].x + 20.0;
    setPointer(kScreenX + press, kScreenY + 10.0);
    windows.clearCalls();
    ASSERT_EQ(mouse(h, "mouse-press", press, 10.0), nullptr);
    EXPECT_TRUE(h->isHiddenCursorDrag);
    setPointer(kScreenX + press + 4.0, kScreenY + 10.0);
    ASSERT_EQ(mouse(h, "mouse-move", press + 4.0, 10.0), nullptr);
    EXPECT_FALSE(hid().cursorShown);
    EXPECT_DOUBLE_EQ(h->offset, 0.51);
    setPointer(kScreenX + 410.0, kScreenY + 10.0);
    ASSERT_EQ(mouse(h, "mouse-move", 410.0, 10.0), nullptr);
    EXPECT_EQ(hid().x, kScreenX + press) << "put back at the press point";
    ASSERT_EQ(mouse(h, "mouse-release", press, 10.0), nullptr);
    EXPECT_TRUE(hid().cursorShown);
    const CAreaRect& z = h->zoneRects[0];
    EXPECT_NEAR(hid().x, kScreenX + std::round(z.x + z.width / 2.0), 1.0) << "shown at the zone's centre";
}

// Shift held: each step is scaled by the fine factor of the global
// settings' shift-key precision (0 in the test document: 1 / 1.5).
TEST_F(ScrollerBarTest, ShiftScalesEachDragStepByTheShiftKeyPrecision) {
    CScrollerBar* h = bar("h");
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.25, 0.25)); // thumb 100…200
    setPointer(kScreenX + 150.0, kScreenY + 10.0);
    ASSERT_EQ(mouse(h, "mouse-press", 150.0, 10.0), nullptr);
    setPointer(kScreenX + 210.0, kScreenY + 10.0);
    ASSERT_EQ(mouse(h, "mouse-move", 210.0, 10.0, {{"is-shift", 1.0}}), nullptr);
    EXPECT_NEAR(h->offset, 0.25 + 60.0 / 1.5 / 400.0, 1e-12);
    setPointer(kScreenX + 250.0, kScreenY + 10.0);
    ASSERT_EQ(mouse(h, "mouse-move", 250.0, 10.0), nullptr);
    EXPECT_NEAR(h->offset, 0.35 + 40.0 / 400.0, 1e-12) << "without Shift the step is whole";
    ASSERT_EQ(mouse(h, "mouse-release", 250.0, 10.0), nullptr);
}

TEST_F(ScrollerBarTest, ResizeableHandlesAndTheRightButtonZoom) {
    CScrollerBar* b = bar("hr"); // track 400, no images: handles of length 0
    // Give the handles a length through the images.
    CImageSet set;
    test::buildSolidSet(set, {{8, 12}, {3, 12}, {2, 12}, {10, 12}, {10, 12}});
    const std::filesystem::path file = library.folder / "hr.is";
    ASSERT_NO_FATAL_FAILURE(test::writeSet(set, file));
    ASSERT_EQ(object<CObject>("ui.is-bar")->setAttr(CString("file"), CString(file.c_str()), true), nullptr);
    ASSERT_EQ(b->setAttr(CString("image-set"), CString("ui.is-bar"), true), nullptr);
    ASSERT_NO_FATAL_FAILURE(scrollView("sv2", 0.25, 0.5)); // thumb 100…300

    // End handle (290…300) right by 20: ratio + 0.05, start fixed.
    setPointer(kScreenX + 295.0, kScreenY + 50.0);
    ASSERT_EQ(mouse(b, "mouse-press", 295.0, 10.0), nullptr);
    EXPECT_EQ(b->dragZone, 1);
    setPointer(kScreenX + 315.0, kScreenY + 50.0);
    ASSERT_EQ(mouse(b, "mouse-move", 315.0, 10.0), nullptr);
    EXPECT_DOUBLE_EQ(b->ratio, 0.55);
    EXPECT_DOUBLE_EQ(b->offset, 0.25);
    ASSERT_EQ(mouse(b, "mouse-release", 315.0, 10.0), nullptr);

    // Start handle (100…110) right by 20: ratio − 0.05, end fixed at 0.8.
    setPointer(kScreenX + 105.0, kScreenY + 50.0);
    ASSERT_EQ(mouse(b, "mouse-press", 105.0, 10.0), nullptr);
    EXPECT_EQ(b->dragZone, 2);
    setPointer(kScreenX + 125.0, kScreenY + 50.0);
    ASSERT_EQ(mouse(b, "mouse-move", 125.0, 10.0), nullptr);
    EXPECT_DOUBLE_EQ(b->ratio, 0.5);
    EXPECT_DOUBLE_EQ(b->offset, 0.3);
    ASSERT_EQ(mouse(b, "mouse-release", 125.0, 10.0), nullptr);

    // Right drag on the body right by 40: ratio + 0.1 about the centre (0.55).
    setPointer(kScreenX + 200.0, kScreenY + 50.0);
    ASSERT_EQ(mouse(b, "mouse-press-r", 200.0, 10.0), nullptr);
    EXPECT_EQ(b->dragZone, 0);
    EXPECT_TRUE(b->isHiddenCursorDrag);
    setPointer(kScreenX + 240.0, kScreenY + 50.0);
    ASSERT_EQ(mouse(b, "mouse-move", 240.0, 10.0, {{"button", 82.0}}), nullptr);
    EXPECT_DOUBLE_EQ(b->ratio, 0.6);
    EXPECT_DOUBLE_EQ(b->offset + b->ratio / 2.0, 0.55);
    ASSERT_EQ(mouse(b, "mouse-release-r", 240.0, 10.0), nullptr);
    EXPECT_EQ(b->dragZone, -1);
    EXPECT_FALSE(b->dragInfo.active);
    EXPECT_TRUE(hid().cursorShown);
}

// --- Paging, wheel and events --------------------------------------------------------------

TEST_F(ScrollerBarTest, TrackPressesPageOnTheTimerUntilTheRelease) {
    CScrollerBar* h = bar("h");
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.5, 0.25)); // thumb 200…300
    ASSERT_EQ(mouse(h, "mouse-press", 50.0, 10.0), nullptr);
    EXPECT_EQ(h->scrollStep, -0.25);
    EXPECT_DOUBLE_EQ(h->offset, 0.25);
    EXPECT_EQ(h->timerDelay, 4);
    ASSERT_EQ(mouse(h, "mouse-release", 50.0, 10.0), nullptr);
    EXPECT_EQ(h->timerDelay, 0);
    ASSERT_EQ(mouse(h, "mouse-press", 390.0, 10.0), nullptr);
    EXPECT_EQ(h->scrollStep, 0.25);
    ASSERT_EQ(mouse(h, "mouse-release", 390.0, 10.0), nullptr);
    EXPECT_DOUBLE_EQ(h->offset, 0.5);
    // A right press on the track pages nothing.
    ASSERT_EQ(mouse(h, "mouse-press-r", 390.0, 10.0), nullptr);
    ASSERT_EQ(mouse(h, "mouse-release-r", 390.0, 10.0), nullptr);
    EXPECT_DOUBLE_EQ(h->offset, 0.5);

    // Delta 1: 0.1 at once, four ticks of nothing, then 0.1 a tick; clamped at 0.75.
    // The scrolled view keeps its offset in a float cell, and a pump may sync
    // the bar from it at any tick (when depends on the dispatcher's timing), so
    // offsets agree to float precision, not to the last double bit.
    constexpr double kCell = 1e-6;
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.0, 0.25));
    ASSERT_EQ(event(h, "scroll-start", "delta", 1.0), nullptr);
    EXPECT_NEAR(h->offset, 0.1, kCell);
    for (int i = 0; i < 4; ++i)
        ASSERT_NO_FATAL_FAILURE(tick(h));
    EXPECT_NEAR(h->offset, 0.1, kCell);
    std::vector<double> seen;
    for (int i = 0; i < 8; ++i) {
        ASSERT_NO_FATAL_FAILURE(tick(h));
        seen.push_back(h->offset);
    }
    const std::vector<double> want = {0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.75, 0.75};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(seen[i], want[i], kCell) << i;
    ASSERT_EQ(event(h, "scroll-stop"), nullptr);
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.0, 0.25));
    ASSERT_NO_FATAL_FAILURE(tick(h));
    EXPECT_EQ(h->offset, 0.0) << "no ticks after the stop";
    ASSERT_EQ(event(h, "scroll-start", "delta", 1.0), nullptr);
    EXPECT_NEAR(h->offset, 0.1, kCell) << "the next start steps at once again";

    // A cancel (the release went elsewhere) stops the paging.
    ASSERT_EQ(h->runEventNoArgs(CString("mouse-cancel")), nullptr);
    EXPECT_FALSE(h->isPaging);
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.0, 0.25));
    for (int i = 0; i < 6; ++i)
        ASSERT_NO_FATAL_FAILURE(tick(h));
    EXPECT_EQ(h->offset, 0.0);
}

// A press on the track injected through the window: the bar pages once at
// once and then on its own timer (16 a second, on the thread's dispatcher
// under a manual clock): four ticks of delay, then one ratio a tick up to
// the end; the release stops it.
TEST_F(ScrollerBarTest, AnInjectedTrackPressPagesOnTheRealTimer) {
    // The timer runs from the bar's init: the manual clock takes over past
    // its next due time, and a first pump brings it to the clock's now.
    platform::ManualClock clock{platform::monotonicMs() + 1000};
    platform::setClockProvider(&clock);
    struct Restore {
        ~Restore() { platform::setClockProvider(nullptr); }
    } restore;
    platform::Dispatcher::current().pump();
    CScrollerBar* h = bar("h");
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.0, 0.25)); // thumb 0…100
    windows.movePointer(int32_t(kScreenX + 390.0), int32_t(kScreenY + 10.0));
    windows.pressButton(platform::MouseButton::Left);
    windows.pump();
    EXPECT_TRUE(h->isPaging);
    EXPECT_DOUBLE_EQ(h->offset, 0.25);
    std::vector<double> seen;
    for (int i = 0; i < 8; ++i) {
        clock.advanceMs(70); // one period of 62.5 ms has passed
        platform::Dispatcher::current().pump();
        seen.push_back(h->offset);
    }
    const std::vector<double> want = {0.25, 0.25, 0.25, 0.25, 0.5, 0.75, 0.75, 0.75};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(seen[i], want[i], 1e-12) << "tick " << i;
    EXPECT_NEAR(cell(view("sv"), CViewArea::kOffsetX), 0.75, 1e-12) << "the view scrolled with the bar";

    windows.releaseButton(platform::MouseButton::Left);
    windows.pump();
    EXPECT_FALSE(h->isPaging);
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.0, 0.25));
    for (int i = 0; i < 8; ++i) {
        clock.advanceMs(70);
        platform::Dispatcher::current().pump();
    }
    EXPECT_EQ(h->offset, 0.0) << "no page after the release";
}

TEST_F(ScrollerBarTest, ACancelDuringAHiddenDragShowsThePointer) {
    CScrollerBar* b = bar("hr");
    ASSERT_NO_FATAL_FAILURE(scrollView("sv2", 0.25, 0.5));
    setPointer(kScreenX + 200.0, kScreenY + 50.0);
    ASSERT_EQ(mouse(b, "mouse-press-r", 200.0, 10.0), nullptr);
    setPointer(kScreenX + 220.0, kScreenY + 50.0);
    ASSERT_EQ(mouse(b, "mouse-move", 220.0, 10.0, {{"button", 82.0}}), nullptr);
    ASSERT_FALSE(hid().cursorShown);
    ASSERT_EQ(b->runEventNoArgs(CString("mouse-cancel")), nullptr);
    EXPECT_TRUE(hid().cursorShown);
    EXPECT_EQ(b->dragZone, -1);
    EXPECT_FALSE(b->dragInfo.active);
}

TEST_F(ScrollerBarTest, TheWheelScrollsOrZooms) {
    CScrollerBar* h = bar("h");
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.5, 0.25));
    CAttrList args;
    args.getOrAddLiteral("delta").setDouble(1.0);
    ASSERT_EQ(h->runEvent(CString("mouse-wheel"), &args), nullptr);
    EXPECT_DOUBLE_EQ(h->offset, 0.4);
    CScrollerBar* r = bar("hr");
    ASSERT_NO_FATAL_FAILURE(scrollView("sv2", 0.25, 0.5));
    ASSERT_EQ(r->runEvent(CString("mouse-wheel"), &args), nullptr);
    EXPECT_DOUBLE_EQ(r->ratio, 0.6);
    EXPECT_DOUBLE_EQ(r->offset, 0.2);
    // "change-ratio-by" zooms only a resizeable bar.
    ASSERT_EQ(event(r, "change-ratio-by", "delta", -0.2), nullptr);
    EXPECT_DOUBLE_EQ(r->ratio, 0.4);
    ASSERT_EQ(event(h, "change-ratio-by", "delta", 0.2), nullptr);
    EXPECT_EQ(h->ratio, 0.25);
}

TEST_F(ScrollerBarTest, SnapshotsSwapTheViewAndADoubleClickSwitches) {
    CScrollerBar* h = bar("h");
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.5, 0.25));
    ASSERT_EQ(event(h, "switch-snapshot"), nullptr);
    platform::Dispatcher::current().pump();
    EXPECT_EQ(cell(view("sv"), CViewArea::kOffsetX), 0.0f);
    EXPECT_EQ(cell(view("sv"), CViewArea::kRatioX), 1.0f);
    EXPECT_EQ(h->ratio, 1.0);
    ASSERT_EQ(event(h, "switch-snapshot"), nullptr);
    platform::Dispatcher::current().pump();
    EXPECT_EQ(cell(view("sv"), CViewArea::kOffsetX), 0.5f);
    EXPECT_EQ(cell(view("sv"), CViewArea::kRatioX), 0.25f);
    EXPECT_EQ(h->offset, 0.5);

    // A double click switches and starts no drag.
    ASSERT_EQ(mouse(h, "mouse-press", 250.0, 10.0, {{"is-double-click", 1.0}}), nullptr);
    platform::Dispatcher::current().pump();
    EXPECT_EQ(h->dragZone, -1);
    EXPECT_EQ(h->ratio, 1.0);
    ASSERT_EQ(mouse(h, "mouse-release", 250.0, 10.0), nullptr);

    // Without snapshots: nothing, and a double click drags.
    CScrollerBar* v = bar("v");
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.5, 0.5, true));
    ASSERT_EQ(event(v, "switch-snapshot"), nullptr);
    EXPECT_EQ(cell(view("sv"), CViewArea::kRatioY), 0.5f);
    setPointer(kScreenX + 590.0, kScreenY + 150.0);
    ASSERT_EQ(mouse(v, "mouse-press", 10.0, 150.0, {{"is-double-click", 1.0}}), nullptr);
    EXPECT_EQ(v->dragZone, 0);
    ASSERT_EQ(mouse(v, "mouse-release", 10.0, 150.0), nullptr);
}

TEST_F(ScrollerBarTest, APanDragsTheBodyFromAnywhereAndPutsThePointerBack) {
    CScrollerBar* h = bar("h");
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.0, 0.25));
    setPointer(kScreenX + 350.0, kScreenY + 10.0);
    ASSERT_EQ(mouse(h, "mouse-press", 350.0, 10.0, {{"is-pan", 1.0}}), nullptr);
    EXPECT_EQ(h->dragZone, 0);
    EXPECT_EQ(h->hotPart, 0);
    EXPECT_TRUE(h->isHiddenCursorDrag);
    int putBack = 0;
    for (int i = 1; i <= 20; ++i) {
        setPointer(hid().x + 1.0, kScreenY + 10.0);
        ASSERT_EQ(mouse(h, "mouse-move", 350.0, 10.0, {{"is-pan", 1.0}}), nullptr);
        putBack += hid().x == kScreenX + 350.0 ? 1 : 0;
    }
    EXPECT_EQ(putBack, 2) << "every tenth move";
    EXPECT_DOUBLE_EQ(h->offset, 20.0 / 400.0);
    ASSERT_EQ(mouse(h, "mouse-release", 350.0, 10.0, {{"is-pan", 1.0}}), nullptr);
    EXPECT_EQ(h->hotPart, -1);
    EXPECT_TRUE(hid().cursorShown);
}

// --- Drawing and drags begun by a move ---------------------------------------------------------

TEST_F(ScrollerBarTest, TheRealRangeStripIsInvertedThroughTheMiddleFifth) {
    CScrollerBar* h = bar("h");                           // 400 × 20: the strip spans y 8…12
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.1, 0.05)); // real window 40…60 pixels
    CLinearBitmap tile;
    ASSERT_EQ(tile.resize(128, 128), nullptr);
    test::fillBytes(tile, 0x00);
    test::drawSector(h, tile, 0, 0);
    for (int y = 0; y < 20; ++y) {
        for (int x = 30; x < 70; ++x) {
            const bool inside = x >= 40 && x < 60 && y >= 8 && y < 12;
            EXPECT_EQ(test::pixelAt(tile, x, y), inside ? (test::Bgr{0x40, 0xFF, 0xFF}) : (test::Bgr{0, 0, 0}))
                << "at " << x << ", " << y;
        }
    }
}

// The hot part picks the colour state of what it covers: the thumb in
// "ScrollerBar_Hilite" while the body is hot, only the hot handle in
// "ScrollerBar_Hover". Solid images at shade 255 draw the full colour of
// the Default palette (Gfx/Palettes/Palettes.txt: ScrollerBar #5a6069,
// _Hilite #3fa9d6, _Hover #6c737d).
TEST_F(ScrollerBarTest, TheHotPartDrawsInItsColourState) {
    test::SolidImage body{1, 20}, end{3, 20}, start{2, 20}, endHandle{5, 20}, startHandle{4, 20};
    CImageSet set;
    test::buildSolidSet(set, {body, end, start, endHandle, startHandle});
    const std::filesystem::path file = library.folder / "hot.is";
    ASSERT_NO_FATAL_FAILURE(test::writeSet(set, file));
    ASSERT_EQ(object<CObject>("ui.is-bar")->setAttr(CString("file"), CString(file.c_str()), true), nullptr);
    const test::Bgr base{0x69, 0x60, 0x5a}, hilite{0xd6, 0xa9, 0x3f}, hover{0x7d, 0x73, 0x6c}, none{0, 0, 0};

    struct Case {
        const char* holder;
        const char* scrolled;
        int32_t hotPart;
        // The thumb spans x 20…100: start handle 20…24, end handle 95…100
        // (drawn over the body on a resizeable bar only).
        test::Bgr body, startHandle, endHandle;
    };
    const std::vector<Case> cases = {
        {"h", "sv", 0, hilite, hilite, hilite}, // not resizeable: one thumb
        {"h", "sv", -1, base, base, base},      {"hr", "sv2", 0, hilite, base, base},
        {"hr", "sv2", 1, base, base, hover},    {"hr", "sv2", 2, base, hover, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.holder) + " hot " + std::to_string(c.hotPart));
        CScrollerBar* b = bar(c.holder);
        ASSERT_EQ(b->setAttr(CString("image-set"), CString("ui.is-bar"), true), nullptr);
        ASSERT_NO_FATAL_FAILURE(scrollView(c.scrolled, 0.05, 0.2));
        b->hotPart = c.hotPart;
        CLinearBitmap tile;
        ASSERT_EQ(tile.resize(128, 128), nullptr);
        test::fillBytes(tile, 0x00);
        test::drawSector(b, tile, 0, 0);
        const int32_t top = int32_t(b->area()->totalRect().y);
        // Rows clear of the real-range strip (the middle fifth of "h").
        for (int32_t y : {top + 1, top + 17}) {
            for (int32_t x = 10; x < 110; ++x) {
                const test::Bgr want = x < 20 || x >= 100 ? none
                                       : x < 24           ? c.startHandle
                                       : x >= 95          ? c.endHandle
                                                          : c.body;
                ASSERT_EQ(test::pixelAt(tile, x, y), want) << "at " << x << ", " << y;
            }
        }
    }
}

TEST_F(ScrollerBarTest, ALeftMoveInAPopUpDragsWithoutAPressUntilTheExit) {
    CScrollerBar* h = bar("h");
    ASSERT_NO_FATAL_FAILURE(scrollView("sv", 0.25, 0.25)); // thumb 100…200
    // Not a pop-up: a move with the button held only highlights.
    ASSERT_EQ(mouse(h, "mouse-move", 150.0, 10.0, {{"button", 76}}), nullptr);
    EXPECT_EQ(h->dragZone, -1);
    EXPECT_EQ(h->hotPart, 0);
    ASSERT_EQ(object<CView>("ui.main")->setAttr(CString("is-popup-window"), CString("true"), true), nullptr);
    setPointer(kScreenX + 150.0, kScreenY + 10.0);
    ASSERT_EQ(mouse(h, "mouse-move", 150.0, 10.0, {{"button", 76}}), nullptr);
    EXPECT_TRUE(h->isDragFromMove);
    EXPECT_EQ(h->dragZone, 0);
    EXPECT_FALSE(h->isHiddenCursorDrag);
    setPointer(kScreenX + 170.0, kScreenY + 10.0);
    ASSERT_EQ(mouse(h, "mouse-move", 170.0, 10.0, {{"button", 76}}), nullptr);
    EXPECT_DOUBLE_EQ(h->offset, 0.3);
    ASSERT_EQ(h->runEventNoArgs(CString("mouse-exit")), nullptr);
    EXPECT_FALSE(h->isDragFromMove);
    EXPECT_EQ(h->dragZone, -1);
    EXPECT_EQ(h->hotPart, -1);
    EXPECT_FALSE(h->dragInfo.active);
}

// --- UI parameters -------------------------------------------------------------------------

TEST_F(ScrollerBarTest, BothParametersMirrorTheModelAndMoveTheView) {
    CScrollerBar* b = bar("hp");
    auto* offsetParam = object<CUIParam>("ui.main.hp.bar.ui-param-offset");
    auto* ratioParam = object<CUIParam>("ui.main.hp.bar.ui-param-ratio");
    ASSERT_NE(offsetParam, nullptr);
    ASSERT_NE(ratioParam, nullptr);
    ASSERT_TRUE(b->isActive());
    EXPECT_FALSE(b->isDisabledInTree());
    ASSERT_NO_FATAL_FAILURE(scrollView("sv2", 0.0, 0.5));
    ASSERT_EQ(event(b, "scroll-by", "delta", 0.25), nullptr);
    EXPECT_EQ(norm(offsetParam), 0.25);
    ASSERT_EQ(b->setRatio(0.25, -1, true), nullptr);
    EXPECT_EQ(norm(ratioParam), 0.25);
    EXPECT_EQ(b->offset, 0.25);

    // A whole-parameter change moves the view and the bar follows.
    const double o[CUIParam::kRecordSize] = {0.5, 0, 0, 0};
    offsetParam->setNormValue(0, o, -1);
    ASSERT_EQ(b->onHandleRegisteredUIParam(CUIParamUpdateNotice{0, 0, offsetParam, b->offsetParamId}), nullptr);
    EXPECT_EQ(cell(view("sv2"), CViewArea::kOffsetX), 0.5f);
    EXPECT_EQ(b->offset, 0.5);
    EXPECT_EQ(b->ratio, 0.25);
    // A notice of some elements only is ignored.
    ASSERT_EQ(b->onHandleRegisteredUIParam(CUIParamUpdateNotice{0, 1, offsetParam, b->offsetParamId}), nullptr);
    EXPECT_EQ(b->offset, 0.5);
}

TEST_F(ScrollerBarTest, WithOneParameterNothingIsWritten) {
    CScrollerBar* b = bar("h1");
    auto* offsetParam = object<CUIParam>("ui.main.h1.bar.ui-param-offset");
    ASSERT_NE(offsetParam, nullptr);
    EXPECT_FALSE(b->isActive());
    ASSERT_NO_FATAL_FAILURE(scrollView("sv2", 0.0, 0.5));
    ASSERT_EQ(event(b, "scroll-by", "delta", 0.25), nullptr);
    EXPECT_EQ(b->offset, 0.25);
    EXPECT_EQ(norm(offsetParam), 0.0);
    ASSERT_EQ(b->onHandleRegisteredUIParam(CUIParamUpdateNotice{0, 0, offsetParam, b->offsetParamId}), nullptr);
    EXPECT_EQ(b->offset, 0.25);
}

} // namespace
} // namespace c_scroller_bar_test
