// Colour ramps and palettes: resident versus owned ramps, the palette stream
// in both directions, gradient sampling and the default colour.
#include "DataSetTestSupport.h"

#include "Core/Text/CDebugLog.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CResourceReader.h"
#include "Other/CPalette.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace c_palette_test {
using namespace brm;
using namespace brm::test;

namespace {

// A recognisable ramp: entry s of channel c is s + 3c + seed (mod 256).
std::vector<uint8_t> ramps(uint8_t seed) {
    std::vector<uint8_t> r(768);
    for (int c = 0; c < 3; ++c)
        for (int s = 0; s < 256; ++s)
            r[size_t(c * 256 + s)] = uint8_t(s + 3 * c + seed);
    return r;
}

Bytes& colour(Bytes& b, double opacity, uint8_t seed) { return b.f64(opacity).raw(ramps(seed)); }

// Palette stream with the given colours (name, seed) and gradients.
std::vector<uint8_t> paletteStream(const std::vector<std::pair<std::string, uint8_t>>& colours,
                                   const std::vector<std::pair<std::string, uint32_t>>& gradients) {
    Bytes b;
    b.u32(1).u32(uint32_t(colours.size()));
    for (auto& [name, seed] : colours)
        colour(b.str(name), 0.5 + seed / 512.0, seed);
    b.u32(uint32_t(gradients.size()));
    for (auto& [name, steps] : gradients)
        b.str(name).u32(steps);
    return b.v;
}

// The 32 steps of "Alarm" (seed = step), a colour and gradient both named
// "Both", in ascending ordinal order of the names as the writer emits them.
std::vector<uint8_t> alarmPalette() {
    std::vector<std::pair<std::string, uint8_t>> colours;
    for (int k = 0; k < 32; ++k)
        colours.push_back({"Alarm|" + std::to_string(k), uint8_t(k)});
    std::sort(colours.begin(), colours.end());
    colours.push_back({"Both", 200});
    return paletteStream(colours, {{"Alarm", 32}, {"Both", 2}});
}

class LogLines : public CDebugLogSink {
public:
    LogLines() { setDebugLogSink(&m_lines); }
    ~LogLines() override { setDebugLogSink(nullptr); }
    void writeLine(const CString&) override {}
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < m_lines.count(); ++i) {
            CString l = m_lines.line(i);
            out.push_back(l.chars());
        }
        return out;
    }

private:
    CDebugLogCollector m_lines;
};

} // namespace

TEST(CColor, ResidentStreamIsBorrowedFileStreamIsOwned) {
    Bytes b;
    colour(b, 0.75, 9);
    colour(b, 0.25, 40);

    // In place: the ramps are the stream's bytes, and writing them back
    // gives the same 776 bytes.
    CMemoryReader memory(b.v.data(), int32_t(b.v.size()));
    CColor c;
    ASSERT_EQ(c.read(memory), nullptr);
    EXPECT_EQ(c.opacity(), 0.75);
    EXPECT_EQ(c.residentRamps(), b.v.data() + 8);
    EXPECT_EQ(c.ownedRamps(), nullptr);
    CMemoryWriteBuffer out;
    ASSERT_EQ(c.write(out), nullptr);
    EXPECT_EQ(bytesOf(out), std::vector<uint8_t>(b.v.begin(), b.v.begin() + 776));

    // Copied: an owned block, reused by the next copying read; a resident
    // read afterwards frees it again.
    CopyingReader file(b.v);
    CColor owned;
    ASSERT_EQ(owned.read(file), nullptr);
    const uint8_t* block = owned.ownedRamps();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(owned.residentRamps(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 768), ramps(9));
    ASSERT_EQ(owned.read(file), nullptr);
    EXPECT_EQ(owned.ownedRamps(), block);
    EXPECT_EQ(owned.opacity(), 0.25);
    EXPECT_EQ(owned.red()[0], 40);
    EXPECT_EQ(owned.blue()[255], uint8_t(255 + 6 + 40));

    CMemoryReader again(b.v.data(), int32_t(b.v.size()));
    ASSERT_EQ(owned.read(again), nullptr);
    EXPECT_EQ(owned.ownedRamps(), nullptr);
    EXPECT_EQ(owned.ramps(), b.v.data() + 8);

    // Copies share a resident pointer and duplicate owned ramps.
    CColor shared(c);
    EXPECT_EQ(shared.ramps(), c.ramps());
    CopyingReader file2(b.v);
    ASSERT_EQ(owned.read(file2), nullptr);
    CColor dup(owned);
    EXPECT_NE(dup.ownedRamps(), owned.ownedRamps());
    EXPECT_EQ(std::memcmp(dup.ramps(), owned.ramps(), 768), 0);
}

