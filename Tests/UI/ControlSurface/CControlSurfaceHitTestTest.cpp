// The control surface's hit tests on hand-placed markers and segments: the
// segment distance table, hover (nearest marker, ties to the later one, no
// segment while a point is hovered, slider knobs), the selection-area and
// selected-marker tests, the grab fraction and layer lookup by name.
#include "UI/ControlSurface/CControlSurface.h"

#include "ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace brm::cstest {
namespace c_control_surface_hit_test_test {
namespace {

using PointRef = CControlSurfaceStructs::PointRef;

// Opens the surface's inner state to the tests, both to place knobs and selections by hand and to
// read the hover result. `->*` binds more loosely than `[]`, so an element access needs
// parentheres, as in `(s->*Access::knobRect)[0]`.
struct Access : CControlSurface {
    static constexpr auto selection = &Access::m_selection;
    static constexpr auto selectionRect = &Access::m_selectionRect;
    static constexpr auto hoverPoint = &Access::m_hoverPoint;
    static constexpr auto hoverSegment = &Access::m_hoverSegment;
    static constexpr auto hoverSlider = &Access::m_hoverSlider;
    static constexpr auto highlighted = &Access::m_highlightedPoints;
    static constexpr auto sliderBarCount = &Access::m_sliderBarCount;
    static constexpr auto knobRect = &Access::m_sliderKnobRect;
    static constexpr auto knobPoint = &Access::m_sliderKnobPoint;
};

class ControlSurfaceHitTest : public ControlSurfaceTree {
protected:
    TestSurface* s = nullptr;
    // Origin of the drawing area within the window. Markers and mouse positions are in view pixels
    // but segment ends are in window pixels, so the tests add this origin to every segment end.
    double viewX = 0.0;
    double viewY = 0.0;

