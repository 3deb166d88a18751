// The latency the plug-in reports against the delay measured on its output,
// at the rates a host can set and every oversampling setting, with the
// linear-phase and the half-band oversampling filters. The render tool
// compensates the reported latency, so the cross-correlation of OUT with IN
// (noise band-limited to 20 kHz, as audio material is; 0.45 of the rate
// below 44.1 kHz) peaks at the part of the delay that is not reported: the
// reported latency is the measured delay rounded to the nearest sample when
// that peak lies within half a sample of 0.
//
// The peak is found on the correlation at whole lags, interpolated between
// them with a windowed sinc (the correlation of band-limited signals is
// band-limited), to a thousandth of a sample. The plug-in computes the
// delay it rounds from its filters' responses; where the delay lies within
// kRoundingSlack of a half sample, that computation and this measurement
// may round to different sides, so the bound is 0.5 + kRoundingSlack.
//
// CI runs three rates (one inside the latency table, one where its band
// stage delays by about one sample, one above the table); the `long` run
// (BRM_RENDER_LATENCY_LONG set) runs all 18. BRM_RENDER_LATENCY_TABLE set
// prints every case's measured delay (the README's table).
#include "RenderToolFixture.h"

#include <random>

namespace brm::vsthost {
namespace render_latency_test {
namespace {

const int kAllRates[] = {8000,  11025,  16000,  22050,  32000,  44100,  48000,  64000,  88200,
                         96000, 176400, 192000, 352800, 384000, 400000, 500000, 705600, 768000};
const char* const kOversampling[] = {"1x", "2x", "4x", "8x"};
// Silence long enough for an oversampling chain to settle and fade in
// (about twice its latency and 15 ms), then 2,048 frames of noise.
constexpr int kNoise = 8192;
constexpr int kMaxLag = 64;
constexpr double kRoundingSlack = 0.05;

bool longRun() { return std::getenv("BRM_RENDER_LATENCY_LONG") != nullptr; }

/// The lag of OUT against IN where their cross-correlation peaks: the
/// correlation at whole lags, its peak refined on a grid of a thousandth of
/// a sample by windowed-sinc interpolation of those values.
double peakLag(const Audio& in, const Audio& out, sf_count_t from, sf_count_t to, int maxLag) {
    std::vector<long double> score;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        long double sum = 0.0L;
        for (sf_count_t j = from; j < to; ++j)
            sum += (long double)in.at(j, 0) * out.at(j + lag, 0);
        score.push_back(sum);
    }
    const int best = int(std::max_element(score.begin(), score.end()) - score.begin());
    constexpr int kTaps = 48;
    auto at = [&](double x) {
        long double sum = 0.0L;
        for (int k = std::max(0, int(std::floor(x)) - kTaps);
             k <= std::min(int(score.size()) - 1, int(std::floor(x)) + kTaps); ++k) {
            const double d = x - k;
            const double sinc = std::fabs(d) < 1e-12 ? 1.0 : std::sin(M_PI * d) / (M_PI * d);
            const double window = std::fabs(d) >= kTaps + 1 ? 0.0 : 0.5 + 0.5 * std::cos(M_PI * d / (kTaps + 1));
            sum += score[size_t(k)] * (long double)(sinc * window);
        }
        return sum;
    };
    double where = best;
    long double top = score[size_t(best)];
    for (int step = -1000; step <= 1000; ++step) {
        const double x = best + step / 1000.0;
        if (x < 0 || x > double(score.size() - 1))
            continue;
        const long double v = at(x);
        if (v > top) {
            top = v;
            where = x;
        }
    }
    return where - maxLag;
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
    /// (0.45 of the rate below 44.1 kHz) by a linear-phase windowed sinc
    /// whose transition is about 300 Hz wide, then room for the lags.
    /// Returns where the noise starts.
    sf_count_t writeIn(int rate, double amplitude) {
        const sf_count_t start = sf_count_t(rate) / 20 + 4096;
        Audio in;
        in.info.channels = 1;
        in.info.samplerate = rate;
        in.info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        in.samples.assign(size_t(start + kNoise + 2 * kMaxLag), 0.0);
        std::mt19937 noise{uint32_t(rate)};
        std::uniform_real_distribution<double> level(-amplitude, amplitude);
        std::vector<double> white(static_cast<size_t>(kNoise));
        for (double& v : white)
            v = level(noise);
        const double cut = std::min(20000.0, 0.45 * rate) / rate;
        const int kHalf = std::max(96, rate / 100);
        std::vector<double> taps(2 * kHalf + 1);
        for (int k = -kHalf; k <= kHalf; ++k) {
            const double w =
                0.42 + 0.5 * std::cos(M_PI * k / (kHalf + 1)) + 0.08 * std::cos(2 * M_PI * k / (kHalf + 1));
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
    /// added to every command line; the noise uniform within ±`amplitude`
    /// before the band limit), and measures OUT's lag against IN.
    std::vector<Measured> measure(const std::vector<int>& rates, bool halfBandToo,
                                  const std::vector<std::string>& extra = {}, double amplitude = 0.05) {
        fs::create_directories(root / "halfband");
        storeText(root / "halfband" / "Brumtal" / "Audio Plug-Ins" / "Morvelance" / "lp-oversampling-enable", "0");
        std::vector<std::vector<std::string>> runs;
        std::vector<std::map<std::string, std::string>> environments;
        std::vector<Case> cases;
        for (const int rate : rates) {
            const sf_count_t start = writeIn(rate, amplitude);
            for (const char* o : kOversampling)
                for (const bool halfBand : {false, true}) {
                    if (halfBand && !halfBandToo)
                        continue;
                    const std::string out = "out" + std::to_string(rate) + o + (halfBand ? "h" : "l") + ".wav";
                    runs.push_back({inName(rate), out, "--set", std::string("Oversmp=") + o});
                    runs.back().insert(runs.back().end(), extra.begin(), extra.end());
                    environments.push_back(halfBand ? std::map<std::string, std::string>{{"BRM_USER_DATA_DIR",
                                                                                          (root / "halfband").string()}}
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

std::vector<int> ratesToRun(std::vector<int> ci) {
    return longRun() ? std::vector<int>(std::begin(kAllRates), std::end(kAllRates)) : ci;
}

void printTable(const std::vector<RenderLatencyTest::Measured>& measured) {
    if (std::getenv("BRM_RENDER_LATENCY_TABLE") == nullptr)
        return;
    for (const RenderLatencyTest::Measured& m : measured)
        std::printf("%7d %s %s %+.3f %s\n", m.c.rate, m.c.oversampling, m.c.halfBand ? "h" : "l", m.lag,
                    m.result.output.substr(0, m.result.output.find('\n')).c_str());
}

TEST_F(RenderLatencyTest, OutLinesUpWithInAtEveryRateAndOversampling) {
    // 96 kHz: inside the latency table, the band stage's delay rounding to
    // 0 or 1 with the oversampling; 352.8 kHz: about 2 samples; 500 kHz:
    // above the table, where the latency is the chain's own and the band
    // stage's about 3 samples.
    const std::vector<Measured> measured = measure(ratesToRun({96000, 352800, 500000}), true);
    printTable(measured);
    for (const Measured& m : measured) {
        SCOPED_TRACE(describe(m));
        ASSERT_EQ(m.result.status, 0);
        EXPECT_LE(std::fabs(m.lag), 0.5 + kRoundingSlack);
    }
}

TEST_F(RenderLatencyTest, AnotherBandLayoutLinesUpToo) {
    // "Mastering Compression" splits into four bands with their own output
    // gains, which delay about half as much as "Default"'s: at 384 kHz one
    // sample instead of two. The noise stays below the program's -12 dB
    // threshold: the delay counted is the filters' with the compressors at
    // rest (a fast compressor at work moves the correlation's peak by up to
    // 0.2 samples more).
    const std::vector<Measured> measured = measure(ratesToRun({384000}), true, {"--preset", "Mastering Compression"});
    printTable(measured);
    for (const Measured& m : measured) {
        SCOPED_TRACE(describe(m));
        ASSERT_EQ(m.result.status, 0);
        EXPECT_LE(std::fabs(m.lag), 0.5 + kRoundingSlack);
    }
}

TEST_F(RenderLatencyTest, BypassedOutLinesUpWithInAtEveryRateAndOversampling) {
    // Bypassed, the path is the oversampling chain alone: the band stage's
    // delay is not counted, the half-band filters' is.
    const std::vector<Measured> measured = measure(ratesToRun({44100, 96000, 400000}), true, {"--set", "Bypass=On"});
    printTable(measured);
    for (const Measured& m : measured) {
        SCOPED_TRACE(describe(m));
        ASSERT_EQ(m.result.status, 0);
        EXPECT_LE(std::fabs(m.lag), 0.5 + kRoundingSlack);
    }
}

} // namespace
} // namespace render_latency_test
} // namespace brm::vsthost
