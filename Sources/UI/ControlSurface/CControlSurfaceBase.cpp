/*
 * Sets up the control surface and holds the small functions that create and find its records.
 * Set-up has two stages: init reads the attributes and prepares links, draw slots, band rules and
 * the auto-scroll timer, then initChilds starts the sweep, refreshes the read-outs and announces
 * that the surface is ready. The second stage relies on flags read in the first, so the order
 * matters. Related objects such as rulers and the zoom label are remembered by full name and
 * looked up when needed. A failing step ends its stage at once, and its error is passed up with
 * the place where it happened.
 */
#include "UI/ControlSurface/CControlSurfaceBase.h"

#include "UI/ControlSurface/CControlSurfaceBaseSites.h"

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CErrorList.h"
#include "Core/Application/CTimer.h"
#include "UI/View/CColorSwatch.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/Text/CTextView.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/Graphs/CRuler.h"
#include "UI/ControlSurface/CControlSurfaceAnalysis.h"

namespace brm {

namespace {

using namespace control_surface_base_sites;

} // namespace

CControlSurfaceBase::CControlSurfaceBase() = default;

CControlSurfaceBase::~CControlSurfaceBase() = default;

// Wraps the given error in a new one that adds the source path, a line constant and this object's
// full name. Each call site passes its own constant, which tells apart failures that carry the
// same inner error.
CError CControlSurfaceBase::trailLine(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// The index counts the rulers that init found, not the words of the "ruler" attribute. An index
// out of range gives null, and the name is resolved again on every call.
CRuler* CControlSurfaceBase::rulerAt(int32_t index) const {
    if (index < 0 || index >= m_rulerNames.count())
        return nullptr;
    return resolveByName<CRuler>(*m_rulerNames[index]);
}

// The name is filled in by initChilds when zooming is enabled, so a caller has to be ready for a
// surface without a label.
CTextView* CControlSurfaceBase::zoomInLabel() const { return resolveByName<CTextView>(m_zoomInLabelName); }

// --- Life cycle ---------------------------------------------------------------------------

void CControlSurfaceBase::parseAutoTypes(const CString& text, CPtrArray<AutoTypeRule>& out) {
    // The text is a flat comma list of low, high and type: "20,200,1,201,5000,2" gives two rules,
    // 20 to 200 with type 1 and 201 to 5000 with type 2. An empty text adds nothing to out.
    if (text.isEmpty())
        return;
    CStringPtrArray parts;
    text.split(parts, ',', false);
    // Spaces around a number are accepted, and a part that is not an integer counts as 0 instead
    // of failing the whole list.
    const auto number = [&parts](int32_t i) {
        int32_t value = 0;
        return parts[i]->trim().toInt32(value) ? value : 0;
    };
    // Only complete triples are read: with seven parts the loop runs for i = 0 and 3, and the
    // seventh part is ignored.
    for (int32_t i = 0; i + 3 <= parts.count(); i += 3) {
        auto* rule = new AutoTypeRule();
        rule->low = number(i);
        rule->high = number(i + 1);
        rule->type = number(i + 2);
        out.add(rule);
    }
}

/// The surface's flags and numbers from its attributes (simple-xy mode
/// always allows freehand drawing).
void CControlSurfaceBase::readFlagAttributes() {
    m_freehandRightButtonDelta = attributes().getDouble(CString("freehand-right-button-delta"));
    m_isDblclickAddPoint = getBoolAttr(CString("is-dblclick-add-point"));
    m_isDrawSegments = getBoolAttr(CString("is-draw-segments"));
    m_isExportX = getBoolAttr(CString("is-export-x"));
    m_isExportY = getBoolAttr(CString("is-export-y"));
    m_isExportBw = getBoolAttr(CString("is-export-bw"));
    m_isFreehandModeAllowed = getBoolAttr(CString("is-freehand-mode-allowed"));
    m_isGainShown = getBoolAttr(CString("is-gain-shown"));
    m_isSelectionAreaEnabled = getBoolAttr(CString("is-selection-area-enabled"));
    // Has an effect in mapToView only together with simple x-y mode, where positions and
    // normalised values are then the same numbers.
    m_isSimpleXyIgnoreMinmax = getBoolAttr(CString("is-simple-xy-ignore-minmax"));
    m_isSimpleXyParamMode = getBoolAttr(CString("is-simple-xy-param-mode"));
    m_isZoomingEnabled = getBoolAttr(CString("is-zooming-enabled"));
    m_maxPointNumberShown = getIntAttr(CString("max-point-number-shown"));
    m_maxPointNumberShownGroups = getIntAttr(CString("max-point-number-shown-groups"));
    // Has to follow both reads above, because reading the freehand attribute later would overwrite
    // the forced value.
    if (m_isSimpleXyParamMode)
        m_isFreehandModeAllowed = true;
}

/// The read-outs' first values, as with the mouse outside.
CError CControlSurfaceBase::initReadouts() {
    // The attributes are set one after another and the first failure returns, leaving the
    // remaining ones as they were.
    if (CError error = setAttr(CString("curpos-active-color"), CString("Default"), true))
        return trailLine(std::move(error), kLineInitCurposActiveColor);
    if (CError error = setAttr(CString("curpos-alignment"), CString("bottom"), true))
        return trailLine(std::move(error), kLineInitCurposAlignment);
    if (CError error = setAttrInt(CString("curpos-band-sel"), -1, true))
        return trailLine(std::move(error), kLineInitCurposBandSel);
    if (CError error = setAttrInt(CString("curpos-hide-labels"), 1, true))
        return trailLine(std::move(error), kLineInitCurposHideLabels);
    if (CError error = setAttrInt(CString("curpos-hide-spectrum"), 1, true))
        return trailLine(std::move(error), kLineInitCurposHideSpectrum);
    if (CError error = setAttrInt(CString("curpos-hide-values"), 1, true))
        return trailLine(std::move(error), kLineInitCurposHideValues);
    if (CError error = setAttrInt(CString("curpos-hide-td-values"), 1, true))
        return trailLine(std::move(error), kLineInitCurposHideTdValues);
    return nullptr;
}

/// The draw slots of the selection, the crosshair and the current line, the
/// hairline flag and the colour slots' names.
void CControlSurfaceBase::initDrawSlots() {
    // The slots are reserved once here and their numbers kept in members for the drawing code.
    m_selectionDrawSlot = addDrawSlot();
    m_crosshairSlotH = addDrawSlot();
    m_crosshairSlotV = addDrawSlot();
    m_isCrosshairShown = false;
    m_pointLineSlot = addDrawSlot();

    m_isShowHairlines = getBoolAttr(CString("is-show-hairlines"));

    // The index is what identifies a colour, so a number must keep its meaning wherever the slots
    // are used. Slot 3 takes its name from an attribute and can differ between surfaces, while
    // slots 0 to 2, 4 and 5 have fixed names.
    CViewColorTable* table = colorRecord();
    CViewColorSlot::setSlotName(table, 0, CString("/CSSelectBG"));
    CViewColorSlot::setSlotName(table, 1, CString("/CSSelectLine"));
    CViewColorSlot::setSlotName(table, 2, CString("/CSSegment"));
    CViewColorSlot::setSlotName(table, 3, getAttr(CString("segment-underlay-color")));
    CViewColorSlot::setSlotName(table, 4, CString("/CrosshairLine"));
    CViewColorSlot::setSlotName(table, 5, CString("/GraphCurrentLines"));
    CViewColorSlot::setSlotName(table, kImageColorSlot, CString());
}

// The base class is initialised first, and if that fails nothing below is set up. Flags, draw
// slots and band rules are ready before the timer is created, so a timer failure leaves them in
// place.
CError CControlSurfaceBase::init() {
    if (CError error = CView::init())
        return trailLine(std::move(error), kLineInit);

    // Links: resolved on use, each reporting when it finds nothing.
    m_globalSettings.initPath(this, CString(kGlobalSettingsPath));
    m_globalSettings.setReportMissing(true);
    // Comes before the undo group's init, which asks this link for the client.
    m_interfaceClient.init(this, CString("interface-client"));
    m_interfaceClient.setReportMissing(true);
    m_colorSwatch.init(this, CString("color-swatch"));
    m_colorSwatch.setReportMissing(true);

    // Without a client the group has nowhere to send its requests: it keeps
    // no entry and the surface goes on (the edits then leave no undo step).
    m_undoGroup.init(m_interfaceClient.getOrNull());

    // Rulers: names that find nothing or another class are skipped.
    CStringPtrArray names;
    getAttr(CString("ruler")).split(names, ' ', true);
    for (int32_t i = 0; i < names.count(); ++i) {
        // Storing the full name means a relative path is resolved from this view only once.
        // Skipped names leave no gap: if the second of three is not found, the third gets index 1.
        if (CRuler* ruler = dynamic_cast<CRuler*>(resolvePath(*names[i])))
            m_rulerNames.add(ruler->fullName());
    }

    readFlagAttributes();

    // The first layout pass refreshes the current point.
    m_needsUpdate = true;

    // The read-outs' first values (the mouse is outside).
    if (CError error = initReadouts())
        return error;

    // positionFromPixels divides by both extents, so they get a starting size here.
    m_plotWidth = kMinPlotExtent;
    m_plotHeight = kMinPlotExtent;

    initDrawSlots();

    // The rules are parsed into a local array and then copied one by one in the same order. Order
    // counts, because autoBandType takes the first rule whose inclusive range holds the frequency:
    // with "0,500,1,100,1000,2", 300 Hz gets type 1.
    CPtrArray<AutoTypeRule> parsedRules;
    parseAutoTypes(getAttr(CString("add-band-auto-types")), parsedRules);
    for (int32_t i = 0; i < parsedRules.count(); ++i)
        appendAutoTypeRule() = *parsedRules[i];

    m_scrollerBaseViewX.init(this, CString("scroller-base-view-x"));
    m_scrollerBaseViewX.setReportMissing(true);
    m_scrollerBaseViewY.init(this, CString("scroller-base-view-y"));
    m_scrollerBaseViewY.setReportMissing(true);
    m_scrollerBaseViewYAlt.init(this, CString("scroller-base-view-y-alt"));
    m_scrollerBaseViewYAlt.setReportMissing(true);
    m_spectrumContainer.init(this, CString("spectrum-container"));
    m_spectrumContainer.setReportMissing(true);

    // The auto-scroll timer: the tag must make a timer (anything else would
    // never tick).
    CAttrList timerAttributes;
    // The rate is handed to createChild with the attribute list, so it must be set before that
    // call.
    timerAttributes.setInt(CString("fps"), kAutoScrollFps);
    CTimer* timer = nullptr;
    if (CError error = createChild(timer, getAttr(CString("timer-tag")), CString("auto-scroll-timer"), false, nullptr,
                                   &timerAttributes))
        return trailLine(std::move(error), kLineInitTimer);
    m_autoScrollTimer = timer;
    // Listening uses the timer's full name, which is available only once the child has been
    // created.
    listenObject(timer->fullName(), CString("tick"), CString("auto-scroll-timer"));
    return nullptr;
}

// Runs the steps that come after the base class has handled the children. Each step returns on
// error, so the ready notification is sent only when all the earlier ones have succeeded.
CError CControlSurfaceBase::initChilds() {
    if (CError error = CView::initChilds())
        return trailLine(std::move(error), kLineInitChilds);
    if (CError error = m_sweep.init(this))
        return trailLine(std::move(error), kLineInitChildsSweep);
    if (CError error = updateCursorReadouts())
        return trailLine(std::move(error), kLineInitChildsReadouts);
    // The label is looked up only when zooming is enabled, a flag that init must have read by now.
    // A failed search ends the set-up, so a zooming surface needs its label.
    if (m_isZoomingEnabled) {
        CTextView* label = nullptr;
        if (CError error = findObjectByAttr(label, CString("zoom-in-label"), true))
            return trailLine(std::move(error), kLineInitChildsZoomLabel);
        m_zoomInLabelName = label->fullName();
    }
    // Sent last, so that listeners find the sweep, the read-outs and the label name already in
    // place.
    if (CError error = notify(CString("control-surface-ready")))
        return trailLine(std::move(error), kLineInitChildsReady);
    return nullptr;
}

// --- Hooks ----------------------------------------------------------------------------------

void CControlSurfaceBase::requestScrollToSelection() {}

// Does nothing and reports success. addPoint calls it after the new point is written but before it
// records m_lastAddedPoint, so an error returned from here would leave that reference at none
// although the point exists.
CError CControlSurfaceBase::rebuildMarkers() { return nullptr; }

// --- Layers ---------------------------------------------------------------------------------

int32_t CControlSurfaceBase::addLayer(const CString& name) {
    // The returned index is the layer's place in m_layers and is the number that PointRef and
    // layerAt work with: the fourth layer added gets 3. Names are not checked for duplicates.
    auto* record = new LayerRecord();
    record->name = name;
    m_layers.add(record);
    return m_layers.count() - 1;
}

// refreshLayerActivity, setLayerInactive, getPointCount, applyLayerUIParam,
// notifyLayerParams: CControlSurfaceBinding.cpp.

// --- Point records, selection and removal -------------------------------------------------
// isPointInSelection, clearSelection, getLayerGroup, removePoint,
// reloadPointY: CControlSurfacePoints.cpp.

// --- Point write-back ---------------------------------------------------------------------

// markPointChanged, flushPointChanges, collectPointValues,
// sortSimpleXyPoints: CControlSurfaceWriteBack.cpp.

// --- Axis mapping ----------------------------------------------------------------------------

// mapToView, minMaxValueAt, clampValue, getDragPositionPx, the pixel
// conversions: CControlSurfaceAxes.cpp.

// --- Adding points ---------------------------------------------------------------------------

// --- Cursor read-outs -------------------------------------------------------------------------

// updateCursorReadouts, areReadoutsIdle, setCurrentPoint, updateSpectrumDelta,
// restartUnholdTimer: CControlSurfaceReadouts.cpp.

// --- Hover and hit tests ---------------------------------------------------------------------

int32_t CControlSurfaceBase::findLayerByName(const CString& name) const {
    // Returns the first layer with exactly this name, so a later layer with the same name is not
    // reachable this way. The result is -1 when there is none, which callers must test before
    // using it as an index.
    for (int32_t i = 0; i < m_layers.count(); ++i) {
        if (m_layers[i]->name == name)
            return i;
    }
    return -1;
}

// --- Point order and point count ------------------------------------------------------------

// rebuildPointOrder, setPointCount: CControlSurfaceBinding.cpp.

CControlSurfaceStructs::PointRecord* CControlSurfaceBase::getPointByRef(PointRef pointRef) {
    // Valid points run from 0 to pointCount - 1: with a count of 4, point 4 gives null. The range
    // is tested before getPoint is called, so stale or empty references never reach the layer's
    // records, and callers only need to check for null.
    LayerRecord* layer = layerAt(pointRef.layer);
    if (!layer || pointRef.point < 0 || pointRef.point >= layer->pointCount)
        return nullptr;
    return layer->getPoint(pointRef.point);
}

// --- Freehand drawing, filter types, spectrum, unhold timer ---------------------------------

// setFreeformDrawing: CControlSurfaceFreeform.cpp; openFilterTypePopup,
// changeFilterType, updateCurrentGraphPoint, appendAutoTypeRule:
// CControlSurfaceFilterType.cpp.

// --- Picking, stepping and selection memory --------------------------------------------------

// --- Layer settings ---------------------------------------------------------------------------

// The setters: CControlSurfaceBinding.cpp.

// --- Drawing records ---------------------------------------------------------------------------

CControlSurfaceStructs::PointLabel& CControlSurfaceBase::addPointLabel() {
    // The label joins the array before the caller sees it, so the caller fills in the stored
    // record itself through the reference and must not add it again.
    auto* label = new PointLabel();
    m_pointLabels.add(label);
    return *label;
}

// The new segment goes to the end of m_segments, and that position is the number m_grabbedSegment
// refers to. Rebuilding the list in a different order during a drag would make getDragPositionPx
// compare the drag pair with the wrong segment.
CControlSurfaceStructs::SegmentRecord& CControlSurfaceBase::addSegment() {
    auto* segment = new SegmentRecord();
    m_segments.add(segment);
    return *segment;
}

} // namespace brm
