/*
 * Implements the window interface wholly in memory: windows, stacking order, monitors, pointer and
 * key states are plain data that a caller sets up and reads back. Window calls first ask m_thread
 * whether the calling thread may act, then change the records in m_model and, for most changes,
 * write a line to the call log. Injected input updates the pointer and key state at once but
 * reaches no class procedure until pump() takes it from m_queue, finds its target window and hands
 * it to the model. Paint messages carry a Surface that copies blits into the window's own pixel
 * buffer, which image() returns later.
 */
#include "Platform/Window/OffscreenWindowSystem.h"

#include "Platform/Clock.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/UpdateRegion.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace brm::platform {

// Adds to the model's record what this backend needs: a place, a title and an image. Each record
// given to m_model is made as this type, which is what lets find() and ours() downcast.
struct OffscreenWindowSystem::Window final : WindowRecord {
    // The position: screen pixels, or a child's place in its parent's client
    // area.
    int32_t x = 0;
    int32_t y = 0;
    std::u16string title;
    // Painted pixels, made at the first blit; the window's size once made.
    std::vector<uint8_t> pixels;
    // The row length of `pixels`, kept apart from the window's own size because resizeImage still
    // needs the old one after the model has taken the new size.
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;

    // For a child this is relative to its parent; use screenRect() to compare with screen points.
    Rect bounds() const { return Rect{x, y, width, height}; }
};

// One entry of m_queue. A single struct serves the four kinds, and fields that a kind does not use
// keep their defaults. Pointer and key events name no window, since their target is chosen at
// delivery from the stacking, capture and key target of that moment.
struct OffscreenWindowSystem::Event {
    enum class Kind { Pointer, Key, Posted, Leave };
    Kind kind = Kind::Posted;
    uint32_t message = 0;
    WindowHandle window = 0; // Posted and Leave
    uint64_t wParam = 0;     // Posted
    // Pointer: the screen point, button, wheel distance, held state and time.
    int32_t x = 0;
    int32_t y = 0;
    MouseButton button = MouseButton::None;
    int32_t wheelDistance = 0;
    uint32_t state = 0;
    // Taken when the event is queued, so the double-click rule measures the time between the
    // presses and not between pumps.
    uint64_t ms = 0;
    // Key
    bool keyDown = false;
    KeyMessage key;
};

// The surface of one paint message over the window's image; it logs the
// clips and blits.
class OffscreenWindowSystem::Surface final : public RegionSurface {
public:
    // Keeps the window's handle through the base class, not a pointer to its record, because the
    // paint procedure may destroy the window while it still holds the surface.
    Surface(OffscreenWindowSystem& system, WindowHandle window, const UpdateRegion& update)
        : RegionSurface(window, update), m_system(system) {}

    void setClip(const Rect& clip) override;
    void blit(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height, int32_t x, int32_t y) override;

private:
    void put(const uint8_t* pixels, int32_t stride, int32_t x, int32_t y, const Rect& target) override;

    OffscreenWindowSystem& m_system;
};

namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Formats into a fixed buffer, so a result over 255 characters is cut. vsnprintf answers the
// length the whole text would have had: for a 300-character text n is 300 and the copy is limited
// to 255. A negative n, an encoding error, gives an empty string. Text of unknown length is better
// appended to the result, as setTitle does.
std::string format(const char* fmt, ...) {
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return std::string(buffer, n < 0 ? 0 : std::min<size_t>(size_t(n), sizeof buffer - 1));
}

std::string rectText(const Rect& r) { return format("%d,%d %dx%d", r.x, r.y, r.width, r.height); }

// A title for the call log: printable ASCII as it is, every other unit as
// \u{XXXX}.
std::string titleText(const std::u16string& title) {
    std::string out;
    for (char16_t c : title) {
        if (c >= 0x20 && c < 0x7F)
            out += char(c);
        else
            out += format("\\u{%04X}", unsigned(c));
    }
    return out;
}

// Mouse buttons share the m_keys table with the keyboard, under their virtual-key codes. The 0 for
// None tells pressButton and releaseButton to do nothing.
uint32_t buttonKey(MouseButton button) {
    switch (button) {
    case MouseButton::Left:
        return kKeyLeftButton;
    case MouseButton::Right:
        return kKeyRightButton;
    case MouseButton::Middle:
        return kKeyMiddleButton;
    case MouseButton::X1:
        return kKeyXButton1;
    case MouseButton::X2:
        return kKeyXButton2;
    case MouseButton::None:
        break;
    }
    return 0;
}

