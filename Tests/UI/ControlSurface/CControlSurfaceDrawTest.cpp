// The control surface's drawing: marker anchors and their half-pixel
// images, clamped markers and unclamped segments, slider bars and margins,
// anchors fixed in y with their line, the colour-swatch error, the
// per-pass update, point numbers, hairline views and ruled ranges, the
// point refresh, and pixels of markers, knobs and lines drawn into a tile.
//
// The image set is built here (solid squares of known sizes in the colour
// slot that follows the colour set), the palette holds one solid colour per
// name, and every expected position and pixel is worked out by hand from
// the surface's 400 × 200 rectangle at window (10, 20).
#include "UI/ControlSurface/CControlSurface.h"

#include "Other/CBrush.h"
#include "Other/CBrushSet.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CPalette.h"
#include "UI/View/CColorSwatch.h"
#include "UI/Bitmap/CLinearBitmap.h"
#include "UI/Window/CUIEventBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/View/CViewColorTable.h"
#include "UI/Graphs/CRuler.h"
#include "UI/Resources/CBrushSetObject.h"

#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Objects/CStdEventBridge.h"
#include "Support/AllocCounter.h"

#include "ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace brm::cstest {
namespace c_control_surface_draw_test {
namespace {

using PointRef = CControlSurfaceStructs::PointRef;
using Pixel = std::array<int, 3>; // blue, green, red

struct Access : CControlSurface {
    static constexpr auto setImageSet = &Access::setImageSet;
    static constexpr auto selection = &Access::m_selection;
    static constexpr auto currentPoint = &Access::m_currentPoint;
    static constexpr auto pendingCurrent = &Access::m_pendingCurrentPoint;
    static constexpr auto sliderMode = &Access::m_isSliderMode;
    static constexpr auto shadowHidden = &Access::m_uiStyleShadowHidden;
    static constexpr auto crosshair = &Access::m_isCrosshairShown;
    static constexpr auto markersNeedRebuild = &Access::m_markersNeedRebuild;
    static constexpr auto maxNumbers = &Access::m_maxPointNumberShown;
    static constexpr auto maxNumberGroups = &Access::m_maxPointNumberShownGroups;
    static constexpr auto hoverPoint = &Access::m_hoverPoint;
    static constexpr auto highlighted = &Access::m_highlightedPoints;
    static constexpr auto pointStates = &Access::m_pointStates;
    static constexpr auto drawSegments = &Access::m_isDrawSegments;
    static constexpr auto hoverSegment = &Access::m_hoverSegment;
};

/// A colour whose every shade is (r, g, b), fully opaque.
std::unique_ptr<CColor> solid(int r, int g, int b) {
    auto c = std::make_unique<CColor>();
    uint8_t* t = c->makeOwnedRamps();
    for (int i = 0; i < 256; ++i) {
        t[i] = uint8_t(r);
        t[256 + i] = uint8_t(g);
        t[512 + i] = uint8_t(b);
    }
    c->setOpacity(1.0);
    return c;
}

/// A solid w × h image in colour slot `slot`.
CImage* square(int32_t w, int32_t h, uint32_t slot = CControlSurfaceBase::kImageColorSlot) {
    std::vector<uint8_t> bgra(size_t(w) * h * 4, 0);
    for (size_t i = 0; i < size_t(w) * h; ++i)
        bgra[i * 4 + 3] = 255;
    auto* layer = new CImageLayer();
    for (bool toMap : {false, true})
        layer->encodePixels(1.0, slot, bgra.data(), w, h, 32, 0, 0, 0, 0, 0.0, 1, toMap);
    auto* image = new CImage();
    image->addLayer(layer);
    return image;
}

class ControlSurfaceDrawTest : public ControlSurfaceTree {
protected:
    TestSurface* s = nullptr;
    CControlSurfaceStructs::LayerRecord* r = nullptr;
    CColorSwatch* swatch = nullptr;
    CImageSet images;
    CPalette palette;
    CLinearBitmap tile;

    static constexpr int kBackground = 30;
    const Pixel kPoint{10, 200, 100};      // "CSPoint" (blue, green, red)
    const Pixel kPointHover{20, 220, 120}; // "CSPoint_Hover"
    const Pixel kSelectLine{200, 0, 0};    // "CSSelectLine"
    const Pixel kCurrentLine{0, 0, 250};   // "GraphCurrentLines"
    const Pixel kPit{90, 90, 90};          // "CSSliderBarPit"
    const Pixel kSegment{40, 160, 220};    // "CSSegment"

