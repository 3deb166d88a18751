// CView: the view's window, the pointer in view coordinates, the cursor warp
// and cursor hiding (see CView.h).
//
// Drags read the pointer through the editor's input record, warp the cursor
// back to where they started and hide it while they run. A warp makes the
// window layer report one mouse move; the process-wide skip flag lets the
// window drop exactly that move.
#include "UI/View/CView.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CString.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CEditorContext.h"
#include "UI/View/CViewHost.h"

#include <cmath>

namespace brm {

namespace {

bool s_skipNextMouseMove = false;

void logAndDrop(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

} // namespace

bool skipNextMouseMove() { return s_skipNextMouseMove; }
void setSkipNextMouseMove(bool skip) { s_skipNextMouseMove = skip; }

namespace {

// The object the root view's "window" text names, resolved from `view`
// (any class); null when the text is empty or names nothing.
CObject* windowObjectOf(const CView* view) {
    CViewBasePlacement* root = view->rootView();
    if (root == nullptr)
        return nullptr;
    const CString path(root->getAttr(CString("window")));
    if (path.isEmpty())
        return nullptr;
    return view->resolvePath(path);
}

} // namespace

CViewHost* CView::findWindow() const { return dynamic_cast<CViewHost*>(windowObjectOf(this)); }

platform::WindowHandle CView::getWindowOwnerHandle() const {
    CViewHost* window = findWindow();
    return window != nullptr ? window->hostOwnerHandle() : 0;
}

bool CView::getMousePosition(CViewPoint& point, bool fromClip) {
    point.x = -1.0;
    point.y = -1.0;
    CViewHost* window = findWindow();
    if (window == nullptr || !window->isHostOpen())
        return false;
    logAndDrop(window->updateHostPosition());
    CHIDInfo* hid = getHIDInfo();
    if (hid == nullptr || area() == nullptr)
        return false;
    const CAreaRect& rect = fromClip ? area()->clipRect() : area()->totalRect();
    point.x = hid->x - window->hostX() - rect.x;
    point.y = hid->y - window->hostY() - rect.y;
    return point.x > -0.01 && point.y > -0.01 && point.x < rect.width + 0.01 && point.y < rect.height + 0.01;
}

void CView::moveCursorTo(const CViewPoint& point, bool skipNextMove) {
    CObject* window = windowObjectOf(this);
    if (window == nullptr || area() == nullptr)
        return;
    logAndDrop(window->runEventNoArgs(CString("update-window-origin")));
    const double actualX = window->attributes().getDouble(CString("actual-x"));
    const double actualY = window->attributes().getDouble(CString("actual-y"));
    const CAreaRect& total = area()->totalRect();
    const CViewPoint screen{actualX + point.x + total.x, actualY + point.y + total.y};
    // Negative (or not finite): off the primary screen's origin; nothing.
    if (!(screen.x >= 0.0) || !(screen.y >= 0.0))
        return;
    setCursorPosition(screen, skipNextMove);
}

CHIDInfo* CView::getHIDInfo() {
    CEditorContext* shared = m_sharedData.get();
    return shared != nullptr ? &shared->hidInfo() : nullptr;
}

void CView::setCursorPosition(const CViewPoint& point, bool skipNextMove) {
    // Negative and non-finite coordinates move nothing.
    if (!(point.x >= 0.0) || !(point.y >= 0.0) || !std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    CHIDInfo* hid = getHIDInfo();
    if (hid == nullptr)
        return;
    hid->x = point.x;
    hid->y = point.y;
    hid->trackedX = point.x;
    hid->trackedY = point.y;
    // By index, reading the count each time: a handler may take itself out.
    for (int32_t i = 0; i < hid->handlers.count(); ++i)
        hid->handlers[i]->handleHIDInfoUpdate();
    setSkipNextMouseMove(skipNextMove);
    platform::windowSystem().setCursorPos(roundNearest(point.x), roundNearest(point.y));
}

void CView::showCursor(bool show) {
    CEditorContext* shared = m_sharedData.get();
    if (shared == nullptr)
        return;
    CHIDInfo& hid = shared->hidInfo();
    if (hid.cursorShown == show)
        return;
    hid.cursorShown = show;
    platform::WindowSystem& system = platform::windowSystem();
    if (!show) {
        CViewHost* window = findWindow();
        const platform::WindowHandle handle = window != nullptr ? window->hostWindowHandle() : 0;
        shared->setCursorHideWindow(handle);
        system.showCursor(handle, false);
    } else {
        system.showCursor(shared->cursorHideWindow(), true);
        shared->setCursorHideWindow(0);
    }
}

} // namespace brm
