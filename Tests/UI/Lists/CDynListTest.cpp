// The dynamic lists: the value-list list and bindList, the preset list over
// a recording interface client and private application-data stores, and the
// what's-new list over hand-made trees and the product's shared tree.
//
// Every fixture runs the product's start-up (the real creators and class
// records). Expected texts, values and request bytes are written by hand
// from the list layouts and the message layouts; the stores live in a
// temporary folder, and the test pumps the dispatcher to deliver the store's
// announcements.
#include "UI/Lists/CDynList.h"
#include "UI/Lists/CDynListPresets.h"
#include "UI/Lists/CDynListValueList.h"
#include "UI/Lists/CDynListWhatsNew.h"

#include "App/AppStartup.h"
#include "Audio/Link/CAudioInterface.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Application/CSystem.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CFactoryTable.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Text/CDebugLog.h"
#include "Platform/Dispatcher.h"
#include "UI/Params/CValueList.h"

#include "../AudioLinkTestSupport.h"
#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brm::c_dyn_list_test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Bytes = test::Bytes;
using Commands = std::vector<std::vector<uint8_t>>;
using test::registerWithRecord;
using test::takeLines;
using test::text;

void pump() { platform::Dispatcher::current().pump(); }

/// An editor-side connector that keeps every command it is given.
class RecordingConnector : public CAudioInterfaceClientConnector {
public:
    Commands sent;
    bool sendClientData(CBuffer& block) override {
        // The bytes are copied, since the block belongs to the caller. Tests then compare whole
        // commands byte by byte.
        sent.emplace_back(block.data(), block.data() + block.size());
        return true;
    }
};

/// An owner that binds a list and counts its event "list-update".
class BindOwner : public CObject {
public:
    CTargetListened<CDynListObject*> link;
    int updates = 0;
    // The base handlers are registered first, so the class keeps what every object answers to and
    // adds one event. The handler's cast relies on this record being used only with the creator of
    // BindOwner.
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        CEventHandlerEntry& e = record->eventHandlerAt(CString("list-update"));
        e.handlerWithArgs = [](CObject* o, CAttrList*) -> CError {
            ++static_cast<BindOwner*>(o)->updates;
            return nullptr;
        };
        e.takesArguments = 1;
    }
};

/// The texts of one list, and the records the fill left in the cache.
Lines itemsOf(CDynList& list, int32_t listId) {
    CStringPtrArray texts;
    // Calls the fill directly and not through getItems, so the texts and the cache records are the
    // work of the fill alone.
    list.fillItems(listId, texts);
    Lines out;
    for (int32_t i = 0; i < texts.count(); ++i)
        out.push_back(text(*texts[i]));
    return out;
}

using Records = std::vector<std::pair<bool, int32_t>>; // unavailable, value
Records recordsOf(const CDynList& list, int32_t listId) {
    // The item indices are not returned, only the records in the order of the map. An unknown list
    // and a list with an empty entry both give an empty result, so tests that care about the
    // difference look at itemCache().count().
    Records out;
    const auto* entry = list.itemCache().find(listId);
    if (!entry)
        return out;
    for (auto it = entry->value.begin(); !it.atEnd(); ++it)
        out.emplace_back(it->value.unavailable, it->value.value);
    return out;
}

