#pragma once
// The base of the meter modules (level meter CModMeterModule, correlation
// meter CModMeterCorrModule): it cuts every step into frames of the visual
// frame rate, keeps the records under way and posts them to the instance's
// visualisation collector.
//
// Frames: frame length = sample rate / frame rate rounded half away from
// zero, at least 32 samples. A step is cut at frame ends into chunks; a
// chunk that ends a frame is queued by the derived module with a pending
// record (processChunk(true)), any other with none (processChunk(false)).
// The frame time advances with the chunks; it starts at the environment's
// stream time less the latency. At the end of the step every pending record
// whose operation has run (its notify byte set) becomes a CAudioVizData of
// the derived module (createVizData), stamped with the module's channel
// (0 for a whole-group module), group, element and the frame time, and is
// posted to the collector, which takes it over.
//
// A meter at rest keeps measuring the same values: a record whose values
// equal those of the module's last posted record (to kSameTolerance of
// them: a settled value still wanders in its last bits), or whose values
// and the last posted ones all lie below kRestLevel in magnitude (the
// denormal guard's noise in silence, far under every meter's floor), is not
// posted. The editor forgets a stream that stays silent for a quarter of a
// second, so a module that held a record back since its last post tells
// the collector once per keep-alive period of stream time
// (CAudioVizCollector::keepAlive, with the values of its last posted
// record): every resting meter does so in the same block, and the
// collector has the editor hold the stream once, until it stops keeping
// alive, instead of a record per stream and period. Where the collector wants a full record (an exported
// group) the module posts its last record again. A restart of the
// measurement posts the next record whatever its values.
//
// Rest: a chunk whose inputs are silent and whose measuring state is at
// rest runs no kernel. The derived module decides (skipAtRest). Its state
// is at rest when the last posted record is one the meter gives at rest and
// what it keeps (followers, holds, sums) lies so far below kRestLevel, or
// exactly where silence leaves it, that silent inputs could only make
// records held back against that one. Its inputs are silent when every
// sample of the chunk lies below the level that keeps the state so
// (kRestLevel for a level meter at unity gain), read on the input buffers
// through the kernel context's samples(). A chunk at rest advances any clock
// the kernels keep (a level meter's sub-blocks) and skips the kernels; a
// frame that ends in it counts as a held-back record, so the keep-alives go
// on as above. The kernels would only have moved the state further below
// the rest level, so a signal that returns is measured as by a meter that
// ran them all along, up to those traces. Only a step with no record pending
// skips (the last posted values are then the latest), and none before the
// first record after a restart.
//
// Pending records (CZEPTABufferHandle) hold one kernel-context buffer that
// the publishing kernel writes; they are armed with the context's notify
// mark so that the op's completion sets their ready byte and the module's
// record-ready byte. Handles are recycled through a per-module free list and
// records come from the memory pool: a steady step allocates nothing.
//
// Threads: the audio thread of the owning process.
#include "Audio/Kernels/CZEPTABufferHolder.h"
#include "Audio/Terminals/CAudioModule.h"
#include "Audio/Terminals/CAudioProcessTerminal.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Base/CPtrArray.h"

#include <cstdint>

namespace brm {

class CAudioVizData;
class CAudioVizSlot;

class CModStatsModule : public CAudioModule {
public:
    /// Shortest frame, samples.
    static constexpr int32_t kMinFrameLength = 32;
    /// Frame rate used when none usable is given.
    static constexpr double kDefaultFrameRate = 30.0;
    /// Magnitudes below this (-140 dB) read as silence.
    static constexpr double kRestLevel = 1e-7;
    /// Values closer than this, relative to the last posted one, read as
    /// the same: far under what any meter or readout shows.
    static constexpr double kSameTolerance = 1e-12;
    /// The values a pending record holds at most (two doubles).
    static constexpr int32_t kMaxRecordValues = 2;

    /// A record under way: one buffer the publishing kernel writes, and the
    /// byte the context sets when that kernel has run.
    class CZEPTABufferHandle {
    public:
        CZEPTABufferHandle() = default;
        /// Disarms and releases the buffer.
        ~CZEPTABufferHandle() { release(); }
        CZEPTABufferHandle(const CZEPTABufferHandle&) = delete;
        CZEPTABufferHandle& operator=(const CZEPTABufferHandle&) = delete;

        static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
        static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

        /// Takes a buffer of `bytes` bytes and arms its notify mark: the
        /// next op that names it sets `ready` and *moduleFlag. False when
        /// the context had no buffer.
        bool acquire(CZEPTAContext* context, int32_t bytes, uint8_t* moduleFlag);
        /// Clears the mark when armed and drops the buffer.
        void release();

        CZEPTABufferHolder holder;
        uint8_t ready = 0;
        uint8_t armed = 0;
    };

    ~CModStatsModule() override;
    /// Disarms and releases every pending record's buffer; the records stay
    /// for the destructor.
    void releaseKernelState() override;

