// Value encodings of the stream interfaces: little-endian integers and
// doubles, data blocks, and the UTF-8 stream string with its length limit.
#include "Core/Streams/CInputStream.h"
#include "../StreamTestHelpers.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/COutputStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace c_input_stream_test {
using namespace brm;
using brm::test::takeLines;
using brm::test::text;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What a serialiser wrote, as a byte vector.
Bytes written(CMemoryWriteBuffer& out) {
    CBuffer block;
    out.getData(block, true);
    return Bytes(block.data(), block.data() + block.size());
}

// Starts at -1, which is no valid offset, so a failed getPosition cannot pass for a real one.
int64_t positionOf(CMemoryReader& in) {
    int64_t p = -1;
    EXPECT_EQ(in.getPosition(p), nullptr);
    return p;
}

} // namespace

TEST(CInputStreamValues, IntegersAreLittleEndian) {
    // The first four bytes form the 32-bit value and the next eight the 64-bit one, with no
    // padding between them. All bytes differ, so any swap in either direction shows.
    const Bytes bytes = {0x01, 0x02, 0x03, 0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    uint32_t v32 = 0;
    uint64_t v64 = 0;
    ASSERT_EQ(in.readUInt32(v32), nullptr);
    ASSERT_EQ(in.readUInt64(v64), nullptr);
    EXPECT_EQ(v32, 0x04030201u);
    EXPECT_EQ(v64, 0x8877665544332211ull);

    CMemoryWriteBuffer out;
    ASSERT_EQ(out.writeUInt32(0x04030201u), nullptr);
    ASSERT_EQ(out.writeUInt64(0x8877665544332211ull), nullptr);
    EXPECT_EQ(written(out), bytes);
}

TEST(CInputStreamValues, DoublesTravelByTheirBitPattern) {
    // IEEE-754 patterns written out by hand, least significant byte first.
    struct Case {
        double value;
        Bytes bytes;
    };
    const Case cases[] = {
        {1.0, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {-2.5, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}},
        {-0.0, {0, 0, 0, 0, 0, 0, 0, 0x80}},
        {std::numeric_limits<double>::denorm_min(), {1, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CMemoryWriteBuffer out;
        ASSERT_EQ(out.writeDouble(c.value), nullptr);
        const Bytes bytes = written(out);
        EXPECT_EQ(bytes, c.bytes) << c.value;
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        double back = 0;
        ASSERT_EQ(in.readDouble(back), nullptr);
        // Compared as bytes because -0.0 == 0.0 is true, so a lost sign bit would pass an ordinary
        // comparison.
        EXPECT_EQ(std::memcmp(&back, &c.value, 8), 0) << c.value;
    }
}

TEST(CInputStreamValues, ShortValueFailsWithTrailAndKeepsOutput) {
    const Bytes bytes = {1, 2, 3};
    CMemoryReader in(bytes.data(), 3);
    uint32_t v = 77;
    // The lines run from the message through the innermost position to the outermost: the memory
    // reader that ran out, then the value reader that called it.
    EXPECT_EQ(takeLines(in.readUInt32(v)),
              (std::vector<std::string>{"Premature end of memory resource while reading (pos 0, count 4, size 3).",
                                        "Sources/Core/CMemoryReader( 96 )", "Sources/Core/CInputStream( 123 )"}));
    // The output variable is assigned only after all its bytes have arrived.
    EXPECT_EQ(v, 77u);
    uint64_t w = 5;
    EXPECT_EQ(takeLines(in.readUInt64(w)).back(), "Sources/Core/CInputStream( 225 )");
    EXPECT_EQ(w, 5u);
}

// --- Stream strings ---------------------------------------------------------

struct DecodeCase {
    const char* what;
    Bytes bytes;             // the whole encoded string, count included
    std::u16string expected; // the characters read
    // Whether the result must be a 16-bit string. Characters up to U+00FF fit in 8 bits, so a
    // multi-byte sequence alone does not force widening.
    bool wide;
};

TEST(CInputStreamString, DecodesUtf8AsTheFormatSays) {
    // Decoding joins the payload bits without checking for the shortest form. C3 A9 gives (3 << 6)
    // | 0x29 = 0xE9, and the overlong C1 81 gives (1 << 6) | 1 = 0x41, the letter A. ED A0 BD and
    // ED B8 80 give 0xD83D and 0xDE00, which stand together as a valid surrogate pair and are
    // therefore kept.
    const DecodeCase cases[] = {
        {"empty", le32(0), u"", false},
        {"zero ends the text", concat(le32(3), {'A', 0, 'B'}), u"A", false},
        {"truncated final sequence", concat(le32(2), {0x41, 0xE2}), u"A", false},
        {"two-byte sequence stays 8-bit", concat(le32(2), {0xC3, 0xA9}), u"\u00E9", false},
        {"three-byte sequence widens", concat(le32(4), {'x', 0xE2, 0x82, 0xAC}), u"x\u20AC", true},
        {"stray continuation skipped", concat(le32(3), {0x80, 'a', 0xFF}), u"a", false},
        {"four bytes become a surrogate pair", concat(le32(4), {0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600", true},
        {"overlong form decodes arithmetically", concat(le32(2), {0xC1, 0x81}), u"A", false},
        // A surrogate code point on its own has no UTF-8 form: it reads as
        // U+FFFD, the character writeString would write for it, so a string
        // read writes back to bytes that read as the same string.
        {"lone high surrogate", concat(le32(4), {'a', 0xED, 0xA0, 0x80}), u"a\uFFFD", true},
        {"lone low surrogate before text", concat(le32(4), {0xED, 0xB0, 0x80, 'b'}), u"\uFFFDb", true},
        {"halves the wrong way round", concat(le32(6), {0xED, 0xB0, 0x80, 0xED, 0xA0, 0x80}), u"\uFFFD\uFFFD", true},
        {"two three-byte halves make a pair", concat(le32(6), {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), u"\U0001F600",
         true},
    };
    for (const DecodeCase& c : cases) {
        CMemoryReader in(c.bytes.data(), int32_t(c.bytes.size()));
        // Old contents make it visible if readString appends or leaves remains, above all in the
        // empty case.
        CString s("previous contents");
        ASSERT_EQ(in.readString(s), nullptr) << c.what;
        // A fatal check, because the loop below indexes expected by the length of s.
        ASSERT_EQ(s.length(), int32_t(c.expected.size())) << c.what;
        for (int32_t i = 0; i < s.length(); ++i)
            EXPECT_EQ(s.at(i), uint32_t(c.expected[size_t(i)])) << c.what << " at " << i;
        EXPECT_EQ(s.isWide(), c.wide) << c.what;
        // The count decides how far the stream advances, not the decoded text: for A, 0, B the
        // string has one character, yet the position is 4 + 3 = 7. Whatever follows the string
        // thus stays readable.
        EXPECT_EQ(positionOf(in), int64_t(c.bytes.size())) << c.what << ": every byte is consumed";
    }
}

TEST(CInputStreamString, LengthLimitIs61440Bytes) {
    // The limit is inclusive: exactly 61440 bytes are accepted.
    Bytes ok = concat(le32(61440), Bytes(61440, 'a'));
    CMemoryReader in(ok.data(), int32_t(ok.size()));
    CString s;
    ASSERT_EQ(in.readString(s), nullptr);
    EXPECT_EQ(s.length(), 61440);

    // The first value beyond the limit, and two that would be negative as signed 32-bit numbers
    // and slip past a signed comparison. The message must print them unsigned.
    for (uint32_t count : {61441u, 0x80000000u, 0xFFFFFFFFu}) {
        // The input really holds 61441 bytes, so the first case can fail only by the limit and not
        // for lack of data.
        Bytes tooLong = concat(le32(count), Bytes(61441, 'a'));
        CMemoryReader bad(tooLong.data(), int32_t(tooLong.size()));
        CString t("kept?");
        EXPECT_EQ(takeLines(bad.readString(t)),
                  (std::vector<std::string>{"String length " + std::to_string(count) + " too long in readString().",
                                            "Sources/Core/CInputStream( 20 )"}));
        EXPECT_TRUE(t.isEmpty());
        EXPECT_EQ(positionOf(bad), 4) << "only the count is consumed";
    }
}

TEST(CInputStreamString, TruncatedInputLeavesTheStringEmpty) {
    Bytes bytes = concat(le32(10), {'a', 'b', 'c'});
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    CString s("old");
    // Ten bytes are announced and three follow: 4 count bytes + 3 = size 7, and the failing read
    // starts at position 4.
    EXPECT_EQ(takeLines(in.readString(s)),
              (std::vector<std::string>{"Premature end of memory resource while reading (pos 4, count 10, size 7).",
                                        "Sources/Core/CMemoryReader( 96 )", "Sources/Core/CInputStream( 28 )"}));
    EXPECT_TRUE(s.isEmpty());

    // Here the input ends within the count itself, which the last trail position tells apart from
    // missing text.
    CMemoryReader none(bytes.data(), 2);
    EXPECT_EQ(takeLines(none.readString(s)).back(), "Sources/Core/CInputStream( 16 )");
}

TEST(CInputStreamString, EncodesToUtf8AndReplacesLoneSurrogates) {
    struct Case {
        CString string;
        Bytes bytes;
    };
    CString latin;
    // One 8-bit character, U+00FF. It is encoded as two bytes, C3 BF, so 8-bit strings are not
    // written raw.
    latin.assignChars("\xFF");
    // The count states encoded bytes, not characters: in the first case 2 for U+00E9, 3 for U+20AC
    // and 3 for the U+FFFD that replaces the lone 0xD800, together 8.
    const Case cases[] = {
        {test::wideString({0x00E9, 0x20AC, 0xD800}), concat(le32(8), {0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xEF, 0xBF, 0xBD})},
        {test::wideString({0xD83D, 0xDE00}), concat(le32(4), {0xF0, 0x9F, 0x98, 0x80})},
        {latin, concat(le32(2), {0xC3, 0xBF})},
        {CString(""), le32(0)},
    };
    for (const Case& c : cases) {
        CMemoryWriteBuffer out;
        ASSERT_EQ(out.writeString(c.string), nullptr);
        EXPECT_EQ(written(out), c.bytes);
    }

    // Against the compiler's own UTF-8 encoder, boundary code points included.
    const CString s = test::wideString({u'A', 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF});
    // The cast is needed where u8 literals have type char8_t, as they do from C++20 on.
    const std::string reference = reinterpret_cast<const char*>(u8"A\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFD\uFFFF");
    CMemoryWriteBuffer out;
    ASSERT_EQ(out.writeString(s), nullptr);
    const Bytes bytes = written(out);
    EXPECT_EQ(bytes, concat(le32(uint32_t(reference.size())), Bytes(reference.begin(), reference.end())));

    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    CString back;
    ASSERT_EQ(in.readString(back), nullptr);
    EXPECT_EQ(back, s);
}

TEST(CInputStreamString, WriterRefusesWhatTheReaderWould) {
    // 20480 three-byte characters are exactly 61440 bytes; one more is too many.
    for (int32_t chars : {20480, 20481}) {
        CString s;
        s.makeWide();
        s.setLength(chars, false);
        for (int32_t i = 0; i < chars; ++i)
            s.wideData()[i] = 0x20AC;
        CMemoryWriteBuffer out;
        // Kept in a variable because each branch judges it differently; takeLines then takes it
        // over and drops it.
        CError error = out.writeString(s);
        if (chars == 20480) {
            ASSERT_EQ(error, nullptr);
            EXPECT_EQ(out.size(), 4 + 61440);
        } else {
            EXPECT_EQ(takeLines(std::move(error)),
                      (std::vector<std::string>{"String length 61443 too long in writeString().",
                                                "Sources/Core/COutputStream( 15 )"}));
            // The length must be known before the count goes out, otherwise a refused string would
            // leave a stray count in the stream.
            EXPECT_EQ(out.size(), 0) << "nothing is written";
        }
    }
}

// A string far beyond the limit is refused with its exact length, yet its
// encoding stops at the limit: the pool makes no more 2048-byte chunks for it
// than 61440 bytes need (about 30), not the thousand its whole text would.
TEST(CInputStreamString, AnOverLongStringIsNotEncodedWhole) {
    // 2 << 20 is 2097152 characters, one byte each in UTF-8. Encoded whole they would fill 2097152
    // / 2048 = 1024 chunks.
    CString s;
    s.setLength(2 << 20, false);
    std::memset(s.narrowData(), 'x', size_t(2 << 20));

    const unsigned chunkClass = CMemoryPool::sizeClassOf(CMemoryWriteBuffer::kFirstChunkBytes);
    std::vector<void*> drained; // empty the class's free list, so every chunk is a new block
    // Reserving room first keeps the vector from reallocating while the loop empties the free
    // list.
    drained.reserve(CMemoryPool::inspectClass(chunkClass).freeBlocks);
    while (CMemoryPool::inspectClass(chunkClass).freeBlocks > 0)
        drained.push_back(CMemoryPool::alloc(CMemoryWriteBuffer::kFirstChunkBytes));
    // With no free blocks left, each further chunk has to raise this count; reused blocks would
    // otherwise hide how many the writer took.
    const size_t madeBefore = CMemoryPool::inspectClass(chunkClass).blocksInChunks;

    CMemoryWriteBuffer out;
    EXPECT_EQ(takeLines(out.writeString(s)),
              (std::vector<std::string>{"String length 2097152 too long in writeString().",
                                        "Sources/Core/COutputStream( 15 )"}));
    EXPECT_EQ(out.size(), 0);
    // 61440 / 2048 = 30 chunks hold the permitted text. The remaining 64 allow for a refill that
    // makes more blocks than are asked for.
    EXPECT_LE(CMemoryPool::inspectClass(chunkClass).blocksInChunks - madeBefore, 30u + 64u)
        << "at most the chunks of 61440 bytes and one refill's spare blocks";
    // Gives the drained blocks back to the pool. The checks after the drain are all non-fatal, so
    // a failing one still reaches this loop.
    for (void* p : drained)
        CMemoryPool::free(p);
}

TEST(CInputStreamString, WriteFailuresCarryTheirTrail) {
    // Refuses the very first write, which is the count.
    test::CollectingOutput countFails(0);
    EXPECT_EQ(takeLines(countFails.writeString(CString("abc"))),
              (std::vector<std::string>{"write refused", "Test( 3 )", "Sources/Core/COutputStream( 85 )",
                                        "Sources/Core/COutputStream( 17 )"}));
    // Lets the count through and refuses the text. The trail passes through CMemoryWriteBuffer
    // because the encoded text is held there before it goes to the stream.
    test::CollectingOutput bytesFail(1);
    EXPECT_EQ(takeLines(bytesFail.writeString(CString("abc"))),
              (std::vector<std::string>{"write refused", "Test( 3 )", "Sources/Core/CMemoryWriteBuffer( 121 )",
                                        "Sources/Core/COutputStream( 18 )"}));
}

// --- Data blocks ------------------------------------------------------------

TEST(CInputStreamData, RoundTripsInlineAndPooled) {
    // 32 and 33 lie on either side of the inline limit; 0 is the block without any bytes.
    for (uint32_t size : {0u, 32u, 33u, 5000u}) {
        CBuffer block;
        uint8_t* p = block.allocate(size);
        for (uint32_t i = 0; i < size; ++i)
            p[i] = uint8_t(i * 7 + 1);
        CMemoryWriteBuffer out;
        ASSERT_EQ(out.writeData(block), nullptr);
        const Bytes bytes = written(out);
        ASSERT_EQ(bytes.size(), 4 + size);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), le32(size));

        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        CBuffer back;
        // Stale contents show that reading replaces the block, even when the data read is empty.
        back.assign("stale", 5);
        ASSERT_EQ(in.readData(back), nullptr);
        ASSERT_EQ(back.size(), size);
        // An empty block counts as not inline, hence the test for size > 0.
        EXPECT_EQ(back.isInline(), size > 0 && size <= 32) << size;
        // The size is tested first because an empty block has null data, which must not reach
        // memcmp.
        EXPECT_EQ(size == 0 || std::memcmp(back.data(), block.data(), size) == 0, true) << size;
    }
}

TEST(CInputStreamData, SkipDataSkipsCountAndBytes) {
    Bytes bytes = concat(concat(le32(3), {9, 9, 9}), le32(0xABCD));
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    // Skipping has to end at offset 7, just after the three bytes, or the value read next would
    // not be 0xABCD.
    ASSERT_EQ(in.skipData(), nullptr);
    uint32_t v = 0;
    ASSERT_EQ(in.readUInt32(v), nullptr);
    EXPECT_EQ(v, 0xABCDu);

    Bytes huge = concat(le32(0x80000000u), Bytes(8, 0));
    CMemoryReader bad(huge.data(), int32_t(huge.size()));
    EXPECT_EQ(takeLines(bad.skipData()),
              (std::vector<std::string>{"Invalid data block length 2147483648 in skipData().",
                                        "Sources/Core/CInputStream( 48 )"}));
}

TEST(CInputStreamData, MalformedCountsAreRefusedBeforeAllocating) {
    // A positioned stream: the count is checked against what is left, and the
    // block is not touched beyond being emptied.
    Bytes bytes = concat(le32(1000), Bytes(10, 1));
    // The memory reader knows its size and position, so a count of 1000 can be refused against the
    // 10 bytes left without trying to read them.
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    CBuffer block;
    block.assign("stale", 5);
    EXPECT_EQ(takeLines(in.readData(block)),
              (std::vector<std::string>{"Data block length 1000 exceeds the 10 bytes left in the stream.",
                                        "Sources/Core/CInputStream( 42 )"}));
    EXPECT_TRUE(block.isEmpty());

    // 0x80000000 is the first count that does not fit a signed 32-bit length. It gets its own
    // message, ahead of the comparison with what is left.
    Bytes signedOverflow = concat(le32(0x80000000u), Bytes(4, 0));
    CMemoryReader in2(signedOverflow.data(), int32_t(signedOverflow.size()));
    EXPECT_EQ(takeLines(in2.readData(block)),
              (std::vector<std::string>{"Invalid data block length 2147483648 in readData().",
                                        "Sources/Core/CInputStream( 40 )"}));

    // A stream of unknown size: a false count costs no more than the data
    // present, because the block grows only as bytes arrive.
    test::UnsizedInput unsized(concat(le32(0x7FFFFFFEu), Bytes(100, 2)));
    // 0x7FFFFFFE is still positive as a signed number, so the sign check lets it pass, and this
    // stream cannot say how much it holds. Only the read itself can reveal the false count.
    std::vector<std::string> lines = takeLines(unsized.readData(block));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "read past end");
    EXPECT_EQ(lines.back(), "Sources/Core/CInputStream( 97 )");
    // One request for the four count bytes and one for the first piece. Reading stops at the first
    // failure.
    ASSERT_EQ(unsized.requests.size(), 2u);
    EXPECT_LE(unsized.requests[1], 1 << 20) << "first piece of the block is at most 1 MiB";
    EXPECT_TRUE(block.isEmpty());
}

TEST(CInputStreamData, BlockIsReleasedEvenWhenTheCountCannotBeRead) {
    // Only two of the four count bytes: the old contents must not survive
    // the failed read.
    const Bytes cut = {0x05, 0x00};
    CMemoryReader in(cut.data(), int32_t(cut.size()));
    CBuffer block;
    block.assign("stale", 5);
    EXPECT_EQ(takeLines(in.readData(block)).back(), "Sources/Core/CInputStream( 93 )");
    EXPECT_TRUE(block.isEmpty());
}

TEST(CInputStreamData, LargeBlockFromUnsizedStreamArrivesWhole) {
    // The shift binds before the |, giving 3145728 + 12345 = 3158073 bytes. That is beyond the 1
    // MiB allowed for the first piece, so the block must be put together from several.
    const uint32_t size = 3u << 20 | 12345;
    Bytes payload(size);
    for (uint32_t i = 0; i < size; ++i)
        payload[i] = uint8_t(i ^ (i >> 9));
    test::UnsizedInput in(concat(le32(size), payload));
    CBuffer block;
    ASSERT_EQ(in.readData(block), nullptr);
    ASSERT_EQ(block.size(), size);
    EXPECT_EQ(std::memcmp(block.data(), payload.data(), size), 0);
    // Room left over from growing must not remain: the final block's capacity equals its size.
    EXPECT_EQ(CMemoryPool::capacity(block.data()), size) << "the block holds exactly the data";
}

TEST(CInputStreamData, ShortBlockIsAnErrorNotUninitialisedBytes) {
    // The count promises 64 bytes and ten follow. Keeping the block would expose 54 bytes that
    // were never filled, so it has to end up empty.
    test::UnsizedInput in(concat(le32(64), Bytes(10, 3)));
    CBuffer block;
    EXPECT_EQ(takeLines(in.readData(block)).back(), "Sources/Core/CInputStream( 97 )");
    EXPECT_TRUE(block.isEmpty());
}
} // namespace c_input_stream_test
