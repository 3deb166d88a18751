// The filter modules on their terminal processes, one channel, 512-frame
// blocks, each beside an outside reference in the same run:
//   - the FIR module (P = 512, random taps) beside a uniform-partition
//     overlap-save convolver on FFTW at the same latency and taps;
//   - the IIR module's biquad stage (a band-pass) beside a plain scalar
//     direct-form loop with the same coefficients;
//   - the FIR module's worst update (the steep low-pass design at power 4
//     and its convolver build) in the block that carries it, beside a plain
//     block of the same module.
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Graph/CAudioProcessParamBinding.h"
#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/GraphTestProcesses.h"
#include "Audio/Modules/CModFilterFIR.h"
#include "Audio/Modules/CModFilterIIR.h"
#include "BenchSupport.h"
#include "ModuleRig.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "FFT/Vector/CpuDispatch.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace brm;
using brm::bench::add;
using brm::bench::build;
using brm::bench::registerTag;
using brm::bench::Rig;
using brm::bench::store;

namespace {

// One host block and also the partition size given to the FFTW reference, so each process call
// there completes exactly one partition.
constexpr int32_t kFrames = 512;

// The seed fixes the sequence, so a module and its reference get identical data by passing the
// same seed: 1 for the taps, 2 for the FIR input, 3 for the IIR input.
std::vector<double> randomSignal(size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v)
        x = value(rng);
    return v;
}

// A generator handing out fixed taps.
class TapsGen : public CAudioFilterGen {
public:
    // Appends one section whose numerator is a copy of taps, taken at call time. Sample rate and
    // parameter values are ignored.
    void generate(CFilterGenResult* result, double, const double*, int32_t, const CNamedIntMap*, CZEPTAContext*,
                  const double*) const override {
        CFilterGenOutput* s = result->addElement();
        for (double t : taps)
            s->numerator.add(t);
    }
    // Assigned by the benchmark before it builds its rig, because generate reads whatever is here
    // when it runs.
    std::vector<double> taps;
};

// --- A small shared tree: generators, an array, a definition --------------

struct Tree {
    // The order matters: tags are registered before add names them, the shared root is set before
    // any shared:: path is used, and the generators exist before the array items that point to
    // them. The definitions come last because they refer to the finished array.
    Tree() {
        CObject::registerBaseClassRecord();
        registerTag("bench:plain", &CObject::create);
        registerTag("bench:taps", &createObjectOf<TapsGen>);
        registerTag("bench:rbj", &createObjectOf<CAudioFilterRBJGen>);
        registerTag("bench:firlp", &createObjectOf<CAudioFilterFIRLPGen>);
        registerTag("bench:array", &createObjectOf<CAudioFilterGenArray>);
        registerTag("bench:item", &createObjectOf<CAudioFilterGenArrayItem>);
        registerTag("bench:alloc", &createObjectOf<CAudioParamAllocDef>);
        registerTag("bench:fir", &createObjectOf<CModFilterFIRDef>);
        registerTag("bench:iir", &createObjectOf<CModFilterIIRDef>);
        shared = new CObject();
        shared->setUpRoot();
        CObject::setSharedRoot(shared);
        CObject* flt = add(shared, "flt", "bench:plain");
        taps = dynamic_cast<TapsGen*>(add(flt, "taps", "bench:taps"));
        build(add(flt, "bp", "bench:rbj", {{"type", "2"}}));
        build(add(flt, "firlp", "bench:firlp"));
        CObject* a = add(shared, "arr", "bench:array");
        // These indices are what the modules' "index" parameter selects: 0 the fixed taps, 1 the
        // band-pass, 2 the low-pass design.
        add(a, "i0", "bench:item", {{"fltgen", "shared::flt.taps"}, {"index", "0"}});
        add(a, "i1", "bench:item", {{"fltgen", "shared::flt.bp"}, {"index", "1"}});
        add(a, "i2", "bench:item", {{"fltgen", "shared::flt.firlp"}, {"index", "2"}});
        build(a);
        // The position in each list becomes the parameter's index, so rig value lists must follow
        // the same order. In the FIR list "freq" is 5, the number passed to rig.change.
        fir = definition("fir", "bench:fir", {"count", "index", "latency", "fixsr", "length", "freq", "power"});
        iir = definition("iir", "bench:iir", {"index", "freq", "gain", "bw"});
    }
    ~Tree() {
        // The global pointer is cleared first so that it does not outlive the tree it points to.
        CObject::setSharedRoot(nullptr);
        CObject::releaseTree(shared);
    }
    // Creates a definition with one allocation child per parameter, then builds it once all the
    // children are in place. The cast gives null if the tag's class is not a process definition.
    CAudioProcessDefBase* definition(const char* name, const char* tag, const std::vector<std::string>& params) {
        CObject* d = add(shared, name, tag, {{"gen-array", "shared::arr"}});
        for (size_t i = 0; i < params.size(); ++i) {
            // For i = 5 in the FIR list this makes child a5 with param-name "freq" and index "5".
            const std::string a = "a" + std::to_string(i), index = std::to_string(i);
            add(d, a.c_str(), "bench:alloc", {{"param-name", params[i].c_str()}, {"index", index.c_str()}});
        }
        build(d);
        return dynamic_cast<CAudioProcessDefBase*>(d);
    }
    CObject* shared = nullptr;
    TapsGen* taps = nullptr;
    CAudioProcessDefBase* fir = nullptr;
    CAudioProcessDefBase* iir = nullptr;
};

