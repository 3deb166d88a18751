// Timed parameter changes: the merge rules (checked against a model of how
// a group takes two changes in order), coalescing over a queue, items of
// string and raw records, the node pool and its block table, inline and heap
// values, refused counts, reference counts and the audio thread's warm cycle.
#include "Audio/Params/CParamChangeList.h"

#include "Audio/Presets/CAudioParamData.h"
#include "Audio/Params/CAudioParamUpdate.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/StreamTestHelpers.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace brm::c_param_change_list_test {
namespace {

using test::text;

int g_paramA = 0;
int g_paramB = 0;
CAudioParam* const kParamA = reinterpret_cast<CAudioParam*>(&g_paramA);
CAudioParam* const kParamB = reinterpret_cast<CAudioParam*>(&g_paramB);

// One change as a test writes it: a run of elements of a group, each element
// labelled by a number. Float changes of element size 2 hold (label, -label)
// per element; string changes hold one item per element whose text is the
// label; raw changes one item whose bytes are the label's digits.
struct Change {
    uint32_t group = 2;
    int32_t offset = 0;
    int32_t count = 0;
    bool replacing = false;
    int32_t dataType = kParamFloat;
    std::vector<int> labels;

    std::vector<double> values;
    CAudioParamData items;

    Change(int32_t offset_, int32_t count_, bool replacing_, int firstLabel, int32_t dataType_ = kParamFloat,
           uint32_t group_ = 2)
        : group(group_), offset(offset_), count(count_), replacing(replacing_), dataType(dataType_) {
        for (int32_t e = 0; e < count; ++e)
            labels.push_back(firstLabel + e);
        // Items with ids far from 1, so a record that kept the update's ids
        // would show.
        for (int i = 0; i < 40; ++i)
            items.addString("filler");
        for (int label : labels) {
            if (dataType == kParamFloat) {
                values.push_back(label);
                values.push_back(-label);
            } else if (dataType == kParamString) {
                values.push_back(items.addString(std::to_string(label).c_str()));
            } else {
                const std::string digits = std::to_string(label);
                CBuffer bytes;
                bytes.assign(digits.data(), uint32_t(digits.size()));
                values.push_back(items.addRaw(bytes));
            }
        }
    }