    void SetUp() override {
        ControlSurfaceTree::SetUp();
        s = surface();
        ASSERT_NE(s, nullptr);
        swatch = dynamic_cast<CColorSwatch*>(ui->resolvePath(CString(".cs-swatch")));
        ASSERT_NE(swatch, nullptr);
        ASSERT_EQ(text(swatch->findColorName(1)), "CSPoint");
        const auto put = [this](const char* name, const Pixel& p) {
            palette.setColor(CString(name), *solid(p[2], p[1], p[0]));
        };
        put("CSPoint", kPoint);
        put("CSPoint_Hover", kPointHover);
        put("CSSelectLine", kSelectLine);
        put("GraphCurrentLines", kCurrentLine);
        put("CSSliderBarPit", kPit);
        put("CSSegment", kSegment);
        mainView->colorRecord()->setPalette(&palette);
        // Markers: mode 0 images 0-3 are 4 × 4, 5 × 5, 6 × 6, 7 × 7 so the
        // variant shows in the pixels; the overlays 10 and 20 are 2 × 2.
        for (int v = 0; v < 4; ++v)
            images.setImage(uint32_t(v), square(4 + v, 4 + v));
        images.setImage(10, square(2, 2));
        images.setImage(20, square(3, 3));
        images.setImage(30, square(4, 4));
        // Slider, horizontal: knob 12 × 8, selected knob 2 × 2, shadow 16 × 16.
        images.setImage(200, square(12, 8));
        images.setImage(201, square(2, 2));
        images.setImage(205, square(16, 16));
        giveImages(s);
        ASSERT_EQ(s->addLayer(CString("a")), 0);
        r = s->layerAt(0);
        r->colorSwatch = swatch;
        r->isEditable = true;
        ASSERT_EQ(tile.resize(128, 128), nullptr);
    }
    void TearDown() override {
        mainView->colorRecord()->setPalette(nullptr);
        ControlSurfaceTree::TearDown();
    }
    void giveImages(CControlSurface* surface) { (surface->*Access::setImageSet)(&images); }

