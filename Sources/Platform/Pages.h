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

/// Makes the pages that [begin, begin + bytes) touches resident and
/// writable without writing them: what they hold stays, so another thread
/// may be writing them meanwhile, and a later first write there takes no
/// page fault. False when the system cannot (a kernel without the request:
/// populatePagesWorks() then says so) or refused. A system call: not for the
/// audio thread.
bool populatePages(void* begin, size_t bytes) noexcept;

/// Whether populatePages can work on this system (asked of the system once).
bool populatePagesWorks() noexcept;

} // namespace brm::platform
