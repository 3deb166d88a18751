// Data-item sets: id numbering, the stream format against hand-built bytes,
// copies that are independent of their source, and the refusal of counts and
// lengths that the bytes cannot hold.
#include "Audio/Presets/CAudioParamData.h"

#include "../ParamTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brm::c_audio_param_data_test {
namespace {

using test::Bytes;
using test::loadLines;
using test::loadLinesUnsized;
using test::savedBytes;
using test::text;

// Byte i is (i * 7 + 3) mod 256, so the run starts 3, 10, 17. Since 7 is odd, no value repeats
// within 256 bytes, and a shifted or shortened copy of the sizes used below cannot compare equal.
std::vector<uint8_t> byteRun(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 7 + 3);
    return v;
}

// For an empty vector, assign gets length 0 and a data pointer that may be null; the zero-size
// round trip below depends on that being accepted.
CBuffer bufferOf(const std::vector<uint8_t>& v) {
    CBuffer b;
    b.assign(v.data(), uint32_t(v.size()));
    return b;
}

std::vector<uint8_t> bytesOf(const CBuffer& b) { return std::vector<uint8_t>(b.data(), b.data() + b.size()); }

TEST(CAudioParamData, AddedStringsSaveAsCountAndEntries) {
    CAudioParamData set;
    // Ids start at 1, so a lastId of 0 goes with a set that has handed out none. Each entry is
    // saved as id, type and payload, where type 1 marks a string and type 2 raw bytes.
    EXPECT_EQ(set.addString("Left"), 1);
    EXPECT_EQ(set.addString("R"), 2);
    EXPECT_EQ(savedBytes(set), Bytes().u32(2).u32(1).u32(1).str("Left").u32(2).u32(1).str("R").b);

    // An empty set is four zero bytes and loads as an empty set.
    CAudioParamData empty;
    EXPECT_EQ(savedBytes(empty), Bytes().u32(0).b);
    EXPECT_TRUE(loadLines(set, Bytes().u32(0).b).empty());
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(set.lastId(), 0);
    // A count that is negative as a signed number also leaves it empty.
    EXPECT_TRUE(loadLines(set, Bytes().u32(0x80000000u).b).empty());
    EXPECT_EQ(set.count(), 0);
}

TEST(CAudioParamData, LoadedIdsDecideTheNextId) {
    // Entries 5 and 3 (out of order): the last id is the largest.
    CAudioParamData set;
    // After the count of 2 come id 5 with type 1, then id 3 with type 2, length 2 and the bytes 9
    // and 8. Taking the last entry's id instead of the largest would give 3, and later additions
    // would run into id 5.
    ASSERT_TRUE(loadLines(set, Bytes().u32(2).u32(5).u32(1).str("five").u32(3).u32(2).u32(2).raw({9, 8}).b).empty());
    EXPECT_EQ(set.lastId(), 5);
    EXPECT_EQ(text(set.getString(5)), "five");
    EXPECT_EQ(bytesOf(set.getRaw(3)), (std::vector<uint8_t>{9, 8}));
    // The next id is lastId + 1, so 5 gives 6; the gap at 4 is not filled.
    EXPECT_EQ(set.addString("six"), 6);
    // Saved in ascending id order.
    EXPECT_EQ(savedBytes(set),
              Bytes().u32(3).u32(3).u32(2).u32(2).raw({9, 8}).u32(5).u32(1).str("five").u32(6).u32(1).str("six").b);
    // A negative id (u32 above 2^31) leaves the last id alone.
    ASSERT_TRUE(loadLines(set, Bytes().u32(1).u32(0xFFFFFFF0u).u32(1).str("neg").b).empty());
    // The load starts lastId again at 0, dropping the earlier 6. 0xFFFFFFF0 reads as -16, which is
    // not above 0, so the next added string gets id 1.
    EXPECT_EQ(set.lastId(), 0);
    EXPECT_EQ(text(set.getString(-16)), "neg");
    EXPECT_EQ(set.addString("x"), 1);
}

TEST(CAudioParamData, RemovedItemsAreGoneAndIdsKeepRising) {
    CAudioParamData set;
    set.addString("a");
    set.addString("b");
    set.addString("c");
    set.removeItem(2);
    set.removeItem(2);  // absent: harmless
    set.removeItem(99); // never there
    EXPECT_EQ(savedBytes(set), Bytes().u32(2).u32(1).u32(1).str("a").u32(3).u32(1).str("c").b);
    // Three additions brought lastId to 3 and removal does not lower it, so the new item gets 4
    // rather than the freed 2.
    EXPECT_EQ(set.addString("d"), 4);
}

