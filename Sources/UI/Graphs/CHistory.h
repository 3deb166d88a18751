#pragma once
// CHistory ("ui:history"): the editor's control for the undo history of the
// parameter registry on the audio side: an undo button, a select button
// whose pop-up lists every recorded step, a redo button, and the value list
// that holds the pop-up's lines.
//
// The view keeps no history of its own. It mirrors the labels and the
// position that the interface client (attribute "interface-client") received
// last, and every move is one "set-undo-history-pos" request: undo sends
// the select button's "selected-item" minus 1, redo plus 1, a choice from
// the pop-up the chosen line's "index". Nothing changes locally when a
// request goes out; the list, the position and the buttons follow when the
// client announces the audio side's new history ("undo-history-changed",
// relayed to the view as "history-change").
//
// Derived state, rewritten on every history change: the list's values are
// the client's labels ("Undo history start" first, the newest step last);
// the select button's "selected-item" is the client's position (read as
// i32); the redo and then the undo button's "is-disabled" follow from the
// list's count and that position (nothing to redo at count − 1, nothing to
// undo at 0, both disabled without a history or at −1).
//
// Safety: positions are computed in 64 bits and a move whose result leaves
// the i32 range is not sent; any other position goes out unchanged (the
// audio side ignores what is out of range). A handler whose client link does
// not resolve stops after the link's log lines. A child removed from the
// view is forgotten (beforeRemoveChild), so no handler reaches it. The link
// stops relaying before the view's own teardown (it is the last member).
//
// Errors: the class record's entries add a line of
// "Sources/UI/Controls/CHistory" (no context); the operations add one with
// the view's full name.
//
// Threads: the editor's UI thread only; no lock.
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Objects/CTarget.h"
#include "UI/View/CView.h"

#include <cstdint>

namespace brm {

class CValueList;

class CHistory : public CView {
public:
    static constexpr const char* kTag = "ui:history";
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CHistory";

    /// Empty child pointers, the link unbound.
    CHistory();
    ~CHistory() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, then "history-change", "redo-clicked", "undo-clicked".
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator and the class record of the tag.
    static bool provideCreator();

    /// CView::initChilds; the children ".button-redo", ".button-select",
    /// ".button-undo" (any object) and ".history-list" (a CValueList), the
    /// first failure ending the step with the link unbound; then the link to
    /// the client, resolved at once, which shows its history.
    CError initChilds() override;
    /// Forgets a child pointer when that child goes.
    void beforeRemoveChild(CObject* child) override;

    /// "popup-result" (replacing the view's): sends the argument "index"
    /// (0 when missing or not a number); nothing is passed on.
    CError handlePopupResult(CAttrList* args) override;

    // --- Handlers (after CView's) ------------------------------------------------
    /// "history-change": the list, "selected-item" and the buttons from the
    /// client.
    virtual CError onHistoryChange();
    /// "redo-clicked": sends "selected-item" + 1.
    virtual CError onRedoClicked();
    /// "undo-clicked": sends "selected-item" − 1.
    virtual CError onUndoClicked();

    /// Sets "is-disabled" of the redo button, then of the undo button.
    CError updateButtons();

    CObject* undoButton() const noexcept { return m_undoButton; }
    CObject* selectButton() const noexcept { return m_selectButton; }
    CObject* redoButton() const noexcept { return m_redoButton; }
    CValueList* historyList() const noexcept { return m_historyList; }
    CTargetListened<CAudioInterfaceClient*>& clientLink() noexcept { return m_client; }

private:
    /// Sends `position` when it fits in an i32 and the client resolves.
    void sendPosition(int64_t position);
    CError trail(CError error, int32_t line) const;

    CObject* m_undoButton = nullptr;
    CObject* m_selectButton = nullptr;
    CObject* m_redoButton = nullptr;
    CValueList* m_historyList = nullptr;
    CTargetListened<CAudioInterfaceClient*> m_client;
};

} // namespace brm
