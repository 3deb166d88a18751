// Compressed data blocks: the exact layout, round trips across the 32 KiB
// zlib buffers, interchange with zlib's own compress/uncompress, and the
// refusal of wrong ids, head checks, forged lengths and damaged streams.
#include "Core/Streams/CCompressedBlock.h"
#include "../StreamTestHelpers.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/COutputStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace c_compressed_block_test {
using namespace brm;
using brm::test::CollectingOutput;
using brm::test::takeLines;

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

constexpr uint32_t kAbnk = 0x6B6E6261; // the bytes "abnk" read little-endian
constexpr uint32_t kAprs = 0x73727061; // "aprs"

Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Bytes that no compressor shrinks (xorshift32).
Bytes noise(size_t count, uint32_t seed = 0x9E3779B9u) {
    Bytes out(count);
    for (auto& b : out) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        b = uint8_t(seed >> 24);
    }
    return out;
}

Bytes zlibCompress(const Bytes& raw, int level = Z_DEFAULT_COMPRESSION) {
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), uLong(raw.size()), level), Z_OK);
    out.resize(size);
    return out;
}

// The head check as zlib computes it: Adler-32 of the four length bytes.
uint32_t headCheckOf(uint32_t length) {
    const Bytes bytes = le32(length);
    return uint32_t(adler32(1, bytes.data(), 4));
}

// A block put together by hand around any zlib stream.
Bytes handBlock(uint32_t id, uint32_t length, const Bytes& stream) {
    return concat(concat(concat(le32(id), le32(length)), le32(headCheckOf(length))), stream);
}

Bytes writeBlock(const Bytes& raw, uint32_t id) {
    CBuffer block;
    block.assign(raw.data(), uint32_t(raw.size()));
    CMemoryWriteBuffer out;
    EXPECT_EQ(out.writeCompressedData(block, id), nullptr);
    CBuffer written;
    out.getData(written, true);
    return Bytes(written.data(), written.data() + written.size());
}

Lines readBlock(const Bytes& bytes, uint32_t id, CBuffer& block, int64_t* position = nullptr) {
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    Lines lines = takeLines(in.readCompressedData(block, id));
    if (position)
        in.getPosition(*position).drop();
    return lines;
}

Bytes contents(const CBuffer& block) {
    return block.size() ? Bytes(block.data(), block.data() + block.size()) : Bytes();
}

// A block that holds something, to see that failures leave it alone.
CBuffer sentinelBlock() {
    CBuffer block;
    block.assign("keep", 4);
    return block;
}

} // namespace

TEST(CCompressedBlock, IdsSpellTheirCharactersInReadingOrder) {
    EXPECT_EQ(compressedBlockId("abnk"), kAbnk);
    EXPECT_EQ(compressedBlockId("aprs"), kAprs);
}

TEST(CCompressedBlock, EmptyBlockIsExactlyTwentyBytes) {
    const Bytes bytes = writeBlock({}, kAprs);
    const Bytes expected = {'a',  'p',  'r',  's',  0x00, 0x00, 0x00, 0x00, 0x01, 0x00,
                            0x04, 0x00, 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(bytes, expected);

    CBuffer block = sentinelBlock();
    EXPECT_EQ(readBlock(bytes, kAprs, block), Lines());
    EXPECT_EQ(block.size(), 0u);
}

TEST(CCompressedBlock, RoundTripsAcrossTheZlibBuffers) {
    // 0 and 32 bytes stay in the block's inline bytes, 33 take a pool block,
    // 40,000 incompressible bytes pass the 32 KiB buffers on both sides.
    for (size_t size : {size_t(0), size_t(1), size_t(32), size_t(33), size_t(32768), size_t(40000)}) {
        SCOPED_TRACE(size);
        const Bytes raw = noise(size, uint32_t(size) + 1);
        const Bytes bytes = writeBlock(raw, kAbnk);
        ASSERT_GE(bytes.size(), 14u);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), le32(kAbnk));
        EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), le32(uint32_t(size)));
        EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 12), le32(headCheckOf(uint32_t(size))));
        EXPECT_EQ(bytes[12], 0x78);
        EXPECT_EQ(bytes[13], 0x9C);

        // zlib itself inflates our stream to the raw bytes, with nothing left.
        Bytes inflated(size + 1);
        uLongf inflatedSize = uLongf(inflated.size());
        ASSERT_EQ(uncompress(inflated.data(), &inflatedSize, bytes.data() + 12, uLong(bytes.size() - 12)), Z_OK);
        inflated.resize(inflatedSize);
        EXPECT_EQ(inflated, raw);

        CBuffer block;
        EXPECT_EQ(readBlock(bytes, kAbnk, block), Lines());
        EXPECT_EQ(contents(block), raw);
        if (size > 0) {
            EXPECT_EQ(block.isInline(), size <= 32);
        }
    }
}

