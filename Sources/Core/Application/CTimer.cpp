/*
 * Turns a rate attribute into a periodic window timer whose messages raise "tick". Both attribute
 * handlers reduce their value to seconds and pass it to setInterval, which stores it and restarts
 * the system timer through initTimer; windowProc later finds the object through the window's user
 * data and notifies its listeners. m_interval, m_paused and m_running together decide whether a
 * timer is started and whether an arriving tick counts. The window class has to be registered
 * before init can create a window of it.
 */
#include "Core/Application/CTimer.h"

#include "Core/Application/CSystem.h"
#include "Core/Text/CErrorList.h"
#include "Platform/FpuGuard.h"

#include <cmath>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Core/CTimer";
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kMinimum = 0.0001;
// The identifier of a timer window's system timer: SetTimer on a window with
// identifier 0 answers with 1.
constexpr uint32_t kSystemTimerId = 1;

// The tolerance is absolute. Near 60 neighbouring doubles lie about 7e-15 apart, so a frame rate
// matches only when it is exactly 60; for intervals of a few hundredths it absorbs rounding
// differences.
bool nearlyEqual(double a, double b) { return std::fabs(a - b) <= kEpsilon; }

} // namespace

CObject* CTimer::create(CObjectClassRecord* record) { return createObjectOf<CTimer>(record); }

void CTimer::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    record->attrHandlerAt("fps") = &CTimer::onAttrFps;
    record->attrHandlerAt("interval") = &CTimer::onAttrInterval;
}

CError CTimer::onAttrFps(CObject* object, CAttrValue* value) {
    auto* timer = static_cast<CTimer*>(object);
    if (CError error = timer->attrFps(value))
        return makeError(std::move(error), kReportedPath, 100, timer->fullName(), CString::empty());
    return nullptr;
}

CError CTimer::onAttrInterval(CObject* object, CAttrValue* value) {
    auto* timer = static_cast<CTimer*>(object);
    if (CError error = timer->attrInterval(value))
        return makeError(std::move(error), kReportedPath, 101, timer->fullName(), CString::empty());
    return nullptr;
}

double CTimer::intervalForFps(double fps) {
    // Written as a negated comparison so that NaN takes the default too. A rate of 0 becomes 30
    // and so gives 0.02 s, while 59.94 misses the special cases below and gives 1/59.94 s, a
    // period of 17 ms.
    if (!(fps > kMinimum))
        fps = 30.0;
    if (nearlyEqual(fps, 60.0))
        return 0.01;
    if (nearlyEqual(fps, 40.0))
        return 0.015;
    if (nearlyEqual(fps, 30.0))
        return 0.02;
    return 1.0 / fps;
}

uint32_t CTimer::periodMs(double interval) {
    const double ms = std::round(interval * 1000.0); // halves away from zero
    if (!(ms > 0.0))
        return 0;
    // Clamped before the cast, since converting a double beyond the range of uint32_t is
    // undefined.
    return ms >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(ms);
}

CError CTimer::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, 98, fullName(), CString::empty());
    platform::DispatchHandle window = 0;
    const int code = platform::createHiddenWindow(kClassName, window);
    if (code != 0) {
        CString number;
        number.setInt(code);
        return makeError(nullptr, kReportedPath, 118, fullName(),
                         "@brmstr_CTimer_init_CreateWindow Timer window creation error %1.", number);
    }
    m_window = window;
    platform::setWindowUserData(m_window, this);
    m_interval = 0.0;
    return nullptr;
}

CError CTimer::createChildren() {
    if (CError error = CObject::createChildren())
        return makeError(std::move(error), kReportedPath, 135, fullName(), CString::empty());
    // With an interval still at 0, initTimer starts nothing; a rate set earlier has already gone
    // through setInterval, and the timer is not restarted here.
    if (nearlyEqual(m_interval, 0.0)) {
        if (CError error = initTimer())
            return makeError(std::move(error), kReportedPath, 139, fullName(), CString::empty());
    }
    return nullptr;
}

CError CTimer::attrFps(CAttrValue* value) { return setInterval(intervalForFps(value ? value->getDouble() : 0.0), 179); }

CError CTimer::attrInterval(CAttrValue* value) {
    double interval = value ? value->getDouble() : 0.0;
    // Unlike a bad "fps", which ends at 20 ms, a bad or absent interval gives 1/30 s, hence 33 ms.
    if (!(interval > kMinimum))
        interval = 1.0 / 30.0;
    return setInterval(interval, 200);
}

