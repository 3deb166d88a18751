// Fonts: a sparse glyph set written and read back, the two version checks,
// and metrics kept when a stream ends early.
#include "DataSetTestSupport.h"
#include "RunCodingReference.h"

#include "Core/Streams/CMemoryReader.h"
#include "Other/CFont.h"

#include <gtest/gtest.h>

namespace c_font_test {
using namespace brm;
using namespace brm::test;

namespace {

// A glyph of one coverage-only layer at the three scales: a w × h block
// whose coverage is (x + y) × 40 (so it holds clear, partial and opaque
// pixels), advance w + 1.
CImage* makeGlyph(int w, int h) {
    std::vector<uint8_t> src;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src.insert(src.end(), {0, 0, 0, uint8_t(std::min(255, (x + y) * 40))});
    auto* layer = new CImageLayer;
    for (double scale : {0.8, 1.0, 1.25})
        layer->encodePixels(scale, 0, src.data(), w, h, 32, 0, -h, 0, 0, w + 1, 1, true);
    auto* image = new CImage;
    image->addLayer(layer);
    return image;
}

CError readFont(CFont& font, const std::vector<uint8_t>& bytes) {
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    return font.read(reader);
}

} // namespace

TEST(CFont, SparseGlyphSetRoundTrip) {
    CFont font;
    EXPECT_EQ(font.getTypeTag(), uint32_t('f' | 'o' << 8 | 'n' << 16 | 't' << 24));
    const uint32_t codes[] = {32, 65, 97, 228, 8364, 8710};
    for (uint32_t c : codes)
        font.setImage(c, makeGlyph(int(c % 5) + 2, 6));
    font.setMetrics(14, 3, 3);
    CMemoryWriteBuffer out;
    ASSERT_EQ(font.write(out), nullptr);
    const std::vector<uint8_t> bytes = bytesOf(out);

    ScopedUiScale one(1.0);
    CFont back;
    ASSERT_EQ(readFont(back, bytes), nullptr);
    EXPECT_EQ(back.ascent(), 14);
    EXPECT_EQ(back.descent(), 3);
    EXPECT_EQ(back.ascentInset(), 3);
    EXPECT_EQ(back.slotCount(), 8711);
    for (uint32_t c : {0u, 31u, 33u, 8709u, 8711u, 65535u, 70000u})
        EXPECT_EQ(back.glyph(c), nullptr) << c;
    for (uint32_t c : codes) {
        ASSERT_NE(back.glyph(c), nullptr) << c;
        const CImageLayer* layer = back.glyph(c)->layer(0);
        const unsigned w = c % 5 + 2;
        EXPECT_EQ(layer->advance(), double(w + 1));
        EXPECT_EQ(layer->top(), -6);
        std::vector<RefPixel> decoded;
        ASSERT_TRUE(referenceDecode(std::vector<uint8_t>(layer->pixels(), layer->pixels() + layer->pixelBytes()), 1, w,
                                    6, decoded));
        for (unsigned y = 0; y < 6; ++y)
            for (unsigned x = 0; x < w; ++x) {
                const unsigned cov = std::min(255u, (x + y) * 40);
                const unsigned expected = cov < 4 ? 0 : cov > 248 ? 255 : cov;
                EXPECT_EQ(decoded[y * w + x].coverage, expected) << c << " " << x << "," << y;
            }
    }
}

TEST(CFont, VersionsAndEarlyEnds) {
    CFont font;
    font.setImage(65, makeGlyph(2, 2));
    font.setMetrics(16, 5, 4);

    // Outer version 2: nothing read, nothing changed.
    std::vector<uint8_t> outer = Bytes().u32(2).u32(1).u32(0).u32(0).i32(1).i32(2).i32(3).v;
    ASSERT_EQ(readFont(font, outer), nullptr);
    EXPECT_NE(font.glyph(65), nullptr);
    EXPECT_EQ(font.ascent(), 16);

    // Inner version 2: an empty glyph set, then the metrics that follow it.
    std::vector<uint8_t> inner = Bytes().u32(1).u32(2).i32(11).i32(-2).i32(1).v;
    ASSERT_EQ(readFont(font, inner), nullptr);
    EXPECT_EQ(font.slotCount(), 0);
    EXPECT_EQ(font.ascent(), 11);
    EXPECT_EQ(font.descent(), -2);
    EXPECT_EQ(font.ascentInset(), 1);

    // Ending after the ascent: the other two keep their values.
    std::vector<uint8_t> cut = Bytes().u32(1).u32(1).u32(0).u32(0).i32(20).v;
    auto lines = takeLines(readFont(font, cut));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Sources/Other/CFont( 23 )");
    EXPECT_EQ(font.ascent(), 20);
    EXPECT_EQ(font.descent(), -2);
    EXPECT_EQ(font.ascentInset(), 1);

    // A failing glyph set is reported through the font.
    std::vector<uint8_t> badGlyphs = Bytes().u32(1).u32(1).u32(0).u32(1).u32(70000).u32(0).v;
    lines = takeLines(readFont(font, badGlyphs));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "Sources/Other/CFont( 17 )");
}
} // namespace c_font_test