    CAudioParamUpdate update() const {
        CAudioParamUpdate u;
        u.group = group;
        u.elementOffset = offset;
        u.elementCount = count;
        u.isReplacing = replacing;
        u.originator = const_cast<Change*>(this);
        u.format.elementSize = dataType == kParamFloat ? 2 : 1;
        u.format.dataType = dataType;
        u.format.revision = 3;
        u.values = values.empty() ? nullptr : values.data();
        u.items = &items;
        return u;
    }
};

// The labels a record's values stand for; a float element whose second
// component is not the negated first, or an id without an item, gives -1.
std::vector<int> labelsOf(const CParamChangeRecord& r) {
    std::vector<int> out;
    for (int32_t e = 0; e < r.elementCount(); ++e) {
        if (r.format().dataType == kParamFloat) {
            const double a = r.values()[2 * e];
            out.push_back(r.values()[2 * e + 1] == -a ? int(a) : -1);
            continue;
        }
        const CAudioParamDataItem* item = r.data().findItem(CAudioParamData::idOfValue(r.values()[e]));
        if (!item) {
            out.push_back(-1);
        } else if (item->getType() == CAudioParamDataItem::kTypeString) {
            out.push_back(std::stoi(text(static_cast<const CAudioParamDataItemString*>(item)->text())));
        } else {
            const CBuffer& b = static_cast<const CAudioParamDataItemRaw*>(item)->bytes();
            out.push_back(std::stoi(std::string(reinterpret_cast<const char*>(b.data()), size_t(b.size()))));
        }
    }
    return out;
}

// How a value storage's group takes one change: extended with defaults (-7)
// up to the offset, grown to offset + count or, when replacing, cut there,
// then the values written at the offset.
void applyToGroup(std::vector<int>& group, int32_t offset, bool replacing, const std::vector<int>& labels) {
    const size_t end = size_t(offset) + labels.size();
    if (group.size() < size_t(offset))
        group.resize(size_t(offset), -7);
    if (replacing || group.size() < end)
        group.resize(end, -7);
    for (size_t i = 0; i < labels.size(); ++i)
        group[size_t(offset) + i] = labels[i];
}

// Items of a string or raw record that no value names.
int orphanItems(const CParamChangeRecord& r) {
    int named = 0;
    for (int32_t e = 0; e < r.elementCount(); ++e)
        named += r.data().contains(CAudioParamData::idOfValue(r.values()[e])) ? 1 : 0;
    return r.data().count() - named;
}

// Blocks of the pool in use now (every size class).
int64_t poolBlocksInUse() {
    int64_t used = 0;
    for (unsigned c = 0; c < CMemoryPool::kClassCount; ++c) {
        const CMemoryPool::ClassState s = CMemoryPool::inspectClass(c);
        used += int64_t(s.blocksInChunks) - int64_t(s.freeBlocks);
    }
    return used;
}

// Chunks the pool's size classes took from the C heap so far.
size_t poolChunks() {
    size_t chunks = 0;
    for (unsigned c = 0; c < CMemoryPool::kClassCount; ++c)
        chunks += CMemoryPool::inspectClass(c).chunkCount;
    return chunks;
}

int recordCount(const CParamChangeList& list) {
    int n = 0;
    for (const CParamChangeList::Node* node = list.head(); node; node = node->next)
        ++n;
    return n;
}

// --- Merge rules ---------------------------------------------------------------

TEST(CParamChangeRecordMerge, FollowsTheTableOfCases) {
    struct Case {
        const char* name;
        int32_t rOffset, rCount;
        bool rReplacing;
        int32_t uOffset, uCount;
        bool uReplacing;
        bool merged;
        int32_t offset, count;
        bool replacing;
        std::vector<int> labels; // R's elements are 10.., U's 20..
    };
    const Case cases[] = {
        {"gap after", 0, 2, false, 3, 2, false, false, 0, 2, false, {10, 11}},
        {"adjacent after", 0, 2, false, 2, 2, false, true, 0, 4, false, {10, 11, 20, 21}},
        {"same element twice", 0, 1, false, 0, 1, false, true, 0, 1, false, {20}},
        {"inside a replacing run", 0, 5, true, 1, 2, false, true, 0, 5, true, {10, 20, 21, 13, 14}},
        {"replacing inside a run", 0, 5, false, 1, 2, true, true, 0, 3, true, {10, 20, 21}},
        {"past the end", 0, 3, false, 2, 3, false, true, 0, 5, false, {10, 11, 20, 21, 22}},
        {"covering", 2, 2, true, 1, 4, false, true, 1, 4, true, {20, 21, 22, 23}},
        {"before and overlapping", 2, 3, false, 1, 2, false, true, 1, 4, false, {20, 21, 11, 12}},
        {"adjacent before", 2, 2, false, 0, 2, false, true, 0, 4, false, {20, 21, 10, 11}},
        {"gap before", 3, 2, false, 0, 2, false, false, 3, 2, false, {10, 11}},
        {"replacing before, with a gap", 3, 2, false, 0, 1, true, true, 0, 1, true, {20}},
        {"into no elements", 1, 0, false, 1, 2, false, true, 1, 2, false, {20, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CParamChangeList list;
        Change r(c.rOffset, c.rCount, c.rReplacing, 10);
        Change u(c.uOffset, c.uCount, c.uReplacing, 20);
        CParamChangeRecord* record = list.append(kParamA, r.update(), 0.5);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->merge(u.update()), c.merged);
        EXPECT_EQ(record->elementOffset(), c.offset);
        EXPECT_EQ(record->elementCount(), c.count);
        EXPECT_EQ(record->isReplacing(), c.replacing);
        EXPECT_EQ(labelsOf(*record), c.labels);
        // Time and originator stay the waiting record's.
        EXPECT_EQ(record->time(), 0.5);
        EXPECT_EQ(record->originator(), &r);
    }
}

TEST(CParamChangeRecordMerge, DifferentFormatsAreNotMerged) {
    Change r(0, 2, false, 10);
    Change u(1, 1, false, 20);
    const auto changes = {
        +[](CAudioParamUpdate& x) { x.format.elementSize = 1; },
        +[](CAudioParamUpdate& x) { x.format.dataType = kParamRaw; },
        +[](CAudioParamUpdate& x) { x.format.singleGroup = true; },
        +[](CAudioParamUpdate& x) { x.format.singleElement = true; },
        +[](CAudioParamUpdate& x) { x.format.revision = 4; },
    };
    for (auto change : changes) {
        CParamChangeList list;
        CParamChangeRecord* record = list.append(kParamA, r.update(), 0.0);
        CAudioParamUpdate other = u.update();
        change(other);
        EXPECT_FALSE(record->merge(other));
        EXPECT_EQ(labelsOf(*record), (std::vector<int>{10, 11}));
    }
}

// Every pair of small runs over every small group: a merged record leaves the
// group as the two changes in order do, no item is orphaned, and a change is
// refused only where a gap lies between the runs.
TEST(CParamChangeRecordMerge, AMergedRecordActsAsBothChangesInOrder) {
    int merges = 0;
    for (int32_t dataType : {kParamFloat, kParamString, kParamRaw}) {
        for (int32_t rOffset = 0; rOffset <= 4; ++rOffset)
            for (int32_t rCount = 0; rCount <= 3; ++rCount)
                for (bool rReplacing : {false, true}) {
                    const Change r(rOffset, rCount, rReplacing, 10, dataType);
                    for (int32_t uOffset = 0; uOffset <= 5; ++uOffset)
                        for (int32_t uCount = 0; uCount <= 3; ++uCount)
                            for (bool uReplacing : {false, true}) {
                                const Change u(uOffset, uCount, uReplacing, 20, dataType);
                                CParamChangeList list;
                                CParamChangeRecord* record = list.append(kParamA, r.update(), 0.0);
                                const bool merged = record->merge(u.update());
                                const bool gap =
                                    uOffset > rOffset + rCount || (!uReplacing && uOffset + uCount < rOffset);
                                ASSERT_EQ(merged, !gap)
                                    << rOffset << rCount << rReplacing << " / " << uOffset << uCount << uReplacing;
                                if (!merged) {
                                    EXPECT_EQ(record->elementOffset(), rOffset);
                                    EXPECT_EQ(labelsOf(*record), r.labels);
                                    continue;
                                }
                                ++merges;
                                if (dataType != kParamFloat) {
                                    ASSERT_EQ(orphanItems(*record), 0);
                                }
                                for (int32_t length = 0; length <= 9; ++length) {
                                    std::vector<int> inOrder;
                                    for (int32_t i = 0; i < length; ++i)
                                        inOrder.push_back(100 + i);
                                    std::vector<int> once = inOrder;
                                    applyToGroup(inOrder, rOffset, rReplacing, r.labels);
                                    applyToGroup(inOrder, uOffset, uReplacing, u.labels);
                                    applyToGroup(once, record->elementOffset(), record->isReplacing(),
                                                 labelsOf(*record));
                                    ASSERT_EQ(once, inOrder)
                                        << "type " << dataType << ", group of " << length << ": " << rOffset << rCount
                                        << rReplacing << " / " << uOffset << uCount << uReplacing;
                                }
                            }
                }
    }
    EXPECT_GT(merges, 1000);
}

TEST(CParamChangeRecordMerge, StringRecordsHoldCopiesAndLeaveNoOrphans) {
    // A replacing change inside a waiting run cuts it: the items of the cut
    // elements go as well as the overwritten ones.
    Change r(0, 5, false, 10, kParamString);
    Change u(1, 2, true, 20, kParamString);
    CParamChangeList list;
    CParamChangeRecord* record = list.append(kParamA, r.update(), 0.0);
    EXPECT_EQ(record->data().count(), 5);
    // Ids are the record's own, numbered from 1.
    EXPECT_EQ(record->values()[0], 1.0);
    ASSERT_TRUE(record->merge(u.update()));
    EXPECT_EQ(labelsOf(*record), (std::vector<int>{10, 20, 21}));
    EXPECT_EQ(record->data().count(), 3);
    EXPECT_EQ(orphanItems(*record), 0);

    // Changing or emptying the update's sets afterwards changes nothing.
    const CAudioParamDataItem* before = record->data().findItem(CAudioParamData::idOfValue(record->values()[1]));
    u.items.clear();
    u.items.addString("99");
    r.items.clear();
    EXPECT_EQ(labelsOf(*record), (std::vector<int>{10, 20, 21}));
    EXPECT_EQ(record->data().findItem(CAudioParamData::idOfValue(record->values()[1])), before);
}

TEST(CParamChangeRecordMerge, CountsThatDoNotFitAreRefusedBeforeAnythingChanges) {
    CParamChangeList list;
    double scratch[2] = {1.0, 2.0};
    CAudioParamUpdate one;
    one.elementCount = 1;
    one.format.elementSize = 1;
    one.values = scratch;
    CParamChangeRecord* record = list.append(kParamA, one, 0.0);
    ASSERT_NE(record, nullptr);

    // The merged run would end past the largest count: refused in 64 bits,
    // before a value is read.
    CAudioParamUpdate huge = one;
    huge.elementOffset = 1;
    huge.elementCount = INT32_MAX;
    EXPECT_FALSE(record->merge(huge));
    // A negative count.
    CAudioParamUpdate negative = one;
    negative.elementCount = -1;
    EXPECT_FALSE(record->merge(negative));

    EXPECT_EQ(record->elementOffset(), 0);
    EXPECT_EQ(record->elementCount(), 1);
    EXPECT_EQ(record->values()[0], 1.0);
}

// --- Coalescing over a queue -------------------------------------------------------

TEST(CParamChangeListCoalesce, MergesIntoTheLastWaitingRecordOfTheSameGroupAndTime) {
    Change first(0, 1, false, 10);
    Change second(0, 1, false, 20);
    Change next(0, 1, false, 30);

    CParamChangeList empty;
    EXPECT_FALSE(empty.coalesce(kParamA, next.update(), 0.0));

    CParamChangeList list;
    CParamChangeRecord* a = list.append(kParamA, first.update(), 0.0);
    CParamChangeRecord* b = list.append(kParamA, second.update(), 0.0);
    ASSERT_TRUE(list.coalesce(kParamA, next.update(), 0.0));
    EXPECT_EQ(labelsOf(*a), (std::vector<int>{10}));
    EXPECT_EQ(labelsOf(*b), (std::vector<int>{30}));
    EXPECT_EQ(recordCount(list), 2);

    // Another parameter or another group finds no candidate.
    EXPECT_FALSE(list.coalesce(kParamB, next.update(), 0.0));
    Change group3(0, 1, false, 40, kParamFloat, 3);
    EXPECT_FALSE(list.coalesce(kParamA, group3.update(), 0.0));
    // Changes of all groups are never merged.
    Change all(0, 1, false, 50, kParamFloat, CAudioParamUpdate::kAllGroups);
    list.append(kParamA, all.update(), 0.0);
    EXPECT_FALSE(list.coalesce(kParamA, all.update(), 0.0));
}

TEST(CParamChangeListCoalesce, TimesMergeOnlyWithinTheDoubleEpsilon) {
    const double eps = 2.220446049250313e-16;
    struct Case {
        double queued, time;
        bool merged;
    };
    const Case cases[] = {
        {0.0, 0.0, true},      {0.0, eps, true},
        {eps, 0.0, true},      {0.0, std::nextafter(eps, 1.0), false},
        {0.0, 2 * eps, false}, {1.0, 1.0 + 2 * eps, false}, // the next double after 1.0
        {0.25, 0.5, false},
    };
    for (const Case& c : cases) {
        CParamChangeList list;
        Change waiting(0, 1, false, 10);
        Change later(0, 1, false, 20);
        list.append(kParamA, waiting.update(), c.queued);
        EXPECT_EQ(list.coalesce(kParamA, later.update(), c.time), c.merged) << c.queued << " " << c.time;
    }
}

TEST(CParamChangeListCoalesce, AChangeOfAllGroupsFencesEarlierRecords) {
    Change group2(0, 1, false, 10);
    Change all(0, 1, false, 20, kParamFloat, CAudioParamUpdate::kAllGroups);
    Change later(0, 1, false, 30);

    // Queued after the group-2 record at the same time: a new record starts.
    CParamChangeList list;
    list.append(kParamA, group2.update(), 0.0);
    list.append(kParamA, all.update(), 0.0);
    EXPECT_FALSE(list.coalesce(kParamA, later.update(), 0.0));
    ASSERT_NE(list.append(kParamA, later.update(), 0.0), nullptr);
    // The new record is the candidate from now on.
    Change last(0, 1, false, 40);
    EXPECT_TRUE(list.coalesce(kParamA, last.update(), 0.0));
    EXPECT_EQ(labelsOf(*list.tail()->record), (std::vector<int>{40}));
    EXPECT_EQ(labelsOf(*list.head()->record), (std::vector<int>{10}));

    // A reset of another parameter fences nothing.
    CParamChangeList other;
    other.append(kParamA, group2.update(), 0.0);
    other.append(kParamB, all.update(), 0.0);
    EXPECT_TRUE(other.coalesce(kParamA, later.update(), 0.0));
}

// --- Values, items, counts and references ----------------------------------------------

TEST(CParamChangeRecord, SixteenDoublesLiveInsideTheRecordAndMoreOnTheHeap) {
    CParamChangeList list;
    Change none(3, 0, true, 10);
    Change sixteen(0, 8, false, 10); // 8 elements of 2 doubles
    Change seventeen(0, 17, false, 10, kParamString);

    const CParamChangeRecord* r0 = list.append(kParamA, none.update(), 0.0);
    EXPECT_EQ(r0->values(), nullptr);
    EXPECT_EQ(r0->valueCount(), 0);
    EXPECT_EQ(r0->elementOffset(), 3);
    EXPECT_TRUE(r0->isReplacing());

    const CParamChangeRecord* r16 = list.append(kParamA, sixteen.update(), 0.0);
    const auto* begin = reinterpret_cast<const char*>(r16);
    const auto* at = reinterpret_cast<const char*>(r16->values());
    EXPECT_TRUE(at >= begin && at < begin + sizeof(CParamChangeRecord));
    EXPECT_FALSE(r16->hasHeapValues());
    EXPECT_EQ(labelsOf(*r16), sixteen.labels);

    const CParamChangeRecord* r17 = list.append(kParamA, seventeen.update(), 0.0);
    at = reinterpret_cast<const char*>(r17->values());
    begin = reinterpret_cast<const char*>(r17);
    EXPECT_TRUE(at < begin || at >= begin + sizeof(CParamChangeRecord));
    EXPECT_TRUE(r17->hasHeapValues());
    EXPECT_EQ(labelsOf(*r17), seventeen.labels);

    // A merge that outgrows the inline room keeps the values it had.
    Change more(8, 1, false, 30);
    CParamChangeRecord* grown = list.append(kParamB, sixteen.update(), 0.0);
    ASSERT_TRUE(grown->merge(more.update()));
    EXPECT_TRUE(grown->hasHeapValues());
    EXPECT_EQ(labelsOf(*grown), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 30}));
}

