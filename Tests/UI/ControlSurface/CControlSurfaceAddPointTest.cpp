// Adding points and the selected-point parameter, on layers bound by hand
// to parameters of two groups: the old layer's selected-point number is
// zeroed only when its bridge differs from the target's; bandwidth and
// dynamics of an added point go back to their defaults without an undo
// entry of their own; a temporary point writes only its own group, with
// the sweep's filter mode and plain bandwidth and no undo request.
#include "UI/ControlSurface/CControlSurface.h"

#include "UI/Params/CUIParam.h"

#include "ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brm::cstest {
namespace c_control_surface_add_point_test {
namespace {

using PointRef = CControlSurfaceStructs::PointRef;

struct Access : CControlSurface {
    static constexpr auto currentPoint = &Access::m_currentPoint;
};

class ControlSurfaceAddPointTest : public ControlSurfaceTree {
protected:
    TestSurface* s = nullptr;
    CObject* owner = nullptr;

    void SetUp() override {
        ControlSurfaceTree::SetUp();
        // Per-point parameters of two groups of six elements (plain 0..10,
        // bandwidth default 3, dynamics default 2), counts 2 and 3, and two
        // selected-point parameters.
        const struct {
            const char* name;
            const char* defaults;
        } defs[] = {
            {"ax", "0,0,0,0,0,0;0,0,0,0,0,0"},
            {"ay", "0,0,0,0,0,0;0,0,0,0,0,0"},
            {"abw", "3,3,3,3,3,3;3,3,3,3,3,3"},
            {"adyn", "2,2,2,2,2,2;2,2,2,2,2,2"},
            {"amode", "0,0,0,0,0,0;0,0,0,0,0,0"},
            {"aprev", "0,0,0,0,0,0;0,0,0,0,0,0"},
            {"acount", "2;3"},
            {"asel", "0"},
            {"asel2", "0"},
        };
        for (const auto& d : defs) {
            CAudioParamInfo info;
            floatInfo(info, d.name, d.defaults, "0", "10");
            info.setVisualName(d.name);
            defined(("audio." + std::string(d.name)).c_str(), info);
            bridge((std::string(d.name) + "-bridge").c_str(), ("audio." + std::string(d.name)).c_str());
        }
        s = surface();
        ASSERT_NE(s, nullptr);
        owner = add(ui, "owner", "test:direct-owner");
        ASSERT_EQ(s->addLayer(CString("a")), 0);
        ASSERT_EQ(s->addLayer(CString("b")), 1);
        for (int32_t l = 0; l < 2; ++l) {
            s->layerAt(l)->isEditable = true;
            s->layerAt(l)->pointCount = 4;
            s->layerAt(l)->colorSwatch = dynamic_cast<CColorSwatch*>(ui->resolvePath(CString(".cs-swatch")));
        }
        pump();
        takeCommands();
    }

