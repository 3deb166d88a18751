#include "Audio/Plugin/COversamplingSwitch.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Kernels/CBackgroundWorker.h"
#include "Audio/Kernels/CHandOver.h"
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Modules/CModLatencyUniformer.h"
#include "Audio/Modules/CModMorvComp.h"
#include "Audio/Modules/CModResampler.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Base/CMemoryPool.h"

#include <algorithm>

namespace brm {

namespace {

// The chain's ends, and the module its copy feeds on input 2.
const char* const kFirst = "modUpsampler";
const char* const kLast = "modMSDecoder";
const char* const kReceiver = "modLatencyUniformer";
constexpr uint32_t kReceiverPort = 0;
constexpr uint32_t kIncomingPort = 2;

CModResampler* resamplerOf(const CAudioProcessChild* record) {
    return record ? dynamic_cast<CModResampler*>(record->process) : nullptr;
}

// makeSection's hook: the copy's resamplers run the new count from their
// build on.
void pinCopy(void* arg, CAudioProcessBase* copy) {
    if (auto* resampler = dynamic_cast<CModResampler*>(copy))
        resampler->forceOctaves(*static_cast<const int32_t*>(arg));
}

// The children of a process (forEachChild), at most kMaxPaired of them.
constexpr int32_t kMaxPaired = 256;
struct PairedChildren {
    CAudioProcessBase* items[kMaxPaired];
    int32_t count = 0;
    bool overflow = false;
};

void collectPaired(void* arg, CAudioProcessBase* child) {
    auto* list = static_cast<PairedChildren*>(arg);
    if (list->count < kMaxPaired)
        list->items[list->count++] = child;
    else
        list->overflow = true;
}

// Walks a copied process beside the live one it copies, level by level
// (the same definition, and below it as many children in the same order;
// any other level is left alone), and has each copied compressor follow its
// live namesake's gain. Audio thread, between steps; nothing from the heap.
void followCompressors(CAudioProcessBase* live, CAudioProcessBase* copy, int32_t depth) {
    if (live == nullptr || copy == nullptr || depth > 8 || live->definition() != copy->definition())
        return;
    if (auto* compressor = dynamic_cast<CModMorvComp*>(copy)) {
        if (const auto* running = dynamic_cast<const CModMorvComp*>(live))
            CModMorvComp::followState(*compressor, *running);
        return;
    }
    PairedChildren copies;
    copy->forEachChild(&collectPaired, &copies);
    PairedChildren lives;
    live->forEachChild(&collectPaired, &lives);
    if (lives.count != copies.count || lives.overflow || copies.overflow)
        return;
    for (int32_t i = 0; i < copies.count; ++i)
        followCompressors(lives.items[i], copies.items[i], depth + 1);
}

// Sets the band-count hold of every band split in or below `process` that
// has settled (`hold`), or releases every one, a change held meanwhile left
// due for the split's next step. The bands of a split are not searched for
// further splits (the walk runs at every block boundary). No heap.
void holdSplits(CAudioProcessBase* process, bool hold, int32_t depth = 0) {
    if (process == nullptr || depth > 8)
        return;
    if (auto* split = dynamic_cast<CAudioProcessMB*>(process)) {
        if (!hold) {
            split->holdStructure = false;
            if (split->structureHeld) {
                split->structureHeld = false;
                split->buildDue = true;
            }
        } else if (!split->holdStructure && split->settled()) {
            split->holdStructure = true;
        }
        return;
    }
    PairedChildren children;
    process->forEachChild(&collectPaired, &children);
    for (int32_t i = 0; i < children.count; ++i)
        holdSplits(children.items[i], hold, depth + 1);
}

// Holds back the events of `process` and of every process below it from
// `from` on (infinity: releases them). Audio thread, between steps; no heap.
void holdEventsDeep(CAudioProcessBase* process, double from) {
    if (process == nullptr)
        return;
    if (from == INFINITY)
        process->releaseHeldEvents();
    else
        process->holdEventsFrom(from);
    process->forEachChild(
        [](void* arg, CAudioProcessBase* child) { holdEventsDeep(child, *static_cast<double*>(arg)); }, &from);
}

// Whether a split in or below `process` holds a band-count change.
bool splitHolds(CAudioProcessBase* process, int32_t depth = 0) {
    if (process == nullptr || depth > 8)
        return false;
    if (auto* split = dynamic_cast<CAudioProcessMB*>(process))
        return split->structureHeld;
    PairedChildren children;
    process->forEachChild(&collectPaired, &children);
    for (int32_t i = 0; i < children.count; ++i)
        if (splitHolds(children.items[i], depth + 1))
            return true;
    return false;
}

} // namespace

COversamplingChain::~COversamplingChain() = default;

class COversamplingSwitch::CPrepareJob final : public CBackgroundJob {
public:
    explicit CPrepareJob(COversamplingSwitch& owner) : m_owner(owner) {}
    void run() override { m_owner.prepare(); }

private:
    COversamplingSwitch& m_owner;
};

COversamplingSwitch::COversamplingSwitch() = default;

COversamplingSwitch::~COversamplingSwitch() { close(); }

void COversamplingSwitch::close() {
    suspend();
    m_handOver.reset();
    m_main = nullptr;
    m_uniformer = nullptr;
    m_upRecord = nullptr;
    m_lastRecord = nullptr;
    m_downRecord = nullptr;
    m_uniformerRecord = nullptr;
}

CModResampler* COversamplingSwitch::upsampler() const { return resamplerOf(m_upRecord); }

void COversamplingSwitch::pinLive(int32_t octaves) {
    for (const CAudioProcessChild* record : {m_upRecord, m_downRecord}) {
        if (CModResampler* resampler = resamplerOf(record))
            resampler->forceOctaves(octaves);
    }
}

CModLatencyUniformer* COversamplingSwitch::findChain(CAudioProcess* container) {
    m_upRecord = container->childRecord(CString(kFirst));
    m_downRecord = container->childRecord(CString("modDownsampler"));
    m_receiverName = CString(kReceiver);
    m_uniformerRecord = container->childRecord(m_receiverName);
    m_lastRecord = container->childRecord(CString(kLast));
    return m_uniformerRecord ? dynamic_cast<CModLatencyUniformer*>(m_uniformerRecord->process) : nullptr;
}

void COversamplingSwitch::release(CAudioProcessBase* main) {
    auto* container = dynamic_cast<CAudioProcess*>(main);
    if (container == nullptr)
        return;
    m_uniformer = findChain(container);
    deactivate();
}

void COversamplingSwitch::holdLiveValues(double from) {
    if (m_main == nullptr)
        return;
    bool inChain = false;
    for (CAudioProcessChild* record : m_main->children) {
        inChain = inChain || record == m_upRecord;
        if (inChain)
            holdEventsDeep(record->process, from);
        if (record == m_lastRecord)
            break;
    }
    m_liveHeld = from != INFINITY;
}

void COversamplingSwitch::deactivate() {
    if (m_liveHeld)
        holdLiveValues(INFINITY);
    pinLive(-1);
    if (m_main != nullptr)
        for (CAudioProcessChild* record : m_main->children)
            holdSplits(record->process, false);
    if (m_uniformer != nullptr)
        m_uniformer->chainOctaves = -1;
    m_main = nullptr;
    m_liveOctaves = -1;
}

void COversamplingSwitch::resume(CAudioProcessBase* main) {
    suspend();
    auto* container = dynamic_cast<CAudioProcess*>(main);
    if (container == nullptr)
        return;
    CModLatencyUniformer* uniformer = findChain(container);
    CModResampler* up = upsampler();
    if (uniformer == nullptr || up == nullptr || resamplerOf(m_downRecord) == nullptr ||
        container->childRecord(CString(kLast)) == nullptr)
        return;
    if (m_handOver == nullptr)
        m_handOver = std::make_unique<CHandOver<COversamplingChain>>();
    if (!m_handOver->hasJob())
        return;
    m_job = new CPrepareJob(*this);
    if (!CBackgroundWorker::add(m_job)) {
        CBackgroundWorker::release(m_job);
        m_job = nullptr;
        return;
    }
    // The first resume in the process makes an 8x chain's copy once and
    // deletes it (nothing processes meanwhile): what it took from the pool
    // is kept in stock from then on, before the first switch.
    if (!CAudioWrapper::chainBlocksMeasured()) {
        container->snapshotLayouts(m_upRecord, m_lastRecord);
        if (std::unique_ptr<CAudioSection> rehearsal =
                makeChain(*container, CModResampler::kMaxOctaves, container->time())) {
            rehearsal->stopListening();
            rehearsal->releaseKernelState();
        }
    }
    m_main = container;
    m_uniformer = uniformer;
    m_liveOctaves = up->targetOctaves();
    pinLive(m_liveOctaves);
    uniformer->chainOctaves = m_liveOctaves;
    m_asked = -1;
    m_requested.store(-1, std::memory_order_release);
}

void COversamplingSwitch::suspend() {
    if (m_job != nullptr) {
        // After a run in progress: nothing prepares from here on.
        CBackgroundWorker::release(m_job);
        m_job = nullptr;
    }
    m_requested.store(-1, std::memory_order_release);
    m_preparing.store(false, std::memory_order_release);
    m_unanswered.store(false, std::memory_order_release);
    if (m_running != nullptr && m_main != nullptr && m_main->sectionBeside() == m_running->section.get())
        m_main->dropSection();
    // No audio thread runs: what the chains hold goes back here.
    for (std::unique_ptr<COversamplingChain>* chain : {&m_running, &m_pending}) {
        if (*chain != nullptr && (*chain)->section != nullptr && (chain != &m_pending || m_pendingHolds)) {
            (*chain)->section->stopListening();
            (*chain)->section->releaseKernelState();
        }
        chain->reset();
    }
    if (m_handOver != nullptr) {
        if (std::unique_ptr<COversamplingChain> waiting{m_handOver->adopt()}) {
            waiting->section->stopListening();
            waiting->section->releaseKernelState();
        }
    }
    m_asked = -1;
    m_runningHeld = false;
    // Until the next resume the switch is off: a host may still process
    // (some do while suspended), and then the resamplers follow the
    // parameters with the uniformer's dry passage, as when inactive.
    if (m_main != nullptr)
        deactivate();
}

void COversamplingSwitch::prepare() {
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag.store(false, std::memory_order_release); }
    } done{m_preparing};
    const int32_t octaves = m_requested.load(std::memory_order_acquire);
    CAudioProcess* main = m_main;
    if (octaves < 0 || main == nullptr || m_handOver == nullptr)
        return;
    if (m_handOver->waiting()) {
        m_unanswered.store(true, std::memory_order_release);
        return;
    }
    // The chain's blocks come from the pool the audio thread's structure
    // changes are stocked from (a program change's module renewals run
    // meanwhile): the stock is made whole before the chain takes from it and
    // again after.
    CAudioWrapper::stockPoolForChanges();
    std::unique_ptr<CAudioSection> section = makeChain(*main, octaves, m_askTime);
    CAudioWrapper::stockPoolForChanges();
    if (section == nullptr) {
        m_unanswered.store(true, std::memory_order_release);
        return;
    }
    // The chain's steps write the reserved buffers as far as its count asks:
    // those pages are made resident here, before the audio thread can run it
    // (at 1x the reservation made them so).
    if (m_residentKernel != nullptr && m_residentBytes > 0 && octaves > 0)
        m_residentKernel->prepareResident(
            int32_t(std::min<int64_t>(int64_t(m_residentBytes) << octaves, CZEPTAContext::kWholeParts)));
    auto chain = std::make_unique<COversamplingChain>();
    chain->section = std::move(section);
    chain->octaves = octaves;
    m_prepared.fetch_add(1, std::memory_order_acq_rel);
    m_handOver->publish(chain.release());
}

