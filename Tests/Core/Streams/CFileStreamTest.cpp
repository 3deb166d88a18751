// File streams: messages with the file's name and error code, short reads,
// appending and truncation, backslashes, and positions beyond 4 GiB.
#include "../StreamTestHelpers.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CFileWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace c_file_stream_test {
using namespace brm;
using brm::test::takeLines;

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh directory under /tmp, which is removed with everything in it when the
// test ends.
class CFileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the template must be a writable
        // array and not a string literal. m_dir is set only once the directory exists.
        char tmpl[] = "/tmp/brm-file-stream-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& leaf) const { return m_dir + "/" + leaf; }

    std::string make(const std::string& leaf, const std::string& bytes) const {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the caller opens it.
        std::ofstream(path(leaf), std::ios::binary) << bytes;
        return path(leaf);
    }

    static std::string slurp(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_dir;
};

} // namespace

TEST_F(CFileStreamTest, MissingFileReportsErrorTwo) {
    CFileReader reader;
    const std::string name = path("missing.bin");
    EXPECT_EQ(takeLines(reader.open(name.c_str(), 0)),
              (std::vector<std::string>{"Unable to open file '" + name + "' for reading (error 2, flags 0).",
                                        "Sources/Core/CFileReader( 436 )"}));
    EXPECT_FALSE(reader.isOpen());
    // Closing a reader that never opened succeeds and does nothing.
    EXPECT_EQ(reader.close(), nullptr);
}

