/*
 * Checks how path texts resolve to objects, how they are described when nothing is found, and how
 * typed lookups and bridged release build on that. A path is read from a starting object, so the
 * same text can give different results from different nodes or trees. Each test gets a fresh
 * instance tree and a fresh shared tree, while the shared root pointer and the registered creators
 * are global and outlive a single object. Failed lookups return error lists, which are flattened
 * to strings for comparison.
 */
#include "Core/Objects/CObject.h"
#include "Core/Text/CErrorList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace c_object_path_test {
using namespace brm;

namespace {

// Casts each character to char, which is enough for the plain ASCII names and messages compared
// here.
std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

// Consumes the list: it is dropped once its texts are copied, so callers pass a call's result
// straight in. A null list, meaning success, gives an empty vector.
std::vector<std::string> lines(CError list) {
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->count(); ++i)
        out.push_back(text(*list->at(i)));
    list.drop();
    return out;
}

// The three types add no members; only their place in the hierarchy matters. MoreSpecial must pass
// as a Special, while Unrelated shares nothing with it but CObject.
struct Special : CObject {};
struct MoreSpecial : Special {};
struct Unrelated : CObject {};

// Two trees: an instance tree (root) and the shared tree (shared).
//   root: plugin{param-registry, control-surface, panel{knob{x}}}, ui{style,
//         color-swatch}, item, item#1, item#2
//   shared: audio{modMain}, project
class CObjectPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        CObject::registerBaseClassRecord();
        m_shared = new CObject();
        m_shared->setUpRoot();
        CObject::setSharedRoot(m_shared);
        m_root = new CObject();
        m_root->setUpRoot();

        plugin = add(m_root, "plugin");
        registry = add(plugin, "param-registry");
        surface = add(plugin, "control-surface");
        panel = add(plugin, "panel");
        knob = add(panel, "knob");
        x = add(knob, "x");
        ui = add(m_root, "ui");
        style = add(ui, "style");
        swatch = add(ui, "color-swatch");
        // Repeated names are told apart by an index: the first stays "item", the next two become
        // "item#1" and "item#2".
        items[0] = add(m_root, "item");
        items[1] = add(m_root, "item");
        items[2] = add(m_root, "item");
        audio = add(m_shared, "audio");
        modMain = add(audio, "modMain");
        project = add(m_shared, "project");
    }
    // The shared root pointer is cleared before its tree is released, so it never refers to an
    // object that is gone.
    void TearDown() override {
        CObject::releaseTree(m_root);
        CObject::setSharedRoot(nullptr);
        CObject::releaseTree(m_shared);
    }

    // A failed add is reported but does not stop the test; the caller then gets whatever addChild
    // left in child, which starts as null.
    static CObject* add(CObject* parent, const char* name) {
        CObject* child = nullptr;
        EXPECT_EQ(parent->addChild(child, "test:plain-path", name, false), nullptr);
        return child;
    }

    CObject* m_shared = nullptr;
    CObject* m_root = nullptr;
    // Borrowed pointers into the two trees, set anew by SetUp. A test that releases a node must
    // not use its pointer afterwards.
    CObject *plugin, *registry, *surface, *panel, *knob, *x, *ui, *style, *swatch, *items[3];
    CObject *audio, *modMain, *project;
};

} // namespace

TEST_F(CObjectPathTest, PathsResolveAndDescribe) {
    // described is checked even where expected is null. A path that breaks off is described as the
    // full name of the last object reached, a dot and the rest: "plugin.nothing.knob" stops at
    // plugin. "a.b.c" stops at the root, whose name is empty, which gives ".a.b.c".
    struct Case {
        CObject* from;
        const char* path;
        CObject* expected;
        const char* described;
    };
    CObject* const none = nullptr;
    // A leading dot starts at the object itself, each "^" climbs one level, and a bare name starts
    // at the root of the object's own tree. So "^^control-surface" goes from knob to panel to
    // plugin and then down, while "plugin.param-registry" fails from modMain, which lives in the
    // shared tree. "shared::" switches to that tree, and a slash discards what precedes it and
    // starts again at the instance root. A path that ends in one dot after a name finds nothing.
    const Case cases[] = {
        {knob, "", none, ""},
        {knob, ".", knob, "plugin.panel.knob"},
        {knob, "^", panel, "plugin.panel"},
        {knob, "^.", panel, "plugin.panel"},
        {knob, "^^control-surface", surface, "plugin.control-surface"},
        {knob, ".x", x, "plugin.panel.knob.x"},
        {knob, "plugin.param-registry", registry, "plugin.param-registry"},
        {modMain, "plugin.param-registry", none, ".plugin.param-registry"},
        {knob, "shared::audio.modMain", modMain, "audio.modMain"},
        {knob, "shared::", none, ""},
        {knob, "shared::.", m_shared, ""},
        {knob, "plugin.", none, ""},
        {knob, "plugin..", plugin, "plugin"},
        {knob, "..x", x, "plugin.panel.knob.x"},
        {knob, "shared::audio./ui.color-swatch", swatch, "ui.color-swatch"},
        {knob, ".x/ui.style", style, "ui.style"},
        {knob, "whatever/", none, ""},
        {m_root, "^", none, ""},
        {knob, "^^^^", none, ""},
        {knob, "plugin.nothing.knob", none, "plugin.nothing.knob"},
        {knob, "plugin.panel.knob.y", none, "plugin.panel.knob.y"},
        {knob, "a.b.c", none, ".a.b.c"},
        {knob, ".plan^.", panel, "plugin.panel"}, // a name cut by "^" is dropped
        {knob, "plan^ui.style", none, ""},        // above the root
        {knob, "item", items[0], "item"},
        {knob, "item#+0", items[0], "item"},
        {knob, "item#1", items[1], "item#1"},
        {knob, "item#+1", items[1], "item#1"},
        {knob, "item#-0", items[2], "item#2"},
        {knob, "item#-1", items[1], "item#1"},
        {knob, "item#-2", items[0], "item"},
        {knob, "item#5", none, ".item#5"},
        {knob, "item#+3", none, ".item#+3"},
        {knob, "item#-3", none, ".item#-3"},
        {knob, "item#", none, ".item#"},
        {knob, "item#zz", items[0], "item"},    // unreadable index counts as 0
        {knob, "item#+zz", items[0], "item"},   // unreadable step counts as 0
        {knob, "item#0x2", items[2], "item#2"}, // integer rule
    };
    for (const Case& c : cases) {
        // The failing row is identified by start and path; a start at the root prints as an empty
        // name.
        SCOPED_TRACE(std::string("from ") + text(c.from->fullName()) + " path '" + c.path + "'");
        EXPECT_EQ(c.from->resolvePath(c.path), c.expected);
        EXPECT_EQ(text(c.from->describePath(c.path)), c.described);
    }
}

