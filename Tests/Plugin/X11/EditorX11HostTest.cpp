// The shipped editor of Morvelance.so in a host's window on the X11 backend
// (under Xvfb): the host makes a window on its own connection and gives its
// id to effEditOpen; the editor must be a child of it (XQueryTree), idle,
// resize through its resize handle up to the host's sizeWindow, switch A/B
// on clicks, pass a knob drag to the host as one gesture and step the knob
// with the wheel, close without leaving a window behind and open again. Input
// is sent from the test's own connection (XSendEvent), the pointer moved
// with XWarpPointer so that the editor's pointer queries agree.
#include "X11HostFixture.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brm::vsthost {
namespace editor_x11_host_test {
namespace {

/// Temporary application-data folders; the X11 backend.
class X11PluginEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/brm-plugin-x11-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        std::filesystem::create_directories(m_root / "user");
        std::filesystem::create_directories(m_root / "common");
        ::setenv("BRM_USER_DATA_DIR", (m_root / "user").c_str(), 1);
        ::setenv("BRM_COMMON_DATA_DIR", (m_root / "common").c_str(), 1);
        ::unsetenv("BRM_WINDOW_BACKEND");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

private:
    std::filesystem::path m_root;
};
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new X11PluginEnvironment);

class X11EditorTest : public X11HostTest {
protected:
    /// The host window's children.
    std::vector<Window> children() { return childrenOf(host); }
    void geometry(Window w, int& width, int& height) {
        Window root = 0;
        int x = 0, y = 0;
        unsigned int cw = 0, ch = 0, border = 0, depth = 0;
        width = height = 0;
        if (XGetGeometry(display, w, &root, &x, &y, &cw, &ch, &border, &depth)) {
            width = int(cw);
            height = int(ch);
        }
    }

    // ---- input at the editor window's client (x, y) ----
    void pointerEvent(int type, int x, int y, unsigned int button, unsigned int state) {
        X11HostTest::pointerEvent(editorWindow, type, x, y, button, state);
    }
    void moveTo(int x, int y, bool held = false) { pointerEvent(MotionNotify, x, y, 0, held ? Button1Mask : 0); }
    void press(int x, int y) { pointerEvent(ButtonPress, x, y, Button1, 0); }
    void release(int x, int y) { pointerEvent(ButtonRelease, x, y, Button1, Button1Mask); }

    /// Opens the editor and finds its window among the host's children.
    void openEditor() {
        ASSERT_TRUE(open());
        idleFor(100);
        const std::vector<Window> kids = children();
        ASSERT_EQ(kids.size(), 1u) << "the editor is the host window's one child";
        editorWindow = kids[0];
    }

    Window editorWindow = 0;
};

TEST_F(X11EditorTest, TheEditorIsAChildOfTheHostsWindowAndGoesWithClose) {
    EXPECT_EQ(instance->effect()->flags, 0x1031);
    vst::ERect* rect = nullptr;
    ASSERT_EQ(instance->dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right, 770);
    EXPECT_EQ(rect->bottom, 690);
    EXPECT_TRUE(children().empty());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(openEditor());
        int width = 0, height = 0;
        geometry(editorWindow, width, height);
        EXPECT_EQ(width, 770);
        EXPECT_EQ(height, 690);
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(display, editorWindow, &attributes));
        EXPECT_EQ(attributes.map_state, IsViewable);
        // The picture request belongs to the Offscreen backend.
        EditorPictureRequest picture;
        EXPECT_FALSE(editor->pictureState(picture));
        instance->dispatch(vst::effEditClose);
        EXPECT_TRUE(children().empty()) << "the editor's window went with close";
    }
}

