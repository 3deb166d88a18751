#include "Audio/Graph/CAudioProcessMB.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Kernels/CBackgroundWorker.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CParamChangeRecord.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Rounding.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioProcessMB";
constexpr int32_t kLineNoFreqParam = 64;
constexpr int32_t kLineNoCountParam = 68;
constexpr int32_t kLineLowPass = 87;

CAudioProcessBase* makeSplit() { return new CAudioProcessMB; }

// Entry p of a list, null beyond its end.
CAudioProcessBase* entryOf(const CAudioProcessMBBand::ProcessList& list, uint32_t p) {
    return p < uint32_t(list.count()) ? list[int32_t(p)] : nullptr;
}

// Grows a list with nulls to cover p; returns the slot.
CAudioProcessBase** slotOf(CAudioProcessMBBand::ProcessList& list, uint32_t p) {
    while (uint32_t(list.count()) <= p)
        list.add(nullptr);
    return &list[int32_t(p)];
}

// Unlinks and deletes the process of slot p of a list.
void dropProcess(CAudioProcessMBBand::ProcessList& list, uint32_t p) {
    if (p >= uint32_t(list.count()))
        return;
    if (list[int32_t(p)] != nullptr) {
        std::unique_ptr<CAudioProcessBase> process(list[int32_t(p)]);
        list[int32_t(p)] = nullptr;
        process->unlinkAll();
    }
}

// The definition's parameter value rounded half away from zero, as a band
// or layer count: 1 when the value is not finite.
int64_t roundCount(double v) {
    if (!std::isfinite(v))
        return 1;
    const double r = platform::roundNearest(v);
    if (r > 2147483647.0)
        return INT32_MAX;
    if (r < -2147483648.0)
        return INT32_MIN;
    return int64_t(r);
}

// The most pool blocks per size class one staged band's build took, in any
// split of the process.
constinit std::atomic<int32_t> g_bandBlocks[CMemoryPool::kClassCount] = {};

// Processes the splits instantiated inside blocks processed in real time.
constinit std::atomic<int64_t> g_realtimeBuilds{0};

// The tally that measures a staged band's build: one for the process, its
// set made off the audio thread by the first split's init (kTallyEmpty ->
// kTallyPreparing -> kTallyReady); an audio thread takes it for one band
// (kTallyReady -> kTallyInUse) and one that finds it taken measures nothing.
enum : int32_t { kTallyEmpty = 0, kTallyPreparing = 1, kTallyReady = 2, kTallyInUse = 3 };
constexpr uint32_t kBandTallyBlocks = 4096;
struct BandTally {
    CMemoryPool::Tally tally;
    std::atomic<int32_t> state{kTallyEmpty};
    ~BandTally() { CMemoryPool::discardTally(&tally); }
};
BandTally g_bandTally;

void prepareBandTally() {
    int32_t state = kTallyEmpty;
    if (!g_bandTally.state.compare_exchange_strong(state, kTallyPreparing, std::memory_order_acquire))
        return;
    CMemoryPool::prepareTally(&g_bandTally.tally, kBandTallyBlocks);
    g_bandTally.state.store(kTallyReady, std::memory_order_release);
}

// Starts the tally for one band's build; false when it is not ready, taken
// by another thread, or a tally already runs on this one.
bool startBandTally() {
    int32_t state = kTallyReady;
    if (!g_bandTally.state.compare_exchange_strong(state, kTallyInUse, std::memory_order_acquire))
        return false;
    CMemoryPool::resetTally(&g_bandTally.tally);
    if (!CMemoryPool::startTally(&g_bandTally.tally)) {
        g_bandTally.state.store(kTallyReady, std::memory_order_release);
        return false;
    }
    return true;
}

void stopBandTally() {
    CMemoryPool::stopTally();
    for (unsigned c = 0; c < CMemoryPool::kClassCount; ++c) {
        const int32_t measured = g_bandTally.tally.peak[c];
        int32_t seen = g_bandBlocks[c].load(std::memory_order_relaxed);
        while (measured > seen && !g_bandBlocks[c].compare_exchange_weak(seen, measured, std::memory_order_relaxed)) {
        }
    }
    g_bandTally.state.store(kTallyReady, std::memory_order_release);
}

// A process built ahead takes the values due at its time, and so do the
// children of a container (in their run order).
void absorbDeep(CAudioProcessBase* process) {
    if (!process)
        return;
    process->absorbDueEvents();
    if (auto* container = dynamic_cast<CAudioProcess*>(process))
        for (CAudioProcessBase* child : container->processSeq)
            absorbDeep(child);
}

} // namespace

int64_t CAudioProcessMB::realtimeBuilds() { return g_realtimeBuilds.load(std::memory_order_relaxed); }

int32_t CAudioProcessMB::stagedBandBlocks(unsigned c) {
    return c < CMemoryPool::kClassCount ? g_bandBlocks[c].load(std::memory_order_relaxed) : 0;
}

// Whether the stock covers the builds of `bands` bands and one more: for
// each size class a build took, the class's uncarved blocks against what the
// most expensive build measured took. The band more is the margin for a band
// that takes more than any measured (its children follow the program's
// values) and for other threads taking blocks meanwhile. Free blocks count
// at half, as the pool's stocking counts them (they are shared with every
// thread): counted not at all, a class whose free lists held what the
// stocking asks for (blocks of bands a host thread built and the worker
// deleted) was not stocked again, and a growth could wait for it for good.
bool CAudioProcessMB::stockCovers(int32_t bands) {
    for (unsigned c = 0; c < CMemoryPool::kClassCount; ++c) {
        const int64_t need = g_bandBlocks[c].load(std::memory_order_relaxed);
        const int64_t held = int64_t(CMemoryPool::stockedBlocks(c)) + int64_t(CMemoryPool::freeBlocks(c)) / 2;
        if (need > 0 && held < (int64_t(bands) + 1) * need)
            return false;
    }
    return true;
}

CBackgroundJob* CAudioProcessMB::stockJob() const {
    if (!CBackgroundWorker::inRealtimeScope())
        return nullptr;
    return env() ? env()->poolStockJob() : nullptr;
}

CAudioProcessMBBand::~CAudioProcessMBBand() {
    delete module;
    module = nullptr;
    hpProcs.deleteAll();
    lpProcs.deleteAll();
    preProcs.deleteAll();
}

void CAudioProcessMBBand::stopListening() {
    if (module)
        module->stopListening();
    for (ProcessList* list : {&preProcs, &lpProcs, &hpProcs})
        for (CAudioProcessBase* p : *list)
            if (p)
                p->stopListening();
}

namespace {

void releaseDeep(CAudioProcessBase* process) {
    process->releaseKernelState();
    process->forEachChild([](void*, CAudioProcessBase* child) { releaseDeep(child); }, nullptr);
}

} // namespace