TEST(CParamChangeRecord, RawRecordsCopyTheirBytes) {
    CParamChangeList list;
    Change r(0, 2, false, 10, kParamRaw);
    Change u(1, 2, false, 20, kParamRaw);
    CParamChangeRecord* record = list.append(kParamA, r.update(), 0.0);
    ASSERT_TRUE(record->merge(u.update()));
    r.items.clear();
    u.items.clear();
    EXPECT_EQ(labelsOf(*record), (std::vector<int>{10, 20, 21}));
    EXPECT_EQ(orphanItems(*record), 0);
}

TEST(CParamChangeList, RefusesUpdatesThatCannotBecomeRecords) {
    Change floats(0, 2, false, 10);
    Change strings(0, 2, false, 10, kParamString);
    const auto changes = {
        +[](CAudioParamUpdate& u) { u.elementCount = -1; },
        +[](CAudioParamUpdate& u) { u.format.elementSize = -2; },
        +[](CAudioParamUpdate& u) {
            u.elementCount = 1 << 30; // 2^30 elements of 2 doubles: one more than fits
        },
        +[](CAudioParamUpdate& u) { u.values = nullptr; },
    };
    CParamChangeList list;
    uint64_t dropped = 0;
    for (auto change : changes) {
        CAudioParamUpdate u = floats.update();
        change(u);
        EXPECT_EQ(list.append(kParamA, u, 0.0), nullptr);
        EXPECT_EQ(list.droppedCount(), ++dropped);
    }
    CAudioParamUpdate noItems = strings.update();
    noItems.items = nullptr;
    EXPECT_EQ(list.append(kParamA, noItems, 0.0), nullptr);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.blockCount(), 0u);

    // No values at all need no array.
    CAudioParamUpdate empty = strings.update();
    empty.elementCount = 0;
    empty.values = nullptr;
    empty.items = nullptr;
    EXPECT_NE(list.append(kParamA, empty, 0.0), nullptr);
}

