// The global light and gradient overlays: the light's position in the
// window (the worked case, a light without its image, values that are not
// finite), a coverage light drawn magnified against the bilinear
// interpolation and the layer formula evaluated here in long double, the
// gradient strip's row alphas read back through the reference decoder, when
// the strip is rebuilt, heights that give no strip, and the gradient's own
// image set that "image-set" cannot replace.
#include "UI/Pictures/CGlobalTexture.h"
#include "UI/Pictures/CGradient.h"

#include "UI/Pictures/CFrame.h"

#include "FramesTestSupport.h"
#include "../../Other/RunCodingReference.h"
#include "Support/AllocCounter.h"

#include <cmath>
#include <limits>
#include <random>

namespace c_overlay_test {
namespace {

using namespace brm;
using namespace brm::test;

// --- Global light -------------------------------------------------------------------------

TEST(GlobalLightShift, NotFiniteValuesLeaveThePositionAndLargeOnesSaturate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CViewPixelPoint p{7, 9};
    EXPECT_FALSE(CGlobalTexture::shiftTowardsLight(p, CAreaRect{nan, 0, 10, 10}, 100, 100, 0.5, 0.5, 0, 0));
    EXPECT_FALSE(CGlobalTexture::shiftTowardsLight(p, CAreaRect{0, 0, 10, 10}, 100, 100, nan, 0.5, 0, 0));
    EXPECT_FALSE(CGlobalTexture::shiftTowardsLight(p, CAreaRect{0, 0, 10, 10}, 100, 100, 0.5, 0.5, 0,
                                                   std::numeric_limits<double>::infinity()));
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 9);
    EXPECT_TRUE(CGlobalTexture::shiftTowardsLight(p, CAreaRect{0, 0, 10, 10}, 1e12, -1e12, 1, 1, 0, 0));
    EXPECT_EQ(p.x, std::numeric_limits<int32_t>::max());
    // Each rounding saturates: 9 − 0 + (−2^31).
    EXPECT_EQ(p.y, std::numeric_limits<int32_t>::min() + 9);
}

class OverlayTest : public FramesFixture {};

TEST_F(OverlayTest, LightIsCentredOnItsPointOfTheWindowWithAQuarterOfThePanelsOffset) {
    auto* light = find<CGlobalTexture>("window.row.panel.light");
    auto* dark = find<CGlobalTexture>("window.row.panel.dark");
    ASSERT_NE(light, nullptr);
    ASSERT_NE(dark, nullptr);
    EXPECT_EQ(light->lightX(), 0.3);
    EXPECT_EQ(light->lightY(), 0.2);
    ASSERT_NO_FATAL_FAILURE(useImages(light, "is-a", {{200, 100, 255}}));
    ASSERT_NO_FATAL_FAILURE(layout(light));
    const CAreaRect panel = find("window.row.panel")->area()->totalRect();
    ASSERT_EQ(panel.x, 40);
    ASSERT_EQ(panel.y, 80);
    ASSERT_EQ(find("window")->area()->totalRect().width, 1000);
    ASSERT_EQ(find("window")->area()->totalRect().height, 600);
    // 1000 × 0.3 − 100 + 40 / 4 = 210; 600 × 0.2 − 50 + 80 / 4 = 90.
    EXPECT_EQ(light->imagePosition().x, 210);
    EXPECT_EQ(light->imagePosition().y, 90);
    // Without an image: the position (0, 0, never aligned) shifted with
    // w = h = 0: 0 − 40 + (300 + 10) = 270, 0 − 80 + (120 + 20) = 60.
    EXPECT_EQ(dark->imagePosition().x, 270);
    EXPECT_EQ(dark->imagePosition().y, 60);
}

// The bilinear interpolation of `grid` at magnified pixel (x, y): sampled
// at ((x + 0.5) / m − 0.5, (y + 0.5) / m − 0.5), 0 outside the grid,
// rounded to the nearest whole value, in long double.
int bilinear(const std::vector<uint8_t>& grid, int width, int height, int m, int64_t x, int64_t y) {
    const long double u = (x + 0.5L) / m - 0.5L, v = (y + 0.5L) / m - 0.5L;
    const long double fu = std::floor(u), fv = std::floor(v);
    auto g = [&](long double i, long double j) -> long double {
        if (i < 0 || j < 0 || i >= width || j >= height)
            return 0.0L;
        return grid[size_t(j) * size_t(width) + size_t(i)];
    };
    const long double tu = u - fu, tv = v - fv;
    const long double value = (1 - tv) * ((1 - tu) * g(fu, fv) + tu * g(fu + 1, fv)) +
                              tv * ((1 - tu) * g(fu, fv + 1) + tu * g(fu + 1, fv + 1));
    return int(std::floor(value + 0.5L));
}

TEST_F(OverlayTest, ACoverageLightIsDrawnMagnifiedAndCentredByItsMagnifiedSize) {
    auto* light = find<CGlobalTexture>("window.row.panel.light");
    ASSERT_NE(light, nullptr);
    // A 20 × 10 light of one coverage byte a pixel (as the build tool makes
    // the shipped one), with coverages the encoder keeps as they are.
    constexpr int kW = 20, kH = 10;
    std::mt19937 rng(5);
    std::vector<uint8_t> grid(kW * kH);
    for (uint8_t& g : grid)
        g = uint8_t(4 + rng() % 245);
    grid[0] = 255;
    grid[1] = 0;
    grid[kW + 5] = 0;
    std::vector<uint8_t> px(grid.size() * 4, 255);
    for (size_t i = 0; i < grid.size(); ++i)
        px[i * 4 + 3] = grid[i];
    CImageSet set;
    auto* layer = new CImageLayer();
    layer->encodePixels(1.0, 0, px.data(), kW, kH, 32, 0, 0, 0, 0, 0.0, 1, true);
    auto* image = new CImage();
    image->addLayer(layer);
    set.setImage(0, image);
    const std::filesystem::path file = library.folder / "light.is";
    ASSERT_NO_FATAL_FAILURE(writeSet(set, file));
    ASSERT_EQ(find<CObject>("is-a")->setAttr(CString("file"), CString(file.c_str()), true), nullptr);
    ASSERT_NO_FATAL_FAILURE(bindImages(light, "is-a"));
    ASSERT_EQ(light->setAttr(CString("draw-opacity"), CString("0.15"), true), nullptr);
    ASSERT_NO_FATAL_FAILURE(layout(light));

    // Drawn 320 × 160: 1000 × 0.3 − 160 + 40 / 4 = 150; 600 × 0.2 − 80 + 80 / 4 = 60.
    constexpr int kLeft = 150, kTop = 60, kM = CGlobalTexture::kMagnification;
    ASSERT_EQ(kM, 16);
    double w = 0, h = 0;
    light->lightSize(w, h);
    EXPECT_EQ(w, kW * kM);
    EXPECT_EQ(h, kH * kM);
    EXPECT_EQ(light->imagePosition().x, kLeft);
    EXPECT_EQ(light->imagePosition().y, kTop);

    // The panel (40 … 240 × 80 … 380) in the sectors it covers, each first
    // filled with a grey: inside it every pixel is the interpolated coverage
    // laid on in shade 255 of "ShadowLight" at weight ⌊32768 × 0.15⌋, outside
    // it nothing changes.
    const CColor* colour = paletteColor("ShadowLight");
    ASSERT_NE(colour, nullptr);
    const Bgr c = rampEntry(*colour, 255);
    const int64_t op = int64_t(std::floor(32768.0 * colour->opacity() * 0.15));
    ASSERT_GT(op, 0);
    auto formula = [&](int64_t d, int64_t to, int64_t a) {
        const long double v = (d * 8388608.0L + (to - d) * a * op) / 8388608.0L;
        return int(std::floor(v));
    };
    int lit = 0;
    CLinearBitmap tile;
    ASSERT_EQ(tile.resize(128, 128), nullptr);
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t column = 0; column < 2; ++column) {
            for (int32_t y = 0; y < 128; ++y)
                for (int32_t x = 0; x < 128; ++x)
                    std::memset(tile.pixels() + size_t(y) * tile.stride() + size_t(x) * 4, 0x30 + (x + y) % 64, 4);
            drawSector(light, tile, column, row);
            for (int32_t y = 0; y < 128; ++y)
                for (int32_t x = 0; x < 128; ++x) {
                    const int64_t X = column * 128 + x, Y = row * 128 + y;
                    const int d = 0x30 + (x + y) % 64;
                    Bgr want{d, d, d};
                    if (X >= 40 && X < 240 && Y >= 80 && Y < 380) {
                        const int a = bilinear(grid, kW, kH, kM, X - kLeft, Y - kTop);
                        want = Bgr{formula(d, c.b, a), formula(d, c.g, a), formula(d, c.r, a)};
                        lit += want != Bgr{d, d, d};
                    }
                    ASSERT_EQ(pixelAt(tile, x, y), want) << "window pixel " << X << ", " << Y;
                }
        }
    EXPECT_GT(lit, 10000) << "the light reaches into the panel";
}

