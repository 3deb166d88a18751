/*
 * Checks File and the free functions around it against real files in a temporary folder, including
 * the failures a caller has to tell apart. The calls that touch files return 0 or an errno value
 * and pass counts, sizes and positions back through reference arguments, so the tests look at
 * both. Some states are confirmed by asking the system directly with fcntl or access. Within a
 * test, steps often build on the file or position that earlier ones left.
 */
#include "Platform/File.h"

#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace file_test {
using namespace brm::platform;
using brm::test::TempFolder;

namespace {

// Writes and reads files through the C++ library, independent of File.
void putFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
// A path that cannot be opened reads as an empty string, the same as an empty file.
std::string getFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileTest : public ::testing::Test {
protected:
    TempFolder temp;
};

} // namespace

TEST_F(FileTest, RoundTripOfALargeBlock) {
    std::vector<unsigned char> data(300000);
    // Spreads the values so that a lost, repeated or shifted piece would show up as a mismatch.
    // Byte 1, for example, is 2654435761 >> 13 = 324027, cut to its low eight bits: 187.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    const std::string path = temp / "block.bin";

    File out;
    ASSERT_EQ(out.open(path.c_str(), FileMode::Write), 0);
    EXPECT_NE(fcntl(out.descriptor(), F_GETFD) & FD_CLOEXEC, 0) << "opened close-on-exec";
    size_t done = 0;
    EXPECT_EQ(out.write(data.data(), data.size(), done), 0);
    EXPECT_EQ(done, data.size());
    EXPECT_EQ(out.close(), 0);
    EXPECT_FALSE(out.isOpen());
    EXPECT_EQ(out.close(), 0) << "a second close does nothing";

    const std::string onDisk = getFile(path);
    ASSERT_EQ(onDisk.size(), data.size());
    // The string holds plain char, which may be signed: 187 would then compare as -69 without the
    // cast.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), onDisk.begin(),
                           [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); }));

    File in;
    ASSERT_EQ(in.open(path.c_str(), FileMode::Read), 0);
    int64_t size = 0;
    EXPECT_EQ(in.size(size), 0);
    EXPECT_EQ(size, int64_t(data.size()));
    std::vector<unsigned char> back(data.size() + 10);
    EXPECT_EQ(in.read(back.data(), back.size(), done), 0);
    EXPECT_EQ(done, data.size()) << "reads to the end, then stops";
    back.resize(done);
    EXPECT_EQ(back, data);
}

TEST_F(FileTest, OpenFailuresGiveErrnoAndLeaveTheFileClosed) {
    struct Case {
        std::string path;
        FileMode mode;
        int error;
    };
    // Read and ReadWrite do not create a file, and the writing modes do not create parent folders.
    // A plain POSIX open for reading succeeds on a folder, so EISDIR in that case has to come from
    // File itself, which must not stay open either.
    const Case cases[] = {
        {temp / "missing", FileMode::Read, ENOENT},
        {temp / "missing", FileMode::ReadWrite, ENOENT},
        {temp / "no/folder/file", FileMode::Write, ENOENT},
        {temp / "no/folder/file", FileMode::WriteKeep, ENOENT},
        {temp.path(), FileMode::Read, EISDIR},
        {temp.path(), FileMode::Write, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " mode " + std::to_string(int(c.mode)));
        File f;
        EXPECT_EQ(f.open(c.path.c_str(), c.mode), c.error);
        EXPECT_FALSE(f.isOpen());
    }
}