// `line` is the number reported with an error, which tells the two attributes apart. An unchanged
// interval returns early and so leaves the running period undisturbed.
CError CTimer::setInterval(double interval, int32_t line) {
    if (nearlyEqual(interval, m_interval))
        return nullptr;
    m_interval = interval;
    if (CError error = initTimer())
        return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
    return nullptr;
}

void CTimer::stopTimer() {
    if (m_running) {
        // Acts on the window's own dispatcher: at once on the owner thread,
        // posted to it from any other.
        platform::killWindowTimer(m_window, m_timerId);
        m_running = 0;
    }
}

void CTimer::pause() {
    m_paused = 1;
    stopTimer();
}

CError CTimer::resume(bool tickAtOnce) {
    if (!m_paused)
        return nullptr;
    // Cleared first, because initTimer starts nothing while the pause flag is set.
    m_paused = 0;
    if (CError error = initTimer(tickAtOnce))
        return makeError(std::move(error), kReportedPath, 230, fullName(), CString::empty());
    return nullptr;
}

// The old timer is stopped before anything else, so a zero interval, a pause or a failed start
// leaves the object not running. m_running is set only after the system timer was accepted.
CError CTimer::initTimer(bool dueNow) {
    stopTimer();
    if (!(m_interval > 0.0) || m_paused)
        return nullptr;
    const uint32_t period = periodMs(m_interval);
    // There is no window before init or after release; a start is then reported as an invalid
    // handle.
    const int code = m_window == 0 ? platform::Dispatcher::kErrorInvalidHandle
                                   : platform::setWindowTimer(m_window, kSystemTimerId, period, dueNow);
    if (code != 0) {
        CString number;
        number.setInt(code);
        return makeError(nullptr, kReportedPath, 246, fullName(),
                         "@brmstr_CTimer_initTimer_createTimer Timer creation error %1.", number);
    }
    m_timerId = kSystemTimerId;
    m_running = 1;
    ++m_startCount;
    return nullptr;
}

void CTimer::release() {
    // Needs the window handle, so it precedes the destruction. Clearing the user data makes
    // windowProc treat any message that still arrives as one without a timer, and zeroing m_window
    // lets a repeated release skip the window.
    stopTimer();
    if (m_window != 0) {
        platform::setWindowUserData(m_window, nullptr);
        platform::destroyHiddenWindow(m_window);
        m_window = 0;
    }
    CObject::release();
}

int64_t CTimer::windowProc(platform::DispatchHandle window, uint32_t message, uint64_t wParam, uint64_t lParam) {
    platform::FpuGuard fpu;
    auto* timer = static_cast<CTimer*>(platform::windowUserData(window));
    if (timer == nullptr || message != platform::Dispatcher::kTimerMessage)
        return platform::defaultWindowProcedure(window, message, wParam, lParam);
    // A tick already queued when the timer was paused is dropped.
    if (!timer->m_running)
        return 0;
    ++timer->m_tickCount;
    // The error stops here and the timer keeps running, so a failing listener is called again at
    // the next tick.
    if (CError error = timer->notify(CString("tick"), timer->m_tickHint))
        CErrorPtr logged(makeError(std::move(error), kReportedPath, 109, timer->fullName(), CString::empty()));
    return 0;
}

// --- CTimerClass -------------------------------------------------------------

CError CTimerClass::init(const CString& baseName) {
    // The finished name must equal CTimer::kClassName, because CTimer::init creates its windows by
    // that constant and not by this member.
    m_className = baseName;
    m_className.append(CString("Timer"));
    m_className.makeWide();
    const int code = platform::registerWindowClass(toUtf8String(m_className), &CTimer::windowProc);
    // A class that already exists also counts as success, but m_registered stays 0 and uninit then
    // leaves that class registered.
    if (code == 0) {
        m_registered = 1;
    } else if (code != platform::kErrorClassAlreadyExists) {
        CString number;
        number.setInt(code);
        return makeError(nullptr, kReportedPath, 66, CString::empty(),
                         "@brmstr_CTimerClass_init_ClassRegError Unable to register timer window class '%1': error %2.",
                         m_className, number);
    }
    return nullptr;
}

void CTimerClass::uninit() {
    // The flag makes a second call harmless, such as the destructor's after an explicit uninit.
    if (m_registered) {
        platform::unregisterWindowClass(toUtf8String(m_className));
        m_registered = 0;
    }
    m_className = CString::empty();
}

CTimerClass::~CTimerClass() { uninit(); }

} // namespace brm
