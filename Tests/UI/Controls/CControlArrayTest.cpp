// The control array over the in-process message link: items made from the
// run-time templates of "ControlArrayDoc.xml" (read onto the test editor's
// "ui"), their count from "object-count", a title list or a count parameter,
// their values from a values parameter bound through a bridge to a parameter
// of the audio side, the value titles from value lists, pop-up results raised
// directly as the "popup-result" event, "toggle-default-value", the disabled
// state and the undo steps the audio side records.
//
// Expected values are written by hand from the item rules: the item value is
// the element's plain value rounded half away from zero minus the rounded
// minimum, mapped through the list's item values; the titles are the list
// texts without the "[N/A]" marker, cut before the last separator.
#include "UI/Controls/CControlArray.h"

#include "Core/Text/CDebugLog.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "UI/Area/CAreaGraph.h"
#include "UI/Lists/CDynListValueList.h"
#include "UI/View/CDynamicPalette.h"
#include "UI/Window/CUIEventBridge.h"
#include "UI/Params/CValueList.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewCommand.h"
#include "UI/View/CViewState.h"

#include "../UIParamTestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace brm::resources {
// The array has no size here, so SetUp() hands it to registerResources() without a count. That
// call has to come before loadFromResource(), which looks up "ControlArrayDoc.xml" by name.
extern const CEmbeddedResource uiTestResources[];
}

namespace brm::uiparamtest {
namespace c_control_array_test {
namespace {

using Attrs = std::vector<std::pair<const char*, const char*>>;

// An object tree written as a literal, which build() turns into real objects depth first. The tag
// and the attributes are plain pointers, not copies, so a text made at run time has to outlive the
// build() call.
struct Node {
    const char* tag;
    std::string name;
    Attrs attributes;
    std::vector<Node> children;
};

/// An item view whose init refuses the object index 2.
class FailingView : public CView {
public:
    // The base init runs first and its error wins. The refusal depends on the array having set
    // "object-index" before it initialises an item: with four items asked for, indices 0 and 1
    // pass and index 2 stops the creation, which CreationErrorsKeepTheItemsMadeBeforeThem relies
    // on.
    CError init() override {
        if (CError error = CView::init())
            return error;
        if (getIntAttr("object-index") == 2)
            return makeError(nullptr, "Tests/UI/FailingView", 1, fullName(), "@id item refused");
        return nullptr;
    }
};

/// Keeps the arguments of every "note" it receives, as texts.
class ArgsRecorder : public CObject {
public:
    using Args = std::map<std::string, std::string>;
    // One list for the whole process, because the handler is a static function without access to
    // the fixture. SetUp() empties it, otherwise the counts checked in a test would include the
    // notes of earlier tests.
    static std::vector<Args>& got() {
        static std::vector<Args> g;
        return g;
    }
    // Only arguments that were really sent get a key, so a missing argument differs from one sent
    // as an empty text. Comparing a whole Args map therefore also proves that none of the other
    // listed arguments came along.
    static CError note(CObject*, CAttrList* args) {
        Args a;
        for (const char* name : {"index", "object-value", "object-value-string", "source"})
            if (CAttrValue* v = args->findValue(name))
                a[name] = text(CAttr::getString(*v));
        got().push_back(a);
        return nullptr;
    }
    // Base events are registered first, then "note" is added in the form that takes arguments: the
    // plain handler stays null and takesArguments is set, so that the attribute list reaches
    // note().
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        CEventHandlerEntry& e = record->eventHandlerAt("note");
        e.handler = nullptr;
        e.handlerWithArgs = &ArgsRecorder::note;
        e.takesArguments = 1;
    }
};

// Each test gets a fresh tree with the audio parameters sel, pick and count, reached through the
// bridges "ui.sel", "ui.pick" and "ui.count". A test makes an array with array(), changes plain
// values with write() or raises an event, calls pump() so that the queued messages and releases
// are delivered, and then reads the items' attributes or the parameter. Checks made before pump()
// see only what happened at once.
class ControlArrayTest : public UIParamTree {
protected:
    CDebugLogCollector log;
    CView* rootView = nullptr;
    std::deque<std::string> names;
    int made = 0;

    // Read before CUIEventBridge::install() replaces it and put back by TearDown(). Read any later
    // it would hold the replacement, and the tests that follow in the same process would keep
    // running with it.
    CStdEventBridge::BridgeMaker previousMaker = nullptr;

