// The latency uniformer: the "latencies" parse table, the choice of the
// target per sample rate, 502 frames of silence then the input exactly,
// an input latency at or above the target (reported as it is, with the log
// line), an unsupported rate, a prepare in mid-stream, steady steps that
// allocate nothing, the crossfades to the dry signal (or silence) and
// back to the chain around an oversampling switch (and a switch taken back),
// and the crossfade from the running chain to an incoming one on input 2.
#include "Audio/Modules/CModLatencyUniformer.h"
#include "Core/Text/CDebugLogRecord.h"
#include "Audio/ProcessDefTestSupport.h"
#include "Support/AllocCounter.h"
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace brm::c_mod_latency_uniformer_test {
namespace {

using Lines = std::vector<std::string>;
using test::takeLines;

std::vector<std::pair<int32_t, int32_t>> tableOf(const CLatencyDef& def) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const CLatencyDef::Entry& e : def.latencies)
        out.push_back({e.rate, e.latency});
    return out;
}

TEST(CLatencyDef, ParseKeepsValidEntriesInOrder) {
    struct Case {
        const char* text;
        std::vector<std::pair<int32_t, int32_t>> table;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"44100=502;48000=502", {{44100, 502}, {48000, 502}}},
        {"0=5;-48000=5;abc=5;48000=-1;48000=x;48000;=5;48000=", {}},
        {"48000=502=9", {{48000, 502}}},
        {"0xBB80=0x1F6;#BB80=$1F6;;96000=0", {{48000, 502}, {48000, 502}, {96000, 0}}},
        {"96000=10;44100=20;96000=10", {{96000, 10}, {44100, 20}, {96000, 10}}},
        {" 44100=5;44100= 5;1.5=5", {}},
    };
    for (const Case& c : cases) {
        CLatencyDef def;
        def.parseLatencies(CString(c.text));
        EXPECT_EQ(tableOf(def), c.table) << c.text;
    }
}

TEST(CLatencyDef, TargetIsTheFirstEntryAtOrAboveTheRoundedRate) {
    CLatencyDef doc;
    doc.parseLatencies(CString("44100=1;48000=2;88200=3;96000=4;176400=5;192000=6;352800=7;384000=8"));
    CLatencyDef unsorted;
    unsorted.parseLatencies(CString("96000=10;44100=20"));
    struct Case {
        const CLatencyDef* def;
        double rate;
        int32_t target; // −1: unsupported
    };
    for (const Case& c : {Case{&doc, 44100.0, 1}, Case{&doc, 50000.0, 3}, Case{&doc, 44100.4, 1},
                          Case{&doc, 44100.5, 2}, Case{&doc, 384000.0, 8}, Case{&doc, 400000.0, -1},
                          Case{&doc, 8000.0, 1}, Case{&unsorted, 44100.0, 10}, Case{&unsorted, 97000.0, -1}}) {
        int32_t target = -1;
        const bool found = c.def->targetFor(c.rate, target);
        EXPECT_EQ(found ? target : -1, c.target) << c.rate;
    }
}

class LatencyUniformerTest : public test::ProcessTree {
protected:
    void SetUp() override {
        ProcessTree::SetUp();
        registerTag("test:modLatencyUniformer", &createObjectOf<CModLatencyUniformerDef>);
    }
    CModLatencyUniformerDef* definition(const char* latencies) {
        CObject* d = add(root, ("lu" + std::to_string(count++)).c_str(), "test:modLatencyUniformer");
        if (latencies) {
            EXPECT_EQ(takeLines(d->setAttr("latencies", latencies, false)), Lines{});
        }
        EXPECT_EQ(takeLines(d->init()), Lines{});
        EXPECT_EQ(takeLines(d->initChilds()), Lines{});
        return dynamic_cast<CModLatencyUniformerDef*>(d);
    }
    int count = 0;
};

