#include "Audio/Kernels/CZEPTAContext.h"

#include "Core/Base/CMemoryPool.h"
#include "Platform/Pages.h"
#include "Platform/Sanitizers.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if BRM_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace brm {

void* CZEPTAContextWorkspace::operator new(std::size_t size) { return CMemoryPool::alloc(size); }
void CZEPTAContextWorkspace::operator delete(void* block) noexcept { CMemoryPool::free(block); }

void* CZEPTAContext::operator new(std::size_t size) { return CMemoryPool::alloc(size); }
void CZEPTAContext::operator delete(void* block) noexcept { CMemoryPool::free(block); }

namespace {
void* poolAllocate(size_t size) { return CMemoryPool::tryAlloc(size); }
void* poolAllocateZeroed(size_t count, size_t size) {
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes))
        return nullptr;
    void* block = CMemoryPool::tryAlloc(bytes);
    if (block != nullptr)
        std::memset(block, 0, bytes);
    return block;
}
void* poolReallocate(void* block, size_t size) {
    if (block == nullptr)
        return CMemoryPool::tryAlloc(size);
    void* fresh = CMemoryPool::tryAlloc(size);
    if (fresh == nullptr)
        return nullptr; // the old block stays, as with realloc
    const uint64_t old = CMemoryPool::capacity(block);
    std::memcpy(fresh, block, size_t(old < size ? old : size));
    CMemoryPool::free(block);
    return fresh;
}
void poolRelease(void* block) { CMemoryPool::free(block); }
const fft::AllocatorTable kPoolHeap = {&poolAllocate, &poolAllocateZeroed, &poolReallocate, &poolRelease};
} // namespace

const fft::AllocatorTable& CZEPTAContext::poolHeap() { return kPoolHeap; }

CZEPTAContext::CZEPTAContext(const fft::AllocatorTable& heap)
    : m_buffers(static_cast<CZEPTABufferDescriptor*>(std::calloc(kBufferCount, sizeof(CZEPTABufferDescriptor)))),
      m_heap(&heap) {
    // All zero is a free descriptor with no block; the free list runs 0 →
    // 3999 through the descriptors never taken (nextFree).
    if (m_buffers == nullptr) {
        std::fprintf(stderr, "brm: out of memory: no descriptor table for a kernel context\n");
        std::abort();
    }
    m_freeHead = 0;
}

CZEPTAContext::~CZEPTAContext() {
    run();
    // Workspaces first: their destructors may release buffers of this
    // context, which must still be intact.
    m_workspaces.clear();
    for (uint32_t i = 0; i < m_extent; ++i)
        dropBlock(m_buffers[i]);
    std::free(m_buffers);
    CMemoryPool::free(m_parkingBlock);
    // A top-up nobody adopted.
    if (m_topUp.state.load(std::memory_order_acquire) != kTopUpEmpty)
        releaseTopUp();
    while (CZEPTAOp* op = m_freeOps) {
        m_freeOps = op->next;
        op->~CZEPTAOp();
        CMemoryPool::free(op);
    }
}

CZEPTABufferRef CZEPTAContext::acquireBuffer(int32_t byteCount) {
    // A small block that holds the request serves it; otherwise the main
    // list, whose reserved descriptors the small blocks never hide.
    if (const uint32_t lists = m_smallLists; lists != 0) [[unlikely]] {
        const uint32_t own = smallListOf(byteCount);
        if (((lists >> own) & 1u) && byteCount <= m_buffers[m_smallHeads[own]].capacity)
            return takeSmall(own, byteCount);
        // Every block of a larger list holds the request.
        const uint32_t larger = own < 31 ? lists & ~((2u << own) - 1u) : 0u;
        if (larger != 0)
            return takeSmall(uint32_t(__builtin_ctz(larger)), byteCount);
        if (m_freeHead == kFreeListEnd)
            return takeSmall(uint32_t(__builtin_ctz(lists)), byteCount);
    }
    const uint32_t index = m_freeHead;
    if (index == kFreeListEnd) {
        m_errorFlags |= kErrorNoFreeDescriptor;
        return kZEPTANoBuffer;
    }
    CZEPTABufferDescriptor& d = m_buffers[index];
    if (byteCount > d.capacity && !growHead(byteCount))
        return kZEPTANoBuffer;
    m_freeHead = nextFree(index);
    prefetchDescriptor(m_freeHead);
    return handOut(index, byteCount);
}

