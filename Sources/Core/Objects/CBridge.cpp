#include "Core/Objects/CBridge.h"

#include "Core/Base/COrderedMap.h"
#include "Core/Base/CMemoryPool.h"
#include "Platform/Thread.h"

#include <cstring>
#include <functional>
#include <new>

namespace brm {

namespace {

using platform::CriticalSection;
using platform::CriticalSectionLock;

using OwnerSet = COrderedMap<const CBridgeBase*, CNoValue>;

struct OwnerBucket {
    CriticalSection lock;
    OwnerSet owners;
};

// The owner table. Made on first use and never destroyed, so owners that
// live in static storage may still leave it during exit-time destruction;
// its sets stay reachable until the process ends. It is built in the
// library's static storage, not on the heap: when the plug-in library is
// unloaded, nothing of it is left behind.
OwnerBucket* ownerTable() {
    alignas(OwnerBucket) static unsigned char storage[64 * sizeof(OwnerBucket)];
    static OwnerBucket* table = [] {
        auto* buckets = reinterpret_cast<OwnerBucket*>(storage);
        for (int i = 0; i < 64; ++i)
            ::new (buckets + i) OwnerBucket();
        return buckets;
    }();
    return table;
}

OwnerBucket& ownerBucket(const CBridgeBase* owner) { return ownerTable()[CBridgeBase::bucketOf(owner)]; }

} // namespace

// --- CBridge --------------------------------------------------------------------

void* CBridge::operator new(std::size_t size) { return CMemoryPool::alloc(size); }

void CBridge::operator delete(void* block) noexcept { CMemoryPool::free(block); }

CBridge::~CBridge() {
    CriticalSectionLock lock(m_lock);
    leaveOwner();
}

void CBridge::leaveOwner() {
    if (!m_owner)
        return;
    OwnerBucket& bucket = ownerBucket(m_owner);
    CriticalSectionLock bucketLock(bucket.lock);
    if (bucket.owners.find(m_owner))
        m_owner->removeBridge(this, m_key);
}

void CBridge::attach(CBridgeBase* owner, const void* argument) {
    CriticalSectionLock lock(m_lock);
    leaveOwner();
    m_owner = owner;
    if (!owner)
        return;
    OwnerBucket& bucket = ownerBucket(owner);
    CriticalSectionLock bucketLock(bucket.lock);
    if (!bucket.owners.find(owner))
        return;
    m_key = owner->getKey(argument);
    owner->addBridge(this, m_key);
}

CBridgeBase* CBridge::owner() const {
    CriticalSectionLock lock(m_lock);
    return m_owner;
}

int64_t CBridge::key() const {
    CriticalSectionLock lock(m_lock);
    return m_key;
}

// --- CBridgeBase ----------------------------------------------------------------

void* CBridgeBase::operator new(std::size_t size) { return CMemoryPool::alloc(size); }

void CBridgeBase::operator delete(void* block) noexcept { CMemoryPool::free(block); }

CBridgeBase::CBridgeBase() {
    OwnerBucket& bucket = ownerBucket(this);
    CriticalSectionLock bucketLock(bucket.lock);
    bucket.owners.getOrAdd(this);
}

CBridgeBase::~CBridgeBase() {
    retire();
    CMemoryPool::free(m_list);
}

// --- The published list -----------------------------------------------------------

// The bridges of an owner: `count` entries sorted by key, then by bridge
// address. Never changed once published; a change makes a new list.
struct CBridgeBase::List {
    struct Entry {
        int64_t key;
        CBridge* bridge;
    };
    int32_t count;
    Entry entries[1];

