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

namespace brm {

namespace {

using namespace text_view_sites;

constexpr const char* kFontNameEmpty = "@brmstr_CTextView_attrFontName_FontNameEmpty Attribute 'font-name' is empty";
constexpr const char* kNoFont = "@brmstr_CTextView_attrFontName_NoFont Font '%1' not found.";

/// A number attribute; 0 when it is no number or not finite.
double finiteNumber(CAttrValue* value) {
    const double number = value->getDouble();
    return std::isfinite(number) ? number : 0.0;
}

} // namespace

CTextView::CTextView() = default;

CTextView::~CTextView() {
    delete m_wrapper;
    m_wrapper = nullptr;
}

CObject* CTextView::create(CObjectClassRecord* record) { return createObjectOf<CTextView>(record); }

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

CErrorList* CTextView::trail(CErrorList* error, int32_t line) const {
    return makeError(error, kReportedPath, line, fullName(), CString::empty());
}

CErrorList* CTextView::ownError(int32_t line, const char* message, const CString& argument) const {
    return makeError(nullptr, kReportedPath, line, fullName(), CString(message), argument);
}

double CTextView::uiScale() {
    const double scale = userInterfaceScale();
    return std::isfinite(scale) && scale > 1e-6 ? scale : 1.0;
}

// --- Life cycle ------------------------------------------------------------------------

CErrorList* CTextView::init() {
    if (CErrorList* error = CView::init())
        return trail(error, kLineInit);

    m_disabledParagraphOpacity = attributes().getDouble(CString("disabled-paragraph-opacity"));
    if (!std::isfinite(m_disabledParagraphOpacity))
        m_disabledParagraphOpacity = 0.0;
    m_separatorChar = getAttr(CString("separator-char"));

    // The text goes into the last slot of the base view; the view's own
    // slots follow it.
    m_textDrawSlot = drawSlots().count() - 1;

    m_isAcceptEnter = getBoolAttr(CString("is-accept-enter"));
    m_isEditboxOnDblclick = getBoolAttr(CString("is-editbox-on-dblclick"));
    m_isEditboxOnSingleclick = !m_isEditboxOnDblclick && getBoolAttr(CString("is-editbox-on-singleclick"));
    m_isEditboxOnClick = !m_isEditboxOnDblclick && getBoolAttr(CString("is-editbox-on-click"));
    m_isSelectAllOnFocus = getBoolAttr(CString("is-select-all-on-focus"));
    m_isVirtualKeyboardAllowed = getBoolAttr(CString("is-virtual-keyboard-allowed"));
    m_maxParagraphLength = getIntAttr(CString("max-paragraph-length"));

    m_tabGroupPath = getAttr(CString("tab-group"));
    if (!m_tabGroupPath.isEmpty()) {
        if (CErrorList* error = joinTabGroup())
            return trail(error, kLineInitTabGroup);
    }

    m_caretSlot = addDrawSlot();
    m_hoverSlot = addDrawSlot();
    m_selectedSlot = addDrawSlot();
    for (int32_t& slot : m_selectionSlots)
        slot = addDrawSlot();

    delete m_wrapper;
    m_wrapper = new CTextWrapper(this);
    m_wrapper->isPassword = getBoolAttr(CString("is-password"));
    m_wrapper->isReadOnly = getBoolAttr(CString("is-read-only"));
    m_wrapper->setAcceptChars(getAttr(CString("accept-chars")));
    m_wrapper->activeParagraphPrefix = getAttr(CString("active-paragraph-prefix"));
    m_wrapper->allowNoParagraphs = getBoolAttr(CString("allow-no-paragraphs"));
    m_isTextWrapped = getBoolAttr(CString("is-text-wrapped"));
    m_wrapper->setTextWrapped(m_isTextWrapped);
    m_wrapper->maxParagraphLength = m_maxParagraphLength;
    m_selectionRects = m_wrapper->selectionRects;

    // Resolved when first used.
    m_globalSettings.initPath(this, CString("ui.global-settings"));
    return nullptr;
}

CErrorList* CTextView::initChilds() {
    if (CErrorList* error = CView::initChilds())
        return trail(error, kLineInitChilds);

    CViewColorSlot::setColorName(colorRecord(), kColorText, getAttr(CString("text-color")));
    CViewColorSlot::setColorName(colorRecord(), kColorText1, getAttr(CString("text-color1")));
    CViewColorSlot::setColorName(colorRecord(), kColorText2, getAttr(CString("text-color2")));

    if (m_wrapper == nullptr)
        return nullptr;
    if (getAttr(CString("title")).isEmpty()) {
        m_wrapper->removeAllParagraphs();
        if (CErrorList* error = bindTextSource())
            return trail(error, kLineInitChildsReportedPath);
    }
    if (CErrorList* error = applyMaxItemCount())
        return trail(error, kLineInitChildsMaxItemCount);
    m_wrapper->setSelectedParagraph(getIntAttr(CString("selected-paragraph")));
    m_scrollIntoViewUntil = uiTime() + 1.0;
    if (area() != nullptr)
        CViewArea::queueRelayout(area()->graph(), area());
    return nullptr;
}

void CTextView::detach() {
    if (!m_tabGroupPath.isEmpty())
        leaveTabGroup();
    CView::detach();
}

// --- Mouse leaving ------------------------------------------------------------------------

CErrorList* CTextView::onMouseExit() {
    // The state goes first, then the commands (the base view runs them the
    // other way round). A command may release the view.
    CViewLifeGuard guard(this);
    if (CErrorList* error = unsetState(CString("hover"), false))
        return trail(error, kLineMouseExitState);
    if (guard.isViewGone())
        return nullptr;
    CErrorList* error = runCommand(CString("mouse-exit"), nullptr);
    if (guard.isViewGone()) {
        CErrorPtr(error).reset();
        return nullptr;
    }
    if (error != nullptr)
        return trail(error, kLineMouseExitCommands);
    if (m_wrapper != nullptr)
        m_wrapper->onMouseMove(-1.0, -1.0, false);
    return nullptr;
}

CErrorList* CTextView::onMouseTopExit() {
    if (m_wrapper != nullptr)
        m_wrapper->onMouseMove(-1.0, -1.0, false);
    return nullptr;
}

// --- Attribute setters ------------------------------------------------------------------

CErrorList* CTextView::attrFontName(CAttrValue* value) {
    const CString& name = CAttr::getString(*value);
    if (name.isEmpty())
        return ownError(kLineAttrFontNameEmpty, kFontNameEmpty);
    if (name == m_fontName)
        return nullptr;
    m_fontName = name;
    auto* font = dynamic_cast<CFontObject*>(resolvePath(m_fontName));
    if (font == nullptr)
        return ownError(kLineAttrFontNameNoFont, kNoFont, m_fontName);
    if (m_wrapper == nullptr)
        return nullptr;
    if (CErrorList* error = m_wrapper->setFontObject(font))
        return trail(error, kLineAttrFontNameSetFont);
    if (CErrorList* error = handleViewAreaRelayout())
        return trail(error, kLineAttrFontNameLayout);
    return nullptr;
}

CErrorList* CTextView::attrIsParagraphHoverable(CAttrValue* value) {
    if (m_wrapper != nullptr)
        m_wrapper->isParagraphHoverable = value->getBool();
    return nullptr;
}

CErrorList* CTextView::attrIsParagraphSelectable(CAttrValue* value) {
    if (m_wrapper != nullptr)
        m_wrapper->isParagraphSelectable = value->getBool();
    return nullptr;
}

CErrorList* CTextView::attrIsTextWrapped(CAttrValue* value) {
    const bool wrapped = value->getBool();
    if (wrapped != m_isTextWrapped) {
        m_isTextWrapped = wrapped;
        if (m_wrapper != nullptr)
            m_wrapper->setTextWrapped(wrapped);
    }
    return nullptr;
}

CErrorList* CTextView::attrLineHeightModifier(CAttrValue* value) {
    if (m_wrapper != nullptr)
        m_wrapper->setLineHeightModifier(finiteNumber(value) * uiScale());
    return nullptr;
}

CErrorList* CTextView::attrMaxTextHeight(CAttrValue* value) {
    m_maxTextHeight = finiteNumber(value);
    queueAreaUpdate();
    return nullptr;
}

CErrorList* CTextView::setColorNumber(int32_t number, CAttrValue* value) {
    CViewColorSlot::setColorName(colorRecord(), number, CAttr::getString(*value));
    invalidate();
    return nullptr;
}

CErrorList* CTextView::attrParagraphHoverColor(CAttrValue* value) { return setColorNumber(kColorHover, value); }
CErrorList* CTextView::attrParagraphSelectColor(CAttrValue* value) { return setColorNumber(kColorSelect, value); }
CErrorList* CTextView::attrParagraphSelectTextColor(CAttrValue* value) {
    return setColorNumber(kColorSelectText, value);
}

CErrorList* CTextView::attrParagraphSpacing(CAttrValue* value) {
    if (m_wrapper != nullptr)
        m_wrapper->setParagraphSpacing(finiteNumber(value) * uiScale());
    return nullptr;
}

CErrorList* CTextView::attrTextAlignment(CAttrValue* value) {
    const CString& text = CAttr::getString(*value);
    uint32_t code = CTextWrapper::kAlignCentre;
    if (text == CString("left"))
        code = CTextWrapper::kAlignLeft;
    else if (text == CString("right"))
        code = CTextWrapper::kAlignRight;
    else if (text == CString("justify"))
        code = CTextWrapper::kAlignJustify;
    if (m_wrapper != nullptr && code != m_wrapper->alignment) {
        m_wrapper->setAlignment(code);
        invalidate();
    }
    return nullptr;
}

CErrorList* CTextView::attrTextAlignmentV(CAttrValue* value) {
    const uint32_t code = CAttr::getString(*value) == CString("top") ? 1u : 0u;
    if (m_wrapper != nullptr && code != m_wrapper->verticalAlignment) {
        m_wrapper->setVerticalAlignment(code);
        invalidate();
    }
    return nullptr;
}

CErrorList* CTextView::attrTextColor(CAttrValue* value) { return setColorNumber(kColorText, value); }
CErrorList* CTextView::attrTextColor1(CAttrValue* value) { return setColorNumber(kColorText1, value); }
CErrorList* CTextView::attrTextColor2(CAttrValue* value) { return setColorNumber(kColorText2, value); }

CErrorList* CTextView::attrTitle(CAttrValue* value) {
    if (m_isFocused || m_wrapper == nullptr)
        return nullptr;
    const CString title(CAttr::getString(*value));
    if (title == m_wrapper->getParagraph(0).source && m_wrapper->paragraphCount() < 2)
        return nullptr;
    m_titleText = title;
    m_wrapper->removeAllParagraphs();
    m_wrapper->addParagraph(m_titleText);
    if (CErrorList* error = handleViewAreaRelayout())
        return trail(error, kLineAttrTitleLayout);
    invalidate();
    return nullptr;
}

// --- Event slots ------------------------------------------------------------------------------

// "auto-click", "copy" and "cursor-timer": CTextViewMouse.cpp;
// "editbox-text-changed" and "editbox-timer": CTextViewEdit.cpp; "paste" and
// "virtual-keyboard-press": CTextViewInput.cpp.
CErrorList* CTextView::onTextSourceUpdate() { return updateFromTextSource(); }

CErrorList* CTextView::onTextChanged() {
    if (CErrorList* error = notify(CString("text-changed")))
        return trail(error, kLineOnTextChanged);
    return nullptr;
}

// --- Selection ------------------------------------------------------------------------------

CErrorList* CTextView::validateSelectedParagraph(bool notifyChange) {
    if (m_wrapper == nullptr)
        return nullptr;
    m_wrapper->wrap();
    const int32_t count = m_wrapper->paragraphCount();
    const int32_t current = m_wrapper->selectedParagraph;
    int32_t clamped = current < 0 ? 0 : current;
    if (clamped > count - 1)
        clamped = count - 1;
    if (clamped == current && !m_wrapper->getParagraph(clamped).isDisabled)
        return nullptr;
    if (notifyChange) {
        if (CErrorList* error = notify(CString("selected-paragraph-changed")))
            return trail(error, kLineValidateSelected);
    }
    m_wrapper->setSelectedParagraph(clamped);
    return nullptr;
}

// --- The wrapper's owner ------------------------------------------------------------------------

void CTextView::invalidateArea(double x, double y, double width, double height) {
    CViewBasePlacement::invalidateArea(CAreaRect{x, y, width, height});
}

void CTextView::invalidate() { CViewBasePlacement::invalidate(); }

void CTextView::queueAreaUpdate() {
    CViewArea* own = area();
    if (own == nullptr)
        return;
    own->setForcedReport(true);
    CViewArea::queueUpdate(own->graph(), own);
}

} // namespace brm
