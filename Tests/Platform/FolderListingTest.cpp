#include "Platform/FolderListing.h"

#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace folder_listing_test {
using namespace brm::platform;
using brm::test::TempFolder;

namespace {

void putFile(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

// What the system answers for an open for reading: 0 or the errno value.
int openResult(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

class FolderListingTest : public ::testing::Test {
protected:
    // fileMayExist, checked against the system: a path it rules out must be
    // one the system cannot open for want of an entry.
    bool may(const std::string& path) {
        const bool answer = fileMayExist(path.c_str());
        if (!answer) {
            const int code = openResult(path);
            EXPECT_TRUE(code == ENOENT || code == ENOTDIR) << path << " ruled out, but the open gives " << code;
        }
        return answer;
    }

    TempFolder temp;
};

} // namespace

TEST_F(FolderListingTest, AScopeRulesOutOnlyWhatItsListingProvesMissing) {
    const std::string f = temp.path();
    putFile(f + "/alpha");
    putFile(f + "/Beta");
    fs::create_directory(f + "/sub");
    fs::create_symlink(f + "/nowhere", f + "/ghost");
    putFile(f + "/sub/inner");

    // Without a scope every path may exist.
    EXPECT_TRUE(may(f + "/gamma"));
    EXPECT_TRUE(may(f + "/none/alpha"));

    FolderListingScope scope;
    const struct {
        std::string path;
        bool expected;
    } cases[] = {
        {f + "/alpha", true},
        {f + "/gamma", false},
        {f + "/beta", true},      // folded case: never judged wrongly where names fold
        {f + "/ALPHA..", true},   // trailing dots, dropped by some file systems
        {f + "/sub", true},       // a folder entry: the open decides (EISDIR)
        {f + "/ghost", true},     // a link to nothing: listed, the open fails
        {f + "/sub/inner", true}, // a second listing
        {f + "/sub/other", false},
        {f + "/none/alpha", false},    // a missing folder
        {f + "/none/deeper/x", false}, // below a folder its parent did not list
        {f + "/alpha/x", false},       // a file taken as a folder (ENOTDIR)
        {f + "/ga~1", true},           // a short alias some file systems accept
        {f + "/gam\xc3\xa9", true},    // outside ASCII: Unicode folding
        {"gamma", true},               // no folder part
        {f + "/gamma/", true},         // no name
    };
    for (const auto& c : cases)
        EXPECT_EQ(may(c.path), c.expected) << c.path;
}

TEST_F(FolderListingTest, ListingsLastForTheScopeAndTheNextOneSeesChanges) {
    const std::string f = temp.path();
    putFile(f + "/going");
    {
        FolderListingScope outer;
        EXPECT_TRUE(may(f + "/going"));
        EXPECT_FALSE(may(f + "/coming"));
        EXPECT_FALSE(may(f + "/later/item"));
        putFile(f + "/coming");
        fs::create_directory(f + "/later");
        putFile(f + "/later/item");
        fs::remove(f + "/going");
        {
            FolderListingScope inner; // shares the outer listings
            EXPECT_FALSE(fileMayExist((f + "/coming").c_str())) << "listed before it was made";
            EXPECT_FALSE(fileMayExist((f + "/later/item").c_str()));
            EXPECT_TRUE(fileMayExist((f + "/going").c_str())) << "the open decides";
        }
        EXPECT_FALSE(fileMayExist((f + "/coming").c_str())) << "closing an inner scope keeps the listings";

        // Another thread has no scope.
        bool elsewhere = false;
        std::thread([&] { elsewhere = fileMayExist((f + "/absent").c_str()); }).join();
        EXPECT_TRUE(elsewhere);

        FolderListingScope::forgetListings();
        EXPECT_TRUE(may(f + "/coming"));
        EXPECT_TRUE(may(f + "/later/item"));
        EXPECT_FALSE(may(f + "/going"));
    }
    putFile(f + "/going");
    FolderListingScope next;
    EXPECT_TRUE(may(f + "/going"));
    EXPECT_TRUE(may(f + "/coming"));
}

TEST_F(FolderListingTest, FoldersNobodyCanJudgeCheaplyAreLeftToTheOpens) {
    const std::string f = temp.path();
    // Over the budget: about a hundred entries.
    fs::create_directory(f + "/large");
    for (int i = 0; i < 300; ++i)
        putFile(f + "/large/entry-" + std::to_string(i));
    // Small: every entry is listed.
    fs::create_directory(f + "/small");
    for (int i = 0; i < 40; ++i)
        putFile(f + "/small/entry-" + std::to_string(i));
    // An entry outside ASCII could fold to any name.
    fs::create_directory(f + "/wide");
    putFile(f + "/wide/\xe2\x84\xaa"); // KELVIN SIGN, folds to 'k'

    FolderListingScope scope;
    EXPECT_TRUE(may(f + "/large/absent"));
    EXPECT_TRUE(may(f + "/wide/k"));
    EXPECT_FALSE(may(f + "/small/absent"));
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(may(f + "/small/entry-" + std::to_string(i))) << i;

    // A folder that may be searched but not read: files in it can be opened
    // by name, so nothing is ruled out (the owner bypasses this as root).
    if (::geteuid() != 0) {
        fs::create_directory(f + "/blind");
        putFile(f + "/blind/seen");
        ASSERT_EQ(::chmod((f + "/blind").c_str(), 0311), 0);
        EXPECT_TRUE(may(f + "/blind/seen"));
        EXPECT_TRUE(may(f + "/blind/absent"));
        ::chmod((f + "/blind").c_str(), 0755);
    }
}
} // namespace folder_listing_test
