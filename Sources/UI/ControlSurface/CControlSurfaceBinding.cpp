// The control surface's side of the layer binding: the activity of a
// layer's parameters, its point count, every value update of a layer
// parameter turned into point records (ordinary and simple x-y mode), the
// display order of a layer's points, and the layer settings the layer
// object hands over.
//
// Counts that come from values (the count parameter, element counts,
// default pairs) are capped at kMaxPoints before a list grows or a loop
// runs; a non-finite component or converted default is stored as 0.
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include "UI/ControlSurface/CControlSurfaceBaseSites.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Area/CViewArea.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace brm {
namespace {

using namespace control_surface_base_sites;

// Positions for the error trail. Because applyLayerUIParam and setPointCount call each other, one
// failure can add several: a read-out error while a count change loads new points adds 238, then
// 301, then 138.
constexpr int32_t kLineNoUIParamCount = 84;
constexpr int32_t kLineApplyCountSetPointCount = 138;
constexpr int32_t kLineApplyCountGetPointCount = 145;
constexpr int32_t kLineApplyCountResize = 147;
constexpr int32_t kLineApplyCountClearCurrent = 156;
constexpr int32_t kLineApplyFilterModeGraphPoint = 176;
constexpr int32_t kLineApplyBandModeChanged = 181;
constexpr int32_t kLineApplyCursorReadouts = 238;
constexpr int32_t kLineNotifyLayerParam = 256;
constexpr int32_t kLineSetPointCountApply = 301;

// A layer's last usable point index is therefore 9998.
constexpr int32_t kMaxPoints = 9999;

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// Component 0 of element 0 as a plain value. It is copied out before the local buffer goes out of
// scope.
double plainAt0(CUIParam* p) {
    double record[4] = {};
    return p->getPlainValue(record, 0, -1)[0];
}

/// The elements [first, last] an update covers: all of the parameter's and
/// the layer's (no count given), the layer's points (a range outside them) or
/// the given range; never past the last point a layer holds.
void elementRange(const CControlSurfaceStructs::LayerRecord& layer, CUIParam* uiParam, int32_t firstElement,
                  int32_t elementCount, int32_t& first, int32_t& last) {
    // `first` is written only in the last branch, so the caller must set it to 0 beforehand. With
    // 5 layer points and 3 parameter elements the range is 0..4; with neither it is 0..-1, the
    // empty range callers test for.
    if (elementCount <= 0) {
        last = std::max(uiParam->getElementCount(-1), layer.pointCount) - 1;
    } else if (firstElement < 0 || int64_t(firstElement) + elementCount > layer.pointCount) {
        // The sum is taken in 64 bits so that a huge start or count cannot overflow. With 4
        // points, first 3 and count 2 give 5 > 4, so the whole layer 0..3 is covered instead.
        last = layer.pointCount - 1;
    } else {
        first = firstElement;
        last = firstElement + elementCount - 1;
    }
    // The first branch can take its end from the parameter's element count, which setPointCount
    // has not capped.
    if (last >= kMaxPoints)
        last = kMaxPoints - 1;
}

} // namespace

void CControlSurfaceBase::queueLayoutUpdate() {
    // A surface without an area queues nothing, so the layer setters can call this at any time.
    if (CViewArea* own = area())
        CViewArea::queueUpdate(own->graph(), own);
}

// --- Activity and point count ----------------------------------------------------------------

void CControlSurfaceBase::refreshLayerActivity(int32_t layerIndex, CUIParam*) {
    LayerRecord* layer = layerAt(layerIndex);
    if (!layer)
        return;
    // Recomputed from scratch: the layer counts as active until one of its linked parameters turns
    // out inactive. The count, selection, freeform and hide-points parameters have no say in it.
    layer->isInactive = false;
    for (CUIParam* p : {layer->uiParamXy, layer->uiParamX, layer->uiParamY, layer->uiParamBw, layer->uiParamDyn,
                        layer->uiParamFilterMode, layer->uiParamPrevFilterMode}) {
        if (!p)
            continue;
        p->refreshActivity();
        if (!p->isActive()) {
            layer->isInactive = true;
            // One inactive parameter decides the result; those after it in the list are not
            // refreshed in this pass.
            break;
        }
    }
    queueLayoutUpdate();
}

