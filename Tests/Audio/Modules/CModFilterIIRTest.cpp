// The FilterIIR module on its terminal process: the generator index rounded
// half away from zero, pass-through by reference without a filter, band-pass
// output against the textbook RBJ difference equation in long double, the
// in-place coefficient fade of a value change (and an unchanged value that
// starts none), rebuilding at a rate change, the half-band kernels, a
// missing array, and steady steps that allocate nothing.
#include "Audio/Kernels/ZEPTABiquadKernels.h"
#include "Support/AllocCounter.h"

#include "FilterModuleTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace brm::c_mod_filter_iir_test {
namespace {

using test::FilterRig;
using test::maxError;
using test::noise;
using test::rbjBandPassL;
using test::runBiquadL;

using IIRRig = FilterRig<CModFilterIIR>;

// The fade words of a biquad state block.
struct FadeWords {
    // Frames the running fade still has to go; 0 means that no fade is running.
    int32_t left;
    // Full length of a fade in frames, 0.025 s at the stage's rate, so 1200 at 48 kHz and 2400 at
    // 96 kHz.
    int32_t length;
    // 1 while a further coefficient change waits for the running fade to end.
    uint8_t pending;
};
// Reads the words straight from the raw block of doubles, copying bytes because two of the slots
// hold integers. The 32-bit count lies at the start of slot kCount; slot kFlags holds the pending
// byte at offset 0 and the fade length at byte offset 4. These offsets must follow the layout the
// kernels use, or the fade checks below read unrelated bytes.
FadeWords fadeWords(CZEPTAContext& c, const CFilterIIRStage& stage) {
    const double* s = c.samples(stage.state);
    FadeWords w{};
    std::memcpy(&w.left, s + CZEPTABiquadState::kCount, 4);
    std::memcpy(&w.length, reinterpret_cast<const char*>(s + CZEPTABiquadState::kFlags) + 4, 4);
    std::memcpy(&w.pending, s + CZEPTABiquadState::kFlags, 1);
    return w;
}

// Builds one array of six slots that the tests choose from by index: 0 and 3 bypass, 1 band-pass,
// 2 empty, 4 low-pass, 5 FIR low-pass. Expected indices in the tests depend on this order.
class FilterIIRTest : public test::FilterModuleTree {
protected:
    void SetUp() override {
        FilterModuleTree::SetUp();
        make<CAudioFilterBypassGen>("bypass", "test:fltgen-bypass", {});
        make<CAudioFilterRBJGen>("bp", "test:fltgen-rbj", {{"type", "2"}});
        make<CAudioFilterRBJGen>("lp", "test:fltgen-rbj", {{"type", "0"}});
        make<CAudioFilterFIRLPGen>("firlp", "test:fltgen-firlp", {});
        // The empty path in slot 2 gives an index that is within range and still yields no
        // generator.
        bands = array("bpfilter", {"shared::audio.flt.bypass", "shared::audio.flt.bp", "", "shared::audio.flt.bypass",
                                   "shared::audio.flt.lp", "shared::audio.flt.firlp"});
        // The order of the names fixes the numbers used with set(): 0 index, 1 freq, 2 gain, 3 bw.
        def =
            definition("test:modFilterIIR", "band", "shared::audio.fltarray.bpfilter", {"index", "freq", "gain", "bw"});
    }
    // A rig with index, 1 kHz, unity gain, one octave stored.
    std::unique_ptr<IIRRig> rig(double index, double rate = 44100.0,
                                std::vector<test::Feeder::Channel> layout = {{0, 0, 0}}) {
        auto r = std::make_unique<IIRRig>(def, std::move(layout), rate);
        r->set(0, {index});
        r->set(1, {1000.0});
        r->set(2, {1.0});
        r->set(3, {1.0});
        return r;
    }
    CAudioFilterGenArray* bands = nullptr;
    CAudioProcessDefBase* def = nullptr;
};

TEST_F(FilterIIRTest, TheIndexRoundsHalfAwayFromZeroAndNoFilterPassesTheInputBuffer) {
    struct Case {
        double index;
        int32_t item; // −1: no generator
        bool filters;
    };
    for (const Case& c : {Case{3.5, 4, true}, Case{4.49, 4, true}, Case{1.0, 1, true}, Case{-0.5, -1, false},
                          Case{0.0, 0, false}, Case{3.49, 3, false}, Case{2.0, -1, false}, Case{6.0, -1, false},
                          Case{NAN, -1, false}, Case{5.0, 5, false}}) {
        SCOPED_TRACE(c.index);
        auto r = rig(c.index);
        const std::vector<double> x = noise(128, 1);
        // push returns the reference of the input buffer, kept so that the published output can be
        // compared with it by identity and not by content.
        const CZEPTABufferRef in = r->rig.in->push(0, x);
        r->rig.proc.processBlock();
        CModFilterIIRModule* m = r->module();
        EXPECT_EQ(m->generator, c.item >= 0 ? bands->getGen(c.item) : nullptr);
        EXPECT_EQ(m->stages.count(), c.filters ? 1 : 0);
        // Both directions are checked: without a filter the very same buffer is published, and
        // with one it must be a different buffer, so the filter does not publish its input.
        EXPECT_EQ(r->published(0) == in, !c.filters);
        r->rig.rec[0]->processBlock();
        if (!c.filters) {
            EXPECT_EQ(r->rig.out(0), x);
        }
        // The module adds no latency.
        EXPECT_EQ(m->channels[0].latency, 0u);
    }
}

// Two channels carry different noise, so filter memory shared between them would show as an error.
// The reference runs over the whole signal in one go, while the module gets it in steps and has to
// carry its memory from one step to the next.
TEST_F(FilterIIRTest, ABandPassEqualsTheLongDoubleDifferenceEquation) {
    for (double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        auto r = rig(1.0, rate, {{0, 0, 0}, {1, 0, 0}});
        const std::vector<double> x0 = noise(1500, 2);
        const std::vector<double> x1 = noise(1500, 3);
        for (size_t at = 0; at < x0.size();) {
            const size_t n = std::min<size_t>(at % 3 == 0 ? 300 : 97, x0.size() - at);
            r->rig.run({{0, std::vector<double>(x0.begin() + long(at), x0.begin() + long(at + n))},
                        {1, std::vector<double>(x1.begin() + long(at), x1.begin() + long(at + n))}});
            at += n;
        }
        const test::LBiquad bp = rbjBandPassL(1000.0L, 1.0L, rate);
        EXPECT_LT(maxError(r->rig.out(0), runBiquadL(bp, x0)), 1e-12L);
        EXPECT_LT(maxError(r->rig.out(1), runBiquadL(bp, x1)), 1e-12L);
    }
}

// The blocks are 512 frames long and a fade lasts 1200. The first change comes at frame 1024 and
// its fade ends at 2224; the second comes at 1536, has to wait, and fades from 2224 to about 3424.
TEST_F(FilterIIRTest, AValueChangeFadesTheRunningStageAndASecondOneWaits) {
    const double fs = 48000.0;
    auto r = rig(1.0, fs);
    const std::vector<double> x = noise(512 * 12, 4);
    auto block = [&](int i) { return std::vector<double>(x.begin() + i * 512, x.begin() + (i + 1) * 512); };
    r->rig.run({{0, block(0)}});
    r->rig.run({{0, block(1)}});
    const CFilterIIRStage* stage = &r->module()->stages[0];
    // Kept to show later that a value change works in the existing state block and does not swap
    // in a new one.
    const CZEPTABufferRef state = stage->state;
    EXPECT_EQ(fadeWords(r->rig.context, *stage).left, 0);

    r->set(1, {2000.0});
    r->rig.run({{0, block(2)}});
    // The same stage, memory kept, fading over round(0.025 × 48000).
    ASSERT_EQ(r->module()->stages.count(), 1);
    // Fetched again after the change, so that the test does not rely on the stage staying at the
    // same address.
    stage = &r->module()->stages[0];
    EXPECT_EQ(stage->state, state);
    FadeWords w = fadeWords(r->rig.context, *stage);
    EXPECT_EQ(w.length, 1200);
    EXPECT_EQ(w.left, 1200 - 512);
    // 688 frames of the first fade are left here. Starting over from the halfway coefficients is
    // not what is expected: the count must go on down to 176 while the new value is pending.
    r->set(1, {3000.0});
    r->rig.run({{0, block(3)}});
    w = fadeWords(r->rig.context, *stage);
    EXPECT_EQ(w.pending, 1);
    EXPECT_EQ(w.left, 1200 - 1024);
    r->rig.run({{0, block(4)}});
    w = fadeWords(r->rig.context, *stage);
    // The first 176 frames of this block finish the old fade and the other 336 belong to the new
    // one, which leaves 1200 − 336 = 864. The pending flag is cleared as the waiting change is
    // taken up.
    EXPECT_EQ(w.pending, 0);
    // The second fade began right after the first one ended.
    EXPECT_NEAR(w.left, 1200 - (512 - 176), 1);
    for (int i = 5; i < 12; ++i)
        r->rig.run({{0, block(i)}});

    const std::vector<double>& y = r->rig.out(0);
    // The old filter is run over the whole signal, past the change as well, to show where the
    // output starts to leave it.
    const std::vector<long double> before = runBiquadL(rbjBandPassL(1000.0L, 1.0L, fs), x);
    // Up to the change: the old filter. At the change: no jump.
    EXPECT_LT(maxError(y, before, 0, 1024), 1e-12L);
    // The first frame of the fade may already move a little, hence the wider bound than before the
    // change. The check after it makes sure that the output really does leave the old filter.
    EXPECT_LT(std::fabs((long double)y[1024] - before[1024]), 1e-4L);
    EXPECT_GT(maxError(y, before, 1024, 1200), 1e-3L);
    // Long after both fades the output is the last filter's, whose memory
    // differences have died away.
    const size_t from = 1536 + 176 + 1200 + 1500;
    // The reference starts with empty memory at frame 1536, where the last value was set, while
    // the module's stage has history. Comparison begins at frame 1536 + 176 + 1200 + 1500 = 4412,
    // about 988 frames after the second fade ends, when that difference has decayed below the
    // bound.
    std::vector<double> tail(x.begin() + 1536, x.end());
    const std::vector<long double> after = runBiquadL(rbjBandPassL(3000.0L, 1.0L, fs), tail);
    long double e = 0.0L;
    // y counts from the start of the run and the reference from frame 1536, hence the shifted
    // index.
    for (size_t k = from; k < y.size(); ++k)
        e = std::max(e, std::fabs((long double)y[k] - after[k - 1536]));
    EXPECT_LT(e, 1e-10L);
}

TEST_F(FilterIIRTest, AnUnchangedValueSubmitsNoKernel) {
    auto r = rig(1.0);
    const std::vector<double> x = noise(2048, 5);
    r->rig.run({{0, std::vector<double>(x.begin(), x.begin() + 1024)}});
    // Frequency and bandwidth are stored again with the numbers they already hold. A fade between
    // equal coefficients would be hard to hear in the output, so the fade words are checked as
    // well.
    r->set(1, {1000.0});
    r->set(3, {1.0});
    r->rig.run({{0, std::vector<double>(x.begin() + 1024, x.end())}});
    const FadeWords w = fadeWords(r->rig.context, r->module()->stages[0]);
    EXPECT_EQ(w.left, 0);
    EXPECT_EQ(w.pending, 0);
    EXPECT_LT(maxError(r->rig.out(0), runBiquadL(rbjBandPassL(1000.0L, 1.0L, 44100.0L), x)), 1e-12L);
}

// The recorder keeps the 700 frames of the first run, so the comparison starts after them.
// Matching a reference that starts from zero shows that no memory of the 44.1 kHz filter is left.
TEST_F(FilterIIRTest, ARateChangeRebuildsFromClearedMemory) {
    auto r = rig(1.0);
    r->rig.run({{0, noise(700, 6)}});
    r->rig.in->setLayout(96000.0, {{0, 0, 0}});
    const std::vector<double> x = noise(900, 7);
    r->rig.run({{0, x}});
    const std::vector<double> y(r->rig.out(0).begin() + 700, r->rig.out(0).end());
    EXPECT_LT(maxError(y, runBiquadL(rbjBandPassL(1000.0L, 1.0L, 96000.0L), x)), 1e-12L);
    // 0.025 × 96000: the fade length has to be worked out anew for the new rate along with the
    // coefficients.
    EXPECT_EQ(fadeWords(r->rig.context, r->module()->stages[0]).length, 2400);
}

// The frequency is set to 2500 before the first run and not touched after prepare, so the second
// run can match only if the coefficients outlive the clearing. Frames from 700 on are the second
// run.
TEST_F(FilterIIRTest, PrepareClearsTheMemoryAndKeepsTheCoefficients) {
    auto r = rig(1.0);
    r->set(1, {2500.0});
    r->rig.run({{0, noise(700, 8)}});
    r->rig.proc.prepare();
    const std::vector<double> x = noise(600, 9);
    r->rig.run({{0, x}});
    const std::vector<double> y(r->rig.out(0).begin() + 700, r->rig.out(0).end());
    EXPECT_LT(maxError(y, runBiquadL(rbjBandPassL(2500.0L, 1.0L, 44100.0L), x)), 1e-12L);
}

// Going from a running stage to no section must drop the stage; otherwise the old band-pass would
// keep filtering with its last coefficients.
TEST_F(FilterIIRTest, NoSectionOrAnFIRSectionPassesThroughInsteadOfKeepingStaleStages) {
    auto r = rig(1.0);
    r->rig.run({{0, noise(256, 10)}});
    ASSERT_EQ(r->module()->stages.count(), 1);
    // Above half the rate the band-pass design appends nothing.
    r->set(1, {30000.0});
    const std::vector<double> x = noise(256, 11);
    CZEPTABufferRef in = r->rig.in->push(0, x);
    r->rig.proc.processBlock();
    EXPECT_EQ(r->published(0), in);
    EXPECT_EQ(r->module()->stages.count(), 0);
    // The recorder has to take this block too, since the offset of 512 used below counts 256
    // frames of the first run and 256 passed through.
    r->rig.rec[0]->processBlock();
    // Back in range: a new stage from cleared memory.
    r->set(1, {1000.0});
    r->rig.run({{0, x}});
    const std::vector<double> y(r->rig.out(0).begin() + 512, r->rig.out(0).end());
    EXPECT_LT(maxError(y, runBiquadL(rbjBandPassL(1000.0L, 1.0L, 44100.0L), x)), 1e-12L);

    // The FIR design has no kernel set: nothing runs.
    auto f = rig(5.0);
    in = f->rig.in->push(0, x);
    f->rig.proc.processBlock();
    EXPECT_EQ(f->published(0), in);
    EXPECT_EQ(f->module()->stages.count(), 0);
    // The FIR generator is found at index 5, yet it leaves no section in the module's result, so
    // no stage can be built from it.
    EXPECT_EQ(f->module()->result.sections.count(), 0);
}

// The number of coefficients picks the kernel: four per list give the 400-byte state, one per list
// the 160-byte state.
TEST_F(FilterIIRTest, HalfBandSectionsRunTheirKernelOnTheirStateSize) {
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        const CZEPTAKernelDescriptor* process;
        uint32_t state;
    };
    const Case cases[] = {
        {"hbf4", "0.035832788431062100,0.272040143396457710,0.572057197235700250,0.827124761997323770",
         "0.134090141943066930,0.424324871271868350,0.706292142138639220,0.941503094173755220", &ZEPTA_flthbf8, 400},
        {"hbf1", "0.141348", "0.589565", &ZEPTA_flthbf2, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make<CAudioFilterHBFGen>(c.name, "test:fltgen-hbf", {{"a", c.a}, {"b", c.b}});
        const std::string path = std::string("shared::audio.flt.") + c.name;
        const std::string arrayName = std::string("arr") + c.name;
        array(arrayName.c_str(), {path});
        const std::string arrayPath = "shared::audio.fltarray." + arrayName;
        CAudioProcessDefBase* d = definition("test:modFilterIIR", c.name, arrayPath.c_str(), {"index"});
        IIRRig r(d, {{0, 0, 0}});
        // The array has a single slot, so index 0 is its half-band filter.
        r.set(0, {0.0});
        const std::vector<double> x = noise(1000, 12);
        // Splitting at frame 333 puts the step boundary on an odd frame, so the kernel must carry
        // its state over correctly there and not only at even positions.
        r.rig.run({{0, std::vector<double>(x.begin(), x.begin() + 333)}});
        r.rig.run({{0, std::vector<double>(x.begin() + 333, x.end())}});
        ASSERT_EQ(r.module()->stages.count(), 1);
        EXPECT_EQ(r.module()->stages[0].kernels.process, c.process);
        EXPECT_EQ(r.module()->stages[0].kernels.stateSize, c.state);
        // Reference from the literal lists.
        CFilterGenOutput s;
        // List a fills the numerator and list b the denominator, the form in which the reference
        // filter takes them.
        readFilterNumberList(CString(c.a), 0.0, s.numerator);
        readFilterNumberList(CString(c.b), 0.0, s.denominator);
        EXPECT_LT(maxError(r.rig.out(0), test::directHalfBand(s, x)), 1e-12L);
    }
}

// A half-band stage delays its pass band by its group delay at 0 Hz: the
// module's output carries the input latency plus that delay in whole samples
// (the phase slope of H just above 0 Hz in long double, rounded), and the
// input latency alone once the filter is gone (an index with no generator).
TEST_F(FilterIIRTest, AHalfBandStageAddsItsLowFrequencyDelayToTheLatency) {
    struct Case {
        const char* name;
        const char* a;
        const char* b;
    };
    const Case cases[] = {
        {"hbfSteep", "0.035832788431062100,0.272040143396457710,0.572057197235700250,0.827124761997323770",
         "0.134090141943066930,0.424324871271868350,0.706292142138639220,0.941503094173755220"},
        {"hbfSoft", "0.042454709865267684,0.393319893190328010", "0.170739850497499070,0.745713588720222980"},
        {"hbfOne", "0.141348", "0.589565"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make<CAudioFilterHBFGen>(c.name, "test:fltgen-hbf", {{"a", c.a}, {"b", c.b}});
        const std::string arrayName = std::string("lat") + c.name;
        array(arrayName.c_str(), {std::string("shared::audio.flt.") + c.name});
        CAudioProcessDefBase* d = definition("test:modFilterIIR", arrayName.c_str(),
                                             ("shared::audio.fltarray." + arrayName).c_str(), {"index"});
        CFilterGenOutput s;
        readFilterNumberList(CString(c.a), 0.0, s.numerator);
        readFilterNumberList(CString(c.b), 0.0, s.denominator);
        constexpr long double kW = 1e-5L;
        // At such a small angle the phase is far from wrapping, so minus the phase divided by the
        // angle gives the delay at 0 Hz in frames.
        const long double slope = -std::arg(test::halfBandResponse(s.numerator, s.denominator, kW)) / kW;
        const uint32_t delay = uint32_t(std::lround(double(slope)));
        // With a delay of 0 the check below could not tell a stage that reports its delay from one
        // that does not.
        ASSERT_GE(delay, 1u);

        IIRRig r(d, {{0, 0, 10}});
        r.set(0, {0.0});
        r.rig.run({{0, noise(256, 4)}});
        ASSERT_EQ(r.module()->stages.count(), 1);
        EXPECT_EQ(r.module()->channels[0].latency, 10u + delay);
        // Index 1 lies past the only slot, so the stage goes away and the latency must fall back
        // to the input's 10.
        r.set(0, {1.0});
        r.rig.run({{0, noise(256, 5)}});
        EXPECT_EQ(r.module()->stages.count(), 0);
        EXPECT_EQ(r.module()->channels[0].latency, 10u);
    }
}

// Two channels make two modules, so each message is expected twice.
TEST_F(FilterIIRTest, AMissingArrayIsLoggedOncePerModuleAndEveryChannelPassesThrough) {
    CAudioProcessDefBase* d =
        definition("test:modFilterIIR", "lost", "shared::audio.fltarray.nothing", {"index", "freq", "gain", "bw"});
    IIRRig r(d, {{0, 0, 0}, {1, 0, 0}});
    for (int32_t i = 0; i < 4; ++i)
        r.set(i, {1.0});
    const std::vector<double> x = noise(64, 13);
    const CZEPTABufferRef in0 = r.rig.in->push(0, x);
    const CZEPTABufferRef in1 = r.rig.in->push(1, x);
    r.rig.proc.processBlock();
    EXPECT_EQ(r.published(0), in0);
    EXPECT_EQ(r.published(1), in1);
    r.rig.rec[0]->processBlock();
    // Per module: the lookup error (with its trace line), then the line.
    auto count = [&](const char* text) {
        return std::count_if(log.lines.begin(), log.lines.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("refers to a non-existent object 'shared::audio.fltarray.nothing'"), 2);
    EXPECT_EQ(count("The 'gen-array' 'shared::audio.fltarray.nothing' not found in 'procs.filter'."), 2);
    const size_t logged = log.lines.size();
    // A new index makes the modules look for a generator again; the failed array lookup must not
    // be logged a second time.
    r.set(0, {0.0});
    r.rig.run({{0, x}, {1, x}});
    EXPECT_EQ(log.lines.size(), logged);
    // The recorder holds both runs, so untouched channels give the input twice over.
    std::vector<double> twice = x;
    twice.insert(twice.end(), x.begin(), x.end());
    EXPECT_EQ(r.rig.out(0), twice);
    EXPECT_EQ(r.rig.out(1), twice);
}

// The names here mix fixed and counted ones on purpose: "count" and "points" sit between the
// others, so freq, gain and bw get positions 0, 1 and 2 although they are parameters 1, 3 and 5.
TEST_F(FilterIIRTest, ModulesOfOneDefinitionShareItsValueIndexAndArray) {
    // Fixed names ("index", "count", "points") take no position; the others
    // count in allocation order.
    CAudioProcessDefBase* d = definition("test:modFilterIIR", "mixed", "shared::audio.fltarray.bpfilter",
                                         {"index", "freq", "count", "gain", "points", "bw"});
    auto* iirDef = dynamic_cast<CModFilterIIRDef*>(d);
    ASSERT_NE(iirDef, nullptr);
    const CNamedIntMap* shared = iirDef->valueIndex();
    ASSERT_NE(shared, nullptr);
    const std::vector<std::pair<const char*, int32_t>> expected = {{"freq", 0}, {"gain", 1}, {"bw", 2}};
    EXPECT_EQ(shared->count(), int32_t(expected.size()));
    for (const auto& [name, position] : expected) {
        int32_t at = -1;
        EXPECT_TRUE(shared->lookup(name, at)) << name;
        EXPECT_EQ(at, position) << name;
    }

    IIRRig r(d, {{0, 0, 0}, {1, 0, 0}});
    r.set(0, {1.0});
    r.set(1, {1000.0});
    r.set(3, {1.0});
    // set() goes by the place in the definition, where bw is 5, and not by its position 2 in the
    // value index.
    r.set(5, {1.0});
    r.rig.run({{0, noise(64, 21)}, {1, noise(64, 22)}});
    for (int32_t e = 0; e < 2; ++e) {
        CModFilterIIRModule* m = r.module(e);
        // Compared by pointer: each module must use the definition's own map, and its private one
        // stays empty.
        EXPECT_EQ(m->generatorValueIndex(), shared) << e;
        EXPECT_EQ(m->valueIndex.count(), 0) << e;
        EXPECT_EQ(m->genArray, bands) << e;
        EXPECT_EQ(m->genSlotCount, 3) << e;
        EXPECT_EQ(m->stages.count(), 1) << e;
    }
}

TEST_F(FilterIIRTest, AnIndexChangeCrossfadesToTheNewFilterFromClearedMemory) {
    auto r = rig(1.0);
    // Smoothing on parameter 0 is what makes the index change a crossfade in place of a hard
    // switch.
    r->rig.proc.paramSlots[0].smooth = 1;
    r->rig.proc.crossfadeSeconds = 0.015;
    const std::vector<double> x = noise(2048, 14);
    r->rig.run({{0, std::vector<double>(x.begin(), x.begin() + 512)}});
    r->set(0, {4.0});
    r->rig.run({{0, std::vector<double>(x.begin() + 512, x.begin() + 1024)}});
    r->rig.run({{0, std::vector<double>(x.begin() + 1024, x.end())}});
    const std::vector<double>& y = r->rig.out(0);
    const std::vector<long double> oldRef = runBiquadL(rbjBandPassL(1000.0L, 1.0L, 44100.0L), x);
    // The new low-pass from cleared memory at the change, from textbook
    // formulas: b = (1 − cos w0)/2 · (1, 2, 1).
    const long double w0 = 2.0L * test::kPiL * 1000.0L / 44100.0L;
    const long double s = std::sin(w0);
    const long double alpha = s * std::sinh(std::log(2.0L) / 2.0L * w0 / s);
    const long double b = (1.0L - std::cos(w0)) / 2.0L;
    const test::LBiquad lp{b, 2.0L * b, b, 1.0L + alpha, -2.0L * std::cos(w0), 1.0L - alpha};
    // During the crossfade both filters run: the old one continues with its history over the whole
    // signal, while the new one sees only the frames from 512 on.
    const std::vector<long double> newRef = runBiquadL(lp, std::vector<double>(x.begin() + 512, x.end()));
    // 0.015 × 44100 = 661.5, rounded up to 662 frames, so the fade reaches past the 512-frame step
    // in which it starts into the next one.
    const int32_t n = 662;
    long double e = 0.0L;
    for (int32_t k = 0; k < 1536; ++k) {
        const long double want =
            k < n ? (long double)test::crossfadeReference((double)oldRef[512 + k], (double)newRef[k], k, n) : newRef[k];
        e = std::max(e, std::fabs((long double)y[512 + size_t(k)] - want));
    }
    EXPECT_LT(e, 1e-9L);
}

TEST_F(FilterIIRTest, SteadyStepsAllocateNothing) {
    auto r = rig(1.0);
    // A recorder that kept its input would grow its vectors and add allocations of its own to the
    // count.
    r->rig.rec[0]->keep = false;
    const std::vector<double> x = noise(512, 15);
    // Warm-up steps: what is set up on first use is allocated here, before the counter starts.
    for (int i = 0; i < 4; ++i)
        r->rig.run({{0, x}});
    test::AllocCounter counter;
    for (int i = 0; i < 6; ++i) {
        // The steps are driven by hand because run() takes its input in new vectors, which would
        // be counted too.
        r->rig.in->push(0, x);
        r->rig.proc.processBlock();
        r->rig.rec[0]->processBlock();
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
} // namespace brm::c_mod_filter_iir_test
