// Undo change sets and the undo history: first before and last after state
// per group, groups in recording order, the absent flag, independent text
// copies; the history's limit, truncation, merging of continuous edits,
// the order in which states are applied, ignored targets, empty sets and
// the entry limit attribute.
#include "Audio/Params/CAudioParamUndo.h"

#include "../ParamValueTestSupport.h"

#include <gtest/gtest.h>

namespace brm::c_audio_param_undo_test {
namespace {

using test::floats;
using test::Groups;
using test::groupsOf;
using test::text;
using test::textsOf;
using Lines = std::vector<std::string>;

// Element size comes first and the revision last. These storages are used without a parameter, so
// revision 0 stays the same throughout.
const CAudioParamFormat kFloat1{1, kParamFloat, false, false, 0};
const CAudioParamFormat kText{1, kParamString, false, false, 0};

void store(CAudioParamStorage& s, uint32_t group, std::vector<double> values) {
    // A replacing change leaves the group with exactly these values; an empty vector therefore
    // empties it.
    s.applyUpdate(floats(group, 0, std::move(values), true).get());
}

// Records of one parameter: "group before[values]->after[values]".
Lines recordsOf(const CAudioParamUndoData& set, const char* name) {
    Lines out;
    // A parameter without an entry gives no lines, so a test can compare against an empty result
    // without checking for null.
    const CAudioParamUndoData::Entry* entry = set.findEntry(CString(name));
    if (!entry)
        return out;
    for (int32_t i = 0; i < entry->records.count(); ++i) {
        const CAudioParamUndoRecord& r = *entry->records[i];
        std::string line = std::to_string(r.group) + " ";
        // Values are cut to whole numbers, so tests that use these lines should store whole
        // numbers. An empty state prints nothing on its side of the arrow, as in "5 ->".
        for (int32_t k = 0; k < r.beforeValues.count(); ++k)
            line += (k ? "," : "") + std::to_string(int(r.beforeValues[k]));
        line += "->";
        for (int32_t k = 0; k < r.afterValues.count(); ++k)
            line += (k ? "," : "") + std::to_string(int(r.afterValues[k]));
        out.push_back(line);
    }
    return out;
}

// Each edit is bracketed by recordBefore() and recordAfter() around the store. The first call for
// a group creates its record, and later calls can change nothing but the after state, so a long
// edit undoes in one step.
TEST(CAudioParamUndoData, KeepsTheFirstBeforeAndTheLastAfterStatePerGroup) {
    CAudioParamStorage s;
    s.reset(kFloat1);
    store(s, 0, {1});
    store(s, 1, {10});
    store(s, 2, {20, 21});
    CAudioParamUndoData set(CString("edit"));
    const CString p("plugin.p");
    // The before state stays 10 through all three rounds, while the after state moves from 11 to
    // 12 to 13.
    for (double v : {11.0, 12.0, 13.0}) { // three changes of group 1
        set.recordBefore(p, 1, s, false);
        store(s, 1, {v});
        set.recordAfter(p, 1, s, false);
    }
    set.recordBefore(p, 2, s, false); // group 2, then group 0
    store(s, 2, {});
    set.recordAfter(p, 2, s, false);
    set.recordBefore(p, 0, s, false);
    store(s, 0, {5});
    set.recordAfter(p, 0, s, false);
    EXPECT_EQ(recordsOf(set, "plugin.p"), (Lines{"1 10->13", "2 20,21->", "0 1->5"}));

    // After states without a before state record nothing.
    set.recordAfter(CString("plugin.q"), 0, s, false);
    // The entry for p exists, but group 7 has no record in it, so the after state is dropped just
    // as for an unknown parameter.
    set.recordAfter(p, 7, s, false);
    EXPECT_EQ(set.findEntry(CString("plugin.q")), nullptr);
    EXPECT_EQ(recordsOf(set, "plugin.p").size(), 3u);

    // The absent flag, and groups the storage lacks, record no elements.
    CAudioParamUndoData other;
    // The flag wins over the storage: group 0 holds 5, yet its before state is recorded as empty.
    other.recordBefore(p, 0, s, true);
    other.recordBefore(p, 5, s, false);
    other.recordAfter(p, 0, s, false);
    other.recordAfter(p, 5, s, true);
    EXPECT_EQ(recordsOf(other, "plugin.p"), (Lines{"0 ->5", "5 ->"}));

    // A storage whose format changed since the before state leaves the
    // record alone.
    CAudioParamStorage wide;
    // The element size differs from the one seen by recordBefore(). Mixing both in one record
    // would give before and after values of different widths.
    wide.reset(CAudioParamFormat{2, kParamFloat, false, false, 0});
    other.recordAfter(p, 0, wide, false);
    EXPECT_EQ(recordsOf(other, "plugin.p"), (Lines{"0 ->5", "5 ->"}));

    CArray<COrderedMap<uint32_t, void*>*, 4> edited;
    set.copyEntryList(edited);
    ASSERT_EQ(edited.count(), 1);
    // The list holds one pointer per parameter, not per group, and it points to the entry's own
    // map. It must not be used after the change set is gone.
    EXPECT_EQ(edited[0], &set.findEntry(p)->editedElements);
}

TEST(CAudioParamUndoData, TextRecordsOwnCopiesOfTheirItems) {
    CAudioParamStorage s;
    s.reset(kText);
    auto setText = [&](const char* value) {
        // Items and id live on the lambda's stack, so nothing may keep a pointer to them once
        // applyUpdate() returns.
        CAudioParamData items;
        const double id = items.addString(CString(value));
        CAudioParamUpdate u;
        u.elementCount = 1;
        u.isReplacing = true;
        u.format = kText;
        u.values = &id;
        u.items = &items;
        s.applyUpdate(u);
    };
    setText("before");
    CAudioParamUndoData set;
    set.recordBefore(CString("t"), 0, s, false);
    setText("middle");
    set.recordAfter(CString("t"), 0, s, false);
    setText("after");
    set.recordAfter(CString("t"), 0, s, false);
    // Had the record shared the storage's items, both texts would be lost here.
    s.reset(kText); // every item of the storage goes
    const CAudioParamUndoRecord& r = *set.findEntry(CString("t"))->records[0];
    EXPECT_EQ(text(r.items.getString(CAudioParamData::idOfValue(r.beforeValues[0]))), "before");
    EXPECT_EQ(text(r.items.getString(CAudioParamData::idOfValue(r.afterValues[0]))), "after");
    // Three texts were recorded in all. Replacing the after state removes "middle", leaving
    // "before" and "after", so repeated edits do not pile up items.
    EXPECT_EQ(r.items.count(), 2); // the middle state's item was given back
}

// Counts its history-change hooks and reads the history from inside the
// hook (the undo lock is re-entrant).
class CountingUndo : public CAudioParamUndo {
public:
    int hooks = 0;
    Lines lastLabels;
    void onHistoryChange() override {
        ++hooks;
        CStringPtrArray labels;
        uint32_t position = 0;
        // Takes the undo lock again on the thread that is calling the hook. With a lock that
        // cannot be re-entered this would hang.
        getHistory(labels, position);
        lastLabels.clear();
        for (int32_t i = 0; i < labels.count(); ++i)
            lastLabels.push_back(text(*labels[i]));
    }
};

// Records the first value of every change of its source.
class ValueSpy : public CAudioParamFilter {
public:
    Lines seen;
    // One source and no destination: the filter listens and writes to no parameter.
    int32_t getRequiredSrcCount() const override { return 1; }
    int32_t getRequiredDstCount() const override { return 0; }
    void onSourceChange(CAudioParam*, const CAudioParamUpdate& update, const CAudioParamUpdateContext& context,
                        CAudioParamNotifyScope*) override {
        // The count is checked first because an empty change has no first value to read. The "
        // recorded" ending appears when the change came with an undo set, which lets tests see
        // that applying a state does not record again.
        seen.push_back(std::to_string(update.group) + ":" +
                       (update.elementCount > 0 ? std::to_string(int(update.values[0])) : std::string("-")) +
                       (context.undo ? " recorded" : ""));
    }
};

// Fixture with one history and two float parameters, p and q, both starting at 0. Tests build a
// change set with step(), which changes the parameter at once, and then hand the set to the
// history with pushState().
class CAudioParamUndoTest : public test::CollectorTree {
protected:
    CountingUndo* undo = nullptr;
    CAudioParam* p = nullptr;
    CAudioParam* q = nullptr;
    CParamChangeList scratch;

