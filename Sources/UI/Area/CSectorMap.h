#pragma once
// The sector map of a window: the window's picture kept as a grid of square
// sectors of 128 × 128 pixels, so that a redraw touches only the sectors and
// the area that changed.
//
// Each sector (CSector) is a window bitmap with the views whose rectangle
// covers it (keyed by z-order key), a dirty rectangle and a cache of its
// background: the sector as drawn up to, not including, its first dynamic
// view. When only dynamic views change, the render step restores the cache
// inside the dirty rectangle and draws from the first dynamic view on; a
// change of a static view below them invalidates the cache and the sector is
// drawn whole.
//
// Coordinates are window pixels; a coordinate v lies in column or row v >> 7
// after rounding to the nearest integer (halves away from zero). Sector
// (column, row) is at index row × columns + column.
//
// Terms:
//   - A rectangle (left, top, width, height) is empty when its width or
//     height is below 0.00001 or any of its numbers is not finite.
//   - The sector range of a rectangle: nothing (columns 0..-1, rows 0..-1)
//     for an empty rectangle or a map without sectors; else first column
//     max(nearest(left), 0) >> 7, last column max(nearest(left + width - 1),
//     0) >> 7, rows likewise, each lowered to the last column or row.
//   - Queueing a sector appends its index to the dirty list unless it is
//     already there; the first index of an empty list wakes the window's
//     render timer (CRenderWaker).
//   - Growing a sector's dirty rectangle by r: an empty dirty rectangle
//     becomes r, else it becomes the bounding box of both.
//   - A view is shown when its area has isVisibleInTree set. Views are
//     registered, hit-tested and found by their area's clip rectangle (the
//     visible part of the view, so content scrolled out of a viewport is
//     neither covered nor hit).
//
// Safety: sizes are limited to 0…16,384 (non-finite counts as 0), a point
// that is not finite hits nothing, indices outside the grid are ignored, a
// failed re-grid leaves the old grid whole, and a removed view is left in no
// sector.
//
// A new sector's bitmap and cache start black: uncleared heap memory (or
// another window's old sectors) is never shown.
//
// Ownership: the root view of a window owns its map; the map owns its
// sectors and never the views.
//
// Threads: UI thread only; nothing is locked.
#include "Core/Base/CArray.h"
#include "Core/Text/CErrorList.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/Bitmap/CLinearBitmapDC.h"
#include "UI/Area/CViewAreaUpdateHandler.h"

#include <cstddef>
#include <cstdint>

namespace brm {

class CRenderWaker;
class CSectorMapView;

/// The views of one key in a sector, in registration order.
using CSectorViewList = CArray<CSectorMapView*, 4>;
/// The views of a sector by z-order key, ascending. An entry stays when its
/// list empties.
using CSectorViewMap = COrderedMap<int32_t, CSectorViewList>;
/// A list of sector indices.
using CSectorIndexList = CArray<int32_t, 8>;

/// One cell of the grid. Its members go in reverse order when it is deleted:
/// the draw list, the view lists, the cache, then the bitmap.
class CSector {
public:
    CSector() = default;
    CSector(const CSector&) = delete;
    CSector& operator=(const CSector&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// The sector's picture, 128 × 128 also at the window's right and bottom
    /// edges.
    CLinearBitmapDC bitmap;
    /// Union of the rectangles to redraw, in window coordinates; empty: the
    /// sector is drawn whole (or not at all when it is not queued).
    CAreaRect dirtyRect;
    /// Whether `cache` holds the background below the first dynamic view.
    bool isCacheValid = false;
    /// The background snapshot, 128 × 128.
    CLinearBitmap cache;
    /// Every view registered in this sector; not owned.
    CSectorViewMap views;
    /// The views of one redraw in drawing order; built and emptied by the
    /// window's render step.
    CSectorViewList drawList;
};

class CSectorMap {
public:
    /// Sector side in pixels, and its bit length.
    static constexpr int32_t kSectorSize = 128;
    static constexpr int32_t kSectorShift = 7;
    /// Largest window side a re-grid takes (the window layer's limit).
    static constexpr double kMaxWindowSide = 16384.0;
    /// A rectangle narrower or lower than this is empty.
    static constexpr double kMinExtent = 0.00001;

