#pragma once
// The window model both window systems of this layer keep (Offscreen and
// X11): one record per window with its place among its parent's children,
// its visibility, size, user data, cursor hides, leave tracking and update
// region, and the state the windows share (the capture, the key target, the
// active window, the display counter of the cursor, the double-click rule).
// It routes messages by the rules NativeWindow.h promises: a record outlives
// a message that destroys its window, a destroyed window takes what it held
// with it, leaves go once per trackLeave, the pointer's messages go to the
// capture or else to the window under the pointer, keys to the key target
// alone, and one paint goes to each shown window with an update region.
//
// What differs stays with each backend: where the pointer is and which
// window is under it, the native calls (X11), the modelled screen, the
// painted pixels and the call log (Offscreen). A backend derives its record
// from WindowRecord with what it adds, makes it, and gives it to add().
//
// Internal to the window systems of Sources/Platform (their headers hold a
// model); used on the layer's UI thread only.
#include "Platform/Window/NativeWindow.h"
#include "Platform/Window/UpdateRegion.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace brm::platform {

struct WindowRecord {
    virtual ~WindowRecord() = default;

    WindowHandle handle = 0;
    /// A window of another program that a backend models itself (the
    /// Offscreen screen's host window): a parent and owner for this layer's
    /// windows, always shown, never sent a message nor destroyed.
    bool isForeign = false;
    std::string className;
    WindowProcedure procedure = nullptr;
    WindowHandle parent = 0; // a child's parent, a top-level window's owner
    bool isChild = false;
    bool isPopup = false;
    bool isToolWindow = false;
    /// The client area's size.
    int32_t width = 1;
    int32_t height = 1;
    bool isVisible = false;
    void* userData = nullptr;
    bool isDestroyed = false;
    int depth = 0; // messages of this window running
    bool isTrackingLeave = false;
    int hides = 0; // cursor hides not yet undone
    UpdateRegion update;
    std::vector<WindowHandle> children; // topmost first

    Rect client() const { return Rect{0, 0, width, height}; }
};

class WindowModel {
public:
    /// Handles are counted from `firstHandle` up and never given twice.
    explicit WindowModel(WindowHandle firstHandle) : m_nextHandle(firstHandle) {}
    WindowModel(const WindowModel&) = delete;
    WindowModel& operator=(const WindowModel&) = delete;

    // ---- records ----
    /// The next handle (for a record about to be made).
    WindowHandle newHandle() { return m_nextHandle++; }
    /// Checks what createWindow was given, as both backends refuse it: 0
    /// with the class's procedure and the native bounds set, else
    /// kErrorCannotFindWindowClass, kErrorInvalidParameter or
    /// kErrorChildWithoutParent (the parent's existence is the backend's).
    static int checkParams(const WindowParams& params, WindowProcedure& procedure, Rect& bounds);
    /// Fills a new record from checked parameters: a new handle, the class,
    /// the procedure, the parent, the kind (only a top-level window is a
    /// pop-up or a tool window) and the size.
    void init(WindowRecord& w, const WindowParams& params, WindowProcedure procedure, const Rect& bounds);
    /// Keeps the record: a child goes on top of its parent's children when
    /// the parent is a record here; a window of this layer counts as live.
    WindowRecord& add(std::unique_ptr<WindowRecord> record);
    /// A record not destroyed (a foreign one too); null otherwise.
    WindowRecord* find(WindowHandle window) const;
    /// A record of this layer's windows not destroyed; null otherwise.
    WindowRecord* ours(WindowHandle window) const;
    /// Every record not destroyed, in handle order.
    template <class F>
    void forEach(F&& f) const {
        for (const auto& [handle, w] : m_windows)
            if (!w->isDestroyed)
                f(*w);
    }
    /// Forgets every record at once (a backend going away).
    void clear();
    /// This layer's live windows.
    int liveCount() const { return m_liveCount; }
    /// Shown: a foreign window always; else visible, and a child only while
    /// its parent is shown (a parent that is no record here, a foreign
    /// window's, counts as shown).
    bool isShown(const WindowRecord& w) const;

