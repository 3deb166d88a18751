#include "Platform/Process.h"

#include <unistd.h>

namespace brm::platform {

int64_t currentProcessId() noexcept { return int64_t(::getpid()); }

} // namespace brm::platform
