#pragma once
// The process-wide visualisation slot manager: 48 export slots through which
// the editor of one plug-in instance sees visual data of another instance in
// the same process, and the display names of the slots.
//
// Locks (never two at once, except that a caller's posting lock may be held
// around a slot's queue lock): the manager's lock (names, owners, version;
// re-entrant, so a names broadcast may write the names while it is held);
// per slot a queue lock (free flag, owner, queues) and a listen lock
// (pending listens). listenCounts belongs to the holding collector.
//
// Everything comes from the pool (CMemoryPool); indices outside 0..47 are
// ignored (claimSlot gives null, the setters change nothing).
//
// One manager serves the whole process: the first collector that exports
// creates it under the process-wide creation lock (acquireShared), and the
// library's unload deletes it with everything it holds (destroyShared,
// through the start-up services), not an exit-time destructor. Collectors
// never delete it.
#include "Audio/Viz/CAudioVizData.h"
#include "Core/Base/CArray.h"
#include "Core/Base/CPtrArray.h"
#include "Core/Text/CString.h"
#include "Platform/CriticalSection.h"

#include <cstdint>
#include <memory>

namespace brm {

/// A name and a count, kept in name order.
struct CAudioVizNameCount {
    CString name;
    int32_t count = 0;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
};

/// Name-ordered (name, count) pairs; owns its entries.
class CAudioVizNameCounts {
public:
    CAudioVizNameCounts() = default;
    ~CAudioVizNameCounts() { clear(); }
    CAudioVizNameCounts(const CAudioVizNameCounts&) = delete;
    CAudioVizNameCounts& operator=(const CAudioVizNameCounts&) = delete;

    /// Adds `change` to the name's count; a count that becomes 0 removes it.
    void add(const CString& name, int32_t change);
    /// The name's count, 0 when absent.
    int32_t find(const CString& name) const;
    int32_t count() const { return m_items.count(); }
    const CAudioVizNameCount& at(int32_t i) const { return *m_items[i]; }
    void clear();
    /// Moves every pair to `target` (emptied first); this set is empty after.
    void moveTo(CAudioVizNameCounts& target);

private:
    CPtrArray<CAudioVizNameCount> m_items;
};

struct CAudioVizExportEntry {
    double time = 0.0;
    std::unique_ptr<CAudioVizData> record;
    CArray<int32_t, 8> readers;
    uint32_t expectedReaders = 0;
    CAudioVizExportEntry* newer = nullptr;
    CAudioVizExportEntry* older = nullptr;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
    bool hasReader(int32_t id) const;
};

/// The entries of one visualisation name, oldest first.
struct CAudioVizExportQueue {
    CString name;
    CAudioVizExportEntry* oldest = nullptr;
    CAudioVizExportEntry* newest = nullptr;

    ~CAudioVizExportQueue() { clear(); }
    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }
    void append(CAudioVizExportEntry* entry);
    /// Unlinks and deletes an entry (and its record).
    void remove(CAudioVizExportEntry* entry);
    void clear();
};

class CAudioVizExportSlot {
public:
    CAudioVizExportSlot() = default;
    ~CAudioVizExportSlot() { clearQueues(); }
    CAudioVizExportSlot(const CAudioVizExportSlot&) = delete;
    CAudioVizExportSlot& operator=(const CAudioVizExportSlot&) = delete;

    platform::CriticalSection queueLock;
    bool free = true;
    int32_t owner = -1;
    platform::CriticalSection listenLock;
    CAudioVizNameCounts pendingListens;
    CAudioVizNameCounts listenCounts;
    /// The slot's index, 0..47.
    int32_t index = 0;

    /// The queue of a name, or null; under queueLock.
    CAudioVizExportQueue* findQueue(const CString& name) const;
    int32_t queueCount() const { return m_queues.count(); }
    /// Deletes every queue; under queueLock.
    void clearQueues();

private:
    friend class CAudioVizSlotManager;
    CPtrArray<CAudioVizExportQueue> m_queues;
};

