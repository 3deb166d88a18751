#include "Platform/Window/NativeWindow.h"

#include "Platform/Thread.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "Platform/Window/X11WindowSystem.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace brm::platform {

namespace {

std::atomic<WindowSystem*> s_installed{nullptr};
std::atomic<bool> s_strayCallReported{false};

void reportStrayCall(const char* what) {
    if (!s_strayCallReported.exchange(true))
        std::fprintf(stderr, "brm: %s called off the editor's UI thread; ignored (reported once)\n", what);
}

// The nearest whole number (halves away from zero) of a finite value, kept
// within [lo, hi] before it is converted.
int32_t roundClamped(double value, int32_t lo, int32_t hi) {
    const double r = std::round(value);
    if (r < double(lo))
        return lo;
    if (r > double(hi))
        return hi;
    return int32_t(r);
}

} // namespace

Rect intersectRects(const Rect& a, const Rect& b) {
    const int64_t left = std::max<int64_t>(a.x, b.x);
    const int64_t top = std::max<int64_t>(a.y, b.y);
    const int64_t right = std::min<int64_t>(int64_t(a.x) + std::max(a.width, 0), int64_t(b.x) + std::max(b.width, 0));
    const int64_t bottom =
        std::min<int64_t>(int64_t(a.y) + std::max(a.height, 0), int64_t(b.y) + std::max(b.height, 0));
    if (right <= left || bottom <= top)
        return Rect{};
    return Rect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}

Rect boundingRect(const Rect& a, const Rect& b) {
    if (a.isEmpty())
        return b.isEmpty() ? Rect{} : b;
    if (b.isEmpty())
        return a;
    const int64_t left = std::min<int64_t>(a.x, b.x);
    const int64_t top = std::min<int64_t>(a.y, b.y);
    const int64_t right = std::max<int64_t>(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    const int64_t bottom = std::max<int64_t>(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    // Both lie within ±2^31 and their widths are positive int32 values, so the
    // box fits unless it spans more than 2^31 - 1 pixels; cut it there.
    const int64_t width = std::min<int64_t>(right - left, INT32_MAX);
    const int64_t height = std::min<int64_t>(bottom - top, INT32_MAX);
    return Rect{int32_t(left), int32_t(top), int32_t(width), int32_t(height)};
}

bool toNativePosition(double value, int32_t& out) {
    if (!std::isfinite(value))
        return false;
    out = roundClamped(value, -kMaxWindowPosition, kMaxWindowPosition);
    return true;
}

bool toNativeSize(double value, int32_t& out) {
    if (!std::isfinite(value))
        return false;
    out = roundClamped(value, 1, kMaxWindowSize);
    return true;
}

bool DoubleClickRule::press(WindowHandle window, MouseButton button, int32_t x, int32_t y, uint64_t ms) {
    const bool isDouble = m_hasPrevious && !m_previousWasDouble && window == m_window && button == m_button &&
                          ms >= m_ms && ms - m_ms <= m_timeMs && std::abs(int64_t(x) - m_x) <= kDistance &&
                          std::abs(int64_t(y) - m_y) <= kDistance;
    m_hasPrevious = true;
    m_previousWasDouble = isDouble;
    m_window = window;
    m_button = button;
    m_x = x;
    m_y = y;
    m_ms = ms;
    return isDouble;
}

bool WindowThread::allows(const char* what) const {
    const uint64_t owner = m_owner.load(std::memory_order_acquire);
    if (owner == 0 || owner == currentThreadId())
        return true;
    reportStrayCall(what);
    return false;
}

bool WindowThread::claim(const char* what) {
    uint64_t expected = 0;
    const uint64_t self = currentThreadId();
    if (m_owner.compare_exchange_strong(expected, self, std::memory_order_acq_rel) || expected == self)
        return true;
    reportStrayCall(what);
    return false;
}

namespace {

// The backends made so far and the default one chosen from the environment.
// Made on first use and never destroyed by static destruction: windows may
// still be torn down by static destructors of the layers above. Neither opens
// anything until used. The plug-in library deletes them as it unloads.
std::mutex s_systemsLock;
struct Systems {
    std::unique_ptr<WindowSystem> offscreen;
    std::unique_ptr<WindowSystem> x11;
};
std::atomic<WindowSystem*> s_default{nullptr};

// The owners, in static storage that static destruction leaves alone.
Systems& systems() {
    alignas(Systems) static unsigned char storage[sizeof(Systems)];
    static Systems* made = ::new (storage) Systems();
    return *made;
}

WindowSystem& defaultWindowSystem() {
    if (WindowSystem* system = s_default.load(std::memory_order_acquire))
        return *system;
    WindowSystem& system = namedWindowSystem(std::getenv("BRM_WINDOW_BACKEND"));
    WindowSystem* expected = nullptr;
    s_default.compare_exchange_strong(expected, &system, std::memory_order_acq_rel);
    return expected ? *expected : system;
}

} // namespace

WindowSystem& namedWindowSystem(const char* name) {
    std::lock_guard<std::mutex> hold(s_systemsLock);
    Systems& made = systems();
    if (name != nullptr && std::strcmp(name, "offscreen") == 0) {
        if (made.offscreen == nullptr)
            made.offscreen = std::make_unique<OffscreenWindowSystem>();
        return *made.offscreen;
    }
    if (made.x11 == nullptr)
        made.x11 = std::make_unique<X11WindowSystem>();
    return *made.x11;
}

void releaseWindowSystemsForUnload() {
    std::lock_guard<std::mutex> hold(s_systemsLock);
    s_default.store(nullptr, std::memory_order_release);
    Systems& made = systems();
    made.offscreen.reset();
    made.x11.reset(); // closes its display, handing an owned clipboard text back
}

WindowSystem& windowSystem() {
    WindowSystem* installed = s_installed.load(std::memory_order_acquire);
    return installed ? *installed : defaultWindowSystem();
}

void setWindowSystem(WindowSystem* system) { s_installed.store(system, std::memory_order_release); }

} // namespace brm::platform