    void SetUp() override {
        // Deferred releases travel through the editor's event queue.
        previousMaker = CStdEventBridge::bridgeMaker();
        CUIEventBridge::install();
        UIParamTree::SetUp();
        // The sink is a member of the fixture, so TearDown() has to take it out again. It does so
        // only after the base teardown, which keeps a live collector in place for anything logged
        // while the tree goes.
        setDebugLogSink(&log);
        ArgsRecorder::got().clear();
        // All tags are registered before the document is loaded and before any array makes an
        // item, since objects are created by tag. The failing view uses CView's event table
        // because it adds no events of its own.
        registerWithRecord("test:ca-array", &CControlArray::create, &CControlArray::registerEvents);
        registerWithRecord("test:ca-view", &CView::create, &CView::registerEvents);
        registerWithRecord("test:ca-failing-view", &createObjectOf<FailingView>, &CView::registerEvents);
        registerWithRecord("test:ca-state", &CViewState::create, &CObject::registerEvents);
        registerWithRecord("test:ca-command", &CViewCommand::create, &CObject::registerEvents);
        registerWithRecord("test:ca-object", &createObjectOf<CObject>, &CObject::registerEvents);
        registerWithRecord("test:ca-value-list", &CValueList::create, &CValueList::registerEvents);
        registerWithRecord("test:ca-dynlist", &CDynListValueList::create, &CDynListValueList::registerEvents);
        registerWithRecord("test:ca-recorder", &createObjectOf<ArgsRecorder>, &ArgsRecorder::registerEvents);
        registerTag("test:ca-palette", &createObjectOf<CDynamicPalette>);
        CResourceReader::registerResources(resources::uiTestResources);
        // The loader's error text has to be empty. A fatal failure here ends SetUp() and Google
        // Test then skips the test body, so no test runs against missing templates.
        ASSERT_EQ(takeLines(ui->loadFromResource(CString("ControlArrayDoc.xml"), false)), Lines{});
        add(ui, "palette", "test:ca-palette");
        add(ui, "carec", "test:ca-recorder");

        // Routing: four elements for all groups, 0..100, defaults 0.
        CAudioParamInfo sel;
        floatInfo(sel, "sel", "0,0,0,0", "0", "100");
        sel.setSingleGroup(true);
        sel.setVisualName("Routing");
        defined("audio.sel", sel);
        // Pick: three elements from 1.
        CAudioParamInfo pick;
        // The minimum of 1 keeps item value and plain value apart, which a parameter starting at 0
        // cannot show: choosing entry 2 has to write 2 + 1 = 3.
        floatInfo(pick, "pick", "1,1,1", "1", "100");
        pick.setSingleGroup(true);
        pick.setVisualName("Pick");
        defined("audio.pick", pick);
        // A count.
        CAudioParamInfo count;
        // The range is wide on purpose, so that -3 and 1e9 both lie inside it. The limits seen in
        // the count test are then those of the array and not those of the parameter.
        floatInfo(count, "count", "0", "-1000", "2000000000");
        count.setSingleGroup(true);
        count.setVisualName("Count");
        defined("audio.count", count);
        bridge("sel", "audio.sel");
        bridge("pick", "audio.pick");
        bridge("count", "audio.count");

        rootView =
            make<CView>(ui, "test:ca-view", "root", {{"is-root-view", "true"}, {"width", "100"}, {"height", "100"}});
        ASSERT_NE(rootView, nullptr);
        // Messages caused by the setup are delivered first and only then are the recorded commands
        // and the log emptied. In the other order late setup traffic would show up in the first
        // check of a test.
        pump();
        RecordingBaseConnector::commands().clear();
        log.clear();
    }
    void TearDown() override {
        UIParamTree::TearDown();
        setDebugLogSink(nullptr);
        CStdEventBridge::setBridgeMaker(previousMaker);
    }

    /// Builds `node` under `parent` as the document reader does (init,
    /// children, initChilds); the error lines of the first failing step.
    Lines build(CObject* parent, const Node& node, CObject** out) {
        CObject* object = nullptr;
        // The object is handed out through `out` before the error is looked at, so a caller still
        // gets the array when a later step fails. The creation error test needs this to count the
        // items that were kept.
        Lines error = takeLines(parent->addChild(object, node.tag, CString(node.name.c_str()), false));
        *out = object;
        if (!error.empty())
            return error;
        CAttrList list;
        for (const auto& [key, value] : node.attributes)
            list.setText(key, value);
        // Attributes go in before init(), because init() may read them, as FailingView does with
        // "object-index".
        if (!(error = takeLines(object->setAttributes(list, false))).empty())
            return error;
        if (!(error = takeLines(object->init())).empty())
            return error;
        if (!(error = takeLines(object->createChildren())).empty())
            return error;
        // Each child runs through all its own steps, including initChilds(), before its parent
        // goes on. A parameter child is thus complete by the time the array's initChilds() runs.
        for (const Node& child : node.children) {
            CObject* c = nullptr;
            if (!(error = build(object, child, &c)).empty())
                return error;
        }
        if (!(error = takeLines(object->initChilds())).empty())
            return error;
        // Reached only when every step succeeded; after an error the object stays in the tree
        // without the built stage.
        object->setStage(CObject::kStageBuilt);
        return error;
    }

    /// A control array under the root view: item template "test:ca-item",
    /// the list template, the editor's client, then `attributes` (which
    /// replace those).
    CControlArray* array(const Attrs& attributes, const std::vector<Node>& children = {}, Lines* error = nullptr) {
        Attrs all = {{"object-tag", "test:ca-item"},
                     {"dynlist-value-list-tag", "test:ca-dynlist"},
                     {"interface-client", "ui.interface-client"}};
        for (const auto& [key, value] : attributes) {
            bool replaced = false;
            // The keys are compared as strings, since comparing two const char* would compare
            // addresses. A match overwrites the default in place, so {"object-tag", ""} really
            // leaves the array without a tag, and of two equal keys in `attributes` the later one
            // wins.
            for (auto& entry : all)
                if (std::string(entry.first) == key) {
                    entry.second = value;
                    replaced = true;
                }
            if (!replaced)
                all.emplace_back(key, value);
        }
        CObject* object = nullptr;
        // The running number gives each array of a test its own name, so several can live under
        // the root view at the same time.
        Lines lines = build(rootView, Node{"test:ca-array", "arr" + std::to_string(made++), all, children}, &object);
        // Without an `error` pointer a failed build fails the test here; with one the lines go to
        // the caller, who is expected to check them. The array is returned in both cases.
        if (error)
            *error = lines;
        else
            EXPECT_EQ(lines, Lines{});
        pump();
        return dynamic_cast<CControlArray*>(object);
    }

    static Node uiParam(const char* name, const char* bridgeName) {
        return Node{"test:ui-param", name, {{"bridge", bridgeName}}, {}};
    }

    /// A value list "ui.<name>" with the entries and separator.
    CValueList* values(const char* name, const Lines& entries, const char* separator = "") {
        auto* list = make<CValueList>(ui, "test:ca-value-list", name, {{"separator-char", separator}});
        EXPECT_NE(list, nullptr);
        setEntries(list, entries);
        return list;
    }
    // Also used on a list that is already in use: the tests change the entries this way to see the
    // arrays bound to it react.
    static void setEntries(CValueList* list, const Lines& entries) {
        CStringPtrArray texts;
        for (const std::string& e : entries)
            texts.add(CString(e.c_str()));
        EXPECT_EQ(takeLines(list->setValues(texts)), Lines{});
    }