class CAudioVizSlotManager {
public:
    static constexpr int32_t kSlotCount = 48;
    /// Entries older than this many seconds are dropped.
    static constexpr double kStaleSeconds = 0.75;

    CAudioVizSlotManager();
    ~CAudioVizSlotManager() = default;
    CAudioVizSlotManager(const CAudioVizSlotManager&) = delete;
    CAudioVizSlotManager& operator=(const CAudioVizSlotManager&) = delete;

    static void* operator new(std::size_t size) { return CMemoryPool::alloc(size); }
    static void operator delete(void* block) noexcept { CMemoryPool::free(block); }

    // --- Names ---------------------------------------------------------------------

    /// Sets the owner; stores the name and raises the version when it differs.
    bool setSlotName(int32_t index, const CString& name, int32_t ownerId);
    /// Replaces what one owner published with `names` (index → name; indices
    /// outside 0..47 ignored). True when anything changed.
    bool setSlotNames(const CString* const names[kSlotCount], int32_t ownerId);
    /// The "export-slot-names" payload: u32 count, then u32 index and stream
    /// string per named slot in index order.
    CError writeSlotNames(COutputStream& stream);
    uint32_t namesVersion();
    platform::CriticalSection& lock() { return m_lock; }
    CString slotName(int32_t index);
    int32_t slotOwner(int32_t index);

    // --- Slots -----------------------------------------------------------------------

    /// The slot when it was free (now held by `ownerId`), else null.
    CAudioVizExportSlot* claimSlot(int32_t index, int32_t ownerId);
    /// Frees the slot and deletes its queues; its listens stay.
    void releaseSlot(CAudioVizExportSlot* slot);
    /// Net listen changes on a slot's name (+1 / -1), kept until the holder
    /// takes them.
    void addListen(int32_t index, const CString& name);
    void removeListen(int32_t index, const CString& name);
    /// Appends an entry to the name's queue; the entry owns the record.
    void pushEntry(CAudioVizExportSlot* slot, const CString& name, std::unique_ptr<CAudioVizData> record, double time,
                   uint32_t expectedReaders);
    /// Deletes every queued entry of the slot (its holder's clearData).
    void dropEntries(CAudioVizExportSlot* slot);
    /// Deletes, oldest first, the entries with time < now - 0.75 s.
    void dropStaleEntries(CAudioVizExportSlot* slot, double now);
    /// Takes the slot's pending listens into `out` under its listen lock.
    void takePendingListens(CAudioVizExportSlot* slot, CAudioVizNameCounts& out);

    CAudioVizExportSlot& slot(int32_t index) { return m_slots[index]; }
    /// The next instance id (1 for the first caller).
    int32_t nextInstanceId();

    // --- The process's manager -------------------------------------------------------

    /// Under the creation lock: the process's manager, created when there is
    /// none, and the next instance id from it. `generation` identifies this
    /// manager among all the process has had (see isShared).
    static CAudioVizSlotManager* acquireShared(int32_t& instanceId, uint32_t& generation);
    /// Whether `manager` of `generation` is still the process's manager (a
    /// collector released after unload finds it gone).
    static bool isShared(const CAudioVizSlotManager* manager, uint32_t generation);
    /// The process's manager, or null.
    static CAudioVizSlotManager* shared();
    /// Unload: deletes the process's manager, if any, under the creation
    /// lock. The lock itself stays usable.
    static void destroyShared();

private:
    static bool inRange(int32_t index) { return index >= 0 && index < kSlotCount; }

    platform::CriticalSection m_lock;
    uint32_t m_namesVersion = 0;
    CString m_names[kSlotCount];
    int32_t m_owners[kSlotCount];
    CAudioVizExportSlot m_slots[kSlotCount];
    uint32_t m_instanceCounter = 0;
};

} // namespace brm
