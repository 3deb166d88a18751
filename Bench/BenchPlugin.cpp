// The plug-in's processing call as a host makes it: Morvelance.so loaded
// with dlopen through the test host, 48 kHz, blocks of noise of 32, 64 and
// 512 frames, factory program "Default", on 2 channels (and on 8 at 512
// frames); beside it the multiband compressor of Debian's lsp-plugins-vst
// loaded the same way (one stereo instance for 2 channels, four for 8). The
// automation rows write a gain of each before every block, as a host playing
// automation back does: our "1OGain" (parameter 7), the peer's "g_out"
// (parameter 3), both on a slow ramp between 0.25 and 0.75.
//
// Both run in the same benchmark, in turns: every iteration is one round of
// about 2 ms of our blocks and then the same count of the peer's, each
// timed on its own, so load on the shared machine falls on both alike. The
// counters: "ours_xrt" and "peer_xrt", audio time processed per second of
// wall time (medians over the rounds), and "ratio", the median of the
// rounds' time ratios, ours over the peer's (below 1: ours is faster).
//
// The reference library: $BRM_BENCH_PEER_VST, else
// /usr/lib/vst/lsp-plugins/mb-compressor-stereo.so (package lsp-plugins-vst);
// a library that does not load skips its rows. With BRM_BENCH_PEER_TWIN=1 the
// reference is another build of this plug-in, set up as ours (an A/B of two
// builds in one process; the first in each round runs a few per cent slower
// with the same library on both sides, so compare against such an A/A run).
#include "PluginBench.h"
#include "VstHost/VstHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace brm::vsthost;
namespace vst = brm::platform::vst;

namespace {

using brm::bench::arrange;
using brm::bench::fillNoise;
using brm::bench::selectProgram;

constexpr float kRate = 48000.0f;

std::string peerPath() { return brm::bench::peerPluginPath(); }

bool peerIsTwin() {
    const char* twin = std::getenv("BRM_BENCH_PEER_TWIN");
    return twin && std::strcmp(twin, "1") == 0;
}

// Instances of one library, prepared for blocks of `frames` frames.
struct Rig {
    VstLibrary library;
    std::vector<std::unique_ptr<VstInstance>> hosts;
    std::vector<PlanarBuffers<float>> inputs, outputs;
    std::string error;
    float ramp = 0.25f;
    int32_t automated = 0;

    Rig(const std::string& path, int32_t instances, int32_t channels, int32_t frames, bool ownPlugin)
        : automated(ownPlugin ? 7 : 3) {
        if (!library.open(path)) {
            error = "cannot load " + path + ": " + library.error();
            return;
        }
        for (int32_t i = 0; i < instances; ++i) {
            std::unique_ptr<VstInstance> instance = VstInstance::create(library);
            if (!instance) {
                error = "the plug-in refused the instance";
                return;
            }
            instance->dispatch(vst::effOpen);
            instance->setSampleRate(kRate);
            instance->setBlockSize(frames);
            if (ownPlugin) {
                arrange(*instance, channels);
                selectProgram(*instance, "Default");
            }
            instance->resume();
            inputs.emplace_back(instance->effect()->numInputs, frames);
            outputs.emplace_back(instance->effect()->numOutputs, frames);
            fillNoise(inputs.back());
            hosts.push_back(std::move(instance));
        }
    }
    ~Rig() {
        for (auto& host : hosts)
            host->suspend();
    }
    // Seconds for `blocks` blocks on every instance; with `automate`, each
    // block is preceded by a host write of parameter `automated`.
    double run(int32_t blocks, int32_t frames, bool automate = false) {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t block = 0; block < blocks; ++block)
            for (size_t i = 0; i < hosts.size(); ++i) {
                if (automate) {
                    vst::AEffect* e = hosts[i]->effect();
                    ramp = ramp >= 0.75f ? 0.25f : ramp + 1.0f / 4096.0f;
                    e->setParameter(e, automated, ramp);
                }
                hosts[i]->process(inputs[i].get(), outputs[i].get(), frames);
            }
        benchmark::DoNotOptimize(outputs[0].data[0][0]);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Arguments: channels, frames per block, automation (1: a gain written before
// every block).
void BM_MorvelanceBesidePeer(benchmark::State& state) {
    const int32_t channels = int32_t(state.range(0)), frames = int32_t(state.range(1));
    const bool automate = state.range(2) != 0;
    Rig ours(BRM_PLUGIN_PATH, 1, channels, frames, true);
    const bool twin = peerIsTwin();
    Rig peer(peerPath(), twin ? 1 : channels / 2, twin ? channels : 2, frames, twin);
    if (!ours.error.empty() || !peer.error.empty()) {
        state.SkipWithError((ours.error + " " + peer.error).c_str());
        return;
    }
    // Warm-up: the first blocks build what the steady state reuses.
    const int32_t warm = std::max(64, 32768 / frames);
    ours.run(warm, frames);
    peer.run(warm, frames);
    // Blocks per burst: about 2 ms of the slower of the two.
    const double once = std::max(ours.run(8, frames), peer.run(8, frames)) / 8;
    const int32_t blocks = std::clamp(int32_t(2e-3 / std::max(once, 1e-9)), 1, 4096);
    const double audio = double(blocks) * frames / double(kRate);
    std::vector<double> oursXrt, peerXrt, ratios;
    for (auto _ : state) {
        const double a = ours.run(blocks, frames, automate);
        const double b = peer.run(blocks, frames, automate);
        oursXrt.push_back(audio / a);
        peerXrt.push_back(audio / b);
        ratios.push_back(a / b);
        state.SetIterationTime(a + b);
    }
    state.counters["ours_xrt"] = median(oursXrt);
    state.counters["peer_xrt"] = median(peerXrt);
    state.counters["ratio"] = median(ratios);
}

} // namespace

BENCHMARK(BM_MorvelanceBesidePeer)
    ->ArgNames({"channels", "frames", "automation"})
    ->Args({2, 32, 0})
    ->Args({2, 64, 0})
    ->Args({2, 512, 0})
    ->Args({8, 512, 0})
    ->Args({2, 32, 1})
    ->Args({2, 512, 1})
    ->UseManualTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
