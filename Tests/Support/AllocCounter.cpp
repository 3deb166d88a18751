#include "Support/AllocCounter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local size_t t_allocations = 0;

void* countedAlloc(size_t size, size_t align) {
    ++t_allocations;
    if (size == 0) size = 1;
    void* p = align > alignof(std::max_align_t)
                  ? std::aligned_alloc(align, (size + align - 1) / align * align)
                  : std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}
} // namespace

void* operator new(size_t size) { return countedAlloc(size, 0); }
void* operator new[](size_t size) { return countedAlloc(size, 0); }
void* operator new(size_t size, std::align_val_t a) { return countedAlloc(size, size_t(a)); }
void* operator new[](size_t size, std::align_val_t a) { return countedAlloc(size, size_t(a)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try { return countedAlloc(size, 0); } catch (...) { return nullptr; }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try { return countedAlloc(size, 0); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace brm::test {

size_t threadAllocations() { return t_allocations; }

AllocCounter::AllocCounter() : m_start(t_allocations) {}
AllocCounter::~AllocCounter() = default;
size_t AllocCounter::count() const { return t_allocations - m_start; }
void AllocCounter::reset() { m_start = t_allocations; }

} // namespace brm::test
