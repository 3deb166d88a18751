#pragma once
// CTextView ("ui:textview"): the view that shows text everywhere in the
// editor: labels, hints, read-outs, edit fields, the preset and bank lists,
// popup lists and the version history. Its content is a list of paragraphs in
// the square-bracket mark-up, held, laid out and edited by the text wrapper
// the view owns (CTextWrapper); the view is the wrapper's owner
// (CTextWrapperOwner: draw-slot refresh, repaint, area update).
//
// Where the paragraphs come from is decided once, in initChilds:
//   - a non-empty "title": the title is the only paragraph;
//   - "text-source" naming a dynamic list (CDynList): the items of the list
//     "dynamic-list-parent-id" / "dynamic-list-parent-item" lead to, cut at
//     "separator-char", marked "[N/A]" when not available, the list's marked
//     item as the active paragraph; rebuilt on "dynamic-list-updated";
//   - "text-source" naming a value list: its titles (or only the one at
//     "text-source-single-value"), cut at the separator; rebuilt on
//     "values-changed";
//   - otherwise the view's own "ui:textview-p" / "ui:textview-br" children.
// A rebuild that leaves no paragraph (only with "allow-no-paragraphs") shows
// "no-items-title" and sets the view's "is-disabled" to 1.
//
// Sizes: after each layout pass that moved the area, handleViewAreaUpdate
// keeps the wrapper's borders, width and height in step with the area and,
// with "max-text-height" above 1, sets "height" to fit the text;
// handleViewAreaRelayout publishes "compact-width" / "compact-height" (in
// attribute units, the pixel size divided by the user-interface scale),
// keeps the scroll ratios and offsets of a scrollable view consistent and,
// for a second after initChilds, scrolls the selected paragraph into view.
// "max-item-count" n sets "max-text-height" to the height of n items.
//
// Tab groups: views with the same "tab-group" register their full names, in
// join order, in the value list ".tab-group-value-list-<group>" under their
// root view ("." in the group name becomes "--"; the name is used only as a
// child name, never as a path). A view joins in init and leaves in detach;
// leaving never fails detach.
//
// Colours: colour names 0…5 of the view's colour table are "paragraph-hover-
// color", "paragraph-select-color", "paragraph-select-text-color",
// "text-color", "text-color1" and "text-color2".
//
// Errors: every operation adds a position line of "Sources/UI/CTextView"
// with the view's full name; the class-record entries add one without
// context.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/View/CView.h"
#include "Core/Text/CErrorList.h"

#include <cstdint>
#include <memory>

namespace brm {

class CAttrList;
class CAttrValue;
class CColor;
class CDynList;
class CGlobalSettings;
class CImageLayer;
class CPalette;
class CValueList;

class CTextView : public CView, public CTextWrapperOwner {
public:
    static constexpr const char* kTag = "ui:textview";
    static constexpr const char* kHandlerReportedPath = "Sources/UI/CTextView";

    /// Draw slots the view adds after those of CView, in this order.
    static constexpr int32_t kOwnSlotCount = 6;
    /// Colour numbers of the colour table.
    enum ColorNumber : int32_t {
        kColorHover = 0,
        kColorSelect = 1,
        kColorSelectText = 2,
        kColorText = 3,
        kColorText1 = 4,
        kColorText2 = 5,
    };
    /// Double-precision epsilon (2^-52): sizes closer than this are equal.
    static constexpr double kEpsilon = 2.220446049250313e-16;
    /// A text up to this many attribute units taller than "max-text-height"
    /// still gets its own height.
    static constexpr double kFitSlack = 8.0;
    /// Added to a fitted height.
    static constexpr double kFitExtra = 0.3;

