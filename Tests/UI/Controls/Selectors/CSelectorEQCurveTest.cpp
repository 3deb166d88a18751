// The curve selector over a running plug-in core (its nine envelopes, the
// selected and underlay curve parameters, the in-process message link):
// titles and drop-down entries, the checks of units and groups, the choice
// by click and by parameter with every companion following it, underlay
// codes, copy and reset, late companions, and the codes and roundings.
#include "UI/Controls/Selectors/CSelectorEQCurve.h"

#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Application/CApplication.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Core/StreamTestHelpers.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Core/Text/CStringPtrArray.h"
#include "Platform/Dispatcher.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Graphs/CRuler.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/CParamBridgeAudio.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CMinMax.h"

#include "../../ProductLibraryFixture.h"
#include "../../ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace brm::resources {
// Table of embedded resources defined in another translation unit. SetUp registers it before it
// loads EQCurveDoc.xml from the resources.
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace brm::c_selector_eq_curve_test {
namespace {

using Lines = std::vector<std::string>;
using test::errorLines;
using test::takeLines;
using test::text;

// The curves' titles as the shared document names the parameters.
const Lines kTitles = {"Threshold",   "Ratio",        "Range",   "Attack",     "Release",
                       "Chn linking", "Side chn mix", "Panning", "Output gain"};

// A plug-in core with the host side left out: its parameters are live.
class SilentCore : public CAudioWrapper {
public:
    // Teardown runs here, while the object is still a SilentCore, so virtual calls made during it
    // reach the empty overrides below. Once the base destructor has begun, these overrides no
    // longer take part in dispatch.
    ~SilentCore() override { teardown(); }
    void automateParam(uint32_t, double) override {}
    void updateHostDisplay() override {}
    void beginEdit(uint32_t) override {}
    void endEdit(uint32_t) override {}
};

// A control surface that records each "reset" it is asked for.
struct RecordingSurface : CControlSurface {
    // The surfaces are made through the registered creator, not by the test, so they record into
    // one static list. It outlives a single test, which is why SetUp clears it.
    static Lines& resets() {
        static Lines r;
        return r;
    }
    // Writes one line per request and keeps an absent argument apart from an empty one. An empty
    // title with group 1 gives "title=;group=1;", while a request without a group gives
    // "title=;group missing;".
    CError onReset(CAttrList* args) override {
        std::string line;
        for (const char* name : {"title", "group"}) {
            line += name;
            line += args->findValue(CString(name)) ? "=" + text(args->getText(CString(name))) : " missing";
            line += ";";
        }
        resets().push_back(line);
        return nullptr;
    }
};

// Built on the first call and kept for the life of the process. Every test registers the creator
// again in its own SetUp and passes this same record.
CObjectClassRecord* surfaceRecord() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        CControlSurface::registerEvents(r);
        return r;
    }();
    return record;
}