void CControlSurfaceBase::setLayerInactive(int32_t layerIndex, CUIParam*) {
    LayerRecord* layer = layerAt(layerIndex);
    if (!layer)
        return;
    // Set without asking the parameters; a later refreshLayerActivity works the flag out again.
    layer->isInactive = true;
    queueLayoutUpdate();
}

// Looks for the count in a fixed order: the count parameter, then, in simple x-y mode, the element
// count of a position parameter. The value is not limited here, setPointCount does that. When the
// error is returned, `count` and `maxCount` keep what the caller put in them.
CError CControlSurfaceBase::getPointCount(int32_t layerIndex, int32_t& count, int32_t& maxCount, int32_t group) {
    LayerRecord* layer = layerAt(layerIndex);
    if (!layer) {
        count = maxCount = 0;
        return nullptr;
    }
    if (layer->uiParamCount) {
        double record[4] = {};
        count = roundToInt32(layer->uiParamCount->getPlainValue(record, 0, group)[0]);
        maxCount = roundToInt32(layer->uiParamCount->getMaxValue(0));
        return nullptr;
    }
    // Outside simple x-y mode the number of points can come only from a count parameter, so a
    // layer without one is an error.
    if (!m_isSimpleXyParamMode) {
        return makeError(nullptr, kReportedPath, kLineNoUIParamCount, fullName(),
                         CString("@brmstr_CControlSurfaceBase_getPointCount_NoUIParamCount UIParamCount not defined."));
    }
    // The first linked position parameter decides, in the order xy, x, y.
    CUIParam* p = layer->uiParamXy ? layer->uiParamXy : layer->uiParamX ? layer->uiParamX : layer->uiParamY;
    if (!p) {
        count = maxCount = 0;
        return nullptr;
    }
    count = p->getElementCount(group);
    maxCount = 999;
    return nullptr;
}

// --- Value updates -----------------------------------------------------------------------------

