#include "../EventTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace c_notify_server_test {
using namespace eventtest;

namespace {

class CNotifyServerTest : public EventTree {
protected:
    // Three listeners under the bridge, returned in ascending address order
    // (the order dispatch calls them in).
    std::vector<Listener*> threeListeners() {
        std::vector<Listener*> ls{listener(ui, "a"), listener(ui, "b"), listener(ui, "c")};
        std::sort(ls.begin(), ls.end());
        return ls;
    }
    std::string name(CObject* o) { return text(o->fullName()); }
};

} // namespace

TEST_F(CNotifyServerTest, UnknownEventOrSenderDeliversNothing) {
    CAttrList args;
    EXPECT_EQ(server().notify("src", "never", &args, 0), nullptr);
    EXPECT_EQ(args.count(), 0) << "an event nobody registered leaves the list untouched";

    Listener* l = listener(ui, "l");
    l->listenObject("src", "tick", "h-args");
    EXPECT_EQ(server().notify("other", "tick", &args, 0), nullptr);
    EXPECT_EQ(args.count(), 0) << "a known event of a sender nobody listens to builds no arguments";
    EXPECT_TRUE(trace().empty());

    // Once the last listener of a sender is gone its events build nothing
    // either; without a list of the caller's the server makes its own only
    // for a dispatch that has a listener.
    l->unlistenObject("src", "tick");
    EXPECT_EQ(server().notify("src", "tick", &args, 0), nullptr);
    EXPECT_EQ(args.count(), 0);
    l->listenObject("src", "tick", "h-args");
    EXPECT_EQ(server().notify("src", "tick", nullptr, 0), nullptr);
    EXPECT_EQ(trace(), std::vector<std::string>{"ui.l:h-args:src"});
}

TEST_F(CNotifyServerTest, OnTheBridgeThreadHandlersRunAtOnceInAddressOrderAndUnbridgedListenersAreSkipped) {
    auto ls = threeListeners();
    Listener* stray = listener(outside, "stray");
    for (Listener* l : ls)
        l->listenObject("src", "tick", l == ls[1] ? "h-plain" : "h-args");
    stray->listenObject("src", "tick", "h-args");

    CAttrList args;
    args.setText("own", "kept");
    EXPECT_EQ(server().notify("src", "tick", &args, 0), nullptr);
    EXPECT_EQ(trace(), (std::vector<std::string>{name(ls[0]) + ":h-args:src", name(ls[1]) + ":h-plain",
                                                 name(ls[2]) + ":h-args:src"}));
    EXPECT_EQ(queue().size(), 0u);
    EXPECT_EQ(text(args.getText("own")), "kept");
    EXPECT_FALSE(args.contains("listener")) << "direct deliveries name no listener";
    EXPECT_EQ(log.count(), 0) << "a listener without a bridge is skipped silently";
}

TEST_F(CNotifyServerTest, FromAnotherThreadOrForcedEveryListenerIsQueuedWithItsOwnName) {
    auto ls = threeListeners();
    ls[0]->listenObject("src", "tick", "h-args");
    ls[1]->listenObject("src", "tick", "h-plain");

    CAttrList args;
    std::thread([&] { EXPECT_EQ(server().notify("src", "tick", &args, 0), nullptr); }).join();
    EXPECT_TRUE(trace().empty()) << "no handler runs on the raising thread";
    ASSERT_EQ(queue().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        CAttrList& q = queue().posted[size_t(i)];
        EXPECT_EQ(text(q.getText("sender")), "src");
        EXPECT_EQ(text(q.getText("event-name")), "tick");
        EXPECT_EQ(text(q.getText("listener")), name(ls[size_t(i)]));
        EXPECT_EQ(q.findValue("listener-id")->type(), CAttrValue::kInt);
        EXPECT_EQ(q.getInt("listener-id"), ls[size_t(i)]->listenerId());
        EXPECT_EQ(text(q.getText("listener-proc")), i == 0 ? "h-args" : "h-plain");
    }
    // The caller's list keeps what the last queued delivery set.
    EXPECT_EQ(text(args.getText("listener")), name(ls[1]));

    EXPECT_EQ(queue().drain(), nullptr);
    EXPECT_EQ(trace(), (std::vector<std::string>{name(ls[0]) + ":h-args:src", name(ls[1]) + ":h-plain"}));

    trace().clear();
    EXPECT_EQ(server().notify("src", "tick", &args, 1), nullptr); // forced, same thread
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(queue().size(), 2u);
}

