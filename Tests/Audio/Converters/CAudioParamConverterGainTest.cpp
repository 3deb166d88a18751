// The gain and ratio converters: decibel text against 10^(L/20), the ratio
// forms 'x:1' and '1:x', their display tables, their mappings and the
// checks of "decimals".
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterRatio.h"
#include "ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brm::c_audio_param_converter_gain_test {
namespace {

using test::ConverterTree;
using test::Lines;
using test::parse;

using CAudioParamConverterGainTest = ConverterTree;

// These paths name the converters for info and defined. The tests reach the same converters
// through cvt with the last part of the path.
const char* const kGain = "shared::audio.paramcvt.gain";
const char* const kRatio = "shared::audio.paramcvt.ratio";

// Decibels per neper, 20 / ln 10, as the literal the gain converter uses
// (20.0 / std::log(10.0) in double arithmetic differs in the last digits).
constexpr double K = 8.685889638065037;

// The value is checked against two forms of one formula. 10^(L/20) equals e^(L/K) because K is 20
// / ln 10; for -6 dB that is e^(-0.6908), or about 0.50119.
TEST_F(CAudioParamConverterGainTest, DecibelTextIsALinearFactor) {
    struct Case {
        const char* text;
        bool ok;
        double decibels;
    };
    // The syntax is that of plain numbers, so a unit after the number or a leading plus fails.
    // Empty text is accepted as 0 dB and a failed one also gives 0 dB, a factor of 1, so the two
    // can be told apart only by the flag.
    const Case cases[] = {
        {"-6", true, -6.0}, {"0", true, 0.0},      {"6,0", true, 6.0},  {"-48", true, -48.0},
        {"", true, 0.0},    {"-6 dB", false, 0.0}, {"6dB", false, 0.0}, {"+6", false, 0.0},
    };
    // The bounds are the linear factors of -96 dB and +24 dB. The table is parsed unclamped, so
    // they matter only for the two clamped checks at the end.
    const auto in = info(kGain, std::pow(10.0, -96.0 / 20.0), std::pow(10.0, 24.0 / 20.0));
    for (const Case& k : cases) {
        const test::Parsed p = parse(cvt("gain"), *in, k.text, false);
        EXPECT_EQ(p.ok, k.ok) << "'" << k.text << "'";
        // The textbook level: 10^(L/20); a failed text is 0 dB.
        EXPECT_DOUBLE_EQ(p.value, std::pow(10.0, k.decibels / 20.0)) << "'" << k.text << "'";
        // Accepted texts must match the exponential form to the last bit. The power above is
        // computed another way, so it is compared with the few units of rounding that
        // EXPECT_DOUBLE_EQ allows.
        if (k.ok) {
            EXPECT_EQ(p.value, std::exp(k.decibels / K)) << "'" << k.text << "'";
        }
    }
    EXPECT_NEAR(parse(cvt("gain"), *in, "-6", true).value, 0.50119, 5e-6);
    EXPECT_NEAR(parse(cvt("gain"), *in, "6,0", true).value, 1.99526, 5e-6);
}

TEST_F(CAudioParamConverterGainTest, GainShowsDecibels) {
    const auto in = defined(kGain, "-48", "48");
    const CAudioParamConverter& gain = cvt("gain");
    // A factor of 0.5 is about -6.02 dB, which gives "-6.0" with one decimal and "-6" in compact
    // form.
    EXPECT_EQ(show(gain, *in, 0.5), "-6.0");
    EXPECT_EQ(show(gain, *in, 0.5, 2), "-6.0");
    EXPECT_EQ(show(gain, *in, 0.5, 1), "-6");
    EXPECT_EQ(show(gain, *in, 1.0), "0.0");
    EXPECT_EQ(show(gain, *in, 2.0), "6.0");
    EXPECT_EQ(show(gain, *in, std::pow(10.0, -12.34 / 20.0)), "-12.3");
    // A value at or below 0 has no level: the minimum shows.
    EXPECT_EQ(show(gain, *in, 0.0), "-48.0");
    EXPECT_EQ(show(gain, *in, -1.0, 1), "-48");
    // With "decimals" 0 and 10.
    CObject* made[2] = {};
    ASSERT_EQ(build(root, {"g0", "audio:cvt-gain", {{"decimals", "0"}}}, &made[0]), Lines{});
    ASSERT_EQ(build(root, {"g10", "audio:cvt-gain", {{"decimals", "10"}}}, &made[1]), Lines{});
    // 0 and 10 are the ends of what "decimals" accepts. The longer text also shows that the level
    // is not rounded before it is formatted.
    EXPECT_EQ(show(dynamic_cast<CAudioParamConverter&>(*made[0]), *in, 0.5), "-6");
    EXPECT_EQ(show(dynamic_cast<CAudioParamConverter&>(*made[1]), *in, 0.5), "-6.0205999133");
}

TEST_F(CAudioParamConverterGainTest, GainMapsLogarithmicallyBetweenItsDecibelBounds) {
    const auto in = defined(kGain, "-48", "48");
    const CAudioParamConverter& gain = cvt("gain");
    // The bounds were typed in decibels but are kept as linear factors, about 0.004 and 251.
    EXPECT_DOUBLE_EQ(in->minValue(0), std::pow(10.0, -48.0 / 20.0));
    EXPECT_DOUBLE_EQ(in->maxValue(0), std::pow(10.0, 48.0 / 20.0));
    // Positions run evenly through decibels. The middle of -48 and 48 is 0 dB, a factor of 1, and
    // 0.75 is -48 + 0.75 × 96 = 24 dB.
    EXPECT_NEAR(gain.normToPlain(*in, 0, 0.5), 1.0, 1e-15);
    EXPECT_NEAR(gain.normToPlain(*in, 0, 0.75), std::pow(10.0, 24.0 / 20.0), 1e-12);
    EXPECT_NEAR(gain.plainToNorm(*in, 0, 1.0), 0.5, 1e-15);
    EXPECT_NEAR(gain.plainToNorm(*in, 0, std::pow(10.0, -24.0 / 20.0)), 0.25, 1e-15);
}

// The slope is the second number divided by the first, so "4:1" is 0.25 and "1:4" is 4. A number
// standing alone is taken as the first, with 1 as the second.
TEST_F(CAudioParamConverterGainTest, RatioTextIsASlope) {
    struct Case {
        const char* text;
        bool ok;
        double slope;
    };
    // White space around a number is dropped, but a piece of nothing except white space is not an
    // empty piece, so " : 1" fails while "::4::1" passes. A slope too close to 1 moves to the edge
    // of the gap on its own side: "1.0005:1" is about 0.9995 and becomes 0.999, and "1:1.0005"
    // becomes 1.001. A first number of 0 would be a division by zero and fails.
    const Case cases[] = {
        {"4", true, 0.25},
        {"4:1", true, 0.25},
        {"1:4", true, 4.0},
        {" 2 : 1 ", true, 0.5},
        {"\t2\r\n:1", true, 0.5},
        {"12:1", true, 1.0 / 12.0},
        {"1,5:1", true, 1.0 / 1.5},
        {"-4", true, -0.25},
        // Empty pieces add nothing.
        {"4:", true, 0.25},
        {"::4::1", true, 0.25},
        // Never 1, nor within 0.001 of it.
        {"1:1", true, 0.999},
        {"1", true, 0.999},
        {"1.0005:1", true, 0.999},
        {"1:1.0005", true, 1.001},
        {"1:1.001", true, 1.001},
        {"1:1.002", true, 1.002},
        // A slope of 0 is a numerator of 0.
        {"1:0", true, 0.0},
        {"0:1", false, 0.0},
        {"0:5", false, 0.0},
        {"0", false, 0.0},
        {" : 1", false, 0.0},
        {"4:1:2", false, 0.0},
        {"a:1", false, 0.0},
        {"4:1a", false, 0.0},
        {"", false, 0.0},
        {"::", false, 0.0},
        {"1 2:1", false, 0.0},
    };
    for (const Case& k : cases) {
        // The start value is none of the slopes in the table, so it shows that parseRatio leaves
        // its output alone when it fails.
        double out = -7.0;
        EXPECT_EQ(CAudioParamConverterRatio::parseRatio(k.text, out), k.ok) << "'" << k.text << "'";
        EXPECT_EQ(out, k.ok ? k.slope : -7.0) << "'" << k.text << "'";
    }
    // Through the converter: the fallback 0.5, the minimum when clamped.
    const auto in = info(kRatio, 1.0 / 12.0, 12.0);
    const test::Parsed failed = parse(cvt("ratio"), *in, "0:1", false);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, 0.5);
    // "0:1" fails and "1:0" is accepted with slope 0, yet both give the minimum once clamped. The
    // unclamped values, 0.5 and 0, show the difference.
    EXPECT_EQ(parse(cvt("ratio"), *in, "0:1", true).value, 1.0 / 12.0);
    EXPECT_EQ(parse(cvt("ratio"), *in, "1:0", false).value, 0.0);
    EXPECT_EQ(parse(cvt("ratio"), *in, "1:0", true).value, 1.0 / 12.0);
}