CError CControlSurfaceBase::applyLayerUIParam(int32_t layerIndex, CUIParam* uiParam, int32_t firstElement,
                                              int32_t elementCount) {
    // Order matters here: pure switches leave first, then the point count is brought up to date,
    // and only then is the element range worked out, because it is checked against that count.
    // What remains reads values into the points and refreshes everything derived from them.
    LayerRecord* layer = layerAt(layerIndex);
    if (!layer || !uiParam)
        return nullptr;

    if (applyLayerSwitch(*layer, uiParam))
        return nullptr;

    // The key of the shown parameter group (switches saved selections).
    if (layer->isEditable && layerIndex == m_activeLayer)
        noteSelectionGroupKey(*layer);

    // setPointCount calls back into this method for each position, width and dynamics parameter
    // when points are added, and rebuilds the order itself, so nothing is left to do here.
    if (uiParam == layer->uiParamCount) {
        if (CError error = setPointCount(layerIndex, roundToInt32(plainAt0(uiParam))))
            return trailLine(std::move(error), kLineApplyCountSetPointCount);
        return nullptr;
    }
    // In this mode the parameter's element count is the point count, so the layer is resized
    // before its range is computed. The nested calls end at once: setPointCount stores the new
    // count before calling back, and a second request for the same count returns early.
    if (m_isSimpleXyParamMode) {
        int32_t count = 0;
        int32_t maxCount = 0;
        if (CError error = getPointCount(layerIndex, count, maxCount, -1))
            return trailLine(std::move(error), kLineApplyCountGetPointCount);
        if (CError error = setPointCount(layerIndex, count))
            return trailLine(std::move(error), kLineApplyCountResize);
    }
    if (uiParam == layer->uiParamSel) {
        // The parameter counts points from 1: a value of 3 means index 2, and 0 gives -1, no
        // point. A point is only noted as pending, while clearing takes effect immediately.
        const int32_t v = roundToInt32(plainAt0(uiParam)) - 1;
        if (v != -1) {
            m_pendingCurrentPoint = PointRef{layerIndex, v};
            return nullptr;
        }
        if (CError error = setCurrentPoint(PointRef{layerIndex, -1}))
            return trailLine(std::move(error), kLineApplyCountClearCurrent);
        return nullptr;
    }

    // The element range.
    int32_t first = 0;
    int32_t last = 0;
    // Relies on `first` being 0 already, since two of the three cases leave it alone.
    elementRange(*layer, uiParam, firstElement, elementCount, first, last);

    if (uiParam == layer->uiParamFilterMode) {
        if (CError error = updateCurrentGraphPoint(false))
            return trailLine(std::move(error), kLineApplyFilterModeGraphPoint);
        // One event per covered element; an empty range sends none. The method then goes on to the
        // common refresh below.
        for (int32_t i = first; i <= last; ++i) {
            CAttrList args;
            args.getOrAddLiteral("index").setInt(i);
            if (CError error = notifyWithArgs(CString("band-mode-changed"), &args))
                return trailLine(std::move(error), kLineApplyBandModeChanged);
        }
    }

    // 0..-1 means that neither the parameter nor the layer has an element. As the resize above
    // sets the count back to 0, each update of a still empty parameter loads the defaults again.
    if (m_isSimpleXyParamMode && first == 0 && last == -1 && layer->uiParamXy) {
        if (CParamBridge* bridge = layer->uiParamXy->bridge()) {
            // No points yet: take them from the parameter's default pairs.
            loadDefaultPoints(layerIndex, *layer, *bridge);
            // loadDefaultPoints has already rebuilt the order and queued the layout when it found
            // a pair.
            return nullptr;
        }
    }

    // The changed run is read in one call: the links resolve once, not per point.
    if (last >= first)
        m_pointsFromParamInfo = false;
    // Only position and width parameters carry values for the point records; others, such as the
    // filter mode, skip the read but still get the refresh below.
    if (last >= first && (uiParam == layer->uiParamXy || uiParam == layer->uiParamX || uiParam == layer->uiParamY ||
                          uiParam == layer->uiParamBw))
        readPointValues(layerIndex, *layer, uiParam, first, last);

    if (CError error = updateCursorReadouts())
        return trailLine(std::move(error), kLineApplyCursorReadouts);
    refreshPointStates();
    // New positions can change the sort keys, so the order is rebuilt after the points are
    // written.
    rebuildPointOrder(layerIndex);
    queueLayoutUpdate();
    requestScrollToSelection();
    return nullptr;
}

/// The parameters that only switch a layer's state: the dynamics parameter
/// (nothing to show), freeform drawing and hidden points. False for the others.
bool CControlSurfaceBase::applyLayerSwitch(LayerRecord& layer, CUIParam* uiParam) {
    if (uiParam == layer.uiParamDyn)
        return true;
    if (uiParam == layer.uiParamFreeformDrawing) {
        // Switch parameters count as on strictly above 0.5; exactly 0.5 is off.
        layer.isFreeformDrawing = plainAt0(uiParam) > 0.5;
        queueLayoutUpdate();
        return true;
    }
    if (uiParam == layer.uiParamHidePoints) {
        layer.pointsHidden = plainAt0(uiParam) > 0.5;
        // Hidden points must not stay selected. The call takes no layer, so it acts on the
        // selection of the whole surface.
        if (layer.pointsHidden)
            clearSelection(true);
        queueLayoutUpdate();
        return true;
    }
    return false;
}

/// The key of the shown parameter group (switches saved selections), from
/// the layer's key parameter and its bridge.
void CControlSurfaceBase::noteSelectionGroupKey(const LayerRecord& layer) {
    // The parameter that carries the x positions identifies the group: xy in simple mode, x
    // otherwise. Without it, or without its bridge, the pending key stays as it was.
    CUIParam* keyParam = m_isSimpleXyParamMode ? layer.uiParamXy : layer.uiParamX;
    if (keyParam) {
        if (CParamBridge* bridge = keyParam->bridge()) {
            CString number;
            number.setInt(keyParam->group());
            CString key("Group=");
            key.append(number);
            key.append(CString(",Bridge="));
            key.append(bridge->getAttr(CString("name")));
            // For group 2 and a bridge named "eq" the key is "Group=2,Bridge=eq". It is only noted
            // as pending here.
            m_pendingSelectionGroupKey = key;
        }
    }
}

