// The editor's window classes: registration of both classes, an existing
// class accepted and left alone at unload, a failure's exact error, and the
// unload order.
#include "UI/Window/CWindowClass.h"

#include "Core/Application/Application.h"
#include "Core/Application/CSystem.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Window/HiddenWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace c_window_class_test {
namespace {

using namespace brm;

// Both names are written out in full instead of being built from kWindowClassPrefix, so a change
// to the prefix or to a suffix makes these tests fail.
const std::string kUI = "Brumtal Morvelance UIWindow";
const std::string kBridge = "Brumtal Morvelance Bridge";

// Registrations appear as "+name" and unregistrations as "-name", in the order in which the
// platform layer reports them.
std::vector<std::string> g_classEvents;

void recordClassEvent(bool registered, const std::string& name) {
    g_classEvents.push_back((registered ? "+" : "-") + name);
}

// Takes the error by value and moves it on, so the caller's handle is used up. Carriage returns
// are skipped and a last line without a line feed still counts: "a\r\nb" gives "a" and "b".
std::vector<std::string> errorLines(CError error) {
    CString textOut;
    errorListToText(std::move(error), textOut, true);
    std::vector<std::string> lines;
    std::string line;
    for (const char c : toUtf8String(textOut)) {
        if (c == '\r')
            continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

class CWindowClassTest : public ::testing::Test {
protected:
    // Window classes are process-wide state, so a class left over from another test would change
    // the outcome of init; the assertions stop the test in that case.
    void SetUp() override {
        ASSERT_FALSE(platform::isWindowClassRegistered(kUI));
        ASSERT_FALSE(platform::isWindowClassRegistered(kBridge));
        g_classEvents.clear();
        platform::setWindowClassObserver(&recordClassEvent);
    }
    // The observer goes first, so the cleanup below is not recorded. The failure code is put back
    // to 0 so that an armed failure cannot hit the next test, and both names are unregistered even
    // if a test stopped halfway.
    void TearDown() override {
        platform::setWindowClassObserver(nullptr);
        platform::failNextWindowClassRegistration(0);
        platform::unregisterWindowClass(kUI);
        platform::unregisterWindowClass(kBridge);
    }
};

TEST_F(CWindowClassTest, BothClassesAreRegisteredAndUnregisteredUIClassFirst) {
    CWindowClass classes;
    ASSERT_EQ(classes.init(CString(kWindowClassPrefix)), nullptr);
    EXPECT_TRUE(classes.isUIClassRegistered());
    EXPECT_TRUE(classes.isBridgeClassRegistered());
    EXPECT_TRUE(platform::isWindowClassRegistered(kUI));
    EXPECT_TRUE(platform::isWindowClassRegistered(kBridge));

    // 16-bit names: the prefix as given, then the suffix.
    EXPECT_TRUE(classes.uiClassName().isWide());
    EXPECT_TRUE(classes.bridgeClassName().isWide());
    EXPECT_EQ(toUtf8String(classes.uiClassName()), kUI);
    EXPECT_EQ(toUtf8String(classes.bridgeClassName()), kBridge);

    const CUIWindowClassDescription& ui = classes.uiClassDescription();
    EXPECT_EQ(ui.size, 80u);
    EXPECT_EQ(ui.style, 11u);
    EXPECT_EQ(ui.cursor, 32512u);
    EXPECT_EQ(ui.background, nullptr);
    // The description points at the string held by the object itself, not at a copy. It is
    // therefore meaningful only between init and uninit, which empties the names.
    EXPECT_EQ(ui.className, &classes.uiClassName());
    EXPECT_EQ(platform::windowClassProcedure(kUI), ui.procedure);
    const CBridgeWindowClassDescription& bridge = classes.bridgeClassDescription();
    EXPECT_EQ(bridge.style, 0u);
    EXPECT_EQ(bridge.cursor, 0u);
    EXPECT_EQ(bridge.className, &classes.bridgeClassName());
    EXPECT_EQ(platform::windowClassProcedure(kBridge), bridge.procedure);

    classes.uninit();
    // The UI class is first in both directions; unloading does not reverse the order of
    // registration.
    EXPECT_EQ(g_classEvents, (std::vector<std::string>{"+" + kUI, "+" + kBridge, "-" + kUI, "-" + kBridge}));
    EXPECT_TRUE(classes.uiClassName().isEmpty());
    EXPECT_TRUE(classes.bridgeClassName().isEmpty());

    // The destructor's second uninit changes nothing.
    g_classEvents.clear();
    classes.uninit();
    EXPECT_TRUE(g_classEvents.empty());
}

TEST_F(CWindowClassTest, AnExistingUIClassIsUsedAndLeftRegisteredAtUnload) {
    // Stands for a class that someone else registered before init. The return value 0 means
    // success, and the events are cleared so that only the work of CWindowClass is recorded.
    ASSERT_EQ(platform::registerWindowClass(kUI, &platform::defaultWindowProcedure), 0);
    g_classEvents.clear();
    {
        CWindowClass classes;
        ASSERT_EQ(classes.init(CString(kWindowClassPrefix)), nullptr);
        // The flag tells whether this object did the registration, not whether the class exists.
        // It is false here although the class is there, and unloading goes by it.
        EXPECT_FALSE(classes.isUIClassRegistered());
        EXPECT_TRUE(classes.isBridgeClassRegistered());
        EXPECT_TRUE(platform::isWindowClassRegistered(kBridge));
    } // the destructor unloads
    EXPECT_EQ(g_classEvents, (std::vector<std::string>{"+" + kBridge, "-" + kBridge}));
    EXPECT_TRUE(platform::isWindowClassRegistered(kUI));
}

TEST_F(CWindowClassTest, AFailedRegistrationGivesTheExactErrorAndStopsThere) {
    struct Case {
        const char* what;
        bool failUI;
        std::vector<std::string> lines;
        std::vector<std::string> events; // registrations and unregistrations, unload included
    };
    // When the UI class fails, the bridge class is not tried, so no event is recorded at all. When
    // the bridge class fails, the UI class is already in and uninit has to take it out again.
    const Case cases[] = {
        {"UI class",
         true,
         {"Unable to register window class 'Brumtal Morvelance UIWindow' (error 5).", "Sources/UI/CWindowClass( 66 )"},
         {}},
        {"bridge class",
         false,
         {"Unable to register bridge window class 'Brumtal Morvelance Bridge' (error 8).",
          "Sources/UI/CWindowClass( 95 )"},
         {"+" + kUI, "-" + kUI}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_classEvents.clear();
        CWindowClass classes;
        if (c.failUI) {
            // The UI class is the first one that init registers, so a failure armed here hits it.
            platform::failNextWindowClassRegistration(5);
        } else {
            // The bridge class fails: arm the failure once the UI class is in.
            platform::setWindowClassObserver([](bool registered, const std::string& name) {
                recordClassEvent(registered, name);
                // Arming the failure any earlier would hit the UI class. The observer still
                // records every event, so the expected list stays complete.
                if (registered && name == kUI)
                    platform::failNextWindowClassRegistration(8);
            });
        }
        CError error = classes.init(CString(kWindowClassPrefix));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(errorLines(std::move(error)), c.lines);
        EXPECT_FALSE(classes.isBridgeClassRegistered());
        EXPECT_FALSE(platform::isWindowClassRegistered(kBridge));
        // Called by hand so that the unload is recorded before the comparison; the destructor then
        // finds nothing left to do.
        classes.uninit();
        EXPECT_EQ(g_classEvents, c.events);
        // Without this the arming observer would stay installed for whatever runs next.
        platform::setWindowClassObserver(&recordClassEvent);
    }
}

} // namespace
} // namespace c_window_class_test