TEST(CParamChangeList, CopiesTheUpdateFieldsAndCountsReferences) {
    Change c(4, 2, true, 10, kParamFloat, 7);
    CAudioParamUpdate u = c.update();
    u.format.singleGroup = true;
    u.format.singleElement = true;

    auto* list = new CParamChangeList();
    CParamChangeRecord* record = list->append(kParamB, u, 1.25);
    EXPECT_EQ(record->target(), kParamB);
    EXPECT_EQ(record->time(), 1.25);
    EXPECT_EQ(record->group(), 7);
    EXPECT_EQ(record->elementOffset(), 4);
    EXPECT_EQ(record->elementCount(), 2);
    EXPECT_TRUE(record->isReplacing());
    EXPECT_EQ(record->originator(), &c);
    EXPECT_EQ(record->format(), u.format);
    EXPECT_EQ(record->refCount(), 1u);

    // A second holder keeps the record alive past the list.
    record->addRef();
    delete list;
    EXPECT_EQ(record->refCount(), 1u);
    EXPECT_EQ(labelsOf(*record), (std::vector<int>{10, 11}));
    record->release();
}

// --- The node pool --------------------------------------------------------------------

TEST(CParamChangeList, NodesLieInDoublingBlocksAndNeverMove) {
    CParamChangeList list;
    Change c(0, 1, false, 10);
    for (int i = 0; i < 20; ++i)
        list.append(kParamA, c.update(), 0.0);
    EXPECT_EQ(list.blockCount(), 5u);
    EXPECT_EQ(list.nodeCapacity(), 31u);

    // Node j in block floor(log2 j) at j - 2^floor(log2 j); blocks of 2^k
    // contiguous nodes.
    for (uint32_t k = 0; k < list.blockCount(); ++k)
        for (uint32_t i = 0; i < (1u << k); ++i)
            ASSERT_EQ(list.nodeAt((1u << k) + i), list.block(k) + i) << k << " " << i;
    EXPECT_EQ(list.nodeAt(0), nullptr);
    EXPECT_EQ(list.nodeAt(32), nullptr);
    // The records took nodes 1, 2, 3 ... in queue order.
    uint32_t j = 1;
    std::vector<const CParamChangeList::Node*> nodes;
    std::vector<const CParamChangeRecord*> records;
    for (const CParamChangeList::Node* n = list.head(); n; n = n->next, ++j) {
        ASSERT_EQ(n, list.nodeAt(j));
        nodes.push_back(n);
        records.push_back(n->record);
    }
    EXPECT_EQ(list.tail(), list.nodeAt(20));

    // Growth through five more blocks moves nothing.
    std::vector<const CParamChangeList::Node*> blocks;
    for (uint32_t k = 0; k < list.blockCount(); ++k)
        blocks.push_back(list.block(k));
    for (int i = 0; i < 800; ++i)
        list.append(kParamA, c.update(), 0.0);
    EXPECT_EQ(list.blockCount(), 10u);
    EXPECT_EQ(list.nodeCapacity(), 1023u);
    for (uint32_t k = 0; k < blocks.size(); ++k)
        EXPECT_EQ(list.block(k), blocks[k]);
    const CParamChangeList::Node* n = list.head();
    for (size_t i = 0; i < nodes.size(); ++i, n = n->next) {
        ASSERT_EQ(n, nodes[i]);
        EXPECT_EQ(n->record, records[i]);
    }
}

