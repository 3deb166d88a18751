// The process stack and its feed: copies that follow the groups of the main
// input, items per channel or per group (with renumbering when a channel
// leaves), layers that follow the stack parameter (links, instances, element
// indices, depth 0 passing the input straight on), the feed table for
// stereo, channel stacks and a second port, and audio running through 100
// random depth and group changes: every block's samples, steady blocks
// without allocation and the kernel buffers all returned.
#include "../MultibandStackTestSupport.h"
#include "Audio/Kernels/CBackgroundWorker.h"
#include "Core/Text/CDebugLogRecord.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace brm::c_audio_process_stack_test {
namespace {

using test::Feeder;
using test::ProcessCounts;
using test::RecorderProcess;
using Lines = std::vector<std::string>;
using Counts = std::map<std::string, int>;
using Layout = std::vector<Feeder::Channel>;

class CAudioProcessStackTest : public test::MultibandStackTree {
protected:
    CAudioProcessBase* slot = nullptr;
    CString name{"plugin.st"};
    RecorderProcess* out = nullptr;
    Feeder* in = nullptr;
    int32_t block = 0;

    void TearDown() override {
        drop();
        MultibandStackTree::TearDown();
    }

    // Deletes the stack with its feeder and recorder.
    void drop() {
        if (slot)
            slot->unlinkAll();
        delete slot;
        slot = nullptr;
        delete in;
        in = nullptr;
        if (out)
            out->prepare();
        delete out;
        out = nullptr;
    }

    CAudioProcessStack* stack(const char* defName) {
        EXPECT_EQ(make(defName, slot, name), Lines{});
        auto* s = dynamic_cast<CAudioProcessStack*>(slot);
        out = new RecorderProcess(&kernel);
        s->addLink(out, 0, 0);
        in = new Feeder(*s);
        return s;
    }

    // Runs one block of 512 frames of the layout (a new layout when given);
    // channel c carries x = noise(seed c + block). Returns per channel
    // number the recorded block, and empties the recording.
    std::map<uint32_t, std::vector<double>> run(CAudioProcessStack* s, const Layout* layout = nullptr) {
        if (layout)
            in->setLayout(44100.0, *layout);
        pushAll();
        s->processBlock();
        out->processBlock();
        std::map<uint32_t, std::vector<double>> got;
        for (auto& [key, v] : out->record) {
            got[key.second] = v;
            v.clear();
        }
        ++block;
        return got;
    }

    void pushAll() {
        CAudioProcessBlockRecord* b = in->view()->newestBlock;
        for (uint32_t c = 0; c < b->slotCount; ++c)
            if (b->slot(c))
                in->push(c, input(c, block));
    }

    static std::vector<double> input(uint32_t c, int32_t b) { return test::noise(512, 100 * c + uint32_t(b) + 1); }

