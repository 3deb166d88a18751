/*
 * Reads a bypass state's id, parameter names and test condition from its attributes, and registers
 * the creator for its factory tag. init runs the base step first, then takes the fields in order
 * and stops at the first one refused, so later fields are not written. The finished condition is
 * what CAudioProcessBypassStateRec::isEngaged tests parameter values against.
 */
#include "Audio/Graph/CAudioProcessBypassStateDef.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioProcessBypassStateDef";
constexpr int32_t kLineInit = 20;
constexpr int32_t kLineInvalidParam = 25;
constexpr int32_t kLineInvalidRange = 31;
constexpr int32_t kLineInvalidAndRange = 40;

} // namespace

CError CAudioProcessBypassStateDef::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_id = getIntAttr("id");
    m_param = getAttr("param");
    if (m_param.isEmpty())
        return makeError(nullptr, kReportedPath, kLineInvalidParam, fullName(),
                         "@brmstr_CAudioProcessBypassStateDef_init_InvalidParam Invalid parameter name specified.");
    const CString& rangeText = getAttr("range");
    if (rangeText.isEmpty()) {
        // With no range text the range stays inactive, which is what makes isEngaged compare
        // against this value in a state with one parameter.
        m_condition.value = attributes().getDouble("value");
    } else if (!CAudioProcessBypassRange::parse(m_condition.range, rangeText)) {
        return makeError(nullptr, kReportedPath, kLineInvalidRange, fullName(),
                         "@brmstr_CAudioProcessBypassStateDef_init_InvalidRange Invalid 'range' attribute value "
                         "'%1' specified.",
                         rangeText);
    }
    // Parsed whether or not "and-param" is given, so a malformed "and-range" fails init even for a
    // state with a single parameter.
    const CString& andRangeText = getAttr("and-range");
    if (andRangeText.isEmpty()) {
        m_condition.andValue = attributes().getDouble("and-value");
    } else if (!CAudioProcessBypassRange::parse(m_condition.andRange, andRangeText)) {
        return makeError(nullptr, kReportedPath, kLineInvalidAndRange, fullName(),
                         "@brmstr_CAudioProcessBypassStateDef_init_InvalidAndRange Invalid 'and-range' attribute "
                         "value '%1' specified.",
                         andRangeText);
    }
    // An empty name is accepted here, unlike "param", because the second parameter is optional.
    m_andParam = getAttr("and-param");
    m_condition.isMultiband = getBoolAttr("is-multiband");
    m_condition.isInverted = getBoolAttr("is-inverted");
    m_condition.isGroup0 = getBoolAttr("is-group0");
    m_condition.isAndGroup0 = getBoolAttr("is-and-group0");
    return nullptr;
}

bool CAudioProcessBypassStateDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioProcessBypassStateDef>, &CObject::registerEvents);
}

} // namespace brm
