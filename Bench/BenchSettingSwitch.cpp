// Setting switches with audio running: the CPU time of the worst block that
// follows a switch, beside the steady block of the new setting measured in
// the same run (the reference; the target is a worst block of at most 1.5
// times it, and never one beyond the 10.67 ms a 512-frame block lasts at
// 48 kHz).
//   - BM_SettingSwitchOversampling: Morvelance.so loaded with dlopen through
//     the test host, 48 kHz, 512-frame blocks of noise on 2 and on 8 channels,
//     factory program "Default", the host parameter "Oversmp" switched
//     1x → 2x → 4x → 8x → 1x. Counters per switch: "worst_<to>" (the worst
//     of the 16 blocks after it) and "steady_<to>" (the median of 32 later
//     blocks; the slowest of them is printed too, since a partitioned
//     convolver's long partitions run in some blocks only), in milliseconds,
//     "ratio_<to>", and "ratio_both_<to>": the worst block over the larger
//     of the steady blocks before and after (the old chain runs on for the
//     switch delay). The first cycle runs cold
//     (nothing of the new settings built yet), later ones warm; the
//     counters keep the worst over all cycles.
//   - BM_SettingSwitchFirDesign: the FIR module on one channel with the
//     steep low-pass design, its "power" switched 1 → 2 → 3 → 4 → 1 and its
//     "length" (the steepness) doubled and restored; the same counters.
#include "PluginBench.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Graph/CAudioProcessParamBinding.h"
#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/GraphTestProcesses.h"
#include "Audio/Modules/CModFilterFIR.h"
#include "Audio/Modules/CZEPTAConvolverHolder.h"
#include "BenchSupport.h"
#include "ModuleRig.h"
#include "Core/Text/CErrorList.h"
#include "Core/Objects/CObjectClassRecord.h"
#include "FFT/Vector/CpuDispatch.h"
#include "VstHost/VstHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace brm;
using brm::bench::add;
using brm::bench::build;
using brm::bench::registerTag;
using brm::bench::Rig;
using brm::bench::store;
using namespace brm::vsthost;
namespace vst = brm::platform::vst;