// One file goes through the first three modes in turn, so their order matters: abcde, then
// abcdeXY, then aQcdeXY, then empty.
TEST_F(FileTest, ModesTruncateOrKeep) {
    const std::string path = temp / "five";
    size_t done = 0;
    int64_t pos = 0;

    putFile(path, "abcde");
    File keep;
    ASSERT_EQ(keep.open(path.c_str(), FileMode::WriteKeep), 0);
    EXPECT_EQ(keep.seek(0, SeekFrom::End, pos), 0); // the writer's appending open
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(keep.write("XY", 2, done), 0);
    keep.close();
    EXPECT_EQ(getFile(path), "abcdeXY");

    File both;
    ASSERT_EQ(both.open(path.c_str(), FileMode::ReadWrite), 0);
    EXPECT_EQ(both.seek(1, SeekFrom::Begin, pos), 0);
    // Writing and reading share one position: Q replaces b at offset 1 and leaves the position at
    // 2, where the read starts.
    EXPECT_EQ(both.write("Q", 1, done), 0);
    char two[2] = {};
    EXPECT_EQ(both.read(two, 2, done), 0);
    EXPECT_EQ(std::string(two, 2), "cd");
    both.close();
    EXPECT_EQ(getFile(path), "aQcdeXY");

    File trunc;
    ASSERT_EQ(trunc.open(path.c_str(), FileMode::Write), 0);
    int64_t size = -1;
    EXPECT_EQ(trunc.size(size), 0);
    EXPECT_EQ(size, 0);
    trunc.close();

    File created;
    EXPECT_EQ(created.open((temp / "new").c_str(), FileMode::WriteKeep), 0);
    EXPECT_EQ(getFile(temp / "new"), "");
}

TEST_F(FileTest, ReadsAndSeeksOnATenByteFile) {
    const std::string path = temp / "ten";
    putFile(path, "0123456789");
    File f;
    ASSERT_EQ(f.open(path.c_str(), FileMode::Read), 0);
    char buf[16] = {};
    size_t done = 99;
    int64_t pos = -1;

    EXPECT_EQ(f.read(buf, 4, done), 0);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(f.read(buf, 8, done), 0);
    EXPECT_EQ(done, 6u) << "a short read reports what it got";
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(f.read(buf, 8, done), 0);
    EXPECT_EQ(done, 0u) << "at the end";

    // The positions follow from the ten-byte size and then from each other: 10 - 3 = 7, 7 - 2 = 5,
    // and further down 5 + 100 = 105.
    EXPECT_EQ(f.seek(-3, SeekFrom::End, pos), 0);
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(f.seek(-2, SeekFrom::Current, pos), 0);
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(f.position(pos), 0);
    EXPECT_EQ(pos, 5);
    EXPECT_EQ(f.seek(100, SeekFrom::Current, pos), 0) << "past the end is allowed";
    EXPECT_EQ(pos, 105);
    EXPECT_EQ(f.read(buf, 1, done), 0);
    EXPECT_EQ(done, 0u);

    // Differs from the current position of 105, so a failed seek that stored a position here would
    // show.
    pos = 42;
    EXPECT_EQ(f.seek(-1, SeekFrom::Begin, pos), EINVAL);
    EXPECT_EQ(pos, 42) << "untouched on failure";
    EXPECT_EQ(f.position(pos), 0);
    EXPECT_EQ(pos, 105) << "a failed seek leaves the position";

    EXPECT_EQ(f.write("x", 1, done), EBADF) << "opened for reading only";
    EXPECT_EQ(f.open(path.c_str(), FileMode::Read), EBUSY) << "already open";
    EXPECT_TRUE(f.isOpen());
}

