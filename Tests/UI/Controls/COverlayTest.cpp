// The global light and gradient overlays: the light's position in the
// window (the worked case, a light without its image, values that are not
// finite), the gradient strip's row alphas read back through the reference
// decoder, when the strip is rebuilt, heights that give no strip, and the
// gradient's own image set that "image-set" cannot replace.
#include "UI/Pictures/CGlobalTexture.h"
#include "UI/Pictures/CGradient.h"

#include "UI/Pictures/CFrame.h"

#include "FramesTestSupport.h"
#include "../../Other/RunCodingReference.h"
#include "Support/AllocCounter.h"

#include <cmath>
#include <limits>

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
    const Case cases[] = {{1, {0}}, {2, {0, 255}}, {3, {0, 127, 255}}, {4, {0, 127, 255, 127}},
                          {5, {0, 85, 170, 255, 170}}, {6, {0, 85, 170, 255, 170, 85}}};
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
        CErrorList* e = g->handleViewAreaUpdate(r, r);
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
    ASSERT_NO_FATAL_FAILURE(loadImages("is-a", {{1, 3, 180}, {3, 1, 120}, {3, 1, 140}, {1, 3, 160},
                                                {3, 3, 60}, {3, 3, 100}, {3, 3, 40}, {3, 3, 80}}));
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
