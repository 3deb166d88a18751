/*
 * Wraps a POSIX descriptor in calls that return 0 or an errno value and hand results back through
 * reference parameters. The one piece of state is fd_, where a negative value means closed: open
 * fills it, close and being moved from reset it to -1, and reading, writing, seeking, sizing and
 * syncing answer EBADF while it is negative. Reads and writes advance the kernel's own file
 * position, which seek moves. The free functions at the end work on paths and need no File object.
 */
#include "Platform/File.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

static_assert(sizeof(off_t) == 8, "File needs 64-bit file offsets");

namespace brm::platform {
namespace {

int openFlags(FileMode mode) {
    // O_NOCTTY keeps a terminal opened by path from becoming the process's controlling terminal.
    const int common = O_CLOEXEC | O_NOCTTY;
    switch (mode) {
    case FileMode::Read:
        return common | O_RDONLY;
    case FileMode::Write:
        return common | O_WRONLY | O_CREAT | O_TRUNC;
    case FileMode::WriteKeep:
        return common | O_WRONLY | O_CREAT;
    case FileMode::ReadWrite:
        return common | O_RDWR;
    }
    // Reached only by a value outside the enumerators; open() turns it into EINVAL.
    return -1;
}

/// Largest count handed to one read or write call.
constexpr size_t kMaxChunk = size_t(SSIZE_MAX);

} // namespace

File::~File() {
    close(); // the error has nowhere to go; close() explicitly to see it
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far must be closed before fd_ is overwritten, or it would leak;
        // its close error is dropped.
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int File::open(const char* path, FileMode mode) {
    if (fd_ >= 0)
        return EBUSY;
    const int flags = openFlags(mode);
    if (!path || flags < 0)
        return EINVAL;
    int fd;
    do {
        fd = ::open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    if (mode == FileMode::Read) {
        // Opening a folder for reading succeeds on Linux and only fails at the
        // first read; refuse it here, where the caller expects the failure.
        struct stat st {};
        // The error is kept in err because the close below may overwrite errno.
        const int err = ::fstat(fd, &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0);
        if (err != 0) {
            ::close(fd);
            return err;
        }
    }
    // Stored only after the checks have passed, so a failed open leaves the object closed.
    fd_ = fd;
    return 0;
}

int File::read(void* buffer, size_t count, size_t& done) {
    done = 0;
    if (fd_ < 0)
        return EBADF;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (done < count) {
        const size_t chunk = count - done < kMaxChunk ? count - done : kMaxChunk;
        const ssize_t n = ::read(fd_, bytes + done, chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break; // end of file
        // A short read moves done on and the loop asks for the rest: with count 100 and 60 bytes
        // returned, the next call asks for 40 at bytes + 60.
        done += size_t(n);
    }
    return 0;
}

int File::write(const void* buffer, size_t count, size_t& done) {
    done = 0;
    if (fd_ < 0)
        return EBADF;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    while (done < count) {
        const size_t chunk = count - done < kMaxChunk ? count - done : kMaxChunk;
        const ssize_t n = ::write(fd_, bytes + done, chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break; // nothing taken and no error: report the short count
        done += size_t(n);
    }
    return 0;
}

int File::seek(int64_t offset, SeekFrom from, int64_t& position) {
    if (fd_ < 0)
        return EBADF;
    int whence = SEEK_SET;
    if (from == SeekFrom::Current)
        whence = SEEK_CUR;
    else if (from == SeekFrom::End)
        whence = SEEK_END;
    // A failed move, such as one to before the start of a regular file (EINVAL), leaves the
    // caller's position variable unchanged.
    const off_t at = ::lseek(fd_, off_t(offset), whence);
    if (at < 0)
        return errno;
    position = int64_t(at);
    return 0;
}

int File::position(int64_t& position) { return seek(0, SeekFrom::Current, position); }

int File::size(int64_t& bytes) {
    if (fd_ < 0)
        return EBADF;
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return errno;
    bytes = int64_t(st.st_size);
    return 0;
}

int File::sync() {
    if (fd_ < 0)
        return EBADF;
    while (::fsync(fd_) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int File::close() {
    if (fd_ < 0)
        return 0;
    // fd_ is cleared first, so the object is closed whatever the system call returns and a second
    // close() does nothing.
    const int fd = std::exchange(fd_, -1);
    // Linux releases the descriptor even when close is interrupted, so EINTR
    // is not a failure and the call must not be repeated.
    if (::close(fd) != 0 && errno != EINTR)
        return errno;
    return 0;
}

int removeFile(const char* path) {
    if (!path)
        return EINVAL;
    return ::unlink(path) == 0 ? 0 : errno;
}

int renameFile(const char* from, const char* to) {
    if (!from || !to)
        return EINVAL;
    return ::rename(from, to) == 0 ? 0 : errno;
}

int syncFolder(const char* path) {
    if (!path)
        return EINVAL;
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    int code = 0;
    while (::fsync(fd) != 0) {
        if (errno != EINTR) {
            // Saved before the close below, which may change errno.
            code = errno;
            break;
        }
    }
    ::close(fd);
    return code;
}

} // namespace brm::platform
