#include "Core/Base/CMemoryPool.h"

#include "Platform/CriticalSection.h"
#include "Platform/LockFreeStack.h"
#include "Platform/Sanitizers.h"
#include "Platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#if BRM_ASAN
#include <sanitizer/asan_interface.h>
#define BRM_POOL_POISON 1
#endif

namespace brm {

using platform::CriticalSection;
using platform::LockFreeStack;

// One record per size class. Pool blocks of class c are laid out in chunks
// with a stride of 16·(c + 2): the block, then one 16-byte slot whose last
// byte is the next block's tag.
//
// A refill hands out the first block of its new chunk and leaves the rest
// uncarved: alloc takes free-list blocks first, then carves the newest
// chunk from its front (one 16-byte compare-and-swap of the pair {next
// uncarved block, end of the chunk's blocks}), writing each block's tag as it
// goes. A chunk's pages thus become resident as its
// blocks are used, not all at the refill. Only the newest chunk is carved:
// a refill installs a chunk once the one before is carved to its end.
class alignas(64) CMemoryPool::CSizeClass {
public:
    CriticalSection section;              // serialises refills of this class
    int32_t chunkLimit = 0;               // most blocks one refill makes
    int32_t stride = 0;                   // bytes from one block to the next
    uint8_t classIndex = 0;               // tag written before each block
    LockFreeStack freeList;               // free blocks; link in their first 8 bytes
    std::atomic<int32_t> freeCount{0};    // blocks on the free list (a relaxed count: stock's measure)
    int32_t blocksPerNextChunk = 1;       // 1, 2, 4 … chunkLimit
    unsigned char* newestChunk = nullptr; // chain of every chunk, newest first
    size_t blocksMade = 0;                // blocks of all chunks (diagnostics)
    // The newest chunk's next uncarved block and the end of its blocks
    // (first block + blocks × stride), replaced as one 16-byte word: a
    // carver that read a torn pair fails its exchange and reads again.
    struct alignas(16) Carve {
        unsigned char* next = nullptr;
        unsigned char* end = nullptr;
    };
    Carve carve;

    Carve loadCarve() const {
        Carve c;
        c.next = __atomic_load_n(&carve.next, __ATOMIC_ACQUIRE);
        c.end = __atomic_load_n(&carve.end, __ATOMIC_ACQUIRE);
        return c;
    }
    // One cmpxchg16b; on failure `seen` receives the current pair.
    bool exchangeCarve(Carve& seen, Carve desired) {
        using Raw = unsigned __int128 __attribute__((may_alias));
        auto raw = [](Carve c) {
            return Raw(reinterpret_cast<uintptr_t>(c.next)) | (Raw(reinterpret_cast<uintptr_t>(c.end)) << 64);
        };
        const Raw expected = raw(seen);
        const Raw previous = __sync_val_compare_and_swap(reinterpret_cast<Raw*>(&carve), expected, raw(desired));
        if (previous == expected)
            return true;
        seen.next = reinterpret_cast<unsigned char*>(uintptr_t(uint64_t(previous)));
        seen.end = reinterpret_cast<unsigned char*>(uintptr_t(uint64_t(previous >> 64)));
        return false;
    }

