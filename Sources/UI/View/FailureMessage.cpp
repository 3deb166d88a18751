// Failures shown to the person at the editor (see the header).
#include "UI/View/FailureMessage.h"

#include "Core/Application/CApplicationData.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Application/CSharedAttribute.h"
#include "UI/View/CView.h"

namespace brm {

// Only fills the list, so a caller that has no view pointer, such as the file dialog, can send the
// same arguments with its own notification.
void failureMessageArgs(CAttrList& args, const CString& title, const CString& message) {
    // Always a new window: a toggle would close a window the view opened
    // before instead of telling anything.
    args.setInt(CString("is-popup-toggle-always-create"), 1);
    args.setText(CString("popup-tag"), CString("ui:win-message"));
    args.setText(CString("title"), title);
    args.setText(CString("title-message"), message);
    args.setText(CString("is-text-wrapped"), CString("true"));
    args.setText(CString("text-alignment"), CString("left"));
}

void showFailureMessage(CView& view, const CString& title, const CString& message) {
    // Logged first, so the text is kept even when the window cannot be opened.
    debugLog(message);
    CAttrList args;
    failureMessageArgs(args, title, message);
    // The pointer takes over the error that runEvent returns and disposes of it at the end of the
    // statement.
    CErrorPtr error(view.runEvent(CString("popup-toggle"), &args));
}

void reportSettingSaveFailure(CObject* from, const CSharedAttribute& shared, CError error) {
    if (!error)
        return;
    // The original error is disposed of here; the message below is built from the setting's name
    // and folder alone.
    CErrorPtr(std::move(error)).reset();
    CString message("The setting \"");
    message.append(shared.dataName());
    message.append(CString("\" could not be saved: check that the folder "));
    // Without a store, or with an empty folder path, the sentence names the user's application
    // data in general.
    const CString folder = shared.store() ? shared.store()->userFolder() : CString::empty();
    message.append(folder.isEmpty() ? CString("of the user's application data") : folder);
    message.append(CString(" exists, is writable and has free space."));
    // showFailureMessage writes the log line itself, so only the branch without a view has to log.
    if (CView* view = nearestView(from))
        showFailureMessage(*view, CString("Settings"), message);
    else
        debugLog(message);
}

CView* nearestView(CObject* object) {
    for (CObject* at = object; at != nullptr; at = at->parent())
        if (auto* view = dynamic_cast<CView*>(at))
            return view;
    return nullptr;
}

} // namespace brm
