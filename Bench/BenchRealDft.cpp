// Forward and inverse real FFTs at every processor level the machine runs,
// beside FFTW (the outside reference: FFTW_MEASURE plans of the real-to-
// half-complex and back transforms, in place, one thread) on the same 32-byte
// aligned buffers, for orders 4 to 20 and the large orders 22 and 24 (where
// FFTW's planner measures for at most two minutes).
#include "FFT/CpuDispatch.h"
#include "FFT/FftStatus.h"
#include "FFT/RealDftSpec.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace brm::fft;

namespace {

constexpr int kLowestOrder = 4;
constexpr int kHighestOrder = 20;
/// Beyond the contiguous range: two orders deep in the large-order class.
constexpr int kLargeOrders[] = {22, 24};

struct Buffer {
    explicit Buffer(int order) : n(size_t(1) << order) {
        data = static_cast<double*>(std::aligned_alloc(32, ((n * 8) + 31) & ~size_t(31)));
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        for (size_t i = 0; i < n; ++i)
            data[i] = value(rng);
    }
    ~Buffer() { std::free(data); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    size_t n;
    double* data;
};

/// A plan of the forced level with its work buffer; null spec when the level
/// builds no plan of that order.
struct Plan {
    Plan(int order) {
        int32_t specBytes = 0, initBytes = 0, workBytes = 0;
        if (realDftGetSize(order, kRealDftNoScale, 1, &specBytes, &initBytes, &workBytes) != kFftOk)
            return;
        memory.resize(size_t(specBytes));
        init.resize(size_t(initBytes) + 1);
        work.resize(size_t(workBytes) + 1);
        if (realDftInit(&spec, order, kRealDftNoScale, 1, memory.data(), init.data()) != kFftOk)
            spec = nullptr;
    }
    std::vector<uint8_t> memory, init, work;
    RealDftSpec* spec = nullptr;
};

void setItems(benchmark::State& state, size_t n) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}

void benchLevel(benchmark::State& state, int level, bool inverse) {
    const int order = int(state.range(0));
    forceCpuDispatchLevelForTest(level);
    Buffer buffer(order);
    Plan plan(order);
    if (plan.spec == nullptr) {
        state.SkipWithError("no plan of this order at this level yet");
        return;
    }
    for (auto _ : state) {
        if (inverse)
            realDftInverse(buffer.data, plan.spec, plan.work.data());
        else
            realDftForward(buffer.data, plan.spec, plan.work.data());
        benchmark::ClobberMemory();
    }
    setItems(state, buffer.n);
}

void benchFftw(benchmark::State& state, bool inverse) {
    const int order = int(state.range(0));
    Buffer buffer(order);
    // FFTW_MEASURE overwrites the buffer while planning: refill afterwards.
    // Measuring every algorithm of a 2^24-point transform takes a quarter of
    // an hour: at order 24 the planner gets two minutes and keeps the best
    // plan it found, which may be slower than its best.
    fftw_set_timelimit(order >= 24 ? 120.0 : FFTW_NO_TIMELIMIT);
    fftw_plan plan = fftw_plan_r2r_1d(int(buffer.n), buffer.data, buffer.data, inverse ? FFTW_HC2R : FFTW_R2HC,
                                      FFTW_MEASURE);
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (size_t i = 0; i < buffer.n; ++i)
        buffer.data[i] = value(rng);
    for (auto _ : state) {
        fftw_execute(plan);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    setItems(state, buffer.n);
}

void orders(benchmark::internal::Benchmark* b) {
    for (int order = kLowestOrder; order <= kHighestOrder; ++order)
        b->Arg(order);
    for (int order : kLargeOrders)
        b->Arg(order);
}

} // namespace

int main(int argc, char** argv) {
    uint64_t mask = 0;
    getCpuFeatures(&mask, nullptr);
    std::printf("processor feature mask 0x%llx, levels run:", static_cast<unsigned long long>(mask));
    for (int level = 0; level < kCpuLevelCount; ++level)
        if (cpuSupportsLevel(level))
            std::printf(" %d", level);
    std::printf("\n");

    for (bool inverse : {false, true}) {
        const std::string op = inverse ? "realDftInverse" : "realDftForward";
        benchmark::RegisterBenchmark((op + "/fftw").c_str(), benchFftw, inverse)->Apply(orders);
        for (int level = 0; level < kCpuLevelCount; ++level)
            if (cpuSupportsLevel(level))
                benchmark::RegisterBenchmark((op + "/level" + std::to_string(level)).c_str(), benchLevel, level,
                                             inverse)
                    ->Apply(orders);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
