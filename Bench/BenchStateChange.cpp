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
// block's length (what a host needs to play on), else 0; "call_p99" and
// "call_worst", the change calls themselves (wall time on the host's thread,
// here the same thread between blocks). The steady block of
// the oversampling rows is at the lower setting; their "steady_cpu_8x" is
// the median block at 8x (program_2x: at 2x).
//
// BM_StateChangeManyInstances: the same kinds of change in a session of 4
// and 12 instances at 64 frames, as a host with worker threads runs one: a
// cycle thread starts a cycle every block length (1.33 ms), worker threads
// (up to 4, fewer on a smaller machine) process the instances, each worker
// its share, and the cycle ends when every instance's block is done; a host
// thread makes one change every 500 ms on an instance chosen at random (the
// same choices every run), its kind as in the row. Counters (milliseconds):
// "steady_cpu" and "steady_worst_cpu", the median and the worst block of any
// instance over 2 s with no change, before the changes (the reference);
// "worst_cpu", the worst block of a changed instance in the 500 ms after its
// change; "change_median_cpu", the median over the changes of that;
// "settled_cpu", the median over the changes of the changed instance's
// settled block (the median block of the last quarter of its 500 ms, the
// new state playing), "settled_worst_cpu" the largest of those and
// "settled_over_half" how many were above half a block (a state whose
// every block takes that long, whatever the change did);
// "worst_over_settled", the largest excess of a change's worst block over
// its settled block (what the change itself cost at worst);
// "half_cycle", half a block's length, and "over_half", the changed
// instances' blocks above it (in the oversampling rows these include the
// steady 8x blocks after a switch, which alone take more than half a
// 64-frame cycle); "late_cycles", cycles that ended after the
// next one was due (an xrun for the whole session); "call_p99" and
// "call_worst", the host thread's change calls (effSetProgram, effSetChunk,
// setParameter), wall time, 99th percentile and worst.
#include "PluginBench.h"
#include "VstHost/VstHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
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
    std::vector<double> calls;
    for (auto _ : state)
        for (int32_t i = 0; i < kChanges; ++i) {
            const double began = wallMs();
            change(i);
            calls.push_back(wallMs() - began);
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
    std::sort(calls.begin(), calls.end());
    state.counters["call_p99"] = calls.empty() ? 0.0 : calls[std::min(calls.size() - 1, calls.size() * 99 / 100)];
    state.counters["call_worst"] = calls.empty() ? 0.0 : calls.back();
}

