/*
 * Asks the kernel, through madvise, to drop the pages of a byte range or to make them resident
 * ahead of use. Releasing rounds the range inwards, so no byte outside it is lost; populating
 * rounds it outwards, which is harmless because contents are kept. The two populating functions
 * share one cached answer, which a successful populate also sets.
 */
#include "Platform/Pages.h"

#include <atomic>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace brm::platform {

bool releasePages(void* begin, size_t bytes) noexcept {
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = (uintptr_t(begin) + page - 1) & ~(page - 1);
    // With 4096-byte pages, begin 0x1100 and 0x2000 bytes give from 0x2000 and to 0x3000: one page
    // is dropped.
    const uintptr_t to = (uintptr_t(begin) + bytes) & ~(page - 1);
    if (to <= from)
        return true;
    // Private anonymous memory (the heap's): the pages are dropped and come
    // back zero-filled.
    return ::madvise(reinterpret_cast<void*>(from), size_t(to - from), MADV_DONTNEED) == 0;
}

namespace {

#ifdef MADV_POPULATE_WRITE
constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
constexpr int kPopulateWrite = 23; // Linux 5.14 and later
#endif

// -1 unknown, 0 no, 1 yes.
std::atomic<int> g_populateWorks{-1};

} // namespace

bool populatePages(void* begin, size_t bytes) noexcept {
    if (bytes == 0)
        return true;
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t from = uintptr_t(begin) & ~(page - 1);
    const uintptr_t to = (uintptr_t(begin) + bytes + page - 1) & ~(page - 1);
    if (::madvise(reinterpret_cast<void*>(from), size_t(to - from), kPopulateWrite) == 0) {
        g_populateWorks.store(1, std::memory_order_relaxed);
        return true;
    }
    // The cached answer stays as it was, because the refusal may concern this range only.
    return false;
}

bool populatePagesWorks() noexcept {
    int works = g_populateWorks.load(std::memory_order_relaxed);
    if (works < 0) {
        // One page of our own, populated and given back.
        const auto page = size_t(::sysconf(_SC_PAGESIZE));
        void* probe = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // A failed mapping says nothing about populating, so the answer stays unknown and the next
        // call probes again.
        if (probe == MAP_FAILED)
            return false;
        works = ::madvise(probe, page, kPopulateWrite) == 0 ? 1 : 0;
        ::munmap(probe, page);
        g_populateWorks.store(works, std::memory_order_relaxed);
    }
    return works == 1;
}

} // namespace brm::platform
