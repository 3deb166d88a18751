/*
 * Routes what UI parameters report to their parent object, either straight to virtual hooks or
 * through a table of registered paths. In the second mode a parameter that sets itself up is
 * matched to an entry by full name, and later activity and value notices lead into
 * checkUIParamActivity. That method stores its verdict in m_active and then applies the disabling
 * rule to the carrier. Value notices refresh m_active before they test it, while lookups by id
 * rely on the value stored last. Paths must be registered before the parameters initialise, since
 * binding happens only in performRegisterUIParam.
 */
#include "UI/Params/CUIParamUpdateHandler.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObject.h"
#include "UI/Params/CUIParam.h"
#include "UI/View/CViewBasePlacement.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CUIParamUpdateHandler";
// Each failing call site passes its own number as the line of its position entry, so an error
// trail shows which call failed.
constexpr int32_t kLineRegisterNotObject = 96;
constexpr int32_t kLineRegisterCheck = 118;
constexpr int32_t kLineCheckDisabled = 186;
constexpr int32_t kLineNotifyActivated = 205;
constexpr int32_t kLineNotifyDeactivated = 216;
constexpr int32_t kLineHandleDirect = 229;
constexpr int32_t kLineHandleCheck = 235;
constexpr int32_t kLineHandleRegistered = 249;

CError position(CError error, int32_t line) {
    return makeError(std::move(error), kReportedPath, line, CString::empty(), CString::empty());
}

} // namespace

CUIParamUpdateHandler::~CUIParamUpdateHandler() { m_registrations.clear(); }

void CUIParamUpdateHandler::onRegisterUIParam(CUIParam*) {}
void CUIParamUpdateHandler::onActivateUIParam(CUIParam*) {}
void CUIParamUpdateHandler::onDeactivateUIParam(CUIParam*) {}
CError CUIParamUpdateHandler::onHandleUIParam(CUIParam*, int32_t, int32_t) { return nullptr; }
CError CUIParamUpdateHandler::onHandleRegisteredUIParam(const CUIParamUpdateNotice&) { return nullptr; }

CError CUIParamUpdateHandler::applyParamDisabled(bool disabled) {
    if (auto* view = dynamic_cast<CViewBasePlacement*>(this))
        return view->setDisabled(disabled);
    return nullptr;
}

CObject* CUIParamUpdateHandler::carrierObject() { return dynamic_cast<CObject*>(this); }

int32_t CUIParamUpdateHandler::registerUIParam(const CString& name, bool affectsActivity) {
    m_registrationMode = true;
    // Ids are not reused, since the counter only grows. The same path registered twice makes two
    // entries, and only the lower id gets bound, because binding stops at the first match.
    const int32_t id = m_nextId++;
    CUIParamRegistration& entry = m_registrations.getOrAdd(id)->value;
    entry.affectsActivity = affectsActivity;
    entry.name = name;
    entry.uiParam = nullptr;
    return id;
}

CError CUIParamUpdateHandler::performRegisterUIParam(CUIParam* param) {
    if (!m_registrationMode) {
        onRegisterUIParam(param);
        return nullptr;
    }
    CObject* carrier = carrierObject();
    if (!carrier)
        return makeError(nullptr, kReportedPath, kLineRegisterNotObject, CString::empty(),
                         "@brmstr_CUIParamUpdateHandler_registerUIParam_NotObject Not an object.");
    for (auto it = m_registrations.begin(); !it.atEnd(); it.next()) {
        // A path whose object does not exist yet still gives the full name
        // that object will have.
        if (carrier->describePath(it->value.name).compare(param->fullName()) != 0)
            continue;
        // A later parameter with the same full name replaces the pointer, so the entry follows the
        // newest one.
        it->value.uiParam = param;
        if (CError error = checkUIParamActivity())
            return position(std::move(error), kLineRegisterCheck);
        return nullptr;
    }
    return nullptr;
}

