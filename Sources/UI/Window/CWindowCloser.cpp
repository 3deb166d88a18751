/*
 * Collects the consent of a list of views before a close is carried out. startQueue asks the views
 * one after another by event, and their answers come back through onAnswer, possibly while
 * startQueue is still in its loop. Each answer is stored in the queue's flags first and judged
 * from there by isQueueDenied and checkQueue, which end the queue or leave it waiting. Queues are
 * therefore passed around by id, and an id that no longer resolves counts as finished work, not as
 * an error. Callers create a queue, add its views and only then start it.
 */
#include "UI/Window/CWindowCloser.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/View/CView.h"
#include "UI/Window/CWindowSharedData.h"

namespace brm {

namespace {

// This path and the line constants below label the entries added to an error as it passes upwards;
// they are fixed numbers and don't follow the position of the code.
constexpr const char* kReportedPath = "Sources/UI/CWindowCloser";
// The class record's entries.
constexpr int32_t kLineHandlerConfirm = 36;
constexpr int32_t kLineHandlerDeny = 37;
// The operations.
constexpr int32_t kLineStartQueueFind = 41;
constexpr int32_t kLineStartQueueCheck = 69;
constexpr int32_t kLineConfirmCheck = 83;
constexpr int32_t kLineDenyCheck = 104;
constexpr int32_t kLineCheckFindRequester = 156;
constexpr int32_t kLineCheckPerform = 160;

// Each operation gets its own instance, a plain function with the member and its reported line
// built in, which is what the class record can store. The cast relies on the record being used for
// CWindowCloser objects only.
template <CError (CWindowCloser::*Op)(CAttrList*), int32_t Line>
CError entry(CObject* object, CAttrList* args) {
    // Stands in for a null argument list, since onAnswer reads its arguments without a check.
    CAttrList empty;
    if (CError error = (static_cast<CWindowCloser*>(object)->*Op)(args != nullptr ? args : &empty))
        return makeError(std::move(error), kReportedPath, Line, CString::empty(), CString::empty());
    return nullptr;
}

template <CError (CWindowCloser::*Op)(CAttrList*), int32_t Line>
void add(CObjectClassRecord* record, const char* name) {
    CEventHandlerEntry& e = record->eventHandlerAt(CString(name));
    // Resets the entry so that nothing set earlier under this name remains beside the new handler.
    e = CEventHandlerEntry{};
    e.handlerWithArgs = &entry<Op, Line>;
    e.takesArguments = 1;
}

} // namespace

CWindowCloser::CWindowCloser() = default;

CWindowCloser::~CWindowCloser() = default;

CObject* CWindowCloser::create(CObjectClassRecord* record) { return createObjectOf<CWindowCloser>(record); }

void CWindowCloser::registerEvents(CObjectClassRecord* record) {
    using C = CWindowCloser;
    // The base registers first, so the names added below would win over equal ones of CObject.
    CObject::registerEvents(record);
    add<&C::onConfirmCloseWindow, kLineHandlerConfirm>(record, "confirm-close-window");
    add<&C::onDenyCloseWindow, kLineHandlerDeny>(record, "deny-close-window");
}

bool CWindowCloser::provideCreator() {
    return CFactoryTable::provide(kTag, &CWindowCloser::create, &CWindowCloser::registerEvents);
}

// Takes over the error and returns it wrapped with the closer's full name and the line of the
// failing step.
CError CWindowCloser::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// --- Queues ------------------------------------------------------------------------------

CWindowCloser::Queue* CWindowCloser::queueOrNull(int32_t queueId) const {
    QueueMap::Node* node = m_queues.find(queueId);
    return node != nullptr ? node->value.get() : nullptr;
}

const CWindowCloser::Queue* CWindowCloser::findQueue(int32_t queueId) const { return queueOrNull(queueId); }

// getOrAdd may hand back a node whose pointer is still null; the queue is made here, so callers
// can use the result unchecked.
CWindowCloser::Queue* CWindowCloser::queueOrNew(int32_t queueId) {
    QueueMap::Node* node = m_queues.getOrAdd(queueId);
    if (node->value == nullptr)
        node->value = std::make_unique<Queue>();
    return node->value.get();
}

void CWindowCloser::removeQueue(int32_t queueId) {
    QueueMap::Node* node = m_queues.find(queueId);
    if (node == nullptr)
        return;
    // The queue is moved out of the node before the erase, so it is destroyed at the end of the
    // function, when the map no longer lists it.
    std::unique_ptr<Queue> queue = std::move(node->value);
    m_queues.erase(node);
}

int32_t CWindowCloser::createQueue(const CString& requesterName) {
    const int32_t id = m_nextQueueId;
    // Wraps (without overflow) only after 2^32 queues.
    m_nextQueueId = int32_t(uint32_t(m_nextQueueId) + 1u);
    Queue* queue = queueOrNew(id);
    queue->requesterName = requesterName;
    return id;
}

void CWindowCloser::addQueueWindow(int32_t queueId, const CString& viewName) {
    Queue* queue = queueOrNew(queueId);
    // The three arrays must grow together: the loops below take their bound from entryNames and
    // index the flags with it.
    queue->entryNames.add(new CString(viewName));
    queue->answered.add(0);
    queue->confirmed.add(0);
}

CError CWindowCloser::startQueue(int32_t queueId) {
    // An id without a queue has nobody to ask and nobody to tell.
    Queue* queue = queueOrNull(queueId);
    if (queue == nullptr)
        return nullptr;
    // The queue may change or go inside every event: it is looked up again
    // after each one, and the entry's name is copied before the event runs.
    for (int32_t i = 0; queue != nullptr && i < queue->entryNames.count(); ++i) {
        const CString viewName(*queue->entryNames[i]);
        CView* view = nullptr;
        if (CError error = CWindowSharedData::findChecked(this, view, viewName)) {
            // The queue can never complete without this entry's answer.
            removeQueue(queueId);
            return trail(std::move(error), kLineStartQueueFind);
        }
        CAttrList args;
        args.setInt(CString("queue-id"), queueId);
        // Tells the view which closer to send its answer to.
        args.setText(CString("window-closer"), fullName());
        if (CError error = view->runEvent(CString("pre-close-window"), &args)) {
            // A view that cannot answer stops the close; nothing is reported.
            error.drop();
            // Does nothing if the view had already ended the queue before its event failed.
            removeQueue(queueId);
            return nullptr;
        }
        // Null here means an answer given during the event ended the queue. With entries A and B,
        // a deny from A removes the queue at once, and B is never asked.
        queue = queueOrNull(queueId);
    }
    if (queue == nullptr)
        return nullptr;
    // Matters for a queue without entries: the loop above asks nobody, checkQueue finds nothing
    // unanswered or denied, and the requester is told to close straight away.
    if (CError error = checkQueue(queueId))
        return trail(std::move(error), kLineStartQueueCheck);
    return nullptr;
}

CError CWindowCloser::checkQueue(int32_t queueId) {
    Queue* queue = queueOrNull(queueId);
    if (queue == nullptr)
        return nullptr;
    // A deny is only noted, because an unanswered entry further on still keeps the queue. Example:
    // A is silent and B denies, so the queue waits; when A then confirms, the walk passes both
    // entries, finds the deny and removes the queue.
    bool denied = false;
    for (int32_t i = 0; i < queue->entryNames.count(); ++i) {
        if (!queue->answered[i])
            return nullptr; // the queue waits
        if (!queue->confirmed[i])
            denied = true;
    }
    if (denied) {
        // Every entry has answered and one of them refused: the queue can
        // never complete.
        removeQueue(queueId);
        return nullptr;
    }
    CObject* requester = nullptr;
    if (CError error = CWindowSharedData::findChecked(this, requester, queue->requesterName))
        return trail(std::move(error), kLineCheckFindRequester);
    // Comes after the lookup, which still reads requesterName from the queue, and before the
    // event, so that an answer sent from inside the handler finds no queue and can't trigger a
    // second close.
    removeQueue(queueId);
    if (CError error = requester->runEventNoArgs(CString("perform-close-window")))
        return trail(std::move(error), kLineCheckPerform);
    return nullptr;
}

void CWindowCloser::setQueueAnswer(int32_t queueId, const CString& viewName, bool confirmed) {
    Queue* queue = queueOrNull(queueId);
    if (queue == nullptr)
        return;
    for (int32_t i = 0; i < queue->entryNames.count(); ++i) {
        // Stops at the first match, so one answer marks one entry.
        if (*queue->entryNames[i] == viewName) {
            queue->answered[i] = 1;
            queue->confirmed[i] = confirmed ? 1 : 0;
            return;
        }
    }
}

// Differs from checkQueue in that entries behind the deny don't count: a deny from A with B still
// silent gives true, while a silent A with a deny from B gives false.
bool CWindowCloser::isQueueDenied(int32_t queueId) const {
    const Queue* queue = queueOrNull(queueId);
    if (queue == nullptr)
        return false;
    for (int32_t i = 0; i < queue->entryNames.count(); ++i) {
        if (!queue->answered[i])
            return false;
        if (!queue->confirmed[i])
            return true;
    }
    return false;
}

// --- Answers -----------------------------------------------------------------------------

CError CWindowCloser::onAnswer(CAttrList* args, bool confirmed) {
    const int32_t queueId = args->getInt(CString("queue-id"));
    const CString viewName(args->getText(CString("window")));
    // The answer must be stored before the checks below, which look only at the queue's flags and
    // not at this event's arguments.
    setQueueAnswer(queueId, viewName, confirmed);
    if (confirmed) {
        if (CError error = checkQueue(queueId))
            return trail(std::move(error), kLineConfirmCheck);
        return nullptr;
    }
    // Ends the queue early, without waiting for the entries behind the deny; the requester
    // receives no event about it.
    if (isQueueDenied(queueId)) {
        removeQueue(queueId);
        return nullptr;
    }
    // When an entry before the deny is still open, checkQueue stops at it and the queue stays for
    // that answer.
    if (CError error = checkQueue(queueId))
        return trail(std::move(error), kLineDenyCheck);
    return nullptr;
}

CError CWindowCloser::onConfirmCloseWindow(CAttrList* args) { return onAnswer(args, true); }

CError CWindowCloser::onDenyCloseWindow(CAttrList* args) { return onAnswer(args, false); }

} // namespace brm
