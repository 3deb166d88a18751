#pragma once
// CViewBaseState: the state layer of every view (CViewBasePlacement →
// CViewBaseState → CViewBaseCtlEvents → CViewBase → CView).
//
// Named states. Any number of state names can be active at once. A
// "ui:view-state" child (CViewState) declares a state: the view attributes
// it changes ("state-attrs") and their values. When a declaration
// registers, the view records the current value of every attribute it lists
// (and of "duration" and "morph-duration") as that attribute's base value.
// Each change of the active set merges and applies: the base values,
// overlaid by the attribute sets of the active declared states in ascending
// name order (a later name wins; colour states are concatenated, one that
// starts with "/" dropping what came before), are applied at once, except
// "opacity", "width" and "height", which move over "duration" seconds, and
// "color-state" / "image-set-range", which change the view's look through a
// cross-fade of "morph-duration" seconds. Nothing is applied before the
// view's initChilds, which performs the first application. A base value
// recorded from text the view stored literally is re-applied literally.
//
// Timed morphs. The three attribute morphs follow the eased curve
// e(t) = 0.5 (sin(πt − π/2) + 1) on the render clock (uiTime); the look
// cross-fade runs from the current look to the target look (position eased
// the same way) and completes at position 0.95, when a look requested
// meanwhile (the next look) becomes the new target. While anything moves
// the view listens to its window's "render" (the root view's "window"
// attribute) with its "timer" handler; when everything has arrived it runs
// its commands for "state-ready" and stops listening.
//
// Commands. "ui:view-command" children register under their "on-event";
// runCommand runs the commands of one event name in registration order
// (conditions, then run-event, set-state, unset-state, toggle-state,
// set-attr, toggle-attr, reset-shared-attr), reading their attributes
// anew. The first failing action ends the run. A run walks its list by
// index, reading the length anew before each command; an action that
// releases the view or the command being run ends the run there (each run
// watches both through a CViewLifeGuard). Runs and state applications that
// nest deeper than kMaxNesting on one thread fail with NestedTooDeep
// instead of exhausting the stack.
//
// Its class-record entries (registered by CViewBaseCtlEvents) add a
// position line of "Sources/UI/Controls/../CViewBaseState" to an error;
// its operations one of "Sources/UI/CViewBaseState" with the view's full
// name.
//
// Threads: the editor's UI thread only; nothing is locked.
#include "Core/Base/CArray.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Text/CString.h"
#include "UI/View/CViewBasePlacement.h"

#include <cstdint>

namespace brm {

class CViewCommand;
class CViewState;

/// The three texts of a view's look: the active state names joined by
/// single blanks, the colour state the colour slots resolve and the
/// image-set range.
struct ViewLook {
    CString activeStates;
    CString colorState;
    CString imageSetRange;
};

/// One timed attribute morph ("opacity", "width" or "height").
struct AttrMorph {
    /// The attribute written; empty until first started.
    CString name;
    /// The value last written.
    double current = 0.0;
    /// The final value has been written.
    bool done = true;
    /// The start text ended in "%"; after the start, the unit written.
    bool startInPercent = false;
    bool targetInPercent = false;
    double start = 0.0;
    double target = 0.0;
    /// Render clock, seconds.
    double startTime = 0.0;
    double endTime = 0.0;
};

class CViewBaseState;

/// Watches a view, and optionally the command being run, across calls that
/// may release them: the destructors of both mark every guard that watches
/// them, so the code that made the guard can tell before it touches the
/// object again. Guards live on the stack of the UI thread, innermost last.
class CViewLifeGuard {
public:
    explicit CViewLifeGuard(const CViewBaseState* view, const CObject* command = nullptr);
    ~CViewLifeGuard();
    CViewLifeGuard(const CViewLifeGuard&) = delete;
    CViewLifeGuard& operator=(const CViewLifeGuard&) = delete;

    /// Watches another command (null: none).
    void watchCommand(const CObject* command) {
        m_command = command;
        m_commandGone = false;
    }
    bool isViewGone() const noexcept { return m_viewGone; }
    bool isCommandGone() const noexcept { return m_commandGone; }
    /// Either of the two is gone.
    bool isAnyGone() const noexcept { return m_viewGone || m_commandGone; }

    /// Marks every guard of this thread that watches `object` (a view or a
    /// command being destroyed).
    static void objectGone(const void* object);

private:
    const void* m_view;
    const void* m_command;
    bool m_viewGone = false;
    bool m_commandGone = false;
    CViewLifeGuard* m_outer;
};

class CViewBaseState : public CViewBasePlacement {
public:
    static constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/../CViewBaseState";

