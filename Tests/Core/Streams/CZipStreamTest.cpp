// The zlib streams on their own: piece sizes towards the target, reading
// across source pieces, the error trails of both sides, and reuse.
#include "../StreamTestHelpers.h"
#include "Core/Streams/CInputZipStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/COutputZipStream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace c_zip_stream_test {
using namespace brm;
using brm::test::CollectingOutput;
using brm::test::takeLines;
using brm::test::UnsizedInput;

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// A xorshift generator, so a given seed and count give the same bytes in each run. The seed must
// not be zero, because shifting and xoring zero yields zero forever. The output hardly compresses,
// which keeps the compressed size close to the raw size and makes the number of pieces
// predictable.
Bytes noise(size_t count, uint32_t seed = 0x12345678u) {
    Bytes out(count);
    for (auto& b : out) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        b = uint8_t(seed >> 24);
    }
    return out;
}

Bytes zlibCompress(const Bytes& raw) {
    // compressBound gives the worst-case size, so compress has room even for noise, which grows
    // slightly. The call then lowers size to the bytes really written.
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress(out.data(), &size, raw.data(), uLong(raw.size())), Z_OK);
    out.resize(size);
    return out;
}

Bytes zlibUncompress(const Bytes& stream, size_t rawSize) {
    // One byte more than expected: a stream that decodes to a longer text then shows up as a
    // longer result in the comparison, and the buffer has an address even for rawSize 0.
    Bytes out(rawSize + 1);
    uLongf size = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, stream.data(), uLong(stream.size())), Z_OK);
    out.resize(size);
    return out;
}

} // namespace

TEST(COutputZipStream, FullPiecesDuringWriteAndTheRestAtClose) {
    const Bytes raw = noise(100000);
    CollectingOutput target;
    COutputZipStream zip;
    ASSERT_EQ(zip.open(target), nullptr);
    // Written in uneven parts; incompressible, so more than three pieces.
    size_t done = 0;
    // The parts add up to 100000. The empty one checks that a write of nothing succeeds in the
    // middle of a stream.
    for (size_t part : {size_t(1), size_t(40000), size_t(0), size_t(59999)}) {
        ASSERT_EQ(zip.write(raw.data() + done, int32_t(part)), nullptr);
        done += part;
    }
    // Before close only full pieces may reach the target: 3 * 32768 = 98304 of the roughly 100000
    // compressed bytes. The remainder waits in the stream until close.
    for (int32_t size : target.writeSizes)
        EXPECT_EQ(size, 32768);
    EXPECT_EQ(target.writeSizes.size(), 3u);
    ASSERT_EQ(zip.close(), nullptr);
    ASSERT_EQ(target.writeSizes.size(), 4u);
    EXPECT_GT(target.writeSizes.back(), 0);
    EXPECT_LT(target.writeSizes.back(), 32768);
    // The zlib header: 0x78 stands for deflate with a 32 KiB window, 0x9C for the default
    // compression level plus the header check bits.
    EXPECT_EQ(target.bytes[0], 0x78);
    EXPECT_EQ(target.bytes[1], 0x9C);
    EXPECT_EQ(zlibUncompress(target.bytes, raw.size()), raw);
    EXPECT_EQ(zip.close(), nullptr); // closed: nothing happens
    EXPECT_EQ(target.writeSizes.size(), 4u);
}

TEST(COutputZipStream, ReopeningFinishesTheFirstStream) {
    CollectingOutput first, second;
    COutputZipStream zip;
    ASSERT_EQ(zip.open(first), nullptr);
    ASSERT_EQ(zip.write("abc", 3), nullptr);
    // Opening while a stream is in progress has to complete that one first. Decompressing
    // first.bytes below succeeds only if its final block and checksum were written before the
    // switch.
    ASSERT_EQ(zip.open(second, 9), nullptr);
    ASSERT_EQ(zip.write("defg", 4), nullptr);
    ASSERT_EQ(zip.close(), nullptr);
    EXPECT_EQ(zlibUncompress(first.bytes, 3), Bytes({'a', 'b', 'c'}));
    EXPECT_EQ(zlibUncompress(second.bytes, 4), Bytes({'d', 'e', 'f', 'g'}));
}

