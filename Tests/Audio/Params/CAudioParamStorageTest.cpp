// Value storages: how updates change groups (the edge cases as one table),
// items of text values named exactly once, defaults from parameter
// information, clamping, and forged updates ignored.
#include "Audio/Params/CAudioParamStorage.h"

#include "../ParamValueTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace brm::c_audio_param_storage_test {
namespace {

using test::floats;
using test::Groups;
using test::groupsOf;
using test::templateOf;
using test::textsOf;
using test::Upd;

// The format that floats() gives its updates: a storage filled through it alone compares equal to
// this.
const CAudioParamFormat kFloat1{1, kParamFloat, false, false, 0};

// A float storage of element size 1 with that template and groups (each
// group set by a replacing update).
void fill(CAudioParamStorage& s, std::vector<double> templ, const Groups& groups) {
    // The update to all groups has to come first. It brings the format, without which an update to
    // one group is ignored, and it leaves a single group holding the template's values. The loop
    // then replaces that group 0 and adds the others, so an empty group list would still leave
    // group 0 filled.
    s.applyUpdate(floats(CAudioParamUpdate::kAllGroups, 0, std::move(templ), true).get());
    for (size_t g = 0; g < groups.size(); ++g)
        s.applyUpdate(floats(uint32_t(g), 0, groups[g], true).get());
}

TEST(CAudioParamStorage, UpdatesChangeGroupsAsTheRulesSay) {
    // A case runs setup on a new storage, applies the one update, then compares with groups and
    // templ, which are the expected state afterwards and not input.
    struct Case {
        const char* what;
        std::function<void(CAudioParamStorage&)> setup;
        Upd update;
        Groups groups;
        std::vector<double> templ;
    };
    auto empty = [](CAudioParamStorage&) {};
    // Each value equals its own element index, so a shifted or lost element shows at once. The
    // template value 9 occurs nowhere in the group and would reveal unwanted filling.
    auto eight = [](CAudioParamStorage& s) { fill(s, {9}, {{0, 1, 2, 3, 4, 5, 6, 7}}); };
    // These two differ from the storage's format in one field each and address group 0, so the
    // format comparison alone decides that they are dropped.
    Upd revision3 = floats(0, 0, {5});
    revision3.format.revision = 3;
    Upd singleGroup = floats(0, 0, {5});
    singleGroup.format.singleGroup = true;
    // The arguments of floats() are group, first element, values and whether the update replaces.
    // A replacing update cuts the group off after its last written element: 2 values at element 2
    // of 8 leave 4. Without the flag the tail stays. In the first row the update becomes the
    // template {7, 8} before group 0 is written at element 2, so elements 0 and 1 are filled with
    // 7 and 8.
    const Case cases[] = {
        {"all groups at element 2: gap from the update's own values",
         empty,
         floats(CAudioParamUpdate::kAllGroups, 2, {7, 8}),
         {{7, 8, 7, 8}},
         {7, 8}},
        {"all groups empty every group first", eight, floats(CAudioParamUpdate::kAllGroups, 0, {1}), {{1}}, {1}},
        {"a group beyond the count creates the groups between, empty",
         [](CAudioParamStorage& s) {
             // Groups 2 to 4 come into being without elements. The template 9 fills gaps inside a
             // written group, not groups that are merely passed over.
             fill(s, {9}, {{1}, {2}});
         },
         floats(5, 0, {6}),
         {{1}, {2}, {}, {}, {}, {6}},
         {9}},
        {"another revision changes nothing", eight, revision3, {{0, 1, 2, 3, 4, 5, 6, 7}}, {9}},
        {"another single-group flag changes nothing", eight, singleGroup, {{0, 1, 2, 3, 4, 5, 6, 7}}, {9}},
        {"one group before any format is ignored", empty, floats(0, 0, {1}), {}, {}},
        {"replacing with count 0 at 3 shortens 8 to 3", eight, floats(0, 3, {}, true), {{0, 1, 2}}, {9}},
        {"not replacing, 2 and 3 of 8: count stays", eight, floats(0, 2, {20, 30}), {{0, 1, 20, 30, 4, 5, 6, 7}}, {9}},
        {"replacing 2 and 3 of 8: count 4", eight, floats(0, 2, {20, 30}, true), {{0, 1, 20, 30}}, {9}},
        {"growing past the end appends", eight, floats(0, 6, {60, 70, 80}), {{0, 1, 2, 3, 4, 5, 60, 70, 80}}, {9}},
        {"growth 1 to 5 from a template of 3",
         [](CAudioParamStorage& s) {
             // A gap element takes the template element of the same index, and template element 0
             // once the template has ended. Here elements 1 and 2 become 11 and 12, while 3 and 4
             // become 10. The update writes no values itself; its offset of 5 alone makes the
             // group grow.
             fill(s, {10, 11, 12}, {{0}});
         },
         floats(0, 5, {}),
         {{0, 11, 12, 10, 10}},
         {10, 11, 12}},
        {"growth from an empty template stores 0.0",
         [](CAudioParamStorage& s) { s.reset(kFloat1); },
         floats(1, 2, {5}),
         {{}, {0, 0, 5}},
         {}},
    };
    for (const Case& c : cases) {
        CAudioParamStorage s;
        c.setup(s);
        s.applyUpdate(c.update.get());
        EXPECT_EQ(groupsOf(s), c.groups) << c.what;
        EXPECT_EQ(templateOf(s), c.templ) << c.what;
    }
}

// Group records and template values spill from the storage's small inline
// room into pool blocks: every size, shrinking and growing again, keeps the
// values written, and groups that come back are empty.
TEST(CAudioParamStorage, GroupsAndTemplatesOfEverySizeSurviveShrinkingAndRegrowing) {
    // The sizes are mixed so that group count, group length and template length grow
    // independently, including a template of no values. The test grows to groups + 2, which has to
    // stay within the 64 groups an update can reach.
    struct Case {
        int groups;
        int elements;
        int templateValues;
    } cases[] = {{1, 1, 1}, {1, 3, 2}, {2, 1, 3}, {3, 17, 0}, {5, 2, 16}, {9, 1, 17}, {33, 4, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.groups << " groups of " << c.elements << ", template "
                                        << c.templateValues);
        Groups groups(size_t(c.groups));
        // Every value is distinct and exactly representable, for example 2003.25 for group 2,
        // element 3, so plain equality finds values that ended up in the wrong group.
        for (int g = 0; g < c.groups; ++g) {
            for (int e = 0; e < c.elements; ++e)
                groups[size_t(g)].push_back(1000.0 * g + e + 0.25);
        }
        std::vector<double> templ;
        // Template values are negative, so none can be mistaken for a group value.
        for (int i = 0; i < c.templateValues; ++i)
            templ.push_back(-1.0 - i);
        CAudioParamStorage s;
        fill(s, templ, groups);
        EXPECT_EQ(groupsOf(s), groups);
        EXPECT_EQ(templateOf(s), templ);

        // Shrinking drops every group but the first, and growing must not bring old contents back.
        // setGroupCount adds empty groups and does not fill them from the template. With one group
        // the first call changes nothing and only the growth is tested.
        s.setGroupCount(1);
        s.setGroupCount(c.groups + 2);
        Groups expected(size_t(c.groups + 2));
        expected[0] = groups[0];
        EXPECT_EQ(groupsOf(s), expected);
        // An empty group has no value array at all, so callers get null and have to check the
        // group's element count before reading.
        for (int g = 1; g < c.groups + 2; ++g) {
            EXPECT_EQ(s.groupValues(g), nullptr) << g;
        }
        // Rewritten after the shrink, every group holds its own values again.
        for (int g = 0; g < c.groups; ++g)
            s.applyUpdate(floats(uint32_t(g), 0, groups[size_t(g)], true).get());
        // The assignment cuts the expected list to the written groups, and the resize puts back
        // the two empty groups at its end, which the rewriting did not touch.
        expected.assign(groups.begin(), groups.end());
        expected.resize(size_t(c.groups + 2));
        EXPECT_EQ(groupsOf(s), expected);

        // A shorter template, then the long one again.
        s.applyUpdate(floats(CAudioParamUpdate::kAllGroups, 0, {7}, true).get());
        // An update to all groups also reduces the group count to one, whatever it was before.
        // When templ is empty, the second update must clear the 7 out of the template again.
        EXPECT_EQ(templateOf(s), std::vector<double>{7});
        EXPECT_EQ(groupsOf(s), (Groups{{7}}));
        s.applyUpdate(floats(CAudioParamUpdate::kAllGroups, 0, templ, true).get());
        EXPECT_EQ(templateOf(s), templ);
        // Floats name no items.
        EXPECT_EQ(s.data().count(), 0);
        EXPECT_EQ(s.data().lastId(), 0);
    }
}

TEST(CAudioParamStorage, ForgedUpdatesAreIgnored) {
    CAudioParamStorage s;
    fill(s, {9}, {{1, 2}});
    Upd negative = floats(0, -1, {5});
    // Group indices run from 0 to 63, so 64 is the first one refused. In the next update offset
    // 65536 plus one value is 65537, one past the limit.
    Upd farGroup = floats(64, 0, {5});
    Upd farElement = floats(0, 65536, {5});
    Upd noValues = floats(0, 0, {5});
    noValues.values.clear(); // count 1, no array
    Upd textWithoutItems = floats(0, 0, {1});
    textWithoutItems.format.dataType = kParamString;
    // Sent to all groups because such an update can bring a format of its own.
    Upd zeroSize = floats(CAudioParamUpdate::kAllGroups, 0, {5});
    zeroSize.format.elementSize = 0;
    // One storage serves for all six updates. That works because each must leave it unchanged, so
    // the next one meets the same starting state.
    for (const Upd* u : {&negative, &farGroup, &farElement, &noValues, &textWithoutItems, &zeroSize}) {
        s.applyUpdate(u->get());
        EXPECT_EQ(groupsOf(s), (Groups{{1, 2}}));
        EXPECT_EQ(s.format(), kFloat1);
    }
    // Group 63 and offset + count of 65536 are the limits.
    s.applyUpdate(floats(63, 65535, {4}).get());
    EXPECT_EQ(s.groupCount(), 64);
    EXPECT_EQ(s.elementCount(63), 65536);
    EXPECT_EQ(s.elementValues(63, 65535)[0], 4.0);
    // Writing only the last element creates the 65535 before it, and the template's single value
    // fills them all.
    EXPECT_EQ(s.elementValues(63, 1000)[0], 9.0);
}

// Text values: each write imports a fresh item, every overwritten or dropped
// value gives its item back.
TEST(CAudioParamStorage, TextItemsAreNamedOnceThroughEveryChange) {
    // These items move the ids of the later words away from the ids the storage hands out from 1,
    // so an id taken over without importing its item would not match by accident.
    CAudioParamData source;
    for (int i = 0; i < 20; ++i)
        source.addString("x");
    // The values are ids that mean something only within source, so the update carries a pointer
    // to that set. Calling it without words gives count 0, which together with replacing shortens
    // a group.
    auto texts = [&](uint32_t group, int32_t offset, std::vector<const char*> words, bool replacing) {
        Upd u;
        u.group = group;
        u.offset = offset;
        u.count = int32_t(words.size());
        u.replacing = replacing;
        u.format = {1, kParamString, false, false, 0};
        for (const char* w : words)
            u.values.push_back(source.addString(w));
        u.items = &source;
        return u;
    };
    CAudioParamStorage s;
    s.applyUpdate(texts(CAudioParamUpdate::kAllGroups, 0, {"L", "R"}, true).get());
    EXPECT_TRUE(test::itemsNamedOnce(s));
    s.applyUpdate(texts(0, 0, {"a", "b", "c", "d", "e", "f", "g", "h"}, true).get());
    s.applyUpdate(texts(0, 2, {"C", "D"}, false).get());
    EXPECT_EQ(textsOf(s), (std::vector<std::vector<std::string>>{{"a", "b", "C", "D", "e", "f", "g", "h"}}));
    EXPECT_TRUE(test::itemsNamedOnce(s));
    s.applyUpdate(texts(0, 3, {}, true).get());
    EXPECT_EQ(textsOf(s), (std::vector<std::vector<std::string>>{{"a", "b", "C"}}));
    EXPECT_TRUE(test::itemsNamedOnce(s));
    // Growth copies template items under new ids.
    s.applyUpdate(texts(2, 3, {"z"}, false).get());
    EXPECT_EQ(textsOf(s), (std::vector<std::vector<std::string>>{{"a", "b", "C"}, {}, {"L", "R", "L", "z"}}));
    EXPECT_TRUE(test::itemsNamedOnce(s));
    // An id its source lacks stores an empty item.
    Upd missing = texts(1, 0, {}, false);
    missing.count = 1;
    missing.values = {999};
    s.applyUpdate(missing.get());
    EXPECT_EQ(textsOf(s)[1], std::vector<std::string>{""});
    EXPECT_TRUE(test::itemsNamedOnce(s));
    // Dropping groups gives their items back.
    s.setGroupCount(1);
    EXPECT_TRUE(test::itemsNamedOnce(s));
    // Three items belong to group 0 (a, b, C) and two to the template (L, R). The count covers
    // only items still present, not every id ever given out.
    EXPECT_EQ(s.data().count(), 3 + 2);
    // A reset empties the set and numbers from 1 again.
    s.applyUpdate(texts(CAudioParamUpdate::kAllGroups, 0, {"M"}, true).get());
    EXPECT_EQ(s.data().lastId(), 2); // template, then group 0
    EXPECT_TRUE(test::itemsNamedOnce(s));
}

TEST(CAudioParamStorage, ResetTemplateAndGroupCountKeepTheFormatRules) {
    CAudioParamStorage s;
    const CAudioParamFormat format{2, kParamFloat, true, false, 4};
    s.reset(format);
    EXPECT_TRUE(s.formatValid());
    EXPECT_EQ(s.format(), format);
    const double templ[4] = {1, 2, 3, 4};
    CAudioParamData none;
    s.setTemplate(templ, 4, none);
    // setTemplate counts single values, not elements: 4 values at element size 2 are 2 elements.
    // Element 1 therefore starts at value index 2, which holds 3.
    EXPECT_EQ(s.templateElementCount(), 2);
    EXPECT_EQ(s.defaultElement(1)[0], 3.0);
    EXPECT_EQ(s.defaultElement(7)[1], 2.0); // beyond the template: element 0
    Upd u = floats(1, 0, {5, 6});
    // An update counts elements, so the two values 5 and 6 are one element here. The format must
    // equal the one given to reset, or the update would be ignored.
    u.count = 1;
    u.format = format;
    s.applyUpdate(u.get());
    EXPECT_EQ(groupsOf(s), (Groups{{}, {5, 6}}));
    s.setGroupCount(4);
    EXPECT_EQ(s.groupCount(), 4);
    EXPECT_EQ(s.groupValues(3), nullptr);
    // A negative count is taken as 0. Removing all groups leaves the template alone, so later
    // growth still has its defaults.
    s.setGroupCount(-3);
    EXPECT_EQ(s.groupCount(), 0);
    EXPECT_EQ(templateOf(s), (std::vector<double>{1, 2, 3, 4}));

    CAudioParamStorage copy;
    copy.reset(format);
    copy.setTemplateFrom(s);
    EXPECT_EQ(templateOf(copy), templateOf(s));
}

// GoogleTest allows one fixture class per suite, so the tests that need ParamValueTree have a
// suite name of their own beside the plain TEST cases.
class CAudioParamStorageInfo : public test::ParamValueTree {};

TEST_F(CAudioParamStorageInfo, AssignFromParamFillsGroupsFromTheDefaults) {
    CAudioParamInfo info;
    // A semicolon separates groups and a comma separates elements. The first group's defaults also
    // become the template.
    floatInfo(info, "p", "1,2,3;4,5;6");
    info.setRevision(5);
    CAudioParamStorage all;
    all.assignFromParam(info);
    EXPECT_EQ(all.format(), info.format());
    EXPECT_EQ(groupsOf(all), (Groups{{1, 2, 3}, {4, 5}, {6}}));
    EXPECT_EQ(templateOf(all), (std::vector<double>{1, 2, 3}));

    CAudioParamStorage one;
    // Group 1 and element 0 select the single default 4. Group 0 exists only because a lower index
    // must, and stays empty.
    one.assignFromParam(info, 1, 0);
    EXPECT_EQ(groupsOf(one), (Groups{{}, {4}}));
    CAudioParamStorage missing;
    // The defaults have no group 7, so no group is created, yet the storage still takes over a
    // valid format.
    missing.assignFromParam(info, 7);
    EXPECT_EQ(groupsOf(missing), Groups{});
    EXPECT_TRUE(missing.formatValid());

    CAudioParamInfo strings;
    stringInfo(strings, "s", "L,R;IN3");
    CAudioParamStorage texts;
    texts.assignFromParam(strings);
    EXPECT_EQ(textsOf(texts), (std::vector<std::vector<std::string>>{{"L", "R"}, {"IN3"}}));
    EXPECT_TRUE(test::itemsNamedOnce(texts));
}

TEST_F(CAudioParamStorageInfo, ClampToRangeLimitsEachComponent) {
    CAudioParamInfo info;
    // Component 0 between 0 and 10 given as (10, 0); component 1 between -5
    // and 5.
    floatInfo(info, "p", "1 1", "10 -5", "0 5", 2);
    CAudioParamStorage s;
    s.reset(info.format());
    Upd u;
    u.count = 4;
    u.format = info.format();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Values alternate between the components: even indices belong to component 0, odd ones to
    // component 1. So 12 becomes 10, 9 becomes 5, -1 becomes 0 and -9 becomes -5, while 5 and 0
    // are within range.
    u.values = {12, 9, -1, -9, 5, nan, nan, 0};
    s.applyUpdate(u.get());
    s.clampToRange(info);
    const Groups g = groupsOf(s);
    EXPECT_EQ(g[0][0], 10.0);
    EXPECT_EQ(g[0][1], 5.0);
    EXPECT_EQ(g[0][2], 0.0);
    EXPECT_EQ(g[0][3], -5.0);
    EXPECT_EQ(g[0][4], 5.0);
    // Clamping leaves NaN as it is. NaN never equals itself, so the values are checked one by one
    // rather than as whole groups.
    EXPECT_TRUE(std::isnan(g[0][5]));
    EXPECT_TRUE(std::isnan(g[0][6]));
    EXPECT_EQ(g[0][7], 0.0);
}

} // namespace
} // namespace brm::c_audio_param_storage_test
