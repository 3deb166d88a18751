// Targets: resolution with a class test, kept until the tree or the path
// changes (objects deleted, replaced or added between accesses are seen at
// the next access), the change event once per change, the listened form moving its listening with the
// link, "view-area-update" asking for the layout at once, and the debug-log
// lines of missing targets.
#include "Core/Objects/CTarget.h"

#include <algorithm>

#include "../EventTestSupport.h"

namespace c_target_test {
using namespace eventtest;

namespace {

// A listener whose class also answers "request-view-area-updates" (and
// records it) and can be told to fail there.
struct ViewLike : Listener {
    static inline bool failRequest = false;
    static CError request(CObject* o) {
        trace().push_back(text(o->fullName()) + ":request-view-area-updates");
        return failRequest ? failure() : nullptr;
    }
    static void registerView(CObjectClassRecord* record) {
        Listener::registerEvents(record);
        record->eventHandlerAt("request-view-area-updates").handler = &request;
    }
};

CObjectClassRecord* viewRecord() {
    static CObjectClassRecord* r = [] {
        auto* rec = new CObjectClassRecord();
        ViewLike::registerView(rec);
        return rec;
    }();
    return r;
}

std::vector<std::string> logLines(const CDebugLogCollector& log) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < log.count(); ++i)
        out.push_back(text(log.line(i)));
    return out;
}

class CTargetTest : public EventTree {
protected:
    Listener* owner = nullptr;

    void SetUp() override {
        EventTree::SetUp();
        if (!creatorRegistry().find("test:view")) {
            ASSERT_EQ(CObject::registerCreator("test:view", &createObjectOf<ViewLike>, viewRecord()), nullptr);
        }
        ViewLike::failRequest = false;
        owner = listener(ui, "owner");
    }
    void link(const char* path) { owner->setAttr("link", path, true).drop(); }
    int count(const std::string& entry) { return int(std::count(trace().begin(), trace().end(), entry)); }
};

TEST_F(CTargetTest, ResolvesOnEveryAccessAndRunsTheChangeEventOncePerChange) {
    Listener* a = listener(ui, "a");
    Listener* b = listener(ui, "b");
    CTarget<Listener*> target;
    target.init(owner, "link", "h-plain");
    EXPECT_EQ(target.receiver(), owner);

    link("ui.a");
    EXPECT_EQ(target.getOrNull(), a);
    EXPECT_EQ(target.getOrNull(), a);
    EXPECT_EQ(target.get(), a);
    EXPECT_EQ(trace(), std::vector<std::string>{"ui.owner:h-plain"}) << "one change, one event";

    link("ui.b"); // the link follows the attribute at the next access
    EXPECT_EQ(target.stored(), a);
    EXPECT_EQ(target.getOrNull(), b);
    EXPECT_EQ(count("ui.owner:h-plain"), 2);

    CObject::releaseTree(ui->findChild("b")); // gone: setTarget with null
    EXPECT_EQ(target.getOrNull(), nullptr);
    EXPECT_EQ(count("ui.owner:h-plain"), 3);
    EXPECT_EQ(target.getOrNull(), nullptr);
    EXPECT_EQ(count("ui.owner:h-plain"), 3);

    Listener* again = listener(ui, "b"); // re-created under the same path: followed
    EXPECT_EQ(target.getOrNull(), again);
    EXPECT_EQ(count("ui.owner:h-plain"), 4);
}

