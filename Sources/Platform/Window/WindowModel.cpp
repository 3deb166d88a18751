/*
 * Keeps the window records by handle, together with the state they share (capture, key target,
 * active window, cursor counter, double-click tracking), and turns input into calls of a window's
 * procedure. A record is checked, filled by init() and becomes reachable once add() stores it.
 * Pointer, leave and key messages all end in deliver(), which counts the calls in progress per
 * record. Destruction marks a record and gives back what it held; sweep() frees it only when no
 * such call is left, so a procedure may destroy its own window.
 */
#include "Platform/Window/WindowModel.h"

#include <algorithm>

namespace brm::platform {

// ---- records ----

int WindowModel::checkParams(const WindowParams& params, WindowProcedure& procedure, Rect& bounds) {
    // The order of the checks decides which error is returned when several apply: class, then
    // geometry, then parent. The outputs may be partly written on failure, so they count only when
    // 0 is returned.
    procedure = windowClassProcedure(params.className);
    if (procedure == nullptr)
        return kErrorCannotFindWindowClass;
    if (!toNativePosition(params.x, bounds.x) || !toNativePosition(params.y, bounds.y) ||
        !toNativeSize(params.width, bounds.width) || !toNativeSize(params.height, bounds.height))
        return kErrorInvalidParameter;
    if (params.isChild && params.parent == 0)
        return kErrorChildWithoutParent;
    return 0;
}

// Only the size is taken from `bounds`; the position is left to the caller. A child never becomes
// a popup or tool window, even if the parameters ask for both.
void WindowModel::init(WindowRecord& w, const WindowParams& params, WindowProcedure procedure, const Rect& bounds) {
    w.handle = newHandle();
    w.className = params.className;
    w.procedure = procedure;
    w.parent = params.parent;
    w.isChild = params.isChild;
    w.isPopup = !params.isChild && params.isPopup;
    w.isToolWindow = !params.isChild && params.isToolWindow;
    w.width = bounds.width;
    w.height = bounds.height;
}

// A child goes to the front of its parent's list, ahead of its older siblings. The returned
// reference stays valid after the move, since only the owning pointer moves into the map.
WindowRecord& WindowModel::add(std::unique_ptr<WindowRecord> record) {
    WindowRecord& w = *record;
    if (w.isChild)
        if (WindowRecord* parent = find(w.parent))
            parent->children.insert(parent->children.begin(), w.handle);
    if (!w.isForeign)
        ++m_liveCount;
    m_windows.emplace(w.handle, std::move(record));
    return w;
}

// A destroyed record can still be in the map while its procedure runs; it is treated as absent
// here, so its handle stops working at once.
WindowRecord* WindowModel::find(WindowHandle window) const {
    auto it = m_windows.find(window);
    if (it == m_windows.end() || it->second->isDestroyed)
        return nullptr;
    return it->second.get();
}

WindowRecord* WindowModel::ours(WindowHandle window) const {
    WindowRecord* w = find(window);
    return w && !w->isForeign ? w : nullptr;
}

void WindowModel::clear() {
    m_windows.clear();
    m_liveCount = 0;
}

// A child is shown only if each ancestor up to the top-level window is; a parent that can no
// longer be found does not hide it.
bool WindowModel::isShown(const WindowRecord& w) const {
    if (w.isForeign)
        return true;
    if (!w.isVisible)
        return false;
    if (!w.isChild)
        return true;
    const WindowRecord* parent = find(w.parent);
    return parent == nullptr || isShown(*parent);
}

void WindowModel::destroy(WindowRecord& w, const std::function<void(WindowRecord&, const Released&)>& released) {
    destroyOne(w, released);
    sweep();
}

void WindowModel::destroyOne(WindowRecord& w, const std::function<void(WindowRecord&, const Released&)>& released) {
    // Iterates a copy, because each destroyed child erases itself from `w.children` further down.
    const std::vector<WindowHandle> children = w.children;
    for (WindowHandle child : children)
        if (WindowRecord* c = ours(child))
            destroyOne(*c, released);
    w.userData = nullptr;
    w.isDestroyed = true;
    w.isTrackingLeave = false;
    Released held;
    if (m_capture == w.handle) {
        m_capture = 0;
        held.capture = true;
    }
    if (m_keyTarget == w.handle) {
        m_keyTarget = 0;
        held.keyTarget = true;
    }
    if (m_active == w.handle)
        m_active = 0;
    // Takes back the hides this window still owes. With the counter at -1 and one hide, it returns
    // to 0 and cursorReturned is set; at -2 with one hide it reaches -1 and the cursor stays
    // hidden.
    const bool wasHidden = m_cursorCounter < 0;
    m_cursorCounter += w.hides;
    w.hides = 0;
    held.cursorReturned = wasHidden && m_cursorCounter >= 0;
    if (WindowRecord* parent = find(w.parent)) {
        auto& list = parent->children;
        list.erase(std::remove(list.begin(), list.end(), w.handle), list.end());
    }
    w.children.clear();
    --m_liveCount;
    // Runs once the record is marked and detached: find() no longer returns it, but the memory
    // lives until the sweep that follows.
    if (released)
        released(w, held);
}

void WindowModel::sweep() {
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        if (it->second->isDestroyed && it->second->depth == 0)
            it = m_windows.erase(it);
        else
            ++it;
    }
}

