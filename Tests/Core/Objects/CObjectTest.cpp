/*
 * Tests the object tree: naming, attributes with deferred handlers, life-cycle stages, templates,
 * bindings, release and errors. The fixture builds a fresh shared root and working root for each
 * test, while class records and creator registrations persist between tests. Most tests add
 * children through the fixture, drive them by hand, then compare names, child counts and index
 * entries. Call order is observed through a global trace filled by a recording subclass, and log
 * output through a collector installed as the debug log sink. Several error checks compare whole
 * trails, positions inside CObject included, so moving code there can require new numbers here.
 */
#include "Core/Objects/CObject.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <vector>

namespace c_object_test {
using namespace brm;

namespace {

// Narrows each character to char, which is enough for the ASCII names and messages compared here;
// anything wider would be cut.
std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

// A null error gives an empty vector, so a comparison with expected lines then fails with a
// readable difference instead of a crash.
std::vector<std::string> lines(const CError& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->count(); ++i)
        out.push_back(text(*list->at(i)));
    return out;
}

// Shared by the recording methods and the tests. SetUp empties it, and tests clear it again where
// they want to see just the calls that follow.
std::vector<std::string> g_trace;
void trace(const std::string& what) { g_trace.push_back(what); }

// Passes no object, so its position line has no " // name" suffix. A message given as "@id bad
// value" is expected back as "bad value", followed by "Tests/Core/CObjectTest( 1 )".
CError failure(const char* message) {
    return makeError(nullptr, "Tests/Core/CObjectTest", 1, CString::empty(), message);
}

// An object that records its life cycle and has attribute handlers "a", "b"
// (tracing) and "bad" (failing).
struct Traced : CObject {
    CError init() override {
        // Each override traces before calling the base, so the trace shows the order of entry.
        // Whatever the base call triggers, such as deferred handlers, therefore appears after this
        // entry.
        trace(text(fullName()) + ".init");
        return CObject::init();
    }
    CError createChildren() override {
        trace(text(fullName()) + ".createChildren");
        return CObject::createChildren();
    }
    CError initChilds() override {
        trace(text(fullName()) + ".initChilds");
        return CObject::initChilds();
    }
    void release() override {
        trace(text(fullName()) + ".release");
        CObject::release();
    }
    void detach() override {
        trace(text(fullName()) + ".detach");
        CObject::detach();
    }
    // Runs before the CObject part is destroyed, so the full name can still be read here.
    ~Traced() override { trace(text(fullName()) + " deleted"); }

