#pragma once
// A first-in first-out list of timed parameter changes (CParamChangeRecord):
// the container in which changes travel from a parameter's update through
// the collector's pending batch to the processes.
//
// Nodes {record, next} come from a pool of blocks that never move: block k
// holds 2^k nodes, so after b blocks the pool holds 2^b - 1 nodes and node j
// (counted from 1) lives in block floor(log2 j) at position j - 2^floor(log2 j).
// The pool grows by one block when its free list runs dry and never shrinks
// while the list lives; once it is warm, appending takes a node from the free
// list and allocates nothing but the record (and a record of at most
// CParamChangeRecord::kInlineValues doubles and no items takes only its own
// pool block).
//
// The block table has kMaxBlocks entries (2^24 - 1 nodes). Its first
// kInlineBlocks entries live in the list itself (most lists never need
// more); the block after them moves the table into a pooled one of
// kMaxBlocks entries, taken where the pool takes that block, and the nodes
// stay where they are. An append that
// would need one more block is refused: the change is dropped and
// droppedCount() raised, nothing is logged (appends run on the audio thread
// too). Updates that CParamChangeRecord::acceptsUpdate refuses are dropped
// and counted the same way.
//
// The list holds one reference of each record it carries; its destructor
// releases the records still queued, then frees the node blocks.
//
// Threads: no lock of its own. A list is used under the host environment's
// lock (the pending batch), under the owning parameter's lock, or by the
// audio thread alone.
#include "Audio/Params/CParamChangeRecord.h"

#include <cmath>
#include <cstdint>

namespace brm {

class CAudioParam;
struct CAudioParamUpdate;

class CParamChangeList {
public:
    /// Entries of the block table.
    static constexpr uint32_t kMaxBlocks = 24;
    /// Entries of the table the list holds itself (2^kInlineBlocks - 1
    /// nodes).
    static constexpr uint32_t kInlineBlocks = 4;

    struct Node {
        CParamChangeRecord* record;
        Node* next;
    };

    /// An empty list without node blocks. `blockLimit` (at most kMaxBlocks,
    /// which it defaults to) caps the blocks the pool may take; tests use a
    /// small cap to reach the full pool.
    explicit CParamChangeList(uint32_t blockLimit = kMaxBlocks);
    ~CParamChangeList();
    CParamChangeList(const CParamChangeList&) = delete;
    CParamChangeList& operator=(const CParamChangeList&) = delete;

    /// Lists come from the pool.
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    /// A new record made from the update, queued at the tail; the list holds
    /// its only reference. Null when the change was dropped (see above).
    CParamChangeRecord* append(CAudioParam* target, const CAudioParamUpdate& update, double time);

    /// A record made from the update, not queued anywhere: its one reference
    /// belongs to the caller, who hands it to a list with takeRecord or
    /// releases it. Null when CParamChangeRecord::acceptsUpdate refuses the
    /// update. Lets a caller copy a change before it takes the lock under
    /// which it links it.
    static CParamChangeRecord* makeRecord(CAudioParam* target, const CAudioParamUpdate& update, double time);

    /// Queues a record at the tail, taking over the caller's reference.
    /// False (the caller keeps its reference, the drop is counted) when the
    /// pool is full. A record its reader holds back (holdFrom) first takes
    /// the node of a held record it supersedes.
    bool takeRecord(CParamChangeRecord* record) {
        Node* node = heldNodeFor(*record);
        if (!node)
            node = m_free ? popFree() : growAndTakeNode();
        if (!node) {
            ++m_droppedCount;
            return false;
        }
        linkTail(node, record);
        return true;
    }

    /// Queues a record that other lists hold too, at the tail, with one more
    /// reference. False (no reference taken, the drop is counted) when the
    /// pool is full.
    bool appendRecord(CParamChangeRecord* record) {
        if (!takeRecord(record))
            return false;
        record->addRef();
        return true;
    }

    /// takeRecord where the C heap must not be used (a block processed in
    /// real time): a free node; else the pool's next node block (and the
    /// block table) from what the memory pool holds
    /// (CMemoryPool::allocFromStock); else the node of the first queued
    /// record that the new one supersedes (supersedes): that record leaves
    /// the list (its reference released), since applying both in order
    /// leaves what the new one alone leaves, and the others keep their
    /// order. False, with nothing changed and nothing counted (the caller
    /// keeps its reference and makes up for the change), when none serves.
    /// Walks the list only when no node is free and the reserve is empty,
    /// or when the record is held back (holdFrom: a superseded held record
    /// gives its node first, as in takeRecord).
    bool takeRecordWithoutHeap(CParamChangeRecord* record) {
        Node* node = heldNodeFor(*record);
        if (!node)
            node = m_free ? popFree() : growAndTakeNode(true);
        if (!node)
            node = takeSupersededNode(*record);
        if (!node)
            return false;
        linkTail(node, record);
        return true;
    }
    /// The same for a record other lists hold too (one more reference).
    bool appendRecordWithoutHeap(CParamChangeRecord* record) {
        if (!takeRecordWithoutHeap(record))
            return false;
        record->addRef();
        return true;
    }
    /// Whether applying `earlier` and then `later` to a storage
    /// (CAudioParamStorage::applyUpdate) leaves what applying `later` alone
    /// leaves, whatever other records of the target stand between them:
    /// both change one parameter, `earlier` takes effect no later (and is
    /// another record), and `later` changes every group (a reset), or both
    /// change the same group in the same format and `later` starts no later
    /// than `earlier` and either replaces (cuts the group at its end) or
    /// writes every element of a non-replacing `earlier`.
    static bool supersedes(const CParamChangeRecord& later, const CParamChangeRecord& earlier);

