// The class records of the UI parameter and the value lists, as the product's
// start-up registers them: one table over the tags (the classes that come
// later add their rows), each row with the names its record holds, an
// operation that fails with its own trail line followed by the record's
// header line, and the defaults and unchanged-value rules of its creator.
// Also the product document's "ui:ui-param" template.
#include "App/AppStartup.h"
#include "Audio/ParamTestSupport.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Application/CSystem.h"
#include "Core/StreamTestHelpers.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "UI/ControlSurface/CControlSurface.h"
#include "UI/ControlSurface/CControlSurfaceLayer.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/CControlArray.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/Selectors/CSelectorEQCurve.h"
#include "UI/Params/CValueList.h"
#include "UI/Lists/CValueListAudio.h"
#include "UI/Meters/CLevelMeterBase.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CSampleRateMonitor.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CUIParamConverter.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Params/CVizExchange.h"
#include "UI/Text/CTextView.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CStateSwitch.h"
#include "UI/View/CViewBasePlacement.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brm::ui_param_class_records_test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::takeLines;
using test::text;

// The log is one function-local static shared by the helper objects below, so its entries stand in
// the order of the calls. It outlives each fixture, so SetUp empties it, and a check clears it
// just before the operation it counts so that notices from creation do not mix in.
Lines& heard() {
    static Lines h;
    return h;
}

// An owner of UI parameters that logs the changes it hears.
struct RecordOwner : CObject, CUIParamUpdateHandler {
    // Logs the range it was called with and returns nullptr, which means success, so this owner
    // never adds an error of its own. An update reported with offset 0 and count 0 is logged as
    // "handle 0+0".
    CError onHandleUIParam(CUIParam*, int32_t offset, int32_t count) override {
        heard().push_back("handle " + std::to_string(offset) + "+" + std::to_string(count));
        return nullptr;
    }
};

// A view that owns UI parameters in registration mode and keeps the
// default disabling rule.
struct HandlerView : CViewBasePlacement, CUIParamUpdateHandler {
    // Opens an inherited flag to the test. One view can then be checked twice with the same
    // missing parameter, first counting it and then ignoring it.
    void ignoreUnbound() { m_ignoreUnbound = true; }
    // Succeeds without doing anything, so a change of visibility adds neither an error nor a line
    // to heard().
    CError handleVisibilityChange() override { return nullptr; }
};

// A view with a disabling rule of its own: it is asked instead.
struct OwnRuleView : HandlerView {
    // Answers without calling the base, so the view's own disabled state is not touched here. The
    // test relies on that: after "asked 1" it still expects isDisabled() to be false.
    CError applyParamDisabled(bool disabled) override {
        heard().push_back(disabled ? "asked 1" : "asked 0");
        return nullptr;
    }
};

// The record is built on the first call and then reused, since SetUp registers it again for each
// test. Both handler view tags share this one pointer. It is not deleted here, because the
// creators registered with it go on using it.
CObjectClassRecord* handlerViewRecord() {
    static CObjectClassRecord* r = [] {
        auto* record = new CObjectClassRecord();
        // The base's names go in first. The entry fetched next is then the final one, and its
        // handler replaces whatever the base may have put there.
        CViewBasePlacement::registerEvents(record);
        // setDisabled runs the view's "mouse-exit".
        CEventHandlerEntry& exit = record->eventHandlerAt("mouse-exit");
        // The handler captures nothing and ignores the object. It leaves a mark in heard(), which
        // lets a test count how often disabling the view ran this event.
        exit.handler = [](CObject*) -> CError {
            heard().push_back("mouse-exit");
            return nullptr;
        };
        // The flag goes with the kind of handler set: 0 with `handler` here, 1 with
        // `handlerWithArgs` in ChangeCounter. Change the two together.
        exit.takesArguments = 0;
        return record;
    }();
    return r;
}

// Counts "values-changed" of what it listens to; fails when asked.
struct ChangeCounter : CObject {
    // One switch for all counters, not one per object. A row that raises it must lower it before
    // its later checks, or each announcement a counter hears would go on failing; SetUp lowers it
    // for the next test.
    static bool& fail() {
        static bool f = false;
        return f;
    }
    // The line is logged before the switch is looked at, so a failing announcement is counted as
    // well. The error returned goes back to the object that announced, and this is how a row makes
    // an otherwise valid setAttr fail.
    static CError onChanged(CObject*, CAttrList*) {
        heard().push_back("values-changed");
        return fail() ? makeError(nullptr, "Tests/UI/ChangeCounter", 1, CString::empty(), "@id counter failed")
                      : nullptr;
    }
    // Starts from CObject's own entries and adds "changed", the name under which the rows connect
    // the counter to an event through listenObject.
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        CEventHandlerEntry& e = record->eventHandlerAt("changed");
        // The plain handler is emptied and the one with arguments is set, so the entry names
        // exactly one function.
        e.handler = nullptr;
        e.handlerWithArgs = &ChangeCounter::onChanged;
        e.takesArguments = 1;
    }
};

// Built once and kept for later tests in the same way as handlerViewRecord, because the creator of
// "test:change-counter" is registered with this pointer.
CObjectClassRecord* counterRecord() {
    static CObjectClassRecord* r = [] {
        auto* record = new CObjectClassRecord();
        ChangeCounter::registerEvents(record);
        return record;
    }();
    return r;
}

// Each test gets a started product library, four extra test tags and a freshly loaded editor
// document. The rows of the table are plain lambdas outside the class, so the helpers they call
// through the fixture reference, make and takeLogged, have to be public.
class UIParamClassRecordsTest : public ::testing::Test {
protected:
    // Declared before the library, which is started with a reference to it. Members are destroyed
    // in reverse order, so the collector is still there while the library goes.
    CDebugLogCollector log;
    test::ProductLibrary library;
    // The root of the loaded document, released in TearDown. It stays null when SetUp stops before
    // the load.
    CObject* editor = nullptr;
    // Points into the editor's tree and is not released on its own. It is invalid once the editor
    // has been released.
    CObject* ui = nullptr;

    // The order matters: the shared statics are reset, the library starts, the test tags are
    // registered, and then the document is loaded and its "ui" object looked up. The tests make
    // their objects under that one.
    void SetUp() override {
        heard().clear();
        ChangeCounter::fail() = false;
        // A fatal failure inside start() would only return from start(). The wrapper makes it end
        // SetUp too, so nothing below runs on a library that did not start.
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-ui-param-records-XXXXXX"));
        ASSERT_EQ(CObject::registerCreator("test:record-owner", &createObjectOf<RecordOwner>, &baseClassRecord()),
                  nullptr);
        ASSERT_EQ(CObject::registerCreator("test:handler-view", &createObjectOf<HandlerView>, handlerViewRecord()),
                  nullptr);
        ASSERT_EQ(CObject::registerCreator("test:own-rule-view", &createObjectOf<OwnRuleView>, handlerViewRecord()),
                  nullptr);
        ASSERT_EQ(CObject::registerCreator("test:change-counter", &createObjectOf<ChangeCounter>, counterRecord()),
                  nullptr);
        CError e = library.loadEditorDocument(editor);
        // The error is moved into takeLines because that call takes it over. The message is
        // evaluated only when the check fails, so front() is read only when there is an error to
        // turn into lines.
        ASSERT_EQ(e, nullptr) << takeLines(std::move(e)).front();
        ui = editor->resolvePath("ui");
        ASSERT_NE(ui, nullptr);
        // Runs what is queued on the dispatcher at this point. Left in the queue, that work would
        // run at a test's first pump and could add lines to heard() in the middle of a count.
        platform::Dispatcher::current().pump();
    }
    // This also runs after a fatal failure in SetUp, hence the null check. The tree is released
    // before the library stops, so the objects go while the library they were made with is still
    // running.
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        library.stop();
    }

public:
    /// An object made by tag (no template) under `parent`, through its life
    /// cycle, with attributes.
    CObject* make(CObject* parent, const char* tag, const char* name,
                  const std::vector<std::pair<const char*, const char*>>& attributes = {}) {
        // The attributes travel with the creation call, not as later setAttr calls, so the object
        // has them during its life cycle. Setting them afterwards would test the change of a value
        // on a finished object instead.
        CAttrList list;
        for (const auto& [key, value] : attributes)
            list.setText(key, value);
        // Starts as null, so a creation that sets nothing returns null. The failure is recorded
        // without ending the test; callers that go on to use the object assert on it themselves.
        CObject* made = nullptr;
        const Lines error = takeLines(parent->createChild(made, CString(tag), CString(name), false, nullptr, &list));
        EXPECT_EQ(error, Lines{}) << tag;
        return made;
    }

    /// The debug log's lines since the last call (and forgets them).
    Lines takeLogged() {
        Lines out;
        for (int32_t i = 0; i < log.count(); ++i)
            out.push_back(text(log.line(i)));
        // Cleared only after the lines have been copied out as text.
        log.clear();
        return out;
    }
};

/// The names a view class's record holds: CView's, with `extra`, in name
/// order (attributes or events).
Lines viewNamesWith(bool attributes, Lines extra) {
    // The base names come from a scratch record filled by CView itself. When CView gains a name,
    // the view rows that start from this list follow without an edit, and each row states only
    // what its class adds.
    CObjectClassRecord record;
    CView::registerEvents(&record);
    if (attributes) {
        for (auto it = record.attrHandlers().begin(); !it.atEnd(); it.next())
            extra.push_back(text(it->key));
    } else {
        for (auto it = record.eventHandlers().begin(); !it.atEnd(); it.next())
            extra.push_back(text(it->key));
    }
    // The record is walked in name order, so the merged list has to be sorted before it can be
    // compared element by element. Sorting removes no duplicates: an extra name that CView
    // registers too would stand here twice and the comparison would fail.
    std::sort(extra.begin(), extra.end());
    return extra;
}