CZEPTABufferRef CZEPTAContext::takeSmall(uint32_t list, int32_t byteCount) {
    const uint32_t index = m_smallHeads[list];
    CZEPTABufferDescriptor& d = m_buffers[index];
    // A block too small is taken only with the main list empty: it grows
    // on its own, as the main list's head does past the reserved depth.
    if (byteCount > d.capacity && !grow(d, byteCount > m_reservedBytes ? byteCount : m_reservedBytes))
        return kZEPTANoBuffer;
    m_smallHeads[list] = nextFree(index);
    if (m_smallHeads[list] == kFreeListEnd)
        m_smallLists &= ~(1u << list);
    else
        prefetchDescriptor(m_smallHeads[list]);
    return handOut(index, byteCount);
}

CZEPTABufferRef CZEPTAContext::handOut(uint32_t index, int32_t byteCount) {
    CZEPTABufferDescriptor& d = m_buffers[index];
    if (++m_inUse > m_blockPeak) {
        m_blockPeak = m_inUse;
        if (m_inUse > m_peakInUse)
            m_peakInUse = m_inUse;
    }
    if (index >= m_fresh)
        m_fresh = index + 1;
    d.refCount = 1;
    d.flags = 0;
    d.inUse = true;
    if (isCold(index)) [[unlikely]] {
        if (byteCount <= kSlotBytes)
            park(d, index);
        else
            setCold(index, false);
    }
    return index;
}

void CZEPTAContext::park(CZEPTABufferDescriptor& d, uint32_t index) {
    m_parked[index] = Parked{d.data, d.capacity};
    d.data = m_slots + size_t(index) * kSlotBytes;
    d.capacity = kSlotBytes;
    d.flags |= CZEPTABufferDescriptor::kParkedMark;
}

void CZEPTAContext::unpark(CZEPTABufferDescriptor& d) {
    const Parked& p = m_parked[&d - m_buffers];
    d.data = p.data;
    d.capacity = p.capacity;
    d.flags &= ~CZEPTABufferDescriptor::kParkedMark;
}

namespace {

// Bytes from `p` up to the next page boundary (0 on one).
size_t bytesToPage(const void* p, size_t page) {
    return (page - (reinterpret_cast<uintptr_t>(p) & (page - 1))) & (page - 1);
}

} // namespace

bool CZEPTAContext::grow(CZEPTABufferDescriptor& d, int32_t byteCount) {
    if (m_reservedBytes > 0 && byteCount > m_reservedBytes)
        ++m_growthsPastReserve;
    // A block of a page or more is taken with a page's slack and used from
    // its first page boundary, so that a step shorter than the block makes
    // no more pages resident than its length needs.
    const size_t slack = size_t(byteCount) >= kPageBytes ? kPageBytes - 1 : 0;
    // The new block first: on failure the descriptor keeps its old block
    // and capacity and stays free.
    char* block = static_cast<char*>(m_heap->allocate(size_t(byteCount) + slack));
    if (!block) {
        m_errorFlags |= kErrorOutOfMemory;
        return false;
    }
    dropBlock(d);
    noteBlock(static_cast<uint32_t>(&d - m_buffers));
    const size_t skip = slack ? bytesToPage(block, kPageBytes) : 0;
#if BRM_ASAN
    // The slack on either side is not the buffer's: an under- or overrun
    // into it is reported as one past a plain heap block.
    ASAN_POISON_MEMORY_REGION(block, skip);
    ASAN_POISON_MEMORY_REGION(block + skip + size_t(byteCount), slack - skip);
#endif
    d.data = block + skip;
    d.capacity = byteCount;
    d.skip = static_cast<uint16_t>(skip);
    return true;
}