// What a link found is kept between accesses; every change of the tree that
// could change the answer is seen at the next access, and a deleted object
// is never handed out.
TEST_F(CTargetTest, AKeptResolutionFollowsDeletionsReplacementsAndNewSiblings) {
    CObject* box = add(ui, "box", "core:object");
    Listener* a = listener(box, "a");
    CTarget<Listener*> byPath;
    byPath.initPath(owner, "ui.box.a", "h-plain");
    CTarget<Listener*> last;
    last.initPath(owner, "ui.box.x#-0"); // the last "x"
    EXPECT_EQ(byPath.getOrNull(), a);
    EXPECT_EQ(last.getOrNull(), nullptr);

    // Detached and deleted: the link lets go of it.
    box->removeChild(a);
    delete a;
    EXPECT_EQ(byPath.getOrNull(), nullptr);
    EXPECT_EQ(count("ui.owner:h-plain"), 2);

    // Replaced under the same path: the new object, not the kept answer.
    Listener* b = listener(box, "a");
    EXPECT_EQ(byPath.getOrNull(), b);
    EXPECT_EQ(byPath.getOrNull(), b);
    EXPECT_EQ(count("ui.owner:h-plain"), 3);

    // A sibling added later changes which object "the last x" is.
    Listener* x1 = listener(box, "x");
    EXPECT_EQ(last.getOrNull(), x1);
    Listener* x2 = listener(box, "x");
    EXPECT_EQ(last.getOrNull(), x2);

    // A whole branch on the path released: nothing, and again after a new
    // branch of the same names is built.
    CObject::releaseTree(box);
    EXPECT_EQ(byPath.getOrNull(), nullptr);
    EXPECT_EQ(last.getOrNull(), nullptr);
    CObject* box2 = add(ui, "box", "core:object");
    Listener* c = listener(box2, "a");
    EXPECT_EQ(byPath.get(), c);
}

TEST_F(CTargetTest, AnObjectOfAnotherClassCountsAsMissingAndCObjectTakesAny) {
    add(ui, "plain", "core:object");
    CTarget<Listener*> typed;
    typed.initPath(owner, "ui.plain");
    CTarget<CObject*> any;
    any.initPath(owner, "ui.plain");
    EXPECT_EQ(typed.getOrNull(), nullptr);
    EXPECT_EQ(any.getOrNull(), ui->findChild("plain"));

    CTarget<ViewLike*> derived; // the class test is a real one, not the tag's
    derived.initPath(owner, "^owner");
    EXPECT_EQ(derived.getOrNull(), nullptr);
    CTarget<Listener*> base;
    base.initPath(owner, ".");
    EXPECT_EQ(base.getOrNull(), owner) << "a path relative to the owner";
}

TEST_F(CTargetTest, TheChangeEventRunsOnAGivenReceiverAndItsErrorIsLoggedNotReturned) {
    Listener* other = listener(ui, "other");
    listener(ui, "a");
    CTarget<Listener*> target;
    target.initPath(owner, "ui.a", "h-fail-plain", other);
    EXPECT_NE(target.getOrNull(), nullptr);
    EXPECT_EQ(trace(), std::vector<std::string>{"ui.other:h-fail-plain"});
    ASSERT_GE(log.count(), 1);
    EXPECT_EQ(text(log.line(0)), "handler failed");
}

TEST_F(CTargetTest, MissingTargetsWriteTheirLinesToTheDebugLog) {
    CTarget<Listener*> byPath;
    byPath.initPath(owner, "ui.nowhere");
    EXPECT_EQ(byPath.getOrNull(), nullptr);
    EXPECT_EQ(log.count(), 0) << "reporting is off by default";
    byPath.setReportMissing(true);
    EXPECT_EQ(byPath.getOrNull(), nullptr);
    EXPECT_EQ(logLines(log), (std::vector<std::string>{"Target object not found: ui.nowhere", "Owner: ui.owner"}));

    log.clear();
    EXPECT_EQ(byPath.get(), nullptr);
    EXPECT_EQ(byPath.get(), nullptr);
    const std::vector<std::string> getLines{"Target object not found: ui.nowhere", "Owner: ui.owner",
                                            "NULL pointer usage detected!", "Owner: ui.owner",
                                            "ObjectName: ui.nowhere"};
    std::vector<std::string> twice(getLines);
    twice.insert(twice.end(), getLines.begin(), getLines.end());
    EXPECT_EQ(logLines(log), twice) << "every get logs again";

    log.clear();
    link("ui.gone");
    CTarget<Listener*> byAttr;
    byAttr.init(owner, "link");
    byAttr.setReportMissing(true);
    EXPECT_EQ(byAttr.getOrNull(), nullptr);
    EXPECT_EQ(logLines(log), (std::vector<std::string>{"Target object not found by attribute: link",
                                                       "Attribute value: ui.gone", "Owner: ui.owner"}));

    log.clear();
    CTarget<Listener*> noAttr; // the empty path designates nothing
    noAttr.init(owner, "no-such-attribute");
    EXPECT_EQ(noAttr.get(), nullptr);
    EXPECT_EQ(logLines(log), (std::vector<std::string>{"NULL pointer usage detected!", "Owner: ui.owner",
                                                       "ObjectName: no-such-attribute"}));

    log.clear();
    CTarget<Listener*> unset;
    unset.setReportMissing(true);
    EXPECT_EQ(unset.getOrNull(), nullptr);
    EXPECT_EQ(unset.get(), nullptr);
    EXPECT_EQ(logLines(log), (std::vector<std::string>{"Target object not found: ", "Target object not found: ",
                                                       "NULL pointer usage detected!", "ObjectName: "}));
}

