/*
 * Exercises the per-thread message queue: any thread may post to a target's handle, but delivery
 * happens only inside pump() on the thread that owns the dispatcher. The fixture registers a
 * recording target with the test thread's dispatcher, and the tests compare what it saw with
 * pump()'s count and with the state of the wake descriptor. Timers and polled targets are served
 * by the same pump. The dispatcher outlives a single test, so each one must leave no target, timer
 * or manual clock behind.
 */
#include "Platform/Dispatcher.h"

#include "Platform/Clock.h"
#include "Platform/Thread.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace dispatcher_test {
using namespace brm::platform;

namespace {

// One delivery, with the thread it ran on, so that tests can tell the pumping thread from the
// posting one.
struct Recorded {
    uint32_t message;
    uint64_t wParam;
    uint64_t lParam;
    uint64_t thread;
};

// Stores the message before running the reaction, so a reaction already finds it in seen. The
// reaction gets a reference into that vector: it must not use it after causing another delivery to
// the same recorder, which may move the elements.
struct Recorder : DispatchTarget {
    std::vector<Recorded> seen;
    std::function<void(const Recorded&)> reaction;
    void onDispatch(uint32_t message, uint64_t wParam, uint64_t lParam) override {
        seen.push_back({message, wParam, lParam, currentThreadId()});
        if (reaction)
            reaction(seen.back());
    }
};

// A zero timeout makes this a pure look: it neither waits nor reads anything from the descriptor.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

class DispatcherTest : public ::testing::Test {
protected:
    Dispatcher& d = Dispatcher::current();
    Recorder target;
    DispatchHandle handle = 0;
    void SetUp() override {
        // Runs before the target is added, so leftovers cannot reach its recorder or disturb the
        // counts.
        d.pump(); // nothing left over from another test
        handle = d.addTarget(&target);
    }
    void TearDown() override { d.removeTarget(handle); }
};

} // namespace

TEST_F(DispatcherTest, PostsFromAnotherThreadArriveOnThePumpingThreadInOrderEachOnce) {
    EXPECT_EQ(d.threadId(), currentThreadId());
    EXPECT_FALSE(readable(d.wakeFd()));
    // Joined at once, so both posts are queued before the first check and the counts are exact.
    std::thread([&] {
        EXPECT_EQ(Dispatcher::post(handle, 5120, 0, 1), 0);
        EXPECT_EQ(Dispatcher::post(handle, 5120, 0, 2), 0);
    }).join();
    EXPECT_TRUE(target.seen.empty()); // nothing before the pump
    EXPECT_TRUE(readable(d.wakeFd()));
    EXPECT_EQ(d.pendingCount(), 2);

    EXPECT_EQ(d.pump(), 2);
    ASSERT_EQ(target.seen.size(), 2u);
    EXPECT_EQ(target.seen[0].lParam, 1u);
    EXPECT_EQ(target.seen[1].lParam, 2u);
    EXPECT_EQ(target.seen[0].thread, currentThreadId());
    EXPECT_EQ(target.seen[0].message, 5120u);
    EXPECT_FALSE(readable(d.wakeFd()));
    EXPECT_EQ(d.pump(), 0);
    EXPECT_EQ(target.seen.size(), 2u);
}

TEST_F(DispatcherTest, AMessagePostedDuringDeliveryWaitsForTheNextPump) {
    // Only message 1 triggers a post, so the chain ends after the second pump.
    target.reaction = [&](const Recorded& r) {
        if (r.lParam == 1)
            Dispatcher::post(handle, 1, 0, 2);
    };
    Dispatcher::post(handle, 1, 0, 1);
    // The queue holds the new message by the time pump returns, yet it counts 1: a batch is fixed
    // when the pump begins, which keeps a target that posts to itself from holding the thread
    // forever.
    EXPECT_EQ(d.pump(), 1);
    EXPECT_TRUE(readable(d.wakeFd()));
    EXPECT_EQ(d.pump(), 1);
    ASSERT_EQ(target.seen.size(), 2u);
    EXPECT_EQ(target.seen[1].lParam, 2u);
}

TEST_F(DispatcherTest, RemovedTargetsLoseTheirQueueAndHandlesAreNeverReused) {
    Recorder other;
    const DispatchHandle second = d.addTarget(&other);
    Dispatcher::post(second, 7, 0, 0);
    Dispatcher::post(handle, 7, 0, 0);
    // Its message is already queued, so the pump below must count 1, not 2.
    d.removeTarget(second);
    EXPECT_EQ(Dispatcher::post(second, 7, 0, 0), Dispatcher::kErrorInvalidHandle);
    EXPECT_EQ(Dispatcher::post(0, 7, 0, 0), Dispatcher::kErrorInvalidHandle);
    EXPECT_EQ(d.pump(), 1);
    EXPECT_TRUE(other.seen.empty());
    EXPECT_EQ(target.seen.size(), 1u);

    const DispatchHandle third = d.addTarget(&other);
    EXPECT_NE(third, second);
    EXPECT_NE(third, handle);
    d.removeTarget(third);
    d.removeTarget(third); // twice: ignored
}

TEST_F(DispatcherTest, ATargetRemovedByAnEarlierMessageOfTheSameBatchGetsNothing) {
    Recorder victim;
    const DispatchHandle victimHandle = d.addTarget(&victim);
    target.reaction = [&](const Recorded&) { d.removeTarget(victimHandle); };
    // The order matters: the remover has to be delivered first, while the victim's message is
    // already part of the same batch.
    Dispatcher::post(handle, 1, 0, 0);
    Dispatcher::post(victimHandle, 1, 0, 0);
    EXPECT_EQ(d.pump(), 1);
    EXPECT_TRUE(victim.seen.empty());
}

