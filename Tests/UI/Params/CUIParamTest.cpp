// The UI parameter and its update handler in a test editor whose bridges
// talk to the audio side over the real message link: the modes, number
// parsing and display numbers, group changes, holding and flushing, the
// change protocol as the audio side receives it, init failures, and both
// handler modes with their activity decision.
#include "../UIParamTestSupport.h"

#include "Core/Text/CErrorList.h"

#include <cmath>
#include <string>
#include <vector>

namespace brm::uiparamtest {
namespace cui_param_test {
namespace {

using Attrs = std::vector<std::pair<const char*, const char*>>;

// Builds the arguments of a "param-change" event as the tests in this file feed it to the UI
// parameter directly, without a bridge sending it. The keys are matched by name on the receiving
// side, and the flag travels as the integer 1 or 0.
CAttrList paramChange(int32_t group, int32_t offset, int32_t count, bool replacing) {
    CAttrList args;
    args.setInt("group", group);
    args.setInt("element-offset", offset);
    args.setInt("element-count", count);
    args.setInt("is-replacing", replacing ? 1 : 0);
    return args;
}

// --- Numbers ---------------------------------------------------------------------

TEST(UIParamNumbers, TextValuesFollowTheDecimalRuleAndStayFinite) {
    // An expected value of 0.0 stands both for a text that is rejected and for a number a double
    // cannot hold, so the loop below treats the two alike.
    struct Case {
        std::string text;
        double value;
    };
    // Comma and dot both serve as the decimal mark, and digits may be missing on one side of it. A
    // text that breaks the rule anywhere counts as 0 as a whole: "1.2.3" gives 0, not the leading
    // 1.2. The 400-digit cases sit beyond either end of the double range, while the 300 ones still
    // fit, at about 1.1e299.
    const Case cases[] = {
        {"1,25", 1.25},
        {"-0.5", -0.5},
        {"12.", 12.0},
        {".5", 0.5},
        {"1-2", 0.0},
        {"1 2", 0.0},
        {"a", 0.0},
        {"", 0.0},
        {"-", 0.0},
        {"1.2.3", 0.0},
        {std::string(400, '9'), 0.0}, // beyond a double: 0, never infinity
        {"0." + std::string(400, '0') + "1", 0.0},
        {"-" + std::string(300, '1'), -1.1111111111111111e299},
    };
    for (const Case& c : cases) {
        const double v = CUIParam::parseDecimalText(CString(c.text.c_str()));
        EXPECT_TRUE(std::isfinite(v)) << c.text;
        // The tolerance is relative and would shrink to nothing for an expected 0, so zeros are
        // compared exactly. For 1.25 the allowed error is 1.25e-12.
        if (c.value == 0.0)
            EXPECT_EQ(v, 0.0) << c.text;
        else
            EXPECT_NEAR(v, c.value, std::fabs(c.value) * 1e-12) << c.text;
    }
    // 16-bit text: the same rule over its units.
    CString sixteen;
    // The three escaped bytes are the euro sign in UTF-8, which forces the string into 16-bit
    // storage. As a trailing character it also breaks the decimal rule, so the whole text reads as
    // 0.
    sixteen.fromUtf8("2,5\xE2\x82\xAC");
    ASSERT_TRUE(sixteen.isWide());
    EXPECT_EQ(CUIParam::parseDecimalText(sixteen), 0.0);
    // The first three units are "2,5", so cutting the sign off makes the same text parse to 2.5.
    EXPECT_EQ(CUIParam::parseDecimalText(sixteen.mid(0, 3)), 2.5);
}

// Gives these tests the object tree, recorder and message link of the support fixture under a
// suite name of their own.
class UIParamTest : public UIParamTree {};

// The number comes from parsing what the bridge displays, not from the normalised value passed in:
// 0.5 stays the same through the loop while the results change with the text.
TEST_F(UIParamTest, DisplayNumbersReadTheBridgesTextWithAThousandsSuffix) {
    bridge("disp", "audio.disp");
    auto* owner = make<DirectOwner>(ui, "test:direct-owner", "owner");
    CUIParam* p = param(owner, "p", {{"bridge", "ui.disp"}});
    ASSERT_NE(p, nullptr);
    struct Case {
        const char* display;
        double number;
    };
    // A trailing k or K multiplies by 1000, so "1.5k" is 1.5 * 1000 = 1500. The suffix needs a
    // number before it and must come last: "K" and "k1" both give 0, and so does a unit such as in
    // "3 dB".
    const Case cases[] = {{"1.5k", 1500.0}, {"2.5K", 2500.0}, {"-3,5", -3.5}, {"K", 0.0},
                          {"3 dB", 0.0},    {"12", 12.0},     {"k1", 0.0},    {"", 0.0}};
    for (const Case& c : cases) {
        // The converter's text is shared static state, so each case has to set it before asking
        // the UI parameter.
        DisplayConverter::displayText() = c.display;
        EXPECT_EQ(p->normToDisplayNumber(0.5, 0), c.number) << c.display;
    }
    // Without a bridge there is no display text.
    CUIParam* simple = param(owner, "s", {{"is-simple-attr", "true"}});
    EXPECT_EQ(simple->normToDisplayNumber(0.5, 0), 0.0);
}

// --- Modes -------------------------------------------------------------------------

TEST_F(UIParamTest, SimpleModeHoldsTextAnnouncesItAndTakesItsOwnRange) {
    // In simple mode the UI parameter keeps its value as text in its own "shared-attribute-value"
    // and takes range and default from its attributes, with no bridge involved. The recorder
    // listens to "value-changed" so that the order of notices can be checked too.
    auto* owner = make<DirectOwner>(ui, "test:direct-owner", "owner");
    CUIParam* p = param(owner, "p",
                        {{"is-simple-attr", "true"},
                         {"simple-max-value", "8.5"},
                         {"simple-min-value", "-2"},
                         {"simple-def-value", "3,5"}});
    ASSERT_NE(p, nullptr);
    record(p, "value-changed");
    // No activity notice at init: the first value operation announces it.
    EXPECT_EQ(takeHeard(), (Lines{"register p", "handle p 0+0"}));
    EXPECT_FALSE(p->isActive());
    // In this mode asking for the count leaves the activity alone, which the empty record three
    // lines on confirms; in bridged mode the same call can announce a change of activity.
    EXPECT_EQ(p->getElementCount(-1), 1); // no refresh
    EXPECT_EQ(p->getMaxValue(0), 8.5);
    EXPECT_EQ(p->getMinValue(3), -2.0);
    EXPECT_EQ(takeHeard(), Lines{});

    // The 9s fill the unused components of the four-value record. They must not reach the stored
    // text, and the read below gives 0 for the second component instead of the 7 it started with.
    const double half[4] = {0.5, 9, 9, 9};
    p->setNormValue(0, half, -1);
    EXPECT_EQ(text(p->textValue()), "0.5000");
    EXPECT_EQ(text(p->getAttr("shared-attribute-value")), "0.5000");
    // A plain setter announces the activity first and the value after it, and delivers no update
    // to the owner. The reset further down differs: the owner's update comes before
    // "value-changed".
    EXPECT_EQ(takeHeard(), (Lines{"activate p", "value-changed p"}));
    double out[4] = {7, 7, 7, 7};
    p->getNormValue(out, 0, -1);
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[1], 0.0);
    CString t;
    EXPECT_EQ(text(p->getValueText(0, t, -1, -1)), "0.5000");

