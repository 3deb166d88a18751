// The control surface's own attributes and commands: redraw and layout on
// the three switches, the update timer's life cycle, "update-timer",
// "copy-group" (targets the client has), "reset" as one undo step, point
// stepping, "min-max-update" and "toggle-freeform-drawing" without layers.
#include "UI/ControlSurface/CControlSurface.h"

#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"

#include "ControlSurfaceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brm::cstest {
namespace c_control_surface_commands_test {
namespace {

using PointRef = CControlSurfaceStructs::PointRef;

// Drives a control surface through its attributes and named events, then checks the redraw flags,
// update queue, parameters, undo entries and log lines that result. The tests share one shape:
// state is prepared by writing records and parameters directly, the traces this leaves are
// drained, an event is run and its own traces are compared. That order matters, because undrained
// commands or log lines would count towards the next check. The struct holds member pointers:
// named through a derived class they may reach protected members, yet they apply to a surface that
// is not an Access itself.
struct Access : CControlSurface {
    static constexpr auto selection = &Access::m_selection;
    static constexpr auto simpleXy = &Access::m_isSimpleXyParamMode;
};

class ControlSurfaceCommandsTest : public ControlSurfaceLayeredTree {
protected:
    /// How often the surface's layout node waits in its graph's update
    /// list.
    static int queuedUpdates(CControlSurface* s) {
        const CAreaList* list = s->area()->graph()->pendingUpdateList();
        int n = 0;
        // The list may be null when nothing is pending; the loop condition then ends at once and
        // the count stays 0.
        for (int32_t i = 0; list && i < list->count(); ++i)
            n += (*list)[i] == s->area() ? 1 : 0;
        return n;
    }
    // Taking the list detaches it from the graph and the reset discards it, so the next count
    // starts from zero.
    static void dropQueuedUpdates(CControlSurface* s) { s->area()->graph()->takePendingUpdateList().reset(); }

