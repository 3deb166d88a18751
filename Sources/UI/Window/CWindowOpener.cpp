#include "UI/Window/CWindowOpener.h"

#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Application/CTimer.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewRenderClock.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CWindowOpener";
// The class record's entry.
constexpr int32_t kLineHandlerUpdateTimer = 57;
// The operations.
constexpr int32_t kLineQueuePopupPass = 112;
constexpr int32_t kLinePassCreate = 141;
constexpr int32_t kLinePassSyncTimer = 160;
constexpr int32_t kLineCreateWindow = 185;
constexpr int32_t kLinePopupChanged = 207;
constexpr int32_t kLinePopupCreated = 214;
constexpr int32_t kLineCreateTimer = 243;

CError updateTimerEntry(CObject* object) {
    if (CError error = static_cast<CWindowOpener*>(object)->onUpdateTimer())
        return makeError(std::move(error), kReportedPath, kLineHandlerUpdateTimer, CString::empty(), CString::empty());
    return nullptr;
}

// Sets the flag for the scope and clears it on every exit.
struct FlagScope {
    uint8_t& flag;
    explicit FlagScope(uint8_t& f) : flag(f) { flag = 1; }
    ~FlagScope() { flag = 0; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
};

} // namespace

CWindowOpener::CWindowOpener() = default;

// The array deletes the requests still queued, the last first; the timer is
// a child and goes with the children.
CWindowOpener::~CWindowOpener() = default;

CObject* CWindowOpener::create(CObjectClassRecord* record) { return createObjectOf<CWindowOpener>(record); }

void CWindowOpener::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    CEventHandlerEntry& e = record->eventHandlerAt(CString("update-timer"));
    e.handler = &updateTimerEntry;
    e.handlerWithArgs = nullptr;
    e.takesArguments = 0;
}

bool CWindowOpener::provideCreator() {
    return CFactoryTable::provide(kTag, &CWindowOpener::create, &CWindowOpener::registerEvents);
}

CError CWindowOpener::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

void CWindowOpener::removeRequest(int32_t i) {
    std::unique_ptr<CPopupRequest> request(m_requests[i]);
    CPopupRequest** slots = m_requests.data();
    const int32_t after = m_requests.count() - i - 1;
    if (after > 0)
        std::memmove(static_cast<void*>(slots + i), slots + i + 1, size_t(after) * sizeof(CPopupRequest*));
    m_requests.setCount(m_requests.count() - 1);
}

// --- Requests ----------------------------------------------------------------------------

CError CWindowOpener::queuePopup(const CString& openerName, const CString& popupTag, const CString& windowName,
                                 const CAttrList& args, const CString& closingWindowName, bool doShowError) {
    CPopupRequest* request = nullptr;
    for (int32_t i = 0; i < m_requests.count(); ++i) {
        CPopupRequest* r = m_requests[i];
        if (r->openerName == openerName && r->popupTag == popupTag) {
            request = r;
            break;
        }
    }
    if (request == nullptr) {
        request = new CPopupRequest();
        m_requests.add(request);
    } else if (request == m_currentRequest) {
        m_isCurrentReplaced = 1;
    }
    request->openerName = openerName;
    request->popupTag = popupTag;
    request->windowName = windowName;
    request->args = args;
    request->doShowError = doShowError ? 1 : 0;
    request->closingWindowName = closingWindowName;
    request->requestTime = uiTime();
    // A time-out that is no number would keep the request for ever.
    const double timeout = attributes().getDouble(CString("wait-timeout"));
    request->waitTimeout = std::isnan(timeout) ? 0.0 : timeout;

    if (CError error = onUpdateTimer())
        return trail(std::move(error), kLineQueuePopupPass);
    return nullptr;
}