/// The names of the text view's record with `extra`, in name order.
Lines textViewNamesWith(bool attributes, Lines extra) {
    // As in viewNamesWith, but starting from the text view's record, for a class that builds on
    // CTextView. The read-out adds "element" to the attributes and no event.
    CObjectClassRecord record;
    CTextView::registerEvents(&record);
    if (attributes) {
        for (auto it = record.attrHandlers().begin(); !it.atEnd(); it.next())
            extra.push_back(text(it->key));
    } else {
        for (auto it = record.eventHandlers().begin(); !it.atEnd(); it.next())
            extra.push_back(text(it->key));
    }
    std::sort(extra.begin(), extra.end());
    return extra;
}

/// One class of the table.
struct Row {
    // Used three ways: as the key into the creator registry, as the trace label of a failure, and
    // as the class the row is about.
    const char* tag;
    Lines attributes; // in name order
    Lines events;     // in name order, "release-child-bridged" among them
    /// Makes an object of the tag ready for the checks (under `ui`).
    std::function<CObject*(UIParamClassRecordsTest&, CObject* ui)> make;
    /// Runs an operation of the object that fails (none when no operation
    /// of the record can fail).
    std::function<CError(CObject*)> fail;
    /// The failing operation's own trail line (prefix), then the header line.
    const char* ownLine;
    // Must come directly after ownLine in the error. Both are compared as whole strings, numbers
    // in brackets and object path included, so renaming an object in a row's make changes its
    // ownLine too. Rows without a failing operation leave both null or empty, and they are not
    // read then.
    const char* headerLine;
    /// Defaults of a fresh object and the unchanged-value rules.
    std::function<void(UIParamClassRecordsTest&, CObject* made, CObject* fresh)> defaults;
};

