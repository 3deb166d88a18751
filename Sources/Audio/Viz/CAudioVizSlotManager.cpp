/*
 * Keeps one table of export slots for the process, through which visual data records pass between
 * instances. An instance gets the manager and an id from acquireShared, claims a free slot and
 * pushes timed records into queues held by name; listeners post count changes that
 * takePendingListens collects. Slot names and owners are guarded by the manager's lock, while each
 * slot has one lock for its queues and claim state and another for pending listens, so posting a
 * listen does not wait for a push.
 */
#include "Audio/Viz/CAudioVizSlotManager.h"

#include <memory>

namespace brm {

namespace {

constexpr const char* kReportedPath = "Sources/Audio/CAudioVizSlotManager";
constexpr int32_t kLineWriteNames = 120;

// The process's manager and the lock of its creation. The lock is constant-
// initialised (ready before any static initialiser runs) and holds nothing
// to free; the manager goes at unload (destroyShared).
constinit platform::CriticalSection s_creationLock;
CAudioVizSlotManager* s_shared = nullptr;
// Goes up with each manager created, so a manager built later at the same address as a destroyed
// one can still be told apart.
uint32_t s_generation = 0;

} // namespace

// --- Name-ordered counts ----------------------------------------------------------

void CAudioVizNameCounts::add(const CString& name, int32_t change) {
    int32_t i = 0;
    while (i < m_items.count() && m_items[i]->name.compare(name) < 0)
        ++i;
    if (i < m_items.count() && m_items[i]->name.compare(name) == 0) {
        m_items[i]->count += change;
        if (m_items[i]->count == 0) {
            // Takes ownership first, so the item is deleted on leaving the block, after the later
            // pointers have closed the gap over it.
            std::unique_ptr<CAudioVizNameCount> gone(m_items[i]);
            for (int32_t k = i + 1; k < m_items.count(); ++k)
                m_items[k - 1] = m_items[k];
            m_items.setCount(m_items.count() - 1);
        }
        return;
    }
    if (change == 0)
        return;
    auto* item = new CAudioVizNameCount();
    item->name = name;
    item->count = change;
    // Appending makes room for one more pointer, then the tail shifts up. With names a and c,
    // adding b gives i = 1: the list becomes a, c, b, then c moves to index 2 and b is stored at
    // 1.
    m_items.add(item);
    for (int32_t k = m_items.count() - 1; k > i; --k)
        m_items[k] = m_items[k - 1];
    m_items[i] = item;
}

int32_t CAudioVizNameCounts::find(const CString& name) const {
    for (int32_t i = 0; i < m_items.count(); ++i)
        if (m_items[i]->name.compare(name) == 0)
            return m_items[i]->count;
    return 0;
}

void CAudioVizNameCounts::clear() { m_items.deleteAll(); }

// Hands the items over without copying them; what the target held before is deleted. The target
// must be a different object, since it is cleared first.
void CAudioVizNameCounts::moveTo(CAudioVizNameCounts& target) {
    target.clear();
    for (int32_t i = 0; i < m_items.count(); ++i)
        target.m_items.add(m_items[i]);
    // Only the pointers are dropped here. Deleting the items would leave the target with dangling
    // ones.
    m_items.setCount(0);
}

// --- Entries and queues -------------------------------------------------------------

bool CAudioVizExportEntry::hasReader(int32_t id) const {
    for (int32_t i = 0; i < readers.count(); ++i)
        if (readers[i] == id)
            return true;
    return false;
}

void CAudioVizExportQueue::append(CAudioVizExportEntry* entry) {
    entry->newer = nullptr;
    entry->older = newest;
    if (newest)
        newest->newer = entry;
    else
        oldest = entry;
    newest = entry;
}

// Unlinks the entry and deletes it. The deletion happens at return, after its links have been
// read; an entry without a neighbour on one side moves that end of the queue instead.
void CAudioVizExportQueue::remove(CAudioVizExportEntry* entry) {
    std::unique_ptr<CAudioVizExportEntry> gone(entry);
    if (entry->older)
        entry->older->newer = entry->newer;
    else
        oldest = entry->newer;
    if (entry->newer)
        entry->newer->older = entry->older;
    else
        newest = entry->older;
}

void CAudioVizExportQueue::clear() {
    while (oldest)
        remove(oldest);
}

// Takes no lock: the caller must hold the slot's queueLock for the search and for as long as it
// uses the queue.
CAudioVizExportQueue* CAudioVizExportSlot::findQueue(const CString& name) const {
    for (int32_t i = 0; i < m_queues.count(); ++i)
        if (m_queues[i]->name.compare(name) == 0)
            return m_queues[i];
    return nullptr;
}

void CAudioVizExportSlot::clearQueues() { m_queues.deleteAll(); }

// --- The manager -----------------------------------------------------------------------

CAudioVizSlotManager::CAudioVizSlotManager() {
    for (int32_t i = 0; i < kSlotCount; ++i) {
        m_owners[i] = -1;
        m_slots[i].index = i;
    }
}

bool CAudioVizSlotManager::setSlotName(int32_t index, const CString& name, int32_t ownerId) {
    if (!inRange(index))
        return false;
    platform::CriticalSectionLock lock(m_lock);
    // The owner changes even when the name does not, so the result and the version tell of name
    // changes only.
    m_owners[index] = ownerId;
    if (m_names[index].compare(name) == 0)
        return false;
    m_names[index] = name;
    ++m_namesVersion;
    return true;
}

// Applies one owner's whole set of names under a single lock. A null name gives up the slot if
// this owner holds it and leaves other owners' slots alone; a non-null name takes the slot whoever
// held it. The version rises at most once per call.
bool CAudioVizSlotManager::setSlotNames(const CString* const names[kSlotCount], int32_t ownerId) {
    platform::CriticalSectionLock lock(m_lock);
    bool changed = false;
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (m_owners[i] == ownerId && !names[i]) {
            m_owners[i] = -1;
            m_names[i] = CString();
            changed = true;
        }
    }
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (!names[i])
            continue;
        if (m_owners[i] == ownerId && m_names[i].compare(*names[i]) == 0)
            continue;
        m_owners[i] = ownerId;
        m_names[i] = *names[i];
        changed = true;
    }
    if (changed)
        ++m_namesVersion;
    return changed;
}