    static CError onAttr(CObject* o, CAttrValue* v) {
        // Records the value passed in, which lets a test tell a run with the latest value from one
        // with an earlier value.
        trace(text(o->fullName()) + " handler " + text(CAttr::getString(*v)));
        return nullptr;
    }
    static CError onBad(CObject*, CAttrValue*) { return failure("@id bad value"); }
    static void registerEvents(CObjectClassRecord* record) {
        // A static function hides its base namesake instead of overriding it, so the base handlers
        // enter this record only through this explicit call.
        CObject::registerEvents(record);
        record->attrHandlerAt("a") = &onAttr;
        record->attrHandlerAt("b") = &onAttr;
        record->attrHandlerAt("c") = &onAttr;
        record->attrHandlerAt("bad") = &onBad;
    }
};

// A parent whose onChildAdded fails.
struct Refusing : CObject {
    CError onChildAdded(CObject*) override { return failure("@id no children"); }
};

// An event bridge that keeps what is posted to it.
struct RecordingBridge : CObjectEventBridge {
    // Holds copies of the posted lists, so a test can inspect or deliver them after the posting
    // call has returned.
    std::vector<CAttrList> posted;
    bool fail = false;
    CError postEvent(CAttrList* args) override {
        if (fail)
            return failure("@id cannot post");
        posted.push_back(*args);
        return nullptr;
    }
};

// A parent whose releaseChildBridged fails.
struct FailingRelease : CObject {
    CError releaseChildBridged(CAttrList*) override { return failure("@id cannot release"); }
};

struct BridgeObject : CObject {
    // Lets a test attach a bridge through a call made from within a derived class. The bridge
    // stays the test's own object and has to outlive its use by the tree.
    void serve(CObjectEventBridge* bridge, uint64_t threadId) { makeEventBridge(bridge, threadId); }
};

// Made once and kept for the whole run, because the creators registered with these records stay in
// the registry from one test to the next.
CObjectClassRecord* g_tracedRecord = nullptr;
CObjectClassRecord* g_plainRecord = nullptr;

class CObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_trace.clear();
        CObject::registerBaseClassRecord();
        if (!g_tracedRecord) {
            g_tracedRecord = new CObjectClassRecord();
            Traced::registerEvents(g_tracedRecord);
        }
        if (!g_plainRecord) {
            g_plainRecord = new CObjectClassRecord();
            CObject::registerEvents(g_plainRecord);
        }
        // The registry outlives a single test, so a creator is registered just when its tag is not
        // there yet; later tests find it and skip this.
        if (!creatorRegistry().find("core:object")) {
            ASSERT_EQ(CObject::registerCreator("core:object", &CObject::create, g_plainRecord), nullptr);
        }
        if (!creatorRegistry().find("test:traced")) {
            ASSERT_EQ(CObject::registerCreator("test:traced", &createObjectOf<Traced>, g_tracedRecord), nullptr);
        }
        // The shared root is a tree of its own, separate from the working root. Having it
        // installed also keeps objects changeable after initChilds, as the read-only test shows by
        // removing it.
        m_shared = new CObject();
        m_shared->setUpRoot();
        CObject::setSharedRoot(m_shared);
        m_root = new CObject();
        m_root->setUpRoot();
        // Installed last, so the collector starts the test without lines from the setup itself.
        setDebugLogSink(&m_log);
    }
    void TearDown() override {
        // Taken out first: the collector is a fixture member, and lines logged during the releases
        // below do not belong to the test.
        setDebugLogSink(nullptr);
        if (m_root)
            CObject::releaseTree(m_root);
        // Uninstalled before it is released, so the global setting does not point at a deleted
        // object.
        CObject::setSharedRoot(nullptr);
        CObject::releaseTree(m_shared);
    }

    CObject* add(CObject* parent, const char* name, const char* tag = "core:object") {
        CObject* child = nullptr;
        // The final false makes addChild read the second argument as a tag; with true it is looked
        // up as a template name.
        CError error = parent->addChild(child, tag, name, false);
        // The streamed part is evaluated only when the expectation fails, so index 0 is not read
        // from the empty vector of a null error.
        EXPECT_EQ(error, nullptr) << lines(error)[0];
        error.drop();
        return child;
    }

    // Stores an attribute from text with its handler deferred.
    static void store(CObject* o, const char* name, const char* value, bool runNow = false) {
        CAttrValue v;
        v.setFromString(value);
        // With runNow false a value that has a handler is queued until the queue is run, for
        // example by createChildren; with true the handler runs inside this call.
        CError error = o->setAttrValue(name, v, runNow);
        EXPECT_EQ(error, nullptr);
        error.drop();
    }

    CObject* m_shared = nullptr;
    CObject* m_root = nullptr;
    CDebugLogCollector m_log;
};

} // namespace

TEST_F(CObjectTest, ChildNamesAreUniqueAmongSiblings) {
    struct Case {
        const char* requested;
        const char* local;
    };
    // The rows share one parent, so their order matters. A bare name means number 0. If the wanted
    // number is taken, the base's counter advances: the second "knob" gets 1, and the fourth row
    // gets 2 despite "knob#5". "x#abc" counts as 0, which "x#0" holds, so it gets 1. After "y#-2"
    // the counter goes on from -2, so the second plain "y" becomes "y#-1".
    const Case cases[] = {
        {"knob", "knob"}, {"knob", "knob#1"}, {"knob#5", "knob#5"}, {"knob", "knob#2"}, {"x#0", "x"}, {"x#abc", "x#1"},
        {"y#-2", "y#-2"}, {"y", "y"},         {"y", "y#-1"},        {"z#0x10", "z#16"}, {"", ""},
    };
    CObject* parent = add(m_root, "p");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        CObject* child = add(parent, c.requested);
        EXPECT_EQ(text(child->getAttr("name")), c.local);
        // An empty local name still brings its separator, so the last row expects "p." as full
        // name.
        EXPECT_EQ(text(child->fullName()), std::string("p.") + c.local);
        EXPECT_EQ(text(child->getAttr("full-name")), std::string("p.") + c.local);
        EXPECT_EQ(child->parent(), parent);
        EXPECT_EQ(child->root(), m_root);
    }
    EXPECT_EQ(parent->childCount(), 11);
    // The root's full name is empty and adds no separator, hence "p" and not ".p".
    EXPECT_EQ(text(parent->fullName()), "p");
    EXPECT_EQ(text(m_root->fullName()), "");
}

