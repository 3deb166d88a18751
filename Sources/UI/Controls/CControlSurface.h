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
#include "Core/CArray.h"
#include "UI/Controls/CControlSurfaceVisual.h"

#include <cstdint>

namespace brm {

class CAttrList;
class CAttrValue;
class CUIParam;

class CControlSurface : public CControlSurfaceVisual {
public:
    static constexpr const char* kTag = "ui:control-surface";
    enum HandlerLine : int32_t {
        // Class record entries, in registration order.
        kLineHandlerIsCrosshairShown = 84,
        kLineHandlerIsSliderMode = 85,
        kLineHandlerUiStyleShadowHidden = 86,
        kLineHandlerUpdateFps = 87,
        kLineHandlerAutoScrollTimer = 88,
        kLineHandlerCopyGroup = 89,
        kLineHandlerMinMaxUpdate = 90,
        kLineHandlerReset = 91,
        kLineHandlerSelNext = 92,
        kLineHandlerSelPrev = 93,
        kLineHandlerToggleFreeformDrawing = 94,
        kLineHandlerUnholdTimer = 95,
        kLineHandlerUpdateTimer = 96,
    };
    enum VisualLine : int32_t {
        kLineViewAreaUpdate = 40,
    };

    CControlSurface();
    /// Releases what CControlSurface adds (a running group shift stops),
    /// then the base's fields.
    ~CControlSurface() override;

    static CObject* create(CObjectClassRecord* record);
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    // --- Mouse (CControlSurfaceEvents.cpp) -------------------------------------------------

    CErrorList* onMouseEnter() override;
    CErrorList* onMouseExit() override;
    CErrorList* onMouseMove(CAttrList* args) override;
    CErrorList* onMousePress(CAttrList* args) override;
    CErrorList* onMousePressR(CAttrList* args) override;
    CErrorList* onMouseRelease(CAttrList* args) override;
    CErrorList* onMouseReleaseR(CAttrList* args) override;
    CErrorList* onMouseWheel(CAttrList* args) override;
    /// The extra mouse buttons ("xbutton").
    CErrorList* onMouseXbuttonPress(CAttrList* args) override;
    /// The pop-up result ("index").
    CErrorList* handlePopupResult(CAttrList* args) override;

    // --- Attributes and events of the class record --------------------------------------------

    /// Stores "is-crosshair-shown"; redraws when it changed.
    virtual CErrorList* attrIsCrosshairShown(CAttrValue* value);
    /// Stores "is-slider-mode".
    virtual CErrorList* attrIsSliderMode(CAttrValue* value);
    /// Stores "ui-style-shadow-hidden" and redraws.
    virtual CErrorList* attrUiStyleShadowHidden(CAttrValue* value);
    virtual CErrorList* attrUpdateFps(CAttrValue* value);
    virtual CErrorList* onAutoScrollTimer();
    virtual CErrorList* onCopyGroup(CAttrList* args);
    virtual CErrorList* onMinMaxUpdate(CAttrList* args);
    virtual CErrorList* onReset(CAttrList* args);
    virtual CErrorList* onSelNext();
    virtual CErrorList* onSelPrev();
    virtual CErrorList* onToggleFreeformDrawing(CAttrList* args);
    virtual CErrorList* onUnholdTimer();
    virtual CErrorList* onUpdateTimer();

    // --- Scrolling, dragging and zoom (CControlSurfaceEvents.cpp) ------------------------------

    void requestScrollToSelection() override;
    CErrorList* applyScrollOffsets();
    CErrorList* updateSelectionArea(double x, double y);
    CErrorList* beginGroupShift();
    void dragPointsStep(bool linked, bool fine, bool outside);
    void freehandStrokeStep(double x, double y, bool ctrl);
    CErrorList* panZoomedView(double dx, double dy);
    /// `end`: the release position over the plot size, each clamped to 0..1.
    CErrorList* zoomToRect(const double end[2]);
    CErrorList* resetZoom();

    // --- Drawing and layout (CControlSurfaceVisual.cpp) ------------------------------------------

    /// The view's own view-area update; then (later) the plot rectangle and
    /// the visuals.
    CErrorList* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    CErrorList* rebuildMarkers() override;
    bool updateLayout() override;
    void draw() override;
    CErrorList* updateHairlines();
    void updateRulerRanges();

    // --- State --------------------------------------------------------------------------------------

    /// The drag of the horizontal shift of all selected points.
    CDragInfo& groupShiftDrag() noexcept { return m_groupShiftDrag; }
    bool isPressed() const noexcept { return m_isPressed; }
    bool pressShift() const noexcept { return m_pressShift; }

private:
    // Fields CControlSurface adds, in their documented order.
    CDragInfo m_groupShiftDrag;
    CArray<double, 4> m_groupShiftStartX;
    CArray<CUIParam*, 4> m_dragUiParams;
    bool m_isPressed = false;
    bool m_pressShift = false;
};

} // namespace brm
