// The run-coding encoder: hand-derived byte fixtures, and encode → write →
// read → decode round trips of random images checked by the reference
// decoder written from the format's description; then a short fuzz run of
// the image set loader over damaged streams.
#include "DataSetTestSupport.h"
#include "RunCodingReference.h"

#include "Core/Streams/CMemoryReader.h"
#include "Other/CImageSet.h"

#include <gtest/gtest.h>

#include <random>

namespace c_image_layer_encode_test {
using namespace brm;
using namespace brm::test;

namespace {

// Encodes in the layer's own form and returns its bytes.
std::vector<uint8_t> encode(const std::vector<uint8_t>& src, int w, int h, int bits, int bpp) {
    CImageLayer layer;
    layer.encodePixels(1.0, 0, src.data(), w, h, bits, 0, 0, 0, 0, 0.0, bpp, false);
    EXPECT_EQ(layer.boxWidth(), uint32_t(w));
    EXPECT_EQ(layer.boxHeight(), uint32_t(h));
    return std::vector<uint8_t>(layer.pixels(), layer.pixels() + layer.pixelBytes());
}

// A row of 32-bit pixels (b0 = b1 = b2 = shade) with these coverages.
std::vector<uint8_t> coverageRow(const std::vector<uint8_t>& coverage, uint8_t shade = 0x40) {
    std::vector<uint8_t> px;
    for (uint8_t c : coverage)
        px.insert(px.end(), {shade, shade, shade, c});
    return px;
}

// A random image with runs: segments of one coverage class of random length.
std::vector<uint8_t> randomImage(std::mt19937& rng, int w, int h, int bits) {
    const int stride = bits / 8;
    std::vector<uint8_t> px(size_t(w) * h * stride);
    std::uniform_int_distribution<int> byte(0, 255), cls(0, 2), len(1, 40);
    int left = 0, kind = 0;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        if (left-- == 0) {
            left = len(rng) * (rng() % 8 == 0 ? 50 : 1);
            kind = cls(rng);
        }
        uint8_t* p = &px[i * stride];
        for (int k = 0; k < stride; ++k)
            p[k] = uint8_t(byte(rng));
        if (bits == 32)
            p[3] = kind == 0   ? uint8_t(byte(rng) % 4)
                   : kind == 2 ? uint8_t(249 + byte(rng) % 7)
                               : uint8_t(4 + byte(rng) % 245);
    }
    return px;
}

} // namespace