TEST(CParamChangeList, AFullBlockTableRefusesTheAppendAndCountsIt) {
    // A table of 3 blocks holds 7 nodes; the full table of 24 works alike.
    CParamChangeList list(3);
    Change c(0, 1, false, 10);
    for (int i = 0; i < 7; ++i)
        ASSERT_NE(list.append(kParamA, c.update(), 0.0), nullptr);
    EXPECT_EQ(list.append(kParamA, c.update(), 0.0), nullptr);
    EXPECT_EQ(list.droppedCount(), 1u);
    EXPECT_EQ(list.blockCount(), 3u);
    EXPECT_EQ(recordCount(list), 7);

    // A node handed back is taken again.
    list.takeFirst()->release();
    EXPECT_NE(list.append(kParamA, c.update(), 0.0), nullptr);
    EXPECT_EQ(recordCount(list), 7);
    EXPECT_EQ(list.droppedCount(), 1u);

    // A larger limit than the table is the table.
    CParamChangeList capped(100);
    for (int i = 0; i < 3; ++i)
        capped.append(kParamA, c.update(), 0.0);
    EXPECT_EQ(capped.blockCount(), 2u);
}

// Limits on both sides of the table the list holds itself, and one far
// past it: every node of the full pool lies where the block layout puts it,
// the next append is refused, and the list gives back every pool block it
// took (node blocks and the moved table alike).
TEST(CParamChangeList, TheTableMovesOutOfTheListWithoutMovingANode) {
    Change c(0, 1, false, 10);
    const uint32_t inlineBlocks = CParamChangeList::kInlineBlocks;
    for (const uint32_t limit : {inlineBlocks - 1, inlineBlocks, inlineBlocks + 1, inlineBlocks + 4}) {
        SCOPED_TRACE(limit);
        {
            // Warm the size classes the list takes, so the count below
            // compares like with like.
            CParamChangeList warm(limit);
            for (uint32_t i = 0; i < (1u << limit) - 1; ++i)
                warm.append(kParamA, c.update(), 0.0);
        }
        const int64_t before = poolBlocksInUse();
        {
            CParamChangeList list(limit);
            std::vector<const CParamChangeList::Node*> firstBlocks;
            for (uint32_t i = 0; i < (1u << limit) - 1; ++i) {
                ASSERT_NE(list.append(kParamA, c.update(), 0.0), nullptr) << i;
                if (firstBlocks.size() < list.blockCount())
                    firstBlocks.push_back(list.block(uint32_t(firstBlocks.size())));
            }
            EXPECT_EQ(list.append(kParamA, c.update(), 0.0), nullptr);
            EXPECT_EQ(list.droppedCount(), 1u);
            ASSERT_EQ(list.blockCount(), limit);
            for (uint32_t k = 0; k < limit; ++k) {
                EXPECT_EQ(list.block(k), firstBlocks[k]) << k;
                for (uint32_t i = 0; i < (1u << k); ++i)
                    ASSERT_EQ(list.nodeAt((1u << k) + i), list.block(k) + i) << k << " " << i;
            }
            EXPECT_EQ(list.block(limit), nullptr);
            uint32_t j = 1;
            for (const CParamChangeList::Node* n = list.head(); n; n = n->next, ++j)
                ASSERT_EQ(n, list.nodeAt(j));
            EXPECT_EQ(j, 1u << limit);
        }
        EXPECT_EQ(poolBlocksInUse(), before);
    }
}

