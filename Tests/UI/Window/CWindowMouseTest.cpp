// Mouse dispatch across the editor's windows on the Offscreen window layer:
// the press state and the capture, the pop-up and drop-down rules, cancels,
// click-through and decorative walks, interception, the wheel, the move a
// cursor warp causes, blocked windows and disabled views, and auto-click.
//
// "test:mouse-view" (a view) and "test:mouse-text" (a text view) record the
// pointer events they receive with a copy of their arguments. The windows
// are opened by hand on the layer (main at screen (100, 100), the pop-up at
// (500, 100)); view-local points in the expectations are worked out from the
// document's layout by hand.
#include "UI/Window/CWindowRenderer.h"

#include "../ViewAreaLayoutTestSupport.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Text/CTextView.h"
#include "UI/View/CView.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Window/CWindowProc.h"
#include "UI/Window/CWindowSharedData.h"

#include "../ProductLibraryFixture.h"
#include "../QuietWindowTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_window_mouse_test {
namespace {

using namespace brm;
using test::errorLines;
using test::narrow;

// One recorded event. The arguments are held by value because the fixture's helpers build their
// CAttrList on the stack, so a pointer to it would dangle by the time a test reads the record.
struct Seen {
    std::string who; // full name without "ui."
    std::string event;
    CAttrList args;
};

// The recorders are plain functions with no access to the fixture, so the record is one list for
// the whole process. It carries over from test to test until SetUp clears it.
std::vector<Seen>& seen() {
    static std::vector<Seen> s;
    return s;
}

// A handler receives the object and the arguments but not the event's name, so each event gets its
// own instance of this template with the name compiled in.
template <const char* Name>
CError recordEvent(CObject* object, CAttrList* args) {
    Seen s;
    // "ui.main.a" becomes "main.a". A full name shorter than three characters would make substr
    // throw, so the recorders belong only on objects below "ui".
    s.who = narrow(object->fullName()).substr(3);
    s.event = Name;
    if (args)
        s.args = *args;
    seen().push_back(s);
    // A null CError means success, so the dispatch goes on as if the view had handled the event.
    return nullptr;
}

// These are named arrays because a string literal cannot be a template argument. The names must
// match the events the windows send, letter for letter, or nothing is recorded.
constexpr char kPress[] = "mouse-press";
constexpr char kRelease[] = "mouse-release";
constexpr char kPressR[] = "mouse-press-r";
constexpr char kReleaseR[] = "mouse-release-r";
constexpr char kXPress[] = "mouse-xbutton-press";
constexpr char kXRelease[] = "mouse-xbutton-release";
constexpr char kCancel[] = "mouse-cancel";
constexpr char kCancelR[] = "mouse-cancel-r";
constexpr char kMove[] = "mouse-move";
constexpr char kWheel[] = "mouse-wheel";
constexpr char kClose[] = "close-window";
constexpr char kAutoClick[] = "auto-click";
constexpr char kFocus[] = "focus";

// Installs a recorder for every event name above. It replaces the handler of an entry that already
// exists, so for these events the class's own reaction is gone: "close-window", for instance, is
// noted but closes nothing.
void addRecorders(CObjectClassRecord* rec) {
    auto set = [rec](const char* name, CEventHandlerWithArgs h) {
        CEventHandlerEntry& e = rec->eventHandlerAt(CString(name));
        // The entry may already hold a handler without arguments from the base class, so both
        // handler fields and the flag are set together to leave one consistent form.
        e.handler = nullptr;
        e.handlerWithArgs = h;
        e.takesArguments = 1;
    };
    set(kPress, &recordEvent<kPress>);
    set(kRelease, &recordEvent<kRelease>);
    set(kPressR, &recordEvent<kPressR>);
    set(kReleaseR, &recordEvent<kReleaseR>);
    set(kXPress, &recordEvent<kXPress>);
    set(kXRelease, &recordEvent<kXRelease>);
    set(kCancel, &recordEvent<kCancel>);
    set(kCancelR, &recordEvent<kCancelR>);
    set(kMove, &recordEvent<kMove>);
    set(kWheel, &recordEvent<kWheel>);
    set(kClose, &recordEvent<kClose>);
    set(kAutoClick, &recordEvent<kAutoClick>);
    set(kFocus, &recordEvent<kFocus>);
}

struct MouseView : CView {};
struct MouseText : CTextView {};

// Built once, on first use, and kept for the life of the process, since every test registers the
// same record again. The base class's events go in first so that the recorders override them and
// the other events keep their normal behaviour.
CObjectClassRecord* mouseViewRecord() {
    static CObjectClassRecord* r = [] {
        auto* rec = new CObjectClassRecord();
        CView::registerEvents(rec);
        addRecorders(rec);
        return rec;
    }();
    return r;
}

CObjectClassRecord* mouseTextRecord() {
    static CObjectClassRecord* r = [] {
        auto* rec = new CObjectClassRecord();
        CTextView::registerEvents(rec);
        addRecorders(rec);
        return rec;
    }();
    return r;
}

constexpr const char* kClass = "BrmMouseTestWindow";

// Each test gets a fresh document with both windows open and empty logs. The tests then either
// send events straight to a renderer with button() and move(), or drive the Offscreen layer and
// pump it so the input arrives through the window procedure.
class MouseTest : public ::testing::Test {
public:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    // The cast is unchecked: the layer registered under "offscreen" has to be an
    // OffscreenWindowSystem.
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    // In the order of opening, so handles[0] is the main window. captureOfMain() and the capture
    // checks rely on that.
    std::vector<platform::WindowHandle> handles;

