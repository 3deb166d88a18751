// The control surface's wheel, extra buttons and enter/exit on the
// "t:layers" surface with the default precisions (0.5): one notch is one
// undo step over the hovered point's bandwidth, joins the drag while the
// left button is held, moves the position in simple-xy and slider mode;
// the extra buttons step the hovered point's filter type with wrap-around;
// leaving clears the hover state.
#include "UI/ControlSurface/CControlSurface.h"

#include "UI/View/CGlobalSettings.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

#include "ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace brm::cstest {
namespace c_control_surface_wheel_test {
namespace {

using PointRef = CControlSurfaceStructs::PointRef;

struct Access : CControlSurface {
    static constexpr auto selection = &Access::m_selection;
    static constexpr auto hoverPoint = &Access::m_hoverPoint;
    static constexpr auto hoverSlider = &Access::m_hoverSlider;
    static constexpr auto hoverSegment = &Access::m_hoverSegment;
    static constexpr auto highlighted = &Access::m_highlightedPoints;
    static constexpr auto currentPoint = &Access::m_currentPoint;
    static constexpr auto pressed = &Access::m_isPressed;
    static constexpr auto simpleXy = &Access::m_isSimpleXyParamMode;
    static constexpr auto slider = &Access::m_isSliderMode;
    static constexpr auto labels = &Access::m_pointLabels;
};

/// A filter-type list: the document's lead entry "---", then six types.
struct TypeList : CValueList {
    CError addOwnValues(CStringPtrArray& values) override {
        for (const char* name : {"Bell", "Low shelf", "High shelf", "Low cut", "High cut", "Notch"})
            values.add(CString(name));
        return nullptr;
    }
};

/// The default precisions' factors: wheel 0.2 · 0.025^0.5, Shift
/// 1 / (1.5 · (20/3)^0.5).
const double kWheel = 0.2 * std::sqrt(0.025);
const double kFine = 1.0 / (1.5 * std::sqrt(20.0 / 3.0));

/// The undo requests of one step from a fresh pending entry: the empty
/// pending entry removed, the step's entry submitted, the next one opened.
const Lines kOneStep = {"remove-undo-data", "create-undo-data", "submit-undo-data", "create-undo-data"};
/// The same when nothing changed: both entries removed.
const Lines kNoStep = {"remove-undo-data", "create-undo-data", "remove-undo-data", "create-undo-data"};

class ControlSurfaceWheelTest : public ControlSurfaceLayeredTree {
protected:
    TestSurface* s = nullptr;
    CUIParam* bw = nullptr;
    CUIParam* sel = nullptr;
    CUIParam* mode = nullptr;

