// The control surface object: its class record, the auto-type rules, what
// init reads, names and creates, what initChilds links and announces, the
// links by attribute, the five surfaces of the test document, and release
// after a failed set-up.
#include "Core/Application/CTimer.h"
#include "UI/ControlSurface/CControlSurface.h"

#include "UI/Area/CViewArea.h"
#include "UI/View/CViewColorTable.h"
#include "UI/View/CViewDrawSlot.h"

#include "ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace brm::cstest::c_control_surface_test {
namespace {

using Rule = std::tuple<int32_t, int32_t, int32_t>;

// Copies each record out of the pointer array into a plain tuple, so that expected and actual
// rules compare by value with == and not by address.
std::vector<Rule> rulesOf(const CPtrArray<CControlSurfaceStructs::AutoTypeRule>& rules) {
    std::vector<Rule> out;
    for (int32_t i = 0; i < rules.count(); ++i)
        out.emplace_back(rules[i]->low, rules[i]->high, rules[i]->type);
    return out;
}

// The array lives only for this call; rulesOf copies the numbers out before it goes, so the result
// holds nothing that points into it.
std::vector<Rule> parsed(const char* text) {
    CPtrArray<CControlSurfaceStructs::AutoTypeRule> rules;
    CControlSurfaceBase::parseAutoTypes(CString(text), rules);
    return rulesOf(rules);
}

// Fills a fresh record through one registration function, so that the names of two classes can be
// held against each other. The caller owns the record and has to delete it.
CObjectClassRecord* recordOf(void (*registration)(CObjectClassRecord*)) {
    auto* record = new CObjectClassRecord();
    registration(record);
    return record;
}

// Collects the keys of a handler map. The result is a sorted set, so the order in which the map
// walks its entries has no effect on a comparison.
template <class Map>
std::set<std::string> namesOf(const Map& map) {
    std::set<std::string> out;
    for (auto it = map.begin(); !it.atEnd(); ++it)
        out.insert(text(it->key));
    return out;
}

// The names in a that b lacks, so the order of the arguments matters: {x, y} minus {y, z} is {x},
// and an empty result means that a is wholly contained in b.
std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    for (const std::string& s : a)
        if (!b.count(s))
            out.insert(s);
    return out;
}

// --- Auto-type rules ---------------------------------------------------------------------

