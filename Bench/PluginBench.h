#pragma once
// What the benchmarks that load plug-ins through the dlopen host share: the
// peer plug-in's path, a program chosen by name, the channel arrangement and
// a block of noise.
#include "VstHost/VstHost.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace brm::bench {

// The peer plug-in the benchmarks run beside ours: $BRM_BENCH_PEER_VST, else
// the stereo multiband compressor of Debian's lsp-plugins-vst.
inline std::string peerPluginPath() {
    const char* path = std::getenv("BRM_BENCH_PEER_VST");
    return path && *path ? path : "/usr/lib/vst/lsp-plugins/mb-compressor-stereo.so";
}

// Uniform noise in ±0.5, the same every time.
inline void fillNoise(vsthost::PlanarBuffers<float>& buffers) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (auto& channel : buffers.data)
        for (float& s : channel)
            s = noise(random);
}

// Selects the factory program with this name, when there is one.
inline void selectProgram(vsthost::VstInstance& instance, const char* name) {
    namespace vst = platform::vst;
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
inline void arrange(vsthost::VstInstance& instance, int32_t channels) {
    namespace vst = platform::vst;
    std::vector<unsigned char> in(vst::speakerArrangementBytes(channels)), out(in.size());
    auto* a = reinterpret_cast<vst::VstSpeakerArrangement*>(in.data());
    auto* b = reinterpret_cast<vst::VstSpeakerArrangement*>(out.data());
    std::memcpy(in.data() + offsetof(vst::VstSpeakerArrangement, numChannels), &channels, sizeof channels);
    std::memcpy(out.data() + offsetof(vst::VstSpeakerArrangement, numChannels), &channels, sizeof channels);
    instance.dispatch(vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(a), b);
}

// CPU time of the calling thread, in milliseconds.
inline double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// An instance of the library at `path` (opened into `library`), opened and
// set to `rate` and blocks of `frames`; null with `error` set when the
// library does not load or refuses the instance.
inline std::unique_ptr<vsthost::VstInstance> openInstance(vsthost::VstLibrary& library, const char* path, float rate,
                                                          int32_t frames, std::string& error) {
    namespace vst = platform::vst;
    if (!library.open(path)) {
        error = "cannot load the plug-in: " + library.error();
        return nullptr;
    }
    std::unique_ptr<vsthost::VstInstance> instance = vsthost::VstInstance::create(library);
    if (!instance) {
        error = "the plug-in refused the instance";
        return nullptr;
    }
    instance->dispatch(vst::effOpen);
    instance->setSampleRate(rate);
    instance->setBlockSize(frames);
    return instance;
}

} // namespace brm::bench
