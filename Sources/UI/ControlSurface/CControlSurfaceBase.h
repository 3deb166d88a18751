#pragma once
// CControlSurfaceBase: the state of the control surface ("ui:control-surface",
// made only as part of a CControlSurface) and its operations on layers,
// points, selection, axes and read-outs.
//
// Class chain: CControlSurfaceStructs (record names) and CView →
// CControlSurfaceBase (every field but the group-shift drag's) →
// CControlSurfaceEvents (mouse and event handlers) → CControlSurfaceVisual
// (drawing and layout) → CControlSurface (the class the tag makes).
//
// Set-up (the document builder's order): the surface's attributes, its
// init (links, undo group, rulers, booleans, output attributes, draw and
// colour slots, auto-type rules, auto-scroll timer), then every layer (which
// registers its record through addLayer), then the surface's initChilds
// (sweep set-up, read-out refresh, zoom-in label, "control-surface-ready").
//
// Objects outside the surface's subtree (rulers, the zoom-in label) are
// never kept as pointers: the surface keeps their full names and resolves
// them again, with a class test, whenever it uses them; links
// (CTarget) resolve on every use. Timers are the surface's children.
//
// Most operations of the later editing, hit-test and drawing steps are
// declared here with their final signatures and, in this version, succeed
// and change nothing; the records, links, set-up and the small queries
// (addLayer, findLayerByName, getPointByRef, isPointRefValid, clampValue,
// appendAutoTypeRule) work.
//
// Errors: the operations add a position line of
// "Sources/UI/Controls/CControlSurfaceBase" with the surface's full name.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Base/CArray.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Core/Text/CStringPtrArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/View/CDragInfo.h"
#include "UI/Params/CUIParamUndoGroup.h"
#include "UI/View/CView.h"
#include "UI/ControlSurface/CControlSurfaceStructs.h"
#include "UI/ControlSurface/CControlSurfaceSweep.h"
#include "UI/ControlSurface/CControlSurfaceAnalysis.h"

#include <cstdint>

namespace brm {

class CAudioInterfaceClient;
class CColorSwatch;
class CGlobalSettings;
class CMinMax;
class CParamBridge;
class CRuler;
class CTextView;
class CTimer;
class CUIParam;

class CControlSurfaceBase : public CControlSurfaceStructs, public CView {
public:
    /// The fixed path of the global settings object.
    static constexpr const char* kGlobalSettingsPath = "ui.global-settings";
    /// Frame rate of the auto-scroll timer (a period of 10 ms).
    static constexpr int32_t kAutoScrollFps = 60;
    /// Smallest plot width and height.
    static constexpr double kMinPlotExtent = 0.001;
    /// Number of entries of the slider tables.
    static constexpr int32_t kSliderCount = 30;
    /// The colour slot the image set's layers use: its name is empty, so it
    /// resolves to the colour set the draw chose ("CSPoint", "CSSelectLine"…).
    static constexpr int32_t kImageColorSlot = 6;

    /// One normalised value record (four components, zeros when created).
    struct ValueRecord {
        double v[4] = {0.0, 0.0, 0.0, 0.0};
    };
    /// UI parameter → element → value record of one flush (point
    /// write-back).
    using ValueMap = COrderedMap<CUIParam*, COrderedMap<int32_t, ValueRecord>>;
    /// Layers written by one flush.
    using WrittenLayers = COrderedMap<int32_t, uint8_t>;
    using SelectionList = CArray<PointRef, 4>;

    /// Every default of the data model.
    CControlSurfaceBase();
    /// Releases the fields in reverse order (a running main drag stops: the
    /// cursor comes back and shows); children (layers, timers, point-number
    /// and hairline views) go with the tree. Sends nothing and uses no timer.
    ~CControlSurfaceBase() override;

    // --- Life cycle ------------------------------------------------------------------

    /// CView::init, then the links, the undo group (no client: the group
    /// stays without an entry and nothing is sent), the rulers, the
    /// attributes read once, the output attributes, the draw and colour
    /// slots, the auto-type rules and the auto-scroll timer.
    CError init() override;
    /// CView::initChilds, the sweep set-up, one read-out refresh, the
    /// zoom-in label (only with zooming enabled) and "control-surface-ready".
    CError initChilds() override;

    // --- Hooks the class adds ------------------------------------------------------------

