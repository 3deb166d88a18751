// Visual data records: bodies and frames against hand-built bytes, copies,
// and the refusal of frames, sizes and counts that the bytes cannot hold.
#include "Audio/Viz/CAudioVizData.h"

#include "Core/Streams/CMemoryReader.h"
#include "../ParamTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace brm::c_audio_viz_data_test {
namespace {

using test::Bytes;
using test::CollectingOutput;
using test::takeLines;
using test::UnsizedInput;

// Builds the 24 bytes that open each body in these tests: three u32, one f64 and one u32 (12 + 8 +
// 4). The expected sizes further down count on this length.
Bytes header(uint32_t channel, uint32_t group, uint32_t element, double time, uint32_t slot) {
    return std::move(Bytes().u32(channel).u32(group).u32(element).f64(time).u32(slot));
}

// Serialises the record alone, without kind or size. An empty line list from takeLines means
// success; a failed write is reported but does not stop the test, so the bytes returned may then
// be incomplete.
std::vector<uint8_t> body(const CAudioVizData& record) {
    CollectingOutput out;
    EXPECT_TRUE(takeLines(record.write(out)).empty());
    return out.bytes;
}

// Puts kind and body size before the body. The size leaves out these 8 bytes themselves: a meter
// has size 40 and a frame of 48 bytes.
std::vector<uint8_t> frame(const CAudioVizData& record) {
    std::vector<uint8_t> b = body(record);
    Bytes f;
    f.u32(record.kind).u32(uint32_t(b.size())).raw(b);
    return f.b;
}

// Gives the header fields values that differ from each other, so a swapped or dropped field shows
// up in the byte comparison.
void setHeader(CAudioVizData& r) {
    r.channel = 1;
    r.group = 2;
    r.element = 3;
    r.time = 1.5;
    r.exportSlot = CAudioVizData::kLocalExportSlot;
}

struct Read {
    std::vector<std::string> error;
    int64_t consumed = 0;
};

// The slot is passed by reference because the reader may replace the record or clear the pointer;
// the caller owns whatever is in it afterwards. The position is taken after a failed read too, so
// asking for it must still succeed then.
Read readFrame(const std::vector<uint8_t>& bytes, CAudioVizData*& slot) {
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    Read r;
    r.error = takeLines(CAudioVizData::readVizData(reader, slot));
    EXPECT_EQ(takeLines(reader.getPosition(r.consumed)), std::vector<std::string>{});
    return r;
}

// Frees the record left in the slot, also when an ASSERT leaves the test early. It holds a raw
// pointer because readVizData needs a reference to one.
struct SlotGuard {
    CAudioVizData* slot = nullptr;
    ~SlotGuard() { delete slot; }
};

TEST(CAudioVizData, BodiesMatchTheirByteLayout) {
    CAudioVizDataMeter meter;
    setHeader(meter);
    meter.value1 = 0.25;
    meter.value2 = -3.0;
    CAudioVizDataRGB rgb;
    setHeader(rgb);
    rgb.red = 0.1;
    rgb.green = 0.2;
    rgb.blue = 0.3;
    CAudioVizData plain;
    setHeader(plain);
    CAudioVizDataInfo info;
    setHeader(info);
    info.value = 7;
    CAudioVizDataSpectrum empty;
    setHeader(empty);
    // These four fields are written even with no values, after the count, so they need distinct
    // contents to prove their order.
    empty.aux1 = 2.0;
    empty.aux2 = 5;
    empty.aux3 = 6;
    empty.aux4 = -1.0;
    CAudioVizDataSpectrum two;
    setHeader(two);
    const double values[2] = {1.25, -0.5};
    two.setValues(values, 2);
    CAudioVizDataKeepAlive none;
    setHeader(none);
    CAudioVizDataKeepAlive kept;
    setHeader(kept);
    // The reserved capacity is fixed: the third add below is refused, and the body must still
    // count two readings.
    kept.reserve(2);
    EXPECT_TRUE(kept.add(CAudioVizReading{1, 0, 31, 0.5, -2.0}));
    EXPECT_TRUE(kept.add(CAudioVizReading{0, 3, 7, 1e-9, 4.0}));
    EXPECT_FALSE(kept.add(CAudioVizReading{})) << "full: nothing allocated";

    const Bytes h = header(1, 2, 3, 1.5, 0xFFFFFFFFu);
    // The record is held by reference, since a copy into the base type would cut off its payload.
    // The size is stated apart from the bytes as a second check: an empty spectrum is 24 + 4 + 8 +
    // 4 + 4 + 8 = 52, and each reading adds 12 + 16 = 28.
    struct Case {
        const char* name;
        const CAudioVizData& record;
        Bytes expected;
        size_t size;
    } cases[] = {
        {"meter", meter, Bytes(h).f64(0.25).f64(-3.0), 40},
        {"colour", rgb, Bytes(h).f64(0.1).f64(0.2).f64(0.3), 48},
        {"plain", plain, Bytes(h), 24},
        {"empty info", info, Bytes(h).str("").u32(7), 32},
        {"empty spectrum", empty, Bytes(h).u32(0).f64(2.0).u32(5).u32(6).f64(-1.0), 52},
        {"two values", two, Bytes(h).u32(2).f64(1.25).f64(-0.5).f64(0).u32(0).u32(0).f64(0), 52 + 16},
        {"empty keep-alive", none, Bytes(h).u32(0), 28},
        {"two readings", kept,
         Bytes(h).u32(2).u32(1).u32(0).u32(31).f64(0.5).f64(-2.0).u32(0).u32(3).u32(7).f64(1e-9).f64(4.0), 28 + 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(c.record), c.expected.b);
        EXPECT_EQ(c.expected.b.size(), c.size);
    }

    // Known kinds read back through their frames to equal bodies.
    for (const Case& c : cases) {
        if (c.record.kind == CAudioVizData::kKindPlain)
            continue;
        SCOPED_TRACE(c.name);
        SlotGuard g;
        const std::vector<uint8_t> f = frame(c.record);
        Read r = readFrame(f, g.slot);
        ASSERT_TRUE(r.error.empty());
        EXPECT_EQ(r.consumed, int64_t(f.size()));
        ASSERT_NE(g.slot, nullptr);
        EXPECT_EQ(g.slot->kind, c.record.kind);
        // Comparing rewritten bodies covers the payload of every kind in the loop without a cast
        // for each.
        EXPECT_EQ(body(*g.slot), body(c.record));
    }
}

TEST(CAudioVizData, InfoTextAboveLatin1TravelsAsUtf8IntoWideStorage) {
    CAudioVizDataInfo info;
    // Six bytes for three characters (1 + 2 + 3), which is why the length read back below is 3.
    const char utf8[] = "A\xCE\xA9\xE2\x82\xAC"; // "A", U+03A9, U+20AC
    info.text.assignUtf8(reinterpret_cast<const uint8_t*>(utf8), 6);
    ASSERT_TRUE(info.text.isWide());
    info.value = 9;
    // The header was never set here, so this also pins the defaults of a new record: zeros and the
    // local export slot.
    EXPECT_EQ(body(info), Bytes(header(0, 0, 0, 0.0, 0xFFFFFFFFu)).str(utf8).u32(9).b);

    SlotGuard g;
    ASSERT_TRUE(readFrame(frame(info), g.slot).error.empty());
    auto* back = static_cast<CAudioVizDataInfo*>(g.slot);
    ASSERT_TRUE(back->text.isWide());
    ASSERT_EQ(back->text.length(), 3);
    EXPECT_EQ(back->text.at(0), 0x41u);
    EXPECT_EQ(back->text.at(1), 0x3A9u);
    EXPECT_EQ(back->text.at(2), 0x20ACu);
    EXPECT_EQ(back->value, 9u);
}

TEST(CAudioVizData, SpectrumKeepsFourValuesInsideAndMoreInOneBlock) {
    const double v[5] = {1, 2, 3, 4, 5};
    // Covers no values, the last count that fits inside, and the first that needs the block.
    for (int32_t n : {0, 4, 5}) {
        SCOPED_TRACE(n);
        CAudioVizDataSpectrum s;
        s.setValues(v, n);
        s.aux2 = 11;
        EXPECT_EQ(s.valuesInline(), n <= 4);
        std::unique_ptr<CAudioVizData> copy(CAudioVizData::clone(s));
        auto& c = static_cast<CAudioVizDataSpectrum&>(*copy);
        EXPECT_EQ(c.kind, CAudioVizData::kKindSpectrum);
        ASSERT_EQ(c.count(), n);
        EXPECT_EQ(c.valuesInline(), n <= 4);
        for (int32_t i = 0; i < n; ++i)
            EXPECT_EQ(c.values()[i], v[i]);
        EXPECT_EQ(c.aux2, 11u);

        // Read back from a stream of unknown size as well as a sized one.
        const std::vector<uint8_t> b = body(s);
        CAudioVizDataSpectrum u;
        // read takes a bare body, so no frame size limits the count here, and the stream cannot
        // tell how many bytes remain.
        UnsizedInput in(b);
        ASSERT_TRUE(takeLines(u.read(in)).empty());
        EXPECT_EQ(body(u), b);
    }
}

TEST(CAudioVizData, CloneCopiesSourceAndPayloadButNotTimeOrSlot) {
    CAudioVizDataMeter meter;
    setHeader(meter);
    // Slot 5 and the time 1.5 from setHeader both differ from the defaults, so the resets checked
    // below are visible.
    meter.exportSlot = 5;
    meter.value1 = 0.5;
    meter.value2 = 0.75;
    std::unique_ptr<CAudioVizData> copy(CAudioVizData::clone(meter));
    EXPECT_EQ(copy->kind, CAudioVizData::kKindMeter);
    EXPECT_EQ(copy->channel, 1u);
    EXPECT_EQ(copy->group, 2u);
    EXPECT_EQ(copy->element, 3u);
    EXPECT_EQ(copy->time, 0.0);
    EXPECT_EQ(copy->exportSlot, CAudioVizData::kLocalExportSlot);
    EXPECT_EQ(static_cast<CAudioVizDataMeter&>(*copy).value2, 0.75);

    CAudioVizDataInfo info;
    info.text = CString("level");
    std::unique_ptr<CAudioVizData> infoCopy(CAudioVizData::clone(info));
    EXPECT_TRUE(static_cast<CAudioVizDataInfo&>(*infoCopy).text == CString("level"));

    // An unknown kind clones as a plain record.
    CAudioVizData odd;
    // The object is a base record with a foreign number. The copy takes the plain kind, not 9,
    // while its source fields are kept.
    odd.kind = 9;
    odd.group = 4;
    std::unique_ptr<CAudioVizData> plain(CAudioVizData::clone(odd));
    EXPECT_EQ(plain->kind, CAudioVizData::kKindPlain);
    EXPECT_EQ(plain->group, 4u);
}

TEST(CAudioVizData, FramesOfOtherKindsAreSkippedBySize) {
    CAudioVizDataMeter old;
    for (uint32_t kind : {2u, 7u}) {
        SCOPED_TRACE(kind);
        SlotGuard g;
        // The slot starts out filled, so the null pointer afterwards shows that skipping a frame
        // also removes the earlier record.
        g.slot = CAudioVizData::clone(old);
        Bytes f;
        // The reader must stop after 4 + 4 + 10 = 18 bytes; the trailing word stands for the next
        // data and must stay unread.
        f.u32(kind).u32(10).raw(std::vector<uint8_t>(10, 0xAB)).u32(0xDEAD);
        Read r = readFrame(f.b, g.slot);
        EXPECT_TRUE(r.error.empty());
        EXPECT_EQ(r.consumed, 18);
        EXPECT_EQ(g.slot, nullptr);
    }
}

TEST(CAudioVizData, FrameSizeBoundsTheBody) {
    CAudioVizDataMeter meter;
    meter.value1 = 4.0;
    const std::vector<uint8_t> b = body(meter);

    // A size larger than the body: the body is read, the rest is left.
    {
        SlotGuard g;
        Bytes f;
        // Only 8 + 40 = 48 bytes are consumed although the size says 100. A known kind leaves the
        // position at the end of its body, unlike a skipped frame, which advances by its size.
        f.u32(0).u32(100).raw(b).raw(std::vector<uint8_t>(60, 0));
        Read r = readFrame(f.b, g.slot);
        EXPECT_TRUE(r.error.empty());
        EXPECT_EQ(r.consumed, 48);
        ASSERT_NE(g.slot, nullptr);
    }

    // Sizes sit just past a limit: 39 is one short of the meter body, 41 one more than the bytes
    // present. A spectrum frame of 60 leaves 32 bytes after header and count, but five values need
    // 40; a keep-alive frame of 56 leaves 28, room for one reading, not two. The zeros behind them
    // mean that the frame, not the stream, must cause the refusal.
    struct Case {
        const char* name;
        // Counts with the top bit set catch 32-bit arithmetic: 0x80000001 values of 8 bytes would
        // wrap to 8, and as many readings of 28 bytes to 28, both of which fit in the frame of
        // 200.
        Bytes bytes;
    } cases[] = {
        {"body longer than frame", Bytes().u32(0).u32(39).raw(b)},
        {"size 2^31", Bytes().u32(7).u32(0x80000000u).raw(b)},
        {"size 2^31 known kind", Bytes().u32(0).u32(0xFFFFFFFFu).raw(b)},
        {"skip past end", Bytes().u32(7).u32(41).raw(b)},
        {"spectrum count top bit", Bytes().u32(3).u32(200).append(header(0, 0, 0, 0, 0)).u32(0x80000001u)},
        {"spectrum count beyond frame",
         Bytes().u32(3).u32(60).append(header(0, 0, 0, 0, 0)).u32(5).raw(std::vector<uint8_t>(200, 0))},
        {"spectrum count beyond bytes", Bytes().u32(3).u32(0x7FFFFFFF).append(header(0, 0, 0, 0, 0)).u32(0x10000000)},
        {"keep-alive count top bit", Bytes().u32(5).u32(200).append(header(0, 0, 0, 0, 0)).u32(0x80000001u)},
        {"keep-alive count beyond frame",
         Bytes().u32(5).u32(56).append(header(0, 0, 0, 0, 0)).u32(2).raw(std::vector<uint8_t>(200, 0))},
        {"keep-alive count beyond bytes", Bytes().u32(5).u32(0x7FFFFFFF).append(header(0, 0, 0, 0, 0)).u32(0x10000000)},
        {"truncated header", Bytes().u32(0).u32(40).u32(1)},
        {"truncated frame header", Bytes().u32(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlotGuard g;
        // A failed read must leave this record in place, the same object and not an equal copy,
        // whereas a skipped frame clears the slot.
        g.slot = CAudioVizData::clone(meter);
        CAudioVizData* before = g.slot;
        Read r = readFrame(c.bytes.b, g.slot);
        // Has to stop the case here, because back() below needs at least one line.
        ASSERT_FALSE(r.error.empty());
        EXPECT_EQ(g.slot, before);
        EXPECT_EQ(r.error.back().rfind("Sources/Audio/CAudioVizData( ", 0), 0u) << r.error.back();
    }
}

TEST(CAudioVizData, TruncatedAndMutatedFramesFailCleanly) {
    // A stream of one frame of each kind; every prefix and many random
    // mutations must read without a crash, leak or over-read (ASan).
    CAudioVizDataMeter meter;
    CAudioVizDataInfo info;
    info.text = CString("band 3");
    CAudioVizDataSpectrum spectrum;
    const double v[6] = {1, 2, 3, 4, 5, 6};
    // Six values exceed the four kept inside, so damaged input also reaches the separate block.
    spectrum.setValues(v, 6);
    CAudioVizDataRGB rgb;
    CAudioVizDataKeepAlive keepAlive;
    // Must come before the adds, which are refused beyond the reserved capacity.
    keepAlive.reserve(3);
    for (uint32_t e = 0; e < 3; ++e)
        keepAlive.add(CAudioVizReading{e, 0, e, 0.5, 0.25});
    std::vector<uint8_t> all;
    for (const CAudioVizData* r :
         {static_cast<const CAudioVizData*>(&meter), static_cast<const CAudioVizData*>(&info),
          static_cast<const CAudioVizData*>(&spectrum), static_cast<const CAudioVizData*>(&rgb),
          static_cast<const CAudioVizData*>(&keepAlive)}) {
        std::vector<uint8_t> f = frame(*r);
        all.insert(all.end(), f.begin(), f.end());
    }
    // Counts the frames read before the first error; running out of data is such an error. One
    // slot serves all frames, so each read meets the record of the frame before it, often of
    // another kind.
    auto readAll = [](const std::vector<uint8_t>& bytes, bool sized) {
        SlotGuard g;
        std::unique_ptr<CInputStream> in;
        if (sized)
            in.reset(new CMemoryReader(bytes.data(), int32_t(bytes.size())));
        else
            in.reset(new UnsizedInput(bytes));
        int frames = 0;
        // The limit ends the loop even if a stream never reports an error; the intact data needs
        // only five rounds.
        while (frames < 16) {
            CError error = CAudioVizData::readVizData(*in, g.slot);
            if (error) {
                error.drop();
                break;
            }
            ++frames;
        }
        return frames;
    };
    EXPECT_EQ(readAll(all, true), 5);
    EXPECT_EQ(readAll(all, false), 5);
    // Every proper prefix, the empty one included, cuts at least the last frame, so five can never
    // be reached.
    for (size_t n = 0; n < all.size(); ++n) {
        std::vector<uint8_t> prefix(all.begin(), all.begin() + long(n));
        EXPECT_LT(readAll(prefix, true), 5);
        EXPECT_LT(readAll(prefix, false), 5);
    }
    // A fixed seed repeats the same mutations on every run, so a failure can be reproduced.
    std::mt19937 rng(40);
    for (int i = 0; i < 3000; ++i) {
        // Each round starts from the intact bytes, so at most three are changed and much of the
        // structure stays readable.
        std::vector<uint8_t> m = all;
        for (int k = 0; k < 3; ++k)
            m[rng() % m.size()] = uint8_t(rng());
        // The count is not checked, since a changed byte may hit a plain value and leave all
        // frames valid. Odd rounds use the sized stream, even ones the unsized.
        readAll(m, (i & 1) != 0);
    }
}

} // namespace
} // namespace brm::c_audio_viz_data_test