TEST(CColor, TruncatedRecordFailsWithItsPositions) {
    Bytes b;
    colour(b, 1.0, 0);
    // Too short for the opacity.
    CMemoryReader tiny(b.v.data(), 5);
    CColor c;
    auto lines = takeLines(c.read(tiny));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "Sources/Core/CInputStream( 225 )");
    EXPECT_EQ(lines.back(), "Sources/Other/CColor( 90 )");

    // Ramps cut short, in place: nothing is borrowed beyond the end.
    CMemoryReader shortRamps(b.v.data(), 8 + 767);
    lines = takeLines(c.read(shortRamps));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Sources/Other/CColor( 104 )");
    EXPECT_EQ(c.ramps(), nullptr);

    CopyingReader shortFile(std::vector<uint8_t>(b.v.begin(), b.v.begin() + 100));
    lines = takeLines(c.read(shortFile));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Sources/Other/CColor( 115 )");

    // Writing reports the two sites.
    struct Refusing : COutputStream {
        int left;
        explicit Refusing(int n) : left(n) {}
        CError write(const void*, int32_t) override {
            if (left-- > 0)
                return nullptr;
            return makeError(nullptr, "Test", 3, CString::empty(), "@x full");
        }
    };
    Refusing none(0), one(1);
    EXPECT_EQ(takeLines(c.write(none)).back(), "Sources/Other/CColor( 125 )");
    EXPECT_EQ(takeLines(c.write(one)).back(), "Sources/Other/CColor( 126 )");
}

TEST(CPalette, GradientPositionsRoundHalfAwayFromZero) {
    const std::vector<uint8_t> bytes = alarmPalette();
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CPalette palette;
    ASSERT_EQ(palette.read(reader), nullptr);
    EXPECT_EQ(palette.getTypeTag(), uint32_t('p' | 'l' << 8 | 't' << 16 | 'e' << 24));

    auto step = [&](const char* name) { return palette.colors().find(CString(name))->value.get(); };
    struct Case {
        double t;
        const char* expected; // null: the default colour
    };
    const Case cases[] = {
        {0.0, "Alarm|0"},   {1.0, "Alarm|31"}, {0.5, "Alarm|16"}, {0.49, "Alarm|15"},
        {-0.01, "Alarm|0"}, {-0.02, nullptr},  {1.2, nullptr},
    };
    for (const Case& c : cases) {
        LogLines log;
        CColor* found = palette.findColor(CString("Alarm"), c.t);
        if (c.expected) {
            EXPECT_EQ(found, step(c.expected)) << c.t;
            EXPECT_TRUE(log.lines().empty());
        } else {
            EXPECT_EQ(found, palette.defaultColor()) << c.t;
            ASSERT_EQ(log.lines().size(), 1u);
            // 1.2 × 31 = 37.2 → step 37; −0.02 × 31 = −0.62 → step −1.
            EXPECT_EQ(log.lines()[0], c.t > 1 ? "Color not found: 'Alarm|37'" : "Color not found: 'Alarm|-1'");
        }
    }
    // A name that is both a colour and a gradient is the colour.
    EXPECT_EQ(palette.findColor(CString("Both"), 1.0), step("Both"));
    EXPECT_EQ(step("Alarm|16")->red()[0], 16);
}

TEST(CPalette, DefaultColourIsTheDefaultEntryOrANeutralGrey) {
    {
        LogLines log;
        const std::vector<uint8_t> bytes = paletteStream({{"Red", 1}}, {});
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        CPalette palette;
        EXPECT_EQ(palette.defaultColor(), nullptr);
        ASSERT_EQ(palette.read(reader), nullptr);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"Color not found: 'Default'"});
        const CColor* d = palette.defaultColor();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->opacity(), 1.0);
        for (int s = 0; s < 256; ++s) {
            EXPECT_EQ(d->red()[s], d->green()[s]);
            EXPECT_EQ(d->red()[s], d->blue()[s]);
        }
        EXPECT_EQ(d->red()[0], 0);
        EXPECT_EQ(d->red()[255], 128);
        EXPECT_EQ(palette.findColor(CString("Missing")), d);
    }
    {
        const std::vector<uint8_t> bytes = paletteStream({{"Default", 77}, {"Red", 1}}, {});
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        CPalette palette;
        ASSERT_EQ(palette.read(reader), nullptr);
        const CColor* entry = palette.colors().find(CString("Default"))->value.get();
        const CColor* d = palette.defaultColor();
        EXPECT_NE(d, entry);
        EXPECT_EQ(d->opacity(), entry->opacity());
        EXPECT_EQ(d->ramps(), entry->ramps()); // resident: the same bytes
        EXPECT_EQ(d->ownedRamps(), nullptr);
    }
}

