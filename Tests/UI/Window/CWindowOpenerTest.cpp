// The window opener and the pop-up record of the window objects, on the
// Offscreen window layer (PopupDoc.xml): requests carried out at once or
// after the window they replace has gone, the update timer's life, the
// time-out, independent and replaced requests, creation failures (returned,
// shown in the error window, dropped after the time-out), failing notices
// after a window was made, the product document's opener; "popup-changed"
// and "popup-close" on the editor-wide record.
#include "../PopupTestSupport.h"

#include "Core/Application/CTimer.h"
#include "Core/Objects/CObject.h"

#include <gtest/gtest.h>

namespace c_window_opener_test {
namespace {

using namespace brm;
using namespace brm::test;

using OpenerTest = PopupTest;

// Requests with this tag end their "popup-created" notice in 1 and also send "popup-changed",
// which is what moves the editor-wide record. Tests that depend on that record have to use this
// tag rather than an ordinary window's.
const char* kList = "ui:window-app-popup-list";

TEST_F(OpenerTest, APopUpTemplateTellsTheOpenersWindowThenTheViewAndAnOrdinaryWindowOnlyTheView) {
    // The toggle hands back the error as lines of text, so an empty list means success.
    ASSERT_EQ(toggle("main.top", {{"popup-tag", kList}}), Lines{});
    // Order matters in this comparison: the window renderer hears of the pop-up before the view
    // does.
    EXPECT_EQ(popupTrace(), (Lines{"ui.main.window-renderer:popup-changed ui.main.top ui.main.top.popup-1",
                                   "ui.main.top:popup-created ui.main.top.popup-1.window-renderer 1"}));
    EXPECT_EQ(opener().requests().count(), 0);
    EXPECT_EQ(opener().updateTimer(), nullptr); // carried out inside the request: no timer
    EXPECT_EQ(narrow(shared().popupWindowName()), "ui.main.top.popup-1.window-renderer");
    EXPECT_EQ(narrow(shared().popupOpenerName()), "ui.main.top");

    popupTrace().clear();
    ASSERT_EQ(toggle("main.low", {{"popup-tag", "test:win-plain"}}), Lines{});
    // The number in the window's name runs on across views: main.top took popup-1, so the first
    // window of main.low is popup-2. The final 0 marks an ordinary window, and no "popup-changed"
    // line goes before it.
    EXPECT_EQ(popupTrace(), Lines{"ui.main.low:popup-created ui.main.low.popup-2.window-renderer 0"});
    // An ordinary window leaves the record alone.
    EXPECT_EQ(narrow(shared().popupWindowName()), "ui.main.top.popup-1.window-renderer");
}

TEST_F(OpenerTest, AReplacingRequestWaitsForTheOldWindowWithATimerThatGoesAtTheEndOfThePassThatEmptiesTheQueue) {
    ASSERT_EQ(toggle("main.top", {{"popup-tag", kList}}), Lines{});
    popupTrace().clear();

    // The flag makes this toggle close popup-1 and still ask for a new window. As the old object
    // has not gone yet, the request has something to wait for and stays in the queue.
    ASSERT_EQ(toggle("main.top", {{"popup-tag", kList}, {"is-popup-toggle-always-create", "true"}}), Lines{});
    EXPECT_EQ(popupTrace(), Lines{"ui.main.top.popup-1.window-renderer:close-window"});
    ASSERT_EQ(opener().requests().count(), 1);
    const CPopupRequest& r = *opener().requests()[0];
    EXPECT_EQ(narrow(r.closingWindowName), "ui.main.top.popup-1.window-renderer");
    // The new window's name is fixed when the request is queued, not when the window is made. The
    // same popup-2 turns up in the trace once the wait is over.
    EXPECT_EQ(narrow(r.windowName), "popup-2");
    EXPECT_DOUBLE_EQ(r.waitTimeout, 5.0);
    CTimer* timer = opener().updateTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(narrow(timer->fullName()), "ui.window-shared-data.window-opener.update-timer");
    EXPECT_EQ(timer->getIntAttr(CString("fps")), 15);

    // While the old window object resolves, every tick leaves the request.
    popupTrace().clear();
    // A close request alone does not remove the old window here. Its object keeps resolving until
    // the test releases it, so the test decides on which tick the wait ends.
    EXPECT_EQ(tick(), Lines{});
    EXPECT_EQ(tick(), Lines{});
    EXPECT_EQ(popupTrace(), Lines{});
    EXPECT_EQ(opener().requests().count(), 1);

    // The first pass after it has gone makes the window and ends the timer.
    release("ui.main.top.popup-1");
    EXPECT_EQ(tick(), Lines{});
    EXPECT_EQ(popupTrace(), (Lines{"ui.main.window-renderer:popup-changed ui.main.top ui.main.top.popup-2",
                                   "ui.main.top:popup-created ui.main.top.popup-2.window-renderer 1"}));
    EXPECT_EQ(opener().requests().count(), 0);
    // The opener lets go of its timer within the pass, while the timer object can still be found
    // by its path until the dispatcher is pumped. The two states are checked separately for that
    // reason.
    EXPECT_EQ(opener().updateTimer(), nullptr);
    EXPECT_EQ(narrow(view("main.top")->openedWindowName()), "ui.main.top.popup-2.window-renderer");
    // The timer is released through the event bridge, after the tick.
    EXPECT_NE(editor->resolvePath(CString("ui.window-shared-data.window-opener.update-timer")), nullptr);
    // Runs the queued release. Without this call the timer's path would still resolve on the next
    // line.
    platform::Dispatcher::current().pump();
    EXPECT_EQ(editor->resolvePath(CString("ui.window-shared-data.window-opener.update-timer")), nullptr);

    // A later wait makes a new timer that ticks the opener again.
    ASSERT_EQ(toggle("main.top", {{"popup-tag", kList}, {"is-popup-toggle-always-create", "true"}}), Lines{});
    ASSERT_NE(opener().updateTimer(), nullptr);
    release("ui.main.top.popup-2");
    EXPECT_EQ(tick(), Lines{});
    EXPECT_NE(view("main.top.popup-3"), nullptr);
}

TEST_F(OpenerTest, ARequestStillWaitsAtExactlyTheTimeOutAndIsDroppedWithoutAWindowAfterIt) {
    setUiTime(10.0);
    ASSERT_EQ(toggle("main.top", {{"popup-tag", kList}}), Lines{});
    ASSERT_EQ(toggle("main.top", {{"popup-tag", kList}, {"is-popup-toggle-always-create", "true"}}), Lines{});
    ASSERT_EQ(opener().requests().count(), 1);
    EXPECT_DOUBLE_EQ(opener().requests()[0]->requestTime, 10.0);
    popupTrace().clear();

    // The limit itself still counts as waiting: 15.0 - 10.0 is 5.0, which is not more than the
    // time-out of 5.0. At 15.001 the age is 5.001 and the request goes.
    setUiTime(15.0);
    EXPECT_EQ(tick(), Lines{});
    EXPECT_EQ(opener().requests().count(), 1);
    setUiTime(15.001);
    EXPECT_EQ(tick(), Lines{});
    EXPECT_EQ(opener().requests().count(), 0);
    EXPECT_EQ(opener().updateTimer(), nullptr);
    // Dropping a request that only waited is silent: the tick returned no error and no notice was
    // sent. popup-1 was not released, so the time-out alone ended the wait.
    EXPECT_EQ(popupTrace(), Lines{});
    EXPECT_EQ(view("main.top.popup-2"), nullptr);
}

TEST_F(OpenerTest, RequestsOfTwoViewsAreCarriedOutEachOnItsOwnAndOneRemovedDoesNotSkipTheNext) {
    ASSERT_EQ(toggle("main.top", {{"popup-tag", kList}}), Lines{});
    ASSERT_EQ(toggle("main.low", {{"popup-tag", kList}}), Lines{});
    const std::vector<std::pair<const char*, const char*>> again = {{"popup-tag", kList},
                                                                    {"is-popup-toggle-always-create", "1"}};
    ASSERT_EQ(toggle("main.top", again), Lines{}); // waits for popup-1: popup-3
    ASSERT_EQ(toggle("main.low", again), Lines{}); // waits for popup-2: popup-4
    ASSERT_EQ(opener().requests().count(), 2);

    // The second one's window goes: only it is carried out.
    release("ui.main.low.popup-2");
    // The request of main.top is at the head and still waiting, yet the one behind it is carried
    // out. A waiting request does not block the queue, whereas a failing one does.
    EXPECT_EQ(tick(), Lines{});
    EXPECT_NE(view("main.low.popup-4"), nullptr);
    ASSERT_EQ(opener().requests().count(), 1);
    EXPECT_EQ(narrow(opener().requests()[0]->openerName), "ui.main.top");

    // Both windows gone: one pass carries out both, the first removed
    // before the second is looked at.
    ASSERT_EQ(toggle("main.low", again), Lines{}); // waits for popup-4: popup-5
    release("ui.main.top.popup-1");
    release("ui.main.low.popup-4");
    // Removing the request at index 0 moves the next one down to index 0. A loop that stepped on
    // to index 1 after the removal would miss main.low, and popup-5 would not exist after this
    // single tick.
    EXPECT_EQ(tick(), Lines{});
    EXPECT_NE(view("main.top.popup-3"), nullptr);
    EXPECT_NE(view("main.low.popup-5"), nullptr);
    EXPECT_EQ(opener().requests().count(), 0);
    EXPECT_EQ(opener().updateTimer(), nullptr);
}

TEST_F(OpenerTest, ASecondToggleOfTheSamePairReplacesTheWaitingRequestInPlace) {
    ASSERT_EQ(toggle("main.low", {{"popup-tag", kList}}), Lines{});
    ASSERT_EQ(toggle("main.top", {{"popup-tag", kList}}), Lines{});
    const std::vector<std::pair<const char*, const char*>> again = {{"popup-tag", kList},
                                                                    {"is-popup-toggle-always-create", "1"}};
    ASSERT_EQ(toggle("main.low", again), Lines{});
    ASSERT_EQ(toggle("main.top", again), Lines{});
    setUiTime(2.0);
    // Same opener and same tag as the request already waiting, so it takes that request's place
    // although its title differs. It keeps index 0, ahead of main.top.
    ASSERT_EQ(toggle("main.low", {{"popup-tag", kList}, {"is-popup-toggle-always-create", "1"}, {"title", "new"}}),
              Lines{});

    ASSERT_EQ(opener().requests().count(), 2);
    const CPopupRequest& first = *opener().requests()[0];
    EXPECT_EQ(narrow(first.openerName), "ui.main.low");
    // The replaced request had already used up a number: popup-1 and popup-2 are open, popup-3 was
    // the first wait of main.low, popup-4 is that of main.top, so the replacement gets popup-5.
    EXPECT_EQ(narrow(first.windowName), "popup-5");
    EXPECT_EQ(narrow(first.closingWindowName), "ui.main.low.popup-1.window-renderer");
    // The wait starts afresh with the replacement: counted from 2.0, a time-out of 5.0 runs out
    // only after 7.0.
    EXPECT_DOUBLE_EQ(first.requestTime, 2.0);
    EXPECT_EQ(narrow(first.args.getText(CString("title"))), "new");
    EXPECT_EQ(narrow(opener().requests()[1]->openerName), "ui.main.top");
}

TEST_F(OpenerTest, AMissingTemplateFailsEveryPassInPlaceHoldsUpTheQueueAndGoesAfterTheTimeOut) {
    // There is no old window to wait for, so the template is tried inside the toggle and the error
    // comes straight back to the caller.
    Lines lines = toggle("main.top", {{"popup-tag", "test:missing"}});
    EXPECT_TRUE(anyContains(lines, "Run-time template 'test:missing' does not exist.")) << lines.size();
    // The error gathers a position in each layer it passes on its way up, from the opener through
    // the shared data to the view.
    EXPECT_TRUE(anyContains(lines, "Sources/UI/CWindowOpener"));
    EXPECT_TRUE(anyContains(lines, "Sources/UI/CWindowSharedData"));
    EXPECT_TRUE(anyContains(lines, "Sources/UI/CView"));
    // The failed request stays queued so that later passes can try it again.
    ASSERT_EQ(opener().requests().count(), 1);
    EXPECT_EQ(view("main.top.popup-1"), nullptr); // nothing half-built stays
    EXPECT_EQ(opener().updateTimer(), nullptr);   // the pass ended at the error

    // The request behind it is held up: each pass fails at the head again.
    lines = toggle("main.low", {{"popup-tag", kList}});
    EXPECT_TRUE(anyContains(lines, "Run-time template 'test:missing' does not exist."));
    EXPECT_EQ(opener().requests().count(), 2);
    EXPECT_EQ(view("main.low.popup-2"), nullptr);

    // The class record's entry adds its position.
    lines = takeLines(opener().runEventNoArgs(CString("update-timer")));
    ASSERT_FALSE(lines.empty());
    // The position is compared as text, so a change to what the opener's record reports has to be
    // made here too.
    EXPECT_TRUE(anyContains(lines, "Sources/UI/CWindowOpener( 57 )")) << lines.back();

    // Past its time-out the failing request goes with its error, and the
    // same pass carries out the one behind it.
    setUiTime(5.5);
    // The head request is tried once more before it is dropped, which is why the error still comes
    // back. The request behind it was made without the clock being moved in between, so it is just
    // as old, yet it gets its window: age drops only what could not be carried out.
    lines = takeLines(opener().runEventNoArgs(CString("update-timer")));
    EXPECT_TRUE(anyContains(lines, "Run-time template 'test:missing' does not exist."));
    EXPECT_EQ(opener().requests().count(), 0);
    EXPECT_NE(view("main.low.popup-2"), nullptr);
}

TEST_F(OpenerTest, WithDoShowErrorAFailureOpensTheErrorWindowAndTheToggleSucceeds) {
    ASSERT_EQ(toggle("main.top", {{"popup-tag", "test:missing"}, {"do-showerror", "true"}}), Lines{});
    // popup-1 was used up by the failed request, so the error window is popup-2. It counts as an
    // ordinary window, hence the 0 and no "popup-changed" line.
    EXPECT_EQ(popupTrace(), Lines{"ui.main.top:popup-created ui.main.top.popup-2.window-renderer 0"});
    PopView* error = view("main.top.popup-2");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(anyContains({narrow(error->getAttr(CString("title-message")))}, "'test:missing' does not exist"));
    // Showing the error settles the request: unlike a returned failure, it is not kept for another
    // try.
    EXPECT_EQ(opener().requests().count(), 0);
}

TEST_F(OpenerTest, AWindowIsMadeOnceEvenWhenTheViewsNoticeFails) {
    struct Failing : PopView {
        CError onPopupCreated(CAttrList* args) override {
            // The base class does its part first and its own result is discarded, so the error
            // made on the next line is the only one the opener sees.
            PopView::onPopupCreated(args).drop();
            return makeError(nullptr, "Tests/UI/Failing", 1, CString::empty(), "@id created failed");
        }
    };
    // Static, so the record is built once and outlives the test body, since the registered creator
    // refers to it.
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        CView::registerEvents(r);
        return r;
    }();
    ASSERT_EQ(CObject::registerCreator("test:failing-view", &createObjectOf<Failing>, record), nullptr);
    CObject* made = nullptr;
    CAttrList attributes;
    attributes.setText(CString("placement"), CString("overlay"));
    ASSERT_EQ(takeLines(object<CObject>("ui.main")->createChild(made, CString("test:failing-view"), CString("f"), false,
                                                                nullptr, &attributes)),
              Lines{});

