// Parameter values: the update routine (growth from defaults, resets of all
// groups, undo recording, hand-over, registry, bridges, filters), definitions
// and redefinitions, string values, linked "User" marks, and deferred calls
// that run once, with the later value, after every lock is released.
#include "Audio/Params/CAudioParam.h"

#include "../ParamValueTestSupport.h"

#include <gtest/gtest.h>

namespace brm::c_audio_param_test {
namespace {

using test::floats;
using test::Groups;
using test::groupsOf;
using test::templateOf;
using test::text;
using test::Upd;
using Lines = std::vector<std::string>;

// The records a change list holds: "group:offset+count[r] v0 v1 ...".
Lines recordsOf(const CParamChangeList& list) {
    Lines out;
    // Walks the nodes without taking records off, so the list still owns them and a test can look
    // again or release them later.
    for (const CParamChangeList::Node* n = list.head(); n; n = n->next) {
        const CParamChangeRecord& r = *n->record;
        std::string line = std::to_string(r.group()) + ":" + std::to_string(r.elementOffset()) + "+" +
                           std::to_string(r.elementCount()) + (r.isReplacing() ? "r" : "");
        for (int64_t i = 0; i < r.valueCount(); ++i) {
            char buffer[32];
            // The %g form drops trailing zeros, so 13.0 prints as "13" and 0.5 as "0.5". For a
            // string parameter these numbers are item ids, which is why the string tests read the
            // texts through the record's data instead.
            std::snprintf(buffer, sizeof buffer, " %g", r.values()[i]);
            line += buffer;
        }
        out.push_back(line);
    }
    return out;
}

// An update of the parameter's own format.
Upd change(const CAudioParam* p, uint32_t group, int32_t offset, std::vector<double> values, bool replacing = false) {
    Upd u = floats(group, offset, std::move(values), replacing);
    // The format carries the revision the parameter has at this moment. A change built before a
    // redefinition and applied after it would be ignored as stale, so build it right before the
    // update.
    u.format = p->info().format();
    return u;
}

// Fixture whose tests pass one change list to their updates and then read from it what each update
// handed over. Expected lines cover everything since the last clearList(), so a test clears the
// list between steps that it checks apart.
class CAudioParamTest : public test::CollectorTree {
protected:
    CParamChangeList list;

