/*
 * Writes bytes to a system file through platform::File and reports failures as error lists that
 * name the file and the code. open picks the file mode, stores the name and, for appending, uses
 * this class's own getSize and setPosition to reach the end; write and the position calls then
 * work on the same m_file until close. Paths are built by CFileReader::systemPath, so a name leads
 * to the same path in both classes.
 */
#include "Core/Streams/CFileWriter.h"

#include "Core/Streams/CFileReader.h"

#include <cerrno>

namespace brm {
namespace {

const CString kPath("Sources/Core/CFileWriter");
constexpr int32_t kLineWrite = 24;
constexpr int32_t kLineWriteCount = 31;
constexpr int32_t kLineGetPosition = 93;
constexpr int32_t kLineSetPosition = 154;
constexpr int32_t kLineGetSize = 203;
constexpr int32_t kLineOpen = 307;
constexpr int32_t kLineOpenSize = 427;
constexpr int32_t kLineOpenSeek = 428;
constexpr int32_t kLineClose = 450;

CError fileError(int32_t line, const char* message, const CString& a1, const CString& a2 = CString::empty(),
                 const CString& a3 = CString::empty(), const CString& a4 = CString::empty()) {
    return makeError(nullptr, kPath, line, CString::empty(), message, a1, a2, a3, a4);
}

// Adds a further position without text to an existing list, so the report shows the step inside
// open as well as the call that failed. The list is moved in, and the returned one takes its
// place.
CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kPath, line, CString::empty(), CString::empty());
}

} // namespace

// The system can report a delayed write error at close, so a caller that must know whether its
// data was stored calls close itself and checks the result.
CFileWriter::~CFileWriter() { CErrorPtr error(close()); }

CError CFileWriter::open(const CString& name, uint32_t flags, bool appending) {
    const std::string path = CFileReader::systemPath(name);
    if (const int err =
            m_file.open(path.c_str(), appending ? platform::FileMode::WriteKeep : platform::FileMode::Write))
        return fileError(kLineOpen,
                         "@brmstr_CFileWriter_open_Error Unable to open file '%1' for %2 (error %3, flags %4).", name,
                         appending ? "appending" : "rewriting", decimalText(err), decimalText(flags));
    // The name is stored before the appending steps, so their messages name
    // the file.
    m_name = name;
    // An existing file of 120 bytes gives size 120, so the next write starts at offset 120; a
    // newly created one gives 0.
    if (appending) {
        int64_t size = 0;
        if (CError error = getSize(size))
            return trail(std::move(error), kLineOpenSize);
        if (CError error = setPosition(size))
            return trail(std::move(error), kLineOpenSeek);
    }
    return nullptr;
}

CError CFileWriter::close() {
    if (!m_file.isOpen())
        return nullptr;
    if (const int err = m_file.close())
        return fileError(kLineClose,
                         "@brmstr_CFileWriter_close_Error Unable to close file '%1' after writing (error %2).", m_name,
                         decimalText(err));
    return nullptr;
}

CError CFileWriter::write(const void* buffer, int32_t count) {
    size_t done = 0;
    // Guards the cast: a negative count would become a huge size_t. It fails with EINVAL instead,
    // and nothing is written.
    const int err = count < 0 ? EINVAL : m_file.write(buffer, size_t(count), done);
    if (err)
        return fileError(kLineWrite, "@brmstr_CFileWriter_write_WriteError Unable to write to file '%1' (error %2).",
                         m_name, decimalText(err));
    // Success with fewer bytes counts as a failure too; nothing here takes back the bytes already
    // written.
    if (done < size_t(count))
        return fileError(kLineWriteCount,
                         "@brmstr_CFileWriter_write_WriteErrorCount Unable to write to file '%1' (required %2 bytes, "
                         "written %3 bytes).",
                         m_name, decimalText(count), decimalText(int64_t(done)));
    return nullptr;
}

CError CFileWriter::getPosition(int64_t& position) {
    if (const int err = m_file.position(position))
        return fileError(kLineGetPosition,
                         "@brmstr_CFileWriter_getPosition_Error Unable to get file writing position for file '%1' "
                         "(error %2).",
                         m_name, decimalText(err));
    return nullptr;
}

CError CFileWriter::setPosition(int64_t position) {
    int64_t reached = 0;
    // The offset counts from the start of the file, which is why open can pass the size to reach
    // the end.
    if (const int err = m_file.seek(position, platform::SeekFrom::Begin, reached))
        return fileError(kLineSetPosition,
                         "@brmstr_CFileWriter_setPosition_Error Unable to set file writing position for file '%1' "
                         "(error %2).",
                         m_name, decimalText(err));
    return nullptr;
}

CError CFileWriter::getSize(int64_t& size) {
    if (const int err = m_file.size(size))
        return fileError(kLineGetSize,
                         "@brmstr_CFileWriter_getSize_Error Unable to get file size of file '%1' (error %2).", m_name,
                         decimalText(err));
    return nullptr;
}

} // namespace brm
