// Parameter information: converter names, bounds and default values parsed
// as a definition does, the data set against hand-built bytes, renumbered
// item ids, deep copies, and data sets that no writer produces.
#include "Audio/Params/CAudioParamInfo.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "../ParamTestSupport.h"

#include <gtest/gtest.h>

namespace brm::c_audio_param_info_test {
namespace {

using test::Bytes;
using test::loadLines;
using test::loadLinesUnsized;
using test::savedBytes;
using test::takeLines;
using test::text;

using Groups = std::vector<std::vector<double>>;
using Lines = std::vector<std::string>;

// Paths below the shared root. The converters they resolve to read the same text differently:
// "500" becomes 500 through kFreq but 0.5 through kTime. kFreq and kGain both have 27 characters,
// which the byte counts expected further down depend on.
const char* const kFreq = "shared::audio.paramcvt.freq";
const char* const kGain = "shared::audio.paramcvt.gain";
const char* const kTime = "shared::audio.paramcvt.time";

// Copies the groups into plain vectors, so that one comparison covers the number of groups, their
// lengths and their values. For string and raw parameters the values are item ids, so {1, 2, 3}
// names three data items. A group without values stays as an empty vector.
Groups groupsOf(const CAudioParamInfo& info) {
    Groups out;
    for (int32_t g = 0; g < info.groupCount(); ++g) {
        const CAudioParamInfo::Group& group = info.group(g);
        out.emplace_back(group.begin(), group.end());
    }
    return out;
}

// Lists the names as stored, not as resolved, so an equal result says nothing about the
// converters; tests check converter() for those.
std::vector<std::string> namesOf(const CAudioParamInfo& info) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < info.converterNames().count(); ++i)
        out.push_back(text(*info.converterNames()[i]));
    return out;
}

// An information of that shape whose converter names are resolved.
void shape(CAudioParamInfo& info, int32_t elementSize, int32_t dataType, std::vector<const char*> names) {
    // Size and type go in before the names are parsed, because parseConverterNames() compares the
    // number of converters with the element size. Fewer converters than components fail; more are
    // accepted.
    info.setElementSize(elementSize);
    info.setDataType(dataType);
    for (const char* name : names)
        info.converterNames().add(name);
    // ASSERT_EQ needs a function returning void, and on failure it leaves only this helper: the
    // calling test continues with a partly prepared information.
    ASSERT_EQ(takeLines(info.parseConverterNames()), Lines{});
}

// The header fields of a version-1 data set, all flags 0, names "v", "p",
// "r" and revision 0.
Bytes header(uint32_t elementSize, uint32_t dataType) {
    // Version, five flag words, three length-prefixed strings and five shape words, the last being
    // the revision: 4 + 20 + 15 + 20 = 59 bytes. The caller appends one component (converter name,
    // minimum, maximum) per element, then the group count. For string and raw types the item set
    // follows that count, ahead of the groups.
    return Bytes()
        .u32(1)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0)
        .u32(0)
        .str("v")
        .str("p")
        .str("r")
        .u32(elementSize)
        .u32(dataType)
        .u32(0)
        .u32(0)
        .u32(0);
}

// The base fixture supplies the tree that names are resolved against, and the pointers freq, gain,
// time and shared that the tests compare with.
class CAudioParamInfoTest : public test::ParamTree {};

