// One 512-frame block of 8 channels through a gain process (module objects
// per channel, published to one sink) beside a plain scalar loop over the
// same arrays (the outside reference: the arithmetic without the framework).
// Steady: factor 0.5. Crossfading: a fade from 0.5 to 0.25 that lasts longer
// than the run, so that every block runs both modules and the mix; its
// plain loop computes both products and the raised-cosine mix per sample.
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Graph/CAudioProcessParamBinding.h"
#include "Audio/GraphTestProcesses.h"
#include "Audio/Modules/CModGain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace brm;

namespace {

// Both benchmarks take one argument, 0 for steady and 1 for fading, and read the same samples,
// since input() seeds its generator with a constant. BM_GainProcess builds the process, its factor
// binding, a feeder and a sink, runs untimed blocks until the wanted state holds, times further
// blocks and finally checks that state. BM_PlainLoop does the arithmetic alone. Both count 8 × 512
// = 4096 samples per iteration, so their item rates compare directly.
constexpr int32_t kChannels = 8;
constexpr int32_t kFrames = 512;

std::vector<std::vector<double>> input() {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<std::vector<double>> x(kChannels, std::vector<double>(kFrames));
    for (auto& channel : x)
        for (double& v : channel)
            v = value(rng);
    return x;
}

void setFactor(CAudioProcessParamBinding& b, double v) {
    if (!b.storage.formatValid())
        b.storage.reset(CAudioParamFormat{1, kParamFloat, false, false, 0});
    CAudioParamUpdate u;
    u.group = 0;
    u.elementOffset = 0;
    u.elementCount = 1;
    u.format = b.storage.format();
    u.values = &v;
    b.storage.applyUpdate(u);
}

void BM_GainProcess(benchmark::State& state) {
    const bool fading = state.range(0) != 0;
    CZEPTAContext context;
    CModGain gain;
    gain.setKernel(&context);
    CAudioProcessParamBinding factor;
    setFactor(factor, 0.5);
    gain.addBinding(0, false, &factor);
    gain.isSmoothUpdate = true;
    // At 44100 Hz a fade of 1.0e6 s lasts 4.41e10 samples, about 86 million blocks, so it cannot
    // end while blocks are being timed.
    gain.crossfadeSeconds = fading ? 1.0e6 : 0.015;
    gain.init().drop();
    test::RecorderProcess sink(&context);
    sink.keep = false;
    gain.addLink(&sink, 0, 0);
    test::Feeder in(gain);
    std::vector<test::Feeder::Channel> layout;
    for (int32_t k = 0; k < kChannels; ++k)
        layout.push_back({uint32_t(k), 0, 0});
    in.setLayout(44100.0, layout);
    const auto x = input();
    auto block = [&] {
        for (int32_t k = 0; k < kChannels; ++k)
            in.push(uint32_t(k), x[k].data(), kFrames);
        gain.processBlock();
        sink.processBlock();
    };
    // These untimed blocks run at 0.5, so a later change of factor meets a process already at work
    // with the old value.
    for (int32_t i = 0; i < 4; ++i)
        block();
    if (fading) {
        setFactor(factor, 0.25);
        // The change is announced by hand, before the next block: the mask marks slot 0.
        gain.paramSlots[0].changeMask = 1;
        gain.markParamsChanged();
        for (int32_t i = 0; i < 4; ++i)
            block();
    }
    for (auto _ : state)
        block();
    state.SetItemsProcessed(int64_t(state.iterations()) * kChannels * kFrames);
    // Checked after the timed loop: a fade must still be running on each of the 8 channels, or on
    // none when steady.
    if (gain.crossfades.count() != (fading ? kChannels : 0))
        state.SkipWithError("the process was not in the state measured");
    gain.unlinkAll();
}

void BM_PlainLoop(benchmark::State& state) {
    const bool fading = state.range(0) != 0;
    const auto x = input();
    std::vector<double> a(kFrames), b(kFrames), out(kFrames);
    // The raised-cosine oscillator of one channel.
    const double pi = 3.14159265358979323846;
    const double n = 44100.0e6;
    // c starts at 0.5·cos(0) and prev one step earlier; the recurrence cos(t+d) = 2·cos(d)·cos(t)
    // − cos(t−d) then needs no cos call per sample.
    double c = 0.5, prev = 0.5 * std::cos(pi / n);
    const double k2 = 2.0 * std::cos(pi / n);
    for (auto _ : state) {
        for (int32_t ch = 0; ch < kChannels; ++ch) {
            const double* in = x[ch].data();
            if (!fading) {
                for (int32_t i = 0; i < kFrames; ++i)
                    out[i] = in[i] * 0.5;
            } else {
                for (int32_t i = 0; i < kFrames; ++i)
                    a[i] = in[i] * 0.5;
                for (int32_t i = 0; i < kFrames; ++i)
                    b[i] = in[i] * 0.25;
                for (int32_t i = 0; i < kFrames; ++i) {
                    // The weights sum to 1: c = 0.5 gives only the old product a, c = −0.5 only
                    // the new product b.
                    out[i] = (0.5 - c) * b[i] + (c + 0.5) * a[i];
                    const double next = c * k2 - prev;
                    prev = c;
                    c = next;
                }
            }
            // Nothing reads out, so without these two calls the compiler could drop the loops.
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChannels * kFrames);
}

} // namespace

BENCHMARK(BM_PlainLoop)->ArgName("fading")->Arg(0)->Arg(1);
BENCHMARK(BM_GainProcess)->ArgName("fading")->Arg(0)->Arg(1);

BENCHMARK_MAIN();
