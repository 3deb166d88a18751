// The MIDI controller table: the "ccmap" item of the global store read as
// written by hand (absent, empty, truncated, controller numbers outside the
// table, paths to objects that are no parameters), and the reader's entries.
#include "Audio/Params/CAudioCCTable.h"
#include "Core/Application/CApplicationData.h"
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "../ParamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brm::c_audio_cc_table_test {
namespace {

namespace fs = std::filesystem;
using test::takeLines;
using test::text;
using Lines = std::vector<std::string>;

// Tests put a "ccmap" item into a private global store, let a table load it through initChilds and
// probe the result with paramFor. SetUp points both data directories into a new temporary folder
// and discards the CGlobalData instance, so the next instance() call starts there; TearDown
// restores the environment. An item has to be stored before make, which loads the table at once.
// The last test needs neither table nor store and feeds bytes straight to readMap.
class CAudioCCTableTest : public test::ParamTree {
protected:
    // No value means the variable was not set, which TearDown has to tell apart from one set to an
    // empty string.
    std::optional<std::string> savedUser;
    std::optional<std::string> savedCommon;
    fs::path folder;

    void SetUp() override {
        ParamTree::SetUp();
        registerTag("test:cctable", &createObjectOf<CAudioCCTable>);
        for (auto [name, saved] : {std::pair{"BRM_USER_DATA_DIR", &savedUser}, {"BRM_COMMON_DATA_DIR", &savedCommon}})
            if (const char* value = std::getenv(name))
                *saved = value;
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/brm-cctable-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        setenv("BRM_USER_DATA_DIR", (folder / "user").c_str(), 1);
        setenv("BRM_COMMON_DATA_DIR", (folder / "common").c_str(), 1);
        CGlobalData::destroyInstance();
    }
    void TearDown() override {
        // The tree goes first, since a table in it has the CGlobalData instance as its owner.
        ParamTree::TearDown();
        CGlobalData::destroyInstance();
        for (auto [name, saved] : {std::pair{"BRM_USER_DATA_DIR", &savedUser}, {"BRM_COMMON_DATA_DIR", &savedCommon}}) {
            if (*saved)
                setenv(name, (*saved)->c_str(), 1);
            else
                unsetenv(name);
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static void store(const test::Bytes& bytes) {
        CBuffer buffer;
        buffer.assign(bytes.b.data(), uint32_t(bytes.b.size()));
        ASSERT_TRUE(CGlobalData::instance().save("ccmap", buffer, nullptr, CApplicationData::kKindData));
    }
    // A table under the root, taken through initChilds; its lines.
    Lines make(CAudioCCTable*& table) {
        table = static_cast<CAudioCCTable*>(add(root, "cctable", "test:cctable"));
        return takeLines(table->initChilds());
    }
    // Also probes one number below and one above the table, so a result of 0 shows that paramFor
    // answers null at -1 and at kControllers too.
    static int filled(const CAudioCCTable& table) {
        int n = 0;
        for (int32_t c = -1; c <= CAudioCCTable::kControllers; ++c)
            n += table.paramFor(c) != nullptr;
        return n;
    }
};

TEST_F(CAudioCCTableTest, AnAbsentOrEmptyItemLeavesTheTableEmpty) {
    CAudioCCTable* table = nullptr;
    EXPECT_EQ(make(table), Lines{});
    EXPECT_EQ(filled(*table), 0);
    EXPECT_EQ(table->owner(), &CGlobalData::instance());
    CObject::releaseTree(table);
    EXPECT_EQ(CGlobalData::instance().bridgeCount(CGlobalData::instance().itemId("ccmap")), 0);

    store(test::Bytes().u32(0));
    EXPECT_EQ(make(table), Lines{});
    EXPECT_EQ(filled(*table), 0);
}

TEST_F(CAudioCCTableTest, PathsThatNameNoParameterAndControllersBeyondTheTableStoreNothing) {
    // The count of 3 matches the entries that follow, so the read itself succeeds and the table
    // stays empty only because each entry is passed over.
    store(test::Bytes().u32(3).u32(7).str("^audio.paramcvt.freq").u32(200).str("x").u32(127).str("nothing"));
    CAudioCCTable* table = nullptr;
    EXPECT_EQ(make(table), Lines{});
    EXPECT_EQ(filled(*table), 0);
}

TEST_F(CAudioCCTableTest, AnItemThatEndsEarlyFailsWithTheStreamError) {
    store(test::Bytes().u32(2).u32(1).str("a"));
    CAudioCCTable* table = nullptr;
    const Lines lines = make(table);
    ASSERT_GE(lines.size(), 3u);
    // The item holds the count (4 bytes), the controller (4) and "a" with its length (4 + 1), 13
    // in all; the failing read is the 4-byte controller number of the promised second entry.
    EXPECT_EQ(lines[0], "Premature end of memory resource while reading (pos 13, count 4, size 13).");
    EXPECT_EQ(lines[lines.size() - 2], "Sources/Audio/CAudioCCTable( 63 )");
    EXPECT_EQ(lines.back(), "Sources/Audio/CAudioCCTable( 44 ) // cctable");
}

TEST_F(CAudioCCTableTest, TheReaderVisitsTheEntriesReadBeforeAFailure) {
    struct Seen {
        std::vector<std::string> entries;
        static void visit(void* context, uint32_t controller, const CString& path) {
            static_cast<Seen*>(context)->entries.push_back(std::to_string(controller) + " " + text(path));
        }
    };
    struct Case {
        test::Bytes bytes;
        std::vector<std::string> entries;
        bool fails;
    };
    // An entry is visited only once both its number and its path are read: a lone controller 5, or
    // a length of 61441 with no characters behind it, adds nothing. The reader passes 300 on, so
    // the range check belongs to the table. A count far too large just reads until the data ends.
    const Case cases[] = {
        {test::Bytes(), {}, true},
        {test::Bytes().u32(0), {}, false},
        {test::Bytes().u32(2).u32(1).str("a").u32(300).str("b.c"), {"1 a", "300 b.c"}, false},
        {test::Bytes().u32(2).u32(1).str("a"), {"1 a"}, true},
        {test::Bytes().u32(2).u32(1).str("a").u32(5), {"1 a"}, true},
        {test::Bytes().u32(0xFFFFFFFFu).u32(1).str("a"), {"1 a"}, true},
        {test::Bytes().u32(1).u32(1).u32(61441), {}, true},
    };
    for (const Case& c : cases) {
        Seen seen;
        CMemoryReader reader(c.bytes.b.data(), int32_t(c.bytes.b.size()));
        const Lines lines = takeLines(CAudioCCTable::readMap(reader, &Seen::visit, &seen));
        EXPECT_EQ(!lines.empty(), c.fails);
        EXPECT_EQ(seen.entries, c.entries);
    }
}

} // namespace
} // namespace brm::c_audio_cc_table_test
