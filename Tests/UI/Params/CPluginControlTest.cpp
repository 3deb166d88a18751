// The plug-in control over the message link.
//
// PluginControlTest: editors whose interface client sends through a
// connector that records every command byte for byte; the expected commands
// and preset records are written by hand from their layouts. The default
// preset lives in a local store in a temporary folder; the test pumps the
// dispatcher to deliver the store's announcements.
//
// PluginControlRegistryTest: the real interface base, the in-process
// connectors and a master registry with its parameters, so A/B, copy and
// reset are checked by the values on the audio side.
#include "UI/Params/CPluginControl.h"
#include "App/AppStartup.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/ParamValueTestSupport.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Application/CSystem.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Core/Text/CDebugLog.h"
#include "Audio/Link/CAudioInterfaceVST.h"
#include "Platform/Dispatcher.h"
#include "UI/Window/CUIEventBridge.h"

#include "../AudioLinkTestSupport.h"
#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brm::c_plugin_control_test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Bytes = test::Bytes;
using Commands = std::vector<std::vector<uint8_t>>;
using test::NullWrapper;
using test::registerWithRecord;
using test::takeLines;
using test::text;

/// An editor-side connector that keeps every command it is given.
class RecordingConnector : public CAudioInterfaceClientConnector {
public:
    Commands sent;
    bool sendClientData(CBuffer& block) override {
        sent.emplace_back(block.data(), block.data() + block.size());
        return true;
    }
};

/// A control whose commands fail, to show the entries' trail lines.
class FailingControl : public CPluginControl {
public:
    static CError failure() { return makeError(nullptr, "test", 1, CString::empty(), CString("failed")); }
    CError onAB(CAttrList*) override { return failure(); }
    CError onCopy(CAttrList*) override { return failure(); }
    CError onReset(CAttrList*) override { return failure(); }
    CError onDefaultPresetUpdate(CAttrList*) override { return failure(); }
};

/// A stored preset record written from its layout: the full name, a u32
/// item count, then per item (in ascending name order) its name, a u32
/// length and the bytes.
std::vector<uint8_t> presetRecord(const std::string& name, const std::map<std::string, std::vector<uint8_t>>& items) {
    Bytes b;
    b.str(name).u32(uint32_t(items.size()));
    for (const auto& [key, bytes] : items)
        b.str(key).u32(uint32_t(bytes.size())).raw(bytes);
    return b.b;
}

const std::vector<uint8_t>& goodRecord() {
    static const std::vector<uint8_t> record =
        presetRecord("MORV:Mine", {{"alpha", {1, 2, 3}}, {"beta", {}}, {"gamma", {9, 8, 7, 6, 5}}});
    return record;
}

std::vector<uint8_t> command(const char* name, uint32_t id, const std::vector<uint8_t>& tail = {}) {
    return Bytes().str(name).u32(id).raw(tail).b;
}

std::vector<uint8_t> listenCommand(const char* registry, uint32_t id) {
    return Bytes().str("listen-registry").str(registry).u32(id).b;
}

/// Private global and local stores in a temporary folder (the process-wide
/// store objects are rebuilt around each test).
class StoreFolder {
public:
    void setUp() {
        ASSERT_NO_FATAL_FAILURE(m_folders.make("/tmp/brm-plugin-control-XXXXXX"));
        use("user");
    }
    /// A fresh, empty local store below `name`.
    void use(const std::string& name) {
        CLocalData::destroyInstance();
        test::DataFolders::point(m_folders.folder / name);
    }
    void tearDown() {
        CLocalData::destroyInstance();
        m_folders.restore();
    }

private:
    test::DataFolders m_folders;
};

bool saveDefaultPreset(const std::vector<uint8_t>& bytes, void* sender = nullptr,
                       uint32_t kind = CApplicationData::kKindPreset) {
    CBuffer block;
    block.assign(bytes.data(), uint32_t(bytes.size()));
    return CLocalData::instance().save(CString("default-preset"), block, sender, kind);
}

void pump() { platform::Dispatcher::current().pump(); }

// --- Commands recorded byte for byte --------------------------------------------------------

class PluginControlTest : public test::ParamTree {
protected:
    struct Editor {
        CObject* root = nullptr;
        CObject* ui = nullptr;
        RecordingConnector* connector = nullptr;
        CAudioInterfaceClient* client = nullptr;
    };