/// The product's start-up with private stores in a temporary folder.
class DynListTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::DataFolders folders;
    // Roots of the trees that TearDown releases. A test that releases a root itself must also take
    // it out of this list, or it would be released twice.
    std::vector<CObject*> trees;
    test::EditorPluginTree plugin;

    void SetUp() override {
        // Starts from an unloaded library, whatever ran before in the process. The log sink, the
        // error presenter and the private stores are in place before the library attaches, so
        // start-up already uses them.
        unloadLibrary();
        setDebugLogSink(&log);
        setFatalErrorPresenter(&test::dropPresented);
        ASSERT_NO_FATAL_FAILURE(folders.make("/tmp/brm-dynlist-XXXXXX"));
        useStores("first");
        installStartupServices(productResources());
        ASSERT_TRUE(libraryAttach());
        // The test tags are added after the attach, next to the product's own creators, so that
        // documents and trees can mix both kinds.
        registerWithRecord("test:recording-connector", &createObjectOf<RecordingConnector>,
                           &CAudioInterfaceClientConnector::registerEvents);
        registerWithRecord("test:interface-client", &createObjectOf<CAudioInterfaceClient>,
                           &CAudioInterfaceClient::registerEvents);
        registerWithRecord("test:ui-event-bridge", &CStdEventBridge::create, &CObject::registerEvents);
        registerWithRecord("test:bind-owner", &createObjectOf<BindOwner>, &BindOwner::registerEvents);
        pump();
    }
    void TearDown() override {
        // The trees go first, while the library, the stores and the log sink still exist. The pump
        // then works off the events that releasing them left queued. The stores are destroyed only
        // after the library is unloaded, and the folders are restored after that.
        for (CObject* tree : trees)
            CObject::releaseTree(tree);
        pump();
        plugin.release();
        unloadLibrary();
        CLocalData::destroyInstance();
        CGlobalData::destroyInstance();
        folders.restore();
        setFatalErrorPresenter(nullptr);
        setDebugLogSink(nullptr);
    }

    /// Fresh, empty stores below `name`.
    void useStores(const std::string& name) {
        // Both store singletons are destroyed before the folder changes, so that neither goes on
        // working with the previous folder; the next instance() call is made with the new one.
        CLocalData::destroyInstance();
        CGlobalData::destroyInstance();
        test::DataFolders::point(folders.folder / name);
    }

    static CObject* add(CObject* parent, const char* name, const char* tag) {
        // Only creates and attaches the child. Unlike make(), it passes no attributes and runs no
        // init, so callers that need them do those steps themselves.
        CObject* child = nullptr;
        Lines error = takeLines(parent->addChild(child, CString(tag), CString(name), false));
        EXPECT_EQ(error, Lines{});
        return child;
    }

    /// A new tree: root, event bridge "ui", a recording connector and the
    /// client "ui.interface-client" (client number `number`).
    struct Editor {
        CObject* root = nullptr;
        CObject* ui = nullptr;
        RecordingConnector* connector = nullptr;
        CAudioInterfaceClient* client = nullptr;
        // Swapping leaves the connector's list empty, so each call returns just the commands sent
        // since the previous one.
        Commands take() {
            Commands out;
            out.swap(connector->sent);
            return out;
        }
    };
    Editor openEditor(uint32_t number) {
        Editor e;
        e.root = new CObject();
        e.root->setUpRoot();
        e.root->setNotifyServer(new CNotifyServer());
        // The root is listed for release before anything else is built, so a failure further down
        // still leaves it to TearDown.
        trees.push_back(e.root);
        e.ui = add(e.root, "ui", "test:ui-event-bridge");
        e.connector =
            static_cast<RecordingConnector*>(add(e.ui, "interface-client-connector", "test:recording-connector"));
        // The connector gets its number before the client is linked to it, because the ids the
        // client hands out are built from that number; firstId() computes the first of them.
        e.connector->setClientNumber(number);
        e.client = static_cast<CAudioInterfaceClient*>(add(e.ui, "interface-client", "test:interface-client"));
        EXPECT_EQ(takeLines(e.client->setAttr("client-connector", "^interface-client-connector", true)), Lines{});
        EXPECT_EQ(takeLines(e.client->init()), Lines{});
        // Whatever the client sent while starting is dropped, so the first take() of a test begins
        // with the commands of its own lists.
        e.connector->sent.clear();
        return e;
    }

    /// An object of a tag under `parent`, with attributes, through its whole
    /// life cycle.
    template <class T>
    static T* make(CObject* parent, const char* tag, const char* name,
                   const std::vector<std::pair<const char*, const char*>>& attributes = {}) {
        CAttrList list;
        for (const auto& [key, value] : attributes)
            list.setText(CString(key), CString(value));
        T* made = nullptr;
        // Applied after a template's own attributes.
        Lines error = takeLines(parent->createChild(made, CString(tag), CString(name), false, &list));
        EXPECT_EQ(error, Lines{});
        return made;
    }

    Lines logged() const {
        Lines out;
        for (int32_t i = 0; i < log.count(); ++i)
            out.push_back(text(log.line(i)));
        return out;
    }
    bool loggedContains(const std::string& piece) const {
        for (const std::string& line : logged())
            if (line.find(piece) != std::string::npos)
                return true;
        return false;
    }
};

// Empties the array, fills it and returns the same array, so one variable can be refilled inside
// the call that uses it.
CStringPtrArray& fill(CStringPtrArray& out, const Lines& texts) {
    out.deleteAll();
    for (const std::string& t : texts)
        out.add(CString(t.c_str()));
    return out;
}

// --- The value-list list ------------------------------------------------------------------

TEST_F(DynListTest, ValueListItemsTakeTheirValueAfterTheLastSeparatorOrTheirIndex) {
    Editor e = openEditor(1);
    struct Case {
        const char* separator;
        Lines entries;
        Lines titles;
        std::vector<int32_t> values;
    };
    // "0x10", "$20" and "#fF" are read as hexadecimal (16, 32, 255), while "007" is decimal 7.
    // "Mute" has no separator and "Off;x" no number, so they take their indices 2 and 3. In
    // "a;b;7" only the last separator splits. "big;4294967297" is item 5 but gets 1, because 2^32
    // + 1 wraps to 32 bits. With an empty separator nothing is split and every item takes its
    // index.
    const Case cases[] = {
        {";", {"Left;0x10", "Right;$20", "Mute", "Off;x"}, {"Left", "Right", "Mute", "Off"}, {16, 32, 2, 3}},
        {";",
         {";5", "a;", "a;b;7", "n;-0", "h;#fF", "big;4294967297", "d;007"},
         {"", "a", "a;b", "n", "h", "big", "d"},
         {5, 1, 7, 0, 255, 1, 7}},
        {"", {"a;1", "b"}, {"a;1", "b"}, {0, 1}},
        // Only the separator's first character is skipped: ":5" is no number.
        {"::", {"a::5", "b::x", "c"}, {"a", "b", "c"}, {0, 1, 2}},
    };
    // The objects of all cases stay under the same "ui" until the test ends, so each case needs
    // names of its own for its path to find the right value list.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.separator + std::string(" / ") + c.entries[0]);
        const std::string name = "values" + std::to_string(n++);
        auto* values = make<CValueList>(e.ui, "ui:value-list-manual", name.c_str(), {{"separator-char", c.separator}});
        ASSERT_NE(values, nullptr);
        CStringPtrArray given;
        ASSERT_EQ(values->setValues(fill(given, c.entries)), nullptr);
        const std::string listName = "list" + name;
        const std::string path = "ui." + name;
        auto* list =
            make<CDynListValueList>(e.ui, "ui:dynlist-value-list", listName.c_str(), {{"value-list", path.c_str()}});
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->valueListLink().stored(), values);
        Records expected;
        for (int32_t v : c.values)
            expected.emplace_back(false, v);
        // Any list identifier gives the same items, recorded under it.
        for (int32_t id : {0, 7, -1}) {
            EXPECT_EQ(itemsOf(*list, id), c.titles) << id;
            EXPECT_EQ(recordsOf(*list, id), expected) << id;
        }
        // One cache entry for each of the three identifiers asked for: 0, 7 and -1. Filling under
        // one identifier leaves the others alone.
        EXPECT_EQ(list->itemCache().count(), 3);
        EXPECT_FALSE(list->isItemNotAvailable(0, 0));
    }
}