TEST(ControlSurfaceAutoTypes, TextsBecomeRulesThreePartsAtATime) {
    // Parts are split at commas and taken in threes; an incomplete last group is dropped, so
    // "1,2,3,4" yields one rule and the 4 is lost. An empty part still takes its place as 0: in "1
    // 2,3,,4,5,6" the first group is "1 2", "3" and "", which gives {0, 3, 0}. The prefixes 0x, #
    // and $ mark hexadecimal, hence 16, 32 and 48, and blanks, tabs and line ends around a part
    // are ignored.
    const std::vector<std::pair<const char*, std::vector<Rule>>> cases = {
        {"0,100,5,  100,7000,1,  7000,96000,6", {{0, 100, 5}, {100, 7000, 1}, {7000, 96000, 6}}},
        {"", {}},
        {"1,2", {}},
        {"1,2,3,4", {{1, 2, 3}}},
        {"a,b,c", {{0, 0, 0}}},
        {" 0x10 ,#20,$30", {{16, 32, 48}}},
        {"\t-7\r\n,0X1f,  9  ", {{-7, 31, 9}}},
        // A part beyond 32 bits or otherwise malformed counts as 0.
        {"4294967296,2147483647,-2147483648", {{0, 2147483647, -2147483648}}},
        {"1 2,3,,4,5,6", {{0, 3, 0}, {4, 5, 6}}},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(parsed(input), expected) << input;
}

// Adds nothing to ControlSurfaceTree; the derived class gives these tests a suite name of their
// own.
class ControlSurfaceTest : public ControlSurfaceTree {};

// --- Class record ------------------------------------------------------------------------

TEST_F(ControlSurfaceTest, TheClassRecordAddsFourAttributesAndNineEventsToTheViewNames) {
    // Each class registers into its own empty record. That way the view's names are known
    // separately and can be subtracted from those of the surface.
    CObjectClassRecord* view = recordOf(&CView::registerEvents);
    CObjectClassRecord* record = recordOf(&CControlSurface::registerEvents);
    const auto viewAttrs = namesOf(view->attrHandlers());
    const auto viewEvents = namesOf(view->eventHandlers());
    const auto attrs = namesOf(record->attrHandlers());
    const auto events = namesOf(record->eventHandlers());
    // First that no view name got lost, then what was added. The differences further down would
    // not notice a missing view name, because they look in the other direction.
    EXPECT_TRUE(minus(viewAttrs, attrs).empty());
    EXPECT_TRUE(minus(viewEvents, events).empty());
    EXPECT_EQ(minus(attrs, viewAttrs),
              (std::set<std::string>{"is-crosshair-shown", "is-slider-mode", "ui-style-shadow-hidden", "update-fps"}));
    EXPECT_EQ(minus(events, viewEvents),
              (std::set<std::string>{"auto-scroll-timer", "copy-group", "min-max-update", "reset", "sel-next",
                                     "sel-prev", "toggle-freeform-drawing", "unhold-timer", "update-timer"}));
    delete view;
    delete record;
}

/// The operation's error, then exactly one line of the events header.
void expectHandlerTrail(const Lines& lines, const char* name, int line) {
    // The check below reads the last line but one, so two lines are the minimum. A failed ASSERT
    // leaves this helper only; the calling test goes on with its next handler.
    ASSERT_GE(lines.size(), 2u) << name;
    bool message = false;
    // The last line is left out of the search, since it has to be the events header line. The
    // error text must come somewhere before it.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        message = message || lines[i].find(std::string(name) + " failed") != std::string::npos;
    EXPECT_TRUE(message) << name << ": " << lines[0];
    EXPECT_EQ(lines.back(), "Sources/UI/Controls/CControlSurfaceEvents( " + std::to_string(line) + " )") << name;
    // rfind with position 0 matches at the very start only, so npos means that the line does not
    // begin with the header's name. This is what limits the header to a single line in the trail.
    EXPECT_EQ(lines[lines.size() - 2].rfind("Sources/UI/Controls/CControlSurfaceEvents", 0), std::string::npos);
}

TEST_F(ControlSurfaceTest, AFailingHandlerAddsTheEventsHeaderLine) {
    TestSurface* s = surface();
    ASSERT_NE(s, nullptr);
    const CObjectClassRecord* record = s->classRecord();
    ASSERT_NE(record, nullptr);
    // The switch belongs to the class, not to this surface. It is set after the surface has been
    // fetched, so the failures come from the handlers called below.
    TestSurface::failing = true;
    // The number is what the trail prints in parentheses: "is-crosshair-shown" has to end in "( 84
    // )". The attributes take 84 to 87 and the events carry on from 88 to 96, so moving an entry
    // in the events header means changing the numbers here too.
    const std::vector<std::pair<const char*, int>> attrs = {
        {"is-crosshair-shown", 84}, {"is-slider-mode", 85}, {"ui-style-shadow-hidden", 86}, {"update-fps", 87}};
    for (const auto& [name, line] : attrs) {
        // The handler is fetched from the record and called directly with the surface and a value,
        // so what it returns is the bare error trail of that one handler.
        CAttrHandler handler = record->findAttrHandler(CString(name));
        ASSERT_NE(handler, nullptr) << name;
        CAttrValue value;
        value.setFromString(CString("1"));
        expectHandlerTrail(takeLines(handler(s, &value)), name, line);
    }
    const std::vector<std::pair<const char*, int>> events = {
        {"auto-scroll-timer", 88}, {"copy-group", 89}, {"min-max-update", 90},          {"reset", 91},
        {"sel-next", 92},          {"sel-prev", 93},   {"toggle-freeform-drawing", 94}, {"unhold-timer", 95},
        {"update-timer", 96}};
    for (const auto& [name, line] : events) {
        // Events are found as entries and not as plain functions; they run through call with an
        // argument list, which is left empty here.
        const CEventHandlerEntry* entry = record->findEventHandler(CString(name));
        ASSERT_NE(entry, nullptr) << name;
        CAttrList args;
        expectHandlerTrail(takeLines(entry->call(s, &args)), name, line);
    }
}

// --- init ---------------------------------------------------------------------------------

TEST_F(ControlSurfaceTest, InitTakesFourDrawSlotsAndNamesSixColourSlots) {
    // The one colour set here turns up at index 3 of the expected names.
    TestSurface* s = make({{"segment-underlay-color", "/GraphCurrentAltLines"}});
    ASSERT_NE(s, nullptr);
    // The surface's own slots run from 2 to 5. With a count of 6 that leaves 0 and 1 as slots that
    // are not among these four.
    EXPECT_EQ(s->selectionDrawSlot(), 2);
    EXPECT_EQ(s->crosshairSlotH(), 3);
    EXPECT_EQ(s->crosshairSlotV(), 4);
    EXPECT_EQ(s->pointLineSlot(), 5);
    EXPECT_EQ(s->drawSlots().count(), 6);
    ASSERT_NE(s->colorRecord(), nullptr);
    const CStringPtrArray& names = s->colorRecord()->slotColorNames;
    // Guards the loop, which reads six names by index. A longer list is accepted, as only the
    // first six are compared.
    ASSERT_GE(names.count(), 6);
    const Lines expected = {"/CSSelectBG",           "/CSSelectLine",  "/CSSegment",
                            "/GraphCurrentAltLines", "/CrosshairLine", "/GraphCurrentLines"};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(text(*names[i]), expected[size_t(i)]) << i;
    EXPECT_EQ(s->plotWidth(), 0.001);
    EXPECT_EQ(s->plotHeight(), 0.001);
    EXPECT_TRUE(s->needsUpdate());
}

TEST_F(ControlSurfaceTest, InitGivesTheReadOutsTheirFirstValues) {
    TestSurface* s = make({});
    ASSERT_NE(s, nullptr);
    // The template gives "curpos-alignment" "": init overwrites it.
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"curpos-active-color", "Default"}, {"curpos-alignment", "bottom"}, {"curpos-band-sel", "-1"},
        {"curpos-hide-labels", "1"},        {"curpos-hide-spectrum", "1"},  {"curpos-hide-values", "1"},
        {"curpos-hide-td-values", "1"}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(text(s->getAttr(CString(name))), value) << name;
}

