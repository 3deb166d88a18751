// A host that closes the editor of Morvelance.so while a file dialog is open
// (X11 under Xvfb): the preset manager's "Load" button is clicked through
// XSendEvent from the test's own connection, which starts the dialog
// program. The program is a stand-in "zenity" put first on PATH: a script
// that answers "--version", then writes its pid and its arguments to files
// and sleeps. Closing the editor (effEditClose), or closing the plug-in
// without it (effClose), must end that program and reap it (no process and
// no zombie left among this process's children), leave no window of the
// editor on the display, and let the library unload. The same holds when the
// editor closes in the idle call that started the program, before the
// program has got going.
#include "X11HostFixture.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace brm::vsthost {
namespace editor_x11_dialog_close_test {
namespace {

namespace fs = std::filesystem;

/// The preset manager's window opens as the first pop-up of the main
/// window's "Presets" button; its preset column's "Load" button asks for a
/// preset file to open.
constexpr const char* kPresetsButtonPath = "button-row.preset-manager";
constexpr const char* kPresetLoadPath = "button-row.preset-manager.popup-1.c.presets.buttons.load";

/// The stand-in dialog program: "--version" answers a version that takes
/// --attach; anything else records its arguments (one a line) and its pid,
/// each file complete before it appears, and becomes a long sleep.
constexpr const char* kFakeZenity = R"(#!/bin/sh
if [ "$1" = "--version" ]; then echo 3.44.0; exit 0; fi
dir=$(dirname "$0")
for a in "$@"; do echo "$a"; done > "$dir/args.tmp" && mv "$dir/args.tmp" "$dir/args"
echo $$ > "$dir/pid.tmp" && mv "$dir/pid.tmp" "$dir/pid"
exec sleep 600
)";

/// The pids of this process's children, zombies included (from /proc).
std::vector<pid_t> childProcesses() {
    std::vector<pid_t> out;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return out;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and ')'.
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long ppid = 0;
        if (rest >> state >> ppid && ppid == self)
            out.push_back(pid_t(pid));
    }
    ::closedir(proc);
    return out;
}

