// CView::drawPolyline: curves of graphs and the control surface, stroked
// into the sector being rendered.
#include "UI/View/CView.h"

#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/View/CViewDrawSlot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace brm {

namespace {

/// Largest half brush width taken (a brush wider than any window).
constexpr double kMaxHalfWidth = 65536.0;

} // namespace

void CView::drawPolyline(const CStrokePoint* points, int32_t count, double opacity, const CColor* color, uint32_t level,
                         bool pixelSpaced) {
    if (m_brush == nullptr || points == nullptr || count <= 0 || color == nullptr || m_renderTarget == nullptr)
        return;
    // The main slot's part of the sector, clamped into the render clip.
    CViewPixelRect part;
    if (!drawSlotPart(m_baseSlotIndex, part))
        return;
    const CPixelRect drawRect{part.x, part.y, part.width, part.height};
    const int64_t left = part.x;
    const int64_t right = int64_t(part.x) + part.width;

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
            return;                             // every point lies left of the limit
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
