#pragma once
// The host environment of one plug-in instance ("audio:audio-env", created
// as "audio-env" in the instance's "plugin" template): the values the host
// dictates (sample rate, maximum block size), the latency the audio side
// reports back, the running stream time of the audio thread, the active
// flag, and the lock under which parameter changes cross from the host's and
// the editor's threads to the audio thread.
//
// Attribute read by init: "viz-fps", the visual frame rate, converted by the
// attribute's own conversion (0.0 when absent or not a number). No attribute
// handlers or events of its own: its class registration is
// CObject::registerEvents.
//
// Also here: the process-wide seed counter, set once at library start-up
// from the tick count; every module that seeds a random generator takes the
// next seed from it, so instances and modules get different seeds.
//
// Threads:
//  - the environment lock guards the collector's pending batch, the active
//    flag, and changes of the sample rate and of the wrapper's channel
//    counts; lock order: a parameter's own lock, then this one;
//  - the active flag is read and changed only under the lock;
//  - the latency is atomic: the output process writes it on the audio thread
//    while host and editor threads read it;
//  - the stream time and the maximum block size are written by the host
//    adapter's resume, suspend and processing calls and read by any thread
//    without a lock (atomic, relaxed: a reader sees a whole recent value);
//  - the pool-stock job is set by the instance's resume (a thread that may
//    wait) and read by any thread (atomic);
//  - the retired list: the audio thread hands over what it gave up (the
//    bands a multiband split dropped) without a lock (retire: one atomic
//    exchange loop, never a wait), and the retire job deletes it on the
//    background worker (deleteRetired), so no block pays for releasing a
//    structure; the instance's teardown deletes what is left;
//  - the seed counter may be taken from any thread.
#include "Core/Objects/CObject.h"
#include "Platform/CriticalSection.h"

#include <atomic>
#include <cstdint>

namespace brm {

class CBackgroundJob;

/// Something the audio thread gives up for another thread to delete: it is
/// unlinked from everything the audio thread walks and holds no kernel state.
struct CRetired {
    CRetired() = default;
    virtual ~CRetired() = default;
    CRetired(const CRetired&) = delete;
    CRetired& operator=(const CRetired&) = delete;
    /// The retired list's link.
    CRetired* nextRetired = nullptr;
};

class CAudioEnv : public CObject {
public:
    /// Sample rate, block size, latency and stream time of a new instance.
    static constexpr double kDefaultSampleRate = 44100.0;
    static constexpr uint32_t kDefaultMaxBlockSize = 512;

    /// 44100 Hz, 512 frames, latency 0, stream time 0.0, visual frame rate
    /// 0.0, inactive.
    CAudioEnv() = default;
    ~CAudioEnv() override = default;

    /// CObject::init (its error comes back with this class's position
    /// added), then the visual frame rate from "viz-fps". A bad "viz-fps" is
    /// no error.
    CError init() override;

    /// The environment lock.
    platform::CriticalSection& lock() { return m_lock; }

    /// Whether the host has processing switched on; under the lock.
    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }

    /// The host's sample rate in Hz.
    double sampleRate() const { return m_sampleRate; }
    void setSampleRate(double rate) { m_sampleRate = rate; }

    /// The host's maximum block size in frames.
    uint32_t maxBlockSize() const { return m_maxBlockSize.load(std::memory_order_relaxed); }
    void setMaxBlockSize(uint32_t frames) { m_maxBlockSize.store(frames, std::memory_order_relaxed); }

    /// The instance's total latency in frames; any thread.
    uint32_t latency() const { return m_latency.load(std::memory_order_relaxed); }
    void setLatency(uint32_t frames) { m_latency.store(frames, std::memory_order_relaxed); }

    /// The visual frame rate read by init, in frames per second.
    double vizFps() const { return m_vizFps; }

    /// The start of the next host block on the audio thread's clock, in
    /// seconds.
    double streamTime() const { return m_streamTime.load(std::memory_order_relaxed); }
    void setStreamTime(double seconds) { m_streamTime.store(seconds, std::memory_order_relaxed); }

    /// The instance's background job that stocks the memory pool for the
    /// structure changes the audio thread applies (null: none). A process
    /// that finds the stock short for such a change asks it for a run
    /// (CBackgroundJob::request) and waits for a later block.
    CBackgroundJob* poolStockJob() const { return m_poolStockJob.load(std::memory_order_acquire); }
    void setPoolStockJob(CBackgroundJob* job) { m_poolStockJob.store(job, std::memory_order_release); }

    /// The instance's background job that deletes the retired list (null:
    /// none; then nothing is retired, its owner deletes what it gives up).
    CBackgroundJob* retireJob() const { return m_retireJob.load(std::memory_order_acquire); }
    void setRetireJob(CBackgroundJob* job) { m_retireJob.store(job, std::memory_order_release); }
    /// Adds `item` to the retired list and asks the retire job for a run.
    /// Any thread; never waits; false (nothing done) without a retire job.
    bool retire(CRetired* item);
    /// Deletes everything the retired list holds, in the order it was
    /// retired. The retire job's run, and the teardown's (a thread that may
    /// wait, outside a block).
    void deleteRetired();

    /// Installs this class's creator for its factory tag; start-up calls it
    /// before the creator registry is built. False when the table refused.
    static bool provideFactory();

    /// The factory tag.
    static constexpr const char* kTag = "audio:audio-env";

    // --- Seed counter ------------------------------------------------------

    /// Sets the seed counter to the tick count; library start-up calls it
    /// once. A whole number in BRM_DENORMAL_SEED is taken instead: the render
    /// tool sets it so that its renders are reproducible bit for bit (a host
    /// sets no such variable).
    static void startSeedCounter();
    /// Sets the seed counter (tests).
    static void setSeedCounter(uint32_t value);
    /// The counter's value, advanced by one in the same atomic step (it
    /// wraps past 2^32 - 1); any thread, never blocks.
    static uint32_t nextSeed();

private:
    platform::CriticalSection m_lock;
    bool m_active = false;
    double m_sampleRate = kDefaultSampleRate;
    std::atomic<uint32_t> m_maxBlockSize{kDefaultMaxBlockSize};
    std::atomic<uint32_t> m_latency{0};
    double m_vizFps = 0.0;
    std::atomic<double> m_streamTime{0.0};
    std::atomic<CBackgroundJob*> m_poolStockJob{nullptr};
    std::atomic<CBackgroundJob*> m_retireJob{nullptr};
    std::atomic<CRetired*> m_retired{nullptr};
};

} // namespace brm
