// The X11 window backend on a real display. A second connection of the test
// plays the host: it owns the window the editor's main window goes into,
// sends events, moves the pointer and reads back what the server holds.
#include "Platform/Window/Clipboard.h"
#include "Platform/Window/HiddenWindow.h"
#include "Platform/Window/NativeWindow.h"
#include "Platform/Window/X11WindowSystem.h"
#include "Support/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace x11_window_system_test {
using namespace brm::platform;

namespace {

// Each test drives an X11WindowSystem through its public calls, or injects input over a separate X
// connection, then pumps and compares what arrived with a list of expected strings. A recording
// window procedure stores the messages in g_seen and lets g_painter draw, and seen() turns the
// record into text. These globals and the error counts are shared by the whole process, so the
// fixture resets them before a test. Requests on the host's connection need an XSync before
// system.pump(), because the server keeps no order between two connections until one of them has
// been answered.
constexpr const char* kClass = "X11 Test Window";
constexpr int kHostX = 100;
constexpr int kHostY = 80;
constexpr int kWidth = 300;
constexpr int kHeight = 200;

// One dispatched message with its details decoded while the procedure runs, so they can be
// compared after the pump has returned. Beyond window, message and wParam, a field has content for
// its own kind of message and keeps its default otherwise.
struct Seen {
    WindowHandle window = 0;
    uint32_t message = 0;
    uint64_t wParam = 0;
    MouseMessage mouse;
    KeyMessage key;
    Rect update;
};

// Messages in the order their handling finished. Tests clear it just before the step they check,
// so that leftovers of the setup don't enter the comparison.
std::vector<Seen> g_seen;
// Runs inside a paint message when set. Tests that give it a lambda capture their locals by
// reference, so it must not outlive the test body; TearDown empties it first.
std::function<void(WindowHandle, const PaintMessage&)> g_painter;

// The procedure registered for kClass. A paint calls g_painter before the message is stored, so a
// message dispatched from within the painter would stand ahead of the paint in g_seen.
int64_t recordingProcedure(DispatchHandle window, uint32_t message, uint64_t wParam, uint64_t lParam) {
    Seen s;
    s.window = window;
    s.message = message;
    s.wParam = wParam;
    switch (message) {
    case kMessageMouseMove:
    case kMessageButtonDown:
    case kMessageButtonUp:
    case kMessageDoubleClick:
    case kMessageMouseWheel:
        s.mouse = mouseMessage(lParam);
        break;
    case kMessageKeyDown:
    case kMessageKeyUp:
        s.key = keyMessage(lParam);
        break;
    case kMessagePaint:
        s.update = paintMessage(lParam).update;
        if (g_painter)
            g_painter(window, paintMessage(lParam));
        break;
    default:
        break;
    }
    g_seen.push_back(s);
    return 0;
}

const char* buttonName(MouseButton b) {
    switch (b) {
    case MouseButton::Left:
        return "L";
    case MouseButton::Right:
        return "R";
    case MouseButton::Middle:
        return "M";
    case MouseButton::X1:
        return "X1";
    case MouseButton::X2:
        return "X2";
    default:
        return "-";
    }
}

// One message as text, naming windows by the test's names for them.
std::string describe(const Seen& s) {
    char b[160];
    const MouseMessage& m = s.mouse;
    switch (s.message) {
    case kMessageMouseMove:
        std::snprintf(b, sizeof b, "move %d,%d state=%02X", m.x, m.y, m.state);
        break;
    case kMessageButtonDown:
        std::snprintf(b, sizeof b, "down %s %d,%d state=%02X", buttonName(m.button), m.x, m.y, m.state);
        break;
    case kMessageButtonUp:
        std::snprintf(b, sizeof b, "up %s %d,%d state=%02X", buttonName(m.button), m.x, m.y, m.state);
        break;
    case kMessageDoubleClick:
        std::snprintf(b, sizeof b, "double %s %d,%d state=%02X", buttonName(m.button), m.x, m.y, m.state);
        break;
    case kMessageMouseWheel:
        std::snprintf(b, sizeof b, "wheel %+d at %d,%d", m.wheelDistance, m.x, m.y);
        break;
    case kMessageMouseLeave:
        std::snprintf(b, sizeof b, "leave");
        break;
    case kMessageKeyDown:
    case kMessageKeyUp: {
        std::string text;
        for (uint32_t i = 0; i < s.key.count; ++i) {
            // Room for a comma, the at most eight hex digits of a 32-bit value and the terminator,
            // ten characters in all. Two units 0x41 and 0x301 come out as "41,301".
            char u[12];
            std::snprintf(u, sizeof u, "%s%X", i ? "," : "", unsigned(s.key.text[i]));
            text += u;
        }
        std::snprintf(b, sizeof b, "key%s 0x%02X [%s]%s", s.message == kMessageKeyDown ? "down" : "up",
                      s.key.virtualKey, text.c_str(), s.key.isDeadKey ? " dead" : "");
        break;
    }
    case kMessagePaint:
        std::snprintf(b, sizeof b, "paint %d,%d %dx%d", s.update.x, s.update.y, s.update.width, s.update.height);
        break;
    case kMessageActivate:
        std::snprintf(b, sizeof b, "activate");
        break;
    case kMessageDeactivate:
        std::snprintf(b, sizeof b, "deactivate");
        break;
    case kMessageAppDeactivate:
        std::snprintf(b, sizeof b, "appdeactivate");
        break;
    case kMessageCloseRequest:
        std::snprintf(b, sizeof b, "close");
        break;
    case kMessageFocusLost:
        std::snprintf(b, sizeof b, "focuslost %llu", (unsigned long long)s.wParam);
        break;
    default:
        // An unexpected message shows up as its number, so it breaks the comparison with the
        // expected list instead of slipping through unnoticed.
        std::snprintf(b, sizeof b, "message 0x%X", s.message);
    }
    return b;
}

// Window 0 selects the messages of all windows. Tests with more than one window pass a handle,
// since the order between windows is not what they check.
std::vector<std::string> seen(WindowHandle window = 0) {
    std::vector<std::string> out;
    for (const Seen& s : g_seen)
        if (window == 0 || s.window == window)
            out.push_back(describe(s));
    return out;
}

// Errors a connection's handler saw, by connection: ours must never reach it.
std::map<Display*, int> g_errorsSeen;
// Xlib has a single error handler for the process and passes it the connection an error belongs
// to, which is what tells the host's errors from the backend's. Returning lets the program go on,
// where Xlib's default handler would end it.
int countingHandler(Display* display, XErrorEvent*) {
    ++g_errorsSeen[display];
    return 0;
}

// One connection held for the whole run: a server started without -noreset
// resets whenever its last client leaves, and refuses connections meanwhile.
class KeepServer : public ::testing::Environment {
public:
    // A failed open leaves null here without a complaint; the fixture's SetUp reports the missing
    // display, and TearDown has nothing to close.
    void SetUp() override { m_display = XOpenDisplay(nullptr); }
    void TearDown() override {
        if (m_display)
            XCloseDisplay(m_display);
    }

private:
    Display* m_display = nullptr;
};
// Initialised before main runs, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object and deletes it.
const auto* const g_keepServer = ::testing::AddGlobalTestEnvironment(new KeepServer);

// Gives a test a fresh window system, a host connection with a mapped host window, and an empty
// record. It also installs the counting error handler for the length of the test and checks at the
// end that the backend left it in place.
class X11WindowSystemTest : public ::testing::Test {
protected:
    // Destroyed with the fixture, after TearDown. A test may leave its windows alive: by then the
    // host's connection is closed and the host window is gone with it, and its child windows too.
    X11WindowSystem system;
    Display* host = nullptr;
    ::Window root = 0;
    ::Window hostWindow = 0;
    XErrorHandler previousHandler = nullptr;

