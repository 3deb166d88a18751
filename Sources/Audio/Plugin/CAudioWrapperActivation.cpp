// The plug-in core's activation (resume, suspend and the silent frame), its
// state chunk and the program change bridge.
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Kernels/CBackgroundWorker.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CParamChangeList.h"
#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessSource.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Audio/Plugin/CAudioWrapperChunk.h"
#include "Audio/Terminals/CModOutput.h"
#include "Audio/Modules/CModFilterFIR.h"
#include "Audio/Modules/CModResampler.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Text/CErrorList.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

namespace brm {

using platform::CriticalSectionLock;

// What a full warm-up of the rate chains left behind depends on: the host's
// rate, largest block and channels, and the graph (its resamplers, the
// octaves they run at resume, and the kernel buffers it holds after the
// resume's frame, which follow its structure, the band count included).
struct CRateChainWarmKey {
    double sampleRate = 0.0;
    uint32_t maxBlockSize = 0;
    int32_t inputs = 0;
    int32_t outputs = 0;
    int32_t sideChains = 0;
    int32_t buffersHeld = 0;
    int32_t resamplers = 0;
    int32_t octaves[CAudioWrapper::kMaxWarmedResamplers] = {};

    bool operator==(const CRateChainWarmKey&) const = default;
};

// What a full warm-up measured: the most pool blocks of each size class its
// frames held at once (whatever earlier blocks went back meanwhile), and the
// kernel context's descriptors taken beyond those held after it.
struct CRateChainWarmRecord {
    CRateChainWarmKey key;
    int32_t poolBlocks[CMemoryPool::kClassCount] = {};
    int32_t stepBuffers = 0;
    // How far the FIR design scratch grew.
    CModFilterFIRModule::ScratchSize firScratch;
};

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioWrapper";
constexpr int32_t kLineGetChunk = 50;
constexpr int32_t kLineSetChunk = 51;
constexpr int32_t kLineNotReady = 52;

// The process-wide records: a slot is claimed (empty → writing) by the first
// warm-up of a configuration and published (→ ready) once written; a full
// table records nothing more, so later configurations keep the full warm-up.
// No lock: resume is a host-facing call.
constexpr int32_t kWarmRecordCount = 8;
enum : int32_t { kSlotEmpty = 0, kSlotWriting = 1, kSlotReady = 2 };
constinit std::atomic<int32_t> g_warmSlotStates[kWarmRecordCount] = {};
constinit CRateChainWarmRecord g_warmRecords[kWarmRecordCount] = {};

const CRateChainWarmRecord* findWarmRecord(const CRateChainWarmKey& key) {
    for (int32_t i = 0; i < kWarmRecordCount; ++i) {
        if (g_warmSlotStates[i].load(std::memory_order_acquire) == kSlotReady && g_warmRecords[i].key == key)
            return &g_warmRecords[i];
    }
    return nullptr;
}

// What stockPoolForChanges keeps ready per size class: the most blocks a
// graph's first build took, and the most a warm-up's frames held, in any
// instance of the process.
constinit std::atomic<int32_t> g_structureBlocks[CMemoryPool::kClassCount] = {};
constinit std::atomic<int32_t> g_switchBlocks[CMemoryPool::kClassCount] = {};
// The same for the pool's large blocks, per kept size (CMemoryPool::
// Tally::largeTaken).
constinit std::atomic<int32_t> g_structureLarge[CMemoryPool::kLargeSizes] = {};
constinit std::atomic<int32_t> g_switchLarge[CMemoryPool::kLargeSizes] = {};
// The most blocks one oversampling chain's copy took (COversamplingSwitch):
// it is made off the audio thread from the same free lists while the audio
// thread's changes draw on them.
constinit std::atomic<int32_t> g_chainBlocks[CMemoryPool::kClassCount] = {};
constinit std::atomic<int32_t> g_chainLarge[CMemoryPool::kLargeSizes] = {};
// Chains' worth kept in stock: the copy being made, and the modules of a
// copy that runs beside the live chain renewed by a program change or chunk
// (a new copy has no spare modules: each renewal constructs its modules),
// twice over for changes that come before a restock.
constexpr int32_t kChainStock = 4;

void raiseCounts(std::atomic<int32_t>* counts, const int32_t* measured, unsigned n = CMemoryPool::kClassCount) {
    for (unsigned c = 0; c < n; ++c) {
        int32_t seen = counts[c].load(std::memory_order_relaxed);
        while (measured[c] > seen && !counts[c].compare_exchange_weak(seen, measured[c], std::memory_order_relaxed)) {
        }
    }
}

void addWarmRecord(const CRateChainWarmRecord& record) {
    for (int32_t i = 0; i < kWarmRecordCount; ++i) {
        int32_t state = g_warmSlotStates[i].load(std::memory_order_acquire);
        if (state == kSlotReady && g_warmRecords[i].key == record.key)
            return;
        if (state != kSlotEmpty)
            continue;
        if (!g_warmSlotStates[i].compare_exchange_strong(state, kSlotWriting, std::memory_order_acquire))
            continue;
        g_warmRecords[i] = record;
        g_warmSlotStates[i].store(kSlotReady, std::memory_order_release);
        return;
    }
}

} // namespace