    /// The reader holds back every record of time `from` or later (an
    /// oversampling switch's old chain, CAudioProcessBase::holdEventsFrom);
    /// infinity (the default): none. While records are held, the latest of
    /// each target wins: a held record that an incoming held one supersedes
    /// leaves the list and gives its node to it (the others keep their
    /// order), so a list held while automation floods its parameters keeps
    /// one record per target, group and run of elements however long the
    /// hold lasts, and takes no new node for it. The list's owner sets it
    /// (the audio thread, between steps).
    void holdFrom(double from) { m_heldFrom = from; }
    double heldFrom() const { return m_heldFrom; }

    /// Merges the update into a waiting record of the same target, group and
    /// time (at most CParamChangeRecord::kSameTime apart) when one exists and
    /// CParamChangeRecord::merge accepts it; true when merged, and then
    /// nothing is to be appended. Changes of all groups are never merged,
    /// and a queued change of all groups fences the records of that target
    /// queued before it at the same or a later time. Of several candidates
    /// the last one queued is tried first; when it refuses (a gap between
    /// the runs), one of the last eight before it takes the update if no
    /// record of the group queued after it replaces or touches the update's
    /// elements (and the update does not replace), so changes of a few
    /// elements that alternate still end in one record per element.
    /// `withoutHeap` (the audio thread): only merges that allocate nothing
    /// (CParamChangeRecord::merge).
    bool coalesce(CAudioParam* target, const CAudioParamUpdate& update, double time, bool withoutHeap = false);

    /// Grows the node pool until at least `nodes` nodes are free (never
    /// past the block limit). Allocates: only where the list may grow, by
    /// the thread that owns it while no other uses it (a resume, before the
    /// audio thread runs the list again).
    void reserveFree(uint32_t nodes);

    /// Free nodes made ahead by a thread that may not touch the list (a
    /// listener filed for the audio thread, whose process's list the audio
    /// thread may already fill): one pool block of `nodes` nodes, given to
    /// the list later by adoptNodes, or freed by freeNodes. Any thread.
    struct NodeBlock {
        NodeBlock* next;
        uint32_t count;
    };
    static NodeBlock* makeNodes(uint32_t nodes);
    static void freeNodes(NodeBlock* block);
    /// Puts a made block's nodes on the free list; the block is the list's
    /// from then on and goes with it. Allocates nothing.
    void adoptNodes(NodeBlock* block);
    /// Unlinks the first record and hands its reference to the caller (who
    /// releases it); its node goes back to the free list. Null when empty.
    CParamChangeRecord* takeFirst();

    /// Unlinks the node after `prev` (the first node when `prev` is null)
    /// and hands its record's reference to the caller; the node goes back to
    /// the free list. Null when there is no such node. Lets a reader drop
    /// records from the middle while it walks the list.
    CParamChangeRecord* takeAfter(const Node* prev);

    bool isEmpty() const { return m_head == nullptr; }
    /// The first node (null when empty); follow `next` to walk the list.
    const Node* head() const { return m_head; }
    const Node* tail() const { return m_tail; }

    /// Nodes of the pool: 2^blockCount - 1.
    uint32_t nodeCapacity() const { return m_nodeCapacity; }
    /// Node blocks taken.
    uint32_t blockCount() const { return m_blockCount; }
    /// Node j (1 to nodeCapacity()) of the pool; null outside.
    const Node* nodeAt(uint32_t j) const;
    /// The first node of block k; null for a block not taken.
    const Node* block(uint32_t k) const { return k < m_blockCount ? m_blocks[k] : nullptr; }
    /// Changes dropped: refused updates and appends that found the pool full.
    uint64_t droppedCount() const { return m_droppedCount; }

private:
    // A free node, growing the pool by one block when none is left; null
    // when the block limit is reached.
    Node* takeFreeNode() { return m_free ? popFree() : growAndTakeNode(); }
    // The slow path of takeFreeNode: grows the pool by one block, taking
    // the block (and the table) with CMemoryPool::alloc, or with
    // CMemoryPool::allocFromStock when `fromStock` (null when it has none).
    Node* growAndTakeNode(bool fromStock = false);
    // Unlinks the first queued record of time `from` or later that
    // `incoming` supersedes, releases it and returns its node, off the free
    // list; null when there is none.
    Node* takeSupersededNode(const CParamChangeRecord& incoming, double from = -INFINITY);
    // For a record the reader holds back: the node of the held record it
    // supersedes (takeSupersededNode from the hold), else null; null at once
    // for a record not held.
    Node* heldNodeFor(const CParamChangeRecord& incoming) {
        return incoming.time() >= m_heldFrom ? takeSupersededNode(incoming, m_heldFrom) : nullptr;
    }
    Node* popFree() {
        Node* node = m_free;
        m_free = node->next;
        return node;
    }
    // Links a node holding `record` at the tail.
    void linkTail(Node* node, CParamChangeRecord* record) {
        node->record = record;
        node->next = nullptr;
        if (m_tail)
            m_tail->next = node;
        else
            m_head = node;
        m_tail = node;
    }

    uint32_t m_nodeCapacity = 0;
    uint32_t m_blockCount = 0;
    // The block table: m_inlineBlocks, or a pooled kMaxBlocks-entry table.
    Node** m_blocks = m_inlineBlocks;
    Node* m_inlineBlocks[kInlineBlocks] = {};
    Node* m_free = nullptr;
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    uint32_t m_blockLimit = kMaxBlocks;
    // Records of this time or later are held back by the reader.
    double m_heldFrom = INFINITY;
    uint64_t m_droppedCount = 0;
    // Blocks given by adoptNodes (outside the block table).
    NodeBlock* m_adopted = nullptr;
};

} // namespace brm