TEST_F(ControlSurfaceTest, InitReadsTheBooleansAndSimpleXyAllowsFreehandDrawing) {
    // No attribute is overridden, so these are the values that come from the template and from
    // init itself.
    TestSurface* plain = make({});
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->isFreehandModeAllowed());
    EXPECT_FALSE(plain->isSimpleXyParamMode());
    EXPECT_TRUE(plain->isGainShown());
    EXPECT_TRUE(plain->isSelectionAreaEnabled());
    EXPECT_TRUE(plain->isSimpleXyIgnoreMinmax());
    EXPECT_EQ(plain->freehandRightButtonDelta(), 3.0);
    EXPECT_TRUE(plain->isMouseOutside());
    EXPECT_TRUE(plain->uiStyleShadowHidden());

    // "is-freehand-mode-allowed" is given as false on purpose: the simple XY mode takes precedence
    // and the surface still reports freehand drawing as allowed. The first surface, with neither
    // mode on, shows that the flag is not simply true for all.
    TestSurface* xy = make({{"is-simple-xy-param-mode", "true"},
                            {"is-freehand-mode-allowed", "false"},
                            {"is-export-y", "true"},
                            {"max-point-number-shown", "12"},
                            {"max-point-number-shown-groups", "3"}});
    ASSERT_NE(xy, nullptr);
    EXPECT_TRUE(xy->isSimpleXyParamMode());
    EXPECT_TRUE(xy->isFreehandModeAllowed());
    EXPECT_FALSE(xy->isExportX());
    EXPECT_TRUE(xy->isExportY());
    EXPECT_EQ(xy->maxPointNumberShown(), 12);
    EXPECT_EQ(xy->maxPointNumberShownGroups(), 3);
}

TEST_F(ControlSurfaceTest, TheHandlerAttributesArriveAfterInit) {
    // init clears the crosshair flag; the document's binding then sets it.
    TestSurface* s = make({{"is-slider-mode", "true"}});
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isCrosshairShown());
    EXPECT_TRUE(s->isSliderMode());
    // Changes the bound global attribute, not the surface. The flag checked next can only have
    // followed through the binding, and the empty list means that setting it raised no error.
    EXPECT_EQ(
        takeLines(ui->resolvePath(CString(".global-data"))->setAttr(CString("cs-crosshair"), CString("false"), true)),
        Lines{});
    EXPECT_FALSE(s->isCrosshairShown());
}

TEST_F(ControlSurfaceTest, EachSurfaceOpensOneUndoEntry) {
    TestSurface* s = make({});
    ASSERT_NE(s, nullptr);
    // The whole list is compared, so a second request from the same surface would fail here. The
    // entry has an id from the start but holds no parameters until something is edited.
    EXPECT_EQ(undoRequests(), Lines{"create-undo-data"});
    EXPECT_GE(s->undoGroup().undoId(), 0);
    EXPECT_EQ(s->undoGroup().paramCount(), 0);
}

