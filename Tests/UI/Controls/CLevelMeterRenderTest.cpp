// A level meter drawn by its window's render step on the Offscreen window
// layer, in the product palettes: the pixels of a bar, its peak mark and a
// threshold line against pictures made here from the meter's decoded lamp
// strip and cell, the palette colours and the raster layer's integer blend
// written out in the test; a palette change re-renders the strips once.
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CResourceReader.h"
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Other/CPalette.h"
#include "Platform/Clock.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Params/CValueList.h"
#include "UI/Area/CViewArea.h"
#include "UI/View/CViewColorTable.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Meters/CLevelMeter.h"

#include "../ProductLibraryFixture.h"
#include "../QuietWindowTestSupport.h"
#include "../ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace brm::resources {
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_level_meter_render_test {
namespace {

using namespace brm;
using Lines = std::vector<std::string>;

Lines takeLines(CError error) {
    Lines lines = test::errorLines(error);
    error.drop();
    return lines;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& p) {
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

/// The raster layer's opaque blend of colour c over d at weight op / 32768
/// (op = floor(32768 × opacity); 32640 and above draw the colour itself).
int blend(int d, int c, uint32_t op) {
    if (op >= 32640)
        return c;
    return int((int64_t(d) * 32768 + (int64_t(c) - d) * int64_t(op)) >> 15);
}

/// The window's root: fills itself with the palette colour "Panel".
struct FillView : CView {
    void draw() override {
        const CViewColorTable* table = colorRecord();
        if (table != nullptr && table->palette != nullptr)
            if (const CColor* panel = table->palette->findColor(CString("Panel")))
                fillDrawSlot(baseSlotIndex(), panel, 255);
    }
};

CObjectClassRecord* fillViewRecord() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        CView::registerEvents(r);
        return r;
    }();
    return record;
}

const char* const kClass = "Level Meter Render Test UIWindow";

class LevelMeterRenderTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    platform::ManualClock clock{1000};
    test::ProductLibrary library;
    CObject* editor = nullptr;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    platform::WindowHandle handle = 0;
    CView* root = nullptr;
    CWindowRenderer* window = nullptr;
    CLevelMeter* meter = nullptr;

    void SetUp() override {
        platform::setWindowSystem(&windows);
        // The render clock counts from the process's first render step,
        // which an earlier test may have taken on the system clock: the
        // test's clock goes on from the system's time.
        clock.setMonotonicMs(platform::monotonicMs() + 1000);
        platform::setClockProvider(&clock);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-meter-render-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        if (!creatorRegistry().find("test:quiet-window")) {
            ASSERT_EQ(test::registerQuietWindow(), nullptr);
        }
        if (!creatorRegistry().find("test:meter-fill-view")) {
            ASSERT_EQ(CObject::registerCreator("test:meter-fill-view", &createObjectOf<FillView>, fillViewRecord()),
                      nullptr);
        }
        platform::Dispatcher::current().pump();
        setUiTime(1.0);
        CError e = CApplication::instance()->initRootObject(editor, CString("LevelMeterRenderDoc.xml"));
        ASSERT_EQ(e, nullptr) << takeLines(std::move(e)).front();
        root = dynamic_cast<CView*>(editor->resolvePath("ui.main"));
        window = dynamic_cast<CWindowRenderer*>(editor->resolvePath("ui.main.window-renderer"));
        meter = dynamic_cast<CLevelMeter*>(editor->resolvePath("ui.main.meter"));
        ASSERT_NE(root, nullptr);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(meter, nullptr);
        ASSERT_EQ(takeLines(CViewArea::update(root->area())), Lines{});
        ASSERT_EQ(takeLines(window->sectorMap->resize(root, 40.0, 240.0)), Lines{});
        const int r = platform::registerWindowClass(kClass, &platform::defaultWindowProcedure);
        ASSERT_TRUE(r == 0 || r == platform::kErrorClassAlreadyExists);
        platform::WindowParams params;
        params.className = kClass;
        params.width = 40;
        params.height = 240;
        ASSERT_EQ(windows.createWindow(params, handle), 0);
        window->windowHandle = handle;
    }
    void TearDown() override {
        if (handle != 0)
            windows.destroy(handle);
        if (window != nullptr)
            window->windowHandle = 0;
        if (editor)
            CObject::releaseTree(editor);
        library.stop();
        setUiTime(0.0);
        platform::setClockProvider(nullptr);
        platform::setWindowSystem(nullptr);
    }

    /// One render step, 40 ms after the last on the test's clock.
    void render() {
        clock.advanceMs(40);
        CError e = window->render();
        ASSERT_EQ(e, nullptr) << takeLines(std::move(e)).front();
    }
    /// Window pixel (x, y): one column of 128 × 128 sectors.
    Rgb pixel(int x, int y) const {
        const CLinearBitmap& b = window->sectorMap->sector(y / 128)->bitmap;
        const uint8_t* p = b.pixels() + size_t(y % 128) * b.stride() + size_t(x) * 4;
        return Rgb{p[2], p[1], p[0]};
    }
    /// Channel 0's reading: value and peak in scale units (raw data).
    void feed(double value, double peak) {
        CLevelMeterListener* l = meter->firstListener();
        ASSERT_NE(l, nullptr);
        CAudioVizDataMeter record;
        record.channel = 0;
        record.element = 0;
        record.value1 = value;
        record.value2 = peak;
        record.time = uiTime();
        l->onVizRecord(CString("m"), record);
    }
    /// An image layer drawn into a zeroed bitmap through the identity ramp:
    /// (red, green, blue, drawn) per pixel.
    struct Decoded {
        int width = 0, height = 0;
        std::vector<Rgb> rgb;
        std::vector<bool> drawn;
    };
    static Decoded decode(const CImageLayer& layer, int width, int height) {
        CColor identity;
        uint8_t* t = identity.makeOwnedRamps();
        for (int i = 0; i < 768; ++i)
            t[i] = uint8_t(i & 255);
        identity.setOpacity(1.0);
        Decoded out{width, height, {}, {}};
        // Twice, over black and over white: a pixel left alone differs.
        CLinearBitmap black, white;
        EXPECT_EQ(black.resize(uint32_t(width), uint32_t(height)), nullptr);
        EXPECT_EQ(white.resize(uint32_t(width), uint32_t(height)), nullptr);
        std::memset(black.pixels(), 0, size_t(black.stride()) * uint32_t(height));
        std::memset(white.pixels(), 255, size_t(white.stride()) * uint32_t(height));
        black.drawImage(layer, 0, 0, CPixelRect{0, 0, width, height}, identity, 1.0, false);
        white.drawImage(layer, 0, 0, CPixelRect{0, 0, width, height}, identity, 1.0, false);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint8_t* a = black.pixels() + size_t(y) * black.stride() + size_t(x) * 4;
                const uint8_t* b = white.pixels() + size_t(y) * white.stride() + size_t(x) * 4;
                out.rgb.push_back(Rgb{a[2], a[1], a[0]});
                out.drawn.push_back(std::memcmp(a, b, 3) == 0);
            }
        }
        return out;
    }
    const CColor* paletteColor(const char* name) const {
        const CViewColorTable* table = root->colorRecord();
        return table != nullptr && table->palette != nullptr ? table->palette->findColor(CString(name)) : nullptr;
    }
};

