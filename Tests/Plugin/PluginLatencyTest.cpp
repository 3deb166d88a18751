// The latency the plug-in reports (initialDelay after resume) against the
// delay its audio actually has: the cross-correlation of input and output,
// for noise far below the compressor's threshold (the processing is then a
// fixed filter), at every common rate and every oversampling setting. The
// correlation is summed in long double over the lags around the report and
// its peak placed between samples by a parabola through the three highest.
//
// What it shows: the whole-sample part of the delay is what is reported
// (502 frames everywhere); the IIR filters on the rate-change paths (the
// half-band all-pass pairs, which report a latency of 0) add a fraction of
// a sample (0.0 at 44.1 kHz 1x, up to 0.98 at 192 kHz 8x), so at 88.2 and
// 96 kHz with 4x and 8x, at 176.4 kHz from 2x and at 192 kHz at every
// setting the correlation's whole-sample peak is one frame after the
// report. The report must never exceed the delay, nor fall a whole sample
// short of it.
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace brm::vsthost {
namespace {

constexpr int32_t kFrames = 8192;
constexpr int32_t kBlock = 512;
constexpr int32_t kSearch = 256; // lags on either side of the report
constexpr int32_t kOversamplingIndex = 1;

// Deterministic white noise about 46 dB below full scale (the default
// threshold is -20 dB).
std::vector<float> quietNoise() {
    std::vector<float> noise(kFrames);
    uint32_t seed = 0x13579BDFu;
    for (float& s : noise) {
        seed = seed * 1664525u + 1013904223u;
        s = float((double(seed >> 8) / double(1u << 24) - 0.5) * 0.0173);
    }
    return noise;
}

struct Measured {
    int32_t reported = -1;
    int32_t lag = -1;         // whole-sample lag of the correlation peak
    double fraction = 0.0;    // parabolic offset of the peak from `lag`
};

Measured measure(VstInstance& instance, double rate, float oversampling, const std::vector<float>& in) {
    vst::AEffect* e = instance.effect();
    instance.suspend();
    instance.setSampleRate(float(rate));
    instance.setBlockSize(kBlock);
    e->setParameter(e, kOversamplingIndex, oversampling);
    instance.resume();
    Measured m;
    m.reported = e->initialDelay;
    const int32_t channels = e->numInputs;
    PlanarBuffers<float> inputs(channels, kBlock), outputs(channels, kBlock);
    std::vector<double> out(kFrames);
    for (int32_t start = 0; start < kFrames; start += kBlock) {
        for (int32_t c = 0; c < channels; ++c)
            std::copy(in.begin() + start, in.begin() + start + kBlock, inputs.data[size_t(c)].begin());
        instance.process(inputs.get(), outputs.get(), kBlock);
        for (int32_t j = 0; j < kBlock; ++j)
            out[size_t(start + j)] = outputs.data[0][size_t(j)];
    }
    std::vector<long double> r;
    const int32_t first = std::max(0, m.reported - kSearch);
    for (int32_t lag = first; lag <= m.reported + kSearch; ++lag) {
        long double sum = 0.0L;
        for (int32_t j = 0; j + lag < kFrames; ++j)
            sum += (long double)in[size_t(j)] * (long double)out[size_t(j + lag)];
        r.push_back(sum);
    }
    const size_t best = size_t(std::max_element(r.begin(), r.end()) - r.begin());
    m.lag = first + int32_t(best);
    if (best > 0 && best + 1 < r.size()) {
        const double a = double(r[best - 1]), b = double(r[best]), c = double(r[best + 1]);
        m.fraction = 0.5 * (a - c) / (a - 2.0 * b + c);
    }
    return m;
}

TEST_F(PluginHostTest, ReportedLatencyIsTheWholeSamplePartOfTheCorrelationDelayEverywhere) {
    auto instance = create();
    ASSERT_NE(instance, nullptr);
    const std::vector<float> noise = quietNoise();
    // "1x", "2x", "4x", "8x" (the steps after "Auto").
    const std::pair<const char*, float> settings[] = {{"1x", 0.25f}, {"2x", 0.5f}, {"4x", 0.75f}, {"8x", 1.0f}};
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0}) {
        for (const auto& [name, value] : settings) {
            const Measured m = measure(*instance, rate, value, noise);
            SCOPED_TRACE(std::to_string(int(rate)) + " Hz, " + name);
            EXPECT_EQ(m.reported, 502);
            const double delay = m.lag + m.fraction;
            EXPECT_GT(delay, m.reported - 0.05) << "the report exceeds the delay";
            EXPECT_LT(delay, m.reported + 1.0) << "the report falls a whole sample short";
            EXPECT_LT(std::fabs(m.fraction), 0.5);
            std::printf("  %6d Hz %s: reported %d, correlation peak %d%+.3f\n", int(rate), name, m.reported, m.lag,
                        m.fraction);
        }
    }
}

} // namespace
} // namespace brm::vsthost
