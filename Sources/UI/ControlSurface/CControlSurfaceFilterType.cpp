// Filter types of the control surface's points: the pop-up list a
// right-button press opens over a marker, the on/off switch of one point's
// filter (its last type kept in the previous-type parameter, or chosen by
// the automatic band rules on the first switch-on), the "current-graph-point"
// read-out and the rule list that initialisation fills.
//
// A filter type is the rounded plain value of the point's element of the
// layer's filter-mode parameter; 0 means off.
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include "Core/Application/Application.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Area/CViewArea.h"

#include <cmath>
#include <limits>

namespace brm {
namespace {
constexpr int32_t kLinePopupSelectAt = 64;
constexpr int32_t kLineFilterTypePopupToggle = 89;
constexpr int32_t kLineCurrentGraphPointAttr = 148;

/// The user-interface scale; 1 before it is known.
double interfaceScale() {
    const double scale = userInterfaceScale();
    return std::isfinite(scale) && scale > 1e-6 ? scale : 1.0;
}

/// The rounded plain value of one element (component 0).
int32_t plainType(CUIParam* param, int32_t element) {
    double record[4] = {0.0, 0.0, 0.0, 0.0};
    return CControlSurfaceStructs::roundToInt32(param->getPlainValue(record, element, -1)[0]);
}

/// a + b, saturated to the i32 range.
int32_t addSaturated(int32_t a, int32_t b) {
    const int64_t sum = int64_t(a) + int64_t(b);
    if (sum > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(sum);
}

} // namespace

CError CControlSurfaceBase::openFilterTypePopup(double x, double y) {
    if (m_isSliderMode || m_isSimpleXyParamMode || m_pointLabels.count() == 0)
        return nullptr;

    // The marker under the press: live layers only, the nearest centre, the
    // later marker on a tie.
    const int32_t hit = hitTestPoints(x, y, true, false);
    if (hit < 0)
        return nullptr;
    const LayerRecord* hitLayer = layerAt(m_pointLabels[hit]->layer);
    if (hitLayer == nullptr || hitLayer->filterModeValueList.isEmpty())
        return nullptr;
    const CString listPath = hitLayer->filterModeValueList;

    clearSelection(true);
    if (CError error = selectAt(x, y, false, true))
        return trailLine(std::move(error), kLinePopupSelectAt);
    // Opening the pop-up must not rewrite "current-graph-point".
    m_skipCurrentGraphPointUpdate = true;

    const CAreaRect total = area() ? area()->totalRect() : CAreaRect{};
    const double scale = interfaceScale();
    CAttrList args;
    args.setText(CString("popup-tag"), getAttr(CString("popup-list-tag")));
    args.setInt(CString("is-manual-coords"), 1);
    args.setInt(CString("is-popup-toggle-always-create"), 1);
    args.getOrAdd(CString("shift-x")).setDouble((x + total.x) / scale);
    args.getOrAdd(CString("shift-y")).setDouble((y + total.y) / scale);
    args.setText(CString("popup-inner-border"), CString("LR6"));
    args.setText(CString("popup-text-source"), listPath);
    if (m_selection.count() == 1) {
        const PointRef selected = m_selection[0];
        const LayerRecord* layer = layerAt(selected.layer);
        if (layer && layer->uiParamFilterMode && selected.point >= 0) {
            if (auto* list = resolveByName<CValueList>(layer->filterModeValueList)) {
                const int32_t type = plainType(layer->uiParamFilterMode, selected.point);
                args.setInt(CString("selected-item"), addSaturated(type, list->leadCount()));
            }
        }
    }
    if (CError error = runEvent(CString("popup-toggle"), &args))
        return trailLine(std::move(error), kLineFilterTypePopupToggle);
    return nullptr;
}

void CControlSurfaceBase::changeFilterType(PointRef pointRef, bool onlyEnable, bool commitUndo) {
    LayerRecord* layer = layerAt(pointRef.layer);
    if (layer == nullptr || !layer->uiParamFilterMode || !layer->uiParamPrevFilterMode)
        return;
    if (pointRef.point < 0 || pointRef.point >= layer->pointCount)
        return;
    CUIParam* mode = layer->uiParamFilterMode;
    CUIParam* prev = layer->uiParamPrevFilterMode;
    const int32_t point = pointRef.point;
    const int32_t type = plainType(mode, point);
    const int32_t previous = plainType(prev, point);

    m_undoGroup.addParam(mode);
    if (type == 0) {
        if (previous == 0) {
            // First switch-on: the type the band rules give the point's
            // frequency.
            const PointRecord* record = layer->getPoint(point);
            const double nx = mapToView(false, pointRef.layer, record->x, true);
            CUIParam* frequency = m_isSimpleXyParamMode ? layer->uiParamXy : layer->uiParamX;
            const double hz =
                frequency ? frequency->normToDisplayNumber(nx, 0) : std::numeric_limits<double>::quiet_NaN();
            const double value[4] = {double(autoBandType(hz)), 0.0, 0.0, 0.0};
            mode->setPlainValue(point, value, -1);
        } else {
            double record[4] = {0.0, 0.0, 0.0, 0.0};
            mode->setPlainValue(point, prev->getPlainValue(record, point, -1), -1);
        }
        if (CError error = updateCurrentGraphPoint(true)) {
            logError(error);
            error.drop();
        }
    } else {
        if (onlyEnable)
            return;
        double record[4] = {0.0, 0.0, 0.0, 0.0};
        const double* current = mode->getPlainValue(record, point, -1);
        m_undoGroup.addParam(prev);
        prev->setPlainValue(point, current, -1);
        const double off[4] = {0.0, 0.0, 0.0, 0.0};
        mode->setPlainValue(point, off, -1);
    }
    if (commitUndo)
        m_undoGroup.commit(CString("Filter type change"));
}

CError CControlSurfaceBase::updateCurrentGraphPoint(bool force) {
    const PointRef ref = m_hoverPoint.layer != -1 && m_hoverPoint.point != -1 ? m_hoverPoint : m_currentPoint;
    int32_t value = -1;
    const LayerRecord* layer = layerAt(ref.layer);
    if (layer && ref.point >= 0 && ref.point < layer->pointCount && layer->uiParamFilterMode) {
        if (force || plainType(layer->uiParamFilterMode, ref.point) >= 1)
            value = ref.point;
    }
    if (CError error = setAttrInt(CString("current-graph-point"), value, true))
        return trailLine(std::move(error), kLineCurrentGraphPointAttr);
    return nullptr;
}

CControlSurfaceStructs::AutoTypeRule& CControlSurfaceBase::appendAutoTypeRule() {
    auto* rule = new AutoTypeRule();
    m_addBandAutoTypes.add(rule);
    return *rule;
}

} // namespace brm
