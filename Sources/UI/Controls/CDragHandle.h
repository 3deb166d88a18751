#pragma once
// CDragHandle<TView>: the drag state shared by the handles that follow the
// pointer from a left press (CWinDrag moves the editor window, CWinResizeHandle
// resizes it). TView is the handle's view class (CFrame, CPicture).
//
// A press records a start point (the window's position, the root view's
// size), marks the drag running and starts the drag tracker; every move
// updates the tracker, and the handle applies the start point plus the
// pointer's movement since the press. What the handle reads at the press,
// what it sets at a move, and which view commands run when, stay the
// handle's own. Detach stops a running drag before the view's detach, so no
// tracker stays registered with the window set's input record.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "UI/View/CDragInfo.h"

namespace brm {

template <class TView>
class CDragHandle : public TView {
public:
    /// Stops a running drag, then the view's detach.
    void detach() override {
        stopDrag();
        TView::detach();
    }

    bool isDragging() const noexcept { return m_isDragging; }
    double startX() const noexcept { return m_startX; }
    double startY() const noexcept { return m_startY; }
    const CDragInfo& dragInfo() const noexcept { return m_drag; }

protected:
    /// Marks the drag running from (x, y) and starts the tracker (no axis
    /// lock, no cursor hiding or wrapping). The drag stays marked when the
    /// tracker fails to start.
    CError beginDrag(double x, double y) {
        m_isDragging = true;
        m_startX = x;
        m_startY = y;
        return m_drag.beginDrag(this, nullptr, {});
    }
    /// Updates the tracker; the start point plus the pointer's movement
    /// since the press.
    void followPointer(double& x, double& y) {
        m_drag.updateDrag(false);
        x = m_startX + m_drag.offsetX;
        y = m_startY + m_drag.offsetY;
    }
    /// Ends the drag and stops the tracker.
    void stopDrag() {
        m_isDragging = false;
        m_drag.resetDrag();
    }

    CDragInfo m_drag;
    bool m_isDragging = false;
    double m_startX = 0.0;
    double m_startY = 0.0;
};

} // namespace brm
