// The render step and paint of a window and a view's rendering into a
// sector, on the Offscreen window layer: which sectors are redrawn and
// invalidated, the cached background and its restoration, hidden views, the
// re-grid guard, paint's sector order, the render timer under
// "builtin-refresh", the render clock, the pending window bound, the
// stacking test; translucency, cross-fades, colour-state selection and the
// once-per-pass layout update.
//
// "test:fill-view" fills its visible part of the sector with its own colour
// (one colour per colour state it is drawn in) and counts its draws and
// layout updates. Every expected picture is built here pixel by pixel, and
// blends are computed with the bitmap layer's 16.16 formula written out in
// the test.
#include "UI/Window/CWindowRenderer.h"

#include "../QuietWindowTestSupport.h"
#include "../ViewAreaLayoutTestSupport.h"
#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Application/CSharedAttribute.h"
#include "Core/Application/CSystem.h"
#include "Core/Application/CTimer.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Other/CColor.h"
#include "Platform/Clock.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "Support/AllocCounter.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Area/CViewArea.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/Bitmap/CLinearBitmapDC.h"
#include "UI/View/CGlobalSettings.h"
#include "UI/View/CView.h"
#include "UI/View/CViewColorTable.h"
#include "UI/View/CHIDInfo.h"
#include "UI/Window/CWindowProc.h"
#include "UI/Window/CWindowSharedData.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brm::resources {
// SetUp registers this table with CResourceReader before it loads RenderDoc.xml.
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_window_render_test {
namespace {

using namespace brm;
using test::errorLines;
using test::narrow;
using test::ScopedUiScale;
namespace fs = std::filesystem;

// Side of a square sector in pixels. A 300 x 200 window therefore needs 3 columns and 2 rows,
// since both divisions by 128 are rounded up. Picture and the bitmap checks use the same side.
constexpr int kSide = 128;

// One log for the whole process, shared by every FillView and kept from one test to the next.
// SetUp empties it, and a test that checks the order of a later step must clear it again first.
std::vector<std::string>& drawLog() {
    static std::vector<std::string> log;
    return log;
}

/// Fills its visible part of the sector (clipped to the render clip) with
/// `color`, or with the colour of the colour state it is drawn in.
struct FillView : CView {
    // Copied into the bitmap byte for byte, so it must already have the bitmap's own layout; no
    // conversion takes place.
    uint32_t color = 0xFF000000;
    // Keyed by the name of the colour state, where the empty name is a valid key. A state that is
    // not listed falls back to `color`, and an empty map skips the lookup.
    std::map<std::string, uint32_t> stateColors;
    // The draw is still counted and logged, but no pixel is written, so whatever was restored
    // underneath stays visible.
    bool drawsNothing = false;
    /// Set: draw fills the base slot in entry 200 of this colour and inverts
    /// slot 0 instead of writing pixels itself.
    const CColor* slotColor = nullptr;
    // The answer updateLayout gives. Changing it has no effect until updateLayout is asked again,
    // because updateLayoutOnce keeps the earlier answer within a pass.
    bool isDrawable = true;
    // Raised before any early return, so draws through `slotColor` and with `drawsNothing` count
    // as well.
    int draws = 0;
    int layouts = 0;

    // Fills the overlap of the view's clip rectangle and the render clip. The clip rectangle is in
    // window coordinates, so the sector's origin is subtracted first: a view at x 140 in a sector
    // whose origin is 128 starts at pixel 12.
    void draw() override {
        ++draws;
        // This path returns before the log entry. Building the name and growing the log would
        // allocate, which the allocation test must not count.
        if (slotColor != nullptr) {
            fillDrawSlot(baseSlotIndex(), slotColor, 200);
            invertDrawSlot(0);
            return;
        }
        const std::string name = narrow(fullName());
        // Keeps only the last part of the path, so "ui.main.b" is logged as "b". For a name
        // without a dot, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
        drawLog().push_back(name.substr(name.rfind('.') + 1));
        if (drawsNothing)
            return;
        uint32_t c = color;
        const CViewColorTable* table = colorRecord();
        if (table != nullptr && !stateColors.empty()) {
            const std::string state = narrow(*table->colorStateNames[table->colorSetIndex]);
            // Uses find rather than operator[], which would insert an entry of colour 0 for a
            // state the test did not list.
            auto it = stateColors.find(state);
            if (it != stateColors.end())
                c = it->second;
        }
        const CAreaRect& r = area()->clipRect();
        const CViewPixelRect& clip = renderClip();
        const CViewPixelRect& origin = tileOrigin();
        // The start is rounded down and the end up, so a pixel that is covered only in part is
        // filled whole: x 10.5 with width 1 fills pixels 10 and 11. When the rectangles do not
        // overlap, the end is not above the start and the loops do nothing.
        const int x0 = std::max(int(std::floor(r.x)) - origin.x, clip.x);
        const int y0 = std::max(int(std::floor(r.y)) - origin.y, clip.y);
        const int x1 = std::min(int(std::ceil(r.x + r.width)) - origin.x, clip.x + clip.width);
        const int y1 = std::min(int(std::ceil(r.y + r.height)) - origin.y, clip.y + clip.height);
        // Asked for in each draw, because the target is not always the sector's bitmap: a
        // translucent view is drawn into a scratch bitmap first. The stride is in bytes, hence x *
        // 4 beside it.
        CLinearBitmap* target = renderTarget();
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                std::memcpy(target->pixels() + y * target->stride() + x * 4, &c, 4);
    }
    bool updateLayout() override {
        ++layouts;
        return isDrawable;
    }
};

// Handler behind the "fail-render" event. A test lets a view listen to the window's "render" with
// it, so the error surfaces inside the render step; the test searches for the words "listener
// failed".
CError failRender(CObject*) {
    return makeError(nullptr, "Tests/UI/FillView", 7, CString::empty(), "@id listener failed");
}

// Adds "fail-render" to the events every CView has. The handler takes no arguments, so only
// `handler` is set and `takesArguments` stays 0.
void registerFillView(CObjectClassRecord* record) {
    CView::registerEvents(record);
    CEventHandlerEntry& e = record->eventHandlerAt(CString("fail-render"));
    e.handler = &failRender;
    e.handlerWithArgs = nullptr;
    e.takesArguments = 0;
}

// Built on the first call and kept for the life of the process, because SetUp registers the
// creator anew for each test and passes the same record every time.
CObjectClassRecord* fillRecord() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        registerFillView(r);
        return r;
    }();
    return record;
}

