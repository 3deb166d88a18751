// The layout pass and the rectangle update of view areas: the pass drains
// the graph's arrange, pending-update and relayout lists cycle by cycle;
// the update derives each area's total and clip rectangles from its cells,
// clips them by its ancestors and reports a change to the view.
#include "UI/Area/CViewArea.h"

#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CString.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>

namespace brm {

namespace {

// Source positions of the pass and the update.
const CString& positionPath() {
    static const CString path("Sources/UI/CViewArea");
    return path;
}

CError addPosition(CError error, int32_t line) {
    return makeError(std::move(error), positionPath(), line, CString::empty(), CString::empty());
}

constexpr int32_t kLineUpdate = 931;
constexpr int32_t kLineUpdateStep = 1728;
constexpr int32_t kLineCycleAfterUpdate = 1747;
constexpr int32_t kLineRelayoutStep = 1763;
constexpr int32_t kLineCycleAfterRelayout = 1766;
constexpr int32_t kLineInvisibleReport = 2874;
constexpr int32_t kLineScrollingWalk = 2970;
constexpr int32_t kLineAncestorWalk = 2975;
constexpr int32_t kLineVisibleReport = 2996;
constexpr int32_t kLineAncestorUpdate = 1540;
constexpr int32_t kLineAncestorDeeper = 1591;
constexpr int32_t kLineScrollingAncestorUpdate = 1622;
constexpr int32_t kLineScrollingDeeper = 1673;

constexpr double kEmptyBelow = 0.00001;

bool isEmpty(const CAreaRect& r) { return r.width < kEmptyBelow || r.height < kEmptyBelow; }

/// Clips r by k: an empty r stays, an empty k makes r zero, else each
/// edge of r is clamped into k.
void clipInto(CAreaRect& r, const CAreaRect& k) {
    if (isEmpty(r))
        return;
    if (isEmpty(k)) {
        r = CAreaRect{};
        return;
    }
    auto clamp = [](double v, double lo, double hi) { return std::min(std::max(v, lo), hi); };
    const double left = clamp(r.x, k.x, k.x + k.width);
    const double right = clamp(r.x + r.width, k.x, k.x + k.width);
    const double top = clamp(r.y, k.y, k.y + k.height);
    const double bottom = clamp(r.y + r.height, k.y, k.y + k.height);
    r = CAreaRect{left, top, right - left, bottom - top};
}

/// The spreads widen a rectangle that is not empty; each pair is summed
/// in floats first.
void spread(CAreaRect& r, float left, float top, float right, float bottom) {
    if (isEmpty(r))
        return;
    r.x -= double(left);
    r.y -= double(top);
    r.width += double(left + right);
    r.height += double(top + bottom);
}

bool differs(const CAreaRect& a, const CAreaRect& b) {
    return std::fabs(a.x - b.x) > DBL_EPSILON || std::fabs(a.y - b.y) > DBL_EPSILON ||
           std::fabs(a.width - b.width) > DBL_EPSILON || std::fabs(a.height - b.height) > DBL_EPSILON;
}

/// Keeps the graph alive while the layout code runs handlers that may
/// destroy every area of the tree.
class GraphHold {
public:
    explicit GraphHold(CAreaGraph* graph) : m_graph(graph) { m_graph->addAreaRef(); }
    ~GraphHold() { m_graph->releaseAreaRef(); }
    GraphHold(const GraphHold&) = delete;
    GraphHold& operator=(const GraphHold&) = delete;

private:
    CAreaGraph* m_graph;
};

/// A variable naming an area, cleared when a handler destroys that area.
class WatchedArea {
public:
    WatchedArea(CAreaGraph* graph, CViewArea* area) : m_graph(graph), m_area(area) { m_graph->watch(&m_area); }
    ~WatchedArea() { m_graph->unwatch(&m_area); }
    WatchedArea(const WatchedArea&) = delete;
    WatchedArea& operator=(const WatchedArea&) = delete;
    CViewArea* get() const noexcept { return m_area; }

private:
    CAreaGraph* m_graph;
    CViewArea* m_area;
};

/// A list taken from the graph for one step of a cycle; known to the graph
/// (destroyed areas leave it as null entries) until it is deleted.
class DetachedList {
public:
    DetachedList(CAreaGraph* graph, std::unique_ptr<CAreaList> list) : m_graph(graph), m_list(std::move(list)) {
        m_graph->holdDetached(m_list.get());
    }
    /// The graph forgets the list before the member deletes it.
    ~DetachedList() { m_graph->releaseDetached(m_list.get()); }
    DetachedList(const DetachedList&) = delete;
    DetachedList& operator=(const DetachedList&) = delete;
    int32_t count() const noexcept { return m_list->count(); }
    CViewArea* at(int32_t i) const noexcept { return (*m_list)[i]; }

private:
    CAreaGraph* m_graph;
    std::unique_ptr<CAreaList> m_list;
};

bool hasWork(const CAreaList* list) { return list != nullptr && list->count() > 0; }

} // namespace

// --- Clipping by ancestors -------------------------------------------------------------

void CViewArea::clipByParent(const CViewArea* area, const CViewArea* parent, CAreaRect& rect) {
    CAreaRect box = parent->m_totalRect;
    if (area->m_placement != kPlacementOverlay) {
        const double left = parent->value(kInnerBorderLeft);
        const double top = parent->value(kInnerBorderTop);
        box.x += left;
        box.y += top;
        box.width = (box.width - left) - double(parent->value(kInnerBorderRight));
        box.height = (box.height - top) - double(parent->value(kInnerBorderBottom));
    }
    if (!area->m_isInScroller || !parent->m_isScrollable) {
        clipInto(rect, box);
        clipInto(rect, parent->m_clipRect);
        return;
    }
    // A scroller child shows over the strip of the parent's scroller bars.
    CAreaRect widened = parent->m_clipRect;
    widened.width += double(parent->value(kScrollerWidth));
    widened.height += double(parent->value(kScrollerHeight));
    clipInto(rect, widened);
}

bool CViewArea::startWalk(CViewArea* area, CAreaRect& rect, bool& restart, int32_t line, CError& error) {
    // A window overlay is clipped by the window alone.
    if (area->m_placement == kPlacementWindowOverlay) {
        clipInto(rect, area->m_root->m_clipRect);
        return true;
    }
    CViewArea* parent = area->m_parent;
    if (parent == nullptr)
        return true;
    if (parent->m_isUpdatePending) {
        // The parent comes first. Its handler may move or destroy areas of
        // this walk, so the walk ends here and the caller computes again
        // from the ancestors' new rectangles (the rest of this walk would
        // be thrown away by that restart).
        restart = true;
        if (CError e = updateArea(area, parent))
            error = addPosition(std::move(e), line);
        return true;
    }
    return false;
}

CError CViewArea::clipByAncestors(CViewArea* area, CAreaRect& rect, int32_t levels, bool& restart) {
    CError error = nullptr;
    if (startWalk(area, rect, restart, kLineAncestorUpdate, error))
        return error;
    const CViewArea* parent = area->m_parent;
    if (!parent->m_isVisibleInTree) {
        if (levels <= 0)
            rect = CAreaRect{};
        return nullptr;
    }
    if (levels <= 0)
        clipByParent(area, parent, rect);
    if (CError e = clipByAncestors(area->m_parent, rect, levels > 0 ? levels - 1 : 0, restart))
        return addPosition(std::move(e), kLineAncestorDeeper);
    return nullptr;
}

CError CViewArea::clipByScrollingAncestors(CViewArea* area, CAreaRect& rect, bool& restart) {
    CError error = nullptr;
    if (startWalk(area, rect, restart, kLineScrollingAncestorUpdate, error))
        return error;
    const CViewArea* parent = area->m_parent;
    if (!parent->m_isVisibleInTree)
        return nullptr;
    if (parent->m_isScrollable)
        clipByParent(area, parent, rect);
    if (CError e = clipByScrollingAncestors(area->m_parent, rect, restart))
        return addPosition(std::move(e), kLineScrollingDeeper);
    return nullptr;
}

// --- The rectangle update ----------------------------------------------------------------

CError CViewArea::updateArea(CViewArea* /*context*/, CViewArea* area) {
    CAreaGraph* graph = area->m_graph;
    GraphHold hold(graph);
    WatchedArea self(graph, area);

    CAreaRect clip;
    CAreaRect total;
    for (;;) {
        area = self.get();
        if (area == nullptr)
            return nullptr; // destroyed by an ancestor's handler
        // 1. An invisible area reports zero rectangles at every update.
        if (!area->m_isVisibleInTree) {
            area->m_totalRect = CAreaRect{};
            if (area->m_handler == nullptr)
                return nullptr;
            if (CError e = area->m_handler->handleViewAreaUpdate(CAreaRect{}, CAreaRect{}))
                return addPosition(std::move(e), kLineInvisibleReport);
            return nullptr;
        }

        // 2. The box; a scrollable area's total is its scrolled content.
        const double x = area->value(kX);
        const double y = area->value(kY);
        const double width = area->value(kWidth);
        const double height = area->value(kHeight);
        clip = CAreaRect{x, y, width, height};
        total = clip;
        if (area->m_isScrollable) {
            const double w = width - double(area->value(kScrollerWidth));
            const double h = height - double(area->value(kScrollerHeight));
            const double ratioX = area->value(kRatioX);
            const double ratioY = area->value(kRatioY);
            clip = CAreaRect{x, y, w, h};
            total = CAreaRect{x - double(area->value(kOffsetX)) * w / ratioX,
                              y - double(area->value(kOffsetY)) * h / ratioY, w / ratioX, h / ratioY};
        }

        // 3. Spreads.
        spread(clip, area->m_spreadLeft, area->m_spreadTop, area->m_spreadRight, area->m_spreadBottom);
        spread(total, area->m_spreadLeft, area->m_spreadTop, area->m_spreadRight, area->m_spreadBottom);

        // 4. Clipping by the ancestors the unclip level names.
        bool restart = false;
        const int32_t level = area->m_unclipLevel;
        if (level == -2) {
            clipInto(clip, area->m_root->m_clipRect);
        } else if (level == -1) {
            if (CError e = clipByScrollingAncestors(area, clip, restart))
                return addPosition(std::move(e), kLineScrollingWalk);
        } else {
            if (CError e = clipByAncestors(area, clip, level < 0 ? 0 : level, restart))
                return addPosition(std::move(e), kLineAncestorWalk);
        }
        // 5. An ancestor was brought up to date: again with its new
        //    rectangles.
        if (!restart)
            break;
    }

    // 6. Report a change, or when asked to.
    if (area->m_isForcedReport || differs(total, area->m_totalRect) || differs(clip, area->m_clipRect)) {
        area->m_totalRect = total;
        area->m_clipRect = clip;
        area->m_isForcedReport = false;
        if (area->m_handler != nullptr) {
            if (CError e = area->m_handler->handleViewAreaUpdate(total, clip))
                return addPosition(std::move(e), kLineVisibleReport);
            area = self.get();
            if (area == nullptr)
                return nullptr; // the handler destroyed its own area
        }
        graph->addToRedrawList(area);
    }
    // 7. Done for this cycle.
    area->m_isUpdatePending = false;
    return nullptr;
}

// --- The layout pass -----------------------------------------------------------------------

CError CViewArea::update(CViewArea* area) {
    if (CError e = layout(area))
        return addPosition(std::move(e), kLineUpdate);
    return nullptr;
}

CError CViewArea::layout(CViewArea* area) {
    CAreaGraph* graph = area->m_graph;
    GraphHold hold(graph);
    // Why each cycle after the first started, for the trail of an error.
    int32_t startedBy[kMaxLayoutCycles];
    int32_t cycles = 0;

    auto fail = [&](CError error) {
        for (int32_t i = cycles - 1; i >= 1; --i)
            error = addPosition(std::move(error), startedBy[i]);
        return error;
    };

    for (;;) {
        if (cycles == kMaxLayoutCycles) {
            char line[96];
            std::snprintf(line, sizeof line, "Layout pass stopped after %d cycles; the rest waits for the next pass",
                          int(kMaxLayoutCycles));
            debugLog(CString(line));
            return nullptr;
        }
        ++cycles;

        // 1. Arrange.
        if (hasWork(graph->arrangeList())) {
            DetachedList list(graph, graph->takeArrangeList());
            for (int32_t i = 0; i < list.count(); ++i) {
                if (CViewArea* a = list.at(i))
                    a->arrange();
            }
        }

        // 2. Update.
        if (hasWork(graph->pendingUpdateList())) {
            DetachedList list(graph, graph->takePendingUpdateList());
            for (int32_t i = 0; i < list.count(); ++i) {
                if (CViewArea* a = list.at(i))
                    a->m_isUpdatePending = true;
            }
            for (int32_t i = 0; i < list.count(); ++i) {
                CViewArea* a = list.at(i);
                if (a == nullptr || !a->m_isUpdatePending)
                    continue;
                if (CError e = updateArea(area, a))
                    return fail(addPosition(std::move(e), kLineUpdateStep));
            }
        }
        if (hasWork(graph->pendingUpdateList())) {
            if (cycles < kMaxLayoutCycles)
                startedBy[cycles] = kLineCycleAfterUpdate;
            continue;
        }

        // 3. Relayout.
        if (hasWork(graph->relayoutList())) {
            DetachedList list(graph, graph->takeRelayoutList());
            for (int32_t i = 0; i < list.count(); ++i) {
                CViewArea* a = list.at(i);
                if (a == nullptr || a->m_handler == nullptr)
                    continue;
                if (CError e = a->m_handler->handleViewAreaRelayout())
                    return fail(addPosition(std::move(e), kLineRelayoutStep));
            }
            if (cycles < kMaxLayoutCycles)
                startedBy[cycles] = kLineCycleAfterRelayout;
            continue;
        }

        // 4. Nothing asked for another cycle.
        return nullptr;
    }
}

} // namespace brm