TEST(CImageLayerEncode, HandDerivedFixtures) {
    const uint8_t g = 0x5A;
    struct Case {
        const char* what;
        std::vector<uint8_t> src;
        int w, h, bits, bpp;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        // 2 rows: table 10, 13; each row one opaque run of 2 (2·8 + 2 = 18)
        // with the shade bytes.
        {"2x2 grey, 2 bytes",
         std::vector<uint8_t>(12, g),
         2,
         2,
         24,
         2,
         {2, 0, 10, 0, 0, 0, 13, 0, 0, 0, 18, g, g, 18, g, g}},
        // 31 opaque: one-byte header 31·8 + 2 = 250, no bytes at 1 byte/pixel.
        {"run of 31", coverageRow(std::vector<uint8_t>(31, 255)), 31, 1, 32, 1, {1, 0, 6, 0, 0, 0, 250}},
        // 32 opaque: two-byte header 32·8 + 4 + 2 = 262 = 0x0106.
        {"run of 32", coverageRow(std::vector<uint8_t>(32, 255)), 32, 1, 32, 1, {1, 0, 6, 0, 0, 0, 0x06, 0x01}},
        // 9000 opaque: 8191·8 + 6 = 0xFFFE, then 809·8 + 6 = 0x194E.
        {"run of 9000",
         coverageRow(std::vector<uint8_t>(9000, 255)),
         9000,
         1,
         32,
         1,
         {1, 0, 6, 0, 0, 0, 0xFE, 0xFF, 0x4E, 0x19}},
        // Coverage 3 | 4, 248 | 249: clear run of 1 (8), partly covered run
        // of 2 (17, 4, 248), opaque run of 1 (10).
        {"coverage 3, 4, 248, 249", coverageRow({3, 4, 248, 249}), 4, 1, 32, 1, {1, 0, 6, 0, 0, 0, 8, 17, 4, 248, 10}},
        // 4 bytes per pixel: a partly covered pixel carries b, g, r, coverage;
        // an opaque one b, g, r.
        {"colour pixels", {1, 2, 3, 100, 4, 5, 6, 255}, 2, 1, 32, 4, {1, 0, 6, 0, 0, 0, 9, 1, 2, 3, 100, 10, 4, 5, 6}},
        // 2 bytes: the shade is b0.
        {"shade pixels", {7, 8, 9, 50, 7, 8, 9, 250}, 2, 1, 32, 2, {1, 0, 6, 0, 0, 0, 9, 7, 50, 10, 7}},
        // A clear row: its header (3·8 = 24) is written but its table entry
        // is 0; the next row starts at 11 with the opaque run (26).
        {"clear row", coverageRow({0, 1, 2, 255, 255, 255}), 3, 2, 32, 1, {2, 0, 0, 0, 0, 0, 11, 0, 0, 0, 24, 26}},
        // The kind carries over rows: row 1 starts clear after an opaque
        // row, so the empty opaque run is flushed first (header 2).
        {"carried kind", coverageRow({255, 255, 0, 255}), 2, 2, 32, 1, {2, 0, 10, 0, 0, 0, 11, 0, 0, 0, 18, 2, 8, 10}},
        // 24-bit sources are opaque throughout.
        {"24-bit source", {1, 2, 3, 4, 5, 6}, 2, 1, 24, 4, {1, 0, 6, 0, 0, 0, 18, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encode(c.src, c.w, c.h, c.bits, c.bpp), c.bytes) << c.what;
}

TEST(CImageLayerEncode, OwnFormAndMapForm) {
    const std::vector<uint8_t> src = coverageRow({255, 128, 0});
    CImageLayer layer;
    layer.encodePixels(1.0, 5, src.data(), 3, 1, 32, -2, 4, 6, 7, 2.5, 2, false);
    EXPECT_EQ(layer.colorSlot(), 5u);
    EXPECT_EQ(layer.bytesPerPixel(), 2u);
    EXPECT_EQ(layer.fullWidth(), 9u);
    EXPECT_EQ(layer.fullHeight(), 8u);
    EXPECT_EQ(layer.advance(), 3.0);
    EXPECT_EQ(layer.left(), -2);
    EXPECT_EQ(layer.top(), 4);
    EXPECT_EQ(layer.fillShade(), 128) << "the encoder does not recompute it";
    EXPECT_FALSE(layer.isResident());
    EXPECT_EQ(layer.resolutions().count(), 0);
    EXPECT_EQ(CImageLayer::checkPixels(layer.pixels(), layer.pixelBytes(), 2, 3, 1), nullptr);

    layer.encodePixels(1.0, 5, src.data(), 3, 1, 32, 0, 0, 0, 0, -2.5, 2, false);
    EXPECT_EQ(layer.advance(), -3.0);

    // Map form: the same scale replaces, another adds; the own form stays.
    const uint32_t ownBytes = layer.pixelBytes();
    layer.encodePixels(1.0, 1, src.data(), 3, 1, 32, 0, 0, 0, 0, 0.0, 1, true);
    layer.encodePixels(1.0, 1, src.data(), 2, 1, 32, 0, 0, 0, 0, 0.0, 1, true);
    layer.encodePixels(0.8, 1, src.data(), 1, 1, 32, 0, 0, 0, 0, 0.0, 1, true);
    ASSERT_EQ(layer.resolutions().count(), 2);
    EXPECT_EQ(layer.resolutions().find(1.0)->value.boxWidth, 2u);
    EXPECT_EQ(layer.resolutions().find(0.8)->value.boxWidth, 1u);
    EXPECT_EQ(layer.pixelBytes(), ownBytes);
    EXPECT_EQ(layer.boxWidth(), 3u);
    EXPECT_EQ(layer.bytesPerPixel(), 1u);

    // Cleared and encoded again, as a level meter does.
    layer.clear();
    layer.encodePixels(1.0, 1, src.data(), 3, 1, 32, 0, 0, 0, 0, 0.0, 4, false);
    EXPECT_EQ(layer.boxWidth(), 3u);

    // No pixels: an empty box of 0 rows.
    layer.encodePixels(1.0, 1, src.data(), 0, 1, 32, 0, 0, 0, 0, 0.0, 4, false);
    EXPECT_EQ(std::vector<uint8_t>(layer.pixels(), layer.pixels() + layer.pixelBytes()), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(layer.boxHeight(), 0u);
}

TEST(CImageLayerEncode, RandomImagesSurviveEncodeWriteReadDecode) {
    std::mt19937 rng(20261213);
    struct Shape {
        int w, h, bits, bpp;
    };
    std::vector<Shape> shapes = {{9000, 2, 32, 1}, {8191, 1, 32, 4}, {8192, 3, 32, 2}, {1, 1, 32, 2}, {1, 40, 24, 4}};
    for (int i = 0; i < 40; ++i)
        shapes.push_back({1 + int(rng() % 120), 1 + int(rng() % 60), i % 5 == 0 ? 24 : 32, int(1u << (rng() % 3))});

    for (const Shape& s : shapes) {
        // Three resolutions of different images; the one at 1.0 is read back.
        const double scales[] = {1.25, 0.8, 1.0};
        std::vector<uint8_t> chosen;
        CImageSet set;
        auto* image = new CImage;
        auto* layer = new CImageLayer;
        image->addLayer(layer);
        for (double scale : scales) {
            std::vector<uint8_t> src = randomImage(rng, s.w, s.h, s.bits);
            layer->encodePixels(scale, 2, src.data(), s.w, s.h, s.bits, 1, -1, 0, 0, 7.0, s.bpp, true);
            if (scale == 1.0)
                chosen = src;
        }
        set.setImage(40, image);
        CMemoryWriteBuffer out;
        ASSERT_EQ(set.write(out), nullptr);
        const std::vector<uint8_t> bytes = bytesOf(out);

        ScopedUiScale one(1.0);
        for (bool resident : {true, false}) {
            CImageSet back;
            if (resident) {
                CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
                ASSERT_EQ(back.read(reader), nullptr);
            } else {
                CopyingReader reader(bytes);
                ASSERT_EQ(back.read(reader), nullptr);
            }
            ASSERT_NE(back.image(40), nullptr);
            const CImageLayer* read = back.image(40)->layer(0);
            EXPECT_EQ(read->isResident(), resident);
            ASSERT_EQ(read->boxWidth(), uint32_t(s.w));
            ASSERT_EQ(read->boxHeight(), uint32_t(s.h));
            EXPECT_EQ(read->advance(), 7.0);
            EXPECT_EQ(read->left(), 1);
            EXPECT_EQ(read->top(), -1);
            EXPECT_EQ(read->colorSlot(), 2u);

            std::vector<RefPixel> decoded;
            ASSERT_TRUE(referenceDecode(std::vector<uint8_t>(read->pixels(), read->pixels() + read->pixelBytes()),
                                        unsigned(s.bpp), unsigned(s.w), unsigned(s.h), decoded));
            const int stride = s.bits / 8;
            size_t mismatches = 0;
            for (size_t p = 0; p < decoded.size(); ++p)
                mismatches += !(decoded[p] == expectedPixel(&chosen[p * size_t(stride)], s.bits, unsigned(s.bpp)));
            EXPECT_EQ(mismatches, 0u) << s.w << "x" << s.h << " bits " << s.bits << " bpp " << s.bpp;
        }
    }
}

TEST(CImageLayerEncode, DamagedImageSetStreamsNeverReadOutOfBounds) {
    // A small valid set of two images at three scales, then random damage:
    // byte flips, forged counts and cuts. A read may fail; when it succeeds
    // every layer must decode inside its block and box.
    std::mt19937 rng(7);
    CImageSet set;
    set.setRange(CString("r"), 1, 2);
    for (uint32_t n : {1u, 2u}) {
        auto* image = new CImage;
        for (int l = 0; l < 2; ++l) {
            auto* layer = new CImageLayer;
            for (double scale : {0.8, 1.0, 1.25}) {
                std::vector<uint8_t> src = randomImage(rng, 6 + int(n), 5, 32);
                layer->encodePixels(scale, 0, src.data(), 6 + int(n), 5, 32, 0, 0, 0, 0, 0.0, 2 + 2 * l, true);
            }
            image->addLayer(layer);
        }
        set.setImage(n, image);
    }
    CMemoryWriteBuffer out;
    ASSERT_EQ(set.write(out), nullptr);
    const std::vector<uint8_t> good = bytesOf(out);

    ScopedUiScale one(1.0);
    int succeeded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bad = good;
        const int damage = 1 + int(rng() % 4);
        for (int d = 0; d < damage; ++d) {
            const size_t at = rng() % bad.size();
            switch (rng() % 4) {
            case 0:
                bad[at] ^= uint8_t(1u << (rng() % 8));
                break;
            case 1:
                bad[at] = uint8_t(rng());
                break;
            case 2:
                bad[at] = 0xFF;
                break;
            default:
                bad.resize(at);
                break;
            }
            if (bad.empty())
                break;
        }
        CImageSet back;
        CError error;
        if (round % 2) {
            CMemoryReader reader(bad.data(), int32_t(bad.size()));
            error = back.read(reader);
        } else {
            CopyingReader reader(bad);
            error = back.read(reader);
        }
        succeeded += error == nullptr;
        error.drop();
        for (int32_t n = 0; n < back.slotCount(); ++n) {
            const CImage* image = back.image(uint32_t(n));
            for (int32_t l = 0; image && l < image->layerCount(); ++l) {
                const CImageLayer* layer = image->layer(l);
                if (layer->pixelBytes() == 0)
                    continue;
                std::vector<RefPixel> decoded;
                EXPECT_TRUE(
                    referenceDecode(std::vector<uint8_t>(layer->pixels(), layer->pixels() + layer->pixelBytes()),
                                    layer->bytesPerPixel(), layer->boxWidth(), layer->boxHeight(), decoded))
                    << "round " << round;
            }
        }
    }
    EXPECT_GT(succeeded, 0) << "some damage lands in pixel bytes and reads fine";
}
} // namespace c_image_layer_encode_test
