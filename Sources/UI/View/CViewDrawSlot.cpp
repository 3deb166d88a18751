/*
 * Computes which window sectors a rectangle touches and which part of it falls in each. update()
 * clips against the parent's clippedRect, rounds the edges to pixels and fills the cells, so a
 * parent slot must be updated before the slots it clips.
 */
#include "UI/View/CViewDrawSlot.h"

#include "Core/Text/CString.h"

#include <algorithm>
#include <cmath>

namespace brm {
namespace {

double clampInto(double v, double low, double high) { return v < low ? low : (v > high ? high : v); }

int32_t clampInto(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }

} // namespace

// Rounding in two stages can differ from rounding once: 2.46 becomes 24.6, then 25, then 2.5, and
// ends as 3 rather than 2. A non-finite value would pass the clamp, so update() rejects those
// first.
int32_t CViewDrawSlot::pixelEdge(double v) {
    if (v < -kMaxEdge)
        v = -kMaxEdge;
    else if (v > kMaxEdge)
        v = kMaxEdge;
    return int32_t(roundNearest(roundNearest(v * 10.0) * 0.1));
}

void CViewDrawSlot::update() {
    clippedRect = rect;
    const double ownRight = rect.x + rect.width;
    const double ownBottom = rect.y + rect.height;
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(ownRight) || !std::isfinite(ownBottom)) {
        // Nothing is covered, and slots clipped by this one see an empty
        // rectangle instead of a non-finite one.
        clippedRect = CAreaRect{};
        tileColumns = 0;
        return;
    }
    if (rect.width < kMinExtent || rect.height < kMinExtent) {
        tileColumns = 0;
        return;
    }
    if (parent != nullptr) {
        const CAreaRect& p = parent->clippedRect;
        if (p.width < kMinExtent || p.height < kMinExtent) {
            clippedRect = CAreaRect{};
        } else {
            // Clamping both edges makes a slot outside its parent collapse: with x from 200 to 250
            // and a parent from 0 to 100, both edges become 100 and the width 0, which the extent
            // check below turns into no coverage.
            const double left = clampInto(rect.x, p.x, p.x + p.width);
            const double right = clampInto(ownRight, p.x, p.x + p.width);
            const double top = clampInto(rect.y, p.y, p.y + p.height);
            const double bottom = clampInto(ownBottom, p.y, p.y + p.height);
            clippedRect = CAreaRect{left, top, right - left, bottom - top};
        }
    }
    if (!(clippedRect.width >= kMinExtent) || !(clippedRect.height >= kMinExtent)) {
        tileColumns = 0;
        return;
    }

    // Edges left of or above the window count as 0.
    const int32_t left = std::max(pixelEdge(clippedRect.x), 0);
    const int32_t top = std::max(pixelEdge(clippedRect.y), 0);
    const int32_t right = std::max(pixelEdge(clippedRect.x + clippedRect.width), 0);
    const int32_t bottom = std::max(pixelEdge(clippedRect.y + clippedRect.height), 0);

    firstColumn = left >> kSectorShift;
    firstRow = top >> kSectorShift;
    const int32_t lastColumn = right >> kSectorShift;
    const int32_t lastRow = bottom >> kSectorShift;
    tileColumns = lastColumn - firstColumn + 1;
    tileRows = lastRow - firstRow + 1;
    // Edges lie in 0 to 32767 here, so columns and rows run from 0 to 255 at most and the count
    // cannot exceed 65536.
    cells.setCount(tileColumns * tileRows);

    const int32_t pixelWidth = right - left;
    const int32_t pixelHeight = bottom - top;
    for (int32_t c = firstColumn; c <= lastColumn; ++c) {
        const int32_t x0 = c * kSectorSize;
        for (int32_t r = firstRow; r <= lastRow; ++r) {
            const int32_t y0 = r * kSectorSize;
            CDrawSlotCell& cell = cells[(r - firstRow) * tileColumns + (c - firstColumn)];
            if (pixelWidth != 0 && pixelHeight != 0) {
                // For a slot from 100 to 300, columns 0 to 2 get x 100, 0, 0 and widths 28, 128,
                // 44.
                const int32_t partLeft = clampInto(left, x0, x0 + kSectorSize);
                const int32_t partRight = clampInto(right, x0, x0 + kSectorSize);
                const int32_t partTop = clampInto(top, y0, y0 + kSectorSize);
                const int32_t partBottom = clampInto(bottom, y0, y0 + kSectorSize);
                cell = CDrawSlotCell{partLeft - x0, partTop - y0, partRight - partLeft, partBottom - partTop};
            } else {
                // A slot can pass the extent check and still round to no pixels, such as 10.0 to
                // 10.2. Its cells keep the full pixel size, unclipped, and offsets can be
                // negative: with top 100 and bottom 300, row 1 gets y −28 and height 200.
                cell = CDrawSlotCell{left - x0, top - y0, pixelWidth, pixelHeight};
            }
        }
    }
}

} // namespace brm