    /// What a destroyed window held, for its backend to let go of natively.
    struct Released {
        bool capture = false;        // it held the mouse capture
        bool keyTarget = false;      // it was the key target
        bool cursorReturned = false; // its hides were the last: the cursor shows again
    };
    /// Destroys the window and its children (children first): each forgets
    /// its user data, its leave tracking, its place in its parent, and gives
    /// back the capture, the key target, the activation and its cursor
    /// hides; then `released` is called with the record and what it held.
    /// Records whose messages have all returned are freed at the end.
    void destroy(WindowRecord& w, const std::function<void(WindowRecord&, const Released&)>& released);

    // ---- messages ----
    /// Calls the window's procedure (one of this layer's live windows);
    /// false when there is none. A record destroyed meanwhile is freed once
    /// its last message returns.
    bool deliver(WindowHandle window, uint32_t message, uint64_t wParam, uint64_t lParam);

    /// Sets the user data of one of this layer's live windows; false for any
    /// other window.
    bool setUserData(WindowHandle window, void* data);
    /// The user data of one of this layer's live windows; null for any other.
    void* userData(WindowHandle window) const;

    // ---- size and painting ----
    /// Shows the window; the first show needs the whole client area painted.
    void show(WindowRecord& w);
    /// A new client size needs the whole client area painted; true when the
    /// size changed.
    bool resize(WindowRecord& w, int32_t width, int32_t height);
    /// Adds `rect` (client pixels, cut to the client area) to the update
    /// region.
    void invalidate(WindowRecord& w, const Rect& rect) { w.update.add(intersectRects(rect, w.client())); }
    /// One kMessagePaint to each shown window of this layer with an update
    /// region, in handle order, with a Surface made as Surface(system,
    /// window, update region) and the region cleared before the message;
    /// `canPaint` leaves out the windows the backend cannot draw on now.
    /// The windows due are listed first: one that becomes due meanwhile,
    /// and what a window invalidates in its own paint, wait for the next
    /// paint. Answers how many paints were delivered.
    /// Whether paintPending would deliver a paint now.
    template <class CanPaint>
    bool isAnyPaintDue(CanPaint canPaint) const {
        bool due = false;
        forEach([&](const WindowRecord& w) {
            due = due || (!w.isForeign && !w.update.isEmpty() && isShown(w) && canPaint(w));
        });
        return due;
    }
    template <class Surface, class System, class CanPaint>
    int paintPending(System& system, CanPaint canPaint) {
        const auto isDue = [&](const WindowRecord& w) { return !w.update.isEmpty() && isShown(w) && canPaint(w); };
        std::vector<WindowHandle> due;
        forEach([&](const WindowRecord& w) {
            if (!w.isForeign && isDue(w))
                due.push_back(w.handle);
        });
        int delivered = 0;
        for (WindowHandle handle : due) {
            WindowRecord* w = ours(handle);
            if (w == nullptr || !isDue(*w))
                continue;
            Surface surface(system, handle, w->update);
            PaintMessage paint{w->update.bounds(), &surface};
            w->update.clear();
            delivered += deliver(handle, kMessagePaint, 0, reinterpret_cast<uint64_t>(&paint)) ? 1 : 0;
        }
        return delivered;
    }

