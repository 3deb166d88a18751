// Frames: the nine-piece geometry (borders reduced to fit, empty pieces),
// the pieces drawn pixel by pixel against a model built by hand from the
// piece table, frames that are never ready, the fixed frame over scrolled
// content, the frame colour's opacity with and without
// "is-ignore-color-opacity", and attributes that are read only once.
#include "UI/Pictures/CFrame.h"

#include "FramesTestSupport.h"

#include <cmath>
#include <limits>

namespace c_frame_test {
namespace {

using namespace brm;
using namespace brm::test;

struct Rect {
    double x, y, w, h;
    bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}
Rect rectOf(const CAreaRect& r) { return Rect{r.x, r.y, r.width, r.height}; }

// --- Geometry ----------------------------------------------------------------------------

TEST(FrameGeometry, PiecesAreCutFromTheCornerSizesAndShrunkToFit) {
    struct Case {
        const char* what;
        double width, height;
        double cw[4], ch[4]; // top-left, top-right, bottom-left, bottom-right
        bool ready;
        Rect pieces[9]; // column-major: left column top to bottom, ...
    };
    const Case cases[] = {
        // Left 10 and 6 wide → 10, right 6 and 4 → 6; 16 > 12: both lose 2.
        // The middle column is 0 wide: top edge, centre and bottom edge are
        // empty.
        {"twelve pixels",
         12,
         20,
         {10, 6, 8, 4},
         {5, 5, 5, 5},
         true,
         {{0, 0, 8, 5},
          {0, 5, 8, 10},
          {0, 15, 8, 5},
          {0, 0, 0, 0},
          {0, 0, 0, 0},
          {0, 0, 0, 0},
          {8, 0, 4, 5},
          {8, 5, 4, 10},
          {8, 15, 4, 5}}},
        {"roomy",
         40,
         30,
         {4, 6, 5, 3},
         {2, 3, 4, 1},
         true,
         {{0, 0, 5, 3},
          {0, 3, 5, 23},
          {0, 26, 5, 4},
          {5, 0, 29, 3},
          {5, 3, 29, 23},
          {5, 26, 29, 4},
          {34, 0, 6, 3},
          {34, 3, 6, 23},
          {34, 26, 6, 4}}},
        // Borders are not rounded: 7 + 4 in 10 leaves 6.5 and 3.5.
        {"half pixels",
         10,
         10,
         {7, 4, 7, 4},
         {2, 2, 2, 2},
         true,
         {{0, 0, 6.5, 2},
          {0, 2, 6.5, 6},
          {0, 8, 6.5, 2},
          {0, 0, 0, 0},
          {0, 0, 0, 0},
          {0, 0, 0, 0},
          {6.5, 0, 3.5, 2},
          {6.5, 2, 3.5, 6},
          {6.5, 8, 3.5, 2}}},
        // Left corners 0 wide: the left column is empty, never ready.
        {"no left corner",
         20,
         20,
         {0, 3, 0, 3},
         {3, 3, 3, 3},
         false,
         {{0, 0, 0, 0},
          {0, 0, 0, 0},
          {0, 0, 0, 0},
          {0, 0, 17, 3},
          {0, 3, 17, 14},
          {0, 17, 17, 3},
          {17, 0, 3, 3},
          {17, 3, 3, 14},
          {17, 17, 3, 3}}},
        // Top corners 0 high: the top row is empty, never ready.
        {"no top corner",
         20,
         20,
         {3, 3, 3, 3},
         {0, 0, 4, 4},
         false,
         {{0, 0, 0, 0},
          {0, 0, 3, 16},
          {0, 16, 3, 4},
          {0, 0, 0, 0},
          {3, 0, 14, 16},
          {3, 16, 14, 4},
          {0, 0, 0, 0},
          {17, 0, 3, 16},
          {17, 16, 3, 4}}},
    };
    for (const Case& c : cases) {
        CAreaRect out[9];
        EXPECT_EQ(CFrame::computePieces(c.width, c.height, c.cw, c.ch, out), c.ready) << c.what;
        for (int p = 0; p < 9; ++p)
            EXPECT_EQ(rectOf(out[p]), c.pieces[p]) << c.what << ", piece " << p;
    }
}

TEST(FrameGeometry, TooSmallOrNotFiniteLeavesThePiecesAlone) {
    const double cw[4] = {2, 2, 2, 2}, ch[4] = {2, 2, 2, 2};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double sizes[][2] = {{0.05, 20}, {20, 0.05}, {0.0999, 20}, {nan, 20}, {20, nan}, {inf, 20}, {-5, 20}};
    for (const auto& s : sizes) {
        CAreaRect out[9];
        for (CAreaRect& r : out)
            r = CAreaRect{1, 2, 3, 4};
        EXPECT_FALSE(CFrame::computePieces(s[0], s[1], cw, ch, out)) << s[0] << " x " << s[1];
        for (const CAreaRect& r : out)
            EXPECT_EQ(rectOf(r), (Rect{1, 2, 3, 4}));
    }
    // 0.1 itself is large enough.
    CAreaRect out[9];
    EXPECT_TRUE(CFrame::computePieces(20, 20, cw, ch, out));
}

// --- Frames of the document ----------------------------------------------------------------

class FrameTest : public FramesFixture {
protected:
    /// The piece slot's rectangle, in window pixels.
    static Rect slotRect(CFrame* f, int piece) { return rectOf(f->drawSlots()[f->pieceSlot(piece)]->rect); }
};

TEST_F(FrameTest, BothTagsMakeFramesThatReadTheirAttributesOnce) {
    CFrame* plain = find<CFrame>("half.plain");
    CFrame* shadow = find<CFrame>("half.full");
    CFrame* flat = find<CFrame>("half.flat");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(shadow, nullptr);
    ASSERT_NE(flat, nullptr);
    EXPECT_TRUE(plain->hasBorders());
    EXPECT_FALSE(plain->isIgnoreColorOpacity());
    EXPECT_TRUE(shadow->isIgnoreColorOpacity());
    EXPECT_FALSE(flat->hasBorders());
    // Two own slots, and nine more with borders.
    EXPECT_EQ(plain->drawSlots().count(), 11);
    EXPECT_EQ(flat->drawSlots().count(), 2);
    for (int p = 0; p < 9; ++p)
        EXPECT_EQ(plain->pieceSlot(p), 2 + p);

    // "has-borders" after init changes nothing.
    EXPECT_EQ(flat->setAttr(CString("has-borders"), CString("true"), true), nullptr);
    EXPECT_EQ(flat->setAttr(CString("is-fixed-frame"), CString("true"), true), nullptr);
    EXPECT_FALSE(flat->hasBorders());
    EXPECT_FALSE(flat->isFixedFrame());
    EXPECT_EQ(flat->drawSlots().count(), 2);
    // Without an image set it has no colour: nothing to draw.
    EXPECT_FALSE(flat->updateLayout());
}

TEST_F(FrameTest, TwelvePixelFrameDrawsItsSidesAndSkipsTheEmptyMiddle) {
    CFrame* f = find<CFrame>("narrow.f");
    ASSERT_NE(f, nullptr);
    // Images 0..7: bottom edge, left edge, right edge, top edge, bottom-left,
    // bottom-right, top-left, top-right; each solid in its own shade.
    const std::vector<SolidImage> images = {{1, 5, 180}, {3, 1, 120}, {2, 1, 140}, {1, 5, 160},
                                            {8, 5, 60},  {4, 5, 100}, {10, 5, 40}, {6, 5, 80}};
    ASSERT_NO_FATAL_FAILURE(useImages(f, "is-a", images));
    ASSERT_NO_FATAL_FAILURE(layout(f));
    ASSERT_EQ(rectOf(f->area()->totalRect()), (Rect{0, 0, 12, 20}));
    ASSERT_TRUE(f->updateLayout());
    EXPECT_TRUE(f->isLayoutReady());

    // The slots, by hand: left 8, right 4, rows 5, 10, 5.
    const Rect expected[9] = {{0, 0, 8, 5}, {0, 5, 8, 10}, {0, 15, 8, 5}, {0, 0, 0, 0}, {0, 0, 0, 0},
                              {0, 0, 0, 0}, {8, 0, 4, 5},  {8, 5, 4, 10}, {8, 15, 4, 5}};
    for (int p = 0; p < 9; ++p)
        EXPECT_EQ(slotRect(f, p), expected[p]) << "piece " << p;

    // Image positions: the left column at x 0, the right column's images
    // end at x 12; the bottom row's end at y 20.
    const int imageOf[9] = {6, 1, 4, 3, -1, 0, 7, 2, 5};
    for (int p : {0, 1, 2, 6, 7, 8}) {
        const SolidImage& im = images[size_t(imageOf[p])];
        const int column = p / 3, row = p % 3;
        const int x = column == 2 ? 12 - im.width : int(expected[p].x);
        const int y = row == 2 ? 20 - im.height : int(expected[p].y);
        EXPECT_EQ(f->piecePosition(p).x, x) << "piece " << p;
        EXPECT_EQ(f->piecePosition(p).y, y) << "piece " << p;
    }

    // Pixels: each piece paints its image's shade where the image lies
    // (edges tiled along their side), clipped to its slot; the rest keeps
    // the background.
    const CColor* panel = paletteColor("Panel");
    ASSERT_NE(panel, nullptr);
    CLinearBitmap tile;
    ASSERT_EQ(tile.resize(128, 128), nullptr);
    fillBytes(tile, 0x11);
    drawSector(f, tile, 0, 0);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 16; ++x) {
            Bgr want{0x11, 0x11, 0x11};
            for (int p : {0, 1, 2, 6, 7, 8}) {
                const Rect& s = expected[p];
                if (x < s.x || x >= s.x + s.w || y < s.y || y >= s.y + s.h)
                    continue;
                const SolidImage& im = images[size_t(imageOf[p])];
                const int px = f->piecePosition(p).x, py = f->piecePosition(p).y;
                const bool tileY = p % 3 == 1;
                if (x >= px && x < px + im.width && (tileY || (y >= py && y < py + im.height)))
                    want = rampEntry(*panel, im.shade);
            }
            EXPECT_EQ(pixelAt(tile, x, y), want) << "at " << x << ", " << y;
        }
    }
}

