// The memory reader and the chunked memory write buffer.
#include "../StreamTestHelpers.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace c_memory_stream_test {
using namespace brm;
using brm::test::takeLines;

namespace {

using Bytes = std::vector<uint8_t>;

// A fixed seed makes the bytes repeatable: the same seed and length always give the same result,
// so a failing comparison can be reproduced. Other seeds supply patches that can be told apart
// from the bytes they overwrite.
Bytes pattern(size_t n, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

// Collects what copyTo emits, so the tests compare only bytes that count as written and not the
// unused room in the last chunk. A copy error is recorded without stopping the test, and the bytes
// gathered so far are still returned.
Bytes contents(const CMemoryWriteBuffer& buffer) {
    test::CollectingOutput out;
    EXPECT_EQ(buffer.copyTo(out), nullptr);
    return out.bytes;
}

// Gives the capacity of each chunk, not its fill: 10000 bytes in small writes show up as five
// times 2048, although the last chunk is only partly used.
std::vector<int32_t> chunkSizes(const CMemoryWriteBuffer& buffer) {
    std::vector<int32_t> sizes;
    for (int32_t i = 0; i < buffer.chunkCount(); ++i)
        sizes.push_back(buffer.chunkSize(i));
    return sizes;
}

} // namespace

// --- CMemoryReader ----------------------------------------------------------

TEST(CMemoryReader, ReadsToTheEndAndNoFurther) {
    const Bytes data = pattern(10);
    CMemoryReader in(data.data(), 10);
    ASSERT_EQ(in.setPosition(8), nullptr);
    EXPECT_EQ(in.getDataPtr(), data.data() + 8) << "bytes in place, not a copy";

    uint8_t two[2];
    ASSERT_EQ(in.read(two, 2), nullptr);
    EXPECT_EQ(std::memcmp(two, data.data() + 8, 2), 0);
    // At the end the pointer is null rather than one past the last byte, so a caller can't take it
    // as readable.
    EXPECT_EQ(in.getDataPtr(), nullptr) << "nothing left";

    // A marker value, so that a failed read which still touched the destination would be noticed.
    uint8_t one = 0xEE;
    EXPECT_EQ(takeLines(in.read(&one, 1)),
              (std::vector<std::string>{"Premature end of memory resource while reading (pos 10, count 1, size 10).",
                                        "Sources/Core/CMemoryReader( 96 )"}));
    EXPECT_EQ(one, 0xEE) << "nothing copied";

    // The count goes in as the wish and comes back as the number of bytes delivered. From position
    // 8 of 10, a wish for 5 yields 2 without an error, where read would fail. At the end the
    // result is 0, still without an error.
    int32_t count = 5;
    ASSERT_EQ(in.setPosition(8), nullptr);
    uint8_t five[5] = {};
    ASSERT_EQ(in.readStreamed(five, count), nullptr);
    EXPECT_EQ(count, 2);
    count = 5;
    ASSERT_EQ(in.readStreamed(five, count), nullptr);
    EXPECT_EQ(count, 0) << "end of data";
}

TEST(CMemoryReader, PositioningAndConsumingStayWithinTheRange) {
    const Bytes data = pattern(10);
    CMemoryReader in(data.data(), 10);
    // A position equal to the size is valid and means that nothing is left; 11 is the first one
    // refused.
    EXPECT_EQ(in.setPosition(10), nullptr);
    EXPECT_EQ(takeLines(in.setPosition(11)),
              (std::vector<std::string>{"Positioning beyond memory resource end (newpos 11, size 10).",
                                        "Sources/Core/CMemoryReader( 146 )"}));
    EXPECT_EQ(takeLines(in.setPosition(-1)).front(), "Positioning beyond memory resource end (newpos -1, size 10).");
    // The low 32 bits of this value are zero, so a check made after narrowing to 32 bits would
    // accept it as position 0. The range check has to see the full 64-bit value.
    EXPECT_EQ(takeLines(in.setPosition(int64_t(1) << 32)).front(),
              "Positioning beyond memory resource end (newpos 4294967296, size 10).");

    // 3 + 7 lands exactly on the end. The refused step after it must leave the position at 10, or
    // the step back by 10 would not arrive at 0. Negative counts are thus allowed as long as the
    // result stays within the range.
    ASSERT_EQ(in.setPosition(3), nullptr);
    EXPECT_EQ(in.consume(7), nullptr);
    EXPECT_EQ(takeLines(in.consume(1)),
              (std::vector<std::string>{"Premature end of memory resource while consuming (pos 10, count 1, size 10).",
                                        "Sources/Core/CMemoryReader( 77 )"}));
    EXPECT_EQ(in.consume(-10), nullptr);
    EXPECT_EQ(takeLines(in.consume(-1)).front(),
              "Premature end of memory resource while consuming (pos 0, count -1, size 10).");
    EXPECT_EQ(takeLines(in.consume(INT32_MAX)).front(),
              "Premature end of memory resource while consuming (pos 0, count 2147483647, size 10).");

    // Both start at a value that can't be a correct result, so an output left unset would fail the
    // checks below.
    int64_t position = -1, size = -1;
    EXPECT_EQ(in.getPosition(position), nullptr);
    EXPECT_EQ(in.getSize(size), nullptr);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(size, 10);
}

// --- CMemoryWriteBuffer: growth -----------------------------------------------

TEST(CMemoryWriteBuffer, GrowsByChunksThatNeverMove) {
    // One growth scenario: total bytes are written in steps of piece, then the chunk capacities
    // and the announced size of the next chunk are compared.
    struct Case {
        const char* what;
        int32_t piece;
        int32_t total;
        std::vector<int32_t> chunks;
        int32_t nextChunk;
    };
    // Small writes share chunks of 2048, while a single write of 5000 gets one chunk of its full
    // size. In the last case the steps are 2047, 2047 and 1: the second puts one byte into the
    // first chunk and 2046 into a new one, which then has room for the final byte. The next size
    // is 4096 only where one write brought at least 2048 bytes to an empty buffer.
    const Case cases[] = {
        {"one 2048-byte write", 2048, 2048, {2048}, 4096},
        {"100-byte writes up to 10000", 100, 10000, {2048, 2048, 2048, 2048, 2048}, 2048},
        {"one 5000-byte write", 5000, 5000, {5000}, 4096},
        {"2047 then 2048 bytes", 2047, 4095, {2048, 2048}, 2048},
    };
    for (const Case& c : cases) {
        const Bytes data = pattern(size_t(c.total));
        CMemoryWriteBuffer buffer;
        EXPECT_EQ(buffer.nextChunkSize(), 2048);
        // The last step is cut to what remains, so total need not be a multiple of piece.
        for (int32_t at = 0; at < c.total; at += c.piece)
            ASSERT_EQ(buffer.write(data.data() + at, std::min(c.piece, c.total - at)), nullptr);
        EXPECT_EQ(chunkSizes(buffer), c.chunks) << c.what;
        EXPECT_EQ(buffer.nextChunkSize(), c.nextChunk) << c.what;
        EXPECT_EQ(buffer.size(), c.total) << c.what;
        EXPECT_EQ(contents(buffer), data) << c.what;
    }
}

// A long buffer filled by small writes (aligned with the chunks, and not):
// the same 2048-byte chunks, the same bytes, and rewrites across chunk
// boundaries deep inside it still land where they belong.
TEST(CMemoryWriteBuffer, ALongBufferOfSmallWritesKeepsItsChunksAndBytes) {
    // 2097152 bytes, which is exactly 1024 chunks of 2048, so the last chunk ends up full.
    const int32_t total = 2 << 20;
    const Bytes original = pattern(size_t(total), 5);
    // 64 divides 2048, so no write crosses a boundary. With 100, twenty writes leave 48 bytes free
    // in the first chunk and the next write is split into 48 and 52.
    for (const int32_t piece : {64, 100}) {
        SCOPED_TRACE(piece);
        // A fresh copy for each step size, because the patches below change it along with the
        // buffer.
        Bytes data = original;
        CMemoryWriteBuffer buffer;
        for (int32_t at = 0; at < total; at += piece)
            ASSERT_EQ(buffer.write(data.data() + at, std::min(piece, total - at)), nullptr);
        ASSERT_EQ(buffer.chunkCount(), total / 2048);
        EXPECT_EQ(buffer.chunkSize(0), 2048);
        EXPECT_EQ(buffer.chunkSize(buffer.chunkCount() - 1), 2048);
        EXPECT_EQ(buffer.nextChunkSize(), 2048);

        const Bytes patch = pattern(300, 9);
        // The first patch puts 150 bytes on each side of the boundary before chunk 100. The second
        // puts one byte into chunk 699 and 299 into chunk 700. The third ends exactly at the end
        // of the buffer and must not make it grow.
        for (const int32_t at : {2048 * 100 - 150, 2048 * 700 - 1, total - 300}) {
            ASSERT_EQ(buffer.setPosition(at), nullptr);
            ASSERT_EQ(buffer.write(patch.data(), 300), nullptr);
            std::memcpy(data.data() + at, patch.data(), 300);
        }
        const Bytes tail = pattern(5000, 11);
        // Writing has to resume at the very end. All chunks are full there, so no part of the tail
        // goes into an older chunk and the whole of it lands in a new one.
        ASSERT_EQ(buffer.setPosition(total), nullptr);
        ASSERT_EQ(buffer.write(tail.data(), 5000), nullptr); // one chunk of exactly 5000
        EXPECT_EQ(buffer.chunkSize(buffer.chunkCount() - 1), 5000);

        Bytes expected = data;
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_TRUE(contents(buffer) == expected);
        // The start value 1 is the Adler-32 of no data, so zlib computes the whole checksum in one
        // call here.
        EXPECT_EQ(buffer.adler32(), uint32_t(::adler32(1, expected.data(), uInt(expected.size()))));
    }
}

TEST(CMemoryWriteBuffer, OverwritesInsideAndExtendsAtTheEnd) {
    const Bytes ten = pattern(10);
    CMemoryWriteBuffer buffer;
    ASSERT_EQ(buffer.write(ten.data(), 10), nullptr);
    ASSERT_EQ(buffer.setPosition(4), nullptr);
    const uint8_t two[2] = {0xA1, 0xA2};
    ASSERT_EQ(buffer.write(two, 2), nullptr);
    // Overwriting within the written bytes leaves the size alone; it grows only when a write ends
    // beyond it.
    EXPECT_EQ(buffer.size(), 10);
    Bytes expected = ten;
    expected[4] = 0xA1;
    expected[5] = 0xA2;
    EXPECT_EQ(contents(buffer), expected);

    const Bytes eight = pattern(8, 2);
    // Eight bytes from position 4 end at 12: six replace old bytes and two extend the buffer, all
    // in one write.
    ASSERT_EQ(buffer.setPosition(4), nullptr);
    ASSERT_EQ(buffer.write(eight.data(), 8), nullptr);
    EXPECT_EQ(buffer.size(), 12);
    expected.resize(12);
    std::memcpy(expected.data() + 4, eight.data(), 8);
    EXPECT_EQ(contents(buffer), expected);
}

TEST(CMemoryWriteBuffer, WriteAcrossChunkBoundaryAfterRewind) {
    const Bytes data = pattern(5000);
    CMemoryWriteBuffer buffer;
    // Small steps are needed to get three chunks, since one write of 5000 would make a single
    // chunk with no boundary to cross.
    for (int32_t at = 0; at < 5000; at += 1000)
        ASSERT_EQ(buffer.write(data.data() + at, 1000), nullptr);
    ASSERT_EQ(chunkSizes(buffer), (std::vector<int32_t>{2048, 2048, 2048}));

    const Bytes patch = pattern(3000, 3);
    ASSERT_EQ(buffer.setPosition(1500), nullptr);
    // The 3000 bytes split into 548, 2048 and 404. They end at 4500, short of the old end, so the
    // last 500 bytes must survive.
    ASSERT_EQ(buffer.write(patch.data(), 3000), nullptr); // spans chunks 0, 1 and 2
    Bytes expected = data;
    std::memcpy(expected.data() + 1500, patch.data(), 3000);
    EXPECT_EQ(contents(buffer), expected);
    int64_t position = 0;
    EXPECT_EQ(buffer.getPosition(position), nullptr);
    EXPECT_EQ(position, 4500);
}

TEST(CMemoryWriteBuffer, PositionsOutsideTheBytesNeverExposeGarbage) {
    CMemoryWriteBuffer buffer;
    const uint8_t abc[3] = {'a', 'b', 'c'};
    ASSERT_EQ(buffer.write(abc, 3), nullptr);
    // Going beyond the end is accepted. The write that follows has to fill bytes 3 to 2999 with
    // zeros, because chunk memory may hold anything before it is written.
    ASSERT_EQ(buffer.setPosition(3000), nullptr);
    ASSERT_EQ(buffer.write(abc, 3), nullptr);
    Bytes expected(3003, 0);
    std::memcpy(expected.data(), abc, 3);
    std::memcpy(expected.data() + 3000, abc, 3);
    EXPECT_EQ(contents(buffer), expected) << "the gap reads as zeros";

    // A negative position is not refused here but by the next write, which must leave size and
    // bytes as they were.
    ASSERT_EQ(buffer.setPosition(-1), nullptr);
    EXPECT_EQ(takeLines(buffer.write(abc, 3)).front(), "Unable to write 3 bytes at position -1 of a memory buffer.");
    EXPECT_EQ(buffer.size(), 3003);
}

// --- CMemoryWriteBuffer: hand-over ------------------------------------------------

TEST(CMemoryWriteBuffer, GetDataInlinesMovesOrCopies) {
    // 20 bytes: copied into the block's inline bytes.
    {
        const Bytes data = pattern(20);
        CMemoryWriteBuffer buffer;
        ASSERT_EQ(buffer.write(data.data(), 20), nullptr);
        CBuffer block;
        buffer.getData(block, true);
        EXPECT_TRUE(block.isInline());
        EXPECT_EQ(Bytes(block.data(), block.data() + block.size()), data);
        EXPECT_EQ(buffer.size(), 0);
        EXPECT_EQ(buffer.chunkCount(), 0);
    }
    // 1000 bytes in one chunk: the block takes over the 2048-byte chunk.
    {
        const Bytes data = pattern(1000);
        CMemoryWriteBuffer buffer;
        ASSERT_EQ(buffer.write(data.data(), 1000), nullptr);
        CBuffer block;
        // With all bytes in one chunk the block takes that chunk itself, so its capacity stays
        // 2048 for a size of 1000. The buffer must let go of the chunk, or two owners would share
        // it.
        buffer.getData(block, true);
        EXPECT_EQ(block.size(), 1000u);
        EXPECT_EQ(CMemoryPool::capacity(block.data()), 2048u) << "the chunk's own block, not a copy";
        EXPECT_EQ(Bytes(block.data(), block.data() + 1000), data);
        EXPECT_EQ(buffer.chunkCount(), 0);
    }
    // 3000 bytes over two chunks: copied into a new block of 3000 bytes; with
    // reset the chunks stay for reuse.
    {
        const Bytes data = pattern(3000);
        CMemoryWriteBuffer buffer;
        // Steps of 500 spread the data as 2048 and 952 bytes. A single write of 3000 would sit in
        // one chunk and be handed over instead of copied.
        for (int32_t at = 0; at < 3000; at += 500)
            ASSERT_EQ(buffer.write(data.data() + at, 500), nullptr);
        CBuffer block;
        buffer.getData(block, true);
        EXPECT_EQ(block.size(), 3000u);
        // The capacity is that of the pool class for 3000 bytes, which shows that the block was
        // allocated for the joined data.
        EXPECT_EQ(CMemoryPool::capacity(block.data()), CMemoryPool::classBlockSize(CMemoryPool::sizeClassOf(3000)));
        EXPECT_EQ(Bytes(block.data(), block.data() + 3000), data);
        EXPECT_EQ(buffer.size(), 0);
        EXPECT_EQ(buffer.chunkCount(), 2) << "kept for reuse";

        const Bytes again = pattern(2500, 9);
        // 2500 bytes fit into the two kept chunks as 2048 and 452, so the count stays at 2. The
        // different seed would reveal leftovers of the first filling.
        ASSERT_EQ(buffer.write(again.data(), 2500), nullptr);
        EXPECT_EQ(buffer.chunkCount(), 2);
        EXPECT_EQ(contents(buffer), again);
    }
}

TEST(CMemoryWriteBuffer, GetDataWithoutResetKeepsTheBufferUsable) {
    const Bytes data = pattern(3000);
    CMemoryWriteBuffer spread;
    ASSERT_EQ(spread.write(data.data(), 1500), nullptr);
    ASSERT_EQ(spread.write(data.data() + 1500, 1500), nullptr);
    CBuffer first, second;
    spread.getData(first, false);
    // The second call gets the full data only if the first one left the buffer untouched.
    spread.getData(second, false);
    EXPECT_EQ(Bytes(second.data(), second.data() + second.size()), data) << "a copy leaves the bytes in place";

    CMemoryWriteBuffer single;
    ASSERT_EQ(single.write(data.data(), 100), nullptr);
    CBuffer block;
    // Even without reset a single chunk is handed over, so the buffer is empty afterwards. Passing
    // false keeps the bytes only where they had to be copied, and a caller must not count on them
    // otherwise.
    single.getData(block, false);
    EXPECT_EQ(block.size(), 100u);
    EXPECT_EQ(single.size(), 0) << "the handed-over chunk is gone";
    ASSERT_EQ(single.write(data.data(), 50), nullptr);
    EXPECT_EQ(contents(single), Bytes(data.begin(), data.begin() + 50));

    CMemoryWriteBuffer empty;
    // The block gets some content first, so that an empty buffer is seen to clear it.
    block.assign("x", 1);
    empty.getData(block, true);
    EXPECT_TRUE(block.isEmpty());
}

TEST(CMemoryWriteBuffer, CopyToWritesChunkByChunk) {
    const Bytes data = pattern(5000);
    CMemoryWriteBuffer buffer;
    for (int32_t at = 0; at < 5000; at += 250)
        ASSERT_EQ(buffer.write(data.data() + at, 250), nullptr);
    test::CollectingOutput out;
    ASSERT_EQ(buffer.copyTo(out), nullptr);
    EXPECT_EQ(out.bytes, data);
    // Each chunk goes out as one write, and the last one is cut to its 904 used bytes: 5000 - 2 *
    // 2048.
    EXPECT_EQ(out.writeSizes, (std::vector<int32_t>{2048, 2048, 904}));

    test::CollectingOutput failing(1);
    // An error of the output is passed on, with the place in copyTo added as the last line.
    EXPECT_EQ(takeLines(buffer.copyTo(failing)),
              (std::vector<std::string>{"write refused", "Test( 3 )", "Sources/Core/CMemoryWriteBuffer( 125 )"}));
}

TEST(CMemoryWriteBuffer, Adler32MatchesZlibHoweverSplit) {
    CMemoryWriteBuffer empty;
    EXPECT_EQ(empty.adler32(), 1u);

    const Bytes data = pattern(9000, 4);
    // Called with a null pointer, zlib returns the start value, which then seeds the checksum over
    // the data.
    const uint32_t reference = uint32_t(::adler32(::adler32(0, Z_NULL, 0), data.data(), uInt(data.size())));
    // The step sizes place the write limits differently against the chunks, yet the checksum may
    // depend only on the bytes and their order.
    for (int32_t piece : {1, 7, 2047, 2048, 9000}) {
        CMemoryWriteBuffer buffer;
        for (int32_t at = 0; at < 9000; at += piece)
            ASSERT_EQ(buffer.write(data.data() + at, std::min(piece, 9000 - at)), nullptr);
        EXPECT_EQ(buffer.adler32(), reference) << piece;
    }
}
} // namespace c_memory_stream_test
