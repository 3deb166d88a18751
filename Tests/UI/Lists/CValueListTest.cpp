// The manual value list: entries read from a compiled editor document (the
// cases of ValueListDoc.xml as one table), the separator cut, rebuilds that
// change nothing, the capacity, setValues, the class record and its trail
// lines, failing listeners and a failing subclass, and the product
// document's template.
#include "UI/Params/CValueList.h"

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

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_value_list_test {
namespace {

using namespace brm;
namespace fs = std::filesystem;

// The text as UTF-8 (16-bit units below U+D800 are enough here).
std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i) {
        const uint32_t c = s.at(i);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

CString fromUtf8(const std::string& s) {
    CString out;
    out.fromUtf8(s.c_str());
    return out;
}

std::vector<std::string> lines(const CError& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->count(); ++i)
        out.push_back(text(*list->at(i)));
    return out;
}

// The lines of an error that do not come from the framework core: the
// message, the test's and this class's positions.
std::vector<std::string> ownLines(const CError& list) {
    std::vector<std::string> out;
    for (const std::string& line : lines(list))
        if (line.rfind("Sources/Core/", 0) != 0)
            out.push_back(line);
    return out;
}

std::vector<std::string> texts(const CStringPtrArray& array) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < array.count(); ++i)
        out.push_back(array.at(i) ? text(*array.at(i)) : "<null>");
    return out;
}

CStringPtrArray& fill(CStringPtrArray& array, const std::vector<std::string>& items) {
    array.deleteAll();
    for (const std::string& item : items)
        array.add(fromUtf8(item));
    return array;
}

// --- Test classes --------------------------------------------------------------------

// What the recorder heard: "<sender>:<event>", in order.
std::vector<std::string>& heard() {
    static std::vector<std::string> h;
    return h;
}
// An event the recorder fails on (empty: none).
std::string& failOn() {
    static std::string f;
    return f;
}

// Listens, from its init, to "value-list-ready" and "values-changed" of every
// object named in its attribute "senders" (full names, blank-separated).
struct Recorder : CObject {
    CError init() override {
        if (CError error = CObject::init())
            return error;
        CStringPtrArray names;
        getAttr("senders").split(names, ' ', true);
        for (int32_t i = 0; i < names.count(); ++i) {
            listenObject(*names.at(i), "value-list-ready", "record");
            listenObject(*names.at(i), "values-changed", "record");
        }
        return nullptr;
    }
    static CError record(CObject*, CAttrList* args) {
        const std::string event = text(args->getText("event-name"));
        heard().push_back(text(args->getText("sender")) + ":" + event);
        if (event == failOn())
            return makeError(nullptr, "Tests/UI/Recorder", 1, CString::empty(), "@id recorder failed");
        return nullptr;
    }
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        CEventHandlerEntry& e = record->eventHandlerAt("record");
        e.handlerWithArgs = &Recorder::record;
        e.takesArguments = 1;
    }
};

CError probeFailure(const char* what) {
    return makeError(nullptr, "Tests/UI/ProbeList", 1, CString::empty(), (std::string("@id ") + what).c_str());
}

// A value list that counts and can fail its own entries, and can fail its
// two handler slots, to show what the class record and the rebuild do.
struct ProbeList : CValueList {
    int ownCalls = 0;
    bool failOwn = false;
    bool failHandlers = false;
    std::vector<std::string> own; // appended by addOwnValues

    CError addOwnValues(CStringPtrArray& values) override {
        ++ownCalls;
        if (failOwn)
            return probeFailure("own failed");
        for (const std::string& item : own)
            values.add(fromUtf8(item));
        return CValueList::addOwnValues(values);
    }
    CError attrMaxCapacity(CAttrValue* value) override {
        return failHandlers ? probeFailure("attrMaxCapacity") : CValueList::attrMaxCapacity(value);
    }
    CError onUpdateValues(CAttrList* args) override {
        return failHandlers ? probeFailure("onUpdateValues") : CValueList::onUpdateValues(args);
    }
};

