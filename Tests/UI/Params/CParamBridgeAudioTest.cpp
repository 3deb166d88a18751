// The parameter bridge over the real message link: an interface base and a
// client joined by the in-process connectors, a collector holding float,
// string and raw parameters, and bridges that follow them. Requests are
// checked by what reaches the audio side (values, undo history) and by the
// echoes the bridge receives.
#include "UI/Params/CParamBridgeAudio.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/ParamValueTestSupport.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Audio/Link/CAudioInterfaceVST.h"
#include "Platform/Dispatcher.h"

#include "../AudioLinkTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brm::c_param_bridge_audio_test {
namespace {

using Lines = std::vector<std::string>;
using test::NullWrapper;
using test::registerWithRecord;
using test::takeLines;
using test::text;

/// A bridge that logs every echo it receives: "group:offset+count[r]".
class LoggingBridge : public CParamBridgeAudio {
public:
    Lines echoes;
    void onParamUpdate(const CAudioParamUpdate& u) override {
        echoes.push_back(std::to_string(u.group) + ":" + std::to_string(u.elementOffset) + "+" +
                         std::to_string(u.elementCount) + (u.isReplacing ? "r" : ""));
        CParamBridgeAudio::onParamUpdate(u);
    }
};

/// Listens to "param-change": one line "group:offset+count/replacing" each.
class ChangeLog : public CObject {
public:
    Lines lines;
    static CError onChange(CObject* object, CAttrList* args) {
        static_cast<ChangeLog*>(object)->lines.push_back(
            std::to_string(args->getInt("group")) + ":" + std::to_string(args->getInt("element-offset")) + "+" +
            std::to_string(args->getInt("element-count")) + "/" + std::to_string(args->getInt("is-replacing")));
        return nullptr;
    }
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        CEventHandlerEntry& e = record->eventHandlerAt("on-change");
        e.handler = nullptr;
        e.handlerWithArgs = &ChangeLog::onChange;
        e.takesArguments = 1;
    }
};

class BridgeTree : public test::CollectorTree {
protected:
    CAudioInterfaceBase* base = nullptr;
    NullWrapper wrapper;
    CObject* pluginRoot = nullptr;
    CObject* editor = nullptr;
    CObject* ui = nullptr;
    CAudioInterfaceClientConnectorVST* connector = nullptr;
    CAudioInterfaceClient* client = nullptr;
    std::vector<LoggingBridge*> bridges;

    void SetUp() override {
        test::CollectorTree::SetUp();
        registerWithRecord("test:interface-base", &createObjectOf<CAudioInterfaceBase>,
                           &CAudioInterfaceBase::registerEvents);
        registerTag("test:base-connector-vst", &createObjectOf<CAudioInterfaceBaseConnectorVST>);
        registerWithRecord("test:client-connector-vst", &createObjectOf<CAudioInterfaceClientConnectorVST>,
                           &CAudioInterfaceClientConnector::registerEvents);
        registerWithRecord("test:interface-client", &createObjectOf<CAudioInterfaceClient>,
                           &CAudioInterfaceClient::registerEvents);
        registerWithRecord("test:logging-param-bridge", &createObjectOf<LoggingBridge>,
                           &CParamBridgeAudio::registerEvents);
        registerTag("test:ui-event-bridge", &CStdEventBridge::create);
        registerTag("test:viz-collector", &createObjectOf<CAudioVizCollector>);
        add(root, "viz-collector", "test:viz-collector");
        add(root, "interface-base-connector", "test:base-connector-vst");
        base = static_cast<CAudioInterfaceBase*>(add(root, "interface-base", "test:interface-base"));
        ASSERT_NO_FATAL_FAILURE(test::connectBase(base, wrapper));
        pluginRoot = root;

        // The parameters: float "audio.band" (3 groups: 3, 2 and 5
        // elements; defaults 10, 11, 12 from group 0), a single-group float
        // "audio.mode", a string "audio.label" and a raw "audio.blob".
        CAudioParamInfo band;
        floatInfo(band, "band", "10,11,12;1,1;2,2,2,2,2");
        band.setVisualName("Gain");
        defined("audio.band", band);
        CAudioParamInfo mode;
        floatInfo(mode, "mode", "5,6");
        mode.setSingleGroup(true);
        mode.setVisualName("Mode");
        defined("audio.mode", mode);
        CAudioParamInfo label;
        stringInfo(label, "label", "a,b");
        label.setVisualName("Label");
        defined("audio.label", label);
        CAudioParamInfo blob;
        blob.setElementSize(1);
        blob.setDataType(kParamRaw);
        blob.converterNames().add("shared::audio.paramcvt.gain");
        ASSERT_EQ(takeLines(blob.parseConverterNames()), Lines{});
        ASSERT_EQ(takeLines(blob.convertMinMaxValues("", "")), Lines{});
        ASSERT_EQ(takeLines(blob.parseDefValues("x")), Lines{});
        blob.setParamName("blob");
        blob.setSet(true);
        defined("audio.blob", blob);

        ASSERT_NO_FATAL_FAILURE(test::openEditorLink(&pluginRoot, editor, ui, connector, client));
        platform::Dispatcher::current().pump();
    }
    void TearDown() override {
        for (LoggingBridge* b : bridges)
            b->release();
        client->release();
        connector->release();
        CObject::releaseTree(editor);
        platform::Dispatcher::current().pump();
        base->release();
        test::CollectorTree::TearDown();
    }

