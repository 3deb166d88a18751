#pragma once
// The running process.
#include <cstdint>

namespace brm::platform {

/// The system's id of the calling process.
int64_t currentProcessId() noexcept;

/// Whether a process of that id exists now (also one of another user). False
/// for ids no process can have (0, negative, beyond the system's range).
bool processExists(int64_t id) noexcept;

} // namespace brm::platform
