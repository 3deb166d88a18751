// The view class chain: the class records of the view tags, the calling
// forms and trail lines of the handlers, the order of document attributes;
// the look (brush choice, colour, image set, palette, gradient phase against
// the formula in long double, colour lookup by index); colour slots; detach
// with shared colour tables and the sector map; wheel forwarding.
//
// Views come from a compiled test document through the product's creators;
// "test:view" is a view class of the tests that records what reaches it, and
// "test:window" a window object that answers "content-ready" and raises
// "render".
#include "UI/View/CView.h"

#include "../ViewAreaLayoutTestSupport.h"
#include "../ViewAreaTestSupport.h"
#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Application/CSystem.h"
#include "Core/Objects/CTarget.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Other/CBrush.h"
#include "Other/CBrushSet.h"
#include "Other/CPalette.h"
#include "Platform/Dispatcher.h"
#include "UI/Area/CAreaGraph.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Area/CViewArea.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Resources/CPaletteObject.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewColorTable.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brm::resources {
// Registered with the resource reader in SetUp, ahead of the call that opens the test document by
// its file name.
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_view_test {
namespace {

using namespace brm;
using test::errorLines;
using test::logLines;
using test::narrow;
using test::ScopedUiScale;
namespace fs = std::filesystem;

// --- Test classes ----------------------------------------------------------------------

/// Names of attribute handlers in the order they ran, with whether the view
/// had its colour table then.
std::vector<std::pair<std::string, bool>> g_handlerOrder;

// Most overrides note the call and then either pass it to CView or return an error the test asked
// for. The fail flags start false, so a view from the document behaves normally until a test sets
// one. The error numbers 1 to 4 tell the four failing handlers apart in a trail.
struct TestView : CView {
    int timers = 0;
    int setStates = 0;
    int relayouts = 0;
    int popupClosedOverrides = 0;
    bool failSetState = false;
    bool failPress = false;
    bool failWheel = false;
    bool failRelayout = false;
    // Tells whether the last "set-state" came with a list. A count alone could not show that the
    // caller's null was replaced before the handler ran.
    bool setStateSawList = false;
    std::vector<std::pair<std::string, std::string>> wheelArgs;
    // Borrowed address of the list from the last wheel event. It serves for an identity check and
    // must not be read after the event, because the list belongs to the caller.
    const CAttrList* wheelList = nullptr;

    // Runs before the override hands over to CView, so the order is that of entry into the
    // handlers, and the flag shows the state before the attribute takes effect.
    void record(const char* name) { g_handlerOrder.emplace_back(name, colorRecord() != nullptr); }
    CError attrHint(CAttrValue* v) override {
        record("hint");
        return CView::attrHint(v);
    }
    CError attrColor(CAttrValue* v) override {
        record("color");
        return CView::attrColor(v);
    }
    CError attrIsClickThrough(CAttrValue* v) override {
        record("is-click-through");
        return CView::attrIsClickThrough(v);
    }
    CError onTimer() override {
        ++timers;
        return nullptr;
    }
    // Does not pass the event on to CView. The count goes up before the failure is decided, so a
    // failed call counts too.
    CError onSetState(CAttrList* args) override {
        ++setStates;
        setStateSawList = args != nullptr;
        return failSetState ? makeError(nullptr, "Tests/UI/TestView", 1, CString::empty(), "@id set-state failed")
                            : nullptr;
    }
    CError onMousePress(CAttrList* args) override {
        return failPress ? makeError(nullptr, "Tests/UI/TestView", 2, CString::empty(), "@id press failed")
                         : CView::onMousePress(args);
    }
    // Copies the entries as text in list order and keeps the address as well, so a test can check
    // the content and that the same list arrived. Clearing first leaves the entries of the latest
    // event alone. The list must not be null, as it is walked directly.
    CError onMouseWheel(CAttrList* args) override {
        wheelArgs.clear();
        wheelList = args;
        for (auto it = args->begin(); !it.atEnd(); it.next())
            wheelArgs.emplace_back(narrow(it->key), narrow(CAttr::getString(it->value)));
        return failWheel ? makeError(nullptr, "Tests/UI/TestView", 3, CString::empty(), "@id wheel failed") : nullptr;
    }
    // Counts the refresh even when it is told to fail, so a test can expect one more call for a
    // failed refresh as well.
    CError handleViewAreaRelayout() override {
        ++relayouts;
        return failRelayout ? makeError(nullptr, "Tests/UI/TestView", 4, CString::empty(), "@id relayout failed")
                            : nullptr;
    }
    // Lets a test set the size from outside the class. The brush tests call it before they set
    // "brush-set", so the new size is in place when a brush is picked from the set.
    void aimBrushAt(double size) { setBrushSize(size); }

    // Static because an entry holds a plain function that takes the object. The cast relies on
    // this handler being registered in the record of "test:view" alone, whose creator makes
    // TestView objects.
    static CError onPopupClosedOverride(CObject* object) {
        ++static_cast<TestView*>(object)->popupClosedOverrides;
        return nullptr;
    }
    // The base entries must go in first, since this replaces one of them. The entry is a reference
    // into the record; resetting it clears whatever CView filled in, so nothing of the old calling
    // form remains beside the new handler.
    static void registerEvents(CObjectClassRecord* record) {
        CView::registerEvents(record);
        CEventHandlerEntry& entry = record->eventHandlerAt(CString("popup-closed"));
        entry = CEventHandlerEntry{};
        entry.handler = &TestView::onPopupClosedOverride;
    }
};

struct TestWindow : CObject {
    int contentReady = 0;
    static CError onContentReady(CObject* object) {
        ++static_cast<TestWindow*>(object)->contentReady;
        return nullptr;
    }
};

// Gives one record per registration function. Repeated calls return the same pointer, so the
// record a test inspects is the one SetUp handed to registerCreator.
template <void (*Registration)(CObjectClassRecord*)>
CObjectClassRecord* recordOf() {
    // Built on the first call and not deleted, so the pointer stays valid for the whole test run,
    // across the start and stop of the library in each test.
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        Registration(r);
        return r;
    }();
    return record;
}

// The core's own entries go in first, so a window still answers them; "content-ready" is then set
// on top.
void registerWindow(CObjectClassRecord* record) {
    CObject::registerEvents(record);
    record->eventHandlerAt(CString("content-ready")).handler = &TestWindow::onContentReady;
}

// Reads the lines before it drops the error, as the error is used up afterwards. A call that
// succeeded gives an empty list, which is why tests write EXPECT_TRUE(set(...).empty()) for
// success.
std::vector<std::string> takeLines(CError error) {
    std::vector<std::string> lines = errorLines(error);
    error.drop();
    return lines;
}

// Builds a trail line as the error text prints it. position("Sources/UI/CView", 62) gives
// "Sources/UI/CView( 62 )", and with the context "ui.root.t" it gives "Sources/UI/CView( 62 ) //
// ui.root.t". The spaces inside the brackets are part of the compared text.
std::string position(const char* source, int line, const std::string& context = "") {
    std::string out = std::string(source) + "( " + std::to_string(line) + " )";
    return context.empty() ? out : out + " // " + context;
}

/// A brush set file of brushes with the given widths (one 1 × 1 mask each).
void writeBrushSet(const fs::path& file, const std::vector<double>& widths) {
    CBrushSet set;
    for (double width : widths) {
        auto* brush = new CBrush;
        brush->setNominalWidth(width);
        brush->setSubPixelBits(0);
        const uint8_t mask = 255;
        brush->setResolution(1.0, 1, 0.5, &mask, 1);
        set.addBrush(brush);
    }
    CMemoryWriteBuffer out;
    // A fatal assertion leaves just this helper; the calling test carries on and would then fail
    // when it loads the file.
    ASSERT_EQ(set.write(out), nullptr);
    CBuffer block;
    out.getData(block, false);
    // Binary mode keeps the bytes unchanged. The stream is a temporary, so it is flushed and
    // closed at the end of this statement and the file is complete when the function returns.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
}

// --- Fixture -----------------------------------------------------------------------------

class ViewTest : public ::testing::Test {
protected:
    // Declared before the library, which gets a reference to it in SetUp; members are destroyed in
    // reverse order, so the collector outlives the library.
    CDebugLogCollector log;
    test::ProductLibrary library;
    // Top of the object tree made from the test document. It stays null when SetUp stops early,
    // and TearDown checks for that.
    CObject* editor = nullptr;
    // Optional so that the override can begin in the middle of SetUp and end in TearDown before
    // the library stops, not at the construction and destruction of the fixture.
    std::optional<ScopedUiScale> scale;

    // The order matters: the library must run before anything is registered, and the resources and
    // both test tags must be known before the document is loaded, because loading creates objects
    // of those tags. Scale and clock are fixed beforehand too, so views start from known values.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-view-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(
            CObject::registerCreator("test:view", &createObjectOf<TestView>, recordOf<&TestView::registerEvents>()),
            nullptr);
        ASSERT_EQ(CObject::registerCreator("test:window", &createObjectOf<TestWindow>, recordOf<&registerWindow>()),
                  nullptr);
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);
        setUiTime(0.0);
        // The list is global and survives from test to test. It is emptied before the load because
        // the load itself fills it.
        g_handlerOrder.clear();

        log.clear();
        CError e = CApplication::instance()->initRootObject(editor, CString("ViewChainDoc.xml"));
        // The message part is evaluated on failure alone, so index 0 is not read from the empty
        // list of a successful load.
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);
    }
    // GoogleTest calls this even after a fatal failure in SetUp, hence the null check. The tree
    // has to go while the library still runs, so it is released before stop().
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        scale.reset();
        setUiTime(0.0);
        library.stop();
    }

    // Turns a path below the root view into an object: "" gives "ui.root", and "vp.content" gives
    // "ui.root.vp.content". The result is null both when nothing has that path and when the object
    // found is not a view.
    CView* view(const std::string& path) {
        const std::string full = path.empty() ? "ui.root" : "ui.root." + path;
        return dynamic_cast<CView*>(editor->resolvePath(CString(full.c_str())));
    }
    // Null also for an ordinary "ui:view", so this works for elements made with the "test:view"
    // tag.
    TestView* testView(const std::string& path) { return dynamic_cast<TestView*>(view(path)); }
    CView& root() { return *view(""); }
    TestWindow* window() { return dynamic_cast<TestWindow*>(editor->resolvePath(CString("ui.win"))); }
    // Sets an attribute from text and returns the lines of the error, already dropped. Empty means
    // that the attribute was accepted.
    static std::vector<std::string> set(CObject* object, const char* name, const char* text) {
        return takeLines(object->setAttr(CString(name), CString(text), true));
    }
    // Looks the palette up in the shared tree under "pal", so tests can compare by address with
    // what a view has bound. Null when the name is missing, when it is another kind of object, or
    // when the palette object holds nothing.
    static CPalette* shippedPalette(const char* name) {
        std::string path = std::string("pal.") + name;
        auto* object = dynamic_cast<CPaletteObject*>(CObject::sharedRoot()->resolvePath(CString(path.c_str())));
        return object ? object->palette() : nullptr;
    }
    // Translates the areas waiting in the graph back to the views they belong to, keeping the
    // order of the list. It leaves the list in place, so it can be called repeatedly between two
    // drops.
    std::vector<CViewBasePlacement*> redrawList() {
        std::vector<CViewBasePlacement*> out;
        for (CViewArea* a : test::listed(root().area()->graph()->redrawList()))
            out.push_back(CViewBasePlacement::viewOfArea(a));
        return out;
    }
    bool queued(CView* v) {
        for (CViewBasePlacement* p : redrawList())
            if (p == v)
                return true;
        return false;
    }
    // Takes the pending list off the graph and throws it away. Tests call it right before an
    // action so that queued() afterwards answers for that action and not for earlier marks.
    void dropRedrawList() { root().area()->graph()->takeRedrawList().reset(); }
    // Brings the area rectangles up to date, starting at the root. Tests that read clip or total
    // rectangles need this first.
    void layout() {
        CError e = CViewArea::update(root().area());
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
    std::vector<std::string> logged() const { return logLines(log); }
};

