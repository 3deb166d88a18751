// The raster operations of CLinearBitmap at every processor level the
// machine has write the same bytes: fills, blends and four-byte layers on
// whole bitmaps (rows back to back, one row loop) and on rectangles that
// start off the vector alignment. The plain level's loops are the formulas
// (CRasterKernelsTest), and the plain level's operations are checked against
// the formulas per pixel in CLinearBitmapTest.
#include "../BitmapTestSupport.h"

#include "Other/CImageLayer.h"
#include "Raster/CRasterKernels.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace c_linear_bitmap_levels_test {
namespace {

using namespace brm;
using brm::raster::RasterLevel;

struct LevelGuard {
    ~LevelGuard() { raster::resetRasterLevelForTest(); }
};

// A four-byte layer of 37 × 9 pixels: alphas 0, 1, 254, 255 and random ones
// in turn, so the encoder makes translucent, opaque and transparent runs.
void makeEdgeLayer(CImageLayer& layer, std::mt19937& rng) {
    constexpr int w = 37, h = 9;
    std::vector<uint8_t> picture(size_t(w) * h * 4);
    constexpr uint8_t kAlphas[] = {0, 1, 254, 255, 4, 248, 130};
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = uint8_t(rng());
    for (int p = 0; p < w * h; ++p)
        picture[size_t(p) * 4 + 3] = p % 3 == 0 ? uint8_t(rng()) : kAlphas[(p / 3) % 7];
    layer.encodePixels(1.0, 0, picture.data(), w, h, 32, 0, 0, 0, 0, 0.0, 4, false);
}

TEST(CLinearBitmapLevels, OperationsWriteTheSameBytesAtEveryLevel) {
    LevelGuard guard;
    const CColor ramp = test::makeRamp(1.0);
    const CPixelRect rects[] = {{0, 0, 45, 21}, {1, 2, 43, 17}, {3, 0, 5, 21}, {7, 5, 1, 1}, {0, 20, 45, 1}};
    std::map<int, std::vector<std::vector<uint8_t>>> results;
    for (int32_t l = 0; l <= int32_t(raster::highestRasterLevel()); ++l) {
        ASSERT_TRUE(raster::setRasterLevelForTest(RasterLevel(l)));
        std::mt19937 rng(14);
        CImageLayer layer;
        makeEdgeLayer(layer, rng);
        std::vector<std::vector<uint8_t>>& out = results[l];
        for (const CPixelRect& r : rects) {
            CLinearBitmap target, source;
            ASSERT_EQ(target.resize(45, 21), nullptr);
            ASSERT_EQ(source.resize(45, 21), nullptr);
            test::fillRandom(target, rng);
            test::fillRandom(source, rng);
            // Opacities that give the fill weights 255, 254, 128, 1 and 0.
            for (double opacity : {1.0, 254.0 / 255.0, 0.5, 1.0 / 255.0, 0.001}) {
                target.fillRect(r, ramp, 77, opacity);
                out.push_back(test::bytesOf(target));
            }
            for (double opacity : {0.0, 1.0 / 65536.0, 0.3, 0.5, 0.75, 65534.0 / 65536.0, 1.0}) {
                target.blendRect(source, opacity, r);
                out.push_back(test::bytesOf(target));
            }
            // Full weight, and partial weight (the plain loops at every level).
            for (int x : {-3, 0, 5, 20}) {
                target.drawImage(layer, x, r.y - 1, r, ramp, x == 5 ? 0.75 : 1.0, false);
                out.push_back(test::bytesOf(target));
            }
        }
    }
    for (const auto& [level, bytes] : results)
        EXPECT_TRUE(bytes == results[0]) << "level " << level << " differs from the plain loops";
}

} // namespace
} // namespace c_linear_bitmap_levels_test
