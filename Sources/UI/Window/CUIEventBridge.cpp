#include "UI/Window/CUIEventBridge.h"

#include "Core/Text/CErrorList.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Application/CSystem.h"
#include "Platform/FpuGuard.h"

namespace brm {

namespace {

using platform::CriticalSectionLock;

constexpr const char* kReportedPath = "Sources/UI/CUIEventBridge";

constexpr int32_t kLinePostEvent = 153;
constexpr int32_t kLineDispatchQueued = 188;

CObjectEventBridge* makeUIEventBridge(CObjectEventBridgeHandler* owner) { return new CUIEventBridge(owner); }

} // namespace

void* CUIEventBridge::operator new(std::size_t size) { return CMemoryPool::alloc(size); }

void CUIEventBridge::operator delete(void* block) noexcept { CMemoryPool::free(block); }

CUIEventBridge::CUIEventBridge(CObjectEventBridgeHandler* owner) : m_owner(owner) {
    platform::DispatchHandle window = 0;
    if (platform::createHiddenWindow(&CUIEventBridge::windowProc, window) == 0) {
        platform::setWindowUserData(window, this);
        m_bridgeWindow = window;
    }
}

CUIEventBridge::~CUIEventBridge() {
    // The window belongs to the dispatcher of the thread that made the
    // bridge, which may not be this one: destroying it through the window
    // layer silences it now and leaves its removal to that thread.
    if (m_bridgeWindow) {
        platform::setWindowUserData(m_bridgeWindow, nullptr);
        platform::destroyHiddenWindow(m_bridgeWindow);
    }
    m_bridgeWindow = 0;
    CriticalSectionLock lock(m_lock);
    m_queue.clear();
}

void CUIEventBridge::install() { CStdEventBridge::setBridgeMaker(&makeUIEventBridge); }

CError CUIEventBridge::postEvent(CAttrList* args) {
    uint32_t n;
    {
        CriticalSectionLock lock(m_lock);
        n = m_nextSequence;
        // An entry of that number exists only after the counter wrapped; its
        // old arguments are replaced.
        QueuedEvent& entry = m_queue.getOrAdd(int32_t(n))->value;
        if (args)
            entry.args = *args;
        else
            entry.args.clear();
        entry.count = entry.args.count();
        ++m_nextSequence;
    }
    CError error = CSystem::sendEvent(m_bridgeWindow, kMessageBridgedEvent, int32_t(n));
    return error ? makeError(std::move(error), kReportedPath, kLinePostEvent, CString::empty(), CString::empty())
                 : nullptr;
}

CError CUIEventBridge::dispatchQueued(uint32_t sequence) {
    CAttrList args;
    {
        CriticalSectionLock lock(m_lock);
        Queue::Node* node = m_queue.find(int32_t(sequence));
        if (!node)
            return nullptr; // drained already, or dropped
        args = node->value.args;
        m_queue.erase(node);
    }
    CError error = m_owner ? m_owner->onEvent(&args) : nullptr;
    return error ? makeError(std::move(error), kReportedPath, kLineDispatchQueued, CString::empty(), CString::empty())
                 : nullptr;
}

int64_t CUIEventBridge::windowProc(platform::DispatchHandle window, uint32_t message, uint64_t wParam,
                                   uint64_t lParam) {
    // The host's floating-point control bits come back on every return.
    platform::FpuGuard guard;
    auto* bridge = static_cast<CUIEventBridge*>(platform::windowUserData(window));
    if (bridge == nullptr || message != kMessageBridgedEvent)
        return platform::defaultWindowProcedure(window, message, wParam, lParam);
    CErrorPtr(bridge->dispatchQueued(uint32_t(lParam))).reset();
    return 0;
}

int32_t CUIEventBridge::queuedCount() const {
    CriticalSectionLock lock(m_lock);
    return m_queue.count();
}

void CUIEventBridge::setNextSequence(uint32_t next) {
    CriticalSectionLock lock(m_lock);
    m_nextSequence = next;
}

} // namespace brm
