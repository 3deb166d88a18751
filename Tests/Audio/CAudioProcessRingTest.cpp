// The ring of the graph's sample queues against a plain FIFO model: random
// runs of pushes, reads from the front (as the consumer reads) and lead-ins
// pushed in front keep the order, the counts and the stamp; a ring that
// runs full grows and keeps working after it emptied; a ring filled and
// drained in turns never grows.
#include "Audio/Graph/CAudioProcessSource.h"
#include "Audio/Kernels/CZEPTAContext.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <utility>

namespace brm {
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
    // Up to 15 nodes fit; a producer at most 15 steps ahead never makes the
    // ring splice, however long it runs.
    for (int ahead : {1, 2, 15}) {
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

} // namespace
} // namespace brm