/// The layer's points from the first group of the parameter's default pairs
/// that holds a pair (x, y normalised, clamped to 0..1).
void CControlSurfaceBase::loadDefaultPoints(int32_t layerIndex, LayerRecord& layer, CParamBridge& bridge) {
    // Marks the points as coming from defaults; applyLayerUIParam clears the flag on the next
    // non-empty range.
    m_pointsFromParamInfo = true;
    const CAudioParamInfo& info = bridge.getParamInfo();
    for (int32_t g = 0; g < info.groupCount(); ++g) {
        const CAudioParamInfo::Group& values = info.group(g);
        if (values.count() < 2)
            continue;
        // An odd value at the end is ignored: 7 values give 3 pairs.
        const int32_t pairs = std::min(values.count() / 2, kMaxPoints);
        // Set directly, because setPointCount would call back into applyLayerUIParam to read
        // elements the parameter does not have.
        layer.pointCount = pairs;
        for (int32_t i = 0; i < pairs; ++i) {
            PointRecord* point = layer.getPoint(i);
            // Even positions hold x and convert as component 0, odd ones hold y and convert as
            // component 1. Non-finite results are replaced before the clamp, since NaN compares
            // false with both bounds.
            double x = finiteOrZero(bridge.toNormalised(values[2 * i], 0));
            double y = finiteOrZero(bridge.toNormalised(values[2 * i + 1], 1));
            clampValue(&x, 0.0, 1.0);
            clampValue(&y, 0.0, 1.0);
            point->x = x;
            point->y = y;
        }
        rebuildPointOrder(layerIndex);
        queueLayoutUpdate();
        return;
    }
}

/// Reads the run [first, last] of `uiParam` (one of the layer's position or
/// width parameters) into the layer's points in one call, so the links
/// resolve once, not per point.
void CControlSurfaceBase::readPointValues(int32_t layerIndex, LayerRecord& layer, CUIParam* uiParam, int32_t first,
                                          int32_t last) {
    // The caller must pass last >= first; a negative count would become an enormous size in the
    // cast below. elementRange keeps it at 9999 or less.
    const int32_t count = last - first + 1;
    std::vector<double> records(size_t(count) * CUIParam::kRecordSize);
    uiParam->getNormValues(records.data(), first, count, -1);
    for (int32_t i = first; i <= last; ++i) {
        // Records lie relative to the start of the run: with first 4, element 6 starts at 2 *
        // kRecordSize.
        const double* r = records.data() + size_t(i - first) * CUIParam::kRecordSize;
        if (uiParam == layer.uiParamXy) {
            PointRecord* point = layer.getPoint(i);
            // Checked on both sides of the mapping, as the mapping itself may yield a non-finite
            // number from a finite one.
            point->x = finiteOrZero(mapToView(false, layerIndex, finiteOrZero(r[0]), false));
            point->y = finiteOrZero(mapToView(true, layerIndex, finiteOrZero(r[1]), false));
        } else if (uiParam == layer.uiParamX) {
            layer.getPoint(i)->x = finiteOrZero(mapToView(false, layerIndex, finiteOrZero(r[0]), false));
        } else if (uiParam == layer.uiParamY) {
            // A separate y parameter holds its value in component 0, unlike the xy parameter,
            // where y is component 1.
            layer.getPoint(i)->y = finiteOrZero(mapToView(true, layerIndex, finiteOrZero(r[0]), false));
        } else if (uiParam == layer.uiParamBw) {
            // The width is stored as read, without an axis mapping.
            layer.getPoint(i)->bw = finiteOrZero(r[0]);
        }
    }
}

