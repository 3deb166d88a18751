/*
 * Drives an in-memory window system with scripted calls, input and paints, and checks the messages
 * that reach a window procedure, the call log and the state left behind. The fixture installs its
 * own screen and clock; input, posts and invalidations wait until a pump, which hands them to
 * recordingProcedure. That procedure appends what it saw to g_seen and then runs g_reaction,
 * through which a test acts from inside a message. describe turns the records into text, so most
 * message checks compare lists of lines. The two globals are shared by the fixture's tests and are
 * reset in SetUp, and many tests call settle first to get rid of the first paints.
 */
#include "Platform/Window/NativeWindow.h"

#include "Platform/Clock.h"
#include "Platform/Dispatcher.h"
#include "Platform/Window/HiddenWindow.h"
#include "Platform/Window/OffscreenWindowSystem.h"
#include "Platform/Window/X11WindowSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace native_window_test {
using namespace brm::platform;

namespace {

// The expected lines of the call log test spell this name out, so the two have to change together.
constexpr const char* kClass = "Native Test UIWindow";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// What a procedure saw of one message.
struct Seen {
    // Fields that do not belong to the message keep these defaults, which is why describe picks
    // the fields to print by message number.
    WindowHandle window = 0;
    uint32_t message = 0;
    uint64_t wParam = 0;
    // The mouse and key records are copied out of what lParam leads to, so a test can compare them
    // after the pump has returned.
    MouseMessage mouse;
    KeyMessage key;
    Rect update;
    // The value at the time of delivery, not at the time the message was queued.
    void* userData = nullptr;
};

// There is no lock here: messages for recordingProcedure have to be delivered on the test's own
// thread. The test that runs a second thread gives its hidden window countingProcedure instead.
std::vector<Seen> g_seen;
// Runs inside the procedure while the message's record can still be read through lParam. Reactions
// capture locals of the test by reference, so one must not stay installed after its test has
// ended.
std::function<void(const Seen&, uint64_t lParam)> g_reaction;

// Reads lParam as a record just for the message numbers listed in the switch. For the others, such
// as messages posted through the Dispatcher, lParam is passed on to the reaction undecoded.
int64_t recordingProcedure(DispatchHandle window, uint32_t message, uint64_t wParam, uint64_t lParam) {
    Seen s;
    s.window = window;
    s.message = message;
    s.wParam = wParam;
    // Read before the reaction runs: a reaction may destroy the window, after which the window
    // system returns null for it.
    s.userData = windowSystem().userData(window);
    switch (message) {
    case kMessageMouseMove:
    case kMessageButtonDown:
    case kMessageButtonUp:
    case kMessageDoubleClick:
    case kMessageMouseWheel:
        s.mouse = mouseMessage(lParam);
        break;
    case kMessageKeyDown:
    case kMessageKeyUp:
        s.key = keyMessage(lParam);
        break;
    case kMessagePaint:
        s.update = paintMessage(lParam).update;
        break;
    default:
        break;
    }
    // Recorded before the reaction, so a message counts as seen even when its reaction destroys
    // the window. The reaction gets the local copy, not the element of the vector, because a
    // nested delivery could make the vector reallocate.
    g_seen.push_back(s);
    if (g_reaction)
        g_reaction(s, lParam);
    return 0;
}

const char* buttonName(MouseButton b) {
    switch (b) {
    case MouseButton::Left:
        return "L";
    case MouseButton::Right:
        return "R";
    case MouseButton::Middle:
        return "M";
    case MouseButton::X1:
        return "X1";
    case MouseButton::X2:
        return "X2";
    // No default label, so that compilers which check enum switches can point out a new button.
    // None and values outside the enumeration end at "-".
    case MouseButton::None:
        break;
    }
    return "-";
}

// Starts each line with the window's handle and leaves the user data out; tests that care about it
// look at g_seen directly. The state is printed as two hexadecimal digits, and a change of format
// here breaks the expected lists of nearly the whole program.
std::string describe(const Seen& s) {
    // snprintf cuts a line that is too long instead of writing past the buffer. The longest
    // variable part, eight key units, takes 39 characters: eight times four digits and seven
    // spaces.
    char b[200];
    const auto w = static_cast<unsigned long long>(s.window);
    const MouseMessage& m = s.mouse;
    switch (s.message) {
    case kMessageMouseMove:
        std::snprintf(b, sizeof b, "%llu move %d,%d state=%02x", w, m.x, m.y, m.state);
        break;
    case kMessageButtonDown:
    case kMessageButtonUp:
    case kMessageDoubleClick:
        std::snprintf(b, sizeof b, "%llu %s %s %d,%d state=%02x", w,
                      s.message == kMessageButtonDown ? "down"
                      : s.message == kMessageButtonUp ? "up"
                                                      : "dblclk",
                      buttonName(m.button), m.x, m.y, m.state);
        break;
    case kMessageMouseWheel:
        std::snprintf(b, sizeof b, "%llu wheel %d,%d %d state=%02x", w, m.x, m.y, m.wheelDistance, m.state);
        break;
    case kMessageMouseLeave:
        std::snprintf(b, sizeof b, "%llu leave", w);
        break;
    case kMessageKeyDown:
    case kMessageKeyUp: {
        std::string units;
        // The count decides how much text there is, not a terminating zero, so a key without
        // characters prints as text=[].
        for (uint32_t i = 0; i < s.key.count; ++i) {
            // A space, four digits and the terminator need 6 of the 8 bytes; a 16-bit unit has no
            // more than four hexadecimal digits.
            char u[8];
            std::snprintf(u, sizeof u, "%s%04X", i ? " " : "", unsigned(s.key.text[i]));
            units += u;
        }
        std::snprintf(b, sizeof b, "%llu %s 0x%02X vk=0x%02X text=[%s] dead=%d", w,
                      s.message == kMessageKeyDown ? "keydown" : "keyup", unsigned(s.wParam), s.key.virtualKey,
                      units.c_str(), int(s.key.isDeadKey));
        break;
    }
    case kMessagePaint:
        std::snprintf(b, sizeof b, "%llu paint %d,%d %dx%d", w, s.update.x, s.update.y, s.update.width,
                      s.update.height);
        break;
    case kMessageActivate:
        std::snprintf(b, sizeof b, "%llu activate", w);
        break;
    case kMessageDeactivate:
        std::snprintf(b, sizeof b, "%llu deactivate", w);
        break;
    case kMessageAppDeactivate:
        std::snprintf(b, sizeof b, "%llu appdeactivate", w);
        break;
    case kMessageCloseRequest:
        std::snprintf(b, sizeof b, "%llu close", w);
        break;
    case kMessageFocusLost:
        std::snprintf(b, sizeof b, "%llu focuslost to %llu", w, static_cast<unsigned long long>(s.wParam));
        break;
    // Messages from the Dispatcher end up here. A timer with id 9, for example, prints as "message
    // 0x113 9", so the id can be read from wParam.
    default:
        std::snprintf(b, sizeof b, "%llu message 0x%X %llu", w, s.message, static_cast<unsigned long long>(s.wParam));
        break;
    }
    return b;
}

// Does not remove anything from g_seen: a test that wants to look at a later phase alone clears
// the vector itself. A start at or past the end gives an empty list.
std::vector<std::string> seenSince(size_t first = 0) {
    std::vector<std::string> out;
    for (size_t i = first; i < g_seen.size(); ++i)
        out.push_back(describe(g_seen[i]));
    return out;
}

class NativeWindowTest : public ::testing::Test {
protected:
    // Made anew for each test, so handles start again at 1. They are given out in order of
    // creation, foreign windows included, and the expected lines rely on these numbers.
    OffscreenWindowSystem screen;
    // Time moves when a test advances it, which makes limits such as 500 against 501 ms exact
    // however slowly the test runs.
    ManualClock clock{100000};

    void SetUp() override {
        setWindowSystem(&screen);
        setClockProvider(&clock);
        const int r = registerWindowClass(kClass, recordingProcedure);
        // The fixture does not unregister the class, so a later test in the same process finds it
        // there already. That is as good as a fresh registration.
        ASSERT_TRUE(r == 0 || r == kErrorClassAlreadyExists);
        Dispatcher::current().pump(); // nothing left over from another test
        // Has to follow the pump, which may itself have delivered something to recordingProcedure.
        g_seen.clear();
        g_reaction = nullptr;
    }
    // Takes the pointers to screen and clock out of the global settings while both members still
    // exist; they are destroyed after this returns. The reaction goes first because the locals it
    // refers to are already gone.
    void TearDown() override {
        g_reaction = nullptr;
        setWindowSystem(nullptr);
        setClockProvider(nullptr);
    }

