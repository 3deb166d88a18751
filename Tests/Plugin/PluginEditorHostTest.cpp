// The shipped editor of Morvelance.so in a host's window, through the dlopen
// host on the Offscreen window backend: opening as a child of the window the
// host made, idling until the picture is complete, closing and opening
// again; a drag of the resize handle that reaches the host's sizeWindow; a
// click on the A/B button; a knob drag and wheel steps reaching the host;
// closing with a pop-up open or while a drag holds the mouse, after which
// the library unloads; and open / close cycles while the audio thread processes. Input is injected through
// the plug-in's private input request (EditorInputRequest.h).
#include "EditorHostSupport.h"
#include "PluginTestSupport.h"

#include "Support/BlockPacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <thread>

namespace brm::vsthost {
namespace plugin_editor_host_test {
namespace {

constexpr int32_t kHostX = 300;
constexpr int32_t kHostY = 200;

class OffscreenEditorTest : public PluginHostTest {
protected:
    void SetUp() override {
        ::setenv("BRM_WINDOW_BACKEND", "offscreen", 1);
        ASSERT_NO_FATAL_FAILURE(PluginHostTest::SetUp());
        instance = create();
        ASSERT_NE(instance, nullptr);
        instance->dispatch(vst::effOpen);
        editor = std::make_unique<EditorDriver>(*instance);
        host = editor->hostWindow(kHostX, kHostY, 1200, 900);
        ASSERT_NE(host, 0u) << "the Offscreen backend answers the input request";
    }
    void TearDown() override {
        if (instance) {
            instance->dispatch(vst::effEditClose);
            instance->close();
        }
        editor.reset();
        instance.reset();
    }

    bool open() { return instance->dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(host)) == 1; }
    /// Screen point of a point of the main window.
    void moveTo(int32_t x, int32_t y) { ASSERT_TRUE(editor->move(kHostX + x, kHostY + y)); }
    void clickAt(int32_t x, int32_t y) {
        ASSERT_NO_FATAL_FAILURE(moveTo(x, y));
        editor->idle();
        ASSERT_TRUE(editor->button(true));
        ASSERT_TRUE(editor->button(false));
        editor->idle();
    }
    /// Nothing of the editor is left in the window layer.
    void expectNothingLeft() {
        const EditorInputRequest s = editor->state();
        ASSERT_TRUE(editor->answered());
        EXPECT_EQ(s.mainWindow, 0u);
        EXPECT_EQ(s.windowCount, 0) << "a window stayed behind";
        EXPECT_EQ(s.capture, 0u) << "the mouse stayed captured";
        EXPECT_EQ(s.keyTarget, 0u) << "the keys stayed taken";
        EXPECT_EQ(s.cursorCounter, 0) << "the cursor stayed hidden";
    }

    std::unique_ptr<VstInstance> instance;
    std::unique_ptr<EditorDriver> editor;
    uint64_t host = 0;
};

TEST_F(OffscreenEditorTest, TheEditorOpensInTheHostsWindowClosesAndOpensAgain) {
    EXPECT_EQ(instance->effect()->flags, 0x1031);
    vst::ERect* rect = nullptr;
    ASSERT_EQ(instance->dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 770);
    EXPECT_EQ(rect->bottom, 690);

    uint64_t first = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(open());
        EditorInputRequest s = editor->state();
        ASSERT_NE(s.mainWindow, 0u);
        EXPECT_NE(s.mainWindow, first) << "a fresh editor each time";
        first = s.mainWindow;
        EXPECT_EQ(s.mainParent, host);
        EXPECT_EQ(s.mainIsChild, 1);
        EXPECT_EQ(s.mainX, 0);
        EXPECT_EQ(s.mainY, 0);
        EXPECT_EQ(s.mainWidth, 770);
        EXPECT_EQ(s.mainHeight, 690);
        // A second open while open changes nothing.
        EXPECT_EQ(instance->dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(host)), 0);
        EXPECT_EQ(editor->state().mainWindow, first);

