#include "Platform/Window/Clipboard.h"

#include <atomic>
#include <mutex>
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
    std::recursive_mutex m_lock;
    std::optional<std::u16string> m_text;
};

std::atomic<ClipboardBackend*> s_backend{nullptr};

// The in-memory backend: made on first use, deleted only as the plug-in
// library unloads.
std::mutex s_memoryLock;
MemoryClipboard* s_memory = nullptr;

} // namespace

ClipboardBackend& memoryClipboard() {
    std::lock_guard<std::mutex> hold(s_memoryLock);
    if (s_memory == nullptr)
        s_memory = new MemoryClipboard();
    return *s_memory;
}

void releaseMemoryClipboardForUnload() {
    std::lock_guard<std::mutex> hold(s_memoryLock);
    delete s_memory;
    s_memory = nullptr;
}

ClipboardBackend& clipboard() {
    ClipboardBackend* backend = s_backend.load(std::memory_order_acquire);
    return backend ? *backend : memoryClipboard();
}

void setClipboardBackend(ClipboardBackend* backend) { s_backend.store(backend, std::memory_order_release); }

} // namespace brm::platform
