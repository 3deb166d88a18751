#pragma once
// Partitioned FFT convolution at a fixed latency.
//
// CZEPTAConvolver convolves a signal with an impulse response of any length
// at a latency of exactly B samples, B a power of two from 32 to 16384. The
// response is cut into stages of equal partitions of size P (a power of two,
// growing from stage to stage, the first stage's P = B); each stage convolves
// by overlap-save over frames of 2P samples and accumulates the products of
// its partitions in the frequency domain; the stages add their outputs into
// one output block. A cost model (planPartitions) picks the partition plan.
// Every stage starts at the response offset S = P - B, so all stages share
// the latency B without delay lines.
//
// On the first piece after init the convolver behaves as if the input had
// always held its first sample: y(n) = sum_m h(m) x(n - B - m), x extended
// into the past with x(0). There is no start-up transient.
//
// All sample work is submitted as kernels to the instance's kernel context.
// Transform plans come from the context's real-DFT workspace and go back to
// it when the convolver goes.
//
// Costs: init builds the partition spectra (one forward FFT per partition)
// and every buffer the stages will ever use; process allocates nothing. A
// stage of size P does one forward FFT, `count` spectral products and one
// inverse FFT in the call in which its period of P samples ends, so large
// stages make occasional heavy calls.
//
// Threads: init, process and destruction submit ops to the kernel context,
// which takes no lock and serves one thread at a time. So all three run on
// the thread that is using the context: while the host processes, the audio
// thread. A replacement convolver is therefore built on the audio thread too
// (CZEPTAConvolverHolder::post, from a filter module's update), which may
// allocate; never on another thread while the audio thread processes with
// the same context.
#include "Audio/Kernels/CZEPTABufferHolder.h"
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Kernels/CZEPTARealDftWorkspace.h"
#include "Core/Text/CErrorList.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace brm {

/// One piece of an impulse response: `count` doubles from `ref`.
struct CZEPTASampleChainPiece {
    /// The kernel context of `ref` (null: the convolver's own).
    CZEPTAContext* context = nullptr;
    /// The piece's first sample.
    CZEPTABufferRef ref = kZEPTANoBuffer;
    /// Samples in the piece (0 to 65535).
    int32_t count = 0;
    CZEPTASampleChainPiece* next = nullptr;
};

/// An impulse response as a list of pieces, taken in list order. The
/// response is the first `total` samples the pieces hold; when they hold
/// fewer, it ends with their last sample (the partitions are planned for the
/// samples held, not for `total`). The chain belongs to its builder.
struct CZEPTASampleChain {
    uint32_t total = 0;
    CZEPTASampleChainPiece* head = nullptr;
};

/// The same list as other parts of the audio side name it.
using CZEPTAImpulseList = CZEPTASampleChain;

/// A frame record, the unit of recycling inside a stage: a buffer of 2P
/// doubles and the number of spectrum bins written since it was last
/// cleared (0 or P + 1).
struct CZEPTAConvolverFrame {
    CZEPTAConvolverFrame* next = nullptr;
    uint32_t bins = 0;
    CZEPTABufferHolder buffer;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;
};

/// The same record as other parts of the audio side name it.
using CZEPTAConvolverBuffer = CZEPTAConvolverFrame;

