#include "Platform/Pages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace brm::platform {

bool releasePages(void* begin, size_t bytes) noexcept {
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(begin) + page - 1) & ~(page - 1);
    const uintptr_t to = (uintptr_t(begin) + bytes) & ~(page - 1);
    if (to <= from)
        return true;
    // Private anonymous memory (the heap's): the pages are dropped and come
    // back zero-filled.
    return ::madvise(reinterpret_cast<void*>(from), size_t(to - from), MADV_DONTNEED) == 0;
}

} // namespace brm::platform