        ASSERT_TRUE(editor->idleUntilDrawn());
        int32_t width = 0, height = 0;
        const std::vector<uint8_t> pixels = editor->picture(width, height);
        EXPECT_EQ(width, 770);
        EXPECT_EQ(height, 690);
        EXPECT_FALSE(pixels.empty());
        instance->dispatch(vst::effEditClose);
        ASSERT_NO_FATAL_FAILURE(expectNothingLeft());
    }
}

TEST_F(OffscreenEditorTest, DraggingTheResizeHandleResizesTheEditorAndTellsTheHost) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(editor->idleUntilDrawn());
    const EditorDriver::Box handle = editor->view(kResizeHandlePath);
    ASSERT_GT(handle.width, 0) << "the resize handle is laid out";
    EXPECT_GE(handle.x + handle.width, 760);
    EXPECT_GE(handle.y + handle.height, 680);

    const int32_t x = handle.centerX(), y = handle.centerY();
    ASSERT_NO_FATAL_FAILURE(moveTo(x, y));
    editor->idle();
    ASSERT_TRUE(editor->button(true));
    editor->idle();
    for (int step = 1; step <= 4; ++step) {
        ASSERT_NO_FATAL_FAILURE(moveTo(x + 15 * step, y + 10 * step));
        editor->idleFor(20);
    }
    editor->idleFor(200); // the resizer applies the size on its timer
    ASSERT_TRUE(editor->button(false));
    editor->idleFor(150);

    EXPECT_GE(instance->counters().sizeWindow.load(), 1);
    EXPECT_EQ(instance->counters().lastWidth.load(), 830);
    EXPECT_EQ(instance->counters().lastHeight.load(), 730);
    vst::ERect* rect = nullptr;
    ASSERT_EQ(instance->dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right, 830);
    EXPECT_EQ(rect->bottom, 730);
    EditorInputRequest s = editor->state();
    EXPECT_EQ(s.mainWidth, 830);
    EXPECT_EQ(s.mainHeight, 730);
    ASSERT_TRUE(editor->idleUntilDrawn());
    int32_t width = 0, height = 0;
    editor->picture(width, height);
    EXPECT_EQ(width, 830);
    EXPECT_EQ(height, 730);

    // The size is the plug-in's: the next editor opens at it.
    instance->dispatch(vst::effEditClose);
    ASSERT_NO_FATAL_FAILURE(expectNothingLeft());
    ASSERT_TRUE(open());
    s = editor->state();
    EXPECT_EQ(s.mainWidth, 830);
    EXPECT_EQ(s.mainHeight, 730);
}

TEST_F(OffscreenEditorTest, ClicksOnTheABButtonSwitchBetweenTheTwoSettings) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(editor->idleUntilDrawn());
    const EditorDriver::Box ab = editor->view(kABButtonPath);
    ASSERT_GT(ab.width, 0);
    ASSERT_TRUE(ab.visible);
    // Clicks apart in time and place, so that none is a double click.
    int32_t side = -6;
    auto click = [&] {
        editor->idleFor(550);
        ASSERT_NO_FATAL_FAILURE(clickAt(ab.centerX() + side, ab.centerY()));
        side = -side;
        editor->idleFor(50);
    };
    // The first switch makes B a copy of A; the host then moves the output
    // gain of group 1 (parameter 7) in B only.
    vst::AEffect* e = instance->effect();
    const float inA = e->getParameter(e, 7);
    const float inB = inA > 0.5f ? 0.25f : 0.75f;
    ASSERT_NO_FATAL_FAILURE(click());
    EXPECT_NEAR(e->getParameter(e, 7), inA, 1e-6);
    e->setParameter(e, 7, inB);
    ASSERT_NO_FATAL_FAILURE(click());
    EXPECT_NEAR(e->getParameter(e, 7), inA, 1e-6) << "A is active";
    ASSERT_NO_FATAL_FAILURE(click());
    EXPECT_NEAR(e->getParameter(e, 7), inB, 1e-6) << "B is active";
}

