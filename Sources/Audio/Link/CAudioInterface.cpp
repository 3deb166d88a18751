/*
 * Carries messages between a client and a base through two connectors. Client messages run on the
 * base directly in processClientData. Base messages are stored by queueBaseData, which wakes a
 * hidden window or leaves the draining to endSend; both raise a proxy event that leads to
 * onProcessBaseData, where the batch runs on the client. m_queueLock guards the queue, its keys
 * and its index maps, while m_deliveryLock guards the client pointer, so blocks can still be
 * queued while a batch runs. Wake messages need the window that init creates.
 */
#include "Audio/Link/CAudioInterface.h"

#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Platform/Window/HiddenWindow.h"
#include "Platform/Thread.h"

#include <cstring>
#include <utility>

namespace brm {

namespace {

// Source path of the connectors' error sites.
constexpr const char* kAudioInterfaceReportedPath = "Sources/Audio/CAudioInterface";

// Each value tags one error site, so two failures of the same method can be told apart: in
// processClientData 186 means no base was set, 180 that the base's message failed.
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
    // processClientData holds this lock while a message runs, so a change of base from another
    // thread waits until that message has ended.
    platform::CriticalSectionLock guard(m_lock);
    m_base = base;
}

// Takes the connector's lock first and the base's message lock second; code that needs both must
// keep this order or two threads can block each other.
CError CAudioInterfaceBaseConnector::processClientData(CMemoryReader& reader) {
    platform::CriticalSectionLock guard(m_lock);
    if (!m_base)
        return makeError(nullptr, kAudioInterfaceReportedPath, kLineProcessClientDataNoBase, fullName(),
                         "@brmstr_CAudioInterfaceBaseConnector_processClientData_NoBaseObject No base object defined.");
    platform::CriticalSectionLock baseGuard(m_base->messageLock());
    if (CError error = m_base->runMessage(reader))
        return makeError(std::move(error), kAudioInterfaceReportedPath, kLineProcessClientData, fullName(),
                         CString::empty());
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
    // The window goes first because its user data points at this object.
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

CError CAudioInterfaceClientConnector::entryProcessBaseData(CObject* object) {
    if (CError error = static_cast<CAudioInterfaceClientConnector*>(object)->onProcessBaseData())
        return makeError(std::move(error), kAudioInterfaceReportedPath, kLineEventTable, object->fullName(),
                         CString::empty());
    return nullptr;
}

CError CAudioInterfaceClientConnector::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kAudioInterfaceReportedPath, kLineInit, fullName(), CString::empty());
    listenObject(fullName(), "process-base-data-proxy", "process-base-data");
    // queueBaseData compares against this thread to recognise a send in progress, so init has to
    // run on the thread that calls beginSend and endSend.
    m_uiThread = platform::currentThreadId();
    // A window that cannot be created does not fail init; blocks are then still queued, but no
    // wake message is posted for them.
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
        // Cleared before the proxy is raised: a block queued from here on posts its own wake
        // message. Cleared after delivery, the flag could suppress the wake for a block that
        // arrived too late for the batch.
        self->m_wakePending = false;
    }
    self->raiseProxy();
    return 0;
}

void CAudioInterfaceClientConnector::raiseProxy() {
    // Neither caller can pass an error on, so it is wrapped with this site's tag and released
    // here.
    if (CError error = notify("process-base-data-proxy"))
        CErrorPtr(
            makeError(std::move(error), kAudioInterfaceReportedPath, kLineQueueBaseData, fullName(), CString::empty()))
            .reset();
}