    // A context that collects the hand-over in `list`.
    CAudioParamUpdateContext collecting() {
        CAudioParamUpdateContext context;
        context.changeList = &list;
        return context;
    }
    void clearList() {
        // takeFirst() unlinks a record and leaves its release to the caller. It returns null on an
        // empty list, so clearing twice does no harm.
        while (CParamChangeRecord* r = list.takeFirst())
            r->release();
    }
    void TearDown() override {
        // The records go first, while the collector and its parameters still exist.
        clearList();
        CollectorTree::TearDown();
    }
};

// Growth is worked out from the element count the group has now: a change starting beyond that
// count is widened to start at the count, and the record handed over describes the widened change,
// not the one passed in.
TEST_F(CAudioParamTest, AChangeBeyondTheGroupFirstFillsTheGapWithDefaults) {
    CAudioParamInfo info;
    floatInfo(info, "p", "10,11,12,13,14,15");
    CAudioParam* p = defined("plugin.p", info);
    // Group 2 does not exist yet, but its count of 0 equals the offset 0, so the values go in
    // without any default.
    p->update(change(p, 2, 0, {1, 2, 3}).get(), nullptr, collecting());
    clearList();

    // Group 2 holds 3 elements: offset 5 becomes offset 3, count 3, the gap
    // taking the defaults of elements 3 and 4.
    p->update(change(p, 2, 5, {99}).get(), nullptr, collecting());
    EXPECT_EQ(recordsOf(list), Lines{"2:3+3 13 14 99"});
    EXPECT_EQ(groupsOf(p->storage())[2], (std::vector<double>{1, 2, 3, 13, 14, 99}));
    clearList();

    // An offset equal to the count is no growth; a missing group grows from
    // element 0, and elements beyond the defaults take the first default.
    p->update(change(p, 2, 6, {7}).get(), nullptr, collecting());
    p->update(change(p, 4, 1, {5}).get(), nullptr, collecting());
    // Group 4 holds 2 elements here, so the change starts at 2. Elements 2 to 5 take 12 to 15,
    // elements 6 and 7 lie past the six defaults and take 10, and then comes 6: seven elements,
    // with the replacing flag kept.
    p->update(change(p, 4, 8, {6}, true).get(), nullptr, collecting());
    EXPECT_EQ(recordsOf(list), (Lines{"2:6+1 7", "4:0+2 10 5", "4:2+7r 12 13 14 15 10 10 6"}));
    // Changes of all groups never grow.
    clearList();
    // The record keeps offset 2 and count 1, with no defaults put before the value. Group 9999 in
    // the expected line is kAllGroups.
    p->update(change(p, CAudioParamUpdate::kAllGroups, 2, {1}).get(), nullptr, collecting());
    EXPECT_EQ(recordsOf(list), Lines{"9999:2+1"
                                     " 1"});
}

TEST_F(CAudioParamTest, StringGrowthImportsTheDefaultItems) {
    CAudioParamInfo info;
    stringInfo(info, "s", "a,b,c");
    CAudioParam* s = defined("plugin.s", info);
    CAudioParamData local;
    // An item id travels as a double in the value array and has a meaning only together with the
    // items it came from. So the update must point to `local`, which has to live until the update
    // returns.
    Upd u = change(s, 1, 2, {double(local.addString("z"))});
    u.items = &local;
    s->update(u.get(), nullptr, collecting());
    ASSERT_EQ(recordsOf(list).size(), 1u);
    // The missing group 1 grows from element 0, so the defaults "a" and "b" come before "z". The
    // ids in the record belong to the record's own data, not to `local` or the parameter's
    // storage.
    const CParamChangeRecord& r = *list.head()->record;
    EXPECT_EQ(r.elementOffset(), 0);
    ASSERT_EQ(r.elementCount(), 3);
    std::vector<std::string> texts;
    for (int i = 0; i < 3; ++i)
        texts.push_back(text(r.data().getString(CAudioParamData::idOfValue(r.values()[i]))));
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "z"}));
    EXPECT_EQ(test::textsOf(s->storage())[1], (std::vector<std::string>{"a", "b", "z"}));
    EXPECT_TRUE(test::itemsNamedOnce(s->storage()));
    EXPECT_EQ(text(s->getStringValue(1, 2)), "z");
}

TEST_F(CAudioParamTest, AChangeOfAllGroupsMakesTheDefaultsOfEveryGroup) {
    CAudioParamInfo info;
    floatInfo(info, "p", "1,2;3,4,5");
    CAudioParam* p = defined("plugin.p", info);
    EXPECT_EQ(groupsOf(p->storage()), (Groups{{1, 2}, {3, 4, 5}}));
    // Two groups become one: the reset leaves group 0 with 7, 8, 9 and removes group 1. The same
    // values become the template from which later growth is filled.
    p->update(change(p, CAudioParamUpdate::kAllGroups, 0, {7, 8, 9}, true).get(), nullptr, collecting());
    EXPECT_EQ(groupsOf(p->storage()), (Groups{{7, 8, 9}}));
    EXPECT_EQ(templateOf(p->storage()), (std::vector<double>{7, 8, 9}));
    clearList();
    // Group 1 is gone after the reset, so offset 2 leaves a gap of two elements. They take 7 and 8
    // from the new template, not 3 and 4 from the definition.
    p->update(change(p, 1, 2, {0.5}).get(), nullptr, collecting());
    EXPECT_EQ(recordsOf(list), Lines{"1:0+3 7 8 0.5"});
    // The defaults a reset returns to stay the definition's.
    EXPECT_EQ(groupsOf(p->defaultStorage()), (Groups{{1, 2}, {3, 4, 5}}));
}