TEST_F(X11EditorTest, DraggingTheResizeHandleResizesTheEditorAndTellsTheHost) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    const EditorDriver::Box handle = editor->view(kResizeHandlePath);
    ASSERT_GT(handle.width, 0);
    const int x = handle.centerX(), y = handle.centerY();
    moveTo(x, y);
    idleFor(20);
    press(x, y);
    idleFor(20);
    for (int step = 1; step <= 4; ++step) {
        moveTo(x + 15 * step, y + 10 * step, true);
        idleFor(30);
    }
    idleFor(200);
    release(x + 60, y + 40);
    idleFor(150);
    EXPECT_GE(instance->counters().sizeWindow.load(), 1);
    EXPECT_EQ(instance->counters().lastWidth.load(), 830);
    EXPECT_EQ(instance->counters().lastHeight.load(), 730);
    int width = 0, height = 0;
    geometry(editorWindow, width, height);
    EXPECT_EQ(width, 830);
    EXPECT_EQ(height, 730);
    instance->dispatch(vst::effEditClose);
    EXPECT_TRUE(children().empty());
}

TEST_F(X11EditorTest, ClicksOnTheABButtonSwitchBetweenTheTwoSettings) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    const EditorDriver::Box ab = editor->view(kABButtonPath);
    ASSERT_GT(ab.width, 0);
    // Clicks apart in time and place, so that none is a double click.
    int side = -6;
    auto click = [&] {
        idleFor(550);
        const int x = ab.centerX() + side, y = ab.centerY();
        side = -side;
        moveTo(x, y);
        idleFor(20);
        press(x, y);
        idleFor(20);
        release(x, y);
        idleFor(50);
    };
    // The first switch makes B a copy of A; the host then moves the output
    // gain of group 1 (parameter 7) in B only.
    vst::AEffect* e = instance->effect();
    const float inA = e->getParameter(e, 7);
    const float inB = inA > 0.5f ? 0.25f : 0.75f;
    click();
    EXPECT_NEAR(e->getParameter(e, 7), inA, 1e-6);
    e->setParameter(e, 7, inB);
    click();
    EXPECT_NEAR(e->getParameter(e, 7), inA, 1e-6) << "A is active";
    click();
    EXPECT_NEAR(e->getParameter(e, 7), inB, 1e-6) << "B is active";
}

TEST_F(X11EditorTest, AKnobDragReachesTheHostAsOneGestureAndTheWheelStepsIt) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    const EditorDriver::Box knob = editor->view(kOutGainKnobPath);
    ASSERT_GT(knob.width, 0);
    vst::AEffect* e = instance->effect();
    const float before = e->getParameter(e, kOutGainParam);
    instance->clearEdits();
    const int x = knob.centerX(), y = knob.centerY();
    moveTo(x, y);
    idleFor(20);
    press(x, y);
    idleFor(20);
    for (int step = 1; step <= 6; ++step) {
        moveTo(x, y - 8 * step, true);
        idleFor(30);
    }
    release(x, y - 48);
    idleFor(100);
    const float after = e->getParameter(e, kOutGainParam);
    EXPECT_NE(after, before);
    const std::vector<VstInstance::Edit> edits = instance->edits();
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front().opcode, vst::audioMasterBeginEdit);
    EXPECT_EQ(edits.front().index, kOutGainParam);
    EXPECT_EQ(edits.back().opcode, vst::audioMasterEndEdit);
    for (size_t i = 1; i + 1 < edits.size(); ++i)
        EXPECT_EQ(edits[i].opcode, vst::audioMasterAutomate) << i;
    EXPECT_NEAR(edits[edits.size() - 2].value, after, 1e-6);

    // One wheel notch up (button 4) and one down (button 5) over the knob.
    moveTo(x, y);
    idleFor(50);
    pointerEvent(ButtonPress, x, y, Button4, 0);
    idleFor(50);
    const float up = e->getParameter(e, kOutGainParam);
    EXPECT_GT(up, after);
    pointerEvent(ButtonPress, x, y, Button5, 0);
    idleFor(50);
    EXPECT_NEAR(e->getParameter(e, kOutGainParam), after, 1e-4);
    instance->dispatch(vst::effEditClose);
    EXPECT_TRUE(children().empty());
}

