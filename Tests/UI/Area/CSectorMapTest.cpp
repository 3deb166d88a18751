// The sector map of a window: sector ranges, cache and dirty rectangles,
// re-gridding (kept, new and deleted sectors, the all-or-nothing failure),
// the hit test by clip rectangle, and taking views out. Views are small test
// views over real layout areas, laid out by the layout pass, so their total
// and clip rectangles are the layout's own. Leaks of sector bitmaps (their
// pixels come from the C heap) are caught by LeakSanitizer, use of a removed
// view by AddressSanitizer.
#include "UI/Area/CSectorMap.h"

#include "../ViewAreaLayoutTestSupport.h"
#include "UI/Area/CSectorMapView.h"
#include "UI/Area/CViewArea.h"
#include "UI/Bitmap/CLinearBitmapDC.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace c_sector_map_test {
using namespace brm;
using test::AreaTree;
using test::errorLines;
using test::expectRect;

namespace {

using A = CViewArea;
using Views = std::vector<CSectorMapView*>;
using Indices = std::vector<int32_t>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// A view as the map sees it, with every property chosen by the test.
struct TestView final : CSectorMapView {
    CViewArea* area = nullptr;
    int32_t key = 0;
    bool dynamic = false;
    bool decorative = false;
    bool placementParent = true;
    CString hint;
    CSectorMapView* redirect = nullptr;
    int redirectCalls = 0;
    TestView* parent = nullptr;
    /// Child objects; null stands for a child that is not a view.
    std::vector<CSectorMapView*> children;

    const CViewArea* sectorArea() const override { return area; }
    int32_t zOrderKey() const override { return key; }
    bool isDynamic() const override { return dynamic; }
    bool isDecorative() const override { return decorative; }
    const CString& hintText() const override { return hint; }
    CSectorMapView* redirectTarget() override {
        ++redirectCalls;
        return redirect;
    }
    CSectorMapView* viewParent() const override { return parent; }
    bool hasPlacementParent() const override { return placementParent; }
    int32_t childCount() const override { return int32_t(children.size()); }
    CSectorMapView* childView(int32_t i) const override { return children[size_t(i)]; }
};

struct Range {
    int32_t c0, c1, r0, r1;
    bool operator==(const Range&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Range& r) {
    return out << "columns " << r.c0 << ".." << r.c1 << " rows " << r.r0 << ".." << r.r1;
}

/// A root view whose area is (0, 0, 512 x 512) and views below it.
class SectorMapTest : public ::testing::Test {
protected:
    AreaTree tree;
    std::vector<std::unique_ptr<TestView>> owned;
    TestView& root = makeRoot();
    CSectorMap map;