TEST_F(CNotifyServerTest, EachListenerIsJudgedAgainstItsOwnBridgesThread) {
    CStdEventBridge* foreign = nullptr;
    std::thread([&] { foreign = static_cast<CStdEventBridge*>(add(root, "ui2", "test:std-event-bridge")); }).join();
    Listener* here = listener(ui, "here");
    Listener* there = listener(foreign, "there");
    here->listenObject("src", "tick", "h-args");
    there->listenObject("src", "tick", "h-args");
    CAttrList args;
    EXPECT_EQ(server().notify("src", "tick", &args, 0), nullptr);
    EXPECT_EQ(trace(), std::vector<std::string>{"ui.here:h-args:src"});
    auto* foreignQueue = static_cast<TestQueue*>(foreign->queue());
    ASSERT_EQ(foreignQueue->size(), 1u);
    EXPECT_EQ(text(foreignQueue->posted[0].getText("listener")), "ui2.there");
    EXPECT_EQ(queue().size(), 0u);
}

TEST_F(CNotifyServerTest, RegistrationReplacesAndOneRemovalEndsIt) {
    Listener* l = listener(ui, "l");
    l->listenObject("src", "tick", "h-args");
    l->listenObject("src", "tick", "h-plain");
    EXPECT_EQ(server().listenerCount("src", "tick"), 1);
    CAttrList args;
    server().notify("src", "tick", &args, 0).drop();
    EXPECT_EQ(trace(), std::vector<std::string>{"ui.l:h-plain"});

    server().removeListener(l, "src", "tick");
    server().removeListener(l, "src", "tick"); // again: nothing to remove
    server().removeListener(l, "src", "unknown-event");
    EXPECT_EQ(server().listenerCount("src", "tick"), 0);
    trace().clear();
    CAttrList again;
    EXPECT_EQ(server().notify("src", "tick", &again, 0), nullptr);
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(again.count(), 0) << "no listener left: nothing built";
}

// A sender's kept look-ups never hide a listener added or removed since
// they were made, for this sender or any other, and never serve another
// sender's list.
TEST_F(CNotifyServerTest, AHintKeepsTheLookUpsOnlyWhileNoListenerChanged) {
    CNotifyHint hint;
    Listener* a = listener(ui, "a");
    Listener* b = listener(ui, "b");
    a->listenObject("other", "tick", "h-plain"); // the event known, this sender not
    EXPECT_EQ(server().notify("src", "tick", nullptr, 0, &hint), nullptr);
    EXPECT_TRUE(trace().empty());

    a->listenObject("src", "tick", "h-plain");
    EXPECT_EQ(server().notify("src", "tick", nullptr, 0, &hint), nullptr);
    EXPECT_EQ(server().notify("src", "tick", nullptr, 0, &hint), nullptr);
    EXPECT_EQ(trace(), (std::vector<std::string>{"ui.a:h-plain", "ui.a:h-plain"}));

    trace().clear();
    b->listenObject("src", "tick", "h-args");
    EXPECT_EQ(server().notify("src", "tick", nullptr, 0, &hint), nullptr);
    EXPECT_EQ(trace().size(), 2u) << "a listener added after the hint was made is called";

    trace().clear();
    a->unlistenObject("src", "tick");
    b->unlistenObject("src", "tick");
    EXPECT_EQ(server().notify("src", "tick", nullptr, 0, &hint), nullptr);
    EXPECT_TRUE(trace().empty()) << "the list the hint kept is gone";

    // A hint of another server is not used.
    CNotifyHint foreign{&hint, hint.generation, hint.entry, hint.sender};
    a->listenObject("src", "tick", "h-plain");
    EXPECT_EQ(server().notify("src", "tick", nullptr, 0, &foreign), nullptr);
    EXPECT_EQ(trace(), std::vector<std::string>{"ui.a:h-plain"});
}