TEST(CAudioParamData, GetsOfMissingOrOtherItemsAreTheSharedEmpties) {
    CAudioParamData set;
    const int32_t s = set.addString("text");
    const int32_t r = set.addRaw(bufferOf({1, 2, 3}));
    // Addresses are compared, not contents: asking for a raw item as a string must return the
    // shared empty string itself, just as an absent id does.
    EXPECT_EQ(&set.getString(r), &CString::empty());
    EXPECT_EQ(&set.getString(42), &CString::empty());
    // Asking for a string item as raw gives the reference that the absent id 42 must match below,
    // which shows both cases return one shared buffer.
    const CBuffer& none = set.getRaw(s);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(&set.getRaw(42), &none);
    EXPECT_EQ(text(set.getString(s)), "text");
    EXPECT_EQ(bytesOf(set.getRaw(r)), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(set.getRaw(set.addEmptyRaw()).isEmpty());
}

TEST(CAudioParamData, UnknownTypeFailsAndKeepsTheItemsBeforeIt) {
    struct Case {
        uint32_t type;
        const char* shown;
    };
    // The type is reported as a signed number, hence 0xFFFFFFFF appears as -1.
    for (const Case& c : {Case{7, "7"}, Case{0, "0"}, Case{0xFFFFFFFFu, "-1"}}) {
        SCOPED_TRACE(c.shown);
        CAudioParamData set;
        // Three entries are announced but only two follow. The 29 bytes after the count are enough
        // to pass the count check, and the load stops at the second entry's type, before its
        // payload or the absent third entry matters.
        EXPECT_EQ(loadLines(set, Bytes().u32(3).u32(1).u32(1).str("kept").u32(4).u32(c.type).str("x").b),
                  (std::vector<std::string>{std::string("Unknown data type ") + c.shown + " encountered",
                                            "Sources/Audio/CAudioParamData( 196 )"}));
        EXPECT_EQ(set.count(), 1);
        EXPECT_EQ(text(set.getString(1)), "kept");
        EXPECT_EQ(set.lastId(), 4); // raised by the failing entry's id
    }
}

TEST(CAudioParamData, RepeatedIdKeepsTheLaterItem) {
    CAudioParamData set;
    // Id 4 arrives first as a string and then as one raw byte, followed by id 2. Three entries are
    // read but two items remain.
    ASSERT_TRUE(
        loadLines(set,
                  Bytes().u32(3).u32(4).u32(1).str("first").u32(4).u32(2).u32(1).raw({7}).u32(2).u32(1).str("two").b)
            .empty());
    EXPECT_EQ(set.count(), 2);
    EXPECT_EQ(bytesOf(set.getRaw(4)), (std::vector<uint8_t>{7}));
    // The getter gives the empty string because id 4 now holds raw bytes; had the first item
    // survived, this would be "first".
    EXPECT_TRUE(set.getString(4).isEmpty());
}

TEST(CAudioParamData, RawItemsRoundTripAtEverySize) {
    // 0 bytes: id, type 2 and the length 0.
    CAudioParamData zero;
    zero.addEmptyRaw();
    EXPECT_EQ(savedBytes(zero), Bytes().u32(1).u32(1).u32(2).u32(0).b);

    // 32 and 33 sit on either side of the buffer's inline limit, and 0 covers a buffer without
    // storage.
    for (size_t n : {size_t(0), size_t(1), size_t(32), size_t(33), size_t(100)}) {
        SCOPED_TRACE(n);
        CAudioParamData set;
        set.addRaw(bufferOf(byteRun(n)));
        const std::vector<uint8_t> saved = savedBytes(set);
        EXPECT_EQ(saved, Bytes().u32(1).u32(1).u32(2).u32(uint32_t(n)).raw(byteRun(n)).b);
        CAudioParamData back;
        // This string takes id 1, the same id as the loaded raw item, so the load has to replace
        // what the set held rather than add to it.
        back.addString("replaced by the load");
        ASSERT_TRUE(loadLines(back, saved).empty());
        EXPECT_EQ(back.count(), 1);
        EXPECT_EQ(bytesOf(back.getRaw(1)), byteRun(n));
        // An empty buffer does not count as inline, so the result is false for 0, true for 1 and
        // 32, and false for 33 and 100.
        EXPECT_EQ(back.getRaw(1).isInline(), n > 0 && n <= 32);
    }
}

TEST(CAudioParamData, AssignCopiesItemsIdsAndLastId) {
    CAudioParamData source;
    ASSERT_TRUE(loadLines(source, Bytes().u32(2).u32(2).u32(1).str("two").u32(7).u32(2).u32(2).raw({1, 2}).b).empty());
    CAudioParamData copy;
    // The three old strings take ids 1 to 3, so id 2 collides with the source and ids 1 and 3 must
    // vanish for the count to be 2.
    copy.addString("old");
    copy.addString("old");
    copy.addString("old");
    copy.assign(source);
    EXPECT_EQ(copy.lastId(), 7);
    EXPECT_EQ(copy.count(), 2);
    EXPECT_EQ(text(copy.getString(2)), "two");
    EXPECT_EQ(bytesOf(copy.getRaw(7)), (std::vector<uint8_t>{1, 2}));
    // Different addresses mean assign made new item objects; removing the source's item therefore
    // cannot take the copy's away.
    EXPECT_NE(copy.findItem(2), source.findItem(2));
    source.removeItem(2);
    EXPECT_EQ(text(copy.getString(2)), "two");
    EXPECT_EQ(copy.addString("eight"), 8);
    copy.assign(copy); // itself: unchanged
    EXPECT_EQ(copy.count(), 3);
}

TEST(CAudioParamData, ImportsAreNumberedAfreshAndIndependent) {
    CAudioParamData source;
    source.addString("skip");
    // The id here is 2, because "skip" took 1. The first import still gets 1, which shows that the
    // target's own numbering decides.
    const int32_t id = source.addString("shared");
    CAudioParamData target;
    EXPECT_EQ(target.importItem(id, source), 1);
    EXPECT_EQ(target.importItem(id, source), 2);
    EXPECT_EQ(target.importItem(id, source), 3);
    EXPECT_NE(target.findItem(1), target.findItem(2));
    EXPECT_NE(target.findItem(1), source.findItem(id));
    source.removeItem(id);
    for (int32_t i = 1; i <= 3; ++i)
        EXPECT_EQ(text(target.getString(i)), "shared");
    // An id the source lacks: an empty item under the next id.
    EXPECT_EQ(target.importItem(id, source), 4);
    // Both getters also return empties for an absent id, so only findItem can tell that an empty
    // item was really added.
    ASSERT_NE(target.findItem(4), nullptr);
    EXPECT_TRUE(target.getString(4).isEmpty());
    EXPECT_TRUE(target.getRaw(4).isEmpty());
}

TEST(CAudioParamData, IdsWrapInsteadOfOverflowing) {
    CAudioParamData set;
    ASSERT_TRUE(loadLines(set, Bytes().u32(1).u32(0x7FFFFFFFu).u32(1).str("max").b).empty());
    EXPECT_EQ(set.lastId(), INT32_MAX);
    // INT32_MAX + 1 has to come out as INT32_MIN. A plain signed increment would be undefined
    // behaviour, so the step needs wrapping arithmetic.
    EXPECT_EQ(set.addString("next"), INT32_MIN);
    EXPECT_EQ(text(set.getString(INT32_MIN)), "next");
    EXPECT_EQ(text(set.getString(INT32_MAX)), "max");
}

TEST(CAudioParamData, IdOfValueRoundsHalfAwayAndLimits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int32_t id;
    };
    // Halves move away from zero: 2.5 gives 3 and -2.5 gives -3. NaN gives 0, and values outside
    // the range stop at its ends, which must happen before the cast because converting an
    // out-of-range double is undefined. 2147483646.6 reaches INT32_MAX by rounding alone.
    for (const Case& c : {Case{2.5, 3}, Case{-2.5, -3}, Case{2.49, 2}, Case{0.5, 1}, Case{-0.4, 0}, Case{nan, 0},
                          Case{1e300, INT32_MAX}, Case{-1e300, INT32_MIN}, Case{inf, INT32_MAX}, Case{-inf, INT32_MIN},
                          Case{2147483646.6, INT32_MAX}}) {
        EXPECT_EQ(CAudioParamData::idOfValue(c.value), c.id) << c.value;
    }
}