TEST_F(CAudioParamTest, UndoRecordsEachStoredChangeUnlessTheDefinitionForbidsIt) {
    CAudioParamInfo info;
    floatInfo(info, "p", "1,2");
    CAudioParamUndoData undo;
    CAudioParamUpdateContext context = collecting();
    context.undo = &undo;
    // The parameter is acquired undefined so that setInfo() can run with the undo context, which
    // shows that storing the defaults adds no record.
    CAudioParam* p = collector->acquireParam("plugin.p");
    p->setInfo(info, nullptr, context); // defaults are never recorded
    EXPECT_EQ(test::undoLines(undo), Lines{});
    p->update(change(p, 0, 0, {5}).get(), nullptr, context);
    p->update(change(p, 1, 2, {6}).get(), nullptr, context); // grown: one record
    // The numbers are element counts of the whole group before and after, not of the change.
    // Writing one element of group 0 gives 2->2; group 1 grows from nothing to the defaults 1 and
    // 2 plus the 6, giving 0->3.
    EXPECT_EQ(test::undoLines(undo), (Lines{"plugin.p 0 2->2", "plugin.p 1 0->3"}));

    CAudioParamInfo quiet;
    floatInfo(quiet, "q", "1");
    // The flag stops the recording alone: no entry is made even though the context has an undo
    // set, while the value 5 is still stored.
    quiet.setUndoDisabled(true);
    CAudioParam* q = defined("plugin.q", quiet);
    q->update(change(q, 0, 0, {5}).get(), nullptr, context);
    EXPECT_EQ(undo.findEntry("plugin.q"), nullptr);
    EXPECT_EQ(groupsOf(q->storage()), (Groups{{5}}));
}

TEST_F(CAudioParamTest, SetInfoDefinesOnceAndRedefinesOnAnotherShape) {
    CAudioParamInfo info;
    floatInfo(info, "p", "1,2;3");
    info.setRevision(40); // the parameter counts its own revisions
    CAudioParam* p = collector->acquireParam("plugin.p");
    EXPECT_FALSE(p->info().isSet());
    p->setInfo(info, nullptr, collecting());
    EXPECT_TRUE(p->info().isSet());
    EXPECT_EQ(p->info().revision(), 1u);
    // The first group of defaults arrives as a replacing change of all groups, which clears what
    // was there; the second follows as a change of its own group. Swapping the two would let the
    // reset wipe out group 1.
    EXPECT_EQ(recordsOf(list), (Lines{"9999:0+2r 1 2", "1:0+1r 3"}));
    EXPECT_EQ(groupsOf(p->defaultStorage()), (Groups{{1, 2}, {3}}));
    // Moves a value away from its default, so that a repeated setInfo() that wrongly restored the
    // defaults would show.
    p->update(change(p, 0, 0, {42}).get(), nullptr, collecting());
    clearList();

    // The same definition again: revision and values stay.
    p->setInfo(info, nullptr, collecting());
    EXPECT_EQ(p->info().revision(), 1u);
    EXPECT_EQ(groupsOf(p->storage()), (Groups{{42, 2}, {3}}));
    EXPECT_EQ(recordsOf(list), Lines{});
    // Other defaults under the same name and shape change nothing either.
    CAudioParamInfo otherDefaults;
    floatInfo(otherDefaults, "p", "9");
    p->setInfo(otherDefaults, nullptr, collecting());
    EXPECT_EQ(p->info().revision(), 1u);

    // Another element size redefines: revision 2, the new defaults, and a
    // change carrying the old revision is ignored.
    CAudioParamInfo wide;
    // The last argument makes an element two numbers wide, so "5 6" is one element and not two.
    floatInfo(wide, "p", "5 6", "-100 -100", "100 100", 2);
    p->setInfo(wide, nullptr, collecting());
    EXPECT_EQ(p->info().revision(), 2u);
    EXPECT_EQ(p->storage().format().revision, 2u);
    EXPECT_EQ(groupsOf(p->storage()), (Groups{{5, 6}}));
    Upd stale = floats(0, 0, {1, 1});
    // Two values make a single element at this width. Size and type match the new definition, and
    // the last field of the format, revision 1, is what makes the change stale against revision 2.
    stale.count = 1;
    stale.format = {2, kParamFloat, false, false, 1};
    p->update(stale.get(), nullptr, collecting());
    EXPECT_EQ(groupsOf(p->storage()), (Groups{{5, 6}}));
}

