#pragma once
// The framework's allocator: process-wide, no instances, lock-free on its
// common paths, usable from every thread.
//
// Requests of up to 4080 bytes are served from 255 size classes in steps of
// 16 bytes (class c hands out blocks of 16·(c + 1) bytes), each with its own
// lock-free free list refilled in geometrically growing chunks from the C
// heap; larger requests go to the C heap with a small header (those up to
// 8 MiB rounded up to a power of two, 8 KiB at least, and, once released or
// stocked ahead, kept for the next request of their size, up to 16 MiB in
// all). Every
// block is 16-byte aligned and carries one tag byte just before its first
// byte (the class index, or 255 for a heap block), so release and resizing
// need no size argument and no table. Memory of the size classes is never
// handed back to the C heap before the library unloads.
//
// Thread safety: every function may be called from any thread, and a block
// may be released by another thread than the one that took it. alloc, free
// and realloc take no lock unless a size class must be refilled.
//
// Failure: the allocator has no failure result. When the C heap refuses
// memory it writes a message to standard error and aborts the process, so a
// caller never sees null (zalloc is the exception: zlib checks its result).
#include <cstddef>
#include <cstdint>

namespace brm {

class CMemoryPool {
public:
    CMemoryPool() = delete;

    /// Number of size classes (0 to 254).
    static constexpr unsigned kClassCount = 255;
    /// Tag byte of a block taken straight from the C heap.
    static constexpr unsigned kHeapTag = 255;
    /// Largest request a size class serves (the block size of class 254).
    static constexpr uint64_t kLargestClassBlock = 4080;
    /// Alignment of every block handed out.
    static constexpr size_t kAlignment = 16;
    /// The sizes of the kept large blocks: 2^kLargeMinShift (8 KiB) to
    /// 2^kLargeMaxShift (8 MiB) bytes, header included; at most kLargeSlots
    /// kept per size.
    static constexpr unsigned kLargeMinShift = 13;
    static constexpr unsigned kLargeMaxShift = 23;
    static constexpr unsigned kLargeSizes = kLargeMaxShift - kLargeMinShift + 1;
    static constexpr unsigned kLargeSlots = 8;

    /// Returns a 16-byte-aligned block of at least `size` bytes; never null
    /// (size 0 yields a 16-byte block). The contents are not cleared.
    static void* alloc(uint64_t size);

    /// alloc, except that a request above 4080 bytes the C heap refuses
    /// gives null instead of ending the process.
    static void* tryAlloc(uint64_t size);

    /// alloc from what the pool already holds (its free list and the unused
    /// rest of its newest chunk): null instead of a refill from the C heap,
    /// and null for a request above 4080 bytes. For a thread that must never
    /// enter the C heap and can do without the block (the audio thread's
    /// meter records, which another thread keeps reserved).
    static void* allocReserved(uint64_t size);
    /// allocReserved for every size: a request above 4080 bytes takes one
    /// of the kept large blocks of its size (stockLarge) or gets null; the
    /// C heap is never asked. For the audio thread's growth that can do
    /// without the block (a change list's next node block).
    static void* allocFromStock(uint64_t size);

    /// Releases a block returned by alloc, tryAlloc, allocReserved, realloc or
    /// zalloc; null is ignored.
    static void free(void* block);

    /// Returns a new block of at least `size` bytes holding the first
    /// min(capacity(block), size) bytes of `block`, and releases `block`.
    /// A null block makes it alloc(size). A block is never resized in place.
    static void* realloc(void* block, uint64_t size);

    /// zlib's allocation callback (alloc_func): alloc(items × size). Returns
    /// null when the product overflows or the C heap refuses the block, which
    /// zlib reports as a memory error. The opaque pointer is ignored.
    static void* zalloc(void* opaque, unsigned items, unsigned size);

    /// zlib's release callback (free_func): free(address).
    static void zfree(void* opaque, void* address);

    /// Size class serving a request of `size` bytes: 0 for 0 bytes, otherwise
    /// ceil(size / 16) − 1; kHeapTag (255) for requests above 4080 bytes.
    static constexpr unsigned sizeClassOf(uint64_t size) {
        return size > kLargestClassBlock ? kHeapTag : unsigned((size - (size != 0)) >> 4);
    }

