// The right button (pan, freehand stroke or pop-up, the right click's
// selection), the pop-up's result, and zoom: the zoom rectangle, its reset
// and the pan act on a scrollable parent that records every ratio and
// offset it is given, in order ("t:zoomed").
#include "UI/ControlSurface/CControlSurface.h"

#include "Core/Objects/CAttrValue.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Area/CViewArea.h"

#include "ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace brm::cstest {
namespace c_control_surface_zoom_test {
namespace {

using PointRef = CControlSurfaceStructs::PointRef;

/// A view that notes "<attribute> <value>" for every ratio and offset write.
struct ZoomView : CView {
    static std::string line(const char* name, CAttrValue* v) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s %.6g", name, v ? v->getDouble() : -1.0);
        return buffer;
    }
    CError attrOffsetX(CAttrValue* v) override {
        uiparamtest::heard().push_back(line("offset-x", v));
        return CView::attrOffsetX(v);
    }
    CError attrOffsetY(CAttrValue* v) override {
        uiparamtest::heard().push_back(line("offset-y", v));
        return CView::attrOffsetY(v);
    }
    CError attrRatioX(CAttrValue* v) override {
        uiparamtest::heard().push_back(line("ratio-x", v));
        return CView::attrRatioX(v);
    }
    CError attrRatioY(CAttrValue* v) override {
        uiparamtest::heard().push_back(line("ratio-y", v));
        return CView::attrRatioY(v);
    }
};

class ControlSurfaceZoomTest : public ControlSurfaceGestureTree {
protected:
    CView* base = nullptr;

