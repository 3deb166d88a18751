// The link-state update: channel slots from the heads of every source
// (ownership by output port, group stamps, contributors, flatness, input
// latency), deletion of drained sources and unused ports, rate changes,
// time shift, realignment lead-ins, block renewal and input sources.
#include "Audio/Graph/CAudioProcessBase.h"

#include "Audio/Graph/CAudioProcessDelayLine.h"
#include "../GraphTestProcesses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace brm::c_audio_process_link_state_test {
namespace {

using test::Feeder;
using test::freeDescriptorCount;

// Counts the port preparations run after a reported change.
class WatchedProcess : public CAudioProcessBase {
public:
    // The kernel is set in the constructor, so the process already has its context when the tests
    // open feeders on it.
    explicit WatchedProcess(CZEPTAContext* context) { setKernel(context); }
    int32_t changes = 0;
    // Counts only the calls made while structureChanged is set, so a call without a change leaves
    // the count alone. The tests compare this count before and after a step to see whether the
    // step reported a change.
    void preparePorts() override {
        if (structureChanged)
            ++changes;
    }
};

// Frame i holds start + i, so one sample tells both which ramp it came from and its position in
// it. The values stay small whole numbers, which doubles hold exactly, so the tests can compare
// them without a tolerance.
std::vector<double> ramp(int32_t n, double start) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v[size_t(i)] = start + i;
    return v;
}

// One source of a case: the output port it is read from and its heads, each given as channel,
// group and latency in frames.
struct SourceLayout {
    uint32_t fromPort;
    std::vector<Feeder::Channel> heads;
};
// A slot as it should come out. Its channel is the index within the output port, not the head's
// own number: channel 17 read from port 1 is expected as 1, since port 1 owns channels 16 to 31.
struct EntryWanted {
    uint32_t channel, group, contributors;
};

TEST(ProcessLinkStates, ChannelSlotsFromTheHeadsOfEverySource) {
    // Every channel index of an output port, given last first: one slot each,
    // the most a port has.
    std::vector<Feeder::Channel> sixteen;
    std::vector<EntryWanted> sixteenSlots;
    for (uint32_t i = 0; i < 16; ++i) {
        // Channels 31 down to 16 arrive in falling order with latencies 0 to 15, while the slots
        // are expected rising from 0. Head 31 with latency 0, for example, must land in slot 15,
        // and the largest latency, 15, comes from channel 16.
        sixteen.push_back({31 - i, 0, i});
        sixteenSlots.push_back({i, 0, 1});
    }
    // In "port 1 output", channel 5 lies outside 16 to 31, so it gives no slot and its latency 9
    // is ignored, leaving max(0, 2) = 2. In "other group left out", the second head adds no
    // contributor to the slot of group 1, yet its latency 7 still counts. In "none owned", port 2
    // owns 32 to 47, so channel 3 yields nothing and the port is not flat.
    struct Case {
        const char* what;
        std::vector<SourceLayout> sources;
        std::vector<EntryWanted> entries;
        bool flat;
        uint32_t latency;
    } cases[] = {
        {"channels 0 and 1", {{0, {{0, 0, 0}}}, {0, {{1, 0, 0}}}}, {{0, 0, 1}, {1, 0, 1}}, true, 0},
        {"two on channel 0", {{0, {{0, 0, 3}}}, {0, {{0, 0, 5}}}}, {{0, 0, 2}}, false, 5},
        {"port 1 output", {{1, {{17, 4, 0}, {5, 0, 9}, {16, 4, 2}}}}, {{0, 4, 1}, {1, 4, 1}}, true, 2},
        {"other group left out", {{0, {{2, 1, 0}}}, {0, {{2, 2, 7}}}}, {{2, 1, 1}}, true, 7},
        {"none owned", {{2, {{3, 0, 4}}}}, {}, false, 0},
        {"all sixteen indexes of port 1", {{1, sixteen}}, sixteenSlots, true, 15},
    };
    for (const Case& c : cases) {
        CZEPTAContext context;
        // Taken before the process and its feeders exist and compared after the inner scope has
        // destroyed them, so a buffer kept by either shows up as a missing descriptor.
        const int32_t freeBefore = freeDescriptorCount(context);
        {
            WatchedProcess p(&context);
            // Declared after the process, so the feeders, which are built on a reference to it,
            // are destroyed first.
            std::vector<std::unique_ptr<Feeder>> feeds;
            for (const SourceLayout& s : c.sources) {
                feeds.push_back(std::make_unique<Feeder>(p, 0, s.fromPort));
                feeds.back()->setLayout(44100.0, s.heads);
                // Each ramp starts at its own channel number, so sample 0 of a buffer names the
                // head it belongs to. The in-place check further down relies on this.
                for (const Feeder::Channel& h : s.heads)
                    feeds.back()->push(h.channel, ramp(16, h.channel));
            }
            ASSERT_TRUE(p.scheduleStep()) << c.what;
            // A step that leaves the port without slots, as it was before, reports no change even
            // though it succeeds.
            EXPECT_EQ(p.changes, c.entries.empty() ? 0 : 1) << c.what;
            const CAudioProcessPort* port = p.findPort(0);
            // Must stop the test on a mismatch, because the loop below indexes the channel entries
            // by the expected count.
            ASSERT_EQ(port->channelCount, int32_t(c.entries.size())) << c.what;
            for (size_t j = 0; j < c.entries.size(); ++j) {
                const CAudioProcessChannel& e = port->channels[j];
                EXPECT_EQ(e.channel, c.entries[j].channel) << c.what;
                EXPECT_EQ(e.group, c.entries[j].group) << c.what;
                EXPECT_EQ(e.contributors, c.entries[j].contributors) << c.what;
                // Every slot carries the largest latency of the owned heads, not that of its own
                // head: in the sixteen-channel case all slots expect 15.
                EXPECT_EQ(e.latency, c.latency) << c.what;
            }
            // Entries past the count, up to the capacity, must hold the marker channel 0xFFFFFFFF.
            for (size_t j = c.entries.size(); j < size_t(port->channelCapacity()); ++j)
                EXPECT_EQ(port->channels[j].channel, 0xFFFFFFFFu);
            EXPECT_EQ(p.isFlat(), c.flat) << c.what;
            EXPECT_EQ(p.inputLatency(), c.latency) << c.what;
            // A slot with one contributor reads its head in place.
            for (int32_t j = 0; j < port->channelCount; ++j) {
                if (port->channels[j].contributors == 1) {
                    // The node keeps the head's full channel number, not the slot index. In the
                    // port 1 case slot 0 therefore reads 16 here.
                    EXPECT_EQ(context.samples(port->buffers[j]->buffer)[0], double(port->buffers[j]->channel));
                }
            }
            p.commitStep();
        }
        EXPECT_EQ(freeDescriptorCount(context), freeBefore) << c.what;
    }
}