TEST_F(ControlSurfaceTest, WithoutAnInterfaceClientInitGoesOnAndNothingIsSent) {
    // The path names no object, so there is no receiver for undo requests. Set-up still has to
    // return a surface, whose undo id stays at -1 where a connected one gets 0 or more.
    TestSurface* s = make({{"interface-client", "ui.no-client"}});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(undoRequests(), Lines{});
    EXPECT_EQ(s->undoGroup().undoId(), -1);
    const Lines logged = takeLog();
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged[0], "Target object not found by attribute: interface-client");
}

TEST_F(ControlSurfaceTest, OnlyRulersAreLinkedAndKeptByName) {
    // Five names separated by uneven blanks, of which one survives: "^zoom-label" and "^plain" are
    // not rulers, "^missing" does not exist, and "ruler-x" without the caret adds no second entry.
    // What is stored is the full path, not the text of the attribute.
    TestSurface* s = make({{"ruler", "  ^ruler-x ^zoom-label ^missing ruler-x ^plain "}});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->rulerCount(), 1);
    EXPECT_EQ(text(*s->rulerNames()[0]), "ui.main.ruler-x");
    CRuler* ruler = s->rulerAt(0);
    ASSERT_NE(ruler, nullptr);
    EXPECT_EQ(ruler, ui->resolvePath(CString(".main.ruler-x")));
    // Gone: the name no longer resolves.
    CObject::releaseTree(ruler);
    // Both calls give null for different reasons: entry 0 still exists but its object has been
    // released, while index 1 lies beyond the single entry. Callers of rulerAt therefore have to
    // check the result even for an index within rulerCount.
    EXPECT_EQ(s->rulerAt(0), nullptr);
    EXPECT_EQ(s->rulerAt(1), nullptr);
}

TEST_F(ControlSurfaceTest, TheAutoScrollTimerTicksEveryTenMillisecondsWhileItHasWork) {
    TestSurface* s = make({});
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->autoScrollTimer(), nullptr);
    EXPECT_EQ(text(s->autoScrollTimer()->fullName()), text(s->fullName()) + ".auto-scroll-timer");
    EXPECT_EQ(s->autoScrollTimer()->getIntAttr(CString("fps")), 60);
    // Starts the count afresh, so that ticks from the set-up do not matter. The period does not
    // follow from the "fps" value: 60 per second would be about 16.7 ms, yet the tick is expected
    // after 9 + 1 = 10 ms.
    s->autoScrollTicks = 0;
    advance(9);
    EXPECT_EQ(s->autoScrollTicks, 0);
    advance(1);
    EXPECT_EQ(s->autoScrollTicks, 1);
    // Nothing to follow: the first tick paused it (ControlSurfaceScrollTest
    // has it resume for a drag).
    for (int i = 0; i < 5; ++i)
        advance(10);
    // Another 50 ms have gone by, enough for five ticks at the old period, and the count has not
    // moved.
    EXPECT_EQ(s->autoScrollTicks, 1);
    EXPECT_TRUE(s->autoScrollTimer()->isPaused());
    // Resumed, it ticks at the same period.
    ASSERT_EQ(takeLines(s->autoScrollTimer()->resume()), Lines{});
    advance(9);
    EXPECT_EQ(s->autoScrollTicks, 1);
    advance(1);
    EXPECT_EQ(s->autoScrollTicks, 2);
    // "update-fps" 15 made the update timer; the unhold timer waits for a
    // release.
    ASSERT_NE(s->updateTimer(), nullptr);
    EXPECT_EQ(s->updateTimer()->getIntAttr(CString("fps")), 15);
    EXPECT_EQ(s->unholdTimer(), nullptr);
}

TEST_F(ControlSurfaceTest, ATimerTagThatMakesNoTimerFailsInitAndTheTreeIsReleasedCleanly) {
    Lines error;
    // The tag names something that is not a timer, so init fails when it creates its timers.
    // Depending on how far it got, make may hand back a surface as well as the error.
    TestSurface* s = make({{"timer-tag", "test:cs-object"}}, &error);
    ASSERT_FALSE(error.empty());
    EXPECT_NE(error.back().find("Sources/"), std::string::npos);
    bool trail = false;
    // The expected entry may stand anywhere in the trail, as callers further up add their own
    // lines after it.
    for (const std::string& line : error)
        trail = trail || line.rfind("Sources/UI/Controls/CControlSurfaceBase( 226 )", 0) == 0;
    EXPECT_TRUE(trail) << error.front();
    // Releasing the half-built surface is part of the test: the tear-down has to cope with members
    // that init never reached.
    if (s)
        CObject::releaseTree(s);
}

// --- initChilds ---------------------------------------------------------------------------