// Built on the first call and shared by the later ones. The benchmarks call it ahead of their
// timed loops, so set-up is not measured.
Tree& tree() {
    static Tree t;
    return t;
}

// --- FIR ---------------------------------------------------------------------------

void BM_FIRModule(benchmark::State& state) {
    fft::initCpuDispatch();
    // The generator is shared between runs, so its taps are replaced for this run's length before
    // the rig is constructed.
    tree().taps->taps = randomSignal(size_t(state.range(0)), 1);
    // The taps generator ignores the values, but every one must be set.
    Rig<CModFilterFIR> rig(tree().fir, {1.0, 0.0, 9.0, 0.0, 1.0, 1.0, 1.0}, 44100.0, kFrames);
    const std::vector<double> x = randomSignal(kFrames, 2);
    // 64 blocks are 32768 samples, four times the longest filter of 8192 taps, so the timed blocks
    // work on a full signal history.
    for (int i = 0; i < 64; ++i)
        rig.block(x);
    for (auto _ : state)
        rig.block(x);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

// The reference: uniform partitions of B taps, overlap-save frames of 2B,
// a frequency-domain delay line, FFTW_MEASURE plans.
class UniformConvolver {
public:
    // The partition count rounds up: with b = 512, 1000 taps need (1000 + 511) / 512 = 2
    // partitions and 8192 need 16. A real transform of 2b = 1024 points has b + 1 = 513 distinct
    // bins.
    UniformConvolver(int32_t b, const std::vector<double>& h)
        : m_b(b), m_bins(b + 1), m_parts(int32_t((h.size() + size_t(b) - 1) / size_t(b))) {
        m_frame = fftw_alloc_real(size_t(2 * b));
        m_spectrum = fftw_alloc_complex(size_t(m_bins));
        // Both plans are tied to these two buffers, so data is copied in and out around each
        // execute. FFTW_MEASURE overwrites the buffers while planning, which is why the filters
        // are loaded afterwards.
        m_forward = fftw_plan_dft_r2c_1d(2 * b, m_frame, m_spectrum, FFTW_MEASURE);
        m_inverse = fftw_plan_dft_c2r_1d(2 * b, m_spectrum, m_frame, FFTW_MEASURE);
        m_filters.resize(size_t(m_parts) * size_t(m_bins));
        // Resizing fills the delay line with zeros, so the history starts as silence.
        m_delay.resize(m_filters.size());
        m_accum.resize(size_t(m_bins));
        m_input.assign(size_t(2 * b), 0.0);
        m_output.assign(size_t(b), 0.0);
        // Each partition holds up to b taps followed by at least b zeros, which keeps the second
        // half of every circular convolution free of wrap-around. FFTW's transforms are
        // unnormalised, so a forward and inverse pair scales by 2b; dividing the taps here removes
        // that once instead of per block.
        for (int32_t j = 0; j < m_parts; ++j) {
            std::fill(m_frame, m_frame + 2 * b, 0.0);
            // The second test ends a short last partition: for 1000 taps, partition 1 takes 488
            // and the rest stays zero.
            for (int32_t k = 0; k < b && size_t(j * b + k) < h.size(); ++k)
                m_frame[k] = h[size_t(j * b + k)] / (2.0 * b);
            fftw_execute(m_forward);
            std::memcpy(static_cast<void*>(&m_filters[size_t(j) * size_t(m_bins)]), m_spectrum,
                        sizeof(fftw_complex) * size_t(m_bins));
        }
    }
    ~UniformConvolver() {
        fftw_destroy_plan(m_forward);
        fftw_destroy_plan(m_inverse);
        fftw_free(m_frame);
        fftw_free(m_spectrum);
    }
    // Accepts any frame count by splitting at partition boundaries. Output comes from the previous
    // partition's result, giving a latency of b samples, and it must be copied before block()
    // overwrites it. From an empty fill, 700 frames with b = 512 become 512, a block(), then 188
    // left pending.
    void process(const double* in, double* out, int32_t frames) {
        while (frames > 0) {
            const int32_t n = std::min(frames, m_b - m_fill);
            std::memcpy(&m_input[size_t(m_b + m_fill)], in, size_t(n) * 8);
            std::memcpy(out, &m_output[size_t(m_fill)], size_t(n) * 8);
            m_fill += n;
            in += n;
            out += n;
            frames -= n;
            if (m_fill == m_b)
                block();
        }
    }

private:
    using Complex = std::complex<double>;
    // Runs when the newer half of m_input is full: transforms the 2b frame, multiplies it with the
    // filter partitions and leaves b fresh samples in m_output.
    void block() {
        std::memcpy(m_frame, m_input.data(), size_t(2 * m_b) * 8);
        fftw_execute(m_forward);
        // The head steps backwards, so the spectrum from j blocks ago sits at (m_head + j) %
        // m_parts. With 16 partitions it goes 0, 15, 14; adding m_parts - 1 keeps the operand from
        // going negative.
        m_head = (m_head + m_parts - 1) % m_parts;
        std::memcpy(static_cast<void*>(&m_delay[size_t(m_head) * size_t(m_bins)]), m_spectrum,
                    sizeof(fftw_complex) * size_t(m_bins));
        std::fill(m_accum.begin(), m_accum.end(), Complex());
        // Partition j delays its taps by j blocks, so it pairs with the spectrum j blocks old.
        // Summing in the frequency domain lets one inverse transform serve all partitions.
        for (int32_t j = 0; j < m_parts; ++j) {
            const Complex* x = &m_delay[size_t((m_head + j) % m_parts) * size_t(m_bins)];
            const Complex* hj = &m_filters[size_t(j) * size_t(m_bins)];
            for (int32_t k = 0; k < m_bins; ++k)
                m_accum[size_t(k)] += x[k] * hj[k];
        }
        std::memcpy(m_spectrum, m_accum.data(), sizeof(fftw_complex) * size_t(m_bins));
        fftw_execute(m_inverse);
        // The first half of the frame is spoiled by circular wrap-around; the second half equals
        // the linear convolution.
        std::memcpy(m_output.data(), m_frame + m_b, size_t(m_b) * 8);
        // The newest b samples become the older half of the next frame, and process refills the
        // other half.
        std::memmove(m_input.data(), m_input.data() + m_b, size_t(m_b) * 8);
        m_fill = 0;
    }
    int32_t m_b, m_bins, m_parts;
    int32_t m_fill = 0, m_head = 0;
    double* m_frame;
    fftw_complex* m_spectrum;
    fftw_plan m_forward, m_inverse;
    // m_filters and m_delay are both m_parts rows of m_bins values, the delay line being used as a
    // ring of rows.
    std::vector<Complex> m_filters, m_delay, m_accum;
    std::vector<double> m_input, m_output;
};

void BM_FftwUniform(benchmark::State& state) {
    // The constructor, with its FFTW_MEASURE planning, runs outside the timed loop.
    UniformConvolver convolver(512, randomSignal(size_t(state.range(0)), 1));
    const std::vector<double> x = randomSignal(kFrames, 2);
    std::vector<double> y(kFrames);
    for (int i = 0; i < 64; ++i)
        convolver.process(x.data(), y.data(), kFrames);
    for (auto _ : state) {
        convolver.process(x.data(), y.data(), kFrames);
        benchmark::DoNotOptimize(y[0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

// --- IIR ---------------------------------------------------------------------------

void BM_IIRModule(benchmark::State& state) {
    // Index 1 picks the band-pass, at 1000 Hz with gain and bandwidth 1, matching the constants of
    // the scalar loop.
    Rig<CModFilterIIR> rig(tree().iir, {1.0, 1000.0, 1.0, 1.0}, 44100.0, kFrames);
    const std::vector<double> x = randomSignal(kFrames, 3);
    for (int i = 0; i < 8; ++i)
        rig.block(x);
    for (auto _ : state)
        rig.block(x);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void BM_ScalarBiquad(benchmark::State& state) {
    const double w0 = 2.0 * 3.14159265358979323846 * 1000.0 / 44100.0;
    const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2.0 * w0 / std::sin(w0));
    const double a0 = 1.0 + alpha;
    // The band-pass has b1 = 0, so the loop leaves out the x1 term. Here alpha is about 0.0504,
    // giving b0 near 0.0480, a1 near -1.8848 and a2 near 0.9041.
    const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
    const std::vector<double> x = randomSignal(kFrames, 3);
    std::vector<double> y(kFrames);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (auto _ : state) {
        for (int32_t n = 0; n < kFrames; ++n) {
            const double v = b0 * x[size_t(n)] + b2 * x2 - a1 * y1 - a2 * y2;
            // The older value must be shifted before the newer one replaces it. The four states
            // live outside the timed loop, so the filter runs on from one block to the next.
            x2 = x1;
            x1 = x[size_t(n)];
            y2 = y1;
            y1 = v;
            y[size_t(n)] = v;
        }
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

// --- The worst update ----------------------------------------------------------------

// range(0) = 1: each timed block carries a rebuild of the steep low-pass at
// power 4 (a "freq" change); 0: the same module's plain block.
void BM_FIRUpdateBlock(benchmark::State& state) {
    fft::initCpuDispatch();
    const bool update = state.range(0) != 0;
    Rig<CModFilterFIR> rig(tree().fir, {1.0, 2.0, 9.0, 1.0, 5.73696145124716553, 10788.0, 4.0}, 44100.0, kFrames);
    const std::vector<double> x = randomSignal(kFrames, 4);
    for (int i = 0; i < 8; ++i)
        rig.block(x);
    double freq = 10788.0;
    for (auto _ : state) {
        if (update) {
            state.PauseTiming();
            // Alternating between two frequencies makes every change differ from the current
            // value. Both are whole numbers that a double holds exactly, so the equality test is
            // reliable.
            freq = freq == 10788.0 ? 10789.0 : 10788.0;
            // The change is posted with the clock stopped; the work it causes falls in the timed
            // block that follows.
            rig.change(5, freq);
            state.ResumeTiming();
        }
        rig.block(x);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

} // namespace

BENCHMARK(BM_FIRModule)->ArgName("taps")->Arg(1000)->Arg(8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FftwUniform)->ArgName("taps")->Arg(1000)->Arg(8192)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IIRModule)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScalarBiquad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FIRUpdateBlock)->ArgName("update")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
