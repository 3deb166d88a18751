// View states and their merge, timed morphs on the render clock, state
// declarations, command lists and commands, and the hover state of the
// control events, on views of a compiled test document. "test:recorder"
// records the events raised on it (and serves as the window that raises
// "render"); "test:state-view" records the hint texts applied to it.
#include "UI/View/CView.h"

#include "../ViewAreaLayoutTestSupport.h"
#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Application/CSystem.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/View/CViewCommand.h"
#include "UI/View/CViewState.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brm::resources {
// The table is defined outside this file. SetUp registers it before it opens "ViewStatesDoc.xml"
// by name.
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_view_states_test {
namespace {

using namespace brm;
using test::errorLines;
using test::logLines;
using test::narrow;
namespace fs = std::filesystem;

using Args = std::map<std::string, std::string>;

/// Records "note" events with their arguments; "fail" and a failing "note"
/// return an error; `action` runs inside "note".
struct Recorder : CObject {
    // One entry per "note" received, in order of arrival. SetUp empties the list after the
    // document has loaded, so tests count from zero.
    std::vector<Args> notes;
    // Read after `action` has run, so the event is recorded and the action takes effect even when
    // the handler then returns an error.
    bool failNotes = false;
    // Gets the very argument list the event was raised with and may change it or release views. It
    // must leave this recorder alive, because the handler still reads `failNotes` afterwards.
    std::function<void(CAttrList*)> action;

    static CError onNote(CObject* object, CAttrList* args) {
        auto* self = static_cast<Recorder*>(object);
        Args got;
        // Each argument is kept as its text, a slash and the number of its value type. A text
        // "forwarded" of type 3 becomes "forwarded/3", so a test sees a change of type as well as
        // of content.
        for (auto it = args->begin(); !it.atEnd(); it.next())
            got[narrow(it->key)] = narrow(CAttr::getString(it->value)) + "/" + std::to_string(it->value.type());
        // The copy is stored before the action runs, so what an action writes into the list never
        // shows in this same entry. It would show in a later recorder's entry if both were handed
        // one list.
        self->notes.push_back(got);
        if (self->action)
            self->action(args);
        return self->failNotes ? makeError(nullptr, "Tests/UI/Recorder", 1, CString::empty(), "@id note failed")
                               : nullptr;
    }
    static CError onFail(CObject*, CAttrList*) {
        // The "@id " prefix does not reach the reported lines: the command test expects the first
        // line to be just "fail".
        return makeError(nullptr, "Tests/UI/Recorder", 2, CString::empty(), "@id fail");
    }
    static CError onContentReady(CObject*) { return nullptr; }
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        // This goes through `handler`, the form without arguments, unlike the two events below,
        // which use `handlerWithArgs`.
        record->eventHandlerAt(CString("content-ready")).handler = &Recorder::onContentReady;
        for (auto [name, handler] : {std::pair{"note", &Recorder::onNote}, std::pair{"fail", &Recorder::onFail}}) {
            CEventHandlerEntry& entry = record->eventHandlerAt(CString(name));
            // The entry is emptied first, so nothing set for the same name by the base
            // registration survives beside the new handler.
            entry = CEventHandlerEntry{};
            entry.handlerWithArgs = handler;
            // Goes together with `handlerWithArgs`: these handlers take the argument list as a
            // second parameter.
            entry.takesArguments = 1;
        }
    }
};

/// Records the hint texts applied, with the stage they arrived in; sets
/// its "early-state" in its init.
struct StateView : CView {
    // Grows by one with each call of attrHint, even when the text is the same as before, so tests
    // use its size to count how often the look was applied.
    std::vector<std::pair<std::string, uint32_t>> hints;
    CError init() override {
        if (CError error = CView::init())
            return error;
        // A view without "early-state" passes an empty text here, and setting "" does nothing. For
        // "m" it makes a state active long before the children are initialised.
        return setState(CString(getAttr(CString("early-state"))), false);
    }
    CError attrHint(CAttrValue* v) override {
        // Recorded before the base class handles the value, so the entry exists even if the base
        // call fails.
        hints.emplace_back(narrow(CAttr::getString(*v)), stage());
        return CView::attrHint(v);
    }
};

// Each registration function gives its own instantiation and so its own static record. The record
// is built on first use and never freed, so the SetUp of each test registers the same pointer
// again.
template <void (*Registration)(CObjectClassRecord*)>
CObjectClassRecord* recordOf() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        Registration(r);
        return r;
    }();
    return record;
}

