// The state switch over test bridges: the "if" grammar and its messages, the
// declarations, the evaluation (rounding, groups, order, default state,
// stage), the attribute states, the re-created targets, the refused targets
// and re-entrant evaluations.
//
// Bridges: ui.x follows "audio.band" (group 0: 10, 11, 12), ui.y follows
// "audio.q" (group 0: 5). Values are set through the bridges, so they reach
// the switch as the audio side's echo does.
#include "UI/Params/CStateSwitch.h"

#include "../UIParamTestSupport.h"

#include "Core/Text/CDebugLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace brm::uiparamtest {
namespace c_state_switch_test {
namespace {

using Attrs = std::vector<std::pair<const char*, const char*>>;

/// An object whose attribute handler of "v" logs "v=<value>" and, while
/// `pokes` is above 0, asks the switch `poked` to evaluate (counting down).
class Flag : public CObject {
public:
    // The switch that Flag and Made ask to evaluate, or null for none. Both classes share it. It
    // outlives a test, so the fixture resets it in SetUp and clears it in TearDown.
    static CStateSwitch*& poked() {
        static CStateSwitch* s = nullptr;
        return s;
    }
    // How many requests are left, shared by Flag and Made. Each of them counts down before it
    // asks, so an evaluation that runs inside the request already sees the lower number.
    static int& pokes() {
        static int n = 0;
        return n;
    }
    // Logs first and asks second, so the log shows the order in which values were applied even
    // when a request follows. A value without text is logged as "v=?". An error of the requested
    // evaluation is handed back to whoever set the attribute.
    static CError onV(CObject*, CAttrValue* value) {
        const CString* t = value->toText();
        heard().push_back("v=" + (t ? text(*t) : std::string("?")));
        if (poked() && pokes() > 0) {
            --pokes();
            return poked()->handleUIParam(nullptr, 0, 0);
        }
        return nullptr;
    }
    // The base registration runs first, then "v" gets its handler. Only this attribute is logged,
    // so other attributes set on a Flag leave no line in heard().
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        record->attrHandlerAt("v") = &Flag::onV;
    }
};

/// An object made from a run-time template: logs "made" and, from its
/// initChilds, asks the switch `poked` to evaluate once per `pokes`.
class Made : public CObject {
public:
    // Asks only after the base initialisation has succeeded. The request still falls inside the
    // object's own initChilds, which is the moment when releasing the object again would do harm.
    CError initChilds() override {
        heard().push_back("made");
        if (CError error = CObject::initChilds())
            return error;
        if (Flag::poked() && Flag::pokes() > 0) {
            --Flag::pokes();
            heard().push_back("poke");
            return Flag::poked()->handleUIParam(nullptr, 0, 0);
        }
        return nullptr;
    }
};

// Builds the tree the tests share: bridges ui.x and ui.y, an object ui.flag that logs "v", and
// ui.holder.view as a target that can be re-created. Tests create a switch with begin, add
// declarations and parameters below it, and then call finish, because the declarations are read in
// initChilds.
class StateSwitchTest : public UIParamTree {
protected:
    CDebugLogCollector log;
    CDebugLogSink* previousSink = nullptr;
    CParamBridgeAudio* bx = nullptr;
    CParamBridgeAudio* by = nullptr;
    CObject* flag = nullptr;
    CObject* holder = nullptr;

    // The base SetUp comes first because it supplies ui. The old log sink is saved before it is
    // replaced, and the tags are registered before the templates and objects that name them. The
    // last call drops what was logged while the tree was built, so a test starts with nothing
    // heard.
    void SetUp() override {
        UIParamTree::SetUp();
        previousSink = debugLogSink();
        setDebugLogSink(&log);
        Flag::poked() = nullptr;
        Flag::pokes() = 0;
        registerWithRecord("test:state-switch", &CStateSwitch::create, &CObject::registerEvents);
        registerWithRecord("test:flag", &createObjectOf<Flag>, &Flag::registerEvents);
        registerTag("test:made", &createObjectOf<Made>);
        // Templates first, so they go last.
        tpl("ui:ui-param", "test:ui-param");
        // The tags that states may name, each making a Made, so every re-creation logs "made". A
        // tag that is not listed here, such as "ui:missing", has no template.
        for (const char* name : {"core:object", "ui:meter1", "ui:meter2", "ui:meter3", "ui:meter4", "ui:t1", "ui:t2"})
            tpl(name, "test:made");
        bx = bridge("x", "audio.band");
        by = bridge("y", "audio.q");
        flag = add(ui, "flag", "test:flag");
        holder = add(ui, "holder", "test:param-plain");
        add(holder, "view", "test:param-plain");
        takeHeard();
    }
    // The switch pointer is cleared before the tree is released, so no object can ask a switch
    // that is going. The log sink is put back only afterwards, because releasing the tree may
    // still write to the fixture's own log.
    void TearDown() override {
        Flag::poked() = nullptr;
        UIParamTree::TearDown();
        setDebugLogSink(previousSink);
    }

    /// A run-time template `name` under ui that makes objects of `tag`.
    void tpl(const char* name, const char* tag) {
        // The template is an ordinary child of ui, for example "tpl-ui:t1", and is entered in ui's
        // template table under the bare name "ui:t1". States find it by that table entry, not by
        // the child's name.
        CObject* t = add(ui, (std::string("tpl-") + name).c_str(), "template");
        t->setTemplateBody(nullptr, nullptr, CString(tag));
        ui->templates().getOrAdd(CString(name))->value = t;
    }

