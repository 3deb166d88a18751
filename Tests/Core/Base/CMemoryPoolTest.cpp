#include "Core/Base/CMemoryPool.h"
#include "Platform/Sanitizers.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#if BRM_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace c_memory_pool_test {
using brm::CMemoryPool;

namespace {

bool aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

uint64_t storedHeapSize(const void* block) {
    uint64_t n;
    std::memcpy(&n, static_cast<const unsigned char*>(block) - 9, sizeof n);
    return n;
}

// Holds a pool block from dynamic initialisation until exit-time destruction.
// The pool's tear-down must run after this destructor (otherwise ASan reports
// a write into a released chunk when the block goes back to its list).
struct HeldAtExit {
    void* block = CMemoryPool::alloc(24);
    void* large = CMemoryPool::alloc(9000);
    ~HeldAtExit() {
        CMemoryPool::free(block);
        CMemoryPool::free(large);
    }
} g_heldAtExit;

} // namespace

TEST(CMemoryPool, SizeClassTable) {
    struct Case {
        uint64_t request;
        unsigned sizeClass;
        uint64_t capacity;
        unsigned tag;
    };
    const Case cases[] = {
        {0, 0, 16, 0},
        {1, 0, 16, 0},
        {16, 0, 16, 0},
        {17, 1, 32, 1},
        {32, 1, 32, 1},
        {100, 6, 112, 6},
        {2016, 125, 2016, 125},
        {2017, 126, 2032, 126},
        {4080, 254, 4080, 254},
        {4081, 255, 4081, 255},
        {100000, 255, 100000, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(CMemoryPool::sizeClassOf(c.request), c.sizeClass);
        void* p = CMemoryPool::alloc(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(aligned16(p));
        EXPECT_EQ(CMemoryPool::tag(p), c.tag);
        EXPECT_EQ(CMemoryPool::capacity(p), c.capacity);
        std::memset(p, 0xA5, c.capacity); // the whole capacity is usable
        CMemoryPool::free(p);
    }
}

TEST(CMemoryPool, ClassRecords) {
    struct Row {
        unsigned sizeClass;
        int32_t stride, chunkLimit;
    };
    const Row rows[] = {{0, 32, 128},    {1, 48, 128},    {125, 2032, 128},
                        {126, 2048, 64}, {200, 3232, 64}, {254, 4096, 64}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sizeClass);
        const CMemoryPool::ClassState s = CMemoryPool::inspectClass(r.sizeClass);
        EXPECT_EQ(s.classIndex, r.sizeClass);
        EXPECT_EQ(s.stride, r.stride);
        EXPECT_EQ(s.chunkLimit, r.chunkLimit);
    }
}

TEST(CMemoryPool, HeapBlockLayout) {
    for (uint64_t n : {4081u, 5000u, 65536u}) {
        SCOPED_TRACE(n);
        auto* p = static_cast<unsigned char*>(CMemoryPool::alloc(n));
        ASSERT_TRUE(aligned16(p));
        EXPECT_EQ(p[-1], 255);
        EXPECT_EQ(storedHeapSize(p), n);
        const unsigned o = p[-10];
        ASSERT_LE(o, 15u);
        const unsigned char* start = p - 10 - o;
        const ptrdiff_t reach = p - start;
        EXPECT_GE(reach, 10);
        EXPECT_LE(reach, 25);
        for (unsigned i = 0; i <= o; ++i)
            EXPECT_EQ(start[i], i); // the offset bytes before the size field
        std::memset(p, 0x5A, n);
        CMemoryPool::free(p);
    }
}

TEST(CMemoryPool, EveryBlockIsAlignedAndTagged) {
    std::vector<void*> blocks;
    for (uint64_t n = 0; n <= 4200; n += 7)
        blocks.push_back(CMemoryPool::alloc(n));
    for (void* p : blocks) {
        EXPECT_TRUE(aligned16(p));
        const unsigned t = CMemoryPool::tag(p);
        EXPECT_TRUE(t == 255 || CMemoryPool::capacity(p) == 16 * (t + 1));
    }
    for (void* p : blocks)
        CMemoryPool::free(p);
}

TEST(CMemoryPool, NullHandling) {
    CMemoryPool::free(nullptr);
    EXPECT_EQ(CMemoryPool::capacity(nullptr), 0u);
    void* p = CMemoryPool::realloc(nullptr, 17);
    EXPECT_EQ(CMemoryPool::tag(p), 1u);
    CMemoryPool::free(p);
}

// Each refill makes one chunk of blocksPerNextChunk blocks, returns the first
// and pushes the rest; the next chunk is twice as large until the limit.
// Classes no other test uses, so the first refill is normally the first ever
// (the test also holds when it is not: it checks from whatever state it finds).
TEST(CMemoryPool, RefillGrowsGeometricallyToTheChunkLimit) {
    for (unsigned c : {41u, 187u}) {
        SCOPED_TRACE(c);
        const uint64_t size = CMemoryPool::classBlockSize(c);
        const CMemoryPool::ClassState s0 = CMemoryPool::inspectClass(c);
        const int32_t limit = c < 126 ? 128 : 64;
        // Chunks so far were 1, 2, 4 … so the next one follows from their count.
        EXPECT_EQ(s0.blocksPerNextChunk, std::min<int64_t>(int64_t(1) << std::min<size_t>(s0.chunkCount, 20), limit));

        std::vector<void*> held;
        for (size_t i = 0; i < s0.freeBlocks; ++i)
            held.push_back(CMemoryPool::alloc(size));
        ASSERT_EQ(CMemoryPool::inspectClass(c).chunkCount, s0.chunkCount);

        std::vector<int32_t> chunkSizes;
        size_t made = s0.blocksInChunks;
        for (int round = 0; round < 10; ++round) {
            const int32_t k = CMemoryPool::inspectClass(c).blocksPerNextChunk;
            void* first = CMemoryPool::alloc(size);
            held.push_back(first);
            const CMemoryPool::ClassState s = CMemoryPool::inspectClass(c);
            made += size_t(k);
            EXPECT_EQ(s.chunkCount, s0.chunkCount + round + 1);
            EXPECT_EQ(s.newestChunkFirstBlock, first);
            EXPECT_EQ(s.freeBlocks, size_t(k - 1)); // block 0 is not pushed
            EXPECT_EQ(s.blocksInChunks, made);
            chunkSizes.push_back(k);
            // The chunk's blocks lie one stride apart, each tagged with the class.
            std::set<const unsigned char*> expected;
            for (int32_t i = 1; i < k; ++i)
                expected.insert(static_cast<unsigned char*>(first) + size_t(i) * (size + 16));
            for (int32_t i = 1; i < k; ++i) {
                auto* p = static_cast<unsigned char*>(CMemoryPool::alloc(size));
                EXPECT_EQ(expected.erase(p), 1u);
                EXPECT_EQ(p[-1], c);
                held.push_back(p);
            }
            EXPECT_EQ(CMemoryPool::inspectClass(c).chunkCount, s0.chunkCount + round + 1);
        }
        for (size_t i = 0; i < chunkSizes.size(); ++i)
            EXPECT_EQ(chunkSizes[i], std::min<int64_t>(int64_t(1) << std::min<size_t>(s0.chunkCount + i, 20), limit))
                << "refill " << i;
        if (s0.chunkCount == 0) { // the class was untouched: 1, 2, 4 … from the start
            EXPECT_EQ(chunkSizes.front(), 1);
        }
        EXPECT_EQ(chunkSizes.back(), limit);

        for (void* p : held)
            CMemoryPool::free(p);
        const CMemoryPool::ClassState end = CMemoryPool::inspectClass(c);
        EXPECT_EQ(end.freeBlocks, end.blocksInChunks);
    }
}

TEST(CMemoryPool, ReallocCopiesTheSmallerOfOldCapacityAndNewSize) {
    struct Case {
        uint64_t from, to, copied;
    };
    const Case cases[] = {
        {100, 50, 50},    // class 6 → class 3
        {100, 200, 112},  // the old block's whole capacity
        {100, 100, 100},  // same size still moves
        {100, 0, 0},      // a fresh class-0 block, nothing copied
        {17, 4096, 32},   // class to heap
        {5000, 100, 100}, // heap to class
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
        auto* old = static_cast<unsigned char*>(CMemoryPool::alloc(c.from));
        const uint64_t oldCapacity = CMemoryPool::capacity(old);
        for (uint64_t i = 0; i < oldCapacity; ++i)
            old[i] = static_cast<unsigned char>(i * 7 + 1);
        // Seed the target class's free list with a marked block, so the bytes
        // realloc does not copy are seen untouched.
        const bool toClass = CMemoryPool::sizeClassOf(c.to) != 255;
        void* seeded = nullptr;
        if (toClass) {
            seeded = CMemoryPool::alloc(c.to);
            std::memset(seeded, 0xEE, CMemoryPool::capacity(seeded));
            CMemoryPool::free(seeded);
        }

        auto* fresh = static_cast<unsigned char*>(CMemoryPool::realloc(old, c.to));
        ASSERT_NE(fresh, old);
        EXPECT_TRUE(aligned16(fresh));
        EXPECT_GE(CMemoryPool::capacity(fresh), c.to);
        for (uint64_t i = 0; i < c.copied; ++i)
            ASSERT_EQ(fresh[i], static_cast<unsigned char>(i * 7 + 1)) << "byte " << i;
        if (toClass) {
            EXPECT_EQ(fresh, seeded);
            // (a free block's first 8 bytes held its free-list link)
            for (uint64_t i = std::max<uint64_t>(c.copied, 8); i < CMemoryPool::capacity(fresh); ++i)
                ASSERT_EQ(fresh[i], 0xEE) << "byte " << i << " should not be copied";
        }
        // The old block went back to its class: the next alloc hands it out.
        if (CMemoryPool::sizeClassOf(c.from) != 255) {
            void* again = CMemoryPool::alloc(c.from);
            EXPECT_EQ(again, old);
            CMemoryPool::free(again);
        }
        CMemoryPool::free(fresh);
    }
}

TEST(CMemoryPool, ReallocOfHeapBlockCopiesTheRequestedSize) {
    auto* old = static_cast<unsigned char*>(CMemoryPool::alloc(5000));
    for (int i = 0; i < 5000; ++i)
        old[i] = static_cast<unsigned char>(i % 251);
    auto* fresh = static_cast<unsigned char*>(CMemoryPool::realloc(old, 6000));
    EXPECT_EQ(CMemoryPool::tag(fresh), 255u);
    EXPECT_EQ(storedHeapSize(fresh), 6000u);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(fresh[i], static_cast<unsigned char>(i % 251));
    std::memset(fresh + 5000, 0, 1000);
    CMemoryPool::free(fresh);
}

TEST(CMemoryPool, ZlibCallbacks) {
    void* p = CMemoryPool::zalloc(nullptr, 16, 32);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(CMemoryPool::capacity(p), 512u);
    std::memset(p, 0, 512);
    CMemoryPool::zfree(nullptr, p);

#if !BRM_ASAN // AddressSanitizer would map shadow for 4 GiB
    // The product is taken in 64 bits: 65536 × 65537 bytes would wrap to
    // 65536 in 32 bits. The block is either that large (the pages are never
    // touched) or null when the C heap refuses it, never a short block.
    void* huge = CMemoryPool::zalloc(nullptr, 65536, 65537);
    if (huge) {
        EXPECT_EQ(CMemoryPool::capacity(huge), uint64_t(65536) * 65537);
        CMemoryPool::zfree(nullptr, huge);
    }
#endif

    void* large = CMemoryPool::zalloc(nullptr, 3, 2000);
    EXPECT_EQ(CMemoryPool::capacity(large), 6000u);
    CMemoryPool::zfree(nullptr, large);
}

TEST(CMemoryPool, BlockReleasedOnAnotherThreadIsHandedOutAgain) {
    constexpr unsigned kClass = 97;
    const uint64_t size = CMemoryPool::classBlockSize(kClass);
    std::vector<void*> blocks;
    std::thread([&] {
        for (int i = 0; i < 20; ++i)
            blocks.push_back(CMemoryPool::alloc(size));
    }).join();
    std::thread([&] {
        for (void* p : blocks)
            CMemoryPool::free(p);
    }).join();
    std::set<void*> released(blocks.begin(), blocks.end());
    for (size_t i = 0; i < blocks.size(); ++i) {
        void* p = CMemoryPool::alloc(size);
        EXPECT_EQ(released.count(p), 1u);
        blocks[i] = p;
    }
    for (void* p : blocks)
        CMemoryPool::free(p);
}

namespace {

// Threads allocate, fill, resize, check and release blocks of every size,
// handing some to other threads to release. Every block must keep its
// contents, and afterwards every class must have all its blocks accounted
// for (none lost, none on its free list twice).
// With `cacheScopes`, each thread also holds a CacheScope for stretches of
// its work (and tries to while another holds it), so the cache passes from
// thread to thread with its blocks.
void multiThreadStress(bool cacheScopes) {
    constexpr int kThreads = 8, kOps = 6000, kHeld = 48;
    std::array<size_t, CMemoryPool::kClassCount> inUseBefore{};
    for (unsigned c = 0; c < CMemoryPool::kClassCount; ++c) {
        const auto s = CMemoryPool::inspectClass(c);
        inUseBefore[c] = s.blocksInChunks - s.freeBlocks - s.cachedBlocks;
    }

    struct Owned {
        unsigned char* p;
        uint64_t size;
        unsigned char mark;
    };
    std::mutex exchangeLock;
    std::vector<Owned> exchange;
    std::atomic<int> damaged{0};
    auto fill = [](const Owned& b) { std::memset(b.p, b.mark, b.size); };
    auto intact = [](const Owned& b) {
        for (uint64_t i = 0; i < b.size; ++i)
            if (b.p[i] != b.mark)
                return false;
        return true;
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::mt19937 rng(1234 + t);
            std::vector<Owned> held;
            std::optional<CMemoryPool::CacheScope> scope;
            for (int op = 0; op < kOps; ++op) {
                if (cacheScopes && op % 97 == 0) {
                    if (scope)
                        scope.reset();
                    else
                        scope.emplace();
                }
                const unsigned r = rng();
                const uint64_t size = (r % 16 == 0) ? 4081 + r % 3000 : r % 4081;
                const unsigned char mark = static_cast<unsigned char>(r >> 24);
                if (held.size() < kHeld && (r & 0x300) != 0) {
                    Owned b{static_cast<unsigned char*>(CMemoryPool::alloc(size)), size, mark};
                    if (!aligned16(b.p))
                        damaged.fetch_add(1);
                    fill(b);
                    held.push_back(b);
                    continue;
                }
                if (held.empty())
                    continue;
                const size_t i = r % held.size();
                Owned b = held[i];
                if (!intact(b))
                    damaged.fetch_add(1);
                switch ((r >> 12) % 3) {
                case 0: // resize and keep
                    b.p = static_cast<unsigned char*>(CMemoryPool::realloc(b.p, size));
                    b.size = std::min(b.size, size);
                    if (!intact(b))
                        damaged.fetch_add(1);
                    b.size = size;
                    b.mark = mark;
                    fill(b);
                    held[i] = b;
                    break;
                case 1: // hand to whichever thread takes it next
                {
                    std::lock_guard<std::mutex> lock(exchangeLock);
                    exchange.push_back(b);
                    if (exchange.size() > 4) {
                        b = exchange.front();
                        exchange.erase(exchange.begin());
                    } else {
                        b.p = nullptr;
                    }
                }
                    held.erase(held.begin() + long(i));
                    if (b.p) {
                        if (!intact(b))
                            damaged.fetch_add(1);
                        CMemoryPool::free(b.p);
                    }
                    break;
                default:
                    CMemoryPool::free(b.p);
                    held.erase(held.begin() + long(i));
                    break;
                }
            }
            for (const Owned& b : held) {
                if (!intact(b))
                    damaged.fetch_add(1);
                CMemoryPool::free(b.p);
            }
            scope.reset();
        });
    for (auto& t : threads)
        t.join();
    for (const Owned& b : exchange) {
        if (!intact(b))
            damaged.fetch_add(1);
        CMemoryPool::free(b.p);
    }

    EXPECT_EQ(damaged.load(), 0);
    for (unsigned c = 0; c < CMemoryPool::kClassCount; ++c) {
        const auto s = CMemoryPool::inspectClass(c);
        EXPECT_EQ(s.blocksInChunks - s.freeBlocks - s.cachedBlocks, inUseBefore[c]) << "class " << c;
    }
}

} // namespace

