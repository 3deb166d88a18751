// The parameter group selector in a test editor whose bridges talk to the
// audio side over the real message link: the group a list value stands for,
// selection among the active groups, the document's order of set-up (the
// request announced before the list exists, checked again in initChilds),
// the write to and the echo from "ui-param-group", and the re-checks on a
// changed list and on the client's group-count notice.
#include "../UIParamTestSupport.h"

#include "UI/Params/CValueList.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace brm::uiparamtest {
namespace c_param_group_selector_test {
namespace {

using Attrs = std::vector<std::pair<const char*, const char*>>;

/// Logs "<event>" or "<event> <index>" of what it listens to.
class IndexRecorder : public CObject {
public:
    static CError record(CObject*, CAttrList* args) {
        std::string line = text(args->getText("event-name"));
        if (args->findValue("index"))
            line += " " + std::to_string(args->getInt("index"));
        heard().push_back(line);
        return nullptr;
    }
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        CEventHandlerEntry& e = record->eventHandlerAt("record");
        e.handler = nullptr;
        e.handlerWithArgs = &IndexRecorder::record;
        e.takesArguments = 1;
    }
};

/// Gives `list` these values (announced with "values-changed").
Lines setValuesOf(CValueList* list, const std::vector<const char*>& texts) {
    CStringPtrArray values;
    for (const char* t : texts)
        values.add(CString(t));
    return takeLines(list->setValues(values));
}

class GroupSelectorTest : public UIParamTree {
protected:
    IndexRecorder* indexRecorder = nullptr;

    void SetUp() override {
        UIParamTree::SetUp();
        registerWithRecord("test:param-group-selector", &CParamGroupSelector::create,
                           &CParamGroupSelector::registerEvents);
        registerWithRecord("test:value-list", &CValueList::create, &CValueList::registerEvents);
        registerWithRecord("test:index-recorder", &createObjectOf<IndexRecorder>, &IndexRecorder::registerEvents);
        CAudioParamInfo sel;
        floatInfo(sel, "sel", "0");
        sel.setVisualName("Group");
        defined("audio.sel", sel);
        indexRecorder = static_cast<IndexRecorder*>(add(ui, "index-recorder", "test:index-recorder"));
    }

    /// A selector built in the document's order: attributes queued, init,
    /// the queued handlers, then the children ("ui-param-group" bound to
    /// `bridgeName` when given, then the list "active-groups-list" with
    /// `values` when given), then initChilds. The recorder hears its events
    /// from the start.
    CParamGroupSelector* selector(const char* name, const Attrs& attributes, const char* bridgeName,
                                  const std::vector<const char*>* values) {
        CObject* made = nullptr;
        EXPECT_EQ(takeLines(ui->addChild(made, CString("test:param-group-selector"), CString(name), false)), Lines{});
        auto* s = dynamic_cast<CParamGroupSelector*>(made);
        if (!s)
            return nullptr;
        indexRecorder->listenObject(s->fullName(), "group-change", "record");
        indexRecorder->listenObject(s->fullName(), "group-selector-ready", "record");
        s->setAttr("interface-client", "ui.interface-client", false).drop();
        s->setAttr("active-groups-list", ".active-groups-list", false).drop();
        for (const auto& [key, value] : attributes)
            s->setAttr(key, value, false).drop();
        EXPECT_EQ(takeLines(s->init()), Lines{});
        EXPECT_EQ(takeLines(s->createChildren()), Lines{});
        if (bridgeName)
            param(s, "ui-param-group", {{"bridge", bridgeName}});
        if (values) {
            auto* list = make<CValueList>(s, "test:value-list", "active-groups-list");
            EXPECT_EQ(setValuesOf(list, *values), Lines{});
        }
        EXPECT_EQ(takeLines(s->initChilds()), Lines{});
        return s;
    }

