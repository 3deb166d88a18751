#pragma once
// The running process.
#include <cstdint>

namespace brm::platform {

/// The system's id of the calling process.
int64_t currentProcessId() noexcept;

} // namespace brm::platform
