#pragma once
// The standard event-bridge object (tag "ui:ui-event-bridge"): it marks the
// top of a tree region that receives named events, owns the queue that
// carries events raised on other threads (or forced through the queue) to
// the thread that created it, and runs each queued handler call there.
//
// The queue itself lives in the UI layer (CUIEventBridge); it is made
// through the maker installed with setBridgeMaker, so the core does not
// depend on the UI library. Without a maker the object still marks its
// region but has no queue: events for listeners below it are then dropped on
// the queued path.
#include "Core/Objects/CObject.h"

#include <memory>

namespace brm {

class CObjectEventBridge;

/// An object that receives the argument lists its bridge drains.
class CObjectEventBridgeHandler : public CObject {
public:
    /// Runs the handler call a drained list describes; null on success.
    virtual CError onEvent(CAttrList* args) = 0;
};

class CStdEventBridge : public CObjectEventBridgeHandler {
public:
    /// Makes the queue of a bridge object (owned by it).
    using BridgeMaker = CObjectEventBridge* (*)(CObjectEventBridgeHandler* owner);

    /// Records the calling thread as the bridge thread and makes the queue.
    CStdEventBridge();
    /// Deletes the queue (dropping what it still holds) before the object.
    ~CStdEventBridge() override;

    /// The creator of "ui:ui-event-bridge".
    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator of "ui:ui-event-bridge" in the factory table
    /// (start-up, before the registry is built).
    static bool provideCreator();

    /// The maker used by later constructions (null: no queue). Set at
    /// start-up, before any bridge object is made.
    static void setBridgeMaker(BridgeMaker maker);
    static BridgeMaker bridgeMaker();

    /// Finds the object "listener" names (as a path from here), checks its
    /// listener id against "listener-id" and runs its event "listener-proc"
    /// with the list. A listener that is gone or was replaced is dropped
    /// without a message.
    CError onEvent(CAttrList* args) override;

    /// The owned queue (null without a maker).
    CObjectEventBridge* queue() const { return m_queue.get(); }

private:
    std::unique_ptr<CObjectEventBridge> m_queue;
};

} // namespace brm
