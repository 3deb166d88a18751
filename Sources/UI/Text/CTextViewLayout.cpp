// CTextView: the view's side of the layout pass: the area update (wrapper
// geometry, fitted height, draw slots, deferred virtual keyboard), the layout
// end (published size, scroll ratios, caret, scroll into view) and the draw-
// slot rectangles of hover, selection and caret.
#include "UI/Text/CTextView.h"

#include "UI/Text/CTextViewSites.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "UI/Area/CViewArea.h"
#include "UI/Area/CViewRenderClock.h"

#include <algorithm>
#include <cmath>

namespace brm {

namespace {

using namespace text_view_sites;

// Two values count as different only when they lie more than kEpsilon apart, so rounding noise in
// a layout pass does not queue another relayout. A NaN on either side compares as not different.
bool differs(double a, double b) { return std::fabs(a - b) > CTextView::kEpsilon; }

/// Whole pixels, halves away from zero.
double roundPixels(double value) { return std::round(value); }

/// A ratio within 0 … 1, NaN taken as 1 (everything visible).
double clampRatio(double ratio) {
    // The negated test catches NaN as well as negative values, which a plain "ratio < 0.0" would
    // let through to the last line.
    if (!(ratio >= 0.0))
        return std::isnan(ratio) ? 1.0 : 0.0;
    return ratio > 1.0 ? 1.0 : ratio;
}

} // namespace

// --- Area update ------------------------------------------------------------------------------

CError CTextView::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    // The base class goes first, and its error ends the update before any text is measured.
    if (CError error = CView::handleViewAreaUpdate(total, clip))
        return trail(std::move(error), kLineAreaUpdateBase);
    CViewArea* own = area();
    if (m_wrapper == nullptr || own == nullptr)
        return nullptr;

    // A new inner border lays the text out again before it is measured.
    const double left = own->value(CViewArea::kInnerBorderLeft);
    const double top = own->value(CViewArea::kInnerBorderTop);
    const double right = own->value(CViewArea::kInnerBorderRight);
    const double bottom = own->value(CViewArea::kInnerBorderBottom);
    // The borders are compared exactly, and the wrapper keeps the last ones applied. An update
    // with unchanged borders therefore keeps the existing layout.
    if (left != m_wrapper->leftBorder || top != m_wrapper->topBorder || right != m_wrapper->rightBorder ||
        bottom != m_wrapper->bottomBorder) {
        m_wrapper->leftBorder = left;
        m_wrapper->topBorder = top;
        m_wrapper->rightBorder = right;
        m_wrapper->bottomBorder = bottom;
        m_wrapper->invalidateLayout();
    }

    double width = 0.0;
    double height = 0.0;
    m_wrapper->wrapAndMeasure(width, height);

    // Fitting is on only when the maximum is above 1. The last measured height, in pixels, is
    // remembered so that setting "height" and queuing the relayout happen once per change and not
    // on each update.
    if (m_maxTextHeight > 1.0 && differs(height, m_lastTextHeight)) {
        m_lastTextHeight = height;
        // The measured pixels are turned into interface units before they meet the maximum: 60
        // pixels at a scale of 2 are 30 units. Text that passes the maximum by less than kFitSlack
        // still gets its full height plus kFitExtra; taller text gets the maximum itself.
        const double units = height / uiScale();
        const double fitted = units < m_maxTextHeight + kFitSlack ? units + kFitExtra : m_maxTextHeight;
        if (CError error = setAttrDouble(CString("height"), fitted, true))
            return trail(std::move(error), kLineAreaUpdateHeight);
        CViewArea::queueRelayout(own->graph(), own);
    }
    // The new width reaches the wrapper after the measuring above, so the fitted height can follow
    // it only in a later update.
    if (differs(total.width, m_wrapper->width)) {
        m_wrapper->setWidth(total.width);
        CViewArea::queueRelayout(own->graph(), own);
    }
    if (differs(total.height, m_wrapper->height)) {
        m_wrapper->setHeight(total.height);
        CViewArea::queueRelayout(own->graph(), own);
    }

    // The slots come after the borders and the size, since their rectangles are taken from the
    // wrapped text.
    updateDrawSlots();

    if (m_isEditBoxPending) {
        // The request is cleared before the call, so a failed attempt is not repeated at the next
        // update.
        m_isEditBoxPending = false;
        if (CError error = createEditBox())
            return trail(std::move(error), kLineAreaUpdateEditBox);
    }