    /// Asks for the selection to be scrolled into view; nothing here.
    virtual void requestScrollToSelection();
    /// Rebuilds the markers, segments and slider bars; no error here.
    virtual CError rebuildMarkers();

    // --- Layers (layer parameter binding) ----------------------------------------------

    /// Appends a layer record with the defaults and `name`; its index.
    int32_t addLayer(const CString& name);
    void refreshLayerActivity(int32_t layer, CUIParam* uiParam);
    void setLayerInactive(int32_t layer, CUIParam* uiParam);
    CError getPointCount(int32_t layer, int32_t& count, int32_t& maxCount, int32_t group);
    CError applyLayerUIParam(int32_t layer, CUIParam* uiParam, int32_t firstElement, int32_t elementCount);
    void notifyLayerParams(int32_t layer);

    // --- Point records, selection and removal ----------------------------------------

    bool isPointInSelection(CUIParam* uiParam, int32_t element);
    void clearSelection(bool notify);
    int32_t getLayerGroup(int32_t layer);
    CError removePoint(PointRef point, bool quiet, int32_t group);
    CError reloadPointY(PointRef point);

    // --- Point write-back ----------------------------------------------------------------

    void markPointChanged(PointRef point);
    CError flushPointChanges();
    void collectPointValues(int32_t layer, int32_t point, ValueMap& values, WrittenLayers& writtenLayers);
    /// `newPoint`: the normalised x and y of a point being added, or null.
    CError sortSimpleXyPoints(int32_t layer, bool enable, int32_t group, const Position* newPoint);

    // --- Axis mapping ----------------------------------------------------------------------

    double mapToView(bool isY, int32_t layerIndex, double value, bool toNormalised);
    double minMaxValueAt(CMinMax* axis, double position);
    /// Below `low`: `low`; otherwise min(high, value).
    static void clampValue(double* value, double low, double high);
    bool getDragPositionPx(double out[2]);
    /// Axis position of a view pixel: x = (px - plotLeft) / plotWidth,
    /// y = 1 - (py - plotTop) / plotHeight (y grows upwards).
    Position positionFromPixels(double px, double py) const;
    /// View pixel of an axis position: px = plotLeft + x * plotWidth,
    /// py = plotTop + (1 - y) * plotHeight.
    Position pixelsFromPosition(double x, double y) const;

    // --- Adding points ------------------------------------------------------------------------

    CError addPoint(int32_t layerIndex, double px, double py, bool isTemporary, int32_t group);
    void selectPointParam(PointRef pointRef);
    /// The automatic band type of a new point at display frequency `hz`:
    /// the type of the first rule whose range holds the rounded frequency
    /// (saturated); not finite or no rule: 0.
    int32_t autoBandType(double hz) const;

    // --- Cursor read-outs --------------------------------------------------------------------

    CError updateCursorReadouts();
    bool areReadoutsIdle();
    CError setCurrentPoint(PointRef pointRef);
    /// The note read-out of a distance from A4 (440 Hz) in semitones: the
    /// nearest note (halves away from zero) with its octave ("A4", "D#5",
    /// "C-1") and the rest in cents, from -50 to 50; both empty for a value
    /// that is not finite.
    static void noteFromSemitones(double semitones, CString& note, CString& cents);
    /// The same for a frequency in hertz; both empty unless it is finite
    /// and above 0.
    static void noteFromFrequency(double hz, CString& note, CString& cents);
    /// Seconds from a release to the unhold timer's tick.
    static constexpr double kUnholdInterval = 0.2;
    /// Stops hearing the current unhold timer's ticks (it is on its way out).
    void stopHearingUnholdTimer();
    /// The sweep record sets the active layer for the sweep's duration.
    friend class CControlSurfaceSweep;

    // --- Hover and hit tests -------------------------------------------------------------------

