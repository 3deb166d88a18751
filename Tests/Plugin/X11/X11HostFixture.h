#pragma once
// The X11 host of the editor tests (under Xvfb): the test's own connection
// makes the host's window, loads Morvelance.so through its VST 2.4 entry and
// opens the plug-in; input goes to the editor's windows from that connection
// (XSendEvent), with the pointer moved there first (XWarpPointer) so that the
// editor's pointer queries agree.
#include "../EditorHostSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace brm::vsthost {

/// Ignores X errors on one connection while it lives; other connections'
/// errors go to the handler it replaced. A scan of the root's children races
/// every other client on the display (other tests run beside this one): a
/// window listed by the tree query may be gone by the next request on it.
class IgnoredXErrors {
public:
    explicit IgnoredXErrors(Display* display) : m_display(display) {
        XSync(m_display, False);
        s_display = m_display;
        s_previous = XSetErrorHandler(&handler);
    }
    ~IgnoredXErrors() {
        XSync(m_display, False);
        XSetErrorHandler(s_previous);
        s_display = nullptr;
    }
    IgnoredXErrors(const IgnoredXErrors&) = delete;
    IgnoredXErrors& operator=(const IgnoredXErrors&) = delete;

private:
    static int handler(Display* display, XErrorEvent* error) {
        if (display == s_display)
            return 0;
        return s_previous ? s_previous(display, error) : 0;
    }
    Display* m_display;
    static inline Display* s_display = nullptr;
    static inline XErrorHandler s_previous = nullptr;
};

/// The root's children that carry this process's id (_NET_WM_PID), with
/// `viewableOnly` only those shown: the plug-in's top-level windows, never
/// another client's (a host window carries no id).
inline std::vector<Window> processTopLevels(Display* display, bool viewableOnly) {
    std::vector<Window> out;
    IgnoredXErrors ignored(display);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *list = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &list, &count))
        return out;
    for (unsigned int i = 0; i < count; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, list[i], pidAtom, 0, 1, False, AnyPropertyType, &type, &format, &n, &after,
                               &data) != Success)
            continue; // gone meanwhile
        const bool ours =
            data != nullptr && format == 32 && n == 1 && *reinterpret_cast<const long*>(data) == long(getpid());
        if (data)
            XFree(data);
        if (!ours)
            continue;
        XWindowAttributes attributes{};
        if (viewableOnly &&
            (!XGetWindowAttributes(display, list[i], &attributes) || attributes.map_state != IsViewable))
            continue;
        out.push_back(list[i]);
    }
    if (list)
        XFree(list);
    return out;
}

/// A display connection and a window of the host's own, kept open as a real
/// host keeps them. The connection survives its server: its I/O errors mark
/// it lost and return (an exit handler of its own, and a process I/O error
/// handler that passes other connections' errors to the one it replaced).
class HostDisplay {
public:
    HostDisplay() = default;
    ~HostDisplay() { close(); }
    HostDisplay(const HostDisplay&) = delete;
    HostDisplay& operator=(const HostDisplay&) = delete;

    /// Connects to $DISPLAY and maps a window of width × height.
    bool open(int width = 1100, int height = 900) {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return false;
        XSetIOErrorExitHandler(display, &exitHandler, this);
        const XIOErrorHandler previous = XSetIOErrorHandler(&ioHandler);
        if (previous != &ioHandler)
            s_previous = previous;
        s_guarded = display;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 30, unsigned(width), unsigned(height), 0,
                                     0, 0x202020);
        XSelectInput(display, window, StructureNotifyMask);
        XMapWindow(display, window);
        XSync(display, False);
        return true;
    }
    /// Closes the connection (a lost one only frees what Xlib holds).
    void close() {
        if (display == nullptr)
            return;
        if (!lost)
            XDestroyWindow(display, window);
        XCloseDisplay(display);
        if (s_guarded == display)
            s_guarded = nullptr;
        display = nullptr;
        window = 0;
    }
    /// A window's children (XQueryTree), after the server has caught up.
    std::vector<Window> childrenOf(Window parent) {
        std::vector<Window> out;
        if (lost)
            return out;
        XSync(display, False);
        Window root = 0, up = 0, *list = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, parent, &root, &up, &list, &count)) {
            out.assign(list, list + count);
            if (list)
                XFree(list);
        }
        return out;
    }
    /// Top-level windows that carry this process's id (_NET_WM_PID): the
    /// plug-in's own, since the host's window carries none.
    int topLevelsOfThisProcess() { return lost ? 0 : int(processTopLevels(display, false).size()); }

    Display* display = nullptr;
    Window window = 0;
    bool lost = false;