TEST_F(CObjectTest, NameCountersNeverGoBack) {
    CObject* parent = add(m_root, "p");
    CObject* k0 = add(parent, "knob");
    CObject* k1 = add(parent, "knob");
    add(parent, "knob#5");
    add(parent, "knob");
    CObject::releaseTree(k1);
    // Number 1 is free again, but the counter stands at 2 and moves on to 3 instead of filling the
    // gap.
    EXPECT_EQ(text(add(parent, "knob")->getAttr("name")), "knob#3");
    CObject::releaseTree(k0);
    // Number 0 is tried before the counter, so the bare name is reused once its holder is gone.
    // The next "knob" finds it taken and gets 4.
    EXPECT_EQ(text(add(parent, "knob")->getAttr("name")), "knob");
    EXPECT_EQ(text(add(parent, "knob")->getAttr("name")), "knob#4");
    // The explicit "knob#5" did not raise the counter, which still holds 4, the last number it
    // handed out.
    EXPECT_EQ(parent->nameCounters().find("knob")->value, 4);

    // The index holds a base only while a child of it is attached.
    CObject* solo = add(parent, "solo");
    CObject::releaseTree(solo);
    EXPECT_EQ(parent->childrenByName().find("solo"), nullptr);
    EXPECT_EQ(text(add(parent, "solo")->getAttr("name")), "solo");
}

TEST_F(CObjectTest, NameAttributesReadBackTyped) {
    // A local name that reads as an integer or a boolean is stored typed;
    // removing such a child still clears its index entry.
    CObject* parent = add(m_root, "p");
    CObject* numeric = add(parent, "007");
    CObject* yes = add(parent, "true");
    // The attribute becomes the integer 7 and loses the zeros, while the full name keeps "007".
    // Removal therefore cannot rely on the attribute's text to find the index entry.
    EXPECT_EQ(numeric->attributes().findValue("name")->type(), CAttrValue::kInt);
    EXPECT_EQ(text(numeric->getAttr("name")), "7");
    EXPECT_EQ(yes->attributes().findValue("name")->type(), CAttrValue::kBool);
    EXPECT_EQ(text(numeric->fullName()), "p.007");
    CObject::releaseTree(numeric);
    EXPECT_EQ(parent->childrenByName().find("007"), nullptr);
    // A "name" stored again later does not leave the old entry behind.
    CObject* renamed = add(parent, "knob");
    store(renamed, "name", "other");
    CObject::releaseTree(renamed);
    EXPECT_EQ(parent->childrenByName().find("knob"), nullptr);
    // The count would also expose an entry left under another spelling, such as "7" or "other".
    EXPECT_EQ(parent->childrenByName().count(), 1); // "true"
}

// New entries go to the front of the queue. Storing "a", "b" and "a" again gives the order b, a:
// the repeated store updates the value but does not move it.
TEST_F(CObjectTest, LifeCycleRunsDeferredHandlersLastQueuedFirst) {
    CObject* o = add(m_root, "o", "test:traced");
    EXPECT_EQ(o->classRecord(), g_tracedRecord);
    EXPECT_EQ(text(o->tag()), "test:traced");
    EXPECT_EQ(o->stage(), CObject::kStageMade);
    store(o, "a", "first");
    store(o, "b", "second");
    store(o, "a", "again"); // already queued: runs once, with the latest value
    store(o, "plain", "no handler");
    EXPECT_TRUE(o->attributes().findValue("a")->isQueued());
    // The head of the queue is the very value held in the attribute list, not a copy. "plain" has
    // no handler and so did not become the head.
    EXPECT_EQ(o->deferredQueue(), o->attributes().findValue("b"));
    EXPECT_TRUE(g_trace.empty());

    ASSERT_EQ(o->init(), nullptr);
    EXPECT_EQ(o->stage(), CObject::kStageInitDone);
    ASSERT_EQ(o->createChildren(), nullptr);
    EXPECT_EQ(o->stage(), CObject::kStageChildrenDone);
    ASSERT_EQ(o->initChilds(), nullptr);
    EXPECT_EQ(o->stage(), CObject::kStageInitChildsDone);
    EXPECT_FALSE(o->isReadOnly()); // a shared root is installed

    // The handlers run inside CObject::createChildren, after its trace entry and before
    // initChilds. "first" does not appear, since "a" was overwritten before its handler ran.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"o.init", "o.createChildren", "o handler second", "o handler again",
                                                 "o.initChilds"}));
    EXPECT_FALSE(o->attributes().findValue("a")->isQueued());
    EXPECT_EQ(o->deferredQueue(), nullptr);

    // Stored at once, the handler runs inside the store.
    g_trace.clear();
    store(o, "c", "now", true);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"o handler now"}));
    EXPECT_FALSE(o->attributes().findValue("c")->isQueued());
}