TEST(CPalette, WritesBackTheBytesItReadAndSortsOnWrite) {
    const std::vector<uint8_t> bytes = alarmPalette();
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CPalette palette;
    ASSERT_EQ(palette.read(reader), nullptr);
    for (auto it = palette.colors().begin(); !it.atEnd(); it.next())
        EXPECT_EQ(it->value->ownedRamps(), nullptr) << "resident colours allocate no ramps";
    CMemoryWriteBuffer out;
    ASSERT_EQ(palette.write(out), nullptr);
    EXPECT_EQ(bytesOf(out), bytes);

    // Any order in, ascending order out; a repeated name replaces the first.
    const std::vector<uint8_t> messy = paletteStream({{"b", 2}, {"a", 1}, {"b", 3}}, {{"z", 4}, {"y", 5}, {"z", 6}});
    CopyingReader file(messy);
    ASSERT_EQ(palette.read(file), nullptr);
    EXPECT_EQ(palette.colors().count(), 2);
    EXPECT_EQ(palette.gradients().count(), 2);
    EXPECT_EQ(palette.colors().find(CString("b"))->value->red()[0], 3);
    EXPECT_NE(palette.colors().find(CString("b"))->value->ownedRamps(), nullptr);
    EXPECT_EQ(palette.colors().find(CString("Alarm|0")), nullptr) << "a second read leaves nothing of the first";
    CMemoryWriteBuffer sorted;
    ASSERT_EQ(palette.write(sorted), nullptr);
    EXPECT_EQ(bytesOf(sorted), paletteStream({{"a", 1}, {"b", 3}}, {{"y", 5}, {"z", 6}}));
}

