#pragma once
// "ui:ui-param-controller": the edit engine through which knobs, read-outs
// and the envelope scale buttons change one component of a run of elements
// of a UI parameter by drag, wheel, reset and scale. It is a view that shows
// nothing and takes no clicks.
//
// Values are normalised (0 to 1) and always clamped. A drag (beginDrag …
// applyDrag / setDragValue … endDrag) opens one change on the UI parameter at
// its first written value and closes it at its end: one undo step per drag.
// A wheel step, a scale and each reset are changes of their own; a wheel step
// is ignored while a drag's change is open. Every change is repeated in the
// linked audio groups ("active-audio-groups", while isGroupLinkEnabled) as
// the same offset, each group clamped on its own.
//
// Drag modes: 0 scales about the pivot (only the points selected on the
// "control-surface", when one is named), 1 offsets from the start values by
// the drag precision per pixel (up raises), 2 takes absolute values from
// setDragValue. Integer parameters snap drag values to whole plain units.
// With an update timer ("update-fps" 1 or more) drag values wait in
// pendingValues and are written at the timer's ticks and at endDrag.
//
// Links: the UI parameters and the control surface are looked up again at
// the start of every operation (a kept pointer would dangle once a state
// switch re-creates the UI parameter); a name that cannot be resolved is
// logged by every operation that needs it. A controller that others follow
// (linked knobs) ends their drags before it goes, so no drag keeps a freed
// leader.
//
// Bounds: the element count from "ui-param-count" is 0 when it is not
// finite and at most the edited parameter's element count; runs given by
// callers are formed in 64 bits and cut to the parameter's elements, so no
// write reaches past them; a value that is not finite is never written.
//
// Errors: the operations return none; errors of the calls inside them go to
// the debug log. The class record's entries add a position line of
// "Sources/UI/Controls/CUIParamController".
//
// Threads: the editor's UI thread only (mouse, wheel, events and timer
// ticks); nothing is locked.
#include "Core/Base/CArray.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Objects/CTarget.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/View/CDragInfo.h"
#include "UI/View/CView.h"

#include <cstdint>

namespace brm {

class CAttrList;
class CAttrValue;
class CControlSurface;
class CTimer;
class CUIParam;

class CUIParamController : public CView {
public:
    static constexpr const char* kTag = "ui:ui-param-controller";
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/CUIParamController";
    /// Offsets of limited drags stop once a value leaves [-kLimitSlack,
    /// 1 + kLimitSlack].
    static constexpr double kLimitSlack = 0.0001;

    /// Null links, counts and offsets 0, every flag false, no timer.
    CUIParamController();
    /// Ends the drags of the controllers that follow this one and its own
    /// running drag (the pointer comes back), then the fields go.
    ~CUIParamController() override;

    static CObject* create(CObjectClassRecord* record);
    /// CView's names, then "update-fps" and the events "advance-scale",
    /// "finish-scale", "scale", "start-scale" and "update-timer".
    static void registerEvents(CObjectClassRecord* record);
    static bool provideCreator();

    /// CView::init, then "is-axis-zero", "use-first-element-reset" and the
    /// settings link.
    CError init() override;

    // --- Handlers --------------------------------------------------------------------

    /// "update-fps": creates, retunes or removes the update timer.
    virtual CError attrUpdateFps(CAttrValue* value);
    /// "advance-scale" ("is-shift"): one step of the scale drag.
    virtual CError onAdvanceScale(CAttrList* args);
    /// "finish-scale": ends the scale drag.
    virtual CError onFinishScale();
    /// "scale" ("scale", "element", "element-count"): scales at once.
    virtual CError onScale(CAttrList* args);
    /// "start-scale" ("element", "element-count"): begins a scale drag.
    virtual CError onStartScale(CAttrList* args);
    /// "update-timer": writes and empties the pending values; with none it
    /// pauses the timer until the next queued value resumes it.
    virtual CError onUpdateTimer();

    // --- Operations ------------------------------------------------------------------

