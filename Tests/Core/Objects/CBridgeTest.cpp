#include "Core/Objects/CBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace c_bridge_test {
using namespace brm;

namespace {

std::vector<const CBridge*> g_calls;

struct RecordingBridge : CBridge {
    std::vector<CBridgeRecord*> seen;
    void notify(CBridgeRecord* record) override {
        seen.push_back(record);
        g_calls.push_back(this);
    }
};

struct Owner : CBridgeBase {};

// An owner whose keys are the argument's integer plus 100.
struct OffsetOwner : CBridgeBase {
    int64_t getKey(const void* argument) override { return *static_cast<const int64_t*>(argument) + 100; }
};

const void* keyArg(intptr_t k) { return reinterpret_cast<const void*>(k); }

} // namespace

TEST(CBridge, BucketIndexFollowsTheAddressHash) {
    // a = 0x10: (1 ^ 0 ^ 0 ^ 0) & 63 = 1; 0x1000: (0x100 ^ 1) & 63 = 1;
    // 0x3F0: (0x3F ^ 0 ...) = 63; 0x400: (0x40 ^ 0) & 63 = 0.
    EXPECT_EQ(CBridgeBase::bucketOf(reinterpret_cast<void*>(0x10)), 1u);
    EXPECT_EQ(CBridgeBase::bucketOf(reinterpret_cast<void*>(0x1000)), 1u);
    EXPECT_EQ(CBridgeBase::bucketOf(reinterpret_cast<void*>(0x3F0)), 63u);
    EXPECT_EQ(CBridgeBase::bucketOf(reinterpret_cast<void*>(0x400)), 0u);
    // Higher bits fold in: 0x10000000 gives (1 << 24 ^ 1 << 16 ^ 1 << 8 ^ 1) & 63 = 1.
    EXPECT_EQ(CBridgeBase::bucketOf(reinterpret_cast<void*>(0x10000000)), 1u);
}

TEST(CBridge, AttachRegistersOnceAndMovesBetweenOwners) {
    Owner a, b;
    RecordingBridge bridge;
    EXPECT_EQ(bridge.owner(), nullptr);
    bridge.attach(&a, keyArg(5));
    bridge.attach(&a, keyArg(5));
    EXPECT_EQ(a.bridgeCount(5), 1);
    EXPECT_EQ(bridge.owner(), &a);
    EXPECT_EQ(bridge.key(), 5);

    bridge.attach(&b, keyArg(6)); // leaves a; a's key entry goes with it
    EXPECT_EQ(a.bridgeCount(5), 0);
    EXPECT_EQ(a.keyCount(), 0);
    EXPECT_EQ(b.bridgeCount(6), 1);

    bridge.attach(&b, keyArg(7)); // re-keyed on the same owner
    EXPECT_EQ(b.bridgeCount(6), 0);
    EXPECT_EQ(b.bridgeCount(7), 1);

    bridge.attach(nullptr, keyArg(9)); // detach: the key stays
    EXPECT_EQ(bridge.owner(), nullptr);
    EXPECT_EQ(bridge.key(), 7);
    EXPECT_EQ(b.keyCount(), 0);
}

TEST(CBridge, OwnerKeysComeFromGetKey) {
    OffsetOwner owner;
    RecordingBridge bridge;
    const int64_t name = 3;
    bridge.attach(&owner, &name);
    EXPECT_EQ(bridge.key(), 103);
    CBridgeRecord record{nullptr, 103};
    owner.notifyBridges(&record);
    EXPECT_EQ(bridge.seen.size(), 1u);
}

TEST(CBridge, NotifyCallsTheBridgesOfTheKeyInAddressOrder) {
    Owner owner;
    std::vector<std::unique_ptr<RecordingBridge>> bridges;
    for (int i = 0; i < 3; ++i) {
        bridges.push_back(std::make_unique<RecordingBridge>());
        bridges.back()->attach(&owner, keyArg(4));
    }
    RecordingBridge other, zero;
    other.attach(&owner, keyArg(5));
    zero.attach(&owner, keyArg(0));

    g_calls.clear();
    CBridgeRecord record{&owner, 4};
    owner.notifyBridges(&record);
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_LT(g_calls[0], g_calls[1]);
    EXPECT_LT(g_calls[1], g_calls[2]);
    for (auto& b : bridges) {
        ASSERT_EQ(b->seen.size(), 1u);
        EXPECT_EQ(b->seen[0], &record);
    }
    EXPECT_TRUE(other.seen.empty());

    owner.notifyBridges(nullptr); // a null record is key 0
    EXPECT_EQ(zero.seen.size(), 1u);
    EXPECT_EQ(zero.seen[0], nullptr);

    g_calls.clear();
    CBridgeRecord none{nullptr, 77};
    owner.notifyBridges(&none);
    EXPECT_TRUE(g_calls.empty());
}