    /// A bridge under "ui" following `param` (none when empty).
    LoggingBridge& bridge(const char* param) {
        auto* b = static_cast<LoggingBridge*>(
            add(ui, ("bridge" + std::to_string(bridges.size())).c_str(), "test:logging-param-bridge"));
        b->setAttr("interface-client", "^interface-client", true).drop();
        EXPECT_EQ(takeLines(b->init()), Lines{});
        if (*param) {
            EXPECT_EQ(takeLines(b->setAttr("param", param, true)), Lines{});
        }
        pump();
        bridges.push_back(b);
        return *b;
    }
    void pump() { platform::Dispatcher::current().pump(); }

    /// The audio side's current values of a float parameter's group.
    std::vector<double> audioGroup(const char* name, int32_t g) {
        CAudioParam* p = collector->acquireParam(name);
        test::Groups groups = test::groupsOf(p->storage());
        return g < int32_t(groups.size()) ? groups[g] : std::vector<double>{};
    }
    std::vector<double> localGroup(const CParamBridgeAudio& b, int32_t g) {
        test::Groups groups = test::groupsOf(b.localValues());
        return g < int32_t(groups.size()) ? groups[g] : std::vector<double>{};
    }
    Lines history() {
        pump();
        Lines out;
        for (int32_t i = 0; i < client->undoHistoryNames().count(); ++i)
            out.push_back(text(*client->undoHistoryNames()[i]));
        return out;
    }
};

TEST_F(BridgeTree, NotConnectedGivesNeutralValuesAndSendsNothing) {
    LoggingBridge& b = bridge("audio.none");
    EXPECT_NE(b.listenerId(), -1);
    EXPECT_FALSE(b.isConnected());
    EXPECT_EQ(b.getDefaultNormValue(0, 0), 0.5);
    EXPECT_EQ(b.getDefaultPlainValue(0, 0), 0.0);
    EXPECT_EQ(b.toPlain(0.3, 0), 0.0);
    EXPECT_EQ(b.toNormalised(3.0, 0), 0.0);
    CString t("x");
    EXPECT_TRUE(b.getDefaultText(t, 0, 0, -1).isEmpty());
    EXPECT_TRUE(b.normToText(t, 0.5, 0, 0).isEmpty());
    EXPECT_TRUE(b.getValueText(0, 0, 0, t, 0).isEmpty());
    EXPECT_EQ(b.getElementCount(0), 0);
    EXPECT_EQ(b.getRawValue(0, 0, 0).size(), 0);
    double out[4] = {7, 7, 7, 7};
    b.getNormValues(0, 0, out);
    b.getPlainValues(0, 0, out);
    EXPECT_EQ(out[0], 7.0);
    const double v[4] = {0.5};
    b.setNormValue(0, 0, v);
    b.setPlainValue(0, 0, v);
    b.setTextValue(0, 0, 0, "3");
    b.copyGroup(0, 1, -1);
    b.beginChange(0, false, -1, nullptr, 0);
    EXPECT_EQ(b.undoId(), -1);
    CAttrList args;
    args.setInt("do-create-undo", 1);
    EXPECT_EQ(takeLines(b.runEvent("reset", &args)), Lines{});
    EXPECT_EQ(history(), Lines{"Undo history start"});
    EXPECT_TRUE(b.echoes.empty());
}

