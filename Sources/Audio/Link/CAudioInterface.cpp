#include "Audio/Link/CAudioInterface.h"

#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Platform/Window/HiddenWindow.h"
#include "Platform/Thread.h"

#include <utility>

namespace brm {

namespace {

constexpr int32_t kLineProcessClientData = 180;
constexpr int32_t kLineProcessClientDataNoBase = 186;
constexpr int32_t kLineInit = 240;
constexpr int32_t kLineOnProcessBaseData = 300;
constexpr int32_t kLineOnProcessBaseDataNoClient = 309;
constexpr int32_t kLineQueueBaseData = 280;
constexpr int32_t kLineEventTable = 60;

// The wake message of the connector's window.
constexpr uint32_t kWakeMessage = 0x0400;

} // namespace

// --- Base connector -------------------------------------------------------------------

void CAudioInterfaceBaseConnector::setBase(CAudioInterfaceBase* base) {
    platform::CriticalSectionLock guard(m_lock);
    m_base = base;
}

CErrorList* CAudioInterfaceBaseConnector::processClientData(CMemoryReader& reader) {
    platform::CriticalSectionLock guard(m_lock);
    if (!m_base)
        return makeError(nullptr, kAudioInterfaceSource, kLineProcessClientDataNoBase, fullName(),
                         "@brmstr_CAudioInterfaceBaseConnector_processClientData_NoBaseObject No base object defined.");
    platform::CriticalSectionLock baseGuard(m_base->messageLock());
    if (CErrorList* error = m_base->runMessage(reader))
        return makeError(error, kAudioInterfaceSource, kLineProcessClientData, fullName(), CString::empty());
    return nullptr;
}

void CAudioInterfaceBaseConnector::flushDeferredNotices() {
    platform::CriticalSectionLock guard(m_lock);
    if (m_base && m_base->hasDeferredNotices())
        m_base->flushDeferredNotices();
}

// --- Client connector -------------------------------------------------------------------

CAudioInterfaceClientConnector::CAudioInterfaceClientConnector() {
    m_queue.reserve(64);
    m_spare.reserve(64);
}

CAudioInterfaceClientConnector::~CAudioInterfaceClientConnector() {
    if (m_wakeWindow)
        platform::destroyHiddenWindow(m_wakeWindow);
    platform::CriticalSectionLock guard(m_queueLock);
    m_queue.clear();
    m_spare.clear();
}

void CAudioInterfaceClientConnector::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    CEventHandlerEntry& e = record->eventHandlerAt("process-base-data");
    e.handler = &CAudioInterfaceClientConnector::entryProcessBaseData;
    e.handlerWithArgs = nullptr;
    e.takesArguments = 0;
}

CErrorList* CAudioInterfaceClientConnector::entryProcessBaseData(CObject* object) {
    if (CErrorList* error = static_cast<CAudioInterfaceClientConnector*>(object)->onProcessBaseData())
        return makeError(error, kAudioInterfaceSource, kLineEventTable, object->fullName(), CString::empty());
    return nullptr;
}

CErrorList* CAudioInterfaceClientConnector::init() {
    if (CErrorList* error = CObject::init())
        return makeError(error, kAudioInterfaceSource, kLineInit, fullName(), CString::empty());
    listenObject(fullName(), "process-base-data-proxy", "process-base-data");
    m_uiThread = platform::currentThreadId();
    if (!m_wakeWindow && platform::createHiddenWindow(&CAudioInterfaceClientConnector::wakeProc, m_wakeWindow) == 0) {
        platform::setWindowUserData(m_wakeWindow, this);
        platform::setWindowPolled(m_wakeWindow, true);
    }
    return nullptr;
}