    if (m_isVirtualKeyboardPending) {
        // Cleared ahead of the early returns below: a view whose root names no window drops the
        // request instead of trying again at each update.
        m_isVirtualKeyboardPending = false;
        CViewBasePlacement* root = rootView();
        const CString windowName(root != nullptr ? root->getAttr(CString("window")) : CString());
        CObject* window = windowName.isEmpty() ? nullptr : resolvePath(windowName);
        if (window == nullptr)
            return nullptr;
        // Only one virtual keyboard per window.
        const CString last(window->getAttr(CString("last-virtual-keyboard")));
        if (CObject* open = last.isEmpty() ? nullptr : resolvePath(last)) {
            if (CError error = open->runEventNoArgs(CString("close-window")))
                return trail(std::move(error), kLineAreaUpdateCloseKeyboard);
        }
        CAttrList args;
        args.setText(CString("popup-tag"), getAttr(CString("virtual-keyboard-tag")));
        args.setInt(CString("is-popup-toggle-always-create"), 1);
        args.setText(CString("window-alignment"), CString("bottom-local-center"));
        if (CError error = runEvent(CString("popup-toggle"), &args))
            return trail(std::move(error), kLineAreaUpdatePopup);
        // The name is kept on the window and not on this view, so another text view in the same
        // window finds this keyboard and closes it before opening its own. It can be read only
        // after "popup-toggle" has run.
        if (CError error = window->setAttr(CString("last-virtual-keyboard"), openedWindowName(), true))
            return trail(std::move(error), kLineAreaUpdateLastKeyboard);
    }
    return nullptr;
}

// --- Layout end -------------------------------------------------------------------------------

CError CTextView::handleViewAreaRelayout() {
    if (m_wrapper == nullptr)
        return nullptr;
    double width = 0.0;
    double height = 0.0;
    m_wrapper->wrapAndMeasure(width, height);
    const double scale = uiScale();
    // Only unwrapped text publishes a natural width. An editable text 198 pixels wide becomes 200
    // with the caret, and at a scale of 2 "compact-width" is 100.
    if (!m_isTextWrapped) {
        if (!m_wrapper->isReadOnly)
            width += 2.0; // room for the caret
        if (CError error = setAttrDouble(CString("compact-width"), width / scale, true))
            return trail(std::move(error), kLineLayoutEndCompactWidth);
    }
    if (CError error = setAttrDouble(CString("compact-height"), height / scale, true))
        return trail(std::move(error), kLineLayoutEndCompactHeight);
    // The ratios come before the scroll into view: they pull an offset that is too large back into
    // range, and the scroll then has the last word on "offset-y".
    if (CError error = updateScrollRatios())
        return trail(std::move(error), kLineLayoutEndRatios);
    m_wrapper->refreshCaret();
    // The value is a deadline on the interface clock. Until it passes, each layout end scrolls to
    // the selection again, so the paragraph stays in view while sizes are still settling.
    if (m_scrollIntoViewUntil > uiTime()) {
        if (CError error = scrollSelectedIntoView())
            return trail(std::move(error), kLineLayoutEndScroll);
    }
    return nullptr;
}

// Publishes which part of the content is visible, per axis. Offsets are fractions of the content
// size, so the largest valid one is 1 minus the ratio: a 200 pixel clip over 400 pixels of content
// gives a ratio of 0.5 and offsets up to 0.5.
CError CTextView::updateScrollRatios() {
    CViewArea* own = area();
    if (!isScrollable() || own == nullptr || m_wrapper == nullptr)
        return nullptr;
    const CAreaRect& clip = own->clipRect();
    // A clip below one pixel, or NaN, keeps the previous ratios and offsets.
    if (!(clip.height >= 1.0))
        return nullptr;

    double width = 0.0;
    double height = 0.0;
    m_wrapper->wrapAndMeasure(width, height);
    const double contentWidth =
        roundPixels(own->value(CViewArea::kInnerBorderLeft) + width + own->value(CViewArea::kInnerBorderRight));
    const double contentHeight =
        roundPixels(own->value(CViewArea::kInnerBorderTop) + height + own->value(CViewArea::kInnerBorderBottom));
    double ratioX = clampRatio(contentWidth > 1.0 ? clip.width / contentWidth : 1.0);
    double ratioY = clampRatio(contentHeight > 1.0 ? clip.height / contentHeight : 1.0);
    // Almost everything visible counts as everything: 398 of 400 pixels is 0.995 and becomes 1,
    // which leaves no room to scroll by a sliver.
    if (ratioX > 0.99)
        ratioX = 1.0;
    if (ratioY > 0.99)
        ratioY = 1.0;

    // Content that shrank can leave the offset beyond its end. With a ratio of 0.5 an offset of
    // 0.7 is cut to 0.5; smaller offsets are not touched.
    if (attributes().getDouble(CString("offset-x")) > 1.0 - ratioX) {
        if (CError error = setAttrDouble(CString("offset-x"), 1.0 - ratioX, true))
            return trail(std::move(error), kLineRatiosOffsetX);
    }
    if (attributes().getDouble(CString("offset-y")) > 1.0 - ratioY) {
        if (CError error = setAttrDouble(CString("offset-y"), 1.0 - ratioY, true))
            return trail(std::move(error), kLineRatiosOffsetY);
    }
    if (CError error = setAttrDouble(CString("ratio-x"), ratioX, true))
        return trail(std::move(error), kLineRatiosRatioX);
    if (CError error = setAttrDouble(CString("ratio-y"), ratioY, true))
        return trail(std::move(error), kLineRatiosRatioY);
    if (CError error = updateScroller())
        return trail(std::move(error), kLineRatiosScroller);
    return nullptr;
}