// Fixture that joins an editor document to a live core. The tests change lists, parameters and
// buttons through the helpers, which pump the dispatcher so that both sides have caught up before
// anything is checked.
class SelectorEQCurveTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    std::unique_ptr<SilentCore> core;
    CObject* pluginRoot = nullptr;
    CObject* editor = nullptr;

    void SetUp() override {
        RecordingSurface::resets().clear();
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-eq-curve-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        // Registered before the document is loaded, so the tag has its creator by the time a
        // template uses it.
        ASSERT_EQ(CObject::registerCreator("test:control-surface", &createObjectOf<RecordingSurface>, surfaceRecord()),
                  nullptr);
        core = std::make_unique<SilentCore>();
        CError e = core->init();
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        core->finishInit();
        pluginRoot = core->instanceRoot();
        ASSERT_NE(pluginRoot, nullptr);
        ASSERT_EQ(CApplication::instance()->initRootObject(editor, CString::empty()), nullptr);
        // This takes the address of the fixture's member, not the pointer held in it. `pluginRoot`
        // must therefore be filled in beforehand, and it is set on the editor before the document
        // loads.
        ASSERT_EQ(editor->setAttrPointer(CString("PluginRootPtrVar"), &pluginRoot, true), nullptr);
        e = editor->loadFromResource(CString("EQCurveDoc.xml"), false);
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        pump();
    }
    // The order matters: the editor tree goes first, then the pump runs what its release left
    // queued while the core still exists, then the core goes, and the library stops last.
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        pump();
        core.reset();
        library.stop();
    }

    static void pump() { platform::Dispatcher::current().pump(); }
    // Takes over the error, reports it without ending the test, and drops it.
    static void ok(CError e) {
        EXPECT_EQ(e, nullptr) << (e ? errorLines(e)[0] : "");
        e.drop();
    }
    template <class T>
    T* object(const std::string& path) {
        return dynamic_cast<T*>(editor->resolvePath(CString(path.c_str())));
    }
    // This and `list` dereference the lookup directly, so the path must exist and have the right
    // type. `object` returns null in either other case.
    CView& root() { return *object<CView>("ui.root"); }
    CValueList& list(const char* name) { return *object<CValueList>(std::string("ui.") + name); }
    // The pump lets everything that follows the list catch up, so callers can read the derived
    // titles and menus straight away.
    static void setList(CValueList& list, const Lines& entries) {
        CStringPtrArray values;
        for (const std::string& t : entries)
            values.add(CString(t.c_str()));
        ok(list.setValues(values));
        pump();
    }
    static Lines values(const CStringPtrArray& array) {
        Lines out;
        for (int32_t i = 0; i < array.count(); ++i)
            out.push_back(text(*array.at(i)));
        return out;
    }
    /// An area made from `templateName` under the root view; its selector.
    CSelectorEQCurve* makeArea(const char* templateName = "t:area", const char* name = "area") {
        CObject* made = nullptr;
        CError e = root().createChild(made, CString(templateName), CString(name), true);
        EXPECT_EQ(e, nullptr) << (e ? errorLines(e)[0] : "");
        e.drop();
        pump();
        // The area is a container; the object under test is its child named "selector". The result
        // is null when the area was not made or has no such child.
        return made ? dynamic_cast<CSelectorEQCurve*>(made->findChild(CString("selector"))) : nullptr;
    }
    std::string attr(const char* path, const char* name) {
        CObject* o = editor->resolvePath(CString(path));
        return o ? text(o->getAttr(CString(name))) : "<none>";
    }
    /// The editor's copy of a bridge's element (the audio side's value once
    /// pumped): component `c`.
    double bridgeValue(const char* bridge, int32_t group, int32_t element, int32_t c = 0) {
        // A bridge element is read as a record of four components, so `c` must lie between 0 and
        // 3.
        double record[4] = {0, 0, 0, 0};
        object<CParamBridgeAudio>(std::string("ui.") + bridge)->getPlainValues(group, element, record);
        return record[c];
    }
    // Takes at most four components. Those left out are passed as 0: {4.0} becomes 4, 0, 0, 0.
    void setBridgeValue(const char* bridge, int32_t group, int32_t element, std::vector<double> components) {
        double record[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < components.size(); ++i)
            record[i] = components[i];
        object<CParamBridgeAudio>(std::string("ui.") + bridge)->setPlainValue(group, element, record);
        pump();
    }
    // Runs the button's release event directly, without a window or a pointer. The range check
    // ends this helper alone; the calling test goes on.
    void click(CSelectorEQCurve* s, int32_t index) {
        ASSERT_LT(index, s->buttonCount());
        CAttrList args;
        ok(s->buttonAt(index)->runEvent(CString("mouse-release"), &args));
        pump();
    }
    // The index counts from 0 while the groups in the lists are numbered from 1, so index 1 means
    // group 2.
    void selectGroup(int32_t index) {
        ok(object<CParamGroupSelector>("ui.groupsel")->selectGroup(index));
        pump();
    }
    // The path contains the default name "area", so this reads the menu of an area made under that
    // name.
    std::vector<std::string> menu() { return values(list("root.area.underlay-selector.dropdown-menu-list").values()); }
};

// --- Codes and roundings ------------------------------------------------------------------

