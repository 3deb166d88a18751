// The control surface's small mouse handlers that start no gesture: the
// wheel (bandwidth in the ordinary editor, position in slider and simple-xy
// mode), the extra buttons (filter type of the hovered point up or down),
// and mouse enter and exit (read-outs and hover state). None of them runs a
// view command.
#include "UI/ControlSurface/CControlSurface.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

#include <cmath>

namespace brm {
namespace {
constexpr int32_t kLineWheelBwFlushChanges = 62;
constexpr int32_t kLineWheelPositionFlushChanges = 98;
constexpr int32_t kLineWheelCursorReadouts = 107;
constexpr int32_t kLineEnterCursorReadouts = 148;
constexpr int32_t kLineExitCursorReadouts = 157;

using PointRef = CControlSurfaceStructs::PointRef;

/// Both indexes name an existing layer and a point below its count.
bool inRange(const CControlSurfaceBase& surface, PointRef ref) {
    const CControlSurfaceStructs::LayerRecord* layer = surface.layerAt(ref.layer);
    return layer && ref.point >= 0 && ref.point < layer->pointCount;
}

double clamp01(double value) { return value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value; }

} // namespace

CError CControlSurface::onMouseWheel(CAttrList* args) {
    CAttrList empty;
    const CAttrList& list = args ? *args : empty;
    const bool shift = list.getBool(CString("is-shift"));
    const double delta = list.getDouble(CString("delta"));
    const CGlobalSettings* settings = m_globalSettings.getOrNull();
    const double factor = shift && settings ? settings->fineFactor() : 1.0;
    const double step = factor * delta * (settings ? settings->wheelFactor() : 0.0);
    // A step that is no number would spoil every value it touches.
    if (!std::isfinite(step))
        return nullptr;

    if (!m_isSliderMode && (!m_isSimpleXyParamMode || m_sweep.tempPointElements.count() > 0)) {
        // The ordinary editor: the bandwidth of the hovered point, or of
        // every selected point while the left button is held.
        if (!m_isPressed)
            m_undoGroup.commitPlain();
        SelectionList points;
        if (m_isPressed)
            points = m_selection;
        else
            points.add(m_hoverPoint);
        bool first = true;
        for (int32_t i = 0; i < points.count(); ++i) {
            const PointRef ref = points[i];
            PointRecord* point = getPointByRef(ref);
            if (!point)
                continue;
            point->bw = clamp01(point->bw + step);
            markPointChanged(ref);
            if (CError error = flushPointChanges())
                return eventsTrail(std::move(error), kLineWheelBwFlushChanges);
            if (first && !m_isPressed) {
                clearSelection(true);
                selectPointParam(ref);
            }
            first = false;
        }
        if (!m_isPressed)
            m_undoGroup.commit(CString::empty());
    } else {
        // Slider or simple-xy mode: the position of one point.
        PointRef ref;
        if (m_isSimpleXyParamMode) {
            const int32_t hit = hitTestPoints(list.getDouble(CString("x")), list.getDouble(CString("y")), true, true);
            if (hit < 0)
                return nullptr;
            ref = PointRef{m_pointLabels[hit]->layer, m_pointLabels[hit]->point};
        } else {
            if (m_hoverSlider.layer == -1 || m_hoverSlider.point == -1 || m_isPressed)
                return nullptr;
            ref = m_hoverSlider;
        }
        const LayerRecord* layer = layerAt(ref.layer);
        PointRecord* point = inRange(*this, ref) && layer->isEditable && !layer->isInactive && !layer->pointsHidden
                                 ? getPointByRef(ref)
                                 : nullptr;
        if (point) {
            if (!m_isPressed)
                m_undoGroup.commitPlain();
            if (!point->isFixedX && !m_isSimpleXyParamMode)
                point->x = clamp01(point->x + step);
            else
                point->y = clamp01(point->y + step);
            markPointChanged(ref);
            if (CError error = flushPointChanges())
                return eventsTrail(std::move(error), kLineWheelPositionFlushChanges);
            refreshPointStates();
            if (!m_isPressed)
                m_undoGroup.commit(CString::empty());
        }
    }

    if (inRange(*this, m_hoverPoint)) {
        if (CError error = updateCursorReadouts())
            return eventsTrail(std::move(error), kLineWheelCursorReadouts);
    }
    return nullptr;
}

CError CControlSurface::onMouseXbuttonPress(CAttrList* args) {
    if (m_hoverPoint.layer == -1 || m_hoverPoint.point == -1)
        return nullptr;
    const int32_t button = args ? args->getInt(CString("xbutton")) : 0;
    const LayerRecord* layer = layerAt(m_hoverPoint.layer);
    if (!layer || m_hoverPoint.point < 0)
        return nullptr;
    CUIParam* mode = layer->uiParamFilterMode;
    const CValueList* types = resolveByName<CValueList>(layer->filterModeValueList);
    if (!mode || !types)
        return nullptr;

    double record[4] = {};
    const int32_t current = roundToInt32(mode->getPlainValue(record, m_hoverPoint.point, -1)[0]);
    const int32_t highest = types->values().count() - types->leadCount() - 1;
    // A list without filter types offers nothing to step to.
    if (highest < 0)
        return nullptr;
    int64_t next = current;
    if (button == 1)
        next = int64_t(current) + 1;
    else if (button == 2)
        next = int64_t(current) - 1;
    const int32_t type = next < 0 ? highest : next > highest ? 0 : int32_t(next);

    m_undoGroup.commitPlain();
    m_undoGroup.addParam(mode);
    const double value[4] = {double(type), 0.0, 0.0, 0.0};
    mode->setPlainValue(m_hoverPoint.point, value, -1);
    m_undoGroup.commit(CString::empty());
    return nullptr;
}

CError CControlSurface::onMouseEnter() {
    m_isMouseOutside = false;
    if (CError error = updateCursorReadouts())
        return eventsTrail(std::move(error), kLineEnterCursorReadouts);
    return nullptr;
}

CError CControlSurface::onMouseExit() {
    clearHoverAndHighlight();
    m_hoverSegment = -1;
    m_isMouseOutside = true;
    if (CError error = updateCursorReadouts())
        return eventsTrail(std::move(error), kLineExitCursorReadouts);
    refreshPointStates();
    return nullptr;
}

} // namespace brm
