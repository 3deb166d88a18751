#include "Support/AllocCounter.h"

#include "Platform/Sanitizers.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace {
// Plain integer, no constructor or destructor: safe to touch from inside the
// allocator at any point of a thread's life.
thread_local size_t t_allocations = 0;
thread_local size_t t_releases = 0;
// How many more counted calls print where they come from (sanitizer builds).
thread_local int t_traceLeft = 0;

void traceCall(const char* what);

inline void counted() {
    ++t_allocations;
    if (t_traceLeft > 0) [[unlikely]]
        traceCall("allocation");
}
inline void released() {
    ++t_releases;
    if (t_traceLeft > 0) [[unlikely]]
        traceCall("release");
}
} // namespace

#if BRM_ASAN || BRM_TSAN

// The sanitizer's allocation hooks (its allocator interface; g++ 12 ships no
// header for it). Each hook runs on the allocating thread and must not
// allocate.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
extern "C" void __sanitizer_print_stack_trace();

namespace {
// The sanitizer's stack printer uses its own internal heap, never the hooked
// one; the count is dropped first so a nested call cannot print again.
void traceCall(const char* what) {
    --t_traceLeft;
    std::fprintf(stderr, "AllocCounter: a counted %s on this thread, from:\n", what);
    __sanitizer_print_stack_trace();
}

void onAllocate(const volatile void*, size_t) { counted(); }
void onRelease(const volatile void* block) {
    if (block)
        released();
}

struct HookInstaller {
    HookInstaller() {
        if (!__sanitizer_install_malloc_and_free_hooks(&onAllocate, &onRelease))
            std::abort(); // a counter that cannot count must not pass a test
    }
};
const HookInstaller g_hooks;
} // namespace

#else

namespace {
// Plain builds print no stack: the unwinder would itself allocate.
void traceCall(const char*) { --t_traceLeft; }
} // namespace

// The C library's own allocator entries, which its malloc and friends are
// wrappers of.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);

void free(void* block) noexcept {
    if (block)
        released();
    __libc_free(block);
}

void* malloc(size_t size) noexcept {
    counted();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
    counted();
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) noexcept {
    if (block == nullptr || size != 0) // realloc(p, 0) only releases p
        counted();
    if (block != nullptr)
        released();
    return __libc_realloc(block, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    counted();
    return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
    counted();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;
    counted();
    void* block = __libc_memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}
} // extern "C"

#endif

namespace brm::test {

size_t threadAllocations() { return t_allocations; }

size_t threadReleases() { return t_releases; }

AllocCounter::AllocCounter() : m_start(t_allocations), m_releasesStart(t_releases) {}
AllocCounter::~AllocCounter() = default;
size_t AllocCounter::count() const { return t_allocations - m_start; }
size_t AllocCounter::releases() const { return t_releases - m_releasesStart; }
void AllocCounter::traceNext(int calls) { t_traceLeft = calls > 0 ? calls : 0; }
void AllocCounter::reset() {
    m_start = t_allocations;
    m_releasesStart = t_releases;
}

} // namespace brm::test