    StoreFolder store;
    CDebugLogCollector log;
    std::deque<Editor> editors; // references stay valid as editors are added

    void SetUp() override {
        ParamTree::SetUp();
        CUIEventBridge::install();
        registerWithRecord("test:recording-connector", &createObjectOf<RecordingConnector>,
                           &CAudioInterfaceClientConnector::registerEvents);
        registerWithRecord("test:interface-client", &createObjectOf<CAudioInterfaceClient>,
                           &CAudioInterfaceClient::registerEvents);
        registerWithRecord("test:plugin-control", &CPluginControl::create, &CPluginControl::registerEvents);
        registerWithRecord("test:failing-plugin-control", &createObjectOf<FailingControl>,
                           &CPluginControl::registerEvents);
        registerWithRecord("test:ui-event-bridge", &CStdEventBridge::create, &CObject::registerEvents);
        store.setUp();
        setDebugLogSink(&log);
        pump();
    }
    void TearDown() override {
        for (Editor& e : editors)
            CObject::releaseTree(e.root);
        pump();
        setDebugLogSink(nullptr);
        store.tearDown();
        ParamTree::TearDown();
    }

    /// A new editor root with its event bridge "ui" and a client whose
    /// connector has client number `number`; the client's own start-up
    /// commands are dropped.
    Editor& openEditor(uint32_t number) {
        Editor e;
        e.root = new CObject();
        e.root->setUpRoot();
        e.root->setNotifyServer(new CNotifyServer());
        e.ui = add(e.root, "ui", "test:ui-event-bridge");
        e.connector =
            static_cast<RecordingConnector*>(add(e.ui, "interface-client-connector", "test:recording-connector"));
        e.connector->setClientNumber(number);
        e.client = static_cast<CAudioInterfaceClient*>(add(e.ui, "interface-client", "test:interface-client"));
        EXPECT_EQ(takeLines(e.client->setAttr("client-connector", "^interface-client-connector", true)), Lines{});
        EXPECT_EQ(takeLines(e.client->init()), Lines{});
        e.connector->sent.clear();
        editors.push_back(e);
        return editors.back();
    }

    /// The control "plugin-control" under the editor's "ui", as the document
    /// sets it up; initChilds only when `follow`.
    static CPluginControl* control(Editor& e, const char* registry = "plugin.param-registry", bool follow = true,
                                   const char* tag = "test:plugin-control") {
        auto* c = static_cast<CPluginControl*>(add(e.ui, "plugin-control", tag));
        EXPECT_EQ(takeLines(c->setAttr("interface-client", "ui.interface-client", true)), Lines{});
        if (*registry) {
            EXPECT_EQ(takeLines(c->setAttr("param-registry", registry, true)), Lines{});
        }
        EXPECT_EQ(takeLines(c->init()), Lines{});
        if (follow) {
            EXPECT_EQ(takeLines(c->initChilds()), Lines{});
        }
        return c;
    }

    static Commands take(Editor& e) {
        Commands out;
        out.swap(e.connector->sent);
        return out;
    }

    static Lines run(CPluginControl* c, const char* event, CAttrList* args = nullptr) {
        CAttrList none;
        return takeLines(c->runEvent(CString(event), args ? args : &none));
    }

    Lines logged() const {
        Lines out;
        for (int32_t i = 0; i < log.count(); ++i)
            out.push_back(text(log.line(i)));
        return out;
    }

    static uint32_t firstId(uint32_t clientNumber) { return (clientNumber << 16) + 1; }
};

