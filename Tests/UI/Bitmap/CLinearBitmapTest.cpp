// Linear bitmaps, their window form and the raster operations. Expected
// pixels come from the operations' integer formulas applied here, per pixel
// and per channel in 64-bit arithmetic, to the unencoded source image of a
// layer (classified as the run-coding encoder documents: coverage below 4
// transparent, above 248 opaque), never from the code's own output.
#include "../BitmapTestSupport.h"

#include "Other/CImageLayer.h"
#include "Other/DataSetTestSupport.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/HiddenWindow.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Bitmap/CLinearBitmapDC.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace c_linear_bitmap_test {
namespace {

using namespace brm;
using brm::test::bytesOf;
using brm::test::entryBgr;
using brm::test::fillBytes;
using brm::test::fillRandom;
using brm::test::floorShift;
using brm::test::makeRamp;
using brm::test::takeLines;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The stride is in bytes and a pixel takes four, so channel c of pixel (x, y) lies at y * stride +
// x * 4 + c. Nothing checks the range: callers must keep to a bitmap that isn't empty and to
// channels 0 to 3.
uint8_t& px(CLinearBitmap& b, int x, int y, int c) { return b.pixels()[y * b.stride() + x * 4 + c]; }

// The part of a rectangle inside a w × h area, as half-open bounds.
struct Bounds {
    // x1 and y1 lie just past the last column and row. Bounds whose end is at or before their
    // start hold no pixel, so an empty cut needs no flag of its own.
    int64_t x0, y0, x1, y1;
    bool has(int64_t x, int64_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
// Works in 64 bits because x plus width can pass the int range, as with INT32_MAX + INT32_MAX in
// the cut test. A negative size counts as 0. For {-10, 2, 5, 2} the columns run from 0 to -5, so
// has() is false everywhere.
Bounds inside(const CPixelRect& r, int64_t w, int64_t h) {
    const int64_t rw = std::max<int64_t>(r.width, 0), rh = std::max<int64_t>(r.height, 0);
    return Bounds{std::max<int64_t>(r.x, 0), std::max<int64_t>(r.y, 0), std::min<int64_t>(r.x + rw, w),
                  std::min<int64_t>(r.y + rh, h)};
}

// The comparison is written so that NaN fails it and gives 0, the same as a negative value. A
// plain min and max pair could let NaN through.
double clamp01(double v) { return v > 0 ? std::min(v, 1.0) : 0.0; }

// --- The two forms ---------------------------------------------------------------

TEST(CLinearBitmap, ResizeSizesEmptiesAndKeepsTheSameSize) {
    CLinearBitmap plain;
    CLinearBitmapDC window;
    // Both forms run through the base pointer, so the same expectations hold for the plain and the
    // window bitmap.
    for (CLinearBitmap* b : std::initializer_list<CLinearBitmap*>{&plain, &window}) {
        ASSERT_EQ(b->resize(200, 100), nullptr);
        EXPECT_EQ(b->stride(), 800);
        EXPECT_EQ(b->width(), 200u);
        EXPECT_EQ(b->height(), 100u);
        std::mt19937 rng(7);
        fillRandom(*b, rng);
        const std::vector<uint8_t> before = bytesOf(*b);
        // The address is kept as well as the bytes: a resize to the same size must not move the
        // pixels, so pointers taken earlier stay usable.
        const uint8_t* where = b->pixels();
        ASSERT_EQ(b->resize(200, 100), nullptr);
        EXPECT_EQ(b->pixels(), where);
        EXPECT_EQ(bytesOf(*b), before) << "the same size keeps the bytes";

        // One zero side is enough to empty the bitmap, and the other side isn't remembered: after
        // 0 × 50 the height reads 0, not 50.
        ASSERT_EQ(b->resize(0, 50), nullptr);
        EXPECT_EQ(b->pixels(), nullptr);
        EXPECT_EQ(b->width(), 0u);
        EXPECT_EQ(b->height(), 0u);
        EXPECT_EQ(b->stride(), 0);
    }
}

TEST(CLinearBitmap, TheWindowFormReportsAFailedAllocationAndStaysEmpty) {
    CLinearBitmapDC b;
    // The bitmap must hold pixels before the failure, so the test can show that a failed resize
    // also gives up the old 10 × 10 image instead of keeping it.
    ASSERT_EQ(b.resize(10, 10), nullptr);
    CLinearBitmapDC::failNextAllocation();
    EXPECT_EQ(takeLines(b.resize(200, 100)),
              (std::vector<std::string>{"CreateDIBSection() error 12 (width=200, height=100).",
                                        "Sources/UI/CLinearBitmapDC( 70 )"}));
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(b.width(), 0u);
    EXPECT_EQ(b.stride(), 0);
    // The next request is served again.
    EXPECT_EQ(b.resize(200, 100), nullptr);
    EXPECT_FALSE(b.isEmpty());
}

TEST(CLinearBitmap, SizesBeyondTheLimitsAreRefused) {
    struct Case {
        uint32_t w, h;
    };
    // 70,000 a side; 16,384 × 4,097 × 4 bytes is just over 256 MiB; a size
    // whose 32-bit byte count would wrap.
    const Case cases[] = {{70000, 10}, {10, 70000}, {16384, 4097}, {65536, 16384}};
    // In the last case 65,536 × 16,384 × 4 is exactly 2^32, which would become 0 in 32-bit
    // arithmetic and look like a tiny request. The third case passes 268,435,456 bytes by 65,536.
    for (const Case& c : cases) {
        CLinearBitmap plain;
        // The plain form refuses without an error: resize still returns nullptr and the bitmap is
        // just empty. Code that needs pixels has to ask isEmpty(), while the window form also
        // returns the error text.
        ASSERT_EQ(plain.resize(c.w, c.h), nullptr);
        EXPECT_TRUE(plain.isEmpty());
        EXPECT_EQ(plain.width(), 0u);
        CLinearBitmapDC window;
        const std::string text =
            "CreateDIBSection() error 12 (width=" + std::to_string(c.w) + ", height=" + std::to_string(c.h) + ").";
        EXPECT_EQ(takeLines(window.resize(c.w, c.h)),
                  (std::vector<std::string>{text, "Sources/UI/CLinearBitmapDC( 70 )"}));
        EXPECT_TRUE(window.isEmpty());
    }
    // The largest sizes inside the limits are accepted.
    CLinearBitmap big;
    // 16,384 × 4,096 × 4 is exactly 256 MiB, so the byte limit itself is still allowed.
    ASSERT_EQ(big.resize(16384, 4096), nullptr);
    EXPECT_EQ(big.stride(), 65536);
}

// A window of the Offscreen system whose paint blits one bitmap.
class CLinearBitmapBlitTest : public ::testing::Test {
protected:
    platform::OffscreenWindowSystem screen;
    // The window procedure is a static function with no access to the fixture, so the bitmap to
    // paint reaches it through this static pointer. The tests set it before the window is opened
    // and painted; null means that paint draws nothing.
    static inline const CLinearBitmapDC* s_bitmap = nullptr;

    // Paint messages carry their surface in lParam, and the blit goes to its origin. Other
    // messages are answered with 0 and have no effect.
    static int64_t procedure(platform::DispatchHandle, uint32_t message, uint64_t, uint64_t lParam) {
        if (message == platform::kMessagePaint && s_bitmap)
            s_bitmap->blit(*platform::paintMessage(lParam).surface, 0, 0);
        return 0;
    }
    // The offscreen system has to be installed before the class is registered. Each test of the
    // fixture registers the same class name, so "already exists" is an accepted answer.
    void SetUp() override {
        platform::setWindowSystem(&screen);
        const int r = platform::registerWindowClass("Bitmap Test UIWindow", procedure);
        ASSERT_TRUE(r == 0 || r == platform::kErrorClassAlreadyExists);
        platform::Dispatcher::current().pump();
    }
    // The bitmap is local to the test body and the window system is a member of the fixture, so
    // both global pointers are cleared here, before the fixture is destroyed.
    void TearDown() override {
        s_bitmap = nullptr;
        platform::setWindowSystem(nullptr);
    }
    // The window stands at (30, 20) rather than at the origin, so screen and window coordinates
    // differ. Callers pump the screen after this and then read the painted image.
    platform::WindowHandle open(int w, int h) {
        platform::WindowParams p;
        p.className = "Bitmap Test UIWindow";
        p.x = 30;
        p.y = 20;
        p.width = w;
        p.height = h;
        platform::WindowHandle handle = 0;
        EXPECT_EQ(screen.createWindow(p, handle), 0);
        screen.show(handle, false);
        return handle;
    }
};

TEST_F(CLinearBitmapBlitTest, BlitPutsTheTopLeftPixelAtTheWindowsTopLeft) {
    CLinearBitmapDC b;
    ASSERT_EQ(b.resize(200, 100), nullptr);
    // The pattern changes with column, row and channel, so a flipped, shifted or channel-swapped
    // blit shows. Byte 0 of the top-left pixel is 0, while that of the bottom-left pixel is 99 * 5
    // = 495, stored as 239.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            for (int c = 0; c < 4; ++c)
                px(b, x, y, c) = uint8_t(x * 3 + y * 5 + c * 11);
    s_bitmap = &b;
    const platform::WindowHandle w = open(200, 100);
    screen.pump();
    platform::OffscreenWindowSystem::Image image;
    ASSERT_TRUE(screen.image(w, image));
    ASSERT_EQ(image.width, 200);
    ASSERT_EQ(image.height, 100);
    EXPECT_EQ(image.pixels, bytesOf(b));
    EXPECT_EQ(image.pixels[0], px(b, 0, 0, 0));
}

TEST_F(CLinearBitmapBlitTest, BlitOfAnEmptyBitmapDrawsNothing) {
    CLinearBitmapDC b;
    s_bitmap = &b;
    const platform::WindowHandle w = open(40, 30);
    // The log is cleared after the window is opened and before the pump, so the calls searched
    // below are those made while the paint is served.
    screen.clearCalls();
    screen.pump();
    for (const std::string& call : screen.calls())
        EXPECT_EQ(call.find("blit"), std::string::npos) << call;
    platform::OffscreenWindowSystem::Image image;
    ASSERT_TRUE(screen.image(w, image));
    EXPECT_EQ(image.pixels, std::vector<uint8_t>(40 * 30 * 4, 0));
}

// --- Fills ------------------------------------------------------------------------

// The fill formula of one channel with weight a.
int fillChannel(int d, int c, int a) { return a == 255 ? c : int((int64_t(d) * 256 + c * a - d * a) >> 8); }

// Each case fills a rectangle that leaves a border of one pixel, so the test checks the weight,
// the untouched surroundings and the fourth byte, which a fill leaves alone.
TEST(CLinearBitmapRaster, FillWeightsFollowTheEightBitFormula) {
    struct Case {
        double opacity, alpha;
        int weight; // 255 × opacity × alpha, halves away from zero
    };
    // 0.5 gives 127.5 and so 128; 0.25 × 0.5 gives 31.875 and so 32; 1/511 gives 0.499 and so 0,
    // just short of the half that would round up. NaN in either factor counts as 0, and values
    // outside 0 to 1 are clamped.
    const Case cases[] = {{1.0, 1.0, 255}, {0.5, 1.0, 128}, {0.25, 0.5, 32}, {0.3, 0.7, 54}, {1.0 / 511, 1.0, 0},
                          {0.0, 1.0, 0},   {kNaN, 1.0, 0},  {2.0, 1.0, 255}, {-1.0, 1.0, 0}, {1.0, kNaN, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "opacity " << k.opacity << " alpha " << k.alpha);
        const CColor ramp = makeRamp(k.alpha);
        CLinearBitmap b;
        ASSERT_EQ(b.resize(6, 5), nullptr);
        std::mt19937 rng(3);
        fillRandom(b, rng);
        CLinearBitmap before;
        before.copyFrom(b);
        const CPixelRect rect{1, 1, 4, 3};
        b.fillRect(rect, ramp, 77, k.opacity);
        int c[3];
        entryBgr(ramp, 77, c);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    const int d = px(before, x, y, ch);
                    // Weight 255 has its own branch in fillChannel because the formula divides by
                    // 256: white over black at 255 would give 65025 >> 8 = 254 instead of 255.
                    // Weight 0 leaves the pixel as it was.
                    const bool in = rect.contains(x, y) && ch < 3 && k.weight > 0;
                    ASSERT_EQ(px(b, x, y, ch), in ? fillChannel(d, c[ch], k.weight) : d) << x << "," << y << "," << ch;
                }
    }
    // White over black at weight 128 gives 127.
    CColor white = makeRamp(1.0);
    // The owned ramps are three tables of 256 entries back to back, so entry 0 of each is at 0,
    // 256 and 512. The result below is 255 * 128 >> 8 = 32640 >> 8 = 127, because the fill cuts
    // the fraction off.
    white.makeOwnedRamps()[0] = white.makeOwnedRamps()[256] = white.makeOwnedRamps()[512] = 255;
    CLinearBitmap b;
    ASSERT_EQ(b.resize(1, 1), nullptr);
    fillBytes(b, 0);
    b.fillRect(CPixelRect{0, 0, 1, 1}, white, 0, 0.5);
    EXPECT_EQ(bytesOf(b), (std::vector<uint8_t>{127, 127, 127, 0}));
}

TEST(CLinearBitmapRaster, RectanglesOutsideTheBitmapAreCut) {
    // Every operation, with rectangles half or wholly outside and negative
    // sizes, against a reference that cuts them to the bitmap; ASan watches
    // the memory around the pixels.
    const CPixelRect rects[] = {{-3, -2, 6, 5},
                                {5, 4, 100, 100},
                                {-10, 2, 5, 2},
                                {2, 2, -4, 3},
                                {1, 1, 3, -1},
                                {20, 20, 4, 4},
                                {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                                {INT32_MAX, 0, INT32_MAX, 7},
                                {0, 0, 7, 6}};
    const CColor ramp = makeRamp(1.0);
    std::mt19937 rng(11);
    // The four operations run in turn on the same bitmap, so `before` is taken again ahead of each
    // one. Otherwise a pixel outside the rectangle would be compared with a state from before the
    // previous operation.
    for (const CPixelRect& r : rects) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.width << "x" << r.height);
        CLinearBitmap b, source, before;
        ASSERT_EQ(b.resize(7, 6), nullptr);
        ASSERT_EQ(source.resize(7, 6), nullptr);
        fillRandom(b, rng);
        fillRandom(source, rng);
        before.copyFrom(b);
        const Bounds in = inside(r, 7, 6);
        int c[3];
        entryBgr(ramp, 255, c);

        b.fillRect(r, ramp, 300, 1.0); // entry 300 is entry 255
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_EQ(px(b, x, y, ch), in.has(x, y) && ch < 3 ? c[ch] : px(before, x, y, ch));

        before.copyFrom(b);
        b.xorRect(r, 1, 2, 4, 8);
        // The masks are passed in the reverse of the memory order: the last argument, 8, goes to
        // byte 0 of a pixel and the first, 1, to byte 3. Unlike a fill, the XOR changes the fourth
        // byte too.
        const uint8_t masks[4] = {8, 4, 2, 1};
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_EQ(px(b, x, y, ch), px(before, x, y, ch) ^ (in.has(x, y) ? masks[ch] : 0));

        before.copyFrom(b);
        // The source has the target's size, so the copy keeps the pixels outside the rectangle.
        // With different sizes the target would be made again first, as CopiesTakeTheSourcesSize
        // shows.
        b.copyRect(source, r);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_EQ(px(b, x, y, ch), in.has(x, y) ? px(source, x, y, ch) : px(before, x, y, ch));

        // After the copy the rectangle already equals the source, and blending equal bytes changes
        // nothing. New random bytes make the blend visible.
        fillRandom(b, rng);
        before.copyFrom(b);
        b.blendRect(source, 0.25, r);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    const int64_t d = px(before, x, y, ch), s = px(source, x, y, ch);
                    // 16384 is 0.25 in units of 1/65536, and 32768 adds the half that rounds. For
                    // d = 100 and s = 200 the sum is 8224768, which is 125.5 × 65536, so the shift
                    // gives 125.
                    const int64_t want = in.has(x, y) ? (d * 65536 + (s - d) * 16384 + 32768) >> 16 : d;
                    ASSERT_EQ(px(b, x, y, ch), want);
                }
    }
}