TEST_F(ControlSurfaceTest, InitChildsAnnouncesTheSurfaceOnce) {
    // Listened to by the name the surface is about to get.
    recorder->listenObject(CString("ui.main.s0"), CString("control-surface-ready"), CString("record"));
    TestSurface* s = make({});
    ASSERT_NE(s, nullptr);
    // Comparing the complete list proves both that the event was sent and that it was sent a
    // single time.
    EXPECT_EQ(takeHeard(), Lines{"control-surface-ready s0"});
}

TEST_F(ControlSurfaceTest, TheZoomInLabelIsReadOnlyWithZoomingEnabled) {
    // Off: the attribute is not read, whatever it names.
    for (const char* name : {"", "^missing", "^plain"}) {
        // These are the same three values that make the set-up fail further down, once zooming is
        // enabled. That no error and no link result here shows that the attribute was left alone.
        TestSurface* s = make({{"zoom-in-label", name}});
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->zoomInLabel(), nullptr);
        EXPECT_TRUE(s->zoomInLabelName().isEmpty());
    }
    // On: a text view is linked, by its full name.
    TestSurface* s = make({{"is-zooming-enabled", "true"}, {"zoom-in-label", "^zoom-label"}});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(text(s->zoomInLabelName()), "ui.main.zoom-label");
    EXPECT_EQ(s->zoomInLabel(), ui->resolvePath(CString(".main.zoom-label")));

    // One message for each way the name can be wrong: empty, no such object, and an object of the
    // wrong type. The last two quote the attribute as written and the path it resolved to; the
    // caret stands for the surface's parent, so "^missing" becomes "ui.main.missing".
    const std::vector<std::pair<const char*, std::string>> failures = {
        {"", "Object name attribute 'zoom-in-label' cannot be empty."},
        {"^missing", "Name attribute 'zoom-in-label' refers to a non-existent object '^missing' "
                     "('ui.main.missing')"},
        {"^plain", "Name attribute 'zoom-in-label' refers to object "
                   "'^plain' ('ui.main.plain') of incompatible type."},
    };
    for (const auto& [name, message] : failures) {
        Lines error;
        TestSurface* failed = make({{"is-zooming-enabled", "true"}, {"zoom-in-label", name}}, &error);
        // The message comes first and at least one trail line follows it, so error[0] can be read
        // safely after this check.
        ASSERT_GE(error.size(), 2u) << name;
        EXPECT_NE(error[0].find(message), std::string::npos) << error[0];
        bool trail = false;
        for (const std::string& line : error)
            trail = trail || line.rfind("Sources/UI/Controls/CControlSurfaceBase( 263 )", 0) == 0;
        EXPECT_TRUE(trail) << name;
        // A surface that failed is still in the tree and is released before the next case creates
        // its own.
        if (failed)
            CObject::releaseTree(failed);
    }
}

// --- Links ----------------------------------------------------------------------------------

TEST_F(ControlSurfaceTest, AMissingLinkedViewIsReportedAndFoundOnceItExists) {
    TestSurface* s = make({{"scroller-base-view-x", "^later"}});
    ASSERT_NE(s, nullptr);
    // Throws away what the set-up logged, so that the comparisons below see the lines of a single
    // lookup.
    takeLog();
    EXPECT_EQ(s->scrollerBaseViewX().getOrNull(), nullptr);
    const std::string owner = "Owner: " + text(s->fullName());
    EXPECT_EQ(takeLog(),
              (Lines{"Target object not found by attribute: scroller-base-view-x", "Attribute value: ^later", owner}));
    // The lookup is tried and reported again, so a failure is not remembered. get then adds three
    // lines about the null use to the three that getOrNull writes; use getOrNull where a missing
    // view is acceptable.
    EXPECT_EQ(s->scrollerBaseViewX().get(), nullptr);
    EXPECT_EQ(takeLog(), (Lines{"Target object not found by attribute: scroller-base-view-x", "Attribute value: ^later",
                                owner, "NULL pointer usage detected!", owner, "ObjectName: scroller-base-view-x"}));
    // An empty attribute names nothing: null, and the report says so.
    EXPECT_EQ(s->scrollerBaseViewYAlt().getOrNull(), nullptr);
    EXPECT_EQ(takeLog().front(), "Target object not found by attribute: scroller-base-view-y-alt");

    CObject* later = nullptr;
    ASSERT_EQ(takeLines(mainView->createChild(later, CString("test:cs-view"), CString("later"), false)), Lines{});
    // The link was not initialised again: the next access resolves the name and finds the new
    // child. From then on neither accessor writes to the log.
    EXPECT_EQ(s->scrollerBaseViewX().getOrNull(), later);
    EXPECT_EQ(s->scrollerBaseViewX().get(), later);
    EXPECT_EQ(takeLog(), Lines{});
}