    TestView& makeRoot() {
        tree.box(tree.root(), 0, 0, 512, 512);
        owned.push_back(std::make_unique<TestView>());
        owned.back()->area = &tree.root();
        owned.back()->placementParent = false;
        return *owned.back();
    }
    /// A child view of `parent` with a box the layout keeps as set.
    TestView& view(TestView& parent, int32_t key, double x, double y, double w, double h, bool scrollable = false) {
        CViewArea& a = tree.add(*parent.area, A::kPlacementNone, "", scrollable);
        tree.box(a, x, y, w, h);
        return attach(parent, a, key);
    }
    TestView& attach(TestView& parent, CViewArea& a, int32_t key) {
        owned.push_back(std::make_unique<TestView>());
        TestView& v = *owned.back();
        v.area = &a;
        v.key = key;
        v.parent = &parent;
        parent.children.push_back(&v);
        return v;
    }
    void layout() {
        CError e = CViewArea::update(&tree.root());
        EXPECT_EQ(e, nullptr);
        e.drop();
    }
    void regrid(double w, double h) {
        CError e = map.resize(&root, w, h);
        EXPECT_EQ(e, nullptr) << (e ? errorLines(e)[0] : "");
        e.drop();
    }
    /// Every cache valid, every dirty rectangle empty, nothing queued.
    void settle() {
        for (int32_t i = 0; i < map.sectorCount(); ++i) {
            map.sector(i)->isCacheValid = true;
            map.sector(i)->dirtyRect = CAreaRect{};
        }
        map.dirtyList().setCount(0);
    }
    Indices dirty() const { return Indices(map.dirtyList().begin(), map.dirtyList().end()); }
    /// The views of a sector by ascending key, each key in its order.
    Views listed(int32_t index) const {
        Views out;
        for (auto it = map.sector(index)->views.begin(); !it.atEnd(); it.next())
            out.insert(out.end(), it->value.begin(), it->value.end());
        return out;
    }
    Range range(const CAreaRect& r) const {
        Range out{};
        map.getSectorRange(r, out.c0, out.c1, out.r0, out.r1);
        return out;
    }
    std::vector<CSector*> sectors() const {
        std::vector<CSector*> out;
        for (int32_t i = 0; i < map.sectorCount(); ++i)
            out.push_back(map.sector(i));
        return out;
    }
};

// --- Sector ranges ----------------------------------------------------------

TEST_F(SectorMapTest, RangesRoundClampAndRefuseWhatIsEmpty) {
    const Range none{0, -1, 0, -1};
    EXPECT_EQ(range({10, 10, 50, 50}), none) << "a map without sectors";
    regrid(300, 300); // 3 x 3
    struct Case {
        CAreaRect r;
        Range expected;
    };
    const Case cases[] = {
        {{10, 10, 0.000005, 50}, none},
        {{10, 10, 50, 0.000005}, none},
        {{10, 10, -5, 50}, none},
        {{127.6, 0, 1, 1}, {1, 1, 0, 0}}, // nearest(127.6) = 128
        {{127.4, 0, 1, 1}, {0, 0, 0, 0}}, // nearest(127.4) = 127
        {{0, 127.5, 1, 1}, {0, 0, 1, 1}}, // halves away from zero
        {{-50, -50, 100, 100}, {0, 0, 0, 0}},
        {{-50, 0, 300, 10}, {0, 1, 0, 0}}, // right edge 249
        {{200, 250, 1000, 1000}, {1, 2, 1, 2}},
        {{1e300, 0, 1e300, 1}, {2, 2, 0, 0}},
        {{-1e300, 0, 2e300, 1}, {0, 2, 0, 0}},
        {{kNaN, 0, 10, 10}, none},
        {{0, kInf, 10, 10}, none},
        {{0, 0, kInf, 10}, none},
        {{0, 0, 10, kNaN}, none},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(test::narrow(rectToText(k.r)));
        EXPECT_EQ(range(k.r), k.expected);
    }
    // An empty rectangle queues nothing.
    map.dirtyList().setCount(0);
    map.invalidateRect({10, 10, 0.000005, 50});
    map.invalidateView({kNaN, 10, 5, 5}, &root);
    EXPECT_EQ(dirty(), Indices{});
}

// --- Cache and dirty rectangles ---------------------------------------------

TEST_F(SectorMapTest, OnlyStaticViewsBelowTheFirstDynamicOneInvalidateTheCache) {
    TestView& below = view(root, 1, 10, 10, 40, 40);
    TestView& meter = view(root, 2, 20, 20, 40, 40);
    meter.dynamic = true;
    TestView& above = view(root, 3, 30, 30, 40, 40);
    TestView& hiddenDynamic = view(root, 0, 0, 0, 100, 100); // drawn first, but hidden
    hiddenDynamic.dynamic = true;
    layout();
    hiddenDynamic.area->setVisible(false);
    layout();
    regrid(255, 255); // 2 x 2
    ASSERT_EQ(listed(0), (Views{&root, &hiddenDynamic, &below, &meter, &above}));

    struct Case {
        const char* what;
        TestView* view;
        bool cacheValid;
    };
    const Case cases[] = {
        {"static below the dynamic view", &below, false},
        {"the root, lowest of all", &root, false},
        {"the dynamic view", &meter, true},
        {"static above the dynamic view", &above, true},
        {"the hidden dynamic view", &hiddenDynamic, true},
    };
    const CAreaRect r{12, 14, 20, 10};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        settle();
        map.invalidateView(r, k.view);
        EXPECT_EQ(map.sector(0)->isCacheValid, k.cacheValid);
        expectRect(map.sector(0)->dirtyRect, 12, 14, 20, 10);
        EXPECT_EQ(dirty(), Indices{0});
    }

