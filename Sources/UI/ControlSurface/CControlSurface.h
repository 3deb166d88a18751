#pragma once
// "ui:control-surface": the editor's curve editor. It shows the
// per-frequency settings of the processor as points and curves of its
// layers ("ui:control-surface-layer" children, each bound to UI parameters)
// over the plot rectangle and edits them with the mouse; every edit becomes
// one undo step of its undo group.
//
// The class record: CView's names, then the attributes
// "is-crosshair-shown", "is-slider-mode", "ui-style-shadow-hidden",
// "update-fps" and the events "auto-scroll-timer", "copy-group",
// "min-max-update", "reset", "sel-next", "sel-prev",
// "toggle-freeform-drawing", "unhold-timer", "update-timer"; each entry
// calls the virtual operation of the same name and adds a position line of
// "Sources/UI/Controls/CControlSurfaceEvents" to its error.
//
// The three boolean attribute handlers store their value (the crosshair and
// shadow switches redraw the view). The mouse, command, timer, drawing and
// hit-test operations are declared with their final signatures and, in this
// version, succeed and change nothing; the view-area update runs the view's
// own.
//
// The state and its set-up are CControlSurfaceBase's (see there).
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Base/CArray.h"
#include "Core/Base/CPtrArray.h"
#include "UI/ControlSurface/CControlSurfaceVisual.h"

#include <cstdint>

namespace brm {

class CAttrList;
class CAttrValue;
class CPalette;
class CUIParam;

class CControlSurface : public CControlSurfaceVisual {
public:
    static constexpr const char* kTag = "ui:control-surface";

    CControlSurface();
    /// Releases what CControlSurface adds (a running group shift stops),
    /// then the base's fields.
    ~CControlSurface() override;

    static CObject* create(CObjectClassRecord* record);
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    // --- Mouse (CControlSurfaceEvents.cpp) -------------------------------------------------

    CError onMouseEnter() override;
    CError onMouseExit() override;
    CError onMouseMove(CAttrList* args) override;
    CError onMousePress(CAttrList* args) override;
    CError onMousePressR(CAttrList* args) override;
    CError onMouseRelease(CAttrList* args) override;
    CError onMouseReleaseR(CAttrList* args) override;
    CError onMouseWheel(CAttrList* args) override;
    /// The extra mouse buttons ("xbutton").
    CError onMouseXbuttonPress(CAttrList* args) override;
    /// The pop-up result ("index").
    CError handlePopupResult(CAttrList* args) override;

    // --- Attributes and events of the class record --------------------------------------------

    /// Stores "is-crosshair-shown"; redraws when it changed.
    virtual CError attrIsCrosshairShown(CAttrValue* value);
    /// Stores "is-slider-mode".
    virtual CError attrIsSliderMode(CAttrValue* value);
    /// Stores "ui-style-shadow-hidden" and redraws.
    virtual CError attrUiStyleShadowHidden(CAttrValue* value);
    virtual CError attrUpdateFps(CAttrValue* value);
    virtual CError onAutoScrollTimer();
    virtual CError onCopyGroup(CAttrList* args);
    virtual CError onMinMaxUpdate(CAttrList* args);
    virtual CError onReset(CAttrList* args);
    virtual CError onSelNext();
    virtual CError onSelPrev();
    virtual CError onToggleFreeformDrawing(CAttrList* args);
    virtual CError onUnholdTimer();
    virtual CError onUpdateTimer();

    // --- Scrolling (CControlSurfaceEvents.cpp); drags and zoom (CControlSurfaceMouse.cpp) ----

    /// Re-bases the pending scroll offsets on the live ones and raises the
    /// scroll-to-selection request; nothing before the tree is built.
    void requestScrollToSelection() override;
    /// One smoothing step of both scroller base views (15 % of the way to
    /// the pending offsets); drops the request when nothing changed.
    CError applyScrollOffsets();
    /// Moves the selection area's free corner to the view position.
    CError updateSelectionArea(double x, double y);
    /// The edge rule of one axis: when `fraction` of `extent` lies within
    /// 20 pixels of the visible part's edge (or beyond it), `pending` gets
    /// the offset that puts it 20 pixels inside (limited to 0..1 - ratio)
    /// and the result is true; otherwise nothing is written.
    static bool scrollEdgeRule(double offset, double ratio, double extent, double fraction, double& pending);
    CError beginGroupShift();
    void dragPointsStep(bool linked, bool fine, bool outside);
    void freehandStrokeStep(double x, double y, bool ctrl);
    CError panZoomedView(double dx, double dy);
    /// `end`: the release position over the plot size, each clamped to 0..1.
    CError zoomToRect(const double end[2]);
    CError resetZoom();