TEST_F(CObjectPathTest, DescribeWithAMissingSharedTree) {
    // Without a shared tree there is no object to describe from, so even the unresolved remainder
    // is left out and the text is empty.
    CObject::setSharedRoot(nullptr);
    EXPECT_EQ(knob->resolvePath("shared::audio.modMain"), nullptr);
    EXPECT_EQ(text(knob->describePath("shared::audio.modMain")), "");
    // Put back for the last check, where audio is found and modAux is not, so the remainder
    // follows audio's full name.
    CObject::setSharedRoot(m_shared);
    // A missing name under the shared root: the root's empty full name.
    EXPECT_EQ(text(knob->describePath("shared::audio.modAux")), "audio.modAux");
}

TEST_F(CObjectPathTest, FindChildFollowsRemovalsAndIndexes) {
    // Remove the middle item: "+1" and "-0" now skip over the gap.
    CObject::releaseTree(items[1]);
    // Indexes 0 and 2 are left. "+1" steps to the second survivor, "-1" to the one before the
    // last, while the plain "#1" asks for that exact index and finds nothing.
    EXPECT_EQ(m_root->findChild("item#+1"), items[2]);
    EXPECT_EQ(m_root->findChild("item#-1"), items[0]);
    EXPECT_EQ(m_root->findChild("item#1"), nullptr);
    EXPECT_EQ(m_root->findChild("nothing"), nullptr);
    CObject* negative = nullptr;
    // When adding, "#-7" is a literal index and not a count from the end, so the siblings are now
    // -7, 0 and 2.
    ASSERT_EQ(m_root->addChild(negative, "test:plain-path", "item#-7", false), nullptr);
    EXPECT_EQ(m_root->findChild("item"), negative); // lowest index first
    EXPECT_EQ(m_root->findChild("item#-0"), items[2]);
}

TEST_F(CObjectPathTest, FindObjectCheckedErrors) {
    add(panel, "holder");
    // Gives out a known non-null address, so a pointer left alone can be told from one that was
    // set to null.
    Special sentinel;
    Special* out = &sentinel;
    // Not found: out untouched, FindError with the described path.
    EXPECT_EQ(lines(knob->findObjectChecked(out, "plugin.panel.missing.x")),
              (std::vector<std::string>{"Unable to find object 'plugin.panel.missing.x' ('plugin.panel.missing.x')",
                                        "Sources/Core/CObject( 684 ) // plugin.panel.knob"}));
    EXPECT_EQ(out, &sentinel);
    // Wrong class: out null, CastError.
    EXPECT_EQ(lines(knob->findObjectChecked(out, "^holder")),
              (std::vector<std::string>{"Incompatible type of object '^holder' ('plugin.panel.holder')",
                                        "Sources/Core/CObject( 693 ) // plugin.panel.knob"}));
    EXPECT_EQ(out, nullptr);
    // Untyped: any object.
    CObject* any = nullptr;
    EXPECT_EQ(knob->findObjectChecked(any, "shared::project"), nullptr);
    EXPECT_EQ(any, project);
}

