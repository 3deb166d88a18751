// The multiband split: the band count rule, init errors, the band and
// filter processes made and deleted by each band-count transition, the
// wiring of band chains for a main and a second port (with and without
// high-pass and pre-filter definitions), and audio running through band
// count changes: the summed bands, steady blocks without allocation and the
// kernel buffers all returned.
#include "../MultibandStackTestSupport.h"
#include "../Modules/TerminalTestSupport.h"
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Kernels/CBackgroundWorker.h"
#include "Support/AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace brm::c_audio_process_mb_test {
namespace {

using test::Feeder;
using test::ProcessCounts;
using test::RecorderProcess;
using Lines = std::vector<std::string>;
using Counts = std::map<std::string, int>;

class CAudioProcessMBTest : public test::MultibandStackTree {
protected:
    CAudioProcessBase* slot = nullptr;
    CString name{"plugin.mb"};

    void TearDown() override {
        if (slot)
            slot->unlinkAll();
        delete slot;
        slot = nullptr;
        MultibandStackTree::TearDown();
    }

    CAudioProcessMB* split(const char* defName) {
        EXPECT_EQ(make(defName, slot, name), Lines{});
        return dynamic_cast<CAudioProcessMB*>(slot);
    }

    // A split of `defName` playing into a recorder, fed on one channel at
    // 44.1 kHz, its staged bands paced at `secondsPerModule`.
    struct Rig {
        CAudioProcessMB* mb = nullptr;
        std::unique_ptr<RecorderProcess> out;
        std::unique_ptr<Feeder> in;
    };
    Rig rig(const char* defName, double secondsPerModule) {
        Rig r;
        r.mb = split(defName);
        if (!r.mb)
            return r;
        r.mb->secondsPerModule = secondsPerModule;
        r.out = std::make_unique<RecorderProcess>(&kernel);
        r.mb->addLink(r.out.get(), 0, 0);
        r.in = std::make_unique<Feeder>(*r.mb);
        r.in->setLayout(44100.0, {{0, 0, 0}});
        return r;
    }

    // Every band of the document's splits is a gain of 0.5 over a
    // pass-through filter: each block of `frames` frames of the output `y`
    // is the bands that played in it × 0.5 × x.
    static void expectBandSums(const std::vector<double>& y, const std::vector<double>& x,
                               const std::vector<int32_t>& playing, size_t frames) {
        ASSERT_EQ(y.size(), playing.size() * frames);
        for (size_t t = 0; t < y.size(); ++t) {
            const long double expected = (long double)playing[t / frames] * 0.5L * (long double)x[t];
            ASSERT_NEAR(double(y[t]), double(expected), 1e-15) << t;
        }
    }

    // Unlinks and deletes the split; the recorder releases what it holds.
    void closeSplit(CAudioProcessMB* mb, RecorderProcess& out) {
        mb->unlinkAll();
        delete slot;
        slot = nullptr;
        out.prepare();
    }