    void SetUp() override {
        ControlSurfaceTree::SetUp();
        s = surface();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->addLayer(CString("a")), 0);
        // Some hit tests skip layers that are not editable, and the four points cover the indices
        // used by the markers and the knob.
        s->layerAt(0)->isEditable = true;
        s->layerAt(0)->pointCount = 4;
        viewX = s->area()->totalRect().x;
        viewY = s->area()->totalRect().y;
    }
    /// A marker of point `point` centred at view (x, y) with a w × h hit
    /// rectangle.
    void marker(int32_t point, double x, double y, double w = 10.0, double h = 10.0) {
        auto& label = s->addPointLabel();
        label.layer = 0;
        label.point = point;
        label.x = x;
        label.y = y;
        // The rectangle is stored as its top left corner and size: a marker at 100 with the
        // default width covers 95 to 105.
        label.hitRect[0] = x - w / 2.0;
        label.hitRect[1] = y - h / 2.0;
        label.hitRect[2] = w;
        label.hitRect[3] = h;
    }
    /// A segment of layer 0 between window points.
    void segment(double x0, double y0, double x1, double y1) {
        // Every segment claims to join points 0 and 1, whatever its ends are; the tests tell
        // segments apart by their index, which follows the order of adding.
        auto& seg = s->addSegment();
        seg.first = PointRef{0, 0};
        seg.second = PointRef{0, 1};
        seg.ends[0] = x0;
        seg.ends[1] = y0;
        seg.ends[2] = x1;
        seg.ends[3] = y1;
    }
};

TEST(ControlSurfaceSegmentDistance, OnlyTheInsideOfASegmentAwayFromItsEndsCounts) {
    // A horizontal segment, so the distance away from the ends is simply the difference in y.
    const double seg[4] = {0.0, 50.0, 100.0, 50.0};
    struct Case {
        double x, y, distance; // -1: no candidate
    };
    // (8, 53) is about 8.5 from the left end and (95, 50) is 5 from the right one, both within 12,
    // so they are no candidates and leave the press to the point there. 6.5 is still returned as a
    // distance; the limit of 6 belongs to hitTestSegments.
    const std::vector<Case> cases = {
        {50.0, 55.0, 5.0}, {50.0, 56.5, 6.5}, {8.0, 53.0, -1.0}, {95.0, 50.0, -1.0}, {50.0, 44.0, 6.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CControlSurfaceBase::segmentDistance(c.x, c.y, seg), c.distance) << c.x << ", " << c.y;
    // Beyond an end, 12 or more away: the end distance (never below 6).
    EXPECT_DOUBLE_EQ(CControlSurfaceBase::segmentDistance(-12.0, 50.0, seg), 12.0);
    const double tiny[4] = {10.0, 10.0, 10.0 + 1e-9, 10.0};
    // With almost no length the direction of the segment is nearly undefined. The comparison fails
    // for -1 and for NaN alike, so it demands a real distance; the end is 20 away.
    EXPECT_GE(CControlSurfaceBase::segmentDistance(10.0, 30.0, tiny), 12.0 - 1e-6);
}

TEST_F(ControlSurfaceHitTest, TheNearestSegmentUnderSixPixelsWinsTheFirstOnATie) {
    // Window segments; the mouse in view pixels.
    segment(viewX + 0.0, viewY + 50.0, viewX + 100.0, viewY + 50.0);
    // The lines are 10 apart, so y = 55 is 5 from both, while y = 57 is 7 from the first and 3
    // from the second.
    segment(viewX + 0.0, viewY + 60.0, viewX + 100.0, viewY + 60.0);
    EXPECT_EQ(s->hitTestSegments(50.0, 55.0, false), 0) << "5 from both: the first";
    EXPECT_EQ(s->hitTestSegments(50.0, 57.0, false), 1);
    EXPECT_EQ(s->hitTestSegments(50.0, 43.5, false), -1) << "6.5 away";
    EXPECT_EQ(s->hitTestSegments(8.0, 53.0, false), -1) << "within 12 of an end";
    // The last argument of hitTestSegments limits the search to editable layers; with false the
    // same segment is found again.
    s->layerAt(0)->isEditable = false;
    EXPECT_EQ(s->hitTestSegments(50.0, 55.0, true), -1) << "not a live layer";
    EXPECT_EQ(s->hitTestSegments(50.0, 55.0, false), 0);
}

TEST_F(ControlSurfaceHitTest, HoverTakesTheNearerMarkerAndNoSegmentUnderIt) {
    marker(0, 100.0, 100.0);
    // The two rectangles overlap from 99 to 105, so the distance to the centres decides: at x =
    // 101 it is 1 against 3, at x = 102 it is 2 for both. Markers settle a tie the opposite way
    // from segments, in favour of the later one.
    marker(1, 104.0, 100.0);
    // Runs through both marker centres, so only the hovered point can keep it from being reported.
    segment(viewX + 0.0, viewY + 100.0, viewX + 300.0, viewY + 100.0);
    s->updateHover(101.0, 100.0);
    EXPECT_EQ(s->*Access::hoverPoint, (PointRef{0, 0}));
    ASSERT_EQ((s->*Access::highlighted).count(), 1);
    EXPECT_EQ((s->*Access::highlighted)[0], (PointRef{0, 0}));
    EXPECT_EQ(s->*Access::hoverSegment, -1) << "a hovered point hides the segment";
    s->updateHover(102.0, 100.0);
    EXPECT_EQ(s->*Access::hoverPoint, (PointRef{0, 1})) << "a tie: the later marker";
    // Off the markers, on the segment.
    s->updateHover(200.0, 103.0);
    EXPECT_EQ(s->*Access::hoverPoint, PointRef::none());
    EXPECT_EQ((s->*Access::highlighted).count(), 0);
    EXPECT_EQ(s->*Access::hoverSegment, 0);
    // A slider knob's rectangle.
    s->*Access::sliderBarCount = 1;
    (s->*Access::knobRect)[0][0] = 150.0;
    (s->*Access::knobRect)[0][1] = 0.0;
    (s->*Access::knobRect)[0][2] = 20.0;
    (s->*Access::knobRect)[0][3] = 200.0;
    (s->*Access::knobPoint)[0] = PointRef{0, 2};
    // The knob covers x from 150 up to but not including 170, which is why the second call finds
    // nothing.
    s->updateHover(160.0, 50.0);
    EXPECT_EQ(s->*Access::hoverSlider, (PointRef{0, 2}));
    s->updateHover(170.0, 50.0);
    EXPECT_EQ(s->*Access::hoverSlider, PointRef::none());
}

TEST_F(ControlSurfaceHitTest, TheSelectionAreaReachesSevenPixelsBeyondItsRectangle) {
    // Points at the surface's own rectangle, so the writes below change what isInSelectionArea
    // sees.
    double* r = s->*Access::selectionRect;
    r[0] = r[1] = r[2] = r[3] = 0.0;
    // The margin alone would take in (0, 0), so emptiness has to be tested before the rectangle is
    // widened.
    EXPECT_FALSE(s->isInSelectionArea(0.0, 0.0)) << "an empty rectangle holds nothing";
    r[0] = 100.0;
    r[1] = 50.0;
    r[2] = 10.0;
    r[3] = 10.0;
    // Widened by 7, the rectangle runs from 93 to 117 in x and from 43 to 67 in y. The left and
    // top edges belong to it, the right and bottom ones do not.
    EXPECT_TRUE(s->isInSelectionArea(93.0, 55.0));
    EXPECT_FALSE(s->isInSelectionArea(92.99, 55.0));
    EXPECT_TRUE(s->isInSelectionArea(105.0, 43.0));
    EXPECT_FALSE(s->isInSelectionArea(105.0, 42.99));
    EXPECT_TRUE(s->isInSelectionArea(116.99, 66.99));
    EXPECT_FALSE(s->isInSelectionArea(117.0, 55.0));
}

TEST_F(ControlSurfaceHitTest, ASelectedMarkerAndTheGrabFraction) {
    marker(0, 100.0, 100.0);
    marker(1, 200.0, 100.0);
    EXPECT_FALSE(s->isOnSelectedPointMarker(100.0, 100.0));
    (s->*Access::selection).add(PointRef{0, 1});
    // The mouse is on marker 0 but point 1 is selected, so being on some marker is not enough.
    EXPECT_FALSE(s->isOnSelectedPointMarker(100.0, 100.0));
    EXPECT_TRUE(s->isOnSelectedPointMarker(203.0, 97.0));

    CControlSurfaceStructs::SegmentRecord seg;
    seg.ends[0] = viewX + 100.0;
    seg.ends[1] = viewY + 100.0;
    seg.ends[2] = viewX + 200.0;
    seg.ends[3] = viewY + 140.0;
    double at[2] = {0.0, 0.0};
    // A press a quarter of the way along, 3 pixels off the line.
    const double px = 125.0 - 3.0 * 40.0 / std::hypot(100.0, 40.0);
    // The offset is 3 pixels along the normal (-40, 100) of the segment's direction (100, 40). It
    // therefore leaves the projection at a quarter of the way, (100 + 25, 100 + 10).
    const double py = 110.0 + 3.0 * 100.0 / std::hypot(100.0, 40.0);
    EXPECT_NEAR(s->getSegmentFraction(px, py, seg, at), 0.25, 1e-12);
    // The ends were given in window pixels, but the point found comes back in view pixels like the
    // press.
    EXPECT_NEAR(at[0], 125.0, 1e-12);
    EXPECT_NEAR(at[1], 110.0, 1e-12);
    // At 0.0005 pixels the segment counts as having no length, and the fraction is 0 instead of
    // the result of a division by almost nothing.
    seg.ends[2] = seg.ends[0] + 0.0005;
    seg.ends[3] = seg.ends[1];
    double none[2] = {0.0, 0.0};
    EXPECT_EQ(s->getSegmentFraction(px, py, seg, none), 0.0);
}

TEST_F(ControlSurfaceHitTest, ALayerNameFindsTheFirstLayer) {
    ASSERT_EQ(s->addLayer(CString("b")), 1);
    // Names need not be unique: the second "a" gets index 2, and the lookup still returns the
    // lowest match.
    ASSERT_EQ(s->addLayer(CString("a")), 2);
    EXPECT_EQ(s->findLayerByName(CString("a")), 0);
    EXPECT_EQ(s->findLayerByName(CString("b")), 1);
    EXPECT_EQ(s->findLayerByName(CString("c")), -1);
}

} // namespace
} // namespace c_control_surface_hit_test_test
} // namespace brm::cstest
