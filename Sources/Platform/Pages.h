#pragma once
// Memory pages of the process.
#include <cstddef>

namespace brm::platform {

/// Gives the whole pages inside [begin, begin + bytes) back to the system.
/// They stay mapped and read as zero at their next touch, which makes them
/// resident again (one page fault each). Parts of pages at either end are
/// left alone. False when the system refused (the pages then stay as they
/// were). A system call: not for the audio thread.
bool releasePages(void* begin, size_t bytes) noexcept;

} // namespace brm::platform
