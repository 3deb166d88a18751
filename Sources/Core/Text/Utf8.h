#pragma once
// The framework's one UTF-8 encoder and decoder. Text lives in CString as
// 8-bit or 16-bit (UTF-16) units; stream strings, compiled documents, file
// paths, window class names and the fatal-error window take UTF-8 bytes.
//
// Encoding (encodeUtf8, nextCodePoint, appendUtf8, CString::toUtf8, the
// stream strings): a high surrogate followed by a low one is one code point
// above U+FFFF, written as four bytes; a surrogate unit on its own has no
// UTF-8 form and is written as U+FFFD. Text ends at its first zero unit.
//
// Decoding (decodeUtf8, CString::fromUtf8 and assignUtf8, the stream
// strings): a sequence of one to four bytes by its lead byte; continuation
// bytes are not checked (their low 6 bits are used) and overlong forms give
// their arithmetic value; a stray continuation byte and a lead byte 0xF8 to
// 0xFF are skipped; a sequence cut short by the end of the bytes ends the
// text, and so does a decoded zero. A code point above U+FFFF becomes a
// surrogate pair and one above U+10FFFF becomes U+FFFD, so decoded text
// never holds a zero unit that the bytes did not encode.
#include "Core/Text/CString.h"
#include "Platform/Utf8Strict.h"

#include <cstdint>
#include <string>

namespace brm {

/// The longest encoding of one code point, in bytes.
inline constexpr int kMaxUtf8Bytes = 4;
/// What stands for a code point that has no form of its own.
inline constexpr uint32_t kReplacementCharacter = 0xFFFD;

/// Writes the UTF-8 of one code point to out (room for kMaxUtf8Bytes) and
/// returns the byte count. A surrogate code point or one above U+10FFFF is
/// written as U+FFFD. The one encoder, defined in Platform/Utf8Strict.h.
using platform::encodeUtf8;

/// The code point that starts at unit `index` of `text` (index < length),
/// moving index past it: a surrogate pair gives one code point, a surrogate
/// unit on its own gives U+FFFD, a zero unit gives 0.
uint32_t nextCodePoint(const CString& text, int32_t& index);

/// Appends the UTF-8 of `text`, up to its first zero unit, to out.
void appendUtf8(std::string& out, const CString& text);

namespace utf8detail {

/// Results of decodeStep besides a code point.
inline constexpr uint32_t kStop = 0xFFFFFFFFu; ///< a sequence cut short: the text ends
inline constexpr uint32_t kSkip = 0xFFFFFFFEu; ///< a stray byte: nothing is produced

/// Decodes the sequence at bytes[index] (index < count), moving index past it.
inline uint32_t decodeStep(const uint8_t* bytes, uint32_t count, uint32_t& index) {
    const uint32_t b = bytes[index++];
    uint32_t extra;
    uint32_t cp;
    if (b < 0x80)
        return b;
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        cp = b & 0x07;
    } else {
        return kSkip; // a stray continuation byte, or 0xF8 to 0xFF
    }
    if (count - index < extra)
        return kStop;
    for (uint32_t k = 0; k < extra; ++k)
        cp = cp << 6 | (bytes[index++] & 0x3F);
    return cp;
}

} // namespace utf8detail

/// Decodes `count` bytes of UTF-8, calling unit(u) with each UTF-16 unit of
/// the text in order (see the rules above).
template <class Unit>
void decodeUtf8(const uint8_t* bytes, uint32_t count, Unit unit) {
    uint32_t i = 0;
    while (i < count) {
        uint32_t cp = utf8detail::decodeStep(bytes, count, i);
        if (cp == utf8detail::kSkip)
            continue;
        if (cp == utf8detail::kStop || cp == 0)
            return;
        if (cp < 0x10000) {
            unit(char16_t(cp));
        } else if (cp <= 0x10FFFF) {
            cp -= 0x10000;
            unit(char16_t(0xD800 | cp >> 10));
            unit(char16_t(0xDC00 | (cp & 0x3FF)));
        } else {
            unit(char16_t(kReplacementCharacter));
        }
    }
}

} // namespace brm