TEST(ProcessLinkStates, APortThatOutgrowsItsInlineRoomKeepsEverySlotAndSum) {
    // One port through layouts of 2, 5, 16 and again 2 channel slots: the
    // entries move out of the port once, and every slot still reads its one
    // head in place or the sum of its heads.
    struct Step {
        // Every channel of b also occurs in a, and a is listed in rising order. The checks below
        // depend on both: the slot count is the size of a, and slot k belongs to channel a[k]. A
        // new step has to keep to this.
        std::vector<uint32_t> a, b; // channels of the two sources
    } steps[] = {
        {{0, 1}, {1}},
        {{0, 1, 2, 3, 4}, {1, 4}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {0, 15}},
        {{0, 1}, {1}},
    };
    CZEPTAContext context;
    const int32_t freeBefore = freeDescriptorCount(context);
    {
        // One process serves all four steps, so the same port grows and then shrinks; a fresh
        // process per step would not exercise either.
        WatchedProcess p(&context);
        Feeder a(p), b(p);
        constexpr int32_t kFrames = 16;
        for (const Step& step : steps) {
            std::vector<Feeder::Channel> la, lb;
            for (uint32_t c : step.a)
                la.push_back({c, 0, 0});
            for (uint32_t c : step.b)
                lb.push_back({c, 0, 0});
            a.setLayout(44100.0, la);
            b.setLayout(44100.0, lb);
            // Source a's channel c holds 100·c + i, source b's 1000 + 100·c + i.
            std::vector<std::vector<double>> wanted(16);
            for (uint32_t c : step.a) {
                a.push(c, ramp(kFrames, 100.0 * c));
                wanted[c] = ramp(kFrames, 100.0 * c);
            }
            for (uint32_t c : step.b) {
                // In the second step channel 4 gets 400 + i from a and 1400 + i from b, so frame 3
                // must read 403 + 1403 = 1806.
                const std::vector<double> x = ramp(kFrames, 1000.0 + 100.0 * c);
                b.push(c, x);
                for (int32_t i = 0; i < kFrames; ++i)
                    wanted[c][size_t(i)] += x[size_t(i)];
            }
            ASSERT_TRUE(p.scheduleStep());
            const CAudioProcessPort* port = p.findPort(0);
            ASSERT_NE(port, nullptr);
            ASSERT_EQ(port->channelCount, int32_t(step.a.size()));
            EXPECT_GE(port->channelCapacity(), port->channelCount);
            for (int32_t k = 0; k < port->channelCount; ++k) {
                const uint32_t c = step.a[size_t(k)];
                const CAudioProcessChannel& e = port->channels[k];
                EXPECT_EQ(e.channel, c);
                const bool summed = std::find(step.b.begin(), step.b.end(), c) != step.b.end();
                EXPECT_EQ(e.contributors, summed ? 2u : 1u);
                // For a channel with one contributor this points at the source's head, and for a
                // summed one at the slot's own entry, so reading through it covers both.
                const CAudioProcessNode* n = port->buffers[k];
                ASSERT_NE(n, nullptr);
                if (summed) {
                    EXPECT_EQ(n, &port->channels[k]) << "a sum is read from the slot's own entry";
                }
                EXPECT_EQ(n->frames, kFrames);
                const double* x = context.samples(n->buffer);
                for (int32_t i = 0; i < kFrames; ++i) {
                    EXPECT_EQ(x[i], wanted[c][size_t(i)]) << "channel " << c << " frame " << i;
                }
            }
            // Matters most in the last step, where the port falls from 16 slots to 2 and the
            // entries used before must be back at the marker.
            for (int32_t k = port->channelCount; k < port->channelCapacity(); ++k)
                EXPECT_EQ(port->channels[k].channel, 0xFFFFFFFFu);
            p.commitStep();
        }
    }
    EXPECT_EQ(freeDescriptorCount(context), freeBefore);
}

