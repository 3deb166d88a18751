#pragma once
// The oversampling switch of one plug-in instance: a change of the octaves
// the oversampling parameters ask for ("Oversmp", the host's mode for
// 'Auto', a program or chunk that sets them) moves the output from the
// running chain to a new one by a crossfade with both running.
//
// The chain is the run of the main process's children from "modUpsampler"
// through "modMSDecoder" (the resamplers and everything between them runs
// at the oversampled rate). While the switch is active its resamplers are
// pinned at the octaves they run (CModResampler::forceOctaves), so they never
// change their stages themselves, and the latency uniformer is told so
// (CModLatencyUniformer::chainOctaves): it starts no dry passage. When the
// parameters ask for other octaves, a copy of the chain is made with its
// resamplers pinned at the new count (CAudioProcess::makeSection), off the
// audio thread by the background worker when the block runs in real time,
// in the block itself offline (so a render is the same every time), and
// published through a CHandOver. The live chain's process stacks keep their
// layouts for it on the audio thread when it is asked for
// (CAudioProcess::snapshotLayouts): the preparation reads those, never a
// live stack, and no new count is asked while one runs or waits to. At the next block boundary the audio thread
// adopts it and runs it beside the live chain into the uniformer's input 2
// (CAudioProcess::runSectionBeside); the uniformer delays it to the reported
// latency, lets it settle and crossfades to it. Until that crossfade starts
// the copy's compressors take the live ones' gain at each block boundary
// (CModMorvComp::followState), so that it fades in at the live chain's
// level. Once every channel has handed over, the copy
// takes the live chain's place (takeSection), and the old chain, unlinked,
// stops listening at once, gives its kernel buffers back on the audio thread
// at the next boundary (pooled frees; the take-over's block reconfigures the
// uniformer) and is retired to the worker, which deletes it.
//
// Each chain plays the values it has until a chain of the count asked for
// replaces it: the count is read at each block boundary from the live
// upsampler's pending events (CModResampler::pendingTargetOctaves), before
// the chain dispatches them, and from the first event that asks another
// count on, every process of the live chain holds back what comes
// (CAudioProcessBase::holdEventsFrom): the copy, made after it, binds the
// values of then, so the old chain never plays the new program's values
// with its old bands and factor. A count asked back before a copy replaces
// the live chain gives the live chain its held events, in order.
// The newest count wins: a copy beside whose count is no longer asked for
// before its crossfade starts is dropped (and a copy of the count asked for
// made, for the values of then); one already crossfading, or kept because the
// live chain has held values back for kMaxHoldSeconds, holds back, like the
// live chain, what came for another count (or a band count it cannot make),
// takes over with it held and starts the next switch. A live chain that
// holds values back is replaced even when its own count is asked back, by a
// copy of that count made for the values of then; a prepared chain whose count the parameters no
// longer ask for when it arrives is retired unused.
// A copy is built for the values the parameters hold when it is made
// (CAudioParamCollector::ValuesAheadScope: its band splits build the bands
// of the program the change ends at, though its bindings join on the audio
// thread). Its band splits, once they run the band counts their values ask
// for, hold a later change of them (CAudioProcessMB::holdStructure) rather than grow or shrink on the
// audio thread: a copy that holds one before its crossfade starts is dropped
// and a new one asked for, made off the audio thread for the counts of
// then; one that holds one once it fades in makes it in its first step
// after the take-over. The live chain's settled splits hold such a change
// too: while a switch is in flight (a count asked for that the live chain
// does not run, or a copy waiting or beside) the live chain keeps the bands
// it plays until the copy replaces it; otherwise step lets a held change
// through at the next boundary (made one block later than without the
// switch).
// A chain that has not handed over after kMaxBlocksBeside blocks is dropped
// (dropSection) and the live chain plays on; the switch is asked again.
//
// Inactive (no uniformer or resamplers in the main process, or no room in
// the worker's table): nothing is pinned, and the resamplers and the
// uniformer switch on their own with the dry passage.
//
// Threads: resume, suspend and the destructor on the host's dispatcher
// thread while the instance does not process; step on the audio thread at
// every block boundary before the main process runs; the preparation on the
// background worker (or in step, offline). step takes nothing from the heap
// and waits for nothing in real time.
#include "Core/Text/CString.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace brm {