    /// Writes plain values into a parameter's elements through the array's
    /// values parameter and lets the link deliver them back.
    void write(CUIParam* p, const std::vector<double>& elements) {
        // Only the elements given are written, starting at 0; the others keep their values.
        // write(p, {4}) on 0, 1, 1, 5 leaves 4, 1, 1, 5. The values go in unrounded, so the
        // rounding seen in the items is the array's work.
        for (size_t i = 0; i < elements.size(); ++i) {
            const double v[4] = {elements[i]};
            p->setPlainValue(int32_t(i), v, -1);
        }
        pump();
    }
    static std::vector<double> read(CUIParam* p, int32_t count) {
        std::vector<double> out;
        for (int32_t i = 0; i < count; ++i) {
            double v[4] = {};
            p->getPlainValue(v, i, -1);
            out.push_back(v[0]);
        }
        return out;
    }

    static std::string attr(CObject* o, const char* name) { return text(o->getAttr(name)); }
    /// Name, index, index + 1, title, value, value title of every item.
    struct Item {
        std::string name;
        int index, incr;
        std::string title;
        int value;
        std::string valueTitle;
        // Compares all six fields, which lets a test check whole lists of items with one
        // EXPECT_EQ.
        bool operator==(const Item&) const = default;
    };
    static std::vector<Item> items(CControlArray* a) {
        std::vector<Item> out;
        for (int32_t i = 0; i < a->itemCount(); ++i) {
            CView* v = a->item(i);
            out.push_back({attr(v, "name"), v->getIntAttr("object-index"), v->getIntAttr("object-index-incr"),
                           attr(v, "object-title"), v->getIntAttr("object-value"), attr(v, "object-value-title")});
        }
        return out;
    }
    // An entry of -1 stands for an item without a value, such as one whose parameter value has no
    // entry in the value list.
    static std::vector<int> valuesOf(CControlArray* a) {
        std::vector<int> out;
        for (int32_t i = 0; i < a->itemCount(); ++i)
            out.push_back(a->item(i)->getIntAttr("object-value"));
        return out;
    }
    static std::vector<std::string> valueTitles(CControlArray* a) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < a->itemCount(); ++i)
            out.push_back(attr(a->item(i), "object-value-title"));
        return out;
    }
    /// "E" for an item in "error" whose fade was skipped (its opacity at
    /// the state's 50 % at once), "e" for one still fading into it, "-" for
    /// none.
    static std::string errorStates(CControlArray* a) {
        std::string out;
        for (int32_t i = 0; i < a->itemCount(); ++i) {
            CView* v = a->item(i);
            out += !v->isStateActive("error") ? '-' : attr(v, "opacity") == "50.0000%" ? 'E' : 'e';
        }
        return out;
    }
    // Reading empties the log, so a second call returns only what was logged since the first. A
    // loop that calls it once per case keeps the message of one case out of the next.
    Lines logged() {
        Lines out;
        for (int32_t i = 0; i < log.count(); ++i)
            out.push_back(text(log.line(i)));
        log.clear();
        return out;
    }
    static bool contains(const Lines& lines, const std::string& piece) {
        for (const std::string& l : lines)
            if (l.find(piece) != std::string::npos)
                return true;
        return false;
    }
    // Raises the event as a pop-up would, without opening one. "index" has to be passed through
    // `ints`, so that it is stored as a number, while paths and texts go through `args`.
    CError popup(CControlArray* a, const Attrs& args, const std::vector<std::pair<const char*, int>>& ints = {}) {
        CAttrList list;
        for (const auto& [key, value] : args)
            list.setText(key, value);
        for (const auto& [key, value] : ints)
            list.setInt(key, value);
        return a->runEvent("popup-result", &list);
    }
};

Lines unknownItems(int n) { return Lines(size_t(n), "?"); }

// --- Items ------------------------------------------------------------------------------------

TEST_F(ControlArrayTest, ObjectCountMakesNumberedItemsOnce) {
    using I = Item;
    struct Case {
        Attrs attributes;
        std::vector<Item> expected;
    };
    // With neither a title list nor a value source the items fall back to "?" for both titles and
    // to -1 for the value. The name and "object-index" count from 0 and "object-index-incr" from
    // 1, so the last of three items is object2 with 2 and 3.
    const Case cases[] = {
        {{{"object-count", "3"}},
         {I{"object0", 0, 1, "?", -1, "?"}, I{"object1", 1, 2, "?", -1, "?"}, I{"object2", 2, 3, "?", -1, "?"}}},
        {{}, {}},
        {{{"object-count", "-1"}}, {}},
        // A count below -1 counts as none.
        {{{"object-count", "-3"}}, {}},
    };
    for (const Case& c : cases) {
        CControlArray* a = array(c.attributes);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(items(a), c.expected);
        // Items without a value are in "error" at once, without the fade.
        EXPECT_EQ(errorStates(a), std::string(c.expected.size(), 'E'));
    }
}