// --- Class records and handler forms ----------------------------------------------------------

TEST_F(ViewTest, AViewRecordHoldsExactlyTheNamesOfTheFourLayers) {
    const CCreatorEntry* entry = creatorRegistry().find(CString("ui:view"));
    ASSERT_NE(entry, nullptr);
    // Sets make the comparison independent of the order in which the record stores its names.
    std::set<std::string> attrs, events;
    for (auto it = entry->record->attrHandlers().begin(); !it.atEnd(); it.next())
        attrs.insert(narrow(it->key));
    for (auto it = entry->record->eventHandlers().begin(); !it.atEnd(); it.next())
        events.insert(narrow(it->key));
    const std::set<std::string> expectedAttrs = {"alignment-h",
                                                 "alignment-v",
                                                 "compact-width",
                                                 "compact-height",
                                                 "draw-opacity",
                                                 "hint",
                                                 "inline-alignment-h",
                                                 "inline-alignment-v",
                                                 "inner-border",
                                                 "is-disabled",
                                                 "is-hidden",
                                                 "is-inline-vertical",
                                                 "is-new-inline-row",
                                                 "is-visible",
                                                 "max-width",
                                                 "max-height",
                                                 "min-ratio-x",
                                                 "min-ratio-y",
                                                 "min-width",
                                                 "min-height",
                                                 "offset-x",
                                                 "offset-y",
                                                 "opacity",
                                                 "outer-border",
                                                 "placement",
                                                 "ratio-x",
                                                 "ratio-y",
                                                 "scroller-width",
                                                 "scroller-height",
                                                 "spread",
                                                 "width",
                                                 "height",
                                                 "is-click-through",
                                                 "brush-set",
                                                 "color",
                                                 "image-set",
                                                 "image-set-range",
                                                 "is-gradient-animated",
                                                 "palette"};
    const std::set<std::string> expectedEvents = {"release-child-bridged",
                                                  "set-state",
                                                  "timer",
                                                  "unset-state",
                                                  "blur",
                                                  "focus",
                                                  "key-press",
                                                  "key-release",
                                                  "mouse-cancel",
                                                  "mouse-cancel-r",
                                                  "mouse-enter",
                                                  "mouse-exit",
                                                  "mouse-top-exit",
                                                  "mouse-move",
                                                  "mouse-press",
                                                  "mouse-press-r",
                                                  "mouse-release",
                                                  "mouse-release-r",
                                                  "mouse-wheel",
                                                  "mouse-xbutton-press",
                                                  "mouse-xbutton-release",
                                                  "close-window",
                                                  "dynamic-palette-updated",
                                                  "gradient-timer",
                                                  "pre-close-window",
                                                  "popup-closed",
                                                  "popup-created",
                                                  "popup-toggle",
                                                  "popup-result",
                                                  "request-view-area-updates"};
    // The counts are written out apart from the name lists, so a new handler in a view layer means
    // changing the number as well as the list.
    EXPECT_EQ(attrs.size(), 39u);
    EXPECT_EQ(events.size(), 30u);
    EXPECT_EQ(attrs, expectedAttrs);
    EXPECT_EQ(events, expectedEvents);

    // The other tags the product makes views and children of.
    const CCreatorEntry* item = creatorRegistry().find(CString("ui:knob-multichange-item"));
    ASSERT_NE(item, nullptr);
    // The same number of events as for "ui:view" above.
    EXPECT_EQ(item->record->eventHandlers().count(), 30);
    for (const char* tag : {"ui:view-color-slot", "ui:view-command", "ui:view-state"}) {
        const CCreatorEntry* e = creatorRegistry().find(CString(tag));
        ASSERT_NE(e, nullptr) << tag;
        EXPECT_EQ(e->record->attrHandlers().count(), 0) << tag;
        // One entry, together with the lookup below, shows that "release-child-bridged" is the
        // sole event of these tags.
        EXPECT_EQ(e->record->eventHandlers().count(), 1) << tag;
        EXPECT_NE(e->record->findEventHandler(CString("release-child-bridged")), nullptr) << tag;
    }

    // A derived tag's override replaces the handler for that tag only.
    const CEventHandlerEntry* base = entry->record->findEventHandler(CString("popup-closed"));
    // This is the record SetUp registered for "test:view", not a second one built for the
    // comparison.
    const CEventHandlerEntry* derived =
        recordOf<&TestView::registerEvents>()->findEventHandler(CString("popup-closed"));
    ASSERT_NE(base, nullptr);
    ASSERT_NE(derived, nullptr);
    // Different functions in the two records show that registering the derived class left the
    // entry of "ui:view" alone. The calls below check the same through real objects.
    EXPECT_NE(base->handler, derived->handler);
    TestView& t = *testView("t");
    EXPECT_EQ(t.runEventNoArgs(CString("popup-closed")), nullptr);
    EXPECT_EQ(t.popupClosedOverrides, 1);
    EXPECT_EQ(view("a")->runEventNoArgs(CString("popup-closed")), nullptr);
}