    void SetUp() override {
        ControlSurfaceGestureTree::SetUp();
        test::registerWithRecord("test:cs-zoom-view", &createObjectOf<ZoomView>, &CView::registerEvents);
    }
    /// Moves the tests onto the surface of "t:zoomed".
    void zoomed() {
        CObject* object = nullptr;
        ASSERT_EQ(takeLines(mainView->createChild(object, CString("t:zoomed"), CString("zoomed"), true, nullptr)),
                  Lines{});
        base = dynamic_cast<CView*>(object);
        ASSERT_NE(base, nullptr);
        auto* inner = dynamic_cast<TestSurface*>(base->resolvePath(CString(".surface")));
        ASSERT_NE(inner, nullptr);
        ASSERT_NO_FATAL_FAILURE(attach(inner));
        ASSERT_TRUE(s->isZoomingEnabled());
    }
    /// The ratio and offset writes since the last call.
    Lines writes() {
        Lines out;
        for (const std::string& line : heard())
            if (line.rfind("ratio-", 0) == 0 || line.rfind("offset-", 0) == 0)
                out.push_back(line);
        heard().clear();
        return out;
    }
    void set(const char* name, double value) {
        ASSERT_EQ(takeLines(base->setAttrDouble(CString(name), value, true)), Lines{});
        heard().clear();
    }
    double cell(int32_t index) { return base->area()->value(index); }
    Lines zoom(double x0, double y0, double x1, double y1) {
        (s->*A::zoomStart) = CControlSurfaceStructs::Position{x0, y0};
        const double end[2] = {x1, y1};
        Lines error = takeLines(s->zoomToRect(end));
        EXPECT_EQ(error, Lines{});
        return writes();
    }
};

// --- Zoom ------------------------------------------------------------------------------------------------

TEST_F(ControlSurfaceZoomTest, TheZoomRectangleWritesRatioThenOffsetOnBothViews) {
    ASSERT_NO_FATAL_FAILURE(zoomed());
    // 9 pixels of diagonal (0.0225 · 400): nothing.
    EXPECT_EQ(zoom(0.5, 0.5, 0.5225, 0.5), Lines{});
    // Either direction gives the same zoom.
    const Lines want{"ratio-x 0.4", "offset-x 0.2", "ratio-y 0.4", "offset-y 0.2"};
    EXPECT_EQ(zoom(0.6, 0.2, 0.2, 0.6), want);
    EXPECT_EQ(zoom(0.2, 0.6, 0.6, 0.2), want);
    // Narrower than the minimum ratio: widened; past the end: moved back.
    set("min-ratio-x", 0.25);
    EXPECT_EQ(zoom(0.9, 0.1, 0.95, 0.9), (Lines{"ratio-x 0.25", "offset-x 0.75", "ratio-y 0.8", "offset-y 0.1"}));
    EXPECT_FLOAT_EQ(cell(CViewArea::kRatioX), 0.25f);
    EXPECT_FLOAT_EQ(cell(CViewArea::kOffsetX), 0.75f);
    // Not a finite end: no zoom.
    EXPECT_EQ(zoom(0.1, 0.1, std::nan(""), 0.9), Lines{});
}

TEST_F(ControlSurfaceZoomTest, TheResetWritesOffsetThenRatioHorizontalFirst) {
    ASSERT_NO_FATAL_FAILURE(zoomed());
    EXPECT_EQ(takeLines(s->resetZoom()), Lines{});
    EXPECT_EQ(writes(), (Lines{"offset-x 0", "ratio-x 1", "offset-y 0", "ratio-y 1"}));
}

TEST_F(ControlSurfaceZoomTest, AnAltDragZoomsIntoItsRectangleAndAltDoubleClickZoomsOut) {
    ASSERT_NO_FATAL_FAILURE(zoomed());
    ordinary({{0.1, 0.9}});
    EXPECT_EQ(at("mouse-press", 100.0, 50.0, {{"is-alt", 1}}), Lines{});
    EXPECT_EQ(at("mouse-move", 300.0, 150.0, {{"is-alt", 1}, {"is-button-l", 1}, {"button", 76}}), Lines{});
    EXPECT_EQ(at("mouse-release", 300.0, 150.0, {{"is-alt", 1}}), Lines{});
    // The middle half both ways: (0.25, 0.25) to (0.75, 0.75).
    EXPECT_EQ(writes(), (Lines{"ratio-x 0.5", "offset-x 0.25", "ratio-y 0.5", "offset-y 0.25"}));
    EXPECT_FLOAT_EQ(cell(CViewArea::kRatioX), 0.5f);
    EXPECT_FLOAT_EQ(cell(CViewArea::kOffsetY), 0.25f);
    EXPECT_FALSE(s->*A::isZoomDrag);
    EXPECT_EQ(newSteps(), Lines{});
    EXPECT_EQ(at("mouse-press", 200.0, 100.0, {{"is-alt", 1}, {"is-double-click", 1}}), Lines{});
    EXPECT_EQ(writes(), (Lines{"offset-x 0", "ratio-x 1", "offset-y 0", "ratio-y 1"}));
    EXPECT_FLOAT_EQ(cell(CViewArea::kRatioX), 1.0f);
}

// --- Pan --------------------------------------------------------------------------------------------------

TEST_F(ControlSurfaceZoomTest, AnAltRightDragPansInsideTheContent) {
    ASSERT_NO_FATAL_FAILURE(zoomed());
    set("ratio-x", 0.5);
    set("ratio-y", 0.75);
    // One pan step per gesture (the view scrolls under the mouse, so the
    // pointer is given on the screen, from the press).
    const auto pan = [this](double dx, double dy) {
        EXPECT_EQ(at("mouse-press-r", 200.0, 100.0, {{"is-alt", 1}}), Lines{});
        EXPECT_TRUE(s->*A::isRightButtonDown);
        const double sx = hid().trackedX;
        const double sy = hid().trackedY;
        hid().x = hid().trackedX = sx + dx;
        hid().y = hid().trackedY = sy + dy;
        CAttrList args;
        args.setInt(CString("is-button-r"), 1);
        EXPECT_EQ(takeLines(s->runEvent(CString("mouse-move"), &args)), Lines{});
        pump();
        const Lines out = writes();
        takeCommands();
        EXPECT_EQ(at("mouse-release-r", 0.0, 0.0), Lines{});
        EXPECT_FALSE(s->*A::isRightButtonDown);
        EXPECT_FALSE(s->dragInfo().active);
        EXPECT_EQ(takeCommands(), Lines{}) << "no flush, no undo request";
        EXPECT_TRUE(hid().cursorShown);
        EXPECT_EQ(hid().x, sx) << "the cursor back at the press";
        EXPECT_EQ(hid().y, sy);
        return out;
    };
    EXPECT_EQ(pan(40.0, 20.0), (Lines{"offset-x 0.1", "offset-y 0.1"}));
    EXPECT_EQ(pan(-200.0, 0.0), (Lines{"offset-x 0", "offset-y 0.1"})) << "never below 0";
    EXPECT_EQ(pan(340.0, 100.0), (Lines{"offset-x 0.5", "offset-y 0.25"})) << "never past 1 - ratio";
    // Ratio 1: the offset stays 0; y stops at 1 - 0.75.
    set("ratio-x", 1.0);
    EXPECT_EQ(takeLines(s->panZoomedView(0.3, 0.3)), Lines{});
    EXPECT_EQ(writes(), (Lines{"offset-x 0", "offset-y 0.25"}));
}

// --- Right button ------------------------------------------------------------------------------------------

/// A surface whose "popup-toggle" records its arguments instead of opening
/// a window.
struct PopupRecordingSurface : TestSurface {
    std::vector<CAttrList> popups;
    CError openPopup(CAttrList* args) override {
        popups.push_back(*args);
        return nullptr;
    }
};

class ControlSurfaceRightTest : public ControlSurfaceGestureTree {
protected:
    /// A value list under "ui" with one manual item in front ("Remove").
    CValueList* filterModes() {
        test::registerWithRecord("test:cs-value-list", &CValueList::create, &CValueList::registerEvents);
        registerTag("content", &CObject::create);
        auto* list = dynamic_cast<CValueList*>(add(ui, "filter-modes", "test:cs-value-list"));
        EXPECT_NE(list, nullptr);
        list->setAttr(CString("is-add-manual-items"), CString("true"), false).drop();
        CObject* item = add(list, "item", "content");
        item->setAttr(CString("value"), CString("Remove"), false).drop();
        EXPECT_EQ(takeLines(list->init()), Lines{});
        EXPECT_EQ(takeLines(list->updateValues()), Lines{});
        EXPECT_EQ(list->leadCount(), 1);
        return list;
    }
    Lines popupResult(int32_t index) {
        CAttrList args;
        args.setInt(CString("index"), index);
        Lines out = takeLines(s->handlePopupResult(&args));
        pump();
        return out;
    }
};

TEST_F(ControlSurfaceRightTest, WithoutZoomingAltDoesNotPan) {
    ordinary({{0.25, 0.5}});
    auto* shared = dynamic_cast<CWindowSharedData*>(ui->resolvePath(CString(".window-shared-data")));
    ASSERT_NE(shared, nullptr);
    shared->setPressedView(s);
    ASSERT_FALSE(shared->pressedViewName().isEmpty());
    // Pop-up mode: the press gives up the mouse for the pop-up.
    EXPECT_EQ(at("mouse-press-r", px400(0.25), py200(0.5), {{"is-alt", 1}}), Lines{});
    EXPECT_FALSE(s->*A::isRightButtonDown);
    EXPECT_FALSE(s->dragInfo().active);
    EXPECT_TRUE(shared->pressedViewName().isEmpty());
    EXPECT_EQ(at("mouse-release-r", px400(0.25), py200(0.5)), Lines{});
    // Freehand mode: a stroke.
    s->*A::freehandAllowed = true;
    EXPECT_EQ(at("mouse-press-r", px400(0.25), py200(0.5), {{"is-alt", 1}}), Lines{});
    EXPECT_FALSE(s->*A::isRightButtonDown);
    EXPECT_TRUE(s->*A::isFreehandStroke);
    EXPECT_EQ(at("mouse-release-r", px400(0.25), py200(0.5)), Lines{});
    EXPECT_FALSE(s->*A::isFreehandStroke);
}

TEST_F(ControlSurfaceRightTest, WithoutFreehandModeTheRightPressOpensThePopupAtThePressPosition) {
    // A laid-out 400 × 200 surface at (10, 20) of its window that records
    // its pop-ups, made the surface of the test.
    test::registerWithRecord("test:cs-rp-surface", &createObjectOf<PopupRecordingSurface>,
                             &CControlSurface::registerEvents);
    CAttrList pending;
    for (const auto& [k, v] :
         std::vector<std::pair<const char*, const char*>>{{"placement", "overlay"},
                                                          {"outer-border", "L10 T20"},
                                                          {"width", "400"},
                                                          {"height", "200"},
                                                          {"interface-client", "ui.interface-client"},
                                                          {"timer-tag", "test:cs-timer"},
                                                          {"update-fps", "15"},
                                                          {"temp-point-filter-mode", "-1"},
                                                          {"segment-underlay-color", "/CSSegmentUnderlay"},
                                                          {"popup-list-tag", "ui:window-app-popup-list"}})
        pending.setFromString(CString(k), CString(v));
    CObject* object = nullptr;
    ASSERT_EQ(takeLines(mainView->createChild(object, CString("test:cs-rp-surface"), CString("rp"), false, &pending)),
              Lines{});
    ASSERT_EQ(takeLines(mainView->updateArea()), Lines{});
    auto* recording = dynamic_cast<PopupRecordingSurface*>(object);
    ASSERT_NE(recording, nullptr);
    ASSERT_EQ(recording->area()->totalRect().x, 10.0);
    ASSERT_EQ(recording->area()->totalRect().y, 20.0);
    ASSERT_NO_FATAL_FAILURE(attach(recording));
    CValueList* list = filterModes();
    ordinary({{0.25, 0.5}, {0.75, 0.5}});
    s->layerAt(0)->filterModeValueList = list->fullName();

    auto* shared = dynamic_cast<CWindowSharedData*>(ui->resolvePath(CString(".window-shared-data")));
    ASSERT_NE(shared, nullptr);
    shared->setPressedView(s);
    ASSERT_FALSE(shared->pressedViewName().isEmpty());
    ASSERT_EQ(s->resolvePath(CString(".unhold-timer")), nullptr);

    EXPECT_EQ(at("mouse-press-r", px400(0.75), py200(0.5)), Lines{});
    EXPECT_TRUE(shared->pressedViewName().isEmpty()) << "the pop-up takes the mouse";
    CObject* timer = s->resolvePath(CString(".unhold-timer"));
    EXPECT_NE(timer, nullptr) << "the unhold timer runs";
    ASSERT_EQ(recording->popups.size(), 1u);
    const CAttrList& a = recording->popups[0];
    // The press position in window pixels (scale 1).
    EXPECT_DOUBLE_EQ(a.getDouble(CString("shift-x")), px400(0.75) + 10.0);
    EXPECT_DOUBLE_EQ(a.getDouble(CString("shift-y")), py200(0.5) + 20.0);
    EXPECT_EQ(text(a.getText(CString("popup-text-source"))), text(list->fullName()));
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 1}}));
    EXPECT_FALSE(s->*A::isFreehandStroke);
    EXPECT_EQ(at("mouse-release-r", px400(0.75), py200(0.5)), Lines{});

    // A second press starts the timer afresh: a new timer object.
    shared->setPressedView(s);
    EXPECT_EQ(at("mouse-press-r", px400(0.25), py200(0.5)), Lines{});
    EXPECT_TRUE(shared->pressedViewName().isEmpty());
    ASSERT_EQ(recording->popups.size(), 2u);
    EXPECT_DOUBLE_EQ(recording->popups[1].getDouble(CString("shift-x")), px400(0.25) + 10.0);
    EXPECT_NE(s->resolvePath(CString(".unhold-timer")), nullptr);
    EXPECT_EQ(at("mouse-release-r", px400(0.25), py200(0.5)), Lines{});
}

