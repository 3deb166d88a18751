// The host environment: the values of a new instance, the visual frame rate
// read from "viz-fps", the factory tag, and the process-wide seed counter.
#include "Audio/Kernels/CAudioEnv.h"

#include "Core/Objects/CFactoryTable.h"
#include "Platform/Clock.h"
#include "../ParamTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace brm::c_audio_env_test {
namespace {

using test::takeLines;
using Lines = std::vector<std::string>;

class CAudioEnvTest : public test::ParamTree {
protected:
    // Runs the ParamTree set-up first, then registers the creator under the tag that make() passes
    // to add(), so every test can build an environment by that tag.
    void SetUp() override {
        ParamTree::SetUp();
        registerTag("test:audio-env", &createObjectOf<CAudioEnv>);
    }

    // An environment named "audio-env" under the instance root, "viz-fps"
    // stored as a document stores it when given.
    CAudioEnv* make(std::optional<const char*> vizFps) {
        auto* env = static_cast<CAudioEnv*>(add(root, "audio-env", "test:audio-env"));
        // An empty optional leaves the attribute unset, which is a different case from storing an
        // empty string; the table of frame rates below checks both.
        if (vizFps) {
            EXPECT_EQ(takeLines(env->setAttr("viz-fps", *vizFps, false)), Lines{});
        }
        return env;
    }
};

TEST_F(CAudioEnvTest, ANewEnvironmentHoldsTheHostDefaults) {
    CAudioEnv* env = make("30.0");
    // These values are read before init() runs, so they come from construction alone. The stored
    // "30.0" reaches vizFps() only through init().
    EXPECT_EQ(env->sampleRate(), 44100.0);
    EXPECT_EQ(env->maxBlockSize(), 512u);
    EXPECT_EQ(env->latency(), 0u);
    EXPECT_EQ(env->streamTime(), 0.0);
    EXPECT_FALSE(env->isActive());
    ASSERT_EQ(takeLines(env->init()), Lines{});
    // init reads the frame rate and nothing else.
    EXPECT_EQ(env->vizFps(), 30.0);
    EXPECT_EQ(env->sampleRate(), 44100.0);
    EXPECT_FALSE(env->isActive());

    // The lock is re-entrant and another thread waits for it.
    platform::CriticalSectionLock outer(env->lock());
    platform::CriticalSectionLock inner(env->lock());
    // Starts as true so that the final check passes only if the other thread really ran and was
    // refused.
    bool entered = true;
    std::thread([&] {
        // The attempt has to come from a second thread, because a re-entrant lock would let its
        // holder in again. tryEnter is used since a blocking enter would never return: this thread
        // holds the lock while it waits in join.
        entered = env->lock().tryEnter();
        if (entered)
            env->lock().leave();
    }).join();
    EXPECT_FALSE(entered);
}

TEST_F(CAudioEnvTest, TheVisualFrameRateIsZeroWhenAbsentOrNotANumber) {
    struct Case {
        std::optional<const char*> text;
        double fps;
    };
    // A plain integer such as "60" is accepted, but "1e3" gives 0.0, not 1000, so exponent
    // notation counts as not a number. No row makes init() report a line.
    const Case cases[] = {
        {std::nullopt, 0.0}, {"abc", 0.0}, {"30.0", 30.0}, {"60", 60.0}, {"", 0.0}, {"1e3", 0.0},
    };
    for (const Case& c : cases) {
        CAudioEnv* env = make(c.text);
        EXPECT_EQ(takeLines(env->init()), Lines{});
        EXPECT_EQ(env->vizFps(), c.fps) << (c.text ? *c.text : "(absent)");
        // Each row's environment goes before the next is added under the same root with the same
        // name.
        CObject::releaseTree(env);
    }
}

TEST_F(CAudioEnvTest, ProvidesItsFactoryTag) {
    ASSERT_TRUE(CAudioEnv::provideFactory());
    const CFactoryEntry* entry = CFactoryTable::entries();
    // The table ends with an entry whose tag is empty, so stopping there means the tag was not
    // found.
    for (; entry->tag[0]; ++entry) {
        if (std::strcmp(entry->tag, "audio:audio-env") == 0)
            break;
    }
    ASSERT_NE(entry->tag[0], 0);
    EXPECT_EQ(entry->creator, &createObjectOf<CAudioEnv>);
    EXPECT_EQ(entry->registration, &CObject::registerEvents);
    // Created without a parent, so the test owns the object and deletes it itself.
    CObject* made = entry->creator(nullptr);
    EXPECT_NE(dynamic_cast<CAudioEnv*>(made), nullptr);
    delete made;
}

TEST(CAudioEnvSeed, AWholeNumberInTheEnvironmentReplacesTheTickCount) {
    // The tick count is wider than 32 bits: its low half is 1234 and its high half 5. A seed of
    // 1234 therefore shows that only the low half is used.
    platform::ManualClock clock((uint64_t(5) << 32) + 1234);
    platform::setClockProvider(&clock);
    struct Row {
        const char* value;
        uint32_t seed;
    };
    // Only a whole number of 32 bits is taken; anything else keeps the clock.
    const Row rows[] = {{"77", 77u},           {"0", 0u},      {"4294967295", 0xFFFFFFFFu},
                        {"4294967296", 1234u}, {"12x", 1234u}, {"-5", 1234u},
                        {"", 1234u},           {" 7", 1234u}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        ::setenv("BRM_DENORMAL_SEED", row.value, 1);
        // Restarted for each row, since this call picks up the variable. "4294967296" is one more
        // than 32 bits hold, so that row falls back to 1234.
        CAudioEnv::startSeedCounter();
        EXPECT_EQ(CAudioEnv::nextSeed(), row.seed);
    }
    ::unsetenv("BRM_DENORMAL_SEED");
    // The provider points at a local clock, so it is withdrawn before the clock goes out of scope.
    platform::setClockProvider(nullptr);
}

TEST(CAudioEnvSeed, StartsAtTheTickCountAndHandsOutEachSeedOnce) {
    platform::ManualClock clock((uint64_t(5) << 32) + 1234);
    platform::setClockProvider(&clock);
    CAudioEnv::startSeedCounter();
    platform::setClockProvider(nullptr);
    EXPECT_EQ(CAudioEnv::nextSeed(), 1234u);
    EXPECT_EQ(CAudioEnv::nextSeed(), 1235u);

    // The counter wraps.
    CAudioEnv::setSeedCounter(0xFFFFFFFFu);
    EXPECT_EQ(CAudioEnv::nextSeed(), 0xFFFFFFFFu);
    EXPECT_EQ(CAudioEnv::nextSeed(), 0u);

    // Instances seeding on several threads at once never share a seed.
    CAudioEnv::setSeedCounter(100);
    constexpr int kThreads = 8;
    constexpr int kSeeds = 5000;
    std::vector<std::vector<uint32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    // Each thread appends only to its own inner vector and the outer one is already sized, so the
    // test needs no lock.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&taken, t] {
            for (int i = 0; i < kSeeds; ++i)
                taken[t].push_back(CAudioEnv::nextSeed());
        });
    for (std::thread& thread : threads)
        thread.join();
    std::vector<uint32_t> all;
    for (const auto& seeds : taken)
        all.insert(all.end(), seeds.begin(), seeds.end());
    std::sort(all.begin(), all.end());
    // After sorting, the 40000 seeds must run from 100 to 40099 without a gap. Had 100 been handed
    // out twice, all[1] would be 100 instead of 101.
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], 100u + i);
}

} // namespace
} // namespace brm::c_audio_env_test
