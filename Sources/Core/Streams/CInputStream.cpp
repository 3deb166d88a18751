#include "Core/Streams/CInputStream.h"

#include "Core/Base/CMemoryPool.h"
#include "Core/Streams/CPosInputStream.h"
#include "Core/Text/Utf8.h"

#include <cstdio>
#include <cstring>

namespace brm {
namespace {

// Positions of this file's error sites: the inline value operations report
// the header's lines, the rest this file's own.
const CString kPath("Sources/Core/CInputStream");
constexpr int32_t kLineReadUInt32 = 123;
constexpr int32_t kLineReadUInt64 = 225;
constexpr int32_t kLineReadDataCount = 93;
constexpr int32_t kLineReadDataBytes = 97;
constexpr int32_t kLineSkipDataCount = 109;
constexpr int32_t kLineSkipDataBytes = 110;
constexpr int32_t kLineReadStringCount = 16;
constexpr int32_t kLineReadStringTooLong = 20;
constexpr int32_t kLineReadStringBytes = 28;
constexpr int32_t kLineReadDataInvalid = 40;
constexpr int32_t kLineReadDataBeyondEnd = 42;
constexpr int32_t kLineReadDataNoMemory = 44;
constexpr int32_t kLineSkipDataInvalid = 48;

// Data blocks up to this size are read in one piece whatever the stream;
// larger ones from a stream of unknown size are read in growing pieces.
constexpr uint32_t kWholeReadBytes = 1u << 20;

CError trail(CError list, int32_t line) {
    return makeError(std::move(list), kPath, line, CString::empty(), CString::empty());
}

// The bytes a positioned stream has left, or -1 when unknown.
int64_t bytesLeft(CInputStream& stream) {
    auto* positioned = dynamic_cast<CPosInputStream*>(&stream);
    if (!positioned)
        return -1;
    int64_t position = 0, size = 0;
    CError error = positioned->getPosition(position);
    if (!error)
        error = positioned->getSize(size);
    if (error) {
        error.drop(); // the size is only a guard; the read itself will tell
        return -1;
    }
    return size > position ? size - position : 0;
}

// Reads `count` bytes into a pool block, starting with room for `first`
// bytes and doubling as the bytes arrive, so a count larger than the data
// costs no more memory than the data. An allocation the heap refuses is an
// error. Returns the block (exactly `count` bytes) or null with `error` set.
void* readGrowing(CInputStream& stream, uint32_t count, uint32_t first, CError& error) {
    uint32_t capacity = first;
    uint32_t have = 0;
    void* block = nullptr;
    for (;;) {
        void* grown = CMemoryPool::zalloc(nullptr, capacity, 1);
        if (!grown) {
            CMemoryPool::free(block);
            error = makeError(nullptr, kPath, kLineReadDataNoMemory, CString::empty(),
                              "@brmstr_CInputStream_readData_NoMemory Unable to allocate %1 bytes in readData().",
                              decimalText(capacity));
            return nullptr;
        }
        if (block) {
            std::memcpy(grown, block, have);
            CMemoryPool::free(block);
        }
        block = grown;
        if (CError e = stream.read(static_cast<uint8_t*>(block) + have, int32_t(capacity - have))) {
            CMemoryPool::free(block);
            error = std::move(e);
            return nullptr;
        }
        have = capacity;
        if (have == count)
            return block;
        capacity = count - have < have ? count : have * 2;
    }
}

} // namespace

CString decimalText(int64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return CString(text);
}

CError CInputStream::readUInt32(uint32_t& out) {
    uint8_t b[4];
    if (CError error = read(b, 4))
        return trail(std::move(error), kLineReadUInt32);
    out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return nullptr;
}

CError CInputStream::readInt32(int32_t& out) {
    uint32_t value = 0;
    CError error = readUInt32(value);
    if (!error)
        out = int32_t(value);
    return error;
}

CError CInputStream::readUInt64(uint64_t& out) {
    uint8_t b[8];
    if (CError error = read(b, 8))
        return trail(std::move(error), kLineReadUInt64);
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | b[i];
    out = value;
    return nullptr;
}

CError CInputStream::readInt64(int64_t& out) {
    uint64_t value = 0;
    CError error = readUInt64(value);
    if (!error)
        out = int64_t(value);
    return error;
}

CError CInputStream::readDouble(double& out) {
    uint64_t bits = 0;
    CError error = readUInt64(bits);
    if (!error)
        std::memcpy(&out, &bits, sizeof out);
    return error;
}

CError CInputStream::readData(CBuffer& block) {
    // The old bytes go first, so no failure, not even of the count, hands
    // them back as if they had been read.
    block.release();
    uint32_t count = 0;
    if (CError error = readUInt32(count))
        return trail(std::move(error), kLineReadDataCount);
    if (count >= kMaxDataBytes)
        return makeError(nullptr, kPath, kLineReadDataInvalid, CString::empty(),
                         "@brmstr_CInputStream_readData_InvalidCount Invalid data block length %1 in readData().",
                         decimalText(count));
    const int64_t left = bytesLeft(*this);
    if (left >= 0 && count > left)
        return makeError(nullptr, kPath, kLineReadDataBeyondEnd, CString::empty(),
                         "@brmstr_CInputStream_readData_BeyondEnd Data block length %1 exceeds the %2 bytes left "
                         "in the stream.",
                         decimalText(count), decimalText(left));

    if (count <= kWholeReadBytes) {
        uint8_t* data = block.allocate(count);
        if (count == 0)
            return nullptr;
        if (CError error = read(data, int32_t(count))) {
            block.release(); // never hand out a block of unread bytes
            return trail(std::move(error), kLineReadDataBytes);
        }
        return nullptr;
    }
    // Known to fit: one block of the whole count; else grow with the data.
    CError error = nullptr;
    void* data = readGrowing(*this, count, left >= 0 ? count : kWholeReadBytes, error);
    if (!data)
        return trail(std::move(error), kLineReadDataBytes);
    block.adopt(data, count);
    return nullptr;
}

CError CInputStream::skipData() {
    uint32_t count = 0;
    if (CError error = readUInt32(count))
        return trail(std::move(error), kLineSkipDataCount);
    if (count >= kMaxDataBytes)
        return makeError(nullptr, kPath, kLineSkipDataInvalid, CString::empty(),
                         "@brmstr_CInputStream_skipData_InvalidCount Invalid data block length %1 in skipData().",
                         decimalText(count));
    if (CError error = consume(int32_t(count)))
        return trail(std::move(error), kLineSkipDataBytes);
    return nullptr;
}

namespace {

// A surrogate code point encoded on its own (three bytes ED A0..BF xx)
// decodes to a lone surrogate unit, which has no UTF-8 form: writeString
// writes it as U+FFFD. Reading it as U+FFFD straight away makes every string
// read write back to bytes that read as the same string, so two names that
// differ only there (a lone surrogate and a real U+FFFD) are told apart, or
// alike, the same way before and after a file is rewritten. A high unit
// followed by a low one (two such sequences) stays a pair, as it writes back.
void replaceLoneSurrogates(CString& string) {
    if (!string.isWide())
        return;
    char16_t* units = string.wideData();
    const int32_t length = string.length();
    for (int32_t i = 0; i < length; ++i) {
        const char16_t unit = units[i];
        if (unit < 0xD800 || unit > 0xDFFF)
            continue;
        if (unit <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        units[i] = char16_t(kReplacementCharacter);
    }
}

} // namespace

CError CInputStream::readString(CString& string) {
    string.assignChars("");
    uint32_t count = 0;
    if (CError error = readUInt32(count))
        return trail(std::move(error), kLineReadStringCount);
    if (count > kMaxStringBytes)
        return makeError(nullptr, kPath, kLineReadStringTooLong, CString::empty(),
                         "@brmstr_CInputStream_readString_StringDataTooLong String length %1 too long in readString().",
                         decimalText(count));
    if (count == 0)
        return nullptr;

    uint8_t local[32];
    uint8_t* bytes = count <= sizeof local ? local : static_cast<uint8_t*>(CMemoryPool::alloc(count));
    if (CError error = read(bytes, int32_t(count))) {
        if (bytes != local)
            CMemoryPool::free(bytes);
        return trail(std::move(error), kLineReadStringBytes);
    }

    string.assignUtf8(bytes, count);
    if (bytes != local)
        CMemoryPool::free(bytes);
    replaceLoneSurrogates(string);
    return nullptr;
}

} // namespace brm