struct UniformerRig : test::Rig<CModLatencyUniformer> {
    UniformerRig(CModLatencyUniformerDef* def, double rate, uint32_t latency, uint32_t channels = 1)
        : test::Rig<CModLatencyUniformer>(layout(channels, latency), rate) {
        proc.setDefinition(def);
    }
    static std::vector<test::Feeder::Channel> layout(uint32_t n, uint32_t latency) {
        std::vector<test::Feeder::Channel> c;
        for (uint32_t i = 0; i < n; ++i)
            c.push_back({i, 0, latency});
        return c;
    }
    /// Runs x through channel 0 in steps of 512.
    void feed(const std::vector<double>& x) {
        for (size_t at = 0; at < x.size(); at += 512) {
            const size_t n = std::min<size_t>(512, x.size() - at);
            run({{0u, std::vector<double>(x.begin() + long(at), x.begin() + long(at + n))}});
        }
    }
    CModLatencyUniformerModule* module() {
        return static_cast<CModLatencyUniformerModule*>(proc.elements[0]->module.get());
    }
};

TEST_F(LatencyUniformerTest, DelaysToTheTargetAndReportsItsLatency) {
    CModLatencyUniformerDef* doc =
        definition("44100=502;48000=502;88200=502;96000=502;176400=502;192000=502;352800=502;384000=502");
    CModLatencyUniformerDef* none = definition(nullptr);
    const std::vector<double> x = test::noise(3000, 11);
    struct Case {
        const char* what;
        CModLatencyUniformerDef* def;
        double rate;
        uint32_t inputLatency;
        int32_t delay;
        uint32_t reported;
        int32_t chunks;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"44100, latency 0", doc, 44100.0, 0, 502, 502, 2, ""},
        {"50000 takes the 88200 entry, latency 100", doc, 50000.0, 100, 402, 502, 2, ""},
        // The line keeps room for the table's largest delay.
        {"latency 502", doc, 44100.0, 502, 0, 502, 2, ""},
        {"latency 503 is reported as it is", doc, 44100.0, 503, 0, 503, 2,
         "Too high latency 503 at sample rate 44100.000000 in LatencyUniformer"},
        {"unsupported rate", doc, 400000.0, 40, 0, 40, 2, "Unsupported sample rate 400000.000000 in LatencyUniformer"},
        {"no table", none, 44100.0, 7, 0, 7, 1, "Unsupported sample rate 44100.000000 in LatencyUniformer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        UniformerRig rig(c.def, c.rate, c.inputLatency);
        rig.feed(x);
        ASSERT_EQ(rig.proc.channelCount(), 1);
        EXPECT_EQ(rig.proc.channels()[0].latency, c.reported);
        EXPECT_EQ(rig.module()->line->delay, c.delay);
        EXPECT_EQ(rig.module()->line->chunkCount(), c.chunks);
        EXPECT_EQ(rig.module()->line->crossfadeFrames, int32_t(roundNearest(0.015 * c.rate)));
        // Posted on the thread that runs the graph, written by a flush.
        EXPECT_EQ(log.lines, Lines{});
        flushDebugLogRecords();
        EXPECT_EQ(log.lines, c.log.empty() ? Lines{} : Lines{c.log});
        const std::vector<double>& y = rig.out(0);
        ASSERT_EQ(y.size(), x.size());
        for (size_t t = 0; t < y.size(); ++t)
            ASSERT_EQ(y[t], t < size_t(c.delay) ? 0.0 : x[t - size_t(c.delay)]) << t;
        rig.proc.unlinkAll();
    }
}

TEST_F(LatencyUniformerTest, PrepareStartsAgainWithSilenceAndKeepsTheDelay) {
    UniformerRig rig(definition("44100=502"), 44100.0, 0, 2);
    const std::vector<double> x = test::noise(1024, 12);
    for (size_t at = 0; at < x.size(); at += 512) {
        std::vector<double> piece(x.begin() + long(at), x.begin() + long(at + 512));
        rig.run({{0u, piece}, {1u, piece}});
    }
    rig.proc.prepare();
    rig.out(0).clear();
    rig.out(1).clear();
    for (size_t at = 0; at < x.size(); at += 512) {
        std::vector<double> piece(x.begin() + long(at), x.begin() + long(at + 512));
        rig.run({{0u, piece}, {1u, piece}});
    }
    for (uint32_t c : {0u, 1u}) {
        const std::vector<double>& y = rig.out(c);
        ASSERT_EQ(y.size(), x.size());
        for (size_t t = 0; t < y.size(); ++t)
            ASSERT_EQ(y[t], t < 502 ? 0.0 : x[t - 502]) << c << " " << t;
    }
    EXPECT_EQ(rig.module()->line->delay, 502);
    EXPECT_EQ(rig.proc.channels()[1].latency, 502u);

    // Steady steps allocate nothing.
    for (int i = 0; i < 2; ++i) {
        std::vector<double> piece(x.begin(), x.begin() + 512);
        rig.in->push(0, piece);
        rig.in->push(1, piece);
        test::AllocCounter counter;
        rig.proc.processBlock();
        EXPECT_EQ(counter.count(), 0u);
        for (auto& r : rig.rec)
            r->processBlock();
    }
    rig.proc.unlinkAll();
}