TEST_F(PluginControlTest, OpeningRegistersAndHandsOverAStoredPresetThatReadsWhole) {
    std::vector<uint8_t> shortRecord = goodRecord();
    shortRecord.pop_back(); // the last item ends early
    struct Case {
        const char* label;
        std::optional<std::vector<uint8_t>> stored;
        uint32_t kind;
        bool taken;
    };
    const Case cases[] = {
        {"no item", std::nullopt, CApplicationData::kKindPreset, false},
        {"a preset", goodRecord(), CApplicationData::kKindPreset, true},
        {"a preset that ends early", shortRecord, CApplicationData::kKindPreset, false},
        {"bytes that are no preset", std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 1}, CApplicationData::kKindPreset,
         false},
        {"an empty item", std::vector<uint8_t>{}, CApplicationData::kKindPreset, false},
        {"a preset of another kind", goodRecord(), CApplicationData::kKindData, false},
    };
    uint32_t number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        store.use(c.label);
        if (c.stored) {
            ASSERT_TRUE(saveDefaultPreset(*c.stored, nullptr, c.kind));
        }
        log.clear();
        Editor& e = openEditor(number);
        CPluginControl* pc = control(e);
        const uint32_t id = firstId(number++);
        EXPECT_EQ(pc->registryListenerId(), int32_t(id));
        Commands expected{listenCommand("plugin.param-registry", id)};
        if (c.taken)
            expected.push_back(command("set-default-preset", id, goodRecord()));
        EXPECT_EQ(take(e), expected);
        EXPECT_EQ(pc->hasDefaultPreset(), c.taken);
        ASSERT_NE(pc->defaultPreset(), nullptr);
        EXPECT_EQ(text(pc->defaultPreset()->name()), c.taken ? "MORV:Mine" : "");
        EXPECT_EQ(pc->defaultPreset()->items().count(), c.taken ? 3 : 0);
        EXPECT_EQ(logged(), Lines{}); // a damaged item is dropped without a message

        pc->release();
        EXPECT_EQ(take(e), Commands{command("unlisten-registry", id)});
        EXPECT_EQ(e.client->registryListenerCount(), 0);
        EXPECT_EQ(pc->registryListenerId(), int32_t(id));
    }
}

TEST_F(PluginControlTest, WithoutARegistryNothingIsSentButTheDefaultPresetIsFollowed) {
    Editor& e = openEditor(1);
    CPluginControl* pc = control(e, "");
    EXPECT_EQ(pc->registryListenerId(), -1);
    EXPECT_EQ(take(e), Commands{});

    ASSERT_TRUE(saveDefaultPreset(goodRecord()));
    pump();
    EXPECT_TRUE(pc->hasDefaultPreset());
    EXPECT_EQ(text(pc->defaultPreset()->name()), "MORV:Mine");
    for (const char* event : {"on-ab", "on-copy", "on-reset", "default-preset-update"})
        EXPECT_EQ(run(pc, event), Lines{}) << event;
    pc->release();
    EXPECT_EQ(take(e), Commands{});
    EXPECT_EQ(logged(), Lines{});
}

TEST_F(PluginControlTest, EachCommandSendsOneRequestWithTheIdAndIgnoresItsArguments) {
    Editor& e = openEditor(3);
    CPluginControl* pc = control(e);
    const uint32_t id = firstId(3);
    take(e);

    // Arguments of any name are ignored, those of a bridged event included.
    CAttrList args;
    args.setInt(CString("listener-id"), 77);
    args.setText(CString("sender"), CString("elsewhere"));
    args.setText(CString("preset"), CString("MORV:Other"));
    const struct {
        const char* event;
        const char* request;
    } cases[] = {{"on-ab", "exchange-shadow-preset"},
                 {"on-copy", "update-shadow-preset"},
                 {"on-reset", "activate-default-preset"}};
    for (const auto& c : cases) {
        EXPECT_EQ(run(pc, c.event, &args), Lines{}) << c.event;
        EXPECT_EQ(take(e), Commands{command(c.request, id)}) << c.event;
    }

    // Nothing ever loaded: the update sends nothing.
    EXPECT_EQ(run(pc, "default-preset-update", &args), Lines{});
    EXPECT_EQ(take(e), Commands{});
    // A stored preset is read and sent; a damaged one later keeps it, and
    // the update sends the kept one again.
    ASSERT_TRUE(saveDefaultPreset(goodRecord()));
    EXPECT_EQ(take(e), Commands{}); // only queued by the save
    pump();
    EXPECT_EQ(take(e), Commands{command("set-default-preset", id, goodRecord())});
    ASSERT_TRUE(saveDefaultPreset({1, 2, 3}));
    pump();
    EXPECT_EQ(take(e), Commands{command("set-default-preset", id, goodRecord())});
    EXPECT_EQ(text(pc->defaultPreset()->name()), "MORV:Mine");

    // After release nothing is sent, whatever is raised.
    pc->release();
    EXPECT_EQ(take(e), Commands{command("unlisten-registry", id)});
    for (const char* event : {"on-ab", "on-copy", "on-reset", "default-preset-update"})
        EXPECT_EQ(run(pc, event), Lines{}) << event;
    EXPECT_EQ(take(e), Commands{});
    EXPECT_EQ(logged(), Lines{});
}

