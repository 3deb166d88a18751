// The UI-parameter controller in the control surface tests' editor (bridged
// test parameters over the real message link, a window on the Offscreen
// layer, a manual clock): scale about the pivot, mode-1 drags with limits,
// fine movement and tablet mode, integer parameters, linked groups, one undo
// step per gesture, the update timer, and the safe forms.
//
// Expected values come from the formulas of the controller's contract
// (offsets of drag factor × pixels, mirror about the pivot), worked out by
// hand in each test.
#include "Core/Application/CTimer.h"
#include "../ControlSurface/ControlSurfaceTestSupport.h"

#include "Core/Text/CStringPtrArray.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Params/CValueList.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace brm::cstest {
namespace cui_param_controller_test {
namespace {

using uiparamtest::DirectOwner;
using PointRef = CControlSurfaceStructs::PointRef;

// Reaches the surface's selection through a member pointer (no cast of the
// object itself).
struct SurfaceAccess : CControlSurface {
    static constexpr auto selection = &SurfaceAccess::m_selection;
};

/// A linear test converter whose values move in whole units.
struct StepConverter : test::LinearTestConverter {
    StepConverter() { m_isDiscrete = true; }
};

class UIParamControllerTest : public ControlSurfaceTree {
protected:
    DirectOwner* owner = nullptr;
    int controllers = 0;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ControlSurfaceTree::SetUp());
        test::registerWithRecord("test:uipc", &CUIParamController::create, &CUIParamController::registerEvents);
        test::registerWithRecord("test:uipc-list", &CValueList::create, &CValueList::registerEvents);
        registerTag("test:uipc-steps", &createObjectOf<StepConverter>);
        add(shared->resolvePath("audio.paramcvt"), "steps", "test:uipc-steps");

        // Normalised equals plain on 0…1.
        CAudioParamInfo lvl;
        floatInfo(lvl, "lvl", "0.2,0.4,0.9;0.5,0.5,0.5", "0", "1");
        lvl.setVisualName("Level");
        defined("audio.lvl", lvl);
        CAudioParamInfo grp;
        floatInfo(grp, "grp", "0.3;0.9;0.6", "0", "1");
        grp.setVisualName("Link");
        defined("audio.grp", grp);
        CAudioParamInfo steps;
        steps.setElementSize(1);
        steps.setDataType(kParamFloat);
        steps.converterNames().add("shared::audio.paramcvt.steps");
        ASSERT_EQ(takeLines(steps.parseConverterNames()), Lines{});
        ASSERT_EQ(takeLines(steps.convertMinMaxValues("0", "10")), Lines{});
        ASSERT_EQ(takeLines(steps.parseDefValues("5")), Lines{});
        steps.setParamName("steps");
        steps.setVisualName("Steps");
        steps.setSet(true);
        defined("audio.steps", steps);
        bridge("lvl-bridge", "audio.lvl");
        bridge("grp-bridge", "audio.grp");
        bridge("steps-bridge", "audio.steps");

        owner = uiparamtest::UIParamTree::make<DirectOwner>(ui, "test:direct-owner", "owner");
        ASSERT_NE(param(owner, "lvl", {{"bridge", "ui.lvl-bridge"}}), nullptr);
        ASSERT_NE(param(owner, "grp", {{"bridge", "ui.grp-bridge"}}), nullptr);
        ASSERT_NE(param(owner, "steps", {{"bridge", "ui.steps-bridge"}}), nullptr);
        setSetting("drag-precision", "0");        // 0.05 per pixel
        setSetting("mouse-wheel-precision", "0"); // 0.2 per wheel unit
        setSetting("shift-key-precision", "0");   // 2/3
        setSetting("tablet-mode", "false");
        setPointer(250.0, 150.0);
        pump();
        takeCommands();
        log.clear();
    }

