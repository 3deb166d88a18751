// Start-up wires the parameter definitions, the parameter filter
// definitions, the host-visible parameters and the MIDI controller table:
// each of their nine tags makes its class.
#include "StartupTestSupport.h"

#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamScopeDef.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Core/Application/Application.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassRecord.h"

#include <gtest/gtest.h>

namespace host_params_startup_test {
namespace {

using namespace brm;

// Turns each of nine tags into an object through the global creator registry and checks the
// object's dynamic type. The one test attaches the library, runs the template helper once per tag
// and class, and unloads at the end, so the lookups happen while the start-up registrations are in
// place. The helper owns what it creates and deletes it before returning.
template <class T>
bool makes(const char* tag) {
    CObject* made = creatorRegistry().create(tag);
    // The cast result is taken while the object is still alive. A null pointer casts to null, so
    // it counts as a failure here, and deleting it does nothing.
    const bool ok = dynamic_cast<T*>(made) != nullptr;
    delete made;
    return ok;
}

TEST(HostParamsStartupTest, TheNineTagsMakeTheirClasses) {
    ASSERT_TRUE(test::attachWithTestResources());
    EXPECT_EQ(test::g_startupFatalErrors, 0);
    EXPECT_TRUE(makes<CAudioParamAllocDef>("audio:param-alloc"));
    EXPECT_TRUE(makes<CAudioParamScopeDef>("audio:param-scope"));
    EXPECT_TRUE(makes<CAudioParamRemapDef>("audio:param-remap"));
    EXPECT_TRUE(makes<CAudioParamFilterEnvDef>("audio:param-filter-env"));
    EXPECT_TRUE(makes<CAudioParamFilterMBDef>("audio:param-filter-mb"));
    EXPECT_TRUE(makes<CAudioParamFilterMBSlopeDef>("audio:param-filter-mbslope"));
    EXPECT_TRUE(makes<CAudioExtParam>("audio:ext-param"));
    EXPECT_TRUE(makes<CAudioExtParamList>("audio:ext-param-list"));
    EXPECT_TRUE(makes<CAudioCCTable>("audio:cctable"));
    unloadLibrary();
}

} // namespace
} // namespace host_params_startup_test