TEST(CParamChangeList, TakeFirstKeepsTheQueueOrder) {
    CParamChangeList list;
    EXPECT_EQ(list.takeFirst(), nullptr);
    Change a(0, 1, false, 10);
    Change b(0, 1, false, 20);
    list.append(kParamA, a.update(), 0.0);
    list.append(kParamA, b.update(), 0.0);
    CParamChangeRecord* first = list.takeFirst();
    EXPECT_EQ(labelsOf(*first), (std::vector<int>{10}));
    first->release();
    Change c(0, 1, false, 30);
    list.append(kParamA, c.update(), 0.0);
    std::vector<int> order;
    while (CParamChangeRecord* r = list.takeFirst()) {
        order.push_back(labelsOf(*r)[0]);
        r->release();
    }
    EXPECT_EQ(order, (std::vector<int>{20, 30}));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.tail(), nullptr);
}

// --- Memory ----------------------------------------------------------------------------

TEST(CParamChangeList, AWarmAppendMergeReleaseCycleAllocatesNothing) {
    CParamChangeList list;
    Change floats(0, 8, false, 10); // 16 doubles: inline
    Change more(2, 2, false, 20);
    Change strings(0, 3, false, 30, kParamString);
    Change text(1, 1, true, 40, kParamString);
    auto cycle = [&] {
        list.append(kParamA, floats.update(), 0.0);
        list.coalesce(kParamA, more.update(), 0.0);
        list.append(kParamB, strings.update(), 0.0);
        list.coalesce(kParamB, text.update(), 0.0);
        while (CParamChangeRecord* r = list.takeFirst())
            r->release();
    };
    cycle(); // warm-up: the node blocks and the pool's classes
    const uint32_t blocks = list.blockCount();
    const size_t chunks = poolChunks();
    test::AllocCounter counter;
    for (int i = 0; i < 100; ++i)
        cycle();
    EXPECT_EQ(counter.count(), 0u);
    // Nodes come back to the free list, and no size class refilled from the
    // C heap.
    EXPECT_EQ(list.blockCount(), blocks);
    EXPECT_EQ(poolChunks(), chunks);
}

TEST(CParamChangeList, AMillionCyclesGiveEveryBlockBack) {
    Change heap(0, 9, false, 10); // 18 doubles: a block of its own
    Change over(8, 2, false, 20);
    Change strings(0, 2, false, 30, kParamString);
    Change cut(1, 1, true, 40, kParamString);
    {
        // Warm the size classes first so the count compares like with like.
        CParamChangeList list;
        list.append(kParamA, heap.update(), 0.0)->merge(over.update());
        list.append(kParamA, strings.update(), 0.0)->merge(cut.update());
    }
    const int64_t before = poolBlocksInUse();
    {
        CParamChangeList list;
        for (int i = 0; i < 500000; ++i) {
            list.append(kParamA, heap.update(), 0.0);
            list.coalesce(kParamA, over.update(), 0.0);
            list.append(kParamB, strings.update(), 0.0);
            list.coalesce(kParamB, cut.update(), 0.0);
            list.takeFirst()->release();
            list.takeFirst()->release();
        }
        // The list's destructor releases what is still queued.
        list.append(kParamA, heap.update(), 0.0);
        list.append(kParamB, strings.update(), 0.0);
    }
    EXPECT_EQ(poolBlocksInUse(), before);
}

// --- Without the heap (blocks processed in real time) ---------------------------------

