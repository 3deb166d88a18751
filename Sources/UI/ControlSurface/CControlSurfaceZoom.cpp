// The control surface's zoom and pan. They act on the surface's scroller
// base views ("scroller-base-view-x" for the horizontal zoom,
// "scroller-base-view-y-alt" for the vertical one) through their
// "ratio-x"/"offset-x" and "ratio-y"/"offset-y" attributes: the ratio is
// the visible fraction of the scrolled content, the offset the part before
// it. A link that finds no view skips its axis and reports the miss to the
// debug log.
//
// The visible window never leaves 0..1, and a zoom never writes a ratio
// below the view's minimum ratio (0.0001 at least), so no zero or negative
// ratio reaches the layout.
#include "UI/ControlSurface/CControlSurface.h"

#include "Core/Text/CErrorList.h"
#include "UI/Area/CViewArea.h"

#include <algorithm>
#include <cmath>

namespace brm {
namespace {
constexpr int32_t kLinePanX = 74;
constexpr int32_t kLinePanY = 78;
constexpr int32_t kLineZoomX = 92;
constexpr int32_t kLineZoomY = 96;
constexpr int32_t kLineResetOffsetX = 104;
constexpr int32_t kLineResetRatioX = 106;
constexpr int32_t kLineResetOffsetY = 110;
constexpr int32_t kLineResetRatioY = 112;

/// A zoom rectangle whose diagonal is shorter than this (pixels) is none.
constexpr double kMinZoomDiagonal = 10.0;
/// The layout's smallest ratio.
constexpr double kMinRatio = 0.0001;

/// The view of a scroller link, or null (the miss is logged).
CView* scrollerView(CTarget<CView*>& link) {
    CView* view = link.getOrNull();
    link.reportNotFound(view);
    return view;
}

/// One axis of the pan: the offset moves by `delta` inside 0 … 1 − ratio.
CError panAxis(CView* view, bool vertical, double delta) {
    const CViewArea* area = view->area();
    double ratio = 1.0;
    double offset = 0.0;
    if (area && area->isScrollable()) {
        ratio = area->value(vertical ? CViewArea::kRatioY : CViewArea::kRatioX);
        offset = area->value(vertical ? CViewArea::kOffsetY : CViewArea::kOffsetX);
    }
    double moved = std::max(0.0, offset + delta);
    if (ratio + moved > 1.0)
        moved = 1.0 - ratio;
    // A ratio above 1 (content narrower than the view) scrolls nowhere.
    moved = std::max(0.0, moved);
    return view->setAttrDouble(CString(vertical ? "offset-y" : "offset-x"), moved, true);
}

/// One axis of the zoom: the range between `from` and `to` becomes the
/// visible part, at least the view's minimum ratio wide and inside 0..1.
CError zoomAxis(CView* view, bool vertical, double from, double to) {
    const double lo = std::min(from, to);
    const double hi = std::max(from, to);
    double minRatio = kMinRatio;
    if (const CViewArea* area = view->area())
        minRatio = std::max(kMinRatio, vertical ? area->minRatioY() : area->minRatioX());
    double ratio = hi - lo;
    if (ratio < minRatio)
        ratio = minRatio;
    if (CError error = view->setAttrDouble(CString(vertical ? "ratio-y" : "ratio-x"), ratio, true))
        return error;
    const double offset = lo + ratio <= 1.0 ? lo : 1.0 - ratio;
    return view->setAttrDouble(CString(vertical ? "offset-y" : "offset-x"), offset, true);
}

} // namespace

CError CControlSurface::panZoomedView(double dx, double dy) {
    if (CView* view = scrollerView(m_scrollerBaseViewX)) {
        if (CError error = panAxis(view, false, dx))
            return eventsTrail(std::move(error), kLinePanX);
    }
    if (CView* view = scrollerView(m_scrollerBaseViewYAlt)) {
        if (CError error = panAxis(view, true, dy))
            return eventsTrail(std::move(error), kLinePanY);
    }
    return nullptr;
}

CError CControlSurface::zoomToRect(const double end[2]) {
    if (!std::isfinite(end[0]) || !std::isfinite(end[1]))
        return nullptr;
    const double diagonal = std::hypot((end[0] - m_zoomStart.x) * m_plotWidth, (end[1] - m_zoomStart.y) * m_plotHeight);
    if (!(diagonal >= kMinZoomDiagonal))
        return nullptr;
    if (CView* view = scrollerView(m_scrollerBaseViewX)) {
        if (CError error = zoomAxis(view, false, m_zoomStart.x, end[0]))
            return eventsTrail(std::move(error), kLineZoomX);
    }
    if (CView* view = scrollerView(m_scrollerBaseViewYAlt)) {
        if (CError error = zoomAxis(view, true, m_zoomStart.y, end[1]))
            return eventsTrail(std::move(error), kLineZoomY);
    }
    return nullptr;
}

CError CControlSurface::resetZoom() {
    if (CView* view = scrollerView(m_scrollerBaseViewX)) {
        if (CError error = view->setAttrDouble(CString("offset-x"), 0.0, true))
            return eventsTrail(std::move(error), kLineResetOffsetX);
        if (CError error = view->setAttrDouble(CString("ratio-x"), 1.0, true))
            return eventsTrail(std::move(error), kLineResetRatioX);
    }
    if (CView* view = scrollerView(m_scrollerBaseViewYAlt)) {
        if (CError error = view->setAttrDouble(CString("offset-y"), 0.0, true))
            return eventsTrail(std::move(error), kLineResetOffsetY);
        if (CError error = view->setAttrDouble(CString("ratio-y"), 1.0, true))
            return eventsTrail(std::move(error), kLineResetRatioY);
    }
    return nullptr;
}

} // namespace brm