TEST(COutputZipStream, Errors) {
    COutputZipStream zip;
    EXPECT_EQ(takeLines(zip.write("x", 1)),
              (Lines{"Output stream not specified.", "Sources/Core/COutputZipStream( 14 )"}));

    CollectingOutput target;
    // Level 12 lies outside zlib's range of -1 to 9, so deflateInit returns Z_STREAM_ERROR, which
    // is -2.
    Lines lines = takeLines(zip.open(target, 12));
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 is a prefix test; the text after the bracket is not compared.
    EXPECT_EQ(lines[0].rfind("zlib deflateInit error -2 (", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "Sources/Core/COutputZipStream( 69 )");
    EXPECT_FALSE(zip.isOpen());

    // Close writes two pieces when a full one is still buffered: find such
    // an input size, then let the target refuse the first of them.
    int32_t size = 0;
    // The steps of 250 bytes stop at the first size that writes nothing before close and two
    // pieces in it. The probes also reuse one stream object over many open and close rounds.
    for (int32_t n = 30000; n <= 40000 && size == 0; n += 250) {
        const Bytes raw = noise(size_t(n));
        CollectingOutput probe;
        ASSERT_EQ(zip.open(probe), nullptr);
        ASSERT_EQ(zip.write(raw.data(), n), nullptr);
        const size_t during = probe.writeSizes.size();
        ASSERT_EQ(zip.close(), nullptr);
        if (during == 0 && probe.writeSizes.size() == 2)
            size = n;
    }
    ASSERT_NE(size, 0);
    const Bytes raw = noise(size_t(size));
    // This target refuses its first write. With the size found above that write happens inside
    // close, so the error has to come from there, with the stream's own position added after the
    // target's lines.
    CollectingOutput refusing(0);
    ASSERT_EQ(zip.open(refusing), nullptr);
    ASSERT_EQ(zip.write(raw.data(), size), nullptr);
    EXPECT_EQ(takeLines(zip.close()), (Lines{"write refused", "Test( 3 )", "Sources/Core/COutputZipStream( 116 )"}));
    // A failed close still leaves the stream closed, so the next close has nothing to do and
    // reports no error.
    EXPECT_FALSE(zip.isOpen());
    EXPECT_EQ(zip.close(), nullptr);
}

TEST(CInputZipStream, ReadsAnyPiecesOfAZlibStream) {
    const Bytes raw = noise(90000);
    const Bytes stream = zlibCompress(raw); // larger than the 32 KiB input buffer
    // More than 2 * 32768 bytes, so the reader has to refill its input buffer at least twice.
    ASSERT_GT(stream.size(), 65536u);
    CMemoryReader source(stream.data(), int32_t(stream.size()));
    CInputZipStream zip;
    ASSERT_EQ(zip.open(source), nullptr);
    Bytes out(raw.size());
    size_t done = 0;
    // The parts add up to 90000: nothing, a single byte, up to 32768, a whole 32 KiB, then the
    // rest. None of them has to line up with the source pieces.
    for (size_t part : {size_t(0), size_t(1), size_t(32767), size_t(32768), size_t(24464)}) {
        ASSERT_EQ(zip.read(out.data() + done, int32_t(part)), nullptr);
        done += part;
    }
    ASSERT_EQ(done, raw.size());
    EXPECT_EQ(out, raw);
    EXPECT_EQ(zip.readEnd(), nullptr);
    EXPECT_EQ(zip.close(), nullptr);
    EXPECT_EQ(zip.close(), nullptr);

    // The same object reads another stream after closing.
    const Bytes small = zlibCompress({1, 2, 3});
    CMemoryReader again(small.data(), int32_t(small.size()));
    ASSERT_EQ(zip.open(again), nullptr);
    uint8_t three[3] = {};
    ASSERT_EQ(zip.read(three, 3), nullptr);
    EXPECT_EQ(Bytes(three, three + 3), Bytes({1, 2, 3}));
    // Past the end of the stream.
    EXPECT_EQ(takeLines(zip.read(three, 1)),
              (Lines{"The compressed data ended after 0 of 1 bytes.", "Sources/Core/CInputZipStream( 47 )"}));
}

TEST(CInputZipStream, Errors) {
    CInputZipStream zip;
    uint8_t byte = 0;
    EXPECT_EQ(takeLines(zip.read(&byte, 1)),
              (Lines{"Input stream not specified.", "Sources/Core/CInputZipStream( 21 )"}));
    for (int32_t count : {0, 1, 1000})
        EXPECT_EQ(takeLines(zip.consume(count)),
                  (Lines{"Consuming is not supported in zip streams.", "Sources/Core/CInputZipStream( 11 )"}));

    // A source without a streamed read fails the exact 32 KiB first piece.
    UnsizedInput shortSource(zlibCompress({1}));
    // The trail runs from the inside out: the source's message and position, then the piece read,
    // then open.
    EXPECT_EQ(takeLines(zip.open(shortSource)),
              (Lines{"read past end", "Test( 2 )", "Sources/Core/CInputZipStream( 116 )",
                     "Sources/Core/CInputZipStream( 69 )"}));
    EXPECT_FALSE(zip.isOpen());

    // An empty source opens, then ends before any byte.
    CMemoryReader empty(nullptr, 0);
    // An empty source is no error for open; the missing data is noticed by the first read that
    // needs a byte.
    ASSERT_EQ(zip.open(empty), nullptr);
    EXPECT_EQ(takeLines(zip.read(&byte, 1)), (Lines{"Premature end of file.", "Sources/Core/CInputZipStream( 36 )"}));

    // A later piece of the source that cannot be read.
    const Bytes stream = zlibCompress(noise(40000));
    UnsizedInput failing(stream);
    ASSERT_EQ(zip.open(failing), nullptr); // the first 32 KiB arrive
    Bytes out(40000);
    // 40000 noise bytes compress to a little over 40000, so the second piece has only about 7 KiB
    // left and the source refuses the full request.
    EXPECT_EQ(takeLines(zip.read(out.data(), 40000)),
              (Lines{"read past end", "Test( 2 )", "Sources/Core/CInputZipStream( 116 )",
                     "Sources/Core/CInputZipStream( 32 )"}));
    EXPECT_EQ(zip.close(), nullptr);
}
} // namespace c_zip_stream_test