    void updateHover(double x, double y);
    /// A live layer: editable, not inactive, points not hidden.
    bool isLayerLive(int32_t layer) const;
    /// The segment distance rule for the mouse at (mx, my) and a segment
    /// (x0, y0, x1, y1), all window pixels: the perpendicular distance when
    /// the mouse projects strictly inside the segment and lies 12 pixels or
    /// more from both ends; -1 when the segment is no candidate (too near an
    /// end, or shorter than the double epsilon squared).
    static double segmentDistance(double mx, double my, const double ends[4]);
    int32_t hitTestPoints(double x, double y, bool liveLayersOnly, bool byXOnly);
    int32_t hitTestSegments(double x, double y, bool liveLayersOnly);
    bool isOnSelectedPointMarker(double x, double y);
    bool isInSelectionArea(double x, double y);
    double getSegmentFraction(double x, double y, const SegmentRecord& segment, double inOut[2]);
    /// Index of the first layer of that name (ordinal, across widths); -1.
    int32_t findLayerByName(const CString& name) const;

    // --- Point order and point count -------------------------------------------------------------

    void rebuildPointOrder(int32_t layerIndex);
    CError setPointCount(int32_t layerIndex, int32_t count);
    /// Neither index is -1 (ranges are the caller's to check).
    static bool isPointRefValid(PointRef pointRef) { return pointRef.layer != -1 && pointRef.point != -1; }
    /// The point record, or null when the layer or the point (against the
    /// layer's point count) does not exist.
    PointRecord* getPointByRef(PointRef pointRef);

    // --- Parameter hold and point refresh -----------------------------------------------------

    void holdLayerParams();
    CError releaseLayerParams();
    void refreshPointStates();
    /// Asks for a relayout of the surface view: its area is marked for an
    /// update (reported even when its rectangles stay, so the markers and
    /// segments are rebuilt from the points) and queued once on the
    /// relayout list.
    void requestRelayout();
    CString pointNumberText(PointRef pointRef);
    void resetPointAtMarker(double x, double y, bool withLinked);

    // --- Freehand drawing, filter types, spectrum, unhold timer ----------------------------------

    CError setFreeformDrawing(int32_t layerIndex, bool on);
    CError openFilterTypePopup(double x, double y);
    void changeFilterType(PointRef pointRef, bool onlyEnable, bool commitUndo);
    CError updateCurrentGraphPoint(bool force);
    /// Appends a rule {0, 0, 0} to the auto-type rules and returns it.
    AutoTypeRule& appendAutoTypeRule();
    CError updateSpectrumDelta();
    CError restartUnholdTimer();

    // --- Picking, stepping and selection memory --------------------------------------------------

    CError selectAt(double x, double y, bool toggle, bool editableOnly);
    void addToSelection(PointRef pointRef);
    CError selectNextPoint(int32_t step);
    void switchSelectionGroup();

    // --- Layer settings (the layer object's attribute handlers call these) -----------------------

    void setLayerColorSwatch(int32_t layer, CColorSwatch* swatch);
    void setLayerFreeformDrawingDistanceThreshold(int32_t layer, double threshold);
    void setLayerFreeformDrawingPointCount(int32_t layer, int32_t count);
    void setLayerDragSegments(int32_t layer, bool on);
    void setLayerEditable(int32_t layer, bool on);
    void setLayerSorted(int32_t layer, bool on);
    void setLayerVertical(int32_t layer, bool on);
    void setLayerVisible(int32_t layer, bool on);
    void setLayerLinkedLayer(int32_t layer, const CString& name);
    void setLayerMinMaxX(int32_t layer, CMinMax* axis);
    void setLayerMinMaxY(int32_t layer, CMinMax* axis);
    void setLayerPointDefinitions(int32_t layer, const CArray<PointRecord, 1>& points);

    // --- Drawing records ---------------------------------------------------------------------------

    /// Appends a zeroed marker (layer and point -1, no colour name).
    PointLabel& addPointLabel();
    /// Appends a zeroed segment record.
    SegmentRecord& addSegment();

    // --- Auto-type rules -----------------------------------------------------------------------------

    /// Reads "add-band-auto-types" into rules: comma-separated parts taken
    /// three at a time (low, high, type) while three remain, each trimmed
    /// and parsed as an integer (decimal, or hexadecimal after "0x", "0X",
    /// "#" or "$", optional minus); a part that does not parse, or whose
    /// value does not fit in 32 bits, counts 0. Parts left over are ignored.
    static void parseAutoTypes(const CString& text, CPtrArray<AutoTypeRule>& out);

    // --- State read by the other steps and by tests ------------------------------------------------