TEST(CMemoryPool, MultiThreadStress) { multiThreadStress(false); }

TEST(CMemoryPool, MultiThreadStressWithCacheScopes) { multiThreadStress(true); }

namespace {

// Blocks of one class taken from another thread that holds no scope: the
// free lists, never the cache.
std::vector<void*> takeOnAnotherThread(uint64_t size, int count) {
    std::vector<void*> blocks;
    std::thread([&] {
        for (int i = 0; i < count; ++i)
            blocks.push_back(CMemoryPool::alloc(size));
    }).join();
    return blocks;
}

void releaseOnAnotherThread(const std::vector<void*>& blocks) {
    std::thread([&] {
        for (void* p : blocks)
            CMemoryPool::free(p);
    }).join();
}

} // namespace

TEST(CMemoryPoolCache, TheHolderTakesBackWhatItReleasedNoOtherThreadGetsItAndTheNextHolderFindsIt) {
    constexpr unsigned kClass = 61;
    const uint64_t size = CMemoryPool::classBlockSize(kClass);
    void* released = nullptr;
    {
        CMemoryPool::CacheScope scope;
        released = CMemoryPool::alloc(size);
        const size_t before = CMemoryPool::inspectClass(kClass).cachedBlocks;
        CMemoryPool::free(released);
        EXPECT_EQ(CMemoryPool::inspectClass(kClass).cachedBlocks, before + 1);
        const std::vector<void*> others = takeOnAnotherThread(size, 300);
        EXPECT_EQ(std::count(others.begin(), others.end(), released), 0);
        releaseOnAnotherThread(others);
        void* again = CMemoryPool::alloc(size);
        EXPECT_EQ(again, released);
        CMemoryPool::free(again);
    }
    // The cache keeps its blocks when the scope ends.
    std::thread([&] {
        CMemoryPool::CacheScope scope;
        void* p = CMemoryPool::alloc(size);
        EXPECT_EQ(p, released);
        CMemoryPool::free(p);
    }).join();
}

