// The group selector row: buttons follow the parameter group selector and
// select their group there, the caption, the extra mouse buttons' wrap and
// the right-button drive of an opposite selector.
#include "UI/Controls/Selectors/CSelectorGroup.h"

#include "UI/Params/CParamGroupSelector.h"

#include "../GroupControlsTestSupport.h"

#include <string>
#include <vector>

namespace brm::test {
namespace c_selector_group_test {
namespace {

class SelectorGroupTest : public GroupControlsFixture {
protected:
    CParamGroupSelector& groupsel() {
        return *dynamic_cast<CParamGroupSelector*>(editor->resolvePath(CString("ui.groupsel")));
    }
    std::string caption() { return title(editor->resolvePath(CString("ui.root.caption"))); }
    CSelectorGroup* makeSelector(const char* name, const char* opposite = "") {
        return makeFrom<CSelectorGroup>("t:selector-group", name, {{"group-selector-opposite", opposite}});
    }
    static void ok(CError e) {
        EXPECT_EQ(e, nullptr) << (e ? errorLines(e)[0] : "");
        e.drop();
    }
    static void raise(CSelectorGroup* s, const char* event, const char* name, const char* value) {
        CAttrList args;
        args.setText(CString(name), CString(value));
        ok(s->runEvent(CString(event), &args));
    }
    void select(int32_t group) {
        ok(groupsel().selectGroup(group));
        platform::Dispatcher::current().pump();
    }
};

TEST_F(SelectorGroupTest, AnEmptyListMakesNoButtonsAndKeepsTheCaption) {
    CSelectorGroup* s = makeSelector("s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->buttonCount(), 0);
    EXPECT_EQ(caption(), "Group");
    EXPECT_EQ(groupsel().currentIndex(), 0);
}

TEST_F(SelectorGroupTest, ButtonsAndTheGroupSelectorFollowEachOther) {
    ASSERT_NO_FATAL_FAILURE(setList("titles", {"A;1", "B;3", "C;5", "D;"}));
    CSelectorGroup* s = makeSelector("s");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->buttonCount(), 4);
    EXPECT_EQ(s->activeIndex(), 0);
    EXPECT_EQ(caption(), "Group");

    // A click selects the button's group.
    raise(s, "button-released", "index", "1");
    EXPECT_EQ(groupsel().currentIndex(), 2);
    // The group selector moves the row.
    select(4);
    EXPECT_EQ(s->activeIndex(), 2);
    // A group without a button leaves the row.
    select(3);
    EXPECT_EQ(s->activeIndex(), 2);
    // -1 is the group of a button without a number.
    select(-1);
    EXPECT_EQ(s->activeIndex(), 3);

    // Emptied with a button active: none active, group 0, "No groups".
    select(2);
    ASSERT_NO_FATAL_FAILURE(setList("titles", {}));
    EXPECT_EQ(s->buttonCount(), 0);
    EXPECT_EQ(s->activeIndex(), -1);
    EXPECT_EQ(groupsel().currentIndex(), 0);
    EXPECT_EQ(caption(), "No groups");
}

// A parameter group selector that answers a request for an inactive group
// with another group: the row follows the group it got, not the one clicked.
TEST_F(SelectorGroupTest, ASelectorThatSubstitutesAnotherGroupMovesTheRowToIt) {
    auto& sub = *dynamic_cast<CParamGroupSelector*>(editor->resolvePath(CString("ui.groupsel-sub")));
    ASSERT_NO_FATAL_FAILURE(setList("active", {"x;3", "y;5"}));
    ok(sub.selectGroup(4));
    platform::Dispatcher::current().pump();
    ASSERT_EQ(sub.currentIndex(), 4);
    ASSERT_NO_FATAL_FAILURE(setList("titles", {"A;1", "B;3", "C;5"}));
    CSelectorGroup* s = makeFrom<CSelectorGroup>("t:selector-group", "s", {{"group-selector", "ui.groupsel-sub"}});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->activeIndex(), 2) << "the row starts at the selector's group";

