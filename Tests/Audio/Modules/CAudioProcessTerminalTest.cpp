// The terminal process framework over a probe module: elements following
// the channels of port 0 (add, remove, group change, reuse of pooled
// modules, one element for a whole process), the routing of change masks to
// modules, smooth-update crossfades against the raised-cosine formula
// (length per rate, split steps, restart after a running fade, layout and
// latency changes), publication to 0, 1 and 3 links, the regModuleParam
// error, steady steps that allocate nothing, a renewal in real time that
// waits for a pool block rather than take one from the C heap, and a block
// cut into steps by timed events that queues into its rings without growing
// them.
#include "Audio/Terminals/CAudioProcessTerminal.h"

#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Kernels/CBackgroundWorker.h"
#include "Core/Base/CMemoryPool.h"
#include "Core/Text/CDebugLog.h"
#include "Support/AllocCounter.h"
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brm::c_audio_process_terminal_test {
namespace {

using test::crossfadeReference;
using test::noise;
using test::ProbeModule;
using test::ProbeProcess;
using test::RecorderProcess;
using test::Rig;
using test::setStored;

using Blocks = std::vector<std::pair<uint32_t, std::vector<double>>>;

std::vector<double> constant(size_t n, double v) { return std::vector<double>(n, v); }

ProbeModule* moduleOf(ProbeProcess& p, int32_t i) { return static_cast<ProbeModule*>(p.elements[i]->module.get()); }

TEST(CAudioProcessTerminal, ElementsFollowChannelsAndReusePooledModules) {
    CZEPTAContext context;
    ProbeProcess proc;
    proc.setKernel(&context);
    test::RecorderProcess rec(&context);
    proc.addLink(&rec, 0, 0);
    test::Feeder in(proc);
    const std::vector<double> x = noise(64, 1);

    in.setLayout(44100.0, {{0, 0, 0}, {1, 0, 0}});
    in.push(0, x);
    in.push(1, x);
    proc.processBlock();
    ASSERT_EQ(proc.elements.count(), 2);
    EXPECT_EQ(proc.modulesConstructed, 2);
    ProbeModule* m1 = moduleOf(proc, 1);
    EXPECT_EQ(m1->channel, 1);
    EXPECT_EQ(m1->configures, 1);
    EXPECT_TRUE(m1->lastFull);

    // Channel 1 changes group: same element and module, re-prepared and
    // updated in place, no crossfade.
    in.setLayout(44100.0, {{0, 0, 0}, {1, 3, 0}});
    in.push(0, x);
    in.push(1, x);
    proc.processBlock();
    ASSERT_EQ(proc.elements.count(), 2);
    EXPECT_EQ(moduleOf(proc, 1), m1);
    EXPECT_EQ(m1->group, 3);
    EXPECT_EQ(m1->configures, 2);
    EXPECT_EQ(m1->updates, 2);
    EXPECT_TRUE(proc.crossfades.isEmpty());

    // Channel 1 goes away: its module waits in the pool.
    in.setLayout(44100.0, {{0, 0, 0}});
    in.push(0, x);
    proc.processBlock();
    ASSERT_EQ(proc.elements.count(), 1);
    ASSERT_EQ(proc.spareModules.count(), 1);
    EXPECT_EQ(proc.spareModules[0], m1);

    // A channel added takes the pooled module, no new one is made.
    in.setLayout(44100.0, {{0, 0, 0}, {2, 1, 0}});
    in.push(0, x);
    in.push(2, x);
    proc.processBlock();
    ASSERT_EQ(proc.elements.count(), 2);
    EXPECT_EQ(moduleOf(proc, 1), m1);
    EXPECT_EQ(m1->channel, 2);
    EXPECT_EQ(m1->group, 1);
    EXPECT_EQ(proc.modulesConstructed, 2);
    EXPECT_TRUE(proc.spareModules.isEmpty());
    rec.processBlock();
    proc.unlinkAll();
}

// Elements that stay keep their places; channels that come are appended in
// channel order, each with its group, whatever the layout was before.
TEST(CAudioProcessTerminal, ElementsKeepTheirOrderAndNewChannelsFollowInChannelOrder) {
    struct Step {
        std::vector<test::Feeder::Channel> layout;
        std::vector<std::pair<int32_t, int32_t>> elements; // channel, group
        int32_t constructed;                               // pooled modules serve first
    };
    const Step steps[] = {
        {{{0, 0, 0}, {2, 1, 0}}, {{0, 0}, {2, 1}}, 2},
        {{{0, 0, 0}, {2, 1, 0}, {4, 0, 0}, {7, 2, 0}}, {{0, 0}, {2, 1}, {4, 0}, {7, 2}}, 4},
        {{{2, 1, 0}, {3, 0, 0}, {7, 2, 0}}, {{2, 1}, {7, 2}, {3, 0}}, 4},
        {{{1, 5, 0}, {3, 4, 0}, {15, 1, 0}}, {{3, 4}, {1, 5}, {15, 1}}, 4},
        {{{15, 1, 0}}, {{15, 1}}, 4},
    };
    Rig<ProbeProcess> rig(steps[0].layout);
    const std::vector<double> x = noise(16, 3);
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        rig.in->setLayout(44100.0, step.layout);
        Blocks blocks;
        for (const test::Feeder::Channel& c : step.layout)
            blocks.push_back({c.channel, x});
        rig.run(blocks);
        std::vector<std::pair<int32_t, int32_t>> got;
        for (CTerminalElement* e : rig.proc.elements)
            got.push_back({e->module->channel, e->module->group});
        EXPECT_EQ(got, step.elements);
        EXPECT_EQ(rig.proc.modulesConstructed, step.constructed);
    }
}

TEST(CAudioProcessTerminal, WholeProcessHasOneElementServingEveryChannel) {
    Rig<ProbeProcess> rig({{0, 0, 0}, {2, 0, 0}, {5, 1, 0}});
    rig.proc.isTerminalWhole = true;
    rig.proc.setGroupIndex(4);
    const std::vector<double> x = noise(32, 2);
    rig.run({{0, x}, {2, x}, {5, x}});
    ASSERT_EQ(rig.proc.elements.count(), 1);
    const ProbeModule* m = moduleOf(rig.proc, 0);
    EXPECT_EQ(m->channel, -1);
    EXPECT_EQ(m->group, 4);
    ASSERT_EQ(m->channelCount, 3);
    EXPECT_EQ(m->channels[1].channel, 2);
    EXPECT_EQ(m->channels[2].channel, 5);
    EXPECT_EQ(m->channels[2].group, 1u);
    EXPECT_EQ(rig.out(5), x);
    rig.in->setLayout(44100.0, {{0, 0, 0}});
    rig.run({{0, x}});
    EXPECT_EQ(rig.proc.elements.count(), 1);
    EXPECT_EQ(moduleOf(rig.proc, 0)->channelCount, 1);
}

TEST(CAudioProcessTerminal, WholeProcessLayoutsOfEverySizeCarryEachChannel) {
    // Layouts in turn on one process: within the tables the module and the
    // process hold themselves, just past them, a full port, and small again.
    const int32_t sizes[] = {3, 8, 9, 16, 2, 12};
    Rig<ProbeProcess> rig({{0, 0, 0}});
    rig.proc.isTerminalWhole = true;
    for (int32_t n : sizes) {
        SCOPED_TRACE(n);
        std::vector<test::Feeder::Channel> layout;
        for (int32_t c = 0; c < n; ++c)
            layout.push_back({uint32_t(15 - c), uint32_t(c % 3), 0});
        rig.in->setLayout(44100.0, layout);
        std::vector<std::pair<uint32_t, std::vector<double>>> blocks;
        for (int32_t c = 0; c < n; ++c)
            blocks.push_back({uint32_t(15 - c), noise(32, uint32_t(100 * n + c))});
        for (int32_t c = 0; c < 16; ++c)
            rig.out(uint32_t(c)).clear();
        rig.run(blocks);
        ASSERT_EQ(rig.proc.elements.count(), 1);
        const ProbeModule* m = moduleOf(rig.proc, 0);
        ASSERT_EQ(m->inputCount, n);
        ASSERT_EQ(m->channelCount, n);
        EXPECT_EQ(rig.proc.outputCount, n);
        EXPECT_EQ(rig.proc.channelCount(), n);
        for (int32_t c = 0; c < n; ++c) {
            // The module's inputs, channel records and the queue's rings
            // follow the port's slots; a factor of 1 hands every sample on.
            const uint32_t ch = uint32_t(m->channels[c].channel);
            ASSERT_LT(ch, 16u);
            EXPECT_EQ(m->channels[c].group, (15 - ch) % 3) << c;
            EXPECT_EQ(rig.proc.channels()[c].channel, ch) << c;
            const auto it = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.first == ch; });
            ASSERT_NE(it, blocks.end()) << ch;
            EXPECT_EQ(rig.out(ch), it->second) << ch;
        }
    }
}