    void SetUp() override {
        ControlSurfaceLayeredTree::SetUp();
        CObject* settings = ui->resolvePath(CString(".global-settings"));
        ASSERT_NE(settings, nullptr);
        ASSERT_EQ(takeLines(settings->setAttr(CString("mouse-wheel-precision"), CString("0.5"), true)), Lines{});
        ASSERT_EQ(takeLines(settings->setAttr(CString("shift-key-precision"), CString("0.5"), true)), Lines{});
        ASSERT_NEAR(dynamic_cast<CGlobalSettings*>(settings)->wheelFactor(), kWheel, 1e-15);
        ASSERT_NEAR(dynamic_cast<CGlobalSettings*>(settings)->fineFactor(), kFine, 1e-15);
        s = layered();
        ASSERT_NE(s, nullptr);
        bw = layerParam(s, "group1", "ui-param-bw");
        sel = layerParam(s, "group1", "ui-param-sel");
        mode = layerParam(s, "group1", "ui-param-filter-mode");
        setPlainAt(layerParam(s, "group1", "ui-param-count"), 0, 3.0);
        for (int i = 0; i < 3; ++i)
            setPlainAt(bw, i, 0.1 * (i + 1));
        ASSERT_EQ(s->layerAt(0)->pointCount, 3);
        ASSERT_NEAR(s->layerAt(0)->points[1].bw, 0.2, 1e-12);
        history();
        takeCommands();
    }
    Lines wheel(double delta, bool shift = false, double x = 0.0, double y = 0.0) {
        return mouse(s, "mouse-wheel", x, y, {{"delta", int(delta)}, {"is-shift", shift ? 1 : 0}});
    }
    Lines xbutton(int button) {
        CAttrList args;
        args.setInt(CString("xbutton"), button);
        Lines out = takeLines(s->runEvent(CString("mouse-xbutton-press"), &args));
        pump();
        return out;
    }
};

TEST_F(ControlSurfaceWheelTest, ANotchOverAHoveredPointIsOneUndoStepOfItsBandwidth) {
    (s->*Access::selection).add(PointRef{0, 0});
    s->*Access::hoverPoint = PointRef{0, 1};
    const size_t before = history().size();
    ASSERT_EQ(wheel(1.0), Lines{});
    // The empty pending entry removed, the notch's entry submitted, the
    // next one opened.
    EXPECT_EQ(undoRequests(), kOneStep);
    EXPECT_NEAR(s->layerAt(0)->points[1].bw, 0.2 + kWheel, 1e-12) << "0.2 + 0.0316227…";
    EXPECT_NEAR(plainAt(bw, 1), 0.2 + kWheel, 1e-12);
    EXPECT_NEAR(plainAt(bw, 0), 0.1, 1e-12) << "the selected point is not the hovered one";
    const Lines h = history();
    ASSERT_EQ(h.size(), before + 1);
    // Titled by the undo group after the changed parameters (the write-back
    // writes the point's x with its bandwidth).
    EXPECT_NE(h.back().find(" change (1)"), std::string::npos) << h.back();
    EXPECT_EQ(s->selection().count(), 0);
    EXPECT_EQ(plainAt(sel, 0), 2.0) << "the point's number";

    // Shift down: the fine factor; the bandwidth stays within 0 … 1.
    ASSERT_EQ(wheel(-1.0, true), Lines{});
    EXPECT_NEAR(plainAt(bw, 1), 0.2 + kWheel - kWheel * kFine, 1e-12);
    ASSERT_EQ(wheel(-100.0), Lines{});
    EXPECT_EQ(plainAt(bw, 1), 0.0);
    ASSERT_EQ(wheel(100.0), Lines{});
    EXPECT_EQ(plainAt(bw, 1), 1.0);
    EXPECT_EQ(undoRequests(), (Lines{kOneStep[0], kOneStep[1], kOneStep[2], kOneStep[3], kOneStep[0], kOneStep[1],
                                     kOneStep[2], kOneStep[3], kOneStep[0], kOneStep[1], kOneStep[2], kOneStep[3]}));
}

TEST_F(ControlSurfaceWheelTest, ANotchOverEmptySpaceLeavesNoStep) {
    const size_t before = history().size();
    ASSERT_EQ(wheel(1.0), Lines{});
    // The pending entry and the notch's own, both empty, are removed.
    EXPECT_EQ(undoRequests(), kNoStep);
    EXPECT_EQ(history().size(), before);
    EXPECT_NEAR(plainAt(bw, 1), 0.2, 1e-12);
}

TEST_F(ControlSurfaceWheelTest, WithTheLeftButtonHeldEverySelectedPointJoinsTheDragsStep) {
    s->*Access::pressed = true;
    (s->*Access::selection).add(PointRef{0, 2});
    (s->*Access::selection).add(PointRef{0, 0});
    s->*Access::hoverPoint = PointRef{0, 1};
    ASSERT_EQ(wheel(1.0), Lines{});
    EXPECT_NEAR(plainAt(bw, 0), 0.1 + kWheel, 1e-12);
    EXPECT_NEAR(plainAt(bw, 1), 0.2, 1e-12);
    EXPECT_NEAR(plainAt(bw, 2), 0.3 + kWheel, 1e-12);
    EXPECT_EQ(undoRequests(), Lines{}) << "no step closed or opened";
    EXPECT_EQ(s->selection().count(), 2) << "the selection stays";
    s->*Access::pressed = false;
}

TEST_F(ControlSurfaceWheelTest, InSimpleXyModeTheMarkerNearestInXMovesUpOrDown) {
    s->*Access::simpleXy = true;
    auto& layer = *s->layerAt(0);
    layer.isEditable = true;
    for (int i = 0; i < 3; ++i) {
        layer.points[i].x = 0.25 * (i + 1);
        layer.points[i].y = 0.5;
        auto& label = s->addPointLabel();
        label.layer = 0;
        label.point = i;
        label.x = 100.0 * (i + 1);
        label.y = 190.0; // far below the mouse: only x counts
    }
    ASSERT_EQ(wheel(1.0, false, 260.0, 10.0), Lines{});
    EXPECT_NEAR(layer.points[2].y, 0.5 + kWheel, 1e-12) << "x 300 is nearest to 260";
    EXPECT_EQ(layer.points[2].x, 0.75);
    EXPECT_EQ(layer.points[1].y, 0.5);
    // No marker: nothing.
    (s->*Access::labels).deleteAll();
    const size_t before = history().size();
    ASSERT_EQ(wheel(1.0, false, 260.0, 10.0), Lines{});
    EXPECT_EQ(history().size(), before);
    s->*Access::simpleXy = false;
}

TEST_F(ControlSurfaceWheelTest, ASliderMovesAlongItsFreeAxis) {
    s->*Access::slider = true;
    auto& layer = *s->layerAt(0);
    layer.isEditable = true;
    struct Case {
        bool fixedX;
        bool pressed;
        double dx, dy;
    };
    for (const Case& c :
         {Case{false, false, kWheel, 0.0}, Case{true, false, 0.0, kWheel}, Case{false, true, 0.0, 0.0}}) {
        layer.points[1].x = 0.5;
        layer.points[1].y = 0.5;
        layer.points[1].isFixedX = c.fixedX;
        s->*Access::pressed = c.pressed;
        s->*Access::hoverSlider = PointRef{0, 1};
        ASSERT_EQ(wheel(1.0), Lines{});
        EXPECT_NEAR(layer.points[1].x, 0.5 + c.dx, 1e-12) << c.fixedX << c.pressed;
        EXPECT_NEAR(layer.points[1].y, 0.5 + c.dy, 1e-12) << c.fixedX << c.pressed;
    }
    s->*Access::pressed = false;
    // A hidden layer's slider does not move.
    layer.pointsHidden = true;
    layer.points[1].x = 0.5;
    ASSERT_EQ(wheel(1.0), Lines{});
    EXPECT_EQ(layer.points[1].x, 0.5);
    s->*Access::slider = false;
}

TEST_F(ControlSurfaceWheelTest, ANonFiniteStepChangesNothing) {
    s->*Access::hoverPoint = PointRef{0, 1};
    CAttrList args;
    args.getOrAdd(CString("delta")).setDouble(std::numeric_limits<double>::infinity());
    ASSERT_EQ(takeLines(s->runEvent(CString("mouse-wheel"), &args)), Lines{});
    pump();
    EXPECT_NEAR(s->layerAt(0)->points[1].bw, 0.2, 1e-12);
    EXPECT_EQ(undoRequests(), Lines{});
}

// --- Extra buttons -----------------------------------------------------------------------------

TEST_F(ControlSurfaceWheelTest, TheExtraButtonsStepTheHoveredFilterTypeWithWrapAround) {
    test::registerWithRecord("test:cs-type-list", &createObjectOf<TypeList>, &CValueList::registerEvents);
    auto* types = UIParamTree::make<CValueList>(ui, "test:cs-type-list", "types", {{"add-empty-value", "true"}});
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->values().count(), 7);
    ASSERT_EQ(types->leadCount(), 1);
    s->layerAt(0)->filterModeValueList = types->fullName();

