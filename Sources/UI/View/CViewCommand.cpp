/*
 * Ties a command object to its parent view for one event name: init() registers it and detach()
 * takes it out again. Both use the stored view and event name, so the two calls always match.
 */
#include "UI/View/CViewCommand.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/View/CView.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CViewCommand";
constexpr int32_t kLineInit = 30;
constexpr int32_t kLineInvalidParent = 36;

constexpr const char* kInvalidParent = "@brmstr_CViewCommand_init_InvalidParent Parent object is not a view.";

} // namespace

// Reports the address as a CObject pointer, the base type, while the object is being destroyed.
CViewCommand::~CViewCommand() { CViewLifeGuard::objectGone(static_cast<const CObject*>(this)); }

CObject* CViewCommand::create(CObjectClassRecord* record) { return createObjectOf<CViewCommand>(record); }

bool CViewCommand::provideCreator() {
    return CFactoryTable::provide("ui:view-command", &CViewCommand::create, &CObject::registerEvents);
}

CError CViewCommand::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    auto* view = dynamic_cast<CView*>(parent());
    if (view == nullptr)
        return makeError(nullptr, kReportedPath, kLineInvalidParent, fullName(), CString(kInvalidParent));
    // Set only after the parent check, so after a failed init detach() finds no view and skips the
    // unregistering.
    m_view = view;
    m_registeredEvent = getAttr(CString("on-event"));
    m_view->registerCommand(m_registeredEvent, this);
    return nullptr;
}

void CViewCommand::detach() {
    if (m_view != nullptr) {
        m_view->unregisterCommand(m_registeredEvent, this);
        // Cleared so that a second detach() does not unregister again.
        m_view = nullptr;
    }
    CObject::detach();
}

} // namespace brm
