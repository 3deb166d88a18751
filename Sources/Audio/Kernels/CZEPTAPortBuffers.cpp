/*
 * Each path that lets go of a buffer reference goes through drop, which skips a null context and
 * kZEPTANoBuffer, so the setters, releaseAll and the destructor also work on a record that was
 * never filled.
 */
#include "Audio/Kernels/CZEPTAPortBuffers.h"

namespace brm {

CZEPTAPortBuffers::~CZEPTAPortBuffers() {
    for (CZEPTABufferRef ref : m_buffers)
        drop(m_context, ref);
    m_buffers.setCount(0);
    m_buffers.setCapacity(0);
    drop(m_secondContext, m_second);
    m_second = kZEPTANoBuffer;
    drop(m_firstContext, m_first);
    m_first = kZEPTANoBuffer;
}

void CZEPTAPortBuffers::releaseAll() {
    for (CZEPTABufferRef& ref : m_buffers) {
        drop(m_context, ref);
        // Clearing the entry lets the destructor run after releaseAll without releasing the same
        // reference twice.
        ref = kZEPTANoBuffer;
    }
    drop(m_secondContext, m_second);
    m_second = kZEPTANoBuffer;
    drop(m_firstContext, m_first);
    m_first = kZEPTANoBuffer;
}

void CZEPTAPortBuffers::setFirst(CZEPTAContext* context, CZEPTABufferRef ref) {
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