TEST(CAudioProcessTerminal, ChangeMasksReachTheModulesOfTheirGroups) {
    struct Case {
        const char* what;
        uint32_t mask;
        bool wholeGroup;
        bool group0;
        bool allGroups;
        std::vector<int> updated; // per channel 0..3 (groups 0, 1, 2, 2)
    };
    const std::vector<Case> cases = {
        {"own group", 1u << 2, false, false, false, {0, 0, 1, 1}},
        {"group-0 scoped storage", 1u << 2, true, false, false, {1, 1, 1, 1}},
        {"is-group0 with bit 0", 1u, false, true, false, {1, 1, 1, 1}},
        {"is-group0 without bit 0", 1u << 1, false, true, false, {0, 1, 0, 0}},
        {"bit 0 without is-group0", 1u, false, false, false, {1, 0, 0, 0}},
        {"use-all-param-groups", 1u << 7, false, false, true, {1, 1, 1, 1}},
        {"all groups", 0xFFFFFFFFu, false, false, false, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig<ProbeProcess> rig({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 2, 0}});
        CAudioProcessParamBinding factor;
        setStored(factor.storage, 0, {1.0});
        factor.wholeGroup = c.wholeGroup;
        rig.proc.addBinding(0, false, &factor);
        rig.proc.isGroup0 = c.group0;
        rig.proc.setUseAllParamGroups(c.allGroups);
        const std::vector<double> x = noise(16, 3);
        rig.run({{0, x}, {1, x}, {2, x}, {3, x}});
        std::vector<int> before;
        for (int32_t i = 0; i < 4; ++i)
            before.push_back(moduleOf(rig.proc, i)->updates);
        rig.proc.paramSlots[0].changeMask = c.mask;
        rig.proc.markParamsChanged();
        rig.run({{0, x}, {1, x}, {2, x}, {3, x}});
        std::vector<int> updated;
        for (int32_t i = 0; i < 4; ++i)
            updated.push_back(moduleOf(rig.proc, i)->updates - before[i]);
        EXPECT_EQ(updated, c.updated);
        EXPECT_EQ(rig.proc.paramSlots[0].changeMask, 0u);
        EXPECT_TRUE(rig.proc.crossfades.isEmpty());
    }
}