// Constant 1.0 through a uniformer at 48 kHz with "mode" bound (1x). A change
// of the octaves crossfades the output over 720 frames (the raised cosine)
// to the dry signal of input 1 (a ramp, 0.001 a frame, latency 0, delayed
// to the 502 reported: the ramp 502 frames back), or to silence without
// one; the configuration change of the new chain (input latency 100) keeps
// it there for twice the target and one fade, 2·502 + 720 frames, then it
// crossfades to the chain over 720 frames. Taken back before the
// configuration change, the output goes back to the chain once the first
// crossfade has ended (at once, or from the dry signal or silence). A group
// that another group's solo silences (allocation 8) passes no dry signal:
// silence as without one.
TEST_F(LatencyUniformerTest, AnOversamplingSwitchFadesOutWaitsForTheNewChainAndFadesIn) {
    constexpr int32_t kFade = 720, kTarget = 502;
    struct Case {
        const char* what;
        bool takenBack;
        int32_t backAt; // frames after the change at which it is taken back
        bool dry;
        bool soloedOut = false;
    };
    for (const Case& c :
         {Case{"switch", false, 0, false}, Case{"taken back during the fade", true, 512, false},
          Case{"taken back in the silence", true, 1536, false}, Case{"switch", false, 0, true},
          Case{"taken back during the fade", true, 512, true}, Case{"taken back in the dry signal", true, 1536, true},
          Case{"switch of a group soloed out", false, 0, true, true}}) {
        SCOPED_TRACE(std::string(c.what) + (c.dry ? " with a dry signal" : ""));
        UniformerRig rig(definition("48000=502"), 48000.0, 0);
        std::unique_ptr<test::Feeder> dryIn;
        if (c.dry) {
            dryIn = std::make_unique<test::Feeder>(rig.proc, 1);
            dryIn->setLayout(48000.0, {{0, 0, 0}});
        }
        // The dry ramp at frame n since the start, and as it comes out.
        int32_t fed = 0;
        auto ramp = [](int32_t n) { return 0.001 * n; };
        auto dryOut = [&](int32_t n) { return c.dry && !c.soloedOut ? ramp(std::max(n - kTarget, 0)) : 0.0; };
        auto run = [&] {
            if (dryIn) {
                std::vector<double> x(512);
                for (int32_t k = 0; k < 512; ++k)
                    x[size_t(k)] = ramp(fed + k);
                dryIn->push(0, x);
            }
            fed += 512;
            rig.run({{0u, std::vector<double>(512, 1.0)}});
        };
        CAudioProcessParamBinding mode;
        test::setStored(mode.storage, 0, {1.0});
        mode.wholeGroup = true;
        rig.proc.addBinding(0, false, &mode);
        CAudioProcessParamBinding solo;
        if (c.soloedOut) {
            // Group 1 soloed; the module's channel is in group 0.
            test::setStored(solo.storage, 0, {0.0});
            test::setStored(solo.storage, 1, {1.0});
            solo.wholeGroup = true;
            rig.proc.addBinding(8, false, &solo);
        }
        rig.proc.crossfadeSeconds = 0.015;
        for (int i = 0; i < 3; ++i)
            run();
        ASSERT_EQ(rig.out(0).back(), 1.0);
        rig.out(0).clear();
        const int32_t start = fed;
        auto change = [&](double v) {
            test::setStored(mode.storage, 0, {v});
            rig.proc.paramSlots[0].changeMask = 1;
            rig.proc.markParamsChanged();
        };
        change(3.0); // 4x
        std::vector<double> want;
        int32_t frames = 0;
        if (!c.takenBack) {
            for (int i = 0; i < 3; ++i, frames += 512)
                run();
            rig.in->setLayout(48000.0, {{0, 0, 100}});
            for (int i = 0; i < 8; ++i, frames += 512)
                run();
            for (int32_t k = 0; k < frames; ++k) {
                const int32_t in = k - 3 * 512 - 2 * kTarget - kFade;
                const double d = dryOut(start + k);
                want.push_back(k < kFade     ? test::crossfadeReference(1.0, d, k, kFade)
                               : k < 3 * 512 ? d
                               : in < 0      ? d
                               : in < kFade  ? test::crossfadeReference(d, 1.0, in, kFade)
                                             : 1.0);
            }
        } else {
            for (; frames < c.backAt; frames += 512)
                run();
            change(1.0);
            for (int i = 0; i < 4; ++i, frames += 512)
                run();
            const int32_t inAt = std::max(c.backAt, kFade);
            for (int32_t k = 0; k < frames; ++k) {
                const double d = dryOut(start + k);
                want.push_back(k < kFade          ? test::crossfadeReference(1.0, d, k, kFade)
                               : k < inAt         ? d
                               : k < inAt + kFade ? test::crossfadeReference(d, 1.0, k - inAt, kFade)
                                                  : 1.0);
            }
        }
        const std::vector<double>& y = rig.out(0);
        ASSERT_EQ(y.size(), want.size());
        for (size_t k = 0; k < y.size(); ++k)
            ASSERT_NEAR(y[k], want[k], 1e-9) << k;
        dryIn.reset();
        rig.proc.unlinkAll();
    }
}