    /// An empty map: no sectors, not resizing.
    CSectorMap() = default;
    /// Runs clear().
    ~CSectorMap();
    CSectorMap(const CSectorMap&) = delete;
    CSectorMap& operator=(const CSectorMap&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Re-grids for a window content of width × height: (nearest(width) >> 7)
    /// + 1 columns, rows likewise. The same counts change nothing (not even
    /// the resizing flag). Otherwise sets the resizing flag, keeps the old
    /// sectors that are neither in the new last column nor in the new last
    /// row (their caches made invalid, not queued), creates the others (the
    /// new last column and row always), registers the root view's tree in
    /// each new sector and queues it, in creation order, deletes the old
    /// sectors not kept and clears the flag.
    /// All new sectors are made before the grid changes: when one cannot be
    /// made, those made are deleted, the old grid stays as it was, the
    /// resizing flag stays set and the error is returned with the position
    /// line 56 (its bitmap) or 57 (its cache), then 440, of
    /// "Sources/UI/CSectorMap". rootView may be null (nothing registered).
    CError resize(CSectorMapView* rootView, double width, double height);

    /// The sector range of r (see the header comment).
    void getSectorRange(const CAreaRect& r, int32_t& firstColumn, int32_t& lastColumn, int32_t& firstRow,
                        int32_t& lastRow) const;

    /// Every sector in the range of r loses its cache and is queued; the
    /// dirty rectangles stay, as such a sector is drawn whole.
    void invalidateRect(const CAreaRect& r);
    /// For every sector in the range of r: the cache is made invalid when
    /// the view is part of it (isCachedBelow), the dirty rectangle grows by r
    /// and the sector is queued.
    void invalidateView(const CAreaRect& r, CSectorMapView* view);
    /// Moves a view's registration from the range of oldRect to that of
    /// newRect: every sector of the old range grows its dirty rectangle by
    /// oldRect and is queued; with equal ranges nothing else happens. Else
    /// sectors only in the new range register the view (once), and sectors
    /// only in the old range that hold an entry of the view's key lose their
    /// cache (when the view is part of it) or grow their dirty rectangle by
    /// oldRect, are queued and drop the view. newRect is not marked dirty:
    /// the view's own invalidation does that.
    void moveView(CSectorMapView* view, const CAreaRect& oldRect, const CAreaRect& newRect);
    /// Takes a view out: every sector in the range of r that holds an entry
    /// of the view's key loses its cache (when the view is part of it) or
    /// grows its dirty rectangle by r, is queued and drops the view; sectors
    /// without such an entry are left unqueued. Then every other occurrence
    /// of the view, in any sector and under any key, is dropped without
    /// queueing, so no sector keeps a pointer to a view that goes away.
    void removeView(CSectorMapView* view, const CAreaRect& r);
    /// The topmost view under a point: in the point's sector, the first view
    /// by descending key and, within a key, latest registration that is
    /// shown, not decorative (for a hint: or decorative with a hint text),
    /// and whose clip rectangle holds the unrounded point (left and top
    /// inclusive). For a hint the result then climbs to the nearest view,
    /// itself first, then its view parents, with a hint text (none: null).
    /// A view whose redirect target resolves answers with that target.
    /// Null for a point that is not finite, rounds to a negative coordinate
    /// or lies beyond the grid, and when nothing is hit.
    CSectorMapView* hitTest(double x, double y, bool forHint) const;
    /// Whether the view is part of the sector's cached background: it is not
    /// dynamic and, walking the sector's shown views by ascending key, it
    /// comes before the first dynamic one. False for an index outside the
    /// grid.
    bool isCachedBelow(int32_t sectorIndex, const CSectorMapView* view) const;
    /// Registers in sector (column, row) every view of the tree under `view`
    /// (the view, then each child view with a placement parent, depth first
    /// in child order) whose clip rectangle's range holds the sector, shown
    /// or not, without a duplicate test. Nothing for a sector outside the
    /// grid.
    void addViewTree(int32_t column, int32_t row, CSectorMapView* view);
    /// Deletes every sector, sets the counts to 0 and frees the storage of
    /// the dirty list, the grid and the painted list. The map can be re-grid
    /// afterwards.
    void clear();

    // --- State read and kept by the window's render step and paint -----------

    /// Set while resize re-grids and after a failed re-grid; the render step
    /// and paint do nothing while it is set.
    bool isResizing() const noexcept { return m_isResizing; }
    int32_t columns() const noexcept { return m_columns; }
    int32_t rows() const noexcept { return m_rows; }
    int32_t sectorCount() const noexcept { return m_sectors.count(); }
    /// The sector of an index; null outside the grid.
    CSector* sector(int32_t index) const noexcept;
    /// The sector at (column, row); null outside the grid.
    CSector* sectorAt(int32_t column, int32_t row) const noexcept;
    /// Sectors queued for redraw, each once, in queueing order. Indices of a
    /// grid before the last re-grid may stand in it; users skip those outside
    /// the grid.
    CSectorIndexList& dirtyList() noexcept { return m_dirtyList; }
    const CSectorIndexList& dirtyList() const noexcept { return m_dirtyList; }
    /// Sectors redrawn and not yet shown on the window.
    CSectorIndexList& paintedList() noexcept { return m_paintedList; }
    const CSectorIndexList& paintedList() const noexcept { return m_paintedList; }

    /// The window told when a sector is queued while none is (null: none).
    /// Its owner clears it before it goes; the map never owns it.
    void setRenderWaker(CRenderWaker* waker) noexcept { m_renderWaker = waker; }
    CRenderWaker* renderWaker() const noexcept { return m_renderWaker; }

private:
    /// A sector range; empty as {0, -1, 0, -1}.
    struct Range {
        int32_t firstColumn = 0;
        int32_t lastColumn = -1;
        int32_t firstRow = 0;
        int32_t lastRow = -1;

        bool holds(int32_t column, int32_t row) const noexcept {
            return column >= firstColumn && column <= lastColumn && row >= firstRow && row <= lastRow;
        }
        bool operator==(const Range&) const = default;
    };

    Range rangeOf(const CAreaRect& r) const noexcept;
    void queue(int32_t index);
    /// Drops the view from the sector under its key, marking the sector
    /// first (cache or dirty rectangle by r, queued); nothing when the key
    /// has no entry.
    void takeOut(int32_t index, CSectorMapView* view, const CAreaRect& r);

    CSectorIndexList m_paintedList;
    bool m_isResizing = false;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    CPtrArray<CSector> m_sectors;
    CSectorIndexList m_dirtyList;
    CRenderWaker* m_renderWaker = nullptr;
};

} // namespace brm
