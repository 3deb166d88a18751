// The control surface's auto-scroll: the request to bring the selection
// into view, the tick of the auto-scroll timer (following the mouse while a
// selection area is dragged near an edge, or gliding towards the selection),
// the smoothing step that writes the scroller base views' offsets, and the
// selection-area rectangle with its edge images and the zoom-in label.
//
// The two scroller base views ("scroller-base-view-x" and
// "scroller-base-view-y") are resolved on every use; an empty name means no
// scrolling on that axis and is never logged, a name that finds nothing is
// reported through the link's not-found lines.
#include "UI/ControlSurface/CControlSurface.h"

#include "Core/Application/Application.h"
#include "Core/Application/CTimer.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "UI/Text/CTextView.h"
#include "UI/Area/CViewArea.h"

#include <algorithm>
#include <cmath>

namespace brm {
namespace {
constexpr int32_t kLineScrollOffsetAttr = 119;
constexpr int32_t kLineAutoScrollOffsets = 152;
constexpr int32_t kLineAutoScrollSelectionArea = 154;
constexpr int32_t kLineFollowScrollOffsets = 181;
constexpr int32_t kLineScrollLabelHidden = 220;

/// Pixels kept between a position the scroll follows and the visible edge.
constexpr double kEdgeMargin = 20.0;
/// Share of the remaining distance one smoothing step covers.
constexpr double kGlideShare = 0.15;
/// Extents below this (pixels) are not scrolled.
constexpr double kMinExtent = 0.1;

/// The live scroll model of one axis of a scroller base view.
struct ScrollAxis {
    CView* view = nullptr;
    double offset = 0.0;
    double ratio = 1.0;
    double extent = 0.0;
};

/// The base view of a link, or null: an empty name is no view and is not
/// reported; a name that finds no view is reported by the link.
CView* scrollerView(CTarget<CView*>& link) {
    CObject* owner = link.owner();
    if (!owner || owner->getAttr(link.name()).isEmpty())
        return nullptr;
    return link.getOrNull();
}

/// The axis of the view behind `link` (view null when there is none). A
/// view that cannot scroll counts as offset 0 and ratio 1.
ScrollAxis scrollAxis(CTarget<CView*>& link, bool vertical) {
    ScrollAxis axis;
    CView* view = scrollerView(link);
    CViewArea* area = view ? view->area() : nullptr;
    if (!area)
        return axis;
    axis.view = view;
    axis.extent = vertical ? area->totalRect().height : area->totalRect().width;
    if (area->isScrollable()) {
        axis.offset = area->value(vertical ? CViewArea::kOffsetY : CViewArea::kOffsetX);
        axis.ratio = area->value(vertical ? CViewArea::kRatioY : CViewArea::kRatioX);
    }
    return axis;
}

} // namespace

bool CControlSurface::scrollEdgeRule(double offset, double ratio, double extent, double fraction, double& pending) {
    const double p = fraction * extent;
    const double start = extent * offset;
    const double visible = extent * ratio;
    double target = 0.0;
    if (p > start - kEdgeMargin + visible)
        target = p + kEdgeMargin - visible;
    else if (p < start + kEdgeMargin)
        target = p - kEdgeMargin;
    else
        return false;
    double next = offset + (target - start) / extent;
    if (next < 0.0)
        next = 0.0;
    if (next + ratio > 1.0)
        next = 1.0 - ratio;
    pending = next;
    return true;
}

void CControlSurface::requestScrollToSelection() {
    if (stage() < kStageBuilt)
        return;
    m_pendingScrollOffsetX = scrollAxis(m_scrollerBaseViewX, false).offset;
    m_pendingScrollOffsetY = scrollAxis(m_scrollerBaseViewY, true).offset;
    m_scrollToSelectionPending = true;
    resumeAutoScroll();
}

void CControlSurface::resumeAutoScroll() {
    if (m_autoScrollTimer)
        CErrorPtr logged{m_autoScrollTimer->resume()}; // a failure is logged; the gesture goes on
}

CError CControlSurface::applyScrollOffsets() {
    bool changed = false;
    for (const bool vertical : {false, true}) {
        const ScrollAxis axis = scrollAxis(vertical ? m_scrollerBaseViewY : m_scrollerBaseViewX, vertical);
        if (!axis.view)
            continue;
        const double pending = vertical ? m_pendingScrollOffsetY : m_pendingScrollOffsetX;
        const double next = kGlideShare * pending + (1.0 - kGlideShare) * axis.offset;
        const CString name(vertical ? "offset-y" : "offset-x");
        const double current = axis.view->attributes().getDouble(name);
        // A non-finite pending offset never reaches the view.
        if (!std::isfinite(next) || !(std::fabs(current - next) > CControlSurfaceStructs::kEpsilon))
            continue;
        changed = true;
        if (CError error = axis.view->setAttrDouble(name, next, true))
            return eventsTrail(std::move(error), kLineScrollOffsetAttr);
    }
    if (!changed)
        m_scrollToSelectionPending = false;
    return nullptr;
}

CError CControlSurface::onAutoScrollTimer() {
    // Nothing to follow: the timer rests until a press or a scroll request.
    if (m_isSliderMode || (!m_isSelectingArea && !m_scrollToSelectionPending)) {
        if (m_autoScrollTimer)
            m_autoScrollTimer->pause();
        return nullptr;
    }
    if (m_isGroupShifting || m_isFreehandStroke)
        return nullptr;
    CViewArea* own = area();
    if (!own || own->totalRect().width < kMinExtent || own->totalRect().height < kMinExtent)
        return nullptr;
    const double width = own->totalRect().width;
    const double height = own->totalRect().height;

    if (m_isSelectingArea) {
        CViewPoint mouse;
        getMousePosition(mouse, false);
        requestScrollToSelection();
        const ScrollAxis ax = scrollAxis(m_scrollerBaseViewX, false);
        if (ax.view && ax.extent >= kMinExtent)
            scrollEdgeRule(ax.offset, ax.ratio, ax.extent, mouse.x / width, m_pendingScrollOffsetX);
        const ScrollAxis ay = scrollAxis(m_scrollerBaseViewY, true);
        if (ay.view && ay.extent >= kMinExtent)
            scrollEdgeRule(ay.offset, ay.ratio, ay.extent, mouse.y / height, m_pendingScrollOffsetY);
        if (CError error = applyScrollOffsets())
            return eventsTrail(std::move(error), kLineAutoScrollOffsets);
        if (CError error = updateSelectionArea(mouse.x, mouse.y))
            return eventsTrail(std::move(error), kLineAutoScrollSelectionArea);
        return nullptr;
    }

    if (!m_scrollToSelectionPending)
        return nullptr;
    const ScrollAxis ax = scrollAxis(m_scrollerBaseViewX, false);
    const ScrollAxis ay = scrollAxis(m_scrollerBaseViewY, true);
    // The first point that exists starts from the live offsets, every later
    // one from what the points before it left pending.
    bool started = false;
    const auto follow = [&](PointRef ref) {
        const PointRecord* point = getPointByRef(ref);
        if (!point)
            return;
        if (ax.view && ax.extent >= kMinExtent)
            scrollEdgeRule(started ? m_pendingScrollOffsetX : ax.offset, ax.ratio, ax.extent, point->x,
                           m_pendingScrollOffsetX);
        if (ay.view && ay.extent >= kMinExtent)
            scrollEdgeRule(started ? m_pendingScrollOffsetY : ay.offset, ay.ratio, ay.extent, 1.0 - point->y,
                           m_pendingScrollOffsetY);
        started = true;
    };
    for (int32_t i = 0; i < m_selection.count(); ++i)
        follow(m_selection[i]);
    follow(m_currentPoint);
    if (CError error = applyScrollOffsets())
        return eventsTrail(std::move(error), kLineFollowScrollOffsets);
    return nullptr;
}

CError CControlSurface::updateSelectionArea(double x, double y) {
    m_selectionEnd.x = x > m_selectionAnchor.x ? x + 1.0 : x;
    m_selectionEnd.y = y > m_selectionAnchor.y ? y + 1.0 : y;
    const double left = std::min(m_selectionAnchor.x, m_selectionEnd.x);
    const double top = std::min(m_selectionAnchor.y, m_selectionEnd.y);
    const double width = std::fabs(m_selectionEnd.x - m_selectionAnchor.x);
    const double height = std::fabs(m_selectionEnd.y - m_selectionAnchor.y);
    m_selectionRect[0] = left;
    m_selectionRect[1] = top;
    m_selectionRect[2] = width;
    m_selectionRect[3] = height;
    setDrawSlotRect(m_selectionDrawSlot, CAreaRect{left, top, width, height});

    // Edge images: the horizontal edge at the top and the bottom, the
    // vertical edge at the left and the right.
    struct Edge {
        int32_t image, align;
    };
    const Edge edges[4] = {{50, -1}, {50, 1}, {60, -1}, {60, 1}};
    for (int32_t k = 0; k < 4; ++k) {
        CViewPixelPoint at{m_selectionEdgePositions[k][0], m_selectionEdgePositions[k][1]};
        getAlignedImageCoords(edges[k].image, false, edges[k].align, edges[k].align, m_selectionDrawSlot, at);
        m_selectionEdgePositions[k][0] = at.x;
        m_selectionEdgePositions[k][1] = at.y;
    }

    if (!m_isZoomDrag)
        return nullptr;
    CTextView* label = zoomInLabel();
    if (!label)
        return nullptr;
    const bool hidden = std::sqrt(2.0 * width * width) < 10.0;
    CAttrValue value;
    value.setBool(hidden);
    if (CError error = label->setAttrValue(CString("is-hidden"), value, true))
        return eventsTrail(std::move(error), kLineScrollLabelHidden);
    if (!hidden) {
        if (CViewArea* labelArea = label->area()) {
            const double scale = userInterfaceScale();
            labelArea->setOuterBorderLeft(left + 4.0 * scale);
            labelArea->setOuterBorderTop(top + 1.0 * scale);
        }
    }
    return nullptr;
}

} // namespace brm
