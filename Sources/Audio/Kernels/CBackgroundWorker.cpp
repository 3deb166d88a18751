#include "Audio/Kernels/CBackgroundWorker.h"

#include "Platform/FpuGuard.h"
#include "Platform/Thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace brm {

namespace {

// add, release and stop one at a time: each may start or join the thread.
std::mutex s_control;
// The table and the flags below; the worker holds it while it runs jobs, so
// a job that has left the table is never running.
std::mutex s_lock;
std::condition_variable s_wake;
CBackgroundJob* s_jobs[CBackgroundWorker::kCapacity] = {};
int32_t s_count = 0;
bool s_stopRequested = false;
// The thread runs its loop (set by its starter, cleared by the thread).
bool s_alive = false;
std::atomic<uint64_t> s_runs{0};
std::thread s_thread;

thread_local bool t_realtime = false;
// What the outermost real-time scope of the thread runs when it ends.
thread_local CBackgroundWorker::ScopeEndHook t_endHook = nullptr;

void workerLoop() {
    platform::FpuGuard fpu;
    platform::setBackgroundPriority();
    std::unique_lock<std::mutex> hold(s_lock);
    // Polls in a row that found no request: past kPollsBeforeRest the worker
    // polls at the resting pace, so an idle instance (a stopped transport,
    // a uniformer whose count holds) wakes it a tenth as often.
    int32_t quietPolls = 0;
    while (!s_stopRequested) {
        bool ran = false;
        for (CBackgroundJob*& job : s_jobs) {
            if (job == nullptr)
                continue;
            if (CBackgroundWorker::jobAbandoned(job)) {
                delete job;
                job = nullptr;
                --s_count;
            } else if (CBackgroundWorker::takeRequest(job)) {
                job->run();
                s_runs.fetch_add(1, std::memory_order_relaxed);
                ran = true;
            }
        }
        if (s_count == 0)
            break;
        quietPolls = ran ? 0 : std::min(quietPolls + 1, CBackgroundWorker::kPollsBeforeRest);
        const int32_t ms = quietPolls < CBackgroundWorker::kPollsBeforeRest ? CBackgroundWorker::kPollMs
                                                                            : CBackgroundWorker::kRestPollMs;
        s_wake.wait_for(hold, std::chrono::milliseconds(ms));
    }
    s_alive = false;
}

// Stops and joins the thread; under s_control.
void joinWorker() {
    {
        std::lock_guard<std::mutex> hold(s_lock);
        s_stopRequested = true;
    }
    s_wake.notify_all();
    if (s_thread.joinable())
        s_thread.join();
    std::lock_guard<std::mutex> hold(s_lock);
    s_stopRequested = false;
}

// At dlclose after the library's unload, or at process exit: no thread is
// left running the library's code.
struct StopAtExit {
    ~StopAtExit() { CBackgroundWorker::stop(); }
};
StopAtExit s_stopAtExit;

} // namespace

bool CBackgroundWorker::jobAbandoned(const CBackgroundJob* job) {
    return job->m_abandoned.load(std::memory_order_acquire) != 0;
}

bool CBackgroundWorker::takeRequest(CBackgroundJob* job) {
    return job->m_requested.exchange(0, std::memory_order_acq_rel) != 0;
}

bool CBackgroundWorker::add(CBackgroundJob* job) {
    if (job == nullptr)
        return false;
    std::lock_guard<std::mutex> control(s_control);
    {
        std::lock_guard<std::mutex> hold(s_lock);
        CBackgroundJob** free = nullptr;
        for (CBackgroundJob*& slot : s_jobs) {
            if (slot == job)
                return true;
            if (slot == nullptr && free == nullptr)
                free = &slot;
        }
        if (free == nullptr)
            return false;
        *free = job;
        ++s_count;
        if (s_alive)
            return true;
        s_alive = true;
    }
    // The thread ended on its own (its last jobs were abandoned): joined
    // before the next starts.
    if (s_thread.joinable())
        s_thread.join();
    s_thread = std::thread(&workerLoop);
    return true;
}

void CBackgroundWorker::release(CBackgroundJob* job) {
    if (job == nullptr)
        return;
    if (inRealtimeScope()) {
        job->m_abandoned.store(1, std::memory_order_release);
        return;
    }
    std::lock_guard<std::mutex> control(s_control);
    bool last = false;
    {
        std::lock_guard<std::mutex> hold(s_lock);
        for (CBackgroundJob*& slot : s_jobs) {
            if (slot == job) {
                slot = nullptr;
                --s_count;
                last = s_count == 0;
                break;
            }
        }
    }
    delete job;
    if (last)
        joinWorker();
}

void CBackgroundWorker::stop() {
    std::lock_guard<std::mutex> control(s_control);
    joinWorker();
    std::lock_guard<std::mutex> hold(s_lock);
    for (CBackgroundJob*& job : s_jobs) {
        if (job != nullptr && jobAbandoned(job)) {
            delete job;
            job = nullptr;
            --s_count;
        }
    }
}

bool CBackgroundWorker::isRunning() {
    std::lock_guard<std::mutex> hold(s_lock);
    return s_alive;
}

int32_t CBackgroundWorker::jobCount() {
    std::lock_guard<std::mutex> hold(s_lock);
    return s_count;
}

uint64_t CBackgroundWorker::runCount() { return s_runs.load(std::memory_order_relaxed); }

CBackgroundWorker::RealtimeScope::RealtimeScope(bool on) : m_previous(t_realtime) {
    if (on)
        t_realtime = true;
}

CBackgroundWorker::RealtimeScope::~RealtimeScope() {
    if (t_realtime && !m_previous && t_endHook != nullptr) {
        const ScopeEndHook hook = t_endHook;
        t_endHook = nullptr;
        hook();
    }
    t_realtime = m_previous;
}

void CBackgroundWorker::atRealtimeScopeEnd(ScopeEndHook hook) { t_endHook = hook; }

bool CBackgroundWorker::inRealtimeScope() { return t_realtime; }

} // namespace brm