// --- Copies, XOR and blends --------------------------------------------------------

TEST(CLinearBitmapRaster, CopiesTakeTheSourcesSize) {
    CLinearBitmap source;
    ASSERT_EQ(source.resize(9, 7), nullptr);
    std::mt19937 rng(5);
    fillRandom(source, rng);

    CLinearBitmap plain;
    plain.copyFrom(source);
    EXPECT_EQ(bytesOf(plain), bytesOf(source));

    // A window-form target of another size is made again at the source's
    // size, then only the rectangle is copied.
    CLinearBitmapDC window;
    ASSERT_EQ(window.resize(3, 3), nullptr);
    window.copyRect(source, CPixelRect{2, 1, 4, 5});
    ASSERT_EQ(window.width(), 9u);
    ASSERT_EQ(window.height(), 7u);
    EXPECT_EQ(window.stride(), 36);
    // The comparison covers the copied rectangle alone, columns 2 to 5 and rows 1 to 5. What the
    // rest of the remade bitmap holds isn't checked here.
    for (int y = 1; y < 6; ++y)
        for (int x = 2; x < 6; ++x)
            for (int ch = 0; ch < 4; ++ch)
                ASSERT_EQ(px(window, x, y, ch), px(source, x, y, ch));

    // A failed resize of the target leaves it empty and copies nothing.
    CLinearBitmapDC::failNextAllocation();
    CLinearBitmap other;
    // The size must differ from the window's 9 × 7. A copy between equal sizes would need no new
    // allocation and would not meet the failure set up above.
    ASSERT_EQ(other.resize(4, 4), nullptr);
    window.copyFrom(other);
    EXPECT_TRUE(window.isEmpty());

    // An empty source empties the target.
    CLinearBitmap empty;
    plain.copyFrom(empty);
    EXPECT_TRUE(plain.isEmpty());
}

