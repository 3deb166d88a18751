// The ring of the graph's sample queues against a plain FIFO model: random
// runs of pushes, reads from the front (as the consumer reads) and lead-ins
// pushed in front keep the order, the counts and the stamp; a ring that
// runs full grows and keeps working after it emptied; a ring filled and
// drained in turns never grows. A block record set up channel by channel
// (past the rings its own table holds, up to the limit) against a model map
// from channel to set-up order: every slot, the chain, refusals, and the
// release of every queued buffer when it is deleted. A record reset between
// two layouts holds the second one as a new record would, and releases the
// first layout's buffers at the reset; renewing a queue's forward record
// keeps the records whose every ring is queued and releases the rest. Room
// reserved on a ring takes the nodes it is for without a splice, in any
// state of the ring and across a reset of its record.
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessSource.h"
#include "Audio/Kernels/CZEPTAContext.h"
#include "Core/Base/CMemoryPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <vector>
#include <random>
#include <string>
#include <utility>

namespace brm::c_audio_process_ring_test {
namespace {

struct RingFixture {
    CZEPTAContext context;
    CAudioProcessRing ring;
    // (buffer, frames) of every queued node, read order.
    std::deque<std::pair<CZEPTABufferRef, int32_t>> model;
    int32_t nextFrames = 1;

