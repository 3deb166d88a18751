// Opening a web address: the spawn backend runs a stand-in "xdg-open" (the
// fake dialog program under that name, first on PATH), which records its
// argument vector and descriptors; the default backend under the Offscreen
// window backend only records.
#include "Platform/Shell.h"

#include "Platform/Window/NativeWindow.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace shell_test {
using namespace brm::platform;
using brm::test::TempFolder;

namespace {

using Clock = std::chrono::steady_clock;

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

struct OpenerRun {
    std::vector<std::string> arguments;
    std::string fds;
    bool stdinNull = false;
};

// The fake program's records: each argument as "<length> <bytes>\n", then
// "fds ...", "stdin-null N" and "end".
std::vector<OpenerRun> readRuns(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string s = buffer.str();
    std::vector<OpenerRun> runs;
    OpenerRun current;
    size_t i = 0;
    while (i < s.size()) {
        const size_t lineEnd = s.find('\n', i);
        if (lineEnd == std::string::npos)
            break;
        const std::string head = s.substr(i, lineEnd - i);
        if (head.rfind("fds", 0) == 0) {
            current.fds = head.substr(3);
            i = lineEnd + 1;
        } else if (head.rfind("stdin-null ", 0) == 0) {
            current.stdinNull = head == "stdin-null 1";
            i = lineEnd + 1;
        } else if (head == "end") {
            runs.push_back(current);
            current = OpenerRun{};
            i = lineEnd + 1;
        } else {
            const size_t blank = s.find(' ', i);
            const size_t length = std::stoul(s.substr(i, blank - i));
            current.arguments.push_back(s.substr(blank + 1, length));
            i = blank + 1 + length + 1;
        }
    }
    return runs;
}

// Waits (bounded) until the log holds `count` runs.
std::vector<OpenerRun> waitForRuns(const std::string& path, size_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    std::vector<OpenerRun> runs;
    while ((runs = readRuns(path)).size() < count && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return runs;
}

// The process state letter of /proc/<pid>/stat ('Z' for a zombie), or 0.
char processState(int64_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : 0;
}

bool isReaped(int64_t pid) {
    int status = 0;
    return ::waitpid(pid_t(pid), &status, WNOHANG) < 0 && errno == ECHILD;
}

// A folder first on PATH whose "xdg-open" is the fake program, logging to
// "log" in the temporary folder.
class FakeOpener {
public:
    TempFolder temp;
    const std::string log = temp / "log";
    FakeOpener() {
        std::filesystem::create_directory(temp / "bin");
        std::filesystem::create_symlink(BRM_FAKE_DIALOG, temp / "bin/xdg-open");
        const char* path = std::getenv("PATH");
        m_path.emplace("PATH", temp / "bin" + ":" + (path ? path : "/usr/bin:/bin"));
        m_log.emplace("FAKE_DIALOG_LOG", log);
    }

private:
    std::optional<ScopedEnv> m_path;
    std::optional<ScopedEnv> m_log;
};

} // namespace

TEST(Shell, TheAddressReachesTheProgramAsOneByteExactArgument) {
    FakeOpener fake;
    SpawnShellBackend backend;
    const std::vector<std::string> addresses{
        "https://www.example.com/productsurvey/?product=Morvelance&eref=Morvelance#top",
        "a&b;c $(id) `id` 'q' \"d\"|e>f",
        "",
        "\x01\xC4\x81%20x",
    };
    // One at a time: children run side by side, so their records would
    // come in any order.
    for (size_t i = 0; i < addresses.size(); ++i) {
        backend.openUrl(addresses[i]);
        ASSERT_EQ(waitForRuns(fake.log, i + 1).size(), i + 1);
    }
    const std::vector<OpenerRun> runs = readRuns(fake.log);
    ASSERT_EQ(runs.size(), addresses.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].arguments, (std::vector<std::string>{"xdg-open", addresses[i]})) << i;
        EXPECT_EQ(runs[i].fds, "") << "descriptors 3 and up are closed in the child";
        EXPECT_TRUE(runs[i].stdinNull);
    }
}

TEST(Shell, TheCallReturnsBeforeTheProgramEndsAndAnEndedChildIsReapedAtTheNextCall) {
    FakeOpener fake;
    SpawnShellBackend backend;
    {
        ScopedEnv sleep("FAKE_DIALOG_SLEEP_MS", "20000");
        const auto before = Clock::now();
        backend.openUrl("https://slow.example/");
        EXPECT_LT(Clock::now() - before, std::chrono::seconds(5));
    }
    ASSERT_EQ(backend.pendingPids().size(), 1u);
    const int64_t slow = backend.pendingPids()[0];
    ASSERT_EQ(waitForRuns(fake.log, 1).size(), 1u);
    EXPECT_NE(processState(slow), 'Z') << "still running";

    backend.openUrl("https://quick.example/");
    std::vector<int64_t> pending = backend.pendingPids();
    ASSERT_EQ(pending.size(), 2u) << "the running child is kept";
    const int64_t quick = pending[1];
    // The quick one ends; until the next call it is the backend's to reap.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (processState(quick) != 'Z' && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(processState(quick), 'Z');

    backend.openUrl("https://third.example/");
    EXPECT_TRUE(isReaped(quick)) << "no zombie after the next call";
    pending = backend.pendingPids();
    EXPECT_EQ(std::count(pending.begin(), pending.end(), quick), 0);
    EXPECT_EQ(std::count(pending.begin(), pending.end(), slow), 1);

    // The sleeping child is ended here so the test leaves nothing behind.
    ::kill(pid_t(slow), SIGKILL);
    int status = 0;
    EXPECT_EQ(::waitpid(pid_t(slow), &status, 0), pid_t(slow));
}

TEST(Shell, AMissingProgramOrAZeroByteStartsNothingAndSaysWhy) {
    // What the editor shows the person who clicked: what failed and what to
    // install.
    SpawnShellBackend missing("brm-no-such-opener-here");
    EXPECT_EQ(missing.openUrl("https://www.example.com/"),
              "No web browser opener found: install xdg-utils (the program brm-no-such-opener-here).");
    EXPECT_TRUE(missing.pendingPids().empty());
    FakeOpener fake;
    SpawnShellBackend backend;
    EXPECT_EQ(backend.openUrl(std::string("a\0b", 3)), "The web address cannot be opened: it holds a zero byte.");
    EXPECT_TRUE(backend.pendingPids().empty());
    EXPECT_EQ(backend.openUrl("https://www.example.com/"), "") << "a started program is no failure";
    ASSERT_EQ(waitForRuns(fake.log, 1).size(), 1u);
}

TEST(Shell, TheDefaultBackendRecordsUnderTheOffscreenWindowsAndAnInstalledOneWins) {
    setWindowSystem(&namedWindowSystem("offscreen"));
    offscreenShellRecorder().clear();
    EXPECT_EQ(&shellBackend(), &offscreenShellRecorder());
    Shell::openUrl("https://www.example.com/?a=b c");
    EXPECT_EQ(offscreenShellRecorder().opened(), std::vector<std::string>{"https://www.example.com/?a=b c"});

    RecordingShellBackend mine;
    setShellBackend(&mine);
    Shell::openUrl(std::string("x\0y", 3));
    EXPECT_EQ(mine.opened(), std::vector<std::string>{std::string("x\0y", 3)});
    EXPECT_EQ(offscreenShellRecorder().opened().size(), 1u);
    setShellBackend(nullptr);
    EXPECT_EQ(&shellBackend(), &offscreenShellRecorder());
    offscreenShellRecorder().clear();
    setWindowSystem(nullptr);
}
} // namespace shell_test