/// Whether no process of that pid exists any more: ended and reaped (a
/// zombie still answers signal 0).
bool isGoneAndReaped(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class X11DialogCloseTest : public X11HostTest {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no display";
        char pattern[] = "/tmp/brm-dialog-close-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        {
            std::ofstream script(folder / "zenity");
            script << kFakeZenity;
        }
        fs::permissions(folder / "zenity", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "/usr/bin:/bin";
        ::setenv("PATH", (folder.string() + ":" + savedPath).c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(X11HostTest::SetUp());
    }
    void TearDown() override {
        X11HostTest::TearDown();
        // A failed test leaves no sleeper behind.
        for (pid_t pid : childProcesses()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (!folder.empty()) {
            ::setenv("PATH", savedPath.c_str(), 1);
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }

    /// The top-level windows this process's plug-in made (they carry its
    /// pid); with `viewableOnly` only those shown.
    std::vector<Window> pluginTopLevels(bool viewableOnly) { return processTopLevels(display, viewableOnly); }
    /// A left click at (x, y) of `window`'s client area.
    void click(Window window, int x, int y) {
        pointerEvent(window, MotionNotify, x, y, 0, 0);
        editor->idle();
        pointerEvent(window, ButtonPress, x, y, Button1, 0);
        pointerEvent(window, ButtonRelease, x, y, Button1, Button1Mask);
    }

    /// Opens the editor and its preset manager; the manager's window is
    /// `manager`.
    void openPresetManager() {
        ASSERT_TRUE(open());
        idleFor(100);
        const std::vector<Window> kids = childrenOf(host);
        ASSERT_EQ(kids.size(), 1u) << "the editor is the host window's one child";
        const Window editorWindow = kids[0];
        const EditorDriver::Box presets = editor->view(kPresetsButtonPath);
        ASSERT_GT(presets.width, 0);
        click(editorWindow, presets.centerX(), presets.centerY());
        idleFor(400); // the window opener makes it on its timer
        const std::vector<Window> shown = pluginTopLevels(true);
        ASSERT_EQ(shown.size(), 1u) << "the preset manager is the one window shown beside the editor";
        manager = shown[0];
        idleFor(50);
    }
    /// Clicks the manager's preset "Load" button.
    void clickLoad() {
        const EditorDriver::Box load = editor->view(kPresetLoadPath);
        ASSERT_GT(load.width, 0) << "the preset manager's Load button is laid out";
        ASSERT_TRUE(load.visible);
        click(manager, load.centerX(), load.centerY());
    }
    /// Idles until the dialog program has written its pid (at most 10 s);
    /// 0 when it never did.
    pid_t waitForDialog() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            editor->idle();
            if (const pid_t pid = writtenPid())
                return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }
    pid_t writtenPid() {
        std::ifstream in(folder / "pid");
        long pid = 0;
        return in >> pid && pid > 0 ? pid_t(pid) : 0;
    }
    std::string firstArgument() {
        std::ifstream in(folder / "args");
        std::string line;
        std::getline(in, line);
        return line;
    }
    std::vector<std::string> arguments() {
        std::ifstream in(folder / "args");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    /// Nothing of the editor and its dialog is left: no child process (a
    /// zombie counts), no window in the host's window, no top-level window
    /// of the plug-in.
    void expectNothingLeft() {
        EXPECT_EQ(childProcesses(), std::vector<pid_t>{}) << "a dialog program stayed (running or unreaped)";
        if (const pid_t pid = writtenPid()) {
            EXPECT_TRUE(isGoneAndReaped(pid)) << pid;
        }
        EXPECT_TRUE(childrenOf(host).empty()) << "a window stayed in the host's window";
        EXPECT_TRUE(pluginTopLevels(false).empty()) << "a window of the plug-in stayed on the display";
    }
    /// Closes the plug-in and unloads the library; it must not stay mapped.
    void unloadAndExpectGone() {
        instance->close();
        instance.reset();
        editor.reset();
        library.close();
        void* still = ::dlopen(BRM_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still, nullptr) << "the library stayed loaded after dlclose";
        if (still)
            ::dlclose(still);
    }

    fs::path folder;
    std::string savedPath;
    Window manager = 0;
};

TEST_F(X11DialogCloseTest, ClosingTheEditorWithAFileDialogOpenEndsItsProgramAndTheLibraryUnloads) {
    ASSERT_NO_FATAL_FAILURE(openPresetManager());
    ASSERT_NO_FATAL_FAILURE(clickLoad());
    const pid_t pid = waitForDialog();
    ASSERT_GT(pid, 0) << "the Load button started the dialog program";
    EXPECT_EQ(firstArgument(), "--file-selection");
    const std::vector<std::string> args = arguments();
    EXPECT_NE(std::find(args.begin(), args.end(), "--attach=" + std::to_string(manager)), args.end())
        << "the dialog is attached to the X window of the preset manager that asked for it";
    EXPECT_EQ(childProcesses(), std::vector<pid_t>{pid}) << "the program is this process's child";
    idleFor(100); // its poll timer ticks meanwhile
    EXPECT_EQ(::kill(pid, 0), 0) << "the dialog is still open";

    instance->dispatch(vst::effEditClose);
    ASSERT_NO_FATAL_FAILURE(expectNothingLeft());
    ASSERT_NO_FATAL_FAILURE(unloadAndExpectGone());
    EXPECT_EQ(childProcesses(), std::vector<pid_t>{});
}

TEST_F(X11DialogCloseTest, ClosingOrUnloadingWhileTheDialogStartsLeavesNoProgram) {
    // The editor closes right after the idle call that took the click and
    // started the program, before the program has got going.
    ASSERT_NO_FATAL_FAILURE(openPresetManager());
    ASSERT_NO_FATAL_FAILURE(clickLoad());
    editor->idle();
    ASSERT_EQ(childProcesses().size(), 1u) << "the idle that took the click started the program";
    instance->dispatch(vst::effEditClose);
    ASSERT_NO_FATAL_FAILURE(expectNothingLeft());

    // The host closes the plug-in without closing the editor first, while
    // the program starts: the editor goes with the plug-in, its dialog with
    // it, before the library unloads. The editor opened again pumps the
    // thread's messages: nothing of the closed editor's request starts.
    ASSERT_NO_FATAL_FAILURE(openPresetManager());
    EXPECT_EQ(childProcesses(), std::vector<pid_t>{}) << "a dialog started for the closed editor";
    ASSERT_NO_FATAL_FAILURE(clickLoad());
    editor->idle();
    ASSERT_EQ(childProcesses().size(), 1u);
    instance->close();
    EXPECT_EQ(childProcesses(), std::vector<pid_t>{}) << "the program outlived the plug-in";
    ASSERT_NO_FATAL_FAILURE(unloadAndExpectGone());
    ASSERT_NO_FATAL_FAILURE(expectNothingLeft());
}

} // namespace
} // namespace editor_x11_dialog_close_test
} // namespace brm::vsthost