    void setSetting(const char* name, const char* value) {
        auto* settings = dynamic_cast<CGlobalSettings*>(ui->resolvePath(CString(".global-settings")));
        ASSERT_NE(settings, nullptr);
        ASSERT_EQ(takeLines(settings->setAttr(CString(name), CString(value), true)), Lines{});
    }
    void setPointer(double x, double y) {
        hid().x = hid().trackedX = x;
        hid().y = hid().trackedY = y;
    }
    /// Moves the pointer by dy pixels (down positive) and runs one drag step.
    void move(CUIParamController* c, double dy, bool fine = false, bool inverted = false, bool limited = false) {
        setPointer(hid().trackedX, hid().trackedY + dy);
        c->applyDrag(fine, inverted, limited);
    }

    /// A controller under the root view with these attributes.
    CUIParamController* controller(const std::vector<std::pair<const char*, const char*>>& attributes) {
        CAttrList list;
        list.setText("timer-tag", "test:cs-timer");
        for (const auto& [k, v] : attributes)
            list.setText(k, v);
        CObject* made = nullptr;
        const std::string name = "c" + std::to_string(controllers++);
        EXPECT_EQ(
            takeLines(mainView->createChild(made, CString("test:uipc"), CString(name.c_str()), false, nullptr, &list)),
            Lines{});
        pump();
        return dynamic_cast<CUIParamController*>(made);
    }

    Lines scale(CUIParamController* c, const std::vector<std::pair<const char*, const char*>>& arguments) {
        CAttrList args;
        for (const auto& [k, v] : arguments)
            args.setText(k, v);
        Lines out = takeLines(c->runEvent(CString("scale"), &args));
        pump();
        return out;
    }

    std::vector<double> lvl(int32_t group = 0) { return audioGroup("audio.lvl", group); }
    static void expectNear(const std::vector<double>& got, const std::vector<double>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-9) << "element " << i;
    }
    size_t historySize() { return history().size(); }
    /// Cursor calls of the window layer since the last clear.
    std::vector<std::string> cursorCalls() const {
        std::vector<std::string> out;
        for (const std::string& call : windows.calls())
            if (call.rfind("setCursorPos", 0) == 0 || call.rfind("showCursor", 0) == 0)
                out.push_back(call);
        return out;
    }
};

// --- Scale ------------------------------------------------------------------------------

TEST_F(UIParamControllerTest, ScaleMirrorsStretchesOrFlattensAboutThePivotAsOneUndoStep) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> args;
        std::vector<double> want;
    };
    // Values 0.2, 0.4, 0.9: pivot (0.2 + 0.9) / 2 = 0.55.
    const Case cases[] = {
        {{{"scale", "-1.0"}}, {0.9, 0.7, 0.2}},
        {{{"scale", "2"}}, {0.0, 0.25, 1.0}}, // -0.15 and 1.25 clamped
        {{}, {0.55, 0.55, 0.55}},             // no factor: 0
        {{{"scale", "-1"}, {"element", "1"}, {"element-count", "1"}}, {0.2, 0.7, 0.9}},
    };
    for (const Case& c : cases) {
        CUIParamController* ctl = controller({{"ui-param", "ui.owner.lvl"}});
        ASSERT_NE(ctl, nullptr);
        const size_t before = historySize();
        EXPECT_EQ(scale(ctl, c.args), Lines{});
        expectNear(lvl(), c.want);
        EXPECT_EQ(historySize(), before + 1) << "one undo step";
        expectNear(lvl(1), {0.5, 0.5, 0.5}); // other groups untouched
        // Back to the start for the next case.
        for (int32_t e = 0; e < 3; ++e)
            dynamic_cast<CUIParam*>(ui->resolvePath(CString(".owner.lvl")))->resetValue(e, false, false, -1, -1);
        pump();
    }
}

