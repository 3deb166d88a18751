// The view's layout hooks: what a view does after a layout pass gave it new
// rectangles (handleViewAreaUpdate) and after it was shown or hidden
// (handleVisibilityChange), and the "update-scroller" it raises for its
// scroller bars.
#include "UI/View/CView.h"

#include "UI/View/CViewBasePlacementSites.h"
#include "UI/View/CViewSites.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CEditorContext.h"
#include "UI/View/CHIDInfo.h"
#include "UI/View/CViewHost.h"

#include <cfloat>
#include <cmath>

namespace brm {

namespace {

using namespace view_sites;

bool differs(const CAreaRect& a, const CAreaRect& b) {
    return std::fabs(a.x - b.x) > DBL_EPSILON || std::fabs(a.y - b.y) > DBL_EPSILON ||
           std::fabs(a.width - b.width) > DBL_EPSILON || std::fabs(a.height - b.height) > DBL_EPSILON;
}

/// The visible part of the content along one axis: clip / content when the
/// content is at least one pixel, else 1; limited to 0…1, above kFullRatio
/// (or not a number) 1.
double visibleRatio(double clip, double content) {
    double ratio = 1.0;
    if (content >= 1.0)
        ratio = clip / content;
    if (!std::isfinite(ratio))
        return 1.0;
    ratio = ratio < 0.0 ? 0.0 : (ratio > 1.0 ? 1.0 : ratio);
    return ratio > CView::kFullRatio ? 1.0 : ratio;
}

} // namespace

CError CView::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    if (CError error = CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip))
        return viewTrail(std::move(error), kLineAreaUpdateBase);

    // The view's own slots, then every control slot against the new clip.
    if (m_drawSlots.count() > 0) {
        m_drawSlots[0]->rect = clip;
        m_drawSlots[0]->update();
    }
    if (m_baseSlotIndex > 0 && m_baseSlotIndex < m_drawSlots.count()) {
        m_drawSlots[m_baseSlotIndex]->rect = total;
        m_drawSlots[m_baseSlotIndex]->update();
    }
    for (int32_t i = 2; i < m_drawSlots.count(); ++i)
        m_drawSlots[i]->update();

    // The sector map registers views by their clip rectangle.
    if (m_rootCView != nullptr && m_rootCView->tileGrid() != nullptr)
        m_rootCView->tileGrid()->moveView(this, m_lastClipRect, clip);

    const bool changed = differs(clip, m_lastClipRect) || differs(total, m_lastTotalRect);
    m_lastClipRect = clip;
    m_lastTotalRect = total;

    if (parentView() == nullptr && m_rootCView != nullptr) {
        // An empty name would resolve to the tree's root, which is no window.
        const CString windowName(m_rootCView->getAttr(CString("window")));
        auto* window = windowName.isEmpty() ? nullptr : dynamic_cast<CViewHost*>(resolvePath(windowName));
        if (window != nullptr) {
            if (CError error = window->hostObject().runEventNoArgs(CString("update-window-bounds")))
                return viewTrail(std::move(error), kLineAreaUpdateWindowBounds);
        }
    }

    if (changed && m_areaUpdatesRequested) {
        if (CError error = notify(CString("view-area-update")))
            return viewTrail(std::move(error), kLineAreaUpdateNotify);
    }

    if (!isScrollable())
        return nullptr;

    if (m_isAutoRatio && area() != nullptr) {
        const CViewArea& a = *area();
        const double rx = visibleRatio(a.clipRect().width, a.value(CViewArea::kCompactWidth));
        const double ry = visibleRatio(a.clipRect().height, a.value(CViewArea::kCompactHeight));
        const double ox = attributes().getDouble(CString("offset-x"));
        const double oy = attributes().getDouble(CString("offset-y"));
        if (CError error = setAttrDouble(CString("ratio-x"), rx, true))
            return viewTrail(std::move(error), kLineAreaUpdateRatioX);
        if (CError error = setAttrDouble(CString("ratio-y"), ry, true))
            return viewTrail(std::move(error), kLineAreaUpdateRatioY);
        if (ox > 1.0 - rx) {
            if (CError error = setAttrDouble(CString("offset-x"), 1.0 - rx, true))
                return viewTrail(std::move(error), kLineAreaUpdateOffsetX);
        }
        if (oy > 1.0 - ry) {
            if (CError error = setAttrDouble(CString("offset-y"), 1.0 - ry, true))
                return viewTrail(std::move(error), kLineAreaUpdateOffsetY);
        }
    }

    if (CError error = updateScroller())
        return viewTrail(std::move(error), kLineAreaUpdateScroller);
    return nullptr;
}

CError CView::handleVisibilityChange() {
    if (area() != nullptr) {
        if (CError error = CViewArea::update(area())) {
            error = makeError(std::move(error), view_base_placement_sites::kReportedPath,
                              view_base_placement_sites::kLineAttrIsHidden, fullName(), CString::empty());
            return viewTrail(std::move(error), kLineVisibilityLayout);
        }
    }
    CEditorContext* shared = m_sharedData.get();
    if (shared == nullptr)
        return nullptr;
    const CHIDInfo& pointer = shared->hidInfo();
    if (shared->findViewAt(pointer.x, pointer.y, false) != this)
        return nullptr;
    if (CError error = shared->updateHover(this))
        return viewTrail(std::move(error), kLineVisibilityHover);
    return nullptr;
}

CError CView::updateScroller() {
    if (CError error = notify(CString("update-scroller")))
        return viewTrail(std::move(error), kLineUpdateScroller);
    return nullptr;
}

} // namespace brm
