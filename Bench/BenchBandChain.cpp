// The per-band chain of the band stage (gain → abs → leveler → band
// compressor → multiplier, the band signal reaching the multiplier through a
// node) over 32 bands of one 512-frame block, at 2 and 8 channels, beside a
// plain scalar loop over arrays doing the same per-sample work (the outside
// reference: the arithmetic without the framework). Counter "per_sample":
// time per channel sample of one band.
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Graph/CAudioProcessParamBinding.h"
#include "Audio/GraphTestProcesses.h"
#include "Audio/Modules/CModAbs.h"
#include "Audio/Modules/CModGain.h"
#include "Audio/Modules/CModLeveler.h"
#include "Audio/Modules/CModMorvComp.h"
#include "Audio/Modules/CModMult.h"
#include "Audio/Terminals/CModNode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace brm;

namespace {

constexpr int32_t kBands = 32;
constexpr int32_t kFrames = 512;
// The chain's parameter bindings and the plain loop both read these constants, so a change here
// reaches both sides and they keep doing the same arithmetic.
constexpr double kGain = 0.8, kLinking = 0.5, kThreshold = 0.25, kRatio = 0.25, kRange = 10.0;
constexpr double kAttack = 0.001, kRelease = 0.02;

// Samples are indexed channel first, then frame. The generator has a fixed seed, so two benchmarks
// with the same channel count work on identical data.
std::vector<std::vector<double>> input(int32_t channels) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<std::vector<double>> x(static_cast<size_t>(channels), std::vector<double>(kFrames));
    for (auto& channel : x)
        for (double& v : channel)
            v = value(rng);
    return x;
}

// Gives the binding a one-element float format, then writes v as element 0 of group 0. The update
// holds a pointer to the local v, which is valid only until this function returns.
void setValue(CAudioProcessParamBinding& b, double v) {
    b.storage.reset(CAudioParamFormat{1, kParamFloat, false, false, 0});
    CAudioParamUpdate u;
    u.group = 0;
    u.elementOffset = 0;
    u.elementCount = 1;
    u.format = b.storage.format();
    u.values = &v;
    b.storage.applyUpdate(u);
}

// One band: its processes, their bindings and its feeder.
struct Band {
    // Each process gets its kernel before its bindings, is then initialised, and is linked last;
    // the feeder is built on the node once the links stand. Bindings and links are given addresses
    // of members, so a Band must stay where it was built. The benchmark holds each one through a
    // unique_ptr, which keeps the address fixed while the vector grows.
    explicit Band(CZEPTAContext* context, int32_t channels) : sink(context) {
        for (CAudioProcessBase* p :
             std::initializer_list<CAudioProcessBase*>{&node, &gain, &abs, &leveler, &comp, &mult})
            p->setKernel(context);
        setValue(factor, kGain);
        gain.addBinding(0, false, &factor);
        setValue(linking, kLinking);
        leveler.addBinding(2, false, &linking);
        leveler.isTerminalWhole = true;
        // The position in this array is the binding index on comp, 0 for the threshold up to 4 for
        // the release, so the order must not change.
        const double values[5] = {kThreshold, kRatio, kRange, kAttack, kRelease};
        for (uint32_t i = 0; i < 5; ++i) {
            setValue(compValues[i], values[i]);
            comp.addBinding(i, false, &compValues[i]);
        }
        for (CAudioProcessBase* p : std::initializer_list<CAudioProcessBase*>{&gain, &abs, &leveler, &comp, &mult})
            p->init().drop();
        // The node feeds two branches: the gain, which starts the detector path, and the
        // multiplier directly. The second argument, 0 here and 1 on the link from comp, keeps the
        // two signals that meet at mult apart.
        node.addLink(&gain, 0, 0);
        node.addLink(&mult, 0, 0);
        gain.addLink(&abs, 0, 0);
        abs.addLink(&leveler, 0, 0);
        leveler.addLink(&comp, 0, 0);
        comp.addLink(&mult, 1, 0);
        sink.keep = false;
        mult.addLink(&sink, 0, 0);
        in = std::make_unique<test::Feeder>(node);
        std::vector<test::Feeder::Channel> layout;
        for (int32_t k = 0; k < channels; ++k)
            layout.push_back({uint32_t(k), 0, 0});
        // The plain loop derives its attack and release coefficients for this same rate; change
        // both together.
        in->setLayout(44100.0, layout);
    }
    // The feeder goes first because it was built on the node. The processes are then unlinked
    // while all members are still alive, before they are destroyed one by one.
    ~Band() {
        in.reset();
        for (CAudioProcessBase* p :
             std::initializer_list<CAudioProcessBase*>{&node, &gain, &abs, &leveler, &comp, &mult})
            p->unlinkAll();
    }
    // Drives the chain by hand in signal order, with mult after both of its sources, node and
    // comp. x must hold as many channels as the layout was built for, each with kFrames samples.
    void run(const std::vector<std::vector<double>>& x) {
        for (size_t k = 0; k < x.size(); ++k)
            in->push(uint32_t(k), x[k].data(), kFrames);
        node.processBlock();
        gain.processBlock();
        abs.processBlock();
        leveler.processBlock();
        comp.processBlock();
        mult.processBlock();
        sink.processBlock();
    }
    CModNode node;
    CModGain gain;
    CModAbs abs;
    CModLeveler leveler;
    CModMorvComp comp;
    CModMult mult;
    test::RecorderProcess sink;
    CAudioProcessParamBinding factor, linking, compValues[5];
    std::unique_ptr<test::Feeder> in;
};

