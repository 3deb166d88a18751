// A stand-in for a dialog program (zenity, kdialog), run by the spawn and
// file dialog tests. What it does is set by environment variables:
//   FAKE_DIALOG_LOG        append a record of this run to that file: each
//                          argument as "<length> <bytes>\n", then
//                          "fds <list>\n" (open descriptors above 2) and
//                          "stdin-null <0|1>\n", then "end\n"
//   FAKE_DIALOG_OUTPUT     print that file's bytes on standard output
//   FAKE_DIALOG_BIG        print that many bytes ("/" then 'a's) instead
//   FAKE_DIALOG_EXIT       exit status (default 0)
//   FAKE_DIALOG_QUESTION_EXIT  exit status of a "--question"/"--yesno" run
//   FAKE_DIALOG_SLEEP_MS   wait that long before printing
//   FAKE_DIALOG_VERSION    what "--version" prints (default "3.44.0")
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* env(const char* name) { return std::getenv(name); }

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

std::vector<int> openDescriptors() {
    std::vector<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return fds;
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != own)
            fds.push_back(fd);
    }
    closedir(dir);
    return fds;
}

bool stdinIsNull() {
    struct stat in, null;
    return fstat(0, &in) == 0 && stat("/dev/null", &null) == 0 && in.st_rdev == null.st_rdev && S_ISCHR(in.st_mode);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<int> fds = openDescriptors();
    bool question = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            const char* version = env("FAKE_DIALOG_VERSION");
            std::string line = std::string(version ? version : "3.44.0") + "\n";
            writeAll(1, line.data(), line.size());
            return 0;
        }
        if (std::strcmp(argv[i], "--question") == 0 || std::strcmp(argv[i], "--yesno") == 0)
            question = true;
    }
    if (const char* log = env("FAKE_DIALOG_LOG")) {
        std::string record;
        for (int i = 0; i < argc; ++i)
            record += std::to_string(std::strlen(argv[i])) + " " + argv[i] + "\n";
        record += "fds";
        for (int fd : fds)
            record += " " + std::to_string(fd);
        record += "\nstdin-null " + std::string(stdinIsNull() ? "1" : "0") + "\nend\n";
        const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            writeAll(fd, record.data(), record.size());
            close(fd);
        }
    }
    if (const char* ms = env("FAKE_DIALOG_SLEEP_MS"))
        usleep(useconds_t(std::atol(ms)) * 1000u);
    if (question) {
        const char* code = env("FAKE_DIALOG_QUESTION_EXIT");
        return code ? std::atoi(code) : 0;
    }
    if (const char* big = env("FAKE_DIALOG_BIG")) {
        const size_t size = size_t(std::atol(big));
        std::string chunk(65536, 'a');
        writeAll(1, "/", 1);
        for (size_t done = 1; done < size;) {
            const size_t n = std::min(chunk.size(), size - done);
            writeAll(1, chunk.data(), n);
            done += n;
        }
    } else if (const char* output = env("FAKE_DIALOG_OUTPUT")) {
        const int fd = open(output, O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        ssize_t n;
        while (fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0)
            writeAll(1, buffer, size_t(n));
        if (fd >= 0)
            close(fd);
    }
    const char* code = env("FAKE_DIALOG_EXIT");
    return code ? std::atoi(code) : 0;
}