int64_t CAudioInterfaceClientConnector::wakeProc(platform::DispatchHandle window, uint32_t message, uint64_t,
                                                  uint64_t) {
    if (message != kWakeMessage && message != platform::Dispatcher::kPollMessage)
        return 0;
    auto* self = static_cast<CAudioInterfaceClientConnector*>(platform::windowUserData(window));
    if (!self)
        return 0;
    if (message == platform::Dispatcher::kPollMessage) {
        self->pollBase();
        return 0;
    }
    {
        platform::CriticalSectionLock guard(self->m_queueLock);
        self->m_wakePending = false;
    }
    self->raiseProxy();
    return 0;
}

void CAudioInterfaceClientConnector::raiseProxy() {
    if (CErrorList* error = notify("process-base-data-proxy"))
        CErrorPtr(makeError(error, kAudioInterfaceSource, kLineQueueBaseData, fullName(), CString::empty())).reset();
}

void CAudioInterfaceClientConnector::queueBaseData(CBuffer& block) {
    // A notice arrives in its writer's whole first chunk (2 KB) for a few
    // dozen bytes of content. A backlog of notices would pin one such block
    // each, and the pool keeps every block it once made, so a small notice
    // is queued in a block of its own size and the chunk goes back at once.
    CBuffer queued;
    if (block.size() <= kCompactedNoticeSize)
        queued.assign(block.data(), block.size());
    else
        queued.moveFrom(block);
    block.release();
    bool post = false;
    {
        platform::CriticalSectionLock guard(m_queueLock);
        m_queue.emplace_back();
        m_queue.back().moveFrom(queued);
        // During a send on the UI thread the send drains the queue when the
        // base is done; otherwise one wake message per batch.
        const bool inSend = platform::currentThreadId() == m_uiThread && m_sendDepth > 0;
        if (!inSend && !m_wakePending && m_wakeWindow) {
            m_wakePending = true;
            post = true;
        }
    }
    if (post && platform::Dispatcher::post(m_wakeWindow, kWakeMessage, 0, 0) != 0) {
        platform::CriticalSectionLock guard(m_queueLock);
        m_wakePending = false;
    }
}

void CAudioInterfaceClientConnector::beginSend() { ++m_sendDepth; }

void CAudioInterfaceClientConnector::endSend() {
    if (--m_sendDepth == 0 && queuedCount() > 0)
        raiseProxy();
}

int32_t CAudioInterfaceClientConnector::queuedCount() {
    platform::CriticalSectionLock guard(m_queueLock);
    return int32_t(m_queue.size());
}

void CAudioInterfaceClientConnector::setClient(CAudioInterfaceClient* client) {
    platform::CriticalSectionLock guard(m_deliveryLock);
    m_client = client;
}

CErrorList* CAudioInterfaceClientConnector::onProcessBaseData() {
    std::vector<CBuffer> batch;
    {
        platform::CriticalSectionLock guard(m_queueLock);
        if (m_queue.empty())
            return nullptr;
        batch.swap(m_queue);
        m_queue.swap(m_spare);
    }
    CErrorList* result = nullptr;
    {
        platform::CriticalSectionLock delivery(m_deliveryLock);
        if (!m_client) {
            result = makeError(nullptr, kAudioInterfaceSource, kLineOnProcessBaseDataNoClient, fullName(),
                               "@brmstr_CAudioInterfaceClientConnector_onProcessBaseData_NoClientObject No client "
                               "object defined.");
        } else {
            platform::CriticalSectionLock clientGuard(m_client->clientLock());
            for (CBuffer& message : batch) {
                if (CErrorList* error = m_client->runMessage(message.data(), message.size())) {
                    result = makeError(error, kAudioInterfaceSource, kLineOnProcessBaseData, fullName(),
                                       CString::empty());
                    break;
                }
            }
        }
    }
    batch.clear();
    // Keep the largest storage for queueing: the queue takes it when it is
    // still empty, else the spare does (and the queue gets it at the next
    // batch), so steady queueing never grows a vector again.
    platform::CriticalSectionLock guard(m_queueLock);
    if (m_queue.empty() && batch.capacity() > m_queue.capacity())
        m_queue.swap(batch);
    if (batch.capacity() > m_spare.capacity())
        m_spare.swap(batch);
    return result;
}

} // namespace brm