    static List* make(int32_t count) {
        auto* list = static_cast<List*>(CMemoryPool::alloc(sizeof(List) + sizeof(Entry) * size_t(count)));
        list->count = count;
        return list;
    }
    // The first entry not below (key, bridge).
    int32_t lowerBound(int64_t key, const CBridge* bridge) const {
        int32_t lo = 0;
        int32_t hi = count;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            const Entry& e = entries[mid];
            const bool below = e.key < key || (e.key == key && std::less<const CBridge*>()(e.bridge, bridge));
            if (below)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    bool holds(int32_t at, int64_t key, const CBridge* bridge) const {
        return at < count && entries[at].key == key && entries[at].bridge == bridge;
    }
};

void CBridgeBase::waitForReaders() {
    // Notifications that count themselves in the phase left behind began
    // before the switch; those in the new phase read the list published
    // before it (see notifyBridges).
    const int32_t old = m_phase.load(std::memory_order_relaxed);
    m_phase.store(old ^ 1, std::memory_order_seq_cst);
    while (m_readers[old].load(std::memory_order_seq_cst) != 0)
        platform::yieldThread();
}

void CBridgeBase::replaceList(List* next) {
    List* old = m_list;
    m_list = next;
    if (!m_silenced) {
        m_published.store(next, std::memory_order_seq_cst);
        waitForReaders();
    }
    CMemoryPool::free(old);
}

void CBridgeBase::retire() {
    // No notification reaches a bridge once the owner starts to go: an
    // empty list is published and the running notifications are waited
    // for, holding no bucket lock (a notification may attach a bridge of
    // another owner of the same bucket).
    {
        CriticalSectionLock lock(m_lock);
        if (!m_silenced) {
            m_silenced = true;
            m_published.store(nullptr, std::memory_order_seq_cst);
            waitForReaders();
        }
    }
    // The owner leaves the table only once no bridge is registered with it:
    // a bridge that finds its owner absent from the table may be freed at
    // once, so the owner must not reach any bridge after leaving. Each round
    // holds the bucket lock and the owner's lock (the order the bridge side
    // uses) and only tries the other locks: a bridge holding its lock is
    // waiting for this bucket and removes itself once the round lets go.
    while (!retireRound())
        platform::yieldThread();
}

bool CBridgeBase::retireRound() {
    OwnerBucket& bucket = ownerBucket(this);
    CriticalSectionLock bucketLock(bucket.lock);
    if (!bucket.owners.find(this))
        return true; // retired already
    if (!m_lock.tryEnter())
        return false;
    if (m_list) {
        // The bridges whose lock is free are cut loose; the others keep
        // their entries until they remove themselves.
        List* kept = List::make(m_list->count);
        int32_t n = 0;
        for (int32_t i = 0; i < m_list->count; ++i) {
            CBridge* bridge = m_list->entries[i].bridge;
            if (bridge->m_lock.tryEnter()) {
                bridge->m_owner = nullptr;
                bridge->m_lock.leave();
                continue;
            }
            kept->entries[n++] = m_list->entries[i];
        }
        kept->count = n;
        if (n == 0) {
            CMemoryPool::free(kept);
            kept = nullptr;
        }
        replaceList(kept);
    }
    const bool done = m_list == nullptr;
    if (done)
        bucket.owners.erase(this);
    m_lock.leave();
    return done;
}

int64_t CBridgeBase::getKey(const void* argument) { return int64_t(reinterpret_cast<intptr_t>(argument)); }

void CBridgeBase::addBridge(CBridge* bridge, int64_t key) {
    CriticalSectionLock lock(m_lock);
    const int32_t count = m_list ? m_list->count : 0;
    const int32_t at = m_list ? m_list->lowerBound(key, bridge) : 0;
    if (m_list && m_list->holds(at, key, bridge))
        return;
    List* next = List::make(count + 1);
    if (at > 0)
        std::memcpy(next->entries, m_list->entries, sizeof(List::Entry) * size_t(at));
    next->entries[at] = List::Entry{key, bridge};
    if (count > at)
        std::memcpy(next->entries + at + 1, m_list->entries + at, sizeof(List::Entry) * size_t(count - at));
    replaceList(next);
}

void CBridgeBase::removeBridge(CBridge* bridge, int64_t key) {
    CriticalSectionLock lock(m_lock);
    if (!m_list)
        return;
    const int32_t count = m_list->count;
    const int32_t at = m_list->lowerBound(key, bridge);
    if (!m_list->holds(at, key, bridge))
        return;
    List* next = nullptr;
    if (count > 1) {
        next = List::make(count - 1);
        if (at > 0)
            std::memcpy(next->entries, m_list->entries, sizeof(List::Entry) * size_t(at));
        if (count - at - 1 > 0)
            std::memcpy(next->entries + at, m_list->entries + at + 1, sizeof(List::Entry) * size_t(count - at - 1));
    }
    // Returns once no running notification can still call the bridge.
    replaceList(next);
}

void CBridgeBase::notifyBridges(CBridgeRecord* record) {
    const int64_t key = record ? record->key : 0;
    // Counted in the current phase; a writer that switched it meanwhile
    // may not wait for this count, so it is taken again in the new one.
    int32_t phase = m_phase.load(std::memory_order_seq_cst);
    for (;;) {
        m_readers[phase].fetch_add(1, std::memory_order_seq_cst);
        const int32_t now = m_phase.load(std::memory_order_seq_cst);
        if (now == phase)
            break;
        m_readers[phase].fetch_sub(1, std::memory_order_release);
        phase = now;
    }
    if (const List* list = m_published.load(std::memory_order_seq_cst)) {
        for (int32_t i = list->lowerBound(key, nullptr); i < list->count && list->entries[i].key == key; ++i)
            list->entries[i].bridge->notify(record);
    }
    m_readers[phase].fetch_sub(1, std::memory_order_release);
}

int32_t CBridgeBase::bridgeCount(int64_t key) const {
    CriticalSectionLock lock(m_lock);
    if (!m_list)
        return 0;
    int32_t n = 0;
    for (int32_t i = m_list->lowerBound(key, nullptr); i < m_list->count && m_list->entries[i].key == key; ++i)
        ++n;
    return n;
}

int32_t CBridgeBase::keyCount() const {
    CriticalSectionLock lock(m_lock);
    int32_t n = 0;
    for (int32_t i = 0; m_list && i < m_list->count; ++i)
        if (i == 0 || m_list->entries[i].key != m_list->entries[i - 1].key)
            ++n;
    return n;
}

void CBridgeBase::forgetOwners() {
    OwnerBucket* table = ownerTable();
    for (int32_t i = 0; i < 64; ++i) {
        CriticalSectionLock bucketLock(table[i].lock);
        table[i].owners.clear();
    }
}

bool CBridgeBase::isAlive(const CBridgeBase* owner) {
    OwnerBucket& bucket = ownerBucket(owner);
    CriticalSectionLock bucketLock(bucket.lock);
    return bucket.owners.find(owner) != nullptr;
}

} // namespace brm
