/*
 * Stores attributes on a small object tree and checks how reference text in braces becomes a
 * stored value, how bindings carry later changes to other objects, and which limits stop expansion
 * and forwarding. The fixture builds an ordinary root and a shared root whose descendants are of
 * one class, with handlers that either record a call or fail. The tests store through setAttr and
 * its typed and literal forms, then read back values, types, listener maps, recorded calls, the
 * debug log or the error trail. Steps within a test often build on earlier ones, so their order
 * matters.
 */
#include "Core/Objects/CObject.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace c_attr_ref_test {
using namespace brm;

namespace {

// Narrows character by character to char, which is enough for the ASCII text used in these tests.
std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

// Takes the error by value and drops it, so a call's result can be passed straight in without a
// leak. A null error gives an empty vector.
std::vector<std::string> lines(CError list) {
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->count(); ++i)
        out.push_back(text(*list->at(i)));
    list.drop();
    return out;
}

// Global because the handlers are static and can't reach the fixture. SetUp empties it, so entries
// don't leak from one test into the next.
std::vector<std::string> g_calls;

// An object whose handlers trace "h" and "button-image-set" and fail for "bad".
struct Handled : CObject {
    // Adds entries such as "p.o:fancy": the object's full name, then the value it holds when the
    // handler runs.
    static CError onTraced(CObject* o, CAttrValue* v) {
        g_calls.push_back(text(o->fullName()) + ":" + text(CAttr::getString(*v)));
        return nullptr;
    }
    // Fails whatever the value is, so a store that runs it at once returns an error.
    static CError onBad(CObject*, CAttrValue*) {
        return makeError(nullptr, "Tests/Core/CAttrRefTest", 7, CString::empty(), "@id handler failed");
    }
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        record->attrHandlerAt("h") = &onTraced;
        record->attrHandlerAt("button-image-set") = &onTraced;
        record->attrHandlerAt("bad") = &onBad;
    }
};

// Tree: root{p{o{kid}}, ui{style}, win}; shared{project}.
class CAttrRefTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        CObject::registerBaseClassRecord();
        // The registration outlives a single test, so the record is static and the tag is
        // registered just for the first test that runs.
        static CObjectClassRecord* record = nullptr;
        if (!record) {
            record = new CObjectClassRecord();
            Handled::registerEvents(record);
            ASSERT_EQ(CObject::registerCreator("test:ref-handled", &createObjectOf<Handled>, record), nullptr);
        }
        m_shared = new CObject();
        m_shared->setUpRoot();
        CObject::setSharedRoot(m_shared);
        m_root = new CObject();
        m_root->setUpRoot();
        p = add(m_root, "p");
        o = add(p, "o");
        kid = add(o, "kid");
        ui = add(m_root, "ui");
        style = add(ui, "style");
        win = add(m_root, "win");
        project = add(m_shared, "project");
        // Attached after the trees are built, so the collector starts with nothing from their
        // construction.
        setDebugLogSink(&m_log);
    }
    // The log sink is detached first because the collector is a member of this fixture. The shared
    // root is unset before its tree is released, so the global setting never points at a released
    // object.
    void TearDown() override {
        setDebugLogSink(nullptr);
        CObject::releaseTree(m_root);
        CObject::setSharedRoot(nullptr);
        CObject::releaseTree(m_shared);
    }

    // The nodes are all Handled objects, so a test can use any of them as a source or a listener
    // with handlers.
    static CObject* add(CObject* parent, const char* name) {
        CObject* child = nullptr;
        EXPECT_EQ(parent->addChild(child, "test:ref-handled", name, false), nullptr);
        return child;
    }
    // Passing true runs the handler during the store. Tests that need it deferred call setAttr
    // with false themselves.
    static void set(CObject* object, const char* name, const char* value) {
        EXPECT_EQ(object->setAttr(name, value, true), nullptr);
    }
    static std::string get(CObject* object, const char* name) { return text(object->getAttr(name)); }
    // A missing value and an empty one both give kEmpty, so the type alone can't tell them apart.
    static CAttrValue::Type type(CObject* object, const char* name) {
        CAttrValue* v = object->attributes().findValue(name);
        return v ? v->type() : CAttrValue::kEmpty;
    }

    CObject* m_shared = nullptr;
    CObject* m_root = nullptr;
    // These point into the two trees and are released with them in TearDown.
    CObject *p, *o, *kid, *ui, *style, *win, *project;
    CDebugLogCollector m_log;
};

} // namespace

