// The message link: golden bytes of commands and notices (written by hand
// from the layouts), the base's command handling against a recording
// connector, the client's notice handling, and the in-process connectors end
// to end (start-up exchange, a knob gesture, ordering across threads).
#include "Audio/Link/CAudioInterface.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Link/CAudioInterfaceVST.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Objects/CStdEventBridge.h"
#include "../ParamValueTestSupport.h"
#include "Platform/Dispatcher.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace brm::c_audio_interface_test {
namespace {

using Lines = std::vector<std::string>;
using test::Bytes;
using test::takeLines;
using test::text;

std::vector<uint8_t> bytesOf(const CBuffer& b) { return std::vector<uint8_t>(b.data(), b.data() + b.size()); }

/// The core as the base sees it: fixed counts, and a log of host edits.
class FakeWrapper : public CAudioInterfaceWrapper {
public:
    std::vector<std::string> calls;
    bool processing = false;
    double rate = 48000.0;
    uint32_t internalChannelCount() override { return 6; }
    uint32_t groupCount() override { return 3; }
    void ioChannelCounts(uint32_t& in, uint32_t& out, uint32_t& third) override {
        in = 4;
        out = 8;
        third = 0;
    }
    double sampleRate() override { return rate; }
    bool isProcessing() override { return processing; }
    void beginParamEdit(CAudioParam*, uint32_t group, uint32_t element) override {
        calls.push_back("begin " + std::to_string(element << 8 | group));
    }
    void endParamEdit(CAudioParam*, uint32_t group, uint32_t element) override {
        calls.push_back("end " + std::to_string(element << 8 | group));
    }
    void importChannelLabels() override { calls.push_back("import"); }
};

/// A base connector that records every notice (client number and bytes).
class RecordingConnector : public CAudioInterfaceBaseConnector {
public:
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sent;
    void sendBaseData(uint32_t client, CBuffer& block) override { sent.emplace_back(client, bytesOf(block)); }
    /// The notice names sent, in order.
    Lines names() const {
        Lines out;
        for (const auto& [client, b] : sent) {
            uint32_t n = 0;
            std::memcpy(&n, b.data(), 4);
            out.emplace_back(reinterpret_cast<const char*>(b.data()) + 4, n);
        }
        return out;
    }
};

void registerWithRecord(const char* tag, CObjectCreator creator, CRegistrationFunction registration) {
    if (creatorRegistry().find(tag))
        return;
    auto* record = new CObjectClassRecord();
    registration(record);
    ASSERT_EQ(CObject::registerCreator(tag, creator, record), nullptr);
}

/// Chunks taken by every size class of the pool.
size_t poolChunks() {
    size_t n = 0;
    for (unsigned c = 0; c < 255; ++c)
        n += CMemoryPool::inspectClass(c).chunkCount;
    return n;
}

/// A parameter's float update record, written from the wire layout.
Bytes updateBytes(const CAudioParamFormat& f, uint32_t group, int32_t offset, const std::vector<double>& values,
                  bool replacing = false) {
    Bytes b;
    b.u32(group).u32(uint32_t(offset)).u32(uint32_t(values.size())).u32(replacing ? 1 : 0);
    b.u32(uint32_t(f.elementSize)).u32(uint32_t(f.dataType)).u32(f.singleGroup).u32(f.singleElement).u32(f.revision);
    for (double v : values)
        b.f64(v);
    return b;
}

/// The plug-in side: collector, visual-data collector, a connector and the
/// interface base, attached to a fake core.
class BaseTree : public test::CollectorTree {
protected:
    CAudioVizCollector* viz = nullptr;
    CAudioInterfaceBase* base = nullptr;
    FakeWrapper wrapper;

    virtual const char* connectorTag() { return "test:recording-connector"; }

    void SetUp() override {
        test::CollectorTree::SetUp();
        registerTag("test:viz-collector", &createObjectOf<CAudioVizCollector>);
        registerTag("test:recording-connector", &createObjectOf<RecordingConnector>);
        registerWithRecord("test:interface-base", &createObjectOf<CAudioInterfaceBase>,
                           &CAudioInterfaceBase::registerEvents);
        registerTag("test:base-connector-vst", &createObjectOf<CAudioInterfaceBaseConnectorVST>);
        viz = static_cast<CAudioVizCollector*>(add(root, "viz-collector", "test:viz-collector"));
        add(root, "interface-base-connector", connectorTag());
        base = static_cast<CAudioInterfaceBase*>(add(root, "interface-base", "test:interface-base"));
        base->setAttr("base-connector", "^interface-base-connector", true).drop();
        base->setAttr("param-collector", "^param-collector", true).drop();
        base->setAttr("viz-collector", "^viz-collector", true).drop();
        base->setAttr("undo-count-max", "32", true).drop();
        ASSERT_EQ(takeLines(base->init()), Lines{});
        base->setWrapper(&wrapper);
    }
    void TearDown() override {
        base->release();
        test::CollectorTree::TearDown();
    }
    RecordingConnector& rec() { return *static_cast<RecordingConnector*>(base->connector()); }

    /// Runs one command block; its error lines.
    Lines run(const Bytes& b) {
        CMemoryReader reader(b.b.data(), int32_t(b.b.size()));
        return takeLines(base->connector()->processClientData(reader));
    }

