// Command blocks run on an interface base and notice blocks run on an
// interface client, as the connectors hand them over (the bytes come from
// another instance's editor or audio side).
//
// Input: one byte choosing the side (low bit: 0 base, 1 client) and whether
// a parameter listener, an undo entry and a registry listener exist first
// (bits 1 to 3); then the message block.
// Properties: nothing crashes; after the message each end's reader is back
// at the empty reader (a nested or failing message never leaves it pointing
// into the block); a failing "update-io-channel-counts" leaves the three
// counts as they were; the base's pending entries and listeners grow by at
// most one per message.
#include "FuzzSupport.h"

#include "Audio/Link/CAudioInterface.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Objects/CObjectClassRecord.h"

using namespace brm;
using namespace brm::fuzz;

namespace {

class Core : public CAudioInterfaceWrapper {
public:
    uint32_t internalChannelCount() override { return 2; }
    uint32_t groupCount() override { return 2; }
    void ioChannelCounts(uint32_t& in, uint32_t& out, uint32_t& third) override {
        in = 2;
        out = 2;
        third = 0;
    }
    double sampleRate() override { return 44100.0; }
    bool isProcessing() override { return false; }
    void beginParamEdit(CAudioParam*, uint32_t, uint32_t) override {}
    void endParamEdit(CAudioParam*, uint32_t, uint32_t) override {}
    void importChannelLabels() override {}
};

// Notices are dropped: the target runs one side at a time.
class BaseConnector : public CAudioInterfaceBaseConnector {
public:
    void sendBaseData(uint32_t, CBuffer&) override {}
};

// Commands of the client are dropped (accepted).
class ClientConnector : public CAudioInterfaceClientConnector {
public:
    bool sendClientData(CBuffer&) override { return true; }
};

void tag(const char* name, CObjectCreator creator, CRegistrationFunction registration) {
    if (creatorRegistry().find(name))
        return;
    auto* record = new CObjectClassRecord();
    registration(record);
    CError error = CObject::registerCreator(name, creator, record);
    FUZZ_CHECK(!failed(std::move(error)));
}

CObject* add(CObject* parent, const char* name, const char* tagName) {
    CObject* child = nullptr;
    FUZZ_CHECK(!failed(parent->addChild(child, tagName, name, false)));
    return child;
}

CMemoryReader bytesReader(const std::vector<uint8_t>& b) { return CMemoryReader(b.data(), int32_t(b.size())); }

// A command: its name, an optional text, then u32 words.
std::vector<uint8_t> message(const char* name, const char* text, std::initializer_list<uint32_t> words) {
    CMemoryWriteBuffer out;
    FUZZ_CHECK(!failed(out.writeString(name)));
    if (text)
        FUZZ_CHECK(!failed(out.writeString(text)));
    for (uint32_t w : words)
        FUZZ_CHECK(!failed(out.writeUInt32(w)));
    return bytesOf(out);
}

int64_t readerSize(CMemoryReader& reader) {
    int64_t size = 0;
    reader.getSize(size).drop();
    return size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        CObject::registerBaseClassRecord();
        tag("fuzz:plain", &CObject::create, &CObject::registerEvents);
        tag("fuzz:collector", &createObjectOf<CAudioParamCollector>, &CObject::registerEvents);
        tag("fuzz:viz", &createObjectOf<CAudioVizCollector>, &CObject::registerEvents);
        tag("fuzz:base-connector", &createObjectOf<BaseConnector>, &CObject::registerEvents);
        tag("fuzz:client-connector", &createObjectOf<ClientConnector>, &CAudioInterfaceClientConnector::registerEvents);
        tag("fuzz:base", &createObjectOf<CAudioInterfaceBase>, &CAudioInterfaceBase::registerEvents);
        tag("fuzz:client", &createObjectOf<CAudioInterfaceClient>, &CAudioInterfaceClient::registerEvents);
        return true;
    }();
    (void)registered;
    Input in(data, size);
    const uint8_t mode = in.byte();
    const std::vector<uint8_t> block(in.rest(), in.rest() + in.restSize());

    if ((mode & 1) == 0) {
        CObject* root = new CObject();
        root->setUpRoot();
        add(root, "param-collector", "fuzz:collector");
        add(root, "viz-collector", "fuzz:viz");
        auto* connector = static_cast<BaseConnector*>(add(root, "interface-base-connector", "fuzz:base-connector"));
        auto* base = static_cast<CAudioInterfaceBase*>(add(root, "interface-base", "fuzz:base"));
        base->setAttr("base-connector", "^interface-base-connector", true).drop();
        base->setAttr("param-collector", "^param-collector", true).drop();
        base->setAttr("viz-collector", "^viz-collector", true).drop();
        FUZZ_CHECK(!failed(base->init()));
        Core core;
        base->setWrapper(&core);
        // Optional state for the message to meet.
        std::vector<std::vector<uint8_t>> setUp;
        if (mode & 2)
            setUp.push_back(message("listen-param", "audio.p", {65537}));
        if (mode & 4)
            setUp.push_back(message("create-undo-data", nullptr, {65537, 0, 0, 0}));
        if (mode & 8)
            setUp.push_back(message("listen-registry", "none", {65537}));
        for (const auto& b : setUp) {
            CMemoryReader reader = bytesReader(b);
            FUZZ_CHECK(!failed(connector->processClientData(reader)));
        }
        const int32_t before = base->pendingUndoCount() + base->paramListenerCount() + base->registryListenerCount() +
                               base->vizListenCount();
        CMemoryReader reader(block.data(), int32_t(block.size()));
        failed(connector->processClientData(reader));
        FUZZ_CHECK(readerSize(base->reader()) == 0);
        const int32_t after = base->pendingUndoCount() + base->paramListenerCount() + base->registryListenerCount() +
                              base->vizListenCount();
        FUZZ_CHECK(after <= before + 1);
        base->closeOpenEdits();
        base->release();
        CObject::releaseTree(root);
        return 0;
    }

    CObject* root = new CObject();
    root->setUpRoot();
    auto* connector = static_cast<ClientConnector*>(add(root, "interface-client-connector", "fuzz:client-connector"));
    connector->setClientNumber(1);
    auto* client = static_cast<CAudioInterfaceClient*>(add(root, "interface-client", "fuzz:client"));
    client->setAttr("client-connector", "^interface-client-connector", true).drop();
    client->setAttr("group-names-param", "audio.names", true).drop();
    FUZZ_CHECK(!failed(client->init()));
    const uint32_t counts[3] = {client->inputChannelCount(), client->outputChannelCount(), client->thirdChannelCount()};
    CBuffer copy;
    copy.assign(block.data(), uint32_t(block.size()));
    const bool error = failed(client->runMessage(copy.data(), copy.size()));
    FUZZ_CHECK(readerSize(client->reader()) == 0);
    static const std::vector<uint8_t> ioName = [] {
        CMemoryWriteBuffer out;
        out.writeString("update-io-channel-counts").drop();
        return bytesOf(out);
    }();
    if (error && block.size() >= ioName.size() && std::memcmp(block.data(), ioName.data(), ioName.size()) == 0) {
        FUZZ_CHECK(client->inputChannelCount() == counts[0] && client->outputChannelCount() == counts[1] &&
                   client->thirdChannelCount() == counts[2]);
    }
    CString label;
    client->getChannelLabel(label, mode >> 1);
    client->release();
    CObject::releaseTree(root);
    return 0;
}
