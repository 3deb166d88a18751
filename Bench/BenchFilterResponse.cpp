// 32 band-pass curves of 770 points recomputed after a parameter change, as
// the filter response does for the response graph (design, then the seven
// sub-points of every point from the cached cosine table), beside a plain
// loop that evaluates the same |H|² with std::cos and std::sin per
// sub-point, in the same run. Items per second count curve points.
#include "Audio/Filters/CAudioFilterGen.h"
#include "UI/Meters/CFilterResponse.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace brm;

constexpr int kBands = 32;
constexpr uint32_t kPoints = 770;
constexpr double kFs = 48000.0;
constexpr double kMin = 20.0;
constexpr double kMax = 20000.0;
constexpr double kPi = 3.14159265358979323846;

struct Coefficients {
    double b0, b1, b2, a0, a1, a2;
};

// The cookbook band-pass (0 dB peak) of band i, nudged by `change`.
Coefficients design(int band, double change) {
    const double f0 = 40.0 * std::pow(1.2, band) * (1.0 + change);
    const double w0 = 2.0 * kPi * f0 / kFs;
    const double alpha = std::sin(w0) / (2.0 * 2.0);
    return {alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * std::cos(w0), 1.0 - alpha};
}

void BM_FilterResponseCurves(benchmark::State& state) {
    CSinCosTable table;
    CArray<double> power[kBands];
    CArray<double> response[kBands];
    double change = 0.0;
    for (auto _ : state) {
        change = change > 0.5 ? 0.0 : change + 0.01;
        for (int b = 0; b < kBands; ++b) {
            const Coefficients c = design(b, change);
            CFilterGenResult result;
            appendBiquadSection(&result, nullptr, 3, c.b0, c.b1, c.b2, c.a0, c.a1, c.a2);
            CFilterResponse::computePoints(result, kFs, kMin, kMax, kPoints, table, power[b], response[b]);
        }
        benchmark::DoNotOptimize(response[kBands - 1].data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBands * kPoints);
}
BENCHMARK(BM_FilterResponseCurves);

// The reference: the same grid and reduction, trigonometry per sub-point.
void BM_PlainLoopCurves(benchmark::State& state) {
    std::vector<double> response(size_t(kBands) * kPoints);
    double change = 0.0;
    const double wMin = 2.0 * kPi * kMin / kFs;
    const double r = std::exp(std::log(kMax / kMin) / (kPoints - 1));
    const double r7 = std::pow(r, 1.0 / 7.0);
    for (auto _ : state) {
        change = change > 0.5 ? 0.0 : change + 0.01;
        for (int b = 0; b < kBands; ++b) {
            const Coefficients c = design(b, change);
            const double b0 = c.b0 / c.a0, b1 = c.b1 / c.a0, b2 = c.b2 / c.a0, a1 = c.a1 / c.a0, a2 = c.a2 / c.a0;
            double w = wMin / (r7 * r7 * r7);
            for (uint32_t i = 0; i < kPoints; ++i) {
                double p[7];
                int above = 0;
                for (int k = 0; k < 7; ++k, w *= r7) {
                    const double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2.0 * w), s2 = std::sin(2.0 * w);
                    const double nr = b0 + b1 * c1 + b2 * c2, ni = b1 * s1 + b2 * s2;
                    const double dr = 1.0 + a1 * c1 + a2 * c2, di = a1 * s1 + a2 * s2;
                    p[k] = std::clamp((nr * nr + ni * ni) / (dr * dr + di * di), 1e-200, 1e200);
                    above += p[k] > 1.0;
                }
                double v = 1.0;
                if (above > 0 && above < 7) {
                    v = 0.0;
                    for (double x : p)
                        v += x / 7.0;
                } else {
                    double d = 1.0;
                    for (double x : p) {
                        if (std::max(x, 1.0 / x) > d) {
                            d = std::max(x, 1.0 / x);
                            v = x;
                        }
                    }
                }
                response[size_t(b) * kPoints + i] = 10.0 * std::log10(std::max(v, 1e-200));
            }
        }
        benchmark::DoNotOptimize(response.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBands * kPoints);
}
BENCHMARK(BM_PlainLoopCurves);

} // namespace

BENCHMARK_MAIN();
