/*
 * Tests the native file dialogs from the pure functions up to real child processes. The first
 * tests check how a program's output becomes answer strings and how a spec becomes an argument
 * vector. The spawn tests then run a fake dialog program that is steered by environment variables
 * and logs its arguments, and compare that log with what the pure functions give. A job is
 * started, polled until it leaves Running, and must leave no zombie process. The last test checks
 * which backend is chosen for a window system.
 */
#include "Platform/FileDialog.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace file_dialog_test {
using namespace brm::platform;
using brm::test::TempFolder;

namespace {

using Strings = std::vector<std::string>;

// Sets an environment variable for a scope and then restores its former value, or removes it if
// there was none; a variable that was set but empty therefore stays distinct from an unset one.
// Objects for the same name may nest, since they unwind in reverse order.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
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
    // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// The argument vectors the fake program recorded ("<length> <bytes>\n" per
// argument, a record ending with "end\n").
std::vector<Strings> recordedArguments(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string s = buffer.str();
    std::vector<Strings> runs(1);
    size_t i = 0;
    while (i < s.size()) {
        const size_t lineEnd = s.find('\n', i);
        const std::string head = s.substr(i, lineEnd - i);
        // An argument's line begins with its length, a digit, so these words cannot be mistaken
        // for an argument.
        if (head.rfind("fds", 0) == 0 || head.rfind("stdin-null", 0) == 0) {
            i = lineEnd + 1;
        } else if (head == "end") {
            runs.emplace_back();
            i = lineEnd + 1;
        } else {
            const size_t blank = s.find(' ', i);
            // The length decides where the argument ends, so it may itself contain blanks or line
            // feeds. For "6 --save\n" the blank is at i + 1, six bytes are taken after it, and the
            // final + 1 steps over the line feed.
            const size_t length = std::stoul(s.substr(i, blank - i));
            runs.back().push_back(s.substr(blank + 1, length));
            i = blank + 1 + length + 1;
        }
    }
    // Each "end" opens a new record, so the last one is always empty. For a log that is missing or
    // empty this leaves no runs at all.
    runs.pop_back();
    return runs;
}

// Gives up after 20 seconds and then returns the Running result, so a program that hangs shows up
// as a failed state check instead of a test that never ends.
FileDialogResult pollUntilDone(FileDialogBackend& backend, FileDialogJob job) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        FileDialogResult r = backend.poll(job);
        if (r.state != FileDialogState::Running || std::chrono::steady_clock::now() > deadline)
            return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A save spec with all the fields the argument tests look at. The selected filter is the second
// one, so that moving it to the front is visible, and the owner 0x2a00007 appears as decimal
// 44040199 in the arguments.
FileDialogSpec presetSave() {
    FileDialogSpec spec;
    spec.mode = FileDialogMode::Save;
    spec.startFolder = "/T/P";
    spec.proposedName = "Morvelance_Warm";
    spec.filters = {{"Compressed bank files", "cbf"}, {"Compressed preset files", "cpf"}};
    spec.selectedFilter = 1;
    spec.owner = 0x2a00007;
    return spec;
}

} // namespace