TEST(CBridge, DestroyingEitherSideFirstLeavesTheOtherConsistent) {
    RecordingBridge survivor;
    auto owner = std::make_unique<Owner>();
    {
        RecordingBridge shortLived;
        shortLived.attach(owner.get(), keyArg(1));
        survivor.attach(owner.get(), keyArg(1));
        EXPECT_EQ(owner->bridgeCount(1), 2);
    } // bridge destroyed first: it leaves the owner's set
    EXPECT_EQ(owner->bridgeCount(1), 1);

    Owner* gone = owner.get();
    owner.reset(); // owner destroyed first: the bridge is cut loose
    EXPECT_EQ(survivor.owner(), nullptr);
    EXPECT_FALSE(CBridgeBase::isAlive(gone));

    // The holder may attach again; destroying it touches no owner.
    Owner next;
    survivor.attach(&next, keyArg(2));
    EXPECT_EQ(next.bridgeCount(2), 1);
}

TEST(CBridge, AttachingToAnOwnerThatIsNotAliveRegistersNothing) {
    RecordingBridge bridge;
    bridge.attach(nullptr, keyArg(0));
    Owner* dead = nullptr;
    {
        auto owner = std::make_unique<Owner>();
        bridge.attach(owner.get(), keyArg(3));
        dead = owner.get();
    }
    EXPECT_EQ(bridge.owner(), nullptr);
    // The address of a destroyed owner: recorded, nothing registered, key kept.
    bridge.attach(dead, keyArg(8));
    EXPECT_EQ(bridge.owner(), dead);
    EXPECT_EQ(bridge.key(), 3);
    bridge.attach(nullptr, keyArg(0)); // finds it absent; touches nothing
    EXPECT_EQ(bridge.owner(), nullptr);
}

// A notification may cause another notification of the same owner on the
// same thread (the locks are re-entrant).
TEST(CBridge, NotifyMayNotifyTheSameOwnerAgain) {
    struct Echo : CBridge {
        CBridgeBase* owner = nullptr;
        int depth = 0;
        void notify(CBridgeRecord* record) override {
            if (++depth < 3)
                owner->notifyBridges(record);
        }
    };
    Owner owner;
    Echo echo;
    echo.owner = &owner;
    echo.attach(&owner, keyArg(1));
    CBridgeRecord record{nullptr, 1};
    owner.notifyBridges(&record);
    EXPECT_EQ(echo.depth, 3);
}

