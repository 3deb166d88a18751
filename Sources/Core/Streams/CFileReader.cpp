/*
 * Serves byte reads and position calls from a system file by passing them to platform::File and
 * turning its integer codes into error lists. Code 0 becomes null; a nonzero code becomes a new
 * list with the file name, the code and a position value, except in openQuietly, which returns the
 * bare code. openQuietly also does the opening for open and records the name in m_name, which
 * later messages quote. The value decoders in CInputStream run on top of read.
 */
#include "Core/Streams/CFileReader.h"

#include <cerrno>

namespace brm {
namespace {

const CString kPath("Sources/Core/CFileReader");
// Fixed position values stored in the errors. They differ from one another so that a report tells
// which call failed, such as a read error (77) from a short read (84).
constexpr int32_t kLineConsume = 30;
constexpr int32_t kLineReadError = 77;
constexpr int32_t kLineReadBeyondEnd = 84;
constexpr int32_t kLineReadStreamed = 153;
constexpr int32_t kLineGetPosition = 220;
constexpr int32_t kLineSetPosition = 281;
constexpr int32_t kLineGetSize = 331;
constexpr int32_t kLineOpen = 436;
constexpr int32_t kLineClose = 528;

CError fileError(int32_t line, const char* message, const CString& a1, const CString& a2 = CString::empty(),
                 const CString& a3 = CString::empty()) {
    return makeError(nullptr, kPath, line, CString::empty(), message, a1, a2, a3);
}

} // namespace

std::string CFileReader::systemPath(const CString& name) {
    // The byte '\\' never occurs inside a multi-byte UTF-8 sequence, so it
    // can be replaced after encoding.
    std::string path = name.toUtf8();
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// Takes the name as an argument because m_name still holds the earlier file's name after a failed
// open. Being static, it also lets a caller of openQuietly build the full error later from the
// code it kept.
CError CFileReader::openError(const CString& name, int code, uint32_t flags) {
    return fileError(kLineOpen,
                     "@brmstr_CFileReader_open_OpenError Unable to open file '%1' for reading (error %2, flags %3).",
                     name, decimalText(code), decimalText(flags));
}

CFileReader::~CFileReader() { CErrorPtr error(close()); }

CError CFileReader::open(const CString& name, uint32_t flags) {
    if (const int err = openQuietly(name))
        return openError(name, err, flags);
    return nullptr;
}

int CFileReader::openQuietly(const CString& name) {
    const std::string path = systemPath(name);
    if (const int err = m_file.open(path.c_str(), platform::FileMode::Read))
        return err;
    m_name = name;
    return 0;
}

CError CFileReader::close() {
    // Lets the destructor call close after an explicit close without closing the file twice.
    if (!m_file.isOpen())
        return nullptr;
    if (const int err = m_file.close())
        return fileError(kLineClose,
                         "@brmstr_CFileReader_close_CloseError Unable to close file '%1' after reading (error %2).",
                         m_name, decimalText(err));
    return nullptr;
}

CError CFileReader::consume(int32_t count) {
    int64_t position = 0;
    if (const int err = m_file.seek(count, platform::SeekFrom::Current, position))
        return fileError(kLineConsume,
                         "@brmstr_CFileReader_consume_PosError Unable to increment file's '%1' consume position by %2 "
                         "(error %3).",
                         m_name, decimalText(count), decimalText(err));
    return nullptr;
}

CError CFileReader::read(void* buffer, int32_t count) {
    size_t done = 0;
    // A negative count is turned away before the cast, since size_t(-1) is the largest size_t
    // value and would ask for far more than the buffer holds.
    const int err = count < 0 ? EINVAL : m_file.read(buffer, size_t(count), done);
    if (err)
        return fileError(kLineReadError, "@brmstr_CFileReader_read_ReadError Unable to read from file '%1' (error %2).",
                         m_name, decimalText(err));
    // Success with fewer bytes still fails here: asking for 10 with 4 left gives done = 4 and the
    // text "required 10 bytes, read 4 bytes".
    if (done < size_t(count))
        return fileError(kLineReadBeyondEnd,
                         "@brmstr_CFileReader_read_ReadBeyondEnd Unable to read from file '%1' (required %2 bytes, "
                         "read %3 bytes).",
                         m_name, decimalText(count), decimalText(int64_t(done)));
    return nullptr;
}

CError CFileReader::readStreamed(void* buffer, int32_t& count) {
    size_t done = 0;
    const int err = count < 0 ? EINVAL : m_file.read(buffer, size_t(count), done);
    if (err)
        return fileError(kLineReadStreamed,
                         "@brmstr_CFileReader_readStreamed_ReadError Unable to read from file '%1' (error %2).", m_name,
                         decimalText(err));
    // count is both request and result, so a loop must set it again before the next call: after
    // 4096 asked and 100 received, it would ask for just 100. On an error it keeps the requested
    // value.
    count = int32_t(done);
    return nullptr;
}

CError CFileReader::getPosition(int64_t& position) {
    if (const int err = m_file.position(position))
        return fileError(kLineGetPosition,
                         "@brmstr_CFileReader_getPosition_PosError Unable to get file's '%1' reading position (error "
                         "%2).",
                         m_name, decimalText(err));
    return nullptr;
}

CError CFileReader::setPosition(int64_t position) {
    int64_t reached = 0;
    if (const int err = m_file.seek(position, platform::SeekFrom::Begin, reached))
        return fileError(kLineSetPosition,
                         "@brmstr_CFileReader_setPosition_PosError Unable to set file's '%1' reading position to %2 "
                         "(error %3).",
                         m_name, decimalText(position), decimalText(err));
    return nullptr;
}

CError CFileReader::getSize(int64_t& size) {
    // CInputStream::readData subtracts the position from this size to bound a block: size 100 at
    // position 40 leaves 60, so a count of 61 is refused.
    if (const int err = m_file.size(size))
        return fileError(kLineGetSize,
                         "@brmstr_CFileReader_getSize_FileSizeError Unable to get file's '%1' size (error %2).", m_name,
                         decimalText(err));
    return nullptr;
}

} // namespace brm
