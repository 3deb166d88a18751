#pragma once
// Pieces the fuzz targets share: property checks that stop the run, a cursor
// over the fuzzer's bytes, the three kinds of input stream a reader meets
// (resident bytes in memory, a positioned stream that copies like a file,
// and a stream of unknown size that hands out small pieces, like a zlib or
// network stream), a reference decoder of compressed blocks built on zlib
// alone, and the rule by which a stream string comes back from a round trip.
//
// Every target defines LLVMFuzzerTestOneInput. Under libFuzzer
// (scripts/fuzz) the fuzzer's main drives it; in the test build
// FuzzReplayMain.cpp runs each file of the target's corpus once.
#include "Core/Text/CErrorList.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"
#include "Core/Streams/CPosInputStream.h"
#include "Core/Text/CString.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace brm::fuzz {

/// Reports a broken property and aborts, so the fuzzer keeps the input.
[[noreturn]] inline void fail(const char* file, int line, const char* what, const char* format = nullptr, ...) {
    std::fprintf(stderr, "fuzz property failed at %s:%d: %s\n", file, line, what);
    if (format) {
        va_list args;
        va_start(args, format);
        std::vfprintf(stderr, format, args);
        va_end(args);
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition, ...)                                                                                     \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::brm::fuzz::fail(__FILE__, __LINE__, #condition __VA_OPT__(, ) __VA_ARGS__);                              \
    } while (0)

/// Deletes an error list and tells whether there was one.
inline bool failed(CError error) {
    const bool any = error != nullptr;
    error.drop();
    return any;
}

/// The fuzzer's bytes, taken from the front; reads past the end give zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(byte()) << (8 * i);
        return v;
    }
    /// The bytes not taken yet.
    const uint8_t* rest() const { return m_data + m_pos; }
    size_t restSize() const { return m_size - m_pos; }
    /// Up to `count` bytes, taken.
    std::vector<uint8_t> take(size_t count) {
        const size_t n = count < restSize() ? count : restSize();
        std::vector<uint8_t> out(rest(), rest() + n);
        m_pos += n;
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

/// A copy of the input's bytes and a read position: what the two readers
/// below take from. Errors name the reader (`who`).
class CopiedBytes {
public:
    CopiedBytes(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}

    CError consume(const char* who, int32_t count) {
        if (count < 0 || size_t(count) > m_bytes.size() - m_pos)
            return makeError(nullptr, who, 1, CString::empty(), "@fuzz consume past the end");
        m_pos += size_t(count);
        return nullptr;
    }
    CError read(const char* who, void* buffer, int32_t count) {
        if (count < 0 || size_t(count) > m_bytes.size() - m_pos)
            return makeError(nullptr, who, 2, CString::empty(), "@fuzz read past the end");
        if (count > 0)
            std::memcpy(buffer, m_bytes.data() + m_pos, size_t(count));
        m_pos += size_t(count);
        return nullptr;
    }
    /// What is left, up to `count` (none for a negative count) and at most
    /// `piece` bytes; `count` becomes the bytes taken.
    void readStreamed(void* buffer, int32_t& count, size_t piece) {
        size_t n = count < 0 ? 0 : size_t(count);
        if (n > piece)
            n = piece;
        if (n > m_bytes.size() - m_pos)
            n = m_bytes.size() - m_pos;
        if (n > 0)
            std::memcpy(buffer, m_bytes.data() + m_pos, n);
        m_pos += n;
        count = int32_t(n);
    }
    size_t size() const { return m_bytes.size(); }
    size_t position() const { return m_pos; }
    void setPosition(size_t position) { m_pos = position; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
};

/// A positioned stream over a copy of the bytes that never hands them out in
/// place (getDataPtr stays null), as a file reader behaves.
class CopyingReader : public CPosInputStream {
public:
    CopyingReader(const uint8_t* data, size_t size) : m_bytes(data, size) {}

    CError consume(int32_t count) override { return m_bytes.consume("Fuzz/CopyingReader", count); }
    CError read(void* buffer, int32_t count) override { return m_bytes.read("Fuzz/CopyingReader", buffer, count); }
    /// What is left, up to `count`, as a file gives it.
    CError readStreamed(void* buffer, int32_t& count) override {
        m_bytes.readStreamed(buffer, count, SIZE_MAX);
        return nullptr;
    }
    CError getPosition(int64_t& position) override {
        position = int64_t(m_bytes.position());
        return nullptr;
    }
    CError setPosition(int64_t position) override {
        if (position < 0 || uint64_t(position) > m_bytes.size())
            return makeError(nullptr, "Fuzz/CopyingReader", 3, CString::empty(), "@fuzz position out of range");
        m_bytes.setPosition(size_t(position));
        return nullptr;
    }
    CError getSize(int64_t& size) override {
        size = int64_t(m_bytes.size());
        return nullptr;
    }

private:
    CopiedBytes m_bytes;
};

/// A stream of unknown size (no position, no size, no bytes in place) whose
/// readStreamed hands out at most `piece` bytes at a time.
class StreamingReader : public CInputStream {
public:
    StreamingReader(const uint8_t* data, size_t size, int32_t piece)
        : m_bytes(data, size), m_piece(piece > 0 ? piece : 1) {}

    CError consume(int32_t count) override { return m_bytes.consume("Fuzz/StreamingReader", count); }
    CError read(void* buffer, int32_t count) override { return m_bytes.read("Fuzz/StreamingReader", buffer, count); }
    CError readStreamed(void* buffer, int32_t& count) override {
        m_bytes.readStreamed(buffer, count, size_t(m_piece));
        return nullptr;
    }
    /// Bytes taken so far.
    size_t position() const { return m_bytes.position(); }

private:
    CopiedBytes m_bytes;
    int32_t m_piece;
};

/// The three kinds of stream, chosen by a byte of the input.
enum class ReaderKind { kResident, kCopying, kStreaming };

inline ReaderKind readerKindOf(uint8_t selector) {
    switch (selector % 3) {
    case 0:
        return ReaderKind::kResident;
    case 1:
        return ReaderKind::kCopying;
    default:
        return ReaderKind::kStreaming;
    }
}

/// A stream of that kind over the bytes (which must outlive it); streaming
/// pieces are 1 to 64 bytes, from `piece`.
inline std::unique_ptr<CInputStream> makeReader(ReaderKind kind, const uint8_t* data, size_t size, uint8_t piece = 7) {
    switch (kind) {
    case ReaderKind::kResident:
        return std::unique_ptr<CInputStream>(new CMemoryReader(data, int32_t(size)));
    case ReaderKind::kCopying:
        return std::unique_ptr<CInputStream>(new CopyingReader(data, size));
    case ReaderKind::kStreaming:
        break;
    }
    return std::unique_ptr<CInputStream>(new StreamingReader(data, size, 1 + piece % 64));
}

/// The bytes written to a memory write buffer.
inline std::vector<uint8_t> bytesOf(CMemoryWriteBuffer& buffer) {
    CBuffer block;
    buffer.getData(block, false);
    return std::vector<uint8_t>(block.data(), block.data() + block.size());
}

inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

/// A compressed data block decoded with zlib alone, from the format: id,
/// raw length, Adler-32 of the four length bytes, then one zlib stream that
/// must end after exactly raw-length bytes (at most 64 MiB). True with the
/// raw bytes in `out` when the block is sound and its id is `id`.
inline bool referenceCompressedBlock(const uint8_t* data, size_t size, uint32_t id, std::vector<uint8_t>& out) {
    out.clear();
    if (size < 12 || le32(data) != id)
        return false;
    const uint32_t rawLength = le32(data + 4);
    if (uint32_t(adler32(adler32(0, Z_NULL, 0), data + 4, 4)) != le32(data + 8))
        return false;
    if (rawLength > (64u << 20))
        return false;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(data + 12);
    z.avail_in = uInt(size - 12);
    // Inflated piece by piece, so a false raw length costs nothing.
    std::vector<uint8_t> piece(1 << 16);
    int status = Z_OK;
    while (status == Z_OK && out.size() <= rawLength) {
        z.next_out = piece.data();
        z.avail_out = uInt(piece.size());
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
    }
    const bool sound = status == Z_STREAM_END && out.size() == rawLength;
    inflateEnd(&z);
    if (!sound)
        out.clear();
    return sound;
}

inline bool isSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

/// What the stream writer does with surrogate units, asked once of the
/// writer itself: a high unit followed by a low one is a pair, any other
/// surrogate unit is lone; each is kept, left out, or (lone ones) replaced
/// by U+FFFD.
struct SurrogatePolicy {
    bool keepsPairs = false;
    bool replacesLone = false;
};

inline const SurrogatePolicy& surrogatePolicy() {
    static const SurrogatePolicy policy = [] {
        auto roundTrip = [](std::initializer_list<char16_t> units) {
            CString s;
            s.makeWide();
            s.setLength(int32_t(units.size()), false);
            int32_t i = 0;
            for (char16_t u : units)
                s.wideData()[i++] = u;
            CMemoryWriteBuffer out;
            CString back;
            if (CError error = out.writeString(s)) {
                error.drop();
                return back;
            }
            CBuffer bytes;
            out.getData(bytes, false);
            CMemoryReader in(bytes.data(), int32_t(bytes.size()));
            in.readString(back).drop();
            return back;
        };
        SurrogatePolicy p;
        const CString pair = roundTrip({u'a', char16_t(0xD83D), char16_t(0xDE00)});
        p.keepsPairs = pair.length() == 3;
        const CString lone = roundTrip({u'a', char16_t(0xDC00)});
        p.replacesLone = lone.length() == 2 && lone.at(1) == 0xFFFD;
        return p;
    }();
    return policy;
}

/// Whether `back`, a stream string read back after `original` was written,
/// is what the writer promises: the original up to its first zero unit,
/// every unit unchanged except surrogate units, which follow the writer's
/// surrogate policy.
inline bool cameBackAsWritten(const CString& original, const CString& back) {
    const SurrogatePolicy& policy = surrogatePolicy();
    std::u16string expected;
    for (int32_t i = 0; i < original.length(); ++i) {
        const uint32_t u = original.at(i);
        if (u == 0)
            break;
        const bool high = u >= 0xD800 && u <= 0xDBFF;
        const uint32_t next = i + 1 < original.length() ? original.at(i + 1) : 0;
        if (high && next >= 0xDC00 && next <= 0xDFFF) {
            if (policy.keepsPairs)
                expected += {char16_t(u), char16_t(next)};
            ++i;
        } else if (isSurrogate(u)) {
            if (policy.replacesLone)
                expected += char16_t(0xFFFD);
        } else {
            expected += char16_t(u);
        }
    }
    if (int32_t(expected.size()) != back.length())
        return false;
    for (size_t i = 0; i < expected.size(); ++i)
        if (back.at(int32_t(i)) != expected[i])
            return false;
    return true;
}

/// The text a stream string's bytes read as: their UTF-8 decoded as
/// CString::assignUtf8 decodes it, then every lone surrogate unit (a high
/// one not followed by a low one, a low one not after a high one) replaced
/// by U+FFFD, as the stream reader does so that what it reads writes back
/// to bytes that read the same.
inline CString streamStringOf(const uint8_t* bytes, size_t size) {
    CString decoded;
    decoded.assignUtf8(bytes, uint32_t(size));
    std::u16string units;
    for (int32_t i = 0; i < decoded.length(); ++i)
        units += char16_t(decoded.at(i));
    for (size_t i = 0; i < units.size(); ++i) {
        const bool high = units[i] >= 0xD800 && units[i] <= 0xDBFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            ++i; // a pair
        else if (isSurrogate(units[i]))
            units[i] = char16_t(0xFFFD);
    }
    CString text;
    text.makeWide();
    text.setLength(int32_t(units.size()), false);
    for (size_t i = 0; i < units.size(); ++i)
        text.wideData()[i] = units[i];
    return text;
}

/// Whether two strings hold the same units (widths aside).
inline bool sameUnits(const CString& a, const CString& b) {
    if (a.length() != b.length())
        return false;
    for (int32_t i = 0; i < a.length(); ++i)
        if (a.at(i) != b.at(i))
            return false;
    return true;
}

/// The integer rule, from its grammar: an optional '-'; then "0x" or "0X",
/// '#' or '$' for hexadecimal, else decimal (a lone "0" is zero); at least
/// one digit of the radix and nothing else; the value wraps modulo 2^32.
/// `units` ends at its first zero unit.
inline bool referenceParseInt(const std::u16string& text, int32_t& value) {
    std::u16string units = text.substr(0, text.find(u'\0'));
    size_t i = 0;
    bool negative = false;
    if (i < units.size() && units[i] == u'-') {
        negative = true;
        ++i;
    }
    uint32_t radix = 10;
    const std::u16string rest = units.substr(i);
    if (rest == u"0") {
        value = 0;
        return true;
    }
    if (rest.size() >= 2 && rest[0] == u'0' && (rest[1] == u'x' || rest[1] == u'X')) {
        radix = 16;
        i += 2;
    } else if (!rest.empty() && (rest[0] == u'#' || rest[0] == u'$')) {
        radix = 16;
        i += 1;
    }
    if (i >= units.size())
        return false;
    uint32_t v = 0;
    for (; i < units.size(); ++i) {
        const char16_t c = units[i];
        uint32_t digit = 99;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit >= radix)
            return false;
        v = v * radix + digit;
    }
    value = int32_t(negative ? 0u - v : v);
    return true;
}

} // namespace brm::fuzz
