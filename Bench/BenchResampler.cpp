// The 8x up/down chain on stereo 512-frame blocks: three interpolator and
// half-band IIR filter stages up, three half-band filter and decimator
// stages down (the processes the two resamplers run, linked in their
// order), beside a plain scalar loop over arrays doing the same zero
// stuffing, two-branch all-pass half-band filtering and halving.
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Graph/CAudioProcessParamBinding.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/GraphTestProcesses.h"
#include "Audio/Modules/CModDecimator.h"
#include "Audio/Modules/CModFilterIIR.h"
#include "Audio/Modules/CModInterpolator.h"
#include "BenchSupport.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "FFT/Vector/CpuDispatch.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <memory>
#include <random>
#include <vector>

using namespace brm;
using brm::bench::add;
using brm::bench::build;
using brm::bench::registerTag;

namespace {

constexpr int32_t kFrames = 512;
// A two-coefficient-per-branch half-band design.
constexpr double kA[2] = {0.07986642623635751, 0.5453536510711322};
// The same four coefficients are written as text in Tree for the graph's filter, so a change here
// must be made there too, or the two benchmarks filter differently.
constexpr double kB[2] = {0.28382934487410993, 0.8344118914807379};

// The object tree that holds the one filter definition all six filter modules of a Chain share.
// Nodes are built from the referenced to the referring: hbf before the array whose item names
// shared::flt.hbf, and the array before the iir node whose gen-array names shared::arr.
struct Tree {
    Tree() {
        CObject::registerBaseClassRecord();
        registerTag("bench:plain", &CObject::create);
        registerTag("bench:hbf", &createObjectOf<CAudioFilterHBFGen>);
        registerTag("bench:array", &createObjectOf<CAudioFilterGenArray>);
        registerTag("bench:item", &createObjectOf<CAudioFilterGenArrayItem>);
        registerTag("bench:alloc", &createObjectOf<CAudioParamAllocDef>);
        registerTag("bench:iir", &createObjectOf<CModFilterIIRDef>);
        shared = new CObject();
        shared->setUpRoot();
        CObject::setSharedRoot(shared);
        CObject* flt = add(shared, "flt", "bench:plain");
        build(add(flt, "hbf", "bench:hbf",
                  {{"a", "0.07986642623635751,0.5453536510711322"}, {"b", "0.28382934487410993,0.8344118914807379"}}));
        CObject* a = add(shared, "arr", "bench:array");
        add(a, "i0", "bench:item", {{"fltgen", "shared::flt.hbf"}, {"index", "0"}});
        build(a);
        CObject* d = add(shared, "iir", "bench:iir", {{"gen-array", "shared::arr"}});
        add(d, "a0", "bench:alloc", {{"param-name", "index"}, {"index", "0"}});
        build(d);
        iir = dynamic_cast<CAudioProcessDefBase*>(d);
    }
    CObject* shared = nullptr;
    CAudioProcessDefBase* iir = nullptr;
};

// Built on the first call and kept until the program ends, so repeated runs of the benchmark
// function reuse one tree while each makes its own Chain.
Tree& tree() {
    static Tree t;
    return t;
}

// A fixed seed gives the same values on every call; both benchmarks use seeds 1 and 2, so they
// process identical left and right signals.
std::vector<double> randomSignal(size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v)
        x = value(rng);
    return v;
}

// The chain of processes, linked in signal order, into a sink.
struct Chain {
    Chain() : sink(&context) {
        // The binding must exist before the first filter() call, which takes its address; one
        // binding serves all six filters.
        CAudioProcessParamBinding& b = bindings.emplace_back();
        b.storage.reset(CAudioParamFormat{1, kParamFloat, false, false, 0});
        // The single parameter, index, is 0, matching the index of the array's only item. The
        // update points at this local, so it is applied before the constructor leaves its scope.
        double index = 0.0;
        CAudioParamUpdate u;
        u.group = 0;
        u.elementOffset = 0;
        u.elementCount = 1;
        u.format = b.storage.format();
        u.values = &index;
        b.storage.applyUpdate(u);
        // With 512 frames in, the block grows to 1024, 2048 and 4096 here, and the second loop
        // brings it back to 512. That makes twelve processes, with filters at positions 1, 3, 5,
        // 6, 8 and 10.
        for (int i = 0; i < 3; ++i) {
            order.push_back(std::make_unique<CModInterpolator>());
            order.push_back(filter());
        }
        for (int i = 0; i < 3; ++i) {
            order.push_back(filter());
            order.push_back(std::make_unique<CModDecimator>());
        }
        for (auto& p : order) {
            p->setKernel(&context);
            if (!dynamic_cast<CModFilterIIR*>(p.get()))
                p->init().drop();
        }
        for (size_t i = 0; i + 1 < order.size(); ++i)
            order[i]->addLink(order[i + 1].get(), 0, 0);
        order.back()->addLink(&sink, 0, 0);
        sink.keep = false;
        in = std::make_unique<test::Feeder>(*order.front());
        in->setLayout(44100.0, {{0, 0, 0}, {1, 0, 0}});
    }
    // Links are cut while every process is still alive: sink is declared after order and so is
    // destroyed before it. The feeder, made on the first process, goes first.
    ~Chain() {
        in.reset();
        for (auto& p : order)
            p->unlinkAll();
    }
    std::unique_ptr<CAudioProcessBase> filter() {
        auto p = std::make_unique<CModFilterIIR>();
        p->setDefinition(tree().iir);
        p->addBinding(0, false, &bindings.front());
        return p;
    }
    // Both vectors must hold at least kFrames values. The processes run in link order, so each
    // finds the output its predecessor made for this same block.
    void block(const std::vector<double>& l, const std::vector<double>& r) {
        in->push(0, l.data(), kFrames);
        in->push(1, r.data(), kFrames);
        for (auto& p : order)
            p->processBlock();
        sink.processBlock();
    }
    // Declaration order matters: context is constructed before sink takes its address, and context
    // and bindings outlive the processes that point to them.
    CZEPTAContext context;
    std::deque<CAudioProcessParamBinding> bindings;
    std::vector<std::unique_ptr<CAudioProcessBase>> order;
    test::RecorderProcess sink;
    std::unique_ptr<test::Feeder> in;
};