    /// A three-group float parameter "audio.band" of 7 elements per group.
    CAudioParam* bandParam() {
        CAudioParamInfo info;
        floatInfo(info, "band", "0,0,0,0,0,0,0;1,1,1,1,1,1,1;2,2,2,2,2,2,2");
        return defined("audio.band", info);
    }
};

TEST_F(BaseTree, InstanceNoticesAreByteExact) {
    base->startViz(0xFFFFFFFFu);
    base->updateSampleRate(2);
    base->updateIOChannelCounts(3);
    ASSERT_EQ(rec().sent.size(), 3u);
    EXPECT_EQ(rec().sent[0].first, 0xFFFFFFFFu);
    EXPECT_EQ(rec().sent[0].second, Bytes().str("start-viz").b);
    EXPECT_EQ(rec().sent[0].second.size(), 13u);
    EXPECT_EQ(rec().sent[1].first, 2u);
    EXPECT_EQ(rec().sent[1].second,
              (Bytes().str("update-sample-rate").raw({0, 0, 0, 0, 0, 0x70, 0xE7, 0x40}).b)); // 48000.0
    EXPECT_EQ(rec().sent[2].second, Bytes().str("update-io-channel-counts").u32(4).u32(8).u32(0).b);
}

TEST_F(BaseTree, RequestsAnswerTheNumberTheyCarry) {
    struct Case {
        const char* command;
        std::vector<uint8_t> answer;
    };
    const Case cases[] = {
        {"request-internal-channel-count", Bytes().str("update-internal-channel-count").u32(6).b},
        {"request-group-count", Bytes().str("update-group-count").u32(3).b},
        {"request-undo-history", Bytes().str("update-undo-history").u32(0).u32(1).str("Undo history start").b},
        {"request-viz-active", Bytes().str("stop-viz").b},
        {"request-export-slot-names", Bytes().str("export-slot-names").u32(0).b},
    };
    for (const Case& c : cases) {
        rec().sent.clear();
        // A client number of 0x8001: routing takes it unsigned.
        EXPECT_EQ(run(Bytes().str(c.command).u32(0x8001)), Lines{}) << c.command;
        ASSERT_EQ(rec().sent.size(), 1u) << c.command;
        EXPECT_EQ(rec().sent[0].first, 0x8001u);
        EXPECT_EQ(rec().sent[0].second, c.answer) << c.command;
    }
    wrapper.processing = true;
    rec().sent.clear();
    run(Bytes().str("request-viz-active").u32(1));
    EXPECT_EQ(rec().names(), Lines{"start-viz"});
}

TEST_F(BaseTree, ListenParamAnswersInfoThenEveryGroup) {
    // Undefined: the information is a bare u32 0 and nothing follows; the
    // collector keeps an entry for the name.
    const int32_t params = collector->paramCount();
    ASSERT_EQ(run(Bytes().str("listen-param").str("audio.none").u32(65537)), Lines{});
    ASSERT_EQ(rec().sent.size(), 1u);
    EXPECT_EQ(rec().sent[0].first, 1u);
    EXPECT_EQ(rec().sent[0].second, Bytes().str("update-param-info").u32(65537).u32(0).u32(0).b);
    EXPECT_EQ(collector->paramCount(), params + 1);

    CAudioParam* p = bandParam();
    rec().sent.clear();
    ASSERT_EQ(run(Bytes().str("listen-param").str("audio.band").u32(0x80010002u)), Lines{});
    EXPECT_EQ(rec().names(), (Lines{"update-param-info", "update-param", "update-param", "update-param"}));
    for (const auto& s : rec().sent)
        EXPECT_EQ(s.first, 0x8001u);
    // Group g's notice: the id, then the group's seven values, replacing.
    for (uint32_t g = 0; g < 3; ++g) {
        Bytes expected;
        expected.str("update-param").u32(0x80010002u);
        expected.append(updateBytes(p->info().format(), g, 0, std::vector<double>(7, double(g)), true));
        EXPECT_EQ(rec().sent[1 + g].second, expected.b) << g;
    }
    // The same id again: nothing.
    rec().sent.clear();
    run(Bytes().str("listen-param").str("audio.band").u32(0x80010002u));
    EXPECT_TRUE(rec().sent.empty());
    // A command cut before its last field registers nothing.
    const int32_t before = base->paramListenerCount();
    EXPECT_FALSE(run(Bytes().str("listen-param").str("audio.band").raw({1, 0})).empty());
    EXPECT_EQ(base->paramListenerCount(), before);
}

TEST_F(BaseTree, AGestureOpensOneHostEditPerElementAndBecomesOneUndoStep) {
    CAudioParam* p = bandParam();
    run(Bytes().str("listen-param").str("audio.band").u32(65537));
    run(Bytes().str("create-undo-data").u32(65537).str("Band").u32(0).u32(0));
    rec().sent.clear();
    for (double v : {0.25, 0.5, 0.75}) {
        Bytes cmd;
        cmd.str("change-param").u32(65537).u32(65537).append(updateBytes(p->info().format(), 1, 4, {v, v, v}));
        ASSERT_EQ(run(cmd), Lines{});
    }
    EXPECT_EQ(wrapper.calls, (Lines{"begin 1025", "begin 1281", "begin 1537"})); // 0x401, 0x501, 0x601
    // Every change reached the listening client.
    EXPECT_EQ(rec().names(), (Lines{"update-param", "update-param", "update-param"}));
    EXPECT_EQ(p->storage().elementValues(1, 5)[0], 0.75);
    rec().sent.clear();
    run(Bytes().str("submit-undo-data").u32(65537).str(""));
    EXPECT_EQ(wrapper.calls, (Lines{"begin 1025", "begin 1281", "begin 1537", "end 1025", "end 1281", "end 1537"}));
    ASSERT_EQ(rec().sent.size(), 1u);
    EXPECT_EQ(rec().sent[0].first, 0xFFFFFFFFu);
    EXPECT_EQ(rec().sent[0].second,
              Bytes().str("update-undo-history").u32(1).u32(2).str("Undo history start").str("Band").b);
    EXPECT_EQ(base->pendingUndoCount(), 0);
    // Undo through the link restores the values and announces the position.
    rec().sent.clear();
    run(Bytes().str("set-undo-history-pos").u32(0));
    EXPECT_EQ(p->storage().elementValues(1, 5)[0], 1.0);
    EXPECT_EQ(rec().names().back(), "update-undo-history");
}

TEST_F(BaseTree, ChangesWithoutEntryOrEffectAnnounceNoHistory) {
    CAudioParam* p = bandParam();
    run(Bytes().str("listen-param").str("audio.band").u32(65537));
    // Undo id -1: no host edit, no history.
    Bytes cmd;
    cmd.str("change-param").u32(65537).u32(0xFFFFFFFFu).append(updateBytes(p->info().format(), 0, 0, {0.5}));
    run(cmd);
    EXPECT_TRUE(wrapper.calls.empty());
    EXPECT_EQ(p->storage().elementValues(0, 0)[0], 0.5);
    // An entry that changed nothing, and one merged into the last entry.
    rec().sent.clear();
    run(Bytes().str("create-undo-data").u32(65538).str("Empty").u32(0).u32(0));
    run(Bytes().str("submit-undo-data").u32(65538).str("x"));
    EXPECT_TRUE(rec().sent.empty());
    for (uint32_t id : {65539u, 65540u}) {
        run(Bytes().str("create-undo-data").u32(id).str("Drag").u32(1).u32(7));
        Bytes change;
        change.str("change-param").u32(65537).u32(id).append(updateBytes(p->info().format(), 0, 0, {double(id)}));
        run(change);
        rec().sent.clear();
        run(Bytes().str("submit-undo-data").u32(id).str(""));
        EXPECT_EQ(rec().names().size(), id == 65539u ? 1u : 0u) << id;
    }
    // A record of another format is ignored: no edit, no change.
    const double before = p->storage().elementValues(0, 0)[0];
    CAudioParamFormat other = p->info().format();
    other.revision += 5;
    Bytes wrong;
    wrong.str("change-param").u32(65537).u32(0xFFFFFFFFu).append(updateBytes(other, 0, 0, {9.0}));
    run(wrong);
    EXPECT_EQ(p->storage().elementValues(0, 0)[0], before);
    // Remove after changes: edits closed, values stay, history unchanged.
    wrapper.calls.clear();
    run(Bytes().str("create-undo-data").u32(65541).str("Gone").u32(0).u32(0));
    Bytes change;
    change.str("change-param").u32(65537).u32(65541).append(updateBytes(p->info().format(), 2, 0, {0.125}));
    run(change);
    rec().sent.clear();
    run(Bytes().str("remove-undo-data").u32(65541));
    EXPECT_EQ(wrapper.calls, (Lines{"begin 2", "end 2"}));
    EXPECT_TRUE(rec().sent.empty());
    EXPECT_EQ(p->storage().elementValues(2, 0)[0], 0.125);
}

TEST_F(BaseTree, OpenEditsAreClosedBeforeTeardown) {
    CAudioParam* p = bandParam();
    run(Bytes().str("listen-param").str("audio.band").u32(65537));
    run(Bytes().str("create-undo-data").u32(65537).str("Open").u32(0).u32(0));
    Bytes change;
    change.str("change-param").u32(65537).u32(65537).append(updateBytes(p->info().format(), 0, 1, {0.5}));
    run(change);
    base->closeOpenEdits();
    EXPECT_EQ(wrapper.calls, (Lines{"begin 256", "end 256"}));
    base->closeOpenEdits();
    EXPECT_EQ(wrapper.calls.size(), 2u);
}

TEST_F(BaseTree, RegistryCommandsNeedAKnownRegistry) {
    // No such listener: the registry lookup's message.
    Lines error = run(Bytes().str("set-current-program").u32(65537).u32(1));
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error.front(), "No param registry object '65537' found.");
    // A listener whose name matched no registry sends nothing, and registry
    // commands on it fail the same way.
    rec().sent.clear();
    EXPECT_EQ(run(Bytes().str("listen-registry").str("nothing").u32(65538)), Lines{});
    EXPECT_TRUE(rec().sent.empty());
    EXPECT_FALSE(run(Bytes().str("request-bank").u32(65538).u32(9).u32(0)).empty());
    EXPECT_TRUE(rec().sent.empty());
    EXPECT_EQ(run(Bytes().str("unlisten-registry").u32(65538)), Lines{});
    EXPECT_EQ(base->registryListenerCount(), 0);
}

