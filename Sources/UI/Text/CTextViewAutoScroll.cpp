// CTextViewAutoScroll: see CTextViewAutoScroll.h.
#include "UI/Text/CTextViewAutoScroll.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewHandlerEntries.h"

#include <algorithm>
#include <cmath>

namespace brm {

namespace {

// Slides text that is wider than its view sideways as the pointer moves across it, with arrows
// marking the sides where more text lies. Layout passes measure how far the text overflows,
// pointer moves set a target between the text's two ends, and a timer created on mouse enter eases
// the position towards that target. Each step turns the position into the text offset and arrow
// states, and the arrow states in turn narrow the text's draw slot. Leaving the view only sets the
// target back to 0; the timer is released once the text has glided home.
constexpr const char* kReportedPath = "Sources/UI/CTextViewAutoScroll";
constexpr int32_t kLineHandlerAutoScrollTimer = 40;
constexpr int32_t kLineInitChildsLeft = 110;
constexpr int32_t kLineInitChildsRight = 112;
constexpr int32_t kLineMouseEnterTimer = 130;
constexpr int32_t kLineStepLeftArrow = 170;
constexpr int32_t kLineStepRightArrow = 175;
// Shared by both arrows, so the reported position does not tell which one failed to hide.
constexpr int32_t kLineOverflowHide = 200;

/// Below this position a requested stop takes effect.
constexpr double kStopPosition = 0.001;
/// Offset changes up to this (pixels) need no repaint.
constexpr double kRepaintOffset = 0.1;
/// An offset within this of 0 is left alone when the text fits.
constexpr double kResetOffset = 0.4;

} // namespace

CTextViewAutoScroll::CTextViewAutoScroll() = default;
CTextViewAutoScroll::~CTextViewAutoScroll() = default;

void CTextViewAutoScroll::registerEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    using C = CTextViewAutoScroll;
    CTextView::registerEvents(record);
    // The name must match the one onMouseEnter passes to listenObject, or the ticks never reach
    // the handler.
    addEvent(record, "auto-scroll-timer", &eventWithArgs<C, &C::onAutoScrollTimer, kLineHandlerAutoScrollTimer>);
}

