// Window objects and the shared window data, on the Offscreen window layer:
// a window's initialisation (root view, sector map, timers, registration,
// the init errors), detach, the class record; modal blocking, hover events
// (order, disabled views, requests from inside a handler and the replay
// cap), hints and the status text, keyboard focus with the keyboard hook,
// the view under a screen point, and the main window's removal.
//
// Windows come from a compiled test document through the product's
// creators. "test:rec-view" is a view that records "mouse-enter",
// "mouse-exit", "mouse-top-exit", "focus" and "blur" and can run a hook
// from inside "mouse-enter".
#include "UI/Window/CWindowRenderer.h"

#include "../ViewAreaLayoutTestSupport.h"
#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Application/CSystem.h"
#include "Core/Application/CTimer.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Area/CViewArea.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/View/CView.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Window/CWindowSharedData.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brm::resources {
// Declared extern because a const at namespace scope would otherwise have internal linkage and not
// bind to the table defined elsewhere. SetUp registers it before the test document is requested by
// name.
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_window_test {
namespace {

using namespace brm;
using test::errorLines;
using test::narrow;
using test::ScopedUiScale;
namespace fs = std::filesystem;

// One list for all recording views, so the order of events across different views can be compared.
// It is static and outlives a test, which is why the fixture clears it and tests clear it again
// before the step they measure.
std::vector<std::string>& trace() {
    static std::vector<std::string> t;
    return t;
}

// Each overridden handler appends one entry "<full name>:<event>" to trace(), for example
// "ui.main.p.a:mouse-enter". The tests compare the whole list, so both a missing and an extra
// event show up.
struct RecView : CView {
    std::function<void()> onEnter;
    // When set, onMouseEnter still records its entry and runs the hook, then returns an error.
    // This lets a test see how far a hover update got before it stopped.
    bool failEnter = false;

    void record(const char* what) { trace().push_back(narrow(fullName()) + ":" + what); }
    // The entry is written before the hook runs, so events caused by a hook come after the view's
    // own entry. The hover test reads the error back as "enter failed", without the leading "@id
    // ".
    CError onMouseEnter() override {
        record("mouse-enter");
        if (onEnter)
            onEnter();
        return failEnter ? makeError(nullptr, "Tests/UI/RecView", 1, CString::empty(), "@id enter failed") : nullptr;
    }
    CError onMouseExit() override {
        record("mouse-exit");
        return nullptr;
    }
    CError onMouseTopExit() override {
        record("mouse-top-exit");
        return nullptr;
    }
    CError onBlur() override {
        record("blur");
        return nullptr;
    }
    // The focus entry also carries the "is-tab" argument as a number, so a focus change made with
    // the tab flag set reads "ui.main.p.a:focus 1". The argument list must not be null here.
    CError onFocus(CAttrList* args) override {
        trace().push_back(narrow(fullName()) + ":focus " + std::to_string(args->getInt(CString("is-tab"))));
        return nullptr;
    }
};

// Builds one class record per registration function, on first use, and keeps it for the life of
// the process. Every SetUp registers the creator again with the same record, so the pointer has to
// stay valid from one test to the next.
template <void (*Registration)(CObjectClassRecord*)>
CObjectClassRecord* recordOf() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        Registration(r);
        return r;
    }();
    return record;
}

// Copies the text out before dropping the error, so the caller owns plain strings and must not use
// the error afterwards. A null error, meaning success, gives an empty list, which is what the
// tests compare with.
std::vector<std::string> takeLines(CError error) {
    std::vector<std::string> lines = errorLines(error);
    error.drop();
    return lines;
}

// Looks for the part as a substring of any line, so a test need not know at which position of the
// error chain or log the message stands. An empty list gives false.
bool contains(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

// Keeps the order of the list, because the tests check registration order and the innermost-first
// order of hovered views. The entries are dereferenced and so must not be null.
std::vector<std::string> names(const CPtrArray<CString>& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.count(); ++i)
        out.push_back(narrow(*list[i]));
    return out;
}

// --- Fixture -----------------------------------------------------------------------------

