/*
 * Checks how error lists are built, turned into text and reported through the debug log. makeError
 * fills the placeholders of a message, adds it as one line and adds the position as the next;
 * passing an existing list appends to it, which gives the trail of an error on its way up. A list
 * then ends in errorListToText, or goes line by line through logError to the debug log's sink and
 * file. Sink and path are shared by all threads, so the fixture sets them up and clears them
 * around each test. The last test covers the order of calls that lets a sink be destroyed while
 * other threads log.
 */
#include "Core/Text/CErrorList.h"
#include "Core/Text/CDebugLog.h"
#include "Core/Text/CString.h"
#include "Support/CStringUnits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace c_error_list_test {
using namespace brm;

namespace {

// An 8-bit line as std::string; a 16-bit line as its units (each < 256 here).
std::string text(const CString& s) {
    std::string out;
    for (int32_t i = 0; i < s.length(); ++i)
        out.push_back(char(s.at(i)));
    return out;
}

std::vector<std::string> lines(const CError& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list->count(); ++i)
        out.push_back(text(*list->at(i)));
    return out;
}

// The string is 16-bit even when every unit would fit into a byte.
CString wideText(const char16_t* units) { return brm::test::stringOf(units, true); }

// Installs a collecting sink for the test's duration.
class DebugLog : public ::testing::Test {
protected:
    void SetUp() override { setDebugLogSink(&sink); }
    // The sink is a member of the fixture and must be taken out before it is destroyed. Clearing
    // the path keeps later tests from writing into this one's file.
    void TearDown() override {
        setDebugLogSink(nullptr);
        setDebugLogPath(nullptr);
    }
    std::vector<std::string> logged() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < sink.count(); ++i)
            out.push_back(text(sink.line(i)));
        return out;
    }
    CDebugLogCollector sink;
};

// The identifier up to the first space is cut off when the line is built; the tests expect only
// the text behind it.
const char* const kReadOnly = "@brmstr_CObject_addChild_ReadOnly Error adding child to read-only object.";

} // namespace

TEST(CErrorList, MessageLineThenPositionLineWithContext) {
    CError list = makeError(nullptr, "Sources/Core/CObject", 1106, "root.plugin.modMain", kReadOnly);
    ASSERT_NE(list, nullptr);
    // A list freshly made by makeError has the value 1.
    EXPECT_EQ(list->value(), 1);
    EXPECT_EQ(lines(list), (std::vector<std::string>{"Error adding child to read-only object.",
                                                     "Sources/Core/CObject( 1106 ) // root.plugin.modMain"}));
    // Dropping ends the list without writing it to the debug log.
    list.drop();
}

TEST(CErrorList, PositionLineWithoutContextAndTrail) {
    CError list = makeError(nullptr, "Sources/Core/CObject", 1106, "", kReadOnly);
    const CErrorList* const given = list.get();
    // With an empty message only a position line is added, which is how a caller extends the
    // trail. The number is printed as given, negative ones included.
    CError same = makeError(std::move(list), "Sources/Core/CObjectPath", -7, "", "");
    EXPECT_EQ(same.get(), given) << "the list passed in comes back";
    EXPECT_EQ(lines(same),
              (std::vector<std::string>{"Error adding child to read-only object.", "Sources/Core/CObject( 1106 )",
                                        "Sources/Core/CObjectPath( -7 )"}));
}