    RingFixture() {
        ring.init();
        ring.stamp(3, 1, 7);
    }
    ~RingFixture() {
        ring.drain(&context);
        ring.freeSpliced();
    }
    void push() {
        const CZEPTABufferRef r = context.acquireBuffer(8);
        ring.push(r, nextFrames);
        model.emplace_back(r, nextFrames++);
    }
    void pushFront() {
        const CZEPTABufferRef r = context.acquireBuffer(8);
        ring.pushFront(r, nextFrames);
        model.emplace_front(r, nextFrames++);
    }
    // Reads the front node as the consumer does; false when the ring and
    // the model disagree.
    bool read() {
        if (ring.isEmpty())
            return model.empty();
        CAudioProcessNode* n = ring.read;
        const bool same = !model.empty() && n->buffer == model.front().first && n->frames == model.front().second &&
                          n->channel == 3 && n->group == 1 && n->latency == 7;
        context.releaseBuffer(n->buffer);
        n->buffer = kZEPTANoBuffer;
        n->frames = 0;
        ring.read = n->next;
        if (!model.empty())
            model.pop_front();
        return same;
    }
    int64_t modelFrames() const {
        int64_t sum = 0;
        for (const auto& node : model)
            sum += node.second;
        return sum;
    }
};

TEST(AudioProcessRing, RandomRunsKeepTheOrderCountsAndStamp) {
    // Runs of up to 40 pushes make the ring grow; each run is then read
    // down, often to empty, so pushes restart on an empty ring with and
    // without spliced nodes.
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        RingFixture f;
        std::mt19937 random(seed);
        for (int round = 0; round < 300; ++round) {
            const int pushes = int(random() % 41);
            for (int i = 0; i < pushes; ++i) {
                if (random() % 8 == 0)
                    f.pushFront();
                else
                    f.push();
            }
            ASSERT_EQ(f.ring.queuedNodes(), int32_t(f.model.size()));
            ASSERT_EQ(f.ring.queuedFrames(3), f.modelFrames());
            EXPECT_EQ(f.ring.queuedFrames(4), 0);
            const int reads = random() % 3 == 0 ? int(f.model.size()) : int(random() % (f.model.size() + 1));
            for (int i = 0; i < reads; ++i)
                ASSERT_TRUE(f.read());
            ASSERT_EQ(f.ring.isEmpty(), f.model.empty());
        }
        while (!f.model.empty())
            ASSERT_TRUE(f.read());
        EXPECT_EQ(f.context.buffersInUse(), 0);
    }
}

TEST(AudioProcessRing, FilledAndDrainedInTurnsNeverGrows) {
    // Up to kNodeCount − 1 nodes fit; a producer at most that many steps
    // ahead never makes the ring splice, however long it runs.
    for (int ahead : {1, 2, CAudioProcessRing::kNodeCount - 1}) {
        SCOPED_TRACE(ahead);
        RingFixture f;
        for (int step = 0; step < 200; ++step) {
            while (int(f.model.size()) < ahead)
                f.push();
            ASSERT_TRUE(f.read());
        }
        EXPECT_EQ(f.ring.spliced, nullptr);
        EXPECT_EQ(f.context.errorFlags(), 0u);
    }
}

TEST(AudioProcessRing, ReservedRoomHoldsItsNodesWithoutSplicingInAnyState) {
    // Room for q queued nodes, reserved on a ring holding `before` queued
    // nodes (its cursors mid-circle): the ring grows to exactly q + 1
    // nodes (at least its own), the queued nodes keep their order, and
    // filling it up to q never splices.
    struct Case {
        int32_t before;
        int32_t queued;
    };
    for (const Case& c : {Case{0, 0}, Case{0, 3}, Case{0, 4}, Case{0, 5}, Case{2, 5}, Case{3, 16}, Case{1, 17},
                          Case{0, 33}, Case{2, 65}}) {
        SCOPED_TRACE(std::to_string(c.before) + " queued, room for " + std::to_string(c.queued));
        RingFixture f;
        // Move the cursors off the first node.
        f.push();
        ASSERT_TRUE(f.read());
        for (int32_t i = 0; i < c.before; ++i)
            f.push();
        f.ring.reserve(c.queued);
        EXPECT_EQ(f.ring.nodeCount(), std::max(CAudioProcessRing::kNodeCount, c.queued + 1));
        CAudioProcessNodeChunk* const grown = f.ring.spliced;
        while (int32_t(f.model.size()) < c.queued)
            f.push();
        EXPECT_EQ(f.ring.spliced, grown);
        EXPECT_EQ(f.ring.queuedNodes(), std::max(c.queued, c.before));
        f.ring.reserve(c.queued);
        EXPECT_EQ(f.ring.spliced, grown) << "room that is there is not added again";
        while (!f.model.empty())
            ASSERT_TRUE(f.read());
    }
}

TEST(AudioProcessRing, RoomForABlockCoversItsPlannedStepsAndALeadIn) {
    struct Case {
        uint32_t frames;
        int32_t room;
    };
    for (const Case& c : {Case{0, 3}, Case{16, 3}, Case{32, 3}, Case{33, 4}, Case{64, 5}, Case{512, 33},
                          Case{4096, 257}, Case{1u << 20, 257}})
        EXPECT_EQ(CAudioProcessRing::roomForBlock(c.frames), c.room) << c.frames;
}

struct BlockCase {
    const char* name;
    std::vector<uint32_t> channels;
};

TEST(AudioProcessBlockRecord, SlotsAndChainFollowTheSetUpOrderAcrossTheTableSizes) {
    std::vector<uint32_t> all32;
    for (uint32_t c = 0; c < 32; ++c)
        all32.push_back((c * 7) % 32); // every channel once, scattered
    std::vector<uint32_t> over = all32;
    over.push_back(5); // a 33rd ring is refused
    const BlockCase cases[] = {
        {"none", {}},
        {"one", {0}},
        {"stereo of a second port", {16, 17}},
        {"eight, the record's own table", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"nine, first pooled table", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"two ports of eight, reversed", {31, 30, 29, 28, 27, 26, 25, 24, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"out of range refused", {3, 32, 40, 1}},
        {"every channel", all32},
        {"one more than every channel", over},
    };
    for (const BlockCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        CZEPTAContext context;
        auto block = std::make_unique<CAudioProcessBlockRecord>(&context, 48000.0);
        // Model: channel → set-up order; a later ring of the same channel
        // takes its slot over.
        std::map<uint32_t, int32_t> model;
        std::vector<uint32_t> chain;
        for (uint32_t c : tc.channels) {
            const bool accepted = c < 32 && chain.size() < 32;
            CAudioProcessRing* ring = block->addRing(c, c + 100, c + 200);
            ASSERT_EQ(ring != nullptr, accepted) << "channel " << c;
            if (!accepted)
                continue;
            model[c] = int32_t(chain.size());
            chain.push_back(c);
        }
        ASSERT_EQ(block->ringCount, uint32_t(chain.size()));
        // The chain from the allocated ring, in set-up order, each stamped.
        const CAudioProcessRing* ring = block->rings[0];
        for (size_t k = 0; k < chain.size(); ++k, ring = ring->next) {
            ASSERT_NE(ring, nullptr);
            EXPECT_EQ(ring, block->rings[k]);
            EXPECT_EQ(ring->nodes[0].channel, chain[k]);
            EXPECT_EQ(ring->nodes[CAudioProcessRing::kNodeCount - 1].group, chain[k] + 100);
            EXPECT_EQ(ring->nodes[CAudioProcessRing::kNodeCount - 1].latency, chain[k] + 200);
        }
        if (!chain.empty()) {
            EXPECT_EQ(ring, nullptr);
        }
        for (uint32_t c = 0; c < 40; ++c) {
            const auto it = model.find(c);
            EXPECT_EQ(block->slot(c), it == model.end() ? nullptr : block->rings[it->second]) << "channel " << c;
        }
        // Queue buffers in every ring (the last one past its own nodes);
        // deleting the record releases them all.
        for (size_t k = 0; k < chain.size(); ++k) {
            const int32_t pushes = k + 1 == chain.size() ? 20 : 2;
            for (int32_t i = 0; i < pushes; ++i)
                block->rings[k]->push(context.acquireBuffer(8), 8);
        }
        EXPECT_EQ(block->allRingsQueued(), !chain.empty());
        block.reset();
        EXPECT_EQ(context.buffersInUse(), 0);
    }
}

// Sets the channels up in order and checks slots, chain and stamps against
// a model from channel to set-up order (a later ring of a channel takes its
// slot over); queues `pushes` buffers in every ring.
void setUpAndCheck(CZEPTAContext& context, CAudioProcessBlockRecord& block, const std::vector<uint32_t>& channels,
                   uint32_t stampBase, int32_t pushes) {
    std::map<uint32_t, int32_t> model;
    std::vector<uint32_t> chain;
    for (uint32_t c : channels) {
        ASSERT_NE(block.addRing(c, c + stampBase, c + 2 * stampBase), nullptr) << "channel " << c;
        model[c] = int32_t(chain.size());
        chain.push_back(c);
    }
    ASSERT_EQ(block.ringCount, uint32_t(chain.size()));
    const CAudioProcessRing* ring = block.rings[0];
    for (size_t k = 0; k < chain.size(); ++k, ring = ring->next) {
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring, block.rings[k]);
        EXPECT_TRUE(ring->isEmpty());
        for (int32_t n = 0; n < CAudioProcessRing::kNodeCount; ++n) {
            EXPECT_EQ(ring->nodes[n].channel, chain[k]);
            EXPECT_EQ(ring->nodes[n].group, chain[k] + stampBase);
            EXPECT_EQ(ring->nodes[n].latency, chain[k] + 2 * stampBase);
        }
    }
    if (!chain.empty()) {
        EXPECT_EQ(ring, nullptr);
    }
    for (uint32_t c = 0; c < 40; ++c) {
        const auto it = model.find(c);
        EXPECT_EQ(block.slot(c), it == model.end() ? nullptr : block.rings[it->second]) << "channel " << c;
    }
    for (size_t k = 0; k < chain.size(); ++k) {
        for (int32_t i = 0; i < pushes; ++i)
            block.rings[k]->push(context.acquireBuffer(8), 8);
    }
}

struct ResetCase {
    const char* name;
    std::vector<uint32_t> first, second;
};

TEST(AudioProcessBlockRecord, AResetRecordHoldsTheNextLayoutAsANewOneAndReleasesTheFirst) {
    std::vector<uint32_t> all32;
    for (uint32_t c = 0; c < 32; ++c)
        all32.push_back((c * 11) % 32);
    const ResetCase cases[] = {
        {"stereo to stereo", {0, 1}, {0, 1}},
        {"stereo to the other port", {0, 1}, {17, 16}},
        {"none to four", {}, {3, 2, 1, 0}},
        {"four to none", {0, 1, 2, 3}, {}},
        {"eight to one", {0, 1, 2, 3, 4, 5, 6, 7}, {9}},
        {"nine (pooled table) to two", {0, 1, 2, 3, 4, 5, 6, 7, 8}, {4, 5}},
        {"two to nine", {4, 5}, {8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"every channel to every channel", all32, all32},
        {"one to every channel", {31}, all32},
    };
    for (const ResetCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        CZEPTAContext context;
        auto block = std::make_unique<CAudioProcessBlockRecord>(&context, 44100.0);
        // The first layout's rings run past their own nodes (they grow).
        setUpAndCheck(context, *block, tc.first, 100, 20);
        const int32_t queued = int32_t(tc.first.size()) * 20;
        EXPECT_EQ(context.buffersInUse(), queued);
        block->reset(96000.0);
        EXPECT_EQ(context.buffersInUse(), 0);
        EXPECT_EQ(block->rate, 96000.0);
        EXPECT_EQ(block->ringCount, 0u);
        EXPECT_FALSE(block->allRingsQueued());
        for (uint32_t c = 0; c < 32; ++c) {
            EXPECT_EQ(block->slot(c), nullptr) << "channel " << c;
        }
        setUpAndCheck(context, *block, tc.second, 300, 3);
        EXPECT_EQ(block->allRingsQueued(), !tc.second.empty());
        block.reset();
        EXPECT_EQ(context.buffersInUse(), 0);
        EXPECT_EQ(context.errorFlags(), 0u);
    }
}

TEST(AudioProcessBlockRecord, RingsKeepTheirRoomAcrossAReset) {
    // Rings given room in one layout hold the next layout's nodes without
    // taking anything from the pool, the rings a reset kept beyond the
    // allocated one included.
    CZEPTAContext context;
    auto block = std::make_unique<CAudioProcessBlockRecord>(&context, 48000.0);
    setUpAndCheck(context, *block, {0, 1, 2, 3}, 100, 2);
    block->reserveRings(9);
    block->reset(48000.0);
    setUpAndCheck(context, *block, {5, 6, 7}, 200, 0);
    std::vector<CZEPTABufferRef> buffers;
    for (uint32_t i = 0; i < 9 * block->ringCount; ++i)
        buffers.push_back(context.acquireBuffer(8));
    CMemoryPool::Tally tally;
    ASSERT_TRUE(CMemoryPool::startTally(&tally));
    for (uint32_t k = 0; k < block->ringCount; ++k) {
        for (int32_t i = 0; i < 9; ++i)
            block->rings[k]->push(buffers[9 * k + uint32_t(i)], 8);
    }
    CMemoryPool::stopTally();
    for (unsigned c = 0; c < CMemoryPool::kClassCount; ++c)
        EXPECT_EQ(tally.peak[c], 0) << "class " << c;
    for (uint32_t k = 0; k < block->ringCount; ++k) {
        EXPECT_EQ(block->rings[k]->queuedNodes(), 9);
        EXPECT_EQ(block->rings[k]->queuedFrames(5 + k), 72);
    }
    block.reset();
    EXPECT_EQ(context.buffersInUse(), 0);
}

TEST(AudioProcessBlockRecord, RenewingKeepsQueuedRecordsAndStartsANewOneAtTheRate) {
    struct Case {
        const char* name;
        // Per record, oldest first: rings set up, and whether every ring
        // gets a queued buffer (else only the first one does).
        std::vector<std::pair<int32_t, bool>> records;
        int32_t kept; // records left before the new one
    };
    const Case cases[] = {
        {"one drained record", {{2, false}}, 0},
        {"one record without rings", {{0, false}}, 0},
        {"one queued record", {{2, true}}, 1},
        {"queued, then two partly queued", {{2, true}, {2, false}, {3, false}}, 1},
        {"two queued, then one without rings", {{1, true}, {2, true}, {0, false}}, 2},
        {"partly queued below queued", {{2, false}, {2, true}}, 2},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        CZEPTAContext context;
        CAudioProcessSourceView view;
        view.kernel = &context;
        std::vector<CAudioProcessBlockRecord*> records;
        int32_t keptBuffers = 0;
        for (size_t r = 0; r < tc.records.size(); ++r) {
            CAudioProcessBlockRecord* block = view.appendBlock(48000.0);
            records.push_back(block);
            for (int32_t k = 0; k < tc.records[r].first; ++k) {
                CAudioProcessRing* ring = block->addRing(uint32_t(k), 0, 0);
                if (k == 0 || tc.records[r].second) {
                    ring->push(context.acquireBuffer(8), 4);
                    if (int32_t(r) < tc.kept)
                        ++keptBuffers;
                }
            }
        }
        view.blockChanged = false;
        CAudioProcessBlockRecord* renewed = CAudioProcessBase::renewForwardBlock(&view, 192000.0);
        ASSERT_EQ(view.blocks.count(), tc.kept + 1);
        for (int32_t r = 0; r < tc.kept; ++r) {
            EXPECT_EQ(view.blocks[r], records[size_t(r)]);
        }
        EXPECT_EQ(view.blocks[tc.kept], renewed);
        EXPECT_EQ(view.newestBlock, renewed);
        EXPECT_EQ(renewed->rate, 192000.0);
        EXPECT_EQ(renewed->ringCount, 0u);
        EXPECT_TRUE(renewed->rings[0]->isEmpty());
        EXPECT_EQ(context.buffersInUse(), keptBuffers);
        // The consumer moves to the new record only when it is the only one.
        EXPECT_EQ(view.blockChanged, tc.kept == 0);
        EXPECT_EQ(view.currentRing, view.blocks[0]->rings[0]);
        // The new record takes a layout and data as any other.
        renewed->addRing(0, 0, 0)->push(context.acquireBuffer(8), 4);
        renewed->addRing(1, 0, 0)->push(context.acquireBuffer(8), 4);
        EXPECT_TRUE(renewed->allRingsQueued());
        view.deleteBlocks();
        EXPECT_EQ(context.buffersInUse(), 0);
    }
}

} // namespace
} // namespace brm::c_audio_process_ring_test
