// Start-up wires the host environment: its tag makes a CAudioEnv, and the
// seed counter starts at the tick count of the load.
#include "App/AppStartup.h"

#include "Audio/CAudioEnv.h"
#include "Core/Application.h"
#include "Core/CEmbeddedResource.h"
#include "Core/CErrorList.h"
#include "Core/CObject.h"
#include "Core/CObjectClassRecord.h"
#include "Core/CSystem.h"
#include "Platform/Clock.h"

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

TEST(AudioEnvStartupTest, TheTagMakesTheEnvironmentAndTheSeedStartsAtTheTickCount) {
    unloadLibrary(); // whatever an earlier test left started
    installStartupServices(resources::appTestResources);
    setFatalErrorPresenter(&countFatalError);
    platform::ManualClock clock((uint64_t(1) << 32) + 4711);
    platform::setClockProvider(&clock);
    const bool started = libraryAttach();
    platform::setClockProvider(nullptr);
    setFatalErrorPresenter(nullptr);
    ASSERT_TRUE(started);
    EXPECT_EQ(g_fatalErrors, 0);

    EXPECT_EQ(CAudioEnv::nextSeed(), 4711u);
    const CCreatorEntry* entry = creatorRegistry().find("audio:audio-env");
    ASSERT_NE(entry, nullptr);
    CObject* made = creatorRegistry().create("audio:audio-env");
    EXPECT_NE(dynamic_cast<CAudioEnv*>(made), nullptr);
    delete made;
    unloadLibrary();
}

} // namespace