    /// Places the layer's points at axis positions and lists them in order.
    void points(const std::vector<std::pair<double, double>>& xy, int32_t colorIndex = 1) {
        r->pointCount = int32_t(xy.size());
        for (size_t i = 0; i < xy.size(); ++i) {
            CControlSurfaceStructs::PointRecord* p = r->getPoint(int32_t(i));
            *p = CControlSurfaceStructs::PointRecord{};
            p->colorIndex = colorIndex;
            p->x = xy[i].first;
            p->y = xy[i].second;
        }
        s->rebuildPointOrder(0);
    }
    Lines layout(CControlSurface* surface = nullptr) {
        CControlSurface* v = surface ? surface : s;
        return takeLines(v->handleViewAreaUpdate(v->area()->totalRect(), v->area()->clipRect()));
    }
    /// Draws the surface into tile (column, row) of the window, on the
    /// background grey.
    void drawTile(CControlSurface* v, int32_t column, int32_t row) {
        for (int32_t y = 0; y < 128; ++y)
            std::memset(tile.pixels() + size_t(y) * tile.stride(), kBackground, 128 * 4);
        v->setRenderTarget(&tile);
        v->setTile(column, row);
        v->tileOrigin().x = column * 128;
        v->tileOrigin().y = row * 128;
        v->tileOrigin().width = 128;
        v->tileOrigin().height = 128;
        v->renderClip() = CViewPixelRect{0, 0, 128, 128};
        v->draw();
        v->setRenderTarget(nullptr);
    }
    /// The pixel at window (x, y) of a tile drawn from origin (ox, oy).
    Pixel at(int32_t x, int32_t y, int32_t ox = 0, int32_t oy = 0) const {
        if (x - ox < 0 || x - ox >= 128 || y - oy < 0 || y - oy >= 128) {
            ADD_FAILURE() << "window pixel (" << x << ", " << y << ") outside the tile";
            return {-1, -1, -1};
        }
        const uint8_t* p = tile.pixels() + size_t(y - oy) * tile.stride() + size_t(x - ox) * 4;
        return {p[0], p[1], p[2]};
    }
    /// The pixels of window rectangle (x, y, w, h) that are `want`, and
    /// those outside it within `margin` that are the background.
    void expectSquare(int32_t x, int32_t y, int32_t w, int32_t h, const Pixel& want, const char* what) {
        int wrong = 0;
        for (int32_t py = y - 3; py < y + h + 3; ++py)
            for (int32_t px = x - 3; px < x + w + 3; ++px) {
                const bool in = px >= x && px < x + w && py >= y && py < y + h;
                const Pixel expected = in ? want : Pixel{kBackground, kBackground, kBackground};
                if (at(px, py) != expected && wrong++ < 3)
                    ADD_FAILURE() << what << ": window pixel (" << px << ", " << py << ")";
            }
    }
    static void showGroup(CUIParam* p, int32_t group) {
        CAttrList args;
        args.setInt(CString("index"), group);
        p->onGroupChange(&args).drop();
    }
};

// --- Anchors ----------------------------------------------------------------------------------

TEST_F(ControlSurfaceDrawTest, AnchorsRoundToWholePixelsWithHalfPixelImages) {
    // Plot 400 × 200 at window (10, 20): window x = 10 + x·399, y = 20 + (1 − y)·200.
    struct Case {
        double windowX, windowY;
        int32_t anchorX, anchorY, image;
    };
    const std::vector<Case> cases = {
        {100.6, 60.0, 100, 60, 1}, {100.3, 60.0, 100, 60, 1}, {100.2, 60.0, 100, 60, 0}, {100.0, 60.6, 100, 60, 2},
        {100.0, 60.3, 100, 60, 2}, {100.0, 60.2, 100, 60, 0}, {100.5, 60.5, 100, 60, 3},
    };
    for (const Case& c : cases) {
        points({{(c.windowX - 10.0) / 399.0, 1.0 - (c.windowY - 20.0) / 200.0}});
        ASSERT_EQ(layout(), Lines{});
        ASSERT_EQ(s->pointLabels().count(), 1);
        const auto& label = *s->pointLabels()[0];
        EXPECT_EQ(label.windowX, c.anchorX) << c.windowX << ", " << c.windowY;
        EXPECT_EQ(label.windowY, c.anchorY) << c.windowX << ", " << c.windowY;
        EXPECT_EQ(label.imageIndex, c.image) << c.windowX << ", " << c.windowY;
        EXPECT_TRUE(label.isInside);
    }
    // The last one drawn: image 3 (7 × 7) from (100, 60) in "CSPoint".
    drawTile(s, 0, 0);
    expectSquare(100, 60, 7, 7, kPoint, "marker");
}

TEST_F(ControlSurfaceDrawTest, AMarkerOutsideThePlotIsClampedAndHalfOpaqueItsSegmentIsNot) {
    points({{0.5, 0.5}, {1.2, 0.5}});
    r->isDragSegments = true;
    ASSERT_EQ(layout(), Lines{});
    ASSERT_EQ(s->pointLabels().count(), 2);
    const auto& outside = *s->pointLabels()[1];
    EXPECT_FALSE(outside.isInside);
    EXPECT_EQ(outside.x, 399.0); // plotLeft + plotWidth − 1
    EXPECT_EQ(outside.windowX, 409);
    ASSERT_EQ(s->segments().count(), 1);
    const auto& segment = *s->segments()[0];
    EXPECT_DOUBLE_EQ(segment.ends[0], 10.0 + 0.5 * 399.0);
    EXPECT_DOUBLE_EQ(segment.ends[2], 10.0 + 1.2 * 399.0);
    EXPECT_DOUBLE_EQ(segment.ends[3], 20.0 + 0.5 * 200.0);
    EXPECT_EQ(segment.first, (PointRef{0, 0}));
    EXPECT_EQ(segment.second, (PointRef{0, 1}));

    // At half opacity the square lies strictly between background and colour.
    drawTile(s, 3, 0);
    const Pixel p = at(409, 120, 384, 0);
    for (int c = 0; c < 3; ++c) {
        const int lo = std::min(kBackground, kPoint[c]);
        const int hi = std::max(kBackground, kPoint[c]);
        if (lo != hi) {
            EXPECT_GT(p[c], lo) << c;
            EXPECT_LT(p[c], hi) << c;
        }
    }
}

TEST_F(ControlSurfaceDrawTest, SegmentsJoinConsecutivePointsOnlyWhenDragSegmentsIsSet) {
    points({{0.1, 0.5}, {0.5, 0.5}, {0.9, 0.5}});
    ASSERT_EQ(layout(), Lines{});
    EXPECT_EQ(s->segments().count(), 0);
    r->isDragSegments = true;
    ASSERT_EQ(layout(), Lines{});
    EXPECT_EQ(s->segments().count(), 2);
    // A point past the count ends no segment.
    r->pointOrder.add(3);
    ASSERT_EQ(layout(), Lines{});
    EXPECT_EQ(s->segments().count(), 2);
}

TEST(ControlSurfaceBrushes, TheNearestBrushWinsAndTheFirstOfTwoEqualOnes) {
    CBrushSet set;
    for (double w : {1.0, 3.0, 4.0, 5.0}) {
        auto* b = new CBrush();
        b->setNominalWidth(w);
        set.addBrush(b);
    }
    EXPECT_EQ(CControlSurface::nearestBrush(&set, 3.0)->nominalWidth(), 3.0);
    EXPECT_EQ(CControlSurface::nearestBrush(&set, 4.5)->nominalWidth(), 4.0);
    EXPECT_EQ(CControlSurface::nearestBrush(&set, 99.0)->nominalWidth(), 5.0);
    EXPECT_EQ(CControlSurface::nearestBrush(nullptr, 3.0), nullptr);
    CBrushSet empty;
    EXPECT_EQ(CControlSurface::nearestBrush(&empty, 3.0), nullptr);
}

// --- Anchors fixed in y, colour swatch -------------------------------------------------------

TEST_F(ControlSurfaceDrawTest, AnAnchorFixedInYSitsAboveTheBottomWithAFullHeightLine) {
    points({{0.25, 0.9}});
    r->points[0].filterMode = 3;
    r->points[0].isFixedY = true;
    for (double scale : {1.0, 2.0}) {
        test::ScopedUiScale scoped(scale);
        ASSERT_EQ(layout(), Lines{});
        const auto& label = *s->pointLabels()[0];
        EXPECT_EQ(label.y, 200.0 - 15.0 * scale);
        EXPECT_TRUE(label.hasCurrentLine);
        EXPECT_EQ(label.imageIndex, 30 + (label.imageIndex - 30)); // mode 3: base 30
        EXPECT_GE(label.imageIndex, 30);
        EXPECT_LT(label.imageIndex, 34);
    }
    ASSERT_EQ(layout(), Lines{});
    // The line's slot at window x 10 + 99.75 → 109.8 (rounded to tenths):
    // edges 109.8 → 110 and 110.8 → 111, one column, over the whole height.
    const auto& label = *s->pointLabels()[0];
    ASSERT_EQ(label.x, 99.8);
    drawTile(s, 0, 1);
    const int32_t column = 110;
    for (int32_t y : {128, 150, 200, 219})
        EXPECT_EQ(at(column, y, 0, 128), kCurrentLine) << y;
    EXPECT_EQ(at(column - 2, 150, 0, 128), (Pixel{kBackground, kBackground, kBackground}));
}

TEST_F(ControlSurfaceDrawTest, ALayerWithoutASwatchStopsTheRebuildEvenWhenHidden) {
    points({{0.5, 0.5}});
    ASSERT_EQ(s->addLayer(CString("b")), 1);
    s->layerAt(1)->isVisible = false;
    const Lines lines = takeLines(s->rebuildMarkers());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to locate color swatch");
    s->layerAt(1)->colorSwatch = swatch;
    EXPECT_EQ(takeLines(s->rebuildMarkers()), Lines{});
    EXPECT_EQ(s->pointLabels().count(), 1) << "the hidden layer has no markers";
}

// --- Slider mode -------------------------------------------------------------------------------

class ControlSurfaceSliderDrawTest : public ControlSurfaceDrawTest {
protected:
    TestSurface* slider = nullptr;
    CControlSurfaceStructs::LayerRecord* layer = nullptr;