    // Two invalidations grow the dirty rectangle to their bounding box; a
    // sector is queued once; sectors are visited columns first.
    settle();
    map.invalidateView({50, 60, 10, 5}, &meter);
    map.invalidateView({10, 10, 20, 20}, &meter);
    map.invalidateView({100, 100, 100, 100}, &meter);
    expectRect(map.sector(0)->dirtyRect, 10, 10, 190, 190); // not cut to the sector
    expectRect(map.sector(3)->dirtyRect, 100, 100, 100, 100);
    EXPECT_EQ(dirty(), (Indices{0, 2, 1, 3}));
    EXPECT_TRUE(map.sector(0)->isCacheValid);

    // invalidateRect clears the cache and leaves the dirty rectangle alone.
    settle();
    map.sector(0)->dirtyRect = CAreaRect{1, 2, 3, 4};
    map.invalidateRect({5, 5, 10, 10});
    EXPECT_FALSE(map.sector(0)->isCacheValid);
    expectRect(map.sector(0)->dirtyRect, 1, 2, 3, 4);
    expectRect(map.sector(1)->dirtyRect, 0, 0, 0, 0);
    EXPECT_TRUE(map.sector(1)->isCacheValid);
    EXPECT_EQ(dirty(), Indices{0});

    // When the hidden dynamic view shows, the static view above it is no
    // longer part of the cache.
    hiddenDynamic.area->setVisible(true);
    layout();
    EXPECT_FALSE(map.isCachedBelow(0, &below));
    EXPECT_FALSE(map.isCachedBelow(-1, &below));
    EXPECT_FALSE(map.isCachedBelow(4, &below));
}

// --- Re-gridding ------------------------------------------------------------

TEST_F(SectorMapTest, RegridKeepsInnerSectorsAndMakesTheLastColumnAndRowAnew) {
    TestView& corner = view(root, 1, 390, 390, 20, 20); // sector (3, 3) of a 4 x 4 grid
    TestView& topLeft = view(root, 1, 10, 10, 20, 20);
    layout();

    // An empty map for 0 x 0 gets one sector, queued, with the tree in it
    // (a box past the grid lies in its last column and row).
    regrid(0, 0);
    EXPECT_EQ(map.columns(), 1);
    EXPECT_EQ(map.rows(), 1);
    EXPECT_EQ(dirty(), Indices{0});
    EXPECT_EQ(listed(0), (Views{&root, &corner, &topLeft}));
    EXPECT_EQ(map.sector(0)->bitmap.width(), 128u);
    EXPECT_EQ(map.sector(0)->cache.height(), 128u);

    regrid(300, 300);
    ASSERT_EQ(map.columns(), 3);
    ASSERT_EQ(map.rows(), 3);
    const std::vector<CSector*> grid3 = sectors();

    // 380 x 380 is still 3 x 3: nothing changes.
    settle();
    regrid(380, 380);
    EXPECT_EQ(sectors(), grid3);
    EXPECT_EQ(dirty(), Indices{});
    EXPECT_TRUE(map.sector(4)->isCacheValid);
    EXPECT_FALSE(map.isResizing());

    // 3 x 3 -> 4 x 4: all nine kept (caches invalid, not queued), the seven
    // of the new last column and row made and queued in creation order.
    regrid(400, 400);
    ASSERT_EQ(map.columns(), 4);
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
            EXPECT_EQ(map.sectorAt(c, r), grid3[size_t(r * 3 + c)]);
            EXPECT_FALSE(map.sectorAt(c, r)->isCacheValid);
        }
    }
    EXPECT_EQ(dirty(), (Indices{3, 7, 11, 12, 13, 14, 15}));
    for (int32_t index : {3, 7, 11, 12, 13, 14}) {
        EXPECT_EQ(listed(index), Views{&root}) << index;
        EXPECT_FALSE(map.sector(index)->isCacheValid);
    }
    EXPECT_EQ(listed(15), (Views{&root, &corner}));
    EXPECT_EQ(listed(0), (Views{&root, &corner, &topLeft})) << "kept sectors keep their views";
    const std::vector<CSector*> grid4 = sectors();

    // 4 x 4 -> 3 x 3: the four of columns and rows 0 and 1 kept, five made,
    // twelve deleted (LeakSanitizer sees a sector that is not).
    settle();
    regrid(300, 300);
    ASSERT_EQ(map.columns(), 3);
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 3; ++c) {
            CSector* s = map.sectorAt(c, r);
            if (c < 2 && r < 2) {
                EXPECT_EQ(s, grid4[size_t(r * 4 + c)]);
            } else {
                for (CSector* old : grid4)
                    EXPECT_NE(s, old);
            }
        }
    }
    EXPECT_EQ(dirty(), (Indices{2, 5, 6, 7, 8}));
    EXPECT_EQ(listed(8), (Views{&root, &corner})) << "a box past the grid lies in its last column and row";
}

