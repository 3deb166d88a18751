/*
 * Exercises an event queue that carries events posted on any thread over to the thread that pumps
 * a Dispatcher. The fixture builds a root with a notify server and an event bridge object named
 * ui; panels below ui get their events through the queue of ui, and Panel::got writes what arrives
 * to g_seen. A post stores a copy of the argument list under a sequence number and sends one
 * message, and the handler runs when a pump reaches that message or when dispatchQueued is called
 * with the number. The globals g_seen and g_hook are reset before each test, and log must be
 * installed as the debug sink only while the fixture lives.
 */
#include "UI/Window/CUIEventBridge.h"

#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/HiddenWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace cui_event_bridge_test {
using namespace brm;
using platform::Dispatcher;

namespace {

// Narrows each character to one char, so the result can be compared faithfully only for 8-bit text
// such as the ASCII names used here.
std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

// A null list gives an empty vector, because the loop tests the list before it calls count(). The
// list is only read, so the caller still has to drop it.
std::vector<std::string> lines(const CError& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->count(); ++i)
        out.push_back(text(*list->at(i)));
    return out;
}

// Filled by Panel::got without a lock, on whichever thread dispatches. The tests read it on the
// pumping thread, which is also the one that runs the handlers.
std::vector<std::string> g_seen;
std::function<void(CObject*, CAttrList*)> g_hook;

// A listener class with "got" (records the listener and the "n" argument)
// and "bad" (fails).
struct Panel : CObject {
    // The entry is written before the hook runs, so an event that the hook posts can only show up
    // after the current one. An entry reads "listener:n", for example "ui.panel:1".
    static CError got(CObject* o, CAttrList* args) {
        g_seen.push_back(text(o->fullName()) + ":" + text(args->getText("n")));
        if (g_hook)
            g_hook(o, args);
        return nullptr;
    }
    static CError bad(CObject*) {
        return makeError(nullptr, "Tests/UI/Panel", 1, CString::empty(), "@id panel failed");
    }
    // The base events go in first, then the two of this class. An entry with handlerWithArgs needs
    // takesArguments set to 1, while "bad" uses the plain handler slot and leaves the flag as it
    // is.
    static void registerEvents(CObjectClassRecord* r) {
        CObject::registerEvents(r);
        CEventHandlerEntry& g = r->eventHandlerAt("got");
        g.handlerWithArgs = &got;
        g.takesArguments = 1;
        r->eventHandlerAt("bad").handler = &bad;
    }
};

// Built once, on first use, and not deleted, so the pointer handed to registerCreator stays valid
// for later tests in the same process.
CObjectClassRecord* panelRecord() {
    static CObjectClassRecord* r = [] {
        auto* rec = new CObjectClassRecord();
        Panel::registerEvents(rec);
        return rec;
    }();
    return r;
}

class CUIEventBridgeTest : public ::testing::Test {
protected:
    CObject* root = nullptr;
    CStdEventBridge* ui = nullptr;
    CDebugLogCollector log;

    void SetUp() override {
        g_seen.clear();
        g_hook = nullptr;
        CObject::registerBaseClassRecord();
        CUIEventBridge::install();
        // Registrations outlive a test, so the registry is asked first and the class is registered
        // only by the first test that runs.
        if (!creatorRegistry().find("test:panel")) {
            ASSERT_EQ(CObject::registerCreator("test:panel", &createObjectOf<Panel>, panelRecord()), nullptr);
        }
        if (!creatorRegistry().find("test:ui-event-bridge")) {
            auto* rec = new CObjectClassRecord();
            CObject::registerEvents(rec);
            ASSERT_EQ(CObject::registerCreator("test:ui-event-bridge", &CStdEventBridge::create, rec), nullptr);
        }
        setDebugLogSink(&log);
        // Empties this thread's queue of messages left by earlier tests; otherwise the exact
        // pump() counts checked below would be too high.
        Dispatcher::current().pump();
        root = new CObject();
        root->setUpRoot();
        root->setNotifyServer(new CNotifyServer());
        ui = static_cast<CStdEventBridge*>(add(root, "ui", "test:ui-event-bridge"));
    }
    void TearDown() override {
        // The tree goes while the log sink is still installed, and the pump then handles what the
        // release left in the queue. The sink is reset after both, because log is a member and
        // dies with the fixture.
        if (root)
            CObject::releaseTree(root);
        Dispatcher::current().pump();
        setDebugLogSink(nullptr);
        g_hook = nullptr;
    }
    // A failure is recorded but does not end the test, and the returned pointer is then whatever
    // addChild left in child, which starts as null.
    CObject* add(CObject* parent, const char* name, const char* tag = "test:panel") {
        CObject* child = nullptr;
        CError e = parent->addChild(child, tag, name, false);
        EXPECT_EQ(e, nullptr);
        e.drop();
        return child;
    }
    // The cast is unchecked and the reference lives only as long as ui, so a test that releases ui
    // must not call this afterwards.
    CUIEventBridge& bridge() { return *static_cast<CUIEventBridge*>(ui->queue()); }
    static CAttrList withN(const char* n) {
        CAttrList a;
        a.setText("n", n);
        return a;
    }
};

} // namespace

