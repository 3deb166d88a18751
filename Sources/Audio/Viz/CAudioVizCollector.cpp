#include "Audio/Viz/CAudioVizCollector.h"

#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Viz/CAudioVizSlotManager.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace brm {

namespace {

// Pool blocks kept free for visual records beyond what the last reply took.
constexpr int32_t kRecordReserve = 256;

// Meter starts: the blocks the tally watches from a start on (the start's
// own: the processes and modules are built in the block whose enable value
// changed; a longer watch also counts the program changes and chunks that
// happen to run then, and the stock grows with them), and the most blocks
// its set holds at once.
constexpr int32_t kStartTallyBlocks = 1;
constexpr uint32_t kStartTallyCapacity = 2048;

// Per size class, the most blocks one block's meter starts took on the
// audio thread in any instance of the process (what the stock keeps ready,
// twice over).
constinit std::atomic<int32_t> g_startBlocks[CMemoryPool::kClassCount] = {};
// Whether the process measured a meter start (on the audio thread or in a
// resume's rehearsal).
constinit std::atomic<bool> g_startMeasured{false};

constexpr const char* kReportedPath = "Sources/Audio/CAudioVizCollector";

// Error sites of this file.
constexpr int32_t kLineInit = 60;
constexpr int32_t kLineEnableDef = 64;
constexpr int32_t kLineEnv = 67;
constexpr int32_t kLineParamCollector = 70;
constexpr int32_t kLineWriteVizData = 300;
constexpr int32_t kLineWriteSource = 330;
constexpr int32_t kLineWriteEntry = 345;
constexpr int32_t kLineWriteNames = 360;

const char* const kEnableDefPath = "audio.param-enable-viz";

CError sourceTrail(CError list, int32_t line) {
    return makeError(std::move(list), kReportedPath, line, CString::empty(), CString::empty());
}

CAudioVizRing* newRing() { return new (CMemoryPool::alloc(sizeof(CAudioVizRing))) CAudioVizRing(); }

std::unique_ptr<CAudioVizDataKeepAlive> newKeepAlive(uint32_t kind = CAudioVizData::kKindKeepAlive) {
    auto keepAlive = std::make_unique<CAudioVizDataKeepAlive>(kind);
    keepAlive->reserve(CAudioVizCollector::kKeepAliveCapacity);
    return keepAlive;
}

void deleteRing(CAudioVizRing* ring) {
    ring->clear();
    ring->~CAudioVizRing();
    CMemoryPool::free(ring);
}

template <class T>
T* newPooled() {
    return new (CMemoryPool::alloc(sizeof(T))) T();
}

template <class T>
void deletePooled(T* object) {
    if (!object)
        return;
    object->~T();
    CMemoryPool::free(object);
}

// The export slot index a value of the export-slot parameter chooses: the
// slot number 1..48 rounded half away from zero, minus 1; 0 and every value
// outside 0..48 (and not-a-number) choose none (-1).
int32_t slotIndexOfValue(double value) {
    if (!(value >= 0.5 && value < double(CAudioVizSlotManager::kSlotCount) + 0.5))
        return -1;
    return int32_t(std::round(value)) - 1;
}

} // namespace

// --- Rings and slots ----------------------------------------------------------

void CAudioVizRing::push(CAudioVizData* record) {
    if (count == kCapacity) {
        delete records[head];
        records[head] = record;
        head = (head + 1) % kCapacity;
        return;
    }
    records[(head + count) % kCapacity] = record;
    ++count;
}

void CAudioVizRing::clear() {
    for (int32_t i = 0; i < count; ++i)
        delete at(i);
    head = 0;
    count = 0;
}

CAudioVizSlot::CAudioVizSlot(CAudioVizCollector* ownerCollector, const CString& slotName)
    : owner(ownerCollector), name(slotName), m_posting(newRing()), m_spare(newRing()), m_keepAlive(newKeepAlive()),
      m_keepAliveSpare(newKeepAlive()), m_release(newKeepAlive(CAudioVizData::kKindRelease)),
      m_releaseSpare(newKeepAlive(CAudioVizData::kKindRelease)), m_rest(newKeepAlive()),
      m_restEpoch(std::make_unique<int64_t[]>(CAudioVizCollector::kKeepAliveCapacity)) {}

CAudioVizSlot::~CAudioVizSlot() {
    deleteRing(m_posting);
    deleteRing(m_spare);
}

// --- Set-up --------------------------------------------------------------------

CAudioVizCollector::~CAudioVizCollector() {
    // Out of the bridge table first: no bridge reaches a half-destroyed
    // collector. The listeners detach as they go.
    retire();
    // A start's tally left running by a caller that never ended its block.
    if (CMemoryPool::runningTally() == &m_startTally)
        CMemoryPool::stopTally();
    CMemoryPool::discardTally(&m_startTally);
    m_exportSlotListener.reset();
    m_groupNamesListener.reset();
    m_instanceNameListener.reset();
    deletePooled(m_listenChanges);
    for (int32_t i = 0; i < m_heldCount; ++i)
        std::unique_ptr<CAudioVizData> held(m_held[i].record);
    for (int32_t i = 0; i < m_slots.count(); ++i)
        std::unique_ptr<CAudioVizSlot> slot(m_slots[i]);
}

bool CAudioVizCollector::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioVizCollector>, &CObject::registerEvents);
}