TEST(CLinearBitmapRaster, XorTwiceRestores) {
    CLinearBitmap b;
    ASSERT_EQ(b.resize(5, 4), nullptr);
    std::mt19937 rng(9);
    fillRandom(b, rng);
    const std::vector<uint8_t> before = bytesOf(b);
    b.xorRect(CPixelRect{0, 0, 5, 4}, 255, 255, 255, 64);
    // Pixel (2, 2) starts at byte (2 * 5 + 2) * 4 = 48 of the packed bytes. Its byte 0 takes the
    // last mask, 64, and its byte 3 the first, 255.
    EXPECT_EQ(px(b, 2, 2, 0), before[(2 * 5 + 2) * 4] ^ 64);
    EXPECT_EQ(px(b, 2, 2, 3), before[(2 * 5 + 2) * 4 + 3] ^ 255);
    b.xorRect(CPixelRect{0, 0, 5, 4}, 255, 255, 255, 64);
    EXPECT_EQ(bytesOf(b), before);
}

TEST(CLinearBitmapRaster, BlendIsTheRoundedWeightedMeanOfAllFourBytes) {
    CLinearBitmap zero, full;
    ASSERT_EQ(zero.resize(3, 2), nullptr);
    ASSERT_EQ(full.resize(3, 2), nullptr);
    fillBytes(zero, 0);
    fillBytes(full, 255);
    // 0 and 255 at half weight give (255 * 32768 + 32768) >> 16 = 128, where the fill formula
    // gives 127 for the same colours: the blend rounds, the fill cuts. All 24 bytes change, the
    // fourth of each pixel included.
    zero.blendRect(full, 0.5, CPixelRect{0, 0, 3, 2});
    EXPECT_EQ(bytesOf(zero), std::vector<uint8_t>(24, 128));

    // Another size: nothing happens.
    CLinearBitmap small;
    ASSERT_EQ(small.resize(2, 2), nullptr);
    fillBytes(small, 9);
    // Here the target is 2 × 2 and the source 3 × 2. Unlike copyRect, blendRect doesn't resize its
    // target, so the call leaves it as it is.
    small.blendRect(full, 0.5, CPixelRect{0, 0, 2, 2});
    EXPECT_EQ(bytesOf(small), std::vector<uint8_t>(16, 9));

    // Random bytes at several opacities, NaN and out-of-range ones included.
    const double opacities[] = {0.0, 1.0, 0.3, 0.77777, 1e-6, kNaN, 3.0, -0.5, 0.99999, 0.99997, 0.5 + 1e-9};
    std::mt19937 rng(13);
    for (double o : opacities) {
        CLinearBitmap d, s, before;
        ASSERT_EQ(d.resize(13, 3), nullptr);
        ASSERT_EQ(s.resize(13, 3), nullptr);
        fillRandom(d, rng);
        fillRandom(s, rng);
        before.copyFrom(d);
        d.blendRect(s, o, CPixelRect{0, 0, 13, 3});
        // The weight is rounded to 1/65536 steps after clamping: 1e-6 becomes 0, 0.99997 becomes
        // 65534, 0.99999 becomes 65535 and 0.5 + 1e-9 becomes 32768. So the opacities also cover
        // the steps right below full weight.
        const int64_t w = std::llround(clamp01(o) * 65536);
        for (size_t i = 0; i < 13 * 3 * 4; ++i) {
            const int64_t dv = before.pixels()[i], sv = s.pixels()[i];
            ASSERT_EQ(d.pixels()[i], (dv * 65536 + (sv - dv) * w + 32768) >> 16) << "opacity " << o;
        }
    }
}