    void SetUp() override {
        CollectorTree::SetUp();
        // The tag must be registered before add() can create an object from it.
        registerTag("test:param-undo", &createObjectOf<CountingUndo>);
        undo = static_cast<CountingUndo*>(add(root, "undo", "test:param-undo"));
        undo->setCollector(collector);
        CAudioParamInfo info;
        floatInfo(info, "p", "0");
        p = defined("plugin.p", info);
        q = defined("plugin.q", info);
    }
    void TearDown() override {
        while (CParamChangeRecord* r = scratch.takeFirst())
            r->release();
        CollectorTree::TearDown();
    }

    // A change set that sets element 0 of group 0 of `param` to `value`.
    CAudioParamUndoData* step(const char* label, double value, CAudioParam* param = nullptr, bool merge = false,
                              int32_t mergeId = 0) {
        param = param ? param : p;
        // The raw pointer goes to pushState(), which takes the set over whether it is kept, merged
        // or dropped; no test deletes one.
        auto* set = new CAudioParamUndoData(CString(label), merge, mergeId);
        CAudioParamUpdateContext context;
        context.undo = set;
        // Collects the step's own hand-over here instead of in the collector's batch.
        context.changeList = &scratch;
        test::Upd u = floats(0, 0, {value});
        u.format = param->info().format();
        param->update(u.get(), nullptr, context);
        return set;
    }
    void pushSteps(int n, int first = 1) {
        // Label and value share a number, so "s3" sets 3 and the expected value can be read off
        // the label.
        for (int i = first; i < first + n; ++i)
            undo->pushState(step(("s" + std::to_string(i)).c_str(), i), false);
    }
    Lines labels(uint32_t* position = nullptr) {
        CStringPtrArray out;
        // No test reaches position 99, so a getHistory() that failed to set the position would
        // show up.
        uint32_t pos = 99;
        undo->getHistory(out, pos);
        if (position)
            *position = pos;
        Lines l;
        for (int32_t i = 0; i < out.count(); ++i)
            l.push_back(text(*out[i]));
        return l;
    }
    double valueOf(CAudioParam* param) { return param->storage().elementValues(0, 0)[0]; }
};

TEST_F(CAudioParamUndoTest, TheLimitDropsTheOldestAndAPushAfterUndoDropsTheUndone) {
    uint32_t position = 99;
    EXPECT_EQ(labels(&position), Lines{"Undo history start"});
    EXPECT_EQ(position, 0u);
    pushSteps(4);
    EXPECT_EQ(undo->hooks, 4);
    // Four entries are the limit without an attribute. The fifth push removes s1, so the position
    // stays at 4 while the start label remains in front.
    pushSteps(1, 5); // limit 4: s1 goes
    EXPECT_EQ(labels(&position), (Lines{"Undo history start", "s2", "s3", "s4", "s5"}));
    EXPECT_EQ(position, 4u);
    // The labels seen inside the hook equal those read afterwards, so the hook runs once the push
    // is complete.
    EXPECT_EQ(undo->lastLabels, labels());

    // The position counts the entries that are applied. At 2 these are s2 and s3, so p holds 3,
    // and the next push removes s4 and s5 before adding s6 as the third.
    undo->setHistoryPos(2, false);
    EXPECT_EQ(valueOf(p), 3.0); // s4 and s5 undone
    pushSteps(1, 6);
    EXPECT_EQ(labels(&position), (Lines{"Undo history start", "s2", "s3", "s6"}));
    EXPECT_EQ(position, 3u);
}

TEST_F(CAudioParamUndoTest, FiveEntriesAtPositionTwoBecomeThreeAfterAPush) {
    // The attribute is read by init(), so it has to be set before. With room for 8, the entries
    // lost below are lost to the push and not to the limit.
    undo->setAttrLiteral(CString("undo-count-max"), CString("8"), false).drop();
    ASSERT_EQ(test::takeLines(undo->init()), Lines{});
    pushSteps(5);
    undo->setHistoryPos(2, true);
    pushSteps(1, 6);
    uint32_t position = 0;
    EXPECT_EQ(labels(&position), (Lines{"Undo history start", "s1", "s2", "s6"}));
    EXPECT_EQ(position, 3u);
}

TEST_F(CAudioParamUndoTest, StatesApplyInOrderAndWithoutRecording) {
    pushSteps(3);
    ValueSpy spy;
    p->addFilter(&spy, 0.0);
    // Adding the filter already ran it with the current values; those lines are dropped here.
    spy.seen.clear();
    const int hooks = undo->hooks;
    // Entry 2 holds 2->3 and entry 1 holds 1->2. Going back applies 2 and then 1; the opposite
    // order would leave p at 2.
    undo->setHistoryPos(1, true); // before states of entries 2, then 1
    EXPECT_EQ(spy.seen, (Lines{"0:2", "0:1"}));
    EXPECT_EQ(valueOf(p), 1.0);
    EXPECT_EQ(undo->hooks, hooks + 1);
    spy.seen.clear();
    undo->setHistoryPos(3, false); // after states of entries 1, then 2
    EXPECT_EQ(spy.seen, (Lines{"0:2", "0:3"}));
    // The second argument decides about the hook: the move with true called it once, however many
    // entries it crossed, and this move with false did not.
    EXPECT_EQ(undo->hooks, hooks + 1);
    // The changes wait for the audio side in the collector's batch.
    EXPECT_TRUE(collector->hasPendingBatch());

    spy.seen.clear();
    // True is passed on purpose: a target that is refused or already reached calls no hook even
    // when one is asked for.
    for (int32_t target : {-1, 4, 3}) // outside, count + 1, the position
        undo->setHistoryPos(target, true);
    EXPECT_EQ(spy.seen, Lines{});
    EXPECT_EQ(undo->hooks, hooks + 1);
    undo->setHistoryPos(0, false);
    EXPECT_EQ(valueOf(p), 0.0);
    // The spy lives on the stack, so p must let go of it before the test returns.
    p->removeFilter(&spy);
}

TEST_F(CAudioParamUndoTest, AGroupThatGrewIsCutBackByUndo) {
    auto* set = new CAudioParamUndoData(CString("grow"));
    CAudioParamUpdateContext context;
    context.undo = set;
    context.changeList = &scratch;
    test::Upd u = floats(0, 0, {1, 2, 3}, true);
    u.format = p->info().format();
    p->update(u.get(), nullptr, context);
    undo->pushState(set, false);
    // The before state has one element and the group has three. It must replace the group as a
    // whole, since writing element 0 alone would leave 2 and 3 behind.
    undo->setHistoryPos(0, false);
    EXPECT_EQ(groupsOf(p->storage()), (Groups{{0}}));
    undo->setHistoryPos(1, false);
    EXPECT_EQ(groupsOf(p->storage()), (Groups{{1, 2, 3}}));
}

// An all-groups update resets the storage; undo must bring every group back,
// not replace the whole storage with an empty record.
TEST_F(CAudioParamUndoTest, AnAllGroupsResetIsUndoneGroupByGroup) {
    CAudioParamUpdateContext plain;
    // No undo set here, so these three groups are the starting point and not part of the history.
    plain.changeList = &scratch;
    for (uint32_t g : {0u, 1u, 2u}) {
        test::Upd u = floats(g, 0, {double(g + 1), double(10 * (g + 1))}, true);
        u.format = p->info().format();
        p->update(u.get(), nullptr, plain);
    }
    ASSERT_EQ(groupsOf(p->storage()), (Groups{{1, 10}, {2, 20}, {3, 30}}));

    auto* set = new CAudioParamUndoData(CString("reset"));
    CAudioParamUpdateContext context;
    context.undo = set;
    context.changeList = &scratch;
    test::Upd all = floats(CAudioParamUpdate::kAllGroups, 0, {7}, true);
    all.format = p->info().format();
    // One update wipes three groups, so the set needs the before state of each of them, not one
    // record under kAllGroups.
    p->update(all.get(), nullptr, context);
    const Groups reset = groupsOf(p->storage());
    undo->pushState(set, false);

    undo->setHistoryPos(0, false);
    EXPECT_EQ(groupsOf(p->storage()), (Groups{{1, 10}, {2, 20}, {3, 30}}));
    undo->setHistoryPos(1, false);
    // Redo is compared on the first group alone, so this check says nothing about what groups 1
    // and 2 look like afterwards.
    EXPECT_EQ(groupsOf(p->storage()).front(), reset.front());
}

TEST_F(CAudioParamUndoTest, ContinuousEditsMergeIntoOneEntry) {
    // The test ends with five entries; at the limit of 4 the merged one would have been dropped.
    undo->setAttrLiteral(CString("undo-count-max"), CString("8"), false).drop();
    ASSERT_EQ(test::takeLines(undo->init()), Lines{});
    for (int i = 1; i <= 10; ++i)
        undo->pushState(step(("m" + std::to_string(i)).c_str(), i, p, true, 7), false);
    uint32_t position = 0;
    EXPECT_EQ(labels(&position), (Lines{"Undo history start", "m1"}));
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(undo->hooks, 1); // merging calls no hook
    // The first push brought 0->1 and the last 9->10. Merging keeps the older before state, the
    // newer after state and the first label, "m1".
    EXPECT_EQ(recordsOf(*undo->history()->entries[0], "plugin.p"), Lines{"0 0->10"});
    undo->setHistoryPos(0, false);
    EXPECT_EQ(valueOf(p), 0.0);
    undo->setHistoryPos(1, false);
    EXPECT_EQ(valueOf(p), 10.0);

    // Not merged: another parameter, a clear flag on either side, another id.
    undo->pushState(step("other param", 1, q, true, 7), false);
    // Parameter and id match the entry before it, so its own clear flag is what prevents the
    // merge. The next set has the flag but follows an entry without it.
    undo->pushState(step("clear flag", 2, q, false, 7), false);
    undo->pushState(step("after clear", 3, q, true, 7), false);
    undo->pushState(step("other id", 4, q, true, 8), false);
    EXPECT_EQ(labels(), (Lines{"Undo history start", "m1", "other param", "clear flag", "after clear", "other id"}));
}

TEST_F(CAudioParamUndoTest, AMergeAfterUndoKeepsTheLaterEntries) {
    undo->pushState(step("drag", 1, p, true, 5), false);
    undo->pushState(step("other", 2, q), false);
    // At position 1 the last applied entry is "drag", and that is the one a new set is compared
    // with, not "other" at the end of the list. A merge adds no entry, so "other" is not cut off.
    undo->setHistoryPos(1, false);
    undo->pushState(step("drag more", 3, p, true, 5), false);
    uint32_t position = 0;
    EXPECT_EQ(labels(&position), (Lines{"Undo history start", "drag", "other"}));
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(recordsOf(*undo->history()->entries[0], "plugin.p"), Lines{"0 0->3"});
}

TEST_F(CAudioParamUndoTest, ASetWithoutRecordsIsDropped) {
    undo->pushState(new CAudioParamUndoData(CString("empty")), false);
    // The history is created with the first state that is kept, so callers must expect null until
    // then.
    EXPECT_EQ(undo->history(), nullptr);
    EXPECT_EQ(undo->hooks, 0);
    pushSteps(1);
    // A caller that holds the undo lock says so.
    undo->undoLock().enter();
    undo->pushState(new CAudioParamUndoData(CString("empty")), true);
    undo->pushState(step("held", 5), true);
    undo->undoLock().leave();
    EXPECT_EQ(labels(), (Lines{"Undo history start", "s1", "held"}));
}

TEST_F(CAudioParamUndoTest, TheEntryLimitIsAtLeastFour) {
    // Values below 4 are raised to 4, and a text that is no number or an absent attribute gives 4
    // as well; 32 is taken as it is.
    const struct {
        const char* value; // null: no attribute
        int32_t limit;
    } cases[] = {{"2", 4}, {"-5", 4}, {nullptr, 4}, {"32", 32}, {"many", 4}};
    int i = 0;
    for (const auto& c : cases) {
        auto* u = static_cast<CAudioParamUndo*>(add(root, ("undo" + std::to_string(i++)).c_str(), "test:param-undo"));
        if (c.value)
            u->setAttrLiteral(CString("undo-count-max"), CString(c.value), false).drop();
        // Even "-5" and "many" produce no message from init(); the limit falls back quietly.
        ASSERT_EQ(test::takeLines(u->init()), Lines{});
        EXPECT_EQ(u->maxEntries(), c.limit) << (c.value ? c.value : "missing");
    }
}

} // namespace
} // namespace brm::c_audio_param_undo_test