TEST(CMemoryPoolCache, ScopesNestAndAScopeThatFindsTheCacheHeldUsesTheFreeLists) {
    constexpr unsigned kClass = 62;
    const uint64_t size = CMemoryPool::classBlockSize(kClass);
    CMemoryPool::CacheScope holder;
    { CMemoryPool::CacheScope inner; }
    // Still held after the inner scope: a release is cached.
    void* p = CMemoryPool::alloc(size);
    const size_t cached = CMemoryPool::inspectClass(kClass).cachedBlocks;
    CMemoryPool::free(p);
    EXPECT_EQ(CMemoryPool::inspectClass(kClass).cachedBlocks, cached + 1);

    void* q = CMemoryPool::alloc(size);
    std::thread([&] {
        CMemoryPool::CacheScope second; // finds the cache held: does nothing
        CMemoryPool::free(q);
        void* r = CMemoryPool::alloc(size);
        EXPECT_EQ(r, q); // the top of the free list, not the cache
        CMemoryPool::free(r);
    }).join();
    EXPECT_EQ(CMemoryPool::inspectClass(kClass).cachedBlocks, cached);
}

// A reservation (topUp) must be on the free lists, where every thread takes
// from, even when made by the cache's holder: it takes what it can from the
// cache and gives all of it to the free list.
TEST(CMemoryPoolCache, TopUpFillsTheFreeListFromInsideAScope) {
    constexpr unsigned kClass = 63;
    const uint64_t size = CMemoryPool::classBlockSize(kClass);
    CMemoryPool::CacheScope scope;
    std::vector<void*> blocks;
    for (int i = 0; i < 64; ++i)
        blocks.push_back(CMemoryPool::alloc(size));
    for (void* p : blocks)
        CMemoryPool::free(p);
    const CMemoryPool::ClassState before = CMemoryPool::inspectClass(kClass);
    ASSERT_GE(before.cachedBlocks, 64u);
    CMemoryPool::topUp(kClass, 40);
    const CMemoryPool::ClassState after = CMemoryPool::inspectClass(kClass);
    EXPECT_EQ(after.cachedBlocks, before.cachedBlocks - 40);
    EXPECT_EQ(after.freeBlocks, before.freeBlocks + 40);
    EXPECT_EQ(after.blocksInChunks, before.blocksInChunks);
}

