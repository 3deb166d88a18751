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

CErrorList* CUIParamConverter::trailLine(CErrorList* error, int32_t line) const {
    return makeError(error, kReportedPath, line, fullName(), CString::empty());
}

CErrorList* CUIParamConverter::init() {
    if (CErrorList* error = CObject::init())
        return trailLine(error, kLineInit);
    m_ignoreNegative = getBoolAttr("is-ignore-negative");
    m_integer = getBoolAttr("is-integer");
    return nullptr;
}

CErrorList* CUIParamConverter::onHandleUIParam(CUIParam* param, int32_t elementOffset, int32_t) {
    CObject* target = nullptr;
    if (CErrorList* error = findObjectByAttr(target, "target", true))
        return trailLine(error, kLineTarget);
    if (!param)
        return nullptr;
    double record[CUIParam::kRecordSize] = {};
    const double x = param->getPlainValue(record, elementOffset, -1)[0];
    // Copied: writing the target may change this object's attributes.
    const CString attr(getAttr("attr"));
    if (m_integer) {
        const int64_t sum = int64_t(doubleToInt(x)) + int64_t(getIntAttr("incr"));
        const int32_t r =
            int32_t(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        if (m_ignoreNegative && r < 0)
            return nullptr;
        if (CErrorList* error = target->setAttrInt(attr, r, true))
            return trailLine(error, kLineSetInt);
        return nullptr;
    }
    const double r = x + attributes().getDouble("incr");
    if (CErrorList* error = target->setAttrDouble(attr, r, true))
        return trailLine(error, kLineSetDouble);
    return nullptr;
}

} // namespace brm