// One channel of constant input through a smooth probe; the factor changes
// from 1 to `to` at the start of the second block.
struct FadeRig {
    FadeRig(double rate, double seconds, bool setSeconds = true) : rig({{0, 0, 0}}, rate) {
        setStored(factor.storage, 0, {1.0});
        rig.proc.addBinding(0, false, &factor);
        rig.proc.addBinding(1, false, &extra);
        rig.proc.addBinding(2, false, &move);
        rig.proc.isSmoothUpdate = true;
        if (setSeconds)
            rig.proc.crossfadeSeconds = seconds;
        rig.proc.init().drop();
    }
    void change(uint32_t slot, CAudioProcessParamBinding& b, double v) {
        setStored(b.storage, 0, {v});
        rig.proc.paramSlots[static_cast<int32_t>(slot)].changeMask = 1;
        rig.proc.markParamsChanged();
    }
    Rig<ProbeProcess> rig;
    CAudioProcessParamBinding factor, extra, move;
};

TEST(CAudioProcessTerminal, CrossfadeLengthFollowsRateAndMinimum) {
    struct Case {
        double rate;
        double seconds;
        bool set;
        int32_t frames;
    };
    for (const Case& c : {Case{44100.0, 0.015, true, 662}, Case{48000.0, 0.015, true, 720}, Case{44100.0, 0.0, true, 4},
                          Case{44100.0, -1.0, true, 4}, Case{44100.0, 0.0, false, 4}}) {
        FadeRig f(c.rate, c.seconds, c.set);
        f.rig.run({{0, constant(8, 1.0)}});
        EXPECT_EQ(f.rig.proc.crossfadeFrames, c.frames) << c.rate << " " << c.seconds;
    }
}

TEST(CAudioProcessTerminal, CrossfadeFollowsTheRaisedCosineInWholeAndSplitSteps) {
    const int32_t n = 662;
    const std::vector<double> x = noise(1600, 4);
    for (const std::vector<int32_t>& blocks : {std::vector<int32_t>{1600}, std::vector<int32_t>{512, 100, 7, 981}}) {
        FadeRig f(44100.0, 0.015);
        f.rig.run({{0, constant(64, 1.0)}});
        f.rig.out(0).clear();
        f.change(0, f.factor, 0.5);
        size_t at = 0;
        for (int32_t b : blocks) {
            f.rig.run({{0, std::vector<double>(x.begin() + at, x.begin() + at + b)}});
            at += size_t(b);
        }
        const std::vector<double>& y = f.rig.out(0);
        ASSERT_EQ(y.size(), x.size());
        EXPECT_EQ(y[0], x[0]);
        for (int32_t k = 0; k < n; ++k)
            ASSERT_NEAR(y[k], crossfadeReference(x[k], 0.5 * x[k], k, n), 1e-12) << k;
        for (size_t k = n; k < y.size(); ++k)
            ASSERT_EQ(y[k], 0.5 * x[k]) << k;
        // The fade ended: the old module is back in the pool.
        EXPECT_TRUE(f.rig.proc.crossfades.isEmpty());
        EXPECT_EQ(f.rig.proc.spareModules.count(), 1);
    }
}

