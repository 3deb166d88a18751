/*
 * Keeps the state that an editor's windows have in common: which windows exist, the main window
 * and pop-up, the pressed and hovered views, the hint and the keyboard focus. Windows and views
 * are remembered by full name and resolved again at each use, so one that has gone reads as null
 * instead of leaving a dangling pointer. Adding or removing a window recomputes which root views a
 * modal window blocks, and a modal window also clears hint and hover. Hover and focus changes run
 * handlers that may call back in: a nested hover request is kept and replayed, a nested focus
 * request is dropped.
 */
#include "UI/Window/CWindowSharedData.h"

#include "UI/View/CViewSites.h"
#include "UI/Window/CWindowSharedDataSites.h"

#include "Core/Base/CArray.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Platform/Window/NativeWindow.h"
#include "UI/Area/CSectorMap.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewArea.h"
#include "UI/Window/CWindowRenderer.h"

namespace brm {

namespace {

using namespace window_shared_data_sites;

// Sets a flag for the life of the scope and clears it on every return.
class FlagGuard {
public:
    explicit FlagGuard(uint8_t& flag) : m_flag(flag) { m_flag = 1; }
    ~FlagGuard() { m_flag = 0; }
    // A copy would clear the flag early, while the guarded scope is still running.
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    uint8_t& m_flag;
};

// Null becomes the empty name, which windowNamed and viewNamed turn back into null. Passing null
// to the setters below therefore clears the entry.
CString nameOf(const CObject* object) { return object ? object->fullName() : CString::empty(); }

// The view's parent as a view; null at the root.
CView* parentOf(CView* view) { return dynamic_cast<CView*>(view->parentView()); }

// The window object named by the "window" attribute of the view's root view.
CWindowRenderer* windowOfView(CView* view) {
    // The name is resolved from the root view, so a relative "window" path is relative to that
    // root. A missing root, an empty name or an object of another type gives null.
    CView* root = view->rootCView();
    if (root == nullptr)
        return nullptr;
    const CString name(root->getAttr(CString("window")));
    if (name.isEmpty())
        return nullptr;
    return dynamic_cast<CWindowRenderer*>(root->resolvePath(name));
}

} // namespace

CWindowSharedData::CWindowSharedData() = default;

CWindowSharedData::~CWindowSharedData() {
    // Both lists hold strings made with new, so an entry has to be deleted when it leaves its
    // list, here and in the loops that remove single names.
    m_windowNames.deleteAll();
    m_hoverNames.deleteAll();
}

CObject* CWindowSharedData::create(CObjectClassRecord* record) { return createObjectOf<CWindowSharedData>(record); }

namespace {
CError isShowHintsEntry(CObject* object, CAttrValue* value) {
    if (CError error = static_cast<CWindowSharedData*>(object)->attrIsShowHints(value))
        return makeError(std::move(error), kReportedPath, kLineAttrIsShowHints, CString::empty(), CString::empty());
    return nullptr;
}
} // namespace

void CWindowSharedData::registerEvents(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    // Setting "is-show-hints" on the object is routed through this handler, which keeps
    // m_isShowHints up to date for setHintView.
    record->attrHandlerAt(CString("is-show-hints")) = &isShowHintsEntry;
}

bool CWindowSharedData::provideCreator() {
    return CFactoryTable::provide(kTag, &CWindowSharedData::create, &CWindowSharedData::registerEvents);
}

CError CWindowSharedData::lookupError(const CObject* from, int32_t line, const CString& path) {
    // The line decides the wording: kLineLookupFind means that nothing was found, any other line
    // that the object found has the wrong type. The error carries the name of the object the
    // search started from.
    const char* message = line == kLineLookupFind
                              ? "@brmstr_CView_findObjectChecked_FindError Unable to find object '%1' ('%2')"
                              : "@brmstr_CView_findObjectChecked_CastError Incompatible type of object '%1' ('%2')";
    return makeError(nullptr, view_sites::kLookupReportedPath, line, from->fullName(), CString(message), path,
                     from->describePath(path));
}

CError CWindowSharedData::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

CError CWindowSharedData::initChilds() {
    if (CError error = CObject::initChilds())
        return trail(std::move(error), kLineInitChilds);
    // The links are set up from paths below this object, after the base class has initialised the
    // children.
    m_windowCloser.initPath(this, CString(".window-closer"));
    m_windowOpener.initPath(this, CString(".window-opener"));
    m_windowOpener.setReportMissing(true);
    return nullptr;
}

void CWindowSharedData::release() {
    // An editor closed in the middle of a drag must not leave the host
    // without a cursor. A window destroyed before this release has had its
    // hides undone by the window layer; one still open is asked here.
    if (!m_hidInfo.cursorShown) {
        // Set before the window layer is called, so a second release finds nothing left to undo.
        m_hidInfo.cursorShown = true;
        platform::WindowSystem& system = platform::windowSystem();
        platform::Rect ignored;
        // The rectangle itself is not needed; the query serves to test that the handle still
        // belongs to a window.
        if (m_cursorHideWindow != 0 && system.windowRect(m_cursorHideWindow, ignored))
            system.showCursor(m_cursorHideWindow, true);
        m_cursorHideWindow = 0;
    }
    // The base release comes last, after the cursor state of this object has been used.
    CObject::release();
}

CError CWindowSharedData::attrIsShowHints(CAttrValue* value) {
    bool on = false;
    // A value that cannot be read as a boolean counts as off. Switching off does not clear a title
    // already shown, since this handler changes only the flag.
    if (!value->toBool(on))
        on = false;
    m_isShowHints = on ? 1 : 0;
    return nullptr;
}

// --- Window registry ---------------------------------------------------------------------

CWindowRenderer* CWindowSharedData::windowNamed(const CString& name) const {
    if (name.isEmpty())
        return nullptr;
    // The cast gives null both for a name that no longer resolves and for an object that is not a
    // window, so callers test for null once.
    return dynamic_cast<CWindowRenderer*>(resolvePath(name));
}

CView* CWindowSharedData::viewNamed(const CString& name) const {
    if (name.isEmpty())
        return nullptr;
    return dynamic_cast<CView*>(resolvePath(name));
}

CError CWindowSharedData::addWindow(CWindowRenderer* window) {
    // The list owns this copy of the name. Duplicates are not checked and removeWindow takes out
    // one entry, so a window should be added once.
    m_windowNames.add(new CString(window->fullName()));
    // A new window can be modal itself or open under a modal one, so the blocking of all
    // registered windows is computed again.
    return setModalBlocked();
}

CError CWindowSharedData::removeWindow(CWindowRenderer* window) {
    const CString name(window->fullName());
    for (int32_t i = 0; i < m_windowNames.count(); ++i) {
        if (*m_windowNames[i] == name) {
            // Takes ownership before the slot is removed, so the string is freed at the end of the
            // block.
            std::unique_ptr<CString> gone(m_windowNames[i]);
            m_windowNames.removeAt(i);
            break;
        }
    }
    // Runs after the name has left the list, so closing the last modal window unblocks the others.
    // On an error the main window's name stays recorded.
    if (CError error = setModalBlocked())
        return trail(std::move(error), kLineRemoveWindow);
    // The main window is found by resolving its name, so the window must still be reachable in the
    // object tree when this is called.
    if (getMainWindow() == window) {
        m_mainWindowName = CString::empty();
        // A top-level main window ends a stand-alone loop; the window layer
        // never ends a host's loop.
        if (!window->isChildWindow)
            platform::windowSystem().requestQuit();
    }
    return nullptr;
}

void CWindowSharedData::setMainWindow(CWindowRenderer* window) { m_mainWindowName = nameOf(window); }

void CWindowSharedData::setPopup(CObject* opener, CWindowRenderer* popup) {
    // The pair is replaced together, so the opener on record belongs to the pop-up on record; two
    // nulls mean that no pop-up is open.
    m_popupOpenerName = nameOf(opener);
    m_popupWindowName = nameOf(popup);
}

void CWindowSharedData::setLastPressedWindow(CWindowRenderer* window) { m_lastPressedWindowName = nameOf(window); }

CWindowRenderer* CWindowSharedData::getMainWindow() const { return windowNamed(m_mainWindowName); }
CWindowRenderer* CWindowSharedData::getPopupWindow() const { return windowNamed(m_popupWindowName); }
CWindowRenderer* CWindowSharedData::getLastPressedWindow() const { return windowNamed(m_lastPressedWindowName); }

CView* CWindowSharedData::getPopupRootView() const {
    CWindowRenderer* popup = getPopupWindow();
    return popup ? popup->rootView : nullptr;
}

void CWindowSharedData::setPressedView(CView* view) { m_pressedViewName = nameOf(view); }
void CWindowSharedData::setInterceptView(CView* view) { m_interceptViewName = nameOf(view); }

// Works in two passes: the first resolves the registered windows and looks for a modal one, the
// second writes the flags. A name that cannot be resolved therefore ends the call before a flag
// has changed.
CError CWindowSharedData::setModalBlocked() {
    CArray<CWindowRenderer*, 4> windows;
    CWindowRenderer* modal = nullptr;
    for (int32_t i = 0; i < m_windowNames.count(); ++i) {
        CWindowRenderer* window = nullptr;
        if (CError error = findChecked(this, window, *m_windowNames[i]))
            return trail(std::move(error), kLineModalFind);
        windows.add(window);
        // With several modal windows the one registered last wins, because later matches overwrite
        // earlier ones.
        if (window->rootView && window->rootView->getBoolAttr(CString("is-modal-window")))
            modal = window;
    }
    const CString blocked("is-blocked");
    // Without a modal window the flags are cleared, which undoes the blocking left by one that has
    // closed.
    if (modal == nullptr) {
        for (int32_t i = 0; i < windows.count(); ++i) {
            if (CView* root = windows[i]->rootView)
                if (CError error = root->setAttrInt(blocked, 0, true))
                    return trail(std::move(error), kLineModalSet);
        }
        return nullptr;
    }
    const CString modalRoot(nameOf(modal->rootView));
    for (int32_t i = 0; i < windows.count(); ++i) {
        CView* root = windows[i]->rootView;
        if (root == nullptr)
            continue;
        // Modal windows and windows whose root lies below the chosen modal root stay usable. With
        // a main window, a modal dialog and a pop-up below the dialog, only the main window gets
        // 1.
        const bool open = root->getBoolAttr(CString("is-modal-window")) || root->isBelow(modalRoot);
        if (CError error = root->setAttrInt(blocked, open ? 0 : 1, true))
            return trail(std::move(error), kLineModalSet);
    }
    // The hint and the hovered views may belong to a window that has just been blocked, so both
    // are reset.
    if (CError error = setHintView(nullptr, nullptr))
        return trail(std::move(error), kLineModalClear);
    if (CError error = updateHover(nullptr))
        return trail(std::move(error), kLineModalClear);
    return nullptr;
}

// --- Hover -------------------------------------------------------------------------------

CError CWindowSharedData::updateHover(CView* view) {
    // A handler run by updateHoverOnce has asked for another view. Only its name is kept, and a
    // later request overwrites it: if handlers ask for B and then C, only C is replayed.
    if (m_isHoverUpdating) {
        m_isHoverPending = 1;
        m_pendingHoverName = nameOf(view);
        return nullptr;
    }
    if (CError error = updateHoverOnce(view))
        return error;
    // Replay what handlers asked for meanwhile, the latest request only, in
    // a loop with a cap: handlers that keep asking cannot run forever.
    int32_t replays = 0;
    while (m_isHoverPending) {
        // At the cap the waiting request is logged and dropped, and the call still succeeds with
        // the last completed hover state.
        if (replays == kMaxHoverReplays) {
            m_isHoverPending = 0;
            CString line("Hover requests dropped after replays: ");
            line.append(m_pendingHoverName);
            debugLog(line);
            m_pendingHoverName = CString::empty();
            break;
        }
        ++replays;
        // Cleared before the replay, so a request made during it is seen by the loop condition. A
        // pending view that has gone resolves to null and ends the hover.
        m_isHoverPending = 0;
        if (CError error = updateHoverOnce(viewNamed(m_pendingHoverName)))
            return error;
    }
    return nullptr;
}

CError CWindowSharedData::updateHoverOnce(CView* view) {
    if (m_hoverNames.count() == 0 && view == nullptr)
        return nullptr;
    // Index 0 is the innermost hovered view, because the chain is stored from the view up to its
    // root.
    if (m_hoverNames.count() > 0 && viewNamed(*m_hoverNames[0]) == view)
        return nullptr;
    FlagGuard updating(m_isHoverUpdating);

    CPtrArray<CString> newNames;
    CArray<CView*, 8> toEnter;
    CArray<CObject*, 8> toExit;
    // Compares the new chain with the old one and takes shared names out of m_hoverNames, which
    // leaves the views the pointer has left. Going from a button to a label in the same panel
    // leaves the button there, puts the label into toEnter, and keeps the panel and root without
    // enter or exit.
    for (CView* v = view; v != nullptr; v = parentOf(v)) {
        const CString& name = v->fullName();
        newNames.add(new CString(name));
        bool kept = false;
        for (int32_t i = 0; i < m_hoverNames.count(); ++i) {
            if (*m_hoverNames[i] == name) {
                std::unique_ptr<CString> gone(m_hoverNames[i]);
                m_hoverNames.removeAt(i);
                kept = true;
                break;
            }
        }
        // A disabled view still becomes part of the stored chain but is not sent "mouse-enter".
        if (!kept && !v->isDisabledInTree())
            toEnter.add(v);
    }
    for (int32_t i = 0; i < m_hoverNames.count(); ++i) {
        CObject* left = resolvePath(*m_hoverNames[i]);
        if (left == nullptr)
            continue;
        bool entering = false;
        // The same object can turn up under an old and a new name. It then counts as kept and gets
        // neither an enter nor an exit event.
        for (int32_t k = 0; k < toEnter.count(); ++k) {
            if (toEnter[k] == left) {
                toEnter.removeAt(k);
                entering = true;
                break;
            }
        }
        if (!entering)
            toExit.add(left);
    }
    // The new chain is stored before any event is sent, so handlers, and the next call after a
    // failed handler, work from the new state.
    m_hoverNames.deleteAll();
    for (int32_t i = 0; i < newNames.count(); ++i)
        m_hoverNames.add(new CString(*newNames[i]));

    // Exits are sent before enters. The first handler that fails ends the sequence, and the
    // remaining events are not sent.
    for (int32_t i = 0; i < toExit.count(); ++i)
        if (CError error = toExit[i]->runEventNoArgs(CString("mouse-exit")))
            return trail(std::move(error), kLineHoverEvent);
    for (int32_t i = 0; i < toEnter.count(); ++i)
        if (CError error = toEnter[i]->runEventNoArgs(CString("mouse-enter")))
            return trail(std::move(error), kLineHoverEvent);
    // Names, not pointers: a handler above may have removed views.
    for (int32_t i = 0; i < newNames.count(); ++i) {
        CObject* hovered = resolvePath(*newNames[i]);
        // The view itself is left out; its ancestors get "mouse-top-exit" because the pointer is
        // now over something inside them, even when they were hovered before.
        if (hovered == nullptr || hovered == view)
            continue;
        if (CError error = hovered->runEventNoArgs(CString("mouse-top-exit")))
            return trail(std::move(error), kLineHoverEvent);
    }
    return nullptr;
}

// --- Hints -------------------------------------------------------------------------------

CError CWindowSharedData::setHintView(CView* view, CWindowRenderer* window) {
    if (!m_isShowHints)
        return nullptr;
    // Also covers null when no hint view is set, so repeated clearing costs no refresh.
    if (viewNamed(m_hintViewName) == view)
        return nullptr;
    m_hintViewName = nameOf(view);
    // The window is the one given, else the view's own, else the one that showed the last hint.
    // The last choice lets a call with two nulls clear the title where it was shown.
    CWindowRenderer* target = window;
    if (target == nullptr && view != nullptr)
        target = windowOfView(view);
    if (target == nullptr)
        target = windowNamed(m_hintWindowName);
    if (target == nullptr)
        return nullptr;
    m_hintWindowName = target->fullName();
    if (CError error = setHintView())
        return trail(std::move(error), kLineHintRefresh);
    return nullptr;
}

CError CWindowSharedData::setHintView() {
    CWindowRenderer* window = windowNamed(m_hintWindowName);
    if (window == nullptr || window->rootView == nullptr)
        return nullptr;
    CView* root = window->rootView;
    CString path(".");
    path.append(root->getAttr(CString("window-status-path")));
    // A length of 1 means that "window-status-path" is empty, and the root view itself then takes
    // the title. A value of "status" gives the path ".status" below the root.
    CObject* status = path.length() == 1 ? root : root->resolvePath(path);
    if (status == nullptr)
        return makeError(
            nullptr, kReportedPath, kLineHintNoWinStatus, fullName(),
            CString("@brmstr_CWindowSharedData_setHintView_NoWinStatus Unable to find window status object."));
    CString text;
    // The nearest view with a hint wins: a button without one shows the hint of its panel. If none
    // has one, the empty text clears the title.
    for (CView* v = viewNamed(m_hintViewName); v != nullptr; v = parentOf(v)) {
        if (!v->hint().isEmpty()) {
            text = v->hint();
            break;
        }
    }
    if (CError error = status->setAttr(CString("title"), text, true))
        return trail(std::move(error), kLineHintSetTitle);
    return nullptr;
}

// --- Focus -------------------------------------------------------------------------------

CError CWindowSharedData::setKeyFocus(CWindowRenderer* window, CView* view, bool isTab) {
    // A focus request from a "blur" or "focus" handler is dropped with success; unlike a hover
    // request it is not replayed.
    if (m_isFocusChanging)
        return nullptr;
    FlagGuard changing(m_isFocusChanging);
    CWindowRenderer* oldWindow = windowNamed(m_focusWindowName);
    CView* oldView = viewNamed(m_focusViewName);
    // Only the view is compared, so asking for the focused view again changes nothing, even with
    // another window.
    if (oldView == view)
        return nullptr;
    // The old window must still be registered before its view gets "blur" and its handle is used
    // to remove the hook.
    bool oldListed = false;
    for (int32_t i = 0; i < m_windowNames.count() && !oldListed; ++i)
        oldListed = *m_windowNames[i] == m_focusWindowName;
    if (oldView != nullptr && oldWindow != nullptr && oldListed) {
        // A disabled view gets no "blur", but the hook is removed all the same. If the handler
        // fails, the call returns with the old focus still recorded and the hook in place.
        if (!oldView->isDisabledInTree())
            if (CError error = oldView->runEventNoArgs(CString("blur")))
                return trail(std::move(error), kLineFocusEvent);
        CHIDInfo::removeKeyboardHook(keyboardHookRecord(), oldWindow->windowHandle);
    }
    // Cleared first, so a view that cannot take the focus leaves the editor without a focused view
    // instead of keeping the old one.
    m_focusViewName = CString::empty();
    if (view != nullptr && view->isFocusable() && !view->isDisabledInTree()) {
        // Recorded before the event, so the "focus" handler already sees this view as the focused
        // one.
        m_focusViewName = view->fullName();
        if (window != nullptr)
            CHIDInfo::installKeyboardHook(keyboardHookRecord(), window->windowHandle);
        CAttrList args;
        args.setInt(CString("is-tab"), isTab ? 1 : 0);
        if (CError error = view->runEvent(CString("focus"), &args))
            return trail(std::move(error), kLineFocusEvent);
    }
    // Stored even when no view took the focus; the next change needs the window to find the handle
    // whose hook it removes.
    m_focusWindowName = nameOf(window);
    return nullptr;
}

// --- The view under a point --------------------------------------------------------------

CView* CWindowSharedData::findViewAt(double x, double y, bool isHintLookup) {
    CWindowRenderer* best = nullptr;
    double bestWidth = 0.0;
    double bestHeight = 0.0;
    for (int32_t i = 0; i < m_windowNames.count(); ++i) {
        CWindowRenderer* window = windowNamed(*m_windowNames[i]);
        if (window == nullptr || window->rootView == nullptr || window->rootView->area() == nullptr)
            continue;
        bool blocked = false;
        // A missing attribute, or one that does not read as a boolean, counts as not blocked.
        if (CAttrValue* value = window->attributes().findValue(CString("is-blocked")))
            if (!value->toBool(blocked))
                blocked = false;
        if (blocked)
            continue;
        // The window may have moved since the last call, so its position is refreshed first. An
        // error is discarded, and the test goes on with the position fields as they are.
        CErrorPtr(window->updateActualPosition()).reset();
        const CViewArea* area = window->rootView->area();
        const double width = area->value(CViewArea::kWidth);
        const double height = area->value(CViewArea::kHeight);
        // The right and bottom edges are excluded: a window at 100 with width 300 covers 100 up to
        // but not including 400, so a neighbour starting at 400 does not share that point.
        if (!(window->actualX <= x && x < window->actualX + width && window->actualY <= y &&
              y < window->actualY + height))
            continue;
        // Among overlapping windows the upper one is kept. When the current best is not reported
        // as above the other, the window registered later replaces it.
        if (best == nullptr || !best->isAbove(window)) {
            best = window;
            bestWidth = width;
            bestHeight = height;
        }
    }
    if (best == nullptr || best->sectorMap == nullptr)
        return nullptr;
    // From screen coordinates to coordinates inside the chosen window, which the border test and
    // the sector map work in.
    const double dx = x - best->actualX;
    const double dy = y - best->actualY;
    const CViewArea* area = best->rootView->area();
    const double left = area->value(CViewArea::kInnerBorderLeft);
    const double top = area->value(CViewArea::kInnerBorderTop);
    const double right = area->value(CViewArea::kInnerBorderRight);
    const double bottom = area->value(CViewArea::kInnerBorderBottom);
    // The inner border and one more pixel on each side belong to no view. With a width of 300 and
    // borders of 4, dx must lie from 5 to 295. A point in this frame gives null; windows
    // underneath are not tried.
    if (!(dx >= left + 1 && dy >= top + 1 && dx <= bestWidth - 1 - right && dy <= bestHeight - 1 - bottom))
        return nullptr;
    // A hit on an object that is not a CView also gives null.
    return dynamic_cast<CView*>(best->sectorMap->hitTest(dx, dy, isHintLookup));
}

} // namespace brm
