#include "TempFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brm::render {

namespace {

// The path the handler removes; empty when no temporary file exists.
char s_pending[PATH_MAX + 1];
volatile sig_atomic_t s_armed = 0;

void onInterrupt(int signal) {
    if (s_armed)
        ::unlink(s_pending);
    ::_exit(128 + signal);
}

/// Holds SIGINT and SIGTERM off for its lifetime.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &set, &m_previous);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t m_previous;
};

void forget(const std::string& path) {
    if (s_armed && path == s_pending) {
        s_armed = 0;
        s_pending[0] = 0;
    }
}

} // namespace

void installInterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = &onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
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
    SignalsHeld held;
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return -1;
    std::memcpy(s_pending, name.data(), name.size());
    s_armed = 1;
    path = name.data();
    // mkstemp makes the file private; the output gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return fd;
}

void commitTemporary(const std::string& path, const std::string& target, std::error_code& error) {
    SignalsHeld held;
    std::filesystem::rename(path, target, error);
    if (!error)
        forget(path);
}

void discardTemporary(const std::string& path) {
    SignalsHeld held;
    ::unlink(path.c_str());
    forget(path);
}

} // namespace brm::render
