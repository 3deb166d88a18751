// The window procedure, the host's idle and wheel entries and the window's
// keyboard, focus and activation handlers, with input injected through the
// Offscreen window layer: the named events and their exact arguments, the
// key codes, paint, the focus-lost rules, the pop-up's deactivation, the
// floating-point guard and bridged events on the pump.
//
// "test:input-window" records every event raised on it (with a copy of its
// arguments) before running the window's own handler, and fails the event
// named in `failing`; "test:key-view" records its key and focus events.
#include "UI/Window/CWindowProc.h"

#include "../ViewAreaLayoutTestSupport.h"
#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Application/CSystem.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "Platform/FpuGuard.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/View/CView.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Window/CWindowSharedData.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brm::resources {
// SetUp hands this table to CResourceReader before it initialises the root object from
// InputDoc.xml.
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_window_input_test {
namespace {

using namespace brm;
using test::errorLines;
using test::narrow;
namespace fs = std::filesystem;

// One recorded event. The argument list is held by value because the caller's list may be a local
// that is gone by the time a test reads the record.
struct Seen {
    std::string who; // last name segment of the object's parent ("main", "pop", "field" …)
    std::string event;
    CAttrList args;
    // The floating-point control register as it stood while the handler ran, so a test can check
    // the mode inside a handler after the pump has returned.
    uint32_t mxcsr = 0;
};

// A function-local static shared by all the tests in the process. SetUp empties it after the main
// window's first paint, and tests empty it again between steps so that their counts start at zero.
std::vector<Seen>& seen() {
    static std::vector<Seen> s;
    return s;
}
// The event name that record() turns into an error. It stays in force until it is changed or
// cleared; SetUp and TearDown both clear it, so one test's failure setting does not reach the
// next.
std::string& failing() {
    static std::string f;
    return f;
}

// Takes one segment of the dotted full name. With `parent`, "ui.main.window-renderer" is first cut
// to "ui.main" and gives "main"; without it, "ui.main.field" gives "field". A name with no dot
// comes back whole, since npos + 1 wraps to 0.
std::string shortName(const CObject* object, bool parent) {
    std::string name = narrow(object->fullName());
    if (parent)
        name = name.substr(0, name.rfind('.'));
    return name.substr(name.rfind('.') + 1);
}

// The event name on which record() destroys the window it is called for. It keeps matching on
// later events of that name, and only TearDown clears it.
std::string& destroying() {
    static std::string d;
    return d;
}

// The common recorder behind the window and view handlers. It destroys the native window first if
// asked to, then stores the event, and only then returns the requested error, so a failing event
// is still counted. An error returned from here keeps InputWindow from running the base handler.
CError record(const CObject* object, bool parent, const char* event, CAttrList* args) {
    // The close road: a handler destroys its own native window.
    if (destroying() == event) {
        // The cast yields null for a key view, so `destroying` has an effect on window renderers
        // only. Dropping const is legal because the handlers pass objects that are not const
        // themselves.
        if (auto* window = dynamic_cast<CWindowRenderer*>(const_cast<CObject*>(object))) {
            platform::windowSystem().destroy(window->windowHandle);
            // The object must forget the handle along with the native window. A second event of
            // the same message then finds 0 here instead of a handle that no longer exists.
            window->windowHandle = 0;
        }
    }
    Seen s;
    s.who = shortName(object, parent);
    s.event = event;
    if (args)
        s.args = *args;
    // Read here, inside the handler, because the mode may be different again once the window
    // procedure has returned.
    s.mxcsr = platform::readMxcsr();
    seen().push_back(s);
    if (failing() == event)
        return makeError(nullptr, "Tests/UI/InputWindow", 3, CString::empty(), "@id handler failed");
    return nullptr;
}

// A window renderer whose handlers are wrapped by record(). Apart from onContentReady, each
// override runs the real CWindowRenderer handler afterwards, so tests see the product's behaviour
// as well as the event.
struct InputWindow : CWindowRenderer {
    // Replaces the base handler with plain success; the base version is not called.
    CError onContentReady() override { return nullptr; }
// Wraps a handler without arguments: record first, return early on an injected error, otherwise
// return whatever the base handler returns.
#define BRM_RECORD0(op, name)                                                                                          \
    CError op() override {                                                                                             \
        if (CError e = record(this, true, name, nullptr))                                                              \
            return e;                                                                                                  \
        return CWindowRenderer::op();                                                                                  \
    }
// The same for handlers with arguments. The list is recorded before the base handler receives it,
// so the record shows what was passed in and not what the handler may have made of it.
#define BRM_RECORD1(op, name)                                                                                          \
    CError op(CAttrList* args) override {                                                                              \
        if (CError e = record(this, true, name, args))                                                                 \
            return e;                                                                                                  \
        return CWindowRenderer::op(args);                                                                              \
    }
    // The string is only the label kept in Seen and compared with `failing` and `destroying`; it
    // does not connect the method to an event. A label that differs from the event's real name
    // would make the tests look for the wrong thing.
    BRM_RECORD0(onActivateWindow, "activate-window")
    BRM_RECORD0(onDeactivateWindow, "deactivate-window")
    BRM_RECORD0(onCloseApp, "close-app")
    BRM_RECORD0(onCloseWindow, "close-window")
    BRM_RECORD0(onFocusLost, "focus-lost")
    BRM_RECORD0(onMouseExit, "mouse-exit")
    BRM_RECORD0(onMouseButtonReset, "mouse-button-reset")
    BRM_RECORD1(onPaint, "paint")
    BRM_RECORD1(onMouseMove, "mouse-move")
    BRM_RECORD1(onMouseButton, "mouse-button")
    BRM_RECORD1(onMouseXButton, "mouse-xbutton")
    BRM_RECORD1(onMouseWheel, "mouse-wheel")
    BRM_RECORD1(onKeyPress, "key-press")
    BRM_RECORD1(onKeyRelease, "key-release")
#undef BRM_RECORD0
#undef BRM_RECORD1
};

// The handler for the bridged event test. It only records, as there is no base handler for it to
// pass the event on to.
CError windowPing(CObject* object, CAttrList* args) { return record(object, true, "ping", args); }

// Builds the class record once and keeps it for the life of the process, so each SetUp registers
// the same pointer. The base events are added first and "ping" is put on top of them.
CObjectClassRecord* inputWindowRecord() {
    static CObjectClassRecord* r = [] {
        auto* rec = new CObjectClassRecord();
        CWindowRenderer::registerEvents(rec);
        CEventHandlerEntry& e = rec->eventHandlerAt(CString("ping"));
        // The entry has one slot for each handler form. The plain one is emptied and
        // takesArguments set, so that the form with an argument list is the one described.
        e.handler = nullptr;
        e.handlerWithArgs = &windowPing;
        e.takesArguments = 1;
        return rec;
    }();
    return r;
}

// A handler receives no event name, so the name is made a template argument and each event gets a
// function of its own. It records and returns without calling a CView handler.
template <const char* Name>
CError viewEvent(CObject* object, CAttrList* args) {
    return record(object, false, Name, args);
}
// These have to be named arrays with static storage: a string literal cannot be used as a template
// argument.
constexpr char kKeyPress[] = "key-press";
constexpr char kKeyRelease[] = "key-release";
constexpr char kFocus[] = "focus";
constexpr char kBlur[] = "blur";

// Adds nothing to CView. The separate type gives createObjectOf something to create, and the
// recording comes from the class record registered with it.
struct KeyView : CView {};

// Also built once and kept. CView's own events are registered before the four recording handlers
// are set; in the reverse order the base registration could put its own handlers back.
CObjectClassRecord* keyViewRecord() {
    static CObjectClassRecord* r = [] {
        auto* rec = new CObjectClassRecord();
        CView::registerEvents(rec);
        auto set = [rec](const char* name, CEventHandlerWithArgs h) {
            CEventHandlerEntry& e = rec->eventHandlerAt(CString(name));
            e.handler = nullptr;
            e.handlerWithArgs = h;
            e.takesArguments = 1;
        };
        set(kKeyPress, &viewEvent<kKeyPress>);
        set(kKeyRelease, &viewEvent<kKeyRelease>);
        set(kFocus, &viewEvent<kFocus>);
        set(kBlur, &viewEvent<kBlur>);
        return rec;
    }();
    return r;
}

// Reads an argument as an integer. Where the stored type or the absence of an argument matters,
// the tests ask findValue instead.
int arg(const Seen& s, const char* name) { return s.args.getInt(CString(name)); }

// SetUp registers the procedure under this name and open() creates windows with it; both must use
// the same name for messages to reach CWindowProc.
constexpr const char* kClass = "BrmInputTestWindow";

// Each test gets a fresh document with its main window open. `log` is declared before `library`,
// which is started with it, so it is also destroyed after it.
class InputTest : public ::testing::Test {
public:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    // A reference to the layer returned by name, not an object of the fixture. Windows and key
    // state left in it could be seen by a later test, which is why TearDown cleans up by hand.
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    // Every handle that open() made. TearDown works from this list because a renderer's own
    // windowHandle may have been zeroed or replaced during the test.
    std::vector<platform::WindowHandle> handles;

    // The order matters: the Offscreen layer is chosen before the library starts, and both
    // creators are registered before the document that uses them is built. The records and the log
    // are emptied last, so that a test does not count start-up events.
    void SetUp() override {
        platform::setWindowSystem(&windows);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-input-XXXXXX"));
        setDebugLogPath(nullptr);
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(CObject::registerCreator("test:key-view", &createObjectOf<KeyView>, keyViewRecord()), nullptr);
        ASSERT_EQ(CObject::registerCreator("test:input-window", &createObjectOf<InputWindow>, inputWindowRecord()),
                  nullptr);
        // Runs work that is already queued before the clock is put back to 0, so that it does not
        // fall into the test's own time.
        platform::Dispatcher::current().pump();
        setUiTime(0.0);
        failing().clear();

        CError e = CApplication::instance()->initRootObject(editor, CString("InputDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);

        const int r = platform::registerWindowClass(kClass, &CWindowProc::uiWindowProc);
        // The class registration can outlive a test, so from the second test in a process on
        // "already exists" is a normal answer.
        ASSERT_TRUE(r == 0 || r == platform::kErrorClassAlreadyExists);
        // The negative x keeps client and screen coordinates clearly apart. The window covers x
        // from -300 up to 0 and y from 50 up to 250; points outside that range count as having
        // left it.
        open(main(), -300, 50, 300, 200);
        seen().clear();
        log.clear();
    }
    // Takes things down from the outside in: handles forgotten, native windows destroyed, their
    // messages pumped, then the object tree released, and last the library and the window layer.
    void TearDown() override {
        windows.clearKeyTarget();
        // The objects drop their handles before the native windows go, so nothing done during the
        // destruction can use a handle through them.
        for (const char* w : {"ui.main.window-renderer", "ui.pop.window-renderer", "ui.pop.sub.window-renderer"})
            if (CWindowRenderer* window = object<CWindowRenderer>(w))
                window->windowHandle = 0;
        for (platform::WindowHandle h : handles)
            windows.destroy(h);
        // Pumped while the objects are still alive, because each native window carries a raw
        // pointer to its renderer as user data. Releasing the tree first would leave that pointer
        // dangling for any late message.
        windows.pump();
        if (editor)
            CObject::releaseTree(editor);
        setUiTime(0.0);
        failing().clear();
        destroying().clear();
        platform::Dispatcher::current().pump();
        library.stop();
        // Done after the library has stopped, so the layer is still in place for anything the
        // shutdown does with windows.
        platform::setWindowSystem(nullptr);
    }

    /// A shown top-level native window of the procedure's class for `window`.
    platform::WindowHandle open(CWindowRenderer* window, int x, int y, int width, int height) {
        platform::WindowParams params;
        params.className = kClass;
        params.x = x;
        params.y = y;
        params.width = width;
        params.height = height;
        platform::WindowHandle h = 0;
        EXPECT_EQ(windows.createWindow(params, h), 0);
        // The user data ties the native window to its renderer. It is set before the window is
        // shown and pumped, so the first paint already finds its object.
        windows.setUserData(h, window);
        windows.show(h, false);
        window->windowHandle = h;
        // The window is its own owner here, as it is opened as a top-level window.
        window->ownerHandle = h;
        handles.push_back(h);
        windows.pump(); // the first paint
        return h;
    }

    // Resolves a path from the document's root and gives null when the object found there is not a
    // T.
    template <class T>
    T* object(const std::string& path) {
        return dynamic_cast<T*>(editor->resolvePath(CString(path.c_str())));
    }
    CWindowRenderer* main() { return object<CWindowRenderer>("ui.main.window-renderer"); }
    CWindowRenderer* pop() { return object<CWindowRenderer>("ui.pop.window-renderer"); }
    CWindowRenderer* sub() { return object<CWindowRenderer>("ui.pop.sub.window-renderer"); }
    CWindowSharedData* shared() { return object<CWindowSharedData>("ui.window-shared-data"); }
    CView* view(const char* path) { return object<CView>(path); }

    /// The events recorded of that name.
    std::vector<Seen> events(const std::string& name) const {
        std::vector<Seen> out;
        for (const Seen& s : seen())
            if (s.event == name)
                out.push_back(s);
        return out;
    }
    // Gives the whole sequence as "who event" strings. Comparing it with a full list checks the
    // order and also that nothing else was raised.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Seen& s : seen())
            out.push_back(s.who + " " + s.event);
        return out;
    }
    // Moves the key focus through the real event. "^.field" is relative to the renderer and ends
    // at "ui.main.field". The change can itself record a "focus" on the field, so callers clear
    // seen() before counting. An ASSERT in here leaves only this helper, not the test that called
    // it.
    void focusField() {
        CAttrList args;
        args.setText("key-focus-view", "^.field");
        CError e = main()->runEvent(CString("change-key-focus"), &args);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_EQ(narrow(shared()->focusViewName()), "ui.main.field");
    }

private:
};

// --- Window procedure: mouse ---------------------------------------------------------------

TEST_F(InputTest, ButtonsBecomeMouseButtonAndExtraButtonsSwapTheirNumbers) {
    windows.movePointer(-290, 60); // client (10, 10)
    windows.pressButton(platform::MouseButton::Left);
    windows.releaseButton(platform::MouseButton::Left);
    // Press, release and press again at one point make the second press a double click. That gives
    // three events in all, with no separate event for the double click.
    windows.pressButton(platform::MouseButton::Left);
    windows.pump();
    std::vector<Seen> b = events("mouse-button");
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(arg(b[0], "button"), 'L');
    EXPECT_EQ(arg(b[0], "is-button-down"), 1);
    EXPECT_EQ(arg(b[0], "is-double-click"), 0);
    EXPECT_EQ(arg(b[0], "is-button-l"), 1);
    EXPECT_EQ(arg(b[1], "is-button-down"), 0);
    EXPECT_EQ(arg(b[2], "is-button-down"), 1);
    EXPECT_EQ(arg(b[2], "is-double-click"), 1) << "a double click arrives as a press";
    EXPECT_EQ(arg(b[2], "x"), -290) << "client x 10 in a window at screen x -300";
    EXPECT_EQ(arg(b[2], "y"), 60);
    EXPECT_EQ(windows.focusWindow(), main()->windowHandle) << "a press takes the focus for this host";
    // Releases the button before the records are cleared, so the extra-button part starts with no
    // button held and an empty list.
    windows.releaseButton(platform::MouseButton::Left);
    windows.pump();

    seen().clear();
    windows.pressButton(platform::MouseButton::X1);
    windows.pump();
    std::vector<Seen> x = events("mouse-xbutton");
    ASSERT_EQ(x.size(), 1u);
    // The numbers cross over: the layer's X1 is reported as 2 and its X2, further down, as 1.
    EXPECT_EQ(arg(x[0], "xbutton"), 2);
    EXPECT_EQ(arg(x[0], "is-xbutton2"), 1);
    EXPECT_EQ(arg(x[0], "is-xbutton1"), 0);
    EXPECT_EQ(arg(x[0], "button"), 'X');
    EXPECT_EQ(arg(x[0], "is-button-down"), 1);
    EXPECT_EQ(x[0].args.findValue(CString("is-alt")), nullptr) << "no Alt or left/right for extra buttons";
    EXPECT_TRUE(events("mouse-button").empty());
    windows.releaseButton(platform::MouseButton::X1);
    windows.pressButton(platform::MouseButton::X2);
    windows.pump();
    x = events("mouse-xbutton");
    // The list was not cleared after the first press, so it now holds the X1 press, the X1 release
    // and the X2 press, in that order.
    ASSERT_EQ(x.size(), 3u);
    EXPECT_EQ(arg(x[1], "is-button-down"), 0);
    EXPECT_EQ(arg(x[2], "xbutton"), 1);
    EXPECT_EQ(arg(x[2], "is-xbutton1"), 1);
    EXPECT_EQ(arg(x[2], "is-xbutton2"), 0);
    windows.releaseButton(platform::MouseButton::X2);
    windows.pump();
}

TEST_F(InputTest, TheWheelStepsOncePerMessageAtItsScreenPointAndTheHostWheelAtTheLastPointer) {
    windows.movePointer(-5, 70);
    // A turn twice as large as the next one and in the other direction. It still gives a delta of
    // -1, so only the sign of the distance counts.
    windows.turnWheel(-240);
    windows.turnWheel(120);
    windows.pump();
    std::vector<Seen> w = events("mouse-wheel");
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(arg(w[0], "delta"), -1);
    EXPECT_EQ(arg(w[0], "x"), -5);
    EXPECT_EQ(arg(w[0], "y"), 70);
    EXPECT_EQ(arg(w[1], "delta"), 1);

    // The host's wheel: the pointer as last recorded, the keys polled.
    seen().clear();
    // A fractional and a negative value show that the host's wheel passes the recorded pointer on
    // as doubles, without rounding it to whole pixels.
    shared()->hidInfo().x = 12.5;
    shared()->hidInfo().y = -3.0;
    windows.setKeyDown(platform::kKeyShift, true);
    EXPECT_EQ(CWindow::handleHostWheel(main(), false), 1); // distance 0.0: not negative
    EXPECT_EQ(CWindow::handleHostWheel(main(), true), 1);
    windows.setKeyDown(platform::kKeyShift, false);
    w = events("mouse-wheel");
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(arg(w[0], "delta"), 1);
    EXPECT_EQ(arg(w[1], "delta"), -1);
    EXPECT_EQ(w[0].args.getDouble(CString("x")), 12.5);
    EXPECT_EQ(w[0].args.findValue(CString("x"))->type(), CAttrValue::kDouble);
    EXPECT_EQ(w[0].args.getDouble(CString("y")), -3.0);
    EXPECT_EQ(arg(w[0], "is-shift"), 1);

    // No native window: nothing raised, 0 for the host.
    seen().clear();
    const platform::WindowHandle h = main()->windowHandle;
    // Only the object's handle is cleared; the native window still exists. The result 0 therefore
    // follows from the field alone, and the handle is put back afterwards.
    main()->windowHandle = 0;
    EXPECT_EQ(CWindow::handleHostWheel(main(), true), 0);
    EXPECT_EQ(CWindow::handleHostWheel(nullptr, true), 0);
    main()->windowHandle = h;
    EXPECT_TRUE(seen().empty());
}

TEST_F(InputTest, MovingInAsksForOneLeaveNoticeAndTheLeaveRaisesMouseExit) {
    // Empties the call list once. It is not emptied again in this test, so the later count of 2 is
    // the first request plus one new one.
    windows.clearCalls();
    windows.movePointer(-250, 100);
    windows.movePointer(-240, 110);
    windows.pump();
    int tracks = 0;
    // rfind with position 0 can match only at the start, which makes this a prefix test. The bool
    // adds 0 or 1.
    for (const std::string& c : windows.calls())
        tracks += c.rfind("trackLeave", 0) == 0;
    EXPECT_EQ(tracks, 1);
    EXPECT_EQ(main()->isTrackingMouse, 1);
    std::vector<Seen> m = events("mouse-move");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(arg(m[1], "x"), -240);
    EXPECT_EQ(arg(m[1], "y"), 110);
    EXPECT_TRUE(events("mouse-exit").empty());

    // Well outside the window's area, so the next pump delivers the leave notice.
    windows.movePointer(500, 500);
    windows.pump();
    EXPECT_EQ(events("mouse-exit").size(), 1u);
    EXPECT_EQ(main()->isTrackingMouse, 0);
    windows.movePointer(-250, 100);
    windows.pump();
    tracks = 0;
    for (const std::string& c : windows.calls())
        tracks += c.rfind("trackLeave", 0) == 0;
    EXPECT_EQ(tracks, 2) << "after the leave the next move asks again";
}

TEST_F(InputTest, TheProcedureRunsHandlersUnderTheRuleAndGivesTheHostItsBitsBack) {
    const uint32_t saved = platform::readMxcsr();
    // Clears the rule's bits and sets 0x6000, the two rounding bits for truncation, to get a mode
    // a host might be using. 0x1F80 masks all the floating-point exceptions, so arithmetic done
    // under this value does not trap.
    const uint32_t host = (saved & ~platform::kMxcsrRuleMask) | 0x6000u | 0x1F80u; // round toward zero
    windows.movePointer(-250, 100);
    platform::writeMxcsr(host);
    windows.pump();
    const uint32_t after = platform::readMxcsr();
    // The normal mode is restored before the checks, so that the test framework does not run under
    // the host's rounding. `after` has to be read before this line.
    platform::writeMxcsr(saved);
    ASSERT_EQ(events("mouse-move").size(), 1u);
    EXPECT_EQ(events("mouse-move")[0].mxcsr & platform::kMxcsrRuleMask, platform::kMxcsrRuleValue);
    // Only the bits under the mask are compared; a change elsewhere in the register does not fail
    // the test.
    EXPECT_EQ(after & platform::kMxcsrRuleMask, host & platform::kMxcsrRuleMask);

    // The error path too.
    failing() = "mouse-move";
    // A different point from the last one, so that there is a new move to deliver.
    windows.movePointer(-240, 100);
    platform::writeMxcsr(host);
    windows.pump();
    const uint32_t afterError = platform::readMxcsr();
    platform::writeMxcsr(saved);
    EXPECT_EQ(afterError & platform::kMxcsrRuleMask, host & platform::kMxcsrRuleMask);
    EXPECT_GT(log.count(), 0) << "the handler's error is logged";
}

// --- Window procedure: paint, close, activation, focus ---------------------------------------

TEST_F(InputTest, PaintCarriesTheUpdateRectangleAndEndsEvenWhenTheHandlerFails) {
    // The four numbers are x, y, width and height, as the checks below show, and not two corners.
    // The window's first paint was already done in open(), so exactly one paint is due.
    windows.invalidate(main()->windowHandle, platform::Rect{10, 20, 30, 40});
    // The injected error returns before CWindowRenderer::onPaint is reached, so the clearing of
    // paintDC cannot depend on that handler having run.
    failing() = "paint";
    windows.pump();
    std::vector<Seen> p = events("paint");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(arg(p[0], "x"), 10);
    EXPECT_EQ(arg(p[0], "y"), 20);
    EXPECT_EQ(arg(p[0], "width"), 30);
    EXPECT_EQ(arg(p[0], "height"), 40);
    EXPECT_EQ(main()->paintDC, nullptr) << "the surface is forgotten after the event";
    EXPECT_GT(log.count(), 0);
    // Nothing to update: no paint.
    seen().clear();
    // `failing` still names the paint. If the failed paint had left its update area pending, this
    // pump would raise and record another one.
    windows.pump();
    EXPECT_TRUE(events("paint").empty());
}

TEST_F(InputTest, CloseActivationAndApplicationDeactivationMessagesBecomeTheirEvents) {
    const platform::WindowHandle h = main()->windowHandle;
    main()->isChildWindow = 1; // inside the host's window, "close-app" closes nothing
    ASSERT_TRUE(windows.post(h, platform::kMessageCloseRequest));
    ASSERT_TRUE(windows.post(h, platform::kMessageActivate));
    ASSERT_TRUE(windows.post(h, platform::kMessageDeactivate));
    windows.pump();
    EXPECT_EQ(names(), (std::vector<std::string>{"main close-app", "main activate-window", "main deactivate-window"}));
    platform::OffscreenWindowSystem::WindowInfo info;
    EXPECT_TRUE(windows.windowInfo(h, info)) << "the close request keeps the window";

    // Application deactivation closes the recorded pop-up, not the window
    // that received it; without a pop-up nothing happens.
    seen().clear();
    ASSERT_TRUE(windows.post(h, platform::kMessageAppDeactivate));
    windows.pump();
    EXPECT_TRUE(seen().empty());
    // The pop-up has no native window in this test. Its "close-window" is therefore reached
    // through the object recorded in the shared data and not through a handle.
    shared()->setPopup(view("ui.main.field"), pop());
    ASSERT_TRUE(windows.post(h, platform::kMessageAppDeactivate));
    windows.pump();
    EXPECT_EQ(names(), (std::vector<std::string>{"pop close-window"}));
}

TEST_F(InputTest, FocusMovingToAHelperWindowRaisesNoFocusLost) {
    const platform::WindowHandle popHandle = open(pop(), 400, 400, 100, 50);
    const platform::WindowHandle host = windows.addForeignWindow(platform::Rect{0, 0, 10, 10});
    seen().clear();
    pop()->isHelperWindow = 1;
    // The last argument of the message is the window that receives the focus; the rule depends on
    // which window that is.
    ASSERT_TRUE(windows.post(main()->windowHandle, platform::kMessageFocusLost, popHandle));
    windows.pump();
    EXPECT_TRUE(events("focus-lost").empty()) << "focus to a helper pop-up";
    ASSERT_TRUE(windows.post(main()->windowHandle, platform::kMessageFocusLost, host));
    windows.pump();
    EXPECT_EQ(events("focus-lost").size(), 1u) << "focus to the host's window";

    // The last pressed window being a helper keeps the focus too.
    seen().clear();
    // The same message to the same host window raised the event a moment ago. The recorded pressed
    // window is the only change, so it alone suppresses the event.
    shared()->setLastPressedWindow(pop());
    ASSERT_TRUE(windows.post(main()->windowHandle, platform::kMessageFocusLost, host));
    windows.pump();
    EXPECT_TRUE(events("focus-lost").empty());
}

// --- Window procedure: keys ----------------------------------------------------------------

TEST_F(InputTest, KeyMessagesBecomeKeyPressWithTheProgramsCodes) {
    ASSERT_TRUE(windows.setKeyTarget(main()->windowHandle));
    struct Case {
        const char* what;
        uint32_t key;
        std::u16string text;
        bool ctrl;
        bool dead;
        // The keycodes expected, one event each for the press and for the release; an empty list
        // means that the key raises nothing.
        std::vector<int> codes;
    };
    // The code follows the text where there is some: key 'A' with text "a" gives 97. Ctrl+C
    // carries character 3 but is reported as 67, the letter, while Ctrl+H gives the same code as
    // Backspace. F1 and a dead key raise nothing, and a key that yields two characters raises two
    // events.
    const Case cases[] = {
        {"plain a", 'A', u"a", false, false, {'a'}},
        {"Ctrl+C", 'C', u"\x03", true, false, {67}},
        {"Ctrl+H", 'H', u"\x08", true, false, {0x7F04}},
        {"Backspace", platform::kKeyBackspace, u"\x08", false, false, {0x7F04}},
        {"Tab", platform::kKeyTab, u"\x09", false, false, {0x7F05}},
        {"Enter", platform::kKeyEnter, u"\x0D", false, false, {0x7F06}},
        {"Esc", platform::kKeyEscape, u"\x1B", false, false, {0x7F01}},
        {"left arrow", platform::kKeyLeft, u"", false, false, {0x7F0B}},
        {"down arrow", platform::kKeyDown, u"", false, false, {0x7F0E}},
        {"Shift alone", platform::kKeyShift, u"", false, false, {0x7F13}},
        {"F1", platform::kKeyF1, u"", false, false, {}},
        {"dead key", 0xDE, u"^", false, true, {}},
        {"two characters", 'E', u"^e", false, false, {'^', 'e'}},
    };
    for (const Case& c : cases) {
        seen().clear();
        windows.setKeyDown(platform::kKeyControl, c.ctrl);
        windows.pressKey(c.key, c.text, c.dead);
        windows.releaseKey(c.key, c.text, c.dead);
        windows.pump();
        // Control is let go only after the pump, so that it is held while the press and the
        // release are being handled.
        windows.setKeyDown(platform::kKeyControl, false);
        std::vector<Seen> p = events("key-press");
        std::vector<Seen> r = events("key-release");
        // These are ASSERTs because the loop below indexes both lists by the number of expected
        // codes.
        ASSERT_EQ(p.size(), c.codes.size()) << c.what;
        ASSERT_EQ(r.size(), c.codes.size()) << c.what;
        for (size_t i = 0; i < c.codes.size(); ++i) {
            EXPECT_EQ(arg(p[i], "keycode"), c.codes[i]) << c.what;
            EXPECT_EQ(arg(r[i], "keycode"), c.codes[i]) << c.what;
            EXPECT_EQ(arg(p[i], "is-ctrl"), c.ctrl ? 1 : 0) << c.what;
        }
    }
    // A failing "key-press" ends the message.
    seen().clear();
    failing() = "key-press";
    // The table above showed that this key gives two presses. Only one is recorded here, so the
    // second character is dropped after the error.
    windows.pressKey('E', u"^e");
    windows.pump();
    EXPECT_EQ(events("key-press").size(), 1u);
}

TEST_F(InputTest, AHandlerMayDestroyItsWindowInsideItsOwnMessage) {
    // Every character of the key message still reaches the window object,
    // and the procedure touches the destroyed window no more.
    ASSERT_TRUE(windows.setKeyTarget(main()->windowHandle));
    // Stays set for both characters. The first destroys the window and zeroes the handle; the
    // second is still recorded on the object, which gives the count of 2.
    destroying() = "key-press";
    windows.pressKey('E', u"^e");
    windows.pump();
    EXPECT_EQ(events("key-press").size(), 2u);
    EXPECT_EQ(windows.windowCount(), 0);

    // The same inside a paint.
    const platform::WindowHandle h = open(pop(), 400, 400, 100, 50);
    destroying() = "paint";
    seen().clear();
    windows.invalidate(h, platform::Rect{0, 0, 10, 10});
    windows.pump();
    EXPECT_EQ(events("paint").size(), 1u);
    EXPECT_EQ(pop()->paintDC, nullptr);
    EXPECT_EQ(windows.windowCount(), 0);
}

// --- Keyboard dispatch ---------------------------------------------------------------------

TEST_F(InputTest, DispatchKeyMapsTheEditingShortcutsAndSendsToTheFocusViewOnly) {
    focusField();
    struct Case {
        const char* what;
        int code;
        bool ctrl;
        bool shift;
        bool alt;
        // The keycode the focus view must receive.
        int sent; // 0: nothing
    };
    // Letters match in either case. Ctrl+V and Shift+Insert share 32535, and Ctrl+Y and
    // Ctrl+Shift+Z share 32537. Ctrl with a key that has no mapping, such as Left or 5, is
    // swallowed, while the same kind of key without Ctrl goes through unchanged.
    const Case cases[] = {
        {"Ctrl+C", 'C', true, false, false, 32534},
        {"Ctrl+c", 'c', true, false, false, 32534},
        {"Ctrl+Insert", 0x7F02, true, false, false, 32534},
        {"Shift+Insert", 0x7F02, false, true, false, 32535},
        {"Ctrl+Z", 'Z', true, false, false, 32536},
        {"Ctrl+Y", 'Y', true, false, false, 32537},
        {"Ctrl+Shift+Z", 'Z', true, true, false, 32537},
        {"Ctrl+A", 'a', true, false, false, 32532},
        {"Ctrl+X", 'x', true, false, false, 32533},
        {"Ctrl+V", 'V', true, false, false, 32535},
        {"Ctrl+Left", 0x7F0B, true, false, false, 0},
        {"Ctrl+5", '5', true, false, false, 0},
        {"Shift alone", 0x7F13, false, true, false, 0x7F13},
        {"Alt alone", 0x7F11, false, false, true, 0x7F11},
        {"keycode 0", 0, false, false, false, 0},
        {"0x7F0F", 0x7F0F, false, false, false, 0},
        {"plain x", 'x', false, false, false, 'x'},
    };
    for (const Case& c : cases) {
        seen().clear();
        CAttrList args;
        args.getOrAddLiteral("keycode").setInt(c.code);
        args.getOrAddLiteral("is-ctrl").setInt(c.ctrl);
        args.getOrAddLiteral("is-shift").setInt(c.shift);
        args.getOrAddLiteral("is-alt").setInt(c.alt);
        CError e = main()->runEvent(CString("key-press"), &args);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        // The main window records its own "key-press" as well. It is filtered out here, leaving
        // what was sent on to views.
        std::vector<Seen> sent;
        for (const Seen& s : seen())
            if (s.who != "main")
                sent.push_back(s);
        if (c.sent == 0) {
            EXPECT_TRUE(sent.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].who, "field") << c.what;
        EXPECT_EQ(sent[0].event, "key-press") << c.what;
        EXPECT_EQ(arg(sent[0], "keycode"), c.sent) << c.what;
        // Only the keycode is replaced; the modifiers arrive as given. Ctrl+Shift+Z reaches the
        // field as 32537 with is-ctrl and is-shift both still 1.
        EXPECT_EQ(arg(sent[0], "is-ctrl"), c.ctrl ? 1 : 0) << c.what;
        EXPECT_EQ(arg(sent[0], "is-shift"), c.shift ? 1 : 0) << c.what;
        EXPECT_EQ(arg(sent[0], "is-alt"), c.alt ? 1 : 0) << c.what;
    }
    // A release goes as a release.
    seen().clear();
    CAttrList args;
    args.getOrAddLiteral("keycode").setInt('q');
    ASSERT_EQ(main()->runEvent(CString("key-release"), &args), nullptr);
    // The window's own record comes first and the field's second, because the window handler sends
    // the key on after it has been recorded.
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[1].who + " " + seen()[1].event, "field key-release");
}

TEST_F(InputTest, ABlockedWindowOnlyUpdatesTheModifiersAndADisabledFocusViewGetsNothing) {
    focusField();
    ASSERT_EQ(main()->setAttrInt(CString("is-blocked"), 1, true), nullptr);
    seen().clear();
    CAttrList args;
    args.getOrAddLiteral("keycode").setInt('x');
    args.getOrAddLiteral("is-ctrl").setInt(1);
    args.getOrAddLiteral("is-shift").setInt(1);
    ASSERT_EQ(main()->runEvent(CString("key-press"), &args), nullptr);
    // The field holds the focus and gets nothing, although Ctrl with 'x' would otherwise be sent
    // to it as 32533. The modifier flags in the shared data must still follow the event.
    EXPECT_EQ(names(), (std::vector<std::string>{"main key-press"}));
    EXPECT_TRUE(shared()->hidInfo().isCtrl);
    EXPECT_TRUE(shared()->hidInfo().isShift);
    EXPECT_FALSE(shared()->hidInfo().isAlt);

    ASSERT_EQ(main()->setAttrInt(CString("is-blocked"), 0, true), nullptr);
    // The parent disabled: the field is disabled in its tree.
    ASSERT_EQ(view("ui.main")->setDisabled(true), nullptr);
    seen().clear();
    // Called directly and not through "key-press", so the window records nothing itself and an
    // empty list is the complete check.
    CError e = main()->dispatchKey(&args, true);
    EXPECT_EQ(e, nullptr);
    EXPECT_TRUE(seen().empty());
}

// --- Focus lost ----------------------------------------------------------------------------

TEST_F(InputTest, FocusLostKeepsTheFocusWithinTheGuardTimeAndThenBlursIt) {
    // At uiTime 0 with the guard at 0 the strict test keeps the focus.
    focusField();
    ASSERT_EQ(narrow(shared()->focusViewName()), "ui.main.field");
    seen().clear();
    ASSERT_EQ(main()->runEvent(CString("focus-lost"), nullptr), nullptr);
    EXPECT_EQ(narrow(shared()->focusViewName()), "ui.main.field");
    EXPECT_TRUE(events("blur").empty());

    // A text view taking the focus at 10.0 moves the guard to 10.2.
    setUiTime(10.0);
    // The guard is written directly, as the field in this document is a recording view and does
    // not move it. With 10.2 set, a loss at 10.1 keeps the focus and one at 10.3 gives it up.
    main()->focusLostGuardTime = 10.2;
    setUiTime(10.1);
    ASSERT_EQ(main()->runEvent(CString("focus-lost"), nullptr), nullptr);
    EXPECT_EQ(narrow(shared()->focusViewName()), "ui.main.field");
    setUiTime(10.3);
    ASSERT_EQ(main()->runEvent(CString("focus-lost"), nullptr), nullptr);
    EXPECT_TRUE(shared()->focusViewName().isEmpty());
    ASSERT_EQ(events("blur").size(), 1u);
    EXPECT_EQ(events("blur")[0].who, "field");
}

TEST_F(InputTest, FocusLostResetsTheButtonsOnlyWithoutAPopupOrAKeyboardHook) {
    // Focus held: the hook is installed, so no reset (uiTime 0 keeps the focus).
    focusField();
    ASSERT_TRUE(CHIDInfo::isKeyboardHookInstalled(keyboardHookRecord()));
    seen().clear();
    ASSERT_EQ(main()->runEvent(CString("focus-lost"), nullptr), nullptr);
    EXPECT_TRUE(events("mouse-button-reset").empty());

    // Once the focus is given up: no hook, no pop-up, a reset.
    setUiTime(5.0);
    seen().clear();
    ASSERT_EQ(main()->runEvent(CString("focus-lost"), nullptr), nullptr);
    EXPECT_FALSE(CHIDInfo::isKeyboardHookInstalled(keyboardHookRecord()));
    EXPECT_EQ(events("mouse-button-reset").size(), 1u);

    // A pop-up open: no reset.
    shared()->setPopup(view("ui.main.field"), pop());
    seen().clear();
    ASSERT_EQ(main()->runEvent(CString("focus-lost"), nullptr), nullptr);
    EXPECT_TRUE(events("mouse-button-reset").empty());
}

// --- Activation ----------------------------------------------------------------------------

TEST_F(InputTest, APopupClosesOnTheTickAfterItStaysDeactivated) {
    shared()->setPopup(view("ui.main.field"), pop());
    // Reads the attribute afresh on each call, so every check sees the value left by the last
    // event.
    auto flag = [&] { return pop()->attributes().getInt(CString("popup-deactivated")); };
    ASSERT_EQ(flag(), 0);

    // Deactivated and activated again within one tick: stays open.
    ASSERT_EQ(pop()->runEvent(CString("deactivate-window"), nullptr), nullptr);
    EXPECT_EQ(flag(), 1);
    ASSERT_EQ(pop()->runEvent(CString("activate-window"), nullptr), nullptr);
    EXPECT_EQ(flag(), 0);
    seen().clear();
    // The timer event is raised by hand, which makes the tick happen at a known point without
    // waiting for a clock.
    ASSERT_EQ(pop()->runEvent(CString("deactivate-timer"), nullptr), nullptr);
    EXPECT_TRUE(events("close-window").empty());

    // A window opened inside the pop-up reactivates it too.
    ASSERT_EQ(pop()->runEvent(CString("deactivate-window"), nullptr), nullptr);
    // sub() lies below the pop-up in the tree, and its activation clears the flag on the pop-up
    // itself.
    ASSERT_EQ(sub()->runEvent(CString("activate-window"), nullptr), nullptr);
    EXPECT_EQ(flag(), 0);

    // The main window's activation and deactivation leave the flag alone.
    ASSERT_EQ(pop()->runEvent(CString("deactivate-window"), nullptr), nullptr);
    ASSERT_EQ(main()->runEvent(CString("activate-window"), nullptr), nullptr);
    EXPECT_EQ(flag(), 1);
    ASSERT_EQ(pop()->runEvent(CString("activate-window"), nullptr), nullptr);
    ASSERT_EQ(main()->runEvent(CString("deactivate-window"), nullptr), nullptr);
    EXPECT_EQ(flag(), 0);
    EXPECT_EQ(main()->attributes().getInt(CString("popup-deactivated")), 0);

    // Left deactivated: the next tick closes it.
    ASSERT_EQ(pop()->runEvent(CString("deactivate-window"), nullptr), nullptr);
    // Cleared after the deactivation, so the list holds only what the tick raises. InputWindow
    // does not record the timer event, so "close-window" stands alone.
    seen().clear();
    ASSERT_EQ(pop()->runEvent(CString("deactivate-timer"), nullptr), nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"pop close-window"}));
}