void CControlSurfaceBase::notifyLayerParams(int32_t layerIndex) {
    LayerRecord* layer = layerAt(layerIndex);
    if (!layer)
        return;
    // Done up front so that a layer with no linked parameter gets an order too.
    rebuildPointOrder(layerIndex);
    // The count parameter comes first, so the layer has its size before the others fill the
    // points.
    for (CUIParam* p : {layer->uiParamCount, layer->uiParamXy, layer->uiParamX, layer->uiParamY, layer->uiParamBw,
                        layer->uiParamDyn, layer->uiParamFilterMode, layer->uiParamPrevFilterMode}) {
        if (!p)
            continue;
        // An element count of 0 asks for the full range. A failure is logged and dropped, so the
        // remaining parameters are still applied.
        if (CError error = applyLayerUIParam(layerIndex, p, 0, 0)) {
            error = trailLine(std::move(error), kLineNotifyLayerParam);
            logError(error);
            error.drop();
        }
    }
    queueLayoutUpdate();
}

// --- Point order and point count ---------------------------------------------------------------

void CControlSurfaceBase::rebuildPointOrder(int32_t layerIndex) {
    // Only the index list is arranged; the point records stay where they are, so indices held in a
    // PointRef keep their meaning. Sorted by x, points at 0.7, 0.2 and 0.5 give the order 1, 2, 0.
    LayerRecord* layer = layerAt(layerIndex);
    if (!layer)
        return;
    layer->pointOrder.setCount(0);
    const int32_t n = std::min(layer->pointCount, kMaxPoints);
    for (int32_t i = 0; i < n; ++i)
        layer->pointOrder.add(i);
    if (!layer->isSorted || n < 2)
        return;
    const auto keyOf = [layer](int32_t i) {
        const PointRecord* p = layer->getPoint(i);
        const double k = layer->isVertical ? p->y : p->x;
        // NaN would break the strict weak ordering std::stable_sort requires, so it sorts as 0.
        return std::isnan(k) ? 0.0 : k;
    };
    // Equal keys keep increasing index order.
    std::stable_sort(layer->pointOrder.begin(), layer->pointOrder.end(),
                     [&keyOf](int32_t a, int32_t b) { return keyOf(a) < keyOf(b); });
}

CError CControlSurfaceBase::setPointCount(int32_t layerIndex, int32_t count) {
    LayerRecord* layer = layerAt(layerIndex);
    if (!layer)
        return nullptr;
    // A negative count grows nothing; a count from a value is capped.
    count = std::clamp(count, 0, kMaxPoints);
    // Also what stops the mutual recursion with applyLayerUIParam in simple x-y mode.
    if (count == layer->pointCount)
        return nullptr;
    const int32_t old = layer->pointCount;
    // Must be stored before the callbacks, which check their range against it. Growing from 3 to 5
    // asks for first 3, count 2; 3 + 2 fits into 5, so just elements 3 and 4 are read.
    layer->pointCount = count;
    // Shrinking reads nothing; it only lowers the count and rebuilds the order.
    if (count > old) {
        for (CUIParam* p : {layer->uiParamXy, layer->uiParamX, layer->uiParamY, layer->uiParamBw, layer->uiParamDyn}) {
            if (!p)
                continue;
            if (CError error = applyLayerUIParam(layerIndex, p, old, count - old))
                return trailLine(std::move(error), kLineSetPointCountApply);
        }
    }
    rebuildPointOrder(layerIndex);
    queueLayoutUpdate();
    return nullptr;
}

// --- Layer settings ------------------------------------------------------------------------------

void CControlSurfaceBase::setLayerColorSwatch(int32_t layerIndex, CColorSwatch* swatch) {
    LayerRecord* layer = layerAt(layerIndex);
    // An unchanged value returns early, here and in the similar setters below, so that no needless
    // layout is queued.
    if (!layer || layer->colorSwatch == swatch)
        return;
    layer->colorSwatch = swatch;
    queueLayoutUpdate();
}

void CControlSurfaceBase::setLayerFreeformDrawingDistanceThreshold(int32_t layerIndex, double threshold) {
    // Stored as given, without a range check or a layout update.
    if (LayerRecord* layer = layerAt(layerIndex))
        layer->freeformDrawingDistanceThreshold = threshold;
}

void CControlSurfaceBase::setLayerFreeformDrawingPointCount(int32_t layerIndex, int32_t count) {
    if (LayerRecord* layer = layerAt(layerIndex))
        layer->freeformDrawingPointCount = count;
}