/// A hand-built sector picture.
struct Picture {
    // Row by row, the pixel (x, y) at y * kSide + x, and 0 at first. A bitmap pixel that no fill
    // accounts for thus shows up as a difference unless it is 0 too.
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kSide * kSide, 0);
    // Cuts the rectangle to the picture, so parts that reach past the sector are dropped. A later
    // fill covers an earlier one, so the calls must come in the order the views are drawn, bottom
    // first.
    void fill(int x, int y, int w, int h, uint32_t c) {
        for (int j = std::max(y, 0); j < std::min(y + h, kSide); ++j)
            for (int i = std::max(x, 0); i < std::min(x + w, kSide); ++i)
                pixels[j * kSide + i] = c;
    }
    uint32_t at(int x, int y) const { return pixels[y * kSide + x]; }
};

// Reads the four bytes the way FillView::draw writes them, so the value compares directly with the
// colour constants. The coordinates are not checked and must lie inside the bitmap.
uint32_t pixelOf(const CLinearBitmap& b, int x, int y) {
    uint32_t c = 0;
    std::memcpy(&c, b.pixels() + y * b.stride() + x * 4, 4);
    return c;
}

/// The first pixel where the bitmap differs from the picture, or "".
std::string differs(const CLinearBitmap& b, const Picture& p) {
    // Checked first, because the loops below read kSide rows and columns whatever the bitmap's
    // real size is.
    if (b.width() != kSide || b.height() != kSide)
        return "size";
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (pixelOf(b, x, y) != p.at(x, y)) {
                // Returning the text rather than a bool lets EXPECT_EQ against "" print the
                // position and both colours. The longest text, with two three-digit coordinates
                // and two eight-digit colours, is well under 96 characters.
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): %08x, expected %08x", x, y, pixelOf(b, x, y), p.at(x, y));
                return text;
            }
    return "";
}

/// One channel of d blended toward s with weight `opacity`, the bitmap
/// layer's 16.16 rule: w = round(opacity × 65536), d + ((s − d) × w + 32768) / 65536
/// rounded down.
uint32_t blendChannel(uint32_t d, uint32_t s, double opacity) {
    // At opacity 0.5, w is 32768. Moving 16 toward 192 gives 1048576 + 176 * 32768 + 32768 =
    // 6848512, which shifted by 16 is 104.
    const int64_t w = int64_t(std::llround(opacity * 65536.0));
    // Signed 64-bit, because s − d is negative when the channel gets darker. For an opacity from 0
    // to 1 the sum itself stays at or above 0, so the shift rounds down as intended.
    const int64_t v = int64_t(d) * 65536 + (int64_t(s) - int64_t(d)) * w + 32768;
    return uint32_t(v >> 16);
}

// Blends all four bytes alike. Where both colours have FF as the fourth byte, the difference is 0
// and the result keeps FF.
uint32_t blend(uint32_t d, uint32_t s, double opacity) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= blendChannel((d >> shift) & 0xFF, (s >> shift) & 0xFF, opacity) << shift;
    return out;
}

/// Records the blits of a paint.
struct RecordingSurface : platform::PaintSurface {
    // One line of text per call, in the order of the calls, so that a comparison checks the order
    // along with the values.
    std::vector<std::string> calls;
    // Only the size is recorded; a clip at a different position would read the same here.
    void setClip(const platform::Rect& clip) override {
        calls.push_back("clip " + std::to_string(clip.width) + "x" + std::to_string(clip.height));
    }
    // The pixels and the stride are ignored, so these tests check which sectors go where, not what
    // they show.
    void blit(const uint8_t*, int32_t, int32_t width, int32_t height, int32_t x, int32_t y) override {
        calls.push_back("blit " + std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(x) +
                        "," + std::to_string(y));
    }
};

// The colours differ from one another, so a pixel tells which view was drawn last there. kB2 is
// the colour a view changes to in the middle of a test.
constexpr uint32_t kRoot = 0xFF101010;
constexpr uint32_t kA = 0xFF2040E0;
constexpr uint32_t kB = 0xFF30C060;
constexpr uint32_t kB2 = 0xFF905030;
constexpr uint32_t kC = 0xFFA0A0A0;
const char* const kClass = "Render Test UIWindow";

// --- Fixture -----------------------------------------------------------------------------

class RenderTest : public ::testing::Test {
public:
    CDebugLogCollector log;
    test::ProductLibrary library;
    // Root of the loaded document. It stays null when SetUp ends before the document is loaded,
    // which TearDown checks before it releases the tree.
    CObject* editor = nullptr;
    // Optional, so that the scale is set only once the library has started and can be reset before
    // it stops.
    std::optional<ScopedUiScale> scale;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    // 0 means that no window was created. The renderer holds its own copy in `windowHandle`, and a
    // test may clear that copy without losing this one.
    platform::WindowHandle handle = 0;

    // The order matters: the window system and the library come first, then the view and window
    // classes, then the document whose objects are made from them. The native window is created
    // last and its handle is given to the renderer by hand.
    void SetUp() override {
        platform::setWindowSystem(&windows);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-render-XXXXXX"));
        setDebugLogPath(nullptr);
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(CObject::registerCreator("test:fill-view", &createObjectOf<FillView>, fillRecord()), nullptr);
        ASSERT_EQ(test::registerQuietWindow(), nullptr);
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);
        setUiTime(0.0);

        CError e = CApplication::instance()->initRootObject(editor, CString("RenderDoc.xml"));
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
        ASSERT_NE(editor, nullptr);

        view("main")->color = kRoot;
        view("a")->color = kA;
        view("b")->color = kB;
        view("c")->color = kC;
        // The sector grid of the main window, with every view registered.
        ASSERT_EQ(main()->sectorMap->resize(view("main"), 300.0, 200.0), nullptr);
        // 300 / 128 rounded up is 3 and 200 / 128 rounded up is 2. Sectors are numbered row by
        // row, so 0 to 2 are the top row and sector 5 starts at (256, 128).
        ASSERT_EQ(main()->sectorMap->columns(), 3);
        ASSERT_EQ(main()->sectorMap->rows(), 2);
        ASSERT_EQ(pop()->sectorMap->resize(view("pop"), 100.0, 50.0), nullptr);