// Copies the lines out first and then drops the error, for tests that expect a failure. Where
// success is expected, `ok` is used instead.
std::vector<std::string> takeLines(CError error) {
    std::vector<std::string> lines = errorLines(error);
    error.drop();
    return lines;
}

// Builds the text of one position line of an error, for example "Sources/UI/CViewBaseState( 760 )
// // ui.root.c". The numbers the tests pass are part of the expected text and must match what the
// view code reports.
std::string position(int line, const std::string& context) {
    return "Sources/UI/CViewBaseState( " + std::to_string(line) + " ) // " + context;
}

/// 20 + 60 e(t) in long double, as text with four decimals and "%".
std::string expectedOpacity(long double t) {
    // `t` is the elapsed share of the duration, not seconds. For t = 0.25 the sine is sin(-pi/4) =
    // -0.7071, so e = 0.1464 and the result is 20 + 8.7868 = "28.7868%". At t = 0 and t = 1 it
    // gives 20 and 80.
    const long double pi = 3.141592653589793238462643383279502884L;
    const long double e = 0.5L * (std::sin(t * pi - pi / 2.0L) + 1.0L);
    char text[64];
    std::snprintf(text, sizeof text, "%.4Lf%%", 20.0L + 60.0L * e);
    return text;
}

// Starts the product library and loads a new copy of the test document for each test. Time stands
// still unless a test moves it, through `render` or with setUiTime directly, so each morph
// position is exact.
class ViewStatesTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    // Root of the loaded document, owned by the fixture and released in TearDown. It stays null if
    // SetUp stops before the document is loaded.
    CObject* editor = nullptr;
    // Optional so that the scale can be put in place after the library has started and taken away
    // before it stops.
    std::optional<test::ScopedUiScale> scale;

    // The order matters: the library comes first, then the resources and the two test classes the
    // document uses, then scale and clock, and the document last. The ASSERT forms leave SetUp at
    // the first failure.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-states-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(
            CObject::registerCreator("test:recorder", &createObjectOf<Recorder>, recordOf<&Recorder::registerEvents>()),
            nullptr);
        ASSERT_EQ(
            CObject::registerCreator("test:state-view", &createObjectOf<StateView>, recordOf<&CView::registerEvents>()),
            nullptr);
        // Work already queued runs now, before the log is cleared, so its messages do not end up
        // in the log a test compares.
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);
        setUiTime(0.0);
        log.clear();
        CError e = CApplication::instance()->initRootObject(editor, CString("ViewStatesDoc.xml"));
        // The message after << is evaluated only when the assertion fails, so errorLines is not
        // called for a null error.
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);
        // Loading the document can itself raise events on the recorders, and these must not count
        // in the tests.
        rec().notes.clear();
        rec2().notes.clear();
    }
    // Also runs when SetUp failed part way, hence the test for null. The tree goes before the
    // library is stopped, and the clock returns to 0 for the next test.
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        scale.reset();
        setUiTime(0.0);
        library.stop();
    }

    // Paths are relative to "ui.root", so "dup" means "ui.root.dup". The path must name an
    // existing view, because the result is a reference.
    CView& view(const std::string& path) {
        auto* v = dynamic_cast<CView*>(editor->resolvePath(CString(("ui.root." + path).c_str())));
        EXPECT_NE(v, nullptr) << path;
        return *v;
    }
    // The cast to a reference throws std::bad_cast if the view was not created as
    // "test:state-view".
    StateView& stateView(const std::string& path) { return dynamic_cast<StateView&>(view(path)); }
    Recorder& recorder(const char* path) { return *dynamic_cast<Recorder*>(editor->resolvePath(CString(path))); }
    Recorder& rec() { return recorder("ui.rec"); }
    Recorder& rec2() { return recorder("ui.rec2"); }
    // Moves the clock first and then raises "render" on the window, so listening views compute
    // their morphs for time t. Calling setUiTime alone moves the clock without advancing a morph,
    // which is how tests fix a start time.
    void render(double t) {
        setUiTime(t);
        CError e = recorder("ui.win").notify(CString("render"));
        EXPECT_EQ(e, nullptr) << errorLines(e)[0];
        e.drop();
    }
    static std::string attr(CObject& o, const char* name) { return narrow(o.getAttr(CString(name))); }
    // Looks for the window among the objects this one listens to. Tests use it to check that a
    // view subscribes to "render" when a morph starts and lets go once nothing is pending.
    static bool listensToRender(CObject& o) { return o.listenedObjects().find(CString("ui.win")) != nullptr; }
    // Reports the first line of an unexpected error without ending the test, and drops the error
    // in either case.
    static void ok(CError e) {
        EXPECT_EQ(e, nullptr) << (e ? errorLines(e)[0] : "");
        e.drop();
    }
};