// With multi off the whole output is one path, separators included. With multi on, a single file
// stays a full path, while several become their folder followed by bare names. The first file sets
// the folder: /T/B/a, /T/C/b and /T/B/c give "/T/B", "a", "c", and the file from the other folder
// is dropped with a note.
TEST(FileDialogParser, OutputBecomesAnswerStringsInTheServiceForm) {
    struct Case {
        std::string output;
        bool multi;
        bool ok;
        Strings answer;
    };
    // Exactly as long as the limit, so a leading "/" puts the output one byte over it. The last
    // case takes two bytes off and adds "/" and a line feed, which meets the limit exactly and is
    // accepted.
    const std::string big(kMaxDialogOutput, 'a');
    const Case cases[] = {
        {"/T/P/Warm\n", false, true, {"/T/P/Warm"}},
        {"/T/P/Warm", false, true, {"/T/P/Warm"}},
        {"/T/P/a\\b.cpf\n", false, true, {"/T/P/a\\b.cpf"}},
        {"/T/line\nfeed\n", false, true, {"/T/line\nfeed"}}, // only the final line feed goes
        {"/T/P/a|b\x1f/T/P/c\n", false, true, {"/T/P/a|b\x1f/T/P/c"}},
        {"", false, true, {}},
        {"\n", false, true, {}},
        {"/T/B/Warm.cpf\n", true, true, {"/T/B/Warm.cpf"}},
        {"/T/B/a.cpf\x1f/T/B/b\x1f/T/B/c.old\n", true, true, {"/T/B", "a.cpf", "b", "c.old"}},
        {"/a\x1f/b\n", true, true, {"/", "a", "b"}},
        {"\x1f/T/B/a\x1f\x1f/T/B/b\x1f", true, true, {"/T/B", "a", "b"}},
        {"/T/B/a\x1f/T/C/b\x1f/T/B/c", true, true, {"/T/B", "a", "c"}},
        {"/T/\xC3\xBC.cpf\n", false, true, {"/T/\xC3\xBC.cpf"}},
        {"T/relative\n", false, false, {}},
        {"/T/a\x1frelative", true, false, {}},
        {std::string("/T/a\0b\n", 7), false, false, {}},
        {"/T/\xFF.cpf\n", false, false, {}},
        {"/T/\xC3.cpf\n", false, false, {}},
        {"/" + big, false, false, {}},
        {"/" + big.substr(2) + "\n", false, true, {"/" + big.substr(2)}},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that the parser clears old contents even when it refuses the
        // output.
        Strings answer{"stale"};
        std::string note;
        EXPECT_EQ(parseDialogOutput(c.output, c.multi, '\x1f', answer, note), c.ok) << c.output.substr(0, 40);
        EXPECT_EQ(answer, c.answer) << c.output.substr(0, 40);
        // A note is expected for refused output and also for the one accepted case that loses a
        // file from a second folder.
        EXPECT_EQ(note.empty(), c.ok && c.output.find("/T/C/") == std::string::npos) << note;
    }
}

TEST(FileDialogParser, Utf8IsCheckedStrictly) {
    // The cases sit on both sides of the limits: F4 8F BF BF is U+10FFFF, the last code point, and
    // F4 90 80 80 is the one after it.
    const std::pair<std::string, bool> cases[] = {
        {"plain", true},
        {"\xC3\xBC", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x8E\xB5", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xC0\x80", false},         // overlong zero
        {"\xE0\x80\xAF", false},     // overlong '/'
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\x80", false},             // a stray continuation byte
        {"\xE2\x82", false},         // cut short
        {"\xE2\x28\xAC", false},     // a bad continuation byte
        {"\xF8\x88\x80\x80\x80", false},
    };
    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ(isValidUtf8(bytes), valid) << bytes;
}