TEST(CAudioParamData, CountsAndLengthsBeyondTheBytesAreRefused) {
    CAudioParamData set;
    // Two entries announced, 12 bytes left: refused before any entry.
    EXPECT_EQ(loadLines(set, Bytes().u32(2).u32(1).u32(1).u32(0).b),
              (std::vector<std::string>{"Data item count 2 exceeds the 12 bytes left in the stream.",
                                        "Sources/Audio/CAudioParamData( 181 )"}));
    // The first entry was complete, an empty string in 12 bytes, so a count of 0 shows the refusal
    // came before any entry was read.
    EXPECT_EQ(set.count(), 0);
    // Without a known size the same set fails at its end instead.
    EXPECT_EQ(loadLinesUnsized(set, Bytes().u32(2).u32(1).u32(1).u32(0).b).back(),
              "Sources/Audio/CAudioParamData( 185 )");
    // Here the complete first entry is kept, and the load fails on reading the second entry's id.
    EXPECT_EQ(set.count(), 1);

    // Raw lengths of 2^31 or more, and lengths beyond the bytes left.
    for (uint32_t length : {0x80000000u, 0xFFFFFFFFu, 5u}) {
        SCOPED_TRACE(length);
        // One raw entry whose length field does not fit the four bytes behind it: 5 is one too
        // many, and the other two lengths are negative as signed numbers.
        const std::vector<uint8_t> image = Bytes().u32(1).u32(1).u32(2).u32(length).raw({1, 2, 3, 4}).b;
        std::vector<std::string> lines = loadLines(set, image);
        ASSERT_GE(lines.size(), 2u);
        // The trail runs from the inside out: the raw item's read reports first, then the set's
        // load adds its own line.
        EXPECT_EQ(lines[lines.size() - 2], "Sources/Audio/CAudioParamData( 57 )");
        EXPECT_EQ(lines.back(), "Sources/Audio/CAudioParamData( 199 )");
        EXPECT_TRUE(set.getRaw(1).isEmpty());
        lines = loadLinesUnsized(set, image);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), "Sources/Audio/CAudioParamData( 199 )");
    }
}