class WindowTest : public ::testing::Test {
public:
    // Declared before the library, which is started with it, so it is destroyed after the library
    // and is still there while the library goes away.
    CDebugLogCollector log;
    test::ProductLibrary library;
    // Root of the test document. It stays null until SetUp has loaded the document, and TearDown
    // relies on that after an early failure.
    CObject* editor = nullptr;
    // Optional so that the scale override starts inside SetUp and can be ended in TearDown, before
    // the library stops, instead of following the lifetime of the fixture object.
    std::optional<ScopedUiScale> scale;
    // The cast relies on the name "offscreen" giving the Offscreen layer. The concrete type is
    // needed for its test functions, such as the call list, the quit flag and the stacking order.
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));

    // The order matters: window layer, library, resources and view creator must be in place before
    // the document loads, because loading already creates the recording views and opens the main
    // window.
    void SetUp() override {
        platform::setWindowSystem(&windows);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-window-XXXXXX"));
        setDebugLogPath(nullptr);
        CResourceReader::registerResources(resources::uiTestResources);
        // The document's views are cast to RecView throughout, so the tag has to be known before
        // loading. Using CView's event registration gives these views the same event table as
        // plain views, and the virtual overrides then do the recording.
        ASSERT_EQ(
            CObject::registerCreator("test:rec-view", &createObjectOf<RecView>, recordOf<&CView::registerEvents>()),
            nullptr);
        // Runs what is already queued, so work posted during the start does not run in the middle
        // of a test.
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);
        setUiTime(0.0);
        trace().clear();

        // Drops the messages of the library start, so that the log begins with the document load.
        log.clear();
        CError e = CApplication::instance()->initRootObject(editor, CString("WindowDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);
        // Loading and opening the window can itself cause view events. Clearing once more lets
        // each test start with an empty trace.
        trace().clear();
    }
    // GoogleTest calls this even when SetUp stopped at a fatal failure, hence the check of the
    // root. The tree goes first, while library and window layer still work, because detaching
    // windows uses both; the window layer is taken away last.
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        scale.reset();
        setUiTime(0.0);
        platform::Dispatcher::current().pump();
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    // Resolves a path from the document root and gives null both when nothing is there and when
    // the object has another type. Tests use the null result to show that an object is gone.
    template <class T>
    T* object(const std::string& path) {
        return dynamic_cast<T*>(editor->resolvePath(CString(path.c_str())));
    }
    // Dereferences the lookup directly, so it needs a loaded document that contains the shared
    // data.
    CWindowSharedData& shared() { return *object<CWindowSharedData>("ui.window-shared-data"); }
    // Takes the path without its "ui." prefix: "main.p.a" stands for "ui.main.p.a". The result is
    // null for a view that is not a recording one.
    RecView* view(const std::string& path) { return object<RecView>("ui." + path); }
    // Takes the path of the root view, not of the window: "main.dialog" gives the object
    // "ui.main.dialog.window-renderer".
    CWindowRenderer* window(const std::string& root) {
        return object<CWindowRenderer>("ui." + root + ".window-renderer");
    }

    /// Creates a child of `parent` from a tag or template with attributes;
    /// returns its error lines and the child (null when it failed).
    std::vector<std::string> make(CObject* parent, const char* tag, const char* name,
                                  std::vector<std::pair<const char*, const char*>> attributes,
                                  CObject** out = nullptr) {
        // The attributes are handed over with the creation rather than set afterwards, because
        // initialisation already reads them. A window made with "is-main-window", for instance, is
        // the registered main window as soon as this returns.
        CAttrList list;
        for (const auto& [key, value] : attributes)
            list.setText(CString(key), CString(value));
        CObject* made = nullptr;
        std::vector<std::string> lines =
            takeLines(parent->createChild(made, CString(tag), CString(name), false, nullptr, &list));
        if (out)
            *out = made;
        return lines;
    }
    std::vector<std::string> logged() const { return test::logLines(log); }
    // Reads the flag from the root view, where modal blocking puts it, as 0 or 1.
    int blocked(const std::string& root) { return view(root)->getIntAttr(CString("is-blocked")); }

private:
};

// --- Window object -----------------------------------------------------------------------

TEST_F(WindowTest, AWindowOfTheDocumentFindsItsRootSectorMapTimersAndRegisters) {
    // Checks the state that loading alone has produced; no event is sent by the test itself.
    CWindowRenderer* main = window("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->rootView, view("main"));
    // The window shares the tile grid of its root view as sector map, so resizing the one resizes
    // the other. The point lookup tests rely on this.
    EXPECT_EQ(main->sectorMap, view("main")->tileGrid());
    EXPECT_NE(main->sectorMap, nullptr);
    EXPECT_EQ(narrow(view("main")->getAttr(CString("window"))), "ui.main.window-renderer");
    EXPECT_EQ(main->autoClickTimer, nullptr) << "auto-click-timeout -1";
    EXPECT_EQ(main->renderTimer, object<CTimer>("ui.main.window-renderer.render-timer"));
    EXPECT_EQ(main->deactivateTimer, nullptr);
    EXPECT_TRUE(main->isMainWindow);
    EXPECT_TRUE(main->isPluginVst);
    EXPECT_FALSE(main->isPopupWindow);
    // The initial position keeps the values 12 and 34 from the document although the window was
    // opened elsewhere. The "x" attribute below reports the actual place: centring gives (1920 −
    // width) / 2, so 860 fits a width of 200.
    EXPECT_EQ(main->initialX, 12.0);
    EXPECT_EQ(main->initialY, 34.0);
    EXPECT_EQ(main->constrainY, -1.0);
    // "content-ready" opened it top-level, centred on the 1920 × 1080 desktop.
    EXPECT_EQ(main->getIntAttr(CString("x")), 860);
    EXPECT_NE(main->windowHandle, 0u);
    EXPECT_TRUE(main->isWindowOpen);
    // Windows are listed in the order they registered, the outer before the nested ones. Modal
    // blocking and the tie between equal handles both depend on which window comes later in this
    // list.
    EXPECT_EQ(names(shared().windowNames()),
              (std::vector<std::string>{"ui.main.window-renderer", "ui.main.dialog.window-renderer",
                                        "ui.main.dialog.pop.window-renderer"}));
    EXPECT_EQ(shared().getMainWindow(), main);
    EXPECT_EQ(blocked("main"), 0);
    EXPECT_EQ(blocked("main.dialog"), 0);
    // The views took the scratch bitmaps of the complete shared data.
    EXPECT_EQ(view("main.p.a")->ownBitmap(), shared().workBitmap(0));
    EXPECT_EQ(shared().workBitmap(3), nullptr);
    EXPECT_EQ(shared().pressedButton(), 63);
    EXPECT_TRUE(shared().isShowHints());
}

TEST_F(WindowTest, InitFailsWithoutARootViewOrSectorMap) {
    // Taken before the failing attempts. Comparing with it after each one shows that a window
    // enters the list only once both its root view and its sector map have been found.
    const std::vector<std::string> before = names(shared().windowNames());
    // The parent "ui" is no view, so the search for a root view finds nothing.
    std::vector<std::string> lines = make(object<CObject>("ui"), "ui:window-renderer", "w", {});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to find root view.");
    EXPECT_EQ(names(shared().windowNames()), before) << "the shared data is untouched";

    // Here the parent is a view and is accepted as root, but it has no sector map, so
    // initialisation fails one step later than above.
    lines = make(view("main.p"), "ui:window-renderer", "w", {});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to find sector map.");
    EXPECT_EQ(narrow(view("main.p")->getAttr(CString("window"))), "ui.main.p.w") << "written before the failure";
    EXPECT_EQ(names(shared().windowNames()), before);
}

// Which timers a window must have depends on attributes of its root view, so each row pairs root
// attributes with a window template that holds or lacks the matching timer.
TEST_F(WindowTest, InitChildsFindsTheTimersTheRootViewAsksFor) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> root;
        const char* tmpl;
        const char* error; // empty: success
    };
    // A timeout of 0.5 demands the auto-click timer while 0 does not, a popup demands the
    // deactivate timer, and the render timer is demanded even without attributes. A missing
    // position-store timer is merely logged, so the last row succeeds.
    const Case cases[] = {
        {{{"auto-click-timeout", "0"}}, "test:win-timers", ""},
        {{{"auto-click-timeout", "0.5"}}, "test:win-render-only", "'.auto-click-timer'"},
        {{{"is-popup-window", "true"}, {"opener", "ui.nowhere"}}, "test:win-render-only", "'.deactivate-timer'"},
        {{}, "test:win-bare", "'.render-timer'"},
        {{{"is-window-position-stored", "true"}}, "test:win-render-only", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tmpl);
        // Gives the rows the distinct root names r0 to r4, which also makes the expected popup
        // window name below unique to its row.
        const std::string name = "r" + std::to_string(n++);
        std::vector<std::pair<const char*, const char*>> attrs{{"is-root-view", "true"}, {"palette", "Default"}};
        attrs.insert(attrs.end(), c.root.begin(), c.root.end());
        CObject* root = nullptr;
        ASSERT_EQ(make(object<CObject>("ui"), "test:rec-view", name.c_str(), attrs, &root), std::vector<std::string>{});
        // Cleared after the root view was made, so the log check below sees just the messages of
        // the window's own creation.
        log.clear();
        CObject* made = nullptr;
        std::vector<std::string> lines = make(root, c.tmpl, "window-renderer", {}, &made);
        // Tests the first character: an empty string marks a row that should succeed. The missing
        // timer is searched for in all lines, since its name need not be in the first.
        if (*c.error) {
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(contains(lines, c.error)) << lines[0];
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{});
            auto* w = dynamic_cast<CWindowRenderer*>(made);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->autoClickTimer, nullptr) << "a timeout of 0 keeps no auto-click timer";
            EXPECT_NE(w->renderTimer, nullptr);
        }
        // Picks out the popup row, the only one that has this template together with two root
        // attributes. The popup name is recorded although that window then failed for lack of its
        // deactivate timer.
        if (std::string(c.tmpl) == "test:win-render-only" && c.root.size() == 2) {
            EXPECT_EQ(narrow(shared().popupWindowName()), "ui." + name + ".window-renderer");
            EXPECT_EQ(narrow(shared().popupOpenerName()), "") << "an opener naming nothing is recorded empty";
        }
        // Picks out the row with the stored position. The size is checked first because one row
        // has no root attributes, and its root[0] would not exist.
        if (c.root.size() == 1 && std::string(c.root[0].first) == "is-window-position-stored") {
            EXPECT_TRUE(contains(logged(), "Target object not found: .winpos-store-timer"));
        }
        // Removes the root with its window, so that the next row starts without the registration
        // and views of this one.
        CObject::releaseTree(root);
    }
}

