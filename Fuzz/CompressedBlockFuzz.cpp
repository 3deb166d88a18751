// Compressed data blocks (CInputStream::readCompressedData).
//
// Input: one byte choosing the stream kind, the streaming piece size and
// whether the expected id is the block's own or another; then the block.
// Properties: the reader accepts exactly the blocks that a zlib-only
// reference decoder accepts, with the same bytes; a failure never hands out
// bytes (the block is empty or untouched); what was read, written again by
// writeCompressedData, reads back the same.
#include "FuzzSupport.h"

#include "Core/Streams/CCompressedBlock.h"
#include "Core/Streams/COutputStream.h"

using namespace brm;
using namespace brm::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const uint8_t selector = input.byte();
    const uint8_t* block = input.rest();
    const size_t blockSize = input.restSize();
    const uint32_t ownId = blockSize >= 4 ? le32(block) : 0;
    const uint32_t id = selector & 0x80 ? compressedBlockId("fuzz") : ownId;

    std::vector<uint8_t> expected;
    const bool sound = referenceCompressedBlock(block, blockSize, id, expected);

    static const char kStale[] = "stale contents";
    CBuffer read;
    read.assign(kStale, sizeof kStale);
    auto reader = makeReader(readerKindOf(selector), block, blockSize, uint8_t(selector >> 2));
    const bool ok = !failed(reader->readCompressedData(read, id));
    FUZZ_CHECK(ok == sound, "reader %d, reference %d", int(ok), int(sound));
    if (!ok) {
        const bool untouched = read.size() == sizeof kStale && std::memcmp(read.data(), kStale, sizeof kStale) == 0;
        FUZZ_CHECK(read.isEmpty() || untouched);
        return 0;
    }
    FUZZ_CHECK(read.size() == expected.size());
    FUZZ_CHECK(expected.empty() || std::memcmp(read.data(), expected.data(), expected.size()) == 0);

    CMemoryWriteBuffer out;
    FUZZ_CHECK(!failed(out.writeCompressedData(read, id)));
    const std::vector<uint8_t> written = bytesOf(out);
    std::vector<uint8_t> again;
    FUZZ_CHECK(referenceCompressedBlock(written.data(), written.size(), id, again));
    FUZZ_CHECK(again == expected);
    CMemoryReader back(written.data(), int32_t(written.size()));
    CBuffer reread;
    FUZZ_CHECK(!failed(back.readCompressedData(reread, id)));
    FUZZ_CHECK(reread.size() == expected.size());
    FUZZ_CHECK(expected.empty() || std::memcmp(reread.data(), expected.data(), expected.size()) == 0);
    return 0;
}
