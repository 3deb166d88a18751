// The view's pop-ups on the Offscreen window layer (PopupDoc.xml): the
// toggle (open, close, a window gone by itself, always-create with and
// without a template), the new window's placement and attributes, the
// serial names, and result delivery with its loop guards.
#include "../PopupTestSupport.h"

#include "Core/Objects/CObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace c_view_popup_test {
namespace {

using namespace brm;
using namespace brm::test;

using ViewPopupTest = PopupTest;

const char* kList = "ui:window-app-popup-list";

TEST_F(ViewPopupTest, AToggleOpensAWindowNamedBySerialAndTheNextToggleClosesItWithoutANewRequest) {
    ASSERT_EQ(toggle("main.top", {{"popup-tag", kList}}), Lines{});
    PopView* top = view("main.top");
    EXPECT_EQ(narrow(top->openedWindowName()), "ui.main.top.popup-1.window-renderer");
    EXPECT_TRUE(top->isOpenedWindowPopup());
    EXPECT_EQ(shared().popupCounter(), 1);

    popupTrace().clear();
    ASSERT_EQ(toggle("main.top", {{"popup-tag", kList}}), Lines{});
    EXPECT_EQ(popupTrace(), Lines{"ui.main.top.popup-1.window-renderer:close-window"});
    EXPECT_EQ(narrow(top->openedWindowName()), "");
    EXPECT_FALSE(top->isOpenedWindowPopup());
    EXPECT_EQ(shared().popupCounter(), 1);
    EXPECT_EQ(opener().requests().count(), 0);

    // A window that has gone by itself is forgotten: the next toggle opens
    // a new one at once, waiting for nothing.
    ASSERT_EQ(toggle("main.top", {{"popup-tag", kList}}), Lines{});
    release("ui.main.top.popup-1");
    release("ui.main.top.popup-2");
    popupTrace().clear();
    ASSERT_EQ(toggle("main.top", {{"popup-tag", "test:win-plain"}}), Lines{});
    EXPECT_EQ(popupTrace(), Lines{"ui.main.top:popup-created ui.main.top.popup-3.window-renderer 0"});
    EXPECT_FALSE(top->isOpenedWindowPopup());
}

TEST_F(ViewPopupTest, AlwaysCreateWithoutATemplateClosesTheWindowAndKeepsItsName) {
    ASSERT_EQ(toggle("main.top", {{"popup-tag", kList}}), Lines{});
    popupTrace().clear();
    ASSERT_EQ(toggle("main.top", {{"is-popup-toggle-always-create", "true"}}), Lines{});
    EXPECT_EQ(popupTrace(), Lines{"ui.main.top.popup-1.window-renderer:close-window"});
    EXPECT_EQ(narrow(view("main.top")->openedWindowName()), "ui.main.top.popup-1.window-renderer");
    EXPECT_EQ(opener().requests().count(), 0);
    EXPECT_EQ(shared().popupCounter(), 1);
}

TEST_F(ViewPopupTest, TheNewWindowIsPlacedBesideTheViewAndGetsTheArgumentsButTheToggleOnes) {
    ASSERT_EQ(window("main")->setAttrDouble(CString("actual-x"), 100.0, false), nullptr);
    ASSERT_EQ(window("main")->setAttrDouble(CString("actual-y"), 200.0, false), nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* view;
        double scale;
        std::vector<std::pair<const char*, double>> numbers;
        std::vector<std::pair<const char*, const char*>> flags;
        double x, y, constrainY;
        double width; // NaN: "compact"
    };
    const Case cases[] = {
        // Below the view; upper half: the template's "constrain-y" stays.
        {"top", 1.0, {{"shift-y", -1}}, {}, 110, 235, -1, nan},
        // Lower half: the window opens upwards, the shift counted twice.
        {"low", 1.0, {{"shift-y", -1}}, {}, 110, 465, 452, nan},
        // Shifts are scaled; a shift that is no number counts as 0.
        {"top", 2.0, {{"shift-x", 3}, {"shift-y", nan}}, {}, 116, 236, -1, nan},
        {"top", 1.0, {{"shift-x", inf}}, {}, 110, 236, -1, nan},
        // The corner of the window plus the shifts.
        {"low", 1.0, {{"shift-x", 4}, {"shift-y", 5}}, {{"is-manual-coords", "1"}}, 104, 205, -1, nan},
        // As wide as the view plus the scaled modifier, in unscaled pixels.
        {"wide", 1.5, {{"width-modif", -20}}, {{"is-same-width", "true"}}, 200, 276, -1, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.view) + " at " + std::to_string(c.scale));
        ScopedUiScale s(c.scale);
        CAttrList args;
        args.setText(CString("popup-tag"), CString("test:win-plain"));
        args.setText(CString("tag"), CString("dropped"));
        args.setText(CString("opener"), CString("someone else"));
        args.setText(CString("title"), CString("{*/ui.main name} 50%"));
        for (const auto& [key, value] : c.numbers)
            args.getOrAdd(CString(key)).setDouble(value);
        for (const auto& [key, value] : c.flags)
            args.setFromString(CString(key), CString(value));
        const int32_t serial = shared().popupCounter() + 1;
        ASSERT_EQ(takeLines(view(std::string("main.") + c.view)->runEvent(CString("popup-toggle"), &args)), Lines{});
        PopView* made = view(std::string("main.") + c.view + ".popup-" + std::to_string(serial));
        ASSERT_NE(made, nullptr);
        const CAttrList& a = made->attributes();
        EXPECT_DOUBLE_EQ(a.getDouble(CString("window-x")), c.x);
        EXPECT_DOUBLE_EQ(a.getDouble(CString("window-y")), c.y);
        EXPECT_DOUBLE_EQ(a.getDouble(CString("constrain-y")), c.constrainY);
        if (std::isnan(c.width))
            EXPECT_EQ(narrow(a.getText(CString("popup-width"))), "compact");
        else
            EXPECT_DOUBLE_EQ(a.getDouble(CString("popup-width")), c.width);
        EXPECT_EQ(narrow(a.getText(CString("opener"))), "ui.main." + std::string(c.view));
        // Other arguments arrive as given: never expanded as references.
        EXPECT_EQ(narrow(a.getText(CString("title"))), "{*/ui.main name} 50%");
        EXPECT_EQ(narrow(a.getText(CString("popup-tag"))), "test:win-plain");
        for (const char* gone :
             {"tag", "shift-x", "shift-y", "width-modif", "is-manual-coords", "is-same-width", "do-showerror"})
            EXPECT_FALSE(a.contains(CString(gone))) << gone;
        release(narrow(made->fullName()));
    }
}

