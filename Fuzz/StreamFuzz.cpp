// Stream reads (the value decodings of CInputStream).
//
// Input: a count of operations (at most 32), that many operation bytes, one
// byte for the streaming piece size, then the stream's bytes. Each operation
// (a 32- or 64-bit value, a double, a data block, a skipped block, a stream
// string, or a consume of up to 15 bytes) runs on three streams over the same
// bytes: resident memory, a positioned copying stream and a stream of unknown
// size handing out small pieces. Properties: the three agree on every
// success, value and failure; values, blocks and skips match the bytes
// decoded by hand at the position the operation started; a stream string
// takes its count's bytes, and written back and read again it comes back as
// the writer promises (see cameBackAsWritten); a failed data block read
// leaves the block empty. The run stops at the first failure.
#include "FuzzSupport.h"

#include "Core/Streams/COutputStream.h"

using namespace brm;
using namespace brm::fuzz;

namespace {

struct Result {
    bool ok = false;
    uint64_t value = 0;
    CBuffer block;
    CString text;
};

Result run(CInputStream& stream, uint8_t op) {
    Result r;
    switch (op % 9) {
    case 0: {
        uint32_t v = 0;
        r.ok = !failed(stream.readUInt32(v));
        r.value = v;
        break;
    }
    case 1: {
        int32_t v = 0;
        r.ok = !failed(stream.readInt32(v));
        r.value = uint32_t(v);
        break;
    }
    case 2: {
        uint64_t v = 0;
        r.ok = !failed(stream.readUInt64(v));
        r.value = v;
        break;
    }
    case 3: {
        int64_t v = 0;
        r.ok = !failed(stream.readInt64(v));
        r.value = uint64_t(v);
        break;
    }
    case 4: {
        double v = 0.0;
        r.ok = !failed(stream.readDouble(v));
        std::memcpy(&r.value, &v, 8);
        break;
    }
    case 5:
        r.block.assign("stale", 5);
        r.ok = !failed(stream.readData(r.block));
        FUZZ_CHECK(r.ok || r.block.isEmpty(), "a failed readData keeps no bytes");
        break;
    case 6:
        r.ok = !failed(stream.skipData());
        break;
    case 7:
        r.ok = !failed(stream.readString(r.text));
        break;
    default:
        r.ok = !failed(stream.consume(op >> 4));
        break;
    }
    return r;
}

bool sameBlock(const CBuffer& a, const CBuffer& b) {
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const std::vector<uint8_t> ops = input.take(input.byte() % 33);
    const uint8_t piece = input.byte();
    const uint8_t* bytes = input.rest();
    const size_t count = input.restSize();
    if (count > 0x7FFFFFF0u)
        return 0;

    CMemoryReader resident(bytes, int32_t(count));
    CopyingReader copying(bytes, count);
    StreamingReader streaming(bytes, count, 1 + piece % 64);
    for (uint8_t op : ops) {
        int64_t start = 0;
        resident.getPosition(start).drop();
        const Result a = run(resident, op);
        const Result b = run(copying, op);
        const Result c = run(streaming, op);
        FUZZ_CHECK(a.ok == b.ok && a.ok == c.ok, "operation %d: %d %d %d", op % 9, a.ok, b.ok, c.ok);
        if (!a.ok)
            break;
        FUZZ_CHECK(a.value == b.value && a.value == c.value);
        FUZZ_CHECK(sameBlock(a.block, b.block) && sameBlock(a.block, c.block));
        FUZZ_CHECK(sameUnits(a.text, b.text) && sameUnits(a.text, c.text));

        int64_t end = 0, copyingEnd = 0;
        resident.getPosition(end).drop();
        copying.getPosition(copyingEnd).drop();
        FUZZ_CHECK(end == copyingEnd && uint64_t(end) == streaming.position());
        const uint8_t* at = bytes + start;
        const int64_t taken = end - start;
        switch (op % 9) {
        case 0:
        case 1:
            FUZZ_CHECK(taken == 4 && a.value == le32(at));
            break;
        case 2:
        case 3:
        case 4:
            FUZZ_CHECK(taken == 8 && a.value == (le32(at) | uint64_t(le32(at + 4)) << 32));
            break;
        case 5:
            FUZZ_CHECK(taken == 4 + int64_t(a.block.size()) && a.block.size() == le32(at));
            FUZZ_CHECK(a.block.size() == 0 || std::memcmp(a.block.data(), at + 4, a.block.size()) == 0);
            break;
        case 6:
            FUZZ_CHECK(taken == 4 + int64_t(le32(at)));
            break;
        case 7: {
            const uint32_t stored = le32(at);
            FUZZ_CHECK(taken == 4 + int64_t(stored) && stored <= CInputStream::kMaxStringBytes);
            FUZZ_CHECK(uint32_t(a.text.length()) <= stored);
            CMemoryWriteBuffer out;
            FUZZ_CHECK(!failed(out.writeString(a.text)), "a decoded string always fits when written again");
            const std::vector<uint8_t> written = bytesOf(out);
            FUZZ_CHECK(le32(written.data()) <= stored, "written again it takes no more bytes");
            CMemoryReader back(written.data(), int32_t(written.size()));
            CString again;
            FUZZ_CHECK(!failed(back.readString(again)));
            FUZZ_CHECK(cameBackAsWritten(a.text, again));
            break;
        }
        default:
            FUZZ_CHECK(taken == (op >> 4));
            break;
        }
    }
    return 0;
}
