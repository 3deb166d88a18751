// Filter types of the control surface: the pop-up list a right-button press
// opens over a marker (which marker, its arguments, the skipped read-out
// refresh), the on/off switch of a point's filter with its undo step and
// automatic band type, and the "current-graph-point" read-out.
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/ControlSurface/CControlSurfaceLayer.h"

#include "ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace brm::cstest {
namespace c_control_surface_filter_type_test {
namespace {

using PointRef = CControlSurfaceStructs::PointRef;

// Deriving from CControlSurface lets these constants name its protected members. A pointer formed
// as &Access::m_x has the type of the class that declares the member, so `s->*Access::selection`
// works on a PopupSurface without a cast. This breaks if a listed member becomes private.
struct Access : CControlSurface {
    static constexpr auto selection = &Access::m_selection;
    static constexpr auto hoverPoint = &Access::m_hoverPoint;
    static constexpr auto currentPoint = &Access::m_currentPoint;
    static constexpr auto pendingCurrent = &Access::m_pendingCurrentPoint;
    static constexpr auto sliderMode = &Access::m_isSliderMode;
    static constexpr auto simpleXy = &Access::m_isSimpleXyParamMode;
    static constexpr auto needsUpdate = &Access::m_needsUpdate;
    static constexpr auto labels = &Access::m_pointLabels;
};

/// A surface whose "popup-toggle" records its arguments instead of opening
/// a window (and fails on request).
struct PopupSurface : TestSurface {
    // Static, so it is shared by all PopupSurface objects and outlives a test. SetUp and TearDown
    // both clear it.
    static inline bool failPopup = false;
    std::vector<CAttrList> popups;
    // The list is copied before the failure check, so a call that fails is recorded too and the
    // copy can be read after the caller's list is gone. A null CError means success.
    CError openPopup(CAttrList* args) override {
        popups.push_back(*args);
        return failPopup ? fail("popup-toggle") : nullptr;
    }
};

class ControlSurfaceFilterTypeTest : public ControlSurfaceTree {
protected:
    // Filled by standard() or by the test itself, not by SetUp. The surface is created as a child
    // of mainView, and the fixture does not delete it.
    PopupSurface* s = nullptr;
    CControlSurfaceLayer* layerObject = nullptr;
    // These four follow the layer most recently added with parameters: addLayer() overwrites them
    // unless withParams is false. A test that adds a second bound layer therefore reads and writes
    // that layer's parameters from then on.
    CUIParam* mode = nullptr;
    CUIParam* prev = nullptr;
    CUIParam* count = nullptr;
    CUIParam* sel = nullptr;

    // The order matters. The base fixture comes first, then the test classes are registered under
    // the names used to create them, then the audio parameters are defined, then the bridges that
    // refer to them, and last the value lists that the layers name.
    void SetUp() override {
        ControlSurfaceTree::SetUp();
        PopupSurface::failPopup = false;
        test::registerWithRecord("test:cs-layer", &CControlSurfaceLayer::create, &CControlSurfaceLayer::registerEvents);
        test::registerWithRecord("test:cs-fp-surface", &createObjectOf<PopupSurface>, &CControlSurface::registerEvents);
        test::registerWithRecord("test:cs-value-list", &CValueList::create, &CValueList::registerEvents);
        // One default for each of eight elements. For the per-point parameters the element index
        // is the point index, so the three points of standard() use elements 0 to 2.
        const char* eight = "0,0,0,0,0,0,0,0";
        // The x parameter shows the text the test sets (its frequency).
        CAudioParamInfo x;
        x.setElementSize(1);
        x.setDataType(kParamFloat);
        // With this converter the frequency under test comes from DisplayConverter::displayText(),
        // so a test can supply texts such as "7.0k" that a plain number could not express.
        x.converterNames().add("shared::audio.paramcvt.display");
        ASSERT_EQ(takeLines(x.parseConverterNames()), Lines{});
        ASSERT_EQ(takeLines(x.convertMinMaxValues("0", "1")), Lines{});
        ASSERT_EQ(takeLines(x.parseDefValues(eight)), Lines{});
        x.setParamName("fx");
        x.setVisualName("Frequency");
        x.setSet(true);
        defined("audio.fx", x);
        // Mode and previous mode hold one value per point. The range 0 to 10 covers the types used
        // here, 0 (off) to 6.
        for (const char* name : {"fmode", "fprev"}) {
            CAudioParamInfo info;
            floatInfo(info, name, eight, "0", "10");
            info.setVisualName(name);
            defined(("audio." + std::string(name)).c_str(), info);
        }
        // Count and selected point are single values for the whole layer, hence one default and
        // element 0 throughout.
        for (const char* name : {"fcount", "fsel"}) {
            CAudioParamInfo info;
            floatInfo(info, name, "0", "0", "64");
            defined(("audio." + std::string(name)).c_str(), info);
        }
        for (const char* name : {"fx", "fmode", "fprev", "fcount", "fsel"})
            bridge((std::string(name) + "-bridge").c_str(), ("audio." + std::string(name)).c_str());
        // The extra empty entry at the head of this list moves the items down by one against
        // "modes". The pop-up test relies on that difference: mode 1 is item 2 here and item 1
        // there.
        UIParamTree::make<CValueList>(ui, "test:cs-value-list", "modes-lead", {{"add-empty-value", "true"}});
        UIParamTree::make<CValueList>(ui, "test:cs-value-list", "modes", {});
    }
    void TearDown() override {
        // Cleared here as well, so that a test which stops early at a failed assertion does not
        // leave later surfaces failing.
        PopupSurface::failPopup = false;
        ControlSurfaceTree::TearDown();
    }