TEST_F(CObjectTest, FailingDeferredHandlerStopsTheQueue) {
    CObject* o = add(m_root, "o", "test:traced");
    store(o, "a", "runs never");
    store(o, "bad", "x");
    store(o, "b", "runs first");
    CError error = o->createChildren();
    // A trail begins with the message and the place that made the error; the positions added on
    // the way out follow, with the object's full name after them.
    EXPECT_EQ(lines(error),
              (std::vector<std::string>{"bad value", "Tests/Core/CObjectTest( 1 )", "Sources/Core/CObject( 614 ) // o",
                                        "Sources/Core/CObject( 123 ) // o"}));
    error.drop();
    EXPECT_EQ(g_trace, (std::vector<std::string>{"o.createChildren", "o handler runs first"}));
    // The failed call does not advance the stage, and the same object can go through
    // createChildren again, as it does below.
    EXPECT_EQ(o->stage(), CObject::kStageMade);
    // The value after the failing one left the queue unrun and can be queued
    // again by a later store.
    EXPECT_EQ(o->deferredQueue(), nullptr);
    EXPECT_FALSE(o->attributes().findValue("a")->isQueued());
    store(o, "a", "later");
    g_trace.clear();
    ASSERT_EQ(o->createChildren(), nullptr);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"o.createChildren", "o handler later"}));
}

TEST_F(CObjectTest, HandlerErrorsCarryTheirTrail) {
    CObject* o = add(m_root, "o", "test:traced");
    CAttrValue v;
    v.setInt(1);
    // This route runs the handler at once and not from the queue, so its trail has other positions
    // than the deferred failure in the test above.
    CError error = o->setAttribute(m_root, "bad", v);
    EXPECT_EQ(lines(error),
              (std::vector<std::string>{"bad value", "Tests/Core/CObjectTest( 1 )", "Sources/Core/CObject( 1789 ) // o",
                                        "Sources/Core/CObject( 1398 ) // o", "Sources/Core/CObject( 906 ) // o"}));
    error.drop();
    EXPECT_EQ(o->getIntAttr("bad"), 1); // the value stays stored

    CAttrList list;
    list.setInt("bad", 2);
    list.setFromString("a", "listed");
    ASSERT_EQ(o->setAttributes(list, false), nullptr);
    // Passing true runs the queue that the previous call filled. "bad" was queued last and so
    // comes first, and its failure ends the run before "a" gets its turn.
    error = o->setAttributes(list, true);
    EXPECT_EQ(lines(error),
              (std::vector<std::string>{"bad value", "Tests/Core/CObjectTest( 1 )", "Sources/Core/CObject( 614 ) // o",
                                        "Sources/Core/CObject( 584 ) // o"}));
    error.drop();
    // "a" was queued before "bad", so it would have run after it.
    EXPECT_TRUE(g_trace.empty());
}

TEST_F(CObjectTest, PendingAttributesOverrideGivenOnes) {
    CObject* o = add(m_root, "o", "test:traced");
    CAttrList given;
    given.setFromString("a", "given");
    given.setFromString("x", "1");
    ASSERT_EQ(o->setAttributes(given, false), nullptr);
    CAttrList pending;
    pending.setFromString("a", "pending");
    pending.setFromString("b", "2");
    // The pending list is taken in before the queue is run: its "a" replaces the value already
    // queued, and its "b" enters the queue in front.
    o->setPendingAttributes(&pending);
    ASSERT_EQ(o->init(), nullptr);
    ASSERT_EQ(o->createChildren(), nullptr);
    EXPECT_EQ(text(o->getAttr("a")), "pending");
    EXPECT_EQ(o->getIntAttr("x"), 1);
    EXPECT_EQ(o->getIntAttr("b"), 2);
    // "a" was queued by the given list and stays queued once; "b" after it.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"o.init", "o.createChildren", "o handler 2", "o handler pending"}));
    // The pending list is borrowed, not owned.
    o->setPendingAttributes(nullptr);
}