    /// A switch under ui, attributes stored and init and createChildren run,
    /// waiting for its children (decl, param) and finish.
    CStateSwitch* begin(const char* name, const Attrs& attributes) {
        // The steps keep the order a switch needs: add, store attributes, init, createChildren. A
        // result that is no CStateSwitch comes back as null from the cast.
        CObject* made = nullptr;
        EXPECT_EQ(takeLines(ui->addChild(made, CString("test:state-switch"), CString(name), false)), Lines{});
        for (const auto& [key, value] : attributes)
            EXPECT_EQ(takeLines(made->setAttr(CString(key), CString(value), false)), Lines{});
        EXPECT_EQ(takeLines(made->init()), Lines{});
        EXPECT_EQ(takeLines(made->createChildren()), Lines{});
        return dynamic_cast<CStateSwitch*>(made);
    }
    // The parent may be the switch or another declaration, which makes a nested state. The
    // declaration is a plain CObject that holds attributes; its mistakes come to light only in
    // finish.
    CObject* decl(CObject* parent, const char* name, const Attrs& attributes) {
        return make<CObject>(parent, "ui:state-data", name, attributes);
    }
    /// initChilds as the document reader runs it: stage 4 after success.
    Lines finish(CStateSwitch* s) {
        // A switch whose initChilds fails is not moved to the built stage, so later changes of its
        // parameters are ignored. The error lines are returned for the test to compare.
        Lines error = takeLines(s->initChilds());
        if (error.empty())
            s->setStage(CObject::kStageBuilt);
        return error;
    }

    /// Sets element `e` of group 0 of a bridge and lets the change arrive.
    void set(CParamBridgeAudio* b, double value, int32_t e = 0) {
        // Only the first component carries the value; the other three are 0. The switch sees the
        // change during pump, so any reaction has already happened when this returns.
        const double v[4] = {value};
        b->setPlainValue(0, e, v);
        pump();
    }

    /// The debug-log lines that start with `prefix` (and forgets all).
    Lines logged(const std::string& prefix) {
        // Empties the whole log, including lines that do not match. Two calls in a row with
        // different prefixes would leave nothing for the second.
        Lines out;
        for (int32_t i = 0; i < log.count(); ++i) {
            const std::string line = text(log.line(i));
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        }
        log.clear();
        return out;
    }
};

/// A state's groups as "name[index]=values | …", "!=" when negated.
std::string dump(const CStateSwitchState& state) {
    // Writes the parsed form, with the index always shown, so different spellings can be compared.
    // For example "ui.x=1&ui.y=2|ui.y=3" gives "ui.x[0]=1 & ui.y[0]=2 | ui.y[0]=3".
    std::string out;
    for (int32_t g = 0; g < state.groups.count(); ++g) {
        if (g)
            out += " | ";
        const CStateSwitchGroup& group = *state.groups[g];
        for (int32_t c = 0; c < group.conditions.count(); ++c) {
            const CStateSwitchCondition& k = *group.conditions[c];
            if (c)
                out += " & ";
            out += text(k.bridgeName) + "[" + std::to_string(k.elementIndex) + "]" + (k.isNegated ? "!=" : "=");
            for (int32_t v = 0; v < k.values.count(); ++v)
                out += (v ? " " : "") + std::to_string(k.values[v]);
        }
    }
    return out;
}

// --- Grammar ---------------------------------------------------------------------------

TEST_F(StateSwitchTest, TheIfGrammarBuildsGroupsAndConditionsOrReportsItsMessage) {
    struct Case {
        const char* bridge; // the switch's "bridge" ("" for none)
        const char* condition;
        std::string result; // the dump, or the first error line
    };
    const std::string noDef = "Default bridge name is not set.";
    const std::string syntax = "Invalid 'if' attribute syntax.";
    // Several rows differ in one character. A trailing "|" is dropped, while a "|" alone is an
    // error. "!" may stand on either side of "=" and two of them still negate once. In "ui.x=" the
    // empty right side is dropped, so "ui.x" is read as a value list for the default bridge; the
    // blank in "ui.x= " prevents that. Without a default bridge its absence is reported before any
    // fault in the values.
    const Case cases[] = {
        {"ui.x", "|", "Condition group list cannot be empty: '|'"},
        {"ui.x", "ui.x=1|", "ui.x[0]=1"},
        {"ui.x", "ui.x=1||", "ui.x[0]=1"},
        {"ui.x", "ui.x=1|&&", "Condition list cannot be empty: '&&'"},
        {"ui.x", "ui.x=1| ", "Value list cannot be empty: ' '"},
        {"", "ui.x=1| ", noDef},
        {"ui.x", "1 2", "ui.x[0]=1 2"},
        {"ui.x", "!3", "ui.x[0]!=3"},
        {"", "1 2", noDef},
        {"", "!3", noDef},
        {"", "ui.x!=0", "ui.x[0]!=0"},
        {"", "ui.x=!0", "ui.x[0]!=0"},
        {"", "ui.x!=!0", "ui.x[0]!=0"},
        {"", "ui.x[2]=1", "ui.x[2]=1"},
        {"", "ui.x[a]=1", "ui.x[0]=1"},
        {"", "ui.x[1]!=3", "ui.x[1]!=3"},
        {"", "ui.x[-1]=0", "ui.x[-1]=0"},
        {"", " ui.x [3] ! = ! 4  5 ", "ui.x[3]!=4 5"},
        {"", "ui.x==1", "ui.x[0]=1"},
        {"", "ui.x=1=2", syntax},
        {"", "=", syntax},
        {"ui.x", "ui.x=", "Invalid integer value 'ui.x'"},
        {"", "ui.x=", noDef},
        {"", "ui.x= ", "Value list cannot be empty: 'ui.x= '"},
        {"", "ui.x=1 !2", "The '!' sign is only allowed before the list of values: '1 !2'"},
        {"", "ui.x=0x10 #10 $10 -2 007 0", "ui.x[0]=16 16 16 -2 7 0"},
        {"", "ui.x=+1", "Invalid integer value '+1'"},
        {"", "ui.x=1.5", "Invalid integer value '1.5'"},
        {"", "ui.x=1\t2", "Invalid integer value '1\t2'"},
        {"", "ui.x=1&ui.y=2|ui.y=3", "ui.x[0]=1 & ui.y[0]=2 | ui.y[0]=3"},
        // The name stays "ui.x[2", which names nothing.
        {"", "ui.x[2=1", "Unable to find object 'ui.x[2'"},
        {"", "ui.nothing=1", "Unable to find object 'ui.nothing'"},
        {"", "ui.flag=1", "Incompatible type of object 'ui.flag'"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("bridge '") + c.bridge + "', if '" + c.condition + "'");
        const std::string name = "sw" + std::to_string(n++);
        Attrs attributes;
        // For an empty entry the attribute is left out altogether, which is the case of a switch
        // without a default bridge.
        if (*c.bridge)
            attributes.push_back({"bridge", c.bridge});
        CStateSwitch* s = begin(name.c_str(), attributes);
        ASSERT_NE(s, nullptr);
        // "state-attrs" is there only to make the declaration valid; with neither it nor a tag,
        // finish would report that instead of the grammar error.
        decl(s, "s", {{"if", c.condition}, {"state-attrs", "a"}, {"a", "1"}});
        const Lines error = finish(s);
        if (error.empty()) {
            ASSERT_EQ(s->states().count(), 1);
            EXPECT_EQ(dump(*s->states()[0]), c.result);
        } else {
            // Compares only the start of the first error line, because a message may go on after
            // the expected part. A row that should parse but fails ends up here too and shows its
            // error.
            EXPECT_EQ(error[0].substr(0, c.result.size()), c.result) << error[0];
        }
        CObject::releaseTree(s);
    }
}

TEST_F(StateSwitchTest, AGrammarErrorCarriesTheSwitchTrail) {
    CStateSwitch* s = begin("sw", {});
    decl(s, "s", {{"if", "|"}, {"state-attrs", "a"}});
    // The full list is compared: the message, then three entries that name CStateSwitch with a
    // number and the switch's full name. A change in any of these numbers makes the test fail.
    EXPECT_EQ(finish(s), (Lines{"Condition group list cannot be empty: '|'", "Sources/UI/CStateSwitch( 160 ) // ui.sw",
                                "Sources/UI/CStateSwitch( 127 ) // ui.sw", "Sources/UI/CStateSwitch( 95 ) // ui.sw"}));
}

// --- Declarations ----------------------------------------------------------------------

TEST_F(StateSwitchTest, DeclarationsNeedAttributesOrATagAndMayNotListReservedNames) {
    struct Case {
        Attrs attributes;
        std::string error; // empty: valid
    };
    const std::string none = "Both state-attrs and state-tag are empty in ui.sw.s";
    const std::string reserved = "Reserved attribute name specified in state-attrs in ui.sw.s";
    // "state-attrs" counts as given when it holds only blanks, so that row is valid although it
    // lists no name. One reserved name among ordinary ones, as in "a full-name", is enough for a
    // refusal, and declarations without "if" are checked as well.
    const Case cases[] = {
        {{{"if", "ui.x=1"}, {"state-tag", "ui:t1"}}, ""},
        // Holding (ui.x is 10) with a tag and no attributes: nothing is set,
        // so its "state-target" is not looked up.
        {{{"if", "ui.x=10"}, {"state-tag", "ui:t1"}, {"state-target", "ui.gone"}}, ""},
        {{{"if", "ui.x=1"}}, none},
        {{{"if", "ui.x=1"}, {"state-attrs", "  "}}, ""},
        {{{"if", "ui.x=1"}, {"state-attrs", "a full-name"}}, reserved},
        {{{"if", "ui.x=1"}, {"state-attrs", "if"}}, reserved},
        {{{"state-attrs", "state-attrs"}}, reserved},
        {{{"state-attrs", "state-tag"}}, reserved},
        {{{"state-attrs", "state-target"}}, reserved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.attributes));
        // Each row uses the name "sw" again, since the expected messages contain "ui.sw.s". This
        // works because the switch is released at the end of the row.
        CStateSwitch* s = begin("sw", {});
        decl(s, "s", c.attributes);
        const Lines error = finish(s);
        if (c.error.empty())
            EXPECT_EQ(error, Lines{});
        else
            EXPECT_EQ(error.at(0), c.error);
        CObject::releaseTree(s);
    }
}