// Lists the messages that carry no record. A posted event is delivered with lParam 0, so a mouse,
// key or paint message must stay out of this list: its procedure would read a record through a
// null pointer.
bool isPostable(uint32_t message) {
    switch (message) {
    case kMessageActivate:
    case kMessageDeactivate:
    case kMessageAppDeactivate:
    case kMessageCloseRequest:
    case kMessageFocusLost:
    case kMessageMouseLeave:
        return true;
    default:
        return false;
    }
}

// A handle that is not in the list leaves it as it was.
void eraseHandle(std::vector<WindowHandle>& list, WindowHandle handle) {
    list.erase(std::remove(list.begin(), list.end(), handle), list.end());
}

} // namespace

OffscreenWindowSystem::OffscreenWindowSystem() : m_model(1) { m_queue.reserve(64); }

OffscreenWindowSystem::~OffscreenWindowSystem() = default;

void OffscreenWindowSystem::log(std::string line) {
    // Bounded: dropping the older half at once keeps the cost per line
    // constant, and the vector keeps its capacity, so a full log takes no
    // more memory.
    if (m_calls.size() >= kCallLogLimit)
        m_calls.erase(m_calls.begin(), m_calls.begin() + std::ptrdiff_t(kCallLogLimit / 2));
    m_calls.push_back(std::move(line));
}

// ---- records ----

OffscreenWindowSystem::Window* OffscreenWindowSystem::find(WindowHandle window) const {
    // Finds foreign windows too, which suits queries and parent checks; calls that change a window
    // go through ours() instead.
    return static_cast<Window*>(m_model.find(window));
}

OffscreenWindowSystem::Window* OffscreenWindowSystem::ours(WindowHandle window) const {
    return static_cast<Window*>(m_model.ours(window));
}

// Walks up the parent chain, adding each parent's origin: a child at 10,20 in a top-level window
// at 100,50 lies at 110,70. The size is not cut to the parent. Sums are made in 64 bits and
// clamped, so deep nesting cannot overflow a coordinate.
Rect OffscreenWindowSystem::screenRect(const Window& w) const {
    Rect r = w.bounds();
    if (w.isChild) {
        if (const Window* parent = find(w.parent)) {
            const Rect p = screenRect(*parent);
            r.x = int32_t(std::clamp<int64_t>(int64_t(p.x) + r.x, INT32_MIN, INT32_MAX));
            r.y = int32_t(std::clamp<int64_t>(int64_t(p.y) + r.y, INT32_MIN, INT32_MAX));
        }
    }
    return r;
}

// Expects that `w` itself holds the point. Children are tried in list order, the order nextBelow()
// reads as top to bottom, so the first hit is the uppermost one. With no child hit, the window
// itself is the answer. A part of a child outside its parent is never reached, because the parent
// is tested first.
WindowHandle OffscreenWindowSystem::deepestAt(const Window& w, int32_t x, int32_t y) const {
    for (WindowHandle child : w.children) {
        const Window* c = find(child);
        if (c && m_model.isShown(*c) && screenRect(*c).contains(x, y))
            return deepestAt(*c, x, y);
    }
    return w.handle;
}

// m_stacking runs from top to bottom and holds foreign windows as well, so a shown foreign window
// covers this layer's windows below it and its handle can be the answer.
WindowHandle OffscreenWindowSystem::topmostAt(int32_t x, int32_t y) const {
    for (WindowHandle handle : m_stacking) {
        const Window* w = find(handle);
        if (w && m_model.isShown(*w) && screenRect(*w).contains(x, y))
            return deepestAt(*w, x, y);
    }
    return 0;
}

void OffscreenWindowSystem::resizeImage(Window& w, int32_t width, int32_t height) {
    if (w.pixels.empty())
        return; // made at the size of the window by the first blit
    // A fresh zeroed buffer is needed because the row length changes, which moves the start of
    // every row but the first. Growing from 4x3 to 6x2 copies two rows of 16 bytes to offsets 0
    // and 24; the new columns stay zero and the third row is dropped.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0);
    const int32_t rows = std::min(height, w.imageHeight);
    const size_t bytes = size_t(std::min(width, w.imageWidth)) * 4;
    for (int32_t row = 0; row < rows; ++row)
        std::memcpy(&pixels[size_t(row) * size_t(width) * 4], &w.pixels[size_t(row) * size_t(w.imageWidth) * 4], bytes);
    w.pixels.swap(pixels);
    w.imageWidth = width;
    w.imageHeight = height;
}

// ---- windows ----

