/*
 * The state layer adds its position to errors from the placement layer's init and binds three
 * event names to virtual operations. Those operations and the command entry point return null,
 * which means success, and change nothing.
 */
#include "UI/CViewBaseState.h"

#include "Core/CAttrList.h"
#include "Core/CErrorList.h"
#include "UI/CViewHandlerEntries.h"

namespace brm {

CViewBaseState::CViewBaseState() = default;

CViewBaseState::~CViewBaseState() = default;

void CViewBaseState::registerStateEvents(CObjectClassRecord* record) {
    using namespace viewentries;
    using S = CViewBaseState;
    // Pointers to virtual members: a call through them reaches a derived class's override.
    addEvent(record, "set-state", &eventWithArgs<S, &S::onSetState, S::kLineHandlerSetState>);
    addEvent(record, "timer", &event<S, &S::onTimer, S::kLineHandlerTimer>);
    addEvent(record, "unset-state", &eventWithArgs<S, &S::onUnsetState, S::kLineHandlerUnsetState>);
}

CErrorList* CViewBaseState::init() {
    // The lower layer is initialised first; its error is wrapped, not replaced.
    if (CErrorList* error = CViewBasePlacement::init())
        return makeError(error, kSource, kLineInit, fullName(), CString::empty());
    return nullptr;
}

CErrorList* CViewBaseState::onSetState(CAttrList* args) {
    (void)args;
    return nullptr;
}

CErrorList* CViewBaseState::onTimer() { return nullptr; }

CErrorList* CViewBaseState::onUnsetState(CAttrList* args) {
    (void)args;
    return nullptr;
}

CErrorList* CViewBaseState::runCommand(const CString& eventName, CAttrList* args) {
    (void)eventName;
    (void)args;
    return nullptr;
}

} // namespace brm