CError CAudioVizCollector::init() {
    if (CError error = CObject::init())
        return makeError(std::move(error), kReportedPath, kLineInit, fullName(), CString::empty());
    CObject* shared = CObject::sharedRoot();
    if (!shared)
        return makeError(nullptr, kReportedPath, kLineEnableDef, fullName(),
                         "@brmstr_CView_findObjectChecked_FindError Unable to find object '%1' ('%2')",
                         CString(kEnableDefPath), fullName());
    if (CError error = shared->findObjectChecked(m_enableParamDef, CString(kEnableDefPath)))
        return makeError(std::move(error), kReportedPath, kLineEnableDef, fullName(), CString::empty());
    if (!m_startTally.taken)
        CMemoryPool::prepareTally(&m_startTally, kStartTallyCapacity);
    if (CError error = findObjectByAttr(m_env, CString("env"), true))
        return makeError(std::move(error), kReportedPath, kLineEnv, fullName(), CString::empty());
    if (CError error = findObjectByAttr(m_paramCollector, CString("param-collector"), true))
        return makeError(std::move(error), kReportedPath, kLineParamCollector, fullName(), CString::empty());
    const CString exportParam(getAttr(CString("export-slot-param")));
    if (exportParam.isEmpty()) {
        m_slotManager = nullptr;
        return nullptr;
    }
    bindExportSlots(exportParam);
    return nullptr;
}

void CAudioVizCollector::bindExportSlots(const CString& paramName) {
    m_slotManager = CAudioVizSlotManager::acquireShared(m_instanceId, m_managerGeneration);
    m_slotNamesVersion = 0xFFFFFFFFu;
    struct Binding {
        CAudioParam*& param;
        std::unique_ptr<CParamListener>& listener;
        CString name;
        bool exportSlots;
    };
    Binding bindings[] = {
        {m_exportSlotParam, m_exportSlotListener, paramName, true},
        {m_groupNamesParam, m_groupNamesListener, CString(kGroupNamesParam), false},
        {m_instanceNameParam, m_instanceNameListener, CString(kInstanceNameParam), false},
    };
    for (Binding& b : bindings) {
        b.param = m_paramCollector->acquireParam(b.name);
        b.listener.reset();
        b.listener = std::make_unique<CParamListener>(this, b.exportSlots);
        b.listener->attach(m_paramCollector, b.param);
    }
    // The first labels go out with the first change of one of the three
    // parameters.
    updateExportSlots();
}

void CAudioVizCollector::release() {
    for (CParamListener* listener :
         {m_exportSlotListener.get(), m_groupNamesListener.get(), m_instanceNameListener.get()})
        if (listener)
            listener->attach(nullptr, nullptr);
    // A collector released after the library's unload finds its manager
    // gone and leaves it alone.
    if (m_slotManager && CAudioVizSlotManager::isShared(m_slotManager, m_managerGeneration)) {
        for (int32_t g = 0; g < kGroupCount; ++g) {
            CAudioVizExportSlot* held = m_exportSlots[g];
            if (!held)
                continue;
            m_slotManager->setSlotName(m_exportSlotIndex[g], CString(), -1);
            m_slotManager->releaseSlot(held);
        }
        // Labels of slots this instance named without holding them go too.
        const CString* none[CAudioVizSlotManager::kSlotCount] = {};
        m_slotManager->setSlotNames(none, m_instanceId);
    }
    // The slots are no longer this instance's: nothing may post into them.
    for (int32_t g = 0; g < kGroupCount; ++g)
        m_exportSlots[g] = nullptr;
    m_exportSlotCount = 0;
    CObject::release();
}

CAudioVizSlot* CAudioVizCollector::acquireSlot(const CString& name) {
    platform::CriticalSectionLock lock(m_slotLock);
    return acquireSlotLocked(name);
}

CAudioVizSlot* CAudioVizCollector::tryAcquireSlot(const CString& name) {
    if (!m_slotLock.tryEnter())
        return nullptr;
    CAudioVizSlot* slot = acquireSlotLocked(name);
    m_slotLock.leave();
    return slot;
}

CAudioVizSlot* CAudioVizCollector::acquireSlotLocked(const CString& name) {
    for (int32_t i = 0; i < m_slots.count(); ++i)
        if (m_slots[i]->name.compare(name) == 0)
            return m_slots[i];
    CAudioVizSlot* slot = new CAudioVizSlot(this, name);
    m_slots.add(slot);
    return slot;
}

// --- Listeners -----------------------------------------------------------------

void CAudioVizCollector::queueChange(CAudioVizSlot* slot, int32_t change) {
    if (!slot)
        return;
    // Here, not on the audio thread: the lookup builds a name and may make
    // the parameter, and its definition allocates.
    enableParamOf(slot, false, nullptr);
    // Blocks for the records a new listener's meters post before the first
    // reply measures what they need (writeVizData).
    if (change > 0) {
        CMemoryPool::stock(CMemoryPool::sizeClassOf(sizeof(CAudioVizDataMeter)), kRecordReserve);
        // And for the meters a first listener switches on.
        stockForStarts();
    }
    platform::CriticalSectionLock lock(m_clientLock);
    if (!slot->m_changed) {
        slot->m_changed = true;
        slot->m_change = 0;
        slot->m_nextChanged = nullptr;
        if (m_lastChanged)
            m_lastChanged->m_nextChanged = slot;
        else
            m_firstChanged = slot;
        m_lastChanged = slot;
    }
    slot->m_change += change;
}

void CAudioVizCollector::addClient(CAudioVizSlot* slot) { queueChange(slot, +1); }

void CAudioVizCollector::removeClient(CAudioVizSlot* slot) { queueChange(slot, -1); }

bool CAudioVizCollector::startsAreStocked() {
    for (unsigned c = 0; c < CMemoryPool::kClassCount; ++c) {
        const int32_t need = g_startBlocks[c].load(std::memory_order_relaxed);
        if (need > 0 && CMemoryPool::stockedBlocks(c) + CMemoryPool::freeBlocks(c) < need)
            return false;
    }
    return true;
}

int32_t CAudioVizCollector::meterStartBlocks(unsigned c) {
    return c < CMemoryPool::kClassCount ? g_startBlocks[c].load(std::memory_order_relaxed) : 0;
}