TEST_F(FrameTest, FrameWithoutLeftCornersIsNeverReadyAndDrawsNothing) {
    CFrame* f = find<CFrame>("zero.f");
    ASSERT_NO_FATAL_FAILURE(
        useImages(f, "is-a",
                  {{1, 3, 180}, {3, 1, 120}, {3, 1, 140}, {1, 3, 160}, {0, 0, 0}, {3, 3, 100}, {0, 0, 0}, {3, 3, 80}}));
    ASSERT_NO_FATAL_FAILURE(layout(f));
    EXPECT_FALSE(f->updateLayout());
    CLinearBitmap tile;
    ASSERT_EQ(tile.resize(128, 128), nullptr);
    fillBytes(tile, 0x22);
    const std::vector<uint8_t> before = bytesOf(tile);
    drawSector(f, tile, 0, 0);
    EXPECT_EQ(bytesOf(tile), before);
}

TEST_F(FrameTest, AFrameThatShrinksBelowATenthOfAPixelKeepsItsPieces) {
    CFrame* f = find<CFrame>("zero.f");
    ASSERT_NO_FATAL_FAILURE(useImages(
        f, "is-a",
        {{1, 3, 180}, {3, 1, 120}, {3, 1, 140}, {1, 3, 160}, {3, 3, 60}, {3, 3, 100}, {3, 3, 40}, {3, 3, 80}}));
    ASSERT_NO_FATAL_FAILURE(layout(f));
    ASSERT_TRUE(f->updateLayout());
    Rect before[9];
    for (int p = 0; p < 9; ++p)
        before[p] = slotRect(f, p);
    ASSERT_EQ(before[8], (Rect{37, 27, 3, 3}));

    CView* root = find("zero");
    ASSERT_EQ(root->setAttr(CString("width"), CString("0"), true), nullptr);
    ASSERT_NO_FATAL_FAILURE(layout(f));
    ASSERT_LT(f->area()->totalRect().width, 0.1);
    EXPECT_TRUE(f->isLayoutNeeded());
    EXPECT_FALSE(f->updateLayout());
    for (int p = 0; p < 9; ++p)
        EXPECT_EQ(slotRect(f, p), before[p]) << "piece " << p;
}