namespace {

using brm::bench::arrange;
using brm::bench::fillNoise;
using brm::bench::selectProgram;
using brm::bench::threadMs;

constexpr int32_t kFrames = 512;
constexpr float kRate = 48000.0f;
constexpr int32_t kAfterSwitch = 16;
constexpr int32_t kSteady = 32;

// The block's CPU time on this thread, in milliseconds.
template <class Block>
double timed(Block&& block) {
    const double start = threadMs();
    block();
    return threadMs() - start;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Worst block after each switch and steady block of its setting, by name;
// also the steady block of the setting switched from (the old chain runs on
// through the switch delay, so after a switch to a cheaper setting the worst
// block is at least the old setting's steady block).
struct Table {
    std::map<std::string, double> worst;
    std::map<std::string, double> steady;
    std::map<std::string, double> steadyMax;
    std::map<std::string, double> steadyFrom;
    void note(const std::string& to, double w, double s, double sMax, double sFrom) {
        worst[to] = std::max(worst[to], w);
        steady[to] = std::max(steady[to], s);
        steadyMax[to] = std::max(steadyMax[to], sMax);
        steadyFrom[to] = std::max(steadyFrom[to], sFrom);
    }
    void report(benchmark::State& state) const {
        for (const auto& [to, w] : worst) {
            const double s = steady.at(to);
            const double both = std::max(s, steadyFrom.at(to));
            state.counters["worst_" + to] = w;
            state.counters["steady_" + to] = s;
            state.counters["ratio_" + to] = s > 0.0 ? w / s : 0.0;
            state.counters["ratio_both_" + to] = both > 0.0 ? w / both : 0.0;
            std::printf("  switch to %-12s worst block %8.3f ms, steady block %8.3f ms (slowest %8.3f ms), "
                        "ratio %6.2f; steady block before %8.3f ms, ratio to the larger %6.2f\n",
                        to.c_str(), w, s, steadyMax.at(to), s > 0.0 ? w / s : 0.0, steadyFrom.at(to),
                        both > 0.0 ? w / both : 0.0);
        }
    }
};

// Runs `switches` (name, action) in order, each followed by kAfterSwitch
// timed blocks (the worst kept) and kSteady more (the median kept); the
// first switch's setting before is measured first.
template <class Block, class Switch>
void cycle(Table& table, Block&& block, const std::vector<std::pair<std::string, Switch>>& switches) {
    std::vector<double> before;
    for (int32_t i = 0; i < kSteady; ++i)
        before.push_back(timed(block));
    double previous = median(before);
    for (const auto& [to, action] : switches) {
        action();
        double worst = 0.0;
        for (int32_t i = 0; i < kAfterSwitch; ++i)
            worst = std::max(worst, timed(block));
        std::vector<double> steady;
        for (int32_t i = 0; i < kSteady; ++i)
            steady.push_back(timed(block));
        table.note(to, worst, median(steady), *std::max_element(steady.begin(), steady.end()), previous);
        previous = median(steady);
    }
}

// --- The plug-in ---------------------------------------------------------------------

void BM_SettingSwitchOversampling(benchmark::State& state) {
    VstLibrary library;
    std::string error;
    std::unique_ptr<VstInstance> instance = brm::bench::openInstance(library, BRM_PLUGIN_PATH, kRate, kFrames, error);
    if (!instance) {
        state.SkipWithError(error.c_str());
        return;
    }
    arrange(*instance, int32_t(state.range(0)));
    selectProgram(*instance, "Default");
    vst::AEffect* e = instance->effect();
    // "Oversmp": Auto, 1x, 2x, 4x, 8x over 0 … 1.
    auto setting = [&](float v) { return [e, v] { e->setParameter(e, 1, v); }; };
    e->setParameter(e, 1, 0.25f);
    instance->resume();
    PlanarBuffers<float> in(e->numInputs, kFrames), out(e->numOutputs, kFrames);
    fillNoise(in);
    auto block = [&] { instance->process(in.get(), out.get(), kFrames); };
    for (int32_t i = 0; i < 64; ++i)
        block();
    char shown[64] = {};
    instance->dispatch(vst::effGetParamDisplay, 1, 0, shown);
    std::printf("  Oversmp at start: %s\n", shown);

    using Action = decltype(setting(0.0f));
    const std::vector<std::pair<std::string, Action>> switches = {
        {"2x", setting(0.5f)}, {"4x", setting(0.75f)}, {"8x", setting(1.0f)}, {"1x", setting(0.25f)}};
    Table table;
    for (auto _ : state)
        cycle(table, block, switches);
    table.report(state);
    instance->suspend();
}

// --- The FIR module ------------------------------------------------------------------

struct Tree {
    Tree() {
        CObject::registerBaseClassRecord();
        registerTag("bench:plain", &CObject::create);
        registerTag("bench:firlp", &createObjectOf<CAudioFilterFIRLPGen>);
        registerTag("bench:array", &createObjectOf<CAudioFilterGenArray>);
        registerTag("bench:item", &createObjectOf<CAudioFilterGenArrayItem>);
        registerTag("bench:alloc", &createObjectOf<CAudioParamAllocDef>);
        registerTag("bench:fir", &createObjectOf<CModFilterFIRDef>);
        shared = new CObject();
        shared->setUpRoot();
        CObject::setSharedRoot(shared);
        build(add(add(shared, "flt", "bench:plain"), "firlp", "bench:firlp"));
        CObject* a = add(shared, "arr", "bench:array");
        add(a, "i0", "bench:item", {{"fltgen", "shared::flt.firlp"}, {"index", "0"}});
        build(a);
        CObject* d = add(shared, "fir", "bench:fir", {{"gen-array", "shared::arr"}});
        const char* params[] = {"count", "index", "latency", "fixsr", "length", "freq", "power"};
        for (int i = 0; i < 7; ++i) {
            const std::string name = "a" + std::to_string(i), index = std::to_string(i);
            add(d, name.c_str(), "bench:alloc", {{"param-name", params[i]}, {"index", index.c_str()}});
        }
        build(d);
        fir = dynamic_cast<CAudioProcessDefBase*>(d);
    }
    CObject* shared = nullptr;
    CAudioProcessDefBase* fir = nullptr;
};

Tree& tree() {
    static Tree t;
    return t;
}

void BM_SettingSwitchFirDesign(benchmark::State& state) {
    fft::initCpuDispatch();
    // count, index, latency 7, fixsr off (48 kHz designs), the steep length
    // and cut-off, power 1.
    constexpr double kLength = 5.73696145124716553;
    Rig<CModFilterFIR> rig(tree().fir, {1.0, 0.0, 7.0, 0.0, kLength, 10788.0, 1.0}, 48000.0, kFrames);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> x(kFrames);
    for (double& v : x)
        v = value(rng);
    auto block = [&] { rig.block(x); };
    for (int32_t i = 0; i < 64; ++i)
        block();
    auto* module =
        rig.proc.elements.count() > 0 ? static_cast<CModFilterFIRModule*>(rig.proc.elements[0]->module.get()) : nullptr;
    if (!module || !module->holder) {
        state.SkipWithError("the module built no filter");
        return;
    }
    std::printf("  FIR at power 1: %d stages, port latency %u\n", module->holder->current()->stageCount(),
                module->channels[0].latency);
    auto set = [&rig](int32_t slot, double v) { return [&rig, slot, v] { rig.change(slot, v); }; };
    using Action = decltype(set(0, 0.0));
    const std::vector<std::pair<std::string, Action>> switches = {
        {"power2", set(6, 2.0)},          {"power3", set(6, 3.0)},
        {"power4", set(6, 4.0)},          {"length2x_p4", set(4, 2 * kLength)},
        {"length1x_p4", set(4, kLength)}, {"power1", set(6, 1.0)}};
    Table table;
    for (auto _ : state)
        cycle(table, block, switches);
    table.report(state);
}

} // namespace

BENCHMARK(BM_SettingSwitchOversampling)
    ->ArgName("channels")
    ->Arg(2)
    ->Arg(8)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingSwitchFirDesign)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