// A link that listens to a view's "view-area-update" asks the view for its
// area updates under the name views register, so they start at once.
TEST_F(ViewTest, ListeningToViewAreaUpdatesSwitchesThemOnInTheView) {
    CView* a = view("a");
    // Without this the last check would prove nothing, since the updates could have been on from
    // the start.
    ASSERT_FALSE(a->areaUpdatesRequested());
    CTargetListened<CView*> link;
    // The link belongs to another view and names its target by full path. Adding the listened
    // event is the step that makes it ask the target for updates.
    link.initPath(testView("t"), a->fullName());
    link.addListenedEvent(CString("view-area-update"), CString("view-area-update"));
    EXPECT_EQ(link.getOrNull(), a);
    EXPECT_TRUE(a->areaUpdatesRequested());
}

TEST_F(ViewTest, EventsReachTheirHandlersInTheirFormAndFailuresCarryTheLayersTrail) {
    TestView& t = *testView("t");

    // Any other event is the core's error; an unknown attribute is stored.
    EXPECT_EQ(takeLines(t.runEventNoArgs(CString("no-such-event"))).front(), "Unknown event 'no-such-event'.");
    // An unknown event fails, but an unknown attribute is accepted and can be read back as text.
    EXPECT_TRUE(set(&t, "no-such-attribute", "x").empty());
    EXPECT_EQ(narrow(t.getAttr(CString("no-such-attribute"))), "x");

    // "timer" drops its arguments; "set-state" without them gets a list.
    CAttrList args;
    args.setText(CString("state"), CString("a"));
    EXPECT_EQ(t.runEvent(CString("timer"), &args), nullptr);
    EXPECT_EQ(t.timers, 1);
    // The caller passes null here, yet the handler must see a list, so the calling form of this
    // event has to supply one.
    EXPECT_EQ(t.runEvent(CString("set-state"), nullptr), nullptr);
    EXPECT_EQ(t.setStates, 1);
    EXPECT_TRUE(t.setStateSawList);

    // Handlers that succeed without effect in the base.
    for (const char* name : {"mouse-wheel", "key-press", "focus", "blur", "mouse-top-exit", "mouse-xbutton-press",
                             "mouse-xbutton-release", "mouse-press", "mouse-release", "mouse-cancel", "mouse-enter",
                             "mouse-exit", "unset-state", "request-view-area-updates"})
        EXPECT_EQ(view("a")->runEvent(CString(name), &args), nullptr) << name;
    // The loop above ended with "request-view-area-updates", the one name in it whose effect can
    // be read back here.
    EXPECT_TRUE(view("a")->areaUpdatesRequested());

    // Each layer's entry adds its declaration file, then the core its line.
    t.failSetState = true;
    // In these trails entry 0 is the message, entry 1 the place that raised it, and the following
    // entries are added on the way out. The handler raises the error itself, so entry 2 already
    // belongs to the layer that declares the event.
    std::vector<std::string> lines = takeLines(t.runEvent(CString("set-state"), &args));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], position("Sources/UI/Controls/../CViewBaseState", 71));
    t.failPress = true;
    lines = takeLines(t.runEvent(CString("mouse-press"), &args));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], position("Sources/UI/CViewBaseCtlEvents", 51));
    lines = takeLines(t.setAttr(CString("alignment-h"), CString("sideways"), true));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Invalid alignment-h 'sideways'.");
    EXPECT_EQ(lines[2], position("Sources/UI/Controls/../CViewBasePlacement", 41));
    // One entry longer than the cases above: the view's own setter adds its place with the
    // object's name, and the declaration of the attribute comes after it.
    lines = takeLines(t.setAttr(CString("image-set"), CString("nowhere"), true));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], position("Sources/UI/CView", 1145, "ui.root.t"));
    EXPECT_EQ(lines[3], position("Sources/UI/CView", 62));
}