// Drives parseDefValues() from a table. A semicolon starts a new group, a comma a new element, and
// one space separates the components of an element. A failure yields a message and a source trail,
// and both are compared.
TEST_F(CAudioParamInfoTest, DefaultValuesParseIntoGroupsOrFail) {
    // An empty `error` marks a case that must succeed; `groups` and `items` are not looked at
    // otherwise.
    struct Case {
        int32_t elementSize;
        int32_t dataType;
        const char* text;
        Groups groups;                  // on success
        std::vector<std::string> items; // string items 1, 2 ... on success
        Lines error;                    // on failure
    };
    const Lines parseError = {"Default values parsing error."};
    // Builds the trail line that follows a message. Its number tells apart failures that share one
    // text: the general parsing error below occurs with 121, 126 and 131.
    auto at = [](int line) { return "Sources/Audio/CAudioParamInfo( " + std::to_string(line) + " )"; };
    // Positions in the messages count from 0 and mark where the incomplete element ends: "20
    // -12,20000" has 12 characters, so its second element stops at 12, while "1,2 3" stops at the
    // comma, position 1. One component too many, as in "20 -12 5", gives the general error
    // instead. A space only separates where an element has several components: "a b" stays one
    // string, and "1 2" with element size 1 fails like the unreadable number "3dB".
    const std::vector<Case> cases = {
        {2, 0, "20 -12,20000 -12", {{20, -12, 20000, -12}}, {}, {}},
        {1, 0, "1;1;1;1;1;1;1;1", Groups(8, {1.0}), {}, {}},
        {1, 0, "1,2,0,0,0,0,0,0", {{1, 2, 0, 0, 0, 0, 0, 0}}, {}, {}},
        {2, 0, "1 2;3.5 -4", {{1, 2}, {3.5, -4}}, {}, {}},
        {1, 1, "L,R,IN3,IN4", {{1, 2, 3, 4}}, {"L", "R", "IN3", "IN4"}, {}},
        {1, 1, "a b", {{1}}, {"a b"}, {}},
        {1, 1, "x;y", {{1}, {2}}, {"x", "y"}, {}},
        {2, 0, "20 -12,20000", {}, {}, {"Not enough default elements at pos 12.", at(148)}},
        {2, 0, "1,2 3", {}, {}, {"Not enough default elements at pos 1.", at(148)}},
        {2, 0, "20 -12 5", {}, {}, {parseError[0], at(126)}},
        {1, 0, "", {}, {}, {parseError[0], at(121)}},
        {1, 0, "1,,2", {}, {}, {parseError[0], at(121)}},
        {1, 0, "1;", {}, {}, {parseError[0], at(121)}},
        {1, 0, ";1", {}, {}, {parseError[0], at(121)}},
        {2, 0, "1  2", {}, {}, {parseError[0], at(121)}},
        {1, 0, "1 2", {}, {}, {parseError[0], at(131)}},
        {2, 0, "20 3dB", {}, {}, {parseError[0], at(131)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CAudioParamInfo info;
        // Two converters are given even where the element size is 1, which also shows that surplus
        // names do no harm.
        shape(info, c.elementSize, c.dataType, {kFreq, kGain});
        const Lines lines = takeLines(info.parseDefValues(c.text));
        EXPECT_EQ(lines, c.error);
        // The table holds no expectation for the values left behind by a failed parse, so failing
        // cases end here.
        if (!c.error.empty())
            continue;
        EXPECT_EQ(groupsOf(info), c.groups);
        // Numeric cases list no items and therefore require an empty item set; string cases
        // require exactly one item per value.
        EXPECT_EQ(info.data().count(), int32_t(c.items.size()));
        // Item ids start at 1 and follow the order of the text, hence i + 1 for the zero-based
        // index.
        for (size_t i = 0; i < c.items.size(); ++i)
            EXPECT_EQ(text(info.data().getString(int32_t(i + 1))), c.items[i]);
    }

    // Raw values become empty raw items; their texts are not used.
    CAudioParamInfo raw;
    // Data type 2 also takes one id per element, so two texts give the group {1, 2}.
    shape(raw, 1, 2, {kFreq});
    ASSERT_EQ(takeLines(raw.parseDefValues("abc,def")), Lines{});
    EXPECT_EQ(groupsOf(raw), (Groups{{1, 2}}));
    // Asserted rather than expected, because the next line dereferences the pointer.
    ASSERT_NE(raw.data().findItem(2), nullptr);
    EXPECT_EQ(raw.data().findItem(2)->getType(), CAudioParamDataItem::kTypeRaw);

    // Each component is read by its own converter (time: the text in ms).
    CAudioParamInfo mixed;
    // Giving both components the same text makes a swapped or shared converter visible: 500 must
    // stay 500 for the frequency and become 0.5 for the time.
    shape(mixed, 2, 0, {kFreq, kTime});
    ASSERT_EQ(takeLines(mixed.parseDefValues("500 500")), Lines{});
    EXPECT_EQ(groupsOf(mixed), (Groups{{500, 0.5}}));
}

// Drives convertMinMaxValues() from a table. Numeric types read one number per component from each
// text; string and raw types ignore the texts and take 0 to 8388608 for each component.
TEST_F(CAudioParamInfoTest, BoundsComeFromTheTextsOrTheDataRange) {
    // `minimum` and `maximum` hold one value per component, and both stay empty where `error` is
    // filled.
    struct Case {
        int32_t dataType;
        const char* minText;
        const char* maxText;
        std::vector<double> minimum, maximum; // on success
        Lines error;
    };
    // Unlike default values, bounds may have leading, trailing and repeated spaces, and numbers
    // beyond the element size are dropped: " 1 2 3" gives {1, 2}. Too few numbers are reported
    // with the count found. Equal bounds are refused because they leave no range to map onto; the
    // message counts components from 0, so "20 5" against "20000 5" fails in element 1. In the
    // last case "7,0" reads as 7, equal to the minimum of element 0.
    const std::vector<Case> cases = {
        {0, "20  -66 ", "20000 6", {20, -66}, {20000, 6}, {}},
        {0, " 1 2 3", "4 5 6", {1, 2}, {4, 5}, {}},
        {1, "garbage", "", {0, 0}, {8388608, 8388608}, {}},
        {2, "", "1 2 3", {0, 0}, {8388608, 8388608}, {}},
        {0,
         "20",
         "20000 6",
         {},
         {},
         {"Not enough minimum values defined 1 (should be 2).", "Sources/Audio/CAudioParamInfo( 71 )"}},
        {0,
         "20 -66",
         "   ",
         {},
         {},
         {"Not enough maximum values defined 0 (should be 2).", "Sources/Audio/CAudioParamInfo( 82 )"}},
        {0,
         "20 5",
         "20000 5",
         {},
         {},
         {"Zero default min-max values difference detected in element 1.", "Sources/Audio/CAudioParamInfo( 90 )"}},
        {0,
         "7 0",
         "7,0 1",
         {},
         {},
         {"Zero default min-max values difference detected in element 0.", "Sources/Audio/CAudioParamInfo( 90 )"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.minText) + " / " + c.maxText);
        CAudioParamInfo info;
        // String and raw parameters have element size 1; the bounds still
        // follow the element size given.
        shape(info, 2, c.dataType, {kFreq, kGain});
        EXPECT_EQ(takeLines(info.convertMinMaxValues(c.minText, c.maxText)), c.error);
        if (!c.error.empty())
            continue;
        // Comparing whole vectors also fixes their length, which must equal the element size even
        // if the texts held more numbers.
        EXPECT_EQ(std::vector<double>(info.minValues().begin(), info.minValues().end()), c.minimum);
        EXPECT_EQ(std::vector<double>(info.maxValues().begin(), info.maxValues().end()), c.maximum);
    }

    // The converter of each component reads its texts.
    CAudioParamInfo timed;
    // The time converter comes first here, so its scaling must show in component 0: "1" becomes
    // 0.001 and "1000" becomes 1.0, while "20" in component 1 is left unscaled.
    shape(timed, 2, 0, {kTime, kFreq});
    ASSERT_EQ(takeLines(timed.convertMinMaxValues("1 20", "1000 20000")), Lines{});
    EXPECT_EQ(timed.minValue(0), 0.001);
    EXPECT_EQ(timed.maxValue(0), 1.0);
    EXPECT_EQ(timed.minValue(1), 20.0);
    // Outside the lists: 0.
    EXPECT_EQ(timed.minValue(2), 0.0);
    // A negative index is covered as well as one past the end.
    EXPECT_EQ(timed.maxValue(-1), 0.0);
}

// Resolves names through parseConverterNames(). A name that leads to no converter and a list that
// is too short are separate failures with their own messages and trail numbers.
TEST_F(CAudioParamInfoTest, ConverterNamesMustNameConverters) {
    struct Case {
        std::vector<const char*> names;
        int32_t elementSize;
        Lines error;
    };
    // The message quotes the name as it was given, prefix included. "/audio.paramcvt" is a leading
    // part of the valid paths and is refused too, so reaching an object on the way to the
    // converters is not enough.
    const std::vector<Case> cases = {
        {{kFreq, ""}, 2, {"Audio parameter converter '' not found.", "Sources/Audio/CAudioParamInfo( 40 )"}},
        {{"shared::audio.paramcvt.none"},
         1,
         {"Audio parameter converter 'shared::audio.paramcvt.none' not found.", "Sources/Audio/CAudioParamInfo( 40 )"}},
        {{"shared::audio.paramcvt.plain"},
         1,
         {"Audio parameter converter 'shared::audio.paramcvt.plain' not found.",
          "Sources/Audio/CAudioParamInfo( 40 )"}},
        {{kFreq}, 2, {"Not enough converters defined 1 (should be 2).", "Sources/Audio/CAudioParamInfo( 47 )"}},
        {{"/audio.paramcvt"},
         1,
         {"Audio parameter converter '/audio.paramcvt' not found.", "Sources/Audio/CAudioParamInfo( 40 )"}},
    };
    for (const Case& c : cases) {
        CAudioParamInfo info;
        info.setElementSize(c.elementSize);
        for (const char* name : c.names)
            info.converterNames().add(name);
        EXPECT_EQ(takeLines(info.parseConverterNames()), c.error);
    }

    // Paths start at the shared root, with or without "shared::" or "/".
    CAudioParamInfo info;
    // Three components, one for each accepted spelling of a path.
    info.setElementSize(3);
    info.converterNames().add(kGain);
    info.converterNames().add("/audio.paramcvt.freq");
    info.converterNames().add("audio.paramcvt.time");
    ASSERT_EQ(takeLines(info.parseConverterNames()), Lines{});
    // Converters are stored in the order of the names, so component i uses name i. Starting with
    // gain keeps this apart from a fixed order such as frequency first.
    EXPECT_EQ(info.converter(0), gain);
    EXPECT_EQ(info.converter(1), freq);
    EXPECT_EQ(info.converter(2), time);
    // An index past the last converter gives a null pointer, which callers have to expect.
    EXPECT_EQ(info.converter(3), nullptr);

    // Without the shared tree nothing resolves.
    CObject::setSharedRoot(nullptr);
    CAudioParamInfo lost;
    lost.converterNames().add(kFreq);
    // Compares the message alone; the trail behind it is covered by the table above.
    EXPECT_EQ(takeLines(lost.parseConverterNames()).front(),
              "Audio parameter converter 'shared::audio.paramcvt.freq' not found.");
    // The root is set through a static call and does not belong to `lost`. Left null, names
    // resolved afterwards would fail in the same way until a root is set again.
    CObject::setSharedRoot(shared);
}

TEST_F(CAudioParamInfoTest, ConvertersOnlyRunWhenPresent) {
    // Bounds and float defaults need a converter per component.
    CAudioParamInfo info;
    // No names are added or parsed, so the information has no converters although it expects two.
    info.setElementSize(2);
    // Both texts hold enough numbers for two components, which leaves the missing converters as
    // the cause of the failure. The two functions report the same message, and the trail numbers
    // 64 and 128 tell them apart.
    EXPECT_EQ(takeLines(info.convertMinMaxValues("1 2", "3 4")),
              (Lines{"Not enough converters defined 0 (should be 2).", "Sources/Audio/CAudioParamInfo( 64 )"}));
    EXPECT_EQ(takeLines(info.parseDefValues("1 2")),
              (Lines{"Not enough converters defined 0 (should be 2).", "Sources/Audio/CAudioParamInfo( 128 )"}));
}

// The numeric example: two components converted by the frequency and gain
// converters, one group of two elements.
void makeFreqGain(CAudioParamInfo& info) {
    // The order matters: bounds and numeric defaults are read by the converters, so these have to
    // be resolved first.
    shape(info, 2, 0, {kFreq, kGain});
    ASSERT_EQ(takeLines(info.convertMinMaxValues("20 -66", "20000 6")), Lines{});
    ASSERT_EQ(takeLines(info.parseDefValues("20 -12,20000 -12")), Lines{});
    // The values from here on mirror freqGainBytes(); a change in one place needs the same change
    // in the other. setSet(true) is essential, since an information that is not set saves as four
    // zero bytes.
    info.setGlobal(true);
    info.setDiscrete(true);
    info.setSingleElement(true);
    info.setVisualName("Low Band");
    info.setParamName("band-low");
    info.setRegistryName("plugin.registry");
    info.setRevision(3);
    info.setSet(true);
}

// The expected data set, written by hand so that a mistake shared by writer and reader still
// shows. It is 221 bytes long: 87 for version, flags, names and shape, 47 for each component, 4
// for the group count, and 36 for the group. The 4 in front of the group's doubles counts values,
// not elements. Tests that damage the bytes take a copy, because the static is shared.
const std::vector<uint8_t>& freqGainBytes() {
    static const std::vector<uint8_t> bytes = Bytes()
                                                  .u32(1)
                                                  .u32(1)
                                                  .u32(0)
                                                  .u32(0)
                                                  .u32(1)
                                                  .u32(0)
                                                  .str("Low Band")
                                                  .str("band-low")
                                                  .str("plugin.registry")
                                                  .u32(2)
                                                  .u32(0)
                                                  .u32(0)
                                                  .u32(1)
                                                  .u32(3)
                                                  .str(kFreq)
                                                  .f64(20)
                                                  .f64(20000)
                                                  .str(kGain)
                                                  .f64(-66)
                                                  .f64(6)
                                                  .u32(1)
                                                  .u32(4)
                                                  .f64(20)
                                                  .f64(-12)
                                                  .f64(20000)
                                                  .f64(-12)
                                                  .b;
    return bytes;
}

TEST_F(CAudioParamInfoTest, NumericDataSetMatchesItsBytesAndLoadsBack) {
    CAudioParamInfo info;
    makeFreqGain(info);
    // Stops the test on a mismatch, since what follows loads these bytes as if the writer had made
    // them.
    ASSERT_EQ(savedBytes(info), freqGainBytes());

    CAudioParamInfo back;
    // Puts in a name that loading must overwrite.
    back.setVisualName("replaced");
    ASSERT_EQ(loadLines(back, freqGainBytes()), Lines{});
    EXPECT_TRUE(back.isSet());
    EXPECT_EQ(back.format(), info.format());
    EXPECT_EQ(back.revision(), 3u);
    EXPECT_TRUE(back.isGlobal());
    EXPECT_FALSE(back.isStorable());
    EXPECT_FALSE(back.isPersistent());
    EXPECT_TRUE(back.isDiscrete());
    EXPECT_FALSE(back.isUndoDisabled());
    EXPECT_EQ(text(back.visualName()), "Low Band");
    EXPECT_EQ(text(back.paramName()), "band-low");
    EXPECT_EQ(text(back.registryName()), "plugin.registry");
    EXPECT_EQ(namesOf(back), (std::vector<std::string>{kFreq, kGain}));
    // parseConverterNames() was not called on `back`: loading resolves the names itself.
    EXPECT_EQ(back.converter(0), freq);
    EXPECT_EQ(back.converter(1), gain);
    EXPECT_EQ(back.converterCount(), 2);
    EXPECT_EQ(back.minValue(1), -66.0);
    EXPECT_EQ(back.maxValue(0), 20000.0);
    EXPECT_EQ(groupsOf(back), (Groups{{20, -12, 20000, -12}}));
    // Saving what was loaded must give the same bytes, which also covers fields that have no check
    // of their own above.
    EXPECT_EQ(savedBytes(back), freqGainBytes());

    // Any non-zero flag word reads as true; the writer emits 1.
    std::vector<uint8_t> loose = freqGainBytes();
    // Bytes 0 to 3 are the version and 4 to 7 the global flag, so byte 8 is the low byte of the
    // storable word. With 0x80 the word is 128, which is neither 0 nor 1.
    loose[8] = 0x80; // storable
    ASSERT_EQ(loadLines(back, loose), Lines{});
    EXPECT_TRUE(back.isStorable());
    // The flag is kept as a truth value, so the 128 that was read is not written back.
    EXPECT_EQ(savedBytes(back)[8], 1);
}

TEST_F(CAudioParamInfoTest, StringDataSetRenumbersItsItems) {
    CAudioParamInfo info;
    // With data type 1 the values are ids into the item set, and the data set stores them as
    // 32-bit words instead of doubles.
    shape(info, 1, 1, {kFreq});
    ASSERT_EQ(takeLines(info.convertMinMaxValues("", "")), Lines{});
    ASSERT_EQ(takeLines(info.parseDefValues("L,R,IN3")), Lines{});
    info.setSet(true);
    // After the group count 1 comes the item set: its count 3, then id, type 1 and text for each
    // item. The group follows with its value count 3 and the ids 1, 2, 3.
    const std::vector<uint8_t> bytes = Bytes()
                                           .append(header(1, 1))
                                           .str(kFreq)
                                           .f64(0)
                                           .f64(8388608)
                                           .u32(1)
                                           .u32(3)
                                           .u32(1)
                                           .u32(1)
                                           .str("L")
                                           .u32(2)
                                           .u32(1)
                                           .str("R")
                                           .u32(3)
                                           .u32(1)
                                           .str("IN3")
                                           .u32(3)
                                           .u32(1)
                                           .u32(2)
                                           .u32(3)
                                           .b;
    // These names match the ones header() writes and have to be in place before the save below.
    info.setVisualName("v");
    info.setParamName("p");
    info.setRegistryName("r");
    ASSERT_EQ(savedBytes(info), bytes);

    CAudioParamInfo back;
    ASSERT_EQ(loadLines(back, bytes), Lines{});
    EXPECT_TRUE(back.isSet());
    EXPECT_EQ(groupsOf(back), (Groups{{1, 2, 3}}));
    EXPECT_EQ(text(back.data().getString(1)), "L");
    EXPECT_EQ(text(back.data().getString(2)), "R");
    EXPECT_EQ(text(back.data().getString(3)), "IN3");
    EXPECT_EQ(savedBytes(back), bytes);

    // The reader numbers items in value order, one per value: ids 9, 5, 9
    // become three items 1, 2, 3.
    const std::vector<uint8_t> gappy = Bytes()
                                           .append(header(1, 1))
                                           .str(kFreq)
                                           .f64(0)
                                           .f64(8388608)
                                           .u32(2)
                                           .u32(2)
                                           .u32(5)
                                           .u32(1)
                                           .str("five")
                                           .u32(9)
                                           .u32(1)
                                           .str("nine")
                                           .u32(3)
                                           .u32(9)
                                           .u32(5)
                                           .u32(9)
                                           .u32(0)
                                           .b;
    // `back` still holds L, R and IN3 from the previous load, so this also shows that a load
    // replaces old items instead of adding to them.
    ASSERT_EQ(loadLines(back, gappy), Lines{});
    // Value 9 becomes id 1, value 5 id 2 and the second 9 id 3, so "nine" is stored twice. The
    // group with value count 0 is kept as an empty group.
    EXPECT_EQ(groupsOf(back), (Groups{{1, 2, 3}, {}}));
    EXPECT_EQ(back.data().count(), 3);
    EXPECT_EQ(text(back.data().getString(1)), "nine");
    EXPECT_EQ(text(back.data().getString(2)), "five");
    EXPECT_EQ(text(back.data().getString(3)), "nine");

    // The writer copies only the items the values name, in value order; a
    // value whose item is gone gets an empty item.
    CAudioParamInfo pruned;
    // No bounds are converted here; the comparison below starts at the group count and leaves out
    // everything before it.
    shape(pruned, 1, 1, {kFreq});
    ASSERT_EQ(takeLines(pruned.parseDefValues("a,b,c")), Lines{});
    // Adds an item that no value refers to; the next call removes the item of value 2 while the
    // value itself stays. The saved set must therefore lack "unused" and still contain an item 2.
    pruned.data().addString("unused");
    pruned.data().removeItem(2);
    pruned.setSet(true);
    const std::vector<uint8_t> saved = savedBytes(pruned);
    const std::vector<uint8_t> tail = Bytes()
                                          .u32(1)
                                          .u32(3)
                                          .u32(1)
                                          .u32(1)
                                          .str("a")
                                          .u32(2)
                                          .u32(1)
                                          .str("")
                                          .u32(3)
                                          .u32(1)
                                          .str("c")
                                          .u32(3)
                                          .u32(1)
                                          .u32(2)
                                          .u32(3)
                                          .b;
    // Guards the iterator arithmetic below: stepping back further than the beginning of the vector
    // would be undefined.
    ASSERT_GE(saved.size(), tail.size());
    EXPECT_EQ(std::vector<uint8_t>(saved.end() - std::ptrdiff_t(tail.size()), saved.end()), tail);
}

// Raw items take the same path as strings, with type 2 and a byte count in place of the text. Two
// groups of one value each also check that ids run on across groups.
TEST_F(CAudioParamInfoTest, RawDataSetRoundTrips) {
    CAudioParamInfo info;
    shape(info, 1, 2, {kFreq});
    ASSERT_EQ(takeLines(info.convertMinMaxValues("", "")), Lines{});
    ASSERT_EQ(takeLines(info.parseDefValues("a;b")), Lines{});
    info.setSet(true);
    const std::vector<uint8_t> saved = savedBytes(info);
    // Twelve words: 2 groups and 2 items, then id 1, type 2, size 0 and id 2, type 2, size 0, and
    // finally the groups, each with value count 1 followed by its id.
    const std::vector<uint8_t> tail =
        Bytes().u32(2).u32(2).u32(1).u32(2).u32(0).u32(2).u32(2).u32(0).u32(1).u32(1).u32(1).u32(2).b;
    ASSERT_GE(saved.size(), tail.size());
    EXPECT_EQ(std::vector<uint8_t>(saved.end() - std::ptrdiff_t(tail.size()), saved.end()), tail);
    CAudioParamInfo back;
    ASSERT_EQ(loadLines(back, saved), Lines{});
    EXPECT_EQ(groupsOf(back), (Groups{{1}, {2}}));
    // The type has to survive the load, even though an item of size 0 has no content to show it.
    EXPECT_EQ(back.data().findItem(2)->getType(), CAudioParamDataItem::kTypeRaw);
    EXPECT_EQ(savedBytes(back), saved);
}

TEST_F(CAudioParamInfoTest, VersionsOtherThanOneAreEmptyOrRefused) {
    // Not set: four zero bytes; loading them succeeds and leaves the rest.
    CAudioParamInfo unset;
    // Gives the information some content, to show that a filled field alone does not make it save
    // a full data set.
    unset.setElementSize(2);
    EXPECT_EQ(savedBytes(unset), Bytes().u32(0).b);

    CAudioParamInfo info;
    makeFreqGain(info);
    // Version 0 is a valid data set for an information that is not set. It clears the set flag of
    // the target and leaves names and values as they were.
    ASSERT_EQ(loadLines(info, Bytes().u32(0).b), Lines{});
    EXPECT_FALSE(info.isSet());
    EXPECT_EQ(text(info.visualName()), "Low Band");
    EXPECT_EQ(groupsOf(info), (Groups{{20, -12, 20000, -12}}));

    // The version is shown as a signed number, so 0xFFFFFFFF appears as -1.
    for (auto [version, shown] : {std::pair{2u, "2"}, std::pair{0xFFFFFFFFu, "-1"}}) {
        // Sets the information again in each pass. Without this the set flag would still be false
        // from the load before, and the check after the refused load would prove nothing.
        makeFreqGain(info);
        EXPECT_EQ(loadLines(info, Bytes().u32(version).u32(1).b),
                  (Lines{std::string("Unsupported data set version ") + shown + ".",
                         "Sources/Audio/CAudioParamInfo( 230 )"}));
        EXPECT_FALSE(info.isSet());
    }
}

// Checks what the reader refuses. Counts are compared with the bytes left before the values are
// read, so a huge count fails at once with a message instead of leading to a huge allocation.
TEST_F(CAudioParamInfoTest, DataSetsNoWriterMakesAreRefused) {
    auto at = [](int line) { return "Sources/Audio/CAudioParamInfo( " + std::to_string(line) + " )"; };
    // One component takes 47 bytes: a 4-byte length, the 27 characters of kFreq and two doubles.
    // Followed by a 4-byte word this gives the 51 bytes named in the component count case.
    const Bytes freqComponent = Bytes().str(kFreq).f64(0).f64(1);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Lines error;
    };
    // The limits follow from the size of an entry. Three doubles need 24 bytes where 16 are left,
    // and two ids need 8 where 4 are left. Three values with element size 2 do fit but would end
    // in the middle of an element, so they fail separately. A size of 2^31 is shown as a negative
    // number, while a group count of 2^31 is shown unsigned. In the last case the failure inside
    // the name lookup comes first, followed by the trail of the reader that called it.
    const std::vector<Case> cases = {
        {"element size 0", header(0, 0).u32(0).b, {"Unsupported parameter format (esize=0, dtype=0).", at(241)}},
        {"element size 2^31",
         header(0x80000000u, 0).u32(0).b,
         {"Unsupported parameter format (esize=-2147483648, dtype=0).", at(241)}},
        {"data type 3",
         header(1, 3).append(freqComponent).u32(0).b,
         {"Unsupported parameter format (esize=1, dtype=3).", at(241)}},
        {"string of size 2",
         header(2, 1).append(freqComponent).append(freqComponent).u32(0).b,
         {"Unsupported parameter format (esize=2, dtype=1).", at(241)}},
        {"raw of size 2",
         header(2, 2).append(freqComponent).append(freqComponent).u32(0).b,
         {"Unsupported parameter format (esize=2, dtype=2).", at(241)}},
        {"components beyond the bytes",
         header(0x10000, 0).append(freqComponent).u32(0).b,
         {"Count 65536 exceeds the 51 bytes left in the data set.", at(246)}},
        {"groups beyond the bytes",
         header(1, 0).append(freqComponent).u32(0x7FFFFFFF).u32(0).b,
         {"Count 2147483647 exceeds the 4 bytes left in the data set.", at(264)}},
        {"group count of 2^31",
         header(1, 0).append(freqComponent).u32(0x80000000u).b,
         {"Count 2147483648 exceeds the 0 bytes left in the data set.", at(264)}},
        {"values beyond the bytes",
         header(1, 0).append(freqComponent).u32(1).u32(3).f64(1).f64(2).b,
         {"Count 3 exceeds the 16 bytes left in the data set.", at(269)}},
        {"values cut across elements",
         header(2, 0).append(freqComponent).append(freqComponent).u32(1).u32(3).f64(1).f64(2).f64(3).b,
         {"Value count 3 is no multiple of the element size 2.", at(268)}},
        {"ids beyond the bytes",
         header(1, 1).append(freqComponent).u32(1).u32(1).u32(1).u32(1).str("a").u32(2).u32(1).b,
         {"Count 2 exceeds the 4 bytes left in the data set.", at(269)}},
        {"an id the set lacks",
         header(1, 1).append(freqComponent).u32(1).u32(1).u32(1).u32(1).str("a").u32(1).u32(7).b,
         {"Data item 7 not found in the data set.", at(285)}},
        {"a converter that is none",
         header(1, 0).str("shared::audio.paramcvt.plain").f64(0).f64(1).u32(0).b,
         {"Audio parameter converter 'shared::audio.paramcvt.plain' not found.", at(40), at(258)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamInfo info;
        // Starts from an information that is set, so the check after the load shows that a refused
        // data set clears the flag.
        makeFreqGain(info);
        EXPECT_EQ(loadLines(info, c.bytes), c.error);
        EXPECT_FALSE(info.isSet());
        // A stream of unknown size still fails, at the latest where its data
        // ends.
        CAudioParamInfo unsized;
        // Without a known size, counts cannot be compared with the bytes left, so the message may
        // differ from the table; the check asks only for some failure.
        EXPECT_FALSE(loadLinesUnsized(unsized, c.bytes).empty());
        EXPECT_FALSE(unsized.isSet());
    }
}

TEST_F(CAudioParamInfoTest, FailedReadsKeepWhatWasRead) {
    // Cut inside the parameter name: the flags and visual name are replaced,
    // the rest stays as it was, and the information is not set.
    std::vector<uint8_t> cut = freqGainBytes();
    // Version 4, flags 20, then the visual name with 4 bytes of length and 8 of text. The last 6
    // bytes are the length of the parameter name and the first 2 of its 8 characters, 42 bytes in
    // total.
    cut.resize(4 + 20 + 4 + 8 + 6);
    CAudioParamInfo info;
    makeFreqGain(info);
    // These three values differ from the ones in the bytes, so it can be seen which fields the
    // load reached before the cut.
    info.setVisualName("old");
    info.setParamName("old");
    info.setGlobal(false);
    const Lines lines = loadLines(info, cut);
    // back() on an empty vector is undefined, so the test stops here if the load succeeded.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Sources/Audio/CAudioParamInfo( 236 )");
    EXPECT_FALSE(info.isSet());
    EXPECT_TRUE(info.isGlobal());
    EXPECT_EQ(text(info.visualName()), "Low Band");
    // The groups come after the cut, so the values from before the load must still be there.
    EXPECT_EQ(groupsOf(info), (Groups{{20, -12, 20000, -12}}));

    // Every cut of the set fails without leaving it set.
    for (size_t n = 0; n < freqGainBytes().size(); ++n) {
        // Takes the first n bytes, from an empty stream up to the set without its last byte. A cut
        // that loaded successfully would mean that the reader ignores the end of the data.
        std::vector<uint8_t> part(freqGainBytes().begin(), freqGainBytes().begin() + std::ptrdiff_t(n));
        CAudioParamInfo partial;
        EXPECT_FALSE(loadLines(partial, part).empty()) << n;
        EXPECT_FALSE(partial.isSet());
    }
}

TEST_F(CAudioParamInfoTest, WriteFailuresCarryThisFilesTrail) {
    CAudioParamInfo info;
    makeFreqGain(info);
    // Writes: version, 5 flags, 3 strings of two writes each, 5 shape words,
    // then per component a string (two writes) and two doubles.
    struct Case {
        int failAfter;
        int line;
    };
    // failAfter is the number of writes that succeed, which makes it the zero-based index of the
    // failing one. Version, flags, strings and shape are writes 0 to 16, and the two components
    // with four writes each are 17 to 24. Write 25 is therefore the group count and 26 the value
    // count of the first group. Adding or splitting a write in save() shifts these numbers.
    for (const Case& c : {Case{0, 184}, Case{16, 184}, Case{17, 192}, Case{25, 196}, Case{26, 201}}) {
        test::CollectingOutput out(c.failAfter);
        const Lines lines = takeLines(info.save(out));
        ASSERT_FALSE(lines.empty()) << c.failAfter;
        // The last line is the outermost trail entry, added by save() itself; lines from deeper
        // calls come before it.
        EXPECT_EQ(lines.back(), "Sources/Audio/CAudioParamInfo( " + std::to_string(c.line) + " )") << c.failAfter;
    }
    CAudioParamInfo strings;
    shape(strings, 1, 1, {kFreq});
    ASSERT_EQ(takeLines(strings.parseDefValues("a")), Lines{});
    strings.setSet(true);
    // Empty names take one write each: ... the group count (write 18), then
    // the item set: its count (19).
    test::CollectingOutput out(19);
    const Lines lines = takeLines(strings.save(out));
    // The failure arises inside the item set, so at least one line from there has to precede the
    // entry that save() adds.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "Sources/Audio/CAudioParamInfo( 207 )");
}

TEST_F(CAudioParamInfoTest, AssignCopiesDeeply) {
    CAudioParamInfo source;
    makeFreqGain(source);
    CAudioParamInfo copy;
    // The target starts with another element size, type, converter and three string items, so
    // anything assign() fails to replace shows up in the bytes or the item counts.
    shape(copy, 1, 1, {kGain});
    ASSERT_EQ(takeLines(copy.parseDefValues("x,y,z")), Lines{});
    copy.assign(source);
    EXPECT_EQ(savedBytes(copy), freqGainBytes());
    EXPECT_EQ(copy.converter(1), gain);
    EXPECT_EQ(copy.data().count(), 0);
    // The last id must return to 0 along with the items, or new items would continue after the old
    // numbers.
    EXPECT_EQ(copy.data().lastId(), 0);

    // Strings: the items are copies; changing the source leaves the copy.
    CAudioParamInfo strings;
    shape(strings, 1, 1, {kFreq});
    ASSERT_EQ(takeLines(strings.parseDefValues("L;R")), Lines{});
    copy.assign(strings);
    EXPECT_EQ(groupsOf(copy), (Groups{{1}, {2}}));
    // Changes the source in both parts, its items and its groups. A copy that shared either of
    // them would lose "L" or show the new values.
    strings.data().removeItem(1);
    ASSERT_EQ(takeLines(strings.parseDefValues("more")), Lines{});
    EXPECT_EQ(text(copy.data().getString(1)), "L");
    EXPECT_EQ(copy.groupCount(), 2);
    EXPECT_EQ(namesOf(copy), std::vector<std::string>{kFreq});
    // Assigning an information to itself must keep its content; an assign() that cleared the
    // target before copying would leave no groups.
    copy.assign(copy);
    EXPECT_EQ(copy.groupCount(), 2);
}

TEST_F(CAudioParamInfoTest, ConverterBaseMapsLinearlyWithEachInformationsBounds) {
    CAudioParamInfo wide;
    // Both informations use the same converter object but different bounds. The expected results
    // can only come out if the converter takes the bounds from the information passed to each
    // call.
    shape(wide, 1, 0, {kFreq});
    ASSERT_EQ(takeLines(wide.convertMinMaxValues("0", "10")), Lines{});
    CAudioParamInfo shifted;
    shape(shifted, 1, 0, {kFreq});
    ASSERT_EQ(takeLines(shifted.convertMinMaxValues("-4", "-2")), Lines{});
    const CAudioParamConverter& converter = *freq;
    // Plain is minimum + norm * (maximum - minimum): 0 + 0.25 * 10 = 2.5, and for the shifted
    // range -4 + 0.5 * 2 = -3. The inverse gives (-3.5 + 4) / 2 = 0.25. The inputs and results are
    // exact in binary, which permits comparing without a tolerance.
    EXPECT_EQ(converter.normToPlain(wide, 0, 0.25), 2.5);
    EXPECT_EQ(converter.normToPlain(wide, 0, 1.5), 15.0); // not clamped
    EXPECT_EQ(converter.plainToNorm(wide, 0, 12.5), 1.25);
    EXPECT_EQ(converter.normToPlain(shifted, 0, 0.5), -3.0);
    EXPECT_EQ(converter.plainToNorm(shifted, 0, -3.5), 0.25);
    EXPECT_TRUE(converter.label().isEmpty());
    EXPECT_FALSE(converter.isDiscrete());
}

} // namespace
} // namespace brm::c_audio_param_info_test