    /// Looks up the control surface, the UI parameter and the count UI
    /// parameter; errors of names that do not resolve are logged.
    void resolveTargets();
    /// Rebuilds activeGroups from "active-audio-groups" (empty unless
    /// isGroupLinkEnabled).
    void collectActiveGroups();
    /// Starts a drag of `mode` over [element, element + count) (-1 in
    /// either: the whole parameter), following `master`'s drag when given.
    /// A drag still running is ended first.
    void beginDrag(int32_t mode, int32_t element, int32_t count, CUIParamController* master);
    /// One pointer-move step of a drag in mode 0 or 1.
    void applyDrag(bool isFine, bool isInverted, bool isLimited);
    /// Mode 2: every element of the run takes the clamped value.
    void setDragValue(double value);
    /// One wheel step over [element, element + count) as one change.
    void applyWheelDelta(double delta, int32_t element, int32_t count, bool isFine);
    /// Resets [element, element + count) (-1 in either: the whole parameter)
    /// in the linked groups, or in the current group.
    void resetToDefault(int32_t element, int32_t count);
    /// Writes what is pending, closes the change, releases the pointer.
    void endDrag();

    // --- State read by the owning controls and by tests ----------------------------------

    double dragPrecision() const { return m_dragPrecision; }
    double pivot() const { return m_pivot; }
    int32_t dragMode() const { return m_dragMode; }
    const COrderedMap<int32_t, double>& pendingValues() const { return m_pendingValues; }
    CDragInfo& drag() { return m_drag; }
    const CArray<double, 4>& startValues() const { return m_startValues; }
    int32_t elementOffset() const { return m_elementOffset; }
    bool isAxisZero() const { return m_isAxisZero; }
    bool isChangeOpen() const { return m_isChangeOpen; }
    bool isDragActive() const { return m_isDragActive; }
    bool isCursorConfined() const { return m_isCursorConfined; }
    bool isGroupLinkEnabled() const { return m_isGroupLinkEnabled; }
    /// Set and cleared by the owning knob.
    void setGroupLinkEnabled(bool on) { m_isGroupLinkEnabled = on; }
    bool isSecondComponent() const { return m_isSecondComponent; }
    bool useFirstElementReset() const { return m_useFirstElementReset; }
    CUIParamController* master() const { return m_master; }
    const CArray<int32_t, 8>& activeGroups() const { return m_activeGroups; }
    CTimer* updateTimer() const { return m_updateTimer; }

private:
    /// Holds a drag value for the next update tick and resumes the timer.
    void queueValue(int32_t element, double value);

    CError trail(CError error, int32_t line) const;
    /// The edited component.
    int32_t component() const { return m_isSecondComponent ? 1 : 0; }
    /// The UI parameter named by `attribute`, looked up now; errors logged
    /// when `report`.
    CUIParam* findUIParam(const char* attribute, bool report);
    /// The element count N of the parameter (see the file comment).
    int32_t elementCountN();
    /// The element count of the edited parameter's current group (>= 0).
    int32_t parameterElementCount();
    /// The pivot of the scale mode over elements 0 … N − 1.
    double computePivot();
    /// The edited component of element e in group g.
    double componentValue(int32_t e, int32_t g);
    /// Opens the change before a drag value is written.
    void openChange();
    /// Snaps v to a whole plain unit of an integer parameter.
    double snap(double v);
    /// Writes v into element e and the offset into the linked groups.
    void writeElement(int32_t e, double v);
    /// Cuts [element, element + count) to the parameter's elements; false
    /// when nothing remains.
    bool cutRun(int64_t element, int64_t count, int32_t& first, int32_t& n);
    void addFollower(CUIParamController* follower);
    void removeFollower(CUIParamController* follower);

    // Fields in their documented order.
    double m_dragPrecision = 0.0;
    double m_pivot = 0.0;
    int32_t m_dragMode = 0;
    CControlSurface* m_controlSurface = nullptr;
    COrderedMap<int32_t, double> m_pendingValues;
    CDragInfo m_drag;
    CArray<double, 4> m_startValues;
    int32_t m_elementOffset = 0;
    CTarget<CGlobalSettings*> m_globalSettings;
    bool m_isAxisZero = false;
    bool m_isChangeOpen = false;
    bool m_isDragActive = false;
    bool m_isCursorConfined = false;
    bool m_isGroupLinkEnabled = false;
    bool m_isSecondComponent = false;
    bool m_useFirstElementReset = false;
    CUIParamController* m_master = nullptr;
    CArray<int32_t, 8> m_activeGroups;
    // Looked up again at the start of every operation (never trusted across
    // operations).
    CUIParam* m_uiParam = nullptr;
    CUIParam* m_uiParamCount = nullptr;
    CTimer* m_updateTimer = nullptr;
    // The controllers whose running drags follow this one.
    CArray<CUIParamController*, 4> m_followers;
};

} // namespace brm
