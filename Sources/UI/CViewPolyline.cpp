// CView::drawPolyline: curves of graphs and the control surface, stroked
// into the sector being rendered.
#include "UI/CView.h"

#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "UI/CLinearBitmap.h"
#include "UI/CViewDrawSlot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brm {

namespace {

/// Largest half brush width taken (a brush wider than any window).
constexpr double kMaxHalfWidth = 65536.0;

int64_t clampEdge(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

void CView::drawPolyline(const CStrokePoint* points, int32_t count, double opacity, const CColor* color,
                         uint32_t level, bool pixelSpaced) {
    if (m_brush == nullptr || points == nullptr || count <= 0 || color == nullptr || m_renderTarget == nullptr)
        return;
    if (m_baseSlotIndex < 0 || m_baseSlotIndex >= m_drawSlots.count())
        return;
    const CViewDrawSlot& slot = *m_drawSlots[m_baseSlotIndex];
    const CViewPixelRect& clip = m_renderClip;
    if (clip.width <= 0 || clip.height <= 0 || slot.tileColumns == 0)
        return;
    const int64_t column = int64_t(m_tileColumn) - slot.firstColumn;
    const int64_t row = int64_t(m_tileRow) - slot.firstRow;
    if (column < 0 || column >= slot.tileColumns || row < 0 || row >= slot.tileRows)
        return;
    const int64_t cellIndex = row * slot.tileColumns + column;
    if (cellIndex >= slot.cells.count())
        return;
    const CDrawSlotCell& cell = slot.cells[int32_t(cellIndex)];
    if (cell.width <= 0 || cell.height <= 0)
        return;

    // The slot's part of the sector, each edge clamped into the render clip.
    const int64_t clipLeft = clip.x;
    const int64_t clipRight = int64_t(clip.x) + clip.width;
    const int64_t clipTop = clip.y;
    const int64_t clipBottom = int64_t(clip.y) + clip.height;
    const int64_t left = clampEdge(cell.x, clipLeft, clipRight);
    const int64_t right = clampEdge(int64_t(cell.x) + cell.width, clipLeft, clipRight);
    const int64_t top = clampEdge(cell.y, clipTop, clipBottom);
    const int64_t bottom = clampEdge(int64_t(cell.y) + cell.height, clipTop, clipBottom);
    const CPixelRect drawRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};

    // Points one per pixel column: pass only those within half the brush
    // (and a pixel or two) of the part, in window pixels.
    int64_t skip = 0;
    int64_t used = count;
    if (pixelSpaced) {
        const double width = m_brush->nominalWidth();
        const double halfWidth = std::isfinite(width) && width > 0.0 ? std::min(width * 0.5, kMaxHalfWidth) : 0.0;
        const int64_t half = int64_t(std::ceil(halfWidth));
        const int64_t originX = m_tileOrigin.x;
        const int64_t rightLimit = right + originX + half + 2;
        const int64_t leftLimit = left + originX - (half + 1);
        const double firstX = points[0].x;
        if (!std::isfinite(firstX))
            return;
        const double floored = std::floor(firstX);
        if (floored >= double(rightLimit))
            return;
        if (floored < double(leftLimit) && double(leftLimit) - floored >= double(used))
            return; // every point lies left of the limit
        const int64_t first = int64_t(floored); // within count of the limits here
        if (first < leftLimit) {
            skip = leftLimit - first;
            used -= skip;
            if (used <= 0)
                return;
        }
        if (first + skip + used > rightLimit)
            used = rightLimit - (first + skip);
        if (used <= 0)
            return;
    }

    m_renderTarget->drawStroke(points + skip, int32_t(used), int32_t(-int64_t(m_tileOrigin.x)),
                               int32_t(-int64_t(m_tileOrigin.y)), *m_brush, drawRect, *color,
                               int32_t(std::min<uint32_t>(level, 255u)), opacity * drawOpacityProduct());
}

} // namespace brm