TEST_F(CAudioParamConverterGainTest, RatioShowsXToOneOrOneToX) {
    struct Case {
        double slope;
        const char* one; // decimals 1
        const char* two; // decimals 2
    };
    // Slopes below 1 show as 1/slope before the colon, the others as themselves after it, so 0.999
    // reads "1.0:1" and 1.0 reads "1:1.0". Large numbers lose one decimal, but the two sides
    // switch at different sizes: 0.1001 is 9.99 to 1 and keeps its decimals, giving "10.0:1" and
    // "9.99:1", while 9.95 on the other side already shows as "1:10" and "1:10.0".
    const Case cases[] = {
        {0.25, "4.0:1", "4.00:1"},  {0.05, "20:1", "20.0:1"},  {1.0 / 12.0, "12:1", "12.0:1"},
        {0.999, "1.0:1", "1.00:1"}, {1.0, "1:1.0", "1:1.00"},  {1.001, "1:1.0", "1:1.00"},
        {4.0, "1:4.0", "1:4.00"},   {9.94, "1:9.9", "1:9.94"}, {9.95, "1:10", "1:10.0"},
        {12.0, "1:12", "1:12.0"},   {0.1, "10:1", "10.0:1"},   {0.1001, "10.0:1", "9.99:1"},
    };
    const auto in = info(kRatio, 1.0 / 12.0, 12.0);
    for (const Case& k : cases) {
        EXPECT_EQ(show(cvt("ratio"), *in, k.slope), k.one) << k.slope;
        EXPECT_EQ(show(cvt("ratio2"), *in, k.slope), k.two) << k.slope;
        EXPECT_EQ(show(cvt("ratio2"), *in, k.slope, 2), k.two) << k.slope;
        // Compact text counts 1 decimal whatever the attribute says.
        EXPECT_EQ(show(cvt("ratio2"), *in, k.slope, 1), k.one) << k.slope;
    }
}

