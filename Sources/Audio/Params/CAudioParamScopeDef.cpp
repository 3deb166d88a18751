/*
 * Turns the attributes of one scope element into fields: init runs the base step, demands a
 * parameter name, then reads each flag as a pair of "given" and "value". A failure returns before
 * the later fields are read.
 */
#include "Audio/Params/CAudioParamScopeDef.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioParamScopeDef";
constexpr int32_t kLineInit = 22;
constexpr int32_t kLineInvalidParamName = 27;

// A flag's text: given when not empty; true for exactly "1" or "true".
void readFlag(const CString& text, bool& given, bool& value) {
    given = !text.isEmpty();
    // The match is exact: "TRUE" or "yes" yields given = true with value = false, which overrides
    // the definition's setting with false instead of leaving it in force.
    value = given && (text == CString("1") || text == CString("true"));
}

} // namespace

CError CAudioParamScopeDef::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_paramName = getAttr("param-name");
    if (m_paramName.isEmpty())
        return makeError(nullptr, kReportedPath, kLineInvalidParamName, fullName(),
                         "@brmstr_CAudioParamScopeDef_init_InvalidParamName Invalid parameter name specified.");
    readFlag(getAttr("is-group0"), m_hasGroup0, m_isGroup0);
    readFlag(getAttr("is-element0"), m_hasElement0, m_isElement0);
    return nullptr;
}

bool CAudioParamScopeDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioParamScopeDef>, &CObject::registerEvents);
}

} // namespace brm