// The window is created but never opened, so releasing it has no native window to close.
TEST_F(WindowTest, DetachOfANeverShownWindowMakesNoNativeCallAndUnregisters) {
    CObject* root = nullptr;
    ASSERT_EQ(make(object<CObject>("ui"), "test:rec-view", "extra", {{"is-root-view", "true"}, {"palette", "Default"}},
                   &root),
              std::vector<std::string>{});
    ASSERT_EQ(make(root, "test:win-timers", "window-renderer", {}), std::vector<std::string>{});
    // Three windows come from the document and this is the fourth. The count falls back to three
    // after the release.
    EXPECT_EQ(shared().windowNames().count(), 4);
    // Cleared directly before the release, so the empty list below speaks about the detach alone.
    windows.clearCalls();
    CObject::releaseTree(root);
    EXPECT_EQ(windows.calls(), std::vector<std::string>{});
    EXPECT_EQ(shared().windowNames().count(), 3);
}

TEST_F(WindowTest, RemovingTheMainWindowEndsOnlyAStandAloneLoop) {
    // The child pass comes first, while this test has not yet caused a quit. After the stand-alone
    // pass a request would already be there and the comparison would show little.
    for (bool child : {true, false}) {
        SCOPED_TRACE(child);
        CObject* root = nullptr;
        ASSERT_EQ(make(object<CObject>("ui"), "test:rec-view", "m2", {{"is-root-view", "true"}, {"palette", "Default"}},
                       &root),
                  std::vector<std::string>{});
        CObject* made = nullptr;
        ASSERT_EQ(make(root, "test:win-timers", "window-renderer", {{"is-main-window", "true"}}, &made),
                  std::vector<std::string>{});
        auto* w = dynamic_cast<CWindowRenderer*>(made);
        // The new window takes over from the document's main window. Releasing it leaves the main
        // window name empty; the earlier window is not put back.
        ASSERT_EQ(shared().getMainWindow(), w);
        // Set directly on the object after creation, since the flag matters when the window is
        // removed.
        w->isChildWindow = child ? 1 : 0;
        windows.clearCalls();
        // Compared with its earlier value rather than with false, so a request left from before
        // does not disturb the child pass.
        const bool quitBefore = windows.quitRequested();
        CObject::releaseTree(root);
        EXPECT_EQ(shared().mainWindowName().length(), 0);
        if (child)
            EXPECT_EQ(windows.quitRequested(), quitBefore);
        else
            EXPECT_TRUE(windows.quitRequested());
    }
}

