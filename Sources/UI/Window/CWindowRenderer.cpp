/*
 * Ties a window object to its root view, the shared window data, its timers and its native window,
 * from start-up to teardown. registerEvents fills the class record with small functions generated
 * from templates; each leads from an event name to a member operation and adds a position to its
 * error. init has to come first, because createChildren and initChilds act on the flags it reads.
 * detach leaves the shared data, destroys the native window and gives up the render wake-ups while
 * the map and graph still exist. Those two wake-up pointers are shared by init, detach and the
 * destructor, so releasing them may be repeated.
 */
#include "UI/Window/CWindowRenderer.h"

#include "UI/Window/CWindowRendererSites.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Application/CTimer.h"
#include "Platform/Thread.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Area/CAreaGraph.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CView.h"
#include "UI/Window/CWindowSharedData.h"

namespace brm {

namespace {

using namespace window_renderer_sites;

// One entry of the class record: runs the operation and adds the entry's
// position line to its error.
template <CError (CWindowRenderer::*Op)(), int32_t Line>
CError entry(CObject* object) {
    // The cast is unchecked, so these functions may stand only in the record of this class or of
    // one derived from it. Operation and line are template arguments, which makes each entry a
    // plain function whose address the record can hold.
    if (CError error = (static_cast<CWindowRenderer*>(object)->*Op)())
        return makeError(std::move(error), kReportedPath, Line, CString::empty(), CString::empty());
    return nullptr;
}

// The argument list is passed on without a null test; what to do with a missing list is up to the
// operation.
template <CError (CWindowRenderer::*Op)(CAttrList*), int32_t Line>
CError entryWithArgs(CObject* object, CAttrList* args) {
    if (CError error = (static_cast<CWindowRenderer*>(object)->*Op)(args))
        return makeError(std::move(error), kReportedPath, Line, CString::empty(), CString::empty());
    return nullptr;
}

// Serves both "x" and "y". Only the value is handed to attrXY, and an error from either attribute
// is reported under the same line.
CError xyEntry(CObject* object, CAttrValue* value) {
    if (CError error = static_cast<CWindowRenderer*>(object)->attrXY(value))
        return makeError(std::move(error), kReportedPath, kLineHandlerXY, CString::empty(), CString::empty());
    return nullptr;
}

template <CError (CWindowRenderer::*Op)(), int32_t Line>
void add(CObjectClassRecord* record, const char* name) {
    // All three fields are written, so whatever the entry held before is replaced completely.
    // takesArguments has to agree with the handler pointer that is set.
    CEventHandlerEntry& e = record->eventHandlerAt(CString(name));
    e.handler = &entry<Op, Line>;
    e.handlerWithArgs = nullptr;
    e.takesArguments = 0;
}

template <CError (CWindowRenderer::*Op)(CAttrList*), int32_t Line>
void addWithArgs(CObjectClassRecord* record, const char* name) {
    // The mirror image of add. An operation registered through the wrong one of the two does not
    // compile, since its signature would not fit the template parameter.
    CEventHandlerEntry& e = record->eventHandlerAt(CString(name));
    e.handler = nullptr;
    e.handlerWithArgs = &entryWithArgs<Op, Line>;
    e.takesArguments = 1;
}

// For detach, which returns nothing: the failure is recorded and the teardown carries on.
void logAndDrop(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

} // namespace

CWindowRenderer::CWindowRenderer() = default;

// The native window is destroyed by detach, not here. After a normal detach both wake-up pointers
// are already null and the call below does nothing.
CWindowRenderer::~CWindowRenderer() {
    // A renderer deleted without its detach (an init that failed after it
    // took the tree's and the map's wake-ups) leaves them no pointer to it.
    dropWakeSources();
}

CObject* CWindowRenderer::create(CObjectClassRecord* record) { return createObjectOf<CWindowRenderer>(record); }

void CWindowRenderer::registerEvents(CObjectClassRecord* record) {
    using W = CWindowRenderer;
    // The base class registers first, so an entry made below under one of its names has the last
    // word.
    CObject::registerEvents(record);
    record->attrHandlerAt(CString("x")) = &xyEntry;
    record->attrHandlerAt(CString("y")) = &xyEntry;
    add<&W::onActivateWindow, kLineHandlerActivateWindow>(record, "activate-window");
    add<&W::onAutoClickTimer, kLineHandlerAutoClickTimer>(record, "auto-click-timer");
    addWithArgs<&W::onChangeKeyFocus, kLineHandlerChangeKeyFocus>(record, "change-key-focus");
    add<&W::onCloseApp, kLineHandlerCloseApp>(record, "close-app");
    add<&W::onCloseWindow, kLineHandlerCloseWindow>(record, "close-window");
    add<&W::onConstrainWindow, kLineHandlerConstrainWindow>(record, "constrain-window");
    add<&W::onContentReady, kLineHandlerContentReady>(record, "content-ready");
    add<&W::onDeactivateTimer, kLineHandlerDeactivateTimer>(record, "deactivate-timer");
    add<&W::onDeactivateWindow, kLineHandlerDeactivateWindow>(record, "deactivate-window");
    add<&W::onFocusLost, kLineHandlerFocusLost>(record, "focus-lost");
    addWithArgs<&W::onKeyPress, kLineHandlerKeyPress>(record, "key-press");
    addWithArgs<&W::onKeyRelease, kLineHandlerKeyRelease>(record, "key-release");
    addWithArgs<&W::onMouseButton, kLineHandlerMouseButton>(record, "mouse-button");
    add<&W::onMouseButtonReset, kLineHandlerMouseButtonReset>(record, "mouse-button-reset");
    add<&W::onMouseExit, kLineHandlerMouseExit>(record, "mouse-exit");
    addWithArgs<&W::onMouseMove, kLineHandlerMouseMove>(record, "mouse-move");
    addWithArgs<&W::onMouseWheel, kLineHandlerMouseWheel>(record, "mouse-wheel");
    addWithArgs<&W::onMouseXButton, kLineHandlerMouseXButton>(record, "mouse-xbutton");
    addWithArgs<&W::onPaint, kLineHandlerPaint>(record, "paint");
    add<&W::onPerformCloseWindow, kLineHandlerPerformCloseWindow>(record, "perform-close-window");
    addWithArgs<&W::onPopupChanged, kLineHandlerPopupChanged>(record, "popup-changed");
    add<&W::onPopupClose, kLineHandlerPopupClose>(record, "popup-close");
    add<&W::onPopupPositionTimer, kLineHandlerPopupPositionTimer>(record, "popup-position-timer");
    add<&W::onRenderTimer, kLineHandlerRenderTimer>(record, "render-timer");
    add<&W::onResetAutoClick, kLineHandlerResetAutoClick>(record, "reset-auto-click");
    addWithArgs<&W::onUpdateWindowBounds, kLineHandlerUpdateWindowBounds>(record, "update-window-bounds");
    add<&W::onUpdateWindowOrigin, kLineHandlerUpdateWindowOrigin>(record, "update-window-origin");
    add<&W::onWinposStoreTimer, kLineHandlerWinposStoreTimer>(record, "winpos-store-timer");
}

bool CWindowRenderer::provideCreator() {
    return CFactoryTable::provide(kTag, &CWindowRenderer::create, &CWindowRenderer::registerEvents);
}

// Call this only with an error in hand. It does not test for null as the trail of the window
// procedures does, and makeError builds an error even from a null cause, which is what windowError
// relies on.
CError CWindowRenderer::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// Starts a new error chain: there is no earlier cause, and the window's full name tells which
// window failed.
CError CWindowRenderer::windowError(int32_t line, const char* message) const {
    return makeError(nullptr, kReportedPath, line, fullName(), CString(message));
}

// --- Life cycle --------------------------------------------------------------------------

CError CWindowRenderer::init() {
    if (CError error = CObject::init())
        return trail(std::move(error), kLineInit);
    renderCount = 0;
    globalSettings.initPath(this, CString("ui.global-settings"));
    sharedData.initPath(this, CString("ui.window-shared-data"));
    // Of the two links only this one is told to report a missing target. The code below still
    // tests it for null each time and goes on without it.
    sharedData.setReportMissing(true);
    isMouseInside = 0;
    isBoundsUpdatePending = 0;
    // These two flags are asked of the window object itself, while the helper, pop-up and position
    // flags further down come from the root view. They are read once, so changing the attributes
    // later does not alter the fields.
    isPluginVst = getBoolAttr(CString("is-plugin-vst")) ? 1 : 0;
    isMainWindow = getBoolAttr(CString("is-main-window")) ? 1 : 0;

    // The window object has to be a direct child of a view. A missing parent and a parent of
    // another class both give null here and fail the init.
    CView* root = dynamic_cast<CView*>(parent());
    if (root == nullptr)
        return windowError(kLineInitNoRootView, "@brmstr_CWindow_init_NoRootView Unable to find root view.");
    rootView = root;
    // The root view is given the window's full name rather than a pointer.
    if (CError error = root->setAttr(CString("window"), fullName(), true))
        return trail(std::move(error), kLineInitSetWindow);
    constrainY = root->attributes().getDouble(CString("constrain-y"));
    sectorMap = root->tileGrid();
    if (sectorMap == nullptr)
        return windowError(kLineInitNoSectorMap, "@brmstr_CWindow_init_NoSectorMap Unable to find sector map.");
    // Work that arrives in the tree or the map wakes a resting render timer.
    dropWakeSources();
    // Kept apart from sectorMap so that the release goes to the very map that was given the
    // pointer, even if sectorMap is set to something else later.
    m_wakeMap = sectorMap;
    m_wakeMap->setRenderWaker(this);
    // The graph is optional, unlike the map: a root view without an area or graph is no error, and
    // then only the map wakes the renderer.
    if (CViewArea* rootArea = root->area(); rootArea != nullptr && rootArea->graph() != nullptr) {
        m_wakeGraph = rootArea->graph();
        m_wakeGraph->setRenderWaker(this);
    }

    // detach undoes this with removeWindow. Without shared data the window is not listed, yet init
    // continues.
    if (CWindowSharedData* shared = sharedData.get()) {
        if (CError error = shared->addWindow(this))
            return trail(std::move(error), kLineInitAddWindow);
    }

    // The bridge itself is not kept. What matters is that one exists and that it belongs to the
    // thread running init; a bridge of another thread is refused like a missing one.
    uint64_t bridgeThread = 0;
    CObjectEventBridge* bridge = nullptr;
    if (findEventBridge(bridgeThread, bridge) == nullptr || bridgeThread != platform::currentThreadId())
        return windowError(kLineInitNoEventBridge,
                           "@brmstr_CWindow_init_NoEventBridge Unable to locate a suitable event bridge.");

    // The start position is read from the root view as whole numbers and then becomes this
    // object's own "x" and "y": a "window-x" of 120 gives 120.0 in both initialX and "x".
    initialX = double(root->attributes().getInt(CString("window-x")));
    initialY = double(root->attributes().getInt(CString("window-y")));
    if (CError error = setAttrDouble(CString("x"), initialX, false))
        return trail(std::move(error), kLineInitXY);
    if (CError error = setAttrDouble(CString("y"), initialY, false))
        return trail(std::move(error), kLineInitXY);

    // destroyWindow reads the helper flag to decide about the keyboard hook, and initChilds reads
    // the pop-up flag to decide whether the deactivation timer is required.
    isHelperWindow = root->getBoolAttr(CString("is-helper-window")) ? 1 : 0;
    isPopupWindow = root->getBoolAttr(CString("is-popup-window")) ? 1 : 0;
    if (isPopupWindow) {
        const CString openerPath(root->getAttr(CString("opener")));
        // An empty path and one that does not resolve both leave the opener null; the pop-up is
        // recorded with the shared data in either case.
        CObject* opener = openerPath.isEmpty() ? nullptr : resolvePath(openerPath);
        if (CWindowSharedData* shared = sharedData.get())
            shared->setPopup(opener, this);
    }
    isWindowPositionStored = root->getBoolAttr(CString("is-window-position-stored")) ? 1 : 0;
    isWindowPositionStoredGlobally = root->getBoolAttr(CString("is-window-position-stored-globally")) ? 1 : 0;
    return nullptr;
}

CError CWindowRenderer::createChildren() {
    // The children come first, so a window whose children could not be created is not recorded as
    // the main window.
    if (CError error = CObject::createChildren())
        return trail(std::move(error), kLineCreateChildren);
    // A missing shared data is reported by the link; nothing is recorded.
    if (isMainWindow)
        if (CWindowSharedData* shared = sharedData.get())
            shared->setMainWindow(this);
    return nullptr;
}

CError CWindowRenderer::initChilds() {
    if (CError error = CObject::initChilds())
        return trail(std::move(error), kLineInitChilds);
    // The auto-click timer is required only with a timeout above 0; a missing timer is then an
    // error. With 0 or less the timer may be absent, and autoClickTimer is not set.
    if (rootView != nullptr && rootView->attributes().getDouble(CString("auto-click-timeout")) > 0.0) {
        if (CError error = CWindowSharedData::findChecked(this, autoClickTimer, CString(".auto-click-timer")))
            return trail(std::move(error), kLineInitChildsAutoClick);
    } else if (auto* unused = dynamic_cast<CTimer*>(resolvePath(CString(".auto-click-timer")))) {
        // Without a timeout no one listens: the timer would tick for nothing.
        unused->pause();
    }
    // The caret timer ticks only while a text view has the focus (CTextView
    // resumes it on focus and pauses it on blur).
    if (auto* cursor = dynamic_cast<CTimer*>(resolvePath(CString(".cursor-timer"))))
        cursor->pause();
    if (isPopupWindow) {
        if (CError error = CWindowSharedData::findChecked(this, deactivateTimer, CString(".deactivate-timer")))
            return trail(std::move(error), kLineInitChildsDeactivate);
    }
    // Required for every window, whatever its flags: without it initChilds fails.
    if (CError error = CWindowSharedData::findChecked(this, renderTimer, CString(".render-timer")))
        return trail(std::move(error), kLineInitChildsRender);
    // This timer is held through a link instead of a checked lookup, so a missing one is reported
    // by the link and does not fail initChilds.
    if (isWindowPositionStored) {
        winposStoreTimer.initPath(this, CString(".winpos-store-timer"));
        winposStoreTimer.setReportMissing(true);
        // The timer's "tick" arrives here as "winpos-store-timer", the name under which
        // registerEvents entered onWinposStoreTimer.
        winposStoreTimer.addListenedEvent(CString("tick"), CString("winpos-store-timer"));
        // The returned pointer is dropped: the call is made for its effect on the link.
        winposStoreTimer.getOrNull();
    }
    return nullptr;
}

void CWindowRenderer::detach() {
    // Done first, while the window is still whole. A failure is logged only, because the native
    // window and the wake-ups have to be released regardless.
    if (CWindowSharedData* shared = sharedData.getOrNull())
        logAndDrop(shared->removeWindow(this));
    // With false the timer pointers and their listeners are left alone; the base class's detach
    // follows below.
    destroyWindow(false);
    // The root view, which owns the map and the graph's root area, goes
    // after its children: both are still there.
    dropWakeSources();
    CObject::detach();
}

void CWindowRenderer::dropWakeSources() {
    // Another window may have registered with the same map since. Only a pointer that still leads
    // here is cleared, so the newer window keeps its wake-ups; the graph is treated alike.
    if (m_wakeMap != nullptr && m_wakeMap->renderWaker() == this)
        m_wakeMap->setRenderWaker(nullptr);
    if (m_wakeGraph != nullptr && m_wakeGraph->renderWaker() == this)
        m_wakeGraph->setRenderWaker(nullptr);
    // Forgetting both makes a second call harmless, which matters because init, detach and the
    // destructor each make one.
    m_wakeMap = nullptr;
    m_wakeGraph = nullptr;
}

void CWindowRenderer::destroyWindow(bool stopTimers) {
    // Makes repeated calls do nothing: once the window has been closed, neither the hook nor the
    // native window is touched again.
    if (!isWindowOpen)
        return;
    if (stopTimers) {
        // The loop runs over the addresses of the fields, not their values, so that it can set the
        // fields themselves to null. A timer this window never looked up is null and skipped.
        for (CTimer** timer : {&autoClickTimer, &deactivateTimer, &renderTimer}) {
            if (*timer != nullptr) {
                // Listening ends while the pointer is still there, since the timer's full name is
                // needed to identify it.
                unlistenObject((*timer)->fullName(), CString("tick"));
                *timer = nullptr;
            }
        }
    }
    // The hook is removed by window handle, so that has to happen before the handle is destroyed.
    // Helper windows skip the hook step.
    if (windowHandle != 0) {
        if (!isHelperWindow)
            CHIDInfo::removeKeyboardHook(keyboardHookRecord(), windowHandle);
        platform::windowSystem().destroy(windowHandle);
        // A handle of 0 is also what CWindow's host entries test, so wheel and idle calls that
        // arrive later turn back at once.
        windowHandle = 0;
    }
    isWindowOpen = 0;
}

// Walks down the z-order from this window's owner handle, looking for the other's. With A, B, C
// from top to bottom, A asked about C visits B, then C, and answers true; C asked about A finds
// nothing below and answers false. A window is not above itself, as the walk starts one below it.
// `other` must not be null.
bool CWindowRenderer::isAbove(const CWindowRenderer* other) const {
    if (ownerHandle == 0)
        return false;
    platform::WindowSystem& system = platform::windowSystem();
    // The walk is bounded: a z-order never holds more windows than this.
    int32_t steps = 0;
    for (platform::WindowHandle w = system.nextBelow(ownerHandle); w != 0 && steps < 100000;
         w = system.nextBelow(w), ++steps) {
        if (w == other->ownerHandle)
            return true;
    }
    return false;
}

// --- Handler operations ------------------------------------------------------------------

CError CWindowRenderer::onMouseButtonReset() { return nullptr; }
// The event name is registered, so raising it finds a handler and succeeds without any effect.
CError CWindowRenderer::onPopupPositionTimer() { return nullptr; }

} // namespace brm
