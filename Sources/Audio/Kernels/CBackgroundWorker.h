#pragma once
// The process-wide background worker: one low-priority thread that runs the
// jobs of every instance whose work must not run on an audio thread.
//
// A job lives in a fixed table (kCapacity entries). The audio thread asks for
// a run by setting the job's flag (request: one atomic store); it never
// signals, wakes or waits for the worker. The worker polls the flags every
// kPollMs on a condition variable of its own (signalled only by threads that
// may wait: the last release, stop), runs each requested job once, and
// deletes the jobs abandoned by a thread that may not wait. After
// kPollsBeforeRest polls in a row that found no request (a second) it polls
// every kRestPollMs until a poll finds one: the audio thread cannot wake it,
// so an idle worker still wakes, but ten times less often, and the first
// request after a quiet second waits up to kRestPollMs.
//
// The thread starts with the first job added and ends once the table is
// empty: the release of the last job joins it, and stop (the library's
// unload, its static objects at exit) joins it in any case, so no thread of
// the library runs after dlclose. Jobs are added and released on threads
// that may wait (an instance's resume or preparation on the dispatcher
// thread, its destruction); a job whose owner goes on an audio thread is
// abandoned instead, and the worker deletes it.
//
// Real-time scope: the host adapter marks the thread and span of each block
// processed in real time (not offline). Inside it work that would take long
// is handed to the worker; outside it (a resume, an offline render) it is
// done where it is asked, so the result holds from the first block and a
// render is the same every time.
//
// Threads: add, release and stop on threads that may wait; request and
// abandon from any thread, never waiting; run on the worker only.
#include <atomic>
#include <cstdint>

namespace brm {

class CBackgroundJob {
public:
    CBackgroundJob() = default;
    virtual ~CBackgroundJob() = default;
    CBackgroundJob(const CBackgroundJob&) = delete;
    CBackgroundJob& operator=(const CBackgroundJob&) = delete;

    /// The work, on the worker, once per request (requests made while it
    /// runs give one more run).
    virtual void run() = 0;

    /// Asks the worker for a run at its next poll. Any thread; one store.
    void request() { m_requested.store(1, std::memory_order_release); }

private:
    friend class CBackgroundWorker;
    std::atomic<uint8_t> m_requested{0};
    std::atomic<uint8_t> m_abandoned{0};
};

class CBackgroundWorker {
public:
    static constexpr int32_t kCapacity = 256;
    static constexpr int32_t kPollMs = 5;
    /// Quiet polls after which the worker polls at the resting pace.
    static constexpr int32_t kPollsBeforeRest = 200;
    /// The resting pace, milliseconds between polls.
    static constexpr int32_t kRestPollMs = 50;

    /// Enters the job in the table and starts the thread when it is not
    /// running; false (nothing changed) when the table is full. A thread
    /// that may wait.
    static bool add(CBackgroundJob* job);
    /// Ends the job: outside the real-time scope it leaves the table (after
    /// a run in progress) and is deleted here, the thread stopping when it
    /// was the last; inside it the job is marked and the worker deletes it.
    /// A job never added is deleted here.
    static void release(CBackgroundJob* job);
    /// Stops and joins the thread, deleting abandoned jobs (the library's
    /// unload). Jobs still in the table stay there; the next add starts the
    /// thread again.
    static void stop();

    /// Whether the thread runs; the jobs in the table (tests).
    static bool isRunning();
    static int32_t jobCount();
    /// Runs of all jobs so far (tests).
    static uint64_t runCount();

    /// Marks the calling thread as processing in real time while it lives
    /// (when `on`); scopes nest. The outermost one runs the thread's scope
    /// end hook, if one was set, when it ends.
    class RealtimeScope {
    public:
        explicit RealtimeScope(bool on);
        ~RealtimeScope();
        RealtimeScope(const RealtimeScope&) = delete;
        RealtimeScope& operator=(const RealtimeScope&) = delete;

    private:
        bool m_previous;
    };
    /// Whether the calling thread is inside a real-time scope.
    static bool inRealtimeScope();
    /// A function the calling thread runs once, when its outermost
    /// real-time scope ends (one per thread: a later call replaces it; the
    /// end clears it).
    using ScopeEndHook = void (*)();
    static void atRealtimeScopeEnd(ScopeEndHook hook);

    /// The worker's reading of a job's flags (the request taken).
    static bool jobAbandoned(const CBackgroundJob* job);
    static bool takeRequest(CBackgroundJob* job);
};

} // namespace brm