TEST_F(BridgeTree, FollowsTheParameterAndLooksUpElements) {
    LoggingBridge& b = bridge("audio.band");
    ASSERT_TRUE(b.isConnected());
    EXPECT_EQ(b.echoes, (Lines{"9999:0+3r", "0:0+3r", "1:0+2r", "2:0+5r"}));
    EXPECT_EQ(b.getElementSize(), 1);
    EXPECT_EQ(b.getElementCount(1), 2);
    EXPECT_EQ(b.getElementCount(-1), 0);
    EXPECT_EQ(b.getElementCount(7), 0);
    struct Case {
        int32_t g, e;
        double plain;
    };
    const Case cases[] = {
        {0, 1, 11},  {1, 1, 1}, {2, 4, 2}, {1, 2, 12}, // past group 1: default element 2
        {1, 9, 10},                                    // past the defaults: default element 0
        {-1, 1, 11},                                   // g -1 reads the defaults
        {9, 0, 10},                                    // a group the parameter lacks
    };
    for (const Case& c : cases) {
        double out[4] = {};
        b.getPlainValues(c.g, c.e, out);
        EXPECT_EQ(out[0], c.plain) << c.g << "," << c.e;
        b.getNormValues(c.g, c.e, out);
        EXPECT_DOUBLE_EQ(out[0], (c.plain + 100) / 200) << c.g << "," << c.e;
    }
    CString t;
    EXPECT_EQ(text(b.getValueText(0, 1, 0, t, 0)), "11.00");
    EXPECT_TRUE(b.getValueText(0, 1, 1, t, 0).isEmpty()); // c = element size
    EXPECT_EQ(text(b.getDefaultText(t, 2, 0, -1)), "12.00");
    EXPECT_DOUBLE_EQ(b.getDefaultNormValue(1, 0), 0.555);
    EXPECT_EQ(b.getMinValue(0), -100.0);
    EXPECT_EQ(b.getMaxValue(0), 100.0);
    EXPECT_EQ(b.getMaxValue(1), 0.0); // outside the element size: no read
    EXPECT_FALSE(b.isDiscrete(4));
    EXPECT_DOUBLE_EQ(b.toPlain(0.75, 0), 50.0);

    // Single group: every group index, -1 too, reads group 0.
    LoggingBridge& m = bridge("audio.mode");
    for (int32_t g : {-1, 0, 1, 5}) {
        double out[4] = {};
        m.getPlainValues(g, 1, out);
        EXPECT_EQ(out[0], 6.0) << g;
        EXPECT_EQ(m.getElementCount(g), 2) << g;
    }
}

TEST_F(BridgeTree, UpdatesMergeIntoTheLocalCopy) {
    LoggingBridge& b = bridge("audio.band");
    CAudioParamUpdate u;
    u.format = b.getParamInfo().format();
    const double five[] = {50};
    u.group = 0;
    u.elementOffset = 5;
    u.elementCount = 1;
    u.values = five;
    u.items = &b.localValues().data();
    b.onParamUpdate(u);
    EXPECT_EQ(localGroup(b, 0), (std::vector<double>{10, 11, 12, 10, 10, 50}));
    // Not replacing keeps 6; replacing (0, 2) leaves 2.
    const double two[] = {1, 2};
    u.elementOffset = 0;
    u.elementCount = 2;
    u.values = two;
    b.onParamUpdate(u);
    EXPECT_EQ(b.getElementCount(0), 6);
    u.isReplacing = true;
    b.onParamUpdate(u);
    EXPECT_EQ(localGroup(b, 0), (std::vector<double>{1, 2}));
    // Another format is ignored.
    u.format.revision = 7;
    u.elementCount = 1;
    b.onParamUpdate(u);
    EXPECT_EQ(b.getElementCount(0), 2);
}

