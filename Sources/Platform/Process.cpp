#include "Platform/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <unistd.h>

namespace brm::platform {

int64_t currentProcessId() noexcept { return int64_t(::getpid()); }

bool processExists(int64_t id) noexcept {
    // 0 and negative ids would name process groups; ids beyond pid_t do not exist.
    if (id <= 0 || id > INT32_MAX)
        return false;
    // Signal 0 only checks: EPERM means it exists but belongs to someone else.
    return ::kill(pid_t(id), 0) == 0 || errno == EPERM;
}

} // namespace brm::platform
