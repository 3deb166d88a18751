// The editor document's hidden level meter base: the main window template,
// made in the started product library on the off-screen window system,
// holds "io-diff.level-meter" with its listener registered at the
// document's exchange and its sums published as "-inf" until data arrive.
#include "App/AppStartup.h"
#include "Core/Application.h"
#include "Core/CApplication.h"
#include "Core/CDebugLog.h"
#include "Core/CErrorList.h"
#include "Core/StreamTestHelpers.h"
#include "Platform/Dispatcher.h"
#include "Platform/OffscreenWindowSystem.h"
#include "UI/CLevelMeterBase.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CValueList.h"
#include "UI/CVizExchange.h"

#include "ProductLibraryFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brm {
namespace {

using Lines = std::vector<std::string>;
using test::takeLines;
using test::text;

// Each test gets its own started library and its own editor tree. The off-screen window system is
// set before the library starts and taken away only after it stops, so the tree is built and
// released with that system in place.
class LevelMeterDocumentTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    CObject* editor = nullptr;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));

    void SetUp() override {
        platform::setWindowSystem(&windows);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-meter-doc-XXXXXX"));
        CErrorList* e = CApplication::instance()->initRootObject(editor, CString("UserInterface.xml"));
        // The streamed part is evaluated only when the assertion fails, so front() is not reached
        // on the empty list that a null error would give.
        ASSERT_EQ(e, nullptr) << takeLines(e).front();
        platform::Dispatcher::current().pump();
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the tree may not exist
        // here. It has to go before the library that made it stops.
        if (editor)
            CObject::releaseTree(editor);
        library.stop();
        platform::setWindowSystem(nullptr);
    }
};

TEST_F(LevelMeterDocumentTest, TheMainWindowHoldsTheInputOutputDifference) {
    CObject* ui = editor->resolvePath("ui");
    ASSERT_NE(ui, nullptr);
    CObject* made = nullptr;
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
    EXPECT_TRUE(listener->isRegistered());
    auto* exchange = dynamic_cast<CVizExchange*>(editor->resolvePath("ui.viz-exchange"));
    ASSERT_NE(exchange, nullptr);
    EXPECT_NE(exchange->listeners().find(CString("plugin.modMain.modMeterIODiff")), nullptr);

    // A record through the listener reaches the sums and the list beside
    // the base.
    CAudioVizDataMeter record;
    // Decibels are 20 * log10(value): 0.5 gives -6.02, which "%0.1f" prints as "-6.0", and 1.0
    // gives "0.0". So value1 ends up in the sum and value2 in the peak.
    record.value1 = 0.5;
    record.value2 = 1.0;
    listener->onVizRecord(CString("plugin.modMain.modMeterIODiff"), record);
    EXPECT_EQ(text(base->getAttr("sum-value")), "-6.0");
    EXPECT_EQ(text(base->getAttr("sum-peak")), "0.0");
    auto* list = dynamic_cast<CValueList*>(editor->resolvePath("ui.main.io-diff.value-list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->values().count(), 1);
    EXPECT_EQ(text(*list->values()[0]), "-6.0");

    // Only the main window's subtree is released. The exchange hangs under "ui" beside it, so the
    // pointer is still valid and can show that the listener took itself off the exchange's list on
    // the way out.
    CObject::releaseTree(made);
    EXPECT_EQ(exchange->listeners().find(CString("plugin.modMain.modMeterIODiff")), nullptr);
}

} // namespace
} // namespace brm