TEST_F(CNotifyServerTest, RemovalDuringDispatchSparesOnlyWhatWasAlreadyCalled) {
    auto ls = threeListeners();
    for (Listener* l : ls)
        l->listenObject("src", "tick", "h-hook");
    // The middle listener removes the first (already called) and the last
    // (not yet called), then goes on running.
    ls[1]->hook = [&](Listener* self, CAttrList*) -> CError {
        ls[0]->unlistenObject("src", "tick");
        ls[2]->unlistenObject("src", "tick");
        trace().push_back(name(self) + ":after-removal");
        return nullptr;
    };
    CAttrList args;
    EXPECT_EQ(server().notify("src", "tick", &args, 0), nullptr);
    EXPECT_EQ(trace(), (std::vector<std::string>{name(ls[0]) + ":h-hook", name(ls[1]) + ":h-hook",
                                                 name(ls[1]) + ":after-removal"}));
}

TEST_F(CNotifyServerTest, AReleasedListenerIsPurgedFromTheRunningDispatch) {
    auto ls = threeListeners();
    for (Listener* l : ls)
        l->listenObject("src", "tick", "h-hook");
    ls[0]->hook = [&](Listener*, CAttrList*) -> CError {
        CObject::releaseTree(ls[1]); // deleted: it must not be called
        return nullptr;
    };
    CAttrList args;
    EXPECT_EQ(server().notify("src", "tick", &args, 0), nullptr);
    EXPECT_EQ(trace(), (std::vector<std::string>{name(ls[0]) + ":h-hook", name(ls[2]) + ":h-hook"}));
}

// A handler that releases its own instance tree (and with it the server)
// while the dispatch runs: the dispatch ends without calling anyone else and
// without touching what the release freed; the server goes when the last
// dispatch through it has returned. Directly, from a nested dispatch, and with
// a failing handler.
TEST_F(CNotifyServerTest, AHandlerReleasingItsOwnTreeEndsTheDispatchSafely) {
    enum Mode { kDirect, kNested, kFailing };
    for (const Mode mode : {kDirect, kNested, kFailing}) {
        SCOPED_TRACE(int(mode));
        if (!root)
            SetUp();
        trace().clear();
        auto ls = threeListeners();
        for (Listener* l : ls)
            l->listenObject("src", "tick", "h-hook");
        ls[0]->listenObject("src", "inner", "h-hook");
        const uint32_t number = server().instanceNumber();
        ls[0]->hook = [&](Listener*, CAttrList* args) -> CError {
            if (mode == kNested && text(args->getText("event-name")) == "tick") {
                CAttrList inner;
                CError e = server().notify("src", "inner", &inner, 0);
                trace().push_back("inner-returned");
                return e;
            }
            // The release deletes this hook's own listener, captures
            // included: take what is needed first.
            CObject*& tree = root;
            const bool fail = mode == kFailing;
            CObject::releaseTree(tree);
            tree = nullptr;
            return fail ? failure() : nullptr;
        };
        CNotifyServer* s = &server();
        CAttrList args;
        CError error = s->notify("src", "tick", &args, 0);
        EXPECT_EQ(root, nullptr);
        EXPECT_EQ(CNotifyServer::findInstance(number), nullptr);
        const size_t expectedTrace = mode == kNested ? 3 : 1; // the hook (twice when nested) only
        EXPECT_EQ(trace().size(), expectedTrace) << "nobody after the release is called";
        if (mode == kFailing) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(lines(error).back(), "Sources/Core/CNotifyServer( 220 )");
            error.drop();
        } else {
            EXPECT_EQ(error, nullptr);
        }
    }
}