TEST_F(OffscreenEditorTest, AKnobDragReachesTheHostAsOneGesture) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(editor->idleUntilDrawn());
    const EditorDriver::Box knob = editor->view(kOutGainKnobPath);
    ASSERT_GT(knob.width, 0) << "the output gain knob is laid out";
    ASSERT_TRUE(knob.visible);
    vst::AEffect* e = instance->effect();
    const float before = e->getParameter(e, kOutGainParam);
    instance->clearEdits();

    ASSERT_NO_FATAL_FAILURE(moveTo(knob.centerX(), knob.centerY()));
    editor->idle();
    ASSERT_TRUE(editor->button(true));
    editor->idle();
    for (int step = 1; step <= 6; ++step) {
        ASSERT_NO_FATAL_FAILURE(moveTo(knob.centerX(), knob.centerY() - 8 * step));
        editor->idleFor(20);
        if (step == 1) {
            EXPECT_LT(editor->state().cursorCounter, 0) << "the drag hides the cursor";
        }
    }
    ASSERT_TRUE(editor->button(false));
    editor->idleFor(50);
    EXPECT_EQ(editor->state().cursorCounter, 0) << "the cursor is back";
    EXPECT_EQ(editor->state().capture, 0u);

    const float after = e->getParameter(e, kOutGainParam);
    EXPECT_GT(after, before) << "an upward drag raises the gain";
    const std::vector<VstInstance::Edit> edits = instance->edits();
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front().opcode, vst::audioMasterBeginEdit);
    EXPECT_EQ(edits.front().index, kOutGainParam);
    EXPECT_EQ(edits.back().opcode, vst::audioMasterEndEdit);
    EXPECT_EQ(edits.back().index, kOutGainParam);
    int automations = 0;
    for (size_t i = 1; i + 1 < edits.size(); ++i) {
        EXPECT_EQ(edits[i].opcode, vst::audioMasterAutomate) << i;
        EXPECT_EQ(edits[i].index, kOutGainParam) << i;
        ++automations;
    }
    EXPECT_GE(automations, 1);
    EXPECT_NEAR(edits[edits.size() - 2].value, after, 1e-6) << "the last automation is the new value";
}

TEST_F(OffscreenEditorTest, AWheelStepOverAKnobMovesItOneStepEachWay) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(editor->idleUntilDrawn());
    const EditorDriver::Box knob = editor->view(kOutGainKnobPath);
    ASSERT_GT(knob.width, 0);
    vst::AEffect* e = instance->effect();
    const float before = e->getParameter(e, kOutGainParam);
    ASSERT_NO_FATAL_FAILURE(moveTo(knob.centerX(), knob.centerY()));
    editor->idleFor(50);
    ASSERT_TRUE(editor->wheel(120));
    editor->idleFor(50);
    const float up = e->getParameter(e, kOutGainParam);
    EXPECT_GT(up, before);
    ASSERT_TRUE(editor->wheel(120));
    editor->idleFor(50);
    const float twice = e->getParameter(e, kOutGainParam);
    EXPECT_NEAR(twice - up, up - before, 1e-4) << "every notch is the same step";
    for (int notch = 0; notch < 2; ++notch) {
        ASSERT_TRUE(editor->wheel(-120));
        editor->idleFor(50);
    }
    EXPECT_NEAR(e->getParameter(e, kOutGainParam), before, 1e-4) << "two notches back";
}