    const CPtrArray<LayerRecord>& layers() const noexcept { return m_layers; }
    LayerRecord* layerAt(int32_t index) const {
        return index >= 0 && index < m_layers.count() ? m_layers[index] : nullptr;
    }
    const CPtrArray<AutoTypeRule>& addBandAutoTypes() const noexcept { return m_addBandAutoTypes; }
    CTarget<CGlobalSettings*>& globalSettings() noexcept { return m_globalSettings; }
    CTarget<CAudioInterfaceClient*>& interfaceClient() noexcept { return m_interfaceClient; }
    CTarget<CColorSwatch*>& colorSwatch() noexcept { return m_colorSwatch; }
    CTarget<CSpectrumContainer*>& spectrumContainer() noexcept { return m_spectrumContainer; }
    CTarget<CView*>& scrollerBaseViewX() noexcept { return m_scrollerBaseViewX; }
    CTarget<CView*>& scrollerBaseViewY() noexcept { return m_scrollerBaseViewY; }
    CTarget<CView*>& scrollerBaseViewYAlt() noexcept { return m_scrollerBaseViewYAlt; }
    CUIParamUndoGroup& undoGroup() noexcept { return m_undoGroup; }
    CControlSurfaceSweep& sweep() noexcept { return m_sweep; }
    /// Full names of the linked rulers, in the order "ruler" names them.
    const CStringPtrArray& rulerNames() const noexcept { return m_rulerNames; }
    int32_t rulerCount() const noexcept { return m_rulerNames.count(); }
    /// The ruler of that index, resolved again by its full name; null when
    /// it is gone or no longer a ruler.
    CRuler* rulerAt(int32_t index) const;
    /// Full name of the zoom-in label (empty without one).
    const CString& zoomInLabelName() const noexcept { return m_zoomInLabelName; }
    /// The zoom-in label, resolved again by its full name; null when none.
    CTextView* zoomInLabel() const;
    CTimer* autoScrollTimer() const noexcept { return m_autoScrollTimer; }
    CTimer* updateTimer() const noexcept { return m_updateTimer; }
    CTimer* unholdTimer() const noexcept { return m_unholdTimer; }
    /// The main drag.
    CDragInfo& dragInfo() noexcept { return m_dragInfo; }

    PointRef currentPoint() const noexcept { return m_currentPoint; }
    PointRef pendingCurrentPoint() const noexcept { return m_pendingCurrentPoint; }
    PointRef lastAddedPoint() const noexcept { return m_lastAddedPoint; }
    int32_t activeLayer() const noexcept { return m_activeLayer; }
    double plotLeft() const noexcept { return m_plotLeft; }
    double plotTop() const noexcept { return m_plotTop; }
    double plotWidth() const noexcept { return m_plotWidth; }
    double plotHeight() const noexcept { return m_plotHeight; }
    int32_t selectionDrawSlot() const noexcept { return m_selectionDrawSlot; }
    int32_t crosshairSlotH() const noexcept { return m_crosshairSlotH; }
    int32_t crosshairSlotV() const noexcept { return m_crosshairSlotV; }
    int32_t pointLineSlot() const noexcept { return m_pointLineSlot; }
    double freehandRightButtonDelta() const noexcept { return m_freehandRightButtonDelta; }
    bool isCrosshairShown() const noexcept { return m_isCrosshairShown; }
    bool isDblclickAddPoint() const noexcept { return m_isDblclickAddPoint; }
    bool isDrawSegments() const noexcept { return m_isDrawSegments; }
    bool isExportX() const noexcept { return m_isExportX; }
    bool isExportY() const noexcept { return m_isExportY; }
    bool isExportBw() const noexcept { return m_isExportBw; }
    bool isFreehandModeAllowed() const noexcept { return m_isFreehandModeAllowed; }
    bool isGainShown() const noexcept { return m_isGainShown; }
    bool isSelectionAreaEnabled() const noexcept { return m_isSelectionAreaEnabled; }
    bool uiStyleShadowHidden() const noexcept { return m_uiStyleShadowHidden; }
    bool isShowHairlines() const noexcept { return m_isShowHairlines; }
    bool isSimpleXyIgnoreMinmax() const noexcept { return m_isSimpleXyIgnoreMinmax; }
    bool isSimpleXyParamMode() const noexcept { return m_isSimpleXyParamMode; }
    bool isSliderMode() const noexcept { return m_isSliderMode; }
    bool isZoomingEnabled() const noexcept { return m_isZoomingEnabled; }
    bool isMouseOutside() const noexcept { return m_isMouseOutside; }
    bool needsUpdate() const noexcept { return m_needsUpdate; }
    int32_t maxPointNumberShown() const noexcept { return m_maxPointNumberShown; }
    int32_t maxPointNumberShownGroups() const noexcept { return m_maxPointNumberShownGroups; }
    const SelectionList& selection() const noexcept { return m_selection; }
    const CPtrArray<PointLabel>& pointLabels() const noexcept { return m_pointLabels; }
    const CPtrArray<SegmentRecord>& segments() const noexcept { return m_segments; }

protected:
    CError trailLine(CError error, int32_t line) const;
    /// Empties the highlighted points, drops the hover point, flags the
    /// update and invalidates the view.
    void clearHoverAndHighlight();
    /// Marks the surface's view area changed and queues it once on its
    /// root's pending updates.
    void queueLayoutUpdate();
    /// Moves the surface's "min-max-update" listening from the axis in
    /// `slot` to `axis` (null: none) and stores it.
    void replaceLayerAxis(CMinMax*& slot, CMinMax* axis);
    /// Resolves `fullName` from this object and checks the class.
    template <class T>
    T* resolveByName(const CString& fullName) const {
        if (fullName.isEmpty())
            return nullptr;
        return dynamic_cast<T*>(resolvePath(fullName));
    }

