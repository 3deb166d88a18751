// What every converter shares: the decimal syntax of typed numbers,
// clamping to a component's bounds in either order, the failure result and
// each class's fallback, the linear mapping, the label and is-discrete flag
// from the document, one converter serving several ranges, values that are
// not finite, and the ten tags installed at start-up.
#include "Audio/Params/CAudioParamConverter.h"

#include "Audio/Converters/CAudioParamConverterBW.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPan.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterRatio.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brm::c_audio_param_converter_test {
namespace {

using test::ConverterTree;
using test::Lines;
using test::parse;

using CAudioParamConverterTest = ConverterTree;

// These two feed the test of values that are not finite. Comparing with NaN is false even for NaN
// itself, so the results there are compared with the minimum instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// readDecimal is tested without any converter or range. The other classes build on the same
// syntax, which the next test checks through them.
TEST(CAudioParamConverterDecimalTest, TypedNumbersFollowTheDecimalSyntax) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // The sign, the whole part and the fraction may each be missing, so "-." still reads as 0. In
    // the row with 18 digits on both sides the fraction is lost in the sum, because doubles of
    // that size are 16 apart; the row shows that such a text is accepted, not that the fraction
    // survives.
    const Case cases[] = {
        // Empty pieces read as 0.
        {"", true, 0.0},
        {"-", true, 0.0},
        {".", true, 0.0},
        {"-.", true, 0.0},
        // Either separator; digits on either side optional.
        {"12,", true, 12.0},
        {",5", true, 0.5},
        {"3,5", true, 3.5},
        {"3.5", true, 3.5},
        {"-2.25", true, -2.25},
        {"007", true, 7.0},
        {"0.05", true, 0.05},
        // 18 digits on either side are the most that parse.
        {"123456789012345678", true, 123456789012345678.0},
        {"0.123456789012345678", true, 0.123456789012345678},
        {"123456789012345678.123456789012345678", true, 123456789012345678.0 + 0.123456789012345678},
        // Anything else fails.
        {"+1", false, 0.0},
        {"+3", false, 0.0},
        {" 1", false, 0.0},
        {"1 ", false, 0.0},
        {"3 .5", false, 0.0},
        {"1e3", false, 0.0},
        {"1.2.3", false, 0.0},
        {"1,2.3", false, 0.0},
        {"3dB", false, 0.0},
        {"--1", false, 0.0},
        {"1-", false, 0.0},
        {"abc", false, 0.0},
        {"1234567890123456789", false, 0.0},
        {"0.1234567890123456789", false, 0.0},
        {"-99999999999999999999999", false, 0.0},
    };
    for (const Case& k : cases) {
        // A failed read must leave the output untouched. The start value is none of the expected
        // ones, so a stray write would show.
        double out = -42.0;
        EXPECT_EQ(CAudioParamConverter::readDecimal(k.text, out), k.ok) << "'" << k.text << "'";
        EXPECT_EQ(out, k.ok ? k.value : -42.0) << "'" << k.text << "'";
    }
}

// The converters differ in what they do with the number, not in how they read it: for "3,5"
// percent gives 0.035, time gives 0.0035 and gain gives about 1.496.
TEST_F(CAudioParamConverterTest, EveryDecimalConverterReadsTheSameSyntax) {
    struct Case {
        const char* converter;
        double empty;     // textToPlainUnclamped of ''
        double threeFive; // of '3,5' (and '3.5')
    };
    // Bandwidth, frequency, percent, real and time read the empty text as 0;
    // the gain converter as 0 dB.
    const Case cases[] = {
        {"bw", 0.0, 3.5},   {"freq", 0.0, 3.5},         {"percent", 0.0, 0.035},
        {"real", 0.0, 3.5}, {"time", 0.0, 3.5 * 0.001}, {"gain", 1.0, std::pow(10.0, 3.5 / 20.0)},
    };
    // One range serves all six converters because an unclamped parse that succeeds does not depend
    // on the bounds.
    const auto in = info("shared::audio.paramcvt.real", 0.0, 10.0);
    for (const Case& k : cases) {
        const CAudioParamConverter& c = cvt(k.converter);
        const test::Parsed empty = parse(c, *in, "", false);
        EXPECT_TRUE(empty.ok) << k.converter;
        EXPECT_EQ(empty.value, k.empty) << k.converter;
        // Comma and point must give the same value in each class.
        for (const char* typed : {"3,5", "3.5"}) {
            const test::Parsed p = parse(c, *in, typed, false);
            EXPECT_TRUE(p.ok) << k.converter << " " << typed;
            EXPECT_DOUBLE_EQ(p.value, k.threeFive) << k.converter << " " << typed;
        }
        for (const char* typed : {"3 .5", "+3", "3dB", "1e3", "1234567890123456789"})
            EXPECT_FALSE(parse(c, *in, typed, false).ok) << k.converter << " '" << typed << "'";
    }
}

