// Pictures: the alignment texts, the crop slot and its insets at a UI scale,
// image positions rounded half away from zero, pictures with and without a
// crop slot drawing the same pixels, tiling, and the compact size that
// gives a "compact" picture exactly its image's pixel size at every scale.
#include "UI/Pictures/CPicture.h"

#include "FramesTestSupport.h"

#include <limits>

namespace c_picture_test {
namespace {

using namespace brm;
using namespace brm::test;

// The words are compared whole and with case, so " center" and "RIGHT" fall back to -1, the left
// or top. 0 is the centre and 1 the far side. "center" works on both axes, while "right" moves
// just the horizontal and "bottom" just the vertical.
TEST(PictureAlignment, OnlyTheExactWordsCentreOrMoveToTheFarSide) {
    struct Case {
        const char* text;
        int32_t h, v;
    };
    const Case cases[] = {{"center", 0, 0},  {"Center", -1, -1}, {"right", 1, -1}, {"bottom", -1, 1},
                          {"left", -1, -1},  {"top", -1, -1},    {"", -1, -1},     {" center", -1, -1},
                          {"RIGHT", -1, -1}, {"centre", -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(CPicture::alignmentH(CString(c.text)), c.h) << "'" << c.text << "'";
        EXPECT_EQ(CPicture::alignmentV(CString(c.text)), c.v) << "'" << c.text << "'";
    }
}

// Converting a NaN or an out-of-range double straight to int32_t is undefined in C++, so the
// results are pinned here: 1e300 gives the largest int32_t, minus infinity the smallest, and NaN
// gives 0.
TEST(PictureAlignment, PixelRoundingIsHalfAwayFromZeroAndSaturates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(CPicture::roundPixel(2.5), 3);
    EXPECT_EQ(CPicture::roundPixel(2.4999), 2);
    EXPECT_EQ(CPicture::roundPixel(-2.5), -3);
    EXPECT_EQ(CPicture::roundPixel(1e300), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(CPicture::roundPixel(-inf), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(CPicture::roundPixel(nan), 0);
}

class PictureTest : public FramesFixture {};

TEST_F(PictureTest, ImagesAreAlignedInTheirSlot) {
    struct Case {
        const char* name;
        int32_t h, v;
        int32_t x, y;
    };
    // A 20 × 20 image in a 25 × 25 view: centred 2.5 in, taken to 3; right
    // and bottom 5 in; everything else at the left and top.
    const Case cases[] = {{"center", 0, 0, 3, 3},
                          {"Center", -1, -1, 0, 0},
                          {"right", 1, 1, 5, 5},
                          {"left", -1, -1, 0, 0},
                          {"missing", -1, -1, 0, 0}};
    ASSERT_NO_FATAL_FAILURE(loadImages("is-a", {{20, 20, 200}}));
    // The five pictures share the one set loaded above. They are bound here before any layout
    // below, because the position depends on the image's size as well as on the view's.
    for (const Case& c : cases) {
        CPicture* p = find<CPicture>(std::string("align.") + c.name);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(p->pictureAlignmentH(), c.h) << c.name;
        EXPECT_EQ(p->pictureAlignmentV(), c.v) << c.name;
        ASSERT_NO_FATAL_FAILURE(bindImages(p, "is-a"));
    }
    for (const Case& c : cases) {
        CPicture* p = find<CPicture>(std::string("align.") + c.name);
        ASSERT_NO_FATAL_FAILURE(layout(p));
        EXPECT_EQ(p->imagePosition().x, c.x) << c.name;
        EXPECT_EQ(p->imagePosition().y, c.y) << c.name;
    }
}

TEST_F(PictureTest, WithoutCropAndWithCropZeroTheSamePixelsAreDrawn) {
    CPicture* own = find<CPicture>("pics.nocrop");
    CPicture* main = find<CPicture>("pics.crop0");
    ASSERT_NE(own, nullptr);
    ASSERT_NE(main, nullptr);
    // A missing "crop" gives a slot of its own with zero insets.
    EXPECT_TRUE(own->isCropped());
    EXPECT_EQ(own->pictureSlot(), 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(own->cropInsets()[i], 0.0);
    EXPECT_FALSE(main->isCropped());
    // Slot numbers index drawSlots(). With crop 0 the picture sits in slot 1, the last of its two
    // slots, whereas the picture without "crop" draws in a slot 2 of its own.
    EXPECT_EQ(main->pictureSlot(), 1);
    EXPECT_EQ(main->drawSlots().count(), 2);

    ASSERT_NO_FATAL_FAILURE(useImages(own, "is-a", {{10, 8, 200}}));
    ASSERT_NO_FATAL_FAILURE(bindImages(main, "is-a"));
    ASSERT_NO_FATAL_FAILURE(layout(own));

    const CColor* panel = paletteColor("Panel");
    ASSERT_NE(panel, nullptr);
    CLinearBitmap a, b;
    ASSERT_EQ(a.resize(128, 128), nullptr);
    ASSERT_EQ(b.resize(128, 128), nullptr);
    // The known background makes untouched pixels recognisable, so the byte comparison also covers
    // what lies outside the image.
    fillBytes(a, 0x33);
    fillBytes(b, 0x33);
    drawSector(own, a, 0, 0);
    drawSector(main, b, 0, 0);
    EXPECT_EQ(bytesOf(a), bytesOf(b));
    // Equal bytes alone would also hold if neither picture drew anything. This loop checks the 10
    // × 8 image itself and four pixels past its right and bottom edges, where the background must
    // remain.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 14; ++x)
            EXPECT_EQ(pixelAt(a, x, y), x < 10 && y < 8 ? rampEntry(*panel, 200) : (Bgr{0x33, 0x33, 0x33}))
                << "at " << x << ", " << y;
}

TEST_F(PictureTest, TiledPictureCoversItsWholeSlot) {
    CPicture* p = find<CPicture>("pics.tiled");
    ASSERT_TRUE(p->isTilingX());
    ASSERT_TRUE(p->isTilingY());
    // A width of 3 does not divide the 40-pixel slot: 13 tiles end at 39, and the 14th has room
    // for one column. The height of 2 fits exactly, 15 times in 30.
    ASSERT_NO_FATAL_FAILURE(useImages(p, "is-a", {{3, 2, 90}}));
    ASSERT_NO_FATAL_FAILURE(layout(p));
    const CColor* panel = paletteColor("Panel");
    CLinearBitmap tile;
    ASSERT_EQ(tile.resize(128, 128), nullptr);
    fillBytes(tile, 0x33);
    drawSector(p, tile, 0, 0);
    // The scan goes four pixels past the slot. Without clipping, the 14th tile would also paint
    // columns 40 and 41. The image has one value throughout, so this proves coverage and clipping,
    // not where each tile starts.
    for (int y = 0; y < 34; ++y)
        for (int x = 0; x < 44; ++x)
            EXPECT_EQ(pixelAt(tile, x, y), x < 40 && y < 30 ? rampEntry(*panel, 90) : (Bgr{0x33, 0x33, 0x33}))
                << "at " << x << ", " << y;
}

TEST_F(PictureTest, CropTopAndBottomIsScaledAndNotRounded) {
    ASSERT_NO_FATAL_FAILURE(load(1.5));
    CPicture* p = find<CPicture>("pics.tb2");
    ASSERT_NE(p, nullptr);
    const double* insets = p->cropInsets();
    // Entries 1 and 3 are the vertical insets and 0 and 2 the horizontal ones. The 3.0 is an inset
    // of 2 at scale 1.5.
    EXPECT_EQ(insets[0], 0.0);
    EXPECT_EQ(insets[1], 3.0);
    EXPECT_EQ(insets[2], 0.0);
    EXPECT_EQ(insets[3], 3.0);
    ASSERT_NO_FATAL_FAILURE(layout(p));
    const CAreaRect total = p->area()->totalRect();
    const CAreaRect slot = p->drawSlots()[p->pictureSlot()]->rect;
    EXPECT_EQ(slot.x, total.x);
    // The slot is the total area less the insets: the top one moves y down by 3, and both together
    // take 3 + 3 = 6 from the height. Nothing changes horizontally.
    EXPECT_EQ(slot.y, total.y + 3);
    EXPECT_EQ(slot.width, total.width);
    EXPECT_EQ(slot.height, total.height - 6);
}

TEST_F(PictureTest, CompactPictureTakesItsImagesPixelSizeAtEveryScale) {
    // The UI scale must cancel out. If the image size were scaled like other lengths, 32 × 16
    // would become 40 × 20 at 1.25 and 48 × 24 at 1.5.
    for (double s : {1.0, 1.25, 1.5}) {
        ASSERT_NO_FATAL_FAILURE(load(s));
        CPicture* p = find<CPicture>("compact.p");
        ASSERT_NE(p, nullptr);
        ASSERT_NO_FATAL_FAILURE(useImages(p, "is-a", {{32, 16, 255}}));
        // The compact size comes from the image, so the area is queued again after the images
        // change and before the layout that is measured.
        CViewArea::queueRelayout(p->area()->graph(), p->area());
        ASSERT_NO_FATAL_FAILURE(layout(p));
        EXPECT_EQ(p->area()->totalRect().width, 32.0) << "scale " << s;
        EXPECT_EQ(p->area()->totalRect().height, 16.0) << "scale " << s;
    }
    // No image: 0 by 0.
    CPicture* p = find<CPicture>("compact.p");
    // The document is still the one loaded by the loop's last pass, so this part runs at scale
    // 1.5.
    ASSERT_EQ(p->setAttr(CString("image-set"), CString(""), true), nullptr);
    CViewArea::queueRelayout(p->area()->graph(), p->area());
    ASSERT_NO_FATAL_FAILURE(layout(p));
    EXPECT_EQ(p->area()->totalRect().width, 0.0);
}

} // namespace
} // namespace c_picture_test