TEST_F(DynListTest, TheInterfaceDefaultsAndTheUnavailableTestPrepareOnlyAnUnknownList) {
    Editor e = openEditor(1);
    auto* values = make<CValueList>(e.ui, "ui:value-list-manual", "values", {{"separator-char", ";"}});
    CStringPtrArray given;
    ASSERT_EQ(values->setValues(fill(given, {"a;4", "b"})), nullptr);
    auto* list = make<CDynListValueList>(e.ui, "ui:dynlist-value-list", "list", {{"value-list", "ui.values"}});
    ASSERT_NE(list, nullptr);
    // Parent -1 stands for the top level, which opens list 0. This list is flat, so any other
    // parent has no sub-list and answers -1.
    EXPECT_EQ(list->getSubList(-1, 0), 0);
    for (int32_t id : {0, 1, -2})
        EXPECT_EQ(list->getSubList(id, 0), -1) << id;
    EXPECT_EQ(list->getMarkedItem(0), -1);
    CAttrList args;
    // The array starts with a leftover argument to show that getItemArgs empties it and does not
    // merely add nothing.
    args.setInt(CString("stale"), 1);
    EXPECT_EQ(list->getItemArgs(0, 0, args), nullptr);
    EXPECT_EQ(args.count(), 0);

    // An unknown list is prepared (records, no texts kept); an item beyond
    // the list gets a default record.
    EXPECT_FALSE(list->isItemNotAvailable(3, 5));
    // The first two records come from the prepare: 4 from "a;4" and index 1 for "b". The third is
    // the default record for item 5 with value -1; it comes third because the records are read in
    // map order and items 2 to 4 have none.
    EXPECT_EQ(recordsOf(*list, 3), (Records{{false, 4}, {false, 1}, {false, -1}}));

    // A value list that is gone leaves the list without items: a prepare
    // records nothing, so nothing is unavailable.
    auto* orphan = make<CDynListValueList>(e.ui, "ui:dynlist-value-list", "orphan", {{"value-list", "ui.none"}});
    ASSERT_NE(orphan, nullptr);
    EXPECT_EQ(itemsOf(*orphan, 0), Lines{});
    EXPECT_FALSE(orphan->isItemNotAvailable(0, 0));
    // The query leaves no entry behind when the prepare made none, unlike the default record that
    // a known list gets above.
    EXPECT_EQ(orphan->itemCache().count(), 0);
    EXPECT_TRUE(loggedContains("Target object not found by attribute: value-list"));
}

TEST_F(DynListTest, BindListWrapsAValueListFollowsItAndReleasesItsStandInWhenBoundAgain) {
    CStringPtrArray given;

    // The product document's template stands in for the value list.
    CObject* editor = nullptr;
    ASSERT_EQ(takeLines(plugin.loadEditorDocument(editor)), Lines{});
    // Listed for release right away, since loadEditorDocument hands the tree to the test and the
    // assertions below may leave early.
    trees.push_back(editor);
    ASSERT_TRUE(editor->resolvePath("ui")->findTemplate(CString("ui:dynlist-value-list")));
    CObject* eui = editor->resolvePath("ui");
    auto* v2 = make<CValueList>(eui, "ui:value-list-manual", "values", {{"separator-char", ";"}});
    ASSERT_EQ(v2->setValues(fill(given, {"x;3", "y;9"})), nullptr);
    auto* owner =
        make<BindOwner>(eui, "test:bind-owner", "array",
                        {{"object-value-list", "ui.values"}, {"dynlist-value-list-tag", "ui:dynlist-value-list"}});
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(takeLines(CDynListValueList::bindList(owner, owner->link, CString("object-value-list"),
                                                    CString("list-update"))),
              Lines{});
    auto* made = dynamic_cast<CDynListValueList*>(owner->link.getOrNull());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parent(), owner);
    EXPECT_EQ(text(made->getAttr(CString("name"))), "dynlist-value-list");
    EXPECT_EQ(text(made->getAttr(CString("value-list"))), "ui.values");
    EXPECT_EQ(itemsOf(*made, 0), (Lines{"x", "y"}));
    EXPECT_EQ(recordsOf(*made, 0), (Records{{false, 3}, {false, 9}}));

    // A change of the value list reaches the owner's event.
    const int before = owner->updates;
    ASSERT_EQ(v2->setValues(fill(given, {"z;1"})), nullptr);
    EXPECT_EQ(owner->updates, before + 1);
    // The update has to empty the cache before the owner reacts, or look-ups would still answer
    // with the values 3 and 9 of the old entries.
    EXPECT_EQ(made->itemCache().count(), 0); // emptied by the update
    EXPECT_EQ(itemsOf(*made, 0), Lines{"z"});

    // Bound again to a dynamic list: linked directly, the stand-in released.
    auto* history = make<CDynListWhatsNew>(eui, "ui:dynlist-whats-new", "history");
    ASSERT_EQ(takeLines(owner->setAttr("object-value-list", "ui.history", true)), Lines{});
    ASSERT_EQ(takeLines(CDynListValueList::bindList(owner, owner->link, CString("object-value-list"),
                                                    CString("list-update"))),
              Lines{});
    EXPECT_EQ(owner->link.getOrNull(), history);
    EXPECT_EQ(owner->childCount(), 0);
    const int afterRebind = owner->updates;
    ASSERT_EQ(history->listUpdated(), nullptr);
    EXPECT_EQ(owner->updates, afterRebind + 1);
    ASSERT_EQ(v2->setValues(fill(given, {"w"})), nullptr);
    EXPECT_EQ(owner->updates, afterRebind + 1); // no longer follows the value list

    // A value list twice in a row: one stand-in at a time.
    ASSERT_EQ(takeLines(owner->setAttr("object-value-list", "ui.values", true)), Lines{});
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(takeLines(CDynListValueList::bindList(owner, owner->link, CString("object-value-list"),
                                                        CString("list-update"))),
                  Lines{});
    EXPECT_EQ(owner->childCount(), 1);

    // A path that names nothing leaves the link empty, without an error.
    ASSERT_EQ(takeLines(owner->setAttr("object-value-list", "ui.nothing", true)), Lines{});
    EXPECT_EQ(takeLines(CDynListValueList::bindList(owner, owner->link, CString("object-value-list"),
                                                    CString("list-update"))),
              Lines{});
    EXPECT_EQ(owner->link.getOrNull(), nullptr);
    EXPECT_EQ(owner->childCount(), 0);

    // Without a template name the stand-in cannot be made: an error with the
    // class's trail, and the link stays as it was.
    auto* bare = make<BindOwner>(eui, "test:bind-owner", "bare", {{"item-list", "ui.values"}});
    const Lines error =
        takeLines(CDynListValueList::bindList(bare, bare->link, CString("item-list"), CString("list-update")));
    ASSERT_FALSE(error.empty());
    EXPECT_NE(error.back().find("Sources/UI/CDynListValueList"), std::string::npos) << error.back();
    EXPECT_EQ(bare->link.owner(), nullptr);
    EXPECT_EQ(bare->childCount(), 0);
}