TEST(CCompressedBlock, ReadsStreamsMadeByZlib) {
    Bytes text;
    for (int i = 0; i < 5000; ++i)
        text.push_back(uint8_t("compressed block "[i % 17]));
    const Bytes big = noise(70000, 7);
    struct Case {
        const Bytes& raw;
        int level;
    };
    for (const Case& c : {Case{text, Z_DEFAULT_COMPRESSION}, Case{text, 9}, Case{big, 1}, Case{big, 0}}) {
        SCOPED_TRACE(c.level);
        const Bytes bytes = handBlock(kAprs, uint32_t(c.raw.size()), zlibCompress(c.raw, c.level));
        CBuffer block;
        EXPECT_EQ(readBlock(bytes, kAprs, block), Lines());
        EXPECT_EQ(contents(block), c.raw);
    }
}

TEST(CCompressedBlock, LargeBlocksRoundTrip) {
    // Several MiB: the reader fills the block in growing pieces.
    Bytes raw(3 * 1024 * 1024 + 17);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = uint8_t((i * 7) ^ (i >> 11));
    const Bytes bytes = writeBlock(raw, kAbnk);
    CBuffer block;
    EXPECT_EQ(readBlock(bytes, kAbnk, block), Lines());
    EXPECT_EQ(contents(block), raw);

    // The largest raw length accepted.
    const Bytes zeros(kMaxCompressedRawBytes, 0);
    EXPECT_EQ(readBlock(handBlock(kAbnk, kMaxCompressedRawBytes, zlibCompress(zeros)), kAbnk, block), Lines());
    EXPECT_EQ(block.size(), kMaxCompressedRawBytes);
}

TEST(CCompressedBlock, WrongIdIsRefusedBeforeAnythingElse) {
    const Bytes bytes = writeBlock(noise(100), kAprs);
    CBuffer block = sentinelBlock();
    int64_t position = -1;
    EXPECT_EQ(readBlock(bytes, kAbnk, block, &position),
              (Lines{"Invalid ID encountered when reading compressed data (expected 1802396257, read 1936879713).",
                     "Sources/Core/CInputStream( 72 )"}));
    EXPECT_EQ(position, 4);
    EXPECT_EQ(contents(block), Bytes({'k', 'e', 'e', 'p'}));
}

TEST(CCompressedBlock, DamagedLengthFieldFailsTheHeadCheck) {
    const Bytes good = writeBlock(noise(100), kAprs);
    for (int byte = 4; byte < 8; ++byte) {
        SCOPED_TRACE(byte);
        Bytes bytes = good;
        bytes[byte] ^= 0x10;
        const uint32_t length =
            uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8 | uint32_t(bytes[6]) << 16 | uint32_t(bytes[7]) << 24;
        CBuffer block = sentinelBlock();
        EXPECT_EQ(readBlock(bytes, kAprs, block),
                  (Lines{"Invalid CRC encountered when reading compressed data (expected " +
                             std::to_string(headCheckOf(100)) + ", read " + std::to_string(headCheckOf(length)) + ").",
                         "Sources/Core/CInputStream( 87 )"}));
        EXPECT_EQ(contents(block), Bytes({'k', 'e', 'e', 'p'}));
    }
}

TEST(CCompressedBlock, TruncatedHeaderReportsTheFieldItStoppedIn) {
    const Bytes good = writeBlock(noise(10), kAprs);
    struct Case {
        size_t keep;
        const char* line;
    };
    for (const Case& c : {Case{2, "Sources/Core/CInputStream( 68 )"}, Case{6, "Sources/Core/CInputStream( 78 )"},
                          Case{10, "Sources/Core/CInputStream( 81 )"}}) {
        CBuffer block;
        const Lines lines = readBlock(Bytes(good.begin(), good.begin() + long(c.keep)), kAprs, block);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line);
    }
}

TEST(CCompressedBlock, ForgedRawLengthsFailFast) {
    // Lengths above the cap are refused right after the header, with a valid
    // head check and before the zlib stream is touched.
    const Bytes stream = zlibCompress(noise(10));
    for (uint32_t length : {0xFFFFFFFFu, 0x80000000u, kMaxCompressedRawBytes + 1}) {
        SCOPED_TRACE(length);
        CBuffer block = sentinelBlock();
        int64_t position = -1;
        const Lines lines = readBlock(handBlock(kAprs, length, stream), kAprs, block, &position);
        EXPECT_EQ(lines, (Lines{"Invalid length " + std::to_string(length) +
                                    " encountered when reading compressed data (at most 67108864 bytes).",
                                "Sources/Core/CInputStream( 89 )"}));
        EXPECT_EQ(position, 12);
        EXPECT_EQ(contents(block), Bytes({'k', 'e', 'e', 'p'}));
    }

    // Lengths within the cap but beyond what the stream holds fail when the
    // stream ends, and leave no partly filled block behind.
    for (uint32_t length : {11u, 40000u, kMaxCompressedRawBytes}) {
        SCOPED_TRACE(length);
        CBuffer block = sentinelBlock();
        const Lines lines = readBlock(handBlock(kAprs, length, stream), kAprs, block);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], "Sources/Core/CInputZipStream( 47 )");
        EXPECT_EQ(lines[2], "Sources/Core/CInputStream( 103 )");
        EXPECT_EQ(block.size(), 0u);
    }
}