TEST_F(ViewTest, DocumentAttributesRunAfterInitLastQueuedFirst) {
    // The test view's element lists hint, color, is-click-through (and the
    // placement attributes) in that order; only the three are recorded.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"is-click-through", true}, {"color", true}, {"hint", true}};
    // The document's order is exactly reversed, and the flag is true in all three, so the colour
    // table existed before the first attribute handler ran.
    EXPECT_EQ(g_handlerOrder, expected);
    TestView& t = *testView("t");
    // The attributes had their effect too, beyond being recorded: the recorder passed them on to
    // CView.
    EXPECT_EQ(narrow(t.colorRecord()->colorName), "Knob");
    EXPECT_TRUE(t.isClickThrough());

    // Click-through: true from the creator, read (false when absent or not a
    // boolean) at init, and followed at run time.
    TestView fresh;
    EXPECT_TRUE(fresh.isClickThrough());
    EXPECT_FALSE(view("a")->isClickThrough());
    // Text that is no boolean is not an error; it reads as false and so switches off the true that
    // the document had set.
    EXPECT_TRUE(set(&t, "is-click-through", "maybe").empty());
    EXPECT_FALSE(t.isClickThrough());
}

// --- Initialisation as the look needs it --------------------------------------------------------

TEST_F(ViewTest, ViewsGetTheirTablesSlotsAndPaletteFromTheTree) {
    // All checks here look at the state right after loading; nothing is laid out or resolved
    // explicitly first.
    CView& r = root();
    CView& a = *view("a");
    CView& sharer = *view("sharer");
    ASSERT_NE(r.colorRecord(), nullptr);
    EXPECT_EQ(r.colorRecord()->palette, shippedPalette("Default"));
    // The root's table is its own root, which ends the chain; the table of "a" points to it and
    // reaches the palette that way.
    EXPECT_EQ(r.colorRecord()->rootColors(), r.colorRecord());
    EXPECT_EQ(a.colorRecord()->rootColors(), r.colorRecord());
    EXPECT_EQ(narrow(r.colorRecord()->colorName), "Panel");
    EXPECT_EQ(narrow(a.colorRecord()->colorName), "Button"); // the document's "color" after init
    EXPECT_EQ(r.rootCView(), &r);
    EXPECT_EQ(a.rootCView(), &r);
    EXPECT_EQ(a.sectorMapView(), &r);
    EXPECT_EQ(r.sectorMapView(), nullptr);
    // The window hears about the finished content once for the whole document, not once for each
    // view.
    EXPECT_EQ(window()->contentReady, 1);

    // "Outer||.|Text|": empty pieces dropped, "." the empty name.
    std::vector<std::string> slots;
    for (int32_t i = 0; i < a.colorRecord()->slotColorNames.count(); ++i)
        slots.push_back(narrow(*a.colorRecord()->slotColorNames[i]));
    EXPECT_EQ(slots, (std::vector<std::string>{"Outer", "", "Text"}));

    // A sharer holds the owner's table; its own "color" is ignored.
    EXPECT_TRUE(sharer.isColorShared());
    // Same address, so both views use one table; the count of 2 below stands for "a" and "sharer".
    EXPECT_EQ(sharer.colorRecord(), a.colorRecord());
    EXPECT_EQ(a.colorRecord()->refCount(), 2);

    // Two draw slots, slot 1 clipped by slot 0.
    ASSERT_EQ(a.drawSlots().count(), 2);
    EXPECT_EQ(a.drawSlots()[1]->parent, a.drawSlots()[0]);
    EXPECT_EQ(a.baseSlotIndex(), 1);
    EXPECT_EQ(a.tileOrigin().width, 128);
    EXPECT_EQ(a.tileOrigin().height, 128);

    // A colour-slot child writes into its view's table.
    CViewColorTable* slotted = view("slotted")->colorRecord();
    // The child's name sits at index 3, so the list must have grown to four entries.
    ASSERT_EQ(slotted->slotColorNames.count(), 4);
    EXPECT_EQ(narrow(*slotted->slotColorNames[3]), "Knob");
}