TEST(SelectorEQCurveNumbers, RoundingIsHalfAwayFromZeroAndSaturates) {
    // 2.5 giving 3 rules out rounding to the nearest even number, which would give 2. NaN becomes
    // 0, and values beyond the 32-bit range stop at its ends, where a plain cast would be
    // undefined.
    const std::vector<std::pair<double, int32_t>> cases = {
        {0.5, 1},
        {-0.5, -1},
        {1.49, 1},
        {2.5, 3},
        {-2.5, -3},
        {0.0, 0},
        {std::nan(""), 0},
        {1e12, std::numeric_limits<int32_t>::max()},
        {-1e12, std::numeric_limits<int32_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(CSelectorEQCurve::roundValue(value), expected) << value;
}

// A code is (group - 1) * 32 + curve + 1. Group 2 with curve 8 gives 32 + 8 + 1 = 41, and group 0
// with curve 3 gives -32 + 3 + 1 = -28, which encodes but does not decode.
TEST(SelectorEQCurveNumbers, CodesNameAGroupFromOneAndACurveFromZero) {
    EXPECT_EQ(CSelectorEQCurve::curveCodeOf(1, 0), 1);
    EXPECT_EQ(CSelectorEQCurve::curveCodeOf(2, 0), 33);
    EXPECT_EQ(CSelectorEQCurve::curveCodeOf(2, 8), 41);
    EXPECT_EQ(CSelectorEQCurve::curveCodeOf(0, 3), -28);
    // Outside the 32-bit range: 0, never chosen.
    EXPECT_EQ(CSelectorEQCurve::curveCodeOf(std::numeric_limits<int32_t>::max(), 0), 0);
    EXPECT_EQ(CSelectorEQCurve::curveCodeOf(std::numeric_limits<int32_t>::min(), 0), 0);

    struct Case {
        int32_t code;
        bool valid;
        int32_t group;
        int32_t curve;
    };
    // With nine curves the valid codes of a group are its first nine. 33 is one past 32 and so
    // group 2, curve 0; 10 and 42 would be a tenth curve, and 32 and 64 have a curve part of 0.
    const Case cases[] = {
        {1, true, 1, 0},
        {9, true, 1, 8},
        {33, true, 2, 0},
        {41, true, 2, 8},
        {0, false, 0, 0},
        {32, false, 0, 0},
        {64, false, 0, 0},
        {-1, false, 0, 0},
        {10, false, 0, 0},
        {42, false, 0, 0},
        {std::numeric_limits<int32_t>::min(), false, 0, 0},
        {std::numeric_limits<int32_t>::max(), false, 0, 0},
    };
    for (const Case& c : cases) {
        // -7 is not a result that any valid case expects, so an output left unwritten would show.
        // For invalid codes the outputs are not checked.
        int32_t group = -7, curve = -7;
        EXPECT_EQ(CSelectorEQCurve::decodeCurveCode(c.code, 9, group, curve), c.valid) << c.code;
        if (c.valid) {
            EXPECT_EQ(group, c.group) << c.code;
            EXPECT_EQ(curve, c.curve) << c.code;
        }
    }
}

// --- Titles and drop-down entries --------------------------------------------------------------

TEST_F(SelectorEQCurveTest, TitlesAndTheDropDownListFollowTheGroupsAndTheChoice) {
    // The groups are in place before the area is made, so the selector finds them when it first
    // builds its lists.
    setList(list("groups"), {"G1;1", "G2;2"});
    CSelectorEQCurve* s = makeArea();
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->titlesPending());
    EXPECT_EQ(values(list("titles").values()), kTitles);
    ASSERT_EQ(s->buttonCount(), 9);
    EXPECT_EQ(text(s->buttonAt(3)->getAttr(CString("title"))), "Attack");
    // The core's default choice: curve 1 (the threshold), group 0.
    EXPECT_EQ(s->activeIndex(), 0);
    // Two groups of nine curves make 18 records, group by group. Record 10 is 9 + 1, the second
    // curve of the second group; its group counts from 1 and its curve from 0.
    ASSERT_EQ(s->curveRecords().count(), 18);
    EXPECT_EQ(s->curveRecords()[10]->group, 2);
    EXPECT_EQ(s->curveRecords()[10]->curve, 1);
    EXPECT_EQ(text(s->curveRecords()[10]->bridgeName), "ui.env-ratio-bridge");
    EXPECT_EQ(text(s->curveRecords()[10]->unitY), "");

    // The menu starts with a "---" row, then lists nine curves per group with a rule between the
    // groups: 1 + 9 + 1 + 9 = 20 rows. The number after ';' is the curve code, so Range in G2
    // carries 32 + 2 + 1 = 35.
    Lines expected = {"---"};
    for (int g = 1; g <= 2; ++g) {
        for (int j = 0; j < 9; ++j)
            expected.push_back("G" + std::to_string(g) + ": " + kTitles[j] + ";" +
                               std::to_string((g - 1) * 32 + j + 1));
        if (g == 1)
            expected.push_back("[IMG=is.button#HR:Action]");
    }
    // The row for the curve being edited is marked "[N/A]". Group index 0 with curve 0 is row 1,
    // right after "---".
    Lines marked = expected;
    marked[1] = "[N/A]" + marked[1];
    EXPECT_EQ(menu(), marked);

    // Current group index 1, curve 2 chosen: the G2 entry of curve 2.
    selectGroup(1);
    click(s, 2);
    EXPECT_EQ(s->activeIndex(), 2);
    marked = expected;
    // The second block starts at row 11, after "---", nine curves and the rule, so its curve 2 is
    // row 13.
    marked[13] = "[N/A]" + marked[13];
    EXPECT_EQ(marked[13], "[N/A]G2: Range;35");
    EXPECT_EQ(menu(), marked);

    // Groups numbered 1 and 3, current index 2: the G3 block is marked (by
    // group number, not list position).
    setList(list("groups"), {"G1;1", "G3;3"});
    // Index 2 stands for group number 3, although G3 is second in the list. Its row is still 11 +
    // 2 = 13, and its code is (3 - 1) * 32 + 2 + 1 = 67.
    selectGroup(2);
    const Lines now = menu();
    ASSERT_EQ(now.size(), 20u);
    EXPECT_EQ(now[3], "G1: Range;3");
    EXPECT_EQ(now[13], "[N/A]G3: Range;67");
}

TEST_F(SelectorEQCurveTest, UnitsAndGroupsThatDoNotParseFailAndLeaveTheListsAlone) {
    setList(list("groups"), {"G1;1"});
    CSelectorEQCurve* s = makeArea();
    ASSERT_NE(s, nullptr);
    const Lines before = menu();
    // One group gives "---" and nine curves, with no rule after the last block.
    ASSERT_EQ(before.size(), 10u);

    // Eight units for nine bridges: no records, nothing written.
    ok(s->setAttr(CString("curve-units"), CString("Hz;dB Hz; Hz;dB Hz;ms Hz;ms Hz;% Hz;% Hz;"), true));
    // Called directly so that the test gets the error back. The records are emptied on this
    // failure, while the menu keeps its earlier rows.
    Lines error = takeLines(s->updateButtonTitleList());
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error[0], "Curve units are not synchronized with bridges.");
    EXPECT_EQ(s->curveRecords().count(), 0);
    EXPECT_EQ(menu(), before);

    // Both strings hold nine items, so they pass the count check and reach the format check. The
    // first has an item without ';', the second an item with two.
    for (const char* units :
         {"Hz Hz; Hz;dB Hz;ms Hz;ms Hz;% Hz;% Hz; Hz;dB", "Hz;dB;x Hz; Hz;dB Hz;ms Hz;ms Hz;% Hz;% Hz; Hz;dB"}) {
        ok(s->setAttr(CString("curve-units"), CString(units), true));
        error = takeLines(s->updateButtonTitleList());
        ASSERT_FALSE(error.empty()) << units;
        EXPECT_EQ(error[0], "Curve units must be presented in X;Y format.") << units;
    }
    // Correct units are put back so that the next failure can come from the group entry alone.
    ok(s->setAttr(CString("curve-units"), CString("Hz;dB Hz; Hz;dB Hz;ms Hz;ms Hz;% Hz;% Hz; Hz;dB"), true));

    // A group entry without ';' (the list's announcement fails the same
    // way).
    CStringPtrArray bad;
    bad.add(CString("G1"));
    // The error is dropped here because it is expected; `setList` would report it as a test
    // failure.
    list("groups").setValues(bad).drop();
    error = takeLines(s->updateButtonTitleList());
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error[0], "Bad audio group index.");
    EXPECT_EQ(menu(), before);

    // A group number that is no integer: group 0, codes below 1.
    setList(list("groups"), {"x;y"});
    ok(s->updateButtonTitleList());
    const Lines zero = menu();
    ASSERT_EQ(zero.size(), 10u);
    // Group 0 gives (0 - 1) * 32 + 0 + 1 = -31 for the first curve and -32 + 8 + 1 = -23 for the
    // last. The entries are still written, with the label taken from the text before ';'.
    EXPECT_EQ(zero[1], "x: Threshold;-31");
    EXPECT_EQ(zero[9], "x: Output gain;-23");
    EXPECT_EQ(s->curveRecords()[0]->group, 0);
}