    Lines lines = toggle("main.f", {{"popup-tag", kList}});
    EXPECT_TRUE(anyContains(lines, "created failed"));
    EXPECT_TRUE(anyContains(lines, "Sources/UI/CWindowOpener( 214 )"));
    // The request has left the queue although the notice failed. If it stayed, the pass run below
    // would make a second window for the same request.
    EXPECT_EQ(opener().requests().count(), 0);
    EXPECT_NE(view("main.f.popup-1"), nullptr);
    EXPECT_EQ(takeLines(opener().runEventNoArgs(CString("update-timer"))), Lines{});
    // The failing view has exactly one child, so the extra pass added nothing.
    EXPECT_EQ(made->childCount(), 1);
}

TEST_F(OpenerTest, TheProductDocumentGivesTheSharedDataItsOpener) {
    CObject* product = nullptr;
    ASSERT_EQ(takeLines(library.loadEditorDocument(product)), Lines{});
    // Inside this test the local name hides the fixture's shared(), and it refers to the product
    // document rather than the test document.
    auto* shared = dynamic_cast<CWindowSharedData*>(product->resolvePath(CString("ui.window-shared-data")));
    ASSERT_NE(shared, nullptr);
    CWindowOpener* o = shared->windowOpener().getOrNull();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(narrow(o->fullName()), "ui.window-shared-data.window-opener");
    // These are the settings the other tests see at work: 15 is the timer's rate and 5.0 the wait
    // before a request is dropped.
    EXPECT_EQ(narrow(o->getAttr(CString("timer-tag"))), "core:timer");
    EXPECT_EQ(o->getIntAttr(CString("update-fps")), 15);
    EXPECT_DOUBLE_EQ(o->attributes().getDouble(CString("wait-timeout")), 5.0);
    CObject::releaseTree(product);
}

// --- The pop-up record -------------------------------------------------------------------

TEST_F(OpenerTest, PopupCloseWithoutACurrentPopUpSucceedsAndToAnyWindowClosesTheCurrentOne) {
    // Empty record, then a record whose window has gone.
    EXPECT_EQ(takeLines(window("main")->runEventNoArgs(CString("popup-close"))), Lines{});
    ASSERT_EQ(toggle("side.v", {{"popup-tag", kList}}), Lines{});
    // The record holds names, not pointers. After the release the stored name resolves to nothing,
    // and closing then succeeds without sending anything.
    release("ui.side.v.popup-1");
    EXPECT_EQ(takeLines(window("main")->runEventNoArgs(CString("popup-close"))), Lines{});
    EXPECT_EQ(countContaining(popupTrace(), "close-window"), 0);

    // The record is editor-wide: the main window closes another window's
    // pop-up.
    ASSERT_EQ(toggle("side.v", {{"popup-tag", kList}}), Lines{});
    popupTrace().clear();
    EXPECT_EQ(takeLines(window("main")->runEventNoArgs(CString("popup-close"))), Lines{});
    EXPECT_EQ(popupTrace(), Lines{"ui.side.v.popup-2.window-renderer:close-window"});
}

TEST_F(OpenerTest, PopupChangedRecordsWhatResolvesAndNeverFails) {
    ASSERT_EQ(toggle("main.top", {{"popup-tag", kList}}), Lines{});
    struct Case {
        const char* opener;
        const char* popup;
        const char* openerName;
        const char* windowName;
    };
    // Opener and pop-up are looked up independently, and a name that does not resolve is stored as
    // empty. The rows run in order on one record, so the last one also shows that the
    // "ui.main.low" left by the row before is cleared.
    const Case cases[] = {
        {"", "ui.main.top.popup-1", "", "ui.main.top.popup-1.window-renderer"},
        {"ui.main.low", "ui.main.top.popup-1", "ui.main.low", "ui.main.top.popup-1.window-renderer"},
        {"ui.main.low", "ui.main.top", "ui.main.low", ""}, // a view without "window"
        {"ui.gone", "ui.gone.too", "", ""},
    };
    for (const Case& c : cases) {
        CAttrList args;
        args.setText(CString("opener"), CString(c.opener));
        args.setText(CString("popup"), CString(c.popup));
        // The event goes to the side window while the named views belong to the main one, which
        // works because both share the one record.
        EXPECT_EQ(takeLines(window("side")->runEvent(CString("popup-changed"), &args)), Lines{}) << c.popup;
        EXPECT_EQ(narrow(shared().popupOpenerName()), c.openerName) << c.popup;
        EXPECT_EQ(narrow(shared().popupWindowName()), c.windowName) << c.popup;
    }
}

TEST_F(OpenerTest, OfTwoPopUpsInARowTheRecordNamesTheSecondAndTheFirstStaysOpen) {
    ASSERT_EQ(toggle("main.top", {{"popup-tag", kList}}), Lines{});
    ASSERT_EQ(toggle("main.low", {{"popup-tag", kList}}), Lines{});
    EXPECT_EQ(narrow(shared().popupWindowName()), "ui.main.low.popup-2.window-renderer");
    EXPECT_EQ(narrow(shared().popupOpenerName()), "ui.main.low");
    popupTrace().clear();
    EXPECT_EQ(takeLines(window("side")->runEventNoArgs(CString("popup-close"))), Lines{});
    // The exact match matters: popup-1 would keep resolving even after a close request, so the
    // missing second line is what shows that it was left alone.
    EXPECT_EQ(popupTrace(), Lines{"ui.main.low.popup-2.window-renderer:close-window"});
    EXPECT_NE(view("main.top.popup-1"), nullptr);
}

} // namespace
} // namespace c_window_opener_test
