#pragma once
// CThread: a named worker thread with an update event and a stop event.
// runThread starts it (creating the events on the first start), stop signals
// the stop event and joins it, and the work is the subclass's run, which
// must end once the stop event is signalled: stop waits without a time
// limit. An error list returned by run goes to the fatal-error window.
//
// Both events are auto-reset: a wait that sees one signalled consumes it.
//
// A subclass whose run uses its own members stops the thread in its own
// destructor: the base destructor runs after those members are gone.
//
// Threads: runThread, stop and the destructor on the controlling thread;
// signalUpdate from any thread; the wait functions on the worker.
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>
#include <memory>
#include <thread>

namespace brm {

class CThread : public CCheckedObject {
public:
    explicit CThread(const CString& name);
    /// stop, then closes the events.
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    /// The worker's task; runs on the new thread with the framework's
    /// floating-point rule in force.
    virtual CError run() = 0;

    /// Starts the thread; with highPriority it asks for the highest
    /// scheduling priority the process may use (not granted to an
    /// unprivileged process: the thread then runs at normal priority).
    CError runThread(bool highPriority);
    /// Signals the stop event and waits for the thread to end. The events
    /// stay for a later start.
    void stop();

    /// Signals the update event. Any thread.
    void signalUpdate();

    /// What a worker's wait saw.
    enum WaitResult { kWaitStop, kWaitUpdate, kWaitTimeout };
    /// Waits for the stop or the update event (stop first when both are
    /// signalled), at most timeoutMs (negative: no limit).
    WaitResult wait(int64_t timeoutMs);

    bool isRunning() const { return m_running != 0; }
    uint32_t threadId() const { return m_threadId; }
    const CString& name() const { return m_name; }
    /// When set before runThread, the thread's id and name are entered in
    /// the thread name table while it runs.
    void setNameRegistration(bool on) { m_nameRegistration = on ? 1 : 0; }

    /// The name the thread name table holds for a thread id, or empty.
    static CString registeredName(uint32_t threadId);
    /// Number of entries in the thread name table.
    static int32_t registeredCount();
    /// Empties the thread name table (unload).
    static void clearNameTable();

    struct Event;

private:
    static void threadProc(CThread* thread);

    uint32_t m_threadId = 0;
    uint8_t m_updateEventCreated = 0;
    uint8_t m_stopEventCreated = 0;
    std::thread m_thread;
    std::unique_ptr<Event> m_updateEvent;
    std::unique_ptr<Event> m_stopEvent;
    uint8_t m_running = 0;
    CString m_name;
    int32_t m_nameRegistration = 0;
};

} // namespace brm
