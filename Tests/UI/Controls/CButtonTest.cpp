// The button over the in-process message link: its value state from a list
// (a value list wrapped in a dynamic list), its activity parameter bound
// through a bridge to a parameter of the audio side, the disabled rule, the
// shadow rule, the press check, the shared-attribute toggle, and the mouse,
// wheel, extra-button and release-check handlers raised as the window layer
// raises them (the events "mouse-press" … on the button). Choices are caught
// where the button raises them ("popup-result"), pop-up toggles where they
// arrive ("popup-toggle"), by a recording subclass.
//
// Expected values come from the button rules written out by hand.
#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Params/CPluginControl.h"

#include "Core/Text/CDebugLog.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "UI/Lists/CDynListValueList.h"
#include "UI/View/CDynamicPalette.h"
#include "UI/Window/CUIEventBridge.h"
#include "UI/Params/CValueList.h"
#include "UI/View/CViewCommand.h"
#include "UI/View/CViewState.h"

#include "../UIParamTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brm::resources {
// A namespace-scope const array has internal linkage by default, so the extern is needed to reach
// the table defined in another translation unit; SetUp hands it to CResourceReader before loading
// ButtonDoc.xml.
extern const CEmbeddedResource uiTestResources[];
}

namespace brm::uiparamtest {
namespace c_button_test {
namespace {

using Attrs = std::vector<std::pair<const char*, const char*>>;

/// A button that records its choices instead of forwarding them, and
/// counts its pop-up toggles.
class RecordingButton : public CButton {
public:
    // The second number is -1 when the choice came without "combine-changes", so a test can tell a
    // wheel or extra-button step (1) from a plain release step (-1).
    std::vector<std::pair<int, int>> results; // index, combine-changes
    int toggles = 0;
    CError handlePopupResult(CAttrList* args) override {
        results.emplace_back(args->getInt("index"),
                             args->contains("combine-changes") ? args->getInt("combine-changes") : -1);
        return nullptr;
    }
    // Counts the call and then still runs the base implementation, so a counted toggle behaves as
    // it does on a plain CButton.
    CError openPopup(CAttrList* args) override {
        ++toggles;
        return CButton::openPopup(args);
    }
};

// Fixture that puts a root view, a test palette and the bridged parameter "ui.act" into the UI
// tree and builds buttons one stage at a time. Tests raise events by name or write the parameter
// from a second UI parameter, pump the link, and compare attributes, states and recorded commands.
class ButtonTest : public UIParamTree {
protected:
    // Installed as the debug log sink by address, so TearDown has to unhook it before the fixture
    // object is destroyed.
    CDebugLogCollector log;
    CView* rootView = nullptr;
    // Running number behind the generated button names, which keeps siblings under the root view
    // distinct; the A/B fixture draws on the same counter.
    int made = 0;
    CStdEventBridge::BridgeMaker previousMaker = nullptr;

    // The current bridge maker is read before CUIEventBridge is installed, because TearDown must
    // put back the one that was there earlier. A failed ASSERT here makes the test framework skip
    // the test body, so tests may rely on rootView being set.
    void SetUp() override {
        previousMaker = CStdEventBridge::bridgeMaker();
        CUIEventBridge::install();
        UIParamTree::SetUp();
        setDebugLogSink(&log);
        // The class is the recording one but the event table is CButton's own: recording works
        // through the virtual overrides, not through separate handlers.
        registerWithRecord("test:btn", &createObjectOf<RecordingButton>, &CButton::registerEvents);
        registerWithRecord("test:btn-view", &CView::create, &CView::registerEvents);
        registerWithRecord("test:btn-state", &CViewState::create, &CObject::registerEvents);
        registerWithRecord("test:btn-command", &CViewCommand::create, &CObject::registerEvents);
        registerWithRecord("test:btn-value-list", &CValueList::create, &CValueList::registerEvents);
        registerWithRecord("test:btn-dynlist", &CDynListValueList::create, &CDynListValueList::registerEvents);
        registerTag("test:btn-palette", &createObjectOf<CDynamicPalette>);
        add(ui, "palette", "test:btn-palette");
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(takeLines(ui->loadFromResource(CString("ButtonDoc.xml"), false)), Lines{});

        CAudioParamInfo act;
        // The range is wider than an on/off switch needs, so that tests can write values such as
        // -0.5, 2.0 and 3.0 and check how the button rounds them.
        floatInfo(act, "act", "0", "-10", "10");
        act.setSingleGroup(true);
        act.setVisualName("Act");
        defined("audio.act", act);
        bridge("act", "audio.act");

        rootView =
            make<CView>(ui, "test:btn-view", "root", {{"is-root-view", "true"}, {"width", "100"}, {"height", "100"}});
        ASSERT_NE(rootView, nullptr);
        // Pending messages from the set-up are delivered first and the recordings cleared
        // afterwards; in the other order, set-up traffic would be counted in the tests' command
        // checks.
        pump();
        RecordingBaseConnector::commands().clear();
        log.clear();
    }
    // The tree goes first, while the log sink and the bridge maker it was built with are still in
    // place; the global hooks are restored after that.
    void TearDown() override {
        UIParamTree::TearDown();
        setDebugLogSink(nullptr);
        CStdEventBridge::setBridgeMaker(previousMaker);
    }