class CAudioWrapper::CPoolStockJob : public CBackgroundJob {
public:
    void run() override { CAudioWrapper::stockPoolForChanges(); }
};

class CAudioWrapper::CRetireJob : public CBackgroundJob {
public:
    explicit CRetireJob(CAudioEnv& env) : m_env(env) {}
    void run() override { m_env.deleteRetired(); }

private:
    CAudioEnv& m_env;
};

class CAudioWrapper::CStepPagesJob : public CBackgroundJob {
public:
    explicit CStepPagesJob(CAudioWrapper& owner) : m_owner(owner) {}
    void run() override { m_owner.prepareStepPages(m_owner.m_stepPagesAsked.load(std::memory_order_acquire)); }

private:
    CAudioWrapper& m_owner;
};

void CAudioWrapper::releaseRetireJob() {
    if (m_retireJob == nullptr)
        return;
    if (m_env)
        m_env->setRetireJob(nullptr);
    CBackgroundWorker::release(m_retireJob);
    m_retireJob = nullptr;
    // What was retired since its last run goes here, while the graph's
    // collector is there.
    if (m_env)
        m_env->deleteRetired();
}

void CAudioWrapper::releasePoolStockJob() {
    if (m_poolStockJob == nullptr)
        return;
    if (m_env)
        m_env->setPoolStockJob(nullptr);
    CBackgroundWorker::release(m_poolStockJob);
    m_poolStockJob = nullptr;
}

void CAudioWrapper::ioChannelCounts(uint32_t& input, uint32_t& output, uint32_t& third) {
    if (!m_env) {
        input = uint32_t(inputChannelCount);
        output = uint32_t(outputChannelCount);
        third = uint32_t(sideChainChannelCount);
        return;
    }
    CriticalSectionLock lock(m_env->lock());
    input = uint32_t(inputChannelCount);
    output = uint32_t(outputChannelCount);
    third = uint32_t(sideChainChannelCount);
}

double CAudioWrapper::sampleRate() {
    if (!m_env)
        return CAudioEnv::kDefaultSampleRate;
    CriticalSectionLock lock(m_env->lock());
    return m_env->sampleRate();
}

bool CAudioWrapper::isProcessing() {
    if (!m_env)
        return false;
    CriticalSectionLock lock(m_env->lock());
    return m_env->isActive();
}

void CAudioWrapper::resume() { activate(true); }