TEST_F(UIParamControllerTest, ThePivotIsTheMiddleOfTheValuesOrHalfOnTheZeroAxis) {
    auto* p = dynamic_cast<CUIParam*>(ui->resolvePath(CString(".owner.lvl")));
    ASSERT_NE(p, nullptr);
    // Only two elements count: "ui-param-count" names a UI parameter whose
    // value is 2 (1.5 rounds half away from zero to 2).
    CUIParam* count = param(owner, "count", {{"is-simple-attr", "true"}});
    count->setTextValue(0, "1.5");
    const double v[2] = {0.2, 0.6};
    for (int32_t e = 0; e < 2; ++e) {
        double rec[4] = {v[e]};
        p->setNormValue(e, rec, -1);
    }
    CUIParamController* mid = controller({{"ui-param", "ui.owner.lvl"}, {"ui-param-count", "ui.owner.count"}});
    EXPECT_EQ(scale(mid, {{"scale", "-1"}}), Lines{});
    expectNear(lvl(), {0.6, 0.2, 0.9}); // pivot 0.4, element 2 outside N
    CUIParamController* axis =
        controller({{"ui-param", "ui.owner.lvl"}, {"ui-param-count", "ui.owner.count"}, {"is-axis-zero", "true"}});
    EXPECT_EQ(scale(axis, {{"scale", "-1"}}), Lines{});
    expectNear(lvl(), {0.4, 0.8, 0.9}); // pivot 0.5
}

TEST_F(UIParamControllerTest, AScaleDragSpreadsFromThePivotAndNarrowsTowardsIt) {
    // A surface with no selection lets every point through.
    CUIParamController* c = controller({{"ui-param", "ui.owner.lvl"}, {"control-surface", "ui.main.surface"}});
    auto run = [&](const char* event, std::vector<std::pair<const char*, const char*>> arguments = {}) {
        CAttrList args;
        for (const auto& [k, v] : arguments)
            args.setText(k, v);
        EXPECT_EQ(takeLines(c->runEvent(CString(event), &args)), Lines{}) << event;
        pump();
    };
    // Before "start-scale" nothing moves.
    setPointer(hid().trackedX, hid().trackedY - 4.0);
    run("advance-scale");
    expectNear(lvl(), {0.2, 0.4, 0.9});
    const size_t before = historySize();
    run("start-scale");
    EXPECT_DOUBLE_EQ(c->pivot(), 0.55);
    // 4 px up: factor 1 + 0.05 × 4 = 1.2 about 0.55.
    setPointer(hid().trackedX, hid().trackedY - 4.0);
    run("advance-scale");
    expectNear(lvl(), {0.13, 0.37, 0.97});
    // 6 px down with Shift: 4 fine pixels, back to a factor of 1.0.
    setPointer(hid().trackedX, hid().trackedY + 6.0);
    run("advance-scale", {{"is-shift", "true"}});
    expectNear(lvl(), {0.2, 0.4, 0.9});
    run("finish-scale");
    EXPECT_FALSE(c->isDragActive());
    EXPECT_EQ(historySize(), before + 1);
}

TEST_F(UIParamControllerTest, AScaleDragMovesOnlyTheSelectedPointsOfTheSurface) {
    // A layer of the surface edits "lvl" as its y parameter; points 0 and 2
    // are selected, so point 1 keeps its value while the pivot still comes
    // from all three (0.55).
    TestSurface* s = surface();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->addLayer(CString("a")), 0);
    s->layerAt(0)->uiParamY = dynamic_cast<CUIParam*>(ui->resolvePath(CString(".owner.lvl")));
    (s->*SurfaceAccess::selection).add(PointRef{0, 0});
    (s->*SurfaceAccess::selection).add(PointRef{0, 2});
    CUIParamController* c = controller({{"ui-param", "ui.owner.lvl"}, {"control-surface", "ui.main.surface"}});
    const size_t before = historySize();
    c->beginDrag(0, -1, -1, nullptr);
    EXPECT_DOUBLE_EQ(c->pivot(), 0.55);
    // 4 px up: factor 1.2 about 0.55 on the selected points only.
    move(c, -4.0);
    c->endDrag();
    pump();
    expectNear(lvl(), {0.13, 0.4, 0.97});
    EXPECT_EQ(historySize(), before + 1);

    // A selected point of another layer lets none of this parameter's
    // points through.
    (s->*SurfaceAccess::selection).setCount(0);
    (s->*SurfaceAccess::selection).add(PointRef{1, 1});
    c->beginDrag(0, -1, -1, nullptr);
    move(c, -4.0);
    c->endDrag();
    pump();
    expectNear(lvl(), {0.13, 0.4, 0.97});
    EXPECT_EQ(historySize(), before + 1);
}

