// Buttons in picture mode: the compact size is the image's pixel size over
// the user-interface scale (the layout multiplies it back), and the image
// is drawn at its aligned position in the view's colour.
#include "UI/Controls/CButton.h"

#include "FramesTestSupport.h"

namespace c_button_picture_test {
namespace {

using namespace brm;
using namespace brm::test;

class ButtonPictureTest : public FramesFixture {};

TEST_F(ButtonPictureTest, TheCompactSizeIsTheImageOverTheScale) {
    ASSERT_NO_FATAL_FAILURE(load(1.5));
    auto* b = find<CButton>("btnpic.compact");
    ASSERT_NE(b, nullptr);
    // Image 2 is 20 × 10 pixels; images 0 and 1 are of other sizes.
    ASSERT_NO_FATAL_FAILURE(useImages(b, "is-a", {{4, 4, 255}, {6, 6, 255}, {20, 10, 255}}));
    CViewArea::queueRelayout(b->area()->graph(), b->area());
    ASSERT_NO_FATAL_FAILURE(layout(b));
    EXPECT_NEAR(b->attributes().getDouble(CString("compact-width")), 20.0 / 1.5, 1e-9);
    EXPECT_NEAR(b->attributes().getDouble(CString("compact-height")), 10.0 / 1.5, 1e-9);
    EXPECT_EQ(b->area()->totalRect().width, 20.0);
    EXPECT_EQ(b->area()->totalRect().height, 10.0);
}

TEST_F(ButtonPictureTest, TheImageIsDrawnAtItsAlignedPosition) {
    auto* b = find<CButton>("btnpic.centred");
    ASSERT_NE(b, nullptr);
    ASSERT_NO_FATAL_FAILURE(useImages(b, "is-b", {{4, 4, 255}, {6, 6, 255}, {20, 10, 255}}));
    ASSERT_NO_FATAL_FAILURE(layout(b));
    CLinearBitmap tile;
    ASSERT_EQ(tile.resize(128, 128), nullptr);
    fillBytes(tile, 0x00);
    drawSector(b, tile, 0, 0);
    // The view spans (50, 20)–(90, 50): the image starts (40 − 20) / 2 and
    // (30 − 10) / 2 pixels in, in "Panel" of the Default palette (#3a3f46).
    const Bgr panel{0x46, 0x3f, 0x3a}, none{0, 0, 0};
    for (int32_t y = 15; y < 55; ++y)
        for (int32_t x = 45; x < 95; ++x) {
            const bool inside = x >= 60 && x < 80 && y >= 30 && y < 40;
            ASSERT_EQ(pixelAt(tile, x, y), inside ? panel : none) << "at " << x << ", " << y;
        }
}

} // namespace
} // namespace c_button_picture_test