TEST(CPalette, OtherVersionsAreErrorsThatKeepADefaultColour) {
    // A first read of another version: an error, and still a colour for
    // every name (the default colour is made before the version is read).
    {
        LogLines log;
        CPalette palette;
        std::vector<uint8_t> bytes = paletteStream({{"Blue", 3}}, {});
        bytes[0] = 2;
        CMemoryReader r(bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(takeLines(palette.read(r)), (std::vector<std::string>{"Invalid palette version 2 (expected 1).",
                                                                        "Sources/Other/CPalette( 22 )"}));
        ASSERT_NE(palette.defaultColor(), nullptr);
        EXPECT_EQ(palette.findColor(CString("Blue")), palette.defaultColor());
        EXPECT_EQ(palette.defaultColor()->red()[255], 128);
    }
    // A cut stream on a first read, too.
    {
        CPalette palette;
        const std::vector<uint8_t> cut = {1, 0};
        CMemoryReader r(cut.data(), int32_t(cut.size()));
        EXPECT_NE(takeLines(palette.read(r)).size(), 0u);
        EXPECT_NE(palette.findColor(CString("Anything")), nullptr);
    }
    // After a good read: nothing after the version is read, the maps are
    // empty and the default colour is the one the good read made.
    CPalette palette;
    const std::vector<uint8_t> first = paletteStream({{"Red", 1}}, {{"G", 2}});
    CMemoryReader reader(first.data(), int32_t(first.size()));
    ASSERT_EQ(palette.read(reader), nullptr);
    CColor* oldDefault = palette.defaultColor();
    for (uint32_t version : {0u, 2u}) {
        std::vector<uint8_t> bytes = paletteStream({{"Blue", 3}}, {});
        bytes[0] = uint8_t(version);
        CMemoryReader r(bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(takeLines(palette.read(r)).back(), "Sources/Other/CPalette( 22 )");
        int64_t position = 0;
        r.getPosition(position).drop();
        EXPECT_EQ(position, 4) << "nothing after the version is read";
        EXPECT_EQ(palette.colors().count(), 0);
        EXPECT_EQ(palette.gradients().count(), 0);
        EXPECT_EQ(palette.defaultColor(), oldDefault);
    }
}

TEST(CPalette, GradientChainsEndEvenWhenNamesHoldAZeroUnit) {
    // Names compare up to their first zero unit, so "A<0>" and "A<0>|0" are
    // the same key: before the chain was bounded the lookup appended "|0"
    // for ever.
    auto withZero = [](const char* before, const char* after) {
        CString s(before);
        const int32_t n = s.length();
        s.append(CString("?"));
        s.append(CString(after));
        s.narrowData()[n] = 0;
        return s;
    };
    LogLines log;
    const std::vector<uint8_t> bytes = paletteStream({{"Red", 1}}, {{"B", 3}});
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CPalette palette;
    ASSERT_EQ(palette.read(reader), nullptr);
    palette.setGradient(withZero("A", ""), 4);
    EXPECT_EQ(palette.findColor(withZero("A", ""), 0.5), palette.defaultColor());
    // A looked-up name with a zero unit right after a gradient's name.
    EXPECT_EQ(palette.findColor(withZero("B", "x"), 1.0), palette.defaultColor());

    // A chain of gradients whose steps are gradients again is followed to
    // its end: "C" -> "C|0" -> "C|0|0" -> colour.
    palette.setGradient(CString("C"), 1);
    palette.setGradient(CString("C|0"), 2);
    CColor target;
    target.setOpacity(0.25);
    target.makeOwnedRamps();
    palette.setColor(CString("C|0|0"), target);
    EXPECT_EQ(palette.findColor(CString("C"), 0.7)->opacity(), 0.25);
}

TEST(CPalette, TruncatedAndForgedStreamsFailCleanly) {
    const std::vector<uint8_t> bytes = alarmPalette();
    // Every cut fails (the last byte belongs to the final step count), in
    // place and copying alike.
    for (size_t cut = 0; cut < bytes.size(); cut += (cut < 64 ? 1 : 97)) {
        CPalette palette;
        CMemoryReader memory(bytes.data(), int32_t(cut));
        EXPECT_NE(takeLines(palette.read(memory)).size(), 0u) << cut;
        CopyingReader file(std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(cut)));
        EXPECT_NE(takeLines(palette.read(file)).size(), 0u) << cut;
    }
    // A colour count far beyond the data is refused before the loop.
    std::vector<uint8_t> forged = bytes;
    forged[4] = forged[5] = forged[6] = forged[7] = 0xFF;
    CMemoryReader reader(forged.data(), int32_t(forged.size()));
    CPalette palette;
    EXPECT_TRUE(failsWith(palette.read(reader), "colour count 4294967295 exceeds"));

    // A failure keeps the colours read before it and not the failed one.
    Bytes partial;
    partial.u32(1).u32(2);
    colour(partial.str("One"), 1.0, 1);
    partial.u32(70000).fill(1000, 0); // a name longer than any stream string
    CopyingReader cutShort(partial.v);
    EXPECT_FALSE(takeLines(palette.read(cutShort)).empty());
    EXPECT_NE(palette.colors().find(CString("One")), nullptr);
    EXPECT_EQ(palette.colors().find(CString("Two")), nullptr);
}

TEST(CPalette, LoadsFromResourcesInPlaceAndFromFiles) {
    // A resource directory made at run time: u32 size, then the stream,
    // 16-byte aligned.
    const std::vector<uint8_t> bytes = paletteStream({{"Red", 1}, {"Blue", 2}}, {{"Blue", 1}});
    alignas(16) static uint8_t resource[4096];
    ASSERT_LT(bytes.size() + 4, sizeof resource);
    const uint32_t size = uint32_t(bytes.size());
    std::memcpy(resource, &size, 4);
    std::memcpy(resource + 4, bytes.data(), bytes.size());
    // The same stream cut after its colour count, as a second resource.
    alignas(16) static uint8_t truncated[16];
    const uint32_t eight = 8;
    std::memcpy(truncated, &eight, 4);
    std::memcpy(truncated + 4, bytes.data(), 8);
    static const CEmbeddedResource directory[] = {
        {resource, "../../../Gfx/Palettes/Test.pal"}, {truncated, "../../../Gfx/Palettes/Cut.pal"}, {nullptr, nullptr}};
    CResourceReader::registerResources(directory);

    CPalette palette;
    ASSERT_EQ(CDataSet::load(palette, CString("../../../Gfx/Palettes/Test.pal")), nullptr);
    const CColor* red = palette.findColor(CString("Red"));
    EXPECT_GE(red->ramps(), resource);
    EXPECT_LT(red->ramps(), resource + sizeof resource);

    char path[] = "/tmp/brm-palette-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    CPalette fromFile;
    ASSERT_EQ(CDataSet::load(fromFile, CString(path)), nullptr);
    std::remove(path);
    EXPECT_NE(fromFile.findColor(CString("Red"))->ownedRamps(), nullptr);
    EXPECT_EQ(std::memcmp(fromFile.findColor(CString("Red"))->ramps(), red->ramps(), 768), 0);

    // A name that is neither: the opener's error and one more position line;
    // the palette keeps what it had.
    auto lines = takeLines(CDataSet::load(palette, CString("../../../Gfx/Palettes/Nowhere.pal")));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "Sources/Core/CDataSet( 14 )");
    EXPECT_EQ(palette.findColor(CString("Red")), red);

    // A stream that ends early: the reader's error and the load's position.
    CPalette cut;
    lines = takeLines(CDataSet::load(cut, CString("../../../Gfx/Palettes/Cut.pal")));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "Sources/Other/CPalette( 25 )"); // the colour count is refused
    EXPECT_EQ(lines.back(), "Sources/Core/CDataSet( 16 )");
}
} // namespace c_palette_test
