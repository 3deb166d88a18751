#pragma once
// The X11 window system: the editor's windows on an X display through libX11.
//
// One Display connection of our own, opened with the first window and closed
// after the last, used only on the layer's UI thread (queries made while no
// window exists open a connection for the call alone).
//
// Handles of our windows are numbers of this layer's own, counted from 2^32
// up and never given twice in the process's life, each mapped to its X
// window id on the connection of the day: a new connection may number its
// windows as an earlier one did, and a stale handle still names nothing. A
// foreign window (the host's) is named by its X id, which is below 2^32.
//
// - The main window is a child of the host's window; other windows are
//   top-level, undecorated (Motif hints), transient for their owner's
//   top-level window and off the taskbar unless asked for; pop-up lists are
//   override-redirect. WM_DELETE_WINDOW is the close request. Windows have no
//   background: nothing is erased, exposes and invalidations merge into one
//   paint per window per pump.
// - pump() syncs with the server, then delivers every queued event in order,
//   then one paint per window, then the thread's Dispatcher.
// - Keys reach this layer's windows only while a key target is set (key
//   events are selected then only, so without one they take their ordinary
//   way up to the host's window). The key target takes the input focus;
//   clearing it gives the focus back to the host's window.
// - setCursorPos warps the pointer, syncs and reads where the pointer went:
//   the motion the warp caused is folded into one move there, synthesised
//   when the server produced none.
// - While a window exists, the X CLIPBOARD selection is the clipboard backend
//   in force (Platform/Clipboard.h), used on the UI thread only: texts are
//   offered as UTF8_STRING, and another program's text (whole or in INCR
//   pieces, waited for at most 1 s) is taken only when it is valid UTF-8 of
//   at most 1 MiB. A text this layer still owns when the connection closes
//   moves to the in-memory clipboard.
//
// X errors on the connection never end the process: every call that issues
// requests runs with an error handler of ours swapped in (errors of other
// connections are passed to the handler it replaced), synced, and the
// previous handler restored.
//
// A lost connection (the server gone or unreachable) does not end the
// process either: our connections carry an I/O error exit handler that
// returns, and our I/O error handler is swapped in around our calls as the
// error handler is. From then on the connection is lost (connectionLost()):
// nothing is asked of it but to free what Xlib holds for our windows (Xlib
// drops those requests) and to close it; our windows are gone (every call on
// them does nothing and answers failure; destroy still forgets them), queries
// fail, pump() delivers only the thread's posted messages and timers, and
// createWindow is refused. Once the last window is destroyed the connection
// is closed, and the next createWindow opens a new one.
#include "Platform/Window/Clipboard.h"
#include "Platform/Window/NativeWindow.h"
#include "Platform/Window/WindowModel.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brm::platform {

using ClipboardBackendRef = ClipboardBackend*;

class X11WindowSystem final : public WindowSystem {
public:
    X11WindowSystem();
    ~X11WindowSystem() override;
    X11WindowSystem(const X11WindowSystem&) = delete;
    X11WindowSystem& operator=(const X11WindowSystem&) = delete;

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
    bool connectionLost() const override { return isLost(); }
    uint64_t nativeWindowId(WindowHandle window) const override { return xOf(window); }

    /// Whether a stand-alone loop was asked to end.
    bool quitRequested() const { return m_model.quitRequested(); }
    /// This layer's live windows.
    int windowCount() const { return m_model.liveCount(); }
    /// Whether the connection is open (a window exists, or the last one was
    /// destroyed inside a pump that has not returned yet).
    bool isConnected() const { return m_display != nullptr; }
    /// The X window id of one of our windows on the open connection (or a
    /// foreign window's own id); 0 for anything else. For tests and
    /// diagnostics: handles are not X ids.
    unsigned long xWindowOf(WindowHandle window) const { return xOf(window); }

    struct Window;
    struct Event;
    class Surface;
    class Clipboard;
    struct Connection;

private:
    void* display() const; // the open connection (Display*), on the UI thread only
    Window* ours(WindowHandle window) const;
    /// ours(), but null once the connection is lost (nothing to touch).
    Window* live(WindowHandle window) const;
    /// The X id of one of our live windows, or of a foreign window; 0 for
    /// anything else.
    unsigned long xOf(WindowHandle window) const;
    /// The handle of an X window: ours when the id is one of our windows on
    /// this connection, else the id itself (a foreign window).
    WindowHandle handleOf(unsigned long xWindow) const;
    /// Whether the open connection was lost.
    bool isLost() const;
    int paintPending();
    WindowHandle deepestUnderPointer(void* display, int32_t& rootX, int32_t& rootY, uint32_t& state) const;
    void applyCursorToAll() const;
    bool openDisplay();
    void closeDisplay();
    /// Lets go natively of what a window the model destroyed held.
    void releaseNative(Window& w, const WindowModel::Released& held);
    /// Calls f with each live window whose X window is not gone.
    template <class F>
    void forEachPresent(F&& f) const;
    void selectInputOfAll() const;
    void drainQueue();
    /// Whether a pump has nothing to do on the connection (a Display*):
    /// nothing to read, nothing unanswered, nothing to paint.
    bool isQuiet(void* connection) const;
    bool deliverEvent(Event& e);
    bool deliverPointer(const Event& e);
    bool deliverKey(const Event& e);
    void deliverFocus(const Event& e, int& delivered);
    void queueLeave(WindowHandle window);
    void queueLeaves();
    void selectInput(const Window& w) const;
    void applyCursor(const Window& w) const;
    void focusHost();
    uint32_t pointerState(unsigned int xState) const;
    uint64_t eventMs(unsigned long serverTime);

    WindowThread m_thread;
    std::unique_ptr<Connection> m_connection;    // the open connection's atoms and helpers
    void* m_display = nullptr;                   // Display* while open
    WindowModel m_model;                         // the records and the state the windows share
    std::map<unsigned long, WindowHandle> m_byX; // X id → our handle, on the open connection
    std::vector<Event> m_events;                 // events taken from the connection, not yet delivered
    int m_pumpDepth = 0;
    // The connection's request number when a pump last found every request
    // answered and no event queued (0: not since the connection opened);
    // while it stands, no reply has been read since.
    unsigned long m_quietRequest = 0;

    WindowHandle m_host = 0; // the foreign parent of the main window
    bool m_xButton1 = false;
    bool m_xButton2 = false;
    unsigned long m_lastServerTime = 0;
    uint64_t m_serverTimeBase = 0;
    bool m_hasServerTime = false;
    bool m_appActive = false;
    std::unique_ptr<Clipboard> m_clipboard;            // made once, installed while connected
    ClipboardBackendRef m_previousClipboard = nullptr; // the backend it replaced (null: the in-memory one)
};

} // namespace brm::platform