TEST(ProcessLinkStates, DrainedSourcesAndUnusedPortsGoAndTheChangeIsReported) {
    CZEPTAContext context;
    WatchedProcess p(&context);
    CAudioProcessBase producer;
    producer.setKernel(&context);
    producer.announceOutputChannel(0, 0, 0);
    // Linked before the feeder is opened, which makes port 3 the first in the port list and port 0
    // the second.
    producer.addLink(&p, 3, 0);
    Feeder in(p);
    in.setLayout(44100.0, {{0, 0, 0}});
    in.push(0, ramp(8, 0));
    producer.publishOutput(0, context.acquireBuffer(64), 8);
    ASSERT_TRUE(p.scheduleStep());
    EXPECT_EQ(p.ports().count(), 2);
    EXPECT_EQ(p.changes, 1);
    EXPECT_TRUE(p.isFlat()); // port 3 (the first port) and port 0 have one contributor each
    EXPECT_EQ(p.ports()[0]->number, 3u);
    p.commitStep();

    // The first step consumed the producer's eight frames, so the unlinked source has nothing left
    // to play. The next step can delete it, and port 3 with it.
    producer.removeLink(&p, 3, 0);
    in.push(0, ramp(8, 8));
    ASSERT_TRUE(p.scheduleStep());
    EXPECT_EQ(p.changes, 2);
    ASSERT_EQ(p.ports().count(), 1);
    EXPECT_EQ(p.findPort(3), nullptr);
    EXPECT_EQ(p.mainInput(), p.ports()[0]);
    EXPECT_TRUE(p.isFlat());
    // The list ends with a null entry that is included in its count, hence 2 for a single source.
    ASSERT_EQ(p.flatSources().count(), 2);
    EXPECT_EQ(p.flatSources()[0], p.ports()[0]->sources[0]);
    EXPECT_EQ(p.flatSources()[1], nullptr);
    p.commitStep();

    // Nothing changed: no update, no report.
    in.push(0, ramp(8, 16));
    ASSERT_TRUE(p.scheduleStep());
    EXPECT_EQ(p.changes, 2);
    p.commitStep();
}

TEST(ProcessLinkStates, ARateChangeIsReportedAndResetsTheDelayLines) {
    CZEPTAContext context;
    WatchedProcess p(&context);
    Feeder early(p);
    Feeder late(p);
    // A rate of 0 keeps the layouts and only queues more audio. An assertion that fails in here
    // leaves the lambda alone, and the test goes on.
    auto feed = [&](double rate, int32_t frames) {
        if (rate != 0.0) {
            early.setLayout(rate, {{0, 0, 0}});
            // Channel 1 arrives 5 frames late, so channel 0, with latency 0, has to be delayed by
            // 5 - 0 = 5 frames to line up.
            late.setLayout(rate, {{1, 0, 5}});
        }
        early.push(0, ramp(frames, 0));
        late.push(1, ramp(frames, 0));
        ASSERT_TRUE(p.scheduleStep());
        p.commitStep();
    };
    feed(44100.0, 100);
    feed(0.0, 100);
    feed(0.0, 100);
    EXPECT_EQ(p.changes, 1);
    ASSERT_EQ(p.delayLines().count(), 2);
    CAudioProcessDelayLine* line = p.delayLines()[0];
    EXPECT_EQ(line->delay, 5);
    // Three steps of 100 frames have been written since the line was made.
    EXPECT_EQ(line->writeOffset, 300);
    EXPECT_EQ(p.sampleRate, 44100.0);

    feed(88200.0, 50);
    EXPECT_EQ(p.changes, 2);
    EXPECT_EQ(p.sampleRate, 88200.0);
    EXPECT_EQ(p.samplePeriod(), 1.0 / 88200.0);
    // The rate change must reuse the delay line object and only reset its contents.
    ASSERT_EQ(p.delayLines()[0], line);
    EXPECT_EQ(line->writeOffset, 50); // reset, then one step of 50 frames
    EXPECT_EQ(line->delay, 5);
}