TEST_F(CUIEventBridgeTest, TheEventBridgeObjectOwnsAUIBridgeOnItsThread) {
    ASSERT_NE(ui->queue(), nullptr);
    EXPECT_TRUE(ui->isEventBridge());
    EXPECT_EQ(ui->eventBridge(), ui->queue());
    EXPECT_EQ(ui->bridgeThreadId(), Dispatcher::current().threadId());
    EXPECT_NE(bridge().window(), 0u);
}

TEST_F(CUIEventBridgeTest, EventsFromAnotherThreadArriveOnThePumpingThreadInOrderEachOnce) {
    CObject* panel = add(ui, "panel");
    panel->listenObject("meter", "level", "got");
    CObject* sender = add(root, "meter", "core:object");
    (void)sender;
    // The thread is joined before anything is checked, so both events are surely posted by then.
    // An empty g_seen therefore shows that the handler did not run on the posting thread.
    std::thread([&] {
        for (const char* n : {"1", "2"}) {
            CAttrList args = withN(n);
            CError e = root->notifyServer()->notify("meter", "level", &args, 0);
            EXPECT_EQ(e, nullptr);
            e.drop();
        }
    }).join();
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(bridge().queuedCount(), 2);
    // pump() returns the number of messages it handled, one for each event; the second pump below
    // returns 0 because nothing is delivered twice.
    EXPECT_EQ(Dispatcher::current().pump(), 2);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"ui.panel:1", "ui.panel:2"}));
    EXPECT_EQ(bridge().queuedCount(), 0);
    EXPECT_EQ(Dispatcher::current().pump(), 0);
    EXPECT_EQ(g_seen.size(), 2u);
}

TEST_F(CUIEventBridgeTest, TheQueuedCopyIsTheCallersListAtPostingTime) {
    CObject* panel = add(ui, "panel");
    CAttrList args = withN("before");
    panel->sendBridgedEvent("someone", "got", &args);
    EXPECT_EQ(text(args.getText("listener")), "ui.panel") << "the caller's list is filled in";
    EXPECT_EQ(text(args.getText("sender")), "someone");
    // Changing the caller's list after the post must not reach the handler, which still sees
    // "before" from the queue's own copy.
    args.setText("n", "after");
    Dispatcher::current().pump();
    EXPECT_EQ(g_seen, std::vector<std::string>{"ui.panel:before"});
}

TEST_F(CUIEventBridgeTest, AnEventPostedDuringADispatchIsDeliveredByItsOwnMessage) {
    CObject* panel = add(ui, "panel");
    // The test for "first" ends the chain: without it each delivery would post another event. The
    // list next is a local, which works because the queue keeps a copy.
    g_hook = [&](CObject* o, CAttrList* args) {
        if (text(args->getText("n")) == "first") {
            CAttrList next = withN("second");
            o->sendBridgedEvent("self", "got", &next);
        }
    };
    CAttrList args = withN("first");
    panel->sendBridgedEvent("self", "got", &args);
    // A pump handles the messages that were waiting when it began. The event posted by the hook
    // stays queued, so each of the two pumps returns 1.
    EXPECT_EQ(Dispatcher::current().pump(), 1);
    EXPECT_EQ(g_seen, std::vector<std::string>{"ui.panel:first"});
    EXPECT_EQ(bridge().queuedCount(), 1);
    EXPECT_EQ(Dispatcher::current().pump(), 1);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"ui.panel:first", "ui.panel:second"}));
}