int OffscreenWindowSystem::createWindow(const WindowParams& params, WindowHandle& window) {
    if (!m_thread.allows("createWindow"))
        return kErrorAccessDenied;
    const std::string what = "createWindow class='" + params.className + "'";
    WindowProcedure procedure = nullptr;
    Rect bounds;
    int error = WindowModel::checkParams(params, procedure, bounds);
    // Uses find(), not ours(), so that a foreign window is accepted as parent or owner.
    if (error == 0 && params.parent != 0 && find(params.parent) == nullptr)
        error = kErrorInvalidWindowHandle;
    if (error != 0) {
        log(what + format(" refused %d", error));
        return error;
    }
    // Claimed only once the parameters have passed, so a refused call does not leave the layer
    // bound to this thread without a window.
    if (!m_thread.claim("createWindow"))
        return kErrorAccessDenied;

    // The record is filled completely before the model takes it, and the log line reads it while
    // it is still owned here; after the move below `record` is null.
    auto record = std::make_unique<Window>();
    m_model.init(*record, params, procedure, bounds);
    record->x = bounds.x;
    record->y = bounds.y;
    window = record->handle;
    // A new top-level window starts on top of the others, even though it is not shown yet. A child
    // does not belong in this list: its place is in its parent's children.
    if (!record->isChild)
        m_stacking.insert(m_stacking.begin(), window);
    log(format("createWindow %llu class='%s' parent=%llu child=%d popup=%d tool=%d at %d,%d size %dx%d",
               (unsigned long long)window, params.className.c_str(), (unsigned long long)params.parent,
               int(record->isChild), int(record->isPopup), int(record->isToolWindow), bounds.x, bounds.y, bounds.width,
               bounds.height));
    m_model.add(std::move(record));
    return 0;
}

bool OffscreenWindowSystem::destroy(WindowHandle window) {
    if (!m_thread.allows("destroy"))
        return false;
    Window* w = ours(window);
    if (w == nullptr) {
        log(format("destroy %llu refused", (unsigned long long)window));
        return false;
    }
    log(format("destroy %llu", (unsigned long long)window));
    // Besides what the model gives back: the focus, and the place among the
    // top-level windows.
    m_model.destroy(*w, [&](WindowRecord& gone, const WindowModel::Released&) {
        if (m_focus == gone.handle)
            m_focus = 0;
        eraseHandle(m_stacking, gone.handle);
    });
    // With no live window left, the next createWindow may come from another thread and claim the
    // layer.
    if (m_model.liveCount() == 0)
        m_thread.release();
    return true;
}

bool OffscreenWindowSystem::show(WindowHandle window, bool activate) {
    if (!m_thread.allows("show"))
        return false;
    Window* w = ours(window);
    if (w == nullptr) {
        log(format("show %llu refused", (unsigned long long)window));
        return false;
    }
    // Showing or activating a window does not raise it: m_stacking keeps its order until
    // setStacking() changes it.
    log(format("show %llu activate=%d", (unsigned long long)window, int(activate)));
    m_model.show(*w);
    if (activate)
        m_model.setActive(window);
    return true;
}

bool OffscreenWindowSystem::setTitle(WindowHandle window, const std::u16string& title) {
    if (!m_thread.allows("setTitle"))
        return false;
    Window* w = ours(window);
    if (w == nullptr) {
        log(format("setTitle %llu refused", (unsigned long long)window));
        return false;
    }
    // The title is appended outside format(), so its buffer size does not cut a long title.
    log(format("setTitle %llu '", (unsigned long long)window) + titleText(title) + "'");
    w->title = title;
    return true;
}

bool OffscreenWindowSystem::setUserData(WindowHandle window, void* data) {
    if (!m_thread.allows("setUserData"))
        return false;
    if (!m_model.setUserData(window, data)) {
        log(format("setUserData %llu refused", (unsigned long long)window));
        return false;
    }
    log(format("setUserData %llu %s", (unsigned long long)window, data ? "set" : "null"));
    return true;
}

void* OffscreenWindowSystem::userData(WindowHandle window) const {
    return m_thread.allows("userData") ? m_model.userData(window) : nullptr;
}

// ---- geometry ----

bool OffscreenWindowSystem::setBounds(WindowHandle window, double x, double y, double width, double height, bool move) {
    if (!m_thread.allows("setBounds"))
        return false;
    Window* w = ours(window);
    Rect r;
    // Everything is converted before anything is changed, so a refused call leaves the window
    // untouched. With `move` false the position is skipped by short-circuit, and a non-finite x or
    // y does not refuse the call.
    const bool valid = (!move || (toNativePosition(x, r.x) && toNativePosition(y, r.y))) &&
                       toNativeSize(width, r.width) && toNativeSize(height, r.height);
    if (w == nullptr || !valid) {
        log(format("setBounds %llu refused", (unsigned long long)window));
        return false;
    }
    if (move) {
        log(format("setBounds %llu at %d,%d size %dx%d", (unsigned long long)window, r.x, r.y, r.width, r.height));
        w->x = r.x;
        w->y = r.y;
    } else {
        log(format("setBounds %llu size %dx%d", (unsigned long long)window, r.width, r.height));
    }
    // The image follows the model's new size at once, keeping what overlaps, so that put() can
    // index it by client coordinates of the resized window.
    if (m_model.resize(*w, r.width, r.height))
        resizeImage(*w, r.width, r.height);
    return true;
}