void CAudioProcessMBBand::releaseKernelState() {
    if (module)
        releaseDeep(module);
    for (ProcessList* list : {&preProcs, &lpProcs, &hpProcs})
        for (CAudioProcessBase* p : *list)
            if (p)
                releaseDeep(p);
}

void CAudioProcessMB::releaseKernelState() {
    CAudioProcessBase::releaseKernelState();
    for (CAudioProcessMBBand* band : staged)
        if (band)
            band->releaseKernelState();
    for (CAudioProcessMBBand* band : retired)
        band->releaseKernelState();
    if (ahead)
        for (CAudioProcessMBBand* band : ahead->bands)
            if (band)
                band->releaseKernelState();
}

void CAudioProcessMB::stopListening() {
    m_deaf.store(true, std::memory_order_release);
    for (CAudioProcessMBBand* band : bands)
        band->stopListening();
    for (CAudioProcessMBBand* band : fading)
        band->stopListening();
    for (CAudioProcessMBBand* band : staged)
        if (band)
            band->stopListening();
    if (ahead)
        for (CAudioProcessMBBand* band : ahead->bands)
            if (band)
                band->stopListening();
    for (CAudioProcessMBBand* band : warming)
        if (band)
            band->stopListening();
    CAudioProcessBase::stopListening();
}

CAudioProcessMB::CAudioProcessMB() : CAudioProcessBase(false) { runList.add(nullptr); }

CAudioProcessMB::~CAudioProcessMB() {
    // No host thread builds ahead for it from here on (the removal waits
    // for a walk in progress).
    if (m_builderOf)
        m_builderOf->removeAheadBuilder(this);
    // Its own listeners first (the count's and frequencies' storages,
    // members destroyed before the base's destructor would release them).
    CAudioProcessBase::stopListening();
    if (building) {
        retireAhead(building);
        building = nullptr;
    }
    for (CAudioProcessMBAhead* set = m_published.exchange(nullptr); set;) {
        CAudioProcessMBAhead* older = set->older;
        retireAhead(set);
        set = older;
    }
    if (ahead) {
        retireAhead(ahead);
        ahead = nullptr;
    }
    retireStaged(0);
    releaseRetired();
    for (CAudioProcessMBBand*& band : warming) {
        if (band) {
            band->stopListening();
            delete band;
            band = nullptr;
        }
    }
    warming.setCount(0);
    fading.deleteAll();
    bands.deleteAll();
}

void CAudioProcessMB::provideFactory() { CAudioProcessDefBase::setMultibandFactory(&makeSplit); }

CError CAudioProcessMB::init() {
    const CString& base = name() ? *name() : CString::empty();
    if (definition()->multibandFreqParam.isEmpty())
        return makeError(nullptr, kReportedPath, kLineNoFreqParam, base,
                         "@brmstr_CAudioProcessMB_init_NoMBFreqParamDefined No 'multiband-freq-param' attribute "
                         "defined.");
    if (definition()->multibandCountParam.isEmpty())
        return makeError(nullptr, kReportedPath, kLineNoCountParam, base,
                         "@brmstr_CAudioProcessMB_init_NoMBCountParamDefined No 'multiband-count-param' attribute "
                         "defined.");
    // The set of the tally that measures a staged band's build is made
    // here once, off the audio thread.
    if (!CBackgroundWorker::inRealtimeScope())
        prepareBandTally();
    freqParamName = CAudioProcessDefBase::resolveName(definition()->multibandFreqParam, base);
    countParamName = CAudioProcessDefBase::resolveName(definition()->multibandCountParam, base);
    listenParam(freqParamName, freqStorage, false, false);
    listenParam(countParamName, countStorage, false, false);
    // The gain after the sum that depends on the count: optional.
    const CString& gainParam = definition()->getAttr("multiband-gain-param");
    if (!gainParam.isEmpty())
        listenParam(CAudioProcessDefBase::resolveName(gainParam, base), gainStorage, false, false);
    if (m_builderOf == nullptr && collector() != nullptr) {
        m_builderOf = collector();
        m_builderOf->addAheadBuilder(this);
    }
    runList.setCount(0);
    runList.add(nullptr);

    // Optional definitions: a path naming nothing, or something else, is
    // taken as absent.
    auto optional = [this](const char* attribute) -> CAudioProcessDefBase* {
        const CString& path = definition()->getAttr(attribute);
        if (path.isEmpty())
            return nullptr;
        return dynamic_cast<CAudioProcessDefBase*>(definition()->resolvePath(path));
    };
    preDef = optional("multiband-pre");
    if (CError error = definition()->findObjectByAttr(lpDef, CString("multiband-lp"), true))
        return makeError(std::move(error), kReportedPath, kLineLowPass, base, CString::empty());
    hpDef = optional("multiband-hp");
    // The band crossfade runs over the band filter's own crossfade length.
    const double fade = lpDef->attributes().getDouble("xfade-length");
    bandFadeSeconds = fade > 0.0 ? fade : 0.015;

    lpName = base;
    lpName.append(CString(".lp"));
    hpName = base;
    hpName.append(CString(".hp"));
    preName = base;
    preName.append(CString(".pre"));
    modName = base;
    modName.append(CString(".mod"));
    return nullptr;
}

void CAudioProcessMB::prepare() {
    CAudioProcessBase::prepare();
    for (CAudioProcessBase** p = runList.data(); *p; ++p)
        (*p)->prepare();
    // Nothing the bands play from here on follows what they played before:
    // a count change before the next step is made in place.
    playedSincePrepare = false;
    // The old bands of a crossfade, silent now (their fades ended with the
    // prepare), are dropped at the next step.
    if (!fading.isEmpty()) {
        fadeEndTime = -1.0;
        buildDue = true;
    }
}

void CAudioProcessMB::preparePorts() { applyParamEvents(); }

void CAudioProcessMB::processBlock() {
    if (!retired.isEmpty()) {
        // Deleting a band's processes drops their remaps: under the locks.
        CAudioParamCollector::BuildScope build(collector());
        if (build.held())
            releaseRetired();
    }
    stagedInBlock = 0;
    aheadFresh = false;
    if (m_published.load(std::memory_order_relaxed) != nullptr)
        takeAhead();
    if (ahead && time() > aheadSince + kAheadSeconds) {
        // Built for a change that never came here (the values moved on
        // before the audio side saw them).
        retireAhead(ahead);
        ahead = nullptr;
    }
    prefetchFirstRecords(runList.data());
    if (!scheduleBlock())
        return;
    for (;;) {
        if (buildDue)
            applyStructure();
        if (!staged.isEmpty() || ahead)
            absorbIntoStaged();
        advanceTime();
        const bool drained = commitBlock();
        runInOrder(runList.data());
        playedSincePrepare = true;
        if (drained || !scheduleBlock())
            return;
    }
}