// --- The preset list ---------------------------------------------------------------------

/// A stored preset: full name, u32 item count, items (name, u32 length,
/// bytes) in ascending name order.
Bytes presetRecord(const std::string& name,
                   const std::vector<std::pair<std::string, std::vector<uint8_t>>>& items = {}) {
    Bytes b;
    // The items are written in the order given; nothing here sorts them, so the caller has to pass
    // them by ascending name.
    b.str(name).u32(uint32_t(items.size()));
    for (const auto& [key, bytes] : items)
        b.str(key).u32(uint32_t(bytes.size())).raw(bytes);
    return b;
}

Bytes bankRecord(const std::string& name, const std::vector<Bytes>& presets) {
    Bytes b;
    b.str(name).u32(uint32_t(presets.size()));
    for (const Bytes& p : presets)
        b.append(p);
    return b;
}

/// A side-chain routing item that maps channel 0 to 1 and 1 to 0.
std::vector<uint8_t> swappedSidechain() {
    return Bytes().str("audio.sc").u32(1).u32(1).u32(0).u32(1).u32(2).f64(1.0).f64(0.0).b;
}

// Built once and shared, so the preset put into the store and the preset expected in a command are
// the same bytes.
const Bytes& routingPreset() {
    static const Bytes p = presetRecord("MORV:Wide side", {{"sidechain", swappedSidechain()}});
    return p;
}

// The banks follow the two fixed entries of the bank menu, so "Mine" becomes list 3 and "Theirs"
// list 4. "MORV:Hard:er" carries a second colon to show that only the first prefix is cut off for
// display.
std::vector<uint8_t> twoBanks() {
    return Bytes()
        .u32(2)
        .append(bankRecord("Mine", {presetRecord("MORV:Soft"), presetRecord("Plain")}))
        .append(bankRecord("Theirs", {routingPreset(), presetRecord("MORV:Hard:er")}))
        .b;
}

bool saveBanks(const std::vector<uint8_t>& bytes, bool global = false, const char* item = "shared-banks") {
    CBuffer block;
    block.assign(bytes.data(), uint32_t(bytes.size()));
    // The casts give both branches the common base type that the conditional needs. A true result
    // means the bytes are stored; an open list learns of them only when the dispatcher is pumped.
    CApplicationData& store = global ? static_cast<CApplicationData&>(CGlobalData::instance())
                                     : static_cast<CApplicationData&>(CLocalData::instance());
    return store.save(CString(item), block, nullptr, CApplicationData::kKindPresetList);
}

std::vector<uint8_t> command(const char* name, uint32_t id, const std::vector<uint8_t>& tail = {}) {
    return Bytes().str(name).u32(id).raw(tail).b;
}