TEST_F(BaseTree, UnknownIdsAndCutCommands) {
    // Unknown ids succeed and do nothing.
    for (const Bytes& b : {Bytes().str("unlisten-param").u32(5), Bytes().str("remove-undo-data").u32(5),
                           Bytes().str("submit-undo-data").u32(5).str("x"), Bytes().str("unlisten-viz").u32(5)})
        EXPECT_EQ(run(b), Lines{});
    // A name the class lacks, and a cut field.
    EXPECT_FALSE(run(Bytes().str("no-such-command")).empty());
    Lines cut = run(Bytes().str("create-undo-data").u32(1).str("Label").u32(1));
    ASSERT_FALSE(cut.empty());
    EXPECT_NE(cut.front().find("Premature end"), std::string::npos) << cut.front();
    EXPECT_EQ(base->pendingUndoCount(), 0);
    // Import goes to the core.
    run(Bytes().str("import-channel-labels"));
    EXPECT_EQ(wrapper.calls, Lines{"import"});
}

TEST_F(BaseTree, VizListensCountClientsPerSlot) {
    run(Bytes().str("listen-viz").u32(0xFFFFFFFFu).str("meter").u32(65537));
    run(Bytes().str("listen-viz").u32(0xFFFFFFFFu).str("meter").u32(65538));
    run(Bytes().str("listen-viz").u32(0xFFFFFFFFu).str("meter").u32(65538)); // held already
    CAudioVizSlot* slot = viz->acquireSlot("meter");
    viz->processBlock();
    EXPECT_EQ(slot->listenerCount, 2);
    run(Bytes().str("unlisten-viz").u32(65537));
    viz->processBlock();
    EXPECT_EQ(slot->listenerCount, 1);
    EXPECT_EQ(base->vizListenCount(), 1);
}