TEST_F(CNotifyServerTest, AListenerAddedDuringDispatchWaitsForTheNextOne) {
    Listener* first = listener(ui, "first");
    Listener* late = listener(ui, "late");
    first->listenObject("src", "tick", "h-hook");
    first->hook = [&](Listener*, CAttrList*) -> CError {
        late->listenObject("src", "tick", "h-plain");
        return nullptr;
    };
    CAttrList args;
    server().notify("src", "tick", &args, 0).drop();
    EXPECT_EQ(trace(), std::vector<std::string>{"ui.first:h-hook"});
    first->hook = nullptr;
    trace().clear();
    server().notify("src", "tick", &args, 0).drop();
    EXPECT_EQ(trace().size(), 2u);
}

TEST_F(CNotifyServerTest, ANestedDispatchOfTheSameEventCompletesFirst) {
    auto ls = threeListeners();
    int depth = 0;
    for (Listener* l : ls)
        l->listenObject("src", "tick", "h-hook");
    ls[0]->hook = [&](Listener*, CAttrList*) -> CError {
        if (depth++ > 0)
            return nullptr;
        CAttrList inner;
        trace().push_back("inner-begin");
        CError e = server().notify("src", "tick", &inner, 0);
        trace().push_back("inner-end");
        return e;
    };
    CAttrList args;
    EXPECT_EQ(server().notify("src", "tick", &args, 0), nullptr);
    const std::string a = name(ls[0]), b = name(ls[1]), c = name(ls[2]);
    EXPECT_EQ(trace(), (std::vector<std::string>{a + ":h-hook", "inner-begin", a + ":h-hook", b + ":h-hook",
                                                 c + ":h-hook", "inner-end", b + ":h-hook", c + ":h-hook"}));
}

TEST_F(CNotifyServerTest, AFailingHandlerOrBridgeStopsTheDispatchWithItsTrail) {
    struct Case {
        const char* handler;
        const char* trail;
    };
    const Case cases[] = {
        {"h-fail-args", "Sources/Core/CNotifyServer( 220 )"},
        {"h-fail-plain", "Sources/Core/CNotifyServer( 224 )"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        trace().clear();
        auto ls = std::vector<Listener*>{listener(ui, "x"), listener(ui, "y")};
        std::sort(ls.begin(), ls.end());
        ls[0]->listenObject("e", c.handler, c.handler);
        ls[1]->listenObject("e", c.handler, "h-args");
        CAttrList args;
        CError error = server().notify("e", c.handler, &args, 0);
        ASSERT_NE(error, nullptr);
        auto got = lines(error);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0], "handler failed");
        EXPECT_EQ(got[2], c.trail);
        error.drop();
        EXPECT_EQ(trace().size(), 1u) << "the listener after the failing one is not called";
        // The dispatch left nothing behind: the next one runs normally.
        ls[0]->unlistenObject("e", c.handler);
        trace().clear();
        EXPECT_EQ(server().notify("e", c.handler, &args, 0), nullptr);
        EXPECT_EQ(trace().size(), 1u);
        CObject::releaseTree(ls[0]);
        CObject::releaseTree(ls[1]);
    }

    Listener* l = listener(ui, "queued");
    l->listenObject("q", "tick", "h-args");
    queue().fail = true;
    CAttrList args;
    CError error = server().notify("q", "tick", &args, 1);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(lines(error).back(), "Sources/Core/CNotifyServer( 205 )");
    error.drop();
}

TEST_F(CNotifyServerTest, NotifyInstanceQueuesThroughTheServerOfThatNumber) {
    const uint32_t number = server().instanceNumber();
    EXPECT_EQ(CNotifyServer::findInstance(number), &server());
    Listener* l = listener(ui, "l");
    l->listenObject("dialog", "file-result", "h-args");
    CAttrList args;
    EXPECT_EQ(CNotifyServer::notifyInstance(number, "dialog", "file-result", &args), nullptr);
    EXPECT_TRUE(trace().empty()) << "always queued";
    EXPECT_EQ(queue().size(), 1u);

    EXPECT_EQ(CNotifyServer::notifyInstance(0xFFFFFFF0u, "dialog", "file-result", &args), nullptr);

    queue().fail = true;
    CError error = CNotifyServer::notifyInstance(number, "dialog", "file-result", &args);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(lines(error).back(), "Sources/Core/CNotifyServer( 126 )");
    error.drop();
}