void CAudioProcessMB::unlinkAll() {
    for (CAudioProcessBase** p = runList.data(); *p; ++p)
        (*p)->unlinkAll();
    CAudioProcessBase::unlinkAll();
}

int32_t CAudioProcessMB::bandCountFor(const CAudioParamStorage& count, const CAudioParamStorage& freqs, int32_t g,
                                      double sampleRate) {
    double requested = 1.0;
    if (count.formatValid()) {
        if (const double* v = count.groupValues(g))
            requested = v[0];
        else if (count.templateCount() > 0)
            requested = count.templateValues()[0];
    }
    const int64_t b = roundCount(requested);

    const double* f = nullptr;
    int32_t n = 0;
    if (freqs.formatValid()) {
        if ((f = freqs.groupValues(g)) != nullptr) {
            n = freqs.elementCount(g);
        } else {
            f = freqs.templateValues();
            n = freqs.templateElementCount();
        }
    }
    const double half = sampleRate / 2.0;
    int32_t bands = 1;
    double previous = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        if (b <= int64_t(i) + 1)
            break;
        // Written so that a frequency that is not a number ends the count.
        if (!(f[i] >= previous && f[i] < half))
            break;
        previous = f[i];
        bands = i + 2;
    }
    return bands;
}

void CAudioProcessMB::applyParamEvents() {
    bool applied = false;
    takeDueEvents([this, &applied](CParamChangeRecord& event) {
        const void* param = event.target();
        if (param == nullptr)
            return;
        if (param == freqStorage.param) {
            freqStorage.storage.applyUpdate(paramUpdateOf(event));
            applied = true;
        } else if (param == countStorage.param) {
            countStorage.storage.applyUpdate(paramUpdateOf(event));
            applied = true;
        } else if (param == gainStorage.param) {
            gainStorage.storage.applyUpdate(paramUpdateOf(event));
            applied = true;
        }
    });
    if (!applied && !structureChanged && !stagingDue && !buildDue)
        return;
    if (holdStructure &&
        (structureHeld || stagingDue ||
         bandCountFor(countStorage.storage, freqStorage.storage, definition()->isGroup0 ? 0 : int32_t(groupIndex()),
                      sampleRate) != bands.count())) {
        structureHeld = true;
        // The playing bands keep their count's gain meanwhile.
        scaleBands();
        return;
    }
    applyStructure();
}

double CAudioProcessMB::gainNow() const {
    if (gainStorage.param == nullptr)
        return 1.0;
    return getParamValue(gainStorage, 1.0);
}

void CAudioProcessMB::scaleBands() {
    const double now = gainNow();
    // A set's gain over the gain in force; 1 where that cannot be had (a
    // gain in force of 0 silences every set alike).
    auto ratio = [now](double made) {
        const double r = made / now;
        return std::isfinite(r) ? r : 1.0;
    };
    const double playing = ratio(bandsGain);
    const double faded = ratio(fadingGain);
    for (CAudioProcessMBBand* band : bands)
        if (band->scale != playing)
            scaleBand(band, playing);
    for (CAudioProcessMBBand* band : fading)
        if (band->scale != faded)
            scaleBand(band, faded);
}

bool CAudioProcessMB::settled() const {
    return !stagingDue && !buildDue && !structureHeld && staged.isEmpty() && fading.isEmpty() && warming.isEmpty() &&
           bandCountFor(countStorage.storage, freqStorage.storage, definition()->isGroup0 ? 0 : int32_t(groupIndex()),
                        sampleRate) == bands.count();
}

void CAudioProcessMB::buildAheadLike(const CAudioProcessBase*) {
    const bool changed = structureChanged;
    structureChanged = true;
    applyParamEvents();
    structureChanged = changed;
}

void CAudioProcessMB::forEachChild(void (*fn)(void*, CAudioProcessBase*), void* arg) {
    for (CAudioProcessBase** p = runList.data(); *p; ++p)
        fn(arg, *p);
}

CAudioParamCollector* CAudioProcessMB::collector() const { return context() ? context()->collector : nullptr; }

void CAudioProcessMB::applyStructure() {
    // Bands and filters made or deleted here bind parameters and add or drop
    // remaps under the parameter side's locks: in real time they are only
    // tried, and a change that finds either held stays due for the next
    // step, with the current bands playing on. Whatever this changes, each
    // set of bands is then scaled to its count's gain (declared first: runs
    // after the scopes below end).
    struct ScaleOnExit {
        CAudioProcessMB* split;
        ~ScaleOnExit() { split->scaleBands(); }
    } scaleOnExit{this};
    CAudioParamCollector::BuildScope build(collector());
    if (!build.held()) {
        buildDue = true;
        return;
    }
    buildDue = false;
    stagingDue = false;
    // On the audio thread a running tally is a meter start's, measuring
    // what the meters' start takes: the bands' builds are measured apart
    // (the band tally, and the resume's frame off the audio thread) and
    // are left out of it, or every start that meets a band change would
    // raise the stock kept for starts.
    struct TallyPause {
        CMemoryPool::Tally* paused = CBackgroundWorker::inRealtimeScope() ? CMemoryPool::pauseTally() : nullptr;
        ~TallyPause() { CMemoryPool::resumeTally(paused); }
    } tallyPause;

    const int32_t g = definition()->isGroup0 ? 0 : int32_t(groupIndex());
    const int32_t n = bandCountFor(countStorage.storage, freqStorage.storage, g, sampleRate);

    // Links name ports 0 to 31; a port numbered beyond gets no band chain
    // (its number must not size the map).
    uint32_t highest = 0;
    for (const CAudioProcessPort* port : ports())
        if (port->number < kMaxPorts && port->number > highest)
            highest = port->number;
    const PortMap previousPorts = portMap;
    portMap.setCount(0);
    for (uint32_t p = 0; p <= highest; ++p)
        portMap.add(0);
    for (const CAudioProcessPort* port : ports())
        if (port->number < kMaxPorts)
            portMap[int32_t(port->number)] = 1;

    // Ports that went are unlinked from the last band down (a band's chain
    // reads the high-pass of the band below), new ones linked from the first
    // band up, so that each band finds the chain below it in place.
    PortMap keep;
    for (int32_t i = bands.count() - 1; i >= 0; --i) {
        CAudioProcessMBBand* band = bands[i];
        keep.setCount(0);
        for (int32_t p = 0; p < band->portMap.count(); ++p)
            keep.add(p < portMap.count() ? uint8_t(band->portMap[p] & portMap[p]) : uint8_t(0));
        syncBandPorts(band, i == bands.count() - 1, keep);
    }
    for (int32_t i = 0; i < bands.count(); ++i)
        syncBandPorts(bands[i], i == bands.count() - 1, portMap);
    // Bands wired ahead of a switch were wired for the ports before.
    if (!warming.isEmpty()) {
        bool samePorts = previousPorts.count() == portMap.count();
        for (int32_t p = 0; samePorts && p < portMap.count(); ++p)
            samePorts = previousPorts[p] == portMap[p];
        if (!samePorts)
            dropWarming();
    }
    reserveChangeStorage();

    // Whether the bands can fade their output, asked once of the first
    // band (every band is made from the same definitions): a None fade
    // changes nothing.
    if (bandsFade < 0 && !bands.isEmpty()) {
        CAudioProcessMBBand* band = bands[0];
        if (band->module && band->module->startOutputFade(OutputFade::None, 0)) {
            bandsFade = 2;
        } else if (bands.count() > 1) {
            bool fades = !band->lpProcs.isEmpty();
            for (CAudioProcessBase* lp : band->lpProcs)
                fades = fades && lp && lp->startOutputFade(OutputFade::None, 0);
            bandsFade = fades ? 1 : 0;
        }
    }
    if (!fading.isEmpty()) {
        // The old bands of a crossfade go once it is over (the flag of its
        // end wakes this step), or at once when the ports changed under
        // them; a count change waits until then.
        bool samePorts = previousPorts.count() == portMap.count();
        for (int32_t p = 0; samePorts && p < portMap.count(); ++p)
            samePorts = previousPorts[p] == portMap[p];
        if (samePorts && time() + 0.5 * samplePeriod() < fadeEndTime) {
            rebuildRunList();
            return;
        }
        dropFading();
        rebuildRunList();
    }
    adoptAhead(n);
    const bool switched = stageModules(n);
    adoptedFresh = false;
    if (!switched)
        return;
    setBandCount(n);
    // Frozen bands were replaced, by a crossfade or in place.
    bandsFrozen = false;
    if (!warming.isEmpty())
        dropWarming();
    retireStaged(0);
    rebuildRunList();
}