    // Passes the arguments as text attributes. The returned lines are those of the event itself,
    // taken before the pump; the pump then delivers what the event queued, so callers can check
    // the final state straight away.
    Lines command(CObject* s, const char* event, const Attrs& args = {}) {
        CAttrList list;
        for (const auto& [k, v] : args)
            list.setText(CString(k.c_str()), CString(v.c_str()));
        Lines out = takeLines(s->runEvent(CString(event), &list));
        pump();
        return out;
    }
    /// Commands sent since the last call, without the parameter updates
    /// the audio side echoes.
    Lines sent() {
        Lines out;
        for (const std::string& c : takeCommands())
            if (c != "listen-param" && c != "unlisten-param")
                out.push_back(c);
        return out;
    }
};

// --- Attributes ----------------------------------------------------------------------------------

TEST_F(ControlSurfaceCommandsTest, TheSwitchesRedrawOrRelayoutAsEachNeeds) {
    TestSurface* s = surface();
    ASSERT_NE(s, nullptr);
    const auto set = [&](const char* name, const char* value) {
        EXPECT_EQ(takeLines(s->setAttr(CString(name), CString(value), true)), Lines{}) << name;
    };
    set("is-crosshair-shown", "false");
    // The first call puts the switch in a known state whatever its default was. Only after this
    // clear can a pending redraw be blamed on the repeated "false".
    s->clearPendingRedraw();
    set("is-crosshair-shown", "false");
    EXPECT_FALSE(s->isFullRedrawPending()) << "unchanged crosshair: no redraw";
    set("is-crosshair-shown", "true");
    EXPECT_TRUE(s->isFullRedrawPending());
    EXPECT_TRUE(s->isCrosshairShown());

    // The value written next is the one the surface already has, so the redraw cannot come from a
    // change.
    s->clearPendingRedraw();
    set("ui-style-shadow-hidden", s->uiStyleShadowHidden() ? "true" : "false");
    EXPECT_TRUE(s->isFullRedrawPending()) << "the shadow switch redraws always";
    set("ui-style-shadow-hidden", "abc");
    EXPECT_FALSE(s->uiStyleShadowHidden()) << "no bool: false";

    dropQueuedUpdates(s);
    s->clearPendingRedraw();
    set("is-slider-mode", "true");
    EXPECT_TRUE(s->isSliderMode());
    EXPECT_EQ(queuedUpdates(s), 1);
    set("is-slider-mode", "true");
    EXPECT_EQ(queuedUpdates(s), 1) << "the same value queues nothing more";
    // A count of 1 after a repeated value could also mean that the list merges duplicates. With
    // the list emptied first, a count of 0 shows that an unchanged value does not ask for a layout
    // at all.
    dropQueuedUpdates(s);
    set("is-slider-mode", "true");
    EXPECT_EQ(queuedUpdates(s), 0);
    set("is-slider-mode", "false");
    EXPECT_EQ(queuedUpdates(s), 1);
}

TEST_F(ControlSurfaceCommandsTest, TheUpdateTimerIsMadeRetunedAndReleased) {
    TestSurface* s = surface();
    ASSERT_NE(s, nullptr);
    CTimer* timer = s->updateTimer();
    ASSERT_NE(timer, nullptr) << "the document's 15";
    EXPECT_EQ(text(timer->fullName()), text(s->fullName()) + ".update-timer");

    ASSERT_EQ(takeLines(s->setAttr(CString("update-fps"), CString("40"), true)), Lines{});
    EXPECT_EQ(s->updateTimer(), timer) << "the same child";
    EXPECT_EQ(timer->getIntAttr(CString("fps")), 40);

    // Only the first pass finds a timer to release. The two that follow start without one and so
    // show that a negative rate or a text that is no number does not create one either.
    for (const char* none : {"0", "-3", "abc"}) {
        ASSERT_EQ(takeLines(s->setAttr(CString("update-fps"), CString(none), true)), Lines{}) << none;
        EXPECT_EQ(s->updateTimer(), nullptr) << none;
    }
    ASSERT_EQ(takeLines(s->setAttr(CString("update-fps"), CString("15"), true)), Lines{});
    ASSERT_NE(s->updateTimer(), nullptr);
    EXPECT_EQ(s->updateTimer()->getIntAttr(CString("fps")), 15);

    // A tag that makes nothing: the error with this file's trail, no timer.
    ASSERT_EQ(takeLines(s->setAttr(CString("update-fps"), CString("0"), true)), Lines{});
    // The timer must be gone before the tag changes: an existing child is only retuned, as checked
    // above, so the bad tag would not come into play.
    ASSERT_EQ(takeLines(s->setAttr(CString("timer-tag"), CString("test:no-such-tag"), true)), Lines{});
    const Lines error = takeLines(s->setAttr(CString("update-fps"), CString("5"), true));
    ASSERT_FALSE(error.empty());
    // One matching line is enough, and the prefix stops at the opening bracket so that the
    // position after it can change without breaking the test.
    bool trail = false;
    for (const std::string& line : error)
        trail = trail || line.rfind("Sources/UI/Controls/CControlSurfaceEvents(", 0) == 0;
    EXPECT_TRUE(trail) << testing::PrintToString(error);
    EXPECT_EQ(s->updateTimer(), nullptr);
}

// --- Commands ------------------------------------------------------------------------------------

TEST_F(ControlSurfaceCommandsTest, TheUpdateTimerTransfersPendingPointEdits) {
    TestSurface* s = layered();
    ASSERT_NE(s, nullptr);
    CUIParam* x = layerParam(s, "group1", "ui-param-x");
    CUIParam* count = layerParam(s, "group1", "ui-param-count");
    // Points are numbered from 0, so a count of 2 is what makes point 1 a live one.
    setPlainAt(count, 0, 2.0);
    // Writing the record does not touch the parameter. The mark below registers the edit, and the
    // check for 0.0 proves that it is still waiting when the command runs.
    s->layerAt(0)->getPoint(1)->x = 0.75;
    s->markPointChanged(PointRef{0, 1});
    EXPECT_EQ(plainAt(x, 1), 0.0);
    EXPECT_EQ(command(s, "update-timer"), Lines{});
    EXPECT_EQ(plainAt(x, 1), 0.75);
}

TEST_F(ControlSurfaceCommandsTest, CopyGroupCopiesEachLiveLayerIntoAGroupTheClientHas) {
    TestSurface* s = layered();
    ASSERT_NE(s, nullptr);
    ASSERT_GE(client->groupCount(), 3u) << "the test needs a third group";
    CUIParam* count = layerParam(s, "group1", "ui-param-count");
    // The source group is 0, and the command's text counts from 1. So "1" names the source itself
    // and copies nothing, while "3" means group index 2.
    ASSERT_EQ(count->group(), 0);
    setPlainAt(count, 0, 5.0);
    // Setting the count sends commands too; they are dropped here so that the first "nothing
    // copied" check sees only what the copy sent.
    takeCommands();
    struct Case {
        const char* text;
        int32_t group; // the group that receives the copy, -1 none
    };
    for (const Case& c :
         {Case{"1", -1}, Case{"0", -1}, Case{"-2", -1}, Case{"99", -1}, Case{"abc", -1}, Case{"", -1}, Case{"3", 2}}) {
        EXPECT_EQ(command(s, "copy-group", {{"text", c.text}}), Lines{}) << c.text;
        if (c.group < 0) {
            EXPECT_EQ(sent(), Lines{}) << c.text << ": nothing copied";
        } else {
            EXPECT_EQ(audioGroup("audio.lcount", c.group), (std::vector<double>{5.0})) << c.text;
        }
    }
    // Only the count, the first parameter the layer has, is copied.
    EXPECT_TRUE(audioGroup("audio.lx", 2).empty());
    // A layer that is not editable, or inactive, is not copied.
    for (int which = 0; which < 2; ++which) {
        // Each pass breaks one condition only: pass 0 is not editable but active, pass 1 is
        // editable but inactive.
        s->layerAt(0)->isEditable = which == 1;
        s->layerAt(0)->isInactive = which == 1;
        setPlainAt(count, 0, 7.0 + which);
        takeCommands();
        // Text "2" is group index 1, which the client has and which is not the source, so only the
        // layer's flag can prevent the copy.
        EXPECT_EQ(command(s, "copy-group", {{"text", "2"}}), Lines{});
        EXPECT_EQ(sent(), Lines{}) << which;
    }
}

TEST_F(ControlSurfaceCommandsTest, ResetIsOneUndoStepOverEveryLayerThatIsNotInactive) {
    TestSurface* s = layered();
    ASSERT_NE(s, nullptr);
    CUIParam* x = layerParam(s, "group1", "ui-param-x");
    CUIParam* count = layerParam(s, "group1", "ui-param-count");
    setPlainAt(x, 1, 0.5);
    setPlainAt(count, 0, 3.0);
    // Not editable: reset all the same.
    s->layerAt(0)->isEditable = false;
    history();
    // Drained last, after the parameter writes and the history call, so that the exact command
    // list below starts with the reset.
    takeCommands();
    EXPECT_EQ(command(s, "reset"), Lines{});
    // One create, the five bound slots of group1 reset under it (x, y,
    // bandwidth, filter mode, count), one submit.
    EXPECT_EQ(sent(), (Lines{"create-undo-data", "reset-param", "reset-param", "reset-param", "reset-param",
                             "reset-param", "submit-undo-data"}));
    EXPECT_EQ(plainAt(x, 1), 0.0);
    EXPECT_EQ(plainAt(count, 0), 0.0);
    const Lines h = history();
    // Calling back() on an empty list is undefined, hence the fatal check before the newest entry
    // is read.
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h.back(), "Control surface reset");