void CAudioVizCollector::noteStartBlocks(const CMemoryPool::Tally& tally) {
    for (unsigned c = 0; c < CMemoryPool::kClassCount; ++c) {
        const int32_t measured = tally.peak[c];
        int32_t seen = g_startBlocks[c].load(std::memory_order_relaxed);
        while (measured > seen && !g_startBlocks[c].compare_exchange_weak(seen, measured, std::memory_order_relaxed)) {
        }
    }
    g_startMeasured.store(true, std::memory_order_release);
}

void CAudioVizCollector::stockForStarts() {
    for (unsigned c = 0; c < CMemoryPool::kClassCount; ++c) {
        const int32_t need = g_startBlocks[c].load(std::memory_order_relaxed);
        if (need > 0)
            CMemoryPool::stock(c, 2 * need);
    }
}

void CAudioVizCollector::endBlock() {
    if (m_startTallyBlocks <= 0)
        return;
    if (m_startTallyOn) {
        CMemoryPool::stopTally();
        m_startTallyOn = false;
    }
    if (--m_startTallyBlocks > 0)
        return;
    noteStartBlocks(m_startTally);
    CMemoryPool::resetTally(&m_startTally);
}

namespace {

bool endsWithEnable(const CString& name) {
    static const CString kSuffix("-enable");
    const int32_t n = name.length(), k = kSuffix.length();
    if (n <= k)
        return false;
    for (int32_t i = 0; i < k; ++i)
        if (name.at(n - k + i) != kSuffix.at(i))
            return false;
    return true;
}

} // namespace

void CAudioVizCollector::updateEnable(CAudioParam* param, double value, CAudioParamNotifyScope& scope,
                                      CAudioParamUpdateContext& context) {
    CAudioParamUpdate record;
    record.group = 0;
    record.elementOffset = 0;
    record.elementCount = 1;
    record.originator = this;
    record.format = param->info().format();
    record.values = &value;
    param->update(record, &scope, context);
}

void CAudioVizCollector::setEnableValue(CAudioParam* param, double value) {
    CAudioParamUpdateContext context;
    CAudioParamNotifyScope scope(*param, nullptr, true);
    if (m_enableParamDef && param->storage().groupCount() == 0)
        param->setInfo(m_enableParamDef->info(), &scope, context);
    updateEnable(param, value, scope, context);
    scope.end();
}

bool CAudioVizCollector::beginStartRehearsal() {
    m_rehearsed.setCount(0);
    if (!m_paramCollector || !m_enableParamDef || g_startMeasured.load(std::memory_order_acquire))
        return false;
    // A meter's process listens to its "<name>-enable" parameter, which
    // only the first listener of the name defines: the undefined ones.
    m_paramCollector->forEachParam([&](const CString& name, CAudioParam* param) {
        if (endsWithEnable(name) && param->storage().groupCount() == 0)
            m_rehearsed.add(param);
    });
    for (CAudioParam* param : m_rehearsed)
        setEnableValue(param, 1.0);
    return !m_rehearsed.isEmpty();
}

void CAudioVizCollector::endStartRehearsal(const CMemoryPool::Tally& tally) {
    noteStartBlocks(tally);
    for (CAudioParam* param : m_rehearsed)
        setEnableValue(param, 0.0);
    m_rehearsed.setCount(0);
    clearData();
}

void CAudioVizCollector::processBlock() {
    // A block that was not ended (a caller without endBlock) ends here.
    if (m_startTallyOn && CMemoryPool::runningTally() == &m_startTally)
        endBlock();
    // A start's tally runs over this block too (unless another tally runs
    // on this thread, such as a resume's warm-up, which counts it there).
    if (m_startTallyBlocks > 0 && !m_startTallyOn)
        m_startTallyOn = CMemoryPool::startTally(&m_startTally);
    if (m_slotManager) {
        m_inBlock = true;
        processExportSlots();
        m_inBlock = false;
    }
    releaseStale();
    // Take the changes slot by slot under the lock (no allocation), when the
    // lock is free; a queue in progress leaves them for the next block.
    if (m_clientLock.tryEnter()) {
        CAudioVizSlot** tail = &m_firstApplying;
        while (*tail)
            tail = &(*tail)->m_takenNext;
        for (CAudioVizSlot* s = m_firstChanged; s; s = s->m_nextChanged) {
            s->m_changed = false;
            if (!s->m_applying) {
                s->m_applying = true;
                s->m_takenChange = 0;
                s->m_takenNext = nullptr;
                *tail = s;
                tail = &s->m_takenNext;
            }
            s->m_takenChange += s->m_change;
            s->m_change = 0;
        }
        m_firstChanged = m_lastChanged = nullptr;
        m_clientLock.leave();
    }
    // Apply them with the lock released (a parameter's lock is never taken
    // inside a collector lock). The apply list and the taken changes are the
    // audio thread's own, so the UI thread may queue new changes meanwhile.
    // A first listener switches meters on, which builds their processes
    // from the pool: it waits while the pool is not stocked for that.
    int32_t stocked = -1;
    CAudioVizSlot** link = &m_firstApplying;
    while (CAudioVizSlot* s = *link) {
        const bool start = s->listenerCount == 0 && s->m_takenChange > 0 &&
                           s->m_enableParam.load(std::memory_order_acquire) != nullptr;
        if (start && stocked < 0)
            stocked = startsAreStocked() ? 1 : 0;
        if (start && stocked == 0) {
            m_stockWanted.store(true, std::memory_order_release);
            link = &s->m_takenNext;
            continue;
        }
        if (applyListenerChange(s, s->m_takenChange, true)) {
            // A new listener holds nothing yet: every resting stream is held
            // again at its next keep-alive (a held lock leaves the table to
            // the release step, which empties it within two periods).
            if (s->m_takenChange > 0 && m_postLock.tryEnter()) {
                emptyRest(s, false);
                m_postLock.leave();
            }
            if (start && m_startTallyBlocks == 0) {
                m_startTallyBlocks = kStartTallyBlocks;
                if (!m_startTallyOn)
                    m_startTallyOn = CMemoryPool::startTally(&m_startTally);
            }
            s->m_applying = false;
            *link = s->m_takenNext;
        } else {
            link = &s->m_takenNext;
        }
    }
}