// Seconds per channel sample of one band (shown with an SI prefix: "n" is
// nanoseconds).
void perSample(benchmark::State& state, int32_t channels) {
    // The rate counter multiplies this per-iteration count by the iterations and divides by the
    // time; the invert flag turns that into time per sample. With 2 channels an iteration is 32 *
    // 2 * 512 = 32768 samples, so 1 ms per iteration shows as about 30.5 ns.
    state.counters["per_sample"] =
        benchmark::Counter(double(kBands) * channels * kFrames,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BandChainProcesses(benchmark::State& state) {
    const int32_t channels = int32_t(state.range(0));
    // Declared before the bands so that it is destroyed after them.
    CZEPTAContext context;
    std::vector<std::unique_ptr<Band>> bands;
    for (int32_t b = 0; b < kBands; ++b)
        bands.push_back(std::make_unique<Band>(&context, channels));
    const auto x = input(channels);
    auto block = [&] {
        for (auto& b : bands)
            b->run(x);
    };
    // Four untimed blocks let the chain settle before the clock starts.
    for (int32_t i = 0; i < 4; ++i)
        block();
    for (auto _ : state)
        block();
    perSample(state, channels);
    // A chain that passed no signal would report a misleadingly short time, so the output count of
    // the first band is checked after the loop.
    if (bands[0]->mult.outputCount != channels)
        state.SkipWithError("the chain was not in the state measured");
}

// Turns a time constant into a one-pole smoothing coefficient. b is at least 1, so the root is
// real. At 44100 Hz the attack of 0.001 gives about 0.133 and the release of 0.02 about 0.0071.
double cornerCoefficient(double tau, double sr) {
    const double b = 2.0 - std::cos(2.0 * 3.141592653589793 / sr / tau);
    return 1.0 - b + std::sqrt(b * b - 1.0);
}

void BM_PlainLoop(benchmark::State& state) {
    const int32_t channels = int32_t(state.range(0));
    const auto x = input(channels);
    const double attack = cornerCoefficient(kAttack, 44100.0), release = cornerCoefficient(kRelease, 44100.0);
    std::vector<std::vector<double>> level(static_cast<size_t>(channels), std::vector<double>(kFrames));
    std::vector<std::vector<double>> out = level;
    std::vector<double> linked(kFrames);
    // One follower gain per band and channel, starting at unity. It lives outside the timed loop,
    // so it carries on from block to block.
    std::vector<std::vector<double>> gains(kBands, std::vector<double>(size_t(channels), 1.0));
    for (auto _ : state) {
        for (int32_t b = 0; b < kBands; ++b) {
            for (int32_t c = 0; c < channels; ++c)
                for (int32_t i = 0; i < kFrames; ++i)
                    level[size_t(c)][size_t(i)] = std::fabs(x[size_t(c)][size_t(i)] * kGain);
            // The linked level is the loudest channel at each frame, so the levels of all channels
            // must be complete before this pass.
            for (int32_t i = 0; i < kFrames; ++i) {
                double m = level[0][size_t(i)];
                for (int32_t c = 1; c < channels; ++c)
                    m = std::max(m, level[size_t(c)][size_t(i)]);
                linked[size_t(i)] = m;
            }
            for (int32_t c = 0; c < channels; ++c) {
                double g = gains[size_t(b)][size_t(c)];
                const double* l = level[size_t(c)].data();
                const double* in = x[size_t(c)].data();
                double* o = out[size_t(c)].data();
                for (int32_t i = 0; i < kFrames; ++i) {
                    // Moves the channel's own level towards the linked one. With linking 0.5, a
                    // level of 0.2 beside a maximum of 0.6 gives 0.4.
                    const double v = (l[i] - linked[size_t(i)]) * (1.0 - kLinking) + linked[size_t(i)];
                    if (v > kThreshold) {
                        // Above the threshold the excess is scaled by the ratio and the result
                        // divided by the level: v = 0.5 gives (0.25 + 0.0625) / 0.5 = 0.625. The
                        // floor of 1 / kRange is 0.1, which these constants never reach, as the
                        // quotient stays above 0.25.
                        const double t = std::max(1.0 / kRange, (kThreshold + (v - kThreshold) * kRatio) / v);
                        // A falling gain uses the attack coefficient, a rising one the release.
                        g = g + (t - g) * (g >= t ? attack : release);
                    } else {
                        g = g + (1.0 - g) * release;
                    }
                    o[i] = in[i] * g;
                }
                gains[size_t(b)][size_t(c)] = g;
                benchmark::DoNotOptimize(o);
            }
            // Makes the compiler treat the output arrays as read, so the stores cannot be dropped.
            benchmark::ClobberMemory();
        }
    }
    perSample(state, channels);
}

} // namespace

BENCHMARK(BM_PlainLoop)->ArgName("channels")->Arg(2)->Arg(8);
BENCHMARK(BM_BandChainProcesses)->ArgName("channels")->Arg(2)->Arg(8);

BENCHMARK_MAIN();
