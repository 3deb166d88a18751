// Freeform drawing mode of a curve layer: switching on resamples the curve
// into an equally spaced run, switching off thins it, each switch one undo
// step that empties the selection; the limits of the run and the refusals.
#include "UI/Params/CUIParam.h"
#include "UI/ControlSurface/CControlSurfaceLayer.h"

#include "ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace brm::cstest {
namespace c_control_surface_freeform_test {
namespace {

using PointRef = CControlSurfaceStructs::PointRef;
using XY = std::vector<std::pair<double, double>>;

// Lets the tests reach surface members that only a derived class may name. The pointers are formed
// through Access, but they belong to the base that declares the member, so `s->*Access::selection`
// works on a TestSurface and no Access object is ever created.
struct Access : CControlSurface {
    static constexpr auto selection = &Access::m_selection;
    static constexpr auto currentPoint = &Access::m_currentPoint;
};

class ControlSurfaceFreeformTest : public ControlSurfaceTree {
protected:
    // All of these stay null until standard() has run, and count stays null after it unless
    // withCount is given.
    TestSurface* s = nullptr;
    CControlSurfaceLayer* layerObject = nullptr;
    CUIParam* xy = nullptr;
    CUIParam* freeform = nullptr;
    CUIParam* sel = nullptr;
    CUIParam* count = nullptr;

    void SetUp() override {
        ControlSurfaceTree::SetUp();
        // standard() creates its layer under this type name, so the registration has to come
        // first.
        test::registerWithRecord("test:cs-layer", &CControlSurfaceLayer::create, &CControlSurfaceLayer::registerEvents);
        // A curve of (x, y) pairs, both 0 ... 1 (plain = normalised).
        CAudioParamInfo curve;
        floatInfo(curve, "ffxy", "0 0,1 0", "0 0", "1 1", 2);
        curve.setVisualName("Curve");
        defined("audio.ffxy", curve);
        CAudioParamInfo mode;
        floatInfo(mode, "ffmode", "0", "0", "1");
        mode.setVisualName("Freeform");
        defined("audio.ffmode", mode);
        // Both go up to 64. In ffsel a point is held as its index plus one, so 0 means that no
        // point is selected.
        for (const char* name : {"ffsel", "ffcount"}) {
            CAudioParamInfo info;
            floatInfo(info, name, "0", "0", "64");
            defined(("audio." + std::string(name)).c_str(), info);
        }
        // standard() binds to these bridges as "ui." plus the name built here, so the two
        // spellings must stay in step.
        for (const char* name : {"ffxy", "ffmode", "ffsel", "ffcount"})
            bridge((std::string(name) + "-bridge").c_str(), ("audio." + std::string(name)).c_str());
    }

    /// A surface (simple x-y mode unless `ordinary`) with one layer bound to
    /// the curve, the mode switch and the selected point (and, with
    /// `withCount`, a count parameter).
    void standard(bool ordinary = false, bool withCount = false) {
        CAttrList pending;
        const std::vector<std::pair<const char*, const char*>> attrs = {
            {"placement", "overlay"},
            {"width", "400"},
            {"height", "200"},
            {"interface-client", "ui.interface-client"},
            {"timer-tag", "test:cs-timer"},
            {"update-fps", "15"},
            {"temp-point-filter-mode", "-1"},
            {"segment-underlay-color", "/CSSegmentUnderlay"},
            {"is-simple-xy-ignore-minmax", "true"},
            {"is-simple-xy-param-mode", ordinary ? "false" : "true"}};
        for (const auto& [k, v] : attrs)
            pending.setFromString(CString(k), CString(v));
        CObject* object = nullptr;
        // The running number gives each surface made in one tree its own child name.
        const std::string name = "ff" + std::to_string(made++);
        // A fatal assertion leaves only this helper, not the test that called it. The comparison
        // with Lines{} also makes any line logged during creation a failure.
        ASSERT_EQ(takeLines(mainView->createChild(object, CString("test:cs-surface"), CString(name.c_str()), false,
                                                  &pending)),
                  Lines{});
        s = dynamic_cast<TestSurface*>(object);
        ASSERT_NE(s, nullptr);
        layerObject = UIParamTree::make<CControlSurfaceLayer>(s, "test:cs-layer", "curve", {{"is-editable", "true"}});
        ASSERT_NE(layerObject, nullptr);
        const auto bound = [&](const char* name, const char* bridgeName) {
            return param(layerObject, name, {{"bridge", bridgeName}, {"element", "0"}});
        };
        xy = bound("ui-param-xy", "ui.ffxy-bridge");
        freeform = bound("ui-param-freeform-drawing", "ui.ffmode-bridge");
        sel = bound("ui-param-sel", "ui.ffsel-bridge");
        if (withCount)
            count = bound("ui-param-count", "ui.ffcount-bridge");
        // The surface keeps its own record for each layer. This shows that the record has picked
        // up the parameter made under the layer object, which setFreeformDrawing depends on.
        ASSERT_EQ(s->layerAt(0)->uiParamFreeformDrawing, freeform);
        pump();
        // Drops the commands caused by the set-up, so that a later takeCommands() shows only what
        // the test itself did.
        takeCommands();
    }