CAudioParam* CAudioVizCollector::enableParamOf(CAudioVizSlot* slot, bool tryOnly, bool* busy) {
    if (CAudioParam* known = slot->m_enableParam.load(std::memory_order_acquire))
        return known;
    if (!m_paramCollector)
        return nullptr;
    CString paramName(slot->name);
    paramName.append(CString("-enable"));
    // The audio thread (a name only an export listen asked for) tries the
    // locks the definition takes; the scope then enters them again without
    // waiting and, as the outermost scope, releases them before its deferred
    // calls, as applyListenerChange does.
    platform::CriticalSection& instance = m_paramCollector->instanceLock();
    if (tryOnly && !instance.tryEnter()) {
        *busy = true;
        return nullptr;
    }
    if (tryOnly && !m_paramCollector->lock().tryEnter()) {
        instance.leave();
        *busy = true;
        return nullptr;
    }
    CAudioParam* param = m_paramCollector->acquireParam(paramName);
    if (tryOnly)
        m_paramCollector->lock().leave();
    if (!param || (tryOnly && !param->lock().tryEnter())) {
        if (tryOnly)
            instance.leave();
        if (param)
            *busy = true;
        return nullptr;
    }
    if (m_enableParamDef) {
        CAudioParamUpdateContext context;
        CAudioParamNotifyScope scope(*param, nullptr, true);
        if (tryOnly) {
            param->lock().leave();
            instance.leave();
        }
        if (param->storage().groupCount() == 0)
            param->setInfo(m_enableParamDef->info(), &scope, context);
        scope.end();
    } else if (tryOnly) {
        param->lock().leave();
        instance.leave();
    }
    slot->m_enableParam.store(param, std::memory_order_release);
    return param;
}

bool CAudioVizCollector::applyListenerChange(CAudioVizSlot* slot, int32_t change, bool tryOnly) {
    const int32_t c = slot->listenerCount;
    bool set = false;
    double value = 0.0;
    if (c == 0 && change > 0) {
        set = true;
        value = 1.0;
    } else if (c != 0 && change != 0 && int64_t(c) + change == 0) {
        set = true;
        value = 0.0;
    }
    const int64_t next = int64_t(c) + change;
    bool busy = false;
    CAudioParam* param = set ? enableParamOf(slot, tryOnly, &busy) : nullptr;
    if (busy)
        return false;
    if (!param) {
        slot->listenerCount = next < 0 ? 0 : int32_t(next);
        return true;
    }
    // Tried first, as a host value is: the scope then enters both again
    // without waiting (re-entrant) and, as the outermost scope, releases them
    // before it runs the calls the update deferred.
    platform::CriticalSection& instance = m_paramCollector->instanceLock();
    if (tryOnly && !instance.tryEnter())
        return false;
    if (tryOnly && !param->lock().tryEnter()) {
        instance.leave();
        return false;
    }
    slot->listenerCount = next < 0 ? 0 : int32_t(next);
    CAudioParamUpdateContext context;
    CAudioParamNotifyScope scope(*param, nullptr, true);
    if (tryOnly) {
        param->lock().leave();
        instance.leave();
    }
    updateEnable(param, value, scope, context);
    scope.end();
    return true;
}

// --- Posting -------------------------------------------------------------------

void CAudioVizCollector::postData(CAudioVizSlot* slot, CAudioVizData* record) {
    if (!record)
        return;
    std::unique_ptr<CAudioVizData> owned(record);
    if (!slot)
        return;
    // A copy for the group's export slot while the name has listeners
    // there; a group of 8 or more is never exported.
    std::unique_ptr<CAudioVizData> copy;
    CAudioVizExportSlot* target = nullptr;
    uint32_t expectedReaders = 0;
    const uint32_t group = record->group;
    if (m_exportSlotCount > 0 && group < uint32_t(kGroupCount) && slot->exportListenerCount > 0 &&
        slot->exportListenerCountPerGroup[group] > 0 && m_exportSlots[group]) {
        copy.reset(CAudioVizData::clone(*record));
        copy->exportSlot = uint32_t(m_exportSlotIndex[group]);
        copy->time = 0.0;
        target = m_exportSlots[group];
        expectedReaders = uint32_t(slot->exportListenerCountPerGroup[group]);
    }
    record->exportSlot = CAudioVizData::kLocalExportSlot;
    if (m_postLock.tryEnter()) {
        flushHeld();
        pushPosted(slot, owned.release());
        m_postLock.leave();
    } else {
        // A reply is swapping rings: never wait for it on the audio thread.
        if (m_heldCount == kHeldCapacity) {
            std::unique_ptr<CAudioVizData> oldest(m_held[0].record);
            std::memmove(static_cast<void*>(m_held), m_held + 1, sizeof(HeldRecord) * size_t(kHeldCapacity - 1));
            --m_heldCount;
        }
        m_held[m_heldCount++] = HeldRecord{slot, owned.release()};
    }
    if (copy)
        m_slotManager->pushEntry(target, slot->name, std::move(copy), m_env ? m_env->streamTime() : 0.0,
                                 expectedReaders);
}

void CAudioVizCollector::flushHeld() {
    for (int32_t i = 0; i < m_heldCount; ++i)
        pushPosted(m_held[i].slot, m_held[i].record);
    m_heldCount = 0;
}