void CZEPTAContext::dropBlock(CZEPTABufferDescriptor& d) {
    if (d.flags & CZEPTABufferDescriptor::kParkedMark)
        unpark(d);
    setCold(static_cast<uint32_t>(&d - m_buffers), false);
    if (!d.shared) {
        if (d.data != nullptr) {
            char* block = static_cast<char*>(d.data) - d.skip;
#if BRM_ASAN
            if (size_t(d.capacity) >= kPageBytes)
                ASAN_UNPOISON_MEMORY_REGION(block, size_t(d.capacity) + kPageBytes - 1);
#endif
            m_heap->release(block);
        }
    } else {
        char* part = static_cast<char*>(d.data);
        for (SharedBlock& b : m_shared) {
            if (part < b.begin || part >= b.end)
                continue;
            if (--b.parts == 0) {
#if BRM_ASAN
                ASAN_UNPOISON_MEMORY_REGION(b.heap, size_t(b.end - b.heap));
#endif
                m_heap->release(b.heap);
                b = SharedBlock();
                publishRegion(b, 0, 0);
            }
            break;
        }
    }
    d.data = nullptr;
    d.capacity = 0;
    d.shared = false;
    d.skip = 0;
}

CZEPTAContext::SharedBlock* CZEPTAContext::freeSharedRecord() {
    for (SharedBlock& b : m_shared)
        if (b.begin == nullptr)
            return &b;
    return nullptr;
}

bool CZEPTAContext::growShared(int32_t count, int32_t needed, int32_t byteCount) {
    SharedBlock* record = freeSharedRecord();
    if (record == nullptr)
        return false;
    // Parts of a page or more start on page boundaries (see grow), smaller
    // ones 64-byte aligned relative to the block; under AddressSanitizer at
    // least 64 unaddressable bytes follow each, so an overrun of one part
    // into the next is caught as with separate blocks.
    constexpr size_t kGap = BRM_ASAN ? 64 : 0;
    const bool paged = size_t(byteCount) >= kPageBytes;
    const size_t align = paged ? kPageBytes : 64;
    const size_t stride = (size_t(byteCount) + kGap + align - 1) & ~(align - 1);
    const size_t slack = paged ? kPageBytes - 1 : 0;
    char* heap = static_cast<char*>(m_heap->allocate(stride * size_t(needed) + slack));
    if (heap == nullptr)
        return false;
    // Parts above a slot become cold; the parking block comes first.
    const bool cold = byteCount > kSlotBytes;
    if (cold && m_parkingBlock == nullptr) {
        const size_t records = sizeof(Parked) * size_t(kBufferCount);
        const size_t bytes = records + kPageBytes + size_t(kSlotBytes) * size_t(kBufferCount);
        m_parkingBlock = CMemoryPool::tryAlloc(bytes);
        if (m_parkingBlock == nullptr) {
            m_heap->release(heap);
            return false;
        }
        m_parked = static_cast<Parked*>(m_parkingBlock);
        char* after = static_cast<char*>(m_parkingBlock) + records;
        m_slots = after + bytesToPage(after, kPageBytes);
    }
    char* block = heap + (paged ? bytesToPage(heap, kPageBytes) : 0);
    // A block the pool kept may come with pages an earlier user made
    // resident: under a reservation that makes less resident than it
    // covers they go back, and makeResident touches what is needed.
    if (m_limitedResidency)
        platform::releasePages(block, stride * size_t(needed));
    *record = SharedBlock{heap, block, block + stride * size_t(needed), needed};
    publishRegion(*record, stride, byteCount);
#if BRM_ASAN
    ASAN_POISON_MEMORY_REGION(heap, size_t(block - heap));
#endif
    char* part = block;
    uint32_t index = m_freeHead;
    for (int32_t n = 0; n < count && index != kFreeListEnd; ++n) {
        CZEPTABufferDescriptor& d = m_buffers[index];
        if (d.capacity < byteCount) {
            dropBlock(d);
            noteBlock(index);
            d.data = part;
            d.capacity = byteCount;
            d.shared = true;
            setCold(index, cold);
#if BRM_ASAN
            ASAN_POISON_MEMORY_REGION(part + byteCount, stride - size_t(byteCount));
#endif
            part += stride;
        }
        index = nextFree(index);
    }
    return true;
}

bool CZEPTAContext::growHead(int32_t byteCount) {
    CZEPTABufferDescriptor& d = m_buffers[m_freeHead];
    if (byteCount > m_reservedBytes)
        return grow(d, byteCount);
    // Past the reserved depth: a block for this request, rounded up to a
    // power of two (at most the reserved size), not the reserved size. A
    // graph that holds more buffers at once than the reservation covers (a
    // burst of crossfades) then costs each further descriptor about its
    // step's bytes: a 64-frame step's block instead of one for the largest
    // host block at the highest rate, which from the memory pool's kept,
    // pre-touched blocks would be resident in full. Blocks below the
    // reserved size go back to the small lists when released, where the
    // next request of their size takes them again.
    const uint32_t rounded = byteCount > 1 ? 1u << (32 - __builtin_clz(uint32_t(byteCount) - 1u)) : 1u;
    return grow(d, int32_t(std::min<uint32_t>(rounded, uint32_t(m_reservedBytes))));
}

