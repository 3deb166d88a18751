// Non-finite input samples (NaN, ±infinity, as an upstream plug-in gone
// wrong sends them) and finite ones beyond the input headroom (+60 dBFS:
// a magnitude above 1000) through the loaded plug-in: every oversampling
// setting with either kind of resampling filter, in both precisions; one
// NaN, one +infinity, one −infinity, a whole block of NaN, single samples
// of 1e6, −1001 and 1e30 and a whole block of 1e300 (an infinity in
// float), each in a block of its own. Each run is compared with a run of
// the same signal that has silence where the bad samples were: the plug-in
// takes such a sample as silence, so the two agree (within the
// denormal-guard noise of two instances) at every frame, and nothing of
// it ever comes out, neither in the block that carried it nor after it (a
// sample of 1e30 let in rang above full scale for seconds).
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace brm::vsthost {
namespace plugin_non_finite_test {
namespace {

constexpr int32_t kChannels = 8;
constexpr int32_t kBlock = 256;
constexpr int32_t kBlocks = 18; // 4608 frames
constexpr int32_t kOversamplingIndex = 1;
constexpr double kNoiseTolerance = 1e-7;

// The bad samples, on the stereo pair of channel group 1 (the one the
// default routing feeds), each kind in a block of its own; the last is
// followed by three blocks (768 frames, more than the 502-frame latency).
struct Bad {
    int32_t block;
    int32_t channel; // -1: both
    int32_t first;   // frame within the block
    int32_t count;
    double value;
    const char* name;
};
const Bad kBad[] = {
    {2, 0, 17, 1, std::numeric_limits<double>::quiet_NaN(), "one NaN"},
    {4, 1, 100, 1, std::numeric_limits<double>::infinity(), "one +infinity"},
    {6, 0, 255, 1, -std::numeric_limits<double>::infinity(), "one -infinity"},
    {8, -1, 0, kBlock, std::numeric_limits<double>::quiet_NaN(), "a block of NaN"},
    {10, 0, 30, 1, 1.0e6, "one 1e6"},
    {11, 1, 200, 1, -1001.0, "one -1001"},
    {12, 0, 5, 1, 1.0e30, "one 1e30"},
    {14, -1, 0, kBlock, 1.0e300, "a block of 1e300"},
};

const char* badIn(int32_t block) {
    for (const Bad& b : kBad)
        if (b.block == block)
            return b.name;
    return "none";
}

struct Case {
    const char* filters; // the "lp-oversampling-enable" setting
    const char* oversampling;
    float oversamplingValue;
    bool doublePrecision;
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.filters[0] == '1' ? "LinearPhase" : "HalfBand") + "_" + info.param.oversampling +
           (info.param.doublePrecision ? "_Double" : "_Float");
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const char* filters : {"1", "0"})
        for (const auto& [name, value] : {std::pair{"1x", 0.25f}, {"2x", 0.5f}, {"4x", 0.75f}, {"8x", 1.0f}})
            for (bool doublePrecision : {false, true})
                cases.push_back({filters, name, value, doublePrecision});
    return cases;
}

// A loud tone per channel (the compressors work on it), with the bad
// samples written in, or silence in their place.
std::vector<std::vector<double>> makeInput(bool withBadSamples) {
    std::vector<std::vector<double>> in(kChannels, std::vector<double>(size_t(kBlock * kBlocks)));
    for (int32_t c = 0; c < kChannels; ++c)
        for (size_t j = 0; j < in[size_t(c)].size(); ++j)
            in[size_t(c)][j] = double(float(0.7 * std::sin(2.0 * M_PI * 330.0 * (c + 1) * double(j) / 48000.0)));
    for (const Bad& bad : kBad)
        for (int32_t c = 0; c < 2; ++c)
            if (bad.channel < 0 || bad.channel == c)
                for (int32_t j = 0; j < bad.count; ++j)
                    in[size_t(c)][size_t(bad.block * kBlock + bad.first + j)] = withBadSamples ? bad.value : 0.0;
    return in;
}

// A sample as a host of that precision holds it: a double beyond float's
// range is an infinity in float.
template <class T>
T hostSample(double v) {
    if constexpr (sizeof(T) == sizeof(float))
        if (std::fabs(v) > double(std::numeric_limits<float>::max()))
            return std::copysign(std::numeric_limits<float>::infinity(), float(v > 0.0 ? 1.0f : -1.0f));
    return T(v);
}

template <class T>
std::vector<std::vector<double>> render(VstInstance& instance, const std::vector<std::vector<double>>& in) {
    PlanarBuffers<T> inputs(kChannels, kBlock), outputs(kChannels, kBlock);
    std::vector<std::vector<double>> out(kChannels, std::vector<double>(in[0].size()));
    for (int32_t b = 0; b < kBlocks; ++b) {
        for (int32_t c = 0; c < kChannels; ++c)
            for (int32_t j = 0; j < kBlock; ++j)
                inputs.data[size_t(c)][size_t(j)] = hostSample<T>(in[size_t(c)][size_t(b * kBlock + j)]);
        if constexpr (sizeof(T) == sizeof(float))
            instance.process(inputs.get(), outputs.get(), kBlock);
        else
            instance.processDouble(inputs.get(), outputs.get(), kBlock);
        for (int32_t c = 0; c < kChannels; ++c)
            for (int32_t j = 0; j < kBlock; ++j)
                out[size_t(c)][size_t(b * kBlock + j)] = double(outputs.data[size_t(c)][size_t(j)]);
    }
    return out;
}

class PluginNonFiniteTest : public PluginHostTest, public ::testing::WithParamInterface<Case> {
protected:
    std::vector<std::vector<double>> run(const std::vector<std::vector<double>>& in) {
        const Case& c = GetParam();
        auto instance = create();
        if (!instance)
            return {};
        vst::AEffect* e = instance->effect();
        instance->dispatch(vst::effOpen);
        instance->setSampleRate(48000.0f);
        instance->setBlockSize(kBlock);
        if (!instance->setProcessPrecision(c.doublePrecision ? 1 : 0))
            return {};
        e->setParameter(e, kOversamplingIndex, c.oversamplingValue);
        instance->resume();
        return c.doublePrecision ? render<double>(*instance, in) : render<float>(*instance, in);
    }
};

TEST_P(PluginNonFiniteTest, ANonFiniteOrHugeInputSampleIsSilenceAndNeverReachesTheOutput) {
    OversamplingFilterSetting filters(GetParam().filters);
    ASSERT_TRUE(filters.written());
    const auto bad = run(makeInput(true));
    const auto clean = run(makeInput(false));
    ASSERT_EQ(bad.size(), size_t(kChannels));
    ASSERT_EQ(clean.size(), size_t(kChannels));
    for (int32_t c = 0; c < kChannels; ++c) {
        double peak = 0.0;
        for (size_t j = 0; j < bad[size_t(c)].size(); ++j) {
            const double s = bad[size_t(c)][j];
            const int32_t block = int32_t(j) / kBlock;
            ASSERT_TRUE(std::isfinite(s)) << "channel " << c << ", frame " << j << " (block " << block
                                          << ", bad samples in it: " << badIn(block) << ")";
            ASSERT_NEAR(s, clean[size_t(c)][j], kNoiseTolerance)
                << "channel " << c << ", frame " << j << " (block " << block << ", bad samples in it: " << badIn(block)
                << ")";
            peak = std::max(peak, std::fabs(s));
        }
        if (c < 2) {
            EXPECT_GT(peak, 0.01) << "channel " << c << ": the signal comes through";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EverySetting, PluginNonFiniteTest, ::testing::ValuesIn(allCases()), caseName);

} // namespace
} // namespace plugin_non_finite_test
} // namespace brm::vsthost
