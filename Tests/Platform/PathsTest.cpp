/*
 * Checks path lookup and folder functions against the real environment, file system and kernel.
 * Tests of the data roots run in a fixture that saves a fixed set of environment variables and
 * restores them, since these belong to the whole process. Tests that change the current directory,
 * which is shared in the same way, note it first and go back before they check results that depend
 * on the move. The folder functions answer 0 or an errno value, so failures are compared by their
 * exact code.
 */
#include "Platform/Paths.h"

#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace paths_test {
using namespace brm::platform;
using brm::test::TempFolder;

namespace {

// Every variable a fixture test changes must be listed here, or its value would leak into later
// tests. The order matters too: saved_ is matched to this array by index.
const char* const kVars[] = {"BRM_USER_DATA_DIR", "BRM_COMMON_DATA_DIR", "XDG_DATA_HOME", "XDG_DATA_DIRS", "HOME"};

// Saves the variables the roots depend on and puts them back afterwards.
class PathsEnv : public ::testing::Test {
protected:
    // Copies each value into a string, because the pointer from getenv may no longer hold the old
    // value once setenv has run.
    void SetUp() override {
        for (const char* v : kVars) {
            const char* value = std::getenv(v);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // Runs after a failed ASSERT as well. A variable that was unset is removed again rather than
    // left as an empty string.
    void TearDown() override {
        for (size_t i = 0; i < std::size(kVars); ++i) {
            if (saved_[i])
                setenv(kVars[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kVars[i]);
        }
    }
    // Null removes the variable, while "" sets it to an empty value, so the case tables can test
    // both states.
    static void set(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // One entry per kVars element, in the same order; nullopt means the variable was not set.
    std::vector<std::optional<std::string>> saved_;
};

// The file mapped at address, read from the kernel's own map of the process.
std::string mappedFile(const void* address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto a = uintptr_t(address);
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        // An anonymous mapping has no last field, so path stays empty for it.
        std::string range, perms, offset, dev, inode, path;
        in >> range >> perms >> offset >> dev >> inode >> path;
        const size_t dash = range.find('-');
        // The bounds are hexadecimal without a prefix, hence the explicit base 16.
        const uintptr_t lo = std::stoull(range.substr(0, dash), nullptr, 16);
        const uintptr_t hi = std::stoull(range.substr(dash + 1), nullptr, 16);
        // The end is exclusive: for 1000-3000, address 0x2fff matches and 0x3000 does not.
        if (a >= lo && a < hi)
            return path;
    }
    return {};
}

// Never called; its address serves as a location inside the test program itself.
void testFunctionInThisProgram() {}

} // namespace

TEST_F(PathsEnv, UserDataRoot) {
    TempFolder home;
    const std::string h = home.path();
    struct Case {
        const char* override;
        const char* xdg;
        std::string expected;
    };
    // The override comes first, then an absolute XDG value, then HOME. HOME is set with a trailing
    // '/', so the expected h + "/.local/share" also shows that no double separator appears.
    const Case cases[] = {
        {nullptr, nullptr, h + "/.local/share"},
        {"", "", h + "/.local/share"}, // empty counts as unset
        {nullptr, "/xdg/data", "/xdg/data"},
        {nullptr, "/xdg/data/", "/xdg/data"},            // no trailing '/'
        {nullptr, "relative/data", h + "/.local/share"}, // relative XDG value ignored
        {"/over/user", "/xdg/data", "/over/user"},       // override wins
        {"/over/user//", nullptr, "/over/user"},
        {"", "/xdg/data", "/xdg/data"},
    };
    set("HOME", (h + "/").c_str());
    // Both variables are set or removed for each row, so nothing carries over from the row before.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("override=") + (c.override ? c.override : "(unset)") +
                     " xdg=" + (c.xdg ? c.xdg : "(unset)"));
        set("BRM_USER_DATA_DIR", c.override);
        set("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(userDataRoot(), c.expected);
    }
}

TEST_F(PathsEnv, UserDataRootWithoutUsableHomeUsesTheUserDatabase) {
    set("BRM_USER_DATA_DIR", nullptr);
    set("XDG_DATA_HOME", nullptr);
    set("HOME", "not/absolute");
    const std::string root = userDataRoot();
    // Must stop the test here, since front() needs a non-empty string.
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(root.front(), '/');
    // The home folder differs between machines, so only the ending is compared; "/.local/share"
    // has 13 characters.
    EXPECT_EQ(root.substr(root.size() - 13), "/.local/share");
}

TEST_F(PathsEnv, CommonDataRoot) {
    struct Case {
        const char* override;
        const char* dirs;
        std::string expected;
    };
    // The first absolute entry of the list wins: ":rel/share:/b/share" splits into "", "rel/share"
    // and "/b/share", and the third is taken. With no absolute entry, as in "rel:other", the
    // default applies.
    const Case cases[] = {
        {nullptr, nullptr, "/usr/local/share"},
        {nullptr, "", "/usr/local/share"},
        {nullptr, "/a/share:/b/share", "/a/share"},
        {nullptr, "/a/share/:/b/share", "/a/share"},
        {nullptr, ":rel/share:/b/share", "/b/share"}, // empty and relative entries skipped
        {nullptr, "rel:other", "/usr/local/share"},
        {"/over/common", "/a/share", "/over/common"},
        {"", "/a/share", "/a/share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("override=") + (c.override ? c.override : "(unset)") +
                     " dirs=" + (c.dirs ? c.dirs : "(unset)"));
        set("BRM_COMMON_DATA_DIR", c.override);
        set("XDG_DATA_DIRS", c.dirs);
        EXPECT_EQ(commonDataRoot(), c.expected);
    }
}

TEST(Paths, ModuleFilePathMatchesTheKernelsMap) {
    const void* inLibc = reinterpret_cast<const void*>(&::fclose);
    const std::string lib = moduleFilePath(inLibc);
    EXPECT_EQ(lib, mappedFile(inLibc));
    EXPECT_EQ(lib.front(), '/');

    // The main program is found by its real file even after the current
    // directory has moved away from where it was started.
    const void* inProgram = reinterpret_cast<const void*>(&testFunctionInThisProgram);
    std::string cwd;
    ASSERT_EQ(currentDirectory(cwd), 0);
    TempFolder elsewhere;
    ASSERT_EQ(setCurrentDirectory(elsewhere.path().c_str()), 0);
    // Kept in a variable so that the old directory is restored before the comparison.
    const std::string program = moduleFilePath(inProgram);
    ASSERT_EQ(setCurrentDirectory(cwd.c_str()), 0);
    EXPECT_EQ(program, mappedFile(inProgram));

    // Null and an address as low as 16 belong to no loaded module, and the answer is an empty
    // string.
    EXPECT_EQ(moduleFilePath(nullptr), "");
    EXPECT_EQ(moduleFilePath(reinterpret_cast<const void*>(uintptr_t(16))), "");
}

TEST(Paths, CurrentDirectoryRoundTrip) {
    TempFolder temp;
    std::string original, moved;
    ASSERT_EQ(currentDirectory(original), 0);
    ASSERT_EQ(setCurrentDirectory(temp.path().c_str()), 0);
    EXPECT_EQ(currentDirectory(moved), 0);
    // The failed change reports its errno value; moved was read before it.
    EXPECT_EQ(setCurrentDirectory((temp / "missing").c_str()), ENOENT);
    ASSERT_EQ(setCurrentDirectory(original.c_str()), 0);
    EXPECT_EQ(moved, temp.path());
}

TEST(Paths, CreateDirectoryOneLevel) {
    TempFolder temp;
    const std::string dir = temp / "one";
    EXPECT_FALSE(isDirectory(dir.c_str()));
    EXPECT_EQ(createDirectory(dir.c_str()), 0);
    EXPECT_TRUE(isDirectory(dir.c_str()));
    // Unlike createDirectories, an existing folder is an error here, and a missing parent is not
    // made.
    EXPECT_EQ(createDirectory(dir.c_str()), EEXIST);
    EXPECT_EQ(createDirectory((temp / "no/such").c_str()), ENOENT);
}

TEST(Paths, PathExistsForEveryKindOfEntry) {
    TempFolder temp;
    std::ofstream(temp / "file") << "data";
    ASSERT_EQ(createDirectory((temp / "dir").c_str()), 0);
    // The target "gone" is never created, so the link itself exists but leads nowhere.
    ASSERT_EQ(::symlink((temp / "gone").c_str(), (temp / "dangling").c_str()), 0);
    EXPECT_TRUE(pathExists((temp / "file").c_str()));
    EXPECT_TRUE(pathExists((temp / "dir").c_str()));
    EXPECT_FALSE(pathExists((temp / "gone").c_str()));
    EXPECT_FALSE(pathExists((temp / "dangling").c_str())) << "a link to nothing";
    // Uses a regular file as if it were a folder.
    EXPECT_FALSE(pathExists((temp / "file/below").c_str()));
    EXPECT_FALSE(pathExists(nullptr));
}

TEST(Paths, CreateDirectoriesMakesEveryMissingFolder) {
    TempFolder temp;
    EXPECT_EQ(createDirectories((temp / "a/b/c/").c_str()), 0);
    EXPECT_TRUE(isDirectory((temp / "a/b/c").c_str()));
    EXPECT_EQ(createDirectories((temp / "a/b/c").c_str()), 0) << "existing folders are fine";
    EXPECT_EQ(createDirectories((temp / "a//b/d").c_str()), 0) << "repeated separators";
    EXPECT_TRUE(isDirectory((temp / "a/b/d").c_str()));
    EXPECT_EQ(createDirectories(""), ENOENT);

    // Relative to the current directory.
    std::string cwd;
    ASSERT_EQ(currentDirectory(cwd), 0);
    ASSERT_EQ(setCurrentDirectory(temp.path().c_str()), 0);
    // The result is checked only after the directory is restored, so a failure here cannot leave
    // later tests in the temporary folder.
    const int relative = createDirectories("r/s");
    ASSERT_EQ(setCurrentDirectory(cwd.c_str()), 0);
    EXPECT_EQ(relative, 0);
    EXPECT_TRUE(isDirectory((temp / "r/s").c_str()));
}

TEST(Paths, CreateDirectoriesStopsAtAFileAndKeepsWhatItMade) {
    TempFolder temp;
    ASSERT_EQ(createDirectories((temp / "x").c_str()), 0);
    std::ofstream(temp / "x/file") << "data";
    EXPECT_EQ(createDirectories((temp / "x/new/file2").c_str()), 0);
    // A file as the last component gives ENOTDIR, not EEXIST, the same code as a file in the
    // middle of the path.
    EXPECT_EQ(createDirectories((temp / "x/file").c_str()), ENOTDIR);
    EXPECT_EQ(createDirectories((temp / "x/file/below").c_str()), ENOTDIR);
    EXPECT_FALSE(isDirectory((temp / "x/file").c_str()));

    // A component longer than any file name fails after its parent was made.
    const std::string tooLong(300, 'n');
    // "x" exists and "x/made" is created, then the 300-character name fails, so "below" is never
    // reached.
    EXPECT_EQ(createDirectories((temp / ("x/made/" + tooLong + "/below")).c_str()), ENAMETOOLONG);
    EXPECT_TRUE(isDirectory((temp / "x/made").c_str())) << "folders made before the failure stay";
}

TEST(Paths, ListFolderNamesEveryEntryButTheDots) {
    TempFolder temp;
    ASSERT_EQ(createDirectory((temp / "sub").c_str()), 0);
    std::ofstream(temp / ".hidden") << "h";
    std::ofstream(temp / "file") << "f";
    // The old entry must be gone after the call, which shows that the list is replaced, not
    // appended to.
    std::vector<std::string> names{"left over"};
    ASSERT_EQ(listFolder(temp.path().c_str(), names), 0);
    // Sorted because folder entries come in no fixed order; '.' sorts before letters.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "file", "sub"}));
    ASSERT_EQ(listFolder((temp / "sub").c_str(), names), 0);
    EXPECT_TRUE(names.empty());
    // A failed call must leave the caller's list as it was, whereas listing an empty folder clears
    // it.
    names = {"kept"};
    EXPECT_EQ(listFolder((temp / "missing").c_str(), names), ENOENT);
    EXPECT_EQ(listFolder((temp / "file").c_str(), names), ENOTDIR);
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
}
} // namespace paths_test
