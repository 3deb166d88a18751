// Start-up wires the host environment: its tag makes a CAudioEnv, and the
// seed counter starts at the tick count of the load.
#include "StartupTestSupport.h"

#include "Audio/Kernels/CAudioEnv.h"
#include "Core/Application/Application.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Platform/Clock.h"

#include <gtest/gtest.h>

namespace audio_env_startup_test {
namespace {

using namespace brm;

TEST(AudioEnvStartupTest, TheTagMakesTheEnvironmentAndTheSeedStartsAtTheTickCount) {
    platform::ManualClock clock((uint64_t(1) << 32) + 4711);
    ASSERT_TRUE(test::attachWithTestResources(&clock));
    EXPECT_EQ(test::g_startupFatalErrors, 0);

    EXPECT_EQ(CAudioEnv::nextSeed(), 4711u);
    const CCreatorEntry* entry = creatorRegistry().find("audio:audio-env");
    ASSERT_NE(entry, nullptr);
    CObject* made = creatorRegistry().create("audio:audio-env");
    EXPECT_NE(dynamic_cast<CAudioEnv*>(made), nullptr);
    delete made;
    unloadLibrary();
}

} // namespace
} // namespace audio_env_startup_test
