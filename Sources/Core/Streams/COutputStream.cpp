#include "Core/Streams/COutputStream.h"

#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Text/Utf8.h"

#include <cstring>

namespace brm {
namespace {

// Positions of this file's error sites: the inline value operations report
// the header's lines, the rest this file's own.
const CString kPath("Sources/Core/COutputStream");
constexpr int32_t kLineWriteUInt32 = 85;
constexpr int32_t kLineWriteUInt64 = 234;
constexpr int32_t kLineWriteDataCount = 52;
constexpr int32_t kLineWriteDataBytes = 53;
constexpr int32_t kLineWriteDataTooLarge = 55;
constexpr int32_t kLineWriteStringTooLong = 15;
constexpr int32_t kLineWriteStringCount = 17;
constexpr int32_t kLineWriteStringBytes = 18;

CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kPath, line, CString::empty(), CString::empty());
}

} // namespace

CError COutputStream::writeUInt32(uint32_t value) {
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    if (CError error = write(b, 4))
        return trail(std::move(error), kLineWriteUInt32);
    return nullptr;
}

CError COutputStream::writeUInt64(uint64_t value) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = uint8_t(value >> (8 * i));
    if (CError error = write(b, 8))
        return trail(std::move(error), kLineWriteUInt64);
    return nullptr;
}

CError COutputStream::writeDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return writeUInt64(bits);
}

CError COutputStream::writeData(const CBuffer& block) {
    // Counts are signed 32-bit: a larger block could never be read back.
    if (block.size() > 0x7FFFFFFFu)
        return makeError(nullptr, kPath, kLineWriteDataTooLarge, CString::empty(),
                         "@brmstr_COutputStream_writeData_TooLarge Data block of %1 bytes too large in writeData().",
                         decimalText(block.size()));
    if (CError error = writeUInt32(block.size()))
        return trail(std::move(error), kLineWriteDataCount);
    if (block.size() == 0)
        return nullptr;
    if (CError error = write(block.data(), int32_t(block.size())))
        return trail(std::move(error), kLineWriteDataBytes);
    return nullptr;
}

CError COutputStream::writeString(const CString& string) {
    // Encode into a memory buffer first, so the byte count is known before
    // anything reaches this stream; bytes go through a small staging area.
    // Past the reader's limit nothing more is stored: the rest is only
    // counted, for the error, so an over-long string costs no memory.
    CMemoryWriteBuffer encoded;
    uint8_t staging[128];
    int32_t staged = 0;
    int64_t total = 0;
    CError stagingError = nullptr;
    auto flush = [&] {
        if (!stagingError && staged > 0)
            stagingError = encoded.write(staging, staged);
        staged = 0;
    };
    const int32_t length = string.length();
    for (int32_t i = 0; i < length;) {
        const uint32_t c = nextCodePoint(string, i); // surrogate pairs joined
        if (c == 0)
            break;
        uint8_t bytes[kMaxUtf8Bytes];
        const int32_t n = encodeUtf8(c, bytes);
        total += n;
        if (total > int64_t(kMaxStringBytes))
            continue;
        if (staged > int32_t(sizeof staging) - n)
            flush();
        for (int32_t k = 0; k < n; ++k)
            staging[staged++] = bytes[k];
    }
    flush();

    if (total > int64_t(kMaxStringBytes)) {
        stagingError.drop();
        return makeError(nullptr, kPath, kLineWriteStringTooLong, CString::empty(),
                         "@brmstr_COutputStream_writeString_StringDataTooLong String length %1 too long in "
                         "writeString().",
                         decimalText(total));
    }
    if (stagingError)
        return trail(std::move(stagingError), kLineWriteStringBytes);
    if (CError error = writeUInt32(uint32_t(total)))
        return trail(std::move(error), kLineWriteStringCount);
    if (CError error = encoded.copyTo(*this))
        return trail(std::move(error), kLineWriteStringBytes);
    return nullptr;
}

} // namespace brm