// For each row the loop compares the record's names, makes an object, sends it an unknown event,
// runs the failing operation and then checks the defaults. The checks in `defaults` therefore see
// `made` as the failure left it. Objects of earlier rows mostly stay under `ui` until TearDown, so
// names placed directly under it must differ between rows: "counter", "sel-counter", "mm-counter".
TEST_F(UIParamClassRecordsTest, EachRecordHoldsItsNamesAndItsHandlersAddTheHeaderLine) {
    // A new class needs one more entry here and nothing in the loop. The lambdas capture nothing
    // and get the fixture and the `ui` object as arguments.
    const Row rows[] = {
        {
            "ui:ui-param",
            {"bridge", "element", "shared-attribute-value"},
            {"group-change", "param-change", "release-child-bridged"},
            [](UIParamClassRecordsTest& t, CObject* u) {
                // The parameter is made below an owner that logs, so its updates can be read in
                // heard(). The owner's name is also part of the path expected in the trail,
                // "ui.owner.p".
                CObject* owner = t.make(u, "test:record-owner", "owner");
                // In simple mode the parameter needs no bridge. The failing operation can then be
                // a later attempt to bind it to "ui.nothing", a path that leads to no object.
                return t.make(owner, "ui:ui-param", "p", {{"is-simple-attr", "true"}});
            },
            [](CObject* o) { return o->setAttr("bridge", "ui.nothing", true); },
            "Sources/UI/CUIParam( 318 ) // ui.owner.p",
            "Sources/UI/Controls/../CUIParam( 52 )",
            [](UIParamClassRecordsTest&, CObject* made, CObject* fresh) {
                // The registry hands out a plain CObject, so the cast also proves that the tag
                // makes this class: a wrong creator gives null and ends the row's checks here.
                auto* p = dynamic_cast<CUIParam*>(fresh);
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(p->element(), 0);
                EXPECT_EQ(p->group(), 0);
                EXPECT_EQ(p->pendingElements().count(), 0);
                EXPECT_FALSE(p->isHoldingUpdates());
                EXPECT_FALSE(p->isActive());
                EXPECT_FALSE(p->isBridgeChangeOpen());
                EXPECT_FALSE(p->isChangePending());
                EXPECT_FALSE(p->doCreateUndo());
                EXPECT_EQ(p->undoId(), -1);
                EXPECT_EQ(p->undoGroups().count(), 0);
                EXPECT_EQ(p->updateHandler(), nullptr);
                EXPECT_TRUE(p->textValue().isEmpty());
                EXPECT_EQ(p->changeNesting(), 0);
                EXPECT_FALSE(p->isSimpleAttr());
                EXPECT_FALSE(p->isUpdateOnAnyGroup());
                // Closing an edit that changed nothing ends no bridge change.
                p->beginChange(true, -1, nullptr, 0);
                p->endChange();
                EXPECT_FALSE(p->isBridgeChangeOpen());
                // "element": the stored value does nothing, another updates
                // once.
                heard().clear();
                // The made parameter's element is 0 from its creation, so "0" is the stored value
                // and no update follows.
                EXPECT_EQ(takeLines(made->setAttr("element", "0", true)), Lines{});
                EXPECT_EQ(heard(), Lines{});
                // 3 differs from 0, which gives exactly one update. The logged range is the
                // whole-parameter "0+0" and not the new element, so the entry reads "handle 0+0"
                // and not "handle 3+1".
                EXPECT_EQ(takeLines(made->setAttr("element", "3", true)), Lines{});
                EXPECT_EQ(heard(), Lines{"handle 0+0"});
            },
        },
        {
            "ui:param-group-selector",
            {"group-index"},
            {"release-child-bridged", "update-group-count"},
            [](UIParamClassRecordsTest& t, CObject* u) {
                CObject* selector = t.make(u, "ui:param-group-selector", "sel");
                CObject* counter = t.make(u, "test:change-counter", "sel-counter");
                // The counter finds the selector by its full path, so the selector has to exist
                // first. Each "group-change" it announces arrives at the counter as "changed".
                counter->listenObject(selector->fullName(), "group-change", "changed");
                return selector;
            },
            [](CObject* o) {
                // The index itself is valid. 3 differs from the initial 0, so it is announced, the
                // counter fails, and its error comes back out of setAttr with the trail lines
                // added on the way.
                ChangeCounter::fail() = true;
                return o->setAttr("group-index", "3", true);
            },
            "Sources/UI/CParamGroupSelector( 172 ) // ui.sel",
            "Sources/UI/Controls/../CParamGroupSelector( 31 )",
            [](UIParamClassRecordsTest&, CObject* made, CObject* fresh) {
                // The switch is still up from the failing step and has to go down before the
                // setAttr calls below, which are expected to return no error.
                ChangeCounter::fail() = false;
                auto* s = dynamic_cast<CParamGroupSelector*>(fresh);
                ASSERT_NE(s, nullptr);
                EXPECT_EQ(s->currentIndex(), 0);
                EXPECT_EQ(s->requestedIndex(), 0);
                EXPECT_EQ(s->linkedList(), nullptr);
                EXPECT_EQ(s->linkedClient(), nullptr);
                EXPECT_FALSE(s->isRegistrationMode());
                // A failed announcement keeps the new index; the current
                // index again announces nothing; the client's notice re-checks.
                auto* selector = static_cast<CParamGroupSelector*>(made);
                // The index was stored before the announcement went out, and the error did not
                // take it back.
                EXPECT_EQ(selector->currentIndex(), 3);
                EXPECT_TRUE(selector->isRegistrationMode());
                heard().clear();
                EXPECT_EQ(takeLines(made->setAttr("group-index", "3", true)), Lines{});
                // The event makes the selector check its group count again. The index still holds,
                // so heard() stays empty over this call and the one before.
                EXPECT_EQ(takeLines(made->runEventNoArgs("update-group-count")), Lines{});
                EXPECT_EQ(heard(), Lines{});
                // -1 is a valid choice and differs from 3, so this call makes the one announcement
                // that is counted next.
                EXPECT_EQ(takeLines(made->setAttr("group-index", "-1", true)), Lines{});
                EXPECT_EQ(heard(), Lines{"values-changed"});
            },
        },
        {
            "ui:min-max",
            {"max", "min"},
            {"release-child-bridged"},
            [](UIParamClassRecordsTest& t, CObject* u) {
                CObject* pair = t.make(u, "ui:min-max", "mm");
                CObject* counter = t.make(u, "test:change-counter", "mm-counter");
                // The pair announces under its own event name, "min-max-update", while the counter
                // logs the same "values-changed" for whatever it listens to.
                counter->listenObject(pair->fullName(), "min-max-update", "changed");
                return pair;
            },
            [](CObject* o) {
                // The fresh pair's minimum is 0.0, so "5" is a change and is announced to the
                // failing counter.
                ChangeCounter::fail() = true;
                return o->setAttr("min", "5", true);
            },
            "Sources/UI/CMinMax( 91 ) // ui.mm",
            "Sources/UI/Controls/../CMinMax( 35 )",
            [](UIParamClassRecordsTest&, CObject* made, CObject* fresh) {
                // Lowered before the setAttr calls below, which are expected to succeed.
                ChangeCounter::fail() = false;
                auto* m = dynamic_cast<CMinMax*>(fresh);
                ASSERT_NE(m, nullptr);
                EXPECT_EQ(m->minValue(), 0.0);
                EXPECT_EQ(m->maxValue(), 0.0);
                EXPECT_FALSE(m->isLog());
                EXPECT_EQ(m->scalePower(), 0.0);
                EXPECT_FALSE(m->isMinActive());
                EXPECT_FALSE(m->isMaxActive());
                EXPECT_EQ(m->minUIParam(), nullptr);
                EXPECT_EQ(m->maxUIParam(), nullptr);
                // The failed announcement kept the value.
                auto* pair = static_cast<CMinMax*>(made);
                EXPECT_EQ(pair->minValue(), 5.0);
                heard().clear();
                // 5 is the value the failed call left stored. The repeat is therefore no change:
                // it neither fails nor announces.
                EXPECT_EQ(takeLines(made->setAttr("min", "5", true)), Lines{});
                EXPECT_EQ(heard(), Lines{});
                // The maximum is still 0.0, so 6 is a change. heard() was found empty just above,
                // so the single entry belongs to this call.
                EXPECT_EQ(takeLines(made->setAttr("max", "6", true)), Lines{});
                EXPECT_EQ(heard(), Lines{"values-changed"});
            },
        },
        {
            "ui:ui-param-converter",
            {},
            {"release-child-bridged"},
            [](UIParamClassRecordsTest& t, CObject* u) {
                // "is-integer" is set here so that the check of the made object shows the
                // attribute being read, against the fresh converter where it is false.
                return t.make(u, "ui:ui-param-converter", "cvt", {{"attr", "value"}, {"is-integer", "true"}});
            },
            [](CObject* o) {
                // Its child reports, and the converter has no target.
                CAttrList pending;
                // Simple mode lets the new parameter work without a bridge, so the error comes
                // from the converter and not from the parameter.
                pending.setText("is-simple-attr", "true");
                CUIParam* p = nullptr;
                // This record has no attributes and only the release event that other rows list
                // too, so the failure is reached by creating a child. The header line accordingly
                // names the update handler base and not the converter.
                return o->createChild(p, CString("ui:ui-param"), CString("p"), true, &pending);
            },
            "Sources/UI/CUIParamConverter( 48 ) // ui.cvt",
            "Sources/UI/CUIParamUpdateHandler( 229 )",
            [](UIParamClassRecordsTest&, CObject* made, CObject* fresh) {
                auto* c = dynamic_cast<CUIParamConverter*>(fresh);
                ASSERT_NE(c, nullptr);
                EXPECT_FALSE(c->isInteger());
                EXPECT_FALSE(c->isIgnoreNegative());
                EXPECT_FALSE(c->isRegistrationMode());
                // Shows that the attribute given at creation reached the object, while the fresh
                // one keeps false.
                EXPECT_TRUE(static_cast<CUIParamConverter*>(made)->isInteger());
            },
        },
        {
            "ui:sample-rate-monitor",
            {},
            {"release-child-bridged", "sample-rate-change"},
            [](UIParamClassRecordsTest& t, CObject* u) {
                // The path leads to no object, so the monitor is complete but has nothing to take
                // a rate from.
                return t.make(u, "ui:sample-rate-monitor", "mon", {{"interface-client", "ui.no-client"}});
            },
            nullptr, // its one operation never fails
            "",
            "",
            [](UIParamClassRecordsTest&, CObject* made, CObject* fresh) {
                auto* m = dynamic_cast<CSampleRateMonitor*>(fresh);
                ASSERT_NE(m, nullptr);
                // Both rates start at -1, so a rate that was never received cannot be taken for a
                // real one.
                EXPECT_EQ(m->hostRate(), -1.0);
                EXPECT_EQ(m->processingRate(), -1.0);
                EXPECT_EQ(m->qualityUIParam(), nullptr);
                EXPECT_EQ(m->hostQualityUIParam(), nullptr);
                // No client at its path: nothing is published.
                auto* monitor = static_cast<CSampleRateMonitor*>(made);
                EXPECT_EQ(takeLines(made->runEventNoArgs("sample-rate-change")), Lines{});
                // Still the starting value, so the event without a client changed nothing.
                EXPECT_EQ(monitor->hostRate(), -1.0);
            },
        },
        {
            "ui:value-list-manual",
            {"max-capacity"},
            {"release-child-bridged", "update-values"},
            [](UIParamClassRecordsTest& t, CObject* u) {
                CObject* list = t.make(u, "ui:value-list-manual", "list");
                CObject* counter = t.make(u, "test:change-counter", "counter");
                // The counter listens before the failing step changes the list, so the rebuild's
                // announcement has somewhere to fail.
                counter->listenObject(list->fullName(), "values-changed", "changed");
                return list;
            },
            [](CObject* o) {
                // A rebuild that changes the lists announces it, and the
                // listener fails.
                CStringPtrArray values;
                // The list has no child items at this point, so a rebuild gives no entries.
                // Putting "x" in by hand makes that rebuild a change, from one entry to none, and
                // a change is announced.
                values.add(CString("x"));
                EXPECT_EQ(takeLines(static_cast<CValueList*>(o)->setValues(values)), Lines{});
                // Raised only after setValues has returned, so the error that is checked can come
                // only from the rebuild.
                ChangeCounter::fail() = true;
                return o->runEventNoArgs("update-values");
            },
            "Sources/UI/CValueList( 108 ) // ui.list",
            "Sources/UI/Controls/../CValueList( 44 )",
            [](UIParamClassRecordsTest& t, CObject* made, CObject* fresh) {
                auto* l = dynamic_cast<CValueList*>(fresh);
                ASSERT_NE(l, nullptr);
                EXPECT_EQ(l->leadCount(), 0);
                EXPECT_FALSE(l->addEmptyValue());
                EXPECT_FALSE(l->addManualItems());
                EXPECT_EQ(l->maxCapacity(), 0);
                EXPECT_TRUE(l->separatorChar().isEmpty());
                EXPECT_EQ(l->values().count(), 0);
                EXPECT_EQ(l->titles().count(), 0);
                // The capacity: 0 or less keeps every entry, a positive one
                // cuts them; the stored value does nothing, another value
                // rebuilds once.
                ChangeCounter::fail() = false;
                // Each text view becomes an entry through its content. They are made after the
                // failing step, which relied on the list having no items.
                for (const char* v : {"a", "b", "c"})
                    t.make(made, "ui:textview-p", v, {{"content", v}});
                auto* list = static_cast<CValueList*>(made);
                // The new children count once the list is rebuilt, giving the three entries a, b
                // and c that the steps below start from.
                EXPECT_EQ(takeLines(list->runEventNoArgs("update-values")), Lines{});
                EXPECT_EQ(list->values().count(), 3);
                struct Step {
                    const char* capacity;
                    int32_t count;
                    int announcements;
                };
                // The last step is the telling one. Its capacity goes from -3 to 0, which is a new
                // value and rebuilds, but both keep every entry, so the lists stay the same and
                // nothing is announced. "2" cuts three entries to two and announces once, and its
                // repeat does nothing.
                const Step steps[] = {{"0", 3, 0}, {"2", 2, 1}, {"2", 2, 0}, {"-3", 3, 1}, {"0", 3, 0}};
                for (const Step& step : steps) {
                    heard().clear();
                    EXPECT_EQ(takeLines(list->setAttr("max-capacity", step.capacity, true)), Lines{});
                    EXPECT_EQ(list->values().count(), step.count) << step.capacity;
                    EXPECT_EQ(int(heard().size()), step.announcements) << step.capacity;
                }
            },
        },
        {
            "ui:value-list",
            {"max-capacity", "routing-label-show-all-groups", "value-count"},
            {"group-change", "release-child-bridged", "update-values"},
            [](UIParamClassRecordsTest& t, CObject* u) {
                // The mode builds the entries from a range: from 1 to 3 with no decimals, so a
                // count of 3 gives 1, 2 and 3. The count is left out here, so it is the failing
                // step that first fills the list.
                CObject* list = t.make(u, "ui:value-list", "alist",
                                       {{"mode", "audio-min-max"},
                                        {"format", "%.0f"},
                                        {"min-value", "1"},
                                        {"max-value", "3"},
                                        {"ui-param-tag", "ui:ui-param"}});
                CObject* counter = t.make(u, "test:change-counter", "alist-counter");
                counter->listenObject(list->fullName(), "values-changed", "changed");
                return list;
            },
            [](CObject* o) {
                // The count goes from 0 to 2, which changes the entries. The announcement that
                // follows reaches the failing counter.
                ChangeCounter::fail() = true;
                return o->setAttr("value-count", "2", true);
            },
            "Sources/UI/CValueListAudio( 275 ) // ui.alist",
            "Sources/UI/CValueListAudio( 67 )",
            [](UIParamClassRecordsTest& t, CObject* made, CObject* fresh) {
                auto* l = dynamic_cast<CValueListAudio*>(fresh);
                ASSERT_NE(l, nullptr);
                EXPECT_EQ(l->mode(), CValueListAudio::kModeManual);
                // -1 stands for no group. It is the starting point of the "group-change" steps
                // below, where an event without "index" changes nothing at first.
                EXPECT_EQ(l->currentGroup(), -1);
                EXPECT_EQ(l->formatId(), -1);
                EXPECT_EQ(l->valueCount(), 0);
                EXPECT_TRUE(l->isReady());
                EXPECT_FALSE(l->showAllGroups());
                EXPECT_EQ(l->roleParams().count(), 0);
                EXPECT_EQ(l->groupSelectorLink().owner(), nullptr);
                EXPECT_EQ(l->interfaceClientLink().owner(), nullptr);
                EXPECT_EQ(l->values().count(), 0);

                // Each step: scramble the lists without a rebuild, set the
                // value, count the announcements (a rebuild restores the
                // scale: one; no rebuild: none).
                ChangeCounter::fail() = false;
                auto* list = static_cast<CValueListAudio*>(made);
                // Brings the count from 2 to 3, so the steps start from a known value and the
                // first of them, "3" again, is a repeat.
                EXPECT_EQ(takeLines(list->setAttr("value-count", "3", true)), Lines{});
                // The third of three entries over 1 to 3 is the upper end, printed without
                // decimals.
                EXPECT_EQ(test::text(*list->values().at(2)), "3");
                struct Step {
                    const char* name;
                    const char* value; // null: "group-change" without "index"
                    int announcements;
                    int32_t group;
                };
                // The group column shows how "index" is read: "2" gives 2, "x" is no number and
                // gives -1, "0x1" is read as hexadecimal and gives 1, and a missing index gives
                // -1. An announcement is expected only where count, flag or group differs from the
                // step before, so each step depends on the ones above it.
                const Step steps[] = {
                    {"value-count", "3", 0, -1},
                    {"value-count", "2", 1, -1},
                    {"routing-label-show-all-groups", "false", 0, -1},
                    {"routing-label-show-all-groups", "true", 1, -1},
                    {"group-change", nullptr, 0, -1},
                    {"group-change", "2", 1, 2},
                    {"group-change", "2", 0, 2},
                    {"group-change", "x", 1, -1},
                    {"group-change", "0x1", 1, 1},
                    {"group-change", nullptr, 1, -1},
                };
                for (const Step& step : steps) {
                    // A rebuild that gives the same entries as before would announce nothing.
                    // Replacing the entries first makes every rebuild visible as a change.
                    CStringPtrArray scrambled;
                    scrambled.add(CString("scrambled"));
                    EXPECT_EQ(takeLines(list->setValues(scrambled)), Lines{});
                    // Cleared after the scrambling and not before it, so only what the step itself
                    // causes is counted.
                    heard().clear();
                    if (std::string(step.name) == "group-change") {
                        CAttrList args;
                        if (step.value)
                            args.setText("index", step.value);
                        // For a null value the argument list is passed on empty, which is how the
                        // event arrives without "index".
                        EXPECT_EQ(takeLines(list->runEvent("group-change", &args)), Lines{});
                    } else {
                        EXPECT_EQ(takeLines(list->setAttr(step.name, step.value, true)), Lines{});
                    }
                    EXPECT_EQ(int(heard().size()), step.announcements)
                        << step.name << " " << (step.value ? step.value : "-");
                    // Checked after every step, also after the attribute steps, which must leave
                    // the group alone.
                    EXPECT_EQ(list->currentGroup(), step.group);
                }

                // A list whose links listen (a selector, no interface client
                // needed) goes before its selector; the selector's later
                // announcements reach nothing.
                CObject* selector = t.make(made->parent(), "ui:param-group-selector", "alist-sel");
                // The selector is named by its path and so has to be made before the list. In this
                // mode the list follows that selector.
                auto* linked = static_cast<CValueListAudio*>(t.make(
                    made->parent(), "ui:value-list", "alist-linked",
                    {{"mode", "audio-curgroup"}, {"group-selector", "ui.alist-sel"}, {"ui-param-tag", "ui:ui-param"}}));
                ASSERT_NE(linked, nullptr);
                // 0 is the index of the new selector. The list took it over while it was being
                // made, since an unlinked list stays at -1.
                EXPECT_EQ(linked->currentGroup(), 0);
                EXPECT_EQ(linked->groupSelectorLink().relayedEvents().count(), 1);
                // Releasing the list must also undo what it registered at the selector. The
                // selection that follows would otherwise be announced to an object that is gone.
                CObject::releaseTree(linked);
                EXPECT_EQ(takeLines(static_cast<CParamGroupSelector*>(selector)->selectGroup(-1)), Lines{});
                // Also runs what the selection queued, so a leftover relay would show here and not
                // in a later row.
                platform::Dispatcher::current().pump();
                // Drops the log lines written up to here, so a later row does not read them as its
                // own.
                t.takeLogged();
            },
        },
        {
            "ui:state-switch",
            {},
            {"release-child-bridged"},
            [](UIParamClassRecordsTest& t, CObject* u) -> CObject* {
                // A switch over a product bridge (unconnected here, so it
                // reads 0) whose state names an object that goes after the
                // switch is built.
                CObject* victim = t.make(u, "core:object", "victim");
                // The steps of the life cycle are run one by one because the state child must
                // exist before initChilds. make() would run them in one go and leave no room to
                // add it.
                CObject* s = nullptr;
                // EXPECT and not ASSERT, since ASSERT returns without a value and does not compile
                // in a lambda that returns a pointer.
                EXPECT_EQ(takeLines(u->addChild(s, CString("ui:state-switch"), CString("switch"), false)), Lines{});
                EXPECT_EQ(takeLines(s->setAttr(CString("bridge"), CString("ui.gainrange-bridge"), false)), Lines{});
                EXPECT_EQ(takeLines(s->init()), Lines{});
                EXPECT_EQ(takeLines(s->createChildren()), Lines{});
                // The condition is 0 and the unconnected bridge reads 0, so this state applies at
                // once. "state-attrs" names the attribute "a" to carry over, and "a" holds its
                // value.
                t.make(s, "ui:state-data", "s",
                       {{"if", "0"}, {"state-target", "ui.victim"}, {"state-attrs", "a"}, {"a", "1"}});
                // Here the switch finds its state and applies it, so the victim has "a" set to 1
                // as soon as this returns.
                EXPECT_EQ(takeLines(s->initChilds()), Lines{});
                EXPECT_EQ(text(victim->getAttr("a")), "1");
                s->setStage(CObject::kStageBuilt);
                // From here on "ui.victim" leads nowhere. The next time the state is applied its
                // target cannot be found, which is the failure the row needs.
                CObject::releaseTree(victim);
                return s;
            },
            [](CObject* o) { return static_cast<CStateSwitch*>(o)->handleUIParam(nullptr, 0, 0); },
            "Sources/UI/CStateSwitch( 305 ) // ui.switch",
            "Sources/UI/CUIParamUpdateHandler( 229 )",
            [](UIParamClassRecordsTest&, CObject* made, CObject* fresh) {
                auto* s = dynamic_cast<CStateSwitch*>(fresh);
                ASSERT_NE(s, nullptr);
                EXPECT_TRUE(s->defaultBridge().isEmpty());
                EXPECT_TRUE(s->currentTag().isEmpty());
                EXPECT_EQ(s->states().count(), 0);
                EXPECT_EQ(s->targets().count(), 0);
                EXPECT_EQ(s->uiParams().count(), 0);
                EXPECT_EQ(s->defaultState().groups.count(), 0);
                EXPECT_EQ(s->defaultState().targetAttrs.count(), 0);
                EXPECT_TRUE(s->defaultState().tag.isEmpty());
                EXPECT_FALSE(s->isRegistrationMode());
                // The built switch: its state, the UI parameter the product
                // template made for the bridge, and records that the
                // destructor releases (groups with conditions, a
                // target-attribute map, a tag).
                auto* built = static_cast<CStateSwitch*>(made);
                ASSERT_EQ(built->states().count(), 1);
                ASSERT_EQ(built->uiParams().count(), 1);
                // The map is keyed by the path of the bridge, as it was written in the switch's
                // "bridge" attribute.
                EXPECT_EQ(text(built->uiParams().begin()->key), "ui.gainrange-bridge");
                EXPECT_EQ(text(built->uiParams().begin()->value->fullName()), "ui.switch.ui-param-dynamic");
                // Fills the fresh switch with nested records: three states, each with a group, a
                // condition with the values 0 to 11, a target map entry and a tag. Nothing reads
                // them back. They are there for the release at the end of the loop, which has to
                // free each of them once.
                for (int g = 0; g < 3; ++g) {
                    CStateSwitchState* state = s->addState();
                    CStateSwitchCondition* c = state->addGroup()->addCondition();
                    c->bridgeName = CString("ui.gainrange-bridge");
                    for (int v = 0; v < 12; ++v)
                        c->values.add(v);
                    state->targetAttrs.getOrAdd(CString("ui.a ui.b"))->value.setText(CString("x"), CString("1"));
                    state->tag = CString("ui:meter1");
                }
            },
        },
        {
            "ui:viz-exchange",
            {},
            {"on-timer", "release-child-bridged"},
            [](UIParamClassRecordsTest& t, CObject* u) {
                // The client's path leads to no object, so the exchange has its timer but nothing
                // to send to, which is what the log lines below show.
                return t.make(u, "ui:viz-exchange", "viz",
                              {{"timer-tag", "core:timer"}, {"viz-fps", "30.0"}, {"interface-client", "^no-client"}});
            },
            nullptr, // "on-timer" never fails
            nullptr,
            nullptr,
            [](UIParamClassRecordsTest& t, CObject* made, CObject* fresh) {
                auto* x = dynamic_cast<CVizExchange*>(fresh);
                ASSERT_NE(x, nullptr);
                EXPECT_EQ(x->interfaceClientLink().owner(), nullptr);
                EXPECT_EQ(x->listeners().count(), 0);
                EXPECT_EQ(x->exportSlotNames().count(), 0);
                EXPECT_EQ(x->pending().count(), 0);
                EXPECT_FALSE(x->isRunning());
                // "on-timer" without a client: the link's three lines, and
                // nothing to send to.
                t.takeLogged();
                EXPECT_EQ(takeLines(made->runEventNoArgs("on-timer")), Lines{});
                EXPECT_EQ(t.takeLogged(),
                          (Lines{"NULL pointer usage detected!", "Owner: ui.viz", "ObjectName: interface-client"}));
                // Records waiting at several time stamps (more than the
                // inline room at one) go with the exchange, each once.
                test::Bytes batch;
                // The opening of the data handed to receiveData. The 9 matches the nine records
                // the loop appends, so change both together.
                batch.f64(0.0).u32(9).str("m");
                for (int i = 0; i < 9; ++i) {
                    CAudioVizDataMeter m;
                    // The remainder of i by 3 spreads the nine records over the times 1, 2 and 3,
                    // so each time holds three of them and the times do not arrive sorted: 1, 2,
                    // 3, 1, 2, 3 and so on.
                    m.time = 1.0 + i % 3;
                    // Each record is first written to a buffer of its own, because its size goes
                    // into the batch ahead of its bytes and is known only after writing.
                    test::CollectingOutput body;
                    EXPECT_EQ(takeLines(m.write(body)), Lines{});
                    batch.u32(m.kind).u32(uint32_t(body.bytes.size())).raw(body.bytes);
                }
                batch.u32(0);
                for (CVizExchange* e : {x, static_cast<CVizExchange*>(made)}) {
                    // A new reader for each exchange, because reading moves it forward. It reads
                    // from the batch's buffer, so that buffer must stay unchanged until both are
                    // done.
                    CMemoryReader reader(batch.b.data(), int32_t(batch.b.size()));
                    EXPECT_EQ(takeLines(e->receiveData(reader)), Lines{});
                    // The exchange groups by time stamp: nine records at three different times
                    // give 3, not 9.
                    EXPECT_EQ(e->pending().count(), 3);
                }
            },
        },
        {
            "ui:level-meter-listener",
            {},
            {"audio-channels-list-update", "group-per-channel-list-update", "release-child-bridged", "update-timer"},
            [](UIParamClassRecordsTest& t, CObject* u) -> CObject* {
                // A level meter base under a root view, its listener made
                // before the base's initChilds collects it.
                CObject* view =
                    t.make(u, "ui:view", "meter-view",
                           {{"is-root-view", "true"}, {"palette", "Default"}, {"width", "100"}, {"height", "100"}});
                // Built step by step, as in the state switch row, so that the listener can be
                // added between createChildren and initChilds.
                CObject* base = nullptr;
                EXPECT_EQ(takeLines(view->addChild(base, "ui:level-meter-base", "meter", false)), Lines{});
                // The attributes are set before init, so the base has them from its first step on.
                EXPECT_EQ(takeLines(base->setAttr("combo-mode", "sum", false)), Lines{});
                EXPECT_EQ(takeLines(base->setAttr("group-selector", "ui.groupsel", false)), Lines{});
                EXPECT_EQ(takeLines(base->init()), Lines{});
                EXPECT_EQ(takeLines(base->createChildren()), Lines{});
                // The band count of 1 given here is what the check of the made object finds again,
                // while a fresh listener reports 0.
                CObject* listener = t.make(base, "ui:level-meter-listener", "listener",
                                           {{"viz-name", "m"},
                                            {"timer-tag", "core:timer"},
                                            {"inactive-timeout", "0.250"},
                                            {"group-selector", "ui.groupsel"},
                                            {"init-band-count", "1"}});
                // The base collects its listeners in this step. Run before the listener was made,
                // it would find none, and the listener would keep the index -1 of a fresh one.
                EXPECT_EQ(takeLines(base->initChilds()), Lines{});
                return listener;
            },
            nullptr, // its handlers fail only through the owner's update
            nullptr,
            nullptr,
            [](UIParamClassRecordsTest&, CObject* made, CObject* fresh) {
                auto* l = dynamic_cast<CLevelMeterListener*>(fresh);
                ASSERT_NE(l, nullptr);
                EXPECT_EQ(l->owner(), nullptr);
                EXPECT_EQ(l->ownerIndex(), -1);
                EXPECT_EQ(l->channelCount(), 0);
                EXPECT_EQ(l->bandCount(), 0);
                EXPECT_EQ(l->restValue(), 0.0);
                EXPECT_EQ(l->inactiveTimeout(), 0.0);
                EXPECT_EQ(l->initBandCount(), 0);
                EXPECT_FALSE(l->isFrozen());
                EXPECT_FALSE(l->isBandCountFixed());
                EXPECT_TRUE(l->vizName().isEmpty());
                EXPECT_EQ(l->updateTimer(), nullptr);
                EXPECT_FALSE(l->isRegistered());
                // The made one: registered at the document's exchange, with
                // its timer, collected by the base and reset to one band.
                auto* m = static_cast<CLevelMeterListener*>(made);
                EXPECT_TRUE(m->isRegistered());
                ASSERT_NE(m->updateTimer(), nullptr);
                // The first listener the base collected, so index 0.
                EXPECT_EQ(m->ownerIndex(), 0);
                EXPECT_EQ(m->bandCount(), 1);
                // The three events are run directly and must succeed one after another on the same
                // listener; no timer has to fire for the check.
                EXPECT_EQ(takeLines(made->runEventNoArgs("update-timer")), Lines{});
                EXPECT_EQ(takeLines(made->runEventNoArgs("audio-channels-list-update")), Lines{});
                EXPECT_EQ(takeLines(made->runEventNoArgs("group-per-channel-list-update")), Lines{});
            },
        },
        {
            "ui:control-array",
            viewNamesWith(true, {"element", "selected-object"}),
            viewNamesWith(false, {"object-title-list-update", "object-value-list-update", "set-object-value-by-string",
                                  "toggle-default-value"}),
            [](UIParamClassRecordsTest& t, CObject* u) -> CObject* {
                // An array whose items cannot be made, over an empty title
                // list: no items until the list has entries.
                CObject* view =
                    t.make(u, "ui:view", "array-view",
                           {{"is-root-view", "true"}, {"palette", "Default"}, {"width", "100"}, {"height", "100"}});
                // Made before the array, which is given its path. While this list is empty the
                // array makes no item, so the unknown item tag causes no error yet.
                t.make(u, "ui:value-list-manual", "array-titles");
                return t.make(view, "ui:control-array", "arr",
                              {{"object-tag", "no-such-item"},
                               {"object-title-list", "ui.array-titles"},
                               {"interface-client", "ui.interface-client"}});
            },
            [](CObject* made) {
                // Looked up by path, because the row hands over only the array. The cast fits
                // since this row made the object with a value list tag.
                auto* titles = static_cast<CValueList*>(made->resolvePath("ui.array-titles"));
                CStringPtrArray one;
                one.add(CString("x"));
                // Whatever this call reports is dropped. The error to be checked is the one from
                // the event below, which tries to make an item for the one entry.
                titles->setValues(one).drop();
                return made->runEventNoArgs("object-title-list-update");
            },
            "Sources/UI/CControlArray( 346 ) // ui.array-view.arr",
            "Sources/UI/CControlArray( 73 )",
            [](UIParamClassRecordsTest&, CObject* made, CObject* fresh) {
                auto* a = dynamic_cast<CControlArray*>(fresh);
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(a->itemCount(), 0);
                EXPECT_EQ(a->element(), 0);
                EXPECT_EQ(a->selectedObject(), -1);
                EXPECT_FALSE(a->isAttrMode());
                EXPECT_EQ(a->countParam(), nullptr);
                EXPECT_EQ(a->selectedObjectParam(), nullptr);
                EXPECT_EQ(a->valuesParam(), nullptr);
                EXPECT_EQ(a->savedValues().count(), 0);
                EXPECT_EQ(a->undoGroup().undoId(), -1);
                EXPECT_EQ(a->valueListLink().owner(), nullptr);
                EXPECT_FALSE(a->isRegistrationMode());
                // The item could not be made, and the failed attempt leaves none behind in the
                // count.
                EXPECT_EQ(static_cast<CControlArray*>(made)->itemCount(), 0);
            },
        },
        {
            "ui:readout",
            textViewNamesWith(true, {"element"}),
            textViewNamesWith(false, {}),
            [](UIParamClassRecordsTest& t, CObject* u) -> CObject* {
                // A plain read-out: no bridge, no shared attribute.
                CObject* view =
                    t.make(u, "ui:view", "readout-view",
                           {{"is-root-view", "true"}, {"palette", "Default"}, {"width", "100"}, {"height", "100"}});
                // Without a bridge or a shared attribute there is no parameter to show, so the
                // setters have nothing to fail on and the row gives no failing operation.
                return t.make(view, "ui:readout", "ro", {{"value-list-manual-tag", "ui:value-list-manual"}});
            },
            nullptr, // no operation of the record fails for a plain read-out
            "",
            "",
            [](UIParamClassRecordsTest&, CObject* made, CObject* fresh) {
                auto* r = dynamic_cast<CReadOut*>(fresh);
                ASSERT_NE(r, nullptr);
                EXPECT_EQ(r->element(), 0);
                EXPECT_EQ(r->uiParam(), nullptr);
                EXPECT_EQ(r->controller(), nullptr);
                EXPECT_FALSE(r->hasSharedAttribute());
                EXPECT_TRUE(r->valueText().isEmpty());
                // Without a UI parameter the element stays -1.
                auto* plain = static_cast<CReadOut*>(made);
                // Differs from the 0 of a fresh read-out: the life cycle without a parameter
                // brought it to -1. Setting "3" is then accepted without an error and changes
                // nothing.
                EXPECT_EQ(plain->element(), -1);
                EXPECT_EQ(takeLines(made->setAttr("element", "3", true)), Lines{});
                EXPECT_EQ(plain->element(), -1);
            },
        },
        {
            "ui:control-surface",
            viewNamesWith(true, {"is-crosshair-shown", "is-slider-mode", "ui-style-shadow-hidden", "update-fps"}),
            viewNamesWith(false, {"auto-scroll-timer", "copy-group", "min-max-update", "reset", "sel-next", "sel-prev",
                                  "toggle-freeform-drawing", "unhold-timer", "update-timer"}),
            [](UIParamClassRecordsTest& t, CObject* u) -> CObject* {
                CObject* view =
                    t.make(u, "ui:view", "surface-view",
                           {{"is-root-view", "true"}, {"palette", "Default"}, {"width", "100"}, {"height", "50"}});
                // The surface gets a client, a timer tag and a rate, as the layer row's surface
                // does.
                return t.make(view, "ui:control-surface", "cs",
                              {{"interface-client", "ui.interface-client"},
                               {"timer-tag", "core:timer"},
                               {"update-fps", "15"},
                               {"temp-point-filter-mode", "-1"}});
            },
            nullptr, // its handlers fail only through later operations
            nullptr,
            nullptr,
            [](UIParamClassRecordsTest&, CObject* made, CObject* fresh) {
                auto* s = dynamic_cast<CControlSurface*>(fresh);
                ASSERT_NE(s, nullptr);
                EXPECT_EQ(s->layers().count(), 0);
                EXPECT_EQ(s->activeLayer(), 0);
                EXPECT_EQ(s->currentPoint(), CControlSurfaceStructs::PointRef::none());
                EXPECT_EQ(s->pendingCurrentPoint(), CControlSurfaceStructs::PointRef::none());
                EXPECT_FALSE(s->isSliderMode());
                EXPECT_FALSE(s->isSimpleXyParamMode());
                EXPECT_EQ(s->maxPointNumberShown(), 0);
                EXPECT_EQ(s->pointLabels().count(), 0);
                EXPECT_EQ(s->segments().count(), 0);
                // The made one: its plot never narrower than 0.001 and its
                // auto-scroll timer made from the tag.
                auto* m = static_cast<CControlSurface*>(made);
                // Only the lower bound is checked and no exact size. It keeps the plot from having
                // a width or height of zero.
                EXPECT_GE(m->plotWidth(), 0.001);
                EXPECT_GE(m->plotHeight(), 0.001);
                EXPECT_NE(m->autoScrollTimer(), nullptr);
            },
        },
        {
            "ui:control-surface-layer",
            {"base-point-num", "color", "color-swatch", "freeform-drawing-distance-threshold",
             "freeform-drawing-point-count", "is-balanced", "is-drag-segments", "is-editable", "is-fixed-x",
             "is-fixed-y", "is-hidden", "is-sorted", "is-vertical", "kind", "linked-layer", "min-distance", "min-max-x",
             "min-max-y", "min-max-y-alt"},
            {"release-child-bridged"},
            [](UIParamClassRecordsTest& t, CObject* u) -> CObject* {
                CObject* view =
                    t.make(u, "ui:view", "layer-view",
                           {{"is-root-view", "true"}, {"palette", "Default"}, {"width", "100"}, {"height", "50"}});
                // A layer needs a surface as its parent; a fresh one without it reports index -1
                // and a null surface.
                CObject* surface = t.make(view, "ui:control-surface", "cs",
                                          {{"interface-client", "ui.interface-client"},
                                           {"timer-tag", "core:timer"},
                                           {"update-fps", "15"},
                                           {"temp-point-filter-mode", "-1"}});
                return t.make(surface, "ui:control-surface-layer", "group",
                              {{"point-count", "1"}, {"is-balanced", "true"}});
            },
            [](CObject* made) { return made->setAttr("min-max-x", "ui.nothing", true); },
            "Sources/UI/Controls/CControlSurfaceLayer( 338 ) // ui.layer-view.cs.group",
            "Sources/UI/Controls/CControlSurfaceLayer( 20 )",
            [](UIParamClassRecordsTest&, CObject* made, CObject* fresh) {
                auto* l = dynamic_cast<CControlSurfaceLayer*>(fresh);
                ASSERT_NE(l, nullptr);
                EXPECT_EQ(l->layerIndex(), -1);
                EXPECT_EQ(l->surface(), nullptr);
                EXPECT_EQ(l->countParam(), nullptr);
                EXPECT_EQ(l->pointTemplate().numberBase, 49);
                EXPECT_EQ(l->pointTemplate().colorIndex, 0);
                EXPECT_EQ(l->pointTemplate().filterMode, 0);
                EXPECT_FALSE(l->pointTemplate().isFixedX);
                EXPECT_FALSE(l->pointTemplate().isFixedY);
                // The made one: its record in the surface, one balanced point.
                auto* m = static_cast<CControlSurfaceLayer*>(made);
                ASSERT_NE(m->surface(), nullptr);
                // The first layer on its surface, so index 0, which is also the position asked for
                // in the next line.
                EXPECT_EQ(m->layerIndex(), 0);
                const auto* r = m->surface()->layerAt(0);
                ASSERT_NE(r, nullptr);
                EXPECT_EQ(r->pointCount, 1);
                // With a single point, balancing puts it at 0.5.
                EXPECT_EQ(r->points[0].y, 0.5);
            },
        },
        {
            "ui:ui-param-controller",
            viewNamesWith(true, {"update-fps"}),
            viewNamesWith(false, {"advance-scale", "finish-scale", "scale", "start-scale", "update-timer"}),
            [](UIParamClassRecordsTest& t, CObject* u) -> CObject* {
                CObject* view =
                    t.make(u, "ui:view", "pc-view",
                           {{"is-root-view", "true"}, {"palette", "Default"}, {"width", "100"}, {"height", "100"}});
                // Made without a timer tag, so it has no update timer until the failing step asks
                // for one.
                return t.make(view, "ui:ui-param-controller", "pc");
            },
            [](CObject* made) {
                // A timer tag that names nothing.
                made->setAttr("timer-tag", "no-such-timer-tag", true).drop();
                // Setting a rate needs a timer, which cannot be made from the unknown tag. This is
                // the error that is checked; the outcome of setting the tag itself is dropped
                // above.
                return made->setAttr("update-fps", "15", true);
            },
            "Sources/UI/Controls/CUIParamController( 350 ) // ui.pc-view.pc",
            "Sources/UI/Controls/CUIParamController( 207 )",
            [](UIParamClassRecordsTest&, CObject* made, CObject* fresh) {
                auto* c = dynamic_cast<CUIParamController*>(fresh);
                ASSERT_NE(c, nullptr);
                EXPECT_EQ(c->dragPrecision(), 0.0);
                EXPECT_EQ(c->pivot(), 0.0);
                EXPECT_EQ(c->dragMode(), 0);
                EXPECT_TRUE(c->pendingValues().isEmpty());
                EXPECT_EQ(c->startValues().count(), 0);
                EXPECT_EQ(c->elementOffset(), 0);
                EXPECT_FALSE(c->isAxisZero());
                EXPECT_FALSE(c->isChangeOpen());
                EXPECT_FALSE(c->isDragActive());
                EXPECT_FALSE(c->isCursorConfined());
                EXPECT_FALSE(c->isGroupLinkEnabled());
                EXPECT_FALSE(c->isSecondComponent());
                EXPECT_FALSE(c->useFirstElementReset());
                EXPECT_EQ(c->master(), nullptr);
                EXPECT_EQ(c->activeGroups().count(), 0);
                EXPECT_EQ(c->updateTimer(), nullptr);
                // The failed step left no timer behind, so the made controller is still like a
                // fresh one in this respect.
                EXPECT_EQ(static_cast<CUIParamController*>(made)->updateTimer(), nullptr);
            },
        },
        {
            "ui:knob",
            viewNamesWith(true, {"element"}),
            viewNamesWith(false, {}),
            [](UIParamClassRecordsTest& t, CObject* u) -> CObject* {
                // The document's composite knob; its "knob-base" is the knob.
                CObject* view =
                    t.make(u, "ui:view", "knob-view",
                           {{"is-root-view", "true"}, {"palette", "Default"}, {"width", "100"}, {"height", "100"}});
                CObject* composite = t.make(view, "knob", "gain");
                // A composite that could not be made gives null here, and the loop's assertion
                // then reports it, where a direct call would crash.
                return composite ? composite->findChild("knob-base") : nullptr;
            },
            nullptr,
            "",
            "",
            [](UIParamClassRecordsTest&, CObject* made, CObject* fresh) {
                auto* k = dynamic_cast<CKnob*>(fresh);
                ASSERT_NE(k, nullptr);
                EXPECT_EQ(k->centerX(), 0.0);
                EXPECT_EQ(k->centerY(), 0.0);
                EXPECT_EQ(k->dragMode(), 0);
                EXPECT_EQ(k->colorIndex(), 0);
                EXPECT_EQ(k->value(), 0.0);
                EXPECT_EQ(k->innerRadiusPx(), 0.0);
                EXPECT_EQ(k->outerRadiusPx(), 0.0);
                EXPECT_EQ(k->rangeFirst(), 0);
                // First 0 and last -1 describe an empty range, since the last index lies before
                // the first.
                EXPECT_EQ(k->rangeLast(), -1);
                EXPECT_EQ(k->element(), 0);
                EXPECT_FALSE(k->isLinkInversed());
                EXPECT_FALSE(k->isMultiChangeShown());
                EXPECT_FALSE(k->isLinkDragActive());
                EXPECT_EQ(k->linkedKnobs().count(), 0);
                EXPECT_EQ(k->uiParam(), nullptr);
                EXPECT_EQ(k->controller(), nullptr);
                // "element": the same value does nothing; -1 disables.
                auto* knob = static_cast<CKnob*>(made);
                EXPECT_EQ(takeLines(made->setAttr("element", "0", true)), Lines{});
                // -1 means no element. It is accepted without an error, and the knob answers by
                // disabling itself.
                EXPECT_EQ(takeLines(made->setAttr("element", "-1", true)), Lines{});
                EXPECT_TRUE(knob->isDisabled());
            },
        },
        {
            "ui:knob-labels",
            viewNamesWith(true, {}),
            viewNamesWith(false, {"scale-values-change"}),
            [](UIParamClassRecordsTest& t, CObject* u) -> CObject* {
                // Labels whose tag makes no text view.
                CObject* view =
                    t.make(u, "ui:view", "kl-view",
                           {{"is-root-view", "true"}, {"palette", "Default"}, {"width", "100"}, {"height", "100"}});
                // The tag is valid and makes an object, but a plain view and not a text view. The
                // mismatch shows only when a label is made, so the creation here still succeeds.
                CObject* labels = t.make(view, "ui:knob-labels", "kl", {{"knob-labels-label-tag", "ui:view"}});
                // Added below the labels while still empty. With no values there is no label to
                // make yet.
                t.make(labels, "ui:value-list-manual", "scale");
                t.takeLogged();
                return labels;
            },
            [](CObject* made) {
                auto* list = static_cast<CValueList*>(made->findChild("scale"));
                CStringPtrArray one;
                one.add(CString("0"));
                // Gives the scale its first value and drops any error from that call, as the error
                // to check is the one from the event below.
                list->setValues(one).drop();
                // Runs anything the change has queued before the event is run by hand, so the
                // error returned belongs to that direct call.
                platform::Dispatcher::current().pump();
                return made->runEventNoArgs("scale-values-change");
            },
            "Sources/UI/Controls/CKnobLabels( 76 ) // ui.kl-view.kl",
            "Sources/UI/Controls/CKnobLabels( 130 )",
            [](UIParamClassRecordsTest&, CObject*, CObject* fresh) {
                auto* k = dynamic_cast<CKnobLabels*>(fresh);
                ASSERT_NE(k, nullptr);
                EXPECT_EQ(k->labels().count(), 0);
                EXPECT_EQ(k->labelRadius(), 0.0);
                EXPECT_EQ(k->labelWidth(), 0.0);
                EXPECT_EQ(k->labelHeight(), 0.0);
                EXPECT_EQ(k->scaleLink().owner(), nullptr);
            },
        },
        {
            "ui:selector-eq-curve",
            viewNamesWith(true, {"active-button"}),
            viewNamesWith(false, {"button-cancelled-r", "button-enter", "button-exit", "button-pressed-r",
                                  "button-released", "button-released-r", "button-xbutton", "copy-curve",
                                  "ready-signal", "rebuild-buttons", "reset-curve", "update-dropdown-list"}),
            [](UIParamClassRecordsTest& t, CObject* u) -> CObject* {
                // A curve row over a list of active groups, no bridges; its
                // copy-to list is made before its initChilds looks for it.
                CObject* view =
                    t.make(u, "ui:view", "eq-view",
                           {{"is-root-view", "true"}, {"palette", "Default"}, {"width", "100"}, {"height", "20"}});
                // Made first, since the selector is given its path. It starts empty and gets its
                // malformed entry only in the failing step.
                t.make(u, "ui:value-list-manual", "eq-groups");
                CObject* sel = nullptr;
                EXPECT_EQ(takeLines(view->addChild(sel, CString("ui:selector-eq-curve"), CString("sel"), false)),
                          Lines{});
                CAttrList attributes;
                attributes.setText("active-group-list", "ui.eq-groups");
                // Split at the spaces this is five items. They make two whole pairs and one item
                // without a partner, which is why the check below finds 2 export targets.
                attributes.setText("export-index-to", "^ a ^ b ^");
                // Set between addChild and init, the place where make() would have handed them
                // over, so that init sees both.
                EXPECT_EQ(takeLines(sel->setAttributes(attributes, false)), Lines{});
                EXPECT_EQ(takeLines(sel->init()), Lines{});
                EXPECT_EQ(takeLines(sel->createChildren()), Lines{});
                t.make(sel, "ui:value-list-manual", "copy-to-list");
                EXPECT_EQ(takeLines(sel->initChilds()), Lines{});
                return sel;
            },
            [](CObject* made) {
                // A group entry without ';'.
                auto* groups = static_cast<CValueList*>(made->resolvePath("ui.eq-groups"));
                CStringPtrArray one;
                // The entry has no ';' and so cannot be split as the selector expects. The list
                // itself takes any text, and the error appears when the selector reads it.
                one.add(CString("G1"));
                groups->setValues(one).drop();
                return made->runEventNoArgs("update-dropdown-list");
            },
            "Sources/UI/Controls/CSelectorEQCurve( 480 ) // ui.eq-view.sel",
            "Sources/UI/Controls/CSelectorEQCurve( 72 )",
            [](UIParamClassRecordsTest&, CObject* made, CObject* fresh) {
                auto* s = dynamic_cast<CSelectorEQCurve*>(fresh);
                ASSERT_NE(s, nullptr);
                EXPECT_EQ(s->activeIndex(), -2);
                EXPECT_FALSE(s->titlesPending());
                EXPECT_EQ(s->curveBridges().count(), 0);
                EXPECT_EQ(s->curveRecords().count(), 0);
                EXPECT_EQ(s->exportTargets().count(), 0);
                EXPECT_EQ(s->selectedCurveReg(), -1);
                EXPECT_EQ(s->underlayCurveReg(), -1);
                EXPECT_FALSE(s->isRegistrationMode());
                EXPECT_TRUE(s->companionName("target-ui-param").isEmpty());
                // The made one: two registrations, an export pair per two
                // items, no parameter bound so no parameter to hand out.
                auto* m = static_cast<CSelectorEQCurve*>(made);
                EXPECT_TRUE(m->isRegistrationMode());
                // Registration numbers are given in order from 0, so these two values also fix the
                // order: the selected curve first, the underlay second. A fresh selector has -1
                // for both.
                EXPECT_EQ(m->selectedCurveReg(), 0);
                EXPECT_EQ(m->underlayCurveReg(), 1);
                EXPECT_EQ(m->exportTargets().count(), 2);
                EXPECT_EQ(m->getUIParam(0), nullptr);
                EXPECT_NE(m->copyToList(), nullptr);
            },
        },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tag);
        // Taken from the registry the start-up filled and not built here, so the row also checks
        // that the tag is registered.
        const CCreatorEntry* entry = creatorRegistry().find(row.tag);
        // This ends the whole test and not only the row, so rows after an unregistered tag are not
        // run.
        ASSERT_NE(entry, nullptr);
        Lines attributes, events;
        // Collected in the record's own order and compared as a whole list, so a missing name, an
        // extra one or a different order fails.
        for (auto it = entry->record->attrHandlers().begin(); !it.atEnd(); it.next())
            attributes.push_back(text(it->key));
        for (auto it = entry->record->eventHandlers().begin(); !it.atEnd(); it.next())
            events.push_back(text(it->key));
        EXPECT_EQ(attributes, row.attributes);
        EXPECT_EQ(events, row.events);
        // Compared by function pointer: the record must still carry CObject's own handler for this
        // event and not one of its class.
        EXPECT_EQ(entry->record->findEventHandler("release-child-bridged")->handlerWithArgs,
                  &CObject::onReleaseChildBridged);

        CObject* made = row.make(*this, ui);
        ASSERT_NE(made, nullptr);
        // An event the class does not handle.
        Lines error = takeLines(made->runEventNoArgs("no-such-event"));
        // Fatal, because the next line reads the first element.
        ASSERT_FALSE(error.empty());
        EXPECT_EQ(error[0], "Unknown event 'no-such-event'.");
        // A failing operation: its own line, then the record's header line.
        if (row.fail) {
            // Runs after the unknown event, on the same object. The assignment replaces the lines
            // of that event.
            error = takeLines(row.fail(made));
            bool found = false;
            // Written as i + 1 < size so that an empty error ends the loop at once, where size() -
            // 1 would wrap round to a huge number. It also keeps error[i + 1] in range: with three
            // lines, i takes 0 and 1. An own line at the very end has no header line after it and
            // does not count as found.
            for (size_t i = 0; i + 1 < error.size(); ++i)
                if (error[i] == row.ownLine) {
                    EXPECT_EQ(error[i + 1], row.headerLine);
                    found = true;
                }
            // Prints the whole error, so a changed number or path can be read off the message
            // directly.
            EXPECT_TRUE(found) << ::testing::PrintToString(error);
        }

        // Called without a parent, attributes or life cycle steps, so what the checks see is the
        // state the creator leaves. Nothing else owns the object, so the loop releases it.
        CObject* fresh = entry->creator(entry->record);
        // An ASSERT inside the row's lambda returns only from that lambda, so the fresh object is
        // still released and the next row still runs.
        row.defaults(*this, made, fresh);
        CObject::releaseTree(fresh);
    }
}