namespace {

// The bytes a message block starts with for `name` (its stream string).
std::vector<uint8_t> messagePrefix(const char* name) {
    CMemoryWriteBuffer out;
    CBuffer block;
    std::vector<uint8_t> bytes;
    if (out.writeString(CString(name)) == nullptr) {
        out.getData(block, false);
        bytes.assign(block.data(), block.data() + block.size());
    }
    block.release();
    return bytes;
}

bool startsWith(const CBuffer& block, const std::vector<uint8_t>& prefix) {
    // An empty prefix, which messagePrefix returns when writing the name fails, must match
    // nothing; otherwise it would match every block.
    return !prefix.empty() && block.size() >= prefix.size() &&
           std::memcmp(block.data(), prefix.data(), prefix.size()) == 0;
}

} // namespace

CAudioInterfaceClientConnector::QueuedKey CAudioInterfaceClientConnector::keyOf(const CBuffer& block) {
    static const std::vector<uint8_t> kValue = messagePrefix("update-param");
    static const std::vector<uint8_t> kInfo = messagePrefix("update-param-info");
    QueuedKey key;
    const bool value = startsWith(block, kValue);
    const bool info = !value && startsWith(block, kInfo);
    const size_t at = value ? kValue.size() : info ? kInfo.size() : 0;
    // Other messages, and blocks that end before the parameter id, leave with the key untouched
    // and are never merged.
    if (at == 0 || block.size() < at + sizeof(uint32_t))
        return key;
    std::memcpy(&key.param, block.data() + at, sizeof(uint32_t));
    // The "update-param" record's header follows the parameter id; a block
    // too short for it is kept as it is.
    const size_t header = at + sizeof(uint32_t);
    // An "update-param" block too short for the header keeps its parameter id but not the value
    // mark, so noteQueued files it as a barrier.
    key.value = value && block.size() >= header + sizeof key.header;
    if (key.value)
        std::memcpy(key.header, block.data() + header, sizeof key.header);
    return key;
}

void CAudioInterfaceClientConnector::noteQueued(uint32_t index) {
    const QueuedKey& key = m_keys[index];
    if (key.param == kNoParam)
        return;
    // One map entry per parameter and group, with the parameter in the upper 32 bits: parameter 3,
    // group 2 gives 0x300000002. Everything else that names a parameter concerns the whole of it
    // and becomes a barrier that older values are not merged across.
    if (key.value && key.header[0] != CAudioParamUpdate::kAllGroups)
        m_latest[(uint64_t(key.param) << 32) | key.header[0]] = index;
    else
        m_barriers[key.param] = index;
}

// Closes the gaps left by replaced blocks and keeps the order of the rest. Blocks change their
// index, so both maps are rebuilt from the moved keys. The caller holds m_queueLock.
void CAudioInterfaceClientConnector::compactQueue() {
    uint32_t kept = 0;
    m_latest.clear();
    m_barriers.clear();
    for (size_t i = 0; i < m_queue.size(); ++i) {
        if (m_queue[i].size() == 0)
            continue;
        if (kept != i) {
            m_queue[kept].moveFrom(m_queue[i]);
            m_keys[kept] = m_keys[i];
        }
        noteQueued(kept++);
    }
    m_queue.resize(kept);
    m_keys.resize(kept);
    m_replaced = 0;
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
    if (queued.size() == 0)
        return;
    const QueuedKey key = keyOf(queued);
    bool post = false;
    {
        platform::CriticalSectionLock guard(m_queueLock);
        if (key.value && key.header[0] != CAudioParamUpdate::kAllGroups) {
            // The older notice of the same parameter and group, unless a
            // notice of the whole parameter (its info, or all its groups)
            // came after it.
            const auto latest = m_latest.find((uint64_t(key.param) << 32) | key.header[0]);
            const auto barrier = m_barriers.find(key.param);
            // With a value at index 4 and an info notice of the same parameter at 6, a new value
            // leaves index 4 in place, since 6 is not below 4. A header that differs in any byte
            // also keeps the older block.
            if (latest != m_latest.end() && (barrier == m_barriers.end() || barrier->second < latest->second) &&
                std::memcmp(m_keys[latest->second].header, key.header, sizeof key.header) == 0) {
                // The emptied block keeps its slot, so the indices in both maps stay valid;
                // delivery skips it.
                m_queue[latest->second].release();
                ++m_replaced;
            }
        }
        // Compacting only when more than half the slots are empty spreads its cost over many
        // calls: 65 replaced of 129 slots compacts, 65 of 130 does not.
        if (m_replaced > 64 && size_t(m_replaced) * 2 > m_queue.size())
            compactQueue();
        m_queue.emplace_back();
        m_queue.back().moveFrom(queued);
        m_keys.push_back(key);
        noteQueued(uint32_t(m_queue.size() - 1));
        // During a send on the UI thread the send drains the queue when the
        // base is done; otherwise one wake message per batch.
        const bool inSend = platform::currentThreadId() == m_uiThread && m_sendDepth > 0;
        // The thread is tested before m_sendDepth, which changes without a lock and is therefore
        // read here on the UI thread only.
        if (!inSend && !m_wakePending && m_wakeWindow) {
            m_wakePending = true;
            post = true;
        }
    }
    if (post && platform::Dispatcher::post(m_wakeWindow, kWakeMessage, 0, 0) != 0) {
        platform::CriticalSectionLock guard(m_queueLock);
        // The block stays queued. Left set, the flag would keep later blocks from posting a wake
        // message.
        m_wakePending = false;
    }
}