    // Description of one child object: the registered tag to create it from, its name under the
    // parent, and the attributes it is given.
    struct Child {
        const char* tag;
        std::string name;
        Attrs attributes;
    };

    /// A button under the root view built as the document reader builds it,
    /// with `children` made between its init and its initChilds.
    RecordingButton* button(Attrs attributes, const std::vector<Child>& children = {}, Lines* error = nullptr) {
        // Added for each button so that an "item-list" gets wrapped in the dynamic list class
        // registered under this test tag.
        attributes.emplace_back("dynlist-value-list-tag", "test:btn-dynlist");
        CObject* object = nullptr;
        Lines lines =
            takeLines(rootView->addChild(object, "test:btn", CString(("b" + std::to_string(made++)).c_str()), false));
        CAttrList list;
        for (const auto& [key, value] : attributes)
            list.setText(key, value);
        // From here on a stage runs only while no earlier one has reported an error, so the lines
        // handed back belong to the first stage that failed.
        if (lines.empty())
            lines = takeLines(object->setAttributes(list, false));
        if (lines.empty())
            lines = takeLines(object->init());
        if (lines.empty())
            lines = takeLines(object->createChildren());
        // Children have to exist before initChilds runs, since that is the stage at which the
        // button can find parts such as "ui-param-activity".
        for (const Child& c : children) {
            if (!lines.empty())
                break;
            make<CObject>(object, c.tag, c.name.c_str(), c.attributes, &lines);
        }
        if (lines.empty())
            lines = takeLines(object->initChilds());
        // The object is marked as built only when all stages succeeded; a failed button keeps its
        // earlier stage.
        if (lines.empty())
            object->setStage(CObject::kStageBuilt);
        // A caller that passes `error` takes over the check. Without it an error line fails the
        // test, but not fatally, and the object is still returned.
        if (error)
            *error = lines;
        else
            EXPECT_EQ(lines, Lines{});
        pump();
        return dynamic_cast<RecordingButton*>(object);
    }

    // Makes a value list directly under "ui", so a button refers to it as "ui." plus the name.
    // Names must differ within a test because earlier lists stay in the tree.
    CValueList* values(const char* name, const Lines& entries) {
        auto* list = make<CValueList>(ui, "test:btn-value-list", name, {{"separator-char", ""}});
        EXPECT_NE(list, nullptr);
        CStringPtrArray texts;
        for (const std::string& e : entries)
            texts.add(CString(e.c_str()));
        EXPECT_EQ(takeLines(list->setValues(texts)), Lines{});
        return list;
    }

    // The child's name is what ties it to the button's activity; its bridge "ui.act" leads to
    // "audio.act", both made in SetUp.
    static Child activity() { return Child{"test:ui-param", "ui-param-activity", {{"bridge", "ui.act"}}}; }

    /// Writes the activity parameter's plain value from another UI
    /// parameter and lets the link deliver it back.
    void writeActivity(double v) {
        // A separate parameter on the same bridge plays the outside writer, so the button sees the
        // change arrive over the link and not as its own write. The first pump delivers the value;
        // the second handles whatever the release of the writer has queued.
        CUIParam* other = param(writerOwner(), "writer", {{"bridge", "ui.act"}});
        ASSERT_NE(other, nullptr);
        const double record[4] = {v};
        other->setPlainValue(0, record, -1);
        pump();
        CObject::releaseTree(other);
        pump();
    }

    // The owner is created on the first call and found by its path on later ones, so repeated
    // writes share one parent.
    CObject* writerOwner() {
        if (CObject* o = ui->resolvePath(CString(".writers")))
            return o;
        return add(ui, "writers", "test:direct-owner");
    }