// A stock is made beside the free list, never from it: a thread taking
// blocks meanwhile (the audio thread) finds every free block still there.
// The class's uncarved blocks reach the stock's size in a new chunk, the old
// chunk's uncarved rest goes to the free list, and a stock already there
// makes nothing. Blocks carved from the stock and given back wait on the
// free list, which counts at half: bursts that each carve a block between
// stocks (a class the audio thread draws on at every program
// change) make a chunk at most until free and uncarved blocks hold twice
// the stock, not one per burst.
TEST(CMemoryPool, StockKeepsUncarvedBlocksAndGrowsNoFurtherThanTwiceItsSize) {
    constexpr unsigned kClass = 151;
    const uint64_t size = CMemoryPool::classBlockSize(kClass);
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i)
        blocks.push_back(CMemoryPool::alloc(size));
    for (void* p : blocks)
        CMemoryPool::free(p);
    const CMemoryPool::ClassState before = CMemoryPool::inspectClass(kClass);
    ASSERT_EQ(size_t(CMemoryPool::freeBlocks(kClass) + CMemoryPool::stockedBlocks(kClass)), before.freeBlocks);
    const int32_t wanted = int32_t(before.freeBlocks) + 40;
    CMemoryPool::stock(kClass, wanted);
    EXPECT_EQ(CMemoryPool::stockedBlocks(kClass), wanted);
    const CMemoryPool::ClassState after = CMemoryPool::inspectClass(kClass);
    EXPECT_EQ(after.blocksInChunks, before.blocksInChunks + size_t(wanted));
    // Free blocks and uncarved ones alike: the old rest is free still.
    EXPECT_EQ(after.freeBlocks, before.freeBlocks + size_t(wanted));
    CMemoryPool::stock(kClass, wanted);
    EXPECT_EQ(CMemoryPool::inspectClass(kClass).blocksInChunks, after.blocksInChunks);
    // The blocks released before are all on the free list.
    std::vector<void*> taken;
    for (int32_t i = CMemoryPool::freeBlocks(kClass); i > 0; --i)
        taken.push_back(CMemoryPool::alloc(size));
    for (void* p : blocks)
        EXPECT_NE(std::find(taken.begin(), taken.end(), p), taken.end());
    EXPECT_EQ(CMemoryPool::stockedBlocks(kClass), wanted);
    for (void* p : taken)
        CMemoryPool::free(p);

    // Twenty bursts, each taking every free block and one uncarved block
    // and giving them all back, each followed by a stock.
    for (int burst = 0; burst < 20; ++burst) {
        taken.clear();
        for (int32_t i = CMemoryPool::freeBlocks(kClass) + 1; i > 0; --i)
            taken.push_back(CMemoryPool::alloc(size));
        for (void* p : taken)
            CMemoryPool::free(p);
        CMemoryPool::stock(kClass, wanted);
        EXPECT_GE(CMemoryPool::freeBlocks(kClass) + CMemoryPool::stockedBlocks(kClass), wanted);
    }
    EXPECT_LE(CMemoryPool::inspectClass(kClass).blocksInChunks, after.blocksInChunks + size_t(wanted));
}