CObjectClassRecord* ownRecord(void (*registration)(CObjectClassRecord*)) {
    auto* record = new CObjectClassRecord();
    registration(record);
    return record;
}
CObjectClassRecord* recorderRecord() {
    static CObjectClassRecord* r = ownRecord(&Recorder::registerEvents);
    return r;
}
CObjectClassRecord* probeRecord() {
    static CObjectClassRecord* r = ownRecord(&CValueList::registerEvents);
    return r;
}

// --- Fixture -------------------------------------------------------------------------

// The product's start-up (the real creators and class records), the test
// document and the test tags registered, and private application-data stores
// for the shared attributes of the product document.
class ValueListTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    std::vector<CObject*> editors;

    void SetUp() override {
        heard().clear();
        failOn().clear();
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-value-list-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(CObject::registerCreator("test:value-list-recorder", &createObjectOf<Recorder>, recorderRecord()),
                  nullptr);
        ASSERT_EQ(CObject::registerCreator("test:probe-value-list", &createObjectOf<ProbeList>, probeRecord()),
                  nullptr);
        platform::Dispatcher::current().pump();
    }
    void TearDown() override {
        for (CObject* editor : editors)
            CObject::releaseTree(editor);
        library.stop();
    }

    CObject* openEditor(const char* document) {
        CObject* root = nullptr;
        // The product's document joins a plug-in tree, as in an open editor.
        CError e = std::strcmp(document, "UserInterface.xml") == 0
                       ? library.loadEditorDocument(root)
                       : CApplication::instance()->initRootObject(root, CString(document));
        EXPECT_EQ(e, nullptr) << (e ? lines(e)[0] : "");
        e.drop();
        if (root)
            editors.push_back(root);
        return root;
    }
    static CValueList* list(CObject* editor, const char* name) {
        return dynamic_cast<CValueList*>(editor->resolvePath(CString((std::string("ui.") + name).c_str())));
    }
    // A list made by tag under "ui" of the editor, through its whole life
    // cycle, with the recorder listening to it.
    template <class T = CValueList>
    T* make(CObject* editor, const char* tag, const char* name,
            const std::vector<std::pair<const char*, const char*>>& attributes = {}) {
        CObject* ui = editor->resolvePath("ui");
        CObject* recorder = editor->resolvePath("ui.rec");
        if (recorder) {
            recorder->listenObject(CString((std::string("ui.") + name).c_str()), "value-list-ready", "record");
            recorder->listenObject(CString((std::string("ui.") + name).c_str()), "values-changed", "record");
        }
        CAttrList list;
        for (const auto& [key, value] : attributes)
            list.setText(key, value);
        T* made = nullptr;
        CError e = ui->createChild(made, CString(tag), CString(name), false, nullptr, &list);
        EXPECT_EQ(e, nullptr) << (e ? lines(e)[0] : "");
        e.drop();
        return made;
    }
    std::vector<std::string> loggedErrors() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < log.count(); ++i)
            if (text(log.line(i)).find("Sources/") != std::string::npos)
                out.push_back(text(log.line(i)));
        return out;
    }
};

// --- Document entries ----------------------------------------------------------------