    // Creates a window of the recording class. A shown one has its first paint pending when this
    // returns, so the next pump delivers that paint unless settle has taken it.
    WindowHandle make(const Rect& r, bool shown = true, WindowHandle parent = 0, bool isChild = false) {
        WindowParams p;
        p.className = kClass;
        p.parent = parent;
        p.isChild = isChild;
        p.x = r.x;
        p.y = r.y;
        p.width = r.width;
        p.height = r.height;
        WindowHandle h = 0;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns
        // void. If creation fails, the test goes on with handle 0.
        EXPECT_EQ(screen.createWindow(p, h), 0);
        if (shown)
            screen.show(h, false);
        return h;
    }
    // Delivers what is pending (first paints included) and forgets it.
    void settle() {
        screen.pump();
        // Both clears have to come after the pump, since delivering adds messages to g_seen and
        // may add lines to the call log.
        g_seen.clear();
        screen.clearCalls();
    }
};

} // namespace

TEST_F(NativeWindowTest, TheCallLogRecordsCreateShowBoundsAndDestroyInOrder) {
    const WindowHandle host = screen.addForeignWindow(Rect{300, 200, 800, 600}); // handle 1
    int placeholder = 0;

    WindowParams main;
    main.className = kClass;
    main.parent = host;
    main.isChild = true;
    main.width = 770;
    main.height = 690;
    WindowHandle child = 0;
    ASSERT_EQ(screen.createWindow(main, child), 0);
    screen.setTitle(child, u"Untitled");
    screen.setUserData(child, &placeholder);
    screen.show(child, false);

    WindowParams popup;
    popup.className = kClass;
    popup.parent = child;
    // The expected line for this window has tool=1 although isPopup is the one kind flag set here;
    // the child above is logged with tool=0.
    popup.isPopup = true;
    // Halves are rounded away from zero: 10.5 becomes 11, -20.5 becomes -21 and a height of 99.5
    // becomes 100.
    popup.x = 10.5;
    popup.y = -20.5;
    popup.width = 120;
    popup.height = 99.5;
    WindowHandle list = 0;
    ASSERT_EQ(screen.createWindow(popup, list), 0);
    screen.show(list, true);
    screen.setBounds(list, 15, 25, 130, 100, true);
    screen.setBounds(child, kNaN, kNaN, 800, 700, false); // size only: the position is not read
    screen.invalidate(child, Rect{0, 0, 128, 128});
    screen.destroy(list);
    // The second call is meant to fail. It must still leave a line, marked as refused.
    screen.destroy(list);
    screen.requestQuit();

    const std::vector<std::string> expected = {
        "createWindow 2 class='Native Test UIWindow' parent=1 child=1 popup=0 tool=0 at 0,0 size 770x690",
        "setTitle 2 'Untitled'",
        "setUserData 2 set",
        "show 2 activate=0",
        "createWindow 3 class='Native Test UIWindow' parent=2 child=0 popup=1 tool=1 at 11,-21 size 120x100",
        "show 3 activate=1",
        "setBounds 3 at 15,25 size 130x100",
        "setBounds 2 size 800x700",
        "invalidate 2 0,0 128x128",
        "destroy 3",
        "destroy 3 refused",
        "requestQuit",
    };
    EXPECT_EQ(screen.calls(), expected);
    EXPECT_TRUE(screen.quitRequested());
    // The child alone is counted: the pop-up is destroyed, and the foreign host is not one of our
    // windows though it took handle 1.
    EXPECT_EQ(screen.windowCount(), 1);

    OffscreenWindowSystem::WindowInfo info;
    ASSERT_TRUE(screen.windowInfo(child, info));
    EXPECT_EQ(info.title, u"Untitled");
    // A child's bounds are relative to its parent, so they start at 0,0 while the host is at
    // 300,200. The position has survived the resize that passed NaN for it.
    EXPECT_EQ(info.bounds, (Rect{0, 0, 800, 700}));
    EXPECT_EQ(screen.userData(child), &placeholder);
    EXPECT_FALSE(screen.windowInfo(list, info));
    EXPECT_EQ(screen.activeWindow(), 0u); // the active pop-up went with its destruction
}

TEST_F(NativeWindowTest, TheCallLogKeepsTheLatestCallsInOrderAndStaysBounded) {
    // An editor drawn here for hours logs a few lines per paint: the log
    // must not grow with the time it runs, and what it keeps is the latest
    // calls, oldest first, with none missing between them.
    const WindowHandle w = make(Rect{0, 0, 100, 100});
    settle();
    constexpr size_t kLimit = OffscreenWindowSystem::kCallLogLimit;
    // More than three times the limit, so the log has to drop old lines again and again, not just
    // once.
    const int32_t calls = int32_t(3 * kLimit + 7);
    for (int32_t i = 0; i < calls; ++i) {
        // The call's number is split over x and y to give each call its own text: call 1234 is
        // logged as "234,1 1x1".
        screen.invalidate(w, Rect{i % 1000, i / 1000, 1, 1});
        // Checked after each call, because a log that grew too long between two trims would not
        // show at the end.
        ASSERT_LE(screen.calls().size(), kLimit) << "after " << i + 1 << " calls";
    }
    const std::vector<std::string>& log = screen.calls();
    // The log may drop its old lines in larger pieces, but at least half of the limit has to
    // remain.
    ASSERT_GE(log.size(), kLimit / 2);
    const std::string prefix = "invalidate " + std::to_string(w) + " ";
    for (size_t k = 0; k < log.size(); ++k) {
        const int32_t i = calls - int32_t(log.size()) + int32_t(k);
        ASSERT_EQ(log[k], prefix + std::to_string(i % 1000) + "," + std::to_string(i / 1000) + " 1x1") << k;
    }
}

TEST_F(NativeWindowTest, CreationIsRefusedWithTheSystemsErrorNumbers) {
    const WindowHandle host = screen.addForeignWindow(Rect{0, 0, 100, 100});
    // A handle that was valid once. It has to be refused as an owner just like a number that was
    // never given out.
    WindowHandle gone = make(Rect{0, 0, 10, 10});
    screen.destroy(gone);

    struct Case {
        const char* what;
        std::string className;
        WindowHandle parent;
        bool isChild;
        double x, y, width, height;
        int error;
    };
    // Apart from the part under test the arguments are valid, so the error can have one cause. The
    // NaN height, for instance, is tried on a child with an existing parent.
    const Case cases[] = {
        {"unknown class", "No Such Class", 0, false, 0, 0, 10, 10, kErrorCannotFindWindowClass},
        {"NaN x", kClass, 0, false, kNaN, 0, 10, 10, kErrorInvalidParameter},
        {"infinite y", kClass, 0, false, 0, -kInf, 10, 10, kErrorInvalidParameter},
        {"infinite width", kClass, 0, false, 0, 0, kInf, 10, kErrorInvalidParameter},
        {"NaN height", kClass, host, true, 0, 0, 10, kNaN, kErrorInvalidParameter},
        {"child without parent", kClass, 0, true, 0, 0, 10, 10, kErrorChildWithoutParent},
        {"child of an unknown window", kClass, 4711, true, 0, 0, 10, 10, kErrorInvalidWindowHandle},
        {"owned by a destroyed window", kClass, gone, false, 0, 0, 10, 10, kErrorInvalidWindowHandle},
    };
    for (const Case& c : cases) {
        WindowParams p;
        p.className = c.className;
        p.parent = c.parent;
        p.isChild = c.isChild;
        p.x = c.x;
        p.y = c.y;
        p.width = c.width;
        p.height = c.height;
        // A marker value: a refused creation must leave the caller's handle untouched.
        WindowHandle h = 777;
        EXPECT_EQ(screen.createWindow(p, h), c.error) << c.what;
        EXPECT_EQ(h, 777u) << c.what;
    }
    // None of the refused calls left a window behind, and the foreign host does not count.
    EXPECT_EQ(screen.windowCount(), 0);
}