CError CUIParamUpdateHandler::checkUIParamActivity() {
    if (!m_registrationMode)
        return nullptr;
    // Refreshing a parameter may make it notify this handler, which runs the
    // decision again inside this one; both read the same state.
    bool active = true;
    // One failing entry settles the verdict. With entry 0 bound and active and entry 1 unbound,
    // the result is inactive, or active if m_ignoreUnbound is set. With no entry that affects
    // activity, the result is active.
    for (auto it = m_registrations.begin(); !it.atEnd(); it.next()) {
        const CUIParamRegistration& entry = it->value;
        if (!entry.affectsActivity)
            continue;
        if (!entry.uiParam) {
            if (m_ignoreUnbound)
                continue;
            active = false;
            break;
        }
        if (!entry.uiParam->refreshActivity()) {
            active = false;
            break;
        }
    }
    // Stored before the carrier is touched, so code reached from applyParamDisabled already reads
    // the new verdict.
    m_active = active;
    if (!m_disableWhenUnbound && !m_disableWhenInactive)
        return nullptr;
    // Disabling needs its own pass because the switches choose which causes count. With
    // m_disableWhenUnbound off and a single unbound entry, m_active is false but the carrier is
    // still enabled.
    bool disable = false;
    for (auto it = m_registrations.begin(); !it.atEnd(); it.next()) {
        const CUIParamRegistration& entry = it->value;
        if (!entry.affectsActivity)
            continue;
        if (!entry.uiParam) {
            if (m_ignoreUnbound)
                continue;
            if (m_disableWhenUnbound) {
                disable = true;
                break;
            }
            // Keeps the null pointer of an unbound entry from reaching the refreshActivity call
            // below.
            continue;
        }
        if (m_disableWhenInactive && !entry.uiParam->refreshActivity()) {
            disable = true;
            break;
        }
    }
    if (CError error = applyParamDisabled(disable))
        return position(std::move(error), kLineCheckDisabled);
    return nullptr;
}

CError CUIParamUpdateHandler::notifyActivated(CUIParam* param) {
    if (!m_registrationMode) {
        onActivateUIParam(param);
        return nullptr;
    }
    // The parameter itself is not consulted here; the verdict is worked out again over the whole
    // table.
    if (CError error = checkUIParamActivity())
        return position(std::move(error), kLineNotifyActivated);
    return nullptr;
}

CError CUIParamUpdateHandler::notifyDeactivated(CUIParam* param) {
    if (!m_registrationMode) {
        onDeactivateUIParam(param);
        return nullptr;
    }
    if (CError error = checkUIParamActivity())
        return position(std::move(error), kLineNotifyDeactivated);
    return nullptr;
}

CError CUIParamUpdateHandler::handleUIParam(CUIParam* param, int32_t elementOffset, int32_t elementCount) {
    if (!m_registrationMode) {
        if (CError error = onHandleUIParam(param, elementOffset, elementCount))
            return position(std::move(error), kLineHandleDirect);
        return nullptr;
    }
    if (CError error = checkUIParamActivity())
        return position(std::move(error), kLineHandleCheck);
    // A change that arrives while inactive is dropped, not queued, so it is not replayed on
    // activation.
    if (!m_active)
        return nullptr;
    for (auto it = m_registrations.begin(); !it.atEnd(); it.next()) {
        if (it->value.uiParam != param)
            continue;
        CUIParamUpdateNotice notice;
        notice.elementOffset = elementOffset;
        notice.elementCount = elementCount;
        notice.uiParam = param;
        notice.id = it->key;
        if (CError error = onHandleRegisteredUIParam(notice))
            return position(std::move(error), kLineHandleRegistered);
        return nullptr;
    }
    // A parameter that matched no entry ends here, and its change counts as handled.
    return nullptr;
}

void CUIParamUpdateHandler::forgetUIParam(CUIParam* param) {
    // Only the pointer is cleared. The entry keeps its id and path, so a new parameter with that
    // full name can bind again. The verdict is not recomputed here.
    for (auto it = m_registrations.begin(); !it.atEnd(); it.next())
        if (it->value.uiParam == param)
            it->value.uiParam = nullptr;
}

CUIParam* CUIParamUpdateHandler::activeRegisteredUIParam(int32_t id) const {
    if (!m_registrationMode || !m_active)
        return nullptr;
    // An unknown id and an entry that is still unbound both give null.
    auto* node = m_registrations.find(id);
    return node ? node->value.uiParam : nullptr;
}

} // namespace brm