TEST_F(SelectorEQCurveTest, TitlesWaitForABridgeWithoutInformation) {
    setList(list("groups"), {"G1;1"});
    CObject* made = nullptr;
    ok(root().createChild(made, CString("t:row-late"), CString("row"), true));
    pump();
    auto* s = dynamic_cast<CSelectorEQCurve*>(made);
    ASSERT_NE(s, nullptr);
    // One bridge without information holds back the whole row: no titles, buttons or records are
    // written, not even for the curve whose bridge is ready.
    EXPECT_TRUE(s->titlesPending());
    EXPECT_EQ(values(list("titles").values()), Lines{});
    EXPECT_EQ(s->buttonCount(), 0);
    EXPECT_EQ(s->curveRecords().count(), 0);

    // The parameter arrives; the next pass writes the titles.
    ok(object<CObject>("ui.late-bridge")
           ->setAttr(CString("param"), CString("plugin.modMain.modMorvelance.env-attack"), true));
    pump();
    // This event drives the waiting pass. The buttons follow from the titles, and the core's
    // default choice then selects the first curve.
    ok(s->runEventNoArgs(CString("update-dropdown-list")));
    pump();
    EXPECT_FALSE(s->titlesPending());
    EXPECT_EQ(values(list("titles").values()), (Lines{"Attack", "Ratio"}));
    EXPECT_EQ(s->buttonCount(), 2);
    EXPECT_EQ(s->activeIndex(), 0);
}

