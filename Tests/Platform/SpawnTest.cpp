/*
 * Runs real child processes to check how they are started, read, reaped and terminated, and how a
 * program is looked up on PATH. The children are a fake program steered by environment variables,
 * so a test sets these with ScopedEnv before it spawns. What the program received comes back
 * through a log that readRecords parses; otherwise the tests judge by output, exit status and the
 * kernel's view of the pid. A SpawnedProcess carries the state from call to call: its pid returns
 * to 0 once reaped and its outputFd to -1 once closed.
 */
#include "Platform/Spawn.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace spawn_test {
using namespace brm::platform;
using brm::test::TempFolder;

namespace {

// One run of the fake program as it recorded itself.
struct Record {
    std::vector<std::string> arguments;
    std::string fds;
    bool stdinNull = false;
};

// Reads every record of the fake program's log file, in order.
std::vector<Record> readRecords(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string s = buffer.str();
    std::vector<Record> records;
    Record current;
    size_t i = 0;
    // Only an "end" line stores a record, so one that breaks off before it is dropped. A log that
    // cannot be opened reads as empty text and gives no records.
    while (i < s.size()) {
        const size_t lineEnd = s.find('\n', i);
        const std::string head = s.substr(i, lineEnd - i);
        if (head.rfind("fds", 0) == 0) {
            // The rest of the line is kept as it stands: a bare "fds" gives "", meaning no further
            // descriptor was open.
            current.fds = head.substr(3);
            i = lineEnd + 1;
        } else if (head.rfind("stdin-null ", 0) == 0) {
            current.stdinNull = head == "stdin-null 1";
            i = lineEnd + 1;
        } else if (head == "end") {
            records.push_back(current);
            current = Record{};
            i = lineEnd + 1;
        } else {
            // "<length> <bytes>\n": the bytes may hold anything, line feeds too.
            const size_t blank = s.find(' ', i);
            // For "9 line\nfeed\n" the length is 9, the bytes start two past i and the next entry
            // is at i + 12. An empty argument is "0 \n" and moves i by 3.
            const size_t length = std::stoul(s.substr(i, blank - i));
            current.arguments.push_back(s.substr(blank + 1, length));
            i = blank + 1 + length + 1;
        }
    }
    return records;
}

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
public:
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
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
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* m_name;
    std::string m_old;
    // Tells a variable that was unset from one that was set to "", so the destructor can restore
    // either state.
    bool m_had = false;
};

// Waits (bounded) for the child to end, collecting its output.
ChildStatus waitFor(SpawnedProcess& p, std::string& out, int& exitCode) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        // Reading comes before each look at the child: a child blocked on a full pipe would never
        // get to its exit.
        readChildOutput(p, out, 1 << 20);
        const ChildStatus status = reapChild(p, exitCode);
        if (status != ChildStatus::Running || std::chrono::steady_clock::now() > deadline) {
            // Picks up what the child wrote between the last read and its end. After the deadline
            // the status returned is still Running, which fails the caller's check.
            readChildOutput(p, out, 1 << 20);
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool isReaped(int64_t pid) {
    int status = 0;
    // ECHILD means the pid is no longer a child of ours. A running child gives 0 and a zombie
    // gives its pid, so both count as not reaped.
    return ::waitpid(pid_t(pid), &status, WNOHANG) < 0 && errno == ECHILD;
}

} // namespace

TEST(Spawn, ArgumentsArriveByteForByteWithOnlyTheStandardDescriptorsOpen) {
    TempFolder temp;
    const std::string log = temp / "log";
    ScopedEnv logEnv("FAKE_DIALOG_LOG", log);
    // A descriptor of ours that is not close-on-exec: the child must not get it.
    const int leaky = ::open("/dev/null", O_RDONLY);
    // Below 3 it would be a standard descriptor, and the check for leaked ones would prove
    // nothing.
    ASSERT_GE(leaky, 3);
    // A shell or a line-based hand-over in between would alter at least one of these. The first
    // entry is the program itself, which the record lists too.
    const std::vector<std::string> arguments{
        BRM_FAKE_DIALOG,         "a & b; rm -rf $(id) `id`", "", "it's \"quoted\"", "line\nfeed",
        "\xC3\xBC\\back\\slash", "--filename=/x y/z"};
    SpawnedProcess child;
    ASSERT_EQ(spawnProcess(arguments, false, child), 0);
    ::close(leaky);
    EXPECT_GT(child.pid, 0);
    EXPECT_EQ(child.outputFd, -1);
    std::string out;
    int exitCode = -1;
    EXPECT_EQ(waitFor(child, out, exitCode), ChildStatus::Exited);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(child.pid, 0);

    const std::vector<Record> records = readRecords(log);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].arguments, arguments);
    EXPECT_EQ(records[0].fds, "") << "descriptors 3 and up are closed in the child";
    EXPECT_TRUE(records[0].stdinNull);
}

