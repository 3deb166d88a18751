// Draw slots and layout hooks of views: slot rectangles relative to the
// view and their tile coverage, fills, inversions and image layers painted
// into the slot's part of the tile (pixels worked out by hand from the
// raster formulas), images of the view's image set (repeats, alignment,
// colours, sizes, ranges), and the layout hook (sector map, window bounds,
// "view-area-update", auto-ratio scrolling, "update-scroller") and the
// visibility hook's hover refresh.
//
// Views come from a compiled test document through the product's creators,
// on the Offscreen window layer. "test:bounds-window" is a window object that
// counts "update-window-bounds"; "test:hook-listener" counts the
// "view-area-update" and "update-scroller" of the view its "listen-to" names.
#include "UI/View/CView.h"

#include "../BitmapTestSupport.h"
#include "../ViewAreaLayoutTestSupport.h"
#include "Core/Application/CApplication.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/CResourceReader.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CPalette.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Area/CSectorMap.h"
#include "UI/Area/CViewArea.h"
#include "UI/Area/CViewRenderClock.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewColorTable.h"
#include "UI/Window/CWindowRenderer.h"
#include "UI/Window/CWindowSharedData.h"

#include "../ProductLibraryFixture.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace brm::resources {
// Defined outside this file. SetUp registers it before the root object is built, so that
// "ViewSlotsDoc.xml" can be found by name.
extern const CEmbeddedResource uiTestResources[];
} // namespace brm::resources

namespace c_view_slots_test {
namespace {

using namespace brm;
using test::errorLines;
using test::narrow;
using test::ScopedUiScale;

// --- Test classes ----------------------------------------------------------------------

// Counts "update-window-bounds"; opens no native window at "content-ready"
// (the tests place the window by hand).
struct BoundsWindow : CWindowRenderer {
    // Tests compare this with a value read beforehand, never with a fixed number, because loading
    // the document may already have raised the event.
    int bounds = 0;
    CError onContentReady() override { return nullptr; }
    CError onUpdateWindowBounds(CAttrList*) override {
        ++bounds;
        return nullptr;
    }
};

struct HookListener : CObject {
    int areaUpdates = 0;
    int scrollerUpdates = 0;
    // The handler receives a plain CObject. The cast holds because this handler is registered only
    // in HookListener's own class record.
    static CError onArea(CObject* o) {
        ++static_cast<HookListener*>(o)->areaUpdates;
        return nullptr;
    }
    static CError onScroller(CObject* o) {
        ++static_cast<HookListener*>(o)->scrollerUpdates;
        return nullptr;
    }
    // The base class's handlers go in first, then the two counters. The names "on-area" and
    // "on-scroller" must match those that listenTo passes, or an event would not reach its
    // counter.
    static void registerEvents(CObjectClassRecord* record) {
        CObject::registerEvents(record);
        record->eventHandlerAt(CString("on-area")).handler = &HookListener::onArea;
        record->eventHandlerAt(CString("on-scroller")).handler = &HookListener::onScroller;
    }
    // Subscribes by the sender's full name, not by its pointer, and maps each of the sender's
    // events to one of this class's own events.
    void listenTo(CObject* sender) {
        listenObject(sender->fullName(), CString("view-area-update"), CString("on-area"));
        listenObject(sender->fullName(), CString("update-scroller"), CString("on-scroller"));
    }
};

// The registration function is a template argument, so each function gets its own static record.
// The record is built on the first call and never deleted; the SetUp of later tests in the same
// process registers the creators with the same pointer again.
template <void (*Registration)(CObjectClassRecord*)>
CObjectClassRecord* recordOf() {
    static CObjectClassRecord* record = [] {
        auto* r = new CObjectClassRecord();
        Registration(r);
        return r;
    }();
    return record;
}

// Turns an error into text and lets go of it. The lines are copied into strings before drop(), so
// they stay valid afterwards. Success gives an empty list, which is what most callers compare
// with.
std::vector<std::string> takeLines(CError error) {
    std::vector<std::string> lines = errorLines(error);
    error.drop();
    return lines;
}

using Pixel = std::array<int, 4>; // blue, green, red, fourth byte

/// An image layer of w × h pixels, one byte a pixel (coverage, drawn in shade
/// 255), opaque where `opaque` says, in colour slot `slot`.
CImageLayer* coverageLayer(uint32_t slot, int32_t w, int32_t h, bool (*opaque)(int32_t x, int32_t y)) {
    // Four bytes a pixel, all zero at first. Only the fourth byte is then set, so the shape lies
    // in the coverage alone and the colour comes from whoever draws the layer.
    std::vector<uint8_t> bgra(size_t(w) * h * 4, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            bgra[(size_t(y) * w + x) * 4 + 3] = opaque(x, y) ? 255 : 0;
    auto* layer = new CImageLayer();
    // The layer's own pixels (drawn) and the stored resolution (written).
    for (bool toMap : {false, true})
        layer->encodePixels(1.0, slot, bgra.data(), w, h, 32, 0, 0, 0, 0, 0.0, 1, toMap);
    // The caller gets a raw pointer: a test that draws the layer directly deletes it, while layers
    // handed to imageOf are not deleted here.
    return layer;
}

CImage* imageOf(std::vector<CImageLayer*> layers) {
    auto* image = new CImage();
    for (CImageLayer* l : layers)
        image->addLayer(l);
    return image;
}

// --- Fixture -----------------------------------------------------------------------------

class ViewSlotsTest : public ::testing::Test {
public:
    // Declared before the library, which is given it at start, so it is also destroyed after the
    // library.
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    // Optional, so that the scale can be set after the library has started and taken back in
    // TearDown before the library stops.
    std::optional<ScopedUiScale> scale;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));
    // Stands for one tile of 128 × 128 pixels. The tests paint different tiles into this same
    // bitmap by changing the draw context with atTile.
    CLinearBitmap target;
    std::string setPath;