TEST_F(ControlSurfaceRightTest, ARightClickSelectsTheActiveLayerUnlessOnASelectedPoint) {
    ordinary({{0.25, 0.5}, {0.5, 0.5}, {0.75, 0.5}});
    ASSERT_EQ(s->addLayer(CString("b")), 1);
    s->layerAt(1)->isEditable = true;
    s->layerAt(1)->pointCount = 1;
    markers();
    s->*A::freehandAllowed = true;
    const auto click = [this](double x, double y) {
        EXPECT_EQ(at("mouse-press-r", x, y), Lines{});
        EXPECT_EQ(at("mouse-move", x + 2.0, y, {{"is-button-r", 1}}), Lines{});
        EXPECT_EQ(at("mouse-release-r", x + 2.0, y), Lines{});
    };
    // Not on a selected point: every point of the active layer.
    select({{0, 0}});
    click(px400(0.5), 20.0);
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 0}, {0, 1}, {0, 2}}));
    // On a selected point: kept.
    select({{0, 1}});
    click(px400(0.5) - 2.0, py200(0.5));
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 1}}));
    // The active layer not editable: nothing.
    s->layerAt(0)->isEditable = false;
    click(px400(0.5), 20.0);
    EXPECT_TRUE(selected().empty());
    // Slider mode: unchanged.
    s->layerAt(0)->isEditable = true;
    s->*A::sliderMode = true;
    select({{0, 2}});
    click(px400(0.5), 20.0);
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 2}}));
    // A stroke of more than 3 pixels is no click.
    s->*A::sliderMode = false;
    select({{0, 2}});
    EXPECT_EQ(at("mouse-press-r", px400(0.5), 20.0), Lines{});
    EXPECT_EQ(at("mouse-move", px400(0.5) + 4.0, 20.0, {{"is-button-r", 1}}), Lines{});
    EXPECT_EQ(at("mouse-release-r", px400(0.5) + 4.0, 20.0), Lines{});
    EXPECT_EQ(selected(), (std::vector<PointRef>{{0, 2}}));
}