    // GoogleTest calls TearDown even when an ASSERT here returns early, which is why TearDown
    // checks host before using it.
    void SetUp() override {
        host = XOpenDisplay(nullptr);
        ASSERT_NE(host, nullptr) << "x11 tests need a display (run them under xvfb-run)";
        g_errorsSeen.clear();
        previousHandler = XSetErrorHandler(&countingHandler);
        root = DefaultRootWindow(host);
        // 400 by 300, a hundred more each way than the main window, so there is a strip over the
        // host's window but outside ours. It carries this process's id, which makes a focus change
        // to it count as staying in the application.
        hostWindow = makeHostWindow(kHostX, kHostY, kWidth + 100, kHeight + 100, long(getpid()));
        setWindowSystem(&system);
        const int r = registerWindowClass(kClass, recordingProcedure);
        // The registration outlasts a test, so a later test in the same process meets the class
        // already there and goes on with it.
        ASSERT_TRUE(r == 0 || r == kErrorClassAlreadyExists);
        g_seen.clear();
        g_painter = nullptr;
    }
    void TearDown() override {
        g_painter = nullptr;
        setWindowSystem(nullptr);
        if (host) {
            // Collects the answers to the host's outstanding requests first, so a late error still
            // reaches countingHandler and not the handler about to be restored.
            XSync(host, False);
            // XSetErrorHandler returns the handler it replaces, so this one call both restores the
            // old one and shows whether the backend exchanged ours.
            EXPECT_EQ(XSetErrorHandler(previousHandler), &countingHandler) << "our handler must stay in place";
            XCloseDisplay(host);
        }
        // Nothing of the backend's connection ever reached the handler in
        // force (only the host's own errors may).
        for (const auto& [display, count] : g_errorsSeen)
            EXPECT_EQ(display, host) << count << " errors of another connection leaked";
    }

