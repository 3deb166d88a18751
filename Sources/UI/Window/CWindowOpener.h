#pragma once
// CWindowOpener ("ui:window-opener", the child "window-opener" of the shared
// window data): creates the windows that views ask for with "popup-toggle".
//
// A request names the view that asked, the run-time template of the new
// window's root view, the root view's object name, its initial attributes,
// and the window that must be gone first (the window the same toggle has
// just closed; empty when none). Requests wait in arrival order; one view
// and template pair has at most one request, a newer one replaces it in
// place.
//
// A queue pass (run by queuePopup and by the "tick" of the child
// "update-timer" while requests wait) carries out each request whose
// closing window no longer resolves: it instantiates the template below the
// opener view, sends "popup-changed" to the opener view's window when the
// new window is a pop-up, and "popup-created" to the opener view. A request
// leaves the queue once its window has been created (also when one of the
// two notices then fails: a window is never created twice under one name),
// when its opener view has gone, or when its closing window is still there
// after "wait-timeout" seconds of render clock (strictly more). Errors: a
// request that fails to create within its time-out ends the pass at once,
// keeps its place (holding up the requests behind it) and is tried again
// on the next pass; one that fails past its time-out, or whose notices
// failed after its window was made, leaves the queue and the pass goes on,
// returning that error at its end. The timer exists exactly while requests
// wait after a completed pass.
//
// Re-entry: carrying out a request can queue another one (an error window
// shown for a failed creation, a "popup-created" handler that toggles
// again). A request stored while a pass runs waits for that pass, which
// reaches it before it ends; a pass is never run inside another one.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Objects/CAttrList.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CObject.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Core/Text/CErrorList.h"

#include <cstddef>
#include <cstdint>

namespace brm {

class CTimer;

/// One waiting request of the window opener (owned by it).
struct CPopupRequest {
    /// Full name of the view that asked.
    CString openerName;
    /// The run-time template of the new window's root view.
    CString popupTag;
    /// Object name of the new root view ("popup-<n>").
    CString windowName;
    /// Initial attributes of the new root view (a deep copy).
    CAttrList args;
    /// A creation failure is shown in an error window instead of returned.
    uint8_t doShowError = 0;
    /// Full name of the window that must be gone first; empty when none.
    CString closingWindowName;
    /// Render clock (seconds) when the request was stored.
    double requestTime = 0.0;
    /// The opener's "wait-timeout" when the request was stored.
    double waitTimeout = 0.0;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
};

class CWindowOpener : public CObject {
public:
    static constexpr const char* kTag = "ui:window-opener";

    CWindowOpener();
    /// Deletes the requests still queued, the last first.
    ~CWindowOpener() override;

    static CObject* create(CObjectClassRecord* record);
    /// The core's names, then "update-timer".
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator of "ui:window-opener".
    static bool provideCreator();

    /// Stores a request (replacing the waiting one of the same opener name
    /// and template in place) with the render clock and "wait-timeout",
    /// then runs a queue pass (unless one is running, which then carries it
    /// out) and returns its error.
    CError queuePopup(const CString& openerName, const CString& popupTag, const CString& windowName,
                      const CAttrList& args, const CString& closingWindowName, bool doShowError);

    /// "update-timer": one queue pass (nothing while a pass runs).
    virtual CError onUpdateTimer();

    /// The waiting requests, in arrival order.
    const CPtrArray<CPopupRequest>& requests() const noexcept { return m_requests; }
    /// The child "update-timer" while requests wait; null otherwise.
    CTimer* updateTimer() const noexcept { return m_updateTimer; }

private:
    /// Carries out one request; `created` tells whether its window was made
    /// (the request is then done whatever the error).
    CError createPopup(const CPopupRequest& request, bool& created);
    /// Creates the timer while requests wait, releases it when none do.
    CError syncUpdateTimer();
    /// Takes request i out of the queue and deletes it.
    void removeRequest(int32_t i);
    CError trail(CError error, int32_t line) const;

    // Fields in their documented order.
    CPtrArray<CPopupRequest> m_requests;
    CTimer* m_updateTimer = nullptr;
    // A queue pass is running.
    uint8_t m_isPassRunning = 0;
    // The request being carried out, and whether queuePopup replaced it
    // meanwhile (it then stays queued as the new request).
    CPopupRequest* m_currentRequest = nullptr;
    uint8_t m_isCurrentReplaced = 0;
};

} // namespace brm
