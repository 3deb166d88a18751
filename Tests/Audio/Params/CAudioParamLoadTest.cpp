// Parameter blocks: saving with a name prefix removed, loading all groups
// (undo around the whole load, vanished groups handed over empty), loading
// one group or element, the range clamp, defaults, resets, and loads that
// fail without changing anything.
#include "Audio/Params/CAudioParam.h"

#include "Core/Text/CDebugLog.h"
#include "../ParamValueTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace brm::c_audio_param_load_test {
namespace {

using test::Bytes;
using test::floats;
using test::Groups;
using test::groupsOf;
using test::templateOf;
using test::text;
using Lines = std::vector<std::string>;

// Each record becomes one line of the form group:offset+count, then "r" if it replaces the group,
// then its values. "0:2+2 1 8" is group 0 from element 2, two elements, not replacing, with the
// values 1 and 8. The walk only reads the list, so the records stay in it until clearList takes
// them out.
Lines recordsOf(const CParamChangeList& list) {
    Lines out;
    for (const CParamChangeList::Node* n = list.head(); n; n = n->next) {
        const CParamChangeRecord& r = *n->record;
        std::string line = std::to_string(r.group()) + ":" + std::to_string(r.elementOffset()) + "+" +
                           std::to_string(r.elementCount()) + (r.isReplacing() ? "r" : "");
        for (int64_t i = 0; i < r.valueCount(); ++i) {
            char buffer[32];
            // %g prints 8.0 as "8" and -100.0 as "-100", so the expected lines can be written as
            // plain numbers. It rounds to six significant digits, so values that differ beyond
            // that would compare as equal.
            std::snprintf(buffer, sizeof buffer, " %g", r.values()[i]);
            line += buffer;
        }
        out.push_back(line);
    }
    return out;
}

// A parameter block written from the format: name, then a float storage of
// element size 1.
std::vector<uint8_t> block(const std::string& name, const Groups& groups) {
    Bytes b;
    // After the name come a 1, the element size, the data type (0 is float here) and the number of
    // groups. The failing blocks further down change one of these words at a time.
    b.str(name).u32(1).u32(1).u32(0).u32(uint32_t(groups.size()));
    for (const auto& g : groups) {
        b.u32(uint32_t(g.size()));
        for (double v : g)
            b.f64(v);
    }
    return b.b;
}

CBuffer buffer(const std::vector<uint8_t>& b) {
    CBuffer out;
    out.assign(b.data(), uint32_t(b.size()));
    return out;
}

class CAudioParamLoadTest : public test::CollectorTree {
protected:
    // Collects what a load or update hands to the audio side. Records taken from it must be
    // released, which clearList does.
    CParamChangeList list;
    // The table tests point this at a new parameter for each case. load() and saved() work on
    // whatever it points to at the time of the call.
    CAudioParam* p = nullptr;
    CDebugLogCollector log;