std::unique_ptr<CAudioSection> COversamplingSwitch::makeChain(CAudioProcess& main, int32_t octaves, double at) {
    // Measured where no other tally runs on this thread.
    CMemoryPool::Tally tally;
    const bool counted = CMemoryPool::startTally(&tally);
    int32_t pinned = octaves;
    // The copy builds its bands for the values the parameters hold now (the
    // program the change ends at), not the defaults: none is made or dropped
    // when its values join on the audio thread.
    CAudioParamCollector::ValuesAheadScope valuesAhead;
    std::unique_ptr<CAudioSection> section(main.makeSectionAt(CString(kFirst), CString(kLast), at, &pinCopy, &pinned));
    if (counted) {
        CMemoryPool::stopTally();
        CAudioWrapper::raiseChainBlocks(tally);
    }
    return section;
}

void COversamplingSwitch::holdLive(bool inFlight) {
    // In flight: the live chain keeps the bands it plays until the new chain
    // takes over (it is retired with the change it holds); the settled
    // splits hold from this boundary on, before the block's events (handed
    // over before this step, a count change among them) are dispatched.
    // Otherwise a held change is let through and the splits hold nothing: a
    // band-count change is made in the step that dispatches it, with the
    // values that come with it, as without the chain switch. Held over to
    // the next block, the old bands played one block with the new program's
    // values (a step of the output at the change).
    for (CAudioProcessChild* record : m_main->children)
        holdSplits(record->process, inFlight);
}