// An output fade (the multiband split's band changes): In runs from
// silence to the output along the raised cosine, Out from the output to
// silence and then publishes zeros while the module still runs; both over
// whole and split steps, on every channel, each channel with its own
// oscillator; None ends a fade at once, and a prepare where the fade would
// end. The oscillators' buffers go back to the context.
TEST(CAudioProcessTerminal, OutputFadesFollowTheRaisedCosineToAndFromSilence) {
    const int32_t n = 300;
    const std::vector<double> x0 = noise(900, 7), x1 = noise(900, 8);
    using Fade = CAudioProcessBase::OutputFade;
    for (const Fade fade : {Fade::In, Fade::Out}) {
        for (const std::vector<int32_t>& blocks :
             {std::vector<int32_t>{900}, std::vector<int32_t>{64, 64, 100, 7, 365, 300}}) {
            SCOPED_TRACE(std::string(fade == Fade::In ? "in, " : "out, ") + std::to_string(blocks.size()) + " steps");
            Rig<ProbeProcess> rig({{0, 0, 0}, {1, 0, 0}});
            rig.proc.init().drop();
            const int32_t freeBefore = test::freeDescriptorCount(rig.context);
            EXPECT_TRUE(rig.proc.startOutputFade(fade, n));
            size_t at = 0;
            for (int32_t b : blocks) {
                rig.run({{0, std::vector<double>(x0.begin() + int64_t(at), x0.begin() + int64_t(at) + b)},
                         {1, std::vector<double>(x1.begin() + int64_t(at), x1.begin() + int64_t(at) + b)}});
                at += size_t(b);
            }
            EXPECT_EQ(rig.proc.outputFade(), fade == Fade::In ? Fade::None : Fade::Silent);
            for (uint32_t ch = 0; ch < 2; ++ch) {
                const std::vector<double>& x = ch == 0 ? x0 : x1;
                const std::vector<double>& y = rig.out(ch);
                ASSERT_EQ(y.size(), x.size());
                for (int32_t k = 0; k < n; ++k)
                    ASSERT_NEAR(y[size_t(k)],
                                fade == Fade::In ? crossfadeReference(0.0, x[size_t(k)], k, n)
                                                 : crossfadeReference(x[size_t(k)], 0.0, k, n),
                                1e-12)
                        << ch << " " << k;
                for (size_t k = size_t(n); k < y.size(); ++k)
                    ASSERT_EQ(y[k], fade == Fade::In ? x[k] : 0.0) << ch << " " << k;
            }
            EXPECT_EQ(test::freeDescriptorCount(rig.context), freeBefore);
            // None ends the silence: the output passes again.
            rig.out(0).clear();
            EXPECT_TRUE(rig.proc.startOutputFade(Fade::None, 0));
            rig.run({{0, std::vector<double>(x0.begin(), x0.begin() + 16)},
                     {1, std::vector<double>(x1.begin(), x1.begin() + 16)}});
            EXPECT_EQ(rig.out(0), std::vector<double>(x0.begin(), x0.begin() + 16));
            // A prepare (a resume) ends a fade under way where it would end.
            EXPECT_TRUE(rig.proc.startOutputFade(fade, n));
            rig.run({{0, std::vector<double>(x0.begin(), x0.begin() + 16)},
                     {1, std::vector<double>(x1.begin(), x1.begin() + 16)}});
            rig.proc.prepare();
            EXPECT_EQ(rig.proc.outputFade(), fade == Fade::In ? Fade::None : Fade::Silent);
            EXPECT_EQ(test::freeDescriptorCount(rig.context), freeBefore);
        }
    }
}

