#pragma once
// The channel group a text names: the number after its last ';' (the whole
// text when it has none), counted from 1. Integer syntax as CString::toInt
// (optional '-', hexadecimal after "0x", "0X", '#' or '$', else decimal);
// an empty, malformed or out-of-range number counts as 0, so the group is
// -1. The subtraction is done in 64 bits and clamped, so it never wraps.
#include "Core/Text/CString.h"

#include <cstdint>
#include <limits>

namespace brm {

inline int32_t groupIndexOfText(const CString& text) {
    const int32_t semicolon = text.findLast(CString(";"));
    const CString number = semicolon >= 0 ? text.mid(semicolon + 1) : text;
    int32_t value = 0;
    if (!number.toInt32(value))
        value = 0;
    const int64_t group = int64_t(value) - 1;
    return group < std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::min() : int32_t(group);
}

} // namespace brm
