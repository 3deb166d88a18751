// The read-out over bridged test parameters (the control surface tests'
// editor: interface base and client joined in process, a window on the
// Offscreen layer, a manual clock) with the templates of ReadOutDoc.xml:
// its modes and children, the display of value texts and "default-value",
// the disabled look, typed values handed to the parameter (the bridge
// parses them), the element, the optional drag and wheel controller, and
// the safe forms (literal titles, a drag ended by a deactivation).
//
// Parameters: "audio.band" (float, -100…100, text "11.00" for 11), the
// string parameter "audio.names" and "audio.lvl" (0…1) for the controller.
#include "../ControlSurface/ControlSurfaceTestSupport.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "UI/Params/CUIParam.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CUIParamController.h"

#include <string>
#include <vector>

namespace brm::cstest {
namespace c_read_out_test {
namespace {

using uiparamtest::DirectOwner;
using Attrs = std::vector<std::pair<const char*, const char*>>;

// Counts lines, not occurrences: a line holding the part twice adds 1. The match is
// case-sensitive, and an empty part would match every line.
int countContaining(const Lines& lines, const std::string& part) {
    int n = 0;
    for (const std::string& l : lines)
        n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
}

// Tests make read-outs with readOut(), drive them through accept(), wheel() and mouseEvent(), and
// compare the title with the audio side's values. The helpers return the error lines they collect,
// so a test states success by comparing with Lines{}.
class ReadOutTest : public ControlSurfaceTree {
protected:
    // Numbers the read-outs "ro0", "ro1" and so on, because a test may put several under the same
    // main view and each needs a name of its own.
    int made = 0;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ControlSurfaceTree::SetUp());
        test::registerWithRecord("test:ro-readout", &CReadOut::create, &CReadOut::registerEvents);
        test::registerWithRecord("test:ro-uipc", &CUIParamController::create, &CUIParamController::registerEvents);

        // The converter object has to exist under "audio.paramcvt" before parseConverterNames()
        // runs below, since the parameter refers to it by that path.
        registerTag("test:ro-text-cvt", &createObjectOf<CAudioParamConverterText>);
        add(shared->resolvePath("audio.paramcvt"), "ro-text", "test:ro-text-cvt");
        CAudioParamInfo names;
        names.setElementSize(1);
        names.setDataType(kParamString);
        names.converterNames().add("shared::audio.paramcvt.ro-text");
        ASSERT_EQ(takeLines(names.parseConverterNames()), Lines{});
        ASSERT_EQ(takeLines(names.convertMinMaxValues("", "")), Lines{});
        // The comma separates elements: element 0 starts as "First" and element 1 as "Second".
        ASSERT_EQ(takeLines(names.parseDefValues("First,Second")), Lines{});
        names.setParamName("names");
        names.setSet(true);
        names.setVisualName("Names");
        defined("audio.names", names);
        CAudioParamInfo lvl;
        // The drag and wheel tests calculate from these start values: element 0 is 0.2, element 1
        // is 0.4 and element 2 is 0.9, in a range of 0 to 1. Changing them changes the expected
        // results there.
        floatInfo(lvl, "lvl", "0.2,0.4,0.9", "0", "1");
        lvl.setVisualName("Level");
        defined("audio.lvl", lvl);
        bridge("band-bridge", "audio.band");
        bridge("names-bridge", "audio.names");
        bridge("lvl-bridge", "audio.lvl");
        // This bridge names no parameter. A UI parameter bound to it is inactive, which the tests
        // use to get a disabled read-out and to deactivate one in the middle of a drag.
        bridge("none-bridge", "");
        ASSERT_EQ(takeLines(ui->loadFromResource(CString("ReadOutDoc.xml"), false)), Lines{});
        // The precisions are set explicitly because the expected values of the drag and wheel
        // tests are worked out from them.
        setSetting("drag-precision", "0");        // 0.05 per pixel
        setSetting("mouse-wheel-precision", "0"); // 0.2 per wheel unit
        setSetting("shift-key-precision", "0");   // 2/3
        setSetting("tablet-mode", "false");
        // Drags are measured from this point: a test that moves the pointer to y = 153 has dragged
        // 3 pixels down.
        setPointer(250.0, 150.0);
        // Pump first, then empty the commands and the log. In the other order, work still queued
        // by the set-up would show up in a test's own results.
        pump();
        takeCommands();
        log.clear();
    }