TEST(CAudioProcessTerminal, ChangeDuringAFadeRestartsWhenItEnds) {
    FadeRig f(44100.0, 0.015);
    f.rig.run({{0, constant(64, 1.0)}});
    f.rig.out(0).clear();
    f.change(0, f.factor, 0.5);
    f.rig.run({{0, constant(300, 1.0)}});
    f.change(0, f.factor, 0.25);
    f.rig.run({{0, constant(1700, 1.0)}});
    const std::vector<double>& y = f.rig.out(0);
    ASSERT_EQ(y.size(), 2000u);
    // First fade 1 → 0.5 over 662 frames untouched by the second change.
    for (int32_t k = 0; k < 662; ++k)
        ASSERT_NEAR(y[k], crossfadeReference(1.0, 0.5, k, 662), 1e-12) << k;
    // Then 0.5 → 0.25 from frame 662.
    for (int32_t k = 0; k < 662; ++k)
        ASSERT_NEAR(y[662 + k], crossfadeReference(0.5, 0.25, k, 662), 1e-12) << k;
    for (size_t k = 1324; k < y.size(); ++k)
        ASSERT_EQ(y[k], 0.25) << k;
}

TEST(CAudioProcessTerminal, RestartWithAnotherLayoutLeavesTheCrossfadeList) {
    FadeRig f(44100.0, 0.015);
    f.rig.run({{0, constant(64, 1.0)}});
    f.change(0, f.factor, 0.5);
    f.rig.run({{0, constant(300, 1.0)}});
    ASSERT_EQ(f.rig.proc.crossfades.count(), 1);
    f.change(2, f.move, 1.0);
    f.rig.run({{0, constant(300, 1.0)}});
    // Still fading; the restart waits.
    EXPECT_TRUE(f.rig.proc.elements[0]->restartPending);
    f.rig.run({{0, constant(200, 1.0)}});
    EXPECT_TRUE(f.rig.proc.crossfades.isEmpty());
    EXPECT_FALSE(f.rig.proc.elements[0]->crossfading);
    EXPECT_EQ(f.rig.proc.spareModules.count(), 1);
    // From frame 662 of the fade on, the moved channel carries the output.
    EXPECT_EQ(f.rig.out(0).size(), 64u + 662u);
    EXPECT_EQ(f.rig.out(4), constant(138, 0.5));
}

TEST(CAudioProcessTerminal, LayoutChangeReplacesTheModuleAtOnce) {
    FadeRig f(44100.0, 0.015);
    f.rig.run({{0, constant(64, 1.0)}});
    f.change(2, f.move, 1.0);
    f.rig.run({{0, constant(100, 2.0)}});
    EXPECT_TRUE(f.rig.proc.crossfades.isEmpty());
    EXPECT_EQ(f.rig.proc.spareModules.count(), 1);
    EXPECT_EQ(f.rig.out(0).size(), 64u);
    EXPECT_EQ(f.rig.out(4), constant(100, 2.0));
}

TEST(CAudioProcessTerminal, GrownLatencyCopiesTheOldOutputFirst) {
    FadeRig f(44100.0, 0.015);
    f.rig.run({{0, constant(64, 1.0)}});
    f.rig.out(0).clear();
    // New module: factor 3 and 10 frames more latency.
    setStored(f.factor.storage, 0, {3.0});
    f.change(1, f.extra, 10.0);
    f.rig.proc.paramSlots[0].changeMask = 1;
    f.rig.run({{0, constant(1000, 1.0)}});
    const std::vector<double>& y = f.rig.out(0);
    ASSERT_EQ(y.size(), 1000u);
    for (int32_t k = 0; k < 10; ++k)
        ASSERT_EQ(y[k], 1.0) << k;
    for (int32_t k = 0; k < 662; ++k)
        ASSERT_NEAR(y[10 + k], crossfadeReference(1.0, 3.0, k, 662), 4e-12) << k;
    for (size_t k = 672; k < y.size(); ++k)
        ASSERT_EQ(y[k], 3.0) << k;
    EXPECT_EQ(f.rig.proc.channels()[0].latency, 10u);
}

TEST(CAudioProcessTerminal, PublishesToZeroOneAndThreeLinks) {
    for (int32_t links : {0, 1, 3}) {
        SCOPED_TRACE(links);
        Rig<CAudioProcessTerminal<ProbeModule>> rig({{1, 0, 0}, {3, 0, 0}}, 44100.0, links);
        const std::vector<double> x = noise(40, 5);
        for (auto& r : rig.rec)
            r->keep = false;
        const int32_t freeBefore = test::freeDescriptorCount(rig.context);
        rig.in->push(1, x);
        rig.in->push(3, x);
        rig.proc.processBlock();
        // Each output buffer is held once per link: none are left without
        // links, one queued node per link holds it otherwise.
        const int32_t held = freeBefore - test::freeDescriptorCount(rig.context);
        EXPECT_EQ(held, links == 0 ? 0 : 2);
        for (int32_t j = 0; j < links; ++j) {
            const CAudioProcessBlockRecord* block = rig.proc.linkQueue(j);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block->slot(0), nullptr);
            EXPECT_EQ(block->slot(2), nullptr);
            ASSERT_NE(block->slot(1), nullptr);
            ASSERT_NE(block->slot(3), nullptr);
            EXPECT_EQ(block->slot(1)->queuedNodes(), 1);
            const CZEPTABufferRef r = block->slot(1)->read->buffer;
            EXPECT_EQ(rig.context.descriptor(zeptaBufferIndex(r)).refCount, uint32_t(links));
        }
        for (auto& r : rig.rec)
            r->processBlock();
    }
}

