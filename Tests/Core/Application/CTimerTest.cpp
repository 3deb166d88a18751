// CTimer: the fps and interval rules seen as tick periods on a manual clock,
// restarts, the owner thread, release, and the timer window class.
#include "Core/Application/CTimer.h"

#include "../EventTestSupport.h"
#include "Platform/Clock.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/HiddenWindow.h"

#include <gtest/gtest.h>

#include <thread>

namespace c_timer_test {
namespace {

using namespace brm;
using namespace eventtest;

// The lambda runs on the first call, and the record is not deleted, so the pointer handed to
// registerCreator stays valid for later tests.
CObjectClassRecord* timerRecord() {
    static CObjectClassRecord* r = [] {
        auto* rec = new CObjectClassRecord();
        CTimer::registerEvents(rec);
        return rec;
    }();
    return r;
}

// Time stands still unless a test moves the clock, and a due tick reaches the watcher only when
// the dispatcher is pumped. A test therefore decides exactly when each tick can arrive.
class CTimerTest : public EventTree {
protected:
    platform::ManualClock clock{1000};
    CTimerClass timerClass;
    Listener* watcher = nullptr;

    void SetUp() override {
        EventTree::SetUp();
        // Set before the timers are made, so that their due times are reckoned on the manual
        // clock.
        platform::setClockProvider(&clock);
        // The registration outlasts a single test, so later set-ups find the tag and skip this.
        if (!creatorRegistry().find("test:timer")) {
            ASSERT_EQ(CObject::registerCreator("test:timer", &CTimer::create, timerRecord()), nullptr);
        }
        // A timer's init creates a window of this class and fails without it, so the class has to
        // come first.
        ASSERT_EQ(timerClass.init("Brumtal Morvelance vst "), nullptr);
        watcher = listener(ui, "watcher");
        // Messages left over from the set-up would otherwise be delivered in a test's first pump.
        drainDispatcher();
    }
    // The tree goes first, while the clock and the window class its timers use still exist. The
    // class is a member and is destroyed after this method.
    void TearDown() override {
        EventTree::TearDown();
        platform::setClockProvider(nullptr);
    }
    static void drainDispatcher() {
        // Repeats until a pump delivers nothing, since handling one message may post another.
        while (platform::Dispatcher::current().pump() > 0) {
        }
    }

