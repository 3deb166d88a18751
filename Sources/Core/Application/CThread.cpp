/*
 * Runs a subclass's task on its own std::thread and ends it by setting a flag and joining.
 * runThread creates the events, starts the thread and returns once that thread has published its
 * id; threadProc then calls run, which sleeps in wait until stop or signalUpdate sets a flag. The
 * flags of all objects share s_eventLock, while the optional id-to-name table has a lock of its
 * own. An object whose run has returned by itself still counts as running, so stop must come
 * before another runThread.
 */
#include "Core/Application/CThread.h"

#include "Core/Application/CSystem.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CErrorList.h"
#include "Platform/CriticalSection.h"
#include "Platform/FpuGuard.h"
#include "Platform/Thread.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Core/CThread";

struct NameTable {
    platform::CriticalSection lock;
    COrderedMap<uint32_t, CString> names;
};

// Built on first use, which the language makes thread-safe, so the order in which static objects
// are initialised does not matter.
NameTable& nameTable() {
    static NameTable table;
    return table;
}

} // namespace

/// An auto-reset event. Every event of every thread object waits on one
/// process-wide lock and condition: signals are rare (updates and the final
/// stop), and one condition lets a worker wait for either of its two events.
struct CThread::Event {
    bool signalled = false;
};

namespace {

std::mutex s_eventLock;
std::condition_variable s_eventChanged;

// The flag changes under the lock so that a worker between testing it and falling asleep cannot
// miss the signal. All waiters are woken because they share one condition: waking just one could
// pick a worker whose own flags are clear.
void signal(CThread::Event* event) {
    {
        std::lock_guard<std::mutex> hold(s_eventLock);
        event->signalled = true;
    }
    s_eventChanged.notify_all();
}

} // namespace

CThread::CThread(const CString& name) : m_name(name) {}

CThread::~CThread() { stop(); }

CError CThread::runThread(bool highPriority) {
    if (m_running)
        return makeError(nullptr, kReportedPath, 106, CString::empty(),
                         "@brmstr_CThread_runThread_AlreadyRunning Thread is already running.");
    if (!m_updateEventCreated) {
        m_updateEvent = std::make_unique<Event>();
        m_updateEventCreated = 1;
    }
    if (!m_stopEventCreated) {
        m_stopEvent = std::make_unique<Event>();
        m_stopEventCreated = 1;
    }
    // A stop left over from an earlier run must not end the new one at once.
    {
        std::lock_guard<std::mutex> hold(s_eventLock);
        m_stopEvent->signalled = false;
    }
    std::mutex startLock;
    std::condition_variable started;
    bool haveId = false;
    try {
        m_thread = std::thread([this, &startLock, &started, &haveId] {
            {
                // Notified under the lock: runThread's locals are gone as
                // soon as it sees the id.
                std::lock_guard<std::mutex> hold(startLock);
                m_threadId = static_cast<uint32_t>(platform::currentThreadId());
                haveId = true;
                started.notify_all();
            }
            threadProc(this);
        });
    } catch (const std::system_error& e) {
        // m_running is still 0 here, so a later runThread may try again.
        CString number;
        number.setInt(e.code().value());
        return makeError(nullptr, kReportedPath, 136, CString::empty(),
                         "@brmstr_CThread_runThread_createThread Thread creation error %1", number);
    }
    {
        std::unique_lock<std::mutex> hold(startLock);
        // The predicate covers both a notification sent before this wait began and a spurious
        // wake-up.
        started.wait(hold, [&] { return haveId; });
    }
    if (highPriority) {
        // Refused without real-time privileges; the thread then keeps its
        // normal priority.
        (void)platform::setHighestPriority(m_thread);
    }
    // The id is the table's key, so the entry can be made only after the wait above.
    if (m_nameRegistration) {
        NameTable& table = nameTable();
        platform::CriticalSectionLock hold(table.lock);
        table.names.getOrAdd(m_threadId)->value = m_name;
    }
    m_running = 1;
    return nullptr;
}

void CThread::stop() {
    if (!m_running)
        return;
    signal(m_stopEvent.get());
    if (m_thread.joinable())
        m_thread.join();
    if (m_nameRegistration) {
        NameTable& table = nameTable();
        platform::CriticalSectionLock hold(table.lock);
        table.names.erase(m_threadId);
    }
    m_running = 0;
}

void CThread::signalUpdate() {
    // Before the first runThread there is no event, and the signal is dropped, not remembered.
    if (m_updateEvent)
        signal(m_updateEvent.get());
}

// A flag stays set until a wait consumes it, so ten signalUpdate calls between two waits give one
// kWaitUpdate. A timeoutMs of 0 tests the flags without sleeping.
CThread::WaitResult CThread::wait(int64_t timeoutMs) {
    std::unique_lock<std::mutex> hold(s_eventLock);
    auto ready = [this] { return m_stopEvent->signalled || m_updateEvent->signalled; };
    if (timeoutMs < 0)
        s_eventChanged.wait(hold, ready);
    else if (!s_eventChanged.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready))
        return kWaitTimeout;
    // When both flags are set, the update flag stays for a later wait, even one in the next run,
    // since runThread clears just the stop flag. The task must return on kWaitStop, because the
    // consumed stop is not reported again.
    if (m_stopEvent->signalled) {
        m_stopEvent->signalled = false;
        return kWaitStop;
    }
    m_updateEvent->signalled = false;
    return kWaitUpdate;
}

void CThread::threadProc(CThread* thread) {
    platform::FpuGuard fpu;
    if (CError error = thread->run())
        presentFatalError(&error);
}

CString CThread::registeredName(uint32_t threadId) {
    NameTable& table = nameTable();
    platform::CriticalSectionLock hold(table.lock);
    auto* node = table.names.find(threadId);
    return node ? node->value : CString();
}

int32_t CThread::registeredCount() {
    NameTable& table = nameTable();
    platform::CriticalSectionLock hold(table.lock);
    return table.names.count();
}

void CThread::clearNameTable() {
    NameTable& table = nameTable();
    platform::CriticalSectionLock hold(table.lock);
    table.names.clear();
}

} // namespace brm