// Every pair of changes of one group, from every starting group: where the
// list says the later one supersedes the earlier one, applying both in order
// leaves what the later one alone leaves (the model above, not the storage).
TEST(CParamChangeListWithoutHeap, ASupersededChangeLeavesNothingTheLaterOneDoesNotOverwrite) {
    int superseded = 0;
    for (int32_t eOffset = 0; eOffset < 4; ++eOffset)
        for (int32_t eCount = 0; eCount < 4; ++eCount)
            for (bool eReplacing : {false, true})
                for (int32_t lOffset = 0; lOffset < 4; ++lOffset)
                    for (int32_t lCount = 0; lCount < 4; ++lCount)
                        for (bool lReplacing : {false, true}) {
                            Change earlier(eOffset, eCount, eReplacing, 10);
                            Change later(lOffset, lCount, lReplacing, 20);
                            CParamChangeRecord* e = CParamChangeList::makeRecord(kParamA, earlier.update(), 1.0);
                            CParamChangeRecord* l = CParamChangeList::makeRecord(kParamA, later.update(), 1.0);
                            bool same = true;
                            for (size_t size = 0; size <= 6; ++size) {
                                std::vector<int> both(size, 1), alone(size, 1);
                                applyToGroup(both, eOffset, eReplacing, earlier.labels);
                                applyToGroup(both, lOffset, lReplacing, later.labels);
                                applyToGroup(alone, lOffset, lReplacing, later.labels);
                                same = same && both == alone;
                            }
                            const bool says = CParamChangeList::supersedes(*l, *e);
                            EXPECT_TRUE(!says || same)
                                << eOffset << "+" << eCount << (eReplacing ? "r" : "") << " then " << lOffset << "+"
                                << lCount << (lReplacing ? "r" : "");
                            superseded += says ? 1 : 0;
                            // Never the other way round in time, nor across
                            // parameters, groups or formats.
                            Change otherGroup(lOffset, lCount, lReplacing, 20, kParamFloat, 3);
                            CParamChangeRecord* g = CParamChangeList::makeRecord(kParamA, otherGroup.update(), 1.0);
                            CParamChangeRecord* b = CParamChangeList::makeRecord(kParamB, later.update(), 1.0);
                            CParamChangeRecord* early = CParamChangeList::makeRecord(kParamA, later.update(), 0.5);
                            EXPECT_FALSE(CParamChangeList::supersedes(*g, *e));
                            EXPECT_FALSE(CParamChangeList::supersedes(*b, *e));
                            EXPECT_FALSE(CParamChangeList::supersedes(*early, *e));
                            EXPECT_FALSE(CParamChangeList::supersedes(*e, *e));
                            for (CParamChangeRecord* r : {e, l, g, b, early})
                                r->release();
                        }
    // A change of the same run, or a replacing one from the same start, is
    // recognised.
    EXPECT_GT(superseded, 4 * 4 * 2);
    // A change of every group supersedes any earlier change of the parameter.
    Change any(1, 2, true, 10, kParamString);
    Change all(0, 1, false, 20, kParamFloat, CAudioParamUpdate::kAllGroups);
    CParamChangeRecord* a = CParamChangeList::makeRecord(kParamA, any.update(), 1.0);
    CParamChangeRecord* r = CParamChangeList::makeRecord(kParamA, all.update(), 1.0);
    EXPECT_TRUE(CParamChangeList::supersedes(*r, *a));
    EXPECT_FALSE(CParamChangeList::supersedes(*a, *r));
    a->release();
    r->release();
}

