// The percent, pan and real converters: percentages, the side letters of
// pan positions and their two display forms, fixed decimals, and the real
// converter's check of "decimals".
#include "Audio/Converters/CAudioParamConverterPan.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "ConverterTestSupport.h"

#include <gtest/gtest.h>

namespace brm::c_audio_param_converter_pan_test {
namespace {

using test::ConverterTree;
using test::Lines;
using test::parse;

using CAudioParamConverterPanTest = ConverterTree;

// The paths go to info and defined, while cvt takes their last part.
const char* const kPercent = "shared::audio.paramcvt.percent";
const char* const kPan = "shared::audio.paramcvt.pan";
const char* const kReal = "shared::audio.paramcvt.real";

TEST_F(CAudioParamConverterPanTest, PercentIsAFraction) {
    // Bounds are typed in percent and stored as fractions, so "100.0" becomes 1.0.
    const auto in = defined(kPercent, "0.0", "100.0");
    const CAudioParamConverter& percent = cvt("percent");
    EXPECT_EQ(in->minValue(0), 0.0);
    EXPECT_EQ(in->maxValue(0), 1.0);
    EXPECT_DOUBLE_EQ(parse(percent, *in, "12,5", true).value, 0.125);
    // "150" is a valid number, so it is clamped rather than refused. The unclamped parse on the
    // next row keeps 1.5.
    EXPECT_EQ(parse(percent, *in, "150", true).value, 1.0);
    EXPECT_EQ(parse(percent, *in, "150", false).value, 1.5);
    EXPECT_EQ(show(percent, *in, 0.125), "12.5");
    EXPECT_EQ(show(percent, *in, 0.125, 2), "12.5");
    // Compact text has no decimals, and 12.5 rounds away from zero to 13.
    EXPECT_EQ(show(percent, *in, 0.125, 1), "13");
    EXPECT_EQ(show(percent, *in, -1.0), "-100.0");
    EXPECT_EQ(show(percent, *in, 0.0), "0.0");
}

TEST_F(CAudioParamConverterPanTest, PanTextNamesTheSide) {
    struct Case {
        const char* text;
        bool ok;
        double value; // unclamped; the minimum on failure
    };
    // One side letter in either case may come first, then at most one space, then a number in
    // percent. L negates the number, so "L-50" ends up on the right at 0.5. A letter alone leaves
    // an empty number and means 0, but wholly empty text fails here, unlike in the other numeric
    // converters.
    const Case cases[] = {
        {"L 50", true, -0.5},
        {"L50", true, -0.5},
        {"l50", true, -0.5},
        {"-50", true, -0.5},
        {"r25", true, 0.25},
        {"R 25", true, 0.25},
        {"25", true, 0.25},
        {"R", true, 0.0},
        {"L", true, 0.0},
        {"L-50", true, 0.5},
        {"L 12,5", true, -0.125},
        {"0", true, 0.0},
        {"150", true, 1.5},
        {"C", false, -1.0},
        {"c", false, -1.0},
        {"L  50", false, -1.0},
        {"R 5%", false, -1.0},
        {"L 5 0", false, -1.0},
        {" L50", false, -1.0},
        {"LR50", false, -1.0},
        // A cleared entry field does not jump to the left end.
        {"", false, -1.0},
    };
    const auto in = defined(kPan, "-100", "100");
    EXPECT_EQ(in->minValue(0), -1.0);
    EXPECT_EQ(in->maxValue(0), 1.0);
    for (const Case& k : cases) {
        const test::Parsed p = parse(cvt("pan"), *in, k.text, false);
        EXPECT_EQ(p.ok, k.ok) << "'" << k.text << "'";
        // Failed rows expect -1 because that is the minimum of this range.
        EXPECT_DOUBLE_EQ(p.value, k.value) << "'" << k.text << "'";
    }
    EXPECT_EQ(parse(cvt("pan"), *in, "150", true).value, 1.0);
    EXPECT_EQ(parse(cvt("pan"), *in, "L 150", true).value, -1.0);
    // The shown "C" is no input: the value stays the minimum, flagged.
    const test::Parsed centre = parse(cvt("pan"), *in, "C", true);
    EXPECT_FALSE(centre.ok);
    EXPECT_EQ(centre.value, -1.0);
    // A failed parse gives the minimum of the range it is given.
    const auto narrow = info(kPan, -0.5, 0.5);
    // With a minimum of -0.5 a failure gives -0.5, even unclamped, so the result is not a fixed
    // -1.
    EXPECT_EQ(parse(cvt("pan"), *narrow, "C", false).value, -0.5);
}

TEST_F(CAudioParamConverterPanTest, PanShowsSideAndPercent) {
    struct Case {
        double value;
        const char* normal; // modes 0 and 2
        const char* compact;
    };
    // The normal form shows "C" only very near the middle: 0.0004 does, while 0.0005 already shows
    // its side with a rounded 0. The compact form shows "C" as long as the percentage rounds to 0,
    // so 0.004 is "C" and 0.005, half a percent, rounds up to "R1". Negative values round by their
    // size, so -0.125 is "L13".
    const Case cases[] = {
        {0.0, "C", "C"},
        {-1.0, "L 100", "L100"},
        {1.0, "R 100", "R100"},
        {-0.5, "L 50", "L50"},
        {0.25, "R 25", "R25"},
        {0.0005, "R 0", "C"},
        {0.004, "R 0", "C"},
        {-0.004, "L 0", "C"},
        {0.0004, "C", "C"},
        {0.005, "R 1", "R1"},
        {-0.125, "L 13", "L13"},
        // Far beyond the range the number saturates instead of overflowing.
        {1e300, "R 9223372036854775807", "R9223372036854775807"},
    };
    const auto in = info(kPan, -1.0, 1.0);
    for (const Case& k : cases) {
        EXPECT_EQ(show(cvt("pan"), *in, k.value), k.normal) << k.value;
        EXPECT_EQ(show(cvt("pan"), *in, k.value, 2), k.normal) << k.value;
        EXPECT_EQ(show(cvt("pan"), *in, k.value, 1), k.compact) << k.value;
    }
}

TEST_F(CAudioParamConverterPanTest, RealHasFixedDecimals) {
    const auto in = defined(kReal, "-3", "9");
    const CAudioParamConverter& real = cvt("real");
    EXPECT_EQ(show(real, *in, 7.0), "7.00");
    EXPECT_EQ(show(real, *in, 4.5), "4.50");
    EXPECT_EQ(show(real, *in, 4.5, 2), "4.50");
    // Compact text drops the decimals and rounds halves away from zero, so 4.5 becomes 5 and -2.5
    // becomes -3.
    EXPECT_EQ(show(real, *in, 4.5, 1), "5");
    EXPECT_EQ(show(real, *in, -2.5, 1), "-3");
    // A value that rounds to zero shows without a minus sign.
    EXPECT_EQ(show(real, *in, -0.004), "0.00");
    EXPECT_EQ(parse(real, *in, "4,25", true).value, 4.25);
    EXPECT_EQ(parse(real, *in, "4.5", false).value, 4.5);
}

TEST_F(CAudioParamConverterPanTest, RealDecimalsAreChecked) {
    struct Case {
        const char* decimals; // null: absent
        bool ok;
        const char* shown; // 1/3 in the accepted cases
    };
    // An absent attribute means 0 decimals. "1.5" is not a whole number, and it too ends up as 0
    // instead of being refused or cut to 1.
    const Case cases[] = {{"0", true, "0"},       {"10", true, "0.3333333333"}, {nullptr, true, "0"},
                          {"11", false, nullptr}, {"-1", false, nullptr},       {"1.5", true, "0"}};
    const auto in = info(kReal, 0.0, 1.0);
    for (const Case& k : cases) {
        test::ConverterDecl decl{"bad", "audio:cvt-real", {}};
        if (k.decimals)
            decl.attributes.emplace_back("decimals", k.decimals);
        CObject* made = nullptr;
        // A refused row needs a text in decimals, since it is joined to the message without a null
        // check. The null row is accepted and so never gets there.
        const Lines expected = k.ok ? Lines{}
                                    : Lines{std::string("Invalid decimals ") + k.decimals + " specified.",
                                            "Sources/Audio/Converters/CAudioParamConverterReal( 27 ) // bad"};
        EXPECT_EQ(build(root, decl, &made), expected) << (k.decimals ? k.decimals : "absent");
        // Refused rows have no text to compare with, and their null must not reach the comparison.
        if (k.ok) {
            EXPECT_EQ(show(dynamic_cast<CAudioParamConverter&>(*made), *in, 1.0 / 3.0), k.shown);
        }
        CObject::releaseTree(made);
    }
}

} // namespace
} // namespace brm::c_audio_param_converter_pan_test