TEST(FileDialogArguments, ZenityAndKdialogGetTheSpecAsAnArgumentVector) {
    const FileDialogSpec save = presetSave();
    // The selected filter comes first, as the order of the arguments is the only thing that marks
    // it.
    EXPECT_EQ(dialogArguments(DialogProgram::Zenity, "zenity", save, true),
              (Strings{"zenity", "--file-selection", "--save", "--confirm-overwrite", "--filename=/T/P/Morvelance_Warm",
                       "--file-filter=Compressed preset files (*.cpf) | *.cpf",
                       "--file-filter=Compressed bank files (*.cbf) | *.cbf", "--attach=44040199"}));
    // Without leave to attach, the owner's argument is gone and the last filter ends the vector.
    EXPECT_EQ(dialogArguments(DialogProgram::Zenity, "zenity", save, false).back(),
              "--file-filter=Compressed bank files (*.cbf) | *.cbf");

    // No owner is set, so no --attach appears even though it is allowed.
    FileDialogSpec open;
    open.multiSelect = true;
    open.filters = {{"Compressed preset files", "cpf"}};
    EXPECT_EQ(dialogArguments(DialogProgram::Zenity, "/usr/bin/zenity", open, true),
              (Strings{"/usr/bin/zenity", "--file-selection", "--multiple", "--separator=\x1f",
                       "--file-filter=Compressed preset files (*.cpf) | *.cpf"}));
    // kdialog takes its start path by position, so an empty string has to hold the place before
    // the filter.
    EXPECT_EQ(dialogArguments(DialogProgram::Kdialog, "kdialog", open, true),
              (Strings{"kdialog", "--multiple", "--separate-output", "--getopenfilename", "",
                       "Compressed preset files (*.cpf)"}));
    EXPECT_EQ(dialogArguments(DialogProgram::Kdialog, "kdialog", save, true),
              (Strings{"kdialog", "--attach", "44040199", "--getsavefilename", "/T/P/Morvelance_Warm",
                       "Compressed preset files (*.cpf)\nCompressed bank files (*.cbf)"}));

    FileDialogSpec folder;
    folder.mode = FileDialogMode::Folder;
    // The folder gets a trailing slash in both programs' arguments.
    folder.startFolder = "/T/B";
    folder.multiSelect = true; // means nothing for folders
    folder.filters = {{"Ignored", "x"}};
    EXPECT_EQ(dialogArguments(DialogProgram::Zenity, "zenity", folder, true),
              (Strings{"zenity", "--file-selection", "--directory", "--filename=/T/B/"}));
    EXPECT_EQ(dialogArguments(DialogProgram::Kdialog, "kdialog", folder, true),
              (Strings{"kdialog", "--getexistingdirectory", "/T/B/"}));

    // A description cannot split zenity's "name | pattern" or kdialog's lines;
    // an empty extension matches everything.
    FileDialogSpec odd;
    odd.filters = {{"A|B\nC", ""}};
    EXPECT_EQ(dialogArguments(DialogProgram::Zenity, "zenity", odd, false).back(), "--file-filter=A B C (*) | *");

    // The text is passed on as it is, quotes and angle brackets included; --no-markup keeps zenity
    // from reading them as markup.
    EXPECT_EQ(questionArguments(DialogProgram::Zenity, "zenity", "Replace \"<b>x</b>\"?", 7, true),
              (Strings{"zenity", "--question", "--no-markup", "--text=Replace \"<b>x</b>\"?", "--attach=7"}));
    // Owner 0 means no parent window, so --attach is left out although it is allowed.
    EXPECT_EQ(questionArguments(DialogProgram::Kdialog, "kdialog", "Replace?", 0, true),
              (Strings{"kdialog", "--yesno", "Replace?"}));
}

TEST(FileDialogArguments, ZenityBelow391AcceptsAttach) {
    EXPECT_TRUE(zenityAcceptsAttach("3.44.0\n"));
    EXPECT_TRUE(zenityAcceptsAttach("2.32.1"));
    EXPECT_TRUE(zenityAcceptsAttach("3.90.0"));
    EXPECT_FALSE(zenityAcceptsAttach("3.91.0"));
    EXPECT_FALSE(zenityAcceptsAttach("4.0.1\n"));
    // A version that cannot be read, or a number too large to hold, counts as not accepting
    // --attach; the dialog then merely lacks a parent.
    EXPECT_FALSE(zenityAcceptsAttach(""));
    EXPECT_FALSE(zenityAcceptsAttach("zenity"));
    EXPECT_FALSE(zenityAcceptsAttach("99999999999999.1"));
}

// The spawn backend against the fake program.
class SpawnBackendTest : public ::testing::Test {
protected:
    // The order of these members matters: log is built from temp, and logEnv from log. They are
    // destroyed in reverse, so the variable is restored before the folder object goes.
    TempFolder temp;
    std::string log = temp / "log";
    ScopedEnv logEnv{"FAKE_DIALOG_LOG", log};