    void SetUp() override {
        ControlSurfaceDrawTest::SetUp();
        slider = make({{"hairlines-tag", "t:hairlines"}, {"min-max", ""}}, nullptr, "t:slider");
        ASSERT_NE(slider, nullptr);
        pump();
        giveImages(slider);
        // Lay the new surface out (200 × 24 at the top of the root view).
        ASSERT_EQ(takeLines(mainView->updateArea()), Lines{});
        ASSERT_EQ(slider->addLayer(CString("group")), 0);
        layer = slider->layerAt(0);
        layer->colorSwatch = swatch;
        layer->isEditable = true;
        setPoints(1);
    }
    void setPoints(int n) {
        layer->pointCount = n;
        for (int i = 0; i < n; ++i) {
            auto* p = layer->getPoint(i);
            p->colorIndex = 1;
            p->x = 0.5;
            p->y = n < 2 ? 0.5 : double(i) / (n - 1);
        }
        slider->rebuildPointOrder(0);
    }
};

TEST_F(ControlSurfaceSliderDrawTest, OneHorizontalPointInsetsThePlotByHalfTheKnobLeftAndRight) {
    ASSERT_TRUE(slider->isSliderMode());
    ASSERT_EQ(layout(slider), Lines{});
    EXPECT_EQ(slider->plotLeft(), 6.0);
    EXPECT_EQ(slider->plotWidth(), 200.0 - 12.0);
    EXPECT_EQ(slider->plotTop(), 0.0);
    EXPECT_EQ(slider->plotHeight(), 24.0);
    ASSERT_EQ(slider->sliderBarCount(), 1);
    // The knob's hit rectangle spans the plot; the height is the near cap's
    // (no image 202 in the set: 0).
    const double* knob = slider->sliderKnobRect(0);
    EXPECT_EQ(knob[0], 6.0);
    EXPECT_EQ(knob[2], 188.0);
    const auto& label = *slider->pointLabels()[0];
    EXPECT_EQ(label.x, 6.0 + 0.5 * 187.0);
    EXPECT_EQ(label.imageIndex, 200) << "no half-pixel variants in slider mode";
    EXPECT_DOUBLE_EQ(label.hitRect[3], 8.0 * 0.65);
}

TEST_F(ControlSurfaceSliderDrawTest, TheSliderCountEventComesOncePerChange) {
    int heard = 0;
    struct Counter : CObject {
        static int*& target() {
            static int* t = nullptr;
            return t;
        }
        static CError count(CObject*) {
            ++*target();
            return nullptr;
        }
        static void registerEvents(CObjectClassRecord* record) {
            CObject::registerEvents(record);
            CEventHandlerEntry& e = record->eventHandlerAt("count");
            e.handler = &Counter::count;
            e.takesArguments = 0;
        }
    };
    Counter::target() = &heard;
    test::registerWithRecord("test:cs-counter", &createObjectOf<Counter>, &Counter::registerEvents);
    CObject* counter = add(ui, "counter", "test:cs-counter");
    counter->listenObject(slider->fullName(), CString("slider-count-changed"), CString("count"));
    ASSERT_EQ(layout(slider), Lines{});
    pump();
    heard = 0;
    setPoints(2);
    ASSERT_EQ(layout(slider), Lines{});
    pump();
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(slider->sliderBarCount(), 2);
    ASSERT_EQ(layout(slider), Lines{});
    pump();
    EXPECT_EQ(heard, 1) << "same count: nothing";
}

TEST_F(ControlSurfaceSliderDrawTest, AnUnselectedKnobHasAShadowASelectedOneTheNextImage) {
    layer->points[0].x = 0.1;
    ASSERT_EQ(layout(slider), Lines{});
    const auto& label = *slider->pointLabels()[0];
    const int32_t kx = label.windowX;
    const int32_t ky = label.windowY;
    // The knob and its shadow (16 × 16) lie in one tile.
    const int32_t column = kx / 128;
    ASSERT_EQ((kx + 15) / 128, column);
    ASSERT_LT(ky + 15, 128);
    const auto at = [&](int32_t x, int32_t y) { return this->at(x, y, column * 128, 0); };
    slider->*Access::shadowHidden = false;
    drawTile(slider, column, 0);
    // Knob 12 × 8 in "CSPoint" over the shadow 16 × 16 (0.33 of it); the
    // slider is 24 pixels high, so only its slot's rows are checked.
    ASSERT_LT(ky + 10, 24);
    EXPECT_EQ(at(kx, ky), kPoint);
    EXPECT_EQ(at(kx + 11, ky + 7), kPoint);
    const Pixel shadow = at(kx + 14, ky + 10);
    EXPECT_NE(shadow, kPoint);
    EXPECT_NE(shadow, (Pixel{kBackground, kBackground, kBackground}));

    slider->*Access::shadowHidden = true;
    drawTile(slider, column, 0);
    EXPECT_EQ(at(kx + 14, ky + 10), (Pixel{kBackground, kBackground, kBackground}));

    // Selected: only image 201 (2 × 2), no shadow, no knob.
    slider->*Access::shadowHidden = false;
    (slider->*Access::selection).add(PointRef{0, 0});
    drawTile(slider, column, 0);
    EXPECT_EQ(at(kx + 1, ky + 1), kPoint);
    EXPECT_EQ(at(kx + 3, ky + 3), (Pixel{kBackground, kBackground, kBackground}));
    EXPECT_EQ(at(kx + 14, ky + 10), (Pixel{kBackground, kBackground, kBackground}));
}

// --- Hairlines ---------------------------------------------------------------------------------

/// The slider fixture with the editor's event bridge under "ui", so that
/// release requests are delivered when the test pumps.
class ControlSurfaceBridgedSliderTest : public ControlSurfaceSliderDrawTest {
protected:
    CStdEventBridge::BridgeMaker previousMaker = nullptr;