TEST_F(CAudioParamTest, TheNamedRegistryHearsChangesOfFloatParametersOfOneComponent) {
    // The registry is in the tree before the parameter is defined, because the definition looks it
    // up by name and binds to it.
    auto* registry = static_cast<test::FakeRegistry*>(add(root, "reg", "test:fake-registry"));
    CAudioParamInfo info;
    floatInfo(info, "p", "1");
    info.setRegistryName("reg");
    CAudioParam* p = defined("plugin.p", info);
    EXPECT_EQ(p->boundRegistry(), registry);
    p->update(change(p, 0, 0, {3}).get(), nullptr, collecting());
    EXPECT_EQ(registry->enumValues, (std::vector<double>{1, 3})); // the defaults, then the change

    CAudioParamInfo wide;
    floatInfo(wide, "w", "1 2", "-100 -100", "100 100", 2);
    wide.setRegistryName("reg");
    // The name is the one that worked above; the element of two numbers is what leaves the
    // parameter unbound.
    EXPECT_EQ(defined("plugin.w", wide)->boundRegistry(), nullptr);
    CAudioParamInfo lost;
    floatInfo(lost, "l", "1");
    lost.setRegistryName("no-such-registry");
    EXPECT_EQ(defined("plugin.l", lost)->boundRegistry(), nullptr);
    CAudioParamInfo notRegistry;
    floatInfo(notRegistry, "n", "1");
    notRegistry.setRegistryName("audio-env");
    EXPECT_EQ(defined("plugin.n", notRegistry)->boundRegistry(), nullptr);
}

TEST_F(CAudioParamTest, DeferredCallsRunOnceWithTheLaterValueAfterEveryLock) {
    CAudioParamInfo info;
    floatInfo(info, "p", "0");
    CAudioParam* p = defined("plugin.p", info);
    test::DeferredSpy host;
    // Names the parameters whose locks must be free when a deferred call arrives; lockedCalls
    // counts the calls that break this.
    host.mustBeUnlocked = {p};
    test::ParamBridgeSpy bridge;
    bridge.defer = &host;
    bridge.deferIndex = 3;
    bridge.attach(collector, p);

    {
        // Both changes are given this outer scope, so their deferred calls gather in it and run at
        // the closing brace.
        CAudioParamNotifyScope outer(*p, nullptr, true);
        p->update(change(p, 0, 0, {0.25}).get(), &outer, collecting());
        p->update(change(p, 0, 0, {0.75}).get(), &outer, collecting());
        // Target and index identify an entry. The second change finds the entry of the first and
        // replaces 0.25 with 0.75, although the bridge itself hears both changes.
        EXPECT_EQ(outer.deferredCount(), 1);
        EXPECT_TRUE(host.calls.empty());
    }
    EXPECT_EQ(host.calls, (std::vector<std::pair<uint32_t, double>>{{3, 0.75}}));
    EXPECT_EQ(host.lockedCalls, 0);
    EXPECT_EQ(bridge.heard, (Lines{"0:0+1", "0:0+1"}));

    // Without a scope each change ends its own; another index is another
    // entry, kept in order.
    host.calls.clear();
    p->update(change(p, 0, 0, {0.5}).get(), nullptr, collecting());
    {
        CAudioParamNotifyScope outer(*p, nullptr, true);
        outer.defer(&host, 9, 1.0);
        p->update(change(p, 0, 0, {0.125}).get(), &outer, collecting());
        // Index 9 was deferred first, so it keeps its place ahead of index 3 and just takes the
        // new value. The calls therefore come as 9 with 2.0, then 3 with 0.125.
        outer.defer(&host, 9, 2.0);
    }
    EXPECT_EQ(host.calls, (std::vector<std::pair<uint32_t, double>>{{3, 0.5}, {9, 2.0}, {3, 0.125}}));
    EXPECT_EQ(host.lockedCalls, 0);
}