// --- Merge ------------------------------------------------------------------------------------

TEST_F(ViewStatesTest, ActiveStatesMergeOverTheBaseInNameOrder) {
    StateView& m = stateView("m");
    // "a" was set in init: it applied only at initChilds.
    ASSERT_FALSE(m.hints.empty());
    // The loop checks only when "from-a" arrived. That it arrived at all is checked by the
    // attribute test that follows.
    for (const auto& [text, stage] : m.hints) {
        if (text == "from-a") {
            EXPECT_GE(stage, uint32_t(CObject::kStageInitChildsDone));
        }
    }
    EXPECT_EQ(attr(m, "hint"), "from-a");
    // The base gives "x" and state "a" adds "1". With "b" active too, the text becomes "x12".
    EXPECT_EQ(narrow(m.targetLook().colorState), "x1");

    // The later name wins the hint; colour states concatenate in name order.
    ok(m.setState(CString("b"), true));
    EXPECT_EQ(attr(m, "hint"), "from-b");
    EXPECT_EQ(narrow(m.stateColorState()), "x12");
    EXPECT_EQ(narrow(m.currentLook().activeStates), "a b");
    ok(m.setState(CString("c"), true));
    // With "c" added the result is "2" and not a longer form of "x12", so a later state can also
    // take away what came before it.
    EXPECT_EQ(narrow(m.stateColorState()), "2");
    ok(m.unsetState(CString("c"), true));

    // Unset restores the base.
    ok(m.unsetState(CString("a b"), true));
    EXPECT_EQ(attr(m, "hint"), "base");
    EXPECT_EQ(narrow(m.stateColorState()), "x");
    // The base values are kept apart from the merged look, so activating and removing states has
    // not altered them.
    EXPECT_EQ(narrow(m.baseAttributes().getText(CString("hint"))), "base");

    // An undeclared name changes only the active text.
    const size_t applied = m.hints.size();
    // The name is kept in the active text although no declaration matches it. The look is still
    // applied again, which is why the hint count grows while hint and colour state stay at the
    // base.
    ok(m.setState(CString("zz"), true));
    EXPECT_EQ(attr(m, "hint"), "base");
    EXPECT_EQ(narrow(m.currentLook().activeStates), "zz");
    EXPECT_EQ(narrow(m.stateColorState()), "x");
    EXPECT_GT(m.hints.size(), applied);

    // "" does nothing; blanks re-apply; two blanks between names set both.
    const size_t before = m.hints.size();
    ok(m.setState(CString(""), true));
    EXPECT_EQ(m.hints.size(), before);
    ok(m.setState(CString("   "), true));
    // Exactly one more application: the blanks name no state, but unlike "" they still trigger the
    // merge.
    EXPECT_EQ(m.hints.size(), before + 1);
    ok(m.setState(CString("a  b"), true));
    EXPECT_TRUE(m.isStateActive(CString("a")));
    EXPECT_TRUE(m.isStateActive(CString("b")));
    // Removes the undeclared "zz" along with the others, and blanks at either end are ignored, so
    // no state is active before the toggle steps.
    ok(m.unsetState(CString(" a b zz "), true));
    EXPECT_FALSE(m.isStateActive(CString("a")));

    // Toggle looks the whole text up: "a b" is never found, so both set.
    ok(m.toggleState(CString("a b"), true));
    ok(m.toggleState(CString("a b"), true));
    EXPECT_TRUE(m.isStateActive(CString("a")));
    EXPECT_TRUE(m.isStateActive(CString("b")));
    ok(m.toggleState(CString("a"), true));
    EXPECT_FALSE(m.isStateActive(CString("a")));

    // The events read "state"; without it they do nothing.
    CAttrList args;
    ok(m.runEvent(CString("set-state"), &args));
    args.setText(CString("state"), CString("a"));
    ok(m.runEvent(CString("set-state"), &args));
    EXPECT_TRUE(m.isStateActive(CString("a")));
    ok(m.runEvent(CString("unset-state"), &args));
    EXPECT_FALSE(m.isStateActive(CString("a")));
}