TEST_F(BaseTree, AfterReleaseCommandsAreRefused) {
    base->release();
    Lines error = run(Bytes().str("request-group-count").u32(1));
    ASSERT_FALSE(error.empty());
    EXPECT_EQ(error.front(), "No base object defined.");
}

// --- End to end through the in-process connectors -------------------------------------------------

/// A parameter listener of the editor: logs infos and updates; may send a
/// command from inside onParamUpdate.
class EditorParam : public CAudioInterfaceParamListener {
public:
    CAudioInterfaceClient* client = nullptr;
    std::vector<std::string> log;
    CAudioParamInfo info;
    std::function<void()> onUpdate;
    std::function<void()> onInfo;
    CError onParamInfo(CInputStream& stream) override {
        log.push_back("info");
        CError error = info.load(stream);
        if (onInfo) {
            auto f = std::move(onInfo);
            f();
        }
        return error;
    }
    void onParamUpdate(const CAudioParamUpdate& u) override {
        log.push_back("update " + std::to_string(u.group) + ":" + std::to_string(u.elementOffset) + "+" +
                      std::to_string(u.elementCount) + (u.elementCount > 0 ? "=" + std::to_string(u.values[0]) : ""));
        if (onUpdate) {
            auto f = std::move(onUpdate);
            f();
        }
    }
};

class EditorViz : public CAudioInterfaceVizProcessor {
public:
    std::vector<std::string> log;
    void startViz() override { log.push_back("start"); }
    void stopViz() override { log.push_back("stop"); }
    void clearData() override { log.push_back("clear"); }
    CError receiveData(CInputStream&) override {
        log.push_back("data");
        return nullptr;
    }
    CError receiveSlotNames(CInputStream&) override {
        log.push_back("names");
        return nullptr;
    }
    double getVizFps() override { return 25.0; }
};

class LinkTree : public BaseTree {
protected:
    const char* connectorTag() override { return "test:base-connector-vst"; }

    struct Editor {
        CObject* root = nullptr;
        CAudioInterfaceClientConnectorVST* connector = nullptr;
        CAudioInterfaceClient* client = nullptr;
    };
    std::vector<Editor> editors;
    CObject* pluginRoot = nullptr;

    void SetUp() override {
        BaseTree::SetUp();
        registerWithRecord("test:client-connector-vst", &createObjectOf<CAudioInterfaceClientConnectorVST>,
                           &CAudioInterfaceClientConnector::registerEvents);
        registerWithRecord("test:interface-client", &createObjectOf<CAudioInterfaceClient>,
                           &CAudioInterfaceClient::registerEvents);
        registerTag("test:ui-event-bridge", &CStdEventBridge::create);
        pluginRoot = root;
        editors.reserve(8);
        platform::Dispatcher::current().pump();
    }
    void TearDown() override {
        for (Editor& e : editors)
            closeEditor(e);
        platform::Dispatcher::current().pump();
        BaseTree::TearDown();
    }

