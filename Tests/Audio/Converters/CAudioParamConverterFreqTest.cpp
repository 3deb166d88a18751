// The frequency, bandwidth and time converters: their text syntax, the
// frequency text of formatHz, the time text by size, their mappings, and the
// time converter's scale check.
#include "Audio/Converters/CAudioParamConverterBW.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brm::c_audio_param_converter_freq_test {
namespace {

using test::ConverterTree;
using test::Lines;
using test::parse;

using CAudioParamConverterFreqTest = ConverterTree;

// This path goes to info and defined, which build a parameter around the converter it names. cvt
// takes just the last part, so cvt("freq") and kFreq mean the same converter.
const char* const kFreq = "shared::audio.paramcvt.freq";
const char* const kBW = "shared::audio.paramcvt.bw";
const char* const kTime = "shared::audio.paramcvt.time";

// Each text goes through the unclamped parse, then three texts go through the clamped one, so the
// syntax is judged apart from the range 20 to 20000.
TEST_F(CAudioParamConverterFreqTest, FrequencyTextTakesAKiloSuffix) {
    struct Case {
        const char* text;
        bool ok;
        double value; // unclamped
    };
    // The suffix multiplies what stands before it by 1000, and what stands before it follows the
    // plain number syntax. "k" leaves an empty number, which reads as 0, while "1kk" leaves "1k",
    // which is no number. The k has to come last, so "2k5" and "2.5kHz" fail, and a failed text
    // gives 0.
    const Case cases[] = {
        {"2.5k", true, 2500.0}, {"2.5K", true, 2500.0}, {"440", true, 440.0}, {"12,5k", true, 12500.0},
        {"-1k", true, -1000.0}, {"k", true, 0.0},       {"K", true, 0.0},     {"", true, 0.0},
        {"2.5 k", false, 0.0},  {"2.5kHz", false, 0.0}, {"2k5", false, 0.0},  {"1kk", false, 0.0},
        {"abck", false, 0.0},   {" 2k", false, 0.0},    {"+2k", false, 0.0},
    };
    const auto in = info(kFreq, 20.0, 20000.0);
    for (const Case& k : cases) {
        // The last argument turns clamping off. With it on, "-1k" would come back as 20 and the
        // row could not show that the sign survives the suffix.
        const test::Parsed p = parse(cvt("freq"), *in, k.text, false);
        EXPECT_EQ(p.ok, k.ok) << "'" << k.text << "'";
        EXPECT_EQ(p.value, k.value) << "'" << k.text << "'";
    }
    // The empty text is 0 unclamped and the minimum once clamped.
    const test::Parsed empty = parse(cvt("freq"), *in, "", true);
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.value, 20.0);
    // 2500 lies inside the range, so clamping must leave it as it is.
    EXPECT_EQ(parse(cvt("freq"), *in, "2.5k", true).value, 2500.0);
}

