#pragma once
// A positioned output stream over a file of the operating system: the
// application-data stores and saved presets and banks are written through
// it. Every failure is reported with the file's name as passed to open and
// the system's error code (errno). File I/O blocks: never use a file stream
// on the audio thread. One thread at a time; no lock.
#include "Core/Streams/CPosOutputStream.h"
#include "Platform/File.h"

#include <cstdint>

namespace brm {

class CFileWriter : public CPosOutputStream {
public:
    CFileWriter() = default;
    /// Closes the file; a close error is logged and dropped.
    ~CFileWriter() override;

    /// Opens the file for writing. With `appending` an existing file is kept
    /// and writing starts at its end (a missing one is created); without it
    /// the file is created or truncated. Backslashes in the name are taken as
    /// '/'. `flags` as for CFileReader::open.
    CError open(const CString& name, uint32_t flags, bool appending);
    /// Closes the file; does nothing when closed.
    CError close();

    bool isOpen() const { return m_file.isOpen(); }
    const CString& fileName() const { return m_name; }

    /// Writes exactly `count` bytes; fewer is an error.
    CError write(const void* buffer, int32_t count) override;
    CError getPosition(int64_t& position) override;
    CError setPosition(int64_t position) override;
    CError getSize(int64_t& size) override;

private:
    platform::File m_file;
    CString m_name;
};

} // namespace brm