TEST_F(CUIEventBridgeTest, EventsForAReleasedOrReplacedListenerAreDroppedSilently) {
    CObject* gone = add(ui, "gone");
    CObject* replaced = add(ui, "replaced");
    CAttrList a = withN("x"), b = withN("y");
    gone->sendBridgedEvent("s", "got", &a);
    replaced->sendBridgedEvent("s", "got", &b);
    // Both listeners go after their events were queued, so the entries now refer to listeners that
    // no longer exist. A match by full name alone would deliver "y" to the successor.
    CObject::releaseTree(gone);
    CObject::releaseTree(replaced);
    CObject* successor = add(ui, "replaced"); // same full name, new listener id
    ASSERT_EQ(text(successor->fullName()), "ui.replaced");
    EXPECT_EQ(Dispatcher::current().pump(), 2); // both messages arrive...
    EXPECT_TRUE(g_seen.empty());                // ...and nothing runs
    EXPECT_EQ(log.count(), 0);
}

TEST_F(CUIEventBridgeTest, DispatchOfANumberNotQueuedDoesNothing) {
    EXPECT_EQ(bridge().dispatchQueued(12345), nullptr);
    CObject* panel = add(ui, "panel");
    CAttrList args = withN("1");
    panel->sendBridgedEvent("s", "got", &args);
    EXPECT_EQ(bridge().dispatchQueued(0), nullptr); // drained by hand
    EXPECT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(Dispatcher::current().pump(), 1); // its message finds nothing
    EXPECT_EQ(g_seen.size(), 1u);
}