TEST_F(ViewTest, ASharedColourThatNamesNoViewWithATableFailsInit) {
    // One name belongs to an object that is not a view, the other to nothing at all. Both must end
    // in the same error.
    for (const char* target : {"ui.win", "ui.nothing"}) {
        CAttrList attributes;
        // Passed along with the creation because the shared colour is looked up during init; set
        // afterwards it would come too late for this error.
        attributes.setText(CString("shared-color"), CString(target));
        CView* made = nullptr;
        const std::vector<std::string> lines =
            takeLines(root().createChild(made, CString("ui:view"), CString("lost"), false, nullptr, &attributes));
        ASSERT_GE(lines.size(), 2u) << target;
        EXPECT_EQ(lines[0], "Unable to find shared color.") << target;
        EXPECT_EQ(lines[1], position("Sources/UI/CView", 230, "ui.root.lost")) << target;
        // The failed child is still handed back. It has no colour table, and the test releases it
        // so that the name "lost" is free for the second round.
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->colorRecord(), nullptr);
        CObject::releaseTree(made);
    }
}

TEST_F(ViewTest, AColourSlotUnderAnObjectThatIsNoViewIsRefused) {
    CObject* holder = nullptr;
    ASSERT_EQ(editor->resolvePath(CString("ui"))->addChild(holder, CString("core:object"), CString("holder"), false),
              nullptr);
    CObject* slot = nullptr;
    const std::vector<std::string> lines =
        takeLines(holder->createChild(slot, CString("ui:view-color-slot"), CString("orphan"), false));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Parent object is not a view.");
    EXPECT_EQ(lines[1], position("Sources/UI/CViewColorSlot", 93, "ui.holder.orphan"));
    // The refused slot exists as an object but was not tied to a view.
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(dynamic_cast<CViewColorSlot*>(slot)->view(), nullptr);
}

// --- Look -----------------------------------------------------------------------------------

TEST_F(ViewTest, TheBrushNearestTheBrushSizeWinsAndTiesKeepTheEarlier) {
    // With widths 1 and 3, a size of 2.0 is 1.0 away from both, so the earlier brush wins; a size
    // of 2.5 is 1.5 and 0.5 away, so the second does.
    writeBrushSet(library.folder / "near.bs", {1.0, 3.0});
    // Measured from the size 1.0 used below, these are 99999 and 100000 away. The first sits
    // exactly on the limit, which shows that the limit itself is already too far.
    writeBrushSet(library.folder / "far.bs", {100000.0, 100001.0});
    CObject* ui = editor->resolvePath(CString("ui"));
    for (const char* name : {"near", "far"}) {
        CObject* object = nullptr;
        ASSERT_EQ(ui->addChild(object, CString("brushset"), CString(name), false), nullptr);
        const std::string file = (library.folder / (std::string(name) + ".bs")).string();
        ASSERT_TRUE(set(object, "file", file.c_str()).empty());
    }
    TestView& t = *testView("t");
    t.aimBrushAt(2.0);
    EXPECT_TRUE(set(&t, "brush-set", "ui.near").empty());
    ASSERT_NE(t.brush(), nullptr);
    EXPECT_EQ(t.brush()->nominalWidth(), 1.0);
    t.aimBrushAt(2.5);
    EXPECT_TRUE(set(&t, "brush-set", "ui.near").empty());
    EXPECT_EQ(t.brush()->nominalWidth(), 3.0);

    // Every brush 99999 or more away: none.
    t.aimBrushAt(1.0);
    EXPECT_TRUE(set(&t, "brush-set", "ui.far").empty());
    // The set is bound even though no brush in it qualifies, so a view can have a set and a null
    // brush.
    EXPECT_NE(t.brushSet(), nullptr);
    EXPECT_EQ(t.brush(), nullptr);

    // The shipped set (0, 1.48, 2.5, 4.5) at 1.0.
    EXPECT_TRUE(set(&t, "brush-set", "shared::bs.brushes").empty());
    ASSERT_NE(t.brush(), nullptr);
    // The distances from 1.0 are 1.0, 0.48, 1.5 and 3.5, so 1.48 is nearest.
    EXPECT_EQ(t.brush()->nominalWidth(), 1.48);

    // Find and cast errors keep the set and the brush.
    CBrush* kept = t.brush();
    std::vector<std::string> lines = takeLines(t.setAttr(CString("brush-set"), CString("ui.nothing"), true));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Name attribute 'brush-set' refers to a non-existent object 'ui.nothing' ('ui.nothing')");
    EXPECT_EQ(lines[2], position("Sources/UI/CView", 1101, "ui.root.t"));
    EXPECT_EQ(lines[3], position("Sources/UI/CView", 60));
    // The object exists but is a window, which takes the path of the failed cast and not that of
    // the missing name.
    lines = takeLines(t.setAttr(CString("brush-set"), CString("ui.win"), true));
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Name attribute 'brush-set' refers to object 'ui.win' ('ui.win') of incompatible type.");
    EXPECT_EQ(t.brush(), kept);

    // The empty text clears without error.
    EXPECT_TRUE(set(&t, "brush-set", "").empty());
    EXPECT_EQ(t.brushSet(), nullptr);
    EXPECT_EQ(t.brush(), nullptr);

    // Image sets bind and clear alike.
    EXPECT_TRUE(set(&t, "image-set", "shared::is.knob").empty());
    EXPECT_NE(t.imageSet(), nullptr);
    EXPECT_TRUE(set(&t, "image-set", "").empty());
    EXPECT_EQ(t.imageSet(), nullptr);
}