void CZEPTAContext::shrinkReservation(int32_t byteCount, int32_t residentBytes) {
    // Blocks of a page or more start on a page boundary (grow, growShared),
    // so the pages past the new size belong to the block alone; its last,
    // partly used page is kept (platform::releasePages leaves part pages).
    // A cold part keeps none when the steps to come are no longer than a
    // slot: they park (an earlier reservation for a larger block may have
    // made its first pages resident).
    const size_t keep = (size_t(byteCount) + kPageBytes - 1) & ~(kPageBytes - 1);
    const bool coldGoes = residentBytes <= kSlotBytes;
    for (uint32_t i = 0; i < m_extent; ++i) {
        const CZEPTABufferDescriptor& d = m_buffers[i];
        // A parked descriptor's part holds nothing while its slot serves.
        const bool parked = (d.flags & CZEPTABufferDescriptor::kParkedMark) != 0;
        if ((d.inUse && !parked) || d.data == nullptr)
            continue;
        void* data = parked ? m_parked[i].data : d.data;
        const size_t capacity = size_t(parked ? m_parked[i].capacity : d.capacity);
        const size_t kept = coldGoes && isCold(i) ? 0 : keep;
        if (capacity > kept)
            platform::releasePages(static_cast<char*>(data) + kept, capacity - kept);
    }
    m_residentBytes = byteCount;
    if (coldGoes)
        m_touchBytes = 0; // the cold parts hold none
    else if (size_t(m_touchBytes) > keep)
        m_touchBytes = int32_t(keep);
    // What another thread made resident went too.
    m_regionGeneration.fetch_add(1, std::memory_order_release);
    // The bound counts what the reservation holds resident from here on.
    m_prefaultLeft = kPrefaultBytes;
}

void CZEPTAContext::makeResident(int32_t count, int32_t byteCount) {
    // The first m_touchCount free descriptors are resident up to
    // m_touchBytes already: only what lies past that is touched.
    uint32_t index = m_freeHead;
    int32_t n = 0;
    for (; n < count && index != kFreeListEnd; ++n) {
        const CZEPTABufferDescriptor& d = m_buffers[index];
        // A cold part serves requests of at most a slot from the parking
        // block: steps that short never write it.
        const int32_t bytes = byteCount <= kSlotBytes && isCold(index) ? 0 : std::min(byteCount, d.capacity);
        const int32_t from = n < m_touchCount ? std::min(m_touchBytes, bytes) : 0;
        if (bytes > from) {
            if (m_prefaultLeft < size_t(bytes - from))
                break;
            prefault(static_cast<char*>(d.data) + from, size_t(bytes - from));
        }
        index = nextFree(index);
    }
    // Past the bound the rest stays as it was: the next call starts there.
    if (n < count && index != kFreeListEnd) {
        m_touchCount = std::min(m_touchCount, n);
        return;
    }
    m_touchCount = std::max(m_touchCount, count);
    m_touchBytes = m_touchCount > count ? std::min(m_touchBytes, byteCount) : byteCount;
}

bool CZEPTAContext::reserveBuffers(int32_t count, int32_t byteCount) {
    return reserveBuffers(count, byteCount, count, byteCount);
}

bool CZEPTAContext::reserveBuffers(int32_t count, int32_t byteCount, int32_t residentCount, int32_t residentBytes) {
    residentCount = std::clamp(residentCount, 0, std::max(count, 0));
    residentBytes = std::clamp(residentBytes, 0, std::max(byteCount, 0));
    // Where no other thread can make parts resident later (prepareResident),
    // the reservation makes them all resident now, as far as the bound goes.
    if (!platform::populatePagesWorks()) {
        residentCount = count;
        residentBytes = byteCount;
    }
    m_limitedResidency = residentCount < count || residentBytes < byteCount;
    if (byteCount > 0 && byteCount < (m_residentBytes > 0 ? m_residentBytes : m_reservedBytes))
        shrinkReservation(byteCount, residentBytes);
    else if (m_residentBytes > 0 && byteCount > m_residentBytes)
        m_residentBytes = byteCount;
    if (!reserveBlocks(count, byteCount))
        return false;
    if (residentCount > m_touchCount || residentBytes > m_touchBytes)
        makeResident(residentCount, residentBytes);
    return true;
}

