#include "UI/Area/CSectorMap.h"

#include "UI/Area/CRenderWaker.h"
#include "UI/Area/CSectorMapView.h"
#include "UI/Area/CViewArea.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace brm {

namespace {

const char* const kPath = "Sources/UI/CSectorMap";
constexpr int32_t kLineSectorBitmap = 56;
constexpr int32_t kLineSectorCache = 57;
constexpr int32_t kLineResize = 440;

bool isEmptyRect(const CAreaRect& r) {
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
        return true;
    return !(r.width >= CSectorMap::kMinExtent) || !(r.height >= CSectorMap::kMinExtent);
}

/// The column or row of a coordinate: max(nearest(v), 0) >> 7, lowered to
/// count - 1 when it reaches count. Worked in doubles so that no coordinate
/// can overflow an integer.
int32_t sectorOf(double v, int32_t count) {
    double n = std::round(v); // halves away from zero
    if (!(n > 0.0))
        return 0;
    if (n >= double(count) * CSectorMap::kSectorSize)
        return count - 1;
    return int32_t(n) >> CSectorMap::kSectorShift;
}

/// A side of the window: not finite or negative counts as 0, larger than
/// the window layer allows as its limit; then its sector count.
int32_t sectorCountFor(double side) {
    if (!std::isfinite(side) || side < 0.0)
        side = 0.0;
    if (side > CSectorMap::kMaxWindowSide)
        side = CSectorMap::kMaxWindowSide;
    return (int32_t(std::round(side)) >> CSectorMap::kSectorShift) + 1;
}

void growDirty(CSector& s, const CAreaRect& r) {
    if (isEmptyRect(s.dirtyRect)) {
        s.dirtyRect = r;
        return;
    }
    if (isEmptyRect(r))
        return;
    CAreaRect& d = s.dirtyRect;
    double left = std::fmin(d.x, r.x);
    double top = std::fmin(d.y, r.y);
    double right = std::fmax(d.x + d.width, r.x + r.width);
    double bottom = std::fmax(d.y + d.height, r.y + r.height);
    d = CAreaRect{left, top, right - left, bottom - top};
}

bool holds(const CSectorViewList& list, const CSectorMapView* view) {
    for (CSectorMapView* v : list) {
        if (v == view)
            return true;
    }
    return false;
}

void removeFirst(CSectorViewList& list, const CSectorMapView* view) {
    for (int32_t i = 0; i < list.count(); ++i) {
        if (list[i] == view) {
            list.removeAt(i);
            return;
        }
    }
}

void removeEvery(CSectorViewList& list, const CSectorMapView* view) {
    for (int32_t i = list.count() - 1; i >= 0; --i) {
        if (list[i] == view)
            list.removeAt(i);
    }
}

bool isShown(const CSectorMapView* view) {
    const CViewArea* area = view->sectorArea();
    return area != nullptr && area->isVisibleInTree();
}

/// Whether the view's clip rectangle holds the point: left and top
/// inclusive, right and bottom exclusive.
bool clipHolds(const CSectorMapView* view, double x, double y) {
    const CViewArea* area = view->sectorArea();
    if (area == nullptr)
        return false;
    const CAreaRect& r = area->clipRect();
    return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

/// The in-order predecessor of a node of the sector's view map, or null
/// before the first.
const CSectorViewMap::Node* predecessor(const CSectorViewMap& map, const CSectorViewMap::Node* n) {
    const COrderedMapNode* header = map.header();
    const COrderedMapNode* p = n;
    if (p->left != header) {
        p = p->left;
        while (p->right != header)
            p = p->right;
        return static_cast<const CSectorViewMap::Node*>(p);
    }
    const COrderedMapNode* parent = p->parent;
    while (parent != nullptr && p == parent->left) {
        p = parent;
        parent = parent->parent;
    }
    return static_cast<const CSectorViewMap::Node*>(parent);
}

const CSectorViewMap::Node* lastNode(const CSectorViewMap& map) {
    if (map.isEmpty())
        return nullptr;
    const COrderedMapNode* header = map.header();
    const COrderedMapNode* p = map.root();
    while (p->right != header)
        p = p->right;
    return static_cast<const CSectorViewMap::Node*>(p);
}

/// Sets every byte of a bitmap's pixels to 0.
void clearPixels(CLinearBitmap& bitmap) {
    if (bitmap.pixels() != nullptr)
        std::memset(bitmap.pixels(), 0, size_t(bitmap.stride()) * size_t(bitmap.height()));
}

/// Makes one sector with both bitmaps, or returns the error with the
/// position of the bitmap that failed.
CError makeSector(std::unique_ptr<CSector>& out) {
    out = nullptr;
    std::unique_ptr<CSector> s(new CSector);
    if (CError e = s->bitmap.resize(CSectorMap::kSectorSize, CSectorMap::kSectorSize)) {
        s.reset();
        return makeError(std::move(e), CString(kPath), kLineSectorBitmap, CString::empty(), CString::empty());
    }
    if (CError e = s->cache.resize(CSectorMap::kSectorSize, CSectorMap::kSectorSize)) {
        s.reset();
        return makeError(std::move(e), CString(kPath), kLineSectorCache, CString::empty(), CString::empty());
    }
    // New pixels come uncleared from the heap and may hold another window's
    // sectors: a sector starts black, so that whatever no view paints shows
    // nothing stale.
    clearPixels(s->bitmap);
    clearPixels(s->cache);
    out = std::move(s);
    return nullptr;
}

} // namespace

CSectorMap::~CSectorMap() { clear(); }

CSector* CSectorMap::sector(int32_t index) const noexcept {
    if (index < 0 || index >= m_sectors.count())
        return nullptr;
    return m_sectors[index];
}

CSector* CSectorMap::sectorAt(int32_t column, int32_t row) const noexcept {
    if (column < 0 || column >= m_columns || row < 0 || row >= m_rows)
        return nullptr;
    return m_sectors[row * m_columns + column];
}

CSectorMap::Range CSectorMap::rangeOf(const CAreaRect& r) const noexcept {
    Range range;
    if (isEmptyRect(r) || m_columns <= 0 || m_rows <= 0)
        return range;
    range.firstColumn = sectorOf(r.x, m_columns);
    range.lastColumn = sectorOf(r.x + r.width - 1.0, m_columns);
    range.firstRow = sectorOf(r.y, m_rows);
    range.lastRow = sectorOf(r.y + r.height - 1.0, m_rows);
    return range;
}

void CSectorMap::getSectorRange(const CAreaRect& r, int32_t& firstColumn, int32_t& lastColumn, int32_t& firstRow,
                                int32_t& lastRow) const {
    Range range = rangeOf(r);
    firstColumn = range.firstColumn;
    lastColumn = range.lastColumn;
    firstRow = range.firstRow;
    lastRow = range.lastRow;
}

void CSectorMap::queue(int32_t index) {
    for (int32_t queued : m_dirtyList) {
        if (queued == index)
            return;
    }
    m_dirtyList.add(index);
    if (m_dirtyList.count() == 1 && m_renderWaker != nullptr)
        m_renderWaker->wakeRender();
}

bool CSectorMap::isCachedBelow(int32_t sectorIndex, const CSectorMapView* view) const {
    const CSector* s = sector(sectorIndex);
    if (s == nullptr || view == nullptr || view->isDynamic())
        return false;
    for (auto it = s->views.begin(); !it.atEnd(); it.next()) {
        for (CSectorMapView* v : it->value) {
            if (!isShown(v))
                continue;
            if (v->isDynamic())
                return false;
            if (v == view)
                return true;
        }
    }
    return false;
}

void CSectorMap::invalidateRect(const CAreaRect& r) {
    Range range = rangeOf(r);
    for (int32_t c = range.firstColumn; c <= range.lastColumn; ++c) {
        for (int32_t row = range.firstRow; row <= range.lastRow; ++row) {
            int32_t index = row * m_columns + c;
            m_sectors[index]->isCacheValid = false;
            queue(index);
        }
    }
}

void CSectorMap::invalidateView(const CAreaRect& r, CSectorMapView* view) {
    Range range = rangeOf(r);
    for (int32_t c = range.firstColumn; c <= range.lastColumn; ++c) {
        for (int32_t row = range.firstRow; row <= range.lastRow; ++row) {
            int32_t index = row * m_columns + c;
            CSector& s = *m_sectors[index];
            if (isCachedBelow(index, view))
                s.isCacheValid = false;
            growDirty(s, r);
            queue(index);
        }
    }
}

void CSectorMap::takeOut(int32_t index, CSectorMapView* view, const CAreaRect& r) {
    CSector& s = *m_sectors[index];
    CSectorViewMap::Node* entry = s.views.find(view->zOrderKey());
    if (entry == nullptr)
        return;
    if (isCachedBelow(index, view))
        s.isCacheValid = false;
    else
        growDirty(s, r);
    queue(index);
    removeFirst(entry->value, view);
}

void CSectorMap::moveView(CSectorMapView* view, const CAreaRect& oldRect, const CAreaRect& newRect) {
    if (view == nullptr)
        return;
    Range from = rangeOf(oldRect);
    Range to = rangeOf(newRect);
    for (int32_t c = from.firstColumn; c <= from.lastColumn; ++c) {
        for (int32_t row = from.firstRow; row <= from.lastRow; ++row) {
            int32_t index = row * m_columns + c;
            growDirty(*m_sectors[index], oldRect);
            queue(index);
        }
    }
    if (from == to)
        return;
    for (int32_t c = to.firstColumn; c <= to.lastColumn; ++c) {
        for (int32_t row = to.firstRow; row <= to.lastRow; ++row) {
            if (from.holds(c, row))
                continue;
            CSectorViewList& list = m_sectors[row * m_columns + c]->views.getOrAdd(view->zOrderKey())->value;
            if (!holds(list, view))
                list.add(view);
        }
    }
    for (int32_t c = from.firstColumn; c <= from.lastColumn; ++c) {
        for (int32_t row = from.firstRow; row <= from.lastRow; ++row) {
            if (!to.holds(c, row))
                takeOut(row * m_columns + c, view, oldRect);
        }
    }
}

void CSectorMap::removeView(CSectorMapView* view, const CAreaRect& r) {
    if (view == nullptr)
        return;
    Range range = rangeOf(r);
    for (int32_t c = range.firstColumn; c <= range.lastColumn; ++c) {
        for (int32_t row = range.firstRow; row <= range.lastRow; ++row)
            takeOut(row * m_columns + c, view, r);
    }
    // The rectangle given may not be the one the view was registered under
    // (its box changed without a move, or its key's entry was elsewhere):
    // drop every remaining occurrence so that no sector keeps the pointer.
    for (CSector* s : m_sectors) {
        for (auto it = s->views.begin(); !it.atEnd(); it.next())
            removeEvery(it->value, view);
    }
}

CSectorMapView* CSectorMap::hitTest(double x, double y, bool forHint) const {
    if (!std::isfinite(x) || !std::isfinite(y))
        return nullptr;
    double px = std::round(x);
    double py = std::round(y);
    if (px < 0.0 || py < 0.0 || px >= double(m_columns) * kSectorSize || py >= double(m_rows) * kSectorSize)
        return nullptr;
    const CSector* s = sectorAt(int32_t(px) >> kSectorShift, int32_t(py) >> kSectorShift);
    if (s == nullptr)
        return nullptr;

    CSectorMapView* hit = nullptr;
    for (const CSectorViewMap::Node* n = lastNode(s->views); n != nullptr && hit == nullptr;
         n = predecessor(s->views, n)) {
        const CSectorViewList& list = n->value;
        for (int32_t i = list.count() - 1; i >= 0; --i) {
            CSectorMapView* v = list[i];
            if (!isShown(v))
                continue;
            if (v->isDecorative() && !(forHint && !v->hintText().isEmpty()))
                continue;
            if (clipHolds(v, x, y)) {
                hit = v;
                break;
            }
        }
    }
    if (hit == nullptr)
        return nullptr;
    if (forHint) {
        while (hit != nullptr && hit->hintText().isEmpty())
            hit = hit->viewParent();
        if (hit == nullptr)
            return nullptr;
    }
    if (CSectorMapView* target = hit->redirectTarget())
        return target;
    return hit;
}

void CSectorMap::addViewTree(int32_t column, int32_t row, CSectorMapView* view) {
    if (view == nullptr || column < 0 || column >= m_columns || row < 0 || row >= m_rows)
        return;
    CSector& s = *m_sectors[row * m_columns + column];
    // Depth first in child order, on a stack of its own so that deep trees
    // need no deep recursion: children are pushed last to first.
    CArray<CSectorMapView*, 16> stack;
    stack.add(view);
    while (!stack.isEmpty()) {
        CSectorMapView* v = stack[stack.count() - 1];
        stack.setCount(stack.count() - 1);
        const CViewArea* area = v->sectorArea();
        if (area != nullptr && rangeOf(area->clipRect()).holds(column, row))
            s.views.getOrAdd(v->zOrderKey())->value.add(v);
        for (int32_t i = v->childCount() - 1; i >= 0; --i) {
            CSectorMapView* child = v->childView(i);
            if (child != nullptr && child->hasPlacementParent())
                stack.add(child);
        }
    }
}

CError CSectorMap::resize(CSectorMapView* rootView, double width, double height) {
    const int32_t columns = sectorCountFor(width);
    const int32_t rows = sectorCountFor(height);
    if (columns == m_columns && rows == m_rows)
        return nullptr;
    m_isResizing = true;

    // The old sector at (c, r) is kept when it lies in neither the new last
    // column nor the new last row; every other slot gets a new sector. All
    // of them are made before anything of the old grid changes.
    const int32_t oldColumns = m_columns;
    const int32_t oldRows = m_rows;
    auto kept = [&](int32_t c, int32_t r) { return c < oldColumns && r < oldRows && c < columns - 1 && r < rows - 1; };

    CArray<CSector*, 4> grid;
    grid.setCount(columns * rows);
    CSectorIndexList created;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            int32_t index = r * columns + c;
            if (kept(c, r)) {
                grid[index] = m_sectors[r * oldColumns + c];
                continue;
            }
            std::unique_ptr<CSector> s;
            if (CError e = makeSector(s)) {
                for (int32_t made : created) {
                    std::unique_ptr<CSector> gone(grid[made]);
                }
                return makeError(std::move(e), CString(kPath), kLineResize, CString::empty(), CString::empty());
            }
            grid[index] = s.release();
            created.add(index);
        }
    }

    // Success from here on: the kept sectors lose their caches, the others
    // of the old grid go, the new grid takes their place.
    for (int32_t r = 0; r < oldRows; ++r) {
        for (int32_t c = 0; c < oldColumns; ++c) {
            CSector* old = m_sectors[r * oldColumns + c];
            if (kept(c, r)) {
                old->isCacheValid = false;
            } else {
                std::unique_ptr<CSector> gone(old);
            }
        }
    }
    // The grid's pointers replace the old ones (copied as plain pointers:
    // the kept sectors are in both, the others are gone).
    m_sectors.CArray<CSector*, 4>::operator=(grid);
    m_columns = columns;
    m_rows = rows;
    for (int32_t index : created) {
        addViewTree(index % columns, index / columns, rootView);
        queue(index);
    }
    m_isResizing = false;
    return nullptr;
}

void CSectorMap::clear() {
    m_sectors.deleteAll();
    m_columns = 0;
    m_rows = 0;
    m_dirtyList.setCount(0);
    m_dirtyList.setCapacity(0);
    m_sectors.setCount(0);
    m_sectors.setCapacity(0);
    m_paintedList.setCount(0);
    m_paintedList.setCapacity(0);
}

} // namespace brm
