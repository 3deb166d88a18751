// The plug-in's processing call as a host makes it: Morvelance.so loaded
// with dlopen through the test host, 48 kHz, 512-frame blocks of noise,
// factory program "Default", on 2 and on 8 channels; beside it the
// multiband compressor of Debian's lsp-plugins-vst loaded the same way (one
// stereo instance for 2 channels, four for 8). The counter "x_realtime" is
// audio time processed per second of wall time.
//
// The reference library: $BRM_BENCH_PEER_VST, else
// /usr/lib/vst/lsp-plugins/mb-compressor-stereo.so (package lsp-plugins-vst);
// a library that does not load skips its rows.
#include "VstHost/VstHost.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace brm::vsthost;
namespace vst = brm::platform::vst;

namespace {

constexpr int32_t kFrames = 512;
constexpr float kRate = 48000.0f;

std::string peerPath() {
    const char* path = std::getenv("BRM_BENCH_PEER_VST");
    return path && *path ? path : "/usr/lib/vst/lsp-plugins/mb-compressor-stereo.so";
}

void fillNoise(PlanarBuffers<float>& buffers) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (auto& channel : buffers.data)
        for (float& s : channel)
            s = noise(random);
}

// Selects the factory program with this name, when there is one.
void selectProgram(VstInstance& instance, const char* name) {
    const int32_t count = instance.effect()->numPrograms;
    for (int32_t i = 0; i < count; ++i) {
        char text[64] = {};
        instance.dispatch(vst::effGetProgramNameIndexed, i, -1, text);
        if (std::strcmp(text, name) == 0) {
            instance.dispatch(vst::effSetProgram, 0, i);
            return;
        }
    }
}

// Asks for `channels` inputs and outputs (both ≤ the declared counts).
void arrange(VstInstance& instance, int32_t channels) {
    std::vector<unsigned char> in(vst::speakerArrangementBytes(channels)), out(in.size());
    auto* a = reinterpret_cast<vst::VstSpeakerArrangement*>(in.data());
    auto* b = reinterpret_cast<vst::VstSpeakerArrangement*>(out.data());
    std::memcpy(in.data() + offsetof(vst::VstSpeakerArrangement, numChannels), &channels, sizeof channels);
    std::memcpy(out.data() + offsetof(vst::VstSpeakerArrangement, numChannels), &channels, sizeof channels);
    instance.dispatch(vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(a), b);
}

void runInstances(benchmark::State& state, const std::string& path, int32_t instances, int32_t channels,
                  bool ownPlugin) {
    VstLibrary library;
    if (!library.open(path)) {
        state.SkipWithError(("cannot load " + path + ": " + library.error()).c_str());
        return;
    }
    std::vector<std::unique_ptr<VstInstance>> hosts;
    std::vector<PlanarBuffers<float>> inputs, outputs;
    for (int32_t i = 0; i < instances; ++i) {
        std::unique_ptr<VstInstance> instance = VstInstance::create(library);
        if (!instance) {
            state.SkipWithError("the plug-in refused the instance");
            return;
        }
        instance->dispatch(vst::effOpen);
        instance->setSampleRate(kRate);
        instance->setBlockSize(kFrames);
        if (ownPlugin) {
            arrange(*instance, channels);
            selectProgram(*instance, "Default");
        }
        instance->resume();
        inputs.emplace_back(instance->effect()->numInputs, kFrames);
        outputs.emplace_back(instance->effect()->numOutputs, kFrames);
        fillNoise(inputs.back());
        hosts.push_back(std::move(instance));
    }
    // Warm-up: the first blocks build what the steady state reuses.
    for (int32_t block = 0; block < 64; ++block)
        for (size_t i = 0; i < hosts.size(); ++i)
            hosts[i]->process(inputs[i].get(), outputs[i].get(), kFrames);
    for (auto _ : state) {
        for (size_t i = 0; i < hosts.size(); ++i)
            hosts[i]->process(inputs[i].get(), outputs[i].get(), kFrames);
        benchmark::DoNotOptimize(outputs[0].data[0][0]);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(kFrames) / double(kRate), benchmark::Counter::kIsIterationInvariantRate);
    for (auto& host : hosts)
        host->suspend();
}

void BM_Morvelance(benchmark::State& state) {
    runInstances(state, BRM_PLUGIN_PATH, 1, int32_t(state.range(0)), true);
}

void BM_PeerMultibandCompressor(benchmark::State& state) {
    runInstances(state, peerPath(), int32_t(state.range(0)) / 2, 2, false);
}

} // namespace

BENCHMARK(BM_Morvelance)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeerMultibandCompressor)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
