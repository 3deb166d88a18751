#pragma once
// CViewCommand ("ui:view-command"): a child of a view that runs an action
// when the view runs its commands for one event name. Its class record holds
// only the base event "release-child-bridged"; every attribute is read when
// the command runs. This class holds the creator and the command's link to
// its view.
//
// Threads: the editor's UI thread only.
#include "Core/CObject.h"

namespace brm {

class CView;

class CViewCommand : public CObject {
public:
    CViewCommand() = default;

    /// The creator of "ui:view-command".
    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator with the base registration.
    static bool provideCreator();

    /// The view the command registered with; null until it did.
    CView* view() const noexcept { return m_view; }

private:
    CView* m_view = nullptr;
};

} // namespace brm
