// Window closing: the window object's "close-window", "perform-close-window"
// and "close-app", and the shared data's close queue for a window
// (CWindowSharedData::closeWindow).
//
// The road: "close-window" on a window object → closeWindow opens a queue at
// the window closer with the root views of the window and of every window
// inside it → each is asked "pre-close-window" and confirms → the last
// confirmation runs "perform-close-window" on the window object, all within
// the first call. Performing destroys the native window at once; the root
// view (with this window object and the windows inside it) is released
// later, when the event bridge delivers the release request.
#include "UI/Window/CWindowRenderer.h"

#include "UI/Window/CWindowRendererSites.h"
#include "UI/Window/CWindowSharedDataSites.h"

#include "Core/Text/CErrorList.h"
#include "Core/Text/CStringPtrArray.h"
#include "UI/View/CView.h"
#include "UI/Window/CWindowCloser.h"
#include "UI/Window/CWindowSharedData.h"

namespace brm {

namespace {

using namespace window_renderer_sites;

} // namespace

CError CWindowRenderer::onCloseWindow() {
    // Performed already: the release is on its way; a second queue would ask
    // views that are about to go.
    if (isClosePerformed)
        return nullptr;
    CWindowSharedData* shared = sharedData.get();
    if (shared == nullptr)
        return nullptr; // the link has written its report
    if (CError error = shared->closeWindow(this))
        return makeError(std::move(error), kReportedPath, kLineCloseWindow, fullName(), CString::empty());
    return nullptr;
}

CError CWindowRenderer::onPerformCloseWindow() {
    if (isClosePerformed)
        return nullptr;
    if (isPopupWindow) {
        CWindowSharedData* shared = sharedData.get();
        if (shared == nullptr)
            return nullptr; // the link has written its report; nothing is touched
        // Only the current pop-up owns the record: a pop-up that another one
        // has replaced leaves the record and the other's opener alone.
        if (shared->popupWindowName() == fullName()) {
            const CString openerName(shared->popupOpenerName());
            CObject* opener = shared->resolvePath(openerName);
            if (opener != nullptr) {
                if (CError error = opener->runEventNoArgs(CString("popup-closed")))
                    return makeError(std::move(error), kReportedPath, kLinePerformPopupClosed, fullName(),
                                     CString::empty());
            }
            if (CWindowSharedData* again = sharedData.get())
                again->setPopup(nullptr, nullptr);
        }
    }
    destroyWindow(true);
    isClosePerformed = 1;
    if (rootView != nullptr)
        rootView->requestRelease();
    return nullptr;
}

CError CWindowRenderer::onCloseApp() {
    CWindowSharedData* shared = sharedData.get();
    if (shared == nullptr)
        return nullptr;
    CWindowRenderer* main = shared->getMainWindow();
    // An editor inside the host's window is closed by the host only.
    if (main == nullptr || main->isChildWindow || main->rootView == nullptr)
        return nullptr;
    if (CError error = main->rootView->runEventNoArgs(CString("close-window")))
        return makeError(std::move(error), kReportedPath, kLineCloseApp, fullName(), CString::empty());
    return nullptr;
}

// --- The shared data's close queue --------------------------------------------------------

CError CWindowSharedData::closeWindow(CWindowRenderer* window) {
    CWindowCloser* closer = m_windowCloser.get();
    if (closer == nullptr)
        return nullptr; // the link has written its report
    const CView* root = window->rootView;
    const CString rootName = root != nullptr ? root->fullName() : CString();

    // The windows inside the closing one, modal ones first, each group newest
    // first. Every listed window is found before the queue is opened, so a
    // failure leaves no queue behind.
    CStringPtrArray modal;
    CStringPtrArray others;
    for (int32_t i = m_windowNames.count() - 1; i >= 0; --i) {
        CWindowRenderer* listed = nullptr;
        if (CError error = findChecked(this, listed, *m_windowNames[i]))
            return trail(std::move(error), window_shared_data_sites::kLineCloseWindowFind);
        CView* listedRoot = listed->rootView;
        if (listedRoot == nullptr)
            continue;
        if (listedRoot != root && !listedRoot->isBelow(rootName))
            continue;
        CStringPtrArray& group = listedRoot->getBoolAttr(CString("is-modal-window")) ? modal : others;
        group.add(listedRoot->fullName());
    }

    const int32_t queueId = closer->createQueue(window->fullName());
    for (const CStringPtrArray* group : {&modal, &others})
        for (int32_t i = 0; i < group->count(); ++i)
            closer->addQueueWindow(queueId, *(*group)[i]);
    if (CError error = closer->startQueue(queueId))
        return trail(std::move(error), window_shared_data_sites::kLineCloseWindowStart);
    return nullptr;
}

} // namespace brm
