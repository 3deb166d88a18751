#include "Core/Objects/CBridge.h"

#include "Core/Base/CArray.h"
#include "Core/Base/CMemoryPool.h"
#include "Platform/Thread.h"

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

CBridgeBase::~CBridgeBase() { retire(); }

void CBridgeBase::retire() {
    // The owner leaves the table only once no bridge is registered with it:
    // a bridge that finds its owner absent from the table may be freed at
    // once, so the owner must not reach any bridge after leaving. Each round
    // holds the bucket lock and the owner's lock (the order the bridge side
    // uses) and only tries the other locks: a bridge holding its lock is
    // waiting for this bucket and removes itself once the round lets go; a
    // notification holding the owner's lock may be attaching a bridge of
    // this bucket.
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
    struct Cut {
        int64_t key;
        CBridge* bridge;
    };
    CArray<Cut, 16> cut;
    for (auto k = m_bridges.begin(); !k.atEnd(); k.next()) {
        for (auto b = k->value.begin(); !b.atEnd(); b.next()) {
            CBridge* bridge = b->key;
            if (!bridge->m_lock.tryEnter())
                continue;
            bridge->m_owner = nullptr;
            bridge->m_lock.leave();
            cut.add(Cut{k->key, bridge});
        }
    }
    for (const Cut& c : cut) {
        KeyMap::Node* entry = m_bridges.find(c.key);
        entry->value.erase(c.bridge);
        if (entry->value.isEmpty())
            m_bridges.erase(entry);
    }
    const bool done = m_bridges.isEmpty();
    if (done)
        bucket.owners.erase(this);
    m_lock.leave();
    return done;
}

int64_t CBridgeBase::getKey(const void* argument) { return int64_t(reinterpret_cast<intptr_t>(argument)); }

void CBridgeBase::addBridge(CBridge* bridge, int64_t key) {
    CriticalSectionLock lock(m_lock);
    m_bridges.getOrAdd(key)->value.getOrAdd(bridge);
}

void CBridgeBase::removeBridge(CBridge* bridge, int64_t key) {
    CriticalSectionLock lock(m_lock);
    KeyMap::Node* entry = m_bridges.find(key);
    if (!entry)
        return;
    entry->value.erase(bridge);
    if (entry->value.isEmpty())
        m_bridges.erase(entry);
}

void CBridgeBase::notifyBridges(CBridgeRecord* record) {
    const int64_t key = record ? record->key : 0;
    CriticalSectionLock lock(m_lock);
    KeyMap::Node* entry = m_bridges.find(key);
    if (!entry)
        return;
    for (auto b = entry->value.begin(); !b.atEnd(); b.next())
        b->key->notify(record);
}

int32_t CBridgeBase::bridgeCount(int64_t key) const {
    CriticalSectionLock lock(m_lock);
    KeyMap::Node* entry = m_bridges.find(key);
    return entry ? entry->value.count() : 0;
}

int32_t CBridgeBase::keyCount() const {
    CriticalSectionLock lock(m_lock);
    return m_bridges.count();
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