TEST_F(CAttrRefTest, ReferencesExpand) {
    set(p, "x", "5");
    set(p, "a", "A");
    set(o, "b", "B");
    set(p, "flag12", "12");
    set(p, "is-show-real-range", "true");
    set(project, "app-name", "Morvelance");
    set(win, "title-message", "Hello");
    set(o, "window-full-name", "win");
    set(o, "own", "mine");
    struct Case {
        const char* name;
        const char* input;
        const char* stored;
        CAttrValue::Type type;
    };
    // Nested references resolve from the inside: "{/{window-full-name} title-message}" first
    // becomes "{/win title-message}", then "Hello". A leading @ keeps the lookup on the object
    // itself, so "{@x}" misses the x on p while "{x}" finds 5. With no name given, the attribute's
    // own name is used, which is how "{?false}" on flag12 finds p's 12.
    const Case cases[] = {
        {"t", "{x}", "5", CAttrValue::kInt},
        {"t", "{@x}", "", CAttrValue::kEmpty},
        {"t", "{@b}", "B", CAttrValue::kText},
        {"flag", "{?false}", "false", CAttrValue::kBool},
        {"flag12", "{?false}", "12", CAttrValue::kInt},
        {"t", "{/^ is-show-real-range?false}", "true", CAttrValue::kBool},
        {"t", "{/^ no-such?false}", "false", CAttrValue::kBool},
        {"t", "{/nothing.here attr?dflt}", "dflt", CAttrValue::kText},
        {"t", "{/shared::project app-name}", "Morvelance", CAttrValue::kText},
        {"t", "{y}.c", ".c", CAttrValue::kText},
        {"t", "{a}.c", "A.c", CAttrValue::kText},
        {"t", "{a}-{b}", "A-B", CAttrValue::kText},
        {"t", "{a} {", "{a} {", CAttrValue::kText},
        {"t", "{", "{", CAttrValue::kText},
        {"t", "}{a}", "}A", CAttrValue::kText},
        {"t", "{/{window-full-name} title-message}", "Hello", CAttrValue::kText},
        {"t", "{full-name}.c", "p.o.c", CAttrValue::kText},
        {"own", "{}!", "mine!", CAttrValue::kText},
        {"own", "{@}", "mine!", CAttrValue::kText},
        {"t", "{/. own}", "mine!", CAttrValue::kText},
        {"t", "{x?{a}}", "5", CAttrValue::kInt},
        {"t", "{y?{a}}", "A", CAttrValue::kText},  // the default's own reference first
        {"a", "[{/^}]", "[A]", CAttrValue::kText}, // the parent's (or above) "a"
    };
    // The rows share one object, so their order counts. The "own" rows after "{}!" expect the
    // "mine!" it stored. The "a" row comes last because it gives o its own "a"; placed earlier,
    // "{a}.c" would yield "[A].c" instead of "A.c".
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.input);
        ASSERT_EQ(o->setAttr(c.name, c.input, true), nullptr);
        EXPECT_EQ(get(o, c.name), c.stored);
        EXPECT_EQ(type(o, c.name), c.type);
    }
    // A path reference also reaches the ancestors of the path's object.
    set(kid, "t", "{/p.o x}");
    // o has no x, so the lookup climbs to p and finds 5.
    EXPECT_EQ(kid->getIntAttr("t"), 5);
    set(kid, "t", "{@/p.o x?none}");
    // The @ stops that climb at p.o, so the default is used.
    EXPECT_EQ(get(kid, "t"), "none");
}

TEST_F(CAttrRefTest, ReferencesStoreNothingOnReadOnlyObjectsOrEmptyNames) {
    // An empty name is not an error; the store succeeds and leaves nothing behind.
    EXPECT_EQ(o->setAttr("", "{x}", true), nullptr);
    EXPECT_FALSE(o->attributes().contains(""));
    CObject* lonely = new CObject();
    lonely->setUpRoot();
    CObject::setSharedRoot(nullptr);
    EXPECT_EQ(lonely->initChilds(), nullptr); // read-only from here on
    CObject::setSharedRoot(m_shared);
    // Stores on a read-only object also report success, so a caller can't tell from the result
    // that nothing was kept.
    EXPECT_EQ(lonely->setAttr("t", "1", true), nullptr);
    EXPECT_EQ(lonely->setAttrInt("t", 1, true), nullptr);
    EXPECT_EQ(lonely->setAttrLiteral("t", "1", true), nullptr);
    EXPECT_FALSE(lonely->attributes().contains("t"));
    CObject::releaseTree(lonely);
}