    // No hovered point: nothing.
    ASSERT_EQ(xbutton(1), Lines{});
    EXPECT_EQ(undoRequests(), Lines{});

    s->*Access::hoverPoint = PointRef{0, 1};
    struct Case {
        double from;
        int button;
        double to;
    };
    for (const Case& c : {Case{2, 1, 3}, Case{2, 2, 1}, Case{5, 1, 0}, Case{0, 2, 5}, Case{4, 0, 4}, Case{1.5, 1, 3}}) {
        setPlainAt(mode, 1, c.from);
        takeCommands();
        ASSERT_EQ(xbutton(c.button), Lines{});
        EXPECT_EQ(plainAt(mode, 1), c.to) << c.from << " button " << c.button;
        EXPECT_EQ(plainAt(mode, 0), 0.0);
        if (c.from != c.to) {
            EXPECT_EQ(undoRequests(), kOneStep) << c.from << " button " << c.button;
        }
    }

    // A list without types (its lead entry only) offers nothing to step to.
    auto* none = UIParamTree::make<CValueList>(ui, "test:cs-type-list", "none",
                                               {{"add-empty-value", "true"}, {"max-capacity", "0"}});
    ASSERT_NE(none, nullptr);
    CStringPtrArray lead;
    lead.add(CString("---"));
    ASSERT_EQ(takeLines(none->setValues(lead)), Lines{});
    ASSERT_EQ(none->values().count() - none->leadCount(), 0);
    s->layerAt(0)->filterModeValueList = none->fullName();
    setPlainAt(mode, 1, 2.0);
    takeCommands();
    ASSERT_EQ(xbutton(2), Lines{});
    EXPECT_EQ(plainAt(mode, 1), 2.0);
    EXPECT_EQ(undoRequests(), Lines{});
    // Without a list or a filter-mode parameter: nothing.
    s->layerAt(0)->filterModeValueList = CString("ui.nothing");
    ASSERT_EQ(xbutton(1), Lines{});
    EXPECT_EQ(plainAt(mode, 1), 2.0);
}

// --- Enter and exit ----------------------------------------------------------------------------

TEST_F(ControlSurfaceWheelTest, LeavingClearsTheHoverStateAndEnteringMarksTheMouseInside) {
    ASSERT_EQ(mouse(s, "mouse-enter", 5.0, 5.0), Lines{});
    EXPECT_FALSE(s->isMouseOutside());
    s->*Access::hoverPoint = PointRef{0, 1};
    s->*Access::hoverSegment = 0;
    (s->*Access::highlighted).add(PointRef{0, 2});
    s->clearPendingRedraw();
    ASSERT_EQ(mouse(s, "mouse-exit", -5.0, -5.0), Lines{});
    EXPECT_TRUE(s->isMouseOutside());
    EXPECT_EQ(s->*Access::hoverPoint, PointRef::none());
    EXPECT_EQ(s->*Access::hoverSegment, -1);
    EXPECT_EQ((s->*Access::highlighted).count(), 0);
    EXPECT_TRUE(s->needsUpdate());
    EXPECT_TRUE(s->isFullRedrawPending());
}

/// The surface's export switch, read from "is-export-x" only when the
/// surface is made.
struct ExportAccess : CControlSurface {
    static constexpr auto exportX = &ExportAccess::m_isExportX;
};

TEST_F(ControlSurfaceWheelTest, EnterAndExitRefreshTheReadoutsForAMouseInsideAndOutside) {
    // The fixture's laid-out surface (the pointer counts as inside only
    // within its clip rectangle; a surface made later is not laid out),
    // exporting x, with one layer. "is-export-x" is read when the surface
    // is made, so setting it afterwards would leave the read-outs off.
    TestSurface* e = surface();
    ASSERT_NE(e, nullptr);
    static_cast<CControlSurface&>(*e).*ExportAccess::exportX = true;
    ASSERT_EQ(e->addLayer(CString("a")), 0);
    renderer()->isWindowOpen = 1;
    ASSERT_EQ(mouse(e, "mouse-enter", 50.0, 50.0), Lines{});
    EXPECT_EQ(e->getIntAttr(CString("curpos-hide-labels")), 0) << "inside: the labels show";
    ASSERT_EQ(mouse(e, "mouse-exit", 50.0, 50.0), Lines{});
    EXPECT_EQ(e->getIntAttr(CString("curpos-hide-labels")), 1) << "outside: hidden, wherever the pointer is";
    ASSERT_EQ(mouse(e, "mouse-enter", 50.0, 50.0), Lines{});
    EXPECT_EQ(e->getIntAttr(CString("curpos-hide-labels")), 0);
    renderer()->isWindowOpen = 0;
}

} // namespace
} // namespace c_control_surface_wheel_test
} // namespace brm::cstest