    // Group 0 is not active: the selector takes group 2, and the row its button.
    raise(s, "button-released", "index", "0");
    platform::Dispatcher::current().pump();
    EXPECT_EQ(sub.currentIndex(), 2);
    EXPECT_EQ(s->activeIndex(), 1);
    EXPECT_EQ(caption(), "Group");
    // An active group is kept as asked.
    raise(s, "button-released", "index", "2");
    platform::Dispatcher::current().pump();
    EXPECT_EQ(sub.currentIndex(), 4);
    EXPECT_EQ(s->activeIndex(), 2);
    // The list shrinking to one group moves the selector, and the row with it.
    ASSERT_NO_FATAL_FAILURE(setList("active", {"x;3"}));
    EXPECT_EQ(sub.currentIndex(), 2);
    EXPECT_EQ(s->activeIndex(), 1);
    // Group 0 again: the selector keeps group 2 and raises nothing; the row
    // goes back to group 2's button instead of showing group 0.
    raise(s, "button-released", "index", "0");
    platform::Dispatcher::current().pump();
    EXPECT_EQ(sub.currentIndex(), 2);
    EXPECT_EQ(s->activeIndex(), 1);
    EXPECT_EQ(caption(), "Group");
}

TEST_F(SelectorGroupTest, ExtraMouseButtonsStepAndWrap) {
    ASSERT_NO_FATAL_FAILURE(setList("titles", {"A;1", "B;2", "C;3"}));
    CSelectorGroup* s = makeSelector("s");
    ASSERT_NE(s, nullptr);
    struct Case {
        const char* xbutton;
        int32_t expected;
    };
    const std::vector<Case> cases = {{"2", 2}, {"1", 0}, {"1", 1}, {"0", 1}, {"abc", 1}, {"2", 0}, {"2", 2}};
    for (const Case& c : cases) {
        raise(s, "button-xbutton", "xbutton", c.xbutton);
        EXPECT_EQ(s->activeIndex(), c.expected) << c.xbutton;
        EXPECT_EQ(groupsel().currentIndex(), c.expected) << c.xbutton;
    }
}

TEST_F(SelectorGroupTest, TheRightButtonDrivesTheOppositeSelector) {
    ASSERT_NO_FATAL_FAILURE(setList("titles", {"A;1", "B;2", "C;3"}));
    CSelectorGroup* other = makeSelector("other");
    CSelectorGroup* s = makeSelector("s", "ui.root.other");
    ASSERT_NE(other, nullptr);
    ASSERT_NE(s, nullptr);
    auto pushed = [&] { return other->buttonAt(2)->getIntAttr(CString("is-temp-pushed")); };
    raise(s, "button-pressed-r", "index", "2");
    EXPECT_EQ(s->rightPressedIndex(), 2);
    EXPECT_EQ(pushed(), 1);
    raise(s, "button-exit", "index", "2");
    EXPECT_EQ(pushed(), 0);
    raise(s, "button-enter", "index", "1");
    EXPECT_EQ(pushed(), 0);
    raise(s, "button-enter", "index", "2");
    EXPECT_EQ(pushed(), 1);
    raise(s, "button-released-r", "index", "2");
    EXPECT_EQ(pushed(), 0);
    EXPECT_EQ(s->rightPressedIndex(), -1);
    EXPECT_EQ(other->activeIndex(), 2);
    platform::Dispatcher::current().pump();
    EXPECT_EQ(groupsel().currentIndex(), 2);
    EXPECT_EQ(s->activeIndex(), 2);

    // A path that names nothing: one debug line per use, nothing else.
    ok(s->setAttr(CString("group-selector-opposite"), CString("ui.root.nothing"), true));
    log.clear();
    raise(s, "button-pressed-r", "index", "0");
    EXPECT_EQ(other->buttonAt(0)->getIntAttr(CString("is-temp-pushed")), 0);
    ASSERT_EQ(log.count(), 1);
    EXPECT_EQ(narrow(log.line(0)), "Opposite group selector not found: ui.root.nothing // ui.root.s");
}

} // namespace
} // namespace c_selector_group_test
} // namespace brm::test