void CAudioWrapper::activate(bool warmRateChains) {
    if (!m_env || !m_mainProcess)
        return;
    {
        CriticalSectionLock lock(m_env->lock());
        if (m_env->isActive())
            return;
        m_env->setActive(true);
    }
    m_interfaceBase->startViz(CAudioInterfaceBase::kAllClients);
    m_interfaceBase->clearClient();
    // The frame builds what the graph's structure lacks for the parameters
    // and channels (all of it at an instance's first resume with the host's
    // channels): what it takes from the pool is what a structure change may
    // take again.
    // The resume's frames build the chain the parameters ask for; the
    // oversampling switch, when it runs the chains, pins it again after them.
    if (m_chainSwitchEnabled || m_oversamplingSwitch.active())
        m_oversamplingSwitch.release(m_mainProcess);
    CMemoryPool::Tally tally;
    CMemoryPool::startTally(&tally);
    runSilentFrame();
    CMemoryPool::stopTally();
    raiseCounts(g_structureBlocks, tally.peak);
    raiseCounts(g_structureLarge, tally.largeTaken, CMemoryPool::kLargeSizes);
    // Until the process has measured a meter start, one is rehearsed here,
    // so the stock below covers the first one the audio thread meets.
    if (m_vizCollector->beginStartRehearsal()) {
        CMemoryPool::Tally starts;
        CMemoryPool::startTally(&starts);
        runSilentFrame();
        CMemoryPool::stopTally();
        m_vizCollector->endStartRehearsal(starts);
        runSilentFrame();
    }
    if (warmRateChains)
        warmUpRateChains();
    if (m_chainSwitchEnabled) {
        m_oversamplingSwitch.resume(m_mainProcess);
        // With the switch running the chains, a second one's buffers.
        reserveStepBuffers();
    }
    // The change lists the hand-over fills get their nodes now, off the
    // audio thread.
    m_paramCollector->reserveListNodes();
    stockPoolForChanges();
    // The restock a multiband split asks for when a band's build finds the
    // stock short on the audio thread.
    if (m_poolStockJob == nullptr) {
        auto* job = new CPoolStockJob;
        if (CBackgroundWorker::add(job)) {
            m_poolStockJob = job;
            m_env->setPoolStockJob(job);
        } else {
            CBackgroundWorker::release(job);
        }
    }
    // The step buffers' pages for a count automation asks for on the audio
    // thread are made resident on the worker.
    if (m_stepPagesJob == nullptr) {
        if (m_extParamList != nullptr) {
            for (int32_t i = 0; i < m_extParamList->count(); ++i) {
                if (m_extParamList->entry(i)->extName() == CString("Oversmp")) {
                    m_oversamplingIndex.store(i, std::memory_order_release);
                    break;
                }
            }
        }
        auto* job = new CStepPagesJob(*this);
        if (CBackgroundWorker::add(job))
            m_stepPagesJob = job;
        else
            CBackgroundWorker::release(job);
    }
    // What the audio thread gives up (the bands a split dropped) is deleted
    // on the worker.
    if (m_retireJob == nullptr) {
        auto* job = new CRetireJob(*m_env);
        if (CBackgroundWorker::add(job)) {
            m_retireJob = job;
            m_env->setRetireJob(job);
        } else {
            CBackgroundWorker::release(job);
        }
    }
}