TEST_F(ControlArrayTest, GrowingMakesOnlyTheNewItemsAndTheSameCountChangesNothing) {
    CControlArray* a = array({{"object-count", "2"}});
    ASSERT_NE(a, nullptr);
    CView* first = a->item(0);
    CView* second = a->item(1);
    CAreaGraph* graph = a->area()->graph();
    // Taking the pending list and clearing the report flag removes what the creation left behind.
    // Whatever is queued or flagged afterwards comes from changeObjectCount() alone.
    graph->takePendingUpdateList().reset();
    a->area()->setForcedReport(false);

    EXPECT_EQ(takeLines(a->changeObjectCount(5)), Lines{});
    EXPECT_EQ(a->itemCount(), 5);
    // The same pointers as before: growing from 2 to 5 has to keep the existing views, since
    // replacing them would lose their state and break pointers held elsewhere.
    EXPECT_EQ(a->item(0), first);
    EXPECT_EQ(a->item(1), second);
    Lines children;
    for (CObject* child : a->children())
        children.push_back(attr(child, "name"));
    EXPECT_EQ(children, (Lines{"object0", "object1", "object2", "object3", "object4"}));
    // The array's area waits for the next layout pass, flagged as changed.
    ASSERT_NE(graph->pendingUpdateList(), nullptr);
    bool queued = false;
    for (CViewArea* area : *graph->pendingUpdateList())
        queued = queued || area == a->area();
    EXPECT_TRUE(queued);
    EXPECT_TRUE(a->area()->isForcedReport());

    graph->takePendingUpdateList().reset();
    a->area()->setForcedReport(false);
    // Asking for the count already present must cost nothing: no new child, no queued area and no
    // forced report. A layout request here would make every repeated count message lay out the
    // array again.
    EXPECT_EQ(takeLines(a->changeObjectCount(5)), Lines{});
    EXPECT_EQ(a->childCount(), 5);
    EXPECT_EQ(graph->pendingUpdateList(), nullptr);
    EXPECT_FALSE(a->area()->isForcedReport());
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(a->item(i)->getIntAttr("is-hidden"), 0);
}

TEST_F(ControlArrayTest, TheTitleListSetsTheCountAndTheTitlesAndShrinkingHidesBeforeItReleases) {
    // Four titles against an "object-count" of 7: the title list wins and four items are made.
    // "{x}" looks like a placeholder and checks that labels are taken as plain text.
    CValueList* titles = values("titles", {"In 1", "{x}", "In 3", "In 4"});
    CControlArray* a = array({{"object-title-list", "ui.titles"}, {"object-count", "7"}});
    ASSERT_NE(a, nullptr);
    std::vector<std::string> got;
    for (int32_t i = 0; i < a->itemCount(); ++i)
        got.push_back(attr(a->item(i), "object-title"));
    // A label is shown as written, never expanded.
    EXPECT_EQ(got, (Lines{"In 1", "{x}", "In 3", "In 4"}));
    CView* kept = a->item(1);
    CView* gone2 = a->item(2);
    CView* gone3 = a->item(3);

    // Two entries for four items, so object2 and object3 have to go. itemCount() drops to 2 at
    // once, while childCount() stays at 4 until pump() delivers the release.
    setEntries(titles, {"Left", "Right"});
    ASSERT_EQ(a->itemCount(), 2);
    EXPECT_EQ(a->item(1), kept);
    EXPECT_EQ(attr(a->item(0), "object-title"), "Left");
    EXPECT_EQ(attr(a->item(1), "object-title"), "Right");
    // Hidden at once, still in the tree until the release is delivered.
    EXPECT_EQ(gone2->getIntAttr("is-hidden"), 1);
    EXPECT_EQ(gone3->getIntAttr("is-hidden"), 1);
    EXPECT_EQ(a->childCount(), 4);
    pump();
    EXPECT_EQ(a->childCount(), 2);
    EXPECT_EQ(a->findChild("object2"), nullptr);
    EXPECT_EQ(a->findChild("object3"), nullptr);

    // Growing again before and after the release.
    setEntries(titles, {"A", "B", "C"});
    // This leaves object1 and object2 waiting for release while the next call already asks for
    // three items again. After pump() exactly three children with the array as parent have to
    // remain, so a late release must not take away an item that is in use.
    setEntries(titles, {"A"});
    setEntries(titles, {"A", "B", "C"});
    pump();
    EXPECT_EQ(a->itemCount(), 3);
    EXPECT_EQ(a->childCount(), 3);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(a->item(i)->parent(), a);
}

TEST_F(ControlArrayTest, ItemValuesAtCreationFollowTheRoundingRule) {
    // The values parameter's elements (minimum 0) before the array exists.
    CObject* holder = make<DirectOwner>(ui, "test:direct-owner", "holder");
    CUIParam* writer = param(holder, "w", {{"bridge", "ui.sel"}});
    // Written through a separate parameter on the same bridge, so the values are there before the
    // array is made. With the minimum 0, 2.5 rounds away from zero to 3 and 2.49 down to 2.
    write(writer, {0, 2.5, 2.49, 4});
    CControlArray* a = array({{"object-count", "4"}}, {uiParam("ui-param-values", "ui.sel")});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(valuesOf(a), (std::vector<int>{0, 3, 2, 4}));
    EXPECT_EQ(valueTitles(a), unknownItems(4));
    // A valid value alone does not clear the error state: there is no value list here, so no value
    // title can be found and all four items stay in "error".
    EXPECT_EQ(errorStates(a), "EEEE");
}