    /// A 400 × 200 surface at (10, 20) in its window with the band rules
    /// given, laid out.
    PopupSurface* makeSurface(const char* rules) {
        CAttrList pending;
        const std::vector<std::pair<const char*, const char*>> attrs = {
            {"placement", "overlay"},
            {"outer-border", "L10 T20"},
            {"width", "400"},
            {"height", "200"},
            {"interface-client", "ui.interface-client"},
            {"timer-tag", "test:cs-timer"},
            {"update-fps", "15"},
            {"temp-point-filter-mode", "-1"},
            {"segment-underlay-color", "/CSSegmentUnderlay"},
            {"popup-list-tag", "ui:window-app-popup-list"},
            {"add-band-auto-types", rules},
            // Markers are rebuilt whenever points change: they need colours.
            {"color-swatch", "^^cs-swatch"}};
        for (const auto& [k, v] : attrs)
            pending.setFromString(CString(k), CString(v));
        CObject* object = nullptr;
        const std::string name = "fp" + std::to_string(made++);
        // The attributes travel with the creation call instead of being set afterwards, so the
        // surface starts with its placement, size and band rules. The running number keeps names
        // distinct when a test builds a second surface.
        EXPECT_EQ(takeLines(mainView->createChild(object, CString("test:cs-fp-surface"), CString(name.c_str()), false,
                                                  &pending)),
                  Lines{});
        // Layout has to run before a test relies on window coordinates, since the pop-up position
        // is built from the surface's laid-out rectangle.
        EXPECT_EQ(takeLines(mainView->updateArea()), Lines{});
        return dynamic_cast<PopupSurface*>(object);
    }

    /// An editable layer with x, filter mode, previous mode, count and
    /// selected-point parameters (`withParams`), the value list `list`.
    CControlSurfaceLayer* addLayer(PopupSurface* surface, const char* list, bool withParams = true) {
        const std::string name = "l" + std::to_string(made++);
        std::vector<std::pair<const char*, const char*>> attrs = {{"is-editable", "true"}, {"point-count", "0"}};
        // An empty name leaves the attribute out altogether, which gives a layer without a value
        // list.
        if (*list)
            attrs.emplace_back("filter-mode-value-list", list);
        auto* l = UIParamTree::make<CControlSurfaceLayer>(surface, "test:cs-layer", name.c_str(), attrs);
        if (l && withParams) {
            const auto bound = [&](const char* param, const char* bridgeName) { return param_(l, param, bridgeName); };
            bound("ui-param-x", "ui.fx-bridge");
            mode = bound("ui-param-filter-mode", "ui.fmode-bridge");
            prev = bound("ui-param-prev-filter-mode", "ui.fprev-bridge");
            count = bound("ui-param-count", "ui.fcount-bridge");
            sel = bound("ui-param-sel", "ui.fsel-bridge");
        }
        return l;
    }
    // Binds to element 0 of the bridge. Other points are reached through the element argument of
    // setPlain() and plain().
    CUIParam* param_(CObject* owner, const char* name, const char* bridgeName) {
        return param(owner, name, {{"bridge", bridgeName}, {"element", "0"}});
    }

