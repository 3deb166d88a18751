// Freeform drawing mode of a curve layer (its points in the two-component
// x-y parameter). Switching on resamples the curve into a dense run of
// equally spaced points (a Catmull-Rom curve through the old points, 0
// where it does not reach); switching off thins the run back to the points
// whose distance from the line through their neighbours reaches the layer's
// threshold. Each switch is one undo step, "Freeform drawing mode toggle".
//
// Safe limits: the run has 2 to 999 points whatever the layer's setting
// says, and the curve read never has more points than the parameter has
// elements. The point count is read before anything changes, so a failing
// read leaves the mode, the parameters and the selection as they were.
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include "Audio/ParamFilters/CEnvelopeCurve.h"
#include "Core/Text/CErrorList.h"
#include "UI/Params/CUIParam.h"

#include <algorithm>
#include <cmath>

namespace brm {
namespace {
constexpr int32_t kLineFreeformPointCount = 56;

constexpr int32_t kMinRunPoints = 2;
constexpr int32_t kMaxRunPoints = 999;
/// The curve's sub-step scale the surface draws with.
constexpr double kCurveSpacing = 0.5;

using Position = CControlSurfaceStructs::Position;

/// Distance of p1 from the line through p0 and p2; not a number when p0 and
/// p2 coincide (such a point is never below a threshold).
double distanceFromLine(const Position& p0, const Position& p1, const Position& p2) {
    const double dx = p2.x - p0.x;
    const double dy = p2.y - p0.y;
    const double length2 = dx * dx + dy * dy;
    if (!(length2 > 0.0))
        return std::nan("");
    return std::fabs(dx * (p0.y - p1.y) - dy * (p0.x - p1.x)) / length2 * std::sqrt(length2);
}

} // namespace

CError CControlSurfaceBase::setFreeformDrawing(int32_t layerIndex, bool on) {
    LayerRecord* layer = layerAt(layerIndex);
    if (layer == nullptr || !layer->uiParamXy || !layer->uiParamFreeformDrawing)
        return nullptr;
    if (layer->isFreeformDrawing == on)
        return nullptr;
    CUIParam* xy = layer->uiParamXy;
    CUIParam* mode = layer->uiParamFreeformDrawing;

    int32_t n = 0;
    int32_t maxCount = 0;
    if (CError error = getPointCount(layerIndex, n, maxCount, -1))
        return trailLine(std::move(error), kLineFreeformPointCount);
    n = std::clamp(n, 0, std::max(xy->getElementCount(-1), 0));

    layer->isFreeformDrawing = on;
    queueLayoutUpdate();
    clearSelection(true);
    m_undoGroup.addParam(xy);
    m_undoGroup.addParam(mode);
    const double switched[4] = {on ? 1.0 : 0.0, 0.0, 0.0, 0.0};
    mode->setPlainValue(0, switched, -1);

    CArray<Position, 4> points;
    points.setCount(n);
    for (int32_t i = 0; i < n; ++i) {
        double record[4] = {0.0, 0.0, 0.0, 0.0};
        const double* value = xy->getNormValue(record, i, -1);
        points[i] = Position{value[0], value[1]};
    }

    // Four values per record; only x and y mean something.
    CArray<double, 16> records;
    const auto setRecord = [&records](int32_t i, double x, double y) {
        double* r = records.data() + 4 * i;
        r[0] = x;
        r[1] = y;
        r[2] = 0.0;
        r[3] = 0.0;
    };
    if (on) {
        const int32_t runLength = std::clamp(layer->freeformDrawingPointCount, kMinRunPoints, kMaxRunPoints);
        CArray<double, 4> xs;
        CArray<double, 4> ys;
        xs.setCount(n);
        ys.setCount(n);
        for (int32_t i = 0; i < n; ++i) {
            xs[i] = points[i].x;
            ys[i] = points[i].y;
        }
        CEnvelopeCurve curve;
        curve.init(runLength, kCurveSpacing, false);
        CArray<double, 4> samples;
        samples.setCount(runLength);
        curve.render(xs.data(), ys.data(), n, samples.data(), runLength, 0.0, 1);
        records.setCount(4 * runLength);
        for (int32_t k = 0; k < runLength; ++k)
            setRecord(k, double(k) / double(runLength - 1), samples[k]);
    } else {
        // Each middle point is tested against the last point kept and its
        // next neighbour; the end points always stay.
        const double threshold = layer->freeformDrawingDistanceThreshold;
        CArray<Position, 4> kept;
        for (int32_t i = 0; i < n; ++i) {
            if (i > 0 && i + 1 < n && distanceFromLine(kept[kept.count() - 1], points[i], points[i + 1]) < threshold)
                continue;
            kept.add(points[i]);
        }
        records.setCount(4 * kept.count());
        for (int32_t i = 0; i < kept.count(); ++i)
            setRecord(i, kept[i].x, kept[i].y);
    }
    xy->setNormValues(0, records.count() / 4, records.data(), true, -1);
    m_undoGroup.commit(CString("Freeform drawing mode toggle"));
    return nullptr;
}

} // namespace brm