TEST_F(NativeWindowTest, SizesAndPositionsAreRoundedAndClampedAndNonFiniteValuesRefused) {
    struct Case {
        double x, y, width, height;
        Rect expected;
    };
    // Positions are rounded, halves away from zero, and kept within -32767 to 32767; sizes are
    // kept within 1 to 16384. So -2.5 gives -3, a width of 0.4 rounds to 0 and is raised to 1, and
    // 16384.6 falls back to 16384. The 1e300 row needs the limit applied before the conversion to
    // an integer, which C++ leaves undefined for values out of range.
    const Case cases[] = {
        {-10.5, 10.5, 99.5, 0.4, Rect{-11, 11, 100, 1}},
        {2.49, -2.5, 1.5, 2.5, Rect{2, -3, 2, 3}},
        {1e9, -1e9, 1e9, 1e9, Rect{32767, -32767, 16384, 16384}},
        {32767.4, -32767.4, -5, 16384.4, Rect{32767, -32767, 1, 16384}},
        {-32767.6, 32767.6, 0, 16384.6, Rect{-32767, 32767, 1, 16384}},
        {0, 0, 1e300, -1e300, Rect{0, 0, 16384, 1}},
    };
    for (const Case& c : cases) {
        // A second window for the setBounds half of the case. Both ways of giving bounds must end
        // at the same rectangle.
        const WindowHandle created = make(Rect{}, false);
        WindowParams p;
        p.className = kClass;
        p.x = c.x;
        p.y = c.y;
        p.width = c.width;
        p.height = c.height;
        WindowHandle h = 0;
        ASSERT_EQ(screen.createWindow(p, h), 0);
        OffscreenWindowSystem::WindowInfo info;
        ASSERT_TRUE(screen.windowInfo(h, info));
        EXPECT_EQ(info.bounds, c.expected) << c.x << " " << c.y << " " << c.width << " " << c.height;
        // The same through setBounds.
        ASSERT_TRUE(screen.setBounds(created, c.x, c.y, c.width, c.height, true));
        ASSERT_TRUE(screen.windowInfo(created, info));
        EXPECT_EQ(info.bounds, c.expected);
    }

    // Hidden, like the windows of the loop above, so no paint is pending and the check for zero
    // pending events at the end means something.
    const WindowHandle w = make(Rect{5, 6, 70, 80}, false);
    screen.clearCalls();
    const double bad[] = {kNaN, kInf, -kInf};
    for (double v : bad) {
        EXPECT_FALSE(screen.setBounds(w, v, 0, 10, 10, true));
        EXPECT_FALSE(screen.setBounds(w, 0, v, 10, 10, true));
        EXPECT_FALSE(screen.setBounds(w, 0, 0, v, 10, true));
        // With the last argument false the position is not read, but the size still has to be
        // finite.
        EXPECT_FALSE(screen.setBounds(w, 0, 0, 10, v, false));
        EXPECT_FALSE(screen.setCursorPos(v, 0));
    }
    OffscreenWindowSystem::WindowInfo info;
    ASSERT_TRUE(screen.windowInfo(w, info));
    EXPECT_EQ(info.bounds, (Rect{5, 6, 70, 80}));
    for (const std::string& line : screen.calls())
        EXPECT_NE(line.find("refused"), std::string::npos) << line;
    // A refused setCursorPos must not queue a move either.
    EXPECT_EQ(screen.pendingEvents(), 0);
}

TEST_F(NativeWindowTest, InjectedEventsReachTheProcedureInOrderWithExactFields) {
    const WindowHandle a = make(Rect{100, 50, 200, 100}); // handle 1
    settle();
    int data = 0;

    screen.setKeyDown(kKeyControl, true);
    screen.movePointer(110, 60);
    // Delivered separately, before the user data is set, so that the first record shows null and
    // the later ones the pointer.
    EXPECT_EQ(screen.pump(), 1);
    screen.setUserData(a, &data);
    screen.pressButton(MouseButton::Left);
    screen.releaseButton(MouseButton::Left);
    screen.turnWheel(-240);
    screen.pressButton(MouseButton::X1);
    screen.releaseButton(MouseButton::X1);
    screen.setKeyDown(kKeyControl, false);
    screen.setKeyDown(kKeyShift, true);
    screen.pressButton(MouseButton::Middle);
    screen.releaseButton(MouseButton::Middle);
    screen.pressButton(MouseButton::Right);
    screen.releaseButton(MouseButton::Right);
    screen.setKeyDown(kKeyShift, false);
    screen.pressButton(MouseButton::X2);
    screen.releaseButton(MouseButton::X2);
    ASSERT_TRUE(screen.post(a, kMessageActivate));
    ASSERT_TRUE(screen.post(a, kMessageFocusLost, 77));
    ASSERT_TRUE(screen.post(a, kMessageDeactivate));
    ASSERT_TRUE(screen.post(a, kMessageAppDeactivate));
    ASSERT_TRUE(screen.post(a, kMessageCloseRequest));
    EXPECT_FALSE(screen.post(a, kMessagePaint)); // messages with a record are not posted by hand
    screen.pressKey('C', u"\x03");               // no key target: the host's
    // Eleven button and wheel messages and the five posted ones. The refused paint was not queued,
    // and the key is not counted because it went to the host instead of to a window.
    EXPECT_EQ(screen.pump(), 16);

    // The state is a sum of flags: control 08, shift 04, left 01, right 02, middle 10, X1 20, X2
    // 40. X1 pressed with control held gives 28, and a release no longer includes its own button.
    // Moves and buttons carry window coordinates, 110,60 less the window's corner 100,50, whereas
    // the wheel carries the screen position.
    const std::vector<std::string> expected = {
        "1 move 10,10 state=08",
        "1 down L 10,10 state=09",
        "1 up L 10,10 state=08",
        "1 wheel 110,60 -240 state=08",
        "1 down X1 10,10 state=28",
        "1 up X1 10,10 state=08",
        "1 down M 10,10 state=14",
        "1 up M 10,10 state=04",
        "1 down R 10,10 state=06",
        "1 up R 10,10 state=04",
        "1 down X2 10,10 state=40",
        "1 up X2 10,10 state=00",
        "1 activate",
        "1 focuslost to 77",
        "1 deactivate",
        "1 appdeactivate",
        "1 close",
    };
    EXPECT_EQ(seenSince(), expected);
    EXPECT_EQ(g_seen[0].userData, nullptr); // before setUserData was called: the procedure's default path
    EXPECT_EQ(g_seen[1].userData, &data);
    EXPECT_EQ(screen.passedOnKeys(), std::vector<std::string>{"down 0x43"});

    // Keys through the key target, with their characters and the dead-key flag.
    g_seen.clear();
    ASSERT_TRUE(screen.setKeyTarget(a));
    screen.pressKey('C', u"\x03");
    screen.releaseKey('C', u"\x03");
    screen.pressKey(0xDD, u"", true);
    screen.pressKey(kKeyLeft);
    // Three units from two characters: U+00E9 takes one and U+1F600 a surrogate pair, D83D DE00.
    screen.pressKey('E', u"\u00e9\U0001F600");
    screen.pressKey('Q', u"123456789"); // a layout never gives more than 8 units
    screen.pump();
    const std::vector<std::string> keys = {
        "1 keydown 0x43 vk=0x43 text=[0003] dead=0",
        "1 keyup 0x43 vk=0x43 text=[0003] dead=0",
        "1 keydown 0xDD vk=0xDD text=[] dead=1",
        "1 keydown 0x25 vk=0x25 text=[] dead=0",
        "1 keydown 0x45 vk=0x45 text=[00E9 D83D DE00] dead=0",
        "1 keydown 0x51 vk=0x51 text=[0031 0032 0033 0034 0035 0036 0037 0038] dead=0",
    };
    EXPECT_EQ(seenSince(), keys);
    // Q was pressed and not released, while C was released.
    EXPECT_TRUE(screen.keyState('Q'));
    EXPECT_FALSE(screen.keyState('C'));

    // The capture takes the pointer outside the window; without it the move
    // over no window reaches nobody.
    g_seen.clear();
    screen.capture(a);
    // The window starts at 100,50, so this point is -10,-10 to it. Coordinates under capture may
    // be negative.
    screen.movePointer(90, 40);
    screen.pump();
    screen.releaseCapture();
    screen.movePointer(500, 500);
    screen.pump();
    EXPECT_EQ(seenSince(), std::vector<std::string>{"1 move -10,-10 state=00"});
}

