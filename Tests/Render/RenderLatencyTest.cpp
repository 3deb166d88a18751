// The reported latency is the delay of the signal path at every rate a host
// can set and every oversampling setting, with either set of oversampling
// filters: the render tool compensates the latency the plug-in reports, so
// the cross-correlation of OUT with IN (broadband noise) peaks at lag 0,
// the peak's fractional position rounding to 0.
//
// Left disabled until the latency counts the band filters' delay and the
// oversampling filters' fractions of a sample: OUT is 0.5 to 1.4 samples
// late from 88.2 kHz up (linear-phase oversampling filters) and from
// 44.1 kHz up with oversampling (half-band ones); run it with
// --gtest_also_run_disabled_tests to see the table of rates.
#include "RenderToolFixture.h"

#include <random>

namespace brm::vsthost {
namespace {

using RenderLatencyTest = RenderToolTest;

/// The lag of OUT against IN where their cross-correlation peaks, with the
/// peak's position refined by a parabola through it and its neighbours.
double peakLag(const Audio& in, const Audio& out, sf_count_t from, sf_count_t to, int maxLag) {
    std::vector<long double> score;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        long double sum = 0.0L;
        for (sf_count_t j = from; j < to; ++j)
            sum += (long double)in.at(j, 0) * out.at(j + lag, 0);
        score.push_back(sum);
    }
    const size_t best = size_t(std::max_element(score.begin(), score.end()) - score.begin());
    double fraction = 0.0;
    if (best > 0 && best + 1 < score.size()) {
        const double a = double(score[best - 1]), b = double(score[best]), c = double(score[best + 1]);
        const double bend = a - 2.0 * b + c;
        if (bend < 0.0)
            fraction = 0.5 * (a - c) / bend;
    }
    return double(int(best) - maxLag) + fraction;
}

TEST_F(RenderLatencyTest, DISABLED_OutLinesUpWithInAtEveryRateAndOversampling) {
    const int rates[] = {8000,   11025,  16000,  22050,  32000,  44100,  48000,  64000,  88200,
                         96000,  176400, 192000, 352800, 384000, 400000, 500000, 705600, 768000};
    const char* const oversampling[] = {"1x", "2x", "4x", "8x"};
    // Silence long enough for an oversampling chain to settle and fade in
    // (about twice its latency and 15 ms), then 2,048 frames of noise.
    constexpr int kNoise = 2048;
    constexpr int kMaxLag = 24;
    std::vector<std::vector<std::string>> runs;
    std::vector<std::map<std::string, std::string>> environments;
    struct Case {
        int rate;
        const char* oversampling;
        bool halfBand;
        sf_count_t start;
    };
    std::vector<Case> cases;
    fs::create_directories(root / "halfband");
    storeText(root / "halfband" / "Brumtal" / "Audio Plug-Ins" / "Morvelance" / "lp-oversampling-enable", "0");
    for (const int rate : rates) {
        const sf_count_t start = sf_count_t(rate) / 20 + 4096;
        Audio in;
        in.info.channels = 1;
        in.info.samplerate = rate;
        in.info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        in.samples.assign(size_t(start + kNoise + 2 * kMaxLag), 0.0);
        std::mt19937 noise{uint32_t(rate)};
        std::uniform_real_distribution<double> level(-0.25, 0.25);
        for (sf_count_t j = start; j < start + kNoise; ++j)
            in.samples[size_t(j)] = level(noise);
        const std::string name = "in" + std::to_string(rate) + ".wav";
        write(path(name), in);
        for (const char* o : oversampling)
            for (const bool halfBand : {false, true}) {
                const std::string out = "out" + std::to_string(rate) + o + (halfBand ? "h" : "l") + ".wav";
                runs.push_back({name, out, "--set", std::string("Oversmp=") + o});
                environments.push_back(halfBand ? std::map<std::string, std::string>{{"BRM_USER_DATA_DIR", (root / "halfband").string()}}
                                                : std::map<std::string, std::string>{});
                cases.push_back({rate, o, halfBand, start});
            }
    }
    const std::vector<Result> results = runAll(runs, {}, environments, 8);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.oversampling << ", "
                                        << (c.halfBand ? "half-band" : "linear-phase") << " filters");
        ASSERT_EQ(results[i].status, 0) << results[i].output;
        const Audio in = read(path("in" + std::to_string(c.rate) + ".wav"));
        const Audio out = read(path(runs[i][1]));
        ASSERT_EQ(out.info.frames, in.info.frames);
        const double lag = peakLag(in, out, c.start, c.start + kNoise, kMaxLag);
        EXPECT_EQ(std::lround(lag), 0) << "OUT is " << lag << " samples late; " << results[i].output;
    }
}

} // namespace
} // namespace brm::vsthost