    // Reads the published attribute and not the button's member, so a test can check that the two
    // agree.
    static int attrInt(CObject* o, const char* name) { return o->getIntAttr(name); }
};

// --- Value state, press check, attributes read once ------------------------------------

TEST_F(ButtonTest, ValueStateFollowsListAndTitle) {
    struct Case {
        Lines entries; // empty vector with list=false: no list
        bool list;
        const char* title;
        int undefined, empty;
        bool disabled;
    };
    // Being disabled follows the empty flag, not the undefined one. A single "---" counts as no
    // entries, while two of them count as a real list. A title of "?" or "---" over A, B, C makes
    // the value undefined but leaves the button enabled, and a button with no list at all is
    // neither undefined nor empty.
    const std::vector<Case> cases = {
        {{"---"}, true, "x", 1, 1, true},
        {{"A"}, true, "x", 0, 0, false},
        {{"---", "---"}, true, "x", 0, 0, false},
        {{}, true, "x", 1, 1, true},
        {{"A", "B", "C"}, true, "?", 1, 0, false},
        {{"A", "B", "C"}, true, "---", 1, 0, false},
        {{}, false, "x", 0, 0, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "vl" + std::to_string(n++);
        Attrs attrs = {{"title", c.title}};
        std::string path = "ui." + name;
        if (c.list) {
            values(name.c_str(), c.entries);
            attrs.emplace_back("item-list", path.c_str());
        }
        RecordingButton* b = button(attrs);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(attrInt(b, "is-value-undefined"), c.undefined);
        EXPECT_EQ(attrInt(b, "is-item-list-empty"), c.empty);
        EXPECT_EQ(b->isDisabled(), c.disabled);
    }
}

// A change of the list after init reaches the button as "item-list-updated"
// and recomputes the value state and the disabled rule.
TEST_F(ButtonTest, AListChangedLaterUpdatesTheValueState) {
    CValueList* list = values("later", {"---"});
    RecordingButton* b = button({{"title", "x"}, {"item-list", "ui.later"}});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(attrInt(b, "is-item-list-empty"), 1);
    EXPECT_TRUE(b->isDisabled());
    // The same list object is refilled each time and the button is never rebuilt, so the steps
    // cross between empty and filled in both directions. With the title "x" the undefined flag and
    // the disabled state depend on emptiness alone, which is why one expected number serves three
    // checks.
    const std::vector<std::pair<Lines, int>> steps = {{{"A", "B"}, 0}, {{}, 1}, {{"C"}, 0}, {{"---"}, 1}};
    for (const auto& [entries, empty] : steps) {
        SCOPED_TRACE(entries.size());
        CStringPtrArray texts;
        for (const std::string& e : entries)
            texts.add(CString(e.c_str()));
        EXPECT_EQ(takeLines(list->setValues(texts)), Lines{});
        pump();
        EXPECT_EQ(attrInt(b, "is-item-list-empty"), empty);
        EXPECT_EQ(attrInt(b, "is-value-undefined"), empty);
        EXPECT_EQ(b->isDisabled(), empty == 1);
    }
}

// The press opens the pop-up when there is no list or when it has three entries. With one or two
// entries the press does nothing; a two-entry list is stepped on release instead, as
// StepsThroughTheList checks.
TEST_F(ButtonTest, PressCheckOpensOnlyLongOrMissingLists) {
    struct Case {
        Lines entries;
        bool list;
        int toggles;
    };
    const std::vector<Case> cases = {
        {{}, false, 1}, {{"A"}, true, 0}, {{"A", "B"}, true, 0}, {{"A", "B", "C"}, true, 1}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "pl" + std::to_string(n++);
        const std::string path = "ui." + name;
        Attrs attrs;
        if (c.list) {
            values(name.c_str(), c.entries);
            attrs.emplace_back("item-list", path.c_str());
        }
        RecordingButton* b = button(attrs);
        EXPECT_EQ(takeLines(b->runEventNoArgs("popup-toggle-check-press")), Lines{});
        EXPECT_EQ(b->toggles, c.toggles);
    }
}

TEST_F(ButtonTest, AttributesReadOnce) {
    struct Case {
        const char* h;
        const char* v;
        int alignH, alignV;
    };
    // The words are matched exactly: "center" gives 0 on both axes, but "Center" with a capital
    // and "middle" are not recognised and fall back to -1, the left or top value.
    for (const Case& c : std::vector<Case>{
             {"Center", "middle", -1, -1}, {"center", "center", 0, 0}, {"right", "bottom", 1, 1}, {"", "", -1, -1}}) {
        RecordingButton* b = button({{"is-picture", "true"}, {"pic-alignment-h", c.h}, {"pic-alignment-v", c.v}});
        EXPECT_EQ(b->picAlignH(), c.alignH) << c.h;
        EXPECT_EQ(b->picAlignV(), c.alignV) << c.v;
    }
    // Text that is not a number gives index 0. Unlike a value fixed at init, the index follows a
    // later setAttr, here to 3.
    RecordingButton* b = button({{"image-set-index", "abc"}});
    EXPECT_EQ(b->imageIndex(), 0);
    EXPECT_EQ(takeLines(b->setAttr("image-set-index", "3", true)), Lines{});
    EXPECT_EQ(b->imageIndex(), 3);
}

// --- Activity parameter, activation step, shadow rule -------------------------------------

TEST_F(ButtonTest, ActivityFollowsParameterHalfAwayFromZero) {
    // Rounding is to the nearest integer with halves going away from zero, and any non-zero result
    // means active: 0.49 becomes 0 and is off, while -0.5 becomes -1 and is on. The 0.0 rows
    // switch the button off again, so each "on" row is a real change.
    RecordingButton* b = button({}, {activity()});
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->isDisabled());
    struct Case {
        double v;
        bool on;
    };
    for (const Case& c : std::vector<Case>{
             {0.49, false}, {0.5, true}, {0.0, false}, {-0.49, false}, {-0.5, true}, {0.0, false}, {2.0, true}}) {
        writeActivity(c.v);
        // Clearing after each write leaves the recording empty once the loop ends, so the last
        // check sees the commands of the 3.0 write alone. Going from 2.0 to 3.0 keeps the button
        // active.
        RecordingBaseConnector::commands().clear();
        EXPECT_EQ(b->isActiveButton(), c.on) << c.v;
        EXPECT_EQ(b->isStateActive("active"), c.on) << c.v;
        EXPECT_EQ(attrInt(b, "is-active"), c.on ? 1 : 0) << c.v;
    }
    // An update equal to the shown state writes nothing back: the only
    // change is the writer's own.
    writeActivity(3.0);
    EXPECT_EQ(takeCommands(), Lines{"change-param"});
}

TEST_F(ButtonTest, ToggleWritesOneChangeAndTheEchoWritesNothing) {
    RecordingButton* b = button({}, {activity()});
    RecordingBaseConnector::commands().clear();
    EXPECT_EQ(takeLines(b->setAttr("is-active", "true", true)), Lines{});
    pump();
    EXPECT_EQ(audioGroup("audio.act", 0), std::vector<double>{1.0});
    // Reading the commands also empties the recording, so the later checks cover only what was
    // sent after this point.
    const Lines first = takeCommands();
    EXPECT_FALSE(first.empty());
    // The value came back: the same state, no further write.
    pump();
    EXPECT_EQ(takeCommands(), Lines{});
    // Setting the same value again writes nothing either.
    EXPECT_EQ(takeLines(b->setAttr("is-active", "true", true)), Lines{});
    pump();
    EXPECT_EQ(takeCommands(), Lines{});
    EXPECT_TRUE(b->isStateActive("active"));
}

TEST_F(ButtonTest, InverseAndShadowRules) {
    struct Case {
        Attrs attrs;
        bool active, pressed;
        bool state;
        int shadowHidden;
    };
    // A plain button hides its shadow when active or pressed, a checkbox only when pressed, and
    // "ui-style-shadow-hidden" hides it even for an active checkbox. The shadow follows the raw
    // activity, not the shown state: an active inverse button shows "active" as off and still has
    // its shadow hidden.
    const std::vector<Case> cases = {
        {{}, false, false, false, 0},
        {{}, true, false, true, 1},
        {{{"is-checkbox", "true"}}, true, false, true, 0},
        {{{"is-checkbox", "true"}}, false, true, false, 1},
        {{}, false, true, false, 1},
        {{{"is-inverse", "true"}}, false, false, false, 0},
        {{{"is-inverse", "true"}}, true, false, false, 1},
        {{{"ui-style-shadow-hidden", "true"}, {"is-checkbox", "true"}}, true, false, true, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        RecordingButton* b = button(c.attrs);
        if (c.active) {
            EXPECT_EQ(takeLines(b->setAttr("is-active", "true", true)), Lines{});
        }
        if (c.pressed) {
            EXPECT_EQ(takeLines(b->runEventNoArgs("mouse-press")), Lines{});
        }
        // Called directly so that rows with neither activation nor press also get their shadow
        // attribute worked out before it is read.
        EXPECT_EQ(b->updateShadow(b->isPressed()), nullptr);
        EXPECT_EQ(attrInt(b, "is-shadow-hidden"), c.shadowHidden);
        EXPECT_EQ(b->isStateActive("active"), c.state);
    }
    // The inversion appears once "is-active" changes: an untouched inverse button does not show
    // the state, as the table has it, but going to true and back to false turns it on.
    RecordingButton* inv = button({{"is-inverse", "true"}});
    EXPECT_EQ(takeLines(inv->setAttr("is-active", "true", true)), Lines{});
    EXPECT_EQ(takeLines(inv->setAttr("is-active", "false", true)), Lines{});
    EXPECT_TRUE(inv->isStateActive("active"));
}

TEST_F(ButtonTest, DisabledStaysWhenParameterUpdates) {
    RecordingButton* b = button({}, {activity()});
    EXPECT_EQ(takeLines(b->setAttr("is-disabled", "true", true)), Lines{});
    EXPECT_TRUE(b->isDisabled());
    // The parameter still moves the activity of a disabled button, but the update must not
    // recompute the explicit disabled flag to false.
    writeActivity(1.0);
    EXPECT_TRUE(b->isActiveButton());
    EXPECT_TRUE(b->isDisabled());
    EXPECT_EQ(takeLines(b->setAttr("is-disabled", "false", true)), Lines{});
    EXPECT_FALSE(b->isDisabled());
}

TEST_F(ButtonTest, SharedAttributeToggleWithoutTarget) {
    RecordingButton* none = button({{"shared-attribute", ""}});
    EXPECT_EQ(takeLines(none->runEventNoArgs("shared-attr-toggle")), Lines{});
    // This names the bridge made in SetUp, and the toggle must return without an error for it too.
    RecordingButton* wrong = button({{"shared-attribute", "ui.act"}});
    EXPECT_EQ(takeLines(wrong->runEventNoArgs("shared-attr-toggle")), Lines{});
}

// --- Mouse, wheel, extra buttons ----------------------------------------------------------

TEST_F(ButtonTest, StepsThroughTheList) {
    struct Case {
        Lines entries;
        const char* selected;
        const char* event; // "wheel+", "wheel0", "x1", "x2", "release"
        std::vector<std::pair<int, int>> results;
        // Permission for the extra buttons also governs the wheel: the row with false expects no
        // result from "wheel+".
        bool xAllowed = true;
    };
    // Entries starting with "[N/A]" are skipped, but an unclosed "[N/A" is an ordinary entry. If
    // no other entry can be chosen, nothing is raised, not even the current one. A selection out
    // of range, such as 7 of three entries, steps to 0, and 2147483647 must do so without
    // overflowing when one is added. Release steps only between two usable entries.
    const std::vector<Case> cases = {
        {{"A", "[N/A] B", "C"}, "0", "x1", {{2, 1}}},
        {{"A", "[N/A] B", "C"}, "0", "x2", {{2, 1}}},
        {{"A", "[N/A] B"}, "0", "x1", {}},
        {{"A", "B", "C"}, "7", "x1", {{0, 1}}},
        {{"A", "[N/A", "C"}, "0", "x1", {{1, 1}}},
        {{"A", "B", "C"}, "1", "wheel0", {{0, 1}}},
        {{"A", "B", "C"}, "1", "wheel+", {{2, 1}}},
        {{"A", "B", "C"}, "1", "wheel+", {}, false},
        {{"A", "B"}, "0", "release", {{1, -1}}},
        {{"A", "B"}, "1", "release", {{0, -1}}},
        {{"A", "B", "C"}, "0", "release", {}},
        {{"A", "[N/A] B"}, "0", "release", {}},
        {{"A", "B", "C"}, "2147483647", "x1", {{0, 1}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string name = "sl" + std::to_string(n++);
        values(name.c_str(), c.entries);
        const std::string path = "ui." + name;
        RecordingButton* b = button({{"item-list", path.c_str()},
                                     {"selected-item", c.selected},
                                     {"is-x-button-allowed", c.xAllowed ? "true" : "false"}});
        const std::string ev = c.event;
        CAttrList args;
        if (ev == "wheel+" || ev == "wheel0") {
            // Only the sign of the delta matters: 3 moves from entry 1 to 2, whereas three steps
            // in a list of three would end at 1 again. A delta of 0 counts as a step back, from 1
            // to 0.
            args.setFromString("delta", ev == "wheel+" ? "3" : "0");
            EXPECT_EQ(takeLines(b->runEvent("mouse-wheel", &args)), Lines{});
        } else if (ev == "x1" || ev == "x2") {
            args.setInt("xbutton", ev == "x1" ? 1 : 2);
            EXPECT_EQ(takeLines(b->runEvent("mouse-xbutton-release", &args)), Lines{});
        } else {
            EXPECT_EQ(takeLines(b->runEventNoArgs("popup-toggle-check-release")), Lines{});
        }
        EXPECT_EQ(b->results, c.results);
    }
}

TEST_F(ButtonTest, PressReleaseHoverAndRightButton) {
    RecordingButton* b = button({});
    EXPECT_EQ(takeLines(b->runEventNoArgs("mouse-enter")), Lines{});
    EXPECT_TRUE(b->isStateActive("hover"));
    EXPECT_EQ(takeLines(b->runEventNoArgs("mouse-press")), Lines{});
    EXPECT_TRUE(b->isPressed());
    EXPECT_TRUE(b->isStateActive("pushed"));
    EXPECT_EQ(attrInt(b, "is-shadow-hidden"), 1);
    // Leaving while pressed drops the look, re-entering brings it back.
    EXPECT_EQ(takeLines(b->runEventNoArgs("mouse-exit")), Lines{});
    EXPECT_FALSE(b->isStateActive("hover"));
    EXPECT_FALSE(b->isStateActive("pushed"));
    // The press itself outlives the exit; the "pushed" look needs both the press and the pointer
    // over the button, which is why re-entering restores it.
    EXPECT_TRUE(b->isPressed());
    EXPECT_EQ(takeLines(b->runEventNoArgs("mouse-enter")), Lines{});
    EXPECT_TRUE(b->isStateActive("hover"));
    EXPECT_TRUE(b->isStateActive("pushed"));
    EXPECT_EQ(takeLines(b->runEventNoArgs("mouse-release")), Lines{});
    EXPECT_FALSE(b->isPressed());
    EXPECT_FALSE(b->isStateActive("pushed"));
    // The release ends the press only, since the pointer has not left the button.
    EXPECT_TRUE(b->isStateActive("hover"));
    EXPECT_EQ(attrInt(b, "is-shadow-hidden"), 0);

    // Right button without permission: nothing.
    EXPECT_EQ(takeLines(b->runEventNoArgs("mouse-press-r")), Lines{});
    EXPECT_FALSE(b->isPressed());
    EXPECT_FALSE(b->isStateActive("pushed"));
    // With the permission attribute set, the right button presses just as the left one does.
    RecordingButton* r = button({{"is-right-click-allowed", "true"}});
    EXPECT_EQ(takeLines(r->runEventNoArgs("mouse-press-r")), Lines{});
    EXPECT_TRUE(r->isPressed());

    // A disabled button ignores hover.
    RecordingButton* d = button({{"is-disabled", "true"}});
    EXPECT_TRUE(d->isDisabled());
    EXPECT_EQ(takeLines(d->runEventNoArgs("mouse-enter")), Lines{});
    EXPECT_FALSE(d->isStateActive("hover"));
}

TEST_F(ButtonTest, PopupClosedMakesInactive) {
    RecordingButton* b = button({});
    EXPECT_EQ(takeLines(b->setAttr("is-active", "true", true)), Lines{});
    EXPECT_TRUE(b->isActiveButton());
    // Closing the pop-up must clear the member and the published attribute together, or the button
    // would stay lit with no pop-up open.
    EXPECT_EQ(takeLines(b->runEventNoArgs("popup-closed")), Lines{});
    EXPECT_FALSE(b->isActiveButton());
    EXPECT_EQ(attrInt(b, "is-active"), 0);
}

// --- The A/B button ----------------------------------------------------------------------

/// Stands at "ui.plugin-control" and counts its "on-ab" (never initialised:
/// only its type and its event matter here).
class RecordingPluginControl : public CPluginControl {
public:
    // The handler is a static function, so the count is static too and outlives a single test; the
    // fixture's SetUp sets it back to zero.
    static int& abCount() {
        static int n = 0;
        return n;
    }
    static CError onAB(CObject*) {
        ++abCount();
        return nullptr;
    }
    // Starts from CObject's events, not CPluginControl's, so this function registers none of the
    // real control's handlers. The entry is reset before it is filled, so nothing left in it from
    // an earlier registration survives.
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        CEventHandlerEntry& e = record->eventHandlerAt("on-ab");
        e = CEventHandlerEntry{};
        e.handler = &RecordingPluginControl::onAB;
        // Has to match the handler's signature, which takes the object but no argument list.
        e.takesArguments = 0;
    }
};

// Adds a second bridged parameter, "ui.abb", and a counting plug-in control to the button fixture.
// The tests release or update an A/B button and check its side, the audio value, the control's
// call count, the letter titles and the copy button's state together.
class ButtonABTest : public ButtonTest {
protected:
    // The control most recently made by addControl; tests that release it call addControl again
    // when they need another.
    CObject* control = nullptr;
    void SetUp() override {
        ButtonTest::SetUp();
        RecordingPluginControl::abCount() = 0;
        registerWithRecord("test:btn-ab", &CButtonAB::create, &CButtonAB::registerEvents);
        registerWithRecord("test:btn-pc", &createObjectOf<RecordingPluginControl>,
                           &RecordingPluginControl::registerEvents);
        registerWithRecord("test:btn-plain", &createObjectOf<CButton>, &CButton::registerEvents);
        CAudioParamInfo ab;
        floatInfo(ab, "ab", "0", "-10", "10");
        ab.setSingleGroup(true);
        ab.setVisualName("AB");
        defined("audio.ab", ab);
        bridge("abb", "audio.ab");
        addControl();
    }
    // A void function because ASSERT_EQ returns from its caller without a value; a failure
    // therefore leaves this helper only.
    void addControl() {
        ASSERT_EQ(takeLines(ui->addChild(control, "test:btn-pc", CString("plugin-control"), false)), Lines{});
    }

    /// Builds an object of `tag` under the root view as the reader does.
    CObject* build(const char* tag, const char* name, Attrs attributes, const std::vector<Child>& children,
                   Lines* error, const std::vector<std::pair<std::string, std::vector<Child>>>& nested = {}) {
        CObject* object = nullptr;
        Lines lines = takeLines(rootView->addChild(object, tag, CString(name), false));
        CAttrList list;
        for (const auto& [key, value] : attributes)
            list.setText(key, value);
        if (lines.empty())
            lines = takeLines(object->setAttributes(list, false));
        if (lines.empty())
            lines = takeLines(object->init());
        if (lines.empty())
            lines = takeLines(object->createChildren());
        for (const Child& c : children) {
            if (!lines.empty())
                break;
            // This local hides the fixture's counter of the same name. Grandchildren are made
            // right after their parent, so the whole subtree exists before the outer object's
            // initChilds looks for paths such as ".labels.a".
            CObject* made = make<CObject>(object, c.tag, c.name.c_str(), c.attributes, &lines);
            for (const auto& [parent, kids] : nested)
                if (parent == c.name && made != nullptr)
                    for (const Child& k : kids)
                        if (lines.empty())
                            make<CObject>(made, k.tag, k.name.c_str(), k.attributes, &lines);
        }
        if (lines.empty())
            lines = takeLines(object->initChilds());
        if (error)
            *error = lines;
        pump();
        return object;
    }

    // Builds the button with its letters already in the look of side A, a bold and b plain. The
    // flags leave out the state parameter or the letter "a" to reach the incomplete cases.
    CButtonAB* ab(bool withParam = true, bool withA = true, Lines* error = nullptr) {
        std::vector<Child> children = {{"test:btn-view", "labels", {{"inner-border", "BR1"}}}};
        if (withParam)
            children.insert(children.begin(), Child{"test:ui-param", "ui-param-ab-state", {{"bridge", "ui.abb"}}});
        // These become children of "labels" through the nested argument of build, not of the
        // button itself.
        std::vector<Child> letters = {{"test:btn-view", "b", {{"title", "B"}}}};
        if (withA)
            letters.insert(letters.begin(), Child{"test:btn-view", "a", {{"title", "[B]A[/B]"}}});
        Lines lines;
        const std::string name = "ab" + std::to_string(made++);
        CObject* o = build("test:btn-ab", name.c_str(), {{"copy-button-path", "^copy"}, {"is-picture", "true"}},
                           children, &lines, {{"labels", letters}});
        if (error)
            *error = lines;
        else
            EXPECT_EQ(lines, Lines{});
        return dynamic_cast<CButtonAB*>(o);
    }
    // The name is fixed because the A/B button looks for its partner through "^copy", so a test
    // can have one such button at a time.
    CButton* copy() {
        Lines lines;
        CObject* o = build("test:btn-plain", "copy", {}, {}, &lines);
        EXPECT_EQ(lines, Lines{});
        return dynamic_cast<CButton*>(o);
    }
    // A path that leads nowhere gives "?", so a missing letter shows up as a failed comparison and
    // not as a null access.
    static std::string title(CButtonAB* b, const char* path) {
        CObject* o = b->resolvePath(CString(path));
        return o ? text(o->getAttr("title")) : "?";
    }
    void writeAB(double v) {
        CUIParam* other = param(writerOwner(), "abwriter", {{"bridge", "ui.abb"}});
        const double record[4] = {v};
        other->setPlainValue(0, record, -1);
        pump();
        CObject::releaseTree(other);
        pump();
    }
};

TEST_F(ButtonABTest, ReleaseSwapsSidesThroughThePluginControl) {
    CButton* c = copy();
    CButtonAB* b = ab();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isA());
    RecordingBaseConnector::commands().clear();
    // One release does the whole swap: the parameter goes from 0.0 (A) to 1.0 (B), the control's
    // "on-ab" runs once, both buttons take "b-state", and the bold tags move from a to b. The pump
    // is needed before the audio value can be read.
    EXPECT_EQ(takeLines(b->runEventNoArgs("mouse-release")), Lines{});
    pump();
    EXPECT_FALSE(b->isA());
    EXPECT_EQ(audioGroup("audio.ab", 0), std::vector<double>{1.0});
    EXPECT_EQ(RecordingPluginControl::abCount(), 1);
    EXPECT_TRUE(b->isStateActive("b-state"));
    EXPECT_TRUE(c->isStateActive("b-state"));
    EXPECT_EQ(title(b, ".labels.a"), "A");
    EXPECT_EQ(title(b, ".labels.b"), "[B]B[/B]");

    EXPECT_EQ(takeLines(b->runEventNoArgs("mouse-release")), Lines{});
    pump();
    EXPECT_TRUE(b->isA());
    EXPECT_EQ(audioGroup("audio.ab", 0), std::vector<double>{0.0});
    EXPECT_EQ(RecordingPluginControl::abCount(), 2);
    EXPECT_FALSE(b->isStateActive("b-state"));
    EXPECT_FALSE(c->isStateActive("b-state"));
    EXPECT_EQ(title(b, ".labels.a"), "[B]A[/B]");
    EXPECT_EQ(title(b, ".labels.b"), "B");
}

TEST_F(ButtonABTest, ParameterUpdatesOnlyShowTheSide) {
    CButtonAB* b = ab();
    struct Case {
        double v;
        bool isA;
    };
    // Rounding matches the activity parameter's: 0.4 becomes 0 and stays on A, while 0.5 and -0.5
    // become 1 and -1 and both mean B.
    for (const Case& c : std::vector<Case>{{1.0, false}, {0.0, true}, {0.4, true}, {0.5, false}, {-0.5, false}}) {
        writeAB(c.v);
        RecordingBaseConnector::commands().clear();
        EXPECT_EQ(b->isA(), c.isA) << c.v;
        EXPECT_EQ(b->isStateActive("b-state"), !c.isA) << c.v;
    }
    // Sides that arrive from the parameter must not call the control; that belongs to the user's
    // release alone.
    EXPECT_EQ(RecordingPluginControl::abCount(), 0);
    // An update that keeps A re-applies the letters.
    writeAB(0.0);
    // The title is spoilt by hand, so only a fresh application of the letters can bring the bold A
    // back, although the side does not change.
    b->resolvePath(CString(".labels.a"))->setAttr("title", "x", true).drop();
    writeAB(0.0);
    EXPECT_EQ(title(b, ".labels.a"), "[B]A[/B]");
    EXPECT_EQ(takeCommands(), (Lines{"change-param", "change-param"})); // the writer's two
}

TEST_F(ButtonABTest, LateCopyButtonMissingPartsAndPushedLook) {
    CButtonAB* b = ab();
    // No "copy" exists yet, and the release must succeed all the same. The copy button made
    // afterwards has to pick up side B without another click.
    EXPECT_EQ(takeLines(b->runEventNoArgs("mouse-release")), Lines{});
    pump();
    CButton* c = copy();
    pump();
    EXPECT_TRUE(c->isStateActive("b-state"));

    // While pressed, the labels' border changes from "BR1" to "LT1", and the release restores it.
    EXPECT_EQ(takeLines(b->runEventNoArgs("mouse-press")), Lines{});
    EXPECT_EQ(text(b->resolvePath(CString(".labels"))->getAttr("inner-border")), "LT1");
    EXPECT_EQ(takeLines(b->runEventNoArgs("mouse-release")), Lines{});
    EXPECT_EQ(text(b->resolvePath(CString(".labels"))->getAttr("inner-border")), "BR1");

    // No handler for the base button's names.
    EXPECT_EQ(takeLines(b->setAttr("is-active", "true", true)), Lines{});
    EXPECT_FALSE(b->isActiveButton());
}

TEST_F(ButtonABTest, WithoutParameterOrLettersOrControl) {
    // Without the state parameter a release still reaches the control, but there is nothing to
    // write, so no command is sent.
    CButtonAB* b = ab(false);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->isDisabled());
    RecordingBaseConnector::commands().clear();
    EXPECT_EQ(takeLines(b->runEventNoArgs("mouse-release")), Lines{});
    pump();
    EXPECT_EQ(RecordingPluginControl::abCount(), 1);
    EXPECT_EQ(takeCommands(), Lines{});

    Lines error;
    // The letter "a" is a required part: building without it reports an error.
    ab(true, false, &error);
    EXPECT_FALSE(error.empty());

    // The plug-in control re-made between two releases is the one reached.
    CButtonAB* c = ab();
    // The count going from 1 to 2 shows that the button finds the control at the time of the
    // release and does not hold on to the one it was built with.
    CObject::releaseTree(control);
    pump();
    addControl();
    EXPECT_EQ(takeLines(c->runEventNoArgs("mouse-release")), Lines{});
    EXPECT_EQ(RecordingPluginControl::abCount(), 2);
    CObject::releaseTree(control);
    pump();
    // With no control in the tree the release returns an error and the count stays at 2; building
    // another A/B button fails as well.
    EXPECT_FALSE(takeLines(c->runEventNoArgs("mouse-release")).empty());
    EXPECT_EQ(RecordingPluginControl::abCount(), 2);
    Lines initError;
    ab(true, true, &initError);
    EXPECT_FALSE(initError.empty());
    addControl();
}

} // namespace
} // namespace c_button_test
} // namespace brm::uiparamtest
