/*
 * Inflates one zlib block at a time from another input stream and hands out exactly the bytes
 * asked for. open binds the source, loads the first piece and starts zlib; read inflates straight
 * into the caller's buffer; readEnd confirms that the block finishes where expected; close frees
 * zlib's state. A non-null m_source marks the stream as open, and the source must stay valid while
 * it is read from. Input is fetched in pieces of up to kBufferBytes, so the source may end up
 * positioned past the compressed data.
 */
#include "Core/Streams/CInputZipStream.h"

#include "Core/Streams/ZipStreamSetup.h"

namespace brm {
namespace {

const CString kPath("Sources/Core/CInputZipStream");
constexpr int32_t kLineConsume = 11;
constexpr int32_t kLineReadNoStream = 21;
constexpr int32_t kLineReadRefill = 32;
constexpr int32_t kLineReadEof = 36;
constexpr int32_t kLineReadInflate = 45;
constexpr int32_t kLineReadStreamEnd = 47;
constexpr int32_t kLineReadEndNoStream = 50;
constexpr int32_t kLineReadEndRefill = 52;
constexpr int32_t kLineReadEndEof = 54;
constexpr int32_t kLineReadEndInflate = 56;
constexpr int32_t kLineReadEndSurplus = 58;
constexpr int32_t kLineOpenClose = 61;
constexpr int32_t kLineOpenRefill = 69;
constexpr int32_t kLineOpenInflateInit = 75;
constexpr int32_t kLineCloseInflateEnd = 99;
constexpr int32_t kLineRefill = 116;

CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kPath, line, CString::empty(), CString::empty());
}

} // namespace

CInputZipStream::CInputZipStream() {
    m_input.allocate(kBufferBytes);
    clearZipState(m_zlib);
}

CInputZipStream::~CInputZipStream() { CErrorPtr error(close()); }

// Reads the next piece of the source into the input buffer and makes it the
// available input; 0 bytes available afterwards means the source has ended.
CError CInputZipStream::refill(int32_t line) {
    int32_t count = kBufferBytes;
    if (CError error = m_source->readStreamed(m_input.data(), count))
        return trail(trail(std::move(error), kLineRefill), line);
    // The count comes from a virtual call on another stream, so it is bounded to the buffer before
    // zlib relies on it: -1 would turn into 4294967295 available bytes, and is taken as the end of
    // the data instead.
    if (count < 0)
        count = 0;
    if (count > kBufferBytes)
        count = kBufferBytes;
    // The new piece has overwritten the old one, so refill must be called with avail_in at 0, when
    // no input is still waiting.
    m_zlib.next_in = m_input.data();
    m_zlib.avail_in = uInt(count);
    return nullptr;
}

CError CInputZipStream::open(CInputStream& source) {
    if (m_source) {
        if (CError error = close())
            return trail(std::move(error), kLineOpenClose);
    }
    clearZipState(m_zlib);
    m_ended = false;
    m_source = &source;
    // inflateInit2 expects next_in and avail_in to be set beforehand. An empty source passes here;
    // the first read of one or more bytes reports it as a premature end.
    if (CError error = refill(kLineOpenRefill)) {
        m_source = nullptr; // zlib was never initialised: stay closed
        return error;
    }
    // The zlib header and window of every block (ZipStreamSetup.h).
    const int result = inflateInit2(&m_zlib, kZipWindowBits);
    if (result != Z_OK) {
        // The error is built before the state is cleared because zipError is given m_zlib. With
        // m_source back to null, close will not call inflateEnd on a state that failed to start.
        CError error =
            zipError(kPath, kLineOpenInflateInit,
                     "@brmstr_CInputZipStream_open_inflateInit zlib inflateInit error %1 (%2).", result, m_zlib);
        m_source = nullptr;
        clearZipState(m_zlib);
        return error;
    }
    return nullptr;
}

