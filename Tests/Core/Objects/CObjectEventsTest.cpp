/*
 * Exercises event listening, raising and bridged delivery on a live object tree. Listeners
 * register handlers by sender and event name, objects raise with notify or notifyWithArgs, and the
 * effects are read back from the server's listener counts, the shared trace, the log or a hook.
 * Bridged and forced events wait in the queue, so a test must drain it before it looks for their
 * effects. Errors come back as lists that gain a line at each layer they pass, and the tests drop
 * them after reading.
 */
#include "../EventTestSupport.h"

#include <thread>

namespace c_object_events_test {
using namespace eventtest;

namespace {

class CObjectEventsTest : public EventTree {};

} // namespace

TEST_F(CObjectEventsTest, ListenObjectWithAnUnknownHandlerLogsAndRegistersNothing) {
    Listener* l = listener(ui, "l");
    // The handler name is looked up while listening, so a bad name leaves both the listener's own
    // table and the server's count at zero.
    l->listenObject("src", "tick", "no-such-handler");
    root->listenObject("src", "tick", "h-args"); // the root's class has no such handler
    ASSERT_EQ(log.count(), 2);
    // The text after the slashes is the listener's full name. The root's full name is empty, so
    // its line ends without that part.
    EXPECT_EQ(text(log.line(0)), "Event handler 'no-such-handler' not found in listenObject(). // ui.l");
    EXPECT_EQ(text(log.line(1)), "Event handler 'h-args' not found in listenObject().");
    EXPECT_EQ(l->listenedObjects().count(), 0);
    EXPECT_EQ(server().listenerCount("src", "tick"), 0);
}

TEST_F(CObjectEventsTest, ListeningTwiceReplacesTheHandlerAndOneUnlistenEndsIt) {
    Listener* l = listener(ui, "l");
    // The second "tick" call overwrites h-args with h-plain, and "tock" joins the same sender
    // entry. That leaves one sender with two events, and one server registration for "tick".
    l->listenObject("src", "tick", "h-args");
    l->listenObject("src", "tick", "h-plain");
    l->listenObject("src", "tock", "h-plain");
    ASSERT_EQ(l->listenedObjects().count(), 1);
    auto* events = l->listenedObjects().find("src");
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->value.count(), 2);
    EXPECT_EQ(events->value.find("tick")->value.takesArguments, 0);
    EXPECT_EQ(server().listenerCount("src", "tick"), 1);

    // Listening goes by name, so the sender can be created after the registration and is still
    // heard.
    CObject* src = add(root, "src", "core:object");
    EXPECT_EQ(src->notify("tick"), nullptr);
    EXPECT_EQ(trace(), std::vector<std::string>{"ui.l:h-plain"});

    l->unlistenObject("src", "tick");
    l->unlistenObject("src", "tick");   // not listened any more: nothing
    l->unlistenObject("other", "tick"); // never listened: nothing
    EXPECT_EQ(server().listenerCount("src", "tick"), 0);
    // "tock" is still listened to, so the sender's entry has to stay until that event goes too.
    EXPECT_EQ(l->listenedObjects().find("src")->value.count(), 1);
    l->unlistenObject("src", "tock");
    EXPECT_EQ(l->listenedObjects().count(), 0) << "an emptied sender entry goes";
    // The trace accumulates across raises; without this clear, the earlier h-plain entry would
    // hide whether the next raise reached anyone.
    trace().clear();
    EXPECT_EQ(src->notify("tick"), nullptr);
    EXPECT_TRUE(trace().empty());
}

TEST_F(CObjectEventsTest, NotifyRaisesUnderTheFullNameAndPassesArguments) {
    Listener* l = listener(ui, "l");
    CObject* meter = add(add(root, "panel", "core:object"), "meter", "core:object");
    // The sender is matched by its full name: the local name "meter" alone is not what the event
    // is raised under.
    l->listenObject("panel.meter", "level", "h-hook");
    std::string seen;
    l->hook = [&](Listener*, CAttrList* args) -> CError {
        // The test sets only "value"; "sender" and "event-name" are filled in by notifyWithArgs
        // before the handler runs.
        seen = text(args->getText("sender")) + "/" + text(args->getText("event-name")) + "/" +
               text(args->getText("value"));
        return nullptr;
    };
    CAttrList args;
    args.setText("value", "0.5");
    EXPECT_EQ(meter->notifyWithArgs("level", &args), nullptr);
    EXPECT_EQ(seen, "panel.meter/level/0.5");

    // Forced: queued even on the bridge's thread, delivered by the bridge.
    seen.clear();
    EXPECT_EQ(meter->notifyWithArgs("level", &args, 1), nullptr);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(queue().drain(), nullptr);
    EXPECT_EQ(seen, "panel.meter/level/0.5");
}

TEST_F(CObjectEventsTest, AnObjectWithoutAServerRecordsItsListeningAndNeverRaises) {
    // This tree stands apart from the fixture's, with no server above it, so the test has to
    // release it itself.
    CObject* shared = new CObject();
    shared->setUpRoot();
    CObject* item = nullptr;
    // The returned error is dropped unread; the null check on item decides whether the child was
    // made.
    shared->addChild(item, "test:listener", "item", false).drop();
    ASSERT_NE(item, nullptr);
    item->listenObject("item", "tick", "h-args");
    EXPECT_EQ(item->listenedObjects().count(), 1);
    CAttrList args;
    EXPECT_EQ(item->notifyWithArgs("tick", &args), nullptr);
    EXPECT_EQ(item->notify("tick"), nullptr);
    // With no server the raise ends before "sender" and "event-name" are written, so the caller's
    // list stays empty.
    EXPECT_EQ(args.count(), 0);
    EXPECT_TRUE(trace().empty());
    CObject::releaseTree(shared);
}