    // A timer under "ui" with the given attributes, taken through init and
    // createChildren, and listened to by the watcher.
    CTimer* makeTimer(const char* name, std::initializer_list<std::pair<const char*, const char*>> attrs) {
        auto* timer = static_cast<CTimer*>(add(ui, name, "test:timer"));
        for (const auto& [n, v] : attrs)
            EXPECT_EQ(timer->setAttr(n, v, false), nullptr);
        CError e = timer->init();
        EXPECT_EQ(e, nullptr) << (e ? lines(e)[0] : "");
        e.drop();
        e = timer->createChildren();
        EXPECT_EQ(e, nullptr) << (e ? lines(e)[0] : "");
        e.drop();
        // Listening after the start loses no tick, because the clock has not moved since.
        watcher->listenObject(timer->fullName(), "tick", "h-plain");
        return timer;
    }
    int ticks() {
        int n = 0;
        // The full name may come with or without the root in front. An entry can equal just one of
        // the two, so it adds at most 1. Other handlers, such as h-fail-plain, are not counted.
        for (const std::string& t : trace())
            n += t == "root.ui.watcher:h-plain" || t == "ui.watcher:h-plain";
        return n;
    }
    // Advances the clock by ms and pumps; returns the ticks that arrived.
    int advance(uint64_t ms) {
        // Cleared first, so that the result covers this step alone. Ticks that fall due together
        // arrive as one, so a step over several periods of a timer does not return their number.
        trace().clear();
        clock.advanceMs(ms);
        platform::Dispatcher::current().pump();
        return ticks();
    }
};

TEST_F(CTimerTest, FrameRatesAndIntervalsGiveTheirPeriods) {
    // The rates 60, 40 and 30 have fixed periods of 10, 15 and 20 ms, not 1000 / fps. Lower rates
    // are computed: 1000 / 25 = 40, and 1000 / 24 = 41.67 becomes 42. Zero, negative, unreadable
    // or tiny rates fall back to 20.
    struct Case {
        const char* attr;
        const char* value;
        // Intervals are in seconds: 0.5 gives 500 ms and 0.0011 gives 1.1, rounded to 1. Zero,
        // negative and too small values fall back to 33.
        uint64_t periodMs;
    } cases[] = {
        {"fps", "60", 10},          {"fps", "40", 15},         {"fps", "30", 20},        {"fps", "25", 40},
        {"fps", "24", 42},          {"fps", "0", 20},          {"fps", "-5", 20},        {"fps", "fast", 20},
        {"fps", "0.0001", 20},      {"interval", "0", 33},     {"interval", "0.5", 500}, {"interval", "-1", 33},
        {"interval", "0.0001", 33}, {"interval", "0.0011", 1},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + "=" + c.value);
        CTimer* timer = makeTimer(("t" + std::to_string(i++)).c_str(), {{c.attr, c.value}});
        ASSERT_TRUE(timer->isRunning());
        EXPECT_EQ(CTimer::periodMs(timer->interval()), c.periodMs);
        // One millisecond short gives nothing, the next one gives the tick, and a further whole
        // period shows that it repeats. For a period of 1 ms the first step moves no time at all.
        EXPECT_EQ(advance(c.periodMs - 1), 0);
        EXPECT_EQ(advance(1), 1);
        EXPECT_EQ(advance(c.periodMs), 1);
        // The watcher listens to each timer made here, so one left running would add its ticks to
        // the next case.
        CObject::releaseTree(timer);
    }
}

TEST_F(CTimerTest, TheSameValueAgainDoesNotRestart) {
    CTimer* timer = makeTimer("t", {{"fps", "60"}});
    ASSERT_EQ(timer->startCount(), 1u);
    EXPECT_EQ(advance(6), 0);
    // Same rate: the running period goes on (the tick stays due at 10 ms).
    EXPECT_EQ(timer->setAttr("fps", "60", true), nullptr);
    EXPECT_EQ(timer->startCount(), 1u);
    // 6 + 4 = 10 completes the first period. A restart at 6 would have moved the tick to 16 and
    // this step would return 0.
    EXPECT_EQ(advance(4), 1);
    // "interval" 0.01 is the interval fps 60 gives: no restart either.
    EXPECT_EQ(timer->setAttr("interval", "0.01", true), nullptr);
    EXPECT_EQ(timer->startCount(), 1u);
    // Another rate restarts from now.
    EXPECT_EQ(advance(5), 0);
    EXPECT_EQ(timer->setAttr("fps", "40", true), nullptr);
    EXPECT_EQ(timer->startCount(), 2u);
    // The old 10 ms period had 5 ms left, so it would have ticked within these 14 ms had it
    // survived the restart.
    EXPECT_EQ(advance(14), 0);
    EXPECT_EQ(advance(1), 1);
}

TEST_F(CTimerTest, APausedTimerTicksNotAndResumesAtItsKeptRate) {
    CTimer* timer = makeTimer("t", {{"fps", "60"}});
    EXPECT_EQ(advance(10), 1);
    EXPECT_EQ(timer->tickCount(), 1u);
    // A tick already due when the pause comes is dropped with it.
    clock.advanceMs(10);
    timer->pause();
    platform::Dispatcher::current().pump();
    EXPECT_TRUE(timer->isPaused());
    EXPECT_FALSE(timer->isRunning());
    EXPECT_EQ(advance(1000), 0);
    // A rate change while paused is kept and starts nothing.
    EXPECT_EQ(timer->setAttr("fps", "40", true), nullptr);
    EXPECT_FALSE(timer->isRunning());
    EXPECT_EQ(advance(1000), 0);
    // Pausing keeps the count, and neither the dropped tick nor the time spent paused adds to it.
    EXPECT_EQ(timer->tickCount(), 1u);
    // Resumed: 15 ms from now, then every 15 ms; a second resume changes nothing.
    EXPECT_EQ(timer->resume(), nullptr);
    EXPECT_EQ(timer->resume(), nullptr);
    EXPECT_FALSE(timer->isPaused());
    EXPECT_EQ(advance(14), 0);
    EXPECT_EQ(advance(1), 1);
    EXPECT_EQ(advance(15), 1);
    // One tick before the pause and two after the resume. Had the second resume restarted or
    // doubled the timer, the steps above would differ.
    EXPECT_EQ(timer->tickCount(), 3u);
}

TEST_F(CTimerTest, AResumeWithTickAtOnceTicksInTheNextPumpThenAtItsRate) {
    CTimer* timer = makeTimer("t", {{"fps", "30"}});
    timer->pause();
    EXPECT_EQ(advance(1000), 0);
    // No time passes: the first tick is due at once, the next a period later.
    EXPECT_EQ(timer->resume(true), nullptr);
    EXPECT_TRUE(timer->isRunning());
    EXPECT_EQ(advance(0), 1);
    // A second pump at the same time brings nothing, so the immediate tick happens once.
    EXPECT_EQ(advance(0), 0);
    // The rate of 30 gives 20 ms, reached by 19 + 1 counted from the resume.
    EXPECT_EQ(advance(19), 0);
    EXPECT_EQ(advance(1), 1);
    // A running timer is not restarted by it.
    const uint32_t starts = timer->startCount();
    EXPECT_EQ(timer->resume(true), nullptr);
    EXPECT_EQ(timer->startCount(), starts);
    EXPECT_EQ(advance(0), 0);
}

TEST_F(CTimerTest, WithoutRateOrIntervalItNeverTicks) {
    CTimer* timer = makeTimer("t", {});
    EXPECT_FALSE(timer->isRunning());
    // The window exists even without a rate, so a window alone does not mean that the timer runs.
    EXPECT_NE(timer->window(), 0u);
    EXPECT_EQ(advance(1000), 0);
}

TEST_F(CTimerTest, TicksArriveOnlyOnTheOwnerThread) {
    makeTimer("t", {{"fps", "60"}});
    // Five periods of 10 ms pass before anyone pumps.
    clock.advanceMs(50);
    // Starts at -1 so that a pump that delivered nothing, which gives 0, differs from one that did
    // not run.
    int deliveredElsewhere = -1;
    // current() is called inside the thread and so gives that thread's own dispatcher, which has
    // no messages of this timer.
    std::thread other([&] { deliveredElsewhere = platform::Dispatcher::current().pump(); });
    other.join();
    EXPECT_EQ(deliveredElsewhere, 0);
    EXPECT_EQ(ticks(), 0);
    platform::Dispatcher::current().pump();
    EXPECT_EQ(ticks(), 1); // coalesced, as a system timer does
}

TEST_F(CTimerTest, ChangesFromAnotherThreadActOnTheOwnersTimer) {
    const int windows = platform::hiddenWindowCount();
    CTimer* timer = makeTimer("t", {{"fps", "60"}});
    struct Case {
        const char* attr;
        const char* value;
        uint64_t periodMs;
    } cases[] = {{"fps", "40", 15}, {"interval", "0.05", 50}, {"fps", "24", 42}};
    uint32_t starts = timer->startCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + "=" + c.value);
        CError e = nullptr;
        // The error is written on the other thread and read only after the join, so the two
        // accesses cannot overlap.
        std::thread other([&] { e = timer->setAttr(c.attr, c.value, true); });
        other.join();
        EXPECT_EQ(e, nullptr) << (e ? lines(e)[0] : "");
        e.drop();
        EXPECT_TRUE(timer->isRunning());
        // The start is already counted when setAttr returns, before the owner has pumped.
        EXPECT_EQ(timer->startCount(), ++starts);
        // The owner's next pump stops the old timer and starts the new one:
        // from then on only the new period ticks.
        EXPECT_EQ(advance(0), 0);
        // In the first case the old 10 ms timer would tick within these 14 ms if it were still
        // running.
        EXPECT_EQ(advance(c.periodMs - 1), 0);
        EXPECT_EQ(advance(1), 1);
        EXPECT_EQ(advance(c.periodMs), 1);
    }
    std::thread other([&] { CObject::releaseTree(timer); });
    other.join();
    // This also pumps, so the owner can finish a release asked for on another thread before the
    // windows are counted.
    EXPECT_EQ(advance(100), 0);
    EXPECT_EQ(platform::hiddenWindowCount(), windows);
}

