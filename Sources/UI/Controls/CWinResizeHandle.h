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
// registered with it).
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Objects/CTarget.h"
#include "UI/View/CDragInfo.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Window/CWindowResizer.h"
#include "UI/Pictures/CPicture.h"

#include <cstdint>

namespace brm {

class CWinResizeHandle : public CPicture, public CUIParamUpdateHandler {
public:
    static constexpr const char* kSource = "Sources/UI/Controls/CWinResizeHandle";
    enum TrailLine : int32_t {
        kLineInit = 40,
        kLinePressBegin = 60,
        kLineSetWindowSize = 80,
    };

    CWinResizeHandle();
    ~CWinResizeHandle() override;

    /// The creator of "ui:win-resize-handle".
    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator with CView::registerEvents.
    static bool provideCreator();

    /// CPicture::init, then the resizer link (the handle's own
    /// "window-resizer").
    CErrorList* init() override;
    /// Stops a running drag, then the view's detach.
    void detach() override;

    CErrorList* onMousePress(CAttrList* args) override;
    CErrorList* onMouseMove(CAttrList* args) override;
    CErrorList* onMouseRelease(CAttrList* args) override;
    /// The press ended over another view: ends the resizing as a release.
    CErrorList* onMouseCancel() override;

    bool isResizing() const noexcept { return m_isResizing; }
    double startWidth() const noexcept { return m_startWidth; }
    double startHeight() const noexcept { return m_startHeight; }
    const CDragInfo& dragInfo() const noexcept { return m_drag; }

private:
    void stop();

    CDragInfo m_drag;
    bool m_isResizing = false;
    double m_startWidth = 0.0;
    double m_startHeight = 0.0;
    CTarget<CWindowResizer*> m_resizer;
};

} // namespace brm
