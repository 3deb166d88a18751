// Image sets, images and layers read and written: the resolution choice,
// resident versus copied pixels, the fill shade, sparse image numbers, and
// refusal of malformed layers, rows and runs.
#include "DataSetTestSupport.h"
#include "RunCodingReference.h"

#include "Core/Streams/CMemoryReader.h"
#include "Other/CImageSet.h"

#include <gtest/gtest.h>

#include <random>

namespace c_image_set_test {
using namespace brm;
using namespace brm::test;

namespace {

// One resolution of a layer, its fields in the order layerStream writes them. The full size and
// the box size are separate: the pixels cover just the box, so box height must equal the row count
// in the pixel block.
struct Record {
    uint32_t fullWidth, fullHeight;
    double advance;
    int32_t left, top;
    uint32_t boxWidth, boxHeight;
    std::vector<uint8_t> pixels;
};

// Appends one layer to the stream and returns it, so several layers can follow each other in one
// buffer. All the scales come before the first record, and the two lists pair up by index. The
// scale count is written and the number of records is not, so callers must pass lists of equal
// length.
Bytes& layerStream(Bytes& b, uint32_t slot, uint32_t bpp, const std::vector<double>& scales,
                   const std::vector<Record>& records) {
    b.u32(slot).u32(bpp).u32(uint32_t(scales.size()));
    for (double s : scales)
        b.f64(s);
    for (const Record& r : records)
        b.u32(r.fullWidth)
            .u32(r.fullHeight)
            .f64(r.advance)
            .i32(r.left)
            .i32(r.top)
            .u32(r.boxWidth)
            .u32(r.boxHeight)
            .block(r.pixels);
    return b;
}

// One opaque row of `width` pixels in shade `shade`, 2 bytes per pixel.
std::vector<uint8_t> opaqueRow(uint32_t width, uint8_t shade) {
    Bytes b;
    // One row, then its offset from the start of the block: 2 bytes of row count plus 4 of offset
    // table give 6. A run header is length * 8 + kind, with kind 2 for opaque, so 8 pixels give
    // 66. The header is a single byte here, which limits width to 31.
    b.u16(1).u32(6).u8(uint8_t(width * 8 + 2)).fill(width, shade);
    return b.v;
}

Record opaqueRecord(uint32_t width, uint8_t shade) {
    // The full size is made larger than the box (width + 2 by 3 against width by 1), so a mix-up
    // of the two shows in the tests.
    return {width + 2, 3, 0.0, -1, 1, width, 1, opaqueRow(width, shade)};
}

// Reads in place, so the layer may point into bytes after this returns. The caller must keep that
// vector alive and unchanged for as long as it uses the layer's pixels.
CError readLayer(CImageLayer& layer, const std::vector<uint8_t>& bytes) {
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    return layer.read(reader);
}

} // namespace

TEST(CImageLayer, KeepsTheResolutionNearestTheUiScaleTiesToTheFirst) {
    // Scales 0.8, 1.0 and 1.25 with box widths 8, 10 and 12.
    Bytes b;
    layerStream(b, 3, 2, {0.8, 1.0, 1.25}, {opaqueRecord(8, 80), opaqueRecord(10, 100), opaqueRecord(12, 120)});
    // 0.9 lies midway between 0.8 and 1.0, and 1.125 midway between 1.0 and 1.25, so both take the
    // earlier entry. 1.1 is 0.1 from 1.0 but 0.15 from 1.25. 2.0 and 0.1 lie outside the range and
    // take the nearest end.
    const std::pair<double, uint32_t> cases[] = {{0.9, 8}, {1.125, 10}, {1.1, 10}, {2.0, 12}, {1.0, 10}, {0.1, 8}};
    for (auto [ui, width] : cases) {
        // The choice is made while the layer is read, so the UI scale has to be set first.
        ScopedUiScale scale(ui);
        CImageLayer layer;
        ASSERT_EQ(readLayer(layer, b.v), nullptr);
        EXPECT_EQ(layer.boxWidth(), width) << ui;
        EXPECT_EQ(layer.fullWidth(), width + 2);
        EXPECT_EQ(layer.fullHeight(), 3u);
        EXPECT_EQ(layer.left(), -1);
        EXPECT_EQ(layer.top(), 1);
        EXPECT_EQ(layer.colorSlot(), 3u);
        EXPECT_EQ(layer.bytesPerPixel(), 2u);
        EXPECT_EQ(layer.fillShade(), int32_t(width * 10)) << "first visible pixel of a kind-2 run";
        // The choice is final: the scales that lost are not kept, and the winner is held in the
        // layer itself, not in this list.
        EXPECT_EQ(layer.resolutions().count(), 0);
    }

    // Stream order decides ties, not the scale: 1.5 first, then 0.5.
    Bytes tie;
    layerStream(tie, 0, 2, {1.5, 0.5}, {opaqueRecord(15, 1), opaqueRecord(5, 2)});
    ScopedUiScale one(1.0);
    CImageLayer layer;
    ASSERT_EQ(readLayer(layer, tie.v), nullptr);
    EXPECT_EQ(layer.boxWidth(), 15u);

    // Every scale 99999 or more away: no pixels, nothing to draw.
    Bytes far;
    layerStream(far, 0, 2, {200000.0}, {opaqueRecord(4, 1)});
    // The same layer object as in the tie case, so the zeros also show that a read drops the
    // pixels and the box of 15 left by the one before.
    ASSERT_EQ(readLayer(layer, far.v), nullptr);
    EXPECT_EQ(layer.pixelBytes(), 0u);
    EXPECT_EQ(layer.boxWidth(), 0u);
    EXPECT_EQ(layer.fillShade(), 128);
}

TEST(CImageLayer, ResidentPixelsAreBorrowedCopiedOnesOwnedAndAlike) {
    Bytes b;
    layerStream(b, 0, 2, {1.0}, {opaqueRecord(6, 33)});
    CImageLayer inPlace, copied;
    ASSERT_EQ(readLayer(inPlace, b.v), nullptr);
    CopyingReader file(b.v);
    ASSERT_EQ(copied.read(file), nullptr);

    EXPECT_TRUE(inPlace.isResident());
    // The pointer must fall inside the stream's own buffer, which is what borrowing means here.
    // The copied layer has to hold equal bytes at an address of its own.
    EXPECT_GE(inPlace.pixels(), b.v.data());
    EXPECT_LT(inPlace.pixels(), b.v.data() + b.v.size());
    EXPECT_FALSE(copied.isResident());
    ASSERT_EQ(inPlace.pixelBytes(), copied.pixelBytes());
    EXPECT_EQ(std::memcmp(inPlace.pixels(), copied.pixels(), inPlace.pixelBytes()), 0);

    // A layer that was read writes no resolution; clear keeps slot and
    // bytes per pixel.
    CMemoryWriteBuffer out;
    ASSERT_EQ(copied.write(out), nullptr);
    // Slot 0, 2 bytes per pixel and a resolution count of 0, although the layer still holds pixels
    // at this point.
    EXPECT_EQ(bytesOf(out), Bytes().u32(0).u32(2).u32(0).v);
    copied.clear();
    EXPECT_EQ(copied.pixelBytes(), 0u);
    EXPECT_EQ(copied.boxWidth(), 0u);
    EXPECT_EQ(copied.bytesPerPixel(), 2u);
}

TEST(CImageLayer, FillShadeIsTheFirstVisiblePixelWithinTenRuns) {
    // (pixels, bytes per pixel, box width, box height, expected fill shade)
    struct Case {
        const char* what;
        std::vector<uint8_t> pixels;
        uint32_t bpp, width, height;
        int32_t shade;
    };
    auto rows2 = [](std::vector<uint8_t> row0, std::vector<uint8_t> row1) {
        Bytes b;
        // Two rows need 2 + 2 * 4 = 10 bytes before the first run. The second row starts after the
        // first: with the 11 bytes of nineThenOpaque its offset is 21.
        b.u16(2).u32(10).u32(uint32_t(10 + row0.size())).raw(row0).raw(row1);
        return b.v;
    };
    // Header 8 is a clear run of one pixel (1 * 8 + 0) with no pixel bytes after it. Nine of them
    // leave room for one more run in a box 10 wide, and ten fill the row.
    std::vector<uint8_t> nineClear(9, 8), tenClear(10, 8);
    std::vector<uint8_t> opaqueTen = Bytes().u8(82).fill(10, 5).v;
    std::vector<uint8_t> nineThenOpaque = nineClear;
    nineThenOpaque.insert(nineThenOpaque.end(), {10, 77});
    // 255 is expected when there are no rows, 128 when the search finds no visible pixel. Runs of
    // length 0 are passed over: header 2 is opaque but empty, 8 is clear, and 9 is one partly
    // covered pixel whose first byte, 42, is the shade. With one byte per pixel an opaque run
    // stores no bytes and counts as 255.
    const Case cases[] = {
        {"no rows", Bytes().u16(0).v, 2, 0, 0, 255},
        {"first row skipped", Bytes().u16(1).u32(0).u8(8).v, 2, 1, 1, 128},
        {"opaque after nine clear runs", rows2(nineThenOpaque, opaqueTen), 2, 10, 2, 77},
        {"ten clear runs, shade in the next row", rows2(tenClear, opaqueTen), 2, 10, 2, 128},
        {"empty opaque run, then partly covered", Bytes().u16(1).u32(6).u8(2).u8(8).u8(9).u8(42).u8(200).v, 2, 2, 1,
         42},
        {"kind 1 with one byte per pixel: its coverage", Bytes().u16(1).u32(6).u8(9).u8(90).v, 1, 1, 1, 90},
        {"kind 2 with one byte per pixel", Bytes().u16(1).u32(6).u8(10).v, 1, 1, 1, 255},
        {"blue of a colour pixel", Bytes().u16(1).u32(6).u8(10).u8(11).u8(12).u8(13).v, 4, 1, 1, 11},
    };
    ScopedUiScale one(1.0);
    for (const Case& c : cases) {
        Bytes b;
        layerStream(b, 0, c.bpp, {1.0}, {{c.width, c.height, 0.0, 0, 0, c.width, c.height, c.pixels}});
        CImageLayer layer;
        // Comparing the error's lines with an empty list, instead of testing for null, prints the
        // error text when a case fails.
        ASSERT_EQ(takeLines(readLayer(layer, b.v)), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(layer.fillShade(), c.shade) << c.what;
    }
}

TEST(CImageLayer, MalformedPixelsAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> pixels;
        uint32_t bpp, width, height;
        const char* fault;
    };
    // Each block breaks one rule. Offset 7 in a 7-byte block already lies past the end. Header 17
    // is two partly covered pixels, which need 4 bytes at 2 per pixel, and only 3 follow. Header
    // 18 at 4 bytes per pixel needs 3 for each opaque pixel. In the last case row 1 starts at byte
    // 11, reads header 1 as an empty run, and finds no further header before its box is filled.
    const Case cases[] = {
        {"empty block", {}, 2, 0, 0, "no row count"},
        {"row count differs from the box", Bytes().u16(2).u32(0).u32(0).v, 2, 1, 1, "row count differs"},
        {"row table cut short", Bytes().u16(2).u32(0).v, 2, 1, 2, "row table beyond"},
        {"row offset past the end", Bytes().u16(1).u32(7).u8(8).v, 2, 1, 1, "row offset beyond"},
        {"runs narrower than the box", Bytes().u16(1).u32(6).u8(8).v, 2, 2, 1, "run header beyond"},
        {"runs wider than the box", Bytes().u16(1).u32(6).u8(24).v, 2, 2, 1, "runs wider than the box"},
        {"two-byte header cut off", Bytes().u16(1).u32(6).u8(4).v, 2, 2, 1, "run header beyond"},
        {"pixel bytes past the end", Bytes().u16(1).u32(6).u8(17).u8(1).u8(2).u8(3).v, 2, 2, 1, "run pixels beyond"},
        {"opaque bytes past the end", Bytes().u16(1).u32(6).u8(18).u8(1).v, 4, 2, 1, "run pixels beyond"},
        {"kind 3", Bytes().u16(1).u32(6).u8(11).v, 2, 1, 1, "run of kind 3"},
        {"second row broken", Bytes().u16(2).u32(10).u32(11).u8(10).u8(1).v, 2, 1, 2, "run header beyond"},
    };
    ScopedUiScale one(1.0);
    for (const Case& c : cases) {
        Bytes b;
        layerStream(b, 0, c.bpp, {1.0}, {{c.width, c.height, 0.0, 0, 0, c.width, c.height, c.pixels}});
        // Both ways of reading must refuse the same data, since borrowed and copied pixels are
        // taken in differently.
        for (bool resident : {true, false}) {
            CImageLayer layer;
            CError error;
            if (resident) {
                error = readLayer(layer, b.v);
            } else {
                CopyingReader file(b.v);
                error = layer.read(file);
            }
            const auto lines = takeLines(std::move(error));
            ASSERT_FALSE(lines.empty()) << c.what;
            // rfind with position 0 tests for a prefix, so whatever detail follows the fault text
            // is left open.
            EXPECT_EQ(lines[0].rfind(std::string("Malformed run-coded pixels in an image layer: ") + c.fault, 0), 0u)
                << c.what << ": " << lines[0];
            // A refused layer ends up empty, with no box size left over from the record that
            // failed.
            EXPECT_EQ(layer.pixelBytes(), 0u) << c.what;
            EXPECT_EQ(layer.boxHeight(), 0u) << c.what;
        }
    }
    // Bytes per pixel outside 1, 2 and 4.
    for (uint32_t bpp : {0u, 3u, 5u}) {
        Bytes b;
        layerStream(b, 0, bpp, {1.0}, {opaqueRecord(1, 1)});
        CImageLayer layer;
        EXPECT_TRUE(failsWith(readLayer(layer, b.v), "Unsupported " + std::to_string(bpp) + " bytes per pixel"));
    }
    // A resolution count beyond the data is refused before the scales.
    Bytes many;
    // Just 8 bytes follow the count, room for a single scale.
    many.u32(0).u32(2).u32(1000).f64(1.0);
    CImageLayer layer;
    EXPECT_TRUE(failsWith(readLayer(layer, many.v), "resolution count 1000 exceeds"));
}

TEST(CImageSet, SparseNumbersRangesAndReplacement) {
    // Glyph-like numbers from 32 to 8710 with gaps, written out of order.
    const std::vector<uint32_t> numbers = {8710, 32, 65, 66, 1000, 8364};
    Bytes b;
    b.u32(1).u32(3);
    b.str("zeta").u32(5).u32(9).str("").u32(1).u32(2).str("alpha").u32(7).u32(7);
    // One more than the list, because number 65 is written a second time below.
    b.u32(uint32_t(numbers.size() + 1));
    for (uint32_t n : numbers) {
        b.u32(n).u32(1);
        // Widths run from 1 to 7. The shade is the low byte of the number, so 8710 gives 8710 - 34
        // * 256 = 6.
        layerStream(b, 0, 2, {1.0}, {opaqueRecord(n % 7 + 1, uint8_t(n))});
    }
    // Number 65 again, with two layers: replaces the first.
    b.u32(65).u32(2);
    layerStream(b, 1, 2, {1.0}, {opaqueRecord(3, 1)});
    layerStream(b, 2, 2, {1.0}, {opaqueRecord(4, 2)});

    ScopedUiScale one(1.0);
    CImageSet set;
    CMemoryReader reader(b.v.data(), int32_t(b.v.size()));
    ASSERT_EQ(takeLines(set.read(reader)), std::vector<std::string>{});
    EXPECT_EQ(set.getTypeTag(), uint32_t('i' | 'm' << 8 | 'g' << 16 | 's' << 24));
    // The slot table reaches the highest number, 8710, plus one. Gaps such as 31 hold null, and a
    // number past the end also gives null.
    EXPECT_EQ(set.slotCount(), 8711);
    EXPECT_EQ(set.image(31), nullptr);
    EXPECT_EQ(set.image(8711), nullptr);
    ASSERT_NE(set.image(8710), nullptr);
    EXPECT_EQ(set.image(8710)->layer(0)->fillShade(), int32_t(uint8_t(8710)));
    ASSERT_EQ(set.image(65)->layerCount(), 2);
    EXPECT_EQ(set.image(65)->layer(1)->colorSlot(), 2u);
    int present = 0;
    for (int32_t n = 0; n < set.slotCount(); ++n)
        present += set.image(uint32_t(n)) != nullptr;
    // Seven images were in the stream, but the two with number 65 share a slot.
    EXPECT_EQ(present, 6);
    ASSERT_NE(set.ranges().find(CString("")), nullptr);
    EXPECT_EQ(set.ranges().find(CString("zeta"))->value.last, 9u);

    // Written: ranges by name, present images by number, each layer with
    // no resolution (a read layer keeps only its chosen one).
    CMemoryWriteBuffer out;
    ASSERT_EQ(set.write(out), nullptr);
    Bytes expected;
    expected.u32(1).u32(3).str("").u32(1).u32(2).str("alpha").u32(7).u32(7).str("zeta").u32(5).u32(9).u32(6);
    for (uint32_t n : {32u, 65u, 66u, 1000u, 8364u, 8710u}) {
        expected.u32(n).u32(n == 65 ? 2 : 1);
        // The second image 65 was built with slots 1 and 2, hence l + 1. The other images have one
        // layer in slot 0.
        for (uint32_t l = 0; l < (n == 65 ? 2u : 1u); ++l)
            expected.u32(n == 65 ? l + 1 : 0).u32(2).u32(0);
    }
    EXPECT_EQ(bytesOf(out), expected.v);
}

TEST(CImageSet, OtherVersionsAndBadNumbersAndFailures) {
    CImageSet set;
    // Gives the set something to lose, so that a slot count of 0 after the read shows it was
    // emptied.
    set.setImage(3, new CImage);
    for (uint32_t version : {0u, 2u}) {
        const std::vector<uint8_t> bytes = Bytes().u32(version).u32(0).u32(0).v;
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        // Another version is not an error for an image set: the read succeeds, leaves the set
        // empty and stops after the 4 bytes of the version.
        ASSERT_EQ(set.read(reader), nullptr);
        EXPECT_EQ(set.slotCount(), 0);
        int64_t position = 0;
        reader.getPosition(position).drop();
        EXPECT_EQ(position, 4);
    }

    // An image number of 65536 or more is refused before any allocation.
    Bytes big;
    big.u32(1).u32(0).u32(1).u32(65536).u32(0);
    CMemoryReader bigReader(big.v.data(), int32_t(big.v.size()));
    EXPECT_TRUE(failsWith(set.read(bigReader), "Image number 65536 is out of range"));
    EXPECT_EQ(set.slotCount(), 0);

    // A failure in the second image keeps the first and drops the second;
    // the failed image's error carries the trail of every level.
    Bytes partial;
    partial.u32(1).u32(0).u32(2).u32(7).u32(1);
    layerStream(partial, 0, 2, {1.0}, {opaqueRecord(2, 9)});
    partial.u32(8).u32(1);
    // Header 11 is one pixel of kind 3, so image 8 fails in its pixels, after its number and layer
    // count were read.
    layerStream(partial, 0, 2, {1.0}, {{1, 1, 0, 0, 0, 1, 1, Bytes().u16(1).u32(6).u8(11).v}});
    CMemoryReader partialReader(partial.v.data(), int32_t(partial.v.size()));
    auto lines = takeLines(set.read(partialReader));
    ASSERT_GE(lines.size(), 4u);
    // Positions are added as the error passes outwards, so the innermost, the layer, comes first
    // and the set comes last.
    EXPECT_EQ(lines[lines.size() - 3], "Sources/Other/CImageLayer( 60 )");
    EXPECT_EQ(lines[lines.size() - 2], "Sources/Other/CImage( 27 )");
    EXPECT_EQ(lines.back(), "Sources/Other/CImageSet( 48 )");
    EXPECT_NE(set.image(7), nullptr);
    EXPECT_EQ(set.image(8), nullptr);

    // An image whose second layer fails keeps both layers.
    Bytes twoLayers;
    twoLayers.u32(2);
    layerStream(twoLayers, 0, 2, {1.0}, {opaqueRecord(2, 9)});
    // The second layer has an unsupported 3 bytes per pixel, and the stream ends there.
    twoLayers.u32(0).u32(3);
    CImage image;
    CMemoryReader imageReader(twoLayers.v.data(), int32_t(twoLayers.v.size()));
    EXPECT_NE(takeLines(image.read(imageReader)).size(), 0u);
    // The image keeps the layer that failed as well. Dropping a broken image is left to the set,
    // as with number 8 above.
    EXPECT_EQ(image.layerCount(), 2);
}
} // namespace c_image_set_test