/// A view link that counts its change hook.
struct CountingLink : CTarget<CView*> {
    int changes = 0;
    CView* last = nullptr;
    // Notes the call and then passes it on to the base class, so the link under test keeps its
    // normal behaviour.
    void setTarget(CView* target) override {
        ++changes;
        last = target;
        CTarget<CView*>::setTarget(target);
    }
};

TEST_F(ControlSurfaceTest, AViewAppearingLaterRunsTheChangeHookOnce) {
    TestSurface* s = make({{"scroller-base-view-y", "^later"}});
    ASSERT_NE(s, nullptr);
    CountingLink link;
    // A second link on the same attribute, apart from the one the surface holds, so that only
    // lookups made here are counted.
    link.init(s, CString("scroller-base-view-y"));
    EXPECT_EQ(link.getOrNull(), nullptr);
    // A lookup that finds nothing does not run the hook: the target was null before and still is.
    EXPECT_EQ(link.changes, 0);
    CObject* later = nullptr;
    ASSERT_EQ(takeLines(mainView->createChild(later, CString("test:cs-view"), CString("later"), false)), Lines{});
    // Two lookups but one change. The second finds the target already set, so the hook must not
    // run again.
    EXPECT_EQ(link.getOrNull(), later);
    EXPECT_EQ(link.getOrNull(), later);
    EXPECT_EQ(link.changes, 1);
    EXPECT_EQ(link.last, later);
}

TEST_F(ControlSurfaceTest, TheGlobalSettingsLinkUsesItsFixedPath) {
    TestSurface* s = surface();
    ASSERT_NE(s, nullptr);
    // This link does not read an attribute of the surface, so no document can redirect it.
    EXPECT_FALSE(s->globalSettings().byAttribute());
    EXPECT_EQ(s->globalSettings().getOrNull(), ui->resolvePath(CString(".global-settings")));
    EXPECT_NE(s->globalSettings().getOrNull(), nullptr);
    // No object of the program implements the spectrum container.
    EXPECT_EQ(s->spectrumContainer().getOrNull(), nullptr);
}

// --- The document's surfaces --------------------------------------------------------------------

TEST_F(ControlSurfaceTest, TheFiveSurfacesOfTheDocumentAreSetUp) {
    // The sliders are surfaces too and go through the same set-up, including their own timer and
    // undo entry; what sets them apart here is the slider flag.
    for (const char* slider :
         {"settings.mouse-wheel-precision", "settings.shift-key-precision", "settings.drag-precision"}) {
        TestSurface* s = surface(slider);
        ASSERT_NE(s, nullptr) << slider;
        EXPECT_TRUE(s->isSliderMode()) << slider;
        EXPECT_NE(s->autoScrollTimer(), nullptr);
        EXPECT_GE(s->undoGroup().undoId(), 0);
        EXPECT_EQ(s->stage(), 4u);
    }
    TestSurface* meter = surface("meter-display");
    ASSERT_NE(meter, nullptr);
    EXPECT_FALSE(meter->isSliderMode());
    EXPECT_EQ(meter->scrollerBaseViewY().getOrNull(), mainView);
    EXPECT_EQ(text(*meter->colorRecord()->slotColorNames[3]), "/GraphCurrentAltLines");

    TestSurface* envelope = surface("envelope");
    ASSERT_NE(envelope, nullptr);
    EXPECT_TRUE(envelope->isSimpleXyParamMode());
    EXPECT_TRUE(envelope->isFreehandModeAllowed());
    EXPECT_TRUE(envelope->isDblclickAddPoint());
    EXPECT_TRUE(envelope->isCrosshairShown());
    // The same three rules as in the first case of the parser test, this time read from the
    // document's attribute during init.
    EXPECT_EQ(rulesOf(envelope->addBandAutoTypes()),
              (std::vector<Rule>{{0, 100, 5}, {100, 7000, 1}, {7000, 96000, 6}}));
    ASSERT_EQ(envelope->rulerCount(), 1);
    EXPECT_EQ(text(*envelope->rulerNames()[0]), "ui.main.ruler-x");
    EXPECT_EQ(envelope->scrollerBaseViewY().getOrNull(), nullptr); // "^^" is "ui", no view

    TestSurface* s = surface();
    ASSERT_NE(s, nullptr);
    // The mouse test below relies on this origin when it turns positions inside the surface into
    // window positions.
    const CAreaRect& r = s->area()->totalRect();
    EXPECT_EQ(r.x, 10.0);
    EXPECT_EQ(r.y, 20.0);
    EXPECT_EQ(r.width, 400.0);
    EXPECT_EQ(r.height, 200.0);
    EXPECT_TRUE(s->layers().isEmpty());
}

