// Embedded resources: the directory the build generates (Tools/ResourcePacker
// through brm_embed_resources) is registered and read in place by exact name;
// other names go to the file system only as absolute paths.
#include "Core/Streams/CResourceReader.h"
#include "../StreamTestHelpers.h"
#include "Core/Streams/CEmbeddedResource.h"
#include "Platform/Paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brm::resources {
// Generated from Tests/Core/Data by the build (see Tools/ResourcePacker).
extern const CEmbeddedResource coreTestResources[];
} // namespace brm::resources

namespace c_resource_reader_test {
using namespace brm;
using brm::test::takeLines;

namespace {

namespace fs = std::filesystem;

// Has to equal the embedded file byte for byte. The array also holds a closing zero, which is why
// the size check subtracts one.
const char kDocText[] = "Embedded test document.\nSecond line.\n";

// Gives each test a temporary folder of its own, while the registered resources are shared by all
// of them. Whatever a test registers in addition stays in place for the tests after it.
class CResourceReaderTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, because the registry is static and not tied to
    // a reader.
    static void SetUpTestSuite() { CResourceReader::registerResources(resources::coreTestResources); }

    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/brm-resource-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
    // file, so it can be read as soon as the path is returned. Binary mode keeps the bytes
    // unchanged.
    std::string make(const std::string& leaf, const std::string& bytes) const {
        const std::string file = m_dir + "/" + leaf;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

    // Absolute and without a closing slash; paths are built by adding one.
    std::string m_dir;
};

} // namespace

TEST_F(CResourceReaderTest, GeneratedResourcesAreReadInPlace) {
    CResourceReader reader;
    ASSERT_EQ(reader.openInputStream("TestDoc.xml"), nullptr);
    EXPECT_TRUE(reader.isResource());
    const uint8_t* inPlace = reader.getDataPtr();
    ASSERT_NE(inPlace, nullptr);
    // Four length bytes stand in front of the data, so the alignment holds for the start of the
    // record and not for the pointer a reader returns.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(inPlace - 4) % 16, 0u) << "each resource is 16-byte aligned";

    int64_t size = 0;
    ASSERT_EQ(reader.getSize(size), nullptr);
    ASSERT_EQ(size, int64_t(sizeof kDocText - 1));
    EXPECT_EQ(std::memcmp(inPlace, kDocText, size_t(size)), 0);

    // Reopening yields the same bytes, not a copy; consume skips used bytes.
    CResourceReader again;
    ASSERT_EQ(again.openInputStream("TestDoc.xml"), nullptr);
    EXPECT_EQ(again.getDataPtr(), inPlace);
    // Nine bytes are \"Embedded \" with its space, so the next read starts at \"test\".
    ASSERT_EQ(again.consume(9), nullptr);
    EXPECT_EQ(again.getDataPtr(), inPlace + 9);
    char word[4];
    ASSERT_EQ(again.read(word, 4), nullptr);
    EXPECT_EQ(std::string(word, 4), "test");
}

TEST_F(CResourceReaderTest, EveryByteValueSurvivesEmbedding) {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // The dots and slashes are just characters of the key here; no path is resolved.
    ASSERT_TRUE(CResourceReader::findResource("../../../Gfx/Test/AllBytes.is", data, size));
    // 768 is three times 256, so every byte value occurs three times, and the cast below wraps the
    // index to match.
    ASSERT_EQ(size, 768u);
    for (uint32_t i = 0; i < size; ++i)
        ASSERT_EQ(data[i], uint8_t(i)) << "at " << i;

    CResourceReader empty;
    // An empty resource opens without an error, yet its data pointer is null. A null pointer alone
    // therefore doesn't mean that opening failed.
    ASSERT_EQ(empty.openInputStream("Empty.bin"), nullptr);
    EXPECT_TRUE(empty.isResource());
    EXPECT_EQ(empty.getDataPtr(), nullptr) << "nothing to point at";
    char c;
    EXPECT_EQ(takeLines(empty.read(&c, 1)),
              (std::vector<std::string>{"Premature end of memory resource while reading (pos 0, count 1, size 0).",
                                        "Sources/Core/CMemoryReader( 96 )", "Sources/Core/CResourceReader( 57 )"}));
}

TEST_F(CResourceReaderTest, NamesMatchExactlyAndRelativeNamesNeverReachTheCurrentFolder) {
    // A file of the lower-case name in the current folder is not opened.
    make("testdoc.xml", "planted");
    std::string previous;
    // The current folder belongs to the whole process, so it is saved here and put back before the
    // result is checked. With the error lines held in a variable, no check can leave the test
    // while the folder is changed.
    ASSERT_EQ(platform::currentDirectory(previous), 0);
    ASSERT_EQ(platform::setCurrentDirectory(m_dir.c_str()), 0);
    CResourceReader reader;
    std::vector<std::string> lines = takeLines(reader.openInputStream("testdoc.xml"));
    ASSERT_EQ(platform::setCurrentDirectory(previous.c_str()), 0);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Unable to open file 'testdoc.xml' for reading (error 2, flags 0).",
                                        "Sources/Core/CFileReader( 436 )", "Sources/Core/CResourceReader( 28 )"}));
    EXPECT_FALSE(reader.isResource());
    EXPECT_EQ(reader.getDataPtr(), nullptr);
    char c;
    // Only the presence of an error matters here, not its text.
    EXPECT_NE(takeLines(reader.read(&c, 1)).size(), 0u) << "an unopened file fails, it does not crash";

    // Each name misses a registered one by a single detail: a lost letter, a trailing space, a
    // leading \"./\" or a lower-case \"g\".
    for (const char* near : {"TestDoc.xm", "TestDoc.xml ", "./TestDoc.xml", "../../../gfx/Test/AllBytes.is"}) {
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        EXPECT_FALSE(CResourceReader::findResource(near, data, size)) << near;
    }
    // Width is no part of a name.
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // The same characters as \"Empty.bin\", given as a wide string, must find the same entry.
    EXPECT_TRUE(CResourceReader::findResource(test::wideString({u'E', u'm', u'p', u't', u'y', u'.', u'b', u'i', u'n'}),
                                              data, size));
}