TEST_F(StateSwitchTest, EmptyIfDeclarationsMergeIntoTheDefaultStateTheLaterValueWinning) {
    CStateSwitch* s = begin("sw", {});
    decl(s, "a", {{"state-target", "ui.flag"}, {"state-attrs", "p q"}, {"p", "1"}, {"q", "2"}});
    // "r" is listed but not held: it gets an empty value. Blanks give an
    // empty name, which sets nothing.
    decl(s, "b", {{"state-target", "ui.flag"}, {"state-attrs", " q  r v "}, {"q", "3"}, {"v", "B"}});
    // Another target text makes an entry of its own, so the default state ends with two entries:
    // the merged one for ui.flag and this one for ui.holder.
    decl(s, "c", {{"state-target", "ui.holder"}, {"state-attrs", "k"}, {"k", "true"}});
    EXPECT_EQ(finish(s), Lines{});
    const CStateSwitchState& d = s->defaultState();
    ASSERT_EQ(d.targetAttrs.count(), 2);
    const CAttrList& onFlag = d.targetAttrs.find(CString("ui.flag"))->value;
    Lines names;
    // The names come back in key order, not in order of declaration: the empty name was added
    // after p and q and is still first. "q" appears once, with the later value 3.
    for (auto it = onFlag.begin(); !it.atEnd(); it.next())
        names.push_back(text(it->key) + "=" + text(onFlag.getText(it->key)));
    EXPECT_EQ(names, (Lines{"=", "p=1", "q=3", "r=", "v=B"}));
    // Nothing holds (there is no other state): the default state applied.
    EXPECT_EQ(text(flag->getAttr("p")), "1");
    EXPECT_EQ(text(flag->getAttr("q")), "3");
    // contains tells an attribute set to empty text from one that is not set, which the text alone
    // would not show. "r" was applied with an empty value; the empty name was not applied at all.
    EXPECT_TRUE(flag->attributes().contains(CString("r")));
    EXPECT_FALSE(flag->attributes().contains(CString("")));
    EXPECT_TRUE(holder->getBoolAttr("k"));
    EXPECT_EQ(takeHeard(), Lines{"v=B"});
}