// --- Mode-1 drags -------------------------------------------------------------------------

TEST_F(UIParamControllerTest, ALinearDragOffsetsByTheDragFactorPerPixelAsOneUndoStep) {
    CUIParamController* c = controller({{"ui-param", "ui.owner.lvl"}});
    const size_t before = historySize();
    c->beginDrag(1, 2, 1, nullptr);
    EXPECT_TRUE(c->isDragActive());
    EXPECT_DOUBLE_EQ(c->dragPrecision(), 0.05);
    move(c, 4.0);
    move(c, 6.0); // 10 px down: -0.5
    c->endDrag();
    pump();
    expectNear(lvl(), {0.2, 0.4, 0.4});
    EXPECT_EQ(historySize(), before + 1);

    c->beginDrag(1, 0, 1, nullptr);
    move(c, 10.0, false, true); // inverted: +0.5
    c->endDrag();
    pump();
    expectNear(lvl(), {0.7, 0.4, 0.4});
    EXPECT_EQ(historySize(), before + 2);

    // Upwards raises; fine movement at 2/3 of a pixel per pixel.
    c->beginDrag(1, 1, 1, nullptr);
    move(c, -3.0, true); // -2 px: +0.1
    c->endDrag();
    pump();
    expectNear(lvl(), {0.7, 0.5, 0.4});

    // A drag that writes nothing leaves no undo step; endDrag without a
    // drag changes nothing.
    c->beginDrag(1, 0, 1, nullptr);
    c->endDrag();
    c->endDrag();
    pump();
    EXPECT_EQ(historySize(), before + 3);
    expectNear(lvl(), {0.7, 0.5, 0.4});
}

TEST_F(UIParamControllerTest, ALimitedDragStopsPastTheEndAndComesBackAtOnce) {
    for (bool limited : {true, false}) {
        CUIParamController* c = controller({{"ui-param", "ui.owner.lvl"}});
        auto* p = dynamic_cast<CUIParam*>(ui->resolvePath(CString(".owner.lvl")));
        double start[4] = {0.2};
        p->setNormValue(0, start, -1);
        pump();
        c->beginDrag(1, 0, 1, nullptr);
        move(c, 2.0, false, false, limited);  // 0.1
        move(c, 2.0, false, false, limited);  // 0.0
        move(c, 2.0, false, false, limited);  // -0.1: the offset stops here when limited
        move(c, 10.0, false, false, limited); // no further when limited
        EXPECT_NEAR(lvl()[0], 0.0, 1e-12);
        move(c, -4.0, false, false, limited); // back by 0.2
        c->endDrag();
        pump();
        EXPECT_NEAR(lvl()[0], limited ? 0.1 : 0.0, 1e-9) << (limited ? "limited" : "free");
    }
}

TEST_F(UIParamControllerTest, TabletModeMovesTheSameValuesWithoutTouchingTheCursor) {
    for (bool tablet : {false, true}) {
        setSetting("tablet-mode", tablet ? "true" : "false");
        CUIParamController* c = controller({{"ui-param", "ui.owner.lvl"}});
        auto* p = dynamic_cast<CUIParam*>(ui->resolvePath(CString(".owner.lvl")));
        double start[4] = {0.5};
        p->setNormValue(1, start, -1);
        pump();
        windows.clearCalls();
        c->beginDrag(1, 1, 1, nullptr);
        move(c, 4.0);
        c->endDrag();
        pump();
        EXPECT_NEAR(lvl()[1], 0.3, 1e-9);
        if (tablet)
            EXPECT_EQ(cursorCalls(), std::vector<std::string>{});
        else
            EXPECT_FALSE(cursorCalls().empty()) << "the pointer is hidden and put back";
    }
}