// --- Declarations ------------------------------------------------------------------------------

TEST_F(ViewStatesTest, DeclarationsRegisterOnceByNameAndReportTheirFaults) {
    CView& dup = view("dup");
    auto* second = dynamic_cast<CViewState*>(dup.resolvePath(CString(".second")));
    ASSERT_NE(second, nullptr);
    // Both children declare the name "s", and the later one holds it. Its hint "two" is therefore
    // the one applied.
    EXPECT_EQ(dup.declaredState(CString("s")), second);
    ok(dup.setState(CString("s"), true));
    EXPECT_EQ(attr(dup, "hint"), "two");
    // Detaching the earlier one removes the name all the same.
    CObject::releaseTree(dup.resolvePath(CString(".first")));
    // The name is gone even though the second declaration still exists. Applying again then falls
    // back to the base, while "s" stays in the active text, because isStateActive does not depend
    // on a declaration.
    EXPECT_EQ(dup.declaredState(CString("s")), nullptr);
    ok(dup.applyStates(true));
    EXPECT_EQ(attr(dup, "hint"), "base");
    EXPECT_TRUE(dup.isStateActive(CString("s")));

    struct Case {
        // Attributes given to the new "ui:view-state" child. What each case leaves out or gets
        // wrong decides the expected message.
        std::vector<std::pair<const char*, const char*>> attributes;
        // False places the child under "ui.params", which is not a view, so its otherwise valid
        // attributes cannot be registered anywhere.
        bool onView;
        std::string message;
    };
    const Case cases[] = {
        {{{"state-name", "x"}}, true, "The state-attrs attribute is empty in ui.root.dup.bad"},
        {{{"state-name", "x"}, {"state-attrs", "hint duration"}},
         true,
         "Reserved attribute name specified in state-attrs in ui.root.dup.bad"},
        {{{"state-attrs", "hint"}}, true, "State name is empty."},
        {{{"state-name", "x"}, {"state-attrs", "hint"}}, false, "Parent object is not a view."},
    };
    for (const Case& c : cases) {
        CAttrList given;
        for (auto [k, v] : c.attributes)
            given.setText(CString(k), CString(v));
        CObject* parent = c.onView ? static_cast<CObject*>(&dup) : editor->resolvePath(CString("ui.params"));
        CObject* made = nullptr;
        const std::vector<std::string> lines =
            takeLines(parent->createChild(made, CString("ui:view-state"), CString("bad"), false, nullptr, &given));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.message);
        // A failed createChild can still hand back an object, which has to be released so that
        // nothing of one case is left for the next.
        if (made)
            CObject::releaseTree(made);
    }
    // A failed set stays declared: applying it fails until it goes.
    EXPECT_EQ(dup.declaredState(CString("x")), nullptr);

    // A command registered twice is held once; unregistering empties.
    auto* command = new CViewCommand();
    // The command is made with new and never joins the tree, so the test owns it. It is
    // unregistered before the delete, since otherwise the view would keep a pointer to a deleted
    // command.
    dup.registerCommand(CString("go"), command);
    dup.registerCommand(CString("go"), command);
    ASSERT_NE(dup.commandsFor(CString("go")), nullptr);
    EXPECT_EQ(dup.commandsFor(CString("go"))->count(), 1);
    dup.unregisterCommand(CString("go"), command);
    // The lookup gives null rather than an empty list once the last command is gone.
    EXPECT_EQ(dup.commandsFor(CString("go")), nullptr);
    delete command;
}

// --- Morphs ------------------------------------------------------------------------------------

