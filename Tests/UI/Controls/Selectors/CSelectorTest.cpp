// The selector row base: building the row from a title list or a count,
// each button's children, rebuilds on "values-changed", selection from
// code, from "active-button" and from clicks, literal titles, creation
// failures, and the layout pass on request.
#include "SelectorTestSupport.h"

#include "UI/View/CViewBasePlacement.h"

#include <algorithm>

namespace c_selector_test {
namespace {

using namespace brm;
using namespace brm::test;

using SelectorTest = SelectorFixture;

// Selectors made by earlier cases stay under the root view until TearDown, so a later setTitles
// also rebuilds those that follow "ui.titles". Only the newest selector is checked in each pass.
TEST_F(SelectorTest, RowsBuildFromTheTitleListOrTheCount) {
    struct Case {
        const char* what;
        std::vector<std::string> list; // empty: no list named
        // The title is the entry up to the last occurrence of this whole string: "x;y;z" with ";"
        // gives "x;y", and "a::b::c" with "::" gives "a::b". An empty separator leaves the entry
        // uncut.
        const char* separator;
        const char* count;
        std::vector<std::string> titles;
        std::vector<std::string> realTitles;
    };
    const Case cases[] = {
        {"keys cut", {"A;1", "B;2"}, ";", "0", {"A", "B"}, {"A;1", "B;2"}},
        {"last separator", {"x;y;z"}, ";", "0", {"x;y"}, {"x;y;z"}},
        {"longer separator", {"a::b::c"}, "::", "0", {"a::b"}, {"a::b::c"}},
        {"empty separator", {"A;1"}, "", "0", {"A;1"}, {"A;1"}},
        {"no list", {}, ";", "3", {"?", "?", "?"}, {"?", "?", "?"}},
        {"negative count", {}, "", "-2", {}, {}},
        {"list wins over count",
         {"a", "b", "c", "d", "e"},
         "",
         "2",
         {"a", "b", "c", "d", "e"},
         {"a", "b", "c", "d", "e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case without a list leaves the shared list as the previous case filled it. The empty
        // "button-title-list" below is what makes the count decide.
        if (!c.list.empty())
            setTitles("titles", c.list);
        RecordingSelector* s = makeSelector({{"button-title-list", c.list.empty() ? "" : "ui.titles"},
                                             {"separator-char", c.separator},
                                             {"button-count", c.count}});
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(titles(*s), c.titles);
        EXPECT_EQ(titles(*s, "real-title"), c.realTitles);
        EXPECT_EQ(s->activeIndex(), -1); // the template's "-1"
    }
}

TEST_F(SelectorTest, ALongRowIsCutWithOneLogLine) {
    // Drops what start-up and loading have logged, so that the count below covers this creation
    // alone.
    log.clear();
    RecordingSelector* s = makeSelector({{"button-count", "2000"}});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->buttonCount(), CSelector::kMaxButtons);
    int cut = 0;
    // rfind with position 0 matches only at the start of a line, and each match adds 1. Two
    // matches would mean the cut was reported twice for one row.
    for (const std::string& line : logLines(log))
        cut += line.rfind("Selector row cut to 1024 buttons", 0) == 0;
    EXPECT_EQ(cut, 1);
}

TEST_F(SelectorTest, EachButtonCarriesItsIndexAndTheSevenCommands) {
    RecordingSelector* s = makeSelector({{"button-count", "2"},
                                         {"button-height", "30"},
                                         {"button-inner-border", "3 B4"},
                                         {"is-right-click-allowed", "true"}});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->buttonCount(), 2);
    // One expected command child: the event it listens for on the button, and the event it then
    // raises on the selector.
    struct Command {
        const char* name;
        const char* onEvent;
        const char* runEvent;
    };
    const Command commands[] = {
        {"cmd-release", "mouse-release", "button-released"},
        {"cmd-cancel", "mouse-cancel-r", "button-cancelled-r"},
        {"cmd-press-r", "mouse-press-r", "button-pressed-r"},
        {"cmd-release-r", "mouse-release-r", "button-released-r"},
        {"cmd-enter", "mouse-enter", "button-enter"},
        {"cmd-exit", "mouse-exit", "button-exit"},
        {"cmd-xbutton", "mouse-xbutton-release", "button-xbutton"},
    };
    for (int32_t i = 0; i < 2; ++i) {
        CView* b = s->buttonAt(i);
        // Sibling names must differ, so the second button gets "#1" after the shared name. Paths
        // built from fullName() depend on this.
        EXPECT_EQ(attr(b, "name"), i == 0 ? "button" : "button#1");
        EXPECT_EQ(attr(b, "placement"), "left");
        EXPECT_EQ(attr(b, "width"), "compact");
        EXPECT_EQ(attr(b, "height"), "30");
        EXPECT_EQ(attr(b, "inner-border"), "3 B4");
        EXPECT_TRUE(b->getBoolAttr(CString("is-right-click-allowed")));
        // Asks whether the attribute is present, not what it holds, so a "color" set to an empty
        // text would fail here as well.
        EXPECT_FALSE(b->attributes().contains(CString("color")));
        // Exactly the holder and the seven commands, in order.
        std::vector<std::string> names;
        for (CObject* child : b->children())
            names.push_back(attr(child, "name"));
        const std::vector<std::string> expected = {"label",      "run-event-params", "cmd-release",
                                                   "cmd-cancel", "cmd-press-r",      "cmd-release-r",
                                                   "cmd-enter",  "cmd-exit",         "cmd-xbutton"};
        EXPECT_EQ(names, expected);
        // The holder's single "param" child is how the selector learns which button was used: it
        // carries the attribute name "index" and this button's position.
        CObject* holder = b->resolvePath(CString(".run-event-params"));
        ASSERT_NE(holder, nullptr);
        ASSERT_EQ(holder->children().count(), 1);
        CObject* param = holder->resolvePath(CString(".param"));
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(attr(param, "attr"), "index");
        EXPECT_EQ(param->getIntAttr(CString("value")), i);
        // All seven commands of a button share one holder and one target, both given as full path
        // names. Only "cmd-xbutton" also forwards an argument of the mouse event, because the
        // position alone does not tell which extra button was used.
        for (const Command& c : commands) {
            CObject* command = b->resolvePath(CString((std::string(".") + c.name).c_str()));
            ASSERT_NE(command, nullptr) << c.name;
            EXPECT_EQ(attr(command, "on-event"), c.onEvent);
            EXPECT_EQ(attr(command, "run-event"), c.runEvent);
            EXPECT_EQ(attr(command, "run-event-target"), narrow(s->fullName()));
            EXPECT_EQ(attr(command, "run-event-params"), narrow(holder->fullName()));
            EXPECT_EQ(attr(command, "run-event-forward-params"), std::string(c.name) == "cmd-xbutton" ? "xbutton" : "")
                << c.name;
        }
    }
}

TEST_F(SelectorTest, RebuildsKeepThePositionWhileItsKeyStays) {
    setTitles("titles", {"A;1", "B;2"});
    RecordingSelector* s = makeSelector({{"button-title-list", "ui.titles"}, {"separator-char", ";"}});
    ASSERT_NE(s, nullptr);
    ok(s->setActiveButton(1, false));
    // The old view is only compared by address later, while its path is looked up. The address
    // test holds because the replaced button lives until the pump below, so a new one cannot take
    // its memory.
    CView* oldB = s->buttonAt(1);
    const CString oldName = oldB->fullName();
    s->calls.clear();

    // The same list again ("values-changed" all the same) and a rebuild
    // by event: new buttons, the position stays, no user call.
    setTitles("titles", {"A;1", "B;2"});
    EXPECT_NE(s->buttonAt(1), oldB);
    // This event replaces the buttons without any change to the list, so position 1 has to survive
    // two rebuilds in a row.
    ok(s->runEventNoArgs(CString("rebuild-buttons")));
    EXPECT_EQ(s->activeIndex(), 1);
    EXPECT_TRUE(s->userCalls().empty());
    EXPECT_EQ(activeFlags(*s), (std::vector<int>{0, 1}));

    // Another key at position 1: the first button, chosen as by the user.
    s->calls.clear();
    // "B;2" still exists but has moved to position 2. The selector compares the entry at the
    // active position and does not search for the old one, so the selection goes to 0 instead of
    // following B.
    setTitles("titles", {"A;1", "C;3", "B;2"});
    EXPECT_EQ(titles(*s), (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_EQ(s->userCalls(), std::vector<int32_t>{0});
    EXPECT_EQ(s->activeIndex(), 0);
    EXPECT_EQ(activeFlags(*s), (std::vector<int>{1, 0, 0}));

    // The old buttons go when the posted releases are delivered.
    EXPECT_NE(editor->resolvePath(oldName), nullptr);
    platform::Dispatcher::current().pump();
    EXPECT_EQ(editor->resolvePath(oldName), nullptr);
    int buttons = 0;
    // Counts views only, as the selector may have children of other kinds. The three are A, C and
    // B, with none left from the earlier rows.
    for (CObject* child : s->children())
        buttons += dynamic_cast<CView*>(child) != nullptr;
    EXPECT_EQ(buttons, 3);

    // A row shrunk below the active position falls back to the first
    // button; an emptied row ends with none active.
    ok(s->setActiveButton(2, false));
    s->calls.clear();
    setTitles("titles", {"A;1"});
    EXPECT_EQ(s->userCalls(), std::vector<int32_t>{0});
    EXPECT_EQ(s->activeIndex(), 0);
    s->calls.clear();
    // The fallback still asks for position 0 as the user. With no buttons that index lies outside
    // the row, so the active index ends as -1.
    setTitles("titles", {});
    EXPECT_EQ(s->buttonCount(), 0);
    EXPECT_EQ(s->userCalls(), std::vector<int32_t>{0});
    EXPECT_EQ(s->activeIndex(), -1);
    platform::Dispatcher::current().pump();
}

TEST_F(SelectorTest, SelectionFromCodeAttributeAndClick) {
    RecordingSelector* s = makeSelector({{"button-count", "3"}});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->activeIndex(), -1);
    EXPECT_EQ(activeFlags(*s), (std::vector<int>{0, 0, 0}));

    ok(s->setActiveButton(1, false));
    EXPECT_EQ(activeFlags(*s), (std::vector<int>{0, 1, 0}));
    // The current index changes nothing (a flag changed by hand stays).
    ok(s->buttonAt(0)->setAttrInt(CString("is-active"), 1, true));
    ok(s->setActiveButton(1, false));
    EXPECT_EQ(activeFlags(*s), (std::vector<int>{1, 1, 0}));
    // Outside the row: none active.
    ok(s->setActiveButton(7, false));
    // The flag set by hand on button 0 is cleared too, so a real change writes the flags of the
    // whole row and not just that of the button that was active.
    EXPECT_EQ(activeFlags(*s), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(s->activeIndex(), -1);

    // "active-button" selects without the user flag.
    s->calls.clear();
    ok(s->setAttr(CString("active-button"), CString("2"), true));
    EXPECT_EQ(s->calls, (std::vector<std::pair<int32_t, bool>>{{2, false}}));
    // Unreadable text counts as 0 here and selects the first button, whereas the same "abc" as the
    // "index" of "button-released" below gives -1.
    ok(s->setAttr(CString("active-button"), CString("abc"), true));
    EXPECT_EQ(s->activeIndex(), 0);

    // "button-released" reads "index" as decimal or hexadecimal.
    struct Release {
        const char* index;
        int32_t expected;
    };
    // Both "0x" and "#" introduce hexadecimal digits. A prefix with no digits, an empty text and a
    // missing argument all give -1, and the call is still made as the user's.
    for (const Release& r : {Release{"0x2", 2}, Release{"1", 1}, Release{"abc", -1}, Release{"#1", 1}, Release{"", -1},
                             Release{"0x", -1}, Release{"0", 0}, Release{nullptr, -1}}) {
        // Passing through 1 makes the step to -1 a real change whatever the previous case left
        // behind, so every case starts with no button active.
        ok(s->setActiveButton(1, false));
        ok(s->setActiveButton(-1, false));
        s->calls.clear();
        CAttrList args;
        // A null index leaves the argument out altogether, which is a different case from passing
        // an empty text.
        if (r.index)
            args.setText(CString("index"), CString(r.index));
        ok(s->runEvent(CString("button-released"), &args));
        ASSERT_EQ(s->calls.size(), 1u);
        EXPECT_EQ(s->calls[0], std::make_pair(r.expected, true)) << (r.index ? r.index : "(none)");
        EXPECT_EQ(s->activeIndex(), r.expected);
    }

    // A left release over button 1 reaches the selector through its
    // command; the right button, enter and exit select nothing.
    ok(s->setActiveButton(-1, false));
    s->calls.clear();
    // The path is "mouse-release" on the button, "cmd-release", then "button-released" on the
    // selector with index 1 from the holder, and finally setActiveButton(1, true).
    click(s->buttonAt(1));
    EXPECT_EQ(s->calls, (std::vector<std::pair<int32_t, bool>>{{1, true}}));
    EXPECT_EQ(activeFlags(*s), (std::vector<int>{0, 1, 0}));
    s->calls.clear();
    CAttrList args;
    // These events have commands too and do reach the selector, but none of them may end in
    // setActiveButton.
    for (const char* e : {"mouse-press-r", "mouse-release-r", "mouse-cancel-r", "mouse-enter", "mouse-exit"})
        ok(s->buttonAt(2)->runEvent(CString(e), &args));
    EXPECT_TRUE(s->calls.empty());
}

TEST_F(SelectorTest, InitialSelectionFollowsActiveButton) {
    RecordingSelector* bare = make<RecordingSelector>("t:selector-bare", {});
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->activeIndex(), 0); // missing: position 0
    EXPECT_EQ(activeFlags(*bare), (std::vector<int>{1, 0}));
    RecordingSelector* none = makeSelector({{"button-count", "2"}, {"active-button", "-1"}});
    EXPECT_EQ(none->activeIndex(), -1);
    RecordingSelector* second = makeSelector({{"button-count", "2"}, {"active-button", "1"}});
    EXPECT_EQ(activeFlags(*second), (std::vector<int>{0, 1}));
    // The initial selection is made as from code, so creating a selector must not look like a
    // choice by the user.
    EXPECT_TRUE(second->userCalls().empty());
}

TEST_F(SelectorTest, TitlesAreKeptAsText) {
    // Both entries have the form of attribute expressions. Evaluating them would replace the text,
    // so they must pass through the list, the button and its label unchanged.
    setTitles("titles", {"{/ x}", "{*/ui.local-data.ui-scale scale};9"});
    RecordingSelector* s = makeSelector({{"button-title-list", "ui.titles"}, {"separator-char", ";"}});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(titles(*s), (std::vector<std::string>{"{/ x}", "{*/ui.local-data.ui-scale scale}"}));
    EXPECT_EQ(titles(*s, "real-title")[1], "{*/ui.local-data.ui-scale scale};9");
    // The label receives the title through a further attribute, where it could still be evaluated,
    // so its text is checked separately.
    for (int32_t i = 0; i < 2; ++i) {
        CObject* label = s->buttonAt(i)->resolvePath(CString(".label"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(attr(label, "text"), titles(*s)[i]);
    }
}

TEST_F(SelectorTest, CreationFailuresStopTheRowCleanly) {
    // A missing button template.
    CError error = nullptr;
    // Passing an error pointer makes the helper hand the error over instead of failing the test.
    // The caller then has to drop it, after copying out the lines it needs.
    RecordingSelector* s = makeSelector({{"button-count", "2"}, {"button-tag", "t:nowhere"}}, &error);
    std::vector<std::string> lines = errorLines(error);
    error.drop();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Run-time template 't:nowhere' does not exist.");
    // The selector may be null after the failure. The fallback name works because the fixture
    // numbers its selectors from 0 and this is the first one made in the test.
    const std::string trail = "Sources/UI/Controls/CSelector( 230 ) // " + (s ? narrow(s->fullName()) : "ui.root.s0");
    EXPECT_NE(std::find(lines.begin(), lines.end(), trail), lines.end()) << lines[1];

    // The third button fails: the row keeps the two made, and later
    // selections and rebuilds work on them.
    setTitles("titles", {"a", "b", "boom", "d"});
    // "boom" stands at position 2, so buttons 0 and 1 exist when init fails and "d" is never
    // tried. The selector itself is still returned along with the error.
    s = makeSelector({{"button-title-list", "ui.titles"}, {"button-tag", "t:fail-button"}}, &error);
    ASSERT_NE(error, nullptr);
    error.drop();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->buttonCount(), 2);
    ok(s->setActiveButton(1, true));
    // The click shows that the commands of the surviving buttons are complete and still reach the
    // selector.
    click(s->buttonAt(0));
    EXPECT_EQ(s->activeIndex(), 0);
    // Without "boom" the rebuild succeeds. setTitles itself asserts that no error comes back.
    setTitles("titles", {"a", "b"});
    EXPECT_EQ(s->buttonCount(), 2);
    platform::Dispatcher::current().pump();
    ok(s->setActiveButton(3, false));
    EXPECT_EQ(s->activeIndex(), -1);
}

TEST_F(SelectorTest, UpdateAreaRunsTheLayoutPassNow) {
    RecordingSelector* s = makeSelector({{"button-count", "2"}});
    ASSERT_NE(s, nullptr);
    // The fixture fixes the UI scale at 1.0, so a width of 57 must come out as exactly 57.0.
    ok(s->buttonAt(1)->setAttr(CString("width"), CString("57"), true));
    EXPECT_TRUE(s->buttonAt(1)->area()->graph() != nullptr);
    // The dispatcher is not pumped between the change and the check, so the new width can only
    // come from this call.
    ok(s->updateArea());
    EXPECT_DOUBLE_EQ(s->buttonAt(1)->area()->totalRect().width, 57.0);
}

} // namespace
} // namespace c_selector_test
