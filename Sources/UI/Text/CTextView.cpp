/*
 * Sets up a text view and turns its attributes and events into calls on a CTextWrapper, which
 * holds the paragraphs, their selection and the text layout. init creates the wrapper and
 * initChilds then fills it, so the methods that use it test for null first. Colours go by name
 * into the view's colour record and need only a repaint, while a new font or title also needs a
 * relayout. Errors from called methods pass through trail, which adds this view's position to
 * them.
 */
#include "UI/Text/CTextView.h"

#include "UI/Text/CTextViewSites.h"

#include "Core/Application/Application.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewHandlerEntries.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/View/CViewBaseState.h"
#include "UI/Resources/CFontObject.h"

#include <cmath>
#include <memory>

namespace brm {

namespace {

using namespace text_view_sites;

constexpr const char* kFontNameEmpty = "@brmstr_CTextView_attrFontName_FontNameEmpty Attribute 'font-name' is empty";
constexpr const char* kNoFont = "@brmstr_CTextView_attrFontName_NoFont Font '%1' not found.";

/// A number attribute; 0 when it is no number or not finite.
double finiteNumber(CAttrValue* value) {
    // NaN and infinity are stopped here, because they would carry on through every sum and product
    // of the layout.
    const double number = value->getDouble();
    return std::isfinite(number) ? number : 0.0;
}

} // namespace

CTextView::CTextView() = default;

CTextView::~CTextView() = default;

CObject* CTextView::create(CObjectClassRecord* record) { return createObjectOf<CTextView>(record); }

// The base class registers first and this class adds its own names after it. Each entry ties a
// name to a member function and to the position reported when that function fails; slots that need
// the event's arguments use eventWithArgs.
void CTextView::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    using C = CTextView;
    CView::registerEvents(record);
    addEvent(record, "mouse-exit", &event<C, &C::onMouseExit, kLineHandlerMouseExit>);
    addEvent(record, "mouse-top-exit", &event<C, &C::onMouseTopExit, kLineHandlerMouseTopExit>);

    addAttr(record, "font-name", &attr<C, &C::attrFontName, kLineHandlerFontName>);
    addAttr(record, "is-paragraph-hoverable", &attr<C, &C::attrIsParagraphHoverable, kLineHandlerIsParagraphHoverable>);
    addAttr(record, "is-paragraph-selectable",
            &attr<C, &C::attrIsParagraphSelectable, kLineHandlerIsParagraphSelectable>);
    addAttr(record, "is-text-wrapped", &attr<C, &C::attrIsTextWrapped, kLineHandlerIsTextWrapped>);
    addAttr(record, "line-height-modifier", &attr<C, &C::attrLineHeightModifier, kLineHandlerLineHeightModifier>);
    addAttr(record, "max-text-height", &attr<C, &C::attrMaxTextHeight, kLineHandlerMaxTextHeight>);
    addAttr(record, "paragraph-hover-color", &attr<C, &C::attrParagraphHoverColor, kLineHandlerParagraphHoverColor>);
    addAttr(record, "paragraph-select-color", &attr<C, &C::attrParagraphSelectColor, kLineHandlerParagraphSelectColor>);
    addAttr(record, "paragraph-select-text-color",
            &attr<C, &C::attrParagraphSelectTextColor, kLineHandlerParagraphSelectTextColor>);
    addAttr(record, "paragraph-spacing", &attr<C, &C::attrParagraphSpacing, kLineHandlerParagraphSpacing>);
    addAttr(record, "text-alignment", &attr<C, &C::attrTextAlignment, kLineHandlerTextAlignment>);
    addAttr(record, "text-alignment-v", &attr<C, &C::attrTextAlignmentV, kLineHandlerTextAlignmentV>);
    addAttr(record, "text-color", &attr<C, &C::attrTextColor, kLineHandlerTextColor>);
    addAttr(record, "text-color1", &attr<C, &C::attrTextColor1, kLineHandlerTextColor1>);
    addAttr(record, "text-color2", &attr<C, &C::attrTextColor2, kLineHandlerTextColor2>);
    addAttr(record, "title", &attr<C, &C::attrTitle, kLineHandlerTitle>);