    /// Restarts the measurement state (derived modules).
    virtual void resetState() = 0;
    /// Queues the kernels of the current chunk (chunkOffset, chunkLength);
    /// with `publish`, with a new pending record (newPending).
    virtual void processChunk(bool publish) = 0;
    /// A new record from a pending record's values; null for none.
    virtual CAudioVizData* createVizData(const double* values) = 0;
    /// Whether the current chunk is at rest (see the head of the file); when
    /// it is, the clocks its kernels keep are advanced over it and the
    /// caller skips its kernels. The base only ever calls it with the last
    /// posted values known and no record pending.
    virtual bool skipAtRest() { return false; }

    /// The visualisation slot of the owner's name, and the environment's
    /// frame rate ("viz-fps"; kDefaultFrameRate when it is not a finite
    /// number above 0); clears the active flag.
    void configureStats();
    /// Frame length from the rate and frame rate, a full frame to go, the
    /// frame time from the environment's stream time less the latency.
    void resetFrameClock();
    /// Deletes (recycles) every pending record without posting it.
    void dropPending();
    /// Appends a pending record of `bytes` bytes, armed; null when the
    /// context had no buffer.
    CZEPTABufferHandle* newPending(int32_t bytes);
    /// The step's work: chunks at frame ends, then the ready records posted
    /// (cutChunk, restsThisChunk, processChunk, finishStep).
    void runStep();
    /// Cuts the next chunk of a step with `remaining` samples to go: sets
    /// chunkLength (chunkOffset is the caller's) and moves the frame clock
    /// over it. True when the chunk ends a frame.
    bool cutChunk(int32_t remaining);
    /// Whether the current chunk is skipped at rest (see the head of the
    /// file); a frame that ends in it counts as a held-back record.
    bool restsThisChunk(bool publish);
    /// The end of a step: every ready record posted, or a keep-alive when
    /// one is due.
    void finishStep();
    /// A frame rate that can be used: `rate` when finite and above 0, else
    /// kDefaultFrameRate.
    static double usableFrameRate(double rate);
    /// Whether every sample of the current chunk of `ref` lies below `level`
    /// in magnitude (false for no buffer, or for a NaN).
    bool isQuiet(CZEPTABufferRef ref, double level) const;

    double frameRate = kDefaultFrameRate;
    int32_t chunkLength = 0;
    int32_t chunkOffset = 0;
    CAudioVizSlot* slot = nullptr;
    double frameTime = 0.0;
    uint8_t active = 0;
    /// Set by the context when an op that wrote a pending record has run.
    uint8_t recordReady = 0;
    int32_t frameLength = kMinFrameLength;
    int32_t toFrameEnd = kMinFrameLength;
    /// Records under way, in submission order (owned).
    CPtrArray<CZEPTABufferHandle> pending;
    /// Recycled handles (owned).
    CPtrArray<CZEPTABufferHandle> spareHandles;
    /// The values of the last posted record (recordValues of them), as
    /// measured; none after a restart.
    double lastValues[kMaxRecordValues] = {};
    int32_t recordValues = 0;
    bool hasLastValues = false;
    /// Whether a record was held back since the last post; the keep-alive
    /// period of the last post or keep-alive; the last posted meter
    /// record's values (when it was one) and where its keep-alive went.
    bool heldBack = false;
    int64_t aliveEpoch = 0;
    bool hasPostedReading = false;
    CAudioVizReading postedReading;
    CAudioVizKeepAliveMark keepAliveMark;
    /// Whether chunks at rest skip their kernels (see the head of the file;
    /// 0: every chunk runs them, as a reference for tests).
    uint8_t restSkip = 1;

private:
    /// Whether a ready record with these values is posted (see the head of
    /// the file); remembers them when it is.
    bool isWorthPosting(const double* values);
    /// Posts a record of the module (stamped here) and notes what a
    /// keep-alive repeats.
    void post(CAudioVizCollector* viz, CAudioVizData* record, int64_t epoch);
    /// The keep-alive of a resting stream, once per period (see the head of
    /// the file).
    void keepAliveIfDue(CAudioVizCollector* viz, int64_t epoch);
    /// The keep-alive period of this block (from the environment's stream
    /// time, else the frame time).
    int64_t currentEpoch() const;
};

/// The terminal process of a meter module type: the terminal preparation,
/// then every current module's pending records dropped and its measurement
/// restarted when it is active.
template <class M>
class CModStatsProcess : public CAudioProcessTerminal<M> {
public:
    void prepare() override {
        CAudioProcessTerminal<M>::prepare();
        for (CTerminalElement* e : this->elements) {
            auto* m = static_cast<M*>(e->module.get());
            if (m == nullptr)
                continue;
            m->recordReady = 0;
            m->dropPending();
            m->hasLastValues = false;
            if (m->active) {
                m->resetFrameClock();
                m->resetState();
            }
        }
    }
};

/// A non-negative value rounded half away from zero, saturated to
/// 0 … 2^31 − 1 (0 for negative or not finite values).
int32_t statsRound(double x);

} // namespace brm