namespace {

// A change list that meets a new high-water mark on the audio thread (a
// process built after the resume whose listeners then hear a whole chunk's
// batch) grows by its next node block there. The pool's classes of those
// blocks, and of the list's block table, keep blocks in stock for lists
// growing at once, so such a growth never finds its class empty: the lists
// of the processes of bands built since the last stock may all grow in one
// hand-over, and four blocks per class were found short in chunk loads
// (64 cost about 260 KB).
constexpr int32_t kListStockBlocks = 64;

// A sample queue's ring grows by a chunk of nodes when its producer runs
// further steps ahead of its reader than the ring holds (a process cut into
// short steps by timed events in one host block): the class of those
// chunks keeps blocks in stock as well.
constexpr int32_t kRingStockBlocks = 16;

// A process takes a chunk of timed-flag nodes for its first flag, and
// another when it has more pending than a chunk holds: band builds, module
// renewals and staged switches on the audio thread do, several in one block.
constexpr int32_t kTimedFlagStockBlocks = 32;

int32_t growthStockBlocks(unsigned c) {
    int32_t blocks = 0;
    if (c == CMemoryPool::sizeClassOf(sizeof(CAudioProcessNodeChunk)))
        blocks = std::max(blocks, kRingStockBlocks);
    if (c == CMemoryPool::sizeClassOf(sizeof(CAudioProcessBase::TimedFlag) * CAudioProcessBase::kTimedFlagChunk))
        blocks = std::max(blocks, kTimedFlagStockBlocks);
    if (c == CMemoryPool::sizeClassOf(sizeof(CParamChangeList::Node*) * CParamChangeList::kMaxBlocks))
        blocks = std::max(blocks, kListStockBlocks);
    for (uint32_t k = 0; k < CParamChangeList::kMaxBlocks; ++k)
        if (c == CMemoryPool::sizeClassOf((uint64_t(1) << k) * sizeof(CParamChangeList::Node)))
            blocks = std::max(blocks, kListStockBlocks);
    return blocks;
}

// Node blocks beyond the size classes (256 nodes and more) are large blocks:
// a few of those of lists up to 2,047 nodes are kept in stock too.
constexpr uint32_t kListLargestStockedBlock = 10; // 1,024 nodes
constexpr int32_t kListLargeStockBlocks = 4;
// The largest large block kept in stock: 64 KiB.
constexpr unsigned kLargestStockedShift = 16;

int32_t listStockLarge(unsigned shift) {
    for (uint32_t k = 0; k <= kListLargestStockedBlock && k < CParamChangeList::kMaxBlocks; ++k)
        if (shift == CMemoryPool::largeShiftOf((uint64_t(1) << k) * sizeof(CParamChangeList::Node)))
            return kListLargeStockBlocks;
    return 0;
}

} // namespace

void CAudioWrapper::stockPoolForChanges() {
    for (unsigned c = 0; c < CMemoryPool::kClassCount; ++c) {
        // A staged growth is a structure change: its bands come out of the
        // same stock, which holds at least the builds of kStockedBands of them.
        const int32_t blocks = std::max(
            2 * g_structureBlocks[c].load(std::memory_order_relaxed) +
                2 * g_switchBlocks[c].load(std::memory_order_relaxed) +
                kChainStock * g_chainBlocks[c].load(std::memory_order_relaxed) +
                2 * CAudioVizCollector::meterStartBlocks(c),
            std::max(CAudioProcessMB::kStockedBands * CAudioProcessMB::stagedBandBlocks(c), growthStockBlocks(c)));
        if (blocks > 0)
            CMemoryPool::stock(c, blocks);
    }
    // Large blocks the same way (the slots of a size hold at most
    // CMemoryPool::kLargeSlots, within the kept budget), up to 64 KiB: the
    // audio thread takes such blocks for growing lists and arrays; the
    // larger ones a resume's frame takes (step buffers) are reserved by the
    // kernel context, and stocking them would hold megabytes resident for
    // nothing.
    for (unsigned i = 0; i < CMemoryPool::kLargeSizes && CMemoryPool::kLargeMinShift + i <= kLargestStockedShift; ++i) {
        const unsigned shift = CMemoryPool::kLargeMinShift + i;
        const int32_t blocks = std::max(2 * g_structureLarge[i].load(std::memory_order_relaxed) +
                                            2 * g_switchLarge[i].load(std::memory_order_relaxed) +
                                            kChainStock * g_chainLarge[i].load(std::memory_order_relaxed),
                                        listStockLarge(shift));
        if (blocks > 0)
            CMemoryPool::stockLarge(shift, blocks);
    }
}