// Unlike make(), the creation here asks for the template. The values read afterwards are therefore
// those of the loaded document and not those of the creator.
TEST_F(UIParamClassRecordsTest, TheProductTemplateMakesAnUnboundUIParameter) {
    // Checked first: without the template the creation below would have nothing to take its
    // attributes from.
    ASSERT_TRUE(ui->findTemplate("ui:ui-param"));
    CObject* owner = make(ui, "test:record-owner", "owner");
    CUIParam* p = nullptr;
    Lines error = takeLines(owner->createChild(p, CString("ui:ui-param"), CString("p"), true));
    EXPECT_EQ(error, Lines{});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bridge(), nullptr);
    // With no bridge and not in simple mode the parameter has nothing to be active for. The second
    // parameter below differs only in that mode and is active.
    EXPECT_FALSE(p->refreshActivity());
    EXPECT_EQ(p->element(), 0);
    EXPECT_FALSE(p->isSimpleAttr());
    EXPECT_FALSE(p->isUpdateOnAnyGroup());
    // (The document reader drops empty and "false" attributes, so only the
    // others arrive as written.)
    EXPECT_EQ(text(p->getAttr("simple-def-value")), "0");
    // These come from the template, as text. The second half of the test shows the same range as
    // numbers, from 0.0 to 1.0.
    EXPECT_EQ(text(p->getAttr("simple-min-value")), "0");
    EXPECT_EQ(text(p->getAttr("simple-max-value")), "1");

    // In simple mode the template's range applies.
    CAttrList pending;
    pending.setText("is-simple-attr", "true");
    CUIParam* simple = nullptr;
    // The pending attributes are combined with the template: the mode comes from the list and the
    // range from the template.
    error = takeLines(owner->createChild(simple, CString("ui:ui-param"), CString("s"), true, &pending));
    EXPECT_EQ(error, Lines{});
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(simple->getMaxValue(0), 1.0);
    EXPECT_EQ(simple->getMinValue(0), 0.0);
    EXPECT_TRUE(simple->refreshActivity());
}