TEST_F(StateSwitchTest, ConditionsOnOneBridgeShareOneUIParameter) {
    // Without a UI parameter of its own the switch makes one per bridge.
    CStateSwitch* s = begin("sw", {});
    decl(s, "a", {{"if", "ui.x=1"}, {"state-attrs", "a"}});
    // Names ui.x twice, with elements 1 and 0, and ui.y once. The element belongs to the condition
    // and not to the parameter, so together with the first declaration this needs two parameters,
    // not four.
    decl(s, "b", {{"if", "ui.x[1]=2&ui.y=3|ui.x=4"}, {"state-attrs", "a"}});
    EXPECT_EQ(finish(s), Lines{});
    Lines children;
    for (int32_t i = 0; i < s->childCount(); ++i)
        children.push_back(text(s->child(i)->getAttr("name")));
    EXPECT_EQ(children, (Lines{"a", "b", "ui-param-dynamic", "ui-param-dynamic#1"}));
    Lines keys;
    for (auto it = s->uiParams().begin(); !it.atEnd(); it.next())
        keys.push_back(text(it->key) + " " + nameOf(it->value));
    EXPECT_EQ(keys, (Lines{"ui.x ui-param-dynamic", "ui.y ui-param-dynamic#1"}));

    // A UI parameter placed below the switch serves its bridge; one without
    // a bridge is ignored with a debug line.
    CStateSwitch* t = begin("t", {{"bridge", "ui.x"}});
    // Serves ui.x for both declarations that follow, through the default bridge in "1 2" and by
    // name in "ui.x=3". Only ui.y still needs a dynamic parameter.
    param(t, "ui-param-default", {{"bridge", "ui.x"}, {"element", "{*/^ element}"}});
    param(t, "loose", {});
    EXPECT_EQ(logged("State switch ignores"),
              Lines{"State switch ignores UI parameter without bridge \"ui.t.loose\" // ui.t"});
    decl(t, "a", {{"if", "1 2"}, {"state-attrs", "a"}});
    decl(t, "b", {{"if", "ui.x=3&ui.y=3"}, {"state-attrs", "a"}});
    EXPECT_EQ(finish(t), Lines{});
    // The five children are ui-param-default, loose, a, b and the one parameter made for ui.y,
    // which is added last.
    EXPECT_EQ(t->childCount(), 5);
    EXPECT_EQ(nameOf(t->child(4)), "ui-param-dynamic");
    EXPECT_EQ(nameOf(t->uiParams().find(CString("ui.x"))->value), "ui-param-default");
}

TEST_F(StateSwitchTest, NestedDeclarationsAreStatesOfTheirOwnRightAfterTheirParent) {
    CStateSwitch* s = begin("sw", {});
    CObject* outer = decl(s, "outer", {{"if", "ui.x=1"}, {"state-attrs", "a"}});
    decl(outer, "inner", {{"if", "ui.x=2"}, {"state-attrs", "a"}});
    decl(s, "next", {{"if", "ui.x=3"}, {"state-attrs", "a"}});
    EXPECT_EQ(finish(s), Lines{});
    // The declarations are walked depth first, so inner stands between outer and next. This order
    // is also the order of application, in which a later state can overwrite an earlier one.
    ASSERT_EQ(s->states().count(), 3);
    EXPECT_EQ(dump(*s->states()[0]), "ui.x[0]=1");
    EXPECT_EQ(dump(*s->states()[1]), "ui.x[0]=2");
    EXPECT_EQ(dump(*s->states()[2]), "ui.x[0]=3");
}

// --- Evaluation --------------------------------------------------------------------------