// --- Image layers ------------------------------------------------------------------

// An unencoded layer: 32-bit source pixels (b0, b1, b2, coverage) and where
// its box sits in its frame.
struct SourceLayer {
    // The source pixels are 32 bits wide whatever bpp says; bpp picks how many bytes a pixel keeps
    // in the encoded layer, and with that where its colour comes from. left and top are added to
    // the draw position.
    int w = 0, h = 0, left = 0, top = 0, bpp = 4;
    std::vector<uint8_t> pixels;
    uint8_t* at(int x, int y) { return &pixels[(size_t(y) * w + x) * 4]; }
};

// The 32 is the depth of the source pixels and stays fixed, while s.bpp sets the encoded form. So
// one source image can be encoded with 1, 2 or 4 bytes a pixel.
void encode(const SourceLayer& s, CImageLayer& layer) {
    layer.encodePixels(1.0, 0, s.pixels.data(), s.w, s.h, 32, s.left, s.top, 0, 0, 0.0, s.bpp, false);
}

// Draws the source layer into `b` by the formulas: what drawImage must give.
void referenceDraw(CLinearBitmap& b, const SourceLayer& s, int x, int y, const CPixelRect& clip, const CColor& ramp,
                   double opacity, bool ignoreOpacity) {
    const Bounds c = inside(clip, b.width(), b.height());
    // The ramp's opacity and the call's opacity are clamped separately, then multiplied into a
    // weight where 32768 is full. From 32640 on, which is 255/256 of full, the weight counts as
    // full, and ignoreOpacity sets both opacities aside.
    const int64_t op = int64_t(std::floor(32768.0 * clamp01(ramp.opacity()) * clamp01(opacity)));
    const bool full = ignoreOpacity || op >= 32640;
    for (int j = 0; j < s.h; ++j)
        for (int i = 0; i < s.w; ++i) {
            const int64_t bx = int64_t(x) + s.left + i, by = int64_t(y) + s.top + j;
            if (!c.has(bx, by))
                continue;
            const uint8_t* p = &s.pixels[(size_t(j) * s.w + i) * 4];
            const int cov = p[3];
            // Coverage below 4 counts as transparent, so the pixel is skipped even when the
            // opacity is ignored.
            if (cov < 4)
                continue;
            int col[3];
            if (s.bpp == 4) {
                col[0] = p[0];
                col[1] = p[1];
                col[2] = p[2];
            } else {
                // With one byte a pixel the colour is ramp entry 255 for the whole layer; with two
                // it is the entry named by the pixel's first byte.
                entryBgr(ramp, s.bpp == 1 ? 255 : p[0], col);
            }
            for (int ch = 0; ch < 3; ++ch) {
                const int64_t d = px(b, int(bx), int(by), ch);
                int64_t v;
                // Coverage above 248 drops out of the formula, so 249 draws like 255. Each factor
                // in use adds its own bits to the shift: 8 for coverage, 15 for opacity, 23 for
                // both. The shift comes last, so the result is rounded down once and not once per
                // factor.
                if (cov > 248)
                    v = full ? col[ch] : floorShift(d * 32768 + (col[ch] - d) * op, 15);
                else
                    v = full ? floorShift(d * 256 + (col[ch] - d) * cov, 8)
                             : floorShift(d * 8388608 + (col[ch] - d) * cov * op, 23);
                // Three channels are written; the fourth byte of the bitmap stays as it was. The
                // reference changes `b` in place, so it must start from the same bytes as the
                // bitmap under test.
                px(b, int(bx), int(by), ch) = uint8_t(v);
            }
        }
}

