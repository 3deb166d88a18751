#pragma once
// The per-thread message dispatcher: what hidden windows, posted messages and
// window timers are to the system.
//
// Every thread that serves targets has one Dispatcher (Dispatcher::current()
// makes it on first use). A target is registered on its dispatcher's thread
// and gets a handle; any thread may post a message (message number and two
// 64-bit parameters) to a handle. Posts go into the dispatcher's queue under
// its lock and wake an eventfd, which the thread's idle loop may poll
// (wakeFd()); pump() on the owning thread delivers what was queued when it
// started, in posting order, each message once. A message whose target was
// removed before its turn is discarded. Handles are never reused, so a post
// to a removed target fails instead of reaching a successor.
//
// Timers belong to a target: setTimer on the owning thread; pump() delivers
// kTimerMessage (wParam = the timer id) once per pump for every timer whose
// period has elapsed on the clock in force (Platform/Clock.h), as a system
// timer coalesces its ticks.
//
// Polled targets: a target may ask to be called once on every pump
// (kPollMessage, after the posted messages and the timer ticks). It then reads
// flags that other threads set with a plain atomic store: a thread that must
// not lock, allocate or make a system call (the audio thread) hands work to
// the owning thread that way, where a post would write to the eventfd.
//
// Threads: post() from any thread; everything else on the owning thread.
// The dispatcher's lock is held only while the queue and the tables are
// touched, never while a target runs, so targets may post, add and remove
// targets and timers from onDispatch.
#include <cstdint>
#include <memory>

namespace brm::platform {

/// What receives posted messages and timer ticks.
class DispatchTarget {
public:
    virtual ~DispatchTarget() = default;
    virtual void onDispatch(uint32_t message, uint64_t wParam, uint64_t lParam) = 0;
};

/// A target's handle: never 0, never reused in the process.
using DispatchHandle = uint64_t;

class Dispatcher {
public:
    /// The message a timer tick delivers (wParam: the timer id).
    static constexpr uint32_t kTimerMessage = 0x0113;
    /// The message a polled target receives on every pump.
    static constexpr uint32_t kPollMessage = 0x10000120u;
    /// Error code of a post to a handle that names no live target.
    static constexpr int kErrorInvalidHandle = 1400;

    /// The calling thread's dispatcher, made on first use; lives until the
    /// thread ends (its remaining targets are then removed).
    static Dispatcher& current();
    /// Deletes the calling thread's dispatcher now and stops deleting the
    /// dispatchers of other threads when they end: the plug-in library calls
    /// it as it unloads, after which no code of the library may run on
    /// another thread's exit. Threads that still hold a dispatcher keep it.
    static void releaseForUnload();

    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;
    ~Dispatcher();

    /// Registers a target served by this dispatcher's thread. Owning thread.
    DispatchHandle addTarget(DispatchTarget* target);
    /// Forgets the target of the handle with its timers; its queued messages
    /// are discarded. Unknown handles are ignored. Owning thread.
    void removeTarget(DispatchHandle handle);

    /// Queues a message for the handle's target and wakes its dispatcher.
    /// Any thread. Returns 0, or kErrorInvalidHandle when the handle names no
    /// live target.
    static int post(DispatchHandle handle, uint32_t message, uint64_t wParam, uint64_t lParam);

    /// Delivers the messages queued when it was called, then the due timer
    /// ticks; returns how many were delivered. Owning thread.
    int pump();

    /// Starts or restarts timer `timerId` of the target with a period of at
    /// least 1 ms; false for an unknown handle. Owning thread. The first tick
    /// is due one period from now, or with `dueNow` at once: a timer started
    /// before a pump's timer ticks are collected ticks in that pump.
    bool setTimer(DispatchHandle handle, uint32_t timerId, uint32_t periodMs, bool dueNow = false);
    /// Stops it; false when there was no such timer.
    bool killTimer(DispatchHandle handle, uint32_t timerId);
    /// Has the target polled on every pump, or no longer; false for an
    /// unknown handle. Owning thread. Polls are not counted by pump().
    bool setPolled(DispatchHandle handle, bool polled);

    /// Milliseconds until the next timer is due (0 when one is due now), or
    /// -1 without timers; for an idle loop's poll timeout.
    int64_t msUntilNextTimer() const;

    /// Readable while messages wait (non-blocking eventfd; pump() drains it).
    int wakeFd() const;
    /// Messages waiting in the queue.
    int pendingCount() const;
    /// The kernel thread id of the owning thread.
    uint64_t threadId() const;

    struct State;

private:
    Dispatcher();
    std::shared_ptr<State> m_state;
};

} // namespace brm::platform
