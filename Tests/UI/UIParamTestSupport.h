#pragma once
// A test editor for UI parameters: an interface base and a client joined by
// the in-process connectors (the base connector records every command it
// receives, as the audio side reads it), a collector holding float
// parameters, parameter bridges under "ui", and owners of UI parameters in
// both update-handler modes that log what they hear.
//
// Parameters (element size 1, plain range -100..100, normalised (p+100)/200):
//   "audio.band": groups of 3, 2 and 5 elements, title name "Gain";
//   "audio.q":    groups of 1, 1 and 1 elements, title name "Q";
//   "audio.mode": one group for all, 2 elements, title name "Mode";
//   "audio.disp": one element whose display text the test sets
//                 (DisplayConverter::text), title name "Disp".
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/ParamValueTestSupport.h"
#include "Audio/Link/CAudioInterfaceVST.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Platform/Dispatcher.h"
#include "UI/Params/CParamBridgeAudio.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include "AudioLinkTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brm::uiparamtest {

using Lines = std::vector<std::string>;
using test::NullWrapper;
using test::registerWithRecord;
using test::takeLines;
using test::text;

/// What the owners and listeners heard, one line each, in order.
inline Lines& heard() {
    static Lines h;
    return h;
}

inline std::string nameOf(CObject* o) { return o ? text(o->getAttr("name")) : "?"; }

/// One command as the audio side received it: its name and every byte
/// after the name.
struct Command {
    std::string name;
    std::vector<uint8_t> args;
};

/// A base connector that records each command before the base runs it.
class RecordingBaseConnector : public CAudioInterfaceBaseConnectorVST {
public:
    static std::vector<Command>& commands() {
        static std::vector<Command> c;
        return c;
    }
    CError processClientData(CMemoryReader& reader) override {
        int64_t size = 0, start = 0;
        reader.getSize(size).drop();
        reader.getPosition(start).drop();
        const uint8_t* p = reader.getDataPtr();
        std::vector<uint8_t> bytes(p, p + (p ? size - start : 0));
        Command c;
        if (bytes.size() >= 4) {
            const uint32_t n =
                uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
            if (n + 4 <= bytes.size()) {
                c.name.assign(bytes.begin() + 4, bytes.begin() + 4 + n);
                c.args.assign(bytes.begin() + 4 + n, bytes.end());
            }
        }
        commands().push_back(std::move(c));
        return CAudioInterfaceBaseConnectorVST::processClientData(reader);
    }
};

/// A linear converter whose display text is `text` (when not empty).
class DisplayConverter : public test::LinearTestConverter {
public:
    static std::string& displayText() {
        static std::string t;
        return t;
    }
    CString plainToText(const CAudioParamInfo& info, int32_t c, double value, const CAudioParamData& data,
                        int32_t mode) const override {
        if (!displayText().empty())
            return CString(displayText().c_str());
        return test::LinearTestConverter::plainToText(info, c, value, data, mode);
    }
};

/// Direct-mode owner: logs "register|activate|deactivate <name>" and
/// "handle <name> offset+count"; fails its change operation on request.
class DirectOwner : public CObject, public CUIParamUpdateHandler {
public:
    bool failHandle = false;
    void onRegisterUIParam(CUIParam* p) override { heard().push_back("register " + nameOf(p)); }
    void onActivateUIParam(CUIParam* p) override { heard().push_back("activate " + nameOf(p)); }
    void onDeactivateUIParam(CUIParam* p) override { heard().push_back("deactivate " + nameOf(p)); }
    CError onHandleUIParam(CUIParam* p, int32_t offset, int32_t count) override {
        heard().push_back("handle " + nameOf(p) + " " + std::to_string(offset) + "+" + std::to_string(count));
        if (failHandle)
            return makeError(nullptr, "Tests/UI/DirectOwner", 1, CString::empty(), "@id owner failed");
        return nullptr;
    }
};

