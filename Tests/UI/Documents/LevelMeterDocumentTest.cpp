// The editor document's level meters, made in the started product library
// on the off-screen window system: the main window template holds the
// hidden base "io-diff.level-meter" (its listener off the document's
// exchange, since no view shows the difference, its sums "-inf" until data
// arrive) and the output
// meter "main-container.level-meter"; the run-time template
// "graph-level-meters" holds the six per-band meters.
#include "App/AppStartup.h"
#include "Core/Application/Application.h"
#include "Core/Application/CApplication.h"
#include "Core/StreamTestHelpers.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Graphs/CRuler.h"
#include "UI/Params/CValueList.h"
#include "UI/Meters/CLevelMeter.h"
#include "UI/Meters/CLevelMeterBase.h"
#include "UI/Meters/CLevelMeterListener.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CVizExchange.h"

#include "../ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brm::level_meter_document_test {
namespace {

using Lines = std::vector<std::string>;
using test::takeLines;
using test::text;

// Each test gets its own started library and a freshly loaded editor document; the main window is
// not part of it, so the test bodies make it under "ui". The order matters: the window system is
// set before the library starts, the document is loaded after that, and TearDown undoes the steps
// in reverse.
class LevelMeterDocumentTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    // The cast is unchecked, so it relies on the name "offscreen" giving this type.
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));

    void SetUp() override {
        platform::setWindowSystem(&windows);
        // A fatal assertion inside a helper only leaves the helper. The wrapper makes SetUp stop
        // as well, so no document is loaded into a library that did not start.
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-meter-doc-XXXXXX"));
        CError e = library.loadEditorDocument(editor);
        // The message is evaluated only when the assertion fails, so moving the error away and
        // taking its first line happens only when there is one.
        ASSERT_EQ(e, nullptr) << takeLines(std::move(e)).front();
        platform::Dispatcher::current().pump();
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped early, and then the editor is still null. The tree
        // has to go before the library that made its objects stops.
        if (editor)
            CObject::releaseTree(editor);
        library.stop();
        platform::setWindowSystem(nullptr);
    }
};

