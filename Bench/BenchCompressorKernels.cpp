// The band compressor's gain computer (peak, RMS and downward forms) beside a
// plain one-pole smoother over the same detector and gain buffers (the outside
// reference: the least a per-sample gain follower can cost), at block lengths
// from one sample to a large host block. Reports the time per sample.
#include "Audio/Kernels/CZEPTAOp.h"
#include "Audio/Kernels/ZEPTACompressorKernels.h"
#include "Audio/Kernels/ZEPTAOnePole.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace brm;

namespace {

using S = CZEPTAMorvCompState;

struct Buffers {
    explicit Buffers(int32_t n) : detector(n), gain(n), state(S::kWords, 0.0) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> level(0.0, 1.2);
        for (double& d : detector)
            d = level(rng);
    }
    std::vector<double> detector, gain, state;
};

void setNsPerSample(benchmark::State& st, int32_t n) {
    st.SetItemsProcessed(int64_t(st.iterations()) * n);
    st.counters["time/sample"] =
        benchmark::Counter(double(st.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void benchKernel(benchmark::State& st, void (*kernel)(CZEPTAOp*), bool downward) {
    const int32_t n = static_cast<int32_t>(st.range(0));
    Buffers b(n);
    b.state[S::kThreshold] = 0.3;
    b.state[S::kSlope] = 0.25;
    b.state[S::kMaxGain] = 30.0;
    b.state[S::kAttack] = 0.005;
    b.state[S::kRelease] = 0.1;
    const uint8_t flag = downward ? 1 : 0;
    std::memcpy(&b.state[S::kDownward], &flag, 1);
    CZEPTAOp init{};
    init.scalar = 48000.0;
    init.data[0] = b.state.data();
    zepta::morvcompi(&init);

    CZEPTAOp op{};
    op.length = static_cast<uint32_t>(n);
    op.data[0] = b.gain.data();
    op.data[1] = b.state.data();
    op.data[2] = b.detector.data();
    for (auto _ : st) {
        kernel(&op);
        benchmark::DoNotOptimize(b.gain.data());
        benchmark::ClobberMemory();
    }
    setNsPerSample(st, n);
}

void BM_MorvCompPeak(benchmark::State& st) { benchKernel(st, &zepta::morvcomp, false); }
void BM_MorvCompRms(benchmark::State& st) { benchKernel(st, &zepta::morvcomprms, false); }
void BM_MorvCompDownward(benchmark::State& st) { benchKernel(st, &zepta::morvcomp, true); }

// Reference: y ← y + (x − y)·a over the same buffers, the state in a local.
void BM_OnePoleReference(benchmark::State& st) {
    const int32_t n = static_cast<int32_t>(st.range(0));
    Buffers b(n);
    const double a = zepta::onePoleCoefficient(2.0 * 3.141592653589793 * 200.0 / 48000.0);
    double y = 0.0;
    for (auto _ : st) {
        const double* x = b.detector.data();
        double* out = b.gain.data();
        for (int32_t i = 0; i < n; ++i) {
            y = y + (x[i] - y) * a;
            out[i] = y;
        }
        benchmark::DoNotOptimize(b.gain.data());
        benchmark::ClobberMemory();
    }
    setNsPerSample(st, n);
}

} // namespace

BENCHMARK(BM_OnePoleReference)->Arg(1)->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK(BM_MorvCompPeak)->Arg(1)->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK(BM_MorvCompRms)->Arg(1)->Arg(32)->Arg(512)->Arg(4096);
BENCHMARK(BM_MorvCompDownward)->Arg(1)->Arg(32)->Arg(512)->Arg(4096);

BENCHMARK_MAIN();