    /// An editor tree: root (with "PluginRootPtrVar"), "ui" bridge, the
    /// connector and (unless `withClient` is false) the client, initialised.
    Editor& openEditor(bool withClient = true, const char* groupNames = "", bool withVar = true,
                       const char* basePath = "interface-base-connector") {
        Editor e;
        e.root = new CObject();
        e.root->setUpRoot();
        e.root->setNotifyServer(new CNotifyServer());
        if (withVar)
            e.root->setAttrPointer("PluginRootPtrVar", &pluginRoot, true).drop();
        CObject* ui = add(e.root, "ui", "test:ui-event-bridge");
        e.connector = static_cast<CAudioInterfaceClientConnectorVST*>(
            add(ui, "interface-client-connector", "test:client-connector-vst"));
        e.connector->setAttr("base-connector", basePath, true).drop();
        connectorError = takeLines(e.connector->init());
        if (withClient && connectorError.empty()) {
            e.client = static_cast<CAudioInterfaceClient*>(add(ui, "interface-client", "test:interface-client"));
            e.client->setAttr("client-connector", "^interface-client-connector", true).drop();
            if (*groupNames)
                e.client->setAttr("group-names-param", groupNames, true).drop();
            EXPECT_EQ(takeLines(e.client->init()), Lines{});
        }
        editors.push_back(e);
        return editors.back();
    }
    void closeEditor(Editor& e) {
        if (!e.root)
            return;
        if (e.client)
            e.client->release();
        e.connector->release();
        CObject::releaseTree(e.root);
        e.root = nullptr;
    }

    Lines connectorError;
};

TEST_F(LinkTree, StartUpExchangeFillsTheClientBeforeInitReturns) {
    Editor& e = openEditor();
    CAudioInterfaceClient& c = *e.client;
    EXPECT_EQ(c.clientNumber(), 1u);
    EXPECT_EQ(c.internalChannelCount(), 6u);
    EXPECT_EQ(c.groupCount(), 3u);
    EXPECT_EQ(c.inputChannelCount(), 4u);
    EXPECT_EQ(c.outputChannelCount(), 8u);
    EXPECT_EQ(c.sampleRate(), 48000.0);
    ASSERT_EQ(c.undoHistoryNames().count(), 1);
    EXPECT_EQ(text(*c.undoHistoryNames()[0]), "Undo history start");
    EXPECT_EQ(e.connector->queuedCount(), 0);
    // Ids: client 1 starts at 65537 per kind; a second editor gets 131073.
    EXPECT_EQ(c.createUndoData("a", false, 0), 65537u);
    EXPECT_EQ(c.listenViz(0xFFFFFFFFu, "meter"), 65537u);
    Editor& second = openEditor();
    EXPECT_EQ(second.client->clientNumber(), 2u);
    EXPECT_EQ(second.client->createUndoData("b", false, 0), 131073u);
}

TEST_F(LinkTree, ClientNumbersCountFromOneWithoutReuse) {
    openEditor(false);
    openEditor(false);
    closeEditor(editors[0]);
    Editor& third = openEditor(false);
    EXPECT_EQ(third.connector->clientNumber(), 3u);
    auto* base = static_cast<CAudioInterfaceBaseConnectorVST*>(this->base->connector());
    EXPECT_EQ(base->clientCount(), 2);
}

TEST_F(LinkTree, ConnectorInitErrors) {
    openEditor(false, "", false);
    ASSERT_FALSE(connectorError.empty());
    EXPECT_EQ(connectorError.front(), "'PluginRootPtrVar' variable not defined!");
    EXPECT_NE(connectorError[1].find("Sources/Audio/VST/CAudioInterfaceVST"), std::string::npos);
    EXPECT_NE(connectorError[1].find("61"), std::string::npos);
    openEditor(false, "", true, "interface-base");
    ASSERT_FALSE(connectorError.empty());
    EXPECT_EQ(connectorError.front(), "Invalid base connector 'interface-base' specified.");
    EXPECT_NE(connectorError[1].find("71"), std::string::npos);
}

TEST_F(LinkTree, AKnobGestureEndToEnd) {
    CAudioParam* p = bandParam();
    Editor& e = openEditor();
    EditorParam knob;
    knob.client = e.client;
    const uint32_t id = e.client->addParamListener("audio.band", &knob);
    EXPECT_EQ(knob.log, (Lines{"info", "update 9999:0+7=0.000000", "update 0:0+7=0.000000", "update 1:0+7=1.000000",
                               "update 2:0+7=2.000000"}));
    knob.log.clear();
    const uint32_t undo = e.client->createUndoData("Knob", true, 3);
    for (double v : {0.1, 0.2, 0.3}) {
        test::Upd u = test::floats(1, 5, {v});
        u.format = p->info().format();
        e.client->changeParam(id, u.get(), undo);
    }
    EXPECT_EQ(wrapper.calls, Lines{"begin 1281"});
    EXPECT_EQ(knob.log.size(), 3u);
    e.client->submitUndoData(undo, "");
    EXPECT_EQ(wrapper.calls, (Lines{"begin 1281", "end 1281"}));
    ASSERT_EQ(e.client->undoHistoryNames().count(), 2);
    EXPECT_EQ(text(*e.client->undoHistoryNames()[1]), "Knob");
    EXPECT_EQ(e.client->undoHistoryPosition(), 1u);
    // Release unlistens in id order and detaches; later notices fail.
    e.client->release();
    EXPECT_EQ(base->paramListenerCount(), 0);
    base->clearClient();
    EXPECT_EQ(e.connector->queuedCount(), 1);
    // Processed on the next pump: no client, so it is dropped.
    platform::Dispatcher::current().pump();
    EXPECT_EQ(e.connector->queuedCount(), 0);
    e.client = nullptr;
}

