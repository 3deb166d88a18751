#include "Platform/Window/HiddenWindow.h"

#include "Platform/Thread.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace brm::platform {

namespace {

struct ClassRegistry {
    std::mutex lock;
    std::map<std::string, WindowProcedure> classes;
};

// Never destroyed; built in static storage, so an unloaded library leaves
// nothing on the heap.
ClassRegistry& classRegistry() {
    alignas(ClassRegistry) static unsigned char storage[sizeof(ClassRegistry)];
    static ClassRegistry* registry = ::new (storage) ClassRegistry();
    return *registry;
}

// Posted to a window destroyed from another thread: its own thread then
// removes it.
constexpr uint32_t kDestroyMessage = 0x0002;
// A posted timer start carries its period in the low 32 bits of lParam and
// this bit when its first tick is due at once.
constexpr uint64_t kSetTimerDueNow = uint64_t(1) << 32;

void destroyOnOwnThread(DispatchHandle window);

class HiddenWindowTarget final : public DispatchTarget {
public:
    explicit HiddenWindowTarget(WindowProcedure procedure) : m_threadId(currentThreadId()), m_procedure(procedure) {}
    void onDispatch(uint32_t message, uint64_t wParam, uint64_t lParam) override {
        if (m_dying) {
            if (message == kDestroyMessage)
                destroyOnOwnThread(m_handle);
            return;
        }
        // Timer requests posted by other threads, carried out here on the
        // thread whose dispatcher owns the window.
        if (message == kSetTimerMessage) {
            Dispatcher::current().setTimer(m_handle, uint32_t(wParam), uint32_t(lParam),
                                           (lParam & kSetTimerDueNow) != 0);
            return;
        }
        if (message == kKillTimerMessage) {
            Dispatcher::current().killTimer(m_handle, uint32_t(wParam));
            return;
        }
        m_procedure(m_handle, message, wParam, lParam);
    }
    DispatchHandle m_handle = 0;
    void* m_userData = nullptr;
    uint64_t m_threadId;
    std::atomic<bool> m_dying{false};
    bool m_removalPosted = false; // guarded by the window table's lock

private:
    WindowProcedure m_procedure;
};

struct WindowTable {
    std::mutex lock;
    std::map<DispatchHandle, std::unique_ptr<HiddenWindowTarget>> windows;
};

// Never destroyed, like the class registry: in static storage, so a library
// unloaded with no live window leaves nothing on the heap.
WindowTable& windowTable() {
    alignas(WindowTable) static unsigned char storage[sizeof(WindowTable)];
    static WindowTable* table = ::new (storage) WindowTable();
    return *table;
}

enum class Owner { None, ThisThread, OtherThread };

// Who serves the window: nobody (no such window, or one being destroyed),
// the calling thread's dispatcher or another thread's.
Owner ownerOf(DispatchHandle window) {
    WindowTable& table = windowTable();
    std::lock_guard<std::mutex> hold(table.lock);
    auto it = table.windows.find(window);
    if (it == table.windows.end() || it->second->m_dying)
        return Owner::None;
    return it->second->m_threadId == currentThreadId() ? Owner::ThisThread : Owner::OtherThread;
}

} // namespace

namespace {
std::atomic<int> s_failNextRegistration{0};
std::atomic<WindowClassObserver> s_classObserver{nullptr};
} // namespace

void failNextWindowClassRegistration(int code) { s_failNextRegistration.store(code); }

void setWindowClassObserver(WindowClassObserver observer) { s_classObserver.store(observer); }

int registerWindowClass(const std::string& name, WindowProcedure procedure) {
    if (name.empty() || procedure == nullptr)
        return EINVAL;
    if (const int code = s_failNextRegistration.exchange(0))
        return code;
    ClassRegistry& registry = classRegistry();
    {
        std::lock_guard<std::mutex> hold(registry.lock);
        if (!registry.classes.emplace(name, procedure).second)
            return kErrorClassAlreadyExists;
    }
    if (WindowClassObserver observer = s_classObserver.load())
        observer(true, name);
    return 0;
}

int unregisterWindowClass(const std::string& name) {
    ClassRegistry& registry = classRegistry();
    {
        std::lock_guard<std::mutex> hold(registry.lock);
        if (!registry.classes.erase(name))
            return kErrorClassDoesNotExist;
    }
    if (WindowClassObserver observer = s_classObserver.load())
        observer(false, name);
    return 0;
}

bool isWindowClassRegistered(const std::string& name) {
    ClassRegistry& registry = classRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    return registry.classes.count(name) != 0;
}

