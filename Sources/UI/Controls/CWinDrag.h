#pragma once
// CWinDrag ("ui:window-drag"): a frame that moves the editor window it
// belongs to. A left press on it (in a view tree whose root view has
// "is-window-draggable" true) starts a mouse drag; every move then sets the
// window object's "x" and "y" to its position at the press plus the
// pointer's movement since, and the release runs "constrain-window" on the
// window so that it ends up inside its monitor's work area.
//
// The window object is found through the root view's attribute "window" (a
// path, resolved from the root view afresh at every press and release), so
// a window replaced after init is picked up.
//
// Most pop-up windows use it as their root view, and so does the editor's
// main root view; the error message window (CWinErrorMessage) and the
// preset manager derive from it.
//
// The press, move and release run the view commands bound to their events
// first, as the plain view does; a move while not dragging runs nothing.
//
// A press released over another view reaches the handle as "mouse-cancel",
// not "mouse-release": the cancel ends the drag as a release does (commands
// of "mouse-cancel", then "constrain-window"), so hover moves after it never
// move the window. Release, cancel and detach stop the drag tracker, so no
// tracker stays registered with the window set's input record.
//
// The drag state (start point, tracker, detach) is CDragHandle's.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Objects/CTarget.h"
#include "UI/Controls/CDragHandle.h"
#include "UI/Pictures/CFrame.h"

#include <cstdint>

namespace brm {

class CWinDrag : public CDragHandle<CFrame> {
public:
    CWinDrag();
    ~CWinDrag() override;

    /// The creator of "ui:window-drag".
    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator with CView::registerEvents.
    static bool provideCreator();

    /// CFrame::init, then the window link (owner the root view, by its
    /// attribute "window") and the root view's "is-window-draggable".
    CError init() override;

    CError onMousePress(CAttrList* args) override;
    CError onMouseMove(CAttrList* args) override;
    CError onMouseRelease(CAttrList* args) override;
    /// The press ended over another view: ends the drag as a release does.
    CError onMouseCancel() override;

    bool isDraggable() const noexcept { return m_isWindowDraggableTree; }

protected:
    /// The end of a drag after the commands of the release or cancel: the
    /// tracker stops, and the window, when found, constrains itself.
    CError endDrag();

    bool m_isWindowDraggableTree = false;
    CTarget<CObject*> m_window;
};

} // namespace brm