TEST_F(LinkTree, AListenerSendingFromItsUpdateStillGetsItsAnswers) {
    CAudioParam* p = bandParam();
    Editor& e = openEditor();
    EditorParam knob;
    EditorParam other;
    uint32_t otherId = 0;
    // A listen sent from inside onParamInfo: its answers run in a nested
    // batch; the outer notice then reads its has-update flag and record from
    // its own bytes, and the later notices follow.
    knob.onInfo = [&] { otherId = e.client->addParamListener("audio.band", &other); };
    e.client->addParamListener("audio.band", &knob);
    const Lines all{"info", "update 9999:0+7=0.000000", "update 0:0+7=0.000000", "update 1:0+7=1.000000",
                    "update 2:0+7=2.000000"};
    EXPECT_EQ(other.log, all);
    EXPECT_EQ(knob.log, all);
    EXPECT_EQ(otherId, 65538u);
    // The same from onParamUpdate.
    EditorParam third;
    knob.log.clear();
    knob.onUpdate = [&] { e.client->addParamListener("audio.band", &third); };
    test::Upd u = test::floats(0, 0, {0.5});
    u.format = p->info().format();
    e.client->changeParam(65537, u.get(), 0xFFFFFFFFu);
    // Its listen was answered after the change had been applied.
    EXPECT_EQ(third.log, (Lines{"info", "update 9999:0+7=0.000000", "update 0:0+7=0.500000", "update 1:0+7=1.000000",
                                "update 2:0+7=2.000000"}));
    (void)p;
}

TEST_F(LinkTree, NoticesFromAnotherThreadArriveInOrderOnTheUiThread) {
    Editor& e = openEditor();
    EditorViz vizProcessor;
    e.client->setVizProcessor(&vizProcessor);
    std::thread audio([&] {
        base->startViz(0xFFFFFFFFu);
        base->clearClient();
        base->stopViz(1);
    });
    audio.join();
    EXPECT_EQ(e.connector->queuedCount(), 3);
    EXPECT_TRUE(vizProcessor.log.empty());
    platform::Dispatcher::current().pump();
    EXPECT_EQ(vizProcessor.log, (Lines{"start", "clear", "stop"}));
    EXPECT_EQ(e.connector->queuedCount(), 0);
}

// A notice written into a large pool block (as a writer's first chunk is)
// is queued in a block of its own size: a backlog of notices must not pin a
// large block each, since the pool never hands its blocks back. A larger
// message is moved as it is.
TEST_F(LinkTree, AQueuedNoticeHoldsABlockOfItsOwnSize) {
    static std::vector<void*> released;
    released.clear();
    Editor& e = openEditor();
    EditorViz vizProcessor;
    e.client->setVizProcessor(&vizProcessor);
    const uint32_t sizes[] = {CAudioInterfaceClientConnector::kCompactedNoticeSize,
                              CAudioInterfaceClientConnector::kCompactedNoticeSize + 1};
    for (uint32_t size : sizes) {
        void* chunk = CMemoryPool::alloc(2048);
        std::memset(chunk, 0, 2048);
        CBuffer block;
        block.adopt(chunk, size);
        released.clear();
        CMemoryPool::setReleaseObserver([](void* b) { released.push_back(b); });
        e.connector->queueBaseData(block);
        CMemoryPool::setReleaseObserver(nullptr);
        const bool chunkReleased = std::find(released.begin(), released.end(), chunk) != released.end();
        EXPECT_EQ(chunkReleased, size <= CAudioInterfaceClientConnector::kCompactedNoticeSize) << size;
        EXPECT_EQ(block.size(), 0u);
    }
    EXPECT_EQ(e.connector->queuedCount(), 2);
}

// A producer that outruns the UI thread: each parameter's newer value
// replaces its older queued "update-param" of the same shape, so the queue
// holds one notice per parameter and shape however long the producer runs,
// and the editor gets the latest values in the order they last changed. A
// notice of another shape stays (the element range it changes differs).
TEST_F(LinkTree, QueuedParameterNoticesKeepOnlyEachParametersLatestValue) {
    CAudioParam* p = bandParam();
    Editor& e = openEditor();
    EditorParam first, second;
    const uint32_t a = e.client->addParamListener("audio.band", &first);
    const uint32_t b = e.client->addParamListener("audio.band", &second);
    first.log.clear();
    second.log.clear();
    auto notice = [&](uint32_t id, test::Upd u) {
        u.format = p->info().format();
        CMemoryWriteBuffer out;
        EXPECT_EQ(takeLines(out.writeString(CString("update-param"))), Lines{});
        EXPECT_EQ(takeLines(out.writeUInt32(id)), Lines{});
        EXPECT_EQ(takeLines(u.get().write(out)), Lines{});
        CBuffer block;
        out.getData(block, false);
        e.connector->queueBaseData(block);
    };
    auto whole = [](uint32_t group, double v) { return test::floats(group, 0, std::vector<double>(7, v), true); };
    std::thread producer([&] {
        for (int i = 1; i <= 2000; ++i) {
            notice(a, whole(0, i));
            notice(b, whole(0, -i));
            notice(a, whole(1, 10000 + i));
        }
    });
    producer.join();
    EXPECT_EQ(e.connector->queuedCount(), 3);
    platform::Dispatcher::current().pump();
    EXPECT_EQ(first.log, (Lines{"update 0:0+7=2000.000000", "update 1:0+7=12000.000000"}));
    EXPECT_EQ(second.log, (Lines{"update 0:0+7=-2000.000000"}));

    // Shapes: a one-element change between two whole-group values is not
    // replaced, nor does it replace; the later whole value stays after it.
    // An update of all groups is never replaced, and no older value of the
    // parameter is replaced across it.
    first.log.clear();
    std::thread shapes([&] {
        notice(a, whole(0, 1));
        notice(a, test::floats(0, 2, {9}));
        notice(a, whole(0, 3));
        notice(a, whole(0, 4));
        notice(a, whole(CAudioParamUpdate::kAllGroups, 5));
        notice(a, whole(0, 6));
        notice(a, whole(CAudioParamUpdate::kAllGroups, 7));
    });
    shapes.join();
    EXPECT_EQ(e.connector->queuedCount(), 6);
    platform::Dispatcher::current().pump();
    EXPECT_EQ(first.log, (Lines{"update 0:0+7=1.000000", "update 0:2+1=9.000000", "update 0:0+7=4.000000",
                                "update 9999:0+7=5.000000", "update 0:0+7=6.000000", "update 9999:0+7=7.000000"}));
    EXPECT_EQ(e.connector->queuedCount(), 0);
}