    /// `s` with one layer of three points bound to the parameters.
    void standard(const char* rules = "0,100,5,  100,7000,1,  7000,96000,6") {
        s = makeSurface(rules);
        ASSERT_NE(s, nullptr);
        layerObject = addLayer(s, "ui.modes-lead");
        ASSERT_NE(layerObject, nullptr);
        // Confirms that the layer's entry in the surface picked up the binding. The on/off tests
        // depend on this pointer.
        ASSERT_EQ(s->layerAt(0)->uiParamPrevFilterMode, prev);
        // The point count is set through its parameter, and the next assertion shows that it
        // reached the layer. The commands this causes are then drained, so tests start with an
        // empty record.
        setPlain(count, 0, 3.0);
        ASSERT_EQ(s->layerAt(0)->pointCount, 3);
        takeCommands();
    }

    // The value goes in the first of the record's four slots. The pump afterwards lets the change
    // reach the surface before the caller goes on.
    void setPlain(CUIParam* p, int32_t e, double v) {
        const double record[4] = {v, 0.0, 0.0, 0.0};
        p->setPlainValue(e, record, -1);
        pump();
    }
    static double plain(CUIParam* p, int32_t e) {
        double record[4] = {};
        return p->getPlainValue(record, e, -1)[0];
    }

    /// A marker of `point` on `layer`: centre (cx, cy), hit rectangle
    /// (x, y, w, h).
    static void marker(CControlSurface* surface, int32_t layer, int32_t point, double cx, double cy,
                       std::initializer_list<double> rect) {
        auto& label = surface->addPointLabel();
        label.layer = layer;
        label.point = point;
        label.x = cx;
        label.y = cy;
        int i = 0;
        for (double v : rect)
            label.hitRect[i++] = v;
    }
    // Copies the selection into a vector, so it can be compared with a brace list and stays
    // unchanged by later presses.
    std::vector<PointRef> selectionOf(CControlSurface* surface) {
        return std::vector<PointRef>(surface->selection().begin(), surface->selection().end());
    }
};

// --- The pop-up ------------------------------------------------------------------------------------

TEST_F(ControlSurfaceFilterTypeTest, NothingOpensInSliderOrSimpleXyModeOrWithoutAListOrMarker) {
    standard();
    marker(s, 0, 1, 50.0, 30.0, {40.0, 20.0, 20.0, 20.0});
    // The selected-point parameter counts from one, so 3 stands for point 2. Selection and current
    // point start on that point while the marker belongs to point 1, so a press that wrongly went
    // through would show up.
    setPlain(sel, 0, 3.0);
    (s->*Access::selection).add(PointRef{0, 2});
    s->*Access::currentPoint = PointRef{0, 2};
    takeCommands();
    // One flag is raised at a time and lowered again. Otherwise a flag left on could be the reason
    // the later presses do nothing.
    for (auto flag : {Access::sliderMode, Access::simpleXy}) {
        s->*flag = true;
        EXPECT_EQ(takeLines(s->openFilterTypePopup(50.0, 30.0)), Lines{});
        s->*flag = false;
    }
    // No marker under the press.
    EXPECT_EQ(takeLines(s->openFilterTypePopup(300.0, 150.0)), Lines{});
    // A marker of a layer that names no value list.
    CControlSurfaceLayer* plainLayer = addLayer(s, "", false);
    ASSERT_NE(plainLayer, nullptr);
    marker(s, 1, 0, 150.0, 30.0, {140.0, 20.0, 20.0, 20.0});
    // Set directly because this layer has no count parameter. Point 0 now exists, which leaves the
    // missing value list as the reason for the refusal.
    s->layerAt(1)->pointCount = 1;
    EXPECT_EQ(takeLines(s->openFilterTypePopup(150.0, 30.0)), Lines{});

    // These checks cover all the presses above together: no pop-up, the old selection, the old
    // number and no command.
    EXPECT_TRUE(s->popups.empty());
    EXPECT_EQ(selectionOf(s), (std::vector<PointRef>{{0, 2}}));
    EXPECT_EQ(plain(sel, 0), 3.0);
    EXPECT_EQ(takeCommands(), Lines{}) << "no parameter written";
}

TEST_F(ControlSurfaceFilterTypeTest, TheMarkerUnderThePressFollowsTheHitRules) {
    standard();
    // Layers 1 to 3 are never hit: not editable, inactive, points hidden.
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(addLayer(s, "ui.modes", false), nullptr);
    s->layerAt(1)->isEditable = false;
    s->layerAt(2)->isInactive = true;
    s->layerAt(3)->pointsHidden = true;
    for (int i = 1; i <= 3; ++i)
        s->layerAt(i)->pointCount = 1;
    struct Case {
        const char* what;
        std::vector<std::vector<double>> markers; // layer, point, cx, cy, x, y, w, h
        double x, y;
        std::vector<PointRef> selected;
    };
    // A rectangle includes its left and top edges but not its right and bottom ones: x 50 with
    // width 20 covers 50 up to, but not including, 70. Among overlapping markers the distance to
    // the centre decides. For a press at 58, centres 52 and 60 are 6 and 2 away, so the second
    // wins. At 55, centres 50 and 60 are both 5 away and the later marker wins. In the last case
    // the dead markers are centred on the press, yet the live one 15 away is taken.
    const std::vector<Case> cases = {
        {"left and top edges hit", {{0, 0, 60, 40, 50, 30, 20, 20}}, 50.0, 30.0, {{0, 0}}},
        {"right edge misses", {{0, 0, 60, 40, 50, 30, 20, 20}}, 70.0, 35.0, {}},
        {"bottom edge misses", {{0, 0, 60, 40, 50, 30, 20, 20}}, 55.0, 50.0, {}},
        {"nearer centre wins", {{0, 0, 52, 40, 40, 30, 30, 30}, {0, 1, 60, 40, 40, 30, 30, 30}}, 58.0, 40.0, {{0, 1}}},
        {"nearer centre wins, earlier in the list",
         {{0, 0, 57, 40, 40, 30, 30, 30}, {0, 1, 50, 40, 40, 30, 30, 30}},
         58.0,
         40.0,
         {{0, 0}}},
        {"a tie goes to the later marker",
         {{0, 0, 50, 40, 40, 30, 30, 30}, {0, 2, 60, 40, 40, 30, 30, 30}},
         55.0,
         40.0,
         {{0, 2}}},
        {"dead layers are never hit",
         {{0, 0, 40, 40, 30, 30, 30, 30},
          {1, 0, 55, 40, 40, 30, 30, 30},
          {2, 0, 55, 40, 40, 30, 30, 30},
          {3, 0, 55, 40, 40, 30, 30, 30}},
         55.0,
         40.0,
         {{0, 0}}},
    };
    // Markers, selection and recorded pop-ups are cleared for each case. A miss leaves the
    // selection alone, so without this a missing case would still show the point chosen by the
    // case before it.
    for (const Case& c : cases) {
        (s->*Access::labels).deleteAll();
        for (const auto& m : c.markers)
            marker(s, int32_t(m[0]), int32_t(m[1]), m[2], m[3], {m[4], m[5], m[6], m[7]});
        (s->*Access::selection).setCount(0);
        s->popups.clear();
        ASSERT_EQ(takeLines(s->openFilterTypePopup(c.x, c.y)), Lines{}) << c.what;
        EXPECT_EQ(selectionOf(s), c.selected) << c.what;
        EXPECT_EQ(s->popups.size(), c.selected.empty() ? 0u : 1u) << c.what;
    }
}

TEST_F(ControlSurfaceFilterTypeTest, ThePopupGetsItsArgumentsAndSkipsOneReadoutRefresh) {
    standard();
    // Laid out at scale 1: the view is at (10, 20) in its window.
    scale.reset();
    // Changed after layout on purpose: the rectangle stays at (10, 20) while the pop-up position
    // is worked out with 1.5. The two assertions on the rectangle below guard this.
    scale.emplace(1.5);
    CControlSurfaceLayer* second = addLayer(s, "ui.modes", false);
    ASSERT_NE(second, nullptr);
    CUIParam* secondMode = param_(second, "ui-param-filter-mode", "ui.fmode-bridge");
    ASSERT_EQ(s->layerAt(1)->uiParamFilterMode, secondMode);
    s->layerAt(1)->pointCount = 3;
    // Both layers bind their filter mode to the same bridge, so this one write gives point 1 type
    // 1 in each. Any difference in the selected item then comes from the value lists.
    setPlain(mode, 1, 1.0);
    const CAreaRect& total = s->area()->totalRect();
    ASSERT_EQ(total.x, 10.0);
    ASSERT_EQ(total.y, 20.0);

    struct Case {
        int32_t layer;
        const char* list;
        int32_t selectedItem;
    };
    for (const Case& c : {Case{0, "ui.modes-lead", 2}, Case{1, "ui.modes", 1}}) {
        (s->*Access::labels).deleteAll();
        marker(s, c.layer, 1, 50.0, 30.0, {40.0, 20.0, 20.0, 20.0});
        s->popups.clear();
        ASSERT_EQ(takeLines(s->openFilterTypePopup(50.0, 30.0)), Lines{});
        ASSERT_EQ(s->popups.size(), 1u);
        const CAttrList& a = s->popups[0];
        EXPECT_EQ(text(a.getText(CString("popup-tag"))), "ui:window-app-popup-list");
        EXPECT_EQ(a.getInt(CString("is-manual-coords")), 1);
        EXPECT_EQ(a.getInt(CString("is-popup-toggle-always-create")), 1);
        // Surface origin plus press position, divided by the scale: (10 + 50) / 1.5 = 40 across
        // and (20 + 30) / 1.5, about 33.3, down.
        EXPECT_DOUBLE_EQ(a.getDouble(CString("shift-x")), 40.0);
        EXPECT_DOUBLE_EQ(a.getDouble(CString("shift-y")), 50.0 / 1.5);
        EXPECT_EQ(text(a.getText(CString("popup-inner-border"))), "LR6");
        EXPECT_EQ(text(a.getText(CString("popup-text-source"))), c.list);
        // The item is the position of the mode in the list, not the mode itself. Mode 1 is item 2
        // where the list begins with an empty entry, and item 1 where it does not.
        EXPECT_EQ(a.getInt(CString("selected-item")), c.selectedItem) << c.list;
        EXPECT_EQ(selectionOf(s), (std::vector<PointRef>{{c.layer, 1}}));
    }

    // The next layout pass leaves "current-graph-point" alone, once.
    s->*Access::pendingCurrent = PointRef::none();
    // With three points, 77 cannot be a real index, so finding it again proves that the layout
    // pass did not write the attribute.
    ASSERT_EQ(takeLines(s->setAttrInt(CString("current-graph-point"), 77, true)), Lines{});
    // Makes sure a refresh was really due. Without it the unchanged 77 could simply mean that the
    // pass had nothing to do.
    ASSERT_TRUE(s->*Access::needsUpdate);
    s->updateLayout();
    EXPECT_EQ(s->getIntAttr(CString("current-graph-point")), 77);
    EXPECT_FALSE(s->*Access::needsUpdate);
    // The skipped pass cleared the flag, so it is raised by hand for the second one. Two pop-ups
    // were opened above, yet this pass refreshes again: the skips do not add up.
    s->*Access::needsUpdate = true;
    s->*Access::pendingCurrent = PointRef::none();
    s->updateLayout();
    EXPECT_NE(s->getIntAttr(CString("current-graph-point")), 77);
}

TEST_F(ControlSurfaceFilterTypeTest, SelectedItemIsLeftOutWithoutAModeParameterOrAValueList) {
    standard();
    CControlSurfaceLayer* bare = addLayer(s, "ui.modes", false);
    ASSERT_NE(bare, nullptr);
    s->layerAt(1)->pointCount = 2;
    // A layer naming an object that is no value list.
    CControlSurfaceLayer* wrong = addLayer(s, "ui.interface-client", false);
    ASSERT_NE(wrong, nullptr);
    param_(wrong, "ui-param-filter-mode", "ui.fmode-bridge");
    s->layerAt(2)->pointCount = 2;
    // Layer 1 has a list but no mode parameter. Layer 2 has the parameter, but the object it names
    // is not a value list. In both cases the pop-up must still open, just without a preselected
    // item.
    for (int32_t layer : {1, 2}) {
        (s->*Access::labels).deleteAll();
        marker(s, layer, 1, 50.0, 30.0, {40.0, 20.0, 20.0, 20.0});
        s->popups.clear();
        ASSERT_EQ(takeLines(s->openFilterTypePopup(50.0, 30.0)), Lines{});
        ASSERT_EQ(s->popups.size(), 1u) << layer;
        // Checked by presence, because a number read from the list could not tell a missing item
        // from one that was set to that number.
        EXPECT_FALSE(s->popups[0].contains(CString("selected-item"))) << layer;
    }
}

TEST_F(ControlSurfaceFilterTypeTest, APopupErrorIsPassedUpWithTheSelectionMade) {
    standard();
    marker(s, 0, 2, 50.0, 30.0, {40.0, 20.0, 20.0, 20.0});
    PopupSurface::failPopup = true;
    const Lines lines = takeLines(s->openFilterTypePopup(50.0, 30.0));
    // The original error stays first and the surface adds its own line at the end, with the source
    // position and its full name, so at least two lines are expected.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "popup-toggle failed");
    EXPECT_NE(lines.back().find("Sources/UI/Controls/CControlSurfaceBase("), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find(text(s->fullName())), std::string::npos) << lines.back();
    EXPECT_EQ(selectionOf(s), (std::vector<PointRef>{{0, 2}}));
    pump();
    // Point 2 counted from one. Selection and number are written before the pop-up is asked for,
    // and a failure there does not undo them.
    EXPECT_EQ(plain(sel, 0), 3.0) << "the selected point's number stays written";
}

// --- The on/off switch ------------------------------------------------------------------------------

TEST_F(ControlSurfaceFilterTypeTest, SwitchingOffKeepsTheTypeAndSwitchingOnRestoresIt) {
    standard();
    setPlain(mode, 1, 3.0);
    setPlain(mode, 2, 0.0);
    takeCommands();
    // Taken as a baseline after the setup writes, so the checks below count just the entries that
    // the switches add.
    const size_t before = history().size();
    // Switching off moves the type aside: mode goes from 3 to 0 and the previous mode from 0 to 3.
    // Two parameters change, yet the history must grow by a single entry.
    s->changeFilterType(PointRef{0, 1}, false, true);
    pump();
    EXPECT_EQ(plain(mode, 1), 0.0);
    EXPECT_EQ(plain(prev, 1), 3.0);
    Lines h = history();
    ASSERT_EQ(h.size(), before + 1);
    EXPECT_NE(h.back().find("Filter type change"), std::string::npos) << h.back();

    // Back on: the kept type, and the hovered point's index is written
    // although its own filter is off.
    s->*Access::hoverPoint = PointRef{0, 2};
    ASSERT_EQ(takeLines(s->setAttrInt(CString("current-graph-point"), 77, true)), Lines{});
    s->changeFilterType(PointRef{0, 1}, false, true);
    pump();
    EXPECT_EQ(plain(mode, 1), 3.0);
    EXPECT_EQ(plain(prev, 1), 3.0);
    EXPECT_EQ(s->getIntAttr(CString("current-graph-point")), 2);
    EXPECT_EQ(history().size(), before + 2);

    // Only enabling a filter that is on: nothing at all.
    takeCommands();
    // With true as second argument the call may turn a filter on but not off. With false this same
    // call would have switched type 3 off.
    s->changeFilterType(PointRef{0, 1}, true, true);
    pump();
    EXPECT_EQ(plain(mode, 1), 3.0);
    EXPECT_EQ(history().size(), before + 2);
    EXPECT_EQ(undoRequests(), Lines{});

    // Missing parameters, or a point past the count: nothing.
    s->changeFilterType(PointRef{0, 3}, false, true);
    s->changeFilterType(PointRef{5, 0}, false, true);
    s->layerAt(0)->uiParamPrevFilterMode = nullptr;
    s->changeFilterType(PointRef{0, 1}, false, true);
    s->layerAt(0)->uiParamPrevFilterMode = prev;
    pump();
    EXPECT_EQ(plain(mode, 1), 3.0);
    EXPECT_EQ(history().size(), before + 2);
}

TEST_F(ControlSurfaceFilterTypeTest, AFirstSwitchOnTakesTheBandRuleOfThePointsFrequency) {
    standard();
    ASSERT_EQ(s->addBandAutoTypes().count(), 3);
    const auto& rules = s->addBandAutoTypes();
    EXPECT_EQ((std::vector<int32_t>{rules[1]->low, rules[1]->high, rules[1]->type}),
              (std::vector<int32_t>{100, 7000, 1}));
    // Both ends of a band count and the first matching rule wins: "100" fits the first two bands
    // and gets 5, "7000" fits the last two and gets 1. "7.0k" is read as 7000. "96000.4" still
    // falls in the last band, so the fraction does not push it past 96000, while "96001" fits no
    // band and the filter stays off.
    const std::vector<std::pair<const char*, double>> cases = {{"100", 5.0},   {"7000", 1.0}, {"20", 5.0},
                                                               {"96001", 0.0}, {"7.0k", 1.0}, {"96000.4", 6.0}};
    for (const auto& [display, type] : cases) {
        // Mode and previous mode must both be 0. A kept type would be restored and the band rules
        // would not be consulted.
        setPlain(mode, 0, 0.0);
        setPlain(prev, 0, 0.0);
        uiparamtest::DisplayConverter::displayText() = display;
        s->changeFilterType(PointRef{0, 0}, true, true);
        pump();
        EXPECT_EQ(plain(mode, 0), type) << display;
        // A type taken from a rule is not stored as the previous one when the filter comes on.
        // That parameter is filled on switching off.
        EXPECT_EQ(plain(prev, 0), 0.0) << display;
    }

    // Without rules the filter stays off.
    PopupSurface* bare = makeSurface("");
    ASSERT_NE(bare, nullptr);
    s = bare;
    // Adding this layer also points mode, prev and count at its own parameters, so the writes
    // below reach the new surface.
    ASSERT_NE(addLayer(s, "ui.modes"), nullptr);
    setPlain(count, 0, 3.0);
    setPlain(mode, 0, 0.0);
    setPlain(prev, 0, 0.0);
    // Under the earlier rules this frequency gives type 5, so the 0 expected below comes from the
    // missing rules.
    uiparamtest::DisplayConverter::displayText() = "100";
    s->changeFilterType(PointRef{0, 0}, false, true);
    pump();
    EXPECT_EQ(plain(mode, 0), 0.0);
}

// --- "current-graph-point" -----------------------------------------------------------------------------

TEST_F(ControlSurfaceFilterTypeTest, TheCurrentGraphPointNeedsAFilterThatIsOnUnlessForced) {
    standard();
    setPlain(mode, 0, 2.0);
    setPlain(mode, 1, 0.0);
    struct Case {
        const char* what;
        PointRef hover, current;
        bool force;
        int32_t expected;
    };
    // The hovered point is used when both its layer and its point are set, otherwise the current
    // one. The choice is final: in the first case the hovered point is off and the result is -1,
    // although the current point is on. Forcing skips the filter check but not the bounds, so
    // point 3 of three and layer 4 still give -1.
    const std::vector<Case> cases = {
        {"hovered point off", {0, 1}, {0, 0}, false, -1},
        {"hovered point off, forced", {0, 1}, {0, 0}, true, 1},
        {"hovered point on", {0, 0}, {0, 1}, false, 0},
        {"no hover: the current point", {-1, -1}, {0, 0}, false, 0},
        {"half a hover: the current point", {0, -1}, {0, 0}, false, 0},
        {"neither", {-1, -1}, {-1, -1}, true, -1},
        {"past the count", {0, 3}, {-1, -1}, true, -1},
        {"no such layer", {4, 0}, {-1, -1}, true, -1},
    };
    for (const Case& c : cases) {
        s->*Access::hoverPoint = c.hover;
        s->*Access::currentPoint = c.current;
        // Starting from 77 shows that -1 is really written, and is not just an attribute left
        // untouched.
        ASSERT_EQ(takeLines(s->setAttrInt(CString("current-graph-point"), 77, true)), Lines{});
        ASSERT_EQ(takeLines(s->updateCurrentGraphPoint(c.force)), Lines{}) << c.what;
        EXPECT_EQ(s->getIntAttr(CString("current-graph-point")), c.expected) << c.what;
    }
}

} // namespace
} // namespace c_control_surface_filter_type_test
} // namespace brm::cstest