TEST_F(ViewTest, ColourNamesMarkOnlyOnChangeAndSharedTablesIgnoreThem) {
    CView& a = *view("a");
    CView& sharer = *view("sharer");
    CViewColorTable* table = a.colorRecord();
    // Resolving clears the mark left by loading. Otherwise the checks below could not tell a fresh
    // mark from an old one.
    CViewColorSlot::resolveColor(table, 0.0);
    ASSERT_FALSE(table->isResolvePending);

    dropRedrawList();
    // The sharer's name is ignored entirely: no error, no new name in the table, no mark and no
    // redraw.
    EXPECT_TRUE(set(&sharer, "color", "Other").empty());
    EXPECT_EQ(narrow(table->colorName), "Button");
    EXPECT_FALSE(table->isResolvePending);
    EXPECT_FALSE(queued(&sharer));

    // The same name again still queues a redraw but does not mark the table, so the colours need
    // not be resolved again.
    EXPECT_TRUE(set(&a, "color", "Button").empty());
    EXPECT_FALSE(table->isResolvePending);
    EXPECT_TRUE(queued(&a));

    EXPECT_TRUE(set(&a, "color", "Panel").empty());
    EXPECT_TRUE(table->isResolvePending);
    EXPECT_EQ(narrow(table->colorName), "Panel");

    // "dynamic-palette-updated" marks and redraws.
    CViewColorSlot::resolveColor(table, 0.0);
    dropRedrawList();
    EXPECT_EQ(a.runEventNoArgs(CString("dynamic-palette-updated")), nullptr);
    EXPECT_TRUE(table->isResolvePending);
    EXPECT_TRUE(queued(&a));
}

TEST_F(ViewTest, OnlyARootViewBindsItsPaletteFromTheSharedTree) {
    CView& r = root();
    CView& a = *view("a");
    // Accepted without an error but without effect, as this view is not the root.
    EXPECT_TRUE(set(&a, "palette", "Red").empty());
    EXPECT_EQ(r.colorRecord()->palette, shippedPalette("Default"));

    EXPECT_TRUE(set(&r, "palette", "Red").empty());
    EXPECT_EQ(r.colorRecord()->palette, shippedPalette("Red"));
    // Another table follows at its next resolution, though not marked.
    CViewColorSlot::resolveColor(a.colorRecord(), 0.0);
    EXPECT_EQ(a.colorRecord()->palette, shippedPalette("Red"));

    // Empty text succeeds and keeps the bound palette, unlike "brush-set" and "image-set", where
    // it clears.
    EXPECT_TRUE(set(&r, "palette", "").empty());
    EXPECT_EQ(r.colorRecord()->palette, shippedPalette("Red"));

    // Two places inside the view appear before the declaration: the lookup that failed and the
    // setter that called it.
    std::vector<std::string> lines = takeLines(r.setAttr(CString("palette"), CString("Nope"), true));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Unable to find palette object 'Nope'.");
    EXPECT_EQ(lines[1], position("Sources/UI/CView", 1262, "ui.root"));
    EXPECT_EQ(lines[2], position("Sources/UI/CView", 1240, "ui.root"));
    EXPECT_EQ(lines[3], position("Sources/UI/CView", 65));

    // A palette object that holds no palette.
    CObject* empty = nullptr;
    ASSERT_EQ(CObject::sharedRoot()
                  ->resolvePath(CString("pal"))
                  ->addChild(empty, CString("palette"), CString("Empty"), false),
              nullptr);
    lines = takeLines(r.setAttr(CString("palette"), CString("Empty"), true));
    // Released before the assertions, because a fatal one would leave the test early with the
    // extra object still in the shared tree.
    CObject::releaseTree(empty);
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Unable to find palette in palette object 'Empty'.");
    EXPECT_EQ(r.colorRecord()->palette, shippedPalette("Red"));
}