TEST_F(LinkTree, BroadcastGivesEveryClientEqualBytes) {
    Editor& a = openEditor();
    Editor& b = openEditor();
    // An inline block (at most 32 bytes) and a pool block, each broadcast
    // from another thread: the first client gets a copy, the last the block.
    Bytes small = Bytes().str("update-group-count").u32(5);
    ASSERT_LE(small.b.size(), 32u);
    Bytes large = Bytes().str("update-undo-history").u32(2).u32(3).str("Undo history start").str("One").str("Two");
    ASSERT_GT(large.b.size(), 32u);
    for (const Bytes* bytes : {&small, &large}) {
        std::thread audio([&] {
            CBuffer block;
            block.assign(bytes->b.data(), uint32_t(bytes->b.size()));
            base->connector()->sendBaseData(0xFFFFFFFFu, block);
        });
        audio.join();
    }
    platform::Dispatcher::current().pump();
    for (CAudioInterfaceClient* c : {a.client, b.client}) {
        EXPECT_EQ(c->groupCount(), 5u);
        ASSERT_EQ(c->undoHistoryNames().count(), 3);
        EXPECT_EQ(text(*c->undoHistoryNames()[2]), "Two");
        EXPECT_EQ(c->undoHistoryPosition(), 2u);
    }
}

TEST_F(LinkTree, CommandsWithoutBaseReportFalse) {
    Editor& e = openEditor();
    base->release();
    CAudioPreset preset;
    EXPECT_FALSE(e.client->activatePreset(65537, preset, -1));
}

TEST_F(LinkTree, TheAudioThreadQueuesWhileTheUiDrainsAndAnEditorCloses) {
    Editor& a = openEditor();
    Editor& b = openEditor();
    EditorViz va, vb;
    a.client->setVizProcessor(&va);
    b.client->setVizProcessor(&vb);
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread audio([&] {
        do {
            base->startViz(0xFFFFFFFFu);
            base->stopViz(2);
            ++rounds;
        } while (!stop.load());
    });
    bool closed = false;
    while (rounds.load() < 2000) {
        platform::Dispatcher::current().pump();
        if (!closed && rounds.load() >= 1000) {
            closeEditor(editors[0]);
            closed = true;
        }
        std::this_thread::yield();
    }
    stop = true;
    audio.join();
    platform::Dispatcher::current().pump();
    ASSERT_FALSE(vb.log.empty());
    // Order per client: "start" always comes before the "stop" queued after it.
    EXPECT_EQ(vb.log.front(), "start");
}

TEST_F(LinkTree, UnknownNoticeDropsTheRestOfTheBatch) {
    Editor& e = openEditor();
    EditorViz v;
    e.client->setVizProcessor(&v);
    std::thread audio([&] {
        base->startViz(1);
        CBuffer bad;
        Bytes b = Bytes().str("no-such-notice");
        bad.assign(b.b.data(), uint32_t(b.b.size()));
        base->connector()->sendBaseData(1, bad);
        base->stopViz(1);
    });
    audio.join();
    platform::Dispatcher::current().pump();
    EXPECT_EQ(v.log, Lines{"start"});
}

