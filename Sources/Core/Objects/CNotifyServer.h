#pragma once
// The notify server of one instance tree: owned by the tree's root, shared by
// every object below it. It numbers the objects that join the tree (listener
// ids), keeps who listens to which named event of which sender, and
// dispatches events.
//
// An event is raised under the sender's full name. For every listener of
// (event, sender), in ascending order of the listener's address, dispatch
// finds the event bridge serving the listener (CObject::findEventBridge);
// listeners without one are skipped. When the raising thread is the bridge's
// thread and queuing is not forced, the listener's handler runs inside the
// call; otherwise a copy of the arguments, naming the listener, goes to the
// bridge, which runs the handler later on its thread. Every queued delivery
// of a dispatch is handed over before the first direct handler runs.
//
// Each event name has an entry with its own lock, which guards its listener
// lists and its running dispatches; it is held while a dispatch collects its
// recipients and posts the queued deliveries, and while it reads the next
// recipient, but never while a handler runs (handlers take the locks of the
// objects they serve, and a thread holding one of those may raise the same
// event meanwhile). Handlers may raise (the same event included), listen and
// unlisten on the dispatching thread; a listener removed during a dispatch
// is not called after its removal. The server lock guards only the
// event-name map and is never held together with an entry lock. Entries live
// as long as the server.
//
// Every server is entered in the process-wide instance map under its
// instance number (notifyInstance reaches a tree by number).
//
// A direct handler may release the whole instance tree, and with it the
// server, while the dispatch runs. The owning root therefore ends the server
// (end) rather than deleting it: the server leaves the instance map at once,
// every running dispatch calls no one after the handler that returned, and
// the server is deleted when the last running dispatch has returned.
#include "Core/Base/CArray.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CString.h"
#include "Platform/CriticalSection.h"
#include "Core/Text/CErrorList.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace brm {

class CObject;

/// What a sender keeps to raise one event of its own again without looking
/// up the event and its own name: filled by a dispatch, used by the next one
/// of the same server while no listener was added or removed in that server
/// meanwhile (the server's listen generation). The sender's full name and
/// the event name must stay those it was filled with.
struct CNotifyHint {
    const void* server = nullptr;
    uint64_t generation = 0;
    void* entry = nullptr;  // the event's entry
    void* sender = nullptr; // the sender's listener list; null: none
};

class CNotifyServer {
public:
    /// Takes the next instance number from the process-wide counter (the
    /// first server gets 1; numbers are never reused) and enters the server
    /// in the instance map.
    CNotifyServer();
    /// Enters the server under a given number (tests, and callers that keep
    /// their own numbering); an occupied number leaves the map unchanged.
    explicit CNotifyServer(uint32_t instanceNumber);
    /// Leaves the instance map, then frees every event entry. Only for a
    /// server no dispatch is running through; an owner uses end().
    ~CNotifyServer();
    CNotifyServer(const CNotifyServer&) = delete;
    CNotifyServer& operator=(const CNotifyServer&) = delete;

    /// Servers come from the pool.
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// The owner's release (the root being destroyed): leaves the instance
    /// map and deletes the server, at once when no dispatch runs through it,
    /// otherwise when the last running dispatch returns; those dispatches
    /// call no further handler. The owner must not use the server afterwards.
    void end();

    /// The number of this instance tree.
    uint32_t instanceNumber() const noexcept { return m_instanceNumber; }

    /// Returns the next serial and advances the counter (the first is 0).
    int32_t takeSerial();

    /// Registers `listener`'s handler for `eventName` raised by the object of
    /// full name `senderName`, replacing its earlier registration for that
    /// pair. Dispatches already running do not see it.
    void addListener(CObject* listener, const CEventHandlerEntry& handler, const CString& handlerName,
                     const CString& senderName, const CString& eventName);

    /// Removes the registration of `listener` for (eventName, senderName), if
    /// there is one, and takes it out of the dispatches of that event still
    /// running (recipients not called yet).
    void removeListener(CObject* listener, const CString& senderName, const CString& eventName);