TEST_F(UIParamClassRecordsTest, TheProductDocumentHoldsTheEditorsGroupSelector) {
    // The selector is found and not made here: it belongs to the loaded document. The cast gives
    // null both for a missing object and for another class.
    auto* s = dynamic_cast<CParamGroupSelector*>(ui->resolvePath("ui.groupsel"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(text(s->getAttr("interface-client")), "ui.interface-client");
    EXPECT_EQ(text(s->getAttr("active-groups-list")), ".active-groups-list");
    EXPECT_EQ(s->currentIndex(), 0);
    EXPECT_EQ(s->requestedIndex(), 0);
    // It registers parameters although this test has not bound any yet, as the selector made in
    // the table does.
    EXPECT_TRUE(s->isRegistrationMode());
    // UI parameters that name it follow its selections.
    CObject* owner = make(ui, "test:record-owner", "owner");
    CAttrList pending;
    pending.setText("group-selector", "ui.groupsel");
    CUIParam* p = nullptr;
    EXPECT_EQ(takeLines(owner->createChild(p, CString("ui:ui-param"), CString("p"), true, &pending)), Lines{});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(takeLines(s->selectGroup(2)), Lines{});
    // Read directly after selectGroup without a pump, so the parameter must follow the selection
    // within that call.
    EXPECT_EQ(p->group(), 2);
}

TEST_F(UIParamClassRecordsTest, TheDefaultDisablingRuleSetsTheViewCarriersDisabledState) {
    auto* view = dynamic_cast<HandlerView*>(
        make(ui, "test:handler-view", "view", {{"is-root-view", "true"}, {"width", "100"}, {"height", "100"}}));
    ASSERT_NE(view, nullptr);
    // Drops what making the view logged, so the "mouse-exit" counted below comes from the
    // disabling.
    heard().clear();
    // The call returns the position of the registration, 0 and then 1. The names begin with a dot
    // and are meant below the view, where ".p" is created next and ".missing" is not.
    EXPECT_EQ(view->registerUIParam(".p", true), 0);
    EXPECT_EQ(view->registerUIParam(".missing", true), 1);
    CAttrList pending;
    // A shared attribute makes the parameter active without a bridge, so the missing one is all
    // that can disable the view.
    pending.setText("shared-attribute", "ui.global-data.tablet-mode");
    CUIParam* p = nullptr;
    // Creating the parameter is enough: it reports to the view, which then weighs both
    // registrations. The test calls no check itself before it finds the view disabled.
    EXPECT_EQ(takeLines(view->createChild(p, CString("ui:ui-param"), CString("p"), true, &pending)), Lines{});
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isActive());
    EXPECT_FALSE(view->isActive());
    EXPECT_TRUE(view->isDisabled());
    // A single entry, so the view went from enabled to disabled once, however often it was
    // notified on the way.
    EXPECT_EQ(heard(), Lines{"mouse-exit"});
    view->ignoreUnbound();
    // The flag alone changes nothing until the rule runs again. This time ".missing" is left out,
    // ".p" is active, and the view is enabled again.
    EXPECT_EQ(takeLines(view->checkUIParamActivity()), Lines{});
    EXPECT_TRUE(view->isActive());
    EXPECT_FALSE(view->isDisabled());

    // An override is asked and the view's own state is left alone.
    auto* own = dynamic_cast<OwnRuleView*>(
        make(ui, "test:own-rule-view", "own", {{"is-root-view", "true"}, {"width", "100"}, {"height", "100"}}));
    ASSERT_NE(own, nullptr);
    // The only registration has no parameter behind it, so the rule asks for the disabled state,
    // and the override logs it as "asked 1".
    own->registerUIParam(".missing", true);
    heard().clear();
    EXPECT_EQ(takeLines(own->checkUIParamActivity()), Lines{});
    EXPECT_EQ(heard(), Lines{"asked 1"});
    EXPECT_FALSE(own->isDisabled());
}

// Follows one value through the whole circle: from the shared attribute into the parameter, from a
// write back to the store, and through the store's announcement into the parameter again. The last
// part repeats this while updates are held.
TEST_F(UIParamClassRecordsTest, SharedAttributeModeSavesAndReadsBackThroughTheBinding) {
    CObject* owner = make(ui, "test:record-owner", "owner");
    heard().clear();
    // The product's template, with the attributes a document gives it.
    CAttrList pending;
    // Says where the value is stored. The next attribute is the binding that reads it back, and
    // both name the same attribute of the same object, so they must be kept in step.
    pending.setText("shared-attribute", "ui.global-data.drag-precision");
    pending.setText("shared-attribute-value", "{*/ui.global-data.drag-precision drag-precision}");
    CUIParam* p = nullptr;
    EXPECT_EQ(takeLines(owner->createChild(p, CString("ui:ui-param"), CString("p"), true, &pending)), Lines{});
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->sharedAttribute(), nullptr);
    EXPECT_TRUE(p->isActive());
    EXPECT_EQ(text(p->textValue()), "0.8");
    // The count is 1 for the argument 5 as well: a shared attribute holds a single value.
    EXPECT_EQ(p->getElementCount(5), 1);
    double out[4] = {};
    // The result is read through the returned pointer. The text "0.8" comes out as the number 0.8,
    // without any scaling.
    EXPECT_EQ(p->getNormValue(out, 0, -1)[0], 0.8);
    // The queued handler's update, then initChilds'.
    EXPECT_EQ(heard(), (Lines{"handle 0+0", "handle 0+0"}));

    // A write saves the text; the value comes back through the store's
    // announcement and the binding.
    heard().clear();
    const double v[4] = {0.25};
    p->setNormValue(0, v, -1);
    // The announcement of the store comes through the dispatcher, so the new text is compared only
    // after a pump.
    platform::Dispatcher::current().pump();
    // The write stores the number with four decimals, so 0.25 reads "0.2500". The default above
    // stays "0.8", because it was never written by the parameter.
    EXPECT_EQ(text(p->textValue()), "0.2500");
    EXPECT_EQ(heard(), Lines{"handle 0+0"});
    // While held, the new value only marks the whole parameter.
    heard().clear();
    // Must come before the reset: holding stops the notice to the owner, not the change of the
    // value.
    p->holdUpdates();
    p->resetValue(0, true, false, -1, -1); // the shared attribute's default
    platform::Dispatcher::current().pump();
    // The value is already new while the owner has heard nothing, so code that reads the parameter
    // during a hold sees the later value.
    EXPECT_EQ(text(p->textValue()), "0.8");
    EXPECT_EQ(heard(), Lines{});
    // Hands out what was marked during the hold, as one update of the whole parameter.
    EXPECT_EQ(takeLines(p->flushUpdates()), Lines{});
    EXPECT_EQ(heard(), Lines{"handle 0+0"});
}

