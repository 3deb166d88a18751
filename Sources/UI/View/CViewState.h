#pragma once
// CViewState ("ui:view-state"): a child of a view that declares one named
// state of it: "state-name", "state-attrs" (the view attributes it sets,
// separated by blanks), "duration" and "morph-duration" (seconds), and the
// value of each listed attribute as an attribute of its own. The view reads
// the attributes again at every application of its states, so changes take
// effect at the next one. Its class record holds only the base event
// "release-child-bridged".
//
// initChilds binds the declaration to its parent view and registers it
// there (the view's own initChilds, which runs after its children's, then
// applies the states); detach removes the name's declaration from the view.
//
// Errors carry a position line of "Sources/UI/CViewState" with the
// declaration's full name.
//
// Threads: the editor's UI thread only.
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace brm {

class CViewBaseState;

class CViewState : public CObject {
public:
    CViewState() = default;
    ~CViewState() override;

    /// The creator of "ui:view-state".
    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator with the base registration.
    static bool provideCreator();

    /// The core's initChilds; then the parent must be a view with states
    /// (InvalidParent) and "state-name" must not be empty (NoStateName);
    /// then the declaration registers with the view, staying registered
    /// when that fails.
    CError initChilds() override;
    /// Removes the state name's declaration from the bound view, then the
    /// core's detach. A declaration that never bound a view touches none.
    void detach() override;

    const CString& stateName() const noexcept { return m_stateName; }
    /// The view the state is declared for; null until it bound one.
    CViewBaseState* view() const noexcept { return m_view; }

private:
    CString m_stateName;
    CViewBaseState* m_view = nullptr;
};

} // namespace brm