// A list whose nodes ran out grows from the pool's reserve alone: with the
// node classes and the large node blocks stocked, 700 records (blocks of 1 to
// 512 nodes, the last two beyond the size classes) take nothing from the C
// heap and keep their order.
TEST(CParamChangeListWithoutHeap, AListGrowsFromTheStockedBlocksAlone) {
    constexpr int kRecords = 700;
    std::vector<CParamChangeRecord*> records;
    for (int i = 0; i < kRecords; ++i) {
        const Change change(i % 50, 1, false, i);
        records.push_back(CParamChangeList::makeRecord(kParamA, change.update(), double(i)));
    }
    constexpr uint64_t kNode = sizeof(CParamChangeList::Node);
    for (uint32_t k = 0; k < 8; ++k)
        CMemoryPool::stock(CMemoryPool::sizeClassOf((uint64_t(1) << k) * kNode), 2);
    CMemoryPool::stock(CMemoryPool::sizeClassOf(sizeof(CParamChangeList::Node*) * CParamChangeList::kMaxBlocks), 2);
    CMemoryPool::stockLarge(CMemoryPool::largeShiftOf(256 * kNode), 2);
    CMemoryPool::stockLarge(CMemoryPool::largeShiftOf(512 * kNode), 2);
    CParamChangeList list;
    {
        test::AllocCounter counter;
        for (CParamChangeRecord* r : records)
            EXPECT_TRUE(list.takeRecordWithoutHeap(r));
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_EQ(list.blockCount(), 10u);
    int i = 0;
    for (const CParamChangeList::Node* node = list.head(); node; node = node->next, ++i)
        ASSERT_EQ(node->record, records[size_t(i)]) << i;
    EXPECT_EQ(i, kRecords);
}

// Full, with no block to grow by: a change takes the node of the first
// queued change it supersedes (released, the others in order), and one that
// supersedes nothing is refused with nothing changed.
TEST(CParamChangeListWithoutHeap, AFullListGivesTheNodeOfASupersededChangeOrRefuses) {
    CParamChangeList list(2); // 3 nodes
    Change first(0, 2, false, 10), second(2, 1, false, 20), third(0, 1, false, 30, kParamFloat, 1);
    Change apart(4, 1, false, 40), covering(0, 3, false, 50);
    CParamChangeRecord* a = CParamChangeList::makeRecord(kParamA, first.update(), 0.0);
    CParamChangeRecord* b = CParamChangeList::makeRecord(kParamA, second.update(), 0.0);
    CParamChangeRecord* c = CParamChangeList::makeRecord(kParamA, third.update(), 0.0);
    CParamChangeRecord* d = CParamChangeList::makeRecord(kParamA, apart.update(), 1.0);
    CParamChangeRecord* e = CParamChangeList::makeRecord(kParamA, covering.update(), 1.0);
    for (CParamChangeRecord* r : {a, b, c})
        ASSERT_TRUE(list.appendRecordWithoutHeap(r));
    EXPECT_EQ(a->refCount(), 2u);

    EXPECT_FALSE(list.appendRecordWithoutHeap(d));
    EXPECT_EQ(d->refCount(), 1u);
    EXPECT_EQ(recordCount(list), 3);
    EXPECT_EQ(list.droppedCount(), 0u);

    // The covering change of group 2 supersedes the first queued one there.
    EXPECT_TRUE(list.appendRecordWithoutHeap(e));
    EXPECT_EQ(a->refCount(), 1u);
    std::vector<CParamChangeRecord*> order;
    for (const CParamChangeList::Node* node = list.head(); node; node = node->next)
        order.push_back(node->record);
    EXPECT_EQ(order, (std::vector<CParamChangeRecord*>{b, c, e}));
    // Then the second (inside its run) goes the same way; a record never
    // supersedes itself.
    EXPECT_TRUE(list.appendRecordWithoutHeap(e));
    order.clear();
    for (const CParamChangeList::Node* node = list.head(); node; node = node->next)
        order.push_back(node->record);
    EXPECT_EQ(order, (std::vector<CParamChangeRecord*>{c, e, e}));
    EXPECT_EQ(list.blockCount(), 2u);
    for (CParamChangeRecord* r : {a, b, c, d, e})
        r->release();
}

// --- Held back by the reader (an oversampling switch's old chain) ---------------

// A list whose reader holds records back from a time on, flooded with values
// of two targets (10 000 of each, as automation sends while a switch is in
// flight), keeps the latest held record of each target, group and run:
// through both ways in (the audio thread's and another thread's), the
// records due before the hold stay as they are and in order, a held record
// that no later one supersedes (another group) stays, the node pool stops
// growing once each target has its record, and every record dropped is
// released. Once the hold ends, records queue as before.
TEST(CParamChangeListHeld, AHeldListKeepsTheLatestRecordOfEachTarget) {
    for (const bool withoutHeap : {false, true}) {
        SCOPED_TRACE(withoutHeap ? "without the heap" : "with the heap");
        CParamChangeList list;
        auto take = [&](CAudioParam* target, const Change& change, double time) {
            CParamChangeRecord* record = CParamChangeList::makeRecord(target, change.update(), time);
            EXPECT_TRUE(withoutHeap ? list.takeRecordWithoutHeap(record) : list.takeRecord(record));
            return record;
        };
        const Change dueA(0, 1, false, 1), dueB(0, 1, false, 2), otherGroup(0, 1, false, 3, kParamFloat, 3);
        CParamChangeRecord* a0 = take(kParamA, dueA, 0.5);
        CParamChangeRecord* b0 = take(kParamB, dueB, 0.5);
        list.holdFrom(1.0);
        CParamChangeRecord* g = take(kParamA, otherGroup, 1.0);
        CParamChangeRecord* lastA = nullptr;
        CParamChangeRecord* lastB = nullptr;
        uint32_t capacityAfterFirst = 0;
        constexpr int kValues = 10000;
        for (int i = 0; i < kValues; ++i) {
            const double t = 1.0 + double(i) * 1e-3;
            lastA = take(kParamA, Change(0, 1, false, 100 + i), t);
            lastB = take(kParamB, Change(0, 1, false, 20000 + i), t);
            if (i == 0)
                capacityAfterFirst = list.nodeCapacity();
        }
        EXPECT_EQ(list.nodeCapacity(), capacityAfterFirst) << "the pool grew during the hold";
        std::vector<CParamChangeRecord*> order;
        for (const CParamChangeList::Node* node = list.head(); node; node = node->next)
            order.push_back(node->record);
        EXPECT_EQ(order, (std::vector<CParamChangeRecord*>{a0, b0, g, lastA, lastB}));
        EXPECT_EQ(labelsOf(*lastA), std::vector<int>{100 + kValues - 1});
        EXPECT_EQ(labelsOf(*lastB), std::vector<int>{20000 + kValues - 1});
        EXPECT_EQ(list.droppedCount(), 0u);
        // Released, the hold no longer folds anything.
        list.holdFrom(INFINITY);
        take(kParamA, Change(0, 1, false, 7), 20.0);
        take(kParamA, Change(0, 1, false, 8), 21.0);
        EXPECT_EQ(recordCount(list), 7);
    }
}

} // namespace
} // namespace brm::c_param_change_list_test