    addEvent(record, "auto-click", &eventWithArgs<C, &C::onAutoClick, kLineHandlerAutoClick>);
    addEvent(record, "copy", &event<C, &C::onCopy, kLineHandlerCopy>);
    addEvent(record, "cursor-timer", &event<C, &C::onCursorTimer, kLineHandlerCursorTimer>);
    addEvent(record, "editbox-text-changed",
             &eventWithArgs<C, &C::onEditboxTextChanged, kLineHandlerEditboxTextChanged>);
    addEvent(record, "editbox-timer", &event<C, &C::onEditboxTimer, kLineHandlerEditboxTimer>);
    addEvent(record, "paste", &event<C, &C::onPaste, kLineHandlerPaste>);
    addEvent(record, "text-source-update", &event<C, &C::onTextSourceUpdate, kLineHandlerTextSourceUpdate>);
    addEvent(record, "virtual-keyboard-press",
             &eventWithArgs<C, &C::onVirtualKeyboardPress, kLineHandlerVirtualKeyboardPress>);
}

bool CTextView::provideCreator() {
    return CFactoryTable::provide(kTag, &CTextView::create, &CTextView::registerEvents);
}

// Wraps an error that came from a called method, keeping it as the cause. Use ownError when the
// error starts in this class.
CError CTextView::trail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// There is no earlier error here, so the cause is null. The argument fills the "%1" of the
// message, if it has one.
CError CTextView::ownError(int32_t line, const char* message, const CString& argument) const {
    return makeError(nullptr, kReportedPath, line, fullName(), CString(message), argument);
}

// Callers multiply by the result, so a scale that is NaN, infinite, negative or close to zero
// counts as 1.0; otherwise lengths would vanish or become unusable. A scale of 1.5 is returned as
// it is.
double CTextView::uiScale() {
    const double scale = userInterfaceScale();
    return std::isfinite(scale) && scale > 1e-6 ? scale : 1.0;
}

// --- Life cycle ------------------------------------------------------------------------

CError CTextView::init() {
    // The base view must be set up first, since the slot numbers below build on the draw slots it
    // has made.
    if (CError error = CView::init())
        return trail(std::move(error), kLineInit);

    m_disabledParagraphOpacity = attributes().getDouble(CString("disabled-paragraph-opacity"));
    if (!std::isfinite(m_disabledParagraphOpacity))
        m_disabledParagraphOpacity = 0.0;
    m_separatorChar = getAttr(CString("separator-char"));

    // The text goes into the last slot of the base view; the view's own
    // slots follow it.
    m_textDrawSlot = drawSlots().count() - 1;

    m_isAcceptEnter = getBoolAttr(CString("is-accept-enter"));
    m_isEditboxOnDblclick = getBoolAttr(CString("is-editbox-on-dblclick"));
    // Double-click wins over the other two ways of opening the edit box: when it is set, both are
    // off whatever their attributes say. The other two do not exclude each other.
    m_isEditboxOnSingleclick = !m_isEditboxOnDblclick && getBoolAttr(CString("is-editbox-on-singleclick"));
    m_isEditboxOnClick = !m_isEditboxOnDblclick && getBoolAttr(CString("is-editbox-on-click"));
    m_isSelectAllOnFocus = getBoolAttr(CString("is-select-all-on-focus"));
    m_isVirtualKeyboardAllowed = getBoolAttr(CString("is-virtual-keyboard-allowed"));
    m_maxParagraphLength = getIntAttr(CString("max-paragraph-length"));

    // The path is kept because detach uses it to tell whether there is a group to leave.
    m_tabGroupPath = getAttr(CString("tab-group"));
    if (!m_tabGroupPath.isEmpty()) {
        if (CError error = joinTabGroup())
            return trail(std::move(error), kLineInitTabGroup);
    }

    // Added only after the text slot has been taken as the last base slot, since each new slot
    // moves the end of the list. With five base slots the text has index 4 and these come behind
    // it.
    m_caretSlot = addDrawSlot();
    m_hoverSlot = addDrawSlot();
    m_selectedSlot = addDrawSlot();
    for (int32_t& slot : m_selectionSlots)
        slot = addDrawSlot();

    // The old wrapper is destroyed before the new one is made; a plain assignment would have both
    // alive for a moment, each tied to this view.
    m_wrapper.reset();
    m_wrapper = std::make_unique<CTextWrapper>(this);
    m_wrapper->isPassword = getBoolAttr(CString("is-password"));
    m_wrapper->isReadOnly = getBoolAttr(CString("is-read-only"));
    m_wrapper->setAcceptChars(getAttr(CString("accept-chars")));
    m_wrapper->activeParagraphPrefix = getAttr(CString("active-paragraph-prefix"));
    m_wrapper->allowNoParagraphs = getBoolAttr(CString("allow-no-paragraphs"));
    m_isTextWrapped = getBoolAttr(CString("is-text-wrapped"));
    // Handed over in any case, because attrIsTextWrapped passes on changes only and the new
    // wrapper has not seen the current value.
    m_wrapper->setTextWrapped(m_isTextWrapped);
    m_wrapper->maxParagraphLength = m_maxParagraphLength;
    m_selectionRects = m_wrapper->selectionRects;

    // Resolved when first used.
    m_globalSettings.initPath(this, CString("ui.global-settings"));
    return nullptr;
}

