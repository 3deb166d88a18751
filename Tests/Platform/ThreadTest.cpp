/*
 * Checks thread ids, thread priority and process ids against what the system itself reports. Where
 * a child is forked, it leaves through _exit so that it never runs on into the test framework, and
 * the parent reaps it before judging the result.
 */
#include "Platform/Process.h"
#include "Platform/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using brm::platform::currentThreadId;

TEST(Thread, IdIsStablePerThreadAndDiffersBetweenThreads) {
    const uint64_t mine = currentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(currentThreadId(), mine);
    uint64_t other = 0;
    // The join makes reading other afterwards free of a data race.
    std::thread([&] { other = currentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}

TEST(Thread, IdIsTheKernelsIdAlsoInAForkedChild) {
    // The id is kept per thread after the first ask: it must still be the
    // kernel's, and a child forked after the ask must not inherit the parent's.
    const uint64_t parent = currentThreadId();
    EXPECT_EQ(parent, uint64_t(::gettid()));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child has its own copy of memory, so its verdict must travel through the pipe.
        const char same = currentThreadId() == uint64_t(::gettid()) ? 1 : 0;
        (void)!::write(fds[1], &same, 1);
        ::_exit(0);
    }
    ::close(fds[1]);
    char same = 0;
    // The parent's write end is closed by now, so a child that died without answering gives 0 here
    // instead of a read that blocks forever.
    EXPECT_EQ(::read(fds[0], &same, 1), 1);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(same, 1) << "the child answered its parent's id";
}

TEST(Thread, HighestPriorityIsGrantedOrRefusedWithoutPrivilege) {
    std::atomic<bool> done{false};
    std::thread waiting([&] {
        while (!done.load())
            std::this_thread::yield();
    });
    const int code = brm::platform::setHighestPriority(waiting);
    int policy = -1;
    sched_param param{};
    const int queried = pthread_getschedparam(waiting.native_handle(), &policy, &param);
    // The thread had to stay alive while it was queried. It is joined before the ASSERT below,
    // since returning with a joinable std::thread ends the program.
    done.store(true);
    waiting.join();
    ASSERT_EQ(queried, 0);
    if (code == 0) {
        // A privileged run: first-in first-out at the top priority.
        EXPECT_EQ(policy, SCHED_FIFO);
        EXPECT_EQ(param.sched_priority, sched_get_priority_max(SCHED_FIFO));
    } else {
        EXPECT_EQ(code, EPERM);
        EXPECT_EQ(policy, SCHED_OTHER) << "a refused request leaves the priority alone";
    }
    // A default-constructed std::thread stands for no running thread.
    std::thread none;
    EXPECT_EQ(brm::platform::setHighestPriority(none), ESRCH);
}

TEST(Process, IdIsTheSystemsIdAndExistence) {
    using brm::platform::processExists;
    EXPECT_EQ(brm::platform::currentProcessId(), int64_t(::getpid()));
    EXPECT_TRUE(processExists(::getpid()));
    EXPECT_TRUE(processExists(1)) << "another user's process exists too";
    // An ended child, and ids no process can have.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    int status = 0;
    // The child must be reaped first: a zombie still occupies its process id.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(processExists(child));
    // 1 << 40 becomes 0 when cut to 32 bits, so the range has to be checked on the full value.
    for (int64_t id : {int64_t(0), int64_t(-1), int64_t(4194305), int64_t(1) << 40})
        EXPECT_FALSE(processExists(id)) << id;
}
