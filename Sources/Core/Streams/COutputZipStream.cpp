/*
 * Compresses written bytes through one fixed output buffer and passes the result to a target
 * stream. open has to come first: it prepares zlib and points it at the empty buffer. write feeds
 * zlib and hands the buffer on whenever it fills, so a small write may send the target nothing,
 * and close drains the rest. m_target doubles as the open flag: open sets it only once zlib is
 * ready, and close clears it before finishing.
 */
#include "Core/Streams/COutputZipStream.h"

#include "Core/Streams/ZipStreamSetup.h"

namespace brm {
namespace {

const CString kPath("Sources/Core/COutputZipStream");
constexpr int32_t kLineWriteNoStream = 14;
constexpr int32_t kLineWriteDeflate = 33;
constexpr int32_t kLineWriteTarget = 41;
constexpr int32_t kLineOpenClose = 58;
constexpr int32_t kLineOpenDeflateInit = 69;
constexpr int32_t kLineCloseWriteLast = 100;
constexpr int32_t kLineCloseDeflate = 108;
constexpr int32_t kLineCloseWriteFull = 116;
constexpr int32_t kLineCloseDeflateEnd = 128;

CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kPath, line, CString::empty(), CString::empty());
}

} // namespace

COutputZipStream::COutputZipStream() {
    m_output.allocate(kBufferBytes);
    clearZipState(m_zlib);
}

// A stream that is still open writes its remaining bytes here, so the target must still exist at
// this point unless close was called earlier.
COutputZipStream::~COutputZipStream() { CErrorPtr error(close()); }

CError COutputZipStream::open(COutputStream& target, int level) {
    if (m_target) {
        // close detaches the old target even when it fails, so returning here leaves the stream
        // closed and the new target untouched.
        if (CError error = close())
            return trail(std::move(error), kLineOpenClose);
    }
    clearZipState(m_zlib);
    // The zlib header and window of every block (ZipStreamSetup.h), memory
    // level 8, default strategy.
    const int result = deflateInit2(&m_zlib, level, Z_DEFLATED, kZipWindowBits, 8, Z_DEFAULT_STRATEGY);
    if (result != Z_OK) {
        // The error is built before the state is cleared, because zipError is given m_zlib.
        CError error =
            zipError(kPath, kLineOpenDeflateInit,
                     "@brmstr_COutputZipStream_open_deflateInit zlib deflateInit error %1 (%2).", result, m_zlib);
        clearZipState(m_zlib);
        return error;
    }
    m_target = &target;
    m_zlib.next_out = m_output.data();
    m_zlib.avail_out = uInt(kBufferBytes);
    return nullptr;
}

CError COutputZipStream::write(const void* buffer, int32_t count) {
    if (!m_target)
        return makeError(nullptr, kPath, kLineWriteNoStream, CString::empty(),
                         "@brmstr_COutputZipStream_write_NoStream Output stream not specified.");
    if (count <= 0)
        return nullptr;
    // zlib only reads through next_in, so the caller's buffer stays unchanged although const is
    // cast away.
    m_zlib.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    m_zlib.avail_in = uInt(count);
    // Only full buffers go to the target here. A full buffer is written and
    // started again at once, so deflate is never called without input (which
    // zlib answers with Z_BUF_ERROR when it has nothing pending).
    while (m_zlib.avail_in > 0) {
        const int result = deflate(&m_zlib, Z_NO_FLUSH);
        if (result != Z_OK)
            return zipError(kPath, kLineWriteDeflate,
                            "@brmstr_COutputZipStream_write_deflate zlib deflate error %1 (%2).", result, m_zlib);
        if (m_zlib.avail_out == 0) {
            if (CError error = m_target->write(m_output.data(), kBufferBytes))
                return trail(std::move(error), kLineWriteTarget);
            m_zlib.next_out = m_output.data();
            m_zlib.avail_out = uInt(kBufferBytes);
        }
    }
    m_zlib.next_in = nullptr;
    return nullptr;
}

CError COutputZipStream::close() {
    if (!m_target)
        return nullptr;
    COutputStream* target = m_target;
    m_target = nullptr; // detached first, so a second close does nothing
    CError error = nullptr;
    for (;;) {
        // With Z_FINISH, deflate returns Z_OK while compressed bytes are still waiting for room
        // and Z_STREAM_END once the trailer is in the buffer. The loop therefore empties full
        // buffers until the end is reported.
        const int result = deflate(&m_zlib, Z_FINISH);
        if (result == Z_STREAM_END) {
            // avail_out counts the unused bytes: with 32000 of 32768 unused, the last piece is 768
            // bytes.
            const int32_t used = kBufferBytes - int32_t(m_zlib.avail_out);
            if (used > 0) {
                if (CError e = target->write(m_output.data(), used))
                    error = trail(std::move(e), kLineCloseWriteLast);
            }
            break;
        }
        if (result != Z_OK) {
            error = zipError(kPath, kLineCloseDeflate,
                             "@brmstr_COutputZipStream_close_deflate zlib deflate error %1 (%2).", result, m_zlib);
            break;
        }
        if (m_zlib.avail_out == 0) {
            if (CError e = target->write(m_output.data(), kBufferBytes)) {
                error = trail(std::move(e), kLineCloseWriteFull);
                break;
            }
            m_zlib.next_out = m_output.data();
            m_zlib.avail_out = uInt(kBufferBytes);
        }
    }
    // zlib's state is released on every path: the stream is detached, so no
    // later close could release it.
    const int result = deflateEnd(&m_zlib);
    // The first error is kept. deflateEnd answers Z_DATA_ERROR for a stream ended before it was
    // finished, so after an earlier failure its result would only restate that.
    if (!error && result != Z_OK)
        error = zipError(kPath, kLineCloseDeflateEnd,
                         "@brmstr_COutputZipStream_close_deflateEnd zlib deflateEnd error %1 (%2).", result, m_zlib);
    clearZipState(m_zlib);
    return error;
}

} // namespace brm
