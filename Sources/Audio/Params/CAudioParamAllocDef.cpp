/*
 * Fills an allocation from its attributes, stopping at the first error, and registers the class's
 * creator with the factory table.
 */
#include "Audio/Params/CAudioParamAllocDef.h"

#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"

namespace brm {

namespace {

// Fixed values handed to makeError; they don't follow this file's own folder or line numbers.
constexpr const char* kReportedPath = "Sources/Audio/CAudioParamAllocDef";
constexpr int32_t kLineInit = 24;
constexpr int32_t kLineInvalidParamName = 29;

} // namespace

CError CAudioParamAllocDef::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    m_paramName = getAttr("param-name");
    // Returning here leaves index, flags and links at their earlier values.
    if (m_paramName.isEmpty())
        return makeError(nullptr, kReportedPath, kLineInvalidParamName, fullName(),
                         "@brmstr_CAudioParamAllocDef_init_InvalidParamName Invalid parameter name specified.");
    m_index = getIntAttr("index");
    m_useAllGroups = getBoolAttr("use-all-groups");
    m_useAllElements = getBoolAttr("use-all-elements");
    // Links set before init are lost, so setParamDef and setScope must come after it.
    m_paramDef = nullptr;
    m_scope = nullptr;
    return nullptr;
}

bool CAudioParamAllocDef::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioParamAllocDef>, &CObject::registerEvents);
}

} // namespace brm