TEST_F(StateSwitchTest, PlainValuesRoundToTheNearestIntegerHalvesAwayFromZero) {
    struct Case {
        double plain;
        int32_t expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The negative halves rule out rounding by adding 0.5 and taking the floor, which would turn
    // -2.5 into -2 and -0.5 into 0. Values beyond the 32-bit range stop at its ends: 2147483646.6
    // rounds to exactly the maximum, 1e300 is cut to it. Not-a-number reads as 0.
    const Case cases[] = {
        {2.5, 3},
        {2.4999, 2},
        {-2.5, -3},
        {-0.5, -1},
        {0.49, 0},
        {-0.49, 0},
        {0.5, 1},
        {1e300, std::numeric_limits<int32_t>::max()},
        {-1e300, std::numeric_limits<int32_t>::min()},
        {inf, std::numeric_limits<int32_t>::max()},
        {-inf, std::numeric_limits<int32_t>::min()},
        {2147483646.6, std::numeric_limits<int32_t>::max()},
        {-2147483648.4, std::numeric_limits<int32_t>::min()},
        {std::nan(""), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CStateSwitch::conditionValue(c.plain), c.expected) << c.plain;

    // The same through a bridge: "3" holds for 2.5 and not for 2.4999.
    CStateSwitch* s = begin("sw", {{"bridge", "ui.x"}});
    // This state and the next exclude each other and cover every integer, so each evaluation logs
    // exactly one line and no default state is needed.
    decl(s, "three", {{"state-target", "ui.flag"}, {"if", "3"}, {"state-attrs", "v"}, {"v", "three"}});
    decl(s, "other", {{"state-target", "ui.flag"}, {"if", "!3"}, {"state-attrs", "v"}, {"v", "other"}});
    EXPECT_EQ(finish(s), Lines{});
    takeHeard();
    // The five values round to 3, 2, 3, 4 and -3, so only the first and the third satisfy "3".
    for (double v : {2.5, 2.4999, 3.4, 3.5, -2.5})
        set(bx, v);
    EXPECT_EQ(takeHeard(), (Lines{"v=three", "v=other", "v=three", "v=other", "v=other"}));
}

TEST_F(StateSwitchTest, AConditionHoldsForItsValuesOrNegatedForAllOthers) {
    // The conditions are built by hand, without a switch or bridge. holds takes the integer that
    // is already rounded, so only membership and negation are tested here.
    CStateSwitchCondition range;
    for (int32_t v : {0, 1, 2, 3, 4})
        range.values.add(v);
    CStateSwitchCondition negated;
    negated.isNegated = true;
    negated.values.add(0);
    negated.values.add(1);
    const std::vector<int32_t> probe = {-1, 0, 1, 2, 4, 5, std::numeric_limits<int32_t>::min()};
    const std::vector<bool> inRange = {false, true, true, true, true, false, false};
    const std::vector<bool> notZeroOne = {true, false, false, true, true, true, true};
    for (size_t i = 0; i < probe.size(); ++i) {
        EXPECT_EQ(range.holds(probe[i]), inRange[i]) << probe[i];
        EXPECT_EQ(negated.holds(probe[i]), notZeroOne[i]) << probe[i];
    }
}

TEST_F(StateSwitchTest, GroupsHoldWhenAllTheirConditionsHoldAndStatesWhenAnyGroupHolds) {
    // ui.x=1&ui.y=2|ui.y=3, by hand:
    //   x y  holds
    //   1 2  yes (first group)
    //   1 3  yes (second)
    //   0 3  yes (second)
    //   0 2  no
    //   1 0  no
    //   2 2  no
    CStateSwitch* s = begin("sw", {});
    decl(s, "s", {{"state-target", "ui.flag"}, {"if", "ui.x=1&ui.y=2|ui.y=3"}, {"state-attrs", "v"}, {"v", "yes"}});
    // The default state turns "does not hold" into a visible line. Without it the last three rows
    // would log nothing.
    decl(s, "d", {{"state-target", "ui.flag"}, {"state-attrs", "v"}, {"v", "no"}});
    EXPECT_EQ(finish(s), Lines{});
    struct Row {
        double x, y;
        const char* expected;
    };
    const Row rows[] = {{1, 2, "v=yes"}, {1, 3, "v=yes"}, {0, 3, "v=yes"},
                        {0, 2, "v=no"},  {1, 0, "v=no"},  {2, 2, "v=no"}};
    // Setting x and then y evaluates the switch in between with a mixed pair: the first row passes
    // through (1, 5) on its way to (1, 2). Those lines are dropped, and one explicit evaluation
    // then logs the result for the final pair.
    for (const Row& r : rows) {
        set(bx, r.x);
        set(by, r.y);
        takeHeard();
        EXPECT_EQ(takeLines(s->evaluate(false)), Lines{});
        EXPECT_EQ(takeHeard(), Lines{r.expected}) << r.x << " " << r.y;
    }
}

TEST_F(StateSwitchTest, EveryMatchingStateAppliesInOrderAndTheDefaultOnlyWhenNoneMatches) {
    CStateSwitch* s = begin("sw", {{"bridge", "ui.x"}});
    decl(s, "a", {{"state-target", "ui.flag"}, {"if", "10"}, {"state-attrs", "v w"}, {"v", "first"}, {"w", "1"}});
    // Lists two targets, and both receive "v". Only ui.flag logs it, so one application of this
    // state gives one line and ui.holder is checked through its attribute.
    decl(s, "b", {{"state-target", "ui.flag ui.holder"}, {"if", "10 11"}, {"state-attrs", "v"}, {"v", "second"}});
    decl(s, "d", {{"state-target", "ui.flag"}, {"state-attrs", "v z"}, {"v", "default"}, {"z", "1"}});
    // ui.x is 10 at first.
    EXPECT_EQ(finish(s), Lines{});
    EXPECT_EQ(takeHeard(), (Lines{"v=first", "v=second"}));
    EXPECT_EQ(text(flag->getAttr("v")), "second");
    EXPECT_EQ(text(holder->getAttr("v")), "second");
    EXPECT_EQ(flag->getIntAttr("w"), 1);
    // "z" belongs to the default state alone, so its absence shows that the default was not
    // applied along with the matching states.
    EXPECT_FALSE(flag->attributes().contains(CString("z")));
    // Nothing matches: the default; nothing is undone ("w" stays).
    set(bx, 12);
    EXPECT_EQ(takeHeard(), Lines{"v=default"});
    EXPECT_EQ(flag->getIntAttr("w"), 1);
    EXPECT_EQ(flag->getIntAttr("z"), 1);
    // A state that keeps holding is applied again at every evaluation.
    set(bx, 11);
    EXPECT_EQ(takeLines(s->evaluate(false)), Lines{});
    // The first line comes from the change to 11 and the second from the explicit evaluation,
    // although neither the value nor the matching state changed in between.
    EXPECT_EQ(takeHeard(), (Lines{"v=second", "v=second"}));
}

TEST_F(StateSwitchTest, NoMatchAndNoDefaultChangesNothingAndChangesBeforeStageFourAreIgnored) {
    CStateSwitch* s = begin("sw", {{"bridge", "ui.x"}});
    decl(s, "a", {{"state-target", "ui.flag"}, {"if", "1"}, {"state-attrs", "v"}, {"v", "one"}});
    // Calls initChilds directly and not finish, which leaves the switch short of the built stage.
    // At 10 the only state does not hold and there is no default, so even this first evaluation
    // sets nothing.
    EXPECT_EQ(takeLines(s->initChilds()), Lines{});
    EXPECT_EQ(takeHeard(), Lines{});
    EXPECT_FALSE(flag->attributes().contains(CString("v")));
    // Stage 3 (not yet built): a change does nothing.
    set(bx, 1);
    EXPECT_EQ(takeHeard(), Lines{});
    s->setStage(CObject::kStageBuilt);
    // The change to 1 made while the switch was waiting is not lost: the evaluation reads the
    // current value, so the state holds as soon as one runs.
    EXPECT_EQ(takeLines(s->handleUIParam(nullptr, 0, 0)), Lines{});
    EXPECT_EQ(takeHeard(), Lines{"v=one"});
}

TEST_F(StateSwitchTest, AConditionWithoutRegisteredUIParameterLogsAndHolds) {
    CStateSwitch* s = begin("sw", {});
    // "^x" leads to ui.x, but the condition keeps the text as written and finds no parameter under
    // it. Such a condition counts as met, so the state applies although ui.x is 10 and not 99.
    decl(s, "a", {{"state-target", "ui.flag"}, {"if", "^x=99"}, {"state-attrs", "v"}, {"v", "held"}});
    log.clear();
    EXPECT_EQ(finish(s), Lines{});
    EXPECT_EQ(takeHeard(), Lines{"v=held"});
    EXPECT_EQ(logged("No UIParam"), Lines{"No UIParam for ^x // ui.sw"});
    // The UI parameter made for it is registered under the full name.
    ASSERT_NE(s->uiParams().find(CString("ui.x")), nullptr);
    // A UI parameter that leaves the switch leaves no entry behind.
    CObject::releaseTree(s->uiParams().find(CString("ui.x"))->value);
    EXPECT_EQ(s->uiParams().count(), 0);
}

TEST_F(StateSwitchTest, AnInactiveUIParameterReadsZeroAndAnElementOutsideTheParameterItsDefault) {
    CStateSwitch* s = begin("sw", {{"bridge", "ui.x"}});
    // Element -1 makes the parameter inactive, and its value then reads as 0. The state for "0"
    // therefore holds although the bridge's element 0 is 10.
    param(s, "ui-param-default", {{"bridge", "ui.x"}, {"element", "-1"}});
    decl(s, "a", {{"state-target", "ui.flag"}, {"if", "0"}, {"state-attrs", "v"}, {"v", "zero"}});
    EXPECT_EQ(finish(s), Lines{});
    EXPECT_EQ(takeHeard(), Lines{"v=zero"});

    // Outside the parameter the bridge's guarded lookup gives the default of
    // element 0 (10).
    CStateSwitch* t = begin("t", {});
    decl(t, "a",
         {{"state-target", "ui.flag"}, {"if", "ui.x[-1]=10&ui.x[1000]=10"}, {"state-attrs", "v"}, {"v", "out"}});
    EXPECT_EQ(finish(t), Lines{});
    EXPECT_EQ(takeHeard(), Lines{"v=out"});
    // Element 2 of the group is 12.
    CStateSwitchState* state = t->addState();
    // The state is added in code after the switch was built, so nothing resolves its names: the
    // condition needs the full name ui.x, under which the parameter is registered, and the target
    // needs its full name too.
    CStateSwitchCondition* c = state->addGroup()->addCondition();
    c->bridgeName = CString("ui.x");
    c->elementIndex = 2;
    c->values.add(12);
    state->targetAttrs.getOrAdd(CString("ui.flag"))->value.setText(CString("v"), CString("twelve"));
    EXPECT_EQ(takeLines(t->evaluate(false)), Lines{});
    // The declared state still holds and comes first; the added one follows it. Both lines come
    // from the same evaluation.
    EXPECT_EQ(takeHeard(), (Lines{"v=out", "v=twelve"}));
}

// --- Targets --------------------------------------------------------------------------------

TEST_F(StateSwitchTest, ATagReCreatesTheTargetsOnceAndAgainAtEveryChange) {
    // "target" names what a state's tag re-creates, while "state-target" names what receives
    // attributes. Both are the same path here, so the last state must write to whichever object is
    // there at that time.
    CStateSwitch* s = begin("sw", {{"bridge", "ui.x"}, {"target", "ui.holder.view"}});
    decl(s, "a", {{"if", "1"}, {"state-tag", "ui:t1"}});
    decl(s, "b", {{"if", "2"}, {"state-tag", "ui:t2"}});
    decl(s, "c", {{"state-target", "ui.holder.view"}, {"if", "3"}, {"state-attrs", "v"}, {"v", "3"}});
    EXPECT_EQ(finish(s), Lines{});
    ASSERT_EQ(s->targets().count(), 1);
    // The entry keeps the parent's name, so the object can be made again at the same place after
    // the old one is gone.
    EXPECT_EQ(text(s->targets()[0]->parentName), "ui.holder");
    EXPECT_TRUE(s->currentTag().isEmpty());
    struct Step {
        double x;
        int made;
        const char* source; // the template the view comes from
    };
    // A repeated 1 makes nothing, because the tag is already current. Going back from 2 to 1 does
    // make a new object, since only the last tag is remembered. At 3 the state has no tag, so the
    // view and the current tag stay at "ui:t1".
    const Step steps[] = {{1, 1, "ui:t1"}, {1, 0, "ui:t1"}, {2, 1, "ui:t2"}, {1, 1, "ui:t1"}, {3, 0, "ui:t1"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.x);
        set(bx, step.x);
        EXPECT_EQ(takeLines(s->evaluate(false)), Lines{});
        const Lines h = takeHeard();
        // Covers two evaluations, the one caused by the change and the explicit one. A switch that
        // re-created at every evaluation would count 2 in the first step.
        EXPECT_EQ(std::count(h.begin(), h.end(), "made"), step.made);
        CObject* view = s->targetObject(0);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view, ui->resolvePath(CString("ui.holder.view")));
        EXPECT_EQ(view->templateSource(), ui->templates().find(CString(step.source))->value);
        EXPECT_EQ(text(s->currentTag()), step.source);
        // The replaced object has left the parent; otherwise the count would grow with each
        // re-creation.
        EXPECT_EQ(holder->childCount(), 1);
    }
    // The attribute state reaches the object that is there now.
    EXPECT_EQ(text(s->targetObject(0)->getAttr("v")), "3");
}

TEST_F(StateSwitchTest, TheSpectrumExampleWithValueThree) {
    CObject* ruler = add(ui, "ruler", "test:param-plain");
    CObject* range = add(ui, "range", "test:param-plain");
    CObject* label = add(ui, "label", "test:param-plain");
    CStateSwitch* s = begin("spectrum-switch", {{"bridge", "ui.x"}, {"target", "ui.holder.view"}});
    param(s, "ui-param-default", {{"bridge", "ui.x"}, {"element", "{*/^ element}"}});
    // Holds for all five values and lists "hint" without a value, so it empties the hint at each
    // evaluation. A later state can then fill it for one value only, and the text does not remain
    // when that value is left.
    CObject* all = decl(s, "all",
                        {{"if", "0 1 2 3 4"},
                         {"state-target", "ui.ruler"},
                         {"state-attrs", "hint label-format"},
                         {"label-format", "%.0f"}});
    decl(all, "r",
         {{"if", "0 1 2 3 4"}, {"state-target", "ui.range"}, {"state-attrs", "min max"}, {"min", "-66"}, {"max", "6"}});
    decl(all, "l", {{"if", "0 1 2 3 4"}, {"state-target", "ui.label"}, {"state-attrs", "title"}, {"title", "dB"}});
    const char* tags[] = {"core:object", "ui:meter1", "ui:meter2", "ui:meter3", "ui:meter4"};
    for (int v = 0; v < 5; ++v) {
        const std::string value = std::to_string(v);
        CObject* one = decl(s, ("v" + value).c_str(), {{"if", value.c_str()}, {"state-tag", tags[v]}});
        if (v == 3) {
            // The attributes can still be added after the declaration was made, because the switch
            // reads them in finish. drop discards the returned result.
            one->setAttr(CString("state-target"), CString("ui.ruler"), true).drop();
            one->setAttr(CString("state-attrs"), CString("hint"), true).drop();
            one->setAttr(CString("hint"),
                         CString("Channel power difference (dB). If negative then the left channel is louder."), true)
                .drop();
            // Comes after the range state under "all" in the order of application. At 3 both hold:
            // min is first set to -66 and then to -12.
            decl(
                one, "r",
                {{"if", "3"}, {"state-target", "ui.range"}, {"state-attrs", "min max"}, {"min", "-12"}, {"max", "12"}});
            decl(one, "l", {{"if", "3"}, {"state-target", "ui.label"}, {"state-attrs", "title"}, {"title", "dB"}});
        }
    }
    EXPECT_EQ(finish(s), Lines{});
    // Three shared states, five for the single values and the two nested below the one for 3.
    EXPECT_EQ(s->states().count(), 3 + 5 + 2);
    set(bx, 3);
    CObject* view = s->targetObject(0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->templateSource(), ui->templates().find(CString("ui:meter3"))->value);
    EXPECT_EQ(text(range->getAttr("min")), "-12");
    EXPECT_EQ(text(range->getAttr("max")), "12");
    EXPECT_EQ(text(ruler->getAttr("hint")),
              "Channel power difference (dB). If negative then the left channel is louder.");
    // Set by "all" and not touched by the state for 3, which writes only the hint of the ruler.
    EXPECT_EQ(text(ruler->getAttr("label-format")), "%.0f");
    EXPECT_EQ(text(label->getAttr("title")), "dB");
    // Back to 0: the empty hint and the wide range.
    set(bx, 0);
    EXPECT_EQ(s->targetObject(0)->templateSource(), ui->templates().find(CString("core:object"))->value);
    EXPECT_EQ(text(ruler->getAttr("hint")), "");
    EXPECT_EQ(text(range->getAttr("min")), "-66");
}

TEST_F(StateSwitchTest, ATargetThatIsTheSwitchOrAboveItIsRefused) {
    // These are the switch and its parent, each by full name and by relative path. Re-creating
    // either would release the switch during its own evaluation. The message repeats the target as
    // it was written.
    for (const char* target : {"ui", "ui.sw", ".", "^"}) {
        SCOPED_TRACE(target);
        CStateSwitch* s = begin("sw", {{"bridge", "ui.x"}, {"target", target}});
        decl(s, "a", {{"if", "1"}, {"state-tag", "ui:t1"}});
        const Lines error = finish(s);
        ASSERT_FALSE(error.empty());
        EXPECT_EQ(error[0], std::string("Target '") + target + "' is the state switch or contains it.");
        EXPECT_EQ(s->targets().count(), 0);
        CObject::releaseTree(s);
    }
    // A target that names nothing.
    CStateSwitch* s = begin("sw", {{"target", "ui.holder.view ui.gone"}});
    // The first of the two targets exists; one that cannot be found is enough to make the whole
    // switch fail.
    const Lines error = finish(s);
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error[0].rfind("Unable to find object 'ui.gone'", 0), 0u) << error[0];
}

