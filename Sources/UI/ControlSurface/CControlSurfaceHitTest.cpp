// The control surface's hit tests on the records the drawing built: the
// hover update of a mouse move, the segment under the mouse, the selected
// marker and selection-area tests and where along a segment a press
// grabbed it. Pixel constants (12, 6, 7) are not scaled.
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include "UI/Area/CViewArea.h"

#include <cmath>

namespace brm {
namespace {

constexpr double kEndClearance = 12.0;
constexpr double kSegmentReach = 6.0;
constexpr double kAreaMargin = 7.0;

// The rectangle is x, y, width, height. Left and top edges count as inside, right and bottom do
// not, so touching rectangles never share a point and a zero size holds none.
bool rectContains(const double r[4], double x, double y) {
    return x >= r[0] && y >= r[1] && x < r[0] + r[2] && y < r[1] + r[3];
}

} // namespace

// Distance from the mouse to a segment, or -1 for no hit, which includes a mouse closer than 12 to
// either end. For ends (0,0) and (100,0) and mouse (50,4), s is 5000 of 10000 and the result is
// 400 / 100 = 4.
double CControlSurfaceBase::segmentDistance(double mx, double my, const double ends[4]) {
    const double d0 = std::hypot(mx - ends[0], my - ends[1]);
    const double d1 = std::hypot(mx - ends[2], my - ends[3]);
    // Written as negated comparisons so that a distance that is not a number is also turned away.
    if (!(d0 >= kEndClearance) || !(d1 >= kEndClearance))
        return -1.0;
    const double bx = ends[2] - ends[0];
    const double by = ends[3] - ends[1];
    const double s = (mx - ends[0]) * bx + (my - ends[1]) * by;
    const double length2 = bx * bx + by * by;
    if (s <= 0.0)
        return d0;
    if (s >= length2)
        return d1;
    if (!(length2 > CControlSurfaceStructs::kEpsilon))
        return -1.0;
    return std::fabs((mx - ends[0]) * by - (my - ends[1]) * bx) / std::sqrt(length2);
}

int32_t CControlSurfaceBase::hitTestSegments(double x, double y, bool liveLayersOnly) {
    const CAreaRect total = area() ? area()->totalRect() : CAreaRect{};
    // Segment ends include the area's offset while the mouse is relative to the area, so the
    // offset is added before comparing.
    const double wx = x + total.x;
    const double wy = y + total.y;
    int32_t found = -1;
    double best = kSegmentReach;
    for (int32_t i = 0; i < m_segments.count(); ++i) {
        const SegmentRecord& segment = *m_segments[i];
        if (liveLayersOnly && !isLayerLive(segment.first.layer))
            continue;
        const double d = segmentDistance(wx, wy, segment.ends);
        // The strict comparison keeps the earlier segment on a tie and misses at exactly 6. End
        // distances are at least 12, so only a mouse beside the segment can win.
        if (d >= 0.0 && d < best) {
            best = d;
            found = i;
        }
    }
    return found;
}

void CControlSurfaceBase::updateHover(double x, double y) {
    m_hoverSegment = -1;
    const int32_t hit = hitTestPoints(x, y, true, false);
    m_highlightedPoints.setCount(0);
    if (hit >= 0) {
        const PointLabel& label = *m_pointLabels[hit];
        m_hoverPoint = PointRef{label.layer, label.point};
        m_highlightedPoints.add(m_hoverPoint);
    } else {
        m_hoverPoint = PointRef::none();
    }
    m_needsUpdate = true;
    invalidate();
    // A marker takes precedence: segments are tested only when no marker was hit, so the two are
    // not highlighted together. Slider knobs are tested either way.
    if (m_highlightedPoints.count() == 0)
        m_hoverSegment = hitTestSegments(x, y, true);
    m_hoverSlider = PointRef::none();
    for (int32_t i = 0; i < m_sliderBarCount && i < kSliderCount; ++i) {
        if (rectContains(m_sliderKnobRect[i], x, y)) {
            m_hoverSlider = m_sliderKnobPoint[i];
            break;
        }
    }
}

// Goes on past unselected markers, so a selected one lying under another still counts.
bool CControlSurfaceBase::isOnSelectedPointMarker(double x, double y) {
    for (int32_t i = 0; i < m_pointLabels.count(); ++i) {
        const PointLabel& label = *m_pointLabels[i];
        if (!rectContains(label.hitRect, x, y))
            continue;
        const PointRef ref{label.layer, label.point};
        for (int32_t k = 0; k < m_selection.count(); ++k)
            if (m_selection[k] == ref)
                return true;
    }
    return false;
}

bool CControlSurfaceBase::isInSelectionArea(double x, double y) {
    double r[4] = {m_selectionRect[0], m_selectionRect[1], m_selectionRect[2], m_selectionRect[3]};
    // The margin is skipped for an empty rectangle, which would otherwise become a 14 by 14
    // target. A rectangle at x 100, 40 wide, accepts 93 up to but not including 147.
    if (r[2] >= 0.00001 && r[3] >= 0.00001) {
        r[0] -= kAreaMargin;
        r[1] -= kAreaMargin;
        r[2] += 2.0 * kAreaMargin;
        r[3] += 2.0 * kAreaMargin;
    }
    return rectContains(r, x, y);
}

double CControlSurfaceBase::getSegmentFraction(double x, double y, const SegmentRecord& segment, double inOut[2]) {
    const CAreaRect total = area() ? area()->totalRect() : CAreaRect{};
    const double ax = segment.ends[0] - total.x;
    const double ay = segment.ends[1] - total.y;
    const double bx = segment.ends[2] - total.x - ax;
    const double by = segment.ends[3] - total.y - ay;
    const double s = (x - ax) * bx + (y - ay) * by;
    const double length2 = bx * bx + by * by;
    // Only a press strictly between the ends replaces inOut; otherwise the caller's point stays
    // and decides the fraction, so it must be filled in beforehand. From (10,10) to (110,10), a
    // press at (35,14) gives (35,10) and 0.25.
    if (s > 0.0 && s < length2 && length2 > CControlSurfaceStructs::kEpsilon) {
        inOut[0] = ax + bx * s / length2;
        inOut[1] = ay + by * s / length2;
    }
    const double length = std::sqrt(length2);
    if (!(length >= 0.001))
        return 0.0;
    return std::hypot(inOut[0] - ax, inOut[1] - ay) / length;
}

} // namespace brm
