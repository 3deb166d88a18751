// The table of a person's gestures on the shipped editor (EditorGestureTable.h)
// in a host's window on the X11 backend, under Xvfb: the pointer and the
// buttons are sent from the test's own connection (XSendEvent, the pointer
// moved there first with XWarpPointer so that the editor's pointer queries
// agree), Alt is held through the XTest extension when the server has it,
// and the picture is read back from the editor's window (XGetImage).
#include "../EditorGestureTable.h"
#include "X11HostFixture.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <dlfcn.h>
#include <vector>

namespace brm::vsthost {
namespace editor_x11_gesture_test {
namespace {

/// XTest's key event, looked up at run time (the extension's client library
/// is present without its headers); null when missing.
using FakeKeyEvent = int (*)(Display*, unsigned int, Bool, unsigned long);

class X11Backend : public gestures::Backend {
public:
    X11Backend(Display* display, Window window, EditorDriver& editor)
        : m_display(display), m_window(window), m_editor(editor) {
        // Kept loaded: the extension hooks itself into the display, which
        // outlives this object.
        m_xtest = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (m_xtest != nullptr)
            m_fakeKey = reinterpret_cast<FakeKeyEvent>(::dlsym(m_xtest, "XTestFakeKeyEvent"));
        int opcode = 0, event = 0, error = 0;
        if (!XQueryExtension(m_display, "XTEST", &opcode, &event, &error))
            m_fakeKey = nullptr;
    }

    void target(const std::string&, const EditorDriver::Box& place) override {
        // The main window's id is the host's child; every window has its own.
        if (place.windowId != 0)
            m_window = Window(place.windowId);
    }
    void moveTo(int x, int y, bool held) override { send(MotionNotify, x, y, 0, held ? Button1Mask : 0); }
    void press(int x, int y, int button, unsigned modifiers) override {
        holdAlt(modifiers & gestures::kAlt, true);
        send(ButtonPress, x, y, xButton(button), state(modifiers));
    }
    void release(int x, int y, int button, unsigned modifiers) override {
        send(ButtonRelease, x, y, xButton(button),
             state(modifiers) | (button == gestures::kRight ? Button3Mask : Button1Mask));
        holdAlt(modifiers & gestures::kAlt, false);
    }
    void wheel(int x, int y, int notches) override {
        const unsigned int button = notches > 0 ? Button4 : Button5;
        for (int i = 0; i < (notches > 0 ? notches : -notches); ++i) {
            send(ButtonPress, x, y, button, 0);
            send(ButtonRelease, x, y, button, 0);
        }
    }
    void idleFor(int ms) override {
        const auto start = std::chrono::steady_clock::now();
        XSync(m_display, False);
        m_editor.idleFor(ms);
        addLag(start, ms);
    }
    std::vector<uint8_t> picture(int32_t& width, int32_t& height) override {
        XSync(m_display, False);
        XWindowAttributes attributes{};
        width = height = 0;
        if (!XGetWindowAttributes(m_display, m_window, &attributes))
            return {};
        XImage* image = XGetImage(m_display, m_window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                  AllPlanes, ZPixmap);
        if (image == nullptr)
            return {};
        std::vector<uint8_t> pixels;
        if (image->bits_per_pixel == 32) {
            width = attributes.width;
            height = attributes.height;
            pixels.resize(size_t(width) * size_t(height) * 4);
            for (int32_t row = 0; row < height; ++row)
                std::memcpy(pixels.data() + size_t(row) * size_t(width) * 4,
                            image->data + size_t(row) * size_t(image->bytes_per_line), size_t(width) * 4);
        }
        XDestroyImage(image);
        return pixels;
    }
    bool canHoldAlt() const override { return m_fakeKey != nullptr; }
    int64_t nowMs() override { return Backend::nowMs() - m_lagMs; }
    /// The plug-in's windows shown on the screen (its mapped top-levels;
    /// other clients' windows on the shared display do not count).
    int windowCount() override { return int(processTopLevels(m_display, true).size()); }

private:
    /// Time the machine took beyond what a step asked for (an idle longer
    /// than its milliseconds, a send longer than one) is the machine's
    /// delay, not the person's: it is kept out of the events' stamps.
    void addLag(std::chrono::steady_clock::time_point start, int askedMs) {
        const int64_t took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (took > askedMs)
            m_lagMs += took - askedMs;
    }
    /// A pointer event at the window's client (x, y), the pointer moved
    /// there first; stamped with a running time in milliseconds, as the
    /// server stamps a person's events (double clicks are told by it). The
    /// time is the person's: the wall clock less the machine's delays, so
    /// two presses of a double click stay as far apart as the gesture
    /// meant however loaded the machine is.
    void send(int type, int x, int y, unsigned int button, unsigned int state) {
        const auto start = std::chrono::steady_clock::now();
        XWarpPointer(m_display, None, m_window, 0, 0, 0, 0, x, y);
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), x, y, &rootX, &rootY, &child);
        const Time now =
            Time((std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count() - m_lagMs) &
                 0xFFFFFFFF);
        XEvent e{};
        e.type = type;
        if (type == MotionNotify) {
            XMotionEvent& m = e.xmotion;
            m.window = m_window;
            m.root = DefaultRootWindow(m_display);
            m.time = now;
            m.x = x;
            m.y = y;
            m.x_root = rootX;
            m.y_root = rootY;
            m.state = state;
            m.same_screen = True;
            XSendEvent(m_display, m_window, True, PointerMotionMask, &e);
        } else {
            XButtonEvent& b = e.xbutton;
            b.window = m_window;
            b.root = DefaultRootWindow(m_display);
            b.time = now;
            b.x = x;
            b.y = y;
            b.x_root = rootX;
            b.y_root = rootY;
            b.state = state;
            b.button = button;
            b.same_screen = True;
            XSendEvent(m_display, m_window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        }
        XSync(m_display, False);
        addLag(start, 1);
    }
    static unsigned int xButton(int button) { return button == gestures::kRight ? Button3 : Button1; }
    static unsigned int state(unsigned modifiers) {
        return ((modifiers & gestures::kShift) ? ShiftMask : 0) | ((modifiers & gestures::kCtrl) ? ControlMask : 0) |
               ((modifiers & gestures::kAlt) ? Mod1Mask : 0);
    }
    /// Alt is read from the server's own key state, which sent events do
    /// not change: it is pressed through XTest.
    void holdAlt(bool wanted, bool down) {
        if (!wanted || m_fakeKey == nullptr)
            return;
        const KeyCode code = XKeysymToKeycode(m_display, XK_Alt_L);
        if (code == 0)
            return;
        m_fakeKey(m_display, code, down ? True : False, CurrentTime);
        XSync(m_display, False);
    }