TEST_F(ValueListTest, DocumentListsBuildCutAndAnnounceTheirEntries) {
    CObject* editor = openEditor("ValueListDoc.xml");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(loggedErrors(), std::vector<std::string>{});

    struct Case {
        const char* name;
        std::vector<std::string> values;
        std::vector<std::string> titles; // empty: the values
        int32_t leadCount;
    };
    const Case cases[] = {
        {"empty", {}, {}, 0},
        {"lead", {"---", "A"}, {}, 1},
        {"capped", {"---", "x", "y"}, {}, 1},
        {"para-child", {"80%", "100%", "125%"}, {}, 0},
        {"para-text", {"Head", "tail"}, {}, 0},
        {"br", {"a[BR]b"}, {}, 0},
        {"markup", {"[B]Remove filter[/B]"}, {}, 0},
        {"nested", {"pre-P", "c[BR]Q", "d", "tail"}, {}, 0},
        {"other", {"last"}, {}, 0},
        {"manual", {"80%", "100%", "125%"}, {}, 3},
        {"sep", {"Left;3", "a;b;7", ";5", "abc"}, {"Left", "a;b", "", "abc"}, 0},
        {"sep2", {"x::1", "a:b", "p::q::r", ":", "a:::b"}, {"x", "a:b", "p::q", ":", "a:"}, 0},
        {"wide", {"Ωmega;2", "Ω"}, {"Ωmega", "Ω"}, 0},
    };
    std::vector<std::string> expectedEvents;
    for (const Case& c : cases) {
        CValueList* l = list(editor, c.name);
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_EQ(texts(l->values()), c.values) << c.name;
        EXPECT_EQ(texts(l->titles()), c.titles.empty() ? c.values : c.titles) << c.name;
        EXPECT_EQ(l->leadCount(), c.leadCount) << c.name;
        // Every list announces its first build once, after its lists are
        // stored; an empty first build changes nothing.
        const std::string sender = std::string("ui.") + c.name;
        if (!c.values.empty())
            expectedEvents.push_back(sender + ":values-changed");
        expectedEvents.push_back(sender + ":value-list-ready");
    }
    EXPECT_EQ(heard(), expectedEvents);

    // The attributes as read.
    EXPECT_EQ(list(editor, "capped")->maxCapacity(), 2);
    EXPECT_TRUE(list(editor, "capped")->addEmptyValue());
    EXPECT_TRUE(list(editor, "manual")->addManualItems());
    EXPECT_EQ(text(list(editor, "sep2")->separatorChar()), "::");
    EXPECT_TRUE(list(editor, "wide")->titles().at(0)->isWide());

    // The line break has no class: it is a plain object, with its log line.
    bool brLogged = false;
    for (int32_t i = 0; i < log.count(); ++i)
        brLogged |= text(log.line(i)).find("Creating CObject \"textview-br\" (tag \"ui:textview-br\")") == 0;
    EXPECT_TRUE(brLogged);
}

TEST_F(ValueListTest, TheSeparatorIsFoundWholeByCharacterValue) {
    struct Case {
        std::string textUtf8;
        std::string separatorUtf8;
        int32_t expected;
    };
    const Case cases[] = {
        {"Left;3", ";", 4},
        {"a;b;7", ";", 3},
        {";5", ";", 0},
        {"abc", ";", -1},
        {"", ";", -1},
        {"abc", "", -1},
        {"ab", "abc", -1}, // longer than the text
        {"abc", "abc", 0},
        {"x::1", "::", 1},
        {"a:::b", "::", 2},
        {"a:b", "::", -1},
        {"Ωa;1", ";", 2}, // 16-bit text, 8-bit separator
        {"a;1", "š", -1}, // U+0161: its low byte is 'a', which must not match
        {"banana", "a\xC5\xA1", -1},
        {"xaš1", "aš", 1}, // 16-bit separator in 16-bit text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CValueList::findLastSeparator(fromUtf8(c.textUtf8), fromUtf8(c.separatorUtf8)), c.expected)
            << "\"" << c.textUtf8 << "\" / \"" << c.separatorUtf8 << "\"";
    }
    // The same 8-bit text against the same separator stored 16-bit.
    CString wideSep(";");
    wideSep.makeWide();
    EXPECT_EQ(CValueList::findLastSeparator(CString("a;b"), wideSep), 1);
}

// --- Rebuilds --------------------------------------------------------------------------

