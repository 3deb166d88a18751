// Brush sets: the four authored pens at three scales, chosen by the
// user-interface scale, the mask index, and refusal of bad masks.
#include "DataSetTestSupport.h"

#include "Core/Streams/CMemoryReader.h"
#include "Other/CBrushSet.h"

#include <gtest/gtest.h>

#include <cmath>

namespace c_brush_set_test {
using namespace brm;
using namespace brm::test;

namespace {

// Masks whose mask number k has every byte equal to k (mod 256) mixed with
// the row, so a wrong index or size shows.
std::vector<uint8_t> makeMasks(uint32_t bits, uint32_t size) {
    const uint32_t count = (1u << bits) * (1u << bits);
    std::vector<uint8_t> m(size_t(count) * size * size);
    for (uint32_t k = 0; k < count; ++k)
        for (uint32_t i = 0; i < size * size; ++i)
            m[size_t(k) * size * size + i] = uint8_t(k + 7 * (i / size));
    return m;
}

// The authored set: widths 0, 1.48, 2.5 and 4.5 at 0.8, 1.0 and 1.25, each
// with centre offset width × scale / 2 + 0.5 and mask size
// ceil(2 × offset) + 1.
std::vector<uint8_t> authoredSet() {
    CBrushSet set;
    for (double width : {0.0, 1.48, 2.5, 4.5}) {
        auto* brush = new CBrush;
        brush->setNominalWidth(width);
        brush->setSubPixelBits(4);
        for (double scale : {1.25, 0.8, 1.0}) {
            const double offset = width * scale / 2 + 0.5;
            const uint32_t size = uint32_t(std::ceil(2 * offset)) + 1;
            const std::vector<uint8_t> masks = makeMasks(4, size);
            brush->setResolution(scale, size, offset, masks.data(), uint32_t(masks.size()));
        }
        set.addBrush(brush);
    }
    CMemoryWriteBuffer out;
    EXPECT_EQ(set.write(out), nullptr);
    return bytesOf(out);
}

CError readSet(CBrushSet& set, const std::vector<uint8_t>& bytes) {
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    return set.read(reader);
}

} // namespace

TEST(CBrushSet, ChoosesTheScaleOfTheUserInterface) {
    const std::vector<uint8_t> bytes = authoredSet();
    struct Case {
        double ui;
        std::vector<uint32_t> sizes;
        std::vector<double> offsets;
    };
    const Case cases[] = {
        {1.0, {2, 4, 5, 7}, {0.5, 1.24, 1.75, 2.75}},
        {1.25, {2, 4, 6, 8}, {0.5, 1.425, 2.0625, 3.3125}},
        {0.9, {2, 4, 4, 6}, {0.5, 1.092, 1.5, 2.3}}, // tie: 0.8 comes first in a written stream
    };
    for (const Case& c : cases) {
        ScopedUiScale scale(c.ui);
        CBrushSet set;
        ASSERT_EQ(readSet(set, bytes), nullptr);
        ASSERT_EQ(set.brushCount(), 4);
        for (int32_t i = 0; i < 4; ++i) {
            const CBrush* b = set.brush(i);
            EXPECT_EQ(b->maskSize(), c.sizes[size_t(i)]) << c.ui << " brush " << i;
            EXPECT_DOUBLE_EQ(b->centreOffset(), c.offsets[size_t(i)]) << c.ui << " brush " << i;
            EXPECT_EQ(b->subPixelBits(), 4u);
            EXPECT_EQ(b->maskBytes(), 256u * b->maskSize() * b->maskSize());
            EXPECT_TRUE(b->isResident());
            EXPECT_EQ(b->resolutions().count(), 0);
        }
        EXPECT_EQ(set.brush(2)->nominalWidth(), 2.5);
    }
    CBrushSet set;
    EXPECT_EQ(set.getTypeTag(), uint32_t('b' | 'r' << 8 | 's' << 16 | 'h' << 24));
}

TEST(CBrushSet, MaskIndexAndCopiedMasks) {
    const std::vector<uint8_t> bytes = authoredSet();
    ScopedUiScale one(1.0);
    CBrushSet set;
    CopyingReader file(bytes);
    ASSERT_EQ(set.read(file), nullptr);
    const CBrush* b = set.brush(2); // width 2.5: size 5
    EXPECT_FALSE(b->isResident());
    ASSERT_EQ(b->maskBytes(), 6400u);
    // Mask 17 is the one for (1, 1); rows of it carry 17 + 7 × row.
    EXPECT_EQ(b->mask(1, 1), b->masks() + 17 * 25);
    EXPECT_EQ(b->mask(1, 1)[0], 17);
    EXPECT_EQ(b->mask(1, 1)[5 * 4], 17 + 28);
    EXPECT_EQ(b->mask(15, 15), b->masks() + 255 * 25);
    EXPECT_EQ(b->mask(16, 0), nullptr);

    // A brush that was read writes no resolution.
    CMemoryWriteBuffer out;
    ASSERT_EQ(b->write(out), nullptr);
    EXPECT_EQ(bytesOf(out), Bytes().f64(2.5).u32(4).u32(0).v);
}

TEST(CBrushSet, VersionsFailuresAndBadMasks) {
    CBrushSet set;
    const std::vector<uint8_t> good = authoredSet();
    ASSERT_EQ(readSet(set, good), nullptr);
    for (uint32_t version : {0u, 2u}) {
        std::vector<uint8_t> bytes = good;
        bytes[0] = uint8_t(version);
        ASSERT_EQ(readSet(set, bytes), nullptr);
        EXPECT_EQ(set.brushCount(), 0);
    }

    ScopedUiScale one(1.0);
    // Three brushes, the third with a mask block one byte short of
    // 2^(2·2) × 3² = 144: the first two stay, the third is dropped.
    Bytes b;
    b.u32(1).u32(3);
    for (int i = 0; i < 2; ++i)
        b.f64(1.0).u32(2).u32(1).f64(1.0).u32(3).f64(1.5).block(makeMasks(2, 3));
    b.f64(1.0).u32(2).u32(1).f64(1.0).u32(3).f64(1.5).block(std::vector<uint8_t>(143, 0));
    auto lines = takeLines(readSet(set, b.v));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "The masks of a brush take 143 bytes, but 2 sub-pixel bits and mask size 3 call for 144.");
    EXPECT_EQ(lines.back(), "Sources/Other/CBrushSet( 28 )");
    EXPECT_EQ(set.brushCount(), 2);

    // A mask size whose square passes any block, and too many bits.
    Bytes huge;
    huge.u32(1).u32(1).f64(1.0).u32(0).u32(1).f64(1.0).u32(70000).f64(0.5).block({1, 2, 3});
    EXPECT_TRUE(failsWith(readSet(set, huge.v), "call for more than 2^31"));
    Bytes bits;
    bits.u32(1).u32(1).f64(1.0).u32(16).u32(0);
    EXPECT_TRUE(failsWith(readSet(set, bits.v), "A brush with 16 sub-pixel bits is not supported."));

    // Counts beyond the data, and every cut of a good stream, fail cleanly.
    Bytes many;
    many.u32(1).u32(100000);
    EXPECT_TRUE(failsWith(readSet(set, many.v), "brush count 100000 exceeds"));
    for (size_t cut = 0; cut < good.size(); cut += 1 + cut / 8) {
        std::vector<uint8_t> part(good.begin(), good.begin() + ptrdiff_t(cut));
        EXPECT_NE(takeLines(readSet(set, part)).size(), 0u) << cut;
        CopyingReader file(part);
        EXPECT_NE(takeLines(set.read(file)).size(), 0u) << cut;
    }
}
} // namespace c_brush_set_test
