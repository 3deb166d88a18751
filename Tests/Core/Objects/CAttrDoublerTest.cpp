// The attribute doubler: targets resolved once at initialisation, the value
// forwarded as text to every target (also through a bound reference), and
// the errors of missing targets and failing target handlers.
#include "Core/Objects/CAttrDoubler.h"

#include "../EventTestSupport.h"

#include <algorithm>

namespace c_attr_doubler_test {
using namespace eventtest;

namespace {

// A target whose class handler of "checked" fails on the text "bad".
struct Checked : CObject {
    static CError onChecked(CObject*, CAttrValue* value) {
        const CString* text = value->toText();
        if (text && *text == CString("bad"))
            return makeError(nullptr, "Tests/Core/Checked", 5, CString::empty(), "@id checked refused");
        return nullptr;
    }
    static void registerChecked(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        record->attrHandlerAt("checked") = &onChecked;
    }
};

template <CRegistrationFunction F>
CObjectClassRecord* recordOf() {
    static CObjectClassRecord* r = [] {
        auto* rec = new CObjectClassRecord();
        F(rec);
        return rec;
    }();
    return r;
}

class CAttrDoublerTest : public EventTree {
protected:
    void SetUp() override {
        EventTree::SetUp();
        // Test tags, so that a registry built elsewhere in the binary does
        // not decide which class the tag makes.
        if (!creatorRegistry().find("test:attr-doubler")) {
            ASSERT_EQ(CObject::registerCreator("test:attr-doubler", &CAttrDoubler::create,
                                               recordOf<&CAttrDoubler::registerEvents>()),
                      nullptr);
        }
        if (!creatorRegistry().find("test:checked")) {
            ASSERT_EQ(CObject::registerCreator("test:checked", &createObjectOf<Checked>,
                                               recordOf<&Checked::registerChecked>()),
                      nullptr);
        }
    }