// Owners and bridges made, attached, notified and destroyed from several
// threads at once. Run under ASan (and TSan locally) it proves that no side
// touches the other after its destruction.
TEST(CBridge, StressOwnersAndBridgesDestroyedConcurrently) {
    // Holders leave their owner before their part of the bridge goes, so no
    // notification reaches a half-destroyed bridge.
    struct Counting : CBridge {
        ~Counting() override { attach(nullptr, nullptr); }
        std::atomic<int> calls{0};
        void notify(CBridgeRecord*) override { calls.fetch_add(1, std::memory_order_relaxed); }
    };
    constexpr int kSlots = 8;
    std::mutex slotLock;
    std::shared_ptr<Owner> owners[kSlots];
    std::atomic<bool> stop{false};

    auto takeOwner = [&](std::mt19937& rng) {
        std::lock_guard<std::mutex> g(slotLock);
        return owners[rng() % kSlots];
    };

    std::vector<std::thread> threads;
    // Owner threads: replace owners (the old one is destroyed when its last
    // user lets go, possibly on a bridge thread) and notify.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(t + 1);
            while (!stop.load()) {
                auto fresh = std::make_shared<Owner>();
                std::shared_ptr<Owner> old;
                {
                    std::lock_guard<std::mutex> g(slotLock);
                    old = std::exchange(owners[rng() % kSlots], fresh);
                }
                CBridgeRecord record{nullptr, int64_t(rng() % 3)};
                fresh->notifyBridges(&record);
                if (old)
                    old->notifyBridges(&record);
            }
        });
    }
    // Bridge threads: attach bridges to owners that may be destroyed at any
    // moment (holding only the bridge), re-attach and destroy them.
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(100 + t);
            while (!stop.load()) {
                auto bridge = std::make_unique<Counting>();
                for (int i = 0; i < 4; ++i) {
                    CBridgeBase* raw = nullptr;
                    {
                        auto owner = takeOwner(rng);
                        raw = owner.get();
                        if (raw)
                            bridge->attach(raw, keyArg(intptr_t(rng() % 3)));
                    } // the owner may die right here, with the bridge attached
                    if (rng() % 4 == 0)
                        bridge->attach(nullptr, nullptr);
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    stop.store(true);
    for (auto& th : threads)
        th.join();
    for (auto& o : owners) {
        if (o) {
            EXPECT_EQ(o->keyCount(), 0); // every bridge left when destroyed
        }
    }
}

// A notification never waits for another thread's work on the owner: while
// one notification is held inside a bridge and another thread attaches a
// bridge (which waits for that notification to end), notifications of the
// owner from a third thread still run to the end at once.
TEST(CBridge, NotifyingNeverWaitsForANotificationOrAnAttachOnAnotherThread) {
    struct Holding : CBridge {
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
        void notify(CBridgeRecord*) override {
            entered.store(true);
            while (!release.load())
                std::this_thread::yield();
        }
        ~Holding() override { attach(nullptr, nullptr); }
    };
    struct Counting : CBridge {
        std::atomic<int> calls{0};
        void notify(CBridgeRecord*) override { calls.fetch_add(1); }
        ~Counting() override { attach(nullptr, nullptr); }
    };
    Owner owner;
    Holding held;
    Counting counted;
    Counting late;
    held.attach(&owner, keyArg(1));
    counted.attach(&owner, keyArg(2));

    std::thread holder([&] {
        CBridgeRecord record{nullptr, 1};
        owner.notifyBridges(&record);
    });
    while (!held.entered.load())
        std::this_thread::yield();
    std::atomic<bool> attached{false};
    std::thread attacher([&] {
        late.attach(&owner, keyArg(2));
        attached.store(true);
    });

    std::atomic<int> notified{0};
    std::thread notifier([&] {
        CBridgeRecord record{nullptr, 2};
        for (int i = 0; i < 100; ++i) {
            owner.notifyBridges(&record);
            notified.fetch_add(1);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (notified.load() < 100 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(notified.load(), 100);
    EXPECT_EQ(counted.calls.load(), 100);
    EXPECT_FALSE(attached.load()); // its attach waits for the held notification
    held.release.store(true);
    holder.join();
    notifier.join();
    attacher.join();
    EXPECT_TRUE(attached.load());
    // Notifications during the attach may or may not have reached the new
    // bridge; one after it does.
    const int lateBefore = late.calls.load();
    CBridgeRecord record{nullptr, 2};
    owner.notifyBridges(&record);
    EXPECT_EQ(late.calls.load(), lateBefore + 1);
    EXPECT_EQ(counted.calls.load(), 101);
}

// What holders rely on while notifications run on other threads: a bridge
// hears every notification that starts after its attach returned, and none
// once its detach returned (so it may be destroyed at once).
TEST(CBridge, AttachAndDetachKeepTheirPromisesWhileOtherThreadsNotify) {
    struct Watched : CBridge {
        std::atomic<bool> detached{false};
        std::atomic<int> calls{0};
        std::atomic<int> afterDetach{0};
        void notify(CBridgeRecord*) override {
            if (detached.load())
                afterDetach.fetch_add(1);
            calls.fetch_add(1);
        }
    };
    Owner owner;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> rounds{0};
    std::vector<std::thread> notifiers;
    for (int t = 0; t < 2; ++t) {
        notifiers.emplace_back([&, t] {
            CBridgeRecord record{nullptr, int64_t(t % 2)};
            while (!stop.load()) {
                owner.notifyBridges(&record);
                rounds.fetch_add(1);
                std::this_thread::yield();
            }
        });
    }
    while (rounds.load() < 2)
        std::this_thread::yield();
    int afterDetach = 0;
    int missed = 0;
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        auto bridge = std::make_unique<Watched>();
        const int64_t key = int64_t(rng() % 2);
        bridge->attach(&owner, keyArg(intptr_t(key)));
        // A notification of the key that starts now reaches it.
        CBridgeRecord record{nullptr, key};
        const int before = bridge->calls.load();
        owner.notifyBridges(&record);
        if (bridge->calls.load() <= before)
            ++missed;
        bridge->attach(nullptr, nullptr);
        bridge->detached.store(true);
        // Other threads' notifications may still be running, but none may
        // reach the detached bridge any more.
        for (int k = 0; k < 3; ++k)
            std::this_thread::yield();
        afterDetach += bridge->afterDetach.load();
    }
    stop.store(true);
    for (auto& th : notifiers)
        th.join();
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(afterDetach, 0);
    EXPECT_EQ(owner.keyCount(), 0);
}
} // namespace c_bridge_test
