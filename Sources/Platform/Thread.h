#pragma once
// Thread identity and priority.
#include <cstdint>
#include <thread>

namespace brm::platform {

/// The kernel's id of the calling thread: unique among the process's live
/// threads, never 0. One system call the first time a thread asks (and the
/// first time after a fork); a thread-local copy after that.
uint64_t currentThreadId() noexcept;

/// A word unique to the calling thread among the process's live threads,
/// never 0, read in one instruction: the address of the thread's own control
/// block. Not a kernel id; a later thread may reuse it.
inline uintptr_t currentThreadToken() noexcept {
#if defined(__x86_64__)
    uintptr_t token;
    __asm__("mov %%fs:0, %0" : "=r"(token));
    return token;
#else
    return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
#endif
}

/// Makes the calling thread's block of this library's thread-local storage
/// exist. A library loaded at run time gets that block on the thread's first
/// access to any of its thread-local variables, from the C heap: an audio
/// thread calls this on entry, so that first access falls in its warm-up and
/// not on the first rare path (a contended lock, a host edit) much later.
void touchThreadStorage() noexcept;

/// Gives up the rest of the calling thread's time slice.
void yieldThread() noexcept;

/// Asks the system to run `thread` first-in first-out at the highest
/// real-time priority there is. 0, or the errno value: EPERM for a process
/// without the privilege (the thread then keeps its priority), ESRCH for a
/// thread that is not running.
int setHighestPriority(std::thread& thread) noexcept;

/// Lowers the calling thread to nice level 10 (a background worker that
/// must yield to the host's threads). 0, or the errno value.
int setBackgroundPriority() noexcept;

} // namespace brm::platform