class CAudioProcess;
class CAudioProcessBase;
class CAudioSection;
class CModLatencyUniformer;
class CModResampler;
class CZEPTAContext;
struct CAudioProcessChild;
template <class T>
class CHandOver;

/// A chain made for a count of octaves: the section and the count.
struct COversamplingChain {
    std::unique_ptr<CAudioSection> section;
    int32_t octaves = 0;
    COversamplingChain() = default;
    /// Deletes the section (see CAudioSection's destructor for where).
    ~COversamplingChain();
    COversamplingChain(const COversamplingChain&) = delete;
    COversamplingChain& operator=(const COversamplingChain&) = delete;
};

class COversamplingSwitch {
public:
    /// Blocks a chain may run beside the live one before it is dropped.
    static constexpr int32_t kMaxBlocksBeside = 2000;
    /// How long a live chain holds values back before the copy beside is
    /// kept whatever comes (it holds back the newer values too and takes
    /// over; the next copy is made for them): changes coming faster than a
    /// switch takes still end in a take-over. What a held chain's event
    /// lists keep is bounded by its parameters, not by the time: the newest
    /// held event of each one wins (CParamChangeList::holdFrom).
    static constexpr double kMaxHoldSeconds = 0.5;

    COversamplingSwitch();
    /// close's work.
    ~COversamplingSwitch();
    COversamplingSwitch(const COversamplingSwitch&) = delete;
    COversamplingSwitch& operator=(const COversamplingSwitch&) = delete;

    /// Before a resume's first frame: the resamplers follow the parameters
    /// again and the uniformer passes the dry signal, so the frames of the
    /// resume (and the rate chains' warm-up) build the chain the parameters
    /// ask for.
    void release(CAudioProcessBase* main);
    /// After a resume's frames and warm-up: finds the chain's ends and the
    /// uniformer, pins the resamplers at the octaves they run, and makes the
    /// worker's job and the hand-over (the first time); the first resume in
    /// the process also makes and deletes an 8x chain once, measuring what it
    /// takes from the memory pool. Waits (a resume).
    void resume(CAudioProcessBase* main);
    /// Processing goes off (and teardown): the worker's job is released
    /// after a run in progress, a chain running beside is dropped and, like
    /// one waiting, deleted here; the switch is inactive until the next
    /// resume (blocks processed meanwhile switch with the dry passage).
    /// Waits.
    void suspend();

    /// suspend, then the hand-over goes with the chains it still holds
    /// (the worker's deletion of retired ones included), so that nothing of
    /// the instance's graph outlives it: before the main process is
    /// deleted. Waits.
    void close();

    /// Audio thread, at a block boundary before the main process runs (see
    /// the file comment).
    void step();

    /// Whether the switch runs the chains (resume found everything).
    bool active() const { return m_main != nullptr; }
    /// The octaves of the live chain (−1: inactive).
    int32_t liveOctaves() const { return m_liveOctaves; }
    /// Whether a chain runs beside the live one.
    bool switching() const { return m_running != nullptr; }
    /// Whether the worker was asked for a chain and has not ended its
    /// preparation (which holds the instance's parameter locks, as a program
    /// change does). Any thread.
    bool preparing() const { return m_preparing.load(std::memory_order_acquire); }
    /// Chains that took over, chains prepared (made), and chains retired
    /// unused or dropped, since construction (tests, benchmarks).
    uint64_t takeOvers() const { return m_takeOvers; }
    uint64_t prepared() const { return m_prepared.load(std::memory_order_acquire); }
    uint64_t discarded() const { return m_discarded; }