CError CTextViewAutoScroll::ownTrail(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// Without an area the width is 0, which onMouseMove and updateOverflow treat as too narrow to act
// on.
double CTextViewAutoScroll::areaWidth() const { return area() != nullptr ? area()->totalRect().width : 0.0; }

CError CTextViewAutoScroll::initChilds() {
    if (CError error = CTextView::initChilds())
        return error;
    if (CError error = findObjectChecked(m_leftArrow, CString(".auto-scroll-arrow-left")))
        return ownTrail(std::move(error), kLineInitChildsLeft);
    if (CError error = findObjectChecked(m_rightArrow, CString(".auto-scroll-arrow-right")))
        return ownTrail(std::move(error), kLineInitChildsRight);
    return nullptr;
}

// --- Pointer ---------------------------------------------------------------------------------

CError CTextViewAutoScroll::onMouseEnter() {
    if (CError error = CTextView::onMouseEnter())
        return error;
    // A pointer that comes back during the glide is followed again.
    m_isStopRequested = false;
    // A timer still running from an earlier visit is reused, so there is at most one per view.
    if (m_autoScrollTimer != nullptr)
        return nullptr;
    CAttrList args;
    args.setInt(CString("fps"), kTimerFps);
    CObject* timer = nullptr;
    if (CError error =
            createChild(timer, getAttr(CString("timer-tag")), CString("auto-scroll-timer"), false, nullptr, &args)) {
        // A failed createChild can still have set the pointer; that child is released here because
        // m_autoScrollTimer never gets to hold it.
        if (timer != nullptr)
            timer->requestRelease();
        return ownTrail(std::move(error), kLineMouseEnterTimer);
    }
    m_autoScrollTimer = timer;
    listenObject(timer->fullName(), CString("tick"), CString("auto-scroll-timer"));
    return stepAutoScroll();
}

CError CTextViewAutoScroll::onMouseExit() {
    if (CError error = CTextView::onMouseExit())
        return error;
    // The timer keeps running so that the text eases back; onAutoScrollTimer ends it.
    m_isStopRequested = true;
    m_scrollTarget = 0.0;
    return nullptr;
}

CError CTextViewAutoScroll::onMouseMove(CAttrList* args) {
    if (CError error = CTextView::onMouseMove(args))
        return error;
    const double width = areaWidth();
    if (width > 1.0) {
        const double x = args != nullptr ? args->getDouble(CString("x")) : 0.0;
        // The target is the pointer's share of the width: x = 150 in a view 200 wide gives 0.75. A
        // non-finite x counts as the left end.
        m_scrollTarget = std::isfinite(x) ? x / width : 0.0;
    }
    return nullptr;
}

CError CTextViewAutoScroll::onAutoScrollTimer(CAttrList*) {
    if (CError error = stepAutoScroll())
        return error;
    // The position shrinks by a tenth per tick once the target is 0, so from 1.0 it takes 66 ticks
    // to fall below the stop position.
    if (m_isStopRequested && m_scrollPosition < kStopPosition) {
        m_isStopRequested = false;
        if (m_autoScrollTimer != nullptr) {
            unlistenObject(m_autoScrollTimer->fullName(), CString("tick"));
            m_autoScrollTimer->requestRelease();
            // Cleared so that the next mouse enter creates a new timer instead of relying on the
            // released one.
            m_autoScrollTimer = nullptr;
        }
    }
    return nullptr;
}

// --- Animation ---------------------------------------------------------------------------------

CError CTextViewAutoScroll::stepAutoScroll() {
    // Each call closes a tenth of the gap: towards a target of 1 the position runs 0, 0.1, 0.19,
    // 0.271. Layout passes call this too, so they also advance the glide.
    m_scrollPosition = 0.9 * m_scrollPosition + 0.1 * m_scrollTarget;
    // Positions up to 0.1875 show the start of the text and those from 0.8125 its end, so the
    // pointer need not reach the very edge. At 0.5 with an overflow of 80, t is 0.5 and the offset
    // -40.
    const double t = std::clamp(1.6 * m_scrollPosition - 0.3, 0.0, 1.0);
    const double offset = -t * m_overflow;
    // Must come before setTextOffsetX, which overwrites the offset compared here.
    if (std::fabs(offset - textOffsetX()) > kRepaintOffset)
        invalidate();
    setTextOffsetX(offset);

    bool changed = false;
    const bool showLeft = m_scrollPosition > 0.3 && m_overflow > 1.0;
    // While the arrow is not yet found the flag stays as it is, so a later step still makes the
    // change.
    if (showLeft != m_isLeftArrowShown && m_leftArrow != nullptr) {
        m_isLeftArrowShown = showLeft;
        changed = true;
        CError error =
            showLeft ? m_leftArrow->setState(CString("show"), false) : m_leftArrow->unsetState(CString("show"), false);
        if (error != nullptr)
            return ownTrail(std::move(error), kLineStepLeftArrow);
    }
    // Between 0.3 and 0.7 both arrows show; at rest, position 0, only the right one does.
    const bool showRight = m_scrollPosition < 0.7 && m_overflow > 1.0;
    if (showRight != m_isRightArrowShown && m_rightArrow != nullptr) {
        m_isRightArrowShown = showRight;
        changed = true;
        CError error = showRight ? m_rightArrow->setState(CString("show"), false)
                                 : m_rightArrow->unsetState(CString("show"), false);
        if (error != nullptr)
            return ownTrail(std::move(error), kLineStepRightArrow);
    }
    if (changed) {
        setTextClip();
        invalidate();
    }
    return nullptr;
}

CError CTextViewAutoScroll::updateOverflow() {
    if (wrapper() == nullptr)
        return nullptr;
    double width = 0.0;
    double height = 0.0;
    wrapper()->wrapAndMeasure(width, height);
    const double areaW = areaWidth();
    // Written as negated comparisons so that a NaN width also returns here, keeping the previous
    // overflow.
    if (!(width >= 1.0) || !(areaW >= 1.0))
        return nullptr;
    if (width > areaW) {
        // Text 300 wide in an area of 200 overflows by 100, the furthest the offset can move left.
        m_overflow = width - areaW;
        return stepAutoScroll();
    }
    // The text fits, so the glide state is reset; a stop already requested then takes effect on
    // the next tick.
    m_overflow = 0.0;
    m_scrollPosition = 0.0;
    m_scrollTarget = 0.0;
    if (std::fabs(textOffsetX()) > kResetOffset) {
        setTextOffsetX(0.0);
        invalidate();
    }
    if (m_isLeftArrowShown && m_leftArrow != nullptr) {
        m_isLeftArrowShown = false;
        if (CError error = m_leftArrow->unsetState(CString("show"), true))
            return ownTrail(std::move(error), kLineOverflowHide);
    }
    if (m_isRightArrowShown && m_rightArrow != nullptr) {
        m_isRightArrowShown = false;
        if (CError error = m_rightArrow->unsetState(CString("show"), true))
            return ownTrail(std::move(error), kLineOverflowHide);
    }
    return nullptr;
}

void CTextViewAutoScroll::setTextClip() {
    // Gives the text a slot of its own the first time, so that narrowing it for the arrows leaves
    // the view's base slot alone.
    if (textDrawSlot() == baseSlotIndex())
        setTextDrawSlot(addDrawSlot());
    const double left = m_isLeftArrowShown ? kLeftArrowWidth : 0.0;
    const double width =
        areaWidth() - (m_isLeftArrowShown ? kLeftArrowWidth : 0.0) - (m_isRightArrowShown ? kRightArrowWidth : 0.0);
    const double height = area() != nullptr ? area()->totalRect().height : 0.0;
    setDrawSlotRect(textDrawSlot(), CAreaRect{left, 0.0, width, height});
}

// --- Layout ----------------------------------------------------------------------------------

CError CTextViewAutoScroll::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    if (CError error = CTextView::handleViewAreaUpdate(total, clip))
        return error;
    if (CError error = updateOverflow())
        return error;
    // Runs after updateOverflow because the clip depends on the arrow flags set there.
    setTextClip();
    invalidate();
    return nullptr;
}

CError CTextViewAutoScroll::handleViewAreaRelayout() {
    if (CError error = CTextView::handleViewAreaRelayout())
        return error;
    return updateOverflow();
}

} // namespace brm