void CAudioVizCollector::markPosted(CAudioVizSlot* slot) {
    if (!slot->m_posted) {
        slot->m_posted = true;
        slot->m_nextPosted = nullptr;
        if (m_lastPosted)
            m_lastPosted->m_nextPosted = slot;
        else
            m_firstPosted = slot;
        m_lastPosted = slot;
    }
    m_anyPosted.store(true, std::memory_order_release);
}

void CAudioVizCollector::pushPosted(CAudioVizSlot* slot, CAudioVizData* record) {
    markPosted(slot);
    slot->m_posting->push(record);
}

int64_t CAudioVizCollector::keepAliveEpoch(double streamTime) {
    const double epoch = std::floor(streamTime / kKeepAliveSeconds);
    // Not a number, or beyond the range: one fixed epoch (a stream then
    // keeps alive through its records only, as with no clock).
    if (!(epoch > -9.0e18 && epoch < 9.0e18))
        return 0;
    return int64_t(epoch);
}

CAudioVizCollector::KeepAliveResult CAudioVizCollector::keepAlive(CAudioVizSlot* slot, const CAudioVizReading& reading,
                                                                  double time, CAudioVizKeepAliveMark& mark) {
    if (!slot)
        return KeepAliveResult::Post;
    // An exported group's listeners in other instances read records only.
    const uint32_t group = reading.group;
    if (m_exportSlotCount > 0 && group < uint32_t(kGroupCount) && slot->exportListenerCount > 0 &&
        slot->exportListenerCountPerGroup[group] > 0 && m_exportSlots[group])
        return KeepAliveResult::Post;
    if (!m_postLock.tryEnter())
        return KeepAliveResult::Busy;
    flushHeld();
    CAudioVizDataKeepAlive& rest = *slot->m_rest;
    int32_t i = mark.index;
    if (i < 0 || i >= rest.count() || !rest.at(i).sameStream(reading)) {
        i = -1;
        for (int32_t k = 0; k < rest.count() && i < 0; ++k)
            if (rest.at(k).sameStream(reading))
                i = k;
    }
    bool taken = true;
    if (i >= 0) {
        // Values compared by their bits: a NaN that stays is the same.
        if (std::memcmp(&rest.at(i).value1, &reading.value1, sizeof reading.value1) != 0 ||
            std::memcmp(&rest.at(i).value2, &reading.value2, sizeof reading.value2) != 0) {
            taken = queueHold(slot, reading, time);
            if (taken)
                rest.at(i) = reading;
        }
        if (taken)
            slot->m_restEpoch[i] = currentEpoch();
    } else {
        taken = rest.count() < rest.capacity() && queueHold(slot, reading, time);
        if (taken) {
            rest.add(reading);
            i = rest.count() - 1;
            slot->m_restEpoch[i] = currentEpoch();
            if (!slot->m_restListed) {
                slot->m_restListed = true;
                slot->m_nextResting = m_firstResting;
                m_firstResting = slot;
            }
        }
    }
    if (taken) {
        mark.generation = 1;
        mark.index = i;
    }
    m_postLock.leave();
    return taken ? KeepAliveResult::Taken : KeepAliveResult::Post;
}

int64_t CAudioVizCollector::currentEpoch() const { return keepAliveEpoch(m_env ? m_env->streamTime() : 0.0); }

bool CAudioVizCollector::queueHold(CAudioVizSlot* slot, const CAudioVizReading& reading, double time) {
    CAudioVizDataKeepAlive& keepAlive = *slot->m_keepAlive;
    if (!keepAlive.add(reading))
        return false;
    CAudioVizDataKeepAlive& release = *slot->m_release;
    for (int32_t k = release.count() - 1; k >= 0; --k)
        if (release.at(k).sameStream(reading))
            release.removeAt(k);
    // The latest time of its readings (they repeat values posted before it).
    if (keepAlive.count() == 1 || !(keepAlive.time >= time))
        keepAlive.time = time;
    markPosted(slot);
    return true;
}

bool CAudioVizCollector::queueRelease(CAudioVizSlot* slot, const CAudioVizReading& reading) {
    CAudioVizDataKeepAlive& keepAlive = *slot->m_keepAlive;
    for (int32_t k = keepAlive.count() - 1; k >= 0; --k)
        if (keepAlive.at(k).sameStream(reading))
            keepAlive.removeAt(k);
    if (!slot->m_release->add(reading))
        return false;
    markPosted(slot);
    return true;
}

void CAudioVizCollector::removeRest(CAudioVizSlot* slot, int32_t i) {
    const int32_t last = slot->m_rest->count() - 1;
    slot->m_restEpoch[i] = slot->m_restEpoch[last];
    slot->m_rest->removeAt(i);
}

void CAudioVizCollector::emptyRest(CAudioVizSlot* slot, bool release) {
    CAudioVizDataKeepAlive& rest = *slot->m_rest;
    for (int32_t k = rest.count() - 1; k >= 0; --k)
        if (!release || queueRelease(slot, rest.at(k)))
            removeRest(slot, k);
}

void CAudioVizCollector::releaseStale() {
    const int64_t epoch = currentEpoch();
    if (epoch == m_releaseEpoch || !m_postLock.tryEnter())
        return;
    m_releaseEpoch = epoch;
    CAudioVizSlot** link = &m_firstResting;
    while (CAudioVizSlot* s = *link) {
        CAudioVizDataKeepAlive& rest = *s->m_rest;
        for (int32_t k = rest.count() - 1; k >= 0; --k) {
            // Stamped in this period or the one before: still resting (a
            // clock that went back counts as a new period).
            const int64_t stamp = s->m_restEpoch[k];
            if (stamp != epoch && stamp != epoch - 1 && queueRelease(s, rest.at(k)))
                removeRest(s, k);
        }
        if (rest.count() == 0) {
            s->m_restListed = false;
            *link = s->m_nextResting;
        } else {
            link = &s->m_nextResting;
        }
    }
    m_postLock.leave();
}