TEST_F(CObjectTest, ReadOnlyObjectsRefuseChanges) {
    CObject* o = add(m_root, "parent");
    add(o, "kid");
    store(o, "kept", "1");
    // Finishing initChilds without a shared root is what makes the object read-only. Putting the
    // shared root back afterwards does not undo that.
    CObject::setSharedRoot(nullptr);
    ASSERT_EQ(o->initChilds(), nullptr);
    CObject::setSharedRoot(m_shared);
    EXPECT_TRUE(o->isReadOnly());

    // A recognisable non-null value that is never dereferenced; it shows that a refused addChild
    // leaves the output pointer alone.
    CObject* child = reinterpret_cast<CObject*>(1);
    CError error = o->addChild(child, "core:object", "kid", false);
    EXPECT_EQ(lines(error), (std::vector<std::string>{"Error adding child to read-only object.",
                                                      "Sources/Core/CObject( 1106 ) // parent"}));
    error.drop();
    EXPECT_EQ(child, reinterpret_cast<CObject*>(1));
    EXPECT_EQ(o->childCount(), 1);

    // Unlike addChild, attribute changes on a read-only object are dropped without an error, which
    // store itself checks. The values are compared further down.
    store(o, "kept", "2");
    store(o, "new", "3", true);
    CAttrList list;
    list.setInt("new", 4);
    EXPECT_EQ(o->setAttributes(list, true), nullptr);
    CAttrList pending;
    pending.setInt("new", 5);
    o->setPendingAttributes(&pending);
    EXPECT_EQ(o->init(), nullptr);
    o->setPendingAttributes(nullptr);
    EXPECT_EQ(o->getIntAttr("kept"), 1);
    EXPECT_FALSE(o->attributes().contains("new"));
    EXPECT_EQ(o->childCount(), 1);
}

TEST_F(CObjectTest, ReleaseTreeReleasesTopDownAndDeletesBottomUp) {
    CObject* a = add(m_root, "a", "test:traced");
    CObject* b = add(a, "b", "test:traced");
    add(b, "b1", "test:traced");
    add(a, "c", "test:traced");
    g_trace.clear();
    CObject::releaseTree(a);
    // Children go last to first: "c" is released, detached and deleted before "b" is even
    // released. A parent is released before its children but detached and deleted after them.
    // Names such as "a.c" still read in full after detach.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"a.release", "a.c.release", "a.c.detach", "a.c deleted", "a.b.release",
                                                 "a.b.b1.release", "a.b.b1.detach", "a.b.b1 deleted", "a.b.detach",
                                                 "a.b deleted", "a.detach", "a deleted"}));
    EXPECT_EQ(m_root->childCount(), 0);
    EXPECT_EQ(m_root->childrenByName().count(), 0);
}

TEST_F(CObjectTest, ReleaseTreeNeedsNoStackPerLevel) {
    // A chain of 4000 objects released on a thread with a 128 KiB stack: a
    // release that recursed once per level ran out of that stack.
    CObject* top = add(m_root, "n");
    CObject* last = top;
    for (int i = 1; i < 4000; ++i)
        last = add(last, "n");
    // Lives on this test's stack, which is sound because the thread is joined before the block
    // ends.
    struct Job {
        CObject* top;
    } job{top};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // 128 * 1024 is 131072 bytes, about 32 for each of the 4000 levels.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 128 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      CObject::releaseTree(static_cast<Job*>(arg)->top);
                      return nullptr;
                  },
                  &job),
              0);
    // The join has to come before the count below, as the other thread changes the root's
    // children.
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(m_root->childCount(), 0);
}

TEST_F(CObjectTest, ReleaseDropsListeningAndBindings) {
    CObject* o = add(m_root, "o");
    CObject* source = add(m_root, "source");
    CObject* listener = add(m_root, "listener");
    o->listenedObjects().getOrAdd("source")->value.getOrAdd("tick");
    o->listenedObjects().getOrAdd("source")->value.getOrAdd("paint");
    // o listens to source's attributes; listener listens to o's.
    source->listenerMap().getOrAdd(o)->value.getOrAdd("colour")->value = "tint";
    o->boundSources().getOrAdd(source);
    o->listenerMap().getOrAdd(listener);
    listener->boundSources().getOrAdd(o);

    // Called directly, without detaching or deleting, so the maps can be examined. releaseTree
    // later calls release a second time, so it has to cope with links that are already cut.
    o->release();
    ASSERT_EQ(o->listenedObjects().count(), 1); // the sender entry stays, empty
    EXPECT_TRUE(o->listenedObjects().find("source")->value.isEmpty());
    EXPECT_TRUE(source->listenerMap().isEmpty());
    EXPECT_TRUE(listener->boundSources().isEmpty());
    EXPECT_EQ(o->boundSources().count(), 1); // own maps keep their entries
    EXPECT_EQ(o->listenerMap().count(), 1);
    // They go with the object, which must go while its partners live.
    CObject::releaseTree(o);
    EXPECT_TRUE(source->listenerMap().isEmpty());
}