    // Whether block b of channel c came out as factor × input.
    static bool scaled(const std::vector<double>& y, uint32_t c, int32_t b, double factor) {
        const std::vector<double> x = input(c, b);
        if (y.size() != x.size())
            return false;
        for (size_t t = 0; t < x.size(); ++t)
            if (std::fabs(y[t] - double((long double)factor * (long double)x[t])) > 1e-15)
                return false;
        return true;
    }
};

TEST_F(CAudioProcessStackTest, CopiesFollowTheGroupsOfTheMainInput) {
    CAudioProcessStack* s = stack("groupStack");
    // Channel 1 stays in group 1 (its item stays); channel 0 leaves with
    // group 0, channel 2 brings group 3.
    const Layout g01 = {{0, 0, 0}, {1, 1, 0}}, g13 = {{1, 1, 0}, {2, 3, 0}};
    auto got = run(s, &g01);
    ASSERT_EQ(s->copies.count(), 2);
    EXPECT_EQ(s->copies[0]->group, 0u);
    EXPECT_EQ(s->copies[1]->group, 1u);
    CAudioProcessBase* kept = s->copies[1]->layers[0]->items[0]->process;
    EXPECT_TRUE(scaled(got[0], 0, 0, 2.0));
    EXPECT_TRUE(scaled(got[1], 1, 0, 2.0));

    ProcessCounts::clear();
    got = run(s, &g13);
    ASSERT_EQ(s->copies.count(), 2);
    EXPECT_EQ(s->copies[0]->group, 1u);
    EXPECT_EQ(s->copies[1]->group, 3u);
    EXPECT_EQ(s->copies[0]->layers[0]->items[0]->process, kept);
    EXPECT_EQ(ProcessCounts::made, (Counts{{"groupStack", 1}}));
    EXPECT_EQ(ProcessCounts::deleted, (Counts{{"groupStack", 1}}));
    EXPECT_EQ(s->groupToCopy[0], -1);
    EXPECT_EQ(s->groupToCopy[1], 0);
    EXPECT_EQ(s->groupToCopy[3], 1);
    EXPECT_EQ(s->instances().count(), 2);
    EXPECT_TRUE(scaled(got[1], 1, 1, 2.0));
    EXPECT_TRUE(scaled(got[2], 2, 1, 2.0));

    // Channels of group 8 or more have no copy; the rest runs.
    const Layout g09 = {{0, 0, 0}, {1, 9, 0}};
    got = run(s, &g09);
    ASSERT_EQ(s->copies.count(), 1);
    EXPECT_EQ(s->copies[0]->group, 0u);
    EXPECT_TRUE(scaled(got[0], 0, 2, 2.0));
    flushDebugLogRecords();
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "process stack: channels of groups 8 and above ignored"),
              log.lines.end());
}

TEST_F(CAudioProcessStackTest, ItemsFollowChannelsAndARemovedChannelItemRenumbersTheRest) {
    const Layout both = {{0, 0, 0}, {1, 0, 0}}, second = {{1, 0, 0}};
    struct Case {
        const char* def;
        uint32_t itemsBoth;
        int deletedWhenFirstLeaves;
    };
    for (const Case& c : {Case{"channelStack", 2, 1}, Case{"groupStack", 1, 0}}) {
        SCOPED_TRACE(c.def);
        block = 0;
        CAudioProcessStack* s = stack(c.def);
        auto got = run(s, &both);
        CAudioProcessStackCopy* copy = s->copies[0];
        ASSERT_EQ(copy->itemCount, c.itemsBoth);
        ASSERT_EQ(copy->layers[0]->items.count(), int32_t(c.itemsBoth));
        CAudioProcessBase* last = copy->layers[0]->items[int32_t(c.itemsBoth) - 1]->process;
        EXPECT_TRUE(scaled(got[0], 0, 0, 2.0));
        EXPECT_TRUE(scaled(got[1], 1, 0, 2.0));

        ProcessCounts::clear();
        got = run(s, &second);
        copy = s->copies[0];
        ASSERT_EQ(copy->itemCount, 1u);
        EXPECT_EQ(copy->channelItem[1], 0u);
        EXPECT_EQ(copy->itemChannel[0], c.itemsBoth == 2 ? 1u : 0u);
        EXPECT_EQ(copy->layers[0]->items[0]->process, last); // renumbered, not remade
        EXPECT_EQ(ProcessCounts::deleted[c.def], c.deletedWhenFirstLeaves);
        EXPECT_TRUE(ProcessCounts::made.empty());
        EXPECT_TRUE(got[0].empty());
        EXPECT_TRUE(scaled(got[1], 1, 1, 2.0));

        slot->unlinkAll();
        delete slot;
        slot = nullptr;
        delete in;
        in = nullptr;
        out->prepare();
        delete out;
        out = nullptr;
    }
}