// The output gain's value field under its knob: a single click opens the
// in-place edit box over it, "1", "0" and Return sent as key events set the
// parameter. The output gain runs from -12 to 12 dB (the shared document)
// evenly in decibels on its normalised scale: the host sees (10 + 12) / 24.
TEST_F(X11EditorTest, AValueTypedIntoAReadOutsEditBoxSetsTheParameter) {
    constexpr const char* kField = "graph-area.knob-panel.outgain.knob.readout";
    constexpr float kTyped = (10.0f + 12.0f) / 24.0f;
    ASSERT_NO_FATAL_FAILURE(openEditor());
    const EditorDriver::Box field = editor->view(kField);
    ASSERT_GT(field.width, 0) << "the value field is laid out";
    vst::AEffect* e = instance->effect();
    ASSERT_GT(std::abs(e->getParameter(e, kOutGainParam) - kTyped), 0.01f) << "the value changes";
    const int x = field.centerX(), y = field.centerY();
    moveTo(x, y);
    idleFor(20);
    press(x, y);
    idleFor(20);
    release(x, y);
    idleFor(100);
    EXPECT_GT(editor->view(std::string(kField) + ".temp-editbox").width, 0) << "the edit box is open";

    instance->clearEdits();
    auto key = [&](KeySym sym) {
        XEvent event{};
        XKeyEvent& k = event.xkey;
        k.window = editorWindow;
        k.root = DefaultRootWindow(display);
        k.time = CurrentTime;
        k.x = x;
        k.y = y;
        k.same_screen = True;
        k.keycode = XKeysymToKeycode(display, sym);
        ASSERT_NE(k.keycode, 0u) << "the server's keymap has the key";
        k.type = KeyPress;
        XSendEvent(display, editorWindow, True, KeyPressMask, &event);
        k.type = KeyRelease;
        XSendEvent(display, editorWindow, True, KeyReleaseMask, &event);
        idleFor(20);
    };
    ASSERT_NO_FATAL_FAILURE(key(XK_1));
    ASSERT_NO_FATAL_FAILURE(key(XK_0));
    ASSERT_NO_FATAL_FAILURE(key(XK_Return));
    idleFor(100);

    EXPECT_EQ(editor->view(std::string(kField) + ".temp-editbox").width, 0) << "Return closed the edit box";
    EXPECT_NEAR(e->getParameter(e, kOutGainParam), kTyped, 1e-5);
    int automations = 0;
    for (const VstInstance::Edit& edit : instance->edits())
        if (edit.opcode == vst::audioMasterAutomate) {
            EXPECT_EQ(edit.index, kOutGainParam);
            EXPECT_NEAR(edit.value, kTyped, 1e-5);
            ++automations;
        }
    EXPECT_GE(automations, 1) << "the host heard of the change";
    instance->dispatch(vst::effEditClose);
    EXPECT_TRUE(children().empty());
}