TEST_F(UIParamControllerTest, AnAbsoluteDragSetsTheRunWithoutSnappingOrCursorWork) {
    CUIParamController* c = controller({{"ui-param", "ui.owner.lvl"}});
    c->setDragValue(0.7); // no drag yet
    windows.clearCalls();
    const size_t before = historySize();
    c->beginDrag(2, 0, 2, nullptr);
    EXPECT_FALSE(c->isCursorConfined());
    move(c, 10.0); // mode 2 ignores pointer steps
    c->setDragValue(0.7);
    pump();
    expectNear(lvl(), {0.7, 0.7, 0.9});
    c->setDragValue(std::nan(""));
    c->setDragValue(1.5);
    c->endDrag();
    pump();
    expectNear(lvl(), {1.0, 1.0, 0.9});
    EXPECT_EQ(historySize(), before + 1);
    EXPECT_EQ(cursorCalls(), std::vector<std::string>{});
}

// --- Integer parameters and the wheel ---------------------------------------------------------

TEST_F(UIParamControllerTest, IntegerParametersMoveInWholeUnits) {
    CUIParamController* c = controller({{"ui-param", "ui.owner.steps"}});
    auto steps = [&] { return audioGroup("audio.steps", 0)[0]; };
    ASSERT_EQ(steps(), 5.0);
    // 3 px down: 0.5 - 0.15 = 0.35, plain 3.5, rounded half away to 4.
    c->beginDrag(1, 0, 1, nullptr);
    move(c, 3.0);
    pump();
    EXPECT_EQ(steps(), 4.0);
    // A wheel step while the drag's change is open is ignored.
    c->applyWheelDelta(1.0, 0, 1, false);
    pump();
    EXPECT_EQ(steps(), 4.0);
    c->endDrag();
    pump();
    const size_t before = historySize();
    struct Case {
        double delta;
        double want;
    };
    for (const Case& w : {Case{0.01, 3.0}, Case{0.0, 2.0}, Case{0.02, 3.0}, Case{-5.0, 2.0}}) {
        c->applyWheelDelta(w.delta, 0, 1, false);
        pump();
        EXPECT_NEAR(steps(), w.want, 1e-9) << w.delta;
    }
    // Steps on the same element carry its undo id, so the history may merge
    // them; at least one step is recorded.
    EXPECT_GT(historySize(), before);
}

TEST_F(UIParamControllerTest, WheelStepsUseTheWheelFactorAndMoveARunningDragsStart) {
    CUIParamController* c = controller({{"ui-param", "ui.owner.lvl"}});
    c->applyWheelDelta(1.0, 0, 2, false); // +0.2 on elements 0 and 1
    pump();
    expectNear(lvl(), {0.4, 0.6, 0.9});
    c->applyWheelDelta(-1.0, 2, 1, true); // -0.2 × 2/3
    pump();
    expectNear(lvl(), {0.4, 0.6, 0.9 - 0.2 * 2.0 / 3.0});
    // A wheel step before the drag has written moves its start values.
    c->beginDrag(1, 0, 1, nullptr);
    c->applyWheelDelta(1.0, 0, 1, false);
    ASSERT_EQ(c->startValues().count(), 1);
    EXPECT_NEAR(c->startValues()[0], 0.6, 1e-12);
    move(c, 2.0);
    c->endDrag();
    pump();
    EXPECT_NEAR(lvl()[0], 0.5, 1e-9);
}

// --- Linked groups -------------------------------------------------------------------------