// Sector pixels come uncleared from the heap (under AddressSanitizer filled
// with 0xbe, elsewhere often the last window's sectors): a sector that no
// view paints whole would show them. Every new sector starts black.
TEST_F(SectorMapTest, NewSectorsStartBlackWhateverTheirMemoryHeldBefore) {
    auto allZero = [](const CLinearBitmap& b) {
        const uint8_t* p = b.pixels();
        const size_t n = size_t(b.stride()) * b.height();
        for (size_t i = 0; i < n; ++i)
            if (p[i] != 0)
                return false;
        return n == size_t(128) * 128 * 4;
    };
    auto paintAll = [this] {
        for (CSector* s : sectors()) {
            std::memset(s->bitmap.pixels(), 0x5a, size_t(s->bitmap.stride()) * s->bitmap.height());
            std::memset(s->cache.pixels(), 0x5a, size_t(s->cache.stride()) * s->cache.height());
        }
    };
    regrid(300, 300);
    paintAll();
    map.clear();
    regrid(300, 300); // a second window's grid, made anew
    for (int32_t i = 0; i < map.sectorCount(); ++i) {
        EXPECT_TRUE(allZero(map.sector(i)->bitmap)) << "sector " << i;
        EXPECT_TRUE(allZero(map.sector(i)->cache)) << "sector " << i;
    }
    // Growing keeps the inner sectors' pictures and makes the rest black.
    paintAll();
    regrid(400, 400);
    for (int32_t c = 0; c < 4; ++c) {
        for (int32_t r = 0; r < 4; ++r) {
            const bool made = c == 3 || r == 3;
            EXPECT_EQ(allZero(map.sectorAt(c, r)->bitmap), made) << c << ", " << r;
        }
    }
}

TEST_F(SectorMapTest, SizesOutsideTheWindowLimitsAreClamped) {
    struct Case {
        double w, h;
        int32_t columns, rows;
    };
    const Case cases[] = {
        {-5, kNaN, 1, 1}, {127.4, 127.5, 1, 2}, // a width of 128 gives 2 columns
        {kInf, 0, 1, 1},  {1e12, -kInf, 129, 1}, {16384.4, 0, 129, 1}, {16383.4, 16, 128, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.w);
        CSectorMap m;
        CError e = m.resize(nullptr, k.w, k.h);
        EXPECT_EQ(e, nullptr);
        e.drop();
        EXPECT_EQ(m.columns(), k.columns);
        EXPECT_EQ(m.rows(), k.rows);
        EXPECT_EQ(m.sectorCount(), k.columns * k.rows);
    }
}

TEST_F(SectorMapTest, AFailedRegridLeavesTheOldGridWholeAndTheFlagSet) {
    TestView& v = view(root, 1, 10, 10, 20, 20);
    layout();
    regrid(300, 300);
    settle();
    const std::vector<CSector*> grid3 = sectors();

    CLinearBitmapDC::failNextAllocation();
    CError e = map.resize(&root, 400, 400);
    EXPECT_EQ(errorLines(e), (std::vector<std::string>{"CreateDIBSection() error 12 (width=128, height=128).",
                                                       "Sources/UI/CLinearBitmapDC( 70 )",
                                                       "Sources/UI/CSectorMap( 56 )", "Sources/UI/CSectorMap( 440 )"}));
    e.drop();
    EXPECT_TRUE(map.isResizing());
    EXPECT_EQ(map.columns(), 3);
    EXPECT_EQ(map.rows(), 3);
    EXPECT_EQ(sectors(), grid3);
    for (CSector* s : grid3)
        EXPECT_TRUE(s->isCacheValid);
    EXPECT_EQ(dirty(), Indices{});
    // The map keeps working on the old grid.
    EXPECT_EQ(map.hitTest(15, 15, false), &v);
    map.invalidateView({10, 10, 20, 20}, &v);
    EXPECT_EQ(dirty(), Indices{0});

    // The same grid size again returns at once and leaves the flag set; a
    // re-grid that succeeds clears it.
    regrid(380, 380);
    EXPECT_TRUE(map.isResizing());
    regrid(400, 400);
    EXPECT_FALSE(map.isResizing());
    EXPECT_EQ(map.columns(), 4);
}