TEST_F(OffscreenEditorTest, ClosingWithAPopUpOpenOrMidDragLeavesNothingBehindAndTheLibraryUnloads) {
    // The preset manager's pop-up window open, input queued.
    ASSERT_TRUE(open());
    ASSERT_TRUE(editor->idleUntilDrawn());
    const EditorDriver::Box presets = editor->view("button-row.preset-manager");
    ASSERT_GT(presets.width, 0);
    ASSERT_NO_FATAL_FAILURE(clickAt(presets.centerX(), presets.centerY()));
    editor->idleFor(400); // the window opener makes it on its timer
    EXPECT_GE(editor->state().windowCount, 2) << "the pop-up is open";
    ASSERT_NO_FATAL_FAILURE(moveTo(100, 100));
    ASSERT_TRUE(editor->wheel(120));
    instance->dispatch(vst::effEditClose);
    ASSERT_NO_FATAL_FAILURE(expectNothingLeft());
    editor->idle(); // closed: the queued input goes nowhere

    // A knob drag: the mouse captured, the cursor hidden, a gesture open at
    // the host.
    ASSERT_TRUE(open());
    ASSERT_TRUE(editor->idleUntilDrawn());
    const EditorDriver::Box knob = editor->view(kOutGainKnobPath);
    ASSERT_GT(knob.width, 0);
    ASSERT_NO_FATAL_FAILURE(moveTo(knob.centerX(), knob.centerY()));
    editor->idle();
    ASSERT_TRUE(editor->button(true));
    editor->idle();
    ASSERT_NO_FATAL_FAILURE(moveTo(knob.centerX(), knob.centerY() - 20));
    editor->idleFor(20);
    const EditorInputRequest during = editor->state();
    EXPECT_NE(during.capture, 0u) << "the drag holds the mouse";
    EXPECT_LT(during.cursorCounter, 0) << "the drag hides the cursor";
    // Queued input dies with the editor.
    ASSERT_NO_FATAL_FAILURE(moveTo(knob.centerX(), knob.centerY() - 30));
    ASSERT_TRUE(editor->wheel(120));
    instance->dispatch(vst::effEditClose);
    ASSERT_NO_FATAL_FAILURE(expectNothingLeft());
    ASSERT_TRUE(editor->button(false));
    editor->idle(); // closed: nothing is pumped
    EXPECT_EQ(instance->counters().beginEdit.load(), instance->counters().endEdit.load())
        << "the host's gesture is closed";

    // The library unloads with nothing of the editor keeping it mapped.
    instance->close();
    instance.reset();
    editor.reset();
    library.close();
    void* still = ::dlopen(BRM_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "the library stayed loaded after dlclose";
    if (still)
        ::dlclose(still);
}

TEST_F(OffscreenEditorTest, OpenCloseCyclesWhileTheAudioThreadProcesses) {
    instance->setSampleRate(48000.0f);
    instance->setBlockSize(256);
    instance->resume();
    const int32_t channels = instance->effect()->numInputs;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        PlanarBuffers<float> in(channels, 256), out(channels, 256);
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < 256; ++i)
                in.data[size_t(c)][size_t(i)] = 0.25f * float((i % 32) - 16) / 16.0f;
        // In real time, as a host's audio thread runs.
        brm::test::BlockPacer pacer(256, 48000.0);
        while (!stop.load(std::memory_order_acquire)) {
            instance->process(in.get(), out.get(), 256);
            blocks.fetch_add(1, std::memory_order_relaxed);
            pacer.wait();
        }
    });
    // A few cycles in the unit run; the long run (ctest label "long") sets
    // BRM_EDITOR_CYCLES=100.
    int cycles = 2;
    if (const char* text = std::getenv("BRM_EDITOR_CYCLES"))
        cycles = std::max(1, std::atoi(text));
    int opened = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        opened += open() ? 1 : 0;
        editor->idle();
        editor->idle();
        instance->dispatch(vst::effEditClose);
    }
    stop.store(true, std::memory_order_release);
    audio.join();
    instance->suspend();
    EXPECT_EQ(opened, cycles);
    EXPECT_GT(blocks.load(), 0);
    ASSERT_NO_FATAL_FAILURE(expectNothingLeft());
}

