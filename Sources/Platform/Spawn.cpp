#include "Platform/Spawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace brm::platform {

namespace {

// Moves a descriptor to 3 or above (close-on-exec), so that the child's
// set-up of 0, 1 and 2 cannot overwrite it; -1 on failure (fd closed).
int aboveStandard(int fd) {
    if (fd >= 3)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

void sleepMs(int ms) {
    timespec t{ms / 1000, long(ms % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Owns the spawn attribute and file-action objects for one start.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool hasActions = false;
    bool hasAttributes = false;
    ~SpawnSetup() {
        if (hasActions)
            posix_spawn_file_actions_destroy(&actions);
        if (hasAttributes)
            posix_spawnattr_destroy(&attributes);
    }
};

// A pipe for the child's standard output, both ends at 3 or above and
// closed on exec, the reading end non-blocking. Returns 0 or the error (and
// leaves no end open).
int openOutputPipe(int& pipeRead, int& pipeWrite) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
    pipeRead = aboveStandard(fds[0]);
    pipeWrite = aboveStandard(fds[1]);
    if (pipeRead < 0 || pipeWrite < 0 || ::fcntl(pipeRead, F_SETFL, O_NONBLOCK) != 0) {
        const int code = errno ? errno : EMFILE;
        if (pipeRead >= 0)
            ::close(pipeRead);
        if (pipeWrite >= 0)
            ::close(pipeWrite);
        return code;
    }
    return 0;
}

// What the child gets: standard output into the pipe's writing end (or
// /dev/null), standard input and error on /dev/null, no other descriptor,
// no blocked signal and every signal at its default action. Returns 0 or
// the first error.
int prepareSpawn(SpawnSetup& setup, bool captureOutput, int pipeWrite) {
    int code = posix_spawn_file_actions_init(&setup.actions);
    setup.hasActions = code == 0;
    if (code == 0)
        code = posix_spawnattr_init(&setup.attributes);
    setup.hasAttributes = setup.hasActions && code == 0;
    // Output first: the pipe's writing end sits at 3 or above, so opening
    // 0 and 2 afterwards cannot disturb it.
    if (code == 0)
        code = captureOutput
                   ? posix_spawn_file_actions_adddup2(&setup.actions, pipeWrite, STDOUT_FILENO)
                   : posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (code == 0)
        code = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (code == 0)
        code = posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (code == 0)
        code = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    sigdelset(&allSignals, SIGKILL);
    sigdelset(&allSignals, SIGSTOP);
    if (code == 0)
        code = posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
    if (code == 0)
        code = posix_spawnattr_setsigdefault(&setup.attributes, &allSignals);
    if (code == 0)
        code = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return code;
}

} // namespace

int spawnProcess(const std::vector<std::string>& arguments, bool captureOutput, SpawnedProcess& process) {
    process = SpawnedProcess{};
    if (arguments.empty() || arguments[0].empty())
        return EINVAL;
    for (const std::string& argument : arguments)
        if (argument.find('\0') != std::string::npos)
            return EINVAL;

    int pipeRead = -1;
    int pipeWrite = -1;
    if (captureOutput) {
        if (const int code = openOutputPipe(pipeRead, pipeWrite); code != 0)
            return code;
    }
    const auto closePipe = [&] {
        if (pipeRead >= 0)
            ::close(pipeRead);
        if (pipeWrite >= 0)
            ::close(pipeWrite);
    };

    SpawnSetup setup;
    int code = prepareSpawn(setup, captureOutput, pipeWrite);
    if (code != 0) {
        closePipe();
        return code;
    }

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    code = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    if (pipeWrite >= 0)
        ::close(pipeWrite);
    if (code != 0) {
        if (pipeRead >= 0)
            ::close(pipeRead);
        return code;
    }
    process.pid = pid;
    process.outputFd = pipeRead;
    return 0;
}

ChildStatus reapChild(SpawnedProcess& process, int& exitCode) {
    exitCode = 0;
    if (process.pid <= 0)
        return ChildStatus::Gone;
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid_t(process.pid), &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == 0)
        return ChildStatus::Running;
    process.pid = 0;
    if (result < 0)
        return ChildStatus::Gone; // someone else reaped it (ECHILD)
    if (WIFEXITED(status)) {
        exitCode = WEXITSTATUS(status);
        return ChildStatus::Exited;
    }
    return ChildStatus::Killed;
}

void terminateChild(SpawnedProcess& process, int graceMs) {
    closeChildOutput(process);
    if (process.pid <= 0)
        return;
    const pid_t pid = pid_t(process.pid);
    process.pid = 0;
    int status = 0;
    if (::kill(pid, SIGTERM) == 0) {
        for (int waited = 0; waited < std::max(graceMs, 0); waited += 5) {
            const pid_t result = ::waitpid(pid, &status, WNOHANG);
            if (result == pid || (result < 0 && errno != EINTR))
                return;
            sleepMs(5);
        }
        ::kill(pid, SIGKILL);
    }
    // SIGKILL cannot be caught: the wait is short.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void closeChildOutput(SpawnedProcess& process) {
    if (process.outputFd >= 0)
        ::close(process.outputFd);
    process.outputFd = -1;
}

bool readChildOutput(SpawnedProcess& process, std::string& out, size_t limit) {
    if (process.outputFd < 0)
        return true;
    char buffer[65536];
    while (out.size() <= limit) {
        const size_t room = std::min(sizeof buffer, limit + 1 - out.size());
        const ssize_t n = ::read(process.outputFd, buffer, room);
        if (n > 0) {
            out.append(buffer, size_t(n));
            continue;
        }
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
    return false;
}

std::string findOnPath(const std::string& program) {
    const auto isProgram = [](const std::string& path) {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (program.empty())
        return {};
    if (program.find('/') != std::string::npos)
        return isProgram(program) ? program : std::string();
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        // An empty entry would mean the current folder: never looked at, so a
        // program in whatever folder the host runs in is not picked up.
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + program;
            if (isProgram(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

} // namespace brm::platform