TEST(ProcessLinkStates, TimeShiftFollowsTheInputLatency) {
    CZEPTAContext context;
    WatchedProcess p(&context);
    p.setUseTimeShift(true);
    Feeder in(p);
    in.setLayout(44100.0, {{0, 0, 441}});
    in.push(0, ramp(4, 0));
    ASSERT_TRUE(p.scheduleStep());
    EXPECT_EQ(p.inputLatency(), 441u);
    // 441 frames at 44100 Hz are 0.01 s. With the stream time still 0, the event limit is one
    // sample period less this shift, about -0.00998 s.
    EXPECT_DOUBLE_EQ(p.timeShift(), 0.01);
    EXPECT_DOUBLE_EQ(p.eventLimit(), p.samplePeriod() - 0.01);
    p.commitStep();
}

TEST(ProcessLinkStates, ASourceAheadIsLedInWithZerosThenItsFirstSample) {
    CZEPTAContext context;
    WatchedProcess p(&context);
    Feeder other(p);
    other.setLayout(48000.0, {{0, 0, 0}});
    other.push(0, ramp(20, 100));
    Feeder ahead(p, 0, 0, 0.001);
    EXPECT_EQ(p.realignCount(), 1u);
    ahead.setLayout(48000.0, {{0, 0, 0}});
    ahead.push(0, ramp(100, 7));
    // The second source of the port, because the other feeder was opened first.
    CAudioProcessSource* q = p.findPort(0)->sources[1];
    EXPECT_EQ(q->timeOffset, 0.001);

    ASSERT_TRUE(p.scheduleStep());
    EXPECT_EQ(p.realignCount(), 0u);
    EXPECT_EQ(q->timeOffset, 0.0);
    EXPECT_EQ(p.stepLength(), 20);
    const CAudioProcessNode* lead = q->heads[0];
    // 0.001 s at 48 kHz is 48 frames. Only the 20 frames this step plays are zeros; frames 20 to
    // 47 hold the source's first sample, 7, and the 100 queued frames follow as the next node.
    ASSERT_EQ(lead->frames, 48);
    ASSERT_NE(q->leadInTable, nullptr);
    EXPECT_EQ(q->leadInTable[0], lead->buffer);
    const double* s = context.samples(lead->buffer);
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_EQ(s[i], 0.0) << i;
    for (int32_t i = 20; i < 48; ++i)
        EXPECT_EQ(s[i], 7.0) << i;
    EXPECT_EQ(lead->next->frames, 100);
    EXPECT_EQ(q->readyFrames, 48);
    p.commitStep();
}

TEST(ProcessLinkStates, ASourceBehindKeepsItsOffsetAndGetsNoLeadIn) {
    CZEPTAContext context;
    WatchedProcess p(&context);
    p.setTime(1.0);
    Feeder behind(p, 0, 0, 0.999);
    EXPECT_EQ(p.realignCount(), 1u);
    behind.setLayout(48000.0, {{0, 0, 0}});
    behind.push(0, ramp(30, 0));
    ASSERT_TRUE(p.scheduleStep());
    CAudioProcessSource* q = p.findPort(0)->sources[0];
    // The offset is the source's start less the process time, 0.999 - 1.0. Being negative, it
    // stays in place after the step instead of being turned into a lead-in and cleared.
    EXPECT_DOUBLE_EQ(q->timeOffset, -0.001);
    EXPECT_EQ(q->leadInTable, nullptr);
    EXPECT_EQ(p.stepLength(), 30);
    EXPECT_EQ(q->heads[0]->frames, 30);
    p.commitStep();
}

