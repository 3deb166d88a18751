#pragma once
// Thread identity and priority.
#include <cstdint>
#include <thread>

namespace brm::platform {

/// The kernel's id of the calling thread: unique among the process's live
/// threads, never 0. One system call.
uint64_t currentThreadId() noexcept;

/// Gives up the rest of the calling thread's time slice.
void yieldThread() noexcept;

/// Asks the system to run `thread` first-in first-out at the highest
/// real-time priority there is. 0, or the errno value: EPERM for a process
/// without the privilege (the thread then keeps its priority), ESRCH for a
/// thread that is not running.
int setHighestPriority(std::thread& thread) noexcept;

} // namespace brm::platform
