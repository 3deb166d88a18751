// Adding a point to a layer: in simple x-y mode an insertion into the curve
// in x order; otherwise the next element of each of the layer's
// parameters and the raised count, in one "Control point add" undo step (a
// temporary sweep point writes one group and creates no undo entry).
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include "Core/Text/CErrorList.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"

#include <algorithm>
#include <cmath>

namespace brm {
namespace {
constexpr int32_t kLineAddFlushChanges = 65;
constexpr int32_t kLineAddPointCount = 79;
constexpr int32_t kLineAddSortSimpleXy = 85;
constexpr int32_t kLineAddRebuildMarkers = 142;

constexpr int32_t kMaxPoints = 9999;

double clamp01(double v) {
    if (!(v >= 0.0))
        return 0.0;
    return v < 1.0 ? v : 1.0;
}

} // namespace

int32_t CControlSurfaceBase::autoBandType(double hz) const {
    if (!std::isfinite(hz))
        return 0;
    const int32_t f = roundToInt32(hz);
    for (int32_t i = 0; i < m_addBandAutoTypes.count(); ++i) {
        const AutoTypeRule& rule = *m_addBandAutoTypes[i];
        if (rule.low <= f && f <= rule.high)
            return rule.type;
    }
    return 0;
}

/// Before a point is added: no highlight, hover or selection, and the
/// current point's selector parameter back to none.
void CControlSurfaceBase::clearSelectionForNewPoint() {
    m_highlightedPoints.setCount(0);
    m_hoverPoint = PointRef::none();
    m_needsUpdate = true;
    invalidate();
    m_selection.setCount(0);
    if (const LayerRecord* current = layerAt(m_currentPoint.layer)) {
        if (CUIParam* sel = current->uiParamSel; sel && sel->bridge()) {
            const double zero[4] = {0.0, 0.0, 0.0, 0.0};
            sel->setPlainValue(0, zero, sel->group());
        }
    }
    m_needsUpdate = true;
    invalidate();
}

/// Writes a new point at `at` (view position) as element n of the layer's
/// parameters in `group`, n being the count before it, and raises the count;
/// the filter type comes from the sweep (a temporary point) or from the
/// frequency's band rule. A kept point commits the undo entry and resets
/// its width; every new point resets its dynamics. Returns n.
int32_t CControlSurfaceBase::writeNewPointParams(LayerRecord& layer, int32_t layerIndex, const Position& at,
                                                 bool isTemporary, int32_t group) {
    double record[4] = {};
    const int32_t n = std::clamp(roundToInt32(layer.uiParamCount->getPlainValue(record, 0, group)[0]), 0, kMaxPoints);
    const double rawX = mapToView(false, layerIndex, at.x, true);
    for (CUIParam* p : {layer.uiParamX, layer.uiParamY, layer.uiParamBw, layer.uiParamDyn, layer.uiParamFilterMode,
                        layer.uiParamPrevFilterMode, layer.uiParamCount}) {
        if (!p)
            continue;
        if (!isTemporary)
            m_undoGroup.addParam(p);
        double value[4] = {0.0, 0.0, 0.0, 0.0};
        if (p == layer.uiParamCount) {
            const double* r = p->getPlainValue(record, 0, group);
            std::copy(r, r + 4, value);
            value[0] += 1.0;
            p->setPlainValue(0, value, group);
        } else if (p == layer.uiParamX) {
            value[0] = clamp01(rawX);
            p->setNormValue(n, value, group);
        } else if (p == layer.uiParamY) {
            value[0] = clamp01(mapToView(true, layerIndex, at.y, true));
            p->setNormValue(n, value, group);
        } else if (p == layer.uiParamFilterMode && layer.uiParamX) {
            if (isTemporary && m_sweep.tempPointFilterMode != -1) {
                value[0] = m_sweep.tempPointFilterMode;
            } else {
                CUIParam* freq = m_isSimpleXyParamMode && layer.uiParamXy ? layer.uiParamXy : layer.uiParamX;
                value[0] = autoBandType(freq->normToDisplayNumber(rawX, 0));
            }
            p->setPlainValue(n, value, group);
        } else if (p == layer.uiParamBw && isTemporary) {
            value[0] = m_sweep.tempPointBw;
            p->setPlainValue(n, value, group);
        } else {
            value[0] = p->getNormValue(record, n, group)[0];
            p->setNormValue(n, value, group);
        }
    }
    // The resets go to the group written above (-1: the shown one): a
    // temporary point in another group must not reset element n of the
    // shown group, which may be a point of its own there.
    if (!isTemporary) {
        m_undoGroup.commit(CString("Control point add"));
        if (layer.uiParamBw)
            layer.uiParamBw->resetValue(n, false, true, group, 0);
    }
    if (layer.uiParamDyn)
        layer.uiParamDyn->resetValue(n, false, true, group, 0);
    return n;
}

CError CControlSurfaceBase::addPoint(int32_t layerIndex, double px, double py, bool isTemporary, int32_t group) {
    m_lastAddedPoint = PointRef::none();
    LayerRecord* layer = layerAt(layerIndex);
    if (layer == nullptr)
        return nullptr;
    if (!layer->uiParamCount && !m_isSimpleXyParamMode)
        return nullptr;

    clearSelectionForNewPoint();

    if (m_isSimpleXyParamMode && m_pointsFromParamInfo) {
        m_changedLayers.getOrAdd(layerIndex)->value = 1;
        m_changedPoints.erase(layerIndex);
        if (CError error = flushPointChanges())
            return trailLine(std::move(error), kLineAddFlushChanges);
    }

    const Position at = positionFromPixels(px, py);
    int32_t n = 0;
    if (m_isSimpleXyParamMode && !isTemporary) {
        const int32_t count = std::clamp(layer->pointCount, 0, kMaxPoints);
        if (count < 1)
            return nullptr;
        layer->getPoint(count - 1);
        if (!(at.x >= layer->points[0].x + 0.001) || !(at.x <= layer->points[count - 1].x - 0.001))
            return nullptr;
        int32_t maxCount = 0;
        if (CError error = getPointCount(layerIndex, n, maxCount, group))
            return trailLine(std::move(error), kLineAddPointCount);
        const Position normalised{clamp01(mapToView(false, layerIndex, at.x, true)),
                                  clamp01(mapToView(true, layerIndex, at.y, true))};
        if (layer->uiParamXy)
            m_undoGroup.addParam(layer->uiParamXy);
        if (CError error = sortSimpleXyPoints(layerIndex, true, group, &normalised))
            return trailLine(std::move(error), kLineAddSortSimpleXy);
    } else {
        if (!layer->uiParamCount)
            return nullptr;
        n = writeNewPointParams(*layer, layerIndex, at, isTemporary, group);
    }

    notifyLayerParams(layerIndex);
    if (!m_isSimpleXyParamMode)
        selectPointParam(PointRef{layerIndex, n});
    if (CError error = rebuildMarkers())
        return trailLine(std::move(error), kLineAddRebuildMarkers);
    m_lastAddedPoint = PointRef{layerIndex, n};
    return nullptr;
}

} // namespace brm