TEST(DoubleClickRule, ASecondPressOfTheSameButtonInTimeAndPlaceIsADoubleClick) {
    // dx, dy and dms are added to a first press at 100,100 and time 5000.
    struct Case {
        const char* what;
        WindowHandle window;
        MouseButton button;
        int32_t dx, dy;
        uint64_t dms;
        bool isDouble;
    };
    // Both limits are inclusive, and the distance is taken per axis: 4 right and 4 up is a double
    // click although the diagonal is about 5.7 pixels, whereas 5 along one axis is too far.
    const Case cases[] = {
        {"same place at once", 1, MouseButton::Left, 0, 0, 0, true},
        {"500 ms, 4 pixels", 1, MouseButton::Left, 4, -4, 500, true},
        {"501 ms", 1, MouseButton::Left, 0, 0, 501, false},
        {"5 pixels right", 1, MouseButton::Left, 5, 0, 10, false},
        {"5 pixels up", 1, MouseButton::Left, 0, -5, 10, false},
        {"other button", 1, MouseButton::Right, 0, 0, 10, false},
        {"other window", 2, MouseButton::Left, 0, 0, 10, false},
    };
    for (const Case& c : cases) {
        // A new rule for each case, so that no press of an earlier case can pair with the first
        // one here.
        DoubleClickRule rule;
        EXPECT_FALSE(rule.press(1, MouseButton::Left, 100, 100, 5000)) << c.what;
        EXPECT_EQ(rule.press(c.window, c.button, 100 + c.dx, 100 + c.dy, 5000 + c.dms), c.isDouble) << c.what;
    }

    // A double click does not start another: the third press is plain, the
    // fourth pairs with it. Buttons other than L pair too.
    DoubleClickRule rule;
    EXPECT_FALSE(rule.press(1, MouseButton::X2, 0, 0, 0));
    EXPECT_TRUE(rule.press(1, MouseButton::X2, 0, 0, 100));
    EXPECT_FALSE(rule.press(1, MouseButton::X2, 0, 0, 200));
    EXPECT_TRUE(rule.press(1, MouseButton::X2, 0, 0, 300));
    // The time is settable.
    rule.setTimeMs(200);
    EXPECT_FALSE(rule.press(1, MouseButton::Left, 0, 0, 1000));
    // 201 ms after the last press, one more than the new limit. This plain press is the new start,
    // and the next one, 200 ms after it, pairs.
    EXPECT_FALSE(rule.press(1, MouseButton::Left, 0, 0, 1201));
    EXPECT_TRUE(rule.press(1, MouseButton::Left, 0, 0, 1401));
    // A clock that went backwards never pairs.
    EXPECT_FALSE(rule.press(1, MouseButton::Left, 0, 0, 1500));
    // The press at 1500 was plain and could have started a pair, so the order of the times is the
    // sole reason for the refusal.
    EXPECT_FALSE(rule.press(1, MouseButton::Left, 0, 0, 1400));
}

TEST_F(NativeWindowTest, DoubleClicksFollowTheEventTimesOfTheClockInForce) {
    make(Rect{0, 0, 100, 100});
    settle();
    screen.movePointer(10, 10);
    screen.pressButton(MouseButton::Left);
    screen.releaseButton(MouseButton::Left);
    clock.advanceMs(300);
    screen.pressButton(MouseButton::Left); // double
    screen.releaseButton(MouseButton::Left);
    screen.pressButton(MouseButton::Left); // plain again
    screen.releaseButton(MouseButton::Left);
    clock.advanceMs(501);
    screen.pressButton(MouseButton::Left); // too late
    screen.movePointer(14, 6);
    clock.advanceMs(500);
    screen.pressButton(MouseButton::Left); // 4 pixels, 500 ms: double (no release needed)
    screen.pump();                         // all delivered in one pump: the times are the events' own
    EXPECT_EQ(seenSince(), (std::vector<std::string>{
                               "1 move 10,10 state=00",
                               "1 down L 10,10 state=01",
                               "1 up L 10,10 state=00",
                               "1 dblclk L 10,10 state=01",
                               "1 up L 10,10 state=00",
                               "1 down L 10,10 state=01",
                               "1 up L 10,10 state=00",
                               "1 down L 10,10 state=01",
                               "1 move 14,6 state=01",
                               "1 dblclk L 14,6 state=01",
                           }));

    g_seen.clear();
    screen.setDoubleClickTime(100);
    screen.releaseButton(MouseButton::Left);
    screen.pressButton(MouseButton::Left);
    // Over the new limit of 100 ms but well inside the 500 that applied before, so the last press
    // tells whether the setting took effect. The press before the step is plain, since it follows
    // a double click.
    clock.advanceMs(101);
    screen.releaseButton(MouseButton::Left);
    screen.pressButton(MouseButton::Left);
    screen.pump();
    EXPECT_EQ(g_seen.back().message, kMessageButtonDown);
}

TEST_F(NativeWindowTest, AWindowDestroyedInsideItsOwnMessageGetsNothingMoreAndReleasesWhatItHeld) {
    const WindowHandle a = make(Rect{0, 0, 100, 100});
    const WindowHandle child = make(Rect{10, 10, 20, 20}, true, a, true);
    const WindowHandle b = make(Rect{200, 0, 100, 100});
    int data = 0;
    screen.setUserData(a, &data);
    settle();

    // Set on the last line of the reaction. A failing ASSERT in a lambda leaves the lambda alone,
    // so without this flag the test could go on unaware that the checks were cut short.
    bool checkedInside = false;
    g_reaction = [&](const Seen& s, uint64_t lParam) {
        // The messages of the other windows, and the move that comes first, must not run the steps
        // below.
        if (s.window != a || s.message != kMessageButtonDown)
            return;
        // From here on the window takes one of everything that a destruction has to give back:
        // capture, key target, leave tracking and a cursor hide.
        screen.capture(a);
        ASSERT_TRUE(screen.setKeyTarget(a));
        screen.trackLeave(a);
        EXPECT_EQ(screen.showCursor(a, false), -1);
        // b's hide goes on the same counter. It is there to show that destroying a undoes a's hide
        // and leaves this one.
        EXPECT_EQ(screen.showCursor(b, false), -2);
        EXPECT_TRUE(screen.destroy(a));
        // Inside the message the window is gone for every call, and the
        // message's own record stays readable.
        EXPECT_EQ(screen.userData(a), nullptr);
        EXPECT_FALSE(screen.invalidate(a, Rect{0, 0, 10, 10}));
        EXPECT_FALSE(screen.show(a, true));
        EXPECT_FALSE(screen.destroy(a));
        // The child went together with a, inside the same call.
        EXPECT_FALSE(screen.setUserData(child, &data));
        EXPECT_EQ(mouseMessage(lParam).x, 5);
        // b is the one left.
        EXPECT_EQ(screen.windowCount(), 1);
        checkedInside = true;
    };
    // The whole script is queued before the pump, so the events behind the button press are
    // already waiting when the window goes away. They must be dropped on delivery.
    screen.movePointer(5, 5);
    screen.pressButton(MouseButton::Left);
    screen.movePointer(6, 6);
    // The key target is looked up on delivery. By then a has been target and has been destroyed,
    // so the key goes to the host and shows up in passedOnKeys.
    screen.pressKey('K', u"k");
    screen.post(a, kMessageActivate);
    screen.post(child, kMessageActivate);
    screen.invalidate(a, Rect{0, 0, 100, 100});
    screen.invalidate(child, Rect{0, 0, 20, 20});
    screen.pump();
    // The pointer is at 6,6, where there is no window any more and no capture either, so this
    // release reaches nobody.
    screen.releaseButton(MouseButton::Left);
    screen.pump();

    EXPECT_TRUE(checkedInside);
    EXPECT_EQ(seenSince(), (std::vector<std::string>{"1 move 5,5 state=00", "1 down L 5,5 state=01"}));
    EXPECT_EQ(screen.captureWindow(), 0u);
    EXPECT_FALSE(screen.hasKeyTarget());
    EXPECT_EQ(screen.cursorCounter(), -1); // b's hide stays; a's went with it
    EXPECT_EQ(screen.passedOnKeys(), std::vector<std::string>{"down 0x4B"});
    OffscreenWindowSystem::WindowInfo info;
    EXPECT_FALSE(screen.windowInfo(child, info)); // children go with their parent
    EXPECT_EQ(screen.windowCount(), 1);
    // Undoes the last hide, which brings the counter from -1 back to 0.
    screen.destroy(b);
    EXPECT_EQ(screen.cursorCounter(), 0);
    EXPECT_EQ(screen.windowCount(), 0);
}

