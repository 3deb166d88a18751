// The control surface's point picking: the point or segment under a
// position, stepping left to right through the markers with wrap-around,
// the layer's selected-point parameter, and one remembered selection per
// parameter group. Marker order uses 64-bit keys in an ordered map.
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include "Core/Base/COrderedMap.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Area/CViewArea.h"

#include <cmath>

namespace brm {
namespace {

// Callers pass 0 for no selected point, or a point index plus one.
void writeSel(CUIParam* p, double value) {
    const double record[4] = {value, 0.0, 0.0, 0.0};
    p->setPlainValue(0, record, p->group());
}

} // namespace

// The parameter stores the point one-based, so that 0 can mean none: point 3 is written as 4. The
// current point's layer gets its parameter zeroed first, but only when its bridge differs from the
// target's; with a shared bridge just the new value is written.
void CControlSurfaceBase::selectPointParam(PointRef pointRef) {
    const LayerRecord* target = layerAt(pointRef.layer);
    CUIParam* targetSel = target ? target->uiParamSel : nullptr;
    if (const LayerRecord* current = layerAt(m_currentPoint.layer)) {
        CUIParam* old = current->uiParamSel;
        if (old && old->bridge() && old->bridge() != (targetSel ? targetSel->bridge() : nullptr))
            writeSel(old, 0.0);
    }
    if (targetSel)
        writeSel(targetSel, double(pointRef.point) + 1.0);
}

// Markers win over segments: a point hit returns before the segment pass. Without a toggle the hit
// is added to whatever is selected already, so a caller that wants a fresh selection clears it
// first, as releaseClick does.
CError CControlSurfaceBase::selectAt(double x, double y, bool toggle, bool editableOnly) {
    m_needsUpdate = true;
    invalidate();
    if (m_pointLabels.count() == 0)
        return nullptr;

    // Point pass.
    const int32_t hit = hitTestPoints(x, y, editableOnly, false);
    if (hit >= 0) {
        const PointLabel& label = *m_pointLabels[hit];
        const PointRef p{label.layer, label.point};
        int32_t at = -1;
        for (int32_t i = 0; i < m_selection.count() && at < 0; ++i)
            if (m_selection[i] == p)
                at = i;
        if (toggle && at >= 0) {
            // The layer parameter names only the current point, so removing another selected point
            // leaves it alone.
            if (p == m_currentPoint) {
                const LayerRecord* layer = layerAt(m_currentPoint.layer);
                if (layer && layer->uiParamSel && layer->uiParamSel->bridge())
                    writeSel(layer->uiParamSel, 0.0);
            }
            // Closes the gap and keeps the order: removing index 1 of A, B, C moves C to index 1,
            // then the count drops to 2.
            for (int32_t i = at + 1; i < m_selection.count(); ++i)
                m_selection[i - 1] = m_selection[i];
            m_selection.setCount(m_selection.count() - 1);
        } else {
            selectPointParam(p);
            addToSelection(p);
        }
        refreshPointStates();
        return nullptr;
    }

    // Segment pass.
    m_pickedSegment = hitTestSegments(x, y, editableOnly);
    if (m_pickedSegment >= 0) {
        m_dragInfo.lockX = true;
        m_dragInfo.lockedOffsetX = m_dragInfo.offsetX;
        const SegmentRecord& segment = *m_segments[m_pickedSegment];
        addToSelection(segment.first);
        addToSelection(segment.second);
        // The pair holds just the two ends of this segment; endGestureByKind empties it and
        // restores the previous selection.
        m_dragPair.setCount(0);
        m_dragPair.add(segment.first);
        m_dragPair.add(segment.second);
    }
    refreshPointStates();
    return nullptr;
}

CError CControlSurfaceBase::selectNextPoint(int32_t step) {
    if (m_layers.count() == 0)
        return nullptr;
    // Without a current point, stepping starts at the first point of the active layer.
    PointRef target{m_activeLayer, 0};
    if (m_currentPoint.layer != -1 && m_currentPoint.point != -1) {
        target = m_currentPoint;
        // Left to right by rounded window x; one column keeps list order.
        COrderedMap<int64_t, int32_t> ordered;
        for (int32_t i = 0; i < m_pointLabels.count(); ++i) {
            // The factor leaves 1000 keys per x value, so markers in one column stay apart: at x
            // 120 the first gets 120000, the next 120001.
            int64_t key = int64_t(m_pointLabels[i]->windowX) * 1000;
            while (ordered.find(key))
                ++key;
            ordered.getOrAdd(key)->value = i;
        }
        const int32_t n = ordered.count();
        if (n > 0) {
            CArray<int32_t, 8> byPosition;
            int32_t position = -1;
            for (auto it = ordered.begin(); !it.atEnd(); it.next()) {
                const PointLabel& label = *m_pointLabels[it->value];
                if (position < 0 && PointRef{label.layer, label.point} == m_currentPoint)
                    position = byPosition.count();
                byPosition.add(it->value);
            }
            // A current point without a marker leaves position at -1, so step 1 gives the leftmost
            // marker and step -1 the rightmost. Overshoot lands on the opposite end, not modulo:
            // with 5 markers, position 3 and step 3 give 0.
            int32_t next = position + step;
            if (next < 0)
                next = n - 1;
            else if (next >= n)
                next = 0;
            const PointLabel& label = *m_pointLabels[byPosition[next]];
            target = PointRef{label.layer, label.point};
        }
    }
    m_selection.setCount(0);
    m_needsUpdate = true;
    invalidate();
    addToSelection(target);
    selectPointParam(target);
    return nullptr;
}

void CControlSurfaceBase::switchSelectionGroup() {
    if (m_selectionGroupKey == m_pendingSelectionGroupKey)
        return;
    // Must be stored under the old key, before the key changes and the list is emptied.
    m_savedSelections.getOrAdd(m_selectionGroupKey)->value = m_selection;
    m_selectionGroupKey = m_pendingSelectionGroupKey;
    m_selection.setCount(0);
    if (const auto* saved = m_savedSelections.find(m_selectionGroupKey)) {
        const SelectionList list = saved->value;
        // Points that have vanished since the save are dropped. A group with nothing saved starts
        // empty.
        for (int32_t i = 0; i < list.count(); ++i)
            if (getPointByRef(list[i]))
                m_selection.add(list[i]);
    }
}

} // namespace brm
