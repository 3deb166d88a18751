// The band compressor, multiplier, leveler (with its reducer) and mid/side
// modifier on their terminal processes, and the node and output processes.
// Every signal is checked against a plain scalar reference written here from
// the formulas (the compressor's coefficients from the one-pole corner
// formula, the leveler's fold element by element, the mid/side coefficients
// from their cosine law), never against the modules' own kernels; and where
// the step fields of the band modules and the IIR filter module lie.
#include "Audio/Kernels/CAudioEnv.h"
#include "Audio/Modules/CModFilterIIR.h"
#include "Audio/Modules/CModLeveler.h"
#include "Audio/Modules/CModMSMod.h"
#include "Audio/Modules/CModMorvComp.h"
#include "Audio/Modules/CModMult.h"
#include "Audio/Terminals/CModNode.h"
#include "Audio/Terminals/CModOutput.h"
#include "Audio/Terminals/CNamedProcessEntry.h"
#include "Audio/Kernels/CZEPTAReducer.h"
#include "Audio/Kernels/ZEPTAArithmeticKernels.h"
#include "Audio/Kernels/ZEPTACompressorKernels.h"

#include "Audio/ParamTestSupport.h"
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace brm::c_band_modules_test {
namespace {

using test::noise;
using test::Rig;
using test::setStored;
using S = CZEPTAMorvCompState;

// Runs the modules as processes inside small rigs: feeders push buffers, processBlock runs the
// step, and recorders collect what comes out, which is then compared with a scalar loop or a
// table. Parameter values are written into bindings before the first block; a later change also
// marks its slot and the process. Where the sharing of buffers matters, the steps are driven by
// hand so that the output queue can be inspected before the recorder drains it. Counts of free
// descriptors, taken before and after, show which buffers and state records are still held.
constexpr double kPi = 3.141592653589793;

std::vector<double> constant(size_t n, double v) { return std::vector<double>(n, v); }

std::vector<double> absNoise(size_t n, uint32_t seed, double scale = 1.0) {
    std::vector<double> v = noise(n, seed);
    for (double& x : v)
        x = std::fabs(x) * scale;
    return v;
}

// The coefficient of a one-pole smoother with corner 1/τ Hz at rate sr.
double cornerCoefficient(double tau, double sr) {
    // A tau of 1/500 s is a 500 Hz corner and gives about 0.0687 at 44100 Hz. b is never below 1,
    // which keeps the root real.
    const double b = 2.0 - std::cos(2.0 * kPi / sr / tau);
    return 1.0 - b + std::sqrt(b * b - 1.0);
}

// The gain computer, sample by sample, from its description.
struct CompressorReference {
    // The tests fill these five by position in braces, so their order matters. Threshold, ratio
    // and range are linear, with ratio as the slope above the threshold (0.25 for 4:1); attack and
    // release are in seconds.
    double threshold, ratio, range, attack, release;
    bool inverse = false, rms = false;
    double sr = 44100.0;
    // The state that runs on from one step to the next. Changing the fields above between steps
    // keeps both values, as a parameter change in the module is expected to; a new object stands
    // for a restart.
    double gain = 1.0, meanSquare = 0.0;

    // One frame: optional RMS detection, optional inversion, the target gain, then one smoothing
    // step towards it. The coefficients are worked out anew on each call, so a change of attack,
    // release or sr acts from the next frame.
    double step(double x) {
        const double a = cornerCoefficient(attack, sr), r = cornerCoefficient(release, sr);
        const double rc = cornerCoefficient(1.0 / 500.0, sr);
        // Inversion takes the reciprocal of level and threshold alike, so quiet levels become the
        // ones above the threshold: with threshold 0.25, a level of 0.1 turns into 10 against 4
        // and gets (4 + 6 * 0.25) / 10 = 0.55.
        const double t = inverse ? 1.0 / threshold : threshold;
        if (rms) {
            meanSquare = meanSquare + (x * x - meanSquare) * rc;
            x = std::sqrt(meanSquare);
        }
        // A level under 1e-7 is replaced by 1e7 outright, since the reciprocal of silence would be
        // infinite.
        if (inverse)
            x = x < 0.0000001 ? 10000000.0 : 1.0 / x;
        if (x > t) {
            // A level of 1 over a threshold of 0.25 with ratio 0.25 has the target 0.4375. With a
            // ratio of exactly 1 the target is 1.
            double target = (t + (x - t) * ratio) / x;
            double c;
            // Up to ratio 1 the gain is pulled down and range limits it from below; above 1 it is
            // pushed up and range is the ceiling: ratio 2 at level 0.5 and threshold 0.25 gives
            // 1.5. Either way attack serves the move towards a stronger effect and release the
            // easing off.
            if (ratio <= 1.0) {
                target = std::max(1.0 / range, target);
                c = gain >= target ? a : r;
            } else {
                target = std::min(range, target);
                c = target >= gain ? a : r;
            }
            gain = gain + (target - gain) * c;
        } else {
            gain = gain + (1.0 - gain) * r;
        }
        return gain;
    }
};

// The tolerance is absolute for references up to 1 in size and relative above that. A failure
// leaves this function, not the test that called it.
void expectNearAll(const std::vector<double>& y, const std::vector<double>& ref, double tol, const char* what) {
    ASSERT_EQ(y.size(), ref.size()) << what;
    for (size_t k = 0; k < y.size(); ++k)
        ASSERT_NEAR(y[k], ref[k], tol * std::max(1.0, std::fabs(ref[k]))) << what << " " << k;
}

// --- Band compressor -------------------------------------------------------

struct CompRig {
    // Slots are numbered in the order of storeAll: threshold, ratio, range, attack, release,
    // inverse, rms. With bind off the process gets no bindings at all, which the test of missing
    // values needs.
    explicit CompRig(double rate = 44100.0, bool bind = true) : rig({{0, 0, 0}}, rate) {
        if (bind)
            for (uint32_t i = 0; i < 7; ++i)
                rig.proc.addBinding(i, false, &b[i]);
    }
    void store(uint32_t slot, double v) { setStored(b[slot].storage, 0, {v}); }
    // For changes between runs: besides storing the value it sets the slot's mask and then marks
    // the process, so the mask is in place when the mark is made. Before the first run, store
    // alone serves.
    void change(uint32_t slot, double v) {
        store(slot, v);
        rig.proc.paramSlots[static_cast<int32_t>(slot)].changeMask = 1;
        rig.proc.markParamsChanged();
    }
    void storeAll(double th, double ratio, double range, double at, double rel, double inv = 0.0, double rms = 0.0) {
        const double v[7] = {th, ratio, range, at, rel, inv, rms};
        for (uint32_t i = 0; i < 7; ++i)
            store(i, v[i]);
    }
    CModMorvCompModule* module() { return static_cast<CModMorvCompModule*>(rig.proc.elements[0]->module.get()); }
    const double* words() { return module()->state.samples(); }
    Rig<CModMorvComp> rig;
    CAudioProcessParamBinding b[7];
};

TEST(CModMorvComp, DocumentUnitsReachTheStateRecord) {
    // The expected coefficients are literals and not results of cornerCoefficient, so this test
    // stands apart from the helper that the other compressor tests share.
    struct Case {
        double rate, attack, release, rms;
    };
    // The coefficients of 10 ms, 150 ms and the 500 Hz RMS smoother.
    for (const Case& c :
         {Case{44100.0, 0.014146, 0.00094939, 0.068732}, Case{48000.0, 0.013004, 0.00087228, 0.063332}}) {
        SCOPED_TRACE(c.rate);
        CompRig r(c.rate);
        // −12 dB, "4:1", 30 dB, 10 ms, 150 ms as the converters store them.
        r.storeAll(std::pow(10.0, -12.0 / 20.0), 0.25, std::pow(10.0, 30.0 / 20.0), 0.01, 0.15);
        r.rig.run({{0, constant(8, 0.0)}});
        const double* w = r.words();
        EXPECT_EQ(w[S::kThreshold], std::pow(10.0, -12.0 / 20.0));
        EXPECT_EQ(w[S::kSlope], 0.25);
        EXPECT_EQ(w[S::kAttack], 0.01);
        EXPECT_EQ(w[S::kRelease], 0.15);
        EXPECT_NEAR(w[S::kMinGain], std::pow(10.0, -30.0 / 20.0), 1e-15);
        // The tolerances are half a unit in the last digit of the literals above, six decimals for
        // attack and RMS and eight for release.
        EXPECT_NEAR(w[S::kAttackCoeff], c.attack, 5e-7);
        EXPECT_NEAR(w[S::kReleaseCoeff], c.release, 5e-9);
        EXPECT_NEAR(w[S::kRmsCoeff], c.rms, 5e-7);
        EXPECT_EQ(r.module()->gainKernel, &ZEPTA_morvcomp);
        // Silence releases towards 1 from 1: the first step's gain is 1.
        EXPECT_EQ(r.rig.out(0), constant(8, 1.0));
    }
}

TEST(CModMorvComp, MissingAndUnusableValuesTakeSafeOnes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        bool bind;
        std::vector<double> stored; // empty: storages hold no values
        std::vector<double> words;  // threshold, slope, range, attack, release
    };
    // Values that are absent or not finite give way to fixed fallbacks, while finite ones out of
    // range are pulled to the nearest limit: a range of 0 becomes 1 and a time of 0 becomes 1e-5,
    // but a range of minus infinity becomes 30.
    const std::vector<Case> cases = {
        {"unbound", false, {}, {0.0, 1.0, 30.0, 0.01, 0.15}},
        {"no values", true, {}, {0.0, 1.0, 30.0, 0.01, 0.15}},
        {"not finite", true, {nan, inf, -inf, nan, inf}, {0.0, 1.0, 30.0, 0.01, 0.15}},
        {"out of range", true, {-0.5, -2.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 1e-5, 1e-5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompRig r(44100.0, c.bind);
        for (size_t i = 0; i < c.stored.size(); ++i)
            r.store(uint32_t(i), c.stored[i]);
        const std::vector<double> level = absNoise(64, 3, 2.0);
        r.rig.run({{0, level}});
        const double* w = r.words();
        // Reads the record's first five words by position, so it depends on threshold, slope,
        // range, attack and release being stored there in this order.
        for (int32_t i = 0; i < 5; ++i)
            EXPECT_EQ(w[i], c.words[size_t(i)]) << i;
        // The flag takes one byte of its word, so it is copied out instead of read as a double.
        // Starting at 1 makes sure that the 0 comes from the record.
        uint8_t downward = 1;
        std::memcpy(&downward, &w[S::kDownward], 1);
        EXPECT_EQ(downward, 0);
        for (int32_t i = 0; i < S::kWords; ++i)
            EXPECT_TRUE(std::isfinite(w[i])) << i;
        for (double g : r.rig.out(0))
            ASSERT_TRUE(std::isfinite(g));
    }
}

TEST(CModMorvComp, ValueChangesCarryTheGainAndAFullUpdateRestartsIt) {
    CompRig r;
    r.storeAll(0.25, 0.25, 30.0, 0.002, 0.05);
    const std::vector<double> level = absNoise(1536, 4, 1.5);
    CompressorReference ref{0.25, 0.25, 30.0, 0.002, 0.05};
    std::vector<double> expected;
    for (size_t k = 0; k < 512; ++k)
        expected.push_back(ref.step(level[k]));
    r.rig.run({{0, std::vector<double>(level.begin(), level.begin() + 512)}});
    // A threshold change, in place: the gain goes on from where it was.
    r.change(0, 0.5);
    ref.threshold = 0.5;
    for (size_t k = 512; k < 1024; ++k)
        expected.push_back(ref.step(level[k]));
    r.rig.run({{0, std::vector<double>(level.begin() + 512, level.begin() + 1024)}});
    expectNearAll(r.rig.out(0), expected, 1e-12, "change");
    EXPECT_LT(std::fabs(r.rig.out(0)[512] - r.rig.out(0)[511]), 0.05);
    // A rate change is a configuration change: a new start at gain 1.
    r.rig.out(0).clear();
    r.rig.in->setLayout(48000.0, {{0, 0, 0}});
    // The stored threshold of 0.5 outlives the rate change, while the gain begins again at 1 and
    // the coefficients follow the new rate.
    CompressorReference fresh{0.5, 0.25, 30.0, 0.002, 0.05};
    fresh.sr = 48000.0;
    expected.clear();
    for (size_t k = 1024; k < 1536; ++k)
        expected.push_back(fresh.step(level[k]));
    r.rig.run({{0, std::vector<double>(level.begin() + 1024, level.end())}});
    expectNearAll(r.rig.out(0), expected, 1e-12, "restart");
}

// A configuration change of the process that leaves channel 0's rate, input
// and latency as they were keeps that module's preparation, yet the module
// still gets its full update, and the full update starts its gain over at 1.
// Leaving that update out for a kept module would carry the old gain on.
TEST(CModMorvComp, AConfigurationChangeRestartsAModuleWhosePreparationWasKept) {
    struct Case {
        const char* what;
        std::vector<test::Feeder::Channel> layout;
    };
    // A layout entry is channel, group, latency. Channel 0 reads {0, 0, 0} in every case, so what
    // changes lies around it and not in it.
    const std::vector<Case> cases = {
        {"group of channel 1 changes", {{0, 0, 0}, {1, 3, 0}}},
        {"channel 2 is added", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
        {"channel 1 goes", {{0, 0, 0}}},
    };
    const std::vector<double> level = absNoise(1024, 7, 1.5);
    const std::vector<double> first(level.begin(), level.begin() + 512), second(level.begin() + 512, level.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig<CModMorvComp> rig({{0, 0, 0}, {1, 0, 0}});
        CAudioProcessParamBinding b[7];
        const double v[7] = {0.25, 0.25, 30.0, 0.002, 0.05, 0.0, 0.0};
        for (uint32_t i = 0; i < 7; ++i) {
            rig.proc.addBinding(i, false, &b[i]);
            setStored(b[i].storage, 0, {v[i]});
        }
        rig.run({{0, first}, {1, first}});
        ASSERT_EQ(rig.proc.elements.count(), 2);
        const CAudioModule* kept = rig.proc.elements[0]->module.get();
        // Runs through the first block with its results dropped, to bring its gain to where the
        // module's stands before the change.
        CompressorReference carried{0.25, 0.25, 30.0, 0.002, 0.05};
        for (double x : first)
            carried.step(x);
        CompressorReference fresh{0.25, 0.25, 30.0, 0.002, 0.05};
        std::vector<double> restarted, continued;
        for (double x : second) {
            restarted.push_back(fresh.step(x));
            continued.push_back(carried.step(x));
        }
        // The two references part clearly, so the check below tells them apart.
        ASSERT_GT(std::fabs(restarted[0] - continued[0]), 0.1);

        rig.out(0).clear();
        rig.in->setLayout(44100.0, c.layout);
        std::vector<std::pair<uint32_t, std::vector<double>>> blocks;
        for (const test::Feeder::Channel& ch : c.layout)
            blocks.push_back({ch.channel, second});
        rig.run(blocks);
        ASSERT_GE(rig.proc.elements.count(), 1);
        EXPECT_EQ(rig.proc.elements[0]->module.get(), kept);
        EXPECT_EQ(kept->sampleRate, 44100.0);
        expectNearAll(rig.out(0), restarted, 1e-12, "restart");
    }
}

TEST(CModMorvComp, SwitchingRmsAndInverseKeepsTheGainPath) {
    struct Case {
        uint32_t slot;
        bool rms, inverse;
    };
    for (const Case& c : {Case{6, true, false}, Case{5, false, true}}) {
        SCOPED_TRACE(c.slot);
        CompRig r;
        r.storeAll(0.25, 0.25, 10.0, 0.001, 0.02);
        const std::vector<double> level = absNoise(1024, 5, 1.5);
        CompressorReference ref{0.25, 0.25, 10.0, 0.001, 0.02};
        std::vector<double> expected;
        for (size_t k = 0; k < 512; ++k)
            expected.push_back(ref.step(level[k]));
        r.rig.run({{0, std::vector<double>(level.begin(), level.begin() + 512)}});
        r.change(c.slot, 1.0);
        // The reference keeps its gain across the switch, and its mean square starts from 0 at
        // that point because it moves only while rms is set. Agreement to 1e-12 requires the same
        // of the module.
        ref.rms = c.rms;
        ref.inverse = c.inverse;
        for (size_t k = 512; k < 1024; ++k)
            expected.push_back(ref.step(level[k]));
        r.rig.run({{0, std::vector<double>(level.begin() + 512, level.end())}});
        EXPECT_EQ(r.module()->gainKernel, c.rms ? &ZEPTA_morvcomprms : &ZEPTA_morvcomp);
        expectNearAll(r.rig.out(0), expected, 1e-12, "switch");
    }
}

TEST(CModMorvComp, EveryChannelHasItsOwnStateAndTheDestructorReleasesIt) {
    CZEPTAContext* context;
    int32_t freeBefore;
    {
        Rig<CModMorvComp> rig({{0, 0, 0}, {1, 1, 0}});
        context = &rig.context;
        // Taken before the first run, when no module holds a state record yet. After the run the
        // audio buffers are back, so the two missing descriptors are the two records.
        freeBefore = test::freeDescriptorCount(rig.context);
        const std::vector<double> a = absNoise(64, 6, 2.0), b = constant(64, 0.0);
        rig.run({{0, a}, {1, b}});
        // Threshold 0 with ratio 1: any level above 0 pulls towards 1 (the
        // target), so both stay at 1; the two records are distinct.
        auto* m0 = static_cast<CModMorvCompModule*>(rig.proc.elements[0]->module.get());
        auto* m1 = static_cast<CModMorvCompModule*>(rig.proc.elements[1]->module.get());
        EXPECT_NE(m0->state.ref(), m1->state.ref());
        EXPECT_EQ(test::freeDescriptorCount(rig.context), freeBefore - 2);
        rig.proc.unlinkAll();
        rig.proc.elements.deleteAll();
        EXPECT_EQ(test::freeDescriptorCount(rig.context), freeBefore);
    }
    (void)context;
}

// --- Multiplier ----------------------------------------------------------------

struct MultRig {
    // An empty second layout leaves port 1 without a feeder, which is the unlinked case.
    MultRig(std::vector<test::Feeder::Channel> layout, std::vector<test::Feeder::Channel> second) : rig(layout) {
        if (!second.empty()) {
            port1 = std::make_unique<test::Feeder>(rig.proc, 1);
            port1->setLayout(44100.0, second);
        }
    }
    // The feeder is attached to the process inside rig, so it has to go first. Member order would
    // see to that as well; the reset states it.
    ~MultRig() { port1.reset(); }
    Rig<CModMult> rig;
    std::unique_ptr<test::Feeder> port1;
};

class CModMultTest : public test::ParamTree {
protected:
    void SetUp() override {
        ParamTree::SetUp();
        registerTag("test:modMult", &createObjectOf<CModMultDef>);
    }
};

TEST_F(CModMultTest, MultipliesOrDividesByTheMatchingChannel) {
    for (const char* division : {"", "false", "true"}) {
        SCOPED_TRACE(division);
        CObject* def = add(root, (std::string("m") + division).c_str(), "test:modMult");
        if (*division) {
            ASSERT_EQ(test::takeLines(def->setAttr(CString("is-division"), CString(division), false)),
                      std::vector<std::string>{});
        }
        MultRig m({{0, 0, 0}}, {{0, 0, 0}});
        m.rig.proc.setDefinition(static_cast<CAudioProcessDefBase*>(def));
        std::vector<double> x = noise(64, 7);
        std::vector<double> g = constant(64, 0.5);
        // The division has no special case for a zero gain, so frame 10 comes out infinite or NaN
        // in that mode and as 0 in the other.
        g[10] = 0.0;
        // rig.run pushes port 0 and processes the step, so port 1 has to hold its block by then.
        m.port1->push(0, g);
        m.rig.run({{0, x}});
        const std::vector<double>& y = m.rig.out(0);
        ASSERT_EQ(y.size(), 64u);
        const bool divide = std::string(division) == "true";
        for (size_t k = 0; k < 64; ++k) {
            if (divide && k == 10)
                EXPECT_FALSE(std::isfinite(y[k]));
            else
                ASSERT_EQ(y[k], divide ? x[k] / g[k] : x[k] * g[k]) << k;
        }
    }
}

TEST_F(CModMultTest, UnmatchedChannelsPassTheirInputOrFallBackToTheGroup) {
    // Port 1 unlinked: the input buffer itself.
    {
        MultRig m({{0, 0, 0}}, {});
        const std::vector<double> x = noise(32, 8);
        // Driven by hand instead of through rig.run, to compare the queued buffer with the pushed
        // one before the recorder takes it.
        const CZEPTABufferRef in = m.rig.in->push(0, x);
        m.rig.proc.processBlock();
        EXPECT_EQ(m.rig.proc.linkQueue(0)->slot(0)->read->buffer, in);
        m.rig.rec[0]->processBlock();
        EXPECT_EQ(m.rig.out(0), x);
    }
    // Port 1 holds channels 2 and 3 of group 0 and channel 1 of group 5:
    // channel 0 (group 0) takes the last of its group, channel 1 (group 1)
    // finds none and passes.
    MultRig m({{0, 0, 0}, {1, 1, 0}}, {{2, 0, 0}, {3, 0, 0}, {1, 5, 0}});
    const std::vector<double> x = noise(32, 9);
    // The three constants tell which channel was used: 3.0 is the last of group 0. Port 1 does
    // have a channel 1, but in group 5, so an equal channel number in another group does not count
    // as a match.
    m.port1->push(2, constant(32, 2.0));
    m.port1->push(3, constant(32, 3.0));
    m.port1->push(1, constant(32, 5.0));
    m.rig.run({{0, x}, {1, x}});
    for (size_t k = 0; k < 32; ++k) {
        ASSERT_EQ(m.rig.out(0)[k], x[k] * 3.0);
        ASSERT_EQ(m.rig.out(1)[k], x[k]);
    }
}

// --- Reducer and leveler -----------------------------------------------------------

// Kernel descriptors that log each op (name and operand indices) and run the
// real kernel.
std::vector<std::string> g_ops;
// N counts the output as well as the inputs, so N = 5 is the four-input kernel and is logged as
// "4". Operand 0 is the output: "2 9 8 5" stands for buffers 8 and 5 folded into 9. The log is a
// global because a kernel is a plain function pointer and can carry no state.
template <void (*F)(CZEPTAOp*), int N>
void logged(CZEPTAOp* op) {
    std::string s = N == 5 ? "4" : N == 4 ? "3" : "2";
    for (int i = 0; i < N; ++i)
        s += " " + std::to_string(op->buffer[i]);
    g_ops.push_back(s);
    F(op);
}
const CZEPTAKernelDescriptor kSpy4 = {&logged<zepta::max4, 5>, 5, 1, "spy4"};
const CZEPTAKernelDescriptor kSpy3 = {&logged<zepta::max3, 4>, 4, 1, "spy3"};
const CZEPTAKernelDescriptor kSpy2 = {&logged<zepta::max2, 3>, 3, 1, "spy2"};

TEST(CZEPTAReducer, FoldsFiveAndSevenInputsInTheDocumentedSequence) {
    struct Case {
        int32_t n;
        std::vector<std::string> ops; // with x0.. as input indices, T/R temporaries
    };
    // Five inputs leave one over after the first four-input op and need a two-input one; seven
    // leave three, which together with the temporary fill a second four-input op.
    for (int32_t n : {5, 7}) {
        SCOPED_TRACE(n);
        CZEPTAContext context;
        std::vector<CZEPTABufferRef> x;
        std::vector<std::vector<double>> values;
        for (int32_t i = 0; i < n; ++i) {
            values.push_back(noise(16, uint32_t(100 + i)));
            x.push_back(context.acquireBuffer(16 * 8));
            std::memcpy(context.samples(x.back()), values.back().data(), 16 * 8);
        }
        const int32_t freeBefore = test::freeDescriptorCount(context);
        CZEPTAReducer r;
        r.bind(&context, CZEPTAReducer::Kind::kMaximum);
        // The logging kernels go in after bind and compute the same maximum, so the result can
        // still be checked by value.
        r.kernel4 = &kSpy4;
        r.kernel3 = &kSpy3;
        r.kernel2 = &kSpy2;
        g_ops.clear();
        r.begin(16);
        for (CZEPTABufferRef b : x)
            r.add(b);
        const CZEPTABufferRef result = r.finish();
        auto id = [](CZEPTABufferRef b) { return std::to_string(zeptaBufferIndex(b)); };
        ASSERT_GE(g_ops.size(), 1u);
        // The first temporary is operand 0 of the first op.
        const std::string t = g_ops[0].substr(2, g_ops[0].find(' ', 2) - 2);
        std::vector<std::string> want = {"4 " + t + " " + id(x[0]) + " " + id(x[1]) + " " + id(x[2]) + " " + id(x[3])};
        if (n == 5) {
            want.push_back("2 " + id(result) + " " + t + " " + id(x[4]));
        } else {
            want.push_back("4 " + id(result) + " " + t + " " + id(x[4]) + " " + id(x[5]) + " " + id(x[6]));
        }
        EXPECT_EQ(g_ops, want);
        // Only the result is still held beyond the inputs.
        EXPECT_EQ(test::freeDescriptorCount(context), freeBefore - 1);
        for (int32_t k = 0; k < 16; ++k) {
            double m = values[0][size_t(k)];
            for (int32_t i = 1; i < n; ++i)
                m = std::max(m, values[size_t(i)][size_t(k)]);
            ASSERT_EQ(context.samples(result)[k], m);
        }
        // finish hands its buffer to the caller, so the test gives it back along with the inputs
        // it acquired.
        context.releaseBuffer(result);
        for (CZEPTABufferRef b : x)
            context.releaseBuffer(b);
    }
}

struct LevelerRig {
    // The module has to see the channels together, hence the whole terminal. The crossfade length
    // is not zero, so that finding no crossfade says something about the leveler and not about the
    // setting.
    LevelerRig(int32_t n, bool smooth = false) : rig(layout(n)) {
        rig.proc.isTerminalWhole = true;
        rig.proc.isSmoothUpdate = smooth;
        rig.proc.crossfadeSeconds = 0.015;
        for (uint32_t i = 0; i < 3; ++i)
            rig.proc.addBinding(i, false, &b[i]);
    }
    static std::vector<test::Feeder::Channel> layout(int32_t n) {
        std::vector<test::Feeder::Channel> l;
        for (int32_t i = 0; i < n; ++i)
            l.push_back({uint32_t(i), 0, 0});
        return l;
    }
    void change(uint32_t slot, double v) {
        setStored(b[slot].storage, 0, {v});
        rig.proc.paramSlots[static_cast<int32_t>(slot)].changeMask = 1;
        rig.proc.markParamsChanged();
    }
    Rig<CModLeveler> rig;
    CAudioProcessParamBinding b[3];
};

TEST(CModLeveler, MatchesAnElementWiseReference) {
    constexpr size_t kFrames = 24;
    // Channel counts up to 9 take the reducers through folds of several shapes, from a single
    // input to more than two four-input ops can hold.
    for (int32_t n = 1; n <= 9; ++n) {
        std::vector<std::vector<double>> x;
        for (int32_t i = 0; i < n; ++i)
            x.push_back(absNoise(kFrames, uint32_t(200 + i)));
        for (double linking : {0.0, 0.5, 1.0}) {
            for (double mix : {0.0, 0.25, 1.0}) {
                for (double mode : {0.0, 1.0}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "n " << n << " linking " << linking << " mix " << mix << " mode " << mode);
                    LevelerRig l(n);
                    setStored(l.b[0].storage, 0, {mode});
                    setStored(l.b[1].storage, 0, {mix});
                    setStored(l.b[2].storage, 0, {linking});
                    std::vector<std::pair<uint32_t, std::vector<double>>> blocks;
                    std::vector<CZEPTABufferRef> refs;
                    for (int32_t i = 0; i < n; ++i)
                        refs.push_back(l.rig.in->push(uint32_t(i), x[size_t(i)]));
                    l.rig.proc.processBlock();
                    // Without linking the levels are passed on by reference, so the outputs are
                    // the pushed buffers themselves. This has to be looked at before the recorder
                    // drains the queue.
                    if (linking == 0.0) {
                        for (int32_t i = 0; i < n; ++i)
                            EXPECT_EQ(l.rig.proc.linkQueue(0)->slot(uint32_t(i))->read->buffer, refs[size_t(i)]);
                    }
                    l.rig.rec[0]->processBlock();
                    // Under full linking the channels would be equal, so one output replaces them.
                    const int32_t outputs = linking == 1.0 ? 1 : n;
                    EXPECT_EQ(l.rig.proc.outputCount, outputs);
                    for (int32_t i = 0; i < outputs; ++i) {
                        const std::vector<double>& y = l.rig.out(uint32_t(i));
                        ASSERT_EQ(y.size(), kFrames) << i;
                        for (size_t k = 0; k < kFrames; ++k) {
                            long double e = x[0][k], sum = 0.0L;
                            for (int32_t j = 0; j < n; ++j) {
                                const double v = x[size_t(j)][k];
                                e = mode != 0.0 ? std::min<long double>(e, v) : std::max<long double>(e, v);
                                sum += v;
                            }
                            const long double mean = sum / n;
                            // Mix moves from the extreme to the mean, then linking moves the
                            // channel's own level towards that. Levels 1 and 3 in maximum mode
                            // with mix 0.25 and linking 0.5: linked is 3 + (2 - 3) * 0.25 = 2.75,
                            // and the outputs are 1.875 and 2.875.
                            const long double linked = e + (mean - e) * mix;
                            const long double out = linked + (x[size_t(i)][k] - linked) * (1.0L - linking);
                            ASSERT_NEAR(y[k], static_cast<double>(out), 1e-15) << i << " " << k;
                        }
                    }
                }
            }
        }
    }
}

TEST(CModLeveler, RoundsModeAndSwitchesToFullLinkingWithoutCrossfade) {
    // The mode is rounded to the nearest whole number: 0.49 is still the maximum, 0.5 already the
    // minimum. The mix has no stored value here and counts as 0.
    for (double mode : {0.49, 0.5}) {
        LevelerRig l(2);
        setStored(l.b[0].storage, 0, {mode});
        setStored(l.b[2].storage, 0, {1.0});
        l.rig.run({{0, {1.0, 3.0}}, {1, {2.0, 0.5}}});
        EXPECT_EQ(l.rig.out(0), mode < 0.5 ? std::vector<double>({2.0, 3.0}) : std::vector<double>({1.0, 0.5}));
    }
    LevelerRig l(2, true);
    setStored(l.b[2].storage, 0, {0.999});
    const std::vector<double> a = absNoise(64, 20), b = absNoise(64, 21);
    l.rig.run({{0, a}, {1, b}});
    EXPECT_EQ(l.rig.proc.outputCount, 2);
    l.change(2, 1.0);
    l.rig.out(0).clear();
    l.rig.run({{0, a}, {1, b}});
    EXPECT_EQ(l.rig.proc.outputCount, 1);
    // Smooth update is on and a crossfade length is set, yet a change in the number of outputs has
    // to be made without a fade.
    EXPECT_TRUE(l.rig.proc.crossfades.isEmpty());
    EXPECT_EQ(l.rig.proc.elements[0]->crossfading, 0);
    // The maximum at once, from the first frame of the step.
    for (size_t k = 0; k < 64; ++k)
        ASSERT_EQ(l.rig.out(0)[k], std::max(a[k], b[k])) << k;
    // Out of full linking is a layout change as well.
    l.change(2, 0.5);
    l.rig.run({{0, a}, {1, b}});
    EXPECT_EQ(l.rig.proc.outputCount, 2);
    EXPECT_EQ(l.rig.proc.crossfades.count(), 0);
}

// --- Mid/side modifier ------------------------------------------------------------

struct MSRig {
    explicit MSRig(int32_t n = 2) : rig(LevelerRig::layout(n)) {
        // As the tests below use them, the slots are 0 mode, 1 mid gain, 2 mid inversion, 3 mid
        // mute, 4 side gain, 5 side inversion, 7 mix, 8 pan and 9 swap.
        rig.proc.isTerminalWhole = true;
        for (uint32_t i = 0; i < 10; ++i)
            rig.proc.addBinding(i, false, &b[i]);
        // The document's defaults.
        const double defaults[10] = {2.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.5, 0.0, 0.0};
        for (uint32_t i = 0; i < 10; ++i)
            setStored(b[i].storage, 0, {defaults[i]});
    }
    void store(uint32_t slot, double v) { setStored(b[slot].storage, 0, {v}); }
    CModMSModModule* module() { return static_cast<CModMSModModule*>(rig.proc.elements[0]->module.get()); }
    Rig<CModMSMod> rig;
    CAudioProcessParamBinding b[10];
};

TEST(CModMSMod, DefaultsAndSwapShareTheInputBuffers) {
    for (double swap : {0.0, 1.0}) {
        MSRig m;
        m.store(9, swap);
        const std::vector<double> a = noise(32, 30), b = noise(32, 31);
        const CZEPTABufferRef ra = m.rig.in->push(0, a), rb = m.rig.in->push(1, b);
        m.rig.proc.processBlock();
        // With neutral settings the module reports itself inactive, and a swap exchanges the two
        // buffer references without touching samples.
        EXPECT_EQ(m.module()->active, 0);
        EXPECT_EQ(m.rig.proc.linkQueue(0)->slot(0)->read->buffer, swap ? rb : ra);
        EXPECT_EQ(m.rig.proc.linkQueue(0)->slot(1)->read->buffer, swap ? ra : rb);
        m.rig.rec[0]->processBlock();
    }
}

TEST(CModMSMod, MixModesAndPanFollowTheirFormulas) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, double>> values;
        double mid, side;
        int mode; // 0 encode, 1 decode, 2 inline
    };
    // The mix values fit side = 1 - cos(pi * mix) and mid = (1 + cos(pi * mix)) * (0.5 + mix): mix
    // 0.25 gives 0.2929 and 1.7071 * 0.75 = 1.2803. Modes -1 and 3 are taken as inline, not
    // clamped to the nearest end, while 1.4 rounds to 1. A mute or inversion of 0.5 counts as on.
    const std::vector<Case> cases = {
        {"mix 25", {{7, 0.25}}, 1.2803300858899105, 0.2928932188134524, 2},
        {"mix 75", {{7, 0.75}}, 0.3661165235168157, 1.7071067811865475, 2},
        {"mix 0", {{7, 0.0}}, 1.0, 0.0, 2},
        {"mode -1", {{0, -1.0}, {7, 0.25}}, 1.2803300858899105, 0.2928932188134524, 2},
        {"mode 3", {{0, 3.0}, {7, 0.25}}, 1.2803300858899105, 0.2928932188134524, 2},
        {"encode", {{0, 0.0}}, 1.0, 1.0, 0},
        {"decode", {{0, 1.4}}, 1.0, 1.0, 1},
        {"mid muted at 0.5, side inverted", {{3, 0.5}, {1, 3.0}, {5, 0.5}, {4, 2.0}}, 0.0, -2.0, 2},
        {"mid +6 dB inverted", {{1, std::pow(10.0, 6.0 / 20.0)}, {2, 1.0}}, -std::pow(10.0, 6.0 / 20.0), 1.0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MSRig m;
        for (const auto& [slot, v] : c.values)
            m.store(slot, v);
        const std::vector<double> a = noise(32, 32), b = noise(32, 33);
        m.rig.run({{0, a}, {1, b}});
        EXPECT_NEAR(m.module()->midCoefficient, c.mid, 4e-16);
        EXPECT_NEAR(m.module()->sideCoefficient, c.side, 4e-16);
        for (size_t k = 0; k < 32; ++k) {
            // Half the difference. Adding it to b gives half the sum, so inline mode encodes,
            // scales and decodes in one go: a = 3 and b = 1 give s = 1 and a mid of 2, and unit
            // coefficients return 3 and 1.
            const double s = (b[k] - a[k]) * -0.5;
            double y0, y1;
            if (c.mode == 0) {
                y0 = (a[k] + b[k]) / 2 * c.mid;
                y1 = (a[k] - b[k]) / 2 * c.side;
            } else if (c.mode == 1) {
                y0 = a[k] * c.mid + b[k] * c.side;
                y1 = a[k] * c.mid - b[k] * c.side;
            } else {
                const double mm = (b[k] + s) * c.mid;
                y0 = mm + s * c.side;
                y1 = mm - s * c.side;
            }
            ASSERT_NEAR(m.rig.out(0)[k], y0, 1e-15) << k;
            ASSERT_NEAR(m.rig.out(1)[k], y1, 1e-15) << k;
        }
    }
}

TEST(CModMSMod, PanScalesOneSide) {
    struct Case {
        double pan, gain0, gain1;
    };
    // A positive pan lowers channel 0 and a negative one channel 1, leaving the other at 1. A pan
    // as small as 0.00009 counts as centre. The comparison is exact, so 0.5000000000000001 carries
    // the rounding of the module's arithmetic and cannot be shortened to 0.5.
    for (const Case& c : {Case{0.5, 0.5000000000000001, 1.0}, Case{-1.0, 1.0, 0.0}, Case{0.00009, 1.0, 1.0}}) {
        SCOPED_TRACE(c.pan);
        MSRig m;
        m.store(8, c.pan);
        const std::vector<double> a = noise(32, 34), b = noise(32, 35);
        m.rig.run({{0, a}, {1, b}});
        for (size_t k = 0; k < 32; ++k) {
            ASSERT_EQ(m.rig.out(0)[k], a[k] * c.gain0) << k;
            ASSERT_EQ(m.rig.out(1)[k], b[k] * c.gain1) << k;
        }
    }
}

TEST(CModMSMod, OneInputIsScaledByTheMidCoefficientAndThreeGiveTwoOutputs) {
    for (double gain : {1.0, std::pow(10.0, -6.0 / 20.0)}) {
        MSRig m(1);
        m.store(1, gain);
        const std::vector<double> a = noise(16, 36);
        const CZEPTABufferRef ra = m.rig.in->push(0, a);
        m.rig.proc.processBlock();
        // Unit gain passes the buffer on by reference; another gain needs a buffer of its own.
        EXPECT_EQ(m.rig.proc.linkQueue(0)->slot(0)->read->buffer == ra, gain == 1.0);
        m.rig.rec[0]->processBlock();
        for (size_t k = 0; k < 16; ++k)
            ASSERT_EQ(m.rig.out(0)[k], gain == 1.0 ? a[k] : a[k] * gain);
    }
    MSRig m(3);
    // Mix 0 has mid 1 and side 0, which leaves half the sum of the first two inputs. The third
    // input takes no part and gets no output.
    m.store(7, 0.0);
    const std::vector<double> a = noise(16, 37), b = noise(16, 38), c = noise(16, 39);
    m.rig.run({{0, a}, {1, b}, {2, c}});
    EXPECT_EQ(m.rig.proc.outputCount, 2);
    EXPECT_TRUE(m.rig.out(2).empty());
    for (size_t k = 0; k < 16; ++k)
        ASSERT_NEAR(m.rig.out(0)[k], (a[k] + b[k]) / 2, 1e-15);
}

TEST(CModMSMod, ModulesWithoutInputQueueNothing) {
    MSRig m;
    LevelerRig l(2);
    setStored(l.b[2].storage, 0, {0.5});
    // An ordinary step comes first, so that the modules exist and are prepared before their fields
    // are set by hand.
    m.rig.run({{0, constant(8, 1.0)}, {1, constant(8, 2.0)}});
    l.rig.run({{0, constant(8, 1.0)}, {1, constant(8, 2.0)}});
    for (CAudioModule* module : {static_cast<CAudioModule*>(m.module()), l.rig.proc.elements[0]->module.get()}) {
        CZEPTAContext& context = *module->kernel;
        const int32_t freeBefore = test::freeDescriptorCount(context);
        // Sets up a step of eight frames without inputs and clears the output slot, so a buffer
        // queued by buildOps would show there or in the descriptor count.
        module->inputCount = 0;
        module->stepLength = 8;
        module->channels[0].buffer = kZEPTANoBuffer;
        if (module == m.module())
            m.module()->buildOps();
        else
            static_cast<CModLevelerModule*>(module)->buildOps();
        EXPECT_EQ(module->channels[0].buffer, kZEPTANoBuffer);
        EXPECT_EQ(test::freeDescriptorCount(context), freeBefore);
    }
}

// --- Node, output and the named entry ------------------------------------------------

TEST(CModNode, ForwardsEveryChannelOnEveryLinkByReference) {
    CZEPTAContext context;
    CModNode node;
    node.setKernel(&context);
    std::vector<std::unique_ptr<test::RecorderProcess>> rec;
    for (int i = 0; i < 3; ++i) {
        rec.push_back(std::make_unique<test::RecorderProcess>(&context));
        node.addLink(rec.back().get(), 0, 0);
    }
    {
        test::Feeder in(node);
        in.setLayout(44100.0, {{0, 1, 7}, {5, 2, 7}});
        const std::vector<double> a = noise(32, 40), b = noise(32, 41);
        const CZEPTABufferRef ra = in.push(0, a);
        in.push(5, b);
        // Taken after both pushes: forwarding neither acquires nor frees a buffer, so the count
        // stays put until the last of the three recorders has read its queue.
        const int32_t freeBefore = test::freeDescriptorCount(context);
        node.processBlock();
        ASSERT_EQ(node.channelCount(), 2);
        EXPECT_EQ(node.channels()[0].channel, 0u);
        EXPECT_EQ(node.channels()[0].group, 1u);
        EXPECT_EQ(node.channels()[0].latency, 7u);
        EXPECT_EQ(node.channels()[1].channel, 5u);
        EXPECT_EQ(node.channels()[1].group, 2u);
        EXPECT_EQ(node.channels()[1].latency, 7u);
        // The node's own reference went with its input; one per link came.
        EXPECT_EQ(context.descriptor(zeptaBufferIndex(ra)).refCount, 3u);
        EXPECT_EQ(test::freeDescriptorCount(context), freeBefore);
        for (auto& r : rec) {
            r->processBlock();
            EXPECT_EQ((r->record[{0u, 0u}]), a);
            EXPECT_EQ((r->record[{0u, 5u}]), b);
        }
        EXPECT_EQ(test::freeDescriptorCount(context), freeBefore + 2);
        EXPECT_DOUBLE_EQ(node.time(), 32.0 / 44100.0);
    }
    node.unlinkAll();
    // Without links the input is consumed and nothing is kept.
    CModNode lone;
    lone.setKernel(&context);
    test::Feeder in(lone);
    in.setLayout(44100.0, {{0, 0, 0}});
    const int32_t freeBefore = test::freeDescriptorCount(context);
    in.push(0, noise(16, 42));
    lone.processBlock();
    EXPECT_EQ(test::freeDescriptorCount(context), freeBefore);
}

TEST(CModOutput, ReportsTheLatencyAtAConfigurationChange) {
    CZEPTAContext context;
    CAudioEnv* env = new CAudioEnv();
    CModOutput out;
    out.setKernel(&context);
    out.setEnvironment(env);
    test::Feeder in(out);
    for (uint32_t latency : {0u, 502u}) {
        // Channel 1 has half the latency, 251 against 502 in the second round, so a report taken
        // from the smaller one would fail.
        in.setLayout(44100.0, {{0, 0, latency}, {1, 0, latency / 2}});
        in.push(0, noise(16, 43));
        in.push(1, noise(16, 44));
        // The latency has to be reported as soon as scheduleBlock returns, before commitBlock is
        // called for the step.
        ASSERT_TRUE(out.scheduleBlock());
        EXPECT_EQ(env->latency(), latency);
        out.commitBlock();
    }
    env->release();
}

// A piece handed to the host: the served channels (below hostChannelCount)
// get the queued samples narrowed to the host's type at the piece's offset,
// the rest of the piece is zeroed, and nothing outside the piece or beyond
// the served channels is written.
TEST(CModOutput, RenderPieceWritesTheServedChannelsWithinThePiece) {
    CZEPTAContext context;
    CAudioEnv* env = new CAudioEnv();
    CModOutput out;
    out.setKernel(&context);
    out.setEnvironment(env);
    out.hostChannelCount = 2;
    {
        test::Feeder in(out);
        in.setLayout(44100.0, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
        const std::vector<double> a = noise(16, 45), b = noise(16, 46);
        in.push(0, a);
        in.push(1, b);
        in.push(2, noise(16, 47));
        constexpr float kUntouched = 7.0f;
        std::vector<std::vector<float>> host(3, std::vector<float>(32, kUntouched));
        float* outputs[3] = {host[0].data(), host[1].data(), host[2].data()};
        // A piece of 24 frames at offset 4 covers frames 4 to 27. The 16 queued frames fill 4 to
        // 19, zeros follow up to 27, and frames 0 to 3 and 28 to 31 keep the 7.0.
        out.renderPiece(outputs, 24, 4);
        for (int ch = 0; ch < 2; ++ch) {
            const std::vector<double>& sent = ch == 0 ? a : b;
            for (int j = 0; j < 32; ++j) {
                const float want = j < 4 || j >= 28 ? kUntouched : j < 20 ? static_cast<float>(sent[j - 4]) : 0.0f;
                EXPECT_EQ(host[ch][j], want) << "channel " << ch << " frame " << j;
            }
        }
        EXPECT_EQ(host[2], std::vector<float>(32, kUntouched));
        // Time advances by the 16 frames of the step, not by the 24 of the piece.
        EXPECT_DOUBLE_EQ(out.time(), 16.0 / 44100.0);
    }
    env->release();
}

// Doubles go out unchanged; a null channel array or a null list takes
// nothing while the steps still run, and a piece no step reaches is silence.
TEST(CModOutput, RenderPieceSkipsMissingArraysAndSilencesAPieceWithoutSteps) {
    CZEPTAContext context;
    CModOutput out;
    out.setKernel(&context);
    out.hostChannelCount = 2;
    {
        test::Feeder in(out);
        in.setLayout(48000.0, {{0, 0, 0}, {1, 0, 0}});
        const std::vector<double> b = noise(8, 48);
        in.push(0, noise(8, 49));
        in.push(1, b);
        std::vector<double> host(8, 3.0);
        // Channel 0 has no array, which must not keep channel 1 from being written.
        double* outputs[2] = {nullptr, host.data()};
        out.renderPiece(outputs, 8, 0);
        EXPECT_EQ(host, b);
        in.push(0, noise(8, 50));
        in.push(1, noise(8, 51));
        out.renderPiece(static_cast<double**>(nullptr), 8, 0);
        EXPECT_DOUBLE_EQ(out.time(), 16.0 / 48000.0);
        std::fill(host.begin(), host.end(), 3.0);
        // Nothing is queued now: the piece is filled with zeros and time stays at two steps of 8
        // frames.
        out.renderPiece(outputs, 8, 0);
        EXPECT_EQ(host, std::vector<double>(8, 0.0));
        EXPECT_DOUBLE_EQ(out.time(), 16.0 / 48000.0);
    }
}

TEST(CNamedProcessEntry, DeletesItsProcess) {
    CZEPTAContext context;
    auto* entry = new CNamedProcessEntry(CString("plugin.modMain.modUpsampler.modFilter1"));
    auto* proc = new CModMorvComp;
    proc->setKernel(&context);
    // From here the entry owns the process, and the process in turn is given the address of the
    // entry's name. Deleting the entry is therefore enough to clean up both.
    entry->process = proc;
    proc->setName(&entry->name);
    EXPECT_EQ(entry->name, CString("plugin.modMain.modUpsampler.modFilter1"));
    delete entry; // the sanitizer reports a leak otherwise
}

// Where a module type's step fields lie, from the module's start: the
// process fetches the type's first kStepFieldBytes past the base ahead of
// the step, so a field added in front of them would leave the step waiting
// on them again with no other sign.
template <class M>
void expectStepFieldsFetched(const M& m, const void* first, const void* end, const char* what) {
    // Offsets are taken in bytes from the start of the module. The window opens at
    // sizeof(CAudioModule), where the base ends, and is kStepFieldBytes long; end is the address
    // just past the last field, so it may equal the window's far edge.
    const char* start = reinterpret_cast<const char*>(&m);
    const ptrdiff_t from = static_cast<const char*>(first) - start;
    const ptrdiff_t to = static_cast<const char*>(end) - start;
    EXPECT_GE(from, static_cast<ptrdiff_t>(sizeof(CAudioModule))) << what;
    EXPECT_LE(to, static_cast<ptrdiff_t>(sizeof(CAudioModule)) + M::kStepFieldBytes) << what;
    EXPECT_LE(M::kStepFieldBytes, 256) << what;
}

TEST(CAudioModule, StepFieldsLieWhereTheProcessFetchesThem) {
    auto iir = std::make_unique<CModFilterIIRModule>();
    expectStepFieldsFetched(*iir, &iir->stages, &iir->stateHintBytes + 1, "IIR filter: stages and state hints");
    auto comp = std::make_unique<CModMorvCompModule>();
    expectStepFieldsFetched(*comp, &comp->state, &comp->descriptorHint + 1, "compressor: state, kernel, hints");
    auto leveler = std::make_unique<CModLevelerModule>();
    expectStepFieldsFetched(*leveler, &leveler->linkingNot0, &leveler->sum + 1, "leveler: flags, mix, reducers");
    auto ms = std::make_unique<CModMSModModule>();
    expectStepFieldsFetched(*ms, &ms->modeKernel, &ms->sources[2], "mid/side: kernel, coefficients, pan");
}

} // namespace
} // namespace brm::c_band_modules_test