TEST_F(NativeWindowTest, AChildGoneWithItsParentGivesBackWhatItHeld) {
    const WindowHandle parent = make(Rect{0, 0, 100, 100});
    const WindowHandle child = make(Rect{10, 10, 20, 20}, true, parent, true);
    const WindowHandle other = make(Rect{200, 0, 50, 50});
    settle();
    // The pointer (0, 0) is outside the child, which holds the capture: its
    // leave waits for the capture's release.
    screen.capture(child);
    ASSERT_TRUE(screen.setKeyTarget(child));
    screen.setFocus(child);
    screen.trackLeave(child);
    screen.showCursor(child, false);
    screen.showCursor(child, false);
    // Two hides by the child and this one. Destroying the parent has to take back both of the
    // child's, hence -1 below.
    EXPECT_EQ(screen.showCursor(other, false), -3);

    EXPECT_TRUE(screen.destroy(parent));
    EXPECT_EQ(screen.captureWindow(), 0u);
    EXPECT_FALSE(screen.hasKeyTarget());
    EXPECT_EQ(screen.focusWindow(), 0u);
    EXPECT_EQ(screen.cursorCounter(), -1); // other's hide stays
    EXPECT_EQ(screen.windowCount(), 1);
    // Nothing reaches the child any more: no leave, and keys take their
    // ordinary way.
    screen.releaseCapture();
    // Inside the area the child used to cover, so a leftover entry for it would be hit.
    screen.movePointer(15, 15);
    screen.pressKey('K', u"k");
    screen.pump();
    EXPECT_TRUE(seenSince().empty());
    EXPECT_EQ(screen.passedOnKeys(), std::vector<std::string>{"down 0x4B"});
}

TEST_F(NativeWindowTest, AWindowDestroyedWhilePaintingTakesNoMorePixels) {
    const WindowHandle a = make(Rect{0, 0, 64, 64});
    std::vector<uint8_t> white(64 * 64 * 4, 0xFF);
    g_reaction = [&](const Seen& s, uint64_t lParam) {
        if (s.message != kMessagePaint)
            return;
        // Fetched before the window is destroyed. The surface can still be called until the
        // message ends, but the blit has to be refused.
        PaintSurface* surface = paintMessage(lParam).surface;
        screen.destroy(a);
        surface->setClip(Rect{0, 0, 64, 64});
        surface->blit(white.data(), 64 * 4, 64, 64, 0, 0);
    };
    screen.pump();
    ASSERT_EQ(g_seen.size(), 1u);
    // The clip leaves no line after it, so the refused blit is the last one in the log.
    EXPECT_EQ(screen.calls().back(), "blit 1 refused");
    EXPECT_EQ(screen.windowCount(), 0);
}

namespace {

// The test pattern: every pixel of a 128 × 128 block different.
uint8_t patternByte(int i, int j, int channel) {
    // With i and j below 128 nothing wraps in a byte: channel 0 runs from 1 to 255 in odd steps
    // and identifies i, channel 1 identifies j. Channel 0 is never zero there, so a drawn pixel
    // always differs from an untouched one.
    switch (channel) {
    case 0:
        return uint8_t(i * 2 + 1);
    case 1:
        return uint8_t(j * 2);
    case 2:
        return uint8_t(i ^ j);
    default:
        return 0x5A;
    }
}

} // namespace

TEST_F(NativeWindowTest, APaintBlitLandsOnlyInsideTheWindowClipAndUpdateRectangle) {
    // 128 rows of 128 pixels with four bytes each, which is where the row length of 512 bytes
    // comes from.
    std::vector<uint8_t> pattern(128 * 512);
    for (int j = 0; j < 128; ++j)
        for (int i = 0; i < 128; ++i)
            for (int c = 0; c < 4; ++c)
                pattern[j * 512 + i * 4 + c] = patternByte(i, j, c);

    const WindowHandle w = make(Rect{40, 30, 200, 100});
    Rect clip{0, 0, 200, 100};
    // The block covers x from 128 to 256 and the window ends at 200, so 72 columns remain. Of the
    // 128 rows, the first 100 fit.
    int blitX = 128;
    int blitY = 0;
    // Clip and blit position are captured by reference, so the second half of the test changes
    // what the next paint does by assigning to them.
    g_reaction = [&](const Seen& s, uint64_t lParam) {
        if (s.message != kMessagePaint)
            return;
        PaintSurface* surface = paintMessage(lParam).surface;
        surface->setClip(clip);
        surface->blit(pattern.data(), 512, 128, 128, blitX, blitY);
    };
    screen.pump();
    ASSERT_EQ(seenSince(), std::vector<std::string>{"1 paint 0,0 200x100"});

    // Hand-built: zero everywhere but the 72 × 100 overlap at (128, 0).
    std::vector<uint8_t> expected(200 * 100 * 4, 0);
    for (int y = 0; y < 100; ++y)
        for (int x = 128; x < 200; ++x)
            for (int c = 0; c < 4; ++c)
                expected[(y * 200 + x) * 4 + c] = patternByte(x - 128, y, c);
    OffscreenWindowSystem::Image image;
    ASSERT_TRUE(screen.image(w, image));
    ASSERT_EQ(image.width, 200);
    ASSERT_EQ(image.height, 100);
    EXPECT_TRUE(image.pixels == expected);

    // Several invalidations make one paint whose update is their bounding
    // box, cut to the window; the blit lands inside the invalidated
    // rectangles themselves and inside the clip only, never between them.
    g_seen.clear();
    screen.invalidate(w, Rect{-20, 10, 30, 10});  // cut to 0,10 10x10
    screen.invalidate(w, Rect{60, 50, 500, 500}); // cut to 60,50 140x50
    clip = Rect{5, 0, 1000, 90};
    // The block now covers x from -50 to 78 and y from -20 to 108, which means its part left of
    // and above the window has to be skipped in the source as well.
    blitX = -50;
    blitY = -20;
    screen.pump();
    ASSERT_EQ(seenSince(), std::vector<std::string>{"1 paint 0,10 200x90"});
    // The first invalid rectangle loses the columns left of the clip's edge at 5. The second is
    // cut by the block's end at 78 and by the clip's end at 90, which leaves 18 by 40.
    const Rect landed[] = {{5, 10, 5, 10}, {60, 50, 18, 40}}; // the blit ends at x 78
    // Written over the result of the first paint, because a window's pixels stay from one paint to
    // the next. The offsets 50 and 20 are the part of the block that was cut off.
    for (const Rect& r : landed)
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                for (int c = 0; c < 4; ++c)
                    expected[(y * 200 + x) * 4 + c] = patternByte(x + 50, y + 20, c);
    ASSERT_TRUE(screen.image(w, image));
    EXPECT_TRUE(image.pixels == expected);

    // Nothing invalid, nothing painted; a hidden window is painted once shown.
    g_seen.clear();
    EXPECT_EQ(screen.pump(), 0);
    const WindowHandle hidden = make(Rect{0, 0, 10, 10}, false);
    // Asks for 5x5 while hidden, yet the first show invalidates the whole window, so the paint
    // below covers 10x10.
    screen.invalidate(hidden, Rect{0, 0, 5, 5});
    screen.pump();
    EXPECT_TRUE(g_seen.empty());
    screen.show(hidden, false);
    screen.pump();
    EXPECT_EQ(seenSince(), std::vector<std::string>{"2 paint 0,0 10x10"});
}

TEST_F(NativeWindowTest, AChildIsPaintedOnlyWhileItsParentIsShown) {
    const WindowHandle host = screen.addForeignWindow(Rect{0, 0, 500, 500}); // 1
    const WindowHandle parent = make(Rect{0, 0, 100, 100}, false);           // 2, hidden
    const WindowHandle inner = make(Rect{0, 0, 10, 10}, true, parent, true); // 3
    make(Rect{0, 0, 20, 20}, true, host, true);                              // 4: a host's window counts as shown
    // Window 3 has been shown itself but gets nothing, because its parent is hidden.
    screen.pump();
    EXPECT_EQ(seenSince(), std::vector<std::string>{"4 paint 0,0 20x20"});

    g_seen.clear();
    screen.invalidate(inner, Rect{0, 0, 5, 5}); // still the whole area of its first show
    screen.show(parent, false);
    screen.pump();
    // The parent is painted before the child, and both are paid off by the one show.
    EXPECT_EQ(seenSince(), (std::vector<std::string>{"2 paint 0,0 100x100", "3 paint 0,0 10x10"}));
}

