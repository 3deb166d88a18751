#include "UI/Lists/NumberFormat.h"

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <string>

namespace brm {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Up to two digits at text[i]; false when a third one follows.
bool skipTwoDigits(const char* text, size_t& i) {
    int32_t n = 0;
    while (isDigit(text[i])) {
        if (++n > 2)
            return false;
        ++i;
    }
    return true;
}

// The 8-bit units of a string, or false when a unit does not fit in a byte
// or is zero (a zero would end the format early in the C library).
bool toBytes(const CString& s, std::string& out) {
    out.clear();
    out.reserve(size_t(s.length()));
    for (int32_t i = 0; i < s.length(); ++i) {
        const uint32_t unit = s.at(i);
        if (unit == 0 || unit > 255)
            return false;
        out.push_back(char(unit));
    }
    return true;
}

// The "C" locale, made once and kept for the life of the process.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

bool isDoubleFormat(const char* format) {
    if (format == nullptr)
        return false;
    int32_t conversions = 0;
    size_t i = 0;
    while (format[i] != 0) {
        if (format[i] != '%') {
            ++i;
            continue;
        }
        ++i;
        if (format[i] == '%') {
            ++i;
            continue;
        }
        if (++conversions > 1)
            return false;
        while (format[i] == '-' || format[i] == '+' || format[i] == ' ' || format[i] == '#' || format[i] == '0')
            ++i;
        if (!skipTwoDigits(format, i))
            return false;
        if (format[i] == '.') {
            ++i;
            if (!skipTwoDigits(format, i))
                return false;
        }
        if (format[i] == 'l')
            ++i;
        switch (format[i]) {
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
            ++i;
            break;
        default:
            return false;
        }
    }
    return conversions == 1;
}

bool isDoubleFormat(const CString& format) {
    std::string bytes;
    return toBytes(format, bytes) && isDoubleFormat(bytes.c_str());
}

CString formatDouble(const char* format, double value, int32_t maxLength) {
    if (maxLength < 0)
        maxLength = 0;
    if (maxLength > kMaxFormattedLength)
        maxLength = kMaxFormattedLength;
    if (!isDoubleFormat(format))
        format = "%g";

    char text[kMaxFormattedLength + 1];
    text[0] = 0;
    // Switch only this thread's numeric conventions, and back.
    const locale_t c = cLocale();
    const locale_t previous = c != locale_t(nullptr) ? uselocale(c) : locale_t(nullptr);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, size_t(maxLength) + 1, format, value);
#pragma GCC diagnostic pop
    if (previous != locale_t(nullptr))
        uselocale(previous);
    return CString(text);
}

CString formatDouble(const CString& format, double value, int32_t maxLength) {
    std::string bytes;
    return formatDouble(toBytes(format, bytes) ? bytes.c_str() : nullptr, value, maxLength);
}

} // namespace brm