int32_t CAudioProcessMB::firstNewBand(int32_t n) const {
    // A crossfade builds every band of the new count, and so does the
    // replacement of bands that stopped listening for one.
    if (bandsFrozen || crossfadesTo(n))
        return 0;
    const int32_t c = bands.count();
    if (n <= c)
        return n;
    // The last band is rebuilt where its wiring changes.
    return c == 1 || (hpDef && c >= 1) ? c - 1 : c;
}

bool CAudioProcessMB::stageModules(int32_t n) {
    const int32_t first = firstNewBand(n);
    retireStaged(n);
    // Bands wired ahead for another count, or for a change no longer made
    // by a crossfade, go.
    if (!warming.isEmpty() && (warmingCount != n || first != 0)) {
        dropWarming();
        rebuildRunList();
    }
    if (first >= n) {
        // The count does not grow (any more): no staging.
        stageSwitchTime = -1.0;
        return true;
    }
    int32_t missing = 0;
    for (int32_t k = first; k < n; ++k)
        if ((k >= staged.count() || staged[k] == nullptr) && (k >= warming.count() || warming[k] == nullptr))
            ++missing;
    const int32_t frames = stepLength();
    const bool staging = stageSwitchTime >= 0.0;
    // On an audio thread with a job to restock the pool, a band is built
    // only while the pool's stock covers what a band's build took before.
    CBackgroundJob* job = stockJob();
    // Every band a host thread built for a crossfade: wired ahead, silent.
    const bool warm =
        stagedFromAhead && missing == 0 && first == 0 && !hpDef && frames > 0 && frames < kNoStep && crossfadesTo(n);
    if (!staging) {
        // At once: a first build (nothing plays yet), few modules (while
        // the stock covers them), a count that does not grow, or a call
        // outside a step.
        if (bands.isEmpty() || !(secondsPerModule > 0.0) || frames <= 0 || frames >= kNoStep)
            return true;
        if (missing <= kInlineModules && !adoptedFresh && !warm) {
            if (job == nullptr || stockCovers(missing))
                return true;
            job->request();
        }
        // The playing bands of a crossfade keep their values from here to
        // the switch: the new ones are built for the change.
        if (first == 0 && crossfadesTo(n) && !bandsFrozen) {
            for (CAudioProcessMBBand* band : bands)
                band->stopListening();
            bandsFrozen = true;
        }
        // Bands a host thread built, taken in this block, switch in the
        // next step at the earliest.
        const double step = double(frames) * samplePeriod();
        double delay = double(missing) * secondsPerModule;
        warmFrom = time() + (adoptedFresh ? step : 0.0);
        if (adoptedFresh)
            delay = std::max(delay, step);
        if (warm) {
            const int32_t perStep = std::max(1, frames / kFramesPerWarmBand);
            delay = std::max(delay, (warmFrom - time()) + double((n + perStep - 1) / perStep) * step);
        }
        adoptedFresh = false;
        stageStartTime = time();
        stageSwitchTime = time() + delay;
        queueTimedFlag(stageSwitchTime, &stagingDue);
    }
    // The switch: what is still missing is built here (at once, too, when
    // the time was set back since the staging began); with a job, as far as
    // the stock covers it, and the switch waits for the rest.
    const bool late = time() + 0.5 * samplePeriod() >= stageSwitchTime;
    if (warm && !late && time() >= stageStartTime && time() + 0.5 * samplePeriod() >= warmFrom) {
        // Up to the step's share of the bands are wired, silent: their first
        // steps (values, modules, filters) run in this block.
        int32_t budget = std::max(1, frames / kFramesPerWarmBand);
        bool wired = false;
        for (int32_t k = 0; k < n && k < staged.count() && budget > 0; ++k) {
            if (staged[k] == nullptr)
                continue;
            warmBand(k, n);
            wired = true;
            --budget;
        }
        if (wired)
            rebuildRunList();
    }
    if (time() < stageStartTime || (late && (missing == 0 || job == nullptr))) {
        stageSwitchTime = -1.0;
        return true;
    }
    const int32_t budget = stagingBudget(frames, missing, late, job != nullptr);
    // The first band a step builds is measured (the tally's reset clears
    // its whole set: once a step is enough).
    int32_t built = 0;
    bool waiting = false;
    for (int32_t k = first; k < n && built < budget; ++k) {
        while (staged.count() <= k)
            staged.add(nullptr);
        if (staged[k] || (k < warming.count() && warming[k]))
            continue;
        if (job && !stockCovers(1)) {
            // The rest waits for the restock a non-audio thread makes; the
            // next step builds on.
            job->request();
            waiting = true;
            break;
        }
        const bool measured = built == 0 && startBandTally();
        buildStagedBand(k, n);
        if (measured)
            stopBandTally();
        ++built;
    }
    stagedInBlock += built;
    for (int32_t k = first; late && job && !waiting && k < n; ++k)
        waiting = (k >= staged.count() || staged[k] == nullptr) && (k >= warming.count() || warming[k] == nullptr);
    if (late && !waiting) {
        stageSwitchTime = -1.0;
        return true;
    }
    // The next step builds on; the switch flag itself wakes the step that
    // starts at the switch (a step ends there at the latest), and a switch
    // that waits for the stock tries again in the next step.
    const double end = time() + double(frames) * samplePeriod();
    if (late || end + 0.5 * samplePeriod() < stageSwitchTime)
        queueTimedFlag(end, &stagingDue);
    return false;
}

