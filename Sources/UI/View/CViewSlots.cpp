// The view's draw-slot operations: slot rectangles, the slot's part of the
// tile being rendered, fills, inversions, image layers and images of the
// view's image set, and the image lookups that go with them.
//
// Painting reads the draw context the render step sets before draw and
// allocates nothing; only a lookup that misses builds a debug-log line.
#include "UI/View/CView.h"

#include "Core/Text/CDebugLog.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CPalette.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewColorTable.h"
#include "UI/Area/CViewRenderClock.h"

#include <cmath>
#include <cstdint>

namespace brm {

namespace {

/// Longest range name quoted in a trace line, in characters.
constexpr int32_t kMaxTracedName = 200;

// Limits v to lo…hi, both ends included; lo must not be above hi.
int64_t clampEdge(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Saturates instead of wrapping, so a coordinate far outside the i32 range stays on its own side
// of the tile.
int32_t toInt32(int64_t v) { return int32_t(clampEdge(v, INT32_MIN, INT32_MAX)); }

/// The nearest whole number (halves away from zero) limited to the i32 range.
int32_t roundToInt32(double v) {
    // Both limits are compared as doubles before the cast, because converting an out-of-range
    // double to an integer is undefined in C++. A NaN would pass both comparisons, so the value
    // must be finite: getAlignedImageCoords checks that before it calls.
    const double r = roundNearest(v);
    return r <= double(INT32_MIN) ? INT32_MIN : (r >= double(INT32_MAX) ? INT32_MAX : int32_t(r));
}

/// The colour a lookup falls back to: the palette's default colour, or null
/// (the caller then draws nothing).
CColor* fallbackColor(const CViewColorTable* table) {
    // A missing table, a missing palette and a palette without a default colour all end as null,
    // so callers need one test only.
    return table != nullptr && table->palette != nullptr ? table->palette->defaultColor() : nullptr;
}

/// Opacity × draw opacity limited to 0…1; false when it is not finite.
bool drawWeight(double opacity, double drawOpacity, double& weight) {
    // For example 0.5 × 0.5 gives 0.25, and 2.0 × 0.8 = 1.6 is cut to 1. When the product is not
    // finite, weight keeps its old value, and the callers draw nothing.
    const double w = opacity * drawOpacity;
    if (!std::isfinite(w))
        return false;
    weight = w < 0.0 ? 0.0 : (w > 1.0 ? 1.0 : w);
    return true;
}

/// The first copy of a repeated image along one axis: the copy start
/// x + k × period (k whole) with start ≤ tileStart < start + period.
int64_t firstCopy(int64_t start, int64_t period, int64_t tileStart) {
    // Needs period ≥ 1. With period 40 and tileStart 100, a start of 10 moves up by 90 / 40 = 2
    // periods to 90. A start of 150 moves down by (50 + 39) / 40 = 2 periods to 70. Either copy
    // still covers position 100.
    if (start < tileStart)
        start += (tileStart - start) / period * period;
    if (start > tileStart)
        start -= (start - tileStart + period - 1) / period * period;
    return start;
}

} // namespace

// --- Slot rectangles ---------------------------------------------------------------------

void CView::setDrawSlotRect(int32_t slot, const CAreaRect& rect) {
    // Slots up to and including m_baseSlotIndex cannot be set here, nor can slots past the end;
    // such a call changes nothing.
    if (slot <= m_baseSlotIndex || slot >= m_drawSlots.count())
        return;
    // The caller's rectangle is relative to the view's area, while the slot keeps it with the
    // area's origin added. With the area at x 50, a rect.x of 10 is stored as 60.
    const CAreaRect origin = area() != nullptr ? area()->totalRect() : CAreaRect{};
    CViewDrawSlot& s = *m_drawSlots[slot];
    s.rect = CAreaRect{rect.x + origin.x, rect.y + origin.y, rect.width, rect.height};
    // Painting goes by the slot's tile range and cells, which drawSlotPart reads, and not by rect
    // itself, so update follows every change of rect.
    s.update();
}

void CView::clearDrawSlotRect(int32_t slot) {
    if (slot <= m_baseSlotIndex || slot >= m_drawSlots.count())
        return;
    CViewDrawSlot& s = *m_drawSlots[slot];
    s.rect = CAreaRect{};
    s.update();
}

// Picks the slot's cell for the tile being rendered and cuts it to the render clip. False means
// that nothing of the slot is visible in this tile; out is written only when the result is true,
// so the painting methods return at once on false.
bool CView::drawSlotPart(int32_t slot, CViewPixelRect& out) const {
    if (slot < 0 || slot >= m_drawSlots.count())
        return false;
    const CViewDrawSlot& s = *m_drawSlots[slot];
    const CViewPixelRect& clip = m_renderClip;
    if (clip.width <= 0 || clip.height <= 0 || s.tileColumns <= 0)
        return false;
    // The cells are stored row by row, counted from the slot's first tile. For tile column 5 and
    // row 2 in a slot 4 tiles wide that starts at column 3 and row 1, column is 2, row is 1 and
    // cellIndex is 1 × 4 + 2 = 6.
    const int64_t column = int64_t(m_tileColumn) - s.firstColumn;
    const int64_t row = int64_t(m_tileRow) - s.firstRow;
    if (column < 0 || column >= s.tileColumns || row < 0 || row >= s.tileRows)
        return false;
    const int64_t cellIndex = row * s.tileColumns + column;
    if (cellIndex >= s.cells.count())
        return false;
    const CDrawSlotCell& cell = s.cells[int32_t(cellIndex)];
    if (cell.width <= 0 || cell.height <= 0)
        return false;
    const int64_t clipLeft = clip.x;
    const int64_t clipRight = int64_t(clip.x) + clip.width;
    const int64_t clipTop = clip.y;
    const int64_t clipBottom = int64_t(clip.y) + clip.height;
    // Clamping both edges into the clip makes a cell outside it collapse to nothing. With a clip
    // of 0…100, a cell at 120 of width 30 gets left and right both 100, and the test below rejects
    // it.
    const int64_t left = clampEdge(cell.x, clipLeft, clipRight);
    const int64_t right = clampEdge(int64_t(cell.x) + cell.width, clipLeft, clipRight);
    const int64_t top = clampEdge(cell.y, clipTop, clipBottom);
    const int64_t bottom = clampEdge(int64_t(cell.y) + cell.height, clipTop, clipBottom);
    if (right <= left || bottom <= top)
        return false;
    out = CViewPixelRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
    return true;
}

// --- Painting ------------------------------------------------------------------------------

void CView::fillDrawSlot(int32_t slot, const CColor* color, int32_t shade) {
    CViewPixelRect part;
    if (m_renderTarget == nullptr || !drawSlotPart(slot, part))
        return;
    if (m_colorRecord != nullptr)
        CViewColorSlot::resolveColor(m_colorRecord, uiTime());
    // A disabled view ignores the caller's colour. Without a colour record that leaves null, and
    // nothing is filled.
    if (m_isDisabledInTree)
        color = m_colorRecord != nullptr ? m_colorRecord->disabledColor : nullptr;
    double weight = 0.0;
    if (color == nullptr || !drawWeight(1.0, drawOpacityProduct(), weight))
        return;
    // The shade selects an entry of the colour, so it is limited to 0…255 before it is passed on.
    const int32_t entry = shade < 0 ? 0 : (shade > 255 ? 255 : shade);
    m_renderTarget->fillRect(CPixelRect{part.x, part.y, part.width, part.height}, *color, entry, weight);
}

// Unlike the fills, this uses neither the colour record, the draw opacity nor the disabled state:
// the same four masks apply whatever the view looks like.
void CView::invertDrawSlot(int32_t slot) {
    CViewPixelRect part;
    if (m_renderTarget == nullptr || !drawSlotPart(slot, part))
        return;
    m_renderTarget->xorRect(CPixelRect{part.x, part.y, part.width, part.height}, kInvertMaskA, kInvertMaskR,
                            kInvertMaskG, kInvertMaskB);
}

void CView::drawLayerAt(const CImageLayer* layer, CViewPixelPoint point, int32_t slot, const CColor* color,
                        double opacity, bool isText, bool opaque) {
    CViewPixelRect part;
    if (layer == nullptr || m_renderTarget == nullptr || !drawSlotPart(slot, part))
        return;
    if (m_colorRecord != nullptr)
        CViewColorSlot::resolveColor(m_colorRecord, uiTime());
    if (m_isDisabledInTree) {
        // Disabled text and other disabled layers have separate colours, so isText matters only in
        // this branch.
        color = m_colorRecord == nullptr ? nullptr
                : isText                 ? m_colorRecord->disabledTextColor
                                         : m_colorRecord->disabledColor;
    }
    double weight = 0.0;
    if (color == nullptr || !drawWeight(opacity, drawOpacityProduct(), weight))
        return;
    // The point is moved from view coordinates to tile coordinates: x 300 with a tile origin of
    // 200 draws at 100. The part is already relative to the tile and is passed on unchanged.
    m_renderTarget->drawImage(*layer, toInt32(int64_t(point.x) - m_tileOrigin.x),
                              toInt32(int64_t(point.y) - m_tileOrigin.y),
                              CPixelRect{part.x, part.y, part.width, part.height}, *color, weight, opaque);
}

void CView::drawSetImage(int32_t index, bool useRange, CViewPixelPoint point, int32_t slot, double opacity,
                         CImageDrawOptions options) {
    const bool repeatX = options.repeatX;
    const bool repeatY = options.repeatY;
    const bool opaque = options.opaque;
    // An index that finds no image, or an image without layers, draws nothing and is no error for
    // the caller.
    const CImage* image = findSetImage(index, useRange);
    if (image == nullptr || image->layerCount() == 0)
        return;
    CViewPixelRect part;
    if (m_renderTarget == nullptr || !drawSlotPart(slot, part))
        return;
    double weight = 0.0;
    if (!drawWeight(opacity, drawOpacityProduct(), weight))
        return;
    CViewColorTable* table = m_colorRecord;
    if (table == nullptr)
        return;
    CViewColorSlot::resolveColor(table, uiTime());
    const CPixelRect clip{part.x, part.y, part.width, part.height};

    // The copies: one at the point, or a run over the tile per repeated axis.
    int64_t startX = point.x;
    int64_t startY = point.y;
    int64_t countX = 1;
    int64_t countY = 1;
    int64_t stepX = 0;
    int64_t stepY = 0;
    if (repeatX || repeatY) {
        // The first layer's full size is the period for the whole image, so the copies of
        // different layers stay in step.
        const CImageLayer* first = image->layer(0);
        stepX = first->fullWidth();
        stepY = first->fullHeight();
        // firstCopy and the counts below divide by the steps, so a size below 1 must stop here.
        if (stepX < 1 || stepY < 1)
            return;
        const int64_t tileSide = CViewDrawSlot::kSectorSize;
        if (repeatX) {
            startX = firstCopy(startX, stepX, m_tileOrigin.x);
            // Rounds up the copies needed from the first one to the tile's far edge. With startX
            // 190, a far edge of 300 and stepX 40, (110 + 39) / 40 gives 3 copies, at 190, 230 and
            // 270. The clamp on the next line never cuts a copy that is needed after firstCopy.
            countX = (int64_t(m_tileOrigin.x) + tileSide - startX + stepX - 1) / stepX;
            countX = clampEdge(countX, 0, tileSide / stepX + 2);
        }
        if (repeatY) {
            startY = firstCopy(startY, stepY, m_tileOrigin.y);
            countY = (int64_t(m_tileOrigin.y) + tileSide - startY + stepY - 1) / stepY;
            countY = clampEdge(countY, 0, tileSide / stepY + 2);
        }
    }

    const int64_t slotsPerSet = table->slotColorNames.count();
    // The layers are drawn in index order, each with all its copies before the next layer begins,
    // so a later layer lies over the earlier ones.
    for (int32_t i = 0; i < image->layerCount(); ++i) {
        const CImageLayer* layer = image->layer(i);
        if (layer == nullptr)
            continue;
        const CColor* color = nullptr;
        // When disabled, every layer takes the same single colour, whatever its own colour slot
        // says.
        if (m_isDisabledInTree) {
            color = table->disabledColor;
        } else {
            // slotColors holds one run of slotsPerSet colours per colour set. Set 2 with 5 names
            // per set and layer slot 3 gives entry 2 × 5 + 3 = 13.
            const int64_t entry = int64_t(table->colorSetIndex) * slotsPerSet + int64_t(layer->colorSlot());
            if (entry >= 0 && entry < table->slotColors.count()) {
                color = table->slotColors[int32_t(entry)];
            } else {
                CString line("WRONG SLOT INDEX ");
                CString number;
                line.append(number.setInt(int32_t(layer->colorSlot())));
                debugLog(line);
                color = fallbackColor(table);
            }
        }
        // Only this layer is skipped; the layers after it can still have a colour.
        if (color == nullptr)
            continue;
        for (int64_t r = 0; r < countY; ++r) {
            const int64_t y = startY + r * stepY - m_tileOrigin.y;
            for (int64_t c = 0; c < countX; ++c) {
                const int64_t x = startX + c * stepX - m_tileOrigin.x;
                m_renderTarget->drawImage(*layer, toInt32(x), toInt32(y), clip, *color, weight, opaque);
            }
        }
    }
}

// --- Image lookups ---------------------------------------------------------------------------

CImage* CView::findSetImage(int32_t index, bool useRange) const {
    if (m_imageSet == nullptr)
        return nullptr;
    int64_t start = 0;
    if (useRange) {
        // The range in effect wins over the configured one as soon as it is not empty.
        const CString& range = m_imageSetRangeInEffect.isEmpty() ? m_imageSetRange : m_imageSetRangeInEffect;
        // A found range shifts the index: with a first slot of 12, index 3 means slot 15 of the
        // set. An unknown range is logged and leaves start at 0, so the index then counts from the
        // beginning of the set. An empty range does the same without a log line.
        if (const auto* node = m_imageSet->ranges().find(range)) {
            start = node->value.first;
        } else if (!range.isEmpty()) {
            CString line("Range not found <");
            line.append(range.length() > kMaxTracedName ? range.mid(0, kMaxTracedName) : range);
            line.append(CString(">"));
            debugLog(line);
        }
    }
    const int64_t n = start + index;
    if (n < 0 || n >= m_imageSet->slotCount())
        return nullptr;
    return m_imageSet->image(uint32_t(n));
}

void CView::getAlignedImageCoords(int32_t index, bool useRange, int32_t alignH, int32_t alignV, int32_t slot,
                                  CViewPixelPoint& out) {
    // Slot 0 is only reported here, with the view's full name when it has one; the coordinates are
    // still worked out below.
    if (slot == 0) {
        CString line("getAlignedImageCoords CLIP 0");
        if (!fullName().isEmpty()) {
            line.append(CString(" // "));
            line.append(fullName());
        }
        debugLog(line);
    }
    const CImage* image = findSetImage(index, useRange);
    // Each early return leaves out as the caller passed it, so the caller must give it a usable
    // value beforehand.
    if (image == nullptr || image->layerCount() == 0 || image->layer(0) == nullptr)
        return;
    if (slot < 0 || slot >= m_drawSlots.count())
        return;
    const CAreaRect& r = m_drawSlots[slot]->rect;
    const double lw = image->layer(0)->fullWidth();
    const double lh = image->layer(0)->fullHeight();
    // Alignment 0 centres, 1 moves to the far edge, and other values keep the near edge. For a
    // rectangle at x 10 of width 100 and an image 40 wide, these give 40, 70 and 10.
    const double x = alignH == 0 ? r.x + (r.width - lw) * 0.5 : (alignH == 1 ? r.x + (r.width - lw) : r.x);
    const double y = alignV == 0 ? r.y + (r.height - lh) * 0.5 : (alignV == 1 ? r.y + (r.height - lh) : r.y);
    // A rectangle that is not finite places nothing.
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    out.x = roundToInt32(x);
    out.y = roundToInt32(y);
}

void CView::getImageColor(int32_t index, bool useRange, CColor*& color, int32_t& shade) {
    // The outputs are reset first, so a lookup that finds no usable image returns null and 0
    // instead of the caller's old values.
    color = nullptr;
    shade = 0;
    const CImage* image = findSetImage(index, useRange);
    if (image == nullptr || image->layerCount() == 0 || image->layer(0) == nullptr)
        return;
    const CImageLayer& first = *image->layer(0);
    color = CViewColorSlot::getColor(m_colorRecord, int32_t(first.colorSlot()));
    shade = first.fillShade();
}

void CView::getImageSize(int32_t index, bool useRange, double& width, double& height) {
    // A missing image reports a size of 0 × 0. Otherwise the first layer's full size counts for
    // the image, as it does for the repeat step in drawSetImage.
    width = 0.0;
    height = 0.0;
    const CImage* image = findSetImage(index, useRange);
    if (image == nullptr || image->layerCount() == 0 || image->layer(0) == nullptr)
        return;
    width = image->layer(0)->fullWidth();
    height = image->layer(0)->fullHeight();
}

} // namespace brm