TEST_F(CTimerTest, ReleaseStopsTheTimerAndDestroysTheWindow) {
    const int windows = platform::hiddenWindowCount();
    CTimer* timer = makeTimer("t", {{"interval", "0.05"}});
    EXPECT_EQ(platform::hiddenWindowCount(), windows + 1);
    // Copied now, because the timer cannot be asked after its release.
    const platform::DispatchHandle window = timer->window();
    CObject::releaseTree(timer);
    EXPECT_EQ(platform::hiddenWindowCount(), windows);
    // The old handle must no longer lead to the released timer.
    EXPECT_EQ(platform::windowUserData(window), nullptr);
    EXPECT_EQ(advance(100), 0);
}

TEST_F(CTimerTest, ATickErrorIsLoggedAndTheTimerGoesOn) {
    CTimer* timer = makeTimer("t", {{"fps", "60"}});
    // Replaces the h-plain handler that makeTimer set for the same event; the trace at the end
    // holds h-fail-plain alone.
    watcher->listenObject(timer->fullName(), "tick", "h-fail-plain");
    log.clear();
    clock.advanceMs(10);
    platform::Dispatcher::current().pump();
    ASSERT_GE(log.count(), 2);
    bool sawPosition = false;
    // Searches all the lines because the place of the position line in the log is not fixed.
    for (int32_t i = 0; i < log.count(); ++i)
        sawPosition |= text(log.line(i)) == "Sources/Core/CTimer( 109 ) // " + text(timer->fullName());
    EXPECT_TRUE(sawPosition);
    EXPECT_TRUE(timer->isRunning());
    trace().clear();
    clock.advanceMs(10);
    platform::Dispatcher::current().pump();
    EXPECT_EQ(trace(), std::vector<std::string>{text(watcher->fullName()) + ":h-fail-plain"});
}