TEST_F(CObjectTest, BoundAttributesAreForwarded) {
    CObject* source = add(m_root, "source");
    CObject* all = add(m_root, "all", "test:traced");
    CObject* mapped = add(m_root, "mapped", "test:traced");
    // Both sides of a binding, as binding a reference makes them.
    source->listenerMap().getOrAdd(all);
    source->listenerMap().getOrAdd(mapped)->value.getOrAdd("colour")->value = "a";
    all->boundSources().getOrAdd(source);
    mapped->boundSources().getOrAdd(source);
    // Stored on the source with its handler deferred, yet the listener's handler for "a" runs
    // during this call. The other listener leaves no trace because "colour" has no handler.
    store(source, "colour", "12");
    EXPECT_EQ(all->getIntAttr("colour"), 12);
    EXPECT_EQ(mapped->getIntAttr("a"), 12);
    EXPECT_FALSE(mapped->attributes().contains("colour"));
    EXPECT_EQ(g_trace, (std::vector<std::string>{"mapped handler 12"})); // run at once
    store(source, "other", "x");
    EXPECT_EQ(text(all->getAttr("other")), "x");
    EXPECT_FALSE(mapped->attributes().contains("other"));
}

TEST_F(CObjectTest, ChildAddedHookErrorKeepsTheChild) {
    // Made directly because the fixture's helper creates children by tag. As a root it has an
    // empty full name, so the expected position carries no suffix.
    Refusing* parent = new Refusing();
    parent->setUpRoot();
    CObject* child = nullptr;
    CError error = parent->addChild(child, "core:object", "kid", false);
    EXPECT_EQ(lines(error),
              (std::vector<std::string>{"no children", "Tests/Core/CObjectTest( 1 )", "Sources/Core/CObject( 1268 )"}));
    error.drop();
    // The hook runs after the child is attached and handed back, so its error does not undo the
    // addition; the parent still owns the child and releases it.
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(parent->childCount(), 1);
    EXPECT_EQ(child->parent(), parent);
    CObject::releaseTree(parent);
}

TEST_F(CObjectTest, UnknownTagsMakePlainObjectsAndALogLine) {
    CObject* p = add(m_root, "p");
    CObject* thing = add(p, "thing", "test:unknown");
    EXPECT_EQ(typeid(*thing), typeid(CObject));
    EXPECT_EQ(thing->classRecord(), &baseClassRecord());
    EXPECT_EQ(text(thing->tag()), "test:unknown");
    add(p, "t", "template");
    add(p, "c", "content");
    add(m_root, "top", "test:unknown");
    add(p, "o", "core:object"); // a registered plain class: no line
    // Just the two "test:unknown" children are logged; "template" and "content" add no line. The
    // parent's full name follows the text, and is left out under the root, where it is empty.
    ASSERT_EQ(m_log.count(), 2);
    EXPECT_EQ(text(m_log.line(0)), "Creating CObject \"thing\" (tag \"test:unknown\") // p");
    EXPECT_EQ(text(m_log.line(1)), "Creating CObject \"top\" (tag \"test:unknown\")");
}