    Display* m_display;
    Window m_window;
    EditorDriver& m_editor;
    void* m_xtest = nullptr;
    FakeKeyEvent m_fakeKey = nullptr;
    int64_t m_lagMs = 0;
};

class X11GestureTest : public X11HostTest {
protected:
    /// Opens the editor with the audio running and runs the rows.
    void runOnTheEditor(const std::vector<gestures::Row>& rows) {
        instance->setSampleRate(44100.0f);
        instance->setBlockSize(512);
        ASSERT_TRUE(instance->setProcessPrecision(0));
        instance->resume();
        ASSERT_TRUE(open());
        idleFor(100);
        const std::vector<Window> kids = childrenOf(host);
        ASSERT_EQ(kids.size(), 1u) << "the editor is the host window's one child";
        idleFor(300);
        X11Backend backend(display, kids[0], *editor);
        gestures::Context context(*instance, *editor, backend);
        gestures::runRows(context, rows);
        instance->suspend();
    }
};

TEST_F(X11GestureTest, TheEnvelopeEditorAnswersAPersonsGestures) { runOnTheEditor(gestures::envelopeEditorRows()); }

TEST_F(X11GestureTest, TheKnobPanelAndTheButtonRowAnswerAPersonsGestures) { runOnTheEditor(gestures::controlRows()); }

TEST_F(X11GestureTest, TheSettingsWindowAnswersAPersonsGestures) { runOnTheEditor(gestures::settingsWindowRows()); }

TEST_F(X11GestureTest, ThePresetManagerAnswersAPersonsGestures) { runOnTheEditor(gestures::presetManagerRows()); }

TEST_F(X11GestureTest, TheScaleButtonsTheHistoryListAndTheUnderlayAnswerAPersonsGestures) {
    runOnTheEditor(gestures::mainWindowMoreRows());
}

TEST_F(X11GestureTest, HoverOverlaysGoWhenThePointerLeavesAfterAClickOrADrag) {
    runOnTheEditor(gestures::hoverLeaveRows());
}

/// A stand-in "zenity" first on PATH: "--version" answers a version; any
/// other call prints the path written in the file "answer" beside it, as a
/// person's choice in the dialog.
class X11PresetFileGestureTest : public X11GestureTest {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brm-gesture-dialog-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        {
            std::ofstream script(m_folder + "/zenity");
            script << "#!/bin/sh\n"
                      "if [ \"$1\" = \"--version\" ]; then echo 3.44.0; exit 0; fi\n"
                      "cat \"$(dirname \"$0\")/answer\"\n";
        }
        ::chmod((m_folder + "/zenity").c_str(), 0700);
        const char* path = std::getenv("PATH");
        m_savedPath = path ? path : "/usr/bin:/bin";
        ::setenv("PATH", (m_folder + ":" + m_savedPath).c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(X11GestureTest::SetUp());
    }
    void TearDown() override {
        X11GestureTest::TearDown();
        if (!m_folder.empty()) {
            ::setenv("PATH", m_savedPath.c_str(), 1);
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }
    std::string m_folder;
    std::string m_savedPath;
};

TEST_F(X11PresetFileGestureTest, ThePresetManagersSaveAndLoadGoThroughTheFileDialog) {
    runOnTheEditor(gestures::presetFileRows(m_folder + "/answer", m_folder + "/saved.cpf"));
}

} // namespace
} // namespace editor_x11_gesture_test
} // namespace brm::vsthost
