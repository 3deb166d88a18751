// The control surface's left-button press and its mouse moves: the press
// decides from the modifiers, the double-click flag, the modes and what lies
// under the cursor which gesture follows (zoom reset, freehand stroke,
// double-click action, selection, point or segment drag, area or zoom
// rectangle, sweep); the moves carry it out on the point records (pending
// until a flush writes them to the parameters), shift the selected points
// horizontally, draw freehand, or hover.
#include "UI/ControlSurface/CControlSurface.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Application/CTimer.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/Params/CUIParam.h"
#include "UI/Area/CViewArea.h"

#include <algorithm>
#include <cmath>

namespace brm {
namespace {
constexpr int32_t kLinePressCommand = 84;
constexpr int32_t kLinePressResetZoom = 96;
constexpr int32_t kLinePressReloadPointY = 122;
constexpr int32_t kLinePressPointCount = 140;
constexpr int32_t kLinePressAddPoint = 144;
constexpr int32_t kLinePressRemovePoint = 154;
constexpr int32_t kLinePressSelectAt = 181;
constexpr int32_t kLinePressSelectSingle = 188;
constexpr int32_t kLinePressSelectToggle = 190;
constexpr int32_t kLinePressSweepStart = 204;
constexpr int32_t kLinePressBeginDrag = 220;
constexpr int32_t kLinePressCursorReadouts = 283;
constexpr int32_t kLineMoveCommand = 291;
constexpr int32_t kLineMovePanZoomed = 316;
constexpr int32_t kLineMoveBeginGroupShift = 358;
constexpr int32_t kLineMoveSelectionArea = 384;
constexpr int32_t kLineMoveCursorReadouts = 398;
constexpr int32_t kLineGroupShiftBeginDrag = 407;
constexpr int32_t kLineDragFlushChanges = 534;

using PointRef = CControlSurfaceStructs::PointRef;

/// The character code of the left button in a move's "button".
constexpr int32_t kLeftButton = 76;
/// A drag step moves nothing closer than this to its start (pixels).
constexpr double kDragThreshold = 1.0;
/// The x margin kept from the end points of a simple x-y curve.
constexpr double kEndMargin = 0.001;
/// How far a group shift may reach past 0..1 before it stops.
constexpr double kShiftTolerance = 0.0001;
/// No neighbouring marker on that side (freehand cells).
constexpr double kNoGap = 1e10;

bool flag(CAttrList* args, const char* name) { return args != nullptr && args->getBool(CString(name)); }

double number(CAttrList* args, const char* name) { return args != nullptr ? args->getDouble(CString(name)) : 0.0; }

double clamp01(double v) {
    if (!(v >= 0.0))
        return 0.0; // also NaN
    return v < 1.0 ? v : 1.0;
}

/// Distance from `l` to the nearest value strictly below and strictly above
/// it in the sorted `centres` (kNoGap where there is none).
void gapsAround(const CArray<double, 4>& centres, double l, double& before, double& after) {
    const double* first = centres.begin();
    const double* last = centres.end();
    const double* lo = std::lower_bound(first, last, l);
    before = lo != first ? l - *(lo - 1) : kNoGap;
    const double* hi = std::upper_bound(lo, last, l);
    after = hi != last ? *hi - l : kNoGap;
}

} // namespace

// --- Helpers shared by the gesture files --------------------------------------------------------

void CControlSurface::listenUpdateTimer(bool on) {
    if (!m_updateTimer)
        return;
    if (on) {
        listenObject(m_updateTimer->fullName(), CString("tick"), CString("update-timer"));
        CErrorPtr logged{m_updateTimer->resume()}; // a failure is logged; the points flush on release
    } else {
        unlistenObject(m_updateTimer->fullName(), CString("tick"));
        m_updateTimer->pause();
    }
}

bool CControlSurface::isTabletMode() {
    const CGlobalSettings* settings = m_globalSettings.getOrNull();
    return settings != nullptr && settings->tabletMode();
}

// --- Press -------------------------------------------------------------------------------------

CError CControlSurface::onMousePress(CAttrList* args) {
    if (CError error = runCommand(CString("mouse-press"), args))
        return eventsTrail(std::move(error), kLinePressCommand);
    const bool isDouble = flag(args, "is-double-click");
    const bool alt = flag(args, "is-alt");
    const bool ctrl = flag(args, "is-ctrl");
    const bool shift = flag(args, "is-shift");
    const double x = number(args, "x");
    const double y = number(args, "y");

    // Zoom reset.
    if (alt && isDouble && m_isZoomingEnabled) {
        m_isZoomDrag = false;
        if (CError error = resetZoom())
            return eventsTrail(std::move(error), kLinePressResetZoom);
        return nullptr;
    }

    // Freehand stroke of a layer in freeform-drawing mode.
    const LayerRecord* active = layerAt(m_activeLayer);
    if (m_isSimpleXyParamMode && active && active->isFreeformDrawing && !ctrl && !shift) {
        startFreehandStroke(x, y);
        return nullptr;
    }

    // Double-click actions.
    if (isDouble && !m_isSliderMode) {
        bool done = false;
        if (CError error = pressDoubleClick(x, y, ctrl, done))
            return error;
        if (done)
            return nullptr;
    }
    if (isDouble && m_isSliderMode) {
        resetPointAtMarker(x, y, ctrl);
        return nullptr;
    }

    // Selection.
    if (CError error = pressSelect(x, y, shift))
        return error;

    // Hold the layers' parameters until the unhold timer.
    holdLayerParams();
    m_isPressed = true;
    m_pressShift = shift;
    resumeAutoScroll();

    // Nothing selected: a sweep (Ctrl) or an area rectangle.
    if (m_selection.count() == 0) {
        if (CError error = startSweepOrArea(x, y, ctrl))
            return error;
    }

    return beginPressDrag(x, y, alt);
}

/// The press's drag: the selection rectangle starts at the press, and unless
/// an area rectangle is not allowed here, the drag begins on what lies under
/// the cursor (or as a zoom rectangle with Alt).
CError CControlSurface::beginPressDrag(double x, double y, bool alt) {
    m_selectionRect[0] = m_selectionRect[1] = m_selectionRect[2] = m_selectionRect[3] = 0.0;
    m_selectionAnchor = Position{x, y};
    clearDrawSlotRect(m_selectionDrawSlot);

    if (m_isSelectingArea && !m_isSelectionAreaEnabled && !(m_isZoomingEnabled && alt)) {
        m_isSelectingArea = false;
        return nullptr;
    }

    if (CError error = m_dragInfo.beginDrag(this, nullptr, {.vertical = m_isVerticalLayout != 0, .hideCursor = true}))
        return eventsTrail(std::move(error), kLinePressBeginDrag);
    m_isDragMoved = false;
    m_segmentPairChanged = false;

    grabPressTarget(x, y);
    setDragStartBounds();

    m_highlightedPoints = m_selection;
    m_isPointPress = !m_isSelectingArea;

    if (m_isSelectingArea && alt && m_isZoomingEnabled) {
        m_isZoomDrag = true;
        m_zoomStart = Position{clamp01(x / m_plotWidth), clamp01(y / m_plotHeight)};
    }
    listenUpdateTimer(true);
    if (CError error = updateCursorReadouts())
        return eventsTrail(std::move(error), kLinePressCursorReadouts);
    return nullptr;
}

void CControlSurface::startFreehandStroke(double x, double y) {
    m_freehandTravel = 0.0;
    m_freehandLastPos = Position{x, y};
    m_highlightedPoints.setCount(0);
    m_hoverPoint = PointRef::none();
    m_hoverSlider = PointRef::none();
    m_needsUpdate = true;
    invalidate();
    m_isFreehandStroke = true;
    m_dragUiParams.setCount(0);
    freehandStrokeStep(x, y, false);
    listenUpdateTimer(true);
}

/// The double-click actions outside slider mode: with Ctrl, the selection's
/// reload or reset; on empty ground, a new point; on a point, its removal or
/// filter-type change. `done` is false when the press goes on to select.
CError CControlSurface::pressDoubleClick(double x, double y, bool ctrl, bool& done) {
    done = true;
    if (ctrl) {
        if (m_isSimpleXyParamMode && m_selection.count() == 1) {
            if (CError error = reloadPointY(m_selection[0]))
                return eventsTrail(std::move(error), kLinePressReloadPointY);
            return nullptr;
        }
        const SelectionList selected = m_selection;
        for (int32_t i = 0; i < selected.count(); ++i) {
            const LayerRecord* layer = layerAt(selected[i].layer);
            if (layer && layer->uiParamY)
                layer->uiParamY->resetValue(selected[i].point, true, false, -1, -1);
        }
        m_pressResetDone = true;
        return nullptr;
    }
    const int32_t hit = hitTestPoints(x, y, true, false);
    if (hit < 0) {
        if (m_isDblclickAddPoint && m_layers.count() > 0) {
            int32_t count = 0;
            int32_t maxCount = 0;
            if (CError error = getPointCount(m_activeLayer, count, maxCount, -1))
                return eventsTrail(std::move(error), kLinePressPointCount);
            if (count >= maxCount)
                return nullptr;
            if (CError error = addPoint(m_activeLayer, x, y, false, -1))
                return eventsTrail(std::move(error), kLinePressAddPoint);
            if (isPointRefValid(m_lastAddedPoint))
                return nullptr;
        }
    } else {
        const PointLabel& label = *m_pointLabels[hit];
        const PointRef ref{label.layer, label.point};
        if (isPointRefValid(ref)) {
            if (m_isSimpleXyParamMode) {
                if (CError error = removePoint(ref, false, -1))
                    return eventsTrail(std::move(error), kLinePressRemovePoint);
            } else {
                changeFilterType(ref, false, true);
            }
            return nullptr;
        }
    }
    done = false;
    return nullptr;
}

/// The selection a press makes at (x, y) (Shift: adds to it or starts an area).
CError CControlSurface::pressSelect(double x, double y, bool shift) {
    m_hadSelectionAtPress = m_selection.count() > 0;
    m_isSelectingArea = false;
    if (!isOnSelectedPointMarker(x, y)) {
        const int32_t before = m_selection.count();
        const int32_t segment = hitTestSegments(x, y, true);
        if (!shift) {
            m_previousSelection = m_selection;
            if (segment < 0)
                clearSelection(true);
        }
        if (segment >= 0 && m_selection.count() == 1)
            clearSelection(true);
        if (CError error = selectAt(x, y, shift, true))
            return eventsTrail(std::move(error), kLinePressSelectAt);
        if (shift && m_selection.count() == before)
            m_isSelectingArea = true;
    } else if (!shift) {
        if (m_selection.count() <= 1)
            clearSelection(true);
        if (CError error = selectAt(x, y, false, true))
            return eventsTrail(std::move(error), kLinePressSelectSingle);
    } else if (CError error = selectAt(x, y, true, true)) {
        return eventsTrail(std::move(error), kLinePressSelectToggle);
    }
    return nullptr;
}

/// With nothing selected, a press starts a sweep (Ctrl, where sweeps are on)
/// or an area rectangle.
CError CControlSurface::startSweepOrArea(double x, double y, bool ctrl) {
    if (ctrl && !m_isSliderMode && !(m_isSimpleXyParamMode && m_sweep.tempPointFilterMode == -1)) {
        m_isSelectingArea = false;
        if (CError error = m_sweep.start(x, y))
            return eventsTrail(std::move(error), kLinePressSweepStart);
    } else {
        m_isSelectingArea = true;
    }
    return nullptr;
}

/// What the drag holds: the sweep's point, the point or the segment under
/// (x, y), and the grab offset from the held position.
void CControlSurface::grabPressTarget(double x, double y) {
    m_segmentGrabFraction = 0.0;
    if (isSweepRunning()) {
        m_grabbedPoint = m_sweep.tempPoint;
        m_grabbedSegment = -1;
    } else if (const int32_t hit = hitTestPoints(x, y, true, false); hit >= 0) {
        m_grabbedPoint = PointRef{m_pointLabels[hit]->layer, m_pointLabels[hit]->point};
        m_grabbedSegment = -1;
    } else {
        m_grabbedPoint = PointRef::none();
        const int32_t segment = hitTestSegments(x, y, true);
        if (segment < 0 || segment >= m_segments.count()) {
            m_grabbedSegment = -1;
        } else {
            m_grabbedSegment = segment;
            double at[2] = {x, y};
            m_segmentGrabFraction = getSegmentFraction(x, y, *m_segments[segment], at);
        }
    }
    double grabbed[2] = {0.0, 0.0};
    if (getDragPositionPx(grabbed))
        m_grabOffset = Position{x - grabbed[0], y - grabbed[1]};
    else
        m_grabOffset = Position{};
}

/// Start positions, and the drag limits that keep the selection's bounding
/// box inside the plot (none selected: no movement at all).
void CControlSurface::setDragStartBounds() {
    m_dragStartPositions.setCount(0);
    double minX = 1.0;
    double maxX = 0.0;
    double minY = 1.0;
    double maxY = 0.0;
    for (int32_t i = 0; i < m_selection.count(); ++i) {
        const PointRecord* point = getPointByRef(m_selection[i]);
        if (!point) {
            m_dragStartPositions.add(Position{});
            continue;
        }
        const Position start{clamp01(point->x), clamp01(point->y)};
        m_dragStartPositions.add(start);
        minX = std::min(minX, start.x);
        maxX = std::max(maxX, start.x);
        minY = std::min(minY, 1.0 - start.y);
        maxY = std::max(maxY, 1.0 - start.y);
    }
    const CAreaRect outer{m_plotLeft, m_plotTop, m_plotWidth, m_plotHeight};
    const CAreaRect inner{minX * m_plotWidth + m_plotLeft, minY * m_plotHeight + m_plotTop, (maxX - minX) * m_plotWidth,
                          (maxY - minY) * m_plotHeight};
    m_dragInfo.setBounds(outer, inner);
}

// --- Move ----------------------------------------------------------------------------------------

CError CControlSurface::onMouseMove(CAttrList* args) {
    if (CError error = runCommand(CString("mouse-move"), args))
        return eventsTrail(std::move(error), kLineMoveCommand);
    const int32_t button = args != nullptr ? args->getInt(CString("button")) : 0;
    const bool left = flag(args, "is-button-l");
    const bool right = flag(args, "is-button-r");
    const bool alt = flag(args, "is-alt");
    const bool ctrl = flag(args, "is-ctrl");
    const bool shift = flag(args, "is-shift");
    const double x = number(args, "x");
    const double y = number(args, "y");

    const bool fine = shift || (m_isSliderMode && button == kLeftButton && right);
    const bool linked = m_isSliderMode && ctrl;
    const bool sweeping = isSweepRunning();
    bool groupBoth = left && right && button == kLeftButton;
    bool groupAlt = left && !right && button == kLeftButton && alt && !ctrl;
    if (m_isSimpleXyParamMode && !sweeping)
        groupBoth = groupAlt = false;

    // Pan of the zoomed view.
    if (m_isRightButtonDown) {
        m_dragInfo.updateDrag(fine);
        CViewPoint at;
        if (!getMousePosition(at, false))
            m_dragInfo.wrapCursor(false);
        if (CError error = panZoomedView(m_dragInfo.stepX / m_plotWidth, m_dragInfo.stepY / m_plotHeight))
            return eventsTrail(std::move(error), kLineMovePanZoomed);
        return nullptr;
    }

    applyDragLocks(ctrl, alt, sweeping);

    // A group shift ends with its buttons; the cursor goes back to the
    // main drag's start.
    if (m_isGroupShifting && !groupBoth && !groupAlt) {
        m_isGroupShifting = false;
        m_groupShiftDrag.resetDrag();
        m_dragInfo.wrapCursor(true);
    }

    bool redraw = false;
    if (!m_isSliderMode && (groupBoth || groupAlt) && m_highlightedPoints.count() > 0) {
        if (!m_isGroupShifting) {
            if (CError error = beginGroupShift())
                return eventsTrail(std::move(error), kLineMoveBeginGroupShift);
        }
        shiftGroupStep(shift);
        redraw = m_isPressed;
    } else if (!m_isGroupShifting) {
        if (m_isFreehandStroke) {
            freehandStrokeStep(x, y, ctrl);
            redraw = true;
        } else if (m_isSelectingArea) {
            if (CError error = updateSelectionArea(x, y))
                return eventsTrail(std::move(error), kLineMoveSelectionArea);
            redraw = m_isPressed;
        } else if (m_isPressed) {
            CViewPoint at;
            const bool outside = !getMousePosition(at, false);
            dragPointsStep(linked, fine, outside);
            redraw = true;
        } else {
            updateHover(x, y);
        }
    }
    if (redraw)
        refreshPointStates();
    if (CError error = updateCursorReadouts())
        return eventsTrail(std::move(error), kLineMoveCursorReadouts);
    return nullptr;
}

CError CControlSurface::beginGroupShift() {
    if (m_isGroupShifting)
        return nullptr;
    m_isGroupShifting = true;
    if (CError error = m_groupShiftDrag.beginDrag(this, nullptr, {.hideCursor = true, .returnCursor = true}))
        return eventsTrail(std::move(error), kLineGroupShiftBeginDrag);
    m_groupShiftStartX.setCount(0);
    for (int32_t i = 0; i < m_selection.count(); ++i)
        if (const PointRecord* point = getPointByRef(m_selection[i]))
            m_groupShiftStartX.add(point->x);
    return nullptr;
}

/// Modifier locks: Ctrl freezes x where it is, Ctrl+Alt freezes y. Shape
/// locks: a segment moves vertically, a group of a drawn curve horizontally,
/// unless Ctrl is held.
void CControlSurface::applyDragLocks(bool ctrl, bool alt, bool sweeping) {
    if (!m_isSliderMode && !sweeping) {
        m_dragInfo.lockedOffsetX = m_dragInfo.offsetX;
        m_dragInfo.lockedOffsetY = m_dragInfo.offsetY;
        m_dragInfo.lockX = ctrl && !alt;
        m_dragInfo.lockY = ctrl && alt;
    }
    if (m_dragInfo.active) {
        if (m_grabbedSegment >= 0) {
            m_dragInfo.lockX = !ctrl;
            m_dragInfo.lockedOffsetX = 0.0;
        } else if (m_isSimpleXyParamMode && m_isDrawSegments && m_selection.count() >= 2) {
            const int32_t layer = m_selection[0].layer;
            int32_t markers = 0;
            for (int32_t i = 0; i < m_pointLabels.count(); ++i)
                if (m_pointLabels[i]->layer == layer)
                    ++markers;
            if (markers > 2) {
                m_dragInfo.lockY = !ctrl;
                m_dragInfo.lockedOffsetY = 0.0;
            }
        }
    }
}

/// One step of the group shift: the selected points' x follow the shift
/// drag from their start (a step past the plot's ends limits the drag).
void CControlSurface::shiftGroupStep(bool fine) {
    m_groupShiftDrag.updateDrag(fine);
    m_groupShiftDrag.wrapCursor(false);
    const double dx = m_groupShiftDrag.offsetX / m_plotWidth;
    // groupShiftStartX holds the existing points only, in order.
    int32_t k = 0;
    for (int32_t i = 0; i < m_selection.count(); ++i) {
        PointRecord* point = getPointByRef(m_selection[i]);
        if (!point)
            continue;
        if (k >= m_groupShiftStartX.count())
            break;
        double nx = m_groupShiftStartX[k++] + dx;
        if (nx < -kShiftTolerance || nx > 1.0 + kShiftTolerance)
            m_groupShiftDrag.limitAtCurrentOffset();
        point->x = clamp01(nx);
        markPointChanged(m_selection[i]);
    }
}

// --- Point drag ------------------------------------------------------------------------------------

void CControlSurface::dragPointsStep(bool linked, bool fine, bool outside) {
    if (m_plotWidth < 1.0 || m_plotHeight < 1.0)
        return;
    if (outside && isTabletMode())
        return;
    m_dragInfo.updateDrag(fine);
    if (m_dragInfo.getDistance() < kDragThreshold)
        return;
    if (outside)
        m_dragInfo.wrapCursor(false);

    // First step: filters on, the drag layer's parameters join the undo entry.
    if (!m_isDragMoved && (isPointRefValid(m_grabbedPoint) || m_grabbedSegment >= 0) && !startPointsDrag())
        return;

    const bool sweeping = isSweepRunning();
    const double offsetX = m_dragInfo.offsetX / m_plotWidth;
    const double offsetY = m_dragInfo.offsetY / m_plotHeight;
    bool flushNow = false;
    for (int32_t i = 0; i < m_selection.count(); ++i) {
        PointRecord* point = getPointByRef(m_selection[i]);
        if (point && dragSelectedPoint(i, point, offsetX, offsetY, sweeping, linked))
            flushNow = true;
    }

    for (auto it = m_changedLayers.begin(); !it.atEnd(); it.next())
        rebuildPointOrder(it->key);
    for (auto it = m_changedPoints.begin(); !it.atEnd(); it.next())
        rebuildPointOrder(it->key);
    requestScrollToSelection();
    if (m_isSimpleXyParamMode && flushNow) {
        if (CError error = flushPointChanges())
            CErrorPtr(eventsTrail(std::move(error), kLineDragFlushChanges)).reset();
    }
}

/// The first moving step of a point drag: the selected points' filters go
/// on and the drag layer's parameters join the undo entry. False when the
/// drag holds no valid layer (the step ends there).
bool CControlSurface::startPointsDrag() {
    m_isDragMoved = true;
    int32_t lastValid = -1;
    for (int32_t i = 0; i < m_selection.count(); ++i)
        if (isPointRefValid(m_selection[i]))
            lastValid = i;
    for (int32_t i = 0; i <= lastValid; ++i)
        if (isPointRefValid(m_selection[i]))
            changeFilterType(m_selection[i], true, i == lastValid);
    const PointRef dragRef = m_grabbedSegment >= 0 && m_grabbedSegment < m_segments.count()
                                 ? m_segments[m_grabbedSegment]->first
                                 : m_grabbedPoint;
    const LayerRecord* dragLayer = isPointRefValid(dragRef) ? layerAt(dragRef.layer) : nullptr;
    if (!dragLayer)
        return false;
    m_dragUiParams.setCount(0);
    for (CUIParam* p : {dragLayer->uiParamXy, dragLayer->uiParamX, dragLayer->uiParamY, dragLayer->uiParamBw,
                        dragLayer->uiParamDyn}) {
        if (!p)
            continue;
        m_dragUiParams.add(p);
        m_undoGroup.addParam(p);
    }
    return true;
}

/// Moves the selection's `i`th point (`point`) by the drag offsets from its
/// start, within its layer's limits; true when its layer drags segments.
bool CControlSurface::dragSelectedPoint(int32_t i, PointRecord* point, double offsetX, double offsetY, bool sweeping,
                                        bool linked) {
    const PointRef ref = m_selection[i];
    LayerRecord* layer = layerAt(ref.layer);
    const int32_t n = layer->pointCount;
    const bool hasStart = i < m_dragStartPositions.count();
    const bool isEnd = ref.point == 0 || ref.point == n - 1;
    const bool fixedX = point->isFixedX || (m_isSimpleXyParamMode && ref.layer != m_sweep.tempPointLayer && isEnd);

    if (!fixedX) {
        double x = hasStart ? m_dragStartPositions[i].x + offsetX : point->x;
        if (m_isSimpleXyParamMode && !sweeping) {
            const double first = layer->getPoint(0)->x;
            const double last = layer->getPoint(n - 1)->x;
            x = std::min(last - kEndMargin, std::max(first + kEndMargin, x));
        }
        if (!layer->isVertical && layer->minDistance > 0.0) {
            if (ref.point > 0)
                x = std::max(x, layer->getPoint(ref.point - 1)->x + layer->minDistance);
            if (ref.point + 1 < n)
                x = std::min(x, layer->getPoint(ref.point + 1)->x - layer->minDistance);
        }
        x = clamp01(x);
        clampValue(&x, mapToView(false, ref.layer, 0.0, false), mapToView(false, ref.layer, 1.0, false));
        point = layer->getPoint(ref.point);
        point->x = x;
        markPointChanged(ref);
    }
    if (!point->isFixedY) {
        double y = hasStart ? m_dragStartPositions[i].y - offsetY : point->y;
        if (layer->isVertical && layer->minDistance > 0.0) {
            if (ref.point > 0)
                y = std::max(y, layer->getPoint(ref.point - 1)->y + layer->minDistance);
            if (ref.point + 1 < n)
                y = std::min(y, layer->getPoint(ref.point + 1)->y - layer->minDistance);
        }
        y = clamp01(y);
        clampValue(&y, mapToView(true, ref.layer, 0.0, false), mapToView(true, ref.layer, 1.0, false));
        point = layer->getPoint(ref.point);
        point->y = y;
        markPointChanged(ref);
    }
    if (linked)
        queueLinkedMove(*layer, ref);
    return layer->isDragSegments;
}

/// Adds a selected point's step to the pending move of the point with its
/// index in the linked layer (none without a linked layer).
void CControlSurface::queueLinkedMove(LayerRecord& layer, PointRef ref) {
    const int32_t other = findLayerByName(layer.linkedLayer);
    if (other >= 0) {
        PointMove* move = nullptr;
        for (int32_t m = 0; m < m_pendingMoves.count() && !move; ++m)
            if (m_pendingMoves[m].layer == other && m_pendingMoves[m].point == ref.point)
                move = &m_pendingMoves[m];
        if (!move) {
            PointMove fresh;
            fresh.layer = other;
            fresh.point = ref.point;
            m_pendingMoves.add(fresh);
            move = &m_pendingMoves[m_pendingMoves.count() - 1];
        }
        const PointRecord* point = layer.getPoint(ref.point);
        move->moveX = move->moveX || !point->isFixedX;
        move->moveY = move->moveY || !point->isFixedY;
        move->dx -= m_dragInfo.stepX / m_plotWidth;
        move->dy -= m_dragInfo.stepY / m_plotHeight;
    }
}

// --- Freehand stroke ------------------------------------------------------------------------------

void CControlSurface::freehandStrokeStep(double x, double y, bool ctrl) {
    const Position prev = m_freehandLastPos;
    m_freehandTravel += std::hypot(x - prev.x, y - prev.y);
    m_freehandLastPos = Position{x, y};
    if (!m_isSliderMode && m_freehandTravel < m_freehandRightButtonDelta)
        return;

    // The markers that take part, and their centres sorted once per axis.
    const auto takesPart = [this](const PointLabel& label) {
        const LayerRecord* layer = layerAt(label.layer);
        return layer && layer->isEditable && !layer->isInactive &&
               getPointByRef(PointRef{label.layer, label.point}) != nullptr;
    };
    m_freehandCentresX.setCount(0);
    m_freehandCentresY.setCount(0);
    for (int32_t i = 0; i < m_pointLabels.count(); ++i) {
        const PointLabel& label = *m_pointLabels[i];
        if (!takesPart(label))
            continue;
        m_freehandCentresX.add(label.x);
        m_freehandCentresY.add(label.y);
    }
    if (m_freehandCentresX.count() == 0)
        return;
    std::sort(m_freehandCentresX.begin(), m_freehandCentresX.end());
    std::sort(m_freehandCentresY.begin(), m_freehandCentresY.end());

    for (int32_t i = 0; i < m_pointLabels.count(); ++i) {
        const PointLabel& label = *m_pointLabels[i];
        if (!takesPart(label))
            continue;
        LayerRecord* layer = layerAt(label.layer);
        const PointRef ref{label.layer, label.point};
        // Points of a vertical layer lie along x and take the stroke's
        // height; the others lie along y and take its x.
        const bool vertical = layer->isVertical;
        const double l = vertical ? label.x : label.y;
        double gapBefore = kNoGap;
        double gapAfter = kNoGap;
        gapsAround(vertical ? m_freehandCentresX : m_freehandCentresY, l, gapBefore, gapAfter);
        const double c = vertical ? x : y;
        const double p = vertical ? prev.x : prev.y;
        double t = 0.0;
        if (l - gapBefore / 2.0 < c && c < l + gapAfter / 2.0) {
            t = 1.0;
        } else if (std::min(p, c) < l && l < std::max(p, c)) {
            t = std::fabs(c - p) <= CControlSurfaceStructs::kEpsilon ? 1.0 : std::fabs((l - p) / (c - p));
        } else {
            continue;
        }
        double value = vertical ? 1.0 - ((prev.y - m_plotTop) + t * (y - prev.y)) / m_plotHeight
                                : ((prev.x - m_plotLeft) + t * (x - prev.x)) / m_plotWidth;
        value = clamp01(value);
        if (isPointRefValid(ref))
            changeFilterType(ref, true, true);
        if (ctrl && layer->uiParamY)
            value = layer->uiParamY->getNormValueAt(ref.point, 0);
        PointRecord* point = getPointByRef(ref);
        if (!point)
            continue;
        if (vertical)
            point->y = value;
        else
            point->x = value;
        markPointChanged(ref);
        CUIParam* written = layer->uiParamXy ? layer->uiParamXy : vertical ? layer->uiParamY : layer->uiParamX;
        if (written && m_dragUiParams.count() == 0) {
            m_undoGroup.addParam(written);
            m_dragUiParams.add(written);
        }
    }
}

} // namespace brm