    CUIParam* bound(const char* name, const char* audio) {
        return param(owner, name, {{"bridge", ("ui." + std::string(audio) + "-bridge").c_str()}, {"element", "0"}});
    }
    /// Binds layer 0 to the per-point parameters.
    void bindPoints() {
        auto* r = s->layerAt(0);
        r->uiParamX = bound("x", "ax");
        r->uiParamY = bound("y", "ay");
        r->uiParamBw = bound("bw", "abw");
        r->uiParamDyn = bound("dyn", "adyn");
        r->uiParamFilterMode = bound("mode", "amode");
        r->uiParamPrevFilterMode = bound("prev", "aprev");
        r->uiParamCount = bound("count", "acount");
        pump();
        takeCommands();
    }
    void setPlain(CUIParam* p, int32_t e, double v, int32_t group = -1) {
        const double record[4] = {v, 0.0, 0.0, 0.0};
        p->setPlainValue(e, record, group);
        pump();
    }
    double plain(CUIParam* p, int32_t e = 0) {
        pump();
        double record[4] = {};
        return p->getPlainValue(record, e, -1)[0];
    }
    void marker(int32_t layer, int32_t point, double x, double y) {
        auto& label = s->addPointLabel();
        label.layer = layer;
        label.point = point;
        label.x = x;
        label.y = y;
        label.hitRect[0] = x - 5.0;
        label.hitRect[1] = y - 5.0;
        label.hitRect[2] = 10.0;
        label.hitRect[3] = 10.0;
    }
    /// The plain values (0..10) of one group on the audio side.
    std::vector<double> group(const char* name, int32_t g) {
        std::vector<double> out;
        for (double v : audioGroup(name, g))
            out.push_back(v);
        return out;
    }
};

// --- Selected-point parameter ------------------------------------------------------------------

TEST_F(ControlSurfaceAddPointTest, APickZeroesTheOldLayersNumberOnlyWhenItsBridgeDiffers) {
    CUIParam* selA = bound("sel-a", "asel");
    CUIParam* selB = bound("sel-b", "asel2");
    s->layerAt(0)->uiParamSel = selA;
    s->layerAt(1)->uiParamSel = selB;
    marker(0, 1, 100.0, 100.0);
    marker(1, 2, 200.0, 100.0);

    // Current point (0, 1), number 2; a press on point 2 of layer 1.
    setPlain(selA, 0, 2.0);
    s->*Access::currentPoint = PointRef{0, 1};
    ASSERT_EQ(takeLines(s->selectAt(200.0, 100.0, false, true)), Lines{});
    EXPECT_EQ(plain(selA), 0.0) << "another bridge: zeroed";
    EXPECT_EQ(plain(selB), 3.0);

    // Both layers on one bridge: no zero is written before the number (the
    // audio side hears the new number only).
    CUIParam* selA2 = bound("sel-a2", "asel");
    s->layerAt(1)->uiParamSel = selA2;
    setPlain(selA, 0, 2.0);
    takeCommands();
    ASSERT_EQ(takeLines(s->selectAt(200.0, 100.0, false, true)), Lines{});
    EXPECT_EQ(plain(selA), 3.0);
    EXPECT_EQ(takeCommands().size(), 1u) << "one write";

    // A target layer without a selected-point parameter: the old one zeroed.
    s->layerAt(1)->uiParamSel = nullptr;
    setPlain(selA, 0, 2.0);
    s->selectPointParam(PointRef{1, 0});
    EXPECT_EQ(plain(selA), 0.0);
    // No current point: only the target is written.
    s->*Access::currentPoint = PointRef::none();
    s->layerAt(1)->uiParamSel = selB;
    setPlain(selA, 0, 2.0);
    s->selectPointParam(PointRef{1, 0});
    EXPECT_EQ(plain(selA), 2.0);
    EXPECT_EQ(plain(selB), 1.0);
}

// --- Adding ------------------------------------------------------------------------------------------

TEST_F(ControlSurfaceAddPointTest, BandwidthAndDynamicsOfTheNewPointAreResetWithoutAnEntryOfTheirOwn) {
    bindPoints();
    auto* r = s->layerAt(0);
    // Count 2 in group 0: the new point is element 2; its old values stay
    // in the parameters until the resets.
    setPlain(r->uiParamBw, 2, 9.0);
    setPlain(r->uiParamDyn, 2, 8.0);
    setPlain(r->uiParamPrevFilterMode, 2, 4.0);
    const size_t before = history().size();
    takeCommands();
    ASSERT_EQ(takeLines(s->addPoint(0, 100.0, 50.0, false, -1)), Lines{});
    pump();
    EXPECT_EQ(s->lastAddedPoint(), (PointRef{0, 2}));
    EXPECT_EQ(group("audio.acount", 0), (std::vector<double>{3.0}));
    EXPECT_EQ(group("audio.abw", 0)[2], 3.0) << "bandwidth back to its default";
    EXPECT_EQ(group("audio.adyn", 0)[2], 2.0) << "dynamics back to its default";
    EXPECT_EQ(group("audio.aprev", 0)[2], 4.0) << "the previous mode is written back unchanged";
    const Lines h = history();
    ASSERT_EQ(h.size(), before + 1) << testing::PrintToString(h);
    EXPECT_NE(h.back().find("Control point add"), std::string::npos) << h.back();
    // Group 1 is untouched.
    EXPECT_EQ(group("audio.acount", 1), (std::vector<double>{3.0}));
    EXPECT_EQ(group("audio.abw", 1), (std::vector<double>(6, 3.0)));
}

TEST_F(ControlSurfaceAddPointTest, ATemporaryPointWritesOnlyItsGroupWithTheSweepsModeAndBandwidth) {
    bindPoints();
    auto* r = s->layerAt(0);
    s->sweep().tempPointFilterMode = 7;
    s->sweep().tempPointBw = 1.5;
    // Group 0 (the one the parameters show) has a point 3 of its own whose
    // values must survive.
    setPlain(r->uiParamBw, 3, 9.0);
    setPlain(r->uiParamDyn, 3, 8.0);
    setPlain(r->uiParamX, 3, 6.0);
    setPlain(r->uiParamFilterMode, 3, 2.0);
    const std::vector<const char*> names = {"audio.ax",    "audio.ay",    "audio.abw",   "audio.adyn",
                                            "audio.amode", "audio.aprev", "audio.acount"};
    std::vector<std::vector<double>> group0;
    for (const char* n : names)
        group0.push_back(group(n, 0));
    // The group-1 dynamics of element 3 are not the default beforehand.
    setPlain(r->uiParamDyn, 3, 5.0, 1);
    const size_t before = history().size();
    takeCommands();

    // View pixel (100, 50) of the 400 × 200 plot: x 0.25, y 0.75 (plain
    // 2.5 and 7.5).
    ASSERT_EQ(takeLines(s->addPoint(0, 100.0, 50.0, true, 1)), Lines{});
    pump();
    EXPECT_EQ(undoRequests(), Lines{});
    EXPECT_EQ(history().size(), before);
    EXPECT_EQ(s->lastAddedPoint(), (PointRef{0, 3})) << "group 1 held 3 points";
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(group(names[i], 0), group0[i]) << names[i] << ": group 0 untouched";
    EXPECT_EQ(group("audio.acount", 1), (std::vector<double>{4.0}));
    EXPECT_DOUBLE_EQ(group("audio.ax", 1)[3], 2.5);
    EXPECT_DOUBLE_EQ(group("audio.ay", 1)[3], 7.5);
    EXPECT_EQ(group("audio.amode", 1)[3], 7.0) << "the sweep's filter mode";
    EXPECT_EQ(group("audio.abw", 1)[3], 1.5) << "the sweep's plain bandwidth";
    EXPECT_EQ(group("audio.adyn", 1)[3], 2.0) << "dynamics reset in group 1";

    // Without a sweep mode the automatic band type applies (no rules: 0).
    s->sweep().tempPointFilterMode = -1;
    setPlain(r->uiParamFilterMode, 4, 9.0, 1);
    ASSERT_EQ(takeLines(s->addPoint(0, 100.0, 50.0, true, 1)), Lines{});
    pump();
    EXPECT_EQ(group("audio.amode", 1)[4], 0.0);
    EXPECT_EQ(group("audio.acount", 1), (std::vector<double>{5.0}));
}

} // namespace
} // namespace c_control_surface_add_point_test
} // namespace brm::cstest
