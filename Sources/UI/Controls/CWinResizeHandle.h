#pragma once
// CWinResizeHandle ("ui:win-resize-handle"): the grip in the lower right
// corner of the editor's main window, a picture. While the left button is
// held on it, every mouse move asks the window resizer named by the
// handle's own attribute "window-resizer" (a path resolved from the handle
// afresh at every move; another class counts as missing) for the size the
// root view had at the press plus the pointer's movement since the press.
// The resizer snaps the size to whole unscaled pixels, applies it on its own
// timer within its limits and stores it in its window-size parameter, so
// several moves between two of its ticks make one window change.
//
// Unlike the plain view, the handle's press, move and release run no view
// commands. A press released over another view reaches the handle as
// "mouse-cancel": it ends the resizing as a release does, so hover moves
// after it never resize the window. Release, cancel and detach stop the
// drag tracker.
//
// The further base CUIParamUpdateHandler is not used (no parameter is
// registered with it). The drag state (start size, tracker, detach) is
// CDragHandle's: its start point is the root view's width and height.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Window/CWindowResizer.h"
#include "UI/Controls/CDragHandle.h"
#include "UI/Pictures/CPicture.h"

#include <cstdint>

namespace brm {

class CWinResizeHandle : public CDragHandle<CPicture>, public CUIParamUpdateHandler {
public:
    CWinResizeHandle();
    ~CWinResizeHandle() override;

    /// The creator of "ui:win-resize-handle".
    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator with CView::registerEvents.
    static bool provideCreator();

    /// CPicture::init, then the resizer link (the handle's own
    /// "window-resizer").
    CError init() override;

    CError onMousePress(CAttrList* args) override;
    CError onMouseMove(CAttrList* args) override;
    CError onMouseRelease(CAttrList* args) override;
    /// The press ended over another view: ends the resizing as a release.
    CError onMouseCancel() override;

    bool isResizing() const noexcept { return isDragging(); }
    double startWidth() const noexcept { return startX(); }
    double startHeight() const noexcept { return startY(); }

private:
    CTarget<CWindowResizer*> m_resizer;
};

} // namespace brm