TEST_F(ControlSurfaceRightTest, ARightStrokeIsOneFilterPositionStepOrNone) {
    ordinary({{0.25, 0.5}, {0.5, 0.5}, {0.75, 0.5}});
    s->layerAt(0)->isVertical = true;
    s->*A::freehandAllowed = true;
    // Nothing changed: no step.
    EXPECT_EQ(at("mouse-press-r", 20.0, 20.0), Lines{});
    EXPECT_EQ(at("mouse-release-r", 20.0, 20.0), Lines{});
    EXPECT_EQ(newSteps(), Lines{});
    // From (20, 100) to (320, 40): x 100 and 200 crossed, x 300 in its cell.
    EXPECT_EQ(at("mouse-press-r", 20.0, 100.0), Lines{});
    EXPECT_EQ(at("mouse-move", 320.0, 40.0, {{"is-button-r", 1}}), Lines{});
    EXPECT_EQ(at("mouse-release-r", 320.0, 40.0), Lines{});
    EXPECT_EQ(newSteps(), Lines{"Filter position change (1)"});
    EXPECT_NEAR(norm(py, 0), 1.0 - (100.0 - 60.0 * 80.0 / 300.0) / 200.0, 1e-9);
    EXPECT_NEAR(norm(py, 1), 1.0 - (100.0 - 60.0 * 180.0 / 300.0) / 200.0, 1e-9);
    EXPECT_NEAR(norm(py, 2), 0.8, 1e-9);
}

