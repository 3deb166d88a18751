// The control surface's axis mapping: normalised parameter values ↔ axis
// positions (through the layer's min-max objects and what the parameter
// displays at its two ends), axis positions ↔ view pixels, and the pixel
// of the item a drag holds.
//
// No conversion returns NaN or infinity: degenerate ranges (equal bounds,
// logarithms of values that are not positive) and a negative position
// under a scale power other than 1 give 0.
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include "UI/Params/CMinMax.h"
#include "UI/View/CAxisMapping.h"
#include "UI/Params/CUIParam.h"

#include <cmath>

namespace brm {
namespace {

// The tolerance is absolute, not relative to the size of the values. NaN never counts as equal, so
// it passes these guards and is left to finiteOrZero.
bool nearlyEqual(double a, double b) { return std::fabs(a - b) <= CControlSurfaceStructs::kEpsilon; }

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

} // namespace

// Converts through display units: toNormalised turns an axis position into the parameter's
// normalised value, otherwise the reverse. On a linear axis from 0 to 10 with scale power 1 and a
// parameter displaying 0 to 20, position 0.5 is the value 5 and so 0.25 normalised; going back,
// 0.25 gives 5 and then 0.5. Without a layer, parameter or axis the value comes back unchanged.
// Nothing is limited to 0..1 here, so a caller that stores the result clamps it, as
// writeNewPointParams does.
double CControlSurfaceBase::mapToView(bool isY, int32_t layerIndex, double value, bool toNormalised) {
    if (m_isSimpleXyParamMode && m_isSimpleXyIgnoreMinmax)
        return value;
    const LayerRecord* layer = layerAt(layerIndex);
    if (!layer)
        return value;
    CUIParam* param = nullptr;
    int32_t component = 0;
    // A combined parameter wins over separate ones and carries x as component 0 and y as component
    // 1.
    if (layer->uiParamXy) {
        param = layer->uiParamXy;
        component = isY ? 1 : 0;
    } else {
        param = isY ? layer->uiParamY : layer->uiParamX;
    }
    CMinMax* axis = isY ? layer->minMaxY : layer->minMaxX;
    if (!param || !axis)
        return value;

    const double pMin = param->normToDisplayNumber(0.0, component);
    const double pMax = param->normToDisplayNumber(1.0, component);
    const double min = axis->minValue();
    const double max = axis->maxValue();
    const bool isLog = axis->isLog();
    // The axis, and the parameter's displayed range on the same scale
    // (normalised values are its fractions).
    const CAxisMapping view = axis->axis();
    const CAxisMapping shown{isLog, pMin, pMax, 1.0};

    if (toNormalised) {
        // A negative number under a fractional power would be NaN, so it is stopped before the
        // shaping is undone.
        if (view.isShaped() && value < 0.0)
            return 0.0;
        const double p = view.unshaped(value);
        if (!isLog) {
            if (nearlyEqual(max, min) || nearlyEqual(pMax, pMin))
                return 0.0;
            return finiteOrZero(shown.fraction(view.valueAt(p)));
        }
        if (nearlyEqual(pMin, 0.0))
            return 0.0;
        if (min <= 0.0 || max <= 0.0 || pMin <= 0.0 || pMax <= 0.0 || nearlyEqual(pMax, pMin))
            return 0.0;
        const double v = view.valueAt(p);
        // The negated test turns away NaN as well as zero and negative values, none of which has a
        // usable logarithm.
        if (!(v > 0.0))
            return 0.0;
        return finiteOrZero(shown.fraction(v));
    }

    double p = 0.0;
    if (!isLog) {
        if (nearlyEqual(max, min))
            return 0.0;
        p = view.fraction(shown.valueAt(value));
    } else {
        if (nearlyEqual(min, 0.0))
            return 0.0;
        if (min <= 0.0 || max <= 0.0 || pMin <= 0.0 || pMax <= 0.0 || nearlyEqual(max, min))
            return 0.0;
        const double v = shown.valueAt(value);
        if (!(v > 0.0))
            return 0.0;
        p = view.fraction(v);
    }
    return finiteOrZero(view.shaped(p));
}

double CControlSurfaceBase::minMaxValueAt(CMinMax* axis, double position) {
    if (!axis)
        return 0.0;
    const CAxisMapping view = axis->axis();
    if (view.isShaped() && position < 0.0)
        return 0.0;
    if (view.isLog && (view.min <= 0.0 || view.max <= 0.0))
        return 0.0;
    return finiteOrZero(view.valueAtPosition(position));
}

// NaN fails both comparisons and therefore ends up at high.
void CControlSurfaceBase::clampValue(double* value, double low, double high) {
    if (*value < low)
        *value = low;
    else
        *value = *value < high ? *value : high;
}

// Pixel rows grow downwards while positions grow upwards, hence the flip: with the plot top at 10
// and a height of 200, row 60 is 1 - 50 / 200 = 0.75. Pixels outside the plot give positions
// outside 0..1. The plot extents are divisors and must not be zero.
CControlSurfaceStructs::Position CControlSurfaceBase::positionFromPixels(double px, double py) const {
    return Position{(px - m_plotLeft) / m_plotWidth, 1.0 - (py - m_plotTop) / m_plotHeight};
}

CControlSurfaceStructs::Position CControlSurfaceBase::pixelsFromPosition(double x, double y) const {
    return Position{m_plotLeft + x * m_plotWidth, m_plotTop + (1.0 - y) * m_plotHeight};
}

// Writes out even when it returns false: x and y are then still 0, which is the bottom left corner
// of the plot.
bool CControlSurfaceBase::getDragPositionPx(double out[2]) {
    const auto validRecord = [this](PointRef ref) -> PointRecord* {
        return ref.layer >= 0 && ref.point >= 0 ? getPointByRef(ref) : nullptr;
    };
    bool found = false;
    double x = 0.0;
    double y = 0.0;
    // A held segment takes precedence, and if one of its end points is gone the grabbed point is
    // not tried instead.
    if (m_grabbedSegment >= 0 && m_dragPair.count() == 2) {
        const PointRef refA = m_dragPair[0];
        const PointRef refB = m_dragPair[1];
        PointRecord* a = validRecord(refA);
        PointRecord* b = a ? validRecord(refB) : nullptr;
        if (a && b) {
            double t = m_segmentGrabFraction;
            if (m_grabbedSegment < m_segments.count()) {
                const SegmentRecord* segment = m_segments[m_grabbedSegment];
                // The grab fraction runs from the segment's first point. When the drag pair lists
                // the ends the other way round it is mirrored, so 0.25 becomes 0.75.
                if (!(segment->first == refA) && !(segment->second == refB))
                    t = 1.0 - t;
            }
            x = a->x + (b->x - a->x) * t;
            y = a->y + (b->y - a->y) * t;
            found = true;
        }
    } else if (PointRecord* p = validRecord(m_grabbedPoint)) {
        x = p->x;
        y = p->y;
        found = true;
    }
    // Keeps the pixel on the plot when the held item lies beyond its edges.
    clampValue(&x, 0.0, 1.0);
    clampValue(&y, 0.0, 1.0);
    out[0] = x * m_plotWidth + m_plotLeft;
    out[1] = (1.0 - y) * m_plotHeight + m_plotTop;
    return found;
}

} // namespace brm
