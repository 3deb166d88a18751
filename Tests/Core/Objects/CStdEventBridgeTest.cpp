/*
 * Checks an object that marks its part of the tree as a region of the thread that created it and
 * holds the queue for events sent to listeners in that region. The function given to
 * setBridgeMaker supplies the queue, sendBridgedEvent puts calls into it, and onEvent takes the
 * argument list of one call and runs the named handler. The onEvent tests go around the queue:
 * queuedFor builds the list by hand, and the results are read from the trace, the returned error
 * and the log.
 */
#include "../EventTestSupport.h"

#include "Core/Objects/CFactoryTable.h"

#include <thread>

namespace c_std_event_bridge_test {
using namespace eventtest;

namespace {

class CStdEventBridgeTest : public EventTree {
protected:
    // The full name lets onEvent find the listener again, and the id tells that very object from a
    // later one under the same name. The list may outlive the listener, as forGone does below.
    static CAttrList queuedFor(CObject* l, const char* proc) {
        CAttrList args;
        args.setText("listener", l->fullName());
        args.setInt("listener-id", l->listenerId());
        args.setText("listener-proc", proc);
        args.setText("sender", "s");
        return args;
    }
};

int g_queuesDeleted = 0;
struct CountedQueue : TestQueue {
    // Counting in the destructor lets a test see the deletion without touching the queue once it
    // is gone.
    ~CountedQueue() override { ++g_queuesDeleted; }
};
CObjectEventBridge* makeCountedQueue(CObjectEventBridgeHandler* owner) {
    auto* q = new CountedQueue();
    q->owner = owner;
    return q;
}

} // namespace

TEST_F(CStdEventBridgeTest, CreationMakesABridgeOfTheCreatingThread) {
    EXPECT_TRUE(ui->isEventBridge());
    EXPECT_FALSE(outside->isEventBridge());
    EXPECT_EQ(ui->bridgeThreadId(), platform::currentThreadId());
    ASSERT_NE(ui->queue(), nullptr);
    EXPECT_EQ(ui->eventBridge(), ui->queue());
    EXPECT_EQ(queue().owner, ui);

    CStdEventBridge* other = nullptr;
    // The join must come before other is read. The ids are sure to differ because the thread that
    // made ui is still running.
    std::thread([&] { other = static_cast<CStdEventBridge*>(add(root, "other", "test:std-event-bridge")); }).join();
    EXPECT_NE(other->bridgeThreadId(), ui->bridgeThreadId());

    // Without a maker the object marks its region but has no queue.
    CStdEventBridge::setBridgeMaker(nullptr);
    CStdEventBridge* bare = static_cast<CStdEventBridge*>(add(root, "bare", "test:std-event-bridge"));
    EXPECT_TRUE(bare->isEventBridge());
    EXPECT_EQ(bare->queue(), nullptr);
    Listener* l = listener(bare, "l");
    l->listenObject("s", "tick", "h-args");
    CAttrList args;
    EXPECT_EQ(server().notify("s", "tick", &args, 1), nullptr) << "a forced delivery without a queue is dropped";
    EXPECT_TRUE(trace().empty());
}

TEST_F(CStdEventBridgeTest, DestructionDeletesTheQueueWithoutDelivering) {
    CStdEventBridge::setBridgeMaker(&makeCountedQueue);
    g_queuesDeleted = 0;
    auto* bridge = static_cast<CStdEventBridge*>(add(root, "b", "test:std-event-bridge"));
    Listener* l = listener(bridge, "l");
    CAttrList args;
    // This call is left waiting in the queue, so a delivery during destruction would show in the
    // trace.
    l->sendBridgedEvent("s", "h-args", &args);
    EXPECT_EQ(static_cast<TestQueue*>(bridge->queue())->size(), 1u);
    CObject::releaseTree(bridge);
    EXPECT_EQ(g_queuesDeleted, 1);
    EXPECT_TRUE(trace().empty());
}

TEST_F(CStdEventBridgeTest, OnEventRunsTheNamedHandlerOfTheListenerStillThere) {
    Listener* l = listener(add(ui, "panel", "core:object"), "knob");
    CAttrList args = queuedFor(l, "h-args");
    EXPECT_EQ(ui->onEvent(&args), nullptr);
    EXPECT_EQ(trace(), std::vector<std::string>{"ui.panel.knob:h-args:s"});
    EXPECT_EQ(ui->onEvent(nullptr), nullptr);
}

TEST_F(CStdEventBridgeTest, OnEventDropsCallsForListenersGoneOrReplaced) {
    Listener* l = listener(ui, "l");
    CAttrList forGone = queuedFor(l, "h-args");
    CObject::releaseTree(l);
    EXPECT_EQ(ui->onEvent(&forGone), nullptr);

    Listener* successor = listener(ui, "l"); // the same full name, a new id
    ASSERT_EQ(text(successor->fullName()), "ui.l");
    // The name now leads to the successor, so only the id keeps the old call from reaching it.
    EXPECT_EQ(ui->onEvent(&forGone), nullptr);

    CAttrList badId = queuedFor(successor, "h-args");
    badId.setText("listener-id", "not a number"); // reads as 0: only the root has it
    EXPECT_EQ(ui->onEvent(&badId), nullptr);
    // A dropped call is silent: no handler run, no error and no log line.
    EXPECT_TRUE(trace().empty());
    EXPECT_EQ(log.count(), 0);
}

TEST_F(CStdEventBridgeTest, OnEventErrorsCarryTheListenerAndBridgeTrails) {
    Listener* l = listener(ui, "l");
    CAttrList missing = queuedFor(l, "nope");
    CError e = ui->onEvent(&missing);
    // The message comes first, then the trail from the inside out: the listener, then the bridge.
    EXPECT_EQ(lines(e), (std::vector<std::string>{"Unknown event 'nope'.", "Sources/Core/CObject( 501 ) // ui.l",
                                                  "Sources/Core/CObject( 1854 ) // ui"}));
    e.drop();
    CAttrList failing = queuedFor(l, "h-fail-plain");
    e = ui->onEvent(&failing);
    EXPECT_EQ(lines(e),
              (std::vector<std::string>{"handler failed", "Tests/Core/Listener( 7 )",
                                        "Sources/Core/CObject( 496 ) // ui.l", "Sources/Core/CObject( 1854 ) // ui"}));
    e.drop();
}

TEST_F(CStdEventBridgeTest, ProvideCreatorInstallsTheTag) {
    ASSERT_TRUE(CStdEventBridge::provideCreator());
    bool found = false;
    // The table ends at the row whose creator is null.
    for (const CFactoryEntry* e = CFactoryTable::entries(); e->creator; ++e) {
        if (std::string(e->tag) == "ui:ui-event-bridge") {
            found = true;
            EXPECT_EQ(e->creator, &CStdEventBridge::create);
        }
    }
    EXPECT_TRUE(found);
    // Other suites of this program expect the plain row.
    CFactoryTable::provide("ui:ui-event-bridge", &CObject::create, &CObject::registerEvents);
}
} // namespace c_std_event_bridge_test