    CValueList* listOf(CParamGroupSelector* s) {
        return dynamic_cast<CValueList*>(s->resolvePath(".active-groups-list"));
    }
    void setList(CParamGroupSelector* s, const std::vector<const char*>& values) {
        EXPECT_EQ(setValuesOf(listOf(s), values), Lines{});
    }
    void select(CParamGroupSelector* s, int32_t index) { EXPECT_EQ(takeLines(s->selectGroup(index)), Lines{}); }
};

TEST(GroupSelectorValues, TheTextAfterTheLastSemicolonNamesTheGroupFromOne) {
    struct Case {
        const char* value;
        int32_t group;
    };
    const Case cases[] = {
        {"A;1", 0},
        {"B;3", 2},
        {"plain", 0},
        {"", 0},
        {";0", -1},
        {";x", -1},
        {";", -1},
        {";-1", -1},
        {"a;b;2", 1},
        {"a;2;b", -1},
        {";0x10", 15},
        {"L;#A", 9},
        {"L;$2", 1},
        {"L; 2", -1},
        {"L;2 ", -1},
        {"L;2.0", -1},
        {"L;2147483647", 2147483646},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CParamGroupSelector::groupOfValue(CString(c.value)), c.group) << c.value;
}

TEST_F(GroupSelectorTest, ARequestIsSelectedAmongTheActiveGroups) {
    const std::vector<const char*> ab = {"A;1", "B;3"};
    CParamGroupSelector* s = selector("sel", {}, nullptr, &ab);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(takeHeard(), Lines{"group-selector-ready"});
    struct Case {
        int32_t requested;
        int32_t selected;
    };
    // Groups 0 and 2 are active; -1 is taken without looking at the list.
    const Case cases[] = {{2, 2}, {1, 0}, {-1, -1}, {7, 0}, {2, 2}, {-5, -5}, {0, 0}};
    int32_t current = s->currentIndex();
    for (const Case& c : cases) {
        select(s, c.requested);
        EXPECT_EQ(s->currentIndex(), c.selected) << c.requested;
        EXPECT_EQ(s->requestedIndex(), c.requested);
        const Lines expected = c.selected == current ? Lines{} : Lines{"group-change " + std::to_string(c.selected)};
        EXPECT_EQ(takeHeard(), expected) << c.requested;
        current = c.selected;
    }

    // Not found: the first group the list names, which need not be 0.
    setList(s, {"x;0", "C;3", "A;1"});
    select(s, 5);
    EXPECT_EQ(s->currentIndex(), 2);
    // Empty lists and lists of values that stand for no group give 0.
    for (const std::vector<const char*>& values :
         {std::vector<const char*>{}, std::vector<const char*>{";0", ";x", "L;-3"}}) {
        setList(s, values);
        select(s, 5);
        EXPECT_EQ(s->currentIndex(), 0);
        select(s, -1);
        EXPECT_EQ(s->currentIndex(), -1);
    }
    setList(s, {"no number here"});
    select(s, 3);
    EXPECT_EQ(s->currentIndex(), 0);
}

TEST_F(GroupSelectorTest, TheDocumentsRequestIsAnnouncedBeforeTheListAndCheckedInInitChilds) {
    const std::vector<const char*> ab = {"A;1", "B;3"};
    CParamGroupSelector* s = selector("sel", {{"group-index", "1"}}, nullptr, &ab);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(takeHeard(), (Lines{"group-change 1", "group-change 0", "group-selector-ready"}));
    EXPECT_EQ(s->requestedIndex(), 1);
    EXPECT_EQ(s->linkedList(), listOf(s));
    EXPECT_EQ(text(s->linkedClient()->fullName()), "ui.interface-client");

    // The attribute later: text that is no integer selects 0.
    EXPECT_EQ(takeLines(s->setAttr("group-index", "2", true)), Lines{});
    EXPECT_EQ(takeLines(s->setAttr("group-index", "abc", true)), Lines{});
    EXPECT_EQ(takeHeard(), (Lines{"group-change 2", "group-change 0"}));

    // Without a list every request stands; a request equal to the current
    // index sends nothing.
    CParamGroupSelector* bare = selector("bare", {{"group-index", "-1"}}, nullptr, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(takeHeard(), (Lines{"group-change -1", "group-selector-ready"}));
    select(bare, 9);
    select(bare, 9);
    EXPECT_EQ(takeHeard(), Lines{"group-change 9"});
}

TEST_F(GroupSelectorTest, AShrinkingGroupCountMovesToTheFirstGroupAndBackWithoutAParameter) {
    const std::vector<const char*> abc = {"A;1", "B;2", "C;3"};
    CParamGroupSelector* s = selector("sel", {{"group-index", "2"}}, nullptr, &abc);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->currentIndex(), 2);
    takeHeard();
    setList(s, {"A;1", "B;2"});
    EXPECT_EQ(s->currentIndex(), 0);
    EXPECT_EQ(s->requestedIndex(), 2);
    setList(s, {"A;1", "B;2", "C;3"});
    EXPECT_EQ(s->currentIndex(), 2);
    EXPECT_EQ(takeHeard(), (Lines{"group-change 0", "group-change 2"}));

    // The client's notice of a new group count checks the request against
    // the list as it is now: here a list that appeared after the request.
    CParamGroupSelector* late = selector("late", {{"active-groups-list", "ui.late-list"}}, nullptr, nullptr);
    ASSERT_NE(late, nullptr);
    select(late, 4);
    EXPECT_EQ(late->currentIndex(), 4);
    auto* list = make<CValueList>(ui, "test:value-list", "late-list");
    EXPECT_EQ(setValuesOf(list, {"B;2"}), Lines{});
    EXPECT_EQ(late->currentIndex(), 4);
    takeHeard();
    EXPECT_EQ(takeLines(client->notify("update-group-count")), Lines{});
    EXPECT_EQ(late->currentIndex(), 1);
    EXPECT_EQ(takeHeard(), Lines{"group-change 1"});
    // From now on the list's own changes reach the selector too.
    EXPECT_EQ(setValuesOf(list, {"B;2", "D;5"}), Lines{});
    EXPECT_EQ(late->currentIndex(), 4);
    // A list released on its own is no longer consulted.
    CObject::releaseTree(list);
    select(late, 6);
    EXPECT_EQ(late->currentIndex(), 6);
}

TEST_F(GroupSelectorTest, SelectionsAreWrittenToTheGroupParameterAndItsChangesSelect) {
    bridge("sel-bridge", "audio.sel");
    const std::vector<const char*> abc = {"A;1", "B;2", "C;3"};
    CParamGroupSelector* s = selector("sel", {{"group-index", "0"}}, "ui.sel-bridge", &abc);
    ASSERT_NE(s, nullptr);
    CUIParam* p = dynamic_cast<CUIParam*>(s->resolvePath(".ui-param-group"));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(s->isActive());
    EXPECT_EQ(s->activeRegisteredUIParam(s->registrationId()), p);
    EXPECT_EQ(takeHeard(), Lines{"group-selector-ready"});
    EXPECT_EQ(takeCommands(), Lines{});

    // A selection goes to the audio side once; its echo ends at the current
    // index.
    select(s, 2);
    EXPECT_EQ(takeCommands(), Lines{"change-param"});
    EXPECT_EQ(audioGroup("audio.sel", 0), std::vector<double>{2.0});
    EXPECT_EQ(takeHeard(), Lines{"group-change 2"});
    EXPECT_EQ(takeCommands(), Lines{});
    // The current index again: nothing sent, nothing written.
    select(s, 2);
    EXPECT_EQ(takeCommands(), Lines{});

    // The parameter at 1.5 (undo, a preset, automation): group 2 after the
    // check, halves away from zero.
    select(s, 0);
    pump();
    takeHeard();
    takeCommands();
    const double half[4] = {1.5};
    p->setPlainValue(0, half, -1);
    pump();
    EXPECT_EQ(s->currentIndex(), 2);
    EXPECT_EQ(takeCommands(), (Lines{"change-param", "change-param"}));
    EXPECT_EQ(audioGroup("audio.sel", 0), std::vector<double>{2.0});
    EXPECT_EQ(takeHeard(), Lines{"group-change 2"});
    // A group the list does not hold selects the first group, and writes it;
    // a negative value stands as it is.
    struct Case {
        double value;
        int32_t selected;
    };
    const Case cases[] = {{7.4, 0}, {-2.5, -3}, {2.4999, 2}, {1e12, 0}};
    for (const Case& c : cases) {
        const double v[4] = {c.value};
        p->setPlainValue(0, v, -1);
        pump();
        EXPECT_EQ(s->currentIndex(), c.selected) << c.value;
        EXPECT_EQ(audioGroup("audio.sel", 0), std::vector<double>{double(c.selected)}) << c.value;
    }

    // With the parameter the request follows the written group: after a
    // shrink the selection stays on the first group.
    select(s, 2);
    pump();
    setList(s, {"A;1", "B;2"});
    pump();
    EXPECT_EQ(s->currentIndex(), 0);
    EXPECT_EQ(s->requestedIndex(), 0);
    setList(s, {"A;1", "B;2", "C;3"});
    pump();
    EXPECT_EQ(s->currentIndex(), 0);

    // An inactive parameter is neither written nor followed.
    takeCommands();
    EXPECT_EQ(takeLines(p->setAttr("element", "-1", true)), Lines{});
    EXPECT_FALSE(s->isActive());
    select(s, 1);
    EXPECT_EQ(s->currentIndex(), 1);
    EXPECT_EQ(takeCommands(), Lines{});
}

} // namespace
} // namespace c_param_group_selector_test
} // namespace brm::uiparamtest