TEST(CLinearBitmapRaster, LayerWeightsAtNearFullAndPartialOpacity) {
    // One translucent and one opaque pixel of 4 bytes a pixel over grey.
    SourceLayer s;
    s.w = 2;
    s.h = 1;
    s.pixels = {200, 10, 60, 100, 30, 220, 90, 255};
    CImageLayer layer;
    encode(s, layer);
    const CColor ramp = makeRamp(1.0);
    struct Case {
        double opacity;
        int64_t op;
        bool full;
    };
    // The last two cases sit on either side of the 32640 limit: 0.9961 gives 32640 and draws at
    // full weight, 0.9960 gives 32636 and doesn't.
    const Case cases[] = {{0.997, 32669, true}, {0.99, 32440, false}, {0.9961, 32640, true}, {0.9960, 32636, false}};
    for (const Case& k : cases) {
        // Checks the table's own weights first, so a wrong entry fails here and not as a pixel
        // difference.
        ASSERT_EQ(int64_t(std::floor(32768.0 * k.opacity)), k.op);
        CLinearBitmap b;
        ASSERT_EQ(b.resize(2, 1), nullptr);
        fillBytes(b, 128);
        b.drawImage(layer, 0, 0, CPixelRect{0, 0, 2, 1}, ramp, k.opacity, false);
        const int tc[3] = {200, 10, 60}, oc[3] = {30, 220, 90};
        for (int ch = 0; ch < 3; ++ch) {
            // For the first channel, 200 over 128 at coverage 100, full weight gives (32768 +
            // 7200) >> 8 = 156. At opacity 0.99 the weight 32440 brings it down to 155.
            const int64_t t = k.full ? (128 * 256 + (tc[ch] - 128) * 100) >> 8
                                     : floorShift(128 * 8388608LL + (tc[ch] - 128) * 100 * k.op, 23);
            const int64_t o = k.full ? oc[ch] : floorShift(128 * 32768LL + (oc[ch] - 128) * k.op, 15);
            EXPECT_EQ(px(b, 0, 0, ch), t) << "opacity " << k.opacity << " channel " << ch;
            EXPECT_EQ(px(b, 1, 0, ch), o) << "opacity " << k.opacity << " channel " << ch;
        }
        EXPECT_EQ(px(b, 0, 0, 3), 128);
        EXPECT_EQ(px(b, 1, 0, 3), 128);
    }
}

