/*
 * Carries a child UI parameter's value over to an attribute of another object on each change
 * report. The two flags are read once in init, while target, attribute name and offset are looked
 * up per report, so a change to those counts from the next report on. Each failing step passes
 * through trailLine, which adds its own position number and this object's full name.
 */
#include "UI/Params/CUIParamConverter.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"
#include "UI/Params/CUIParam.h"

#include <algorithm>
#include <limits>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/UI/CUIParamConverter";
constexpr int32_t kLineInit = 26;
constexpr int32_t kLineTarget = 48;
constexpr int32_t kLineSetInt = 71;
constexpr int32_t kLineSetDouble = 79;

} // namespace

CObject* CUIParamConverter::create(CObjectClassRecord* record) { return createObjectOf<CUIParamConverter>(record); }

bool CUIParamConverter::provideCreator() {
    return CFactoryTable::provide(kTag, &CUIParamConverter::create, &CObject::registerEvents);
}

CError CUIParamConverter::trailLine(CError error, int32_t line) const {
    return makeError(std::move(error), kReportedPath, line, fullName(), CString::empty());
}

CError CUIParamConverter::init() {
    if (CError error = CObject::init())
        return trailLine(std::move(error), kLineInit);
    m_ignoreNegative = getBoolAttr("is-ignore-negative");
    m_integer = getBoolAttr("is-integer");
    return nullptr;
}

CError CUIParamConverter::onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t) {
    // The target is resolved before the null check, so a bad target is an error even for a report
    // without a parameter.
    CObject* target = nullptr;
    if (CError error = findObjectByAttr(target, "target", true))
        return trailLine(std::move(error), kLineTarget);
    if (!param)
        return nullptr;
    double record[CUIParam::kRecordSize] = {};
    const double x = param->getPlainValue(record, elementOffset, -1)[0];
    // Copied: writing the target may change this object's attributes.
    const CString attr(getAttr("attr"));
    if (m_integer) {
        // Rounding comes before the offset: x = 2.5 with "incr" = -4 becomes 3, then -1, which the
        // ignore-negative flag keeps from being written.
        const int64_t sum = int64_t(doubleToInt(x)) + int64_t(getIntAttr("incr"));
        const int32_t r =
            int32_t(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        if (m_ignoreNegative && r < 0)
            return nullptr;
        if (CError error = target->setAttrInt(attr, r, true))
            return trailLine(std::move(error), kLineSetInt);
        return nullptr;
    }
    // The ignore-negative flag has no effect here: 2.5 with an offset of -4 writes -1.5.
    const double r = x + attributes().getDouble("incr");
    if (CError error = target->setAttrDouble(attr, r, true))
        return trailLine(std::move(error), kLineSetDouble);
    return nullptr;
}

} // namespace brm
