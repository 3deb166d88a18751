// The one UTF-8 encoder and decoder, seen through every user: stream
// strings, CString::fromUtf8/toUtf8, the system's UTF-8 text (CSystem) and
// file paths (CFileReader). Text above U+FFFF is a surrogate pair in a
// string and four bytes outside; a surrogate unit without its partner has no
// UTF-8 form and is written as U+FFFD.
#include "Core/Text/Utf8.h"
#include "../StreamTestHelpers.h"
#include "Core/Application/CSystem.h"
#include "Core/Base/COrderedMap.h"
#include "Core/Streams/CFileReader.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CMemoryWriteBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace utf8_test {
using namespace brm;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes withCount(const Bytes& bytes) {
    const auto n = uint32_t(bytes.size());
    Bytes out = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

std::vector<uint32_t> unitsOf(const CString& s) {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < s.length(); ++i)
        out.push_back(s.at(i));
    return out;
}

CString fromUnits(std::initializer_list<char16_t> units) { return test::wideString(units); }

// The string a stream string's bytes read as; every byte must be consumed.
CString readStreamString(const Bytes& bytes) {
    const Bytes all = withCount(bytes);
    CMemoryReader in(all.data(), int32_t(all.size()));
    CString s("previous");
    EXPECT_EQ(in.readString(s), nullptr);
    return s;
}

Bytes writeStreamString(const CString& s) {
    CMemoryWriteBuffer out;
    EXPECT_EQ(out.writeString(s), nullptr);
    CBuffer block;
    out.getData(block, true);
    const Bytes all(block.data(), block.data() + block.size());
    EXPECT_GE(all.size(), 4u);
    return Bytes(all.begin() + 4, all.end());
}

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

} // namespace