// --- Hit test ---------------------------------------------------------------

TEST_F(SectorMapTest, HitsTheTopmostShownViewUnderThePoint) {
    tree.box(tree.root(), -10, -10, 500, 500);
    TestView& low = view(root, 3, 0, 0, 100, 100);
    TestView& first = view(root, 5, 10, 10, 50, 50);
    TestView& second = view(root, 5, 20, 20, 50, 50); // same key, registered later
    TestView& high = view(root, 9, 60, 60, 30, 30);
    TestView& hidden = view(root, 20, 0, 0, 100, 100);
    TestView& nested = view(low, 4, 80, 5, 10, 10); // below a child: registered after `low`
    layout();
    hidden.area->setVisible(false);
    layout();
    regrid(255, 255);

    struct Case {
        double x, y;
        CSectorMapView* expected;
    };
    const Case cases[] = {
        {-0.4, 5, &root},   // nearest(-0.4) = 0: column 0, the root's box holds it
        {-0.6, 5, nullptr}, // nearest(-0.6) = -1
        {5, -0.6, nullptr},  {15, 15, &first},    {25, 25, &second}, // equal keys: the later registered
        {65, 65, &high},                                             // the highest key
        {85, 8, &nested},    {95, 95, &low},      {99.99, 50, &low}, // right edge exclusive: unrounded point
        {100, 50, &root},    {255.4, 10, &root},                     // nearest 255: still column 1
        {256, 10, nullptr},                                          // beyond the grid, though inside the root's box
        {kNaN, 10, nullptr}, {10, kInf, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.x) + ", " + std::to_string(k.y));
        EXPECT_EQ(map.hitTest(k.x, k.y, false), k.expected);
    }
}

TEST_F(SectorMapTest, DecorativeViewsHintsAndRedirects) {
    TestView& panel = view(root, 1, 0, 0, 100, 100);
    panel.hint = "Panel";
    TestView& label = view(panel, 2, 10, 10, 50, 50); // no hint of its own
    TestView& glyph = view(panel, 3, 20, 20, 20, 20);
    glyph.decorative = true;
    TestView& frame = view(panel, 3, 70, 70, 20, 20);
    frame.decorative = true;
    frame.hint = "Frame";
    TestView& handle = view(root, 1, 150, 10, 20, 20);
    handle.redirect = &panel;
    TestView& bare = view(root, 1, 150, 50, 20, 20); // no hint up to the root
    layout();
    regrid(255, 255);

    struct Case {
        const char* what;
        double x, y;
        bool forHint;
        CSectorMapView* expected;
    };
    const Case cases[] = {
        {"decorative without hint, mouse", 25, 25, false, &label},
        {"decorative without hint, hint", 25, 25, true, &panel},
        {"decorative with hint, mouse", 75, 75, false, &panel},
        {"decorative with hint, hint", 75, 75, true, &frame},
        {"hint climbs to the parent", 15, 15, true, &panel},
        {"hint of the view itself", 5, 5, true, &panel},
        {"no hint anywhere", 155, 55, true, nullptr},
        {"mouse needs no hint", 155, 55, false, &bare},
        {"redirect", 155, 15, false, &panel},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(map.hitTest(k.x, k.y, k.forHint), k.expected);
    }
    // The redirect is resolved anew at every hit.
    handle.redirectCalls = 0;
    handle.redirect = nullptr;
    EXPECT_EQ(map.hitTest(155, 15, false), &handle);
    EXPECT_EQ(map.hitTest(155, 15, false), &handle);
    EXPECT_EQ(handle.redirectCalls, 2);
}