    // A fatal assertion needs a function returning void, and it leaves just this helper, not the
    // caller. A wrong setting name therefore marks the test as failed while its remaining steps
    // still run.
    void setSetting(const char* name, const char* value) {
        auto* settings = dynamic_cast<CGlobalSettings*>(ui->resolvePath(CString(".global-settings")));
        ASSERT_NE(settings, nullptr);
        ASSERT_EQ(takeLines(settings->setAttr(CString(name), CString(value), true)), Lines{});
    }
    // Both the plain and the tracked position are written, so that code reading either one sees
    // the pointer at the same place.
    void setPointer(double x, double y) {
        hid().x = hid().trackedX = x;
        hid().y = hid().trackedY = y;
    }

    /// A read-out under the root view: the templates of ReadOutDoc.xml, then
    /// `attrs`.
    CReadOut* readOut(const Attrs& attrs, Lines* error = nullptr) {
        // These are the defaults for a read-out. The caller's attributes are set after them and
        // replace those with the same name, which is how a test swaps in "t:nothing" or
        // "t:ro-silent" as a template.
        CAttrList list;
        list.setText("placement", "overlay");
        list.setText("width", "60");
        list.setText("height", "16");
        list.setText("ui-param-tag", "t:ro-ui-param");
        list.setText("ui-param-controller-tag", "t:ro-uipc");
        list.setText("value-list-manual-tag", "ui:value-list-manual");
        list.setText("text-source-single-value", "-1");
        list.setText("dynamic-list-parent-id", "-1");
        list.setText("selected-paragraph", "-1");
        for (const auto& [k, v] : attrs)
            list.setText(k, v);
        CObject* object = nullptr;
        const std::string name = "ro" + std::to_string(made++);
        Lines lines = takeLines(
            mainView->createChild(object, CString("test:ro-readout"), CString(name.c_str()), false, nullptr, &list));
        // A caller that passes `error` takes over the lines and has to check them itself. Without
        // it, any line fails the test.
        if (error != nullptr)
            *error = lines;
        else
            EXPECT_EQ(lines, Lines{});
        // Delivers the notices queued during creation, so the title and the activity are up to
        // date when the caller looks. If no object was made, the cast of a null pointer returns
        // null.
        pump();
        return dynamic_cast<CReadOut*>(object);
    }
    static std::string title(CObject* o) { return text(o->getAttr(CString("title"))); }
    /// The text taken over from an edit: the typed text in the first
    /// paragraph, then the hook the blur runs.
    Lines accept(CReadOut* r, const char* typed) {
        // No keyboard input or focus change is simulated. The pump after the hook carries the edit
        // to the audio side and the resulting text back, so both can be read as soon as this
        // returns.
        r->wrapper()->removeAllParagraphs();
        r->wrapper()->addParagraph(CString(typed));
        Lines out = takeLines(r->onTextChanged());
        pump();
        return out;
    }
    /// Names of the children of `o`.
    static Lines children(CObject* o) {
        Lines out;
        for (int32_t i = 0; i < o->childCount(); ++i)
            out.push_back(text(o->child(i)->getAttr(CString("name"))));
        return out;
    }
    // Does not pump: a test has to do that before it reads the audio side. The same holds for
    // mouseEvent().
    Lines wheel(CReadOut* r, double delta, bool shift) {
        CAttrList args;
        args.getOrAdd(CString("delta")).setDouble(delta);
        args.setInt("is-shift", shift ? 1 : 0);
        return takeLines(r->runEvent(CString("mouse-wheel"), &args));
    }
    // The event's own position stays at 5, 5 for press, move and release. The drag distance comes
    // from the pointer set with setPointer(), so a test moves that before it sends "mouse-move".
    Lines mouseEvent(CReadOut* r, const char* event, bool shift = false) {
        CAttrList args;
        args.getOrAdd(CString("x")).setDouble(5.0);
        args.getOrAdd(CString("y")).setDouble(5.0);
        args.setInt("is-shift", shift ? 1 : 0);
        return takeLines(r->runEvent(CString(event), &args));
    }
};

// --- Modes ------------------------------------------------------------------------------------

TEST_F(ReadOutTest, APlainReadOutMakesNoChildAndTakesTheTrimmedWordAsItsTitle) {
    CReadOut* r = readOut({});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->uiParam(), nullptr);
    EXPECT_EQ(r->controller(), nullptr);
    EXPECT_EQ(r->element(), -1);
    EXPECT_EQ(children(r), Lines{}) << "no UI parameter, no controller";
    record(r, "text-changed");
    EXPECT_EQ(accept(r, "  word \t"), Lines{});
    EXPECT_EQ(title(r), "word");
    EXPECT_EQ(takeHeard(), Lines{"text-changed " + text(r->getAttr(CString("name")))});

