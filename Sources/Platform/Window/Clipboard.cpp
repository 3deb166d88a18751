/*
 * Hands out the process's clipboard backend: an installed one when the atomic pointer is set,
 * otherwise an in-memory one built on demand. Callers fetch it through clipboard(), then put
 * empty, getText and setText between open and close, since the in-memory backend takes its lock in
 * open and gives it back in close. Creation and release of that backend share a separate mutex.
 */
#include "Platform/Window/Clipboard.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

namespace brm::platform {

namespace {

class MemoryClipboard final : public ClipboardBackend {
public:
    bool open() override {
        m_lock.lock();
        return true;
    }
    void close() override { m_lock.unlock(); }
    void empty() override { m_text.reset(); }
    bool getText(std::u16string& out) override {
        if (!m_text)
            return false;
        out = *m_text;
        return true;
    }
    bool setText(const std::u16string& text) override {
        m_text = text;
        return true;
    }

private:
    // Recursive, so one thread may nest open calls; each needs its own close on the same thread.
    std::recursive_mutex m_lock;
    std::optional<std::u16string> m_text;
};

std::atomic<ClipboardBackend*> s_backend{nullptr};

// The in-memory backend: made on first use, deleted only as the plug-in
// library unloads. Its owner sits in static storage that static destruction
// leaves alone.
std::mutex s_memoryLock;

std::unique_ptr<MemoryClipboard>& memoryOwner() {
    using Owner = std::unique_ptr<MemoryClipboard>;
    alignas(Owner) static unsigned char storage[sizeof(Owner)];
    static Owner* made = ::new (storage) Owner();
    return *made;
}

} // namespace

ClipboardBackend& memoryClipboard() {
    std::lock_guard<std::mutex> hold(s_memoryLock);
    std::unique_ptr<MemoryClipboard>& memory = memoryOwner();
    if (memory == nullptr)
        memory = std::make_unique<MemoryClipboard>();
    return *memory;
}

void releaseMemoryClipboardForUnload() {
    // References returned earlier by memoryClipboard() dangle after this reset.
    std::lock_guard<std::mutex> hold(s_memoryLock);
    memoryOwner().reset();
}

ClipboardBackend& clipboard() {
    ClipboardBackend* backend = s_backend.load(std::memory_order_acquire);
    return backend ? *backend : memoryClipboard();
}

// The release store pairs with the acquire load in clipboard().
void setClipboardBackend(ClipboardBackend* backend) { s_backend.store(backend, std::memory_order_release); }

} // namespace brm::platform