    // The definition "1,2;3,4,5" gives group 0 two elements and group 1 three, with the range -100
    // to 100. The log sink goes in last, so the collector holds just what the test body causes.
    void SetUp() override {
        CollectorTree::SetUp();
        CAudioParamInfo info;
        floatInfo(info, "p", "1,2;3,4,5", "-100", "100");
        p = defined("plugin.p", info);
        setDebugLogSink(&log);
    }
    // The sink is removed first because the log is a member of this fixture and goes away with it.
    // The collected records are released while the parameter tree still stands.
    void TearDown() override {
        setDebugLogSink(nullptr);
        clearList();
        CollectorTree::TearDown();
    }
    // Without an undo argument the context carries a null undo pointer, and the call leaves no
    // undo record to check.
    CAudioParamUpdateContext collecting(CAudioParamUndoData* undo = nullptr) {
        CAudioParamUpdateContext context;
        context.changeList = &list;
        context.undo = undo;
        return context;
    }
    // takeFirst unlinks a record and leaves it to the caller to release; null ends the loop. Tests
    // call this between steps so that the next comparison sees the records of one step alone.
    void clearList() {
        while (CParamChangeRecord* r = list.takeFirst())
            r->release();
    }
    // Group -1 stands for all groups and element -1 for the whole group. The result holds the
    // error lines of the load, so an empty list means success.
    Lines load(const std::vector<uint8_t>& b, int32_t group, int32_t element = -1, bool replacing = true,
               bool toDefaults = false, CAudioParamUndoData* undo = nullptr) {
        return test::takeLines(p->load(buffer(b), nullptr, toDefaults, collecting(undo), group, element, replacing));
    }
    // A replacing change of p's own format.
    test::Upd change(uint32_t group, std::vector<double> values, bool replacing = true) {
        // The update takes its format from the parameter's current definition, so p must be
        // defined before this is called.
        test::Upd u = floats(group, 0, std::move(values), replacing);
        u.format = p->info().format();
        return u;
    }
    // `prefix` is the number of leading characters dropped from the saved name, and group -1 saves
    // all groups.
    std::vector<uint8_t> saved(int32_t prefix, int32_t group = -1) {
        CBuffer out;
        p->save(out, nullptr, group, prefix);
        return std::vector<uint8_t>(out.data(), out.data() + out.size());
    }
};

TEST_F(CAudioParamLoadTest, SaveRemovesThePrefixAndRoundTripsByteForByte) {
    const Groups groups{{1, 2}, {3, 4, 5}};
    // "plugin." has 7 characters, so 7 leaves "p". 8 is the length of the whole name and 30 lies
    // beyond it, and both leave an empty name. A negative count removes nothing.
    for (const auto& [prefix, name] :
         std::vector<std::pair<int32_t, std::string>>{{0, "plugin.p"}, {-3, "plugin.p"}, {7, "p"}, {8, ""}, {30, ""}})
        EXPECT_EQ(saved(prefix), block(name, groups)) << prefix;
    EXPECT_EQ(saved(7, 1), block("p", {{3, 4, 5}}));

    // Another parameter loads the block and saves the same bytes.
    CAudioParamInfo info;
    // The default here is 9, which the block does not contain, so equal bytes at the end prove
    // that both groups came from the load.
    floatInfo(info, "p", "9");
    CAudioParam* other = defined("plugin.other.p", info);
    ASSERT_EQ(test::takeLines(other->load(buffer(saved(7)), nullptr, false, collecting(), -1, -1, true)), Lines{});
    CBuffer again;
    // 13 is the length of "plugin.other.", which again leaves "p" as the saved name.
    other->save(again, nullptr, -1, 13);
    EXPECT_EQ(std::vector<uint8_t>(again.data(), again.data() + again.size()), saved(7));
}

TEST_F(CAudioParamLoadTest, LoadingEveryGroupRecordsUndoAndHandsVanishedGroupsOverEmpty) {
    // Adds a third group, so that the load below has two groups to remove.
    p->update(change(2, {6}).get(), nullptr, collecting());
    clearList();
    CAudioParamUndoData undo;
    // One group (clamped) where there were three.
    EXPECT_EQ(load(block("p", {{7, 500}}), -1, -1, true, false, &undo), Lines{});
    EXPECT_EQ(groupsOf(p->storage()), (Groups{{7, 100}}));
    // 500 is clamped to 100. Groups 1 and 2 each get a replacing record with no elements, which
    // tells the receiver that they are now empty.
    EXPECT_EQ(recordsOf(list), (Lines{"0:0+2r 7 100", "1:0+0r", "2:0+0r"}));
    // An undo line gives the parameter, the group and its element count before and after, so "1
    // 3->0" is group 1 losing three elements.
    EXPECT_EQ(test::undoLines(undo), (Lines{"plugin.p 0 2->2", "plugin.p 1 3->0", "plugin.p 2 1->0"}));

    // Groups that appear are recorded as absent before the load.
    CAudioParamUndoData more;
    clearList();
    EXPECT_EQ(load(block("p", {{1}, {2}}), -1, -1, true, false, &more), Lines{});
    EXPECT_EQ(test::undoLines(more), (Lines{"plugin.p 0 2->1", "plugin.p 1 0->1"}));
    EXPECT_EQ(recordsOf(list), (Lines{"0:0+1r 1", "1:0+1r 2"}));
}

// Group 9999 addresses all groups as one target, unlike -1, which takes the groups as they are
// stored in the block.
TEST_F(CAudioParamLoadTest, OneGroupOrElementTakesTheLoadedFirstGroup) {
    struct Case {
        const char* what;
        int32_t group;
        int32_t element;
        bool replacing;
        Groups loaded;
        Groups groups;
        Lines records;
    };
    // In the third case group 0 has two elements, so element 2 is filled with the default 1 before
    // 8 lands at element 3, and one record carries both from offset 2. In the fifth case the new
    // element goes directly behind 1 and 2. -300 is clamped to -100.
    const Case cases[] = {
        {"whole group 1", 1, -1, true, {{8, 9, -300}}, {{1, 2}, {8, 9, -100}}, {"1:0+3r 8 9 -100"}},
        {"element 1 of group 0", 0, 1, false, {{8, 9}}, {{1, 8}, {3, 4, 5}}, {"0:1+1 8"}},
        {"element 3 of group 0 grows it", 0, 3, false, {{8}}, {{1, 2, 1, 8}, {3, 4, 5}}, {"0:2+2 1 8"}},
        {"all groups, element 0", 9999, 0, true, {{8}}, {{8}}, {"9999:0+1r 8"}},
        {"all groups, element E = 2", 9999, 2, true, {{8}}, {{1, 2, 8}}, {"9999:0+3r 1 2 8"}},
        {"no element: the definition's defaults", 1, -1, true, {{}}, {{1, 2}, {}}, {"1:0+0r"}},
        {"no group: the definition's defaults", 0, -1, true, {}, {{1, 2}, {3, 4, 5}}, {"0:0+2r 1 2"}},
    };
    CAudioParamInfo info;
    floatInfo(info, "p", "1,2;3,4,5", "-100", "100");
    int i = 0;
    for (const Case& c : cases) {
        // A load changes its parameter, so each case defines a new one under its own name and
        // starts again from 1,2 and 3,4,5.
        p = defined(("plugin.c" + std::to_string(i++)).c_str(), info);
        clearList();
        EXPECT_EQ(load(block("p", c.loaded), c.group, c.element, c.replacing), Lines{}) << c.what;
        EXPECT_EQ(groupsOf(p->storage()), c.groups) << c.what;
        EXPECT_EQ(recordsOf(list), c.records) << c.what;
    }
}

TEST_F(CAudioParamLoadTest, AnUnexpectedElementOfAllGroupsIsLoggedAndChangesNothing) {
    // The first group has two elements, so for group 9999 the load takes element 0 or element 2.
    // Elements 1 and 3 are refused without an error in the result; the log is the one place that
    // shows it.
    EXPECT_EQ(load(block("p", {{8}}), 9999, 1), Lines{});
    EXPECT_EQ(load(block("p", {{8}}), 9999, 3), Lines{});
    p->loadDefaults(9999, 5, true, nullptr, collecting());
    ASSERT_EQ(log.count(), 3);
    EXPECT_EQ(text(log.line(0)), "Unexpected LoadElement 1 (expected 2), param 'plugin.p'.");
    EXPECT_EQ(text(log.line(2)), "Unexpected Element 5 (expected 2), param 'plugin.p'.");
    EXPECT_EQ(groupsOf(p->storage()), (Groups{{1, 2}, {3, 4, 5}}));
    EXPECT_EQ(recordsOf(list), Lines{});
}

TEST_F(CAudioParamLoadTest, AFailingLoadChangesNothing) {
    const std::vector<uint8_t> good = block("p", {{8}, {9}});
    CAudioParamUndoData undo;
    // The three blocks are a good one without its last byte, one of three bytes, and a name
    // followed by a 2 where a loadable block has a 1.
    for (const auto& b : {std::vector<uint8_t>(good.begin(), good.end() - 1), std::vector<uint8_t>{1, 0, 0},
                          Bytes().str("p").u32(2).b}) {
        // Each block goes through the load of all groups and of one group, and then also into the
        // default storage, since each path could leave a partial change behind.
        for (int32_t group : {-1, 0}) {
            EXPECT_FALSE(load(b, group, -1, true, false, &undo).empty());
            EXPECT_FALSE(load(b, group, -1, true, true).empty());
        }
    }
    // More groups or elements than an update can carry would never reach the
    // audio side.
    EXPECT_FALSE(load(block("p", Groups(65)), -1).empty());
    // Format and values are fine here, so the element count alone makes the load fail. The line
    // above does the same with 65 empty groups.
    EXPECT_FALSE(load(block("p", Groups{std::vector<double>(65537, 1.0)}), -1).empty());
    // The block is complete but has data type 1 and no groups, so the format is what stops it.
    const Lines format = load(Bytes().str("p").u32(1).u32(1).u32(1).u32(0).b, -1);
    ASSERT_FALSE(format.empty());
    EXPECT_EQ(format.front(), "Unsupported storage format (esize=1, dtype=1; should be: esize=1, dtype=0).");
    // rfind with position 0 tests whether the text starts with this string. The position after the
    // bracket is left open.
    EXPECT_EQ(format.back().rfind("Sources/Audio/CAudioParam(", 0), 0u) << format.back();
    EXPECT_EQ(groupsOf(p->storage()), (Groups{{1, 2}, {3, 4, 5}}));
    EXPECT_EQ(groupsOf(p->defaultStorage()), (Groups{{1, 2}, {3, 4, 5}}));
    EXPECT_EQ(recordsOf(list), Lines{});
    EXPECT_EQ(test::undoLines(undo), Lines{});
    // The parameter is unlocked again.
    bool free = false;
    // The lock is tried from another thread, because a lock that its owner may enter again would
    // let this thread in even if a failed load had left it locked.
    std::thread([&] {
        free = p->lock().tryEnter();
        if (free)
            p->lock().leave();
    }).join();
    EXPECT_TRUE(free);
}

TEST_F(CAudioParamLoadTest, LoadingDefaultsClampsAndResetsReturnToThem) {
    // With toDefaults set the values go to the default storage: -500 becomes -100, while the
    // current values stay and no record is collected.
    EXPECT_EQ(load(block("p", {{-500, 50}, {60}}), -1, -1, true, true), Lines{});
    EXPECT_EQ(groupsOf(p->defaultStorage()), (Groups{{-100, 50}, {60}}));
    EXPECT_EQ(groupsOf(p->storage()), (Groups{{1, 2}, {3, 4, 5}}));
    EXPECT_EQ(recordsOf(list), Lines{});

    // The reset copies the new defaults group by group, so group 1 shrinks from three elements to
    // one.
    p->resetToDefault(-1, -1, nullptr, collecting(), false);
    EXPECT_EQ(groupsOf(p->storage()), (Groups{{-100, 50}, {60}}));
    EXPECT_EQ(recordsOf(list), (Lines{"0:0+2r -100 50", "1:0+1r 60"}));
}

TEST_F(CAudioParamLoadTest, ResettingAnElementBeyondTheGroupFillsTheGapOneUpdateEach) {
    // Group 0 holds 2 elements; element 5 comes from the template beyond the
    // default storage's group.
    p->resetToDefault(0, 5, nullptr, collecting(), false);
    // Elements 2 to 5 each get an update of their own with the value 1, the default of element 0,
    // which serves positions beyond the definition.
    EXPECT_EQ(recordsOf(list), (Lines{"0:2+1 1", "0:3+1 1", "0:4+1 1", "0:5+1 1"}));
    EXPECT_EQ(groupsOf(p->storage())[0], (std::vector<double>{1, 2, 1, 1, 1, 1}));

    clearList();
    // Without the replace flag, 30, 40 and 50 overwrite 3, 4 and 5 in place. Element 2 then resets
    // to its own default 5, while the use-first reset gives element 1 the value 1 instead of 4.
    p->update(change(1, {30, 40, 50}, false).get(), nullptr, collecting());
    clearList();
    p->resetToDefault(1, 2, nullptr, collecting(), false);
    p->resetToDefault(1, 1, nullptr, collecting(), true); // use-first: group 0, element 0
    EXPECT_EQ(recordsOf(list), (Lines{"1:2+1 5", "1:1+1 1"}));

    clearList();
    p->resetToDefault(7, -1, nullptr, collecting(), false); // no group 7: nothing
    EXPECT_EQ(recordsOf(list), Lines{});
}

TEST_F(CAudioParamLoadTest, LoadDefaultsFollowsTheDefinition) {
    p->update(change(1, {30}).get(), nullptr, collecting());
    p->update(change(2, {40}).get(), nullptr, collecting());
    clearList();
    p->loadDefaults(-1, -1, true, nullptr, collecting());
    EXPECT_EQ(recordsOf(list), (Lines{"0:0+2r 1 2", "1:0+0r", "2:0+0r"}));
    clearList();
    // Element 2 lies directly behind the definition's 1 and 2 and takes the default of element 0,
    // which gives 1 2 1.
    p->loadDefaults(9999, 2, true, nullptr, collecting());
    EXPECT_EQ(recordsOf(list), (Lines{"9999:0+3r 1 2 1"}));
    clearList();
    p->loadDefaults(0, 1, false, nullptr, collecting());
    EXPECT_EQ(recordsOf(list), (Lines{"0:1+1 1"}));
}

// Stored values that are not finite never reach the values: each becomes its
// element's default (the definition's "1,2;3,4,5"), the load succeeds and
// the debug log names the parameter. +infinity would otherwise clamp to the
// maximum and NaN pass the clamp untouched.
TEST_F(CAudioParamLoadTest, ValuesThatAreNotFiniteLoadAsTheirElementsDefaults) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        int32_t group;
        int32_t element;
        bool toDefaults;
        Groups loaded;
        Groups values;
        Groups defaults;
        // How many stored values the load must replace; the log line has to give this number.
        int replaced;
    };
    // In the first case NaN becomes 1, the infinities become 3 and 4 by their positions in group
    // 1, and 9 stays, so three are replaced. In the last case the same rule fills the default
    // storage and the current values do not move.
    const Case cases[] = {
        {"every group", -1, -1, false, {{nan, 7}, {inf, -inf, 9}}, {{1, 7}, {3, 4, 9}}, {{1, 2}, {3, 4, 5}}, 3},
        {"a group beyond the definition's: group 0's",
         -1,
         -1,
         false,
         {{8}, {9}, {-inf, nan}},
         {{8}, {9}, {1, 2}},
         {{1, 2}, {3, 4, 5}},
         2},
        {"a longer group: element 0's", -1, -1, false, {{1, 2, nan}}, {{1, 2, 1}}, {{1, 2}, {3, 4, 5}}, 1},
        {"one group", 1, -1, false, {{nan, inf}}, {{1, 2}, {3, 4}}, {{1, 2}, {3, 4, 5}}, 2},
        {"one element", 1, 2, false, {{-inf}}, {{1, 2}, {3, 4, 5}}, {{1, 2}, {3, 4, 5}}, 1},
        {"the default storage", -1, -1, true, {{inf, 60}, {nan}}, {{1, 2}, {3, 4, 5}}, {{1, 60}, {3}}, 2},
    };
    CAudioParamInfo info;
    floatInfo(info, "p", "1,2;3,4,5", "-100", "100");
    int i = 0;
    for (const Case& c : cases) {
        p = defined(("plugin.nf" + std::to_string(i++)).c_str(), info);
        clearList();
        // The log must be empty before the load, because exactly one line is expected however many
        // values were replaced.
        log.clear();
        EXPECT_EQ(load(block("p", c.loaded), c.group, c.element, true, c.toDefaults), Lines{}) << c.what;
        EXPECT_EQ(groupsOf(p->storage()), c.values) << c.what;
        EXPECT_EQ(groupsOf(p->defaultStorage()), c.defaults) << c.what;
        // The records are checked as well as the storage, since they are what the audio side
        // receives.
        for (const CParamChangeList::Node* n = list.head(); n; n = n->next)
            for (int64_t k = 0; k < n->record->valueCount(); ++k)
                EXPECT_TRUE(std::isfinite(n->record->values()[k])) << c.what;
        ASSERT_EQ(log.count(), 1) << c.what;
        EXPECT_EQ(text(log.line(0)), std::to_string(c.replaced) +
                                         " stored values that are not finite replaced by defaults, param '" +
                                         text(p->name()) + "'.")
            << c.what;
    }
}

} // namespace
} // namespace brm::c_audio_param_load_test
