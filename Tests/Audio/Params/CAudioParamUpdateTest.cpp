// The update record's wire form: golden bytes written by hand from the
// format, reading back into a receive buffer, and forged headers refused
// before anything is allocated.
#include "Audio/Params/CAudioParamUpdate.h"

#include "Core/Streams/CMemoryReader.h"
#include "../ParamTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brm::c_audio_param_update_test {
namespace {

using test::Bytes;
using test::CollectingOutput;
using test::takeLines;
using test::text;
using Lines = std::vector<std::string>;

// Errors come back as a list of lines, so an empty list means success. The expectation does not
// stop the test: after a failed write the caller still gets the bytes collected so far, and its
// own comparison then fails too.
std::vector<uint8_t> written(const CAudioParamUpdate& update) {
    CollectingOutput out;
    const Lines error = takeLines(update.write(out));
    EXPECT_EQ(error, Lines{});
    return out.bytes;
}

// On success the record's values point into the buffer, so the caller passes both in and must keep
// the buffer alive for as long as it reads the values.
Lines readFrom(const std::vector<uint8_t>& bytes, CAudioParamUpdateBuffer& buffer, CAudioParamUpdate& record) {
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    return takeLines(CAudioParamUpdate::read(buffer, reader, record));
}

// Nine 32-bit words, 36 bytes. The last three, the single-group flag, the single-element flag and
// the revision, stay zero here; tests that need them set write all nine words out themselves.
Bytes header(uint32_t group, uint32_t offset, uint32_t count, uint32_t replacing, uint32_t size, uint32_t type) {
    return Bytes().u32(group).u32(offset).u32(count).u32(replacing).u32(size).u32(type).u32(0).u32(0).u32(0);
}

TEST(CAudioParamUpdate, AFloatRecordIsItsHeaderAndItsDoubles) {
    const double values[6] = {20.0, -12.5, 1000.0, 0.25, 1e-300, -0.0};
    CAudioParamUpdate update;
    update.group = 2;
    update.elementOffset = 1;
    update.elementCount = 3;
    update.format.elementSize = 2;
    update.format.singleGroup = true;
    update.format.revision = 7;
    // The originator is an address in this process. The expected bytes have no word for it, so
    // setting it here shows that it is not written.
    update.originator = &update;
    update.values = values;
    const std::vector<uint8_t> bytes = written(update);
    // In order: group 2, offset 1, count 3, not replacing, element size 2, type 0 for floats,
    // single group set, single element clear, revision 7.
    Bytes expected = Bytes().u32(2).u32(1).u32(3).u32(0).u32(2).u32(0).u32(1).u32(0).u32(7);
    for (double v : values)
        expected.f64(v);
    // Nine words of 4 bytes make 36; 3 elements of 2 doubles make 6 values of 8 bytes, which is
    // 48.
    EXPECT_EQ(bytes.size(), 36u + 48u);
    EXPECT_EQ(bytes, expected.b);

    // Read back: the record points into the buffer; the originator stays.
    CAudioParamUpdateBuffer buffer;
    CAudioParamUpdate back;
    // A different address from the one in the written update, so the check below can tell an
    // originator left alone from one that was somehow carried over.
    int marker = 0;
    back.originator = &marker;
    ASSERT_EQ(readFrom(bytes, buffer, back), Lines{});
    EXPECT_EQ(back.group, 2u);
    EXPECT_EQ(back.elementOffset, 1);
    EXPECT_EQ(back.elementCount, 3);
    EXPECT_FALSE(back.isReplacing);
    EXPECT_EQ(back.format, update.format);
    EXPECT_EQ(back.originator, &marker);
    ASSERT_EQ(back.values, buffer.values.data());
    EXPECT_EQ(back.items, &buffer.items);
    // Compared as bits, because == holds between -0.0 and 0.0 and would miss a lost sign.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(std::memcmp(&back.values[i], &values[i], 8), 0) << i;
}

TEST(CAudioParamUpdate, TextRecordsRenumberTheirItemsFromOne) {
    // Items 40 and 41 of a set with other items around them.
    CAudioParamData items;
    // The fillers take ids 1 to 39, which leaves 40 for "Left" and 41 for "Right". An id written
    // without renumbering would then differ from the 1 and 2 expected on the wire.
    for (int i = 0; i < 39; ++i)
        items.addString("filler");
    // A braced list is evaluated from left to right, so "Left" is certain to be added first and to
    // get the lower id.
    const double values[2] = {double(items.addString("Left")), double(items.addString("Right"))};
    ASSERT_EQ(values[0], 40.0);
    CAudioParamUpdate update;
    update.group = CAudioParamUpdate::kAllGroups;
    update.elementCount = 2;
    update.isReplacing = true;
    update.format.elementSize = 1;
    update.format.dataType = kParamString;
    update.values = values;
    update.items = &items;
    const std::vector<uint8_t> bytes = written(update);
    // Text values travel as 32-bit ids, not as doubles, and the set that follows holds just the
    // two items the values name; none of the 39 fillers is written.
    const Bytes expected = header(9999, 0, 2, 1, 1, 1)
                               .u32(1)
                               .u32(2) // the ids, renumbered
                               .u32(2)
                               .u32(1)
                               .u32(1)
                               .str("Left") // the set: count, then id, type, text
                               .u32(2)
                               .u32(1)
                               .str("Right");
    EXPECT_EQ(bytes, expected.b);

    CAudioParamUpdateBuffer buffer;
    CAudioParamUpdate back;
    ASSERT_EQ(readFrom(bytes, buffer, back), Lines{});
    ASSERT_EQ(back.elementCount, 2);
    EXPECT_EQ(back.values[0], 1.0);
    EXPECT_EQ(back.values[1], 2.0);
    EXPECT_EQ(text(buffer.items.getString(1)), "Left");
    EXPECT_EQ(text(buffer.items.getString(2)), "Right");

    // A raw record of no elements is its header and an empty set.
    CAudioParamUpdate empty;
    empty.format.elementSize = 1;
    empty.format.dataType = kParamRaw;
    EXPECT_EQ(written(empty), header(0, 0, 0, 0, 1, 2).u32(0).b);
    // With no elements, a float record ends right after its header; unlike the raw one it has no
    // item count behind it.
    CAudioParamUpdate floats;
    floats.format.elementSize = 3;
    EXPECT_EQ(written(floats), header(0, 0, 0, 0, 3, 0).b);
}

TEST(CAudioParamUpdate, FlagWordsAreTrueWhenNotZero) {
    // The words 5, 3 and 0x80000000 stand for true. The last has only its top bit set, so a test
    // for 1, or for a positive signed number, would read it as false.
    const std::vector<uint8_t> bytes =
        Bytes().u32(1).u32(0).u32(1).u32(5).u32(1).u32(0).u32(3).u32(0x80000000u).u32(9).f64(0.5).b;
    CAudioParamUpdateBuffer buffer;
    CAudioParamUpdate back;
    ASSERT_EQ(readFrom(bytes, buffer, back), Lines{});
    EXPECT_TRUE(back.isReplacing);
    EXPECT_TRUE(back.format.singleGroup);
    EXPECT_TRUE(back.format.singleElement);
    EXPECT_EQ(back.format.revision, 9u);
    EXPECT_EQ(back.values[0], 0.5);
}

TEST(CAudioParamUpdate, ForgedHeadersAreRefusedBeforeAnythingIsAllocated) {
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    };
    const char* invalid = "Invalid parameter update record (";
    const char* count = "Count ";
    // Two kinds of refusal: the "invalid" cases break a limit in the header itself, while the
    // "count" cases have a valid header that promises more than the stream holds. For example, 3
    // ids need 12 bytes and only 8 follow. For the huge elements, 4 times 0x7FFFFFFF does not fit
    // in 32 bits, so the product must not be allowed to wrap to a small size.
    const Case cases[] = {
        {"negative offset", header(0, 0xFFFFFFFFu, 1, 0, 1, 0).f64(1), invalid},
        {"negative count", header(0, 0, 0x80000000u, 0, 1, 0), invalid},
        {"element size 0", header(0, 0, 1, 0, 0, 0).f64(1), invalid},
        {"negative element size", header(0, 0, 1, 0, 0xFFFFFFFFu, 0).f64(1), invalid},
        {"group 64", header(64, 0, 1, 0, 1, 0).f64(1), invalid},
        {"group 9998", header(9998, 0, 1, 0, 1, 0).f64(1), invalid},
        {"offset + count past 65536", header(0, 65535, 2, 0, 1, 0), invalid},
        {"data type 3", header(0, 0, 1, 0, 1, 3).f64(1), invalid},
        {"text of element size 2", header(0, 0, 1, 0, 2, 1).u32(1).u32(0), invalid},
        {"more doubles than bytes", header(0, 0, 65536, 0, 1, 0).f64(1), count},
        {"huge elements", header(0, 0, 4, 0, 0x7FFFFFFF, 0).f64(1), invalid},
        {"more ids than bytes", header(0, 0, 3, 0, 1, 1).u32(1).u32(2), count},
    };
    for (const Case& c : cases) {
        CAudioParamUpdateBuffer buffer;
        CAudioParamUpdate record;
        // No header above uses group 77, so a record filled in before the refusal would show.
        record.group = 77;
        const Lines lines = readFrom(c.bytes.b, buffer, record);
        // Stops the test here, since front() on an empty list is undefined.
        ASSERT_FALSE(lines.empty()) << c.what;
        // Searching backwards from position 0 can match only at the start, so this checks the
        // message's prefix and leaves the rest of the line free.
        EXPECT_EQ(lines.front().rfind(c.message, 0), 0u) << c.what << ": " << lines.front();
        // Checks the capacity and not just the count, so room that was reserved and then emptied
        // would be noticed as well.
        EXPECT_EQ(buffer.values.capacity(), 0) << c.what;
        EXPECT_EQ(buffer.items.count(), 0) << c.what;
        EXPECT_EQ(record.group, 77u) << c.what; // untouched
    }
    // The limits themselves are accepted: group 63 and 9999, offset + count
    // of exactly 65536.
    for (uint32_t group : {63u, 9999u}) {
        CAudioParamUpdateBuffer buffer;
        CAudioParamUpdate record;
        EXPECT_EQ(readFrom(header(group, 65535, 1, 0, 1, 0).f64(2).b, buffer, record), Lines{}) << group;
    }
}

