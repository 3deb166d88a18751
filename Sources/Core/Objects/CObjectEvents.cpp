// CObject's named-event operations: listening, raising, running its own
// handlers and bridged delivery (see CObject.h and CNotifyServer.h).
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectEventBridge.h"

namespace brm {

namespace {

// Connects an object's handler table, its record of listened events and the notify server.
// Listening looks a handler up by name, records it under sender and event, and passes the same
// registration to the server; unlistening undoes both. Raising hands the event to the server under
// this object's full name, while running an event calls the object's own handler directly, without
// the server. A null CError means success, and a failure gains a trail entry on its way up.
constexpr const char* kReportedPath = "Sources/Core/CObject";

// These numbers go into error trails. runEvent and runEventNoArgs use separate sets, so a failing
// handler that takes arguments shows 492 from the first and 523 from the second.
constexpr int32_t kLineRunEventWithArgs = 492;
constexpr int32_t kLineRunEventHandler = 496;
constexpr int32_t kLineRunEventUnknown = 501;
constexpr int32_t kLineRunEventNoArgsWithArgs = 523;
constexpr int32_t kLineRunEventNoArgsHandler = 527;
constexpr int32_t kLineRunEventNoArgsUnknown = 532;
constexpr int32_t kLineNotifyWithArgs = 876;
constexpr int32_t kLineNotify = 894;

const char* const kUnknownEvent = "@brmstr_CObject_runEvent_UnknownEvent Unknown event '%1'.";

// Works on a copy because makeNarrow changes the string in place and the caller's name must keep
// its form.
CString narrowed(const CString& s) {
    CString copy(s);
    if (copy.isWide())
        copy.makeNarrow();
    return copy;
}

} // namespace

// An unknown handler name only yields a debug-log line: nothing is recorded and the caller gets no
// error.
void CObject::listenObject(const CString& senderName, const CString& eventName, const CString& handlerName) {
    const CEventHandlerEntry* handler = nullptr;
    if (m_eventHandlers) {
        if (auto* node = m_eventHandlers->find(handlerName))
            handler = &node->value;
    }
    if (!handler) {
        CString line("Event handler '");
        line.append(narrowed(handlerName));
        line.append(CString("' not found in listenObject()."));
        if (!m_fullName.isEmpty()) {
            line.append(CString(" // "));
            line.append(m_fullName);
        }
        debugLog(line);
        return;
    }
    // Stores a copy of the entry, keyed by sender and then event, so listening again to the same
    // pair replaces the earlier handler here.
    m_listenedObjects.getOrAdd(senderName)->value.getOrAdd(eventName)->value = *handler;
    if (m_notifyServer)
        m_notifyServer->addListener(this, *handler, handlerName, senderName, eventName);
}

// The server is told only when the pair is on record here; an unknown sender or event returns
// early with nothing changed.
void CObject::unlistenObject(const CString& senderName, const CString& eventName) {
    auto* sender = m_listenedObjects.find(senderName);
    if (!sender)
        return;
    auto* event = sender->value.find(eventName);
    if (!event)
        return;
    sender->value.erase(event);
    // Drops the sender with its last event, so no empty inner map stays behind.
    if (sender->value.isEmpty())
        m_listenedObjects.erase(sender);
    if (m_notifyServer)
        m_notifyServer->removeListener(this, senderName, eventName);
}

CError CObject::notifyWithArgs(const CString& eventName, CAttrList* args, uint8_t forceQueue) {
    // Without a server the event is dropped and reported as success.
    if (!m_notifyServer)
        return nullptr;
    CError error = m_notifyServer->notify(m_fullName, eventName, args, forceQueue);
    return error ? trail(std::move(error), kLineNotifyWithArgs) : nullptr;
}

CError CObject::notify(const CString& eventName, uint8_t forceQueue) {
    if (!m_notifyServer)
        return nullptr;
    // The server makes the argument list only when a listener takes it.
    CError error = m_notifyServer->notify(m_fullName, eventName, nullptr, forceQueue);
    return error ? trail(std::move(error), kLineNotify) : nullptr;
}

CError CObject::notify(const CString& eventName, CNotifyHint& hint) {
    if (!m_notifyServer)
        return nullptr;
    CError error = m_notifyServer->notify(m_fullName, eventName, nullptr, 0, &hint);
    return error ? trail(std::move(error), kLineNotify) : nullptr;
}

// An unknown event is an error, but a known entry with a null handler pointer counts as success.
CError CObject::runEvent(const CString& eventName, CAttrList* args) {
    auto* node = m_eventHandlers ? m_eventHandlers->find(eventName) : nullptr;
    if (!node)
        return makeError(nullptr, kReportedPath, kLineRunEventUnknown, m_fullName, kUnknownEvent, eventName);
    const CEventHandlerEntry& entry = node->value;
    // A handler declared without arguments runs anyway, and args is ignored.
    if (!entry.takesArguments) {
        CError error = entry.handler ? entry.handler(this) : nullptr;
        return error ? trail(std::move(error), kLineRunEventHandler) : nullptr;
    }
    CError error = entry.handlerWithArgs ? entry.handlerWithArgs(this, args) : nullptr;
    return error ? trail(std::move(error), kLineRunEventWithArgs) : nullptr;
}

CError CObject::runEventNoArgs(const CString& eventName) {
    auto* node = m_eventHandlers ? m_eventHandlers->find(eventName) : nullptr;
    if (!node)
        return makeError(nullptr, kReportedPath, kLineRunEventNoArgsUnknown, m_fullName, kUnknownEvent, eventName);
    const CEventHandlerEntry& entry = node->value;
    if (!entry.takesArguments) {
        CError error = entry.handler ? entry.handler(this) : nullptr;
        return error ? trail(std::move(error), kLineRunEventNoArgsHandler) : nullptr;
    }
    // The handler gets an empty list instead of null; it lives on this stack frame, so its address
    // is valid only during the call.
    CAttrList args;
    CError error = entry.handlerWithArgs ? entry.handlerWithArgs(this, &args) : nullptr;
    return error ? trail(std::move(error), kLineRunEventNoArgsWithArgs) : nullptr;
}

void CObject::sendBridgedEvent(const CString& senderName, const CString& handlerName, CAttrList* args) {
    uint64_t threadId = 0;
    CObjectEventBridge* bridge = nullptr;
    // With no bridge found the event is silently dropped, and args stays untouched.
    if (!findEventBridge(threadId, bridge) || !bridge)
        return;
    // The routing entries must be set before postEvent, which copies the list. They are written
    // into the caller's own list, so args must not be null and still holds them afterwards.
    args->setText(CString("sender"), senderName);
    args->setText(CString("listener"), m_fullName);
    args->setInt(CString("listener-id"), m_listenerId);
    args->setText(CString("listener-proc"), handlerName);
    // The method returns nothing, so a failed post ends here and the caller never learns of it.
    CErrorPtr error(bridge->postEvent(args));
}

} // namespace brm