bool OffscreenWindowSystem::windowRect(WindowHandle window, Rect& rect) const {
    if (!m_thread.allows("windowRect"))
        return false;
    // Answers for foreign windows too, so the editor can measure the host's window.
    const Window* w = find(window);
    if (w == nullptr)
        return false;
    rect = screenRect(*w);
    return true;
}

Rect OffscreenWindowSystem::desktopRect() const { return m_thread.allows("desktopRect") ? m_desktop : Rect{}; }

bool OffscreenWindowSystem::workArea(const Rect& rect, Rect& area) const {
    if (!m_thread.allows("workArea"))
        return false;
    // Works on a copy, so that the default monitor can stand in without touching m_monitors.
    // `best` points into this copy and must not outlive the call.
    std::vector<Monitor> monitors = m_monitors;
    if (m_defaultMonitor)
        monitors.assign(1, Monitor{m_desktop, m_desktop});
    // Reached after clearMonitors() with no monitor added since.
    if (monitors.empty())
        return false;
    // The monitor sharing the most area with the rectangle; when none does,
    // the one nearest to it.
    const Monitor* best = nullptr;
    int64_t bestOverlap = 0;
    for (const Monitor& m : monitors) {
        const Rect overlap = intersectRects(m.monitor, rect);
        const int64_t a = overlap.isEmpty() ? 0 : int64_t(overlap.width) * overlap.height;
        // Strictly greater: on a tie the monitor added first wins, and a monitor without overlap
        // never becomes `best`, which leads to the distance search below.
        if (a > bestOverlap) {
            bestOverlap = a;
            best = &m;
        }
    }
    if (best == nullptr) {
        long double bestDistance = 0;
        for (const Monitor& m : monitors) {
            // The gap between the two spans on this axis, 0 where they touch or overlap. For a
            // monitor at x 0, 1920 wide, and a rectangle at x 2000, 100 wide, the candidates are
            // 0, -2100 and 80, so dx is 80.
            const int64_t dx = std::max<int64_t>({0, int64_t(m.monitor.x) - (int64_t(rect.x) + rect.width),
                                                  int64_t(rect.x) - (int64_t(m.monitor.x) + m.monitor.width)});
            const int64_t dy = std::max<int64_t>({0, int64_t(m.monitor.y) - (int64_t(rect.y) + rect.height),
                                                  int64_t(rect.y) - (int64_t(m.monitor.y) + m.monitor.height)});
            // Gaps can exceed 32 bits, and their squares would then overflow int64_t. The squared
            // distance is enough for comparing, so no root is taken.
            const long double d = (long double)dx * dx + (long double)dy * dy;
            if (best == nullptr || d < bestDistance) {
                best = &m;
                bestDistance = d;
            }
        }
    }
    area = best->workArea;
    return true;
}

WindowHandle OffscreenWindowSystem::nextBelow(WindowHandle window) const {
    if (!m_thread.allows("nextBelow"))
        return 0;
    const Window* w = find(window);
    if (w == nullptr)
        return 0;
    const Window* parent = w->isChild ? find(w->parent) : nullptr;
    // Children are ordered within their parent, top-level windows within m_stacking. With a list
    // of 5, 3, 8 the window below 3 is 8, and below 8 there is none.
    const std::vector<WindowHandle>& siblings = parent ? parent->children : m_stacking;
    auto it = std::find(siblings.begin(), siblings.end(), window);
    // The increment runs only when the window was found, so the end iterator is never advanced.
    if (it == siblings.end() || ++it == siblings.end())
        return 0;
    return *it;
}

// ---- painting ----

bool OffscreenWindowSystem::invalidate(WindowHandle window, const Rect& rect) {
    if (!m_thread.allows("invalidate"))
        return false;
    Window* w = ours(window);
    if (w == nullptr) {
        log(format("invalidate %llu refused", (unsigned long long)window));
        return false;
    }
    log(format("invalidate %llu ", (unsigned long long)window) + rectText(rect));
    m_model.invalidate(*w, rect);
    return true;
}

void OffscreenWindowSystem::Surface::setClip(const Rect& clip) {
    // Logs the clip as it was asked for, before the base class applies it.
    m_system.log(format("setClip %llu ", (unsigned long long)window()) + rectText(clip));
    RegionSurface::setClip(clip);
}