TEST_F(CAudioParamConverterTest, ParsedValuesAreClampedBetweenTheBoundsInEitherOrder) {
    // Reversed bounds: a clamp lands between them all the same.
    const auto reversed = info("shared::audio.paramcvt.real", 10.0, 2.0);
    const CAudioParamConverter& real = cvt("real");
    EXPECT_EQ(parse(real, *reversed, "12", true).value, 10.0);
    EXPECT_EQ(parse(real, *reversed, "1", true).value, 2.0);
    EXPECT_EQ(parse(real, *reversed, "5", true).value, 5.0);
    // Clamping is not a failure: an out-of-range number is still reported as accepted.
    EXPECT_TRUE(parse(real, *reversed, "12", true).ok);
    // The unclamped parse leaves the value alone.
    EXPECT_EQ(parse(real, *reversed, "12", false).value, 12.0);

    // Every class clamps its parsed value, below and above.
    struct Case {
        const char* converter;
        // lo and hi are plain values, while below and above are typed text in the converter's own
        // unit.
        double lo, hi;
        const char* below;
        const char* above;
    };
    // The texts lie just outside the plain bounds once converted. For time, "0.01" is 0.00001 s
    // and "6000" is 6 s. For ratio, "20:1" is the low one, with a slope of 0.05 against a bound of
    // 1/12.
    const Case cases[] = {
        {"freq", 20.0, 20000.0, "10", "30k"},
        {"bw", 0.01, 7.0, "0.001", "9"},
        {"time", 0.0001, 5.0, "0.01", "6000"},
        {"gain", std::pow(10.0, -48.0 / 20.0), std::pow(10.0, 48.0 / 20.0), "-60", "60"},
        {"ratio", 1.0 / 12.0, 12.0, "20:1", "1:20"},
        {"percent", 0.0, 1.0, "-5", "150"},
        {"pan", -1.0, 1.0, "L 150", "R150"},
        {"real", -3.0, 9.0, "-4", "10"},
        {"enum-oversampling", 0.0, 4.0, "-1", "7"},
    };
    for (const Case& k : cases) {
        const std::string path = std::string("shared::audio.paramcvt.") + k.converter;
        // Each row runs twice, the second time with its bounds swapped, and must give the same two
        // results.
        for (const auto& in : {info(path.c_str(), k.lo, k.hi), info(path.c_str(), k.hi, k.lo)}) {
            const CAudioParamConverter& c = cvt(k.converter);
            const test::Parsed low = parse(c, *in, k.below, true);
            const test::Parsed high = parse(c, *in, k.above, true);
            EXPECT_TRUE(low.ok && high.ok) << k.converter;
            EXPECT_EQ(low.value, k.lo) << k.converter;
            EXPECT_EQ(high.value, k.hi) << k.converter;
        }
    }
}