TEST(Utf8, EveryEncoderJoinsPairsAndReplacesLoneSurrogates) {
    struct Case {
        const char* what;
        CString text;
        Bytes bytes;
    };
    const Case cases[] = {
        {"U+10000", fromUnits({0xD800, 0xDC00}), {0xF0, 0x90, 0x80, 0x80}},
        {"U+10FFFF", fromUnits({0xDBFF, 0xDFFF}), {0xF4, 0x8F, 0xBF, 0xBF}},
        {"pair between text", fromUnits({'a', 0xD83D, 0xDE00, 'b'}), {'a', 0xF0, 0x9F, 0x98, 0x80, 'b'}},
        {"lone high", fromUnits({0xD800}), {0xEF, 0xBF, 0xBD}},
        {"lone low", fromUnits({0xDC00}), {0xEF, 0xBF, 0xBD}},
        {"high before text", fromUnits({0xD83D, 'x'}), {0xEF, 0xBF, 0xBD, 'x'}},
        {"halves the wrong way round", fromUnits({0xDC00, 0xD800}), {0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD}},
        {"high at the end", fromUnits({'a', 0xDBFF}), {'a', 0xEF, 0xBF, 0xBD}},
        {"text ends at a zero unit", fromUnits({0xD83D, 0xDE00, 0, 'z'}), {0xF0, 0x9F, 0x98, 0x80}},
        {"8-bit text", CString("\xE9t\xE9"), {0xC3, 0xA9, 't', 0xC3, 0xA9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(writeStreamString(c.text), c.bytes) << "stream string";
        EXPECT_EQ(bytesOf(c.text.toUtf8()), c.bytes) << "CString::toUtf8";
        EXPECT_EQ(bytesOf(toUtf8String(c.text)), c.bytes) << "CSystem";
        EXPECT_EQ(bytesOf(CFileReader::systemPath(c.text)), c.bytes) << "file path";
    }
}

TEST(Utf8, EveryDecoderGivesSurrogatePairsAndNeverAZeroUnit) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<uint32_t> units;
    };
    const Case cases[] = {
        {"U+10000", {0xF0, 0x90, 0x80, 0x80}, {0xD800, 0xDC00}},
        {"U+10000 then text", {0xF0, 0x90, 0x80, 0x80, 'a'}, {0xD800, 0xDC00, 'a'}},
        {"U+10FFFF", {0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},
        {"beyond U+10FFFF", {0xF4, 0x90, 0x80, 0x80, 'a'}, {0xFFFD, 'a'}},
        {"largest four-byte value", {0xF7, 0xBF, 0xBF, 0xBF}, {0xFFFD}},
        {"cut short", {'a', 0xF0, 0x90, 0x80}, {'a'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(unitsOf(readStreamString(c.bytes)), c.units) << "stream string";
        Bytes terminated = c.bytes;
        terminated.push_back(0);
        CString s("previous");
        s.fromUtf8(reinterpret_cast<const char*>(terminated.data()));
        EXPECT_EQ(unitsOf(s), c.units) << "CString::fromUtf8";
    }
}

TEST(Utf8, TextAboveUFFFFRoundTripsAndKeepsKeysApart) {
    // U+10000 once decoded to a zero unit: the rest of the text was lost on
    // the way back, and keys differing after it collided.
    const Bytes bytes = {0xF0, 0x90, 0x80, 0x80, 'r', 'e', 's', 't', 0xF0, 0x9F, 0x98, 0x80};
    const CString read = readStreamString(bytes);
    EXPECT_EQ(read.length(), 8);
    EXPECT_EQ(writeStreamString(read), bytes);
    CString fromText;
    fromText.fromUtf8(std::string(bytes.begin(), bytes.end()).c_str());
    EXPECT_EQ(fromText, read);
    EXPECT_EQ(bytesOf(fromText.toUtf8()), bytes);

    COrderedMap<CString, int32_t> map;
    const char* keys[] = {"\xF0\x90\x80\x80"
                          "a",
                          "\xF0\x90\x80\x80"
                          "b",
                          "\xF0\x9F\x98\x80"
                          "a"};
    for (int32_t i = 0; i < 3; ++i) {
        CString key;
        key.fromUtf8(keys[i]);
        map.getOrAdd(key)->value = i;
    }
    EXPECT_EQ(map.count(), 3);
    CString a, b;
    a.fromUtf8(keys[0]);
    b.fromUtf8(keys[1]);
    EXPECT_EQ(a.compare(b), -1);
}

// A stream string read writes back to bytes that read as the same string,
// for every surrogate code point encoded on its own or next to another (the
// one form whose written bytes differ from the bytes read): names that differ
// only there stay apart, or alike, the same way after a file is rewritten.
TEST(Utf8, StreamStringsReadWriteBackToTheSameString) {
    auto threeBytes = [](uint32_t cp) {
        return Bytes{uint8_t(0xE0 | cp >> 12), uint8_t(0x80 | ((cp >> 6) & 0x3F)), uint8_t(0x80 | (cp & 0x3F))};
    };
    const uint32_t neighbours[] = {0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFD, 'x'};
    for (uint32_t cp = 0xD800; cp <= 0xDFFF; ++cp) {
        for (uint32_t other : neighbours) {
            for (bool first : {true, false}) {
                Bytes bytes = threeBytes(first ? cp : other);
                const Bytes second = threeBytes(first ? other : cp);
                bytes.insert(bytes.end(), second.begin(), second.end());
                const CString read = readStreamString(bytes);
                const Bytes written = writeStreamString(read);
                ASSERT_EQ(readStreamString(written), read) << std::hex << cp << " " << other;
                ASSERT_EQ(writeStreamString(readStreamString(written)), written) << std::hex << cp << " " << other;
            }
        }
    }
}

TEST(Utf8, EqualsAsciiComparesEveryUnit) {
    CString withZero("true");
    withZero.setLength(5, true); // "true" and a zero unit
    EXPECT_TRUE(equalsAscii(CString("true"), "true"));
    EXPECT_TRUE(equalsAscii(fromUnits({'t', 'r', 'u', 'e'}), "true")) << "either width";
    EXPECT_FALSE(equalsAscii(withZero, "true"));
    EXPECT_FALSE(equalsAscii(CString("tru"), "true"));
    EXPECT_FALSE(equalsAscii(CString("True"), "true"));
    EXPECT_FALSE(equalsAscii(fromUnits({0x174, 'r', 'u', 'e'}), "true")) << "no narrowing";
    EXPECT_TRUE(equalsAscii(CString(), ""));
}
} // namespace utf8_test