void OffscreenWindowSystem::Surface::blit(const uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                                          int32_t x, int32_t y) {
    // Looked up anew for each blit: once the window is destroyed inside its own paint message,
    // later blits are refused here instead of reaching a dead record.
    const Window* w = m_system.ours(window());
    if (w == nullptr || !isBlock(pixels, stride, width, height)) {
        m_system.log(format("blit %llu refused", (unsigned long long)window()));
        return;
    }
    m_system.log(format("blit %llu %dx%d at %d,%d", (unsigned long long)window(), width, height, x, y));
    // The base class works out which parts may land and comes back through put() for them.
    putInside(*w, pixels, stride, width, height, x, y);
}

void OffscreenWindowSystem::Surface::put(const uint8_t* pixels, int32_t stride, int32_t x, int32_t y,
                                         const Rect& target) {
    // Needs no null check, as blit() has just found the same window. `target` must lie inside both
    // the window and the block, since the copy below checks no bounds.
    Window* w = m_system.ours(window());
    if (w->pixels.empty()) {
        w->pixels.assign(size_t(w->width) * size_t(w->height) * 4, 0);
        w->imageWidth = w->width;
        w->imageHeight = w->height;
    }
    const size_t bytes = size_t(target.width) * 4;
    for (int32_t row = target.y; row < target.y + target.height; ++row) {
        // Skips the part of the block that is cut off above and to the left. For a block at -3,2
        // and a target starting at 0,5 the first row read is 3 strides down and 12 bytes in. The
        // sums are 64-bit so that a large stride times a row does not overflow.
        const uint8_t* from = pixels + (int64_t(row) - y) * stride + (int64_t(target.x) - x) * 4;
        uint8_t* to = &w->pixels[(size_t(row) * size_t(w->imageWidth) + size_t(target.x)) * 4];
        std::memcpy(to, from, bytes);
    }
}

// ---- mouse and keyboard ----

bool OffscreenWindowSystem::capture(WindowHandle window) {
    if (!m_thread.allows("capture"))
        return false;
    if (ours(window) == nullptr) {
        log(format("capture %llu refused", (unsigned long long)window));
        return false;
    }
    log(format("capture %llu", (unsigned long long)window));
    m_model.setCapture(window);
    return true;
}

void OffscreenWindowSystem::releaseCapture() {
    if (!m_thread.allows("releaseCapture"))
        return;
    log("releaseCapture");
    m_model.setCapture(0);
    // No leave is sent while a window holds the capture, so windows the pointer left meanwhile are
    // caught up here. They are queued, not delivered, because messages must not arrive from inside
    // this call.
    queueLeaves();
}

void OffscreenWindowSystem::queueLeave(WindowHandle window) {
    Event e;
    e.kind = Event::Kind::Leave;
    e.window = window;
    m_queue.push_back(e);
}

void OffscreenWindowSystem::queueLeaves() {
    // Uses the current pointer position, which may be ahead of the moves still waiting in m_queue.
    for (WindowHandle left : m_model.leavesDue(topmostAt(m_pointerX, m_pointerY)))
        queueLeave(left);
}

bool OffscreenWindowSystem::trackLeave(WindowHandle window) {
    if (!m_thread.allows("trackLeave"))
        return false;
    Window* w = ours(window);
    if (w == nullptr) {
        log(format("trackLeave %llu refused", (unsigned long long)window));
        return false;
    }
    log(format("trackLeave %llu", (unsigned long long)window));
    // If the pointer is outside already, no later move may come to reveal it, so the leave is
    // queued now.
    if (m_model.trackLeave(*w) && m_model.hasLeft(window, topmostAt(m_pointerX, m_pointerY)))
        queueLeave(window);
    return true;
}

bool OffscreenWindowSystem::setFocus(WindowHandle window) {
    if (!m_thread.allows("setFocus"))
        return false;
    // 0 is allowed and means that no window has the focus. Only the handle is recorded: no focus
    // message is queued, and a caller that wants one uses post().
    if (window != 0 && ours(window) == nullptr) {
        log(format("setFocus %llu refused", (unsigned long long)window));
        return false;
    }
    log(format("setFocus %llu", (unsigned long long)window));
    m_focus = window;
    return true;
}

bool OffscreenWindowSystem::keyState(uint32_t virtualKey) const {
    if (!m_thread.allows("keyState"))
        return false;
    // The range is tested first, as m_keys is indexed by the code itself.
    return virtualKey < kKeyCount && m_keys[virtualKey];
}

bool OffscreenWindowSystem::setKeyTarget(WindowHandle window) {
    if (!m_thread.allows("setKeyTarget"))
        return false;
    if (ours(window) == nullptr || m_refuseKeyTarget) {
        log(format("setKeyTarget %llu refused", (unsigned long long)window));
        // A refusal also drops the earlier target, so keys do not keep going to a window the
        // caller believes it has replaced.
        m_model.setKeyTarget(0);
        return false;
    }
    log(format("setKeyTarget %llu", (unsigned long long)window));
    m_model.setKeyTarget(window);
    return true;
}