TEST_F(CAudioParamConverterTest, AFailedParseGivesTheMinimumOrTheClassFallback) {
    // An unclamped parse that fails gives a value set by the class, while a clamped one gives the
    // minimum of the range.
    struct Case {
        const char* converter;
        double lo, hi;
        double fallback; // of textToPlainUnclamped
        double failed;   // of textToPlain
    };
    // The gain row shows that the minimum is not just the clamped fallback: 1.0 lies inside 0.25
    // to 4 and would pass unchanged, yet 0.25 is expected. In the last two rows 0.6 rounds to 1,
    // which is in range, and 1.4 also rounds to 1, which is below the minimum and is pushed back
    // up to 1.4.
    const Case cases[] = {
        {"bw", 0.01, 7.0, 0.001, 0.01},
        {"gain", 0.25, 4.0, 1.0, 0.25},
        {"ratio", 1.0 / 12.0, 12.0, 0.5, 1.0 / 12.0},
        {"pan", -1.0, 1.0, -1.0, -1.0},
        {"freq", 20.0, 20000.0, 0.0, 20.0},
        {"time", 0.0001, 5.0, 0.0, 0.0001},
        {"percent", 0.2, 1.0, 0.0, 0.2},
        {"real", -3.0, 9.0, 0.0, -3.0},
        {"enum-oversampling", 0.0, 4.0, 0.0, 0.0},
        // The enumeration converter rounds the minimum to a whole number
        // and clamps that.
        {"enum-oversampling", 0.6, 4.0, 0.0, 1.0},
        {"enum-oversampling", 1.4, 4.0, 0.0, 1.4},
    };
    for (const Case& k : cases) {
        const std::string path = std::string("shared::audio.paramcvt.") + k.converter;
        const auto in = info(path.c_str(), k.lo, k.hi);
        const CAudioParamConverter& c = cvt(k.converter);
        // "x1" is no number, ratio, side or whole number, so the same text fails in each class of
        // the table.
        const test::Parsed unclamped = parse(c, *in, "x1", false);
        const test::Parsed clamped = parse(c, *in, "x1", true);
        EXPECT_FALSE(unclamped.ok || clamped.ok) << k.converter;
        EXPECT_EQ(unclamped.value, k.fallback) << k.converter;
        EXPECT_EQ(clamped.value, k.failed) << k.converter;
    }
    // The text converter accepts every text.
    const auto strings = info("shared::audio.paramcvt.text", 0.0, 8388608.0);
    for (bool clamped : {false, true}) {
        const test::Parsed p = parse(cvt("text"), *strings, "x1", clamped);
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(p.value, 0.0);
    }
}

TEST_F(CAudioParamConverterTest, TheLinearMappingDoesNotClampPositions) {
    // The positions and bounds have exact binary forms, which is why these mappings can be
    // compared without a tolerance.
    const auto in = info("shared::audio.paramcvt.real", 0.0, 10.0);
    // The parameter was made for "real", but the bounds come from the parameter passed in, so the
    // other linear converters can be asked about it as well.
    for (const char* name : {"real", "percent", "pan", "text"}) {
        const CAudioParamConverter& c = cvt(name);
        EXPECT_EQ(c.normToPlain(*in, 0, 1.5), 15.0) << name;
        EXPECT_EQ(c.normToPlain(*in, 0, -0.5), -5.0) << name;
        EXPECT_EQ(c.normToPlain(*in, 0, 0.25), 2.5) << name;
        EXPECT_EQ(c.plainToNorm(*in, 0, 15.0), 1.5) << name;
        EXPECT_EQ(c.plainToNorm(*in, 0, 2.5), 0.25) << name;
    }
    // Reversed bounds map the other way round.
    const auto reversed = info("shared::audio.paramcvt.real", 10.0, 2.0);
    // The formula is not changed for reversed bounds: 10 + 0.25 × (2 - 10) = 8.
    EXPECT_EQ(cvt("real").normToPlain(*reversed, 0, 0.25), 8.0);
    EXPECT_EQ(cvt("real").plainToNorm(*reversed, 0, 8.0), 0.25);
}

