/*
 * Keeps a growing list of buffer references and two single ones, and passes each to drop with its
 * matching context when it is replaced or the object dies.
 */
#include "Audio/CZEPTAPortBuffers.h"

namespace brm {

CZEPTAPortBuffers::~CZEPTAPortBuffers() {
    // The references live in the array, so they must be dropped before it is freed.
    for (int64_t i = 0; i < m_count; ++i)
        drop(m_context, m_buffers[i]);
    CMemoryPool::free(m_buffers);
    drop(m_secondContext, m_second);
    drop(m_firstContext, m_first);
}

void CZEPTAPortBuffers::addBuffer(CZEPTABufferRef ref) {
    // Set-up only: the array grows one entry at a time.
    m_buffers = static_cast<CZEPTABufferRef*>(
        CMemoryPool::realloc(m_buffers, uint64_t(m_count + 1) * sizeof(CZEPTABufferRef)));
    m_buffers[m_count++] = ref;
}

void CZEPTAPortBuffers::setFirst(CZEPTAContext* context, CZEPTABufferRef ref) {
    // Must precede the assignments, which overwrite the old context and reference.
    drop(m_firstContext, m_first);
    m_firstContext = context;
    m_first = ref;
}

void CZEPTAPortBuffers::setSecond(CZEPTAContext* context, CZEPTABufferRef ref) {
    drop(m_secondContext, m_second);
    m_secondContext = context;
    m_second = ref;
}

} // namespace brm
