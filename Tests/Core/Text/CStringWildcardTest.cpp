// Wildcard matching against an independent reference: a dynamic-programming
// table over (text prefix, pattern prefix), written from the rules ('*' any
// run, the empty one included; '?' exactly one character; anything else
// itself), and the inputs that made the old backtracking matcher take
// exponential time.
#include "Core/Text/CString.h"
#include "Support/CStringUnits.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace c_string_wildcard_test {
using namespace brm;
using brm::test::stringOf;

namespace {

// match[i][j]: the first i text units match the first j pattern units.
bool referenceMatch(const std::u16string& text, const std::u16string& pattern) {
    const size_t n = text.size(), m = pattern.size();
    std::vector<std::vector<char>> match(n + 1, std::vector<char>(m + 1, 0));
    match[0][0] = 1;
    for (size_t j = 1; j <= m; ++j)
        match[0][j] = pattern[j - 1] == u'*' && match[0][j - 1];
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            const char16_t pc = pattern[j - 1];
            if (pc == u'*')
                match[i][j] = match[i][j - 1] || match[i - 1][j];
            else
                match[i][j] = (pc == u'?' || pc == text[i - 1]) && match[i - 1][j - 1];
        }
    }
    return match[n][m] != 0;
}

} // namespace

TEST(CStringWildcard, AgreesWithADynamicProgrammingReference) {
    // Small alphabets make matches and near misses common; 0xE9 and U+20AC
    // check that units compare by value across widths.
    const std::u16string patternAlphabet = u"ab**??\u00E9";
    const std::u16string textAlphabet = u"aab\u00E9";
    std::mt19937 random(20240611);
    int matches = 0;
    for (int round = 0; round < 20000; ++round) {
        std::u16string pattern, text;
        const size_t pl = random() % 12, tl = random() % 16;
        for (size_t i = 0; i < pl; ++i)
            pattern += patternAlphabet[random() % patternAlphabet.size()];
        for (size_t i = 0; i < tl; ++i)
            text += textAlphabet[random() % textAlphabet.size()];
        const bool expected = referenceMatch(text, pattern);
        matches += expected;
        const bool wideText = round & 1, widePattern = round & 2;
        EXPECT_EQ(stringOf(text, wideText).matchWildcard(stringOf(pattern, widePattern), 0, 0), expected)
            << "round " << round;
    }
    EXPECT_GT(matches, 1000) << "the random cases should hold many matches";

    // A 16-bit character never equals an 8-bit one with the same low byte.
    EXPECT_FALSE(stringOf(u"\u20AC", true).matchWildcard(stringOf(u"\u00AC", false), 0, 0));
    EXPECT_TRUE(stringOf(u"x\u20AC", true).matchWildcard(stringOf(u"*\u20AC", true), 0, 0));
}

TEST(CStringWildcard, ManyStarsAgainstLongRunsFinishAtOnce) {
    // The backtracking matcher took tens of seconds on the first case (and
    // far longer on the others); each is a whole-text mismatch found only
    // after every split of the run has been ruled out.
    struct Case {
        std::u16string pattern;
        std::u16string text;
    };
    const Case cases[] = {
        {u"*a*a*a*a*a*a*a*b", std::u16string(60, u'a')},
        {u"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", std::u16string(400, u'a')},
        {u"*?*?*?*?*?*?*?*?*?*?*?*?b", std::u16string(1000, u'a') + u"c"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(stringOf(c.text, false).matchWildcard(stringOf(c.pattern, false), 0, 0));
        EXPECT_TRUE(stringOf(c.text + u"b", true).matchWildcard(stringOf(c.pattern, false), 0, 0));
    }
}
} // namespace c_string_wildcard_test
