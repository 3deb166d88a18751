// Start-up wires the parameter collector: its tag makes a
// CAudioParamCollector.
#include "StartupTestSupport.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Core/Application/Application.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassRecord.h"

#include <gtest/gtest.h>

namespace param_collector_startup_test {
namespace {

using namespace brm;

// Looks up one tag in the global creator registry, creates an object from it and checks its
// dynamic type between attach and unload. The entry is asserted first, so a missing registration
// ends the test before create is called.
TEST(ParamCollectorStartupTest, TheTagMakesTheCollector) {
    ASSERT_TRUE(test::attachWithTestResources());
    EXPECT_EQ(test::g_startupFatalErrors, 0);

    ASSERT_NE(creatorRegistry().find("audio:param-collector"), nullptr);
    CObject* made = creatorRegistry().create("audio:param-collector");
    EXPECT_NE(dynamic_cast<CAudioParamCollector*>(made), nullptr);
    delete made;
    unloadLibrary();
}

} // namespace
} // namespace param_collector_startup_test