void CAudioVizCollector::clearData() {
    platform::CriticalSectionLock lock(m_postLock);
    for (CAudioVizSlot* s = m_firstPosted; s; s = s->m_nextPosted) {
        s->m_posting->clear();
        s->m_keepAlive->clear();
        s->m_keepAlive->time = 0.0;
        s->m_release->clear();
        ++s->m_keepAliveGeneration;
        s->m_posted = false;
    }
    m_firstPosted = m_lastPosted = nullptr;
    // The holds the editor has are released; every resting stream is held
    // again at its next keep-alive.
    for (CAudioVizSlot* s = m_firstResting; s; s = s->m_nextResting) {
        emptyRest(s, true);
        s->m_rest->clear();
        s->m_restListed = false;
    }
    m_firstResting = nullptr;
    if (m_exportSlotCount > 0)
        for (CAudioVizExportSlot* held : m_exportSlots)
            if (held)
                m_slotManager->dropEntries(held);
}

// --- Export slots ----------------------------------------------------------------

void CAudioVizCollector::CParamListener::notify(CBridgeRecord* record) {
    m_owner->onParamChange(record, m_exportSlots);
}

void CAudioVizCollector::onParamChange(CBridgeRecord* record, bool exportSlots) {
    // The updating thread holds the parameter's lock (and maybe others):
    // only flags here. The labels are published when the update's outermost
    // scope has released every lock.
    if (exportSlots) {
        platform::CriticalSectionLock lock(m_exportLock);
        m_exportSlotsDirty = true;
    }
    m_labelsDirty.store(true, std::memory_order_release);
    auto* message = static_cast<CAudioParamBridgeRecord*>(record);
    if (message && message->scope)
        message->scope->defer(&m_publisher, 0, 0.0);
}

void CAudioVizCollector::readExportSlotIndices(int32_t indices[kGroupCount]) {
    for (int32_t g = 0; g < kGroupCount; ++g)
        indices[g] = -1;
    if (!m_exportSlotParam)
        return;
    platform::CriticalSectionLock lock(m_exportSlotParam->lock());
    const CAudioParamStorage& storage = m_exportSlotParam->storage();
    for (int32_t g = 0; g < kGroupCount; ++g) {
        // Group g's element 0, else the default of element 0, else 0.
        const double* value = storage.elementValues(g, 0);
        if (!value)
            value = storage.defaultElement(0);
        indices[g] = slotIndexOfValue(value ? value[0] : 0.0);
    }
}

void CAudioVizCollector::applyExportChange(CAudioVizSlot* slot, int32_t change, int32_t group) {
    slot->exportListenerCount += change;
    slot->exportListenerCountPerGroup[group] += change;
    if (!m_inBlock) {
        // init: no block runs yet, the locks may be waited for.
        applyListenerChange(slot, change, false);
        return;
    }
    // The audio thread: the listener change joins the block's apply list,
    // which only tries the locks and keeps what finds one held for the
    // next block.
    if (!slot->m_applying) {
        slot->m_applying = true;
        slot->m_takenChange = 0;
        slot->m_takenNext = nullptr;
        CAudioVizSlot** tail = &m_firstApplying;
        while (*tail)
            tail = &(*tail)->m_takenNext;
        *tail = slot;
    }
    slot->m_takenChange += change;
}

void CAudioVizCollector::updateExportSlots() {
    if (!m_slotManager)
        return;
    int32_t indices[kGroupCount];
    readExportSlotIndices(indices);
    for (int32_t g = 0; g < kGroupCount; ++g) {
        if (indices[g] == m_exportSlotIndex[g])
            continue;
        if (CAudioVizExportSlot* held = m_exportSlots[g]) {
            // The listeners that came through the slot leave with it; its
            // listen counts stay for the next holder.
            --m_exportSlotCount;
            for (int32_t i = 0; i < held->listenCounts.count(); ++i) {
                const CAudioVizNameCount& pair = held->listenCounts.at(i);
                applyExportChange(acquireSlot(pair.name), -pair.count, g);
            }
            m_slotManager->releaseSlot(held);
            m_exportSlots[g] = nullptr;
        }
        m_exportSlotIndex[g] = indices[g];
        if (indices[g] == -1)
            continue;
        // A slot another instance holds is not tried again until the
        // group's choice changes.
        CAudioVizExportSlot* claimed = m_slotManager->claimSlot(indices[g], m_instanceId);
        m_exportSlots[g] = claimed;
        if (!claimed)
            continue;
        ++m_exportSlotCount;
        for (int32_t i = 0; i < claimed->listenCounts.count(); ++i) {
            const CAudioVizNameCount& pair = claimed->listenCounts.at(i);
            applyExportChange(acquireSlot(pair.name), pair.count, g);
        }
    }
}

void CAudioVizCollector::processExportSlots() {
    bool dirty = false;
    {
        platform::CriticalSectionLock lock(m_exportLock);
        dirty = m_exportSlotsDirty;
        m_exportSlotsDirty = false;
    }
    if (dirty)
        updateExportSlots();
    if (m_exportSlotCount <= 0)
        return;
    const double now = m_env ? m_env->streamTime() : 0.0;
    for (int32_t g = 0; g < kGroupCount; ++g) {
        CAudioVizExportSlot* held = m_exportSlots[g];
        if (!held)
            continue;
        m_slotManager->dropStaleEntries(held, now);
        CAudioVizNameCounts taken;
        m_slotManager->takePendingListens(held, taken);
        for (int32_t i = 0; i < taken.count(); ++i) {
            const CAudioVizNameCount& pair = taken.at(i);
            held->listenCounts.add(pair.name, pair.count);
            applyExportChange(acquireSlot(pair.name), pair.count, g);
        }
    }
}