TEST(CErrorList, MessageTextChoice) {
    struct Case {
        const char* message;
        std::vector<std::string> expected;
    };
    // An identifier is recognised by its leading "@" and ends at the first space. Without that
    // space there is nothing to cut, and an empty message gives no line, unlike a message whose
    // text is empty.
    const Case cases[] = {
        {"@brmstr_X_y_NoSpace", {"@brmstr_X_y_NoSpace", "P( 1 )"}}, // no space: taken whole
        {"@brmstr_X_y_Empty ", {"", "P( 1 )"}},                     // only a trailing space: empty line
        {"Plain text %1.", {"Plain text arg.", "P( 1 )"}},          // no "@": formatted whole
        {"@id two  spaces", {"two  spaces", "P( 1 )"}},             // only up to the first space goes
        {"", {"P( 1 )"}},                                           // no message line at all
    };
    for (const Case& c : cases) {
        CError list = makeError(nullptr, "P", 1, "", c.message, "arg");
        EXPECT_EQ(lines(list), c.expected) << c.message;
        list.drop();
    }
}

TEST(CErrorList, PlaceholdersFromMakeError) {
    // Placeholders are looked up by number and not by order. %6, %9 and %0 have no argument and
    // vanish, but the spaces around them stay, hence four spaces before the final percent sign.
    CError list = makeError(nullptr, "Sources/Core/CObject", 5, "", "@brmstr_C_m_E %5 %4 %3 %2 %1 %6 %9 %0 %%", "a",
                            "b", "c", "d", "e");
    EXPECT_EQ(text(*list->at(0)), "e d c b a    %");
    list.drop();
}

TEST(CErrorList, FormatMessageTable) {
    CString one("ONE"), two("TWO");
    const CString* args[2] = {&one, &two};
    struct Case {
        const char* text;
        const char* expected;
    };
    // The scan goes left to right, two characters at a time from each percent sign. In "%%%" the
    // first two give "%" and the third is a final one, which is dropped.
    const Case cases[] = {
        {"%1 and %2 at 100%%", "ONE and TWO at 100%"},
        {"%7", ""},     // beyond the arguments
        {"%3x", "x"},   // beyond the given two
        {"a%qb", "ab"}, // "%" and the letter both vanish
        {"50%", "50"},  // a final "%" is dropped
        {"%%%", "%"},
        {"%1%1%2", "ONEONETWO"},
        {"", ""},
        {"no placeholders", "no placeholders"},
    };
    for (const Case& c : cases) {
        // Old contents have to be replaced, not appended to, and the function returns its own
        // output parameter.
        CString out("previous contents");
        CString& result = formatMessage(CString(c.text), out, args, 2);
        EXPECT_EQ(&result, &out);
        EXPECT_EQ(text(out), c.expected) << c.text;
    }

    // The overload for arrays takes the argument count from the array; a null entry counts as an
    // empty text.
    CArray<const CString*, 4> array;
    array.add(&one);
    array.add(nullptr);
    CString out;
    formatMessage(CString("[%1|%2]"), out, array);
    EXPECT_EQ(text(out), "[ONE|]");

    CString self("x%1y");
    formatMessage(self, self, args, 2); // out may be the text
    EXPECT_EQ(text(self), "xONEy");
}

TEST(CErrorList, WideArgumentOrCharacterMakesTheLineWide) {
    CString euro = wideText(u"\u20AC5");
    // The width is chosen per line. "Price " takes 6 units, so the euro sign is at index 6 and the
    // length is 6 + 2 + 1 = 9, while the position line of the same list stays 8-bit.
    CError list = makeError(nullptr, "P", 2, "", "@id Price %1.", euro);
    const CString& line = *list->at(0);
    EXPECT_TRUE(line.isWide());
    ASSERT_EQ(line.length(), 9);
    EXPECT_EQ(line.at(6), 0x20ACu);
    EXPECT_EQ(text(line.mid(0, 6)), "Price ");
    EXPECT_FALSE(list->at(1)->isWide());
    list.drop();

    CString out;
    // No arguments at all: the wide text alone makes the result wide.
    formatMessage(wideText(u"a\u0416b"), out, nullptr, 0);
    EXPECT_TRUE(out.isWide());
    EXPECT_EQ(out.at(1), 0x416u);
}