void CAudioWrapper::raiseChainBlocks(const CMemoryPool::Tally& tally) {
    raiseCounts(g_chainBlocks, tally.peak);
    raiseCounts(g_chainLarge, tally.largeTaken, CMemoryPool::kLargeSizes);
}

bool CAudioWrapper::chainBlocksMeasured() {
    for (const std::atomic<int32_t>& count : g_chainBlocks) {
        if (count.load(std::memory_order_relaxed) > 0)
            return true;
    }
    return false;
}

void CAudioWrapper::warmUpRateChains() {
    if (!m_env || !m_kernel)
        return;
    auto* main = dynamic_cast<CAudioProcess*>(m_mainProcess);
    if (main == nullptr)
        return;
    CModResampler* resamplers[kMaxWarmedResamplers];
    int32_t count = 0;
    for (CAudioProcessBase* process : main->processSeq) {
        if (auto* r = dynamic_cast<CModResampler*>(process); r != nullptr && count < kMaxWarmedResamplers)
            resamplers[count++] = r;
    }
    if (count == 0)
        return;
    CRateChainWarmKey key;
    key.sampleRate = m_env->sampleRate();
    key.maxBlockSize = m_env->maxBlockSize();
    key.inputs = inputChannelCount;
    key.outputs = outputChannelCount;
    key.sideChains = sideChainChannelCount;
    key.buffersHeld = m_kernel->buffersInUse();
    key.resamplers = count;
    for (int32_t i = 0; i < count; ++i)
        key.octaves[i] = resamplers[i]->targetOctaves();
    // An instance that warmed its chains in full keeps doing so on its later
    // resumes, so that its own output does not change from one resume to
    // the next with what other instances recorded meanwhile.
    if (!m_fullWarmUps) {
        if (const CRateChainWarmRecord* record = findWarmRecord(key)) {
            reserveWarmedRateChains(*record);
            return;
        }
    }
    m_fullWarmUps = true;

    CMemoryPool::Tally tally;
    CMemoryPool::startTally(&tally);
    const int32_t growths = m_kernel->growthsPastReserve();
    const uint32_t latency = m_env->latency();
    // 4x, then 8x: the 8x chain holds every stage of the 2x and 4x chains,
    // each at the rate it has there, and the step from 4x to 8x adds a stage
    // pair behind a chain that runs, as every upward switch does (one frame
    // straight at 8x leaves that switch's pool blocks cold).
    for (int32_t octaves = CModResampler::kMaxOctaves - 1; octaves <= CModResampler::kMaxOctaves; ++octaves) {
        for (int32_t i = 0; i < count; ++i)
            resamplers[i]->forceOctaves(octaves);
        runSilentFrame(false);
    }
    for (int32_t i = 0; i < count; ++i)
        resamplers[i]->forceOctaves(-1);
    // Back to the chain the parameters ask for; the host hears of a latency
    // only when it differs from the one before the warm-up.
    runSilentFrame(false);
    CMemoryPool::stopTally();
    reserveStepBuffers();
    if (m_env->latency() != latency)
        signalLatencyChange();
    topUpPoolForSwitches(tally.peak);
    raiseCounts(g_switchLarge, tally.largeTaken, CMemoryPool::kLargeSizes);

    CRateChainWarmRecord record;
    record.key = key;
    for (unsigned c = 0; c < CMemoryPool::kClassCount; ++c)
        record.poolBlocks[c] = tally.peak[c];
    record.stepBuffers = m_kernel->peakBuffersInUse() - m_kernel->buffersInUse();
    // Buffers grown past the reserved step size in the frames are not
    // reserved elsewhere: such a configuration keeps the full warm-up.
    if (m_kernel->growthsPastReserve() != growths)
        return;
    record.firScratch = CModFilterFIRModule::scratchSize(m_kernel);
    addWarmRecord(record);
}