TEST_F(CUIEventBridgeTest, HandlerErrorsCarryTheTrailsOfTheObjectAndTheBridge) {
    CObject* panel = add(ui, "panel");
    CAttrList args;
    panel->sendBridgedEvent("s", "bad", &args);
    // Numbers start at 0 for a new bridge, so this runs the event just posted. Called directly,
    // the method returns the handler's error to the caller, who has to drop it.
    CError e = bridge().dispatchQueued(0);
    ASSERT_NE(e, nullptr);
    // The trail runs from the inside out: the message without its "@id " mark, the place that made
    // the error, the listener, the bridge object and at last the queue.
    EXPECT_EQ(lines(e), (std::vector<std::string>{
                            "panel failed", "Tests/UI/Panel( 1 )", "Sources/Core/CObject( 496 ) // ui.panel",
                            "Sources/Core/CObject( 1854 ) // ui", "Sources/UI/CUIEventBridge( 188 )"}));
    e.drop();

    CAttrList unknown;
    panel->sendBridgedEvent("s", "no-such-event", &unknown);
    // The counter has moved on by one, so the second event has number 1. The event name is looked
    // up at dispatch, which is why posting an unknown name raises no error in sendBridgedEvent.
    e = bridge().dispatchQueued(1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(lines(e),
              (std::vector<std::string>{"Unknown event 'no-such-event'.", "Sources/Core/CObject( 501 ) // ui.panel",
                                        "Sources/Core/CObject( 1854 ) // ui", "Sources/UI/CUIEventBridge( 188 )"}));
    e.drop();

    // Through the dispatcher the error is logged and deleted.
    CAttrList again;
    panel->sendBridgedEvent("s", "bad", &again);
    // The messages of numbers 0 and 1 are still waiting too, but their entries were drained by
    // hand. Only number 2 runs its handler, and its error has the five lines expected in the log.
    Dispatcher::current().pump();
    EXPECT_GE(log.count(), 5);
}

TEST_F(CUIEventBridgeTest, DestroyingTheBridgeFreesQueuedEventsWithoutDelivery) {
    CObject* panel = add(ui, "panel");
    for (const char* n : {"1", "2", "3"}) {
        CAttrList args = withN(n);
        panel->sendBridgedEvent("s", "got", &args);
    }
    EXPECT_EQ(bridge().queuedCount(), 3);
    CObject::releaseTree(ui); // deletes the bridge with its queue
    // The three messages vanish together with the bridge's window, so the pump has nothing to
    // count.
    EXPECT_EQ(Dispatcher::current().pump(), 0);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(CUIEventBridgeTest, DestroyedOnAnotherThreadTheBridgeLeavesItsOwnersDispatcher) {
    // Counted while the bridge of ui exists, so its removal shows as windows - 1.
    const int windows = platform::hiddenWindowCount();
    CObject* panel = add(ui, "panel");
    CAttrList args = withN("1");
    panel->sendBridgedEvent("s", "got", &args); // message 5120 waits in this thread's queue
    // Copied now because bridge() cannot be used once ui is released; the handle is needed later
    // to show that posting to it fails.
    const platform::DispatchHandle window = bridge().window();
    std::thread other([&] { CObject::releaseTree(ui); });
    other.join();
    // The freed bridge is never reached: the waiting message is discarded,
    // and this thread removes the window at its pump.
    Dispatcher::current().pump();
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(platform::hiddenWindowCount(), windows - 1);
    EXPECT_EQ(Dispatcher::post(window, CUIEventBridge::kMessageBridgedEvent, 0, 0), Dispatcher::kErrorInvalidHandle);
    EXPECT_EQ(Dispatcher::current().pump(), 0);

    // A bridge whose thread has ended (its dispatcher gone) is destroyed at
    // once wherever it is deleted.
    CUIEventBridge* orphan = nullptr;
    std::thread maker([&] { orphan = new CUIEventBridge(nullptr); });
    maker.join();
    // The count is back at its first value: one less for the bridge of ui, one more for the
    // orphan, whose window outlives the thread that made it.
    EXPECT_EQ(platform::hiddenWindowCount(), windows);
    delete orphan;
    EXPECT_EQ(platform::hiddenWindowCount(), windows - 1);
}

TEST_F(CUIEventBridgeTest, PostingWithoutAWindowFailsAndKeepsTheEntry) {
    // A bridge whose hidden target is gone (as after a failed creation).
    CUIEventBridge lonely(ui);
    // The window goes but the object still holds its handle, so the next post is refused with
    // error 1400.
    platform::destroyHiddenWindow(lonely.window());
    CAttrList args = withN("1");
    CError e = lonely.postEvent(&args);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(lines(e), (std::vector<std::string>{"Post message error 1400.", "Sources/Core/CSystem( 1170 )",
                                                  "Sources/UI/CUIEventBridge( 153 )"}));
    e.drop();
    // The entry is stored before the message is posted, and a failed post does not take it out
    // again.
    EXPECT_EQ(lonely.queuedCount(), 1);
}

TEST_F(CUIEventBridgeTest, AfterTheCounterWrapsAnUndrainedEntryIsOverwritten) {
    CObject* panel = add(ui, "panel");
    CAttrList a = withN("old");
    panel->sendBridgedEvent("s", "got", &a); // number 0, not drained
    bridge().setNextSequence(0xFFFFFFFFu);
    CAttrList b = withN("last"), c = withN("new");
    panel->sendBridgedEvent("s", "got", &b); // 0xFFFFFFFF
    panel->sendBridgedEvent("s", "got", &c); // wraps to 0: replaces "old"
    // Three posts but two entries, since "old" and "new" share number 0.
    EXPECT_EQ(bridge().queuedCount(), 2);
    // The waiting messages carry 0, 0xFFFFFFFF and 0. The first one already finds "new", the
    // second finds "last", and the third finds no entry, which gives the order checked below.
    Dispatcher::current().pump();
    EXPECT_EQ(g_seen, (std::vector<std::string>{"ui.panel:new", "ui.panel:last"}));
}

// Posters on several threads while the UI thread pumps and finally destroys
// the bridge with events still queued; clean under ASan (and TSan locally).
TEST_F(CUIEventBridgeTest, StressPostersWhileTheUIThreadPumpsAndDestroys) {
    CObject* panel = add(ui, "panel");
    panel->listenObject("src", "tick", "got");
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    // A plain pointer that the posters use through a reference to this local. They have to be
    // joined before the root, and with it the server, is released.
    CNotifyServer* server = root->notifyServer();
    for (int t = 0; t < 3; ++t) {
        posters.emplace_back([&] {
            while (!stop.load()) {
                CAttrList args = withN("p");
                CError e = server->notify("src", "tick", &args, 0);
                e.drop(); // a post racing the bridge's end may fail
            }
        });
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // The handlers run here, on the pumping thread, so g_seen is written by one thread although
    // three are posting.
    while (std::chrono::steady_clock::now() < until)
        Dispatcher::current().pump();
    panel->unlistenObject("src", "tick"); // waits for running dispatches of "tick"
    stop.store(true);
    for (auto& p : posters)
        p.join();
    EXPECT_GT(g_seen.size(), 0u);
    // Whatever is still queued goes with the bridge, so the pump that follows must find no
    // message.
    CObject::releaseTree(ui);
    EXPECT_EQ(Dispatcher::current().pump(), 0);
}
} // namespace cui_event_bridge_test
