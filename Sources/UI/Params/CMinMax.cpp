/*
 * Holds a numeric range and sends "min-max-update" when it changes. The bounds arrive either one
 * at a time through the "min" and "max" attributes, or as a pair from two linked UI parameters.
 * Registering a parameter only stores its link; activity and value notices then lead to
 * updateFromUIParams, which needs both links and yields 0 to 0 unless both parameters are active.
 * Reading a parameter can re-enter this object, so that method checks its state again after such
 * calls.
 */
#include "UI/Params/CMinMax.h"

#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/Params/CUIParam.h"

#include <cmath>

namespace brm {

namespace {

constexpr const char* kHandlerReportedPath = "Sources/UI/Controls/../CMinMax";
constexpr const char* kReportedPath = "Sources/UI/CMinMax";
// Class record entries (header path, no context).
constexpr int32_t kLineHandlerMin = 35;
constexpr int32_t kLineHandlerMax = 41;
// Operations (source path, full name).
constexpr int32_t kLineInit = 62;
constexpr int32_t kLineInitChilds = 73;
constexpr int32_t kLineInitChildsReady = 76;
constexpr int32_t kLineAttrMin = 91;
constexpr int32_t kLineAttrMax = 104;
constexpr int32_t kLineOnChanged = 142;
constexpr int32_t kLineUpdate = 188;

bool sameValue(double a, double b) { return std::fabs(a - b) <= CMinMax::kEpsilon; }

// For callers that return void and so have nobody to hand the error to.
void dropError(CError error) {
    CErrorPtr owned(std::move(error)); // logged and deleted here
}

} // namespace

CObject* CMinMax::create(CObjectClassRecord* record) { return createObjectOf<CMinMax>(record); }

CError CMinMax::entryMin(CObject* object, CAttrValue* value) {
    // The cast relies on registerEvents, which installs this entry for the class's own objects. An
    // error already carries the line added by storeBound and gains a second one here.
    if (CError error = static_cast<CMinMax*>(object)->attrMin(value))
        return makeError(std::move(error), kHandlerReportedPath, kLineHandlerMin, CString::empty(), CString::empty());
    return nullptr;
}

CError CMinMax::entryMax(CObject* object, CAttrValue* value) {
    if (CError error = static_cast<CMinMax*>(object)->attrMax(value))
        return makeError(std::move(error), kHandlerReportedPath, kLineHandlerMax, CString::empty(), CString::empty());
    return nullptr;
}

void CMinMax::registerEvents(CObjectClassRecord* record) {
    // The base class goes first, so the two entries set below are the ones that stay under their
    // names.
    CObject::registerEvents(record);
    record->attrHandlerAt("min") = &CMinMax::entryMin;
    record->attrHandlerAt("max") = &CMinMax::entryMax;
}

bool CMinMax::provideCreator() { return CFactoryTable::provide(kTag, &CMinMax::create, &CMinMax::registerEvents); }

CError CMinMax::trailLine(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

// --- Life cycle -------------------------------------------------------------------

CError CMinMax::init() {
    if (CError error = CObject::init())
        return trailLine(std::move(error), kLineInit);
    m_isLog = getBoolAttr("is-log");
    m_scalePower = attributes().getDouble("scale-power");
    return nullptr;
}

CError CMinMax::initChilds() {
    if (CError error = CObject::initChilds())
        return trailLine(std::move(error), kLineInitChilds);
    // Sent only once the base class's set-up of the children has succeeded.
    if (CError error = notify("min-max-ready"))
        return trailLine(std::move(error), kLineInitChildsReady);
    return nullptr;
}

void CMinMax::beforeRemoveChild(CObject* child) {
    // The links are not owned: a UI parameter removed on its own must not
    // be read afterwards.
    if (child == static_cast<CObject*>(m_minParam)) {
        m_minParam = nullptr;
        // Cleared with the link, so that a parameter registered later in its place counts as
        // inactive until it reports otherwise.
        m_minActive = false;
    }
    if (child == static_cast<CObject*>(m_maxParam)) {
        m_maxParam = nullptr;
        m_maxActive = false;
    }
    CObject::beforeRemoveChild(child);
}

// --- Handlers -----------------------------------------------------------------------

CError CMinMax::storeBound(double& bound, double value, int32_t line) {
    // The comparison is with the stored bound, not the last value offered, so a series of tiny
    // steps still gets through once their sum exceeds kEpsilon.
    if (sameValue(value, bound))
        return nullptr;
    // Stored before the notice, so receivers read the new value. Each bound has its own notice:
    // moving from 0..1 to 5..10 by setting min first announces 5..1 and then 5..10.
    bound = value;
    if (CError error = notify("min-max-update"))
        return trailLine(std::move(error), line);
    return nullptr;
}

// A null value counts as 0.0 and goes through the same comparison, so it sends nothing when the
// bound is already 0.
CError CMinMax::attrMin(CAttrValue* value) { return storeBound(m_min, value ? value->getDouble() : 0.0, kLineAttrMin); }

CError CMinMax::attrMax(CAttrValue* value) { return storeBound(m_max, value ? value->getDouble() : 0.0, kLineAttrMax); }

// --- Update handler -------------------------------------------------------------------

void CMinMax::onRegisterUIParam(CUIParam* param) {
    if (!param)
        return;
    const CString& name = param->getAttr("name");
    if (name == CString("ui-param-min"))
        m_minParam = param;
    else if (name == CString("ui-param-max"))
        m_maxParam = param;
}

void CMinMax::setActivity(CUIParam* param, bool active) {
    if (!param)
        return;
    // Matched by pointer, so other parameters cause no recomputation. The flag must be set before
    // updateFromUIParams, which reads it.
    if (param == m_minParam)
        m_minActive = active;
    else if (param == m_maxParam)
        m_maxActive = active;
    else
        return;
    dropError(updateFromUIParams());
}

void CMinMax::onActivateUIParam(CUIParam* param) { setActivity(param, true); }
void CMinMax::onDeactivateUIParam(CUIParam* param) { setActivity(param, false); }

CError CMinMax::onHandleUIParam(CUIParam*, int32_t, int32_t) {
    // The arguments are not needed: whichever parameter changed, both are read again and the range
    // moves as a pair.
    if (CError error = updateFromUIParams())
        return trailLine(std::move(error), kLineOnChanged);
    return nullptr;
}

CError CMinMax::updateFromUIParams() {
    // With a link missing the range is left as it is, so bounds set through the attributes survive
    // until both parameters are registered.
    if (!m_minParam || !m_maxParam)
        return nullptr;
    // A parameter whose activity changed unnoticed (a new element, a bridge
    // that connected) reports it now; the notice recomputes inside this
    // call, and what follows finds the same state.
    m_minParam->refreshActivity();
    // Tested again because the call above can come back through setActivity and send a notice,
    // during which a link may be cleared.
    if (m_maxParam)
        m_maxParam->refreshActivity();
    if (!m_minParam || !m_maxParam)
        return nullptr;
    // These zeros are the result when either parameter is inactive: an active min showing 5 with
    // an inactive max gives 0..0, not 5..0.
    double newMin = 0.0;
    double newMax = 0.0;
    if (m_minActive && m_maxActive) {
        // One buffer serves both reads, so the min is converted to its display number before the
        // max is read.
        double record[CUIParam::kRecordSize] = {};
        newMin = m_minParam->normToDisplayNumber(m_minParam->getNormValue(record, 0, -1)[0], 0);
        newMax = m_maxParam->normToDisplayNumber(m_maxParam->getNormValue(record, 0, -1)[0], 0);
        // Reading refreshes the activity; a parameter that became inactive
        // meanwhile has already set the range (in the nested notice) and
        // read zeros here.
        if (!m_minActive || !m_maxActive || !m_minParam || !m_maxParam) {
            newMin = 0.0;
            newMax = 0.0;
        }
    }
    // Also stops a second notice after a nested recomputation. If the range was 2..8 and the max
    // went inactive during the refresh, the inner call has stored and announced 0..0, and the
    // outer one finds no difference here.
    if (sameValue(newMin, m_min) && sameValue(newMax, m_max))
        return nullptr;
    // Both bounds are stored before the single notice, so receivers never see a new min beside an
    // old max on this path.
    m_min = newMin;
    m_max = newMax;
    if (CError error = notify("min-max-update"))
        return trailLine(std::move(error), kLineUpdate);
    return nullptr;
}

} // namespace brm