// Writes the number of non-empty names, then an index and name for each. Names in slots 0 and 1
// give 2, 0, name, 1, name. Holding the lock throughout keeps the count equal to the pairs that
// follow.
CError CAudioVizSlotManager::writeSlotNames(COutputStream& stream) {
    platform::CriticalSectionLock lock(m_lock);
    uint32_t count = 0;
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (!m_names[i].isEmpty())
            ++count;
    CError error = stream.writeUInt32(count);
    for (int32_t i = 0; i < kSlotCount && !error; ++i) {
        if (m_names[i].isEmpty())
            continue;
        error = stream.writeUInt32(uint32_t(i));
        if (!error)
            error = stream.writeString(m_names[i]);
    }
    return error ? makeError(std::move(error), kReportedPath, kLineWriteNames, CString::empty(), CString::empty())
                 : nullptr;
}

uint32_t CAudioVizSlotManager::namesVersion() {
    platform::CriticalSectionLock lock(m_lock);
    return m_namesVersion;
}

CString CAudioVizSlotManager::slotName(int32_t index) {
    if (!inRange(index))
        return CString();
    platform::CriticalSectionLock lock(m_lock);
    return m_names[index];
}

int32_t CAudioVizSlotManager::slotOwner(int32_t index) {
    if (!inRange(index))
        return -1;
    platform::CriticalSectionLock lock(m_lock);
    return m_owners[index];
}

CAudioVizExportSlot* CAudioVizSlotManager::claimSlot(int32_t index, int32_t ownerId) {
    if (!inRange(index))
        return nullptr;
    CAudioVizExportSlot& s = m_slots[index];
    // Testing and clearing the free flag under one lock means two claimants cannot both get the
    // slot.
    platform::CriticalSectionLock lock(s.queueLock);
    if (!s.free)
        return nullptr;
    s.free = false;
    s.owner = ownerId;
    return &s;
}

void CAudioVizSlotManager::releaseSlot(CAudioVizExportSlot* slot) {
    if (!slot)
        return;
    platform::CriticalSectionLock lock(slot->queueLock);
    slot->free = true;
    slot->owner = -1;
    // The queues are emptied before the lock is let go, so the next claimant does not inherit old
    // records. Pending listens stay.
    slot->clearQueues();
}

