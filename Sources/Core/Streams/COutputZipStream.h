#pragma once
// An output stream that deflates what is written to it into a zlib stream
// (RFC 1950: zlib header, 32 KiB window, memory level 8, default strategy)
// written to another output stream.
//
// Compressed bytes reach the target in pieces of kBufferBytes while writing;
// the rest follows when the stream is closed, which also writes the zlib
// trailer. Without close the zlib stream is incomplete.
//
// zlib allocates through CMemoryPool::zalloc / zfree. One thread at a time;
// no lock. Errors are lists with positions "Sources/Core/COutputZipStream".
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/COutputStream.h"

#include <zlib.h>

namespace brm {

class COutputZipStream : public COutputStream {
public:
    /// Size of the output buffer and of the pieces written while writing.
    static constexpr int32_t kBufferBytes = 32768;

    /// Takes the output buffer from the pool.
    COutputZipStream();
    /// Closes an open stream (its error is logged and released).
    ~COutputZipStream() override;

    /// Closes a stream that is still open, attaches `target` (not owned) and
    /// initialises deflating at zlib level `level` (−1: zlib's default, 0 to
    /// 9). A failed open leaves the stream closed.
    CError open(COutputStream& target, int level = -1);

    /// Finishes the zlib stream, writes what remains of it to the target and
    /// ends deflating; nothing when closed. The target is detached and
    /// zlib's state released even when finishing or writing fails.
    CError close();

    /// Deflates `count` bytes (0 or more).
    CError write(const void* buffer, int32_t count) override;

    bool isOpen() const noexcept { return m_target != nullptr; }

private:
    CBuffer m_output;
    z_stream m_zlib;
    COutputStream* m_target = nullptr;
};

} // namespace brm