    void SetUp() override {
        // Set before anything else and reset last in TearDown, so the library and the document see
        // the same layer from start to stop.
        platform::setWindowSystem(&windows);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-mouse-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(test::registerQuietWindow(), nullptr);
        // Both class names have to be known before the document is loaded, because its views are
        // created through them.
        ASSERT_EQ(CObject::registerCreator("test:mouse-view", &createObjectOf<MouseView>, mouseViewRecord()), nullptr);
        ASSERT_EQ(CObject::registerCreator("test:mouse-text", &createObjectOf<MouseText>, mouseTextRecord()), nullptr);
        platform::Dispatcher::current().pump();
        // The UI time and the skip flag outlive a test, so both are put back here and again in
        // TearDown. The auto-click test counts from time zero.
        setUiTime(0.0);
        setSkipNextMouseMove(false);

        CError e = CApplication::instance()->initRootObject(editor, CString("MouseDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        const int r = platform::registerWindowClass(kClass, &CWindowProc::uiWindowProc);
        // Window classes are not unregistered between tests, so from the second test in a process
        // on the name is already taken, which is fine.
        ASSERT_TRUE(r == 0 || r == platform::kErrorClassAlreadyExists);
        open(main(), 100, 100, 300, 200);
        open(pop(), 500, 100, 100, 80);
        // (0, 0) lies outside both windows, so no view starts out hovered. The pump delivers what
        // opening the windows queued before the logs are cleared; otherwise those events would
        // show up in the first expectations.
        windows.setPointer(0, 0);
        windows.pump();
        seen().clear();
        windows.clearCalls();
        log.clear();
    }
    void TearDown() override {
        // Some tests end with a button still pressed, and the layer is shared by all tests, so
        // capture and key target must not carry over.
        windows.releaseCapture();
        windows.clearKeyTarget();
        // The windows go without their renderers' close, which would hand
        // the process's keyboard hook back: hand it back here, or a later
        // test finds it bound to a window that no longer exists.
        for (CWindowRenderer* w : {main(), pop()}) {
            if (w != nullptr) {
                CHIDInfo::removeKeyboardHook(keyboardHookRecord(), w->windowHandle);
                // The renderer forgets its window before the window is destroyed, so releasing the
                // tree later does not act on a dead handle.
                w->windowHandle = 0;
            }
        }
        for (platform::WindowHandle h : handles)
            windows.destroy(h);
        // The windows' user data are plain pointers to renderers in the editor's tree, so whatever
        // is still queued has to be handled before that tree is released.
        windows.pump();
        if (editor)
            CObject::releaseTree(editor);
        setUiTime(0.0);
        setSkipNextMouseMove(false);
        platform::Dispatcher::current().pump();
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    // Does by hand what a renderer needs to receive input: a native window with the renderer as
    // its user data, the handle stored back in the renderer, and a layout at the window's size.
    void open(CWindowRenderer* window, int x, int y, int width, int height) {
        ASSERT_NE(window, nullptr);
        platform::WindowParams params;
        params.className = kClass;
        params.x = x;
        params.y = y;
        params.width = width;
        params.height = height;
        platform::WindowHandle h = 0;
        ASSERT_EQ(windows.createWindow(params, h), 0);
        // The window procedure has only the handle to go by, so this pointer is its way to the
        // renderer. The renderer must therefore outlive the window.
        windows.setUserData(h, window);
        windows.show(h, false);
        window->windowHandle = h;
        window->ownerHandle = h;
        window->isWindowOpen = 1;
        handles.push_back(h);
        // Hit tests go by the laid-out views, so the layout has to be done at the window's real
        // size before any pointer event is sent.
        ASSERT_EQ(window->sectorMap->resize(window->rootView, width, height), nullptr);
    }

    // Gives null both for a path that leads nowhere and for an object of another type. shared()
    // dereferences the result unchecked, so the document must contain that object.
    template <class T>
    T* object(const std::string& path) {
        return dynamic_cast<T*>(editor->resolvePath(CString(path.c_str())));
    }
    CWindowRenderer* main() { return object<CWindowRenderer>("ui.main.window-renderer"); }
    CWindowRenderer* pop() { return object<CWindowRenderer>("ui.pop.window-renderer"); }
    CWindowSharedData& shared() { return *object<CWindowSharedData>("ui.window-shared-data"); }
    CView* view(const std::string& path) { return object<CView>("ui." + path); }

    /// A "mouse-button" at screen (x, y) on `window` (main by default).
    void button(double x, double y, int which, bool down, CWindowRenderer* window = nullptr,
                const CAttrList& extra = CAttrList()) {
        // Starts from a copy of `extra`, and the values set below win over entries of the same
        // name.
        CAttrList args(extra);
        args.getOrAddLiteral("x").setDouble(x);
        args.getOrAddLiteral("y").setDouble(y);
        args.setInt(CString("button"), which);
        args.setInt(CString("is-button-down"), down ? 1 : 0);
        // The event goes straight to the chosen renderer, without the layer's own routing. A test
        // of captured input therefore has to name the window that holds the capture, even when the
        // point lies over another one.
        CError e = (window ? window : main())->runEvent(CString("mouse-button"), &args);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
    // Always sent to the main window, in screen coordinates. `event` lets the same helper send a
    // wheel turn.
    void move(double x, double y, int delta = 0, const char* event = "mouse-move") {
        CAttrList args;
        args.getOrAddLiteral("x").setDouble(x);
        args.getOrAddLiteral("y").setDouble(y);
        // A wheel event carries its delta even when it is zero, since that case is tested; a plain
        // move has none.
        if (delta != 0 || std::string(event) == "mouse-wheel")
            args.setInt(CString("delta"), delta);
        CError e = main()->runEvent(CString(event), &args);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
    /// "who event" of every recorded event (focus events left out unless
    /// asked for).
    std::vector<std::string> names(bool withFocus = false) const {
        std::vector<std::string> out;
        for (const Seen& s : seen())
            if (withFocus || s.event != kFocus)
                out.push_back(s.who + " " + s.event);
        return out;
    }
    // Needs at least one recorded event, as back() on an empty vector is undefined.
    const Seen& last() const { return seen().back(); }
    static double x(const Seen& s) { return s.args.getDouble(CString("x")); }
    static double y(const Seen& s) { return s.args.getDouble(CString("y")); }
    // Filters the layer's call log down to capture changes, in order. Both prefixes are needed
    // because "releaseCapture" does not begin with "capture".
    std::vector<std::string> captureCalls() const {
        std::vector<std::string> out;
        for (const std::string& c : windows.calls())
            if (c.rfind("capture", 0) == 0 || c.rfind("releaseCapture", 0) == 0)
                out.push_back(c);
        return out;
    }
    std::string captureOfMain() const { return "capture " + std::to_string(handles[0]); }
};

using V = std::vector<std::string>;

// --- Press state and capture -----------------------------------------------------------------

TEST_F(MouseTest, OnePressAtATimeWithTheCapture) {
    // "a" covers screen 110…170 × 110…150.
    ASSERT_NO_FATAL_FAILURE(button(150, 140, 'L', true));
    EXPECT_EQ(names(), V{"main.a mouse-press"});
    // Screen 150 − window 100 − a's left edge 10 gives 40; likewise 140 − 100 − 10 gives 30.
    EXPECT_EQ(x(last()), 40.0);
    EXPECT_EQ(y(last()), 30.0);
    // Only the presence of the flag is checked, not its value: a single press carries it as well.
    EXPECT_NE(last().args.findValue(CString("is-double-click")), nullptr);
    EXPECT_EQ(captureCalls(), V{captureOfMain()});
    EXPECT_EQ(windows.captureWindow(), handles[0]);
    EXPECT_EQ(shared().pressedButton(), 'L');
    EXPECT_EQ(narrow(shared().pressedViewName()), "ui.main.a");

    // Another button while the left is held: nothing, nor its release.
    seen().clear();
    windows.clearCalls();
    ASSERT_NO_FATAL_FAILURE(button(150, 140, 'R', true));
    ASSERT_NO_FATAL_FAILURE(button(150, 140, 'R', false));
    EXPECT_TRUE(seen().empty());
    EXPECT_TRUE(captureCalls().empty());
    EXPECT_EQ(shared().pressedButton(), 'L');

    // The same button again: the capture is released and taken anew.
    ASSERT_NO_FATAL_FAILURE(button(140, 130, 'L', true));
    // The parentheses around V{...} keep the preprocessor from splitting the list at its comma
    // into two macro arguments.
    EXPECT_EQ(captureCalls(), (V{"releaseCapture", captureOfMain()}));
    EXPECT_EQ(names(), V{"main.a mouse-press"});

    seen().clear();
    windows.clearCalls();
    ASSERT_NO_FATAL_FAILURE(button(140, 130, 'L', false));
    EXPECT_EQ(names(), V{"main.a mouse-release"});
    EXPECT_EQ(last().args.findValue(CString("is-double-click")), nullptr) << "a release has no double-click flag";
    EXPECT_EQ(captureCalls(), V{"releaseCapture"});
    EXPECT_EQ(windows.captureWindow(), 0u);
    EXPECT_EQ(shared().pressedButton(), CWindowSharedData::kNoButton);
    EXPECT_TRUE(shared().pressedViewName().isEmpty());

    // A release with nothing pressed clears the interceptor and sends nothing.
    seen().clear();
    windows.clearCalls();
    // An interceptor is set without any press, so its disappearance can only come from the
    // release.
    shared().setInterceptView(view("main.hold"));
    ASSERT_NO_FATAL_FAILURE(button(140, 130, 'L', false));
    EXPECT_TRUE(shared().interceptViewName().isEmpty());
    EXPECT_TRUE(seen().empty());
    EXPECT_TRUE(captureCalls().empty());
}

TEST_F(MouseTest, AReleaseElsewhereCancelsAndOverAChildReachesThePressedView) {
    ASSERT_NO_FATAL_FAILURE(button(150, 140, 'L', true));
    // "kid" covers screen 115…135 × 115…135; the release is a's, in a's
    // coordinates.
    ASSERT_NO_FATAL_FAILURE(button(120, 125, 'L', false));
    // The pressed view counts as hit when the pointer is over one of its descendants. a's corner
    // is at screen (110, 110), so (120, 125) becomes (10, 15), and kid hears nothing.
    EXPECT_EQ(names(), (V{"main.a mouse-press", "main.a mouse-release"}));
    EXPECT_EQ(x(last()), 10.0);
    EXPECT_EQ(y(last()), 15.0);

    // Released over another view: the pressed view gets a cancel, nobody the
    // release. The right button's cancel has its own name.
    seen().clear();
    ASSERT_NO_FATAL_FAILURE(button(150, 140, 'L', true));
    ASSERT_NO_FATAL_FAILURE(button(130, 210, 'L', false)); // over "opener"
    EXPECT_EQ(names(), (V{"main.a mouse-press", "main.a mouse-cancel"}));
    seen().clear();
    ASSERT_NO_FATAL_FAILURE(button(150, 140, 'R', true));
    ASSERT_NO_FATAL_FAILURE(button(130, 210, 'R', false));
    EXPECT_EQ(names(), (V{"main.a mouse-press-r", "main.a mouse-cancel-r"}));
    EXPECT_TRUE(shared().pressedViewName().isEmpty());
}

// --- Pop-ups and drop-downs -------------------------------------------------------------------

TEST_F(MouseTest, APressOnEmptySpaceWithAPopupOpenOnlyClosesThePopup) {
    shared().setPopup(view("main.opener"), pop());
    // Screen (105, 300): in no window of the editor.
    ASSERT_NO_FATAL_FAILURE(button(105, 300, 'L', true));
    // Focus events are included here to show that the press does not move the focus either.
    EXPECT_EQ(names(true), V{"pop close-window"});
    ASSERT_NO_FATAL_FAILURE(button(105, 300, 'L', false));
    // The record was not cleared in between, so an unchanged list proves that the release sent
    // nothing.
    EXPECT_EQ(names(true), V{"pop close-window"});

    // A press on a view outside the pop-up closes it and is delivered too.
    seen().clear();
    ASSERT_NO_FATAL_FAILURE(button(150, 140, 'L', true));
    // The close comes before the press. It is requested again because the recorder only noted the
    // first request, so the pop-up is still set.
    EXPECT_EQ(names(), (V{"pop close-window", "main.a mouse-press"}));
    ASSERT_NO_FATAL_FAILURE(button(150, 140, 'L', false));

    // A press inside the pop-up does not close it.
    seen().clear();
    ASSERT_NO_FATAL_FAILURE(button(520, 115, 'L', true, pop()));
    EXPECT_EQ(names(), V{"pop.item mouse-press"});
    EXPECT_EQ(x(last()), 10.0) << "screen 520 − window 500 − item 10";
    EXPECT_EQ(y(last()), 5.0);
}

TEST_F(MouseTest, ADropDownChoiceReachesTheItemWithoutCancellingTheOpener) {
    // "opener" covers screen 110…170 × 200…220; the pop-up's "item" 510…570 × 110…130.
    ASSERT_NO_FATAL_FAILURE(button(120, 210, 'L', true));
    shared().setPopup(view("main.opener"), pop());         // what the opener's press does
    ASSERT_NO_FATAL_FAILURE(button(530, 120, 'L', false)); // the capture brings it to main
    // The item's corner is at screen (510, 110), so (530, 120) becomes (20, 10). Without the
    // pop-up rule this release over a foreign view would have sent the opener a "mouse-cancel".
    EXPECT_EQ(names(), (V{"main.opener mouse-press", "pop.item mouse-release"}));
    EXPECT_EQ(x(last()), 20.0);
    EXPECT_EQ(y(last()), 10.0);

    // Released over the opener itself: swallowed while the pop-up is open
    // (the press on the opener, outside the pop-up, asks it to close) …
    seen().clear();
    ASSERT_NO_FATAL_FAILURE(button(120, 210, 'L', true));
    ASSERT_NO_FATAL_FAILURE(button(125, 212, 'L', false));
    // The pop-up set above is still in place, since its close is only recorded. That is why the
    // press begins with a close request and the release is missing.
    EXPECT_EQ(names(), (V{"pop close-window", "main.opener mouse-press"}));
    // … unless the opener turns the drop-down behaviour off.
    seen().clear();
    ASSERT_EQ(view("main.opener")->setAttrInt(CString("is-drop-down-behavior-disabled"), 1, true), nullptr);
    ASSERT_NO_FATAL_FAILURE(button(120, 210, 'L', true));
    ASSERT_NO_FATAL_FAILURE(button(125, 212, 'L', false));
    EXPECT_EQ(names(), (V{"pop close-window", "main.opener mouse-press", "main.opener mouse-release"}));
    EXPECT_EQ(x(last()), 15.0);
}

// --- Buttons, focus and the walks over click-through and decorative views ----------------------

TEST_F(MouseTest, OnlyLeftAndRightPressesMoveTheFocusAndNotARightPressOnText) {
    ASSERT_NO_FATAL_FAILURE(button(150, 140, 'L', true));
    ASSERT_NO_FATAL_FAILURE(button(150, 140, 'L', false));
    // The baseline for the checks below: each of them asks whether the focus is still on "a" or
    // has left it.
    ASSERT_EQ(narrow(shared().focusViewName()), "ui.main.a");
    EXPECT_EQ(narrow(shared().lastPressedWindowName()), "ui.main.window-renderer");

    seen().clear();
    ASSERT_NO_FATAL_FAILURE(button(120, 210, 'M', true)); // over the focusable opener
    ASSERT_NO_FATAL_FAILURE(button(120, 210, 'M', false));
    // A middle button is reported under the right button's event names. The list includes focus
    // events, so it also shows that none was sent.
    EXPECT_EQ(names(true), (V{"main.opener mouse-press-r", "main.opener mouse-release-r"}));
    EXPECT_EQ(narrow(shared().focusViewName()), "ui.main.a") << "a middle press keeps the focus";

    // A right press on the text view (screen 200…280 × 200…240) keeps it too.
    seen().clear();
    ASSERT_NO_FATAL_FAILURE(button(210, 220, 'R', true));
    ASSERT_NO_FATAL_FAILURE(button(210, 220, 'R', false));
    EXPECT_EQ(names(), (V{"main.text mouse-press-r", "main.text mouse-release-r"}));
    EXPECT_EQ(narrow(shared().focusViewName()), "ui.main.a");

    // A right press elsewhere takes it.
    ASSERT_NO_FATAL_FAILURE(button(120, 210, 'R', true));
    ASSERT_NO_FATAL_FAILURE(button(120, 210, 'R', false));
    EXPECT_EQ(narrow(shared().focusViewName()), "ui.main.opener");

    // Extra buttons: their own event names with the button's number.
    seen().clear();
    CAttrList extra;
    extra.setInt(CString("xbutton"), 2);
    extra.setInt(CString("is-xbutton2"), 1);
    // button() sends only "mouse-button", so the arguments for "mouse-xbutton" are put together by
    // hand.
    CAttrList args(extra);
    args.getOrAddLiteral("x").setDouble(150);
    args.getOrAddLiteral("y").setDouble(140);
    args.setInt(CString("button"), 'X');
    args.setInt(CString("is-button-down"), 1);
    ASSERT_EQ(main()->runEvent(CString("mouse-xbutton"), &args), nullptr);
    args.setInt(CString("is-button-down"), 0);
    ASSERT_EQ(main()->runEvent(CString("mouse-xbutton"), &args), nullptr);
    EXPECT_EQ(names(), (V{"main.a mouse-xbutton-press", "main.a mouse-xbutton-release"}));
    EXPECT_EQ(last().args.getInt(CString("xbutton")), 2);
    EXPECT_EQ(last().args.getInt(CString("is-xbutton2")), 1);
    // "is-xbutton1" was not among the arguments sent, and the view reads it as 0.
    EXPECT_EQ(last().args.getInt(CString("is-xbutton1")), 0);
}

TEST_F(MouseTest, ClickThroughPassesPressesAndDecorativePassesMoves) {
    // "base" at screen (200, 110); "ct" covers 205…235 × 115…145, "deco" 240…270 × 115…145.
    ASSERT_NO_FATAL_FAILURE(button(210, 120, 'L', true));
    ASSERT_NO_FATAL_FAILURE(button(210, 120, 'L', false));
    // The point lies on "ct", yet the press and the release go to "base" behind it, in base's
    // coordinates: 210 − 200 and 120 − 110.
    EXPECT_EQ(names(), (V{"main.base mouse-press", "main.base mouse-release"}));
    EXPECT_EQ(x(last()), 10.0);
    EXPECT_EQ(y(last()), 10.0);

    seen().clear();
    ASSERT_NO_FATAL_FAILURE(move(250, 130));
    EXPECT_EQ(names(), V{"main.base mouse-move"});
    EXPECT_EQ(x(last()), 50.0);
    // With nothing pressed, a move reports the no-button value rather than leaving a button from
    // the earlier click.
    EXPECT_EQ(last().args.getInt(CString("button")), CWindowSharedData::kNoButton);
    seen().clear();
    ASSERT_NO_FATAL_FAILURE(button(250, 130, 'L', true));
    EXPECT_EQ(names(), V{"main.base mouse-press"}) << "the lookup itself passes decorative views";
    ASSERT_NO_FATAL_FAILURE(button(250, 130, 'L', false));
}

TEST_F(MouseTest, TheInterceptorTakesThePointerUntilItsRelease) {
    // "hold" covers screen 300…340 × 110…150.
    ASSERT_NO_FATAL_FAILURE(button(310, 120, 'L', true));
    // The press alone makes "hold" the interceptor; the test does not set it.
    EXPECT_EQ(narrow(shared().interceptViewName()), "ui.main.hold");
    ASSERT_NO_FATAL_FAILURE(move(150, 140)); // over "a"
    EXPECT_EQ(names(), (V{"main.hold mouse-press", "main.hold mouse-move"}));
    // The coordinates stay relative to the interceptor wherever the pointer is, so they can be
    // negative: 150 − 300 = −150, while 140 − 110 = 30.
    EXPECT_EQ(x(last()), -150.0);
    EXPECT_EQ(y(last()), 30.0);
    EXPECT_EQ(last().args.getInt(CString("button")), 'L');
    // Set by hand so that the exit has something to clear, whatever the move before it left
    // behind.
    main()->isMouseInside = 1;
    ASSERT_EQ(main()->runEventNoArgs(CString("mouse-exit")), nullptr);
    EXPECT_EQ(main()->isMouseInside, 1) << "no exit while a view intercepts";
    ASSERT_NO_FATAL_FAILURE(button(150, 140, 'L', false));
    // The pointer is over "a", where a plain press would have ended in a cancel. An interceptor
    // gets the real release instead, and loses its role with it.
    EXPECT_EQ(names().back(), "main.hold mouse-release");
    EXPECT_TRUE(shared().interceptViewName().isEmpty());

    // With its children allowed ("group" at screen (300, 200), "kid" 305…325 × 205…225).
    seen().clear();
    ASSERT_NO_FATAL_FAILURE(button(350, 250, 'L', true));
    ASSERT_NO_FATAL_FAILURE(move(310, 210));
    ASSERT_NO_FATAL_FAILURE(move(150, 140));
    ASSERT_NO_FATAL_FAILURE(button(310, 210, 'L', false));
    // Over its kid the move goes to the kid, outside the group it goes to the group, but the
    // release is the group's in either case: screen 310 − 300 gives 10.
    EXPECT_EQ(names(), (V{"main.group mouse-press", "main.group.kid mouse-move", "main.group mouse-move",
                          "main.group mouse-release"}));
    EXPECT_EQ(x(last()), 10.0) << "the kid's release is the group's, in the group's coordinates";
}

TEST_F(MouseTest, BlockedWindowsAndDisabledViewsGetNothing) {
    // "off" covers screen 110…150 × 250…270.
    ASSERT_NO_FATAL_FAILURE(button(120, 260, 'L', true));
    // A disabled view is still remembered as pressed, so the release finds its match; only the
    // events to the view are held back.
    EXPECT_EQ(narrow(shared().pressedViewName()), "ui.main.off") << "the press is kept";
    ASSERT_NO_FATAL_FAILURE(button(120, 260, 'L', false));
    ASSERT_NO_FATAL_FAILURE(move(120, 260));
    EXPECT_TRUE(seen().empty());

    // From here on the point is over "a", which answers in every other test, so the silence comes
    // from the blocked window.
    ASSERT_EQ(main()->setAttrInt(CString("is-blocked"), 1, true), nullptr);
    ASSERT_NO_FATAL_FAILURE(button(150, 140, 'L', true));
    ASSERT_NO_FATAL_FAILURE(button(150, 140, 'L', false));
    ASSERT_NO_FATAL_FAILURE(move(150, 140));
    EXPECT_TRUE(seen().empty());
}

// --- Wheel and moves --------------------------------------------------------------------------

TEST_F(MouseTest, WheelStepsAreOneNotchEitherWayAndZeroIsAMove) {
    // Only the sign of the delta counts: 240 and 1 both arrive as 1, and −120 as −1. A zero delta
    // arrives as "mouse-move".
    struct Case {
        int delta;
        const char* event;
        int sent;
    } cases[] = {{240, kWheel, 1}, {-120, kWheel, -1}, {1, kWheel, 1}, {0, kMove, 0}};
    for (const Case& c : cases) {
        seen().clear();
        // Fractions show that positions are not rounded on the way. The values are exact in
        // binary, so the plain comparison below holds.
        ASSERT_NO_FATAL_FAILURE(move(130.5, 120.25, c.delta, "mouse-wheel"));
        ASSERT_EQ(seen().size(), 1u) << c.delta;
        EXPECT_EQ(last().who, "main.a.kid");
        EXPECT_EQ(last().event, c.event);
        EXPECT_EQ(last().args.getInt(CString("delta")), c.sent);
        // screen − window (100, 100) − kid's corner (15, 15)
        EXPECT_EQ(x(last()), 15.5);
        EXPECT_EQ(y(last()), 5.25);
    }
    // No plain move was sent in this test, so wheel events alone mark the pointer as inside and
    // fill the hover list.
    EXPECT_EQ(main()->isMouseInside, 1);
    EXPECT_EQ(narrow(*shared().hoverNames()[0]), "ui.main.a.kid");
}

TEST_F(MouseTest, TheMoveAfterAWarpIsDroppedWhole) {
    CView* a = view("main.a");
    a->setCursorPosition({150.0, 140.0}, true);
    windows.pump(); // the layer's move after the warp
    EXPECT_TRUE(seen().empty());
    // The flag is used up by the move it drops, so the next move is delivered again.
    EXPECT_FALSE(skipNextMouseMove());
    ASSERT_NO_FATAL_FAILURE(move(120, 120));
    EXPECT_EQ(names(), V{"main.a.kid mouse-move"});

    // Its own pointer position is not taken either.
    seen().clear();
    setSkipNextMouseMove(true);
    ASSERT_NO_FATAL_FAILURE(move(160, 145));
    EXPECT_TRUE(seen().empty());
    // 120 is still the x of the last accepted move; the dropped one at 160 left no trace.
    EXPECT_EQ(shared().hidInfo().x, 120.0);
    ASSERT_NO_FATAL_FAILURE(move(160, 145));
    EXPECT_EQ(names(), V{"main.a mouse-move"});
    EXPECT_EQ(shared().hidInfo().x, 160.0);
}

TEST_F(MouseTest, TheWindowProcedureBringsNativeInputToTheViews) {
    // Input goes in at the layer here. It reaches the renderers only when pump() runs the window
    // procedure, which is why nothing is checked before that.
    windows.movePointer(150, 140);
    windows.pressButton(platform::MouseButton::Left);
    windows.movePointer(125, 125);
    windows.releaseButton(platform::MouseButton::Left);
    windows.pump();
    EXPECT_EQ(names(), (V{"main.a mouse-move", "main.a mouse-press", "main.a.kid mouse-move", "main.a mouse-release"}))
        << "moves during the press go to the view under the pointer";
    EXPECT_EQ(windows.captureWindow(), 0u);
    EXPECT_EQ(narrow(shared().focusViewName()), "ui.main.a");

    // Leaving the window clears the hover (once a move has marked the
    // pointer inside again after the release's hint change).
    windows.movePointer(160, 145);
    windows.pump();
    ASSERT_EQ(main()->isMouseInside, 1);
    // This point is outside both windows, so the main window sees the pointer leave.
    windows.movePointer(1000, 900);
    windows.pump();
    EXPECT_EQ(main()->isMouseInside, 0);
    EXPECT_EQ(shared().hoverNames().count(), 0);
}

TEST_F(MouseTest, WithoutSharedDataTheHandlersSucceedAndDispatchNothing) {
    // A second document beside the fixture's editor. TearDown knows nothing of it, so the test
    // releases it itself.
    CObject* other = nullptr;
    CError e = CApplication::instance()->initRootObject(other, CString("CursorNoSharedDoc.xml"));
    ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    auto* window = dynamic_cast<CWindowRenderer*>(other->resolvePath(CString("ui.main.window-renderer")));
    ASSERT_NE(window, nullptr);
    // One list serves all four events below, so it holds the position, the button and the wheel
    // delta together.
    CAttrList args;
    args.getOrAddLiteral("x").setDouble(150);
    args.getOrAddLiteral("y").setDouble(140);
    args.setInt(CString("button"), 'L');
    args.setInt(CString("is-button-down"), 1);
    args.setInt(CString("delta"), 120);
    windows.clearCalls();
    for (const char* event : {"mouse-button", "mouse-xbutton", "mouse-move", "mouse-wheel"})
        EXPECT_EQ(window->runEvent(CString(event), &args), nullptr) << event;
    // The timer event is listed twice so that a later tick is covered as well as the first.
    for (const char* event : {"mouse-exit", "auto-click-timer", "auto-click-timer", "reset-auto-click"})
        EXPECT_EQ(window->runEventNoArgs(CString(event)), nullptr) << event;
    EXPECT_TRUE(seen().empty());
    EXPECT_TRUE(captureCalls().empty());
    CObject::releaseTree(other);
}

// --- Auto-click -------------------------------------------------------------------------------

TEST_F(MouseTest, AutoClickRepeatsOverTheTextViewOnceTheClockIsPastOneSecond) {
    // The timer event has no arguments, so the auto-click takes the pointer position last stored
    // in the shared data. It is written there directly, without a move.
    shared().hidInfo().x = 210.0; // over "text" (screen 200…280 × 200…240)
    shared().hidInfo().y = 225.0;
    // The clock is set before the event, because the handler compares its stored time with the
    // current UI time.
    auto tick = [this](double now) {
        setUiTime(now);
        CError e = main()->runEventNoArgs(CString("auto-click-timer"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    };
    // While now + timeout is below 1.0 the ticks only arm it again.
    for (double now : {0.0, 0.3, 0.6, 0.85})
        ASSERT_NO_FATAL_FAILURE(tick(now));
    EXPECT_TRUE(seen().empty());
    // The last tick at 0.85 armed it for 0.1 later. The sum is subject to rounding, hence the
    // tolerant comparison.
    EXPECT_DOUBLE_EQ(main()->nextAutoClickTime, 0.95);
    ASSERT_NO_FATAL_FAILURE(tick(0.92)); // 0.95 is below 1.0: armed again, for 1.02
    EXPECT_DOUBLE_EQ(main()->nextAutoClickTime, 1.02);
    ASSERT_NO_FATAL_FAILURE(tick(0.96));
    EXPECT_TRUE(seen().empty());
    ASSERT_NO_FATAL_FAILURE(tick(1.0));
    EXPECT_TRUE(seen().empty());
    // The first tick past 1.02, so the first to click. The ticks at 0.96 and 1.0 came before that
    // time and neither clicked nor armed it anew.
    ASSERT_NO_FATAL_FAILURE(tick(1.07));
    EXPECT_EQ(names(), V{"main.text auto-click"});
    EXPECT_EQ(x(last()), 10.0);
    EXPECT_EQ(y(last()), 25.0);
    // 1.1 is only 0.03 after the click and sends nothing; 1.18 is 0.11 after it and sends the
    // second one.
    ASSERT_NO_FATAL_FAILURE(tick(1.1));
    ASSERT_NO_FATAL_FAILURE(tick(1.18));
    EXPECT_EQ(seen().size(), 2u) << "one per timeout";

    // A reset starts the timeout again.
    ASSERT_EQ(main()->runEventNoArgs(CString("reset-auto-click")), nullptr); // now 1.18: next 1.28
    ASSERT_NO_FATAL_FAILURE(tick(1.27));
    EXPECT_EQ(seen().size(), 2u);

    // Over a view that is not a text view: nothing.
    shared().hidInfo().x = 150.0;
    shared().hidInfo().y = 140.0;
    // Both ticks are well past the armed time of 1.28, so the unchanged count is due to the view
    // under the pointer, not to the timeout.
    ASSERT_NO_FATAL_FAILURE(tick(2.0));
    ASSERT_NO_FATAL_FAILURE(tick(3.0));
    EXPECT_EQ(seen().size(), 2u);
}

} // namespace
} // namespace c_window_mouse_test
