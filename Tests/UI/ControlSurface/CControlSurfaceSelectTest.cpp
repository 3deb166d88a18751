// Point picking on hand-placed markers and segments: a marker press writes
// the layer's selected-point number and selects the point, a toggle
// removes it, a segment press selects both ends and locks the drag's x;
// stepping left to right with wrap-around; one selection per group key.
#include "UI/ControlSurface/CControlSurface.h"

#include "UI/Params/CUIParam.h"

#include "ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace brm::cstest {
namespace c_control_surface_select_test {
namespace {

using PointRef = CControlSurfaceStructs::PointRef;

// Deriving from the surface lets this struct name its protected members. Each constant is a
// pointer to a member of CControlSurface itself, so s->*Access::selection works on a TestSurface
// although s is never an Access.
struct Access : CControlSurface {
    static constexpr auto selection = &Access::m_selection;
    static constexpr auto currentPoint = &Access::m_currentPoint;
    static constexpr auto pickedSegment = &Access::m_pickedSegment;
    static constexpr auto dragPair = &Access::m_dragPair;
    static constexpr auto groupKey = &Access::m_pendingSelectionGroupKey;
    static constexpr auto shownKey = &Access::m_selectionGroupKey;
};

class ControlSurfaceSelectTest : public ControlSurfaceTree {
protected:
    // The tests share one surface with one editable layer of four points, numbered 0 to 3. Markers
    // and segments are added by each test, so a press can hit only what that test has placed.
    TestSurface* s = nullptr;
    CUIParam* sel = nullptr;
    double viewX = 0.0;
    double viewY = 0.0;

    void SetUp() override {
        ControlSurfaceTree::SetUp();
        s = surface();
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->addLayer(CString("a")), 0);
        auto* layer = s->layerAt(0);
        layer->isEditable = true;
        layer->pointCount = 4;
        // The parameter sits under an owner of its own and the layer gets just a pointer to it, so
        // selValue() can read what a press wrote without going through the layer.
        sel = param(add(ui, "owner", "test:direct-owner"), "sel", {{"bridge", "ui.bands-bridge"}, {"element", "0"}});
        layer->uiParamSel = sel;
        viewX = s->area()->totalRect().x;
        viewY = s->area()->totalRect().y;
    }
    // Places a marker by its centre in view coordinates. The hit rectangle is left, top, width and
    // height, so a marker at (200, 100) covers 195 to 205 across and 95 to 105 down. windowX is
    // the centre's pixel column in the window, hence the added viewX and the rounding.
    void marker(int32_t point, double x, double y) {
        auto& label = s->addPointLabel();
        label.layer = 0;
        label.point = point;
        label.x = x;
        label.y = y;
        label.windowX = int32_t(std::lround(viewX + x));
        label.hitRect[0] = x - 5.0;
        label.hitRect[1] = y - 5.0;
        label.hitRect[2] = 10.0;
        label.hitRect[3] = 10.0;
    }
    // Pumps before reading, so call it after the press whose result is wanted. The number is the
    // point's index plus one, and 0 stands for no point.
    double selValue() {
        pump();
        double record[4] = {};
        return sel->getPlainValue(record, 0, -1)[0];
    }
    // A plain copy in selection order: comparing it with a vector checks the order of the points
    // as well as which ones they are.
    std::vector<PointRef> selected() {
        std::vector<PointRef> out;
        for (int32_t i = 0; i < s->selection().count(); ++i)
            out.push_back(s->selection()[i]);
        return out;
    }
};

TEST_F(ControlSurfaceSelectTest, AMarkerPressSelectsItsPointAndAToggleRemovesIt) {
    marker(0, 100.0, 100.0);
    marker(2, 200.0, 100.0);
    // Two pixels right of the centre and one below is still inside marker 2's rectangle, while
    // marker 0 ends at 105.
    ASSERT_EQ(takeLines(s->selectAt(202.0, 101.0, false, true)), Lines{});
    EXPECT_EQ(selValue(), 3.0) << "point 2: number 3";
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 2}}));
    ASSERT_EQ(takeLines(s->selectAt(202.0, 101.0, false, true)), Lines{});
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 2}})) << "added once";
    // A toggle on the selected current point: its number 0, removed.
    s->*Access::currentPoint = PointRef{0, 2};
    ASSERT_EQ(takeLines(s->selectAt(200.0, 100.0, true, true)), Lines{});
    EXPECT_EQ(selValue(), 0.0);
    EXPECT_TRUE(selected().empty());
    // A toggle on an unselected point adds it like a plain press.
    ASSERT_EQ(takeLines(s->selectAt(100.0, 100.0, true, true)), Lines{});
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 0}}));
    // A layer that is not editable is not picked.
    s->layerAt(0)->isEditable = false;
    // The press is on the centre of marker 2, yet the earlier selection of point 0 stays: a press
    // that picks nothing here neither adds nor clears.
    ASSERT_EQ(takeLines(s->selectAt(200.0, 100.0, false, true)), Lines{});
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 0}}));
}

