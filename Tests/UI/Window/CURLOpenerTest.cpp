// The URL opener: the address its "url" becomes, as the shell backend
// receives it (a recording backend is installed), and its class record.
#include "UI/Window/CURLOpener.h"

#include "Core/Objects/CAttrList.h"
#include "Core/Objects/CNotifyServer.h"
#include "Core/Objects/CObject.h"
#include "Platform/Shell.h"

#include "../AudioLinkTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brm::curl_opener_test {
namespace {

using Lines = std::vector<std::string>;
using test::takeLines;

// Replaces only the action. It is registered with the events of CURLOpener, so "open-url" reaches
// this method through the normal handler and its error collects the normal trail.
class FailingOpener : public CURLOpener {
public:
    CError onOpenUrl(CAttrList*) override { return makeError(nullptr, "test", 1, CString::empty(), CString("failed")); }
};

class URLOpenerTest : public ::testing::Test {
protected:
    CObject* root = nullptr;
    platform::RecordingShellBackend shell;
    // Gives each opener below the shared root a name of its own: opener0, opener1 and so on.
    int made = 0;

    void SetUp() override {
        test::registerWithRecord("test:url-opener", &CURLOpener::create, &CURLOpener::registerEvents);
        test::registerWithRecord("test:failing-url-opener", &createObjectOf<FailingOpener>,
                                 &CURLOpener::registerEvents);
        root = new CObject();
        root->setUpRoot();
        root->setNotifyServer(new CNotifyServer());
        platform::setShellBackend(&shell);
    }
    void TearDown() override {
        // The tree is released while the recording backend is still installed; the backend is then
        // taken out because it is a member and dies with the fixture.
        CObject::releaseTree(root);
        platform::setShellBackend(nullptr);
    }

    // Null when the object could not be made or is no CURLOpener, so callers assert the result
    // before they use it.
    CURLOpener* opener(const char* tag = "test:url-opener") {
        CObject* child = nullptr;
        const std::string name = "opener" + std::to_string(made++);
        EXPECT_EQ(takeLines(root->addChild(child, tag, CString(name.c_str()), false)), Lines{});
        return dynamic_cast<CURLOpener*>(child);
    }
};

CString utf8(const char* bytes) {
    CString s;
    s.fromUtf8(bytes);
    return s;
}

TEST_F(URLOpenerTest, SpacesBecomePercentTwentyAndEverythingElsePassesAsItsLowByte) {
    // With absent set, the "url" attribute is not written at all, which is a different state from
    // an empty text although both send an empty address.
    struct Case {
        CString url;
        bool absent;
        std::string sent;
    };
    const Case cases[] = {
        {CString(), true, ""},
        {CString(""), false, ""},
        {CString("a b"), false, "a%20b"},
        {CString("  x  "), false, "%20%20x%20%20"},
        {CString("a%20b&c#d;$(id)"), false, "a%20b&c#d;$(id)"},
        {utf8("\xC4\x81"
              "b c"),
         false,
         "\x01"
         "b%20c"}, // U+0101 keeps its low byte
        {utf8("a\xC4\xA0"
              "b"),
         false, "a b"}, // U+0120 is no space: its low byte is
        {utf8("x\xC4\x80"
              "y"),
         false, "x"},                                    // U+0100 narrows to a zero byte, which ends it
        {utf8("\xC3\xA9t\xC3\xA9"), false, "\xE9t\xE9"}, // 8-bit text passes unchanged
    };
    for (const Case& c : cases) {
        CURLOpener* o = opener();
        ASSERT_NE(o, nullptr);
        if (!c.absent) {
            ASSERT_EQ(takeLines(o->setAttrLiteral("url", c.url, true)), Lines{});
        }
        // Leaves exactly one address to check for the event that follows.
        shell.clear();
        CAttrList args;
        args.setText("source", "ui.some.button");
        EXPECT_EQ(takeLines(o->runEvent("open-url", &args)), Lines{});
        // One entry is expected even for an absent or empty url, as the empty address is sent too.
        // Text that already holds "%20" is not escaped again: "a%20b" stays "a%20b" rather than
        // becoming "a%2520b".
        EXPECT_EQ(shell.opened(), Lines{c.sent}) << c.sent;
        if (!c.absent) {
            EXPECT_EQ(o->getAttr("url"), c.url) << "the attribute is never changed";
        }
    }
}

TEST_F(URLOpenerTest, EachEventOpensThePageAgainAndTheRecordAddsItsTrailLine) {
    CURLOpener* o = opener();
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(takeLines(o->setAttr("url", "https://www.example.com/a b/", true)), Lines{});
    EXPECT_EQ(takeLines(o->runEventNoArgs("open-url")), Lines{});
    EXPECT_EQ(takeLines(o->runEventNoArgs("open-url")), Lines{});
    EXPECT_EQ(shell.opened(), (Lines{"https://www.example.com/a%20b/", "https://www.example.com/a%20b/"}));

    CURLOpener* failing = opener("test:failing-url-opener");
    ASSERT_NE(failing, nullptr);
    // Only the first three lines are compared: the message, the place that raised it and the line
    // added by the opener's event handler. Outer callers may add more after them.
    const Lines lines = takeLines(failing->runEventNoArgs("open-url"));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ((Lines(lines.begin(), lines.begin() + 3)), (Lines{"failed", "test( 1 )", "Sources/UI/CURLOpener( 36 )"}));

    // The record: the base's event first, then "open-url".
    CObjectClassRecord record;
    CURLOpener::registerEvents(&record);
    EXPECT_NE(record.eventHandlers().find(CString("release-child-bridged")), nullptr);
    EXPECT_NE(record.eventHandlers().find(CString("open-url")), nullptr);
}

} // namespace
} // namespace brm::curl_opener_test