bool CZEPTAContext::reserveBlocks(int32_t count, int32_t byteCount) {
    // Nothing new since the last reservation: no walk.
    if (count <= m_reservedCount && byteCount <= m_reservedBytes && !(m_errorFlags & kErrorOutOfMemory))
        return true;
    if (byteCount > m_reservedBytes) {
        m_reservedBytes = byteCount;
        // The blocks that grow are new: none of them is resident yet.
        m_touchCount = 0;
        m_touchBytes = 0;
    }
    if (count > m_reservedCount)
        m_reservedCount = count;
    int32_t needed = 0;
    uint32_t index = m_freeHead;
    for (int32_t n = 0; n < count && index != kFreeListEnd; ++n) {
        needed += m_buffers[index].capacity < byteCount ? 1 : 0;
        index = nextFree(index);
    }
    // What the reservation covers: the descriptors in use now and the free
    // ones it gives blocks (prepareTopUp counts from here).
    m_covered = std::max(m_covered, m_inUse + count);
    m_coveredShared.store(m_covered, std::memory_order_relaxed);
    m_reservedBytesShared.store(m_reservedBytes, std::memory_order_relaxed);
    if (needed == 0 || (needed > 1 && growShared(count, needed, byteCount)))
        return true;
    index = m_freeHead;
    for (int32_t n = 0; n < count && index != kFreeListEnd; ++n) {
        CZEPTABufferDescriptor& d = m_buffers[index];
        if (d.capacity < byteCount && !grow(d, byteCount))
            return false;
        index = nextFree(index);
    }
    return true;
}

void CZEPTAContext::beginBlock() {
    m_lastBlockPeak.store(m_blockPeak, std::memory_order_relaxed);
    m_lastBlockHeld.store(m_blockHeld, std::memory_order_relaxed);
    // What a crossfade of every module would take in the heaviest block so
    // far: its held descriptors and its step buffers twice. Held: the more
    // of its start and its end, so that a block in which the count rose
    // (a light start, heavy steps) does not count the new holdings as steps.
    const int32_t demand = 2 * m_blockPeak - std::min(std::max(m_blockHeld, m_inUse), m_blockPeak);
    if (demand > m_heaviestDemand) {
        m_heaviestDemand = demand;
        m_heaviestDemandShared.store(demand, std::memory_order_relaxed);
    }
    m_blockPeak = m_inUse;
    m_blockHeld = m_inUse;
    if (m_topUp.state.load(std::memory_order_acquire) == kTopUpReady) [[unlikely]]
        m_topUp.state.store(adoptTopUp() ? kTopUpEmpty : kTopUpReturned, std::memory_order_release);
}

bool CZEPTAContext::adoptTopUp() {
    // Parts smaller than the reserved size now (a reservation for larger
    // blocks came after the preparation) are no use.
    if (m_topUp.byteCount < m_reservedBytes)
        return false;
    SharedBlock* record = freeSharedRecord();
    if (record == nullptr)
        return false;
    // Cold parts park their first small requests (see the file comment), but
    // only where the parking block exists: the owner makes none here.
    const bool cold = m_topUp.byteCount > kSlotBytes && m_parkingBlock != nullptr;
    char* part = m_topUp.begin;
    int32_t given = 0;
    uint32_t index = m_freeHead;
    while (given < m_topUp.parts && index != kFreeListEnd) {
        CZEPTABufferDescriptor& d = m_buffers[index];
        // Descriptors with a block keep it: dropping it here would release
        // it to the heap.
        if (d.data == nullptr) {
            noteBlock(index);
            d.data = part;
            d.capacity = m_topUp.byteCount;
            d.shared = true;
            d.skip = 0;
            setCold(index, cold);
            part += m_topUp.stride;
            ++given;
        }
        index = nextFree(index);
    }
    if (given == 0)
        return false;
    *record = SharedBlock{m_topUp.heap, m_topUp.begin, m_topUp.begin + m_topUp.stride * size_t(m_topUp.parts), given};
    publishRegion(*record, m_topUp.stride, m_topUp.byteCount);
    m_topUp.heap = nullptr;
    m_toppedUp += given;
    m_covered += given;
    m_coveredShared.store(m_covered, std::memory_order_relaxed);
    return true;
}