void BM_ResamplerChain8x(benchmark::State& state) {
    fft::initCpuDispatch();
    tree();
    Chain chain;
    const std::vector<double> l = randomSignal(kFrames, 1), r = randomSignal(kFrames, 2);
    // Runs the chain before the timing starts, so that first-block work is not measured and the
    // check below sees filters that have processed audio.
    for (int i = 0; i < 16; ++i)
        chain.block(l, r);
    // Every filter runs its half-band stage.
    for (auto& p : chain.order) {
        // The cast gives null for interpolators and decimators, which are passed over; the count
        // is tested before element 0 is read.
        if (auto* f = dynamic_cast<CModFilterIIR*>(p.get());
            f && f->elements.count() > 0 &&
            static_cast<CModFilterIIRModule*>(f->elements[0]->module.get())->stages.count() != 1) {
            state.SkipWithError("a half-band filter has no stage");
            return;
        }
    }
    for (auto _ : state)
        chain.block(l, r);
    // Counts 1024 base-rate samples per iteration, as the scalar benchmark does, so the two item
    // rates compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * 2);
}

// --- The scalar reference ----------------------------------------------------------

// y[n] = c·(x[n] − y[n−2]) + x[n−2] over an array, state {x1, x2, y1, y2}.
struct AllPass2 {
    double c, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double step(double x) {
        // The output is computed before the state shifts, and each older value is saved before the
        // newer one replaces it. With c = 0.5, the input 1, 0, 0 gives 0.5, 0, 0.75.
        const double y = c * (x - y2) + x2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// H(z) = ½·[A(z²) + z^-1·B(z²)], two all-pass sections per branch.
struct HalfBand {
    AllPass2 a0{kA[0]}, a1{kA[1]}, b0{kB[0]}, b1{kB[1]};
    double delayed = 0.0;
    void run(const double* in, double* out, size_t n) {
        for (size_t k = 0; k < n; ++k) {
            const double a = a1.step(a0.step(in[k]));
            const double b = b1.step(b0.step(in[k]));
            // Uses the second branch's output from the previous sample, so delayed may be replaced
            // only afterwards. It persists between calls, which lets consecutive blocks join
            // without a break.
            out[k] = 0.5 * (a + delayed);
            delayed = b;
        }
    }
};

void BM_ScalarChain8x(benchmark::State& state) {
    const std::vector<double> src[2] = {randomSignal(kFrames, 1), randomSignal(kFrames, 2)};
    // Each channel has its own six filters, 0 to 2 going up and 3 to 5 coming down. They live
    // outside the timed loop, so their state carries from block to block.
    HalfBand filters[2][6];
    std::vector<double> a(kFrames * 8), b(kFrames * 8),
        out[2] = {std::vector<double>(kFrames), std::vector<double>(kFrames)};
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c) {
            std::copy(src[c].begin(), src[c].end(), a.begin());
            size_t n = kFrames;
            for (int s = 0; s < 3; ++s) {
                for (size_t k = 0; k < n; ++k) {
                    // Doubling makes up for the level lost to the zeros: a constant 1 becomes 2,
                    // 0, 2, 0, whose mean is still 1, and the half-band filter passes a constant
                    // at unit gain.
                    b[2 * k] = 2.0 * a[k];
                    b[2 * k + 1] = 0.0;
                }
                // The filter must cover the stuffed length, so n doubles first; after three stages
                // it is 4096, the full size of a and b.
                n *= 2;
                filters[c][s].run(b.data(), a.data(), n);
            }
            for (int s = 3; s < 6; ++s) {
                filters[c][s].run(a.data(), b.data(), n);
                // Filtering runs at the higher rate before n is halved; then the even samples go
                // back to a as the next stage's input.
                n /= 2;
                for (size_t k = 0; k < n; ++k)
                    a[k] = b[2 * k];
            }
            std::copy(a.begin(), a.begin() + kFrames, out[c].begin());
        }
        // Makes the results count as used, so the compiler does not treat the chain's output as
        // dead.
        benchmark::DoNotOptimize(out[0].data());
        benchmark::DoNotOptimize(out[1].data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * 2);
}

} // namespace

BENCHMARK(BM_ResamplerChain8x)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScalarChain8x)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