void CAudioVizSlotManager::addListen(int32_t index, const CString& name) {
    if (!inRange(index))
        return;
    platform::CriticalSectionLock lock(m_slots[index].listenLock);
    // Only the change is noted; it waits under listenLock until takePendingListens fetches it,
    // whether or not the slot is claimed.
    m_slots[index].pendingListens.add(name, +1);
}

void CAudioVizSlotManager::removeListen(int32_t index, const CString& name) {
    if (!inRange(index))
        return;
    platform::CriticalSectionLock lock(m_slots[index].listenLock);
    m_slots[index].pendingListens.add(name, -1);
}

void CAudioVizSlotManager::pushEntry(CAudioVizExportSlot* slot, const CString& name,
                                     std::unique_ptr<CAudioVizData> record, double time, uint32_t expectedReaders) {
    if (!slot)
        return;
    // Built before the lock is taken, which keeps this allocation out of the locked section. The
    // entry owns the record from here on.
    auto* entry = new CAudioVizExportEntry();
    entry->time = time;
    entry->record = std::move(record);
    entry->expectedReaders = expectedReaders;
    platform::CriticalSectionLock lock(slot->queueLock);
    CAudioVizExportQueue* queue = slot->findQueue(name);
    if (!queue) {
        queue = new CAudioVizExportQueue();
        queue->name = name;
        slot->m_queues.add(queue);
    }
    queue->append(entry);
}

void CAudioVizSlotManager::dropEntries(CAudioVizExportSlot* slot) {
    if (!slot)
        return;
    platform::CriticalSectionLock lock(slot->queueLock);
    slot->clearQueues();
}

void CAudioVizSlotManager::dropStaleEntries(CAudioVizExportSlot* slot, double now) {
    if (!slot)
        return;
    platform::CriticalSectionLock lock(slot->queueLock);
    // An entry exactly kStaleSeconds old stays, because the test is strict. Each queue is trimmed
    // from its oldest end up to the first entry within the limit, which relies on entries being
    // pushed in time order. Emptied queues remain for reuse.
    const double limit = now - kStaleSeconds;
    for (int32_t i = 0; i < slot->m_queues.count(); ++i) {
        CAudioVizExportQueue* queue = slot->m_queues[i];
        while (queue->oldest && queue->oldest->time < limit)
            queue->remove(queue->oldest);
    }
}

void CAudioVizSlotManager::takePendingListens(CAudioVizExportSlot* slot, CAudioVizNameCounts& out) {
    platform::CriticalSectionLock lock(slot->listenLock);
    // Replaces what `out` held and leaves the slot's list empty, so each change is delivered once.
    slot->pendingListens.moveTo(out);
}

int32_t CAudioVizSlotManager::nextInstanceId() {
    platform::CriticalSectionLock lock(m_lock);
    return int32_t(++m_instanceCounter);
}

// --- The process's manager ---------------------------------------------------------------

CAudioVizSlotManager* CAudioVizSlotManager::acquireShared(int32_t& instanceId, uint32_t& generation) {
    platform::CriticalSectionLock lock(s_creationLock);
    if (!s_shared) {
        s_shared = new CAudioVizSlotManager();
        ++s_generation;
    }
    // Takes the manager's lock while the creation lock is held. Code holding the manager's lock
    // must therefore not ask for the creation lock, or the two could deadlock.
    instanceId = s_shared->nextInstanceId();
    generation = s_generation;
    return s_shared;
}

bool CAudioVizSlotManager::isShared(const CAudioVizSlotManager* manager, uint32_t generation) {
    platform::CriticalSectionLock lock(s_creationLock);
    // The pointer is compared but not followed, so one kept from a destroyed manager may be passed
    // in.
    return manager && manager == s_shared && generation == s_generation;
}

CAudioVizSlotManager* CAudioVizSlotManager::shared() {
    platform::CriticalSectionLock lock(s_creationLock);
    // Null before the first acquireShared and after destroyShared; nothing is created here.
    return s_shared;
}

void CAudioVizSlotManager::destroyShared() {
    std::unique_ptr<CAudioVizSlotManager> manager;
    {
        platform::CriticalSectionLock lock(s_creationLock);
        manager.reset(s_shared);
        // The generation is left as it is; the next acquireShared creates a new manager and raises
        // it, so pairs handed out earlier no longer match.
        s_shared = nullptr;
    }
    // The manager goes here, after the creation lock.
}

} // namespace brm