    void answerWith(const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are on file before
        // a program is started to read them.
        std::ofstream(temp / "out", std::ios::binary) << bytes;
        setenv("FAKE_DIALOG_OUTPUT", (temp / "out").c_str(), 1);
    }
    void TearDown() override {
        // The tests set these with plain setenv, so they are cleared here to keep one test's
        // answers out of the next. The log variable is missing from the list because logEnv
        // restores it.
        for (const char* name : {"FAKE_DIALOG_OUTPUT", "FAKE_DIALOG_EXIT", "FAKE_DIALOG_BIG", "FAKE_DIALOG_SLEEP_MS",
                                 "FAKE_DIALOG_QUESTION_EXIT", "FAKE_DIALOG_VERSION"})
            unsetenv(name);
    }
    static bool isReaped(int64_t pid) {
        int status = 0;
        // ECHILD means the process is no longer a child waiting to be collected. A running child
        // would give 0 and a zombie its pid, and both count as not reaped.
        return ::waitpid(pid_t(pid), &status, WNOHANG) < 0 && errno == ECHILD;
    }
};

// A loaded machine can take longer than the default two seconds to start the
// sanitised fake program; the tests read its version, so they wait longer.
constexpr std::chrono::milliseconds kProbeTimeout{60000};

TEST_F(SpawnBackendTest, AnAnswerComesBackAndTheProgramGotTheSpec) {
    SpawnFileDialogBackend backend(DialogProgram::Zenity, BRM_FAKE_DIALOG);
    backend.setVersionProbeTimeout(kProbeTimeout);
    answerWith("/T/P/Warm\n");
    const FileDialogJob job = backend.start(presetSave());
    // The pid has to be fetched while the job is known; the backend forgets an ended job.
    const int64_t pid = backend.pidOf(job);
    EXPECT_GT(pid, 0);
    const FileDialogResult r = pollUntilDone(backend, job);
    EXPECT_EQ(r.state, FileDialogState::Answered);
    EXPECT_EQ(r.answer, Strings{"/T/P/Warm"});
    EXPECT_TRUE(isReaped(pid));
    EXPECT_EQ(backend.poll(job).state, FileDialogState::Failed) << "an ended job is forgotten";

    const std::vector<Strings> runs = recordedArguments(log);
    ASSERT_EQ(runs.size(), 1u) << "--version runs are not logged";
    EXPECT_EQ(runs[0], dialogArguments(DialogProgram::Zenity, BRM_FAKE_DIALOG, presetSave(), true))
        << "zenity 3.44 accepts --attach";

    // Several files: the folder and the names.
    FileDialogSpec open;
    open.multiSelect = true;
    answerWith("/T/B/a.cpf\x1f/T/B/b.cpf\n");
    EXPECT_EQ(pollUntilDone(backend, backend.start(open)).answer, (Strings{"/T/B", "a.cpf", "b.cpf"}));
}

TEST_F(SpawnBackendTest, NewZenityGetsNoAttach) {
    // Set before the backend starts anything, as the fake program reads it when asked for its
    // version.
    ScopedEnv version("FAKE_DIALOG_VERSION", "4.0.1");
    SpawnFileDialogBackend backend(DialogProgram::Zenity, BRM_FAKE_DIALOG);
    backend.setVersionProbeTimeout(kProbeTimeout);
    answerWith("/T/P/Warm\n");
    EXPECT_EQ(pollUntilDone(backend, backend.start(presetSave())).state, FileDialogState::Answered);
    const std::vector<Strings> runs = recordedArguments(log);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], dialogArguments(DialogProgram::Zenity, BRM_FAKE_DIALOG, presetSave(), false));
}