void CAudioWrapper::topUpPoolForSwitches(const int32_t* peakBlocks) {
    // The warm-up's frames switch 1x -> 4x -> 8x -> 1x; a switch the host
    // asks for later may start from another chain (2x -> 4x holds the 2x
    // stages while the 4x ones are built), and the blocks of the frames'
    // peak alone were found short there. A switch holds at most the old
    // chain's blocks and the new one's, each no more than the 8x chain's:
    // twice the peak is free for it.
    for (unsigned c = 0; c < CMemoryPool::kClassCount; ++c) {
        if (peakBlocks[c] > 0)
            CMemoryPool::topUp(c, 2 * peakBlocks[c]);
    }
    raiseCounts(g_switchBlocks, peakBlocks);
}

void CAudioWrapper::reserveWarmedRateChains(const CRateChainWarmRecord& record) {
    reserveStepBuffers(record.stepBuffers);
    CModFilterFIRModule::reserveScratch(m_kernel, record.firScratch);
    // Last: the blocks the others took from the pool are not counted in.
    topUpPoolForSwitches(record.poolBlocks);
    // The stream time stays: it moves with the graph's own time, which only
    // frames move (advancing it alone would put every later timed event,
    // the oversampling switch's included, that far off the graph's steps).
}

void CAudioWrapper::suspend() {
    if (!m_env || !m_mainProcess)
        return;
    {
        CriticalSectionLock lock(m_env->lock());
        if (!m_env->isActive())
            return;
        m_env->setActive(false);
    }
    m_oversamplingSwitch.suspend();
    runSilentFrame();
    m_mainProcess->prepare();
    m_outputProcess->prepare();
    if (!m_vizAlwaysActive)
        m_interfaceBase->stopViz(CAudioInterfaceBase::kAllClients);
    m_vizCollector->clearData();
    m_kernel->run();
}

namespace {

// Moves `process` and every process below it on by `seconds`: the graph's
// processes keep their times relative to one another.
void shiftTimeDeep(CAudioProcessBase* process, double seconds) {
    process->advanceTime(seconds);
    process->forEachChild([](void* arg, CAudioProcessBase* child) { shiftTimeDeep(child, *static_cast<double*>(arg)); },
                          &seconds);
}

} // namespace

void CAudioWrapper::dropQueuedAudio(double skippedSeconds) {
    if (!m_mainProcess || !m_outputProcess)
        return;
    m_mainProcess->prepare();
    m_outputProcess->prepare();
    if (skippedSeconds > 0.0) {
        shiftTimeDeep(m_mainProcess, skippedSeconds);
        shiftTimeDeep(m_outputProcess, skippedSeconds);
    }
}

