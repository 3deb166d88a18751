#include "Platform/Thread.h"

#include <atomic>
#include <cerrno>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brm::platform {

namespace {

// Bumped in a forked child, so an id a thread cached before the fork is asked
// for again (the child's one thread has an id of its own).
std::atomic<uint32_t> g_forkGeneration{1};

void onForkChild() { g_forkGeneration.fetch_add(1, std::memory_order_relaxed); }

[[maybe_unused]] const int g_atForkRegistered = ::pthread_atfork(nullptr, nullptr, &onForkChild);

} // namespace

uint64_t currentThreadId() noexcept {
    // Asked of the kernel once per thread (and again after a fork): the audio
    // thread may ask on every value it applies, and must make no system call.
    thread_local uint64_t cached = 0;
    thread_local uint32_t generation = 0;
    const uint32_t now = g_forkGeneration.load(std::memory_order_relaxed);
    if (cached == 0 || generation != now) {
        cached = uint64_t(::syscall(SYS_gettid));
        generation = now;
    }
    return cached;
}

void touchThreadStorage() noexcept {
    thread_local unsigned char touched = 0;
    // The address taken by an empty barrier: the access stays in the code.
    __asm__ volatile("" : : "r"(&touched) : "memory");
}

void yieldThread() noexcept { ::sched_yield(); }

int setHighestPriority(std::thread& thread) noexcept {
    if (!thread.joinable())
        return ESRCH;
    sched_param param{};
    param.sched_priority = ::sched_get_priority_max(SCHED_FIFO);
    return ::pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
}

int setBackgroundPriority() noexcept {
    // On Linux a nice level set for a thread id applies to that thread only.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10) != 0)
        return errno;
    return 0;
}

} // namespace brm::platform