TEST_F(UIParamControllerTest, ActiveGroupsComeFromLabelsWithANumber) {
    CValueList* list = uiparamtest::UIParamTree::make<CValueList>(ui, "test:uipc-list", "groups");
    ASSERT_NE(list, nullptr);
    CUIParamController* c = controller({{"ui-param", "ui.owner.grp"}, {"active-audio-groups", "ui.groups"}});
    struct Case {
        std::vector<const char*> values;
        std::vector<int32_t> groups;
    };
    const Case cases[] = {
        {{"Main;1", "Side;2"}, {0, 1}},
        {{"a;b;c", "Only", "Odd;x"}, {}},
        {{"Zero;0", "Neg;-3", "Big;99999999999"}, {}},
        {{"Hex;0x3", "Again;3", ";;Two;;1"}, {2, 0}},
    };
    for (const Case& k : cases) {
        CStringPtrArray values;
        for (const char* v : k.values)
            values.add(CString(v));
        ASSERT_EQ(takeLines(list->setValues(values)), Lines{});
        c->setGroupLinkEnabled(false);
        c->collectActiveGroups();
        EXPECT_TRUE(c->activeGroups().isEmpty());
        c->setGroupLinkEnabled(true);
        c->collectActiveGroups();
        std::vector<int32_t> got(c->activeGroups().begin(), c->activeGroups().end());
        EXPECT_EQ(got, k.groups) << k.values.front();
    }
}

TEST_F(UIParamControllerTest, LinkedGroupsKeepTheirDistanceEachClampedAndResetTogether) {
    CValueList* list = uiparamtest::UIParamTree::make<CValueList>(ui, "test:uipc-list", "groups");
    CStringPtrArray values;
    values.add(CString("Main;1"));
    values.add(CString("Side;2"));
    ASSERT_EQ(takeLines(list->setValues(values)), Lines{});
    CUIParamController* c = controller({{"ui-param", "ui.owner.grp"}, {"active-audio-groups", "ui.groups"}});
    c->setGroupLinkEnabled(true);
    const size_t before = historySize();
    c->beginDrag(1, 0, 1, nullptr);
    move(c, -4.0); // 0.3 -> 0.5
    c->endDrag();
    pump();
    EXPECT_NEAR(audioGroup("audio.grp", 0)[0], 0.5, 1e-9);
    EXPECT_NEAR(audioGroup("audio.grp", 1)[0], 1.0, 1e-9); // 1.1 clamped
    EXPECT_NEAR(audioGroup("audio.grp", 2)[0], 0.6, 1e-9); // not linked
    EXPECT_EQ(historySize(), before + 1) << "one step for both groups";

    // The reset takes the groups linked now: unlinked, only the own group.
    c->setGroupLinkEnabled(false);
    c->resetToDefault(0, 1);
    pump();
    EXPECT_NEAR(audioGroup("audio.grp", 0)[0], 0.3, 1e-9);
    EXPECT_NEAR(audioGroup("audio.grp", 1)[0], 1.0, 1e-9);
    c->setGroupLinkEnabled(true);
    c->resetToDefault(-1, 5);
    pump();
    EXPECT_NEAR(audioGroup("audio.grp", 1)[0], 0.9, 1e-9);
}

// --- Update timer --------------------------------------------------------------------------------

