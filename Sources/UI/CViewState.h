#pragma once
// CViewState ("ui:view-state"): a child of a view that declares one named
// state of it ("state-name", "state-attrs" and the values of the listed
// attributes). Its class record holds only the base event
// "release-child-bridged". This class holds the creator, the state's name
// and its link to its view.
//
// Threads: the editor's UI thread only.
#include "Core/CObject.h"
#include "Core/CString.h"

namespace brm {

class CView;

class CViewState : public CObject {
public:
    CViewState() = default;

    /// The creator of "ui:view-state".
    static CObject* create(CObjectClassRecord* record);
    /// Installs the creator with the base registration.
    static bool provideCreator();

    const CString& stateName() const noexcept { return m_stateName; }
    /// The view the state is declared for; null until it registered.
    CView* view() const noexcept { return m_view; }

private:
    CString m_stateName;
    CView* m_view = nullptr;
};

} // namespace brm
