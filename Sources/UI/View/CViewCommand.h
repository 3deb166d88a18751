#pragma once
// CViewCommand ("ui:view-command"): a child of a view that runs actions when
// the view runs its commands for the event named by "on-event" (see
// CViewBaseState::runCommand for the actions and their attributes). Its
// class record holds only the base event "release-child-bridged"; every
// attribute but "on-event" is read when the command runs.
//
// init binds the command to its parent view and registers it under
// "on-event"; detach unregisters it under the name it registered with (a
// later change of "on-event" moves nothing). Destroying a command marks the
// runs that are running it (CViewLifeGuard), which then end.
//
// Errors carry a position line of "Sources/UI/CViewCommand" with the
// command's full name.
//
// Threads: the editor's UI thread only.
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

class CView;

class CViewCommand : public CObject {
public:
    CViewCommand() = default;
    ~CViewCommand() override;

    /// The creator of "ui:view-command".
    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator with the base registration.
    static bool provideCreator();

    /// The core's init; then the parent must be a view (InvalidParent);
    /// then the command registers with it under "on-event" (the empty name
    /// when absent).
    CError init() override;
    /// Unregisters from the bound view, then the core's detach.
    void detach() override;

    /// The view the command registered with; null until it did.
    CView* view() const noexcept { return m_view; }
    /// The event name it registered under.
    const CString& registeredEvent() const noexcept { return m_registeredEvent; }

private:
    CView* m_view = nullptr;
    CString m_registeredEvent;
};

} // namespace brm
