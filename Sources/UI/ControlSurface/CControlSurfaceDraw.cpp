// The control surface's drawing: the plot rectangle fixed at each view-area
// update, the display records rebuilt from the layers (point markers,
// slider bars, segments, point-number views), the per-pass update and the
// draw, which only reads those records.
//
// Markers are anchored at whole window pixels; the half-pixel images of the
// image set (index + 1 right, + 2 down) give sub-pixel placement. Positions
// that are not finite count as 0 before clamping; a filter mode outside
// 0…99 gives no marker image. At most kSliderCount slider bars exist;
// further slider points get markers only.
#include "UI/ControlSurface/CControlSurface.h"

#include "UI/ControlSurface/CControlSurfaceSites.h"
#include "UI/ControlSurface/CControlSurfaceVisualSites.h"

#include "Core/Application/Application.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Other/CBrush.h"
#include "Other/CBrushSet.h"
#include "UI/View/CColorSwatch.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/Params/CUIParam.h"
#include "UI/Area/CViewArea.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewColorTable.h"

#include <cmath>

namespace brm {
namespace {

using namespace control_surface_sites;
using namespace control_surface_visual_sites;

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

double clamp01(double v) {
    v = finiteOrZero(v);
    return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
}

/// Rounded to a tenth of a pixel, halves away from zero.
double roundToTenth(double v) { return std::round(finiteOrZero(v) * 10.0) / 10.0; }

double uiScaleOrOne() {
    const double s = userInterfaceScale();
    return std::isfinite(s) && s > 0.0 ? s : 1.0;
}

void logAndDrop(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

bool contains(const CControlSurfaceBase::SelectionList& list, CControlSurfaceStructs::PointRef ref) {
    for (int32_t i = 0; i < list.count(); ++i)
        if (list[i] == ref)
            return true;
    return false;
}

/// Anchors `label` (its x and y set) in the window: its position rounded to
/// whole pixels and, outside slider mode, the sub-pixel image variant (+1
/// for a quarter pixel or more off in x, +2 in y; a rounding up steps back).
int32_t anchorInWindow(CControlSurfaceStructs::PointLabel& label, const CAreaRect& total, bool isSliderMode) {
    const double exactX = total.x + label.x;
    const double exactY = total.y + label.y;
    label.windowX = CControlSurfaceStructs::roundToInt32(exactX);
    label.windowY = CControlSurfaceStructs::roundToInt32(exactY);
    int32_t variant = 0;
    if (!isSliderMode) {
        const double dx = label.windowX - exactX;
        if (dx > 0.25) {
            --label.windowX;
            variant += 1;
        } else if (dx < -0.25) {
            variant += 1;
        }
        const double dy = label.windowY - exactY;
        if (dy > 0.25) {
            --label.windowY;
            variant += 2;
        } else if (dy < -0.25) {
            variant += 2;
        }
    }
    return variant;
}

} // namespace

// --- Shared helpers --------------------------------------------------------------------------

CBrush* CControlSurfaceVisual::nearestBrush(const CBrushSet* set, double width) {
    if (set == nullptr)
        return nullptr;
    CBrush* best = nullptr;
    double bestDistance = 99999.0;
    for (int32_t i = 0; i < set->brushCount(); ++i) {
        CBrush* candidate = set->brush(i);
        if (candidate == nullptr)
            continue;
        const double distance = std::fabs(candidate->nominalWidth() - width);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

CColor* CControlSurfaceVisual::slotColor(int32_t index) {
    CViewColorTable* table = colorRecord();
    if (table == nullptr)
        return nullptr;
    CViewColorSlot::resolveColor(table, uiTime());
    const int64_t entry = int64_t(table->colorSetIndex) * table->slotColorNames.count() + index;
    if (entry < 0 || entry >= table->slotColors.count())
        return nullptr;
    return table->slotColors[int32_t(entry)];
}

// --- Colour sets -------------------------------------------------------------------------------

void CControlSurface::selectColorSet(const CString& name, bool hover) {
    CViewColorTable* table = colorRecord();
    if (table == nullptr)
        return;
    const CViewColorTable* root = table->rootColors();
    // Anything else that changed the table (a name or state added, the
    // root's palette or the gradient phase) makes every kept set stale. This
    // function never leaves the table pending, and drawing code that
    // resolves the table in between (slotColor) takes a new palette into
    // the table: so the palette is compared with the one the sets were
    // resolved from.
    const CPalette* palette = root ? root->palette : nullptr;
    if (table->isResolvePending || palette == nullptr || palette != m_colorSets.palette ||
        table->gradientPhase != m_colorSets.phase || table->colorNames.count() != m_colorSets.names ||
        table->slotColorNames.count() != m_colorSets.slotNames ||
        table->colorStateNames.count() != m_colorSets.states) {
        m_colorSets.valid = 0;
        m_colorSets.palette = palette;
        m_colorSets.phase = table->gradientPhase;
        m_colorSets.names = table->colorNames.count();
        m_colorSets.slotNames = table->slotColorNames.count();
        m_colorSets.states = table->colorStateNames.count();
    }
    for (int32_t i = 0; i < m_colorSets.valid; ++i) {
        const ColorSetEntry& entry = *m_colorSets.entries[i];
        if (entry.hover != hover || !(entry.name == name))
            continue;
        table->colorName = entry.fullName;
        table->colors = entry.colors;
        table->slotColors = entry.slotColors;
        table->disabledColor = entry.disabled;
        table->disabledTextColor = entry.disabledText;
        return;
    }

    // Not kept: resolve it, and keep it while there is room.
    CString full(name);
    if (hover)
        full.append(CString("_Hover"));
    table->setColorName(full);
    // A palette the table has not seen yet is resolved even when the name
    // did not change.
    if (table->palette != palette)
        table->isResolvePending = true;
    CViewColorSlot::resolveColor(table, uiTime());
    if (table->isResolvePending || palette == nullptr || table->palette != palette ||
        table->colorStateNames.count() != m_colorSets.states || m_colorSets.valid >= ColorSetCache::kColorSetEntries)
        return;
    if (m_colorSets.valid == m_colorSets.entries.count())
        m_colorSets.entries.add(new ColorSetEntry());
    ColorSetEntry& entry = *m_colorSets.entries[m_colorSets.valid++];
    entry.name = name;
    entry.fullName = full;
    entry.hover = hover;
    entry.colors = table->colors;
    entry.slotColors = table->slotColors;
    entry.disabled = table->disabledColor;
    entry.disabledText = table->disabledTextColor;
}

// --- View-area update --------------------------------------------------------------------------

CError CControlSurface::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) {
    if (CError error = CView::handleViewAreaUpdate(total, clip))
        return makeError(std::move(error), kVisualReportedPath, kLineViewAreaUpdate, fullName(), CString::empty());

    // Slider margins: half the knob image, on the axis the knobs move along
    // (and across it when a layer has several points).
    double mx = 0.0;
    double my = 0.0;
    bool usedX = false;
    bool usedY = false;
    if (m_isSliderMode) {
        for (int32_t l = 0; l < m_layers.count(); ++l) {
            const LayerRecord* layer = m_layers[l];
            const int32_t base = layer->isVertical ? 100 : 200;
            for (int32_t p = 0; p < layer->pointCount; ++p) {
                double w = 0.0;
                double h = 0.0;
                getImageSize(base, false, w, h);
                if (w / 2.0 > mx) {
                    mx = w / 2.0;
                    if (!layer->isVertical)
                        usedX = true;
                }
                if (h / 2.0 > my) {
                    my = h / 2.0;
                    if (layer->isVertical)
                        usedY = true;
                }
            }
            if (layer->pointCount > 1) {
                if (layer->isVertical)
                    usedX = true;
                else
                    usedY = true;
            }
        }
    }
    if (!usedX)
        mx = 0.0;
    if (!usedY)
        my = 0.0;
    const double left = mx;
    const double top = my;
    const double width = std::fmax(kMinPlotExtent, finiteOrZero(total.width) - 2.0 * mx);
    const double height = std::fmax(kMinPlotExtent, finiteOrZero(total.height) - 2.0 * my);
    const bool changed = std::fabs(left - m_plotLeft) > CControlSurfaceStructs::kEpsilon ||
                         std::fabs(top - m_plotTop) > CControlSurfaceStructs::kEpsilon ||
                         std::fabs(width - m_plotWidth) > CControlSurfaceStructs::kEpsilon ||
                         std::fabs(height - m_plotHeight) > CControlSurfaceStructs::kEpsilon;
    m_plotLeft = left;
    m_plotTop = top;
    m_plotWidth = width;
    m_plotHeight = height;
    if (changed)
        updateRulerRanges();

    if (CError error = rebuildMarkers())
        return makeError(std::move(error), kVisualReportedPath, kLineViewAreaUpdateRebuild, fullName(),
                         CString::empty());
    if (CError error = updateHairlines())
        return makeError(std::move(error), kVisualReportedPath, kLineViewAreaUpdateHairlines, fullName(),
                         CString::empty());
    return nullptr;
}

// --- Visuals rebuild ---------------------------------------------------------------------------

void CControlSurface::addSliderBar(const LayerRecord& layer, PointRef ref, const PointLabel& label,
                                   const CAreaRect& total) {
    if (m_sliderBarCount >= kSliderCount) {
        m_sliderOverflow = true;
        return;
    }
    const int32_t k = m_sliderBarCount;
    const int32_t base = layer.isVertical ? 100 : 200;
    double w2 = 0.0;
    double h2 = 0.0;
    double w4 = 0.0;
    double h4 = 0.0;
    getImageSize(base + 2, false, w2, h2);
    getImageSize(base + 4, false, w4, h4);
    m_sliderKnobPoint[k] = ref;
    m_sliderKnobPos[k][0] = label.windowX;
    m_sliderKnobPos[k][1] = label.windowY;
    double* knob = m_sliderKnobRect[k];
    SliderBar& bar = m_sliderBars[k];
    bar.imageBase = base;
    bar.nearX = bar.farX = label.windowX;
    bar.nearY = bar.farY = label.windowY;
    CAreaRect track;
    if (layer.isVertical) {
        knob[0] = label.x - w2 / 2.0;
        knob[1] = m_plotTop;
        knob[2] = w2;
        knob[3] = m_plotHeight;
        bar.farY = roundToInt32(total.y + m_plotTop + m_plotHeight);
        bar.nearY = roundToInt32(total.y + m_plotTop);
        track = CAreaRect{0.0, m_plotTop + h2 / 2.0, total.width, m_plotHeight - (h4 + h2) / 2.0};
    } else {
        knob[0] = m_plotLeft;
        knob[1] = label.y - h2 / 2.0;
        knob[2] = m_plotWidth;
        knob[3] = h2;
        bar.farX = roundToInt32(total.x + m_plotLeft + m_plotWidth);
        bar.nearX = roundToInt32(total.x + m_plotLeft);
        track = CAreaRect{m_plotLeft + w2 / 2.0, 0.0, m_plotWidth - (w4 + w2) / 2.0, total.height};
    }
    // Slots 0 and 1 are the view's own: a created slot is never 0.
    if (bar.trackSlot == 0)
        bar.trackSlot = addDrawSlot();
    setDrawSlotRect(bar.trackSlot, track);
    ++m_sliderBarCount;
}

/// The image base of a point's marker (-1: none) and the marker's size:
/// 85 % of the image, or a slider's image narrowed to 65 % across its bar.
int32_t CControlSurface::markerImageBase(const LayerRecord& layer, const PointRecord& p, double& w, double& h) {
    int32_t base = -1;
    if (m_isSliderMode)
        base = layer.isVertical ? 100 : 200;
    else if (p.filterMode >= 0 && p.filterMode <= 99)
        base = 10 * p.filterMode;
    m_isVerticalLayout = layer.isVertical ? 1 : 0;
    if (base >= 0)
        getImageSize(base, false, w, h);
    if (!m_isSliderMode) {
        w *= 0.85;
        h *= 0.85;
    } else if (layer.isVertical) {
        w *= 0.65;
    } else {
        h *= 0.65;
    }
    return base;
}

/// The marker of layer `l`'s point `index` (`next`: the point after it in
/// the drawing order, -1 for none): its label, slider bar and segment.
void CControlSurface::addPointMarker(LayerRecord& layer, int32_t l, int32_t index, int32_t next, CColorSwatch& swatch,
                                     CColor* segmentColor, const CAreaRect& total, double scale) {
    const PointRecord* p = layer.getPoint(index);

    // 1-2. Image base and size.
    double w = 0.0;
    double h = 0.0;
    const int32_t base = markerImageBase(layer, *p, w, h);

    // 3. The marker's centre, clamped into the plot.
    PointLabel& label = addPointLabel();
    const double px = finiteOrZero(p->x);
    const double py = finiteOrZero(p->y);
    label.isInside = px > -0.00001 && px < 1.00001 && py > -0.00001 && py < 1.00001;
    double x = clamp01(px) * (m_plotWidth - 1.0) + m_plotLeft;
    double y = (1.0 - clamp01(py)) * m_plotHeight + m_plotTop;
    if (p->filterMode == 3) {
        label.hasCurrentLine = 1;
        if (p->isFixedY)
            y = m_plotTop + m_plotHeight - 15.0 * scale;
    }

    // 4. Colour set: the swatch entry; a switched-off point entry 0.
    label.colorName = swatch.findColorName(p->colorIndex);
    if (layer.uiParamFilterMode) {
        double record[4] = {};
        if (std::fabs(layer.uiParamFilterMode->getPlainValue(record, index, -1)[0]) <= CControlSurfaceStructs::kEpsilon)
            label.colorName = swatch.findColorName(0);
    }

    // 5-6. Window anchor and sub-pixel variant.
    x = roundToTenth(x);
    y = roundToTenth(y);
    label.x = x;
    label.y = y;
    const int32_t variant = anchorInWindow(label, total, m_isSliderMode);

    // 7. Slider bar.
    if (m_isSliderMode && layer.isEditable)
        addSliderBar(layer, PointRef{l, index}, label, total);

    // 8. Index, reference and hit rectangle.
    label.imageIndex = base >= 0 ? base + variant : -1;
    label.layer = l;
    label.point = index;
    label.hitRect[0] = x - w / 2.0;
    label.hitRect[1] = y - h / 2.0;
    label.hitRect[2] = w;
    label.hitRect[3] = h;

    // 9. Segment to the next point, from the unclamped positions.
    if (layer.isDragSegments && next >= 0 && next < layer.pointCount)
        addPointSegment(layer, PointRef{l, index}, next, segmentColor, total);
}

/// The segment from `from` (its marker just added) to point `next` of the
/// same layer, between the unclamped positions.
void CControlSurface::addPointSegment(LayerRecord& layer, PointRef from, int32_t next, CColor* segmentColor,
                                      const CAreaRect& total) {
    const PointRecord* p = layer.getPoint(from.point);
    const double px = finiteOrZero(p->x);
    const double py = finiteOrZero(p->y);
    const PointRecord* q = layer.getPoint(next);
    SegmentRecord& segment = addSegment();
    segment.color = segmentColor;
    segment.first = from;
    segment.second = PointRef{from.layer, next};
    segment.ends[0] = px * (m_plotWidth - 1.0) + total.x + m_plotLeft;
    segment.ends[1] = (1.0 - py) * m_plotHeight + total.y + m_plotTop;
    segment.ends[2] = finiteOrZero(q->x) * (m_plotWidth - 1.0) + total.x + m_plotLeft;
    segment.ends[3] = (1.0 - finiteOrZero(q->y)) * m_plotHeight + total.y + m_plotTop;
}

CError CControlSurface::rebuildMarkers() {
    const int32_t oldBarCount = m_sliderBarCount;
    m_sliderBarCount = 0;
    m_sliderOverflow = false;
    m_pointLabels.deleteAll();
    m_segments.deleteAll();

    const CAreaRect total = area() ? area()->totalRect() : CAreaRect{};
    const double scale = uiScaleOrOne();
    for (int32_t l = m_layers.count() - 1; l >= 0; --l) {
        LayerRecord* layer = m_layers[l];
        CColorSwatch* swatch = layer->colorSwatch ? layer->colorSwatch : m_colorSwatch.getOrNull();
        if (swatch == nullptr)
            return makeError(
                nullptr, kVisualReportedPath, kLineRebuildNoSwatch, fullName(),
                CString("@brmstr_CControlSurfaceVisual_rebuildMarkers_NoSwatch Unable to locate color swatch"));
        if (!layer->isVisible)
            continue;
        CColor* segmentColor = slotColor(layer->isEditable ? 2 : 3);
        const int32_t order = layer->pointOrder.count();
        for (int32_t i = 0; i < order; ++i) {
            const int32_t index = layer->pointOrder[i];
            if (index < 0 || index >= layer->pointCount)
                continue;
            const int32_t next = i + 1 < order ? layer->pointOrder[i + 1] : -1;
            addPointMarker(*layer, l, index, next, *swatch, segmentColor, total, scale);
        }
    }
    if (m_sliderOverflow)
        debugLog(CString("Control surface: more slider points than slider bars; the rest get markers only"));

    if (CError error = updatePointNumbers())
        return error;
    if (m_sliderBarCount != oldBarCount) {
        if (CError error = notify(CString("slider-count-changed")))
            return makeError(std::move(error), kVisualReportedPath, kLineRebuildSliderCount, fullName(),
                             CString::empty());
    }
    if (CError error = updateCursorReadouts())
        return makeError(std::move(error), kVisualReportedPath, kLineRebuildReadouts, fullName(), CString::empty());
    return nullptr;
}

// --- Per-pass update -----------------------------------------------------------------------------

bool CControlSurface::updateLayout() {
    if (m_markersNeedRebuild) {
        m_markersNeedRebuild = false;
        logAndDrop(rebuildMarkers());
    }
    if (m_skipCurrentGraphPointUpdate) {
        m_skipCurrentGraphPointUpdate = false;
        m_needsUpdate = false;
    } else if (m_needsUpdate) {
        m_needsUpdate = false;
        logAndDrop(updateCurrentGraphPoint(false));
    }
    switchSelectionGroup();
    if (m_pendingCurrentPoint.layer != -1 && m_pendingCurrentPoint.point != -1) {
        logAndDrop(setCurrentPoint(m_pendingCurrentPoint));
        logAndDrop(updateCursorReadouts());
        logAndDrop(updateCurrentGraphPoint(false));
        m_pendingCurrentPoint = PointRef::none();
    }
    logAndDrop(updateSpectrumDelta());
    return m_isSliderMode || m_isSelectingArea || m_segments.count() > 0 || m_isSimpleXyParamMode ||
           m_pointLabels.count() > 0 || m_isCrosshairShown;
}

// --- Draw ------------------------------------------------------------------------------------------

void CControlSurface::drawMarkerImage(int32_t index, const PointLabel& label, double opacity) {
    if (index < 0)
        return;
    drawSetImage(index, false, CViewPixelPoint{label.windowX, label.windowY}, baseSlotIndex(), opacity);
}

void CControlSurface::draw() {
    if (m_isSimpleXyParamMode && m_sweep.tempPointElements.count() > 0)
        return;
    const CAreaRect total = area() ? area()->totalRect() : CAreaRect{};
    const int32_t ownSlot = baseSlotIndex();

    if (m_isSliderMode) {
        static const CString pit("CSSliderBarPit");
        selectColorSet(pit, false);
        for (int32_t i = 0; i < m_sliderBarCount; ++i) {
            const SliderBar& bar = m_sliderBars[i];
            drawSetImage(bar.imageBase + 2, false, CViewPixelPoint{bar.nearX, bar.nearY}, ownSlot, 1.0);
            drawSetImage(bar.imageBase + 3, false, CViewPixelPoint{bar.nearX, bar.nearY}, bar.trackSlot, 1.0);
            drawSetImage(bar.imageBase + 4, false, CViewPixelPoint{bar.farX, bar.farY}, ownSlot, 1.0);
        }
    } else {
        if (m_isCrosshairShown && !m_isRightButtonDown) {
            fillDrawSlot(m_crosshairSlotH, slotColor(4), 255);
            fillDrawSlot(m_crosshairSlotV, slotColor(4), 255);
        }
        if (m_isDrawSegments)
            drawSegments(total);
    }

    drawPointMarkers(total);
    if (m_isSliderMode)
        return;

    drawSelectionOverlays();
    drawSelectionArea();
}

/// The segments between the markers, and the centre line of a simple-xy
/// layer without points yet.
void CControlSurface::drawSegments(const CAreaRect& total) {
    // The sector being drawn, in window pixels: a segment whose box,
    // widened by its brush's stamp and a pixel of rounding, misses
    // it strokes nothing there and is passed over.
    const CViewPixelRect& sector = tileOrigin();
    const double sectorLeft = sector.x;
    const double sectorTop = sector.y;
    const double sectorRight = double(sector.x) + sector.width;
    const double sectorBottom = double(sector.y) + sector.height;
    for (int32_t i = 0; i < m_segments.count(); ++i) {
        const SegmentRecord& segment = *m_segments[i];
        const double width = i == m_hoverSegment && !m_segmentPairChanged ? 4.5 : 3.0;
        CBrush* brush = nearestBrush(brushSet(), width);
        if (brush == nullptr)
            continue;
        const double reach = double(brush->maskSize()) + 2.0;
        const double* e = segment.ends;
        if (std::fmax(e[0], e[2]) + reach < sectorLeft || std::fmin(e[0], e[2]) - reach >= sectorRight ||
            std::fmax(e[1], e[3]) + reach < sectorTop || std::fmin(e[1], e[3]) - reach >= sectorBottom)
            continue;
        setBrush(brush);
        const CStrokePoint ends[2] = {{segment.ends[0], segment.ends[1]}, {segment.ends[2], segment.ends[3]}};
        drawPolyline(ends, 2, 1.0, static_cast<const CColor*>(segment.color), 255, false);
    }
    const LayerRecord* active = layerAt(m_activeLayer);
    if (m_isSimpleXyParamMode && m_segments.count() == 0 && active && active->uiParamXy &&
        active->uiParamXy->bridge()) {
        const double y = total.y + m_plotTop + m_plotHeight / 2.0;
        const CStrokePoint line[2] = {{total.x + m_plotLeft, y}, {total.x + m_plotLeft + m_plotWidth, y}};
        drawPolyline(line, 2, 1.0, slotColor(2), 255, false);
    }
}

/// The point markers (a slider's shadow under it), each with its current
/// line.
void CControlSurface::drawPointMarkers(const CAreaRect& total) {
    for (int32_t i = 0; i < m_pointLabels.count(); ++i) {
        const PointLabel& label = *m_pointLabels[i];
        const PointRef ref{label.layer, label.point};
        const LayerRecord* layer = layerAt(label.layer);
        if (layer == nullptr || ref == m_sweep.tempPoint || layer->isFreeformDrawing || layer->pointsHidden)
            continue;
        if (label.hasCurrentLine) {
            setDrawSlotRect(m_pointLineSlot, CAreaRect{label.x, 0.0, 1.0, total.height});
            fillDrawSlot(m_pointLineSlot, slotColor(5), 255);
        }
        const bool hover = (m_isFreehandStroke && layer->isEditable && !layer->isInactive && !layer->pointsHidden) ||
                           contains(m_highlightedPoints, ref);
        selectColorSet(label.colorName, hover);
        double opacity = layer->isInactive ? 0.25 : 1.0;
        if (!label.isInside)
            opacity *= 0.5;
        int32_t index = label.imageIndex;
        if (m_isSliderMode && index >= 0) {
            if (contains(m_selection, ref))
                index += 1;
            else if (!m_uiStyleShadowHidden)
                drawMarkerImage(label.imageIndex + 5, label, 0.33);
        }
        drawMarkerImage(index, label, opacity);
    }
}

/// The overlays of the selected points (and of those inside the selection
/// area being drawn) and of the current point.
void CControlSurface::drawSelectionOverlays() {
    static const CString selectLine("CSSelectLine");
    selectColorSet(selectLine, false);
    const double* area = m_selectionRect;
    const bool widen = area[2] >= 0.00001 && area[3] >= 0.00001;
    const double ax = widen ? area[0] - 7.0 : area[0];
    const double ay = widen ? area[1] - 7.0 : area[1];
    const double aw = widen ? area[2] + 14.0 : area[2];
    const double ah = widen ? area[3] + 14.0 : area[3];
    for (int32_t i = 0; i < m_pointLabels.count(); ++i) {
        const PointLabel& label = *m_pointLabels[i];
        const PointRef ref{label.layer, label.point};
        const LayerRecord* layer = layerAt(label.layer);
        if (layer == nullptr || ref == m_sweep.tempPoint || layer->isFreeformDrawing || label.imageIndex < 0)
            continue;
        bool selected = contains(m_selection, ref);
        if (!selected && m_isSelectingArea && !m_isZoomDrag && layer->isEditable && !layer->isInactive &&
            !layer->pointsHidden) {
            selected = label.x >= ax && label.x < ax + aw && label.y >= ay && label.y < ay + ah;
        }
        const bool current = ref == m_currentPoint;
        const int32_t overlay = label.imageIndex + 10;
        if (current) {
            int32_t index = -1;
            if ((overlay >= 20 && overlay < 40) || overlay >= 50)
                index = overlay;
            else if (overlay >= 10 && overlay < 20)
                index = label.imageIndex + 20;
            else if (overlay >= 40 && overlay < 50)
                index = label.imageIndex + 40;
            drawMarkerImage(index, label, 1.0);
        } else if (selected) {
            drawMarkerImage(overlay, label, 0.5);
        }
    }
}

/// The selection area being drawn: its fill and its four edges.
void CControlSurface::drawSelectionArea() {
    if (m_isSelectingArea) {
        fillDrawSlot(m_selectionDrawSlot, slotColor(0), 255);
        const auto edge = [this](int32_t image, int32_t k, bool alongX) {
            drawSetImage(image, false, CViewPixelPoint{m_selectionEdgePositions[k][0], m_selectionEdgePositions[k][1]},
                         m_selectionDrawSlot, 1.0, {.repeatX = alongX, .repeatY = !alongX});
        };
        edge(50, 0, true);
        edge(50, 1, true);
        edge(60, 2, false);
        edge(60, 3, false);
    }
}

} // namespace brm