TEST_F(ValueListTest, RebuildsSendOnlyWhatChangedAndTheCapacityCutsOwnEntriesOnly) {
    CObject* editor = openEditor("ValueListDoc.xml");
    ASSERT_NE(editor, nullptr);
    heard().clear();

    // An identical rebuild stores and sends nothing.
    CValueList* capped = list(editor, "capped");
    const CString* before = capped->values().at(1);
    EXPECT_EQ(capped->runEventNoArgs("update-values"), nullptr);
    EXPECT_EQ(capped->values().at(1), before) << "the stored strings stay";
    EXPECT_EQ(heard(), std::vector<std::string>{});

    struct Step {
        const char* capacity;
        std::vector<std::string> values;
        bool changed;
    };
    const Step steps[] = {
        {"2", {"---", "x", "y"}, false}, // the value already stored
        {"1", {"---", "x"}, true},
        {"3", {"---", "x", "y", "z"}, true},
        {"4", {"---", "x", "y", "z"}, false}, // not padded
        {"0", {"---", "x", "y", "z"}, false},
        {"-5", {"---", "x", "y", "z"}, false},          // no limit
        {"abc", {"---", "x", "y", "z"}, false},         // no integer: 0
        {"99999999999", {"---", "x", "y", "z"}, false}, // wraps to a large positive limit
        {"#1", {"---", "x"}, true},
        {"2147483647", {"---", "x", "y", "z"}, true}, // the lead count plus this does not overflow
    };
    for (const Step& s : steps) {
        heard().clear();
        EXPECT_EQ(capped->setAttr("max-capacity", s.capacity, true), nullptr) << s.capacity;
        EXPECT_EQ(texts(capped->values()), s.values) << s.capacity;
        EXPECT_EQ(capped->leadCount(), 1);
        EXPECT_EQ(heard(),
                  s.changed ? std::vector<std::string>{"ui.capped:values-changed"} : std::vector<std::string>{})
            << s.capacity;
    }

    // Manual items lead: a capacity never cuts them, and they come once.
    CValueList* manual = list(editor, "manual");
    EXPECT_EQ(manual->setAttr("max-capacity", "1", true), nullptr);
    EXPECT_EQ(manual->runEventNoArgs("update-values"), nullptr);
    EXPECT_EQ(texts(manual->values()), (std::vector<std::string>{"80%", "100%", "125%"}));

    // Setting the capacity to its value does not rebuild; another value
    // rebuilds once; a rebuild on "update-values" calls the hook once.
    ProbeList* probe = make<ProbeList>(editor, "test:probe-value-list", "probe", {{"max-capacity", "2"}});
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->ownCalls, 1) << "only the first rebuild in initChilds";
    EXPECT_EQ(probe->maxCapacity(), 2);
    EXPECT_EQ(probe->setAttr("max-capacity", "2", true), nullptr);
    EXPECT_EQ(probe->ownCalls, 1);
    EXPECT_EQ(probe->setAttr("max-capacity", "3", true), nullptr);
    EXPECT_EQ(probe->ownCalls, 2);
    EXPECT_EQ(probe->runEventNoArgs("update-values"), nullptr);
    EXPECT_EQ(probe->ownCalls, 3);
}

TEST_F(ValueListTest, SetValuesStoresWholeTextsInBothListsAndAlwaysAnnounces) {
    CObject* editor = openEditor("ValueListDoc.xml");
    ASSERT_NE(editor, nullptr);
    CValueList* sep = list(editor, "sep");
    heard().clear();

    CStringPtrArray given;
    fill(given, {"Left;3", "Ωmega;2", ""});
    given.CPtrArray<CString>::add(nullptr);
    EXPECT_EQ(sep->setValues(given), nullptr);
    const std::vector<std::string> whole{"Left;3", "Ωmega;2", "", ""};
    EXPECT_EQ(texts(sep->values()), whole);
    EXPECT_EQ(texts(sep->titles()), whole);
    EXPECT_NE(sep->values().at(0), given.at(0)) << "copies";
    EXPECT_NE(sep->titles().at(0), sep->values().at(0)) << "each list owns its strings";
    // The same texts again: still announced.
    EXPECT_EQ(sep->setValues(given), nullptr);
    // The list's own arrays as the source.
    EXPECT_EQ(sep->setValues(sep->values()), nullptr);
    EXPECT_EQ(texts(sep->titles()), whole);
    EXPECT_EQ(heard(), std::vector<std::string>(3, "ui.sep:values-changed"));

    // A rebuild restores the document's entries with their titles.
    heard().clear();
    EXPECT_EQ(sep->runEventNoArgs("update-values"), nullptr);
    EXPECT_EQ(texts(sep->titles()), (std::vector<std::string>{"Left", "a;b", "", "abc"}));
    EXPECT_EQ(heard(), std::vector<std::string>{"ui.sep:values-changed"});

    // An empty array empties both lists.
    EXPECT_EQ(sep->setValues(CStringPtrArray()), nullptr);
    EXPECT_EQ(sep->values().count(), 0);
    EXPECT_EQ(sep->titles().count(), 0);
}

// --- Failures -----------------------------------------------------------------------------