TEST_F(FrameTest, FixedFrameStaysOnTheVisiblePartOfScrolledContent) {
    CFrame* f = find<CFrame>("scroll.vp.f");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isFixedFrame());
    ASSERT_NO_FATAL_FAILURE(useImages(
        f, "is-a",
        {{1, 3, 180}, {3, 1, 120}, {3, 1, 140}, {1, 3, 160}, {3, 3, 60}, {3, 3, 100}, {3, 3, 40}, {3, 3, 80}}));
    ASSERT_NO_FATAL_FAILURE(layout(f));
    const CAreaRect total = f->area()->totalRect();
    const CAreaRect clip = f->area()->clipRect();
    // The content is taller than its viewport and scrolled.
    ASSERT_GT(total.height, clip.height);
    ASSERT_NE(total.y, clip.y);
    ASSERT_TRUE(f->updateLayout()) << rectOf(total) << " " << rectOf(clip);
    EXPECT_EQ(slotRect(f, 0), (Rect{clip.x, clip.y, 3, 3}));
    EXPECT_EQ(slotRect(f, 4), (Rect{clip.x + 3, clip.y + 3, clip.width - 6, clip.height - 6}));
    EXPECT_EQ(slotRect(f, 8), (Rect{clip.x + clip.width - 3, clip.y + clip.height - 3, 3, 3}));

    // Scrolling moves the content, not the border.
    CView* vp = find("scroll.vp");
    ASSERT_EQ(vp->setAttr(CString("offset-y"), CString("0.25"), true), nullptr);
    ASSERT_NO_FATAL_FAILURE(layout(f));
    ASSERT_NE(f->area()->totalRect().y, total.y);
    ASSERT_EQ(rectOf(f->area()->clipRect()), rectOf(clip));
    ASSERT_TRUE(f->updateLayout()) << rectOf(f->area()->totalRect()) << " " << rectOf(f->area()->clipRect());
    EXPECT_EQ(slotRect(f, 0), (Rect{clip.x, clip.y, 3, 3}));
    EXPECT_EQ(slotRect(f, 8), (Rect{clip.x + clip.width - 3, clip.y + clip.height - 3, 3, 3}));
}