TEST(CAudioModule, ChangedFlagsNameBytesOfTheModuleOnly) {
    // A module with slots at its start, middle and end; flags are kept as
    // offsets into the object, so each must come back as the same address.
    struct Wide : CAudioModule {
        CModuleParamSlot first;
        unsigned char room[3000] = {};
        CModuleParamSlot last;
    };
    Wide m;
    static uint8_t outside = 0; // static data: far from any stack object
    struct Case {
        const char* what;
        uint32_t index;
        uint8_t* flag;
        bool kept;
    } cases[] = {
        {"first slot", 0, &m.first.changed, true},
        {"last slot, far from the start", 31, &m.last.changed, true},
        {"a byte inside the object", 7, &m.room[1234], true},
        {"index past the slots", 32, &m.first.changed, false},
        {"a byte of another object", 5, &outside, false},
        {"the object's first byte", 6, reinterpret_cast<uint8_t*>(static_cast<CAudioModule*>(&m)), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.setChangedFlag(c.index, c.flag), c.kept) << c.what;
        EXPECT_EQ(m.changedFlag(c.index), c.kept ? c.flag : nullptr) << c.what;
    }
    // registerSlot goes the same way, and a later registration replaces.
    m.registerSlot(0, m.last);
    EXPECT_EQ(m.changedFlag(0), &m.last.changed);
    EXPECT_EQ(m.changedFlag(1), nullptr);
}

TEST(CAudioProcessTerminal, UnknownOrTooLargeIndexStaysUnbound) {
    CDebugLogCollector log;
    setDebugLogSink(&log);
    {
        Rig<ProbeProcess> rig({{0, 0, 0}});
        CString name("plugin.modProbe");
        rig.proc.setName(&name);
        CAudioProcessParamBinding s;
        setStored(s.storage, 0, {2.0});
        rig.proc.addBinding(0, false, &s);
        rig.proc.addBinding(40, false, &s);
        CModuleParamSlot slot;
        rig.proc.regModuleParam(40, slot);
        EXPECT_EQ(slot.binding, nullptr);
        rig.run({{0, constant(8, 1.0)}});
        // Slots 1 and 2 have no binding.
        EXPECT_EQ(moduleOf(rig.proc, 0)->latencySlot.binding, nullptr);
        EXPECT_EQ(rig.out(0), constant(8, 2.0));
    }
    setDebugLogSink(nullptr);
    ASSERT_EQ(log.count(), 3);
    EXPECT_EQ(log.line(0), CString("regModuleParam error 40 plugin.modProbe"));
    EXPECT_EQ(log.line(1), CString("regModuleParam error 1 plugin.modProbe"));
}

TEST(CAudioProcessTerminal, NonFiniteStoredValueReadsAsFallback) {
    Rig<ProbeProcess> rig({{0, 0, 0}});
    CAudioProcessParamBinding s;
    setStored(s.storage, 0, {std::nan("")});
    rig.proc.addBinding(0, false, &s);
    rig.run({{0, constant(8, 1.5)}});
    EXPECT_EQ(rig.out(0), constant(8, 1.5));
}

