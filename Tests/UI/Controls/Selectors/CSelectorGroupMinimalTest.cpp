// The minimal group selector: visibility from "is-min-infrastructure", the
// hint built from the channel list, the announcement to the value selector
// (once per group and position) and the groups pop-up choices apply.
#include "UI/Controls/Selectors/CSelectorGroupMinimal.h"

#include "UI/Params/CParamGroupSelector.h"

#include "../GroupControlsTestSupport.h"

#include <string>
#include <vector>

namespace brm::test {
namespace c_selector_group_minimal_test {
namespace {

class SelectorGroupMinimalTest : public GroupControlsFixture {
protected:
    CParamGroupSelector& groupsel() {
        return *dynamic_cast<CParamGroupSelector*>(editor->resolvePath(CString("ui.groupsel")));
    }
    CSelectorGroupMinimal* makeMinimal(const char* name, const char* hint = "Channels: %s") {
        return makeFrom<CSelectorGroupMinimal>("t:minimal", name, {{"hint", hint}});
    }
    static RecordingArray& valueSelector(CSelectorGroupMinimal* m) {
        return *dynamic_cast<RecordingArray*>(m->resolvePath(CString(".value-selector")));
    }
    static std::vector<std::string> takeResults(CSelectorGroupMinimal* m) {
        std::vector<std::string> out = valueSelector(m).results;
        valueSelector(m).results.clear();
        return out;
    }
    static void ok(CError e) {
        EXPECT_EQ(e, nullptr) << (e ? errorLines(e)[0] : "");
        e.drop();
    }
    static std::string hint(CObject* o) { return narrow(o->getAttr(CString("hint"))); }
};

TEST_F(SelectorGroupMinimalTest, ShownOnlyInTheMinimalLayout) {
    CSelectorGroupMinimal* m = makeMinimal("m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getIntAttr(CString("is-hidden")), 0);
    ok(m->setAttr(CString("is-min-infrastructure"), CString("false"), true));
    EXPECT_EQ(m->getIntAttr(CString("is-hidden")), 1);
    ok(m->setAttr(CString("is-min-infrastructure"), CString("true"), true));
    EXPECT_EQ(m->getIntAttr(CString("is-hidden")), 0);
}

TEST_F(SelectorGroupMinimalTest, TheHintListsTheChannels) {
    struct Case {
        const char* pattern;
        std::vector<std::string> channels;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Plain", {"A"}, "Plain"},
        {"%s|%s", {"A", "B"}, "A, B|A, B"},
        {"Ch: %s", {"%s", "B"}, "Ch: %s, B"},
        {"Ch: %s", {"{title}"}, "Ch: {title}"},
        {"Ch: %s", {}, "Ch: N/A"},
        {"Ch: %s", {""}, "Ch: N/A"},
        {"Ch: %s", {"", ""}, "Ch: , "},
    };
    int n = 0;
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(setList("channels", c.channels));
        CSelectorGroupMinimal* m = makeMinimal(("m" + std::to_string(n++)).c_str(), c.pattern);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(hint(m), c.expected) << c.pattern;
    }
    // The list's "values-changed" rebuilds it.
    CSelectorGroupMinimal* m = makeMinimal("follow");
    ASSERT_NO_FATAL_FAILURE(setList("channels", {"L", "R"}));
    EXPECT_EQ(hint(m), "Channels: L, R");
}

TEST_F(SelectorGroupMinimalTest, AnnouncesOncePerGroupAndSelectsIt) {
    ASSERT_NO_FATAL_FAILURE(setList("groups", {"A;1", "B;3", "C;5"}));
    CSelectorGroupMinimal* m = makeMinimal("m");
    ASSERT_NE(m, nullptr);
    // The first announcement after initChilds always goes out.
    EXPECT_EQ(takeResults(m), (std::vector<std::string>{"0 ;0"}));
    ok(m->applyGroup(2));
    EXPECT_EQ(takeResults(m), (std::vector<std::string>{"1 ;2"}));
    EXPECT_EQ(groupsel().currentIndex(), 2);
    ok(m->applyGroup(2));
    EXPECT_EQ(takeResults(m), std::vector<std::string>{});
    // A group the list does not carry is announced at position 0.
    ok(m->applyGroup(3));
    EXPECT_EQ(takeResults(m), (std::vector<std::string>{"0 ;3"}));
    // The group selector's change arrives as "update".
    ok(groupsel().selectGroup(4));
    platform::Dispatcher::current().pump();
    EXPECT_EQ(takeResults(m), (std::vector<std::string>{"2 ;4"}));
}

TEST_F(SelectorGroupMinimalTest, PopupChoicesApplyTheGroupTheyName) {
    ASSERT_NO_FATAL_FAILURE(setList("groups", {"A;1", "B;3"}));
    CSelectorGroupMinimal* m = makeMinimal("m");
    ASSERT_NE(m, nullptr);
    struct Case {
        const char* text; // null: no argument
        int32_t group;
    };
    const std::vector<Case> cases = {{";3", 2}, {nullptr, 0}, {";x", -1}, {"7", 0}, {";", -1}, {"B;3", 2}};
    for (const Case& c : cases) {
        CAttrList args;
        args.setInt(CString("index"), 0);
        if (c.text)
            args.setText(CString("object-value-string"), CString(c.text));
        ok(m->runEvent(CString("popup-result"), &args));
        platform::Dispatcher::current().pump();
        EXPECT_EQ(m->lastGroup(), c.group) << (c.text ? c.text : "(none)");
        EXPECT_EQ(groupsel().currentIndex(), c.group) << (c.text ? c.text : "(none)");
    }
}

// With a real control array as the value selector: a choice in its pop-up
// list reaches the selector, the group is selected, and the announcement
// that comes back to the array is answered by nothing more.
TEST_F(SelectorGroupMinimalTest, AChoiceInARealControlArrayRoundTripsOnce) {
    ASSERT_NO_FATAL_FAILURE(setList("groups", {"A;1", "B;3", "C;5"}));
    auto* m = makeFrom<CSelectorGroupMinimal>("t:minimal-real", "m");
    ASSERT_NE(m, nullptr);
    auto* array = dynamic_cast<CControlArray*>(m->resolvePath(CString(".value-selector")));
    ASSERT_NE(array, nullptr);
    platform::Dispatcher::current().pump();
    EXPECT_EQ(array->getIntAttr(CString("object-value")), 0) << "the first announcement shows group 0";

    // The user picks "B;3" (entry 1) in the array's list.
    CAttrList choice;
    choice.setInt(CString("index"), 1);
    ok(array->runEvent(CString("popup-result"), &choice));
    platform::Dispatcher::current().pump();
    EXPECT_EQ(groupsel().currentIndex(), 2);
    EXPECT_EQ(m->lastGroup(), 2);
    EXPECT_EQ(array->getIntAttr(CString("object-value")), 1);

    // The group selector moving elsewhere brings the array along.
    ok(groupsel().selectGroup(4));
    platform::Dispatcher::current().pump();
    EXPECT_EQ(array->getIntAttr(CString("object-value")), 2);
    EXPECT_EQ(m->lastGroup(), 4);
    EXPECT_EQ(groupsel().currentIndex(), 4);
}

} // namespace
} // namespace c_selector_group_minimal_test
} // namespace brm::test
