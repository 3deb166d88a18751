// The visualisation slot manager: claims, listens, the stale boundary, the
// names and their payload against hand-built bytes.
#include "Audio/Viz/CAudioVizSlotManager.h"

#include "Core/StreamTestHelpers.h"
#include "../ParamTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace brm::c_audio_viz_slot_manager_test {
namespace {

using test::Bytes;
using test::CollectingOutput;
using test::takeLines;
using Lines = std::vector<std::string>;

// Checks the slot manager by driving claims, listens, entries and names through its public calls
// and reading the slots it hands back. A claim ties a slot to an instance id, entries pushed
// through that slot wait in a queue per name, and listens are summed per name on the slot whether
// or not it is claimed. Slot names have owners of their own, set apart from claims. A test builds
// a fresh manager, so ids, owners and the names version start anew each time.
TEST(CAudioVizSlotManager, ClaimsAreExclusiveUntilReleased) {
    auto manager = std::make_unique<CAudioVizSlotManager>();
    EXPECT_EQ(manager->nextInstanceId(), 1);
    EXPECT_EQ(manager->nextInstanceId(), 2);
    CAudioVizExportSlot* held = manager->claimSlot(2, 1);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->owner, 1);
    EXPECT_EQ(manager->claimSlot(2, 2), nullptr);
    EXPECT_EQ(held->owner, 1);
    // An index outside the slots gives null, the same answer as a slot that is already held.
    for (int32_t bad : {-1, 48, 1000})
        EXPECT_EQ(manager->claimSlot(bad, 2), nullptr);

    // Release drops the queues but keeps the listens.
    manager->addListen(2, "plugin.m");
    // Gives the release something to drop; the listen added just before must survive it, so that
    // the next claimer still finds it.
    manager->pushEntry(held, "plugin.m", std::make_unique<CAudioVizDataMeter>(), 1.0, 1);
    EXPECT_EQ(held->queueCount(), 1);
    manager->releaseSlot(held);
    EXPECT_EQ(held->queueCount(), 0);
    EXPECT_EQ(held->pendingListens.find("plugin.m"), 1);
    CAudioVizExportSlot* again = manager->claimSlot(2, 2);
    EXPECT_EQ(again, held);
    EXPECT_EQ(again->owner, 2);
}

TEST(CAudioVizSlotManager, PendingListensSumPerName) {
    auto manager = std::make_unique<CAudioVizSlotManager>();
    manager->addListen(5, "b");
    manager->removeListen(5, "b");
    manager->removeListen(5, "a");
    // Two removals without an addition leave -2: the counts are signed sums and are not held at
    // zero.
    manager->removeListen(5, "a");
    manager->addListen(5, "c");
    manager->addListen(47, "x");
    manager->addListen(48, "ignored");
    CAudioVizExportSlot& slot = manager->slot(5);
    EXPECT_EQ(slot.pendingListens.find("b"), 0);
    CAudioVizNameCounts taken;
    manager->takePendingListens(&slot, taken);
    // The sums are b = 1 - 1 = 0, a = -2 and c = 1, so b is left out of what is taken. Taking also
    // empties the slot's own list.
    ASSERT_EQ(taken.count(), 2);
    EXPECT_TRUE(taken.at(0).name == CString("a"));
    EXPECT_EQ(taken.at(0).count, -2);
    EXPECT_TRUE(taken.at(1).name == CString("c"));
    EXPECT_EQ(taken.at(1).count, 1);
    EXPECT_EQ(slot.pendingListens.count(), 0);
}

TEST(CAudioVizSlotManager, StaleEntriesGoAfterThreeQuartersOfASecond) {
    auto manager = std::make_unique<CAudioVizSlotManager>();
    CAudioVizExportSlot* slot = manager->claimSlot(0, 1);
    manager->pushEntry(slot, "m", std::make_unique<CAudioVizDataMeter>(), 10.0, 1);
    manager->pushEntry(slot, "m", std::make_unique<CAudioVizDataMeter>(), 10.5, 2);
    // The age 10.75 - 10.0 is exactly 0.75, which is still kept; only a greater age is stale.
    manager->dropStaleEntries(slot, 10.75);
    CAudioVizExportQueue* queue = slot->findQueue("m");
    ASSERT_NE(queue, nullptr);
    ASSERT_NE(queue->oldest, nullptr);
    EXPECT_EQ(queue->oldest->time, 10.0);
    // Now the first entry is 0.76 old and goes, while the second, 0.26 old, stays and becomes the
    // oldest.
    manager->dropStaleEntries(slot, 10.76);
    ASSERT_NE(queue->oldest, nullptr);
    EXPECT_EQ(queue->oldest->time, 10.5);
    EXPECT_EQ(queue->oldest->expectedReaders, 2u);
    EXPECT_EQ(queue->oldest, queue->newest);
    manager->dropStaleEntries(slot, 20.0);
    EXPECT_EQ(queue->oldest, nullptr);
    EXPECT_EQ(slot->findQueue("m"), queue); // empty queues stay
}

TEST(CAudioVizSlotManager, NamesPerOwnerAndTheirPayload) {
    auto manager = std::make_unique<CAudioVizSlotManager>();
    CollectingOutput none;
    EXPECT_EQ(takeLines(manager->writeSlotNames(none)), Lines{});
    EXPECT_EQ(none.bytes, Bytes().u32(0).b);

    const CString three("3: Bass (Main)");
    const CString fortyOne("41: Bass (Side)");
    // A null pointer means that the slot has no name in this map.
    const CString* names[CAudioVizSlotManager::kSlotCount] = {};
    names[2] = &three;
    names[40] = &fortyOne;
    EXPECT_TRUE(manager->setSlotNames(names, 1));
    const uint32_t version = manager->namesVersion();
    // The same map again changes nothing, so the version must stay.
    EXPECT_FALSE(manager->setSlotNames(names, 1));
    EXPECT_EQ(manager->namesVersion(), version);
    CollectingOutput out;
    EXPECT_EQ(takeLines(manager->writeSlotNames(out)), Lines{});
    // A count comes first, then an index and a text for each named slot. Indices count from zero,
    // hence 2 beside "3:" and 40 beside "41:".
    EXPECT_EQ(out.bytes, Bytes().u32(2).u32(2).str("3: Bass (Main)").u32(40).str("41: Bass (Side)").b);

    // The same name under another owner: owner taken, no change reported.
    EXPECT_FALSE(manager->setSlotName(2, three, 7));
    EXPECT_EQ(manager->slotOwner(2), 7);
    EXPECT_EQ(manager->namesVersion(), version);

    // An empty map clears what owner 1 still owns (slot 40 only).
    const CString* empty[CAudioVizSlotManager::kSlotCount] = {};
    // Slot 2 now belongs to owner 7, so clearing slot 40 is the whole change.
    EXPECT_TRUE(manager->setSlotNames(empty, 1));
    EXPECT_EQ(manager->slotOwner(40), -1);
    EXPECT_TRUE(manager->slotName(40).isEmpty());
    EXPECT_TRUE(manager->slotName(2) == three);
    EXPECT_FALSE(manager->setSlotNames(empty, 1));
}

} // namespace
} // namespace brm::c_audio_viz_slot_manager_test
