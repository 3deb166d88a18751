// System services: posting to windows, the clipboard as Unicode text, and
// the worker-thread facility.
#include "Core/Application/CSystem.h"
#include "Core/Application/CThread.h"

#include "Core/Text/CErrorList.h"
#include "Platform/Dispatcher.h"
#include "Platform/Thread.h"
#include "Platform/Window/Clipboard.h"
#include "Platform/Window/HiddenWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace c_system_test {
namespace {

using namespace brm;

// Keeps just the low byte of each character. That is enough for ASCII, but U+2192 would come out
// as 0x92, so the clipboard test with wide text compares CString objects instead.
std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out += char(s.at(i));
    return out;
}

// A null list gives an empty vector because the loop tests the list before its count. The list
// stays with the caller, who still has to drop it.
std::vector<std::string> lines(const CError& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; list && i < list->count(); ++i)
        out.push_back(text(*list->at(i)));
    return out;
}

// --- sendEvent ---------------------------------------------------------------

struct Received {
    uint32_t message;
    uint64_t wParam;
    uint64_t lParam;
};
// Global because the window procedure is a plain function with no parameter through which a test
// could hand it a place to record.
std::vector<Received> g_received;

int64_t recordingProc(platform::DispatchHandle, uint32_t message, uint64_t wParam, uint64_t lParam) {
    g_received.push_back({message, wParam, lParam});
    return 0;
}

