// A state chunk applied to the whole product (effSetChunk, program or bank),
// then processing, on one instance of the product per process.
//
// Input: one byte choosing program or bank (bit 0), the chunk's form (bits
// 1-2) and the precision (bit 3); then the chunk's bytes. The forms: 0 the
// bytes as they are; 1 the bytes packed as the block of the kind asked for
// ("aprs" or "abnk"), so that the registry's reader sees them; 2 the
// instance's own chunk of that kind, unpacked, changed by the bytes (pairs
// of a u16 place and a byte, one pair a u16 length to cut at), and packed
// again; 3 as 2, but applied as the other kind.
// Properties: a refused chunk leaves the instance's program and bank chunks
// as they were; an accepted one leaves a state whose chunk the instance
// takes back; every output sample of the blocks after it is finite; every
// parameter reads within 0 ... 1.
#include "ProductInstance.h"

#include <cstring>

using namespace brm;
using namespace brm::fuzz;
using namespace brm::fuzz::product;

namespace {

constexpr uint32_t kProgramId = 0x73727061; // "aprs"
constexpr uint32_t kBankId = 0x6B6E6261;    // "abnk"

std::vector<uint8_t> chunkOf(Instance& p, bool isProgram) {
    void* data = nullptr;
    const intptr_t size = p.dispatch(vst::effGetChunk, isProgram ? 1 : 0, 0, &data);
    FUZZ_CHECK(size > 0 && data != nullptr, "the instance writes no %s chunk", isProgram ? "program" : "bank");
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// A compressed block as the format lays it out: id, raw length, Adler-32 of
// the four length bytes, one zlib stream.
std::vector<uint8_t> pack(uint32_t id, const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> block(12);
    const uint32_t n = uint32_t(raw.size());
    std::memcpy(block.data(), &id, 4);
    std::memcpy(block.data() + 4, &n, 4);
    const uint32_t check = uint32_t(adler32(adler32(0, Z_NULL, 0), block.data() + 4, 4));
    std::memcpy(block.data() + 8, &check, 4);
    uLongf packed = compressBound(uLong(raw.size()));
    block.resize(12 + packed);
    FUZZ_CHECK(compress(block.data() + 12, &packed, raw.empty() ? nullptr : raw.data(), uLong(raw.size())) == Z_OK);
    block.resize(12 + packed);
    return block;
}

// The raw bytes of the instance's own chunk (after the zero prefix, if any).
std::vector<uint8_t> ownRaw(Instance& p, bool isProgram) {
    const std::vector<uint8_t> chunk = chunkOf(p, isProgram);
    const uint32_t id = isProgram ? kProgramId : kBankId;
    std::vector<uint8_t> raw;
    for (size_t skip : {size_t(0), size_t(16)})
        if (chunk.size() > skip && referenceCompressedBlock(chunk.data() + skip, chunk.size() - skip, id, raw))
            return raw;
    FUZZ_CHECK(false, "the instance's own %s chunk does not unpack", isProgram ? "program" : "bank");
    return raw;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Instance p;
    Input in(data, size);
    const uint8_t mode = in.byte();
    const bool isProgram = mode & 1;
    const int form = (mode >> 1) & 3;
    const bool doublePrecision = mode & 8;

    std::vector<uint8_t> chunk;
    if (form == 0) {
        chunk = in.take(in.restSize());
    } else if (form == 1) {
        chunk = pack(isProgram ? kProgramId : kBankId, in.take(in.restSize()));
    } else {
        const bool ownKind = form == 2 ? isProgram : !isProgram;
        std::vector<uint8_t> raw = ownRaw(p, ownKind);
        while (in.restSize() >= 3) {
            const uint32_t place = uint32_t(in.byte()) | uint32_t(in.byte()) << 8;
            const uint8_t value = in.byte();
            if (value == 0xFF && place < raw.size()) {
                raw.resize(place);
                continue;
            }
            if (!raw.empty())
                raw[place % raw.size()] = value;
        }
        chunk = pack(isProgram ? kProgramId : kBankId, raw);
    }

    const std::vector<uint8_t> programBefore = chunkOf(p, true);
    const std::vector<uint8_t> bankBefore = chunkOf(p, false);
    // Exactly the chunk's bytes, so reads past them are seen by ASan.
    std::vector<uint8_t> copy(chunk);
    const intptr_t taken =
        p.dispatch(vst::effSetChunk, isProgram ? 1 : 0, intptr_t(copy.size()), copy.empty() ? nullptr : copy.data());
    if (taken == 0) {
        FUZZ_CHECK(chunkOf(p, true) == programBefore, "a refused chunk changed the program");
        FUZZ_CHECK(chunkOf(p, false) == bankBefore, "a refused chunk changed the bank");
    } else {
        std::vector<uint8_t> again = chunkOf(p, isProgram);
        FUZZ_CHECK(p.dispatch(vst::effSetChunk, isProgram ? 1 : 0, intptr_t(again.size()), again.data()) != 0,
                   "the instance refuses the chunk it wrote after an accepted one");
    }

    p.dispatch(vst::effSetProcessPrecision, 0, doublePrecision ? 1 : 0);
    for (int block = 0; block < 3; ++block)
        p.process(kMaxBlock, doublePrecision);
    for (int32_t i = 0; i < p.effect->numParams; ++i) {
        const float v = p.effect->getParameter(p.effect, i);
        FUZZ_CHECK(v >= 0.0f && v <= 1.0f, "parameter %d reads %g", i, double(v));
    }
    return 0;
}