TEST_F(CAudioProcessStackTest, LayersFollowTheStackParameterAndDepthZeroPassesTheInputOn) {
    CAudioProcessStack* s = stack("layerStack");
    const Layout mono = {{0, 0, 0}};
    struct Step {
        double depth; // < -1: no change
        int32_t layers;
        int made;
    };
    // The parameter's default is 3.
    const Step steps[] = {{-2, 3, 3}, {1, 1, 0}, {3, 3, 2}, {0, 0, 0}, {2, 2, 2}, {1e9, 128, 126}, {-5, 0, 0}};
    CAudioProcessBase* first = nullptr;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.depth);
        if (step.depth > -2)
            setValues("plugin.st.depth", {step.depth}, s->time());
        ProcessCounts::clear();
        auto got = run(s, block == 0 ? &mono : nullptr);
        ASSERT_EQ(s->copies.count(), 1);
        CAudioProcessStackCopy* copy = s->copies[0];
        ASSERT_EQ(copy->layers.count(), step.layers);
        EXPECT_EQ(ProcessCounts::made["layerStack"], step.made);
        EXPECT_TRUE(scaled(got[0], 0, block - 1, std::pow(0.5, step.layers)));
        if (step.layers == 0) {
            EXPECT_TRUE(s->instances().isEmpty());
            EXPECT_EQ(s->runList.count(), 1);
            continue;
        }
        // Layer l reads element shift + l; layer l links to layer l + 1;
        // only the last layer's processes are instances.
        for (int32_t l = 0; l < step.layers; ++l) {
            CAudioProcessBase* p = copy->layers[l]->items[0]->process;
            EXPECT_EQ(p->elementIndex(), uint32_t(2 + l));
            if (l + 1 < step.layers) {
                ASSERT_EQ(p->linkCount(), 1u);
                EXPECT_EQ(p->links()[0].target, copy->layers[l + 1]->items[0]->process);
            }
        }
        ASSERT_EQ(s->instances().count(), 1);
        EXPECT_EQ(s->instances()[0], copy->layers[step.layers - 1]->items[0]->process);
        // Layer 0 survives depth changes with its state.
        if (first == nullptr) {
            first = copy->layers[0]->items[0]->process;
        } else if (step.made < step.layers) {
            EXPECT_EQ(copy->layers[0]->items[0]->process, first);
        } else {
            first = copy->layers[0]->items[0]->process; // made again after depth 0
        }
        if (step.layers == 128)
            break;
    }
}

TEST_F(CAudioProcessStackTest, TheFeedTableNamesOneRingPerFedChannelSlot) {
    const Layout stereo = {{0, 0, 0}, {1, 0, 0}};
    struct Case {
        const char* def;
        bool sidechain;
        int32_t entries;
    };
    for (const Case& c : {Case{"groupStack", false, 2}, Case{"channelStack", false, 2}, Case{"groupStack", true, 4},
                          Case{"channelStack", true, 4}}) {
        SCOPED_TRACE(std::string(c.def) + (c.sidechain ? " with a second port" : ""));
        block = 0;
        CAudioProcessStack* s = stack(c.def);
        Feeder* side = nullptr;
        if (c.sidechain) {
            side = new Feeder(*s, 1);
            side->setLayout(44100.0, stereo);
        }
        in->setLayout(44100.0, stereo);
        if (side)
            for (uint32_t ch = 0; ch < 2; ++ch)
                side->push(ch, input(ch + 8, 0));
        run(s);
        CAudioProcessStackCopy* copy = s->copies[0];
        ASSERT_EQ(s->feedTable.count(), c.entries + 1);
        EXPECT_EQ(s->feedTable[c.entries].ring, nullptr);
        for (int32_t i = 0; i < c.entries; ++i) {
            const uint32_t ch = uint32_t(i % 2);
            const int32_t e = i / 2; // port entry
            CAudioProcessStackItem* item = copy->layers[0]->items[int32_t(copy->channelItem[ch])];
            ASSERT_NE(item->queues[e], nullptr);
            CAudioProcessBlockRecord* b = item->queues[e]->newestBlock;
            EXPECT_EQ(s->feedTable[i].ring, b->slot(ch)) << i;
            // A group stack registers both channels on one queue, a channel
            // stack one channel on each item's own queue.
            EXPECT_EQ(b->ringCount, std::string(c.def) == "groupStack" ? 2u : 1u);
            EXPECT_EQ(s->feedTable[i].buffer, &s->ports()[e]->buffers[i % 2]);
        }
        if (c.sidechain) {
            // Each first-layer process reads the second port on its port 1.
            for (CAudioProcessStackItem* item : copy->layers[0]->items)
                EXPECT_NE(item->process->findPort(1), nullptr);
        }
        slot->unlinkAll();
        delete slot;
        slot = nullptr;
        delete side;
        delete in;
        in = nullptr;
        out->prepare();
        delete out;
        out = nullptr;
    }
}