// --- Host idle -----------------------------------------------------------------------------

TEST_F(InputTest, TheIdleEntryRendersOnlyTheHostRefreshedMainWindow) {
    CGlobalSettings* settings = object<CGlobalSettings>("ui.global-settings");
    ASSERT_NE(settings, nullptr);
    open(pop(), 400, 400, 100, 50);
    for (bool builtin : {false, true}) {
        ASSERT_EQ(settings->setAttr(CString("builtin-refresh"), CString(builtin ? "true" : "false"), true), nullptr);
        // The counts are taken after the setting has changed, so a render caused by the change
        // itself would not be counted as one from the idle entry.
        const int32_t mainCount = main()->renderCount;
        const int32_t popCount = pop()->renderCount;
        CWindow::handleHostIdle(main());
        CWindow::handleHostIdle(pop());
        EXPECT_EQ(main()->renderCount, builtin ? mainCount + 1 : mainCount) << builtin;
        EXPECT_EQ(pop()->renderCount, popCount) << builtin;
    }
    // No native window: nothing.
    const int32_t count = main()->renderCount;
    const platform::WindowHandle h = main()->windowHandle;
    main()->windowHandle = 0;
    CWindow::handleHostIdle(main());
    main()->windowHandle = h;
    CWindow::handleHostIdle(nullptr);
    EXPECT_EQ(main()->renderCount, count);
}