TEST_F(DispatcherTest, TimersTickOncePerPumpWhenDueAndStopWhenKilled) {
    // The manual clock makes the due times exact: set at 1000 with a period of 20, the timer is
    // silent at 1019 and ticks at 1020.
    ManualClock clock(1000);
    setClockProvider(&clock);
    EXPECT_EQ(d.msUntilNextTimer(), -1);
    // A handle that was never given out stands for an unknown target.
    EXPECT_FALSE(d.setTimer(handle + 1000000, 1, 20));
    ASSERT_TRUE(d.setTimer(handle, 9, 20));
    EXPECT_EQ(d.msUntilNextTimer(), 20);
    EXPECT_EQ(d.pump(), 0);
    clock.advanceMs(19);
    EXPECT_EQ(d.pump(), 0);
    clock.advanceMs(1);
    EXPECT_EQ(d.msUntilNextTimer(), 0);
    EXPECT_EQ(d.pump(), 1);
    ASSERT_EQ(target.seen.size(), 1u);
    EXPECT_EQ(target.seen[0].message, Dispatcher::kTimerMessage);
    EXPECT_EQ(target.seen[0].wParam, 9u);
    clock.advanceMs(100); // five periods late: one tick
    EXPECT_EQ(d.pump(), 1);
    EXPECT_EQ(d.pump(), 0);
    EXPECT_TRUE(d.killTimer(handle, 9));
    // The second kill finds nothing, which shows the first one removed the timer.
    EXPECT_FALSE(d.killTimer(handle, 9));
    clock.advanceMs(100);
    EXPECT_EQ(d.pump(), 0);

    // Removing the target ends its timers.
    Recorder other;
    const DispatchHandle second = d.addTarget(&other);
    d.setTimer(second, 1, 5);
    d.removeTarget(second);
    clock.advanceMs(10);
    EXPECT_EQ(d.pump(), 0);
    EXPECT_EQ(d.msUntilNextTimer(), -1);
    // The manual clock is a local, so the provider must be reset before it goes out of scope.
    setClockProvider(nullptr);
}

TEST_F(DispatcherTest, PolledTargetsAreCalledOnEveryPumpAfterTheMessagesUntilStopped) {
    EXPECT_FALSE(d.setPolled(handle + 1000000, true));
    ASSERT_TRUE(d.setPolled(handle, true));
    ASSERT_TRUE(d.setPolled(handle, true)); // once, however often asked
    ASSERT_EQ(Dispatcher::post(handle, 7, 0, 0), 0);
    EXPECT_EQ(d.pump(), 1) << "polls are not counted as deliveries";
    ASSERT_EQ(target.seen.size(), 2u);
    EXPECT_EQ(target.seen[0].message, 7u);
    EXPECT_EQ(target.seen[1].message, Dispatcher::kPollMessage);
    EXPECT_FALSE(readable(d.wakeFd())) << "polling needs no wake";
    d.pump();
    EXPECT_EQ(target.seen.size(), 3u);
    ASSERT_TRUE(d.setPolled(handle, false));
    d.pump();
    EXPECT_EQ(target.seen.size(), 3u);

    // A polled target that is removed is polled no more.
    Recorder other;
    const DispatchHandle second = d.addTarget(&other);
    d.setPolled(second, true);
    d.removeTarget(second);
    d.pump();
    EXPECT_TRUE(other.seen.empty());
}

// The recorder lives outside the thread, so its contents can be read after the join, when the
// thread's dispatcher is gone.
TEST(Dispatcher, EachThreadHasItsOwnAndAThreadsEndRemovesItsTargets) {
    DispatchHandle foreign = 0;
    uint64_t foreignThread = 0;
    Dispatcher* mine = &Dispatcher::current();
    Recorder r;
    std::thread([&] {
        Dispatcher& d = Dispatcher::current();
        EXPECT_NE(&d, mine);
        foreignThread = d.threadId();
        foreign = d.addTarget(&r);
        EXPECT_EQ(Dispatcher::post(foreign, 3, 4, 5), 0);
        EXPECT_EQ(d.pump(), 1); // the queued message and the fd die with the thread
    }).join();
    EXPECT_NE(foreignThread, currentThreadId());
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0].thread, foreignThread);
    EXPECT_EQ(Dispatcher::post(foreign, 3, 4, 5), Dispatcher::kErrorInvalidHandle);
}

TEST_F(DispatcherTest, StressManyPostersWhileTheOwnerPumps) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    std::atomic<int> done{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                EXPECT_EQ(Dispatcher::post(handle, 1, uint64_t(t), uint64_t(i)), 0);
            done.fetch_add(1);
        });
    }
    while (done.load() < kThreads) {
        // Waits on the wake descriptor as an event loop would; the 1 ms limit lets the loop look
        // at done again even when no further post wakes it.
        pollfd p{d.wakeFd(), POLLIN, 0};
        ::poll(&p, 1, 1);
        d.pump();
    }
    for (auto& p : posters)
        p.join();
    // Posts may have landed between the loop's last pump and its last look at done.
    d.pump();
    ASSERT_EQ(target.seen.size(), size_t(kThreads * kPerThread));
    // wParam names the posting thread and lParam its running number, so next holds the number
    // expected from each thread. Threads may interleave freely; only the order within one is
    // checked.
    std::vector<uint64_t> next(kThreads, 0);
    for (const Recorded& r : target.seen) {
        ASSERT_LT(r.wParam, uint64_t(kThreads));
        EXPECT_EQ(r.lParam, next[r.wParam]) << "posts of one thread arrive in their order";
        next[r.wParam] = r.lParam + 1;
    }
}
} // namespace dispatcher_test