// A group's copy listens to its own group only; when the parameter keeps
// no values for that group, its storage has a format and the defaults but
// no group, and the module reads the defaults, not its fallback.
TEST(CAudioProcessTerminal, AGroupWithoutValuesOfItsOwnReadsTheDefaults) {
    struct Case {
        const char* what;
        std::vector<double> group0; // empty: no group stored at all
        double expected;
    };
    const Case cases[] = {
        {"no group stored", {}, 2.0},
        {"only group 0 stored", {3.0}, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig<ProbeProcess> rig({{4, 2, 0}});
        CAudioProcessParamBinding s;
        s.storage.reset(CAudioParamFormat{1, kParamFloat, false, false, 0});
        const double defaults[] = {2.0};
        s.storage.setTemplate(defaults, 1, s.storage.data());
        if (!c.group0.empty())
            setStored(s.storage, 0, c.group0);
        rig.proc.addBinding(0, false, &s);
        rig.run({{4, constant(8, 1.5)}});
        EXPECT_EQ(rig.out(4), constant(8, 1.5 * c.expected));
    }
}

TEST(CAudioProcessTerminal, SteadyStepsAndCrossfadesAllocateNothing) {
    FadeRig f(44100.0, 0.015);
    for (auto& r : f.rig.rec)
        r->keep = false;
    const std::vector<double> x = noise(512, 6);
    // Warm-up: a fade through to its end, then steady blocks.
    f.change(0, f.factor, 0.5);
    for (int i = 0; i < 4; ++i)
        f.rig.run({{0, x}});
    f.change(0, f.factor, 0.25);
    for (int i = 0; i < 4; ++i)
        f.rig.run({{0, x}});
    const int32_t constructed = f.rig.proc.modulesConstructed;
    // The value is stored beforehand (the storage is the parameter side's);
    // the counted steps start the fade, run it and end it.
    setStored(f.factor.storage, 0, {0.75});
    test::AllocCounter counter;
    f.rig.proc.paramSlots[0].changeMask = 1;
    f.rig.proc.markParamsChanged();
    for (int i = 0; i < 6; ++i) {
        f.rig.in->push(0, x);
        f.rig.proc.processBlock();
        f.rig.rec[0]->processBlock();
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(f.rig.proc.modulesConstructed, constructed);
}

// A renewal on the audio thread that finds no spare module and nothing of
// the module's size class in the pool's reserve (a channel that took the
// spare, in a process whose modules were never renewed since) makes no
// call into the C heap: the change waits, the old module playing on, and the
// instance's pool-stock job is asked for a restock. The first real-time
// step that finds a block renews and crossfades from there.
TEST(CAudioProcessTerminal, ARenewalInRealTimeWaitsForAReservedBlock) {
    struct CountJob : CBackgroundJob {
        void run() override {}
    } job;
    CAudioEnv env;
    env.setPoolStockJob(&job);
    FadeRig f(44100.0, 0.015);
    f.rig.proc.setEnvironment(&env);
    const std::vector<double> x = noise(64, 11);
    // Warm-up off real time: a fade through to its end leaves the first
    // module spare, and a second channel then takes it.
    f.change(0, f.factor, 0.5);
    for (int i = 0; i < 12; ++i)
        f.rig.run({{0, x}});
    f.rig.in->setLayout(44100.0, {{0, 0, 0}, {1, 0, 0}});
    f.rig.run({{0, x}, {1, x}});
    ASSERT_TRUE(f.rig.proc.crossfades.isEmpty());
    ASSERT_TRUE(f.rig.proc.spareModules.isEmpty());
    ASSERT_EQ(f.rig.proc.elements.count(), 2);
    for (uint32_t c : {0u, 1u}) {
        f.rig.out(c).clear();
        f.rig.out(c).reserve(1024);
    }
    const int32_t constructed = f.rig.proc.modulesConstructed;
    (void)CBackgroundWorker::takeRequest(&job);

    auto realtimeBlock = [&] {
        f.rig.in->push(0, x);
        f.rig.in->push(1, x);
        CBackgroundWorker::RealtimeScope realtime(true);
        test::AllocCounter counter;
        f.rig.proc.processBlock();
        f.rig.rec[0]->processBlock();
        return counter.count();
    };
    const unsigned moduleClass = CMemoryPool::sizeClassOf(sizeof(ProbeModule));
    std::vector<void*> taken;
    while (void* p = CMemoryPool::allocReserved(CMemoryPool::classBlockSize(moduleClass)))
        taken.push_back(p);
    f.change(0, f.factor, 0.25);
    size_t heapCalls = 0;
    for (int i = 0; i < 2; ++i)
        heapCalls += realtimeBlock();
    const bool asked = CBackgroundWorker::takeRequest(&job);
    const bool waited = f.rig.proc.crossfades.isEmpty() && f.rig.proc.modulesConstructed == constructed;
    for (void* p : taken)
        CMemoryPool::free(p);
    EXPECT_EQ(heapCalls, 0u);
    EXPECT_TRUE(waited);
    EXPECT_TRUE(asked);
    for (uint32_t c : {0u, 1u}) {
        std::vector<double> old;
        for (int i = 0; i < 2; ++i)
            for (double v : x)
                old.push_back(0.5 * v);
        EXPECT_EQ(f.rig.out(c), old) << c;
        f.rig.out(c).clear();
    }

    // A block is there again: the renewal is made and fades from 0.5 to 0.25.
    realtimeBlock();
    EXPECT_EQ(f.rig.proc.crossfades.count(), 2);
    EXPECT_EQ(f.rig.proc.modulesConstructed, constructed + 2);
    for (uint32_t c : {0u, 1u}) {
        ASSERT_EQ(f.rig.out(c).size(), x.size());
        for (size_t k = 0; k < x.size(); ++k)
            ASSERT_NEAR(f.rig.out(c)[k], crossfadeReference(0.5 * x[k], 0.25 * x[k], int32_t(k), 662), 1e-12)
                << c << " " << k;
    }
}

// Timed events cut a host block every 16 frames (64 frames at 16, 32 and
// 48): the producer queues a node per step on every outgoing ring before its
// readers run. Its rings got the block's room when they were set up (with the
// first layout, or by a link added after it), or when the host's block size
// grew (at the next call, the resume's): with the pool's spare ring chunks
// taken (every further chunk would come from the C heap), the cut block in
// real time takes nothing from the heap and every reader receives the block
// as sent.
TEST(CAudioProcessTerminal, ABlockCutIntoStepsQueuesIntoRingsAsSetUp) {
    struct Case {
        const char* name;
        bool laterLink;
        int32_t measuredBlock; // the host's block size from the cut block on
    };
    for (const Case& tc :
         {Case{"rings of the first layout", false, 64}, Case{"rings of a link added after the first layout", true, 64},
          Case{"rings set up for 64 frames, the host's block grown to 256", false, 256}}) {
        SCOPED_TRACE(tc.name);
        CAudioEnv env;
        env.setMaxBlockSize(64);
        Rig<ProbeProcess> rig({{0, 0, 0}, {1, 0, 0}}, 48000.0);
        rig.proc.setEnvironment(&env);
        const std::vector<double> x = noise(1024, 9);
        int32_t sent = 0;
        bool flags[32] = {};
        int32_t flagsUsed = 0;
        // One block of `frames` frames, cut every 16 frames when `cut`.
        auto block = [&](int32_t frames, bool cut, bool measured) -> size_t {
            const double start = rig.proc.time();
            for (int32_t at = 16; cut && at < frames; at += 16)
                rig.proc.queueTimedFlag(start + at / 48000.0, &flags[flagsUsed++]);
            for (uint32_t c : {0u, 1u})
                rig.in->push(c, x.data() + sent, frames);
            sent += frames;
            CBackgroundWorker::RealtimeScope realtime(measured);
            test::AllocCounter counter;
            rig.proc.processBlock();
            for (auto& r : rig.rec)
                r->processBlock();
            return counter.count();
        };
        for (auto& r : rig.rec)
            for (uint32_t c : {0u, 1u})
                r->record[{0u, c}].reserve(x.size());
        // Warm: uncut blocks, then one cut into three steps (the timed
        // events' nodes and the kernel's buffers for a cut block).
        block(64, false, false);
        block(64, false, false);
        if (tc.laterLink) {
            rig.rec.push_back(std::make_unique<RecorderProcess>(&rig.context));
            RecorderProcess& late = *rig.rec.back();
            late.setTime(rig.proc.time());
            for (uint32_t c : {0u, 1u})
                late.record[{0u, c}].reserve(x.size());
            rig.proc.addLink(&late, 0, 0);
        }
        block(48, true, false);
        std::vector<CZEPTABufferRef> held;
        for (int32_t i = 0; i < 40; ++i)
            held.push_back(rig.context.acquireBuffer(64 * 8));
        for (CZEPTABufferRef r : held)
            rig.context.releaseBuffer(r);
        if (tc.measuredBlock != 64) {
            // The resume after the size change runs a block before the
            // audio thread does.
            env.setMaxBlockSize(uint32_t(tc.measuredBlock));
            block(tc.measuredBlock, false, false);
        }

        const unsigned chunkClass = CMemoryPool::sizeClassOf(sizeof(CAudioProcessNodeChunk));
        std::vector<void*> taken;
        while (void* p = CMemoryPool::allocReserved(CMemoryPool::classBlockSize(chunkClass)))
            taken.push_back(p);
        const size_t heapCalls = block(tc.measuredBlock, true, true);
        for (void* p : taken)
            CMemoryPool::free(p);
        EXPECT_EQ(heapCalls, 0u);
        for (size_t r = 0; r < rig.rec.size(); ++r) {
            SCOPED_TRACE(r);
            const size_t skipped = r < 1 || !tc.laterLink ? 0 : size_t(2 * 64);
            for (uint32_t c : {0u, 1u})
                EXPECT_EQ(rig.out(c, r), std::vector<double>(x.begin() + int64_t(skipped), x.begin() + sent));
        }
    }
}

} // namespace
} // namespace brm::c_audio_process_terminal_test
