// The router and the mid/side coder as processes fed by an outside writer:
// input and output routing tables against naive scalar sums, sharing by
// reference, silence without a route, the pair table of the coder against
// the textbook mid/side formulas, bypass, a chain of routers and coders that
// returns a stereo signal bit for bit, and steady steps that allocate
// nothing.
#include "Audio/Modules/CModMSCoder.h"
#include "Audio/Terminals/CModRouter.h"
#include "Support/AllocCounter.h"
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>
#include <vector>

namespace brm::c_mod_router_test {
namespace {

using test::Feeder;
using test::noise;
using test::Rig;
using test::setStored;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A storage holding `values` in group 0 (none: left without a format).
void store(CAudioProcessParamBinding& b, const std::vector<double>& values) {
    if (!values.empty())
        setStored(b.storage, 0, values);
}

// Inputs share group 0, so a nonzero group at the router's output can come only from its grouping
// table. The latency of 7 is a marker that layout() looks for on the other side.
std::vector<Feeder::Channel> channels(uint32_t n) {
    std::vector<Feeder::Channel> c;
    for (uint32_t i = 0; i < n; ++i)
        c.push_back({i, 0, 7});
    return c;
}

struct RouterRig : Rig<CModRouter> {
    // The bindings are members of this struct and so exist only once the Rig base is built; that
    // is why proc receives their addresses in the body. They have to be in place before the first
    // step().
    RouterRig(bool output, uint32_t inputs, const std::vector<double>& route, const std::vector<double>& groups,
              int32_t recorders = 1)
        : Rig<CModRouter>(channels(inputs), 44100.0, recorders) {
        proc.isOutput = output;
        proc.routing = &bindings[0];
        proc.grouping = &bindings[1];
        store(bindings[0], route);
        store(bindings[1], groups);
        // A different seed per input makes the signals differ, so a sample taken from the wrong
        // channel shows up in the comparison.
        for (uint32_t i = 0; i < inputs; ++i)
            x.push_back(noise(300, 40 + i));
    }
    // Feeds the whole of x again on each call and runs the router alone. Recording is a separate
    // call, so a test can look at the published blocks or count allocations before the recorders
    // run.
    void step() {
        for (uint32_t i = 0; i < x.size(); ++i)
            in->push(i, x[i]);
        proc.processBlock();
    }
    void record() {
        for (auto& r : rec)
            r->processBlock();
    }
    std::deque<CAudioProcessParamBinding> bindings{2};
    std::vector<std::vector<double>> x;
};

// The announced layout as (channel, group) pairs.
std::vector<std::pair<uint32_t, uint32_t>> layout(const CAudioProcessBase& p) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (int32_t i = 0; i < p.channelCount(); ++i) {
        out.push_back({p.channels()[i].channel, p.channels()[i].group});
        // Routing must not alter the latency, so the 7 given by channels() is checked here for
        // each announced channel, silent ones included.
        EXPECT_EQ(p.channels()[i].latency, 7u);
    }
    return out;
}

TEST(CModRouter, RoutingTablesMatchNaiveMeans) {
    struct Case {
        const char* what;
        bool output;
        uint32_t inputs;
        std::vector<double> route;
        std::vector<double> groups;
        // Per output channel, the input channels averaged into it.
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> expected;
        // Matched to expected by index: entry i is the group of the output channel in expected[i],
        // so both lists need the same length.
        std::vector<uint32_t> expectedGroups;
    };
    // For an input router, entry i of route is the output for input i; for an output router, entry
    // i is the input for output i. Both count from 1, and 0 means no route. So {2.5, -0.4, 1.49}
    // rounds to 3, 0, 1: input 0 goes to output 2, input 1 nowhere, input 2 to output 0. Groups
    // are looked up by output channel, which gives output 2 the 1.5 at index 2, rounded to 2.
    const std::vector<Case> cases = {
        {"in 1,2,0,…", false, 4, {1, 2, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1}, {{0, {0}}, {1, {1}}}, {0, 0}},
        {"in 1,1", false, 2, {1, 1}, {}, {{0, {0, 1}}}, {0}},
        {"in five to one", false, 5, {1, 1, 1, 1, 1}, {3}, {{0, {0, 1, 2, 3, 4}}}, {3}},
        {"in seven to one", false, 7, {1, 1, 1, 1, 1, 1, 1}, {}, {{0, {0, 1, 2, 3, 4, 5, 6}}}, {0}},
        {"in 2.5 rounds to 3, -0.4 to 0, groups",
         false,
         3,
         {2.5, -0.4, 1.49},
         {0, 2, 1.5, 4},
         {{2, {0}}, {0, {2}}},
         {2, 0}},
        {"in beyond 32, NaN, infinity and a short table", false, 4, {33, kNaN, INFINITY}, {}, {{0, {}}}, {0}},
        {"out 1,1", true, 2, {1, 1, 0, 0}, {}, {{0, {0}}, {1, {0}}}, {0, 0}},
        {"out names a channel that does not arrive", true, 2, {6, 2}, {5, 6}, {{1, {1}}}, {6}},
        {"out 2,1 swaps", true, 2, {2, 1}, {}, {{0, {1}}, {1, {0}}}, {0, 0}},
        {"no route: silence on 0", false, 2, {0, 0}, {}, {{0, {}}}, {0}},
        {"no value at all: silence on 0", false, 2, {}, {}, {{0, {}}}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RouterRig rig(c.output, c.inputs, c.route, c.groups);
        rig.step();
        rig.record();
        std::vector<std::pair<uint32_t, uint32_t>> expectedLayout;
        for (size_t i = 0; i < c.expected.size(); ++i)
            expectedLayout.push_back({c.expected[i].first, c.expectedGroups[i]});
        // Both lists are sorted because the order in which the router announces its channels is
        // not under test; the rounding case, for one, names output 2 before output 0.
        std::sort(expectedLayout.begin(), expectedLayout.end());
        auto got = layout(rig.proc);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expectedLayout);
        for (const auto& [out, sources] : c.expected) {
            const std::vector<double>& y = rig.out(out);
            ASSERT_EQ(y.size(), 300u) << out;
            for (size_t t = 0; t < y.size(); ++t) {
                // The kernels' order: four at a time, then the rest, scaled once.
                double expected = 0.0;
                // A single source must come through unscaled and bit for bit; with no source the
                // expected value stays 0.
                if (sources.size() == 1) {
                    expected = rig.x[sources[0]][t];
                } else if (!sources.empty()) {
                    std::vector<double> pending;
                    for (uint32_t s : sources) {
                        // Once three terms are waiting, a fourth folds them into one sum. Five
                        // sources end as two terms, the sum of the first four and x4; seven end as
                        // one, because the second fold takes the first sum plus x4, x5 and x6.
                        // Floating-point addition depends on its order, and the check below is
                        // exact.
                        if (pending.size() == 3) {
                            pending = {((pending[0] + pending[1]) + pending[2]) + rig.x[s][t]};
                            continue;
                        }
                        pending.push_back(rig.x[s][t]);
                    }
                    // Multiplying by the reciprocal can round differently from dividing by the
                    // count, so the expected value has to be scaled this way too.
                    const double scale = 1.0 / double(sources.size());
                    if (pending.size() == 1)
                        expected = pending[0] * scale;
                    else if (pending.size() == 2)
                        expected = (pending[0] + pending[1]) * scale;
                    else
                        expected = ((pending[0] + pending[1]) + pending[2]) * scale;
                }
                ASSERT_EQ(y[t], expected) << out << " " << t;
            }
        }
        rig.proc.unlinkAll();
    }
}

TEST(CModRouter, OneSourceIsSharedByReferenceOnEveryLink) {
    // Output router 1,1 with three links: both outputs are the input's own
    // buffer, nothing is copied.
    RouterRig rig(true, 2, {1, 1}, {}, 3);
    rig.step();
    for (int32_t link = 0; link < 3; ++link) {
        // Slots 0 and 1 of a link's queue belong to the two output channels. They are read before
        // record(), while the blocks of this step are still waiting for the recorders.
        const CZEPTABufferRef a = rig.proc.linkQueue(link)->slot(0)->read->buffer;
        const CZEPTABufferRef b = rig.proc.linkQueue(link)->slot(1)->read->buffer;
        EXPECT_EQ(a, b);
        EXPECT_EQ(rig.context.samples(a)[0], rig.x[0][0]);
    }
    rig.record();
    for (size_t r = 0; r < 3; ++r)
        EXPECT_EQ(rig.out(1, r), rig.x[0]);
    rig.proc.unlinkAll();
}

TEST(CModRouter, WithoutLinksEveryBufferItMakesIsReleased) {
    for (const std::vector<double>& route : {std::vector<double>{1, 1, 1, 1, 1}, std::vector<double>{0}}) {
        RouterRig rig(false, 5, route, {}, 0);
        rig.step();
        // The baseline is taken after one step, so buffers the router may keep from its first step
        // do not count. Two more steps must then give back whatever they acquire, for the sum
        // (five inputs to one output) as well as for silence (route 0).
        const int32_t free = test::freeDescriptorCount(rig.context);
        rig.step();
        rig.step();
        EXPECT_EQ(test::freeDescriptorCount(rig.context), free);
    }
}

struct CoderRig : Rig<CModMSCoder> {
    // Mode 0 encodes and mode 1 decodes. Tests that change a parameter later reach it through its
    // index in bindings: 0 pairs, 1 mode, 2 bypass.
    CoderRig(uint32_t inputs, const std::vector<double>& pairs, double mode, double bypass)
        : Rig<CModMSCoder>(channels(inputs)) {
        proc.pairs = &bindings[0];
        proc.mode = &bindings[1];
        proc.bypass = &bindings[2];
        store(bindings[0], pairs);
        store(bindings[1], {mode});
        store(bindings[2], {bypass});
    }
    std::deque<CAudioProcessParamBinding> bindings{3};
};

// (y − x)·(−0.5) and y + that, as the textbook writes mid and side.
double sideOf(double x, double y) { return (y - x) * -0.5; }
// Mathematically this is (x + y) / 2, but written as y plus the side, since the tests compare bits
// and the two forms may round differently. For x = 1 and y = 0.5 the side is 0.25 and the mid
// 0.75.
double midOf(double x, double y) { return y + sideOf(x, y); }

TEST(CModMSCoder, PairTableAgainstTheMidSideFormulas) {
    struct Case {
        const char* what;
        uint32_t inputs;
        std::vector<double> pairs;
        double mode;
        double bypass;
        std::vector<std::pair<uint32_t, uint32_t>> coded; // (first, second)
    };
    // Entry i of pairs is the pair number of input i, and two inputs with the same number are
    // coded together. {1, 2, 2, 1} joins 0 with 3 and 1 with 2; in {1, 1, 1} the third input is
    // left over and passes through, as does the lone 3 in {3, 0, 0}.
    const std::vector<Case> cases = {
        {"1,1 encodes", 2, {1, 1, 0}, 0, 0, {{0, 1}}},
        {"1,1 decodes", 2, {1, 1}, 1, 0, {{0, 1}}},
        {"2,0,2", 3, {2, 0, 2}, 0, 0, {{0, 2}}},
        {"1,1,1", 3, {1, 1, 1}, 0, 0, {{0, 1}}},
        {"3,0,0", 3, {3, 0, 0}, 0, 0, {}},
        {"two pairs crossed", 4, {1, 2, 2, 1}, 0, 0, {{0, 3}, {1, 2}}},
        {"bypass on", 2, {1, 1}, 0, 1, {}},
        {"numbers 5, -1, NaN and a short table", 4, {5, 5, -1}, 0, 0, {}},
        {"1.5 rounds to pair 2", 2, {1.5, 2.4}, 0, 0, {{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoderRig rig(c.inputs, c.pairs, c.mode, c.bypass);
        std::vector<std::vector<double>> x;
        for (uint32_t i = 0; i < c.inputs; ++i)
            x.push_back(noise(200, 60 + i));
        std::vector<std::pair<uint32_t, std::vector<double>>> blocks;
        for (uint32_t i = 0; i < c.inputs; ++i)
            blocks.push_back({i, x[i]});
        rig.run(blocks);
        ASSERT_EQ(rig.proc.channelCount(), int32_t(c.inputs));
        std::vector<bool> coded(c.inputs, false);
        for (const auto& [a, b] : c.coded) {
            coded[a] = coded[b] = true;
            for (size_t t = 0; t < 200; ++t) {
                const double p = x[a][t];
                const double q = x[b][t];
                // The lower channel of a pair carries the mid, or the sum when decoding. With mid
                // (x + y) / 2 and side (x - y) / 2, the sum gives back x and the difference gives
                // back y.
                ASSERT_EQ(rig.out(a)[t], c.mode == 0 ? midOf(p, q) : p + q) << t;
                ASSERT_EQ(rig.out(b)[t], c.mode == 0 ? sideOf(p, q) : p - q) << t;
            }
        }
        // Inputs outside a pair, and with bypass on that means each input, must come out
        // unchanged.
        for (uint32_t i = 0; i < c.inputs; ++i) {
            if (!coded[i]) {
                EXPECT_EQ(rig.out(i), x[i]) << i;
            }
        }
        rig.proc.unlinkAll();
    }
}

TEST(CModMSCoder, KnownValuesAndBypassOffRestoresThePairing) {
    CoderRig rig(2, {1, 1}, 0, 0);
    rig.run({{0, std::vector<double>(8, 1.0)}, {1, std::vector<double>(8, 0.5)}});
    EXPECT_EQ(rig.out(0), std::vector<double>(8, 0.75));
    EXPECT_EQ(rig.out(1), std::vector<double>(8, 0.25));

    // Bypass on, then off again: each change takes effect at the next port
    // preparation.
    for (double bypass : {1.0, 0.0}) {
        // The recorder appends block after block, so the earlier samples are removed to compare
        // just the 8 of the coming run.
        rig.out(0).clear();
        rig.out(1).clear();
        setStored(rig.bindings[2].storage, 0, {bypass});
        rig.proc.bypassMask = 1;
        // setStored is handed the storage and not the process, so the test itself has to tell the
        // coder that a parameter changed.
        rig.proc.markParamsChanged();
        rig.run({{0, std::vector<double>(8, 1.0)}, {1, std::vector<double>(8, 0.5)}});
        EXPECT_EQ(rig.out(0), std::vector<double>(8, bypass > 0 ? 1.0 : 0.75));
        EXPECT_EQ(rig.out(1), std::vector<double>(8, bypass > 0 ? 0.5 : 0.25));
    }
    rig.proc.unlinkAll();
}

// The routings of the factory presets "Default Stereo" and "Mid-Side Stereo":
// input router, encoder, decoder, output router in a row return a stereo
// signal (24-bit samples, so that the mid/side sums are exact) bit for bit,
// and steady blocks allocate nothing.
TEST(CModRouterChain, DefaultAndMidSideStereoPassStereoBitExactly) {
    struct Routing {
        const char* name;
        std::vector<double> grouping;
        std::vector<double> msPairs;
    };
    for (const Routing& r : {Routing{"Default Stereo", {0, 0, 1, 1, 2, 2, 3, 3}, {0, 0, 0, 0, 0, 0, 0, 0}},
                             Routing{"Mid-Side Stereo", {0, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 0, 0, 0, 0, 0, 0}}}) {
        SCOPED_TRACE(r.name);
        CZEPTAContext context;
        CModRouter inRouter, outRouter;
        CModMSCoder encoder, decoder;
        std::deque<CAudioProcessParamBinding> b(10);
        inRouter.routing = &b[0];
        inRouter.grouping = &b[1];
        encoder.pairs = &b[2];
        encoder.mode = &b[3];
        encoder.bypass = &b[4];
        decoder.pairs = &b[5];
        decoder.mode = &b[6];
        decoder.bypass = &b[7];
        outRouter.routing = &b[8];
        outRouter.grouping = &b[9];
        outRouter.isOutput = true;
        // Input 0 goes to output 0 and input 1 to output 1. The output router gets the same table
        // further down, while its grouping in b[9] is left without a value.
        store(b[0], {1, 2, 0, 0, 0, 0, 0, 0});
        store(b[1], r.grouping);
        store(b[2], r.msPairs);
        store(b[3], {0});
        store(b[4], {0});
        store(b[5], r.msPairs);
        store(b[6], {1});
        store(b[7], {0});
        store(b[8], {1, 2, 0, 0, 0, 0, 0, 0});
        std::vector<CAudioProcessBase*> chain = {&inRouter, &encoder, &decoder, &outRouter};
        for (CAudioProcessBase* p : chain)
            p->setKernel(&context);
        test::RecorderProcess rec(&context);
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            chain[i]->addLink(chain[i + 1], 0, 0);
        outRouter.addLink(&rec, 0, 0);
        {
            Feeder in(inRouter);
            in.setLayout(44100.0, {{0, 0, 0}, {1, 0, 0}});
            std::mt19937 rng(7);
            // The samples are whole multiples of 2^-23 in [-1, 1). Their sums, differences and
            // halves need only a few bits more than 24, well within the 53 of a double, so
            // decoding restores them without rounding.
            std::uniform_int_distribution<int32_t> pcm(-(1 << 23), (1 << 23) - 1);
            std::vector<double> x[2];
            for (auto& v : x)
                for (int32_t t = 0; t < 4 * 512; ++t)
                    v.push_back(std::ldexp(double(pcm(rng)), -23));
            size_t allocations = 0;
            for (int32_t block = 0; block < 4; ++block) {
                in.push(0, x[0].data() + block * 512, 512);
                in.push(1, x[1].data() + block * 512, 512);
                // Counting starts after the pushes and is read before the recorder runs, so it
                // covers the four processes alone. They run in link order, each reading what the
                // one before has just published. Blocks 0 and 1 may still allocate; blocks 2 and 3
                // may not.
                test::AllocCounter counter;
                for (CAudioProcessBase* p : chain)
                    p->processBlock();
                if (block >= 2)
                    allocations += counter.count();
                rec.processBlock();
            }
            EXPECT_EQ(allocations, 0u);
            EXPECT_EQ((rec.record[{0u, 0u}]), x[0]);
            EXPECT_EQ((rec.record[{0u, 1u}]), x[1]);
            // Between the coders the pair carries mid and side.
            if (r.msPairs[0] == 1) {
                EXPECT_EQ(encoder.pairCount, 1);
                // The group comes from entry 1 of the grouping table, set on the input router and
                // handed on through the encoder.
                EXPECT_EQ(encoder.channels()[1].group, 1u);
            }
        }
        // The links are taken down while the processes and the recorder at their ends still exist.
        for (CAudioProcessBase* p : chain)
            p->unlinkAll();
    }
}

TEST(CModRouter, SteadyStepsOfSumsAndSilenceAllocateNothing) {
    // The first route sums five inputs into output 0 and passes the sixth to output 1; the second
    // has no route at all and makes the router produce silence.
    for (const std::vector<double>& route : {std::vector<double>{1, 1, 1, 1, 1, 2}, std::vector<double>{0}}) {
        RouterRig rig(false, 6, route, {});
        for (int i = 0; i < 2; ++i) {
            rig.step();
            rig.record();
        }
        // New samples of the same length are prepared and pushed before the counter starts, so
        // just the router's third step is measured, after two steps that were free to allocate.
        rig.x.assign(6, noise(300, 9));
        for (uint32_t i = 0; i < 6; ++i)
            rig.in->push(i, rig.x[i]);
        test::AllocCounter counter;
        rig.proc.processBlock();
        EXPECT_EQ(counter.count(), 0u);
        rig.record();
        rig.proc.unlinkAll();
    }
}

} // namespace
} // namespace brm::c_mod_router_test