TEST_F(ValueListTest, AFailingListenerGetsTheTrailAndTheNewListsStayStored) {
    CObject* editor = openEditor("ValueListDoc.xml");
    ASSERT_NE(editor, nullptr);
    CValueList* capped = list(editor, "capped");
    failOn() = "values-changed";

    CStringPtrArray given;
    CError e = capped->setValues(fill(given, {"n;1"}));
    EXPECT_EQ(ownLines(e), (std::vector<std::string>{"recorder failed", "Tests/UI/Recorder( 1 )",
                                                     "Sources/UI/CValueList( 242 ) // ui.capped"}));
    EXPECT_EQ(lines(e).back(), "Sources/UI/CValueList( 242 ) // ui.capped");
    e.drop();
    EXPECT_EQ(texts(capped->values()), std::vector<std::string>{"n;1"});
    EXPECT_EQ(texts(capped->titles()), std::vector<std::string>{"n;1"});

    // A rebuild through the class record: the operation's line, then the
    // entry's header line, then the object core's.
    e = capped->runEventNoArgs("update-values");
    EXPECT_EQ(ownLines(e), (std::vector<std::string>{"recorder failed", "Tests/UI/Recorder( 1 )",
                                                     "Sources/UI/CValueList( 214 ) // ui.capped",
                                                     "Sources/UI/CValueList( 108 ) // ui.capped",
                                                     "Sources/UI/Controls/../CValueList( 44 )"}));
    e.drop();
    EXPECT_EQ(texts(capped->values()), (std::vector<std::string>{"---", "x", "y"}));

    // A new capacity: its handler's lines.
    e = capped->setAttr("max-capacity", "1", true);
    EXPECT_EQ(ownLines(e), (std::vector<std::string>{
                               "recorder failed", "Tests/UI/Recorder( 1 )", "Sources/UI/CValueList( 214 ) // ui.capped",
                               "Sources/UI/CValueList( 97 ) // ui.capped", "Sources/UI/Controls/../CValueList( 38 )"}));
    e.drop();
    EXPECT_EQ(texts(capped->values()), (std::vector<std::string>{"---", "x"}));

    // "value-list-ready" failing ends initChilds with its line.
    failOn() = "value-list-ready";
    CObject* ui = editor->resolvePath("ui");
    editor->resolvePath("ui.rec")->listenObject("ui.late", "value-list-ready", "record");
    CValueList* late = nullptr;
    e = ui->createChild(late, CString("ui:value-list-manual"), CString("late"), false);
    EXPECT_EQ(ownLines(e), (std::vector<std::string>{"recorder failed", "Tests/UI/Recorder( 1 )",
                                                     "Sources/UI/CValueList( 80 ) // ui.late"}));
    e.drop();
}

TEST_F(ValueListTest, AFailingOwnEntryStepLeavesTheListsAsTheyWere) {
    CObject* editor = openEditor("ValueListDoc.xml");
    ASSERT_NE(editor, nullptr);
    ProbeList* probe = make<ProbeList>(editor, "test:probe-value-list", "probe", {{"add-empty-value", "true"}});
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(texts(probe->values()), std::vector<std::string>{"---"});
    probe->own = {"o1;1", "o2;2"};
    CStringPtrArray given;
    EXPECT_EQ(probe->setValues(fill(given, {"kept"})), nullptr);
    heard().clear();

    probe->failOwn = true;
    CError e = probe->runEventNoArgs("update-values");
    EXPECT_EQ(ownLines(e), (std::vector<std::string>{
                               "own failed", "Tests/UI/ProbeList( 1 )", "Sources/UI/CValueList( 171 ) // ui.probe",
                               "Sources/UI/CValueList( 108 ) // ui.probe", "Sources/UI/Controls/../CValueList( 44 )"}));
    e.drop();
    EXPECT_EQ(texts(probe->values()), std::vector<std::string>{"kept"});
    EXPECT_EQ(texts(probe->titles()), std::vector<std::string>{"kept"});
    EXPECT_EQ(probe->leadCount(), 1);
    EXPECT_EQ(heard(), std::vector<std::string>{});

    // Once it works again the own entries follow the lead entry.
    probe->failOwn = false;
    EXPECT_EQ(probe->runEventNoArgs("update-values"), nullptr);
    EXPECT_EQ(texts(probe->values()), (std::vector<std::string>{"---", "o1;1", "o2;2"}));
    EXPECT_EQ(heard(), std::vector<std::string>{"ui.probe:values-changed"});
}