int32_t CAudioProcessMB::stagingBudget(int32_t frames, int32_t missing, bool late, bool realTime) const {
    // Twice the switch's pace: the building is done well before the
    // switch, whose block then has only the wiring to do.
    const double share = 2.0 * double(frames) * samplePeriod() / secondsPerModule + 1e-9;
    int32_t budget = late ? missing : share >= 1.0 ? int32_t(std::min(share, 1e6)) : 1;
    // In real time a block builds at most one band per kFramesPerStagedBand
    // frames of its step, at the switch too (whose step may be a second one
    // in the same block): the switch then waits for the rest (a short host
    // block would otherwise pay for a dozen builds).
    if (realTime)
        budget = std::min(budget, std::max(1, frames / kFramesPerStagedBand) - stagedInBlock);
    return budget;
}

CAudioProcessMBBand* CAudioProcessMB::makeBand(int32_t k, int32_t n, double at) {
    auto* band = new CAudioProcessMBBand;
    band->index = uint32_t(k);
    makeProcess(definition(), &band->module, &modName, uint32_t(k), at);
    if (auto* container = dynamic_cast<CAudioProcess*>(band->module))
        container->buildAhead();
    // The filters its chains will take (the last band's chains have
    // none where it reads the high-pass below or is the only band).
    if (k + 1 < n || (!hpDef && k > 0)) {
        for (int32_t p = 0; p < portMap.count(); ++p) {
            if (!portMap[p])
                continue;
            makeProcess(lpDef, slotOf(band->lpProcs, uint32_t(p)), &lpName, uint32_t(k), at);
            if (hpDef)
                makeProcess(hpDef, slotOf(band->hpProcs, uint32_t(p)), &hpName, uint32_t(k), at);
            if (hpDef && preDef)
                makeProcess(preDef, slotOf(band->preProcs, uint32_t(p)), &preName, uint32_t(k), at);
        }
    }
    return band;
}

void CAudioProcessMB::buildStagedBand(int32_t k, int32_t n) {
    CAudioProcessMBBand* band = makeBand(k, n, -1.0);
    staged[k] = band;
    // Its first values too, so that the switch's block only prepares
    // and wires it.
    absorbDeep(band->module);
    for (CAudioProcessMBBand::ProcessList* list : {&band->preProcs, &band->lpProcs, &band->hpProcs})
        for (CAudioProcessBase* process : *list)
            absorbDeep(process);
}

void CAudioProcessMB::retireStaged(int32_t from) {
    for (int32_t k = from; k < staged.count(); ++k) {
        if (CAudioProcessMBBand* band = staged[k]) {
            staged[k] = nullptr;
            if (band->module)
                band->module->unlinkAll();
            band->stopListening();
            retired.add(band);
        }
    }
    if (from == 0) {
        staged.setCount(0);
        stagedFromAhead = false;
    } else if (staged.count() > from) {
        staged.setCount(from);
    }
}

void CAudioProcessMB::absorbIntoStaged() {
    // A staged band hears every change of the parameters it binds but does
    // not run. While its switch waits (for the build locks, which a program
    // or chunk applied on a host thread holds for the whole preset, or for
    // the pool's stock), a burst of such changes would pile up in its
    // processes' lists and grow them on the audio thread. Taking the due
    // changes into the bindings at every step keeps the lists as short as
    // a playing band's, and the band joins with current values.
    // A set a host thread built ahead waits the same way.
    auto absorbBand = [this](CAudioProcessMBBand* band) {
        if (auto* container = dynamic_cast<CAudioProcess*>(band->module))
            container->setTimeDeep(time());
        else if (band->module)
            band->module->setTime(time());
        absorbDeep(band->module);
        for (CAudioProcessMBBand::ProcessList* list : {&band->preProcs, &band->lpProcs, &band->hpProcs}) {
            for (CAudioProcessBase* process : *list) {
                if (!process)
                    continue;
                process->setTime(time());
                absorbDeep(process);
            }
        }
    };
    // Not in the block that took a set a host thread built: that block's
    // hand-over joined the set's listeners, and the first values they
    // brought are taken in the next step (a flood of values meanwhile is
    // one block's, as for a playing band).
    if (aheadFresh)
        return;
    for (CAudioProcessMBBand* band : staged)
        if (band)
            absorbBand(band);
    if (ahead)
        for (CAudioProcessMBBand* band : ahead->bands)
            if (band)
                absorbBand(band);
}

void CAudioProcessMB::buildAhead() {
    CAudioParamCollector* params = collector();
    if (params == nullptr || building != nullptr || env() == nullptr || m_deaf.load(std::memory_order_acquire) ||
        m_untaken.load(std::memory_order_acquire) >= kMostUntaken)
        return;
    // The parameters the split bound, as long as the names still lead there.
    auto* count = static_cast<CAudioParam*>(const_cast<void*>(countStorage.param));
    auto* freqs = static_cast<CAudioParam*>(const_cast<void*>(freqStorage.param));
    if (count == nullptr || freqs == nullptr || params->acquireRemappedParam(countParamName) != count ||
        params->acquireRemappedParam(freqParamName) != freqs)
        return;
    // The count the values ask for now (the host's rate: the band
    // frequencies lie far below half of it, as below half the split's).
    const int32_t g = definition()->isGroup0 ? 0 : int32_t(groupIndex());
    int32_t n = 0;
    {
        platform::CriticalSectionLock countLock(count->lock());
        platform::CriticalSectionLock freqLock(freqs->lock());
        n = bandCountFor(count->storage(), freqs->storage(), g, env()->sampleRate());
    }
    // Bands only change under the build locks, which this thread holds.
    const int32_t c = bands.count();
    if (n == c || n > CAudioProcessMBAhead::kMaxBands)
        return;
    // A crossfade builds every band of the new count; a change in place
    // only those from the first it rebuilds (see firstNewBand).
    const bool crossfades = !hpDef && bandFadeSeconds > 0.0 && bandsFade != 0 && c > 0 &&
                            int64_t(c) + int64_t(n) <= int64_t(CAudioProcessPort::kMaxForwards) &&
                            !(bandsFade == 1 && (n < 2 || c < 2));
    int32_t first = 0;
    if (!crossfades)
        first = n <= c ? (hpDef || n < 2 ? n - 1 : n) : (c == 1 || (hpDef && c >= 1) ? c - 1 : c);
    if (first >= n)
        return;
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (m_lastBuild >= 0.0 && now - m_lastBuild < kAheadInterval)
        return;
    m_lastBuild = now;
    building = new CAudioProcessMBAhead;
    building->count = n;
    const double at = env()->streamTime();
    for (int32_t k = std::max(first, 0); k < n; ++k)
        building->bands[k] = makeBand(k, n, at);
}

