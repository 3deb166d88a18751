#pragma once
// The editor's visible windows: what native windows, painting, the mouse, the
// keyboard and the cursor are to the system, behind one replaceable interface.
//
// A window is made from a class of the window-class registry
// (Platform/HiddenWindow.h); the class's procedure receives the window's
// messages (below) with the window's handle. The editor's main window is a
// child of the host's window; every other window is top-level (undecorated,
// owned by the window it was opened from), and pop-up lists are pop-up
// windows that the desktop does not manage.
//
// Handles name windows of the backend's own namespace: this layer's windows
// and foreign ones (the host's window given to the editor) alike; 0 names
// none. A destroyed window's handle is never given to another window.
//
// Messages are delivered by pump() only, never from inside another call of
// this interface: native events in the order they happened, then one paint
// per window that has an update rectangle, then the calling thread's
// Dispatcher (posted messages and timers). Nothing is sent while a window is
// being made, so a class procedure sees the first message after
// createWindow has returned. The editor calls pump() from its idle entry
// only: its timers therefore tick at most as often as the host idles.
//
// Threads: the thread that makes the first window is the layer's UI thread
// until the last window is destroyed. Calls from any other thread do nothing
// (queries answer as for an unknown window) and the first such call is
// reported on standard error; the audio thread never reaches this layer.
//
// What every backend guarantees:
// - Destroying a window clears its user data first and sends it nothing more;
//   it may run inside that window's own message, and the record is freed only
//   when that message returns. Its child windows go with it. It releases the
//   mouse capture, the key target and the cursor hides the window holds, so
//   the host is never left grabbed, without keys or without a cursor.
// - Sizes are rounded to whole pixels (halves away from zero) and clamped to
//   1…16384, positions to ±32767, before any native call; a non-finite value
//   refuses the call and is never converted.
#include "Platform/Window/HiddenWindow.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace brm::platform {

/// A window of the backend's namespace (this layer's or a foreign one); 0 is
/// none.
using WindowHandle = uint64_t;

/// A rectangle of whole pixels.
struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool contains(int32_t px, int32_t py) const {
        return int64_t(px) >= x && int64_t(py) >= y && int64_t(px) < int64_t(x) + width &&
               int64_t(py) < int64_t(y) + height;
    }
    bool operator==(const Rect&) const = default;
};

/// The overlap of two rectangles (empty, at 0,0, when they do not overlap).
Rect intersectRects(const Rect& a, const Rect& b);
/// The bounding box of two rectangles; an empty one does not count.
Rect boundingRect(const Rect& a, const Rect& b);

// Error numbers of createWindow, numbered as the system numbers them.
inline constexpr int kErrorAccessDenied = 5;           // called off the UI thread, or no display reachable
inline constexpr int kErrorInvalidParameter = 87;      // a non-finite position or size
inline constexpr int kErrorInvalidWindowHandle = 1400; // a parent or owner that does not exist
inline constexpr int kErrorChildWithoutParent = 1406;  // a child window without a parent

// Limits of what reaches a native call.
inline constexpr int32_t kMaxWindowSize = 16384;
inline constexpr int32_t kMaxWindowPosition = 32767;

/// A requested position as a native coordinate: the nearest whole pixel
/// (halves away from zero) within ±32767; false for a non-finite value.
bool toNativePosition(double value, int32_t& out);
/// A requested size as a native size: the nearest whole pixel within
/// 1…16384; false for a non-finite value.
bool toNativeSize(double value, int32_t& out);

// Virtual-key codes: what key messages and keyState name keys by.
inline constexpr uint32_t kKeyLeftButton = 0x01;
inline constexpr uint32_t kKeyRightButton = 0x02;
inline constexpr uint32_t kKeyMiddleButton = 0x04;
inline constexpr uint32_t kKeyXButton1 = 0x05;
inline constexpr uint32_t kKeyXButton2 = 0x06;
inline constexpr uint32_t kKeyBackspace = 0x08;
inline constexpr uint32_t kKeyTab = 0x09;
inline constexpr uint32_t kKeyEnter = 0x0D;
inline constexpr uint32_t kKeyShift = 0x10;
inline constexpr uint32_t kKeyControl = 0x11;
inline constexpr uint32_t kKeyAlt = 0x12;
inline constexpr uint32_t kKeyEscape = 0x1B;
inline constexpr uint32_t kKeySpace = 0x20;
inline constexpr uint32_t kKeyPageUp = 0x21;
inline constexpr uint32_t kKeyPageDown = 0x22;
inline constexpr uint32_t kKeyEnd = 0x23;
inline constexpr uint32_t kKeyHome = 0x24;
inline constexpr uint32_t kKeyLeft = 0x25;
inline constexpr uint32_t kKeyUp = 0x26;
inline constexpr uint32_t kKeyRight = 0x27;
inline constexpr uint32_t kKeyDown = 0x28;
inline constexpr uint32_t kKeyInsert = 0x2D;
inline constexpr uint32_t kKeyDelete = 0x2E;
// Digits and letters are their upper-case ASCII codes ('0'…'9', 'A'…'Z').
inline constexpr uint32_t kKeyF1 = 0x70;
/// Key codes run below this.
inline constexpr uint32_t kKeyCount = 256;