// --- The choice -----------------------------------------------------------------------------

TEST_F(SelectorEQCurveTest, AClickChoosesTheCurveAndEveryCompanionFollows) {
    setList(list("groups"), {"G1;1", "G2;2"});
    CSelectorEQCurve* s = makeArea();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->activeIndex(), 0);
    // Checks first that each of these companions was found, so a failure further down points at
    // the update and not at the lookup.
    for (const char* a : {"special-controls", "target-control-surface", "target-groupsel-underlay",
                          "target-min-max-gain", "target-label-units-x", "target-label-units-y", "target-ruler-gain",
                          "target-ui-param", "target-ui-param-underlay", "underlay-selector"})
        EXPECT_NE(s->companion(a), nullptr) << a;

    click(s, 3);
    EXPECT_EQ(s->activeIndex(), 3);
    // The parameter holds the curve index plus one, so that 0 can mean no curve: index 3 is stored
    // as 4.
    EXPECT_EQ(bridgeValue("selected-curve-bridge", 0, 0), 4.0);
    EXPECT_EQ(attr("ui.root.area.units-x", "title"), "Hz");
    EXPECT_EQ(attr("ui.root.area.units-y", "title"), "ms");
    EXPECT_EQ(attr("ui.root.area.surface.group1.ui-param-xy", "bridge"), "ui.env-attack-bridge");
    // The underlay selector moves to the element of the chosen curve, since the underlay is kept
    // per curve.
    EXPECT_EQ(object<CControlArray>("ui.root.area.underlay-selector")->element(), 3);
    auto* range = object<CMinMax>("ui.root.area.min-max-gain");
    // The time component's bounds, 0.1 to 400 ms, in seconds.
    EXPECT_DOUBLE_EQ(range->minValue(), 0.0001);
    EXPECT_DOUBLE_EQ(range->maxValue(), 0.4);
    EXPECT_EQ(text(object<CRuler>("ui.root.area.ruler-gain")->lineCountUIParamName()),
              "ui.root.area.surface.group1.ui-param-xy");
    // The special controls are enabled for this curve and must be disabled again once nothing is
    // chosen.
    EXPECT_FALSE(object<CView>("ui.root.area.special")->isDisabledInTree());
    EXPECT_EQ(s->getIntAttr(CString("current-curve-index")), 3);
    // "^export index ^export": one pair, the odd item ignored.
    EXPECT_EQ(s->exportTargets().count(), 1);
    EXPECT_EQ(object<CObject>("ui.root.area.export")->getIntAttr(CString("index")), 3);

    // A second click deselects: the defaults everywhere, parameter 0.
    click(s, 3);
    EXPECT_EQ(s->activeIndex(), -1);
    // Clearing the choice also goes back to the core as 0. The units return to "Hz" and "dB", and
    // the underlay element and exported index become -1.
    EXPECT_EQ(bridgeValue("selected-curve-bridge", 0, 0), 0.0);
    EXPECT_EQ(attr("ui.root.area.units-x", "title"), "Hz");
    EXPECT_EQ(attr("ui.root.area.units-y", "title"), "dB");
    EXPECT_EQ(attr("ui.root.area.surface.group1.ui-param-xy", "bridge"), "");
    EXPECT_EQ(attr("ui.root.area.surface.group2.ui-param-xy", "bridge"), "");
    EXPECT_EQ(object<CControlArray>("ui.root.area.underlay-selector")->element(), -1);
    EXPECT_TRUE(object<CView>("ui.root.area.special")->isDisabledInTree());
    EXPECT_EQ(s->getIntAttr(CString("current-curve-index")), -1);
    EXPECT_EQ(object<CObject>("ui.root.area.export")->getIntAttr(CString("index")), -1);

    // Again: selected.
    click(s, 3);
    EXPECT_EQ(s->activeIndex(), 3);
    EXPECT_EQ(bridgeValue("selected-curve-bridge", 0, 0), 4.0);

    // A parameter change to the chosen curve never toggles; another moves.
    setBridgeValue("selected-curve-bridge", 0, 0, {4.0});
    // The value equals the current choice. Handling it like a click would deselect the curve,
    // because a second click toggles.
    EXPECT_EQ(s->activeIndex(), 3);
    setBridgeValue("selected-curve-bridge", 0, 0, {2.0});
    EXPECT_EQ(s->activeIndex(), 1);
    EXPECT_EQ(attr("ui.root.area.units-y", "title"), "");
    EXPECT_EQ(attr("ui.root.area.surface.group1.ui-param-xy", "bridge"), "ui.env-ratio-bridge");
    setBridgeValue("selected-curve-bridge", 0, 0, {0.0});
    EXPECT_EQ(s->activeIndex(), -1);
    // Half away from zero: 0.5 is the first curve.
    setBridgeValue("selected-curve-bridge", 0, 0, {0.5});
    // The bridge keeps the raw 0.5; the rounding to 1 takes place in the selector's reading of it,
    // which gives index 0.
    EXPECT_EQ(bridgeValue("selected-curve-bridge", 0, 0), 0.5);
    EXPECT_EQ(s->activeIndex(), 0);
}