    // Braces typed into a plain read-out stay as they are.
    EXPECT_EQ(accept(r, "{/ui x}"), Lines{});
    EXPECT_EQ(title(r), "{/ui x}");
    EXPECT_EQ(text(r->wrapper()->getParagraph(0).source), "{/ui x}");
}

TEST_F(ReadOutTest, TheModeDecidesTheChildrenAndTheirAttributes) {
    // Bound: the UI parameter gets the three paths; a controller only when asked.
    CReadOut* bound = readOut({{"bridge", "ui.band-bridge"}, {"element", "1"}});
    EXPECT_EQ(children(bound), Lines{"ui-param"});
    ASSERT_NE(bound->uiParam(), nullptr);
    EXPECT_EQ(bound->uiParam(), bound->findChild(CString("ui-param")));
    EXPECT_EQ(text(bound->uiParam()->getAttr(CString("bridge"))), "ui.band-bridge");
    // "shared-attribute-value" belongs to the shared-attribute mode, which the next test covers. A
    // child bound through "bridge" must not carry it.
    EXPECT_FALSE(bound->uiParam()->attributes().contains(CString("shared-attribute-value")));

    CReadOut* driven = readOut({{"bridge", "ui.lvl-bridge"}, {"needs-ui-param-controller", "true"}});
    EXPECT_EQ(children(driven), (Lines{"ui-param", "ui-param-controller"}));
    ASSERT_NE(driven->controller(), nullptr);
    EXPECT_EQ(text(driven->controller()->getAttr(CString("ui-param"))), "^ui-param")
        << "the sibling, not a name looked up from the root";

    // A controller template that is missing: logged, and no controller.
    CReadOut* noController = readOut(
        {{"bridge", "ui.lvl-bridge"}, {"needs-ui-param-controller", "true"}, {"ui-param-controller-tag", "t:nothing"}});
    ASSERT_NE(noController, nullptr);
    EXPECT_EQ(noController->controller(), nullptr);
    EXPECT_EQ(countContaining(takeLog(), "t:nothing"), 1);

    // A UI parameter template that is missing fails the read-out.
    Lines error;
    readOut({{"bridge", "ui.band-bridge"}, {"ui-param-tag", "t:nothing"}}, &error);
    // Fatal, because error[0] is read next. The first line is the message; the trace entry is
    // matched as literal text including its number, so a change of that number fails here too.
    ASSERT_GE(error.size(), 2u);
    EXPECT_NE(error[0].find("Run-time template 't:nothing' does not exist."), std::string::npos) << error[0];
    EXPECT_EQ(countContaining(error, "Sources/UI/Controls/CReadOut( 146 )"), 1);
}

