/*
 * Reads the parameter names and flags of filter definitions and makes the matching filters. The
 * shared init splits the two name lists and fails when either is empty; kinds with a flag run it
 * first and then read their own. provideFactories enters a creator for each tag in the factory
 * table, and createFilter returns a filter whose own init must still be run with the names.
 */
#include "Audio/ParamFilters/CAudioParamFilterDef.h"

#include "Audio/ParamFilters/CAudioParamFilterEnv.h"
#include "Audio/ParamFilters/CAudioParamFilterMB.h"
#include "Audio/ParamFilters/CAudioParamFilterMBSlope.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CFactoryTable.h"

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioParamFilterDef";
constexpr int32_t kLineInit = 41;
constexpr int32_t kLineNoSrc = 48;
constexpr int32_t kLineNoDst = 54;

} // namespace

CError CAudioParamFilterDef::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    // Sources are checked first, so a definition lacking both lists reports the missing sources.
    // Only emptiness is tested here; the minimum of each filter kind is checked in
    // CAudioParamFilter::init.
    getAttr("src").split(m_sourceNames, ',', true);
    if (m_sourceNames.count() == 0)
        return makeError(nullptr, kReportedPath, kLineNoSrc, fullName(),
                         "@brmstr_CAudioParamFilterDef_init_NoSrcParams No source parameters defined.");
    getAttr("dst").split(m_destNames, ',', true);
    if (m_destNames.count() == 0)
        return makeError(nullptr, kReportedPath, kLineNoDst, fullName(),
                         "@brmstr_CAudioParamFilterDef_init_NoDstParams No destination parameters defined.");
    return nullptr;
}

bool CAudioParamFilterDef::provideFactories() {
    bool ok = CFactoryTable::provide(CAudioParamFilterEnvDef::kTag, &createObjectOf<CAudioParamFilterEnvDef>,
                                     &CObject::registerEvents);
    // provide stands left of && so that it runs even after an earlier refusal, while one failure
    // still makes the final result false.
    ok = CFactoryTable::provide(CAudioParamFilterMBDef::kTag, &createObjectOf<CAudioParamFilterMBDef>,
                                &CObject::registerEvents) &&
         ok;
    ok = CFactoryTable::provide(CAudioParamFilterMBSlopeDef::kTag, &createObjectOf<CAudioParamFilterMBSlopeDef>,
                                &CObject::registerEvents) &&
         ok;
    return ok;
}

CError CAudioParamFilterEnvDef::init() {
    if (CError error = CAudioParamFilterDef::init())
        return error;
    m_isSpline = getBoolAttr("is-spline");
    return nullptr;
}

// Filters inherit operator new from CAudioParamFilter, so the block comes from CMemoryPool and
// must be released with delete.
CAudioParamFilter* CAudioParamFilterEnvDef::createFilter() const { return new CAudioParamFilterEnv(); }

CError CAudioParamFilterMBDef::init() {
    if (CError error = CAudioParamFilterDef::init())
        return error;
    m_isIso = getBoolAttr("is-iso");
    return nullptr;
}

CAudioParamFilter* CAudioParamFilterMBDef::createFilter() const { return new CAudioParamFilterMB(); }

CAudioParamFilter* CAudioParamFilterMBSlopeDef::createFilter() const { return new CAudioParamFilterMBSlope(); }

} // namespace brm
