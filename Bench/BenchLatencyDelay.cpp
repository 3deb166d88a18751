// The latency uniformer's count of the delay no module reports
// (unreportedDelay), with the shipped band-pass and half-band designs of the
// shared document, beside a plain reference in the same run:
//
//   - Count/full: the whole count for 2, 8 and 32 bands at 48 kHz, 1x and
//     8x (half-band filters at 8x): what a count without its cache costs (a
//     resume, an offline block, the worker's first count of a layout);
//   - Count/gains: the count after only the bands' output gains changed,
//     the cache holding the layout (band gain automation);
//   - Count/frequency: the count after one band's frequency changed (band
//     frequency automation);
//   - Reference/polar: 193 × 256 + 12 × 256 std::polar calls summed, the
//     rotations the count's lag scan and refinement took one by one before
//     they were stepped.
//
// Items per second count whole counts (or whole reference loops).
#include "App/AppStartup.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Modules/CModLatencyUniformer.h"
#include "Core/Application/Application.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>

using namespace brm;

namespace {

constexpr double kRate = 48000.0;

struct Designs {
    const CAudioFilterGen* band = nullptr;
    const CAudioFilterGen* steep = nullptr;
    const CAudioFilterGen* soft = nullptr;
    CNamedIntMap valueIndex;
};

const CAudioFilterGen* genAt(const char* path, int32_t index) {
    auto* array = dynamic_cast<CAudioFilterGenArray*>(CObject::sharedRoot()->resolvePath(CString(path)));
    if (array == nullptr) {
        std::fprintf(stderr, "no filter array %s\n", path);
        std::exit(1);
    }
    return array->getGen(index);
}

// The library started once; the designs the uniformer of the shipped
// document counts (its "band-filter-index", "steep-filter-index",
// "soft-filter-index").
const Designs& designs() {
    static Designs* made = [] {
        installStartupServices(productResources());
        if (!libraryAttach()) {
            std::fprintf(stderr, "library start-up failed\n");
            std::exit(1);
        }
        auto* d = new Designs;
        d->band = genAt("shared::audio.fltarray.bandpass", 4);
        d->steep = genAt("shared::audio.fltarray.hbf-steep5", 4);
        d->soft = genAt("shared::audio.fltarray.hbf-soft", 2);
        const char* const names[] = {"freq", "gain", "bw"};
        for (int32_t i = 0; i < 3; ++i)
            d->valueIndex.get(names[i])->value = i;
        return d;
    }();
    return *made;
}

// `bands` bands spread evenly in octaves over 40 Hz … 16 kHz, unit gains;
// 8x runs the half-band filters.
CUnreportedDelayInput layout(int32_t bands, int32_t octaves) {
    const Designs& d = designs();
    CUnreportedDelayInput in;
    in.sampleRate = kRate;
    in.octaves = octaves;
    in.bandFilter = d.band;
    in.bandCount = bands;
    in.bandWidth = 1.0;
    in.bandValueIndex = &d.valueIndex;
    for (int32_t k = 0; k < bands; ++k) {
        in.bandFreqs[k] = 40.0 * std::pow(400.0, (k + 0.5) / bands);
        in.bandGains[k] = 1.0;
    }
    if (octaves > 0) {
        in.steepFilter = d.steep;
        in.softFilter = d.soft;
    }
    return in;
}

void BM_CountFull(benchmark::State& st) {
    const CUnreportedDelayInput in = layout(int32_t(st.range(0)), int32_t(st.range(1)));
    CFilterGenResult scratch(true);
    for (auto _ : st)
        benchmark::DoNotOptimize(unreportedDelay(in, scratch));
    st.SetItemsProcessed(st.iterations());
}

void BM_CountGains(benchmark::State& st) {
    CUnreportedDelayInput in = layout(int32_t(st.range(0)), int32_t(st.range(1)));
    CFilterGenResult scratch(true);
    CUnreportedDelayCache* cache = newUnreportedDelayCache();
    unreportedDelay(in, scratch, cache);
    int64_t n = 0;
    for (auto _ : st) {
        for (int32_t k = 0; k < in.bandCount; ++k)
            in.bandGains[k] = (n + k) % 2 == 0 ? 0.5 : 2.0;
        ++n;
        benchmark::DoNotOptimize(unreportedDelay(in, scratch, cache));
    }
    deleteUnreportedDelayCache(cache);
    st.SetItemsProcessed(st.iterations());
}

void BM_CountFrequency(benchmark::State& st) {
    CUnreportedDelayInput in = layout(int32_t(st.range(0)), int32_t(st.range(1)));
    CFilterGenResult scratch(true);
    CUnreportedDelayCache* cache = newUnreportedDelayCache();
    unreportedDelay(in, scratch, cache);
    const int32_t band = in.bandCount / 2;
    const double base = in.bandFreqs[band];
    int64_t n = 0;
    for (auto _ : st) {
        in.bandFreqs[band] = base * (n++ % 2 == 0 ? 1.01 : 0.99);
        benchmark::DoNotOptimize(unreportedDelay(in, scratch, cache));
    }
    deleteUnreportedDelayCache(cache);
    st.SetItemsProcessed(st.iterations());
}

void BM_ReferencePolar(benchmark::State& st) {
    constexpr int32_t kCalls = (193 + 12) * 256;
    double phase = 1e-3;
    for (auto _ : st) {
        std::complex<double> sum = 0.0;
        for (int32_t i = 0; i < kCalls; ++i)
            sum += std::polar(1.0, phase * i);
        benchmark::DoNotOptimize(sum);
        phase += 1e-9;
    }
    st.SetItemsProcessed(st.iterations());
}

void shapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bands", "octaves"});
    for (const int64_t octaves : {0, 3})
        for (const int64_t bands : {2, 8, 32})
            b->Args({bands, octaves});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_CountFull)->Name("Count/full")->Apply(shapes);
BENCHMARK(BM_CountGains)->Name("Count/gains")->Apply(shapes);
BENCHMARK(BM_CountFrequency)->Name("Count/frequency")->Apply(shapes);
BENCHMARK(BM_ReferencePolar)->Name("Reference/polar")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
