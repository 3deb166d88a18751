// The parameter registry's readers of outside bytes: the preset list item
// (CAudioParamRegistry::readPresetList: u32 version, then one bank record)
// and the routing items of routing presets (testRoutingItem: a definition
// name, then one float storage of element size 1).
//
// Input: one byte choosing the reader (even: list, odd: routing item of mode
// byte % 4, mode 3 being no mode), then the bytes.
// Properties: a list reads into a bank exactly when its version is above 0
// and the record reads, and the bank writes back (version 1 and its record)
// into bytes that read into the same bank; a routing item's verdict is the
// one of a reference decoder written from the item layout (a damaged item is
// a negative test).
#include "FuzzSupport.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

#include <cmath>
#include <cstring>
#include <memory>

using namespace brm;
using namespace brm::fuzz;

namespace {

void checkList(const uint8_t* data, size_t size) {
    CBuffer bytes;
    bytes.assign(data, uint32_t(size));
    CAudioPresetBank* bank = nullptr;
    CError error = CAudioParamRegistry::readPresetList(bytes, bank);
    if (failed(std::move(error))) {
        FUZZ_CHECK(bank == nullptr, "a failing list read gave a bank");
        return;
    }
    int32_t version = 0;
    if (size >= 4)
        std::memcpy(&version, data, 4);
    FUZZ_CHECK((bank != nullptr) == (size >= 4 && version > 0), "a list bank without a positive version");
    if (!bank)
        return;
    const std::unique_ptr<CAudioPresetBank> ownsBank(bank);
    CMemoryWriteBuffer out;
    FUZZ_CHECK(!failed(out.writeUInt32(1)));
    FUZZ_CHECK(!failed(bank->save(out)));
    const std::vector<uint8_t> written = bytesOf(out);
    CBuffer again;
    again.assign(written.data(), uint32_t(written.size()));
    CAudioPresetBank* back = nullptr;
    FUZZ_CHECK(!failed(CAudioParamRegistry::readPresetList(again, back)) && back, "a written list does not read");
    const std::unique_ptr<CAudioPresetBank> ownsBack(back);
    CMemoryWriteBuffer first;
    CMemoryWriteBuffer second;
    FUZZ_CHECK(!failed(bank->save(first)) && !failed(back->save(second)));
    FUZZ_CHECK(bytesOf(first) == bytesOf(second), "a list bank does not survive writing");
}

// The routing test as the layout describes it; false for damaged bytes.
bool referenceRoutingTest(const uint8_t* data, size_t size, int mode) {
    size_t pos = 0;
    auto u32 = [&](uint32_t& v) {
        if (size - pos < 4)
            return false;
        v = uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8 | uint32_t(data[pos + 2]) << 16 |
            uint32_t(data[pos + 3]) << 24;
        pos += 4;
        return true;
    };
    uint32_t length = 0;
    if (!u32(length) || length > 61440 || size - pos < length)
        return false;
    pos += length;
    uint32_t version = 0, elementSize = 0, dataType = 0, groups = 0;
    if (!u32(version) || !u32(elementSize) || !u32(dataType) || !u32(groups))
        return false;
    if (version != 1 || elementSize != 1 || dataType != 0 || groups >= 9999)
        return false;
    std::vector<std::vector<double>> values(groups);
    for (uint32_t g = 0; g < groups; ++g) {
        uint32_t n = 0;
        if (!u32(n) || uint64_t(n) * 8 > size - pos)
            return false;
        values[g].resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            std::memcpy(&values[g][i], data + pos, 8);
            pos += 8;
        }
    }
    if (mode < 0 || mode > 2 || groups == 0)
        return false;
    for (size_t i = 0; i < values[0].size(); ++i) {
        const double x = values[0][i];
        const double k = x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
        if (mode == 1 ? k != double(i) : k != 0.0)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const uint8_t selector = input.byte();
    const uint8_t* rest = input.rest();
    const size_t restSize = input.restSize();
    if ((selector & 1) == 0) {
        checkList(rest, restSize);
        return 0;
    }
    const int mode = (selector >> 1) % 4;
    CBuffer bytes;
    bytes.assign(rest, uint32_t(restSize));
    FUZZ_CHECK(CAudioParamRegistry::testRoutingItem(bytes, mode) == referenceRoutingTest(rest, restSize, mode),
               "the routing test differs from the reference");
    return 0;
}
