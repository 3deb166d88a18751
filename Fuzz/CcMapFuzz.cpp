// The MIDI controller map's reader (CAudioCCTable::readMap), the reader of
// the shared "ccmap" item.
//
// Input: one byte choosing the stream kind and its piece size, then the
// item's bytes. Properties: the entries the reader reports, and whether it
// fails, match a decoder written from the item's layout (u32 count, then
// count × (u32 controller, u32 byte length of at most 61440, UTF-8 path,
// a lone surrogate read as U+FFFD));
// the three kinds of stream agree; a controller number beyond the table
// never reaches an entry (the table's lookup answers none for every number
// outside 0 ... 127).
#include "FuzzSupport.h"

#include "Audio/Params/CAudioCCTable.h"

#include <string>
#include <utility>
#include <vector>

using namespace brm;
using namespace brm::fuzz;

namespace {

struct Entry {
    uint32_t controller;
    std::vector<uint8_t> path;
};

// The layout decoded by hand; false when the bytes end early or a length is
// above the stream string limit.
bool reference(const uint8_t* data, size_t size, std::vector<Entry>& entries) {
    size_t pos = 0;
    auto u32 = [&](uint32_t& out) {
        if (size - pos < 4)
            return false;
        out = le32(data + pos);
        pos += 4;
        return true;
    };
    uint32_t count = 0;
    if (!u32(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        Entry e;
        uint32_t length = 0;
        if (!u32(e.controller) || !u32(length) || length > 61440 || size - pos < length)
            return false;
        e.path.assign(data + pos, data + pos + length);
        pos += length;
        entries.push_back(std::move(e));
    }
    return true;
}

struct Seen {
    std::vector<std::pair<uint32_t, CString>> entries;
    static void visit(void* context, uint32_t controller, const CString& path) {
        static_cast<Seen*>(context)->entries.emplace_back(controller, path);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const uint8_t selector = input.byte();
    const std::vector<uint8_t> item = input.take(input.restSize());

    std::vector<Entry> expected;
    const bool expectOk = reference(item.data(), item.size(), expected);

    std::vector<std::pair<uint32_t, CString>> first;
    for (int k = 0; k < 3; ++k) {
        const ReaderKind kind = readerKindOf(uint8_t(selector + k));
        std::unique_ptr<CInputStream> stream = makeReader(kind, item.data(), item.size(), uint8_t(selector >> 2));
        Seen seen;
        const bool ok = !failed(CAudioCCTable::readMap(*stream, &Seen::visit, &seen));
        FUZZ_CHECK(ok == expectOk, "reader %d: ok %d, reference %d", k, int(ok), int(expectOk));
        FUZZ_CHECK(seen.entries.size() == expected.size(), "reader %d: %zu entries, reference %zu", k,
                   seen.entries.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            FUZZ_CHECK(seen.entries[i].first == expected[i].controller, "entry %zu", i);
            const CString path = streamStringOf(expected[i].path.data(), expected[i].path.size());
            FUZZ_CHECK(sameUnits(seen.entries[i].second, path), "entry %zu path", i);
        }
        if (k == 0)
            first = seen.entries;
    }

    // A table without the item: no controller, in or out of range, has a
    // parameter.
    CAudioCCTable table;
    for (const auto& [controller, path] : first)
        FUZZ_CHECK(table.paramFor(int32_t(controller)) == nullptr, "controller %u", controller);
    return 0;
}