TEST_F(SpawnBackendTest, CancelsFailuresAndBadOutputEndWithoutAnswerOrZombie) {
    SpawnFileDialogBackend backend(DialogProgram::Zenity, BRM_FAKE_DIALOG);
    backend.setVersionProbeTimeout(kProbeTimeout);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        FileDialogState state;
    };
    // The cases build on each other's environment, so their order matters. Exit status 1 lasts
    // until the second case unsets it, and the big output until the fourth does, since the fake
    // program prefers it to the answer file.
    const Case cases[] = {
        {"exit 1 (cancel)", [&] { answerWith("/T/P/Warm\n"), setenv("FAKE_DIALOG_EXIT", "1", 1); },
         FileDialogState::Cancelled},
        {"exit 0 without a path", [&] { answerWith(""), unsetenv("FAKE_DIALOG_EXIT"); }, FileDialogState::Cancelled},
        {"2 MiB of output", [&] { setenv("FAKE_DIALOG_BIG", "2097152", 1); }, FileDialogState::Failed},
        {"invalid UTF-8", [&] { unsetenv("FAKE_DIALOG_BIG"), answerWith("/T/\xFF\n"); }, FileDialogState::Failed},
    };
    for (const Case& c : cases) {
        c.arrange();
        const FileDialogJob job = backend.start(presetSave());
        const int64_t pid = backend.pidOf(job);
        ASSERT_GT(pid, 0) << c.what;
        const FileDialogResult r = pollUntilDone(backend, job);
        EXPECT_EQ(r.state, c.state) << c.what;
        EXPECT_TRUE(r.answer.empty()) << c.what;
        // A reason is given for failures and only for them; a cancel is a normal outcome and
        // carries none.
        EXPECT_EQ(r.state == FileDialogState::Failed, !r.reason.empty()) << c.what;
        EXPECT_TRUE(isReaped(pid)) << c.what;
    }

    // A missing program fails at the first poll.
    SpawnFileDialogBackend missing(DialogProgram::Kdialog, "/nonexistent/kdialog");
    // start() still hands out a job when the program cannot be run, so callers learn of the
    // failure in the one place they already look.
    const FileDialogResult r = missing.poll(missing.start(presetSave()));
    EXPECT_EQ(r.state, FileDialogState::Failed);
    EXPECT_NE(r.reason.find("/nonexistent/kdialog"), std::string::npos) << r.reason;
}

TEST_F(SpawnBackendTest, CancelEndsAndReapsARunningProgram) {
    // Far longer than the 5 seconds allowed below, so the programs are still running when they are
    // cancelled. A --version run answers before the sleep and is not slowed.
    ScopedEnv sleep("FAKE_DIALOG_SLEEP_MS", "20000");
    SpawnFileDialogBackend backend(DialogProgram::Zenity, BRM_FAKE_DIALOG);
    backend.setVersionProbeTimeout(kProbeTimeout);
    const auto before = std::chrono::steady_clock::now();
    const FileDialogJob a = backend.start(presetSave());
    const FileDialogJob b = backend.start(presetSave());
    EXPECT_EQ(backend.poll(a).state, FileDialogState::Running);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "the caller never waits";
    // Both pids are taken before the cancel, because pidOf gives 0 afterwards. The second job
    // shows that cancelling one leaves the other for cancelAll.
    const int64_t pa = backend.pidOf(a);
    const int64_t pb = backend.pidOf(b);
    backend.cancel(a);
    // Checked straight after cancel, without a poll in between: cancel itself must collect the
    // child.
    EXPECT_TRUE(isReaped(pa));
    EXPECT_EQ(backend.pidOf(a), 0);
    backend.cancelAll();
    EXPECT_TRUE(isReaped(pb));
}