    uint64_t blockSize() const { return uint64_t(stride) - 16; }
};

namespace {

constexpr unsigned kHeaderReach = 10; // a block starts at least this far into its allocation
constexpr size_t kOverhead = 25;      // bytes a chunk or heap block takes beyond its payload

[[noreturn]] void outOfMemory(uint64_t bytes) {
    std::fprintf(stderr, "brm: out of memory: the C heap refused %llu bytes\n", static_cast<unsigned long long>(bytes));
    std::abort();
}

[[noreturn]] void corruptBlock(const void* block, const char* what) {
    std::fprintf(stderr, "brm: memory pool: %s (block %p)\n", what, block);
    std::abort();
}

// The lowest 16-byte-aligned address at least kHeaderReach bytes past start.
unsigned char* firstBlockOf(unsigned char* start) {
    uintptr_t a = reinterpret_cast<uintptr_t>(start) + kHeaderReach;
    return start + ((a + 15) & ~uintptr_t(15)) - reinterpret_cast<uintptr_t>(start);
}

// Under AddressSanitizer the pool marks the bodies of free blocks (all but
// the 8-byte link), the first half of each block's trailing slot and the
// bytes of a heap block's allocation past its requested size as
// unaddressable, so use after free, double free and small overruns of pool
// blocks are reported like those of plain heap blocks.
#ifdef BRM_POOL_POISON
void markTaken(void* block, uint64_t size) {
    ASAN_UNPOISON_MEMORY_REGION(static_cast<unsigned char*>(block) + 8, size - 8);
}
void markReleased(void* block, uint64_t size) {
    unsigned char* p = static_cast<unsigned char*>(block);
    if (__asan_address_is_poisoned(p + 8))
        corruptBlock(block, "block released twice");
    ASAN_POISON_MEMORY_REGION(p + 8, size - 8);
}
void markTrailingSlot(void* block, uint64_t size) {
    ASAN_POISON_MEMORY_REGION(static_cast<unsigned char*>(block) + size, 8);
}
void markHeapTail(unsigned char* block, uint64_t size, unsigned char* end) {
    ASAN_POISON_MEMORY_REGION(block + size, size_t(end - (block + size)));
}
#else
inline void markTaken(void*, uint64_t) {}
inline void markReleased(void*, uint64_t) {}
inline void markTrailingSlot(void*, uint64_t) {}
inline void markHeapTail(unsigned char*, uint64_t, unsigned char*) {}
#endif

// Large heap blocks kept for reuse. An instance's teardown releases a few
// megabytes of large blocks (its kernel's step buffers among them) at once;
// handed to the C heap, they shrink its top or unmap, and the next instance
// takes fresh pages again, one page fault each (most of a further
// instance's resume and close on a plain glibc heap); and a large block the
// audio thread takes or releases (a change list's node block of 256 nodes
// and more) must not reach the C heap. So a heap block whose allocation
// (request plus header) is at most 8 MiB is taken rounded up to a power of
// two (8 KiB at least), and at release parked in one of a few slots of its
// size (atomic pointers, no lock, no link written into the block), up to
// 16 MiB in all; the next request of that size takes it back without the C
// heap. What does not fit goes back to the C heap as before. stockLarge
// parks new blocks of a size ahead, off the audio thread.
constexpr unsigned kKeptMinShift = CMemoryPool::kLargeMinShift; // 8 KiB
constexpr unsigned kKeptMaxShift = CMemoryPool::kLargeMaxShift; // 8 MiB
constexpr unsigned kKeptSlots = CMemoryPool::kLargeSlots;       // per size
constexpr uint64_t kKeptBudget = uint64_t(16) << 20;

struct KeptBlocks {
    std::atomic<unsigned char*> slots[kKeptMaxShift - kKeptMinShift + 1][kKeptSlots] = {};
    std::atomic<uint64_t> bytes{0};
};
constinit KeptBlocks g_kept;

// The cache a CacheScope holds: per size class a plain stack of free blocks
// (linked through their first 8 bytes, as on the free lists), read and
// written only by the thread whose token is in `owner`. Taking and handing
// back `owner` (acquire, release) orders one holder's writes before the
// next's reads. The owner word has a line of its own: every alloc and free
// reads it, on every thread, and it changes only when a scope starts or
// ends.
struct alignas(64) OwnerCache {
    std::atomic<uintptr_t> owner{0};
    alignas(64) int32_t depth = 0; // nested scopes of the holder
    uint64_t bytes = 0;            // bytes of the blocks held
    void* heads[CMemoryPool::kClassCount] = {};
    uint32_t counts[CMemoryPool::kClassCount] = {};
};
constinit OwnerCache g_cache;

// The 255 class records. They are constant-initialised, so the pool works
// before any dynamic initialiser of the program has run. The destructor is
// the tear-down: init_priority makes this the first object registered for
// destruction, hence the last destroyed, after every other static object
// that may still release pool blocks. The chunk chains keep every chunk
// reachable until then, so leak checkers see no leak.
struct PoolRecords {
    CMemoryPool::CSizeClass classes[CMemoryPool::kClassCount];

    constexpr PoolRecords() {
        for (unsigned c = 0; c < CMemoryPool::kClassCount; ++c) {
            CMemoryPool::CSizeClass& r = classes[c];
            r.classIndex = uint8_t(c);
            r.stride = int32_t(16 * (c + 2));
            r.blocksPerNextChunk = 1;
            r.chunkLimit = r.stride >= 2048 ? 64 : 128;
        }
    }

