#pragma once
// A set of up to 32 lists of kernel-context buffer references, kept by audio
// processes and the per-block steps of modules. Each list lives in one pool
// block of nodes linked from a head to the end marker (null); every node
// owns one reference of the set's context.
//
// Destruction: while the count of lists is above 0 it goes down by one and
// the list in that slot is emptied from its head: each node's reference is
// dropped (CZEPTAContext::releaseBuffer; the none reference is skipped), its
// state set to 0, and the head moves on; then the list's block is freed.
// With a count of 0 only the block in the first slot is freed, without
// touching any reference (a set that reserved its first list but never
// counted it). zeptaReleaseLists holds that order for any kind of list
// slot; the queue block records of the process graph (whose lists are rings
// read up to their write cursor) release through it as well.
//
// Threads: as the context (one thread at a time).
#include "Audio/Kernels/CZEPTAContext.h"
#include "Core/Base/CMemoryPool.h"

#include <cstddef>
#include <cstdint>

namespace brm {

/// Releases `count` list slots in the set's order: while count is above 0
/// it goes down by one, emptyList(slots[count]) drops the list's references
/// (zeroing each node's state) and freeBlock(slots[count]) frees its block;
/// with a count of 0 only freeBlock(slots[0]) runs. count ends at 0.
template <class Slot, class EmptyList, class FreeBlock>
void zeptaReleaseLists(Slot* slots, int32_t& count, EmptyList&& emptyList, FreeBlock&& freeBlock) {
    if (count <= 0) {
        freeBlock(slots[0]);
        count = 0;
        return;
    }
    while (count > 0) {
        --count;
        emptyList(slots[count]);
        freeBlock(slots[count]);
    }
}

/// One node of a buffer list.
struct CZEPTABufferListNode {
    CZEPTABufferRef buffer;
    /// Owner-defined state; 0 once the node's reference has been dropped.
    uint32_t state;
    /// The next node, null at the end of the list.
    CZEPTABufferListNode* next;
};

/// One list slot: the list's head and the pool block holding its nodes.
struct CZEPTABufferList {
    CZEPTABufferListNode* head = nullptr;
    void* block = nullptr;
};

class CZEPTABufferSet {
public:
    static constexpr int32_t kMaxLists = 32;

    explicit CZEPTABufferSet(CZEPTAContext* context) : m_context(context) {}
    ~CZEPTABufferSet();
    CZEPTABufferSet(const CZEPTABufferSet&) = delete;
    CZEPTABufferSet& operator=(const CZEPTABufferSet&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// Reserves the list in the next slot: one block of `nodeCount` nodes
    /// (at least 1) linked in order, each holding the none reference and
    /// state 0, and counts it. Null when all 32 slots are taken.
    CZEPTABufferListNode* addList(int32_t nodeCount);

    CZEPTAContext* context() const { return m_context; }
    int32_t listCount() const { return m_listCount; }
    /// Slot i (< kMaxLists); owners may fill a slot themselves and set the
    /// count with setListCount.
    CZEPTABufferList& list(int32_t i) { return m_lists[i]; }
    void setListCount(int32_t n) { m_listCount = n; }

    /// Builds a block of `nodeCount` linked nodes (none references, state 0)
    /// for a slot.
    static CZEPTABufferList makeList(int32_t nodeCount);

private:
    CZEPTABufferList m_lists[kMaxLists];
    int32_t m_listCount = 0;
    CZEPTAContext* m_context;
};

} // namespace brm
