/*
 * Lends prepared real-FFT plans and keeps the returned ones in linked lists whose heads are the
 * values of m_pool. The static acquire finds or creates the workspace; takePlan pops the head of
 * an order's list and builds a plan through initPlan only when that list is empty; returnPlan
 * pushes a plan back. A lent plan is on no list, so the destructor reaches only plans that have
 * been returned.
 */
#include "Audio/Kernels/CZEPTARealDftWorkspace.h"

#include "Core/Base/CMemoryPool.h"
#include "FFT/Vector/CpuDispatch.h"
#include "FFT/FftStatus.h"
#include "FFT/RealDftSpec.h"

#include <memory>

namespace brm {

void* CZEPTARealDftPlan::operator new(std::size_t size) { return CMemoryPool::alloc(size); }
void CZEPTARealDftPlan::operator delete(void* block) noexcept { CMemoryPool::free(block); }

CZEPTARealDftPlan::~CZEPTARealDftPlan() {
    workHolder.reset();
    specHolder.reset();
}

CZEPTARealDftWorkspace::~CZEPTARealDftWorkspace() {
    for (auto it = m_pool.begin(); !it.atEnd(); it.next()) {
        CZEPTARealDftPlan* plan = it->value;
        while (plan) {
            // The link is stored in the plan itself, so it has to be read before the delete.
            CZEPTARealDftPlan* next = plan->next;
            delete plan;
            plan = next;
        }
        it->value = nullptr;
    }
    m_pool.clear();
}

CZEPTARealDftWorkspace* CZEPTARealDftWorkspace::acquire(CZEPTAContext* context) {
    if (!context)
        return nullptr;
    if (CZEPTAContextWorkspace* found = context->findWorkspace(CZEPTAContext::kRealDftWorkspaceKey))
        return static_cast<CZEPTARealDftWorkspace*>(found);
    auto* workspace = new CZEPTARealDftWorkspace(context);
    context->setWorkspace(CZEPTAContext::kRealDftWorkspaceKey, workspace);
    return workspace;
}

CZEPTARealDftPlan* CZEPTARealDftWorkspace::takePlan(int32_t q) {
    if (q < 1 || q > 28)
        return nullptr;
    if (auto* node = m_pool.find(q)) {
        if (CZEPTARealDftPlan* plan = node->value) {
            node->value = plan->next;
            plan->next = nullptr;
            return plan;
        }
    }
    // The unique_ptr deletes the record if initPlan fails; release() hands a finished plan to the
    // caller.
    auto plan = std::make_unique<CZEPTARealDftPlan>();
    if (!initPlan(plan.get(), m_context, q))
        return nullptr;
    return plan.release();
}

void CZEPTARealDftWorkspace::returnPlan(CZEPTARealDftPlan* plan) {
    if (!plan)
        return;
    // takePlan only looks orders up, so an order gets its node here, when one of its plans first
    // comes back. The list is chosen by plan->order, which a borrower must leave unchanged.
    auto* node = m_pool.getOrAdd(plan->order);
    plan->next = node->value;
    node->value = plan;
}

bool CZEPTARealDftWorkspace::initPlan(CZEPTARealDftPlan* plan, CZEPTAContext* context, int32_t q) {
    if (!plan || !context || q < 1 || q > 28)
        return false;
    plan->context = context;
    plan->order = q;
    plan->n = int32_t(1) << q;
    plan->invN = 1.0 / static_cast<double>(plan->n);
    plan->specHolder.set(context, kZEPTANoBuffer);
    plan->workHolder.set(context, kZEPTANoBuffer);
    plan->specRef = kZEPTANoBuffer;

    int32_t specBytes = 0;
    int32_t initBytes = 0;
    int32_t workBytes = 0;
    if (fft::realDftGetSize(q, fft::kRealDftNoScale, 1, &specBytes, &initBytes, &workBytes) != fft::kFftOk ||
        specBytes < 1 || initBytes < 0 || workBytes < 0)
        return false;

    CZEPTABufferHolder init;
    // The chained ok skips the remaining acquisitions after the first failure.
    bool ok = init.acquire(context, initBytes);
    ok = ok && plan->specHolder.acquire(context, specBytes);
    ok = ok && plan->workHolder.acquire(context, workBytes);
    // A work size of 0 means the transforms need none; otherwise the block
    // must exist, or a transform would allocate on the audio thread.
    ok = ok && (workBytes == 0 || plan->workHolder.samples() != nullptr);
    ok = ok && (initBytes == 0 || init.samples() != nullptr);
    uint8_t* block = ok ? static_cast<uint8_t*>(context->bufferData(plan->specHolder.ref())) : nullptr;
    fft::RealDftSpec* spec = nullptr;
    if (block &&
        fft::realDftInit(&spec, q, fft::kRealDftNoScale, 1, block,
                         static_cast<uint8_t*>(context->bufferData(init.ref()))) == fft::kFftOk &&
        spec) {
        const int32_t offset = static_cast<int32_t>(reinterpret_cast<uint8_t*>(spec) - block);
        // Multiplying by 4096 puts the byte offset above the low 12 bits, which keep the block's
        // own index. A record 16 bytes into the block adds 65536.
        plan->specRef = plan->specHolder.ref() + static_cast<uint32_t>(offset) * 4096u;
    }
    init.reset();
    // specRef is set only after the last step succeeds, so this one test covers a failed
    // acquisition and a refused init alike.
    if (plan->specRef == kZEPTANoBuffer) {
        plan->workHolder.reset();
        plan->specHolder.reset();
        return false;
    }
    return true;
}

int32_t CZEPTARealDftWorkspace::idleCount(int32_t q) const {
    int32_t count = 0;
    if (auto* node = m_pool.find(q)) {
        for (const CZEPTARealDftPlan* plan = node->value; plan; plan = plan->next)
            ++count;
    }
    return count;
}

} // namespace brm
