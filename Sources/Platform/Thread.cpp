#include "Platform/Thread.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brm::platform {

uint64_t currentThreadId() noexcept {
    // Not cached: a cached id would survive into a forked child.
    return uint64_t(::syscall(SYS_gettid));
}

void yieldThread() noexcept { ::sched_yield(); }

} // namespace brm::platform