TEST_F(BridgeTree, ChangingParamListensAnew) {
    LoggingBridge& b = bridge("audio.band");
    const int32_t first = b.listenerId();
    b.echoes.clear();
    ASSERT_EQ(takeLines(b.setAttr("param", "audio.mode", true)), Lines{});
    pump();
    ASSERT_FALSE(b.echoes.empty());
    EXPECT_EQ(b.echoes.front(), "9999:0+2r");
    EXPECT_TRUE(b.isSingleGroup());
    b.echoes.clear();
    ASSERT_EQ(takeLines(b.setAttr("param", "audio.mode", true)), Lines{});
    pump();
    EXPECT_NE(b.listenerId(), first);
    EXPECT_EQ(b.echoes, (Lines{"9999:0+2r", "0:0+2r"}));
    ASSERT_EQ(takeLines(b.setAttr("param", "", true)), Lines{});
    EXPECT_EQ(b.listenerId(), -1);
    EXPECT_EQ(client->paramListenerCount(), 0);
}

TEST_F(BridgeTree, WritesFillGapsCutAndCopyGroups) {
    LoggingBridge& b = bridge("audio.band");
    b.echoes.clear();
    // Group 1 holds 2: offset 4 goes out as offset 2, count 3.
    const double v[4] = {42};
    b.setPlainValue(1, 4, v);
    pump();
    EXPECT_EQ(audioGroup("audio.band", 1), (std::vector<double>{1, 1, 12, 10, 42}));
    EXPECT_EQ(b.echoes, Lines{"1:2+3"});
    EXPECT_EQ(localGroup(b, 1), (std::vector<double>{1, 1, 12, 10, 42}));
    // Normalised records: 4 doubles each.
    const double records[8] = {0.5, 9, 9, 9, 1.0, 9, 9, 9};
    b.setNormValues(0, 1, 2, records, false);
    pump();
    EXPECT_EQ(audioGroup("audio.band", 0), (std::vector<double>{10, 0, 100}));
    // Count 0 replacing cuts at k.
    b.setNormValues(2, 3, 0, nullptr, true);
    pump();
    EXPECT_EQ(audioGroup("audio.band", 2), (std::vector<double>{2, 2, 2}));
    // Texts through the converter; an unreadable one sends nothing.
    b.setTextValue(0, 0, 0, "-7.5");
    b.setTextValue(0, 0, 0, "abc");
    b.setTextValue(0, 0, 1, "1");
    pump();
    EXPECT_EQ(audioGroup("audio.band", 0), (std::vector<double>{-7.5, 0, 100}));
    // Copy group 0 to 2; from a missing group empties the target.
    b.echoes.clear();
    b.copyGroup(0, 2, -1);
    pump();
    EXPECT_EQ(audioGroup("audio.band", 2), (std::vector<double>{-7.5, 0, 100}));
    b.copyGroup(9, 2, -1);
    pump();
    EXPECT_EQ(audioGroup("audio.band", 2), std::vector<double>{});
    EXPECT_EQ(b.echoes, (Lines{"2:0+3r", "2:0+0r"}));
    // Single group: the copy sends nothing.
    LoggingBridge& m = bridge("audio.mode");
    m.echoes.clear();
    m.copyGroup(0, 1, -1);
    pump();
    EXPECT_TRUE(m.echoes.empty());
}

TEST_F(BridgeTree, StringValuesGoOutAsNewItems) {
    LoggingBridge& b = bridge("audio.label");
    const int32_t items = b.localValues().data().count();
    b.setTextValue(1, 0, 0, "hello");
    pump();
    CString t;
    EXPECT_EQ(
        text(b.localValues().data().getString(CAudioParamData::idOfValue(b.localValues().elementValues(1, 0)[0]))),
        "hello");
    EXPECT_EQ(b.localValues().data().count(), items + 1); // one item per stored value
    // Beyond the link's string limit nothing is sent.
    std::string big(61441, 'x');
    b.setTextValue(1, 0, 0, CString(big.c_str()));
    pump();
    EXPECT_EQ(b.localValues().data().count(), items + 1);
    // Raw only on raw parameters.
    CBuffer block;
    b.setRawValue(1, 0, 0, block);
    EXPECT_EQ(b.getRawValue(1, 0, 0).size(), 0);
}