TEST_F(CTargetTest, TheListenedFormRelaysEventsOfTheObjectItPointsToNow) {
    Listener* a = listener(ui, "a");
    Listener* b = listener(ui, "b");
    link("ui.a");
    {
        CTargetListened<Listener*> target;
        target.init(owner, "link", "h-plain");
        target.addListenedEvent("ping", "h-args");
        target.addListenedEvent("pong", "h-plain");
        EXPECT_EQ(target.currentTargetName(), CString("ui.a"));
        ASSERT_EQ(target.relayedEvents().count(), 2);
        EXPECT_EQ(*target.relayedEvents()[0], CString("ping"));
        EXPECT_EQ(*target.relayedEvents()[1], CString("pong"));
        // Linked at the first add (one change event), then the second add
        // unlinked (null) and relinked: three change events in all.
        EXPECT_EQ(count("ui.owner:h-plain"), 3);
        EXPECT_EQ(server().listenerCount("ui.a", "ping"), 1);

        trace().clear();
        EXPECT_EQ(a->notify("ping"), nullptr);
        EXPECT_EQ(trace(), std::vector<std::string>{"ui.owner:h-args:ui.a"});

        link("ui.b");
        trace().clear();
        EXPECT_EQ(target.getOrNull(), b);
        EXPECT_EQ(trace(), std::vector<std::string>{"ui.owner:h-plain"});
        EXPECT_EQ(server().listenerCount("ui.a", "ping"), 0);
        EXPECT_EQ(server().listenerCount("ui.a", "pong"), 0);
        trace().clear();
        EXPECT_EQ(a->notify("ping"), nullptr);
        EXPECT_EQ(b->notify("ping"), nullptr);
        EXPECT_EQ(trace(), std::vector<std::string>{"ui.owner:h-args:ui.b"});

        link("ui.none");
        EXPECT_EQ(target.getOrNull(), nullptr);
        EXPECT_TRUE(target.currentTargetName().isEmpty());
        EXPECT_EQ(target.relayedEvents().count(), 0);
        EXPECT_EQ(server().listenerCount("ui.b", "ping"), 0);

        link("ui.b");
        EXPECT_EQ(target.getOrNull(), b);
        EXPECT_EQ(server().listenerCount("ui.b", "pong"), 1);
    }
    // Destruction drops the listening without a change event.
    EXPECT_EQ(server().listenerCount("ui.b", "pong"), 0);
    EXPECT_EQ(server().listenerCount("ui.b", "ping"), 0);
    EXPECT_EQ(owner->listenedObjects().count(), 0);
}

TEST_F(CTargetTest, ListeningToViewAreaUpdateRequestsTheLayoutAtOnce) {
    CObject* view = add(ui, "view", "test:view");
    CTargetListened<ViewLike*> target;
    target.initPath(owner, "ui.view", "h-plain");
    target.addListenedEvent("resized", "h-plain");
    EXPECT_EQ(count("ui.view:request-view-area-updates"), 0);
    trace().clear();
    target.addListenedEvent("view-area-update", "h-args");
    EXPECT_EQ(trace(),
              (std::vector<std::string>{"ui.owner:h-plain", "ui.owner:h-plain", "ui.view:request-view-area-updates"}));
    trace().clear();
    EXPECT_EQ(target.getOrNull(), view);
    EXPECT_TRUE(trace().empty()) << "only a change requests the layout";

    // A failing request is logged; the listening stays complete.
    ViewLike::failRequest = true;
    owner->setAttr("unused", "x", true).drop();
    log.clear();
    target.addListenedEvent("view-area-update", "h-plain");
    EXPECT_EQ(target.relayedEvents().count(), 2);
    ASSERT_GE(log.count(), 1);
    EXPECT_EQ(text(log.line(0)), "handler failed");
}

} // namespace
} // namespace c_target_test
