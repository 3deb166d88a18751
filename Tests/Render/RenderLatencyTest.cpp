// The latency the plug-in reports against the delay measured on its output,
// at the rates a host can set and every oversampling setting. The render
// tool compensates the reported latency, so the cross-correlation of OUT
// with IN (noise band-limited to 20 kHz, as audio material is) peaks at the
// part of the delay that is not reported.
//
// What holds, and is tested: bypassed, OUT lines up with IN to within half a
// sample with either oversampling filters (exactly with the linear-phase
// ones); processed, the oversampling chain with the linear-phase filters
// reports exactly the delay it adds, inside the latency table and above it
// (where the latency is the chain's own), so OUT at 2x, 4x and 8x lines up
// with OUT at 1x. CI runs three rates; the `long` run
// (BRM_RENDER_LATENCY_LONG set) runs all 18.
//
// What does not hold yet, left disabled (run it with
// --gtest_also_run_disabled_tests to see the table): processed OUT lined up
// with IN. The band stage delays audio by about 5 µs that is counted
// nowhere: 0.3 samples at 96 kHz, 0.9 at 192 kHz, 1.8 at 352.8 kHz, 4.3 at
// 768 kHz with the default program, less with other band settings (0.9
// instead of 1.8 at 352.8 kHz with "Mastering Compression"). The half-band
// filters count their delay at 0 Hz, 0.3 to 0.4 samples less than audio up
// to 20 kHz sees at 2x up to 48 kHz.
#include "RenderToolFixture.h"

#include <random>

namespace brm::vsthost {
namespace {

const int kAllRates[] = {8000,   11025,  16000,  22050,  32000,  44100,  48000,  64000,  88200,
                         96000,  176400, 192000, 352800, 384000, 400000, 500000, 705600, 768000};
const char* const kOversampling[] = {"1x", "2x", "4x", "8x"};
// Silence long enough for an oversampling chain to settle and fade in
// (about twice its latency and 15 ms), then 2,048 frames of noise.
constexpr int kNoise = 2048;
constexpr int kMaxLag = 24;

bool longRun() { return std::getenv("BRM_RENDER_LATENCY_LONG") != nullptr; }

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

class RenderLatencyTest : public RenderToolTest {
public:
    struct Case {
        int rate;
        const char* oversampling;
        bool halfBand;
        sf_count_t start;
        std::string out;
    };
    struct Measured {
        Case c;
        Result result;
        double lag = 0.0;
    };

protected:
    /// Writes IN for the rate: silence, then noise band-limited to 20 kHz
    /// (0.45 of the rate below 44.1 kHz) by a linear-phase windowed sinc,
    /// then room for the lags. Returns where the noise starts.
    sf_count_t writeIn(int rate) {
        const sf_count_t start = sf_count_t(rate) / 20 + 4096;
        Audio in;
        in.info.channels = 1;
        in.info.samplerate = rate;
        in.info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        in.samples.assign(size_t(start + kNoise + 2 * kMaxLag), 0.0);
        std::mt19937 noise{uint32_t(rate)};
        std::uniform_real_distribution<double> level(-0.25, 0.25);
        std::vector<double> white(static_cast<size_t>(kNoise));
        for (double& v : white)
            v = level(noise);
        const double cut = std::min(20000.0, 0.45 * rate) / rate;
        constexpr int kHalf = 96;
        std::vector<double> taps(2 * kHalf + 1);
        for (int k = -kHalf; k <= kHalf; ++k) {
            const double w = 0.42 + 0.5 * std::cos(M_PI * k / (kHalf + 1)) + 0.08 * std::cos(2 * M_PI * k / (kHalf + 1));
            taps[size_t(k + kHalf)] = (k == 0 ? 2 * cut : std::sin(2 * M_PI * cut * k) / (M_PI * k)) * w;
        }
        for (sf_count_t j = 0; j < kNoise; ++j) {
            double sum = 0.0;
            for (int k = -kHalf; k <= kHalf; ++k)
                if (j - k >= 0 && j - k < kNoise)
                    sum += taps[size_t(k + kHalf)] * white[size_t(j - k)];
            in.samples[size_t(start + j)] = sum;
        }
        write(path(inName(rate)), in);
        return start;
    }
    static std::string inName(int rate) { return "in" + std::to_string(rate) + ".wav"; }

