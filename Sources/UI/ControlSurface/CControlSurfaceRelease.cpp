// The control surface's left release (click selection, segment and area
// ends, the zoom rectangle, one undo step per gesture, the cursor put back
// on the grabbed point), the right button (pan, freehand stroke or the
// filter-type pop-up, and the right click that selects a whole layer) and
// the pop-up's result.
//
// Pending point changes are written before the sweep ends and before the
// undo entry is committed or discarded, so that a gesture's moves land in
// its own entry and a sweep's moves never write a removed temporary point
// back. A release step that fails still ends both drags (the cursor shows
// again) and leaves the surface idle before the error is returned.
#include "UI/ControlSurface/CControlSurface.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "UI/Text/CTextView.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Window/CWindowSharedData.h"
#include "UI/ControlSurface/CUIParamControllerAnalysis.h"

#include <cmath>

namespace brm {
namespace {
constexpr int32_t kLineReleaseFlushChanges = 113;
constexpr int32_t kLineReleaseSweepEnd = 118;
constexpr int32_t kLineReleaseSelectAt = 132;
constexpr int32_t kLineReleaseNotifySpectra = 144;
constexpr int32_t kLineReleaseZoomToRect = 171;
constexpr int32_t kLineReleaseZoomLabelHidden = 201;
constexpr int32_t kLineReleaseFocusLost = 205;
constexpr int32_t kLineReleaseUnholdTimer = 216;
constexpr int32_t kLineReleaseCursorReadouts = 218;
constexpr int32_t kLineReleaseSortSimpleXy = 223;
constexpr int32_t kLineReleaseCommand = 227;
constexpr int32_t kLinePressRCommand = 239;
constexpr int32_t kLinePressRBeginDrag = 244;
constexpr int32_t kLinePressRUnholdTimer = 255;
constexpr int32_t kLinePressRFilterTypePopup = 257;
constexpr int32_t kLineReleaseRFlushChanges = 286;
constexpr int32_t kLineReleaseRUnholdTimer = 293;
constexpr int32_t kLineReleaseRCommand = 312;
constexpr int32_t kLinePopupResultBase = 320;
constexpr int32_t kLinePopupResultRemovePoint = 338;

using PointRef = CControlSurfaceStructs::PointRef;

/// Below this many pixels of drag a release is a click.
constexpr double kClickDistance = 1.0;
/// An area rectangle narrower than this (either way) is empty.
constexpr double kEmptyArea = 1e-05;

bool flag(CAttrList* args, const char* name) { return args != nullptr && args->getBool(CString(name)); }

double number(CAttrList* args, const char* name) { return args != nullptr ? args->getDouble(CString(name)) : 0.0; }

double clamp01(double v) {
    if (!(v >= 0.0))
        return 0.0;
    return v < 1.0 ? v : 1.0;
}

bool contains(const CControlSurfaceBase::SelectionList& list, PointRef ref) {
    for (int32_t i = 0; i < list.count(); ++i)
        if (list[i] == ref)
            return true;
    return false;
}

/// The update notice a spectrum gets after a click cleared the selection:
/// the surface that shows its read-out redraws.
void redrawSurface(void* context, CSpectrum&) { static_cast<CView*>(context)->invalidate(); }

} // namespace

CError CControlSurface::abortRelease(CError error, int32_t line) {
    m_dragInfo.resetDrag();
    if (m_isGroupShifting) {
        m_isGroupShifting = false;
        m_groupShiftDrag.resetDrag();
    }
    m_isPressed = false;
    m_pressShift = false;
    m_isSelectingArea = false;
    m_isZoomDrag = false;
    m_isFreehandStroke = false;
    m_isPointPress = false;
    m_dragUiParams.setCount(0);
    listenUpdateTimer(false);
    return eventsTrail(std::move(error), line);
}

CError CControlSurface::abortReleaseR(CError error, int32_t line) {
    m_isFreehandStroke = false;
    m_dragUiParams.setCount(0);
    if (m_isGroupShifting) {
        m_isGroupShifting = false;
        m_groupShiftDrag.resetDrag();
        m_dragInfo.wrapCursor(true);
    }
    listenUpdateTimer(false);
    return eventsTrail(std::move(error), line);
}

// --- Left release -----------------------------------------------------------------------------

CError CControlSurface::onMouseRelease(CAttrList* args) {
    const double x = number(args, "x");
    const double y = number(args, "y");
    const bool alt = flag(args, "is-alt");
    m_isFreehandStroke = false;

    // The release of a Ctrl+double-click reset.
    if (m_pressResetDone) {
        m_pressResetDone = false;
        return nullptr;
    }

    // Where the cursor goes back to: the grabbed point.
    double returnTo[2] = {0.0, 0.0};
    bool returnValid = false;
    if (!isTabletMode() && getDragPositionPx(returnTo)) {
        returnTo[0] += m_grabOffset.x;
        returnTo[1] += m_grabOffset.y;
        returnValid = true;
    }

    // The moves since the last update tick belong to this gesture.
    if (CError error = flushPointChanges())
        return abortRelease(std::move(error), kLineReleaseFlushChanges);

    bool sweepEnded = false;
    if (isSweepRunning()) {
        if (CError error = m_sweep.end())
            return abortRelease(std::move(error), kLineReleaseSweepEnd);
        sweepEnded = true;
    }

    // A press without movement is a click.
    const double moved = std::hypot(m_dragInfo.offsetX, m_dragInfo.offsetY);
    if (!m_pressShift && moved < kClickDistance && !m_isGroupShifting) {
        if (CError error = releaseClick(x, y, alt))
            return error;
    }
    m_hadSelectionAtPress = false;

    // The end of the gesture, by kind.
    if (CError error = endGestureByKind(x, y))
        return error;

    commitReleasedGesture(sweepEnded);

    if (m_isZoomDrag) {
        m_isZoomDrag = false;
        if (CTextView* label = zoomInLabel()) {
            if (CError error = label->setAttrInt(CString("is-hidden"), 1, true))
                return abortRelease(std::move(error), kLineReleaseZoomLabelHidden);
        }
    }
    if (CError error = notifyWindowFocusLost())
        return abortRelease(std::move(error), kLineReleaseFocusLost);

    if (m_isPointPress) {
        m_isPointPress = false;
        if (returnValid)
            moveCursorTo(CViewPoint{returnTo[0], returnTo[1]}, true);
        m_grabbedPoint = PointRef::none();
        m_grabbedSegment = -1;
    }
    listenUpdateTimer(false);
    if (CError error = restartUnholdTimer())
        return eventsTrail(std::move(error), kLineReleaseUnholdTimer);
    if (CError error = updateCursorReadouts())
        return eventsTrail(std::move(error), kLineReleaseCursorReadouts);
    refreshPointStates();
    if (m_isSimpleXyParamMode) {
        for (int32_t l = 0; l < m_layers.count(); ++l)
            if (CError error = sortSimpleXyPoints(l, true, -1, nullptr))
                return eventsTrail(std::move(error), kLineReleaseSortSimpleXy);
    }
    m_lastAddedPoint = PointRef::none();
    if (CError error = runCommand(CString("mouse-release"), args))
        return eventsTrail(std::move(error), kLineReleaseCommand);
    return nullptr;
}

/// A release without movement is a click: it selects what lies under (x, y)
/// and, on empty ground with nothing selected before, resets the active
/// layer and tells the spectra.
CError CControlSurface::releaseClick(double x, double y, bool alt) {
    const int32_t hit = hitTestPoints(x, y, true, false);
    const bool onSelected =
        hit >= 0 && contains(m_selection, PointRef{m_pointLabels[hit]->layer, m_pointLabels[hit]->point});
    if (!onSelected)
        clearSelection(true);
    if (!(m_isSimpleXyParamMode && isPointRefValid(m_lastAddedPoint))) {
        if (CError error = selectAt(x, y, false, true))
            return abortRelease(std::move(error), kLineReleaseSelectAt);
    }
    const bool emptyArea = m_selectionRect[2] < kEmptyArea || m_selectionRect[3] < kEmptyArea;
    if (!alt && !m_hadSelectionAtPress && emptyArea && m_selection.count() == 0 && m_layers.count() > 0) {
        if (const LayerRecord* layer = layerAt(m_activeLayer); layer && layer->uiParamReset) {
            const double zeros[4] = {0.0, 0.0, 0.0, 0.0};
            layer->uiParamReset->setPlainValue(0, zeros, -1);
        }
        CSpectrumContainer* spectra = m_spectrumContainer.getOrNull();
        m_spectrumContainer.reportNotFound(spectra);
        if (spectra) {
            if (CError error = notifySpectra(spectra, &redrawSurface, this))
                return abortRelease(std::move(error), kLineReleaseNotifySpectra);
        }
    }
    return nullptr;
}

/// The end of a left gesture by its kind: a segment pick gives the previous
/// selection back, an area selects the points inside, a zoom area zooms.
CError CControlSurface::endGestureByKind(double x, double y) {
    if (!m_isSelectingArea) {
        if (m_pickedSegment != -1) {
            m_selection = m_previousSelection;
            m_pickedSegment = -1;
            m_dragPair.setCount(0);
        }
    } else if (!m_isZoomDrag) {
        m_selection.setCount(0);
        for (int32_t i = 0; i < m_pointLabels.count(); ++i) {
            const PointLabel& label = *m_pointLabels[i];
            const LayerRecord* layer = layerAt(label.layer);
            if (layer && layer->isEditable && isInSelectionArea(label.x, label.y))
                addToSelection(PointRef{label.layer, label.point});
        }
        const bool currentValid = getPointByRef(m_currentPoint) != nullptr;
        if (m_selection.count() == 1 && !currentValid)
            selectPointParam(m_selection[0]);
    } else {
        const double end[2] = {clamp01(x / m_plotWidth), clamp01(y / m_plotHeight)};
        if (CError error = zoomToRect(end))
            return abortRelease(std::move(error), kLineReleaseZoomToRect);
    }
    return nullptr;
}

/// One undo step for the released gesture (the sweep's writes are dropped),
/// then both drags and the press state end.
void CControlSurface::commitReleasedGesture(bool sweepEnded) {
    const int32_t selected = m_selection.count();
    if (m_isSliderMode)
        clearSelection(true);

    if (sweepEnded)
        m_undoGroup.discard();
    else
        m_undoGroup.commit(
            CString(selected > 1 ? "Control points group position change" : "Control point position change"));
    m_dragUiParams.setCount(0);

    m_dragInfo.resetDrag();
    if (m_isGroupShifting) {
        m_isGroupShifting = false;
        m_groupShiftDrag.resetDrag();
        m_dragInfo.wrapCursor(true);
    }
    m_isPressed = false;
    m_pressShift = false;
    m_isSelectingArea = false;
    m_segmentPairChanged = false;
}

// --- Right button ---------------------------------------------------------------------------------

CError CControlSurface::onMousePressR(CAttrList* args) {
    const double x = number(args, "x");
    const double y = number(args, "y");
    const bool alt = flag(args, "is-alt");
    const bool ctrl = flag(args, "is-ctrl");
    if (CError error = runCommand(CString("mouse-press-r"), args))
        return eventsTrail(std::move(error), kLinePressRCommand);

    // Pan of the zoomed view; the cursor comes back at the release.
    if (alt && m_isZoomingEnabled) {
        if (CError error = m_dragInfo.beginDrag(
                this, nullptr, {.vertical = m_isVerticalLayout != 0, .hideCursor = true, .returnCursor = true}))
            return eventsTrail(std::move(error), kLinePressRBeginDrag);
        m_isRightButtonDown = true;
        return nullptr;
    }

    holdLayerParams();
    if (!m_isFreehandModeAllowed) {
        // The pop-up takes the mouse: this view no longer holds it.
        if (auto* shared = dynamic_cast<CWindowSharedData*>(resolvePath(CString("ui.window-shared-data"))))
            shared->setPressedView(nullptr);
        if (CError error = restartUnholdTimer())
            return eventsTrail(std::move(error), kLinePressRUnholdTimer);
        if (CError error = openFilterTypePopup(x, y))
            return eventsTrail(std::move(error), kLinePressRFilterTypePopup);
    } else {
        m_freehandLastPos = Position{x, y};
        m_freehandTravel = 0.0;
        m_highlightedPoints.setCount(0);
        m_hoverPoint = PointRef::none();
        m_needsUpdate = true;
        invalidate();
        m_hoverSlider = PointRef::none();
        m_isFreehandStroke = true;
        m_dragUiParams.setCount(0);
        freehandStrokeStep(x, y, ctrl);
    }
    listenUpdateTimer(true);
    queueLayoutUpdate();
    return nullptr;
}

CError CControlSurface::onMouseReleaseR(CAttrList* args) {
    const double x = number(args, "x");
    const double y = number(args, "y");

    if (m_isRightButtonDown) {
        m_dragInfo.resetDrag();
        m_isRightButtonDown = false;
        return nullptr;
    }

    if (CError error = flushPointChanges())
        return abortReleaseR(std::move(error), kLineReleaseRFlushChanges);
    m_undoGroup.commit(CString("Filter position change"));
    m_dragUiParams.setCount(0);
    m_isFreehandStroke = false;
    queueLayoutUpdate();
    listenUpdateTimer(false);
    if (CError error = restartUnholdTimer())
        return abortReleaseR(std::move(error), kLineReleaseRUnholdTimer);
    if (m_isGroupShifting) {
        m_isGroupShifting = false;
        m_groupShiftDrag.resetDrag();
        m_dragInfo.wrapCursor(true);
    }

    // A right click selects every point of the active layer.
    if (!isOnSelectedPointMarker(x, y) && !m_isSliderMode &&
        (!m_isFreehandModeAllowed || m_freehandTravel < m_freehandRightButtonDelta)) {
        m_selection.setCount(0);
        for (int32_t i = 0; i < m_pointLabels.count(); ++i) {
            const PointLabel& label = *m_pointLabels[i];
            const LayerRecord* layer = layerAt(label.layer);
            if (layer && layer->isEditable && label.layer == m_activeLayer)
                addToSelection(PointRef{label.layer, label.point});
        }
    }
    if (CError error = runCommand(CString("mouse-release-r"), args))
        return eventsTrail(std::move(error), kLineReleaseRCommand);
    return nullptr;
}

// --- Pop-up result ----------------------------------------------------------------------------------

CError CControlSurface::handlePopupResult(CAttrList* args) {
    if (CError error = CView::handlePopupResult(args))
        return eventsTrail(std::move(error), kLinePopupResultBase);
    // The pop-up opens on a point; with the selection gone meanwhile there
    // is nothing to apply the result to.
    if (m_selection.count() == 0)
        return nullptr;
    const int32_t index = args != nullptr ? args->getInt(CString("index")) : 0;
    const SelectionList selected = m_selection;
    for (int32_t i = 0; i < selected.count(); ++i) {
        const PointRef ref = selected[i];
        if (!getPointByRef(ref))
            continue;
        const LayerRecord* layer = layerAt(ref.layer);
        const CValueList* list = resolveByName<CValueList>(layer->filterModeValueList);
        if (!list)
            continue;
        const int64_t v = int64_t(index) - list->leadCount();
        if (v == (m_isSimpleXyParamMode ? -1 : -2)) {
            if (CError error = removePoint(ref, false, -1))
                return eventsTrail(std::move(error), kLinePopupResultRemovePoint);
            return nullptr;
        }
        if (v < 0 || !layer->uiParamFilterMode)
            continue;
        m_undoGroup.addParam(layer->uiParamFilterMode);
        const double record[4] = {double(v), 0.0, 0.0, 0.0};
        layer->uiParamFilterMode->setPlainValue(ref.point, record, -1);
        m_undoGroup.commit(CString());
    }
    return nullptr;
}

} // namespace brm