    /// Runs and state applications nested deeper than this on one thread
    /// fail with NestedTooDeep.
    static constexpr int32_t kMaxNesting = 64;
    /// The cross-fade completes when its position passes this.
    static constexpr double kLookMorphComplete = 0.95;

    /// The creator values of this layer and the ones below it: no states,
    /// no commands, no morph running, every look text empty, the three
    /// attribute morphs done.
    CViewBaseState();
    /// Marks the guards that watch the view, then releases the members.
    ~CViewBaseState() override;

    /// Adds "set-state" (with arguments), "timer" (without) and
    /// "unset-state" (with arguments) to a record, each bound to its
    /// operation below.
    static void registerStateEvents(CObjectClassRecord* record);

    // --- Life cycle -------------------------------------------------------------

    /// The placement layer's init, then the initial look from "color-state"
    /// and "image-set-range" (active text empty); the current, target and
    /// next looks start as copies of it.
    CError init() override;
    /// The core's initChilds (the stage from which states apply), then the
    /// first application of the states (not immediate).
    CError initChilds() override;

    // --- Declarations -----------------------------------------------------------

    /// Builds a declaration's attribute set into `out` (cleared first):
    /// "duration" and "morph-duration" as numbers (0.0 when absent, not a
    /// number or not finite), then each name of "state-attrs" (split at
    /// blanks, empty pieces kept) with the declaration's own text, typed.
    /// NoStateAttrs for an empty list; ReservedStateName for "full-name",
    /// "state-attrs", "state-name", "duration" or "morph-duration" (the
    /// entries made before it stay).
    CError addViewState(CViewState* declaration, CAttrList& out);
    /// Enters the declaration under `name` (replacing an earlier one), then
    /// records the view's current text of every attribute of its set as the
    /// base value (empty text for an attribute the view lacks). A failed
    /// set leaves the declaration entered and the base values untouched.
    CError registerViewState(const CString& name, CViewState* declaration);
    /// Removes the name's declaration; the active set and the base values
    /// stay; nothing is re-applied.
    void unregisterViewState(const CString& name);

    // --- Switching ---------------------------------------------------------------

    /// Activates every blank-separated name (empty pieces skipped), then
    /// applies. The empty text does nothing at all.
    CError setState(const CString& names, bool immediate);
    /// Deactivates every such name, then applies. The empty text does
    /// nothing at all.
    CError unsetState(const CString& names, bool immediate);
    /// The whole text as one name: unset when active, else set. The empty
    /// text does nothing.
    CError toggleState(const CString& name, bool immediate);
    /// Merges the base values with the active declared states and applies
    /// the result (see the file comment); `immediate` makes every morph of
    /// this application take no time. Before initChilds: nothing.
    CError applyStates(bool immediate);
    bool isStateActive(const CString& name) const { return m_activeStates.find(name) != nullptr; }

    // --- Events ------------------------------------------------------------------

    /// "set-state": the argument "state" (added empty when absent) names
    /// the states to set (not immediate).
    virtual CError onSetState(CAttrList* args);
    /// "timer": one step of the look morph and the attribute morphs; when
    /// nothing moves any more, the commands of "state-ready", then the view
    /// stops listening to "render" (it keeps listening when they fail).
    virtual CError onTimer();
    /// "unset-state": the argument "state" names the states to unset.
    virtual CError onUnsetState(CAttrList* args);

    // --- Morphs ------------------------------------------------------------------

    /// Starts one attribute morph from the view's current text of `name`
    /// toward `target` over `duration` seconds; a unit change ("%" or not)
    /// starts at the target. Steps once; "state-ready" when nothing is
    /// left pending, else the view listens to "render".
    CError startAttrMorph(AttrMorph& record, const CString& name, const CString& target, double duration);
    /// Steps opacity, width and height in this order and recomputes the
    /// pending flag; the first error ends the walk.
    CError stepAttrMorphs();
    /// Starts or queues a cross-fade toward `look`: a request whose active
    /// text equals the shown one changes nothing that is shown; one that
    /// arrives during a fade replaces the next look. "state-ready" when no
    /// fade is left running, else the view listens to "render".
    CError startLookMorph(const ViewLook& look, double duration);

    /// Reads a morph text: a trailing "%" is removed and reported; the rest
    /// is an optional "-", digits, optionally "." or "," and digits, each
    /// run at most kMaxDecimalDigits long; anything else reads 0.0.
    static double morphNumber(const CString& text, bool& percent);
    /// The eased curve, t clamped to 0..1.
    static double ease(double t);