    ~PoolRecords() {
        for (auto& size : g_kept.slots)
            for (auto& slot : size)
                std::free(slot.exchange(nullptr, std::memory_order_acquire));
        for (unsigned c = CMemoryPool::kClassCount; c-- > 0;) {
            CMemoryPool::CSizeClass& r = classes[c];
            r.freeList.flush();
            r.freeCount.store(0, std::memory_order_relaxed);
            g_cache.heads[c] = nullptr;
            g_cache.counts[c] = 0;
            unsigned char* chunk = r.newestChunk;
            r.newestChunk = nullptr;
            while (chunk) {
                unsigned char* previous;
                std::memcpy(&previous, chunk, sizeof previous);
                std::free(chunk);
                chunk = previous;
            }
        }
        g_cache.bytes = 0;
    }
};

__attribute__((init_priority(101))) constinit PoolRecords g_pool;

// True when the calling thread holds the cache: one relaxed load, and the
// thread's token only while some thread holds it.
inline bool holdsCache() {
    const uintptr_t owner = g_cache.owner.load(std::memory_order_relaxed);
    return owner != 0 && owner == platform::currentThreadToken();
}

// A block of class c from the held cache, or null when it has none.
void* takeCached(unsigned c, uint64_t blockSize) {
    void* p = g_cache.heads[c];
    if (p == nullptr)
        return nullptr;
    void* next;
    std::memcpy(&next, p, sizeof next);
    g_cache.heads[c] = next;
    --g_cache.counts[c];
    g_cache.bytes -= blockSize;
    __builtin_prefetch(next, 1, 3);
    markTaken(p, blockSize);
    return p;
}

// Keeps a released block of class c in the held cache; false when the
// cache is full.
bool keepCached(unsigned c, void* p, uint64_t blockSize) {
    if (g_cache.bytes + blockSize > CMemoryPool::kCacheBudget)
        return false;
    std::memcpy(p, &g_cache.heads[c], sizeof(void*));
    g_cache.heads[c] = p;
    ++g_cache.counts[c];
    g_cache.bytes += blockSize;
    return true;
}

// Takes from the C heap, for CMemoryPool::heapTakes.
constinit std::atomic<uint64_t> g_refills{0};
constinit std::atomic<uint64_t> g_heapBlocks{0};

// The power of two a heap block of n requested bytes is kept at, or 0 when
// blocks of that size are not kept.
unsigned keptShiftOf(uint64_t n) {
    if (n > (uint64_t(1) << kKeptMaxShift) - kOverhead)
        return 0;
    const unsigned shift = unsigned(64 - __builtin_clzll(n + kOverhead - 1)); // ceil(log2(n + kOverhead))
    return shift >= kKeptMinShift ? shift : kKeptMinShift;
}

// A kept block of 2^shift bytes, or null.
unsigned char* takeKept(unsigned shift) {
    for (auto& slot : g_kept.slots[shift - kKeptMinShift]) {
        if (slot.load(std::memory_order_relaxed) == nullptr)
            continue;
        if (unsigned char* start = slot.exchange(nullptr, std::memory_order_acquire)) {
            g_kept.bytes.fetch_sub(uint64_t(1) << shift, std::memory_order_relaxed);
#ifdef BRM_POOL_POISON
            ASAN_UNPOISON_MEMORY_REGION(start, size_t(1) << shift);
#endif
            return start;
        }
    }
    return nullptr;
}

// Parks the allocation at `start` (2^shift bytes); false when the budget or
// the slots of its size are full.
bool keep(unsigned char* start, unsigned shift) {
    const uint64_t size = uint64_t(1) << shift;
    if (g_kept.bytes.fetch_add(size, std::memory_order_relaxed) + size > kKeptBudget) {
        g_kept.bytes.fetch_sub(size, std::memory_order_relaxed);
        return false;
    }
#ifdef BRM_POOL_POISON
    // Unaddressable while parked; poisoned before it is published, since a
    // taker unpoisons it.
    ASAN_POISON_MEMORY_REGION(start, size_t(size));
#endif
    for (auto& slot : g_kept.slots[shift - kKeptMinShift]) {
        unsigned char* expected = nullptr;
        if (slot.load(std::memory_order_relaxed) == nullptr &&
            slot.compare_exchange_strong(expected, start, std::memory_order_release, std::memory_order_relaxed))
            return true;
    }
    g_kept.bytes.fetch_sub(size, std::memory_order_relaxed);
    return false;
}

// Takes a heap block of n bytes (n > 4080). Null only when the C heap
// refuses and abortOnFailure is false, or, with keptOnly, when no kept block
// of the size is there (the C heap is not asked then).
void* heapAlloc(uint64_t n, bool abortOnFailure, bool keptOnly = false) {
    unsigned char* start = nullptr;
    const unsigned shift = keptShiftOf(n);
    size_t allocation = 0;
    if (shift != 0) {
        allocation = size_t(1) << shift;
        start = takeKept(shift);
    } else if (n <= SIZE_MAX - kOverhead) {
        allocation = size_t(n) + kOverhead;
    }
    if (!start && keptOnly)
        return nullptr;
    if (!start && allocation != 0) {
        g_heapBlocks.fetch_add(1, std::memory_order_relaxed);
        start = static_cast<unsigned char*>(std::malloc(allocation));
    }
    if (!start) {
        if (!abortOnFailure)
            return nullptr;
        outOfMemory(n);
    }
    // Each of the first 16 bytes holds its own offset, so the byte 10 before
    // the block tells how far back the allocation starts.
    for (unsigned i = 0; i < 16; ++i)
        start[i] = static_cast<unsigned char>(i);
    unsigned char* p = firstBlockOf(start);
    std::memcpy(p - 9, &n, sizeof n); // little-endian, unaligned
    p[-1] = CMemoryPool::kHeapTag;
    markHeapTail(p, n, start + allocation);
    return p;
}

// Takes a free block. The next pop of the class reads the link of the block
// now on top, which was mostly released long before and has left the cache;
// its line is fetched now, while the caller works on this block. The header
// was just exchanged, so reading the new top costs nothing, and a prefetch
// never faults: a top another thread takes meanwhile is merely fetched in
// vain.
void* popBlock(CMemoryPool::CSizeClass& sc) {
    void* p = sc.freeList.pop();
    if (p) {
        sc.freeCount.fetch_sub(1, std::memory_order_relaxed);
        __builtin_prefetch(sc.freeList.peek(), 1, 3);
        markTaken(p, sc.blockSize());
    }
    return p;
}

// Carves the next block of the newest chunk and tags it; null when the
// chunk is carved to its end (or no chunk was made yet).
void* carveBlock(CMemoryPool::CSizeClass& sc) {
    CMemoryPool::CSizeClass::Carve seen = sc.loadCarve();
    for (;;) {
        if (seen.next == nullptr || seen.next >= seen.end)
            return nullptr;
        if (sc.exchangeCarve(seen, {seen.next + sc.stride, seen.end}))
            break;
    }
    unsigned char* next = seen.next;
#ifdef BRM_POOL_POISON
    // The tag's half of the slot before the block, and the block.
    ASAN_UNPOISON_MEMORY_REGION(next - 8, size_t(sc.blockSize()) + 8);
#endif
    next[-1] = sc.classIndex;
    markTrailingSlot(next, sc.blockSize());
    return next;
}

// Makes a chunk for the class and returns its first block. A thread that
// finds another refill of the class under way keeps taking from the free list
// and the newest chunk instead of waiting, so it gets a block as soon as the
// refilling thread installs its chunk.
void* refill(CMemoryPool::CSizeClass& sc) {
    for (unsigned spins = 0; !sc.section.tryEnter(); ++spins) {
        if (void* p = popBlock(sc))
            return p;
        if (void* p = carveBlock(sc))
            return p;
        if (spins % 64 == 63)
            platform::yieldThread();
        else
            __builtin_ia32_pause();
    }
    // A refill that ran while this thread waited may have left blocks.
    if (void* p = carveBlock(sc)) {
        sc.section.leave();
        return p;
    }

    const int32_t k = sc.blocksPerNextChunk;
    const uint64_t size = sc.blockSize();
    const size_t bytes = size_t(k) * size_t(sc.stride) + kOverhead;
    g_refills.fetch_add(1, std::memory_order_relaxed);
    unsigned char* chunk = static_cast<unsigned char*>(std::malloc(bytes));
    if (!chunk)
        outOfMemory(bytes);
    std::memcpy(chunk, &sc.newestChunk, sizeof sc.newestChunk);
    sc.newestChunk = chunk;
    sc.blocksMade += size_t(k);

    unsigned char* first = firstBlockOf(chunk);
    first[-1] = sc.classIndex;
    markTrailingSlot(first, size);
    unsigned char* end = first + size_t(k) * size_t(sc.stride);
#ifdef BRM_POOL_POISON
    // Uncarved blocks and their slots are unaddressable until carved.
    ASAN_POISON_MEMORY_REGION(first + size, size_t(end - (first + size)));
#endif
    // The old chunk is carved to its end (a carver may still be taking its
    // last block: the exchange decides).
    CMemoryPool::CSizeClass::Carve seen = sc.loadCarve();
    while (!sc.exchangeCarve(seen, {first + sc.stride, end})) {
    }
    if (k < sc.chunkLimit)
        sc.blocksPerNextChunk = 2 * k;

    sc.section.leave();
    return first;
}

// Tallies: how many run on any thread (checked by every alloc and free),
// and this thread's.
constinit std::atomic<int32_t> g_talliesRunning{0};
constinit thread_local CMemoryPool::Tally* t_tally = nullptr;

} // namespace

// The blocks a tally saw taken and not yet released: an open-addressed set
// of addresses (linear probing, deletion by backward shift) in C-heap memory
// of its own, so it never takes from the classes it counts. A release counts
// down only for a block in it: a block taken before the tally (the chain a
// switch replaces, records of earlier frames) may go back meanwhile, and
// counting it would hide the blocks the tally's work took at that moment.
struct CMemoryPool::Tally::TakenSet {
    void** slots = nullptr;
    uint32_t mask = 0; // slot count - 1 (a power of two)
    uint32_t count = 0;
    bool fixed = false; // prepared: never grows, kept by stopTally
};

namespace {

uint32_t slotOf(const void* block, uint32_t mask) {
    uint64_t a = uint64_t(reinterpret_cast<uintptr_t>(block)) >> 4;
    a *= 0x9E3779B97F4A7C15ull;
    return uint32_t(a >> 32) & mask;
}

// Leaves the set as it was when it cannot grow (the C heap refused).
void insertTaken(CMemoryPool::Tally::TakenSet& set, void* block) {
    if (2 * (set.count + 1) > set.mask + 1 || set.slots == nullptr) {
        if (set.fixed)
            return;
        const uint32_t slots = set.slots == nullptr ? 4096 : 2 * (set.mask + 1);
        void** grown = static_cast<void**>(std::calloc(slots, sizeof(void*)));
        if (grown == nullptr)
            return;
        for (uint32_t i = 0; set.slots != nullptr && i <= set.mask; ++i) {
            if (void* b = set.slots[i]) {
                uint32_t j = slotOf(b, slots - 1);
                while (grown[j] != nullptr)
                    j = (j + 1) & (slots - 1);
                grown[j] = b;
            }
        }
        std::free(set.slots);
        set.slots = grown;
        set.mask = slots - 1;
    }
    uint32_t i = slotOf(block, set.mask);
    while (set.slots[i] != nullptr)
        i = (i + 1) & set.mask;
    set.slots[i] = block;
    ++set.count;
}

bool eraseTaken(CMemoryPool::Tally::TakenSet& set, const void* block) {
    if (set.slots == nullptr)
        return false;
    uint32_t i = slotOf(block, set.mask);
    while (set.slots[i] != block) {
        if (set.slots[i] == nullptr)
            return false;
        i = (i + 1) & set.mask;
    }
    // Backward shift: each later entry of the run moves into the gap when
    // its home slot is not between the gap and itself.
    uint32_t gap = i;
    for (uint32_t j = (i + 1) & set.mask; set.slots[j] != nullptr; j = (j + 1) & set.mask) {
        const uint32_t home = slotOf(set.slots[j], set.mask);
        if (((j - home) & set.mask) >= ((j - gap) & set.mask)) {
            set.slots[gap] = set.slots[j];
            gap = j;
        }
    }
    set.slots[gap] = nullptr;
    --set.count;
    return true;
}

[[gnu::noinline]] void tallyTake(unsigned c, void* block, uint64_t size = 0) {
    CMemoryPool::Tally* t = t_tally;
    if (t == nullptr)
        return;
    if (c == CMemoryPool::kHeapTag) {
        ++t->heapBlocks;
        if (const unsigned shift = keptShiftOf(size); shift != 0)
            ++t->largeTaken[shift - kKeptMinShift];
        return;
    }
    // A block the set cannot hold stays counted as taken: the tally errs
    // high, never low.
    if (t->taken != nullptr)
        insertTaken(*t->taken, block);
    if (++t->inUse[c] > t->peak[c])
        t->peak[c] = t->inUse[c];
}

[[gnu::noinline]] void tallyRelease(unsigned c, const void* block) {
    CMemoryPool::Tally* t = t_tally;
    if (t == nullptr || c == CMemoryPool::kHeapTag || t->taken == nullptr)
        return;
    if (eraseTaken(*t->taken, block))
        --t->inUse[c];
}

inline bool talliesRunning() { return g_talliesRunning.load(std::memory_order_relaxed) != 0; }

} // namespace

bool CMemoryPool::startTally(Tally* tally) {
    if (tally == nullptr || t_tally != nullptr)
        return false;
    // Without its set (the C heap refused) the tally counts takes only. A
    // prepared set is the tally's own.
    if (tally->taken == nullptr || !tally->taken->fixed)
        tally->taken = static_cast<Tally::TakenSet*>(std::calloc(1, sizeof(Tally::TakenSet)));
    t_tally = tally;
    g_talliesRunning.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void CMemoryPool::stopTally() {
    Tally* t = t_tally;
    if (t == nullptr)
        return;
    t_tally = nullptr;
    g_talliesRunning.fetch_sub(1, std::memory_order_relaxed);
    if (t->taken != nullptr && !t->taken->fixed) {
        std::free(t->taken->slots);
        std::free(t->taken);
        t->taken = nullptr;
    }
}

const CMemoryPool::Tally* CMemoryPool::runningTally() { return t_tally; }

CMemoryPool::Tally* CMemoryPool::pauseTally() {
    Tally* t = t_tally;
    stopTally();
    return t;
}

void CMemoryPool::resumeTally(Tally* tally) {
    if (tally != nullptr)
        startTally(tally);
}

void CMemoryPool::prepareTally(Tally* tally, uint32_t blocks) {
    if (tally == nullptr)
        return;
    discardTally(tally);
    // Twice the blocks, rounded up to a power of two: the set fills to half.
    uint32_t slots = 64;
    while (slots < 2 * blocks && slots < (1u << 30))
        slots *= 2;
    auto* set = static_cast<Tally::TakenSet*>(std::calloc(1, sizeof(Tally::TakenSet)));
    void** table = set ? static_cast<void**>(std::calloc(slots, sizeof(void*))) : nullptr;
    if (table == nullptr) {
        std::free(set);
        outOfMemory(size_t(slots) * sizeof(void*));
    }
    set->slots = table;
    set->mask = slots - 1;
    set->fixed = true;
    tally->taken = set;
}

void CMemoryPool::resetTally(Tally* tally) {
    if (tally == nullptr)
        return;
    std::fill(std::begin(tally->inUse), std::end(tally->inUse), 0);
    std::fill(std::begin(tally->peak), std::end(tally->peak), 0);
    tally->heapBlocks = 0;
    std::fill(std::begin(tally->largeTaken), std::end(tally->largeTaken), 0);
    if (Tally::TakenSet* set = tally->taken; set != nullptr && set->slots != nullptr) {
        std::fill(set->slots, set->slots + set->mask + 1, nullptr);
        set->count = 0;
    }
}

void CMemoryPool::discardTally(Tally* tally) {
    if (tally == nullptr || tally->taken == nullptr)
        return;
    std::free(tally->taken->slots);
    std::free(tally->taken);
    tally->taken = nullptr;
}

void CMemoryPool::topUp(unsigned c, int32_t blocks) {
    if (c >= kClassCount || blocks <= 0)
        return;
    // Take them (the held cache, the free list, then the newest chunk, then
    // refills), chained through their first bytes, and give them all back
    // to the free list, never to the cache.
    void* chain = nullptr;
    for (int32_t i = 0; i < blocks; ++i) {
        void* p = alloc(classBlockSize(c));
        std::memcpy(p, &chain, sizeof chain);
        chain = p;
    }
    while (chain) {
        void* next;
        std::memcpy(&next, chain, sizeof next);
        releaseBlock(chain, false);
        chain = next;
    }
}

int32_t CMemoryPool::stockedBlocks(unsigned c) {
    if (c >= kClassCount)
        return 0;
    const CSizeClass& sc = g_pool.classes[c];
    const CSizeClass::Carve carve = sc.loadCarve();
    if (carve.next == nullptr || carve.next >= carve.end)
        return 0;
    return int32_t((carve.end - carve.next) / sc.stride);
}

int32_t CMemoryPool::freeBlocks(unsigned c) {
    if (c >= kClassCount)
        return 0;
    return std::max(g_pool.classes[c].freeCount.load(std::memory_order_relaxed), 0);
}

namespace {

// Whether class c holds a stock of `blocks`: that many uncarved, or half as
// many uncarved and twice as many free and uncarved together (the free
// list's blocks are shared with every thread and may be gone when the audio
// thread needs them, so they count at half, and half the stock stays
// uncarved, behind every free block).
bool isStocked(unsigned c, int32_t blocks) {
    const int32_t uncarved = CMemoryPool::stockedBlocks(c);
    return uncarved >= blocks ||
           (2 * int64_t(uncarved) >= blocks && int64_t(uncarved) + CMemoryPool::freeBlocks(c) >= 2 * int64_t(blocks));
}

} // namespace

void CMemoryPool::stock(unsigned c, int32_t blocks) {
    if (c >= kClassCount || blocks <= 0)
        return;
    if (isStocked(c, blocks))
        return;
    CSizeClass& sc = g_pool.classes[c];
    const int32_t made = blocks;
    // The chunk first, without the lock: a thread that runs dry meanwhile
    // and refills waits for no C heap call of this one.
    const size_t bytes = size_t(made) * size_t(sc.stride) + kOverhead;
    unsigned char* chunk = static_cast<unsigned char*>(std::malloc(bytes));
    if (!chunk)
        outOfMemory(bytes);
    // Its pages are touched here, so that the thread taking the blocks
    // (the audio thread, amid a structure change) meets no page fault.
    std::memset(chunk, 0, bytes);
    sc.section.enter();
    if (isStocked(c, blocks)) {
        // Another thread stocked the class meanwhile.
        sc.section.leave();
        std::free(chunk);
        return;
    }
    g_refills.fetch_add(1, std::memory_order_relaxed);
    std::memcpy(chunk, &sc.newestChunk, sizeof sc.newestChunk);
    sc.newestChunk = chunk;
    sc.blocksMade += size_t(made);
    unsigned char* first = firstBlockOf(chunk);
    unsigned char* end = first + size_t(made) * size_t(sc.stride);
#ifdef BRM_POOL_POISON
    ASAN_POISON_MEMORY_REGION(first - 8, size_t(end - (first - 8)));
#endif
    // Carvers that read the old pair fail their exchange and carve the new
    // chunk; the old chunk's uncarved rest is this thread's now.
    CSizeClass::Carve old = sc.loadCarve();
    while (!sc.exchangeCarve(old, {first, end})) {
    }
    sc.section.leave();
    for (unsigned char* p = old.next; p != nullptr && p < old.end; p += sc.stride) {
#ifdef BRM_POOL_POISON
        ASAN_UNPOISON_MEMORY_REGION(p - 8, size_t(sc.blockSize()) + 8);
#endif
        p[-1] = sc.classIndex;
        markTrailingSlot(p, sc.blockSize());
        markReleased(p, sc.blockSize());
        sc.freeList.push(p);
        sc.freeCount.fetch_add(1, std::memory_order_relaxed);
    }
}

void* CMemoryPool::tryAlloc(uint64_t size) {
    if (sizeClassOf(size) == kHeapTag) {
        if (talliesRunning()) [[unlikely]]
            tallyTake(kHeapTag, nullptr, size);
        return heapAlloc(size, false);
    }
    return alloc(size);
}

void* CMemoryPool::alloc(uint64_t size) {
    const unsigned c = sizeClassOf(size);
    if (c == kHeapTag) {
        if (talliesRunning()) [[unlikely]]
            tallyTake(c, nullptr, size);
        return heapAlloc(size, true);
    }
    CSizeClass& sc = g_pool.classes[c];
    void* p = holdsCache() ? takeCached(c, sc.blockSize()) : nullptr;
    if (p == nullptr)
        p = popBlock(sc);
    if (p == nullptr) {
        p = carveBlock(sc);
        if (p == nullptr)
            p = refill(sc);
    }
    if (talliesRunning()) [[unlikely]]
        tallyTake(c, p);
    return p;
}

void* CMemoryPool::allocReserved(uint64_t size) {
    const unsigned c = sizeClassOf(size);
    if (c == kHeapTag)
        return nullptr;
    CSizeClass& sc = g_pool.classes[c];
    void* p = holdsCache() ? takeCached(c, sc.blockSize()) : nullptr;
    if (p == nullptr)
        p = popBlock(sc);
    if (p == nullptr)
        p = carveBlock(sc);
    if (p != nullptr && talliesRunning()) [[unlikely]]
        tallyTake(c, p);
    return p;
}

void* CMemoryPool::allocFromStock(uint64_t size) {
    if (sizeClassOf(size) != kHeapTag)
        return allocReserved(size);
    void* p = heapAlloc(size, false, true);
    if (p != nullptr && talliesRunning()) [[unlikely]]
        tallyTake(kHeapTag, nullptr, size);
    return p;
}

namespace {
std::atomic<void (*)(void*)> g_releaseObserver{nullptr};
} // namespace

void CMemoryPool::setReleaseObserver(void (*observer)(void* block)) {
    g_releaseObserver.store(observer, std::memory_order_release);
}

void CMemoryPool::free(void* block) { releaseBlock(block, true); }

void CMemoryPool::releaseBlock(void* block, bool mayCache) {
    if (!block)
        return;
    if (void (*observer)(void*) = g_releaseObserver.load(std::memory_order_acquire))
        observer(block);
    unsigned char* p = static_cast<unsigned char*>(block);
    const unsigned t = p[-1];
    if (talliesRunning()) [[unlikely]]
        tallyRelease(t, block);
    if (t == kHeapTag) {
        const unsigned o = p[-10];
        if (o > 15)
            corruptBlock(block, "damaged heap block header");
        unsigned char* start = p - kHeaderReach - o;
        uint64_t n;
        std::memcpy(&n, p - 9, sizeof n);
        if (const unsigned shift = keptShiftOf(n); shift != 0 && keep(start, shift))
            return;
        std::free(start);
        return;
    }
    CSizeClass& sc = g_pool.classes[t];
    markReleased(p, sc.blockSize());
    if (mayCache && holdsCache() && keepCached(t, p, sc.blockSize()))
        return;
    sc.freeList.push(p);
    sc.freeCount.fetch_add(1, std::memory_order_relaxed);
}

CMemoryPool::CacheScope::CacheScope() {
    const uintptr_t self = platform::currentThreadToken();
    uintptr_t owner = g_cache.owner.load(std::memory_order_relaxed);
    if (owner == self) {
        ++g_cache.depth;
        m_held = true;
        return;
    }
    owner = 0;
    if (g_cache.owner.compare_exchange_strong(owner, self, std::memory_order_acquire, std::memory_order_relaxed)) {
        g_cache.depth = 1;
        m_held = true;
    }
}

CMemoryPool::CacheScope::~CacheScope() {
    if (m_held && --g_cache.depth == 0)
        g_cache.owner.store(0, std::memory_order_release);
}

uint64_t CMemoryPool::cachedBytes() { return g_cache.bytes; }

void* CMemoryPool::realloc(void* block, uint64_t size) {
    if (!block)
        return alloc(size);
    const uint64_t old = capacity(block);
    void* fresh = alloc(size);
    std::memcpy(fresh, block, size_t(old < size ? old : size));
    free(block);
    return fresh;
}

void* CMemoryPool::zalloc(void* /*opaque*/, unsigned items, unsigned size) {
    uint64_t total = 0;
    if (__builtin_mul_overflow(uint64_t(items), uint64_t(size), &total))
        return nullptr;
    // zlib checks for null and reports a memory error, so a refused large
    // block need not end the process.
    if (sizeClassOf(total) == kHeapTag)
        return heapAlloc(total, false);
    return alloc(total);
}

void CMemoryPool::zfree(void* /*opaque*/, void* address) { free(address); }

uint64_t CMemoryPool::capacity(const void* block) {
    if (!block)
        return 0;
    const unsigned char* p = static_cast<const unsigned char*>(block);
    const unsigned t = p[-1];
    if (t != kHeapTag)
        return classBlockSize(t);
    uint64_t n;
    std::memcpy(&n, p - 9, sizeof n);
    return n;
}

uint64_t CMemoryPool::keptBytes() { return g_kept.bytes.load(std::memory_order_relaxed); }

unsigned CMemoryPool::largeShiftOf(uint64_t size) { return size > kLargestClassBlock ? keptShiftOf(size) : 0; }

int32_t CMemoryPool::keptBlocks(unsigned shift) {
    if (shift < kLargeMinShift || shift > kLargeMaxShift)
        return 0;
    int32_t blocks = 0;
    for (const auto& slot : g_kept.slots[shift - kKeptMinShift])
        blocks += slot.load(std::memory_order_relaxed) != nullptr;
    return blocks;
}

void CMemoryPool::stockLarge(unsigned shift, int32_t blocks) {
    if (shift < kLargeMinShift || shift > kLargeMaxShift)
        return;
    const size_t size = size_t(1) << shift;
    for (int32_t kept = keptBlocks(shift); kept < std::min(blocks, int32_t(kKeptSlots)); ++kept) {
        auto* start = static_cast<unsigned char*>(std::malloc(size));
        if (!start)
            outOfMemory(size);
        // Touched here, so that the thread taking it meets no page fault.
        std::memset(start, 0, size);
        g_heapBlocks.fetch_add(1, std::memory_order_relaxed);
        if (!keep(start, shift)) {
            // The slots of the size or the budget are full.
            std::free(start);
            return;
        }
    }
}

void CMemoryPool::releaseKept() {
    for (unsigned shift = kKeptMinShift; shift <= kKeptMaxShift; ++shift)
        while (unsigned char* start = takeKept(shift))
            std::free(start);
}

CMemoryPool::HeapTakes CMemoryPool::heapTakes() {
    return HeapTakes{g_refills.load(std::memory_order_relaxed), g_heapBlocks.load(std::memory_order_relaxed)};
}

CMemoryPool::ClassState CMemoryPool::inspectClass(unsigned c) {
    ClassState s;
    if (c >= kClassCount)
        return s;
    const CSizeClass& sc = g_pool.classes[c];
    s.classIndex = sc.classIndex;
    s.stride = sc.stride;
    s.chunkLimit = sc.chunkLimit;
    s.blocksPerNextChunk = sc.blocksPerNextChunk;
    s.blocksInChunks = sc.blocksMade;
    s.newestChunk = sc.newestChunk;
    if (sc.newestChunk)
        s.newestChunkFirstBlock = firstBlockOf(sc.newestChunk);
    for (const unsigned char* chunk = sc.newestChunk; chunk;) {
        ++s.chunkCount;
        const unsigned char* older = nullptr; // each chunk starts with the link to the one before
        std::memcpy(&older, chunk, sizeof older);
        chunk = older;
    }
    for (const platform::LockFreeEntry* e = sc.freeList.peek(); e; e = e->next)
        ++s.freeBlocks;
    s.cachedBlocks = g_cache.counts[c];
    // Uncarved blocks of the newest chunk are free as well.
    const CSizeClass::Carve carve = sc.loadCarve();
    if (carve.next != nullptr && carve.next < carve.end)
        s.freeBlocks += size_t(carve.end - carve.next) / size_t(sc.stride);
    return s;
}

} // namespace brm
