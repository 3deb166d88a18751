// The control surface's read-outs: the "curpos-" attributes of the position
// under the cursor (or of the dragged, hovered or swept point) with the two
// cursor lines, the current point, the level difference of two spectra at
// the mouse's column, and the one-shot unhold timer that delivers the held
// parameter updates after a release.
#include "UI/ControlSurface/CControlSurface.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Core/Application/Application.h"
#include "Core/Text/CErrorList.h"
#include "Core/Application/CTimer.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Area/CViewArea.h"
#include "UI/ControlSurface/CUIParamControllerAnalysis.h"

#include <cmath>

namespace brm {
namespace {
constexpr int32_t kLineCurposX = 188;
constexpr int32_t kLineCurposNote = 190;
constexpr int32_t kLineCurposDetone = 192;
constexpr int32_t kLineCurposY = 234;
constexpr int32_t kLineCurposYOpacity = 237;
constexpr int32_t kLineCurposYAlt = 239;
constexpr int32_t kLineCurposBw = 247;
constexpr int32_t kLineCurposBwOpacity = 249;
constexpr int32_t kLineCurposAlignment = 264;
constexpr int32_t kLineCurposHideLabels = 269;
constexpr int32_t kLineCurposHideSpectrum = 271;
constexpr int32_t kLineCurposPointCount = 278;
constexpr int32_t kLineCurposHideValues = 284;
constexpr int32_t kLineCurposHideTdValues = 286;
constexpr int32_t kLineCurposActiveColor = 292;
constexpr int32_t kLineCurrentBandSel = 309;
constexpr int32_t kLineCurrentBandSelNone = 313;
constexpr int32_t kLineDbDelta = 345;
constexpr int32_t kLineDbDeltaOpacity = 351;
constexpr int32_t kLineUnholdRelease = 367;
constexpr int32_t kLineUnholdTimerCreate = 374;
constexpr int32_t kLineUnholdTimerRelease = 383;

/// Distance in pixels from the clip edge at which the read-outs move to the
/// other edge (not scaled).
constexpr double kAlignmentMargin = 30.0;
/// Offset of the horizontal line above an anchor-kind point (scaled).
constexpr double kAnchorLineOffset = 15.0;
/// The level of a spectrum that does not cover the column, in dB.
constexpr double kNoLevelDb = -400.0;

/// The display text of a normalised value through the parameter's bridge,
/// or false when the parameter is missing or has no bridge.
bool bridgeText(CUIParam* param, double norm, int32_t component, CString& out) {
    if (param == nullptr)
        return false;
    CParamBridge* bridge = param->bridge();
    if (bridge == nullptr)
        return false;
    bridge->normToText(out, norm, component, -1);
    return true;
}

void clamp01(double& value) {
    if (!(value >= 0.0))
        value = 0.0;
    else if (value > 1.0)
        value = 1.0;
}

/// The level of `spectrum` at `column` in dB: its scale mapped onto the
/// point's row; not covering the column (outside its points, a scale without
/// height or a row that is not finite): kNoLevelDb.
double levelAt(const CSpectrum& spectrum, int32_t column) {
    if (column < 0 || column >= spectrum.pointCount || spectrum.points == nullptr)
        return kNoLevelDb;
    const double span = spectrum.bottomRow - spectrum.topRow;
    const double row = spectrum.points[column].y;
    if (std::fabs(span) <= CControlSurfaceStructs::kEpsilon || !std::isfinite(row))
        return kNoLevelDb;
    return spectrum.levelBottom + (spectrum.bottomRow - row) / span * (spectrum.levelTop - spectrum.levelBottom);
}

} // namespace

// --- Notes ---------------------------------------------------------------------------------------

void CControlSurfaceBase::noteFromSemitones(double semitones, CString& note, CString& cents) {
    note = CString();
    cents = CString();
    if (!std::isfinite(semitones))
        return;
    // |semitones| stays far below 2^31 for every finite frequency above 0
    // (about ±12900), but a caller's value need not: saturated, never UB.
    const int32_t k = roundToInt32(semitones);
    const int64_t k64 = k;
    const int32_t index = k >= 0 ? int32_t(k64 % 12) : int32_t((k64 + 1) % 12 + 11);
    const int64_t octave = k >= 0 ? (k64 + 9) / 12 + 4 : (k64 - 2) / 12 + 4;
    static const char kLetters[] = "AABCCDDEFFGG";
    static const char kSharps[] = " #  # #  # #";
    char text[2] = {kLetters[index], 0};
    note = CString(text);
    if (kSharps[index] != ' ')
        note.append(CString("#"));
    CString octaveText;
    octaveText.setInt(int32_t(octave));
    note.append(octaveText);
    cents.setInt(roundToInt32((semitones - double(k)) * 100.0));
}

void CControlSurfaceBase::noteFromFrequency(double hz, CString& note, CString& cents) {
    // ln(hz / 440) needs a finite value above 0; anything else shows no note.
    if (!std::isfinite(hz) || !(hz > 0.0)) {
        note = CString();
        cents = CString();
        return;
    }
    noteFromSemitones(std::log(hz / 440.0) * 12.0 / std::log(2.0), note, cents);
}

// --- Cursor read-outs ----------------------------------------------------------------------------

bool CControlSurfaceBase::areReadoutsIdle() {
    if (m_isMouseOutside)
        return true;
    CViewPoint mouse;
    if (!getMousePosition(mouse, true))
        return true;
    return m_isRightButtonDown;
}

CError CControlSurfaceBase::updateCursorReadouts() {
    if ((!m_isExportX && !m_isExportY && !m_isExportBw) || m_layers.count() == 0) {
        clearDrawSlotRect(m_crosshairSlotH);
        clearDrawSlotRect(m_crosshairSlotV);
        return nullptr;
    }
    const CAreaRect total = area() ? area()->totalRect() : CAreaRect{};
    const CAreaRect clip = area() ? area()->clipRect() : CAreaRect{};
    // The two cursor lines; a coordinate left at -1 keeps a line outside.
    CAreaRect lineH{0.0, -1.0, total.width, 1.0};
    CAreaRect lineV{-1.0, 0.0, 1.0, total.height};

    CViewPoint m;
    getMousePosition(m, false);
    const bool idle = areReadoutsIdle();

    const double w = (m_plotWidth > 1.1 ? m_plotWidth : 1.1) - 1.0;
    double h = (m_plotHeight > 1.1 ? m_plotHeight : 1.1) - 1.0;
    readoutCursorPosition(total, m, h);

    const PointRef refPoint = readoutReferencePoint();
    const PointRecord* ref = getPointByRef(refPoint);
    const int32_t layerIndex = ref ? refPoint.layer : m_activeLayer;
    LayerRecord* layer = layerAt(layerIndex);

    if (m_isExportX && !idle) {
        if (CError error = exportReadoutX(ref, layer, layerIndex, m.x, w, lineV))
            return error;
    }

    bool hasYPos = false;
    double yPosRecorded = 0.0;
    if (m_isExportY && !idle) {
        const double yPos = ref ? ref->y : 1.0 - (m.y - m_plotTop) / h;
        lineH.y = (1.0 - yPos) * h + m_plotTop;
        if (ref && ref->filterMode == 3)
            lineH.y = m_plotTop - kAnchorLineOffset * userInterfaceScale() + h;
        hasYPos = true;
        yPosRecorded = yPos;
        if (CError error = exportReadoutY(ref, layer, layerIndex, yPos, h, total))
            return error;
    }

    if (m_isExportBw && !idle) {
        CString text;
        if (ref && layer)
            bridgeText(layer->uiParamBw, ref->bw, 0, text);
        if (CError error = setAttrLiteral(CString("curpos-bw"), text, true))
            return trailLine(std::move(error), kLineCurposBw);
        if (CError error = setAttrDouble(CString("curpos-bw-opacity"), text.isEmpty() ? 0.0 : 1.0, true))
            return trailLine(std::move(error), kLineCurposBwOpacity);
    }

    // The read-outs move away from the cursor when it comes within the
    // margin of the edge where they sit.
    const bool atBottom = getAttr(CString("curpos-alignment")) == CString("bottom");
    if (hasYPos) {
        if (CError error = alignReadouts(atBottom, yPosRecorded, total, clip))
            return error;
    }

    if (CError error = setAttrInt(CString("curpos-hide-labels"), idle ? 1 : 0, true))
        return trailLine(std::move(error), kLineCurposHideLabels);
    if (CError error = setAttrInt(CString("curpos-hide-spectrum"), idle ? 1 : 0, true))
        return trailLine(std::move(error), kLineCurposHideSpectrum);
    if (CError error = exportCurrentPointReadouts())
        return error;

    setDrawSlotRect(m_crosshairSlotH, lineH);
    setDrawSlotRect(m_crosshairSlotV, lineV);
    return nullptr;
}

/// The cursor position the read-outs show: a dragged segment's position
/// (one pixel more height), or the mouse projected onto a hovered segment.
void CControlSurfaceBase::readoutCursorPosition(const CAreaRect& total, CViewPoint& m, double& h) {
    if (m_grabbedSegment >= 0) {
        double dragged[2] = {0.0, 0.0};
        if (getDragPositionPx(dragged)) {
            m.x = dragged[0];
            m.y = dragged[1];
            h += 1.0;
        }
    } else if (m_grabbedSegment == -1 && m_hoverSegment >= 0 && m_hoverSegment < m_segments.count()) {
        // The mouse projected onto the hovered segment; outside the segment
        // the mouse position stays.
        const SegmentRecord& segment = *m_segments[m_hoverSegment];
        const double ax = segment.ends[0] - total.x;
        const double ay = segment.ends[1] - total.y;
        const double dx = segment.ends[2] - total.x - ax;
        const double dy = segment.ends[3] - total.y - ay;
        const double s = (m.x - ax) * dx + (m.y - ay) * dy;
        const double l = dx * dx + dy * dy;
        if (l > CControlSurfaceStructs::kEpsilon && s > 0.0 && s < l) {
            m.x = ax + dx * (s / l);
            m.y = ay + dy * (s / l);
        }
    }
}

/// The reference point: the sweep's, the hovered one, or the current one
/// while the main drag runs (none otherwise).
CControlSurfaceBase::PointRef CControlSurfaceBase::readoutReferencePoint() {
    if (m_sweep.tempPointElements.count() > 0)
        return m_sweep.tempPoint;
    if (getPointByRef(m_hoverPoint))
        return m_hoverPoint;
    if (getPointByRef(m_currentPoint) && m_dragInfo.active)
        return m_currentPoint;
    return PointRef::none();
}

/// The x read-outs (value, note and cents) and the vertical cursor line.
CError CControlSurfaceBase::exportReadoutX(const PointRecord* ref, LayerRecord* layer, int32_t layerIndex,
                                           double mouseX, double w, CAreaRect& lineV) {
    const double xPos = ref ? ref->x : (mouseX - m_plotLeft) / w;
    lineV.x = w * xPos + m_plotLeft;
    double n = mapToView(false, layerIndex, xPos, true);
    if (ref)
        clamp01(n);
    CString text;
    double value = 0.0;
    if (layer && bridgeText(layer->uiParamXy, n, 0, text)) {
        value = layer->uiParamXy->normToDisplayNumber(n, 0);
    } else if (layer && bridgeText(layer->uiParamX, n, 0, text)) {
        value = layer->uiParamX->normToDisplayNumber(n, 0);
    } else if (layer && layer->minMaxX) {
        value = minMaxValueAt(layer->minMaxX, n);
        if (std::isfinite(value))
            text = CAudioParamConverterFreq::formatHz(value, 0);
    }
    CString note;
    CString cents;
    noteFromFrequency(value, note, cents);
    if (CError error = setAttrLiteral(CString("curpos-x"), text, true))
        return trailLine(std::move(error), kLineCurposX);
    if (CError error = setAttrLiteral(CString("curpos-note"), note, true))
        return trailLine(std::move(error), kLineCurposNote);
    if (CError error = setAttrLiteral(CString("curpos-detone"), cents, true))
        return trailLine(std::move(error), kLineCurposDetone);
    return nullptr;
}

/// The y read-outs (shown with the gain or Ctrl) and the alternative axis's.
CError CControlSurfaceBase::exportReadoutY(const PointRecord* ref, LayerRecord* layer, int32_t layerIndex, double yPos,
                                           double h, const CAreaRect& total) {
    double n = mapToView(true, layerIndex, yPos, true);
    if (ref)
        clamp01(n);
    CString text;
    if (layer && !bridgeText(layer->uiParamXy, n, 1, text) && !bridgeText(layer->uiParamY, n, 0, text) &&
        layer->minMaxY)
        text.setDouble(minMaxValueAt(layer->minMaxY, n), 1);
    const CString altText = readoutAltText(layer, ref, h, total);

    const CHIDInfo* hid = getHIDInfo();
    const bool ctrl = hid != nullptr && hid->isCtrl;
    const bool shown = m_isGainShown || ctrl;
    if (CError error = setAttrLiteral(CString("curpos-y"), shown ? text : CString(), true))
        return trailLine(std::move(error), kLineCurposY);
    if (CError error = setAttrDouble(CString("curpos-y-opacity"), shown && !text.isEmpty() ? 1.0 : 0.0, true))
        return trailLine(std::move(error), kLineCurposYOpacity);
    if (CError error = setAttrLiteral(CString("curpos-y-alt"), altText, true))
        return trailLine(std::move(error), kLineCurposYAlt);
    return nullptr;
}

/// The value of the alternative y axis at the reference point or at the
/// mouse over that axis's view (empty without the axis).
CString CControlSurfaceBase::readoutAltText(const LayerRecord* layer, const PointRecord* ref, double h,
                                            const CAreaRect& total) {
    CString altText;
    CView* other = layer && layer->minMaxYAlt ? m_scrollerBaseViewYAlt.getOrNull() : nullptr;
    if (other != nullptr) {
        const CAreaRect otherTotal = other->area() ? other->area()->totalRect() : CAreaRect{};
        double py = 0.0;
        if (ref) {
            py = (1.0 - ref->y) * h + m_plotTop + total.y - otherTotal.y;
        } else {
            CViewPoint otherMouse;
            other->getMousePosition(otherMouse, false);
            py = otherMouse.y;
        }
        const double hA = otherTotal.height - 1.0;
        double position = std::fabs(hA) <= CControlSurfaceStructs::kEpsilon ? 0.0 : 1.0 - py / hA;
        clamp01(position);
        altText.setDouble(minMaxValueAt(layer->minMaxYAlt, position), 1);
    }
    return altText;
}

/// Moves the read-outs to the other edge when the cursor comes within the
/// margin of the edge where they sit.
CError CControlSurfaceBase::alignReadouts(bool atBottom, double yPos, const CAreaRect& total, const CAreaRect& clip) {
    const double py = (1.0 - yPos) * total.height + total.y;
    const char* next = nullptr;
    if (atBottom && py > clip.y + clip.height - kAlignmentMargin)
        next = "top";
    else if (!atBottom && py < clip.y + kAlignmentMargin)
        next = "bottom";
    if (next != nullptr) {
        if (CError error = setAttrLiteral(CString("curpos-alignment"), CString(next), true))
            return trailLine(std::move(error), kLineCurposAlignment);
    }
    return nullptr;
}

/// Which value read-outs show (the current point on the active layer or on
/// another) and the current point's colour.
CError CControlSurfaceBase::exportCurrentPointReadouts() {
    bool valid = layerAt(m_currentPoint.layer) != nullptr && m_currentPoint.point >= 0;
    if (valid) {
        int32_t count = 0;
        int32_t maxCount = 0;
        if (CError error = getPointCount(m_currentPoint.layer, count, maxCount, -1))
            return trailLine(std::move(error), kLineCurposPointCount);
        valid = m_currentPoint.point < count;
    }
    const bool onActive = valid && m_currentPoint.layer == m_activeLayer;
    const bool onOther = valid && m_currentPoint.layer != m_activeLayer;
    if (CError error = setAttrInt(CString("curpos-hide-values"), onActive ? 0 : 1, true))
        return trailLine(std::move(error), kLineCurposHideValues);
    if (CError error = setAttrInt(CString("curpos-hide-td-values"), onOther ? 0 : 1, true))
        return trailLine(std::move(error), kLineCurposHideTdValues);
    if (onActive || onOther) {
        for (int32_t i = 0; i < m_pointLabels.count(); ++i) {
            const PointLabel& label = *m_pointLabels[i];
            if (label.layer == m_currentPoint.layer && label.point == m_currentPoint.point) {
                if (CError error = setAttrLiteral(CString("curpos-active-color"), label.colorName, true))
                    return trailLine(std::move(error), kLineCurposActiveColor);
                break;
            }
        }
    }
    return nullptr;
}

CError CControlSurfaceBase::setCurrentPoint(PointRef pointRef) {
    const PointRef before = m_currentPoint;
    const LayerRecord* layer = layerAt(pointRef.layer);
    if (layer != nullptr && pointRef.point >= 0 && pointRef.point < layer->pointCount) {
        m_currentPoint = pointRef;
        if (CError error = setAttrInt(CString("curpos-band-sel"), pointRef.point, true))
            return trailLine(std::move(error), kLineCurrentBandSel);
        addToSelection(pointRef);
    } else {
        if (CError error = setAttrInt(CString("curpos-band-sel"), -1, true))
            return trailLine(std::move(error), kLineCurrentBandSelNone);
        m_currentPoint = PointRef::none();
    }
    if (!(m_currentPoint == before))
        requestRelayout();
    return nullptr;
}

// --- Spectrum read-out ---------------------------------------------------------------------------

CError CControlSurfaceBase::updateSpectrumDelta() {
    // An empty path names no container: nothing to resolve, and nothing to
    // report on every layout pass.
    if (getAttr(CString("spectrum-container")).isEmpty())
        return nullptr;
    CSpectrumContainer* container = m_spectrumContainer.getOrNull();
    if (container == nullptr)
        return nullptr;
    double opacity = 0.0;
    CViewPoint mouse;
    if (!m_isMouseOutside && getMousePosition(mouse, false) && !m_isRightButtonDown) {
        const CSpectrum* a = container->spectra[0][0];
        const CSpectrum* third = container->spectra[1][0];
        const CSpectrum* b = isSpectrumActive(third) ? third : container->spectra[0][1];
        if (isSpectrumActive(a) && isSpectrumActive(b)) {
            getMousePosition(mouse, false);
            const int32_t column = roundToInt32(mouse.x);
            const double delta = std::fabs(levelAt(*b, column) - levelAt(*a, column));
            if (std::isfinite(delta)) {
                CString text;
                text.setDouble(delta, 1);
                if (CError error = setAttrLiteral(CString("curpos-db-delta"), text, true))
                    return trailLine(std::move(error), kLineDbDelta);
                opacity = 1.0;
            }
        }
    }
    if (CError error = setAttrDouble(CString("curpos-db-delta-opacity"), opacity, true))
        return trailLine(std::move(error), kLineDbDeltaOpacity);
    return nullptr;
}

// --- Unhold timer --------------------------------------------------------------------------------

void CControlSurfaceBase::stopHearingUnholdTimer() {
    // A stale tick of a timer on its way out must not release its successor.
    if (m_unholdTimer)
        unlistenObject(m_unholdTimer->fullName(), CString("tick"));
}

CError CControlSurfaceBase::restartUnholdTimer() {
    if (m_unholdTimer) {
        stopHearingUnholdTimer();
        if (CError error = releaseLayerParams())
            return trailLine(std::move(error), kLineUnholdRelease);
    }
    CAttrList timerAttributes;
    timerAttributes.getOrAdd(CString("interval")).setDouble(kUnholdInterval);
    CTimer* timer = nullptr;
    if (CError error = createChild(timer, getAttr(CString("timer-tag")), CString("unhold-timer"), false, nullptr,
                                   &timerAttributes))
        return trailLine(std::move(error), kLineUnholdTimerCreate);
    m_unholdTimer = timer;
    listenObject(timer->fullName(), CString("tick"), CString("unhold-timer"));
    return nullptr;
}

CError CControlSurface::onUnholdTimer() {
    stopHearingUnholdTimer();
    if (CError error = releaseLayerParams())
        return trailLine(std::move(error), kLineUnholdTimerRelease);
    return nullptr;
}

} // namespace brm