// ---- messages ----

bool WindowModel::deliver(WindowHandle window, uint32_t message, uint64_t wParam, uint64_t lParam) {
    WindowRecord* w = ours(window);
    if (w == nullptr || w->procedure == nullptr)
        return false;
    // The record outlives the call even when the procedure destroys it; once
    // its last message returns, the records due are freed.
    ++w->depth;
    w->procedure(window, message, wParam, lParam);
    --w->depth;
    // With nested calls only the outermost one gets here with depth 0. `w` may be freed by the
    // sweep and must not be used after it.
    if (w->isDestroyed && w->depth == 0)
        sweep();
    return true;
}

bool WindowModel::setUserData(WindowHandle window, void* data) {
    WindowRecord* w = ours(window);
    if (w == nullptr)
        return false;
    w->userData = data;
    return true;
}

void* WindowModel::userData(WindowHandle window) const {
    const WindowRecord* w = ours(window);
    return w ? w->userData : nullptr;
}

// ---- size and painting ----

void WindowModel::show(WindowRecord& w) {
    if (w.isVisible)
        return;
    w.isVisible = true;
    w.update.setAll(w.client());
}

bool WindowModel::resize(WindowRecord& w, int32_t width, int32_t height) {
    // An unchanged size keeps the waiting parts as they are; a new one replaces them with the
    // whole client area.
    if (width == w.width && height == w.height)
        return false;
    w.width = width;
    w.height = height;
    w.update.setAll(w.client());
    return true;
}

void RegionSurface::putInside(const WindowRecord& w, const uint8_t* pixels, int32_t stride, int32_t width,
                              int32_t height, int32_t x, int32_t y) {
    // For a 100 × 50 picture at (10, 20) and a clip of (0, 0, 60, 60) in a larger client, `whole`
    // is (10, 20, 50, 40). A part (0, 0, 30, 30) then gives the target (10, 20, 20, 10). put()
    // still receives the picture's own origin, from which the source pixels of a target follow.
    const Rect whole = intersectRects(intersectRects(Rect{x, y, width, height}, m_clip), w.client());
    if (whole.isEmpty())
        return;
    for (const Rect& part : m_parts) {
        const Rect target = intersectRects(whole, part);
        if (!target.isEmpty())
            put(pixels, stride, x, y, target);
    }
}

// ---- the mouse ----

WindowHandle WindowModel::pointerTarget(WindowHandle under) const {
    // A live capture window wins over whatever lies under the pointer; foreign windows yield 0.
    if (ours(m_capture))
        return m_capture;
    return ours(under) ? under : 0;
}

bool WindowModel::deliverPointer(WindowHandle target, uint32_t message, const MouseMessage& m, int32_t screenX,
                                 int32_t screenY, uint64_t ms) {
    // press() is consulted for button-down messages only; when it reports a second press, the
    // double click replaces the button-down instead of following it.
    if (message == kMessageButtonDown && m_doubleClick.press(target, m.button, screenX, screenY, ms))
        message = kMessageDoubleClick;
    return deliver(target, message, 0, reinterpret_cast<uint64_t>(&m));
}

bool WindowModel::trackLeave(WindowRecord& w) {
    if (w.isTrackingLeave)
        return false;
    w.isTrackingLeave = true;
    return true;
}

// Only collects handles: a procedure called during the walk could destroy windows and change the
// map being walked. deliverLeave() checks each handle again.
std::vector<WindowHandle> WindowModel::leavesDue(WindowHandle under) const {
    std::vector<WindowHandle> left;
    forEach([&](const WindowRecord& w) {
        if (w.isTrackingLeave && hasLeft(w.handle, under))
            left.push_back(w.handle);
    });
    return left;
}

bool WindowModel::deliverLeave(WindowHandle window) {
    WindowRecord* w = ours(window);
    if (w == nullptr || !w->isTrackingLeave)
        return false;
    // Cleared before the call, so the procedure can ask for the next leave from inside its
    // handler.
    w->isTrackingLeave = false;
    return deliver(window, kMessageMouseLeave, 0, 0);
}

// ---- the keyboard ----

bool WindowModel::deliverKey(bool down, const KeyMessage& key) {
    const WindowHandle target = liveKeyTarget();
    // False tells the caller that no window took the key.
    if (target == 0)
        return false;
    return deliver(target, down ? kMessageKeyDown : kMessageKeyUp, key.virtualKey, reinterpret_cast<uint64_t>(&key));
}

// ---- the cursor ----

int WindowModel::showCursor(WindowRecord& w, bool show) {
    // A window can only give back its own hides: from 0, two hides lead to -2, two shows back to
    // 0, and a third show changes nothing.
    if (!show) {
        --m_cursorCounter;
        ++w.hides;
    } else if (w.hides > 0) {
        ++m_cursorCounter;
        --w.hides;
    }
    return m_cursorCounter;
}

// ---- the loop ----

void WindowModel::resetInput() {
    m_capture = 0;
    m_keyTarget = 0;
    m_active = 0;
    m_doubleClick.reset();
}

} // namespace brm::platform