    void SetUp() override {
        previousMaker = CStdEventBridge::bridgeMaker();
        CUIEventBridge::install();
        ControlSurfaceSliderDrawTest::SetUp();
    }
    void TearDown() override {
        ControlSurfaceSliderDrawTest::TearDown();
        CStdEventBridge::setBridgeMaker(previousMaker);
    }
};

TEST_F(ControlSurfaceBridgedSliderTest, HairlineViewsFollowTheSliderBars) {
    setPoints(2);
    ASSERT_EQ(layout(slider), Lines{});
    ASSERT_EQ(slider->sliderBarCount(), 2);
    ASSERT_EQ(slider->hairlineViews().count(), 2);
    ASSERT_EQ(slider->followedRulerCount(), 4);
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(slider->followedRuler(i), nullptr) << i;
    CRuler* kept = slider->followedRuler(0);
    const std::string second = text(slider->hairlineViews()[1]->fullName());
    EXPECT_EQ(second, text(slider->fullName()) + ".hairlines#1");
    // Each ruler takes the plot's extent, fixed.
    for (int i = 0; i < 4; ++i) {
        CRuler* ruler = slider->followedRuler(i);
        EXPECT_TRUE(ruler->isExtentFixed());
        if (ruler->isVertical()) {
            EXPECT_EQ(ruler->scale().start, slider->plotTop());
            EXPECT_EQ(ruler->scale().end, slider->plotTop() + slider->plotHeight() - 1.0);
        } else {
            EXPECT_EQ(ruler->scale().start, slider->plotLeft() + slider->plotWidth() - 1.0);
            EXPECT_EQ(ruler->scale().end, slider->plotLeft());
        }
    }

    setPoints(1);
    ASSERT_EQ(layout(slider), Lines{});
    EXPECT_EQ(slider->hairlineViews().count(), 1);
    EXPECT_EQ(slider->followedRulerCount(), 2);
    EXPECT_EQ(slider->followedRuler(0), kept);
    // The surplus view is released through the event bridge: it is still
    // there until the bridge's events are delivered, then gone with its
    // rulers.
    EXPECT_NE(slider->resolvePath(CString(".hairlines#1.ruler1")), nullptr);
    pump();
    EXPECT_EQ(slider->resolvePath(CString(".hairlines#1")), nullptr);
    EXPECT_EQ(slider->resolvePath(CString(".hairlines#1.ruler1")), nullptr);
    EXPECT_EQ(slider->resolvePath(CString(".hairlines")), slider->hairlineViews()[0]);
    EXPECT_EQ(text(slider->followedRuler(1)->fullName()), text(slider->fullName()) + ".hairlines.ruler2");
}

TEST_F(ControlSurfaceDrawTest, TheSurfacesOwnRulersGetTheirRangeAndStay) {
    TestSurface* env = surface("envelope");
    ASSERT_NE(env, nullptr);
    ASSERT_GE(env->rulerCount(), 1);
    giveImages(env);
    ASSERT_EQ(layout(env), Lines{});
    CRuler* ruler = env->followedRuler(0);
    ASSERT_NE(ruler, nullptr);
    EXPECT_TRUE(ruler->isExtentFixed());
    if (ruler->isVertical()) {
        EXPECT_EQ(ruler->scale().start, 0.0);
        EXPECT_EQ(ruler->scale().end, 199.0);
    } else {
        EXPECT_EQ(ruler->scale().start, 399.0);
        EXPECT_EQ(ruler->scale().end, 0.0);
    }
}

// --- Per-pass update -----------------------------------------------------------------------------

TEST_F(ControlSurfaceDrawTest, TheUpdateSaysWhetherThereIsAnythingToDraw) {
    s->*Access::crosshair = false;
    ASSERT_EQ(layout(), Lines{});
    EXPECT_FALSE(s->updateLayout()) << "no markers, no segments, no crosshair";
    s->*Access::crosshair = true;
    EXPECT_TRUE(s->updateLayout());
    s->*Access::crosshair = false;
    points({{0.5, 0.5}});
    ASSERT_EQ(layout(), Lines{});
    EXPECT_TRUE(s->updateLayout());
    points({});
    ASSERT_EQ(layout(), Lines{});
    s->*Access::sliderMode = true;
    EXPECT_TRUE(s->updateLayout());
    s->*Access::sliderMode = false;

    // A failing rebuild is logged; the later steps still run.
    r->colorSwatch = nullptr;
    s->*Access::markersNeedRebuild = true;
    s->*Access::pendingCurrent = PointRef{0, 0};
    takeLog();
    s->updateLayout();
    bool logged = false;
    for (const std::string& line : takeLog())
        logged = logged || line.find("Unable to locate color swatch") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_FALSE(s->*Access::markersNeedRebuild);
    EXPECT_EQ(s->pendingCurrentPoint(), PointRef::none());
}

// --- Point numbers -----------------------------------------------------------------------------

TEST_F(ControlSurfaceDrawTest, PointNumbersForTheFirstPointsOfTheFirstGroups) {
    CUIParam* x = param(add(ui, "owner", "test:direct-owner"), "x", {{"bridge", "ui.bands-bridge"}, {"element", "0"}});
    r->uiParamX = x;
    points({{0.1, 0.5}, {0.3, 0.5}, {0.5, 0.5}, {0.7, 0.5}});
    s->*Access::maxNumbers = 3;
    s->*Access::maxNumberGroups = 1;
    const std::vector<std::string> expected = {"1", "2", "3", ""};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(text(s->pointNumberText(PointRef{0, i})), expected[size_t(i)]) << i;
    r->points[1].numberBase = 'A';
    EXPECT_EQ(text(s->pointNumberText(PointRef{0, 1})), "B") << "the record's own base plus the index";
    r->points[1].numberBase = 49;
    EXPECT_EQ(text(s->pointNumberText(PointRef{0, 4})), "") << "past the count";
    s->*Access::maxNumbers = 10;
    r->pointCount = 10;
    EXPECT_EQ(text(s->pointNumberText(PointRef{0, 9})), ":");
    r->pointCount = 4;
    s->*Access::maxNumbers = 3;
    // Group 2 of a limit of 2 groups: no numbers.
    s->*Access::maxNumberGroups = 2;
    showGroup(x, 2);
    EXPECT_EQ(text(s->pointNumberText(PointRef{0, 0})), "");
    showGroup(x, 0);
    // The temporary point's copies have none.
    s->sweep().tempPointElements.getOrAdd(3)->value = PointRef{0, 1};
    EXPECT_EQ(text(s->pointNumberText(PointRef{0, 1})), "");
    s->sweep().tempPointElements.clear();

    // One view per marker, made from "point-num-tag"; numbered ones shown.
    ASSERT_EQ(takeLines(s->setAttr(CString("point-num-tag"), CString("t:point-num"), true)), Lines{});
    ASSERT_EQ(layout(), Lines{});
    ASSERT_EQ(s->pointNumberViews().count(), 4);
    for (int i = 0; i < 4; ++i) {
        CView* v = s->pointNumberViews()[i];
        ASSERT_NE(v, nullptr);
        const int point = s->pointLabels()[i]->point;
        EXPECT_EQ(v->getIntAttr(CString("is-hidden")), point < 3 ? 0 : 1) << i;
        if (point < 3) {
            EXPECT_EQ(text(v->getAttr(CString("title"))), expected[size_t(point)]);
        }
    }
    // No limit: no views at all on another surface.
    TestSurface* other = surface("envelope");
    EXPECT_EQ(other->pointNumberViews().count(), 0);
}

// --- Point refresh -------------------------------------------------------------------------------

TEST_F(ControlSurfaceSliderDrawTest, TheRefreshRebuildsStatesOrFlagsOnlyAMovedKnob) {
    ASSERT_EQ(layout(slider), Lines{});
    CAreaGraph* graph = slider->area()->graph();
    graph->takeRelayoutList().reset();
    // More markers than states: rebuilt, relayout queued.
    slider->refreshPointStates();
    EXPECT_EQ((slider->*Access::pointStates).count(), 1);
    ASSERT_NE(graph->relayoutList(), nullptr);
    graph->takeRelayoutList().reset();
    // Nothing changed: no flag, no relayout.
    slider->refreshPointStates();
    EXPECT_FALSE(slider->*Access::markersNeedRebuild);
    // A moved point: the rebuild flag, no relayout.
    layer->points[0].x = 0.75;
    slider->refreshPointStates();
    EXPECT_TRUE(slider->*Access::markersNeedRebuild);
    EXPECT_TRUE(graph->relayoutList() == nullptr || graph->relayoutList()->count() == 0);
    EXPECT_EQ((slider->*Access::pointStates)[0]->x, 0.75);
}

TEST_F(ControlSurfaceSliderDrawTest, AResetBesideEveryMarkerResetsNothingButClearsTheHover) {
    CUIParam* x = param(add(ui, "owner", "test:direct-owner"), "x", {{"bridge", "ui.bands-bridge"}, {"element", "0"}});
    layer->uiParamX = x;
    const double v[4] = {0.75, 0, 0, 0};
    x->setNormValue(0, v, -1);
    pump();
    ASSERT_EQ(layout(slider), Lines{});
    slider->*Access::hoverPoint = PointRef{0, 0};
    (slider->*Access::highlighted).add(PointRef{0, 0});
    slider->resetPointAtMarker(500.0, 500.0, true);
    pump();
    double record[4] = {};
    EXPECT_EQ(x->getNormValue(record, 0, -1)[0], 0.75);
    EXPECT_EQ(slider->*Access::hoverPoint, PointRef::none());
    EXPECT_EQ((slider->*Access::highlighted).count(), 0);

    // On the knob: element 0 back to its default (plain 0: normalised 0.5).
    const auto& label = *slider->pointLabels()[0];
    slider->resetPointAtMarker(label.x, label.y, false);
    pump();
    EXPECT_EQ(x->getNormValue(record, 0, -1)[0], 0.5);
}

TEST_F(ControlSurfaceDrawTest, AHoldKeepsWhatItCollectedUntilTheRelease) {
    CUIParam* x = param(add(ui, "owner", "test:direct-owner"), "x", {{"bridge", "ui.bands-bridge"}, {"element", "0"}});
    r->uiParamX = x;
    s->holdLayerParams();
    EXPECT_TRUE(x->isHoldingUpdates());
    const double v[4] = {0.75, 0, 0, 0};
    x->setNormValue(0, v, -1);
    pump();
    s->holdLayerParams(); // a second press: what was collected stays
    takeHeard();
    ASSERT_EQ(takeLines(s->releaseLayerParams()), Lines{});
    EXPECT_FALSE(x->isHoldingUpdates());
    EXPECT_FALSE(takeHeard().empty()) << "the collected change is delivered";
    // A layer that is not editable is not held.
    r->isEditable = false;
    s->holdLayerParams();
    EXPECT_FALSE(x->isHoldingUpdates());
}

// --- Segments, steady-state drawing ------------------------------------------------------------

/// Square solid brushes of 3 × 3 (nominal width 3) and 5 × 5 (4.5), no
/// sub-pixel phases, written to a file and loaded by a "brushset" object,
/// then named by the surface's "brush-set".
class ControlSurfaceStrokeTest : public ControlSurfaceDrawTest {
protected:
    std::filesystem::path file;