    // The order matters: the window system is in place before the library starts, and the
    // resources and both test classes are registered before the document that uses them is built.
    // The log is emptied at the end, so that a test sees only the lines it causes itself.
    void SetUp() override {
        platform::setWindowSystem(&windows);
        setDebugLogPath(nullptr);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-view-slots-XXXXXX"));
        CResourceReader::registerResources(resources::uiTestResources);
        ASSERT_EQ(CObject::registerCreator("test:bounds-window", &createObjectOf<BoundsWindow>,
                                           recordOf<&CWindowRenderer::registerEvents>()),
                  nullptr);
        ASSERT_EQ(CObject::registerCreator("test:hook-listener", &createObjectOf<HookListener>,
                                           recordOf<&HookListener::registerEvents>()),
                  nullptr);
        platform::Dispatcher::current().pump();
        scale.emplace(1.0);
        // Colours are resolved for uiTime(), so the time is set to a known value and not left at
        // what an earlier test used.
        setUiTime(0.0);
        log.clear();
        CError e = CApplication::instance()->initRootObject(editor, CString("ViewSlotsDoc.xml"));
        ASSERT_EQ(errorLines(e), std::vector<std::string>{});
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(target.resize(128, 128), nullptr);
        // Every byte becomes 200, the fourth one too. expectOnly and full() rely on this value as
        // the background.
        test::fillBytes(target, 200);
        log.clear();
    }
    // Runs even when SetUp stopped at a failed assertion, hence the check for a null editor. The
    // object tree goes first, while the library and the window system it was built on are still
    // there.
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        scale.reset();
        setUiTime(0.0);
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    CView& view(const std::string& path) {
        // An empty path means the root view itself; "row.v" becomes "ui.root.row.v".
        const std::string full = path.empty() ? "ui.root" : "ui.root." + path;
        auto* v = dynamic_cast<CView*>(editor->resolvePath(CString(full.c_str())));
        EXPECT_NE(v, nullptr) << full;
        return *v;
    }
    CView& root() { return view(""); }
    CObject* ui() { return editor->resolvePath(CString("ui")); }
    std::vector<std::string> logged() const { return test::logLines(log); }

