#include "Platform/Utf8Strict.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace utf8_encode_test {
using brm::platform::codePointsReplacing;
using brm::platform::encodeUtf8;
using brm::platform::nextStrictUtf8;

namespace {

std::string encoded(uint32_t codePoint) {
    uint8_t bytes[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    const int n = encodeUtf8(codePoint, bytes);
    EXPECT_EQ(bytes[4], 0xAA) << "wrote past four bytes for " << codePoint;
    return std::string(reinterpret_cast<const char*>(bytes), size_t(n));
}

} // namespace

// The byte forms at each length boundary, written out from the format.
TEST(Utf8Encode, BoundaryForms) {
    struct Case {
        uint32_t codePoint;
        std::string_view bytes;
    };
    const Case cases[] = {
        {0x0, std::string_view("\0", 1)},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD7FF, "\xED\x9F\xBF"},
        {0xD800, "\xEF\xBF\xBD"}, // surrogates have no form: U+FFFD
        {0xDFFF, "\xEF\xBF\xBD"},
        {0xE000, "\xEE\x80\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xEF\xBF\xBD"}, // beyond Unicode: U+FFFD
        {0xFFFFFFFF, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encoded(c.codePoint), std::string(c.bytes)) << std::hex << c.codePoint;
}

// Every scalar value encodes to strict UTF-8 that decodes back to itself in
// one sequence (the strict decoder refuses overlong forms and surrogates).
TEST(Utf8Encode, EveryScalarValueRoundTripsThroughTheStrictDecoder) {
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const std::string bytes = encoded(cp);
        size_t index = 0;
        uint32_t decoded = 0xFFFFFFFF;
        ASSERT_TRUE(nextStrictUtf8(bytes, index, decoded)) << std::hex << cp;
        ASSERT_EQ(index, bytes.size()) << std::hex << cp;
        ASSERT_EQ(decoded, cp);
    }
}

// Text shown whatever its bytes hold: each byte that starts no well-formed
// sequence stands for itself as the replacement, and the bytes after it are
// read afresh (a cut sequence does not swallow the text behind it).
TEST(Utf8Encode, CodePointsReplacingMalformedBytes) {
    struct Case {
        std::string_view bytes;
        std::u32string codePoints;
    };
    const Case cases[] = {
        {"", U""},
        {"A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"A\u00E9\u20AC\U0001F600"},
        {"\x80x", U"?x"},              // stray continuation byte
        {"\xFFx", U"?x"},              // no lead byte at all
        {"\xC3x", U"?x"},              // continuation missing
        {"\xE2\x82", U"??"},           // cut short at the end
        {"\xC0\xAF", U"??"},           // overlong '/'
        {"\xED\xA0\x80", U"???"},      // a surrogate
        {"\xF4\x90\x80\x80", U"????"}, // past U+10FFFF
        {"a\xE2\x28\xA1z", U"a?(?z"},  // bad continuation: '(' kept
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> got = codePointsReplacing(c.bytes, '?');
        EXPECT_EQ(std::u32string(got.begin(), got.end()), c.codePoints) << testing::PrintToString(std::string(c.bytes));
    }
}
} // namespace utf8_encode_test
