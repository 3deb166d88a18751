// One 512-frame block of 8 channels through a small process graph beside a
// plain loop doing the same copies, products and sums over arrays (the
// outside reference: what the graph's work costs without queues, reference
// counts or scheduling).
//
// The graph: the input is queued at a container, which forwards it to two
// chains; chain A alternates gain and pass-through processes (`depth` of
// them, gains at even positions), chain B is one gain; both end at one port
// of a sink, which sums the two contributors of every channel. The plain
// loop copies the input into a work array, multiplies it once per gain of
// chain A and once for chain B, and adds the two results.
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/GraphTestProcesses.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace brm;

namespace {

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

void setPerBlock(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * kChannels * kFrames);
}

void BM_ProcessGraph(benchmark::State& state) {
    const int32_t depth = static_cast<int32_t>(state.range(0));
    CZEPTAContext context;
    test::ContainerProcess container(&context);
    std::vector<std::unique_ptr<test::ModuleProcess>> chain;
    for (int32_t i = 0; i < depth; ++i) {
        if (i % 2 == 0)
            chain.push_back(std::make_unique<test::GainProcess>(&context, 0.999));
        else
            chain.push_back(std::make_unique<test::PassThroughProcess>(&context));
    }
    test::GainProcess other(&context, -0.5);
    test::RecorderProcess sink(&context);
    sink.keep = false;
    container.connectInput(0, chain[0].get(), 0);
    container.connectInput(0, &other, 0);
    for (int32_t i = 0; i + 1 < depth; ++i)
        chain[i]->addLink(chain[i + 1].get(), 0, 0);
    chain.back()->addLink(&sink, 0, 0);
    other.addLink(&sink, 0, 0);
    for (auto& p : chain)
        container.children.push_back(p.get());
    container.children.push_back(&other);
    container.children.push_back(&sink);

    test::Feeder in(container);
    std::vector<test::Feeder::Channel> layout;
    for (int32_t k = 0; k < kChannels; ++k)
        layout.push_back({uint32_t(k), 0, 0});
    in.setLayout(44100.0, layout);
    const auto x = input();
    auto block = [&] {
        for (int32_t k = 0; k < kChannels; ++k)
            in.push(uint32_t(k), x[k].data(), kFrames);
        container.processBlock();
    };
    for (int32_t i = 0; i < 16; ++i) // warm-up: layouts and buffers
        block();
    for (auto _ : state)
        block();
    setPerBlock(state);
    if (sink.steps != 16 + int32_t(state.iterations()) || sink.isFlat())
        state.SkipWithError("the graph did not run one summed step per block");
    container.unlinkAll();
    for (auto& p : chain)
        p->unlinkAll();
    other.unlinkAll();
}

void BM_PlainLoop(benchmark::State& state) {
    const int32_t depth = static_cast<int32_t>(state.range(0));
    const auto x = input();
    std::vector<double> a(kFrames), b(kFrames), sum(kFrames), in(kFrames);
    for (auto _ : state) {
        for (int32_t k = 0; k < kChannels; ++k) {
            std::memcpy(in.data(), x[k].data(), sizeof(double) * kFrames);
            const double* source = in.data();
            for (int32_t stage = 0; stage < depth; stage += 2) {
                for (int32_t i = 0; i < kFrames; ++i)
                    a[i] = source[i] * 0.999;
                source = a.data();
            }
            for (int32_t i = 0; i < kFrames; ++i)
                b[i] = in[i] * -0.5;
            for (int32_t i = 0; i < kFrames; ++i)
                sum[i] = a[i] + b[i];
            benchmark::DoNotOptimize(sum.data());
            benchmark::ClobberMemory();
        }
    }
    setPerBlock(state);
}

} // namespace

BENCHMARK(BM_PlainLoop)->Arg(2)->Arg(8)->Arg(32);
BENCHMARK(BM_ProcessGraph)->Arg(2)->Arg(8)->Arg(32);

BENCHMARK_MAIN();