TEST_F(StateSwitchTest, AFailedReCreationLeavesTheEntryEmptyAndALaterOneRetriesIt) {
    CStateSwitch* s = begin("sw", {{"bridge", "ui.x"}, {"target", "ui.holder.view"}});
    // The missing template does not disturb finish, because ui.x is 10 and the state does not
    // hold. A tag is looked up only when it is applied.
    decl(s, "a", {{"if", "1"}, {"state-tag", "ui:missing"}});
    decl(s, "b", {{"if", "2"}, {"state-tag", "ui:t2"}});
    EXPECT_EQ(finish(s), Lines{});
    // (Set while the switch waits, so that the failure comes back here.)
    s->setStage(CObject::kStageInitChildsDone);
    set(bx, 1);
    s->setStage(CObject::kStageBuilt);
    Lines error = takeLines(s->evaluate(false));
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error[0], "Run-time template 'ui:missing' does not exist.");
    // The old object is already gone when making the new one fails, so both the entry and the
    // parent are empty. The current tag is empty as well, so even the same tag would be tried
    // again.
    EXPECT_EQ(s->targetObject(0), nullptr);
    EXPECT_EQ(holder->childCount(), 0);
    EXPECT_TRUE(s->currentTag().isEmpty());
    // The next tag makes the object again under the kept parent and name.
    set(bx, 2);
    ASSERT_NE(s->targetObject(0), nullptr);
    EXPECT_EQ(text(s->targetObject(0)->fullName()), "ui.holder.view");
    EXPECT_EQ(text(s->currentTag()), "ui:t2");
    // A parent that is gone: the entry is skipped with a debug line.
    CObject::releaseTree(holder);
    // The object was just released, so the fixture's pointer must not be used again.
    holder = nullptr;
    log.clear();
    set(bx, 3);
    CStateSwitchState* state = s->addState();
    // No parameter is registered for this bridge, so the condition counts as met and the state
    // applies whatever ui.x holds.
    state->addGroup()->addCondition()->bridgeName = CString("ui.nothing");
    state->tag = CString("ui:t1");
    EXPECT_EQ(takeLines(s->evaluate(false)), Lines{});
    EXPECT_EQ(logged("State switch skips"),
              Lines{"State switch skips target \"view\": its parent \"ui.holder\" is gone // ui.sw"});
    // The tag is taken over even though its only target was skipped, and the skip is logged but
    // not returned as an error.
    EXPECT_EQ(text(s->currentTag()), "ui:t1");
}