// The converter keeps no range of its own. It reads the bounds from the parameter and the
// component index on each call, so one object can be shared.
TEST_F(CAudioParamConverterTest, OneConverterAnswersEachComponentWithItsOwnRange) {
    const auto in = info({{"shared::audio.paramcvt.real", 0.0, 10.0}, {"shared::audio.paramcvt.real", -100.0, 100.0}});
    const auto other = info("shared::audio.paramcvt.real", 20.0, 30.0);
    const CAudioParamConverter& real = cvt("real");
    // Both components must hold the very same object, or the checks below would say nothing about
    // sharing.
    ASSERT_EQ(in->converter(0), &real);
    ASSERT_EQ(in->converter(1), &real);
    // The last argument is the component index. "50" is cut to 10 in the first component and fits
    // unchanged into the second, which runs from -100 to 100.
    EXPECT_EQ(parse(real, *in, "50", true, 0).value, 10.0);
    EXPECT_EQ(parse(real, *in, "50", true, 1).value, 50.0);
    EXPECT_EQ(parse(real, *other, "50", true).value, 30.0);
    // The same position gives 0 in the range from -100 to 100 and 25 in the range from 20 to 30.
    EXPECT_EQ(real.normToPlain(*in, 1, 0.5), 0.0);
    EXPECT_EQ(real.normToPlain(*other, 0, 0.5), 25.0);
}

TEST_F(CAudioParamConverterTest, ValuesThatAreNotFiniteNeverReachTheFormatting) {
    struct Case {
        const char* converter;
        double lo, hi;
    };
    // The list covers all ten converter classes, with the enumeration class present under two
    // names, so a new class should get a row here.
    const Case cases[] = {
        {"bw", 0.01, 7.0},    {"freq", 20.0, 20000.0},     {"time", 0.0001, 5.0},
        {"gain", 0.25, 4.0},  {"ratio", 1.0 / 12.0, 12.0}, {"percent", 0.0, 1.0},
        {"pan", -1.0, 1.0},   {"real", -3.0, 9.0},         {"enum-oversampling", 0.0, 4.0},
        {"enum", 0.0, 128.0}, {"text", 0.0, 8388608.0},
    };
    CAudioParamData data;
    data.addString("first");
    for (const Case& k : cases) {
        const std::string path = std::string("shared::audio.paramcvt.") + k.converter;
        const auto in = info(path.c_str(), k.lo, k.hi);
        const CAudioParamConverter& c = cvt(k.converter);
        // A position that is not finite maps to the minimum.
        for (double v : {kNaN, kInf, -kInf})
            EXPECT_EQ(c.normToPlain(*in, 0, v), k.lo) << k.converter << " " << v;
        // A value that is not finite shows as the minimum does.
        for (int32_t mode : {0, 1, 2}) {
            // The expected text comes from the same converter in the same mode. The test therefore
            // fixes that both texts agree, not what the minimum looks like.
            const std::string minimum = test::text(c.plainToText(*in, 0, k.lo, data, mode));
            // Positive infinity also shows as the minimum, not as the maximum that a plain clamp
            // would pick.
            for (double v : {kNaN, kInf, -kInf})
                EXPECT_EQ(test::text(c.plainToText(*in, 0, v, data, mode)), minimum) << k.converter << " " << v;
        }
    }
}

TEST_F(CAudioParamConverterTest, LabelAndIsDiscreteComeFromTheDocument) {
    struct Case {
        const char* path;
        const char* label;
        bool discrete;
    };
    // The label is free text from the document and takes no part in the scaling: "time-sec"
    // carries "ms" although its numbers are read as seconds. An entry without a label gives an
    // empty string. The last path begins with a slash and is looked up by cvt like the short
    // names.
    const Case cases[] = {
        {"gain", "dB", false},
        {"freq", "Hz", false},
        {"bw", "Oct", false},
        {"percent", "%", false},
        {"time", "ms", false},
        {"time-sec", "ms", false},
        {"pan", "", false},
        {"ratio2", "", false},
        {"real", "", false},
        {"text", "", true},
        {"enum", "", true},
        {"enum-filters-std", "", true},
        {"/audio.paramcvt-display", "", true},
    };
    for (const Case& k : cases) {
        const CAudioParamConverter& c = cvt(k.path);
        EXPECT_EQ(test::text(c.label()), k.label) << k.path;
        EXPECT_EQ(c.isDiscrete(), k.discrete) << k.path;
    }
    // "is-discrete" as a number, as the document may also write a boolean.
    CObject* made = nullptr;
    // "1" must count as true. The label is set as well, to show that both attributes of one
    // element are applied.
    EXPECT_EQ(build(root, {"n", "audio:cvt-real", {{"is-discrete", "1"}, {"label", "x"}}}, &made), Lines{});
    EXPECT_TRUE(dynamic_cast<CAudioParamConverter&>(*made).isDiscrete());
    EXPECT_EQ(test::text(dynamic_cast<CAudioParamConverter&>(*made).label()), "x");
}