TEST(CNotifyServer, InstanceNumbersAreNewAndLeaveTheMapWithTheServer) {
    auto* a = new CNotifyServer();
    auto* b = new CNotifyServer();
    EXPECT_GT(a->instanceNumber(), 0u);
    EXPECT_GT(b->instanceNumber(), a->instanceNumber());
    const uint32_t na = a->instanceNumber();
    EXPECT_EQ(CNotifyServer::findInstance(na), a);
    delete a;
    EXPECT_EQ(CNotifyServer::findInstance(na), nullptr);
    auto* c = new CNotifyServer();
    EXPECT_GT(c->instanceNumber(), b->instanceNumber()) << "numbers are never reused";
    EXPECT_EQ(b->takeSerial(), 0);
    EXPECT_EQ(b->takeSerial(), 1);
    delete b;
    delete c;
}

// Raisers on several threads and registration changes on the tree's thread
// at once; every queued delivery is well formed and the server stays
// consistent (run under ASan, and TSan locally).
TEST_F(CNotifyServerTest, StressRaisingFromManyThreadsWhileListenersChange) {
    std::vector<Listener*> ls;
    for (int i = 0; i < 6; ++i)
        ls.push_back(listener(ui, "s"));
    std::atomic<bool> stop{false};
    std::vector<std::thread> raisers;
    for (int t = 0; t < 3; ++t) {
        raisers.emplace_back([&] {
            while (!stop.load()) {
                CAttrList args;
                CError e = server().notify("src", "tick", &args, 0);
                EXPECT_EQ(e, nullptr);
                e.drop();
            }
        });
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    int round = 0;
    while (std::chrono::steady_clock::now() < until) {
        Listener* l = ls[size_t(round++ % 6)];
        if (round % 2)
            l->listenObject("src", "tick", "h-args");
        else
            l->unlistenObject("src", "tick");
        queue().drain().drop();
    }
    stop.store(true);
    for (auto& t : raisers)
        t.join();
    for (const CAttrList& q : queue().posted)
        EXPECT_EQ(text(q.getText("event-name")), "tick");
    EXPECT_EQ(queue().drain(), nullptr);
}

// A direct handler may wait for a lock that another thread holds while that
// thread raises the same event (an instance's lock, taken by a host thread
// that then notifies the editor): the event's entry lock is not held while
// the handler runs, so the other thread posts and lets go.
TEST_F(CNotifyServerTest, AHandlerWaitingForAThreadThatRaisesTheSameEventDoesNotDeadlock) {
    Listener* l = listener(ui, "l");
    l->listenObject("src", "tick", "h-hook");
    std::timed_mutex held;
    std::atomic<bool> inHandler{false};
    std::atomic<bool> gotLock{false};
    std::atomic<bool> raiserHolds{false};
    // The raiser takes the lock itself: a mutex is unlocked by the thread
    // that locked it.
    std::thread raiser([&] {
        held.lock();
        raiserHolds.store(true);
        while (!inHandler.load())
            std::this_thread::yield();
        CAttrList args;
        CError e = server().notify("src", "tick", &args, 0); // from another thread: posted
        EXPECT_EQ(e, nullptr);
        e.drop();
        held.unlock();
    });
    int calls = 0;
    l->hook = [&](Listener*, CAttrList*) -> CError {
        if (calls++ > 0)
            return nullptr;
        inHandler.store(true);
        // Bounded, so a regression fails instead of hanging.
        if (held.try_lock_for(std::chrono::seconds(10))) {
            gotLock.store(true);
            held.unlock();
        }
        return nullptr;
    };
    while (!raiserHolds.load())
        std::this_thread::yield();
    CAttrList args;
    EXPECT_EQ(server().notify("src", "tick", &args, 0), nullptr);
    raiser.join();
    EXPECT_TRUE(gotLock.load()) << "the other thread could not raise the event while the handler ran";
    EXPECT_EQ(queue().posted.size(), 1u);
    queue().drain().drop();
}
} // namespace c_notify_server_test