TEST_F(FrameTest, FrameColourOpacityAndIgnoringIt) {
    // A white frame colour at opacity 0.5 over black.
    CColor* shadow = paletteColor("Shadow");
    ASSERT_NE(shadow, nullptr);
    const CColor saved(*shadow);
    uint8_t* ramps = shadow->makeOwnedRamps();
    std::fill(ramps, ramps + CColor::kRampBytes, uint8_t(255));
    shadow->setOpacity(0.5);

    CFrame* plain = find<CFrame>("half.plain");
    CFrame* full = find<CFrame>("half.full");
    CFrame* flat = find<CFrame>("half.flat");
    const std::vector<SolidImage> images = {{1, 3, 255}, {3, 1, 255}, {3, 1, 255}, {1, 3, 255},
                                            {3, 3, 255}, {3, 3, 255}, {3, 3, 255}, {3, 3, 255}};
    ASSERT_NO_FATAL_FAILURE(loadImages("is-a", images));
    for (CFrame* f : {plain, full, flat})
        ASSERT_NO_FATAL_FAILURE(bindImages(f, "is-a"));
    ASSERT_NO_FATAL_FAILURE(layout(plain));

    for (CFrame* f : {plain, full, flat}) {
        ASSERT_TRUE(f->updateLayout());
        CLinearBitmap tile;
        ASSERT_EQ(tile.resize(128, 128), nullptr);
        fillBytes(tile, 0);
        drawSector(f, tile, 0, 0);
        // Centre (the whole view without borders): a = round(255 × 0.5) = 128,
        // (0 × 256 + 255 × 128 − 0) >> 8 = 127.
        EXPECT_EQ(pixelAt(tile, 20, 15), (Bgr{127, 127, 127})) << narrow(f->fullName());
        EXPECT_EQ(pixelAt(tile, 40, 15), (Bgr{0, 0, 0})) << "outside";
        const Bgr corner = pixelAt(tile, 1, 1);
        const Bgr edge = pixelAt(tile, 20, 1);
        if (f == full) {
            // Full strength: exactly the ramp entry.
            EXPECT_EQ(corner, (Bgr{255, 255, 255}));
            EXPECT_EQ(edge, (Bgr{255, 255, 255}));
        } else if (f == plain) {
            // Half strength: neither the background nor the colour.
            EXPECT_GT(corner.b, 100);
            EXPECT_LT(corner.b, 160);
            EXPECT_EQ(edge, corner);
        } else {
            EXPECT_EQ(corner, (Bgr{127, 127, 127}));
        }
    }
    *shadow = saved;
}

} // namespace
} // namespace c_frame_test