void CAudioWrapper::reserveStepBuffers(int32_t takenAtLeast) {
    if (!m_env || !m_kernel)
        return;
    // A step of the host's largest block at the highest rate inside the
    // graph (the oversampling sections run at up to 2^kMaxOctaves times the
    // host rate), in doubles.
    const int64_t bytes =
        int64_t(m_env->maxBlockSize()) * (int64_t(1) << CModResampler::kMaxOctaves) * int64_t(sizeof(double));
    if (bytes > int64_t(INT32_MAX))
        return;
    // The free list's head down to the most descriptors the graph has taken
    // beyond those it holds now (after the warm-up: with the 8x chain
    // running), and a margin for a switch, which takes the new chain's
    // buffers while the old chain's are still held.
    // A program change or a chunk renews every module smoothly: each holds
    // its old output and its new one for the crossfade, so the graph may take
    // as many descriptors again as it holds: they are reserved too, so the
    // block that carries the change takes them from the reservation instead
    // of growing them from the heap on the audio thread.
    int32_t taken = m_kernel->peakBuffersInUse() - m_kernel->buffersInUse();
    if (taken < takenAtLeast)
        taken = takenAtLeast;
    // An oversampling switch runs a second chain beside the first one, and a
    // program change or chunk meanwhile renews the modules of both: twice
    // the descriptors the graph held at its peak (the 8x chain after the
    // warm-up).
    if (m_oversamplingSwitch.active() && taken < 2 * m_kernel->peakBuffersInUse())
        taken = 2 * m_kernel->peakBuffersInUse();
    // Resident, of each reserved block: what a step at the octaves the
    // parameters ask for writes. A step of a higher count (a program, a
    // chunk, the editor or automation asking for it) runs in a chain the
    // oversampling switch's worker prepares, which makes its pages resident
    // first (CZEPTAContext::prepareResident).
    int32_t octaves = 0;
    if (auto* main = dynamic_cast<CAudioProcess*>(m_mainProcess)) {
        for (CAudioProcessBase* process : main->processSeq)
            if (auto* r = dynamic_cast<CModResampler*>(process))
                octaves = std::max(octaves, r->targetOctaves());
    }
    const int32_t count = (taken > 0 ? taken : 0) + m_kernel->buffersInUse() + kReservedBufferMargin;
    // A later count's pages are made resident anew (the reservation may
    // have given pages back).
    m_reservedOctaves.store(octaves, std::memory_order_release);
    m_preparedOctaves.store(octaves, std::memory_order_release);
    m_stepPagesAsked.store(-1, std::memory_order_release);
    // A switch to a higher count makes its steps' pages resident on the
    // worker, before the audio thread can run them.
    m_oversamplingSwitch.prepareResidentWith(m_kernel, int32_t(m_env->maxBlockSize()) * int32_t(sizeof(double)));
    m_kernel->reserveBuffers(count, int32_t(bytes), count,
                             int32_t(int64_t(m_env->maxBlockSize()) << octaves) * int32_t(sizeof(double)));
}

void CAudioWrapper::runSilentFrame(bool reportLatency) {
    if (!m_env || !m_mainProcess || !m_outputProcess || !m_kernel || !m_hostInputFeed)
        return;
    if (ioChanged) {
        ioChanged = false;
        m_interfaceBase->updateIOChannelCounts(CAudioInterfaceBase::kAllClients);
        // Trailing segments that cannot be read completely go; a new segment
        // at the current rate, one queue per input channel, takes new input.
        CAudioProcessBlockRecord* segment = CAudioProcessBase::renewForwardBlock(m_hostInputFeed, m_env->sampleRate());
        const int32_t channels = inputChannelCount < 0 ? 0 : inputChannelCount;
        for (int32_t i = 0; i < channels; ++i)
            segment->addRing(uint32_t(i), 0, 0);
        m_currentInputSegment = segment;
    }
    m_vizCollector->processBlock();
    m_paramCollector->processPendingUpdates(m_env->streamTime());

    for (int32_t i = 0; i < inputChannelCount; ++i) {
        CAudioProcessRing* ring = m_currentInputSegment ? m_currentInputSegment->slot(uint32_t(i)) : nullptr;
        if (!ring)
            break;
        const CZEPTABufferRef buffer = m_kernel->acquireBuffer(int32_t(sizeof(double)));
        if (!m_kernel->isValid(buffer)) {
            // The context is out of buffers: nothing is written or queued;
            // the adapter reports it off the audio thread.
            m_silentFrameBufferError.store(true, std::memory_order_relaxed);
            continue;
        }
        m_kernel->samples(buffer)[0] = 0.0;
        ring->push(buffer, 1);
    }

    const uint32_t latency = m_env->latency();
    m_mainProcess->processBlock();
    CAudioProcessBase* out = m_outputProcess;
    while (out->scheduleBlock()) {
        out->kernel()->run();
        out->advanceTime();
        if (out->commitStep())
            break;
    }
    reserveStepBuffers();
    m_vizCollector->endBlock();
    m_env->setStreamTime(m_env->streamTime() + 1.0 / m_env->sampleRate());
    if (reportLatency && m_env->latency() != latency) {
        m_latencyChangePending = true;
        m_latencyChangeCleared = false;
        setLatencyParam(1.0);
    }
}