void CAudioVizCollector::publishExportSlotNames() {
    if (!m_slotManager)
        return;
    bool changed = false;
    {
        // One publication at a time, so an older reading never overwrites a
        // newer one.
        platform::CriticalSectionLock publish(m_publishLock);
        m_labelsDirty.store(false, std::memory_order_release);
        int32_t indices[kGroupCount];
        readExportSlotIndices(indices);
        const CString instanceName = m_instanceNameParam ? m_instanceNameParam->getStringValue(0, 0) : CString();
        CString labels[CAudioVizSlotManager::kSlotCount];
        const CString* byIndex[CAudioVizSlotManager::kSlotCount] = {};
        {
            platform::CriticalSection* groupLock = m_groupNamesParam ? &m_groupNamesParam->lock() : nullptr;
            if (groupLock)
                groupLock->enter();
            for (int32_t g = 0; g < kGroupCount; ++g) {
                const int32_t index = indices[g];
                if (index < 0)
                    continue;
                // "<number>: <instance> (<group>)"; a later group with the
                // same slot replaces the label.
                CString& label = labels[index];
                label.setInt(index + 1);
                label.append(CString(": "));
                label.append(instanceName);
                label.append(CString(" ("));
                if (m_groupNamesParam)
                    label.append(m_groupNamesParam->getStringValue(0, g));
                label.append(CString(")"));
                byIndex[index] = &label;
            }
            if (groupLock)
                groupLock->leave();
        }
        changed = m_slotManager->setSlotNames(byIndex, m_instanceId);
    }
    if (changed)
        notifyBridges(nullptr);
}

void CAudioVizCollector::queueListen(uint32_t exportSlot, const CString& name, int32_t change) {
    if (exportSlot >= uint32_t(CAudioVizSlotManager::kSlotCount))
        return;
    if (m_slotManager) {
        if (change > 0)
            m_slotManager->addListen(int32_t(exportSlot), name);
        else
            m_slotManager->removeListen(int32_t(exportSlot), name);
    }
    platform::CriticalSectionLock lock(m_listenLock);
    if (!m_listenChanges)
        m_listenChanges = newPooled<CListenMap>();
    CSlotCounts& changes = m_listenChanges->getOrAdd(name)->value;
    for (CSlotCount& pair : changes) {
        if (pair.slot == int32_t(exportSlot)) {
            pair.count += change;
            return;
        }
    }
    changes.add(CSlotCount{int32_t(exportSlot), change});
}

void CAudioVizCollector::listenViz(uint32_t exportSlot, const CString& name) { queueListen(exportSlot, name, +1); }

void CAudioVizCollector::unlistenViz(uint32_t exportSlot, const CString& name) { queueListen(exportSlot, name, -1); }

// --- Replies -------------------------------------------------------------------

CError CAudioVizCollector::writeVizData(COutputStream& stream) {
    // Take the posted records: each posting slot's active ring is swapped
    // with its empty spare, which the writer then owns until it empties it.
    CAudioVizSlot* taken = nullptr;
    {
        platform::CriticalSectionLock lock(m_postLock);
        CAudioVizSlot** tail = &taken;
        for (CAudioVizSlot* s = m_firstPosted; s; s = s->m_nextPosted) {
            CAudioVizRing* ring = s->m_posting;
            s->m_posting = s->m_spare;
            s->m_spare = ring;
            s->m_keepAlive.swap(s->m_keepAliveSpare);
            s->m_release.swap(s->m_releaseSpare);
            ++s->m_keepAliveGeneration;
            s->m_posted = false;
            s->m_nextTaken = nullptr;
            *tail = s;
            tail = &s->m_nextTaken;
        }
        m_firstPosted = m_lastPosted = nullptr;
        m_anyPosted.store(false, std::memory_order_release);
    }

    // Every reply keeps the stock for meter starts (and for the meters a
    // structure change builds while they run); a start that waited for it
    // asked for this reply.
    m_stockWanted.store(false, std::memory_order_release);
    stockForStarts();

    CError error = stream.writeDouble(m_env ? m_env->streamTime() : 0.0);
    for (CAudioVizSlot* s = taken; s && !error; s = s->m_nextTaken)
        error = writeSourceData(stream, s->name, *s->m_spare, s->m_keepAliveSpare.get(), s->m_releaseSpare.get());
    if (!error && m_slotManager)
        error = writeExportEntries(stream);
    if (!error)
        error = stream.writeUInt32(0);
    // The audio thread makes the records between two replies from the pool's
    // free lists and must never refill them: count what one interval took
    // per size class, and keep twice that (and a floor) ready for the next:
    // stocked, not topped up, so this thread never empties a free list the
    // audio thread is taking from.
    constexpr int32_t kTracked = 4;
    unsigned classes[kTracked] = {};
    int32_t counts[kTracked] = {};
    int32_t tracked = 0;
    for (CAudioVizSlot* s = taken; s; s = s->m_nextTaken) {
        const CAudioVizRing& ring = *s->m_spare;
        for (int32_t i = 0; i < ring.count; ++i) {
            const unsigned c = CMemoryPool::tag(ring.at(i));
            int32_t k = 0;
            while (k < tracked && classes[k] != c)
                ++k;
            if (k == tracked) {
                if (tracked == kTracked)
                    continue;
                classes[tracked++] = c;
            }
            ++counts[k];
        }
        s->m_spare->clear();
        s->m_keepAliveSpare->clear();
        s->m_keepAliveSpare->time = 0.0;
        s->m_releaseSpare->clear();
    }
    for (int32_t k = 0; k < tracked; ++k)
        if (classes[k] < CMemoryPool::kClassCount)
            CMemoryPool::stock(classes[k], 2 * counts[k] + kRecordReserve);
    return error ? sourceTrail(std::move(error), kLineWriteVizData) : nullptr;
}