TEST_F(CAttrRefTest, BindingsForwardChanges) {
    set(style, "button-image-set", "plain");
    set(o, "button-image-set", "{*/ui.style button-image-set}");
    EXPECT_EQ(get(o, "button-image-set"), "plain");
    // The first store and the binding itself have already run handlers; clearing leaves just the
    // calls caused by the next change.
    g_calls.clear();
    // A later change of the source updates the bound attribute and runs its
    // handler at once.
    set(style, "button-image-set", "fancy");
    EXPECT_EQ(get(o, "button-image-set"), "fancy");
    // The source's own handler runs before the listener's.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"ui.style:fancy", "p.o:fancy"}));

    // Re-binding with the same reference leaves one mapping.
    set(o, "button-image-set", "{*/ui.style button-image-set}");
    // A binding is recorded on both sides: the source's listenerMap holds the listener with its
    // attribute mappings, and the listener's boundSources holds the source. A duplicate would show
    // up as a count of 2.
    ASSERT_NE(style->listenerMap().find(o), nullptr);
    EXPECT_EQ(style->listenerMap().count(), 1);
    EXPECT_EQ(style->listenerMap().find(o)->value.count(), 1);
    EXPECT_EQ(o->boundSources().count(), 1);

    // A plain store does not undo the binding.
    set(o, "button-image-set", "local");
    set(style, "button-image-set", "again");
    // The value "local" was overwritten because the mapping survives a direct store to the bound
    // attribute.
    EXPECT_EQ(get(o, "button-image-set"), "again");

    // Two attributes bound to one source attribute: the last one wins.
    set(kid, "first", "{*/ui.style colour}");
    set(kid, "second", "{*/ui.style colour}");
    set(style, "colour", "red");
    EXPECT_EQ(get(kid, "second"), "red");
    // A listener keeps one mapping per source attribute, so binding "second" replaced the one for
    // "first", which never received "red".
    EXPECT_EQ(get(kid, "first"), "");

    // Typed changes are forwarded with their type.
    EXPECT_EQ(style->setAttrInt("button-image-set", 42, true), nullptr);
    EXPECT_EQ(type(o, "button-image-set"), CAttrValue::kInt);
    EXPECT_EQ(o->getIntAttr("button-image-set"), 42);

    // Releasing the listener removes it from the source.
    CObject::releaseTree(o);
    // From here o and its child kid are gone, and o serves just as a key to look up. The store
    // that follows would reach a released object if the entry were still there.
    EXPECT_EQ(style->listenerMap().find(o), nullptr);
    set(style, "button-image-set", "after");
}

