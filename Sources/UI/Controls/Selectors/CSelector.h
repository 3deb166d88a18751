#pragma once
// CSelector: the abstract base of the editor's button-row selectors. It
// builds a row of child button views, one per entry of a title list (a
// CValueList named by "button-title-list") or "button-count" of them, wires
// every button's mouse events back to itself as named events carrying the
// button's position ("index"), and keeps at most one button active. What a
// choice means is the subclasses' matter (they override setActiveButton and
// run the base first). The class has no tag of its own.
//
// A button is made from the run-time template "button-tag" with "placement"
// "left", "width" from "button-width", the optional "inner-border",
// "height" and "color" from "button-inner-border", "button-height" and
// "button-color", "is-right-click-allowed", "is-active", "title" and
// "real-title". Under it: a parameter holder ("run-event-params-tag") with
// one entry ("param-data-tag", "attr" "index", "value" i) and seven view
// commands ("view-command-tag") that run "button-released",
// "button-cancelled-r", "button-pressed-r", "button-released-r",
// "button-enter", "button-exit" and "button-xbutton" on the selector.
// A title-list entry "title;key" (separator "separator-char") shows as
// "title"; a rebuild keeps the active position while the entry there keeps
// its key, else selects the first button as if the user had clicked it.
//
// Safety: titles are users' labels, so "title" and "real-title" are stored
// literally (never expanded as references); a row holds at most
// kMaxButtons buttons (a longer list is cut with one debug line). A rebuild
// stopped by an error leaves the array holding the buttons made, so no
// later selection meets an empty position.
//
// Errors carry a position line of "Sources/UI/Controls/CSelector" with the
// selector's full name (class-record entries: no name).
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Base/CArray.h"
#include "Core/Objects/CTarget.h"
#include "Core/Text/CString.h"
#include "UI/View/CView.h"

#include <cstdint>

namespace brm {

class CValueList;

class CSelector : public CView {
public:
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CSelector";
    /// The most buttons a row holds.
    static constexpr int32_t kMaxButtons = 1024;

    /// Active index -2 (never selected), no buttons, an unbound title-list
    /// link, an empty separator.
    CSelector();
    /// The link drops its subscriptions; the array is emptied (the buttons
    /// go with the object tree).
    ~CSelector() override;

    /// The selector vocabulary every subclass registers right after
    /// CView::registerEvents: the attribute "active-button", then the events
    /// "button-released", "button-enter", "button-exit",
    /// "button-cancelled-r", "button-pressed-r", "button-released-r",
    /// "button-xbutton" and "rebuild-buttons".
    static void registerSelectorEvents(CObjectClassRecord* record);

    /// CView::initChilds, the separator, the title-list link (resolved
    /// once, subscribing to its "values-changed"), buildButtons, then
    /// setActiveButton("active-button", false).
    CError initChilds() override;

    /// Releases the old buttons (deferred) and builds the row anew.
    CError buildButtons();

    // --- Virtual operations, in slot order ---------------------------------------

    /// setActiveButton(active index, false): nothing changes in the base.
    virtual CError updateActiveButton();
    /// The base selection: the same index does nothing; otherwise the
    /// active index becomes `index` when it is a position of the row, else
    /// -1, and every button's "is-active" is set to 1 or 0.
    virtual CError setActiveButton(int32_t index, bool byUser);
    /// "active-button": the value as an integer (0 when it does not
    /// convert) → setActiveButton(value, false).
    virtual CError attrActiveButton(CAttrValue* value);
    virtual CError onButtonEnter(CAttrList* args);
    virtual CError onButtonExit(CAttrList* args);
    virtual CError onButtonCancelledR(CAttrList* args);
    virtual CError onButtonPressedR(CAttrList* args);
    /// Reads "index" (decimal or hexadecimal; anything else -1) →
    /// setActiveButton(index, true).
    virtual CError onButtonReleased(CAttrList* args);
    virtual CError onButtonReleasedR(CAttrList* args);
    virtual CError onButtonXButton(CAttrList* args);
    /// buildButtons.
    virtual CError onRebuildButtons();

    // --- Fields ----------------------------------------------------------------------

    int32_t activeIndex() const noexcept { return m_activeIndex; }
    const CArray<CView*, 4>& buttons() const noexcept { return m_buttons; }
    int32_t buttonCount() const noexcept { return m_buttons.count(); }
    /// The button at `index`; null outside the row.
    CView* buttonAt(int32_t index) const noexcept;
    const CString& separator() const noexcept { return m_separator; }
    const CTargetListened<CValueList*>& titleListLink() const noexcept { return m_titleList; }

    /// The key of a title-list entry: the text after the last occurrence
    /// of `separator`, or the whole text when the separator is empty or
    /// does not occur.
    static CString keyOf(const CString& text, const CString& separator);
    /// The visible title: the text before the last occurrence of the
    /// separator, or the whole text.
    static CString visibleTitleOf(const CString& text, const CString& separator);

protected:
    CError trail(CError error, int32_t line) const;

private:
    // Steps of buildButtons.
    int32_t buttonCountAndTitles(CStringPtrArray& titles);
    void setSharedButtonAttributes(CAttrList& shared);
    CError addButtonCommands(CView* button, int32_t i, const CString& paramsTag, const CString& paramTag,
                             const CString& commandTag);

    int32_t m_activeIndex = -2;
    CArray<CView*, 4> m_buttons;
    CTargetListened<CValueList*> m_titleList;
    CString m_separator;
};

} // namespace brm