// --- Bridged events ------------------------------------------------------------------------

TEST_F(InputTest, AnEventPostedOnAnotherThreadReachesTheWindowOnTheNextPumpUnderTheRule) {
    // Links the "ping" of the global settings to the window's own "ping", which windowPing
    // records.
    main()->listenObject(CString("ui.global-settings"), CString("ping"), CString("ping"));
    // The thread is joined at once. That keeps the captured references valid and makes sure the
    // event has been posted before the next check runs.
    std::thread([&] {
        CAttrList args;
        args.setText("n", "7");
        CError e = editor->notifyServer()->notify(CString("ui.global-settings"), CString("ping"), &args, 0);
        EXPECT_EQ(e, nullptr);
        e.drop();
    }).join();
    // Nothing has been recorded yet, so the handler did not run on the posting thread; it waits
    // for the pump on this one.
    EXPECT_TRUE(events("ping").empty());
    const uint32_t saved = platform::readMxcsr();
    // Built as in the procedure's test but with 0x2000, a different rounding mode, and again with
    // all exceptions masked.
    const uint32_t host = (saved & ~platform::kMxcsrRuleMask) | 0x2000u | 0x1F80u; // round down
    platform::writeMxcsr(host);
    windows.pump();
    const uint32_t after = platform::readMxcsr();
    platform::writeMxcsr(saved);
    ASSERT_EQ(events("ping").size(), 1u);
    EXPECT_EQ(events("ping")[0].who, "main");
    // The value was set as the text "7" and is read back as a number.
    EXPECT_EQ(arg(events("ping")[0], "n"), 7);
    EXPECT_EQ(events("ping")[0].mxcsr & platform::kMxcsrRuleMask, platform::kMxcsrRuleValue);
    EXPECT_EQ(after & platform::kMxcsrRuleMask, host & platform::kMxcsrRuleMask);
}

} // namespace
} // namespace c_window_input_test
