// The enumeration and text converters: state and short names from
// "state-names", state texts by rounded index, integer input, the rounded
// mapping, and the strings of data items.
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brm::c_audio_param_converter_enum_test {
namespace {

using test::ConverterTree;
using test::Lines;
using test::parse;

using CAudioParamConverterEnumTest = ConverterTree;
using Names = std::vector<std::string>;

// Full names, as info() takes them; the calls to cvt() pass just the part after "paramcvt.".
const char* const kOversampling = "shared::audio.paramcvt.enum-oversampling";
// The converter without states, used to see how bare indexes are shown.
const char* const kEnum = "shared::audio.paramcvt.enum";
const char* const kText = "shared::audio.paramcvt.text";

// Copies a list into plain strings so that a whole list can be compared at once; an empty list
// gives an empty vector. Names with wider characters need compare() on the CString instead.
Names namesOf(const CStringPtrArray& list) {
    Names out;
    for (int32_t i = 0; i < list.count(); ++i)
        out.push_back(test::text(*list[i]));
    return out;
}

TEST_F(CAudioParamConverterEnumTest, StateNamesAndShortNames) {
    struct Case {
        const char* converter;
        Names names;
        Names shortNames;
    };
    // Where no short name is given, the state name is cut to 7 characters: "-225/0.25" becomes
    // "-225/0." and "Peaking", exactly 7 long, stays whole. "Lo-shlf" and "BPass" are not such
    // cuts, since cutting would give "Lo-shel" and "Bandpas"; they come from the converter's own
    // text.
    const Case cases[] = {
        {"enum-filters-std",
         {"Off", "Peaking", "Lo-shelf", "Hi-shelf", "Lo-pass", "Hi-pass"},
         {"Off", "Peaking", "Lo-shlf", "Hi-shlf", "Lo-pass", "Hi-pass"}},
        {"/audio.paramcvt-filter", {"Off", "Bandpass"}, {"Off", "BPass"}},
        {"enum-leveler-mode", {"Maximum", "Minimum"}, {"Maximum", "Minimum"}},
        {"enum-filters-hbf-soft",
         {"-225/0.25", "-171/0.25", "-116/0.25", "-62/0.25"},
         {"-225/0.", "-171/0.", "-116/0.", "-62/0.2"}},
        {"/audio.paramcvt-gainrange",
         {"3 dB", "4 dB", "6 dB", "9 dB", "12 dB", "18 dB"},
         {"3 dB", "4 dB", "6 dB", "9 dB", "12 dB", "18 dB"}},
        // The converter whose document text is empty never gets the
        // attribute and has no states.
        {"enum", {}, {}},
    };
    for (const Case& k : cases) {
        const auto& e = cvt<CAudioParamConverterEnum>(k.converter);
        EXPECT_EQ(namesOf(e.stateNames()), k.names) << k.converter;
        EXPECT_EQ(namesOf(e.shortNames()), k.shortNames) << k.converter;
    }
    EXPECT_EQ(namesOf(cvt<CAudioParamConverterEnum>("enum-filters-hbf-steep5").shortNames())[0], "-212/0.");
}

// Sets new texts on a live converter and expects both lists to follow at once, with no further
// call in between.
TEST_F(CAudioParamConverterEnumTest, SettingStateNamesRebuildsBothLists) {
    struct Case {
        const char* text;
        Names names;
        Names shortNames;
    };
    // Semicolons part the states and empty pieces are skipped. Within a state a bar parts the name
    // from the short name: "A|B|C" keeps A and B and drops C, and a run of bars counts as one. A
    // leading bar parts nothing, so "|x" is a name as it stands. The cut at 7 characters also
    // applies to a given short name ("Short n") and keeps a trailing blank ("Twelve ").
    const Case cases[] = {
        {";Off;;On;", {"Off", "On"}, {"Off", "On"}},
        {"A|B|C", {"A"}, {"B"}},
        {"Long name|||Short name", {"Long name"}, {"Short n"}},
        {"|x", {"|x"}, {"|x"}},
        {"Twelve chars", {"Twelve chars"}, {"Twelve "}},
        {"", {}, {}},
        {";;", {}, {}},
    };
    // The same converter serves all cases, so each also shows that the earlier names are gone: the
    // empty text follows "Twelve chars" and must leave both lists empty.
    auto& e = cvt<CAudioParamConverterEnum>("enum-enable");
    for (const Case& k : cases) {
        EXPECT_EQ(test::takeLines(e.setAttr("state-names", k.text, true)), Lines{});
        EXPECT_EQ(namesOf(e.stateNames()), k.names) << "'" << k.text << "'";
        EXPECT_EQ(namesOf(e.shortNames()), k.shortNames) << "'" << k.text << "'";
    }
    // A state name outside 8-bit characters keeps its units.
    CString wide = test::wideString({u'\u00B0', u'\u2190', u'|', u'x'});
    // The text goes in as a CString, because U+2190 does not fit into an 8-bit character.
    EXPECT_EQ(test::takeLines(e.setAttrLiteral("state-names", wide, true)), Lines{});
    // Stops the test before element 0 is read from a list that might be empty.
    ASSERT_EQ(e.stateNames().count(), 1);
    // Zero means equal. The comparison is between wide strings, so a unit lost or narrowed on the
    // way would show.
    EXPECT_EQ(e.stateNames()[0]->compare(test::wideString({u'\u00B0', u'\u2190'})), 0);
    EXPECT_EQ(test::text(*e.shortNames()[0]), "x");
}

TEST_F(CAudioParamConverterEnumTest, StatesShowByRoundedIndex) {
    struct Case {
        const char* converter;
        double lo, hi;
        double value;
        const char* text; // modes 0 and 1
        const char* host; // mode 2
    };
    // Far beyond int32_t, where a plain cast from double is undefined in C++, so the index has to
    // be limited before it is converted.
    const double huge = 1e300;
    // The index is the rounded value less the rounded minimum, with halves going away from zero:
    // 2.5 gives 3 and shows 4x, while -0.5 gives -1 and falls outside. An index without a state
    // shows "Reserve", on either side. With a minimum of 0.6, which rounds to 1, the value 1.0 is
    // index 0 and shows Auto.
    const Case cases[] = {
        {kOversampling, 0, 4, 1.0, "1x", "1x"},
        {kOversampling, 0, 4, 2.4, "2x", "2x"},
        {kOversampling, 0, 4, 2.5, "4x", "4x"},
        {kOversampling, 0, 4, 0.0, "Auto", "Auto"},
        {kOversampling, 0, 4, -0.4, "Auto", "Auto"},
        {kOversampling, 0, 4, 5.0, "Reserve", "Reserve"},
        {kOversampling, 0, 4, -1.0, "Reserve", "Reserve"},
        {kOversampling, 0, 4, -0.5, "Reserve", "Reserve"},
        {kOversampling, 0, 4, huge, "Reserve", "Reserve"},
        {kOversampling, 0, 4, -huge, "Reserve", "Reserve"},
        // The index counts from the rounded minimum.
        {kOversampling, 1, 5, 1.0, "Auto", "Auto"},
        {kOversampling, 0.6, 5, 1.0, "Auto", "Auto"},
        {"shared::audio.paramcvt.enum-leveler-mode", 0, 1, 0.0, "Maximum", "Maximum"},
        {"shared::audio.paramcvt.enum-filters-hbf-steep5", 0, 6, 1.0, "-186/0.05", "-186/0."},
        {"shared::audio.paramcvt.enum-filters-std", 0, 5, 2.0, "Lo-shelf", "Lo-shlf"},
        {"/audio.paramcvt-filter", 0, 1, 1.0, "Bandpass", "BPass"},
        // Without states: the index in decimal, saturated.
        {kEnum, 0, 128, 3.0, "3", "3"},
        {kEnum, 0, 128, -1.0, "-1", "-1"},
        {kEnum, 2, 128, 3.0, "1", "1"},
        {kEnum, 0, 128, huge, "2147483647", "2147483647"},
        {kEnum, 0, 128, -huge, "-2147483648", "-2147483648"},
    };
    for (const Case& k : cases) {
        const auto in = info(k.converter, k.lo, k.hi);
        // The converter is fetched through the info, so value range and converter belong together
        // in each case.
        const CAudioParamConverter& e = *in->converter(0);
        EXPECT_EQ(show(e, *in, k.value, 0), k.text) << k.converter << " " << k.value;
        EXPECT_EQ(show(e, *in, k.value, 1), k.text) << k.converter << " " << k.value;
        EXPECT_EQ(show(e, *in, k.value, 2), k.host) << k.converter << " " << k.value;
    }
}

TEST_F(CAudioParamConverterEnumTest, TypedTextIsAnInteger) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // Hexadecimal may start with 0x, 0X, # or $, and a minus goes before the prefix: "-0x10" is
    // -16. A prefix or sign without digits, a plus, a leading blank and a fraction are refused,
    // and a refusal gives the value 0.
    const Case cases[] = {
        {"3", true, 3.0},   {"0x1F", true, 31.0}, {"0X1f", true, 31.0},   {"#10", true, 16.0}, {"$ff", true, 255.0},
        {"-2", true, -2.0}, {"0", true, 0.0},     {"-0x10", true, -16.0}, {"", false, 0.0},    {"-", false, 0.0},
        {"0x", false, 0.0}, {"1.5", false, 0.0},  {"On", false, 0.0},     {" 3", false, 0.0},  {"+3", false, 0.0},
    };
    const auto in = info(kOversampling, 0.0, 4.0);
    const CAudioParamConverter& e = cvt("enum-oversampling");
    for (const Case& k : cases) {
        // Unclamped, so "0x1F" yields 31 although the range ends at 4.
        const test::Parsed p = parse(e, *in, k.text, false);
        EXPECT_EQ(p.ok, k.ok) << "'" << k.text << "'";
        EXPECT_EQ(p.value, k.value) << "'" << k.text << "'";
    }
    EXPECT_EQ(parse(e, *in, "3", true).value, 3.0);
    // Clamped to the range 0 to 4: 31 comes down to 4, and on the next line -2 comes up to 0.
    EXPECT_EQ(parse(e, *in, "0x1F", true).value, 4.0);
    EXPECT_EQ(parse(e, *in, "-2", true).value, 0.0);
    // State names are no input.
    const test::Parsed on = parse(cvt("enum-enable"), *in, "On", true);
    // Clamping does not turn a refusal into a success; the 0 below is the value of a failed parse
    // and not the state Off.
    EXPECT_FALSE(on.ok);
    EXPECT_EQ(on.value, 0.0);
}

TEST_F(CAudioParamConverterEnumTest, PositionsRoundToWholeStates) {
    const auto in = defined(kOversampling, "0", "4");
    const CAudioParamConverter& e = cvt("enum-oversampling");
    // With a range of 0 to 4 the position is multiplied by 4 and rounded: 0.3 gives 1.2 and so 1,
    // 0.375 gives 1.5 and so 2, and 0.374 gives 1.496 and so 1.
    EXPECT_EQ(e.normToPlain(*in, 0, 0.3), 1.0);
    EXPECT_EQ(e.normToPlain(*in, 0, 0.375), 2.0);
    EXPECT_EQ(e.normToPlain(*in, 0, 0.374), 1.0);
    EXPECT_EQ(e.normToPlain(*in, 0, 1.0), 4.0);
    // A position above 1 is not clamped: 1.2 gives 4.8, which rounds to 5, past the maximum.
    EXPECT_EQ(e.normToPlain(*in, 0, 1.2), 5.0);
    // Negative halves round away from zero too.
    const auto below = info(kOversampling, -4.0, 0.0);
    // -4 + 0.625 * 4 is -1.5, which must become -2 and not -1.
    EXPECT_EQ(e.normToPlain(*below, 0, 0.625), -2.0);
    // The way back stays linear.
    EXPECT_EQ(e.plainToNorm(*in, 0, 2.0), 0.5);
    // 1.5 lies between two states, yet its position is exactly 1.5 / 4. Going back through
    // normToPlain would give 2, so the two directions are not inverses for such values.
    EXPECT_EQ(e.plainToNorm(*in, 0, 1.5), 0.375);
}

// Here the value is the number of an item in the parameter data, and the text shown is that item's
// string.
TEST_F(CAudioParamConverterEnumTest, TextValuesNameDataItems) {
    CAudioParamData data;
    const int32_t first = data.addString("In 1");
    const int32_t second = data.addString("In 2");
    const int32_t third = data.addString("Side chain");
    // An item with a number but no string, for the case that a valid number still has nothing to
    // show.
    const int32_t raw = data.addEmptyRaw();
    // Items are numbered from 1 in the order they are added. The cases with literal values depend
    // on it: 2.6 has to round to the third item.
    ASSERT_EQ(third, 3);
    const auto in = info(kText, 0.0, 8388608.0);
    const CAudioParamConverter& t = cvt("text");
    struct Case {
        double value;
        const char* text;
    };
    // Values round to the nearest item, so 1.49 is still item 1. Zero, negative numbers, numbers
    // past the last item and values too large for an index all give an empty text.
    const Case cases[] = {
        {double(first), "In 1"},
        {double(second), "In 2"},
        {2.6, "Side chain"},
        {1.49, "In 1"},
        {double(raw), ""},
        {99.0, ""},
        {0.0, ""},
        {-1.0, ""},
        {1e300, ""},
    };
    for (const Case& k : cases) {
        for (int32_t mode : {0, 1, 2})
            EXPECT_EQ(test::text(t.plainToText(*in, 0, k.value, data, mode)), k.text) << k.value << " " << mode;
    }
    // Typed text cannot pick an item: anything is accepted and gives 0, which names none. Even "3"
    // does, although item 3 exists.
    for (const char* typed : {"", "anything", "3"}) {
        for (bool clamped : {false, true}) {
            const test::Parsed p = parse(t, *in, typed, clamped);
            EXPECT_TRUE(p.ok);
            EXPECT_EQ(p.value, 0.0);
        }
    }
    // The mapping is linear over 0 to 8388608. Both numbers are powers of two, so half of the
    // range is exact and can be compared without a tolerance.
    EXPECT_EQ(t.normToPlain(*in, 0, 0.5), 4194304.0);
    EXPECT_EQ(t.plainToNorm(*in, 0, 4194304.0), 0.5);
}

} // namespace
} // namespace brm::c_audio_param_converter_enum_test