TEST(CLinearBitmapRaster, LayerColoursBytesPerPixelAndClippedRuns) {
    const CColor ramp = makeRamp(1.0);
    // One byte a pixel: entry 255 whatever the pixel's alpha; two: the
    // pixel's entry; four: its own bytes.
    for (int bpp : {1, 2, 4}) {
        SourceLayer s;
        s.w = 3;
        s.h = 1;
        s.bpp = bpp;
        // The first bytes 40, 41 and 42 serve as ramp entries with two bytes a pixel and as colour
        // bytes with four. Coverage 255 makes all three pixels opaque, so the expected colour
        // appears unmixed.
        s.pixels = {40, 1, 2, 255, 41, 3, 4, 255, 42, 5, 6, 255};
        CImageLayer layer;
        encode(s, layer);
        CLinearBitmap b;
        ASSERT_EQ(b.resize(3, 1), nullptr);
        fillBytes(b, 0);
        b.drawImage(layer, 0, 0, CPixelRect{0, 0, 3, 1}, ramp, 1.0, false);
        for (int i = 0; i < 3; ++i) {
            int want[3];
            if (bpp == 4) {
                want[0] = 40 + i;
                want[1] = 1 + 2 * i;
                want[2] = 2 + 2 * i;
            } else {
                entryBgr(ramp, bpp == 1 ? 255 : 40 + i, want);
            }
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(px(b, i, 0, ch), want[ch]) << bpp << " bytes, pixel " << i;
        }
    }

    // A run of 40 opaque pixels (a two-byte header) starting left of the clip
    // is cut, not shifted: bitmap column k shows source column k − x.
    SourceLayer s;
    s.w = 40;
    s.h = 3;
    s.pixels.assign(40 * 3 * 4, 0); // row 1 stays transparent: row offset 0
    // Byte 0 holds column * 5, at most 195, so it doesn't wrap and each column has its own value.
    // A run that was shifted instead of cut would show the wrong column.
    for (int i = 0; i < 40; ++i)
        for (int row : {0, 2}) {
            uint8_t* p = s.at(i, row);
            p[0] = uint8_t(i * 5);
            p[1] = uint8_t(i);
            p[2] = uint8_t(255 - i);
            p[3] = 255;
        }
    CImageLayer layer;
    encode(s, layer);
    const uint8_t* data = layer.pixels();
    // Puts row 1's offset together from four bytes, lowest first. The check makes sure the draw
    // below really meets a row without data.
    ASSERT_EQ(data[6] | data[7] << 8 | data[8] << 16 | data[9] << 24, 0) << "row 1 has offset 0";
    CLinearBitmap b;
    ASSERT_EQ(b.resize(50, 3), nullptr);
    fillBytes(b, 7);
    b.drawImage(layer, -10, 0, CPixelRect{5, 0, 30, 3}, ramp, 1.0, false);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 50; ++x) {
            // The clip covers columns 5 to 34, but the layer, drawn at -10, ends at column 29. So
            // the clip cuts the left side and the end of the run sets the right one. Column 5
            // shows source column 15, value 75.
            const bool drawn = y != 1 && x >= 5 && x < 30;
            EXPECT_EQ(px(b, x, y, 0), drawn ? uint8_t((x + 10) * 5) : 7) << x << "," << y;
            EXPECT_EQ(px(b, x, y, 3), 7);
        }
}

