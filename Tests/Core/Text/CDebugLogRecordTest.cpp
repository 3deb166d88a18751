// Debug lines posted as fixed-size records by a thread that must not log:
// the texts they stand for, the order in which a flush writes them, a full
// ring that drops and counts (and says so at the next flush), posting
// without a heap call, and posts from several threads at once.
#include "Core/Text/CDebugLogRecord.h"

#include "Core/Text/CDebugLog.h"
#include "Core/Text/CString.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace brm::c_debug_log_record_test {
namespace {

// Collects the lines as 8-bit std::string values. The line arrives as a const reference, so
// narrowing is done on a copy.
struct Lines : CDebugLogSink {
    void writeLine(const CString& line) override {
        CString narrow(line);
        if (narrow.isWide())
            narrow.makeNarrow();
        lines.emplace_back(narrow.chars(), size_t(narrow.length()));
    }
    std::vector<std::string> lines;
};

class CDebugLogRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Flushing comes before the sink is installed, so leftover records do not land in this
        // test's log. It also empties the ring, which the capacity test relies on.
        flushDebugLogRecords(); // whatever earlier tests left
        setDebugLogSink(&log);
    }
    // Runs before the fixture's members are destroyed, so the log never holds a pointer to a dead
    // sink.
    void TearDown() override { setDebugLogSink(nullptr); }
    Lines log;
};

TEST_F(CDebugLogRecordTest, ARecordStandsForItsFormatWithTheNumbersInIt) {
    struct Case {
        const char* format;
        int64_t integer;
        double value;
        const char* text;
    };
    // Both %i in one format take the same integer, which may exceed 32 bits, and %% gives one
    // percent sign. Placeholders other than %i and %f, and a lone % at the end, stay as written.
    // Numbers without a placeholder are ignored.
    const Case cases[] = {
        {"Too high latency %i at sample rate %f in LatencyUniformer", 2006, 384000.0,
         "Too high latency 2006 at sample rate 384000.000000 in LatencyUniformer"},
        {"Unsupported sample rate %f in LatencyUniformer", 0, 44100.5,
         "Unsupported sample rate 44100.500000 in LatencyUniformer"},
        {"%i%%, %i", -5000000000, 0.0, "-5000000000%, -5000000000"},
        {"plain", 1, 2.0, "plain"},
        {"%d %s %", 1, 2.0, "%d %s %"},
        {"", 1, 2.0, ""},
    };
    for (const Case& c : cases) {
        CDebugLogRecord record;
        record.format = c.format;
        record.integer = c.integer;
        record.value = c.value;
        EXPECT_TRUE(record.text() == CString(c.text)) << c.format;
    }
}

TEST_F(CDebugLogRecordTest, PostingWritesNothingAndAllocatesNothingUntilAFlushWritesTheLinesInOrder) {
    {
        // The counter lives in its own block so that it covers the posts alone; the flush and the
        // comparisons below are free to allocate.
        test::AllocCounter counter;
        EXPECT_TRUE(postDebugLog("first %i", 1));
        EXPECT_TRUE(postDebugLog("second %f", 0, 0.25));
        EXPECT_TRUE(postDebugLog("third"));
        EXPECT_EQ(counter.count(), 0u);
        EXPECT_EQ(counter.releases(), 0u);
    }
    EXPECT_TRUE(log.lines.empty());
    // The result is the number of lines written, so a second flush with nothing posted in between
    // gives 0.
    EXPECT_EQ(flushDebugLogRecords(), 3);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"first 1", "second 0.250000", "third"}));
    EXPECT_EQ(flushDebugLogRecords(), 0);
}

TEST_F(CDebugLogRecordTest, AFullRingDropsCountsAndSaysSoAtTheNextFlush) {
    // The drop count runs on across tests and is not reset by a flush, so only the difference can
    // be checked.
    const uint64_t droppedBefore = droppedDebugLogRecords();
    for (uint32_t i = 0; i < CDebugLogRecord::kCapacity; ++i)
        ASSERT_TRUE(postDebugLog("kept %i", i));
    EXPECT_FALSE(postDebugLog("dropped"));
    EXPECT_FALSE(postDebugLog("dropped"));
    EXPECT_EQ(droppedDebugLogRecords(), droppedBefore + 2);
    // The notice about the drops counts as a line of its own and is written ahead of the kept
    // records.
    EXPECT_EQ(flushDebugLogRecords(), int32_t(CDebugLogRecord::kCapacity) + 1);
    ASSERT_EQ(log.lines.size(), size_t(CDebugLogRecord::kCapacity) + 1);
    EXPECT_EQ(log.lines[0], "2 debug-log records dropped (the ring was full)");
    EXPECT_EQ(log.lines[1], "kept 0");
    EXPECT_EQ(log.lines.back(), "kept " + std::to_string(CDebugLogRecord::kCapacity - 1));
    // Room again; the drops were told once.
    log.lines.clear();
    EXPECT_TRUE(postDebugLog("after"));
    // One line and not two: the notice is not repeated once it has been written.
    EXPECT_EQ(flushDebugLogRecords(), 1);
    EXPECT_EQ(log.lines, std::vector<std::string>{"after"});
}

TEST_F(CDebugLogRecordTest, RecordsFromSeveralThreadsArriveEachOnceAndInEachThreadsOrder) {
    // Each number carries its thread and its index: 4100 is thread 2, record 100, since 4100 = 2 *
    // 2000 + 100.
    constexpr int32_t kThreads = 4, kRecords = 2000;
    std::vector<std::thread> posters;
    std::vector<std::string> written;
    std::atomic<int32_t> running{kThreads};
    for (int32_t t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            // A refused post is tried again with the same number, so a full ring delays a record
            // but does not lose it.
            for (int32_t i = 0; i < kRecords; ++i)
                while (!postDebugLog("%i", int64_t(t) * kRecords + i))
                    std::this_thread::yield();
            running.fetch_sub(1);
        });
    // The flushing has to go on while the threads post; with a full ring they would otherwise spin
    // in their retry loop without end.
    while (running.load() > 0)
        flushDebugLogRecords();
    for (auto& p : posters)
        p.join();
    // Records posted after the loop's last flush are still in the ring. With the threads joined,
    // this flush gets them all.
    flushDebugLogRecords();
    std::vector<int64_t> last(kThreads, -1);
    int32_t count = 0;
    for (const std::string& line : log.lines) {
        // Refused posts make the flush write drop notices between the numbers.
        if (line.find("dropped") != std::string::npos)
            continue;
        const int64_t n = std::stoll(line);
        const auto t = size_t(n / kRecords);
        // Starting from -1 lets index 0 of thread 0 pass. The strict comparison rejects a record
        // that arrives twice, and together with the total count below this shows that each one
        // arrived exactly once.
        EXPECT_GT(n, last[t]) << "in the order posted";
        last[t] = n;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kRecords) << "posts retried until taken";
}

} // namespace
} // namespace brm::c_debug_log_record_test