TEST_F(CObjectTest, TemplatesAreFoundUpwardsAndLeaveWithTheirObject) {
    static int deleted = 0;
    deleted = 0;
    // The address is a mere token: this test never reads a template body through it, and the
    // deleter ignores its argument and counts calls.
    CTemplateBody* body = reinterpret_cast<CTemplateBody*>(&deleted);
    CTemplateBodyDeleter deleter = [](CTemplateBody*) { ++deleted; };

    CObject* p = add(m_root, "p");
    CObject* tpl = add(p, "row", "template");
    tpl->setTemplateBody(body, deleter, "test:traced");
    p->templates().getOrAdd("row")->value = tpl;
    CObject* deep = add(add(p, "q"), "r");
    // The search climbs from "p.q.r" to "p", where the entry is. It does not descend, so the root
    // above "p" finds nothing.
    EXPECT_TRUE(deep->findTemplate("row"));
    EXPECT_FALSE(m_root->findTemplate("row"));

    // Instantiated by name: the body's tag decides the class.
    CObject* made = nullptr;
    ASSERT_EQ(deep->addChild(made, "row", "item", true), nullptr);
    EXPECT_NE(dynamic_cast<Traced*>(made), nullptr);
    EXPECT_EQ(text(made->tag()), "test:traced");
    EXPECT_EQ(made->templateSource(), tpl);
    EXPECT_EQ(made->classRecord(), g_tracedRecord);
    // Without templates the same name is a tag.
    CObject* byTag = nullptr;
    ASSERT_EQ(deep->addChild(byTag, "row", "other", false), nullptr);
    EXPECT_EQ(byTag->templateSource(), nullptr);
    EXPECT_EQ(text(byTag->tag()), "row");

    // A body whose tag has no creator: a plain object under the template's
    // name, logged with the body's tag.
    CObject* loose = add(p, "loose", "template");
    loose->setTemplateBody(body, deleter, "test:unknown-body");
    p->templates().getOrAdd("loose")->value = loose;
    m_log.clear();
    CObject* plain = nullptr;
    ASSERT_EQ(deep->addChild(plain, "loose", "thing", true), nullptr);
    EXPECT_EQ(typeid(*plain), typeid(CObject));
    EXPECT_EQ(text(plain->tag()), "loose");
    EXPECT_EQ(plain->templateSource(), loose);
    ASSERT_EQ(m_log.count(), 1);
    EXPECT_EQ(text(m_log.line(0)), "Creating CObject \"thing\" (tag \"test:unknown-body\") // p.q.r");
    // Releasing the template's object calls the deleter for its body, once, although an instance
    // made from it is still in the tree.
    CObject::releaseTree(loose);
    EXPECT_EQ(deleted, 1);
    deleted = 0;

    // A null entry nearer hides the farther template, the shared root's
    // templates are still consulted.
    CObject* hiding = add(p, "hiding");
    hiding->templates().getOrAdd("row")->value = nullptr;
    EXPECT_EQ(hiding->lookUpTemplate("row"), nullptr);
    // findTemplate reports that an entry exists even when it is null, whereas lookUpTemplate
    // returns the entry's value.
    EXPECT_TRUE(hiding->findTemplate("row"));
    CObject* sharedTpl = add(m_shared, "row", "template");
    sharedTpl->setTemplateBody(body, deleter, "core:object");
    m_shared->templates().getOrAdd("row")->value = sharedTpl;
    EXPECT_EQ(hiding->lookUpTemplate("row"), sharedTpl);
    EXPECT_EQ(m_root->lookUpTemplate("row"), sharedTpl);
    // A template found on the way up wins over the shared root's one of the same name.
    EXPECT_EQ(deep->lookUpTemplate("row"), tpl);

    // The object removes its own entry from the parent's templates, so the same lookup now falls
    // through to the shared root.
    CObject::releaseTree(tpl);
    EXPECT_EQ(p->templates().find("row"), nullptr);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(deep->lookUpTemplate("row"), sharedTpl);
    CObject::releaseTree(sharedTpl);
    EXPECT_EQ(deleted, 2);
    EXPECT_FALSE(m_root->findTemplate("row"));
}

TEST_F(CObjectTest, FullNameTests) {
    CObject* a = add(m_root, "a");
    CObject* ab = add(a, "b");
    CObject* abc = add(ab, "c");
    CObject* abd = add(a, "bc");
    struct Case {
        CObject* object;
        const char* name;
        bool below;
        bool selfOrBelow;
    };
    // A name matches whole dot-separated parts from the start: "a.bc" is not below "a.b", and
    // neither "a." nor "b" matches "a.b.c". An object's own name counts only for isSelfOrBelow,
    // except that the empty name holds everything, the root included.
    const Case cases[] = {
        {abc, "", true, true},       {m_root, "", true, true},  {abc, "a.b.c", false, true},
        {abc, "a.b", true, true},    {abc, "a", true, true},    {abd, "a.b", false, false},
        {ab, "a.b.c", false, false}, {abc, "a.", false, false}, {abc, "b", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.object->fullName()) + " / " + c.name);
        EXPECT_EQ(c.object->isBelow(c.name), c.below);
        EXPECT_EQ(c.object->isSelfOrBelow(c.name), c.selfOrBelow);
    }
}

TEST_F(CObjectTest, NotifyServerNumbersTheTree) {
    CObject* root = new CObject();
    root->setUpRoot();
    // The root takes id 0 here and objects added later continue with 1 and 2. The 7 is the
    // instance number, which objects in the tree report through the shared server.
    root->setNotifyServer(new CNotifyServer(7));
    EXPECT_EQ(root->listenerId(), 0);
    EXPECT_EQ(root->getInstanceNumber(), 7);
    CObject* a = add(root, "a");
    CObject* b = add(a, "b");
    EXPECT_EQ(a->listenerId(), 1);
    EXPECT_EQ(b->listenerId(), 2);
    EXPECT_EQ(b->notifyServer(), root->notifyServer());
    EXPECT_EQ(b->getInstanceNumber(), 7);
    EXPECT_EQ(add(m_root, "x")->listenerId(), -1); // a tree without a server
    CObject::releaseTree(root);                    // the root deletes its server
}