class DynListPresetsTest : public DynListTest {
protected:
    using Attrs = std::vector<std::pair<const char*, const char*>>;
    // The order of the entries matters: tests replace the registry as the first entry and the
    // client as the last one by position, so new attributes belong in between.
    static Attrs mainMenu() {
        return {{"param-registry", "plugin.param-registry"},
                {"store-name", "shared-banks"},
                {"is-show-banks", "true"},
                {"is-global-data", "false"},
                {"is-check-routing-compatibility", "false"},
                {"is-mid-side", "true"},
                {"is-sidechain", "false"},
                {"interface-client", "ui.interface-client"}};
    }
    static Attrs routingMenu() {
        return {{"param-registry", "plugin.param-registry-io"},
                {"store-name", "routing-presets"},
                {"is-show-banks", "false"},
                {"is-global-data", "true"},
                {"is-check-routing-compatibility", "true"},
                {"is-mid-side", "true"},
                {"is-sidechain", "false"},
                {"interface-client", "ui.interface-client"}};
    }
    static CDynListPresets* presets(Editor& e, const Attrs& attrs, const char* name = "dynlist-presets") {
        return make<CDynListPresets>(e.ui, "ui:dynlist-presets", name, attrs);
    }
    // The client number sits in the upper 16 bits and the running number below it, starting at 1.
    // Client 2 therefore gives 2 * 65536 + 1 = 131073.
    static uint32_t firstId(uint32_t number) { return (number << 16) + 1; }
    // A missing optional leaves the argument out of the event altogether. That is a different
    // input from passing -1, and the list treats a missing index as 0 but an index of -1 as no
    // item.
    static Lines activate(CDynListPresets* list, std::optional<int32_t> listId, std::optional<int32_t> index) {
        CAttrList args;
        if (listId)
            args.setInt(CString("list-id"), *listId);
        if (index)
            args.setInt(CString("index"), *index);
        return takeLines(list->runEvent(CString("activate-preset"), &args));
    }
    static void registryUpdate(CDynListPresets* list, bool factory, const Lines& names, int32_t current) {
        CStringPtrArray given;
        // Plays the audio side's answer by calling the handler directly. `factory` selects which
        // list is filled: list 2 when true, list 1 when false.
        list->onRegistryUpdate(factory, CString("MORV"), fill(given, names), current);
    }
};

TEST_F(DynListPresetsTest, WithBanksShownTheMenusListMarkAndActivateAsLaidOut) {
    // Saved before the list is made, so the banks are read when the list is created and no pump is
    // needed to see them.
    ASSERT_TRUE(saveBanks(twoBanks()));
    Editor e = openEditor(2);
    CDynListPresets* list = presets(e, mainMenu());
    ASSERT_NE(list, nullptr);
    const uint32_t id = firstId(2);
    EXPECT_EQ(list->registryListenerId(), int32_t(id));
    EXPECT_EQ(e.take(), Commands{Bytes().str("listen-registry").str("plugin.param-registry").u32(id).b});

    // Before the audio side answers, lists 1 and 2 are empty.
    EXPECT_EQ(itemsOf(*list, 1), Lines{});
    EXPECT_EQ(list->getMarkedItem(1), -1);
    registryUpdate(list, false, {"MORV:Init", "MORV:Glue", "Bare"}, 1);
    // The current index 0 given for the factory bank is ignored: getMarkedItem(2) stays -1 below,
    // and only the session list marks its program, item 1.
    registryUpdate(list, true, {"MORV:F1", "MORV:F2"}, 0);

    EXPECT_EQ(itemsOf(*list, 0), (Lines{"Session Bank", "Factory ROM", "Mine", "Theirs"}));
    EXPECT_EQ(itemsOf(*list, 1), (Lines{"Init", "Glue", "Bare"}));
    EXPECT_EQ(itemsOf(*list, 2), (Lines{"F1", "F2"}));
    EXPECT_EQ(itemsOf(*list, 3), (Lines{"Soft", "Plain"}));
    // No check here: the side-chain preset shows plainly.
    EXPECT_EQ(itemsOf(*list, 4), (Lines{"Wide side", "Hard:er"}));
    EXPECT_EQ(recordsOf(*list, 4), Records{});
    // Two fixed lists and two shared banks make 4 the last valid identifier. Beyond it the list
    // shows one unavailable item with the message, while any negative identifier is shown like
    // list 1.
    EXPECT_EQ(itemsOf(*list, 5), Lines{"Invalid list identifier 5"});
    EXPECT_TRUE(list->isItemNotAvailable(5, 0));
    EXPECT_EQ(itemsOf(*list, INT32_MAX), Lines{"Invalid list identifier 2147483647"});
    EXPECT_EQ(itemsOf(*list, -5), (Lines{"Init", "Glue", "Bare"}));

    EXPECT_EQ(list->getMarkedItem(1), 1);
    EXPECT_EQ(list->getMarkedItem(2), -1);
    EXPECT_EQ(list->getMarkedItem(0), -1);
    EXPECT_EQ(list->getSubList(-1, 0), 0);
    // Item k of the bank menu opens list k + 1. For INT32_MAX that sum would overflow, so the item
    // has to be range-checked before one is added.
    EXPECT_EQ(list->getSubList(0, 3), 4);
    EXPECT_EQ(list->getSubList(0, INT32_MAX), -1);
    EXPECT_EQ(list->getSubList(0, -1), -1);
    EXPECT_EQ(list->getSubList(4, 0), -1);

    // Choices: session program, factory preset, shared preset, nothing.
    struct Choice {
        std::optional<int32_t> listId, index;
        Commands sent;
    };
    // List 1 sends the program's index and list 2 the factory index, whereas a shared preset
    // travels with its whole stored record. In the fourth choice the missing index counts as 0,
    // which picks "MORV:Soft" from "Mine". The remaining choices name no preset and must send
    // nothing at all.
    const Choice choices[] = {
        {1, 2, {command("set-current-program", id, Bytes().u32(2).b)}},
        {2, 1, {command("activate-factory-preset", id, Bytes().u32(1).b)}},
        {4, 0, {command("activate-preset", id, Bytes().u32(0xFFFFFFFF).append(routingPreset()).b)}},
        {3,
         std::nullopt,
         {command("activate-preset", id, Bytes().u32(0xFFFFFFFF).append(presetRecord("MORV:Soft")).b)}},
        {0, 0, {}},            // the bank menu itself
        {std::nullopt, 0, {}}, // no list: group -1
        {4, 2, {}},            // past the bank's presets
        {4, -1, {}},
        {5, 0, {}},         // no such bank
        {INT32_MIN, 0, {}}, // no overflow on list-id - 1
    };
    for (const Choice& c : choices) {
        EXPECT_EQ(activate(list, c.listId, c.index), Lines{});
        EXPECT_EQ(e.take(), c.sent) << (c.listId ? *c.listId : -99) << "/" << (c.index ? *c.index : -99);
    }

    EXPECT_EQ(list->storeBridge().holder(), list);
    EXPECT_NE(list->storeBridge().owner(), nullptr);
    // release() ends the list's work, but the object stays in the tree until the tree goes, so the
    // checks below may still read it. The two banks remain although an empty set is saved
    // afterwards, because the store bridge no longer leads to the list.
    list->release();
    EXPECT_EQ(e.take(), Commands{command("unlisten-registry", id)});
    EXPECT_EQ(e.client->registryListenerCount(), 0);
    // Released: no save reaches the list, and no choice is sent.
    EXPECT_EQ(list->storeBridge().holder(), nullptr);
    EXPECT_EQ(list->storeBridge().owner(), nullptr);
    ASSERT_TRUE(saveBanks(Bytes().u32(0).b));
    pump();
    EXPECT_EQ(list->sharedBanks().count(), 2);
    EXPECT_EQ(activate(list, 1, 0), Lines{});
    EXPECT_EQ(e.take(), Commands{});
}