TEST_F(ControlSurfaceRightTest, PopupResultsRemoveTheFirstPointOrSetEachFilterType) {
    CValueList* list = filterModes();
    // Simple x-y: the removal item (index 0) removes only the first point.
    simpleXy({{0.0, 0.5}, {0.25, 0.5}, {0.5, 0.5}, {0.75, 0.5}, {1.0, 0.5}});
    s->layerAt(0)->filterModeValueList = list->fullName();
    select({{0, 1}, {0, 2}, {0, 3}});
    EXPECT_EQ(popupResult(0), Lines{});
    EXPECT_EQ(pxy->getElementCount(-1), 4);
    EXPECT_EQ(norm(pxy, 1, 0), 0.5) << "point 1 went";
    // One step; with the curve its only changed parameter, the undo group
    // titles it after that parameter.
    EXPECT_EQ(newSteps(), Lines{"gxy change (1)"});

    // Ordinary: index 0 is v = -1, nothing; index k + 1 sets type k, one
    // step per point.
    auto* layer = s->layerAt(0);
    layer->uiParamXy = nullptr;
    s->*A::simpleXy = false;
    ordinary({{0.25, 0.5}, {0.75, 0.5}});
    select({{0, 0}, {0, 1}});
    EXPECT_EQ(popupResult(0), Lines{});
    EXPECT_EQ(newSteps(), Lines{});
    EXPECT_EQ(norm(pmode, 0) * 10.0, 1.0);
    EXPECT_EQ(popupResult(4), Lines{});
    EXPECT_DOUBLE_EQ(norm(pmode, 0) * 10.0, 3.0);
    EXPECT_DOUBLE_EQ(norm(pmode, 1) * 10.0, 3.0);
    EXPECT_EQ(newSteps(), (Lines{"gmode change (1)", "gmode change (1)"}));
    // With the selection gone nothing happens (no stray point).
    select({});
    EXPECT_EQ(popupResult(2), Lines{});
    EXPECT_EQ(norm(pcount, 0) * 16.0, 2.0);
    EXPECT_EQ(newSteps(), Lines{});
}

} // namespace
} // namespace c_control_surface_zoom_test
} // namespace brm::cstest