    // Applies a band count through the parameter, as a due event.
    void setBandCount(CAudioProcessMB* mb, double count) {
        setValues("plugin.mb.bandcount", {count}, mb->time());
        mb->setEventLimit(mb->time() + mb->samplePeriod());
        mb->applyParamEvents();
    }
};

// A float storage holding one group (or only a template).
void fill(CAudioParamStorage& s, const std::vector<double>& values, bool asTemplate = false) {
    s.reset(CAudioParamFormat{1, kParamFloat, false, false, 0});
    if (asTemplate) {
        CAudioParamData none;
        s.setTemplate(values.data(), int32_t(values.size()), none);
        return;
    }
    s.setGroupCount(1);
    s.applyUpdate(test::floats(0, 0, values, true).get());
}

TEST(CAudioProcessMBRuleTest, TheBandCountFollowsTheCountUpToTheLeadingValidFrequencies) {
    std::vector<double> rising31, rising20;
    for (int i = 0; i < 31; ++i)
        rising31.push_back(100.0 * (i + 1));
    for (int i = 0; i < 20; ++i)
        rising20.push_back(100.0 * (i + 1));
    const double nan = std::nan("");
    struct Case {
        const char* what;
        std::vector<double> count; // empty: a storage without valid format
        std::vector<double> freqs;
        int32_t expected;
        bool countAsTemplate = false;
    };
    const Case cases[] = {
        {"32 with 31 rising frequencies", {32}, rising31, 32},
        {"32 with 20 rising frequencies", {32}, rising20, 21},
        {"equal neighbours are accepted", {4}, {100, 100, 200}, 4},
        {"a descending pair ends the count", {4}, {100, 50, 200}, 2},
        {"a first frequency at half the rate", {4}, {22050, 30000}, 1},
        {"a later frequency at half the rate", {4}, {100, 22050, 300}, 2},
        {"a negative first frequency", {4}, {-1, 100, 200}, 1},
        {"a count of 0", {0}, {100, 200}, 1},
        {"a count of -3", {-3}, {100, 200}, 1},
        {"2.5 rounds to 3", {2.5}, {100, 200, 300}, 3},
        {"-2.5 rounds to -3", {-2.5}, {100, 200, 300}, 1},
        {"a count storage without valid format", {}, {100, 200, 300}, 1},
        {"a count that is not a number", {nan}, {100, 200}, 1},
        {"an infinite count", {INFINITY}, {100, 200}, 1},
        {"a huge count stops at the frequencies", {1e300}, {100, 200, 300}, 4},
        {"a frequency that is not a number ends the count", {8}, {100, nan, 300}, 2},
        {"the count read from the template", {3}, {100, 200, 300}, 3, true},
        {"no frequencies", {5}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParamStorage count, freqs;
        if (!c.count.empty())
            fill(count, c.count, c.countAsTemplate);
        fill(freqs, c.freqs);
        EXPECT_EQ(CAudioProcessMB::bandCountFor(count, freqs, 0, 44100.0), c.expected);
    }
    // Frequencies from the template when the group holds none.
    CAudioParamStorage count, freqs;
    fill(count, {8});
    fill(freqs, {100, 200, 300, 400}, true);
    EXPECT_EQ(CAudioProcessMB::bandCountFor(count, freqs, 0, 44100.0), 5);
}

TEST_F(CAudioProcessMBTest, MissingAttributesAndAMissingLowPassDefinitionFailInit) {
    const struct {
        const char* def;
        const char* message;
    } cases[] = {
        {"noFreq", "No 'multiband-freq-param' attribute defined."},
        {"noCount", "No 'multiband-count-param' attribute defined."},
        {"badLP", "multiband-lp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        const Lines lines = make(c.def, slot, name);
        ASSERT_FALSE(lines.empty());
        bool found = false;
        for (const std::string& line : lines)
            found = found || line.find(c.message) != std::string::npos;
        EXPECT_TRUE(found) << lines.front();
        EXPECT_NE(dynamic_cast<CAudioProcessMB*>(slot), nullptr);
    }
}

TEST_F(CAudioProcessMBTest, BandCountTransitionsMakeAndDeleteExactlyTheBandsWhoseWiringChanges) {
    struct Step {
        double count;
        Counts made, deleted;
    };
    struct Case {
        const char* def;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"split",
         {{1, {{"split", 1}}, {}},
          {3, {{"split", 3}, {"protLP", 3}}, {{"split", 1}}},
          {5, {{"split", 2}, {"protLP", 2}}, {}},
          {3, {}, {{"split", 2}, {"protLP", 2}}},
          {1, {{"split", 1}}, {{"split", 3}, {"protLP", 3}}}}},
        {"splitHP",
         {{1, {{"splitHP", 1}}, {}},
          {3, {{"splitHP", 3}, {"protLP", 2}, {"protHP", 2}}, {{"splitHP", 1}}},
          {5, {{"splitHP", 3}, {"protLP", 2}, {"protHP", 2}}, {{"splitHP", 1}}},
          {3, {{"splitHP", 1}}, {{"splitHP", 3}, {"protLP", 2}, {"protHP", 2}}},
          {1, {{"splitHP", 1}}, {{"splitHP", 3}, {"protLP", 2}, {"protHP", 2}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        CAudioProcessMB* mb = split(c.def);
        ASSERT_NE(mb, nullptr);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.count);
            ProcessCounts::clear();
            setBandCount(mb, step.count);
            EXPECT_EQ(ProcessCounts::made, step.made);
            // The dropped band modules wait, unwired and out of the run
            // list, for the split's next block; their filters go at once.
            EXPECT_EQ(ProcessCounts::deleted.count(c.def), 0u);
            for (CAudioProcessMBBand* band : mb->retired) {
                EXPECT_EQ(std::count(mb->runList.begin(), mb->runList.end(), band->module), 0);
                EXPECT_EQ(std::count(mb->instances().begin(), mb->instances().end(), band->module), 0);
            }
            mb->releaseRetired();
            EXPECT_TRUE(mb->retired.isEmpty());
            EXPECT_EQ(ProcessCounts::deleted, step.deleted);
            ASSERT_EQ(mb->bands.count(), int32_t(step.count));
            ASSERT_EQ(mb->instances().count(), mb->bands.count());
            for (int32_t k = 0; k < mb->bands.count(); ++k) {
                EXPECT_EQ(mb->bands[k]->index, uint32_t(k));
                EXPECT_EQ(mb->instances()[k], mb->bands[k]->module);
                EXPECT_EQ(mb->bands[k]->module->elementIndex(), uint32_t(k));
            }
            EXPECT_EQ(mb->runList[mb->runList.count() - 1], nullptr);
        }
        // No event and no input change: the hook does nothing.
        ProcessCounts::clear();
        for (int i = 0; i < 3; ++i)
            mb->applyParamEvents();
        EXPECT_TRUE(ProcessCounts::made.empty());
        slot->unlinkAll();
        delete slot;
        slot = nullptr;
    }
}

// The wiring of a split as sorted lines: "in<p>><label>:<port>" for the
// split's forwards, "<label>><label>:<port>" for the links of its band
// processes; labels Mk (module), Lk/p, Hk/p, Pk/p.
Lines wiringOf(const CAudioProcessMB* mb) {
    std::map<const CAudioProcessBase*, std::string> label;
    for (const CAudioProcessMBBand* band : mb->bands) {
        const std::string k = std::to_string(band->index);
        label[band->module] = "M" + k;
        for (int32_t p = 0; p < band->lpProcs.count(); ++p)
            if (band->lpProcs[p])
                label[band->lpProcs[p]] = "L" + k + "/" + std::to_string(p);
        for (int32_t p = 0; p < band->hpProcs.count(); ++p)
            if (band->hpProcs[p])
                label[band->hpProcs[p]] = "H" + k + "/" + std::to_string(p);
        for (int32_t p = 0; p < band->preProcs.count(); ++p)
            if (band->preProcs[p])
                label[band->preProcs[p]] = "P" + k + "/" + std::to_string(p);
    }
    Lines out;
    for (const CAudioProcessPort* port : mb->ports())
        for (uint32_t j = 0; j < port->forwardCount; ++j)
            out.push_back("in" + std::to_string(port->number) + ">" + label[port->forwards[j].target] + ":" +
                          std::to_string(port->forwards[j].targetPort));
    for (const auto& [process, name] : label)
        for (const CAudioProcessLink& link : process->links())
            out.push_back(name + ">" + label[link.target] + ":" + std::to_string(link.toPort));
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(CAudioProcessMBTest, BandChainsAreWiredPerPortAndASecondPortGetsAFullChainInEveryBand) {
    // Lines of port p, for three bands.
    auto plain = [](int p) {
        const std::string s = std::to_string(p);
        Lines out;
        for (int k = 0; k < 3; ++k) {
            const std::string b = std::to_string(k);
            out.push_back("in" + s + ">L" + b + "/" + s + ":0");
            out.push_back("L" + b + "/" + s + ">M" + b + ":" + s);
        }
        return out;
    };
    auto cascade = [](int p, bool pre) {
        const std::string s = std::to_string(p);
        Lines out = {"in" + s + ">L0/" + s + ":0", "in" + s + ">H0/" + s + ":0", "H0/" + s + ">L1/" + s + ":0",
                     "H0/" + s + ">H1/" + s + ":0", "H1/" + s + ">M2:" + s};
        for (int k = 0; k < 2; ++k) {
            const std::string b = std::to_string(k);
            if (pre) {
                out.push_back("L" + b + "/" + s + ">P" + b + "/" + s + ":0");
                out.push_back("P" + b + "/" + s + ">M" + b + ":" + s);
            } else {
                out.push_back("L" + b + "/" + s + ">M" + b + ":" + s);
            }
        }
        return out;
    };
    auto both = [](Lines a, const Lines& b) {
        a.insert(a.end(), b.begin(), b.end());
        std::sort(a.begin(), a.end());
        return a;
    };
    struct Case {
        const char* def;
        Lines port0, ports01;
    };
    const Case cases[] = {
        {"split", both(plain(0), {}), both(plain(0), plain(1))},
        {"splitHP", both(cascade(0, false), {}), both(cascade(0, false), cascade(1, false))},
        {"splitPre", both(cascade(0, true), {}), both(cascade(0, true), cascade(1, true))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        CAudioProcessMB* mb = split(c.def);
        ASSERT_NE(mb, nullptr);
        setBandCount(mb, 1);
        EXPECT_EQ(wiringOf(mb), Lines{"in0>M0:0"});
        setBandCount(mb, 3);
        EXPECT_EQ(wiringOf(mb), c.port0);
        // A second (side-chain) port: the next structural update gives it a
        // chain in every band, into the module's port 1.
        mb->acquirePort(1);
        mb->structureChanged = true;
        mb->applyParamEvents();
        EXPECT_EQ(wiringOf(mb), c.ports01);
        // The run list: per band its filters, then its module.
        int32_t modules = 0;
        for (CAudioProcessBase** p = mb->runList.data(); *p; ++p)
            for (const CAudioProcessMBBand* band : mb->bands)
                if (band->module == *p)
                    ++modules;
        EXPECT_EQ(modules, 3);
        EXPECT_EQ(mb->runList[mb->runList.count() - 2], mb->bands[2]->module);
        slot->unlinkAll();
        delete slot;
        slot = nullptr;
    }
}

TEST_F(CAudioProcessMBTest, BandFiltersThatCannotBeMadeAreNeitherWiredNorRun) {
    CAudioProcessMB* mb = split("splitBadLP");
    ASSERT_NE(mb, nullptr);
    RecorderProcess out(&kernel);
    mb->addLink(&out, 0, 0);
    Feeder in(*mb);
    in.setLayout(44100.0, {{0, 0, 0}});
    const std::vector<double> x = test::noise(512, 4);
    in.push(0, x);
    mb->processBlock();
    out.processBlock();
    ASSERT_EQ(mb->bands.count(), 3);
    EXPECT_FALSE(log.lines.empty());
    for (const CAudioProcessMBBand* band : mb->bands) {
        for (const CAudioProcessBase* lp : band->lpProcs)
            EXPECT_EQ(lp, nullptr);
        ASSERT_NE(band->module, nullptr);
        EXPECT_EQ(band->module->findPort(0)->sources.count(), 0); // nothing feeds it
    }
    // Only the modules' links out of the split (to the recorder) remain.
    EXPECT_EQ(wiringOf(mb), (Lines{"M0>:0", "M1>:0", "M2>:0"}));
    EXPECT_EQ(mb->runList.count(), 4); // the three modules
    EXPECT_TRUE((out.record[{0, 0}].empty()));
    mb->unlinkAll();
    out.prepare();
}

TEST_F(CAudioProcessMBTest, AudioRunsThroughBandCountChangesWithSteadyBlocksAllocationFreeAndNothingLeaks) {
    const int32_t freeBefore = test::freeDescriptorCount(kernel);
    // Bands that filter the input each, and a cascade of high-passes.
    for (const char* def : {"split", "splitHP"}) {
        SCOPED_TRACE(def);
        CAudioProcessMB* mb = split(def);
        ASSERT_NE(mb, nullptr);
        // Every change at the start of its block (staged growth: below).
        mb->secondsPerModule = 0.0;
        RecorderProcess out(&kernel);
        mb->addLink(&out, 0, 0);
        Feeder in(*mb);
        in.setLayout(44100.0, {{0, 0, 0}, {1, 0, 0}});

        // Fixed changes first (with steady blocks between), then random ones.
        const int32_t fixedBlocks = 16, blocks = fixedBlocks + 100;
        std::map<int32_t, int32_t> changes = {{0, 1}, {4, 4}, {8, 2}, {12, 7}};
        std::mt19937 rng(11);
        for (int32_t b = fixedBlocks; b < blocks; ++b)
            changes[b] = int32_t(1 + rng() % 8);
        const std::vector<double> x0 = test::noise(size_t(blocks) * 512, 1), x1 = test::noise(size_t(blocks) * 512, 2);
        std::vector<int32_t> bandsOf(blocks);
        // Room for the whole recording, so that recording allocates nothing.
        out.record[{0, 0}].reserve(size_t(blocks) * 512);
        out.record[{0, 1}].reserve(size_t(blocks) * 512);
        size_t steadyAllocations = 0;
        int32_t current = 1;
        for (int32_t b = 0; b < blocks; ++b) {
            if (changes.count(b)) {
                current = changes[b];
                setValues("plugin.mb.bandcount", {double(current)}, mb->time());
            }
            bandsOf[b] = std::min(current, 8);
            in.push(0, x0.data() + b * 512, 512);
            in.push(1, x1.data() + b * 512, 512);
            test::AllocCounter counter;
            mb->processBlock();
            out.processBlock();
            const bool steady = b < fixedBlocks && b % 4 >= 2;
            if (steady)
                steadyAllocations += counter.count();
            EXPECT_EQ(mb->bands.count(), bandsOf[b]) << b;
        }
        EXPECT_EQ(steadyAllocations, 0u);

        // Every band is a gain of 0.5 over a pass-through filter: the output
        // is bands × 0.5 × x.
        for (uint32_t ch = 0; ch < 2; ++ch) {
            const std::vector<double>& x = ch == 0 ? x0 : x1;
            const std::vector<double>& y = out.record[{0, ch}];
            ASSERT_EQ(y.size(), x.size());
            for (size_t t = 0; t < x.size(); ++t) {
                const long double expected = (long double)bandsOf[t / 512] * 0.5L * (long double)x[t];
                ASSERT_NEAR(double(y[t]), double(expected), 1e-15) << ch << " " << t;
            }
        }
        mb->unlinkAll();
        delete slot;
        slot = nullptr;
        out.prepare();
        EXPECT_EQ(test::freeDescriptorCount(kernel), freeBefore);
    }
}

// A growth that needs more than four new band modules while bands play is
// staged: the current bands play on while the new modules are built, two per
// secondsPerModule of each step, unwired; the count switches secondsPerModule
// per module after the change; a count that comes back down first
// retires what was staged. The output is always that of the bands that play.
TEST_F(CAudioProcessMBTest, AStagedGrowthKeepsTheCurrentBandsUntilEveryNewModuleIsBuilt) {
    const int32_t freeBefore = test::freeDescriptorCount(kernel);
    for (const char* def : {"split", "splitHP"}) {
        SCOPED_TRACE(def);
        Rig r = rig(def, 128.0 / 44100.0);
        ASSERT_NE(r.mb, nullptr);
        CAudioProcessMB* mb = r.mb;
        RecorderProcess& out = *r.out;
        Feeder& in = *r.in;
        ProcessCounts::clear();

        // Block: the count set before it, and the bands that play in it.
        // 1 -> 8 needs 8 new modules: all built in block 4 (8 per block of
        // 512) with their filters, the switch 8 x 128 frames later, at the
        // start of block 6. 2 -> 7 starts
        // staging in block 16 and is withdrawn (1) in block 17.
        const std::map<int32_t, int32_t> changes = {{0, 1}, {4, 8}, {12, 2}, {16, 7}, {17, 1}};
        const std::vector<int32_t> playing = {1, 1, 1, 1, 1, 1, 8, 8, 8, 8, 8, 8, 2, 2, 2, 2, 2, 1, 1, 1};
        const int32_t blocks = int32_t(playing.size());
        const std::vector<double> x = test::noise(size_t(blocks) * 512, 3);
        out.record[{0, 0}].reserve(x.size());
        for (int32_t b = 0; b < blocks; ++b) {
            if (changes.count(b))
                setValues("plugin.mb.bandcount", {double(changes.at(b))}, mb->time());
            auto madeNow = [] {
                int all = 0;
                for (const auto& [definition, count] : ProcessCounts::made)
                    all += count;
                return all;
            };
            const int modules = ProcessCounts::made[def], made = madeNow();
            in.push(0, x.data() + b * 512, 512);
            mb->processBlock();
            out.processBlock();
            EXPECT_EQ(mb->bands.count(), playing[size_t(b)]) << b;
            // Block 4 builds the modules and their filters; the switch
            // builds nothing.
            if (b == 4) {
                EXPECT_EQ(ProcessCounts::made[def] - modules, 8);
            } else if (b == 5 || b == 6) {
                EXPECT_EQ(madeNow() - made, 0) << b;
            }
        }
        expectBandSums(out.record[{0, 0}], x, playing, 512);
        closeSplit(mb, out);
        EXPECT_EQ(ProcessCounts::made, ProcessCounts::deleted);
        EXPECT_EQ(test::freeDescriptorCount(kernel), freeBefore);
    }
}

// A count change while bands play, with bands that fade their output
// (terminals passing their input), crossfades the sums of the old and the
// new bands: from the switch, over the band filter's "xfade-length" (3 ms:
// 132 frames at 44.1 kHz), the output runs along the raised cosine from the
// old count × x to the new count × x, every band of the new count built
// anew, the old ones silent once faded and dropped one fade length later. A
// change that arrives before that drop waits for it. Growths built at once
// or staged (the switch secondsPerModule per new module after the change),
// shrinks and a count of one band alike. Steady blocks allocate nothing,
// every process made is deleted and every kernel buffer given back.
TEST_F(CAudioProcessMBTest, ACountChangeCrossfadesTheSumsOfTheOldAndTheNewBands) {
    const int32_t freeBefore = test::freeDescriptorCount(kernel);
    constexpr int32_t kFade = 132, kBlock = 64, kBlocks = 40;
    for (const int32_t framesPerModule : {0, 16}) {
        SCOPED_TRACE(framesPerModule == 0 ? "built at once" : "staged");
        Rig r = rig("splitFading", double(framesPerModule) / 44100.0);
        ASSERT_NE(r.mb, nullptr);
        CAudioProcessMB* mb = r.mb;
        RecorderProcess& out = *r.out;
        Feeder& in = *r.in;
        ProcessCounts::clear();
        // Block: the count set before it. 1 -> 2 and 6 -> 3 switch at
        // once (at most four new modules), 2 -> 6 after six modules' time
        // when staged; 3 -> 7, asked for in block 25 while the bands of 6
        // fade, waits for their drop at 1536 + 2 x 132 frames and then for
        // seven modules' time when staged.
        const std::map<int32_t, int32_t> changes = {{0, 1}, {4, 2}, {12, 6}, {24, 3}, {25, 7}};
        struct Switch {
            int32_t at, from, to;
        };
        const Switch switches[] = {{256, 1, 2},
                                   {768 + 6 * framesPerModule, 2, 6},
                                   {1536, 6, 3},
                                   {1536 + 2 * kFade + 7 * framesPerModule, 3, 7}};
        auto gainAt = [&](int32_t t) -> long double {
            long double m = 1.0L;
            for (const Switch& s : switches) {
                if (t < s.at)
                    break;
                m = t - s.at < kFade ? (long double)test::crossfadeReference(s.from, s.to, t - s.at, kFade) : s.to;
            }
            return m;
        };
        const std::vector<double> x = test::noise(size_t(kBlocks * kBlock), 9);
        out.record[{0, 0}].reserve(x.size());
        size_t steadyAllocations = 0;
        for (int32_t b = 0; b < kBlocks; ++b) {
            if (changes.count(b))
                setValues("plugin.mb.bandcount", {double(changes.at(b))}, mb->time());
            in.push(0, x.data() + b * kBlock, kBlock);
            test::AllocCounter counter;
            mb->processBlock();
            out.processBlock();
            // Blocks between the changes, once the old bands are deleted.
            if ((b >= 10 && b < 12) || (b >= 20 && b < 24))
                steadyAllocations += counter.count();
            // The old bands wait from their switch to two fade lengths
            // after it.
            const int32_t end = (b + 1) * kBlock;
            bool fading = false;
            for (const Switch& s : switches)
                fading = fading || (s.at < end && end <= s.at + 2 * kFade);
            EXPECT_EQ(mb->fading.isEmpty(), !fading) << b;
        }
        EXPECT_EQ(steadyAllocations, 0u);
        EXPECT_EQ(mb->bands.count(), 7);
        const std::vector<double>& y = out.record[{0, 0}];
        ASSERT_EQ(y.size(), x.size());
        for (int32_t t = 0; t < int32_t(y.size()); ++t)
            ASSERT_NEAR(y[size_t(t)], double(gainAt(t) * (long double)x[size_t(t)]), 1e-12) << t;
        closeSplit(mb, out);
        EXPECT_EQ(ProcessCounts::made, ProcessCounts::deleted);
    }
    EXPECT_EQ(test::freeDescriptorCount(kernel), freeBefore);
}

// A split whose definition names the gain that follows the bands' sum
// ("multiband-gain-param"), its bands terminals that pass their input: the
// gain changes with the count, at the same time, while the bands of the old
// count still play (until a staged switch, and fading out after it), so the
// split scales each set of bands to its own count's gain over the gain in
// force. Multiplied by the gain in force (what the process after the split
// does), the output is each set at its own gain: the old set's level × x
// until the switch, then along the raised cosine to the new set's, both
// levels being count × the gain in force when the set was made (a change
// of the gain alone reaches the playing bands at once, and one that comes
// while the old bands fade scales both sets). Settled, no band is scaled.
TEST_F(CAudioProcessMBTest, EachSetOfBandsKeepsItsOwnCountsGainThroughACrossfade) {
    constexpr int32_t kFade = 132, kBlock = 64, kBlocks = 40;
    for (const int32_t framesPerModule : {0, 16}) {
        SCOPED_TRACE(framesPerModule == 0 ? "built at once" : "staged");
        Rig r = rig("splitFadingGain", double(framesPerModule) / 44100.0);
        ASSERT_NE(r.mb, nullptr);
        CAudioProcessMB* mb = r.mb;
        RecorderProcess& out = *r.out;
        Feeder& in = *r.in;
        // Block: the count and the gain set before it (block 20: the gain
        // alone). The switches and waits are those of the test above.
        struct Change {
            int32_t count;
            double gain;
        };
        const std::map<int32_t, Change> changes = {{0, {1, 1.0}},   {4, {2, 0.8}},   {12, {6, 0.3}},
                                                   {20, {6, 0.35}}, {24, {3, 0.45}}, {25, {7, 0.25}}};
        // The level heard at each set's own gain: from `from` to `to` along
        // the raised cosine from `at`, or a step where `fades` is false.
        struct Switch {
            int32_t at;
            long double from, to;
            bool fades;
        };
        const Switch switches[] = {{256, 1.0L, 2 * 0.8L, true},
                                   {768 + 6 * framesPerModule, 2 * 0.8L, 6 * 0.3L, true},
                                   {1280, 6 * 0.3L, 6 * 0.35L, false},
                                   {1536, 6 * 0.35L, 3 * 0.45L, true},
                                   {1536 + 2 * kFade + 7 * framesPerModule, 3 * 0.45L, 7 * 0.25L, true}};
        auto levelAt = [&](int32_t t) -> long double {
            long double m = 1.0L;
            for (const Switch& s : switches) {
                if (t < s.at)
                    break;
                m = s.fades && t - s.at < kFade
                        ? (long double)test::crossfadeReference(double(s.from), double(s.to), t - s.at, kFade)
                        : s.to;
            }
            return m;
        };
        auto gainAt = [&](int32_t t) -> long double {
            long double g = 1.0L;
            for (const auto& [block, change] : changes)
                if (t >= block * kBlock)
                    g = change.gain;
            return g;
        };
        const std::vector<double> x = test::noise(size_t(kBlocks * kBlock), 9);
        out.record[{0, 0}].reserve(x.size());
        for (int32_t b = 0; b < kBlocks; ++b) {
            if (changes.count(b)) {
                setValues("plugin.mb.bandcount", {double(changes.at(b).count)}, mb->time());
                setValues("plugin.mb.gain", {changes.at(b).gain}, mb->time());
            }
            in.push(0, x.data() + b * kBlock, kBlock);
            mb->processBlock();
            out.processBlock();
        }
        ASSERT_EQ(mb->bands.count(), 7);
        ASSERT_TRUE(mb->fading.isEmpty());
        for (CAudioProcessMBBand* band : mb->bands)
            EXPECT_EQ(band->scale, 1.0);
        const std::vector<double>& y = out.record[{0, 0}];
        ASSERT_EQ(y.size(), x.size());
        for (int32_t t = 0; t < int32_t(y.size()); ++t)
            ASSERT_NEAR(double((long double)y[size_t(t)] * gainAt(t)), double(levelAt(t) * (long double)x[size_t(t)]),
                        1e-12)
                << t;
        closeSplit(mb, out);
    }
}

// Crossover frequencies for every count up to 64 bands (63 rising
// frequencies below half of 44.1 kHz).
std::vector<double> crossoversFor64Bands() {
    std::vector<double> f;
    for (int32_t i = 0; i < 63; ++i)
        f.push_back(100.0 + 250.0 * i);
    return f;
}

// Through a band crossfade every port of the split forwards to the old
// bands and the new ones together, and a port has at most 64 forwards. A
// change whose old and new counts pass that together (40 -> 50 bands would
// leave 24 forwards for 50 bands) is made in place, every band fed: from
// the switch the output is the new count x x (each band a terminal passing
// its input). So is the replacement of bands that stopped listening for a
// staged crossfade (8 -> 30) whose count passed the limit before the switch
// (60). Counts within the limit crossfade as before.
TEST_F(CAudioProcessMBTest, ACountChangeWhoseCountsPassTheForwardLimitTogetherIsMadeInPlaceWithEveryBandFed) {
    constexpr int32_t kBlock = 64, kFade = 132, kBlocks = 24, kFramesPerModule = 32;
    struct Case {
        int32_t from;
        // A staged growth to `via` first, whose bands stop listening; `to`
        // arrives two blocks later, before its switch (0: no such growth).
        int32_t via;
        int32_t to;
        bool crossfades;
    };
    // A split made after another still hears the parameters' changes queued
    // for times it has not reached: the staged case, whose last change comes
    // latest, runs last.
    const Case cases[] = {
        {40, 0, 50, false}, {32, 0, 40, false}, {31, 0, 34, false}, {30, 0, 34, true},
        {8, 0, 3, true},    {32, 0, 32, false}, {8, 30, 60, false},
    };
    const std::vector<double> freqs = crossoversFor64Bands();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + (c.via ? " -> " + std::to_string(c.via) + " (frozen)" : "") + " -> " +
                     std::to_string(c.to));
        Rig r = rig("splitFading", c.via ? kFramesPerModule / 44100.0 : 0.0);
        ASSERT_NE(r.mb, nullptr);
        CAudioProcessMB* mb = r.mb;
        const std::vector<double> x = test::noise(size_t(kBlocks * kBlock), 12);
        r.out->record[{0, 0}].reserve(x.size());
        setValues("plugin.mb.freqs", freqs, 0.0);
        setValues("plugin.mb.bandcount", {double(c.from)}, 0.0);
        int32_t b = 0;
        auto play = [&] {
            r.in->push(0, x.data() + b++ * kBlock, kBlock);
            mb->processBlock();
            r.out->processBlock();
        };
        while (b < 4)
            play();
        ASSERT_EQ(mb->bands.count(), c.from);
        // The switch: at once, or the staged growth's (a module's time per
        // band of `via` after it began).
        const int32_t switchAt = b * kBlock + c.via * kFramesPerModule;
        if (c.via) {
            setValues("plugin.mb.bandcount", {double(c.via)}, mb->time());
            play();
            play();
            ASSERT_TRUE(mb->bandsFrozen);
        }
        setValues("plugin.mb.bandcount", {double(c.to)}, mb->time());
        while (b < kBlocks)
            play();
        EXPECT_EQ(mb->bands.count(), c.to);
        EXPECT_EQ(mb->limitFlags() & CAudioProcessBase::kLimitForwards, 0u) << "a band was not wired";
        // A band not fed holds up the sum: the output stops.
        const std::vector<double>& y = r.out->record[{0, 0}];
        EXPECT_EQ(y.size(), x.size());
        for (int32_t t = 0; t < int32_t(std::min(y.size(), x.size())); ++t) {
            long double bandsHeard = t < switchAt ? c.from : c.to;
            if (c.crossfades && t >= switchAt && t - switchAt < kFade)
                bandsHeard = test::crossfadeReference(c.from, c.to, t - switchAt, kFade);
            const double expected = double(bandsHeard * (long double)x[size_t(t)]);
            ASSERT_NEAR(y[size_t(t)], expected, 1e-12 * (1.0 + std::fabs(expected))) << t;
        }
        closeSplit(mb, *r.out);
    }
}

// A band crossfade wires the new bands into the split's port beside the old
// ones: 8 -> 30 bands takes 38 forwards, where 8 took 8. In a block processed
// in real time that wiring must take no memory: the split reserved its
// forward storage off the audio thread, when it was built. Here the bands
// are staged ahead and the size classes that storage would grow into are
// drained before the switch, so that a growth there would call the C heap;
// a first split, made and deleted before, leaves the pool what the rest of
// the switch's wiring takes.
TEST_F(CAudioProcessMBTest, ACrossfadeInRealTimeWiresTheBandsIntoForwardStorageMadeOffTheAudioThread) {
    constexpr int32_t kBlock = 64, kFade = 132, kBlocks = 48, kFramesPerModule = 64, kFrom = 8, kTo = 30;
    const std::vector<double> freqs = crossoversFor64Bands();
    const std::vector<double> x = test::noise(size_t(kBlocks * kBlock), 13);
    for (const bool warmUp : {true, false}) {
        SCOPED_TRACE(warmUp ? "warm-up split" : "measured split");
        Rig r = rig("splitFading", kFramesPerModule / 44100.0);
        ASSERT_NE(r.mb, nullptr);
        CAudioProcessMB* mb = r.mb;
        r.out->record[{0, 0}].reserve(x.size());
        setValues("plugin.mb.freqs", freqs, 0.0);
        setValues("plugin.mb.bandcount", {double(kFrom)}, 0.0);
        int32_t b = 0;
        size_t heapCalls = 0;
        auto play = [&](bool realtime) {
            ASSERT_LT(b, kBlocks);
            r.in->push(0, x.data() + b++ * kBlock, kBlock);
            {
                CBackgroundWorker::RealtimeScope scope(realtime);
                test::AllocCounter counter;
                mb->processBlock();
                heapCalls += counter.count();
            }
            r.out->processBlock();
        };
        // Built and played off the audio thread.
        while (b < 4)
            play(false);
        ASSERT_EQ(mb->bands.count(), kFrom);
        CAudioProcessPort* port = mb->findPort(0);
        ASSERT_NE(port, nullptr);

        // In real time: the new bands are built ahead, two per block; the
        // switch falls kTo modules' time after the change.
        const int32_t switchAt = b * kBlock + kTo * kFramesPerModule;
        setValues("plugin.mb.bandcount", {double(kTo)}, mb->time());
        while ((b + 1) * kBlock <= switchAt)
            play(true);
        ASSERT_EQ(mb->bands.count(), kFrom);
        ASSERT_EQ(mb->staged.count(), kTo);
        for (CAudioProcessMBBand* band : mb->staged)
            ASSERT_NE(band, nullptr) << "a band was left for the switch to build";

        // The classes the port's forwards (32 bytes each) and the flat
        // forward list (16 bytes each) pass through growing from 15 entries
        // (enough for 8 bands) to hold 64 forwards.
        std::vector<void*> drained;
        if (!warmUp) {
            for (const uint64_t entries : {31u, 63u, 127u})
                for (const uint64_t bytes : {sizeof(CAudioProcessForward), sizeof(CAudioProcessForwardItem)}) {
                    const unsigned k = CMemoryPool::sizeClassOf(entries * bytes);
                    while (void* p = CMemoryPool::allocReserved(CMemoryPool::classBlockSize(k)))
                        drained.push_back(p);
                }
        }
        const CAudioProcessForward* storage = port->forwards.data();
        const CAudioProcessForwardItem* list = mb->forwardList().data();
        heapCalls = 0;
        play(true);
        for (void* p : drained)
            CMemoryPool::free(p);
        ASSERT_EQ(mb->bands.count(), kTo);
        EXPECT_EQ(port->forwardCount, uint32_t(kFrom + kTo));
        if (!warmUp) {
            EXPECT_EQ(heapCalls, 0u) << "the switch's block called the C heap";
            EXPECT_EQ(port->forwards.data(), storage) << "the port's forwards grew on the audio thread";
            EXPECT_EQ(mb->forwardList().data(), list) << "the forward list grew on the audio thread";
        }
        while (b < kBlocks)
            play(true);
        const std::vector<double>& y = r.out->record[{0, 0}];
        ASSERT_EQ(y.size(), x.size());
        for (int32_t t = 0; t < int32_t(y.size()); ++t) {
            const double bandsHeard = t < switchAt           ? double(kFrom)
                                      : t - switchAt < kFade ? test::crossfadeReference(kFrom, kTo, t - switchAt, kFade)
                                                             : double(kTo);
            ASSERT_NEAR(y[size_t(t)], bandsHeard * x[size_t(t)], 1e-12 * (1.0 + std::fabs(bandsHeard * x[size_t(t)])))
                << t;
        }
        closeSplit(mb, *r.out);
    }
}

// Beyond the forwards, a count change on the audio thread adds to the
// split's instances, band lists (bands, staged, fading, retired) and run
// list, which held only what the counts before needed. Built off the audio
// thread, the split reserved them for the most bands a change runs at once:
// large changes in real time, staged growths, changes that arrive during a
// crossfade and one made in place past the forward limit move none of them,
// in a split that crossfades and in one that changes in place.
TEST_F(CAudioProcessMBTest, CountChangesInRealTimeGrowNoneOfTheSplitsListsReservedOffTheAudioThread) {
    constexpr int32_t kBlock = 64;
    const std::vector<double> freqs = crossoversFor64Bands();
    // Count, blocks until the next: 48 comes while the crossfade to 16
    // runs, 40 while 48 waits for its drop or is staged.
    const std::vector<std::pair<double, int32_t>> changes = {{16, 2},  {48, 2}, {40, 30}, {20, 30},
                                                             {64, 30}, {1, 30}, {60, 30}};
    const std::vector<double> x = test::noise(size_t(kBlock * 200), 14);
    for (const char* def : {"splitFading", "splitHP"}) {
        SCOPED_TRACE(def);
        Rig r = rig(def, 16.0 / 44100.0);
        ASSERT_NE(r.mb, nullptr);
        CAudioProcessMB* mb = r.mb;
        setValues("plugin.mb.freqs", freqs, 0.0);
        setValues("plugin.mb.bandcount", {32.0}, 0.0);
        int32_t b = 0;
        auto play = [&](bool realtime) {
            r.in->push(0, x.data() + b++ * kBlock, kBlock);
            CBackgroundWorker::RealtimeScope scope(realtime);
            mb->processBlock();
            r.out->processBlock();
            r.out->record[{0, 0}].clear();
        };
        while (b < 4)
            play(false);
        ASSERT_EQ(mb->bands.count(), 32);
        using Storage = std::vector<const void*>;
        auto storage = [mb] {
            return Storage{mb->runList.data(),
                           mb->instances().data(),
                           mb->bands.data(),
                           mb->staged.data(),
                           mb->fading.data(),
                           mb->retired.data(),
                           mb->findPort(0)->forwards.data(),
                           mb->forwardList().data()};
        };
        const Storage reserved = storage();
        for (const auto& [n, blocks] : changes) {
            setValues("plugin.mb.bandcount", {n}, mb->time());
            for (int32_t i = 0; i < blocks; ++i) {
                play(true);
                ASSERT_EQ(storage(), reserved) << "after block " << b - 1 << " (" << n << " bands asked for)";
            }
            if (blocks == 30) {
                EXPECT_EQ(mb->bands.count(), int32_t(n));
            }
        }
        closeSplit(mb, *r.out);
    }
}

// A split prepared since its bands last played (a suspend, or queued audio
// dropped) has no sum that was heard: the count its first step finds is
// made in place, heard whole from the first frame, with nothing fading out
// (a resume's first frame applies a program set while suspended, and the
// host's first block must not start in a crossfade from the count before).
// A staged change whose bands stopped listening and whose switch that first
// step reaches replaces every band at once. From the next step on, changes
// crossfade again.
TEST_F(CAudioProcessMBTest, TheFirstStepAfterAPrepareMakesTheCountInPlace) {
    const int32_t freeBefore = test::freeDescriptorCount(kernel);
    constexpr int32_t kBlock = 64, kFade = 132;
    struct Case {
        const char* what;
        int32_t framesPerModule;
        int32_t from, to;
        // Set the count before the prepare, in a block that ends where the
        // staged switch falls: the first step after the prepare makes it.
        bool changeBeforePrepare;
    };
    const Case cases[] = {
        {"a change while prepared", 0, 2, 3, false},
        {"a shrink while prepared", 0, 6, 3, false},
        {"a staged growth overtaken by a prepare", 16, 2, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r = rig("splitFading", double(c.framesPerModule) / 44100.0);
        ASSERT_NE(r.mb, nullptr);
        CAudioProcessMB* mb = r.mb;
        RecorderProcess& out = *r.out;
        const std::vector<double> x = test::noise(size_t(12 * kBlock), 5);
        size_t at = 0;
        auto play = [&](int32_t frames) {
            r.in->push(0, x.data() + at, frames);
            at += size_t(frames);
            mb->processBlock();
            out.processBlock();
        };
        setValues("plugin.mb.bandcount", {double(c.from)}, mb->time());
        for (int32_t b = 0; b < 4; ++b)
            play(kBlock);
        ASSERT_EQ(mb->bands.count(), c.from);
        ASSERT_TRUE(mb->fading.isEmpty());
        if (c.changeBeforePrepare) {
            setValues("plugin.mb.bandcount", {double(c.to)}, mb->time());
            play(c.to * c.framesPerModule);
            ASSERT_EQ(mb->bands.count(), c.from);
            ASSERT_TRUE(mb->bandsFrozen);
        } else {
            mb->prepare();
            setValues("plugin.mb.bandcount", {double(c.to)}, mb->time());
        }
        const std::vector<CAudioProcessMBBand*> before(mb->bands.begin(), mb->bands.end());
        if (c.changeBeforePrepare)
            mb->prepare();
        const size_t from = at;
        out.record[{0, 0}].clear();
        play(kBlock);
        EXPECT_EQ(mb->bands.count(), c.to);
        EXPECT_TRUE(mb->fading.isEmpty());
        EXPECT_FALSE(mb->bandsFrozen);
        if (c.changeBeforePrepare) {
            // Not one of the deaf bands plays on.
            for (CAudioProcessMBBand* band : mb->bands)
                EXPECT_EQ(std::count(before.begin(), before.end(), band), 0);
        }
        const std::vector<double>& y = out.record[{0, 0}];
        ASSERT_EQ(y.size(), size_t(kBlock));
        for (int32_t t = 0; t < kBlock; ++t)
            ASSERT_NEAR(y[size_t(t)], double((long double)c.to * (long double)x[from + size_t(t)]), 1e-12) << t;
        // Once the bands played, a change crossfades again.
        out.record[{0, 0}].clear();
        setValues("plugin.mb.bandcount", {double(c.from)}, mb->time());
        play(kBlock);
        play(kBlock);
        EXPECT_FALSE(mb->fading.isEmpty());
        ASSERT_EQ(y.size(), size_t(2 * kBlock));
        for (int32_t t = 0; t < 2 * kBlock; ++t)
            ASSERT_NEAR(y[size_t(t)], test::crossfadeReference(c.to, c.from, t, kFade) * x[from + size_t(kBlock + t)],
                        1e-12)
                << t;
        closeSplit(mb, out);
    }
    EXPECT_EQ(test::freeDescriptorCount(kernel), freeBefore);
}

// A job that is never run by the worker: the test sees its requests
// (CBackgroundWorker::takeRequest) and restocks itself.
class StockRequests : public CBackgroundJob {
public:
    void run() override {}
};

// In a block processed in real time, with the instance's pool-stock job in
// the environment, a staged growth builds a band only while the pool's stock
// covers a band's build: with the size classes a growth takes drained (free
// lists and stock), its blocks take nothing from the C heap, play the old
// bands on and ask the job for a restock; once stocked, the growth goes on
// and ends with the same bands. Outside real time (a render) it builds as
// ever, refilling the pool itself, and switches on time.
TEST_F(CAudioProcessMBTest, AStagedGrowthInRealTimeWaitsForThePoolStockInsteadOfRefillingIt) {
    struct Case {
        const char* def;
        bool realtime;
    };
    for (const Case& c : {Case{"split", true}, Case{"splitHP", true}, Case{"splitHP", false}}) {
        SCOPED_TRACE(std::string(c.def) + (c.realtime ? " in real time" : " offline"));
        Rig r = rig(c.def, 128.0 / 44100.0);
        ASSERT_NE(r.mb, nullptr);
        CAudioProcessMB* mb = r.mb;
        RecorderProcess& out = *r.out;
        Feeder& in = *r.in;
        StockRequests job;
        env->setPoolStockJob(&job);

        const int32_t kBlocks = 64;
        const std::vector<double> x = test::noise(size_t(kBlocks) * 512, 4);
        out.record[{0, 0}].reserve(x.size());
        std::vector<int32_t> playing;
        CMemoryPool::Tally growth;
        size_t heapCalls = 0;
        int32_t requests = 0;
        bool measuring = false;
        // One block; `restock` answers a request as the job would.
        auto block = [&](bool restock) {
            const size_t b = playing.size();
            ASSERT_LT(b, size_t(kBlocks));
            in.push(0, x.data() + b * 512, 512);
            {
                CBackgroundWorker::RealtimeScope scope(c.realtime && !measuring);
                test::AllocCounter counter;
                mb->processBlock();
                heapCalls += counter.count();
            }
            out.processBlock();
            playing.push_back(mb->bands.count());
            if (CBackgroundWorker::takeRequest(&job)) {
                ++requests;
                if (restock)
                    for (unsigned k = 0; k < CMemoryPool::kClassCount; ++k)
                        if (growth.peak[k] > 0)
                            CMemoryPool::stock(k, 2 * growth.peak[k]);
            }
        };
        auto grow = [&](int32_t bands, bool restock) {
            setValues("plugin.mb.bandcount", {double(bands)}, mb->time());
            for (int32_t i = 0; i < 12 && mb->bands.count() != bands; ++i)
                block(restock);
            EXPECT_EQ(mb->bands.count(), bands);
        };

        // Warm: a growth to 8 bands and back, measured (outside real time: a
        // tally running in a real-time block is a meter start's, which band
        // builds are left out of; and nothing waits for a stock not yet
        // measured), then the same in real time, where the split measures
        // its bands' builds.
        block(false);
        ASSERT_TRUE(CMemoryPool::startTally(&growth));
        measuring = true;
        grow(8, false);
        measuring = false;
        CMemoryPool::stopTally();
        grow(1, false);
        grow(8, true);
        grow(1, true);
        const size_t warm = playing.size();

        // The classes a growth takes, drained: every further block of them
        // would come from the C heap.
        std::vector<void*> drained;
        for (unsigned k = 0; k < CMemoryPool::kClassCount; ++k)
            if (growth.peak[k] > 0)
                while (void* p = CMemoryPool::allocReserved(CMemoryPool::classBlockSize(k)))
                    drained.push_back(p);
        heapCalls = 0;
        requests = 0;
        setValues("plugin.mb.bandcount", {8.0}, mb->time());
        for (int32_t i = 0; i < 6; ++i)
            block(false);
        for (void* p : drained)
            CMemoryPool::free(p);
        drained.clear();
        if (c.realtime) {
            EXPECT_EQ(heapCalls, 0u);
            EXPECT_GT(requests, 0);
            EXPECT_EQ(playing.back(), 1);
            // Stocked at the next request: the growth goes on.
            for (int32_t i = 0; i < 12 && mb->bands.count() != 8; ++i)
                block(true);
            EXPECT_EQ(heapCalls, 0u);
        } else {
            EXPECT_EQ(requests, 0);
            // As in a render: the switch two blocks after the change.
            EXPECT_EQ(std::vector<int32_t>(playing.begin() + int64_t(warm), playing.end()),
                      (std::vector<int32_t>{1, 1, 8, 8, 8, 8}));
        }
        EXPECT_EQ(mb->bands.count(), 8);
        expectBandSums(out.record[{0, 0}], x, playing, 512);
        env->setPoolStockJob(nullptr);
        closeSplit(mb, out);
    }
}

// In a block processed in real time with a pool-stock job, a short block
// pays for a few builds only: 64-frame blocks build at most
// 64 / kFramesPerStagedBand staged bands each, the switch's block too,
// which waits for the rest. The bands played and the output are those of
// the counts asked for, and every band dropped is deleted.
TEST_F(CAudioProcessMBTest, InRealTimeShortBlocksBuildOnlyAFewStagedBandsEach) {
    for (const char* def : {"split", "splitHP"}) {
        SCOPED_TRACE(def);
        // A growth's switch half-way through the block of the change: the
        // builds it still needs wait for the next block.
        Rig r = rig(def, 4.0 / 44100.0);
        ASSERT_NE(r.mb, nullptr);
        CAudioProcessMB* mb = r.mb;
        RecorderProcess& out = *r.out;
        Feeder& in = *r.in;
        StockRequests job;
        env->setPoolStockJob(&job);
        ProcessCounts::clear();

        constexpr int32_t kFrames = 64, kBlocks = 64;
        const int32_t mostBuilt = kFrames / CAudioProcessMB::kFramesPerStagedBand;
        const std::vector<double> x = test::noise(size_t(kBlocks) * kFrames, 5);
        out.record[{0, 0}].reserve(x.size());
        std::vector<int32_t> playing;
        int32_t mostMade = 0;
        auto block = [&] {
            const size_t b = playing.size();
            ASSERT_LT(b, size_t(kBlocks));
            // The stock covers every build (the wait for it is tested above).
            for (unsigned k = 0; k < CMemoryPool::kClassCount; ++k)
                if (const int32_t need = CAudioProcessMB::stagedBandBlocks(k))
                    CMemoryPool::stock(k, 12 * need);
            const int made = ProcessCounts::made[def];
            in.push(0, x.data() + b * kFrames, kFrames);
            {
                CBackgroundWorker::RealtimeScope scope(true);
                mb->processBlock();
            }
            out.processBlock();
            (void)CBackgroundWorker::takeRequest(&job);
            playing.push_back(mb->bands.count());
            mostMade = std::max(mostMade, ProcessCounts::made[def] - made);
        };
        auto grow = [&](double bands) {
            setValues("plugin.mb.bandcount", {bands}, mb->time());
            for (int32_t i = 0; i < 12 && mb->bands.count() != int32_t(bands); ++i)
                block();
            EXPECT_EQ(mb->bands.count(), int32_t(bands));
        };
        // Warm: the builds are measured; the pool is stocked for them.
        block();
        grow(8.0);
        grow(1.0);
        for (int32_t i = 0; i < 4; ++i)
            block();
        mostMade = 0;
        const size_t before = playing.size();
        grow(8.0);
        EXPECT_LE(mostMade, mostBuilt);
        EXPECT_EQ(std::vector<int32_t>(playing.begin() + int64_t(before), playing.end()), (std::vector<int32_t>{1, 8}));
        setValues("plugin.mb.bandcount", {1.0}, mb->time());
        for (int32_t i = 0; i < 2; ++i)
            block();
        EXPECT_EQ(mb->bands.count(), 1);
        EXPECT_TRUE(mb->retired.isEmpty());
        // Every band made is deleted but the one that plays.
        EXPECT_EQ(ProcessCounts::made[def], ProcessCounts::deleted[def] + 1);

        expectBandSums(out.record[{0, 0}], x, playing, kFrames);
        env->setPoolStockJob(nullptr);
        closeSplit(mb, out);
    }
}

// In a block processed in real time with a retire job in the environment,
// the bands a shrink drops are not deleted on the audio thread: the next
// block gives their kernel state back and retires them to the environment,
// asking the job for a run; the job's run (here on another thread) deletes
// them. What plays is the same as with the deletion in the block. Outside
// real time the split deletes them itself.
TEST_F(CAudioProcessMBTest, InRealTimeDroppedBandsAreRetiredToTheEnvironmentAndDeletedByItsJob) {
    for (const bool realtime : {true, false}) {
        SCOPED_TRACE(realtime ? "real time" : "offline");
        Rig r = rig("split", 0.0);
        ASSERT_NE(r.mb, nullptr);
        CAudioProcessMB* mb = r.mb;
        StockRequests job;
        env->setRetireJob(&job);
        ProcessCounts::clear();
        constexpr int32_t kFrames = 64, kBlocks = 8;
        const std::vector<double> x = test::noise(size_t(kBlocks) * kFrames, 9);
        std::vector<int32_t> playing;
        auto block = [&] {
            const size_t b = playing.size();
            r.in->push(0, x.data() + b * kFrames, kFrames);
            {
                CBackgroundWorker::RealtimeScope scope(realtime);
                mb->processBlock();
            }
            r.out->processBlock();
            playing.push_back(mb->bands.count());
        };
        setValues("plugin.mb.bandcount", {6.0}, mb->time());
        block();
        ASSERT_EQ(mb->bands.count(), 6);
        (void)CBackgroundWorker::takeRequest(&job);
        const int made = ProcessCounts::made["split"];
        setValues("plugin.mb.bandcount", {2.0}, mb->time());
        block();
        ASSERT_EQ(mb->bands.count(), 2);
        block();
        EXPECT_TRUE(mb->retired.isEmpty());
        if (realtime) {
            // Four bands went, none deleted on this thread.
            EXPECT_TRUE(CBackgroundWorker::takeRequest(&job));
            EXPECT_EQ(ProcessCounts::deleted["split"], 0);
            std::thread([&] { env->deleteRetired(); }).join();
        } else {
            EXPECT_FALSE(CBackgroundWorker::takeRequest(&job));
        }
        EXPECT_EQ(ProcessCounts::made["split"], ProcessCounts::deleted["split"] + 2);
        EXPECT_EQ(ProcessCounts::made["split"], made);
        // A list taken once is empty.
        env->deleteRetired();
        while (playing.size() < size_t(kBlocks))
            block();
        expectBandSums(r.out->record[{0, 0}], x, playing, kFrames);
        env->setRetireJob(nullptr);
        closeSplit(mb, *r.out);
    }
}

// Making and deleting bands binds parameters and adds or drops remaps under
// the parameter collector's locks. In a block processed in real time, with
// either lock held by another thread, the split waits for neither: the
// current bands play on, and the change lands once the lock is free.
TEST_F(CAudioProcessMBTest, ABandChangeInRealTimeWaitsForNoCollectorLockAndLandsOnceItIsFree) {
    struct Case {
        const char* what;
        platform::CriticalSection& (CAudioParamCollector::*lock)();
        int32_t from, to;
        bool staged;
    };
    const Case cases[] = {
        {"growth 1 -> 3, collector lock", &CAudioParamCollector::lock, 1, 3, false},
        {"staged growth 1 -> 8, instance lock", &CAudioParamCollector::instanceLock, 1, 8, true},
        {"shrink 3 -> 1, collector lock", &CAudioParamCollector::lock, 3, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessCounts::clear();
        CAudioProcessMB* mb = split("splitBound");
        ASSERT_NE(mb, nullptr);
        mb->secondsPerModule = c.staged ? 128.0 / 44100.0 : 0.0;
        RecorderProcess out(&kernel);
        mb->addLink(&out, 0, 0);
        Feeder in(*mb);
        in.setLayout(44100.0, {{0, 0, 0}});
        const int32_t kBlocks = 32;
        const std::vector<double> x = test::noise(size_t(kBlocks) * 512, 5);
        out.record[{0, 0}].reserve(x.size());
        std::vector<int32_t> playing;
        auto block = [&] {
            const size_t b = playing.size();
            in.push(0, x.data() + b * 512, 512);
            {
                CBackgroundWorker::RealtimeScope realtime(true);
                mb->processBlock();
            }
            out.processBlock();
            playing.push_back(mb->bands.count());
        };
        auto settle = [&](int32_t bands) {
            for (int32_t i = 0; i < 8 && mb->bands.count() != bands; ++i)
                block();
            ASSERT_EQ(mb->bands.count(), bands);
        };
        block();
        setValues("plugin.mb.bandcount", {double(c.from)}, mb->time());
        settle(c.from);
        const int deleted = ProcessCounts::deleted["G"];

        setValues("plugin.mb.bandcount", {double(c.to)}, mb->time());
        {
            test::HeldLock host((collector->*c.lock)());
            EXPECT_TRUE(host.returnsWhileHeld([&] {
                block();
                block();
            })) << "the block waited for the lock";
            EXPECT_EQ(playing.back(), c.from) << "changed while the lock was held";
            EXPECT_EQ(ProcessCounts::deleted["G"], deleted) << "a band deleted while the lock was held";
        }
        settle(c.to);

        expectBandSums(out.record[{0, 0}], x, playing, 512);
        mb->unlinkAll();
        delete slot;
        slot = nullptr;
        out.prepare();
        EXPECT_EQ(ProcessCounts::made, ProcessCounts::deleted);
        EXPECT_FALSE(collector->isRemapped("plugin.mb.mod.G.routing")) << "a band's remap outlived it";
    }
}

// A tally running on the audio thread is a meter start's: the bands a change
// builds in the same block are measured apart and left out of it (or every
// start that meets a band change raises the stock kept for starts), and it
// runs on after the block. Off the audio thread (a resume's measured frame)
// the builds count.
TEST_F(CAudioProcessMBTest, ABandChangeInRealTimeIsLeftOutOfATallyRunningOnItsThread) {
    int32_t taken[2] = {};
    for (const bool realtime : {false, true}) {
        SCOPED_TRACE(realtime ? "in real time" : "offline");
        CAudioProcessMB* mb = split("splitBound");
        ASSERT_NE(mb, nullptr);
        mb->secondsPerModule = 0.0;
        RecorderProcess out(&kernel);
        mb->addLink(&out, 0, 0);
        Feeder in(*mb);
        in.setLayout(44100.0, {{0, 0, 0}});
        const std::vector<double> x = test::noise(512, 6);
        auto block = [&] {
            in.push(0, x.data(), 512);
            mb->processBlock();
            out.processBlock();
        };
        block();
        block();
        setValues("plugin.mb.bandcount", {4.0}, mb->time());
        CMemoryPool::Tally tally;
        CMemoryPool::prepareTally(&tally, 4096);
        {
            CBackgroundWorker::RealtimeScope scope(realtime);
            ASSERT_TRUE(CMemoryPool::startTally(&tally));
            in.push(0, x.data(), 512);
            mb->processBlock();
            EXPECT_EQ(CMemoryPool::runningTally(), &tally) << "the tally stopped";
            CMemoryPool::stopTally();
        }
        out.processBlock();
        EXPECT_EQ(mb->bands.count(), 4);
        for (int32_t peak : tally.peak)
            taken[realtime] += peak;
        CMemoryPool::discardTally(&tally);
        mb->unlinkAll();
        delete slot;
        slot = nullptr;
        out.prepare();
    }
    // In real time only the new bands' first steps remain (their link
    // states), a fraction of their builds.
    EXPECT_GT(taken[false], 0);
    EXPECT_LT(4 * taken[true], taken[false]);
}

// Staged bands are built but do not run until their switch, which can wait
// many blocks (its time, the build locks a program or chunk applied on a
// host thread holds for the whole preset, the pool's stock). Meanwhile they
// still hear every change of the parameters they bind. Each step hands them
// what is due, so their change lists stay as short as a playing band's
// however many changes arrive, and they hold the values the playing band
// holds.
TEST_F(CAudioProcessMBTest, StagedBandsWaitingForTheirSwitchTakeTheirChangesAtEveryStep) {
    // A growth 1 -> 8 whose switch comes 8 s of stream time later (one
    // module per second): every band is built within the first blocks.
    Rig r = rig("splitListening", 1.0);
    ASSERT_NE(r.mb, nullptr);
    CAudioProcessMB* mb = r.mb;
    const int32_t kBlocks = 120;
    const std::vector<double> x = test::noise(size_t(kBlocks) * 512, 6);
    int32_t b = 0;
    auto block = [&] {
        r.in->push(0, x.data() + size_t(b++) * 512, 512);
        mb->processBlock();
        r.out->processBlock();
    };
    auto boundIn = [](CAudioProcessBase* module) -> test::CountedBound* {
        auto* container = dynamic_cast<CAudioProcess*>(module);
        if (!container)
            return nullptr;
        for (CAudioProcessBase* child : container->processSeq)
            if (auto* bound = dynamic_cast<test::CountedBound*>(child))
                return bound;
        return nullptr;
    };
    block();
    ASSERT_EQ(mb->bands.count(), 1);
    test::CountedBound* playing = boundIn(mb->bands[0]->module);
    ASSERT_NE(playing, nullptr);
    ASSERT_NE(playing->level, nullptr);
    auto* level = static_cast<CAudioParam*>(const_cast<void*>(playing->level->param));
    ASSERT_NE(level, nullptr);

    setValues("plugin.mb.bandcount", {8.0}, mb->time());
    size_t most = 0;
    int32_t checked = 0;
    while (b < kBlocks) {
        // A change of every group each block, as a burst of chunk loads.
        setValues(level, {b % 2 ? 0.25 : 0.75}, mb->time());
        block();
        ASSERT_EQ(mb->bands.count(), 1) << "the switch came early at block " << b;
        const double now = playing->getParamValue(*playing->level, -1.0);
        for (CAudioProcessMBBand* band : mb->staged) {
            test::CountedBound* waiting = band ? boundIn(band->module) : nullptr;
            if (!waiting)
                continue;
            most = std::max(most, waiting->queued());
            ASSERT_EQ(waiting->getParamValue(*waiting->level, -1.0), now) << "block " << b;
            ++checked;
        }
    }
    EXPECT_GT(checked, 7 * (kBlocks - 16)) << "the bands were not staged";
    EXPECT_LE(most, 1u);
    closeSplit(mb, *r.out);
}

} // namespace
} // namespace brm::c_audio_process_mb_test