TEST_F(NativeWindowTest, ManyScatteredInvalidationsRepaintTheirWholeBoundingBox) {
    // Past 64 separate rectangles the update region becomes its bounding box:
    // 65 one-pixel invalidations on the diagonal repaint the whole square
    // they span, nothing outside it.
    const WindowHandle w = make(Rect{0, 0, 100, 100});
    uint8_t fill = 0;
    g_reaction = [&](const Seen& s, uint64_t lParam) {
        if (s.message != kMessagePaint)
            return;
        // Fills the whole window at each paint. Which pixels take the new value therefore shows
        // exactly what the update region let through.
        const std::vector<uint8_t> pixels(100 * 100 * 4, fill);
        paintMessage(lParam).surface->blit(pixels.data(), 400, 100, 100, 0, 0);
    };
    // The first paint writes 0 everywhere and so sets the ground for the comparison.
    screen.pump();
    g_seen.clear();
    fill = 7;
    for (int i = 0; i < 65; ++i)
        screen.invalidate(w, Rect{10 + i, 10 + i, 1, 1});
    screen.invalidate(w, Rect{20, 20, 1, 1}); // inside a part already: no new part
    screen.pump();
    ASSERT_EQ(seenSince(), std::vector<std::string>{"1 paint 10,10 65x65"});
    OffscreenWindowSystem::Image image;
    ASSERT_TRUE(screen.image(w, image));
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            // The pixels run from 10,10 to 74,74, so the box is 65 wide and ends before 75.
            const bool inside = x >= 10 && x < 75 && y >= 10 && y < 75;
            ASSERT_EQ(image.pixels[size_t(y * 100 + x) * 4], inside ? 7 : 0) << x << "," << y;
        }

    // 64 rectangles stay separate: the pixels between them keep their value.
    g_seen.clear();
    fill = 9;
    // One rectangle fewer than before, which is just within the limit. The last pixel is 73,73.
    for (int i = 0; i < 64; ++i)
        screen.invalidate(w, Rect{10 + i, 10 + i, 1, 1});
    screen.pump();
    ASSERT_TRUE(screen.image(w, image));
    EXPECT_EQ(image.pixels[size_t(10 * 100 + 10) * 4], 9);
    EXPECT_EQ(image.pixels[size_t(73 * 100 + 73) * 4], 9);
    // x 73, y 10 is a corner of the bounding box but not on the diagonal. It keeps the 7 of the
    // paint before, which a region reduced to its box would have overwritten with 9.
    EXPECT_EQ(image.pixels[size_t(10 * 100 + 73) * 4], 7);
    EXPECT_EQ(image.pixels[size_t(73 * 100 + 10) * 4], 7);
}

