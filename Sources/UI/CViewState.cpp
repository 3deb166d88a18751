/*
 * Creates view states and registers their creator under its tag, with CObject's event
 * registration.
 */
#include "UI/CViewState.h"

#include "Core/CFactoryTable.h"

namespace brm {

CObject* CViewState::create(CObjectClassRecord* record) { return createObjectOf<CViewState>(record); }

bool CViewState::provideCreator() {
    return CFactoryTable::provide("ui:view-state", &CViewState::create, &CObject::registerEvents);
}

} // namespace brm