void CZEPTAContext::releaseTopUp() {
    if (m_topUp.heap == nullptr)
        return;
#if BRM_ASAN
    ASAN_UNPOISON_MEMORY_REGION(m_topUp.heap,
                                size_t(m_topUp.begin - m_topUp.heap) + m_topUp.stride * size_t(m_topUp.parts));
#endif
    m_heap->release(m_topUp.heap);
    m_topUp.heap = nullptr;
}

bool CZEPTAContext::prepareTopUp() {
    int32_t state = m_topUp.state.load(std::memory_order_acquire);
    if (state == kTopUpReturned) {
        if (!m_topUp.state.compare_exchange_strong(state, kTopUpFilling, std::memory_order_acquire))
            return true;
        releaseTopUp();
        m_topUp.state.store(kTopUpEmpty, std::memory_order_release);
        state = kTopUpEmpty;
    }
    const int32_t byteCount = m_reservedBytesShared.load(std::memory_order_relaxed);
    const int32_t covered = m_coveredShared.load(std::memory_order_relaxed);
    // A crossfade holds each module's old and new outputs: the block's
    // step buffers (its peak above what it held between blocks) twice. Of
    // the last block, and of the heaviest one so far: a change made while
    // the graph runs light (1x) may meet it running heavy (8x, which holds
    // more between blocks and takes more steps), the count having risen
    // during the crossfade.
    const int32_t peak = m_lastBlockPeak.load(std::memory_order_relaxed);
    const int32_t held = std::min(m_lastBlockHeld.load(std::memory_order_relaxed), peak);
    const int32_t heaviest = m_heaviestDemandShared.load(std::memory_order_relaxed);
    const int32_t wanted = std::min(std::max(2 * peak - held, heaviest) + kTopUpMargin, kBufferCount);
    if (state != kTopUpEmpty || byteCount <= 0 || wanted <= covered)
        return true;
    if (!m_topUp.state.compare_exchange_strong(state, kTopUpFilling, std::memory_order_acquire))
        return true;
    const int32_t parts = wanted - covered;
    // As growShared lays a reservation's parts out.
    constexpr size_t kGap = BRM_ASAN ? 64 : 0;
    const bool paged = size_t(byteCount) >= kPageBytes;
    const size_t align = paged ? kPageBytes : 64;
    const size_t stride = (size_t(byteCount) + kGap + align - 1) & ~(align - 1);
    const size_t slack = paged ? kPageBytes - 1 : 0;
    char* heap = static_cast<char*>(m_heap->allocate(stride * size_t(parts) + slack));
    if (heap == nullptr) {
        m_topUp.state.store(kTopUpEmpty, std::memory_order_release);
        return false;
    }
    char* block = heap + (paged ? bytesToPage(heap, kPageBytes) : 0);
#if BRM_ASAN
    ASAN_POISON_MEMORY_REGION(heap, size_t(block - heap));
    for (int32_t i = 0; i < parts; ++i)
        ASAN_POISON_MEMORY_REGION(block + stride * size_t(i) + size_t(byteCount), stride - size_t(byteCount));
#endif
    // The owner's first writes into the parts take no page fault on a
    // part's first page (a step writes a buffer from its start; the short
    // steps of small host blocks write no further), within a bound over the
    // context's life.
    auto* bytesOf = static_cast<volatile char*>(block);
    for (int32_t i = 0; i < parts && m_topUpPrefaultLeft >= kPageBytes; ++i) {
        bytesOf[stride * size_t(i)] = 0;
        m_topUpPrefaultLeft -= kPageBytes;
    }
    m_topUp.heap = heap;
    m_topUp.begin = block;
    m_topUp.stride = stride;
    m_topUp.parts = parts;
    m_topUp.byteCount = byteCount;
    m_topUp.state.store(kTopUpReady, std::memory_order_release);
    return true;
}