/// One stage: `count` partitions of size P = 2^order.
class CZEPTAConvolverStage {
public:
    CZEPTAConvolverStage() = default;
    /// Releases every frame record and buffer and returns the plan.
    ~CZEPTAConvolverStage();
    CZEPTAConvolverStage(const CZEPTAConvolverStage&) = delete;
    CZEPTAConvolverStage& operator=(const CZEPTAConvolverStage&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// Reading position in an impulse-response chain (used during init only).
    struct Cursor {
        const CZEPTASampleChainPiece* piece = nullptr;
        CZEPTABufferRef ref = kZEPTANoBuffer;
        int32_t left = 0;    ///< samples left in the piece
        uint32_t unread = 0; ///< samples of the response not read yet
    };

    /// Sets the stage up: plan of order o + 1, history, frame records, the
    /// partition spectra of the next count * P response samples from the
    /// cursor (scaled by 1/N) and their DC sum. False when the plan or a
    /// buffer cannot be had (what was built is released by the destructor).
    bool init(CZEPTAContext* context, int32_t order, int32_t count, bool isFirst, Cursor& cursor);
    /// On the first piece after init (or rearm): seeds the constant past
    /// from in[0].
    void submitPrepare(CZEPTABufferRef in);
    /// Makes the next submitPrepare prime the stage again, as after init.
    void rearm() { m_preparePending = true; }
    /// Runs `frames` samples: gathers the input, writes (first stage) or adds
    /// (others) the output, and at each period end transforms, multiplies and
    /// inverse transforms.
    void submitProcess(CZEPTABufferRef in, CZEPTABufferRef out, int32_t frames);

    int32_t order() const { return m_order; }
    int32_t size() const { return m_size; }
    int32_t count() const { return m_count; }
    bool isFirst() const { return m_isFirst; }
    const CZEPTARealDftPlan* plan() const { return m_plan; }
    /// Frame records the stage holds (in use and spare, partition spectra
    /// included).
    int32_t frameCount() const;

private:
    // A list of frame records with its last element. The records on a list
    // belong to it: records move between the lists and the two frames below
    // as the periods turn, and destroyAll deletes what a list holds.
    struct FrameList {
        CZEPTAConvolverFrame* head = nullptr;
        CZEPTAConvolverFrame* tail = nullptr;
        void append(CZEPTAConvolverFrame* f);
        CZEPTAConvolverFrame* popFront();
        void push(CZEPTAConvolverFrame* f); ///< at the front (the spare pool)
        void destroyAll();
        int32_t length() const;
    };

    // A cleared frame record from `spare`, or a new one with a buffer of 2P
    // doubles; null when the context has no buffer to give.
    CZEPTAConvolverFrame* takeFrame();
    bool acquireOne(CZEPTABufferHolder& holder, int32_t bytes);

    CZEPTAContext* m_context = nullptr;
    CZEPTARealDftWorkspace* m_workspace = nullptr;
    CZEPTARealDftPlan* m_plan = nullptr;
    int32_t m_order = 0;
    int32_t m_size = 0;
    uint32_t m_binCount = 0;
    int32_t m_count = 0;
    bool m_isFirst = false;
    const CZEPTAKernelDescriptor* m_setKernel = nullptr;
    CZEPTABufferHolder m_dcSum;
    CZEPTABufferHolder m_firstScaled;
    CZEPTABufferHolder m_steadyOut;
    CZEPTABufferHolder m_history;
    std::unique_ptr<CZEPTAConvolverFrame> m_inFrame;
    std::unique_ptr<CZEPTAConvolverFrame> m_outBlock;
    FrameList m_filters;
    FrameList m_accums;
    FrameList m_spare;
    int32_t m_remaining = 0;
    bool m_seedPending = false;
    bool m_preparePending = false;
};

class CZEPTAConvolver {
public:
    /// Smallest and largest latency (block length B).
    static constexpr int32_t kMinBlockLength = 32;
    static constexpr int32_t kMaxBlockLength = 16384;
    /// Longest piece of an impulse-response chain: a reference's byte offset
    /// must stay inside its 20 bits while the cursor walks the piece.
    static constexpr int32_t kMaxChainPiece = 65535;
    /// Entries of a plan: (size index, count) pairs, at most one per size.
    static constexpr int32_t kMaxPlanEntries = 24;

    CZEPTAConvolver() = default;
    /// Destroys the stages, the last first.
    ~CZEPTAConvolver();
    CZEPTAConvolver(const CZEPTAConvolver&) = delete;
    CZEPTAConvolver& operator=(const CZEPTAConvolver&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// Builds the stages for latency `blockLength` and the response `chain`
    /// in `context`; replaces what was built before. An empty response gives
    /// no stages (process then leaves the output alone). Errors (the
    /// convolver is then left without stages): a null context, B not a power
    /// of two from 32 to 16384, a chain piece that is negative, longer than
    /// 65535 samples, of another context or outside its buffer, a plan or a
    /// buffer the context cannot give. On the thread that uses the context
    /// (see Threads above); allocates.
    CError init(CZEPTAContext* context, int32_t blockLength, const CZEPTASampleChain& chain);

    /// Convolves `frames` samples of `in` into `out` (both buffer references
    /// of the context). The first stage overwrites out, the others add to it.
    /// Frames below 1 do nothing. Audio thread; allocates nothing.
    void process(CZEPTABufferRef in, CZEPTABufferRef out, int32_t frames);
    /// Every stage primes itself again from the first sample of the next
    /// process call, as right after init (the filter starts over).
    void rearm();

    /// The partition search alone: fills the best plan for latency
    /// `blockLength` and `total` samples (empty when total is 0 or B is out
    /// of range). Returns the number of (size index, count) pairs.
    int32_t choosePlan(int32_t blockLength, uint32_t total);
    /// The recursive search step (cost so far, samples left, size index).
    void planPartitions(double cost, uint32_t remaining, int32_t e);

    /// The best plan found: pairs (e, count), partition size 2^(e+5).
    const uint32_t* bestPlan() const { return m_bestPlan; }
    int32_t bestPlanLength() const { return m_bestPlanLength; }
    double bestCost() const { return m_bestCost; }

    int32_t stageCount() const { return m_stageCount; }
    const CZEPTAConvolverStage* stage(int32_t i) const { return m_stages[i].get(); }
    /// The latency, 0 before a successful init.
    int32_t blockLength() const { return m_blockLength; }

private:
    void destroyStages();

    static constexpr int32_t kMaxStages = 10;

    std::unique_ptr<CZEPTAConvolverStage> m_stages[kMaxStages];
    int32_t m_stageCount = 0;
    int32_t m_blockLength = 0;
    int32_t m_orderLimit = 9;
    double m_bestCost = 1e10;
    uint32_t m_bestPlan[kMaxPlanEntries] = {};
    int32_t m_bestPlanLength = 0;
    uint32_t m_plan[kMaxPlanEntries] = {};
    int32_t m_planLength = 0;
};

} // namespace brm