void OffscreenWindowSystem::clearKeyTarget() {
    if (!m_thread.allows("clearKeyTarget"))
        return;
    log("clearKeyTarget");
    m_model.setKeyTarget(0);
}

bool OffscreenWindowSystem::hasKeyTarget() const {
    if (!m_thread.allows("hasKeyTarget"))
        return false;
    return m_model.keyTarget() != 0;
}

void OffscreenWindowSystem::setDoubleClickTime(uint32_t ms) {
    if (!m_thread.allows("setDoubleClickTime"))
        return;
    log(format("setDoubleClickTime %u", ms));
    m_model.doubleClick().setTimeMs(ms);
}

// ---- cursor ----

bool OffscreenWindowSystem::cursorPos(int32_t& x, int32_t& y) const {
    if (!m_thread.allows("cursorPos"))
        return false;
    // The position as last set, even when the move that goes with it has not been pumped yet.
    x = m_pointerX;
    y = m_pointerY;
    return true;
}

bool OffscreenWindowSystem::setCursorPos(double x, double y) {
    if (!m_thread.allows("setCursorPos"))
        return false;
    // Converted into locals first, so a bad y cannot leave the pointer with only x moved.
    int32_t px = 0;
    int32_t py = 0;
    if (!toNativePosition(x, px) || !toNativePosition(y, py)) {
        log("setCursorPos refused");
        return false;
    }
    log(format("setCursorPos %d,%d", px, py));
    m_pointerX = px;
    m_pointerY = py;
    // A move is queued even when the position stays the same, since the caller counts on exactly
    // one. A request for 10.5,-3.5 puts the pointer at 11,-4.
    queuePointer(kMessageMouseMove, MouseButton::None, 0);
    return true;
}

int OffscreenWindowSystem::showCursor(WindowHandle window, bool show) {
    if (!m_thread.allows("showCursor"))
        return m_model.cursorCounter();
    Window* w = ours(window);
    if (w == nullptr) {
        log(format("showCursor %llu refused", (unsigned long long)window));
        return m_model.cursorCounter();
    }
    const int counter = m_model.showCursor(*w, show);
    log(format("showCursor %llu %s -> %d", (unsigned long long)window, show ? "show" : "hide", counter));
    return counter;
}

// ---- the loop ----

bool OffscreenWindowSystem::deliverPointer(const Event& e) {
    // Uses the event's own point, not m_pointerX and m_pointerY: several moves may have been
    // queued since, and each must be judged where it happened.
    const WindowHandle under = topmostAt(e.x, e.y);
    // Windows that asked to hear of the pointer leaving hear it first.
    for (WindowHandle left : m_model.leavesDue(under))
        m_model.deliverLeave(left);

    // Asked after the leaves, because their procedures may have changed the capture.
    const WindowHandle target = m_model.pointerTarget(under);
    if (target == 0)
        return false;
    MouseMessage m;
    m.button = e.button;
    m.wheelDistance = e.wheelDistance;
    m.state = e.state;
    if (e.message == kMessageMouseWheel) {
        m.x = e.x;
        m.y = e.y;
    } else {
        // Under capture the point may lie outside the window: with the window at 100,100 and the
        // pointer at 90,130 the message says -10,30.
        const Rect r = screenRect(*ours(target));
        m.x = int32_t(std::clamp<int64_t>(int64_t(e.x) - r.x, INT32_MIN, INT32_MAX));
        m.y = int32_t(std::clamp<int64_t>(int64_t(e.y) - r.y, INT32_MIN, INT32_MAX));
    }
    // The screen point and the queue time go along for the double-click rule, which compares
    // presses in screen pixels.
    return m_model.deliverPointer(target, e.message, m, e.x, e.y, e.ms);
}

// Answers whether a window received the event, which is what pump() counts.
bool OffscreenWindowSystem::deliverEvent(const Event& e) {
    switch (e.kind) {
    case Event::Kind::Pointer:
        return deliverPointer(e);
    case Event::Kind::Key:
        // The key goes to the key target alone; without one it takes its
        // ordinary way, past this layer's windows.
        if (m_model.liveKeyTarget() != 0)
            return m_model.deliverKey(e.keyDown, e.key);
        // Noted as text for later inspection, such as "down 0x41", and not counted as delivered.
        m_passedOnKeys.push_back(format("%s 0x%02X", e.keyDown ? "down" : "up", e.key.virtualKey));
        return false;
    case Event::Kind::Leave:
        return m_model.deliverLeave(e.window);
    case Event::Kind::Posted:
        return m_model.deliver(e.window, e.message, e.wParam, 0);
    }
    return false;
}