// Follows one listener through three states: off the exchange, on it after setListening, and off
// it again once the window is released. The record in between is made by hand, so no audio has to
// run.
TEST_F(LevelMeterDocumentTest, TheMainWindowHoldsTheInputOutputDifference) {
    CObject* ui = editor->resolvePath("ui");
    ASSERT_NE(ui, nullptr);
    CObject* made = nullptr;
    // Comparing the error as a list of lines makes a failure print the messages themselves; an
    // empty list means the template was built without error.
    ASSERT_EQ(takeLines(ui->createChild(made, CString("main-window"), CString("main"), false)), Lines{});
    auto* base = dynamic_cast<CLevelMeterBase*>(editor->resolvePath("ui.main.io-diff.level-meter"));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->acceptSingleBand, -1);
    EXPECT_EQ(base->comboMode, CLevelMeterListenerOwner::kSum);
    EXPECT_EQ(text(base->outFormat()), "%0.1f");
    EXPECT_EQ(text(base->getAttr("sum-value")), "-inf");
    ASSERT_EQ(base->listeners.count(), 1);
    CLevelMeterListener* listener = base->listeners[0];
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(text(listener->vizName()), "plugin.modMain.modMeterIODiff");
    EXPECT_EQ(listener->initBandCount(), 1);
    EXPECT_EQ(listener->bandCount(), 1);
    EXPECT_EQ(listener->inactiveTimeout(), 0.25);
    EXPECT_NE(listener->updateTimer(), nullptr);
    // Nothing shows the difference: the listener stays off the exchange, so
    // the audio side does not run its meter, until an owner asks for it.
    EXPECT_FALSE(listener->isListening());
    EXPECT_FALSE(listener->isRegistered());
    auto* exchange = dynamic_cast<CVizExchange*>(editor->resolvePath("ui.viz-exchange"));
    ASSERT_NE(exchange, nullptr);
    EXPECT_EQ(exchange->listeners().find(CString("plugin.modMain.modMeterIODiff")), nullptr);
    // No pump follows, so the registration has to happen within this call.
    listener->setListening(true);
    EXPECT_TRUE(listener->isRegistered());
    EXPECT_NE(exchange->listeners().find(CString("plugin.modMain.modMeterIODiff")), nullptr);

    // A record through the listener reaches the sums and the list beside
    // the base.
    CAudioVizDataMeter record;
    // As decibels, 20·log10(0.5) is about -6.02, which "%0.1f" turns into "-6.0"; 1.0 gives 0 and
    // so "0.0". The first value ends up in the sum, the second in the peak.
    record.value1 = 0.5;
    record.value2 = 1.0;
    // Calls the listener directly instead of sending through the exchange, so the results can be
    // read on the next line.
    listener->onVizRecord(CString("plugin.modMain.modMeterIODiff"), record);
    EXPECT_EQ(text(base->getAttr("sum-value")), "-6.0");
    EXPECT_EQ(text(base->getAttr("sum-peak")), "0.0");
    auto* list = dynamic_cast<CValueList*>(editor->resolvePath("ui.main.io-diff.value-list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->values().count(), 1);
    EXPECT_EQ(text(*list->values()[0]), "-6.0");

    // Frees the base, its listener and the list, so none of those pointers may be used below. The
    // name must leave the exchange with them, or the exchange would keep an entry for a dead
    // listener.
    CObject::releaseTree(made);
    EXPECT_EQ(exchange->listeners().find(CString("plugin.modMain.modMeterIODiff")), nullptr);
}

/// What a document meter is configured with.
struct MeterSetup {
    const char* path;
    // A borrowed pointer: the string behind it has to outlive the setup.
    const char* viz;
    int32_t bands;
    double yellow, red;
    // The setups are filled by position, so two swapped flags still compile; keep this order in
    // step with the tables below.
    bool multiband, zerobase, mirrored, minimal, raw, rulerUpdate;
};

// A fatal assertion here leaves only this helper, and the caller goes on with its next meter; the
// trace adds the path to each failure. The exchange must really be a CVizExchange, because the
// cast at the end is unchecked.
void expectMeter(CObject* editor, CObject* exchange, const MeterSetup& s) {
    SCOPED_TRACE(s.path);
    auto* m = dynamic_cast<CLevelMeter*>(editor->resolvePath(CString(s.path)));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->isVertical());
    EXPECT_EQ(text(m->getAttr("lamp-size")), "4");
    EXPECT_EQ(text(m->getAttr("color")), "LevelMeter");
    EXPECT_FALSE(m->isFlat());        // "ui-flat-meters" is off by default
    EXPECT_FALSE(m->isDensityMode()); // and so is "is-meter-density-mode"
    // Exact comparison works because limits such as 0.75 and -0.25 have exact binary forms.
    EXPECT_EQ(m->zoneYellow(), s.yellow);
    EXPECT_EQ(m->zoneRed(), s.red);
    EXPECT_EQ(m->isMultibandDisplay(), s.multiband);
    EXPECT_EQ(m->isZerobase(), s.zerobase);
    EXPECT_EQ(m->isRawData(), s.raw);
    // Any text other than "true", an empty one included, counts as false.
    EXPECT_EQ(text(m->getAttr("is-mirrored-zones")) == "true", s.mirrored);
    EXPECT_EQ(text(m->getAttr("is-minimal")) == "true", s.minimal);
    EXPECT_EQ(text(m->getAttr("is-update-ruler-scale")) == "true", s.rulerUpdate);
    EXPECT_TRUE(m->isScaleValid());
    // Expected of each meter, although only the output meter is set to update the ruler's scale.
    EXPECT_NE(m->rulerScaleLink().getOrNull(), nullptr);
    EXPECT_NE(m->uiParamPeakTime(), nullptr);
    EXPECT_EQ(text(m->uiParamPeakTime()->getAttr("name")), "ui-param-peaktime");
    ASSERT_EQ(m->listeners.count(), 1);
    CLevelMeterListener* listener = m->listeners[0];
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(text(listener->vizName()), s.viz);
    EXPECT_EQ(listener->initBandCount(), s.bands);
    EXPECT_EQ(listener->inactiveTimeout(), 0.25);
    EXPECT_TRUE(listener->isRegistered());
    // Two meters can share one name, so this entry alone does not prove that this meter's listener
    // is in; the isRegistered check above does.
    EXPECT_NE(static_cast<CVizExchange*>(exchange)->listeners().find(CString(s.viz)), nullptr);
}