TEST_F(CTimerTest, InitFailsWithoutTheWindowClass) {
    // Undoes the registration made in SetUp. 1407 is the Windows code for a window class that
    // cannot be found.
    timerClass.uninit();
    // makeTimer is not used here, as it expects init to succeed.
    auto* timer = static_cast<CTimer*>(add(ui, "t", "test:timer"));
    CError e = timer->init();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(lines(e), (std::vector<std::string>{"Timer window creation error 1407.",
                                                  "Sources/Core/CTimer( 118 ) // " + text(timer->fullName())}));
    e.drop();
    EXPECT_EQ(timer->window(), 0u);
}

TEST(CTimerClassTest, ASecondRegistrationSucceedsWithoutOwningTheClass) {
    // The name is the prefix given to init followed by "Timer".
    const std::string name = "Test Base Timer";
    {
        CTimerClass first;
        ASSERT_EQ(first.init("Test Base "), nullptr);
        EXPECT_TRUE(first.isRegistered());
        EXPECT_EQ(text(first.className()), name);
        EXPECT_TRUE(first.className().isWide());
        {
            CTimerClass second;
            // An existing class is not an error; isRegistered tells whether this object made the
            // registration and so has to remove it.
            EXPECT_EQ(second.init("Test Base "), nullptr);
            EXPECT_FALSE(second.isRegistered());
        }
        // The second one's destruction left the class alone.
        EXPECT_TRUE(platform::isWindowClassRegistered(name));
    }
    // The class goes with the object that registered it, at the end of the block.
    EXPECT_FALSE(platform::isWindowClassRegistered(name));
}

} // namespace
} // namespace c_timer_test
