// The view's side of window closing: "close-window" passes the request to
// the view's window object, and "pre-close-window" answers the window closer
// at once with a confirmation.
#include "UI/View/CView.h"

#include "UI/View/CViewSites.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "UI/View/CViewBaseState.h"

namespace brm {

namespace {

using namespace view_sites;

// The error of a call whose view was released meanwhile: nobody is left to
// add a position line, and the close road discards it anyway.
CError dropForGoneView(CError error) {
    error.drop();
    return nullptr;
}

} // namespace

CError CView::onCloseWindow() {
    CViewBasePlacement* root = rootView();
    // An absent "window" (or one with no text form) is the empty path, which
    // designates no object.
    const CString path = root != nullptr ? CString(root->getAttr(CString("window"))) : CString();
    CObject* window = resolvePath(path);
    if (window == nullptr)
        return nullptr;
    CViewLifeGuard guard(this);
    CError error = window->runEventNoArgs(CString("close-window"));
    if (guard.isViewGone())
        return dropForGoneView(std::move(error));
    return error != nullptr ? viewTrail(std::move(error), kLineCloseWindow) : nullptr;
}

CError CView::onPreCloseWindow(CAttrList* args) {
    CViewLifeGuard guard(this);
    CError error = answerCloseWindow(args, true);
    if (guard.isViewGone())
        return dropForGoneView(std::move(error));
    return error != nullptr ? viewTrail(std::move(error), kLinePreCloseWindow) : nullptr;
}

CError CView::answerCloseWindow(CAttrList* args, bool confirm) {
    const int32_t queueId = args != nullptr ? args->getInt(CString("queue-id")) : 0;
    const CString closerPath = args != nullptr ? CString(args->getText(CString("window-closer"))) : CString();
    CObject* closer = resolvePath(closerPath);
    if (closer == nullptr)
        return viewTrail(viewLookupError(kLineFindError, closerPath), kLineAnswerNoCloser);

    CAttrList answer;
    answer.setInt(CString("queue-id"), queueId);
    answer.setText(CString("window"), fullName());
    CViewLifeGuard guard(this);
    CError error = closer->runEvent(CString(confirm ? "confirm-close-window" : "deny-close-window"), &answer);
    if (guard.isViewGone())
        return dropForGoneView(std::move(error));
    return error != nullptr ? viewTrail(std::move(error), kLineAnswerRun) : nullptr;
}

} // namespace brm