// An oversampling switch reconfigures the uniformer on the audio thread
// (here: the input latency of the 8x chain, 2006 frames, above the target):
// it keeps its delay line, takes nothing from the C heap, and only posts
// the debug line, which a later flush writes; back at 1x the
// delay is the target's again.
TEST_F(LatencyUniformerTest, AConfigurationChangeKeepsTheLineAndOnlyPostsItsLogLine) {
    UniformerRig rig(definition("48000=502;384000=502"), 48000.0, 0);
    for (int i = 0; i < 3; ++i)
        rig.run({{0u, std::vector<double>(512, 1.0)}});
    CAudioProcessDelayLine* line = rig.module()->line.get();
    ASSERT_NE(line, nullptr);
    const int32_t chunks = line->chunkCount();
    EXPECT_EQ(chunks, line->requiredChunkCount(502)) << "room for the largest delay from the start";
    log.lines.clear();
    flushDebugLogRecords();
    log.lines.clear();
    struct Step {
        double rate;
        uint32_t latency;
        int32_t delay;
        const char* line;
    };
    for (const Step& step :
         {Step{384000.0, 2006, 0, "Too high latency 2006 at sample rate 384000.000000 in LatencyUniformer"},
          Step{48000.0, 100, 402, nullptr}}) {
        SCOPED_TRACE(step.rate);
        rig.in->setLayout(step.rate, {{0, 0, step.latency}});
        const std::vector<double> piece(512, 1.0);
        size_t allocations = 0, releases = 0;
        for (int i = 0; i < 4; ++i) {
            rig.in->push(0, piece);
            test::AllocCounter counter;
            test::AllocCounter::traceNext(allocations == 0 ? 2 : 0);
            rig.proc.processBlock();
            test::AllocCounter::traceNext(0);
            allocations += counter.count();
            releases += counter.releases();
            for (auto& r : rig.rec)
                r->processBlock();
        }
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(releases, 0u);
        EXPECT_EQ(rig.module()->line.get(), line) << "the same line";
        EXPECT_EQ(line->chunkCount(), chunks);
        EXPECT_EQ(line->delay, step.delay);
        EXPECT_EQ(log.lines, Lines{}) << "nothing logged on the graph's thread";
        flushDebugLogRecords();
        EXPECT_EQ(log.lines, step.line ? Lines{step.line} : Lines{});
        log.lines.clear();
    }
    rig.proc.unlinkAll();
}

