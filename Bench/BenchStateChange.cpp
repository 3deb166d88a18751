// State changes with audio running, as a host makes them: Morvelance.so
// loaded with dlopen through the test host, 48 kHz, blocks of noise of 64 and
// 512 frames on 2 channels, factory program "Default". Each row makes one kind
// of change between blocks, 40 times, with 37 blocks after each at 64 frames
// (20 changes a second) and 50 at 512 frames:
//   - program: effSetProgram cycling over the factory programs;
//   - chunks: program chunks of programs 0 and 5 in turn, a bank chunk every
//     fifth load;
//   - same_chunk: the program chunk of the state the instance holds, again
//     and again;
//   - oversampling: "Oversmp" 1x ↔ 8x;
//   - auto_to_8x: "Oversmp" 'Auto' ↔ '8x' (the same chains as 1x ↔ 8x at
//     48 kHz, reached from the setting a default instance starts with);
//   - program_2x: effSetProgram between "Default" and "Mastering
//     Compression", which sets 2x: every change switches the factor.
// The oversampling rows' switches crossfade from the old chain to the dry
// signal and from it to the new chain (the chain switch, which runs both
// chains, is off by default); their blocks are paced in real time (each
// process call starts one block length after the one before, as a host's
// audio thread calls it), so the background worker runs as it would in a
// host.
// "silent_blocks" counts the blocks after the changes whose output was
// exactly zero on a played channel (the input is noise, so any is a
// dropout).
// The change itself is the host thread's work and is not timed; what is timed
// is each process call, the audio thread's block, in thread CPU time and in
// wall time. Counters (milliseconds): "worst_cpu" and "worst_wall", the worst
// block of the run; "steady_cpu" and "steady_wall", the median block of as
// many blocks with no change, measured in the same run before the changes
// (the reference), and "steady_worst_cpu" and "steady_worst_wall", the worst
// of those (what the machine's jitter alone gives); "ratio_cpu" and
// "ratio_wall", worst over steady; "change_median_cpu", the median over the
// changes of each change's worst block (steadier than the one worst block); "block", the length of one block of audio;
// "worst_change", the change whose blocks held the worst one (0 for the
// first; for the program row, change i selects program (i + 1) modulo the
// program count); "within_block", 1 when the worst block's thread CPU stayed within the
// block's length (what a host needs to play on), else 0. The steady block of
// the oversampling rows is at the lower setting; their "steady_cpu_8x" is
// the median block at 8x (program_2x: at 2x).
#include "PluginBench.h"
#include "VstHost/VstHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

using namespace brm::vsthost;
namespace vst = brm::platform::vst;

namespace {

using brm::bench::arrange;
using brm::bench::fillNoise;
using brm::bench::selectProgram;
using brm::bench::threadMs;

constexpr float kRate = 48000.0f;
constexpr int32_t kChanges = 40;

enum Kind { kProgram, kChunks, kSameChunk, kOversampling, kAutoTo8x, kProgram2x };

// The index of a factory program by name; -1 when there is none.
int32_t programIndex(VstInstance& instance, const char* name) {
    for (int32_t i = 0; i < instance.effect()->numPrograms; ++i) {
        char text[64] = {};
        instance.dispatch(vst::effGetProgramNameIndexed, i, -1, text);
        if (std::strcmp(text, name) == 0)
            return i;
    }
    return -1;
}

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Arguments: the kind of change, frames per block.
void BM_StateChangeWorstBlock(benchmark::State& state) {
    const Kind kind = Kind(state.range(0));
    const int32_t frames = int32_t(state.range(1));
    VstLibrary library;
    std::string error;
    std::unique_ptr<VstInstance> instance = brm::bench::openInstance(library, BRM_PLUGIN_PATH, kRate, frames, error);
    if (!instance) {
        state.SkipWithError(error.c_str());
        return;
    }
    arrange(*instance, 2);
    vst::AEffect* e = instance->effect();

    // The states the chunk rows load, made before processing starts.
    instance->dispatch(vst::effSetProgram, 0, 5 % e->numPrograms);
    const std::vector<uint8_t> fifth = instance->getChunk(true);
    instance->dispatch(vst::effSetProgram, 0, 0);
    const std::vector<uint8_t> first = instance->getChunk(true);
    const std::vector<uint8_t> bank = instance->getChunk(false);
    selectProgram(*instance, "Default");
    const int32_t plain = programIndex(*instance, "Default");
    const int32_t doubled = programIndex(*instance, "Mastering Compression");
    if (kind == kProgram2x && (plain < 0 || doubled < 0)) {
        state.SkipWithError("no \"Default\" or \"Mastering Compression\" program");
        return;
    }
    // "Oversmp": Auto, 1x, 2x, 4x, 8x over 0 … 1.
    const bool oversampling = kind == kOversampling || kind == kAutoTo8x;
    const float lower = kind == kAutoTo8x ? 0.0f : 0.25f;
    if (oversampling)
        e->setParameter(e, 1, lower);
    const std::vector<uint8_t> same = instance->getChunk(true);
    instance->resume();

    PlanarBuffers<float> in(e->numInputs, frames), out(e->numOutputs, frames);
    fillNoise(in);
    double worstCpu = 0.0, worstWall = 0.0, changeCpu = 0.0;
    int32_t silentBlocks = 0;
    std::vector<double> changeWorst;
    // Real-time pacing of the oversampling rows: the next call's start.
    const double blockMs = 1e3 * double(frames) / double(kRate);
    double nextStart = 0.0;
    auto block = [&](bool keep) {
        if (oversampling) {
            const double now = wallMs();
            if (nextStart > now)
                std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(nextStart - now));
            nextStart = std::max(nextStart, now) + blockMs;
        }
        const double wall = wallMs(), cpu = threadMs();
        instance->process(in.get(), out.get(), frames);
        const double dc = threadMs() - cpu, dw = wallMs() - wall;
        if (keep) {
            changeCpu = std::max(changeCpu, dc);
            worstCpu = std::max(worstCpu, dc);
            worstWall = std::max(worstWall, dw);
            for (int32_t c = 0; c < 2; ++c)
                silentBlocks += std::all_of(out.data[size_t(c)].begin(), out.data[size_t(c)].end(),
                                            [](float s) { return s == 0.0f; });
        }
        return std::pair{dc, dw};
    };
    auto change = [&](int32_t i) {
        switch (kind) {
        case kProgram:
            instance->dispatch(vst::effSetProgram, 0, (i + 1) % e->numPrograms);
            break;
        case kChunks:
            if (i % 5 == 4)
                instance->setChunk(bank, false);
            else
                instance->setChunk(i % 2 ? fifth : first, true);
            break;
        case kSameChunk:
            instance->setChunk(same, true);
            break;
        case kOversampling:
        case kAutoTo8x:
            e->setParameter(e, 1, i % 2 ? lower : 1.0f);
            break;
        case kProgram2x:
            instance->dispatch(vst::effSetProgram, 0, i % 2 ? plain : doubled);
            break;
        }
    };