TEST_F(PluginControlTest, TheClassRecordNamesTheEventsAndTheirTrailLines) {
    Editor& e = openEditor(1);
    CPluginControl* pc = control(e, "plugin.param-registry", true, "test:failing-plugin-control");
    const struct {
        const char* event;
        int line;
    } cases[] = {{"on-ab", 62}, {"on-copy", 63}, {"on-reset", 64}, {"default-preset-update", 66}};
    for (const auto& c : cases) {
        const Lines lines = run(pc, c.event);
        ASSERT_GE(lines.size(), 3u) << c.event;
        EXPECT_EQ((Lines(lines.begin(), lines.begin() + 3)),
                  (Lines{"failed", "test( 1 )", "Sources/UI/CPluginControl( " + std::to_string(c.line) + " )"}))
            << c.event;
    }
    // The base's event is there too.
    CObjectClassRecord record;
    CPluginControl::registerEvents(&record);
    for (const char* event : {"release-child-bridged", "on-ab", "on-copy", "on-reset", "default-preset-update"}) {
        ASSERT_NE(record.eventHandlers().find(CString(event)), nullptr) << event;
        EXPECT_EQ(record.eventHandlers().find(CString(event))->value.takesArguments, 1) << event;
    }
}

TEST_F(PluginControlTest, AMissingClientIsLoggedAndNothingIsSent) {
    Editor& e = openEditor(1);
    auto* pc = static_cast<CPluginControl*>(add(e.ui, "plugin-control", "test:plugin-control"));
    ASSERT_EQ(takeLines(pc->setAttr("interface-client", "ui.no-client", true)), Lines{});
    ASSERT_EQ(takeLines(pc->setAttr("param-registry", "plugin.param-registry", true)), Lines{});
    ASSERT_TRUE(saveDefaultPreset(goodRecord()));
    log.clear();
    EXPECT_EQ(takeLines(pc->init()), Lines{});
    EXPECT_EQ(takeLines(pc->initChilds()), Lines{});
    EXPECT_EQ(pc->registryListenerId(), -1);
    EXPECT_TRUE(pc->hasDefaultPreset());
    const Lines lines = logged();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ((Lines(lines.end() - 3, lines.end())),
              (Lines{"NULL pointer usage detected!", "Owner: ui.plugin-control", "ObjectName: interface-client"}));
    for (const char* event : {"on-ab", "on-copy", "on-reset", "default-preset-update"})
        EXPECT_EQ(run(pc, event), Lines{}) << event;
    pc->release();
    EXPECT_EQ(take(e), Commands{});
    EXPECT_EQ(e.client->registryListenerCount(), 0);
}

TEST_F(PluginControlTest, EveryOpenEditorFollowsSavesOfTheDefaultPresetUntilItsRelease) {
    Editor& a = openEditor(1);
    Editor& b = openEditor(2);
    CPluginControl* first = control(a);
    CPluginControl* second = control(b, "plugin.param-registry", false);
    const uint32_t idA = firstId(1), idB = firstId(2);
    take(a);
    take(b);

    // Between init and initChilds the second does not follow yet.
    ASSERT_TRUE(saveDefaultPreset(goodRecord(), first));
    pump();
    EXPECT_EQ(take(a), Commands{command("set-default-preset", idA, goodRecord())});
    EXPECT_EQ(take(b), Commands{});
    EXPECT_FALSE(second->hasDefaultPreset());

    // From initChilds on a save from either editor reaches both.
    ASSERT_EQ(takeLines(second->initChilds()), Lines{});
    const std::vector<uint8_t> other = presetRecord("MORV:Other", {{"alpha", {4}}});
    for (CPluginControl* saver : {first, second}) {
        ASSERT_TRUE(saveDefaultPreset(other, saver));
        pump();
        EXPECT_EQ(take(a), Commands{command("set-default-preset", idA, other)});
        EXPECT_EQ(take(b), Commands{command("set-default-preset", idB, other)});
    }

    // A released control hears no more saves; its registration ended with
    // the id it began with.
    first->release();
    EXPECT_EQ(take(a), Commands{command("unlisten-registry", idA)});
    ASSERT_TRUE(saveDefaultPreset(goodRecord(), second));
    pump();
    EXPECT_EQ(take(a), Commands{});
    EXPECT_EQ(text(first->defaultPreset()->name()), "MORV:Other");
    EXPECT_EQ(take(b), Commands{command("set-default-preset", idB, goodRecord())});
    EXPECT_EQ(logged(), Lines{});
}

