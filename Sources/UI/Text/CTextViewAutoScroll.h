#pragma once
// CTextViewAutoScroll: a one-line text view whose text may be wider than the
// view. While the pointer is over it the text slides with the pointer (the
// pointer's x over the width, smoothed by a 50 ticks-a-second timer, maps to
// the text offset), and two arrow children (".auto-scroll-arrow-left",
// ".auto-scroll-arrow-right") get the state "show" while text is hidden on
// their side; the text is clipped between shown arrows by a draw slot of its
// own. When the pointer leaves, the text glides back and the timer stops and
// is released once the position is back below 0.001. A pointer that comes
// back during the glide is followed again (mouse-enter clears the stop).
//
// The class has no tag of its own: a concrete subclass registers its names
// with registerEvents (CTextView's, then "auto-scroll-timer").
//
// Errors: the class's own steps add a position line of
// "Sources/UI/CTextViewAutoScroll" with the view's full name.
//
// Threads: the editor's UI thread only.
#include "UI/Text/CTextView.h"

#include <cstdint>

namespace brm {

class CTextViewAutoScroll : public CTextView {
public:
    static constexpr const char* kHandlerReportedPath = "Sources/UI/CTextViewAutoScroll";
    /// Ticks per second of the animation timer.
    static constexpr int32_t kTimerFps = 50;
    /// Width of the left arrow's and of the right arrow's strip (pixels).
    static constexpr double kLeftArrowWidth = 11.0;
    static constexpr double kRightArrowWidth = 12.0;

    CTextViewAutoScroll();
    ~CTextViewAutoScroll() override;

    /// CTextView's names, then the event "auto-scroll-timer".
    static void registerEvents(CObjectClassRecord* record);

    /// CTextView::initChilds, then the two arrows (findObjectChecked; the
    /// right one is not looked for when the left one fails).
    CError initChilds() override;

    /// CTextView's mouse-enter; then, unless the timer runs, the timer child
    /// "auto-scroll-timer" from "timer-tag" at 50 fps and one step. The stop
    /// request is cleared in any case.
    CError onMouseEnter() override;
    /// CTextView's mouse-exit; then the stop request and a target of 0.
    CError onMouseExit() override;
    /// CTextView's mouse-move; then the target x / area width (areas wider
    /// than 1 pixel only).
    CError onMouseMove(CAttrList* args) override;
    /// One step; the timer stops and is released once a requested stop
    /// finds the position below 0.001.
    virtual CError onAutoScrollTimer(CAttrList* args);

    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    CError handleViewAreaRelayout() override;

    /// Moves the position a tenth of the way to the target, sets the text
    /// offset and shows or hides the arrows.
    CError stepAutoScroll();
    /// The text's overflow over the area's width; a text that fits resets
    /// the offset and hides the arrows at once.
    CError updateOverflow();

    CView* leftArrow() const noexcept { return m_leftArrow; }
    CView* rightArrow() const noexcept { return m_rightArrow; }
    bool isLeftArrowShown() const noexcept { return m_isLeftArrowShown; }
    bool isRightArrowShown() const noexcept { return m_isRightArrowShown; }
    bool isStopRequested() const noexcept { return m_isStopRequested; }
    double overflow() const noexcept { return m_overflow; }
    double scrollPosition() const noexcept { return m_scrollPosition; }
    double scrollTarget() const noexcept { return m_scrollTarget; }
    CObject* autoScrollTimer() const noexcept { return m_autoScrollTimer; }

private:
    CError ownTrail(CError error, int32_t line) const;
    /// The text clip slot (added once) between the shown arrows.
    void setTextClip();
    double areaWidth() const;

    CView* m_leftArrow = nullptr;
    CView* m_rightArrow = nullptr;
    bool m_isLeftArrowShown = false;
    bool m_isRightArrowShown = false;
    bool m_isStopRequested = false;
    double m_overflow = 0.0;
    double m_scrollPosition = 0.0;
    double m_scrollTarget = 0.0;
    CObject* m_autoScrollTimer = nullptr;
};

} // namespace brm
