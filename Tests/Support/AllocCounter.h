#pragma once
// Counts heap allocations made on the calling thread, so a test can prove
// that a code path allocates nothing:
//
//   brm::test::AllocCounter counter;
//   runAudioBlock();
//   EXPECT_EQ(counter.count(), 0u);
//
// Every way into the C heap is counted: malloc, calloc, realloc,
// aligned_alloc, posix_memalign and memalign, and through them operator new
// (the C++ runtime's operator new calls malloc or aligned_alloc). So the
// refills and large blocks of CMemoryPool, zlib's working memory and any
// container growth all show. Releases into the C heap (free, and realloc of
// a block) are counted apart, by releases().
//
// How: in a plain build the test program defines the allocation functions
// itself (a program's definitions take precedence over the C library's for
// every caller, shared libraries included) and forwards each to the C
// library's own entry (__libc_malloc ...). Under AddressSanitizer or
// ThreadSanitizer the sanitizer owns the heap: forwarding to the C library
// would hand the sanitizer's free() blocks it never made, and defining malloc
// would also miss the blocks the sanitizer allocates inside its other
// interceptors (strdup ...). There the counter installs the sanitizer's
// allocation hook instead, which its allocator calls for every block it hands
// out, on the allocating thread. (ThreadSanitizer's run-time, used for local
// runs only, calls it for neither of the memalign family, so those go
// uncounted there; AddressSanitizer and plain builds count them.)
//
// The counter object is linked into a test program only when the program
// uses it; programs that do not keep the plain C heap.
#include <cstddef>

namespace brm::test {

class AllocCounter {
public:
    AllocCounter();
    ~AllocCounter();
    AllocCounter(const AllocCounter&) = delete;
    AllocCounter& operator=(const AllocCounter&) = delete;

    /// Allocations on this thread since construction (or the last reset).
    size_t count() const;
    /// Blocks given back to the C heap on this thread since construction
    /// (or the last reset).
    size_t releases() const;
    void reset();
    /// Under a sanitizer, prints the stack of each of the next `calls`
    /// counted allocations or releases on this thread to standard error (0
    /// stops it), so a failing count in a run one cannot repeat still says
    /// where the block came from. Plain builds count without printing.
    static void traceNext(int calls);

private:
    size_t m_start;
    size_t m_releasesStart;
};

/// Total allocations on the calling thread since it started.
size_t threadAllocations();
/// Total releases into the C heap on the calling thread since it started.
size_t threadReleases();

} // namespace brm::test