TEST_F(CAudioParamConverterGainTest, RatioDefinitionsAndMapping) {
    // The text with the larger first number is the minimum, because the bounds are stored as
    // slopes: "12:1" is 1/12 and "1:12" is 12.
    const auto in = defined(kRatio, "12:1", "1:12");
    const CAudioParamConverter& ratio = cvt("ratio");
    EXPECT_EQ(in->minValue(0), 1.0 / 12.0);
    EXPECT_EQ(in->maxValue(0), 12.0);
    // The default "1:1" is kept off the slope 1.
    const test::Parsed def = parse(ratio, *in, "1:1", false);
    EXPECT_EQ(def.value, 0.999);
    EXPECT_EQ(show(ratio, *in, def.value), "1.0:1");
    // Evenly through the angle: the middle of 1/12 and 12 is the slope 1.
    EXPECT_NEAR(ratio.normToPlain(*in, 0, 0.5), 1.0, 1e-15);
    EXPECT_NEAR(ratio.plainToNorm(*in, 0, 1.0), 0.5, 1e-15);
    // The position is linear in the arc tangent of the slope. The arc tangents of 1/12 and 12 add
    // up to a right angle, so their middle is 45 degrees with slope 1, and a quarter of the way up
    // is about 24.9 degrees with slope 0.464.
    const double quarter = std::tan(std::atan(1.0 / 12.0) + 0.25 * (std::atan(12.0) - std::atan(1.0 / 12.0)));
    EXPECT_NEAR(ratio.normToPlain(*in, 0, 0.25), quarter, 1e-15);
    EXPECT_NEAR(ratio.plainToNorm(*in, 0, quarter), 0.25, 1e-15);
}

TEST_F(CAudioParamConverterGainTest, DecimalsAreChecked) {
    struct Case {
        const char* tag;
        const char* decimals; // null: absent
        bool ok;
    };
    // Gain accepts 0 to 10 and may go without the attribute. Ratio starts at 1, and there an
    // absent attribute is refused like a 0. Hexadecimal text is read too, so "0x0A" is 10.
    const Case cases[] = {
        {"audio:cvt-gain", "0", true},    {"audio:cvt-gain", "10", true},    {"audio:cvt-gain", nullptr, true},
        {"audio:cvt-gain", "11", false},  {"audio:cvt-gain", "-1", false},   {"audio:cvt-ratio", "1", true},
        {"audio:cvt-ratio", "10", true},  {"audio:cvt-ratio", "0", false},   {"audio:cvt-ratio", nullptr, false},
        {"audio:cvt-ratio", "11", false}, {"audio:cvt-ratio", "two", false}, {"audio:cvt-gain", "0x0A", true},
    };
    for (const Case& k : cases) {
        test::ConverterDecl decl{"bad", k.tag, {}};
        if (k.decimals)
            decl.attributes.emplace_back("decimals", k.decimals);
        CObject* made = nullptr;
        // The tag is turned into a string so that the characters are compared and not the
        // addresses of two literals.
        const bool gain = std::string(k.tag) == "audio:cvt-gain";
        // The report quotes the attribute as it was written, not as a number. When it is absent
        // nothing stands between the two spaces of the message.
        const Lines expected =
            k.ok ? Lines{}
                 : Lines{std::string("Invalid decimals ") + (k.decimals ? k.decimals : "") + " specified.",
                         gain ? "Sources/Audio/Converters/CAudioParamConverterGain( 27 ) // bad"
                              : "Sources/Audio/Converters/CAudioParamConverterRatio( 29 ) // bad"};
        EXPECT_EQ(build(root, decl, &made), expected) << k.tag << " " << (k.decimals ? k.decimals : "absent");
        CObject::releaseTree(made);
    }
}

} // namespace
} // namespace brm::c_audio_param_converter_gain_test
