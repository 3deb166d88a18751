// The FIR filter module on its terminal process: the "latency" order and
// "count" rounded half away from zero and clamped, the design rate of
// "fixsr", the port latency (input + generator delay + P) and an output
// equal to a long-double direct convolution delayed by exactly that, several
// sections combined into their cascade, IIR designs ignored, points
// gathering, prepare re-arming the filter, steady steps that allocate
// nothing.
#include "Audio/Modules/CZEPTAConvolverHolder.h"
#include "Support/AllocCounter.h"

#include "FilterModuleTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace brm::c_mod_filter_fir_test {
namespace {

using test::directConvolution;
using test::FilterRig;
using test::maxError;
using test::noise;
using test::TapsGen;

using FIRRig = FilterRig<CModFilterFIR>;

// The order must match the parameter names given to definition() in SetUp, since rig() and the
// tests store values by this position. A definition with another list needs its own numbers, as in
// the points test, where "freq" is slot 4.
enum Slot { kCount, kIndex, kLatency, kFixsr, kLength, kFreq, kPower };

// The position in the array built by SetUp is the value stored for "index": 0 is ta, 1 is tb, 2 is
// the IIR design bp and 3 is firlp.
class FilterFIRTest : public test::FilterModuleTree {
protected:
    void SetUp() override {
        FilterModuleTree::SetUp();
        ta = make<TapsGen>("ta", "test:fltgen-taps", {});
        tb = make<TapsGen>("tb", "test:fltgen-taps", {});
        // Fixed noise taps make the expected output computable by direct convolution, whatever
        // values the module hands over. The delay is only the figure the generator reports: it
        // enters the port latency but does not shift the samples.
        ta->taps = noise(50, 1);
        ta->delay = 7;
        tb->taps = noise(33, 2);
        tb->delay = 16;
        make<CAudioFilterRBJGen>("bp", "test:fltgen-rbj", {{"type", "2"}});
        firlp = make<CAudioFilterFIRLPGen>("firlp", "test:fltgen-firlp", {});
        array("fir",
              {"shared::audio.flt.ta", "shared::audio.flt.tb", "shared::audio.flt.bp", "shared::audio.flt.firlp"});
        def = definition("test:modFilterFIR", "fir", "shared::audio.fltarray.fir",
                         {"count", "index", "latency", "fixsr", "length", "freq", "power"});
    }
    // A rig with every generator value stored (the document's steep
    // low-pass), index `index`, and the input channel at latency 10.
    std::unique_ptr<FIRRig> rig(double index, double rate = 44100.0) {
        // The input latency of 10 is nonzero so that the latency checks show that the module adds
        // to what arrives instead of replacing it.
        auto r = std::make_unique<FIRRig>(def, std::vector<test::Feeder::Channel>{{0, 0, 10}}, rate);
        r->set(kIndex, {index});
        r->set(kLength, {5.73696145124716553});
        r->set(kFreq, {10788.0});
        r->set(kPower, {1.0});
        return r;
    }
    // One generator serves all the rigs of a test, so its record of calls carries over from rig to
    // rig until a test clears it.
    TapsGen* ta = nullptr;
    TapsGen* tb = nullptr;
    CAudioFilterFIRLPGen* firlp = nullptr;
    CAudioProcessDefBase* def = nullptr;
};

TEST_F(FilterFIRTest, TheLatencyOrderGivesPAndThePortLatency) {
    struct Case {
        double latency; // NAN: no stored value
        int32_t p;
    };
    // P is 2 to the rounded order, with the order held between 5 and 14. So 6.5 rounds to 7 and
    // gives 128, 6.49 gives 64, 4.4 rounds to 4 and is raised to 5 for 32, and 20 is lowered to 14
    // for 16384. Without a stored value the order is 7.
    for (const Case& c : {Case{6.5, 128}, Case{6.49, 64}, Case{7.0, 128}, Case{NAN, 128}, Case{0.0, 32}, Case{4.4, 32},
                          Case{20.0, 16384}}) {
        SCOPED_TRACE(c.latency);
        auto r = rig(0.0);
        if (!std::isnan(c.latency))
            r->set(kLatency, {c.latency});
        const std::vector<double> x = noise(1000, 3);
        // Blocks of 400 and 600 samples are not multiples of most of the P values, so the result
        // must not depend on how the input is cut.
        r->rig.run({{0, std::vector<double>(x.begin(), x.begin() + 400)}});
        r->rig.run({{0, std::vector<double>(x.begin() + 400, x.end())}});
        CModFilterFIRModule* m = r->module();
        ASSERT_NE(m->holder, nullptr);
        EXPECT_EQ(m->holder->blockLength(), c.p);
        EXPECT_EQ(m->channels[0].latency, uint32_t(10 + 7 + c.p));
        // The expected shift is P alone, without the generator's 7. With P at 16384 the 1000
        // samples end before the first filtered one is due, so that case compares leading silence
        // only.
        EXPECT_LT(maxError(r->rig.out(0), directConvolution(ta->taps, x, size_t(c.p))), 1e-12L);
    }
}

TEST_F(FilterFIRTest, CountRoundsHalfAwayFromZeroAndNoFilterPassesTheInputBuffer) {
    struct Case {
        double count; // NAN: no stored value
        bool filters;
    };
    // 0.5 rounds up to one filter, while 0.49, 0 and -3 end at none. A missing count still
    // filters, and 1e9 must be clamped for the step to finish sensibly.
    for (const Case& c :
         {Case{0.5, true}, Case{0.49, false}, Case{0.0, false}, Case{-3.0, false}, Case{NAN, true}, Case{1e9, true}}) {
        SCOPED_TRACE(c.count);
        ta->calls.clear();
        auto r = rig(0.0);
        if (!std::isnan(c.count))
            r->set(kCount, {c.count});
        const std::vector<double> x = noise(256, 4);
        // The block is pushed by hand instead of through run() to keep its buffer reference:
        // without a filter the module must publish that same buffer, not a copy.
        const CZEPTABufferRef in = r->rig.in->push(0, x);
        r->rig.proc.processBlock();
        EXPECT_EQ(r->published(0) == in, !c.filters);
        EXPECT_EQ(r->module()->holder != nullptr, c.filters);
        EXPECT_EQ(r->module()->channels[0].latency, c.filters ? 10u + 7u + 128u : 10u);
        // One index value: later filters find no generator.
        EXPECT_EQ(ta->calls.size(), c.filters ? 1u : 0u);
        // The recorder has to take its step here, as run() was not used; out(0) would otherwise
        // hold nothing of this block.
        r->rig.rec[0]->processBlock();
        if (!c.filters) {
            EXPECT_EQ(r->rig.out(0), x);
        }
    }
}

TEST_F(FilterFIRTest, FixsrDesignsAt44100) {
    // The process runs at 96000 Hz so that the two possible design rates differ. The switch is on
    // from 0.5 upwards; 0.49 and a missing value keep the process rate.
    for (double fixsr : {1.0, 0.5, 0.49, double(NAN)}) {
        SCOPED_TRACE(fixsr);
        ta->calls.clear();
        auto r = rig(0.0, 96000.0);
        if (!std::isnan(fixsr))
            r->set(kFixsr, {fixsr});
        r->rig.run({{0, noise(64, 5)}});
        ASSERT_EQ(ta->calls.size(), 1u);
        EXPECT_EQ(ta->calls[0].rate, fixsr >= 0.5 ? 44100.0 : 96000.0);
    }
}

TEST_F(FilterFIRTest, ALowPassImpulseComesOutDelayedByThePortLatency) {
    auto r = rig(3.0);
    r->set(kFixsr, {0.0});
    // A short design (about 2250 taps).
    r->set(kLength, {0.05});
    std::vector<double> x(3000, 0.0);
    x[256] = 1.0;
    for (size_t at = 0; at < x.size(); at += 500)
        r->rig.run({{0, std::vector<double>(x.begin() + long(at), x.begin() + long(at + 500))}});
    // The design, run apart with the same values.
    test::Values v{{"length", 0.05}, {"freq", 10788.0}, {"power", 1.0}};
    CFilterGenResult design;
    v.run(firlp, design, 44100.0);
    ASSERT_EQ(design.sections.count(), 1);
    const std::vector<double> taps(design.sections[0]->numerator.begin(), design.sections[0]->numerator.end());
    const uint32_t added = design.latency + 128u;
    // Keeps the expected peak at least 100 samples inside the recording, so that a design grown
    // too long fails here and not in a misleading peak search.
    ASSERT_LT(256u + added + 100u, x.size());
    EXPECT_EQ(r->module()->channels[0].latency, 10u + added);
    const std::vector<double>& y = r->rig.out(0);
    EXPECT_LT(maxError(y, directConvolution(taps, x, 128)), 1e-12L);
    const size_t peak = size_t(std::max_element(y.begin(), y.end()) - y.begin());
    // The convolution adds only 128, and the rest of the delay lies in the taps, whose largest
    // value sits at the design's latency. A design latency of 1125, for example, would put the
    // peak at 256 + 1125 + 128 = 1509.
    EXPECT_EQ(peak, 256u + added);
}

TEST_F(FilterFIRTest, SeveralSectionsRunAsTheirCascade) {
    auto r = rig(0.0);
    r->set(kCount, {2.0});
    r->set(kIndex, {0.0, 1.0});
    const std::vector<double> x = noise(2000, 6);
    for (size_t at = 0; at < x.size(); at += 250)
        r->rig.run({{0, std::vector<double>(x.begin() + long(at), x.begin() + long(at + 250))}});
    // Cascading two FIR sections convolves their taps: 50 and 33 taps give 50 + 33 - 1 = 82. The
    // sums are kept in long double so that the reference's own rounding stays well under the
    // tolerance.
    std::vector<long double> h(ta->taps.size() + tb->taps.size() - 1, 0.0L);
    for (size_t i = 0; i < ta->taps.size(); ++i)
        for (size_t j = 0; j < tb->taps.size(); ++j)
            h[i + j] += (long double)ta->taps[i] * tb->taps[j];
    const std::vector<double> hd(h.begin(), h.end());
    EXPECT_LT(maxError(r->rig.out(0), directConvolution(hd, x, 128)), 1e-12L);
    // Both generator delays add up, but P counts once because the cascade runs as a single
    // convolver: 10 + 7 + 16 + 128 = 161.
    EXPECT_EQ(r->module()->channels[0].latency, 10u + 7u + 16u + 128u);
}

TEST_F(FilterFIRTest, AnIIRDesignIsIgnored) {
    auto r = rig(2.0);
    const std::vector<double> x = noise(64, 7);
    const CZEPTABufferRef in = r->rig.in->push(0, x);
    r->rig.proc.processBlock();
    EXPECT_EQ(r->published(0), in);
    EXPECT_EQ(r->module()->holder, nullptr);
    EXPECT_EQ(r->module()->channels[0].latency, 10u);
    r->rig.rec[0]->processBlock();
    // With a FIR section beside it, the FIR section runs alone.
    auto both = rig(0.0);
    both->set(kCount, {2.0});
    // The IIR design comes first, so this also shows that skipping it does not end the walk
    // through the remaining filters.
    both->set(kIndex, {2.0, 0.0});
    both->rig.run({{0, x}});
    EXPECT_LT(maxError(both->rig.out(0), directConvolution(ta->taps, x, 128)), 1e-12L);
}

TEST_F(FilterFIRTest, PointsReachTheGeneratorWithTheirCountsAndSize) {
    CAudioProcessDefBase* d = definition("test:modFilterFIR", "pts", "shared::audio.fltarray.fir",
                                         {"count", "index", "latency", "fixsr", "freq", "points", "points2"});
    FIRRig r(d, {{0, 0, 0}});
    r.set(kIndex, {0.0});
    r.set(4, {123.0});
    // Writes two-component points straight into the storage, bypassing set(), and therefore marks
    // the slot as changed itself. The update counts elements, not numbers: ten values make five
    // points.
    auto setPoints = [&](int32_t i, std::vector<double> v) {
        CAudioParamStorage& s = r.bindings[size_t(i)].storage;
        s.reset(CAudioParamFormat{2, kParamFloat, false, false, 0});
        test::Upd u = test::floats(0, 0, v);
        u.count = int32_t(v.size() / 2);
        u.format.elementSize = 2;
        s.applyUpdate(u.get());
        r.rig.proc.paramSlots[i].changeMask = 1;
    };
    const std::vector<double> p1 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::vector<double> p2 = {11, 12, 13, 14, 15, 16};
    setPoints(5, p1);
    setPoints(6, p2);
    // Covers both lists, 10 + 6 numbers, which the generator is expected to find one straight
    // after the other.
    ta->pointsToRead = 16;
    ta->calls.clear();
    r.rig.run({{0, noise(64, 8)}});
    ASSERT_EQ(ta->calls.size(), 1u);
    // freq, the two points values (first element), element size, counts.
    EXPECT_EQ(ta->calls[0].values, (std::vector<double>{123.0, 1.0, 11.0, 2.0, 5.0, 3.0}));
    std::vector<double> all = p1;
    all.insert(all.end(), p2.begin(), p2.end());
    EXPECT_EQ(ta->calls[0].points, all);
    int32_t at = -1;
    EXPECT_TRUE(r.module()->valueIndex.lookup("element-count2", at));
    // The value order is freq 0, the two points entries 1 and 2, the element size 3 and the counts
    // 4 and 5, so the second count is at 5.
    EXPECT_EQ(at, 5);
    EXPECT_FALSE(r.module()->valueIndex.lookup("element-count3", at));

    // Without "points" the index holds the value names only.
    ta->calls.clear();
    auto plain = rig(0.0);
    plain->rig.run({{0, noise(64, 9)}});
    EXPECT_TRUE(ta->calls.at(0).points.empty());
    EXPECT_EQ(plain->module()->valueIndex.count(), 3);
}

TEST_F(FilterFIRTest, PrepareRearmsTheFilter) {
    auto r = rig(0.0);
    r->rig.run({{0, noise(700, 10)}});
    r->rig.proc.prepare();
    std::vector<double> x = noise(900, 11);
    x[0] = -0.8;
    r->rig.run({{0, std::vector<double>(x.begin(), x.begin() + 300)}});
    r->rig.run({{0, std::vector<double>(x.begin() + 300, x.end())}});
    // Drops the 700 samples recorded before prepare(). The reference starts from silence, so any
    // tail of the earlier input left in the filter would show as an error.
    const std::vector<double> y(r->rig.out(0).begin() + 700, r->rig.out(0).end());
    EXPECT_LT(maxError(y, directConvolution(ta->taps, x, 128)), 1e-12L);
}

TEST_F(FilterFIRTest, ASmoothChangeKeepsTheOldFilterThroughTheNewDelayAndFadesToTheNewOne) {
    auto r = rig(0.0);
    r->rig.proc.isSmoothUpdate = true;
    r->rig.proc.crossfadeSeconds = 0.015;
    const std::vector<double> x = noise(4000, 13);
    for (size_t at = 0; at < x.size(); at += 500) {
        // The order goes from the default 7 to 8 at sample 1000, which moves P from 128 to 256.
        if (at == 1000)
            r->set(kLatency, {8.0});
        r->rig.run({{0, std::vector<double>(x.begin() + long(at), x.begin() + long(at + 500))}});
        if (at == 1000) {
            // The change takes 263 + 662 = 925 samples, more than this block of 500, so the
            // crossfade must still be listed after it.
            EXPECT_EQ(r->rig.proc.crossfades.count(), 1);
        }
    }
    EXPECT_EQ(r->module()->channels[0].latency, 10u + 7u + 256u);
    const std::vector<double>& y = r->rig.out(0);
    ASSERT_EQ(y.size(), x.size());
    // The old filter's output for the new module's added delay (263
    // samples), then 662 samples of fade; afterwards the new filter alone.
    EXPECT_LT(maxError(y, directConvolution(ta->taps, x, 128), 0, 1000 + 263), 1e-12L);
    // The 263 is the generator's 7 plus the new P of 256, and 0.015 s at 44100 Hz is 661.5,
    // rounded up to 662. The new filter thus stands alone from sample 1925; between 1263 and 1925
    // the samples are only checked to be finite.
    EXPECT_LT(maxError(y, directConvolution(ta->taps, x, 256), 1000 + 263 + 662), 1e-12L);
    for (double v : y)
        ASSERT_TRUE(std::isfinite(v));
}

TEST_F(FilterFIRTest, SteadyStepsAllocateNothing) {
    auto r = rig(3.0);
    r->rig.rec[0]->keep = false;
    const std::vector<double> x = noise(512, 12);
    // These rounds let the design and the first-use buffers be set up before counting begins.
    for (int i = 0; i < 8; ++i)
        r->rig.run({{0, x}});
    test::AllocCounter counter;
    for (int i = 0; i < 8; ++i) {
        // The steps are driven singly because the argument list of run() copies x into a new
        // vector, which would itself be counted.
        r->rig.in->push(0, x);
        r->rig.proc.processBlock();
        r->rig.rec[0]->processBlock();
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
} // namespace brm::c_mod_filter_fir_test
