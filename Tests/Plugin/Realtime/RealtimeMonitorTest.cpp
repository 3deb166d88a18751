// The audio-thread monitor itself: each kind of call is counted on an armed
// thread, with its caller in the report, and nothing on a thread that is
// not armed (the scenarios' zero counts mean something only if it is so).
#include "Support/RtMonitor.h"

#include "Platform/CriticalSection.h"
#include "Platform/Thread.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brm::test {
namespace realtime_monitor_test {
namespace {

// Not inlined, so the report must name it.
__attribute__((noinline)) void allocateForTheMonitor() {
    std::unique_ptr<std::vector<int>> block = std::make_unique<std::vector<int>>(1000, 1);
    ASSERT_EQ(block->size(), 1000u);
}

TEST(RtMonitorTest, CountsEachKindOnTheArmedThreadWithItsCaller) {
    std::mutex held;
    std::atomic<bool> holding{false}, release{false};
    // Another thread holds a mutex, so the armed thread's lock waits.
    std::thread holder([&] {
        std::lock_guard<std::mutex> lock(held);
        holding = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int fd = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);

    RtMonitor::reset();
    std::thread releaser;
    {
        RtArmedScope armed;
        allocateForTheMonitor();
        void* aligned = std::aligned_alloc(64, 256);
        // Seen by the compiler as used, so the pair is not left out.
        asm volatile("" : : "g"(aligned) : "memory");
        std::free(aligned);
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release = true;
        });
        { std::lock_guard<std::mutex> lock(held); }
        (void)::syscall(SYS_gettid);
        (void)::write(fd, "x", 1);
        std::this_thread::sleep_for(std::chrono::microseconds(10));
        ::sched_yield();
    }
    releaser.join();
    holder.join();
    ::close(fd);

    EXPECT_GE(RtMonitor::count(RtMonitor::Malloc), 1u);
    EXPECT_GE(RtMonitor::count(RtMonitor::Free), 2u);
    EXPECT_EQ(RtMonitor::count(RtMonitor::Memalign), 1u);
    EXPECT_EQ(RtMonitor::count(RtMonitor::MutexLock), 1u);
    EXPECT_EQ(RtMonitor::count(RtMonitor::MutexWait), 1u);
    EXPECT_EQ(RtMonitor::count(RtMonitor::Syscall), 1u);
    EXPECT_EQ(RtMonitor::count(RtMonitor::Write), 1u);
    EXPECT_EQ(RtMonitor::count(RtMonitor::Sleep), 1u);
    EXPECT_EQ(RtMonitor::count(RtMonitor::Yield), 1u);
    // pthread_create of the releaser.
    EXPECT_EQ(RtMonitor::count(RtMonitor::ThreadStart), 1u);
    const std::string report = RtMonitor::report();
    EXPECT_NE(report.find("allocateForTheMonitor"), std::string::npos) << report;
    EXPECT_NE(report.find("mutex wait #1"), std::string::npos) << report;
}

// A critical section's enter is a blocking entry even when the section is
// free (the framework takes a free one with a try, which the C library's
// lock functions never see); a try is not, nor is an enter of a section the
// thread holds already. A spin's yield through the framework counts.
TEST(RtMonitorTest, CountsEveryEnterOfACriticalSectionAndEverySpinYield) {
    platform::CriticalSection unheld, held;
    std::atomic<bool> holding{false}, release{false};
    std::thread holder([&] {
        held.enter();
        holding = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        held.leave();
    });
    while (!holding)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    RtMonitor::reset();
    {
        RtArmedScope armed;
        unheld.enter(); // free: counted
        unheld.enter(); // held by this thread: cannot wait
        EXPECT_TRUE(unheld.tryEnter());
        unheld.leave();
        unheld.leave();
        unheld.leave();
        EXPECT_FALSE(held.tryEnter());
        platform::yieldThread();
    }
    EXPECT_EQ(RtMonitor::count(RtMonitor::SectionEnter), 1u) << RtMonitor::report();
    EXPECT_EQ(RtMonitor::count(RtMonitor::Yield), 1u);
    EXPECT_EQ(RtMonitor::count(RtMonitor::MutexLock), 0u);
    EXPECT_NE(RtMonitor::report().find("section enter #1"), std::string::npos) << RtMonitor::report();

    // Held by another thread: counted as an enter and, once it waits in the
    // C library, as a mutex wait.
    RtMonitor::reset();
    std::thread releaser;
    {
        RtArmedScope armed;
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release = true;
        });
        held.enter();
        held.leave();
    }
    releaser.join();
    holder.join();
    EXPECT_EQ(RtMonitor::count(RtMonitor::SectionEnter), 1u);
    EXPECT_EQ(RtMonitor::count(RtMonitor::MutexWait), 1u);
}

TEST(RtMonitorTest, ThreadsThatAreNotArmedAreNotCounted) {
    RtMonitor::reset();
    std::thread other([] {
        std::vector<int> block(1000, 1);
        (void)::syscall(SYS_gettid);
        std::this_thread::sleep_for(std::chrono::microseconds(10));
    });
    other.join();
    std::vector<int> here(1000, 1);
    EXPECT_EQ(RtMonitor::total(), 0u) << RtMonitor::report();
}

} // namespace
} // namespace realtime_monitor_test
} // namespace brm::test
