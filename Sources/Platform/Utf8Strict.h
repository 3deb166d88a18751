#pragma once
// Strict UTF-8 for bytes from outside the process (dialog programs' output,
// clipboard and selection text): a sequence is accepted only in its shortest
// form, never as a surrogate and never above U+10FFFF. The framework's own
// lenient decoder for its documents and streams is Core/Text/Utf8.h.
#include <cstddef>
#include <cstdint>
#include <string_view>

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
