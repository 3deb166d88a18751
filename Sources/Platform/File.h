#pragma once
// A file of the operating system, owned through its descriptor.
#include <cstddef>
#include <cstdint>

namespace brm::platform {

/// How File::open opens a file.
enum class FileMode {
    Read,      ///< an existing file, reading only
    Write,     ///< writing only; created when missing, truncated to 0 bytes otherwise
    WriteKeep, ///< writing only; created when missing, contents kept (position 0)
    ReadWrite, ///< an existing file, reading and writing, contents kept
};

/// Origin of File::seek.
enum class SeekFrom { Begin, Current, End };

/// An open file (POSIX descriptor, opened close-on-exec) or nothing. The
/// object owns the descriptor: move-only, closed by the destructor (a close
/// error there is dropped; call close() to see it).
///
/// Every operation returns 0 on success or the errno value of the failure,
/// which callers report together with the file's name. Interrupted system
/// calls are retried. Positions and sizes are full 64-bit values. One thread
/// at a time; no locks, no allocation. Blocking I/O: never on the audio thread.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    /// Opens path (UTF-8, '/' separators). A folder cannot be opened for
    /// reading (EISDIR). Gives EBUSY when this object is already open; on any
    /// failure the object stays as it was.
    int open(const char* path, FileMode mode);

    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }

    /// Reads up to count bytes into buffer, looping until count bytes are in
    /// or the end of the file is reached; done = bytes read (0 at the end).
    /// A failure after some bytes keeps them in buffer and reports them in done.
    int read(void* buffer, size_t count, size_t& done);

    /// Writes count bytes, looping over short writes; done = bytes written.
    /// When the system accepts nothing more without reporting an error the
    /// result is 0 with done < count.
    int write(const void* buffer, size_t count, size_t& done);

    /// Moves the position; position = the new absolute position. Moving
    /// past the end is allowed (a later read finds nothing, a write extends).
    int seek(int64_t offset, SeekFrom from, int64_t& position);

    /// The current position.
    int position(int64_t& position);

    /// The file's size in bytes.
    int size(int64_t& bytes);

    /// Flushes the file's data and size to the disk.
    int sync();

    /// Closes the file. The object is closed afterwards even when the system
    /// reports an error. Does nothing and succeeds when already closed.
    int close();

private:
    int fd_ = -1;
};

/// Removes a file (never a folder); 0 or the errno value.
int removeFile(const char* path);

/// Renames (moves) a file, replacing an existing file of the new name in
/// one step; both names on one file system. 0 or the errno value.
int renameFile(const char* from, const char* to);

/// Flushes a folder's list of entries to the disk, so that a rename or a
/// removal inside it survives a crash; 0 or the errno value.
int syncFolder(const char* path);

} // namespace brm::platform