TEST_F(UIParamControllerTest, TheUpdateFpsMakesRetunesAndRemovesOneTimer) {
    CUIParamController* c = controller({{"ui-param", "ui.owner.lvl"}, {"update-fps", "15"}});
    auto timers = [&] {
        int n = 0;
        for (int32_t i = 0; i < c->childCount(); ++i)
            n += dynamic_cast<CTimer*>(c->child(i)) ? 1 : 0;
        return n;
    };
    ASSERT_NE(c->updateTimer(), nullptr);
    EXPECT_EQ(text(c->updateTimer()->getAttr("name")), "update-timer");
    EXPECT_EQ(c->updateTimer()->getIntAttr(CString("fps")), 15);
    EXPECT_EQ(takeLines(c->setAttr(CString("update-fps"), CString("20"), true)), Lines{});
    EXPECT_EQ(timers(), 1);
    EXPECT_EQ(c->updateTimer()->getIntAttr(CString("fps")), 20);
    EXPECT_EQ(takeLines(c->setAttr(CString("update-fps"), CString("0"), true)), Lines{});
    pump();
    EXPECT_EQ(c->updateTimer(), nullptr); // its release is asked of the event bridge
    // Drag values are written at once again.
    c->beginDrag(1, 0, 1, nullptr);
    move(c, 2.0);
    EXPECT_TRUE(c->pendingValues().isEmpty());
    pump();
    EXPECT_NEAR(lvl()[0], 0.1, 1e-9);
    c->endDrag();
    EXPECT_EQ(takeLines(c->setAttr(CString("update-fps"), CString("abc"), true)), Lines{});
    EXPECT_EQ(c->updateTimer(), nullptr);
}

TEST_F(UIParamControllerTest, ATimerTagThatMakesNoTimerFailsWithTheTrail) {
    CUIParamController* c = controller({{"ui-param", "ui.owner.lvl"}});
    ASSERT_EQ(takeLines(c->setAttr(CString("timer-tag"), CString("test:cs-view"), true)), Lines{});
    const Lines error = takeLines(c->setAttr(CString("update-fps"), CString("15"), true));
    ASSERT_GE(error.size(), 3u);
    // The operation's line, then the class record entry's (then the
    // framework's attribute-setting lines).
    const std::string own = "Sources/UI/Controls/CUIParamController( 350 ) // ui.main." + text(c->getAttr("name"));
    auto at = std::find(error.begin(), error.end(), own);
    ASSERT_NE(at, error.end());
    ASSERT_NE(at + 1, error.end());
    EXPECT_EQ((at + 1)->rfind("Sources/UI/Controls/CUIParamController( 207 )", 0), 0u) << *(at + 1);
    EXPECT_EQ(c->updateTimer(), nullptr);
    pump();
    EXPECT_EQ(c->childCount(), 0);
}

TEST_F(UIParamControllerTest, WithATimerADragWritesTheLastValuePerTickAndTheRestAtTheEnd) {
    CUIParamController* c = controller({{"ui-param", "ui.owner.lvl"}, {"update-fps", "15"}});
    const size_t before = historySize();
    takeCommands();
    CTimer* timer = c->updateTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isPaused()) << "nothing to write yet";
    c->beginDrag(1, 0, 2, nullptr);
    move(c, 1.0);
    move(c, 1.0);
    move(c, 1.0); // -0.15
    EXPECT_EQ(c->pendingValues().count(), 2);
    EXPECT_FALSE(timer->isPaused());
    EXPECT_EQ(takeCommands(), Lines{});
    advance(100);
    Lines writes;
    for (const std::string& name : takeCommands())
        if (name == "change-param")
            writes.push_back(name);
    EXPECT_EQ(writes.size(), 2u) << "one write per element";
    expectNear(lvl(), {0.05, 0.25, 0.9});
    // Written: the next tick finds nothing and the timer rests.
    advance(100);
    EXPECT_TRUE(timer->isPaused());
    const uint64_t rested = timer->tickCount();
    advance(1000);
    EXPECT_EQ(timer->tickCount(), rested);
    move(c, 1.0);
    c->endDrag();
    pump();
    expectNear(lvl(), {0.0, 0.2, 0.9});
    EXPECT_EQ(historySize(), before + 1);
    EXPECT_FALSE(c->isChangeOpen());
}

// --- Safe forms ------------------------------------------------------------------------------------