private:
    static void exitHandler(Display*, void* self) { static_cast<HostDisplay*>(self)->lost = true; }
    static int ioHandler(Display* d) {
        if (d != nullptr && d == s_guarded)
            return 0; // the exit handler follows
        return s_previous ? s_previous(d) : 0;
    }
    static inline Display* s_guarded = nullptr;
    static inline XIOErrorHandler s_previous = nullptr;
};

class X11HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        host = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 30, 1100, 900, 0, 0, 0x202020);
        XSelectInput(display, host, StructureNotifyMask);
        XMapWindow(display, host);
        XSync(display, False);
        ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error();
        instance = VstInstance::create(library);
        ASSERT_NE(instance, nullptr);
        instance->dispatch(vst::effOpen);
        editor = std::make_unique<EditorDriver>(*instance);
    }
    void TearDown() override {
        if (instance && instance->effect()) {
            instance->dispatch(vst::effEditClose);
            instance->close();
        }
        editor.reset();
        instance.reset();
        library.close();
        if (display) {
            XDestroyWindow(display, host);
            XCloseDisplay(display);
            display = nullptr;
        }
    }

    /// effEditOpen with the host's window as the parent.
    bool open() { return instance->dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(host))) == 1; }
    /// A window's children (XQueryTree), after the server has caught up.
    std::vector<Window> childrenOf(Window window) {
        XSync(display, False);
        Window root = 0, parent = 0, *list = nullptr;
        unsigned int count = 0;
        std::vector<Window> out;
        if (XQueryTree(display, window, &root, &parent, &list, &count)) {
            out.assign(list, list + count);
            if (list)
                XFree(list);
        }
        return out;
    }
    /// Idles, letting the X server and the editor's timers work.
    void idleFor(int ms) {
        XSync(display, False);
        editor->idleFor(ms);
    }
    /// A pointer event (MotionNotify, ButtonPress or ButtonRelease) at
    /// `window`'s client (x, y), the pointer moved there first.
    void pointerEvent(Window window, int type, int x, int y, unsigned int button, unsigned int state) {
        XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        XEvent e{};
        e.type = type;
        if (type == MotionNotify) {
            XMotionEvent& m = e.xmotion;
            m.window = window;
            m.root = DefaultRootWindow(display);
            m.time = CurrentTime;
            m.x = x;
            m.y = y;
            m.x_root = rootX;
            m.y_root = rootY;
            m.state = state;
            m.same_screen = True;
            XSendEvent(display, window, True, PointerMotionMask, &e);
        } else {
            XButtonEvent& b = e.xbutton;
            b.window = window;
            b.root = DefaultRootWindow(display);
            b.time = CurrentTime;
            b.x = x;
            b.y = y;
            b.x_root = rootX;
            b.y_root = rootY;
            b.state = state;
            b.button = button;
            b.same_screen = True;
            XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        }
        XSync(display, False);
    }

    Display* display = nullptr;
    Window host = 0;
    VstLibrary library;
    std::unique_ptr<VstInstance> instance;
    std::unique_ptr<EditorDriver> editor;
};

} // namespace brm::vsthost