TEST_F(CAudioProcessStackTest, AChannelItemGetsQueuesOnlyWherePortsCarryItsChannel) {
    // The second port carries channel 0 only: the item of channel 1 reads
    // no queue there, so nothing stops its steps.
    CAudioProcessStack* s = stack("channelStack");
    Feeder side(*s, 1);
    side.setLayout(44100.0, {{0, 0, 0}});
    const Layout stereo = {{0, 0, 0}, {1, 0, 0}};
    in->setLayout(44100.0, stereo);
    for (int32_t b = 0; b < 3; ++b) {
        side.push(0, input(9, b));
        auto got = run(s);
        EXPECT_TRUE(scaled(got[0], 0, b, 2.0)) << b;
        EXPECT_TRUE(scaled(got[1], 1, b, 2.0)) << b;
    }
    CAudioProcessStackCopy* copy = s->copies[0];
    ASSERT_EQ(copy->itemCount, 2u);
    CAudioProcessStackItem* item0 = copy->layers[0]->items[int32_t(copy->channelItem[0])];
    CAudioProcessStackItem* item1 = copy->layers[0]->items[int32_t(copy->channelItem[1])];
    EXPECT_NE(item0->queues[1], nullptr);
    EXPECT_EQ(item1->queues[1], nullptr);
    EXPECT_EQ(item1->process->findPort(1), nullptr);
}

TEST_F(CAudioProcessStackTest, ItemsThatCannotBeMadeLeaveTheStackPassingItsInputOn) {
    CAudioProcessStack* s = stack("failingStack");
    const Layout stereo = {{0, 0, 0}, {1, 0, 0}};
    auto got = run(s, &stereo);
    EXPECT_FALSE(log.lines.empty());
    ASSERT_EQ(s->copies.count(), 1);
    EXPECT_EQ(s->copies[0]->layers[0]->items[0]->process, nullptr);
    EXPECT_TRUE(s->instances().isEmpty());
    EXPECT_EQ(s->runList.count(), 1);
    EXPECT_EQ(s->feedTable.count(), 1);
    EXPECT_TRUE(scaled(got[0], 0, 0, 1.0));
    EXPECT_TRUE(scaled(got[1], 1, 0, 1.0));
}

TEST_F(CAudioProcessStackTest, AudioRunsThroughRandomDepthAndGroupChangesAndNothingLeaks) {
    const int32_t freeBefore = test::freeDescriptorCount(kernel);
    CAudioProcessStack* s = stack("layerStack");
    const std::vector<Layout> layouts = {
        {{0, 0, 0}, {1, 0, 0}},
        {{0, 0, 0}, {1, 1, 0}},
        {{0, 1, 0}, {1, 3, 0}},
        {{2, 2, 0}},
        {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}},
    };
    std::mt19937 rng(5);
    int32_t depth = 3; // the parameter's default
    const Layout* layout = &layouts[0];
    in->setLayout(44100.0, *layout);
    size_t steadyAllocations = 0;
    int32_t changes = 0;
    for (block = 0; block < 110; ++block) {
        // Ten steady blocks first, then a random depth and/or layout change
        // in three blocks out of four.
        if (block >= 10) {
            const uint32_t r = rng() % 4;
            if (r == 1 || r == 3) {
                depth = int32_t(rng() % 5);
                setValues("plugin.st.depth", {double(depth)}, s->time());
                ++changes;
            }
            if (r >= 2) {
                layout = &layouts[rng() % layouts.size()];
                in->setLayout(44100.0, *layout);
                ++changes;
            }
        }
        pushAll();
        test::AllocCounter counter;
        s->processBlock();
        out->processBlock();
        if (block >= 2 && block < 10)
            steadyAllocations += counter.count();
        for (const Feeder::Channel& c : *layout) {
            std::vector<double>& y = out->record[{0, c.channel}];
            ASSERT_TRUE(scaled(y, c.channel, block, std::pow(0.5, depth)))
                << "block " << block << " channel " << c.channel << " depth " << depth << " size " << y.size();
        }
        for (auto& [key, v] : out->record)
            v.clear();
        ASSERT_EQ(s->runList.count(), int32_t(s->copies.count()) * depth + 1) << block;
    }
    EXPECT_GE(changes, 100);
    EXPECT_EQ(steadyAllocations, 0u);

    slot->unlinkAll();
    delete slot;
    slot = nullptr;
    out->prepare();
    EXPECT_EQ(test::freeDescriptorCount(kernel), freeBefore);
}

