// Visual data record frames (CAudioVizData::readVizData, write).
//
// Input: one byte for the streaming piece size, then record frames one after
// the other, as a "viz-data" reply carries them.
// Properties: the frames are read from the three kinds of stream in step,
// and each read agrees with a walker written from the frame format alone
// (kind, size, the body layout of each kind): the same verdict, the same
// bytes consumed (a known kind's body within its frame and the bytes
// present, an unknown kind's whole frame), an empty slot for unknown kinds
// and a record for known ones. A record read writes its body back as the
// bytes it was read from (an information text as a stable round trip), and
// the record read back from that body writes the same bytes again.
#include "FuzzSupport.h"

#include "Audio/Viz/CAudioVizData.h"
#include "Core/Application/CSystem.h"

using namespace brm;
using namespace brm::fuzz;

namespace {

// The reference: what the frame at `p` (with `n` bytes from there to the
// end of the input) must give.
struct FrameVerdict {
    bool ok = false;
    bool known = false;
    size_t consumed = 0;
};

FrameVerdict walkFrame(const uint8_t* p, size_t n) {
    FrameVerdict v;
    if (n < 8)
        return v;
    const uint32_t kind = le32(p);
    const uint32_t size = le32(p + 4);
    if (size >= 0x80000000u)
        return v;
    v.known = kind == 0 || kind == 1 || kind == 3 || kind == 4 || kind == 5 || kind == 6;
    if (!v.known) {
        v.ok = n - 8 >= size;
        v.consumed = 8 + size_t(size);
        return v;
    }
    // A body reads within its frame and within the bytes present.
    const uint8_t* body = p + 8;
    const size_t limit = size < n - 8 ? size_t(size) : n - 8;
    size_t pos = 0;
    auto take = [&](uint64_t count) {
        if (uint64_t(pos) + count > limit)
            return false;
        pos += size_t(count);
        return true;
    };
    if (!take(24))
        return v;
    switch (kind) {
    case 0:
        if (!take(16))
            return v;
        break;
    case 4:
        if (!take(24))
            return v;
        break;
    case 1: {
        if (!take(4))
            return v;
        const uint32_t length = le32(body + pos - 4);
        if (length > 61440 || !take(length) || !take(4))
            return v;
        break;
    }
    case 3: {
        if (!take(4))
            return v;
        const uint32_t count = le32(body + pos - 4);
        if (count >= 0x80000000u || !take(uint64_t(count) * 8) || !take(24))
            return v;
        break;
    }
    case 5:
    case 6: {
        // A keep-alive or a release (the same body): a count, then that
        // many readings of channel, group and element (32 bits each) and two
        // doubles.
        if (!take(4))
            return v;
        const uint32_t count = le32(body + pos - 4);
        if (count >= 0x80000000u || !take(uint64_t(count) * 28))
            return v;
        break;
    }
    }
    v.ok = true;
    v.consumed = 8 + pos;
    return v;
}

std::vector<uint8_t> bodyOf(const CAudioVizData& record) {
    CMemoryWriteBuffer out;
    FUZZ_CHECK(!failed(record.write(out)));
    return bytesOf(out);
}

std::vector<uint8_t> framed(uint32_t kind, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> f(8);
    for (int i = 0; i < 4; ++i) {
        f[size_t(i)] = uint8_t(kind >> (8 * i));
        f[size_t(4 + i)] = uint8_t(uint32_t(body.size()) >> (8 * i));
    }
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

size_t positionOf(CInputStream& stream) {
    if (auto* streaming = dynamic_cast<StreamingReader*>(&stream))
        return streaming->position();
    int64_t position = 0;
    FUZZ_CHECK(!failed(static_cast<CPosInputStream&>(stream).getPosition(position)));
    return size_t(position);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const uint8_t piece = input.byte();
    const uint8_t* bytes = input.rest();
    const size_t total = input.restSize();
    if (total > 0x7FFFFFF0u)
        return 0;

    std::unique_ptr<CInputStream> readers[] = {
        makeReader(ReaderKind::kResident, bytes, total),
        makeReader(ReaderKind::kCopying, bytes, total),
        makeReader(ReaderKind::kStreaming, bytes, total, piece),
    };
    CAudioVizData* slots[3] = {};
    size_t at = 0;
    for (int frame = 0; frame < 4096 && at < total; ++frame) {
        const FrameVerdict expected = walkFrame(bytes + at, total - at);
        std::vector<uint8_t> first;
        for (int r = 0; r < 3; ++r) {
            CAudioVizData*& slot = slots[r];
            CError error = CAudioVizData::readVizData(*readers[r], slot);
            const bool ok = error == nullptr;
            CString why;
            if (error)
                errorListToText(std::move(error), why, true);
            FUZZ_CHECK(ok == expected.ok, "reader %d, frame at %zu: %s", r, at, toUtf8String(why).c_str());
            if (!ok)
                continue;
            FUZZ_CHECK(positionOf(*readers[r]) == at + expected.consumed, "reader %d, frame at %zu", r, at);
            FUZZ_CHECK((slot != nullptr) == expected.known);
            if (!slot)
                continue;
            FUZZ_CHECK(slot->kind == le32(bytes + at));
            const std::vector<uint8_t> body = bodyOf(*slot);
            if (r == 0)
                first = body;
            FUZZ_CHECK(body == first, "the three streams read different records");
        }
        if (!expected.ok)
            break;
        if (expected.known) {
            const std::vector<uint8_t> source(bytes + at + 8, bytes + at + expected.consumed);
            if (slots[0]->kind != CAudioVizData::kKindInfo) {
                FUZZ_CHECK(first == source, "a body does not write back as read");
            } else {
                // Header and value exactly; the text as UTF-8 round trips it.
                FUZZ_CHECK(first.size() >= 32 && source.size() >= 32);
                FUZZ_CHECK(std::equal(first.begin(), first.begin() + 24, source.begin()));
                FUZZ_CHECK(std::equal(first.end() - 4, first.end(), source.end() - 4));
            }
            // The body written reads back into a record that writes it again.
            const std::vector<uint8_t> again = framed(slots[0]->kind, first);
            CMemoryReader back(again.data(), int32_t(again.size()));
            CAudioVizData* copy = nullptr;
            FUZZ_CHECK(!failed(CAudioVizData::readVizData(back, copy)));
            const std::unique_ptr<CAudioVizData> ownsCopy(copy);
            FUZZ_CHECK(copy != nullptr && bodyOf(*copy) == first);
            FUZZ_CHECK(positionOf(back) == again.size());
            // A clone carries the payload and the source, not time and slot.
            const std::unique_ptr<CAudioVizData> clone(CAudioVizData::clone(*copy));
            clone->time = copy->time;
            clone->exportSlot = copy->exportSlot;
            FUZZ_CHECK(bodyOf(*clone) == first);
        }
        at += expected.consumed;
    }
    for (CAudioVizData* slot : slots)
        delete slot;
    return 0;
}