bool COversamplingSwitch::heldChange() const {
    for (CAudioProcessChild* record : m_running->section->children)
        if (splitHolds(record->process))
            return true;
    return false;
}

void COversamplingSwitch::followLive() {
    for (CAudioProcessChild* copy : m_running->section->children) {
        for (CAudioProcessChild* record : m_main->children) {
            if (record->definition == copy->definition) {
                followCompressors(record->process, copy->process, 0);
                break;
            }
        }
    }
}

void COversamplingSwitch::discard(std::unique_ptr<COversamplingChain> chain, bool releaseNow) {
    chain->section->stopListening();
    m_pending = std::move(chain);
    m_pendingHolds = true;
    if (releaseNow)
        retirePending();
}

void COversamplingSwitch::retirePending() {
    if (m_pending == nullptr)
        return;
    if (m_pendingHolds) {
        m_pending->section->releaseKernelState();
        m_pendingHolds = false;
    }
    if (m_handOver->retire(m_pending.get()))
        m_pending.release();
}

void COversamplingSwitch::step() {
    if (m_main == nullptr)
        return;
    retirePending();
    CModResampler* up = upsampler();
    if (up == nullptr)
        return;
    // The count the parameters ask for, the events of this block's hand-over
    // included (the live chain has not dispatched them yet), and from when
    // a chain that plays another count holds back what comes.
    double changedAt = INFINITY;
    const int32_t wanted = up->pendingTargetOctaves(changedAt);
    const double holdFrom = changedAt != INFINITY ? changedAt : up->time();
    // 1. A chain running beside takes over once every channel plays it.
    // Until the uniformer crossfades to the copy, the copy's compressors take
    // the live ones' gain at every boundary (paired afresh each time: no
    // pointer into the live chain is kept across a step, which may change
    // its bands).
    if (m_running != nullptr && m_main->sectionBeside() == m_running->section.get() && !m_uniformer->crossfading()) {
        followLive();
        // Its band splits, once they run the counts of their values, hold
        // a later change of them: one held makes the switch drop the copy
        // below and ask for a new one, made off the audio thread.
        if (m_main->sectionWired())
            for (CAudioProcessChild* record : m_running->section->children)
                holdSplits(record->process, true);
    }
    // A copy dropped in this step: the next one is adopted at a later
    // boundary, so the uniformer sees input 2 go (and its hand-over end)
    // before a new chain comes there and settles from its start.
    bool dropped = false;
    // A live chain that has held values back for kMaxHoldSeconds keeps the
    // copy beside (holding back what comes for it as well) instead of
    // dropping it for a newer change, so that changes coming faster than a
    // switch takes still end in a take-over, which retires what the live
    // chain held.
    const bool holdOverdue = m_liveHeld && up->time() - m_liveHeldSince > kMaxHoldSeconds;
    bool copyOutdated = false;
    if (m_running != nullptr && m_pending == nullptr) {
        ++m_blocksBeside;
        if (m_main->sectionBeside() != m_running->section.get()) {
            // Taken or dropped by another owner of the container.
            ++m_discarded;
            discard(std::move(m_running), true);
            m_asked = -1;
        } else if (wanted != m_running->octaves && !m_uniformer->crossfading() && !holdOverdue) {
            // Another count was asked before the copy fades in: it goes, and
            // a copy of the count asked is made for the values of then (none
            // when the live chain's count was asked back: the live chain
            // takes the values it held back, in order).
            m_main->dropSection();
            dropped = true;
            ++m_discarded;
            discard(std::move(m_running), true);
            m_asked = -1;
        } else if (m_main->sectionWired() && m_uniformer->handedOver()) {
            // The copy's splits make band-count changes again, one held
            // meanwhile in their next step, as the live chain's do.
            for (CAudioProcessChild* record : m_running->section->children)
                holdSplits(record->process, false);
            // The section comes back holding the old chain's processes.
            m_main->takeSection();
            // The retired chain held values back; the new one holds what
            // came for another count while it faded in.
            m_liveHeld = m_runningHeld;
            m_liveHeldSince = m_runningHeldSince;
            m_liveOctaves = m_running->octaves;
            m_uniformer->chainOctaves = m_liveOctaves;
            ++m_takeOvers;
            // The block of the take-over reconfigures the uniformer: the old
            // chain gives its kernel buffers back at the next boundary.
            discard(std::move(m_running), false);
        } else if (heldChange() && (m_uniformer->crossfading() || holdOverdue)) {
            // A band-count change held by a copy that fades in or is kept:
            // the copy holds back what comes from here on and takes over
            // with it held; the next copy is made for it.
            copyOutdated = true;
        } else if (heldChange()) {
            // The band counts changed since the copy was made (a program or
            // chunk during the switch): it is dropped before it fades in and
            // a copy is asked again, made for them off the audio thread.
            m_main->dropSection();
            dropped = true;
            ++m_discarded;
            discard(std::move(m_running), true);
            m_asked = -1;
        } else if (m_blocksBeside > kMaxBlocksBeside) {
            m_main->dropSection();
            dropped = true;
            ++m_discarded;
            discard(std::move(m_running), true);
            m_asked = -1;
        }
    }
    if (m_running == nullptr)
        m_runningHeld = false;
    // A chain plays the values it has until a chain made for the values
    // asked replaces it: from a change of the count on, what comes is held
    // back from it (the new chain is made for it, and a copy fading in for
    // another count passes it on to the next one). A live chain that holds
    // values back is replaced even when its own count is asked back before
    // the new chain fades in: by a copy of its count made for the values of
    // then, so no program's bands are made on the audio thread.
    // A copy once held stays held until it takes over.
    if (m_running != nullptr && !m_runningHeld && (wanted != m_running->octaves || copyOutdated)) {
        m_runningHeld = true;
        m_runningHeldSince = holdFrom;
        for (CAudioProcessChild* record : m_running->section->children)
            holdEventsDeep(record->process, holdFrom);
    }
    if (wanted != m_liveOctaves && !m_liveHeld) {
        holdLiveValues(holdFrom);
        m_liveHeldSince = holdFrom;
    }
    const bool replaceLive = wanted != m_liveOctaves || m_liveHeld;
    holdLive(m_running != nullptr || m_pending != nullptr || replaceLive);
    if (m_running != nullptr || m_pending != nullptr)
        return;
    // 2. Ask for a chain of the wanted count (the newest ask replaces an
    // older one the preparation has not begun).
    const int32_t ask = replaceLive ? wanted : -1;
    // A preparation that published nothing: asked again.
    if (m_unanswered.exchange(false, std::memory_order_acq_rel))
        m_asked = -1;
    // A copy is asked with the live stacks' layouts kept for it (the
    // preparation reads no live stack, which this thread changes meanwhile);
    // while a preparation runs or waits to, those snapshots are its own: a
    // new count is asked at a later boundary (the chain it publishes, of the
    // old count, is retired unused).
    const bool realtime = CBackgroundWorker::inRealtimeScope();
    if (ask != m_asked && !(ask >= 0 && realtime && preparing())) {
        m_asked = ask;
        m_requested.store(ask, std::memory_order_release);
        if (ask >= 0) {
            m_main->snapshotLayouts(m_upRecord, m_lastRecord);
            m_askTime = m_main->time();
            if (realtime) {
                m_preparing.store(true, std::memory_order_release);
                m_job->request();
            } else
                prepare();
        }
    }
    // 3. Adopt a prepared chain at this block boundary.
    if (dropped)
        return;
    std::unique_ptr<COversamplingChain> chain(m_handOver->adopt());
    if (chain == nullptr)
        return;
    if (chain->octaves == wanted && replaceLive &&
        m_main->runSectionBeside(chain->section.get(), m_receiverName, kReceiverPort, kIncomingPort)) {
        m_running = std::move(chain);
        m_blocksBeside = 0;
        // Answered: once it has taken over or gone, a copy still needed
        // (one for the values held back meanwhile, even of the same count)
        // is asked afresh.
        m_asked = -1;
        return;
    }
    // Made for a count no longer asked (or it cannot run): asked again.
    ++m_discarded;
    discard(std::move(chain), true);
    m_asked = -1;
}

} // namespace brm