void CAudioProcessMB::publishAhead() {
    CAudioProcessMBAhead* set = building;
    if (set == nullptr)
        return;
    building = nullptr;
    m_untaken.fetch_add(1, std::memory_order_relaxed);
    CAudioProcessMBAhead* head = m_published.load(std::memory_order_relaxed);
    do
        set->older = head;
    while (!m_published.compare_exchange_weak(head, set, std::memory_order_release, std::memory_order_relaxed));
}

void CAudioProcessMB::takeAhead() {
    CAudioProcessMBAhead* newest = m_published.exchange(nullptr, std::memory_order_acquire);
    if (newest == nullptr)
        return;
    // Sets published before the newest were built for values that have
    // moved on.
    int32_t taken = 1;
    for (CAudioProcessMBAhead* set = newest->older; set; ++taken) {
        CAudioProcessMBAhead* older = set->older;
        retireAhead(set);
        set = older;
    }
    m_untaken.fetch_sub(taken, std::memory_order_relaxed);
    newest->older = nullptr;
    if (ahead)
        retireAhead(ahead);
    ahead = newest;
    aheadSince = time();
    aheadFresh = true;
}

void CAudioProcessMB::adoptAhead(int32_t n) {
    if (ahead == nullptr)
        return;
    if (ahead->count == n && n != bands.count()) {
        // The change it was built for: its bands fill the staged slots that
        // are free (a staging in flight keeps what it built).
        for (int32_t k = 0; k < n; ++k) {
            CAudioProcessMBBand* band = ahead->bands[k];
            if (band == nullptr)
                continue;
            ahead->bands[k] = nullptr;
            while (staged.count() <= k)
                staged.add(nullptr);
            if (staged[k] == nullptr) {
                staged[k] = band;
            } else {
                band->stopListening();
                retired.add(band);
            }
        }
        delete ahead;
        ahead = nullptr;
        adoptedFresh = aheadFresh;
        stagedFromAhead = true;
        return;
    }
    // Its count is played already, or the count moves elsewhere: the change
    // it was built for will not come.
    if (ahead->count == bands.count() || n != bands.count()) {
        retireAhead(ahead);
        ahead = nullptr;
    }
}

void CAudioProcessMB::retireAhead(CAudioProcessMBAhead* set) {
    for (CAudioProcessMBBand*& band : set->bands) {
        if (band == nullptr)
            continue;
        band->stopListening();
        retired.add(band);
        band = nullptr;
    }
    delete set;
}

void CAudioProcessMB::rebuildRunList() {
    runList.setCount(0);
    for (CAudioProcessMBBand* band : fading) {
        for (CAudioProcessBase* p : band->lpProcs)
            if (p)
                runList.add(p);
        if (band->module)
            runList.add(band->module);
    }
    for (CAudioProcessMBBand* band : bands) {
        for (CAudioProcessBase* p : band->lpProcs)
            if (p)
                runList.add(p);
        for (CAudioProcessBase* p : band->preProcs)
            if (p)
                runList.add(p);
        for (CAudioProcessBase* p : band->hpProcs)
            if (p)
                runList.add(p);
        if (band->module)
            runList.add(band->module);
    }
    for (CAudioProcessMBBand* band : warming) {
        if (!band)
            continue;
        for (CAudioProcessBase* p : band->lpProcs)
            if (p)
                runList.add(p);
        if (band->module)
            runList.add(band->module);
    }
    runList.add(nullptr);
}

void CAudioProcessMB::makeProcess(CAudioProcessDefBase* def, CAudioProcessBase** slot, const CString* procName,
                                  uint32_t k, double at) {
    if (def == nullptr)
        return;
    if (CBackgroundWorker::inRealtimeScope())
        g_realtimeBuilds.fetch_add(1, std::memory_order_relaxed);
    if (CError error =
            def->instantiate(slot, procName, context(), at < 0.0 ? time() : at, groupIndex(), k,
                             {.isCopy = true, .isGroupScoped = isGroupScoped(), .isPlain = true, .isTwin = isTwin()})) {
        CErrorPtr(std::move(error)).reset();
        // A process whose init failed is neither wired nor run.
        if (*slot != nullptr) {
            std::unique_ptr<CAudioProcessBase> process(*slot);
            *slot = nullptr;
            process->unlinkAll();
        }
    }
}

void CAudioProcessMB::appendBand(bool last) {
    const int32_t k = bands.count();
    CAudioProcessMBBand* band = k < staged.count() ? staged[k] : nullptr;
    if (band) {
        staged[k] = nullptr;
        joinStaged(band, k, last);
        bands.add(band);
    } else {
        band = new CAudioProcessMBBand;
        band->index = uint32_t(k);
        bands.add(band);
        makeProcess(definition(), &band->module, &modName, band->index);
        // Its children now too, as a band built ahead has them: the whole
        // build falls within the structure change (and its tally pause).
        if (auto* container = dynamic_cast<CAudioProcess*>(band->module))
            container->buildAhead();
    }
    syncBandPorts(band, last, portMap);
    if (band->module)
        addInstance(band->module);
}

void CAudioProcessMB::joinStaged(CAudioProcessMBBand* band, int32_t k, bool last) {
    // Built ahead: joins at this step's time; filters its wiring does not
    // take go.
    if (auto* container = dynamic_cast<CAudioProcess*>(band->module))
        container->setTimeDeep(time());
    else if (band->module)
        band->module->setTime(time());
    const bool filtered = !(last && (hpDef || k == 0));
    for (CAudioProcessMBBand::ProcessList* list : {&band->preProcs, &band->lpProcs, &band->hpProcs}) {
        for (int32_t p = 0; p < list->count(); ++p) {
            if (!(*list)[p])
                continue;
            if (filtered && p < portMap.count() && portMap[p])
                (*list)[p]->setTime(time());
            else
                dropProcess(*list, uint32_t(p));
        }
    }
}