// The quiet open answers with the system's code where open builds its error
// list, and a failure leaves the reader closed with its former name.
TEST_F(CFileStreamTest, QuietOpenGivesTheSystemCode) {
    make("present.bin", "xyz");
    fs::create_directory(path("folder"));
    struct Case {
        std::string name;
        int code;
    };
    // ENOTDIR arises because present.bin is a regular file used as a folder. A plain read-only
    // open of a directory succeeds on Linux, yet EISDIR is expected here from the open itself, not
    // from a later read. The backslashed name must reach the same file as the slashed one.
    const Case cases[] = {
        {path("missing.bin"), ENOENT}, {path("no-folder/missing.bin"), ENOENT},
        {path("folder"), EISDIR},      {path("present.bin/below"), ENOTDIR},
        {m_dir + "\\present.bin", 0},  {path("present.bin"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFileReader reader;
        // Opening and closing a good file first gives the reader a former name, so a failed quiet
        // open can be seen to keep it.
        ASSERT_EQ(reader.open(path("present.bin").c_str(), 0), nullptr);
        ASSERT_EQ(reader.close(), nullptr);
        EXPECT_EQ(reader.openQuietly(CString(c.name.c_str())), c.code);
        EXPECT_EQ(reader.isOpen(), c.code == 0);
        EXPECT_EQ(test::text(reader.fileName()), c.code == 0 ? c.name : path("present.bin"));
        if (c.code == 0) {
            char buf[3] = {};
            ASSERT_EQ(reader.read(buf, 3), nullptr);
            EXPECT_EQ(std::string(buf, 3), "xyz");
        } else {
            // The code is the one open reports in its message.
            CFileReader loud;
            const std::vector<std::string> lines = takeLines(loud.open(c.name.c_str(), 0));
            ASSERT_FALSE(lines.empty());
            // The comma in the searched text matters: without it, code 2 (ENOENT) would also match
            // a message with code 20 (ENOTDIR).
            EXPECT_NE(lines.front().find("(error " + std::to_string(c.code) + ","), std::string::npos);
        }
    }
}

TEST_F(CFileStreamTest, ShortReadsAreErrorsWithCounts) {
    const std::string name = make("ten.bin", "0123456789");
    CFileReader reader;
    ASSERT_EQ(reader.open(name.c_str(), 0), nullptr);
    char buf[16] = {};
    ASSERT_EQ(reader.read(buf, 4), nullptr);
    EXPECT_EQ(std::string(buf, 4), "0123");
    // Four of the ten bytes are gone, so a request for 8 finds 6. Those 6 are consumed all the
    // same, which leaves the reader at the end for the next call.
    EXPECT_EQ(takeLines(reader.read(buf, 8)),
              (std::vector<std::string>{"Unable to read from file '" + name + "' (required 8 bytes, read 6 bytes).",
                                        "Sources/Core/CFileReader( 84 )"}));
    // count goes in as the number wanted and comes back as the number read. Unlike read,
    // readStreamed treats the end of the file as success with a count of 0.
    int32_t count = 5;
    ASSERT_EQ(reader.readStreamed(buf, count), nullptr);
    EXPECT_EQ(count, 0) << "end of file";

    // Consuming past the end is allowed; the next read finds nothing.
    ASSERT_EQ(reader.setPosition(0), nullptr);
    ASSERT_EQ(reader.consume(100), nullptr);
    EXPECT_EQ(takeLines(reader.read(buf, 1)).front(),
              "Unable to read from file '" + name + "' (required 1 bytes, read 0 bytes).");
    // From position 100 this would lead to -900, which the system refuses with EINVAL (22).
    EXPECT_EQ(takeLines(reader.consume(-1000)), (std::vector<std::string>{"Unable to increment file's '" + name +
                                                                              "' consume position by -1000 (error 22).",
                                                                          "Sources/Core/CFileReader( 30 )"}));

    int64_t size = 0, position = 0;
    ASSERT_EQ(reader.getSize(size), nullptr);
    ASSERT_EQ(reader.getPosition(position), nullptr);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(position, 100) << "a failed seek leaves the position";

    ASSERT_EQ(reader.close(), nullptr);
    EXPECT_EQ(reader.close(), nullptr) << "a second close does nothing";
    // Error 9 is EBADF: the file is closed, but the reader still knows its name for the message.
    EXPECT_EQ(takeLines(reader.read(buf, 1)).front(), "Unable to read from file '" + name + "' (error 9).");
}

TEST_F(CFileStreamTest, BackslashesOpenWithSlashesButStayInMessages) {
    make("in.bin", "abc");
    std::string backslashed = m_dir + "\\in.bin";
    CFileReader reader;
    ASSERT_EQ(reader.open(backslashed.c_str(), 0), nullptr);
    EXPECT_EQ(test::text(reader.fileName()), backslashed);
    char buf[4];
    EXPECT_EQ(takeLines(reader.read(buf, 4)).front(),
              "Unable to read from file '" + backslashed + "' (required 4 bytes, read 3 bytes).");

    CFileReader missing;
    const std::string missingName = m_dir + "\\sub\\none.bin";
    // The flags value passed to open is only seen here through the message, which repeats it.
    EXPECT_EQ(takeLines(missing.open(missingName.c_str(), 1)).front(),
              "Unable to open file '" + missingName + "' for reading (error 2, flags 1).");
}

TEST_F(CFileStreamTest, WriterAppendsOrTruncates) {
    const std::string name = make("five.bin", "hello");
    {
        // The writer is not closed explicitly. It goes out of scope before slurp opens the file,
        // and its destructor has to leave the bytes written.
        CFileWriter writer;
        ASSERT_EQ(writer.open(name.c_str(), 0, true), nullptr);
        int64_t position = -1;
        ASSERT_EQ(writer.getPosition(position), nullptr);
        // Opening for append already reports the end of the five existing bytes, before anything
        // is written.
        EXPECT_EQ(position, 5);
        ASSERT_EQ(writer.write("!", 1), nullptr);
    }
    EXPECT_EQ(slurp(name), "hello!");
    {
        CFileWriter writer;
        ASSERT_EQ(writer.open(name.c_str(), 0, false), nullptr);
        int64_t size = -1;
        ASSERT_EQ(writer.getSize(size), nullptr);
        // Truncation happens at open, not at the first write.
        EXPECT_EQ(size, 0);
        ASSERT_EQ(writer.writeString(CString("new")), nullptr);
    }
    // writeString puts a four-byte little-endian length before the text, so 4 + 3 = 7 bytes. The
    // length is given explicitly because the literal contains zero bytes, at which std::string
    // would otherwise stop.
    EXPECT_EQ(slurp(name), std::string("\x03\0\0\0new", 7));

    CFileWriter nowhere;
    const std::string bad = path("no/such/folder.bin");
    EXPECT_EQ(takeLines(nowhere.open(bad.c_str(), 0, false)),
              (std::vector<std::string>{"Unable to open file '" + bad + "' for rewriting (error 2, flags 0).",
                                        "Sources/Core/CFileWriter( 307 )"}));
    EXPECT_EQ(takeLines(nowhere.open(bad.c_str(), 0, true)).front(),
              "Unable to open file '" + bad + "' for appending (error 2, flags 0).");
    // Both opens failed, so this writer never received a name and the message shows an empty one.
    EXPECT_EQ(takeLines(nowhere.write("x", 1)).front(), "Unable to write to file '' (error 9).");
}

TEST_F(CFileStreamTest, ValuesRoundTripThroughAFile) {
    const std::string name = path("values.bin");
    {
        CFileWriter writer;
        ASSERT_EQ(writer.open(name.c_str(), 0, false), nullptr);
        ASSERT_EQ(writer.writeUInt32(0xDEADBEEF), nullptr);
        ASSERT_EQ(writer.writeDouble(-1.25), nullptr);
        // A character outside 8 bits makes the string 16-bit, so the file also covers the UTF-8
        // encoding: one byte for x and three for U+20AC, after the length.
        ASSERT_EQ(writer.writeString(test::wideString({u'x', 0x20AC})), nullptr);
        ASSERT_EQ(writer.close(), nullptr);
    }
    CFileReader reader;
    ASSERT_EQ(reader.open(name.c_str(), 0), nullptr);
    uint32_t u = 0;
    double d = 0;
    CString s;
    // The file stores no types, so the values must be read in the order in which they were
    // written.
    ASSERT_EQ(reader.readUInt32(u), nullptr);
    ASSERT_EQ(reader.readDouble(d), nullptr);
    ASSERT_EQ(reader.readString(s), nullptr);
    EXPECT_EQ(u, 0xDEADBEEFu);
    EXPECT_EQ(d, -1.25);
    EXPECT_EQ(s, test::wideString({u'x', 0x20AC}));

    // A truncated value names the file and both trail positions.
    EXPECT_EQ(takeLines(reader.readUInt32(u)),
              (std::vector<std::string>{"Unable to read from file '" + name + "' (required 4 bytes, read 0 bytes).",
                                        "Sources/Core/CFileReader( 84 )", "Sources/Core/CInputStream( 123 )"}));
}

TEST_F(CFileStreamTest, PositionsBeyondFourGigabytes) {
    const std::string name = path("sparse.bin");
    // The cast comes before the shift because 5 << 30 does not fit in a 32-bit int. The result is
    // 5368709123; an offset cut to 32 bits would become 1073741827 and land elsewhere.
    const int64_t far = (int64_t(5) << 30) + 3;
    {
        CFileWriter writer;
        ASSERT_EQ(writer.open(name.c_str(), 0, false), nullptr);
        // Seeking past the end and writing one byte leaves a hole before it, so on file systems
        // with sparse files the test takes little disk space.
        ASSERT_EQ(writer.setPosition(far), nullptr);
        ASSERT_EQ(writer.write("Z", 1), nullptr);
        int64_t position = 0, size = 0;
        ASSERT_EQ(writer.getPosition(position), nullptr);
        ASSERT_EQ(writer.getSize(size), nullptr);
        EXPECT_EQ(position, far + 1);
        EXPECT_EQ(size, far + 1);
    }
    CFileReader reader;
    ASSERT_EQ(reader.open(name.c_str(), 0), nullptr);
    ASSERT_EQ(reader.setPosition(far), nullptr);
    char c = 0;
    ASSERT_EQ(reader.read(&c, 1), nullptr);
    EXPECT_EQ(c, 'Z');
    // A negative position is refused with EINVAL (22) and is printed with its sign.
    EXPECT_EQ(takeLines(reader.setPosition(-1)).front(),
              "Unable to set file's '" + name + "' reading position to -1 (error 22).");
}
} // namespace c_file_stream_test