TEST(CLinearBitmapRaster, RandomLayersMatchThePerPixelFormulas) {
    // The seed is fixed, so a failing round comes back with the same layer and position. Adding or
    // removing a call to rng changes all the draws after it.
    std::mt19937 rng(2024);
    const double opacities[] = {1.0, 0.997, 0.99, 0.5, 0.2, 0.0, kNaN, 1.5};
    for (int round = 0; round < 300; ++round) {
        SourceLayer s;
        s.bpp = std::vector<int>{1, 2, 4}[rng() % 3];
        s.w = 1 + int(rng() % 70);
        s.h = 1 + int(rng() % 12);
        s.left = int(rng() % 7) - 3;
        s.top = int(rng() % 7) - 3;
        s.pixels.resize(size_t(s.w) * s.h * 4);
        // Runs of random kinds and lengths (some past 31, which takes the
        // two-byte header), with coverage near the thresholds too.
        for (int y = 0; y < s.h; ++y) {
            const bool blankRow = rng() % 5 == 0;
            for (int x = 0; x < s.w;) {
                // Two times in three the run has 1 to 6 pixels, otherwise 1 to 45. The inner loop
                // also stops at the row's end, so a run doesn't spill into the next row.
                const int len = 1 + int(rng() % (rng() % 3 ? 6 : 45));
                const int kind = blankRow ? 0 : int(rng() % 3);
                for (int i = 0; i < len && x < s.w; ++i, ++x) {
                    uint8_t* p = s.at(x, y);
                    p[0] = uint8_t(rng());
                    p[1] = uint8_t(rng());
                    p[2] = uint8_t(rng());
                    const uint8_t edges[] = {3, 4, 248, 249};
                    // Kind 0 stays at 0 to 3 and kind 2 at 249 to 255. Kind 1 lies between 4 and
                    // 248, but a quarter of its pixels take an edge value; 3 and 249 then break
                    // the translucent run with a transparent or an opaque pixel.
                    p[3] = kind == 0        ? uint8_t(rng() % 4)
                           : kind == 2      ? uint8_t(249 + rng() % 7)
                           : rng() % 4 == 0 ? edges[rng() % 4]
                                            : uint8_t(4 + rng() % 245);
                }
            }
        }
        CImageLayer layer;
        encode(s, layer);
        // The encoded data is checked before it is drawn, so an encoder error is reported here and
        // isn't mistaken for a drawing error.
        ASSERT_EQ(CImageLayer::checkPixels(layer.pixels(), layer.pixelBytes(), layer.bytesPerPixel(), layer.boxWidth(),
                                           layer.boxHeight()),
                  nullptr);

        const int bw = 1 + int(rng() % 60), bh = 1 + int(rng() % 20);
        CLinearBitmap b, want;
        ASSERT_EQ(b.resize(bw, bh), nullptr);
        fillRandom(b, rng);
        want.copyFrom(b);
        // x runs from -75 to bw + 4 and y from -15 to bh + 4, so layers of up to 70 × 12 pixels
        // are cut on each side and are sometimes wholly outside.
        const int x = int(rng() % (bw + 80)) - 75;
        const int y = int(rng() % (bh + 20)) - 15;
        // Clips partly outside the bitmap too.
        const CPixelRect clip{int(rng() % (bw + 10)) - 5, int(rng() % (bh + 6)) - 3, int(rng() % (bw + 10)),
                              int(rng() % (bh + 6))};
        // The ramp's alpha can reach 1.29, which brings in the clamping of its opacity as well.
        const CColor ramp = makeRamp(rng() % 2 ? 1.0 : 0.3 + (rng() % 100) / 100.0);
        const double opacity = opacities[rng() % 8];
        // About one round in six ignores the opacity, and then even an opacity of 0 or NaN must
        // draw at full weight.
        const bool ignore = rng() % 6 == 0;
        b.drawImage(layer, x, y, clip, ramp, opacity, ignore);
        referenceDraw(want, s, x, y, clip, ramp, opacity, ignore);
        // Comparing the whole bitmaps also proves that pixels outside the clip and the fourth
        // bytes kept their random values.
        ASSERT_EQ(bytesOf(b), bytesOf(want)) << "round " << round << " bpp " << s.bpp << " at " << x << "," << y;
    }
}

} // namespace
} // namespace c_linear_bitmap_test
