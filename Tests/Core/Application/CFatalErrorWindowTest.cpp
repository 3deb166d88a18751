// The fatal-error window's texts and geometry, and its fall-back to standard
// error when no display can be opened (the window itself: Tests/X11).
#include "Core/Application/CFatalErrorWindow.h"
#include "../StreamTestHelpers.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CErrorList.h"
#include "Platform/Window/FatalErrorWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace c_fatal_error_window_test {
using namespace brm;
using brm::test::text;
using platform::ErrorWindowRect;

namespace {

const std::string kExplanationStart =
    "An issue has happened when executing Brumtal application.\n\n"
    "If this issue persists please contact Brumtal support staff as soon as possible. Please copy the following "
    "information to the clipboard by selecting its text and pressing Ctrl+Insert, and send it via e-mail to ";
const std::string kExplanationEnd =
    ". Use Shift+Insert to insert information from the clipboard into your e-mail message.";

// Gives the tests an error that renders as two lines: the message without its leading
// "@brmstr_X_y_z " tag, then "Sources/Core/CObject( 1106 ) // plugin.modMain".
CError twoLineList() {
    return makeError(nullptr, "Sources/Core/CObject", 1106, "plugin.modMain", "@brmstr_X_y_z Something failed.");
}

// Unsets DISPLAY for one scope, so no X server is reachable.
class NoDisplay {
public:
    NoDisplay() {
        // The value is copied into m_value because the pointer from getenv may no longer be valid
        // once unsetenv has run.
        if (const char* d = std::getenv("DISPLAY")) {
            m_had = true;
            m_value = d;
        }
        unsetenv("DISPLAY");
    }
    // Puts DISPLAY back for later tests in the same process; if it was not set before, it stays
    // unset.
    ~NoDisplay() {
        if (m_had)
            setenv("DISPLAY", m_value.c_str(), 1);
    }

private:
    // Keeps an unset DISPLAY apart from one set to an empty string, which m_value alone could not
    // do.
    bool m_had = false;
    std::string m_value;
};

} // namespace

TEST(CFatalErrorWindow, ExplanationNamesTheSupportAddress) {
    const CString defaultText = fatalErrorExplanationText();
    EXPECT_TRUE(defaultText.isWide());
    EXPECT_EQ(text(defaultText), kExplanationStart + "support@example.com" + kExplanationEnd);

    setSupportEmailAddress("help@maker.test");
    EXPECT_EQ(text(fatalErrorExplanationText()), kExplanationStart + "help@maker.test" + kExplanationEnd);
    // The address outlives the test, so it has to be reset here: an empty string brings back the
    // default, which the standard error test below expects.
    setSupportEmailAddress(CString());
    EXPECT_EQ(text(supportEmailAddress()), "support@example.com");
}

TEST(CFatalErrorWindow, DetailsAreTheListLinesEachEndedByCrLf) {
    const CString none = fatalErrorDetailsText(nullptr);
    EXPECT_TRUE(none.isWide());
    EXPECT_EQ(text(none), "<no details>");

    CError list = twoLineList();
    const CString details = fatalErrorDetailsText(list.get());
    EXPECT_TRUE(details.isWide());
    EXPECT_EQ(text(details), "Something failed.\r\nSources/Core/CObject( 1106 ) // plugin.modMain\r\n");
    list.drop();
}

TEST(CFatalErrorWindow, Geometry) {
    // The 600x600 window is centred: (1920 - 600) / 2 = 660 and (1080 - 600) / 2 = 240. An odd
    // screen size drops the half pixel, so 1921 also gives 660.
    EXPECT_EQ(platform::errorWindowPlacement(1920, 1080), (ErrorWindowRect{660, 240, 600, 600}));
    EXPECT_EQ(platform::errorWindowPlacement(1921, 1081), (ErrorWindowRect{660, 240, 600, 600}));
    // Smaller than the window: truncation toward zero, not flooring.
    EXPECT_EQ(platform::errorWindowPlacement(599, 480), (ErrorWindowRect{0, -60, 600, 600}));
    // (1 - 600) / 2 is -299.5, which truncates to -299; flooring would give -300.
    EXPECT_EQ(platform::errorWindowPlacement(0, 1), (ErrorWindowRect{-300, -299, 600, 600}));

    // The upper third holds the explanation and the rest the details, each inset by 10 on every
    // side. For height 302 the third is 100, giving heights 100 - 20 = 80 and 202 - 20 = 182, with
    // the details starting at 110.
    EXPECT_EQ(platform::errorWindowExplanationRect(600, 600), (ErrorWindowRect{10, 10, 580, 180}));
    EXPECT_EQ(platform::errorWindowDetailsRect(600, 600), (ErrorWindowRect{10, 210, 580, 380}));
    EXPECT_EQ(platform::errorWindowExplanationRect(301, 302), (ErrorWindowRect{10, 10, 281, 80}));
    EXPECT_EQ(platform::errorWindowDetailsRect(301, 302), (ErrorWindowRect{10, 110, 281, 182}));
}

TEST(CFatalErrorWindow, WithoutDisplayTheTextsGoToStandardErrorAndTheListIsLogged) {
    NoDisplay noDisplay;
    CDebugLogCollector log;
    setDebugLogSink(&log);
    CError list = twoLineList();
    testing::internal::CaptureStderr();
    showFatalErrorWindow(&list);
    const std::string written = testing::internal::GetCapturedStderr();
    // Detached before the assertions, since a failing ASSERT_EQ returns at once and would leave
    // the sink pointing at the destroyed local collector.
    setDebugLogSink(nullptr);

    // The call takes the list over and nulls the caller's variable, so no drop() follows here.
    EXPECT_EQ(list, nullptr);
    ASSERT_EQ(log.count(), 2);
    EXPECT_EQ(text(log.line(0)), "Something failed.");
    // Standard error gets plain \n line ends, unlike the \r\n of fatalErrorDetailsText.
    EXPECT_EQ(written, "Brumtal Application Message\n\n" + kExplanationStart + "support@example.com" + kExplanationEnd +
                           "\n\nSomething failed.\nSources/Core/CObject( 1106 ) // plugin.modMain\n");

    testing::internal::CaptureStderr();
    showFatalErrorWindow(nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("\n\n<no details>"), std::string::npos);
}
} // namespace c_fatal_error_window_test