CError CAudioVizCollector::writeExportEntries(COutputStream& stream) {
    announceSlotNames();
    mergeListenChanges();

    // The entries not yet read, newest first, each slot under its own queue
    // lock. An entry read by every expected reader goes.
    CError error = nullptr;
    for (auto it = m_exportListens.begin(); !it.atEnd() && !error; it.next()) {
        for (const CSlotCount& listen : it->value) {
            if (listen.slot < 0 || listen.slot >= CAudioVizSlotManager::kSlotCount)
                continue;
            CAudioVizExportSlot& slot = m_slotManager->slot(listen.slot);
            platform::CriticalSectionLock lock(slot.queueLock);
            CAudioVizExportQueue* queue = slot.findQueue(it->key);
            CAudioVizExportEntry* entry = queue ? queue->newest : nullptr;
            while (entry && !entry->hasReader(m_instanceId)) {
                CAudioVizExportEntry* older = entry->older;
                if ((error = writeExportEntry(stream, it->key, *entry)))
                    break;
                if (uint32_t(entry->readers.count()) + 1 >= entry->expectedReaders)
                    queue->remove(entry);
                else
                    entry->readers.add(m_instanceId);
                entry = older;
            }
            if (error)
                break;
        }
    }
    return error ? sourceTrail(std::move(error), kLineWriteVizData) : nullptr;
}

void CAudioVizCollector::announceSlotNames() {
    // Labels a change could not defer (no update scope) go out now.
    if (m_labelsDirty.load(std::memory_order_acquire))
        publishExportSlotNames();
    // New names since the last reply: the bridges broadcast them. They are
    // told after the manager's lock is released, since the broadcast takes
    // the manager's lock again.
    bool namesChanged = false;
    {
        platform::CriticalSectionLock lock(m_slotManager->lock());
        const uint32_t version = m_slotManager->namesVersion();
        if (version != m_slotNamesVersion) {
            m_slotNamesVersion = version;
            namesChanged = true;
        }
    }
    if (namesChanged)
        notifyBridges(nullptr);
}

void CAudioVizCollector::mergeListenChanges() {
    CListenMap* changes = nullptr;
    {
        platform::CriticalSectionLock lock(m_listenLock);
        changes = m_listenChanges;
        m_listenChanges = nullptr;
    }
    if (changes) {
        // Merge into the listens in force: counts reaching 0 or less go, a
        // negative change of an absent slot is dropped.
        for (auto it = changes->begin(); !it.atEnd(); it.next()) {
            auto* node = m_exportListens.getOrAdd(it->key);
            CSlotCounts& counts = node->value;
            for (const CSlotCount& change : it->value) {
                if (change.count == 0)
                    continue;
                int32_t k = 0;
                while (k < counts.count() && counts[k].slot != change.slot)
                    ++k;
                if (k < counts.count()) {
                    counts[k].count += change.count;
                    if (counts[k].count <= 0) {
                        for (int32_t m = k + 1; m < counts.count(); ++m)
                            counts[m - 1] = counts[m];
                        counts.setCount(counts.count() - 1);
                    }
                } else if (change.count > 0) {
                    counts.add(change);
                }
            }
            if (counts.count() == 0)
                m_exportListens.erase(node);
        }
        deletePooled(changes);
    }
}

CError CAudioVizCollector::writeFrame(COutputStream& stream, CMemoryWriteBuffer& scratch, const CAudioVizData& record) {
    // The body goes to the scratch buffer first so that its size can precede
    // it; handing it over empties the buffer for the next one.
    CBuffer body;
    CError error = record.write(scratch);
    scratch.getData(body, true);
    if (!error)
        error = stream.writeUInt32(record.kind);
    if (!error)
        error = stream.writeUInt32(body.size());
    if (!error)
        error = stream.write(body.data(), int32_t(body.size()));
    return error;
}

CError CAudioVizCollector::writeSourceData(COutputStream& stream, const CString& name, const CAudioVizRing& records,
                                           const CAudioVizDataKeepAlive* keepAlive,
                                           const CAudioVizDataKeepAlive* release) {
    const bool keptAlive = keepAlive && keepAlive->count() > 0;
    const bool released = release && release->count() > 0;
    const uint32_t count = uint32_t(records.count) + (keptAlive ? 1u : 0u) + (released ? 1u : 0u);
    // A count of 0 would end the payload.
    if (count == 0)
        return nullptr;
    CError error = stream.writeUInt32(count);
    if (!error)
        error = stream.writeString(name);
    CMemoryWriteBuffer scratch;
    if (released && !error)
        error = writeFrame(stream, scratch, *release);
    if (keptAlive && !error)
        error = writeFrame(stream, scratch, *keepAlive);
    for (int32_t i = 0; i < records.count && !error; ++i)
        error = writeFrame(stream, scratch, *records.at(i));
    return error ? sourceTrail(std::move(error), kLineWriteSource) : nullptr;
}

CError CAudioVizCollector::writeExportEntry(COutputStream& stream, const CString& name,
                                            const CAudioVizExportEntry& entry) {
    CError error = stream.writeUInt32(1);
    if (!error)
        error = stream.writeString(name);
    if (!error) {
        CMemoryWriteBuffer scratch;
        if (entry.record) {
            error = writeFrame(stream, scratch, *entry.record);
        } else {
            // An entry without a record still fills its group: a plain one.
            CAudioVizData plain;
            error = writeFrame(stream, scratch, plain);
        }
    }
    return error ? sourceTrail(std::move(error), kLineWriteEntry) : nullptr;
}

CError CAudioVizCollector::writeExportSlotNames(COutputStream& stream) {
    if (m_slotManager) {
        if (CError error = m_slotManager->writeSlotNames(stream))
            return sourceTrail(std::move(error), kLineWriteNames);
        return nullptr;
    }
    if (CError error = stream.writeUInt32(0))
        return sourceTrail(std::move(error), kLineWriteNames);
    return nullptr;
}

} // namespace brm