void CAudioInterfaceClientConnector::beginSend() { ++m_sendDepth; }

void CAudioInterfaceClientConnector::endSend() {
    // Sends can nest; only the end of the outermost one drains the queue.
    if (--m_sendDepth == 0 && queuedCount() > 0)
        raiseProxy();
}

int32_t CAudioInterfaceClientConnector::queuedCount() {
    platform::CriticalSectionLock guard(m_queueLock);
    // Replaced blocks still occupy slots: 10 slots with 3 replaced count as 7.
    return int32_t(m_queue.size()) - m_replaced;
}

void CAudioInterfaceClientConnector::setClient(CAudioInterfaceClient* client) {
    // Held by onProcessBaseData for the whole batch, so a change of client from another thread
    // waits for the batch to end.
    platform::CriticalSectionLock guard(m_deliveryLock);
    m_client = client;
}

CError CAudioInterfaceClientConnector::onProcessBaseData() {
    std::vector<CBuffer> batch;
    {
        platform::CriticalSectionLock guard(m_queueLock);
        if (m_queue.empty())
            return nullptr;
        // The whole queue is taken under the lock and run without it, so messages can be queued
        // meanwhile; the queue goes on with the spare's empty storage.
        batch.swap(m_queue);
        m_queue.swap(m_spare);
        // Keys and indices describe the batch just taken; kept, they would make a later value
        // release a slot of the new queue.
        m_keys.clear();
        m_latest.clear();
        m_barriers.clear();
        m_replaced = 0;
    }
    CError result = nullptr;
    {
        platform::CriticalSectionLock delivery(m_deliveryLock);
        if (!m_client) {
            // The batch has already left the queue, so without a client its messages are dropped,
            // not queued again.
            result = makeError(nullptr, kAudioInterfaceReportedPath, kLineOnProcessBaseDataNoClient, fullName(),
                               "@brmstr_CAudioInterfaceClientConnector_onProcessBaseData_NoClientObject No client "
                               "object defined.");
        } else {
            platform::CriticalSectionLock clientGuard(m_client->clientLock());
            for (CBuffer& message : batch) {
                if (message.size() == 0)
                    continue; // replaced by a later notice of its parameter
                if (CError error = m_client->runMessage(message.data(), message.size())) {
                    result = makeError(std::move(error), kAudioInterfaceReportedPath, kLineOnProcessBaseData,
                                       fullName(), CString::empty());
                    // The first failing message ends the batch, and those after it are dropped
                    // with it.
                    break;
                }
            }
        }
    }
    // Empties the vector but keeps its capacity; both swaps below rely on it being empty, as the
    // spare later becomes the queue.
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