TEST(CAudioParamData, StreamFailuresCarryThisFilesTrail) {
    CAudioParamData set;
    set.addString("a");
    set.addRaw(bufferOf({1}));
    // Writes: count, id, type, string length, string bytes, id, type, length, bytes.
    struct Case {
        int failAfter;
        std::vector<std::string> tail;
    };
    // failAfter is how many writes succeed first: 0 fails the count, 3 the string's length and 7
    // the raw item's length. Failures inside an item add two lines, the item's and then the set's.
    for (const Case& c :
         {Case{0, {"Sources/Audio/CAudioParamData( 151 )"}}, Case{1, {"Sources/Audio/CAudioParamData( 155 )"}},
          Case{2, {"Sources/Audio/CAudioParamData( 156 )"}},
          Case{3, {"Sources/Audio/CAudioParamData( 24 )", "Sources/Audio/CAudioParamData( 157 )"}},
          Case{7, {"Sources/Audio/CAudioParamData( 45 )", "Sources/Audio/CAudioParamData( 157 )"}}}) {
        SCOPED_TRACE(c.failAfter);
        test::CollectingOutput out(c.failAfter);
        std::vector<std::string> lines = test::takeLines(set.save(out));
        // The subtraction below would step before the start of the vector if fewer lines came back
        // than the tail holds.
        ASSERT_GE(lines.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - c.tail.size(), lines.end()), c.tail);
    }

    // Reads cut short at each field.
    const std::vector<uint8_t> image = savedBytes(set);
    struct Cut {
        size_t keep;
        std::vector<std::string> tail;
    };
    // The image is 30 bytes: count to 4, id to 8, type to 12, string length to 16, "a" to 17, then
    // id to 21, type to 25, length to 29 and one byte. A keep of 14 thus ends inside the string's
    // length and 27 inside the raw length.
    for (const Cut& c :
         {Cut{2, {"Sources/Audio/CAudioParamData( 178 )"}}, Cut{4, {"Sources/Audio/CAudioParamData( 181 )"}},
          Cut{6, {"Sources/Audio/CAudioParamData( 185 )"}}, Cut{10, {"Sources/Audio/CAudioParamData( 188 )"}},
          Cut{14, {"Sources/Audio/CAudioParamData( 31 )", "Sources/Audio/CAudioParamData( 199 )"}},
          Cut{27, {"Sources/Audio/CAudioParamData( 57 )", "Sources/Audio/CAudioParamData( 199 )"}}}) {
        SCOPED_TRACE(c.keep);
        std::vector<uint8_t> cut(image.begin(), image.begin() + c.keep);
        std::vector<std::string> lines = loadLinesUnsized(set, cut);
        if (c.keep == 4) // the count check only knows positioned streams
            lines = loadLines(set, cut);
        ASSERT_GE(lines.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - c.tail.size(), lines.end()), c.tail);
    }
}

} // namespace
} // namespace brm::c_audio_param_data_test
