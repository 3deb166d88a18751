#pragma once
// Thread identity.
#include <cstdint>

namespace brm::platform {

/// The kernel's id of the calling thread: unique among the process's live
/// threads, never 0. One system call.
uint64_t currentThreadId() noexcept;

/// Gives up the rest of the calling thread's time slice.
void yieldThread() noexcept;

} // namespace brm::platform