TEST(ProcessLinkStates, RenewingKeepsQueuedDataAndDropsEmptyLayouts) {
    CZEPTAContext context;
    const int32_t freeBefore = freeDescriptorCount(context);
    {
        CAudioProcessBase p;
        p.setKernel(&context);
        Feeder f(p);
        CAudioProcessSourceView* view = f.view();
        // Cleared by hand before each renewal, so that the flag read afterwards shows what that
        // call did.
        view->blockChanged = false;

        // The creation-time block record has no counted ring: replaced, and
        // the reader starts at the new one.
        CAudioProcessBlockRecord* a = CAudioProcessBase::renewForwardBlock(view, 48000.0);
        ASSERT_EQ(view->blocks.count(), 1);
        EXPECT_EQ(view->oldestBlock(), a);
        EXPECT_EQ(a->rate, 48000.0);
        EXPECT_EQ(view->currentRing, a->rings[0]);
        EXPECT_TRUE(view->blockChanged);
        a->addRing(0, 0, 0);
        a->addRing(1, 0, 0);
        view->blockChanged = false;

        // One ring still empty: a is dropped as well.
        a->slot(0)->push(context.acquireBuffer(64), 8);
        CAudioProcessBlockRecord* b = CAudioProcessBase::renewForwardBlock(view, 48000.0);
        ASSERT_EQ(view->blocks.count(), 1);
        EXPECT_EQ(view->oldestBlock(), b);
        b->addRing(0, 0, 0);
        view->blockChanged = false;

        // b holds queued nodes in every ring: kept, and read first.
        b->slot(0)->push(context.acquireBuffer(64), 8);
        CAudioProcessBlockRecord* c = CAudioProcessBase::renewForwardBlock(view, 96000.0);
        ASSERT_EQ(view->blocks.count(), 2);
        EXPECT_EQ(view->oldestBlock(), b);
        EXPECT_EQ(view->newestBlock, c);
        EXPECT_EQ(view->currentRing, b->rings[0]);
        EXPECT_FALSE(view->blockChanged);
        EXPECT_EQ(c->rate, 96000.0);
        EXPECT_EQ(c->ringCount, 0u);

        // The block-record count: grown with empty records, cut from the
        // newest (releasing what they hold), never below one.
        view->setBlockCount(4, 22050.0);
        ASSERT_EQ(view->blocks.count(), 4);
        EXPECT_EQ(view->blocks[3]->rate, 22050.0);
        EXPECT_EQ(view->newestBlock, view->blocks[3]);
        // Gives the newest record a buffer to hold, so the cut to two records below has something
        // to release.
        view->blocks[3]->addRing(2, 0, 0)->push(context.acquireBuffer(64), 8);
        view->setBlockCount(2, 0.0);
        ASSERT_EQ(view->blocks.count(), 2);
        EXPECT_EQ(view->newestBlock, c);
        view->setBlockCount(0, 0.0);
        ASSERT_EQ(view->blocks.count(), 1);
        EXPECT_EQ(view->oldestBlock(), b);
        EXPECT_EQ(view->newestBlock, b);
        EXPECT_EQ(view->currentRing, b->rings[0]);
        // Just the buffer queued in b is still out; those of a and of the cut record have been
        // given back.
        EXPECT_EQ(freeDescriptorCount(context), freeBefore - 1);
    }
    EXPECT_EQ(freeDescriptorCount(context), freeBefore);
}

TEST(ProcessLinkStates, AnInputSourceStartsEmptyAndActive) {
    CZEPTAContext context;
    CAudioProcessBase p;
    p.setKernel(&context);
    // Set beforehand so that the check after opening proves the new source clears it.
    p.setFlat(true);
    CAudioProcessSourceView* view = p.openInputSource(2, 1, 0.0);
    EXPECT_FALSE(p.isFlat());
    // The source starts at the process's own time, 0, so there is nothing to realign.
    EXPECT_EQ(p.realignCount(), 0u);
    CAudioProcessPort* port = p.findPort(2);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->connected);
    ASSERT_EQ(port->sources.count(), 1);
    CAudioProcessSource* q = port->sources[0];
    EXPECT_EQ(&q->view, view);
    EXPECT_TRUE(q->active);
    EXPECT_EQ(q->fromPort, 1u);
    EXPECT_EQ(q->sourceChanges, &port->sourceChanges);
    EXPECT_TRUE(view->blockChanged);
    EXPECT_EQ(view->blocks.count(), 1);
    EXPECT_EQ(view->oldestBlock()->rate, 44100.0);
    EXPECT_EQ(view->oldestBlock()->ringCount, 0u);
    EXPECT_EQ(view->kernel, &context);
    EXPECT_FALSE(p.scheduleStep()); // active, nothing queued
}

} // namespace
} // namespace brm::c_audio_process_link_state_test