void CAudioProcessMB::warmBand(int32_t k, int32_t n) {
    CAudioProcessMBBand* band = staged[k];
    staged[k] = nullptr;
    const bool last = k + 1 == n;
    joinStaged(band, k, last);
    syncBandPorts(band, last, portMap);
    if (band->module)
        addInstance(band->module);
    // Heard from the switch on, when it fades in.
    fadeBand(band, OutputFade::Silent, 0);
    while (warming.count() <= k)
        warming.add(nullptr);
    warming[k] = band;
    warmingCount = n;
}

void CAudioProcessMB::dropWarming() {
    const PortMap none;
    for (int32_t k = warming.count() - 1; k >= 0; --k) {
        CAudioProcessMBBand* band = warming[k];
        if (band == nullptr)
            continue;
        warming[k] = nullptr;
        syncBandPorts(band, band->wiredLast, none);
        if (CAudioProcessBase* module = band->module) {
            removeInstance(module);
            module->unlinkAll();
        }
        band->stopListening();
        retired.add(band);
    }
    warming.setCount(0);
    warmingCount = 0;
}

void CAudioProcessMB::dropLastBand() {
    CAudioProcessMBBand* band = bands[bands.count() - 1];
    const PortMap none;
    syncBandPorts(band, true, none);
    if (CAudioProcessBase* module = band->module) {
        removeInstance(module);
        module->unlinkAll();
    }
    bands.setCount(bands.count() - 1);
    band->stopListening();
    retired.add(band);
}

// In the order the bands were dropped (the highest first), as they were
// deleted when the drop did it itself.
void CAudioProcessMB::releaseRetired() {
    CAudioEnv* environment = env();
    if (CBackgroundWorker::inRealtimeScope() && environment && environment->retireJob()) {
        for (int32_t i = 0; i < retired.count(); ++i) {
            CAudioProcessMBBand* band = retired[i];
            // Kernel buffers belong to this thread's context: back first, so
            // that the deletion on the worker touches none.
            band->releaseKernelState();
            if (environment->retire(band)) {
                retired[i] = nullptr;
                continue;
            }
            // The job went meanwhile: deleted here, as before.
            std::unique_ptr<CAudioProcessMBBand> owned(band);
            retired[i] = nullptr;
        }
        retired.setCount(0);
        return;
    }
    for (int32_t i = 0; i < retired.count(); ++i) {
        std::unique_ptr<CAudioProcessMBBand> band(retired[i]);
        retired[i] = nullptr;
    }
    retired.setCount(0);
}

bool CAudioProcessMB::crossfadesTo(int32_t n) const {
    if (hpDef || !(bandFadeSeconds > 0.0) || bandsFade <= 0 || bands.isEmpty() || !fading.isEmpty())
        return false;
    // Through the crossfade every port forwards to the old bands and the
    // new ones at once; past the forward limit some bands would not be fed
    // (and play silence): the change is made in place.
    if (int64_t(bands.count()) + int64_t(n) > int64_t(CAudioProcessPort::kMaxForwards))
        return false;
    // A single band has no filter of its own to fade.
    if (bandsFade == 1 && (n < 2 || bands.count() < 2))
        return false;
    // Bands that have not played since the split was made or prepared (a
    // resume's first frame, which applies a program set while suspended)
    // were never heard: the new count is heard at once.
    if (!playedSincePrepare)
        return false;
    // Bands that stopped listening for a staged change are replaced
    // whatever the count has become.
    if (bandsFrozen)
        return true;
    const int32_t frames = stepLength();
    return n != bands.count() && frames > 0 && frames < kNoStep;
}

void CAudioProcessMB::reserveChangeStorage() {
    // On the audio thread nothing is reserved (the growth would only move
    // there).
    if (CBackgroundWorker::inRealtimeScope())
        return;
    // A split whose count changes may crossfade (no high-pass chain, bands
    // that fade or are not asked yet) runs the old bands and the new ones at
    // once, up to kMaxForwards together (beyond, the change is made in
    // place); one that does not runs the bands of one count. Either way
    // every band list holds that many, the retired bands those of a
    // crossfade's drop and of a staging given up in the same step.
    const bool crossfades = !hpDef && bandFadeSeconds > 0.0 && bandsFade != 0;
    constexpr int32_t most = CAudioProcessPort::kMaxForwards;
    uint32_t bandPorts = 0;
    for (const CAudioProcessPort* port : ports()) {
        if (port->number >= kMaxPorts)
            continue;
        ++bandPorts;
        // Every band port forwards to each band of a crossfade; without one
        // only the first band and the last (a single band) are fed from it.
        if (crossfades)
            reserveForwards(port->number, most);
    }
    reserveInstances(most);
    bands.reserve(most);
    staged.reserve(most);
    retired.reserve(2 * most);
    if (crossfades) {
        fading.reserve(most);
        warming.reserve(most);
    }
    // The run list: per band its filters for each port and its module, and
    // the end.
    const int32_t chain = 1 + (hpDef ? 1 : 0) + (hpDef && preDef ? 1 : 0);
    runList.reserve(most * (1 + chain * int32_t(bandPorts)) + 1);
}
void CAudioProcessMB::fadeBand(CAudioProcessMBBand* band, OutputFade fade, int32_t frames) {
    // The module's output where it can (the band's share of the sum as it
    // is heard), else its filters' (the module's input).
    if (band->module && band->module->startOutputFade(fade, frames))
        return;
    for (CAudioProcessBase* lp : band->lpProcs)
        if (lp)
            lp->startOutputFade(fade, frames);
}

void CAudioProcessMB::scaleBand(CAudioProcessMBBand* band, double scale) {
    band->scale = scale;
    if (band->module && band->module->setOutputScale(scale))
        return;
    for (CAudioProcessBase* lp : band->lpProcs)
        if (lp)
            lp->setOutputScale(scale);
}

void CAudioProcessMB::crossfadeToCount(int32_t n) {
    const int32_t frames = std::max(1, int32_t(std::lround(bandFadeSeconds * sampleRate)));
    // The old bands keep the gain of their count, the new ones take the
    // gain in force (scaleBands follows).
    fadingGain = bandsGain;
    bandsGain = gainNow();
    // The playing bands keep the values they play with (stopListening
    // drops the changes queued for this step too) and fade out...
    for (CAudioProcessMBBand* band : bands) {
        band->stopListening();
        fadeBand(band, OutputFade::Out, frames);
        fading.add(band);
    }
    bands.setCount(0);
    bandsFrozen = false;
    // ... while the new ones, wired ahead, built ahead or built here, fade
    // in from this step.
    for (int32_t c = 0; c < n; ++c) {
        CAudioProcessMBBand* wired = warmingCount == n && c < warming.count() ? warming[c] : nullptr;
        if (wired) {
            warming[c] = nullptr;
            bands.add(wired);
        } else {
            appendBand(c + 1 == n);
        }
    }
    if (!warming.isEmpty())
        dropWarming();
    for (CAudioProcessMBBand* band : bands)
        fadeBand(band, OutputFade::In, frames);
    // The old bands stay one more fade length, silent, for what their
    // modules still hold of their input to come out.
    fadeEndTime = time() + 2.0 * double(frames) * samplePeriod();
    queueTimedFlag(fadeEndTime, &stagingDue);
}