TEST(CAudioParamUpdate, AStreamOfUnknownSizeDeliversValuesAsTheyArrive) {
    // A count of 60000 doubles with only three behind it: the read fails at
    // the end of the data without reserving room for the whole count.
    test::UnsizedInput truncated(header(0, 0, 60000, 0, 1, 0).f64(1).f64(2).f64(3).b);
    CAudioParamUpdateBuffer buffer;
    CAudioParamUpdate record;
    EXPECT_FALSE(takeLines(CAudioParamUpdate::read(buffer, truncated, record)).empty());
    // The full count would need room for 60000 doubles. The bound lets the buffer grow in steps
    // but not by what the header claims.
    EXPECT_LE(buffer.values.capacity(), 1023);

    // The buffer and record of the failed read are used again on purpose: a failure must leave
    // them fit for the next read.
    test::UnsizedInput whole(header(1, 0, 2, 1, 1, 0).f64(4).f64(5).b);
    ASSERT_EQ(takeLines(CAudioParamUpdate::read(buffer, whole, record)), Lines{});
    EXPECT_EQ(record.elementCount, 2);
    EXPECT_EQ(record.values[1], 5.0);
}

TEST(CAudioParamUpdate, StreamFailuresComeBackWithTheStoragePosition) {
    const double values[2] = {1.0, 2.0};
    CAudioParamUpdate update;
    update.elementCount = 2;
    update.format.elementSize = 1;
    update.values = values;
    for (int failAfter : {0, 4, 9, 10}) {
        CollectingOutput out(failAfter);
        const Lines lines = takeLines(update.write(out));
        // The position line is added behind the failure's own, so there are at least two and the
        // position is the last.
        ASSERT_GE(lines.size(), 2u) << failAfter;
        EXPECT_NE(lines.back().find("Sources/Audio/CAudioParamStorage("), std::string::npos) << lines.back();
    }
    // A record cut short in its header or values reads as an error and
    // leaves the record alone.
    const std::vector<uint8_t> bytes = written(update);
    // The whole record is 36 + 16 = 52 bytes. The cuts leave nothing at all, five of the nine
    // header words, and a last double that lacks one byte.
    for (size_t cut : {size_t(0), size_t(20), bytes.size() - 1}) {
        std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
        CAudioParamUpdateBuffer buffer;
        CAudioParamUpdate record;
        record.elementCount = 42;
        EXPECT_FALSE(readFrom(part, buffer, record).empty()) << cut;
        EXPECT_EQ(record.elementCount, 42) << cut;
    }
}

} // namespace
} // namespace brm::c_audio_param_update_test
