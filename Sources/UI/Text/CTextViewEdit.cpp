// CTextView: in-place editing of a paragraph through an edit box: the
// request (optionally asking a target first), the edit box made from the
// "editbox-popup-tag" template with the owner's settings as template
// variables, its read-out's result stored into the paragraph, the closing,
// and the click-to-edit timer's tick.
//
// Outside text (the paragraph's text, a preset name) goes into the edit box
// through createChildLiteral and comes back as a text value, so braces are
// never expanded and "007" or "true" stay text. The edit box and the timer
// are released only through requestRelease: the read-out whose blur reports
// the result is still running when the owner closes its edit box.
#include "UI/Text/CTextView.h"

#include "UI/Text/CTextViewSites.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "UI/Area/CViewArea.h"

#include <cmath>

namespace brm {

namespace {

using namespace text_view_sites;

/// "L<left> T<top>" with four decimals each.
CString compactOuterBorder(double left, double top) {
    CString out("L");
    CString number;
    out.append(number.setDouble(std::isfinite(left) ? left : 0.0, 4));
    out.append(CString(" T"));
    out.append(number.setDouble(std::isfinite(top) ? top : 0.0, 4));
    return out;
}

} // namespace

CError CTextView::beginEditParagraph(int32_t paragraph, bool askFirst) {
    const CString renameEvent(getAttr(CString("editbox-can-rename-event")));
    if (askFirst && !renameEvent.isEmpty()) {
        const CString targetPath(getAttr(CString("editbox-can-rename-target")));
        CObject* target = targetPath.isEmpty() ? nullptr : resolvePath(targetPath);
        if (target == nullptr)
            return nullptr;
        if (CError error = target->runEventNoArgs(renameEvent))
            return trail(std::move(error), kLineBeginEditAsk);
        return nullptr;
    }
    m_editRequestParagraph = paragraph;
    m_isEditBoxPending = true;
    queueAreaUpdate();
    return nullptr;
}

CError CTextView::createEditBox() {
    if (m_wrapper == nullptr)
        return nullptr;
    closeEditBox();
    const int32_t paragraph = m_editRequestParagraph < 0 ? m_wrapper->selectedParagraph : m_editRequestParagraph;
    m_editedParagraph = paragraph;
    const CTextWrapper::CParagraph& record = m_wrapper->getParagraph(paragraph);

    CAttrList vars;
    vars.setText(CString("accept-chars"), getAttr(CString("accept-chars")));
    CString keyboard(getAttr(CString("virtual-keyboard-tag")));
    if (keyboard.isEmpty())
        keyboard = CString("ui:virtual-keyboard");
    vars.setText(CString("virtual-keyboard-tag"), keyboard);
    vars.setInt(CString("max-paragraph-length"), m_maxParagraphLength);
    vars.setText(CString("placement"), getAttr(CString("editbox-placement")));
    vars.setText(CString("placement-match"), fullName());
    vars.setText(CString("readout-placement"), getAttr(CString("editbox-readout-placement")));
    vars.setText(CString("readout-placement-match"), fullName());
    vars.setText(CString("tab-group"), getAttr(CString("tab-group")));
    vars.setText(CString("text-alignment"), getAttr(CString("text-alignment")));
    vars.setText(CString("temp-editbox-owner"), fullName());
    vars.setText(CString("title"), record.source.isEmpty() ? CString(" ") : record.source);
    vars.setInt(CString("z-index"), zIndex() + 10000);
    if (getBoolAttr(CString("is-editbox-full"))) {
        vars.setText(CString("width"), CString("100%"));
        vars.setText(CString("height"), CString("100%"));
    } else {
        vars.setText(CString("width"), CString("compact"));
        vars.setText(CString("height"), CString("compact"));
        const double left = area() != nullptr ? area()->value(CViewArea::kInnerBorderLeft) : 0.0;
        vars.setText(CString("outer-border"), compactOuterBorder(left, record.y / uiScale()));
        const CString inner(getAttr(CString("editbox-inner-border")));
        if (!inner.isEmpty())
            vars.setText(CString("inner-border"), inner);
    }

    CObject* box = nullptr;
    if (CError error = createChildLiteral(box, getAttr(CString("editbox-popup-tag")), CString("temp-editbox"), true,
                                          nullptr, &vars)) {
        // No half-made edit box stays, and the paragraph is drawn again.
        if (box != nullptr)
            box->requestRelease();
        m_editedParagraph = -1;
        invalidate();
        return trail(std::move(error), kLineCreateEditBox);
    }
    m_editBoxPath = box->fullName();
    CString readout(m_editBoxPath);
    readout.append(CString(".readout"));
    listenObject(readout, CString("editbox-text-changed"), CString("editbox-text-changed"));
    if (CError error = changeKeyFocus(readout, true))
        return trail(std::move(error), kLineCreateEditBoxFocus);
    m_wrapper->onMouseMove(-1.0, -1.0, false);
    invalidate();
    return nullptr;
}

void CTextView::closeEditBox() {
    if (!m_editBoxPath.isEmpty()) {
        if (CObject* box = resolvePath(m_editBoxPath)) {
            CString readout(m_editBoxPath);
            readout.append(CString(".readout"));
            unlistenObject(readout, CString("editbox-text-changed"));
            box->requestRelease();
        }
    }
    m_editBoxPath = CString();
    m_editedParagraph = -1;
    invalidate();
}

CError CTextView::onEditboxTextChanged(CAttrList* args) {
    m_isClickEditSuppressed = true;
    closeEditBox();
    if (m_wrapper == nullptr || args == nullptr || args->getBool(CString("is-cancelled")))
        return nullptr;
    CString text = args->getText(CString("text")).trim();
    if (text.isEmpty())
        text = getAttr(CString("editbox-empty-value")).trim();
    const int32_t index = m_isEditboxOnDblclick || m_isEditboxOnSingleclick ? 0 : m_wrapper->selectedParagraph;
    if (text == m_wrapper->getParagraph(index).source.trim())
        return nullptr;

    m_wrapper->setParagraphText(index, text);
    if (CError error = handleViewAreaRelayout())
        return trail(std::move(error), kLineEditboxLayout);
    if (CError error = onTextChanged())
        return trail(std::move(error), kLineEditboxTextChanged);
    invalidate();
    if (CError error = updateScroller())
        return trail(std::move(error), kLineEditboxScroller);
    if (CError error = notify(CString("paragraph-text-changed")))
        return trail(std::move(error), kLineEditboxNotify);
    return nullptr;
}

CError CTextView::onEditboxTimer() {
    if (m_editBoxTimer != nullptr) {
        unlistenObject(m_editBoxTimer->fullName(), CString("tick"));
        m_editBoxTimer->requestRelease();
        m_editBoxTimer = nullptr;
    }
    if (CError error = beginEditParagraph(-1, true))
        return trail(std::move(error), kLineEditboxTimer);
    return nullptr;
}

} // namespace brm