TEST_F(PluginControlTest, SavesOnAnotherThreadRacingReleaseNeverReachAFreedControl) {
    // The other thread saves once, then repeats the store's announcement of
    // the item (what every save ends with, without the file writes) until
    // the control is gone, so the two overlap in every round.
    Editor& e = openEditor(1);
    const std::vector<uint8_t> record = goodRecord();
    CLocalData& local = CLocalData::instance();
    CBridgeRecord announcement;
    announcement.key = local.itemId(CString("default-preset"));
    for (int round = 0; round < 200; ++round) {
        CPluginControl* pc = control(e);
        std::atomic<bool> started{false};
        std::atomic<bool> released{false};
        std::thread saver([&] {
            if (round % 50 == 0)
                saveDefaultPreset(record);
            started.store(true, std::memory_order_release);
            while (!released.load(std::memory_order_acquire)) {
                local.notifyBridges(&announcement);
                std::this_thread::yield();
            }
            local.notifyBridges(&announcement);
        });
        while (!started.load(std::memory_order_acquire))
            std::this_thread::yield();
        CObject::releaseTree(pc); // release, then delete
        released.store(true, std::memory_order_release);
        saver.join();
        pump(); // what was queued for the freed control finds no listener
    }
    EXPECT_EQ(e.client->registryListenerCount(), 0);
    EXPECT_EQ(local.bridgeCount(announcement.key), 0);
}

// --- The product's start-up and editor document -------------------------------------------

class PluginControlDocumentTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    StoreFolder store;
    test::EditorPluginTree plugin;
    CObject* editor = nullptr;

    void SetUp() override {
        unloadLibrary(); // whatever an earlier test left started
        setDebugLogSink(&log);
        setFatalErrorPresenter(&test::dropPresented);
        store.setUp();
        installStartupServices(productResources());
        ASSERT_TRUE(libraryAttach());
        pump();
    }
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        pump();
        plugin.release();
        unloadLibrary();
        store.tearDown();
        setFatalErrorPresenter(nullptr);
        setDebugLogSink(nullptr);
    }
};

TEST_F(PluginControlDocumentTest, StartUpInstallsTheTagAndTheEditorDocumentHoldsTheControl) {
    const CCreatorEntry* entry = creatorRegistry().find("ui:plugin-control");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->record, nullptr);
    for (const char* event : {"release-child-bridged", "on-ab", "on-copy", "on-reset", "default-preset-update"})
        EXPECT_NE(entry->record->eventHandlers().find(CString(event)), nullptr) << event;

    CError error = plugin.loadEditorDocument(editor);
    ASSERT_EQ(takeLines(std::move(error)), Lines{});
    ASSERT_NE(editor, nullptr);
    auto* pc = dynamic_cast<CPluginControl*>(editor->resolvePath("ui.plugin-control"));
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(text(pc->getAttr("interface-client")), "ui.interface-client");
    EXPECT_EQ(text(pc->getAttr("param-registry")), "plugin.param-registry");
    ASSERT_NE(pc->defaultPreset(), nullptr);
    // It follows the local store's item from the document's set-up on.
    CLocalData& local = CLocalData::instance();
    EXPECT_EQ(local.bridgeCount(local.itemId(CString("default-preset"))), 1);
}

// --- End to end through the registry -------------------------------------------------------

/// One float value block of a preset item: the definition name, then a
/// storage of element size 1 with one group of one value.
std::vector<uint8_t> floatItem(double value) {
    return Bytes().str("audio.x").u32(1).u32(1).u32(0).u32(1).u32(1).f64(value).b;
}