    // Fields in their documented order; members are destroyed in reverse.
    PointRef m_currentPoint;
    PointRef m_pendingCurrentPoint;
    double m_plotLeft = 0.0;
    double m_plotTop = 0.0;
    double m_plotWidth = 0.0;
    double m_plotHeight = 0.0;
    CPtrArray<AutoTypeRule> m_addBandAutoTypes;
    int32_t m_pointLineSlot = 0;
    double m_pendingScrollOffsetX = 0.0;
    double m_pendingScrollOffsetY = 0.0;
    CTimer* m_autoScrollTimer = nullptr;
    int32_t m_crosshairSlotH = 0;
    int32_t m_crosshairSlotV = 0;
    // The main drag (points, segments, areas, freehand strokes, pans).
    CDragInfo m_dragInfo;
    PointRef m_grabbedPoint;
    int32_t m_grabbedSegment = -1;
    Position m_grabOffset;
    CArray<Position, 4> m_dragStartPositions;
    double m_segmentGrabFraction = 0.0;
    CPtrArray<PointLabel> m_pointLabels;
    CPtrArray<PointState> m_pointStates;
    Position m_freehandLastPos;
    double m_freehandRightButtonDelta = 0.0;
    double m_freehandTravel = 0.0;
    CTarget<CGlobalSettings*> m_globalSettings;
    CArray<CView*, 4> m_hairlineViews;
    PointRef m_hoverPoint;
    SelectionList m_highlightedPoints;
    int32_t m_hoverSegment = -1;
    PointRef m_hoverSlider;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    bool m_isGroupShifting = false;
    bool m_isCrosshairShown = false;
    bool m_pressResetDone = false;
    bool m_isDblclickAddPoint = false;
    bool m_segmentPairChanged = false;
    bool m_isDragMoved = false;
    bool m_isDrawSegments = false;
    bool m_isExportX = false;
    bool m_isExportY = false;
    bool m_isExportBw = false;
    bool m_isFreehandStroke = false;
    bool m_isFreehandModeAllowed = false;
    bool m_isGainShown = false;
    bool m_isMouseOutside = true;
    bool m_isSelectingArea = false;
    bool m_isSelectionAreaEnabled = false;
    bool m_uiStyleShadowHidden = true;
    bool m_isShowHairlines = false;
    bool m_pointsFromParamInfo = false;
    bool m_skipCurrentGraphPointUpdate = false;
    bool m_isSimpleXyIgnoreMinmax = false;
    bool m_isSimpleXyParamMode = false;
    bool m_isSliderMode = false;
    bool m_isZoomDrag = false;
    bool m_isZoomingEnabled = false;
    bool m_isRightButtonDown = false;
    PointRef m_lastAddedPoint;
    CPtrArray<LayerRecord> m_layers;
    CArray<PointMove, 4> m_pendingMoves;
    CTarget<CColorSwatch*> m_colorSwatch;
    int32_t m_activeLayer = 0;
    int32_t m_maxPointNumberShown = 0;
    int32_t m_maxPointNumberShownGroups = 0;
    bool m_scrollToSelectionPending = false;
    bool m_needsUpdate = false;
    bool m_isPointPress = false;
    bool m_markersNeedRebuild = false;
    CUIParamUndoGroup m_undoGroup;
    CArray<CView*, 4> m_pointNumberViews;
    SliderBar m_sliderBars[kSliderCount];
    int32_t m_sliderBarCount = 0;
    int32_t m_sliderKnobPos[kSliderCount][2] = {};
    double m_sliderKnobRect[kSliderCount][4] = {};
    PointRef m_sliderKnobPoint[kSliderCount];
    int32_t m_isVerticalLayout = 0;
    // The rulers by full name (resolved again on use).
    CStringPtrArray m_rulerNames;
    CTarget<CView*> m_scrollerBaseViewX;
    CTarget<CView*> m_scrollerBaseViewY;
    CTarget<CView*> m_scrollerBaseViewYAlt;
    CPtrArray<SegmentRecord> m_segments;
    SelectionList m_selection;
    SelectionList m_dragPair;
    CString m_selectionGroupKey;
    CString m_pendingSelectionGroupKey;
    SelectionList m_previousSelection;
    int32_t m_pickedSegment = -1;
    double m_selectionRect[4] = {0.0, 0.0, 0.0, 0.0};
    int32_t m_selectionDrawSlot = 0;
    int32_t m_selectionEdgePositions[4][2] = {};
    Position m_selectionAnchor;
    Position m_selectionEnd;
    COrderedMap<CString, SelectionList> m_savedSelections;
    CTarget<CSpectrumContainer*> m_spectrumContainer;
    CControlSurfaceSweep m_sweep;
    COrderedMap<int32_t, uint8_t> m_changedLayers;
    COrderedMap<int32_t, COrderedMap<int32_t, uint8_t>> m_changedPoints;
    CTimer* m_unholdTimer = nullptr;
    CTimer* m_updateTimer = nullptr;
    bool m_hadSelectionAtPress = false;
    Position m_zoomStart;
    // The zoom-in label by full name (resolved again on use).
    CString m_zoomInLabelName;

private:
    // Steps of updateCursorReadouts (CControlSurfaceReadouts.cpp).
    void readoutCursorPosition(const CAreaRect& total, CViewPoint& m, double& h);
    PointRef readoutReferencePoint();
    CError exportReadoutX(const PointRecord* ref, LayerRecord* layer, int32_t layerIndex, double mouseX, double w,
                          CAreaRect& lineV);
    CError exportReadoutY(const PointRecord* ref, LayerRecord* layer, int32_t layerIndex, double yPos, double h,
                          const CAreaRect& total);
    CString readoutAltText(const LayerRecord* layer, const PointRecord* ref, double h, const CAreaRect& total);
    CError alignReadouts(bool atBottom, double yPos, const CAreaRect& total, const CAreaRect& clip);
    CError exportCurrentPointReadouts();
    // Steps of applyLayerUIParam (CControlSurfaceBinding.cpp).
    bool applyLayerSwitch(LayerRecord& layer, CUIParam* uiParam);
    void noteSelectionGroupKey(const LayerRecord& layer);
    void loadDefaultPoints(int32_t layerIndex, LayerRecord& layer, CParamBridge& bridge);
    void readPointValues(int32_t layerIndex, LayerRecord& layer, CUIParam* uiParam, int32_t first, int32_t last);
    // Steps of init (CControlSurfaceBase.cpp).
    void readFlagAttributes();
    CError initReadouts();
    void initDrawSlots();
    // Steps of flushPointChanges (CControlSurfaceWriteBack.cpp).
    void collectPendingMoves(ValueMap& values);
    void writeValueRuns(ValueMap& values);
    // A step of removePoint (CControlSurfacePoints.cpp).
    void removeElement(CUIParam* p, const LayerRecord& layer, int32_t index, int32_t n, bool compacting, int32_t group);
    // Steps of addPoint (CControlSurfaceAdd.cpp).
    void clearSelectionForNewPoint();
    int32_t writeNewPointParams(LayerRecord& layer, int32_t layerIndex, const Position& at, bool isTemporary,
                                int32_t group);
};

} // namespace brm
