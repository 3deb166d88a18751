/*
 * Finds the data roots, resolves module files and inspects or creates folders, using the
 * environment and POSIX calls. Each root tries its sources in a fixed order and takes the first
 * usable one; the user root falls back on the home folder. Failures come back as an empty string,
 * false or an errno value, and output parameters are written only on success.
 */
#include "Platform/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brm::platform {
namespace {

/// The variable's value, or null when it is unset or empty.
const char* envValue(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

bool isAbsolute(const char* path) { return path && path[0] == '/'; }

/// Drops trailing '/' characters but never empties the path.
std::string withoutTrailingSlash(std::string path) {
    // The size test keeps the last character: "/data//" becomes "/data", and "//" becomes "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

/// The home folder: $HOME when absolute, else the user database's entry.
std::string homeFolder() {
    // isAbsolute also turns away the null that envValue gives for an unset or empty variable.
    if (const char* home = envValue("HOME"); isAbsolute(home))
        return home;
    // sysconf gives -1 when the system names no limit; 16384 bytes are then the first try.
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? size_t(hint) : 16384);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit. Doubling stops once the buffer has reached 1 MiB, so
        // the loop ends.
        if (rc == ERANGE && buffer.size() < (size_t(1) << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A user without an entry gives rc 0 with found null. pw_dir points into buffer, so it is
        // copied into the returned string before the buffer goes.
        if (rc == 0 && found && isAbsolute(found->pw_dir))
            return found->pw_dir;
        return {};
    }
}

// Every component must exist for realpath to succeed; a missing file gives an empty string.
std::string realPath(const char* path) {
    char resolved[PATH_MAX];
    if (::realpath(path, resolved))
        return resolved;
    return {};
}

} // namespace

std::string userDataRoot() {
    if (const char* over = envValue("BRM_USER_DATA_DIR"))
        return withoutTrailingSlash(over);
    if (const char* xdg = envValue("XDG_DATA_HOME"); isAbsolute(xdg))
        return withoutTrailingSlash(xdg);
    std::string home = homeFolder();
    if (home.empty())
        return {};
    return withoutTrailingSlash(home) + "/.local/share";
}

std::string commonDataRoot() {
    if (const char* over = envValue("BRM_COMMON_DATA_DIR"))
        return withoutTrailingSlash(over);
    if (const char* dirs = envValue("XDG_DATA_DIRS")) {
        std::string list(dirs);
        size_t start = 0;
        // For "rel::/opt/share/:/usr/share" the entries "rel" and "" are skipped and the result is
        // "/opt/share". After the last entry start is size + 1, which ends the loop.
        while (start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            std::string entry = list.substr(start, end - start);
            if (isAbsolute(entry.c_str()))
                return withoutTrailingSlash(entry);
            start = end + 1;
        }
    }
    return "/usr/local/share";
}

std::string moduleFilePath(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    // The link map is requested as well because its name tells the main program from a library.
    if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP))
        return {};
    // The main program's link map has an empty name and dladdr reports it by
    // the name it was started with, which may be relative to a directory long
    // left; the kernel knows the real file.
    if (map && map->l_name && map->l_name[0] == '\0')
        return realPath("/proc/self/exe");
    if (!info.dli_fname || !info.dli_fname[0])
        return {};
    std::string resolved = realPath(info.dli_fname);
    // The file may have been moved or deleted since it was loaded. Its absolute load name is then
    // still returned, while a relative one, which depends on the current directory, gives an empty
    // string.
    if (resolved.empty() && isAbsolute(info.dli_fname))
        return info.dli_fname;
    return resolved;
}

int currentDirectory(std::string& out) {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) {
            out.assign(buffer.data());
            return 0;
        }
        // Only ERANGE means that the buffer was too small; any other error, or a buffer that has
        // already reached 1 MiB, ends the attempt.
        if (errno != ERANGE || buffer.size() >= (size_t(1) << 20))
            return errno;
        buffer.resize(buffer.size() * 2);
    }
}

int setCurrentDirectory(const char* path) {
    if (!path)
        return EINVAL;
    return ::chdir(path) == 0 ? 0 : errno;
}

bool isDirectory(const char* path) {
    struct stat st {};
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const char* path) {
    struct stat st {};
    return path && ::stat(path, &st) == 0;
}

int listFolder(const char* path, std::vector<std::string>& names) {
    if (!path)
        return EINVAL;
    DIR* folder = ::opendir(path);
    if (!folder)
        return errno;
    std::vector<std::string> found;
    for (;;) {
        // readdir returns null both at the end and on an error and sets errno only for the error,
        // so errno must be zero before each call.
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry)
            break;
        const char* name = entry->d_name;
        // Only "." and ".." are skipped; other names that begin with a dot, such as ".config", are
        // kept.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        found.emplace_back(name);
    }
    // Saved before closedir, which may change errno.
    const int code = errno;
    ::closedir(folder);
    if (code != 0)
        return code;
    // Reached only after a complete read, so a caller never gets a partial list.
    names.swap(found);
    return 0;
}

int createDirectory(const char* path) {
    if (!path)
        return EINVAL;
    return ::mkdir(path, 0777) == 0 ? 0 : errno;
}

int createDirectories(const char* path) {
    if (!path)
        return EINVAL;
    const std::string full(path);
    if (full.empty())
        return ENOENT;
    size_t pos = 0;
    while (pos < full.size()) {
        while (pos < full.size() && full[pos] == '/')
            ++pos; // the root, or repeated separators
        if (pos == full.size())
            break;
        size_t end = full.find('/', pos);
        if (end == std::string::npos)
            end = full.size();
        // The prefix grows by one component each round, from the start of the path: "/a//b" tests
        // "/a" and then "/a//b". The root alone is never created.
        const std::string prefix = full.substr(0, end);
        // Tested before mkdir because, for an existing folder whose parent cannot be written, the
        // error need not be EEXIST.
        if (!isDirectory(prefix.c_str())) {
            if (::mkdir(prefix.c_str(), 0777) != 0) {
                const int err = errno;
                if (err != EEXIST)
                    return err;
                if (!isDirectory(prefix.c_str())) // a file, not a folder
                    return ENOTDIR;
                // else another process made it meanwhile
            }
        }
        pos = end;
    }
    return 0;
}

} // namespace brm::platform