void CControlSurfaceBase::setLayerDragSegments(int32_t layerIndex, bool on) {
    LayerRecord* layer = layerAt(layerIndex);
    if (!layer || layer->isDragSegments == on)
        return;
    layer->isDragSegments = on;
    queueLayoutUpdate();
}

void CControlSurfaceBase::setLayerEditable(int32_t layerIndex, bool on) {
    LayerRecord* layer = layerAt(layerIndex);
    if (!layer || layer->isEditable == on)
        return;
    layer->isEditable = on;
    queueLayoutUpdate();
}

void CControlSurfaceBase::setLayerSorted(int32_t layerIndex, bool on) {
    LayerRecord* layer = layerAt(layerIndex);
    if (!layer || layer->isSorted == on)
        return;
    layer->isSorted = on;
    // Switching sorting off keeps the present order until the next rebuild, which then lists the
    // points by index.
    if (on)
        rebuildPointOrder(layerIndex);
}

void CControlSurfaceBase::setLayerVertical(int32_t layerIndex, bool on) {
    LayerRecord* layer = layerAt(layerIndex);
    if (!layer || layer->isVertical == on)
        return;
    layer->isVertical = on;
    // The direction only selects the sort key, so an unsorted layer needs no rebuild.
    if (layer->isSorted)
        rebuildPointOrder(layerIndex);
}

void CControlSurfaceBase::setLayerVisible(int32_t layerIndex, bool on) {
    LayerRecord* layer = layerAt(layerIndex);
    if (!layer || layer->isVisible == on)
        return;
    layer->isVisible = on;
    queueLayoutUpdate();
}

void CControlSurfaceBase::setLayerLinkedLayer(int32_t layerIndex, const CString& name) {
    if (LayerRecord* layer = layerAt(layerIndex))
        layer->linkedLayer = name;
}

// `slot` refers to the layer's own pointer, so the assignment updates the record. The previous
// axis must still exist at this point, because its full name is needed to stop listening; hence
// also the unlisten before the slot is overwritten.
void CControlSurfaceBase::replaceLayerAxis(CMinMax*& slot, CMinMax* axis) {
    const CString event("min-max-update");
    if (slot)
        unlistenObject(slot->fullName(), event);
    slot = axis;
    if (slot)
        listenObject(slot->fullName(), event, event);
}

void CControlSurfaceBase::setLayerMinMaxX(int32_t layerIndex, CMinMax* axis) {
    if (LayerRecord* layer = layerAt(layerIndex))
        replaceLayerAxis(layer->minMaxX, axis);
}

void CControlSurfaceBase::setLayerMinMaxY(int32_t layerIndex, CMinMax* axis) {
    if (LayerRecord* layer = layerAt(layerIndex))
        replaceLayerAxis(layer->minMaxY, axis);
}

void CControlSurfaceBase::setLayerPointDefinitions(int32_t layerIndex, const CArray<PointRecord, 1>& points) {
    LayerRecord* layer = layerAt(layerIndex);
    if (!layer)
        return;
    // Copied first, because the assignment below overwrites the positions to be carried over.
    const CArray<PointRecord, 1> old(layer->points);
    layer->points = points;
    // Points in both lists keep their current position. Going from 3 to 5 definitions, points 0 to
    // 2 keep x and y, while 3 and 4 take theirs from the new list.
    const int32_t both = std::min(old.count(), layer->points.count());
    for (int32_t i = 0; i < both; ++i) {
        PointRecord& record = layer->points[i];
        // A fixed coordinate comes from the new definition; everything besides x and y does so in
        // any case.
        if (!record.isFixedX)
            record.x = old[i].x;
        if (!record.isFixedY)
            record.y = old[i].y;
    }
    // Hover and highlight refer to points by index, and those records have just been replaced.
    clearHoverAndHighlight();
    // The current point is selected again only if it still exists within the layer's point count.
    if (getPointByRef(m_currentPoint))
        addToSelection(m_currentPoint);
    // Last, so that values of linked parameters overwrite the carried positions; it rebuilds the
    // order and queues the layout as well.
    notifyLayerParams(layerIndex);
}

} // namespace brm