// Every top-level window of the editor (the settings, routing and preset
// manager windows, the ones opened from them) takes the window manager's
// close request (WM_DELETE_WINDOW, as Alt+F4 sends it) and Escape as its own
// close, and carries its title from the document in WM_NAME and
// _NET_WM_NAME.
TEST_F(X11EditorTest, EveryTopLevelWindowClosesOnTheCloseRequestAndOnEscapeAndCarriesItsTitle) {
    ASSERT_NO_FATAL_FAILURE(openEditor());
    struct Case {
        const char* opener;       // the button that opens the window
        const char* openerWindow; // its window ("window-position-id"; empty: the main window)
        const char* openerButton; // the main window's button that opens that window
        const char* window;       // the window's "window-position-id"
        const char* title;        // its title, or the title's start (ending in "- ")
    };
    const Case cases[] = {
        {"button-row.settings", "", "", "settings", "Information and Settings"},
        {"button-row.routing", "", "", "routing", "Routing"},
        {"button-row.preset-manager", "", "", "preset-manager", "Preset Manager - "},
        {"row-windows.whats-new", "settings", "button-row.settings", "whatsnew", "What's New"},
        {"row-windows.global-settings", "settings", "button-row.settings", "global-settings",
         "Global Plug-In Settings"},
        {"channel-labels", "routing", "button-row.routing", "chanlabels", "Channel Labels"},
        {"group-names", "routing", "button-row.routing", "groupnames", "Group Names"},
    };
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    auto property = [&](Window w, Atom name, Atom type) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(display, w, name, 0, 256, False, type, &actual, &format, &count, &after, &data) ==
                Success &&
            data != nullptr) {
            if (actual == type && format == 8)
                out.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        return out;
    };
    auto isOpen = [&](const char* window) { return editor->view("window-status", window).width > 0; };
    auto waitFor = [&](const char* window, bool open) {
        // Up to a minute: a loaded machine may take seconds to map a window.
        for (int waited = 0; waited < 60000 && isOpen(window) != open; waited += 30)
            idleFor(30);
        return isOpen(window) == open;
    };
    auto clickView = [&](const char* path, const char* window) {
        const EditorDriver::Box b = editor->view(path, window);
        ASSERT_GT(b.width, 0) << path << " is laid out";
        // Clicks apart in time, so that none is a double click.
        idleFor(400);
        const Window w = b.windowId != 0 ? Window(b.windowId) : editorWindow;
        X11HostTest::pointerEvent(w, MotionNotify, b.centerX(), b.centerY(), 0, 0);
        idleFor(20);
        X11HostTest::pointerEvent(w, ButtonPress, b.centerX(), b.centerY(), Button1, 0);
        idleFor(20);
        X11HostTest::pointerEvent(w, ButtonRelease, b.centerX(), b.centerY(), Button1, Button1Mask);
        idleFor(50);
    };
    for (const Case& c : cases)
        for (const bool escape : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.window << (escape ? ": Escape" : ": WM_DELETE_WINDOW"));
            if (*c.openerWindow != '\0' && !isOpen(c.openerWindow)) {
                ASSERT_NO_FATAL_FAILURE(clickView(c.openerButton, ""));
                ASSERT_TRUE(waitFor(c.openerWindow, true)) << "the window of the opener opened";
            }
            ASSERT_NO_FATAL_FAILURE(clickView(c.opener, c.openerWindow));
            ASSERT_TRUE(waitFor(c.window, true)) << "the window opened";
            idleFor(100);
            const Window w = Window(editor->view("window-status", c.window).windowId);
            ASSERT_NE(w, 0u);
            const std::string title = c.title;
            const bool prefix = title.size() >= 2 && title.compare(title.size() - 2, 2, "- ") == 0;
            for (const auto& [name, type] : {std::pair{XA_WM_NAME, XA_STRING}, std::pair{netName, utf8}}) {
                const std::string shown = property(w, name, type);
                if (prefix) {
                    EXPECT_EQ(shown.substr(0, title.size()), title) << "shown: " << shown;
                    EXPECT_GT(shown.size(), title.size()) << "shown: " << shown;
                } else {
                    EXPECT_EQ(shown, title);
                }
            }
            if (escape) {
                // The window manager gives it the focus (a person's click
                // on it does), then Escape.
                XSetInputFocus(display, w, RevertToParent, CurrentTime);
                idleFor(100);
                XEvent event{};
                XKeyEvent& k = event.xkey;
                k.window = w;
                k.root = DefaultRootWindow(display);
                k.time = CurrentTime;
                k.same_screen = True;
                k.keycode = XKeysymToKeycode(display, XK_Escape);
                ASSERT_NE(k.keycode, 0u);
                k.type = KeyPress;
                XSendEvent(display, w, True, KeyPressMask, &event);
                k.type = KeyRelease;
                XSendEvent(display, w, True, KeyReleaseMask, &event);
            } else {
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = w;
                event.xclient.message_type = protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = long(deleteWindow);
                event.xclient.data.l[1] = CurrentTime;
                XSendEvent(display, w, False, NoEventMask, &event);
            }
            XSync(display, False);
            EXPECT_TRUE(waitFor(c.window, false)) << "the window closed";
            if (*c.openerWindow != '\0') {
                EXPECT_TRUE(isOpen(c.openerWindow)) << "the window it was opened from stays";
            }
        }
    EXPECT_GT(editor->view("window-status").width, 0) << "the editor stays";
}

} // namespace
} // namespace editor_x11_host_test
} // namespace brm::vsthost