TEST_F(CResourceReaderTest, AbsolutePathsFallBackToFiles) {
    const std::string file = make("user.cpf", "preset!");
    CResourceReader reader;
    ASSERT_EQ(reader.openInputStream(file.c_str()), nullptr);
    EXPECT_FALSE(reader.isResource());
    // For a file the pointer is null even though bytes are left, so callers have to go through
    // read.
    EXPECT_EQ(reader.getDataPtr(), nullptr) << "file bytes are not in memory";
    char buf[7];
    ASSERT_EQ(reader.read(buf, 7), nullptr);
    EXPECT_EQ(std::string(buf, 7), "preset!");
    // The first read took all seven bytes, so asking for one more fails instead of returning a
    // short count.
    EXPECT_EQ(takeLines(reader.read(buf, 1)),
              (std::vector<std::string>{"Unable to read from file '" + file + "' (required 1 bytes, read 0 bytes).",
                                        "Sources/Core/CFileReader( 84 )", "Sources/Core/CResourceReader( 57 )"}));

    // The reader still has the first file open; opening a missing one must report the error and
    // not keep serving the old file.
    const std::string missing = m_dir + "/none.cpf";
    EXPECT_EQ(takeLines(reader.openInputStream(missing.c_str())).front(),
              "Unable to open file '" + missing + "' for reading (error 2, flags 0).");
}

TEST_F(CResourceReaderTest, ResourcesShadowFilesAndLaterEntriesWin) {
    const std::string file = make("shadowed.bin", "from the file");
    const std::string name = file; // the same absolute name as the file
    // The record is laid out like the generated ones: a length of 3, lowest byte first, then the
    // bytes. It is static because resources are read in place and the registry outlives this test.
    alignas(16) static const unsigned char first[] = {3, 0, 0, 0, 'o', 'n', 'e'};
    alignas(16) static const unsigned char second[] = {3, 0, 0, 0, 't', 'w', 'o'};
    static std::string stored;
    // Assigned separately because a static is initialised only once, while the temporary path
    // differs on each run.
    stored = name;
    // The entry with null pointers ends the list, as registerResources is given no count.
    const CEmbeddedResource directory[] = {
        {first, stored.c_str()},
        {second, stored.c_str()},
        {nullptr, nullptr},
    };
    const int32_t before = CResourceReader::resourceCount();
    CResourceReader::registerResources(directory);
    // Two entries of the same name add only one to the count: the second replaces the first.
    EXPECT_EQ(CResourceReader::resourceCount(), before + 1);

    CResourceReader reader;
    ASSERT_EQ(reader.openInputStream(name.c_str()), nullptr);
    EXPECT_TRUE(reader.isResource());
    char buf[3];
    ASSERT_EQ(reader.read(buf, 3), nullptr);
    EXPECT_EQ(std::string(buf, 3), "two");
}

TEST_F(CResourceReaderTest, UnopenedReaderFailsCleanly) {
    CResourceReader reader;
    EXPECT_EQ(reader.getDataPtr(), nullptr);
    char c;
    EXPECT_EQ(takeLines(reader.read(&c, 1)),
              (std::vector<std::string>{"No resource or file has been opened.", "Sources/Core/CResourceReader( 57 )"}));
    int64_t size = 0;
    // Only the last line is compared, which names the place in the resource reader where getSize
    // failed.
    EXPECT_EQ(takeLines(reader.getSize(size)).back(), "Sources/Core/CResourceReader( 93 )");
}
} // namespace c_resource_reader_test