// At each interface scale the settings window offers (80, 100 and 125 %,
// used from the library's next start), the size the editor reports to the
// host (effEditGetRect) is the size of its window and of what it draws: the
// window's picture has that size, and the status row along the editor's
// bottom reaches the rectangle's right and bottom edges.
TEST_F(OffscreenEditorTest, TheReportedSizeIsTheDrawnSizeAtEveryScale) {
    // The scale buttons in order 80 %, 100 %, 125 %; the last round goes
    // back to 100 % for the tests after this one.
    const struct {
        int button;
        double scale;
    } rounds[] = {{0, 0.8}, {2, 1.25}, {1, 1.0}};
    auto clickIn = [&](const EditorDriver::Box& b) {
        ASSERT_GT(b.width, 0);
        editor->idleFor(400); // no double click with the click before
        ASSERT_TRUE(editor->move(b.windowX + b.centerX(), b.windowY + b.centerY()));
        editor->idle();
        ASSERT_TRUE(editor->button(true));
        ASSERT_TRUE(editor->button(false));
        editor->idleFor(50);
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.scale);
        // The scale is chosen in the settings window.
        ASSERT_TRUE(open());
        ASSERT_TRUE(editor->idleUntilDrawn());
        ASSERT_NO_FATAL_FAILURE(clickIn(editor->view("button-row.settings")));
        // Up to a minute: a loaded machine may take seconds to open the window.
        for (int waited = 0; waited < 60000 && editor->view("row-ui-scale", "settings").width == 0; waited += 30)
            editor->idleFor(30);
        ASSERT_NO_FATAL_FAILURE(clickIn(
            editor->view("row-ui-scale.ui-scale-selector.button#+" + std::to_string(round.button), "settings")));
        ASSERT_NEAR(std::atof(editor->attribute("ui.local-data.ui-scale", "scale").c_str()), round.scale, 1e-9);
        // The host closes the plug-in and loads the library again.
        instance->dispatch(vst::effEditClose);
        instance->close();
        editor.reset();
        instance.reset();
        library.close();
        ASSERT_TRUE(library.open(BRM_PLUGIN_PATH)) << library.error();
        instance = create();
        ASSERT_NE(instance, nullptr);
        instance->dispatch(vst::effOpen);
        editor = std::make_unique<EditorDriver>(*instance);
        host = editor->hostWindow(kHostX, kHostY, 1200, 900);
        ASSERT_NE(host, 0u);

        vst::ERect* rect = nullptr;
        ASSERT_EQ(instance->dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
        ASSERT_NE(rect, nullptr);
        const int32_t width = rect->right - rect->left, height = rect->bottom - rect->top;
        EXPECT_NEAR(width, 770 * round.scale, 1.0);
        EXPECT_NEAR(height, 690 * round.scale, 1.0);
        ASSERT_TRUE(open());
        ASSERT_TRUE(editor->idleUntilDrawn());
        int32_t pictureWidth = 0, pictureHeight = 0;
        EXPECT_FALSE(editor->picture(pictureWidth, pictureHeight).empty());
        EXPECT_EQ(pictureWidth, width) << "the window is as wide as reported";
        EXPECT_EQ(pictureHeight, height) << "the window is as high as reported";
        const EditorDriver::Box status = editor->view("window-status");
        ASSERT_GT(status.width, 0);
        EXPECT_EQ(status.x + status.width, width) << "the drawing reaches the right edge";
        EXPECT_EQ(status.y + status.height, height) << "the drawing reaches the bottom edge";
        instance->dispatch(vst::effEditClose);
    }
}

// With the editor open, the host's own program changes and chunk loads
// come back to it as nothing: no automation (also not when the editor
// follows the change on its idle calls) and no display notice.
TEST_F(OffscreenEditorTest, HostLoadsWithTheEditorOpenSendNothingBack) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(editor->idleUntilDrawn());
    vst::AEffect* e = instance->effect();
    ASSERT_GE(e->numPrograms, 3);
    const std::vector<uint8_t> chunk = instance->getChunk(true);
    const int32_t displays = instance->counters().updateDisplay.load();
    const int32_t automations = instance->counters().automate.load();
    instance->clearEdits();
    for (int32_t program : {2, 1, 0}) {
        SCOPED_TRACE(program);
        instance->dispatch(vst::effSetProgram, 0, program);
        editor->idleFor(250);
        ASSERT_TRUE(instance->setChunk(chunk, true));
        editor->idleFor(250);
    }
    EXPECT_EQ(instance->counters().automate.load(), automations);
    EXPECT_TRUE(instance->edits().empty());
    EXPECT_EQ(instance->counters().updateDisplay.load(), displays);
}

