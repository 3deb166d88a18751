#include "Audio/Params/CParamChangeList.h"

#include "Audio/Params/CAudioParamUpdate.h"

#include <bit>
#include <cmath>

namespace brm {

CParamChangeList::CParamChangeList(uint32_t blockLimit)
    : m_blockLimit(blockLimit < kMaxBlocks ? blockLimit : kMaxBlocks) {}

CParamChangeList::~CParamChangeList() {
    for (Node* node = m_head; node; node = node->next)
        node->record->release();
    for (uint32_t k = 0; k < m_blockCount; ++k)
        CMemoryPool::free(m_blocks[k]);
    if (m_blocks != m_inlineBlocks)
        CMemoryPool::free(m_blocks);
    while (NodeBlock* block = m_adopted) {
        m_adopted = block->next;
        CMemoryPool::free(block);
    }
}

namespace {

// The nodes of a made block follow its header.
CParamChangeList::Node* nodesOf(CParamChangeList::NodeBlock* block) {
    static_assert(sizeof(CParamChangeList::NodeBlock) % alignof(CParamChangeList::Node) == 0);
    return reinterpret_cast<CParamChangeList::Node*>(block + 1);
}

} // namespace

CParamChangeList::NodeBlock* CParamChangeList::makeNodes(uint32_t nodes) {
    if (nodes == 0)
        return nullptr;
    auto* block = static_cast<NodeBlock*>(CMemoryPool::alloc(sizeof(NodeBlock) + uint64_t(nodes) * sizeof(Node)));
    block->next = nullptr;
    block->count = nodes;
    return block;
}

void CParamChangeList::freeNodes(NodeBlock* block) { CMemoryPool::free(block); }

void CParamChangeList::adoptNodes(NodeBlock* block) {
    if (!block)
        return;
    Node* nodes = nodesOf(block);
    for (uint32_t i = block->count; i-- > 0;) {
        nodes[i].record = nullptr;
        nodes[i].next = m_free;
        m_free = &nodes[i];
    }
    block->next = m_adopted;
    m_adopted = block;
}

const CParamChangeList::Node* CParamChangeList::nodeAt(uint32_t j) const {
    if (j == 0 || j > m_nodeCapacity)
        return nullptr;
    const uint32_t k = uint32_t(std::bit_width(j)) - 1;
    return m_blocks[k] + (j - (1u << k));
}

void CParamChangeList::reserveFree(uint32_t nodes) {
    uint32_t free = 0;
    for (const Node* node = m_free; node && free < nodes; node = node->next)
        ++free;
    while (free < nodes) {
        const uint32_t before = m_nodeCapacity;
        Node* node = growAndTakeNode();
        if (!node)
            return;
        node->next = m_free;
        m_free = node;
        free += m_nodeCapacity - before;
    }
}

CParamChangeList::Node* CParamChangeList::growAndTakeNode(bool fromStock) {
    // The blocks needed for one more node: the bit length of capacity + 1,
    // which is one block more than the pool has.
    const uint32_t needed = uint32_t(std::bit_width(m_nodeCapacity + 1));
    if (needed > m_blockLimit)
        return nullptr;
    auto take = [fromStock](uint64_t bytes) {
        return fromStock ? CMemoryPool::allocFromStock(bytes) : CMemoryPool::alloc(bytes);
    };
    while (m_blockCount < needed) {
        const uint32_t k = m_blockCount;
        // The table moves once; a stock that then had no node block for it
        // leaves it moved.
        if (k == kInlineBlocks && m_blocks == m_inlineBlocks) {
            auto* table = static_cast<Node**>(take(sizeof(Node*) * kMaxBlocks));
            if (!table)
                return nullptr;
            for (uint32_t i = 0; i < kMaxBlocks; ++i)
                table[i] = i < kInlineBlocks ? m_inlineBlocks[i] : nullptr;
            m_blocks = table;
        }
        const uint32_t nodes = 1u << k;
        auto* block = static_cast<Node*>(take(uint64_t(nodes) * sizeof(Node)));
        if (!block)
            return nullptr;
        // Pushed from the last node down, so the pool hands nodes out in
        // ascending order.
        for (uint32_t i = nodes; i-- > 0;) {
            block[i].record = nullptr;
            block[i].next = m_free;
            m_free = &block[i];
        }
        m_blocks[k] = block;
        m_blockCount = k + 1;
    }
    m_nodeCapacity = (1u << m_blockCount) - 1;
    return popFree();
}

CParamChangeList::Node* CParamChangeList::takeSupersededNode(const CParamChangeRecord& incoming, double from) {
    const Node* prev = nullptr;
    for (const Node* node = m_head; node; prev = node, node = node->next) {
        if (!(node->record->time() >= from) || !supersedes(incoming, *node->record))
            continue;
        takeAfter(prev)->release();
        return popFree();
    }
    return nullptr;
}

bool CParamChangeList::supersedes(const CParamChangeRecord& later, const CParamChangeRecord& earlier) {
    // The record itself never: a list may take one record twice (two
    // listeners of one process), and the first is not the caller's to drop.
    if (&later == &earlier || later.target() != earlier.target() ||
        earlier.time() > later.time() + CParamChangeRecord::kSameTime)
        return false;
    if (later.group() == int32_t(CAudioParamUpdate::kAllGroups))
        return true; // a reset of the whole storage
    if (earlier.group() != later.group() || !(earlier.format() == later.format()))
        return false;
    const int64_t first = later.elementOffset();
    const int64_t end = first + int64_t(later.elementCount());
    const int64_t eFirst = earlier.elementOffset();
    const int64_t eEnd = eFirst + int64_t(earlier.elementCount());
    // Elements before the later run keep what the earlier one wrote there.
    // A replacing later run cuts the group at its end, so whatever the
    // earlier one wrote or cut beyond its start is written or cut again; a
    // plain one must cover the earlier run, which must not cut.
    if (later.isReplacing())
        return first <= eFirst;
    return !earlier.isReplacing() && first <= eFirst && eEnd <= end;
}

CParamChangeRecord* CParamChangeList::append(CAudioParam* target, const CAudioParamUpdate& update, double time) {
    if (!CParamChangeRecord::acceptsUpdate(update)) {
        ++m_droppedCount;
        return nullptr;
    }
    Node* node = takeFreeNode();
    if (!node) {
        ++m_droppedCount;
        return nullptr;
    }
    auto* record = new CParamChangeRecord(target, update, time);
    linkTail(node, record);
    return record;
}

CParamChangeRecord* CParamChangeList::makeRecord(CAudioParam* target, const CAudioParamUpdate& update, double time) {
    if (!CParamChangeRecord::acceptsUpdate(update))
        return nullptr;
    return new CParamChangeRecord(target, update, time);
}

bool CParamChangeList::coalesce(CAudioParam* target, const CAudioParamUpdate& update, double time, bool withoutHeap) {
    if (update.group == CAudioParamUpdate::kAllGroups || !m_head)
        return false;
    const int32_t group = static_cast<int32_t>(update.group);
    const int64_t first = update.elementOffset;
    const int64_t end = first + int64_t(update.elementCount);
    // The latest records of the target, group and time (since the last
    // change of all groups that fences them), each with whether a later
    // record of the group stands between it and the update: one that
    // replaces (it cuts the group) or touches the update's elements.
    struct Candidate {
        CParamChangeRecord* record;
        bool passedOver;
    };
    constexpr int32_t kCandidates = 8;
    Candidate candidates[kCandidates];
    int32_t count = 0;
    for (const Node* node = m_head; node; node = node->next) {
        CParamChangeRecord* record = node->record;
        if (record->target() != target)
            continue;
        if (record->group() == int32_t(CAudioParamUpdate::kAllGroups)) {
            // A later change of all groups fences the records before it.
            int32_t kept = 0;
            for (int32_t k = 0; k < count; ++k)
                if (candidates[k].record->time() < record->time())
                    candidates[kept++] = candidates[k];
            count = kept;
            continue;
        }
        if (record->group() != group)
            continue;
        const int64_t rFirst = record->elementOffset();
        const int64_t rEnd = rFirst + int64_t(record->elementCount());
        const bool stands = record->isReplacing() || (rFirst < end && first < rEnd);
        for (int32_t k = 0; k < count; ++k)
            if (stands)
                candidates[k].passedOver = true;
        if (std::fabs(record->time() - time) <= CParamChangeRecord::kSameTime) {
            if (count == kCandidates) {
                for (int32_t k = 1; k < kCandidates; ++k)
                    candidates[k - 1] = candidates[k];
                --count;
            }
            candidates[count++] = {record, false};
        }
    }
    // The latest record first, as applying it and then the update in order
    // says; an earlier one only when nothing after it meets the update.
    for (int32_t k = count - 1; k >= 0; --k) {
        const bool latest = k == count - 1;
        if (!latest && (update.isReplacing || candidates[k].passedOver))
            continue;
        if (candidates[k].record->merge(update, withoutHeap))
            return true;
    }
    return false;
}

CParamChangeRecord* CParamChangeList::takeFirst() {
    Node* node = m_head;
    if (!node)
        return nullptr;
    m_head = node->next;
    if (!m_head)
        m_tail = nullptr;
    CParamChangeRecord* record = node->record;
    node->record = nullptr;
    node->next = m_free;
    m_free = node;
    return record;
}

CParamChangeRecord* CParamChangeList::takeAfter(const Node* prev) {
    if (!prev)
        return takeFirst();
    // The list's own nodes: prev is one of them.
    Node* before = const_cast<Node*>(prev);
    Node* node = before->next;
    if (!node)
        return nullptr;
    before->next = node->next;
    if (m_tail == node)
        m_tail = before;
    CParamChangeRecord* record = node->record;
    node->record = nullptr;
    node->next = m_free;
    m_free = node;
    return record;
}

} // namespace brm