TEST_F(ViewTest, TheColourLookupAnswersTheStateRowAndFallsBackOutsideIt) {
    CView& a = *view("a");
    CViewColorTable* table = a.colorRecord();
    CPalette* palette = shippedPalette("Default");
    // Index 0 is the one index this table answers with the named colour; 1 and -1 below lie on
    // either side of it.
    EXPECT_EQ(CViewColorSlot::getColor(table, 0), palette->findColor(CString("Button")));
    log.clear();
    EXPECT_EQ(CViewColorSlot::getColor(table, 1), palette->defaultColor());
    EXPECT_EQ(CViewColorSlot::getColor(table, -1), palette->defaultColor());
    EXPECT_EQ(logged(), (std::vector<std::string>{"WRONG COLOR INDEX 1", "WRONG COLOR INDEX -1"}));
    // A colour state row beyond the resolved rows reports the given index.
    table->colorSetIndex = 5;
    log.clear();
    // The row is what is wrong here, while the index is a good one. The log still names the index
    // the caller gave, 0, and not the row 5.
    EXPECT_EQ(CViewColorSlot::getColor(table, 0), palette->defaultColor());
    EXPECT_EQ(logged(), std::vector<std::string>{"WRONG COLOR INDEX 0"});
    // Put back so the view's table does not stay on a row it does not have.
    table->colorSetIndex = 0;
    // No table, or no palette anywhere: null.
    EXPECT_EQ(CViewColorSlot::getColor(nullptr, 0), nullptr);
    CViewColorTable* lone = new CViewColorTable();
    // The table is its own root, so the search for a palette ends there with nothing. Without a
    // palette there is no default colour to fall back on, hence null.
    lone->setRootColors(lone);
    EXPECT_EQ(CViewColorSlot::getColor(lone, 0), nullptr);
    lone->release();
}

// The phase of the animation at t seconds, in long double.
long double expectedPhase(long double t) {
    const long double pi = 3.141592653589793238462643383279502884L;
    return 0.5L * std::sin(20.0L * t / pi - pi / 2.0L) + 0.5L;
}

TEST_F(ViewTest, GradientPhaseFollowsTheSineOverTheRenderClock) {
    CView& anim = *view("anim");
    CView& kid = *view("anim.kid");
    CView& grandkid = *view("anim.kid.grandkid");
    CView& kid2 = *view("anim.kid2");
    TestWindow* win = window();
    // A start time other than 0 shows that the phase counts from the moment of switching on and
    // not from the clock's zero.
    setUiTime(10.0);
    // Set on the parent alone; the loop checks that children and grandchildren follow and take the
    // same start time.
    EXPECT_TRUE(set(&anim, "is-gradient-animated", "true").empty());
    for (CView* v : {&anim, &kid, &grandkid, &kid2}) {
        EXPECT_TRUE(v->isGradientAnimated()) << narrow(v->fullName());
        EXPECT_EQ(v->gradientStartTime(), 10.0);
    }
    EXPECT_FALSE(view("a")->isGradientAnimated());

    const double pi = 3.141592653589793;
    // A phase of -1 means that there is no round value to compare with, so those times are checked
    // against the formula alone.
    const struct {
        double t;
        double phase;
    } cases[] = {{0.0, 0.0}, {pi * pi / 20.0, 1.0}, {pi * pi / 10.0, 0.0}, {0.1, -1.0}, {0.3, -1.0}, {1.7, -1.0}};
    for (const auto& c : cases) {
        setUiTime(10.0 + c.t);
        // Emptied before each render, so a queued view was queued by this render.
        dropRedrawList();
        ASSERT_EQ(win->notify(CString("render")), nullptr);
        // The sum 10.0 + t is rounded to double first, as the clock holds it, and the start is
        // taken off afterwards. The reference thus contains the same rounding of the time as the
        // value under test.
        const long double expected = expectedPhase((long double)(10.0 + c.t) - 10.0L);
        for (CView* v : {&anim, &kid, &grandkid}) {
            EXPECT_NEAR(double(v->colorRecord()->gradientPhase), double(expected), 4e-15) << c.t;
            EXPECT_TRUE(queued(v)) << c.t;
        }
        if (c.phase >= 0.0) {
            // The bound is tighter than above because these times lie at the turning points of the
            // sine, where a tiny error in the time hardly moves the result.
            EXPECT_NEAR(anim.colorRecord()->gradientPhase, c.phase, 1e-15) << c.t;
        }
    }
    // kid2 animates the table it shares with anim.
    EXPECT_EQ(kid2.colorRecord(), anim.colorRecord());

    // The same value again does nothing, not even for the children.
    kid.setAttrValue(
           CString("is-gradient-animated"),
           [] {
               // Builds a real boolean value for setAttrValue in place. With the child switched
               // off by hand, a repeated "true" on the parent would show up if it were passed down
               // again.
               CAttrValue v;
               v.setBool(false);
               return v;
           }(),
           true)
        .drop();
    EXPECT_TRUE(set(&anim, "is-gradient-animated", "true").empty());
    EXPECT_FALSE(kid.isGradientAnimated());

    // Switched off: the phase stays until the next render, then 0, and the
    // view stops listening.
    const double last = anim.colorRecord()->gradientPhase;
    // The last render was at 1.7 seconds, a phase of about 0.59. Were it near 0 already, the reset
    // to 0 below would prove nothing.
    ASSERT_GT(std::fabs(last), 1e-3);
    EXPECT_TRUE(set(&anim, "is-gradient-animated", "false").empty());
    EXPECT_EQ(anim.colorRecord()->gradientPhase, last);
    ASSERT_EQ(win->notify(CString("render")), nullptr);
    EXPECT_EQ(anim.colorRecord()->gradientPhase, 0.0);
    // The link to the window is gone after the resetting render, for the view itself and for a
    // descendant that was switched off with it.
    EXPECT_EQ(anim.listenedObjects().find(CString("ui.win")), nullptr);
    EXPECT_EQ(grandkid.listenedObjects().find(CString("ui.win")), nullptr);
}

TEST_F(ViewTest, ARangeChangeRefreshesTheContentAndKeepsTheRangeWhenThatFails) {
    TestView& t = *testView("t");
    // One refresh has already happened while loading, so the counts below start from 1.
    EXPECT_EQ(t.relayouts, 1); // after the children
    dropRedrawList();
    EXPECT_TRUE(set(&t, "image-set-range", "Hover").empty());
    EXPECT_EQ(t.relayouts, 2);
    EXPECT_EQ(narrow(t.imageSetRange()), "Hover");
    EXPECT_TRUE(queued(&t));

    dropRedrawList();
    // The failing refresh shows the order inside the setter: the new range is stored first, then
    // the content is refreshed, then the redraw is queued. So "Down" stays while the redraw is
    // missing.
    t.failRelayout = true;
    const std::vector<std::string> lines = takeLines(t.setAttr(CString("image-set-range"), CString("Down"), true));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], position("Sources/UI/CView", 1170, "ui.root.t"));
    EXPECT_EQ(lines[3], position("Sources/UI/CView", 63));
    EXPECT_EQ(narrow(t.imageSetRange()), "Down");
    EXPECT_FALSE(queued(&t));
}