TEST_F(SelectorEQCurveTest, UnderlayCodesChooseAGroupsCurveOrClearTheUnderlay) {
    setList(list("groups"), {"G1;1", "G2;2"});
    CSelectorEQCurve* s = makeArea();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->activeIndex(), 0);
    auto* underlayGroups = object<CParamGroupSelector>("ui.groupsel-underlay");
    const char* underlay = "ui.root.area.surface.group2.ui-param-xy";

    // 33 with two groups: group 2, curve 0.
    setBridgeValue("underlay-curve-bridge", 0, 0, {33.0});
    EXPECT_EQ(attr(underlay, "bridge"), "ui.env-threshold-bridge");
    // The code names group 2, and the underlay's group selector counts from 0, hence 1.
    EXPECT_EQ(underlayGroups->currentIndex(), 1);
    EXPECT_EQ(s->getIntAttr(CString("current-underlay-group")), 1);
    EXPECT_EQ(s->getIntAttr(CString("current-underlay-filter")), 0);

    // Curve part 0, a curve part beyond the curves, a group not listed.
    for (double code : {0.0, 32.0, 64.0, 10.0, 65.0}) {
        // A valid underlay is set first each time, so the bad code has something to clear. 10
        // would be group 1 with a tenth curve, and 65 is group 3, curve 0, which the list does not
        // contain.
        setBridgeValue("underlay-curve-bridge", 0, 0, {33.0});
        setBridgeValue("underlay-curve-bridge", 0, 0, {code});
        EXPECT_EQ(attr(underlay, "bridge"), "") << code;
        EXPECT_EQ(underlayGroups->currentIndex(), 0) << code;
        EXPECT_EQ(s->getIntAttr(CString("current-underlay-group")), -1) << code;
        EXPECT_EQ(s->getIntAttr(CString("current-underlay-filter")), -1) << code;
    }

    // Each curve has its own underlay: curve 3's element.
    setBridgeValue("underlay-curve-bridge", 0, 3, {2.0});
    EXPECT_EQ(attr(underlay, "bridge"), "");
    click(s, 3);
    EXPECT_EQ(attr(underlay, "bridge"), "ui.env-ratio-bridge");
    EXPECT_EQ(s->getIntAttr(CString("current-underlay-group")), 0);
    EXPECT_EQ(s->getIntAttr(CString("current-underlay-filter")), 1);
}