TEST_F(CAudioParamTest, FiltersRunInsideTheChangeAndTheirDeferredCallsWaitForTheSource) {
    CAudioParamInfo info;
    floatInfo(info, "p", "1,2;3");
    CAudioParamInfo destInfo;
    floatInfo(destInfo, "q", "0");
    CAudioParam* p = defined("plugin.p", info);
    CAudioParam* q = defined("plugin.q", destInfo);
    test::CopyFilter filter;
    filter.sources = {p};
    filter.destinations = {q};
    filter.scale = 10.0;

    // Registration runs the filter with the defaults, then every group,
    // each directly at the given time.
    p->addFilter(&filter, 0.5);
    // The final "d" marks a direct change. The run for all groups carries the first group's two
    // defaults; the runs for group 0 and group 1 follow with two elements and one.
    EXPECT_EQ(filter.seen, (Lines{"9999:2d", "0:2d", "1:1d"}));
    EXPECT_EQ(p->filterCount(), 1);

    // A deferred call made while the destination changes runs after the
    // source's lock is released too.
    test::DeferredSpy host;
    // Both locks matter: q changes inside the change of p, so a call released when q's own change
    // ends would still run under p's lock.
    host.mustBeUnlocked = {p, q};
    test::ParamBridgeSpy bridge;
    bridge.defer = &host;
    bridge.attach(collector, q);
    filter.seen.clear();
    // The filter multiplies 4 by 10 and writes 40 to q within this call. The bridge on q defers
    // 40, and the call has run by the time update() returns.
    p->update(change(p, 0, 0, {4}).get(), nullptr, CAudioParamUpdateContext{});
    EXPECT_EQ(filter.seen, Lines{"0:1"});
    EXPECT_EQ(groupsOf(q->storage()), (Groups{{40}}));
    EXPECT_EQ(host.calls, (std::vector<std::pair<uint32_t, double>>{{0, 40.0}}));
    EXPECT_EQ(host.lockedCalls, 0);

    {
        // The filter is taken off inside a scope on p, its source. The second removal finds
        // nothing and returns false, so removing twice is harmless.
        CAudioParamNotifyScope scope(*p, nullptr, true);
        EXPECT_TRUE(p->removeFilter(&filter));
        EXPECT_FALSE(p->removeFilter(&filter));
    }
    p->update(change(p, 0, 0, {5}).get(), nullptr, CAudioParamUpdateContext{});
    EXPECT_EQ(filter.seen, Lines{"0:1"});
    EXPECT_EQ(groupsOf(q->storage()), (Groups{{40}}));
}