void CZEPTAContext::publishRegion(const SharedBlock& block, size_t stride, int32_t byteCount) {
    Region& r = m_regions[&block - m_shared];
    r.stride.store(stride, std::memory_order_relaxed);
    r.parts.store(int32_t(stride ? size_t(block.end - block.begin) / stride : 0), std::memory_order_relaxed);
    r.bytes.store(byteCount, std::memory_order_relaxed);
    r.begin.store(block.begin, std::memory_order_release);
    m_regionGeneration.fetch_add(1, std::memory_order_release);
}

bool CZEPTAContext::prepareResident(int32_t byteCount) {
    // One preparer at a time; another one at it now does the same work.
    if (m_populating.exchange(true, std::memory_order_acquire))
        return true;
    const uint32_t generation = m_regionGeneration.load(std::memory_order_acquire);
    bool done = true;
    if (generation != m_populatedGeneration || byteCount > m_populatedBytes) {
        // Within the bound a reservation makes resident, in the order the
        // blocks came (the free list's: the first parts are taken first).
        size_t left = kPrefaultBytes;
        for (Region& r : m_regions) {
            char* begin = r.begin.load(std::memory_order_acquire);
            if (begin == nullptr)
                continue;
            const size_t stride = r.stride.load(std::memory_order_relaxed);
            const int32_t parts = r.parts.load(std::memory_order_relaxed);
            const size_t bytes = size_t(std::min(byteCount, r.bytes.load(std::memory_order_relaxed)));
            const size_t pages = (bytes + kPageBytes - 1) & ~(kPageBytes - 1);
            if (pages == 0 || stride == 0)
                continue;
            // The pages the parts' first `bytes` reach: the whole run at once
            // when that is every page of it.
            if (pages >= stride) {
                const size_t run = std::min(size_t(parts), left / stride) * stride;
                done = platform::populatePages(begin, run) && done;
                left -= run;
                continue;
            }
            for (int32_t i = 0; i < parts && left >= pages; ++i, left -= pages)
                done = platform::populatePages(begin + stride * size_t(i), bytes) && done;
        }
        if (done) {
            m_populatedBytes = generation == m_populatedGeneration ? std::max(m_populatedBytes, byteCount) : byteCount;
            m_populatedGeneration = generation;
        }
    }
    m_populating.store(false, std::memory_order_release);
    return done;
}

void CZEPTAContext::prefault(void* data, size_t bytes) {
    const size_t touched = std::min(bytes, m_prefaultLeft);
    auto* bytesOf = static_cast<volatile char*>(data);
    for (size_t offset = 0; offset < touched; offset += kPageBytes)
        bytesOf[offset] = 0;
    m_prefaultLeft -= touched;
}

void CZEPTAContext::flagFreeDescriptor() {
    // The count field of a free descriptor is its free-list link: counting on
    // it would corrupt the list. The caller holds no reference, which is a
    // bug of the caller's.
    m_errorFlags |= kErrorFreeDescriptor;
    assert(!"reference count of a free descriptor");
}

void CZEPTAContext::flagBadReference() { m_errorFlags |= kErrorBadReference; }

CZEPTAOp* CZEPTAContext::allocOp() {
    if (CZEPTAOp* op = m_freeOps) {
        m_freeOps = op->next;
        return op;
    }
    CZEPTAOp* op = new (CMemoryPool::alloc(sizeof(CZEPTAOp))) CZEPTAOp();
    op->next = nullptr;
    return op;
}

void CZEPTAContext::submitOp(CZEPTAOp* op) {
    const CZEPTAKernelDescriptor* kernel = op->kernel;
    int32_t operandCount = kernel ? kernel->operandCount : 0;
    if (operandCount > CZEPTAOp::kMaxOperands)
        operandCount = CZEPTAOp::kMaxOperands;
    // An operand slot holds a bare descriptor index: the whole value is
    // checked (a reference with an offset, or the none reference, is not
    // one), so nothing outside the table is ever indexed.
    bool complete = kernel != nullptr;
    for (int32_t i = 0; i < operandCount; ++i) {
        const uint32_t index = op->buffer[i];
        if (index >= static_cast<uint32_t>(kBufferCount)) {
            m_errorFlags |= kErrorBadOperand;
            complete = false;
        } else if (!m_buffers[index].inUse) {
            m_errorFlags |= kErrorFreeDescriptor;
            complete = false;
        }
    }
    finishOp(op, operandCount, complete);
}

