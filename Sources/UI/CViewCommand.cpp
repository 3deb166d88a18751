/*
 * Creates view commands and registers their creator under its tag, with only CObject's event
 * registration.
 */
#include "UI/CViewCommand.h"

#include "Core/CFactoryTable.h"

namespace brm {

CObject* CViewCommand::create(CObjectClassRecord* record) { return createObjectOf<CViewCommand>(record); }

bool CViewCommand::provideCreator() {
    return CFactoryTable::provide("ui:view-command", &CViewCommand::create, &CObject::registerEvents);
}

} // namespace brm