    // --- Commands ----------------------------------------------------------------

    /// Appends the command to the list of `eventName` unless it is there.
    void registerCommand(const CString& eventName, CViewCommand* command);
    /// Removes the command's first occurrence from the list of `eventName`;
    /// an emptied list goes.
    void unregisterCommand(const CString& eventName, CViewCommand* command);
    /// Runs the view's commands listed under `eventName` with the event's
    /// arguments (may be null). A name without commands succeeds.
    CError runCommand(const CString& eventName, CAttrList* args);
    /// The commands listed under a name (null: none).
    const CArray<CViewCommand*, 4>* commandsFor(const CString& eventName) const;

    // --- State values --------------------------------------------------------------

    /// The declaration in force for a name, or null.
    CViewState* declaredState(const CString& name) const;
    const CAttrList& baseAttributes() const noexcept { return m_baseAttributes; }
    const ViewLook& initialLook() const noexcept { return m_initialLook; }
    const ViewLook& currentLook() const noexcept { return m_currentLook; }
    const ViewLook& targetLook() const noexcept { return m_targetLook; }
    const ViewLook& nextLook() const noexcept { return m_nextLook; }
    const AttrMorph& opacityMorph() const noexcept { return m_opacityMorph; }
    const AttrMorph& widthMorph() const noexcept { return m_widthMorph; }
    const AttrMorph& heightMorph() const noexcept { return m_heightMorph; }
    bool attrMorphsPending() const noexcept { return m_attrMorphsPending; }

    // --- Morph values read by the render step ------------------------------------

    /// The look cross-fade is running (or waiting for its closing step).
    bool isMorphing() const noexcept { return m_isMorphing; }
    /// Position of the look morph, 0 to 1.
    double morphFactor() const noexcept { return m_morphFactor; }
    /// The look in effect (the start look while a morph runs).
    const CString& stateColorState() const noexcept { return m_currentLook.colorState; }
    const CString& stateImageSetRange() const noexcept { return m_currentLook.imageSetRange; }
    /// The look the morph goes to.
    const CString& morphTargetColorState() const noexcept { return m_targetLook.colorState; }
    const CString& morphTargetImageSetRange() const noexcept { return m_targetLook.imageSetRange; }

private:
    using CommandList = CArray<CViewCommand*, 4>;

    CError stateTrail(CError error, int32_t line) const;
    // applyStates in parts.
    CError overlayActiveStates(CAttrList& merged, COrderedMap<CString, uint8_t>& literal, double& duration,
                               double& morphDuration, CString& activeText);
    AttrMorph* attrMorphOf(const CString& name);
    /// One attribute morph step; writes the value into the view.
    CError stepAttrMorph(AttrMorph& record, bool& pending);
    /// The cross-fade step: position, and completion above 0.95.
    void stepLookMorph();
    /// Listens to / stops listening to the window's "render".
    void listenToRender();
    void unlistenRender();
    /// The run-event action of one command.
    CError runEventAction(CViewCommand* command, const CString& eventName, CAttrList* args, CViewLifeGuard& guard);
    /// After an action: whether the run stops (the view or the command is
    /// gone, or the action failed; a failure gets the action's position).
    /// Static: `view` is not touched once the guard saw it go.
    static bool stopsRun(const CViewBaseState* view, CError& error, int32_t line, const CViewLifeGuard& guard);
    /// The actions of one command, in their order.
    CError runActions(CViewCommand* command, const CString& eventName, CAttrList* args, CViewLifeGuard& guard);

    // Members in their documented order.
    COrderedMap<CString, CommandList> m_commands;
    COrderedMap<CString, uint8_t> m_activeStates;
    ViewLook m_initialLook;
    CAttrList m_baseAttributes;
    /// Base names whose recorded value was stored literally by the view.
    COrderedMap<CString, uint8_t> m_literalBase;
    bool m_isMorphing = false;
    bool m_attrMorphsPending = false;
    ViewLook m_currentLook;
    double m_morphFactor = 0.0;
    ViewLook m_targetLook;
    ViewLook m_nextLook;
    double m_nextDuration = 0.0;
    double m_startTime = 0.0;
    double m_endTime = 0.0;
    AttrMorph m_opacityMorph;
    AttrMorph m_widthMorph;
    AttrMorph m_heightMorph;
    COrderedMap<CString, CViewState*> m_declaredStates;
};

} // namespace brm