/// Registration-mode owner that is no view: it takes the disabling decision
/// through its own applyParamDisabled and logs "disabled 0|1" and
/// "notice <id> offset+count".
class RegisteringOwner : public CObject, public CUIParamUpdateHandler {
public:
    int disabledCalls = 0;
    bool disabled = false;
    void setSwitches(bool disableWhenUnbound, bool ignoreUnbound) {
        m_disableWhenUnbound = disableWhenUnbound;
        m_ignoreUnbound = ignoreUnbound;
    }
    CError applyParamDisabled(bool d) override {
        ++disabledCalls;
        disabled = d;
        return nullptr;
    }
    CError onHandleRegisteredUIParam(const CUIParamUpdateNotice& n) override {
        heard().push_back("notice " + std::to_string(n.id) + " " + nameOf(n.uiParam) + " " +
                          std::to_string(n.elementOffset) + "+" + std::to_string(n.elementCount));
        return nullptr;
    }
};

/// A group selector that selects by hand and announces "group-change".
class TestSelector : public CParamGroupSelector {
public:
    void select(int32_t index) {
        m_currentIndex = index;
        CAttrList args;
        args.setInt("index", index);
        EXPECT_EQ(takeLines(notifyWithArgs("group-change", &args)), Lines{});
    }
};

/// Listens to "value-changed" and "ui-param-ready": "<event> <sender name>".
class EventRecorder : public CObject {
public:
    static CError record(CObject*, CAttrList* args) {
        std::string sender = text(args->getText("sender"));
        sender = sender.substr(sender.rfind('.') + 1);
        heard().push_back(text(args->getText("event-name")) + " " + sender);
        return nullptr;
    }
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        CEventHandlerEntry& e = record->eventHandlerAt("record");
        e.handler = nullptr;
        e.handlerWithArgs = &EventRecorder::record;
        e.takesArguments = 1;
    }
};

class UIParamTree : public test::CollectorTree {
protected:
    CAudioInterfaceBase* base = nullptr;
    NullWrapper wrapper;
    CObject* pluginRoot = nullptr;
    CObject* editor = nullptr;
    CObject* ui = nullptr;
    CAudioInterfaceClientConnectorVST* connector = nullptr;
    CAudioInterfaceClient* client = nullptr;
    EventRecorder* recorder = nullptr;

    void SetUp() override {
        test::CollectorTree::SetUp();
        heard().clear();
        DisplayConverter::displayText().clear();
        registerWithRecord("test:interface-base", &createObjectOf<CAudioInterfaceBase>,
                           &CAudioInterfaceBase::registerEvents);
        registerTag("test:recording-base-connector", &createObjectOf<RecordingBaseConnector>);
        registerWithRecord("test:client-connector-vst", &createObjectOf<CAudioInterfaceClientConnectorVST>,
                           &CAudioInterfaceClientConnector::registerEvents);
        registerWithRecord("test:interface-client", &createObjectOf<CAudioInterfaceClient>,
                           &CAudioInterfaceClient::registerEvents);
        registerWithRecord("test:param-bridge", &createObjectOf<CParamBridgeAudio>, &CParamBridgeAudio::registerEvents);
        registerWithRecord("test:ui-param", &CUIParam::create, &CUIParam::registerEvents);
        registerTag("test:direct-owner", &createObjectOf<DirectOwner>);
        registerTag("test:registering-owner", &createObjectOf<RegisteringOwner>);
        registerTag("test:group-selector", &createObjectOf<TestSelector>);
        registerTag("test:display-cvt", &createObjectOf<DisplayConverter>);
        registerWithRecord("test:event-recorder", &createObjectOf<EventRecorder>, &EventRecorder::registerEvents);
        registerTag("test:ui-event-bridge", &CStdEventBridge::create);
        registerTag("test:viz-collector", &createObjectOf<CAudioVizCollector>);
        add(shared->resolvePath("audio.paramcvt"), "display", "test:display-cvt");
        add(root, "viz-collector", "test:viz-collector");
        add(root, "interface-base-connector", "test:recording-base-connector");
        base = static_cast<CAudioInterfaceBase*>(add(root, "interface-base", "test:interface-base"));
        ASSERT_NO_FATAL_FAILURE(test::connectBase(base, wrapper));
        pluginRoot = root;

        CAudioParamInfo band;
        floatInfo(band, "band", "10,11,12;1,1;2,2,2,2,2");
        band.setVisualName("Gain");
        defined("audio.band", band);
        CAudioParamInfo q;
        floatInfo(q, "q", "5;6;7");
        q.setVisualName("Q");
        defined("audio.q", q);
        CAudioParamInfo mode;
        floatInfo(mode, "mode", "5,6");
        mode.setSingleGroup(true);
        mode.setVisualName("Mode");
        defined("audio.mode", mode);
        CAudioParamInfo disp;
        disp.setElementSize(1);
        disp.setDataType(kParamFloat);
        disp.converterNames().add("shared::audio.paramcvt.display");
        ASSERT_EQ(takeLines(disp.parseConverterNames()), Lines{});
        ASSERT_EQ(takeLines(disp.convertMinMaxValues("-100", "100")), Lines{});
        ASSERT_EQ(takeLines(disp.parseDefValues("0")), Lines{});
        disp.setParamName("disp");
        disp.setVisualName("Disp");
        disp.setSet(true);
        defined("audio.disp", disp);

        ASSERT_NO_FATAL_FAILURE(test::openEditorLink(&pluginRoot, editor, ui, connector, client));
        recorder = static_cast<EventRecorder*>(add(ui, "recorder", "test:event-recorder"));
        pump();
        RecordingBaseConnector::commands().clear();
    }
    void TearDown() override {
        CObject::releaseTree(editor);
        pump();
        base->release();
        test::CollectorTree::TearDown();
    }