// The main window comes first because the graph template is made as its child, which gives the
// paths under "ui.main.graph".
TEST_F(LevelMeterDocumentTest, TheDocumentHoldsTheSevenMeters) {
    CObject* ui = editor->resolvePath("ui");
    ASSERT_NE(ui, nullptr);
    CObject* exchange = editor->resolvePath("ui.viz-exchange");
    ASSERT_NE(exchange, nullptr);
    CObject* main = nullptr;
    ASSERT_EQ(takeLines(ui->createChild(main, CString("main-window"), CString("main"), false)), Lines{});
    expectMeter(editor, exchange,
                {"ui.main.main-container.level-meter", "plugin.modMain.modMeterOut", 1, -12, 0, false, false, false,
                 false, false, true});
    auto* output = dynamic_cast<CLevelMeter*>(editor->resolvePath("ui.main.main-container.level-meter"));
    ASSERT_NE(output, nullptr);
    EXPECT_NE(output->rulerChannelsLink().getOrNull(), nullptr);
    EXPECT_EQ(output->scaleMin(), -66.0);
    // With -66 as the lower end, a range of 72 puts the upper end at 6, above the red limit of 0.
    EXPECT_EQ(output->scaleRange(), 72.0);

    CObject* graph = nullptr;
    ASSERT_EQ(takeLines(main->createChild(graph, CString("graph-level-meters"), CString("graph"), false)), Lines{});
    const std::string band = "plugin.modMain.modMorvelance.modMorvBand.mod.";
    // These must be named variables: the table keeps their c_str() pointers, which would dangle if
    // taken from temporaries.
    const std::string in = band + "modMeterIn", out = band + "modMeterOut", gr = band + "modMeterGR",
                      bal = band + "modMeterBal", corr = band + "modMeterCorr";
    // "meter-out" and "meter-out-sum" listen to the same name and differ only in the minimal flag.
    // For "meter-corr" the yellow limit lies above the red one, since its scale runs downwards.
    const MeterSetup meters[] = {
        {"ui.main.graph.meter-in", in.c_str(), 32, -12, 0, true, false, false, false, false, false},
        {"ui.main.graph.meter-out", out.c_str(), 32, -12, 0, true, false, false, false, false, false},
        {"ui.main.graph.meter-gr", gr.c_str(), 32, 1, 9, true, false, false, false, false, false},
        {"ui.main.graph.meter-bal", bal.c_str(), 32, 12, 18, true, true, true, false, false, false},
        {"ui.main.graph.meter-corr", corr.c_str(), 32, 0.75, -0.25, true, false, false, false, true, false},
        {"ui.main.graph.meter-out-sum", out.c_str(), 32, -12, 0, true, false, false, true, false, false},
    };
    for (const MeterSetup& s : meters)
        expectMeter(editor, exchange, s);
    auto* corrMeter = dynamic_cast<CLevelMeter*>(editor->resolvePath("ui.main.graph.meter-corr"));
    ASSERT_NE(corrMeter, nullptr);
    // A negative range means the scale falls along the meter. With zero at 0.5, the start is 1 and
    // the end -1: 1 + 0.5 · (-2) = 0.
    EXPECT_EQ(corrMeter->scaleRange(), -2.0);
    EXPECT_EQ(corrMeter->zeroPosition(), 0.5);

    // The style switch and the local setting reach every meter.
    CObject* flat = editor->resolvePath("ui.global-data.ui-flat-meters");
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(takeLines(flat->setAttr("ui-flat-meters", "true", true)), Lines{});
    CObject* density = editor->resolvePath("ui.local-data.is-meter-density-mode");
    ASSERT_NE(density, nullptr);
    EXPECT_EQ(takeLines(density->setAttr("is-meter-density-mode", "true", true)), Lines{});
    // One meter from the main window and one from the run-time graph stand for the rest. Both were
    // checked as not flat and not in density mode above, so a true here comes from the two
    // switches.
    for (const char* path : {"ui.main.main-container.level-meter", "ui.main.graph.meter-bal"}) {
        auto* m = dynamic_cast<CLevelMeter*>(editor->resolvePath(CString(path)));
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->isFlat()) << path;
        EXPECT_TRUE(m->isDensityMode()) << path;
    }
    // The graph is a child of this window and goes with it, so it is not released separately.
    CObject::releaseTree(main);
}

} // namespace
} // namespace brm::level_meter_document_test