    // Texts are stored as they are (never expanded), and read by the rule.
    p->setTextValue(0, "{x y}");
    EXPECT_EQ(text(p->getAttr("shared-attribute-value")), "{x y}");
    EXPECT_EQ(p->getPlainValue(out, 0, -1)[0], 0.0);
    // The reset stores the default with the attribute's handler run at once,
    // which delivers a whole-parameter update.
    takeHeard();
    p->resetValue(0, true, false, -1, -1);
    EXPECT_EQ(text(p->textValue()), "3,5");
    EXPECT_EQ(p->getPlainValue(out, 0, -1)[0], 3.5);
    EXPECT_EQ(takeHeard(), (Lines{"handle p 0+0", "value-changed p"}));
    // setNormValues takes the first record only, and nothing for count 0.
    const double two[8] = {0.25, 0, 0, 0, 0.75, 0, 0, 0};
    p->setNormValues(0, 0, two, false, -1);
    EXPECT_EQ(text(p->textValue()), "3,5");
    p->setNormValues(0, 2, two, false, -1);
    EXPECT_EQ(text(p->textValue()), "0.2500");
}

TEST_F(UIParamTest, AnUnboundParameterIsInactiveAndReadsZero) {
    auto* owner = make<DirectOwner>(ui, "test:direct-owner", "owner");
    CUIParam* p = param(owner, "p", {{"bridge", ""}});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(takeHeard(), (Lines{"register p", "handle p 0+0"}));
    // The buffer starts at 7 so that the read is seen to write 0 rather than leave the caller's
    // values in place.
    double out[4] = {7, 7, 7, 7};
    EXPECT_EQ(p->getNormValue(out, 0, 0)[0], 0.0);
    EXPECT_EQ(p->getElementCount(0), 0);
    EXPECT_EQ(p->getElementSize(), 0);
    EXPECT_EQ(p->getMaxValue(0), 0.0);
    // None of the three writing calls may fail, announce anything or send a request when there is
    // no bridge; the empty text and the two empty records below check all of that.
    const double v[4] = {0.5};
    p->setNormValue(0, v, 0);
    p->setTextValue(0, "1");
    p->resetValue(0, true, false, 0, -1);
    EXPECT_TRUE(p->textValue().isEmpty());
    EXPECT_EQ(takeHeard(), Lines{});
    EXPECT_EQ(takeCommands(), Lines{});
}

// With "element" set to 1, a caller's offset counts from element 1 of the bridge's group. The
// group argument is passed on, except that -1 stands for the UI parameter's own group, which is 0
// here. Group 0 starts out as 10, 11, 12.
TEST_F(UIParamTest, BridgedReadsAndWritesGoThroughTheBridgeFromTheFirstElement) {
    bridge("band", "audio.band");
    auto* owner = make<DirectOwner>(ui, "test:direct-owner", "owner");
    CUIParam* p = param(owner, "p", {{"bridge", "ui.band"}, {"element", "1"}});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(takeHeard(), (Lines{"register p", "activate p", "handle p 0+0"}));
    double out[4] = {};
    EXPECT_EQ(p->getPlainValue(out, 0, -1)[0], 11.0); // group 0, element 1
    EXPECT_EQ(p->getPlainValue(out, 3, 2)[0], 2.0);   // group 2, element 4
    // Offset 1 is bridge element 2, which holds 12. Over the range -100..100 that is (12 + 100) /
    // 200 = 0.56.
    EXPECT_DOUBLE_EQ(p->getNormValue(out, 1, -1)[0], 0.56);
    // A run read in one call: elements 1 and 2 of group 0 (11 and 12 over -100..100).
    double run[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    p->getNormValues(run, 0, 2, -1);
    EXPECT_DOUBLE_EQ(run[0], (11.0 + 100.0) / 200.0);
    EXPECT_DOUBLE_EQ(run[4], (12.0 + 100.0) / 200.0);
    EXPECT_EQ(run[5], 0.0);
    EXPECT_EQ(p->getPlainValueAt(1, 0), 12.0);
    EXPECT_DOUBLE_EQ(p->getNormValueAt(0, 0), 0.555);
    // Group 1 has two elements, and the count covers the whole group: the first element set on the
    // UI parameter is not subtracted.
    EXPECT_EQ(p->getElementCount(1), 2);
    EXPECT_EQ(p->getElementSize(), 1);
    EXPECT_EQ(p->getMaxValue(0), 100.0);
    CString t;
    EXPECT_EQ(text(p->getValueText(0, t, -1, -1)), "11.00");

    // A knob drag end to end: UI parameter, bridge, "change-param", the
    // audio side, "param-change", the owner.
    takeHeard();
    const double v[4] = {42};
    // Offset 1 plus first element 1 writes bridge element 2, turning 12 into 42. The owner's
    // notice carries the bridge's own index, hence 2+1 and not 1+1.
    p->setPlainValue(1, v, -1);
    EXPECT_EQ(takeCommands(), Lines{"change-param"});
    EXPECT_EQ(audioGroup("audio.band", 0), (std::vector<double>{10, 11, 42}));
    EXPECT_EQ(takeHeard(), Lines{"handle p 2+1"});
    const double norm[4] = {0.75};
    // The explicit group 1 overrides the own group: 0.75 of -100..100 is 0.75 * 200 - 100 = 50,
    // written to element 1 of that group.
    p->setNormValue(0, norm, 1);
    EXPECT_EQ(audioGroup("audio.band", 1), (std::vector<double>{1, 50}));
    p->setTextValue(0, "-7,5"); // the own group, whatever the caller's
    EXPECT_EQ(audioGroup("audio.band", 0), (std::vector<double>{10, -7.5, 42}));
    // Group 1's change is not for this UI parameter (its group is 0).
    EXPECT_EQ(takeHeard(), Lines{"handle p 1+1"});
    // Resets go to the bridge with the caller's undo arguments.
    p->resetValue(0, true, false, -1, -1);
    // The reset touches the addressed element alone: -7.5 goes back to 11, while the 42 written
    // earlier at element 2 stays.
    EXPECT_EQ(audioGroup("audio.band", 0), (std::vector<double>{10, 11, 42}));
    EXPECT_EQ(history().back(), "Gain reset (1)");
}

TEST_F(UIParamTest, SharedAttributeModeSavesThroughTheSharedAttribute) {
    auto* owner = make<DirectOwner>(ui, "test:direct-owner", "owner");
    // Not a shared attribute: the message names the attribute's text.
    Lines error;
    // A failed init still hands back the object, with the reason in the error lines. An existing
    // object that is not a shared attribute and a path that leads nowhere give the same message,
    // differing only in the quoted text.
    EXPECT_NE(param(owner, "bad", {{"shared-attribute", "ui.recorder"}}, &error), nullptr);
    ASSERT_GE(error.size(), 2u);
    EXPECT_EQ(error[0], "Invalid parameter shared attribute 'ui.recorder'.");
    // Trails are compared literally, including the number in parentheses, so whatever moves the
    // reported position in the source has to be followed by a change here.
    EXPECT_EQ(error[1], "Sources/UI/CUIParam( 231 ) // ui.owner.bad");
    error.clear();
    param(owner, "none", {{"shared-attribute", "ui.nothing"}}, &error);
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error[0], "Invalid parameter shared attribute 'ui.nothing'.");
}

TEST_F(UIParamTest, InitRefusesAParentThatIsNoOwnerAndReportsLookupFailures) {
    CObject* plain = add(ui, "plain", "test:param-plain");
    Lines error;
    // The bridge path is wrong as well, yet the first error is about the parent. This pins the
    // order: the parent is checked before the bridge is looked up, and no handler is kept.
    CUIParam* p = param(plain, "p", {{"bridge", "ui.nothing"}}, &error);
    ASSERT_NE(p, nullptr);
    ASSERT_GE(error.size(), 2u);
    EXPECT_EQ(error[0], "Parent object does not support ui-param.");
    EXPECT_EQ(error[1], "Sources/UI/CUIParam( 220 ) // ui.plain.p");
    EXPECT_EQ(p->updateHandler(), nullptr);

    auto* owner = make<DirectOwner>(ui, "test:direct-owner", "owner");
    struct Case {
        const char* attribute;
        const char* value;
        const char* message;
        const char* trail;
    };
    // The two lookups report from different places, 243 for the bridge and 252 for the group
    // selector. A missing object and an object of the wrong type share the place but not the
    // message.
    const Case cases[] = {
        {"bridge", "ui.nothing", "Name attribute 'bridge' refers to a non-existent object 'ui.nothing' ('ui.nothing')",
         "Sources/UI/CUIParam( 243 ) // ui.owner.q"},
        {"bridge", "ui.recorder",
         "Name attribute 'bridge' refers to object 'ui.recorder' ('ui.recorder') of "
         "incompatible type.",
         "Sources/UI/CUIParam( 243 ) // ui.owner.q"},
        {"group-selector", "ui.recorder",
         "Name attribute 'group-selector' refers to object 'ui.recorder' ('ui.recorder') of incompatible type.",
         "Sources/UI/CUIParam( 252 ) // ui.owner.q"},
    };
    for (const Case& c : cases) {
        error.clear();
        CUIParam* q = param(owner, "q", {{c.attribute, c.value}}, &error);
        ASSERT_GE(error.size(), 3u) << c.value;
        EXPECT_EQ(error[0], c.message);
        // The trail of the UI parameter is the third line; the second belongs to the lookup
        // beneath it and is not checked here.
        EXPECT_EQ(error[2], c.trail);
        // The failed object is still in the tree under the owner, so it is released before the
        // next round creates another one named "q".
        CObject::releaseTree(q);
    }
    // Each failure stopped init before the UI parameter registered.
    EXPECT_EQ(takeHeard(), Lines{});
}

// Activity is worked out again lazily. A valid connection is enough at init, and the negative
// element is noticed when a value is first read.
TEST_F(UIParamTest, ANegativeElementDeactivatesAtTheFirstValueOperation) {
    bridge("band", "audio.band");
    auto* owner = make<DirectOwner>(ui, "test:direct-owner", "owner");
    CUIParam* p = param(owner, "p", {{"bridge", "ui.band"}, {"element", "-1"}});
    ASSERT_NE(p, nullptr);
    // init looks at the connection only.
    EXPECT_EQ(takeHeard(), (Lines{"register p", "activate p", "handle p 0+0"}));
    EXPECT_TRUE(p->isActive());
    double out[4] = {7, 7, 7, 7};
    // This read both clears the buffer and sends the deactivation. From then on the count is 0 and
    // writes are dropped without reaching the bridge, so no request is sent.
    p->getPlainValue(out, 2, 0);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(takeHeard(), Lines{"deactivate p"});
    EXPECT_EQ(p->getElementCount(0), 0);
    const double v[4] = {1};
    p->setPlainValue(1, v, 0);
    EXPECT_EQ(takeCommands(), Lines{});
    // A new element is delivered at once and makes it active again.
    EXPECT_EQ(takeLines(p->setAttr("element", "0", true)), Lines{});
    EXPECT_EQ(takeHeard(), Lines{"handle p 0+0"});
    // The count is the call that announces the activity here: the record taken just before held
    // the update alone, and "activate p" appears after it.
    EXPECT_EQ(p->getElementCount(0), 3);
    EXPECT_EQ(takeHeard(), Lines{"activate p"});
    // The same element again does nothing.
    EXPECT_EQ(takeLines(p->setAttr("element", "0", true)), Lines{});
    EXPECT_EQ(takeHeard(), Lines{});
}

// The second bridge points at an audio path whose connection is not there, so moving to it makes
// the UI parameter inactive. In both directions the change of activity comes before the
// whole-parameter update, so an owner handling the update already knows the new state.
TEST_F(UIParamTest, ANewBridgeIsBoundAnnouncedAndListenedTo) {
    bridge("band", "audio.band");
    bridge("loose", "audio.none");
    auto* owner = make<DirectOwner>(ui, "test:direct-owner", "owner");
    CUIParam* p = param(owner, "p", {{"bridge", "ui.band"}});
    takeHeard();
    EXPECT_EQ(takeLines(p->setAttr("bridge", "ui.loose", true)), Lines{});
    EXPECT_EQ(takeHeard(), (Lines{"deactivate p", "handle p 0+0"}));
    // The old bridge's changes no longer arrive.
    const double v[4] = {1};
    // Writing on the bridge itself bypasses the UI parameter, so what the owner hears depends
    // purely on which bridge is being listened to. The arguments here are group first, then
    // element.
    static_cast<CParamBridgeAudio*>(ui->resolvePath(".band"))->setPlainValue(0, 0, v);
    EXPECT_EQ(takeHeard(), Lines{});
    EXPECT_EQ(takeLines(p->setAttr("bridge", "ui.band", true)), Lines{});
    EXPECT_EQ(takeHeard(), (Lines{"activate p", "handle p 0+0"}));
    static_cast<CParamBridgeAudio*>(ui->resolvePath(".band"))->setPlainValue(0, 2, v);
    EXPECT_EQ(takeHeard(), Lines{"handle p 2+1"});
    // A path to nothing fails with the lookup's message and unbinds.
    const Lines error = takeLines(p->setAttr("bridge", "ui.gone", true));
    ASSERT_GE(error.size(), 4u);
    EXPECT_EQ(error[0], "Name attribute 'bridge' refers to a non-existent object 'ui.gone' ('ui.gone')");
    EXPECT_EQ(error[2], "Sources/UI/CUIParam( 318 ) // ui.owner.p");
    EXPECT_EQ(error[3], "Sources/UI/Controls/../CUIParam( 52 )");
    // After the failure the UI parameter holds no bridge at all; it does not fall back to
    // "ui.band".
    EXPECT_EQ(p->bridge(), nullptr);
}

// --- Groups ------------------------------------------------------------------------

TEST_F(UIParamTest, GroupChangesReadTheIndexAsAnIntegerOrMinusOne) {
    bridge("band", "audio.band");
    auto* selector = make<TestSelector>(ui, "test:group-selector", "selector");
    selector->select(2);
    auto* owner = make<DirectOwner>(ui, "test:direct-owner", "owner");
    CUIParam* p = param(owner, "p", {{"bridge", "ui.band"}, {"group-selector", "ui.selector"}});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->group(), 2); // the selector's selection at init
    takeHeard();
    selector->select(1);
    EXPECT_EQ(p->group(), 1);
    EXPECT_EQ(takeHeard(), Lines{"handle p 0+0"});
    // Selecting the group that is already selected must not produce another whole-parameter
    // update.
    selector->select(1);
    EXPECT_EQ(takeHeard(), Lines{});

