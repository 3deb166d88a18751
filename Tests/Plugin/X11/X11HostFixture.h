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

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace brm::vsthost {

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
    bool open() {
        return instance->dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(host))) == 1;
    }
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