// Messages of a window's class procedure (window, message, wParam, lParam).
// Where a message has a record, lParam points to it for the duration of the
// call (mouseMessage, keyMessage, paintMessage read it).
inline constexpr uint32_t kMessageActivate = 0x0601;      // the window became the active window
inline constexpr uint32_t kMessageDeactivate = 0x0602;    // it stopped being the active window
inline constexpr uint32_t kMessageAppDeactivate = 0x0603; // the application lost the activation
inline constexpr uint32_t kMessageCloseRequest = 0x0604;  // the user asked to close the window
inline constexpr uint32_t kMessageFocusLost = 0x0605;     // wParam: the window that gains the focus (0: none)
inline constexpr uint32_t kMessagePaint = 0x0606;         // lParam: PaintMessage
inline constexpr uint32_t kMessageMouseMove = 0x0610;     // lParam: MouseMessage (client pixels)
inline constexpr uint32_t kMessageButtonDown = 0x0611;    // lParam: MouseMessage (client pixels)
inline constexpr uint32_t kMessageButtonUp = 0x0612;      // lParam: MouseMessage (client pixels)
inline constexpr uint32_t kMessageDoubleClick = 0x0613;   // a press that is a double click; as ButtonDown
inline constexpr uint32_t kMessageMouseWheel = 0x0614;    // lParam: MouseMessage (screen pixels)
inline constexpr uint32_t kMessageMouseLeave = 0x0615;    // the pointer left (once per trackLeave)
inline constexpr uint32_t kMessageKeyDown = 5121;         // wParam: virtual key; lParam: KeyMessage
inline constexpr uint32_t kMessageKeyUp = 5122;           // wParam: virtual key; lParam: KeyMessage

enum class MouseButton : uint8_t { None, Left, Right, Middle, X1, X2 };

// Held buttons and modifier keys in MouseMessage::state.
inline constexpr uint32_t kStateLeft = 0x01;
inline constexpr uint32_t kStateRight = 0x02;
inline constexpr uint32_t kStateShift = 0x04;
inline constexpr uint32_t kStateControl = 0x08;
inline constexpr uint32_t kStateMiddle = 0x10;
inline constexpr uint32_t kStateX1 = 0x20;
inline constexpr uint32_t kStateX2 = 0x40;

struct MouseMessage {
    /// Client pixels of the receiving window (screen pixels for the wheel);
    /// negative or beyond the window while it holds the capture.
    int32_t x = 0;
    int32_t y = 0;
    /// The button of a press, release or double click; None otherwise.
    MouseButton button = MouseButton::None;
    /// The wheel's signed distance, 120 per notch; 0 otherwise.
    int32_t wheelDistance = 0;
    /// kState… flags held when the event happened (a press includes its own
    /// button, a release does not). Alt is read with keyState(kKeyAlt).
    uint32_t state = 0;
};

/// A key going down or up, with what the keyboard layout makes of it.
struct KeyMessage {
    static constexpr uint32_t kMaxUnits = 8;
    uint32_t virtualKey = 0;
    /// UTF-16 units the key produces (0…8); 0 for a key without a character.
    uint32_t count = 0;
    char16_t text[kMaxUnits] = {};
    /// A dead key: it only changes the next key's character.
    bool isDeadKey = false;
};

/// Where a paint message draws: the window's client area, limited to the
/// update rectangle and to the clip.
class PaintSurface {
public:
    virtual ~PaintSurface() = default;
    /// Limits later blits to `clip` (client pixels) within the update
    /// rectangle.
    virtual void setClip(const Rect& clip) = 0;
    /// Copies a block of `width` × `height` pixels, rows `stride` bytes apart
    /// and 4 bytes a pixel in the order blue, green, red, unused, with its
    /// top-left corner at client (x, y); only the part inside the clip and
    /// the update rectangle lands. Nothing for an empty block, a null block
    /// or a stride below width × 4, and nothing once the window is destroyed.
    virtual void blit(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height, int32_t x, int32_t y) = 0;
};