TEST_F(ViewStatesTest, AttributeMorphsFollowTheEasedCurveOnTheRenderClock) {
    CView& o = view("o");
    EXPECT_EQ(attr(o, "opacity"), "20.0000%"); // the first application
    render(1.0);
    rec().notes.clear();
    EXPECT_FALSE(listensToRender(o));

    // Fixes the start of the morph at 10.0. The duration is 0.5, so 10.125 is a share of 0.125 /
    // 0.5 = 0.25.
    setUiTime(10.0);
    ok(o.setState(CString("on"), false));
    EXPECT_TRUE(listensToRender(o));
    render(10.125);
    EXPECT_EQ(attr(o, "opacity"), expectedOpacity(0.25L));
    // The same value as a literal, so a mistake shared by the view's curve and the helper's
    // formula would still show.
    EXPECT_EQ(attr(o, "opacity"), "28.7868%");
    render(10.5);
    // At 10.5 exactly the full duration has passed, yet "state-ready" is not raised: completion
    // needs a render later than the end, here at 10.51.
    EXPECT_TRUE(rec().notes.empty());
    render(10.51);
    EXPECT_EQ(attr(o, "opacity"), "80.0000%");
    EXPECT_TRUE(o.opacityMorph().done);
    EXPECT_EQ(rec().notes.size(), 1u);
    EXPECT_FALSE(listensToRender(o));

    // Units differ: the target at once, no animation.
    ok(o.setState(CString("half"), false));
    EXPECT_EQ(attr(o, "width"), "50.0000%");

    // Duration 0 (here a text of 400 digits, which reads as no time):
    // the target at once, "state-ready" at the next later render only.
    ok(o.unsetState(CString("on half"), true));
    render(11.0);
    rec().notes.clear();
    setUiTime(12.0);
    ok(o.setState(CString("zero"), false));
    EXPECT_EQ(attr(o, "opacity"), "60.0000%");
    // This render has the same time as the request, so it is not later than the end and raises
    // nothing. The one at 12.01 does.
    render(12.0);
    EXPECT_TRUE(rec().notes.empty());
    render(12.01);
    EXPECT_EQ(rec().notes.size(), 1u);

    // The number syntax: texts that are no numbers, and digit runs over 18
    // long, read 0.0.
    const struct {
        const char* text;
        double value;
        // Says whether the text ends in "%", independently of the number: "+5%" reads as 0.0 but
        // still reports true.
        bool percent;
    } numbers[] = {{"+5%", 0.0, true},
                   {"1e3%", 0.0, true},
                   {"compact", 0.0, false},
                   {"5 %", 0.0, true},
                   {"-,5%", -0.5, true},
                   {"12.25", 12.25, false},
                   {"-", 0.0, false},
                   {"", 0.0, false},
                   {"1.2.3", 0.0, false},
                   {"1234567890123456789%", 0.0, true},
                   {"123456789012345678%", 123456789012345678.0, true},
                   {"0.1234567890123456789", 0.0, false}};
    for (const auto& n : numbers) {
        // Starts as the opposite of the expected result, so the check fails if morphNumber leaves
        // the flag untouched.
        bool percent = !n.percent;
        EXPECT_EQ(CViewBaseState::morphNumber(CString(n.text), percent), n.value) << n.text;
        EXPECT_EQ(percent, n.percent) << n.text;
    }

    // A view released mid-morph gets no "timer".
    ok(o.unsetState(CString("zero"), true));
    setUiTime(20.0);
    ok(o.setState(CString("on"), false));
    ASSERT_TRUE(listensToRender(o));
    // The view is destroyed while it still listens to the window. The render that follows must
    // pass without an error and without reaching it.
    CObject::releaseTree(&o);
    render(20.1);
}