    // As the EQ-curve selector sends it: title and group name the step.
    setPlainAt(x, 1, 0.5);
    takeCommands();
    EXPECT_EQ(command(s, "reset", {{"title", "Threshold"}, {"group", "0"}}), Lines{});
    // The "group" argument counts from 0 and is shown from 1, so "0" gives "(1)". This differs
    // from "copy-group", whose text counts from 1.
    EXPECT_EQ(history().back(), "Threshold (1) reset");
    EXPECT_EQ(plainAt(x, 1), 0.0);

    // An inactive layer is left alone; the step is still opened and closed.
    s->layerAt(0)->isInactive = true;
    setPlainAt(x, 1, 0.5);
    takeCommands();
    EXPECT_EQ(command(s, "reset", {{"title", "Gain"}, {"group", "abc"}}), Lines{});
    EXPECT_EQ(sent(), (Lines{"create-undo-data", "submit-undo-data"}));
    EXPECT_EQ(plainAt(x, 1), 0.5);
}

// The client path names no object, so there is nothing to hold one common undo step open. The five
// resets then send 5 × 3 = 15 commands, against 7 when a client brackets them.
TEST_F(ControlSurfaceCommandsTest, ResetWithoutAClientGivesEachResetItsOwnEntry) {
    TestSurface* s = layered({{"interface-client", "ui.no-client"}});
    ASSERT_NE(s, nullptr);
    takeLog();
    CUIParam* x = layerParam(s, "group1", "ui-param-x");
    setPlainAt(x, 1, 0.5);
    takeCommands();
    EXPECT_EQ(command(s, "reset", {{"title", "Threshold"}, {"group", "1"}}), Lines{});
    // The five bound slots of group1, each reset in an entry of its own.
    Lines each;
    for (int i = 0; i < 5; ++i)
        each.insert(each.end(), {"create-undo-data", "reset-param", "submit-undo-data"});
    EXPECT_EQ(sent(), each);
    EXPECT_EQ(plainAt(x, 1), 0.0);
}

TEST_F(ControlSurfaceCommandsTest, SteppingNeedsLayersAndAnOrdinarySurface) {
    TestSurface* s = surface();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(command(s, "sel-next"), Lines{});
    EXPECT_EQ(command(s, "sel-prev"), Lines{});
    EXPECT_EQ(s->selection().count(), 0) << "no layers";

    ASSERT_EQ(s->addLayer(CString("a")), 0);
    s->layerAt(0)->pointCount = 2;
    // The layer now has two points, so the flag is the only thing left that can stop the step.
    s->*Access::simpleXy = true;
    EXPECT_EQ(command(s, "sel-next"), Lines{});
    EXPECT_EQ(s->selection().count(), 0) << "simple-xy";
    s->*Access::simpleXy = false;
    EXPECT_EQ(command(s, "sel-prev"), Lines{});
    ASSERT_EQ(s->selection().count(), 1);
    // With nothing selected, stepping backwards lands on the first point, not on the last of the
    // two.
    EXPECT_EQ(s->selection()[0], (PointRef{0, 0}));
}

TEST_F(ControlSurfaceCommandsTest, FreeformToggleSwitchesTheActiveLayerAndNeedsOne) {
    TestSurface* s = surface();
    ASSERT_NE(s, nullptr);
    // Without a layer the command must neither report an error nor create one; the argument has no
    // bearing on this.
    EXPECT_EQ(command(s, "toggle-freeform-drawing", {{"anything", "1"}}), Lines{});
    EXPECT_EQ(s->layers().count(), 0);

    // The active layer (0) with an envelope (its element count is the point
    // count in simple-xy mode) and a freehand switch.
    s->*Access::simpleXy = true;
    ASSERT_EQ(s->addLayer(CString("a")), 0);
    CObject* owner = add(ui, "owner", "test:direct-owner");
    CControlSurfaceStructs::LayerRecord* layer = s->layerAt(0);
    layer->uiParamXy = param(owner, "xy", {{"bridge", "ui.env-bridge"}, {"element", "0"}});
    CUIParam* freehand = param(owner, "freehand", {{"bridge", "ui.bands-bridge"}, {"element", "0"}});
    layer->uiParamFreeformDrawing = freehand;
    layer->isEditable = true;
    // The command carries no target value, so the outcome depends on the current state: the first
    // run turns drawing on, the second off. The layer's flag and the parameter must agree after
    // both.
    for (const bool on : {true, false}) {
        EXPECT_EQ(command(s, "toggle-freeform-drawing"), Lines{});
        EXPECT_EQ(layer->isFreeformDrawing, on);
        EXPECT_EQ(plainAt(freehand, 0), on ? 1.0 : 0.0);
    }
}

TEST_F(ControlSurfaceCommandsTest, AMinMaxUpdateReadsTheLayersOfThatAxisAgain) {
    TestSurface* s = surface();
    ASSERT_NE(s, nullptr);
    // Unknown senders: one log line each, the sender's text kept as data.
    for (const char* sender : {"ui.nothing", "ui.main.plain", "%s%n"}) {
        EXPECT_EQ(command(s, "min-max-update", {{"sender", sender}}), Lines{});
        EXPECT_EQ(takeLog(), Lines{"Unable to find min/max object: " + std::string(sender) + " // ui.main.surface"});
    }
    // A missing sender is treated as an empty name, which leaves two spaces in a row in the logged
    // line.
    EXPECT_EQ(command(s, "min-max-update"), Lines{});
    EXPECT_EQ(takeLog(), Lines{"Unable to find min/max object:  // ui.main.surface"});

    // A layer whose y follows a gain axis: -6 dB over -18 … 18 sits at 1/3,
    // over -12 … 12 at 1/4.
    test::registerWithRecord("test:cs-min-max", &CMinMax::create, &CMinMax::registerEvents);
    CAudioParamInfo g;
    floatInfo(g, "gain", "0", "-18", "18");
    defined("audio.gain", g);
    bridge("gain-bridge", "audio.gain");
    CObject* owner = add(ui, "owner", "test:direct-owner");
    CUIParam* gain = param(owner, "gain", {{"bridge", "ui.gain-bridge"}, {"element", "0"}});
    auto* axis =
        UIParamTree::make<CMinMax>(ui, "test:cs-min-max", "mm", {{"min", "-18"}, {"max", "18"}, {"scale-power", "1"}});
    auto* other = UIParamTree::make<CMinMax>(ui, "test:cs-min-max", "other",
                                             {{"min", "-18"}, {"max", "18"}, {"scale-power", "1"}});
    ASSERT_NE(axis, nullptr);
    ASSERT_EQ(s->addLayer(CString("a")), 0);
    CControlSurfaceStructs::LayerRecord* layer = s->layerAt(0);
    layer->uiParamY = gain;
    s->setLayerMinMaxY(0, axis);
    ASSERT_EQ(takeLines(s->setPointCount(0, 1)), Lines{});
    setPlainAt(gain, 0, -6.0);
    // Fills the point from the parameter under the old range: (-6 + 18) / 36 = 1/3. The later
    // result is compared with this starting point.
    ASSERT_EQ(takeLines(s->applyLayerUIParam(0, gain, 0, 0)), Lines{});
    ASSERT_NEAR(layer->points[0].y, 1.0 / 3.0, 1e-12);
    // Both axes get the new range, so an update from "other" that wrongly reached the layer would
    // have a changed range to work with.
    for (CMinMax* a : {axis, other}) {
        ASSERT_EQ(takeLines(a->setAttr(CString("min"), CString("-12"), true)), Lines{});
        ASSERT_EQ(takeLines(a->setAttr(CString("max"), CString("12"), true)), Lines{});
    }
    // A position outside 0 … 1 serves as a marker: it survives if the layer is not read again, and
    // any recalculation replaces it.
    layer->points[0].y = -1.0;
    EXPECT_EQ(command(s, "min-max-update", {{"sender", "ui.other"}}), Lines{});
    EXPECT_EQ(layer->points[0].y, -1.0) << "another axis";
    EXPECT_EQ(command(s, "min-max-update", {{"sender", "ui.mm"}}), Lines{});
    // The new range gives (-6 + 12) / 24 = 1/4, so a stale 1/3 would fail here.
    EXPECT_NEAR(layer->points[0].y, 0.25, 1e-12);
    // Both senders were found, so neither logs a line, not even the axis that no layer uses.
    EXPECT_EQ(takeLog(), Lines{});
}

} // namespace
} // namespace c_control_surface_commands_test
} // namespace brm::cstest
