#pragma once
// A positioned input stream over a file of the operating system: the
// application-data stores and the preset and bank files read through it, and
// the resource reader falls back to it for names that are not embedded
// resources. Every failure is reported with the file's name as passed to
// open and the system's error code (errno). File I/O blocks: never use a file
// stream on the audio thread. One thread at a time; no lock.
#include "Core/Streams/CPosInputStream.h"
#include "Platform/File.h"

#include <cstdint>
#include <string>

namespace brm {

class CFileReader : public CPosInputStream {
public:
    CFileReader() = default;
    /// Closes the file; a close error is logged and dropped.
    ~CFileReader() override;

    /// Opens an existing file for reading. Backslashes in the name are taken
    /// as '/'. On failure the reader stays closed and keeps its old name.
    /// `flags` bits 0 and 1 ask for exclusive use on systems that share files
    /// by mode; here files are always shared, and the flags only appear in
    /// messages.
    CError open(const CString& name, uint32_t flags);
    /// open without the error list, for callers that only fall back to
    /// another source: 0, or the system's code (ENOENT for a missing file).
    int openQuietly(const CString& name);
    /// Closes the file; does nothing when closed.
    CError close();

    bool isOpen() const { return m_file.isOpen(); }
    /// The name passed to the last successful open.
    const CString& fileName() const { return m_name; }

    /// Moves the position by `count` (may pass the end; a later read fails).
    CError consume(int32_t count) override;
    /// Reads exactly `count` bytes; fewer is an error (the bytes read stay in
    /// the buffer and the position has advanced).
    CError read(void* buffer, int32_t count) override;
    /// Reads up to `count` bytes; 0 at the end.
    CError readStreamed(void* buffer, int32_t& count) override;
    CError getPosition(int64_t& position) override;
    CError setPosition(int64_t position) override;
    CError getSize(int64_t& size) override;

    /// The error of an open that failed with the system code `code`.
    static CError openError(const CString& name, int code, uint32_t flags);

    /// The name as a UTF-8 path for the system (CString::toUtf8: surrogate
    /// pairs joined, a lone surrogate unit as U+FFFD): backslashes become '/'.
    static std::string systemPath(const CString& name);

private:
    platform::File m_file;
    CString m_name;
};

} // namespace brm