TEST_F(ControlArrayTest, AttributeModeGivesEveryItemTheArraysValue) {
    values("abc", {"A", "B", "C"});
    CControlArray* a = array(
        {{"object-count", "3"}, {"is-attr-mode", "true"}, {"object-value", "2"}, {"object-value-list", "ui.abc"}});
    ASSERT_NE(a, nullptr);
    // The array's own "object-value" goes to every item without any parameter. It is a zero-based
    // index into the list, so 2 shows "C".
    EXPECT_EQ(valuesOf(a), (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(valueTitles(a), (Lines{"C", "C", "C"}));
    EXPECT_EQ(errorStates(a), "---");
    // The list made over the value list is the items' list.
    ASSERT_NE(a->valueListLink().stored(), nullptr);
    EXPECT_EQ(a->valueListLink().stored()->parent(), a);
    EXPECT_EQ(attr(a->item(0), "object-value-list"), text(a->valueListLink().stored()->fullName()));
}

TEST_F(ControlArrayTest, CreationErrorsKeepTheItemsMadeBeforeThem) {
    struct Case {
        Attrs attributes;
        const char* message;  // in the first line
        const char* position; // a line of the trail
        int items;
    };
    // The first case fails on the empty tag although no count is given. In the last, objects 0 and
    // 1 are complete when index 2 is refused: the refused view is not kept as a child and index 3
    // is not made, which leaves 2 of 4. The positions are fixed texts and have to match what the
    // array writes into its error trail.
    const Case cases[] = {
        {{{"object-tag", ""}}, "Object tag not defined.", nullptr, 0},
        {{{"object-tag", "test:ca-none"}, {"object-count", "2"}},
         "Run-time template 'test:ca-none' does not exist.",
         "Sources/UI/CControlArray( 305 )",
         0},
        {{{"object-tag", "test:ca-not-view"}, {"object-count", "2"}},
         "Object is not a view.",
         "Sources/UI/CControlArray( 311 )",
         0},
        {{{"object-tag", "test:ca-failing"}, {"object-count", "4"}},
         "item refused",
         "Sources/UI/CControlArray( 305 )",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Lines error;
        CControlArray* a = array(c.attributes, {}, &error);
        ASSERT_NE(a, nullptr);
        ASSERT_FALSE(error.empty());
        EXPECT_TRUE(contains({error[0]}, c.message)) << ::testing::PrintToString(error);
        if (c.position) {
            EXPECT_TRUE(contains(error, c.position)) << ::testing::PrintToString(error);
        }
        EXPECT_EQ(a->itemCount(), c.items);
        EXPECT_EQ(a->childCount(), c.items);
        for (int32_t i = 0; i < a->itemCount(); ++i)
            EXPECT_NE(a->item(i), nullptr);
    }
}

// --- Values -----------------------------------------------------------------------------------

TEST_F(ControlArrayTest, TheRefreshShowsCleanTitlesAndFadesTheErrorState) {
    // Item values are list indices (no separator in the value list); the
    // array cuts titles at ";".
    values("routes", {"In 1", "In 2", "[N/A]Out 3;7", "a;b;c", "{name}"});
    CControlArray* a = array({{"object-count", "4"},
                              {"object-value-list", "ui.routes"},
                              {"value-separator-char", ";"},
                              {"object-tag", "test:ca-labelled"}},
                             {uiParam("ui-param-values", "ui.sel")});
    ASSERT_NE(a, nullptr);
    // At creation the value title is the list's text as it stands.
    EXPECT_EQ(valueTitles(a), (Lines{"In 1", "In 1", "In 1", "In 1"}));
    struct Case {
        std::vector<double> elements;
        std::vector<int> values;
        Lines titles;
        std::string states;
    };
    // First case: entry 2, "[N/A]Out 3;7", loses its marker and the part from the last ";" and
    // becomes "Out 3"; "a;b;c" keeps "a;b" because only the last separator cuts; 9 lies beyond the
    // five entries and gives -1 and "?". In the second case 5 is the first index past the end.
    const Case cases[] = {
        {{2, 3, 9, 4}, {2, 3, -1, 4}, {"Out 3", "a;b", "?", "{name}"}, "--e-"},
        {{0, 1, 1, 5}, {0, 1, 1, -1}, {"In 1", "In 2", "In 2", "?"}, "---e"},
    };
    // The cases share one array and run in order, so the second starts from the states the first
    // left: item 2 has to leave "error" and item 3 has to enter it. The small "e" shows that a
    // refresh fades, unlike the creation.
    for (const Case& c : cases) {
        write(a->valuesParam(), c.elements);
        EXPECT_EQ(valuesOf(a), c.values);
        EXPECT_EQ(valueTitles(a), c.titles);
        EXPECT_EQ(errorStates(a), c.states);
    }
    // The item's label follows its value title, as written.
    write(a->valuesParam(), {4});
    CObject* label = a->item(0)->findChild("label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(attr(label, "title"), "{name}");
    EXPECT_EQ(attr(label, "item-list"), text(a->valueListLink().stored()->fullName()));
    // A changed list refreshes the items.
    setEntries(static_cast<CValueList*>(ui->findChild("routes")), {"X", "Y", "Z", "W", "V;w"});
    pump();
    // The elements are now 4, 1, 1, 5. Entry 4 is "V;w" and is cut to "V", entry 1 is "Y", and 5
    // still lies beyond the list.
    EXPECT_EQ(valueTitles(a), (Lines{"V", "Y", "Y", "?"}));
}

TEST_F(ControlArrayTest, TheStateTargetIsTheViewTheItemNames) {
    CControlArray* a = array({{"object-count", "1"}, {"object-tag", "test:ca-item-inner"}});
    ASSERT_NE(a, nullptr);
    auto* inner = dynamic_cast<CView*>(a->item(0)->findChild("inner"));
    ASSERT_NE(inner, nullptr);
    // The item has no value, so the error state is due; it has to land on the inner view and leave
    // the item itself untouched.
    EXPECT_TRUE(inner->isStateActive("error"));
    EXPECT_FALSE(a->item(0)->isStateActive("error"));
}

TEST_F(ControlArrayTest, IgnoredInactiveValuesLeaveTheItemsAlone) {
    values("routes", {"In 1", "In 2"});
    CControlArray* a =
        array({{"object-count", "2"}, {"object-value-list", "ui.routes"}, {"is-ignore-inactive-values", "true"}},
              {uiParam("ui-param-values", "ui.sel")});
    ASSERT_NE(a, nullptr);
    write(a->valuesParam(), {1, 0});
    EXPECT_EQ(valueTitles(a), (Lines{"In 2", "In 1"}));
    // An empty bridge makes the parameter inactive. The refresh that follows is asked for
    // explicitly and still has to leave the last titles in place.
    EXPECT_EQ(takeLines(a->valuesParam()->setAttr("bridge", "", true)), Lines{});
    EXPECT_EQ(takeLines(a->refreshObjectValues()), Lines{});
    EXPECT_EQ(valueTitles(a), (Lines{"In 2", "In 1"}));
}

TEST_F(ControlArrayTest, SetObjectValueByStringPicksTheWholeText) {
    values("abc", {"A", "B;x", "C"});
    CControlArray* a = array({{"object-count", "2"},
                              {"is-attr-mode", "true"},
                              {"object-value", "0"},
                              {"object-value-list", "ui.abc"},
                              {"value-separator-char", ";"}});
    ASSERT_NE(a, nullptr);
    CAttrList args;
    args.setText("string", "B;x");
    EXPECT_EQ(takeLines(a->runEvent("set-object-value-by-string", &args)), Lines{});
    EXPECT_EQ(a->getIntAttr("object-value"), 1);
    EXPECT_EQ(valueTitles(a), (Lines{"B", "B"}));
    // No such text: the value stays, the items are refreshed.
    EXPECT_EQ(takeLines(a->item(1)->setAttr("object-value-title", "junk", true)), Lines{});
    // "B" is only the cut title; the full entry is "B;x", so nothing matches and the value stays
    // at 1. The "junk" title set just before proves that the items are refreshed all the same,
    // since it has to turn back into "B".
    args.setText("string", "B");
    EXPECT_EQ(takeLines(a->runEvent("set-object-value-by-string", &args)), Lines{});
    EXPECT_EQ(a->getIntAttr("object-value"), 1);
    EXPECT_EQ(valueTitles(a), (Lines{"B", "B"}));
}

TEST_F(ControlArrayTest, ThePopupResultWritesTheChosenValue) {
    // With ";" as the list's separator the part after it is the item value: entry 1, "y;9", stands
    // for 9. Choosing index 1 thus writes 9 and not 1.
    values("coded", {"x;5", "y;9"}, ";");
    struct Case {
        const char* what;
        const char* param;
        Attrs attributes;
        std::vector<double> before;
        Attrs args;
        std::vector<std::pair<const char*, int>> ints;
        std::vector<double> after;
    };
    // Each case chooses `index` for the element whose number is the "object-index" of the source.
    // With unique values, 3, 5, 3, 0 and a choice of 3 for element 1 gives 0, 3, 0, 0: elements 0
    // and 2 held the same value and fall to 0. A source path that finds nothing counts as element
    // 0, while an index of -1 or one past the item count writes nothing.
    const Case cases[] = {
        {"entry 2 from minimum 1",
         "ui.pick",
         {},
         {1, 1, 1},
         {{"source", "ui.root.A.object1"}},
         {{"index", 2}},
         {1, 3, 1}},
        {"unique values",
         "ui.sel",
         {{"is-unique-values-only", "true"}},
         {3, 5, 3, 0},
         {{"source", "ui.root.A.object1"}},
         {{"index", 3}},
         {0, 3, 0, 0}},
        {"values update disabled",
         "ui.sel",
         {{"is-disable-values-update", "true"}},
         {1, 2, 3, 4},
         {{"source", "ui.root.A.object1"}},
         {{"index", 7}},
         {1, 2, 3, 4}},
        {"no source: element 0", "ui.sel", {}, {1, 2, 3, 4}, {{"source", "ui.nowhere"}}, {{"index", 7}}, {7, 2, 3, 4}},
        {"the list's item value",
         "ui.sel",
         {{"object-value-list", "ui.coded"}},
         {1, 2, 3, 4},
         {{"source", "ui.root.A.object2"}},
         {{"index", 1}},
         {1, 2, 9, 4}},
        {"a source beyond the items",
         "ui.sel",
         {{"object-count", "2"}},
         {1, 2, 3, 4},
         {{"source", "ui.root.A.object3"}},
         {{"index", 6}},
         {1, 2, 3, 4}},
        {"a negative source", "ui.sel", {}, {1, 2, 3, 4}, {{"source", "ui.negative"}}, {{"index", 6}}, {1, 2, 3, 4}},
    };
    CObject* negative = make<CObject>(ui, "test:ca-object", "negative", {{"object-index", "-1"}});
    ASSERT_NE(negative, nullptr);
    CObject* holder = make<DirectOwner>(ui, "test:direct-owner", "holder");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the "ui." of the path, so "ui.pick" gives "pick", which has three elements where
        // "sel" has four.
        const std::string paramName = std::string(c.param).substr(3);
        const int32_t n = paramName == "pick" ? 3 : 4;
        // A stand-in whose items the source paths name.
        CObject* stand = make<CControlArray>(rootView, "test:ca-array", "A",
                                             {{"object-tag", "test:ca-item"}, {"object-count", "4"}});
        // The sources are items of this array and not of the one under test. Only their
        // "object-index" matters, so object3 can name an index that the tested array with two
        // items does not have.
        ASSERT_NE(stand, nullptr);
        CUIParam* writer = param(holder, ("w" + paramName).c_str(), {{"bridge", c.param}});
        write(writer, c.before);
        const std::string count = std::to_string(n);
        Attrs attributes = {{"object-count", count.c_str()}};
        // The case's attributes come after the general count, so an "object-count" of "2" replaces
        // the "4" when array() merges them. `count` has to stay alive until then, because Attrs
        // keeps only its pointer.
        attributes.insert(attributes.end(), c.attributes.begin(), c.attributes.end());
        CControlArray* a = array(attributes, {uiParam("ui-param-values", c.param)});
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(takeLines(popup(a, c.args, c.ints)), Lines{});
        pump();
        EXPECT_EQ(read(writer, n), c.after);
        // The next case makes "A" and the writer again under the same names, and an array left
        // over from this one would still be bound to the same parameter.
        CObject::releaseTree(stand);
        CObject::releaseTree(a);
        CObject::releaseTree(writer);
    }
}

TEST_F(ControlArrayTest, APopupResultInAttributeModeRunsTheArraysCommands) {
    values("lh", {"Low", "High"});
    CControlArray* a = nullptr;
    CAttrList pending;
    pending.setText("object-count", "2");
    pending.setText("object-value-list", "ui.lh");
    ASSERT_EQ(takeLines(rootView->createChild(a, CString("test:ca-attr-array"), CString("attr"), true, &pending)),
              Lines{});
    ASSERT_NE(a, nullptr);
    // build() does this for the other arrays; this one comes from createChild(), so the test sets
    // the stage itself.
    a->setStage(CObject::kStageBuilt);
    // The incoming text "stale" must not reach the commands. The array looks up the text for index
    // 1 itself and passes "High" on.
    EXPECT_EQ(takeLines(popup(a, {{"object-value-string", "stale"}}, {{"index", 1}})), Lines{});
    EXPECT_EQ(a->getIntAttr("object-value"), 1);
    EXPECT_EQ(valueTitles(a), (Lines{"High", "High"}));
    ASSERT_EQ(ArgsRecorder::got().size(), 1u);
    EXPECT_EQ(ArgsRecorder::got()[0],
              (ArgsRecorder::Args{{"index", "1"}, {"object-value", "1"}, {"object-value-string", "High"}}));
    // An entry beyond the texts: an empty string.
    EXPECT_EQ(takeLines(popup(a, {}, {{"index", 5}})), Lines{});
    ASSERT_EQ(ArgsRecorder::got().size(), 2u);
    // at() throws when the key is missing, so this passes only if the argument was sent and is
    // empty.
    EXPECT_EQ(ArgsRecorder::got()[1].at("object-value-string"), "");
    EXPECT_EQ(valueTitles(a), (Lines{"?", "?"}));
    // With values updates disabled the attribute and the commands still go.
    EXPECT_EQ(takeLines(a->setAttr("is-disable-values-update", "true", true)), Lines{});
    EXPECT_EQ(takeLines(popup(a, {}, {{"index", 0}})), Lines{});
    EXPECT_EQ(a->getIntAttr("object-value"), 0);
    EXPECT_EQ(ArgsRecorder::got().size(), 3u);
}

// --- Undo -------------------------------------------------------------------------------------

TEST_F(ControlArrayTest, ACombinedChoiceIsOneUndoStepOfTheAudioSide) {
    struct Case {
        const char* what;
        const char* client;
        bool combine;
        Lines commands;
        int steps;
    };
    // The three writes are element 1 set to 3 and elements 0 and 2 set to 0; element 3 is already
    // 0 and needs none. With a client and "combine-changes" the array wraps them in its own undo
    // entry, without the flag the parameter brackets them, and either way one step results.
    const Case cases[] = {
        {"combined",
         "ui.interface-client",
         true,
         // The group's empty entry goes, a fresh one takes the three writes.
         {"remove-undo-data", "create-undo-data", "change-param", "change-param", "change-param", "submit-undo-data",
          "create-undo-data"},
         1},
        {"the parameter's own bracket",
         "ui.interface-client",
         false,
         {"create-undo-data", "change-param", "change-param", "change-param", "submit-undo-data"},
         1},
        {"no client", "", true, {"change-param", "change-param", "change-param"}, 0},
    };
    CObject* holder = make<DirectOwner>(ui, "test:direct-owner", "holder");
    CUIParam* writer = param(holder, "w", {{"bridge", "ui.sel"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the elements back to the same start for every case, since the choice before left 0,
        // 3, 0, 0 and would need fewer writes.
        write(writer, {3, 5, 3, 0});
        CControlArray* a =
            array({{"object-count", "4"}, {"is-unique-values-only", "true"}, {"interface-client", c.client}},
                  {uiParam("ui-param-values", "ui.sel")});
        ASSERT_NE(a, nullptr);
        const Lines before = history();
        // Throws away the commands recorded by the preparation. The history is likewise read only
        // now, so both comparisons cover the choice alone.
        takeCommands();
        CAttrList args;
        args.setText("source", a->item(1)->fullName());
        args.setInt("index", 3);
        args.setText("combine-changes", c.combine ? "true" : "false");
        EXPECT_EQ(takeLines(a->runEvent("popup-result", &args)), Lines{});
        pump();
        EXPECT_EQ(read(writer, 4), (std::vector<double>{0, 3, 0, 0}));
        EXPECT_EQ(takeCommands(), c.commands);
        const Lines after = history();
        // Without a client and without a bracket the writes make no step.
        ASSERT_EQ(after.size(), before.size() + size_t(c.steps));
        if (c.steps > 0) {
            // The step is named after the parameter's visual name, "Routing", set in SetUp().
            EXPECT_EQ(after.back(), "Routing change");
        }
        CObject::releaseTree(a);
    }
}

// --- Toggle, count parameter, disabled state ------------------------------------------------

TEST_F(ControlArrayTest, ToggleDefaultValueSwitchesBetweenTheDefaultAndTheLastValue) {
    CControlArray* a = array({{"object-count", "4"}}, {uiParam("ui-param-values", "ui.sel")});
    ASSERT_NE(a, nullptr);
    write(a->valuesParam(), {0, 4});
    auto toggle = [&](int32_t index) {
        CAttrList args;
        args.setInt("object-index", index);
        EXPECT_EQ(takeLines(a->runEvent("toggle-default-value", &args)), Lines{});
        pump();
        return read(a->valuesParam(), 4);
    };
    // The first toggle remembers 4 and writes the default 0. The second finds the element at its
    // default and brings the 4 back.
    EXPECT_EQ(toggle(1), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(toggle(1), (std::vector<double>{0, 4, 0, 0}));
    // Untouched and at its default: it stays.
    EXPECT_EQ(toggle(2), (std::vector<double>{0, 4, 0, 0}));
    // Indices outside the items change and remember nothing.
    const int32_t remembered = a->savedValues().find(0)->value.count();
    EXPECT_EQ(toggle(1000000000), (std::vector<double>{0, 4, 0, 0}));
    EXPECT_EQ(toggle(-1), (std::vector<double>{0, 4, 0, 0}));
    EXPECT_EQ(toggle(4), (std::vector<double>{0, 4, 0, 0}));
    // The huge index is the reason for this check: storing a value for it would grow the memory to
    // that size. The find(0) above needs the earlier toggles, which created the entry for
    // "element" 0.
    EXPECT_EQ(a->savedValues().find(0)->value.count(), remembered);
    // Another "element" keeps its own memory.
    EXPECT_EQ(takeLines(a->setAttr("element", "1", true)), Lines{});
    // The 4 now goes into the memory kept for "element" 1. Back on 0, the new value 6 replaces the
    // 4 remembered there, so the last toggle returns 6.
    EXPECT_EQ(toggle(1), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(takeLines(a->setAttr("element", "0", true)), Lines{});
    write(a->valuesParam(), {0, 6});
    EXPECT_EQ(toggle(1), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(toggle(1), (std::vector<double>{0, 6, 0, 0}));
    // One memory for each "element" used, 0 and 1.
    EXPECT_EQ(a->savedValues().count(), 2);
}

TEST_F(ControlArrayTest, TheCountParameterSetsTheCountSafely) {
    CObject* holder = make<DirectOwner>(ui, "test:direct-owner", "holder");
    CUIParam* writer = param(holder, "w", {{"bridge", "ui.count"}});
    // "object-count" is not applied while a count parameter is there.
    CControlArray* a =
        array({{"object-count", "3"}, {"object-tag", "test:ca-bare"}}, {uiParam("ui-param-count", "ui.count")});
    ASSERT_NE(a, nullptr);
    // The parameter stands at 0, so there are no items although "object-count" says 3.
    EXPECT_EQ(a->itemCount(), 0);
    struct Case {
        double value;
        int items;
        bool logged;
    };
    // 2.6 rounds to 3 and 1.4 to 1, a negative count gives none, and 1e9 is cut to kMaxItems with
    // a log message. The order matters too: going from the largest count to 0 makes the array
    // release all its items in one go.
    const Case cases[] = {{2.6, 3, false}, {1e9, CControlArray::kMaxItems, true}, {-3, 0, false}, {1.4, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        write(writer, {c.value});
        EXPECT_EQ(a->itemCount(), c.items);
        pump();
        // The items and the count parameter.
        EXPECT_EQ(a->childCount(), c.items + 1);
        EXPECT_EQ(contains(logged(), "Control array item count cut to 1024 from 1000000000"), c.logged);
    }
}

TEST_F(ControlArrayTest, AnInactiveParameterDisablesTheArrayUnlessItIsDisabledAnyway) {
    CControlArray* a = array({{"object-count", "1"}}, {uiParam("ui-param-values", "ui.sel")});
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->isDisabled());
    EXPECT_EQ(takeLines(a->valuesParam()->setAttr("bridge", "", true)), Lines{});
    EXPECT_TRUE(a->isDisabled());
    // The array is disabled if its own attribute says so or if the parameter is inactive. Setting
    // the attribute to "false" therefore changes nothing while the bridge is empty; only a new
    // bridge enables the array.
    EXPECT_EQ(takeLines(a->setAttr("is-disabled", "false", true)), Lines{});
    EXPECT_TRUE(a->isDisabled());
    EXPECT_EQ(takeLines(a->valuesParam()->setAttr("bridge", "ui.sel", true)), Lines{});
    EXPECT_FALSE(a->isDisabled());
    EXPECT_EQ(takeLines(a->setAttr("is-disabled", "true", true)), Lines{});
    EXPECT_TRUE(a->isDisabled());
    // Losing and regaining the parameter must not wipe out the array's own "is-disabled", which is
    // still "true".
    EXPECT_EQ(takeLines(a->valuesParam()->setAttr("bridge", "", true)), Lines{});
    EXPECT_EQ(takeLines(a->valuesParam()->setAttr("bridge", "ui.sel", true)), Lines{});
    EXPECT_TRUE(a->isDisabled());
}

TEST_F(ControlArrayTest, AReleasedParameterIsForgotten) {
    CControlArray* a = array({{"object-count", "2"}},
                             {uiParam("ui-param-values", "ui.sel"), uiParam("ui-param-selected-object", "ui.count")});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->valuesParam(), nullptr);
    CObject::releaseTree(a->valuesParam());
    // The array has to drop its pointer when the child goes, because the refresh that follows
    // would otherwise use a deleted object. Without the parameter the items fall back to -1.
    EXPECT_EQ(a->valuesParam(), nullptr);
    EXPECT_EQ(takeLines(a->refreshObjectValues()), Lines{});
    EXPECT_EQ(valuesOf(a), (std::vector<int>{-1, -1}));
    // The selected object follows its parameter, not the attribute.
    EXPECT_EQ(takeLines(a->setAttr("selected-object", "5", true)), Lines{});
    // The selected object comes from "ui.count", which stands at 0. Once that parameter is
    // released too, the attribute counts and 5 is taken.
    EXPECT_EQ(a->selectedObject(), 0);
    CObject::releaseTree(a->selectedObjectParam());
    EXPECT_EQ(takeLines(a->setAttr("selected-object", "5", true)), Lines{});
    EXPECT_EQ(a->selectedObject(), 5);
}

} // namespace
} // namespace c_control_array_test
} // namespace brm::uiparamtest