        const int r = platform::registerWindowClass(kClass, &platform::defaultWindowProcedure);
        // An earlier test in the same process may have registered the class already, so that
        // result is accepted too.
        ASSERT_TRUE(r == 0 || r == platform::kErrorClassAlreadyExists);
        platform::WindowParams params;
        params.className = kClass;
        params.width = 300;
        params.height = 200;
        ASSERT_EQ(windows.createWindow(params, handle), 0);
        main()->windowHandle = handle;
        // Creating the window and loading the document leave entries behind; the tests count only
        // what comes after this point.
        windows.clearCalls();
        drawLog().clear();
        log.clear();
    }
    // Also runs when an assertion ended SetUp early, so each part that may not exist is checked.
    // The tree is released while the scale, the library and the window system are still in place.
    void TearDown() override {
        if (handle != 0)
            windows.destroy(handle);
        if (editor) {
            // The native window is already destroyed here. Clearing the handle keeps the renderer
            // from using it while the tree is released.
            if (CWindowRenderer* w = main())
                w->windowHandle = 0;
            CObject::releaseTree(editor);
        }
        // A test may have set a ManualClock that lives in its own body, so the provider must not
        // carry over into the next test.
        platform::setClockProvider(nullptr);
        scale.reset();
        setUiTime(0.0);
        platform::Dispatcher::current().pump();
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    template <class T>
    T* object(const std::string& path) {
        // Gives null both when the path leads nowhere and when the object there has another type.
        return dynamic_cast<T*>(editor->resolvePath(CString(path.c_str())));
    }
    // Turns a short name into the path in the document: "main" and "pop" lie directly under "ui",
    // "thin" lies one level deeper inside "box", and the other names are children of "ui.main". An
    // unknown name gives null, and most callers use the result without a check.
    FillView* view(const std::string& name) {
        if (name == "main" || name == "pop")
            return object<FillView>("ui." + name);
        if (name == "thin")
            return object<FillView>("ui.main.box.thin");
        return object<FillView>("ui.main." + name);
    }
    CWindowRenderer* main() { return object<CWindowRenderer>("ui.main.window-renderer"); }
    CWindowRenderer* pop() { return object<CWindowRenderer>("ui.pop.window-renderer"); }
    // The index runs row by row, column + 3 * row, and must lie inside the grid.
    CSector& sector(int index) { return *main()->sectorMap->sector(index); }

    /// One render step of the main window that must succeed.
    void renderMain() {
        // A failed assertion in this helper leaves the helper only; the calling test goes on and
        // is reported as failed.
        CError e = main()->render();
        ASSERT_EQ(e, nullptr) << errorLines(e)[0];
    }
    /// The invalidations the window layer saw since the last clear.
    std::vector<std::string> invalidations() const {
        // "invalidate " is 11 characters long, so the search for the next space starts behind it
        // and skips the word that follows. What is left is position and size, such as "0,0
        // 128x128".
        std::vector<std::string> out;
        for (const std::string& line : windows.calls())
            if (line.rfind("invalidate ", 0) == 0)
                out.push_back(line.substr(line.find(' ', 11) + 1));
        return out;
    }
    /// Sector 0 as the first step draws it: the root, "a" over the top half,
    /// "b" at (10, 10, 40, 40), "c" at (30, 30, 40, 40).
    static Picture firstPicture(uint32_t b = kB, bool withB = true) {
        // Filled in drawing order: "c" comes last because it covers "b" from (30, 30) to (49, 49).
        // Rows 100 to 127 keep the root's colour, since "a" is 100 pixels high.
        Picture p;
        p.fill(0, 0, kSide, kSide, kRoot);
        p.fill(0, 0, kSide, 100, kA);
        if (withB)
            p.fill(10, 10, 40, 40, b);
        p.fill(30, 30, 40, 40, kC);
        return p;
    }

private:
};

// --- Render step -------------------------------------------------------------------------

TEST_F(RenderTest, TheFirstStepDrawsEverySectorBottomUpTakesTheBackgroundsAndInvalidatesThem) {
    ASSERT_EQ(view("b")->area()->clipRect().x, 10.0);
    ASSERT_EQ(view("c")->area()->clipRect().y, 30.0);
    renderMain();

    // The sectors come row by row and always with their full size, even at the edge: the last
    // column reaches to 384 although the window is 300 wide.
    EXPECT_EQ(invalidations(), (std::vector<std::string>{"0,0 128x128", "128,0 128x128", "256,0 128x128",
                                                         "0,128 128x128", "128,128 128x128", "256,128 128x128"}));
    EXPECT_EQ(differs(sector(0).bitmap, firstPicture()), "");
    // Sector 0 draws bottom first; the narrow view "thin" draws nothing.
    std::vector<std::string> sector0(drawLog().begin(), drawLog().begin() + 4);
    // Sector 0 is drawn first, so its four views are the first four entries of the log. Without
    // the cut, the later sectors' draws would follow.
    EXPECT_EQ(sector0, (std::vector<std::string>{"main", "a", "b", "c"}));
    EXPECT_EQ(view("thin")->draws, 0);
    // The background of sector 0 stops below its first dynamic view "b".
    EXPECT_TRUE(sector(0).isCacheValid);
    Picture background;
    background.fill(0, 0, kSide, kSide, kRoot);
    background.fill(0, 0, kSide, 100, kA);
    EXPECT_EQ(differs(sector(0).cache, background), "");
    // Sectors without a dynamic view keep their whole picture.
    EXPECT_TRUE(sector(5).isCacheValid);
    EXPECT_EQ(pixelOf(sector(5).cache, 0, 0), kRoot);
    // The window's last pixel is (299, 199); less the sector's origin (256, 128) that is (43, 71).
    EXPECT_EQ(pixelOf(sector(5).cache, 43, 71), kRoot) << "the window's last pixel";
    // Every view's layout ran once however many sectors it covers.
    EXPECT_EQ(view("a")->layouts, 1);
    EXPECT_EQ(view("main")->layouts, 1);
    // Both lists must be empty when a step ends. Sectors left over would be drawn or invalidated
    // again by the next one.
    EXPECT_TRUE(main()->sectorMap->dirtyList().isEmpty());
    EXPECT_TRUE(main()->sectorMap->paintedList().isEmpty());
    EXPECT_EQ(main()->renderCount, 1);
}

TEST_F(RenderTest, AViewChangingInsideOneSectorInvalidatesThatSquareOnce) {
    renderMain();
    windows.clearCalls();
    // "c" covers (30, 30, 40, 40) and so lies wholly in sector 0; that is why a single square is
    // expected.
    view("c")->invalidate();
    renderMain();
    EXPECT_EQ(invalidations(), (std::vector<std::string>{"0,0 128x128"}));
    // Nothing changed: the next step invalidates nothing.
    windows.clearCalls();
    renderMain();
    EXPECT_TRUE(invalidations().empty());
}