// Making and deleting items binds parameters and adds or drops remaps under
// the parameter collector's lock. In a block processed in real time, with
// that lock held by another thread, the stack waits for it in no case: a
// copy keeps its layers until more can be made, layers it drops stop at
// once (their processes are deleted later), and a new group's copy plays
// from the first step after the lock is free.
TEST_F(CAudioProcessStackTest, AStackChangeInRealTimeWaitsForNoCollectorLockAndLandsOnceItIsFree) {
    const Layout mono = {{0, 0, 0}}, twoGroups = {{0, 0, 0}, {1, 1, 0}};
    struct Case {
        const char* what;
        double from, to;
        const Layout* layout; // the change's layout, or none
        int32_t layersHeld, layersAfter;
        bool secondGroup; // the change brings group 1 (channel 1)
    };
    const Case cases[] = {
        {"depth 1 -> 3", 1, 3, nullptr, 1, 3, false},
        {"depth 3 -> 1", 3, 1, nullptr, 1, 1, false},
        {"group 1 arrives", 1, 1, &twoGroups, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drop();
        CAudioProcessStack* s = stack("boundStack");
        setValues("plugin.st.depth", {c.from}, s->time());
        run(s, &mono);
        ASSERT_EQ(s->copies[0]->layers.count(), int32_t(c.from));
        const int deleted = ProcessCounts::deleted["G"];

        setValues("plugin.st.depth", {c.to}, s->time());
        std::map<uint32_t, std::vector<double>> got;
        {
            test::HeldLock host(collector->lock());
            EXPECT_TRUE(host.returnsWhileHeld([&] {
                CBackgroundWorker::RealtimeScope realtime(true);
                got = run(s, c.layout);
            })) << "the block waited for the lock";
            ASSERT_GE(s->copies.count(), 1);
            EXPECT_EQ(s->copies[0]->layers.count(), c.layersHeld);
            EXPECT_TRUE(scaled(got[0], 0, block - 1, std::pow(0.5, c.layersHeld)));
            EXPECT_TRUE(got[1].empty()) << "a copy played before its items were made";
            EXPECT_EQ(ProcessCounts::deleted["G"], deleted) << "an item deleted while the lock was held";
        }
        {
            CBackgroundWorker::RealtimeScope realtime(true);
            got = run(s);
        }
        EXPECT_EQ(s->copies[0]->layers.count(), c.layersAfter);
        EXPECT_TRUE(scaled(got[0], 0, block - 1, std::pow(0.5, c.layersAfter)));
        if (c.secondGroup) {
            ASSERT_EQ(s->copies.count(), 2);
            EXPECT_TRUE(scaled(got[1], 1, block - 1, 0.5));
        }
        EXPECT_TRUE(s->retired.isEmpty());
        EXPECT_EQ(ProcessCounts::deleted["G"] - deleted, int(std::max(0.0, c.from - c.to)));
    }
    drop();
    EXPECT_FALSE(collector->isRemapped("plugin.st.G.routing")) << "an item's remap outlived it";
}

} // namespace
} // namespace brm::c_audio_process_stack_test