// The child made from "t:ro-silent" exists but never becomes uiParam(), so the edit has no
// parameter to go to. Unlike a plain read-out, one with a shared attribute does not take the typed
// text as its title: "kept" stays.
TEST_F(ReadOutTest, AChildThatNeverRegistersLeavesTheTitleAndStillReportsTheEdit) {
    CReadOut* r = readOut({{"shared-attribute", "ui.nothing"},
                           {"shared-attribute-name", "ro-name"},
                           {"ui-param-tag", "t:ro-silent"},
                           {"title", "kept"}});
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->hasSharedAttribute());
    EXPECT_EQ(r->uiParam(), nullptr);
    CObject* child = r->findChild(CString("ui-param"));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(text(child->getAttr(CString("shared-attribute"))), "ui.nothing");
    EXPECT_TRUE(child->attributes().contains(CString("shared-attribute-value")))
        << "bound to the shared attribute's attribute";
    record(r, "text-changed");
    EXPECT_EQ(accept(r, "typed"), Lines{});
    EXPECT_EQ(title(r), "kept");
    EXPECT_EQ(takeHeard().size(), 1u);

    // Without "shared-attribute-name" the child gets no such binding.
    CReadOut* unnamed = readOut({{"shared-attribute", "ui.nothing"}, {"ui-param-tag", "t:ro-silent"}});
    EXPECT_FALSE(unnamed->findChild(CString("ui-param"))->attributes().contains(CString("shared-attribute-value")));
}

// --- Display -------------------------------------------------------------------------------------

TEST_F(ReadOutTest, TheTitleFollowsTheElementsTextOrTheDefaultAndTheActivity) {
    CReadOut* r = readOut({{"bridge", "ui.band-bridge"}, {"element", "1"}, {"default-value", "?"}});
    EXPECT_EQ(r->element(), 1);
    EXPECT_EQ(title(r), "11.00");
    EXPECT_FALSE(r->isDisabledInTree());

    // Every notice sets the title again; the element follows its attribute.
    double v[4] = {42};
    // Element 1 takes v[0]: it shows 42.00 and not v[1], which is 0. Element 0 is left alone, as
    // the 10.00 below confirms.
    r->uiParam()->setPlainValue(1, v, -1);
    pump();
    EXPECT_EQ(title(r), "42.00");
    ASSERT_EQ(takeLines(r->setAttr(CString("element"), CString("0"), true)), Lines{});
    EXPECT_EQ(title(r), "10.00");

    // Element -1: disabled, the default shown.
    ASSERT_EQ(takeLines(r->setAttr(CString("element"), CString("-1"), true)), Lines{});
    EXPECT_TRUE(r->isDisabledInTree());
    EXPECT_EQ(title(r), "?");

    // An inactive parameter disables the view.
    CReadOut* idle = readOut({{"bridge", "ui.none-bridge"}});
    EXPECT_TRUE(idle->isDisabledInTree());

    // An empty value text shows "default-value", or nothing without one.
    CReadOut* named = readOut({{"bridge", "ui.names-bridge"}, {"element", "0"}});
    EXPECT_EQ(title(named), "First");
    // Element 1 was "Second" until now. The text is written through one read-out's parameter and
    // pumped before the next two are made, and these see it because they are bound to the same
    // bridge.
    named->uiParam()->setTextValue(1, CString());
    pump();
    CReadOut* empty = readOut({{"bridge", "ui.names-bridge"}, {"element", "1"}, {"default-value", "unnamed"}});
    EXPECT_EQ(title(empty), "unnamed");
    CReadOut* bare = readOut({{"bridge", "ui.names-bridge"}, {"element", "1"}});
    EXPECT_EQ(title(bare), "");
}

TEST_F(ReadOutTest, TheElementChangesOnlyWithAUIParameterAndANewIndex) {
    CReadOut* plain = readOut({});
    ASSERT_EQ(takeLines(plain->setElement(3)), Lines{});
    EXPECT_EQ(plain->element(), -1) << "no UI parameter: nothing";

    CReadOut* r = readOut({{"bridge", "ui.band-bridge"}, {"element", "1"}});
    // "stale" is a marker that no parameter text can produce here. It survives setElement(1)
    // because the index is unchanged, and setElement(2) replaces it, which shows that the marker
    // does reveal a display update.
    ASSERT_EQ(takeLines(r->setAttrLiteral(CString("title"), CString("stale"), true)), Lines{});
    ASSERT_EQ(takeLines(r->setElement(1)), Lines{});
    EXPECT_EQ(title(r), "stale") << "the same element: no display update";
    ASSERT_EQ(takeLines(r->setElement(2)), Lines{});
    EXPECT_EQ(title(r), "12.00");
}