TEST_F(RenderTest, ADynamicViewRedrawsOnlyItsDirtyRectangleOverTheCachedBackground) {
    renderMain();
    const int mainDraws = view("main")->draws;
    const int aDraws = view("a")->draws;
    // A mark outside the dirty rectangle survives: only that rectangle is
    // restored from the background.
    const uint32_t mark = 0xFF0000FF;
    // Written into the sector's bitmap but not into its cache, so copying the whole background
    // back would erase it. It lies on the root's colour, below "a" and outside "b".
    std::memcpy(sector(0).bitmap.pixels() + 120 * sector(0).bitmap.stride() + 120 * 4, &mark, 4);

    view("b")->color = kB2;
    view("b")->invalidate();
    drawLog().clear();
    renderMain();
    EXPECT_EQ(drawLog(), (std::vector<std::string>{"b", "c"})) << "the view above the dynamic one is drawn again";
    EXPECT_EQ(view("main")->draws, mainDraws);
    EXPECT_EQ(view("a")->draws, aDraws);
    Picture expected = firstPicture(kB2);
    expected.fill(120, 120, 1, 1, mark);
    EXPECT_EQ(differs(sector(0).bitmap, expected), "");

    // "b" stops drawing: the background comes back where it was.
    view("b")->drawsNothing = true;
    view("b")->invalidate();
    renderMain();
    // The colour argument has no effect here, since `withB` is false and "b" is left out of the
    // picture.
    expected = firstPicture(kB2, false);
    expected.fill(120, 120, 1, 1, mark);
    EXPECT_EQ(differs(sector(0).bitmap, expected), "");
    EXPECT_EQ(view("a")->draws, aDraws);
}