TEST_F(CAudioParamTest, StringValuesAreReadAndWrittenThroughTheItems) {
    CAudioParamInfo info;
    stringInfo(info, "s", "L,R");
    CAudioParam* s = defined("plugin.s", info);
    EXPECT_EQ(text(s->getStringValue(0, 0)), "L");
    EXPECT_EQ(text(s->getStringValue(0, 1)), "R");
    EXPECT_EQ(text(s->getStringValue(0, 5)), "L"); // no such element: its default, else the first
    EXPECT_EQ(text(s->getStringValue(3, 1)), "R"); // no such group
    EXPECT_EQ(text(s->getStringValue(CAudioParamUpdate::kAllGroups, 0)), "L");

    // The address alone serves as the originator's identity; the value of the variable is never
    // read.
    int source = 0;
    // Group 1 does not exist yet, and writing element 0 creates it. The text is then readable from
    // the parameter and, separately, from the record's own items.
    s->setStringValue(1, 0, CString("Side"), &source, nullptr, &list);
    EXPECT_EQ(text(s->getStringValue(1, 0)), "Side");
    ASSERT_NE(list.head(), nullptr);
    EXPECT_EQ(list.head()->record->originator(), &source);
    EXPECT_EQ(text(list.head()->record->data().getString(int32_t(list.head()->record->values()[0]))), "Side");

    // Not a string parameter, or not defined: empty, and nothing is stored.
    CAudioParamInfo numbers;
    floatInfo(numbers, "f", "7");
    CAudioParam* f = defined("plugin.f", numbers);
    EXPECT_EQ(text(f->getStringValue(0, 0)), "");
    f->setStringValue(0, 0, CString("x"), nullptr, nullptr, nullptr);
    EXPECT_EQ(groupsOf(f->storage()), (Groups{{7}}));
    // A parameter that was acquired but never defined has no format. Reading gives an empty text,
    // and writing must not give the storage a format either.
    CAudioParam* unset = collector->acquireParam("plugin.unset");
    EXPECT_EQ(text(unset->getStringValue(0, 0)), "");
    unset->setStringValue(0, 0, CString("x"), nullptr, nullptr, nullptr);
    EXPECT_FALSE(unset->storage().formatValid());
}

TEST_F(CAudioParamTest, MarkLinkedUserWritesUserOnceIntoLinkedStringParameters) {
    CAudioParamInfo nameInfo;
    // Two groups, so that marking group 1 can be seen to leave group 0 at "Default".
    stringInfo(nameInfo, "name", "Default;Default");
    CAudioParamInfo numbers;
    floatInfo(numbers, "f", "7");
    CAudioParam* name = defined("plugin.name", nameInfo);
    CAudioParam* other = defined("plugin.other", numbers);
    CAudioParam* p = defined("plugin.p", numbers);
    p->addLinkedParam(name);
    p->addLinkedParam(name); // once
    p->addLinkedParam(other);
    // The float parameter counts as linked too. It is passed over when the mark is written, not
    // when the link is made.
    EXPECT_EQ(p->linkedCount(), 2);

    CAudioParamUndoData undo;
    p->markLinkedUser(1, &undo);
    EXPECT_EQ(text(name->getStringValue(1, 0)), "User");
    EXPECT_EQ(text(name->getStringValue(0, 0)), "Default");
    EXPECT_EQ(test::undoLines(undo), (Lines{"plugin.name 1 1->1"}));
    EXPECT_EQ(groupsOf(other->storage()), (Groups{{7}}));
    p->markLinkedUser(1, &undo); // already "User": no change
    EXPECT_EQ(test::undoLines(undo), (Lines{"plugin.name 1 1->1"}));
}

TEST_F(CAudioParamTest, MalformedChangesAreIgnoredWhole) {
    CAudioParamInfo info;
    floatInfo(info, "p", "1");
    CAudioParam* p = defined("plugin.p", info);
    CAudioParamUndoData undo;
    CAudioParamUpdateContext context = collecting();
    context.undo = &undo;
    clearList();
    // Each change breaks one rule: a negative offset, a group number too high, an offset too far
    // out. Rejection has to come before growth, recording and hand-over, or the list, the undo set
    // or the storage would show a part of it.
    for (Upd u : {change(p, 0, -1, {1}), change(p, 64, 0, {1}), change(p, 0, 70000, {1})}) {
        p->update(u.get(), nullptr, context);
    }
    EXPECT_EQ(recordsOf(list), Lines{});
    EXPECT_EQ(test::undoLines(undo), Lines{});
    EXPECT_EQ(groupsOf(p->storage()), (Groups{{1}}));
}

} // namespace
} // namespace brm::c_audio_param_test