TEST(CSystemTest, SendEventPostsToTheWindowThreadWithTheParameterSignExtended) {
    ASSERT_EQ(platform::registerWindowClass("Test Recording Window", &recordingProc), 0);
    platform::DispatchHandle window = 0;
    ASSERT_EQ(platform::createHiddenWindow("Test Recording Window", window), 0);
    // Anything the procedure received while the window was being created is discarded, so index 0
    // below is the first posted message.
    g_received.clear();
    // Posted from another thread, delivered when the owner pumps.
    std::thread poster([&] {
        // Widening -2 with its sign gives 0xFFFFFFFFFFFFFFFE. Widening it as an unsigned 32-bit
        // number would give 0x00000000FFFFFFFE, which the check below tells apart.
        EXPECT_EQ(CSystem::sendEvent(window, 0x8001, -2), nullptr);
        EXPECT_EQ(CSystem::sendEvent(window, 0x8002, 7), nullptr);
    });
    // Joining first means both posts are complete, so an empty record proves that they were queued
    // and not delivered on the posting thread.
    poster.join();
    EXPECT_TRUE(g_received.empty());
    platform::Dispatcher::current().pump();
    ASSERT_EQ(g_received.size(), 2u);
    EXPECT_EQ(g_received[0].message, 0x8001u);
    EXPECT_EQ(g_received[0].wParam, 0u);
    EXPECT_EQ(g_received[0].lParam, 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(g_received[1].lParam, 7u);

    platform::destroyHiddenWindow(window);
    platform::unregisterWindowClass("Test Recording Window");
    // The handle is stale by now. 1400 is the Windows code for an invalid window handle, and it
    // has to come back as an error list.
    CError e = CSystem::sendEvent(window, 0x8001, 0);
    EXPECT_EQ(lines(e), (std::vector<std::string>{"Post message error 1400.", "Sources/Core/CSystem( 1170 )"}));
    e.drop();
}

// --- Clipboard ------------------------------------------------------------------

// A backend that may be held by someone else or fail to store.
struct FakeClipboard : platform::ClipboardBackend {
    bool busy = false;
    bool storeFails = false;
    bool hasText = false;
    std::u16string textHeld;
    int opens = 0, closes = 0;
    bool open() override {
        // A refused open is not counted, so comparing opens with closes also catches a close after
        // an open that failed.
        if (busy)
            return false;
        ++opens;
        return true;
    }
    void close() override { ++closes; }
    void empty() override {
        hasText = false;
        textHeld.clear();
    }
    bool getText(std::u16string& out) override {
        if (!hasText)
            return false;
        out = textHeld;
        return true;
    }
    bool setText(const std::u16string& t) override {
        // Leaves before touching the held text, so the state that empty() produced stays visible
        // to the test.
        if (storeFails)
            return false;
        hasText = true;
        textHeld = t;
        return true;
    }
};

class ClipboardTest : public ::testing::Test {
protected:
    FakeClipboard board;
    void SetUp() override { platform::setClipboardBackend(&board); }
    // The backend is a bare pointer to a fixture member, so it must be taken out before the
    // fixture is destroyed.
    void TearDown() override { platform::setClipboardBackend(nullptr); }
};

TEST_F(ClipboardTest, TextRoundTripsAsUnicode) {
    // The single byte 0xE9 must arrive as U+00E9. The space after it ends the hex escape.
    CString narrow("caf\xE9 1.5 dB");
    setClipboardText(narrow);
    EXPECT_EQ(board.textHeld, u"caf\u00e9 1.5 dB");
    CString wide;
    // These three UTF-8 bytes decode to U+2192, which does not fit in one byte. The assertion
    // below makes sure that the wide storage is really what gets tested.
    wide.fromUtf8("\xE2\x86\x92 gain");
    ASSERT_TRUE(wide.isWide());
    setClipboardText(wide);
    EXPECT_EQ(board.textHeld, u"\u2192 gain");
    // Old content shows that reading replaces the output and does not append to it.
    CString out("stale");
    getClipboardText(out);
    EXPECT_EQ(out, wide);
    EXPECT_EQ(board.opens, board.closes);
}

TEST_F(ClipboardTest, AnEmptyTextPlacesAnEmptyUnicodeText) {
    // Starting without text means that a true flag afterwards can come only from a setText call,
    // so an empty string is stored and not skipped.
    board.hasText = false;
    setClipboardText(CString());
    EXPECT_TRUE(board.hasText);
    EXPECT_EQ(board.textHeld, u"");
}

TEST_F(ClipboardTest, GetStopsAtTheFirstZeroAndGivesEmptyWithoutText) {
    board.hasText = true;
    // The explicit length of 7 (3 + 1 + 3) keeps the embedded zero; without it the literal would
    // end at "abc".
    board.textHeld = std::u16string(u"abc\0def", 7);
    CString out;
    getClipboardText(out);
    EXPECT_EQ(text(out), "abc");
    // The characters are still in textHeld, but getText now fails, so the "abc" left in the output
    // has to be cleared.
    board.hasText = false;
    getClipboardText(out);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(ClipboardTest, ABusyOrFailingClipboardChangesNothingOrIsLeftEmpty) {
    board.hasText = true;
    board.textHeld = u"keep";
    board.busy = true;
    setClipboardText("new");
    EXPECT_EQ(board.textHeld, u"keep");
    CString out("stale");
    getClipboardText(out);
    EXPECT_TRUE(out.isEmpty());
    // Storing fails after the clipboard was emptied: it stays empty.
    board.busy = false;
    board.storeFails = true;
    setClipboardText("new");
    EXPECT_FALSE(board.hasText);
    // The two busy attempts counted nothing; the failed store opened once and must still have
    // closed once.
    EXPECT_EQ(board.opens, board.closes);
}

TEST(MemoryClipboardTest, HoldsTheLastText) {
    setClipboardText("first");
    setClipboardText("second");
    CString out;
    getClipboardText(out);
    EXPECT_EQ(text(out), "second");
}

// --- CThread --------------------------------------------------------------------

class Worker : public CThread {
public:
    using CThread::CThread;
    // Written on the worker thread and polled by the test thread, hence atomic.
    std::atomic<int> updates{0};
    std::atomic<uint64_t> ranOn{0};
    // A plain bool is enough because it is set before runThread starts the thread that reads it.
    bool fail = false;
    CError run() override {
        ranOn = platform::currentThreadId();
        for (;;) {
            const WaitResult r = wait(-1);
            if (r == kWaitStop)
                break;
            ++updates;
        }
        if (fail)
            return makeError(nullptr, "Tests/Core/Worker", 1, CString::empty(), "@id worker failed");
        return nullptr;
    }
};

std::vector<std::string> g_presented;
// Takes the list over: the lines are copied first, then the list is dropped and the caller's
// handle is set to null.
void collectPresented(CError* list) {
    g_presented = lines(*list);
    list->drop();
    *list = nullptr;
}

TEST(CThreadTest, RunsUntilStoppedAndMayStartAgain) {
    Worker worker("analysis");
    ASSERT_EQ(worker.runThread(false), nullptr);
    EXPECT_TRUE(worker.isRunning());
    EXPECT_NE(worker.threadId(), 0u);
    worker.signalUpdate();
    // Stopping before the update was counted could leave the counter at 0, and the later loop that
    // waits for 2 would then not end.
    while (worker.updates.load() == 0)
        std::this_thread::yield();
    worker.stop();
    EXPECT_FALSE(worker.isRunning());
    EXPECT_NE(worker.ranOn.load(), platform::currentThreadId());
    // A second start: the stop signalled at the first stop is not seen again.
    ASSERT_EQ(worker.runThread(true), nullptr);
    worker.signalUpdate();
    // The counter is kept across starts: 1 from the first run, so 2 means that the second run got
    // its own signal.
    while (worker.updates.load() < 2)
        std::this_thread::yield();
    EXPECT_TRUE(worker.isRunning());
    worker.stop();
}

TEST(CThreadTest, StartingARunningThreadFailsAndChangesNothing) {
    Worker worker("w");
    ASSERT_EQ(worker.runThread(false), nullptr);
    const uint32_t id = worker.threadId();
    CError e = worker.runThread(false);
    EXPECT_EQ(lines(e), (std::vector<std::string>{"Thread is already running.", "Sources/Core/CThread( 106 )"}));
    e.drop();
    // The same id shows that the refused start left the first thread in place.
    EXPECT_EQ(worker.threadId(), id);
    EXPECT_TRUE(worker.isRunning());
    worker.stop();
}

TEST(CThreadTest, TheNameTableHoldsRegisteredThreadsWhileTheyRun) {
    Worker named("meter-poll");
    named.setNameRegistration(true);
    Worker anonymous("other");
    // Counts are compared with this starting value, since other threads in the process may be
    // registered too.
    const int32_t before = CThread::registeredCount();
    ASSERT_EQ(named.runThread(false), nullptr);
    ASSERT_EQ(anonymous.runThread(false), nullptr);
    EXPECT_EQ(CThread::registeredCount(), before + 1);
    EXPECT_EQ(text(CThread::registeredName(named.threadId())), "meter-poll");
    EXPECT_TRUE(CThread::registeredName(anonymous.threadId()).isEmpty());
    // Read while the thread runs, so that the lookup after the stop asks for the same key.
    const uint32_t id = named.threadId();
    named.stop();
    EXPECT_TRUE(CThread::registeredName(id).isEmpty());
    EXPECT_EQ(CThread::registeredCount(), before);
    anonymous.stop();
}

TEST(CThreadTest, ARunErrorGoesToTheFatalErrorPresenter) {
    setFatalErrorPresenter(&collectPresented);
    g_presented.clear();
    {
        // The scope ends the worker before the presenter is removed and g_presented is read, so
        // the thread is finished by then.
        Worker worker("w");
        worker.fail = true;
        ASSERT_EQ(worker.runThread(false), nullptr);
        worker.stop();
    }
    setFatalErrorPresenter(nullptr);
    EXPECT_EQ(g_presented, (std::vector<std::string>{"worker failed", "Tests/Core/Worker( 1 )"}));
}

TEST(CThreadTest, WaitTimesOutWithoutSignals) {
    struct Waiter : CThread {
        using CThread::CThread;
        // The value -1 means that the first wait has not returned yet; the test polls until it
        // changes.
        std::atomic<int> result{-1};
        CError run() override {
            result = wait(5);
            // Keeps the thread alive after the timeout until stop() signals it.
            while (wait(-1) != kWaitStop) {
            }
            return nullptr;
        }
    } waiter("w");
    ASSERT_EQ(waiter.runThread(false), nullptr);
    while (waiter.result.load() < 0)
        std::this_thread::yield();
    EXPECT_EQ(waiter.result.load(), CThread::kWaitTimeout);
    waiter.stop();
}

} // namespace
} // namespace c_system_test
