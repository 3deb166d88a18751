#pragma once
// CWindowCloser ("ui:window-closer", the child "window-closer" of the shared
// window data): closes windows through close queues. A queue lists the full
// names of the views that must agree and the full name of the object that
// asked for the close (the requester). startQueue sends "pre-close-window"
// ("queue-id", "window-closer") to each view; each answers with
// "confirm-close-window" or "deny-close-window" ("queue-id", "window"), and
// once every entry has confirmed the queue is removed and the requester
// receives "perform-close-window".
//
// Every name is resolved from the closer on each use, so an object that is
// gone simply stops resolving. Queue ids start at 1, rise by one per queue
// and are never reused.
//
// A queue ends when it completes (removed just before "perform-close-window"
// runs), when a view's "pre-close-window" fails, when an entry's view cannot
// be found or is no view (startQueue returns the lookup error), when a deny
// arrives with every earlier entry answered, or when every entry has answered
// and one of them denied. A queue whose requester cannot be found stays until
// it is answered again or the closer goes.
//
// Re-entrancy: the events the closer raises may complete, deny or remove the
// very queue being worked on, and a requester may release the queue's views
// inside "perform-close-window". startQueue looks the queue up again after
// each event, checkQueue removes the queue before the requester runs, and no
// operation keeps a pointer to a queue or a view across an event.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Base/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>
#include <memory>

namespace brm {

class CAttrList;

class CWindowCloser : public CObject {
public:
    static constexpr const char* kTag = "ui:window-closer";

    /// One close queue: entry i is element i of the three arrays.
    struct Queue {
        /// Full names of the views that must agree, in the order added.
        CPtrArray<CString> entryNames;
        /// 1 once the entry's view has answered.
        CArray<uint8_t, 4> answered;
        /// The entry's last answer: 1 confirm, 0 deny.
        CArray<uint8_t, 4> confirmed;
        /// Full name of the object that receives "perform-close-window".
        CString requesterName;

        static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
        static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
    };

    /// Next queue id 1, no queues.
    CWindowCloser();
    /// Deletes every remaining queue.
    ~CWindowCloser() override;

    static CObject* create(CObjectClassRecord* record);
    /// The core's names, then "confirm-close-window" and "deny-close-window".
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator of "ui:window-closer".
    static bool provideCreator();

    /// A new queue without entries for the requester; returns its id.
    int32_t createQueue(const CString& requesterName);
    /// Appends an entry (not answered, not confirmed). An id without a queue
    /// gets an empty queue with an empty requester name first.
    void addQueueWindow(int32_t queueId, const CString& viewName);
    /// Asks every entry with "pre-close-window", in order, then checks the
    /// queue for completion. A view that fails the event drops the queue
    /// (success, nothing closes); an entry that cannot be found or is no
    /// view drops the queue and returns the lookup error (line 41); a queue
    /// that went away meanwhile ends the call with success, and so does an
    /// id without a queue.
    CError startQueue(int32_t queueId);

    /// "confirm-close-window": records the answer, then checkQueue (line 83).
    virtual CError onConfirmCloseWindow(CAttrList* args);
    /// "deny-close-window": records the answer; a denied queue (every entry
    /// before the deny answered) is removed, else checkQueue (line 104).
    virtual CError onDenyCloseWindow(CAttrList* args);

    /// Completion: with every entry confirmed, the requester is found (line
    /// 156, the queue stays), the queue is removed and "perform-close-window"
    /// runs on the requester (line 160). An entry not answered yet keeps the
    /// queue; with every entry answered and one of them a deny, the queue can
    /// never complete and is removed. No queue of that id: success.
    CError checkQueue(int32_t queueId);
    /// Stores the answer of the first entry whose name equals `viewName`
    /// exactly (a second answer replaces the first); nothing for an unknown
    /// id or name.
    void setQueueAnswer(int32_t queueId, const CString& viewName, bool confirmed);
    /// Walking the entries in order: the first unanswered one gives false,
    /// the first deny true; all confirmed (or no queue): false.
    bool isQueueDenied(int32_t queueId) const;

    /// The id the next queue receives.
    int32_t nextQueueId() const noexcept { return m_nextQueueId; }
    /// The queue of that id, or null (tests and the shared data read it).
    const Queue* findQueue(int32_t queueId) const;
    int32_t queueCount() const noexcept { return m_queues.count(); }

private:
    using QueueMap = COrderedMap<int32_t, std::unique_ptr<Queue>>;

    Queue* queueOrNull(int32_t queueId) const;
    /// The queue of that id, made empty when there is none.
    Queue* queueOrNew(int32_t queueId);
    /// Removes and deletes the queue; nothing when there is none.
    void removeQueue(int32_t queueId);
    CError trail(CError error, int32_t line) const;
    CError onAnswer(CAttrList* args, bool confirmed);

    int32_t m_nextQueueId = 1;
    QueueMap m_queues;
};

} // namespace brm
