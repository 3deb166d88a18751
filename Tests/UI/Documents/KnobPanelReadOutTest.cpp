// The value fields under the knobs of the shipped editor's knob panel, in
// the main window on the Offscreen window system, joined to a running
// plug-in core: each shows its parameter's text, and a click on one opens
// the in-place edit box, whose typed value and Enter reach the parameter
// and the host.
#include "Audio/Plugin/CAudioWrapper.h"
#include "Core/Application/CApplication.h"
#include "Core/Objects/CAttrList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/NativeWindow.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "UI/Area/CViewArea.h"
#include "UI/Controls/CReadOut.h"
#include "UI/View/CView.h"
#include "UI/Window/CWindowProc.h"
#include "UI/Window/CWindowRenderer.h"

#include "../HostedMainWindow.h"
#include "../LiveEditorSupport.h"
#include "../ProductLibraryFixture.h"
#include "../ViewAreaLayoutTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace brm::knob_panel_read_out_test {
namespace {

using test::narrow;

using test::RecordingCore;

constexpr int32_t kHostX = 100;
constexpr int32_t kHostY = 100;

class KnobPanelReadOutTest : public ::testing::Test {
protected:
    CDebugLogCollector log;
    test::ProductLibrary library;
    std::unique_ptr<RecordingCore> core;
    CObject* pluginRoot = nullptr;
    CObject* editor = nullptr;
    CView* main = nullptr;
    CWindowRenderer* mainWindow = nullptr;
    platform::OffscreenWindowSystem& windows =
        static_cast<platform::OffscreenWindowSystem&>(platform::namedWindowSystem("offscreen"));

    void SetUp() override {
        platform::setWindowSystem(&windows);
        ASSERT_NO_FATAL_FAILURE(library.start(log, "/tmp/brm-knob-readout-XXXXXX"));
        core = std::make_unique<RecordingCore>();
        ASSERT_NO_FATAL_FAILURE(test::joinEditorToCore(*core, pluginRoot, editor));
        ASSERT_NO_FATAL_FAILURE(test::openMainWindowInHost(windows, editor, kHostX, kHostY, main, mainWindow));
        idle(100);
    }
    void TearDown() override {
        if (editor)
            CObject::releaseTree(editor);
        platform::Dispatcher::current().pump();
        core.reset();
        library.stop();
        platform::setWindowSystem(nullptr);
    }

    /// The host's idle for about `ms` milliseconds.
    void idle(int ms) { test::hostIdle(windows, mainWindow, ms); }

    CReadOut* field(const char* knob) {
        return dynamic_cast<CReadOut*>(
            main->resolvePath(CString((std::string(".graph-area.knob-panel.") + knob + ".knob.readout").c_str())));
    }
    static std::string title(CObject* o) { return narrow(o->getAttr(CString("title"))); }
};

TEST_F(KnobPanelReadOutTest, TheFieldsShowTheirTextsAndATypedValueReachesTheHost) {
    // The defaults of the shared document: both slopes 4.5 (a plain number
    // with two decimals), the output gain 0 dB (one decimal; the unit is no
    // part of the text).
    const std::pair<const char*, const char*> cases[] = {{"slope", "4.50"}, {"slopeout", "4.50"}, {"outgain", "0.0"}};
    for (const auto& [knob, shown] : cases) {
        SCOPED_TRACE(knob);
        CReadOut* f = field(knob);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(f->uiParam(), nullptr);
        EXPECT_FALSE(f->isDisabled()) << "the field follows a live parameter";
        EXPECT_EQ(title(f), shown);
    }

    // A single click on the output gain's field opens the edit box.
    CReadOut* f = field("outgain");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->area(), nullptr);
    const CAreaRect& r = f->area()->totalRect();
    ASSERT_GT(r.width, 0.0);
    const int32_t x = kHostX + int32_t(r.x + r.width / 2), y = kHostY + int32_t(r.y + r.height / 2);
    windows.movePointer(x, y);
    idle(20);
    windows.pressButton(platform::MouseButton::Left);
    windows.releaseButton(platform::MouseButton::Left);
    idle(100);
    ASSERT_FALSE(f->editBoxPath().isEmpty()) << "a single click opens the edit box";
    CObject* box = f->resolvePath(f->editBoxPath());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(title(box->resolvePath(".readout")), "0.0") << "the box starts with the shown text";

    // "10" replaces the selected text; Enter takes it over. The output gain
    // runs from -12 to 12 dB on a logarithmic scale of the linear factor,
    // that is evenly in decibels: 10 dB is (10 + 12) / 24 of the range.
    core->automated.clear();
    for (char16_t c : std::u16string(u"10")) {
        const char16_t text[2] = {c, 0};
        windows.pressKey(uint32_t(c), text);
        windows.releaseKey(uint32_t(c), text);
        idle(10);
    }
    windows.pressKey(platform::kKeyEnter, u"\r");
    windows.releaseKey(platform::kKeyEnter, u"\r");
    idle(100);

    EXPECT_TRUE(f->editBoxPath().isEmpty()) << "Enter closed the edit box";
    ASSERT_FALSE(core->automated.empty()) << "the host heard of the change";
    EXPECT_EQ(core->automated.back().first, 7u) << "the output gain of group 1";
    EXPECT_NEAR(core->automated.back().second, 22.0 / 24.0, 1e-6);
    EXPECT_EQ(title(f), "10.0") << "the field shows the new value";
}

} // namespace
} // namespace brm::knob_panel_read_out_test
