// The allocation counter every "allocates nothing" check relies on: it must
// see each way into the C heap (the pool's refills and large blocks among
// them), count only the calling thread, and count nothing else; releases
// into the C heap are counted apart.
#include "Core/Base/CMemoryPool.h"
#include "Platform/Sanitizers.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

namespace alloc_counter_test {
namespace {

using brm::CMemoryPool;
using brm::test::AllocCounter;

// Keeps the compiler from proving a block unused and dropping the
// allocation with it.
void escape(void* p) { asm volatile("" : : "r"(p) : "memory"); }

TEST(AllocCounter, CountsEveryEntryIntoTheCHeapOnce) {
    struct Entry {
        const char* name;
        void (*call)();
        bool aligned = false; // the memalign family
    };
    const Entry entries[] = {
        {"malloc",
         [] {
             void* p = std::malloc(64);
             escape(p);
             std::free(p);
         }},
        {"calloc",
         [] {
             void* p = std::calloc(4, 16);
             escape(p);
             std::free(p);
         }},
        {"realloc of null",
         [] {
             void* p = std::realloc(nullptr, 64);
             escape(p);
             std::free(p);
         }},
        {"aligned_alloc",
         [] {
             void* p = std::aligned_alloc(64, 128);
             escape(p);
             std::free(p);
         },
         true},
        {"posix_memalign",
         [] {
             void* p = nullptr;
             EXPECT_EQ(posix_memalign(&p, 64, 128), 0);
             escape(p);
             std::free(p);
         },
         true},
        {"memalign",
         [] {
             void* p = memalign(64, 128);
             escape(p);
             std::free(p);
         },
         true},
        {"operator new",
         [] {
             auto* p = new int[8];
             escape(p);
             delete[] p;
         }},
        {"aligned operator new",
         [] {
             auto* p = new (std::align_val_t(64)) char[64];
             escape(p);
             ::operator delete[](p, std::align_val_t(64));
         }},
    };
    for (const Entry& e : entries) {
        AllocCounter counter;
        e.call();
        // ThreadSanitizer's run-time (local runs only) calls its allocation
        // hook for neither of the memalign family.
        EXPECT_EQ(counter.count(), BRM_TSAN && e.aligned ? 0u : 1u) << e.name;
    }

    void* block = std::malloc(32);
    escape(block);
    AllocCounter counter;
    block = std::realloc(block, 4096);
    escape(block);
    EXPECT_EQ(counter.count(), 1u) << "a growing realloc";
    std::free(block);
    EXPECT_EQ(counter.count(), 1u) << "releases are not counted as allocations";
    // but apart: the realloc gave its old block back, and the free the new one.
    EXPECT_EQ(counter.releases(), 2u);
    AllocCounter none;
    std::free(nullptr);
    EXPECT_EQ(none.releases(), 0u) << "freeing null releases nothing";
}

TEST(AllocCounter, SeesThePoolRefillingAClassAndTakingALargeBlock) {
    // Empty the free list of one size class, so that its next alloc must
    // refill from the C heap.
    const unsigned c = 150;
    const uint64_t size = CMemoryPool::classBlockSize(c);
    std::vector<void*> taken;
    taken.reserve(CMemoryPool::inspectClass(c).freeBlocks + 1);
    {
        AllocCounter fromTheFreeList;
        while (CMemoryPool::inspectClass(c).freeBlocks > 0)
            taken.push_back(CMemoryPool::alloc(size));
        EXPECT_EQ(fromTheFreeList.count(), 0u) << "blocks on a free list cost no heap call";
    }

    const CMemoryPool::HeapTakes before = CMemoryPool::heapTakes();
    AllocCounter refill;
    taken.push_back(CMemoryPool::alloc(size));
    EXPECT_EQ(refill.count(), 1u);
    EXPECT_EQ(CMemoryPool::heapTakes().refills, before.refills + 1);
    EXPECT_EQ(CMemoryPool::heapTakes().heapBlocks, before.heapBlocks);

    // Large blocks an earlier test released may be kept for reuse (zlib's
    // working blocks, for one): hand them back, so both requests below
    // reach the C heap whichever tests ran before.
    CMemoryPool::releaseKept();
    AllocCounter large;
    void* big = CMemoryPool::alloc(CMemoryPool::kLargestClassBlock + 1);
    EXPECT_EQ(large.count(), 1u);
    EXPECT_EQ(CMemoryPool::heapTakes().heapBlocks, before.heapBlocks + 1);
    void* zlibBlock = CMemoryPool::zalloc(nullptr, 2, 4096);
    EXPECT_EQ(large.count(), 2u) << "zlib's large working blocks are heap blocks too";
    EXPECT_EQ(CMemoryPool::heapTakes().heapBlocks, before.heapBlocks + 2);
    CMemoryPool::zfree(nullptr, zlibBlock);
    CMemoryPool::free(big);

    for (void* p : taken)
        CMemoryPool::free(p);
}

TEST(AllocCounter, APlainLoopCountsNothing) {
    std::vector<double> values(1000, 0.5);
    AllocCounter counter;
    double sum = 0.0;
    for (int round = 0; round < 100; ++round)
        for (double& v : values) {
            v = v * 0.999 + 0.001;
            sum += v;
        }
    escape(&sum);
    EXPECT_EQ(counter.count(), 0u);
}

// A count one cannot repeat (a flake in CI) still says where the block came
// from: an armed counter prints the stack of the next counted calls, then
// stops printing; the counts stay exact either way.
TEST(AllocCounter, AnArmedCounterPrintsWhereItsNextBlocksCameFrom) {
#if BRM_ASAN
    testing::internal::CaptureStderr();
    AllocCounter counter;
    AllocCounter::traceNext(2);
    void* p = std::malloc(100); // printed
    escape(p);
    std::free(p);               // printed
    void* q = std::malloc(100); // not: two were asked for
    escape(q);
    std::free(q);
    AllocCounter::traceNext(0);
    const size_t allocations = counter.count(), releases = counter.releases();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(allocations, 2u);
    EXPECT_EQ(releases, 2u);
    EXPECT_NE(printed.find("a counted allocation on this thread"), std::string::npos) << printed;
    EXPECT_NE(printed.find("a counted release on this thread"), std::string::npos) << printed;
    EXPECT_NE(printed.find("AllocCounterTest.cpp"), std::string::npos) << "the stack names the caller:\n" << printed;
    size_t headers = 0;
    for (size_t at = printed.find("AllocCounter: a counted"); at != std::string::npos;
         at = printed.find("AllocCounter: a counted", at + 1))
        ++headers;
    EXPECT_EQ(headers, 2u) << printed;
#else
    GTEST_SKIP() << "stacks are printed under AddressSanitizer only";
#endif
}

TEST(AllocCounter, CountsOnlyTheCallingThread) {
    std::atomic<int> phase{0};
    size_t countedThere = 0;
    std::thread other([&] {
        while (phase.load() == 0) {
        }
        AllocCounter counter;
        for (int i = 0; i < 100; ++i) {
            void* p = std::malloc(100);
            escape(p);
            std::free(p);
        }
        countedThere = counter.count();
        phase.store(2);
    });
    AllocCounter here; // the thread exists already: its creation is not measured
    phase.store(1);
    while (phase.load() != 2) {
    }
    EXPECT_EQ(here.count(), 0u);
    other.join();
    EXPECT_EQ(countedThere, 100u);
}

} // namespace
} // namespace alloc_counter_test