TEST_F(ViewPopupTest, AResultRunsTheViewsCommandsForwardsItWithItsSourceAndClosesTheCurrentPopUp) {
    ASSERT_EQ(toggle("side.v", {{"popup-tag", kList}}), Lines{});
    popupTrace().clear();

    // A result whose source is the view itself: the line only.
    CAttrList self;
    self.setText(CString("source"), CString("ui.main.a"));
    EXPECT_EQ(takeLines(view("main.a")->runEvent(CString("popup-result"), &self)), Lines{});
    EXPECT_EQ(countContaining(logged(), "Infinite loop caused by popup-result-target // ui.main.a"), 1);
    EXPECT_FALSE(view("main.a")->attributes().contains(CString("result-seen")));
    EXPECT_EQ(view("main.b")->results, 0);
    EXPECT_EQ(countContaining(popupTrace(), "close-window"), 0);

    // A and B forward to each other: B gets it from A, A refuses it when it
    // comes back; both close the current pop-up.
    log.clear();
    popupTrace().clear();
    CAttrList result;
    result.setInt(CString("index"), 3);
    EXPECT_EQ(takeLines(view("main.a")->runEvent(CString("popup-result"), &result)), Lines{});
    EXPECT_EQ(countContaining(logged(), "Infinite loop caused by popup-result-target"), 1);
    EXPECT_EQ(narrow(view("main.a")->getAttr(CString("result-seen"))), "yes");
    EXPECT_EQ(view("main.a")->results, 1 + 2);
    EXPECT_EQ(view("main.b")->results, 1);
    EXPECT_TRUE(anyContains(popupTrace(), "ui.main.b:popup-result from ui.main.a"));
    EXPECT_TRUE(anyContains(popupTrace(), "ui.main.a:popup-result from ui.main.b"));
    EXPECT_EQ(countContaining(popupTrace(), "ui.side.v.popup-1.window-renderer:close-window"), 2);
}

TEST_F(ViewPopupTest, AResultWhoseForwardingChainHoldsTheViewOrIsTooLongIsRefused) {
    std::string longChain;
    for (int i = 0; i < CView::kMaxPopupResultChain + 1; ++i)
        longChain += (i ? "\n" : "") + std::string("ui.x") + std::to_string(i);
    for (const std::string& chain : {std::string("ui.main.b\nui.main.a"), longChain}) {
        log.clear();
        CAttrList args;
        args.setText(CString(CView::kPopupResultChain), CString(chain.c_str()));
        EXPECT_EQ(takeLines(view("main.a")->runEvent(CString("popup-result"), &args)), Lines{});
        EXPECT_EQ(countContaining(logged(), "Infinite loop caused by popup-result-target"), 1);
        EXPECT_EQ(view("main.b")->results, 0);
    }
    // Sixteen forwarding views are still fine.
    std::string chain16;
    for (int i = 0; i < CView::kMaxPopupResultChain; ++i)
        chain16 += (i ? "\n" : "") + std::string("ui.x") + std::to_string(i);
    CAttrList args;
    args.setText(CString(CView::kPopupResultChain), CString(chain16.c_str()));
    log.clear();
    EXPECT_EQ(takeLines(view("main.b")->runEvent(CString("popup-result"), &args)), Lines{});
    EXPECT_EQ(view("main.a")->results, 2 + 1); // reached, then refused: its chain is 17 long
    EXPECT_EQ(countContaining(logged(), "Infinite loop caused by popup-result-target // ui.main.a"), 1);
}

TEST_F(ViewPopupTest, PopupClosedAndAreaUpdateRequestsSucceed) {
    EXPECT_EQ(takeLines(view("main.top")->runEventNoArgs(CString("popup-closed"))), Lines{});
    EXPECT_EQ(popupTrace(), Lines{"ui.main.top:popup-closed"});
    EXPECT_EQ(takeLines(view("main.top")->runEventNoArgs(CString("request-view-area-updates"))), Lines{});
    EXPECT_TRUE(view("main.top")->areaUpdatesRequested());
}

} // namespace
} // namespace c_view_popup_test