void CZEPTAContext::finishOp(CZEPTAOp* op, int32_t operandCount, bool complete) {
    if (complete) {
        op->kernel->function(op);
        ++m_kernelsRun;
    }
    for (int32_t i = operandCount - 1; i >= 0; --i) {
        const uint32_t index = op->buffer[i];
        if (index >= static_cast<uint32_t>(kBufferCount))
            continue;
        CZEPTABufferDescriptor& d = m_buffers[index];
        if ((d.flags & CZEPTABufferDescriptor::kNotifyMark) && d.inUse) [[unlikely]] {
            if (d.notifyA)
                *d.notifyA = 1;
            if (d.notifyB)
                *d.notifyB = 1;
            d.flags &= ~CZEPTABufferDescriptor::kNotifyMark;
        }
        releaseBuffer(index);
    }
    op->next = m_freeOps;
    m_freeOps = op;
}

// The submitting forms fill the record and check each slot in one pass (the
// same checks and flags as submitOp(op), whose second half they share): a
// block runs hundreds of ops, so the bookkeeping around each kernel counts.

void CZEPTAContext::submitOp3(const CZEPTAKernelDescriptor& kernel, uint32_t length, double scalar, CZEPTABufferRef r0,
                              CZEPTABufferRef r1, CZEPTABufferRef r2) {
    submitOp(kernel, length, scalar, {r0, r1, r2});
}

void CZEPTAContext::submitOp4(const CZEPTAKernelDescriptor& kernel, uint32_t length, CZEPTABufferRef r0,
                              CZEPTABufferRef r1, CZEPTABufferRef r2, CZEPTABufferRef r3) {
    CZEPTAOp* op = allocOp();
    // The record's scalar is left as it was.
    op->kernel = &kernel;
    op->length = length;
    const CZEPTABufferRef given[4] = {r0, r1, r2, r3};
    const int32_t count = kernel.operandCount < CZEPTAOp::kMaxOperands ? kernel.operandCount : CZEPTAOp::kMaxOperands;
    bool complete = true;
    for (int32_t i = 0; i < count; ++i) {
        if (!setOperand(op, i, i < 4 ? given[i] : kZEPTANoBuffer))
            complete = false;
    }
    finishOp(op, count, complete);
}

void CZEPTAContext::submitOp(const CZEPTAKernelDescriptor& kernel, uint32_t length, double scalar,
                             std::initializer_list<CZEPTABufferRef> operands) {
    CZEPTAOp* op = allocOp();
    op->kernel = &kernel;
    op->length = length;
    op->scalar = scalar;
    const int32_t count = kernel.operandCount < CZEPTAOp::kMaxOperands ? kernel.operandCount : CZEPTAOp::kMaxOperands;
    const CZEPTABufferRef* given = operands.begin();
    const int32_t givenCount = static_cast<int32_t>(operands.size());
    bool complete = true;
    for (int32_t i = 0; i < count; ++i) {
        if (!setOperand(op, i, i < givenCount ? given[i] : kZEPTANoBuffer))
            complete = false;
    }
    finishOp(op, count, complete);
}

void CZEPTAContext::setNotify(CZEPTABufferRef ref, uint8_t* a, uint8_t* b) {
    if (!isValid(ref))
        return;
    CZEPTABufferDescriptor& d = m_buffers[zeptaBufferIndex(ref)];
    d.flags |= CZEPTABufferDescriptor::kNotifyMark;
    d.notifyA = a;
    d.notifyB = b;
}

void CZEPTAContext::clearNotify(CZEPTABufferRef ref) {
    if (isValid(ref))
        m_buffers[zeptaBufferIndex(ref)].flags &= ~CZEPTABufferDescriptor::kNotifyMark;
}

CZEPTAContextWorkspace* CZEPTAContext::findWorkspace(int32_t key) const {
    WorkspaceMap::Node* node = m_workspaces.find(key);
    return node ? node->value.get() : nullptr;
}

void CZEPTAContext::setWorkspace(int32_t key, CZEPTAContextWorkspace* workspace) {
    WorkspaceMap::Node* node = m_workspaces.getOrAdd(key);
    if (node->value.get() != workspace)
        node->value.reset(workspace);
}

int32_t CZEPTAContext::freeOpCount() const {
    int32_t count = 0;
    for (const CZEPTAOp* op = m_freeOps; op; op = op->next)
        ++count;
    return count;
}

} // namespace brm