TEST(CErrorList, ErrorListToText) {
    // Builds a new list for each call, because the list is handed over to errorListToText.
    auto threeLines = [] {
        CError list = makeError(nullptr, "A", 1, "ctx", "@id First");
        return makeError(std::move(list), "B", 2, "", "");
    };
    CString out("stale");
    // Without the trail only the first line is taken; with it all lines follow. Each line ends in
    // a carriage return and a line feed, the last one too.
    EXPECT_TRUE(errorListToText(threeLines(), out, false));
    EXPECT_EQ(text(out), "First\r\n");
    EXPECT_TRUE(errorListToText(threeLines(), out, true));
    EXPECT_EQ(text(out), "First\r\nA( 1 ) // ctx\r\nB( 2 )\r\n");

    out = "stale";
    // A null list gives false and still empties the output. A list without lines gives true, so
    // the result says whether there was a list and not whether there was text.
    EXPECT_FALSE(errorListToText(nullptr, out, true));
    EXPECT_TRUE(out.isEmpty());

    EXPECT_TRUE(errorListToText(CError(new CErrorList()), out, false));
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(DebugLog, LogErrorWritesEveryLineNarrowed) {
    // Neither a null list nor one without lines writes anything, not even an empty line.
    logError(nullptr);
    CErrorList empty;
    logError(&empty);
    EXPECT_EQ(sink.count(), 0);

    CError list = makeError(nullptr, "Sources/Core/CObject", 9, "", "@id Caf%1", wideText(u"\u00E9\u0141"));
    logError(list);
    ASSERT_EQ(sink.count(), 2);
    EXPECT_FALSE(sink.line(0).isWide());
    // U+0141 keeps its low byte when narrowed, as every narrowing does.
    EXPECT_EQ(logged(), (std::vector<std::string>{"Caf\xE9\x41", "Sources/Core/CObject( 9 )"}));
    EXPECT_EQ(list->count(), 2); // the list stays with the caller
    list.drop();
}

// The owning handle logs its list exactly once, when the last owner goes,
// and neither release() nor drop() logs.
TEST_F(DebugLog, ErrorPtrLogsOnceWhereTheListEnds) {
    {
        // The list passes through three handles. The two that gave it away are empty and must not
        // log when they go, so the lines appear once, at the end of third.
        CErrorPtr first(makeError(nullptr, "P", 1, "", "@id moved"));
        CErrorPtr second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get()->count(), 2);
        CErrorPtr third;
        third = std::move(second);
        EXPECT_EQ(sink.count(), 0);
    }
    EXPECT_EQ(logged(), (std::vector<std::string>{"moved", "P( 1 )"}));

    sink.clear();
    CErrorPtr held(makeError(nullptr, "Q", 2, "", "@id first"));
    // Only the list being replaced is logged here; the new one lives on in held.
    held = CErrorPtr(makeError(nullptr, "Q", 3, "", "")); // the first list goes now
    EXPECT_EQ(logged(), (std::vector<std::string>{"first", "Q( 2 )"}));

    sink.clear();
    // The list leaves its owner unlogged, and held no longer has anything to report when it goes.
    CError handed = held.release();
    EXPECT_FALSE(held);
    {
        CErrorPtr dropped(std::move(handed));
        // Without this call the end of the block would log the list.
        dropped.drop();
    }
    { CErrorPtr none; }
    EXPECT_EQ(sink.count(), 0);
}