// A host parameter change is in the picture after one idle: the idle that
// renders the changed knob also paints it.
TEST_F(OffscreenEditorTest, AHostParameterChangeIsPaintedWithinOneIdle) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(editor->idleUntilDrawn());
    const EditorDriver::Box knob = editor->view(kOutGainKnobPath);
    ASSERT_GT(knob.width, 0);
    int32_t width = 0, height = 0;
    const std::vector<uint8_t> before = editor->picture(width, height);
    ASSERT_FALSE(before.empty());
    vst::AEffect* e = instance->effect();
    e->setParameter(e, kOutGainParam, e->getParameter(e, kOutGainParam) > 0.5f ? 0.1f : 0.9f);
    // The render timer (30 a second) is due by now; one idle.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    editor->idle();
    int32_t afterWidth = 0, afterHeight = 0;
    const std::vector<uint8_t> after = editor->picture(afterWidth, afterHeight);
    ASSERT_EQ(afterWidth, width);
    ASSERT_EQ(afterHeight, height);
    EXPECT_TRUE(boxDiffers(before, after, width, knob.x, knob.y, knob.width, knob.height))
        << "the changed knob is painted within the idle";
}

// The output gain's value field under its knob: a single click opens the
// in-place edit box over it, "10" and Enter set the parameter. The output
// gain runs from -12 to 12 dB (the shared document) on a logarithmic scale
// of its linear factor, that is evenly in decibels: the host sees
// (10 + 12) / 24.
TEST_F(OffscreenEditorTest, AValueTypedIntoAReadOutsEditBoxSetsTheParameter) {
    constexpr const char* kField = "graph-area.knob-panel.outgain.knob.readout";
    constexpr float kTyped = (10.0f + 12.0f) / 24.0f;
    ASSERT_TRUE(open());
    ASSERT_TRUE(editor->idleUntilDrawn());
    const EditorDriver::Box field = editor->view(kField);
    ASSERT_GT(field.width, 0) << "the value field is laid out";
    ASSERT_TRUE(field.visible);
    vst::AEffect* e = instance->effect();
    ASSERT_GT(std::abs(e->getParameter(e, kOutGainParam) - kTyped), 0.01f) << "the value changes";
    ASSERT_NO_FATAL_FAILURE(moveTo(field.centerX(), field.centerY()));
    editor->idleFor(50);
    ASSERT_TRUE(editor->idleUntilDrawn());
    int32_t width = 0, height = 0;
    const std::vector<uint8_t> before = editor->picture(width, height);
    ASSERT_FALSE(before.empty());

    ASSERT_TRUE(editor->button(true));
    ASSERT_TRUE(editor->button(false));
    editor->idleFor(100);
    EXPECT_GT(editor->view(std::string(kField) + ".temp-editbox").width, 0) << "the edit box is open";
    EXPECT_NE(editor->state().keyTarget, 0u) << "the edit box takes the keys";
    instance->clearEdits();
    ASSERT_TRUE(editor->key('1', u"1"));
    ASSERT_TRUE(editor->key('0', u"0"));
    ASSERT_TRUE(editor->key(0x0D, u"\r")); // Enter
    editor->idleFor(100);

    EXPECT_EQ(editor->view(std::string(kField) + ".temp-editbox").width, 0) << "Enter closed the edit box";
    EXPECT_NEAR(e->getParameter(e, kOutGainParam), kTyped, 1e-5);
    const std::vector<VstInstance::Edit> edits = instance->edits();
    int automations = 0;
    for (const VstInstance::Edit& edit : edits)
        if (edit.opcode == vst::audioMasterAutomate) {
            EXPECT_EQ(edit.index, kOutGainParam);
            EXPECT_NEAR(edit.value, kTyped, 1e-5);
            ++automations;
        }
    EXPECT_GE(automations, 1) << "the host heard of the change";
    // The field shows the new text: its pixels changed.
    ASSERT_TRUE(editor->idleUntilDrawn());
    const std::vector<uint8_t> after = editor->picture(width, height);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(boxDiffers(before, after, width, field.x, field.y, field.width, field.height));
}

} // namespace
} // namespace plugin_editor_host_test
} // namespace brm::vsthost