CError CWindowOpener::onUpdateTimer() {
    // A request stored from inside the running pass is reached by it.
    if (m_isPassRunning)
        return nullptr;
    FlagScope running(m_isPassRunning);

    // The error of a request that failed and left the queue: the pass goes
    // on and returns it at its end.
    CError heldError = nullptr;
    int32_t i = 0;
    while (i < m_requests.count()) {
        CPopupRequest* request = m_requests[i];
        const CString& closingName = request->closingWindowName;
        const bool isClosingGone = closingName.isEmpty() || resolvePath(closingName) == nullptr;
        if (isClosingGone) {
            bool created = false;
            m_currentRequest = request;
            m_isCurrentReplaced = 0;
            CError error = createPopup(*request, created);
            m_currentRequest = nullptr;
            if (m_isCurrentReplaced) {
                // Replaced while it was carried out: the record now holds the
                // newer request, which waits for a later pass.
                m_isCurrentReplaced = 0;
                if (error == nullptr) {
                    ++i;
                    continue;
                }
            } else if (error != nullptr && (created || uiTime() - request->requestTime > request->waitTimeout)) {
                // A created window is never created again; a request that
                // keeps failing goes once its time-out has passed.
                removeRequest(i);
                CErrorPtr(std::move(heldError)).reset();
                heldError = trail(std::move(error), kLinePassCreate);
                continue;
            }
            if (error != nullptr) {
                // Within its time-out a failing request keeps its place and
                // holds up the requests behind it until the next pass.
                CErrorPtr(std::move(heldError)).reset();
                return trail(std::move(error), kLinePassCreate);
            }
            removeRequest(i);
            continue;
        }
        if (uiTime() - request->requestTime > request->waitTimeout)
            removeRequest(i);
        else
            ++i;
    }
    if (CError error = syncUpdateTimer()) {
        CErrorPtr(std::move(heldError)).reset();
        return trail(std::move(error), kLinePassSyncTimer);
    }
    return heldError;
}

CError CWindowOpener::createPopup(const CPopupRequest& request, bool& created) {
    created = false;
    auto* opener = request.openerName.isEmpty() ? nullptr : dynamic_cast<CView*>(resolvePath(request.openerName));
    if (opener == nullptr)
        return nullptr;

    // The attributes are outside text (error messages, preset names, typed
    // titles): stored as they are, never expanded as references. A copy,
    // since the request may be replaced while the window is built.
    CAttrList pending(request.args);
    const CString tag(request.popupTag);
    const CString name(request.windowName);
    const bool doShowError = request.doShowError != 0;
    CObject* made = nullptr;
    CError error = opener->createChildLiteral(made, tag, name, true, &pending);
    if (error != nullptr && made != nullptr) {
        // A half-built window is taken down, so a retry starts afresh.
        CObject::releaseTree(made);
        made = nullptr;
    }
    if (doShowError) {
        if (opener->showErrorWindow(std::move(error), CString::empty(), true))
            return nullptr;
    } else if (error != nullptr) {
        return trail(std::move(error), kLineCreateWindow);
    }
    if (made == nullptr)
        return nullptr;
    created = true;

    const CString openerName(opener->fullName());
    const CString popupName(made->fullName());
    const CString newWindowName(made->getAttr(CString("window")));
    const bool isPopup = made->getBoolAttr(CString("is-popup-window"));
    if (isPopup) {
        CView* root = opener->rootCView();
        const CString windowPath(root != nullptr ? root->getAttr(CString("window")) : CString::empty());
        CObject* window = windowPath.isEmpty() ? nullptr : resolvePath(windowPath);
        if (window != nullptr) {
            CAttrList args;
            args.setText(CString("opener"), openerName);
            args.setText(CString("popup"), popupName);
            if (CError e = window->runEvent(CString("popup-changed"), &args))
                return trail(std::move(e), kLinePopupChanged);
        }
    }
    // The opener view is looked up again: a handler may have released it.
    auto* view = dynamic_cast<CView*>(resolvePath(openerName));
    if (view == nullptr)
        return nullptr;
    CAttrList args;
    args.setInt(CString("is-popup"), isPopup ? 1 : 0);
    args.setText(CString("window"), newWindowName);
    if (CError e = view->runEvent(CString("popup-created"), &args))
        return trail(std::move(e), kLinePopupCreated);
    return nullptr;
}

CError CWindowOpener::syncUpdateTimer() {
    if (m_requests.isEmpty()) {
        if (m_updateTimer != nullptr) {
            // Released later: the pass may run inside this timer's own tick.
            unlistenObject(m_updateTimer->fullName(), CString("tick"));
            m_updateTimer->requestRelease();
            m_updateTimer = nullptr;
        }
        return nullptr;
    }
    if (m_updateTimer != nullptr)
        return nullptr;
    // The tag must make a timer (the class check of createChild): any other
    // object would never tick.
    CAttrList timerAttributes;
    timerAttributes.setInt(CString("fps"), getIntAttr(CString("update-fps")));
    CTimer* timer = nullptr;
    CError error =
        createChild(timer, getAttr(CString("timer-tag")), CString("update-timer"), false, nullptr, &timerAttributes);
    if (error != nullptr) {
        if (timer != nullptr)
            CObject::releaseTree(timer);
        return trail(std::move(error), kLineCreateTimer);
    }
    m_updateTimer = timer;
    listenObject(timer->fullName(), CString("tick"), CString("update-timer"));
    return nullptr;
}

} // namespace brm