CError CAudioWrapper::getChunk(CBuffer& chunk, bool isProgram, bool zeroPrefix) {
    if (!m_paramRegistry)
        return makeError(nullptr, kReportedPath, kLineNotReady, CString::empty(),
                         CString("@brmstr_CAudioWrapper_getChunk_NotReady The plug-in is not initialised."));
    if (CError e = writeHostChunk(*m_paramRegistry, chunk, isProgram, zeroPrefix))
        return makeError(std::move(e), kReportedPath, kLineGetChunk, CString::empty(), CString::empty());
    return nullptr;
}

CError CAudioWrapper::setChunk(const void* data, int32_t size, bool isProgram, bool zeroPrefix) {
    if (!m_paramRegistry)
        return makeError(nullptr, kReportedPath, kLineNotReady, CString::empty(),
                         CString("@brmstr_CAudioWrapper_getChunk_NotReady The plug-in is not initialised."));
    if (CError e = readHostChunk(*m_paramRegistry, data, size, isProgram, zeroPrefix))
        return makeError(std::move(e), kReportedPath, kLineSetChunk, CString::empty(), CString::empty());
    return nullptr;
}

void CAudioWrapper::CProgramChangeBridge::notify(CBridgeRecord* record) {
    CAudioWrapper* core = holder();
    if (!core || (record && record->sender == core))
        return;
    // The host's own program change or rename needs no notice back.
    if (core->isHostChangeOnThisThread())
        return;
    if (core->hostCallbacksEnabled())
        core->updateHostDisplay();
}

int32_t CAudioWrapper::askedStepOctaves() const {
    const int32_t index = m_oversamplingIndex.load(std::memory_order_acquire);
    return index < 0 ? -1 : stepOctavesOf(hostValue(index));
}

int32_t CAudioWrapper::stepOctavesOf(double position) const {
    // "Oversmp": Auto, 1x, 2x, 4x, 8x at 0, 0.25 … 1 of the host's range.
    const auto mode = int32_t(std::lround(std::clamp(position, 0.0, 1.0) * 4.0));
    const int32_t octaves = mode > 0 ? mode - 1 : m_rtOversamplingMode - 1;
    return std::clamp(octaves, 0, CModResampler::kMaxOctaves);
}

void CAudioWrapper::prepareStepPages(int32_t octaves) {
    if (m_kernel == nullptr || m_env == nullptr || octaves < 0)
        return;
    octaves = std::min(octaves, int32_t(CModResampler::kMaxOctaves));
    // What the reservation or an earlier preparation made resident.
    if (octaves <= m_preparedOctaves.load(std::memory_order_acquire))
        return;
    const int64_t bytes = (int64_t(m_env->maxBlockSize()) << octaves) * int64_t(sizeof(double));
    if (!m_kernel->prepareResident(int32_t(std::min<int64_t>(bytes, CZEPTAContext::kWholeParts))))
        return;
    int32_t was = m_preparedOctaves.load(std::memory_order_acquire);
    while (was < octaves && !m_preparedOctaves.compare_exchange_weak(was, octaves, std::memory_order_acq_rel)) {
    }
}

void CAudioWrapper::releaseStepPagesJob() {
    if (m_stepPagesJob == nullptr)
        return;
    CBackgroundWorker::release(m_stepPagesJob);
    m_stepPagesJob = nullptr;
}

void CAudioWrapper::requestStepPages() {
    if (m_stepPagesJob == nullptr)
        return;
    const int32_t octaves = askedStepOctaves();
    if (octaves <= m_preparedOctaves.load(std::memory_order_relaxed) ||
        octaves == m_stepPagesAsked.load(std::memory_order_relaxed))
        return;
    m_stepPagesAsked.store(octaves, std::memory_order_release);
    m_stepPagesJob->request();
}

} // namespace brm
