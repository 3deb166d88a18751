// The editor's visual-data exchange reading "viz-data" batches and
// "export-slot-names" lists (CVizExchange::receiveData, receiveSlotNames),
// as the message link hands them over (the bytes come from the audio side).
//
// Input: one mode byte, then messages, each a u16 length and that many
// bytes (the last one takes what is left).
//   bit 0: the messages are slot-name lists, else batches;
//   bit 1: a second listener on slot "m" selects export index 3, channel 1
//          and sub-index 0;
//   bit 2: the first listener removes itself at its first record;
//   bit 3: "clear-client" after the last message.
// Properties: nothing crashes and every record goes exactly once (ASan);
// after each batch whose time was read, every queued time stamp is greater
// than that time (none queued after a NaN time), and the queue's keys are
// ascending and never NaN; a listener hears only records of its slot that
// its filters accept and none stamped later than the batch's time; a name
// list keeps at most as many names as it announced; "clear-client" empties
// the queue and tells every listener.
#include "FuzzSupport.h"

#include "Core/Objects/CObjectClassRecord.h"
#include "UI/Params/CVizExchange.h"

#include <cmath>

using namespace brm;
using namespace brm::fuzz;

namespace {

struct Listener : CVizListener {
    CVizExchange* exchange = nullptr;
    const char* slot = "";
    int32_t exportIndex = -1;
    int32_t channel = -1;
    int32_t subIndex = -1;
    bool removeAtFirst = false;
    bool registered = false;
    double now = 0.0;
    int idles = 0;

    void add() {
        exchange->addListener(this, CString(slot), exportIndex, channel, subIndex);
        registered = true;
    }
    void onVizIdle() override { ++idles; }
    void onVizRecord(const CString& name, const CAudioVizData& record) override {
        FUZZ_CHECK(registered);
        FUZZ_CHECK(name.compare(CString(slot)) == 0);
        FUZZ_CHECK(int32_t(record.exportSlot) == exportIndex);
        if (channel != -1 && exportIndex < 0)
            FUZZ_CHECK(int32_t(record.group) == channel);
        if (subIndex != -1 && int32_t(record.channel) != -1)
            FUZZ_CHECK(int32_t(record.channel) == subIndex);
        FUZZ_CHECK(!(record.time > now));
        if (removeAtFirst) {
            removeAtFirst = false;
            registered = false;
            exchange->removeListener(this, CString(slot));
        }
    }
};

double leDouble(const std::vector<uint8_t>& b) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= uint64_t(b[size_t(i)]) << (8 * i);
    double v = 0.0;
    std::memcpy(&v, &bits, 8);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        CObject::registerBaseClassRecord();
        if (!creatorRegistry().find("fuzz:viz-exchange")) {
            auto* record = new CObjectClassRecord();
            CVizExchange::registerEvents(record);
            FUZZ_CHECK(!failed(CObject::registerCreator("fuzz:viz-exchange", &CVizExchange::create, record)));
        }
        return true;
    }();
    (void)registered;
    Input in(data, size);
    const uint8_t mode = in.byte();

    CObject* root = new CObject();
    root->setUpRoot();
    CObject* made = nullptr;
    FUZZ_CHECK(!failed(root->addChild(made, "fuzz:viz-exchange", "viz-exchange", false)));
    auto* exchange = static_cast<CVizExchange*>(made);

    Listener first, second;
    first.exchange = second.exchange = exchange;
    first.slot = "m";
    first.removeAtFirst = (mode & 4) != 0;
    first.add();
    if (mode & 2) {
        second.slot = "m";
        second.exportIndex = 3;
        second.channel = 1;
        second.subIndex = 0;
        second.add();
    }

    while (in.restSize() > 0) {
        const size_t length = size_t(in.byte()) | size_t(in.byte()) << 8;
        const std::vector<uint8_t> message = in.take(length);
        CMemoryReader reader(message.data(), int32_t(message.size()));
        if (mode & 1) {
            const bool ok = !failed(exchange->receiveSlotNames(reader));
            if (ok && message.size() >= 4) {
                const uint32_t announced = uint32_t(message[0]) | uint32_t(message[1]) << 8 |
                                           uint32_t(message[2]) << 16 | uint32_t(message[3]) << 24;
                FUZZ_CHECK(uint32_t(exchange->exportSlotNames().count()) <= announced);
            }
            continue;
        }
        const double now = message.size() >= 8 ? leDouble(message) : std::nan("");
        first.now = second.now = now;
        failed(exchange->receiveData(reader));
        if (message.size() < 8)
            continue;
        bool firstKey = true;
        double last = 0.0;
        for (auto it = exchange->pending().begin(); !it.atEnd(); it.next()) {
            FUZZ_CHECK(!std::isnan(it->key));
            FUZZ_CHECK(it->key > now);
            FUZZ_CHECK(firstKey || it->key > last);
            FUZZ_CHECK(it->value.count() > 0);
            firstKey = false;
            last = it->key;
        }
    }

    if (mode & 8) {
        const int before = first.idles + second.idles;
        exchange->clearData();
        FUZZ_CHECK(exchange->pending().count() == 0);
        const int told = int(first.registered) + int(second.registered);
        FUZZ_CHECK(first.idles + second.idles == before + told);
    }
    if (first.registered)
        exchange->removeListener(&first, CString(first.slot));
    if (second.registered)
        exchange->removeListener(&second, CString(second.slot));
    FUZZ_CHECK(exchange->listeners().count() == 0);
    CObject::releaseTree(root);
    return 0;
}