    /// Dispatches `eventName` raised by `senderName`. Only when the pair has
    /// a listener are "sender" and "event-name" set in `args`; a null `args`
    /// stands for a list of the dispatch's own, made only for a queued
    /// delivery or a handler that takes arguments. Queued deliveries set
    /// "listener", "listener-id" and "listener-proc" in it as well. The
    /// first failing bridge or handler ends the dispatch; its error list is
    /// returned with this server's position line.
    /// With a `hint` (the sender's, for this event) a dispatch whose hint
    /// is current skips the look-ups, and every other dispatch renews it.
    CError notify(const CString& senderName, const CString& eventName, CAttrList* args, uint8_t forceQueue,
                  CNotifyHint* hint = nullptr);

    /// Dispatches through the server of an instance number with queuing
    /// forced; null when no server has that number.
    static CError notifyInstance(uint32_t instanceNumber, const CString& senderName, const CString& eventName,
                                 CAttrList* args);

    /// The server registered under a number, or null. The result is only
    /// safe to use while its tree cannot be destroyed.
    static CNotifyServer* findInstance(uint32_t instanceNumber);

    /// Empties the instance map (unload): servers that still exist are
    /// forgotten and find no entry to remove when they end. The counter keeps
    /// its value, so numbers are never reused; the map's lock stays usable.
    static void forgetInstances();

    /// The number of listener records of (eventName, senderName); for
    /// diagnostics and tests.
    int32_t listenerCount(const CString& senderName, const CString& eventName);

private:
    struct ListenerRecord {
        CEventHandlerEntry handler;
        CString handlerName;
    };
    using SenderEntry = COrderedMap<CObject*, ListenerRecord>;
    struct Recipient {
        CObject* listener;
        CEventHandlerEntry handler;
    };
    struct DispatchRecord {
        CArray<Recipient, 16> recipients;
        uint32_t cursor = 0;
        static void* operator new(std::size_t size);
        static void operator delete(void* block) noexcept;
    };
    struct EventEntry {
        platform::CriticalSection lock;
        COrderedMap<CString, SenderEntry> senders;
        CArray<DispatchRecord*, 4> stack;
    };
    using EventMap = COrderedMap<CString, EventEntry>;

    void enterInstanceMap();
    void leaveInstanceMap();
    CError runDispatch(const CString& senderName, const CString& eventName, CAttrList* args, uint8_t forceQueue,
                       CNotifyHint* hint);
    // Under the entry lock: the sender's listener list, taken from a hint
    // of the current generation or looked up (renewing the hint); null when
    // the sender has none.
    COrderedMap<CString, SenderEntry>::Node* findSender(EventEntry& entry, const CString& senderName, bool hinted,
                                                        CNotifyHint* hint);
    // Calls a dispatch's recipients in turn, each read under the entry lock
    // and called without it, and ends the dispatch.
    CError callRecipients(EventEntry& entry, std::unique_ptr<DispatchRecord> dispatch, CAttrList* args);
    void dropReference();
    EventEntry* findEntry(const CString& eventName, bool create);
    // Takes the record off the entry's dispatch stack and frees it; called
    // under the entry lock.
    static void popDispatch(EventEntry& entry, std::unique_ptr<DispatchRecord> record);

    // The owner's reference plus one per running notify; the last one
    // dropped deletes the server. Ended: the owner has let go.
    std::atomic<int32_t> m_references{1};
    std::atomic<bool> m_ended{false};
    uint32_t m_instanceNumber;
    platform::CriticalSection m_serialLock;
    uint32_t m_nextSerial = 0;
    platform::CriticalSection m_serverLock;
    EventMap m_events;
    // Changed under the entry lock by every listen and unlisten: a hint
    // filled at another generation is looked up again.
    std::atomic<uint64_t> m_listenGeneration{1};
};

} // namespace brm
