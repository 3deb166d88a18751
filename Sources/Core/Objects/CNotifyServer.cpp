#include "Core/Objects/CNotifyServer.h"

#include "Core/Text/CErrorList.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Platform/Thread.h"

#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace brm {

namespace {

using platform::CriticalSection;
using platform::CriticalSectionLock;

constexpr const char* kReportedPath = "Sources/Core/CNotifyServer";

constexpr int32_t kLineNotifyInstance = 126;
constexpr int32_t kLinePostEvent = 205;
constexpr int32_t kLineHandlerWithArgs = 220;
constexpr int32_t kLineHandler = 224;

// The process-wide instance map and its counter, under one lock. Made on
// first use and never destroyed: servers of static lifetime may leave it
// during exit-time destruction.
struct InstanceMap {
    CriticalSection lock;
    COrderedMap<uint32_t, CNotifyServer*> servers;
    uint32_t counter = 0;
};

// Never destroyed; built in static storage, so an unloaded library leaves
// nothing on the heap.
InstanceMap& instanceMap() {
    alignas(InstanceMap) static unsigned char storage[sizeof(InstanceMap)];
    static InstanceMap* map = ::new (storage) InstanceMap();
    return *map;
}

bool sameHandler(const CEventHandlerEntry& a, const CEventHandlerEntry& b) {
    if (a.takesArguments != b.takesArguments)
        return false;
    return a.takesArguments ? a.handlerWithArgs == b.handlerWithArgs : a.handler == b.handler;
}

} // namespace

void* CNotifyServer::operator new(std::size_t size) { return CMemoryPool::alloc(size); }

void CNotifyServer::operator delete(void* block) noexcept { CMemoryPool::free(block); }

void* CNotifyServer::DispatchRecord::operator new(std::size_t size) { return CMemoryPool::alloc(size); }

void CNotifyServer::DispatchRecord::operator delete(void* block) noexcept { CMemoryPool::free(block); }

CNotifyServer::CNotifyServer() : m_instanceNumber(0) {
    InstanceMap& map = instanceMap();
    CriticalSectionLock lock(map.lock);
    m_instanceNumber = ++map.counter;
    enterInstanceMap();
}

CNotifyServer::CNotifyServer(uint32_t instanceNumber) : m_instanceNumber(instanceNumber) {
    InstanceMap& map = instanceMap();
    CriticalSectionLock lock(map.lock);
    enterInstanceMap();
}

void CNotifyServer::enterInstanceMap() {
    bool added = false;
    auto* node = instanceMap().servers.getOrAdd(m_instanceNumber, &added);
    if (added)
        node->value = this;
}

void CNotifyServer::leaveInstanceMap() {
    InstanceMap& map = instanceMap();
    CriticalSectionLock lock(map.lock);
    auto* node = map.servers.find(m_instanceNumber);
    if (node && node->value == this)
        map.servers.erase(node);
}

CNotifyServer::~CNotifyServer() {
    leaveInstanceMap();
    m_events.clear();
}

void CNotifyServer::end() {
    leaveInstanceMap();
    m_ended.store(true, std::memory_order_release);
    dropReference();
}

