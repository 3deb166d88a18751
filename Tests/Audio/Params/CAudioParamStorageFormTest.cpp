// The serialised form of value storages: golden bytes written by hand from
// the form, ids renumbered in the order the groups name them, one group
// written alone, the version and format messages, forged counts, and a
// failing load that changes nothing.
#include "Audio/Params/CAudioParamStorage.h"

#include "../ParamValueTestSupport.h"

#include <gtest/gtest.h>

namespace brm::c_audio_param_storage_form_test {
namespace {

using test::Bytes;
using test::floats;
using test::Groups;
using test::groupsOf;
using test::textsOf;
using Lines = std::vector<std::string>;

const CAudioParamFormat kFloat1{1, kParamFloat, false, false, 0};
const CAudioParamFormat kText{1, kParamString, false, false, 0};

std::vector<uint8_t> saved(const CAudioParamStorage& s, int32_t group = -1) {
    test::CollectingOutput out;
    EXPECT_EQ(test::takeLines(s.save(out, group)), Lines{});
    return out.bytes;
}

void fillFloat(CAudioParamStorage& s, const Groups& groups, int32_t elementSize = 1) {
    CAudioParamFormat format = kFloat1;
    format.elementSize = elementSize;
    s.reset(format);
    for (size_t g = 0; g < groups.size(); ++g) {
        test::Upd u = floats(uint32_t(g), 0, groups[g], true);
        u.count = int32_t(groups[g].size()) / elementSize;
        u.format = format;
        s.applyUpdate(u.get());
    }
}

// One text written at (group, element) of a text storage.
void setText(CAudioParamStorage& s, uint32_t group, int32_t element, const char* value, bool replacing) {
    CAudioParamData items;
    const double id = items.addString(CString(value));
    CAudioParamUpdate u;
    u.group = group;
    u.elementOffset = element;
    u.elementCount = 1;
    u.isReplacing = replacing;
    u.format = kText;
    u.values = &id;
    u.items = &items;
    s.applyUpdate(u);
}

TEST(CAudioParamStorageForm, FloatStorageIsTheFormByteForByteAndRoundTrips) {
    CAudioParamStorage s;
    fillFloat(s, {{1.5, -2.0, 1e300}, {}});
    const Bytes expected = Bytes().u32(1).u32(1).u32(0).u32(2).u32(3).f64(1.5).f64(-2.0).f64(1e300).u32(0);
    ASSERT_EQ(expected.b.size(), 48u);
    EXPECT_EQ(saved(s), expected.b);

    // Element size 2: N counts elements, the doubles follow component by
    // component.
    CAudioParamStorage pairs;
    fillFloat(pairs, {{1, 2, 3, 4}}, 2);
    EXPECT_EQ(saved(pairs), Bytes().u32(1).u32(2).u32(0).u32(1).u32(2).f64(1).f64(2).f64(3).f64(4).b);

    CAudioParamStorage back;
    fillFloat(back, {{9}, {9}, {9}, {9}});
    EXPECT_EQ(test::loadLines(back, expected.b), Lines{});
    EXPECT_EQ(groupsOf(back), (Groups{{1.5, -2.0, 1e300}, {}}));
    EXPECT_EQ(saved(back), expected.b);
    // The template is not part of the form and stays.
    CAudioParamStorage unsized;
    fillFloat(unsized, {});
    EXPECT_EQ(test::loadLinesUnsized(unsized, expected.b), Lines{});
    EXPECT_EQ(groupsOf(unsized), (Groups{{1.5, -2.0, 1e300}, {}}));
}

TEST(CAudioParamStorageForm, TextIdsAreRenumberedInTheOrderTheGroupsNameThem) {
    CAudioParamStorage s;
    s.reset(kText);
    // Every write imports a fresh item: six replacements of element 0 leave
    // id 6, the seventh id 7; five writes of element 1 then end at id 12.
    for (int i = 0; i < 7; ++i)
        setText(s, 0, 0, "first", true);
    for (int i = 0; i < 5; ++i)
        setText(s, 0, 1, "second", true);
    ASSERT_EQ(s.elementValues(0, 0)[0], 7.0);
    ASSERT_EQ(s.elementValues(0, 1)[0], 12.0);

    const Bytes expected = Bytes()
                               .u32(1)
                               .u32(1)
                               .u32(1)
                               .u32(1) // header, one group
                               .u32(2) // data set: two items
                               .u32(1)
                               .u32(1)
                               .str("first") // id 1, string
                               .u32(2)
                               .u32(1)
                               .str("second") // id 2, string
                               .u32(2)
                               .u32(1)
                               .u32(2); // group 0: N 2, ids 1 2
    EXPECT_EQ(saved(s), expected.b);

    CAudioParamStorage back;
    back.reset(kText);
    setText(back, 0, 0, "old", true);
    setText(back, 1, 0, "old", true);
    EXPECT_EQ(test::loadLines(back, expected.b), Lines{});
    EXPECT_EQ(textsOf(back), (std::vector<std::vector<std::string>>{{"first", "second"}}));
    EXPECT_TRUE(test::itemsNamedOnce(back));
    EXPECT_EQ(saved(back), expected.b);
}

TEST(CAudioParamStorageForm, OneGroupIsWrittenWithGroupCountOneAndReadsBackAsGroupZero) {
    CAudioParamStorage s;
    fillFloat(s, {{1}, {2}, {3}, {4, 5}});
    const std::vector<uint8_t> bytes = saved(s, 3);
    EXPECT_EQ(bytes, Bytes().u32(1).u32(1).u32(0).u32(1).u32(2).f64(4).f64(5).b);
    CAudioParamStorage back;
    fillFloat(back, {{7}, {7}, {7}, {7}});
    EXPECT_EQ(test::loadLines(back, bytes), Lines{});
    EXPECT_EQ(groupsOf(back), (Groups{{4, 5}}));
}

TEST(CAudioParamStorageForm, RefusedStreamsChangeNothing) {
    const Bytes good = Bytes().u32(1).u32(1).u32(0).u32(1).u32(1).f64(5);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message; // the first error line; null: only that it fails
    };
    const Case cases[] = {
        {"version 2", Bytes().u32(2).u32(1).u32(0).u32(0).b, "Unsupported data set version 2."},
        {"text into float", Bytes().u32(1).u32(1).u32(1).u32(0).b,
         "Unsupported storage format (esize=1, dtype=1; should be: esize=1, dtype=0)."},
        {"element size 2", Bytes().u32(1).u32(2).u32(0).u32(0).b,
         "Unsupported storage format (esize=2, dtype=0; should be: esize=1, dtype=0)."},
        {"element size 0 into element size 0", Bytes().u32(1).u32(0).u32(0).u32(1).u32(5).b, nullptr},
        {"group count 9999", Bytes().u32(1).u32(1).u32(0).u32(9999).b, nullptr},
        {"group count beyond the bytes", Bytes().u32(1).u32(1).u32(0).u32(3).u32(0).u32(0).b, nullptr},
        {"element count beyond the bytes", Bytes().u32(1).u32(1).u32(0).u32(1).u32(2).f64(1).b, nullptr},
        {"element count with the top bit", Bytes().u32(1).u32(1).u32(0).u32(1).u32(0x80000001u).b, nullptr},
        {"truncated value", std::vector<uint8_t>(good.b.begin(), good.b.end() - 1), nullptr},
    };
    for (const Case& c : cases) {
        CAudioParamStorage s;
        fillFloat(s, {{1, 2}, {3}});
        if (std::string(c.what).rfind("element size 0", 0) == 0) {
            CAudioParamStorage none;
            none.reset(CAudioParamFormat{0, kParamFloat, false, false, 0});
            EXPECT_FALSE(test::loadLines(none, c.bytes).empty());
            EXPECT_EQ(none.groupCount(), 0);
            continue;
        }
        const Lines lines = test::loadLines(s, c.bytes);
        ASSERT_FALSE(lines.empty()) << c.what;
        if (c.message) {
            EXPECT_EQ(lines.front(), c.message) << c.what;
        }
        EXPECT_EQ(groupsOf(s), (Groups{{1, 2}, {3}})) << c.what;
        // A stream of unknown size fails the same way, without taking the
        // forged counts' memory.
        EXPECT_FALSE(test::loadLinesUnsized(s, c.bytes).empty()) << c.what;
        EXPECT_EQ(groupsOf(s), (Groups{{1, 2}, {3}})) << c.what;
    }
}

TEST(CAudioParamStorageForm, FailingTextLoadKeepsEveryItem) {
    CAudioParamStorage s;
    s.reset(kText);
    setText(s, 0, 0, "keep", true);
    setText(s, 1, 0, "these", true);
    // A sound data set, then a group whose id list ends early.
    const Bytes broken = Bytes().u32(1).u32(1).u32(1).u32(1).u32(1).u32(1).u32(1).str("x").u32(2).u32(1);
    EXPECT_FALSE(test::loadLines(s, broken.b).empty());
    EXPECT_EQ(textsOf(s), (std::vector<std::vector<std::string>>{{"keep"}, {"these"}}));
    EXPECT_TRUE(test::itemsNamedOnce(s));
    // An id the stream's set lacks reads as an empty text.
    const Bytes missing = Bytes().u32(1).u32(1).u32(1).u32(1).u32(0).u32(1).u32(5);
    EXPECT_EQ(test::loadLines(s, missing.b), Lines{});
    EXPECT_EQ(textsOf(s), (std::vector<std::vector<std::string>>{{""}}));
    EXPECT_TRUE(test::itemsNamedOnce(s));
}

} // namespace
} // namespace brm::c_audio_param_storage_form_test
