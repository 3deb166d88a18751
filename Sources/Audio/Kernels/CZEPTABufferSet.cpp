/*
 * Builds buffer lists as linked nodes inside single pool blocks, and on destruction gives their
 * references back to the context before freeing each block.
 */
#include "Audio/Kernels/CZEPTABufferSet.h"

namespace brm {

CZEPTABufferSet::~CZEPTABufferSet() {
    zeptaReleaseLists(
        m_lists, m_listCount,
        [this](CZEPTABufferList& list) {
            while (CZEPTABufferListNode* node = list.head) {
                if (m_context && node->buffer != kZEPTANoBuffer)
                    m_context->releaseBuffer(node->buffer);
                node->state = 0;
                list.head = node->next;
            }
        },
        [](CZEPTABufferList& list) {
            CMemoryPool::free(list.block);
            list.block = nullptr;
        });
}

CZEPTABufferList CZEPTABufferSet::makeList(int32_t nodeCount) {
    if (nodeCount < 1)
        nodeCount = 1;
    auto* nodes =
        static_cast<CZEPTABufferListNode*>(CMemoryPool::alloc(uint64_t(nodeCount) * sizeof(CZEPTABufferListNode)));
    // For a count of 3, node 0 links to 1, 1 to 2, and 2 to null.
    for (int32_t i = 0; i < nodeCount; ++i)
        nodes[i] = {kZEPTANoBuffer, 0, i + 1 < nodeCount ? &nodes[i + 1] : nullptr};
    // Emptying a list advances its head, so block keeps the address to free.
    return {nodes, nodes};
}

CZEPTABufferListNode* CZEPTABufferSet::addList(int32_t nodeCount) {
    if (m_listCount >= kMaxLists)
        return nullptr;
    m_lists[m_listCount] = makeList(nodeCount);
    // The slot is counted only once filled, since the destructor walks the slots below the count.
    return m_lists[m_listCount++].head;
}

} // namespace brm