// The meter at (10, 20), 20 × 200, lamps of 4 pixels (n = 50, lamp i from
// the bottom at view y 200 − 4(i + 1)); one scale unit is one pixel, so
// P(v) = v and a = v / 4 − 0.4.
//   value 100: a = 24.6, base b = −0.4: lamp −1 at 0.4 (outside the strip),
//   lamps 0 … 24 lit, lamp 25 at 0.6 (opacity 0.64), lamps 26 … 49 at 0.1;
//   peak 140: a = 34.6, k = 34, f = 0.6 between lamp 34 (window y 80) and
//   lamp 35 (76): 0.4 × 80 + 0.6 × 76 = 77.6 → the cell at y 78, "Peak"
//   (t = 0.70 below the red border 180 / 199);
//   threshold 50: q = 199 − 50 = 149: rows 169 and 170 in "Threshold".
TEST_F(LevelMeterRenderTest, BarPeakAndThresholdPixels) {
    auto* groups = dynamic_cast<CValueList*>(editor->resolvePath("ui.main.meter.listener.group-per-channel-values"));
    ASSERT_NE(groups, nullptr);
    CStringPtrArray zero;
    zero.add(CString("0"));
    ASSERT_EQ(takeLines(groups->setValues(zero)), Lines{});

    // Before any reading the meter has no channel and draws nothing: the
    // background.
    render();
    std::vector<Rgb> background;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 40; ++x)
            background.push_back(pixel(x, y));
    const CColor* panel = paletteColor("Panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(background[size_t(100 * 40 + 15)], (Rgb{panel->red()[255], panel->green()[255], panel->blue()[255]}));

    feed(100.0, 140.0);
    render();
    ASSERT_EQ(meter->lampCount(), 50);
    ASSERT_EQ(meter->cellHeight(), 4);
    ASSERT_EQ(meter->thresholds().count(), 1);
    ASSERT_EQ(meter->thresholds().find(0)->value, 50.0);

    const Decoded strip = decode(*meter->lampStrip(0), 20, 200);
    const Decoded cell = decode(*meter->lampCellImage(0), 20, 4);
    const CColor* peak = paletteColor("LevelMeterPeak");
    const CColor* threshold = paletteColor("LevelMeterThreshold");
    const CColor* disabled = paletteColor("Disabled");
    ASSERT_NE(peak, nullptr);
    ASSERT_NE(threshold, nullptr);
    ASSERT_NE(disabled, nullptr);
    ASSERT_EQ(disabled->opacity(), 1.0);
    // Lit strip pixels are zone colours, never black; the frame is grey.
    EXPECT_TRUE(strip.drawn[size_t(199 * 20 + 10)]);

    auto lampOpacity = [](int lamp) { return lamp <= 24 ? 1.0 : lamp == 25 ? 0.1 + 0.9 * 0.6 : 0.1; };
    int checked = 0;
    for (int y = 20; y < 220; ++y) {
        for (int x = 10; x < 30; ++x) {
            const int vx = x - 10, vy = y - 20;
            const Rgb bg = background[size_t(y * 40 + x)];
            Rgb expected = bg;
            if (y >= 78 && y < 82) {
                // The peak cell: grey level k shows the colour's entries k.
                const Rgb g = cell.rgb[size_t((y - 78) * 20 + vx)];
                expected = Rgb{peak->red()[g.r], peak->green()[g.r], peak->blue()[g.r]};
            } else if (y == 169 || y == 170) {
                expected = Rgb{threshold->red()[255], threshold->green()[255], threshold->blue()[255]};
            } else if (strip.drawn[size_t(vy * 20 + vx)]) {
                const int lamp = (199 - vy) / 4;
                const auto op = uint32_t(std::floor(32768.0 * lampOpacity(lamp)));
                const Rgb c = strip.rgb[size_t(vy * 20 + vx)];
                expected = Rgb{blend(bg.r, c.r, op), blend(bg.g, c.g, op), blend(bg.b, c.b, op)};
            }
            ASSERT_EQ(pixel(x, y), expected) << "at " << x << ", " << y;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 4000);
    // Outside the meter nothing changed.
    for (int y : {0, 19, 220, 239})
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(pixel(x, y), background[size_t(y * 40 + x)]) << x << ", " << y;
}

// The root table re-resolves when the palette changes; the meter's next
// pass re-reads its zone colours from the new palette and renders its
// strips once, not again in the pass after.
TEST_F(LevelMeterRenderTest, APaletteChangeRerendersTheStripsOnce) {
    feed(100.0, 140.0);
    render();
    ASSERT_EQ(meter->lampCount(), 50);
    const CColor* before = meter->lampColours()[0];
    const Decoded old = decode(*meter->lampStrip(0), 20, 200);
    const CViewColorTable* table = root->colorRecord();
    ASSERT_NE(table, nullptr);
    const double resolvedBefore = table->lastResolveTime;

    // The root table re-resolves while the window is redrawn; the meter
    // acts on it in its next layout pass (the next reading's redraw).
    ASSERT_EQ(takeLines(root->setAttr("palette", "Red", true)), Lines{});
    render();
    feed(100.0, 140.0);
    render();
    EXPECT_GT(table->lastResolveTime, resolvedBefore);
    EXPECT_EQ(meter->lastColourTime(), table->lastResolveTime);
    const CColor* after = meter->lampColours()[0];
    EXPECT_NE(after, before);
    EXPECT_EQ(after, paletteColor("LevelMeterZoneGradient|0"));
    const Decoded now = decode(*meter->lampStrip(0), 20, 200);
    EXPECT_NE(now.rgb, old.rgb);

    // Nothing changed since: the strips stay as they are.
    const double acted = meter->lastColourTime();
    feed(100.0, 140.0);
    render();
    EXPECT_EQ(meter->lastColourTime(), acted);
    EXPECT_EQ(meter->lampColours()[0], after);
    EXPECT_EQ(decode(*meter->lampStrip(0), 20, 200).rgb, now.rgb);
}

} // namespace

