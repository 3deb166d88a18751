// The pop-up events of the window object and the shared data's entry for
// pop-up requests.
#include "UI/Window/CWindowRenderer.h"

#include "UI/Window/CWindowRendererSites.h"
#include "UI/Window/CWindowSharedDataSites.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "UI/View/CView.h"
#include "UI/Window/CWindowOpener.h"
#include "UI/Window/CWindowSharedData.h"

namespace brm {

namespace {

using namespace window_renderer_sites;

} // namespace

// Records which object opened which pop-up. Names that are missing or do not resolve become null,
// and the pair is still passed on, replacing neither by an error.
CError CWindowRenderer::onPopupChanged(CAttrList* args) {
    const CString openerName(args != nullptr ? args->getText(CString("opener")) : CString::empty());
    const CString popupName(args != nullptr ? args->getText(CString("popup")) : CString::empty());
    CObject* opener = openerName.isEmpty() ? nullptr : resolvePath(openerName);
    CWindowRenderer* popup = nullptr;
    if (CObject* root = popupName.isEmpty() ? nullptr : resolvePath(popupName)) {
        // The "popup" argument names a root object, not a window, so the window is reached through
        // that object's "window" attribute.
        const CString windowName(root->getAttr(CString("window")));
        if (!windowName.isEmpty())
            popup = dynamic_cast<CWindowRenderer*>(resolvePath(windowName));
    }
    // A missing shared data is reported by the link; nothing is recorded.
    if (CWindowSharedData* shared = sharedData.get())
        shared->setPopup(opener, popup);
    return nullptr;
}

// Asks the recorded pop-up to close by running its own "close-window" event; the record itself is
// not changed here. With no shared data or no pop-up there is nothing to close, and that counts as
// success.
CError CWindowRenderer::onPopupClose() {
    CWindowSharedData* shared = sharedData.get();
    CWindowRenderer* popup = shared != nullptr ? shared->getPopupWindow() : nullptr;
    if (popup == nullptr)
        return nullptr;
    if (CError error = popup->runEventNoArgs(CString("close-window")))
        return makeError(std::move(error), kReportedPath, kLinePopupCloseWindow, fullName(), CString::empty());
    return nullptr;
}

// Only queues the request with the window opener, so success does not mean that the pop-up is
// already open. Without an opener the request is dropped and null is returned, which callers
// cannot tell from a queued one.
CError CWindowSharedData::openPopup(const CString& openerName, const CString& popupTag, const CString& windowName,
                                    const CAttrList& args, const CString& closingWindowName, bool doShowError) {
    CWindowOpener* opener = m_windowOpener.get();
    if (opener == nullptr)
        return nullptr;
    if (CError error = opener->queuePopup(openerName, popupTag, windowName, args, closingWindowName, doShowError))
        return makeError(std::move(error), window_shared_data_sites::kReportedPath,
                         window_shared_data_sites::kLineOpenPopup, fullName(), CString::empty());
    return nullptr;
}

} // namespace brm