TEST_F(CObjectEventsTest, DispatchErrorsGainTheRaisersTrail) {
    Listener* l = listener(ui, "l");
    CObject* src = add(root, "src", "core:object");
    l->listenObject("src", "bad", "h-fail-plain");
    CAttrList args;
    CError e = src->notifyWithArgs("bad", &args);
    // The trail reads from the inside out: the handler's error, the listener's line, the server's,
    // then the raiser's. The last one names src, the raiser, although the handler belongs to ui.l.
    EXPECT_EQ(lines(e),
              (std::vector<std::string>{"handler failed", "Tests/Core/Listener( 7 )",
                                        "Sources/Core/CNotifyServer( 224 )", "Sources/Core/CObject( 876 ) // src"}));
    e.drop();
    e = src->notify("bad");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(lines(e).back(), "Sources/Core/CObject( 894 ) // src");
    e.drop();
}

TEST_F(CObjectEventsTest, RunEventCallsTheObjectsOwnHandlers) {
    Listener* l = listener(ui, "l");
    struct Case {
        bool noArgs;
        const char* event;
        std::vector<std::string> expected; // error lines; empty: success
    };
    // The last trail line differs for a handler with arguments, a plain handler and an unknown
    // event, and again between runEvent and runEventNoArgs. For runEvent these are 492, 496 and
    // 501, so each failing row pins its own branch, and the numbers must match exactly.
    const Case cases[] = {
        {false, "h-plain", {}},
        {false, "h-args", {}},
        {false, "missing", {"Unknown event 'missing'.", "Sources/Core/CObject( 501 ) // ui.l"}},
        {false, "h-fail-plain", {"handler failed", "Tests/Core/Listener( 7 )", "Sources/Core/CObject( 496 ) // ui.l"}},
        {false, "h-fail-args", {"handler failed", "Tests/Core/Listener( 7 )", "Sources/Core/CObject( 492 ) // ui.l"}},
        {true, "h-plain", {}},
        {true, "missing", {"Unknown event 'missing'.", "Sources/Core/CObject( 532 ) // ui.l"}},
        {true, "h-fail-plain", {"handler failed", "Tests/Core/Listener( 7 )", "Sources/Core/CObject( 527 ) // ui.l"}},
        {true, "h-fail-args", {"handler failed", "Tests/Core/Listener( 7 )", "Sources/Core/CObject( 523 ) // ui.l"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event) + (c.noArgs ? " (no args)" : ""));
        CAttrList args;
        args.setText("sender", "me");
        CError e = c.noArgs ? l->runEventNoArgs(c.event) : l->runEvent(c.event, &args);
        EXPECT_EQ(lines(e), c.expected);
        e.drop();
    }
    // Without arguments a handler that takes them gets an empty list.
    trace().clear();
    EXPECT_EQ(l->runEventNoArgs("h-args"), nullptr);
    // h-args writes the sender after the second colon; nothing follows it here because the list it
    // got is empty.
    EXPECT_EQ(trace(), std::vector<std::string>{"ui.l:h-args:"});
}

TEST_F(CObjectEventsTest, SendBridgedEventAlwaysQueuesAndFillsTheCallersList) {
    Listener* l = listener(ui, "l");
    CAttrList args;
    // Stale values are planted under the keys that the call must overwrite. "listener-id" starts
    // as text, so the later type check shows that it became an integer.
    args.setText("sender", "old");
    args.setText("listener", "old");
    args.setText("listener-id", "old");
    args.setText("listener-proc", "old");
    args.setText("payload", "p");
    l->sendBridgedEvent("store", "h-args", &args);
    EXPECT_TRUE(trace().empty()) << "queued even on the bridge's own thread";
    EXPECT_EQ(text(args.getText("sender")), "store");
    EXPECT_EQ(text(args.getText("listener")), "ui.l");
    EXPECT_EQ(args.findValue("listener-id")->type(), CAttrValue::kInt);
    EXPECT_EQ(args.getInt("listener-id"), l->listenerId());
    EXPECT_EQ(text(args.getText("listener-proc")), "h-args");
    // Unlike notifyWithArgs, this route names the handler directly and adds no event name.
    EXPECT_FALSE(args.contains("event-name"));
    ASSERT_EQ(queue().size(), 1u);
    EXPECT_EQ(queue().drain(), nullptr);
    EXPECT_EQ(trace(), std::vector<std::string>{"ui.l:h-args:store"});

    // No bridge above: nothing sent, the list untouched.
    Listener* stray = listener(outside, "stray");
    CAttrList untouched;
    stray->sendBridgedEvent("store", "h-args", &untouched);
    EXPECT_EQ(untouched.count(), 0);

    // A queue error is logged, not returned.
    queue().fail = true;
    l->sendBridgedEvent("store", "h-args", &args);
    ASSERT_EQ(log.count(), 2);
    EXPECT_EQ(text(log.line(0)), "queue refused");
}

TEST_F(CObjectEventsTest, AReleasedObjectHearsNothingMore) {
    Listener* l = listener(ui, "l");
    CObject* src = add(root, "src", "core:object");
    l->listenObject("src", "tick", "h-args");
    l->listenObject("other", "tock", "h-args");
    // Releasing the listener withdraws its registrations from the server, including the one for
    // "other", a sender that was never created. l must not be used after this.
    CObject::releaseTree(l);
    EXPECT_EQ(server().listenerCount("src", "tick"), 0);
    EXPECT_EQ(server().listenerCount("other", "tock"), 0);
    EXPECT_EQ(src->notify("tick"), nullptr);
    EXPECT_TRUE(trace().empty());
}
} // namespace c_object_events_test
