// The render step, its rest and wake, and the "render-timer" and "paint"
// handlers of a window.
//
// A sector is redrawn from the bottom view only when its cached background
// is stale; otherwise the cache is copied back inside the dirty rectangle
// and only the dynamic views, and whatever lies above the first of them, are
// drawn again. Paint copies whole sectors; the native window is asked to
// repaint whole 128 × 128 squares.
#include "UI/Window/CWindowRenderer.h"

#include "UI/View/CViewBasePlacementSites.h"
#include "UI/Window/CWindowRendererSites.h"

#include "Core/Application/CTimer.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "UI/Area/CAreaGraph.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Area/CSectorMap.h"
#include "UI/View/CView.h"
#include "UI/Area/CViewArea.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Window/CWindowSharedData.h"

#include <climits>
#include <cmath>
#include <memory>

namespace brm {

namespace {

using namespace window_renderer_sites;

/// A sector coordinate clamped into 0…128 (not finite: 0).
int32_t clampToSector(double v) {
    if (!(v > 0.0))
        return 0;
    if (v >= double(CWindowRenderer::kSectorSide))
        return CWindowRenderer::kSectorSide;
    return int32_t(v);
}

bool isFiniteRect(const CAreaRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

/// The part of a sector to restore from its cache: the dirty rectangle
/// widened to whole pixels (one more to the right and below), in sector
/// pixels, clamped into the sector. A dirty rectangle that is not finite
/// restores the whole sector.
CViewPixelRect restoreRect(const CAreaRect& dirty, int32_t originX, int32_t originY) {
    if (!isFiniteRect(dirty))
        return CViewPixelRect{0, 0, CWindowRenderer::kSectorSide, CWindowRenderer::kSectorSide};
    const double x = std::floor(dirty.x) - originX;
    const double y = std::floor(dirty.y) - originY;
    const double right = x + std::floor(dirty.width) + 1.0;
    const double bottom = y + std::floor(dirty.height) + 1.0;
    CViewPixelRect r;
    r.x = clampToSector(x);
    r.y = clampToSector(y);
    r.width = clampToSector(right) - r.x;
    r.height = clampToSector(bottom) - r.y;
    if (r.width < 0)
        r.width = 0;
    if (r.height < 0)
        r.height = 0;
    return r;
}

/// A size in whole pixels, halves away from zero, within the int range.
int32_t roundedSide(double v) {
    if (!(v > 0.0))
        return 0;
    if (v >= double(INT32_MAX))
        return INT32_MAX;
    return int32_t(std::round(v));
}

/// Queues the redraw of each view of the layout's redraw list: its pending
/// rectangles, or its whole clip rectangle for a full redraw.
void invalidateRedrawList(CSectorMap* map, CAreaList& list) {
    for (CViewArea* area : list) {
        if (area == nullptr)
            continue;
        CViewBasePlacement* placement = CViewBasePlacement::viewOfArea(area);
        CView* view = dynamic_cast<CView*>(placement);
        if (view == nullptr)
            continue;
        const CArray<CAreaRect, 4>& pending = view->pendingRedrawRects();
        if (view->isFullRedrawPending() || pending.isEmpty()) {
            map->invalidateView(area->clipRect(), view);
        } else {
            for (const CAreaRect& r : pending)
                map->invalidateView(r, view);
        }
        view->clearPendingRedraw();
    }
}

/// The draw list of a dirty sector: its views visible in the tree whose own
/// layout (run at most once per pass) lets them draw.
void buildDrawList(CSector* sector, int32_t renderCount) {
    sector->drawList.setCount(0);
    for (auto it = sector->views.begin(); !it.atEnd(); it.next()) {
        for (CSectorMapView* entry : it->value) {
            const CViewArea* area = entry->sectorArea();
            if (area == nullptr || !area->isVisibleInTree())
                continue;
            CView* view = dynamic_cast<CView*>(entry);
            if (view != nullptr && view->updateLayoutOnce(renderCount))
                sector->drawList.add(entry);
        }
    }
}

/// Redraws a sector (origin in window pixels) from its draw list: with a
/// valid cache, the dirty part is restored from it and static views are
/// skipped up to the first dynamic one, whose background becomes the cache.
void redrawSector(CSector* sector, int32_t index, int32_t originX, int32_t originY) {
    constexpr int32_t kSide = CWindowRenderer::kSectorSide;
    CViewPixelRect clip{0, 0, kSide, kSide};
    if (sector->isCacheValid) {
        clip = restoreRect(sector->dirtyRect, originX, originY);
        sector->bitmap.copyRect(sector->cache, CPixelRect{clip.x, clip.y, clip.width, clip.height});
    }
    bool skipStatic = sector->isCacheValid;
    for (CSectorMapView* entry : sector->drawList) {
        CView* view = static_cast<CView*>(entry);
        if (entry->isDynamic()) {
            skipStatic = false;
            if (!sector->isCacheValid) {
                sector->cache.copyFrom(sector->bitmap);
                sector->isCacheValid = true;
            }
            view->render(&sector->bitmap, index, clip);
        } else if (!skipStatic) {
            view->render(&sector->bitmap, index, clip);
        }
    }
    if (!sector->isCacheValid) {
        sector->cache.copyFrom(sector->bitmap);
        sector->isCacheValid = true;
    }
    sector->dirtyRect = CAreaRect{};
    sector->drawList.setCount(0);
}

} // namespace

void CWindowRenderer::getRootViewSize(double& width, double& height) const {
    width = 0.0;
    height = 0.0;
    if (rootView == nullptr || rootView->area() == nullptr)
        return;
    const CAreaRect& clip = rootView->area()->clipRect();
    width = clip.width;
    height = clip.height;
}

CError CWindowRenderer::render() {
    // The pass number restarts at 1 rather than overflow.
    renderCount = renderCount == INT32_MAX ? 1 : renderCount + 1;

    // 1. The animation tick.
    if (CError error = notify(CString("render"), m_renderHint))
        return makeError(std::move(error), kReportedPath, kLineRenderNotify, fullName(), CString::empty());

    // 2. The clock and the pointer's previous position.
    advanceUiTime();
    if (CWindowSharedData* shared = sharedData.getOrNull()) {
        CHIDInfo& hid = shared->hidInfo();
        hid.trackedX = hid.x;
        hid.trackedY = hid.y;
    }

    CSectorMap* map = sectorMap;
    if (map == nullptr || map->isResizing() || rootView == nullptr)
        return nullptr;

    // 3. Layout and the redraw list, unless sectors still wait to be shown.
    if (map->paintedList().isEmpty()) {
        if (CViewArea* rootArea = rootView->area()) {
            if (CError error = CViewArea::update(rootArea)) {
                error = makeError(std::move(error), view_base_placement_sites::kReportedPath,
                                  kLinePlacementRenderLayout, rootView->fullName(), CString::empty());
                return makeError(std::move(error), kReportedPath, kLineRenderLayout, fullName(), CString::empty());
            }
            if (map->isResizing())
                return nullptr;
            if (std::unique_ptr<CAreaList> list = rootArea->graph()->takeRedrawList())
                invalidateRedrawList(map, *list);
        }
    }

    // 4. Pass one: the draw list of every dirty sector; each view's own
    // layout runs at most once per pass.
    CSectorIndexList& dirty = map->dirtyList();
    for (int32_t index : dirty)
        if (CSector* sector = map->sector(index))
            buildDrawList(sector, renderCount);

    // 5. Pass two: redraw the sectors with something to draw.
    const int32_t columns = map->columns();
    for (int32_t index : dirty) {
        CSector* sector = map->sector(index);
        if (sector == nullptr || sector->drawList.isEmpty())
            continue;
        redrawSector(sector, index, (index % columns) * kSectorSide, (index / columns) * kSectorSide);
        map->paintedList().add(index);
    }

    // 6. A pending window bound. The handle is read again: a "render"
    // listener may have closed the window.
    if (!isChildWindow && isBoundsUpdatePending) {
        isBoundsUpdatePending = 0;
        if (windowHandle != 0) {
            double width = 0.0;
            double height = 0.0;
            getRootViewSize(width, height);
            platform::windowSystem().setBounds(windowHandle, std::round(x), std::round(y), std::round(width),
                                               std::round(height), true);
        }
    }

    // 7. Show the redrawn sectors.
    if (windowHandle != 0 && columns > 0) {
        platform::WindowSystem& system = platform::windowSystem();
        for (int32_t index : map->paintedList()) {
            const platform::Rect square{(index % columns) * kSectorSide, (index / columns) * kSectorSide, kSectorSide,
                                        kSectorSide};
            system.invalidate(windowHandle, square);
        }
    }
    map->paintedList().setCount(0);
    dirty.setCount(0);
    return nullptr;
}

bool CWindowRenderer::rendersOnHostIdle() {
    // Without settings the window cannot be the host's to refresh: it renders.
    if (!isMainWindow || !isPluginVst)
        return false;
    const CGlobalSettings* settings = globalSettings.getOrNull();
    return settings != nullptr && settings->builtinRefresh();
}

bool CWindowRenderer::hasRenderWork() const {
    // A child window's bound is its parent's to set: the step leaves its
    // flag alone.
    if (isBoundsUpdatePending && !isChildWindow)
        return true;
    // An animation listens to "render" and moves at every step.
    if (CNotifyServer* server = notifyServer())
        if (server->listenerCount(fullName(), CString("render")) > 0)
            return true;
    const CSectorMap* map = sectorMap;
    if (map == nullptr || map->isResizing() || rootView == nullptr)
        return false;
    if (!map->dirtyList().isEmpty() || !map->paintedList().isEmpty())
        return true;
    const CViewArea* rootArea = rootView->area();
    return rootArea != nullptr && rootArea->graph() != nullptr && rootArea->graph()->hasPendingWork();
}

CError CWindowRenderer::renderIfNeeded() {
    if (hasRenderWork()) {
        m_restingTicks = 0;
        return render();
    }
    if (m_restingTicks < INT32_MAX)
        ++m_restingTicks;
    return nullptr;
}

void CWindowRenderer::wakeRender() {
    m_restingTicks = 0;
    if (renderTimer == nullptr || !renderTimer->isPaused() || !isWindowOpen || rendersOnHostIdle())
        return;
    // The tick is due at once: the step runs in this pump when its timers
    // are still to come, else in the next.
    CErrorPtr failed(renderTimer->resume(true)); // logged and deleted here
}

bool CWindowRenderer::isRenderResting() const { return renderTimer != nullptr && renderTimer->isPaused(); }

CError CWindowRenderer::onRenderTimer() {
    if (rendersOnHostIdle()) {
        // The host's idle renders this window: the tick has nothing to do.
        if (renderTimer != nullptr)
            renderTimer->pause();
        return nullptr;
    }
    if (CError error = renderIfNeeded())
        return makeError(std::move(error), kReportedPath, kLineRenderTimer, fullName(), CString::empty());
    if (m_restingTicks >= kRestingTicksBeforePause && renderTimer != nullptr)
        renderTimer->pause();
    return nullptr;
}

CError CWindowRenderer::onPaint(CAttrList* args) {
    CSectorMap* map = sectorMap;
    if (map == nullptr || map->isResizing() || paintDC == nullptr)
        return nullptr;
    CAreaRect update;
    if (args != nullptr) {
        update.x = args->getDouble(CString("x"));
        update.y = args->getDouble(CString("y"));
        update.width = args->getDouble(CString("width"));
        update.height = args->getDouble(CString("height"));
    }
    int32_t firstColumn = 0;
    int32_t lastColumn = -1;
    int32_t firstRow = 0;
    int32_t lastRow = -1;
    map->getSectorRange(update, firstColumn, lastColumn, firstRow, lastRow);
    if (firstColumn > lastColumn || firstRow > lastRow)
        return nullptr;

    auto* surface = static_cast<platform::PaintSurface*>(paintDC);
    double rootWidth = 0.0;
    double rootHeight = 0.0;
    getRootViewSize(rootWidth, rootHeight);
    surface->setClip(platform::Rect{0, 0, roundedSide(rootWidth), roundedSide(rootHeight)});
    for (int32_t column = firstColumn; column <= lastColumn; ++column) {
        for (int32_t row = firstRow; row <= lastRow; ++row) {
            if (CSector* sector = map->sectorAt(column, row))
                sector->bitmap.blit(*surface, column * kSectorSide, row * kSectorSide);
        }
    }
    return nullptr;
}

} // namespace brm
