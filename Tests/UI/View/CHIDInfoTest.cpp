// The input-device record (device polling, event arguments) and the keyboard
// hook record on the Offscreen window system: keys go to the bound window
// alone, the binding moves and ends as the key focus does, and a key message
// may end the binding it arrived through.
#include "UI/View/CHIDInfo.h"

#include "Core/Objects/CAttrList.h"
#include "Platform/Window/HiddenWindow.h"
#include "Platform/Window/OffscreenWindowSystem.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace chid_info_test {
namespace {

using namespace brm;
using platform::WindowHandle;

// One key message as the window procedure received it. The defaulted comparison lets a test
// compare the whole g_keys vector at once, so order, window, message and key code all count.
struct Key {
    WindowHandle window;
    uint32_t message;
    uint64_t code;
    bool operator==(const Key&) const = default;
};

// Global because keyProcedure is registered as a plain function pointer and has no fixture to
// write to. SetUp empties it, so keys from one test do not show up in the next.
std::vector<Key> g_keys;
std::function<void(WindowHandle, uint32_t)> g_onKey;

// Records the message before it runs g_onKey, so a key whose handler moves the binding or destroys
// the window is still found in g_keys. Other messages leave no record and get the same 0.
int64_t keyProcedure(platform::DispatchHandle window, uint32_t message, uint64_t wParam, uint64_t) {
    if (message == platform::kMessageKeyDown || message == platform::kMessageKeyUp) {
        g_keys.push_back({window, message, wParam});
        if (g_onKey)
            g_onKey(window, message);
    }
    return 0;
}

constexpr const char* kClass = "HID Test UIWindow";

// Gives each test a window system of its own, installed as the current one, and one window class
// whose procedure is keyProcedure. Windows from makeWindow are listed so that TearDown can destroy
// them.
class OffscreenTest : public ::testing::Test {
protected:
    platform::OffscreenWindowSystem system;