    /// The preparation: makes the chain for the requested count and
    /// publishes it, unless none is requested or one still waits; the
    /// memory pool's stock for the audio thread's changes is made whole
    /// before and after (CAudioWrapper::stockPoolForChanges). The worker's
    /// job, or step offline.
    void prepare();
    /// The kernel context whose reserved step buffers the preparation makes
    /// resident, as far as steps at the requested octaves write them
    /// (`bytesPerOctave0` bytes at 1x, doubling per octave), before it
    /// publishes the chain: the audio thread's first steps at a higher count
    /// then take no page fault, whichever thread changed the parameters
    /// (CZEPTAContext::prepareResident). Host's thread, while the instance
    /// does not process; a null context: none.
    void prepareResidentWith(CZEPTAContext* kernel, int32_t bytesPerOctave0) {
        m_residentKernel = kernel;
        m_residentBytes = bytesPerOctave0;
    }

private:
    class CPrepareJob;
    // A copy of the chain with its resamplers pinned at `octaves`, made at
    // time `at`, its pool blocks counted (CAudioWrapper::raiseChainBlocks).
    static std::unique_ptr<CAudioSection> makeChain(CAudioProcess& main, int32_t octaves, double at);
    // Finds the resamplers' and the uniformer's records; the uniformer.
    CModLatencyUniformer* findChain(CAudioProcess* container);
    // The live upsampler (its record holds the copy after a take-over).
    CModResampler* upsampler() const;
    // Pins both live resamplers at `octaves` (−1: the parameters decide).
    void pinLive(int32_t octaves);
    // The resamplers follow the parameters and the uniformer gets its dry
    // passage back: the switch is inactive.
    void deactivate();
    // The running copy's compressors take the live ones' gain.
    void followLive();
    // The live chain's band splits: while a switch is in flight they keep
    // the band counts they play (a change held stays held, and the settled
    // ones hold from this boundary on); otherwise a held change is let
    // through and none is held.
    void holdLive(bool inFlight);
    // Holds back the events of every process of the live chain from `from`
    // on (infinity: releases them, the held ones applied in order).
    void holdLiveValues(double from);
    // Whether a band split of the running copy holds a band-count change.
    bool heldChange() const;
    // Stops the chain from listening at once and keeps it pending; with
    // `releaseNow` retirePending runs too, else at the next boundary.
    void discard(std::unique_ptr<COversamplingChain> chain, bool releaseNow);
    // Gives the pending chain's kernel buffers back (once) and retires it;
    // kept for a later block when no slot is free.
    void retirePending();

    CAudioProcess* m_main = nullptr;
    CModLatencyUniformer* m_uniformer = nullptr;
    CAudioProcessChild* m_upRecord = nullptr;
    CAudioProcessChild* m_downRecord = nullptr;
    CAudioProcessChild* m_uniformerRecord = nullptr;
    CAudioProcessChild* m_lastRecord = nullptr;
    // The live chain holds back the values that came since its count was
    // asked off (holdLiveValues).
    bool m_liveHeld = false;
    // The same for the chain running beside.
    bool m_runningHeld = false;
    // Since when each holds values back (seconds, events' time).
    double m_liveHeldSince = 0.0;
    double m_runningHeldSince = 0.0;
    // The receiver's declared name, made off the audio thread.
    CString m_receiverName;
    std::unique_ptr<CHandOver<COversamplingChain>> m_handOver;
    CPrepareJob* m_job = nullptr;
    // The count the preparation makes a chain for (−1: none).
    std::atomic<int32_t> m_requested{-1};
    // The count the audio thread asked for last (−1: none).
    int32_t m_asked = -1;
    // The main process's time at the last ask, kept with the layouts for the
    // preparation (the audio thread advances the process's own meanwhile).
    double m_askTime = 0.0;
    int32_t m_liveOctaves = -1;
    std::unique_ptr<COversamplingChain> m_running;
    int32_t m_blocksBeside = 0;
    // A chain to retire when a slot frees up.
    std::unique_ptr<COversamplingChain> m_pending;
    // The pending chain still holds kernel buffers.
    bool m_pendingHolds = false;
    uint64_t m_takeOvers = 0;
    uint64_t m_discarded = 0;
    std::atomic<uint64_t> m_prepared{0};
    std::atomic<bool> m_preparing{false};
    CZEPTAContext* m_residentKernel = nullptr;
    int32_t m_residentBytes = 0;
    // A preparation for a count asked ended without publishing a chain (one
    // waited unadopted, or the copy could not be made): the audio thread
    // asks again rather than wait for a chain that never comes.
    std::atomic<bool> m_unanswered{false};
};

} // namespace brm