TEST_F(BridgeTree, RawValuesRoundTrip) {
    LoggingBridge& b = bridge("audio.blob");
    ASSERT_TRUE(b.isConnected());
    CBuffer block;
    block.assign("abc", 3);
    b.setRawValue(0, 2, 0, block); // fills elements 0 and 1 from the defaults
    b.setRawValue(0, 0, 1, block); // not a component: nothing
    pump();
    ASSERT_EQ(b.getElementCount(0), 3);
    const CBuffer& got = b.getRawValue(0, 2, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data()), got.size()), "abc");
    EXPECT_EQ(b.getRawValue(0, 1, 0).size(), 0u);
    EXPECT_EQ(b.getRawValue(0, 2, 1).size(), 0u); // c = element size
    EXPECT_EQ(b.getRawValue(0, 2, -1).size(), 0u);
}

TEST_F(BridgeTree, UndoBracketsAndTitles) {
    LoggingBridge& b = bridge("audio.band");
    b.echoes.clear();
    registerWithRecord("test:change-log", &createObjectOf<ChangeLog>, &ChangeLog::registerEvents);
    auto* changes = static_cast<ChangeLog*>(add(ui, "change-log", "test:change-log"));
    changes->listenObject(b.fullName(), "param-change", "on-change");
    // Begin twice: the first entry is dropped, the second holds three values.
    b.beginChange(0, false, -1, nullptr, 0);
    const int32_t first = b.undoId();
    b.beginChange(1, false, -1, nullptr, 0);
    EXPECT_NE(b.undoId(), first);
    EXPECT_FALSE(b.isChanged());
    for (double x : {1.0, 2.0, 3.0}) {
        const double v[4] = {x};
        b.setPlainValue(1, 0, v);
    }
    EXPECT_TRUE(b.isChanged());
    b.endChange();
    EXPECT_EQ(b.undoId(), -1);
    EXPECT_EQ(history(), (Lines{"Undo history start", "Gain change (2)"}));
    EXPECT_EQ(b.echoes, (Lines{"1:0+1", "1:0+1", "1:0+1"}));
    pump();
    EXPECT_EQ(changes->lines, (Lines{"1:0+1/0", "1:0+1/0", "1:0+1/0"}));
    changes->unlistenObject(b.fullName(), "param-change");
    // Group lists and resets (the audio side keeps only entries that changed
    // something, so each bracket changes a value).
    const double x[4] = {33};
    const int32_t groups[] = {0, 2};
    b.beginChange(0, false, -1, groups, 2);
    b.setPlainValue(0, 0, x);
    b.endChange();
    b.setPlainValue(3, 0, x);
    b.resetValues(-1, 0, -1, true, false);
    b.setPlainValue(3, 0, x);
    b.resetValues(3, 0, -1, true, false);
    LoggingBridge& m = bridge("audio.mode");
    m.beginChange(4, false, -1, nullptr, 0);
    m.setPlainValue(1, 0, x);
    m.endChange();
    m.resetValues(0, 0, -1, true, false);
    EXPECT_EQ(history(), (Lines{"Undo history start", "Gain change (2)", "Gain change (1, 3)", "Gain reset",
                                "Gain reset (4)", "Mode change", "Mode reset"}));
    // An explicit id creates nothing; the reset reaches the audio side.
    const double v[4] = {77};
    b.setPlainValue(0, 0, v);
    pump();
    b.resetValues(0, 0, 12345, true, false);
    pump();
    EXPECT_EQ(audioGroup("audio.band", 0)[0], 10.0);
    EXPECT_EQ(history().size(), 7u);
}

TEST_F(BridgeTree, TakenOverUndoIdsAndTheResetEvent) {
    LoggingBridge& b = bridge("audio.band");
    const double v[4] = {5};
    b.setPlainValue(0, 0, v);
    EXPECT_TRUE(b.isChanged());
    const int32_t id = int32_t(client->createUndoData("Group", false, -1));
    b.setUndoId(id);
    EXPECT_FALSE(b.isChanged());
    b.setPlainValue(0, 1, v);
    EXPECT_TRUE(b.isChanged());
    b.setUndoId(-1);
    EXPECT_TRUE(b.isChanged()); // kept
    client->submitUndoData(uint32_t(id), "");
    EXPECT_EQ(history().back(), "Group");

    struct Case {
        const char* undoId;
        int32_t expectGrowth;
    };
    // "0x1F" names no pending entry (nothing created); "abc" reads as -1,
    // which with do-create-undo opens an entry of its own.
    const Case cases[] = {{"0x1F", 0}, {"abc", 1}};
    for (const Case& c : cases) {
        const size_t before = history().size();
        CAttrList args;
        args.setText("undo-id", c.undoId);
        args.setInt("do-create-undo", 1);
        args.setInt("group", 1);
        EXPECT_EQ(takeLines(b.runEvent("reset", &args)), Lines{});
        EXPECT_EQ(history().size(), before + size_t(c.expectGrowth)) << c.undoId;
    }
    EXPECT_EQ(history().back(), "Gain reset (2)");
}

