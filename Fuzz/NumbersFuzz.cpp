// Number texts: the integer rule (strToIntA, strToIntW, CString::toInt), the
// decimal rule (parseDecimal) and the number formatting that writes them
// (CString::setInt, CString::setDouble).
//
// Input: one byte of mode, eight bytes of a number, one byte of digits, then
// the text (8-bit units, or pairs of bytes as 16-bit units by the mode).
// Properties: the three integer parsers agree with a reference parser
// written from the grammar; the decimal rule accepts exactly its grammar and
// its value agrees with the C library's long double conversion; integers
// written by setInt read back equal and match the C library's text;
// doubles written by setDouble read back within half a unit of their last
// decimal.
#include "FuzzSupport.h"
#include "Support/CStringUnits.h"

#include "Core/Objects/CAttrValue.h"

#include <cmath>
#include <string>

using namespace brm;
using brm::test::stringOf;
using namespace brm::fuzz;

namespace {

// ^-?[0-9]*([.,][0-9]*)?$ over the units.
bool decimalGrammar(const std::u16string& units, std::string& normalised) {
    size_t i = 0;
    normalised.clear();
    if (i < units.size() && units[i] == u'-') {
        normalised += '-';
        ++i;
    }
    std::string whole, fraction;
    bool separator = false;
    for (; i < units.size(); ++i) {
        const char16_t c = units[i];
        if (c >= u'0' && c <= u'9')
            (separator ? fraction : whole) += char(c);
        else if ((c == u'.' || c == u',') && !separator)
            separator = true;
        else
            return false;
    }
    normalised += (whole.empty() ? "0" : whole) + "." + (fraction.empty() ? "0" : fraction);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const uint8_t mode = input.byte();
    uint64_t numberBits = input.u32();
    numberBits |= uint64_t(input.u32()) << 32;
    const uint8_t digits = input.byte();

    // The text: bytes, or byte pairs as 16-bit units.
    const bool wide = mode & 1;
    std::u16string units;
    const std::vector<uint8_t> bytes = input.take(input.restSize());
    if (wide) {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            units += char16_t(bytes[i] | bytes[i + 1] << 8);
    } else {
        for (uint8_t b : bytes)
            units += char16_t(b);
    }

    // Integer rule: the C-string parsers see the text up to its first zero
    // unit, CString::toInt the whole string.
    int32_t expected = 0;
    const bool expectOk = referenceParseInt(units, expected);
    bool ok = false;
    int32_t value = 0;
    if (wide) {
        std::u16string terminated = units + u'\0';
        value = strToIntW(terminated.c_str(), &ok);
    } else {
        std::string terminated(units.begin(), units.end());
        value = strToIntA(terminated.c_str(), &ok);
    }
    FUZZ_CHECK(ok == expectOk && value == (ok ? expected : 0), "parsed %d (%d), expected %d (%d)", value, ok, expected,
               expectOk);
    const std::u16string head = units.substr(0, units.find(u'\0'));
    const CString text = stringOf(head, wide);
    ok = false;
    value = text.toInt(-77, &ok);
    FUZZ_CHECK(ok == expectOk && value == (ok ? expected : -77));

    // Decimal rule.
    std::string normalised;
    const bool decimal = decimalGrammar(head, normalised);
    double parsed = 0.0;
    FUZZ_CHECK(parseDecimal(text, parsed) == decimal);
    if (decimal) {
        const double reference = double(std::strtold(normalised.c_str(), nullptr));
        if (std::isinf(reference))
            FUZZ_CHECK(parsed == reference);
        else
            FUZZ_CHECK(std::fabs(parsed - reference) <= 1e-12 * std::fabs(reference) + 1e-300, "%s: %.17g, %.17g",
                       normalised.c_str(), parsed, reference);
    }

    // Formatting: integers in radix 10 and 16, doubles with 0 to 8 decimals.
    const int32_t integer = int32_t(uint32_t(numberBits));
    CString formatted;
    formatted.setInt(integer, 0, 10);
    FUZZ_CHECK(formatted.compare(CString(std::to_string(integer).c_str())) == 0);
    FUZZ_CHECK(formatted.toInt(0, &ok) == integer && ok);
    const int32_t minDigits = digits % 12;
    CString hex;
    hex.setInt(integer, minDigits, 16);
    std::u16string hexUnits = integer < 0 ? u"-0x" : u"0x";
    for (int32_t i = integer < 0 ? 1 : 0; i < hex.length(); ++i)
        hexUnits += char16_t(hex.at(i));
    int32_t hexBack = 0;
    FUZZ_CHECK(referenceParseInt(hexUnits, hexBack) && hexBack == integer);
    FUZZ_CHECK(hex.length() >= minDigits);

    double number = 0.0;
    std::memcpy(&number, &numberBits, sizeof number);
    const uint32_t decimals = digits % 9;
    if (std::isfinite(number) && std::fabs(number) * std::pow(10.0, decimals) < 9.0e15) {
        CString fixed;
        fixed.setDouble(number, decimals);
        double back = 0.0;
        FUZZ_CHECK(parseDecimal(fixed, back));
        const double half = 0.5 * std::pow(10.0, -double(decimals));
        FUZZ_CHECK(std::fabs(back - number) <= half * (1 + 1e-9) + std::fabs(number) * 1e-15, "%.17g with %u: %s",
                   number, decimals, fixed.chars());
    }
    return 0;
}