TEST(CMemoryPoolCache, ReleasesPastTheBudgetGoToTheFreeLists) {
    constexpr unsigned kClass = CMemoryPool::kClassCount - 1;
    const uint64_t size = CMemoryPool::classBlockSize(kClass);
    const int count = int((CMemoryPool::kCacheBudget + CMemoryPool::kCacheBudget / 4) / size);
    CMemoryPool::CacheScope scope;
    std::vector<void*> blocks;
    for (int i = 0; i < count; ++i)
        blocks.push_back(CMemoryPool::alloc(size));
    const CMemoryPool::ClassState before = CMemoryPool::inspectClass(kClass);
    for (void* p : blocks)
        CMemoryPool::free(p);
    EXPECT_LE(CMemoryPool::cachedBytes(), CMemoryPool::kCacheBudget);
    EXPECT_GT(CMemoryPool::cachedBytes() + size, CMemoryPool::kCacheBudget);
    const CMemoryPool::ClassState after = CMemoryPool::inspectClass(kClass);
    EXPECT_EQ(after.freeBlocks + after.cachedBlocks, before.freeBlocks + before.cachedBlocks + size_t(count));
    EXPECT_GT(after.freeBlocks, before.freeBlocks);
}

// A refill hands out its chunk's first block and leaves the rest to be
// carved as they are asked for. Threads that all take blocks of one class at
// once (from a state where its free list is empty, so every block is carved
// or refilled) each get distinct, aligned blocks tagged with the class, that
// keep what their owner wrote; afterwards the class accounts for every block.
TEST(CMemoryPool, ThreadsCarvingOneClassAtOnceGetDistinctTaggedBlocks) {
    constexpr int kThreads = 8, kEach = 300;
    for (unsigned c : {97u, 203u}) {
        SCOPED_TRACE(c);
        const uint64_t size = CMemoryPool::classBlockSize(c);
        std::vector<void*> drained;
        while (CMemoryPool::inspectClass(c).freeBlocks > 0)
            drained.push_back(CMemoryPool::alloc(size));
        const CMemoryPool::ClassState before = CMemoryPool::inspectClass(c);

        std::atomic<int> ready{0};
        std::vector<std::vector<unsigned char*>> taken(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) {
                }
                for (int i = 0; i < kEach; ++i) {
                    auto* p = static_cast<unsigned char*>(CMemoryPool::alloc(size));
                    std::memset(p, t + 1, size);
                    taken[size_t(t)].push_back(p);
                }
            });
        for (auto& t : threads)
            t.join();

        std::set<unsigned char*> distinct;
        int damaged = 0;
        for (int t = 0; t < kThreads; ++t) {
            for (unsigned char* p : taken[size_t(t)]) {
                distinct.insert(p);
                EXPECT_TRUE(aligned16(p));
                EXPECT_EQ(CMemoryPool::tag(p), c);
                for (uint64_t i = 0; i < size; ++i)
                    damaged += p[i] != t + 1;
            }
        }
        EXPECT_EQ(distinct.size(), size_t(kThreads * kEach));
        EXPECT_EQ(damaged, 0);
        const CMemoryPool::ClassState after = CMemoryPool::inspectClass(c);
        EXPECT_EQ(after.blocksInChunks - after.freeBlocks,
                  before.blocksInChunks - before.freeBlocks + size_t(kThreads * kEach));
        for (auto& list : taken)
            for (unsigned char* p : list)
                CMemoryPool::free(p);
        for (void* p : drained)
            CMemoryPool::free(p);
        const CMemoryPool::ClassState end = CMemoryPool::inspectClass(c);
        EXPECT_EQ(end.blocksInChunks - end.freeBlocks, before.blocksInChunks - before.freeBlocks - drained.size());
    }
}

#if BRM_ASAN
// Blocks of a chunk not carved yet are unaddressable like free ones: a
// stray write into the rest of a new chunk is reported.
TEST(CMemoryPoolDeathTest, UncarvedBlocksAreUnaddressable) {
    const unsigned c = 150;
    const uint64_t size = CMemoryPool::classBlockSize(c);
    std::vector<void*> drained;
    unsigned char* first = nullptr;
    // Refills until one leaves blocks (the first chunk of a class has one).
    do {
        while (CMemoryPool::inspectClass(c).freeBlocks > 0)
            drained.push_back(CMemoryPool::alloc(size));
        if (first)
            drained.push_back(first);
        first = static_cast<unsigned char*>(CMemoryPool::alloc(size));
        ASSERT_EQ(CMemoryPool::inspectClass(c).newestChunkFirstBlock, first);
    } while (CMemoryPool::inspectClass(c).freeBlocks == 0);
    unsigned char* second = first + size + 16;
    EXPECT_TRUE(__asan_address_is_poisoned(second));
    EXPECT_TRUE(__asan_address_is_poisoned(second - 1)) << "its tag is not written yet";
    EXPECT_DEATH(
        {
            volatile unsigned char* p = second + 8;
            *p = 1;
        },
        "use-after-poison");
    // Carved, it is a live block like any other.
    EXPECT_EQ(CMemoryPool::alloc(size), second);
    EXPECT_FALSE(__asan_address_is_poisoned(second - 1));
    EXPECT_EQ(CMemoryPool::tag(second), c);
    std::memset(second, 7, size);
    CMemoryPool::free(second);
    CMemoryPool::free(first);
    for (void* p : drained)
        CMemoryPool::free(p);
}
#endif

TEST(CMemoryPoolDeathTest, HeapExhaustionAbortsWithAMessage) {
    EXPECT_DEATH(CMemoryPool::alloc(UINT64_MAX - 8), "out of memory");
}

#if BRM_ASAN
// Under AddressSanitizer released pool blocks and the slot behind each block
// are unaddressable, as freed and overrun heap memory would be.
TEST(CMemoryPoolDeathTest, SanitizerSeesPoolMisuse) {
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile unsigned char*>(CMemoryPool::alloc(40));
            CMemoryPool::free(const_cast<unsigned char*>(p));
            p[20] = 1;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile unsigned char*>(CMemoryPool::alloc(48));
            p[48] = 1;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile unsigned char*>(CMemoryPool::alloc(5000));
            p[5000] = 1; // inside the C-heap allocation, past the block
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            void* p = CMemoryPool::alloc(64);
            CMemoryPool::free(p);
            CMemoryPool::free(p);
        },
        "released twice");
    EXPECT_DEATH(
        {
            CMemoryPool::releaseKept();
            auto* p = static_cast<volatile unsigned char*>(CMemoryPool::alloc(100000));
            CMemoryPool::free(const_cast<unsigned char*>(p)); // kept, not given back
            p[50000] = 1;
        },
        "use-after-poison");
}
#endif