// The array is asked for two items made from the product's button template. The test then looks at
// the second one, index 1, because an index of 0 could not be told from a default.
TEST_F(UIParamClassRecordsTest, TheProductButtonItemBindsItsButtonToTheItem) {
    ASSERT_TRUE(ui->findTemplate("ui:control-array-buttons-item"));
    // The item's right-click command needs the button to be a view.
    const CCreatorEntry* buttonEntry = creatorRegistry().find("ui:button-base");
    ASSERT_NE(buttonEntry, nullptr);
    // A button is made only to see which class the tag gives, and released again before the test
    // decides whether to go on.
    CObject* probe = buttonEntry->creator(buttonEntry->record);
    const bool buttonIsView = dynamic_cast<CView*>(probe) != nullptr;
    CObject::releaseTree(probe);
    if (!buttonIsView)
        GTEST_SKIP() << "ui:button-base makes no view yet";
    CObject* view = make(ui, "ui:view", "array-view",
                         {{"is-root-view", "true"}, {"palette", "Default"}, {"width", "100"}, {"height", "100"}});
    auto* list = static_cast<CValueList*>(make(ui, "ui:value-list-manual", "array-values"));
    CStringPtrArray texts;
    texts.add(CString("In 1"));
    texts.add(CString("In 2"));
    // Filled before the array is made, so the titles are there when its items look them up.
    ASSERT_EQ(list->setValues(texts), nullptr);
    // In attribute mode the items take their value from "object-value" and need no bridge. The
    // value 1 selects the second text of the list, and so the button's title is "In 2".
    auto* a = dynamic_cast<CControlArray*>(make(view, "ui:control-array", "arr",
                                                {{"object-tag", "ui:control-array-buttons-item"},
                                                 {"object-count", "2"},
                                                 {"is-attr-mode", "true"},
                                                 {"object-value", "1"},
                                                 {"dynlist-value-list-tag", "ui:dynlist-value-list"},
                                                 {"object-value-list", "ui.array-values"}}));
    ASSERT_NE(a, nullptr);
    // Fatal, since item(1) below needs a second item.
    ASSERT_EQ(a->itemCount(), 2);
    CObject* button = a->item(1)->findChild("button");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(text(button->getAttr("title")), "In 2");
    // The pop-up list belongs to the array and not to the item, which the path shows: it ends
    // directly below "arr".
    EXPECT_EQ(text(button->getAttr("item-list")), "ui.array-view.arr.dynlist-value-list");
    // The pop-up's source names the item's element.
    EXPECT_EQ(button->getIntAttr("object-index"), 1);
    // The right click's argument is the item's index; its target the array.
    CObject* params = button->findChild("toggle-params");
    ASSERT_NE(params, nullptr);
    // The first child of the parameters holds the argument, and it equals the index used in
    // item(1).
    EXPECT_EQ(text(params->child(0)->getAttr("value")), "1");
    CObject* command = nullptr;
    // The button may have several commands, so the one for the right click is chosen by its event
    // name. If two matched, the last would be taken.
    for (CObject* child : button->children())
        if (text(child->getAttr("on-event")) == "mouse-release-r")
            command = child;
    ASSERT_NE(command, nullptr);
    // The target is resolved from the button and the arguments, in the next line, from the command
    // itself, so the paths in the template are written relative to different objects.
    EXPECT_EQ(button->resolvePath(command->getAttr("run-event-target")), a);
    EXPECT_EQ(command->resolvePath(command->getAttr("run-event-params")), params);
    // The title follows the item's value title.
    a->setStage(CObject::kStageBuilt);
    CAttrList args;
    // The text is looked up among the list's entries. "In 1" is the first, so the value goes from
    // 1 to 0 and the title from "In 2" to "In 1".
    args.setText("string", "In 1");
    EXPECT_EQ(takeLines(a->runEvent("set-object-value-by-string", &args)), Lines{});
    EXPECT_EQ(text(button->getAttr("title")), "In 1");
}

} // namespace
} // namespace brm::ui_param_class_records_test