// Runs after init and gives the wrapper its first content. The order matters: the paragraphs come
// first, then the item limit, then the selection that refers to them.
CError CTextView::initChilds() {
    if (CError error = CView::initChilds())
        return trail(std::move(error), kLineInitChilds);

    CViewColorSlot::setColorName(colorRecord(), kColorText, getAttr(CString("text-color")));
    CViewColorSlot::setColorName(colorRecord(), kColorText1, getAttr(CString("text-color1")));
    CViewColorSlot::setColorName(colorRecord(), kColorText2, getAttr(CString("text-color2")));

    // The colour names above are set even when there is no wrapper; the rest has nothing to work
    // on.
    if (m_wrapper == nullptr)
        return nullptr;
    // A fixed title takes precedence over a text source. Only without one is the text cleared and
    // the source bound, so the source starts from an empty list.
    if (getAttr(CString("title")).isEmpty()) {
        m_wrapper->removeAllParagraphs();
        if (CError error = bindTextSource())
            return trail(std::move(error), kLineInitChildsReportedPath);
    }
    if (CError error = applyMaxItemCount())
        return trail(std::move(error), kLineInitChildsMaxItemCount);
    // Set after the text is in place, since the number is an index into the paragraphs.
    m_wrapper->setSelectedParagraph(getIntAttr(CString("selected-paragraph")));
    m_scrollIntoViewUntil = uiTime() + 1.0;
    // The relayout is queued and not run here; a view without an area has nothing to lay out.
    if (area() != nullptr)
        CViewArea::queueRelayout(area()->graph(), area());
    return nullptr;
}

// The tab group is left before the base class detaches the view, and only if init found a group
// path.
void CTextView::detach() {
    if (!m_tabGroupPath.isEmpty())
        leaveTabGroup();
    CView::detach();
}

// --- Mouse leaving ------------------------------------------------------------------------

CError CTextView::onMouseExit() {
    // The state goes first, then the commands (the base view runs them the
    // other way round). A command may release the view.
    CViewLifeGuard guard(this);
    // Changing the state can already release the view, so the guard is asked right after it and
    // before any member is used again.
    if (CError error = unsetState(CString("hover"), false))
        return trail(std::move(error), kLineMouseExitState);
    if (guard.isViewGone())
        return nullptr;
    // The result is kept and not tested at once, because the guard has to be asked first.
    CError error = runCommand(CString("mouse-exit"), nullptr);
    // With the view gone the error is dropped, since trail would read the name of a deleted
    // object.
    if (guard.isViewGone()) {
        CErrorPtr(std::move(error)).reset();
        return nullptr;
    }
    if (error != nullptr)
        return trail(std::move(error), kLineMouseExitCommands);
    // A position of -1, -1 lies outside the text, so no paragraph remains under the mouse.
    if (m_wrapper != nullptr)
        m_wrapper->onMouseMove(-1.0, -1.0, false);
    return nullptr;
}

// Only the wrapper is told here; the hover state and the commands belong to "mouse-exit".
CError CTextView::onMouseTopExit() {
    if (m_wrapper != nullptr)
        m_wrapper->onMouseMove(-1.0, -1.0, false);
    return nullptr;
}