TEST_F(UIParamControllerTest, WithoutAUIParamEveryOperationDoesNothingQuietly) {
    CUIParamController* c = controller({{"ui-param", ""}});
    takeLog();
    c->beginDrag(1, -1, -1, nullptr);
    EXPECT_FALSE(c->isDragActive());
    move(c, 5.0);
    c->setDragValue(0.3);
    c->applyWheelDelta(1.0, 0, 1, false);
    c->resetToDefault(-1, -1);
    EXPECT_EQ(scale(c, {{"scale", "-1"}}), Lines{});
    c->endDrag();
    pump();
    EXPECT_EQ(takeLog(), Lines{});
    EXPECT_EQ(takeCommands(), Lines{});
    // A name that resolves to nothing is logged by each operation.
    CUIParamController* missing = controller({{"ui-param", "ui.owner.none"}});
    takeLog();
    missing->resetToDefault(0, 1);
    EXPECT_FALSE(takeLog().empty());
}

TEST_F(UIParamControllerTest, RunsCountsAndRepeatedOrStaleDragsStayInBounds) {
    CUIParam* count = param(owner, "count", {{"is-simple-attr", "true"}});
    count->setTextValue(0, "1000000000");
    CUIParamController* c = controller({{"ui-param", "ui.owner.lvl"}, {"ui-param-count", "ui.owner.count"}});
    // N is cut to the three elements; huge runs are cut too.
    c->beginDrag(1, -1, -1, nullptr);
    EXPECT_EQ(c->startValues().count(), 3);
    c->beginDrag(1, 1, INT32_MAX, nullptr); // the first drag ends first
    EXPECT_EQ(c->startValues().count(), 2);
    EXPECT_EQ(c->elementOffset(), 1);
    move(c, 2.0);
    c->endDrag();
    pump();
    expectNear(lvl(), {0.2, 0.3, 0.8});
    EXPECT_EQ(scale(c, {{"scale", "0"}, {"element", "2"}, {"element-count", "2147483647"}}), Lines{});
    c->applyWheelDelta(1.0, INT32_MAX - 1, INT32_MAX, false);
    c->applyWheelDelta(1.0, -5, 6, false); // only element 0
    c->resetToDefault(INT32_MAX, INT32_MAX);
    pump();
    expectNear(lvl(), {0.4, 0.3, 0.5}); // pivot (0.2 + 0.8) / 2

    // The UI parameter re-created between drags: the new one is edited.
    auto* old = dynamic_cast<CUIParam*>(ui->resolvePath(CString(".owner.lvl")));
    CObject::releaseTree(old);
    ASSERT_EQ(ui->resolvePath(CString(".owner.lvl")), nullptr);
    ASSERT_NE(param(owner, "lvl", {{"bridge", "ui.lvl-bridge"}}), nullptr);
    c->beginDrag(1, 0, 1, nullptr);
    move(c, 2.0);
    c->endDrag();
    pump();
    expectNear(lvl(), {0.3, 0.3, 0.5});
}

TEST_F(UIParamControllerTest, AFollowerDragsWithItsMasterAndStopsWhenTheMasterGoes) {
    CUIParamController* master = controller({{"ui-param", "ui.owner.lvl"}});
    CUIParamController* follower = controller({{"ui-param", "ui.owner.grp"}});
    master->beginDrag(1, 0, 1, nullptr);
    follower->beginDrag(1, 0, 1, master);
    EXPECT_EQ(follower->master(), master);
    setPointer(hid().trackedX, hid().trackedY + 2.0);
    master->applyDrag(false, false, false);
    follower->applyDrag(false, false, false);
    pump();
    EXPECT_NEAR(lvl()[0], 0.1, 1e-9);
    EXPECT_NEAR(audioGroup("audio.grp", 0)[0], 0.2, 1e-9);
    CObject::releaseTree(master);
    EXPECT_FALSE(follower->isDragActive());
    EXPECT_EQ(follower->master(), nullptr);
    move(follower, 5.0); // nothing: the drag ended
    pump();
    EXPECT_NEAR(audioGroup("audio.grp", 0)[0], 0.2, 1e-9);
}

} // namespace
} // namespace cui_param_controller_test
} // namespace brm::cstest