TEST_F(SectorMapTest, ContentScrolledOutOfItsViewportIsNeitherRegisteredNorHit) {
    // A viewport 100 wide (112 less a 12-pixel scroller strip) showing half
    // of a content 200 wide; a sibling lies beside it.
    TestView& viewport = view(root, 1, 0, 0, 112, 50, true);
    viewport.area->setScrollerWidth(12);
    viewport.area->setRatioX(0.5);
    CViewArea& contentArea = tree.add(*viewport.area, A::kPlacementFull);
    contentArea.setWidthRatio(1.0);
    contentArea.setHeightRatio(1.0);
    TestView& content = attach(viewport, contentArea, 2);
    TestView& beside = view(root, 1, 130, 0, 60, 50);
    layout();
    expectRect(content.area->totalRect(), 0, 0, 200, 50);
    expectRect(content.area->clipRect(), 0, 0, 100, 50);
    regrid(255, 255);

    EXPECT_EQ(map.hitTest(50, 20, false), &content);
    EXPECT_EQ(map.hitTest(150, 20, false), &beside) << "content scrolled out of sight is not hit";
    EXPECT_EQ(map.hitTest(120, 20, false), &root);
    EXPECT_EQ(listed(1), (Views{&root, &beside})) << "nor registered where it is not seen";
}

// --- Registration: view trees, moves and removal ----------------------------

TEST_F(SectorMapTest, ViewTreesRegisterEveryViewWithAPlacementParent) {
    TestView& shown = view(root, 1, 10, 10, 20, 20);
    TestView& hidden = view(root, 1, 30, 30, 20, 20);
    TestView& detached = view(root, 2, 10, 10, 20, 20);
    detached.placementParent = false;
    TestView& underDetached = view(detached, 3, 10, 10, 20, 20);
    TestView& far = view(root, 2, 200, 10, 20, 20);
    root.children.push_back(nullptr); // a child object that is not a view
    layout();
    hidden.area->setVisible(false);
    layout();
    regrid(255, 255);
    // The hidden view's clip rectangle stays where it was laid out.
    EXPECT_EQ(listed(0), (Views{&root, &shown, &hidden}));
    EXPECT_EQ(listed(1), (Views{&root, &far}));

    // Indices outside the grid are ignored.
    map.addViewTree(2, 0, &root);
    map.addViewTree(0, -1, &root);
    map.addViewTree(1, 0, &detached);
    EXPECT_EQ(listed(1), (Views{&root, &far}));
    map.addViewTree(0, 0, &detached);
    EXPECT_EQ(listed(0), (Views{&root, &shown, &hidden, &detached, &underDetached}));
}

TEST_F(SectorMapTest, MovingAViewMarksItsOldRectangleAndMovesItsRegistration) {
    TestView& v = view(root, 4, 10, 10, 20, 20);
    layout();
    regrid(255, 255);

    // Equal ranges: the old rectangle is dirty, the registration stays.
    settle();
    map.moveView(&v, {10, 10, 20, 20}, {30, 40, 20, 20});
    expectRect(map.sector(0)->dirtyRect, 10, 10, 20, 20);
    EXPECT_EQ(dirty(), Indices{0});
    EXPECT_TRUE(map.sector(0)->isCacheValid);
    EXPECT_EQ(listed(0), (Views{&root, &v}));
    EXPECT_EQ(listed(1), Views{&root});

    // Into the next column: registered there without marking the new
    // rectangle; dropped from the old sector, whose cache it was part of.
    settle();
    map.moveView(&v, {10, 10, 20, 20}, {140, 10, 20, 20});
    EXPECT_EQ(listed(0), Views{&root});
    EXPECT_EQ(listed(1), (Views{&root, &v}));
    EXPECT_EQ(dirty(), Indices{0});
    EXPECT_FALSE(map.sector(0)->isCacheValid);
    expectRect(map.sector(1)->dirtyRect, 0, 0, 0, 0);
    // Across both columns it is listed once in each.
    map.moveView(&v, {140, 10, 20, 20}, {120, 10, 20, 20});
    EXPECT_EQ(listed(0), (Views{&root, &v}));
    EXPECT_EQ(listed(1), (Views{&root, &v}));

    // A dynamic view leaving a sector only grows its dirty rectangle.
    v.dynamic = true;
    settle();
    map.moveView(&v, {120, 10, 20, 20}, {140, 10, 20, 20});
    EXPECT_TRUE(map.sector(0)->isCacheValid);
    expectRect(map.sector(0)->dirtyRect, 120, 10, 20, 20);
    EXPECT_EQ(listed(0), Views{&root});
}