TEST_F(WindowTest, TheClassRecordAnswersEveryNameAndTheEmptyHandlersSucceed) {
    CWindowRenderer* main = window("main");
    const CObjectClassRecord* record = main->classRecord();
    // Each name is looked up, and the count is compared afterwards. Together the two checks pin
    // the set exactly, so a handler added to or removed from the class needs the same change here.
    const char* events[] = {"release-child-bridged",
                            "activate-window",
                            "auto-click-timer",
                            "change-key-focus",
                            "close-app",
                            "close-window",
                            "constrain-window",
                            "content-ready",
                            "deactivate-timer",
                            "deactivate-window",
                            "focus-lost",
                            "key-press",
                            "key-release",
                            "mouse-button",
                            "mouse-button-reset",
                            "mouse-exit",
                            "mouse-move",
                            "mouse-wheel",
                            "mouse-xbutton",
                            "paint",
                            "perform-close-window",
                            "popup-changed",
                            "popup-close",
                            "popup-position-timer",
                            "render-timer",
                            "reset-auto-click",
                            "update-window-bounds",
                            "update-window-origin",
                            "winpos-store-timer"};
    for (const char* e : events)
        EXPECT_NE(record->findEventHandler(CString(e)), nullptr) << e;
    EXPECT_EQ(record->eventHandlers().count(), int32_t(std::size(events)));
    // Both coordinates are served by one handler. The check for null below is needed because two
    // failed lookups would be equal as well.
    EXPECT_EQ(record->findAttrHandler(CString("x")), record->findAttrHandler(CString("y")));
    EXPECT_NE(record->findAttrHandler(CString("x")), nullptr);
    // These two handlers have no visible effect: they return no error and, as the empty trace
    // shows, send nothing to the views.
    EXPECT_EQ(main->runEventNoArgs(CString("mouse-button-reset")), nullptr);
    EXPECT_EQ(main->runEventNoArgs(CString("popup-position-timer")), nullptr);
    EXPECT_EQ(trace(), std::vector<std::string>{});

    const CObjectClassRecord* sharedRecord = shared().classRecord();
    EXPECT_NE(sharedRecord->findAttrHandler(CString("is-show-hints")), nullptr);
    EXPECT_EQ(sharedRecord->eventHandlers().count(), 1) << "only release-child-bridged";
}

// --- Modal blocking ----------------------------------------------------------------------

TEST_F(WindowTest, AModalWindowBlocksEveryWindowOutsideItsSubtree) {
    // Hover and hint are set first, so the test can tell whether a call to setModalBlocked resets
    // them. Hovering main.p.a makes three names: the view, main.p and main.
    CWindowSharedData& s = shared();
    // Without a modal window hint and hover are kept.
    ASSERT_EQ(s.updateHover(view("main.p.a")), nullptr);
    ASSERT_EQ(s.setHintView(view("main.p.b"), nullptr), nullptr);
    trace().clear();
    ASSERT_EQ(s.setModalBlocked(), nullptr);
    EXPECT_EQ(blocked("main"), 0);
    EXPECT_EQ(blocked("main.dialog"), 0);
    EXPECT_EQ(blocked("main.dialog.pop"), 0);
    EXPECT_EQ(narrow(s.hintViewName()), "ui.main.p.b");
    EXPECT_EQ(s.hoverNames().count(), 3);
    EXPECT_EQ(trace(), std::vector<std::string>{});

    // Setting the attribute alone blocks nothing yet; the flags are worked out when
    // setModalBlocked is called.
    ASSERT_EQ(view("main.dialog")->setAttr(CString("is-modal-window"), CString("true"), true), nullptr);
    ASSERT_EQ(s.setModalBlocked(), nullptr);
    EXPECT_EQ(blocked("main"), 1);
    EXPECT_EQ(blocked("main.dialog"), 0);
    EXPECT_EQ(blocked("main.dialog.pop"), 0) << "a window inside the modal one stays open";
    EXPECT_TRUE(window("main")->getBoolAttr(CString("is-blocked"))) << "the window follows its root view";
    EXPECT_EQ(s.hintViewName().length(), 0);
    EXPECT_EQ(s.hoverNames().count(), 0);
    // Once blocking starts, the hovered views get their exits from the innermost outwards, because
    // they lie in a window that no longer takes input.
    EXPECT_EQ(trace(),
              (std::vector<std::string>{"ui.main.p.a:mouse-exit", "ui.main.p:mouse-exit", "ui.main:mouse-exit"}));
    EXPECT_EQ(narrow(view("main.status")->getAttr(CString("title"))), "") << "the status text was cleared";

    // Two modal windows: the later decides, both stay open.
    ASSERT_EQ(view("main.dialog.pop")->setAttr(CString("is-modal-window"), CString("true"), true), nullptr);
    // main.dialog still has its flag from above, so now all three root views are modal and none of
    // them is blocked.
    ASSERT_EQ(view("main")->setAttr(CString("is-modal-window"), CString("true"), true), nullptr);
    ASSERT_EQ(s.setModalBlocked(), nullptr);
    EXPECT_EQ(blocked("main"), 0);
    EXPECT_EQ(blocked("main.dialog"), 0);
    EXPECT_EQ(blocked("main.dialog.pop"), 0);
    ASSERT_EQ(view("main")->setAttr(CString("is-modal-window"), CString("false"), true), nullptr);
    ASSERT_EQ(view("main.dialog")->setAttr(CString("is-modal-window"), CString("false"), true), nullptr);
    ASSERT_EQ(s.setModalBlocked(), nullptr);
    // Only main.dialog.pop is modal now. It lies inside the other two, but they are outside its
    // subtree, so both are blocked: being nested protects inner windows, not outer ones.
    EXPECT_EQ(blocked("main"), 1);
    EXPECT_EQ(blocked("main.dialog"), 1);
    EXPECT_EQ(blocked("main.dialog.pop"), 0);
}

