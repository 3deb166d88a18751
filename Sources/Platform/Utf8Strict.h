#pragma once
// Strict UTF-8 for bytes from outside the process (dialog programs' output,
// clipboard and selection text): a sequence is accepted only in its shortest
// form, never as a surrogate and never above U+10FFFF. The framework's own
// lenient decoder for its documents and streams is Core/Text/Utf8.h.
//
// The framework's one UTF-8 encoder lives here too (Core/Text/Utf8.h re-exports
// it): what it writes is always strict UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace brm::platform {

/// Decodes the sequence at bytes[index] (index < bytes.size()) into
/// `codePoint` and moves index past it; false, with index unchanged, for a
/// stray or invalid lead byte, a bad continuation byte, a sequence cut short,
/// an overlong form, a surrogate or a value past U+10FFFF.
inline bool nextStrictUtf8(std::string_view bytes, size_t& index, uint32_t& codePoint) {
    const auto b = uint8_t(bytes[index]);
    if (b < 0x80) {
        codePoint = b;
        ++index;
        return true;
    }
    size_t extra;
    uint32_t cp;
    uint32_t minimum;
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        cp = b & 0x1F;
        minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        cp = b & 0x0F;
        minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        cp = b & 0x07;
        minimum = 0x10000;
    } else {
        return false;
    }
    if (bytes.size() - index - 1 < extra)
        return false;
    for (size_t k = 1; k <= extra; ++k) {
        const auto c = uint8_t(bytes[index + k]);
        if ((c & 0xC0) != 0x80)
            return false;
        cp = cp << 6 | (c & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    codePoint = cp;
    index += extra + 1;
    return true;
}

/// Writes the UTF-8 of one code point to out (room for 4 bytes) and returns
/// the byte count: the shortest form; a surrogate code point or one above
/// U+10FFFF is written as U+FFFD. No allocation, any thread.
inline int encodeUtf8(uint32_t codePoint, uint8_t* out) {
    uint32_t c = codePoint;
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        c = 0xFFFD;
    if (c < 0x80) {
        out[0] = uint8_t(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = uint8_t(0xC0 | c >> 6);
        out[1] = uint8_t(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = uint8_t(0xE0 | c >> 12);
        out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | c >> 18);
    out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (c & 0x3F));
    return 4;
}

/// The code points of `bytes`, each byte that does not start a well-formed
/// sequence (see nextStrictUtf8) giving `replacement` on its own: text to
/// show whatever its bytes hold.
inline std::vector<uint32_t> codePointsReplacing(std::string_view bytes, uint32_t replacement) {
    std::vector<uint32_t> out;
    out.reserve(bytes.size());
    size_t index = 0;
    uint32_t codePoint = 0;
    while (index < bytes.size()) {
        if (nextStrictUtf8(bytes, index, codePoint)) {
            out.push_back(codePoint);
        } else {
            out.push_back(replacement);
            ++index;
        }
    }
    return out;
}

/// Whether `bytes` are well-formed UTF-8 throughout.
inline bool isValidUtf8(std::string_view bytes) {
    size_t index = 0;
    uint32_t codePoint = 0;
    while (index < bytes.size()) {
        if (!nextStrictUtf8(bytes, index, codePoint))
            return false;
    }
    return true;
}

} // namespace brm::platform