// --- Attribute setters ------------------------------------------------------------------

CError CTextView::attrFontName(CAttrValue* value) {
    const CString& name = CAttr::getString(*value);
    if (name.isEmpty())
        return ownError(kLineAttrFontNameEmpty, kFontNameEmpty);
    // Setting the same name again costs neither a lookup nor a relayout.
    if (name == m_fontName)
        return nullptr;
    m_fontName = name;
    // The cast gives null both for a path that leads nowhere and for an object that is no font, so
    // both end in the same error.
    auto* font = dynamic_cast<CFontObject*>(resolvePath(m_fontName));
    if (font == nullptr)
        return ownError(kLineAttrFontNameNoFont, kNoFont, m_fontName);
    if (m_wrapper == nullptr)
        return nullptr;
    // The font goes in before the relayout, which has to measure the text with it.
    if (CError error = m_wrapper->setFontObject(font))
        return trail(std::move(error), kLineAttrFontNameSetFont);
    if (CError error = handleViewAreaRelayout())
        return trail(std::move(error), kLineAttrFontNameLayout);
    return nullptr;
}

CError CTextView::attrIsParagraphHoverable(CAttrValue* value) {
    if (m_wrapper != nullptr)
        m_wrapper->isParagraphHoverable = value->getBool();
    return nullptr;
}

CError CTextView::attrIsParagraphSelectable(CAttrValue* value) {
    if (m_wrapper != nullptr)
        m_wrapper->isParagraphSelectable = value->getBool();
    return nullptr;
}

CError CTextView::attrIsTextWrapped(CAttrValue* value) {
    const bool wrapped = value->getBool();
    // The value is remembered even without a wrapper, and the wrapper is bothered only by a real
    // change.
    if (wrapped != m_isTextWrapped) {
        m_isTextWrapped = wrapped;
        if (m_wrapper != nullptr)
            m_wrapper->setTextWrapped(wrapped);
    }
    return nullptr;
}

CError CTextView::attrLineHeightModifier(CAttrValue* value) {
    // The attribute is in unscaled units: a value of 2 at a scale of 1.5 reaches the wrapper as 3.
    // A value that is not finite becomes 0.
    if (m_wrapper != nullptr)
        m_wrapper->setLineHeightModifier(finiteNumber(value) * uiScale());
    return nullptr;
}

CError CTextView::attrMaxTextHeight(CAttrValue* value) {
    // Kept unscaled, unlike the line height and the paragraph spacing, and stored in the view, so
    // no wrapper is needed.
    m_maxTextHeight = finiteNumber(value);
    queueAreaUpdate();
    return nullptr;
}

// Shared by all the colour attributes, which differ only in the slot number. The name is stored,
// and since a colour cannot change the size of the text, a repaint is enough.
CError CTextView::setColorNumber(int32_t number, CAttrValue* value) {
    CViewColorSlot::setColorName(colorRecord(), number, CAttr::getString(*value));
    invalidate();
    return nullptr;
}

CError CTextView::attrParagraphHoverColor(CAttrValue* value) { return setColorNumber(kColorHover, value); }
CError CTextView::attrParagraphSelectColor(CAttrValue* value) { return setColorNumber(kColorSelect, value); }
CError CTextView::attrParagraphSelectTextColor(CAttrValue* value) { return setColorNumber(kColorSelectText, value); }

CError CTextView::attrParagraphSpacing(CAttrValue* value) {
    // Scaled like the line height modifier: a spacing of 4 at a scale of 2 becomes 8.
    if (m_wrapper != nullptr)
        m_wrapper->setParagraphSpacing(finiteNumber(value) * uiScale());
    return nullptr;
}

CError CTextView::attrTextAlignment(CAttrValue* value) {
    const CString& text = CAttr::getString(*value);
    // Centre is the default, so any text other than the three below, the empty one included,
    // centres the lines.
    uint32_t code = CTextWrapper::kAlignCentre;
    if (text == CString("left"))
        code = CTextWrapper::kAlignLeft;
    else if (text == CString("right"))
        code = CTextWrapper::kAlignRight;
    else if (text == CString("justify"))
        code = CTextWrapper::kAlignJustify;
    // An unchanged alignment causes no repaint.
    if (m_wrapper != nullptr && code != m_wrapper->alignment) {
        m_wrapper->setAlignment(code);
        invalidate();
    }
    return nullptr;
}