TEST(CAudioParamConverterFormatHzTest, FrequencyTextsByMagnitude) {
    struct Case {
        double hz;
        int32_t mode;
        const char* text;
    };
    // In mode 0 the text keeps three significant digits from 100 upwards, and the rounded size
    // picks the form. 99.95 would round to 100.0 and so shows as "100", 999.5 would round to 1000
    // and moves on to "1.00k", and 9995 is 9.995k, which becomes "10.0k". In mode 1 the steps sit
    // at 999.95 and 9999.95, which is why 999.94 still reads "1000" and 9999.94 still reads
    // "10.0k".
    const Case cases[] = {
        {20.0, 0, "20.0"},
        {99.94, 0, "99.9"},
        {99.95, 0, "100"},
        {999.4, 0, "999"},
        {999.5, 0, "1.00k"},
        {9994.0, 0, "9.99k"},
        {9995.0, 0, "10.0k"},
        {20000.0, 0, "20.0k"},
        {12000.0, 0, "12.0k"},
        {100.0, 0, "100"},
        {1000.0, 0, "1.00k"},
        {0.0, 0, "0.0"},
        // The host's mode shows what the editor shows.
        {99.95, 2, "100"},
        {9995.0, 2, "10.0k"},
        // Compact.
        {20.0, 1, "20"},
        {999.94, 1, "1000"},
        {999.95, 1, "1.0k"},
        {12000.0, 1, "12k"},
        {9999.94, 1, "10.0k"},
        {9999.95, 1, "10k"},
        {1500.0, 1, "1.5k"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(test::text(CAudioParamConverterFreq::formatHz(k.hz, k.mode)), k.text) << k.hz << " mode " << k.mode;
}

TEST_F(CAudioParamConverterFreqTest, FrequencyValuesShowThroughFormatHz) {
    const auto in = info(kFreq, 20.0, 20000.0);
    // Without a fourth argument show uses mode 0. These two values repeat rows of the formatHz
    // table, so a difference would lie in the converter's own path to that function.
    EXPECT_EQ(show(cvt("freq"), *in, 999.5), "1.00k");
    EXPECT_EQ(show(cvt("freq"), *in, 12000.0, 1), "12k");
    // A value at or below 0 has no frequency text: the minimum shows.
    EXPECT_EQ(show(cvt("freq"), *in, 0.0), "20.0");
    EXPECT_EQ(show(cvt("freq"), *in, -5.0, 1), "20");
}

TEST_F(CAudioParamConverterFreqTest, FrequencyMapsLogarithmically) {
    // defined takes its bounds as text and runs them through the converter, whereas info takes
    // plain numbers.
    const auto in = defined(kFreq, "20", "20000");
    const CAudioParamConverter& freq = cvt("freq");
    // The geometric middle of 20 and 20000 is √400000.
    EXPECT_NEAR(freq.normToPlain(*in, 0, 0.5), std::sqrt(400000.0), 1e-9);
    // The same point is checked against a rounded literal, so that the expected value does not
    // rest on the formula alone.
    EXPECT_NEAR(freq.normToPlain(*in, 0, 0.5), 632.46, 0.005);
    // The range spans three decades and 200 is one decade above 20, so its position is log(10) /
    // log(1000), or a third.
    EXPECT_NEAR(freq.plainToNorm(*in, 0, 200.0), 1.0 / 3.0, 1e-15);
    EXPECT_NEAR(freq.normToPlain(*in, 0, 0.0), 20.0, 1e-12);
    // The tolerance grows with the value. Neighbouring doubles near 20000 are about 3.6e-12 apart,
    // so the 1e-15 used for positions could not be asked for here.
    EXPECT_NEAR(freq.normToPlain(*in, 0, 1.0), 20000.0, 1e-9);
    // Not clamped: one decade beyond the top.
    EXPECT_NEAR(freq.normToPlain(*in, 0, 4.0 / 3.0), 200000.0, 1e-6);
}

TEST_F(CAudioParamConverterFreqTest, BandwidthIsTwoDecimalsAndQuadratic) {
    const auto in = defined(kBW, "0.01", "7.0");
    const CAudioParamConverter& bw = cvt("bw");
    EXPECT_EQ(in->minValue(0), 0.01);
    EXPECT_EQ(in->maxValue(0), 7.0);
    // The plain value is the minimum plus the squared position times the span: 0.01 + 0.5² × 6.99
    // = 1.7575.
    EXPECT_NEAR(bw.normToPlain(*in, 0, 0.5), 0.01 + 0.25 * 6.99, 1e-15);
    EXPECT_NEAR(bw.normToPlain(*in, 0, 0.5), 1.7575, 1e-15);
    EXPECT_NEAR(bw.plainToNorm(*in, 0, 1.7575), 0.5, 1e-15);
    // Below the minimum the square root of the magnitude.
    EXPECT_NEAR(bw.plainToNorm(*in, 0, 0.01 - 6.99 / 4.0), 0.5, 1e-15);
    // Bandwidth has no compact form, so the three modes must give the same text.
    for (int32_t mode : {0, 1, 2}) {
        EXPECT_EQ(show(bw, *in, 1.0, mode), "1.00");
        EXPECT_EQ(show(bw, *in, 1.7575, mode), "1.76");
    }
    const test::Parsed p = parse(bw, *in, "abc", false);
    EXPECT_FALSE(p.ok);
    // The fallback 0.001 lies below the minimum 0.01, so it can be seen only when the parse does
    // not clamp.
    EXPECT_EQ(p.value, 0.001);
    EXPECT_EQ(parse(bw, *in, "1,5", true).value, 1.5);
}

TEST_F(CAudioParamConverterFreqTest, TimeTextIsInDisplayUnits) {
    const auto in = info(kTime, 0.0001, 5.0);
    const CAudioParamConverter& time = cvt("time");
    // Plain values are in seconds while typed text is in the converter's unit. "time" multiplies
    // by 0.001, so "500" becomes 0.5, and "time-sec" takes the number as it is.
    EXPECT_EQ(parse(time, *in, "500", true).value, 0.5);
    // The product is written out because EXPECT_EQ compares exactly, and 0.1 * 0.001 need not be
    // the same double as 0.0001.
    EXPECT_EQ(parse(time, *in, "0.1", false).value, 0.1 * 0.001);
    EXPECT_EQ(parse(cvt("time-sec"), *in, "0.25", true).value, 0.25);
    // The bounds of a definition in milliseconds.
    const auto ms = defined(kTime, "0.1", "5000.0");
    EXPECT_EQ(ms->minValue(0), 0.1 * 0.001);
    EXPECT_EQ(ms->maxValue(0), 5.0);
}

TEST_F(CAudioParamConverterFreqTest, TimeDecimalsFollowTheShownSize) {
    CObject* exact = nullptr;
    CObject* precise = nullptr;
    // A failed build must end the test here, because the pointers cast from these objects are
    // dereferenced in the loop below.
    ASSERT_EQ(build(root, {"exact", "audio:cvt-time", {{"scale", "0.001"}, {"is-exact", "true"}}}, &exact), Lines{});
    ASSERT_EQ(build(root, {"precise", "audio:cvt-time", {{"scale", "0.001"}, {"is-precise", "true"}}}, &precise),
              Lines{});
    struct Case {
        const CAudioParamConverter* converter;
        double seconds;
        int32_t mode;
        const char* text;
    };
    const auto& ms = cvt("time");
    const auto& s = cvt("time-sec");
    const auto* ex = dynamic_cast<CAudioParamConverter*>(exact);
    const auto* pr = dynamic_cast<CAudioParamConverter*>(precise);
    // Sizes are counted in the shown unit: two decimals below 10, one below 100 and none from
    // there on, with the sign left out of the comparison. 0.0094 s is 9.4 ms and shows as "9.40",
    // while 0.0095 s already counts as 10 and drops to "9.5". In compact form 0.25 s is 250 ms, or
    // 0.25 thousand, hence "0.3*", and is-precise adds nothing there.
    const Case cases[] = {
        {&ms, 0.0005, 0, "0.50"},
        {&ms, 0.015, 0, "15.0"},
        {&ms, 0.25, 0, "250"},
        {&ms, 0.0094, 0, "9.40"},
        // Thresholds compare the rounded size: 9.5 counts as 10, 99.5 as 100.
        {&ms, 0.0095, 0, "9.5"},
        {&ms, 0.0995, 0, "100"},
        {&ms, -0.25, 0, "-250"},
        {&ms, -0.015, 2, "-15.0"},
        {&ms, 0.25, 2, "250"},
        {&s, 0.25, 0, "0.25"},
        {&s, 150.0, 0, "150"},
        // Compact: thousands of the unit beyond 99.
        {&ms, 0.25, 1, "0.3*"},
        {&ms, 0.005, 1, "5.0"},
        {&ms, 0.05, 1, "50"},
        {&ms, 2.5, 1, "2.5*"},
        // Exact: always the most decimals; precise: one more everywhere.
        {ex, 0.25, 0, "250.00"},
        {ex, 0.015, 0, "15.00"},
        {pr, 0.25, 0, "250.0"},
        {pr, 0.015, 0, "15.00"},
        {pr, 0.0005, 0, "0.500"},
        {pr, 0.25, 1, "0.3*"},
    };
    // One range serves all rows. Several values lie outside it, such as -0.25 and 150, and still
    // show as themselves, so finite values are not clamped for display.
    const auto in = info(kTime, 0.0001, 5.0);
    for (const Case& k : cases)
        EXPECT_EQ(show(*k.converter, *in, k.seconds, k.mode), k.text) << k.seconds << " mode " << k.mode;
}

// The three mappings are told apart at position 0.5 of the range 0.001 to 1: about 0.251 for the
// quadratic one, 0.5005 for the linear one and 0.0316 for the logarithmic one.
TEST_F(CAudioParamConverterFreqTest, TimeMappingFollowsItsFlags) {
    CObject* made[2] = {};
    ASSERT_EQ(build(root, {"exact", "audio:cvt-time", {{"scale", "0.001"}, {"is-exact", "true"}}}, &made[0]), Lines{});
    ASSERT_EQ(build(root, {"log", "audio:cvt-time", {{"scale", "0.001"}, {"is-log", "true"}, {"is-exact", "true"}}},
                    &made[1]),
              Lines{});
    const auto in = info(kTime, 0.001, 1.0);
    const auto& quadratic = cvt("time");
    // A cast to a reference throws when the object has another class, so a wrong object ends the
    // test instead of being used.
    const auto& linear = dynamic_cast<CAudioParamConverter&>(*made[0]);
    const auto& logarithmic = dynamic_cast<CAudioParamConverter&>(*made[1]);
    EXPECT_NEAR(quadratic.normToPlain(*in, 0, 0.5), 0.001 + 0.25 * 0.999, 1e-15);
    EXPECT_NEAR(quadratic.plainToNorm(*in, 0, 0.001 + 0.25 * 0.999), 0.5, 1e-15);
    EXPECT_NEAR(linear.normToPlain(*in, 0, 0.5), 0.001 + 0.5 * 0.999, 1e-15);
    EXPECT_NEAR(linear.plainToNorm(*in, 0, 0.001 + 0.5 * 0.999), 0.5, 1e-15);
    // is-log wins over is-exact.
    EXPECT_NEAR(logarithmic.normToPlain(*in, 0, 0.5), std::sqrt(0.001), 1e-15);
    // 0.01 is one decade into a range of three, hence a third.
    EXPECT_NEAR(logarithmic.plainToNorm(*in, 0, 0.01), 1.0 / 3.0, 1e-15);
}

TEST_F(CAudioParamConverterFreqTest, TimeNeedsAPositiveScale) {
    struct Case {
        const char* scale; // null: absent
        const char* shown;
    };
    // The check goes by the number and not by its text: -0.00001 is refused although it is
    // reported as "0.0000". A scale that is absent or cannot be read counts as 0 and is refused in
    // the same way.
    const Case cases[] = {
        {"0", "0.0000"}, {"-0.5", "-0.5000"}, {nullptr, "0.0000"}, {"ms", "0.0000"}, {"-0.00001", "0.0000"}};
    for (const Case& k : cases) {
        test::ConverterDecl decl{"bad", "audio:cvt-time", {{"label", "ms"}}};
        // An absent attribute is a different case from an empty one, so nothing is added to the
        // declaration for a null.
        if (k.scale)
            decl.attributes.emplace_back("scale", k.scale);
        CObject* made = nullptr;
        // The complete report is compared, message and source place with the element's name, so
        // rewording either one breaks this test.
        EXPECT_EQ(build(root, decl, &made), (Lines{std::string("Invalid scale ") + k.shown + " specified.",
                                                   "Sources/Audio/Converters/CAudioParamConverterTime( 33 ) // bad"}))
            << (k.scale ? k.scale : "absent");
        // The name "bad" is used in each round, so the object goes before the next one is built.
        CObject::releaseTree(made);
    }
    CObject* made = nullptr;
    EXPECT_EQ(build(root, {"ok", "audio:cvt-time", {{"scale", "0.0001"}}}, &made), Lines{});
    // A small positive scale passes, and it must be read as exactly the double that the literal
    // gives.
    EXPECT_EQ(dynamic_cast<CAudioParamConverterTime&>(*made).scale(), 0.0001);
}

} // namespace
} // namespace brm::c_audio_param_converter_freq_test