TEST_F(RenderTest, MovingADynamicViewRestoresTheBackgroundWhereItWasWithoutDrawingTheStaticViews) {
    renderMain();
    const int aDraws = view("a")->draws;
    const int mainDraws = view("main")->draws;
    // Moves "b" from x 10 to x 70, where it still ends at 110 and stays in sector 0. Both its old
    // and its new place therefore belong to one square, and one invalidation is expected.
    ASSERT_EQ(view("b")->setAttr(CString("outer-border"), CString("L70 T10"), true), nullptr);
    drawLog().clear();
    windows.clearCalls();
    renderMain();
    ASSERT_EQ(view("b")->area()->clipRect().x, 70.0);
    EXPECT_EQ(drawLog(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(view("a")->draws, aDraws);
    EXPECT_EQ(view("main")->draws, mainDraws);
    // Starts from the picture without "b" and adds it at its new place. "c" ends at pixel 69 and
    // "b" starts at 70, so they no longer overlap, and "c" must show again in full.
    Picture expected = firstPicture(kB, false);
    expected.fill(70, 10, 40, 40, kB);
    expected.fill(30, 30, 40, 40, kC);
    EXPECT_EQ(differs(sector(0).bitmap, expected), "");
    EXPECT_EQ(invalidations(), (std::vector<std::string>{"0,0 128x128"}));
}

TEST_F(RenderTest, InvalidatingAStaticViewDrawsTheSectorFromTheBottomAndTakesANewBackground) {
    renderMain();
    view("a")->color = kB2;
    view("a")->invalidate();
    drawLog().clear();
    renderMain();
    // "a" covers three sectors; only sector 0 holds the other views.
    std::vector<std::string> sector0(drawLog().begin(), drawLog().begin() + 4);
    EXPECT_EQ(sector0, (std::vector<std::string>{"main", "a", "b", "c"}));
    Picture background;
    background.fill(0, 0, kSide, kSide, kRoot);
    background.fill(0, 0, kSide, 100, kB2);
    // The cache must hold the new colour of "a" but neither "b" nor "c". An outdated cache would
    // bring the old colour back as soon as "b" moved.
    EXPECT_EQ(differs(sector(0).cache, background), "");
    Picture expected = background;
    expected.fill(10, 10, 40, 40, kB);
    expected.fill(30, 30, 40, 40, kC);
    EXPECT_EQ(differs(sector(0).bitmap, expected), "");
}

TEST_F(RenderTest, ASectorWhoseViewsAreAllHiddenIsNeitherRedrawnNorInvalidated) {
    renderMain();
    // Sector 5 holds the root view (not drawable from now on) and "h",
    // which is hidden: hiding it queues the sector.
    view("main")->isDrawable = false;
    // Forgets the pass in which the layout last ran, so the next step asks updateLayout again and
    // gets the new answer, false.
    view("main")->setLastLayoutPass(0);
    ASSERT_EQ(view("h")->setAttr(CString("is-hidden"), CString("true"), true), nullptr);
    // "h" lies in one sector only, so hiding it must queue exactly that one.
    ASSERT_EQ(main()->sectorMap->dirtyList().count(), 1);
    view("h")->draws = 0;
    windows.clearCalls();
    renderMain();
    EXPECT_TRUE(invalidations().empty());
    EXPECT_EQ(view("h")->draws, 0);
    EXPECT_TRUE(main()->sectorMap->dirtyList().isEmpty());
    EXPECT_TRUE(main()->sectorMap->paintedList().isEmpty());

    // Shown again, "h" is drawn and its sector invalidated.
    ASSERT_EQ(view("h")->setAttr(CString("is-hidden"), CString("false"), true), nullptr);
    // The root is still not drawable, so it is "h" alone that makes the sector worth drawing and
    // invalidating again.
    renderMain();
    EXPECT_EQ(view("h")->draws, 1);
    EXPECT_EQ(invalidations(), (std::vector<std::string>{"256,128 128x128"}));
}

TEST_F(RenderTest, WhileTheGridIsResizingNeitherRenderNorPaintChangesAnything) {
    CSectorMap* map = main()->sectorMap;
    // A failed re-grid leaves the grid marked as resizing.
    CLinearBitmapDC::failNextAllocation();
    // A width of 600 needs 5 columns instead of 3, so new sector bitmaps have to be allocated, and
    // the first allocation is made to fail.
    CError e = map->resize(view("main"), 600.0, 200.0);
    ASSERT_NE(e, nullptr);
    e.drop();
    ASSERT_TRUE(map->isResizing());
    // Kept for comparison: a step during the resize must leave the queued sectors for later
    // instead of dropping them.
    const int32_t dirty = map->dirtyList().count();

    renderMain();
    EXPECT_EQ(view("main")->draws, 0);
    EXPECT_TRUE(invalidations().empty());
    EXPECT_EQ(map->dirtyList().count(), dirty);

    RecordingSurface surface;
    // The renderer holds a plain pointer to a surface on this test's stack, so it is set back to
    // null before the test ends.
    main()->paintDC = &surface;
    CAttrList args;
    // A rectangle over the whole window, so that an empty list of calls can only come from the
    // resize guard and not from an empty area.
    args.getOrAdd(CString("width")).setDouble(300.0);
    args.getOrAdd(CString("height")).setDouble(200.0);
    EXPECT_EQ(main()->runEvent(CString("paint"), &args), nullptr);
    EXPECT_TRUE(surface.calls.empty());
    main()->paintDC = nullptr;
}

TEST_F(RenderTest, ListenerAndLayoutErrorsEndTheStepBeforeAnySectorIsTouched) {
    view("a")->listenObject(main()->fullName(), CString("render"), CString("fail-render"));
    // Called directly instead of through renderMain, which would report the expected error as a
    // failure.
    CError e = main()->render();
    ASSERT_NE(e, nullptr);
    const std::vector<std::string> lines = errorLines(e);
    e.drop();
    // The first line holds the original error and the last one the outermost place it passed
    // through, here the renderer. The number in that text is compared literally, so it has to
    // change together with the renderer's own.
    EXPECT_NE(lines[0].find("listener failed"), std::string::npos);
    EXPECT_NE(lines.back().find("Sources/UI/CWindowRenderer( 790 ) // ui.main.window-renderer"), std::string::npos)
        << lines.back();
    EXPECT_EQ(view("main")->draws, 0);
    // The six are the 3 x 2 sectors that SetUp's resize queued.
    EXPECT_EQ(main()->sectorMap->dirtyList().count(), 6) << "the requests stay for the next step";
    EXPECT_TRUE(invalidations().empty());
}

TEST_F(RenderTest, ViewRenderingAndItsSlotPaintingAllocateNothingAfterWarmUp) {
    CColor ramp;
    uint8_t* tables = ramp.makeOwnedRamps();
    // The cast keeps the low eight bits, so the values wrap: i = 40 gives 280, stored as 24. They
    // only need to vary, as no pixel is checked here.
    for (int i = 0; i < 768; ++i)
        tables[i] = uint8_t(i * 7);
    ramp.setOpacity(1.0);
    FillView* b = view("b");
    // Takes the path in FillView::draw that writes no log entry, so the view itself adds no
    // allocation to the count.
    b->slotColor = &ramp;
    b->setOpacity(0.5); // through the shared scratch bitmap
    const CString empty;
    const CString hover("Hover");
    // A cross-fade halfway between the default colour state and "Hover". At 0.5 neither half is
    // small enough to be skipped, so each call draws twice.
    const CView::RenderLook morph{true, 0.5, empty, empty, hover, empty};
    CLinearBitmap& tile = sector(0).bitmap;
    const CViewPixelRect whole{0, 0, kSide, kSide};
    // Warm-up: render steps and both looks once.
    for (int i = 0; i < 2; ++i) {
        // The invalidation gives each warm-up step something to draw. Drawing in "Hover" for the
        // first time also appends that state to the colour table, which must happen before the
        // count begins.
        b->invalidate();
        renderMain();
        b->renderInLook(&tile, 0, whole, morph);
    }
    const int draws = b->draws;
    // Counting starts only after the strings, the look and the clip rectangle exist, so the loop
    // contains nothing but the calls under test.
    test::AllocCounter counter;
    for (int i = 0; i < 5; ++i) {
        b->render(&tile, 0, whole);
        b->renderInLook(&tile, 0, whole, morph);
    }
    EXPECT_EQ(counter.count(), 0u);
    // Five rounds of one draw from render and two from the cross-fade make 15. This also shows
    // that the calls without allocations did draw.
    EXPECT_EQ(b->draws, draws + 5 * 3) << "one draw per render and two per cross-fade";
}

// --- Paint, timer, clock, bounds, stacking -------------------------------------------------

TEST_F(RenderTest, PaintBlitsTheSectorsUnderTheRectangleColumnByColumn) {
    renderMain();
    RecordingSurface surface;
    main()->paintDC = &surface;
    struct Case {
        double x, y, width, height;
        std::vector<std::string> calls;
    };
    // The rectangle (100, 100, 60, 60) ends at 160 both ways and touches columns 0 and 1 and rows
    // 0 and 1; each column is finished before the next. The third case starts in column 1, runs
    // past the last column and keeps only row 0. An empty rectangle or one with a NaN does not
    // even set the clip, which otherwise covers the whole window.
    const Case cases[] = {
        {0, 0, 0, 0, {}},
        {100,
         100,
         60,
         60,
         {"clip 300x200", "blit 128x128 at 0,0", "blit 128x128 at 0,128", "blit 128x128 at 128,0",
          "blit 128x128 at 128,128"}},
        // Clamped to the grid.
        {250, -50, 5000, 60, {"clip 300x200", "blit 128x128 at 128,0", "blit 128x128 at 256,0"}},
        {0, 0, std::nan(""), 10, {}},
    };
    for (const Case& c : cases) {
        surface.calls.clear();
        CAttrList args;
        args.getOrAdd(CString("x")).setDouble(c.x);
        args.getOrAdd(CString("y")).setDouble(c.y);
        args.getOrAdd(CString("width")).setDouble(c.width);
        args.getOrAdd(CString("height")).setDouble(c.height);
        EXPECT_EQ(main()->runEvent(CString("paint"), &args), nullptr);
        EXPECT_EQ(surface.calls, c.calls) << c.x << "," << c.y << " " << c.width << "x" << c.height;
    }
    // Absent arguments read 0: nothing.
    surface.calls.clear();
    EXPECT_EQ(main()->runEvent(CString("paint"), nullptr), nullptr);
    EXPECT_TRUE(surface.calls.empty());
    main()->paintDC = nullptr;
}

TEST_F(RenderTest, TheRenderTimerLeavesTheHostRefreshedMainWindowAlone) {
    CGlobalSettings* settings = object<CGlobalSettings>("ui.global-settings");
    ASSERT_NE(settings, nullptr);
    // In the first round the host refreshes the main window, in the second its own timer does.
    // "pop" must render on its timer in both.
    for (bool builtin : {true, false}) {
        ASSERT_EQ(settings->setAttr(CString("builtin-refresh"), CString(builtin ? "true" : "false"), true), nullptr);
        // Both windows have something to draw.
        view("c")->invalidate();
        view("pop")->invalidate();
        // Taken afresh in each round, because the counts go on rising from one round to the next.
        const int32_t mainCount = main()->renderCount;
        const int32_t popCount = pop()->renderCount;
        EXPECT_EQ(main()->runEvent(CString("render-timer"), nullptr), nullptr);
        EXPECT_EQ(pop()->runEvent(CString("render-timer"), nullptr), nullptr);
        EXPECT_EQ(main()->renderCount, builtin ? mainCount : mainCount + 1) << builtin;
        EXPECT_EQ(pop()->renderCount, popCount + 1) << builtin;
        // The host's idle renders the main window instead; its timer rests.
        EXPECT_EQ(main()->renderTimer->isPaused(), builtin);
        // Both rounds end one step higher. With "builtin-refresh" on, this call makes the step;
        // with it off, the timer already did, and the idle call must not add a second one.
        CWindow::handleHostIdle(main());
        EXPECT_EQ(main()->renderCount, mainCount + 1) << builtin;
        // The first round leaves the timer paused, so it is started again before the setting
        // changes.
        ASSERT_EQ(main()->renderTimer->resume(), nullptr);
    }
    // A main window that is not the plug-in's renders on its timer.
    ASSERT_EQ(settings->setAttr(CString("builtin-refresh"), CString("true"), true), nullptr);
    main()->isPluginVst = 0;
    view("c")->invalidate();
    const int32_t count = main()->renderCount;
    EXPECT_EQ(main()->runEvent(CString("render-timer"), nullptr), nullptr);
    EXPECT_EQ(main()->renderCount, count + 1);
}

// A step with nothing to draw is skipped, on the timer and on the host's
// idle alike: no "render", no layout pass, no call to the window layer.
// Each kind of work brings the step back: a redraw, a relayout, a queued
// sector, a pending bound, a listener of "render" (an animation).
TEST_F(RenderTest, ATickWithNothingToDoSkipsTheStepAndEachKindOfWorkBringsItBack) {
    CGlobalSettings* settings = object<CGlobalSettings>("ui.global-settings");
    ASSERT_NE(settings, nullptr);
    // SetUp leaves all six sectors queued. This step works them off, so that the window starts
    // with nothing to do.
    renderMain();
    ASSERT_FALSE(main()->hasRenderWork());
    struct Case {
        const char* what;
        std::function<void()> give;
    };
    // The order does not matter, since the end of each round returns the window to rest. The
    // lambdas refer to the fixture and run only inside this test.
    const Case cases[] = {
        {"nothing", [] {}},
        {"a view's redraw", [&] { view("c")->invalidate(); }},
        {"a partial redraw",
         [&] {
             view("a")->invalidateArea(CAreaRect{5, 5, 20, 20});
         }},
        {"a size change",
         [&] {
             // Switches the width between 20 and 30, with 25 as the dividing line, so that every
             // round is a real change. The second pass over the cases would otherwise set the
             // value that is already there.
             const bool narrow = view("h")->area()->clipRect().width > 25.0;
             ASSERT_EQ(view("h")->setAttr(CString("width"), CString(narrow ? "20" : "30"), true), nullptr);
         }},
        {"a queued sector",
         [&] {
             // Queues a sector through the map itself, without any view being marked. The
             // rectangle lies in column 1 of row 1, which is sector 4.
             main()->sectorMap->invalidateRect(CAreaRect{200, 150, 10, 10});
         }},
        {"a pending bound", [&] { main()->isBoundsUpdatePending = 1; }},
        {"a listener of render",
         [&] { view("s")->listenObject(main()->fullName(), CString("render"), CString("timer")); }},
    };
    for (bool builtin : {false, true}) {
        ASSERT_EQ(settings->setAttr(CString("builtin-refresh"), CString(builtin ? "true" : "false"), true), nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (builtin ? " (host idle)" : " (timer)"));
            c.give();
            const bool work = std::string(c.what) != "nothing";
            // Checked before the tick, so that a wrong answer from hasRenderWork can be told apart
            // from a tick that ignores it.
            EXPECT_EQ(main()->hasRenderWork(), work);
            windows.clearCalls();
            const int32_t before = main()->renderCount;
            if (builtin)
                CWindow::handleHostIdle(main());
            else
                EXPECT_EQ(main()->runEvent(CString("render-timer"), nullptr), nullptr);
            EXPECT_EQ(main()->renderCount, work ? before + 1 : before);
            if (!work) {
                EXPECT_EQ(windows.calls(), std::vector<std::string>{});
            }
            // Runs after every case although only the last one adds a listener. It has to come
            // before the check below, because a listener of "render" counts as work for as long as
            // it is there.
            view("s")->unlistenObject(main()->fullName(), CString("render"));
            // Calls the step directly, past the test for work, to clear whatever the case left
            // behind.
            renderMain();
            EXPECT_FALSE(main()->hasRenderWork());
        }
    }
}

TEST_F(RenderTest, TheRenderClockFollowsTheMonotonicClockAcrossThe32BitWrap) {
    // Starts 10 ms before 2^32 ms. After 30 ms the clock stands at 2^32 + 20, which a 32-bit count
    // would read as a jump from 4294967286 back to 20.
    platform::ManualClock clock((uint64_t(1) << 32) - 10);
    platform::setClockProvider(&clock);
    // Gives the render clock its starting point on the new provider; only the difference between
    // the two steps is checked.
    renderMain();
    const double before = uiTime();
    clock.advanceMs(30);
    renderMain();
    EXPECT_NEAR(uiTime() - before, 0.030, 1e-6);
    // The pointer's previous position follows the current one.
    CHIDInfo& hid = object<CWindowSharedData>("ui.window-shared-data")->hidInfo();
    hid.x = 17.0;
    hid.y = 4.0;
    renderMain();
    EXPECT_EQ(hid.trackedX, 17.0);
    EXPECT_EQ(hid.trackedY, 4.0);
}

TEST_F(RenderTest, APendingBoundIsAppliedRoundedOnceAndNeverWithoutAWindow) {
    // Halves round away from zero: 10.5 becomes 11 and -20.5 becomes -21. Adding a half and
    // rounding down would give -20 for the second.
    main()->x = 10.5;
    main()->y = -20.5;
    main()->isBoundsUpdatePending = 1;
    renderMain();
    EXPECT_FALSE(main()->isBoundsUpdatePending);
    std::vector<std::string> bounds;
    for (const std::string& line : windows.calls())
        if (line.rfind("setBounds", 0) == 0)
            bounds.push_back(line);
    EXPECT_EQ(bounds, (std::vector<std::string>{"setBounds " + std::to_string(handle) + " at 11,-21 size 300x200"}));

    // A listener closed the window: no native call.
    windows.clearCalls();
    // Clears the renderer's copy only. The fixture keeps its own handle, so TearDown still
    // destroys the window.
    main()->windowHandle = 0;
    main()->isBoundsUpdatePending = 1;
    // Makes sure a sector is drawn in this step, so the missing native call comes from the missing
    // window and not from a lack of changes.
    view("c")->invalidate();
    renderMain();
    EXPECT_TRUE(windows.calls().empty());
    // The painted sectors are taken off the list even though there was no window to invalidate;
    // they must not wait for a later one.
    EXPECT_TRUE(main()->sectorMap->paintedList().isEmpty());
}

TEST_F(RenderTest, TheStackingTestKeepsTheLaterWindowForEqualOrMissingOwners) {
    platform::WindowParams params;
    params.className = kClass;
    platform::WindowHandle lower = 0;
    platform::WindowHandle upper = 0;
    // Created first and therefore the lower of the two; the order of these two calls decides the
    // stacking the test relies on.
    ASSERT_EQ(windows.createWindow(params, lower), 0);
    ASSERT_EQ(windows.createWindow(params, upper), 0);
    CWindowRenderer* a = main();
    CWindowRenderer* b = pop();
    a->ownerHandle = upper;
    b->ownerHandle = upper;
    EXPECT_FALSE(a->isAbove(b)) << "the same owner: the later window wins";
    b->ownerHandle = lower;
    EXPECT_TRUE(a->isAbove(b));
    EXPECT_FALSE(b->isAbove(a));
    a->ownerHandle = 0;
    EXPECT_FALSE(a->isAbove(b));
    // Cleared before the two windows are destroyed, so that neither renderer keeps the handle of a
    // window that is gone.
    a->ownerHandle = 0;
    b->ownerHandle = 0;
    windows.destroy(lower);
    windows.destroy(upper);
}

// --- View rendering ----------------------------------------------------------------------

class ViewRenderTest : public RenderTest {
public:
    CLinearBitmap tile;
    // Names the default colour state, and fills the parts of a look that a test does not use.
    const CString empty;

    void SetUp() override {
        RenderTest::SetUp();
        tile.resize(kSide, kSide).drop();
        fillTile(kRoot);
    }
    void fillTile(uint32_t c) {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                std::memcpy(tile.pixels() + y * tile.stride() + x * 4, &c, 4);
    }
    // Renders as sector 0 with the whole sector as the clip, so window and tile coordinates are
    // the same.
    void renderWhole(FillView* v) { v->render(&tile, 0, CViewPixelRect{0, 0, kSide, kSide}); }
};

TEST_F(ViewRenderTest, OpacityBelowTheLimitDrawsNothingTranslucentBlendsOpaqueDrawsDirectly) {
    FillView* b = view("b");
    struct Case {
        double opacity;
        int draws;
        uint32_t inside;
    };
    // 0.0005 is too faint to be drawn at all, and 0.9995 counts as opaque, so the pixel is exactly
    // kB and not a blend. The two cases between them show that the weight is applied once.
    const Case cases[] = {
        {0.0005, 0, kRoot},
        {0.5, 1, blend(kRoot, kB, 0.5)},
        {0.25, 1, blend(kRoot, kB, 0.25)},
        {0.9995, 1, kB},
    };
    for (const Case& c : cases) {
        fillTile(kRoot);
        b->draws = 0;
        b->setOpacity(c.opacity);
        // Equal to the view's own opacity only as long as nothing above "b" is translucent;
        // otherwise the expected blends would not hold.
        ASSERT_EQ(b->opacityProduct(), c.opacity);
        renderWhole(b);
        EXPECT_EQ(b->draws, c.draws) << c.opacity;
        EXPECT_EQ(pixelOf(tile, 20, 20), c.inside) << c.opacity;
        EXPECT_EQ(pixelOf(tile, 5, 5), kRoot) << c.opacity;
        // A translucent view draws into the shared scratch bitmap, an opaque
        // one straight into the sector.
        if (c.draws) {
            // Holds for the translucent cases too: once the view has been blended, its target is
            // the sector's bitmap again and not the scratch one.
            EXPECT_EQ(b->renderTarget(), &tile);
        }
    }
    // The blended channel at one half, by hand: 0x10 toward 0xC0.
    EXPECT_EQ((blend(kRoot, kB, 0.5) >> 8) & 0xFF, uint32_t(0x10 + (0xC0 - 0x10) / 2));
}

TEST_F(ViewRenderTest, AVisiblePartOfATenthOfAPixelOrLessDrawsNothing) {
    // The layout keeps sizes in single precision, where a tenth of a pixel
    // lands just above 0.1: the two sides of the limit are 0.09 and 0.11.
    FillView* thin = view("thin");
    ASSERT_NEAR(thin->area()->clipRect().width, 0.09, 1e-6);
    renderWhole(thin);
    EXPECT_EQ(thin->draws, 0);
    ASSERT_EQ(thin->setAttr(CString("width"), CString("0.11%"), true), nullptr);
    // No render step runs here, so the new width reaches the area only through this explicit
    // update, started at the root view. The share of 0.11 % then comes out as 0.11 pixels.
    ASSERT_EQ(CViewArea::update(view("main")->area()), nullptr);
    ASSERT_NEAR(thin->area()->clipRect().width, 0.11, 1e-6);
    renderWhole(thin);
    EXPECT_EQ(thin->draws, 1);
}

TEST_F(ViewRenderTest, ACrossFadeDrawsEachLookWeightedAndSkipsTheNegligibleHalf) {
    FillView* b = view("b");
    // One colour per state, so the pixel shows which look was drawn and with what weight.
    b->stateColors = {{"", kB}, {"Hover", kB2}};
    const CString hover("Hover");
    struct Case {
        double m;
        std::vector<std::string> draws;
        uint32_t inside;
    };
    // At 0.5 the start look is blended first and the end look over the result: the lowest byte
    // goes from 16 to 56 toward 96, then to 52 toward 48. Near either end only one look is drawn,
    // still at weight 0.995 and not opaque, which shows in the second byte: 191 instead of the 192
    // of kB.
    const Case cases[] = {
        {0.005, {"b"}, blend(kRoot, kB, 0.995)},
        {0.995, {"b"}, blend(kRoot, kB2, 0.995)},
        {0.5, {"b", "b"}, blend(blend(kRoot, kB, 0.5), kB2, 0.5)},
        // Not finite: drawn once, unblended, in the current look.
        {std::nan(""), {"b"}, kB},
    };
    for (const Case& c : cases) {
        fillTile(kRoot);
        drawLog().clear();
        // The weight is that of the end look. The start look uses the default state and the end
        // look uses "Hover".
        const CView::RenderLook look{true, c.m, empty, empty, hover, empty};
        b->renderInLook(&tile, 0, CViewPixelRect{0, 0, kSide, kSide}, look);
        EXPECT_EQ(drawLog(), c.draws) << c.m;
        EXPECT_EQ(pixelOf(tile, 20, 20), c.inside) << c.m;
        EXPECT_EQ(pixelOf(tile, 5, 5), kRoot) << c.m;
        EXPECT_EQ(b->renderTarget(), &tile);
    }
    // The start look at m 0.005, by hand: 0x10 moved 99.5 % toward 0x60.
    EXPECT_EQ(blend(kRoot, kB, 0.995) & 0xFF, uint32_t((0x10 * 65536 + (0x60 - 0x10) * 65208 + 32768) >> 16));
}

TEST_F(ViewRenderTest, ANewColourStateIsAppendedAndMarkedAKnownOneIsNot) {
    FillView* b = view("b");
    CViewColorTable* table = b->colorRecord();
    const CString pressed("Pressed");
    const CViewPixelRect whole{0, 0, kSide, kSide};
    const int32_t before = table->colorStateNames.count();
    // Cleared by hand, so that a true value afterwards can only come from the appended state.
    table->isResolvePending = false;
    b->renderInLook(&tile, 0, whole, CView::RenderLook{false, 0.0, pressed, empty, empty, empty});
    ASSERT_EQ(table->colorStateNames.count(), before + 1);
    // The new state takes the old count as its index, so the states already in the table keep
    // theirs.
    EXPECT_EQ(narrow(*table->colorStateNames[before]), "Pressed");
    EXPECT_EQ(table->colorSetIndex, before);
    EXPECT_TRUE(table->isResolvePending);

    table->isResolvePending = false;
    // The default state is already in the table at index 0; choosing it moves the index but
    // appends nothing.
    b->renderInLook(&tile, 0, whole, CView::RenderLook{false, 0.0, empty, empty, empty, empty});
    EXPECT_EQ(table->colorSetIndex, 0);
    b->renderInLook(&tile, 0, whole, CView::RenderLook{false, 0.0, pressed, empty, empty, empty});
    EXPECT_EQ(table->colorSetIndex, before);
    EXPECT_EQ(table->colorStateNames.count(), before + 1);
    EXPECT_FALSE(table->isResolvePending);

    // A shared record keeps its colour set.
    FillView* sharer = view("s");
    ASSERT_TRUE(sharer->isColorShared());
    CViewColorTable* shared = sharer->colorRecord();
    ASSERT_EQ(shared, view("a")->colorRecord());
    const int32_t index = shared->colorSetIndex;
    const int32_t count = shared->colorStateNames.count();
    // The view is drawn, but its look must not change the table: it belongs to "a" as well, which
    // would otherwise change its colours too.
    sharer->renderInLook(&tile, 1, CViewPixelRect{0, 0, kSide, kSide},
                         CView::RenderLook{false, 0.0, pressed, empty, empty, empty});
    EXPECT_EQ(sharer->draws, 1);
    EXPECT_EQ(shared->colorSetIndex, index);
    EXPECT_EQ(shared->colorStateNames.count(), count);
}

TEST_F(ViewRenderTest, TheDrawContextNamesTheSectorAndTheDisabledState) {
    FillView* c = view("c");
    // With 3 columns, sector 4 is column 1 of row 1 and starts at (128, 128). "c" itself lies in
    // sector 0, yet the context must name the sector that was passed in.
    c->render(&tile, 4, CViewPixelRect{3, 4, 50, 60});
    EXPECT_EQ(c->tileColumn(), 1);
    EXPECT_EQ(c->tileRow(), 1);
    EXPECT_EQ(c->tileOrigin().x, 128);
    EXPECT_EQ(c->tileOrigin().y, 128);
    EXPECT_EQ(c->tileOrigin().width, 128);
    EXPECT_EQ(c->renderClip().x, 3);
    EXPECT_EQ(c->renderClip().height, 60);
    EXPECT_FALSE(c->drawsDisabled());
    // Set on the root view and expected on its child "c", so the disabled state must be inherited.
    ASSERT_EQ(view("main")->setAttr(CString("is-disabled"), CString("true"), true), nullptr);
    c->render(&tile, 0, CViewPixelRect{0, 0, kSide, kSide});
    EXPECT_TRUE(c->drawsDisabled());
}

TEST_F(ViewRenderTest, DebugAreaInvertsTheBaseSlotsPartOfTheSectorOnly) {
    // "dbg" covers (140, 10, 20, 20): in sector 1 its base slot's part is
    // (12, 10, 20, 20).
    FillView* dbg = view("dbg");
    dbg->color = kC;
    // For kC, 0xFFA0A0A0, this gives 0x005F5FE0, which differs from every colour used here.
    const uint32_t inverted = kC ^ 0xFFFFFF40; // fourth byte, red, green FF; blue 40
    struct Case {
        int tile;
        CViewPixelRect clip;
        std::vector<std::pair<int, int>> invertedAt, untouchedAt;
    };
    // The pixels are the outermost ones inside the area and the first ones beyond it: 12 to 31
    // across and 10 to 29 down. The second case cuts the area with a 20 x 15 clip, so it ends at
    // (19, 14).
    const Case cases[] = {
        {1, {0, 0, kSide, kSide}, {{12, 10}, {31, 29}}, {{11, 10}, {32, 29}, {12, 30}}},
        {1, {0, 0, 20, 15}, {{12, 10}, {19, 14}}, {{20, 14}, {19, 15}}},
        // A sector the slot does not cover.
        {0, {0, 0, kSide, kSide}, {}, {{12, 10}, {0, 0}, {127, 127}}},
    };
    for (const Case& c : cases) {
        fillTile(kRoot);
        dbg->render(&tile, c.tile, c.clip);
        for (auto [x, y] : c.invertedAt)
            EXPECT_EQ(pixelOf(tile, x, y), inverted) << c.tile << " " << x << "," << y;
        for (auto [x, y] : c.untouchedAt) {
            // Either the tile's or the view's own colour is accepted, since only the extent of the
            // inversion is tested here.
            const uint32_t p = pixelOf(tile, x, y);
            EXPECT_TRUE(p == kRoot || p == kC) << c.tile << " " << x << "," << y << ": " << std::hex << p;
        }
    }
}

TEST_F(ViewRenderTest, TheLayoutUpdateRunsOncePerPassAndAgainAfterAnInvalidation) {
    FillView* c = view("c");
    c->layouts = 0;
    c->isDrawable = false;
    EXPECT_FALSE(c->updateLayoutOnce(7));
    c->isDrawable = true;
    // The flag is true by now, but pass 7 has already been answered, so the earlier false is
    // returned without a new layout.
    EXPECT_FALSE(c->updateLayoutOnce(7)) << "the kept answer";
    EXPECT_EQ(c->layouts, 1);
    // Discards the kept answer, so the same pass number runs the layout a second time.
    c->invalidate();
    EXPECT_TRUE(c->updateLayoutOnce(7));
    EXPECT_EQ(c->layouts, 2);
    EXPECT_TRUE(c->updateLayoutOnce(8));
    EXPECT_EQ(c->layouts, 3);
    EXPECT_TRUE(c->updateLayoutOnce(3)) << "an earlier pass keeps the answer";
    EXPECT_EQ(c->layouts, 3);
}

} // namespace
} // namespace c_window_render_test
