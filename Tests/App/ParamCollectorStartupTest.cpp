// Start-up wires the parameter collector: its tag makes a
// CAudioParamCollector.
#include "App/AppStartup.h"

#include "Audio/CAudioParamCollector.h"
#include "Core/Application.h"
#include "Core/CEmbeddedResource.h"
#include "Core/CErrorList.h"
#include "Core/CObject.h"
#include "Core/CObjectClassRecord.h"
#include "Core/CSystem.h"

#include <gtest/gtest.h>

namespace brm::resources {
extern const CEmbeddedResource appTestResources[];
} // namespace brm::resources

namespace {

using namespace brm;

int g_fatalErrors = 0;
void countFatalError(CErrorList** list) {
    ++g_fatalErrors;
    delete *list;
    *list = nullptr;
}

TEST(ParamCollectorStartupTest, TheTagMakesTheCollector) {
    unloadLibrary(); // whatever an earlier test left started
    installStartupServices(resources::appTestResources);
    setFatalErrorPresenter(&countFatalError);
    const bool started = libraryAttach();
    setFatalErrorPresenter(nullptr);
    ASSERT_TRUE(started);
    EXPECT_EQ(g_fatalErrors, 0);

    ASSERT_NE(creatorRegistry().find("audio:param-collector"), nullptr);
    CObject* made = creatorRegistry().create("audio:param-collector");
    EXPECT_NE(dynamic_cast<CAudioParamCollector*>(made), nullptr);
    delete made;
    unloadLibrary();
}

} // namespace