    /// Sets the draw context for tile (column, row) of `target`.
    void atTile(CView& v, int32_t column, int32_t row, CViewPixelRect clip = {0, 0, 128, 128}) {
        // Has to run before the first drawing call. The context then stays until the next call, so
        // a test may refill the target and paint the same tile again. Tile (1, 2) has its origin
        // at window pixel (128, 256); the clip is given in pixels of the tile, by default all of
        // it.
        v.setRenderTarget(&target);
        v.setTile(column, row);
        v.tileOrigin().x = column * 128;
        v.tileOrigin().y = row * 128;
        v.renderClip() = clip;
    }
    Pixel pixel(int32_t x, int32_t y) const {
        // The stride is the distance between rows in bytes, while x advances by four bytes a
        // pixel.
        const uint8_t* p = target.pixels() + size_t(y) * target.stride() + size_t(x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    /// Every pixel of the target equals `inside` within r and the
    /// background 200 elsewhere.
    void expectOnly(const CViewPixelRect& r, const Pixel& inside, const char* what) {
        // Counts the mismatches so that only the first three are reported; one wrong fill could
        // otherwise give thousands of failures.
        int wrong = 0;
        for (int32_t y = 0; y < 128; ++y)
            for (int32_t x = 0; x < 128; ++x) {
                // The right and bottom edges are outside: {82, 54, 46, 50} covers x 82 … 127 and y
                // 54 … 103. An empty rectangle matches no pixel, so expectOnly({}, {}) checks that
                // nothing was painted at all.
                const bool in = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                const Pixel want = in ? inside : Pixel{200, 200, 200, 200};
                if (pixel(x, y) != want && wrong++ < 3)
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ")";
            }
    }
    // The pixel expected after painting at full weight: the colour's entry for the shade, with the
    // fourth byte still at the background's 200.
    static Pixel full(const CColor& c, int shade) { return {c.blue()[shade], c.green()[shade], c.red()[shade], 200}; }

    /// Writes `set` to a file, makes an "imageset" object of it and names it
    /// as the image set of `v`.
    void giveImageSet(CView& v, CImageSet& set) {
        // The "imageset" object loads from a file, so the set is serialised into the library's
        // folder first. Call it through ASSERT_NO_FATAL_FAILURE, since a failed assertion in here
        // returns only from this method.
        CMemoryWriteBuffer buffer;
        ASSERT_EQ(set.write(buffer), nullptr);
        CBuffer block;
        buffer.getData(block, false);
        setPath = library.folder.string() + "/slots.is";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the object below reads it.
        std::ofstream(setPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
        CObject* made = nullptr;
        CAttrList attributes;
        attributes.setText(CString("file"), CString(setPath.c_str()));
        ASSERT_EQ(takeLines(ui()->createChild(made, CString("imageset"), CString("imgs"), false, nullptr, &attributes)),
                  std::vector<std::string>{});
        ASSERT_EQ(takeLines(v.setAttr(CString("image-set"), CString("ui.imgs"), true)), std::vector<std::string>{});
        ASSERT_NE(v.imageSet(), nullptr);
    }
};

// --- Slot rectangles and coverage ------------------------------------------------------------

TEST_F(ViewSlotsTest, SlotRectanglesAreRelativeToTheViewAndCoverTheirTiles) {
    // This view starts at window (200, 300), which makes a mix-up of view and window coordinates
    // show in the numbers below.
    CView& v = view("row.v");
    ASSERT_EQ(v.area()->totalRect().x, 200.0);
    ASSERT_EQ(v.area()->totalRect().y, 300.0);
    // The view already has slots 0 and 1 of its own, so the first added slot gets index 2.
    const int32_t s = v.addDrawSlot();
    ASSERT_EQ(s, 2);
    const CViewDrawSlot& slot = *v.drawSlots()[s];
    EXPECT_EQ(slot.parent, v.drawSlots()[0]);

    // A new slot paints nothing, in any tile.
    CColor ramp = test::makeRamp(1.0);
    // Columns 0 … 4 and rows 0 … 3 reach 640 × 512 pixels, enough for the whole 600 × 500 window.
    // All the tiles go into the same target, so one check at the end covers them.
    for (int32_t c = 0; c < 5; ++c)
        for (int32_t r = 0; r < 4; ++r) {
            atTile(v, c, r);
            v.fillDrawSlot(s, &ramp, 255);
            v.invertDrawSlot(s);
        }
    expectOnly({}, {}, "new slot");

    // The slot becomes x 210 … 310 and y 310 … 360 in the window. Column 1 begins at 128, so its
    // cell starts at 210 − 128 = 82 and is 256 − 210 = 46 wide; column 2 takes the remaining 54.
    // Row 2 begins at 256, which gives y 310 − 256 = 54 in both cells.
    v.setDrawSlotRect(s, {10, 10, 100, 50});
    EXPECT_EQ(slot.rect.x, 210.0);
    EXPECT_EQ(slot.rect.y, 310.0);
    EXPECT_EQ(slot.rect.width, 100.0);
    EXPECT_EQ(slot.rect.height, 50.0);
    EXPECT_EQ(slot.firstColumn, 1);
    EXPECT_EQ(slot.firstRow, 2);
    EXPECT_EQ(slot.tileColumns, 2);
    EXPECT_EQ(slot.tileRows, 1);
    ASSERT_EQ(slot.cells.count(), 2);
    const CDrawSlotCell a = slot.cells[0];
    const CDrawSlotCell b = slot.cells[1];
    EXPECT_EQ((std::array<int32_t, 4>{a.x, a.y, a.width, a.height}), (std::array<int32_t, 4>{82, 54, 46, 50}));
    EXPECT_EQ((std::array<int32_t, 4>{b.x, b.y, b.width, b.height}), (std::array<int32_t, 4>{0, 54, 54, 50}));

    // The view's own slots and indices outside the array are left alone.
    const CAreaRect clip = v.drawSlots()[0]->rect;
    const CAreaRect total = v.drawSlots()[1]->rect;
    // With three slots the valid indices are 0 … 2. Slots 0 and 1 belong to the view, and the
    // other three values lie outside the array.
    for (int32_t i : {0, 1, -1, 3, 1000}) {
        v.setDrawSlotRect(i, {1, 2, 3, 4});
        v.clearDrawSlotRect(i);
    }
    EXPECT_EQ(v.drawSlots()[0]->rect.width, clip.width);
    EXPECT_EQ(v.drawSlots()[1]->rect.x, total.x);
    EXPECT_EQ(v.drawSlots()[1]->rect.width, total.width);
    EXPECT_EQ(v.drawSlots().count(), 3);

    // Outside the view's visible rectangle (x 200 … 500): nothing covered.
    v.setDrawSlotRect(s, {400, 0, 10, 10});
    EXPECT_EQ(slot.tileColumns, 0);
    // Gives the slot an area again, so that the zeros after clearing come from the clearing and
    // not from the rectangle before it.
    v.setDrawSlotRect(s, {10, 10, 100, 50});
    v.clearDrawSlotRect(s);
    EXPECT_EQ(slot.rect.width, 0.0);
    EXPECT_EQ(slot.rect.x, 0.0);
    EXPECT_EQ(slot.tileColumns, 0);
}

// The right edge itself picks the last column: 256 / 128 = 2, so columns 0 … 2 are counted
// although no pixel lies in the last one. Code that walks the cells must accept a width of 0.
TEST_F(ViewSlotsTest, ARightEdgeOnATileBoundaryAddsAnEmptyColumnThatPaintsNothing) {
    CView& r = root();
    const int32_t s = r.addDrawSlot();
    r.setDrawSlotRect(s, {100, 0, 156, 20}); // x 100 … 256
    const CViewDrawSlot& slot = *r.drawSlots()[s];
    EXPECT_EQ(slot.firstColumn, 0);
    EXPECT_EQ(slot.tileColumns, 3);
    EXPECT_EQ(slot.cells[2].width, 0);
    CColor ramp = test::makeRamp(1.0);
    atTile(r, 2, 0);
    r.fillDrawSlot(s, &ramp, 255);
    expectOnly({}, {}, "column 2");
    // The same slot in the tile before it, to show that the empty column takes nothing from its
    // neighbour: column 1 is painted across its full 128 pixels.
    atTile(r, 1, 0);
    r.fillDrawSlot(s, &ramp, 255);
    expectOnly({0, 0, 128, 20}, full(ramp, 255), "column 1");
}

// Two roundings in a row differ from a single one: 2.45 goes to 2.5 and then to 3, where rounding
// once would give 2. 2.44999 goes to 2.4 and then to 2. Negative values mirror this, and huge ones
// are held at ±32767 so that they fit the integer edge.
TEST_F(ViewSlotsTest, EdgesRoundToTenthsThenToWholePixelsAwayFromZero) {
    const struct {
        double v;
        int32_t edge;
    } cases[] = {{2.44999, 2}, {2.45, 3},   {-2.5, -3},     {-2.44999, -2},
                 {10.449, 10}, {10.45, 11}, {1e300, 32767}, {-1e300, -32767}};
    for (const auto& c : cases)
        EXPECT_EQ(CViewDrawSlot::pixelEdge(c.v), c.edge) << c.v;
}

// --- Painting ----------------------------------------------------------------------------------

TEST_F(ViewSlotsTest, FillsFollowTheRasterFormulaInsideTheCellAndTheRenderClip) {
    CView& v = view("row.v");
    const int32_t s = v.addDrawSlot();
    v.setDrawSlotRect(s, {10, 10, 100, 50}); // tile (1, 2): cell (82, 54, 46, 50)
    const CViewPixelRect cell{82, 54, 46, 50};

    // Shade 255 at full weight stores the colour; the fourth byte stays.
    CColor solid = test::makeRamp(1.0);
    // The draw context set here stays in force for the half-weight and clamped-shade cases below,
    // which only refill the target.
    atTile(v, 1, 2);
    v.fillDrawSlot(s, &solid, 255);
    expectOnly(cell, full(solid, 255), "full weight");

    // Alpha 0.5: weight a = round(127.5) = 128, d := (256 d + c a − d a) >> 8.
    test::fillBytes(target, 200);
    CColor half = test::makeRamp(0.5);
    v.fillDrawSlot(s, &half, 100);
    // With the background d = 200 and a colour value c = 100 this is (51200 + 12800 − 25600) >> 8
    // = 150, halfway between the two. The shift drops the fraction, so the result is exact and
    // needs no tolerance.
    auto blend = [](int d, int c) { return (d * 256 + c * 128 - d * 128) >> 8; };
    expectOnly(cell, {blend(200, half.blue()[100]), blend(200, half.green()[100]), blend(200, half.red()[100]), 200},
               "half weight");

    // Shades are limited to 0 … 255.
    for (const auto& [shade, entry] : {std::pair{300, 255}, std::pair{-5, 0}}) {
        test::fillBytes(target, 200);
        v.fillDrawSlot(s, &solid, shade);
        expectOnly(cell, full(solid, entry), "clamped shade");
    }

    // The render clip limits the part; a clip that misses the cell fills
    // nothing, and so does an empty clip.
    test::fillBytes(target, 200);
    // The clip spans x 100 … 140, but the cell ends at the tile's edge, 128, so 28 columns remain.
    // In y the clip's 60 … 70 lies wholly inside the cell.
    atTile(v, 1, 2, {100, 60, 40, 10});
    v.fillDrawSlot(s, &solid, 255);
    expectOnly({100, 60, 28, 10}, full(solid, 255), "clipped");
    test::fillBytes(target, 200);
    // The first clip ends at 50, left of and above the cell; the second starts at the cell's
    // corner but has no width.
    for (const CViewPixelRect& clip : {CViewPixelRect{0, 0, 50, 50}, CViewPixelRect{82, 54, 0, 50}}) {
        atTile(v, 1, 2, clip);
        v.fillDrawSlot(s, &solid, 255);
        v.invertDrawSlot(s);
    }
    // A tile outside the slot's block, and no colour.
    atTile(v, 3, 2);
    v.fillDrawSlot(s, &solid, 255);
    atTile(v, 1, 2);
    v.fillDrawSlot(s, nullptr, 255);
    expectOnly({}, {}, "nothing");
}

// Unlike a fill, inverting also changes the fourth byte. From 200 (0xC8), the blue byte becomes
// 0x88 = 136 and the other three 0x37 = 55. As an exclusive or, a second call on the same part
// would restore the pixels.
TEST_F(ViewSlotsTest, InvertingXorsThePartWithFixedMasks) {
    CView& v = view("row.v");
    const int32_t s = v.addDrawSlot();
    v.setDrawSlotRect(s, {10, 10, 100, 50});
    atTile(v, 2, 2);
    v.invertDrawSlot(s);
    expectOnly({0, 54, 54, 50}, {200 ^ 0x40, 200 ^ 0xFF, 200 ^ 0xFF, 200 ^ 0xFF}, "inverted");
}

TEST_F(ViewSlotsTest, ADisabledTreeDrawsInTheDisabledColours) {
    CView& v = view("row.v");
    const int32_t s = v.addDrawSlot();
    v.setDrawSlotRect(s, {10, 10, 100, 50});
    CViewColorTable* table = v.colorRecord();
    // The table's colours must be resolved before its pointers are read below.
    CViewColorSlot::resolveColor(table, uiTime());
    ASSERT_NE(table->disabledColor, nullptr);
    ASSERT_NE(table->disabledTextColor, nullptr);
    // The two disabled colours have to differ, or the text and non-text cases below could not be
    // told apart.
    ASSERT_NE(full(*table->disabledColor, 255), full(*table->disabledTextColor, 255));

    CColor given = test::makeRamp(1.0);
    v.setDisabledInTree(true);
    atTile(v, 1, 2);
    v.fillDrawSlot(s, &given, 77);
    // Only the colour is replaced; the shade 77 that the caller passed still picks the entry.
    expectOnly({82, 54, 46, 50}, full(*table->disabledColor, 77), "fill");

    // A 2 × 2 opaque layer at window (220, 320): tile pixels (92, 64).
    CImageLayer* dot = coverageLayer(0, 2, 2, [](int32_t, int32_t) { return true; });
    // The given colour is passed in both rounds and must be ignored. The text flag alone decides
    // which disabled colour is used.
    for (const auto& [isText, color] :
         {std::pair{true, table->disabledTextColor}, std::pair{false, table->disabledColor}}) {
        test::fillBytes(target, 200);
        v.drawLayerAt(dot, {220, 320}, s, &given, 1.0, isText, true);
        expectOnly({92, 64, 2, 2}, full(*color, 255), isText ? "text layer" : "layer");
    }
    // Enabled again: the given colour.
    v.setDisabledInTree(false);
    test::fillBytes(target, 200);
    v.drawLayerAt(dot, {220, 320}, s, &given, 1.0, true, true);
    expectOnly({92, 64, 2, 2}, full(given, 255), "enabled layer");
    delete dot;
}

// --- Images of the view's image set ---------------------------------------------------------

class ViewImageTest : public ViewSlotsTest {
public:
    void SetUp() override {
        ViewSlotsTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before the root view is used.
        if (HasFatalFailure())
            return;
        CImageSet set;
        // 0: 30 × 1, opaque at x 3 only, slot colour 0.
        set.setImage(0, imageOf({coverageLayer(0, 30, 1, [](int32_t x, int32_t) { return x == 3; })}));
        // 1: a layer in a slot colour the table does not have.
        set.setImage(1, imageOf({coverageLayer(7, 2, 2, [](int32_t, int32_t) { return true; })}));
        // 2 and 3, the range "r": 10 × 6 in slot colour 1, then 4 × 4.
        set.setImage(2, imageOf({coverageLayer(1, 10, 6, [](int32_t, int32_t) { return true; })}));
        set.setImage(3, imageOf({coverageLayer(0, 4, 4, [](int32_t, int32_t) { return true; })}));
        // With "r" in effect, an index counts from image 2: index 0 is image 2 and index 1 is
        // image 3.
        set.setRange(CString("r"), 2, 3);
        ASSERT_NO_FATAL_FAILURE(giveImageSet(root(), set));
        slot = root().addDrawSlot();
        // As wide as the window but only 20 pixels high, so repeats in x can fill a tile while
        // repeats in y must stop at row 20.
        root().setDrawSlotRect(slot, {0, 0, 600, 20});
        table = root().colorRecord();
        CViewColorSlot::resolveColor(table, uiTime());
        // Two slot colours for each colour state, so slots 0 and 1 exist and slot 7 of image 1
        // does not.
        ASSERT_EQ(table->slotColors.count(), 2 * table->colorStateNames.count());
        log.clear();
    }
    // The colours of one state lie together, state after state. With two slot names, state 1 and
    // slot 1 give entry 1 · 2 + 1 = 3.
    const CColor& slotColor(int32_t i) const {
        return *table->slotColors[table->colorSetIndex * table->slotColorNames.count() + i];
    }
    int32_t slot = 0;
    CViewColorTable* table = nullptr;
};

TEST_F(ViewImageTest, RepeatedImagesCoverTheTileFromTheCopyBeforeIt) {
    // Copies at window x 125, 155, 185, 215, 245: tile x −3, 27, 57, 87, 117;
    // each copy's opaque pixel 3 to the right of its start.
    CView& r = root();
    atTile(r, 1, 0);
    // The start x 5 lies outside tile 1, which begins at 128, so the copies have to be carried
    // forward. The first one needed starts at 125, before the tile, because its opaque pixel at
    // 125 + 3 = 128 is the tile's column 0.
    r.drawSetImage(0, false, {5, 0}, slot, 1.0, {.repeatX = true, .opaque = true});
    const Pixel colour = full(slotColor(0), 255);
    std::vector<int32_t> painted;
    for (int32_t x = 0; x < 128; ++x)
        if (pixel(x, 0) == colour)
            painted.push_back(x);
        else
            EXPECT_EQ(pixel(x, 0), (Pixel{200, 200, 200, 200})) << x;
    EXPECT_EQ(painted, (std::vector<int32_t>{0, 30, 60, 90, 120}));

    // Without repeat: one copy at the point.
    test::fillBytes(target, 200);
    // The opaque pixel is at 130 + 3 = 133 in the window, which is column 5 of tile 1.
    r.drawSetImage(0, false, {130, 5}, slot, 1.0, {.opaque = true});
    expectOnly({5, 5, 1, 1}, colour, "single copy");

    // A point far right of the tile steps back to the same copies.
    test::fillBytes(target, 200);
    // 1000 whole layer widths further right leaves the same position within a repeat, so the
    // painted columns must not change.
    r.drawSetImage(0, false, {5 + 30 * 1000, 0}, slot, 1.0, {.repeatX = true, .opaque = true});
    for (int32_t x : {0, 30, 60, 90, 120})
        EXPECT_EQ(pixel(x, 0), colour) << x;

    // Rows repeat by the layer's height (1): every row of the slot (0 … 20).
    test::fillBytes(target, 200);
    // The start row 7 lies inside the slot, so rows 0 … 6 are reached only if the copies go
    // upwards as well as downwards.
    r.drawSetImage(0, false, {5, 7}, slot, 1.0, {.repeatX = true, .repeatY = true, .opaque = true});
    for (int32_t y = 0; y < 128; ++y)
        EXPECT_EQ(pixel(30, y) == colour, y < 20) << y;
}

TEST_F(ViewImageTest, LayersTakeTheirSlotColourAndAMissingSlotFallsBack) {
    CView& r = root();
    atTile(r, 0, 0);
    // Image 0 is opaque at its x 3 only, so pixel 10 stays background; image 2 would have painted
    // it. The pixel it does paint, at x 13, is covered by the 10 × 6 image drawn next, so the
    // target needs no refill in between.
    r.drawSetImage(0, true, {10, 2}, slot, 1.0, {.opaque = true}); // range "r" unset: image 0
    EXPECT_EQ(pixel(10, 2), (Pixel{200, 200, 200, 200}));
    r.setImageSetRangeInEffect(CString("r"));
    r.drawSetImage(0, true, {10, 2}, slot, 1.0, {.opaque = true}); // image 2, slot colour 1
    expectOnly({10, 2, 10, 6}, full(slotColor(1), 255), "slot colour 1");

    test::fillBytes(target, 200);
    r.setImageSetRangeInEffect(CString());
    // The layer asks for slot colour 7 and the table has 0 and 1. It is still drawn, in the
    // palette's default colour, and one line is logged.
    r.drawSetImage(1, false, {40, 4}, slot, 1.0, {.opaque = true});
    EXPECT_EQ(logged(), std::vector<std::string>{"WRONG SLOT INDEX 7"});
    const CColor* fallback = table->palette->defaultColor();
    ASSERT_NE(fallback, nullptr);
    expectOnly({40, 4, 2, 2}, full(*fallback, 255), "fallback");

    // Disabled: "Disabled" for every layer.
    test::fillBytes(target, 200);
    r.setDisabledInTree(true);
    r.drawSetImage(3, false, {0, 0}, slot, 1.0, {.opaque = true});
    expectOnly({0, 0, 4, 4}, full(*table->disabledColor, 255), "disabled");
    r.setDisabledInTree(false);

    // Nothing for an index outside the set or a slot that misses the tile.
    test::fillBytes(target, 200);
    // The set holds images 0 … 3, so 4 is the first index past the end.
    for (int32_t index : {-1, 4, 1000})
        r.drawSetImage(index, false, {0, 0}, slot, 1.0, {.repeatX = true, .repeatY = true, .opaque = true});
    // Tile row 1 begins at y 128, below the slot, which ends at 20. The draw point itself lies
    // inside this tile, so the slot alone keeps the image out.
    atTile(r, 0, 1);
    r.drawSetImage(3, false, {0, 130}, slot, 1.0, {.opaque = true});
    expectOnly({}, {}, "nothing");
}

TEST_F(ViewImageTest, AlignedCoordinatesSizesAndColoursComeFromTheFirstLayer) {
    CView& r = root();
    const int32_t s = r.addDrawSlot();
    // The slot spans x 10 … 35 and y 40 … 60 in the window.
    r.setDrawSlotRect(s, {10, 40, 25, 20});
    r.setImageSetRangeInEffect(CString("r")); // image 2: 10 × 6
    // 0 centres: x = 10 + (25 − 10) / 2 = 17.5, rounded to 18, and y = 40 + (20 − 6) / 2 = 47. 1
    // aligns to the far edge: 35 − 10 = 25 and 60 − 6 = 54. −1 aligns to the near edge, and the
    // unknown value 5 is treated like −1.
    const struct {
        int32_t alignH, alignV, x, y;
    } cases[] = {{0, 0, 18, 47}, {1, 1, 25, 54}, {-1, -1, 10, 40}, {5, 0, 10, 47}};
    for (const auto& c : cases) {
        // A start value that no case expects, so a coordinate left unwritten would show.
        CViewPixelPoint p{-99, -99};
        r.getAlignedImageCoords(0, true, c.alignH, c.alignV, s, p);
        EXPECT_EQ(p.x, c.x) << c.alignH;
        EXPECT_EQ(p.y, c.y) << c.alignV;
    }
    EXPECT_EQ(logged(), std::vector<std::string>{});

    // Slot 0 writes its trace line and still computes (clip 0 … 600 × 0 … 500).
    CViewPixelPoint p{-99, -99};
    r.getAlignedImageCoords(0, true, -1, -1, 0, p);
    EXPECT_EQ(logged(), std::vector<std::string>{"getAlignedImageCoords CLIP 0 // ui.root"});
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    // No such image: the point stays.
    p = {-99, -99};
    r.getAlignedImageCoords(50, true, 0, 0, s, p);
    EXPECT_EQ(p.x, -99);

    double w = -1, h = -1;
    r.getImageSize(0, true, w, h);
    EXPECT_EQ(w, 10.0);
    EXPECT_EQ(h, 6.0);
    r.getImageSize(1, true, w, h);
    EXPECT_EQ(w, 4.0);
    // −3 is used because the range starts at 2: 2 − 3 = −1 is outside the set, while −1 would
    // still lead to image 1. A failed lookup writes zeros and does not keep the old values.
    r.getImageSize(-3, true, w, h);
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(h, 0.0);

    // The colour table's entry (not the slot colours), the first layer's
    // representative shade; an index outside the table falls back.
    CColor* color = nullptr;
    int32_t shade = -1;
    r.getImageColor(1, true, color, shade); // image 3, colour 0
    EXPECT_EQ(color, CViewColorSlot::getColor(table, 0));
    EXPECT_NE(color, nullptr);
    EXPECT_EQ(shade, r.findSetImage(1, true)->layer(0)->fillShade());
    log.clear();
    // Without the range, index 1 is image 1, whose colour index 7 is missing from the table. The
    // line logged here differs from the one that drawing writes for a missing slot colour.
    r.getImageColor(1, false, color, shade); // image 1, colour 7
    EXPECT_EQ(logged(), std::vector<std::string>{"WRONG COLOR INDEX 7"});
    EXPECT_EQ(color, table->palette->defaultColor());
}

TEST_F(ViewImageTest, AMissingRangeIsLoggedOncePerLookupAndCountsFromZero) {
    CView& r = root();
    ASSERT_EQ(takeLines(r.setAttr(CString("image-set-range"), CString("missing"), true)), std::vector<std::string>{});
    log.clear();
    double w = 0, h = 0;
    r.getImageSize(0, true, w, h);
    // The width 30 is that of image 0: with the range not found, the index is used as it stands.
    EXPECT_EQ(w, 30.0);
    EXPECT_EQ(logged(), std::vector<std::string>{"Range not found <missing>"});
    r.getImageSize(0, false, w, h); // without the range: no lookup
    EXPECT_EQ(logged().size(), 1u);

    // A long name is cut in the line.
    const std::string longName(3000, 'n');
    r.setImageSetRangeInEffect(CString(longName.c_str()));
    r.getImageSize(0, true, w, h);
    ASSERT_EQ(logged().size(), 2u);
    EXPECT_LT(logged()[1].size(), 300u);
    EXPECT_EQ(logged()[1].rfind("Range not found <nnn", 0), 0u);
}

// Painting runs for each tile, so it should not touch the heap. The first round may allocate; the
// counter is created after it and sees only the second, identical round. The calls mix full and
// partial opacity, single and repeated images and a clip smaller than the tile, to take several
// drawing paths.
TEST_F(ViewImageTest, PaintingAllocatesNothingAfterTheFirstRound) {
    CView& r = root();
    CColor ramp = test::makeRamp(0.5);
    CImageLayer* dot = coverageLayer(0, 2, 2, [](int32_t, int32_t) { return true; });
    auto paint = [&] {
        for (int32_t column = 0; column < 3; ++column) {
            atTile(r, column, 0, {3, 1, 120, 100});
            r.fillDrawSlot(slot, &ramp, 200);
            r.invertDrawSlot(slot);
            r.drawLayerAt(dot, {column * 128 + 5, 5}, slot, &ramp, 0.7, false, false);
            r.drawSetImage(0, false, {5, 0}, slot, 0.6, {.repeatX = true, .repeatY = true});
            r.drawSetImage(3, false, {column * 128 + 9, 9}, slot, 1.0, {.opaque = true});
        }
    };
    paint(); // resolves the colours
    test::AllocCounter counter;
    paint();
    EXPECT_EQ(counter.count(), 0u);
    delete dot;
}

// Each output starts with a value the call would not give, so the checks tell results that were
// written from ones left alone: sizes, colour and shade are reset, while the aligned point is
// kept.
TEST_F(ViewSlotsTest, WithoutAnImageSetTheLookupsAnswerNothing) {
    CView& v = view("row.v");
    ASSERT_EQ(v.imageSet(), nullptr);
    double w = -1, h = -1;
    v.getImageSize(0, false, w, h);
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(h, 0.0);
    // A non-null pointer that is only compared and never followed. It shows that the call writes
    // nullptr itself.
    CColor* color = reinterpret_cast<CColor*>(&w);
    int32_t shade = -1;
    v.getImageColor(0, false, color, shade);
    EXPECT_EQ(color, nullptr);
    EXPECT_EQ(shade, 0);
    CViewPixelPoint p{7, 8};
    v.getAlignedImageCoords(0, false, 0, 0, 1, p);
    EXPECT_EQ(p.x, 7);
    atTile(v, 1, 2);
    v.drawSetImage(0, false, {0, 0}, 1, 1.0, {.repeatX = true, .repeatY = true});
    expectOnly({}, {}, "no image set");
}

// --- Layout hook -------------------------------------------------------------------------------

class ViewLayoutHookTest : public ViewSlotsTest {
public:
    // Creates the listener under "ui", beside the views, and subscribes it to the given view by
    // name. Call it before the hook, since its counters start at zero and see only later events.
    HookListener* listen(CView& v) {
        CObject* made = nullptr;
        EXPECT_EQ(takeLines(ui()->createChild(made, CString("test:hook-listener"), CString("listener"), false)),
                  std::vector<std::string>{});
        auto* l = dynamic_cast<HookListener*>(made);
        l->listenTo(&v);
        return l;
    }
    // Writes the measured content size straight into the area's cells, so a test can choose any
    // size without laying out real children.
    static void content(CView& v, float width, float height) {
        *v.area()->cellValue(CViewArea::kCompactWidth) = width;
        *v.area()->cellValue(CViewArea::kCompactHeight) = height;
    }
    // Calls the hook with the rectangles the area already has, as after a layout that moved
    // nothing.
    static std::vector<std::string> hook(CView& v) {
        return takeLines(v.handleViewAreaUpdate(v.area()->totalRect(), v.area()->clipRect()));
    }
    static double attr(CView& v, const char* name) { return v.attributes().getDouble(CString(name)); }
};

TEST_F(ViewLayoutHookTest, AutoRatioFollowsTheContentAndKeepsTheOffsetInRange) {
    CView& v = view("top.scroll");
    ASSERT_TRUE(v.isScrollable());
    ASSERT_EQ(v.area()->clipRect().width, 100.0);
    ASSERT_EQ(v.area()->clipRect().height, 50.0);
    HookListener* l = listen(v);

    const struct {
        float contentW, contentH;
        double offsetX, ratioX, ratioY, offsetXAfter;
    } cases[] = {
        {200, 50, 0.7, 0.5, 1.0, 0.5},             // twice the clip
        {200, 50, 0.4, 0.5, 1.0, 0.4},             // in range: kept
        {100.0f / 0.995f, 50, 0.0, 1.0, 1.0, 0.0}, // 0.995 counts as whole
        {0.5f, 0.5f, 0.3, 1.0, 1.0, 0.0},          // content below a pixel
        {400, 200, 0.9, 0.25, 0.25, 0.75},
    };
    int calls = 0;
    for (const auto& c : cases) {
        content(v, c.contentW, c.contentH);
        // Set before the hook, because the hook is what brings the offset into range; the value
        // read back afterwards is the corrected one.
        ASSERT_EQ(takeLines(v.setAttrDouble(CString("offset-x"), c.offsetX, true)), std::vector<std::string>{});
        EXPECT_EQ(hook(v), std::vector<std::string>{});
        ++calls;
        EXPECT_DOUBLE_EQ(attr(v, "ratio-x"), c.ratioX) << c.contentW;
        EXPECT_DOUBLE_EQ(attr(v, "ratio-y"), c.ratioY) << c.contentH;
        EXPECT_DOUBLE_EQ(attr(v, "offset-x"), c.offsetXAfter) << c.contentW;
        EXPECT_EQ(l->scrollerUpdates, calls);
    }

    // The ratios are set (their handlers run) on every call, changed or not.
    content(v, 200, 50);
    EXPECT_EQ(hook(v), std::vector<std::string>{});
    // Changes the area behind the attribute's back: "ratio-x" still holds 0.5. Only a hook that
    // sets the unchanged attribute again brings the area back to 0.5. The area's value is compared
    // with a tolerance.
    v.area()->setRatioX(0.3);
    ASSERT_NEAR(v.area()->value(CViewArea::kRatioX), 0.3, 1e-6);
    EXPECT_EQ(hook(v), std::vector<std::string>{});
    EXPECT_NEAR(v.area()->value(CViewArea::kRatioX), 0.5, 1e-6);
    EXPECT_EQ(l->areaUpdates, 0) << "not requested";
}

// The content is larger than the view here too, so a missing "ratio-x" shows that the hook left
// the ratios alone and did not merely find them equal to 1.
TEST_F(ViewLayoutHookTest, AScrollableViewWithoutAutoRatioOnlyAsksItsScrollers) {
    CView& v = view("top.manual");
    HookListener* l = listen(v);
    content(v, 400, 400);
    EXPECT_EQ(hook(v), std::vector<std::string>{});
    EXPECT_EQ(v.attributes().findValue(CString("ratio-x")), nullptr);
    EXPECT_EQ(l->scrollerUpdates, 1);
}

TEST_F(ViewLayoutHookTest, AreaUpdatesAreRaisedOnceForEachChangeWhenRequested) {
    CView& v = view("top.plain");
    HookListener* l = listen(v);
    // Without this request the hook raises no "view-area-update", as the auto-ratio test checks
    // with its count of 0.
    ASSERT_EQ(takeLines(v.runEventNoArgs(CString("request-view-area-updates"))), std::vector<std::string>{});
    const CAreaRect total{5, 6, 70, 8};
    const CAreaRect clip{5, 6, 60, 8};
    // The second round passes the same two rectangles, so just one event may result.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(takeLines(v.handleViewAreaUpdate(total, clip)), std::vector<std::string>{});
    EXPECT_EQ(l->areaUpdates, 1);
    EXPECT_EQ(v.lastClipRect().width, 60.0);
    EXPECT_EQ(v.lastTotalRect().width, 70.0);
    // A clip change alone counts; a change within DBL_EPSILON does not.
    EXPECT_EQ(takeLines(v.handleViewAreaUpdate(total, {5, 6, 61, 8})), std::vector<std::string>{});
    EXPECT_EQ(takeLines(v.handleViewAreaUpdate(total, {5, 6, 61 + 1e-17, 8})), std::vector<std::string>{});
    // One event for the first pair of rectangles and one for the clip growing from 60 to 61.
    EXPECT_EQ(l->areaUpdates, 2);
    // Not scrollable: no ratios and no scroller update.
    EXPECT_EQ(l->scrollerUpdates, 0);
    EXPECT_EQ(v.attributes().findValue(CString("ratio-x")), nullptr);

    // The slots follow: slot 0 the clip, slot 1 the total rectangle, later
    // slots recomputed against the new clip.
    const int32_t s = v.addDrawSlot();
    v.setDrawSlotRect(s, {0, 0, 70, 8}); // relative to the area's total rectangle
    // The slot's place comes from the area's own total rectangle, not from the ones passed to the
    // hook above. The next call uses this x, so that the new clip starts exactly at the slot and
    // cuts its 70 pixels to 30.
    const double left = v.drawSlots()[s]->rect.x;
    EXPECT_EQ(takeLines(v.handleViewAreaUpdate({left, 6, 70, 8}, {left, 6, 30, 8})), std::vector<std::string>{});
    EXPECT_EQ(v.drawSlots()[0]->rect.width, 30.0);
    EXPECT_EQ(v.drawSlots()[1]->rect.width, 70.0);
    EXPECT_EQ(v.drawSlots()[s]->clippedRect.width, 30.0);
}

TEST_F(ViewLayoutHookTest, TheSectorMapFollowsTheClipAndARootViewUpdatesItsWindowBounds) {
    CView& r = root();
    auto* window = dynamic_cast<BoundsWindow*>(editor->resolvePath(CString("ui.root.window-renderer")));
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(narrow(r.getAttr(CString("window"))), "ui.root.window-renderer");
    CSectorMap* map = r.tileGrid();
    ASSERT_NE(map, nullptr);
    // The map needs its grid before the hook can enter views into sectors.
    ASSERT_EQ(map->resize(&r, 600, 500), nullptr);

    // Read after the document has loaded, so that only the calls below are counted.
    const int before = window->bounds;
    EXPECT_EQ(hook(r), std::vector<std::string>{});
    EXPECT_EQ(window->bounds, before + 1);
    CView& v = view("row.v");
    EXPECT_EQ(hook(v), std::vector<std::string>{});
    EXPECT_EQ(window->bounds, before + 1) << "only a root view";

    // Looks through the lists of views entered in one sector. The entries are pointers to the base
    // CSectorMapView, so the view is cast to that type before the comparison.
    auto registered = [&](int32_t column, int32_t row) {
        for (auto it = map->sectorAt(column, row)->views.begin(); !it.atEnd(); it.next())
            for (int32_t i = 0; i < it->value.count(); ++i)
                if (it->value[i] == static_cast<CSectorMapView*>(&v))
                    return true;
        return false;
    };
    ASSERT_TRUE(registered(2, 2)); // clip 200 … 500 × 300 … 400
    EXPECT_FALSE(registered(0, 0));
    // Moves the clip to the window's corner. The view must appear in the new sector and also
    // vanish from the old one, or lookups there would still find it.
    EXPECT_EQ(takeLines(v.handleViewAreaUpdate({0, 0, 50, 50}, {0, 0, 50, 50})), std::vector<std::string>{});
    EXPECT_TRUE(registered(0, 0));
    EXPECT_FALSE(registered(2, 2));

    // A root view without a window name goes on without error.
    ASSERT_EQ(takeLines(r.setAttr(CString("window"), CString(""), true)), std::vector<std::string>{});
    // With no window named, the hook has nothing to update: the count stays, and no error comes
    // back.
    EXPECT_EQ(hook(r), std::vector<std::string>{});
    EXPECT_EQ(window->bounds, before + 1);
}

TEST_F(ViewLayoutHookTest, HidingAViewRefreshesTheHoverOnlyWhenItIsStillUnderThePointer) {
    auto* shared = dynamic_cast<CWindowSharedData*>(editor->resolvePath(CString("ui.window-shared-data")));
    ASSERT_NE(shared, nullptr);
    auto* window = dynamic_cast<CWindowRenderer*>(editor->resolvePath(CString("ui.root.window-renderer")));
    // Looking up a view by point goes through the window's sector map, so it gets its size first.
    ASSERT_EQ(window->sectorMap->resize(&root(), 600, 500), nullptr);
    // The pointer is kept in screen coordinates. With the window at (1000, 500), the pointer
    // (1350, 650) is window point (350, 150), inside "top.h".
    window->actualX = 1000;
    window->actualY = 500;
    CView& h = view("top.h"); // x 300 … 400, y 125 … 175 (centred in "top")
    ASSERT_EQ(h.area()->clipRect().x, 300.0);
    ASSERT_EQ(h.area()->clipRect().y, 125.0);
    shared->hidInfo().x = 1350;
    shared->hidInfo().y = 650;
    ASSERT_EQ(shared->findViewAt(1350, 650, false), &h);
    // The hovered chain runs from the innermost view out to the root.
    auto hovered = [&] {
        std::vector<std::string> out;
        for (int32_t i = 0; i < shared->hoverNames().count(); ++i)
            out.push_back(narrow(*shared->hoverNames()[i]));
        return out;
    };

    // Hidden: the pointer is over "top" now, so the hover is not touched.
    ASSERT_EQ(takeLines(shared->updateHover(&h)), std::vector<std::string>{});
    ASSERT_EQ(takeLines(h.setAttr(CString("is-hidden"), CString("1"), true)), std::vector<std::string>{});
    EXPECT_EQ(shared->findViewAt(1350, 650, false), &view("top"));
    EXPECT_EQ(hovered(), (std::vector<std::string>{"ui.root.top.h", "ui.root.top", "ui.root"}));

    // Shown again under the still pointer: the hover moves to it.
    ASSERT_EQ(takeLines(shared->updateHover(&view("top"))), std::vector<std::string>{});
    ASSERT_EQ(takeLines(h.setAttr(CString("is-hidden"), CString("0"), true)), std::vector<std::string>{});
    EXPECT_EQ(hovered(), (std::vector<std::string>{"ui.root.top.h", "ui.root.top", "ui.root"}));

    // Shown away from the pointer: nothing.
    ASSERT_EQ(takeLines(h.setAttr(CString("is-hidden"), CString("1"), true)), std::vector<std::string>{});
    ASSERT_EQ(takeLines(shared->updateHover(&view("top"))), std::vector<std::string>{});
    // Window x is now 50, left of "top.h", which begins at 300. The hover set for "top" must
    // therefore stay as it is.
    shared->hidInfo().x = 1050;
    ASSERT_EQ(takeLines(h.setAttr(CString("is-hidden"), CString("0"), true)), std::vector<std::string>{});
    EXPECT_EQ(hovered(), (std::vector<std::string>{"ui.root.top", "ui.root"}));
}

} // namespace
} // namespace c_view_slots_test