void CNotifyServer::dropReference() {
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

int32_t CNotifyServer::takeSerial() {
    CriticalSectionLock lock(m_serialLock);
    return int32_t(m_nextSerial++);
}

CNotifyServer::EventEntry* CNotifyServer::findEntry(const CString& eventName, bool create) {
    CriticalSectionLock lock(m_serverLock);
    EventMap::Node* node = create ? m_events.getOrAdd(eventName) : m_events.find(eventName);
    return node ? &node->value : nullptr;
}

void CNotifyServer::addListener(CObject* listener, const CEventHandlerEntry& handler, const CString& handlerName,
                                const CString& senderName, const CString& eventName) {
    EventEntry* entry = findEntry(eventName, true);
    CriticalSectionLock lock(entry->lock);
    SenderEntry& sender = entry->senders.getOrAdd(senderName)->value;
    ListenerRecord& record = sender.getOrAdd(listener)->value;
    record.handler = handler;
    record.handlerName = handlerName;
    m_listenGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void CNotifyServer::removeListener(CObject* listener, const CString& senderName, const CString& eventName) {
    EventEntry* entry = findEntry(eventName, false);
    if (!entry)
        return;
    CriticalSectionLock lock(entry->lock);
    auto* sender = entry->senders.find(senderName);
    if (!sender)
        return;
    auto* record = sender->value.find(listener);
    if (!record)
        return;
    // Recipients before a running dispatch's cursor have been called; those
    // after it that match this record are taken out, the others keep their
    // order.
    for (DispatchRecord* dispatch : entry->stack) {
        Recipient* r = dispatch->recipients.data();
        const int32_t n = dispatch->recipients.count();
        int32_t kept = int32_t(dispatch->cursor);
        for (int32_t i = int32_t(dispatch->cursor); i < n; ++i) {
            if (r[i].listener == listener && sameHandler(r[i].handler, record->value.handler))
                continue;
            r[kept++] = r[i];
        }
        dispatch->recipients.setCount(kept);
    }
    sender->value.erase(record);
    if (sender->value.isEmpty())
        entry->senders.erase(sender);
    m_listenGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void CNotifyServer::popDispatch(EventEntry& entry, std::unique_ptr<DispatchRecord> record) {
    // Nested dispatches finish innermost first, so the record is on top; the
    // search only guards the invariant.
    for (int32_t i = entry.stack.count() - 1; i >= 0; --i) {
        if (entry.stack[i] == record.get()) {
            for (int32_t j = i + 1; j < entry.stack.count(); ++j)
                entry.stack[j - 1] = entry.stack[j];
            entry.stack.setCount(entry.stack.count() - 1);
            break;
        }
    }
    record.reset();
}

CError CNotifyServer::notify(const CString& senderName, const CString& eventName, CAttrList* args, uint8_t forceQueue,
                             CNotifyHint* hint) {
    // A handler may end the server (releasing its tree): the reference keeps
    // the entries, their locks and the dispatch records alive until the
    // dispatch, and its entry lock, are done.
    m_references.fetch_add(1, std::memory_order_relaxed);
    CError error = runDispatch(senderName, eventName, args, forceQueue, hint);
    dropReference();
    return error;
}

CError CNotifyServer::runDispatch(const CString& senderName, const CString& eventName, CAttrList* args,
                                  uint8_t forceQueue, CNotifyHint* hint) {
    // Entries live as long as the server: a hint's entry may be used without
    // the server lock; whether its sender list still holds is checked under
    // the entry lock, which every change of that list holds.
    const bool hinted = hint != nullptr && hint->server == this && hint->entry != nullptr;
    EventEntry* entry = hinted ? static_cast<EventEntry*>(hint->entry) : findEntry(eventName, false);
    if (!entry)
        return nullptr;

    // The entry lock guards the listener lists and the dispatch stack; it is
    // not held while a handler runs, since handlers take the locks of the
    // objects they serve (an instance's, a parameter's), and a thread that
    // holds one of those may post to this entry meanwhile.
    std::unique_ptr<DispatchRecord> dispatch;
    std::optional<CAttrList> ownArgs;
    bool argsSet = false;
    {
        CriticalSectionLock lock(entry->lock);
        // Without a listener nothing is built: most events raised have none.
        COrderedMap<CString, SenderEntry>::Node* sender = findSender(*entry, senderName, hinted, hint);
        if (!sender || sender->value.isEmpty())
            return nullptr;
        // A caller's list is filled at once; without one, a list is made
        // only for a queued delivery or a handler that takes arguments.
        const auto prepareArgs = [&] {
            if (argsSet)
                return;
            argsSet = true;
            if (args == nullptr) {
                ownArgs.emplace();
                args = &*ownArgs;
            }
            args->setText(CString("sender"), senderName);
            args->setText(CString("event-name"), eventName);
        };
        if (args != nullptr)
            prepareArgs();
        const uint64_t thread = platform::currentThreadId();

        dispatch = std::make_unique<DispatchRecord>();
        entry->stack.add(dispatch.get());

        for (auto it = sender->value.begin(); !it.atEnd(); it.next()) {
            CObject* listener = it->key;
            uint64_t bridgeThread = 0;
            CObjectEventBridge* bridge = nullptr;
            if (!listener->findEventBridge(bridgeThread, bridge))
                continue;
            if (forceQueue == 0 && bridgeThread == thread) {
                dispatch->recipients.add(Recipient{listener, it->value.handler});
                if (it->value.handler.takesArguments)
                    prepareArgs();
                continue;
            }
            prepareArgs();
            args->setText(CString("listener"), listener->fullName());
            args->setInt(CString("listener-id"), listener->listenerId());
            args->setText(CString("listener-proc"), it->value.handlerName);
            CError error = bridge ? bridge->postEvent(args) : nullptr;
            if (error) {
                error = makeError(std::move(error), kReportedPath, kLinePostEvent, CString::empty(), CString::empty());
                popDispatch(*entry, std::move(dispatch));
                return error;
            }
        }
    }

    // senderName may belong to an object a handler releases: it is not used
    // from here on. After an end() the listeners still listed may be gone
    // with their tree, so no one else is called. The next recipient is read
    // under the entry lock (removeListener may take recipients out of a
    // running dispatch), and called without it.
    return callRecipients(*entry, std::move(dispatch), args);
}

COrderedMap<CString, CNotifyServer::SenderEntry>::Node*
CNotifyServer::findSender(EventEntry& entry, const CString& senderName, bool hinted, CNotifyHint* hint) {
    const uint64_t generation = m_listenGeneration.load(std::memory_order_acquire);
    if (hinted && hint->generation == generation)
        return static_cast<COrderedMap<CString, SenderEntry>::Node*>(hint->sender);
    COrderedMap<CString, SenderEntry>::Node* sender = entry.senders.find(senderName);
    if (hint != nullptr)
        *hint = CNotifyHint{this, generation, &entry, sender};
    return sender;
}

CError CNotifyServer::callRecipients(EventEntry& entry, std::unique_ptr<DispatchRecord> dispatch, CAttrList* args) {
    for (;;) {
        Recipient recipient{nullptr, CEventHandlerEntry{}};
        {
            CriticalSectionLock lock(entry.lock);
            if (dispatch->cursor >= uint32_t(dispatch->recipients.count()) || m_ended.load(std::memory_order_acquire))
                break;
            recipient = dispatch->recipients[int32_t(dispatch->cursor)];
            ++dispatch->cursor;
        }
        CError error =
            recipient.handler.takesArguments
                ? (recipient.handler.handlerWithArgs ? recipient.handler.handlerWithArgs(recipient.listener, args)
                                                     : nullptr)
                : (recipient.handler.handler ? recipient.handler.handler(recipient.listener) : nullptr);
        if (error) {
            error = makeError(std::move(error), kReportedPath,
                              recipient.handler.takesArguments ? kLineHandlerWithArgs : kLineHandler, CString::empty(),
                              CString::empty());
            CriticalSectionLock lock(entry.lock);
            popDispatch(entry, std::move(dispatch));
            return error;
        }
    }
    CriticalSectionLock lock(entry.lock);
    popDispatch(entry, std::move(dispatch));
    return nullptr;
}

CError CNotifyServer::notifyInstance(uint32_t instanceNumber, const CString& senderName, const CString& eventName,
                                     CAttrList* args) {
    InstanceMap& map = instanceMap();
    CriticalSectionLock lock(map.lock);
    auto* node = map.servers.find(instanceNumber);
    if (!node)
        return nullptr;
    CError error = node->value->notify(senderName, eventName, args, 1);
    if (error)
        error = makeError(std::move(error), kReportedPath, kLineNotifyInstance, CString::empty(), CString::empty());
    return error;
}

CNotifyServer* CNotifyServer::findInstance(uint32_t instanceNumber) {
    InstanceMap& map = instanceMap();
    CriticalSectionLock lock(map.lock);
    auto* node = map.servers.find(instanceNumber);
    return node ? node->value : nullptr;
}

void CNotifyServer::forgetInstances() {
    InstanceMap& map = instanceMap();
    CriticalSectionLock lock(map.lock);
    map.servers.clear();
}

int32_t CNotifyServer::listenerCount(const CString& senderName, const CString& eventName) {
    EventEntry* entry = findEntry(eventName, false);
    if (!entry)
        return 0;
    CriticalSectionLock lock(entry->lock);
    auto* sender = entry->senders.find(senderName);
    return sender ? sender->value.count() : 0;
}

} // namespace brm