TEST_F(NativeWindowTest, ANewSizeRepaintsTheWholeWindowAndKeepsTheOverlappingPixels) {
    const WindowHandle w = make(Rect{0, 0, 4, 3});
    const uint8_t block[4 * 3 * 4] = {
        1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
        25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48,
    };
    // Switched off before the resize, so that the image afterwards shows what the resize itself
    // kept and not a new drawing.
    bool paint = true;
    g_reaction = [&](const Seen& s, uint64_t lParam) {
        if (s.message == kMessagePaint && paint)
            paintMessage(lParam).surface->blit(block, 16, 4, 3, 0, 0);
    };
    screen.pump();
    paint = false;
    g_seen.clear();
    // Narrower and taller at once, so one call both cuts pixels off and adds new ones.
    ASSERT_TRUE(screen.setBounds(w, 0, 0, 3, 4, false));
    screen.pump();
    EXPECT_EQ(seenSince(), std::vector<std::string>{"1 paint 0,0 3x4"});
    OffscreenWindowSystem::Image image;
    ASSERT_TRUE(screen.image(w, image));
    // Rows are moved, not just the buffer cut: each of the old rows loses its fourth pixel, so
    // bytes 13 to 16 are missing and row 1 starts with 17. The added fourth row is zero.
    const std::vector<uint8_t> expected = {
        1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
        33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    };
    EXPECT_EQ(image.pixels, expected);
    // A move alone repaints nothing.
    g_seen.clear();
    // The size is the same 3x4 as before, so there is nothing to repaint.
    screen.setBounds(w, 50, 50, 3, 4, true);
    screen.pump();
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(NativeWindowTest, BadBlitsAreRefused) {
    make(Rect{0, 0, 8, 8});
    uint8_t pixels[8 * 8 * 4] = {};
    g_reaction = [&](const Seen& s, uint64_t lParam) {
        if (s.message != kMessagePaint)
            return;
        PaintSurface* surface = paintMessage(lParam).surface;
        surface->blit(nullptr, 32, 8, 8, 0, 0);
        // 31 bytes are one short of a row of 8 pixels with four bytes each.
        surface->blit(pixels, 31, 8, 8, 0, 0);
        surface->blit(pixels, -32, 8, 8, 0, 0);
        surface->blit(pixels, 32, 0, 8, 0, 0);
        surface->blit(pixels, 32, 8, -1, 0, 0);
        // The arguments are valid here, so the call is logged as an ordinary blit. Position plus
        // size does not fit 32 bits, so the clipping has to calculate with something wider.
        surface->blit(pixels, 32, 8, 8, INT32_MAX, INT32_MAX); // lands nowhere
    };
    // Not settle, because that would deliver the first paint, and this test needs it still
    // pending.
    screen.clearCalls();
    screen.pump();
    EXPECT_EQ(screen.calls(), (std::vector<std::string>{
                                  "blit 1 refused",
                                  "blit 1 refused",
                                  "blit 1 refused",
                                  "blit 1 refused",
                                  "blit 1 refused",
                                  "blit 1 8x8 at 2147483647,2147483647",
                              }));
}

namespace {

// Atomic because the counting happens on one thread while another can read or reset the value.
std::atomic<int> g_foreignDeliveries{0};

int64_t countingProcedure(DispatchHandle, uint32_t, uint64_t, uint64_t) {
    g_foreignDeliveries.fetch_add(1);
    return 0;
}

} // namespace

TEST_F(NativeWindowTest, APumpFromAnotherThreadDoesNothing) {
    const WindowHandle a = make(Rect{0, 0, 50, 50});
    settle();
    screen.post(a, kMessageActivate);

    g_foreignDeliveries = 0;
    // Joined at once, so the references to the test's locals stay valid and the two threads do not
    // run the checks side by side.
    std::thread([&] {
        DispatchHandle hidden = 0;
        ASSERT_EQ(createHiddenWindow(countingProcedure, hidden), 0);
        ASSERT_EQ(Dispatcher::post(hidden, 0x4242, 0, 0), 0);
        // The layer belongs to the thread that holds its windows, here the test's. The result is 0
        // although the calling thread has a message waiting in its own dispatcher.
        EXPECT_EQ(windowSystem().pump(), 0);
        EXPECT_EQ(g_foreignDeliveries.load(), 0); // not even this thread's own dispatcher
        WindowParams p;
        p.className = kClass;
        WindowHandle h = 0;
        // Refused because window a still exists and belongs to the other thread. Below, after a is
        // destroyed, the same call succeeds.
        EXPECT_EQ(windowSystem().createWindow(p, h), kErrorAccessDenied);
        EXPECT_FALSE(windowSystem().setBounds(a, 0, 0, 10, 10, true));
        EXPECT_FALSE(windowSystem().destroy(a));
        EXPECT_EQ(windowSystem().userData(a), nullptr);
        EXPECT_EQ(Dispatcher::current().pump(), 1);
        EXPECT_EQ(g_foreignDeliveries.load(), 1);
        destroyHiddenWindow(hidden);
    }).join();

    EXPECT_TRUE(g_seen.empty());
    // Calls refused because of the thread are not written to the log, unlike the refusals on the
    // owner's thread.
    EXPECT_TRUE(screen.calls().empty());
    // The message posted before the thread started is still there and arrives on the owner's pump.
    EXPECT_EQ(screen.pump(), 1);
    EXPECT_EQ(seenSince(), std::vector<std::string>{"1 activate"});

    // Once the last window is gone, another thread may take the layer.
    screen.destroy(a);
    std::thread([&] {
        WindowParams p;
        p.className = kClass;
        WindowHandle h = 0;
        EXPECT_EQ(windowSystem().createWindow(p, h), 0);
        EXPECT_TRUE(windowSystem().destroy(h));
    }).join();
}

TEST_F(NativeWindowTest, PumpDeliversNativeEventsThenPaintsThenTheDispatcher) {
    const WindowHandle a = make(Rect{0, 0, 50, 50});
    DispatchHandle hidden = 0;
    ASSERT_EQ(createHiddenWindow(recordingProcedure, hidden), 0);
    // Posted before the native event, yet it arrives last: the order of the sources counts, not
    // the order of posting.
    ASSERT_EQ(Dispatcher::post(hidden, 0x4242, 7, 0), 0);
    ASSERT_EQ(setWindowTimer(hidden, 9, 33), 0);
    screen.post(a, kMessageActivate);
    // The activation, the first paint that was left pending on purpose, and the posted message.
    // The timer has not ticked, as no time has passed.
    EXPECT_EQ(screen.pump(), 3);
    // The hidden window's handle does not come from the screen's numbering, so the expected text
    // is built from it.
    const std::string h = std::to_string(hidden);
    EXPECT_EQ(seenSince(), (std::vector<std::string>{"1 activate", "1 paint 0,0 50x50", h + " message 0x4242 7"}));

    // Timers tick on the clock in force, as often as the pump runs.
    g_seen.clear();
    clock.advanceMs(32);
    EXPECT_EQ(screen.pump(), 0);
    clock.advanceMs(100); // three periods: one tick
    EXPECT_EQ(screen.pump(), 1);
    EXPECT_EQ(seenSince(), std::vector<std::string>{h + " message 0x113 9"});

    // A start due at once ticks in the pump that carries it out, before a
    // period has passed; from another thread that is the owner's next pump.
    g_seen.clear();
    ASSERT_EQ(setWindowTimer(hidden, 9, 33, true), 0);
    EXPECT_EQ(screen.pump(), 1);
    EXPECT_EQ(screen.pump(), 0);
    std::thread([&] { EXPECT_EQ(setWindowTimer(hidden, 9, 33, true), 0); }).join();
    screen.pump();
    EXPECT_EQ(seenSince(), (std::vector<std::string>{h + " message 0x113 9", h + " message 0x113 9"}));
    // The period counts from the pump that started the timer: nothing after 32 ms, one tick at 33.
    clock.advanceMs(32);
    EXPECT_EQ(screen.pump(), 0);
    clock.advanceMs(1);
    EXPECT_EQ(screen.pump(), 1);
    // Ends the timer as well, which would otherwise go on ticking on this thread's dispatcher.
    destroyHiddenWindow(hidden);
}

TEST_F(NativeWindowTest, SetCursorPosYieldsExactlyOneMoveToTheCaptureOrTheWindowUnderThePoint) {
    const WindowHandle a = make(Rect{100, 50, 200, 100});
    const WindowHandle b = make(Rect{400, 50, 100, 100});
    screen.addForeignWindow(Rect{700, 0, 300, 300});
    settle();

    // Rounded to 151,60 first and then taken relative to the window at 100,50, which gives 51,10.
    EXPECT_TRUE(screen.setCursorPos(150.5, 60.4));
    screen.pump();
    EXPECT_EQ(seenSince(), std::vector<std::string>{"1 move 51,10 state=00"});
    int32_t x = 0;
    int32_t y = 0;
    ASSERT_TRUE(screen.cursorPos(x, y));
    EXPECT_EQ(x, 151);
    EXPECT_EQ(y, 10 + 50);

    g_seen.clear();
    screen.capture(b);
    // The point lies over a, but b holds the capture and gets the move, at 120 - 400 = -280 and 70
    // - 50 = 20.
    screen.setCursorPos(120, 70);
    // Halves go away from zero here too: -151,-3 on the screen, which is -551,-53 relative to b.
    screen.setCursorPos(-150.5, -2.5);
    screen.pump();
    EXPECT_EQ(seenSince(), (std::vector<std::string>{"2 move -280,20 state=00", "2 move -551,-53 state=00"}));
    screen.releaseCapture();

    // Over a foreign window or over nothing: no message of ours.
    g_seen.clear();
    screen.setCursorPos(800, 100);
    screen.setCursorPos(5000, 5000);
    screen.pump();
    EXPECT_TRUE(g_seen.empty());
    // The cursor has moved even though no window was told.
    ASSERT_TRUE(screen.cursorPos(x, y));
    EXPECT_EQ(x, 5000);
    EXPECT_EQ(y, 5000);
    (void)a;
}

TEST_F(NativeWindowTest, OverlappingWindowsFollowTheStacking) {
    const WindowHandle host = screen.addForeignWindow(Rect{0, 0, 1000, 1000}); // 1
    const WindowHandle a = make(Rect{0, 0, 300, 300});                         // 2
    const WindowHandle b = make(Rect{100, 100, 300, 300});                     // 3
    const WindowHandle c1 = make(Rect{0, 0, 50, 50}, true, host, true);        // 4
    const WindowHandle c2 = make(Rect{20, 20, 50, 50}, true, host, true);      // 5
    settle();

    // Newest on top: b, a, host; children of the host likewise.
    EXPECT_EQ(screen.nextBelow(b), a);
    EXPECT_EQ(screen.nextBelow(a), host);
    EXPECT_EQ(screen.nextBelow(host), 0u);
    EXPECT_EQ(screen.nextBelow(c2), c1);
    EXPECT_EQ(screen.nextBelow(c1), 0u);
    EXPECT_EQ(screen.nextBelow(4711), 0u);
    // Both a and b cover this point, and b is the newer. Each move is pumped before the next
    // restacking, so that it is delivered under the order it was made for.
    screen.movePointer(150, 150);
    screen.pump();
    // The listed windows go to the top in the order given, and b, which is not listed, ends up
    // below them.
    screen.setStacking({a, host});
    EXPECT_EQ(screen.nextBelow(a), host);
    EXPECT_EQ(screen.nextBelow(host), b);
    EXPECT_EQ(screen.nextBelow(b), 0u);
    screen.movePointer(151, 151); // a is on top now
    screen.pump();
    screen.setStacking({host});
    screen.movePointer(30, 30); // the host's topmost child
    screen.pump();
    EXPECT_EQ(seenSince(),
              (std::vector<std::string>{"3 move 50,50 state=00", "2 move 151,151 state=00", "5 move 10,10 state=00"}));
}

TEST_F(NativeWindowTest, WindowRectsAreOnTheScreenAndWorkAreasComeFromTheNearestMonitor) {
    const WindowHandle host = screen.addForeignWindow(Rect{300, 200, 800, 600});
    const WindowHandle child = make(Rect{0, 0, 100, 50}, true, host, true);
    const WindowHandle grandchild = make(Rect{5, 6, 10, 10}, true, child, true);
    Rect r;
    ASSERT_TRUE(screen.windowRect(child, r));
    EXPECT_EQ(r, (Rect{300, 200, 100, 50}));
    screen.setBounds(child, 10, 5, 100, 50, true);
    ASSERT_TRUE(screen.windowRect(child, r));
    EXPECT_EQ(r, (Rect{310, 205, 100, 50}));
    // Positions add up along the parents: 300 + 10 + 5 = 315 and 200 + 5 + 6 = 211.
    ASSERT_TRUE(screen.windowRect(grandchild, r));
    EXPECT_EQ(r, (Rect{315, 211, 10, 10}));
    ASSERT_TRUE(screen.windowRect(host, r));
    EXPECT_EQ(r, (Rect{300, 200, 800, 600}));
    EXPECT_FALSE(screen.windowRect(4711, r));

    // The default screen: one monitor that is all of the desktop.
    EXPECT_EQ(screen.desktopRect(), (Rect{0, 0, 1920, 1080}));
    ASSERT_TRUE(screen.workArea(Rect{10, 10, 10, 10}, r));
    EXPECT_EQ(r, (Rect{0, 0, 1920, 1080}));

    screen.setDesktop(Rect{0, 0, 3200, 1080});
    // The first monitor added takes the place of the default one. Otherwise the work areas below
    // could still be 1080 high.
    screen.addMonitor(Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040});
    screen.addMonitor(Rect{1920, 0, 1280, 1024}, Rect{1920, 24, 1280, 1000});
    struct Case {
        Rect window;
        Rect work;
    };
    const Case cases[] = {
        {Rect{2000, 100, 100, 100}, Rect{1920, 24, 1280, 1000}}, // inside the second
        {Rect{1800, 100, 200, 100}, Rect{0, 0, 1920, 1040}},     // 120 on the first, 80 on the second
        {Rect{1870, 100, 100, 100}, Rect{0, 0, 1920, 1040}},     // 50 on each: the first
        {Rect{5000, 0, 10, 10}, Rect{1920, 24, 1280, 1000}},     // off every monitor: the nearest
        {Rect{-900, 500, 10, 10}, Rect{0, 0, 1920, 1040}},
        {Rect{100, 100, 0, 0}, Rect{0, 0, 1920, 1040}}, // an empty rectangle: the nearest
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(screen.workArea(c.window, r));
        EXPECT_EQ(r, c.work) << c.window.x << "," << c.window.y;
    }
    EXPECT_EQ(screen.desktopRect(), (Rect{0, 0, 3200, 1080}));
    screen.clearMonitors();
    // Without a monitor there is no nearest one, so the call fails instead of making up an area.
    EXPECT_FALSE(screen.workArea(Rect{0, 0, 10, 10}, r));
}

