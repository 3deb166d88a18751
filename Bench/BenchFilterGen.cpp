// Filter design cost per call, each beside a plain reference in the same run:
//  - the steep FIR low-pass (259 taps) with power 4 (4144 taps, squared in
//    the frequency domain with the real FFT) against the same taps convolved
//    with themselves four times directly in the time domain;
//  - an RBJ peaking biquad and each Magnus type through generate (a section
//    allocated and freed per call) against the cookbook's peaking formula
//    written inline.
#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterMagnusGen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Core/Text/CErrorList.h"
#include "FFT/Vector/CpuDispatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace brm;

namespace {

constexpr double kFs = 44100.0;
constexpr double kSteepLength = 253.0 / 44100.0;
constexpr double kSteepFreq = 10788.0;

// Values with their index.
struct Values {
    CNamedIntMap index;
    std::vector<double> v;
    void add(const char* name, double value) {
        index.get(name)->value = int32_t(v.size());
        v.push_back(value);
    }
};

// A generator of class T with one attribute, initialised outside any tree.
template <class T>
std::unique_ptr<T> makeGenerator(const char* attribute, const char* value) {
    auto gen = std::make_unique<T>();
    if (attribute)
        gen->setAttr(attribute, value, false).drop();
    gen->init().drop();
    return gen;
}

void BM_FirSteepPower4(benchmark::State& st) {
    fft::initCpuDispatch();
    CAudioFilterFIRLPGen gen;
    Values values;
    values.add("length", kSteepLength);
    values.add("freq", kSteepFreq);
    values.add("power", 4.0);
    for (auto _ : st) {
        CFilterGenResult result;
        gen.generate(&result, kFs, values.v.data(), int32_t(values.v.size()), &values.index, nullptr, nullptr);
        benchmark::DoNotOptimize(result.sections[0]->numerator.data());
    }
}

// Reference: the 259 taps of the same design convolved with themselves four
// times by the direct sum.
void BM_FirSteepPower4DirectReference(benchmark::State& st) {
    CAudioFilterFIRLPGen gen;
    Values values;
    values.add("length", kSteepLength);
    values.add("freq", kSteepFreq);
    CFilterGenResult base;
    gen.generate(&base, kFs, values.v.data(), int32_t(values.v.size()), &values.index, nullptr, nullptr);
    const std::vector<double> taps(base.sections[0]->numerator.begin(), base.sections[0]->numerator.end());
    for (auto _ : st) {
        std::vector<double> h = taps;
        for (int32_t p = 0; p < 4; ++p) {
            std::vector<double> out(2 * h.size() - 1, 0.0);
            for (size_t i = 0; i < h.size(); ++i)
                for (size_t j = 0; j < h.size(); ++j)
                    out[i + j] += h[i] * h[j];
            h.swap(out);
        }
        benchmark::DoNotOptimize(h.data());
    }
}

// One biquad section per iteration from a generator of the given type, at
// 1 kHz, gain 2 and bandwidth 1.
template <class Gen>
void generateBiquad(benchmark::State& st, const char* type) {
    std::unique_ptr<Gen> gen = makeGenerator<Gen>("type", type);
    Values values;
    values.add("freq", 1000.0);
    values.add("gain", 2.0);
    values.add("bw", 1.0);
    CFilterGenResult result;
    for (auto _ : st) {
        gen->generate(&result, kFs, values.v.data(), 3, &values.index, nullptr, nullptr);
        benchmark::DoNotOptimize(result.sections[0]->numerator.data());
        result.clearSections();
    }
}

void BM_RBJPeaking(benchmark::State& st) { generateBiquad<CAudioFilterRBJGen>(st, "6"); }

void BM_MagnusType(benchmark::State& st) {
    const std::string type = std::to_string(st.range(0));
    generateBiquad<CAudioFilterMagnusGen>(st, type.c_str());
}

// Reference: the cookbook peaking formula inline, the five normalised
// coefficients into a local array.
void BM_PeakingFormulaReference(benchmark::State& st) {
    double freq = 1000.0;
    double gain = 2.0;
    double bw = 1.0;
    double out[5];
    for (auto _ : st) {
        benchmark::DoNotOptimize(freq);
        benchmark::DoNotOptimize(gain);
        benchmark::DoNotOptimize(bw);
        const double A = std::sqrt(gain);
        const double w0 = 2.0 * 3.141592653589793 * freq / kFs;
        const double s = std::sin(w0);
        const double c = std::cos(w0);
        const double alpha = s * std::sinh(0.5 * std::log(2.0) * bw * w0 / s);
        const double a0 = 1.0 + alpha / A;
        out[0] = (1.0 + alpha * A) / a0;
        out[1] = -2.0 * c / a0;
        out[2] = (1.0 - alpha * A) / a0;
        out[3] = out[1];
        out[4] = (1.0 - alpha / A) / a0;
        benchmark::DoNotOptimize(out);
    }
}

} // namespace

BENCHMARK(BM_FirSteepPower4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirSteepPower4DirectReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PeakingFormulaReference);
BENCHMARK(BM_RBJPeaking);
BENCHMARK(BM_MagnusType)->DenseRange(0, 5);

BENCHMARK_MAIN();