// --- Hover ---------------------------------------------------------------------------------

TEST_F(WindowTest, HoverTellsEnteredLeftAndNoLongerTopViews) {
    // The trace shows three phases of an update: exits of the views left, enters of the new ones,
    // then "mouse-top-exit" for the hovered views that are not the innermost. Within each phase
    // the order runs from the inner view outwards.
    CWindowSharedData& s = shared();
    ASSERT_EQ(s.updateHover(view("main.p.b")), nullptr);
    EXPECT_EQ(trace(),
              (std::vector<std::string>{"ui.main.p.b:mouse-enter", "ui.main.p:mouse-enter", "ui.main:mouse-enter",
                                        "ui.main.p:mouse-top-exit", "ui.main:mouse-top-exit"}));
    EXPECT_EQ(names(s.hoverNames()), (std::vector<std::string>{"ui.main.p.b", "ui.main.p", "ui.main"}));

    trace().clear();
    ASSERT_EQ(s.updateHover(view("main.p.b")), nullptr);
    EXPECT_EQ(trace(), std::vector<std::string>{}) << "the same view changes nothing";

    // main.p and main stay hovered during the move between siblings, so they get neither exit nor
    // enter. They do get "mouse-top-exit" again, since it is sent on every change and not just the
    // first time.
    ASSERT_EQ(s.updateHover(view("main.p.a")), nullptr);
    EXPECT_EQ(trace(), (std::vector<std::string>{"ui.main.p.b:mouse-exit", "ui.main.p.a:mouse-enter",
                                                 "ui.main.p:mouse-top-exit", "ui.main:mouse-top-exit"}));

    trace().clear();
    ASSERT_EQ(s.updateHover(view("main.p.d")), nullptr);
    EXPECT_EQ(trace(), (std::vector<std::string>{"ui.main.p.a:mouse-exit", "ui.main.p:mouse-top-exit",
                                                 "ui.main:mouse-top-exit"}))
        << "a disabled view gets no mouse-enter";
    // The disabled view still heads the hover list although it was sent no enter. It therefore
    // gets a "mouse-exit" when the pointer leaves it.
    EXPECT_EQ(narrow(*s.hoverNames()[0]), "ui.main.p.d");

    trace().clear();
    ASSERT_EQ(s.updateHover(nullptr), nullptr);
    EXPECT_EQ(trace(),
              (std::vector<std::string>{"ui.main.p.d:mouse-exit", "ui.main.p:mouse-exit", "ui.main:mouse-exit"}));
    EXPECT_EQ(s.hoverNames().count(), 0);
    EXPECT_FALSE(s.isHoverUpdating());

    // A hovered view that is gone counts as no view; its name is dropped
    // without events.
    CObject* gone = nullptr;
    ASSERT_EQ(make(view("main.p"), "test:rec-view", "gone", {{"placement", "left"}, {"width", "5"}}, &gone),
              std::vector<std::string>{});
    ASSERT_EQ(s.updateHover(dynamic_cast<CView*>(gone)), nullptr);
    // The view is destroyed while it is the hovered one, so its name in the list no longer leads
    // to an object.
    CObject::releaseTree(gone);
    trace().clear();
    ASSERT_EQ(s.updateHover(nullptr), nullptr);
    EXPECT_EQ(trace(), std::vector<std::string>{});
    // main.p and main got no exit when the update to null found nothing to do, so they still count
    // as hovered. That is why just main.p.a is entered here.
    ASSERT_EQ(s.updateHover(view("main.p.a")), nullptr);
    EXPECT_EQ(trace(), (std::vector<std::string>{"ui.main.p.a:mouse-enter", "ui.main.p:mouse-top-exit",
                                                 "ui.main:mouse-top-exit"}));
}