// --- Gradient ------------------------------------------------------------------------------

/// The coverage of each row of the gradient's strip, read back through the
/// reference decoder; every pixel of a row must match its first.
std::vector<int> rowAlphas(const CGradient& g) {
    const CImageLayer* layer = g.gradientLayer();
    std::vector<int> out;
    if (layer == nullptr || layer->pixelBytes() == 0)
        return out;
    EXPECT_EQ(layer->boxWidth(), 32u);
    EXPECT_EQ(layer->bytesPerPixel(), 2u);
    std::vector<uint8_t> block(layer->pixels(), layer->pixels() + layer->pixelBytes());
    std::vector<RefPixel> px;
    EXPECT_TRUE(referenceDecode(block, 2, layer->boxWidth(), layer->boxHeight(), px));
    for (unsigned y = 0; y < layer->boxHeight() && !px.empty(); ++y) {
        const RefPixel first = px[size_t(y) * 32];
        for (unsigned x = 1; x < 32; ++x)
            EXPECT_EQ(px[size_t(y) * 32 + x], first) << "row " << y;
        // Covered pixels are white (shade 255).
        if (first.coverage != 0) {
            EXPECT_EQ(first.b0, 255);
        }
        out.push_back(first.coverage);
    }
    return out;
}

TEST(GradientStrip, RowAlphasRiseToTheMiddleAndFallAgain) {
    struct Case {
        int32_t rows;
        std::vector<int> alphas;
    };
    // half = ⌈n / 2⌉, step = 0xFFFFFFFF / half; row k: acc >> 24.
    const Case cases[] = {{1, {0}},
                          {2, {0, 255}},
                          {3, {0, 127, 255}},
                          {4, {0, 127, 255, 127}},
                          {5, {0, 85, 170, 255, 170}},
                          {6, {0, 85, 170, 255, 170, 85}}};
    for (const Case& c : cases) {
        std::vector<uint8_t> out(size_t(c.rows), 99);
        CGradient::stripAlphas(c.rows, out.data());
        EXPECT_EQ(std::vector<int>(out.begin(), out.end()), c.alphas) << c.rows << " rows";
    }
    // 512 rows: 0 at the top, 255 at row 256, step >> 24 = 0 at the bottom.
    std::vector<uint8_t> big(512);
    CGradient::stripAlphas(512, big.data());
    EXPECT_EQ(big[0], 0);
    EXPECT_EQ(big[256], 255);
    EXPECT_EQ(big[511], uint8_t((0xFFFFFFFFu / 256u) >> 24));
    // No rows: nothing written.
    uint8_t untouched = 99;
    CGradient::stripAlphas(0, &untouched);
    CGradient::stripAlphas(-4, &untouched);
    EXPECT_EQ(untouched, 99);
}