TEST_F(CAudioParamConverterTest, StartUpInstallsTheTenConverterTags) {
    struct Case {
        const char* tag;
        // dynamic_cast needs its target class at compile time, so each row brings a small function
        // that tests for its own class.
        bool (*isClass)(CObject*);
    };
    const Case cases[] = {
        {"audio:cvt-bw", [](CObject* o) { return dynamic_cast<CAudioParamConverterBW*>(o) != nullptr; }},
        {"audio:cvt-enum", [](CObject* o) { return dynamic_cast<CAudioParamConverterEnum*>(o) != nullptr; }},
        {"audio:cvt-freq", [](CObject* o) { return dynamic_cast<CAudioParamConverterFreq*>(o) != nullptr; }},
        {"audio:cvt-gain", [](CObject* o) { return dynamic_cast<CAudioParamConverterGain*>(o) != nullptr; }},
        {"audio:cvt-pan", [](CObject* o) { return dynamic_cast<CAudioParamConverterPan*>(o) != nullptr; }},
        {"audio:cvt-percent", [](CObject* o) { return dynamic_cast<CAudioParamConverterPercent*>(o) != nullptr; }},
        {"audio:cvt-ratio", [](CObject* o) { return dynamic_cast<CAudioParamConverterRatio*>(o) != nullptr; }},
        {"audio:cvt-real", [](CObject* o) { return dynamic_cast<CAudioParamConverterReal*>(o) != nullptr; }},
        {"audio:cvt-text", [](CObject* o) { return dynamic_cast<CAudioParamConverterText*>(o) != nullptr; }},
        {"audio:cvt-time", [](CObject* o) { return dynamic_cast<CAudioParamConverterTime*>(o) != nullptr; }},
    };
    for (const Case& k : cases) {
        // The lookup gives the registered entry without making an object, so its class record can
        // be compared with that of the object made next.
        const CCreatorEntry* entry = creatorRegistry().find(k.tag);
        // The entry is dereferenced below, so a missing tag has to stop the test here.
        ASSERT_NE(entry, nullptr) << k.tag;
        CObject* made = creatorRegistry().create(k.tag);
        EXPECT_TRUE(k.isClass(made)) << k.tag;
        // The object must report the record it was registered with, since event and attribute
        // handlers are looked up through that record.
        EXPECT_EQ(made->classRecord(), entry->record) << k.tag;
        auto* converter = dynamic_cast<CAudioParamConverter*>(made);
        ASSERT_NE(converter, nullptr) << k.tag;
        // create applies no attributes from the document, so these are the defaults of a new
        // converter.
        EXPECT_TRUE(converter->label().isEmpty());
        EXPECT_FALSE(converter->isDiscrete());
        // This object was made directly by the registry and not built under root, so the test
        // deletes it itself.
        delete made;
        // Every record answers the inherited event; only the enumeration
        // converter handles "state-names".
        EXPECT_NE(entry->record->findEventHandler("release-child-bridged"), nullptr) << k.tag;
        // Comparing two truth values checks both directions: the enumeration converter must have
        // the handler and the other nine must not.
        EXPECT_EQ(entry->record->findAttrHandler("state-names") != nullptr, std::string(k.tag) == "audio:cvt-enum")
            << k.tag;
    }
}

} // namespace
} // namespace brm::c_audio_param_converter_test