    // --- Drawing and layout (CControlSurfaceDraw.cpp, CControlSurfaceNumbers.cpp) ---------------

    /// The view's own view-area update, then the plot rectangle (inset by
    /// half a knob in slider mode), the ruled ranges when it moved, the
    /// visuals and the hairlines.
    CError handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    /// Rebuilds the point markers, slider bars, segments and point numbers;
    /// "slider-count-changed" when the bar count changed; then the
    /// read-outs. A layer without a colour swatch (hidden or not) stops it
    /// with "Unable to locate color swatch".
    CError rebuildMarkers() override;
    /// Once per render pass: pending rebuild, current graph point, selection
    /// memory, pending current point, spectrum read-out (errors logged);
    /// whether there is anything to draw.
    bool updateLayout() override;
    /// Paints the records: slider tracks or cursor lines, segments and the
    /// midline, markers, overlays and the selection area.
    void draw() override;
    /// Slider mode: one hairline view per slider bar (made from
    /// "hairlines-tag", its two rulers registered), placed on its knob.
    CError updateHairlines();
    /// Every linked ruler gets the plot's extent as its fixed extent and a
    /// relayout.
    void updateRulerRanges();

    /// The rulers whose ruled range follows the plot: the "ruler" rulers,
    /// then the hairline rulers (resolved by full name; gone ones are null).
    int32_t followedRulerCount() const noexcept { return m_rulerNames.count() + m_hairlineRulerNames.count(); }
    CRuler* followedRuler(int32_t index) const;
    const CArray<CView*, 4>& hairlineViews() const noexcept { return m_hairlineViews; }
    const CArray<CView*, 4>& pointNumberViews() const noexcept { return m_pointNumberViews; }
    int32_t sliderBarCount() const noexcept { return m_sliderBarCount; }
    const SliderBar& sliderBar(int32_t i) const { return m_sliderBars[i]; }
    const double* sliderKnobRect(int32_t i) const { return m_sliderKnobRect[i]; }

    // --- State --------------------------------------------------------------------------------------

    /// The drag of the horizontal shift of all selected points.
    CDragInfo& groupShiftDrag() noexcept { return m_groupShiftDrag; }
    bool isPressed() const noexcept { return m_isPressed; }
    bool pressShift() const noexcept { return m_pressShift; }

private:
    /// Adds a position line of "Sources/UI/Controls/CControlSurfaceEvents"
    /// (this surface's full name as context) to `error`.
    CError eventsTrail(CError error, int32_t line) const;

    // Steps of onMousePress (CControlSurfaceMouse.cpp).
    void startFreehandStroke(double x, double y);
    CError pressDoubleClick(double x, double y, bool ctrl, bool& done);
    CError pressSelect(double x, double y, bool shift);
    CError startSweepOrArea(double x, double y, bool ctrl);
    CError beginPressDrag(double x, double y, bool alt);
    void grabPressTarget(double x, double y);
    void setDragStartBounds();
    // Steps of onMouseMove and dragPointsStep (CControlSurfaceMouse.cpp).
    void applyDragLocks(bool ctrl, bool alt, bool sweeping);
    void shiftGroupStep(bool fine);
    bool startPointsDrag();
    bool dragSelectedPoint(int32_t i, PointRecord* point, double offsetX, double offsetY, bool sweeping, bool linked);
    void queueLinkedMove(LayerRecord& layer, PointRef ref);
    // Steps of onMouseRelease (CControlSurfaceRelease.cpp).
    CError releaseClick(double x, double y, bool alt);
    CError endGestureByKind(double x, double y);
    void commitReleasedGesture(bool sweepEnded);

protected:
    // Fields CControlSurface adds, in their documented order.
    CDragInfo m_groupShiftDrag;
    CArray<double, 4> m_groupShiftStartX;
    CArray<CUIParam*, 4> m_dragUiParams;
    bool m_isPressed = false;
    bool m_pressShift = false;