// --- Records ----------------------------------------------------------------------------------------

TEST_F(ControlSurfaceTest, LayerRecordsKeepTheirIndexAndGrowPointsFromTheTemplate) {
    TestSurface* s = surface();
    ASSERT_NE(s, nullptr);
    // addLayer returns the index of the new record. The document's surface starts without layers,
    // so the first is 0 and the next 1; a name that is not found gives -1.
    EXPECT_EQ(s->addLayer(CString("group1")), 0);
    EXPECT_EQ(s->addLayer(CString("group-underlay")), 1);
    EXPECT_EQ(s->findLayerByName(CString("group-underlay")), 1);
    EXPECT_EQ(s->findLayerByName(CString("group-sweep")), -1);
    CControlSurfaceStructs::LayerRecord* layer = s->layerAt(0);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->isVisible);
    EXPECT_EQ(layer->minDistance, -1.0);
    EXPECT_EQ(layer->freeformDrawingPointCount, 60);
    EXPECT_EQ(layer->freeformDrawingDistanceThreshold, 0.05);
    EXPECT_EQ(layer->pointTemplate.numberBase, 49);

    // The template is changed before any point exists. Asking for index 2 then grows the empty
    // list to three points, and point 0, which nobody asked for, carries the template's value as
    // well.
    layer->pointTemplate.filterMode = 3;
    CControlSurfaceStructs::PointRecord* p = layer->getPoint(2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(layer->points.count(), 3);
    EXPECT_EQ(layer->points[0].filterMode, 3);
    // A negative index gives null and is not treated as a request to grow the list.
    EXPECT_EQ(layer->getPoint(-1), nullptr);

    // A reference is looked up only within the point count.
    EXPECT_EQ(s->getPointByRef({0, 0}), nullptr);
    // The list already holds three points, but pointCount was still 0, which is why {0, 0} was
    // refused above. With 3 the last usable index is 2. Layer 2 fails because only layers 0 and 1
    // were added.
    layer->pointCount = 3;
    EXPECT_EQ(s->getPointByRef({0, 2}), &layer->points[2]);
    EXPECT_EQ(s->getPointByRef({0, 3}), nullptr);
    EXPECT_EQ(s->getPointByRef({2, 0}), nullptr);
    EXPECT_EQ(s->getPointByRef({-1, 0}), nullptr);
    // This check looks at the reference alone, with no surface at hand: {0, 7} passes even though
    // the layer has three points. It does not replace the null check on getPointByRef.
    EXPECT_FALSE(CControlSurfaceBase::isPointRefValid({-1, 0}));
    EXPECT_TRUE(CControlSurfaceBase::isPointRefValid({0, 7}));
}

TEST(ControlSurfaceNumbers, RoundingIsHalfAwayFromZeroAndSaturates) {
    // 0.49999999999999994 is the largest double below 0.5; adding 0.5 and cutting off would round
    // the sum up to 1. Values beyond 32 bits stop at the nearest limit and NaN becomes 0. The
    // lower limit is written as a subtraction because 2147483648 does not fit an int before the
    // minus sign applies.
    const std::vector<std::pair<double, int32_t>> cases = {{2.5, 3},
                                                           {-2.5, -3},
                                                           {0.49999999999999994, 0},
                                                           {1e300, 2147483647},
                                                           {-1e300, -2147483647 - 1},
                                                           {std::nan(""), 0},
                                                           {2147483646.5, 2147483647}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(CControlSurfaceStructs::roundToInt32(value), expected) << value;
    // clampValue changes the variable in place. One value below and one above the range end up
    // exactly on the limits.
    double v = -1.0;
    CControlSurfaceBase::clampValue(&v, 0.0, 1.0);
    EXPECT_EQ(v, 0.0);
    v = 2.0;
    CControlSurfaceBase::clampValue(&v, 0.0, 1.0);
    EXPECT_EQ(v, 1.0);
}

} // namespace
} // namespace brm::cstest::c_control_surface_test