    void pump() { platform::Dispatcher::current().pump(); }

    /// A bridge "ui.<name>" following `param` (none when empty).
    CParamBridgeAudio* bridge(const char* name, const char* param) {
        auto* b = static_cast<CParamBridgeAudio*>(add(ui, name, "test:param-bridge"));
        b->setAttr("interface-client", "^interface-client", true).drop();
        EXPECT_EQ(takeLines(b->init()), Lines{});
        if (*param) {
            EXPECT_EQ(takeLines(b->setAttr("param", param, true)), Lines{});
        }
        pump();
        RecordingBaseConnector::commands().clear();
        return b;
    }

    /// An object of `tag` made under `parent` through its whole life cycle;
    /// `error` receives the error lines.
    template <class T>
    T* make(CObject* parent, const char* tag, const char* name,
            const std::vector<std::pair<const char*, const char*>>& attributes = {}, Lines* error = nullptr) {
        CAttrList list;
        for (const auto& [key, value] : attributes)
            list.setText(key, value);
        CObject* made = nullptr;
        Lines lines = takeLines(parent->createChild(made, CString(tag), CString(name), false, nullptr, &list));
        if (error)
            *error = lines;
        else
            EXPECT_EQ(lines, Lines{}) << name;
        return dynamic_cast<T*>(made);
    }

    /// A UI parameter "name" under `owner`.
    CUIParam* param(CObject* owner, const char* name,
                    const std::vector<std::pair<const char*, const char*>>& attributes, Lines* error = nullptr) {
        return make<CUIParam>(owner, "test:ui-param", name, attributes, error);
    }

    /// The names of the commands received since the last call (and forgets
    /// them).
    Lines takeCommands() {
        Lines out;
        for (const Command& c : RecordingBaseConnector::commands())
            out.push_back(c.name);
        RecordingBaseConnector::commands().clear();
        return out;
    }

    /// The audio side's values of a group.
    std::vector<double> audioGroup(const char* name, int32_t g) {
        CAudioParam* p = collector->acquireParam(name);
        test::Groups groups = test::groupsOf(p->storage());
        return g < int32_t(groups.size()) ? groups[g] : std::vector<double>{};
    }

    Lines history() {
        pump();
        Lines out;
        for (int32_t i = 0; i < client->undoHistoryNames().count(); ++i)
            out.push_back(text(*client->undoHistoryNames()[i]));
        return out;
    }

    /// Listens with the recorder to an event of an object.
    void record(CObject* sender, const char* event) { recorder->listenObject(sender->fullName(), event, "record"); }

    Lines takeHeard() {
        pump();
        Lines out = heard();
        heard().clear();
        return out;
    }
};

} // namespace brm::uiparamtest