// Large heap blocks (request plus header at most 8 MiB) are taken at a
// power of two (8 KiB at least) and kept when released, so the next request
// of that size needs no C heap; larger ones go back at once. A kept block
// serves any request of its size with the request's own capacity and tail.
TEST(CMemoryPool, LargeHeapBlocksAreKeptForTheNextRequestOfTheirSize) {
    struct Case {
        uint64_t first, second; ///< two requests; the second after the first's release
        bool kept;
    };
    const Case cases[] = {
        {4081, 5000, true},        // both 8 KiB
        {32000, 20000, true},      // both 32 KiB (32000 + header still fits)
        {40000, 60000, true},      // both 64 KiB
        {100000, 70000, true},     // both 128 KiB
        {5000000, 8000000, true},  // both 8 MiB
        {9000000, 9000000, false}, // above 8 MiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        CMemoryPool::releaseKept();
        auto* p = static_cast<unsigned char*>(CMemoryPool::alloc(c.first));
        std::memset(p, 0x11, c.first);
        brm::test::AllocCounter released;
        CMemoryPool::free(p);
        EXPECT_EQ(released.releases(), c.kept ? 0u : 1u);
        const uint64_t keptBytes = CMemoryPool::keptBytes();
        if (c.kept) {
            EXPECT_GE(keptBytes, c.first + 25);
            EXPECT_LT(keptBytes, std::max<uint64_t>(2 * (c.first + 25), 8192));
#if BRM_ASAN
            EXPECT_TRUE(__asan_address_is_poisoned(p)) << "a kept block is unaddressable";
            EXPECT_TRUE(__asan_address_is_poisoned(p + c.first - 1));
#endif
        } else {
            EXPECT_EQ(keptBytes, 0u);
        }

        const CMemoryPool::HeapTakes before = CMemoryPool::heapTakes();
        brm::test::AllocCounter taken;
        auto* q = static_cast<unsigned char*>(CMemoryPool::alloc(c.second));
        const size_t allocations = taken.count();
        EXPECT_EQ(allocations, c.kept ? 0u : 1u);
        EXPECT_EQ(CMemoryPool::heapTakes().heapBlocks, before.heapBlocks + (c.kept ? 0u : 1u));
        ASSERT_TRUE(aligned16(q));
        EXPECT_EQ(q[-1], 255);
        EXPECT_EQ(CMemoryPool::capacity(q), c.second);
        if (c.kept) {
            EXPECT_EQ(q, p) << "the kept block comes back";
        }
        std::memset(q, 0x22, c.second); // the whole request is usable
#if BRM_ASAN
        EXPECT_TRUE(__asan_address_is_poisoned(q + c.second)) << "past the request is unaddressable";
#endif
        CMemoryPool::free(q);
    }
    CMemoryPool::releaseKept();
    EXPECT_EQ(CMemoryPool::keptBytes(), 0u);
}

// At most 16 MiB in all and eight blocks of a size are kept; the rest goes
// back to the C heap.
TEST(CMemoryPool, KeptBlocksStayWithinTheirBudgetAndSlots) {
    struct Case {
        uint64_t size;
        int blocks;
        size_t keptCount;
    };
    const Case cases[] = {
        {5000000, 3, 2}, // 8 MiB each: two fill the budget
        {40000, 10, 8},  // 64 KiB each: eight slots
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CMemoryPool::releaseKept();
        std::vector<void*> blocks;
        for (int i = 0; i < c.blocks; ++i)
            blocks.push_back(CMemoryPool::alloc(c.size));
        brm::test::AllocCounter counter;
        for (void* b : blocks)
            CMemoryPool::free(b);
        const size_t releases = counter.releases();
        EXPECT_EQ(releases, size_t(c.blocks) - c.keptCount);
        const uint64_t kept = CMemoryPool::keptBytes();
        EXPECT_LE(kept, uint64_t(16) << 20);
        EXPECT_EQ(kept % c.keptCount, 0u);
        counter.reset();
        for (int i = 0; i < c.blocks; ++i)
            blocks[size_t(i)] = CMemoryPool::alloc(c.size);
        EXPECT_EQ(counter.count(), size_t(c.blocks) - c.keptCount) << "the kept ones come back first";
        for (void* b : blocks)
            CMemoryPool::free(b);
    }
    CMemoryPool::releaseKept();
}

// Large blocks stocked ahead (CMemoryPool::stockLarge, within a size's
// slots) serve that many requests of their size without the C heap, as a
// size class's stock does; the next goes to the C heap. A tally counts the
// large blocks taken per size.
TEST(CMemoryPool, StockedLargeBlocksServeTheirSizeWithoutTheHeapAndTalliesCountThem) {
    struct Case {
        uint64_t size;
        unsigned shift; ///< the kept size, 2^shift bytes (0: none)
        int32_t asked, stocked;
    };
    const Case cases[] = {
        {4081, 13, 3, 3},    // a change list's block of 256 nodes
        {16384, 15, 3, 3},   // 16 KiB and the header: 32 KiB
        {100000, 17, 10, 8}, // eight slots per size
        {9000000, 0, 3, 0},  // above 8 MiB: never kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CMemoryPool::releaseKept();
        ASSERT_EQ(CMemoryPool::largeShiftOf(c.size), c.shift);
        CMemoryPool::stockLarge(c.shift, c.asked);
        EXPECT_EQ(CMemoryPool::keptBlocks(c.shift), c.stocked);
        EXPECT_EQ(CMemoryPool::keptBytes(), uint64_t(c.stocked) << c.shift);

        CMemoryPool::Tally tally;
        ASSERT_TRUE(CMemoryPool::startTally(&tally));
        std::vector<unsigned char*> blocks;
        blocks.reserve(size_t(c.stocked) + 1);
        brm::test::AllocCounter counter;
        for (int32_t i = 0; i < c.stocked; ++i)
            blocks.push_back(static_cast<unsigned char*>(CMemoryPool::alloc(c.size)));
        EXPECT_EQ(counter.count(), 0u) << "a stocked block came from the C heap";
        blocks.push_back(static_cast<unsigned char*>(CMemoryPool::alloc(c.size)));
        EXPECT_EQ(counter.count(), 1u);
        CMemoryPool::stopTally();
        EXPECT_EQ(tally.heapBlocks, c.stocked + 1);
        for (unsigned i = 0; i < CMemoryPool::kLargeSizes; ++i)
            EXPECT_EQ(tally.largeTaken[i], c.shift == CMemoryPool::kLargeMinShift + i ? c.stocked + 1 : 0) << i;
        for (unsigned char* p : blocks) {
            std::memset(p, 0x33, c.size);
            CMemoryPool::free(p);
        }
    }
    CMemoryPool::releaseKept();
}

