// The control surface's point write-back: recorded point changes and
// relative moves become as few parameter writes as possible (one per run
// of consecutive elements of a parameter), each parameter added to the
// surface's undo group so the caller commits one step; in simple x-y mode
// every written curve is then kept ordered by x, renumbering the point
// references that name moved points. The sweep's temporary point is also
// copied into the other groups it stands in.
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include "Core/Text/CErrorList.h"
#include "UI/Params/CUIParam.h"

#include <cmath>
#include <vector>

namespace brm {
namespace {
constexpr int32_t kLineFlushSortSimpleXy = 122;
constexpr int32_t kLineSortPointCount = 193;

constexpr int32_t kMaxPoints = 9999;

double clamp01(double v) {
    if (!(v >= 0.0))
        return 0.0; // also NaN
    return v < 1.0 ? v : 1.0;
}

/// A point of a curve being sorted: its normalised position and its index
/// before the sort (-1: the new point).
struct SortEntry {
    double x;
    double y;
    int32_t oldIndex;
};

/// Files the `n` points of `records` (CUIParam records, x and y normalised)
/// and then `newPoint` (when given) in `sorted` by x: keys from x clamped to
/// 0..1 in 1/10000 steps; a taken key moves to the next free one above it
/// (a map of where each key's chain of taken keys ends).
void fileByX(COrderedMap<int32_t, SortEntry>& sorted, const double* records, int32_t n,
             const CControlSurfaceStructs::Position* newPoint) {
    COrderedMap<int32_t, int32_t> nextFree;
    const auto file = [&](double x, double y, int32_t oldIndex) {
        const int32_t base = CControlSurfaceStructs::roundToInt32(clamp01(x) * 10000.0);
        int32_t key = base;
        // Every taken key has an entry; it leads past the run of taken keys.
        while (sorted.find(key))
            key = nextFree.find(key)->value;
        sorted.getOrAdd(key)->value = SortEntry{x, y, oldIndex};
        nextFree.getOrAdd(key)->value = key + 1;
        nextFree.getOrAdd(base)->value = key + 1;
    };
    for (int32_t i = 0; i < n; ++i) {
        const double* r = records + size_t(i) * CUIParam::kRecordSize;
        file(r[0], r[1], i);
    }
    if (newPoint)
        file(newPoint->x, newPoint->y, -1);
}

} // namespace

void CControlSurfaceBase::markPointChanged(PointRef point) {
    if (m_isSimpleXyParamMode && m_pointsFromParamInfo) {
        m_changedLayers.getOrAdd(point.layer)->value = 1;
        m_changedPoints.erase(point.layer);
        return;
    }
    if (m_changedLayers.find(point.layer))
        return;
    m_changedPoints.getOrAdd(point.layer)->value.getOrAdd(point.point)->value = 1;
}

/// The pending relative moves of linked points as values to write (from
/// each point's parameter values, clamped to 0..1); the moves are consumed.
void CControlSurfaceBase::collectPendingMoves(ValueMap& values) {
    for (int32_t m = 0; m < m_pendingMoves.count(); ++m) {
        const PointMove& move = m_pendingMoves[m];
        LayerRecord* layer = layerAt(move.layer);
        if (!layer || move.point < 0 || move.point >= layer->pointCount || (!move.moveX && !move.moveY))
            continue;
        double record[4] = {};
        if (CUIParam* xy = layer->uiParamXy) {
            const double* r = xy->getNormValue(record, move.point, -1);
            ValueRecord& entry = values.getOrAdd(xy)->value.getOrAdd(move.point)->value;
            entry.v[0] = clamp01(r[0] + move.dx);
            entry.v[1] = clamp01(r[1] + move.dy);
            entry.v[2] = r[2];
            entry.v[3] = r[3];
        }
        if (layer->uiParamX && move.moveX) {
            const double* r = layer->uiParamX->getNormValue(record, move.point, -1);
            values.getOrAdd(layer->uiParamX)->value.getOrAdd(move.point)->value.v[0] = clamp01(r[0] + move.dx);
        }
        if (layer->uiParamY && move.moveY) {
            const double* r = layer->uiParamY->getNormValue(record, move.point, -1);
            values.getOrAdd(layer->uiParamY)->value.getOrAdd(move.point)->value.v[0] = clamp01(r[0] + move.dy);
        }
    }
    m_pendingMoves.setCount(0);
}

/// One write per run of consecutive elements of each parameter, the
/// parameter joining the undo entry before its first write.
void CControlSurfaceBase::writeValueRuns(ValueMap& values) {
    std::vector<double> run;
    for (auto it = values.begin(); !it.atEnd(); it.next()) {
        CUIParam* param = it->key;
        bool added = false;
        auto e = it->value.begin();
        while (!e.atEnd()) {
            const int32_t first = e->key;
            int32_t next = first;
            run.clear();
            while (!e.atEnd() && e->key == next) {
                run.insert(run.end(), e->value.v, e->value.v + 4);
                ++next;
                e.next();
            }
            if (!added) {
                m_undoGroup.addParam(param);
                added = true;
            }
            param->setNormValues(first, next - first, run.data(), false, -1);
        }
    }
}

CError CControlSurfaceBase::flushPointChanges() {
    ValueMap values;
    WrittenLayers written;

    // 1. Relative moves.
    collectPendingMoves(values);

    // 2. Whole layers.
    for (auto it = m_changedLayers.begin(); !it.atEnd(); it.next()) {
        const int32_t l = it->key;
        if (LayerRecord* layer = layerAt(l)) {
            const int32_t n = layer->pointCount < kMaxPoints ? layer->pointCount : kMaxPoints;
            for (int32_t i = 0; i < n; ++i)
                collectPointValues(l, i, values, written);
        }
    }
    m_changedLayers.clear();

    // 3. Single points.
    for (auto it = m_changedPoints.begin(); !it.atEnd(); it.next()) {
        const int32_t l = it->key;
        if (!layerAt(l))
            continue;
        for (auto p = it->value.begin(); !p.atEnd(); p.next()) {
            if (p->key >= 0)
                collectPointValues(l, p->key, values, written);
        }
    }
    m_changedPoints.clear();

    // 4. One write per run of consecutive elements.
    writeValueRuns(values);

    // 5. Keep simple x-y curves ordered.
    if (m_isSimpleXyParamMode) {
        for (auto it = written.begin(); !it.atEnd(); it.next()) {
            if (!it->value)
                continue;
            if (CError error = sortSimpleXyPoints(it->key, true, -1, nullptr))
                return trailLine(std::move(error), kLineFlushSortSimpleXy);
        }
    }
    return nullptr;
}

void CControlSurfaceBase::collectPointValues(int32_t layerIndex, int32_t pointIndex, ValueMap& values,
                                             WrittenLayers& writtenLayers) {
    LayerRecord* layer = layerAt(layerIndex);
    if (!layer || pointIndex < 0)
        return;
    const PointRecord* point = layer->getPoint(pointIndex);
    const double nx = mapToView(false, layerIndex, point->x, true);
    const double ny = mapToView(true, layerIndex, point->y, true);
    const double bw = point->bw;

    const auto entry = [&](CUIParam* p) -> ValueRecord& {
        writtenLayers.getOrAdd(layerIndex)->value = 1;
        return values.getOrAdd(p)->value.getOrAdd(pointIndex)->value;
    };
    if (layer->uiParamXy) {
        ValueRecord& r = entry(layer->uiParamXy);
        r.v[0] = nx;
        r.v[1] = ny;
    }
    if (layer->uiParamX)
        entry(layer->uiParamX).v[0] = nx;
    if (layer->uiParamY)
        entry(layer->uiParamY).v[0] = ny;
    if (layer->uiParamBw)
        entry(layer->uiParamBw).v[0] = bw;

    // The temporary point's copies in the other groups are written at once.
    if (!(m_sweep.tempPoint == PointRef{layerIndex, pointIndex}))
        return;
    const int32_t shown = getLayerGroup(layerIndex);
    for (auto it = m_sweep.tempPointElements.begin(); !it.atEnd(); it.next()) {
        const int32_t g = it->key;
        if (g == shown)
            continue;
        const int32_t e = it->value.point;
        if (e < 0)
            continue;
        writtenLayers.getOrAdd(layerIndex)->value = 1;
        if (layer->uiParamXy) {
            const double r[4] = {nx, ny, 0.0, 0.0};
            layer->uiParamXy->setNormValue(e, r, g);
        }
        if (layer->uiParamX) {
            const double r[4] = {nx, 0.0, 0.0, 0.0};
            layer->uiParamX->setNormValue(e, r, g);
        }
        if (layer->uiParamY) {
            const double r[4] = {ny, 0.0, 0.0, 0.0};
            layer->uiParamY->setNormValue(e, r, g);
        }
        if (layer->uiParamBw) {
            const double r[4] = {bw, 0.0, 0.0, 0.0};
            layer->uiParamBw->setNormValue(e, r, g);
        }
    }
}

CError CControlSurfaceBase::sortSimpleXyPoints(int32_t layerIndex, bool enable, int32_t group,
                                               const Position* newPoint) {
    LayerRecord* layer = layerAt(layerIndex);
    if (!m_isSimpleXyParamMode || !layer || !layer->uiParamXy || !enable)
        return nullptr;
    int32_t n = 0;
    int32_t maxCount = 0;
    if (CError error = getPointCount(layerIndex, n, maxCount, group))
        return trailLine(std::move(error), kLineSortPointCount);
    if (n < 0)
        n = 0;
    if (n > kMaxPoints)
        n = kMaxPoints;

    COrderedMap<int32_t, SortEntry> sorted;
    // One read of the whole curve: the links resolve once, not per point.
    std::vector<double> records(size_t(n) * CUIParam::kRecordSize);
    layer->uiParamXy->getNormValues(records.data(), 0, n, group);
    fileByX(sorted, records.data(), n, newPoint);

    SelectionList highlighted = m_highlightedPoints;
    SelectionList selection = m_selection;
    SelectionList dragPair = m_dragPair;
    PointRef grabbed = m_grabbedPoint;
    PointRef hover = m_hoverPoint;
    const auto renumber = [layerIndex](const SelectionList& before, SelectionList& after, int32_t k, int32_t j) {
        for (int32_t i = 0; i < before.count(); ++i) {
            if (before[i] == PointRef{layerIndex, k}) {
                after[i].point = j;
                return;
            }
        }
    };

    bool changed = false;
    std::vector<double> out;
    out.reserve(size_t(sorted.count()) * 4);
    int32_t j = 0;
    for (auto it = sorted.begin(); !it.atEnd(); it.next(), ++j) {
        const SortEntry& e = it->value;
        out.insert(out.end(), {e.x, e.y, 0.0, 0.0});
        PointRecord* point = layer->getPoint(j);
        point->x = mapToView(false, layerIndex, e.x, false);
        point->y = mapToView(true, layerIndex, e.y, false);
        if (e.oldIndex == j)
            continue;
        changed = true;
        if (e.oldIndex < 0)
            continue;
        const int32_t k = e.oldIndex;
        if (m_dragInfo.active) {
            if (m_grabbedPoint == PointRef{layerIndex, k})
                grabbed = PointRef{layerIndex, j};
            if (m_hoverPoint == PointRef{layerIndex, k})
                hover = PointRef{layerIndex, j};
        }
        renumber(m_highlightedPoints, highlighted, k, j);
        renumber(m_selection, selection, k, j);
        renumber(m_dragPair, dragPair, k, j);
    }
    if (!changed)
        return nullptr;
    m_grabbedPoint = grabbed;
    m_hoverPoint = hover;
    m_highlightedPoints = highlighted;
    m_selection = selection;
    m_dragPair = dragPair;
    if (m_grabbedSegment >= 0 && m_grabbedSegment < m_segments.count() && m_dragPair.count() == 2) {
        const SegmentRecord* segment = m_segments[m_grabbedSegment];
        m_segmentPairChanged = !(segment->first == m_dragPair[0] && segment->second == m_dragPair[1]);
    }
    layer->uiParamXy->setNormValues(0, sorted.count(), out.data(), true, group);
    return nullptr;
}

} // namespace brm