TEST_F(DynListPresetsTest, WithoutBanksShownOneFlatListMarksRefusedRoutingAndActivatesFromTheFirstBank) {
    ASSERT_TRUE(
        saveBanks(Bytes().u32(1).append(bankRecord("Routing", {presetRecord("MORV:Stereo"), routingPreset()})).b, true,
                  "routing-presets"));
    Editor e = openEditor(3);
    CDynListPresets* list = presets(e, routingMenu());
    ASSERT_NE(list, nullptr);
    const uint32_t id = firstId(3);
    e.take();
    // "Wide side" carries a side-chain routing item. With the check on and "is-sidechain" false it
    // gets the prefix in its text and the unavailable mark in its record; both have to agree.
    EXPECT_EQ(itemsOf(*list, 0), (Lines{"Stereo", "(n/a) Wide side"}));
    EXPECT_FALSE(list->isItemNotAvailable(0, 0));
    EXPECT_TRUE(list->isItemNotAvailable(0, 1));
    for (int32_t other : {1, 2, 3})
        EXPECT_EQ(itemsOf(*list, other), Lines{}) << other;
    EXPECT_EQ(list->getSubList(0, 1), -1);
    EXPECT_EQ(list->getMarkedItem(1), -1);
    // Any list-id: preset i of the first bank.
    EXPECT_EQ(activate(list, 9, 1), Lines{});
    EXPECT_EQ(e.take(), Commands{command("activate-preset", id, Bytes().u32(0xFFFFFFFF).append(routingPreset()).b)});

    // The same list with a side-chain available shows it plainly.
    auto attrs = routingMenu();
    for (auto& [key, value] : attrs)
        if (std::string(key) == "is-sidechain")
            value = "true";
    CDynListPresets* allowed = presets(e, attrs, "allowed");
    EXPECT_EQ(itemsOf(*allowed, 0), (Lines{"Stereo", "Wide side"}));
    EXPECT_FALSE(allowed->isItemNotAvailable(0, 1));
}

TEST_F(DynListPresetsTest, WithoutARegistryOrClientNothingIsRequested) {
    ASSERT_TRUE(saveBanks(twoBanks()));
    Editor e = openEditor(4);
    Attrs noRegistry = mainMenu();
    // An empty registry path leaves the list without a registration, while the second variant
    // below names a client that does not exist. Both must end in the same quiet state.
    noRegistry[0].second = "";
    CDynListPresets* list = presets(e, noRegistry, "quiet");
    Attrs noClient = mainMenu();
    noClient.back().second = "ui.nobody";
    // Emptied just before the list with the missing client is made, so the message looked for can
    // only come from making that list.
    log.clear();
    CDynListPresets* lost = presets(e, noClient, "lost");
    EXPECT_TRUE(loggedContains("NULL pointer usage detected!"));
    // The shared banks come from the local store and need neither registry nor client, so list 3
    // is filled. Choices send nothing, because with listener id -1 there is no registration to
    // send them under.
    for (CDynListPresets* l : {list, lost}) {
        EXPECT_EQ(l->registryListenerId(), -1);
        EXPECT_EQ(itemsOf(*l, 3), (Lines{"Soft", "Plain"}));
        EXPECT_EQ(itemsOf(*l, 1), Lines{});
        EXPECT_EQ(activate(l, 3, 0), Lines{});
        EXPECT_EQ(activate(l, 1, 0), Lines{});
    }
    EXPECT_EQ(e.take(), Commands{});
}

