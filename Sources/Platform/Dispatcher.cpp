#include "Platform/Dispatcher.h"

#include "Platform/Clock.h"
#include "Platform/Thread.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace brm::platform {

namespace {

struct Message {
    DispatchHandle handle;
    uint32_t message;
    uint64_t wParam;
    uint64_t lParam;
};

struct Timer {
    DispatchHandle handle;
    uint32_t id;
    uint32_t periodMs;
    uint64_t dueMs;
};

} // namespace

struct Dispatcher::State {
    uint64_t threadId = 0;
    int fd = -1;
    mutable std::mutex lock;                                   // guards queue
    std::vector<Message> queue;                                // posted, not yet taken by pump
    std::vector<Message> spare;                                // an empty block kept for the next swap
    std::map<DispatchHandle, DispatchTarget*> targets;         // owning thread only
    std::vector<Timer> timers;                                 // owning thread only
    std::vector<DispatchHandle> polled;                        // owning thread only
    std::vector<std::pair<DispatchHandle, uint32_t>> dueSpare; // owning thread only: the timers' list kept
    // Set by a post after its wake: the eventfd may hold a count to drain.
    std::atomic<bool> woken{false};

    ~State() {
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

// Every live handle and the dispatcher that serves it. An ordered map holds
// no heap block while it is empty.
struct Registry {
    std::mutex lock;
    std::map<DispatchHandle, std::shared_ptr<Dispatcher::State>> handles;
    DispatchHandle next = 1;
};

// Never destroyed: posts may come from threads that outlive static
// destruction. Built in static storage, so a library unloaded with no live
// handle leaves nothing on the heap.
Registry& registry() {
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* r = ::new (storage) Registry();
    return *r;
}

void wake(int fd) {
    const uint64_t one = 1;
    for (;;) {
        if (::write(fd, &one, sizeof one) >= 0 || errno != EINTR)
            return; // EAGAIN: the counter is saturated, the fd is readable anyway
    }
}

void drain(int fd) {
    uint64_t value = 0;
    while (::read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

} // namespace

// Each thread's dispatcher is held in a plain thread-local pointer and deleted
// at thread end by a key destructor. A thread_local object with a destructor
// would register a thread-exit handler with the C run-time, which keeps a
// shared library mapped after dlclose for as long as the thread lives: the
// plug-in library would then never unload in a host that closes it from its
// main thread.
namespace {

thread_local Dispatcher* t_dispatcher = nullptr;
std::mutex s_keyLock;
pthread_key_t s_dispatcherKey;
bool s_keyMade = false;

void deleteAtThreadEnd(void* dispatcher) {
    t_dispatcher = nullptr;
    delete static_cast<Dispatcher*>(dispatcher);
}

} // namespace

Dispatcher& Dispatcher::current() {
    if (!t_dispatcher) {
        t_dispatcher = new Dispatcher();
        std::lock_guard<std::mutex> hold(s_keyLock);
        if (!s_keyMade)
            s_keyMade = ::pthread_key_create(&s_dispatcherKey, &deleteAtThreadEnd) == 0;
        if (s_keyMade)
            ::pthread_setspecific(s_dispatcherKey, t_dispatcher);
    }
    return *t_dispatcher;
}

void Dispatcher::releaseForUnload() {
    std::lock_guard<std::mutex> hold(s_keyLock);
    if (std::unique_ptr<Dispatcher> own{t_dispatcher}) {
        t_dispatcher = nullptr;
        if (s_keyMade)
            ::pthread_setspecific(s_dispatcherKey, nullptr);
    } // the calling thread's dispatcher is freed here, before the key goes
    if (s_keyMade) {
        ::pthread_key_delete(s_dispatcherKey);
        s_keyMade = false;
    }
}

Dispatcher::Dispatcher() : m_state(std::make_shared<State>()) {
    m_state->threadId = currentThreadId();
    m_state->fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_state->fd < 0) {
        std::fprintf(stderr, "Dispatcher: eventfd failed (errno %d)\n", errno);
        std::abort();
    }
    m_state->queue.reserve(64);
    m_state->spare.reserve(64);
}

Dispatcher::~Dispatcher() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (const auto& [handle, target] : m_state->targets)
        r.handles.erase(handle);
}

DispatchHandle Dispatcher::addTarget(DispatchTarget* target) {
    Registry& r = registry();
    DispatchHandle handle;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        handle = r.next++;
        r.handles.emplace(handle, m_state);
    }
    m_state->targets.emplace(handle, target);
    return handle;
}

void Dispatcher::removeTarget(DispatchHandle handle) {
    if (m_state->targets.erase(handle) == 0)
        return;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        r.handles.erase(handle);
    }
    auto& timers = m_state->timers;
    for (size_t i = timers.size(); i-- > 0;)
        if (timers[i].handle == handle)
            timers.erase(timers.begin() + ptrdiff_t(i));
    auto& polled = m_state->polled;
    polled.erase(std::remove(polled.begin(), polled.end(), handle), polled.end());
    // Queued messages for the handle stay in the queue and are discarded when
    // their turn comes (the target is no longer in the table).
}