TEST_F(CAttrRefTest, BindingsThatBindNothing) {
    set(style, "scheme", "dark");
    struct Case {
        const char* input;
        const char* stored;
        bool binds;
    };
    const Case cases[] = {
        {"{*/ui.style}", "", false},          // one word
        {"{*/ui.nothing colour}", "", false}, // no source
        {"{*/p.o colour}", "", false},        // itself
        {"{*/ui.style scheme}", "", true},    // binds, stores nothing
        {"{*  /ui.style   colour  extra}", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Both sides have to be cleared, the listeners' back links first, while the map still
        // lists them. Without this reset the last row would pass on the mapping left by the row
        // before it.
        for (auto it = style->listenerMap().begin(); !it.atEnd(); it.next())
            it->key->boundSources().erase(style);
        style->listenerMap().clear();
        ASSERT_EQ(o->setAttr("t", c.input, true), nullptr);
        EXPECT_EQ(get(o, "t"), c.stored);
        EXPECT_EQ(style->listenerMap().find(o) != nullptr, c.binds);
    }
    // A child name: this object or the nearest ancestor that has one.
    set(style, "colour", "green");
    set(kid, "t", "{*ui colour}");
    // kid, o and p have no child called ui, so the search climbs to the root, which has one.
    EXPECT_EQ(get(kid, "t"), ""); // ui has no colour; bound to ui
    EXPECT_NE(ui->listenerMap().find(kid), nullptr);
    set(kid, "t", "{*kid t}"); // o's child kid is kid itself
    EXPECT_EQ(kid->listenerMap().find(kid), nullptr);
}

TEST_F(CAttrRefTest, BindingsThatWouldCloseACycleAreRefused) {
    set(style, "a", "1");
    set(win, "b", "{*/ui.style a}"); // style.a -> win.b
    set(o, "c", "{*/win b}");        // win.b -> o.c
    // The 1 came over two bindings, from style.a to win.b and on to o.c, as each was made.
    EXPECT_EQ(get(o, "c"), "1");
    // Leaves the refusal message as the single line counted below.
    m_log.clear();
    set(style, "a", "{*/p.o c}"); // o.c -> style.a would close the circle
    // The refused store still replaces the old value 1 with nothing.
    EXPECT_EQ(get(style, "a"), "");
    EXPECT_EQ(o->listenerMap().find(style), nullptr);
    ASSERT_EQ(m_log.count(), 1);
    EXPECT_EQ(text(m_log.line(0)), "Binding refused, it would close a cycle: attribute \"a\" // ui.style");
    // Another attribute of the same objects is no cycle.
    set(style, "other", "{*/p.o c}");
    // The cycle check follows attributes, not objects: o.c may feed style.other although style.a
    // feeds o.c.
    EXPECT_NE(o->listenerMap().find(style), nullptr);
    set(style, "a", "2");
    // The 2 travels style.a, win.b, o.c and then style.other, returning to the first object
    // without looping.
    EXPECT_EQ(get(o, "c"), "2");
    EXPECT_EQ(get(style, "other"), "2");
}

TEST_F(CAttrRefTest, ForwardingHasADepthGuard) {
    // Entries without names (forward everything) are made by hand here: a
    // ring of two objects forwards for ever without the guard.
    p->listenerMap().getOrAdd(o);
    // Both directions are filled in, so the hand-made links have the same two-sided shape as real
    // bindings.
    o->boundSources().getOrAdd(p);
    o->listenerMap().getOrAdd(p);
    p->boundSources().getOrAdd(o);
    // The ring ends in an error, not a silent stop. The message comes first and the last entry
    // names p, where the store began.
    const std::vector<std::string> trail = lines(p->setAttr("ring", "1", true));
    ASSERT_GE(trail.size(), 2u);
    EXPECT_EQ(trail[0], "Attribute 'ring' is forwarded through too many bound objects.");
    EXPECT_EQ(trail.back(), "Sources/Core/CObject( 1500 ) // p");
    // A long chain below the limit is fine.
    std::vector<CObject*> chain{m_root};
    // With m_root included the chain has kMaxForwardDepth objects, so a change at the top crosses
    // kMaxForwardDepth - 1 links. The ring above stays in place but takes no part.
    for (int i = 0; i < CObject::kMaxForwardDepth - 1; ++i)
        chain.push_back(add(chain.back(), "n"));
    // Starts at 1 because m_root is the source; the others bind to their direct parent.
    for (size_t i = 1; i < chain.size(); ++i)
        set(chain[i], "v", "{*/^ v}");
    set(m_root, "v", "end");
    EXPECT_EQ(get(chain.back(), "v"), "end");
}

TEST_F(CAttrRefTest, LiteralTextIsNeverExpanded) {
    set(win, "secret", "s3cr3t");
    set(o, "name-shown", "{*/win title}");
    EXPECT_EQ(o->setAttrLiteral("title", "{/win secret}", true), nullptr); // on o itself
    EXPECT_EQ(get(o, "title"), "{/win secret}");
    EXPECT_TRUE(o->isLiteralAttr("title"));
    // Literal text that looks like a number or a boolean stays text.
    EXPECT_EQ(o->setAttrLiteral("n", "12", true), nullptr);
    // An ordinary store of "12" would have become kInt.
    EXPECT_EQ(type(o, "n"), CAttrValue::kText);

    // Forwarded to a bound object: still not expanded there.
    EXPECT_EQ(win->setAttrLiteral("title", "{/win secret}", true), nullptr);
    EXPECT_EQ(get(o, "name-shown"), "{/win secret}");
    EXPECT_TRUE(o->isLiteralAttr("name-shown"));

    // Copied by a reference: the copy is not scanned again.
    set(kid, "t", "[{/p.o title}]");
    EXPECT_EQ(get(kid, "t"), "[{/win secret}]");
    set(kid, "t", "{/p.o title}{/win secret}");
    // Scanning the inserted title again would have given "s3cr3ts3cr3t".
    EXPECT_EQ(get(kid, "t"), "{/win secret}s3cr3t");

    // A document store of the same text expands it, and drops the mark.
    set(o, "title", "{/win secret}");
    EXPECT_EQ(get(o, "title"), "s3cr3t");
    EXPECT_FALSE(o->isLiteralAttr("title"));
    // An ordinary store is forwarded as usual.
    set(win, "title", "{/win secret}!");
    EXPECT_EQ(get(o, "name-shown"), "s3cr3t!");
}

TEST_F(CAttrRefTest, ExpansionIsBounded) {
    set(o, "a", "x");
    std::string many;
    // Four more references than there are passes, and a pass replaces one reference.
    for (int i = 0; i < CObject::kMaxExpansionPasses + 4; ++i)
        many += "{a}";
    m_log.clear();
    ASSERT_EQ(o->setAttr("t", many.c_str(), true), nullptr);
    // The last references go first; four stay as they are.
    EXPECT_EQ(get(o, "t"), "{a}{a}{a}{a}" + std::string(CObject::kMaxExpansionPasses, 'x'));
    ASSERT_EQ(m_log.count(), 1);
    EXPECT_EQ(text(m_log.line(0)), "Reference expansion stopped at the pass limit: attribute \"t\" // p.o");

    // The text starts at 50 characters and grows by 7995 with each "{big}" replaced, so all ten
    // would reach 80000.
    std::string big(8000, 'y');
    set(o, "big", big.c_str());
    std::string tenTimes;
    for (int i = 0; i < 10; ++i)
        tenTimes += "{big}";
    m_log.clear();
    ASSERT_EQ(o->setAttr("t", tenTimes.c_str(), true), nullptr);
    EXPECT_LE(get(o, "t").size(), size_t(CObject::kMaxExpandedLength));
    // Expansion works from the end, so the first reference is among those left over.
    EXPECT_EQ(get(o, "t").substr(0, 5), "{big}"); // stopped before going past the limit
    ASSERT_EQ(m_log.count(), 1);
    EXPECT_EQ(text(m_log.line(0)), "Reference expansion stopped at the length limit: attribute \"t\" // p.o");
}

TEST_F(CAttrRefTest, HandlerAndListenerErrorsCarryTheirTrail) {
    // The trail reads from the failure outwards: the message without its "@id" prefix, the place
    // and number given to makeError, then the callers up to the store.
    EXPECT_EQ(lines(o->setAttr("bad", "1", true)),
              (std::vector<std::string>{"handler failed", "Tests/Core/CAttrRefTest( 7 )",
                                        "Sources/Core/CObject( 1789 ) // p.o", "Sources/Core/CObject( 1499 ) // p.o"}));
    EXPECT_EQ(lines(o->setAttrInt("bad", 3, true)),
              (std::vector<std::string>{"handler failed", "Tests/Core/CAttrRefTest( 7 )",
                                        "Sources/Core/CObject( 1789 ) // p.o", "Sources/Core/CObject( 1866 ) // p.o",
                                        "Sources/Core/CObject( 1229 ) // p.o"}));
    // A failing handler does not roll the value back.
    EXPECT_EQ(o->getIntAttr("bad"), 3); // stays stored

    // Bound with handlers deferred (the handler fails on every value).
    ASSERT_EQ(o->setAttr("bad", "{*/win source}", false), nullptr);
    ASSERT_EQ(kid->setAttr("bad", "{*/win other}", false), nullptr);
    // The listener p.o appears before win because the error starts in the listener's handler and
    // passes back to the source's store.
    EXPECT_EQ(lines(win->setAttrDouble("source", 2.5, true)),
              (std::vector<std::string>{"handler failed", "Tests/Core/CAttrRefTest( 7 )",
                                        "Sources/Core/CObject( 1789 ) // p.o", "Sources/Core/CObject( 1398 ) // p.o",
                                        "Sources/Core/CObject( 906 ) // p.o", "Sources/Core/CObject( 1835 ) // win",
                                        "Sources/Core/CObject( 1867 ) // win", "Sources/Core/CObject( 1212 ) // win"}));
    // setAttr ends its trail with 1500 when forwarding fails, but with 1499 when the object's own
    // handler does, as in the first check.
    EXPECT_EQ(lines(win->setAttr("other", "x", true)).back(), "Sources/Core/CObject( 1500 ) // win");
}

TEST_F(CAttrRefTest, DeferredHandlersQueueOnce) {
    ASSERT_EQ(o->setAttr("h", "1", false), nullptr);
    ASSERT_EQ(o->setAttr("h", "2", false), nullptr);
    ASSERT_EQ(o->setAttrInt("h", 3, false), nullptr);
    EXPECT_TRUE(g_calls.empty());
    ASSERT_NE(o->deferredQueue(), nullptr);
    // No next link means the three stores share one queue entry.
    EXPECT_EQ(o->deferredQueue()->pendingLink(), nullptr);
    ASSERT_EQ(o->createChildren(), nullptr);
    // The queued handler reads the value when it runs, so it sees the last store, 3, and not 1 or
    // 2.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"p.o:3"}));
}
} // namespace c_attr_ref_test