// --- Edits ---------------------------------------------------------------------------------------

TEST_F(ReadOutTest, TypedTextGoesToTheParameterOnlyWhenItDiffersAndTheBridgeParsesIt) {
    CReadOut* r = readOut({{"bridge", "ui.band-bridge"}, {"element", "1"}, {"default-value", "?"}});
    record(r, "text-changed");
    // The size is taken before any edit, so the check after the loop counts just the entries these
    // cases add.
    const size_t steps = history().size();
    struct Case {
        const char* typed;
        bool sends;
        double value; // the audio side's element 1 afterwards
        const char* shown;
    };
    // Sending is decided by comparing texts after trimming, not by the value that results: an
    // empty entry and "abc" are sent, although the parameter then keeps 11. The cases build on one
    // another, so the one that changes the value comes last.
    const Case cases[] = {
        {" 11.00 ", false, 11.0, "11.00"}, // equal after trimming: no change opened
        {"", true, 11.0, "11.00"},         // "?" entered and rejected
        {"abc", true, 11.0, "11.00"},      // letters on a number: unchanged
        {"12.5", true, 12.5, "12.50"},     // the converter's value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(accept(r, c.typed), Lines{});
        // Taking the commands also empties the list, so each case sees just its own.
        const Lines commands = takeCommands();
        EXPECT_EQ(!commands.empty(), c.sends) << (commands.empty() ? "" : commands[0]);
        EXPECT_EQ(audioGroup("audio.band", 0)[1], c.value);
        EXPECT_EQ(title(r), c.shown);
        EXPECT_EQ(takeHeard().size(), 1u) << "text-changed every time";
    }
    // Three of the four entries were sent, but the two that left the value at 11 add nothing to
    // the history.
    EXPECT_EQ(history().size(), steps + 1) << "one audio-side undo entry for the one change";
}

TEST_F(ReadOutTest, AKnobsValueFieldTakesTheEditBoxsResultIntoItsParameter) {
    // The value field under a knob: read-only, edited through an edit box
    // whose read-out reports "editbox-text-changed" to it.
    CReadOut* r = readOut({{"bridge", "ui.band-bridge"},
                           {"element", "0"},
                           {"is-read-only", "true"},
                           {"is-editbox-on-singleclick", "true"},
                           {"default-value", "?"}});
    EXPECT_EQ(title(r), "10.00");
    // The event is run directly with the arguments an edit box would report, and no box is opened.
    // The text is trimmed like typed text, and being read-only does not stop the result from being
    // taken.
    CAttrList result;
    result.setText("text", " -7.5 ");
    result.setInt("is-cancelled", 0);
    EXPECT_EQ(takeLines(r->runEvent(CString("editbox-text-changed"), &result)), Lines{});
    pump();
    EXPECT_EQ(audioGroup("audio.band", 0)[0], -7.5);
    EXPECT_EQ(title(r), "-7.50");
}

TEST_F(ReadOutTest, TextValuesAndTypedBracesShowLiterally) {
    CReadOut* r = readOut({{"bridge", "ui.names-bridge"}, {"element", "0"}});
    EXPECT_EQ(accept(r, "{/ui x}"), Lines{});
    EXPECT_EQ(title(r), "{/ui x}") << "stored as text by the bridge, shown as it is";
    EXPECT_EQ(text(r->wrapper()->getParagraph(0).source), "{/ui x}");
}

// --- Controller ---------------------------------------------------------------------------------