TEST_F(CObjectTest, RequestReleaseGoesThroughTheBridgeServingTheParent) {
    CObject* plainParent = add(m_root, "plain");
    CObject* orphan = add(plainParent, "orphan");
    orphan->requestRelease(); // no bridge above: nothing happens
    EXPECT_EQ(plainParent->childCount(), 1);

    RecordingBridge bridge;
    // Declared after the bridge and released at the end of the test, so the tree does not outlive
    // the bridge it refers to.
    BridgeObject* bridgeObject = new BridgeObject();
    bridgeObject->setUpRoot();
    bridgeObject->serve(&bridge, 42);
    CObject* panel = add(bridgeObject, "panel");
    CObject* item = add(panel, "item");
    add(item, "inner");

    uint64_t thread = 0;
    CObjectEventBridge* found = nullptr;
    EXPECT_EQ(item->findEventBridge(thread, found), bridgeObject);
    EXPECT_EQ(thread, 42u);
    EXPECT_EQ(found, &bridge);
    thread = 7;
    // The search starts at the object asked, so the one that owns the bridge finds itself.
    EXPECT_EQ(bridgeObject->findEventBridge(thread, found), bridgeObject);
    found = nullptr;
    EXPECT_EQ(orphan->findEventBridge(thread, found), nullptr);
    EXPECT_EQ(found, nullptr);

    // Posts a request and leaves the tree alone. The item is named as sender and its parent as
    // listener, because the parent carries out the release.
    item->requestRelease();
    ASSERT_EQ(bridge.posted.size(), 1u);
    EXPECT_EQ(panel->childCount(), 1); // nothing released yet
    // A reference into the vector, valid only while nothing more is posted; it is last used in the
    // delivery below.
    CAttrList& args = bridge.posted[0];
    EXPECT_EQ(text(args.getText("sender")), "panel.item");
    EXPECT_EQ(text(args.getText("listener")), "panel");
    EXPECT_EQ(args.findValue("listener-id")->type(), CAttrValue::kInt);
    EXPECT_EQ(args.getInt("listener-id"), panel->listenerId());
    EXPECT_EQ(text(args.getText("listener-proc")), "release-child-bridged");

    // Delivered later on the bridge's thread through the parent's event.
    const CEventHandlerEntry* entry = panel->classRecord()->findEventHandler("release-child-bridged");
    ASSERT_NE(entry, nullptr);
    // Stands in for the bridge's delivery: the parent looks up its child by the sender's full name
    // and releases it along with "inner".
    EXPECT_EQ(entry->call(panel, &args), nullptr);
    EXPECT_EQ(panel->childCount(), 0);
    EXPECT_EQ(panel->childrenByName().count(), 0);

    // A sender that names nothing, or no sender, releases nothing.
    CAttrList none;
    none.setText("sender", "panel.gone");
    EXPECT_EQ(panel->releaseChildBridged(&none), nullptr);
    EXPECT_EQ(panel->releaseChildBridged(nullptr), nullptr);
    CAttrList empty;
    // Asked of the root, whose full name is empty, with a list that has no sender: its child
    // "panel" must stay.
    EXPECT_EQ(bridgeObject->releaseChildBridged(&empty), nullptr);
    EXPECT_EQ(bridgeObject->childCount(), 1);

    // A posting error goes to the debug log.
    bridge.fail = true;
    CObject* last = add(panel, "last");
    last->requestRelease();
    // requestRelease returns nothing, so the log is where the error shows up. A count of two also
    // proves that the orphan's request without a bridge logged nothing.
    ASSERT_EQ(m_log.count(), 2);
    EXPECT_EQ(text(m_log.line(0)), "cannot post");
    EXPECT_EQ(panel->childCount(), 1);

    CObject::releaseTree(bridgeObject);
}

TEST_F(CObjectTest, ReleaseChildBridgedHandlerAddsItsPosition) {
    FailingRelease* o = new FailingRelease();
    o->setUpRoot();
    const CEventHandlerEntry* entry = o->classRecord()->findEventHandler("release-child-bridged");
    ASSERT_NE(entry, nullptr);
    CAttrList args;
    // The handler registered for the base class reaches the override through virtual dispatch,
    // then adds its own position to the error that comes back.
    CError error = entry->call(o, &args);
    EXPECT_EQ(lines(error), (std::vector<std::string>{"cannot release", "Tests/Core/CObjectTest( 1 )",
                                                      "Sources/Core/CObject( 1410 )"}));
    error.drop();
    CObject::releaseTree(o);
}
} // namespace c_object_test