    /// Block size of size class `c` (c < 255): 16·(c + 1).
    static constexpr uint64_t classBlockSize(unsigned c) { return 16 * (uint64_t(c) + 1); }

    /// Usable bytes of a live block: the class's block size, or the requested
    /// size of a heap block. Null gives 0.
    static uint64_t capacity(const void* block);

    /// The tag byte of a live block: its size class, or kHeapTag.
    static unsigned tag(const void* block) { return static_cast<const unsigned char*>(block)[-1]; }

    /// How often the pool has gone to the C heap since the library loaded:
    /// refills of size classes (one chunk each) and heap blocks (requests
    /// above 4080 bytes, zlib's included, unless a kept block served them). Process-wide, counted on every
    /// thread; a steady audio path leaves both unchanged.
    struct HeapTakes {
        uint64_t refills = 0;
        uint64_t heapBlocks = 0;
    };
    static HeapTakes heapTakes();

    /// Blocks taken on one thread while a tally runs there, per size class:
    /// what a stretch of work (a warm-up) needs from the free lists. Counts
    /// start at 0; a block counts from its take until its release, so a
    /// release of a block taken before the tally (or on another thread)
    /// does not count down, and blocks given back meanwhile do not hide
    /// those the work holds.
    struct Tally {
        int32_t inUse[kClassCount] = {}; ///< taken and not yet released
        int32_t peak[kClassCount] = {};  ///< the highest inUse reached
        int32_t heapBlocks = 0;          ///< blocks above 4080 bytes taken
        /// Of those, the ones kept sizes serve, per size (2^(kLargeMinShift + i)
        /// bytes): taken, releases not counted (a tally errs high).
        int32_t largeTaken[kLargeSizes] = {};
        struct TakenSet;
        TakenSet* taken = nullptr; ///< the blocks counted in inUse (while running)
    };
    /// Counts this thread's takes and releases into `tally` until stopTally
    /// (one tally per thread at a time; the other threads are not counted).
    /// Costs every other alloc and free one relaxed load while any runs.
    /// False (and nothing started) when a tally already runs on this thread.
    static bool startTally(Tally* tally);
    static void stopTally();
    /// The tally running on this thread, or null.
    static const Tally* runningTally();
    /// Stops the tally running on this thread, if any, and returns it for
    /// resumeTally: a stretch of work another measure covers is left out of
    /// it (its takes and their releases alike). A tally without a prepared
    /// set (prepareTally) loses its set: releases of blocks taken before no
    /// longer count down.
    static Tally* pauseTally();
    /// Runs a paused tally on this thread again, its counts kept (nothing
    /// for null).
    static void resumeTally(Tally* tally);

    /// For a tally that runs where the C heap must not be used (the audio
    /// thread): gives `tally` a set of its own with room for `blocks` blocks
    /// held at once, made now; the set never grows (blocks beyond it stay
    /// counted as taken: the tally errs high) and stopTally keeps it, so the
    /// tally may be started and stopped again and again. resetTally clears
    /// its counts and set without freeing; discardTally frees the set.
    static void prepareTally(Tally* tally, uint32_t blocks);
    static void resetTally(Tally* tally);
    static void discardTally(Tally* tally);

    /// Makes the free list of size class `c` (c < 255) hold at least
    /// `blocks` blocks, refilling from the C heap as needed: the blocks a
    /// stretch of work measured with a tally takes (and gives back) are then
    /// there when it runs where the C heap must not be used. Others may take
    /// them meanwhile, as they may take any free block.
    static void topUp(unsigned c, int32_t blocks);

    /// Makes at least `blocks` blocks of size class `c` (c < 255) ready to
    /// take beyond those on its free list: the uncarved blocks of the class's
    /// newest chunk. When fewer are left, a new chunk of that many is made
    /// (from the C heap, outside the class's refill lock) and installed, and
    /// the old chunk's uncarved rest goes to the free list; unless half of
    /// `blocks` is still uncarved and the free list and the uncarved blocks
    /// together hold twice `blocks` (the free list's blocks are shared with
    /// every thread, so they count at half): blocks carved from a stock and
    /// given back wait on the free list, and a class a burst drew on is then
    /// not stocked anew at every call. Unlike topUp it
    /// never takes a block from the free list, so a thread taking blocks
    /// meanwhile (the audio thread) never finds the class emptier for it:
    /// made for a non-audio thread keeping reserves for changes the audio
    /// thread applies while it runs. The new chunk's pages are touched
    /// before it is installed: it is resident at once, and the thread that
    /// takes its blocks meets no page fault.
    static void stock(unsigned c, int32_t blocks);

