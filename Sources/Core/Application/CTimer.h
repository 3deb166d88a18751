#pragma once
// CTimer ("core:timer"): raises the event "tick" at the rate of its
// attribute "fps" (ticks per second) or "interval" (seconds between ticks).
//
// Each timer owns a hidden window of the class "<prefix>Timer" that start-up
// registers (CTimerClass) and a system timer of that window; the window's
// procedure raises "tick" on the thread that created the timer (the thread
// that ran its init), from that thread's dispatcher pump. A timer without
// "fps" and "interval" never ticks.
//
// Frame rates 60, 40 and 30 give periods of 10, 15 and 20 ms (not 1/fps);
// any other rate gives 1/fps. An "fps" or "interval" of 0.0001 or less (or
// one that is not a number) means 30 ticks per second (20 ms) or 1/30 s
// (33 ms). Setting a value that gives the current interval again does not
// restart the timer.
//
// Threads: a timer is created on its owner thread and ticks there. A rate
// change ("fps", "interval") or a release on another thread is carried out
// on the owner's dispatcher: the stop and the new start are posted to it and
// take effect at its next pump.
//
// Pausing: an owner whose timer has nothing to do pauses it (pause: the
// system timer stops, the rate is kept) and resumes it when work arrives
// (resume: the system timer starts again with the kept rate). A rate change
// while paused is kept for the resume and starts nothing. An editor at rest
// thus has no timer ticking for nothing.
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"
#include "Platform/Window/HiddenWindow.h"

#include <cstdint>

namespace brm {

class CTimer : public CObject {
public:
    CTimer() = default;

    /// The class of the timers' hidden windows: start-up registers it with
    /// the base name "Brumtal Morvelance vst ".
    static constexpr const char* kClassName = "Brumtal Morvelance vst Timer";

    static CObject* create(CObjectClassRecord* record);
    /// The inherited event "release-child-bridged", then the attribute
    /// handlers "fps" and "interval".
    static void registerEvents(CObjectClassRecord* record);

    /// The object's init, then the hidden window that receives the ticks;
    /// interval 0 (no timer running).
    CError init() override;
    /// The object's createChildren: the deferred "fps"/"interval" handlers start the timer.
    CError createChildren() override;
    /// Stops the timer and destroys the window.
    void release() override;
    /// The handlers of "fps" (the interval intervalForFps gives) and
    /// "interval" (seconds; a value not above the minimum reads 1/30): each
    /// sets the timer's interval.
    virtual CError attrFps(CAttrValue* value);
    virtual CError attrInterval(CAttrValue* value);

    /// The window procedure of the timer class.
    static int64_t windowProc(platform::DispatchHandle window, uint32_t message, uint64_t wParam, uint64_t lParam);

    /// The interval a frame rate gives, in seconds.
    static double intervalForFps(double fps);
    /// The period in whole milliseconds of an interval (half away from zero).
    static uint32_t periodMs(double interval);

    uint32_t timerId() const { return m_timerId; }
    platform::DispatchHandle window() const { return m_window; }
    double interval() const { return m_interval; }
    bool isRunning() const { return m_running != 0; }
    /// How many times the system timer was (re)started; for tests.
    uint32_t startCount() const { return m_startCount; }
    /// How many ticks the timer has raised; for tests and benchmarks.
    uint64_t tickCount() const { return m_tickCount; }

    /// Stops the system timer until resume; the rate is kept. Owner thread.
    void pause();
    /// Ends a pause: the system timer starts again at the kept rate (nothing
    /// when it is not paused). Its first tick comes one period later, or with
    /// `tickAtOnce` at the next collection of due ticks (the running pump's,
    /// when that has not collected yet): an owner woken by an event answers
    /// it in the same pump. Owner thread.
    CError resume(bool tickAtOnce = false);
    bool isPaused() const { return m_paused != 0; }

private:
    static CError onAttrFps(CObject* object, CAttrValue* value);
    static CError onAttrInterval(CObject* object, CAttrValue* value);
    CError setInterval(double interval, int32_t line);
    CError initTimer(bool dueNow = false);
    void stopTimer();

    uint32_t m_timerId = 0;
    platform::DispatchHandle m_window = 0;
    double m_interval = 0.0;
    uint8_t m_running = 0;
    uint8_t m_paused = 0;
    uint32_t m_startCount = 0;
    uint64_t m_tickCount = 0;
    // "tick" is raised at every tick: its look-ups are kept.
    CNotifyHint m_tickHint;
};

/// The window class of the timers' hidden windows; the process has one,
/// registered at start-up and unregistered at exit.
class CTimerClass {
public:
    CTimerClass() = default;
    /// Unregisters the class when this object registered it.
    ~CTimerClass();
    CTimerClass(const CTimerClass&) = delete;
    CTimerClass& operator=(const CTimerClass&) = delete;

    /// Registers "<baseName>Timer". A class of that name that exists already
    /// is fine (this object then does not own it).
    CError init(const CString& baseName);
    /// Unregisters the class when owned and forgets the name.
    void uninit();

    bool isRegistered() const { return m_registered != 0; }
    const CString& className() const { return m_className; }

private:
    uint8_t m_registered = 0;
    CString m_className;
};

} // namespace brm
