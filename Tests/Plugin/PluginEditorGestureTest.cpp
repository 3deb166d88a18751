// The table of a person's gestures on the shipped editor (EditorGestureTable.h)
// in a host's window through the dlopen host on the Offscreen backend: the
// pointer, the buttons, the wheel and the modifier keys are injected through
// the plug-in's private input request, and the picture is the editor's own.
#include "EditorGestureTable.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace brm::vsthost {
namespace plugin_editor_gesture_test {
namespace {

// Each test hands one list of gesture rows to the fixture, which opens the editor in a host
// window, starts processing and lets gestures::runRows play the rows through OffscreenBackend. The
// backend adds the target window's origin to the rows' points and passes the input on to the
// EditorDriver. The host window has to exist before the editor opens, because its handle is an
// argument of effEditOpen.
constexpr int32_t kHostX = 300;
constexpr int32_t kHostY = 200;
/// The modifier keys' virtual key codes (shift, control, alt).
constexpr uint32_t kShiftKey = 0x10;
constexpr uint32_t kControlKey = 0x11;
constexpr uint32_t kAltKey = 0x12;

// Holds the driver by reference, so it must not outlive it. A refused injection is a non-fatal
// EXPECT failure, and the remaining gestures still run.
class OffscreenBackend : public gestures::Backend {
public:
    explicit OffscreenBackend(EditorDriver& editor) : m_editor(editor) {}

    // Sets the origin that later points are relative to. Until the first call it is the host
    // window's corner, so moveTo(10, 20) injects 310, 220.
    void target(const std::string& window, const EditorDriver::Box& place) override {
        m_window = window;
        m_originX = place.windowX;
        m_originY = place.windowY;
    }
    void moveTo(int x, int y, bool) override { EXPECT_TRUE(m_editor.move(m_originX + x, m_originY + y)); }
    void press(int x, int y, int button, unsigned modifiers) override {
        // The modifiers go down before the move and the button, so both happen with them held;
        // release() lifts them only after the button is up.
        keys(modifiers, true);
        EXPECT_TRUE(m_editor.move(m_originX + x, m_originY + y));
        EXPECT_TRUE(m_editor.button(true, button));
    }
    void release(int x, int y, int button, unsigned modifiers) override {
        EXPECT_TRUE(m_editor.move(m_originX + x, m_originY + y));
        EXPECT_TRUE(m_editor.button(false, button));
        keys(modifiers, false);
    }
    void wheel(int x, int y, int notches) override {
        EXPECT_TRUE(m_editor.move(m_originX + x, m_originY + y));
        // One notch is 120 wheel units: 2 notches send 240, -1 sends -120.
        EXPECT_TRUE(m_editor.wheel(120 * notches));
    }
    void idleFor(int ms) override { m_editor.idleFor(ms); }
    std::vector<uint8_t> picture(int32_t& width, int32_t& height) override {
        m_editor.idleUntilDrawn();
        if (m_window.empty())
            return m_editor.picture(width, height);
        // Another window's drawing is done on idle calls too.
        m_editor.idleFor(60);
        return m_editor.windowPicture(m_window, width, height);
    }
    bool canHoldAlt() const override { return true; }
    int windowCount() override {
        const EditorInputRequest r = m_editor.state();
        return r.windowCount;
    }

private:
    // Sends one request per set bit, in table order: shift and alt together give 0x10, then 0x12.
    // With no bits set nothing is sent.
    void keys(unsigned modifiers, bool down) {
        const std::pair<unsigned, uint32_t> map[] = {
            {gestures::kShift, kShiftKey}, {gestures::kCtrl, kControlKey}, {gestures::kAlt, kAltKey}};
        for (const auto& [bit, key] : map) {
            if (!(modifiers & bit))
                continue;
            EditorInputRequest r;
            r.kind = down ? EditorInputKind::KeyDown : EditorInputKind::KeyUp;
            r.virtualKey = key;
            EXPECT_TRUE(m_editor.ask(r));
        }
    }

    EditorDriver& m_editor;
    std::string m_window;
    // The target window's client area on the screen (the main window fills
    // the host's window).
    int32_t m_originX = kHostX;
    int32_t m_originY = kHostY;
};

class OffscreenGestureTest : public PluginHostTest {
protected:
    void SetUp() override {
        ::setenv("BRM_WINDOW_BACKEND", "offscreen", 1);
        // A fatal failure in the base SetUp returns only from that function; the macro stops this
        // one too.
        ASSERT_NO_FATAL_FAILURE(PluginHostTest::SetUp());
        instance = create();
        ASSERT_NE(instance, nullptr);
        instance->dispatch(vst::effOpen);
        editor = std::make_unique<EditorDriver>(*instance);
        host = editor->hostWindow(kHostX, kHostY, 1200, 900);
        ASSERT_NE(host, 0u) << "the Offscreen backend answers the input request";
    }
    // Runs even when SetUp failed half way, so the instance may still be null here.
    void TearDown() override {
        if (instance) {
            instance->dispatch(vst::effEditClose);
            instance->close();
        }
        // The driver was built on the instance, so it goes first.
        editor.reset();
        instance.reset();
    }

    /// Opens the editor with the audio running and runs the rows.
    void runOnTheEditor(const std::vector<gestures::Row>& rows) {
        // Rate, block size and precision are set before resume() starts processing.
        instance->setSampleRate(44100.0f);
        instance->setBlockSize(512);
        ASSERT_TRUE(instance->setProcessPrecision(0));
        instance->resume();
        ASSERT_EQ(instance->dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(host)), 1);
        ASSERT_TRUE(editor->idleUntilDrawn());
        // Backend and context are locals, gone before TearDown resets the driver.
        OffscreenBackend backend(*editor);
        gestures::Context context(*instance, *editor, backend);
        gestures::runRows(context, rows);
        instance->suspend();
    }

    std::unique_ptr<VstInstance> instance;
    std::unique_ptr<EditorDriver> editor;
    uint64_t host = 0;
};

// GoogleTest builds a new fixture for every test, so these rows start on a newly created instance
// and editor.
TEST_F(OffscreenGestureTest, TheEnvelopeEditorAnswersAPersonsGestures) {
    runOnTheEditor(gestures::envelopeEditorRows());
}

TEST_F(OffscreenGestureTest, TheKnobPanelAndTheButtonRowAnswerAPersonsGestures) {
    runOnTheEditor(gestures::controlRows());
}

TEST_F(OffscreenGestureTest, TheSettingsWindowAnswersAPersonsGestures) {
    runOnTheEditor(gestures::settingsWindowRows());
}

TEST_F(OffscreenGestureTest, ThePresetManagerAnswersAPersonsGestures) { runOnTheEditor(gestures::presetManagerRows()); }

TEST_F(OffscreenGestureTest, TheScaleButtonsTheHistoryListAndTheUnderlayAnswerAPersonsGestures) {
    runOnTheEditor(gestures::mainWindowMoreRows());
}

TEST_F(OffscreenGestureTest, HoverOverlaysGoWhenThePointerLeavesAfterAClickOrADrag) {
    runOnTheEditor(gestures::hoverLeaveRows());
}

} // namespace
} // namespace plugin_editor_gesture_test
} // namespace brm::vsthost