TEST_F(ViewStatesTest, LookRequestsDuringAFadeQueueOnlyTheLast) {
    CView& look = view("look");
    render(1.0);
    rec().notes.clear();
    EXPECT_FALSE(look.isMorphing());

    setUiTime(10.0);
    ok(look.setState(CString("B"), false));
    EXPECT_TRUE(look.isMorphing());
    // During the fade the current colour state remains the old one, and the new one is visible
    // only as the morph target.
    EXPECT_EQ(narrow(look.stateColorState()), "base");
    EXPECT_EQ(narrow(look.morphTargetColorState()), "B");
    // None of these four requests disturbs the running fade to "B". Each replaces the waiting
    // look, so "C" is never shown and "D" is what remains in nextLook.
    ok(look.unsetState(CString("B"), false));
    ok(look.setState(CString("C"), false));
    ok(look.unsetState(CString("C"), false));
    ok(look.setState(CString("D"), false));
    EXPECT_EQ(narrow(look.morphTargetColorState()), "B");
    EXPECT_EQ(narrow(look.nextLook().colorState), "D");
    render(10.5);
    // The fade lasts 1.0, so 10.5 is half way, and the eased curve also gives 0.5 there.
    EXPECT_NEAR(look.morphFactor(), 0.5, 1e-12);
    render(10.9); // e(0.9) > 0.95: B is reached, D is next
    // e(0.9) = 0.5 * (sin(0.4 pi) + 1), about 0.976. With a look waiting, that is enough to finish
    // "B" early and start the fade to "D" at 10.9.
    EXPECT_EQ(narrow(look.stateColorState()), "B");
    EXPECT_EQ(narrow(look.morphTargetColorState()), "D");
    // Reaching "B" on the way raises nothing. "state-ready" comes once, when "D" is finished and
    // no look is waiting.
    EXPECT_TRUE(rec().notes.empty());
    render(11.9);
    EXPECT_EQ(narrow(look.stateColorState()), "D");
    // One full duration after 10.9 the colour state is already "D", but the morph still counts as
    // running until a later render closes it.
    EXPECT_TRUE(look.isMorphing());
    render(12.0);
    EXPECT_FALSE(look.isMorphing());
    EXPECT_EQ(rec().notes.size(), 1u);
    EXPECT_FALSE(listensToRender(look));

    // An equal active text: "state-ready" at once.
    ok(look.setState(CString(" "), false));
    // The blank request leaves the active text at "D", so the event is raised inside setState
    // itself, with no render in between.
    EXPECT_EQ(rec().notes.size(), 2u);
    EXPECT_FALSE(look.isMorphing());

    // Immediate: no cross-fade, the look switches within the request.
    ok(look.unsetState(CString("D"), true));
    EXPECT_EQ(narrow(look.stateColorState()), "base");
    render(12.5);
    EXPECT_FALSE(look.isMorphing());
    EXPECT_EQ(rec().notes.size(), 3u);
}

TEST_F(ViewStatesTest, AStateReadyCommandThatStartsAMorphKeepsTheViewListening) {
    StateView& c = stateView("c");
    render(1.0);
    setUiTime(10.0);
    ok(c.setState(CString("ok"), false));
    // Conditional commands wait while a morph runs.
    ok(c.runCommand(CString("cond"), nullptr));
    EXPECT_EQ(attr(c, "cond-ran"), "");
    render(11.1); // done: "state-ready" unsets "ok", whose morph back starts
    EXPECT_FALSE(c.isStateActive(CString("ok")));
    EXPECT_TRUE(c.attrMorphsPending());
    // The new morph starts inside the handling of this "render". The view must therefore check for
    // pending morphs after the commands have run, or it would drop its subscription and the way
    // back would never finish.
    EXPECT_TRUE(listensToRender(c));
    render(11.2);
    EXPECT_EQ(attr(c, "opacity"), "100.0000%");
    EXPECT_FALSE(listensToRender(c));
    ok(c.setState(CString("ok"), true));
    render(11.3);
    render(11.4);
    // (the state-ready command unset "ok" again)
    ok(c.setState(CString("ok"), true));
    ok(c.runCommand(CString("cond"), nullptr));
    EXPECT_EQ(attr(c, "cond-ran"), ""); // morphing
    render(11.5);
}

// --- Commands ----------------------------------------------------------------------------------