TEST_F(OverlayTest, GradientRebuildsItsStripOnlyWhenTheHeightMovesByTwo) {
    auto* g = find<CGradient>("grad.g");
    ASSERT_NE(g, nullptr);
    // The document's "image-set" was ignored: the view draws its own set.
    ASSERT_NE(g->gradientSet(), nullptr);
    EXPECT_EQ(g->imageSet(), g->gradientSet());
    EXPECT_EQ(g->gradientLayer()->colorSlot(), 0u);
    EXPECT_EQ(g->gradientLayer()->fillShade(), 128);

    // Loaded 600 high: a 512-row strip.
    EXPECT_EQ(g->gradientHeight(), 512);
    EXPECT_EQ(rowAlphas(*g).size(), 512u);

    auto update = [&](double height) {
        const CAreaRect r{0, 0, 40, height};
        CError e = g->handleViewAreaUpdate(r, r);
        EXPECT_EQ(e, nullptr) << errorLines(e)[0];
    };
    update(520);
    EXPECT_EQ(g->gradientHeight(), 512);
    update(300);
    EXPECT_EQ(g->gradientHeight(), 300);
    EXPECT_EQ(rowAlphas(*g).size(), 300u);
    update(100);
    EXPECT_EQ(rowAlphas(*g).size(), 100u);
    update(101);
    EXPECT_EQ(g->gradientHeight(), 100);
    EXPECT_EQ(rowAlphas(*g).size(), 100u);
    update(102);
    EXPECT_EQ(g->gradientHeight(), 102);
    update(4);
    EXPECT_EQ(rowAlphas(*g), (std::vector<int>{0, 127, 255, 127}));
    update(4.6); // rounds to 5: differs by 1, kept
    EXPECT_EQ(rowAlphas(*g).size(), 4u);
    update(7.5); // 8
    update(5);
    EXPECT_EQ(rowAlphas(*g), (std::vector<int>{0, 85, 170, 255, 170}));

    // Not a number after a strip: the empty strip, never zero rows encoded.
    update(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(g->gradientHeight(), 0);
    EXPECT_TRUE(rowAlphas(*g).empty());
    EXPECT_EQ(g->gradientLayer()->boxHeight(), 0u);
    // 1.4 rounds to 1: differs from 0 by less than 2, nothing built.
    update(1.4);
    EXPECT_EQ(g->gradientHeight(), 0);
    EXPECT_TRUE(rowAlphas(*g).empty());
    update(-30);
    EXPECT_TRUE(rowAlphas(*g).empty());
    update(3);
    EXPECT_EQ(rowAlphas(*g), (std::vector<int>{0, 127, 255}));
}

TEST_F(OverlayTest, ImageSetAttributeChangesNothingOnAGradient) {
    auto* g = find<CGradient>("grad.g");
    CImageSet* own = g->gradientSet();
    ASSERT_NO_FATAL_FAILURE(useImages(find("grad"), "is-b", {{4, 4, 10}}));
    EXPECT_EQ(g->setAttr(CString("image-set"), CString("ui.is-b"), true), nullptr);
    EXPECT_EQ(g->imageSet(), own);
    EXPECT_EQ(g->setAttr(CString("image-set"), CString("nowhere"), true), nullptr);
    EXPECT_EQ(g->imageSet(), own);
    // Its compact size is the strip's: 32 by 512.
    EXPECT_EQ(g->handleViewAreaRelayout(), nullptr);
    EXPECT_EQ(g->attributes().getDouble(CString("compact-width")), 32.0);
    EXPECT_EQ(g->attributes().getDouble(CString("compact-height")), 512.0);
}

// --- Drawing without allocation ------------------------------------------------------------

TEST_F(OverlayTest, DrawingAllocatesNothingAfterWarmUp) {
    ASSERT_NO_FATAL_FAILURE(loadImages(
        "is-a", {{1, 3, 180}, {3, 1, 120}, {3, 1, 140}, {1, 3, 160}, {3, 3, 60}, {3, 3, 100}, {3, 3, 40}, {3, 3, 80}}));
    std::vector<CView*> views = {find("half.plain"), find("half.flat"), find("pics.tiled"),
                                 find("window.row.panel.light"), find("grad.g")};
    for (CView* v : views) {
        ASSERT_NE(v, nullptr);
        if (v != find("grad.g")) {
            ASSERT_NO_FATAL_FAILURE(bindImages(v, "is-a"));
        }
        ASSERT_NO_FATAL_FAILURE(layout(v));
        ASSERT_TRUE(v->updateLayout()) << narrow(v->fullName());
    }
    CLinearBitmap tile;
    ASSERT_EQ(tile.resize(128, 128), nullptr);
    auto drawAll = [&] {
        for (CView* v : views)
            for (int32_t row = 0; row < 5; ++row)
                for (int32_t column = 0; column < 3; ++column)
                    drawSector(v, tile, column, row);
    };
    drawAll(); // warm-up: colour tables resolved
    AllocCounter counter;
    drawAll();
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
} // namespace c_overlay_test
