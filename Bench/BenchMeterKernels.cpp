// The level meter kernel on two channels: two ZEPTA_meter calls (one per
// channel, as two ops run them) against one zepta::meterLevelPair call over
// both, beside a plain one-pole smoother over one channel (the outside
// reference: one dependency chain of three operations per sample, the floor
// a single meter's mean square cannot go below), at the host block of the
// multi-instance benchmark (64) and a frame's length (1600). Reports the
// time per sample of one channel.
#include "Audio/Kernels/CZEPTAOp.h"
#include "Audio/Kernels/ZEPTAMeterKernels.h"
#include "Audio/Kernels/ZEPTAOnePole.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace brm;

namespace {

// One channel's meter: state and history as a meter module sets them up
// (peak time 1 s at 30 frames a second, 100 ms integration, 500 ms release).
struct Channel {
    explicit Channel(int32_t n, uint32_t seed) : input(static_cast<size_t>(n)), history(30) {
        std::mt19937 rng(seed);
        std::normal_distribution<double> noise(0.0, 0.3);
        for (double& x : input)
            x = noise(rng);
        std::memset(&state, 0, sizeof state);
        state.historyLength = 30;
        state.subBlockLength = 1600;
        state.integrationTime = 0.1;
        state.releaseTime = 0.5;
        state.biasTime = 2.0;
        CZEPTAOp op{};
        op.scalar = 48000.0;
        op.data[0] = history.data();
        op.data[1] = &state;
        zepta::meteri(&op);
    }
    CZEPTAMeterState state;
    std::vector<double> input, history;
};

void setNsPerSample(benchmark::State& st, int32_t n) {
    st.SetItemsProcessed(int64_t(st.iterations()) * n);
    st.counters["time/sample"] =
        benchmark::Counter(double(st.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LevelTwoKernels(benchmark::State& st) {
    const int32_t n = static_cast<int32_t>(st.range(0));
    Channel a(n, 1), b(n, 2);
    for (auto _ : st) {
        for (Channel* c : {&a, &b}) {
            CZEPTAOp op{};
            op.length = static_cast<uint32_t>(n);
            op.data[0] = c->history.data();
            op.data[1] = &c->state;
            op.data[2] = c->input.data();
            zepta::meter(&op);
        }
        benchmark::DoNotOptimize(&a.state);
        benchmark::DoNotOptimize(&b.state);
        benchmark::ClobberMemory();
    }
    setNsPerSample(st, 2 * n);
}

void BM_LevelPair(benchmark::State& st) {
    const int32_t n = static_cast<int32_t>(st.range(0));
    Channel a(n, 1), b(n, 2);
    const CZEPTAMeterPairSide sideA{&a.state, a.history.data(), a.input.data(), nullptr, 1.0};
    const CZEPTAMeterPairSide sideB{&b.state, b.history.data(), b.input.data(), nullptr, 1.0};
    for (auto _ : st) {
        zepta::meterLevelPair(sideA, sideB, n);
        benchmark::DoNotOptimize(&a.state);
        benchmark::DoNotOptimize(&b.state);
        benchmark::ClobberMemory();
    }
    setNsPerSample(st, 2 * n);
}

// Reference: y ← y + (x² − y)·c over one channel, the state in a local.
void BM_OnePoleReference(benchmark::State& st) {
    const int32_t n = static_cast<int32_t>(st.range(0));
    Channel a(n, 1);
    const double c = zepta::onePoleCoefficient(2.0 * 3.141592653589793 * 1.1666 / 48000.0);
    double y = 0.0;
    for (auto _ : st) {
        const double* x = a.input.data();
        for (int32_t i = 0; i < n; ++i)
            y = y + (x[i] * x[i] - y) * c;
        benchmark::DoNotOptimize(y);
    }
    setNsPerSample(st, n);
}

} // namespace

BENCHMARK(BM_OnePoleReference)->Arg(64)->Arg(1600);
BENCHMARK(BM_LevelTwoKernels)->Arg(64)->Arg(1600);
BENCHMARK(BM_LevelPair)->Arg(64)->Arg(1600);

BENCHMARK_MAIN();