TEST(CCompressedBlock, DamagedStreamsAreRefused) {
    const Bytes raw = noise(1000, 3);
    const Bytes stream = zlibCompress(raw);
    CBuffer block;

    // Cut short: the source ends before the stream does.
    Lines lines = readBlock(handBlock(kAprs, 1000, Bytes(stream.begin(), stream.end() - 200)), kAprs, block);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Premature end of file.");
    EXPECT_EQ(lines[1], "Sources/Core/CInputZipStream( 36 )");
    EXPECT_EQ(block.size(), 0u);

    // Only the trailer cut off: every raw byte arrives, the check does not.
    lines = readBlock(handBlock(kAprs, 1000, Bytes(stream.begin(), stream.end() - 4)), kAprs, block);
    EXPECT_EQ(lines, (Lines{"Premature end of file.", "Sources/Core/CInputZipStream( 54 )",
                            "Sources/Core/CInputStream( 105 )"}));
    EXPECT_EQ(block.size(), 0u);

    // A wrong Adler-32 trailer is caught although the raw bytes are complete
    // (while reading them when the trailer is at hand, else at the end).
    Bytes badTrailer = stream;
    badTrailer.back() ^= 1;
    lines = readBlock(handBlock(kAprs, 1000, badTrailer), kAprs, block);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "zlib inflate error -3 (incorrect data check).");
    EXPECT_EQ(block.size(), 0u);

    // A stored stream whose raw bytes end exactly with the reader's first
    // 32 KiB piece: the trailer arrives only when the end is read.
    const Bytes pieceRaw = noise(32768 - 7, 4);
    Bytes stored = zlibCompress(pieceRaw, 0);
    ASSERT_EQ(stored.size(), 32768u + 4); // header 2, block head 5, bytes, trailer 4
    EXPECT_EQ(readBlock(handBlock(kAprs, uint32_t(pieceRaw.size()), stored), kAprs, block), Lines());
    stored.back() ^= 1;
    EXPECT_EQ(readBlock(handBlock(kAprs, uint32_t(pieceRaw.size()), stored), kAprs, block),
              (Lines{"zlib inflate error -3 (incorrect data check).", "Sources/Core/CInputZipStream( 56 )",
                     "Sources/Core/CInputStream( 105 )"}));

    // Not a zlib stream at all.
    lines = readBlock(handBlock(kAprs, 1000, noise(64)), kAprs, block);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("zlib inflate error -3 (", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Sources/Core/CInputZipStream( 45 )");
}

TEST(CCompressedBlock, StreamHoldingMoreThanTheRawLengthIsRefused) {
    const Bytes raw = noise(100, 5);
    CBuffer block;
    EXPECT_EQ(readBlock(handBlock(kAprs, 99, zlibCompress(raw)), kAprs, block),
              (Lines{"The compressed data holds more bytes than expected.", "Sources/Core/CInputZipStream( 58 )",
                     "Sources/Core/CInputStream( 105 )"}));
    EXPECT_EQ(block.size(), 0u);
    EXPECT_EQ(readBlock(handBlock(kAprs, 100, zlibCompress(raw)), kAprs, block), Lines());
}

TEST(CCompressedBlock, WriteFailuresCarryTheirPositions) {
    CBuffer block;
    const Bytes raw = noise(40000);
    block.assign(raw.data(), uint32_t(raw.size()));
    struct Case {
        int failAfter;
        std::vector<std::string> trail;
    };
    // Writes: id, length, head check, a full 32 KiB piece, the rest.
    const std::vector<Case> cases = {
        {0, {"Sources/Core/COutputStream( 85 )", "Sources/Core/COutputStream( 169 )"}},
        {1, {"Sources/Core/COutputStream( 175 )"}},
        {2, {"Sources/Core/COutputStream( 85 )", "Sources/Core/COutputStream( 176 )"}},
        {3, {"Sources/Core/COutputZipStream( 41 )", "Sources/Core/COutputStream( 181 )"}},
        {4, {"Sources/Core/COutputZipStream( 100 )", "Sources/Core/COutputStream( 182 )"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAfter);
        CollectingOutput out(c.failAfter);
        Lines lines = takeLines(out.writeCompressedData(block, kAbnk));
        ASSERT_GE(lines.size(), 2 + c.trail.size());
        EXPECT_EQ(lines[0], "write refused");
        EXPECT_EQ(lines[1], "Test( 3 )");
        // The trail ends with the positions of the failing step.
        EXPECT_EQ(Lines(lines.end() - long(c.trail.size()), lines.end()), c.trail);
    }
}
} // namespace c_compressed_block_test