// A line longer than the log's line buffer goes out in pieces, nothing lost
// and nothing written past the buffer.
TEST_F(DebugLog, OverLongLinesAreSplit) {
    std::string longText;
    // 2500 characters split into 1023 + 1023 + 454. The cycling letters make a lost, doubled or
    // swapped piece visible, and as the text has no "@" it is not cut as an identifier.
    for (int i = 0; i < 2500; ++i)
        longText.push_back(char('A' + i % 26));
    CError list = makeError(nullptr, "P", 1, "", CString(longText.c_str()));
    logError(list);
    list.drop();
    std::vector<std::string> got = logged();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].size(), 1023u);
    EXPECT_EQ(got[1].size(), 1023u);
    EXPECT_EQ(got[2].size(), 454u);
    EXPECT_EQ(got[0] + got[1] + got[2], longText);
    EXPECT_EQ(got[3], "P( 1 )");

    sink.clear();
    // Exactly one full piece: it must not be followed by an empty second line.
    std::string exact(1023, 'e');
    list = makeError(nullptr, "P", 1, "", CString(exact.c_str()));
    logError(list);
    list.drop();
    EXPECT_EQ(logged(), (std::vector<std::string>{exact, "P( 1 )"}));
}

TEST_F(DebugLog, LogFileStartsAfreshThenAppends) {
    // The process id in the name keeps test runs that happen at the same time out of each other's
    // folder.
    auto folder = std::filesystem::temp_directory_path() / ("brm-log-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "debug.log").string();
    { std::ofstream(path) << "from an earlier run\r\n"; }

    debugLog("not written: no path yet");
    // After this the file's old contents must be gone, while the second line below must be added
    // behind the first.
    setDebugLogPath(path.c_str());
    debugLog("first");
    // The character U+00FC reaches the file as the single byte 0xFC, not as UTF-8.
    debugLog(wideText(u"second \u00FC"));
    auto read = [&] {
        // Binary mode, so that the line ends are compared as the bytes on disk.
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    EXPECT_EQ(read(), "first\r\nsecond \xFC\r\n");
    EXPECT_EQ(sink.count(), 3); // the sink sees every line, file or not

    // A path that cannot be opened drops the line silently.
    setDebugLogPath((folder / "missing" / "debug.log").string().c_str());
    debugLog("dropped");
    // Logging must not create missing folders on the way to its file.
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

    setDebugLogPath(nullptr);
    debugLog("no file");
    EXPECT_EQ(read(), "first\r\nsecond \xFC\r\n");
    std::filesystem::remove_all(folder);
}

// Removing a sink waits for every thread still inside it, so the caller may
// destroy the sink as soon as the call returns. Writers through the new sink
// are never waited for.
TEST(DebugLogSink, RemovalWaitsForWritersStillInsideTheOldSink) {
    // A sink that keeps its writer inside writeLine until the test opens it, which holds the
    // moment under test for as long as needed.
    struct Gate : CDebugLogSink {
        std::atomic<bool> inside{false};
        std::atomic<bool> open{false};
        void writeLine(const CString&) override {
            inside.store(true);
            while (!open.load())
                std::this_thread::yield();
        }
    };
    auto* gate = new Gate();
    setDebugLogSink(gate);
    std::thread writer([] { debugLog("held in the sink"); });
    // The writer has to be inside before the removal starts, or there would be nobody to wait for
    // and the check would show nothing.
    while (!gate->inside.load())
        std::this_thread::yield();

    std::atomic<bool> removed{false};
    // The removal runs on a thread of its own because it is expected to block until this test
    // opens the gate.
    std::thread remover([&] {
        setDebugLogSink(nullptr);
        removed.store(true);
    });
    // Gives a removal that does not wait the time to return. If the remover thread starts late the
    // check passes anyway, so the delay can hide a failure but cannot cause one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed.load()) << "returned while a writer was still inside the sink";
    // Logging here is possible only once the sink is cleared. If the gate were still installed,
    // this thread would get stuck in it, and it is the one that has to open it.
    if (debugLogSink() == nullptr)
        debugLog("a writer that finds no sink passes"); // not held up by the removal
    // The order matters: open the gate, wait for the removal and then the writer, and only then
    // delete the sink.
    gate->open.store(true);
    remover.join();
    EXPECT_TRUE(removed.load());
    writer.join();
    delete gate;
    EXPECT_EQ(debugLogSink(), nullptr);
}
} // namespace c_error_list_test
