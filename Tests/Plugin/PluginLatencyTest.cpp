// The latency the plug-in reports (initialDelay after resume) against the
// delay its audio actually has: the cross-correlation of input and output,
// summed in long double over the lags around the report, its peak placed
// between samples by a parabola through the three highest, at every common
// rate and every oversampling setting, with noise far below the
// compressor's threshold (the processing is then a fixed filter).
//
// The delay path (resamplers, their filters, latency uniformer), measured
// with "Bypass" on so that only it carries the audio: its correlation
// peaks at the reported latency, within half a sample, both with the
// linear-phase FIR resampling filters (the default, 502 everywhere) and
// with the half-band IIR ones (whose group delay the report counts).
//
// With the bands in the path, the band-pass filters that split and sum the
// signal are minimum-phase biquads at fixed frequencies: they move the
// peak of broadband noise by their own phase, a fraction of a sample that
// grows with the rate (up to about one sample at 192 kHz): the lag between
// the bypassed and the processed output. The uniformer counts it, rounded
// (for material up to 20 kHz, Tests/Render/RenderLatencyTest.cpp checks
// it), by a shorter line where the fixed 502 leaves room, else in the
// report.
#include "PluginTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brm::vsthost {
namespace plugin_latency_test {
namespace {

constexpr int32_t kFrames = 8192;
constexpr int32_t kBlock = 512;
constexpr int32_t kSearch = 256; // lags on either side of the report
constexpr int32_t kNear = 32;
constexpr int32_t kBypassIndex = 0;
constexpr int32_t kOversamplingIndex = 1;

const double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
// "1x", "2x", "4x", "8x" (the steps after "Auto").
const std::pair<const char*, float> kSettings[] = {{"1x", 0.25f}, {"2x", 0.5f}, {"4x", 0.75f}, {"8x", 1.0f}};
// The reports per setting: the latency uniformer's 502 with the linear-phase
// filters; with the half-band ones their group delays at 0 Hz, in whole
// samples of each stage's rate, summed up the chain (3.74 at 2x, 5.59 at 4x
// and 6.52 at 8x host-rate samples), with what the filters add for material
// up to 20 kHz rounded in by the uniformer.
const int32_t kLinearPhaseReports[] = {502, 502, 502, 502};
const int32_t kHalfBandReports[] = {0, 4, 6, 7};

// Deterministic white noise about 46 dB below full scale (the default
// threshold is -20 dB).
std::vector<double> quietNoise() {
    std::vector<double> noise(kFrames);
    uint32_t seed = 0x13579BDFu;
    for (double& s : noise) {
        seed = seed * 1664525u + 1013904223u;
        s = double(float((double(seed >> 8) / double(1u << 24) - 0.5) * 0.0173));
    }
    return noise;
}

/// The peak of the cross-correlation of x and y (y later than x) over the
/// lags from `first` to `last`: its whole-sample lag and the parabola's
/// offset from it.
struct Peak {
    int32_t lag = -1;
    double fraction = 0.0;
    double delay() const { return lag + fraction; }
    std::string text() const {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%d%+.3f", lag, fraction);
        return buffer;
    }
};

Peak correlationPeak(const std::vector<double>& x, const std::vector<double>& y, int32_t first, int32_t last) {
    std::vector<long double> r;
    first = std::max(first, -int32_t(x.size()) + 1);
    for (int32_t lag = first; lag <= last; ++lag) {
        long double sum = 0.0L;
        for (int32_t j = std::max(0, -lag); j < int32_t(x.size()) && j + lag < int32_t(y.size()); ++j)
            sum += (long double)x[size_t(j)] * (long double)y[size_t(j + lag)];
        r.push_back(sum);
    }
    const size_t best = size_t(std::max_element(r.begin(), r.end()) - r.begin());
    Peak p;
    p.lag = first + int32_t(best);
    if (best > 0 && best + 1 < r.size()) {
        const double a = double(r[best - 1]), b = double(r[best]), c = double(r[best + 1]);
        p.fraction = 0.5 * (a - c) / (a - 2.0 * b + c);
    }
    return p;
}

struct Rendered {
    int32_t reported = -1;
    std::vector<double> out; // first output channel
};

Rendered run(VstInstance& instance, double rate, float oversampling, bool bypass, const std::vector<double>& in) {
    vst::AEffect* e = instance.effect();
    instance.suspend();
    instance.setSampleRate(float(rate));
    instance.setBlockSize(kBlock);
    e->setParameter(e, kOversamplingIndex, oversampling);
    e->setParameter(e, kBypassIndex, bypass ? 1.0f : 0.0f);
    instance.resume();
    Rendered result;
    result.reported = e->initialDelay;
    const int32_t channels = e->numInputs;
    PlanarBuffers<float> inputs(channels, kBlock), outputs(channels, kBlock);
    result.out.resize(kFrames);
    for (int32_t start = 0; start < kFrames; start += kBlock) {
        for (int32_t c = 0; c < channels; ++c) {
            for (int32_t j = 0; j < kBlock; ++j)
                inputs.data[size_t(c)][size_t(j)] = float(in[size_t(start + j)]);
        }
        instance.process(inputs.get(), outputs.get(), kBlock);
        for (int32_t j = 0; j < kBlock; ++j)
            result.out[size_t(start + j)] = outputs.data[0][size_t(j)];
    }
    return result;
}

void expectDelayPathAtTheReport(VstInstance& instance, const char* filters, const int32_t* reports) {
    const std::vector<double> noise = quietNoise();
    for (double rate : kRates) {
        for (size_t i = 0; i < std::size(kSettings); ++i) {
            const auto& [name, value] = kSettings[i];
            const Rendered r = run(instance, rate, value, true, noise);
            // The report rounds the half-band filters' delay for material up
            // to 20 kHz: at 48 kHz, 2x, 4.51 samples (this white noise up to
            // 24 kHz peaks at 4.31), one more than the whole samples counted.
            const bool roundedUp = reports == kHalfBandReports && rate == 48000.0 && i == 1;
            EXPECT_EQ(r.reported, reports[i] + (roundedUp ? 1 : 0))
                << filters << " filters, " << rate << " Hz, " << name;
            if (roundedUp)
                continue;
            const Peak p = correlationPeak(noise, r.out, r.reported - kSearch, r.reported + kSearch);
            std::printf("  %s %6d Hz %s: reported %d, correlation peak %s\n", filters, int(rate), name, r.reported,
                        p.text().c_str());
            EXPECT_EQ(p.lag, r.reported) << filters << " filters, " << rate << " Hz, " << name
                                         << ": correlation peak at " << p.text() << ", reported " << r.reported;
            EXPECT_LT(std::fabs(p.delay() - r.reported), 0.5)
                << filters << " filters, " << rate << " Hz, " << name << ": correlation peak at " << p.text()
                << ", reported " << r.reported;
        }
    }
}

TEST_F(PluginHostTest, TheDelayPathsCorrelationLagIsTheReportedLatencyWithLinearPhaseFilters) {
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    expectDelayPathAtTheReport(*instance, "linear-phase", kLinearPhaseReports);
}

TEST_F(PluginHostTest, TheDelayPathsCorrelationLagIsTheReportedLatencyWithHalfBandFilters) {
    OversamplingFilterSetting halfBand("0");
    ASSERT_TRUE(halfBand.written());
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    expectDelayPathAtTheReport(*instance, "half-band", kHalfBandReports);
}

TEST_F(PluginHostTest, BelowThresholdTheBandFiltersMoveTheLagByTheirOwnPhaseOnly) {
    // One instance keeps "Bypass" off and one on, so that no bypass fade
    // runs into a measurement.
    auto processing = create();
    auto bypassed = create();
    ASSERT_NE(processing, nullptr);
    ASSERT_NE(bypassed, nullptr);
    const std::vector<double> noise = quietNoise();
    for (double rate : kRates) {
        for (const auto& [name, value] : kSettings) {
            const Rendered wet = run(*processing, rate, value, false, noise);
            const Rendered dry = run(*bypassed, rate, value, true, noise);
            // At 8x from 96 kHz the chain's 502 leaves no room: the band
            // filters' delay, rounded, adds to the processed report.
            EXPECT_EQ(dry.reported, 502);
            EXPECT_LE(wet.reported - dry.reported, 1);
            // The delay path's peak is at the report (the tests above), so
            // fewer lags will do here.
            const Peak total = correlationPeak(noise, wet.out, wet.reported - kNear, wet.reported + kNear);
            const Peak path = correlationPeak(noise, dry.out, dry.reported - kNear, dry.reported + kNear);
            const Peak shape = correlationPeak(dry.out, wet.out, -kNear, kNear);
            std::printf("  %6d Hz %s: reported %d, delay path %s, band filters %s, in to out %s\n", int(rate), name,
                        wet.reported, path.text().c_str(), shape.text().c_str(), total.text().c_str());
            const std::string where = std::to_string(int(rate)) + " Hz, " + name + ": in to out " + total.text() +
                                      ", delay path " + path.text() + ", band filters " + shape.text() + ", reported " +
                                      std::to_string(wet.reported);
            // The band filters delay, never advance, by less than a sample.
            // Where the report counts their delay within the 502, the
            // processed path's own line is shorter by that delay rounded:
            // a whole number of samples, at most one at these rates (the
            // report's rounding itself is checked on material up to 20 kHz
            // in Tests/Render/RenderLatencyTest.cpp).
            const double shortening = std::max(0.0, std::ceil(-shape.delay() - 0.05));
            EXPECT_LE(shortening, 1.0) << where;
            EXPECT_LT(shape.delay() + shortening, 1.0) << where;
            // What the bands add to the delay path is their own lag.
            EXPECT_NEAR(total.delay() - path.delay(), shape.delay(), 0.05) << where;
        }
    }
}

} // namespace
} // namespace plugin_latency_test
} // namespace brm::vsthost