// --- Re-entrance and release -------------------------------------------------------------

TEST_F(StateSwitchTest, AnEvaluationAskedForWhileApplyingRunsAfterTheCurrentOne) {
    CStateSwitch* s = begin("sw", {{"bridge", "ui.x"}, {"target", "ui.holder.view"}});
    decl(s, "a", {{"if", "1"}, {"state-tag", "ui:t1"}, {"state-target", "ui.flag"}, {"state-attrs", "v"}, {"v", "A"}});
    EXPECT_EQ(finish(s), Lines{});
    takeHeard();
    // The new object asks from its initChilds: a nested run would release it
    // inside its own initialisation.
    Flag::poked() = s;
    Flag::pokes() = 1;
    set(bx, 1);
    // The first run makes the view, whose request is put off, and then sets "v". The second run
    // finds the tag already current, so it makes nothing and only sets "v" again.
    EXPECT_EQ(takeHeard(), (Lines{"made", "poke", "v=A", "v=A"}));
    EXPECT_EQ(holder->childCount(), 1);

    // An attribute handler that asks every time: the runs end at the limit,
    // with a debug line.
    Flag::pokes() = 1000;
    log.clear();
    EXPECT_EQ(takeLines(s->evaluate(false)), Lines{});
    const Lines h = takeHeard();
    // Each run sets "v" once and thereby asks for the next run. 1000 requests are more than the
    // limit allows, so the number of lines equals the number of runs. Reaching the limit is not an
    // error for the caller.
    EXPECT_EQ(int(h.size()), CStateSwitch::kMaxEvaluationRuns);
    EXPECT_EQ(logged("State switch stops"),
              Lines{"State switch stops re-evaluating: its states keep asking for evaluations // ui.sw"});
}