int Dispatcher::post(DispatchHandle handle, uint32_t message, uint64_t wParam, uint64_t lParam) {
    std::shared_ptr<State> state;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.handles.find(handle);
        if (it == r.handles.end())
            return kErrorInvalidHandle;
        state = it->second;
    }
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->queue.push_back(Message{handle, message, wParam, lParam});
    }
    wake(state->fd);
    state->woken.store(true, std::memory_order_release);
    return 0;
}

int Dispatcher::pump() {
    State& s = *m_state;
    // A pump with nothing posted since the last makes no read. A post whose
    // flag comes after this pump's look leaves the fd readable until the
    // next pump, which drains it.
    if (s.woken.exchange(false, std::memory_order_acq_rel))
        drain(s.fd);
    // Take the batch queued so far; what targets post meanwhile waits for
    // the next pump (and has woken the fd again).
    std::vector<Message> batch;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        batch.swap(s.queue);
        s.queue.swap(s.spare); // posts go on into the spare capacity
    }
    int delivered = 0;
    for (const Message& m : batch) {
        auto it = s.targets.find(m.handle);
        if (it == s.targets.end())
            continue;
        it->second->onDispatch(m.message, m.wParam, m.lParam);
        ++delivered;
    }
    batch.clear();
    {
        // Keep the larger block for the next pump (a nested pump may have
        // left one already).
        std::lock_guard<std::mutex> guard(s.lock);
        if (s.spare.capacity() < batch.capacity())
            s.spare.swap(batch);
    }

    if (!s.timers.empty()) {
        const uint64_t now = monotonicMs();
        // The list's block is kept from pump to pump (a nested pump, from a
        // timer's procedure, takes a block of its own).
        std::vector<std::pair<DispatchHandle, uint32_t>> due;
        due.swap(s.dueSpare);
        due.clear();
        for (Timer& t : s.timers) {
            if (now >= t.dueMs) {
                t.dueMs = now + t.periodMs;
                due.emplace_back(t.handle, t.id);
            }
        }
        for (const auto& [handle, id] : due) {
            bool live = false;
            for (const Timer& t : s.timers)
                live = live || (t.handle == handle && t.id == id);
            auto it = s.targets.find(handle);
            if (!live || it == s.targets.end())
                continue;
            it->second->onDispatch(kTimerMessage, id, 0);
            ++delivered;
        }
        if (s.dueSpare.capacity() < due.capacity())
            s.dueSpare.swap(due);
    }
    // By index: a polled target may stop its own polling, or another's.
    for (size_t i = 0; i < s.polled.size(); ++i) {
        auto it = s.targets.find(s.polled[i]);
        if (it != s.targets.end())
            it->second->onDispatch(kPollMessage, 0, 0);
    }
    return delivered;
}

bool Dispatcher::setTimer(DispatchHandle handle, uint32_t timerId, uint32_t periodMs, bool dueNow) {
    if (m_state->targets.find(handle) == m_state->targets.end())
        return false;
    if (periodMs == 0)
        periodMs = 1;
    const uint64_t due = monotonicMs() + (dueNow ? 0 : periodMs);
    for (Timer& t : m_state->timers) {
        if (t.handle == handle && t.id == timerId) {
            t.periodMs = periodMs;
            t.dueMs = due;
            return true;
        }
    }
    m_state->timers.push_back(Timer{handle, timerId, periodMs, due});
    return true;
}

bool Dispatcher::killTimer(DispatchHandle handle, uint32_t timerId) {
    auto& timers = m_state->timers;
    for (size_t i = 0; i < timers.size(); ++i) {
        if (timers[i].handle == handle && timers[i].id == timerId) {
            timers.erase(timers.begin() + ptrdiff_t(i));
            return true;
        }
    }
    return false;
}

bool Dispatcher::setPolled(DispatchHandle handle, bool polled) {
    if (m_state->targets.find(handle) == m_state->targets.end())
        return false;
    auto& list = m_state->polled;
    const auto at = std::find(list.begin(), list.end(), handle);
    if (polled && at == list.end())
        list.push_back(handle);
    else if (!polled && at != list.end())
        list.erase(at);
    return true;
}

int64_t Dispatcher::msUntilNextTimer() const {
    if (m_state->timers.empty())
        return -1;
    const uint64_t now = monotonicMs();
    uint64_t next = UINT64_MAX;
    for (const Timer& t : m_state->timers)
        next = t.dueMs < next ? t.dueMs : next;
    return next <= now ? 0 : int64_t(next - now);
}

int Dispatcher::wakeFd() const { return m_state->fd; }

int Dispatcher::pendingCount() const {
    std::lock_guard<std::mutex> guard(m_state->lock);
    return int(m_state->queue.size());
}

uint64_t Dispatcher::threadId() const { return m_state->threadId; }

} // namespace brm::platform