    // Replaces the whole curve. Each point takes four doubles, x and y followed by two unused
    // zeros, the same width that curve() reads back.
    void setCurve(const XY& points) {
        std::vector<double> records;
        for (const auto& [x, y] : points)
            records.insert(records.end(), {x, y, 0.0, 0.0});
        xy->setNormValues(0, int32_t(points.size()), records.data(), true, -1);
        pump();
        // The count must also shrink: a shorter curve set after a longer one may not keep the old
        // tail, or the cases that share one surface would affect each other.
        ASSERT_EQ(xy->getElementCount(-1), int32_t(points.size()));
    }
    XY curve() {
        XY out;
        for (int32_t i = 0; i < xy->getElementCount(-1); ++i) {
            double v[4] = {};
            xy->getNormValue(v, i, -1);
            out.emplace_back(v[0], v[1]);
        }
        return out;
    }
    // Pumps before returning, so that whatever reacts to the parameter has caught up by the next
    // line; modeOn() relies on this for the layer's flag.
    void setPlain(CUIParam* p, double v) {
        const double record[4] = {v, 0.0, 0.0, 0.0};
        p->setPlainValue(0, record, -1);
        pump();
    }
    static double plain(CUIParam* p) {
        double record[4] = {};
        return p->getPlainValue(record, 0, -1)[0];
    }
    /// Selects a point and makes it current, its number in the parameter.
    void select(int32_t point) {
        (s->*Access::selection).add(PointRef{0, point});
        // Writes the surface's state directly, bypassing its own selection handling. The point is
        // added to the selection and nothing is cleared, so a test that selects twice needs the
        // selection emptied in between.
        s->*Access::currentPoint = PointRef{0, point};
        // Point 1 is stored as 2, because 0 stands for no selection.
        setPlain(sel, double(point + 1));
    }
    /// Puts the layer into the mode without resampling (as a preset would).
    void modeOn() {
        setPlain(freeform, 1.0);
        ASSERT_TRUE(s->layerAt(0)->isFreeformDrawing);
    }
    // Counts the history entries that contain the title anywhere in their text, so additions
    // around the title do not matter.
    size_t entries(const char* title) {
        size_t n = 0;
        for (const std::string& h : history())
            n += h.find(title) != std::string::npos;
        return n;
    }
};

TEST_F(ControlSurfaceFreeformTest, SwitchingOnResamplesTheCurveIntoAnEvenRun) {
    standard();
    // Sixty samples have 59 gaps, so sample k lies at k / 59. Placing the points at 12, 29 and 47
    // of these steps makes each one coincide with a sample, and its y can then be checked
    // directly.
    const double c[3] = {12.0, 29.0, 47.0};
    const XY points = {{c[0] / 59.0, 0.25}, {c[1] / 59.0, 0.75}, {c[2] / 59.0, 0.5}};
    setCurve(points);
    select(1);
    ASSERT_EQ(takeLines(s->setFreeformDrawing(0, true)), Lines{});
    pump();
    EXPECT_TRUE(s->layerAt(0)->isFreeformDrawing);
    EXPECT_EQ(plain(freeform), 1.0);
    // The selected index would mean another point after resampling, so both the selection and the
    // parameter that mirrors it have to be cleared.
    EXPECT_EQ(s->selection().count(), 0);
    EXPECT_EQ(plain(sel), 0.0);
    const XY run = curve();
    ASSERT_EQ(run.size(), 60u);
    for (int k = 0; k < 60; ++k) {
        EXPECT_NEAR(run[k].first, k / 59.0, 1e-12) << k;
        // Samples before the first point and after the last are exactly 0. Between them only the
        // open range 0 to 1 is required, which leaves the shape of the interpolation free.
        if (k < 12 || k > 47)
            EXPECT_EQ(run[k].second, 0.0) << k;
        else
            EXPECT_TRUE(run[k].second > 0.0 && run[k].second < 1.0) << k << " " << run[k].second;
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(run[int(c[i])].second, points[i].second, 1e-12) << i;
    // The new points and the mode change must share a single history entry, or one undo would
    // restore only half of the switch.
    EXPECT_EQ(entries("Freeform drawing mode toggle"), 1u);
}

TEST_F(ControlSurfaceFreeformTest, TheRunLengthIsKeptWithinTwoTo999Points) {
    standard();
    // The count is the attribute's text, length the number of points expected after clamping, and
    // y the height expected at every sample.
    struct Case {
        const char* count;
        XY curve;
        size_t length;
        double y;
    };
    const std::vector<Case> cases = {
        {"1", {{0.2, 0.4}, {0.8, 0.4}}, 2u, 0.4},
        {"-5", {{0.2, 0.4}, {0.8, 0.4}}, 2u, 0.4},
        {"5000", {{0.3, 0.6}}, 999u, 0.6}, // one point: its y everywhere
    };
    for (const Case& c : cases) {
        // An out-of-range count is accepted without a logged line; its effect shows only in the
        // length of the run, where 1 and -5 give 2 and 5000 gives 999.
        ASSERT_EQ(takeLines(layerObject->setAttr(CString("freeform-drawing-point-count"), CString(c.count), true)),
                  Lines{});
        // The previous case left the mode on, and switching to a mode the layer already has does
        // nothing, so it must be off again before the next call.
        setPlain(freeform, 0.0);
        setCurve(c.curve);
        ASSERT_EQ(takeLines(s->setFreeformDrawing(0, true)), Lines{}) << c.count;
        pump();
        const XY run = curve();
        ASSERT_EQ(run.size(), c.length) << c.count;
        EXPECT_EQ(run.front().first, 0.0) << c.count;
        EXPECT_EQ(run.back().first, 1.0) << c.count;
        // The height also holds at x = 0 and x = 1, outside the given points. This differs from
        // the three-point curve above, whose samples beyond its ends are 0.
        for (const auto& [x, y] : run)
            ASSERT_NEAR(y, c.y, 1e-12) << c.count << " at " << x;
    }
}

TEST_F(ControlSurfaceFreeformTest, ACurveWithoutPointsBecomesZeros) {
    standard(true, true);
    // An ordinary surface reads the number of points from the count parameter, so 0 here makes the
    // curve empty whatever the curve parameter itself holds. The run still gets its usual 60
    // points.
    setPlain(count, 0.0);
    ASSERT_EQ(takeLines(s->setFreeformDrawing(0, true)), Lines{});
    pump();
    const XY run = curve();
    ASSERT_EQ(run.size(), 60u);
    for (const auto& [x, y] : run)
        EXPECT_EQ(y, 0.0) << x;
}

TEST_F(ControlSurfaceFreeformTest, SwitchingOffThinsTheRun) {
    standard();
    struct Case {
        const char* what;
        XY curve;
        XY expected;
    };
    // In the second case (0.5, 0) goes as well: it is 0.0495 from the line between its original
    // neighbours and about 0.033 from the line between the kept points, both under 0.05. In the
    // third case the neighbours coincide and give no line to measure from, so the middle point
    // stays.
    const std::vector<Case> cases = {
        {"a collinear run keeps its ends",
         {{0.0, 0.1}, {0.25, 0.2}, {0.5, 0.3}, {0.75, 0.4}, {1.0, 0.5}},
         {{0.0, 0.1}, {1.0, 0.5}}},
        {"0.049 from the line goes, 0.05 stays",
         {{0.0, 0.0}, {0.25, 0.049}, {0.5, 0.0}, {0.75, 0.05}, {1.0, 0.0}},
         {{0.0, 0.0}, {0.75, 0.05}, {1.0, 0.0}}},
        {"coinciding neighbours keep the point between",
         {{0.5, 0.5}, {0.6, 0.5}, {0.5, 0.5}},
         {{0.5, 0.5}, {0.6, 0.5}, {0.5, 0.5}}},
        {"two points stay", {{0.0, 0.2}, {1.0, 0.9}}, {{0.0, 0.2}, {1.0, 0.9}}},
        {"one point stays", {{0.3, 0.2}}, {{0.3, 0.2}}},
    };
    for (const Case& c : cases) {
        // Each case needs the mode on first, since switching off is otherwise ignored. The curve
        // is set afterwards, so the run to be thinned is exactly the one in the table.
        modeOn();
        setCurve(c.curve);
        ASSERT_EQ(takeLines(s->setFreeformDrawing(0, false)), Lines{}) << c.what;
        pump();
        EXPECT_FALSE(s->layerAt(0)->isFreeformDrawing) << c.what;
        EXPECT_EQ(plain(freeform), 0.0) << c.what;
        // Compared exactly: thinning may only drop points, never move the ones it keeps.
        EXPECT_EQ(curve(), c.expected) << c.what;
    }
}

TEST_F(ControlSurfaceFreeformTest, EachSwitchIsOneUndoStepAndTheSameModeDoesNothing) {
    standard();
    setCurve({{0.0, 0.5}, {0.5, 0.6}, {1.0, 0.5}});
    select(0);
    const size_t before = entries("Freeform drawing mode toggle");
    // Discards the commands of setting the curve and selecting, so the empty list expected below
    // speaks for the ignored switch alone.
    takeCommands();

    // The mode the layer already has: nothing at all.
    ASSERT_EQ(takeLines(s->setFreeformDrawing(0, false)), Lines{});
    pump();
    EXPECT_EQ(s->selection().count(), 1);
    EXPECT_EQ(plain(sel), 1.0);
    EXPECT_EQ(takeCommands(), Lines{});

    ASSERT_EQ(takeLines(s->setFreeformDrawing(0, true)), Lines{});
    pump();
    EXPECT_EQ(s->selection().count(), 0);
    // Point 3 exists only because the curve of three points has become a longer run. Selecting it
    // gives the switch back something to clear.
    select(3);
    ASSERT_EQ(takeLines(s->setFreeformDrawing(0, false)), Lines{});
    pump();
    EXPECT_EQ(s->selection().count(), 0);
    EXPECT_EQ(plain(sel), 0.0);
    EXPECT_EQ(entries("Freeform drawing mode toggle"), before + 2);
}

TEST_F(ControlSurfaceFreeformTest, ALayerWithoutItsParametersOrAPointCountIsLeftAlone) {
    standard(true);
    setCurve({{0.0, 0.5}, {0.5, 0.6}, {1.0, 0.5}});
    select(1);
    takeCommands();
    // No such layer; no curve parameter; no mode parameter: nothing.
    ASSERT_EQ(takeLines(s->setFreeformDrawing(3, true)), Lines{});
    // The surface has one layer, so 3 is past the end and -1 before the start.
    ASSERT_EQ(takeLines(s->setFreeformDrawing(-1, true)), Lines{});
    auto* r = s->layerAt(0);
    // The parameters are taken away one at a time and put back before the next call, so each call
    // lacks just one of them. None may log anything, although the count parameter is missing too:
    // these refusals come before the count is read.
    r->uiParamXy = nullptr;
    ASSERT_EQ(takeLines(s->setFreeformDrawing(0, true)), Lines{});
    r->uiParamXy = xy;
    r->uiParamFreeformDrawing = nullptr;
    ASSERT_EQ(takeLines(s->setFreeformDrawing(0, true)), Lines{});
    r->uiParamFreeformDrawing = freeform;
    pump();
    EXPECT_FALSE(r->isFreeformDrawing);
    EXPECT_EQ(takeCommands(), Lines{});

    // Ordinary mode without a count parameter: the count read fails before
    // anything changes.
    const Lines lines = takeLines(s->setFreeformDrawing(0, true));
    // Must be fatal, because lines[2] is read below.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "UIParamCount not defined.");
    EXPECT_NE(lines[2].find("Sources/UI/Controls/CControlSurfaceBase("), std::string::npos) << lines[2];
    pump();
    EXPECT_FALSE(r->isFreeformDrawing);
    // Mode, selection, selected number and curve all keep their earlier values, so the count has
    // to be read before the first write.
    EXPECT_EQ(plain(freeform), 0.0);
    EXPECT_EQ(s->selection().count(), 1);
    EXPECT_EQ(plain(sel), 2.0);
    EXPECT_EQ(curve().size(), 3u);
    EXPECT_EQ(takeCommands(), Lines{});
}

} // namespace
} // namespace c_control_surface_freeform_test
} // namespace brm::cstest
