/*
 * Ties a declared state to its parent view and takes it out again. initChilds runs the base step,
 * finds the parent view, reads the name and registers the object under it, and each step that
 * fails returns an error with its own position line. detach uses the stored name and view pointer
 * to undo the registration before the base class detaches.
 */
#include "UI/View/CViewState.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/View/CViewBaseState.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CViewState";
constexpr int32_t kLineInitChilds = 40;
constexpr int32_t kLineInvalidParent = 45;
constexpr int32_t kLineNoStateName = 50;
constexpr int32_t kLineRegister = 54;

constexpr const char* kInvalidParent = "@brmstr_CViewState_initChilds_InvalidParent Parent object is not a view.";
constexpr const char* kNoStateName = "@brmstr_CViewState_initChilds_NoStateName State name is empty.";

} // namespace

CViewState::~CViewState() = default;

CObject* CViewState::create(CObjectClassRecord* record) { return createObjectOf<CViewState>(record); }

bool CViewState::provideCreator() {
    return CFactoryTable::provide("ui:view-state", &CViewState::create, &CObject::registerEvents);
}

CError CViewState::initChilds() {
    if (CError error = CObject::initChilds())
        return makeError(std::move(error), kReportedPath, kLineInitChilds, fullName(), CString::empty());
    // A parent of another kind leaves m_view null, so a later detach does not touch it.
    m_view = dynamic_cast<CViewBaseState*>(parent());
    if (m_view == nullptr)
        return makeError(nullptr, kReportedPath, kLineInvalidParent, fullName(), CString(kInvalidParent));
    m_stateName = getAttr(CString("state-name"));
    if (m_stateName.isEmpty())
        return makeError(nullptr, kReportedPath, kLineNoStateName, fullName(), CString(kNoStateName));
    if (CError error = m_view->registerViewState(m_stateName, this))
        return makeError(std::move(error), kReportedPath, kLineRegister, fullName(), CString::empty());
    return nullptr;
}

void CViewState::detach() {
    if (m_view != nullptr) {
        m_view->unregisterViewState(m_stateName);
        // With the pointer cleared, a second detach skips the view.
        m_view = nullptr;
    }
    CObject::detach();
}

} // namespace brm