    /// Uncarved blocks of size class `c`'s newest chunk now (0 for c >= 255).
    static int32_t stockedBlocks(unsigned c);
    /// Blocks on size class `c`'s free list now, counted as they are pushed
    /// and popped (0 for c >= 255); the held cache's are not among them.
    static int32_t freeBlocks(unsigned c);

    /// While a CacheScope lives on a thread (and no other thread holds
    /// the cache), that thread takes and releases size-class blocks through
    /// a private cache of free blocks, with plain loads and stores instead of
    /// the free lists' compare-and-swap: the bulk work of creating, opening
    /// and closing an instance, which takes and releases tens of thousands
    /// of blocks in a row. Releases go to the cache up to 4 MiB in all, the
    /// rest to the free lists. The cache keeps its blocks when the scope
    /// ends, for the next thread that holds it. Scopes nest. A scope that
    /// finds the cache held by another thread does nothing: that thread
    /// uses the free lists as before; it never waits. topUp always fills the
    /// free lists themselves, so a reservation made inside a scope is there
    /// for every thread.
    static constexpr uint64_t kCacheBudget = uint64_t(4) << 20;
    class CacheScope {
    public:
        CacheScope();
        ~CacheScope();
        CacheScope(const CacheScope&) = delete;
        CacheScope& operator=(const CacheScope&) = delete;

    private:
        bool m_held = false;
    };

    /// Bytes of free blocks in the cache now, for tests and diagnostics.
    /// Only meaningful on the thread that held the cache last.
    static uint64_t cachedBytes();

    /// One record per size class; defined in CMemoryPool.cpp.
    class CSizeClass;

    /// A snapshot of one size class's bookkeeping, for tests and diagnostics.
    /// Only meaningful while no other thread uses that class.
    struct ClassState {
        unsigned classIndex = 0; ///< the tag written before each block
        int32_t stride = 0;      ///< distance between blocks of a chunk
        int32_t chunkLimit = 0;  ///< most blocks one refill makes
        int32_t blocksPerNextChunk = 0;
        size_t chunkCount = 0;     ///< chunks taken so far
        size_t blocksInChunks = 0; ///< blocks made by all those chunks
        size_t freeBlocks = 0;     ///< blocks on the free list now
        size_t cachedBlocks = 0;   ///< free blocks in the cache now
        const void* newestChunk = nullptr;
        const void* newestChunkFirstBlock = nullptr;
    };

    /// Test-only: `observer` is called with every block handed to free
    /// (before it is released), on the releasing thread; null stops it. Lets
    /// tests record the order in which records release their members.
    static void setReleaseObserver(void (*observer)(void* block));

    /// Bytes of released large heap blocks kept for reuse now (at most
    /// 16 MiB), for tests and diagnostics.
    static uint64_t keptBytes();

    /// The kept size (a shift, see kLargeMinShift) a request of `size` bytes
    /// above 4080 is served from; 0 for a size class's request or one above
    /// 8 MiB.
    static unsigned largeShiftOf(uint64_t size);
    /// Large blocks of 2^shift bytes kept now.
    static int32_t keptBlocks(unsigned shift);
    /// The size classes' stock for large blocks: makes at least `blocks`
    /// (at most kLargeSlots) blocks of 2^shift bytes kept, taking new ones
    /// from the C heap with their pages touched, so that a thread that must
    /// not use the C heap (the audio thread) finds them. Within the kept
    /// budget. For a non-audio thread.
    static void stockLarge(unsigned shift, int32_t blocks);

    /// Test-only: hands every kept large block back to the C heap.
    static void releaseKept();

    /// Test-only: inspects size class `c` (c < 255). Walks the class's chunk
    /// chain and free list without synchronisation.
    static ClassState inspectClass(unsigned c);

private:
    // free, except that `mayCache` false always returns the block to its
    // free list (topUp's reservations).
    static void releaseBlock(void* block, bool mayCache);
};

} // namespace brm
