/*
 * Carries visualisation records from the code that posts them to a reply stream, and switches each
 * source on only while it has listeners. Slots are found by name and live as long as the
 * collector. Listener changes gather in one linked list until processBlock turns them into writes
 * to the "-enable" parameter; posted records wait in the slot's posting ring until writeVizData
 * swaps it with the spare. Each list has its own lock, held just to link or detach, so neither
 * parameter updates nor stream writes run under it.
 */
#include "Audio/CAudioVizCollector.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Core/CFactoryTable.h"
#include "Core/CMemoryWriteBuffer.h"

#include <new>

namespace brm {

namespace {

const char* const kSource = "Sources/Audio/CAudioVizCollector";

// Error sites of this file.
constexpr int32_t kLineInit = 60;
constexpr int32_t kLineEnableDef = 64;
constexpr int32_t kLineEnv = 67;
constexpr int32_t kLineParamCollector = 70;
constexpr int32_t kLineWriteVizData = 300;
constexpr int32_t kLineWriteSource = 330;
constexpr int32_t kLineWriteNames = 360;

const char* const kEnableDefPath = "audio.param-enable-viz";

CErrorList* sourceTrail(CErrorList* list, int32_t line) {
    return makeError(list, kSource, line, CString::empty(), CString::empty());
}

CAudioVizRing* newRing() { return new (CMemoryPool::alloc(sizeof(CAudioVizRing))) CAudioVizRing(); }

// The ring was built by placement new in pool memory, so it needs an explicit destructor call and
// a pool free instead of delete. clear comes first because the ring owns its records.
void deleteRing(CAudioVizRing* ring) {
    ring->clear();
    ring->~CAudioVizRing();
    CMemoryPool::free(ring);
}

} // namespace

// --- Rings and slots ----------------------------------------------------------

void CAudioVizRing::push(CAudioVizData* record) {
    // A full ring gives up its oldest record. If kCapacity were 4 and head 1, the record in place
    // 1 would be deleted and replaced, and head would move to 2, now the oldest.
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
    : owner(ownerCollector), name(slotName), m_posting(newRing()), m_spare(newRing()) {}

CAudioVizSlot::~CAudioVizSlot() {
    deleteRing(m_posting);
    deleteRing(m_spare);
}

// --- Set-up --------------------------------------------------------------------

CAudioVizCollector::~CAudioVizCollector() {
    for (int32_t i = 0; i < m_slots.count(); ++i)
        delete m_slots[i];
}

bool CAudioVizCollector::provideFactory() {
    return CFactoryTable::provide(kTag, &createObjectOf<CAudioVizCollector>, &CObject::registerEvents);
}

CErrorList* CAudioVizCollector::init() {
    if (CErrorList* error = CObject::init())
        return makeError(error, kSource, kLineInit, fullName(), CString::empty());
    // The lookup needs a root to start from, so a missing one is reported here with the same
    // message arguments a caller needs to identify the object: the path sought and this object's
    // name.
    CObject* shared = CObject::sharedRoot();
    if (!shared)
        return makeError(nullptr, kSource, kLineEnableDef, fullName(),
                         "@brmstr_CView_findObjectChecked_FindError Unable to find object '%1' ('%2')",
                         CString(kEnableDefPath), fullName());
    if (CErrorList* error = shared->findObjectChecked(m_enableParamDef, CString(kEnableDefPath)))
        return makeError(error, kSource, kLineEnableDef, fullName(), CString::empty());
    if (CErrorList* error = findObjectByAttr(m_env, CString("env"), true))
        return makeError(error, kSource, kLineEnv, fullName(), CString::empty());
    if (CErrorList* error = findObjectByAttr(m_paramCollector, CString("param-collector"), true))
        return makeError(error, kSource, kLineParamCollector, fullName(), CString::empty());
    return nullptr;
}

// The lock covers both the search and the insertion; otherwise two callers with the same new name
// could each create a slot. The collector keeps ownership of the result.
CAudioVizSlot* CAudioVizCollector::acquireSlot(const CString& name) {
    platform::CriticalSectionLock lock(m_slotLock);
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
    platform::CriticalSectionLock lock(m_clientLock);
    // A slot is linked once however many changes arrive, and they add up in m_change: two
    // additions and one removal before the next block leave +1. The links are in the slot, so
    // queueing allocates nothing.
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

void CAudioVizCollector::processBlock() {
    // Take the changes slot by slot under the lock (no allocation), then
    // apply them with the lock released: a parameter's lock is never taken
    // inside a collector lock.
    CAudioVizSlot* taken = nullptr;
    {
        platform::CriticalSectionLock lock(m_clientLock);
        CAudioVizSlot** tail = &taken;
        // The walk follows m_nextChanged while the taken list is built through m_takenNext, so the
        // link being followed is not overwritten. Clearing m_changed lets the next queueChange
        // link the slot afresh.
        for (CAudioVizSlot* s = m_firstChanged; s; s = s->m_nextChanged) {
            s->m_changed = false;
            s->m_takenChange = s->m_change;
            s->m_change = 0;
            s->m_takenNext = nullptr;
            *tail = s;
            tail = &s->m_takenNext;
        }
        m_firstChanged = m_lastChanged = nullptr;
    }
    // The taken links and changes belong to this step alone (blocks do not
    // overlap), so the UI thread may queue new changes meanwhile.
    for (CAudioVizSlot* s = taken; s; s = s->m_takenNext)
        applyListenerChange(s, s->m_takenChange);
}

// Only crossings between no listeners and some reach the parameter: a count of 0 with +2 writes
// 1.0, 2 with -2 writes 0.0, while 2 with -1 changes just the count.
void CAudioVizCollector::applyListenerChange(CAudioVizSlot* slot, int32_t change) {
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
    slot->listenerCount = next < 0 ? 0 : int32_t(next);
    if (!set || !m_paramCollector)
        return;

    CString paramName(slot->name);
    paramName.append(CString("-enable"));
    CAudioParam* param = m_paramCollector->acquireParam(paramName);
    if (!param)
        return;
    CAudioParamUpdateContext context;
    // The scope takes the instance lock and the parameter's lock; its end
    // releases them and then runs the listener calls the update deferred.
    CAudioParamNotifyScope scope(*param, nullptr, true);
    // A parameter without groups has not been set up, so it gets its description first. This must
    // precede the record, whose format is read from the parameter and has to match the storage.
    if (param->storage().groupCount() == 0 && m_enableParamDef)
        param->setInfo(m_enableParamDef->info(), &scope, context);
    CAudioParamUpdate record;
    record.group = 0;
    record.elementOffset = 0;
    record.elementCount = 1;
    record.originator = this;
    record.format = param->info().format();
    record.values = &value;
    param->update(record, &scope, context);
    scope.end();
}

// --- Posting -------------------------------------------------------------------

void CAudioVizCollector::postData(CAudioVizSlot* slot, CAudioVizData* record) {
    if (!record)
        return;
    if (!slot) {
        delete record;
        return;
    }
    // Ownership of the record passes to the ring, which may delete its oldest one to make room.
    // m_posting is read under the lock because writeVizData swaps it there; a slot is linked only
    // for its first record since the last take.
    platform::CriticalSectionLock lock(m_postLock);
    record->exportSlot = CAudioVizData::kLocalExportSlot;
    if (!slot->m_posted) {
        slot->m_posted = true;
        slot->m_nextPosted = nullptr;
        if (m_lastPosted)
            m_lastPosted->m_nextPosted = slot;
        else
            m_firstPosted = slot;
        m_lastPosted = slot;
    }
    slot->m_posting->push(record);
}

// Drops records that have not been taken. Unlisted slots have an empty posting ring, so walking
// the list is enough; rings already swapped out belong to the writer and are left alone.
void CAudioVizCollector::clearData() {
    platform::CriticalSectionLock lock(m_postLock);
    for (CAudioVizSlot* s = m_firstPosted; s; s = s->m_nextPosted) {
        s->m_posting->clear();
        s->m_posted = false;
    }
    m_firstPosted = m_lastPosted = nullptr;
}

// --- Replies -------------------------------------------------------------------

CErrorList* CAudioVizCollector::writeVizData(COutputStream& stream) {
    // Take the posted records: each posting slot's active ring is swapped
    // with its empty spare, which the writer then owns until it empties it.
    CAudioVizSlot* taken = nullptr;
    {
        platform::CriticalSectionLock lock(m_postLock);
        CAudioVizSlot** tail = &taken;
        for (CAudioVizSlot* s = m_firstPosted; s; s = s->m_nextPosted) {
            CAudioVizRing* ring = s->m_posting;
            // The spare has to be empty here, and the old posting ring is read later without the
            // lock, so two calls of this method must not overlap.
            s->m_posting = s->m_spare;
            s->m_spare = ring;
            s->m_posted = false;
            s->m_nextTaken = nullptr;
            *tail = s;
            tail = &s->m_nextTaken;
        }
        m_firstPosted = m_lastPosted = nullptr;
    }

    // The reply is the stream time, one section per source and a closing 0. A listed slot holds at
    // least one record, so a section's leading count is not 0 and cannot be mistaken for the end.
    CErrorList* error = stream.writeDouble(m_env ? m_env->streamTime() : 0.0);
    for (CAudioVizSlot* s = taken; s && !error; s = s->m_nextTaken)
        error = writeSourceData(stream, s->name, *s->m_spare);
    if (!error)
        error = stream.writeUInt32(0);
    // Runs after a failed write too: the rings must be empty for the next swap, so records that
    // could not be sent are dropped and not repeated.
    for (CAudioVizSlot* s = taken; s; s = s->m_nextTaken)
        s->m_spare->clear();
    return error ? sourceTrail(error, kLineWriteVizData) : nullptr;
}

// Writes the record count and the name, then kind, body size and body for each record. A 12-byte
// body is thus preceded by its kind and the number 12, which lets a reader skip kinds it does not
// know.
CErrorList* CAudioVizCollector::writeSourceData(COutputStream& stream, const CString& name,
                                                const CAudioVizRing& records) {
    CErrorList* error = stream.writeUInt32(uint32_t(records.count));
    if (!error)
        error = stream.writeString(name);
    CMemoryWriteBuffer scratch;
    CBuffer body;
    for (int32_t i = 0; i < records.count && !error; ++i) {
        const CAudioVizData* record = records.at(i);
        // The body goes to the scratch buffer first so that its size can
        // precede it; handing it over empties the buffer for the next one.
        error = record->write(scratch);
        scratch.getData(body, true);
        if (!error)
            error = stream.writeUInt32(record->kind);
        if (!error)
            error = stream.writeUInt32(body.size());
        if (!error)
            error = stream.write(body.data(), int32_t(body.size()));
    }
    return error ? sourceTrail(error, kLineWriteSource) : nullptr;
}

CErrorList* CAudioVizCollector::writeExportSlotNames(COutputStream& stream) {
    // A lone count of 0: no names follow. postData marks its records with the local export slot.
    if (CErrorList* error = stream.writeUInt32(0))
        return sourceTrail(error, kLineWriteNames);
    return nullptr;
}

} // namespace brm