// Arguments: the kind of change, the number of instances (64 frames).
void BM_StateChangeManyInstances(benchmark::State& state) {
    const Kind kind = Kind(state.range(0));
    const int32_t count = int32_t(state.range(1));
    constexpr int32_t frames = 64;
    constexpr double kChangeMs = 500.0;
    constexpr int32_t kSessionChanges = 16;
    VstLibrary library;
    std::string error;
    std::vector<std::unique_ptr<VstInstance>> instances;
    for (int32_t i = 0; i < count; ++i) {
        // The library is opened once; the further instances share it.
        std::unique_ptr<VstInstance> made =
            i == 0 ? brm::bench::openInstance(library, BRM_PLUGIN_PATH, kRate, frames, error)
                   : VstInstance::create(library);
        if (!made) {
            state.SkipWithError(i == 0 ? error.c_str() : "the plug-in refused an instance");
            return;
        }
        if (i > 0) {
            made->dispatch(vst::effOpen);
            made->setSampleRate(kRate);
            made->setBlockSize(frames);
        }
        arrange(*made, 2);
        instances.push_back(std::move(made));
    }
    VstInstance& first = *instances[0];
    vst::AEffect* e = first.effect();
    first.dispatch(vst::effSetProgram, 0, 5 % e->numPrograms);
    const std::vector<uint8_t> fifth = first.getChunk(true);
    first.dispatch(vst::effSetProgram, 0, 0);
    const std::vector<uint8_t> zeroth = first.getChunk(true);
    const std::vector<uint8_t> bank = first.getChunk(false);
    const int32_t plain = programIndex(first, "Default");
    const int32_t doubled = programIndex(first, "Mastering Compression");
    if (kind == kProgram2x && (plain < 0 || doubled < 0)) {
        state.SkipWithError("no \"Default\" or \"Mastering Compression\" program");
        return;
    }
    const bool oversampling = kind == kOversampling || kind == kAutoTo8x;
    const float lower = kind == kAutoTo8x ? 0.0f : 0.25f;
    for (auto& instance : instances) {
        selectProgram(*instance, "Default");
        if (oversampling)
            instance->effect()->setParameter(instance->effect(), 1, lower);
    }
    const std::vector<uint8_t> same = first.getChunk(true);
    for (auto& instance : instances)
        instance->resume();

    // Each instance's buffers, and its block times by cycle.
    struct Played {
        PlanarBuffers<float> in, out;
        std::vector<double> cpu;
        explicit Played(vst::AEffect* a) : in(a->numInputs, frames), out(a->numOutputs, frames) {}
    };
    std::vector<Played> played;
    played.reserve(size_t(count));
    for (auto& instance : instances)
        played.emplace_back(instance->effect());
    for (Played& p : played) {
        fillNoise(p.in);
        p.cpu.reserve(1 << 15);
    }
    const uint32_t hardware = std::max(2u, std::thread::hardware_concurrency());
    const int32_t workers = int32_t(std::min<uint32_t>({4u, hardware - 1, uint32_t(count)}));
    std::barrier start(workers + 1), end(workers + 1);
    std::atomic<bool> running{true};
    std::vector<std::thread> pool;
    for (int32_t w = 0; w < workers; ++w)
        pool.emplace_back([&, w] {
            for (;;) {
                start.arrive_and_wait();
                if (!running.load(std::memory_order_acquire)) {
                    end.arrive_and_wait();
                    return;
                }
                for (int32_t i = w; i < count; i += workers) {
                    Played& p = played[size_t(i)];
                    const double cpu = threadMs();
                    instances[size_t(i)]->process(p.in.get(), p.out.get(), frames);
                    p.cpu.push_back(threadMs() - cpu);
                }
                end.arrive_and_wait();
            }
        });
    const double blockMs = 1e3 * double(frames) / double(kRate);
    std::atomic<int64_t> cycles{0};
    std::atomic<int32_t> late{0};
    // Runs cycles in real time until `until` cycles have run.
    auto runCycles = [&](int64_t until) {
        double next = wallMs();
        while (cycles.load(std::memory_order_relaxed) < until) {
            const double now = wallMs();
            if (next > now)
                std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(next - now));
            else if (now - next > blockMs)
                late.fetch_add(1, std::memory_order_relaxed);
            next = std::max(next + blockMs, now - blockMs);
            start.arrive_and_wait();
            end.arrive_and_wait();
            cycles.fetch_add(1, std::memory_order_release);
        }
    };
    const int64_t perChange = int64_t(kChangeMs / blockMs);
    // Warm-up and the steady reference.
    runCycles(int64_t(1000.0 / blockMs));
    const int64_t steadyFrom = cycles.load();
    late.store(0);
    runCycles(steadyFrom + int64_t(2000.0 / blockMs));
    const int64_t steadyTo = cycles.load();
    std::vector<double> steady;
    for (const Played& p : played)
        steady.insert(steady.end(), p.cpu.begin() + steadyFrom, p.cpu.begin() + steadyTo);
    const int32_t lateSteady = late.exchange(0);

    // The host thread's changes: (cycle, instance), and the calls' times.
    struct Made {
        int64_t cycle;
        int32_t instance;
    };
    std::vector<Made> made;
    std::vector<double> calls;
    std::vector<int32_t> turns(size_t(count), 0);
    std::mt19937 random(11);
    for (auto _ : state) {
        const int64_t from = cycles.load();
        std::thread host([&] {
            for (int32_t c = 0; c < kSessionChanges; ++c) {
                while (cycles.load(std::memory_order_acquire) < from + c * perChange)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                const int32_t i = int32_t(random() % uint32_t(count));
                VstInstance& target = *instances[size_t(i)];
                vst::AEffect* t = target.effect();
                const int32_t turn = turns[size_t(i)]++;
                const int64_t at = cycles.load(std::memory_order_acquire);
                const double began = wallMs();
                switch (kind) {
                case kProgram:
                    target.dispatch(vst::effSetProgram, 0, (turn + 1) % t->numPrograms);
                    break;
                case kChunks:
                    if (turn % 5 == 4)
                        target.setChunk(bank, false);
                    else
                        target.setChunk(turn % 2 ? zeroth : fifth, true);
                    break;
                case kSameChunk:
                    target.setChunk(same, true);
                    break;
                case kOversampling:
                case kAutoTo8x:
                    t->setParameter(t, 1, turn % 2 ? lower : 1.0f);
                    break;
                case kProgram2x:
                    target.dispatch(vst::effSetProgram, 0, turn % 2 ? plain : doubled);
                    break;
                }
                calls.push_back(wallMs() - began);
                made.push_back({at, i});
            }
        });
        runCycles(from + kSessionChanges * perChange + perChange);
        host.join();
    }
    running.store(false, std::memory_order_release);
    start.arrive_and_wait();
    end.arrive_and_wait();
    for (std::thread& t : pool)
        t.join();
    for (auto& instance : instances)
        instance->suspend();

    const double half = blockMs / 2.0;
    double worst = 0.0, worstExcess = 0.0;
    int32_t overHalf = 0, settledOverHalf = 0;
    std::vector<double> changeWorst, settled;
    for (const Made& m : made) {
        const std::vector<double>& cpu = played[size_t(m.instance)].cpu;
        const int64_t endCycle = std::min<int64_t>(m.cycle + perChange, int64_t(cpu.size()));
        double w = 0.0;
        for (int64_t c = m.cycle; c < endCycle; ++c) {
            w = std::max(w, cpu[size_t(c)]);
            overHalf += cpu[size_t(c)] > half;
        }
        // The changed instance's settled block: the median of the window's
        // last quarter, when the change's work is long done and the new
        // state plays (a heavier program is slower for good, not because
        // of the change).
        const int64_t settledFrom = std::max(m.cycle, endCycle - perChange / 4);
        std::vector<double> tail(cpu.begin() + settledFrom, cpu.begin() + endCycle);
        const double s = median(tail);
        settled.push_back(s);
        settledOverHalf += s > half;
        changeWorst.push_back(w);
        worst = std::max(worst, w);
        worstExcess = std::max(worstExcess, w - s);
    }
    std::sort(calls.begin(), calls.end());
    state.counters["steady_cpu"] = median(steady);
    state.counters["steady_worst_cpu"] = *std::max_element(steady.begin(), steady.end());
    state.counters["worst_cpu"] = worst;
    state.counters["change_median_cpu"] = median(changeWorst);
    state.counters["settled_cpu"] = median(settled);
    state.counters["settled_worst_cpu"] = settled.empty() ? 0.0 : *std::max_element(settled.begin(), settled.end());
    state.counters["settled_over_half"] = settledOverHalf;
    state.counters["worst_over_settled"] = worstExcess;
    state.counters["half_cycle"] = half;
    state.counters["over_half"] = overHalf;
    state.counters["late_cycles"] = late.load();
    state.counters["late_cycles_steady"] = lateSteady;
    state.counters["workers"] = workers;
    state.counters["call_p99"] = calls.empty() ? 0.0 : calls[std::min(calls.size() - 1, calls.size() * 99 / 100)];
    state.counters["call_worst"] = calls.empty() ? 0.0 : calls.back();
}

} // namespace

BENCHMARK(BM_StateChangeManyInstances)
    ->ArgNames({"kind", "instances"})
    ->ArgsProduct({{kProgram, kChunks, kSameChunk, kOversampling, kAutoTo8x, kProgram2x}, {4, 12}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_StateChangeWorstBlock)
    ->ArgNames({"kind", "frames"})
    ->ArgsProduct({{kProgram, kChunks, kSameChunk, kOversampling, kAutoTo8x, kProgram2x}, {64, 512}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