class PluginControlRegistryTest : public test::CollectorTree {
protected:
    StoreFolder store;
    NullWrapper wrapper{2};
    CAudioInterfaceBase* base = nullptr;
    CAudioParamRegistry* registry = nullptr;
    CObject* pluginRoot = nullptr;
    CObject* editor = nullptr;
    CObject* ui = nullptr;
    CAudioInterfaceClientConnectorVST* connector = nullptr;
    CAudioInterfaceClient* client = nullptr;
    CPluginControl* pc = nullptr;

    void SetUp() override {
        CollectorTree::SetUp();
        store.setUp();
        CUIEventBridge::install();
        registerTag("test:param-def", &createObjectOf<CAudioParamDef>);
        registerTag("test:registry", &createObjectOf<CAudioParamRegistry>);
        registerWithRecord("test:interface-base", &createObjectOf<CAudioInterfaceBase>,
                           &CAudioInterfaceBase::registerEvents);
        registerTag("test:base-connector-vst", &createObjectOf<CAudioInterfaceBaseConnectorVST>);
        registerWithRecord("test:client-connector-vst", &createObjectOf<CAudioInterfaceClientConnectorVST>,
                           &CAudioInterfaceClientConnector::registerEvents);
        registerWithRecord("test:interface-client", &createObjectOf<CAudioInterfaceClient>,
                           &CAudioInterfaceClient::registerEvents);
        registerWithRecord("test:plugin-control", &CPluginControl::create, &CPluginControl::registerEvents);
        registerWithRecord("test:ui-event-bridge", &CStdEventBridge::create, &CObject::registerEvents);
        registerTag("test:viz-collector", &createObjectOf<CAudioVizCollector>);

        // Two storable parameters, gain and level (-100 .. 100, defaults 0
        // and 10), and a persistent one.
        CObject* modMain = add(shared->findChild("audio"), "modMain", "test:param-plain");
        define(modMain, "gain", "0", {{"is-storable", "true"}});
        define(modMain, "level", "10", {{"is-storable", "true"}});
        define(modMain, "pers", "0", {{"is-persistent", "true"}});

        // The audio side: base and its connector, then the master registry
        // with the base as undo history owner.
        add(root, "viz-collector", "test:viz-collector");
        add(root, "interface-base-connector", "test:base-connector-vst");
        base = static_cast<CAudioInterfaceBase*>(add(root, "interface-base", "test:interface-base"));
        ASSERT_NO_FATAL_FAILURE(test::connectBase(base, wrapper));
        pluginRoot = root;

        // The registry at its place in the instance tree, "plugin.param-registry".
        CObject* plugin = add(root, "plugin", "test:param-plain");
        registry = static_cast<CAudioParamRegistry*>(add(plugin, "param-registry", "test:registry"));
        const std::map<std::string, std::string> attributes = {{"hierarchy", "plugin.modMain"},
                                                               {"id", "MORV"},
                                                               {"is-master", "true"},
                                                               {"preset-naming", "Master preset"},
                                                               {"def-name-remap", "plugin=audio"},
                                                               {"param-collector", "^^param-collector"},
                                                               {"param-undo", "^^interface-base"}};
        for (const auto& [k, v] : attributes)
            ASSERT_EQ(takeLines(registry->setAttr(k.c_str(), v.c_str(), false)), Lines{});
        ASSERT_EQ(takeLines(registry->init()), Lines{});
        ASSERT_EQ(takeLines(registry->initChilds()), Lines{});
        for (const char* n : {"plugin.modMain.gain", "plugin.modMain.level", "plugin.modMain.pers"})
            collector->acquireParam(n);
        collector->bindAll();

        // The editor.
        ASSERT_NO_FATAL_FAILURE(test::openEditorLink(&pluginRoot, editor, ui, connector, client));
        pump();
    }
    void TearDown() override {
        if (pc)
            pc->release();
        client->release();
        connector->release();
        CObject::releaseTree(editor);
        pump();
        base->release();
        CollectorTree::TearDown();
        store.tearDown();
    }