// A tree whose build fails can delete a bridge without releasing it: the
// bridge must stop listening itself, or the client hands the next notice to
// freed memory (which ASan reports).
TEST_F(BridgeTree, ABridgeDeletedWithoutReleaseStopsListening) {
    LoggingBridge& watcher = bridge("audio.band");
    const int32_t before = client->paramListenerCount();
    // Bound as the product document binds: by a path from the instance root.
    auto* doomed = static_cast<LoggingBridge*>(add(ui, "doomed", "test:logging-param-bridge"));
    doomed->setAttr("interface-client", "ui.interface-client", true).drop();
    ASSERT_EQ(takeLines(doomed->init()), Lines{});
    ASSERT_EQ(takeLines(doomed->setAttr("param", "audio.band", true)), Lines{});
    pump();
    ASSERT_TRUE(doomed->isConnected());
    ASSERT_EQ(client->paramListenerCount(), before + 1);

    // The first change's notices may still be queued when the bridge goes;
    // the second is sent after it has gone.
    watcher.echoes.clear();
    const double v[4] = {42};
    watcher.setPlainValue(0, 0, v);
    doomed->detach();
    delete doomed;
    EXPECT_EQ(client->paramListenerCount(), before);
    pump();
    watcher.setPlainValue(0, 1, v);
    pump();
    EXPECT_EQ(watcher.echoes, (Lines{"0:0+1", "0:1+1"}));
    EXPECT_EQ(localGroup(watcher, 0), (std::vector<double>{42, 42, 12}));
}

/// Fails every "param-change" it hears.
class FailingListener : public CObject {
public:
    int32_t calls = 0;
    static CError onChange(CObject* object, CAttrList*) {
        ++static_cast<FailingListener*>(object)->calls;
        return makeError(nullptr, CString("Tests/UI/FailingListener"), 1, CString(), CString("refused"));
    }
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        CEventHandlerEntry& e = record->eventHandlerAt("on-change");
        e.handler = nullptr;
        e.handlerWithArgs = &FailingListener::onChange;
        e.takesArguments = 1;
    }
};

// A listener that fails is logged and its error list freed (the leak check
// of the sanitizer build reports a list that is not).
TEST_F(BridgeTree, AFailingChangeListenerIsLoggedAndFreed) {
    LoggingBridge& b = bridge("audio.band");
    registerWithRecord("test:failing-listener", &createObjectOf<FailingListener>, &FailingListener::registerEvents);
    auto* failing = static_cast<FailingListener*>(add(ui, "failing", "test:failing-listener"));
    failing->listenObject(b.fullName(), "param-change", "on-change");
    const double v[4] = {5};
    b.setPlainValue(0, 0, v);
    pump();
    EXPECT_EQ(failing->calls, 1);
    EXPECT_EQ(localGroup(b, 0)[0], 5.0);
    failing->unlistenObject(b.fullName(), "param-change");
}

TEST(ParamBridgeIndexSuffix, ReadsTheLastSuffix) {
    struct Case {
        const char* name;
        int32_t index;
    };
    const Case cases[] = {
        {"a;3;3", 2},   {"row;1", 0},   {"x;-1", -2}, {"x;$ff", 254}, {"x;#10", 15},
        {"x;0x10", 15}, {"x;0X1f", 30}, {"x;0", -1},  {"x;", -1},     {"x;x", -1},
        {"x;1a", -1},   {"x;-", -1},    {"x;0x", -1}, {"plain", 0},   {"x;4294967297", 0}, // wraps in 32 bits: 1 - 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(CParamBridgeAudio::parseIndexSuffix(c.name), c.index) << c.name;
    int32_t v = 0;
    EXPECT_TRUE(CParamBridgeAudio::parseInteger("0x1F", v));
    EXPECT_EQ(v, 31);
}

} // namespace
} // namespace brm::c_param_bridge_audio_test
