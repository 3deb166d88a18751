#pragma once
// CViewBaseState: the state layer of every view (CViewBasePlacement →
// CViewBaseState → CViewBaseCtlEvents → CViewBase → CView).
//
// It carries the view's named states, its commands and its timed morphs.
// This layer now holds the operations behind the names the view's class
// record binds to it ("set-state", "timer", "unset-state") with their final
// forms, the command entry point and the morph values the render step
// reads; the state machinery behind them succeeds without effect until the
// states and commands are built on it.
//
// Its class-record entries (registered by CViewBaseCtlEvents) add a
// position line of "Sources/UI/Controls/../CViewBaseState" to an error;
// its operations one of "Sources/UI/CViewBaseState" with the view's full
// name.
//
// Threads: the editor's UI thread only.
#include "Core/CString.h"
#include "UI/CViewBasePlacement.h"

#include <cstdint>

namespace brm {

class CAttrList;

class CViewBaseState : public CViewBasePlacement {
public:
    static constexpr const char* kHandlerSource = "Sources/UI/Controls/../CViewBaseState";
    static constexpr const char* kSource = "Sources/UI/CViewBaseState";
    enum TrailLine : int32_t {
        kLineHandlerSetState = 71,
        kLineHandlerTimer = 72,
        kLineHandlerUnsetState = 73,
        kLineInit = 120,
    };

    /// The creator values of this layer and the ones below it: no morph
    /// running, morph factor 0, every look text empty.
    CViewBaseState();
    ~CViewBaseState() override;

    /// Adds "set-state" (with arguments), "timer" (without) and
    /// "unset-state" (with arguments) to a record, each bound to its
    /// operation below.
    static void registerStateEvents(CObjectClassRecord* record);

    /// The placement layer's init (an error gets this layer's position).
    CErrorList* init() override;

    /// "set-state": the argument "state" names the states to set.
    virtual CErrorList* onSetState(CAttrList* args);
    /// "timer": one step of the running morphs; run without arguments.
    virtual CErrorList* onTimer();
    /// "unset-state": the argument "state" names the states to unset.
    virtual CErrorList* onUnsetState(CAttrList* args);

    /// Runs the view's commands listed under `eventName` with the event's
    /// arguments (may be null). A view without commands succeeds.
    CErrorList* runCommand(const CString& eventName, CAttrList* args);

    // --- Morph values read by the render step ------------------------------------

    bool isMorphing() const noexcept { return m_isMorphing; }
    /// Position of the look morph, 0 to 1.
    double morphFactor() const noexcept { return m_morphFactor; }
    /// The look in effect (the start look while a morph runs).
    const CString& stateColorState() const noexcept { return m_stateColorState; }
    const CString& stateImageSetRange() const noexcept { return m_stateImageSetRange; }
    /// The look the morph goes to.
    const CString& morphTargetColorState() const noexcept { return m_morphTargetColorState; }
    const CString& morphTargetImageSetRange() const noexcept { return m_morphTargetImageSetRange; }

private:
    bool m_isMorphing = false;
    CString m_stateColorState;
    CString m_stateImageSetRange;
    double m_morphFactor = 0.0;
    CString m_morphTargetColorState;
    CString m_morphTargetImageSetRange;
};

} // namespace brm