TEST_F(SectorMapTest, RemovingAViewQueuesOnlySectorsThatListItsKey) {
    TestView& v = view(root, 4, 10, 10, 20, 20);
    TestView& meter = view(root, 5, 140, 140, 20, 20);
    meter.dynamic = true;
    layout();
    regrid(255, 255);

    settle();
    map.removeView(&v, {10, 10, 200, 20}); // columns 0 and 1; key 4 only in sector 0
    EXPECT_EQ(dirty(), Indices{0});
    EXPECT_FALSE(map.sector(0)->isCacheValid);
    EXPECT_TRUE(map.sector(1)->isCacheValid);
    EXPECT_EQ(listed(0), Views{&root});

    settle();
    map.removeView(&meter, {140, 140, 20, 20});
    EXPECT_EQ(dirty(), Indices{3});
    EXPECT_TRUE(map.sector(3)->isCacheValid);
    expectRect(map.sector(3)->dirtyRect, 140, 140, 20, 20);
    EXPECT_EQ(listed(3), Views{&root});
}

TEST_F(SectorMapTest, AViewRemovedUnderAnotherRectangleIsInNoSector) {
    TestView& v = view(root, 4, 10, 10, 200, 20); // sectors 0 and 1
    layout();
    regrid(255, 255);
    ASSERT_EQ(listed(1), (Views{&root, &v}));

    // Its box changes without a move; it then leaves with its new box.
    tree.box(*v.area, 140, 140, 20, 20);
    layout();
    settle();
    map.removeView(&v, v.area->clipRect());
    EXPECT_EQ(dirty(), Indices{}) << "sector 3 has no entry of its key";
    for (int32_t i = 0; i < map.sectorCount(); ++i) {
        for (CSectorMapView* listedView : listed(i))
            EXPECT_NE(listedView, &v) << "sector " << i;
    }

    // The view goes away: nothing of the map may touch it again.
    TestView* gone = &v;
    root.children.pop_back();
    tree.destroy(gone->area);
    for (auto& p : owned) {
        if (p.get() == gone)
            p.reset();
    }
    map.invalidateView({0, 0, 255, 255}, &root);
    EXPECT_EQ(map.hitTest(15, 15, false), &root);
    EXPECT_EQ(map.hitTest(150, 15, false), &root);
    EXPECT_TRUE(map.isCachedBelow(1, &root));
}

// --- Ownership --------------------------------------------------------------

/// A root view that owns its window's map, as root views do.
struct OwningRoot {
    CSectorMap* map = new CSectorMap;
    ~OwningRoot() { delete map; }
};

TEST_F(SectorMapTest, ARootViewOwnsItsMapAndClearEmptiesIt) {
    layout();
    {
        OwningRoot owner;
        CError e = owner.map->resize(&root, 600, 300);
        EXPECT_EQ(e, nullptr);
        e.drop();
        EXPECT_EQ(owner.map->sectorCount(), 15);
        owner.map->paintedList().add(3);
        // A new map replaces the old one, which is deleted with its sectors.
        delete owner.map;
        owner.map = new CSectorMap;
        EXPECT_EQ(owner.map->sectorCount(), 0);
        EXPECT_FALSE(owner.map->isResizing());
    } // deleted with its owner

    regrid(300, 300);
    map.paintedList().add(4);
    map.clear();
    EXPECT_EQ(map.columns(), 0);
    EXPECT_EQ(map.rows(), 0);
    EXPECT_EQ(map.sectorCount(), 0);
    EXPECT_TRUE(map.dirtyList().isEmpty());
    EXPECT_TRUE(map.paintedList().isEmpty());
    EXPECT_EQ(map.sector(0), nullptr);
    EXPECT_EQ(map.hitTest(10, 10, false), nullptr);
    map.invalidateRect({0, 0, 100, 100});
    EXPECT_TRUE(map.dirtyList().isEmpty());
    // It can be re-grid after clearing.
    regrid(100, 100);
    EXPECT_EQ(map.sectorCount(), 1);
    EXPECT_EQ(listed(0), Views{&root});
}

} // namespace
} // namespace c_sector_map_test