TEST_F(WindowTest, HoverRequestsFromInsideAHandlerRunAfterwardsTheLastOnly) {
    CWindowSharedData& s = shared();
    // Both calls arrive while an update is running. They succeed at once and merely leave a
    // request, and the second replaces the first.
    view("main.p.a")->onEnter = [&] {
        EXPECT_EQ(s.updateHover(view("main.status")), nullptr);
        EXPECT_EQ(s.updateHover(view("main.p.b")), nullptr);
    };
    ASSERT_EQ(s.updateHover(view("main.p.a")), nullptr);
    // The first update runs to its end, including the top exits, before the request is replayed.
    // main.status never appears, which shows that its request was overwritten.
    EXPECT_EQ(trace(), (std::vector<std::string>{
                           "ui.main.p.a:mouse-enter", "ui.main.p:mouse-enter", "ui.main:mouse-enter",
                           "ui.main.p:mouse-top-exit", "ui.main:mouse-top-exit", "ui.main.p.a:mouse-exit",
                           "ui.main.p.b:mouse-enter", "ui.main.p:mouse-top-exit", "ui.main:mouse-top-exit"}));
    EXPECT_EQ(narrow(*s.hoverNames()[0]), "ui.main.p.b");
    EXPECT_FALSE(s.isHoverPending());

    // Handlers that keep asking stop after the replay cap, with a log line.
    view("main.p.a")->onEnter = [&] { EXPECT_EQ(s.updateHover(view("main.p.b")), nullptr); };
    // The two views now request each other, so every replay leaves a new request and the exchange
    // would not end without the cap.
    view("main.p.b")->onEnter = [&] { EXPECT_EQ(s.updateHover(view("main.p.a")), nullptr); };
    trace().clear();
    log.clear();
    ASSERT_EQ(s.updateHover(view("main.p.a")), nullptr);
    int enters = 0;
    for (const std::string& t : trace())
        enters += t.find(":mouse-enter") != std::string::npos;
    // Hover was already on main.p.b, so main.p and main are not entered again and each update
    // enters exactly one view. That gives one enter for the direct call and one for each allowed
    // replay.
    EXPECT_EQ(enters, 1 + CWindowSharedData::kMaxHoverReplays);
    EXPECT_TRUE(contains(logged(), "Hover requests dropped"));
    EXPECT_FALSE(s.isHoverPending());
    EXPECT_FALSE(s.isHoverUpdating());

    // A failing handler stops the update and clears the flag.
    view("main.p.a")->onEnter = nullptr;
    view("main.p.b")->onEnter = nullptr;
    // Hover is emptied so that the next update has to enter main.p.a, main.p and main. This makes
    // it visible that the failure in the first handler keeps the other two from being called.
    ASSERT_EQ(s.updateHover(nullptr), nullptr);
    view("main.p.a")->failEnter = true;
    trace().clear();
    std::vector<std::string> lines = takeLines(s.updateHover(view("main.p.a")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "enter failed");
    EXPECT_EQ(trace(), std::vector<std::string>{"ui.main.p.a:mouse-enter"});
    // If the flag stayed set after an error, later requests would be taken for nested ones and
    // would not run.
    EXPECT_FALSE(s.isHoverUpdating());
}

// --- Hints and focus -----------------------------------------------------------------------

TEST_F(WindowTest, HintsComeFromTheViewOrItsParentIntoTheStatusFrame) {
    // main.p.a has no hint of its own while main.p.b does, so the two calls show the search in the
    // parent and the direct hit. With no window given, the window is found from the view.
    CWindowSharedData& s = shared();
    RecView* status = view("main.status");
    ASSERT_EQ(s.setHintView(view("main.p.a"), nullptr), nullptr);
    EXPECT_EQ(narrow(status->getAttr(CString("title"))), "P hint") << "the parent's hint";
    EXPECT_EQ(narrow(s.hintWindowName()), "ui.main.window-renderer");
    ASSERT_EQ(s.setHintView(view("main.p.b"), window("main")), nullptr);
    EXPECT_EQ(narrow(status->getAttr(CString("title"))), "B hint");

    // Hints off: nothing changes, not even the names.
    ASSERT_EQ(s.setAttr(CString("is-show-hints"), CString("no-bool"), true), nullptr);
    EXPECT_FALSE(s.isShowHints());
    ASSERT_EQ(s.setHintView(view("main.p.a"), nullptr), nullptr);
    EXPECT_EQ(narrow(s.hintViewName()), "ui.main.p.b");
    EXPECT_EQ(narrow(status->getAttr(CString("title"))), "B hint");
    ASSERT_EQ(s.setAttr(CString("is-show-hints"), CString("true"), true), nullptr);

    // A window without a status frame takes the text in its root's "title";
    // a status path naming nothing is an error.
    ASSERT_EQ(s.setHintView(view("main.p.b"), window("main.dialog")), nullptr);
    // main.p.b was the hint view even before the window changed to main.dialog. Clearing it in
    // between makes the next call a real change of view.
    ASSERT_EQ(s.setHintView(nullptr, nullptr), nullptr);
    ASSERT_EQ(s.setHintView(view("main.p.b"), window("main.dialog")), nullptr);
    EXPECT_EQ(narrow(view("main.dialog")->getAttr(CString("title"))), "B hint");
    // With a status path set, the text no longer falls back to the root's title; the path has to
    // lead to an object.
    ASSERT_EQ(view("main.dialog")->setAttr(CString("window-status-path"), CString("nothing"), true), nullptr);
    std::vector<std::string> lines = takeLines(s.setHintView(view("main.p.a"), window("main.dialog")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to find window status object.");
    EXPECT_EQ(narrow(s.hintViewName()), "ui.main.p.a") << "the new names stay";
}

TEST_F(WindowTest, KeyFocusMovesTheHookAndTellsTheViews) {
    // Focus is one shared state for all windows. It moves in the order blur of the old view, then
    // focus of the new one, while the keyboard hook follows the window that holds the focused
    // view.
    CWindowSharedData& s = shared();
    CWindowRenderer* main = window("main");
    // The real handle is kept and put back at the end, because closing the window during TearDown
    // must reach the window that was actually opened.
    const platform::WindowHandle opened = main->windowHandle;
    main->windowHandle = 4242; // a handle the key target follows
    ASSERT_EQ(s.setKeyFocus(main, view("main.p.a"), true), nullptr);
    // The number 1 is the third argument of setKeyFocus, passed on to the view as "is-tab".
    EXPECT_EQ(trace(), std::vector<std::string>{"ui.main.p.a:focus 1"});
    EXPECT_EQ(narrow(s.focusViewName()), "ui.main.p.a");
    EXPECT_EQ(keyboardHookRecord().window, 4242u);

    trace().clear();
    ASSERT_EQ(s.setKeyFocus(window("main.dialog"), view("main.p.a"), false), nullptr);
    EXPECT_EQ(trace(), std::vector<std::string>{}) << "the same view: nothing, whatever the window";
    EXPECT_EQ(narrow(s.focusWindowName()), "ui.main.window-renderer");

    // The old view loses focus before it matters whether the new one can take it. The result is no
    // focus at all, and the hook is released, as the zero handle shows.
    ASSERT_EQ(s.setKeyFocus(main, view("main.p.plain"), false), nullptr);
    EXPECT_EQ(trace(), std::vector<std::string>{"ui.main.p.a:blur"});
    EXPECT_EQ(s.focusViewName().length(), 0) << "a view that is not focusable takes no focus";
    EXPECT_EQ(keyboardHookRecord().window, 0u);
    EXPECT_FALSE(s.isFocusChanging());
    main->windowHandle = opened;
}

// --- The view under a point ----------------------------------------------------------------

TEST_F(WindowTest, FindViewAtHitsInsideTheBordersOfTheHighestWindow) {
    // A screen point is turned into window coordinates by taking off the native window's origin.
    // With the window at (1000, 500), the point (1001, 520) becomes dx 1, dy 20.
    CWindowSharedData& s = shared();
    CWindowRenderer* main = window("main");
    // The nested windows are blocked by setting the flag directly, so that main is the only window
    // left that can be hit.
    for (const char* w : {"main.dialog", "main.dialog.pop"})
        ASSERT_EQ(view(w)->setAttr(CString("is-blocked"), CString("1"), true), nullptr);
    // The sector map and the native window must have the same size, since the map finds the view
    // and the native bounds decide whether the point lies in the window.
    ASSERT_EQ(main->sectorMap->resize(view("main"), 200, 100), nullptr);
    // The lookup reads the native window's place.
    ASSERT_TRUE(windows.setBounds(main->windowHandle, 1000, 500, 200, 100, true));
    // Row of p: y 10 … 60; a covers x 0 … 20.
    EXPECT_EQ(s.findViewAt(1000, 520, false), nullptr) << "dx 0";
    EXPECT_EQ(s.findViewAt(1001, 520, false), view("main.p.a"));
    EXPECT_EQ(s.findViewAt(1199, 520, false), view("main.p")) << "dx width − 1";
    EXPECT_EQ(s.findViewAt(1200, 520, false), nullptr);
    EXPECT_EQ(s.findViewAt(1001, 500, false), nullptr) << "dy 0";
    // main.p.a has no hint, so the search goes on to its parent, as it does for the status text.
    EXPECT_EQ(s.findViewAt(1001, 520, true), view("main.p")) << "the hint lookup climbs to a hint";

    // The border itself does not count as inside: with a border of 4 the point at dx 4 misses and
    // dx 5 hits. This is the same rule that excludes dx 0 without a border.
    view("main")->area()->setInnerBorderLeft(4);
    EXPECT_EQ(s.findViewAt(1004, 520, false), nullptr);
    EXPECT_NE(s.findViewAt(1005, 520, false), nullptr);
    view("main")->area()->setInnerBorderLeft(0);

    // A blocked window is passed over.
    ASSERT_EQ(view("main")->setAttr(CString("is-blocked"), CString("1"), true), nullptr);
    EXPECT_EQ(s.findViewAt(1001, 520, false), nullptr);
}

TEST_F(WindowTest, OverlappingWindowsTheHigherOneWinsEqualHandlesTheLater) {
    CWindowSharedData& s = shared();
    CWindowRenderer* main = window("main");
    CWindowRenderer* dialog = window("main.dialog");
    // Leaves main and main.dialog as the two windows that compete for the point.
    ASSERT_EQ(view("main.dialog.pop")->setAttr(CString("is-blocked"), CString("1"), true), nullptr);
    ASSERT_EQ(main->sectorMap->resize(view("main"), 200, 100), nullptr);
    ASSERT_EQ(dialog->sectorMap->resize(view("main.dialog"), 100, 50), nullptr);
    // Both windows start at the origin, so (10, 10) lies in each of them, and only the choice of
    // window decides the result.
    ASSERT_TRUE(windows.setBounds(main->windowHandle, 0, 0, 200, 100, true));
    ASSERT_TRUE(windows.setBounds(dialog->windowHandle, 0, 0, 100, 50, true));
    // The stacking comparison goes by the owner handles, so the test replaces these and keeps the
    // originals for the end.
    const platform::WindowHandle mainOwner = main->ownerHandle;
    const platform::WindowHandle dialogOwner = dialog->ownerHandle;
    main->ownerHandle = dialog->ownerHandle = 0;

    // Equal (null) handles: the later registered window wins.
    EXPECT_EQ(s.findViewAt(10, 10, false), view("main.dialog"));

    const platform::WindowHandle low = windows.addForeignWindow(platform::Rect{0, 0, 10, 10});
    const platform::WindowHandle high = windows.addForeignWindow(platform::Rect{0, 0, 10, 10});
    // The list runs from the topmost window down. main is tied to the first entry, and at (10, 10)
    // its view main.p.a is hit.
    windows.setStacking({high, low});
    main->ownerHandle = high;
    dialog->ownerHandle = low;
    EXPECT_EQ(s.findViewAt(10, 10, false), view("main.p.a")) << "main stacks above";
    // Only the stacking is swapped while the owner handles stay as they are, which shows that the
    // order is read anew for each lookup.
    windows.setStacking({low, high});
    EXPECT_EQ(s.findViewAt(10, 10, false), view("main.dialog"));
    main->ownerHandle = mainOwner;
    dialog->ownerHandle = dialogOwner;
}

// --- Unresolved links ----------------------------------------------------------------------

TEST_F(WindowTest, UnresolvedLinksAreReportedInEightBitLines) {
    CObject* owner = view("main.p");
    // One row per way a link can fail or succeed. An empty list of lines means that nothing may be
    // logged.
    struct Case {
        bool report;
        bool withOwner;
        bool byAttribute;
        const char* name;
        std::vector<std::string> lines;
    };
    // This attribute leads to an object that exists but is not a window, so the row that uses it
    // fails by type and not by path.
    ASSERT_EQ(owner->setAttr(CString("link"), CString("ui.main.status"), true), nullptr);
    // The message depends on how the link was set up: a link by attribute adds the attribute's
    // value, which is empty when the attribute is missing, and a link with an owner adds the
    // owner's name.
    const Case cases[] = {
        {false, true, false, "ui.nowhere", {}},
        {true, false, false, "ui.nowhere", {"Target object not found: ui.nowhere"}},
        {true,
         true,
         true,
         "missing-attr",
         {"Target object not found by attribute: missing-attr", "Attribute value: ", "Owner: ui.main.p"}},
        // The status view is a view, not a window object.
        {true,
         true,
         true,
         "link",
         {"Target object not found by attribute: link", "Attribute value: ui.main.status", "Owner: ui.main.p"}},
        {true, true, false, "ui.main.window-renderer", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new link for every row, so no earlier lookup or report setting carries over.
        CTarget<CWindowRenderer*> link;
        if (c.withOwner) {
            if (c.byAttribute)
                link.init(owner, CString(c.name));
            else
                link.initPath(owner, CString(c.name));
        } else {
            link.initPath(nullptr, CString(c.name));
        }
        link.setReportMissing(c.report);
        log.clear();
        (void)link.getOrNull();
        EXPECT_EQ(logged(), c.lines);
    }

    // A 16-bit name is written in 8-bit characters.
    CString wide("ui.w\xe9");
    // Converts the name to 16-bit characters before it goes into the link, while the logged line
    // is expected in 8-bit form.
    wide.makeWide();
    CTarget<CWindowRenderer*> link;
    link.initPath(owner, wide);
    link.setReportMissing(true);
    log.clear();
    (void)link.getOrNull();
    // Two lines are expected, the target and its owner. The last character of the first is still
    // 0xe9, so the conversion keeps characters above the ASCII range.
    ASSERT_EQ(log.count(), 2);
    EXPECT_FALSE(log.line(0).isWide());
    EXPECT_EQ(log.line(0).at(log.line(0).length() - 1), 0xe9u);

    // Each window reports a missing shared data.
    EXPECT_TRUE(window("main")->sharedData.getOrNull() != nullptr);
    // A reference to the window's own link, not a copy, and within this test it hides the fixture
    // function of the same name. The path is put back below so that the main window can still
    // unregister during TearDown.
    CTarget<CWindowSharedData*>& shared = window("main")->sharedData;
    shared.initPath(window("main"), CString("ui.gone-shared-data")); // reporting stays on
    log.clear();
    EXPECT_EQ(shared.getOrNull(), nullptr);
    EXPECT_EQ(logged(), (std::vector<std::string>{"Target object not found: ui.gone-shared-data",
                                                  "Owner: ui.main.window-renderer"}));
    shared.initPath(window("main"), CString("ui.window-shared-data"));
}

TEST_F(WindowTest, EveryWindowReportsItsSharedDataLink) {
    // Detaching a window whose shared data is gone logs the link and goes
    // on; the window is still removed.
    CObject* root = nullptr;
    ASSERT_EQ(
        make(object<CObject>("ui"), "test:rec-view", "lone", {{"is-root-view", "true"}, {"palette", "Default"}}, &root),
        std::vector<std::string>{});
    CObject* made = nullptr;
    ASSERT_EQ(make(root, "test:win-timers", "window-renderer", {}, &made), std::vector<std::string>{});
    auto* w = dynamic_cast<CWindowRenderer*>(made);
    // Redirected only after the window has registered, so the shared data knows the window but the
    // window can no longer reach it.
    w->sharedData.initPath(w, CString("ui.no-shared-data"));
    log.clear();
    CObject::releaseTree(root);
    // The lookup fails during the detach and is reported once, with the window as owner.
    EXPECT_EQ(logged(), (std::vector<std::string>{"Target object not found: ui.no-shared-data",
                                                  "Owner: ui.lone.window-renderer"}));
    EXPECT_EQ(object<CObject>("ui.lone"), nullptr);
    // Its name stays listed (nothing could remove it); the other windows
    // still resolve.
    EXPECT_EQ(shared().windowNames().count(), 4);
}

} // namespace

namespace {

// The editor document holds the shared window data, following the local
// "show-hints" setting, and the main window's template.
TEST_F(WindowTest, TheEditorDocumentHoldsTheSharedDataAndTheMainWindowTemplate) {
    // A second document beside the one from the fixture. TearDown does not know it, so the test
    // releases it itself at the end.
    CObject* product = nullptr;
    std::vector<std::string> lines = takeLines(library.loadEditorDocument(product));
    ASSERT_NE(product, nullptr);
    auto* s = dynamic_cast<CWindowSharedData*>(product->resolvePath(CString("ui.window-shared-data")));
    // Adds the first load error to the failure message, or an empty text when loading reported
    // none.
    ASSERT_NE(s, nullptr) << (lines.empty() ? "" : lines[0]);
    EXPECT_TRUE(s->isShowHints());
    EXPECT_EQ(narrow(s->getAttr(CString("is-show-hints"))), "true");
    CObject* ui = product->resolvePath(CString("ui"));
    ASSERT_TRUE(ui->findTemplate(CString("main-window")));
    // The document itself holds just the template, so the main window exists only after this
    // creation. The name "main" gives the paths used below.
    CObject* made = nullptr;
    EXPECT_EQ(takeLines(ui->createChild(made, CString("main-window"), CString("main"), false, nullptr, nullptr)),
              std::vector<std::string>{});
    auto* w = dynamic_cast<CWindowRenderer*>(product->resolvePath(CString("ui.main.window-renderer")));
    ASSERT_NE(w, nullptr);
    // The template marks its window as the main window, so creating it is enough to register it.
    EXPECT_EQ(s->getMainWindow(), w);
    EXPECT_NE(w->renderTimer, nullptr);
    EXPECT_NE(product->resolvePath(CString("ui.main.window-blocker")), nullptr);
    EXPECT_NE(product->resolvePath(CString("ui.main.window-status")), nullptr);
    // Hints reach the status frame.
    ASSERT_EQ(w->rootView->setAttr(CString("hint"), CString("Main hint"), true), nullptr);
    // No window is given, so it has to be found from the root view before the text can reach the
    // status frame of the template.
    ASSERT_EQ(s->setHintView(w->rootView, nullptr), nullptr);
    EXPECT_EQ(narrow(product->resolvePath(CString("ui.main.window-status"))->getAttr(CString("title"))), "Main hint");
    CObject::releaseTree(product);
}

} // namespace
} // namespace c_window_test