TEST_F(DynListPresetsTest, StoredBanksReplaceTheShownOnesOnlyWhenTheyReadWhole) {
    ASSERT_TRUE(saveBanks(twoBanks()));
    Editor e = openEditor(5);
    CDynListPresets* list = presets(e, mainMenu());
    auto* owner = make<BindOwner>(e.ui, "test:bind-owner", "menu", {{"item-list", "ui.dynlist-presets"}});
    ASSERT_EQ(takeLines(CDynListValueList::bindList(owner, owner->link, CString("item-list"), CString("list-update"))),
              Lines{});
    const Lines shown{"Session Bank", "Factory ROM", "Mine", "Theirs"};

    const std::vector<uint8_t> good = twoBanks();
    // Three ways for the bytes to end early: the last byte is missing, the count promises 1000
    // banks where one follows, and, in the table, two bytes stand where a four-byte count is
    // needed.
    std::vector<uint8_t> cut(good.begin(), good.end() - 1);
    std::vector<uint8_t> tooMany = Bytes().u32(1000).append(bankRecord("Only", {})).b;
    struct Case {
        const char* label;
        std::optional<std::vector<uint8_t>> stored; // nullopt: nothing saved
        bool announced;
        Lines after;
        bool logsError;
    };
    // A broken item is logged and leaves the shown banks and the owner alone. An empty item is
    // ignored without a log line. A count of 0 is a valid item that removes the shared banks, and
    // 0xFFFFFFFF, which is -1 as a signed number, is treated the same way.
    const Case cases[] = {
        {"a cut item", cut, false, shown, true},
        {"a count the bytes cannot hold", tooMany, false, shown, true},
        {"a short count", std::vector<uint8_t>{1, 0}, false, shown, true},
        {"an empty item", std::vector<uint8_t>{}, false, shown, false},
        {"one bank",
         Bytes().u32(1).append(bankRecord("Solo", {presetRecord("MORV:A")})).b,
         true,
         {"Session Bank", "Factory ROM", "Solo"},
         false},
        {"a count of 0", Bytes().u32(0).b, true, {"Session Bank", "Factory ROM"}, false},
        {"a negative count", Bytes().u32(0xFFFFFFFF).b, true, {"Session Bank", "Factory ROM"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every case starts again from the good banks. The log is cleared and the counter read
        // only after that save was delivered, so the expectations cover the case's own save and
        // nothing else.
        ASSERT_TRUE(saveBanks(good));
        pump();
        ASSERT_EQ(itemsOf(*list, 0), shown);
        log.clear();
        const int before = owner->updates;
        if (c.stored) {
            ASSERT_TRUE(saveBanks(*c.stored));
        }
        pump();
        // Exactly one update for each accepted save, and none when the shown banks stay: the owner
        // would otherwise rebuild its menu for nothing.
        EXPECT_EQ(owner->updates, before + (c.announced ? 1 : 0));
        EXPECT_EQ(itemsOf(*list, 0), c.after);
        EXPECT_EQ(loggedContains("Sources/UI/CDynListPresets"), c.logsError);
    }
}

TEST_F(DynListPresetsTest, ASaveOnAnotherThreadReloadsEveryOpenListAfterThePump) {
    Editor a = openEditor(6);
    Editor b = openEditor(7);
    CDynListPresets* first = presets(a, mainMenu());
    CDynListPresets* second = presets(b, mainMenu());
    EXPECT_EQ(itemsOf(*first, 0), (Lines{"Session Bank", "Factory ROM"}));
    std::thread saver([] { EXPECT_TRUE(saveBanks(twoBanks())); });
    // After the join the save is complete, yet the lists are still empty. The announcement waits
    // in the dispatcher until this thread pumps, so the lists change only on the thread that uses
    // them.
    saver.join();
    EXPECT_EQ(first->sharedBanks().count(), 0); // nothing before the pump
    pump();
    for (CDynListPresets* l : {first, second})
        EXPECT_EQ(itemsOf(*l, 0), (Lines{"Session Bank", "Factory ROM", "Mine", "Theirs"}));
}

TEST_F(DynListPresetsTest, ListsReleasedWhileSavesRunOnAnotherThreadAreNeverReached) {
    std::atomic<bool> stop{false};
    std::thread saver([&] {
        const std::vector<uint8_t> bytes = twoBanks();
        while (!stop.load())
            saveBanks(bytes);
    });
    for (int round = 0; round < 20; ++round) {
        // Each round opens a client with its own number, 10 to 29, so no listener id repeats
        // between rounds.
        Editor e = openEditor(uint32_t(10 + round));
        CDynListPresets* list = presets(e, mainMenu());
        ASSERT_NE(list, nullptr);
        // Odd rounds pump first and release a list that may already have reloaded. Even rounds
        // release it with events possibly still queued, which is the case the final pump has to
        // survive.
        if (round % 2)
            pump();
        CObject::releaseTree(e.root);
        // The test released this root itself, so it must leave the list that TearDown walks
        // through. openEditor added it last, which makes pop_back the right one.
        trees.pop_back();
    }
    // The loop has to end and the thread has to be joined before TearDown destroys the stores it
    // writes to; destroying a thread object that is still joinable would also terminate the
    // program.
    stop = true;
    saver.join();
    pump(); // queued events for released lists are dropped
}

TEST_F(DynListPresetsTest, TheProductTagsAndTemplateAreInstalledAtStartUp) {
    for (const char* tag : {"ui:dynlist-presets", "ui:dynlist-value-list", "ui:dynlist-whats-new"}) {
        const CCreatorEntry* entry = creatorRegistry().find(tag);
        ASSERT_NE(entry, nullptr) << tag;
        ASSERT_NE(entry->record, nullptr) << tag;
        // This handler has to be found on all three classes, although each brings its own events
        // as well. It shows that every class passes registerEvents on to its base.
        EXPECT_NE(entry->record->eventHandlers().find(CString("release-child-bridged")), nullptr) << tag;
    }
    const auto& presetEvents = creatorRegistry().find("ui:dynlist-presets")->record->eventHandlers();
    for (const char* event : {"activate-preset", "shared-banks-update"})
        EXPECT_NE(presetEvents.find(CString(event)), nullptr) << event;
    EXPECT_NE(creatorRegistry().find("ui:dynlist-value-list")->record->eventHandlers().find(CString("values-changed")),
              nullptr);
    // The loop above has already found "release-child-bridged" in this record, so a count of 1
    // means that the class adds no event of its own.
    EXPECT_EQ(creatorRegistry().find("ui:dynlist-whats-new")->record->eventHandlers().count(), 1);
}

// --- The what's-new list ------------------------------------------------------------------

TEST_F(DynListTest, WhatsNewFormatsMatchingTopLevelEntriesWithRulesBetween) {
    const std::string bullet = "[IMG=is.button#DynListCircle:ListItemMarker] ";
    const std::string rule = "[IMG=is.button#HR:Action]";
    Editor e = openEditor(1);
    CObject* tree = add(e.ui, "tree", "core:object");
    // Builds one history entry: the attributes go on the object itself, every inner list becomes a
    // "p" child, and every string in it a "content" child of that "p".
    auto entry = [&](const char* name, std::vector<std::pair<const char*, const char*>> attrs,
                     std::vector<std::vector<const char*>> lines) {
        CObject* o = add(tree, name, "core:object");
        for (const auto& [k, v] : attrs)
            EXPECT_EQ(takeLines(o->setAttr(CString(k), CString(v), true)), Lines{});
        for (const auto& pieces : lines) {
            CObject* p = add(o, "p", "core:object");
            for (const char* piece : pieces) {
                CObject* c = add(p, "content", "core:object");
                EXPECT_EQ(takeLines(c->setAttr(CString("value"), CString(piece), true)), Lines{});
            }
        }
    };
    // The "p" with two contents gives two bullet lines, and the empty one gives none. "WhatsNew"
    // is left out because the name match is case-sensitive, and "other" because its name does not
    // match. "whatsnew2" has neither version nor date, so its heading keeps the bare comma:
    // "[B]Version , [/B]".
    entry("whatsnew33", {{"version", "3.3"}, {"date", "01-jan-2024"}}, {{"One."}, {"Two", "[B]bold[/B]"}, {}});
    entry("WhatsNew", {{"version", "9.9"}}, {{"hidden"}});
    entry("whatsnew2", {}, {});
    entry("other", {}, {{"skip"}});

    CStringPtrArray texts;
    // The old text must be gone from the result, since fillFrom replaces the array and does not
    // append to it.
    texts.add(CString("stale"));
    CDynListWhatsNew::fillFrom(tree, texts);
    Lines got;
    for (int32_t i = 0; i < texts.count(); ++i)
        got.push_back(text(*texts[i]));
    EXPECT_EQ(got, (Lines{"[B]Version 3.3, 01-jan-2024[/B]", bullet + "One.", bullet + "Two", bullet + "[B]bold[/B]",
                          rule, "[B]Version , [/B]"}));

    // An entry that follows other objects gets a rule even when it is the
    // first entry.
    CObject* late = add(e.ui, "late", "core:object");
    // The rule depends on the entry's place among all children, not among the matching ones, so
    // this unrelated first child is enough to put a rule above the only entry.
    add(late, "intro", "core:object");
    CObject* only = add(late, "whatsnew1", "core:object");
    EXPECT_EQ(takeLines(only->setAttr(CString("version"), CString("1.0"), true)), Lines{});
    CDynListWhatsNew::fillFrom(late, texts);
    ASSERT_EQ(texts.count(), 2);
    EXPECT_EQ(text(*texts[0]), rule);
    EXPECT_EQ(text(*texts[1]), "[B]Version 1.0, [/B]");
    // A missing tree is no error; it still empties the array, here of the two lines left from the
    // call before.
    CDynListWhatsNew::fillFrom(nullptr, texts);
    EXPECT_EQ(texts.count(), 0);
}

TEST_F(DynListTest, WhatsNewReadsTheProductHistoryTheSameForEveryList) {
    Editor e = openEditor(1);
    auto* list = make<CDynListWhatsNew>(e.ui, "ui:dynlist-whats-new", "dynlist-whats-new");
    ASSERT_NE(list, nullptr);
    const Lines all = itemsOf(*list, 0);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), "[B]Version 3.3, 14-dec-2026[/B]");
    EXPECT_EQ(all[1], "[IMG=is.button#DynListCircle:ListItemMarker] Spectral envelopes now reach the band "
                      "compressors per channel group.");
    // The comparisons add 1 or 0 per line, and rfind with position 0 tests only the start of the
    // line. The history begins with a heading and rules stand only between entries, so four
    // headings go with three rules.
    int rules = 0, headings = 0;
    for (const std::string& line : all) {
        rules += line == "[IMG=is.button#HR:Action]";
        headings += line.rfind("[B]Version ", 0) == 0;
    }
    EXPECT_EQ(headings, 4);
    EXPECT_EQ(rules, 3);
    EXPECT_EQ(itemsOf(*list, 42), all);
    EXPECT_EQ(list->getSubList(-1, 0), 0);
    // This fill writes texts but no records, so no cache entry appears even after two fills. An
    // item without a record counts as available.
    EXPECT_EQ(list->itemCache().count(), 0);
    EXPECT_FALSE(list->isItemNotAvailable(0, 1));
}

} // namespace
} // namespace brm::c_dyn_list_test