TEST_F(ControlSurfaceSelectTest, ASegmentPressSelectsBothEndsAndLocksTheHorizontalDrag) {
    marker(0, 10.0, 10.0); // far away: no marker hit below
    auto& seg = s->addSegment();
    seg.first = PointRef{0, 1};
    seg.second = PointRef{0, 3};
    // Segment ends are window coordinates, unlike the marker centres, so the view's corner is
    // added. Seen from the view the segment runs from x 100 to 140 at y 150.
    seg.ends[0] = viewX + 100.0;
    seg.ends[1] = viewY + 150.0;
    seg.ends[2] = viewX + 140.0;
    seg.ends[3] = viewY + 150.0;
    struct Case {
        double x, y;
        bool picked;
    };
    // Five pixels below the line still counts as a hit, but the stretch next to an end does not:
    // 13 pixels in from the left end is picked, 11 pixels in is not, even exactly on the line.
    for (const Case& c : {Case{120.0, 155.0, true}, Case{113.0, 155.0, true}, Case{111.0, 150.0, false}}) {
        (s->*Access::selection).setCount(0);
        s->dragInfo().lockX = false;
        ASSERT_EQ(takeLines(s->selectAt(c.x, c.y, false, true)), Lines{});
        // The picked segment is not reset between cases, so the last one also shows that a miss
        // puts back -1 after a hit left 0.
        EXPECT_EQ(s->*Access::pickedSegment, c.picked ? 0 : -1) << c.x;
        EXPECT_EQ(s->dragInfo().lockX, c.picked) << c.x;
        if (c.picked) {
            EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 1}, {0, 3}})) << c.x;
            ASSERT_EQ((s->*Access::dragPair).count(), 2);
            EXPECT_EQ((s->*Access::dragPair)[1], (PointRef{0, 3}));
        } else {
            EXPECT_TRUE(selected().empty());
        }
    }
}

TEST_F(ControlSurfaceSelectTest, SteppingGoesLeftToRightAndWraps) {
    marker(0, 300.0, 50.0);
    marker(1, 100.0, 50.0);
    marker(2, 200.0, 50.0);
    marker(3, 200.2, 80.0); // the same pixel column as point 2, later in the list
    // No current point: point 0 of the active layer.
    ASSERT_EQ(takeLines(s->selectNextPoint(1)), Lines{});
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 0}}));
    EXPECT_EQ(selValue(), 1.0);
    struct Case {
        int32_t from, step, to;
    };
    // Ordered by pixel column, with ties in list order, the ring is 1, 2, 3, 0. Forward from 0
    // wraps to 1 and back from 1 wraps to 0; points 2 and 3 share a column, and both can be
    // reached.
    for (const Case& c : {Case{0, 1, 1}, Case{1, -1, 0}, Case{1, 1, 2}, Case{2, 1, 3}, Case{3, 1, 0}, Case{3, -1, 2}}) {
        // Stepping starts from the current point, not from the selection: in the third case point
        // 0 is still selected, but one step from current point 1 gives 2.
        s->*Access::currentPoint = PointRef{0, c.from};
        ASSERT_EQ(takeLines(s->selectNextPoint(c.step)), Lines{});
        EXPECT_EQ(selected(), (std::vector<PointRef>{{0, c.to}})) << c.from << " " << c.step;
    }
    // A current point without a marker: the first going forward, the last back.
    s->layerAt(0)->pointCount = 6;
    // With six points, point 5 exists but has no place in the ring. Forward then gives the
    // leftmost marker, point 1, and back the rightmost, point 0.
    s->*Access::currentPoint = PointRef{0, 5};
    ASSERT_EQ(takeLines(s->selectNextPoint(1)), Lines{});
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 1}}));
    s->*Access::currentPoint = PointRef{0, 5};
    ASSERT_EQ(takeLines(s->selectNextPoint(-1)), Lines{});
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 0}}));
}

TEST_F(ControlSurfaceSelectTest, EachGroupKeyRemembersItsSelection) {
    (s->*Access::selection).add(PointRef{0, 0});
    (s->*Access::selection).add(PointRef{0, 2});
    // The shown key is the one the present selection is saved under; the pending key is the one
    // whose selection is fetched. Both are set by hand to make the switch explicit.
    s->*Access::shownKey = CString("Group=1,Bridge=b");
    s->*Access::groupKey = CString("Group=2,Bridge=b");
    s->switchSelectionGroup();
    EXPECT_TRUE(selected().empty()) << "nothing saved for group 2";
    // Lowering the count while group 2 is shown makes the saved point 2 invalid, so the way back
    // must filter what it restores.
    s->layerAt(0)->pointCount = 2;
    s->*Access::groupKey = CString("Group=1,Bridge=b");
    s->switchSelectionGroup();
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 0}})) << "point 2 is past the count now";
    // Unchanged key: nothing happens.
    (s->*Access::selection).add(PointRef{0, 1});
    // Both keys are equal after the last switch. Fetching the selection restored before would
    // leave one point; the added point 1 must survive.
    s->switchSelectionGroup();
    EXPECT_EQ(selected().size(), 2u);
}

TEST_F(ControlSurfaceSelectTest, TheFirstSwitchSavesUnderTheEmptyKey) {
    (s->*Access::selection).add(PointRef{0, 3});
    // No shown key was set before this switch, yet the selection must not be lost: going back to a
    // default-constructed key brings point 3 back, which is still below the count of four.
    s->*Access::groupKey = CString("Group=0,Bridge=b");
    s->switchSelectionGroup();
    EXPECT_TRUE(selected().empty());
    s->*Access::groupKey = CString();
    s->switchSelectionGroup();
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 3}}));
}

} // namespace
} // namespace c_control_surface_select_test
} // namespace brm::cstest