    ::Window makeHostWindow(int x, int y, int w, int h, long pid) {
        const ::Window window = XCreateSimpleWindow(host, root, x, y, unsigned(w), unsigned(h), 0, 0, 0);
        XSetWindowAttributes a{};
        a.override_redirect = True; // placed where asked even under a window manager
        XChangeWindowAttributes(host, window, CWOverrideRedirect, &a);
        const Atom pidAtom = XInternAtom(host, "_NET_WM_PID", False);
        // Xlib takes data of format 32 as an array of C long even where long has 64 bits, hence
        // the long parameter; an int would be read past its end.
        XChangeProperty(host, window, pidAtom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapRaised(host, window);
        // The window has to exist at the server before the backend, on its own connection, names
        // it as a parent.
        XSync(host, False);
        return window;
    }

    // Makes the 300x200 child of the host window. It pumps and clears the record, so the first
    // paint of a shown window is already consumed and the test starts empty. With shown false
    // nothing is painted yet, and the test can watch the first paint itself.
    WindowHandle makeMain(bool shown = true) {
        WindowParams p;
        p.className = kClass;
        p.parent = hostWindow;
        p.isChild = true;
        p.width = kWidth;
        p.height = kHeight;
        WindowHandle w = 0;
        EXPECT_EQ(system.createWindow(p, w), 0);
        if (shown)
            system.show(w, false);
        XSync(host, False);
        system.pump();
        g_seen.clear();
        return w;
    }

    // Neither pumps nor clears, unlike makeMain: the activation and the first paint stay pending
    // for the test to check.
    WindowHandle makeTopLevel(int x, int y, bool activate) {
        WindowParams p;
        p.className = kClass;
        p.x = x;
        p.y = y;
        p.width = 120;
        p.height = 90;
        WindowHandle w = 0;
        EXPECT_EQ(system.createWindow(p, w), 0);
        system.show(w, activate);
        XSync(host, False);
        return w;
    }

    // Moves the pointer as another client would, in root coordinates, without the backend knowing
    // of the warp beforehand.
    void warpHost(int x, int y) {
        XWarpPointer(host, 0, root, 0, 0, 0, 0, x, y);
        XSync(host, False);
    }

    // The position the server holds, in root coordinates, asked on the host's connection and thus
    // independent of what the backend believes.
    std::pair<int, int> pointer() {
        ::Window r = 0, c = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(host, root, &r, &c, &rx, &ry, &wx, &wy, &mask);
        return {rx, ry};
    }

    // With a mask, the event goes to the clients that selected such events on the window; with
    // mask 0 it goes to the client that created the window. The XSync makes sure the server has
    // passed it on before the next pump.
    void send(::Window window, XEvent& e, long mask) {
        e.xany.display = host;
        e.xany.window = window;
        XSendEvent(host, window, False, mask, &e);
        XSync(host, False);
    }

    // The time is given by the caller, so double clicks can be tested without waiting. The state
    // follows X's rule and describes the moment before the event: a press lacks its own button's
    // mask, a release still has it. The root position assumes a window at the host window's
    // origin, and the real pointer doesn't move.
    void sendButton(::Window window, int type, unsigned button, int x, int y, Time time, unsigned state) {
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.root = root;
        e.xbutton.time = time;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.x_root = kHostX + x;
        e.xbutton.y_root = kHostY + y;
        e.xbutton.state = state;
        e.xbutton.button = button;
        e.xbutton.same_screen = True;
        send(window, e, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask);
    }

    // Modifiers come from the state argument alone; no key is really held down at the server, so
    // nothing has to be released afterwards.
    void sendKey(::Window window, int type, KeyCode code, unsigned state) {
        XEvent e{};
        e.xkey.type = type;
        e.xkey.root = root;
        e.xkey.time = CurrentTime;
        e.xkey.state = state;
        e.xkey.keycode = code;
        e.xkey.same_screen = True;
        send(window, e, type == KeyPress ? KeyPressMask : KeyReleaseMask);
    }

    ::Window focus() {
        ::Window f = 0;
        int revert = 0;
        XGetInputFocus(host, &f, &revert);
        return f;
    }

    // Up to a minute: the server may answer late on a loaded machine.
    void pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Running out of time isn't reported here. The comparison that follows the call fails then
        // and shows what did arrive.
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            system.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

// Whether a pixel read back holds B, G, R: exactly on a screen of 8 bits a
// channel, else within the channel's rounding (on a 16-bit screen, say).
bool samePixel(const Visual* visual, unsigned long pixel, const uint8_t* bgr) {
    // In the order of the pattern's bytes, so index i picks the same channel in the mask and in
    // bgr.
    const unsigned long masks[3] = {visual->blue_mask, visual->green_mask, visual->red_mask};
    for (int i = 0; i < 3; ++i) {
        unsigned long mask = masks[i];
        int shift = 0;
        // Brings the channel's lowest bit to position 0: a green mask 0x07E0 gives shift 5 and
        // mask 0x3F, so max is 63. Without the test for 0 an empty mask would loop forever.
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        const double max = double(mask);
        const double value = double((pixel >> shift) & mask) * 255.0 / max;
        // An 8-bit channel must match exactly. With fewer bits half a step is allowed, plus 0.5
        // for rounding: for 6 bits 255 / 63 / 2 + 0.5, about 2.5, and for 5 bits about 4.6.
        if (std::abs(value - bgr[i]) > (mask == 0xFF ? 0.0 : 255.0 / max / 2 + 0.5))
            return false;
    }
    return true;
}

// A pattern with every byte different from its neighbours, B, G, R, x.
std::vector<uint8_t> pattern(int width, int height, uint8_t seed) {
    // Rows lie one after the other without extra padding. A caller that wants padded rows asks for
    // a larger width and blits fewer pixels.
    std::vector<uint8_t> px(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The casts wrap at 256. With seed 0 the pixel at 2,1 gets B 15, G 3 ^ 2 = 1 and R 7;
            // a mix-up of rows, columns or channels thus changes the values.
            uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = uint8_t(x * 7 + y + seed);
            p[1] = uint8_t((y * 3) ^ x ^ seed);
            p[2] = uint8_t(x + y * 5 + 2 * seed);
            // samePixel doesn't compare the fourth byte, so this filler has no part in the result.
            p[3] = 0xA5;
        }
    return px;
}

TEST_F(X11WindowSystemTest, TheMainWindowIsTheHostsChildAtOriginAndPaintsExactPixels) {
    const Visual* visual = DefaultVisual(host, DefaultScreen(host));
    if (visual->c_class != TrueColor)
        GTEST_SKIP() << "the pixel check reads a TrueColor screen";
    // Created but not shown, so that the first paint falls into this test and not into makeMain's
    // pump.
    const WindowHandle main = makeMain(false);
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int n = 0;
    ASSERT_TRUE(XQueryTree(host, system.xWindowOf(main), &rootReturn, &parent, &children, &n));
    if (children)
        XFree(children);
    EXPECT_EQ(parent, hostWindow);
    int x = -1, y = -1;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    ASSERT_TRUE(XGetGeometry(host, system.xWindowOf(main), &rootReturn, &x, &y, &w, &h, &border, &depth));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, unsigned(kWidth));
    EXPECT_EQ(h, unsigned(kHeight));
    Rect rect;
    ASSERT_TRUE(system.windowRect(main, rect));
    // XGetGeometry above answers relative to the parent, windowRect in root coordinates: the same
    // window is at 0,0 there and at 100,80 here.
    EXPECT_EQ(rect, (Rect{kHostX, kHostY, kWidth, kHeight}));

    // Shown: one paint of everything, with a pattern that lands byte for byte.
    const int stride = (kWidth + 3) * 4; // rows with padding
    std::vector<uint8_t> first = pattern(kWidth + 3, kHeight, 0);
    Rect clip{0, 0, kWidth, kHeight};
    // The painter reads source and clip by reference, so the second part of the test exchanges
    // both without setting a new painter.
    const std::vector<uint8_t>* source = &first;
    g_painter = [&](WindowHandle, const PaintMessage& paint) {
        paint.surface->setClip(clip);
        paint.surface->blit(source->data(), stride, kWidth, kHeight, 0, 0);
    };
    system.show(main, false);
    system.pump();
    EXPECT_EQ(seen(), std::vector<std::string>{"paint 0,0 300x200"});

    // Reads the window back from the server and compares all its pixels with the bytes the given
    // function points to, in B, G, R order.
    const auto expectImage = [&](const std::function<const uint8_t*(int, int)>& expected) {
        XSync(host, False);
        XImage* image = XGetImage(host, system.xWindowOf(main), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        int wrong = 0;
        for (int py = 0; py < kHeight; ++py)
            for (int px = 0; px < kWidth; ++px) {
                const uint8_t* p = expected(px, py);
                // The counter goes up on a mismatch alone, because && stops before it otherwise.
                // The first five are printed and the rest just counted, so a wholly wrong image
                // doesn't print 60000 lines.
                if (!samePixel(visual, XGetPixel(image, px, py), p) && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << px << "," << py << ": " << std::hex << XGetPixel(image, px, py)
                                  << " for B,G,R " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
            }
        XDestroyImage(image);
        EXPECT_EQ(wrong, 0);
    };
    expectImage([&](int px, int py) { return &first[size_t(py) * size_t(stride) + size_t(px) * 4]; });

    // A second pattern lands only inside the update rectangle and the clip.
    std::vector<uint8_t> second = pattern(kWidth + 3, kHeight, 99);
    source = &second;
    clip = Rect{30, 20, 100, 100};
    g_seen.clear();
    system.invalidate(main, Rect{10, 10, 50, 50});
    system.pump();
    EXPECT_EQ(seen(), std::vector<std::string>{"paint 10,10 50x50"});
    // Where the update, 10 to 60 both ways, meets the clip, which starts at 30,20 and reaches
    // beyond it: x from 30 to 60 and y from 20 to 60, hence 30x40. Outside it the first pattern
    // must have survived.
    const Rect changed{30, 20, 30, 40};
    expectImage([&](int px, int py) {
        const std::vector<uint8_t>& from = changed.contains(px, py) ? second : first;
        return &from[size_t(py) * size_t(stride) + size_t(px) * 4];
    });

    // Exposes and invalidations merge into one paint of their bounding box.
    g_seen.clear();
    g_painter = nullptr;
    // The last argument asks the server for an Expose event of the cleared area, which goes to the
    // backend as the window's owner.
    XClearArea(host, system.xWindowOf(main), 5, 6, 10, 10, True);
    XClearArea(host, system.xWindowOf(main), 40, 50, 10, 10, True);
    XSync(host, False);
    system.invalidate(main, Rect{100, 2, 1, 1});
    system.pump();
    // The box over 5,6 to 15,16, then 40,50 to 50,60, then 100,2 to 101,3. It runs from 5,2 to
    // 101,60, which gives 96x58.
    EXPECT_EQ(seen(), std::vector<std::string>{"paint 5,2 96x58"});
}

TEST_F(X11WindowSystemTest, ButtonsWheelAndLeaveArriveInOrderWithDoubleClicks) {
    const WindowHandle main = makeMain();
    const ::Window w = system.xWindowOf(main);
    warpHost(kHostX + 150, kHostY + 100); // over the window, so tracking starts inside
    system.pump();
    g_seen.clear();
    ASSERT_TRUE(system.trackLeave(main));

    // The whole series is sent before one pump, so the order is checked as well as the content.
    // The second press is one pixel off the first and still makes a double click; the third comes
    // just 100 ms after the second and must not make another.
    sendButton(w, ButtonPress, Button1, 10, 12, 5000, 0);
    sendButton(w, ButtonRelease, Button1, 10, 12, 5040, Button1Mask);
    sendButton(w, ButtonPress, Button1, 11, 12, 5100, ShiftMask); // 100 ms later: a double click
    sendButton(w, ButtonRelease, Button1, 11, 12, 5150, Button1Mask | ShiftMask);
    sendButton(w, ButtonPress, Button1, 11, 12, 5200, 0); // a third press is plain again
    sendButton(w, ButtonRelease, Button1, 11, 12, 5210, Button1Mask);
    sendButton(w, ButtonPress, Button3, 11, 12, 9000, ControlMask);
    sendButton(w, ButtonRelease, Button3, 11, 12, 9010, Button3Mask | ControlMask);
    // X reports a wheel step as a press and release of button 4 or 5. The press makes the message
    // and the release adds none.
    sendButton(w, ButtonPress, Button4, 20, 30, 9100, 0);
    sendButton(w, ButtonRelease, Button4, 20, 30, 9101, 0);
    sendButton(w, ButtonPress, Button5, 20, 30, 9200, 0);
    // Buttons 6 and 7 leave no trace in the expected list, while 8 and 9 arrive as X1 and X2.
    sendButton(w, ButtonPress, 6, 20, 30, 9300, 0);
    sendButton(w, ButtonPress, 7, 20, 30, 9400, 0);
    sendButton(w, ButtonPress, 8, 20, 30, 9500, 0);
    sendButton(w, ButtonRelease, 8, 20, 30, 9510, 0);
    sendButton(w, ButtonPress, 9, 20, 30, 9600, Button2Mask);
    sendButton(w, ButtonRelease, 9, 20, 30, 9610, Button2Mask);
    XEvent motion{};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.root = root;
    motion.xmotion.x = 40;
    motion.xmotion.y = 41;
    motion.xmotion.x_root = kHostX + 40;
    motion.xmotion.y_root = kHostY + 41;
    motion.xmotion.same_screen = True;
    send(w, motion, PointerMotionMask);
    XEvent leave{};
    leave.xcrossing.type = LeaveNotify;
    leave.xcrossing.root = root;
    leave.xcrossing.mode = NotifyNormal;
    leave.xcrossing.detail = NotifyAncestor;
    send(w, leave, LeaveWindowMask);
    send(w, leave, LeaveWindowMask); // once per trackLeave

    system.pump();
    // The state describes the moment after the event, unlike X's: a press adds its own button and
    // a release drops it. Right with Control is 02 + 08 = 0A, and X2 with the middle button held
    // is 40 + 10 = 50. Wheel positions are in root coordinates, 100 + 20 and 80 + 30, the other
    // positions in the window's.
    EXPECT_EQ(seen(), (std::vector<std::string>{
                          "down L 10,12 state=01",
                          "up L 10,12 state=00",
                          "double L 11,12 state=05",
                          "up L 11,12 state=04",
                          "down L 11,12 state=01",
                          "up L 11,12 state=00",
                          "down R 11,12 state=0A",
                          "up R 11,12 state=08",
                          "wheel +120 at 120,110",
                          "wheel -120 at 120,110",
                          "down X1 20,30 state=20",
                          "up X1 20,30 state=00",
                          "down X2 20,30 state=50",
                          "up X2 20,30 state=10",
                          "move 40,41 state=00",
                          "leave",
                      }));

    // Asked for while the pointer is elsewhere: one leave at the next pump.
    warpHost(kHostX + kWidth + 50, kHostY + 10); // over the host's window, outside ours
    system.pump();
    g_seen.clear();
    // Two requests before the pump and two pumps after it must still add up to a single leave.
    ASSERT_TRUE(system.trackLeave(main));
    ASSERT_TRUE(system.trackLeave(main));
    system.pump();
    system.pump();
    EXPECT_EQ(seen(), std::vector<std::string>{"leave"});
}

// Pumps with nothing to do leave the connection alone; what comes after
// them, from another client, from the server or from our own window, is
// still taken in order and painted.
TEST_F(X11WindowSystemTest, AfterQuietPumpsEventsArriveAndDuePaintsArePainted) {
    const WindowHandle main = makeMain();
    const ::Window w = system.xWindowOf(main);
    // Several pumps in a row use up what is pending, so the step that follows starts from a
    // connection that has been found idle.
    const auto settle = [&] {
        for (int i = 0; i < 4; ++i)
            system.pump();
        g_seen.clear();
    };
    settle();
    system.invalidate(main, Rect{1, 2, 3, 4});
    system.pump();
    EXPECT_EQ(seen(), std::vector<std::string>{"paint 1,2 3x4"});

    settle();
    sendButton(w, ButtonPress, Button1, 10, 12, 5000, 0);
    sendButton(w, ButtonRelease, Button1, 10, 12, 5040, Button1Mask);
    // Press and release may be taken in different pumps, so the wait is for both.
    pumpUntil([&] { return g_seen.size() >= 2; });
    EXPECT_EQ(seen(), (std::vector<std::string>{"down L 10,12 state=01", "up L 10,12 state=00"}));

    settle();
    XClearArea(host, w, 5, 6, 10, 10, True); // an expose the server makes
    XSync(host, False);
    pumpUntil([&] { return !g_seen.empty(); });
    EXPECT_EQ(seen(), std::vector<std::string>{"paint 5,6 10x10"});
}

TEST_F(X11WindowSystemTest, KeysGoToTheKeyTargetWithCharactersAndDeadKeys) {
    const WindowHandle main = makeMain();
    const ::Window w = system.xWindowOf(main);
    // The key target is the window with the server's input focus, as the next two checks show from
    // both sides.
    ASSERT_TRUE(system.setKeyTarget(main));
    EXPECT_TRUE(system.hasKeyTarget());
    EXPECT_EQ(focus(), w);

    // Keycodes depend on the server's keyboard map, so they are looked up instead of written down.
    const KeyCode c = XKeysymToKeycode(host, XK_c);
    const KeyCode left = XKeysymToKeycode(host, XK_Left);
    ASSERT_NE(c, 0);
    ASSERT_NE(left, 0);
    // A spare keycode (no symbols) made a dead acute.
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(host, &minCode, &maxCode);
    KeyCode spare = 0;
    // Searches from the top and stops at the first code whose symbols are all NoSymbol, so that no
    // key in use is changed.
    for (int code = maxCode; code >= minCode && spare == 0; --code) {
        int perCode = 0;
        KeySym* syms = XGetKeyboardMapping(host, KeyCode(code), 1, &perCode);
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            empty = empty && syms[i] == NoSymbol;
        XFree(syms);
        if (empty)
            spare = KeyCode(code);
    }
    ASSERT_NE(spare, 0);
    KeySym dead = XK_dead_acute;
    // The map belongs to the server, not to a connection. Clients learn of the change by a
    // MappingNotify event, which must be handled before the key below can be translated with the
    // new symbol.
    XChangeKeyboardMapping(host, spare, 1, &dead, 1);
    XSync(host, False);

    sendKey(w, KeyPress, c, ControlMask);
    sendKey(w, KeyRelease, c, ControlMask);
    sendKey(w, KeyPress, c, ShiftMask);
    sendKey(w, KeyPress, left, 0);
    sendKey(w, KeyRelease, left, 0);
    sendKey(w, KeyPress, spare, 0);
    system.pump();
    // The virtual key stays 0x43 whatever the modifiers, while the text follows them: Control+C
    // gives the character 3, Shift+C gives 0x43. Left has a virtual key but no text, and the dead
    // key has no text, just the flag.
    EXPECT_EQ(seen(), (std::vector<std::string>{
                          "keydown 0x43 [3]",
                          "keyup 0x43 [3]",
                          "keydown 0x43 [43]",
                          "keydown 0x25 []",
                          "keyup 0x25 []",
                          "keydown 0x00 [] dead",
                      }));
    // Puts the spare code back, as the server and its keyboard map live on for the tests after
    // this one.
    KeySym nothing = NoSymbol;
    XChangeKeyboardMapping(host, spare, 1, &nothing, 1);

    // Cleared: the focus goes back to the host's window, and keys pass by.
    g_seen.clear();
    system.clearKeyTarget();
    XSync(host, False);
    EXPECT_EQ(focus(), hostWindow);
    // Sent straight to the window although it is no longer the key target. The expected list has
    // the lost focus alone, so this key must not become a message.
    sendKey(w, KeyPress, c, 0);
    system.pump();
    EXPECT_EQ(seen(), std::vector<std::string>{"focuslost " + std::to_string(hostWindow)});
}

TEST_F(X11WindowSystemTest, EveryWarpYieldsExactlyOneMove) {
    const WindowHandle main = makeMain();
    warpHost(kHostX + 1, kHostY + 1);
    system.pump();
    g_seen.clear();

    // A plain warp: the pointer is there, and one move says so.
    ASSERT_TRUE(system.setCursorPos(kHostX + 50.4, kHostY + 40.5));
    // 150.4 goes to 150 and 120.5 to 121, which is 50,41 in the window. The position is read on
    // the host's connection before any pump, so the warp must have reached the server by the time
    // setCursorPos returns.
    EXPECT_EQ(pointer(), std::make_pair(kHostX + 50, kHostY + 41));
    system.pump();
    EXPECT_EQ(seen(), std::vector<std::string>{"move 50,41 state=00"});

    // Two warps before one pump: one move each.
    g_seen.clear();
    system.setCursorPos(kHostX + 60, kHostY + 70);
    system.setCursorPos(kHostX + 61, kHostY + 72);
    system.pump();
    EXPECT_EQ(seen(), (std::vector<std::string>{"move 60,70 state=00", "move 61,72 state=00"}));

    // Onto where the pointer already is: the server moves nothing, one move
    // is made up.
    g_seen.clear();
    // The same target as the last warp above, so the server has no motion to report.
    system.setCursorPos(kHostX + 61, kHostY + 72);
    system.pump();
    EXPECT_EQ(seen(), std::vector<std::string>{"move 61,72 state=00"});

    // A real motion after the warp stays a move of its own.
    g_seen.clear();
    system.setCursorPos(kHostX + 10, kHostY + 20);
    warpHost(kHostX + 30, kHostY + 35);
    system.pump();
    EXPECT_EQ(seen(), (std::vector<std::string>{"move 10,20 state=00", "move 30,35 state=00"}));

    // Confined by another client's grab: one move where the pointer really is.
    g_seen.clear();
    ASSERT_EQ(XGrabPointer(host, system.xWindowOf(main), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                           system.xWindowOf(main), 0, CurrentTime),
              GrabSuccess);
    XSync(host, False);
    system.pump();
    // Drops whatever the grab itself brought to the window, so that what follows comes from the
    // warp.
    g_seen.clear();
    system.setCursorPos(kHostX + kWidth + 500, kHostY + 5);
    const auto [px, py] = pointer();
    // The warp aims at x 900. The grab confines the pointer to the window, whose last column is
    // 100 + 300 - 1 = 399, and in the window's own coordinates that is 299.
    EXPECT_EQ(px, kHostX + kWidth - 1);
    EXPECT_EQ(py, kHostY + 5);
    system.pump();
    EXPECT_EQ(seen(), std::vector<std::string>{"move 299,5 state=00"});
    // Ends the confinement before the next warp, which has to get out of the window.
    XUngrabPointer(host, CurrentTime);
    XSync(host, False);

    // Over no window of ours: nothing.
    g_seen.clear();
    system.setCursorPos(2, 2);
    system.pump();
    EXPECT_TRUE(seen().empty());
}

TEST_F(X11WindowSystemTest, CaptureGrabsThePointerAndADestroyedWindowReleasesIt) {
    const WindowHandle main = makeMain();
    ASSERT_TRUE(system.capture(main));
    // The server refuses a second client while another holds the pointer, which shows that capture
    // made a real grab there.
    EXPECT_EQ(XGrabPointer(host, hostWindow, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime),
              AlreadyGrabbed);
    // Captured, a warp far outside still reaches the window, in its pixels.
    system.setCursorPos(kHostX + kWidth + 40, kHostY - 30);
    system.pump();
    // From the root position 440,50: 440 - 100 = 340 and 50 - 80 = -30. Captured coordinates may
    // be negative or beyond the size.
    EXPECT_EQ(seen(), std::vector<std::string>{"move 340,-30 state=00"});

    // The capture isn't released by hand. The last window takes the connection with it, and the
    // host's grab below succeeds just when the server has freed the pointer.
    EXPECT_TRUE(system.destroy(main));
    EXPECT_EQ(system.windowCount(), 0);
    EXPECT_FALSE(system.isConnected());
    EXPECT_EQ(XGrabPointer(host, hostWindow, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime),
              GrabSuccess);
    XUngrabPointer(host, CurrentTime);
    XSync(host, False);
}

// Reads CLIPBOARD as UTF-8 on the host's connection while the backend pumps.
std::string hostReadsClipboard(Display* host, X11WindowSystem& system) {
    const ::Window receiver = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboardAtom = XInternAtom(host, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(host, "UTF8_STRING", False);
    const Atom property = XInternAtom(host, "TEST_CLIP", False);
    // The answer is written to the receiver's property and announced by a SelectionNotify. The
    // backend can answer only while it is pumped, and it runs on this same thread, so the loop
    // below pumps and looks in turn instead of blocking for the event.
    XConvertSelection(host, clipboardAtom, utf8, property, receiver, CurrentTime);
    XSync(host, False);
    // Three outcomes can be told apart in a failure: this text for a timeout, "<refused>" for an
    // owner that declined, else the clipboard's bytes.
    std::string out = "<no answer>";
    // The server always answers (refused when nobody owns the selection):
    // up to a minute, as a loaded machine may take a while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        system.pump();
        XEvent e;
        if (XCheckTypedWindowEvent(host, receiver, SelectionNotify, &e)) {
            out = "<refused>";
            // A property of 0 (None) in the answer means that the conversion was refused.
            if (e.xselection.property != 0) {
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                // The length is counted in units of 4 bytes, so this reads up to 4 MiB, and True
                // deletes the property once it is read completely. The count that comes back is in
                // items of the format, which for UTF-8 text are bytes.
                XGetWindowProperty(host, receiver, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                                   &after, &data);
                if (data) {
                    out.assign(reinterpret_cast<char*>(data), count);
                    XFree(data);
                }
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XDestroyWindow(host, receiver);
    return out;
}

// Another program owning CLIPBOARD, answering every request with `text`:
// whole, or in pieces of `piece` bytes (INCR) when piece is not 0.
class ForeignOwner {
public:
    // The selection is owned at the server before the constructor returns, so a read that follows
    // meets this owner. The thread starts last, when the members it uses are set, and is needed
    // because the test's own thread is busy inside getText meanwhile. From then on the connection
    // is the thread's alone until the destructor has joined it.
    explicit ForeignOwner(std::string text, size_t piece = 0) : m_text(std::move(text)), m_piece(piece) {
        m_display = XOpenDisplay(nullptr);
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        m_incr = XInternAtom(m_display, "INCR", False);
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        XSync(m_display, False);
        m_thread = std::thread([this] { run(); });
    }
    // Joins before closing, because the thread uses the connection until it ends. Closing then
    // destroys the window and with it the ownership of the selection.
    ~ForeignOwner() {
        m_stop = true;
        m_thread.join();
        XCloseDisplay(m_display);
    }

private:
    // The count is in items of the format, not in bytes, and format 32 expects longs.
    void put(::Window window, Atom property, Atom type, int format, const void* data, size_t count) {
        XChangeProperty(m_display, window, property, type, format, PropModeReplace,
                        static_cast<const unsigned char*>(data), int(count));
    }
    void run() {
        // The state of one transfer in pieces. It lives across events, since the next piece waits
        // for the receiver to delete the last; a new request simply starts it over.
        bool sending = false;
        size_t offset = 0;
        ::Window requestor = 0;
        Atom property = 0;
        while (!m_stop) {
            while (XPending(m_display)) {
                XEvent e;
                XNextEvent(m_display, &e);
                if (e.type == PropertyNotify && sending && e.xproperty.window == requestor &&
                    e.xproperty.atom == property && e.xproperty.state == PropertyDelete) {
                    // The receiver took the last piece: the next one (the
                    // empty one ends the transfer).
                    const size_t n = std::min(m_piece, m_text.size() - offset);
                    // The first deletion is that of the INCR property and brings the first piece.
                    // 15 bytes in pieces of 3 go out at offsets 0, 3, 6, 9 and 12, then n is 0 and
                    // an empty property is written.
                    put(requestor, property, m_utf8, 8, m_text.data() + offset, n);
                    offset += n;
                    // The deletion of the empty piece must not start another one.
                    sending = n != 0;
                    XFlush(m_display);
                }
                if (e.type != SelectionRequest)
                    continue;
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                reply.xselection.property = r.property;
                if (m_piece == 0) {
                    put(r.requestor, r.property, m_utf8, 8, m_text.data(), m_text.size());
                } else {
                    // Selected before the property is written and announced. Done later, the
                    // receiver's first deletion could go unnoticed and the transfer would stand
                    // still.
                    XSelectInput(m_display, r.requestor, PropertyChangeMask);
                    const long size = long(m_text.size());
                    // The property of type INCR holds the size as a number instead of the text,
                    // and tells the receiver to expect pieces.
                    put(r.requestor, r.property, m_incr, 32, &size, 1);
                    sending = true;
                    offset = 0;
                    requestor = r.requestor;
                    property = r.property;
                }
                // Sent after the property is in place, because the receiver reads it as soon as it
                // hears of it. Mask 0 delivers it to the client that made the requesting window.
                XSendEvent(m_display, r.requestor, False, 0, &reply);
                XFlush(m_display);
            }
            // XPending doesn't block, so the loop gets back to m_stop within about a millisecond
            // and the destructor's join is short.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::string m_text;
    // Bytes per piece; 0 means the whole text in one property.
    size_t m_piece;
    Display* m_display = nullptr;
    ::Window m_window = 0;
    Atom m_clipboard = 0;
    Atom m_utf8 = 0;
    Atom m_incr = 0;
    // Written by the test's thread and read by run(), hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(X11WindowSystemTest, TheClipboardIsTheSelectionWhileAWindowExists) {
    // Compares addresses: without a window the process's memory clipboard answers, and the first
    // window puts the X11 one in its place.
    EXPECT_EQ(&clipboard(), &memoryClipboard());
    const WindowHandle main = makeMain();
    ClipboardBackend& board = clipboard();
    ASSERT_NE(&board, &memoryClipboard());

    // Characters of two, three and four bytes in UTF-8; the last one is a surrogate pair in
    // UTF-16, so the conversion has to join two units.
    const std::u16string text = u"Gr\u00FC\u00DFe \u2713 \U0001D11E";
    ASSERT_TRUE(board.open());
    board.empty();
    ASSERT_TRUE(board.setText(text));
    board.close();
    // The literal is split after \x9F because a hex escape takes in all hex digits that follow,
    // and the next letter is an e.
    EXPECT_EQ(hostReadsClipboard(host, system), "Gr\xC3\xBC\xC3\x9F"
                                                "e \xE2\x9C\x93 \xF0\x9D\x84\x9E");

    // Texts of other programs: valid UTF-8 of at most 1 MiB, else nothing.
    struct Case {
        std::string offered;
        size_t piece;
        bool accepted;
        std::u16string expected;
    };
    const size_t mib = size_t(1) << 20;
    // The rejected ones are a lead byte without its continuation, a two-byte form of a character
    // that fits in one, and an encoded surrogate. 1048576 bytes pass and one more fails, whether
    // sent whole or in pieces; at 200000 a piece that is five full ones and a sixth of 48576.
    const Case cases[] = {
        {"caf\xC3\xA9 \xF0\x9F\x8E\xB5", 0, true, u"caf\u00E9 \U0001F3B5"},
        {"bad \xC3(", 0, false, u""},
        {"overlong \xC0\xAF", 0, false, u""},
        {"surrogate \xED\xA0\x80", 0, false, u""},
        {std::string(mib, 'a'), 0, true, std::u16string(mib, u'a')},
        {std::string(mib + 1, 'a'), 0, false, u""},
        {"caf\xC3\xA9 in pieces", 3, true, u"caf\u00E9 in pieces"},
        {std::string(mib, 'b'), 200000, true, std::u16string(mib, u'b')},
        {std::string(mib + 1, 'b'), 200000, false, u""},
    };
    for (const Case& c : cases) {
        // A new owner for each case, gone at the end of the pass, so no text of an earlier case
        // can be read again.
        ForeignOwner owner(c.offered, c.piece);
        // Starts out filled, so an accepted text has to replace what was there and not be added to
        // it.
        std::u16string got = u"stale";
        ASSERT_TRUE(board.open());
        const bool ok = board.getText(got);
        board.close();
        EXPECT_EQ(ok, c.accepted) << c.offered.substr(0, 20);
        if (ok && c.accepted) {
            // Compared inside EXPECT_TRUE, so that a mismatch doesn't print a megabyte; the
            // offered text is cut to 20 bytes for the same effect.
            EXPECT_TRUE(got == c.expected) << c.offered.substr(0, 20);
        }
    }

    // What this layer still owns when its last window goes stays on the
    // process's clipboard.
    ASSERT_TRUE(board.open());
    ASSERT_TRUE(board.setText(u"kept"));
    board.close();
    // The text has to move over while the last window is being destroyed, as the connection that
    // owned the selection ends there.
    system.destroy(main);
    EXPECT_EQ(&clipboard(), &memoryClipboard());
    std::u16string kept;
    ASSERT_TRUE(memoryClipboard().open());
    EXPECT_TRUE(memoryClipboard().getText(kept));
    memoryClipboard().close();
    EXPECT_TRUE(kept == u"kept");
}

TEST_F(X11WindowSystemTest, FocusActivatesAndTheApplicationDeactivatesOnlyForOtherProcesses) {
    const WindowHandle top = makeTopLevel(600, 400, true);
    system.pump();
    // Activation comes before the first paint. The window lies clear of the host's, which ends at
    // 500,380, so no other exposure mixes in.
    EXPECT_EQ(seen(top), (std::vector<std::string>{"activate", "paint 0,0 120x90"}));
    Rect rect;
    ASSERT_TRUE(system.windowRect(top, rect));
    EXPECT_EQ(rect, (Rect{600, 400, 120, 90}));

    // To the host's window (this process): deactivated, focus lost to it.
    g_seen.clear();
    XSetInputFocus(host, hostWindow, RevertToParent, CurrentTime);
    XSync(host, False);
    system.pump();
    // The number after focuslost is the X id of the window that has the focus now. Its process id
    // is this process's, so no appdeactivate follows.
    EXPECT_EQ(seen(top), (std::vector<std::string>{"deactivate", "focuslost " + std::to_string(hostWindow)}));

    // To another program's window: the application is deactivated too.
    ASSERT_TRUE(system.setFocus(top));
    system.pump();
    g_seen.clear();
    // Process id 1 stands for another program: the window comes from the same connection as the
    // host's, and the property alone makes the difference.
    const ::Window other = makeHostWindow(10, 10, 50, 50, 1);
    XSetInputFocus(host, other, RevertToParent, CurrentTime);
    XSync(host, False);
    system.pump();
    EXPECT_EQ(seen(top),
              (std::vector<std::string>{"deactivate", "focuslost " + std::to_string(other), "appdeactivate"}));

    // The window manager's close request.
    g_seen.clear();
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.message_type = XInternAtom(host, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(host, "WM_DELETE_WINDOW", False));
    // Mask 0, so it reaches the backend as the creator of the window, whatever events that has
    // selected.
    send(system.xWindowOf(top), close, 0);
    system.pump();
    EXPECT_EQ(seen(top), std::vector<std::string>{"close"});
}

TEST_F(X11WindowSystemTest, TopLevelWindowsAreUndecoratedTransientAndStacked) {
    const WindowHandle main = makeMain();
    WindowParams p;
    p.className = kClass;
    p.parent = main;
    p.x = 500;
    p.y = 500;
    p.width = 50;
    p.height = 40;
    // One set of parameters is changed step by step: a keeps the default of isToolWindow, b clears
    // it, and popup sets isPopup on top of that.
    WindowHandle a = 0, b = 0, popup = 0;
    ASSERT_EQ(system.createWindow(p, a), 0);
    p.isToolWindow = false;
    ASSERT_EQ(system.createWindow(p, b), 0);
    p.isPopup = true;
    ASSERT_EQ(system.createWindow(p, popup), 0);
    system.show(a, false);
    system.show(b, false);
    system.show(popup, false);
    XSync(host, False);

    ::Window owner = 0;
    ASSERT_TRUE(XGetTransientForHint(host, system.xWindowOf(a), &owner));
    EXPECT_EQ(owner, hostWindow); // the owner's top-level window
    XWindowAttributes attributes{};
    XGetWindowAttributes(host, system.xWindowOf(popup), &attributes);
    EXPECT_TRUE(attributes.override_redirect);
    XGetWindowAttributes(host, system.xWindowOf(a), &attributes);
    EXPECT_FALSE(attributes.override_redirect);

    // Reads up to 16 items of a format 32 property, which Xlib hands over as longs. A property
    // that isn't there gives an empty list.
    const auto atoms = [&](::Window w, const char* name) {
        std::vector<long> out;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom property = XInternAtom(host, name, False);
        if (XGetWindowProperty(host, w, property, 0, 16, False, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success &&
            data) {
            out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
            XFree(data);
        }
        return out;
    };
    EXPECT_EQ(atoms(system.xWindowOf(a), "_MOTIF_WM_HINTS"), (std::vector<long>{2, 0, 0, 0, 0}));
    const long skip = long(XInternAtom(host, "_NET_WM_STATE_SKIP_TASKBAR", False));
    const std::vector<long> aState = atoms(system.xWindowOf(a), "_NET_WM_STATE");
    EXPECT_NE(std::find(aState.begin(), aState.end(), skip), aState.end());
    EXPECT_TRUE(atoms(system.xWindowOf(b), "_NET_WM_STATE").empty()); // on the taskbar
    EXPECT_EQ(atoms(system.xWindowOf(a), "_NET_WM_PID"), std::vector<long>{long(getpid())});

    // Stacking among the top-level windows: newest on top.
    EXPECT_EQ(system.nextBelow(popup), b);
    EXPECT_EQ(system.nextBelow(b), a);
    // A number that is no window's handle gives 0.
    EXPECT_EQ(system.nextBelow(4711), 0u);

    // The desktop is the root; the work area its _NET_WORKAREA, else the screen.
    ::Window r = 0;
    int x = 0, y = 0;
    unsigned int w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(host, root, &r, &x, &y, &w, &h, &border, &depth);
    const Rect desktop{0, 0, int32_t(w), int32_t(h)};
    EXPECT_EQ(system.desktopRect(), desktop);
    const Atom workAreaAtom = XInternAtom(host, "_NET_WORKAREA", False);
    // Position and size, with a strip of 30 kept free at the top, as a panel would ask for. The
    // array is of longs for the same reason as the process id.
    const long area[4] = {0, 30, long(w), long(h) - 30};
    XChangeProperty(host, root, workAreaAtom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(area), 4);
    XSync(host, False);
    Rect work;
    ASSERT_TRUE(system.workArea(Rect{0, 0, 10, 10}, work));
    EXPECT_EQ(work, (Rect{0, 30, int32_t(w), int32_t(h) - 30}));
    // Leads to the fallback to the whole screen, and also keeps the made-up area from the tests
    // that follow on this server.
    XDeleteProperty(host, root, workAreaAtom);
    XSync(host, False);
    ASSERT_TRUE(system.workArea(Rect{0, 0, 10, 10}, work));
    EXPECT_EQ(work, desktop);
}

TEST_F(X11WindowSystemTest, AHostWindowGoneFirstOrMissingFailsQuietly) {
    // A parent that does not exist.
    WindowParams p;
    p.className = kClass;
    p.parent = 0x7FFFFF0;
    p.isChild = true;
    WindowHandle none = 0;
    EXPECT_EQ(system.createWindow(p, none), kErrorInvalidWindowHandle);
    // A creation that fails while there is no other window leaves no open connection behind.
    EXPECT_FALSE(system.isConnected());

    const WindowHandle main = makeMain();
    // Cursor, grab and focus all refer to the window when it vanishes, so the cleanup of each has
    // to cope with an X window that is gone. TearDown checks that no X error of this reached the
    // handler.
    system.showCursor(main, false);
    ASSERT_TRUE(system.capture(main));
    ASSERT_TRUE(system.setKeyTarget(main));
    // The server destroys the children along with a window, so the backend's window disappears
    // without any call of its own.
    XDestroyWindow(host, hostWindow);
    XSync(host, False);
    system.pump();
    system.invalidate(main, Rect{0, 0, 10, 10});
    // The handle lives on until destroy: a change of its bounds still succeeds, while taking the
    // focus, which needs the X window, fails.
    EXPECT_TRUE(system.setBounds(main, 0, 0, 50, 50, true));
    EXPECT_FALSE(system.setKeyTarget(main));
    system.pump();
    EXPECT_TRUE(system.destroy(main));
    EXPECT_EQ(system.windowCount(), 0);
    EXPECT_FALSE(system.isConnected());
    // Nothing was painted into a window that is gone.
    for (const std::string& line : seen())
        EXPECT_EQ(line.find("paint"), std::string::npos) << line;
}

// The host keeps its connection while the layer's connection closes with
// its last window and a new one opens for the next, numbering its windows as
// the last one did: every window is made, as the host window's child, under
// a handle never given before, and a stale handle names nothing.
TEST_F(X11WindowSystemTest, WindowsAreMadeWithoutLimitAcrossConnections) {
    std::set<WindowHandle> handles;
    std::set<unsigned long> xids;
    for (int cycle = 0; cycle < 200; ++cycle) {
        const WindowHandle w = makeMain();
        ASSERT_NE(w, 0u) << cycle;
        EXPECT_TRUE(handles.insert(w).second) << "a handle given twice in cycle " << cycle;
        xids.insert(system.xWindowOf(w));
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        ASSERT_TRUE(XQueryTree(host, hostWindow, &rootReturn, &parent, &children, &n));
        // Exactly one child also shows that the windows of earlier cycles are gone from the
        // server.
        const bool isChild = n == 1 && children[0] == system.xWindowOf(w);
        if (children)
            XFree(children);
        ASSERT_TRUE(isChild) << cycle;
        system.pump();
        system.pump();
        ASSERT_TRUE(system.destroy(w));
        ASSERT_FALSE(system.isConnected());
    }
    // Fewer ids than handles means that X ids did come back, so a handle equal to the bare X id
    // would have failed the check in the loop.
    EXPECT_LT(xids.size(), handles.size()) << "the connections repeated X ids";
    // A live window keeps the connection open, so the stale handle is refused for itself and not
    // for want of a connection.
    const WindowHandle main = makeMain();
    Rect rect;
    EXPECT_FALSE(system.windowRect(*handles.begin(), rect)) << "a stale handle";
    EXPECT_EQ(system.nextBelow(*handles.begin()), 0u);
    EXPECT_FALSE(system.show(*handles.begin(), false));
    WindowParams p;
    p.className = kClass;
    p.parent = *handles.begin();
    p.isChild = true;
    WindowHandle child = 0;
    EXPECT_EQ(system.createWindow(p, child), kErrorInvalidWindowHandle) << "a stale parent";
    EXPECT_TRUE(system.windowRect(main, rect));
}

// The server goes away under the layer's windows (a server of the test's
// own): nothing ends the process; the connection is lost, calls on its
// windows do nothing and fail, no window is made while they exist, destroy
// forgets them and closes the connection, and the next window is made on a
// new server.
TEST(X11LostConnectionTest, TheLayerSurvivesItsServer) {
    brm::test::DisplayVariable variable;
    brm::test::XvfbServer first;
    ASSERT_TRUE(first.start()) << "Xvfb of the test's own";
    variable.set(first.name);
    const int r = registerWindowClass(kClass, recordingProcedure);
    ASSERT_TRUE(r == 0 || r == kErrorClassAlreadyExists);
    X11WindowSystem system;
    WindowParams p;
    p.className = kClass;
    p.x = 10;
    p.y = 10;
    p.width = 200;
    p.height = 100;
    WindowHandle top = 0, child = 0;
    ASSERT_EQ(system.createWindow(p, top), 0);
    WindowParams c = p;
    c.parent = top;
    c.isChild = true;
    // A child of the layer's own window, so that losing the server hits a tree and not just a
    // single window.
    ASSERT_EQ(system.createWindow(c, child), 0);
    EXPECT_TRUE(system.show(top, true));
    EXPECT_TRUE(system.show(child, false));
    system.pump();
    EXPECT_FALSE(system.connectionLost());

    first.kill();
    system.pump(); // meets the lost connection and returns
    EXPECT_TRUE(system.connectionLost());
    EXPECT_TRUE(system.isConnected()) << "until its windows are gone";
    // These calls need an answer or an effect at the server, so with the connection lost they
    // report failure. The two windows still exist as handles.
    EXPECT_FALSE(system.show(top, false));
    EXPECT_FALSE(system.setBounds(top, 0, 0, 50, 50, true));
    EXPECT_FALSE(system.setTitle(top, u"title"));
    EXPECT_FALSE(system.capture(child));
    EXPECT_FALSE(system.setFocus(child));
    Rect rect;
    EXPECT_FALSE(system.windowRect(top, rect));
    int32_t x = 0, y = 0;
    EXPECT_FALSE(system.cursorPos(x, y));
    EXPECT_TRUE(system.invalidate(child, Rect{0, 0, 10, 10})) << "bookkeeping only";
    // The area noted just before stays unpainted: no paint is counted without a server.
    EXPECT_EQ(system.paint(), 0);
    WindowHandle refused = 0;
    // Refused as long as windows of the lost connection remain, even though a server could be
    // running again.
    EXPECT_EQ(system.createWindow(p, refused), kErrorAccessDenied);
    // With top and its child gone no window is left, so the connection closes and its lost state
    // is cleared; that opens the way for the next server.
    EXPECT_TRUE(system.destroy(top)) << "the child goes with it";
    EXPECT_FALSE(system.isConnected());
    EXPECT_FALSE(system.connectionLost());

    brm::test::XvfbServer second;
    ASSERT_TRUE(second.start());
    variable.set(second.name);
    WindowHandle again = 0;
    ASSERT_EQ(system.createWindow(p, again), 0);
    // Handles aren't repeated across servers either, even though a fresh server may hand out the
    // same X ids.
    EXPECT_NE(again, top);
    EXPECT_NE(again, child);
    EXPECT_TRUE(system.show(again, false));
    EXPECT_TRUE(system.windowRect(again, rect));
    EXPECT_TRUE(system.destroy(again));
    system.pump();
    EXPECT_FALSE(system.isConnected());
}

TEST_F(X11WindowSystemTest, AWindowDestroyedInsideItsOwnMessageGoesAfterTheMessage) {
    const WindowHandle main = makeMain();
    // Compared after the pump. Without it the test would also pass if the painter, which holds the
    // other checks, had not run.
    WindowHandle destroyedIn = 0;
    g_painter = [&](WindowHandle window, const PaintMessage&) {
        destroyedIn = window;
        EXPECT_TRUE(system.destroy(window));
        // The handle names nothing as soon as destroy returns, while the connection has to last
        // until the message being handled is finished.
        EXPECT_EQ(system.userData(window), nullptr);
        EXPECT_TRUE(system.isConnected()); // closed once the pump returns
    };
    system.invalidate(main, Rect{0, 0, 5, 5});
    system.pump();
    EXPECT_EQ(destroyedIn, main);
    EXPECT_FALSE(system.isConnected());
    // A new connection never repeats the old window's handle.
    const WindowHandle again = makeMain();
    // The painter is still set, so the first paint inside makeMain destroys this window as well;
    // just the value of its handle is compared.
    EXPECT_NE(again, main);
}

} // namespace

namespace {

TEST_F(X11WindowSystemTest, TheHiddenCursorFollowsWindowsAndGrabsWithoutErrors) {
    const WindowHandle main = makeMain();
    ASSERT_TRUE(system.capture(main));
    // The result is a count that goes down with a hide and up with a show, starting from 0.
    EXPECT_EQ(system.showCursor(main, false), -1); // the grab's cursor changes too
    const WindowHandle top = makeTopLevel(600, 400, false);
    // Hides are kept by window. This one has none yet, so showing changes nothing and main's hide
    // stays in the count.
    EXPECT_EQ(system.showCursor(top, true), -1); // not top's hide to undo
    EXPECT_EQ(system.showCursor(top, false), -2);
    system.releaseCapture();
    EXPECT_TRUE(system.destroy(top)); // its hide goes with it
    // From -2 the count went back to -1 when top was destroyed, so this show reaches 0. Had top's
    // hide stayed behind, the result would be -1.
    EXPECT_EQ(system.showCursor(main, true), 0);
    system.pump();
    XSync(host, False);
}

TEST_F(X11WindowSystemTest, OtherThreadsAreRefusedWhileTheLayerIsInUse) {
    const WindowHandle main = makeMain();
    // Joined at once, so the two threads don't run side by side; the refusals depend on which
    // thread calls and not on timing.
    std::thread([&] {
        WindowParams p;
        p.className = kClass;
        WindowHandle h = 0;
        EXPECT_EQ(system.createWindow(p, h), kErrorAccessDenied);
        EXPECT_EQ(system.pump(), 0);
        EXPECT_FALSE(system.destroy(main));
        EXPECT_FALSE(system.setCursorPos(5, 5));
        EXPECT_FALSE(clipboard().open());
    }).join();
    // The refused destroy left the window whole, and the thread that made it can still destroy it.
    EXPECT_TRUE(system.destroy(main));
}

} // namespace
} // namespace x11_window_system_test