    void define(CObject* parent, const char* name, const char* def, const std::map<std::string, std::string>& more) {
        std::map<std::string, std::string> a = {
            {"element-size", "1"},  {"data-type", ""},     {"converter", "shared::audio.paramcvt.gain"},
            {"min-values", "-100"}, {"max-values", "100"}, {"def-values", def}};
        for (const auto& [k, v] : more)
            a[k] = v;
        CObject* d = add(parent, name, "test:param-def");
        for (const auto& [k, v] : a)
            ASSERT_EQ(takeLines(d->setAttr(k.c_str(), v.c_str(), false)), Lines{});
        ASSERT_EQ(takeLines(d->init()), Lines{});
    }

    // The control as the editor document configures it.
    void openControl() {
        pc = static_cast<CPluginControl*>(add(ui, "plugin-control", "test:plugin-control"));
        ASSERT_EQ(takeLines(pc->setAttr("interface-client", "ui.interface-client", true)), Lines{});
        ASSERT_EQ(takeLines(pc->setAttr("param-registry", "plugin.param-registry", true)), Lines{});
        ASSERT_EQ(takeLines(pc->init()), Lines{});
        ASSERT_EQ(takeLines(pc->initChilds()), Lines{});
        ASSERT_NE(pc->registryListenerId(), -1);
        pump();
    }

    void run(const char* event) {
        CAttrList args;
        EXPECT_EQ(takeLines(pc->runEvent(CString(event), &args)), Lines{}) << event;
        pump();
    }

    double value(const char* name) {
        const double* v = collector->acquireParam(CString((std::string("plugin.modMain.") + name).c_str()))
                              ->storage()
                              .elementValues(0, 0);
        return v ? v[0] : -999.0;
    }
    std::vector<double> values() { return {value("gain"), value("level"), value("pers")}; }

    void set(const char* name, double v) {
        test::Upd u = test::floats(0, 0, {v}, true);
        CAudioParam* p = collector->acquireParam(CString((std::string("plugin.modMain.") + name).c_str()));
        u.format = p->info().format();
        p->update(u.get(), nullptr, CAudioParamUpdateContext{});
    }
};

TEST_F(PluginControlRegistryTest, ABCopyAndResetActOnTheRegistrysStates) {
    openControl();
    const std::vector<double> defaults{0, 10, 0};
    EXPECT_EQ(values(), defaults);

    // The first exchange takes the current state as the other one.
    run("on-ab");
    EXPECT_EQ(values(), defaults);
    set("gain", 5);
    set("level", -20);
    run("on-ab");
    EXPECT_EQ(values(), defaults);
    run("on-ab");
    EXPECT_EQ(values(), (std::vector<double>{5, -20, 0}));

    // Copy makes both states equal: an exchange then changes nothing.
    run("on-copy");
    run("on-ab");
    EXPECT_EQ(values(), (std::vector<double>{5, -20, 0}));

    // Reset returns the storable parameters to the registry's defaults.
    set("pers", 3);
    run("on-reset");
    EXPECT_EQ(values(), (std::vector<double>{0, 10, 3}));
    pump();
    ASSERT_GE(client->undoHistoryNames().count(), 2);
    EXPECT_EQ(text(*client->undoHistoryNames()[client->undoHistoryNames().count() - 1]), "Master reset");
}

// A default preset handed over at open and after a save becomes what a
// reset returns to, without changing the current values.
TEST_F(PluginControlRegistryTest, ResetReturnsToTheStoredDefaultPreset) {
    const std::vector<uint8_t> stored =
        presetRecord("MORV:Default", {{"gain", floatItem(7)}, {"level", floatItem(500)}});
    ASSERT_TRUE(saveDefaultPreset(stored));
    set("gain", 2);
    openControl();
    EXPECT_EQ(values(), (std::vector<double>{2, 10, 0})); // current values stay
    run("on-reset");
    EXPECT_EQ(values(), (std::vector<double>{7, 100, 0})); // clamped into the range

    const std::vector<uint8_t> next = presetRecord("MORV:Next", {{"gain", floatItem(-4)}});
    ASSERT_TRUE(saveDefaultPreset(next));
    pump();
    set("gain", 1);
    EXPECT_EQ(value("gain"), 1);
    run("on-reset");
    EXPECT_EQ(value("gain"), -4);
}

} // namespace
} // namespace brm::c_plugin_control_test