TEST_F(FileTest, PositionsBeyondFourGiB) {
    const std::string path = temp / "sparse";
    // Cut to 32 bits this would be 2^30 + 3, a different place, so a narrowed offset shows up. The
    // cast comes before the shift because 5 << 30 does not fit a 32-bit int.
    const int64_t far = (int64_t(5) << 30) + 3; // past 2^32, not a multiple of it
    File f;
    ASSERT_EQ(f.open(path.c_str(), FileMode::Write), 0);
    int64_t pos = 0;
    size_t done = 0;
    EXPECT_EQ(f.seek(far, SeekFrom::Begin, pos), 0);
    EXPECT_EQ(pos, far);
    EXPECT_EQ(f.write("z", 1, done), 0);
    int64_t size = 0;
    EXPECT_EQ(f.size(size), 0);
    EXPECT_EQ(size, far + 1);
    EXPECT_EQ(f.position(pos), 0);
    EXPECT_EQ(pos, far + 1);
    f.close();

    File r;
    ASSERT_EQ(r.open(path.c_str(), FileMode::Read), 0);
    char c = 0;
    EXPECT_EQ(r.seek(-1, SeekFrom::End, pos), 0);
    EXPECT_EQ(pos, far);
    EXPECT_EQ(r.read(&c, 1, done), 0);
    EXPECT_EQ(c, 'z');
}

TEST_F(FileTest, OwnershipMovesAndTheDestructorCloses) {
    const std::string path = temp / "owned";
    int fd = -1;
    {
        File a;
        ASSERT_EQ(a.open(path.c_str(), FileMode::Write), 0);
        fd = a.descriptor();
        File b(std::move(a));
        EXPECT_FALSE(a.isOpen());
        EXPECT_EQ(b.descriptor(), fd);
        File c;
        c = std::move(b);
        EXPECT_EQ(c.descriptor(), fd);
        size_t done = 0;
        EXPECT_EQ(a.write("x", 1, done), EBADF);
        // Even a request for no bytes is refused without an open file. The address of fd only
        // serves as a non-null buffer, since a zero length stores nothing.
        EXPECT_EQ(a.read(&fd, 0, done), EBADF);
    }
    // Cleared so that EBADF below must come from fcntl. No file may be opened between the end of
    // the block and that call, because the system reuses the lowest free number and fd could be
    // valid again.
    errno = 0;
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "closed when the owner went";
    EXPECT_EQ(errno, EBADF);
}

TEST_F(FileTest, SyncRemoveAndFolderFlush) {
    const std::string path = temp / "item";
    File file;
    ASSERT_EQ(file.open(path.c_str(), FileMode::Write), 0);
    size_t done = 0;
    ASSERT_EQ(file.write("abc", 3, done), 0);
    EXPECT_EQ(file.sync(), 0);
    ASSERT_EQ(file.close(), 0);
    EXPECT_EQ(file.sync(), EBADF);
    EXPECT_EQ(getFile(path), "abc");

    EXPECT_EQ(syncFolder(temp.path().c_str()), 0);
    EXPECT_EQ(syncFolder((temp / "missing").c_str()), ENOENT);
    EXPECT_EQ(syncFolder(path.c_str()), ENOTDIR);

    EXPECT_EQ(removeFile(path.c_str()), 0);
    EXPECT_EQ(::access(path.c_str(), F_OK), -1);
    EXPECT_EQ(removeFile(path.c_str()), ENOENT);
    EXPECT_NE(removeFile(temp.path().c_str()), 0); // never a folder
}

TEST_F(FileTest, RenameReplacesTheTargetInOneStep) {
    const std::string from = temp / "new.tmp";
    const std::string to = temp / "item";
    putFile(from, "fresh");
    putFile(to, "old contents");
    EXPECT_EQ(renameFile(from.c_str(), to.c_str()), 0);
    EXPECT_EQ(getFile(to), "fresh");
    EXPECT_EQ(::access(from.c_str(), F_OK), -1) << "the old name is gone";
    EXPECT_EQ(renameFile(from.c_str(), to.c_str()), ENOENT);
    EXPECT_EQ(getFile(to), "fresh") << "a failed rename leaves the target";
    // Here the source exists; the error comes from the missing target folder, which a rename does
    // not create.
    EXPECT_EQ(renameFile(to.c_str(), (temp / "no/such/place").c_str()), ENOENT);
    EXPECT_EQ(renameFile(nullptr, to.c_str()), EINVAL);
}
} // namespace file_test