    // Gesture helpers (CControlSurfaceMouse.cpp, CControlSurfaceRelease.cpp).
    /// Starts (stops) listening to the update timer's "tick" as
    /// "update-timer" and resumes (pauses) the timer; nothing without it.
    void listenUpdateTimer(bool on);
    /// Resumes the auto-scroll timer, which pauses itself while there is
    /// neither an area selection nor a scroll to the selection to follow.
    void resumeAutoScroll();
    /// "tablet-mode" of the global settings (false without them).
    bool isTabletMode();
    /// The sweep holds temporary points.
    bool isSweepRunning() const noexcept { return m_sweep.tempPointElements.count() > 0; }
    /// After a failing left release: both drags end (the cursor shows and
    /// returns as each drag asks), the press, area, zoom, group-shift and
    /// freehand state clear and the update timer is no longer listened to.
    /// Returns `error` with its position line.
    CError abortRelease(CError error, int32_t line);
    /// The same after a failing right release (freehand state, the drag's
    /// parameters, a group shift and the timer listening).
    CError abortReleaseR(CError error, int32_t line);
    /// Sorted marker centres of one freehand step (scratch, kept).
    CArray<double, 4> m_freehandCentresX;
    CArray<double, 4> m_freehandCentresY;

private:
    // Drawing helpers and their scratch state.
    void addSliderBar(const LayerRecord& layer, PointRef ref, const PointLabel& label, const CAreaRect& total);
    void drawMarkerImage(int32_t index, const PointLabel& label, double opacity);
    // Steps of draw.
    void drawSegments(const CAreaRect& total);
    void drawPointMarkers(const CAreaRect& total);
    void drawSelectionOverlays();
    void drawSelectionArea();
    // Steps of rebuildMarkers.
    int32_t markerImageBase(const LayerRecord& layer, const PointRecord& p, double& w, double& h);
    void addPointMarker(LayerRecord& layer, int32_t l, int32_t index, int32_t next, CColorSwatch& swatch,
                        CColor* segmentColor, const CAreaRect& total, double scale);
    void addPointSegment(LayerRecord& layer, PointRef from, int32_t next, CColor* segmentColor, const CAreaRect& total);
    /// The point-number step of rebuildMarkers.
    CError updatePointNumbers();
    /// A rebuild met more slider points than slider bars.
    bool m_sliderOverflow = false;

    /// Makes colour set `name` (with "_Hover" appended when `hover`) the one
    /// the image layers resolve in. Each set is resolved once and its
    /// handles kept, so switching between sets during a draw copies handles
    /// and allocates nothing; the kept handles are dropped when anything
    /// else changed the colour table (a palette, a colour state, a name).
    void selectColorSet(const CString& name, bool hover);
    /// Resolved handles of one colour set.
    struct ColorSetEntry {
        CString name;
        CString fullName;
        bool hover = false;
        CArray<CColor*, 4> colors;
        CArray<CColor*, 4> slotColors;
        CColor* disabled = nullptr;
        CColor* disabledText = nullptr;
    };
    /// The kept sets: at most kColorSetEntries; further ones are resolved
    /// at each switch. Entries beyond `valid` are stale and reused.
    struct ColorSetCache {
        static constexpr int32_t kColorSetEntries = 16;
        CPtrArray<ColorSetEntry> entries;
        int32_t valid = 0;
        /// What the kept handles were resolved from.
        const CPalette* palette = nullptr;
        double phase = 0.0;
        int32_t names = 0;
        int32_t slotNames = 0;
        int32_t states = 0;
        ColorSetCache() = default;
        ColorSetCache(const ColorSetCache&) = delete;
        ColorSetCache& operator=(const ColorSetCache&) = delete;
    };
    ColorSetCache m_colorSets;
    /// Full names of the hairline views' rulers, two per view in view order
    /// (an empty entry for a ruler the view did not have).
    CStringPtrArray m_hairlineRulerNames;
};

} // namespace brm
