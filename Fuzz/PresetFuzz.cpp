// Preset records, bank records and serialised value storages
// (CAudioPreset::readData, CAudioPresetBank::load, CAudioParamStorage::load),
// and preset and bank blocks read as the file loaders read them.
//
// Input: one byte choosing the stream kind and the reader, one byte choosing
// the storage format (element size 1 to 3 floats, text, raw) or the block
// id; then the bytes.
// Properties: a failing read leaves the object exactly as it was (it saves
// the same bytes as before); what was read saves, and those bytes read back
// into a new object save the same bytes again.
#include "FuzzSupport.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Presets/CAudioPreset.h"
#include "Audio/Presets/CAudioPresetBank.h"

using namespace brm;
using namespace brm::fuzz;

namespace {

template <class T>
std::vector<uint8_t> saved(const T& object) {
    CMemoryWriteBuffer out;
    FUZZ_CHECK(!failed(object.save(out)));
    return bytesOf(out);
}

CError readInto(CAudioPreset& preset, CInputStream& stream) { return preset.readData(stream); }
CError readInto(CAudioPresetBank& bank, CInputStream& stream) { return bank.load(stream); }
CError readInto(CAudioParamStorage& storage, CInputStream& stream) { return storage.load(stream); }

// A preset or bank that holds something, so a change would show.
void fillSample(CAudioPreset& preset) {
    preset.setName(CString("R:before"));
    preset.setItem(CString("item"), "value", 5);
}
void fillSample(CAudioPresetBank& bank) {
    bank.setName(CString("before"));
    fillSample(*bank.addNewPreset());
    bank.addNewPreset();
}

CAudioParamFormat formatOf(uint8_t selector) {
    CAudioParamFormat format;
    format.elementSize = 1;
    switch (selector % 5) {
    case 0:
    case 1:
    case 2:
        format.elementSize = 1 + selector % 5;
        break;
    case 3:
        format.dataType = kParamString;
        break;
    default:
        format.dataType = kParamRaw;
        break;
    }
    return format;
}

void fillSample(CAudioParamStorage& storage, const CAudioParamFormat& format) {
    storage.reset(format);
    CAudioParamData items;
    double values[6];
    for (int i = 0; i < 6; ++i)
        values[i] = format.dataType == kParamFloat ? 0.5 * i : double(items.addString(CString("v")));
    CAudioParamUpdate update;
    update.group = 1;
    update.elementCount = 6 / format.elementSize;
    update.isReplacing = true;
    update.format = format;
    update.values = values;
    update.items = &items;
    storage.applyUpdate(update);
}

template <class T, class Fill>
void check(const uint8_t* data, size_t size, ReaderKind kind, uint8_t piece, Fill fill) {
    T object;
    fill(object);
    const std::vector<uint8_t> before = saved(object);
    auto reader = makeReader(kind, data, size, piece);
    if (failed(readInto(object, *reader))) {
        FUZZ_CHECK(saved(object) == before, "a failing read changed the object");
        return;
    }
    const std::vector<uint8_t> written = saved(object);
    T again;
    fill(again);
    CMemoryReader back(written.data(), int32_t(written.size()));
    FUZZ_CHECK(!failed(readInto(again, back)), "what was written does not read back");
    FUZZ_CHECK(saved(again) == written, "write, read, write is not stable");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const uint8_t selector = input.byte();
    const uint8_t detail = input.byte();
    const ReaderKind kind = readerKindOf(selector);
    const uint8_t* rest = input.rest();
    const size_t restSize = input.restSize();
    switch ((selector >> 2) % 4) {
    case 0:
        check<CAudioPreset>(rest, restSize, kind, detail, [](CAudioPreset& p) { fillSample(p); });
        break;
    case 1:
        check<CAudioPresetBank>(rest, restSize, kind, detail, [](CAudioPresetBank& b) { fillSample(b); });
        break;
    case 2: {
        const CAudioParamFormat format = formatOf(detail);
        check<CAudioParamStorage>(rest, restSize, kind, detail, [&](CAudioParamStorage& s) { fillSample(s, format); });
        break;
    }
    default: {
        // A block as the file loaders read it: one compressed block, then
        // the record from memory.
        const bool bank = detail & 1;
        CBuffer block;
        auto reader = makeReader(kind, rest, restSize, detail);
        if (failed(reader->readCompressedData(block, bank ? CAudioPresetBank::kBlockId : CAudioPreset::kBlockId)))
            break;
        if (bank)
            check<CAudioPresetBank>(block.data(), block.size(), ReaderKind::kResident, detail,
                                    [](CAudioPresetBank& b) { fillSample(b); });
        else
            check<CAudioPreset>(block.data(), block.size(), ReaderKind::kResident, detail,
                                [](CAudioPreset& p) { fillSample(p); });
        break;
    }
    }
    return 0;
}
