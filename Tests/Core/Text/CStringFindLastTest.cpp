// CString::findLast: the backward search for a needle, in the three forms
// (8-bit units, 16-bit units, a string) and across string widths, against a
// plain reference search written from the rule.
#include "Core/Text/CString.h"
#include "Support/CStringUnits.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace c_string_find_last_test {
using namespace brm;
using brm::test::stringOf;

namespace {

// The last position p <= from where needle occurs, from = start when start
// is not -1 and start + |needle| <= |text|, else |text| - |needle|.
int32_t referenceFindLast(const std::u16string& text, const std::u16string& needle, int64_t start) {
    if (needle.empty() || needle.size() > text.size())
        return -1;
    int64_t from = int64_t(text.size()) - int64_t(needle.size());
    if (start != -1 && start + int64_t(needle.size()) <= int64_t(text.size()))
        from = start;
    for (int64_t p = from; p >= 0; --p) {
        if (text.compare(size_t(p), needle.size(), needle) == 0)
            return int32_t(p);
    }
    return -1;
}

} // namespace

TEST(CStringFindLast, CasesOfTheRuleInEveryWidthAndForm) {
    struct Case {
        std::u16string text;
        std::u16string needle;
        int32_t start;
        int32_t expected;
    };
    const Case cases[] = {
        {u"abcabc", u"bc", -1, 4},
        {u"abcabc", u"bc", 3, 1},
        {u"abcabc", u"bc", 4, 4},
        {u"abcabc", u"bc", 5, 4}, // 5 + 2 past the end: from the end
        {u"abcabc", u"", -1, -1},
        {u"abc", u"abcdefg", -1, -1},
        {u"", u"a", -1, -1},
        {u"abcabc", u"abc", 0, 0},
        {u"abcabc", u"x", -1, -1},
        {u"x;y;z", u";", -1, 3},
        {u"aaaa", u"aa", -1, 2},
        {u"abcabc", u"bc", -5, -1}, // a start before the text finds nothing
        {u"abcabc", u"bc", INT_MAX, 4},
        {u"\u0100b\u0100b", u"\u0100b", -1, 2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(referenceFindLast(c.text, c.needle, c.start), c.expected);
        const bool wideOnly = c.text.find_first_of(u"\u0100") != std::u16string::npos;
        for (bool textWide : {false, true}) {
            for (bool needleWide : {false, true}) {
                if (wideOnly && (!textWide || !needleWide))
                    continue;
                const CString text = stringOf(c.text, textWide);
                const CString needle = stringOf(c.needle, needleWide);
                EXPECT_EQ(text.findLast(needle, c.start), c.expected)
                    << std::string(c.text.begin(), c.text.end()) << " wide " << textWide << needleWide;
                EXPECT_EQ(text.findLast(c.needle.data(), int32_t(c.needle.size()), c.start), c.expected);
                if (!wideOnly) {
                    const std::string narrow(c.needle.begin(), c.needle.end());
                    EXPECT_EQ(text.findLast(narrow.data(), int32_t(narrow.size()), c.start), c.expected);
                }
            }
        }
    }
    // The default start is the end; a null needle finds nothing.
    EXPECT_EQ(CString("abcabc").findLast(CString("bc")), 4);
    EXPECT_EQ(CString("abc").findLast(static_cast<const char*>(nullptr), 2), -1);
    // A needle unit above 255 never matches an 8-bit text.
    EXPECT_EQ(CString("a\xff").findLast(u"\u01ff", 1), -1);
    EXPECT_EQ(CString("a\xff").findLast(u"\u00ff", 1), 1);
}
} // namespace c_string_find_last_test
