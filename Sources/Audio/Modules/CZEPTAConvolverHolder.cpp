#include "Audio/Modules/CZEPTAConvolverHolder.h"

#include "Core/Text/CErrorList.h"
#include "Core/Base/CMemoryPool.h"

namespace brm {

void* CZEPTAConvolverHolder::operator new(std::size_t size) { return CMemoryPool::alloc(size); }
void CZEPTAConvolverHolder::operator delete(void* block) noexcept { CMemoryPool::free(block); }

CZEPTAConvolverHolder::CZEPTAConvolverHolder(CZEPTAContext* context, int32_t blockLength)
    : m_context(context), m_blockLength(blockLength), m_current(std::make_unique<CZEPTAConvolver>()) {
    // An empty response builds no stage and cannot fail beyond its checks,
    // whose error (null context, bad block length) post reports again.
    m_current->init(context, blockLength, CZEPTASampleChain{}).drop();
}

CZEPTAConvolverHolder::~CZEPTAConvolverHolder() {
    m_current.reset();
    std::unique_ptr<CZEPTAConvolver> waiting(m_replacement.exchange(nullptr, std::memory_order_acq_rel));
}

CError CZEPTAConvolverHolder::post(const CZEPTASampleChain& list) {
    auto fresh = std::make_unique<CZEPTAConvolver>();
    if (CError error = fresh->init(m_context, m_blockLength, list))
        return error;
    std::unique_ptr<CZEPTAConvolver> earlier(m_replacement.exchange(fresh.release(), std::memory_order_acq_rel));
    return nullptr;
}

void CZEPTAConvolverHolder::process(CZEPTABufferRef in, CZEPTABufferRef out, int32_t frames) {
    if (frames < 1)
        return;
    // The exchange both reads and clears the slot: no lock on the step.
    if (CZEPTAConvolver* replacement = m_replacement.exchange(nullptr, std::memory_order_acq_rel))
        m_current.reset(replacement);
    m_current->process(in, out, frames);
}

void CZEPTAConvolverHolder::rearm() { m_current->rearm(); }

} // namespace brm