TEST_F(SpawnBackendTest, QuestionsAnswerYesOrNoByExitStatus) {
    SpawnFileDialogBackend backend(DialogProgram::Zenity, BRM_FAKE_DIALOG);
    backend.setVersionProbeTimeout(kProbeTimeout);
    // With no exit status set for questions the fake program returns 0, which stands for yes; 1
    // stands for no and comes back as Cancelled.
    EXPECT_EQ(pollUntilDone(backend, backend.ask("Replace \"Warm.cpf\"?", 5)).state, FileDialogState::Answered);
    setenv("FAKE_DIALOG_QUESTION_EXIT", "1", 1);
    EXPECT_EQ(pollUntilDone(backend, backend.ask("Replace?", 0)).state, FileDialogState::Cancelled);
    const std::vector<Strings> runs = recordedArguments(log);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], questionArguments(DialogProgram::Zenity, BRM_FAKE_DIALOG, "Replace \"Warm.cpf\"?", 5, true));
}

TEST_F(SpawnBackendTest, TheDefaultBackendTakesZenityBeforeKdialogFromPath) {
    const std::string bin = temp / "bin";
    std::filesystem::create_directory(bin);
    std::filesystem::create_symlink(BRM_FAKE_DIALOG, bin + "/kdialog");
    // PATH holds only this folder, so a dialog program installed on the machine cannot be picked
    // up.
    ScopedEnv path("PATH", bin);
    answerWith("/T/P/Warm\n");
    {
        SpawnFileDialogBackend backend;
        EXPECT_EQ(pollUntilDone(backend, backend.start(presetSave())).state, FileDialogState::Answered);
    }
    // Now both names exist, and a new backend must prefer zenity.
    std::filesystem::create_symlink(BRM_FAKE_DIALOG, bin + "/zenity");
    {
        SpawnFileDialogBackend backend;
        EXPECT_EQ(pollUntilDone(backend, backend.start(presetSave())).state, FileDialogState::Answered);
    }
    const std::vector<Strings> runs = recordedArguments(log);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], dialogArguments(DialogProgram::Kdialog, bin + "/kdialog", presetSave(), true));
    EXPECT_EQ(runs[1], dialogArguments(DialogProgram::Zenity, bin + "/zenity", presetSave(), true));
    // Nests inside the earlier PATH object, so unwinding brings back first the bin folder and then
    // the original value.
    ScopedEnv none("PATH", temp / "empty");
    SpawnFileDialogBackend nothing;
    const FileDialogResult r = nothing.poll(nothing.start(presetSave()));
    EXPECT_EQ(r.state, FileDialogState::Failed);
    EXPECT_NE(r.reason.find("zenity"), std::string::npos);
}

TEST(FileDialogBackendChoice, TheOffscreenWindowBackendStartsNoProgram) {
    // The window system is chosen before each request for the backend, because the choice of
    // backend follows it.
    setWindowSystem(&namedWindowSystem("x11")); // opens no display
    EXPECT_NE(dynamic_cast<SpawnFileDialogBackend*>(&fileDialogBackend()), nullptr);
    setWindowSystem(&namedWindowSystem("offscreen"));
    FileDialogBackend& backend = fileDialogBackend();
    EXPECT_EQ(dynamic_cast<SpawnFileDialogBackend*>(&backend), nullptr);
    // The offscreen backend cancels at the first poll, so a caller without a display gets an
    // ordinary outcome instead of waiting.
    EXPECT_EQ(backend.poll(backend.start(presetSave())).state, FileDialogState::Cancelled);
    EXPECT_EQ(backend.poll(backend.ask("Replace?", 0)).state, FileDialogState::Cancelled);
    ScriptedFileDialogBackend scripted;
    setFileDialogBackend(&scripted);
    EXPECT_EQ(&fileDialogBackend(), &scripted);
    // Null ends the override and must give back the very same offscreen backend, not a new one.
    // The scripted backend is a local, so it may not stay installed.
    setFileDialogBackend(nullptr);
    EXPECT_EQ(&fileDialogBackend(), &backend);
    setWindowSystem(nullptr);
}
} // namespace file_dialog_test