    void SetUp() override {
        platform::setWindowSystem(&system);
        ASSERT_EQ(platform::registerWindowClass(kClass, &keyProcedure), 0);
        g_keys.clear();
        g_onKey = nullptr;
    }
    // The order matters. g_onKey goes first, because its lambda may hold references to locals of a
    // test body that has ended. The windows go while their class is still registered, and the
    // system is unset before the member itself is destroyed. A window that a test destroyed itself
    // is still listed, so destroy gets its handle again.
    void TearDown() override {
        g_onKey = nullptr;
        for (WindowHandle w : windows)
            system.destroy(w);
        platform::unregisterWindowClass(kClass);
        platform::setWindowSystem(nullptr);
    }
    WindowHandle makeWindow() {
        platform::WindowParams params;
        params.className = kClass;
        params.width = 100;
        params.height = 100;
        WindowHandle w = 0;
        EXPECT_EQ(system.createWindow(params, w), 0);
        windows.push_back(w);
        return w;
    }
    std::vector<WindowHandle> windows;
};

// ---- CHIDInfo ---------------------------------------------------------------

using CHIDInfoTest = OffscreenTest;

TEST_F(CHIDInfoTest, StartsAtTheOriginWithTheCursorShownAndNothingHeld) {
    const CHIDInfo info;
    EXPECT_EQ(info.x, 0.0);
    EXPECT_EQ(info.y, 0.0);
    EXPECT_EQ(info.trackedX, 0.0);
    EXPECT_EQ(info.trackedY, 0.0);
    EXPECT_TRUE(info.cursorShown);
    EXPECT_FALSE(info.isAlt || info.isCtrl || info.isButtonL || info.isButtonR || info.isShift);
    EXPECT_EQ(info.handlers.count(), 0);
}

TEST_F(CHIDInfoTest, SnapshotReadsThePositionOnlyWhenAskedAndAlwaysTheKeys) {
    // One combination of the two flags with the positions expected after it. Copying depends on
    // reading: with (false, true) the tracked position stays at (3, 4) and does not become (1, 2).
    struct Case {
        bool readPosition;
        bool copyToTracked;
        double x, y, trackedX, trackedY;
    };
    // The record starts at (1, 2) tracked at (3, 4); the pointer is at (40, 50).
    const Case cases[] = {
        {false, false, 1, 2, 3, 4},
        {false, true, 1, 2, 3, 4},
        {true, false, 40, 50, 3, 4},
        {true, true, 40, 50, 40, 50},
    };
    system.setPointer(40, 50);
    // Each key in turn alone, then all of them, then none.
    const uint32_t keys[] = {platform::kKeyAlt, platform::kKeyControl, platform::kKeyLeftButton,
                             platform::kKeyRightButton, platform::kKeyShift};
    for (const Case& c : cases) {
        // Values 0 to 4 press the key of that index alone, 5 presses all five and 6 presses none.
        // The four cases therefore check 28 records.
        for (int held = 0; held <= 6; ++held) {
            SCOPED_TRACE(testing::Message() << c.readPosition << c.copyToTracked << " held " << held);
            for (int k = 0; k < 5; ++k)
                system.setKeyDown(keys[k], held == k || held == 5);
            CHIDInfo info;
            info.x = 1;
            info.y = 2;
            info.trackedX = 3;
            info.trackedY = 4;
            // The flags start opposite to what the snapshot must produce. With no key down they
            // start true and have to be cleared; otherwise they start false and the held ones have
            // to be set.
            info.isAlt = info.isCtrl = info.isButtonL = info.isButtonR = info.isShift = (held == 6);
            info.snapshot(c.readPosition, c.copyToTracked);
            EXPECT_EQ(info.x, c.x);
            EXPECT_EQ(info.y, c.y);
            EXPECT_EQ(info.trackedX, c.trackedX);
            EXPECT_EQ(info.trackedY, c.trackedY);
            EXPECT_EQ(info.isAlt, held == 0 || held == 5);
            EXPECT_EQ(info.isCtrl, held == 1 || held == 5);
            EXPECT_EQ(info.isButtonL, held == 2 || held == 5);
            EXPECT_EQ(info.isButtonR, held == 3 || held == 5);
            EXPECT_EQ(info.isShift, held == 4 || held == 5);
            EXPECT_TRUE(info.cursorShown);
        }
    }
}

TEST_F(CHIDInfoTest, MouseArgumentsFillTheRecordAndMissingOnesReadAsZeroOrFalse) {
    CHIDInfo info;
    // Set beforehand so that a cleared value can be told from an untouched one: "is-shift" is
    // missing from the arguments and must end false, and the tracked position must follow x and y
    // away from (7, 8).
    info.isShift = true;
    info.trackedX = 7;
    info.trackedY = 8;
    CAttrList args;
    args.setFromString(CString("x"), CString("12.5"));
    args.setFromString(CString("y"), CString("-3"));
    args.setFromString(CString("is-button-l"), CString("true"));
    args.setFromString(CString("is-ctrl"), CString("true"));
    args.setFromString(CString("is-alt"), CString("not a bool"));
    info.readMouseAttrs(args);
    EXPECT_EQ(info.x, 12.5);
    EXPECT_EQ(info.y, -3.0);
    EXPECT_EQ(info.trackedX, 12.5);
    EXPECT_EQ(info.trackedY, -3.0);
    EXPECT_TRUE(info.isButtonL);
    EXPECT_FALSE(info.isButtonR);
    EXPECT_FALSE(info.isAlt);
    EXPECT_TRUE(info.isCtrl);
    EXPECT_FALSE(info.isShift);

    // An event without a position moves both positions to 0.
    CAttrList empty;
    info.readMouseAttrs(empty);
    EXPECT_EQ(info.x, 0.0);
    EXPECT_EQ(info.trackedY, 0.0);
    EXPECT_FALSE(info.isButtonL || info.isCtrl);
}

TEST_F(CHIDInfoTest, ModifierArgumentsLeaveThePositionAndTheButtons) {
    CHIDInfo info;
    info.x = 5;
    info.y = 6;
    info.trackedX = 7;
    info.trackedY = 8;
    info.isButtonL = true;
    info.isCtrl = true;
    CAttrList args;
    args.setFromString(CString("is-alt"), CString("true"));
    args.setFromString(CString("is-shift"), CString("true"));
    // The list also carries a position and a button, which the modifier reader must leave alone: x
    // stays 5, not 99, and the left button stays held. "is-ctrl" is missing, so that flag is
    // cleared although it was set.
    args.setFromString(CString("x"), CString("99"));
    args.setFromString(CString("is-button-l"), CString("false"));
    info.readModifierAttrs(args);
    EXPECT_TRUE(info.isAlt);
    EXPECT_FALSE(info.isCtrl);
    EXPECT_TRUE(info.isShift);
    EXPECT_EQ(info.x, 5.0);
    EXPECT_EQ(info.y, 6.0);
    EXPECT_EQ(info.trackedX, 7.0);
    EXPECT_EQ(info.trackedY, 8.0);
    EXPECT_TRUE(info.isButtonL);
    EXPECT_FALSE(info.isButtonR);
}

// ---- the keyboard hook ------------------------------------------------------

class KeyboardHookTest : public OffscreenTest {
protected:
    // A record of the test's own, so that no binding made here reaches the process-wide record.
    CKeyboardHookRecord record;
    // Ends whatever binding the test left, by naming the window the record holds. This has to come
    // before the base class destroys the windows and unsets the window system.
    void TearDown() override {
        CHIDInfo::removeKeyboardHook(record, record.window);
        OffscreenTest::TearDown();
    }
};

TEST_F(KeyboardHookTest, TheBoundWindowGetsEveryKeyAndTheHostNone) {
    const WindowHandle a = makeWindow();
    CHIDInfo::installKeyboardHook(record, a);
    EXPECT_TRUE(CHIDInfo::isKeyboardHookInstalled(record));
    EXPECT_EQ(record.window, a);
    system.pressKey('C', u"c");
    system.pressKey('C', u"c"); // auto-repeat
    system.releaseKey('C', u"c");
    system.pump();
    // Press, repeat and release arrive as two 5121 and one 5122, in the order of the calls. The
    // check has to follow pump, which delivers them.
    EXPECT_EQ(g_keys, (std::vector<Key>{{a, 5121, 'C'}, {a, 5121, 'C'}, {a, 5122, 'C'}}));
    EXPECT_TRUE(system.passedOnKeys().empty());

    // Unbound, keys take their ordinary way and no window gets them.
    CHIDInfo::removeKeyboardHook(record, a);
    EXPECT_EQ(record.window, 0u);
    EXPECT_EQ(record.hook, 0u);
    EXPECT_FALSE(CHIDInfo::isKeyboardHookInstalled(record));
    g_keys.clear();
    system.pressKey('D');
    system.releaseKey('D');
    system.pump();
    EXPECT_TRUE(g_keys.empty());
    // Keys that go to no window are listed by direction and hexadecimal code: 'D' is 0x44.
    EXPECT_EQ(system.passedOnKeys(), (std::vector<std::string>{"down 0x44", "up 0x44"}));
}

TEST_F(KeyboardHookTest, TheBindingMovesToTheLastWindowAndOnlyItsRemovalEndsIt) {
    const WindowHandle a = makeWindow();
    const WindowHandle b = makeWindow();
    CHIDInfo::installKeyboardHook(record, a);
    // Kept to show that moving the binding makes a new hook: the value after the second install
    // must differ from this one and from 0.
    const uint64_t first = record.hook;
    CHIDInfo::installKeyboardHook(record, b);
    EXPECT_EQ(record.window, b);
    EXPECT_NE(record.hook, 0u);
    EXPECT_NE(record.hook, first);
    EXPECT_EQ(system.keyTarget(), b);

    CHIDInfo::removeKeyboardHook(record, a); // not bound: nothing
    EXPECT_EQ(record.window, b);
    EXPECT_TRUE(CHIDInfo::isKeyboardHookInstalled(record));
    system.pressKey('E');
    system.pump();
    EXPECT_EQ(g_keys, (std::vector<Key>{{b, 5121, 'E'}}));

    // Installing again for the bound window renews the hook.
    CHIDInfo::installKeyboardHook(record, b);
    EXPECT_EQ(system.keyTarget(), b);
    CHIDInfo::removeKeyboardHook(record, b);
    EXPECT_FALSE(CHIDInfo::isKeyboardHookInstalled(record));
    EXPECT_EQ(system.keyTarget(), 0u);
}

TEST_F(KeyboardHookTest, ARefusedBindingKeepsTheWindowWithoutAHook) {
    const WindowHandle a = makeWindow();
    const WindowHandle b = makeWindow();
    // While the system refuses, an install still writes the window but leaves the hook at 0.
    // Whether a hook is installed therefore follows from the hook field; record.window alone would
    // make this binding look live.
    system.setRefuseKeyTarget(true);
    CHIDInfo::installKeyboardHook(record, a);
    EXPECT_EQ(record.window, a);
    EXPECT_EQ(record.hook, 0u);
    EXPECT_FALSE(CHIDInfo::isKeyboardHookInstalled(record));
    system.pressKey('F');
    system.pump();
    EXPECT_TRUE(g_keys.empty());
    EXPECT_EQ(system.passedOnKeys(), (std::vector<std::string>{"down 0x46"}));

    // The next install replaces the binding.
    system.setRefuseKeyTarget(false);
    CHIDInfo::installKeyboardHook(record, b);
    EXPECT_EQ(record.window, b);
    EXPECT_TRUE(CHIDInfo::isKeyboardHookInstalled(record));
}

TEST_F(KeyboardHookTest, AKeyMessageMayMoveOrEndItsOwnBinding) {
    const WindowHandle a = makeWindow();
    const WindowHandle b = makeWindow();
    CHIDInfo::installKeyboardHook(record, a);
    // The first key moves the focus to b inside a's handler; b's handler
    // then ends the binding and destroys b.
    g_onKey = [&](WindowHandle window, uint32_t) {
        if (window == a) {
            CHIDInfo::installKeyboardHook(record, b);
        } else {
            CHIDInfo::removeKeyboardHook(record, b);
            system.destroy(b);
        }
    };
    system.pressKey('G');
    system.pressKey('H');
    system.pressKey('I');
    system.pump();
    EXPECT_EQ(g_keys, (std::vector<Key>{{a, 5121, 'G'}, {b, 5121, 'H'}}));
    EXPECT_EQ(system.passedOnKeys(), (std::vector<std::string>{"down 0x49"}));
    EXPECT_EQ(record.window, 0u);
    EXPECT_FALSE(CHIDInfo::isKeyboardHookInstalled(record));
}

// Runs without the fixture, so no window system is set up for it. The hook tests above bind their
// own record, which leaves this one unbound in whatever order the tests run.
TEST(KeyboardHookRecordTest, TheProcessRecordStartsUnbound) {
    CKeyboardHookRecord& record = keyboardHookRecord();
    EXPECT_EQ(&record, &keyboardHookRecord());
    EXPECT_EQ(record.window, 0u);
    EXPECT_FALSE(CHIDInfo::isKeyboardHookInstalled(record));
}

} // namespace
} // namespace chid_info_test