CError CTextView::attrTextAlignmentV(CAttrValue* value) {
    // Just "top" gives 1; every other text gives 0.
    const uint32_t code = CAttr::getString(*value) == CString("top") ? 1u : 0u;
    if (m_wrapper != nullptr && code != m_wrapper->verticalAlignment) {
        m_wrapper->setVerticalAlignment(code);
        invalidate();
    }
    return nullptr;
}

CError CTextView::attrTextColor(CAttrValue* value) { return setColorNumber(kColorText, value); }
CError CTextView::attrTextColor1(CAttrValue* value) { return setColorNumber(kColorText1, value); }
CError CTextView::attrTextColor2(CAttrValue* value) { return setColorNumber(kColorText2, value); }

CError CTextView::attrTitle(CAttrValue* value) {
    // While the view has the focus a new title is ignored, so it cannot overwrite what the user is
    // typing.
    if (m_isFocused || m_wrapper == nullptr)
        return nullptr;
    const CString title(CAttr::getString(*value));
    // The title counts as unchanged only if it is the whole text. With two paragraphs the text is
    // rebuilt even when the first one equals the title.
    if (title == m_wrapper->getParagraph(0).source && m_wrapper->paragraphCount() < 2)
        return nullptr;
    m_titleText = title;
    // Cleared first, because the title replaces all paragraphs and is not added to them.
    m_wrapper->removeAllParagraphs();
    m_wrapper->addParagraph(m_titleText);
    if (CError error = handleViewAreaRelayout())
        return trail(std::move(error), kLineAttrTitleLayout);
    invalidate();
    return nullptr;
}

// --- Event slots ------------------------------------------------------------------------------

// "auto-click", "copy" and "cursor-timer": CTextViewMouse.cpp;
// "editbox-text-changed" and "editbox-timer": CTextViewEdit.cpp; "paste" and
// "virtual-keyboard-press": CTextViewInput.cpp.
CError CTextView::onTextSourceUpdate() { return updateFromTextSource(); }

CError CTextView::onTextChanged() {
    if (CError error = notify(CString("text-changed")))
        return trail(std::move(error), kLineOnTextChanged);
    return nullptr;
}

// --- Selection ------------------------------------------------------------------------------

CError CTextView::validateSelectedParagraph(bool notifyChange) {
    if (m_wrapper == nullptr)
        return nullptr;
    // Wrapping comes first, so the count and the disabled flag read below describe the text after
    // it.
    m_wrapper->wrap();
    const int32_t count = m_wrapper->paragraphCount();
    const int32_t current = m_wrapper->selectedParagraph;
    // With 5 paragraphs a selection of 7 becomes 4 and one of -1 becomes 0. The upper limit is
    // applied last, so an empty text gives -1.
    int32_t clamped = current < 0 ? 0 : current;
    if (clamped > count - 1)
        clamped = count - 1;
    // A selection in range is left alone unless its paragraph is disabled; then it is set again
    // below with the same index.
    if (clamped == current && !m_wrapper->getParagraph(clamped).isDisabled)
        return nullptr;
    if (notifyChange) {
        if (CError error = notify(CString("selected-paragraph-changed")))
            return trail(std::move(error), kLineValidateSelected);
    }
    m_wrapper->setSelectedParagraph(clamped);
    return nullptr;
}

// --- The wrapper's owner ------------------------------------------------------------------------

void CTextView::invalidateArea(double x, double y, double width, double height) {
    // The class name in front is needed: it picks the base version, which takes a rectangle, and
    // passes the wrapper's four numbers on as one.
    CViewBasePlacement::invalidateArea(CAreaRect{x, y, width, height});
}

// Without the class name in front this would call itself without end.
void CTextView::invalidate() { CViewBasePlacement::invalidate(); }

void CTextView::queueAreaUpdate() {
    CViewArea* own = area();
    // A view without an area has nothing to update, so the call does nothing.
    if (own == nullptr)
        return;
    // Set before the update is queued, so the flag is in place whenever that update runs.
    own->setForcedReport(true);
    CViewArea::queueUpdate(own->graph(), own);
}

} // namespace brm
