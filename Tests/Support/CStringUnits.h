#pragma once
// Builds a CString of given UTF-16 units at a chosen width, for the tests and
// fuzz targets that compare strings unit by unit across the two widths.
#include "Core/Text/CString.h"

#include <string_view>

namespace brm::test {

/// A string of the given units, 16-bit if wide and 8-bit otherwise (units of
/// an 8-bit string must be below 256: each is stored as its low byte).
inline CString stringOf(std::u16string_view units, bool wide) {
    CString s;
    if (wide)
        s.makeWide();
    s.setLength(int32_t(units.size()), false);
    for (size_t i = 0; i < units.size(); ++i) {
        if (wide)
            s.wideData()[i] = units[i];
        else
            s.narrowData()[i] = static_cast<unsigned char>(units[i]);
    }
    return s;
}

} // namespace brm::test