TEST_F(StateSwitchTest, RecordsAndASwitchWithNestedStatesAndTargetsAreReleasedWhole) {
    {
        // Filled only to be destroyed at the end of the block: 6 groups of 10 conditions with 20
        // values each, which is 1200 values, plus texts of different lengths. Nothing is compared,
        // so a fault in the release would show as a crash or in a memory checker.
        CStateSwitchState state;
        for (int g = 0; g < 6; ++g) {
            CStateSwitchGroup* group = state.addGroup();
            for (int c = 0; c < 10; ++c) {
                CStateSwitchCondition* k = group->addCondition();
                k->bridgeName = CString("a.long.bridge.name.that.does.not.fit.inline.storage");
                for (int v = 0; v < 20; ++v)
                    k->values.add(v);
            }
        }
        for (const char* target : {"a", "b c", "d.e", "a long target text beyond the inline storage"})
            state.targetAttrs.getOrAdd(CString(target))->value.setText(CString("x"), CString(target));
        state.tag = CString("a tag beyond the inline storage of forty bytes");
    }
    CStateSwitch* s = begin("sw", {{"bridge", "ui.x"}, {"target", "ui.holder.view ui.flag"}});
    // Holds from the start, since ui.x is 10, so finish itself already re-creates both targets,
    // ui.flag among them.
    CObject* outer = decl(s, "o", {{"if", "10|ui.y=5&ui.x[1]=11"}, {"state-tag", "ui:t1"}});
    // Also holds at 10, because the "!" negates the whole list 1 2 3. It writes to ui.flag after
    // the outer state has replaced that object.
    decl(outer, "i", {{"if", "!1 2 3"}, {"state-target", "ui.holder ui.flag"}, {"state-attrs", "v w"}, {"w", "2"}});
    decl(s, "d", {{"state-target", "ui.flag"}, {"state-attrs", "v"}, {"v", "d"}});
    EXPECT_EQ(finish(s), Lines{});
    // Looks the object up by path because the fixture's flag pointer still refers to the replaced
    // one. The new object comes from the "ui:t1" template and is a Made, not a Flag.
    EXPECT_EQ(ui->resolvePath(CString("ui.flag"))->templateSource(), ui->templates().find(CString("ui:t1"))->value);
    CObject::releaseTree(s);
}

} // namespace
} // namespace c_state_switch_test
} // namespace brm::uiparamtest
