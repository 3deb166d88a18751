#pragma once
// Pieces the UI tests share to run an interface base with no host behind it.
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/Link/CAudioInterfaceVST.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace brm::test {

/// A host stand-in: 2 inputs and 2 outputs at 48 kHz, `groups` groups, never
/// processing, edits ignored.
class NullWrapper : public CAudioInterfaceWrapper {
public:
    explicit NullWrapper(uint32_t groups = 3) : m_groups(groups) {}
    uint32_t internalChannelCount() override { return 2; }
    uint32_t groupCount() override { return m_groups; }
    void ioChannelCounts(uint32_t& in, uint32_t& out, uint32_t& third) override {
        in = 2;
        out = 2;
        third = 0;
    }
    double sampleRate() override { return 48000.0; }
    bool isProcessing() override { return false; }
    void beginParamEdit(CAudioParam*, uint32_t, uint32_t) override {}
    void endParamEdit(CAudioParam*, uint32_t, uint32_t) override {}
    void importChannelLabels() override {}

private:
    uint32_t m_groups;
};

/// Registers `tag` once, with a class record filled by `registration`.
inline void registerWithRecord(const char* tag, CObjectCreator creator, CRegistrationFunction registration) {
    if (creatorRegistry().find(tag))
        return;
    auto* record = new CObjectClassRecord();
    registration(record);
    ASSERT_EQ(CObject::registerCreator(tag, creator, record), nullptr);
}

/// Joins an interface base made under the plug-in root to its siblings
/// "interface-base-connector", "param-collector" and "viz-collector" (32 undo
/// steps), starts it and gives it `wrapper`.
inline void connectBase(CAudioInterfaceBase* base, CAudioInterfaceWrapper& wrapper) {
    base->setAttr("base-connector", "^interface-base-connector", true).drop();
    base->setAttr("param-collector", "^param-collector", true).drop();
    base->setAttr("viz-collector", "^viz-collector", true).drop();
    base->setAttr("undo-count-max", "32", true).drop();
    ASSERT_EQ(takeLines(base->init()), std::vector<std::string>{});
    base->setWrapper(&wrapper);
}

/// A child made by tag; an error fails the test.
inline CObject* addLinkChild(CObject* parent, const char* name, const char* tag) {
    CObject* child = nullptr;
    std::vector<std::string> error = takeLines(parent->addChild(child, tag, name, false));
    EXPECT_TRUE(error.empty()) << error.front();
    return child;
}

/// The editor side of the message link: a new root `editor` that points at
/// `*pluginRoot`, its "ui" (tag "test:ui-event-bridge"), and there the client
/// connector ("test:client-connector-vst", joined to the base's
/// "interface-base-connector") and the interface client
/// ("test:interface-client"), all started.
inline void openEditorLink(CObject** pluginRoot, CObject*& editor, CObject*& ui,
                           CAudioInterfaceClientConnectorVST*& connector, CAudioInterfaceClient*& client) {
    editor = new CObject();
    editor->setUpRoot();
    editor->setNotifyServer(new CNotifyServer());
    editor->setAttrPointer("PluginRootPtrVar", pluginRoot, true).drop();
    ui = addLinkChild(editor, "ui", "test:ui-event-bridge");
    connector = static_cast<CAudioInterfaceClientConnectorVST*>(
        addLinkChild(ui, "interface-client-connector", "test:client-connector-vst"));
    connector->setAttr("base-connector", "interface-base-connector", true).drop();
    ASSERT_EQ(takeLines(connector->init()), std::vector<std::string>{});
    client = static_cast<CAudioInterfaceClient*>(addLinkChild(ui, "interface-client", "test:interface-client"));
    client->setAttr("client-connector", "^interface-client-connector", true).drop();
    ASSERT_EQ(takeLines(client->init()), std::vector<std::string>{});
}

} // namespace brm::test