namespace brm::cstest::c_control_surface_test {
namespace {

TEST_F(ControlSurfaceTest, TheFixtureWindowRecordsThePointerOfInjectedMouseEvents) {
    TestSurface* s = surface();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(renderer(), nullptr);
    EXPECT_EQ(renderer()->windowHandle, handle);
    // Each press comes before its release, and every event has to return without an error.
    for (const char* event : {"mouse-enter", "mouse-move", "mouse-press", "mouse-release", "mouse-press-r",
                              "mouse-release-r", "mouse-wheel", "mouse-exit"})
        EXPECT_EQ(mouse(s, event, 5.0, 7.0, {{"is-button-l", 1}}), Lines{}) << event;
    // The event gives a position inside the surface, the record holds it in the window: 10 + 5 =
    // 15 and 20 + 7 = 27.
    EXPECT_EQ(hid().x, 15.0);
    EXPECT_EQ(hid().y, 27.0);
    // Nothing was edited: each release and the wheel notch over empty space
    // (the pending entry and its own) drop their empty undo entries and open
    // the next ones.
    const Lines pair{"remove-undo-data", "create-undo-data"};
    Lines want;
    // Four pairs: one for each of the two releases and two for the wheel notch.
    for (int i = 0; i < 4; ++i)
        want.insert(want.end(), pair.begin(), pair.end());
    EXPECT_EQ(undoRequests(), want);
}

} // namespace
} // namespace brm::cstest::c_control_surface_test

namespace brm::cstest::c_control_surface_test {
namespace {

/// Both drags of `s` run: the main one hides the cursor and returns it,
/// the group shift follows it; one step hides the cursor.
void startBothDrags(CHIDInfo& hid, TestSurface* s) {
    // Both the current and the tracked position are set, so the drag starts from 100.5 with no
    // movement outstanding. The later move to 110.5 makes the step of exactly 10 that is checked
    // at the end.
    hid.x = hid.trackedX = 100.5;
    hid.y = hid.trackedY = 60.5;
    // beginDrag returns null on success. The main drag has to be running first, because the group
    // shift is given a pointer to it and follows it; the updates below keep the same order.
    ASSERT_EQ(s->dragInfo().beginDrag(s, nullptr, {.hideCursor = true, .returnCursor = true}), nullptr);
    ASSERT_EQ(s->groupShiftDrag().beginDrag(s, &s->dragInfo(), {}), nullptr);
    hid.x = hid.trackedX = 110.5;
    s->dragInfo().updateDrag(false);
    s->groupShiftDrag().updateDrag(false);
    EXPECT_EQ(s->groupShiftDrag().stepX, 10.0);
}

TEST_F(ControlSurfaceTest, ASurfaceReleasedMidDragEndsBothDragsAndShowsTheCursor) {
    TestSurface* s = surface();
    ASSERT_NE(s, nullptr);
    // The helper's own ASSERTs only leave the helper, so this wrapper is what stops the test if a
    // drag did not start.
    ASSERT_NO_FATAL_FAILURE(startBothDrags(hid(), s));
    EXPECT_FALSE(hid().cursorShown);
    // One entry for each running drag. Both must be gone after the release, or the record would
    // keep pointers into a surface that no longer exists.
    EXPECT_EQ(hid().handlers.count(), 2);
    CObject::releaseTree(s);
    EXPECT_TRUE(hid().cursorShown);
    // The counter is back at 0, so hiding and showing the cursor balance out even though neither
    // drag was ended by a button release.
    EXPECT_EQ(windows.cursorCounter(), 0);
    EXPECT_EQ(hid().handlers.count(), 0) << "no drag is left in the record";
}

TEST_F(ControlSurfaceTest, TheEditorClosedMidDragLeavesTheCursorShown) {
    TestSurface* s = surface("envelope");
    ASSERT_NE(s, nullptr);
    ASSERT_NO_FATAL_FAILURE(startBothDrags(hid(), s));
    // The window and every surface go with the root view; a surface whose
    // set-up failed half-way goes with them.
    Lines error;
    // Zooming is enabled with no label given, which makes the set-up fail. The returned pointer is
    // dropped on purpose, since the surface goes with the main view below.
    make({{"is-zooming-enabled", "true"}}, &error);
    EXPECT_FALSE(error.empty());
    if (handle != 0)
        windows.destroy(handle);
    // The window is destroyed before the views. Both copies of its handle are cleared first, so
    // that the release of the tree does not work with a window that is gone.
    handle = 0;
    renderer()->windowHandle = 0;
    CObject::releaseTree(mainView);
    // The pointer is cleared because the view it named has just been released.
    mainView = nullptr;
    EXPECT_EQ(windows.cursorCounter(), 0) << "the cursor is shown again";
    pump();
}

} // namespace
} // namespace brm::cstest::c_control_surface_test
