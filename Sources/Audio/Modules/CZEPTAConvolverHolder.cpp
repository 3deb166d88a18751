#include "Audio/Modules/CZEPTAConvolverHolder.h"

#include "Core/CErrorList.h"
#include "Core/CMemoryPool.h"

namespace brm {

void* CZEPTAConvolverHolder::operator new(std::size_t size) { return CMemoryPool::alloc(size); }
void CZEPTAConvolverHolder::operator delete(void* block) noexcept { CMemoryPool::free(block); }

CZEPTAConvolverHolder::CZEPTAConvolverHolder(CZEPTAContext* context, int32_t blockLength)
    : m_context(context), m_blockLength(blockLength), m_current(new CZEPTAConvolver()) {
    // An empty response builds no stage and cannot fail beyond its checks,
    // whose error (null context, bad block length) post reports again.
    delete m_current->init(context, blockLength, CZEPTASampleChain{});
}

CZEPTAConvolverHolder::~CZEPTAConvolverHolder() {
    delete m_current;
    delete m_replacement;
}

CErrorList* CZEPTAConvolverHolder::post(const CZEPTASampleChain& list) {
    auto* fresh = new CZEPTAConvolver();
    if (CErrorList* error = fresh->init(m_context, m_blockLength, list)) {
        delete fresh;
        return error;
    }
    CZEPTAConvolver* superseded;
    {
        platform::CriticalSectionLock lock(m_lock);
        superseded = m_replacement;
        m_replacement = fresh;
        m_pending = true;
    }
    delete superseded;
    return nullptr;
}

void CZEPTAConvolverHolder::process(CZEPTABufferRef in, CZEPTABufferRef out, int32_t frames) {
    if (frames < 1)
        return;
    bool pending;
    CZEPTAConvolver* replacement;
    {
        platform::CriticalSectionLock lock(m_lock);
        pending = m_pending;
        replacement = m_replacement;
        m_pending = false;
        m_replacement = nullptr;
    }
    if (pending && replacement) {
        delete m_current;
        m_current = replacement;
    }
    m_current->process(in, out, frames);
}

void CZEPTAConvolverHolder::rearm() { m_current->rearm(); }

} // namespace brm