TEST_F(ViewStatesTest, RunEventBuildsFreshArgumentsForEveryTarget) {
    StateView& c = stateView("c");
    EXPECT_EQ(c.commandsFor(CString("none")), nullptr);
    ok(c.runCommand(CString("none"), nullptr));
    // Running an unknown command must not leave an empty entry behind as a side effect of the
    // lookup.
    EXPECT_EQ(c.commandsFor(CString("none")), nullptr);

    // Writes into the list the first recorder receives. If both targets shared one list, "dirty"
    // would turn up in the second recorder's note.
    rec().action = [](CAttrList* args) { args->setText(CString("dirty"), CString("1")); };
    CAttrList trigger;
    trigger.setText(CString("x"), CString("forwarded"));
    trigger.setInt(CString("y"), 3);
    log.clear();
    ok(c.runCommand(CString("fwd"), &trigger));
    ASSERT_EQ(rec().notes.size(), 1u);
    ASSERT_EQ(rec2().notes.size(), 1u);
    for (const Args& got : {rec().notes[0], rec2().notes[0]}) {
        EXPECT_EQ(got.at("a"), "12/2");
        EXPECT_EQ(got.at("popup-tag"), "pop/3");
        EXPECT_EQ(got.at("x"), "forwarded/3");
        // "y" was put into the trigger as an integer and does not reach the targets, while the
        // text "x" does.
        EXPECT_EQ(got.count("y"), 0u);
        EXPECT_EQ(got.count("missing"), 0u);
        EXPECT_EQ(got.count("dirty"), 0u);
    }
    // A target that does not resolve costs one log line and no error, and the other targets still
    // get the event.
    EXPECT_EQ(logLines(log), std::vector<std::string>{"Target not found: 'ui.nowhere' (command fwd) // ui.root.c"});

    // A foreign child in the parameter holder: nothing raised.
    rec().notes.clear();
    std::vector<std::string> lines = takeLines(c.runCommand(CString("bad"), nullptr));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Unexpected tag 'core:object', expected <param>.");
    EXPECT_EQ(lines[1], position(742, "ui.root.c"));
    EXPECT_EQ(lines[2], position(760, "ui.root.c"));
    // The parameters are checked before the first target is called, so a bad holder cannot leave
    // some targets notified and others not.
    EXPECT_TRUE(rec().notes.empty());
}

TEST_F(ViewStatesTest, CommandActionsAndTheirFailures) {
    StateView& c = stateView("c");
    // toggle-attr on a missing attribute sets 1, then 0.
    ok(c.runCommand(CString("toggle"), nullptr));
    EXPECT_EQ(attr(c, "flag"), "1");
    ok(c.runCommand(CString("toggle"), nullptr));
    EXPECT_EQ(attr(c, "flag"), "0");
    // set-attr to a target that does not resolve sets the view.
    ok(c.runCommand(CString("setattr"), nullptr));
    EXPECT_EQ(attr(c, "hint"), "set");
    // Conditions: skipped unless "ok" is active.
    ok(c.runCommand(CString("cond"), nullptr));
    EXPECT_EQ(attr(c, "cond-ran"), "");

    // The second of three fails: the first stays, the third never runs.
    std::vector<std::string> lines = takeLines(c.runCommand(CString("three"), nullptr));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "fail");
    // Lines run from the innermost message to the outermost position, so the last one names the
    // view whose command run was cut short.
    EXPECT_EQ(lines.back(), position(760, "ui.root.c"));
    EXPECT_EQ(attr(c, "first"), "1");
    EXPECT_EQ(attr(c, "third"), "");

    // reset-shared-attr stores the default.
    auto* shared = dynamic_cast<CSharedAttribute*>(editor->resolvePath(CString("ui.global-data.drag-precision")));
    ASSERT_NE(shared, nullptr);
    ok(shared->save(CString("0.3")));
    // Queued work is run before the attribute is read back, after the save and again after the
    // reset.
    platform::Dispatcher::current().pump();
    EXPECT_EQ(attr(*shared, "drag-precision"), "0.3");
    ok(c.runCommand(CString("reset"), nullptr));
    platform::Dispatcher::current().pump();
    EXPECT_EQ(attr(*shared, "drag-precision"), "0.8");

    // An event that raises itself ends in the nesting error.
    lines = takeLines(view("loop").runEvent(CString("mouse-press"), nullptr));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "View commands and states nest more than 64 levels deep.");
}

TEST_F(ViewStatesTest, ARunEndsWhenAnActionReleasesItsView) {
    CView* victim = &view("victim");
    // Looks the view up by path on each call, so a second call after the release finds null and
    // does nothing.
    rec().action = [this](CAttrList*) {
        if (CObject* v = editor->resolvePath(CString("ui.root.victim")))
            CObject::releaseTree(v);
    };
    // The view is destroyed inside its own call, so `victim` must not be used afterwards. The run
    // returns no error and stops before the second recorder is reached.
    ok(victim->runCommand(CString("press"), nullptr));
    EXPECT_EQ(rec().notes.size(), 1u);
    EXPECT_TRUE(rec2().notes.empty());
    EXPECT_EQ(editor->resolvePath(CString("ui.root.victim")), nullptr);
}

