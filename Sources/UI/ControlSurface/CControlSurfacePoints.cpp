// The control surface's point records and selection: the selection test
// the UI-parameter controller asks element by element, clearing the
// selection, the group a layer shows, removing a point (one undo step
// "Control point remove") and, in simple x-y mode, taking a point's y
// again from its parameter.
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include "Core/Text/CErrorList.h"
#include "UI/Params/CUIParam.h"
#include "UI/Area/CViewArea.h"

#include <cmath>

namespace brm {

bool CControlSurfaceBase::isPointInSelection(CUIParam* uiParam, int32_t element) {
    // No selection: every point counts as selected.
    if (m_selection.count() == 0)
        return true;
    // Only a layer's xy or y parameter reports selected elements; a layer's
    // x parameter never does.
    for (int32_t l = 0; l < m_layers.count(); ++l) {
        const LayerRecord* layer = m_layers[l];
        if (uiParam == nullptr || (layer->uiParamXy != uiParam && layer->uiParamY != uiParam))
            continue;
        const PointRef wanted{l, element};
        for (int32_t i = 0; i < m_selection.count(); ++i) {
            if (m_selection[i] == wanted)
                return true;
        }
    }
    return false;
}

void CControlSurfaceBase::clearSelection(bool notify) {
    m_selection.setCount(0);
    if (notify) {
        LayerRecord* layer = layerAt(m_currentPoint.layer);
        if (layer && layer->uiParamSel && layer->uiParamSel->bridge()) {
            const double zeros[4] = {0.0, 0.0, 0.0, 0.0};
            layer->uiParamSel->setPlainValue(0, zeros, -1);
        }
    }
    m_needsUpdate = true;
    invalidate();
}

int32_t CControlSurfaceBase::getLayerGroup(int32_t layerIndex) {
    const LayerRecord* layer = layerAt(layerIndex);
    if (!layer)
        return -1;
    if (layer->uiParamX)
        return layer->uiParamX->group();
    if (layer->uiParamY)
        return layer->uiParamY->group();
    if (layer->uiParamXy)
        return layer->uiParamXy->group();
    return -1;
}

namespace {
constexpr int32_t kLineRemoveFlushChanges = 88;
constexpr int32_t kLineRemovePointCount = 99;
constexpr int32_t kLineReloadFlushChanges = 180;

/// Counts read from values are capped before a loop runs over them.
constexpr int32_t kMaxCount = 9999;

} // namespace

void CControlSurfaceBase::clearHoverAndHighlight() {
    m_highlightedPoints.setCount(0);
    m_hoverPoint = PointRef::none();
    m_needsUpdate = true;
    invalidate();
}

/// Removes element `index` of `n` from one parameter: compacting moves the
/// later elements down, the count parameter drops by one (not below 0), and
/// any other parameter takes the last element's value in its place.
void CControlSurfaceBase::removeElement(CUIParam* p, const LayerRecord& layer, int32_t index, int32_t n,
                                        bool compacting, int32_t group) {
    if (compacting) {
        CArray<double, 4> records;
        records.reserve((n - 1) * 4);
        for (int32_t e = 0; e < n; ++e) {
            if (e == index)
                continue;
            double record[4] = {};
            const double* r = p->getNormValue(record, e, group);
            for (int32_t c = 0; c < 4; ++c)
                records.add(r[c]);
        }
        p->setNormValues(0, n - 1, records.data(), true, group);
    } else if (p == layer.uiParamCount) {
        double record[4] = {};
        double* r = p->getPlainValue(record, 0, group);
        const double lowered = r[0] - 1.0;
        double out[4] = {lowered > 0.0 ? lowered : 0.0, r[1], r[2], r[3]};
        p->setPlainValue(0, out, group);
    } else {
        double record[4] = {};
        const double* last = p->getNormValue(record, n - 1, group);
        double copy[4] = {last[0], last[1], last[2], last[3]};
        p->setNormValue(index, copy, group);
    }
}

CError CControlSurfaceBase::removePoint(PointRef point, bool quiet, int32_t group) {
    LayerRecord* layer = layerAt(point.layer);
    if (!layer || point.point < 0)
        return nullptr;
    clearHoverAndHighlight();
    clearSelection(true);

    const bool isTempLayer = point.layer == m_sweep.tempPointLayer;
    if (m_isSimpleXyParamMode && m_pointsFromParamInfo) {
        // Every point must exist as a parameter element before one goes.
        m_changedLayers.getOrAdd(point.layer);
        m_changedPoints.erase(point.layer);
        if (CError error = flushPointChanges())
            return trailLine(std::move(error), kLineRemoveFlushChanges);
    }

    const bool compacting = m_isSimpleXyParamMode && !isTempLayer;
    int32_t n = 0;
    if (compacting) {
        // The end points of a simple x-y curve stay; the request resets y.
        if (point.point == 0 || point.point == layer->pointCount - 1)
            return reloadPointY(point);
        int32_t maxCount = 0;
        if (CError error = getPointCount(point.layer, n, maxCount, group))
            return trailLine(std::move(error), kLineRemovePointCount);
    } else {
        if (!layer->uiParamCount)
            return nullptr;
        double record[4] = {};
        n = roundToInt32(layer->uiParamCount->getPlainValue(record, 0, group)[0]);
    }
    // The count can disagree with the records while updates are held.
    if (n > kMaxCount)
        n = kMaxCount;
    if (n < 1 || point.point >= n)
        return nullptr;

    CUIParam* params[8] = {};
    int32_t paramCount = 0;
    for (CUIParam* p : {layer->uiParamXy, layer->uiParamX, layer->uiParamY, layer->uiParamBw, layer->uiParamDyn,
                        layer->uiParamFilterMode}) {
        if (p)
            params[paramCount++] = p;
    }
    if (quiet && m_sweep.tempPointFilterMode != -1 && layer->uiParamFilterMode) {
        double record[4] = {};
        const int32_t mode = roundToInt32(layer->uiParamFilterMode->getPlainValue(record, point.point, group)[0]);
        if (mode != m_sweep.tempPointFilterMode)
            return nullptr;
    }
    for (CUIParam* p : {layer->uiParamPrevFilterMode, layer->uiParamCount}) {
        if (p)
            params[paramCount++] = p;
    }

    for (int32_t i = 0; i < paramCount; ++i) {
        CUIParam* p = params[i];
        if (!quiet)
            m_undoGroup.addParam(p);
        removeElement(p, *layer, point.point, n, compacting, group);
    }
    if (!quiet)
        m_undoGroup.commit(CString("Control point remove"));
    notifyLayerParams(point.layer);
    return nullptr;
}

CError CControlSurfaceBase::reloadPointY(PointRef point) {
    if (!m_isSimpleXyParamMode)
        return nullptr;
    LayerRecord* layer = layerAt(point.layer);
    if (!layer || point.point < 0 || point.point >= layer->pointCount || !layer->uiParamXy)
        return nullptr;
    PointRecord* record = layer->getPoint(point.point);
    const double norm = layer->uiParamXy->getNormValueAt(point.point, 1);
    double y = mapToView(true, point.layer, norm, false);
    if (!std::isfinite(y))
        y = 0.0;
    clampValue(&y, 0.0, 1.0);
    record->y = y;
    markPointChanged(point);
    if (CError error = flushPointChanges())
        return trailLine(std::move(error), kLineReloadFlushChanges);
    clearSelection(true);
    clearHoverAndHighlight();
    if (CViewArea* own = area())
        CViewArea::queueUpdate(own->graph(), own);
    return nullptr;
}

void CControlSurfaceBase::addToSelection(PointRef point) {
    // Valid: both indices in range.
    if (!getPointByRef(point))
        return;
    const LayerRecord* layer = layerAt(point.layer);
    if (layer->isInactive || layer->pointsHidden)
        return;
    for (int32_t i = 0; i < m_selection.count(); ++i)
        if (m_selection[i] == point)
            return;
    m_selection.add(point);
}

} // namespace brm