namespace {

// A new reading redraws only the lamps whose look changed: the meter asks
// for those rectangles, not its whole view, and nothing for the same
// reading; the picture it leaves is the one a whole redraw of the same
// reading makes, through rising, falling, jumping and clipping readings.
TEST_F(LevelMeterRenderTest, AReadingRedrawsOnlyWhatChangedAndMatchesAWholeRedraw) {
    auto* groups = dynamic_cast<CValueList*>(editor->resolvePath("ui.main.meter.listener.group-per-channel-values"));
    ASSERT_NE(groups, nullptr);
    CStringPtrArray zero;
    zero.add(CString("0"));
    ASSERT_EQ(takeLines(groups->setValues(zero)), Lines{});
    feed(100.0, 140.0);
    render();
    ASSERT_EQ(meter->lampCount(), 50);
    // Building the lamps and the colours asks for whole passes; a reading
    // after them redraws the meter in part.
    for (int i = 0; i < 4; ++i) {
        feed(100.0, 140.0);
        render();
    }

    auto picture = [&] {
        std::vector<Rgb> out;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 40; ++x)
                out.push_back(pixel(x, y));
        return out;
    };

    // The same reading: nothing to redraw.
    feed(100.0, 140.0);
    EXPECT_FALSE(meter->isFullRedrawPending());
    EXPECT_TRUE(meter->pendingRedrawRects().isEmpty());
    render();

    // A small rise: a few lamps' rows of the 200-pixel view.
    feed(104.0, 140.0);
    EXPECT_FALSE(meter->isFullRedrawPending());
    ASSERT_FALSE(meter->pendingRedrawRects().isEmpty());
    for (const CAreaRect& r : meter->pendingRedrawRects())
        EXPECT_LT(r.height, 20.0) << r.y;
    render();

    const double readings[][2] = {{104.0, 140.0}, {96.0, 141.0},  {30.0, 141.0},  {150.0, 150.0}, {149.5, 150.0},
                                  {0.0, 150.0},   {199.0, 199.0}, {250.0, 260.0}, {-50.0, 10.0},  {62.3, 70.1}};
    for (const auto& reading : readings) {
        feed(reading[0], reading[1]);
        render();
        const std::vector<Rgb> partial = picture();
        meter->invalidate();
        render();
        ASSERT_EQ(partial, picture()) << "after the reading " << reading[0] << ", peak " << reading[1];
    }
}

} // namespace
} // namespace c_level_meter_render_test