    void SetUp() override {
        ControlSurfaceDrawTest::SetUp();
        test::registerWithRecord("test:cs-brushset", &CBrushSetObject::create, &CBrushSetObject::registerEvents);
        CBrushSet set;
        for (uint32_t size : {3u, 5u}) {
            auto* brush = new CBrush;
            brush->setNominalWidth(size == 3 ? 3.0 : 4.5);
            brush->setSubPixelBits(0);
            const std::vector<uint8_t> mask(size * size, 255);
            brush->setResolution(1.0, size, size / 2.0, mask.data(), uint32_t(mask.size()));
            set.addBrush(brush);
        }
        CMemoryWriteBuffer out;
        ASSERT_EQ(set.write(out), nullptr);
        CBuffer block;
        out.getData(block, false);
        file = std::filesystem::path(testing::TempDir()) / "control-surface-strokes.bs";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
        CObject* brushes = add(ui, "cs-brushes", "test:cs-brushset");
        ASSERT_EQ(takeLines(brushes->setAttr(CString("file"), CString(file.string().c_str()), true)), Lines{});
        ASSERT_EQ(takeLines(s->setAttr(CString("brush-set"), CString("ui.cs-brushes"), true)), Lines{});
        ASSERT_NE(s->brushSet(), nullptr);
        s->*Access::drawSegments = true;
        r->isDragSegments = true;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        ControlSurfaceDrawTest::TearDown();
    }
    /// Two points at window (30, 80) and (100, 80), joined by one segment;
    /// filter mode 100 gives them no marker image, so only the stroke shows.
    void horizontalSegment() {
        points({{20.0 / 399.0, 0.7}, {90.0 / 399.0, 0.7}});
        for (int i = 0; i < 2; ++i)
            r->points[i].filterMode = 100;
        ASSERT_EQ(layout(), Lines{});
        ASSERT_EQ(s->segments().count(), 1);
    }
    /// The stroke covers window rows top…bottom and columns left…right
    /// (inclusive) in "CSSegment" (full coverage blends in 8 bits, at most
    /// one step short), and the ring around them is the background.
    void expectStroke(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        const auto near = [](const Pixel& a, const Pixel& b) {
            for (int c = 0; c < 3; ++c)
                if (std::abs(a[size_t(c)] - b[size_t(c)]) > 1)
                    return false;
            return true;
        };
        const Pixel background{kBackground, kBackground, kBackground};
        int wrong = 0;
        for (int32_t y = top - 1; y <= bottom + 1; ++y)
            for (int32_t x = left - 1; x <= right + 1; ++x) {
                const bool in = x >= left && x <= right && y >= top && y <= bottom;
                const Pixel p = at(x, y);
                if ((in ? !near(p, kSegment) : p != background) && wrong++ < 3)
                    ADD_FAILURE() << "window pixel (" << x << ", " << y << ") " << (in ? "not stroked" : "stroked");
            }
    }
};

TEST_F(ControlSurfaceStrokeTest, ASegmentIsStrokedWithTheThreePixelBrushAndTheWiderOneWhenHovered) {
    ASSERT_NO_FATAL_FAILURE(horizontalSegment());
    // A stamp's corner is the floor of the position minus the brush's centre
    // offset: 3 × 3 (offset 1.5) from x 28.5 → 28 to 98.5 → 98, y 78.5 → 78:
    // columns 28…100, rows 78…80.
    drawTile(s, 0, 0);
    expectStroke(28, 78, 100, 80);
    // Hovered: the brush nearest 4.5, 5 × 5 (offset 2.5): columns 27…101,
    // rows 77…81.
    s->*Access::hoverSegment = 0;
    drawTile(s, 0, 0);
    expectStroke(27, 77, 101, 81);
    // A segment across two sectors is stroked in both: window x 100 to 200
    // covers columns 98…127 of the first and 128…200 of the second.
    points({{90.0 / 399.0, 0.7}, {190.0 / 399.0, 0.7}});
    for (int i = 0; i < 2; ++i)
        r->points[i].filterMode = 100;
    ASSERT_EQ(layout(), Lines{});
    s->*Access::hoverSegment = -1;
    const Pixel background{kBackground, kBackground, kBackground};
    drawTile(s, 0, 0);
    EXPECT_EQ(at(97, 79), background);
    for (int32_t x : {98, 110, 127})
        for (int32_t y : {78, 80})
            EXPECT_NE(at(x, y), background) << x << ", " << y;
    drawTile(s, 1, 0);
    for (int32_t x : {128, 150, 200})
        for (int32_t y : {78, 80})
            EXPECT_NE(at(x, y, 128, 0), background) << x << ", " << y;
    EXPECT_EQ(at(201, 79, 128, 0), background);
    EXPECT_EQ(at(150, 81, 128, 0), background);
    // Without "is-draw-segments" nothing is stroked.
    s->*Access::drawSegments = false;
    drawTile(s, 0, 0);
    EXPECT_EQ(at(60, 80), (Pixel{kBackground, kBackground, kBackground}));
}

TEST_F(ControlSurfaceStrokeTest, TheDrawAllocatesNothingOnceWarm) {
    // Markers in three colour sets (a hovered one, a plain one, selected and
    // current overlays), segments, an anchor's line and the crosshair.
    points({{0.1, 0.5}, {0.2, 0.6}, {0.25, 0.4}});
    r->points[2].filterMode = 3;
    ASSERT_EQ(layout(), Lines{});
    (s->*Access::highlighted).add(PointRef{0, 1});
    (s->*Access::selection).add(PointRef{0, 2});
    s->*Access::currentPoint = PointRef{0, 0};
    s->*Access::hoverSegment = 1;
    s->*Access::crosshair = true;
    drawTile(s, 0, 0); // warm-up: colour sets resolved, coverage rows made
    drawTile(s, 0, 1);
    test::AllocCounter counter;
    for (int i = 0; i < 5; ++i) {
        drawTile(s, 0, 0);
        drawTile(s, 0, 1);
    }
    EXPECT_EQ(counter.count(), 0u);
    // What was drawn: the hovered marker in "CSPoint_Hover".
    drawTile(s, 0, 0);
    const auto* hovered = s->pointLabels()[0];
    for (int32_t i = 0; i < s->pointLabels().count(); ++i)
        if (s->pointLabels()[i]->point == 1)
            hovered = s->pointLabels()[i];
    ASSERT_EQ(hovered->point, 1);
    EXPECT_EQ(at(hovered->windowX + 1, hovered->windowY + 1), kPointHover);
    // Another palette: the kept colour sets are resolved again.
    CPalette other;
    other.setColor(CString("CSPoint_Hover"), *solid(1, 2, 3));
    mainView->colorRecord()->setPalette(&other);
    drawTile(s, 0, 0);
    EXPECT_EQ(at(hovered->windowX + 1, hovered->windowY + 1), (Pixel{3, 2, 1}));
    mainView->colorRecord()->setPalette(&palette);
    drawTile(s, 0, 0);
    EXPECT_EQ(at(hovered->windowX + 1, hovered->windowY + 1), kPointHover);
}

} // namespace
} // namespace c_control_surface_draw_test
} // namespace brm::cstest