    // Makes a doubler under `parent` the way a document does: attributes
    // stored first with their handlers queued, then init and the queued
    // handlers. Returns the first error of the life cycle.
    CError makeDoubler(CAttrDoubler*& doubler, CObject* parent, const char* target, const char* attr,
                       const char* value = nullptr) {
        CObject* made = add(parent, "attr-doubler", "test:attr-doubler");
        doubler = static_cast<CAttrDoubler*>(made);
        if (target)
            doubler->setAttrLiteral("target", target, false).drop();
        if (attr)
            doubler->setAttrLiteral("attr", attr, false).drop();
        if (value)
            doubler->setAttr("value", value, false).drop();
        if (CError e = doubler->init())
            return e;
        return doubler->createChildren();
    }
};

TEST_F(CAttrDoublerTest, ForwardsTheValueAsTextToEveryTarget) {
    CObject* a = add(root, "a", "core:object");
    CObject* b = add(add(root, "panel", "core:object"), "b", "core:object");
    CAttrDoubler* d = nullptr;
    // Two spaces between the paths and spaces at both ends separate nothing;
    // a duplicate path is a second target.
    ASSERT_EQ(makeDoubler(d, root, "  a  panel.b a ", "title", "first"), nullptr);
    ASSERT_EQ(d->targets().count(), 3);
    EXPECT_EQ(d->targets()[2], a);
    EXPECT_EQ(a->getAttr("title"), CString("first")) << "the queued handler reaches the targets";
    EXPECT_EQ(b->getAttr("title"), CString("first"));

    EXPECT_EQ(d->setAttrInt("value", 7, true), nullptr);
    EXPECT_EQ(a->getAttr("title"), CString("7"));
    EXPECT_EQ(d->setAttrDouble("value", 0.5, true), nullptr);
    EXPECT_EQ(b->getAttr("title"), CString("0.5000"));

    // Targets and attribute are fixed by init.
    d->setAttrLiteral("attr", "other", true).drop();
    d->setAttrLiteral("target", "panel", true).drop();
    EXPECT_EQ(d->setAttr("value", "again", true), nullptr);
    EXPECT_EQ(a->getAttr("title"), CString("again"));
    EXPECT_TRUE(a->getAttr("other").isEmpty());
}

TEST_F(CAttrDoublerTest, ABoundReferenceKeepsTheTargetsFollowingTheSource) {
    CObject* src = add(root, "src", "core:object");
    src->setAttr("height", "120", true).drop();
    CObject* bar = add(add(root, "list", "core:object"), "bar", "core:object");
    CAttrDoubler* d = nullptr;
    ASSERT_EQ(makeDoubler(d, bar, "^", "scroller-height", "{*/src height}"), nullptr);
    EXPECT_EQ(bar->getAttr("scroller-height"), CString("120"));
    EXPECT_EQ(src->setAttr("height", "240", true), nullptr);
    EXPECT_EQ(bar->getAttr("scroller-height"), CString("240"));
}

TEST_F(CAttrDoublerTest, LiteralTextIsForwardedLiterally) {
    // A "{secret}" in outside text must reach the targets as it is, whether
    // it was set on the doubler literally or came through a binding from a
    // literal source; program text is still expanded as before.
    root->setAttrLiteral("secret", "hidden", true).drop();
    CObject* a = add(root, "a", "core:object");
    CObject* src = add(root, "src", "core:object");
    src->setAttr("label", "start", true).drop();
    CAttrDoubler* direct = nullptr;
    ASSERT_EQ(makeDoubler(direct, root, "a", "title"), nullptr);
    CAttrDoubler* bound = nullptr;
    ASSERT_EQ(makeDoubler(bound, root, "a", "caption", "{*/src label}"), nullptr);
    EXPECT_EQ(a->getAttr("caption"), CString("start"));

    EXPECT_EQ(direct->setAttrLiteral("value", "{secret}", true), nullptr);
    EXPECT_EQ(a->getAttr("title"), CString("{secret}"));
    EXPECT_TRUE(a->isLiteralAttr("title"));

    EXPECT_EQ(src->setAttrLiteral("label", "{secret} 1.5", true), nullptr);
    EXPECT_EQ(a->getAttr("caption"), CString("{secret} 1.5"));
    EXPECT_TRUE(a->isLiteralAttr("caption"));

    EXPECT_EQ(direct->setAttr("value", "{secret}", true), nullptr);
    EXPECT_EQ(a->getAttr("title"), CString("hidden"));
    EXPECT_FALSE(a->isLiteralAttr("title"));
}

TEST_F(CAttrDoublerTest, InitialisationErrors) {
    add(root, "a", "core:object");
    add(root, "b", "core:object");
    struct Case {
        const char* target;
        std::vector<std::string> lines;
        int kept;
    };
    const Case cases[] = {
        {nullptr, {"No target objects specified.", "Sources/Core/CAttrDoubler( 20 ) // attr-doubler"}, 0},
        {"   ", {"No target objects specified.", "Sources/Core/CAttrDoubler( 20 ) // attr-doubler"}, 0},
        {"a nowhere b", {"Target object 'nowhere' not found.", "Sources/Core/CAttrDoubler( 32 ) // attr-doubler"}, 1},
        {"a\tb", {"Target object 'a\tb' not found.", "Sources/Core/CAttrDoubler( 32 ) // attr-doubler"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target ? c.target : "(absent)");
        CAttrDoubler* d = nullptr;
        CError e = makeDoubler(d, root, c.target, "title");
        EXPECT_EQ(lines(e), c.lines);
        e.drop();
        EXPECT_EQ(d->targets().count(), c.kept);
        EXPECT_TRUE(d->attributeName().isEmpty()) << "a failed init does not read attr";
        // Setting "value" without the attribute name forwards nothing and
        // succeeds; without targets it does nothing at all.
        EXPECT_EQ(d->setAttr("value", "x", true), nullptr);
        EXPECT_TRUE(root->findChild("a")->getAttr("title").isEmpty());
        CObject::releaseTree(d);
    }
}

TEST_F(CAttrDoublerTest, AFailingTargetHandlerStopsTheForwarding) {
    CObject* first = add(root, "first", "test:checked");
    add(root, "second", "test:checked");
    CObject* third = add(root, "third", "test:checked");
    CAttrDoubler* d = nullptr;
    ASSERT_EQ(makeDoubler(d, root, "first second third", "checked", "good"), nullptr);
    EXPECT_EQ(third->getAttr("checked"), CString("good"));

    CError e = d->setAttr("value", "bad", true);
    const std::vector<std::string> got = lines(e);
    e.drop();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], "checked refused");
    // The doubler's lines follow the target's trail; the setter adds its own
    // after them.
    auto at = std::find(got.begin(), got.end(), "Sources/Core/CAttrDoubler( 52 ) // attr-doubler");
    ASSERT_NE(at, got.end());
    ASSERT_NE(at + 1, got.end());
    EXPECT_EQ(*(at + 1), "Sources/Core/CAttrDoubler( 27 )");
    EXPECT_EQ(third->getAttr("checked"), CString("good")) << "targets after the failing one are not set";
    (void)first;
}

} // namespace
} // namespace c_attr_doubler_test
