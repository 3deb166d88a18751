#pragma once
// The real-DFT workspace of a kernel context: a pool of prepared real-FFT
// plans, one list of idle plans per FFT order, lent to whoever needs a
// transform of that order (the partitioned convolver's stages).
//
// A plan (CZEPTARealDftPlan, also known as CZEPTABufferPair) occupies two
// buffers of the context: the block holding the FFT plan record (placed by
// the FFT front end at the block's first 32-byte boundary; `specRef` points
// there) and the transforms' work buffer. Plans are built without scaling, so
// a forward and an inverse transform in sequence multiply by N.
//
// The workspace lives in the context's workspace map under
// CZEPTAContext::kRealDftWorkspaceKey (0xDFDF) from its first use until the
// context goes; plans are never freed before that. A spec is built only when
// no idle plan of the order is pooled, so the plans a destroyed convolver
// returns serve the next convolver of the same partition sizes.
//
// Failure: building a plan checks the FFT front end's statuses and the
// buffers it gets; takePlan returns null instead of a broken plan.
//
// Threads: as the context (one thread at a time). A plan's work buffer is
// shared by every transform made with it; a plan is lent to one user at a
// time, and ops run one after another, so two transforms never overlap.
#include "Audio/Kernels/CZEPTABufferHolder.h"
#include "Audio/Kernels/CZEPTAContext.h"
#include "Core/Base/COrderedMap.h"

#include <cstddef>
#include <cstdint>

namespace brm {

/// One prepared real FFT of one order.
struct CZEPTARealDftPlan {
    /// The owning context.
    CZEPTAContext* context = nullptr;
    /// FFT order q.
    int32_t order = 0;
    /// N = 2^q.
    int32_t n = 0;
    /// 1.0 / N.
    double invN = 0.0;
    /// The block that holds the FFT plan record.
    CZEPTABufferHolder specHolder;
    /// The transforms' work buffer.
    CZEPTABufferHolder workHolder;
    /// The plan record itself: specHolder's index with the byte offset of the
    /// record inside the block. Holds no count of its own.
    CZEPTABufferRef specRef = kZEPTANoBuffer;
    /// Next idle plan of the same order.
    CZEPTARealDftPlan* next = nullptr;

    CZEPTARealDftPlan() = default;
    /// Releases the work buffer, then the plan-record block.
    ~CZEPTARealDftPlan();
    CZEPTARealDftPlan(const CZEPTARealDftPlan&) = delete;
    CZEPTARealDftPlan& operator=(const CZEPTARealDftPlan&) = delete;

    /// Records come from the pool.
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;
};

/// The name the parameter side gives the same record.
using CZEPTABufferPair = CZEPTARealDftPlan;

class CZEPTARealDftWorkspace : public CZEPTAContextWorkspace {
public:
    explicit CZEPTARealDftWorkspace(CZEPTAContext* context) : m_context(context) {}
    /// Deletes every pooled plan, order by order.
    ~CZEPTARealDftWorkspace() override;

    /// The context's workspace, created and stored under 0xDFDF on first
    /// demand. Null only for a null context.
    static CZEPTARealDftWorkspace* acquire(CZEPTAContext* context);

    /// An idle plan of order q (last returned, first taken), or a new one.
    /// Null when q is outside 1..28 or the plan cannot be built (the FFT
    /// front end refused the order, or the context had no buffer to give).
    CZEPTARealDftPlan* takePlan(int32_t q);
    /// Puts a plan back at the front of its order's list. Null is ignored.
    void returnPlan(CZEPTARealDftPlan* plan);

    /// Builds plan `plan` of order q in `context`: sizes from the front end
    /// (no scaling, speed hint 1), a temporary init buffer, the plan-record block and
    /// the work buffer, then the plan record. False, with the plan's buffers
    /// released, when a status is not 0, the plan-record size is not positive, a
    /// buffer is missing or the front end gives no record.
    static bool initPlan(CZEPTARealDftPlan* plan, CZEPTAContext* context, int32_t q);

    CZEPTAContext* context() const { return m_context; }
    /// Idle plans pooled for order q (walks the list).
    int32_t idleCount(int32_t q) const;

private:
    CZEPTAContext* m_context;
    COrderedMap<int32_t, CZEPTARealDftPlan*> m_pool;
};

/// The context's real-DFT workspace (CZEPTARealDftWorkspace::acquire).
inline CZEPTARealDftWorkspace* acquireRealDftWorkspace(CZEPTAContext* context) {
    return CZEPTARealDftWorkspace::acquire(context);
}

} // namespace brm
