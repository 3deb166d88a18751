// CView::showErrorWindow: an error list shown to the user in the
// error-message window, a pop-up of the view that reports it.
#include "UI/View/CView.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"

namespace brm {

bool CView::showErrorWindow(CError list, const CString& title, bool showCopy) {
    // Every line of the trail only when someone keeps a debug log; the user
    // otherwise sees the message alone. The list is freed here.
    CString text;
    if (!errorListToText(std::move(list), text, isDebugLogPathSet()))
        return false;

    CAttrList args;
    // A failure to build the error window itself comes back here as an error
    // instead of opening another error window.
    args.setInt(CString("do-showerror"), 0);
    args.setInt(CString("is-popup-toggle-always-create"), 1);
    args.setFromString(CString("popup-tag"), getAttr(CString("win-error-message-tag")));
    const CString trimmedTitle(title.trim());
    if (!trimmedTitle.isEmpty())
        args.setFromString(CString("title"), trimmedTitle);
    args.setInt(CString("is-copy-to-clipboard-hidden"), showCopy ? 0 : 1);
    args.setFromString(CString("title-message"), text.trim());
    const CViewBasePlacement* root = m_rootCView != nullptr ? m_rootCView : rootView();
    args.setFromString(CString("owner-window"), root != nullptr ? root->fullName() : CString::empty());

    CErrorPtr(runEvent(CString("popup-toggle"), &args)).reset();
    return true;
}

} // namespace brm