TEST_F(NativeWindowTest, KeysGoToTheKeyTargetAloneWhileOneIsSet) {
    const WindowHandle a = make(Rect{0, 0, 50, 50});
    const WindowHandle b = make(Rect{100, 0, 50, 50});
    settle();
    // Focus and key target are different windows on purpose: the keys go to a although b has the
    // focus.
    screen.setFocus(b);
    EXPECT_FALSE(screen.hasKeyTarget());
    ASSERT_TRUE(screen.setKeyTarget(a));
    EXPECT_TRUE(screen.hasKeyTarget());
    screen.pressKey('A', u"a");
    screen.releaseKey('A', u"a");
    screen.pump();
    screen.clearKeyTarget();
    EXPECT_FALSE(screen.hasKeyTarget());
    // Without a target the key goes to the host, not to the window with the focus.
    screen.pressKey('B', u"b");
    screen.pump();
    EXPECT_EQ(seenSince(), (std::vector<std::string>{"1 keydown 0x41 vk=0x41 text=[0061] dead=0",
                                                     "1 keyup 0x41 vk=0x41 text=[0061] dead=0"}));
    EXPECT_EQ(screen.passedOnKeys(), std::vector<std::string>{"down 0x42"});

    // A target set while keys wait gets those keys: the target is read when
    // a key is delivered.
    g_seen.clear();
    screen.pressKey('D', u"d");
    screen.setKeyTarget(b);
    screen.pump();
    EXPECT_EQ(seenSince(), std::vector<std::string>{"2 keydown 0x44 vk=0x44 text=[0064] dead=0"});

    // Refused: no target afterwards.
    screen.setRefuseKeyTarget(true);
    // b was the target until now. A refused change drops it as well and does not fall back to it.
    EXPECT_FALSE(screen.setKeyTarget(a));
    EXPECT_FALSE(screen.hasKeyTarget());
    screen.setRefuseKeyTarget(false);
    EXPECT_FALSE(screen.setKeyTarget(4711));
    EXPECT_FALSE(screen.hasKeyTarget());
    EXPECT_EQ(screen.focusWindow(), b);
}

TEST_F(NativeWindowTest, OneLeaveFollowsEachTrackLeave) {
    const WindowHandle a = make(Rect{0, 0, 100, 100});
    make(Rect{200, 0, 100, 100});
    settle();
    screen.movePointer(10, 10);
    screen.pump();
    screen.trackLeave(a);
    screen.trackLeave(a); // asked twice: still one leave
    screen.movePointer(20, 20);
    // Crosses from a to its neighbour. The leave comes before the neighbour's move and uses the
    // request up, so the second crossing gives none.
    screen.movePointer(250, 10);
    screen.movePointer(10, 10);
    screen.movePointer(250, 10); // no longer tracked
    screen.pump();
    EXPECT_EQ(seenSince(), (std::vector<std::string>{
                               "1 move 10,10 state=00",
                               "1 move 20,20 state=00",
                               "1 leave",
                               "2 move 50,10 state=00",
                               "1 move 10,10 state=00",
                               "2 move 50,10 state=00",
                           }));

    // Asked while the pointer is outside: at once.
    g_seen.clear();
    screen.trackLeave(a);
    screen.pump();
    EXPECT_EQ(seenSince(), std::vector<std::string>{"1 leave"});

    // Not while the window holds the capture; on its release.
    g_seen.clear();
    screen.movePointer(10, 10);
    screen.pump();
    screen.trackLeave(a);
    screen.capture(a);
    // Outside the window, but the capture still sends the move to it, so it has not been left yet.
    screen.movePointer(250, 10);
    screen.pump();
    screen.releaseCapture();
    screen.pump();
    EXPECT_EQ(seenSince(), (std::vector<std::string>{"1 move 10,10 state=00", "1 move 250,10 state=00", "1 leave"}));
}

TEST_F(NativeWindowTest, CursorHidesAreCountedPerWindowAndUndoneWithTheWindow) {
    const WindowHandle a = make(Rect{0, 0, 10, 10});
    const WindowHandle b = make(Rect{0, 0, 10, 10});
    EXPECT_EQ(screen.showCursor(a, false), -1);
    EXPECT_EQ(screen.showCursor(a, false), -2);
    EXPECT_EQ(screen.showCursor(a, true), -1);
    EXPECT_EQ(screen.showCursor(a, true), 0);
    EXPECT_EQ(screen.showCursor(a, true), 0); // nothing of a's to undo: never above 0
    EXPECT_EQ(screen.showCursor(b, true), 0);
    EXPECT_EQ(screen.showCursor(a, false), -1);
    EXPECT_EQ(screen.showCursor(b, false), -2);
    EXPECT_EQ(screen.showCursor(a, true), -1);
    // The counter is at -1 because of b. a has no hide of its own left, so its show changes
    // nothing.
    EXPECT_EQ(screen.showCursor(a, true), -1); // b's hide is b's to undo
    EXPECT_EQ(screen.showCursor(a, false), -2);
    // Takes back the one hide that a still has and moves the counter from -2 to -1.
    screen.destroy(a);
    EXPECT_EQ(screen.cursorCounter(), -1);
    EXPECT_EQ(screen.showCursor(a, true), -1); // gone: nothing changes
    EXPECT_EQ(screen.showCursor(4711, false), -1);
    EXPECT_EQ(screen.showCursor(b, true), 0);
}

TEST(WindowSystemChoice, OffscreenIsChosenByNameAndX11OtherwiseUntilAnotherIsInstalled) {
    // Choosing a backend opens nothing: this runs without a display.
    WindowSystem& offscreen = namedWindowSystem("offscreen");
    EXPECT_NE(dynamic_cast<OffscreenWindowSystem*>(&offscreen), nullptr);
    EXPECT_EQ(&namedWindowSystem("offscreen"), &offscreen);
    // An unset, empty or unknown name falls back to X11, and case matters, as "Offscreen" shows.
    // The cast gives the list a common element type, which could not be deduced from a bare
    // nullptr and string literals.
    for (const char* name : {static_cast<const char*>(nullptr), "", "x11", "Offscreen"}) {
        WindowSystem& x11 = namedWindowSystem(name);
        EXPECT_NE(dynamic_cast<X11WindowSystem*>(&x11), nullptr) << (name ? name : "(unset)");
        EXPECT_EQ(&x11, &namedWindowSystem(nullptr));
    }

    setWindowSystem(nullptr);
    WindowSystem& fallback = windowSystem();
    // Looks up the same variable that the default choice depends on, so the check holds whatever
    // the environment has set.
    const char* chosen = std::getenv("BRM_WINDOW_BACKEND");
    EXPECT_EQ(&fallback, &namedWindowSystem(chosen));
    OffscreenWindowSystem mine;
    setWindowSystem(&mine);
    EXPECT_EQ(&windowSystem(), &mine);
    // Has to happen before the local window system goes out of scope, as the global setting would
    // keep pointing to it.
    setWindowSystem(nullptr);
    EXPECT_EQ(&windowSystem(), &fallback);
}

TEST(NativeRects, IntersectionAndBoundingBoxKeepEmptyRectanglesOut) {
    EXPECT_EQ(intersectRects(Rect{0, 0, 10, 10}, Rect{5, 5, 10, 10}), (Rect{5, 5, 5, 5}));
    // The right edge is exclusive, so rectangles that just touch have nothing in common.
    EXPECT_TRUE(intersectRects(Rect{0, 0, 10, 10}, Rect{10, 0, 10, 10}).isEmpty());
    // A negative width counts as empty; the rectangle is not turned round.
    EXPECT_TRUE(intersectRects(Rect{0, 0, -10, 10}, Rect{-5, 0, 10, 10}).isEmpty());
    // The right edge of the first rectangle lies beyond the 32-bit range, so the edges have to be
    // calculated in a wider type.
    EXPECT_EQ(intersectRects(Rect{INT32_MAX - 1, 0, 100, 1}, Rect{0, 0, INT32_MAX, 1}), (Rect{INT32_MAX - 1, 0, 1, 1}));
    EXPECT_EQ(boundingRect(Rect{0, 0, 10, 10}, Rect{20, 5, 5, 30}), (Rect{0, 0, 25, 35}));
    EXPECT_EQ(boundingRect(Rect{}, Rect{3, 4, 5, 6}), (Rect{3, 4, 5, 6}));
    // A width of 0 makes the second rectangle empty in spite of its height, so its position must
    // not stretch the box.
    EXPECT_EQ(boundingRect(Rect{3, 4, 5, 6}, Rect{100, 100, 0, 7}), (Rect{3, 4, 5, 6}));
    // The true width would be 4294967295, which does not fit the field, so it is cut to INT32_MAX.
    EXPECT_EQ(boundingRect(Rect{INT32_MIN, 0, 1, 1}, Rect{INT32_MAX - 1, 0, 1, 1}), (Rect{INT32_MIN, 0, INT32_MAX, 1}));
}
} // namespace native_window_test