CError CInputZipStream::close() {
    if (!m_source)
        return nullptr;
    m_source = nullptr; // detached first, so a second close does nothing
    const int result = inflateEnd(&m_zlib);
    CError error = nullptr;
    if (result != Z_OK)
        error = zipError(kPath, kLineCloseInflateEnd,
                         "@brmstr_CInputZipStream_close_inflateEnd zlib inflateEnd error %1 (%2).", result, m_zlib);
    clearZipState(m_zlib);
    return error;
}

CError CInputZipStream::consume(int32_t) {
    // skipData ends in consume, so it fails on this stream as well; bytes are skipped by reading
    // them.
    return makeError(nullptr, kPath, kLineConsume, CString::empty(),
                     "@brmstr_CInputZipStream_consume_Unsupported Consuming is not supported in zip streams.");
}

CError CInputZipStream::read(void* buffer, int32_t count) {
    if (!m_source)
        return makeError(nullptr, kPath, kLineReadNoStream, CString::empty(),
                         "@brmstr_CInputZipStream_read_NoStream Input stream not specified.");
    if (count <= 0)
        return nullptr;
    m_zlib.next_out = static_cast<Bytef*>(buffer);
    m_zlib.avail_out = uInt(count);
    while (m_zlib.avail_out > 0) {
        if (m_ended)
            break;
        if (m_zlib.avail_in == 0) {
            if (CError error = refill(kLineReadRefill))
                return error;
            if (m_zlib.avail_in == 0)
                return makeError(nullptr, kPath, kLineReadEof, CString::empty(),
                                 "@brmstr_CInputZipStream_read_EOF Premature end of file.");
        }
        // There is input and room for output at this point, so inflate can make progress. Asked
        // for 100 bytes it may give 60, leave avail_out at 40 and go on after a refill.
        const int result = inflate(&m_zlib, Z_SYNC_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            return zipError(kPath, kLineReadInflate, "@brmstr_CInputZipStream_read_inflate zlib inflate error %1 (%2).",
                            result, m_zlib);
        if (result == Z_STREAM_END)
            m_ended = true;
    }
    // With count 100 and avail_out 30 the message says 70 of 100 bytes.
    if (m_zlib.avail_out > 0)
        return makeError(nullptr, kPath, kLineReadStreamEnd, CString::empty(),
                         "@brmstr_CInputZipStream_read_StreamEnd The compressed data ended after %1 of %2 bytes.",
                         decimalText(int64_t(count) - m_zlib.avail_out), decimalText(count));
    return nullptr;
}

// Meant to follow the last expected read. A read that fills its buffer can stop before zlib has
// processed the end mark and checksum, so m_ended may still be false; running inflate on to the
// end makes zlib check them.
CError CInputZipStream::readEnd() {
    if (!m_source)
        return makeError(nullptr, kPath, kLineReadEndNoStream, CString::empty(),
                         "@brmstr_CInputZipStream_readEnd_NoStream Input stream not specified.");
    // Any byte inflated here lies beyond the expected end; one byte of room
    // is enough to see it.
    uint8_t surplus = 0;
    while (!m_ended) {
        if (m_zlib.avail_in == 0) {
            if (CError error = refill(kLineReadEndRefill))
                return error;
            if (m_zlib.avail_in == 0)
                return makeError(nullptr, kPath, kLineReadEndEof, CString::empty(),
                                 "@brmstr_CInputZipStream_readEnd_EOF Premature end of file.");
        }
        m_zlib.next_out = &surplus;
        m_zlib.avail_out = 1;
        const int result = inflate(&m_zlib, Z_SYNC_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            return zipError(kPath, kLineReadEndInflate,
                            "@brmstr_CInputZipStream_readEnd_inflate zlib inflate error %1 (%2).", result, m_zlib);
        // Tested before Z_STREAM_END, since one call can both yield a surplus byte and reach the
        // end.
        if (m_zlib.avail_out == 0)
            return makeError(nullptr, kPath, kLineReadEndSurplus, CString::empty(),
                             "@brmstr_CInputZipStream_readEnd_Surplus The compressed data holds more bytes than "
                             "expected.");
        if (result == Z_STREAM_END)
            m_ended = true;
    }
    return nullptr;
}

} // namespace brm