    /// Renders every rate at every oversampling setting, with the
    /// linear-phase filters and, when asked, the half-band ones (`extra`
    /// added to every command line), and measures OUT's lag against IN.
    std::vector<Measured> measure(const std::vector<int>& rates, bool halfBandToo,
                                  const std::vector<std::string>& extra = {}) {
        fs::create_directories(root / "halfband");
        storeText(root / "halfband" / "Brumtal" / "Audio Plug-Ins" / "Morvelance" / "lp-oversampling-enable", "0");
        std::vector<std::vector<std::string>> runs;
        std::vector<std::map<std::string, std::string>> environments;
        std::vector<Case> cases;
        for (const int rate : rates) {
            const sf_count_t start = writeIn(rate);
            for (const char* o : kOversampling)
                for (const bool halfBand : {false, true}) {
                    if (halfBand && !halfBandToo)
                        continue;
                    const std::string out = "out" + std::to_string(rate) + o + (halfBand ? "h" : "l") + ".wav";
                    runs.push_back({inName(rate), out, "--set", std::string("Oversmp=") + o});
                    runs.back().insert(runs.back().end(), extra.begin(), extra.end());
                    environments.push_back(halfBand ? std::map<std::string, std::string>{{"BRM_USER_DATA_DIR", (root / "halfband").string()}}
                                                    : std::map<std::string, std::string>{});
                    cases.push_back({rate, o, halfBand, start, out});
                }
        }
        const std::vector<Result> results = runAll(runs, {}, environments, 8);
        std::vector<Measured> measured;
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            Measured m{c, results[i], 0.0};
            if (results[i].status == 0) {
                const Audio in = read(path(inName(c.rate)));
                const Audio out = read(path(c.out));
                EXPECT_EQ(out.info.frames, in.info.frames) << c.out;
                if (out.info.frames == in.info.frames)
                    m.lag = peakLag(in, out, c.start, c.start + kNoise, kMaxLag);
            }
            measured.push_back(m);
        }
        return measured;
    }
};

testing::Message describe(const RenderLatencyTest::Measured& m) {
    return testing::Message() << m.c.rate << " Hz, " << m.c.oversampling << ", "
                              << (m.c.halfBand ? "half-band" : "linear-phase") << " filters: OUT " << m.lag
                              << " samples late; " << m.result.output;
}

TEST_F(RenderLatencyTest, OversamplingChainReportsTheDelayItAdds) {
    // Inside the latency table (44.1 and 96 kHz: 502 reported whatever the
    // oversampling) and above it (400 kHz: 0, 386, 463 and 502).
    const std::vector<int> rates = longRun() ? std::vector<int>(std::begin(kAllRates), std::end(kAllRates))
                                             : std::vector<int>{44100, 96000, 400000};
    const std::vector<Measured> measured = measure(rates, false);
    double at1x = 0.0;
    for (const Measured& m : measured) {
        SCOPED_TRACE(describe(m));
        ASSERT_EQ(m.result.status, 0);
        if (std::string(m.c.oversampling) == "1x") {
            at1x = m.lag;
            continue;
        }
        EXPECT_LT(std::fabs(m.lag - at1x), 0.5) << "1x: OUT " << at1x << " samples late";
    }
}

TEST_F(RenderLatencyTest, BypassedOutLinesUpWithInAtEveryRateAndOversampling) {
    // Bypassed, the path is the oversampling chain alone: its reported
    // latency is its delay, with either filters.
    const std::vector<int> rates = longRun() ? std::vector<int>(std::begin(kAllRates), std::end(kAllRates))
                                             : std::vector<int>{44100, 96000, 400000};
    for (const Measured& m : measure(rates, true, {"--set", "Bypass=On"})) {
        SCOPED_TRACE(describe(m));
        ASSERT_EQ(m.result.status, 0);
        EXPECT_LT(std::fabs(m.lag), 0.5);
    }
}

TEST_F(RenderLatencyTest, DISABLED_OutLinesUpWithInAtEveryRateAndOversampling) {
    const std::vector<Measured> measured = measure(std::vector<int>(std::begin(kAllRates), std::end(kAllRates)), true);
    for (const Measured& m : measured) {
        SCOPED_TRACE(describe(m));
        ASSERT_EQ(m.result.status, 0);
        EXPECT_EQ(std::lround(m.lag), 0);
    }
}

} // namespace
} // namespace brm::vsthost