// Typed objects attached through a creator registered for the test.
TEST_F(CObjectPathTest, TypedLookupsAcceptDerivedClasses) {
    static CObjectClassRecord* record = nullptr;
    // Creators stay registered after the test ends, so the guard keeps a repeated run in the same
    // process from registering the same names again. The record is kept for as long as the process
    // runs.
    if (!record) {
        record = new CObjectClassRecord();
        CObject::registerEvents(record);
        ASSERT_EQ(CObject::registerCreator("test:path-special", &createObjectOf<MoreSpecial>, record), nullptr);
        ASSERT_EQ(CObject::registerCreator("test:path-unrelated", &createObjectOf<Unrelated>, record), nullptr);
    }
    CObject* made = nullptr;
    ASSERT_EQ(panel->addChild(made, "test:path-special", "special", false), nullptr);
    CObject* other = nullptr;
    ASSERT_EQ(panel->addChild(other, "test:path-unrelated", "other", false), nullptr);

    Special* special = nullptr;
    EXPECT_EQ(knob->findObjectChecked(special, "^special"), nullptr);
    // The object was created as a MoreSpecial and is accepted where a Special is asked for.
    EXPECT_EQ(special, made);
    Unrelated* unrelated = nullptr;
    EXPECT_NE(lines(knob->findObjectChecked(unrelated, "^special")).size(), 0u);
    EXPECT_EQ(unrelated, nullptr);

    // By attribute.
    knob->attributes().setText("target", "^special");
    knob->attributes().setText("wrong", "^other");
    knob->attributes().setText("missing", "^gone");
    special = nullptr;
    EXPECT_EQ(knob->findObjectByAttr(special, "target", true), nullptr);
    EXPECT_EQ(special, made);
    EXPECT_EQ(lines(knob->findObjectByAttr(special, "wrong", true)),
              (std::vector<std::string>{
                  "Name attribute 'wrong' refers to object '^other' ('plugin.panel.other') of incompatible type.",
                  "Sources/Core/CObject( 774 ) // plugin.panel.knob"}));
    EXPECT_EQ(special, nullptr);
    // Points out at a known object again, so that the next check can tell an untouched pointer
    // from a cleared one.
    special = reinterpret_cast<Special*>(made);
    EXPECT_EQ(lines(knob->findObjectByAttr(special, "missing", false)),
              (std::vector<std::string>{
                  "Name attribute 'missing' refers to a non-existent object '^gone' ('plugin.panel.gone')",
                  "Sources/Core/CObject( 765 ) // plugin.panel.knob"}));
    EXPECT_EQ(special, made); // a failed find leaves out alone
    // The last argument says whether the attribute must be present. An absent optional one
    // succeeds with a null result and an absent required one is an error, but a path that leads
    // nowhere fails even when the attribute is optional, as "missing" showed.
    EXPECT_EQ(knob->findObjectByAttr(special, "absent", false), nullptr);
    EXPECT_EQ(special, nullptr);
    special = reinterpret_cast<Special*>(made);
    EXPECT_EQ(lines(knob->findObjectByAttr(special, "absent", true)),
              (std::vector<std::string>{"Object name attribute 'absent' cannot be empty.",
                                        "Sources/Core/CObject( 754 ) // plugin.panel.knob"}));
    EXPECT_EQ(special, nullptr);
    // Ancestors are not consulted for the attribute.
    panel->attributes().setText("up", "^special");
    EXPECT_EQ(knob->findObjectByAttr(special, "up", false), nullptr);
    EXPECT_EQ(special, nullptr);
}

TEST_F(CObjectPathTest, ReleaseChildBridgedResolvesTheSender) {
    CAttrList args;
    args.setText("sender", "plugin.panel.knob");
    // The object to release is named by "sender", a path read here from the root. Its child x goes
    // with it.
    EXPECT_EQ(m_root->releaseChildBridged(&args), nullptr);
    EXPECT_EQ(m_root->resolvePath("plugin.panel.knob"), nullptr);
    EXPECT_EQ(panel->childCount(), 0);

    // A negative local index is taken as the exact name, not as a selector.
    CObject* neg = nullptr;
    ASSERT_EQ(m_root->addChild(neg, "test:plain-path", "item#-1", false), nullptr);
    // The siblings are now -1, 0, 1 and 2. Read as a selector, "item#-1" would mean the one before
    // the last and release items[1], so the checks below confirm that the other three are still
    // there.
    args.setText("sender", "item#-1");
    EXPECT_EQ(m_root->releaseChildBridged(&args), nullptr);
    EXPECT_EQ(m_root->findChild("item#1"), items[1]);
    EXPECT_EQ(m_root->findChild("item#2"), items[2]);
    EXPECT_EQ(m_root->findChild("item"), items[0]);
    // Left are plugin, ui and the three original items.
    EXPECT_EQ(m_root->childCount(), 5);

    // The handler never releases its own object or one above it.
    args.setText("sender", "plugin");
    // plugin is the parent of registry, so the request is ignored and still reported as success.
    EXPECT_EQ(registry->releaseChildBridged(&args), nullptr);
    EXPECT_EQ(m_root->findChild("plugin"), plugin);
    args.setText("sender", "nothing.here");
    // A sender that names no object is no error either.
    EXPECT_EQ(m_root->releaseChildBridged(&args), nullptr);
}
} // namespace c_object_path_test
