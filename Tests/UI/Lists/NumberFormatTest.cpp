// The locale-independent number formatter: which formats pass the check, the
// "%g" fallback for every other, the length cut and the decimal point under a
// host locale that writes ','.
#include "UI/Lists/NumberFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace brm::number_format_test {
namespace {

std::string text(const CString& s) { return s.toUtf8(); }

TEST(NumberFormat, AcceptsOnlyOneFloatingConversion) {
    struct Case {
        const char* format;
        bool safe;
    };
    // Exactly one floating conversion passes, with literal text allowed around it. "%%" is text
    // and not a conversion, so "%%%f" holds one. Width and precision pass with two digits
    // ("%99.99F") but not with three ("%999f", "%.100f"), and "*" fails because it would read an
    // extra argument.
    const Case cases[] = {
        {"%1.0f", true},       {"%.0f", true},    {"%g", true},     {"%lf dB", true},  {"x=%+08.3e%%", true},
        {"%% %-#5G %%", true}, {"%99.99F", true}, {"% E", true},    {"%%%f", true},    {"", false},
        {"plain", false},      {"%%", false},     {"%s", false},    {"%n", false},     {"%d", false},
        {"%d%f", false},       {"%f%f", false},   {"%999f", false}, {"%.100f", false}, {"%*f", false},
        {"%.*f", false},       {"%Lf", false},    {"%llf", false},  {"%", false},      {"%f%", false},
        {"%5", false},         {"%1$f", false},   {"%a", false},    {"%hf", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isDoubleFormat(c.format), c.safe) << c.format;
        EXPECT_EQ(isDoubleFormat(CString(c.format)), c.safe) << c.format;
    }
    EXPECT_FALSE(isDoubleFormat(static_cast<const char*>(nullptr)));

    CString wide("%.1f ");
    wide.makeWide();
    EXPECT_TRUE(isDoubleFormat(wide));
    CString ohm;
    ohm.fromUtf8("%.1f \xE2\x84\xA6"); // a unit that is no 8-bit character
    EXPECT_FALSE(isDoubleFormat(ohm));
    // The rejected format is dropped whole, unit included, so only the "%g" text remains.
    EXPECT_EQ(text(formatDouble(ohm, 0.5)), "0.5");
}

TEST(NumberFormat, PrintsSafeFormatsAndFallsBackToG) {
    struct Case {
        const char* format;
        double value;
        const char* expected;
    };
    // 3.25 is exact in binary, so "%+06.1f" meets a true tie and rounds to the even digit, 3.2;
    // the sign and zeros then fill six characters. In the fallback rows 1e6 becomes "1e+06"
    // because "%g" leaves plain notation at exponent 6.
    const Case cases[] = {
        {"%1.0f", 20.0, "20"},
        {"%.0f", -66.0, "-66"},
        {"%.2f dB", 1.5, "1.50 dB"},
        {"%+06.1f%%", 3.25, "+003.2%"},
        {"%e", 1234.5, "1.234500e+03"},
        {"%G", 0.0001, "0.0001"},
        {"%lf", 0.5, "0.500000"},
        {"%s", 2.5, "2.5"},
        {"%n", 2.5, "2.5"},
        {"%d", 1e6, "1e+06"},
        {"%d%f", 3.0, "3"},
        {"%999f", 0.125, "0.125"},
        {"%f %f", -0.5, "-0.5"},
        {"", 7.0, "7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(formatDouble(c.format, c.value)), c.expected) << c.format;
}

TEST(NumberFormat, CutsToTheGivenLength) {
    // 1e300 in "%99.2f" is 303 digits before the point.
    const CString longText = formatDouble("%99.2f", 1e300);
    EXPECT_EQ(longText.length(), 127);
    // The cut drops the end and keeps the leading digits.
    EXPECT_EQ(text(longText).substr(0, 4), "1000");
    EXPECT_EQ(formatDouble("%99.2f", 1e300, 31).length(), 31);
    EXPECT_EQ(formatDouble("%f", 1.0, 0).length(), 0);
    EXPECT_EQ(formatDouble("%f", 1.0, -5).length(), 0);
    // Formatted in full this would be 2008 characters, 2000 of text and 8 of "1.000000"; the huge
    // length asked for does not lift the upper bound.
    const std::string longFormat = std::string(2000, 'x') + "%f";
    EXPECT_EQ(formatDouble(longFormat.c_str(), 1.0, 1 << 30).length(), kMaxFormattedLength);
}

// The host may switch the process to a locale whose decimal mark is ','.
TEST(NumberFormat, DecimalPointIgnoresTheHostLocale) {
    // The name is copied because later setlocale calls may overwrite the string returned here.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    const char* set = nullptr;
    for (const char* name : names)
        if ((set = std::setlocale(LC_NUMERIC, name)) != nullptr)
            break;
    // A failed setlocale leaves the locale as it was, so there is nothing to restore on this path.
    if (set == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    char check[16];
    std::snprintf(check, sizeof check, "%.1f", 1.5);
    const std::string hostText = check;
    const std::string ours = text(formatDouble("%.1f", 1.5));
    const std::string fallback = text(formatDouble("%s", 0.25));
    // Restored before the checks, so that neither they nor later tests run with a comma locale;
    // the texts were taken while it was active.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(hostText, "1,5"); // the locale really writes a comma
    EXPECT_EQ(ours, "1.5");
    EXPECT_EQ(fallback, "0.25");
}

} // namespace
} // namespace brm::number_format_test
