#pragma once
// CWinErrorMessage ("ui:win-error-message"): the root view of the error
// message window, a window drag handle with one command more:
// "copy-to-clipboard" puts the view's "title-message" (the message the
// window shows) on the system clipboard as Unicode text. The window is
// opened by CView::showErrorWindow with "title", "title-message",
// "owner-window" and "is-copy-to-clipboard-hidden"; hiding the copy button
// leaves the command working.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Objects/CFactoryTable.h"
#include "Core/Application/CSystem.h"
#include "UI/View/CViewHandlerEntries.h"
#include "UI/Controls/CWinDrag.h"

#include <cstdint>

namespace brm {

class CWinErrorMessage : public CWinDrag {
public:
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CWinErrorMessage.h";
    enum TrailLine : int32_t {
        kLineHandlerCopyToClipboard = 34,
    };

    static CObject* create(CObjectClassRecord* record) { return createObjectOf<CWinErrorMessage>(record); }

    /// CView::registerEvents, then "copy-to-clipboard".
    static void registerEvents(CObjectClassRecord* record) {
        CView::registerEvents(record);
        viewentries::addEvent(record, "copy-to-clipboard",
                              &viewentries::eventWithArgs<CWinErrorMessage, &CWinErrorMessage::copyToClipboard,
                                                          kLineHandlerCopyToClipboard>);
    }

    static bool provideCreator() {
        return CFactoryTable::provide("ui:win-error-message", &CWinErrorMessage::create,
                                      &CWinErrorMessage::registerEvents);
    }

    /// "copy-to-clipboard": the view's own "title-message" (empty when
    /// missing) onto the clipboard; the arguments are not used. Never fails;
    /// a clipboard that cannot be opened stays as it was.
    virtual CError copyToClipboard(CAttrList*) {
        setClipboardText(CString(attributes().getText(CString("title-message"))));
        return nullptr;
    }
};

} // namespace brm