TEST_F(ReadOutTest, APressDragsOneElementAndShiftMakesDragAndWheelFine) {
    CReadOut* r = readOut({{"bridge", "ui.lvl-bridge"}, {"element", "2"}, {"needs-ui-param-controller", "true"}});
    CUIParamController* c = r->controller();
    ASSERT_NE(c, nullptr);
    // The press fixes the start of the drag at the pointer position from SetUp, y = 150, with
    // element 2 at 0.9.
    EXPECT_EQ(mouseEvent(r, "mouse-press"), Lines{});
    EXPECT_TRUE(c->isDragActive());
    EXPECT_EQ(c->dragMode(), 1);
    setPointer(250.0, 153.0); // 3 px down, fine: 2 px, -0.1
    EXPECT_EQ(mouseEvent(r, "mouse-move", true), Lines{});
    // Sent without Shift while the pointer is still 3 pixels down. The release must not work the
    // value out again: at the normal rate that would be 0.9 - 0.15 = 0.75 instead of the 0.8
    // expected below.
    EXPECT_EQ(mouseEvent(r, "mouse-release"), Lines{});
    EXPECT_FALSE(c->isDragActive());
    pump();
    std::vector<double> values = audioGroup("audio.lvl", 0);
    EXPECT_NEAR(values[0], 0.2, 1e-9);
    EXPECT_NEAR(values[1], 0.4, 1e-9);
    EXPECT_NEAR(values[2], 0.8, 1e-9) << "exactly the read-out's element";

    // The wheel: 0.2 a unit, 2/3 of it with Shift.
    EXPECT_EQ(wheel(r, -1.0, true), Lines{});
    pump();
    EXPECT_NEAR(audioGroup("audio.lvl", 0)[2], 0.8 - 0.2 * 2.0 / 3.0, 1e-9);
}

TEST_F(ReadOutTest, AWheelTurnDuringAWrittenDragChangesNothing) {
    CReadOut* r = readOut({{"bridge", "ui.lvl-bridge"}, {"element", "1"}, {"needs-ui-param-controller", "true"}});
    ASSERT_NE(r->controller(), nullptr);
    EXPECT_EQ(mouseEvent(r, "mouse-press"), Lines{});
    setPointer(250.0, 152.0); // 2 px down: -0.1
    // The move comes before the wheel so that the drag has already written a value. Element 1 goes
    // from 0.4 to 0.3; a wheel turn that counted would add 0.2 and give 0.5.
    EXPECT_EQ(mouseEvent(r, "mouse-move"), Lines{});
    EXPECT_EQ(wheel(r, 1.0, false), Lines{}) << "the text view's handler runs without error";
    EXPECT_EQ(mouseEvent(r, "mouse-release"), Lines{});
    pump();
    EXPECT_NEAR(audioGroup("audio.lvl", 0)[1], 0.3, 1e-9) << "only the drag's change";
}

TEST_F(ReadOutTest, ADeactivationDuringADragEndsIt) {
    CReadOut* r = readOut({{"bridge", "ui.lvl-bridge"}, {"element", "0"}, {"needs-ui-param-controller", "true"}});
    CUIParamController* c = r->controller();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(mouseEvent(r, "mouse-press"), Lines{});
    setPointer(250.0, 154.0);
    EXPECT_EQ(mouseEvent(r, "mouse-move"), Lines{});
    // Without this check the expectations at the end would also hold if the drag had never begun.
    ASSERT_TRUE(c->isDragActive());
    // Rebinds the read-out's own UI parameter to the bridge without a parameter while the button
    // is still down. No "mouse-release" follows, so the deactivation alone has to end the drag and
    // close the change it opened.
    ASSERT_EQ(takeLines(r->uiParam()->setAttr(CString("bridge"), CString("ui.none-bridge"), true)), Lines{});
    pump();
    EXPECT_TRUE(r->isDisabledInTree());
    EXPECT_FALSE(c->isDragActive()) << "the drag ended with the control";
    EXPECT_FALSE(c->isChangeOpen());
}

} // namespace
} // namespace c_read_out_test
} // namespace brm::cstest