TEST_F(LinkTree, ClientNoticeEdges) {
    Editor& e = openEditor();
    CAudioInterfaceClient& c = *e.client;
    auto deliver = [&](const Bytes& b) {
        CBuffer block;
        block.assign(b.b.data(), uint32_t(b.b.size()));
        std::thread t([&] { base->connector()->sendBaseData(1, block); });
        t.join();
        platform::Dispatcher::current().pump();
    };
    // Cut after eight bytes: the counts stay.
    deliver(Bytes().str("update-io-channel-counts").u32(1).u32(2));
    EXPECT_EQ(c.inputChannelCount(), 4u);
    EXPECT_EQ(c.outputChannelCount(), 8u);
    // History with count 0; then a count far beyond the bytes.
    deliver(Bytes().str("update-undo-history").u32(0).u32(0));
    EXPECT_EQ(c.undoHistoryNames().count(), 0);
    deliver(Bytes().str("update-undo-history").u32(3).u32(0x7FFFFFFF).str("a"));
    EXPECT_EQ(c.undoHistoryPosition(), 3u);
    EXPECT_LE(c.undoHistoryNames().count(), 2);
    // Channel labels before the group names arrive.
    CString label;
    EXPECT_EQ(text(c.getChannelLabel(label, 3)), "4");
    // Notices for unknown listeners are ignored.
    deliver(Bytes().str("update-param").u32(999).u32(0));
    deliver(Bytes().str("registry-data").u32(999).u32(1).u32(7));
    // Any non-zero kind reads a preset.
    struct Presets : CAudioInterfaceRegistryListener {
        Lines log;
        void onRegistryAttached() override { log.push_back("attached"); }
        void onPresetData(int32_t tag, CAudioPreset& preset) override {
            log.push_back("preset " + std::to_string(tag) + " " + text(preset.name()));
        }
        void onBankData(int32_t tag, CAudioPresetBank&) override { log.push_back("bank " + std::to_string(tag)); }
    } presets;
    uint32_t rid = 0;
    c.listenRegistry("nothing", &presets, rid);
    EXPECT_EQ(rid, 65537u);
    CAudioPreset preset;
    preset.setName("P:One");
    deliver(Bytes().str("registry-data").u32(rid).u32(5).u32(7).raw(test::savedBytes(preset)));
    EXPECT_EQ(presets.log, (Lines{"attached", "preset 5 P:One"}));
}

TEST_F(LinkTree, ANoticeFromAnotherThreadOnlyMarksAndAllocatesNothing) {
    CAudioParam* p = bandParam();
    Editor& e = openEditor();
    EditorParam knob;
    e.client->addParamListener("audio.band", &knob);
    test::Upd u = test::floats(0, 0, {0.5});
    u.format = p->info().format();
    const CAudioParamUpdate record = u.get();
    CAudioParamBridgeRecord change;
    change.param = p;
    change.update = &record;
    // A listener of the base for the knob's id, called as the parameter's
    // bridge owner calls it when the audio thread changes the parameter.
    CAudioInterfaceBase::CParamListener probe(base, p, 65537);
    constexpr int kNotices = 10000;
    size_t allocations = 1;
    const size_t before = poolChunks();
    std::thread audio([&] {
        test::AllocCounter counter;
        for (int i = 0; i < kNotices; ++i)
            probe.notify(&change);
        allocations = counter.count();
    });
    audio.join();
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(poolChunks(), before);
    EXPECT_EQ(e.connector->queuedCount(), 0) << "nothing queued, so nothing to wake";
    EXPECT_TRUE(base->hasDeferredNotices());
    EXPECT_EQ(probe.takeDeferred(), CAudioInterfaceBase::CParamListener::kDeferredValues);
}

TEST_F(LinkTree, ChangesOnAnotherThreadReachTheEditorAsTheLatestStateAtItsNextPump) {
    CAudioParam* p = bandParam();
    Editor& e = openEditor();
    Editor& other = openEditor();
    EditorParam knob, otherKnob;
    e.client->addParamListener("audio.band", &knob);
    other.client->addParamListener("audio.band", &otherKnob);
    knob.log.clear();
    otherKnob.log.clear();
    auto change = [&](uint32_t group, double value) {
        test::Upd u = test::floats(group, 5, {value});
        u.format = p->info().format();
        CAudioParamUpdateContext context;
        CAudioParamNotifyScope scope(*p, nullptr, true);
        p->update(u.get(), &scope, context);
        scope.end();
    };
    // A burst on another thread: nothing reaches either editor before its
    // thread pumps, then each gets the parameter's latest state once.
    std::thread audio([&] {
        for (int i = 1; i <= 500; ++i)
            change(1, i / 1000.0);
    });
    audio.join();
    EXPECT_EQ(e.connector->queuedCount(), 0);
    EXPECT_TRUE(knob.log.empty());
    platform::Dispatcher::current().pump();
    const Lines latest{"update 0:0+7=0.000000", "update 1:0+7=1.000000", "update 2:0+7=2.000000"};
    EXPECT_EQ(knob.log, latest);
    // The first editor's poll sent them all; the second editor's arrive
    // through its wake message, at the next pump at the latest.
    platform::Dispatcher::current().pump();
    EXPECT_EQ(otherKnob.log, latest);
    // The value itself: element 5 of group 1.
    ASSERT_NE(p->storage().groupValues(1), nullptr);
    EXPECT_EQ(p->storage().groupValues(1)[5], 0.5);
    knob.log.clear();
    platform::Dispatcher::current().pump();
    EXPECT_TRUE(knob.log.empty()) << "a flush sends a mark once";

    // On the editor's own thread a change is queued at once, as before.
    change(2, 0.25);
    EXPECT_EQ(e.connector->queuedCount(), 1);
    platform::Dispatcher::current().pump();
    EXPECT_EQ(knob.log, Lines{"update 2:5+1=0.250000"});
}

} // namespace
} // namespace brm::c_audio_interface_test