struct PaintMessage {
    /// The bounding box of everything invalidated since the last paint
    /// (client pixels, inside the window).
    Rect update;
    PaintSurface* surface = nullptr;
};

inline const MouseMessage& mouseMessage(uint64_t lParam) { return *reinterpret_cast<const MouseMessage*>(lParam); }
inline const KeyMessage& keyMessage(uint64_t lParam) { return *reinterpret_cast<const KeyMessage*>(lParam); }
inline const PaintMessage& paintMessage(uint64_t lParam) { return *reinterpret_cast<const PaintMessage*>(lParam); }

/// What createWindow makes.
struct WindowParams {
    /// A class of the window-class registry; its procedure gets the messages.
    std::string className;
    /// A child window's parent (required), or a top-level window's owner (may
    /// be 0). This layer's window or a foreign one.
    WindowHandle parent = 0;
    /// Inside `parent` at (x, y) of its client area; otherwise top-level at
    /// screen (x, y).
    bool isChild = false;
    /// A pop-up list: a top-level window the desktop does not manage.
    bool isPopup = false;
    /// Top-level without a taskbar entry.
    bool isToolWindow = true;
    double x = 0;
    double y = 0;
    double width = 1;
    double height = 1;
};

/// The double-click rule both backends use: a press is a double click when
/// the previous press was of the same button in the same window, at most
/// `timeMs()` milliseconds earlier (500 unless set) and at most 4 pixels away
/// on either axis, and was not a double click itself.
class DoubleClickRule {
public:
    static constexpr uint32_t kDefaultTimeMs = 500;
    static constexpr int32_t kDistance = 4;

    /// Classifies a press at screen (x, y) at time `ms` (the event's time on
    /// the clock in force) and remembers it.
    bool press(WindowHandle window, MouseButton button, int32_t x, int32_t y, uint64_t ms);
    /// The next press is plain.
    void reset() { m_hasPrevious = false; }
    void setTimeMs(uint32_t ms) { m_timeMs = ms; }
    uint32_t timeMs() const { return m_timeMs; }

private:
    uint32_t m_timeMs = kDefaultTimeMs;
    bool m_hasPrevious = false;
    bool m_previousWasDouble = false;
    WindowHandle m_window = 0;
    MouseButton m_button = MouseButton::None;
    int32_t m_x = 0;
    int32_t m_y = 0;
    uint64_t m_ms = 0;
};

/// The layer's UI thread, for the backends: claimed by the first window and
/// released with the last.
class WindowThread {
public:
    /// True on the UI thread, or on any thread while no window exists;
    /// otherwise reports the first stray call and answers false.
    bool allows(const char* what) const;
    /// Claims the calling thread when no window exists; false when another
    /// thread holds the layer (reported).
    bool claim(const char* what);
    /// Gives the layer up (its last window is gone).
    void release() { m_owner.store(0, std::memory_order_release); }
    uint64_t owner() const { return m_owner.load(std::memory_order_acquire); }

private:
    std::atomic<uint64_t> m_owner{0};
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // ---- windows ----
    /// Makes a window (hidden until shown); 0 with `window` set, or
    /// kErrorAccessDenied, kErrorInvalidParameter, kErrorInvalidWindowHandle,
    /// kErrorChildWithoutParent, kErrorCannotFindWindowClass.
    virtual int createWindow(const WindowParams& params, WindowHandle& window) = 0;
    /// Destroys one of this layer's windows and its children (see the safe
    /// forms above); false for an unknown window.
    virtual bool destroy(WindowHandle window) = 0;
    /// Shows the window, making it the active window when `activate`; its
    /// whole client area needs painting.
    virtual bool show(WindowHandle window, bool activate) = 0;
    virtual bool setTitle(WindowHandle window, const std::u16string& title) = 0;
    /// One pointer of the caller's, null until set and once destroyed.
    virtual bool setUserData(WindowHandle window, void* data) = 0;
    virtual void* userData(WindowHandle window) const = 0;

    // ---- geometry (screen pixels; a child window's position is in its parent's client area) ----
    /// Moves (unless `move` is false: then x and y are not read) and sizes
    /// the window; a new size needs the whole client area painted. False for
    /// an unknown window or a non-finite value read.
    virtual bool setBounds(WindowHandle window, double x, double y, double width, double height, bool move) = 0;
    /// The window's rectangle on the screen (child windows too; a top-level
    /// window has no frame, so this is its client area).
    virtual bool windowRect(WindowHandle window, Rect& rect) const = 0;
    virtual Rect desktopRect() const = 0;
    /// The work area of the monitor nearest to `rect`; false when no monitor
    /// is known.
    virtual bool workArea(const Rect& rect, Rect& area) const = 0;
    /// The window just below `window` among its siblings (top-level windows
    /// among top-level windows); 0 at the bottom or for an unknown window.
    virtual WindowHandle nextBelow(WindowHandle window) const = 0;