    // Warm-up, then the steady block of this run.
    for (int32_t i = 0; i < std::max(64, 32768 / frames); ++i)
        block(false);
    const int32_t between = frames <= 64 ? 37 : 50;
    std::vector<double> steadyCpu, steadyWall;
    for (int32_t i = 0; i < kChanges * between; ++i) {
        const auto [c, w] = block(false);
        steadyCpu.push_back(c);
        steadyWall.push_back(w);
    }
    // The oversampling row's other setting: its steady block too.
    std::vector<double> steady8x;
    if (oversampling || kind == kProgram2x) {
        if (kind == kProgram2x)
            instance->dispatch(vst::effSetProgram, 0, doubled);
        else
            e->setParameter(e, 1, 1.0f);
        for (int32_t i = 0; i < std::max(64, 32768 / frames); ++i)
            block(false);
        for (int32_t i = 0; i < kChanges * between; ++i)
            steady8x.push_back(block(false).first);
        if (kind == kProgram2x)
            instance->dispatch(vst::effSetProgram, 0, plain);
        else
            e->setParameter(e, 1, lower);
        for (int32_t i = 0; i < std::max(64, 32768 / frames); ++i)
            block(false);
    }
    for (auto _ : state)
        for (int32_t i = 0; i < kChanges; ++i) {
            change(i);
            changeCpu = 0.0;
            for (int32_t b = 0; b < between; ++b)
                block(true);
            changeWorst.push_back(changeCpu);
        }
    instance->suspend();

    const double sc = median(steadyCpu), sw = median(steadyWall);
    state.counters["worst_cpu"] = worstCpu;
    state.counters["worst_wall"] = worstWall;
    state.counters["change_median_cpu"] = median(changeWorst);
    state.counters["worst_change"] =
        double(std::max_element(changeWorst.begin(), changeWorst.end()) - changeWorst.begin());
    state.counters["steady_cpu"] = sc;
    state.counters["steady_wall"] = sw;
    state.counters["steady_worst_cpu"] = *std::max_element(steadyCpu.begin(), steadyCpu.end());
    state.counters["steady_worst_wall"] = *std::max_element(steadyWall.begin(), steadyWall.end());
    state.counters["ratio_cpu"] = sc > 0.0 ? worstCpu / sc : 0.0;
    state.counters["ratio_wall"] = sw > 0.0 ? worstWall / sw : 0.0;
    if (!steady8x.empty())
        state.counters["steady_cpu_8x"] = median(steady8x);
    const double length = 1e3 * double(frames) / double(kRate);
    state.counters["block"] = length;
    state.counters["silent_blocks"] = silentBlocks;
    state.counters["within_block"] = worstCpu <= length ? 1.0 : 0.0;
}

} // namespace

BENCHMARK(BM_StateChangeWorstBlock)
    ->ArgNames({"kind", "frames"})
    ->ArgsProduct({{kProgram, kChunks, kSameChunk, kOversampling, kAutoTo8x, kProgram2x}, {64, 512}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
