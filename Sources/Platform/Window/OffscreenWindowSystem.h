#pragma once
// The Offscreen window system: a WindowSystem without a display, for tests
// and for drawing the editor into a picture.
//
// It records every call that acts (refused ones with " refused") in order as
// one line of text (the most recent kCallLogLimit lines: an editor drawn here
// for hours logs a few lines per paint), keeps each window's painted pixels as a 32-bit image,
// and models a screen that tests set up: the desktop, monitors with their
// work areas, foreign windows (a host's window), the stacking of top-level
// windows, the pointer and the keys held. Input is injected: pointer moves,
// button presses and releases, wheel turns and keys are queued with the time
// of the clock in force and routed when pump() delivers them, as a window
// system routes them (the capture, else the topmost window under the
// pointer; keys to the key target, else their ordinary way, which this
// layer's windows never see). Activation, focus and close messages are only
// sent when a test posts them; the calls of the interface send nothing of the
// kind. What the interface promises of its calls holds here: a paint per
// invalidated (or newly shown or resized) window per pump, one move after
// setCursorPos, one leave per trackLeave.
//
// A new window is placed on top of its siblings. A window's image is the
// size of its client area, all zero until painted; a new size keeps the
// overlapping pixels. The default screen is one 1920 × 1080 monitor whose
// work area is all of it, with the pointer at (0, 0).
//
// Threads: as the interface (the injection and inspection calls included,
// which tests make on the UI thread).
#include "Platform/Window/NativeWindow.h"
#include "Platform/Window/WindowModel.h"

#include <string>
#include <string_view>
#include <vector>

namespace brm::platform {

class OffscreenWindowSystem final : public WindowSystem {
public:
    OffscreenWindowSystem();
    ~OffscreenWindowSystem() override;
    OffscreenWindowSystem(const OffscreenWindowSystem&) = delete;
    OffscreenWindowSystem& operator=(const OffscreenWindowSystem&) = delete;

    // ---- WindowSystem ----
    int createWindow(const WindowParams& params, WindowHandle& window) override;
    bool destroy(WindowHandle window) override;
    bool show(WindowHandle window, bool activate) override;
    bool setTitle(WindowHandle window, const std::u16string& title) override;
    bool setUserData(WindowHandle window, void* data) override;
    void* userData(WindowHandle window) const override;
    bool setBounds(WindowHandle window, double x, double y, double width, double height, bool move) override;
    bool windowRect(WindowHandle window, Rect& rect) const override;
    Rect desktopRect() const override;
    bool workArea(const Rect& rect, Rect& area) const override;
    WindowHandle nextBelow(WindowHandle window) const override;
    bool invalidate(WindowHandle window, const Rect& rect) override;
    bool capture(WindowHandle window) override;
    void releaseCapture() override;
    bool trackLeave(WindowHandle window) override;
    bool setFocus(WindowHandle window) override;
    bool keyState(uint32_t virtualKey) const override;
    bool setKeyTarget(WindowHandle window) override;
    void clearKeyTarget() override;
    bool hasKeyTarget() const override;
    void setDoubleClickTime(uint32_t ms) override;
    bool cursorPos(int32_t& x, int32_t& y) const override;
    bool setCursorPos(double x, double y) override;
    int showCursor(WindowHandle window, bool show) override;
    int pump() override;
    int paint() override;
    void requestQuit() override;

    // ---- the screen tests set up (no message is sent) ----
    void setDesktop(const Rect& desktop);
    /// Adds a monitor with its work area (the first call replaces the
    /// default monitor).
    void addMonitor(const Rect& monitor, const Rect& workArea);
    void clearMonitors();
    /// A window of another program (a host's window) at a screen rectangle,
    /// placed on top of the top-level windows; a parent or owner for this
    /// layer's windows, and it hides what lies below it.
    WindowHandle addForeignWindow(const Rect& screenRect);
    /// Puts the listed top-level windows on top, in this order (topmost
    /// first); the others keep their order below them.
    void setStacking(const std::vector<WindowHandle>& topFirst);
    void setPointer(int32_t x, int32_t y);
    void setKeyDown(uint32_t virtualKey, bool down);
    /// Makes setKeyTarget refuse (as a system may).
    void setRefuseKeyTarget(bool refuse) { m_refuseKeyTarget = refuse; }