// Centres the selected paragraph in the clip by setting "offset-y". With nothing selected, or an
// area under one pixel high, the offset stays as it is.
CError CTextView::scrollSelectedIntoView() {
    CViewArea* own = area();
    if (m_wrapper == nullptr || own == nullptr)
        return nullptr;
    const int32_t selected = m_wrapper->selectedParagraph;
    if (selected < 0 || !(own->totalRect().height >= 1.0))
        return nullptr;
    m_wrapper->wrap();

    // The visible ratio of the content: the area's own cell, 1 outside a graph.
    double ratio = own->graph() != nullptr && own->isScrollable() ? own->value(CViewArea::kRatioY) : 1.0;
    ratio = clampRatio(ratio);
    const double largest = 1.0 - ratio;

    double offset = 0.0;
    // An index past the last paragraph scrolls to the end of the text.
    if (selected >= m_wrapper->paragraphCount()) {
        offset = largest;
    } else {
        const double top = m_wrapper->getParagraph(selected).y;
        // After the last paragraph this index is outside the list, so getParagraph must accept it.
        // A y below 1 is read as no next paragraph, and the paragraph's own top stands in.
        double next = m_wrapper->getParagraph(selected + 1).y;
        if (top <= 1.0)
            return nullptr;
        if (next < 1.0)
            next = top;
        double width = 0.0;
        double textHeight = 0.0;
        m_wrapper->wrapAndMeasure(width, textHeight);
        const double clipHeight = own->clipRect().height;
        // A text or visible part below one pixel leaves the offset alone.
        if (!(textHeight >= 1.0) || !(clipHeight >= 1.0))
            return nullptr;
        // The middle of the paragraph minus half the clip, as a fraction of the text height. For
        // top 300, next 320, clip 200 and text 1000 this is (620 - 200) * 0.5 / 1000 = 0.21.
        offset = (top + next - clipHeight) * 0.5 / textHeight;
        // clampRatio keeps the ratio within 0 … 1, so the upper bound is at least 0, as std::clamp
        // requires.
        offset = std::clamp(offset, 0.0, largest);
    }
    if (CError error = setAttrDouble(CString("offset-y"), offset, true))
        return trail(std::move(error), kLineScrollOffset);
    if (CError error = updateScroller())
        return trail(std::move(error), kLineScrollScroller);
    return nullptr;
}

// --- Draw-slot rectangles ---------------------------------------------------------------------

void CTextView::updateDrawSlots() {
    if (m_wrapper == nullptr || area() == nullptr)
        return;
    m_wrapper->wrap();
    // The text may have lost paragraphs since the last pointer move. The count is current only
    // after wrap().
    if (m_wrapper->hoveredParagraph >= m_wrapper->paragraphCount())
        m_wrapper->hoveredParagraph = -1;
    const int32_t hovered = m_wrapper->hoveredParagraph;
    const double width = area()->totalRect().width;

    CTextWrapper::CRect hover;
    // A selected paragraph shows no separate hover; the hover rectangle then stays at its default.
    // With no hover but a selection, getParagraph is called with -1, so it has to keep accepting
    // that index.
    if (hovered != m_wrapper->selectedParagraph) {
        const CTextWrapper::CParagraph& p = m_wrapper->getParagraph(hovered);
        hover = {0.0, p.y, width, p.height};
    }
    const CTextWrapper::CParagraph& s = m_wrapper->getParagraph(m_wrapper->selectedParagraph);
    const CTextWrapper::CRect selected{0.0, s.y, width, s.height};

    CTextWrapper::CRect caret;
    // The caret takes its height from the line it stands on. If no line is found there, its
    // rectangle stays at the default.
    if (m_wrapper->isCaretVisible) {
        if (const CTextWrapper::CLine* line = m_wrapper->lineAt(m_wrapper->caret.y, false))
            caret = {m_wrapper->caret.x, line->y, 2.0, line->height};
    }

    auto place = [this](int32_t slot, const CTextWrapper::CRect& r) {
        setDrawSlotRect(slot, CAreaRect{r.x, r.y, r.width, r.height});
    };
    // Each slot is written on each call, also with a default rectangle; otherwise a hover or caret
    // that has gone would keep its old place.
    place(m_hoverSlot, hover);
    place(m_selectedSlot, selected);
    for (int32_t i = 0; i < 3; ++i)
        place(m_selectionSlots[i], m_wrapper->selectionRects[i]);
    place(m_caretSlot, caret);

    // A one-way switch: the first caret or selection rectangle large enough to show turns it on,
    // and later calls skip the test. Hover and the selected paragraph do not count.
    if (!m_editDecorationsEnabled) {
        auto shows = [](const CTextWrapper::CRect& r) {
            return r.width >= kMinRedrawExtent && r.height >= kMinRedrawExtent;
        };
        m_editDecorationsEnabled = shows(caret) || shows(m_wrapper->selectionRects[0]) ||
                                   shows(m_wrapper->selectionRects[1]) || shows(m_wrapper->selectionRects[2]);
    }
}

} // namespace brm
