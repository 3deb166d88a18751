// The control surface's parameter hold between a press and the unhold
// timer, the redraw requests after point changes (in slider mode only the
// knobs whose point changed), the point-number text, the reset of the
// slider point under the mouse, and the marker hit test they share with
// hover and picking.
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include "Core/Text/CErrorList.h"
#include "Core/Application/CTimer.h"
#include "UI/Params/CUIParam.h"
#include "UI/Area/CViewArea.h"

#include <cmath>

namespace brm {
namespace {
// Holding and releasing walk the same seven parameters of the editable layers, so updates
// collected after holdLayerParams go out together in releaseLayerParams, which also drops the
// unhold timer. Redraws work from a snapshot: m_pointStates runs parallel to m_pointLabels, and in
// slider mode refreshPointStates compares it with the live points to invalidate just the strips
// that changed. The labels also carry the hit geometry: hitTestPoints returns an index into
// m_pointLabels, and resetPointAtMarker turns that index into a layer and point to reset.
constexpr int32_t kLineReleaseFlushUpdates = 67;

using PointRef = CControlSurfaceStructs::PointRef;

bool contains(const CControlSurfaceBase::SelectionList& list, PointRef ref) {
    for (int32_t i = 0; i < list.count(); ++i)
        if (list[i] == ref)
            return true;
    return false;
}

/// The seven parameters a hold, a release and a reset cover, in order.
template <class F>
void forValueParams(CControlSurfaceStructs::LayerRecord* layer, F&& f) {
    for (CUIParam* p : {layer->uiParamXy, layer->uiParamX, layer->uiParamY, layer->uiParamBw, layer->uiParamDyn,
                        layer->uiParamFilterMode, layer->uiParamPrevFilterMode}) {
        // A layer may lack some of the seven parameters; null entries are skipped, so callbacks
        // can use the pointer unchecked.
        if (p)
            f(p);
    }
}

} // namespace

// --- Hold and release ------------------------------------------------------------------------------

void CControlSurfaceBase::holdLayerParams() {
    for (int32_t l = 0; l < m_layers.count(); ++l) {
        LayerRecord* layer = m_layers[l];
        if (!layer->isEditable)
            continue;
        // holdUpdates leaves a parameter that is held already (and what it
        // collected) alone.
        forValueParams(layer, [](CUIParam* p) { p->holdUpdates(); });
    }
}

// The first flush that fails ends the release: later parameters and layers are not flushed, and
// the error goes back to the caller with its trail line.
CError CControlSurfaceBase::releaseLayerParams() {
    if (m_unholdTimer) {
        // The timer goes before the flushes, so even a failed release leaves m_unholdTimer null
        // and restartUnholdTimer does not take the old timer for a running one.
        m_unholdTimer->requestRelease();
        m_unholdTimer = nullptr;
    }
    for (int32_t l = 0; l < m_layers.count(); ++l) {
        LayerRecord* layer = m_layers[l];
        if (!layer->isEditable)
            continue;
        CError error = nullptr;
        // The walk cannot be broken off from inside the callback, so a stored error turns the
        // remaining calls into no-ops.
        forValueParams(layer, [&error](CUIParam* p) {
            if (!error)
                error = p->flushUpdates();
        });
        if (error)
            return trailLine(std::move(error), kLineReleaseFlushUpdates);
    }
    return nullptr;
}

// --- Redraw after point changes ------------------------------------------------------------------

void CControlSurfaceBase::requestRelayout() {
    CViewArea* own = area();
    if (own == nullptr)
        return;
    own->setForcedReport(true);
    CViewArea::queueUpdate(own->graph(), own);
    CViewArea::queueRelayout(own->graph(), own);
}

void CControlSurfaceBase::refreshPointStates() {
    const auto relayout = [this] { requestRelayout(); };
    if (!m_isSliderMode) {
        relayout();
        return;
    }
    const int32_t labels = m_pointLabels.count();
    // Equal counts let the snapshot be compared entry by entry; a different count means the labels
    // changed, so it is rebuilt below and everything is laid out again.
    if (m_pointStates.count() == labels) {
        const CAreaRect total = area() ? area()->totalRect() : CAreaRect{};
        for (int32_t i = 0; i < labels; ++i) {
            PointState& state = *m_pointStates[i];
            const PointRecord* p = getPointByRef(state.point);
            if (p == nullptr)
                continue;
            const bool highlighted = contains(m_highlightedPoints, state.point);
            const bool selected = contains(m_selection, state.point);
            // Written as a negated "greater than" so that a NaN difference counts as unchanged
            // rather than triggering a redraw on every call.
            if (!(std::fabs(state.x - p->x) > CControlSurfaceStructs::kEpsilon) &&
                !(std::fabs(state.y - p->y) > CControlSurfaceStructs::kEpsilon) && state.highlighted == highlighted &&
                state.selected == selected)
                continue;
            // The snapshot is updated before the bar count check, so a point without a slider bar
            // is still recorded and does not show up as changed next time.
            state.x = p->x;
            state.y = p->y;
            state.highlighted = highlighted;
            state.selected = selected;
            const int32_t k = state.point.point;
            if (k >= m_sliderBarCount)
                continue;
            m_markersNeedRebuild = true;
            CAreaRect knob{m_sliderKnobRect[k][0], m_sliderKnobRect[k][1], m_sliderKnobRect[k][2],
                           m_sliderKnobRect[k][3]};
            // The knob's rectangle is stretched along its whole travel, so one invalidation covers
            // both the old and the new position. With a total height of 200, a vertical knob at
            // {40, 70, 12, 8} becomes {40, 0, 12, 200}.
            if (layerAt(state.point.layer)->isVertical) {
                knob.y = 0.0;
                knob.height = total.height;
            } else {
                knob.x = 0.0;
                knob.width = total.width;
            }
            invalidateArea(knob);
        }
        return;
    }
    m_pointStates.deleteAll();
    for (int32_t i = 0; i < labels; ++i) {
        const PointLabel& label = *m_pointLabels[i];
        auto* state = new PointState();
        state->point = PointRef{label.layer, label.point};
        // A label whose point cannot be resolved still gets an entry, which keeps the indices and
        // the count in step with m_pointLabels.
        if (const PointRecord* p = getPointByRef(state->point)) {
            state->x = p->x;
            state->y = p->y;
        }
        state->highlighted = contains(m_highlightedPoints, state->point);
        state->selected = contains(m_selection, state->point);
        m_pointStates.add(state);
    }
    relayout();
}

// --- Point numbers ---------------------------------------------------------------------------------

CString CControlSurfaceBase::pointNumberText(PointRef pointRef) {
    for (auto it = m_sweep.tempPointElements.begin(); !it.atEnd(); it.next())
        if (it->value == pointRef)
            return CString();
    const PointRecord* p = getPointByRef(pointRef);
    if (p == nullptr)
        return CString();
    const LayerRecord* layer = layerAt(pointRef.layer);
    // The x parameter decides the group if there is one, then y, then the combined one.
    CUIParam* param = layer->uiParamX ? layer->uiParamX : layer->uiParamY ? layer->uiParamY : layer->uiParamXy;
    if (param == nullptr)
        return CString();
    const int32_t group = param->group();
    if (group < 0 || group >= m_maxPointNumberShownGroups || pointRef.point >= m_maxPointNumberShown)
        return CString();
    // The number is a single character code, not formatted digits: a numberBase of 49 ('1') and
    // point 2 give 51, the text "3".
    const char text[2] = {char(uint8_t(p->numberBase + pointRef.point)), '\0'};
    return CString(text);
}

// --- Hit test and reset -------------------------------------------------------------------------------

bool CControlSurfaceBase::isLayerLive(int32_t layerIndex) const {
    const LayerRecord* layer = layerAt(layerIndex);
    return layer && layer->isEditable && !layer->isInactive && !layer->pointsHidden;
}

// Returns the index into m_pointLabels of the nearest matching label, or -1 when none matches.
int32_t CControlSurfaceBase::hitTestPoints(double x, double y, bool liveLayersOnly, bool byXOnly) {
    int32_t found = -1;
    double best = 1e10;
    // Walking backwards with a strict comparison below lets the later label win when two are
    // equally near.
    for (int32_t i = m_pointLabels.count() - 1; i >= 0; --i) {
        const PointLabel& label = *m_pointLabels[i];
        if (liveLayersOnly && !isLayerLive(label.layer))
            continue;
        double distance = 0.0;
        // By x only, neither y nor the hit rectangle counts, so the nearest label matches however
        // far away it is, up to the starting limit.
        if (byXOnly) {
            distance = std::fabs(label.x - x);
        } else {
            const double* r = label.hitRect;
            // Left and top edges are inside, right and bottom edges outside, so rectangles that
            // touch never both match on their shared edge.
            if (!(x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3]))
                continue;
            distance = std::hypot(label.x - x, label.y - y);
        }
        if (distance < best) {
            best = distance;
            found = i;
        }
    }
    return found;
}

void CControlSurfaceBase::resetPointAtMarker(double x, double y, bool withLinked) {
    if (!m_isSliderMode)
        return;
    const auto resetAt = [](LayerRecord* layer, int32_t point) {
        // The linked layer is reset with the hit label's point index and may have fewer points or
        // not exist, so both are checked here.
        if (layer == nullptr || point < 0 || point >= layer->pointCount)
            return;
        forValueParams(layer, [point](CUIParam* p) { p->resetValue(point, false, false, p->group(), 0); });
    };
    const int32_t hit = hitTestPoints(x, y, true, false);
    if (hit >= 0) {
        const PointLabel& label = *m_pointLabels[hit];
        LayerRecord* layer = layerAt(label.layer);
        resetAt(layer, label.point);
        if (withLinked && layer)
            resetAt(layerAt(findLayerByName(layer->linkedLayer)), label.point);
    }
    // Highlight and hover are cleared even when no marker was hit.
    m_highlightedPoints.setCount(0);
    m_hoverPoint = PointRef::none();
    m_needsUpdate = true;
    invalidate();
    m_hoverSlider = PointRef::none();
}

} // namespace brm