    // ---- injected input (queued now, delivered by pump) ----
    void movePointer(int32_t x, int32_t y);
    void pressButton(MouseButton button);
    void releaseButton(MouseButton button);
    void turnWheel(int32_t distance);
    /// A key going down or up with the UTF-16 units it produces (at most 8
    /// are kept) and whether it is a dead key.
    void pressKey(uint32_t virtualKey, std::u16string_view text = {}, bool isDeadKey = false);
    void releaseKey(uint32_t virtualKey, std::u16string_view text = {}, bool isDeadKey = false);
    /// Queues a message without a record (activation, application
    /// deactivation, close request, focus lost, mouse leave) for the window;
    /// false for other messages or an unknown window.
    bool post(WindowHandle window, uint32_t message, uint64_t wParam = 0);

    // ---- what tests read ----
    /// Most lines the call log holds. A call that finds it full first drops
    /// the older half, so the log keeps between half and all of this many of
    /// the latest calls.
    static constexpr size_t kCallLogLimit = size_t(1) << 16;
    const std::vector<std::string>& calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    /// Keys that took their ordinary way ("down 0x43", "up 0x43").
    const std::vector<std::string>& passedOnKeys() const { return m_passedOnKeys; }

    struct WindowInfo {
        std::string className;
        WindowHandle parent = 0;
        bool isChild = false;
        bool isPopup = false;
        bool isToolWindow = false;
        bool isVisible = false;
        bool isForeign = false;
        /// Screen pixels, or a child's place in its parent's client area.
        Rect bounds;
        std::u16string title;
    };
    /// False for a window that does not exist (or is destroyed).
    bool windowInfo(WindowHandle window, WindowInfo& info) const;

    /// A window's painted pixels: width × height pixels of blue, green, red,
    /// unused, rows top to bottom without padding.
    struct Image {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> pixels;
    };
    bool image(WindowHandle window, Image& image) const;
    /// The pending update rectangle (empty when none).
    Rect updateRect(WindowHandle window) const;

    WindowHandle captureWindow() const { return m_model.capture(); }
    WindowHandle focusWindow() const { return m_focus; }
    WindowHandle activeWindow() const { return m_model.active(); }
    WindowHandle keyTarget() const { return m_model.keyTarget(); }
    int cursorCounter() const { return m_model.cursorCounter(); }
    bool quitRequested() const { return m_model.quitRequested(); }
    /// This layer's live windows.
    int windowCount() const { return m_model.liveCount(); }
    /// Injected events not yet delivered.
    int pendingEvents() const;

    struct Window;
    struct Event;
    class Surface;

private:
    /// A window of the model (a foreign one too), or one of this layer's.
    Window* find(WindowHandle window) const;
    Window* ours(WindowHandle window) const;
    Rect screenRect(const Window& w) const;
    WindowHandle topmostAt(int32_t x, int32_t y) const;
    WindowHandle deepestAt(const Window& w, int32_t x, int32_t y) const;
    bool deliverEvent(const Event& e);
    int paintPending(); // one paint per shown window with an update rectangle
    bool deliverPointer(const Event& e);
    void queueLeave(WindowHandle window);
    void queueLeaves();
    void queuePointer(uint32_t message, MouseButton button, int32_t wheelDistance);
    void queueKey(bool down, uint32_t virtualKey, std::u16string_view text, bool isDeadKey);
    uint32_t heldState() const;
    void resizeImage(Window& w, int32_t width, int32_t height);
    void log(std::string line);

    WindowThread m_thread;
    WindowModel m_model;                  // the records and the state the windows share
    std::vector<WindowHandle> m_stacking; // top-level windows, topmost first
    std::vector<Event> m_queue;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_passedOnKeys;

    Rect m_desktop{0, 0, 1920, 1080};
    struct Monitor {
        Rect monitor;
        Rect workArea;
    };
    std::vector<Monitor> m_monitors;
    bool m_defaultMonitor = true;
    int32_t m_pointerX = 0;
    int32_t m_pointerY = 0;
    bool m_keys[kKeyCount] = {};
    bool m_refuseKeyTarget = false;

    WindowHandle m_focus = 0;
};

} // namespace brm::platform