// --- Class record and templates ------------------------------------------------------------

TEST_F(ValueListTest, TheRecordBindsTheCapacityAndTheUpdateEventToTheVirtualSlots) {
    const CCreatorEntry* entry = creatorRegistry().find("ui:value-list-manual");
    ASSERT_NE(entry, nullptr);
    CObject* made = entry->creator(entry->record);
    EXPECT_NE(dynamic_cast<CValueList*>(made), nullptr);
    CObject::releaseTree(made);

    const CObjectClassRecord* records[] = {entry->record, probeRecord()};
    for (const CObjectClassRecord* record : records) {
        std::vector<std::string> events, attributes;
        for (auto it = record->eventHandlers().begin(); !it.atEnd(); it.next())
            events.push_back(text(it->key));
        for (auto it = record->attrHandlers().begin(); !it.atEnd(); it.next())
            attributes.push_back(text(it->key));
        EXPECT_EQ(events, (std::vector<std::string>{"release-child-bridged", "update-values"}));
        EXPECT_EQ(attributes, std::vector<std::string>{"max-capacity"});
        EXPECT_EQ(record->findEventHandler("release-child-bridged")->handlerWithArgs, &CObject::onReleaseChildBridged);
        EXPECT_EQ(record->findEventHandler("update-values")->takesArguments, 1);
    }

    // The entries reach the overridden slots and add the header line, with
    // neither message nor context.
    CObject* editor = openEditor("ValueListDoc.xml");
    ASSERT_NE(editor, nullptr);
    ProbeList* probe = make<ProbeList>(editor, "test:probe-value-list", "probe");
    ASSERT_NE(probe, nullptr);
    probe->failHandlers = true;
    CError e = probe->setAttr("max-capacity", "5", true);
    std::vector<std::string> got = lines(e);
    e.drop();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], "attrMaxCapacity");
    EXPECT_EQ(got[2], "Sources/UI/Controls/../CValueList( 38 )");
    e = probe->runEventNoArgs("update-values");
    got = lines(e);
    e.drop();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], "onUpdateValues");
    EXPECT_EQ(got[2], "Sources/UI/Controls/../CValueList( 44 )");
}

TEST_F(ValueListTest, TheProductTemplateMakesAnEmptyManualListThatOwnersFill) {
    CObject* editor = openEditor("UserInterface.xml");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(loggedErrors(), std::vector<std::string>{});
    CObject* ui = editor->resolvePath("ui");
    ASSERT_NE(ui, nullptr);
    ASSERT_TRUE(ui->findTemplate("ui:value-list-manual"));

    CValueList* tabs = nullptr;
    CError e = ui->createChild(tabs, CString("ui:value-list-manual"), CString("tabs"), true);
    EXPECT_EQ(e, nullptr) << (e ? lines(e)[0] : "");
    e.drop();
    ASSERT_NE(tabs, nullptr);
    EXPECT_FALSE(tabs->addEmptyValue());
    EXPECT_FALSE(tabs->addManualItems());
    EXPECT_EQ(tabs->maxCapacity(), 0);
    EXPECT_EQ(tabs->getIntAttr("max-capacity"), 0);
    EXPECT_TRUE(tabs->separatorChar().isEmpty());
    EXPECT_EQ(tabs->values().count(), 0);

    CStringPtrArray given;
    EXPECT_EQ(tabs->setValues(fill(given, {"Main", "Side;chain"})), nullptr);
    EXPECT_EQ(texts(tabs->titles()), (std::vector<std::string>{"Main", "Side;chain"}));

    // Attributes applied after the template's take over.
    CAttrList pending;
    pending.setText("add-empty-value", "true");
    pending.setText("separator-char", ";");
    CValueList* other = nullptr;
    e = ui->createChild(other, CString("ui:value-list-manual"), CString("other"), true, &pending);
    EXPECT_EQ(e, nullptr);
    e.drop();
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->addEmptyValue());
    EXPECT_EQ(text(other->separatorChar()), ";");
    EXPECT_EQ(texts(other->values()), std::vector<std::string>{"---"});
}

} // namespace
} // namespace c_value_list_test