// Two chains at 48 kHz, target 502: input 0 carries the running chain (a
// ramp, input latency 100, so its line delays by 402), input 2 an incoming
// one linked at frame F = 1536 (another ramp, counted from F). The incoming
// chain is delayed to the latency reported (502 − its own latency, or not
// at all when it comes later than that); once its first sample comes out
// (own latency + delay after F) the output crossfades over 720 frames from
// input 0's chain to input 2's along the raised cosine and stays there. The
// owner then moves the incoming chain onto input 0 and unlinks input 2 in
// one structure change: the output goes on without a break. Unlinked before
// the end, input 0 plays on.
TEST_F(LatencyUniformerTest, AnIncomingChainOnInput2IsCrossfadedInWhileBothRun) {
    constexpr int32_t kFade = 720, kTarget = 502, kF = 1536;
    struct Case {
        const char* what;
        uint32_t incomingLatency;
        int32_t unlinkAfter; // steps of input 2 before it goes away; −1: moved onto input 0
    };
    for (const Case& c : {Case{"earlier than the target", 300, -1}, Case{"later than the target", 600, -1},
                          Case{"unlinked while priming", 600, 1}}) {
        SCOPED_TRACE(c.what);
        UniformerRig rig(definition("48000=502"), 48000.0, 100);
        rig.proc.crossfadeSeconds = 0.015;
        auto running = [](int32_t n) { return 0.5 + 1e-4 * n; };
        auto incoming = [](int32_t t) { return -0.3 - 2e-4 * t; };
        // The incoming chain: a process passing its feeder's input on.
        test::PassThroughProcess chain(&rig.context);
        std::unique_ptr<test::Feeder> chainIn;
        bool linked = false;
        int32_t fed = 0;
        // One step: input 0 from the running chain (or, once moved, the
        // incoming one), input 2 from the incoming chain while linked.
        auto run = [&](bool moved) {
            std::vector<double> x(512), z(512);
            for (int32_t k = 0; k < 512; ++k) {
                x[size_t(k)] = moved ? incoming(fed + k - kF) : running(fed + k);
                z[size_t(k)] = incoming(fed + k - kF);
            }
            if (linked) {
                chainIn->push(0, z);
                chain.processBlock();
            }
            fed += 512;
            rig.run({{0u, x}});
        };
        for (int i = 0; i < 3; ++i)
            run(false);
        chain.setTime(rig.proc.time());
        chainIn = std::make_unique<test::Feeder>(chain, 0, 0, rig.proc.time());
        chainIn->setLayout(48000.0, {{0, 0, c.incomingLatency}});
        chain.addLink(&rig.proc, 2, 0);
        linked = true;
        const int32_t delay = std::max(kTarget - int32_t(c.incomingLatency), 0);
        const int32_t reported = std::max(kTarget, int32_t(c.incomingLatency));
        // The incoming chain runs a tenth of a second (4,800 frames) on the
        // same input after its line has filled before the crossfade starts:
        // its stages start from silence and settle meanwhile.
        constexpr int32_t kSettle = 4800;
        const int32_t start = kF + int32_t(c.incomingLatency) + delay + kSettle;
        if (c.unlinkAfter >= 0) {
            for (int i = 0; i < c.unlinkAfter; ++i)
                run(false);
            chain.removeLink(&rig.proc, 2, 0);
            linked = false;
            for (int i = 0; i < 4; ++i)
                run(false);
        } else {
            // Past the settle and the crossfade.
            while (fed < start + kFade)
                run(false);
            EXPECT_TRUE(rig.module()->handedOver());
            // The owner's move: input 0 from the incoming chain, input 2 gone.
            rig.in->setLayout(48000.0, {{0, 0, c.incomingLatency}});
            chain.removeLink(&rig.proc, 2, 0);
            linked = false;
            for (int i = 0; i < 2; ++i)
                run(true);
            EXPECT_FALSE(rig.module()->handedOver());
            EXPECT_EQ(rig.module()->line->delay, delay);
        }
        EXPECT_EQ(rig.proc.channels()[0].latency, uint32_t(c.unlinkAfter >= 0 ? kTarget : reported));
        const std::vector<double>& y = rig.out(0);
        ASSERT_EQ(y.size(), size_t(fed));
        for (int32_t n = 0; n < fed; ++n) {
            const double old = n < kTarget - 100 ? 0.0 : running(n - (kTarget - 100));
            const double inc = incoming(n - kF - delay);
            const double want = c.unlinkAfter >= 0  ? old
                                : n < start         ? old
                                : n < start + kFade ? test::crossfadeReference(old, inc, n - start, kFade)
                                                    : inc;
            ASSERT_NEAR(y[size_t(n)], want, 1e-9) << n;
        }
        chainIn.reset();
        chain.unlinkAll();
        rig.proc.unlinkAll();
    }
}

} // namespace
} // namespace brm::c_mod_latency_uniformer_test
