/*
 * Walks CString units as code points, joining surrogate pairs, and appends their UTF-8 bytes to a
 * std::string.
 */
#include "Core/Text/Utf8.h"

namespace brm {

uint32_t nextCodePoint(const CString& text, int32_t& index) {
    const uint32_t c = text.at(index++);
    if (c < 0xD800 || c > 0xDFFF)
        return c;
    if (c <= 0xDBFF && index < text.length()) {
        const uint32_t low = text.at(index);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            // Only a matching low half is consumed here; another unit stays for the next call.
            ++index;
            // Each half carries 10 bits: 0xD83D, 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return kReplacementCharacter; // a surrogate half without its partner
}

void appendUtf8(std::string& out, const CString& text) {
    const int32_t length = text.length();
    out.reserve(out.size() + size_t(length));
    for (int32_t i = 0; i < length;) {
        const uint32_t c = nextCodePoint(text, i);
        if (c == 0)
            break;
        uint8_t bytes[kMaxUtf8Bytes];
        out.append(reinterpret_cast<const char*>(bytes), size_t(encodeUtf8(c, bytes)));
    }
}

} // namespace brm
