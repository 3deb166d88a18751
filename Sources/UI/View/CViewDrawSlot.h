#pragma once
// CViewDrawSlot: a rectangle in window pixels into which a view draws, with
// its coverage of the window's 128 × 128-pixel sectors.
//
// Every view owns an array of slots: slot 0 holds the view's visible (clip)
// rectangle and clips every later slot of the view (their parent); slot 1
// holds the view's whole rectangle; controls add more. For each slot the
// view keeps the block of sectors the slot overlaps and, per sector, the
// part of the slot inside it, so drawing one sector touches only the slots
// that reach into it, each clipped to its part. update() recomputes that
// block after the slot's rectangle was set or cleared, or after a layout.
//
// Coverage (update):
//   - clippedRect is the rectangle clamped edge by edge into the parent's
//     clippedRect (all zeros when the parent's is narrower or lower than
//     kMinExtent); a slot narrower or lower than kMinExtent, before or after
//     clipping, gets tileColumns 0 and covers nothing;
//   - the edges are taken to whole pixels in two stages, to the nearest
//     tenth and then to the nearest integer, halves away from zero both
//     times (pixelEdge: 10.449 → 10, 10.45 → 11, −2.5 → −3), and edges
//     below 0 count as 0;
//   - the block runs from column left >> 7 to right >> 7,
//     rows likewise, so a right or bottom edge on a multiple of 128 adds a
//     column or row whose parts are empty;
//   - cell (column c, row r) is at (r − firstRow) × tileColumns +
//     (c − firstColumn): the slot's pixels inside the sector, relative to
//     its top-left corner (for a slot of zero pixel width or height: its
//     left and top relative to the sector, and its pixel size).
// Safety: a rectangle with a number that is not finite (or whose right or
// bottom edge is not) covers nothing and leaves clippedRect all zeros, so
// the slots it clips cover nothing either; edges are clamped to
// ±kMaxEdge (twice the largest window side) before they become integers,
// so no conversion is undefined and the cell count stays bounded.
//
// Threads: the editor's UI thread only.
#include "Core/Base/CArray.h"
#include "Core/Base/CMemoryPool.h"
#include "UI/Area/CViewAreaUpdateHandler.h"

#include <cstddef>
#include <cstdint>

namespace brm {

/// A point in whole pixels.
struct CViewPixelPoint {
    int32_t x = 0;
    int32_t y = 0;
};

/// A slot's part of one sector, in pixels relative to the sector's top-left
/// corner.
struct CDrawSlotCell {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class CViewDrawSlot {
public:
    /// Sector side in pixels and its bit length.
    static constexpr int32_t kSectorSize = 128;
    static constexpr int32_t kSectorShift = 7;
    /// Rectangles narrower or lower than this cover nothing.
    static constexpr double kMinExtent = 0.00001;
    /// Largest edge coordinate taken (twice the largest window side).
    static constexpr double kMaxEdge = 32767.0;
    /// Cells held inside the slot before the array takes a pool block.
    static constexpr int kInlineCells = 2;

    /// Every member zero, no parent; room for two cells.
    CViewDrawSlot() { cells.setCapacity(kInlineCells); }
    CViewDrawSlot(const CViewDrawSlot&) = delete;
    CViewDrawSlot& operator=(const CViewDrawSlot&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// A window coordinate taken to a whole pixel edge: clamped to
    /// ±kMaxEdge, to the nearest tenth, then to the nearest integer, halves
    /// away from zero both times.
    static int32_t pixelEdge(double v);

    /// Recomputes clippedRect and the sector block from rect and the
    /// parent's clippedRect (see the header comment). When the slot covers
    /// nothing only tileColumns (0) and clippedRect change. Never fails.
    void update();

    /// The slot that clips this one (the view's slot 0); not owned.
    CViewDrawSlot* parent = nullptr;
    /// rect clipped by the parent's clippedRect (output).
    CAreaRect clippedRect;
    /// Sector columns and rows covered; tileColumns 0: nothing (output).
    int32_t tileColumns = 0;
    int32_t tileRows = 0;
    /// The block's first sector column and row (output).
    int32_t firstColumn = 0;
    int32_t firstRow = 0;
    /// tileColumns × tileRows parts, row by row (output); the storage grows
    /// c → 2c + 1 and never shrinks.
    CArray<CDrawSlotCell, kInlineCells> cells;
    /// The slot's rectangle in window pixels, as the view set it (input).
    CAreaRect rect;
};

} // namespace brm