// --- Detach and wheel --------------------------------------------------------------------------

TEST_F(ViewTest, DetachKeepsASharedTableForItsOtherHolders) {
    CView& sharer = *view("sharer");
    CViewColorTable* table = sharer.colorRecord();
    ASSERT_EQ(table->refCount(), 2);
    // Releasing the owner gives back one of the two references. The sharer's keeps the table
    // alive, so the pointer may still be used below.
    CObject::releaseTree(view("a"));
    ASSERT_EQ(table->refCount(), 1);
    EXPECT_EQ(narrow(table->colorName), "Button");
    // The colour still resolves, so the table kept its way to the root's palette although the view
    // that created it is gone.
    EXPECT_EQ(CViewColorSlot::getColor(table, 0), shippedPalette("Default")->findColor(CString("Button")));
}

TEST_F(ViewTest, ADetachedScrolledViewLeavesNoTraceInTheSectorMap) {
    layout();
    CView& r = root();
    CView* content = view("vp.content");
    CView* vp = view("vp");
    // The content must be clearly taller than its visible part. Otherwise registration by the clip
    // rectangle and by the full rectangle would cover the same sectors and the test could not tell
    // them apart.
    ASSERT_GT(content->area()->totalRect().height, content->area()->clipRect().height + 100.0);
    CSectorMap* map = r.tileGrid();
    // Fills the map from the root for a surface of 400 by 300, using the rectangles that layout()
    // computed.
    ASSERT_EQ(map->resize(&r, 400, 300), nullptr);
    ASSERT_GT(map->sectorCount(), 0);

    // Registered by its clip rectangle, found by the hit test; the redirect
    // answers with its target.
    const CAreaRect clip = content->area()->clipRect();
    // One unit inside the corner, so the point does not depend on how edges are treated.
    EXPECT_EQ(map->hitTest(clip.x + 1, clip.y + 1, false), static_cast<CSectorMapView*>(content));
    const CAreaRect pointer = view("pointer")->area()->clipRect();
    EXPECT_EQ(map->hitTest(pointer.x + 1, pointer.y + 1, false), static_cast<CSectorMapView*>(view("a")));
    // A point near the lower left corner where no view answers. The cast gives the null the
    // pointer type that the comparison needs.
    EXPECT_EQ(map->hitTest(5, 295, true), static_cast<CSectorMapView*>(nullptr));

    // From here on this is just an address to compare with; the object behind it is released by
    // the next statement.
    const CSectorMapView* gone = content;
    CObject::releaseTree(content);
    // Goes through all sectors and not merely those under the visible part, so an entry left
    // behind in an unexpected sector is found too.
    for (int32_t i = 0; i < map->sectorCount(); ++i) {
        CSector* sector = map->sector(i);
        for (auto it = sector->views.begin(); !it.atEnd(); it.next()) {
            for (CSectorMapView* v : it->value) {
                EXPECT_NE(v, gone);
                // Every entry is a live view (ASan sees a freed one).
                EXPECT_NE(v->sectorArea(), nullptr);
                // The entries are grouped by depth, so a view whose key changed without being
                // moved would sit in the wrong group.
                EXPECT_EQ(v->zOrderKey(), it->key);
            }
        }
    }
    // Samples a grid with a step of 7: 58 columns by 43 rows, with both values of the flag, which
    // makes 4988 hit tests.
    for (double y = 0.5; y < 300.0; y += 7.0)
        for (double x = 0.5; x < 400.0; x += 7.0)
            for (bool hint : {false, true})
                EXPECT_NE(map->hitTest(x, y, hint), gone);
    // The same point that found the content before now finds the viewport behind it.
    EXPECT_EQ(map->hitTest(clip.x + 1, clip.y + 1, false), static_cast<CSectorMapView*>(vp));
}

TEST_F(ViewTest, WheelEventsGoToTheVerticalBarWithTheirExactList) {
    CView& vp = *view("vp");
    TestView& bar = *testView("vp.scroller-v.bar");
    // One whole number, one text and one fraction, to cover the kinds of value a list can carry
    // here. The handler's copy shows them as text, the fraction with four decimals.
    CAttrList args;
    args.setInt(CString("delta"), -120);
    args.setText(CString("is-shift"), CString("1"));
    args.getOrAdd(CString("x")).setDouble(3.5);
    EXPECT_EQ(vp.forwardMouseWheel(&args), nullptr);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"delta", "-120"}, {"is-shift", "1"}, {"x", "3.5000"}};
    EXPECT_EQ(bar.wheelArgs, expected);
    EXPECT_EQ(bar.wheelList, &args); // the list itself, not a copy

    bar.failWheel = true;
    const std::vector<std::string> lines = takeLines(vp.forwardMouseWheel(&args));
    ASSERT_GE(lines.size(), 2u);
    // The last entry is compared because the bar's own handling adds places in between; forwarding
    // adds its entry at the end, with the name of the view that forwarded.
    EXPECT_EQ(lines.back(), position("Sources/UI/CView", 402, "ui.root.vp"));

    // No bar (and a view that is not scrollable has no link): success.
    EXPECT_EQ(view("a")->forwardMouseWheel(&args), nullptr);
    EXPECT_EQ(view("anim")->forwardMouseWheel(&args), nullptr);
}

} // namespace
} // namespace c_view_test