TEST(Spawn, OutputComesThroughANonBlockingPipeAndTheExitStatusIsReported) {
    TempFolder temp;
    { std::ofstream(temp / "out", std::ios::binary) << "/T/P/Warm\n"; }
    ScopedEnv output("FAKE_DIALOG_OUTPUT", temp / "out");
    ScopedEnv exitEnv("FAKE_DIALOG_EXIT", "3");
    SpawnedProcess child;
    ASSERT_EQ(spawnProcess({BRM_FAKE_DIALOG}, true, child), 0);
    ASSERT_GE(child.outputFd, 3);
    EXPECT_TRUE(::fcntl(child.outputFd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(child.outputFd, F_GETFD) & FD_CLOEXEC);
    std::string out;
    // Starts at 0 so that the 3 below can only come from reapChild.
    int exitCode = 0;
    EXPECT_EQ(waitFor(child, out, exitCode), ChildStatus::Exited);
    EXPECT_EQ(exitCode, 3);
    EXPECT_EQ(out, "/T/P/Warm\n");
    EXPECT_TRUE(readChildOutput(child, out, 1 << 20)) << "end of output";
    closeChildOutput(child);
    EXPECT_EQ(child.outputFd, -1);
    // Reaped once: a second look finds nothing.
    EXPECT_EQ(reapChild(child, exitCode), ChildStatus::Gone);
}

TEST(Spawn, TheCallerNeverWaitsForTheChildAndTerminationReapsIt) {
    // The child sleeps 20 seconds, so a call that waited for it would break the 5 second bound
    // below.
    ScopedEnv sleep("FAKE_DIALOG_SLEEP_MS", "20000");
    SpawnedProcess child;
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(spawnProcess({BRM_FAKE_DIALOG}, true, child), 0);
    std::string out;
    int exitCode = 0;
    EXPECT_FALSE(readChildOutput(child, out, 100)) << "nothing yet, and no wait for it";
    EXPECT_EQ(reapChild(child, exitCode), ChildStatus::Running);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    // Saved first, because terminateChild sets the field to 0.
    const int64_t pid = child.pid;
    terminateChild(child);
    EXPECT_EQ(child.pid, 0);
    EXPECT_EQ(child.outputFd, -1);
    EXPECT_TRUE(isReaped(pid)) << "no zombie left";
    terminateChild(child); // an empty process: nothing happens
}

TEST(Spawn, RefusedStartsLeaveNothingBehind) {
    SpawnedProcess child;
    // The failed start is the call's own return value, not an exit status to be collected later.
    EXPECT_EQ(spawnProcess({"brm-no-such-program-here"}, true, child), ENOENT);
    EXPECT_EQ(child.pid, 0);
    EXPECT_EQ(child.outputFd, -1);
    EXPECT_EQ(spawnProcess({}, false, child), EINVAL);
    // The explicit length keeps the zero byte in the string. Program arguments end at their first
    // zero, so this one could only arrive cut to "a".
    EXPECT_EQ(spawnProcess({BRM_FAKE_DIALOG, std::string("a\0b", 3)}, false, child), EINVAL);
    EXPECT_EQ(child.pid, 0);
    int exitCode = 0;
    EXPECT_EQ(reapChild(child, exitCode), ChildStatus::Gone);
}

TEST(Spawn, OutputOverTheLimitShowsAsLonger) {
    ScopedEnv big("FAKE_DIALOG_BIG", std::to_string(300000));
    SpawnedProcess child;
    ASSERT_EQ(spawnProcess({BRM_FAKE_DIALOG}, true, child), 0);
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Output is gathered up to one byte past the limit: 1001 bytes tell "longer than 1000" from
    // "exactly 1000".
    while (out.size() <= 1000 && std::chrono::steady_clock::now() < deadline)
        readChildOutput(child, out, 1000);
    EXPECT_EQ(out.size(), 1001u);
    const int64_t pid = child.pid;
    terminateChild(child);
    EXPECT_TRUE(isReaped(pid));
}

TEST(Spawn, FindOnPathTakesTheFirstExecutableAndNeverTheCurrentFolder) {
    TempFolder temp;
    const std::string a = temp / "a";
    const std::string b = temp / "b";
    std::filesystem::create_directory(a);
    std::filesystem::create_directory(b);
    std::ofstream(a + "/tool") << "not executable";
    std::filesystem::create_symlink(BRM_FAKE_DIALOG, b + "/tool");
    // The entries are two empty ones, a relative one, a, and b with a trailing slash. The expected
    // b + "/tool" shows that the slash is not doubled.
    ScopedEnv path("PATH", "::relative/dir:" + a + ":" + b + "/");
    EXPECT_EQ(findOnPath("tool"), b + "/tool");
    EXPECT_EQ(findOnPath("missing"), "");
    // A name with a slash is taken as a path without a search, yet it must still be executable.
    EXPECT_EQ(findOnPath(b + "/tool"), b + "/tool");
    EXPECT_EQ(findOnPath(a + "/tool"), "") << "not executable";
    // A program in the current folder is not found through an empty entry.
    const std::string cwd = std::filesystem::current_path();
    // This folder does hold a "tool", so treating an empty entry as the current folder would find
    // it.
    std::filesystem::current_path(b);
    EXPECT_EQ(findOnPath("tool"), b + "/tool");
    ScopedEnv onlyEmpty("PATH", ":");
    EXPECT_EQ(findOnPath("tool"), "");
    // Put back for later tests in this process, and before temp removes the folder we are in.
    std::filesystem::current_path(cwd);
}
} // namespace spawn_test