    /// The creator defaults (see the fields); no wrapper yet.
    CTextView();
    /// Deletes the wrapper, then the strings and arrays, then the view.
    ~CTextView() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, then the sixteen attributes ("font-name" …
    /// "title"), then the events "auto-click", "copy", "cursor-timer",
    /// "editbox-text-changed", "editbox-timer", "paste",
    /// "text-source-update", "virtual-keyboard-press"; "mouse-exit" and
    /// "mouse-top-exit" are bound to this class's handlers.
    static void registerEvents(CObjectClassRecord* record);
    /// Installs the creator of "ui:textview".
    static bool provideCreator();

    // --- Life cycle ----------------------------------------------------------------

    /// CView::init, then the attributes read once, the tab-group join (its
    /// error ends init before the wrapper exists), the six draw slots (caret,
    /// hover, selected, three selection rectangles), the wrapper with its
    /// flags, and the link to "ui.global-settings".
    CError init() override;
    /// CView::initChilds, then: colour names 3…5 again; without a title the
    /// text source is bound and read; "max-item-count"; "selected-paragraph";
    /// the selected paragraph is scrolled into view during the next second;
    /// the area is queued for its layout end.
    CError initChilds() override;
    /// Leaves the tab group (errors logged and dropped), then CView::detach.
    void detach() override;
    /// True: the window sends a text view its auto-clicks, and a right
    /// press on it leaves the key focus where it is.
    bool isTextView() const override { return true; }

    // --- Mouse leaving ---------------------------------------------------------------

    /// Unsets "hover", runs the "mouse-exit" commands, then clears the
    /// wrapper's hovered paragraph (unless the commands released the view).
    CError onMouseExit() override;
    /// Only clears the wrapper's hovered paragraph.
    CError onMouseTopExit() override;

    // --- Attribute setters, in registration order ----------------------------------------

    /// Resolves the font object the text names and gives it to the wrapper;
    /// the empty text is FontNameEmpty, an unchanged name does nothing, a
    /// name that finds no CFontObject is NoFont (the name is kept).
    virtual CError attrFontName(CAttrValue* value);
    virtual CError attrIsParagraphHoverable(CAttrValue* value);
    virtual CError attrIsParagraphSelectable(CAttrValue* value);
    virtual CError attrIsTextWrapped(CAttrValue* value);
    /// Number × user-interface scale, at the moment it is set.
    virtual CError attrLineHeightModifier(CAttrValue* value);
    /// Stored unscaled; the area is queued for an update that fits the height.
    virtual CError attrMaxTextHeight(CAttrValue* value);
    virtual CError attrParagraphHoverColor(CAttrValue* value);
    virtual CError attrParagraphSelectColor(CAttrValue* value);
    virtual CError attrParagraphSelectTextColor(CAttrValue* value);
    virtual CError attrParagraphSpacing(CAttrValue* value);
    /// "left" 1, "right" 2, "justify" 3, anything else 0 (centred); exact.
    virtual CError attrTextAlignment(CAttrValue* value);
    /// "top" 1, anything else 0 (centred); exact.
    virtual CError attrTextAlignmentV(CAttrValue* value);
    virtual CError attrTextColor(CAttrValue* value);
    virtual CError attrTextColor1(CAttrValue* value);
    virtual CError attrTextColor2(CAttrValue* value);
    /// Ignored while focused; the same text over at most one paragraph does
    /// nothing; otherwise the title becomes the only paragraph.
    virtual CError attrTitle(CAttrValue* value);

    // --- Event slots, in registration order ------------------------------------------------
    //
    // "auto-click", "copy", "cursor-timer" (CTextViewMouse.cpp),
    // "editbox-text-changed", "editbox-timer" (CTextViewEdit.cpp), "paste" and
    // "virtual-keyboard-press" (CTextViewInput.cpp).

    virtual CError onAutoClick(CAttrList* args);
    virtual CError onCopy();
    virtual CError onCursorTimer();
    virtual CError onEditboxTextChanged(CAttrList* args);
    virtual CError onEditboxTimer();
    virtual CError onPaste();
    /// updateFromTextSource.
    virtual CError onTextSourceUpdate();
    virtual CError onVirtualKeyboardPress(CAttrList* args);
    /// Sends "text-changed" (no arguments) to the view's listeners.
    virtual CError onTextChanged();

    /// Seconds the window keeps the key focus while a virtual keyboard opens.
    static constexpr double kVirtualKeyboardGuard = 0.2;

    CError onBlur() override;
    CError onFocus(CAttrList* args) override;
    CError onKeyPress(CAttrList* args) override;
    /// The state "hover" first, then the "mouse-enter" commands.
    CError onMouseEnter() override;
    /// Runs "change-key-focus" {"key-focus-view", "is-tab"} on the view's
    /// window; an empty name only takes the focus away; no window: nothing.
    CError changeKeyFocus(const CString& viewName, bool isTab);
    /// Tab navigation through the tab group of the view (or of the view
    /// named by "temp-editbox-owner"): the next visible text view, wrapping;
    /// one that edits by edit box opens its edit box for paragraph 0.
    CError focusNextInTabGroup(bool backwards);
    /// The object the root view's "window" names (resolved from the view).
    CObject* findWindowObject() const;
    const CString& textAtFocus() const noexcept { return m_textAtFocus; }
    bool isVirtualKeyboardPending() const noexcept { return m_isVirtualKeyboardPending; }

    /// Asks first (the "editbox-can-rename-event" on its target) or queues
    /// the edit box for the next area update; a negative paragraph means the
    /// selected one.
    CError beginEditParagraph(int32_t paragraph, bool askFirst);
    /// Closes an open edit box and makes "temp-editbox" over the paragraph,
    /// then focuses its read-out. A failure leaves no edit box and the
    /// paragraph drawn.
    CError createEditBox();
    /// Stops listening to the edit box and asks for its release.
    void closeEditBox();
    const CString& editBoxPath() const noexcept { return m_editBoxPath; }
    bool isEditBoxPending() const noexcept { return m_isEditBoxPending; }

    /// Seconds between a click on the selected paragraph and its edit.
    static constexpr double kClickEditDelay = 0.5;

    CError onMouseMove(CAttrList* args) override;
    CError onMousePress(CAttrList* args) override;
    CError onMouseRelease(CAttrList* args) override;
    CError onMouseReleaseR(CAttrList* args) override;
    CError onMouseWheel(CAttrList* args) override;
    /// The sub-list pop-up of a dynamically listed view: closes the one open,
    /// then opens "ui:window-app-popup-list" for the paragraph when its item
    /// opens a list (`opened`). Not the "popup-toggle" handler.
    CError openPopup(int32_t paragraph, bool& opened);
    using CView::openPopup;
    bool isClickEditSuppressed() const noexcept { return m_isClickEditSuppressed; }
    CObject* editBoxTimer() const noexcept { return m_editBoxTimer; }

    // --- Layout ----------------------------------------------------------------------

    /// The base view's update, then the wrapper's borders, width and height
    /// from the area, the height fitted to the text ("max-text-height"), the
    /// draw slots, and the two deferred actions (edit box, virtual keyboard).
    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    /// The layout end: "compact-width" (not for wrapped text; + 2 pixels when
    /// editable) and "compact-height" in attribute units, the scroll ratios,
    /// the caret, and the selected paragraph scrolled into view while
    /// scrollIntoViewUntil lies ahead of the render clock.
    CError handleViewAreaRelayout() override;
    /// For a scrollable view with a clip height of at least 1: the visible
    /// ratios of the content (above 0.99 counts as 1), the offsets limited to
    /// 1 − ratio, then "update-scroller".
    CError updateScrollRatios();
    /// Centres the selected paragraph vertically ("offset-y"); past the last
    /// paragraph scrolls to the end. A text or clip height below 1 changes
    /// nothing; the offset stays within 0 … 1 − ratio.
    CError scrollSelectedIntoView();

    // --- Text source -------------------------------------------------------------------

    /// Rebuilds the paragraphs from the dynamic list or value list (the own
    /// paragraphs and the title are not rebuilt): cut, marked, the active
    /// paragraph, "is-disabled" and the "no-items-title" line; then the
    /// layout end, the draw slots and a repaint.
    CError updateFromTextSource();
    /// The item up to the last occurrence of the whole separator; the whole
    /// item without one (or with an empty separator).
    static CString cutAtSeparator(const CString& item, const CString& separator);

    // --- Selection ---------------------------------------------------------------------

    /// Keeps the selected paragraph within 0 … count − 1 (−1 without
    /// paragraphs) and on an enabled paragraph: an index that is already
    /// valid changes nothing; otherwise, with `notify`,
    /// "selected-paragraph-changed" is sent first, then the clamped index is
    /// selected.
    CError validateSelectedParagraph(bool notify);

    // --- The wrapper's owner -------------------------------------------------------------

    /// The hover, selected, selection and caret slots from the wrapper.
    void updateDrawSlots() override;
    /// Repaints a rectangle of the view (view pixels).
    void invalidateArea(double x, double y, double width, double height) override;
    using CViewBasePlacement::invalidateArea;
    /// Repaints the whole view.
    void invalidate() override;
    /// Flags the area for a report and queues it for the next layout pass.
    void queueAreaUpdate() override;

    // --- Drawing -----------------------------------------------------------------------

    /// Draws into the tile being rendered: the selected row in colour 1
    /// (only when colour 1 is set and the view is not disabled in its tree),
    /// the hovered row in colour 0 (when set), then every line that reaches
    /// the tile except those of the edited paragraph: characters in colour
    /// 3 + their mark-up colour (colour 2 in the selected paragraph), images
    /// with a role in the palette colour "<role><layer suffix>" (colour 3
    /// without a palette), disabled paragraphs at their opacity, and the
    /// sub-list arrow at the right edge in colour 0; last, once editing showed
    /// a caret or selection, the selection and caret slots inverted.
    void draw() override;
    /// "" for layer colour number 0, else "[n]".
    static CString colorNameSuffix(const CImageLayer& layer);

    // --- Fields ------------------------------------------------------------------------

    CTextWrapper* wrapper() const noexcept { return m_wrapper.get(); }
    int32_t textDrawSlot() const noexcept { return m_textDrawSlot; }
    int32_t caretSlot() const noexcept { return m_caretSlot; }
    int32_t hoverSlot() const noexcept { return m_hoverSlot; }
    int32_t selectedSlot() const noexcept { return m_selectedSlot; }
    int32_t selectionSlot(int32_t i) const noexcept { return m_selectionSlots[i]; }
    double textOffsetX() const noexcept { return m_textOffsetX; }
    double disabledParagraphOpacity() const noexcept { return m_disabledParagraphOpacity; }
    CDynList* dynamicList() const noexcept { return m_dynamicList; }
    CImageLayer* dynListArrowImage() const noexcept { return m_dynListArrowImage; }
    int32_t dynamicListId() const noexcept { return m_dynamicListId; }
    int32_t dynamicListParentId() const noexcept { return m_dynamicListParentId; }
    int32_t dynamicListParentItem() const noexcept { return m_dynamicListParentItem; }
    int32_t editedParagraph() const noexcept { return m_editedParagraph; }
    const CString& fontName() const noexcept { return m_fontName; }
    bool editDecorationsEnabled() const noexcept { return m_editDecorationsEnabled; }
    bool isAcceptEnter() const noexcept { return m_isAcceptEnter; }
    bool isEditboxOnClick() const noexcept { return m_isEditboxOnClick; }
    bool isEditboxOnDblclick() const noexcept { return m_isEditboxOnDblclick; }
    bool isEditboxOnSingleclick() const noexcept { return m_isEditboxOnSingleclick; }
    bool isFocused() const noexcept { return m_isFocused; }
    bool isShowingNoItemsTitle() const noexcept { return m_isShowingNoItemsTitle; }
    bool isSelectAllOnFocus() const noexcept { return m_isSelectAllOnFocus; }
    bool isTextWrapped() const noexcept { return m_isTextWrapped; }
    bool isVirtualKeyboardAllowed() const noexcept { return m_isVirtualKeyboardAllowed; }
    double lastTextHeight() const noexcept { return m_lastTextHeight; }
    int32_t maxParagraphLength() const noexcept { return m_maxParagraphLength; }
    double maxTextHeight() const noexcept { return m_maxTextHeight; }
    double scrollIntoViewUntil() const noexcept { return m_scrollIntoViewUntil; }
    void setScrollIntoViewUntil(double time) noexcept { m_scrollIntoViewUntil = time; }
    const CString& separatorChar() const noexcept { return m_separatorChar; }
    const CString& tabGroupPath() const noexcept { return m_tabGroupPath; }
    CValueList* valueListSource() const noexcept { return m_valueListSource; }
    const CStringPtrArray& sourceItems() const noexcept { return m_sourceItems; }
    const CString& titleText() const noexcept { return m_titleText; }

protected:
    /// For the keyboard and editing code of derived views and tests.
    void setFocused(bool focused) noexcept { m_isFocused = focused; }
    void setEditedParagraph(int32_t paragraph) noexcept { m_editedParagraph = paragraph; }
    void setTextOffsetX(double offset) noexcept { m_textOffsetX = offset; }
    void setTextDrawSlot(int32_t slot) noexcept { m_textDrawSlot = slot; }
    /// The wrapper's hovered paragraph after a layout update; an index past
    /// the paragraphs is stored back as -1.
    int32_t currentHoveredParagraph();

private:
    CError trail(CError error, int32_t line) const;

    // draw in parts: one glyph layer's colour, and a sub-list arrow.
    static const CColor* glyphLayerColor(const CTextWrapper::CGlyph& glyph, const CImageLayer& layer,
                                         const CTextWrapper::CParagraph& paragraph, bool isSelected,
                                         CColor* const* colors, CPalette* palette, CViewColorTable* table);
    /// onMouseRelease's result for the receiver of "result-target".
    CError sendPopupResult(CObject* receiver, int32_t selected);
    void drawSubListArrow(const CTextWrapper::CLine& line, const CAreaRect& total, const CColor* color);
    CError ownError(int32_t line, const char* message, const CString& argument = CString::empty()) const;

    /// Step 3 of initChilds: binds and reads the text source.
    CError bindTextSource();
    /// Step 4 of initChilds: "max-item-count" → "max-text-height".
    CError applyMaxItemCount();
    /// The root view's child named as the tab group's list, or null.
    CObject* findTabGroupChild() const;
    CError joinTabGroup();
    void leaveTabGroup();

    /// A colour setter: the name into colour `number`, then a repaint.
    CError setColorNumber(int32_t number, CAttrValue* value);
    /// The user-interface scale, never below a tiny positive value.
    static double uiScale();

    // Fields in their documented order.
    int32_t m_textDrawSlot = 0;
    std::unique_ptr<CTextWrapper> m_wrapper;
    double m_textOffsetX = 0.0;
    int32_t m_caretSlot = 0;
    double m_disabledParagraphOpacity = 0.0;
    CDynList* m_dynamicList = nullptr;
    CImageLayer* m_dynListArrowImage = nullptr;
    int32_t m_dynamicListId = -1;
    int32_t m_dynamicListParentId = -1;
    int32_t m_dynamicListParentItem = 0;
    CString m_editBoxPath;
    int32_t m_editRequestParagraph = -1;
    CObject* m_editBoxTimer = nullptr;
    int32_t m_editedParagraph = -1;
    CString m_fontName;
    CTarget<CGlobalSettings*> m_globalSettings;
    bool m_editDecorationsEnabled = false;
    int32_t m_hoverSlot = 0;
    bool m_isAcceptEnter = false;
    bool m_isEditboxOnClick = false;
    bool m_isClickEditSuppressed = false;
    bool m_isEditboxOnDblclick = false;
    bool m_isEditboxOnSingleclick = false;
    bool m_isFocused = false;
    bool m_isShowingNoItemsTitle = false;
    bool m_isSelectAllOnFocus = false;
    bool m_isTextWrapped = false;
    bool m_isVirtualKeyboardAllowed = false;
    double m_lastTextHeight = 0.0;
    int32_t m_maxParagraphLength = 0;
    double m_maxTextHeight = 0.0;
    bool m_isEditBoxPending = false;
    bool m_isVirtualKeyboardPending = false;
    CString m_textAtFocus;
    double m_scrollIntoViewUntil = 0.0;
    CTextWrapper::CRect* m_selectionRects = nullptr;
    int32_t m_selectedSlot = 0;
    int32_t m_selectionSlots[3] = {0, 0, 0};
    CString m_separatorChar;
    CString m_tabGroupPath;
    CValueList* m_valueListSource = nullptr;
    CStringPtrArray m_sourceItems;
    CString m_titleText;
};

} // namespace brm
