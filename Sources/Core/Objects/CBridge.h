#pragma once
// Bridges: links from an object that wants to hear of changes (the bridge's
// holder) to an owner that announces them (CBridgeBase). Holder and owner may
// belong to different instances and threads, and either may be destroyed
// first.
//
// The owner keeps its bridges by 64-bit key; notifyBridges calls every bridge
// of one key, in ascending order of bridge address. A bridge knows its owner
// and key and may be attached to another owner, or detached, at any time.
//
// Safety between the two sides rests on the process-wide owner table: 64
// buckets, each a lock and the set of live owner addresses hashed to it. A
// bridge touches its owner only while it holds the bucket lock of the
// owner's address and has found the owner there; an owner leaves the table
// as the first step of its destruction.
//
// Notification takes no lock: the owner publishes its bridges as an
// immutable list (sorted by key, then bridge address) through an atomic
// pointer, and notifyBridges reads the list it finds, counted in one of two
// reader counters. Attaching and detaching copy the list under the owner's
// lock, publish the copy and wait until every notification that may still
// read the old list has returned (the new one is not waited for), then free
// the old list. So a notifier (the audio thread applying a value) never
// waits for a thread that attaches or detaches; a bridge hears every change
// announced after its attach returns and none after its detach returns.
// Notifications of one owner may run on several threads at once (the
// notifier of a key, such as a parameter under its own lock, orders its
// own).
//
// Lock order: bridge lock, then bucket lock, then owner lock. The owner's
// destructor first stops notifications (it publishes an empty list and waits
// for the running ones, holding only its own lock), then takes its bucket
// lock, its own lock and inside it each bridge's lock; no bridge can be
// waiting for that owner's lock by then. All locks are re-entrant.
// CBridge::notify runs on the notifier's thread with no owner lock held; it
// must not attach, detach or destroy bridges of that owner (their detach
// would wait for the notification that makes it).
#include "Core/Objects/CCheckedObject.h"
#include "Platform/CriticalSection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace brm {

class CBridgeBase;

/// What a notifier passes to its bridges: the first field is the notifier's
/// (the application-data stores put the sending object there), the second
/// the key. Notifiers may derive from it to pass more.
struct CBridgeRecord {
    void* sender = nullptr;
    int64_t key = 0;
};

class CBridge : public CCheckedObject {
public:
    CBridge() = default;
    /// Detaches from the owner when the owner is still alive. A notification
    /// may be running on another thread until then, so a derived bridge
    /// whose notify uses its own members detaches first (attach(nullptr,
    /// ...) in its holder's release step or its own destructor).
    virtual ~CBridge();
    CBridge(const CBridge&) = delete;
    CBridge& operator=(const CBridge&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// Detaches from the current owner, then registers under the key that
    /// `owner`'s getKey gives for `argument`. A null owner only detaches (the
    /// key keeps its value); an owner that is not alive is recorded but
    /// nothing is registered (the key keeps its value).
    void attach(CBridgeBase* owner, const void* argument);

    /// The holder's reaction to a notification (the notifier's thread, no
    /// owner lock held).
    virtual void notify(CBridgeRecord* record) = 0;

    /// The recorded owner (null when detached) and key. A snapshot: another
    /// thread may change them.
    CBridgeBase* owner() const;
    int64_t key() const;

private:
    friend class CBridgeBase;
    // Removes this bridge from the live owner's set; bridge lock held.
    void leaveOwner();

    mutable platform::CriticalSection m_lock;
    CBridgeBase* m_owner = nullptr;
    int64_t m_key = 0;
};

/// A bridge that belongs to a holder of type T, set when the holder builds it.
template <class T>
class COwnedBridge : public CBridge {
public:
    explicit COwnedBridge(T* holder = nullptr) : m_holder(holder) {}
    T* holder() const { return m_holder; }
    void setHolder(T* holder) { m_holder = holder; }

private:
    T* m_holder;
};

/// The owned bridge whose owner is an application-data store.
template <class T>
class CApplicationDataBridge : public COwnedBridge<T> {
public:
    using COwnedBridge<T>::COwnedBridge;
};

class CBridgeBase : public CCheckedObject {
public:
    /// Enters the owner table.
    CBridgeBase();
    /// Leaves the owner table, then cuts every bridge loose (their owner
    /// becomes null); the bridges belong to their holders and stay.
    virtual ~CBridgeBase();
    CBridgeBase(const CBridgeBase&) = delete;
    CBridgeBase& operator=(const CBridgeBase&) = delete;

    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;

    /// Turns an attach argument into a key. Default: the argument's own
    /// value.
    virtual int64_t getKey(const void* argument);

    /// Calls notify(record) on every bridge of the record's key (key 0 for a
    /// null record), in ascending order of bridge address. Takes no lock,
    /// allocates nothing and never waits (any thread, the audio thread too).
    void notifyBridges(CBridgeRecord* record);

    /// Removes one bridge from one key's set (the bridge side calls it,
    /// holding the owner's bucket lock); returns once no notification that
    /// may call the bridge is running.
    void removeBridge(CBridge* bridge, int64_t key);

    /// The number of bridges registered under a key.
    int32_t bridgeCount(int64_t key) const;
    /// The number of keys with bridges.
    int32_t keyCount() const;

    /// The owner-table bucket of an address.
    static uint32_t bucketOf(const void* address) {
        const uint64_t a = uint64_t(reinterpret_cast<uintptr_t>(address));
        return uint32_t(((a >> 4) ^ (a >> 12) ^ (a >> 20) ^ (a >> 28)) & 63);
    }
    /// Whether an owner at that address is alive (in the owner table).
    static bool isAlive(const CBridgeBase* owner);

    /// Empties every bucket of the owner table (unload, after every owner
    /// the library made has gone). An owner still alive is forgotten: bridges
    /// no longer attach to it. The buckets and their locks stay usable.
    static void forgetOwners();

protected:
    /// Leaves the owner table and cuts every bridge loose; the destructor
    /// does it, and a derived owner calls it first in its own destructor so
    /// that no bridge calls getKey on a half-destroyed owner. Idempotent.
    void retire();

private:
    friend class CBridge;
    struct List;

    // One attempt of retire; true when the owner has left the table.
    bool retireRound();
    // Registers a bridge under a key; the caller holds the owner's bucket
    // lock.
    void addBridge(CBridge* bridge, int64_t key);
    // Makes `next` the owner's list (owner lock held): published unless the
    // owner is retiring, then the old list is freed once no notification
    // reads it.
    void replaceList(List* next);
    // Waits until every notification that began before the call has
    // returned (owner lock held, so one writer at a time).
    void waitForReaders();

    mutable platform::CriticalSection m_lock;
    // The writers' list (owner lock) and the one notifications read (the
    // same, or null once the owner retires).
    List* m_list = nullptr;
    std::atomic<List*> m_published{nullptr};
    // Reader counters: a notification counts itself in the one m_phase
    // names; a writer switches m_phase and waits for the other to empty.
    std::atomic<int32_t> m_phase{0};
    std::atomic<int32_t> m_readers[2] = {};
    bool m_silenced = false;
};

} // namespace brm
