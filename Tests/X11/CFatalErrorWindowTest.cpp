// The fatal-error window on a real X display: placement, title, closing by
// the window manager's message, and copying the details to the clipboard.
#include "Core/Text/CErrorList.h"
#include "Core/Application/CFatalErrorWindow.h"
#include "Platform/Window/FatalErrorWindow.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <thread>

using namespace brm;
using platform::ErrorWindowProbe;
using platform::ErrorWindowRect;

namespace {

// Filled by the shown-hook while the window is open and checked only after showFatalErrorWindow
// returns, so the expectations run outside the modal loop.
struct Seen {
    int calls = 0;
    int workRight = 0;
    int workBottom = 0;
    ErrorWindowRect rect;
    std::string title;
};

class FatalErrorWindowX11 : public testing::Test {
protected:
    void SetUp() override {
        // The connection is opened only to prove that a display exists. A fatal failure in SetUp
        // makes the test framework skip the test body, so no test runs against a missing display.
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "x11 tests need a display (run them under xvfb-run)";
        XCloseDisplay(display);
    }
    // The hooks capture test locals by reference; clearing the hook keeps a later window from
    // calling into a stack frame that is gone.
    void TearDown() override { platform::setErrorWindowShownHook({}); }
};

CError twoLineList() {
    // The leading "@brmstr_X_y_z " is a marker in front of the text: the copied details are
    // expected to start at "Something failed.".
    return makeError(nullptr, "Sources/Core/CObject", 1106, "plugin.modMain", "@brmstr_X_y_z Something failed.");
}

// Asks for the CLIPBOARD selection as UTF-8 on a connection of our own and
// returns what arrives ("" after a few seconds without an answer).
std::string readClipboard(Display* display) {
    // Never mapped; it exists so that the selection owner has a window to store its answer on and
    // to notify.
    const Window receiver = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "BRM_TEST_CLIP", False);
    XConvertSelection(display, clipboard, utf8, property, receiver, CurrentTime);
    XFlush(display);
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls rather than blocking in XNextEvent, so an owner that never answers ends in an empty
    // string instead of a hang.
    while (std::chrono::steady_clock::now() < deadline) {
        XEvent event;
        if (XCheckTypedWindowEvent(display, receiver, SelectionNotify, &event)) {
            // A property of None means the owner refused the conversion; the result stays empty
            // and the loop still ends.
            if (event.xselection.property != None) {
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                // The length limit counts 32-bit units, so 1 << 20 allows 4 MiB. True deletes the
                // property once it has been read completely.
                XGetWindowProperty(display, receiver, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                   &count, &after, &data);
                if (data) {
                    out.assign(reinterpret_cast<char*>(data), count);
                    XFree(data);
                }
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XDestroyWindow(display, receiver);
    return out;
}

} // namespace

TEST_F(FatalErrorWindowX11, OpensCentredOnTheWorkAreaAndClosesOnRequest) {
    Seen seen;
    // Runs inside showFatalErrorWindow. The values are copied out first and the close request
    // comes last, because the modal call returns only after the window has closed.
    platform::setErrorWindowShownHook([&](ErrorWindowProbe& probe) {
        ++seen.calls;
        seen.workRight = probe.workRight();
        seen.workBottom = probe.workBottom();
        seen.rect = probe.windowRect();
        seen.title = probe.title();
        probe.requestClose();
    });
    CError list = twoLineList();
    showFatalErrorWindow(&list); // returns only once the window has closed
    EXPECT_EQ(list, nullptr);
    ASSERT_EQ(seen.calls, 1);
    EXPECT_GT(seen.workRight, 0);
    // The expected place is computed from the work area the probe reported, so the test holds for
    // whatever screen size the display has.
    EXPECT_EQ(seen.rect, platform::errorWindowPlacement(seen.workRight, seen.workBottom));
    EXPECT_EQ(seen.title, "Brumtal Application Message");

    // A later call shows a new window.
    showFatalErrorWindow(nullptr);
    // The hook is still installed, so it counts and closes this second window too; a null list is
    // accepted.
    EXPECT_EQ(seen.calls, 2);
}

TEST_F(FatalErrorWindowX11, CtrlInsertCopiesTheDetails) {
    // Both live outside the hook because the thread goes on after the hook has returned. The
    // thread writes clip, and the test reads it only after the join.
    std::string clip;
    std::thread user;
    platform::setErrorWindowShownHook([&](ErrorWindowProbe& probe) {
        const Window window = Window(probe.windowId());
        // The "user" works on a connection of its own while the window's
        // modal loop answers on this thread.
        user = std::thread([window, &clip] {
            Display* display = XOpenDisplay(nullptr);
            if (!display)
                return;
            // A synthetic Ctrl+Insert sent straight to the window, so it needs no keyboard focus.
            // The keycode is looked up because it depends on the server's keyboard mapping.
            XEvent key{};
            key.xkey.type = KeyPress;
            key.xkey.display = display;
            key.xkey.window = window;
            key.xkey.root = DefaultRootWindow(display);
            key.xkey.state = ControlMask;
            key.xkey.keycode = XKeysymToKeycode(display, XK_Insert);
            key.xkey.same_screen = True;
            XSendEvent(display, window, False, KeyPressMask, &key);
            XFlush(display);
            const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
            // Up to a minute: the window's thread may run late on a loaded machine.
            for (int i = 0; i < 12000 && XGetSelectionOwner(display, clipboard) != window; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Must come before the close message: the window owns the selection and can answer the
            // request only while its loop runs.
            clip = readClipboard(display);

            XEvent close{};
            close.xclient.type = ClientMessage;
            close.xclient.window = window;
            close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
            close.xclient.format = 32;
            close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
            // With an empty event mask the server delivers the message to the client that created
            // the window. No XFlush is needed, as XCloseDisplay sends what is still queued.
            XSendEvent(display, window, False, NoEventMask, &close);
            XCloseDisplay(display);
        });
    });
    CError list = twoLineList();
    showFatalErrorWindow(&list);
    // If the hook never ran, no thread was started and join would throw.
    ASSERT_TRUE(user.joinable());
    user.join();
    EXPECT_EQ(clip, "Something failed.\r\nSources/Core/CObject( 1106 ) // plugin.modMain\r\n");
}
