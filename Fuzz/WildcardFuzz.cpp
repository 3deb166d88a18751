// Wildcard matching (CString::matchWildcard).
//
// Input: one byte choosing the widths, then a pattern and a text separated
// by the first zero byte (at most 64 and 512 units: the reference below is a
// full table). Property: the match agrees with a dynamic-programming
// reference written from the rules ('*' any run, '?' one character, anything
// else itself), and it takes no more than text × pattern steps (libFuzzer's
// timeout watches).
#include "FuzzSupport.h"
#include "Support/CStringUnits.h"

#include <string>

using namespace brm;
using brm::test::stringOf;
using namespace brm::fuzz;

namespace {

bool referenceMatch(const std::u16string& text, const std::u16string& pattern) {
    const size_t n = text.size(), m = pattern.size();
    std::vector<char> row(m + 1, 0), next(m + 1, 0);
    row[0] = 1;
    for (size_t j = 1; j <= m; ++j)
        row[j] = pattern[j - 1] == u'*' && row[j - 1];
    for (size_t i = 1; i <= n; ++i) {
        next[0] = 0;
        for (size_t j = 1; j <= m; ++j) {
            const char16_t pc = pattern[j - 1];
            if (pc == u'*')
                next[j] = next[j - 1] || row[j];
            else
                next[j] = (pc == u'?' || pc == text[i - 1]) && row[j - 1];
        }
        row.swap(next);
    }
    return row[m] != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    const uint8_t widths = input.byte();
    std::u16string pattern, text;
    bool inText = false;
    for (size_t i = 0; i < input.restSize(); ++i) {
        const uint8_t b = input.rest()[i];
        if (b == 0 && !inText) {
            inText = true;
            continue;
        }
        // A wide string takes bytes 0x80 and above as units above 255.
        const char16_t unit = (widths & 4) && b >= 0x80 ? char16_t(0x2000 + b) : char16_t(b);
        (inText ? text : pattern) += unit;
    }
    if (pattern.size() > 64 || text.size() > 512)
        return 0;
    bool widePattern = widths & 1;
    for (char16_t c : pattern)
        widePattern = widePattern || c > 255;
    bool wideText = widths & 2;
    for (char16_t c : text)
        wideText = wideText || c > 255;
    const bool expected = referenceMatch(text, pattern);
    FUZZ_CHECK(stringOf(text, wideText).matchWildcard(stringOf(pattern, widePattern), 0, 0) == expected);
    return 0;
}