    // ---- the mouse ----
    WindowHandle capture() const { return m_capture; }
    void setCapture(WindowHandle window) { m_capture = window; }
    /// Where a pointer message goes: the window holding the capture, else
    /// `under` (the window of this layer the pointer is over, 0 for none);
    /// 0 when neither is one of this layer's live windows.
    WindowHandle pointerTarget(WindowHandle under) const;
    /// Sends a pointer message; a button press that the double-click rule
    /// makes a double click (at screen point x, y at `ms`) goes as one.
    bool deliverPointer(WindowHandle target, uint32_t message, const MouseMessage& m, int32_t screenX, int32_t screenY,
                        uint64_t ms);
    DoubleClickRule& doubleClick() { return m_doubleClick; }
    /// Starts tracking the leave of the window; false when it already was.
    bool trackLeave(WindowRecord& w);
    /// Whether a window tracking its leave has left, the pointer being over
    /// `under`: it is not that window and does not hold the capture.
    bool hasLeft(WindowHandle window, WindowHandle under) const { return window != under && window != m_capture; }
    /// The windows tracking their leave that have left (handle order).
    std::vector<WindowHandle> leavesDue(WindowHandle under) const;
    /// Sends the window its leave when it still tracks it (once per
    /// trackLeave).
    bool deliverLeave(WindowHandle window);

    // ---- the keyboard and activation ----
    WindowHandle keyTarget() const { return m_keyTarget; }
    void setKeyTarget(WindowHandle window) { m_keyTarget = window; }
    /// The key target while it is one of this layer's live windows; else 0.
    WindowHandle liveKeyTarget() const { return ours(m_keyTarget) ? m_keyTarget : 0; }
    /// Sends a key to the key target alone; false when there is none.
    bool deliverKey(bool down, const KeyMessage& key);
    WindowHandle active() const { return m_active; }
    void setActive(WindowHandle window) { m_active = window; }

    // ---- the cursor ----
    /// The display counter: the cursor shows while it is 0 or more.
    int cursorCounter() const { return m_cursorCounter; }
    bool isCursorHidden() const { return m_cursorCounter < 0; }
    /// Counts a hide (show false) against the window, or takes back one of
    /// its own hides (show true; none left: nothing changes); answers the
    /// counter.
    int showCursor(WindowRecord& w, bool show);

    // ---- the loop ----
    bool quitRequested() const { return m_quitRequested; }
    void requestQuit() { m_quitRequested = true; }
    /// Forgets the capture, key target, activation and the previous press
    /// (a backend's connection closed).
    void resetInput();

private:
    void destroyOne(WindowRecord& w, const std::function<void(WindowRecord&, const Released&)>& released);
    void sweep();

    std::map<WindowHandle, std::unique_ptr<WindowRecord>> m_windows;
    WindowHandle m_nextHandle;
    int m_liveCount = 0;
    WindowHandle m_capture = 0;
    WindowHandle m_keyTarget = 0;
    WindowHandle m_active = 0;
    int m_cursorCounter = 0;
    bool m_quitRequested = false;
    DoubleClickRule m_doubleClick;
};

/// The surface of one paint message over a window of the model: its update
/// region, cut further by setClip. A blit lands only inside the window, the
/// clip and the region's rectangles (they may overlap: the same pixels then
/// land twice); each backend puts the pixels its own way.
class RegionSurface : public PaintSurface {
public:
    RegionSurface(WindowHandle window, const UpdateRegion& update)
        : m_window(window), m_update(update.bounds()), m_clip(update.bounds()), m_parts(update.parts()) {}
    void setClip(const Rect& clip) override { m_clip = intersectRects(clip, m_update); }

    /// Whether a blit's block is one: pixels, a positive size and a stride
    /// of at least a row.
    static bool isBlock(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height) {
        return pixels != nullptr && width > 0 && height > 0 && int64_t(stride) >= int64_t(width) * 4;
    }

protected:
    WindowHandle window() const { return m_window; }
    /// Puts what lands of a block (checked by isBlock) in the window `w`:
    /// put() for each piece inside the clip, the client area and a part of
    /// the region.
    void putInside(const WindowRecord& w, const uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                   int32_t x, int32_t y);
    /// Puts the block's pixels that fall inside `target` (client pixels,
    /// within the window and the block); the block's top-left is at x, y.
    virtual void put(const uint8_t* pixels, int32_t stride, int32_t x, int32_t y, const Rect& target) = 0;

private:
    WindowHandle m_window;
    Rect m_update;
    Rect m_clip;
    std::vector<Rect> m_parts; // the update region's rectangles
};

} // namespace brm::platform