// A take from the stock serves a large request from the kept blocks of its
// size alone: as many as were stocked, then null, never the C heap; a size
// class's request is a reserved take.
TEST(CMemoryPool, AStockTakeServesLargeRequestsFromKeptBlocksOnly) {
    CMemoryPool::releaseKept();
    constexpr uint64_t kLarge = 12000; // kept at 16 KiB
    const unsigned shift = CMemoryPool::largeShiftOf(kLarge);
    CMemoryPool::stockLarge(shift, 2);
    std::vector<unsigned char*> blocks;
    blocks.reserve(8);
    {
        brm::test::AllocCounter counter;
        while (void* p = CMemoryPool::allocFromStock(kLarge))
            blocks.push_back(static_cast<unsigned char*>(p));
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_EQ(blocks.size(), 2u);
    for (unsigned char* p : blocks) {
        EXPECT_EQ(CMemoryPool::tag(p), CMemoryPool::kHeapTag);
        EXPECT_GE(CMemoryPool::capacity(p), kLarge);
        std::memset(p, 0x5a, kLarge);
        CMemoryPool::free(p); // kept again
    }
    EXPECT_EQ(CMemoryPool::keptBlocks(shift), 2);
    CMemoryPool::topUp(CMemoryPool::sizeClassOf(100), 1);
    void* small = CMemoryPool::allocFromStock(100);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(CMemoryPool::tag(small), CMemoryPool::sizeClassOf(100));
    CMemoryPool::free(small);
    CMemoryPool::releaseKept();
}

// A paused tally leaves out what its thread takes and releases meanwhile,
// and counts on from where it stood once resumed.
TEST(CMemoryPool, APausedTallyLeavesOutWhatItsThreadTakesMeanwhile) {
    const unsigned c = CMemoryPool::sizeClassOf(200);
    CMemoryPool::Tally tally;
    CMemoryPool::prepareTally(&tally, 64);
    ASSERT_TRUE(CMemoryPool::startTally(&tally));
    void* before = CMemoryPool::alloc(200);
    EXPECT_EQ(CMemoryPool::pauseTally(), &tally);
    EXPECT_EQ(CMemoryPool::runningTally(), nullptr);
    void* meanwhile[3] = {CMemoryPool::alloc(200), CMemoryPool::alloc(200), CMemoryPool::alloc(200)};
    CMemoryPool::free(meanwhile[0]);
    CMemoryPool::resumeTally(&tally);
    EXPECT_EQ(CMemoryPool::runningTally(), &tally);
    void* after = CMemoryPool::alloc(200);
    CMemoryPool::free(meanwhile[1]); // taken while paused: does not count down
    CMemoryPool::free(before);
    CMemoryPool::stopTally();
    EXPECT_EQ(tally.peak[c], 2);
    EXPECT_EQ(tally.inUse[c], 1);
    EXPECT_EQ(CMemoryPool::pauseTally(), nullptr) << "nothing runs";
    CMemoryPool::resumeTally(nullptr);
    EXPECT_EQ(CMemoryPool::runningTally(), nullptr);
    CMemoryPool::free(meanwhile[2]);
    CMemoryPool::free(after);
    CMemoryPool::discardTally(&tally);
}

// Threads taking and releasing large blocks of every kept size at once each
// get a block no other thread holds (each writes its own byte over the whole
// request and finds it intact), and the kept bytes stay within the budget.
TEST(CMemoryPool, ThreadsShareKeptBlocksWithoutSharingABlock) {
    CMemoryPool::releaseKept();
    constexpr int kThreads = 4;
    std::atomic<int> damaged{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &damaged] {
            std::mt19937 random(uint32_t(t) + 1);
            std::uniform_int_distribution<int> shift(15, 21);
            const unsigned char mark = static_cast<unsigned char>(0x40 + t);
            for (int i = 0; i < 400; ++i) {
                const uint64_t size = (uint64_t(1) << shift(random)) + uint64_t(random() % 20000);
                auto* p = static_cast<unsigned char*>(CMemoryPool::alloc(size));
                p[0] = mark;
                p[size / 2] = mark;
                p[size - 1] = mark;
                std::this_thread::yield();
                if (p[0] != mark || p[size / 2] != mark || p[size - 1] != mark)
                    damaged.fetch_add(1);
                CMemoryPool::free(p);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_LE(CMemoryPool::keptBytes(), uint64_t(16) << 20);
    CMemoryPool::releaseKept();
}

// A tally counts the blocks its work takes from their take to their release:
// releases of blocks taken before it (the chain a switch replaces) do not
// count down, so its peak is what the work held at most however much went
// back meanwhile. Churn inside it does not pile up, blocks taken on another
// thread are not counted, and thousands of blocks at once are tracked.
TEST(CMemoryPool, ATallyCountsWhatItsWorkHeldWhateverWentBackMeanwhile) {
    constexpr uint64_t kSize = 1000;
    const unsigned c = CMemoryPool::sizeClassOf(kSize);
    struct Case {
        const char* name;
        int heldBefore;    // blocks taken before the tally
        int releasedFirst; // of those, released inside it first
        int taken;         // then taken inside it
        int releasedAgain; // of those taken inside it, released at the end
        int churn;         // a block taken and released that often
        int peak;
        int inUse;
    };
    const Case cases[] = {
        {"earlier blocks go back, new ones come", 40, 40, 25, 0, 0, 25, 25},
        {"more go back than come", 60, 60, 10, 10, 0, 10, 0},
        {"churn does not pile up", 0, 0, 0, 0, 1000, 1, 0},
        {"some of each go back", 30, 20, 30, 10, 5, 31, 20},
        {"thousands at once", 0, 0, 5000, 5000, 0, 5000, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<void*> before, inside;
        for (int i = 0; i < k.heldBefore; ++i)
            before.push_back(CMemoryPool::alloc(kSize));
        CMemoryPool::Tally tally;
        CMemoryPool::startTally(&tally);
        for (int i = 0; i < k.releasedFirst; ++i)
            CMemoryPool::free(before[size_t(i)]);
        for (int i = 0; i < k.taken; ++i)
            inside.push_back(CMemoryPool::alloc(kSize));
        for (int i = 0; i < k.churn; ++i)
            CMemoryPool::free(CMemoryPool::alloc(kSize));
        // Another thread's blocks are not counted, taken or released here.
        std::vector<void*> elsewhere;
        std::thread([&elsewhere] {
            for (int i = 0; i < 50; ++i)
                elsewhere.push_back(CMemoryPool::alloc(kSize));
        }).join();
        for (void* b : elsewhere)
            CMemoryPool::free(b);
        for (int i = 0; i < k.releasedAgain; ++i)
            CMemoryPool::free(inside[size_t(i)]);
        CMemoryPool::stopTally();
        EXPECT_EQ(tally.peak[c], k.peak);
        EXPECT_EQ(tally.inUse[c], k.inUse);
        EXPECT_EQ(tally.taken, nullptr);
        for (size_t i = size_t(k.releasedFirst); i < before.size(); ++i)
            CMemoryPool::free(before[i]);
        for (size_t i = size_t(k.releasedAgain); i < inside.size(); ++i)
            CMemoryPool::free(inside[i]);
    }
}

// A prepared tally (the audio thread's): started, stopped and reset again
// and again without a C-heap call, counting as an unprepared one does;
// blocks beyond its set stay counted as taken (high, never low).
TEST(CMemoryPool, APreparedTallyRunsWithoutTheHeapAndErrsHighWhenItsSetIsFull) {
    constexpr uint64_t kSize = 1200;
    const unsigned c = CMemoryPool::sizeClassOf(kSize);
    CMemoryPool::topUp(c, 400);
    CMemoryPool::Tally tally;
    CMemoryPool::prepareTally(&tally, 64); // a set of 128 slots, full at 64
    ASSERT_NE(tally.taken, nullptr);
    struct Round {
        const char* name;
        int taken;
        int released;
        int peak;  // expected
        int inUse; // expected
    };
    const Round rounds[] = {
        {"within the set", 40, 30, 40, 10},
        {"beyond the set: the excess stays counted", 150, 150, 150, 86},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.name);
        std::vector<void*> blocks;
        blocks.reserve(size_t(r.taken));
        brm::test::AllocCounter counter;
        ASSERT_TRUE(CMemoryPool::startTally(&tally));
        EXPECT_FALSE(CMemoryPool::startTally(&tally)); // one per thread
        EXPECT_EQ(CMemoryPool::runningTally(), &tally);
        for (int i = 0; i < r.taken; ++i)
            blocks.push_back(CMemoryPool::alloc(kSize));
        for (int i = 0; i < r.released; ++i)
            CMemoryPool::free(blocks[size_t(i)]);
        CMemoryPool::stopTally();
        EXPECT_EQ(CMemoryPool::runningTally(), nullptr);
        EXPECT_NE(tally.taken, nullptr); // kept for the next start
        EXPECT_EQ(tally.peak[c], r.peak);
        EXPECT_EQ(tally.inUse[c], r.inUse);
        CMemoryPool::resetTally(&tally);
        EXPECT_EQ(counter.count(), 0u);
        EXPECT_EQ(counter.releases(), 0u);
        EXPECT_EQ(tally.peak[c], 0);
        for (size_t i = size_t(r.released); i < blocks.size(); ++i)
            CMemoryPool::free(blocks[i]);
    }
    CMemoryPool::discardTally(&tally);
    EXPECT_EQ(tally.taken, nullptr);
}

TEST(CMemoryPool, AReservedTakeNeverEntersTheHeapAndEndsWhenTheClassIsEmpty) {
    // A class nothing else in this program uses: 3,808-byte blocks.
    constexpr uint64_t kSize = 3800;
    const unsigned c = CMemoryPool::sizeClassOf(kSize);
    CMemoryPool::topUp(c, 5);
    std::vector<void*> taken;
    taken.reserve(100000);
    {
        brm::test::AllocCounter counter;
        // Everything the class holds, then null: no refill.
        for (int i = 0; i < 100000; ++i) {
            void* p = CMemoryPool::allocReserved(kSize);
            if (!p)
                break;
            taken.push_back(p);
        }
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_GE(taken.size(), 5u);
    EXPECT_LT(taken.size(), 100000u);
    EXPECT_EQ(CMemoryPool::allocReserved(kSize), nullptr);
    EXPECT_EQ(CMemoryPool::allocReserved(CMemoryPool::kLargestClassBlock + 1), nullptr);
    for (void* p : taken)
        CMemoryPool::free(p);
    // What another thread reserves, a reserved take finds.
    taken.clear();
    while (void* p = CMemoryPool::allocReserved(kSize))
        taken.push_back(p);
    CMemoryPool::topUp(c, 3);
    void* again = CMemoryPool::allocReserved(kSize);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(CMemoryPool::tag(again), c);
    CMemoryPool::free(again);
    for (void* p : taken)
        CMemoryPool::free(p);
}
} // namespace c_memory_pool_test