TEST_F(ViewStatesTest, HoverFollowsEnterAndExitUnlessTheirCommandsFail) {
    StateView& c = stateView("c");
    rec().failNotes = true;
    EXPECT_FALSE(takeLines(c.runEvent(CString("mouse-enter"), nullptr)).empty());
    // The commands of the event run before the hover state changes, so their failure leaves it as
    // it was. The same holds for "mouse-exit", where hover stays on.
    EXPECT_FALSE(c.isStateActive(CString("hover")));
    rec().failNotes = false;
    ok(c.runEvent(CString("mouse-enter"), nullptr));
    EXPECT_TRUE(c.isStateActive(CString("hover")));
    rec().failNotes = true;
    EXPECT_FALSE(takeLines(c.runEvent(CString("mouse-exit"), nullptr)).empty());
    EXPECT_TRUE(c.isStateActive(CString("hover")));
    rec().failNotes = false;
    ok(c.runEvent(CString("mouse-exit"), nullptr));
    EXPECT_FALSE(c.isStateActive(CString("hover")));

    // A command that releases the view during "mouse-enter".
    rec().action = [this](CAttrList*) {
        if (CObject* v = editor->resolvePath(CString("ui.root.victim")))
            CObject::releaseTree(v);
    };
    // Once its commands have released the view, the event must return without setting "hover" on
    // it.
    ok(view("victim").runEvent(CString("mouse-enter"), nullptr));
    EXPECT_EQ(editor->resolvePath(CString("ui.root.victim")), nullptr);
    rec().action = nullptr;

    // Only "is-click-through" follows later changes.
    CView& flags = view("flags");
    EXPECT_TRUE(flags.isFocusable());
    EXPECT_FALSE(flags.isIntercepting());
    EXPECT_FALSE(flags.isClickThrough());
    ok(flags.setAttr(CString("is-click-through"), CString("true"), true));
    ok(flags.setAttr(CString("is-focusable"), CString("false"), true));
    ok(flags.setAttr(CString("is-intercepting"), CString("true"), true));
    EXPECT_TRUE(flags.isClickThrough());
    // These two keep the values they had before the attributes changed, although setAttr itself
    // succeeds.
    EXPECT_TRUE(flags.isFocusable());
    EXPECT_FALSE(flags.isIntercepting());
}

// --- The product's templates -----------------------------------------------------------------------

TEST_F(ViewStatesTest, TheProductTemplatesGiveCommandsTheirDefaults) {
    // A second document beside the fixture's own. TearDown does not know it, so the test releases
    // it at the end.
    CObject* product = nullptr;
    ok(library.loadEditorDocument(product));
    ASSERT_NE(product, nullptr);
    CObject* ui = product->resolvePath(CString("ui"));
    CAttrList rootAttrs;
    rootAttrs.setText(CString("is-root-view"), CString("true"));
    rootAttrs.setText(CString("palette"), CString("Default"));
    CView* root = nullptr;
    ok(ui->createChild(root, CString("ui:view"), CString("root"), false, nullptr, &rootAttrs));
    ASSERT_NE(root, nullptr);
    CAttrList given;
    // Only the event and the state are given, so the target values checked below come from the
    // template.
    given.setText(CString("on-event"), CString("go"));
    given.setText(CString("set-state"), CString("done"));
    CViewCommand* command = nullptr;
    ok(root->createChild(command, CString("ui:view-command"), CString("cmd"), true, &given));
    ASSERT_NE(command, nullptr);
    for (const char* name : {"run-event-target", "state-target", "toggle-attr-target"})
        EXPECT_EQ(attr(*command, name), ".") << name;
    EXPECT_FALSE(command->getBoolAttr(CString("is-run-event-bridged")));
    EXPECT_EQ(attr(*command, "set-attr-target"), "");
    ok(root->runCommand(CString("go"), nullptr));
    // The default state target "." is the view that holds the command, so "done" becomes active on
    // `root` itself.
    EXPECT_TRUE(root->isStateActive(CString("done")));

    CObject* params = nullptr;
    ok(root->createChild(params, CString("ui:run-event-params"), CString("params"), true));
    ASSERT_NE(params, nullptr);
    // The template's name and the tag of the object it makes differ: "ui:run-event-params" gives a
    // plain "core:object", and "ui:param" gives "ui:param-data".
    EXPECT_EQ(narrow(params->tag()), "core:object");
    CObject* param = nullptr;
    ok(params->createChild(param, CString("ui:param"), CString("p"), true));
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(narrow(param->tag()), "ui:param-data");
    CObject::releaseTree(product);
}

} // namespace
} // namespace c_view_states_test