    // ---- painting ----
    /// Adds `rect` (client pixels, cut to the window) to the window's update
    /// rectangle: the next pump sends one paint with the bounding box of all
    /// of it, once the window is shown.
    virtual bool invalidate(WindowHandle window, const Rect& rect) = 0;

    // ---- mouse and keyboard ----
    /// Every mouse message goes to `window` until releaseCapture (or its
    /// destruction).
    virtual bool capture(WindowHandle window) = 0;
    virtual void releaseCapture() = 0;
    /// One kMessageMouseLeave when the pointer is next outside the window
    /// (at once when it is outside now), not while the window holds the
    /// capture.
    virtual bool trackLeave(WindowHandle window) = 0;
    virtual bool setFocus(WindowHandle window) = 0;
    /// Whether the key or mouse button is down.
    virtual bool keyState(uint32_t virtualKey) const = 0;
    /// While a key target is set, every key goes to it alone as
    /// kMessageKeyDown/kMessageKeyUp; without one, keys take their ordinary
    /// way and this layer's windows get none. False when refused (the target
    /// is then unset).
    virtual bool setKeyTarget(WindowHandle window) = 0;
    virtual void clearKeyTarget() = 0;
    virtual bool hasKeyTarget() const = 0;
    /// The double-click time of the shared rule.
    virtual void setDoubleClickTime(uint32_t ms) = 0;

    // ---- cursor ----
    virtual bool cursorPos(int32_t& x, int32_t& y) const = 0;
    /// Moves the pointer (whole pixels, halves away from zero); exactly one
    /// kMessageMouseMove follows, to the window holding the capture or else
    /// to this layer's window under the point (none when the point is over
    /// no window of this layer). False for a non-finite value.
    virtual bool setCursorPos(double x, double y) = 0;
    /// The display counter: each hide lowers it by one, each show raises it
    /// by one but only to undo a hide the same window made; the cursor is
    /// hidden while it is below 0. A window's hides are undone when it is
    /// destroyed. Answers the counter (unchanged for an unknown window).
    virtual int showCursor(WindowHandle window, bool show) = 0;

    // ---- the loop ----
    /// Delivers what is pending (see the top of this file); answers how many
    /// messages were delivered. Does nothing off the UI thread.
    virtual int pump() = 0;
    /// Delivers the paints alone: one kMessagePaint per shown window with an
    /// update rectangle, as pump does after the events, and nothing else (no
    /// events, no posted messages, no timers). A host's idle call uses it to
    /// put on the screen what it rendered before it returns. Answers how many
    /// paints were delivered; nothing off the UI thread.
    virtual int paint() = 0;
    /// The id by which other programs on the display know the window (an X
    /// window id), for handing it to them (a dialog program's owner): a
    /// foreign window's own id, one of this layer's windows' native id, 0
    /// when there is none. Backends whose handles are what other programs
    /// see answer the handle.
    virtual uint64_t nativeWindowId(WindowHandle window) const { return window; }
    /// Whether the connection to the display that this layer's windows live
    /// on was lost (the display's server went away): the windows are gone,
    /// every call on them does nothing and fails, and their owners should
    /// destroy them. False for a backend without such a connection.
    virtual bool connectionLost() const { return false; }
    /// Asks a stand-alone loop to end; a host's loop never ends by it.
    virtual void requestQuit() = 0;
};

/// The backend in force: the one installed, else the default one, chosen
/// once by BRM_WINDOW_BACKEND: "offscreen" is the Offscreen backend, anything
/// else (or nothing) the X11 backend.
WindowSystem& windowSystem();
/// The process's backend of that name ("offscreen", else X11), made at the
/// first call; it opens no display until a window is made.
WindowSystem& namedWindowSystem(const char* name);
/// Deletes the backends namedWindowSystem made (their windows must be gone);
/// the next use makes them afresh. The plug-in library calls it as it
/// unloads, so that nothing the backends hold stays on the heap.
void releaseWindowSystemsForUnload();
/// Installs a backend (nullptr restores the default); it must outlive its
/// installation.
void setWindowSystem(WindowSystem* system);

} // namespace brm::platform
