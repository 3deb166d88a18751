#pragma once
// An input stream that inflates a zlib stream (RFC 1950: zlib header, 32 KiB
// window) read from another input stream. The compressed blocks of state
// chunks, presets, banks and application-data items are read through one.
//
// The source is read with readStreamed in pieces of up to kBufferBytes, so
// after the zlib stream the source's position may lie up to kBufferBytes
// beyond its end: nothing that follows a zlib stream in the same source can
// be read afterwards (every format of the system puts the block last).
//
// zlib allocates through CMemoryPool::zalloc / zfree. One thread at a time;
// no lock. Errors are lists with positions "Sources/Core/CInputZipStream".
#include "Core/Streams/CBuffer.h"
#include "Core/Streams/CInputStream.h"

#include <zlib.h>

namespace brm {

class CInputZipStream : public CInputStream {
public:
    /// Size of the input buffer and of each piece read from the source.
    static constexpr int32_t kBufferBytes = 32768;

    /// Takes the input buffer from the pool.
    CInputZipStream();
    /// Closes an open stream (its error is logged and released).
    ~CInputZipStream() override;

    /// Closes a stream that is still open, attaches `source` (not owned; it
    /// must outlive the stream or its close), reads the first piece of input
    /// and initialises inflating. A failed open leaves the stream closed.
    CError open(CInputStream& source);

    /// Ends inflating and detaches the source; nothing when closed. Does not
    /// check that the zlib stream has ended (see readEnd).
    CError close();

    /// Inflates exactly `count` bytes into `buffer`. Fails when no source is
    /// attached, the source ends early, zlib reports an error, or the zlib
    /// stream ends before `count` bytes were produced.
    CError read(void* buffer, int32_t count) override;

    /// Always fails: the position of a zlib stream cannot be skipped ahead.
    CError consume(int32_t count) override;

    /// Inflates the rest of the zlib stream, which must hold no further
    /// bytes: zlib checks the stream's Adler-32 trailer on the way. Fails on
    /// surplus bytes, a source that ends before the stream does, or a zlib
    /// error (a wrong trailer among them).
    CError readEnd();

    bool isOpen() const noexcept { return m_source != nullptr; }

private:
    CError refill(int32_t line);

    CBuffer m_input;
    z_stream m_zlib;
    CInputStream* m_source = nullptr;
    bool m_ended = false; // zlib has reached the end of the stream
};

} // namespace brm