// --- Copy and reset -----------------------------------------------------------------------------

TEST_F(SelectorEQCurveTest, CopyCurveCopiesTheEditedCurveIntoTheNamedGroup) {
    setList(list("groups"), {"G1;1", "G2;2", "G3;3"});
    CSelectorEQCurve* s = makeArea();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->activeIndex(), 0);
    // The event's index is a position in this list, and the target group is the number after ';'.
    // Position 0 is "G3;3" and so group index 2. The malformed entries in the middle must each
    // copy nothing.
    setList(*s->copyToList(), {"G3;3", "G;0", "G;x", "G", "a;b;3", "G2;2"});
    // Component 1 is the value that is tracked. The two targets' starting values are kept to tell
    // a copy from no change.
    const double start2 = bridgeValue("env-threshold-bridge", 2, 0, 1);
    const double start1 = bridgeValue("env-threshold-bridge", 1, 0, 1);
    const auto copy = [&](const char* index) {
        CAttrList args;
        if (index)
            args.setText(CString("index"), CString(index));
        ok(s->runEvent(CString("copy-curve"), &args));
        pump();
    };

    // Gains are plain amplitudes (-54 to -6 dB).
    const double a = 0.03, b = 0.05;
    // If a target already held the value to be copied, the checks below would pass without any
    // copy.
    ASSERT_NE(start2, a);
    ASSERT_NE(start1, b);
    // An index that is no integer: the first entry, "G3;3" (group index 2).
    setBridgeValue("env-threshold-bridge", 0, 0, {20.0, a});
    copy("x");
    EXPECT_DOUBLE_EQ(bridgeValue("env-threshold-bridge", 2, 0, 1), a);
    // Number 0, no number, no ';', two ';', outside the list: nothing.
    setBridgeValue("env-threshold-bridge", 0, 0, {20.0, b});
    // The source now holds `b`. A wrong copy into either watched group would therefore show, since
    // group index 2 should still hold `a` and group index 1 its starting value.
    for (const char* index : {"1", "2", "3", "4", "99", "-1"})
        copy(index);
    EXPECT_DOUBLE_EQ(bridgeValue("env-threshold-bridge", 2, 0, 1), a);
    EXPECT_EQ(bridgeValue("env-threshold-bridge", 1, 0, 1), start1);
    // Position 5 is "G2;2", group index 1, which proves that the entries before it did not block
    // later copies.
    copy("5");
    EXPECT_DOUBLE_EQ(bridgeValue("env-threshold-bridge", 1, 0, 1), b);
}

TEST_F(SelectorEQCurveTest, ResetCurveAsksTheSurfaceWithTheCurvesTitleAndTheGroup) {
    setList(list("groups"), {"G1;1", "G2;2"});
    CSelectorEQCurve* s = makeArea();
    ASSERT_NE(s, nullptr);
    // Curve 4 is "Release". The second click on it further down deselects it, which is how the
    // empty title arises.
    click(s, 4);
    selectGroup(1);
    ok(s->runEventNoArgs(CString("reset-curve")));
    // No curve chosen: an empty title.
    click(s, 4);
    ok(s->runEventNoArgs(CString("reset-curve")));
    // The group is sent as the zero-based index, so G2 appears as 1. With no curve chosen the
    // request is still made, and its title is present but empty.
    EXPECT_EQ(RecordingSurface::resets(), (Lines{"title=Release;group=1;", "title=;group=1;"}));

    // Without a group selector the group is left out; without a surface
    // nothing is asked.
    RecordingSurface::resets().clear();
    // The path resolves to nothing, so the selector has no group to report and leaves the argument
    // out instead of sending a default.
    ok(s->setAttr(CString("group-selector"), CString("ui.nothing"), true));
    ok(s->runEventNoArgs(CString("reset-curve")));
    EXPECT_EQ(RecordingSurface::resets(), (Lines{"title=;group missing;"}));
}

