/*
 * Checks that the critical section is recursive for its owner, closed to other threads until the
 * last leave, and strong enough to protect a plain counter. Ownership belongs to a thread, so
 * whether a section is held can only be probed from a second one.
 */
#include "Platform/CriticalSection.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace critical_section_test {
using brm::platform::CriticalSection;
using brm::platform::CriticalSectionLock;

namespace {

// A static section is usable before any dynamic initialiser runs.
constinit CriticalSection g_staticSection;

// Joins before reading the result, so the plain bool needs no lock, and leaves again so that the
// probe does not change the section's state.
bool tryEnterOnOtherThread(CriticalSection& section) {
    bool entered = false;
    std::thread([&] {
        entered = section.tryEnter();
        if (entered)
            section.leave();
    }).join();
    return entered;
}

} // namespace

TEST(CriticalSection, OwnerReentersAndOthersWaitUntilFullyLeft) {
    CriticalSection cs;
    cs.enter();
    cs.enter();
    EXPECT_TRUE(cs.tryEnter()); // the owner re-enters without waiting
    EXPECT_FALSE(tryEnterOnOtherThread(cs));
    // Three entries are open here, the successful tryEnter included, so two leaves still keep
    // others out.
    cs.leave();
    cs.leave();
    EXPECT_FALSE(tryEnterOnOtherThread(cs)); // still held once
    cs.leave();
    EXPECT_TRUE(tryEnterOnOtherThread(cs));
}

TEST(CriticalSection, StaticSectionWorksAndLockHelperReleases) {
    {
        CriticalSectionLock lock(g_staticSection);
        EXPECT_FALSE(tryEnterOnOtherThread(g_staticSection));
    }
    EXPECT_TRUE(tryEnterOnOtherThread(g_staticSection));
}

TEST(CriticalSection, SerialisesThreads) {
    CriticalSection cs;
    long counter = 0; // deliberately not atomic
    constexpr int kThreads = 4, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                CriticalSectionLock outer(cs);
                CriticalSectionLock inner(cs); // re-entry inside the same hold
                // A lost update would leave the total below 4 * 20000 = 80000.
                counter = counter + 1;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, long(kThreads) * kRounds);
}
} // namespace critical_section_test