    struct Case {
        const char* index;
        int32_t group;
    };
    // Hexadecimal is accepted with either prefix: "0x10" is 16 and "$1F" is 1 * 16 + 15 = 31. A
    // text that is no integer gives -1, while a real negative such as -2 is kept as it is instead
    // of being folded into -1.
    const Case cases[] = {{"0x10", 16}, {"x", -1}, {"$1F", 31}, {"-2", -2}, {"", -1}};
    for (const Case& c : cases) {
        CAttrList args;
        args.setText("index", c.index);
        EXPECT_EQ(takeLines(p->runEvent("group-change", &args)), Lines{});
        EXPECT_EQ(p->group(), c.group) << c.index;
    }
    // Group -1 goes to the bridge as it is: the bridge reads its defaults.
    CAttrList args;
    args.setText("index", "x");
    EXPECT_EQ(takeLines(p->runEvent("group-change", &args)), Lines{});
    double out[4] = {};
    // The caller's -1 asks for the own group, which is itself -1 now. The 11 read back is element
    // 1 of the default data, the same as in group 0.
    EXPECT_EQ(p->getPlainValue(out, 1, -1)[0], 11.0);
}

TEST_F(UIParamTest, CopyingAGroupWritesOneReplacingRunOfTheOwnGroup) {
    bridge("band", "audio.band");
    auto* owner = make<DirectOwner>(ui, "test:direct-owner", "owner");
    CUIParam* p = param(owner, "p", {{"bridge", "ui.band"}});
    // Copying a group onto itself must send nothing, or it would leave an empty step in the
    // history.
    p->copyGroupValues(0); // its own group
    EXPECT_EQ(takeCommands(), Lines{});
    // The argument is the target; the source is the UI parameter's own group 0. One "change-param"
    // between the two undo requests shows that the values go as a single run, and since the run
    // replaces the group, its extra elements disappear.
    p->copyGroupValues(2); // 5 elements become the 3 of group 0
    EXPECT_EQ(takeCommands(), (Lines{"create-undo-data", "change-param", "submit-undo-data"}));
    // Through normalised values: equal within rounding.
    const std::vector<double> copied = audioGroup("audio.band", 2);
    // Each value is normalised on reading and turned back on writing, which can disturb the last
    // bits, so 10, 11 and 12 are compared with a tolerance.
    ASSERT_EQ(copied.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(copied[i], 10.0 + i, 1e-12);
    // The label is the target group plus one, so group 2 appears as 3. The two checks after it
    // make sure the copy closed its own bracket.
    EXPECT_EQ(history().back(), "Gain change (3)");
    EXPECT_EQ(p->changeNesting(), 0);
    EXPECT_FALSE(p->isChangePending());
}

// --- Holding -----------------------------------------------------------------------

TEST_F(UIParamTest, HeldUpdatesFlushAsRunsOrAsOneWholeUpdate) {
    bridge("band", "audio.band");
    auto* owner = make<DirectOwner>(ui, "test:direct-owner", "owner");
    CUIParam* p = param(owner, "p", {{"bridge", "ui.band"}});
    // One step of a case: either a "param-change" with these arguments or, for group -2, a pair of
    // group changes.
    struct Event {
        int32_t group; // -2: a "group-change" to group 0 after one to 1
        int32_t offset;
        int32_t count;
        bool replacing;
    };
    struct Case {
        const char* what;
        std::vector<Event> events;
        Lines flushed;
    };
    // Held elements form a set, and a flush sends it in ascending runs: 7, 2, 3, 3 becomes 2, 3,
    // 7, delivered as 2+2 and 7+1. A group change among them makes the single elements pointless,
    // so one 0+0 replaces them all. In the last case 1 is held and 6 is dropped because group 1 is
    // not the own group.
    const Case cases[] = {
        {"7, 2, 3, 3",
         {{0, 7, 1, false}, {0, 2, 1, false}, {0, 3, 1, false}, {0, 3, 1, false}},
         {"handle p 2+2", "handle p 7+1"}},
        {"3..5, 9", {{0, 3, 3, false}, {0, 9, 1, false}}, {"handle p 3+3", "handle p 9+1"}},
        {"a group change among them", {{0, 3, 1, false}, {-2, 0, 0, false}, {0, 5, 1, false}}, {"handle p 0+0"}},
        {"replacing holds nothing", {{0, 4, 6, true}}, {}},
        {"group 9999 always, other groups never", {{9999, 1, 1, false}, {1, 6, 1, false}}, {"handle p 1+1"}},
    };
    for (const Case& c : cases) {
        takeHeard();
        p->holdUpdates();
        for (const Event& e : c.events) {
            if (e.group == -2) {
                // Going to 1 and then back to 0 makes both events real changes and leaves the own
                // group at 0, which the following events and cases rely on.
                for (const char* index : {"1", "0"}) {
                    CAttrList args;
                    args.setText("index", index);
                    EXPECT_EQ(takeLines(p->runEvent("group-change", &args)), Lines{});
                }
                continue;
            }
            CAttrList args = paramChange(e.group, e.offset, e.count, e.replacing);
            EXPECT_EQ(takeLines(p->runEvent("param-change", &args)), Lines{});
        }
        // Nothing may get through while updates are held, not even the whole-parameter update of a
        // group change.
        EXPECT_EQ(takeHeard(), Lines{}) << c.what;
        EXPECT_EQ(takeLines(p->flushUpdates()), Lines{});
        EXPECT_EQ(takeHeard(), c.flushed) << c.what;
        EXPECT_FALSE(p->isHoldingUpdates());
    }
    // Not holding: delivered at once; replacing as (offset, 0).
    CAttrList args = paramChange(0, 4, 6, true);
    EXPECT_EQ(takeLines(p->runEvent("param-change", &args)), Lines{});
    EXPECT_EQ(takeHeard(), Lines{"handle p 4+0"});
    // A flush without holding delivers nothing.
    EXPECT_EQ(takeLines(p->flushUpdates()), Lines{});
    EXPECT_EQ(takeHeard(), Lines{});
    // A failing delivery ends holding and keeps the set.
    owner->failHandle = true;
    p->holdUpdates();
    args = paramChange(0, 1, 1, false);
    EXPECT_EQ(takeLines(p->runEvent("param-change", &args)), Lines{});
    const Lines error = takeLines(p->flushUpdates());
    ASSERT_EQ(error.size(), 4u);
    EXPECT_EQ(error[0], "owner failed");
    EXPECT_EQ(error[2], "Sources/UI/CUIParamUpdateHandler( 229 )");
    EXPECT_EQ(error[3], "Sources/UI/CUIParam( 431 ) // ui.owner.p");
    EXPECT_FALSE(p->isHoldingUpdates());
    EXPECT_EQ(p->pendingElements().count(), 1);
}

// --- Change protocol ---------------------------------------------------------------

TEST_F(UIParamTest, NestedBracketsOpenOneBridgeChangeAtTheFirstSetter) {
    bridge("band", "audio.band");
    auto* owner = make<DirectOwner>(ui, "test:direct-owner", "owner");
    CUIParam* p = param(owner, "p", {{"bridge", "ui.band"}});
    // The groups given to the outer bracket supply the labels of the undo title. Only group 0 is
    // written below, yet the entry reads "(1, 3)", from 0 + 1 and 2 + 1.
    const int32_t groups[] = {0, 2};
    p->beginChange(true, -1, groups, 2);
    p->beginChange(false, 77, nullptr, 0); // inner brackets only count
    // Opening a bracket sends nothing. The request is kept until a setter runs, so a bracket in
    // which nothing changes costs no undo entry.
    EXPECT_EQ(takeCommands(), Lines{});
    EXPECT_TRUE(p->isChangePending());
    const double v[4] = {1};
    p->setPlainValue(0, v, -1);
    EXPECT_EQ(takeCommands(), (Lines{"create-undo-data", "change-param"}));
    EXPECT_TRUE(p->isBridgeChangeOpen());
    const double w[4] = {2};
    // The bridge change is already open, so the second setter sends its value alone. The inner end
    // below only lowers the count, and the outer one submits the entry.
    p->setPlainValue(1, w, -1);
    p->endChange();
    EXPECT_EQ(takeCommands(), Lines{"change-param"});
    p->endChange();
    EXPECT_EQ(takeCommands(), Lines{"submit-undo-data"});
    EXPECT_FALSE(p->isBridgeChangeOpen());
    EXPECT_EQ(history().back(), "Gain change (1, 3)");

    // Unbalanced ends never take the count below 0.
    p->endChange();
    p->endChange();
    EXPECT_EQ(p->changeNesting(), 0);
    // A bracket without a setter leaves the request pending; the next setter
    // opens the change with it, outside any bracket too.
    p->beginChange(true, -1, nullptr, 0);
    p->endChange();
    EXPECT_EQ(takeCommands(), Lines{});
    EXPECT_TRUE(p->isChangePending());
    p->setPlainValue(0, w, -1);
    EXPECT_EQ(takeCommands(), (Lines{"create-undo-data", "change-param"}));
    // The first setter uses the request up: nothing is pending afterwards and the remembered undo
    // id is back to -1.
    EXPECT_FALSE(p->isChangePending());
    EXPECT_EQ(p->undoId(), -1);
    // ...and the next balanced bracket ends it.
    p->beginChange(false, -1, nullptr, 0);
    p->endChange();
    EXPECT_EQ(takeCommands(), Lines{"submit-undo-data"});
}

TEST_F(UIParamTest, AnEndWhileInactiveLeavesTheBridgeChangeOpen) {
    bridge("band", "audio.band");
    auto* owner = make<DirectOwner>(ui, "test:direct-owner", "owner");
    CUIParam* p = param(owner, "p", {{"bridge", "ui.band"}});
    p->beginChange(false, -1, nullptr, 0);
    const double v[4] = {3};
    p->setPlainValue(0, v, -1);
    // Making the UI parameter inactive in the middle of a bracket means the end that follows
    // cannot close the change on the bridge, even though the bracket itself is balanced.
    EXPECT_EQ(takeLines(p->setAttr("element", "-1", true)), Lines{});
    p->endChange();
    EXPECT_TRUE(p->isBridgeChangeOpen());
    EXPECT_EQ(takeLines(p->setAttr("element", "0", true)), Lines{});
    p->beginChange(false, -1, nullptr, 0);
    p->endChange();
    EXPECT_FALSE(p->isBridgeChangeOpen());
    // The whole sequence yields one entry: the second bracket opened no new one and submitted the
    // one left open by the first.
    EXPECT_EQ(takeCommands(), (Lines{"create-undo-data", "change-param", "submit-undo-data"}));
}

// --- Update handler ----------------------------------------------------------------

TEST_F(UIParamTest, RegistrationModeDecidesOverItsEntriesWithItsSwitches) {
    bridge("band", "audio.band");
    struct Case {
        const char* what;
        bool disableWhenUnbound;
        bool ignoreUnbound;
        bool active;
        bool disabled;
    };
    // Entry 0 ".a" is bound to an active parameter; entry 1 ".never" stays
    // unbound.
    const Case cases[] = {
        {"default switches", true, false, false, true},
        {"disableWhenUnbound off", false, false, false, false},
        {"ignoreUnbound on", true, true, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "owner" + std::to_string(n++);
        auto* owner = make<RegisteringOwner>(ui, "test:registering-owner", name.c_str());
        owner->setSwitches(c.disableWhenUnbound, c.ignoreUnbound);
        // Both paths are registered before any UI parameter exists, so entry 0 is bound when ".a"
        // sets itself up later. Ids count up from 0.
        EXPECT_EQ(owner->registerUIParam(".a", true), 0);
        EXPECT_EQ(owner->registerUIParam(".never", true), 1);
        CUIParam* a = param(owner, "a", {{"bridge", "ui.band"}});
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(owner->isActive(), c.active) << c.what;
        EXPECT_EQ(owner->disabled, c.disabled) << c.what;
        // Entry 0 is bound in all three cases, but it is handed out only while the owner as a
        // whole is active. The bridge write below follows the same rule: its notice is dropped for
        // an inactive owner.
        EXPECT_EQ(owner->activeRegisteredUIParam(0), c.active ? a : nullptr) << c.what;
        takeHeard();
        const double v[4] = {1};
        static_cast<CParamBridgeAudio*>(ui->resolvePath(".band"))->setPlainValue(0, 1, v);
        EXPECT_EQ(takeHeard(), c.active ? Lines{"notice 0 a 1+1"} : Lines{}) << c.what;
    }
}

TEST_F(UIParamTest, RegistrationBindsByPathLowerIdsFirstAndFollowsActivity) {
    bridge("band", "audio.band");
    auto* owner = make<RegisteringOwner>(ui, "test:registering-owner", "owner");
    EXPECT_EQ(owner->registerUIParam(".p", true), 0);
    // The same path gets a second entry with an id of its own. Binding fills the lowest matching
    // id, so entry 0 takes the UI parameter and entry 1 stays empty.
    EXPECT_EQ(owner->registerUIParam(".p", true), 1);
    EXPECT_EQ(owner->registerUIParam(".later", true), 2);
    CUIParam* p = param(owner, "p", {{"bridge", "ui.band"}});
    auto node = owner->registrations().find(0);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value.uiParam, p);
    EXPECT_EQ(owner->registrations().find(1)->value.uiParam, nullptr);
    EXPECT_FALSE(owner->isActive());
    EXPECT_TRUE(owner->disabled);
    // A path whose object did not exist at registration matches it later;
    // the duplicate entry keeps the owner inactive until it is ignored.
    CUIParam* later = param(owner, "later", {{"bridge", "ui.band"}});
    EXPECT_EQ(owner->registrations().find(2)->value.uiParam, later);
    // Ignoring unbound entries takes the empty duplicate out of the decision. The activity check
    // is then run by hand before the state is read.
    owner->setSwitches(true, true);
    EXPECT_EQ(takeLines(owner->checkUIParamActivity()), Lines{});
    EXPECT_TRUE(owner->isActive());
    EXPECT_FALSE(owner->disabled);
    // Setting itself up again binds the same entry; nothing is duplicated.
    EXPECT_EQ(takeLines(owner->performRegisterUIParam(p)), Lines{});
    EXPECT_EQ(owner->registrations().find(0)->value.uiParam, p);
    EXPECT_EQ(owner->registrations().find(1)->value.uiParam, nullptr);

    // Whole-parameter changes arrive with 0 and 0; an inactive parameter
    // disables the owner and its changes are dropped.
    takeHeard();
    EXPECT_EQ(takeLines(later->setAttr("element", "2", true)), Lines{});
    EXPECT_EQ(takeHeard(), Lines{"notice 2 later 0+0"});
    // A negative element makes the UI parameter inactive, which disables the owner, and the notice
    // of this very change is dropped. Returning to element 0 restores the owner in time for its
    // own notice to arrive.
    EXPECT_EQ(takeLines(p->setAttr("element", "-1", true)), Lines{});
    EXPECT_FALSE(owner->isActive());
    EXPECT_TRUE(owner->disabled);
    EXPECT_EQ(takeHeard(), Lines{});
    EXPECT_EQ(takeLines(p->setAttr("element", "0", true)), Lines{});
    EXPECT_TRUE(owner->isActive());
    EXPECT_FALSE(owner->disabled);
    EXPECT_EQ(takeHeard(), Lines{"notice 0 p 0+0"});

    // A released parameter leaves its entry unbound.
    CObject::releaseTree(later);
    EXPECT_EQ(owner->registrations().find(2)->value.uiParam, nullptr);
    EXPECT_EQ(owner->activeRegisteredUIParam(2), nullptr);
}

TEST_F(UIParamTest, DirectModeHearsEverythingInOrderAndNeverDisables) {
    bridge("band", "audio.band");
    bridge("loose", "audio.none");
    auto* owner = make<DirectOwner>(ui, "test:direct-owner", "owner");
    // Listening goes by path and is set up before the object exists, so the event sent at the end
    // of its init is caught. It is requested for "p" alone, which is why "q" shows no such line.
    recorder->listenObject("ui.owner.p", "ui-param-ready", "record");
    CUIParam* p = param(owner, "p", {{"bridge", "ui.band"}});
    CUIParam* q = param(owner, "q", {{"bridge", "ui.loose"}});
    // The order at init is registration, activity, first whole update, ready. An owner can
    // therefore rely on knowing the activity before it handles an update.
    EXPECT_EQ(takeHeard(), (Lines{"register p", "activate p", "handle p 0+0", "ui-param-ready p", "register q",
                                  "deactivate q", "handle q 0+0"}));
    // The owner's own activity belongs to registration mode: in direct mode it stays false even
    // though "p" is active.
    EXPECT_FALSE(owner->isActive());
    EXPECT_FALSE(owner->isRegistrationMode());
    (void)q;
    // A failing change operation comes back with the handler's line.
    owner->failHandle = true;
    const Lines error = takeLines(p->setAttr("element", "1", true));
    ASSERT_GE(error.size(), 5u);
    EXPECT_EQ(error[2], "Sources/UI/CUIParamUpdateHandler( 229 )");
    EXPECT_EQ(error[3], "Sources/UI/CUIParam( 349 ) // ui.owner.p");
    EXPECT_EQ(error[4], "Sources/UI/Controls/../CUIParam( 58 )");
}

TEST_F(UIParamTest, ANotObjectCarrierFailsRegistration) {
    // A handler that is not part of any object. The flag it sets is reachable only from a derived
    // type, hence the small method.
    struct Loose : CUIParamUpdateHandler {
        void enable() { m_registrationMode = true; }
    } loose;
    loose.enable();
    // No UI parameter is needed, since the call is expected to fail on the handler's side first.
    // The error has two lines and no object path, as there is no object to name.
    const Lines error = takeLines(loose.performRegisterUIParam(nullptr));
    ASSERT_EQ(error.size(), 2u);
    EXPECT_EQ(error[0], "Not an object.");
    EXPECT_EQ(error[1], "Sources/UI/CUIParamUpdateHandler( 96 )");
}

} // namespace
} // namespace cui_param_test
} // namespace brm::uiparamtest
