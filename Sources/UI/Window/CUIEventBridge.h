#pragma once
// The editor's event bridge: carries named-event deliveries raised on any
// thread to the UI thread that made it.
//
// postEvent (any thread) stores a deep copy of the argument list in the
// queue under the next sequence number, then posts message 5120 with that
// number to the bridge's hidden window on its thread's dispatcher (the lock
// is released first). When the dispatcher is pumped on the UI thread the
// message comes back to the bridge (the bridge window procedure), which takes
// the entry out of the queue and hands the copy to its owner's onEvent
// (CStdEventBridge), outside the lock. Each posted event is delivered at most
// once, in posting order; destroying the bridge frees what is still queued
// without delivering it.
//
// Threads: the bridge is made on its UI thread (its hidden window belongs to
// that thread's dispatcher); postEvent may be called on any thread. It may be
// destroyed on any thread: the window is silenced at once (nothing more
// reaches the bridge through it) and removed by its own thread, as every
// hidden window is (Platform/HiddenWindow.h).
//
// Locks: the bridge lock guards the counter and the queue; it is the
// innermost lock and is never held while posting or while onEvent runs, so
// handlers may post further events.
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Base/COrderedMap.h"
#include "Platform/CriticalSection.h"
#include "Platform/Window/HiddenWindow.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>

namespace brm {

class CObjectEventBridgeHandler;

class CUIEventBridge : public CObjectEventBridge {
public:
    /// The private message of a queued bridged event (lParam: its number).
    static constexpr uint32_t kMessageBridgedEvent = 5120;

    /// Stores the owner and creates the hidden window on the calling
    /// thread's dispatcher, its user data pointing to the bridge; without a
    /// window later posts fail.
    explicit CUIEventBridge(CObjectEventBridgeHandler* owner);
    /// Destroys the hidden window (messages still posted to it are
    /// discarded; any thread) and frees every queued list undelivered.
    ~CUIEventBridge() override;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// Queues a deep copy of `args` and posts its number; any thread. A
    /// posting failure is returned (the entry stays queued until the bridge
    /// goes).
    CError postEvent(CAttrList* args) override;

    /// Delivers the queued event of that number to the owner (UI thread); a
    /// number not in the queue does nothing.
    CError dispatchQueued(uint32_t sequence);

    /// Makes CStdEventBridge objects build a CUIEventBridge (start-up). The
    /// creator of "ui:ui-event-bridge" is the core's to provide.
    static void install();

    /// The number of events queued and not yet delivered.
    int32_t queuedCount() const;
    /// The hidden window's handle (0 when there is none).
    platform::DispatchHandle window() const { return m_bridgeWindow; }

    /// Sets the next sequence number (tests of the counter's wrap).
    void setNextSequence(uint32_t next);

private:
    struct QueuedEvent {
        CAttrList args;
        int32_t count = 0;
    };
    using Queue = COrderedMap<int32_t, QueuedEvent>;

    // The bridge window procedure: message 5120 to a window whose user data
    // holds a bridge drains one event; an error is logged and deleted.
    static int64_t windowProc(platform::DispatchHandle window, uint32_t message, uint64_t wParam, uint64_t lParam);

    CObjectEventBridgeHandler* m_owner;
    platform::DispatchHandle m_bridgeWindow = 0;
    mutable platform::CriticalSection m_lock;
    uint32_t m_nextSequence = 0;
    Queue m_queue;
};

} // namespace brm