void CAudioProcessMB::dropFading() {
    const PortMap none;
    for (int32_t i = fading.count() - 1; i >= 0; --i) {
        CAudioProcessMBBand* band = fading[i];
        syncBandPorts(band, band->wiredLast, none);
        if (CAudioProcessBase* module = band->module) {
            removeInstance(module);
            module->unlinkAll();
        }
        retired.add(band);
    }
    fading.setCount(0);
    fadeEndTime = -1.0;
}

void CAudioProcessMB::setBandCount(int32_t n) {
    if (crossfadesTo(n)) {
        crossfadeToCount(n);
        return;
    }
    // In place (or no change of count): the bands take the gain in force.
    bandsGain = gainNow();
    if (bandsFrozen) {
        // Bands that stopped listening for a crossfade that a prepare
        // overtook: every one is replaced at once.
        while (!bands.isEmpty())
            dropLastBand();
        for (int32_t c = 0; c < n; ++c)
            appendBand(c + 1 == n);
        return;
    }
    int32_t c = bands.count();
    if (n == c)
        return;
    if (c < n) {
        if (c == 1 || (hpDef && c >= 1)) {
            dropLastBand();
            --c;
        }
        for (; c < n; ++c)
            appendBand(c + 1 == n);
        return;
    }
    const int32_t k = hpDef || n < 2 ? n - 1 : n;
    while (bands.count() > k)
        dropLastBand();
    if (!hpDef && n != 1)
        return;
    appendBand(true);
}

void CAudioProcessMB::syncBandPorts(CAudioProcessMBBand* band, bool last, const PortMap& wanted) {
    const int32_t length = wanted.count() > band->portMap.count() ? wanted.count() : band->portMap.count();
    while (band->portMap.count() < length)
        band->portMap.add(0);
    for (int32_t p = 0; p < length; ++p) {
        const uint8_t want = p < wanted.count() ? wanted[p] : uint8_t(0);
        if (band->portMap[p] == want)
            continue;
        band->portMap[p] = want;
        if (want)
            linkBandPort(band, uint32_t(p), last);
        else
            unlinkBandPort(band, uint32_t(p));
    }
    int32_t l = band->portMap.count();
    while (l > 0 && band->portMap[l - 1] == 0)
        --l;
    band->portMap.setCount(l);
    for (CAudioProcessMBBand::ProcessList* list : {&band->preProcs, &band->lpProcs, &band->hpProcs}) {
        if (list->isEmpty() || list->count() == l)
            continue;
        for (int32_t i = list->count() - 1; i >= l; --i)
            dropProcess(*list, uint32_t(i));
        if (list->count() > l)
            list->setCount(l);
        while (list->count() < l)
            list->add(nullptr);
    }
}

void CAudioProcessMB::linkBandPort(CAudioProcessMBBand* band, uint32_t p, bool last) {
    const uint32_t k = band->index;
    CAudioProcessBase* m = band->module;
    CAudioProcessBase* below =
        k > 0 && k - 1 < uint32_t(bands.count()) ? entryOf(bands[int32_t(k - 1)]->hpProcs, p) : nullptr;
    band->wiredLast = last;
    // From the split's port p, or from the high-pass of the band below.
    auto feed = [this, k, p, below](CAudioProcessBase* target, uint32_t port) {
        if (target == nullptr)
            return;
        if (k == 0)
            connectInput(p, target, port);
        else if (below)
            below->addLink(target, port, 0);
    };

    if (last && (hpDef || k == 0)) {
        feed(m, p);
        return;
    }
    // A band built ahead brings its filters.
    CAudioProcessBase** lp = slotOf(band->lpProcs, p);
    if (*lp == nullptr)
        makeProcess(lpDef, lp, &lpName, k);
    if (!hpDef) {
        if (*lp) {
            connectInput(p, *lp, 0);
            if (m)
                (*lp)->addLink(m, p, 0);
        }
        return;
    }
    CAudioProcessBase** hp = slotOf(band->hpProcs, p);
    if (*hp == nullptr)
        makeProcess(hpDef, hp, &hpName, k);
    CAudioProcessBase* pre = nullptr;
    if (preDef) {
        CAudioProcessBase** preSlot = slotOf(band->preProcs, p);
        if (*preSlot == nullptr)
            makeProcess(preDef, preSlot, &preName, k);
        pre = *preSlot;
    }
    feed(*lp, 0);
    feed(*hp, 0);
    if (*lp == nullptr)
        return;
    if (preDef) {
        if (pre) {
            (*lp)->addLink(pre, 0, 0);
            if (m)
                pre->addLink(m, p, 0);
        }
    } else if (m) {
        (*lp)->addLink(m, p, 0);
    }
}

void CAudioProcessMB::unlinkBandPort(CAudioProcessMBBand* band, uint32_t p) {
    const uint32_t k = band->index;
    CAudioProcessBase* m = band->module;
    CAudioProcessBase* below =
        k > 0 && k - 1 < uint32_t(bands.count()) ? entryOf(bands[int32_t(k - 1)]->hpProcs, p) : nullptr;
    auto unfeed = [this, k, p, below](CAudioProcessBase* target, uint32_t port) {
        if (target == nullptr)
            return;
        if (k == 0)
            disconnectInput(p, target, port);
        else if (below)
            below->removeLink(target, port, 0);
    };

    if (band->wiredLast && (hpDef || k == 0)) {
        unfeed(m, p);
        return;
    }
    CAudioProcessBase* lp = entryOf(band->lpProcs, p);
    if (!hpDef) {
        if (lp) {
            disconnectInput(p, lp, 0);
            if (m)
                lp->removeLink(m, p, 0);
        }
        dropProcess(band->lpProcs, p);
        return;
    }
    CAudioProcessBase* hp = entryOf(band->hpProcs, p);
    CAudioProcessBase* pre = entryOf(band->preProcs, p);
    unfeed(lp, 0);
    unfeed(hp, 0);
    if (lp) {
        if (pre) {
            lp->removeLink(pre, 0, 0);
            if (m)
                pre->removeLink(m, p, 0);
        } else if (m) {
            lp->removeLink(m, p, 0);
        }
    }
    dropProcess(band->preProcs, p);
    dropProcess(band->hpProcs, p);
    dropProcess(band->lpProcs, p);
}

} // namespace brm
