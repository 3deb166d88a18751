#include "TempFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brm::render {

namespace {

// The signals that end the tool and remove the temporary file.
constexpr int kCleanupSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Guards s_pending: the signal thread takes it before it removes the file,
// and keeps it while the process ends.
std::mutex s_lock;
// The path the signal thread removes; empty when no temporary file exists.
// Plain storage: nothing to destroy while the process exits.
char s_pending[PATH_MAX + 1];

sigset_t cleanupSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kCleanupSignals)
        sigaddset(&set, signal);
    return set;
}

[[noreturn]] void takeSignals() {
    const sigset_t set = cleanupSignals();
    for (;;) {
        int signal = 0;
        if (::sigwait(&set, &signal) != 0)
            continue;
        s_lock.lock();
        if (s_pending[0] != 0)
            ::unlink(s_pending);
        ::_exit(128 + signal);
    }
}

// Call with s_lock held.
void forget(const std::string& path) {
    if (path == s_pending)
        s_pending[0] = 0;
}

} // namespace

void installInterruptCleanup() {
    const sigset_t set = cleanupSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(takeSignals).detach();
}

std::string fileBehind(const std::string& path, std::error_code& error) {
    const std::filesystem::path file(path);
    // A path that is not there, or not a link, is written itself.
    const bool link = std::filesystem::is_symlink(std::filesystem::symlink_status(file, error));
    error.clear();
    if (!link)
        return path;
    const std::filesystem::path behind = std::filesystem::weakly_canonical(file, error);
    return error ? std::string() : behind.string();
}

int createTemporary(const std::string& folder, const std::string& fileName, std::string& path) {
    // "." + name + ".XXXXXX" must fit NAME_MAX: a long name is cut (at a
    // character boundary of UTF-8) so that the hidden name still does.
    constexpr size_t kRoom = NAME_MAX - 8;
    std::string stem = fileName.substr(0, std::min(fileName.size(), kRoom));
    while (stem.size() < fileName.size() && !stem.empty() && (uint8_t(fileName[stem.size()]) & 0xC0) == 0x80)
        stem.pop_back();
    const std::string pattern = (std::filesystem::path(folder) / ("." + stem + ".XXXXXX")).string();
    if (pattern.size() > PATH_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    std::lock_guard<std::mutex> held(s_lock);
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return -1;
    std::memcpy(s_pending, name.data(), name.size());
    path = name.data();
    // mkstemp makes the file private: the output gets the permissions of
    // the file it replaces, or the usual ones of a new file.
    struct stat replaced {};
    const std::string target = (std::filesystem::path(folder) / fileName).string();
    if (::stat(target.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
        ::fchmod(fd, replaced.st_mode & 0777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    return fd;
}

void commitTemporary(const std::string& path, const std::string& target, std::error_code& error) {
    std::lock_guard<std::mutex> held(s_lock);
    std::filesystem::rename(path, target, error);
    if (!error)
        forget(path);
}

void discardTemporary(const std::string& path) {
    std::lock_guard<std::mutex> held(s_lock);
    ::unlink(path.c_str());
    forget(path);
}

} // namespace brm::render