WindowProcedure windowClassProcedure(const std::string& name) {
    ClassRegistry& registry = classRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    auto it = registry.classes.find(name);
    return it == registry.classes.end() ? nullptr : it->second;
}

int createHiddenWindow(const std::string& className, DispatchHandle& window) {
    WindowProcedure procedure = windowClassProcedure(className);
    if (procedure == nullptr)
        return kErrorCannotFindWindowClass;
    return createHiddenWindow(procedure, window);
}

int createHiddenWindow(WindowProcedure procedure, DispatchHandle& window) {
    if (procedure == nullptr)
        return EINVAL;
    auto target = std::make_unique<HiddenWindowTarget>(procedure);
    HiddenWindowTarget* raw = target.get();
    WindowTable& table = windowTable();
    {
        // The handle is entered before the target can receive anything: a
        // message needs the handle, which the caller gets only on return.
        std::lock_guard<std::mutex> hold(table.lock);
        raw->m_handle = Dispatcher::current().addTarget(raw);
        table.windows.emplace(raw->m_handle, std::move(target));
    }
    window = raw->m_handle;
    return 0;
}

namespace {

void destroyOnOwnThread(DispatchHandle window) {
    std::unique_ptr<HiddenWindowTarget> gone;
    WindowTable& table = windowTable();
    Dispatcher::current().removeTarget(window);
    std::lock_guard<std::mutex> hold(table.lock);
    auto it = table.windows.find(window);
    if (it == table.windows.end())
        return;
    gone = std::move(it->second);
    table.windows.erase(it);
}

} // namespace

void destroyHiddenWindow(DispatchHandle window) {
    std::unique_ptr<HiddenWindowTarget> gone;
    {
        WindowTable& table = windowTable();
        std::lock_guard<std::mutex> hold(table.lock);
        auto it = table.windows.find(window);
        if (it == table.windows.end())
            return;
        if (it->second->m_threadId != currentThreadId()) {
            // Another thread's dispatcher owns the target: silence the window
            // now and let its own thread remove it. When that dispatcher is
            // gone (its thread ended) nothing refers to the target any more.
            it->second->m_userData = nullptr;
            it->second->m_dying = true;
            if (it->second->m_removalPosted)
                return;
            if (Dispatcher::post(window, kDestroyMessage, 0, 0) == 0) {
                it->second->m_removalPosted = true;
                return;
            }
            gone = std::move(it->second);
            table.windows.erase(it);
            return;
        }
    }
    destroyOnOwnThread(window);
}

int setWindowTimer(DispatchHandle window, uint32_t timerId, uint32_t periodMs, bool dueNow) {
    switch (ownerOf(window)) {
    case Owner::ThisThread:
        return Dispatcher::current().setTimer(window, timerId, periodMs, dueNow) ? 0 : Dispatcher::kErrorInvalidHandle;
    case Owner::OtherThread:
        return Dispatcher::post(window, kSetTimerMessage, timerId, periodMs | (dueNow ? kSetTimerDueNow : 0));
    case Owner::None:
        break;
    }
    return Dispatcher::kErrorInvalidHandle;
}

int killWindowTimer(DispatchHandle window, uint32_t timerId) {
    switch (ownerOf(window)) {
    case Owner::ThisThread:
        Dispatcher::current().killTimer(window, timerId);
        return 0;
    case Owner::OtherThread:
        return Dispatcher::post(window, kKillTimerMessage, timerId, 0);
    case Owner::None:
        break;
    }
    return Dispatcher::kErrorInvalidHandle;
}

int setWindowPolled(DispatchHandle window, bool polled) {
    if (ownerOf(window) != Owner::ThisThread)
        return Dispatcher::kErrorInvalidHandle;
    return Dispatcher::current().setPolled(window, polled) ? 0 : Dispatcher::kErrorInvalidHandle;
}

void* windowUserData(DispatchHandle window) {
    WindowTable& table = windowTable();
    std::lock_guard<std::mutex> hold(table.lock);
    auto it = table.windows.find(window);
    return it == table.windows.end() ? nullptr : it->second->m_userData;
}

bool setWindowUserData(DispatchHandle window, void* data) {
    WindowTable& table = windowTable();
    std::lock_guard<std::mutex> hold(table.lock);
    auto it = table.windows.find(window);
    if (it == table.windows.end())
        return false;
    it->second->m_userData = data;
    return true;
}

int hiddenWindowCount() {
    WindowTable& table = windowTable();
    std::lock_guard<std::mutex> hold(table.lock);
    return static_cast<int>(table.windows.size());
}

} // namespace brm::platform