int OffscreenWindowSystem::pump() {
    if (!m_thread.allows("pump"))
        return 0;
    int delivered = 0;
    // Native events in the order they happened; what the procedures cause
    // meanwhile waits for the next pump.
    std::vector<Event> batch;
    // Procedures may add to m_queue while this batch is being delivered. Looping over m_queue
    // itself would then walk a vector that can reallocate under the loop.
    batch.swap(m_queue);
    for (const Event& e : batch)
        delivered += deliverEvent(e) ? 1 : 0;
    // Then one paint per shown window with an update rectangle.
    delivered += paintPending();
    // Then the thread's posted messages and timers.
    delivered += Dispatcher::current().pump();
    return delivered;
}

int OffscreenWindowSystem::paint() {
    if (!m_thread.allows("paint"))
        return 0;
    // Events in m_queue stay there for the next pump().
    return paintPending();
}

int OffscreenWindowSystem::paintPending() {
    // The predicate accepts every window: nothing in this backend makes a window wait before it
    // can be painted.
    return m_model.paintPending<Surface>(*this, [](const WindowRecord&) { return true; });
}

void OffscreenWindowSystem::requestQuit() {
    if (!m_thread.allows("requestQuit"))
        return;
    log("requestQuit");
    m_model.requestQuit();
}

// ---- the injected screen ----

void OffscreenWindowSystem::setDesktop(const Rect& desktop) { m_desktop = desktop; }

void OffscreenWindowSystem::addMonitor(const Rect& monitor, const Rect& workArea) {
    // The first monitor added replaces the default one, which covers the whole desktop; later ones
    // are appended. Until then workArea() answers with the desktop rectangle.
    if (m_defaultMonitor) {
        m_defaultMonitor = false;
        m_monitors.clear();
    }
    m_monitors.push_back(Monitor{monitor, workArea});
}

void OffscreenWindowSystem::clearMonitors() {
    // Clearing also switches the default monitor off, so that a screen without a known monitor can
    // be set up.
    m_defaultMonitor = false;
    m_monitors.clear();
}

WindowHandle OffscreenWindowSystem::addForeignWindow(const Rect& screenRect) {
    // Stands for a window that this layer did not make: it has no class procedure, is visible from
    // the start and lies on top. Its handle comes from the same model as the others, so the two
    // kinds share one numbering. m_thread is not claimed for it.
    auto record = std::make_unique<Window>();
    record->handle = m_model.newHandle();
    record->isForeign = true;
    record->isVisible = true;
    record->x = screenRect.x;
    record->y = screenRect.y;
    record->width = screenRect.width;
    record->height = screenRect.height;
    const WindowHandle handle = record->handle;
    m_model.add(std::move(record));
    m_stacking.insert(m_stacking.begin(), handle);
    return handle;
}

void OffscreenWindowSystem::setStacking(const std::vector<WindowHandle>& topFirst) {
    // Builds a new order that keeps every top-level window exactly once. Unknown handles, children
    // and repeats in `topFirst` are skipped, and windows it does not name follow below in their
    // old order: with 1, 2, 3, 4 stacked, a request for 3, 9, 3, 1 gives 3, 1, 2, 4.
    std::vector<WindowHandle> order;
    for (WindowHandle handle : topFirst)
        if (std::find(m_stacking.begin(), m_stacking.end(), handle) != m_stacking.end() &&
            std::find(order.begin(), order.end(), handle) == order.end())
            order.push_back(handle);
    for (WindowHandle handle : m_stacking)
        if (std::find(order.begin(), order.end(), handle) == order.end())
            order.push_back(handle);
    m_stacking.swap(order);
}

void OffscreenWindowSystem::setPointer(int32_t x, int32_t y) {
    // Moves the pointer silently; movePointer() also queues the mouse move.
    m_pointerX = x;
    m_pointerY = y;
}

void OffscreenWindowSystem::setKeyDown(uint32_t virtualKey, bool down) {
    // Changes what keyState() and heldState() report without queueing an event. Codes outside the
    // table are ignored.
    if (virtualKey < kKeyCount)
        m_keys[virtualKey] = down;
}

// ---- injected input ----

uint32_t OffscreenWindowSystem::heldState() const {
    // Translates the key table into the kState flags of a mouse message. Alt has no flag there and
    // is left out.
    uint32_t state = 0;
    state |= m_keys[kKeyLeftButton] ? kStateLeft : 0;
    state |= m_keys[kKeyRightButton] ? kStateRight : 0;
    state |= m_keys[kKeyMiddleButton] ? kStateMiddle : 0;
    state |= m_keys[kKeyXButton1] ? kStateX1 : 0;
    state |= m_keys[kKeyXButton2] ? kStateX2 : 0;
    state |= m_keys[kKeyShift] ? kStateShift : 0;
    state |= m_keys[kKeyControl] ? kStateControl : 0;
    return state;
}

