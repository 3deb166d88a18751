#include "Platform/Thread.h"

#include <cerrno>

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brm::platform {

uint64_t currentThreadId() noexcept {
    // Not cached: a cached id would survive into a forked child.
    return uint64_t(::syscall(SYS_gettid));
}

void yieldThread() noexcept { ::sched_yield(); }

int setHighestPriority(std::thread& thread) noexcept {
    if (!thread.joinable())
        return ESRCH;
    sched_param param{};
    param.sched_priority = ::sched_get_priority_max(SCHED_FIFO);
    return ::pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
}

} // namespace brm::platform