// --- Late and released companions -----------------------------------------------------------------

TEST_F(SelectorEQCurveTest, ARulerMadeLaterBindsOnItsReadyEventAndGetsTheChoice) {
    setList(list("groups"), {"G1;1"});
    CSelectorEQCurve* s = makeArea("t:area-late");
    ASSERT_NE(s, nullptr);
    // This template leaves the ruler out, and the click that follows has to work without it.
    EXPECT_EQ(s->companion("target-ruler-gain"), nullptr);
    click(s, 3);
    CObject* area = object<CObject>("ui.root.area");
    CObject* made = nullptr;
    ok(area->createChild(made, CString("t:ruler"), CString("ruler-gain"), true));
    pump();
    auto* ruler = dynamic_cast<CRuler*>(made);
    ASSERT_NE(ruler, nullptr);
    // Neither an event nor a click is sent to the selector after the ruler is made. It picks up
    // the new object by itself and passes on the choice made earlier.
    EXPECT_EQ(s->companion("target-ruler-gain"), ruler);
    EXPECT_EQ(text(ruler->lineCountUIParamName()), "ui.root.area.surface.group1.ui-param-xy");
}

TEST_F(SelectorEQCurveTest, ACompanionReleasedFirstIsSkippedAndAFreshOneIsFound) {
    setList(list("groups"), {"G1;1"});
    CSelectorEQCurve* s = makeArea();
    ASSERT_NE(s, nullptr);
    CObject* area = object<CObject>("ui.root.area");
    // The units label and the surface go first.
    CObject::releaseTree(area->findChild(CString("units-x")));
    CObject::releaseTree(area->findChild(CString("surface")));
    // The lookup must return null here and not a pointer to the released label.
    EXPECT_EQ(s->companion("target-label-units-x"), nullptr);
    click(s, 1);
    EXPECT_EQ(s->activeIndex(), 1);
    ok(s->runEventNoArgs(CString("reset-curve")));
    // The reset succeeds without an error, but with the surface gone no request is recorded.
    EXPECT_EQ(RecordingSurface::resets(), Lines{});
    // One label alone is not written.
    EXPECT_EQ(attr("ui.root.area.units-y", "title"), "dB");
    // A label made again under the same name is used.
    CObject* label = nullptr;
    // The new label is a different object under the old name, so the selector has to look it up
    // again and cannot rely on an earlier pointer.
    ok(area->createChild(label, CString("t:label"), CString("units-x"), true));
    // Another curve is clicked, because clicking curve 1 again would deselect it.
    click(s, 3);
    EXPECT_EQ(text(label->getAttr(CString("title"))), "Hz");
    EXPECT_EQ(attr("ui.root.area.units-y", "title"), "ms");
}

TEST_F(SelectorEQCurveTest, AnUndoOnTheAudioSideMovesTheSelectorBack) {
    setList(list("groups"), {"G1;1"});
    CSelectorEQCurve* s = makeArea();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->activeIndex(), 0);
    click(s, 3);
    ASSERT_EQ(s->activeIndex(), 3);
    CAudioInterfaceBase* base = core->interfaceBase();
    ASSERT_NE(base, nullptr);
    CStringPtrArray labels;
    uint32_t position = 0;
    base->getHistory(labels, position);
    // At least one step must lie before the current position, or the unsigned position minus one
    // would not name an earlier state.
    ASSERT_GE(position, 1u);
    base->setHistoryPos(int32_t(position) - 1, true);
    // The undo has happened on the audio side, but the editor hears of it through queued work, so
    // the selector stays at 3 until the pump.
    EXPECT_EQ(s->activeIndex(), 3);
    pump();
    EXPECT_EQ(s->activeIndex(), 0);
    // The companions go back with the selector: the group 1 parameter is bound to the threshold
    // bridge again.
    EXPECT_EQ(attr("ui.root.area.surface.group1.ui-param-xy", "bridge"), "ui.env-threshold-bridge");
}

} // namespace
} // namespace brm::c_selector_eq_curve_test