void OffscreenWindowSystem::queuePointer(uint32_t message, MouseButton button, int32_t wheelDistance) {
    // Takes a snapshot of position, held state and time, so that later injections do not alter an
    // event still waiting. Callers must update the pointer and m_keys before calling.
    Event e;
    e.kind = Event::Kind::Pointer;
    e.message = message;
    e.x = m_pointerX;
    e.y = m_pointerY;
    e.button = button;
    e.wheelDistance = wheelDistance;
    e.state = heldState();
    e.ms = monotonicMs();
    m_queue.push_back(e);
}

void OffscreenWindowSystem::movePointer(int32_t x, int32_t y) {
    setPointer(x, y);
    queuePointer(kMessageMouseMove, MouseButton::None, 0);
}

void OffscreenWindowSystem::pressButton(MouseButton button) {
    const uint32_t key = buttonKey(button);
    if (key == 0)
        return;
    // Set before queueing, so the press reports its own button as held.
    m_keys[key] = true;
    queuePointer(kMessageButtonDown, button, 0);
}

void OffscreenWindowSystem::releaseButton(MouseButton button) {
    const uint32_t key = buttonKey(button);
    if (key == 0)
        return;
    // Cleared before queueing, so the release no longer reports its own button.
    m_keys[key] = false;
    queuePointer(kMessageButtonUp, button, 0);
}

void OffscreenWindowSystem::turnWheel(int32_t distance) {
    queuePointer(kMessageMouseWheel, MouseButton::None, distance);
}

void OffscreenWindowSystem::queueKey(bool down, uint32_t virtualKey, std::u16string_view text, bool isDeadKey) {
    // The key state changes at once, so keyState() already answers for it before the event is
    // pumped.
    setKeyDown(virtualKey, down);
    Event e;
    e.kind = Event::Kind::Key;
    e.keyDown = down;
    e.key.virtualKey = virtualKey;
    // Text beyond the eight units a KeyMessage holds is dropped; an empty text gives a key without
    // a character.
    e.key.count = uint32_t(std::min<size_t>(text.size(), KeyMessage::kMaxUnits));
    std::copy_n(text.begin(), e.key.count, e.key.text);
    e.key.isDeadKey = isDeadKey;
    m_queue.push_back(e);
}

void OffscreenWindowSystem::pressKey(uint32_t virtualKey, std::u16string_view text, bool isDeadKey) {
    queueKey(true, virtualKey, text, isDeadKey);
}

void OffscreenWindowSystem::releaseKey(uint32_t virtualKey, std::u16string_view text, bool isDeadKey) {
    queueKey(false, virtualKey, text, isDeadKey);
}

bool OffscreenWindowSystem::post(WindowHandle window, uint32_t message, uint64_t wParam) {
    // Checks the window as it is now. The event keeps just the handle, since the window may be
    // destroyed before the next pump.
    if (!isPostable(message) || ours(window) == nullptr)
        return false;
    Event e;
    e.kind = Event::Kind::Posted;
    e.window = window;
    e.message = message;
    e.wParam = wParam;
    m_queue.push_back(e);
    return true;
}

// ---- inspection ----

bool OffscreenWindowSystem::windowInfo(WindowHandle window, WindowInfo& info) const {
    const Window* w = find(window);
    if (w == nullptr)
        return false;
    info.className = w->className;
    info.parent = w->parent;
    info.isChild = w->isChild;
    info.isPopup = w->isPopup;
    info.isToolWindow = w->isToolWindow;
    info.isVisible = w->isVisible;
    info.isForeign = w->isForeign;
    // For a child this is the place in its parent, unlike windowRect(), which answers in screen
    // pixels.
    info.bounds = w->bounds();
    info.title = w->title;
    return true;
}

bool OffscreenWindowSystem::image(WindowHandle window, Image& image) const {
    const Window* w = ours(window);
    if (w == nullptr)
        return false;
    image.width = w->width;
    image.height = w->height;
    // A window that was never blitted to has no buffer yet, so it is reported as all zeros at its
    // current size.
    if (w->pixels.empty())
        image.pixels.assign(size_t(image.width) * size_t(image.height) * 4, 0);
    else
        image.pixels = w->pixels;
    return true;
}

// Counts injected events and queued leaves, but neither paints that are due nor messages waiting
// in the Dispatcher.
int OffscreenWindowSystem::pendingEvents() const { return int(m_queue.size()); }

Rect OffscreenWindowSystem::updateRect(WindowHandle window) const {
    const Window* w = ours(window);
    // The bounding box of what awaits painting; empty for a window that is not this layer's.
    return w ? w->update.bounds() : Rect{};
}

} // namespace brm::platform
