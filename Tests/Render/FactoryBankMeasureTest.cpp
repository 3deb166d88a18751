// The factory bank rendered through the built plug-in (loaded through its
// VST 2.4 entry) on the measurement tool's material, at 48 and at 44.1 kHz:
// every program keeps steady tones from 40 Hz to 10 kHz clean (THD+N at most
// -40 dB; -34 dB up to 250 Hz for "Overcompression"), keeps material that
// peaks at -1 dBFS (loops, mixes, a dense master, dialogue, a click) at or
// below -0.5 dBFS true peak, brings loud material out within 1.5 LU of
// "Default" (0.5 LU for the program that promises matched loudness, 3 LU
// for "Overcompression"); the tonal programs tilt the spectrum the way their
// names say on loops, mixes and a master, "Default" is nearly transparent,
// and the dynamics programs change the crest factor the way theirs say.
// THD+N, true peak and loudness are computed here from the rendered samples
// by code of this test (a DFT bin, a separate interpolator, the published
// K-weighting coefficients for 48 kHz), and the tool's readings are checked
// against them and against generated signals with textbook figures, so a
// fault in the meter cannot hide a fault in the bank. The true peaks at
// 96 kHz are read by morvelance-measure --rate 96000 --peaks-only.
#include "ProgramMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace brm::measure {
namespace factory_bank_measure_test {
namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

// --- Reference readings, independent of the tool's ------------------------------

/// Integrated loudness after ITU-R BS.1770-4 with the standard's published
/// K-weighting coefficients for 48 kHz, LUFS.
double referenceLoudness(const Stereo& s) {
    static_assert(kRate == 48000, "the published coefficients are for 48 kHz");
    struct Stage {
        double b[3], a[3];
    };
    const Stage stages[2] = {
        {{1.53512485958697, -2.69169618940638, 1.19839281085285}, {1.0, -1.69065929318241, 0.73248077421585}},
        {{1.0, -2.0, 1.0}, {1.0, -1.99004745483398, 0.99007225036621}}};
    std::vector<double> power(s.frames());
    for (const auto* ch : {&s.left, &s.right}) {
        std::vector<double> x = *ch;
        for (const Stage& st : stages) {
            std::vector<double> y(x.size());
            for (size_t n = 0; n < x.size(); ++n) {
                y[n] = st.b[0] * x[n];
                if (n >= 1)
                    y[n] += st.b[1] * x[n - 1] - st.a[1] * y[n - 1];
                if (n >= 2)
                    y[n] += st.b[2] * x[n - 2] - st.a[2] * y[n - 2];
            }
            x = y;
        }
        for (size_t n = 0; n < x.size(); ++n)
            power[n] += x[n] * x[n];
    }
    const size_t block = 19200, step = 4800; // 400 ms, 75 % overlap
    std::vector<double> blocks;
    for (size_t start = 0; start + block <= power.size(); start += step) {
        long double sum = 0;
        for (size_t n = start; n < start + block; ++n)
            sum += power[n];
        blocks.push_back(double(sum / block));
    }
    auto level = [](double z) { return -0.691 + 10.0 * std::log10(z); };
    double gate = -70.0;
    for (int pass = 0; pass < 2; ++pass) {
        long double sum = 0;
        size_t count = 0;
        for (double z : blocks)
            if (level(z) > gate) {
                sum += z;
                ++count;
            }
        if (count == 0)
            return std::nan("");
        const double mean = double(sum / count);
        if (pass == 1)
            return level(mean);
        gate = level(mean) - 10.0;
    }
    return std::nan("");
}

/// THD+N of a tone of `hz` (a multiple of 5 Hz) over the last 0.2 s, dB:
/// the tone's DFT bin against the power of everything else but DC
/// (Parseval).
double referenceThdN(const std::vector<double>& x, double hz = 1000.0, int rate = kRate) {
    const size_t n = size_t(rate) / 5, from = x.size() - n;
    const long double periods = std::round(hz / 5.0);
    long double mean = 0;
    for (size_t i = from; i < x.size(); ++i)
        mean += x[i];
    mean /= n;
    long double total = 0, re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
        const long double v = x[from + i] - mean;
        total += v * v;
        const long double phase = 2.0L * kPi * periods * (long double)i / (long double)n;
        re += v * std::cos(phase);
        im -= v * std::sin(phase);
    }
    const long double tone = 2.0L * (re * re + im * im) / n; // both the positive and the negative bin
    return 10.0 * std::log10(double((total - tone) / tone));
}

/// True peak, dBFS: every sample and three points between each pair near
/// the loud samples (either within 2 dB of the sample peak, which holds the
/// true peak of this material: the tool's interpolator reads every point and
/// the tests hold the two readings together), interpolated 4x by a
/// Hann-windowed sinc of 64 taps each side.
double referenceTruePeak(const Stereo& s) {
    double peak = 0;
    for (const auto* ch : {&s.left, &s.right}) {
        const std::vector<double>& x = *ch;
        const long n = long(x.size());
        double samplePeak = 0;
        for (double v : x)
            samplePeak = std::max(samplePeak, std::fabs(v));
        peak = std::max(peak, samplePeak);
        for (long i = 0; i + 1 < n; ++i) {
            if (std::max(std::fabs(x[size_t(i)]), std::fabs(x[size_t(i + 1)])) < 0.8 * samplePeak)
                continue;
            for (int q = 1; q < 4; ++q) {
                const double t = double(i) + q / 4.0;
                double sum = 0;
                for (long k = i - 63; k <= i + 64; ++k) {
                    if (k < 0 || k >= n)
                        continue;
                    const double d = t - double(k);
                    sum += x[size_t(k)] * std::sin(kPi * d) / (kPi * d) * (0.5 + 0.5 * std::cos(kPi * d / 64.5));
                }
                peak = std::max(peak, std::fabs(sum));
            }
        }
    }
    return 20.0 * std::log10(peak);
}

/// Level change of the mid signal in the octave about `centre`, dB, over
/// all but the first 0.25 s: the power passed by two cascaded one-octave
/// band-pass biquads (the textbook constant-peak design, 0 dB at the
/// centre), output against input. Filters rather than the tool's Welch
/// spectrum, so that a fault in either reading shows as a disagreement.
double referenceOctaveChange(const Stereo& in, const Stereo& out, double centre) {
    const double w0 = 2.0 * kPi * centre / in.rate, sn = std::sin(w0);
    const double alpha = sn * std::sinh(std::log(2.0) / 2.0 * w0 / sn);
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0, a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
    auto power = [&](const Stereo& s) {
        double x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
        long double sum = 0;
        const size_t from = size_t(s.rate) / 4;
        for (size_t n = 0; n < s.frames(); ++n) {
            double v = 0.5 * (s.left[n] + s.right[n]);
            for (int k = 0; k < 2; ++k) {
                const double y = b0 * v - b0 * x2[k] - a1 * y1[k] - a2 * y2[k];
                x2[k] = x1[k];
                x1[k] = v;
                y2[k] = y1[k];
                y1[k] = y;
                v = y;
            }
            if (n >= from)
                sum += (long double)v * v;
        }
        return double(sum);
    };
    return 10.0 * std::log10(power(out) / power(in));
}

/// The bank measured at one rate, once for every test that reads it.
struct FactoryBankMeasureTestBank {
    bool ok = false;
    std::string error;
    std::vector<ProgramFigures> figures;
};

class FactoryBankMeasureTest : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        // The plug-in reads stored settings (a stored default program among
        // them) from the user's folders: empty ones here.
        char pattern[] = "/tmp/brm-bank-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = new fs::path(pattern);
        fs::create_directories(*root / "user");
        fs::create_directories(*root / "common");
        ::setenv("BRM_USER_DATA_DIR", (*root / "user").c_str(), 1);
        ::setenv("BRM_COMMON_DATA_DIR", (*root / "common").c_str(), 1);
        ::unsetenv("DISPLAY");
        banks = new std::map<int, FactoryBankMeasureTestBank>;
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(*root, ignored);
        delete root;
        delete banks;
    }
    void SetUp() override {
        auto [it, fresh] = banks->try_emplace(GetParam());
        if (fresh) {
            MeasureOptions options;
            options.rate = GetParam();
            options.keepOutputs = true;
            options.threads = 2;
            it->second.ok = measureBank(BRM_PLUGIN_PATH, it->second.figures, it->second.error, options);
        }
        ASSERT_TRUE(it->second.ok) << it->second.error;
        figures = &it->second.figures;
    }

    const ProgramFigures& program(const std::string& name) const {
        for (const auto& f : *figures)
            if (f.name == name)
                return f;
        ADD_FAILURE() << "no program " << name;
        static ProgramFigures none;
        return none;
    }
    static const Stereo& output(const ProgramFigures& f, Material m) { return f.outputs.at(size_t(m)); }
    static size_t octave(double centre) {
        for (size_t o = 0; o < kOctaves.size(); ++o)
            if (kOctaves[o] == centre)
                return o;
        ADD_FAILURE() << "no octave at " << centre;
        return 0;
    }

    static fs::path* root;
    static std::map<int, FactoryBankMeasureTestBank>* banks;
    const std::vector<ProgramFigures>* figures = nullptr;
};
fs::path* FactoryBankMeasureTest::root = nullptr;
std::map<int, FactoryBankMeasureTestBank>* FactoryBankMeasureTest::banks = nullptr;

// The meter on signals whose figures are known from textbook formulas.
TEST(ProgramMeasureReadingTest, ReadsKnownSignals) {
    const size_t n = kRate;
    // A full-scale sine at fs/4 sampled at 45 degrees: every sample is
    // 0.7071 of the peak, the true peak is 1 (0 dBFS), the RMS -3.01 dBFS.
    // The interpolator may read up to 0.2 dB high near fs/4, never low by
    // more than that.
    Stereo quarter{std::vector<double>(n), std::vector<double>(n)};
    for (size_t i = 0; i < n; ++i)
        quarter.left[i] = quarter.right[i] = std::sin(kPi / 2.0 * double(i) + kPi / 4.0);
    EXPECT_NEAR(samplePeakDb(quarter), -3.0103, 1e-3);
    EXPECT_NEAR(truePeakDb(quarter), 0.0, 0.2);
    EXPECT_NEAR(rmsDb(quarter), -3.0103, 1e-3);
    // A sine at 1 kHz lands in the 1 kHz octave only (the window leaks
    // less than 60 dB into the neighbours); mid-only, so no side at all.
    Stereo tone{std::vector<double>(n), std::vector<double>(n)};
    for (size_t i = 0; i < n; ++i)
        tone.left[i] = tone.right[i] = 0.5 * std::sin(2.0 * kPi * 1000.0 * double(i) / kRate);
    const auto levels = octaveLevelsDb(tone);
    for (size_t o = 0; o < kOctaves.size(); ++o) {
        if (kOctaves[o] != 1000.0) {
            EXPECT_LT(levels[o], levels[5] - 60.0) << kOctaves[o];
        }
    }
    // Side at half the mid: -6.02 dB.
    Stereo wide{std::vector<double>(n), std::vector<double>(n)};
    for (size_t i = 0; i < n; ++i) {
        const double m = std::sin(0.01 * double(i)), s = 0.5 * std::sin(0.013 * double(i));
        wide.left[i] = m + s;
        wide.right[i] = m - s;
    }
    EXPECT_NEAR(sideMidDb(wide), -6.02, 0.05);
    // The stepped tone's steps, read from its own samples.
    const Stereo steps = makeMaterial(Material::ToneSteps);
    const StaticCurve flat = staticCurve(steps, steps);
    for (double g : flat.gainDb)
        EXPECT_NEAR(g, 0.0, 1e-9);
    EXPECT_TRUE(std::isnan(flat.kneeDb));
    // A hard 4:1 curve above -30 dBFS, applied sample by sample to the
    // envelope: the knee and both ratios come back.
    Stereo squashed = steps;
    for (size_t i = 0; i < steps.frames(); ++i) {
        const double level = kToneFirstDb + kToneStepDb * double(i * kToneSteps / steps.frames());
        const double gainDb = level > -30.0 ? -(level + 30.0) * 0.75 : 0.0;
        squashed.left[i] *= std::pow(10.0, gainDb / 20.0);
        squashed.right[i] = squashed.left[i];
    }
    const StaticCurve four = staticCurve(steps, squashed);
    EXPECT_NEAR(four.kneeDb, -28.0, 1e-9);
    EXPECT_NEAR(four.ratioAbove, 4.0, 1e-6);
    EXPECT_NEAR(four.ratioBelow, 1.0, 1e-6);
}

// Loudness, THD+N and true peak against the standard's reference figures and
// against this test's own readings.
TEST(ProgramMeasureReadingTest, LoudnessThdAndTruePeakAgreeWithReferences) {
    // A 1 kHz sine at 0 dBFS in one channel reads -3.01 LUFS (BS.1770's
    // calibration; the K-weighting adds about 0.7 dB at 1 kHz, which the
    // -0.691 offset takes back).
    const size_t n = kRate * 2;
    Stereo sine{std::vector<double>(n), std::vector<double>(n)};
    for (size_t i = 0; i < n; ++i)
        sine.left[i] = std::sin(2.0 * kPi * 1000.0 * double(i) / kRate);
    EXPECT_NEAR(loudnessLufs(sine), -3.01, 0.05);
    EXPECT_NEAR(referenceLoudness(sine), -3.01, 0.05);
    // Below the absolute gate nothing is measured.
    for (double& v : sine.left)
        v *= 1e-4;
    EXPECT_TRUE(std::isnan(loudnessLufs(sine)));
    for (Material m : {Material::Drums, Material::PinkQuiet, Material::BassMix}) {
        const Stereo s = makeMaterial(m);
        EXPECT_NEAR(loudnessLufs(s), referenceLoudness(s), 0.02) << materialName(m);
        EXPECT_NEAR(truePeakDb(s), referenceTruePeak(s), 0.05) << materialName(m);
        if (m != Material::PinkQuiet) {
            EXPECT_NEAR(referenceTruePeak(s), -1.0, 0.05) << materialName(m);
        }
    }
    EXPECT_NEAR(referenceTruePeak(makeMaterial(Material::Click)), -1.0, 1e-9);
    // A tone with 1 % third harmonic and 0.1 % noise-like fifth: THD+N is
    // 10 log10(0.01^2 + 0.001^2) = -39.96 dB.
    Stereo tone = makeMaterial(Material::ToneLoud);
    const double a = std::pow(10.0, kToneLoudDb / 20.0);
    for (size_t i = 0; i < tone.frames(); ++i) {
        const double t = double(i) / kRate;
        tone.left[i] = tone.right[i] = a * (std::sin(2 * kPi * 1000 * t) + 0.01 * std::sin(2 * kPi * 3000 * t + 1.0) +
                                            0.001 * std::sin(2 * kPi * 5000 * t + 2.0)) +
                                       0.003;
    }
    const double expected = 10.0 * std::log10(1e-4 + 1e-6);
    EXPECT_NEAR(toneThdDb(tone, 1000.0), expected, 0.01);
    EXPECT_NEAR(referenceThdN(tone.left), expected, 0.01);
}

// The readings at every rate the bank is measured at, on signals whose
// figures follow from textbook formulas.
TEST(ProgramMeasureReadingTest, ReadsKnownSignalsAtEveryRate) {
    for (int rate : {44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        // A 1 kHz sine at -23 dBFS peak in both channels: the mean square of
        // each is 0.5 * 10^(-23/10), the two add to 10^(-23/10), and the
        // K-weighting's +0.69 dB at 1 kHz cancels the -0.691 offset:
        // -23.0 LUFS.
        const Stereo sine = makeTone(1000.0, -23.0, rate);
        EXPECT_NEAR(loudnessLufs(sine), -23.0, 0.05);
        // 40 Hz and 10 kHz tones with a known added harmonic (2 % second,
        // 0.5 % third): THD+N 10 log10(0.02^2 + 0.005^2) = -33.71 dB.
        for (double hz : {40.0, 10000.0}) {
            Stereo tone = makeTone(hz, -6.0, rate);
            const double a = std::pow(10.0, -6.0 / 20.0);
            for (size_t i = 0; i < tone.frames(); ++i) {
                const double t = double(i) / rate;
                tone.left[i] += a * (0.02 * std::sin(2 * kPi * 2 * hz * t + 0.3) +
                                     (3 * hz < rate / 2 ? 0.005 * std::sin(2 * kPi * 3 * hz * t + 1.1) : 0.0));
                tone.right[i] = tone.left[i];
            }
            const double expected = 10.0 * std::log10(0.02 * 0.02 + (3 * hz < rate / 2 ? 0.005 * 0.005 : 0.0));
            EXPECT_NEAR(toneThdDb(tone, hz), expected, 0.02) << hz;
            EXPECT_NEAR(referenceThdN(tone.left, hz, rate), expected, 0.02) << hz;
        }
        if (rate > 48000)
            continue; // the bank's true peaks at 96 kHz are read from the same generators
        // The new material peaks at -1 dBFS at every rate, by this test's own
        // interpolator; the dense master is the pop mix with its crest factor
        // brought down to about 9 dB and its loudness up.
        const Stereo pop = makeMaterial(Material::PopMix, rate), dense = makeMaterial(Material::DenseMaster, rate);
        for (const Stereo* s : {&pop, &dense})
            EXPECT_EQ(s->rate, rate);
        EXPECT_NEAR(referenceTruePeak(pop), -1.0, 0.05);
        EXPECT_NEAR(referenceTruePeak(dense), -1.0, 0.05);
        EXPECT_NEAR(referenceTruePeak(makeMaterial(Material::Dialogue, rate)), -1.0, 0.05);
        EXPECT_GE(truePeakDb(pop) - rmsDb(pop), 11.0);
        EXPECT_NEAR(truePeakDb(dense) - rmsDb(dense), 9.0, 1.0);
        EXPECT_GE(loudnessLufs(dense) - loudnessLufs(pop), 2.5);
    }
    // The K-weighting designed for 44.1 kHz against the standard's published
    // 48 kHz coefficients: the same tone reads the same loudness at both
    // rates, from the high-pass's slope to the shelf.
    for (double hz : {40.0, 100.0, 1000.0, 2500.0, 10000.0}) {
        const double at48 = referenceLoudness(makeTone(hz, -10.0, 48000));
        EXPECT_NEAR(loudnessLufs(makeTone(hz, -10.0, 44100)), at48, 0.05) << hz;
        EXPECT_NEAR(loudnessLufs(makeTone(hz, -10.0, 48000)), at48, 0.02) << hz;
    }
}

TEST_P(FactoryBankMeasureTest, TheBankHasItsThirteenPrograms) {
    ASSERT_EQ(figures->size(), 13u);
    EXPECT_EQ(figures->front().name, "Default");
    EXPECT_EQ(figures->back().name, "Flatter Bass");
}

// Every material that peaks at -1 dBFS true peak: the loops, the mixes, the
// dense master, the dialogue and the click.
TEST_P(FactoryBankMeasureTest, NoProgramTakesMaterialPeakingAtMinusOneDbfsAboveMinusHalfADecibel) {
    for (const auto& f : *figures)
        for (Material m : kMaterials) {
            if (f.reading(m).peakIn > -1.0 + 1e-6)
                continue;
            const double peak = referenceTruePeak(output(f, m));
            EXPECT_LE(peak, -0.5) << f.name << ", " << materialName(m);
            // The two interpolators differ a little in the top octave.
            EXPECT_NEAR(f.reading(m).peakOut, peak, 0.25) << f.name << ", " << materialName(m);
        }
}

// Steady tones from 40 Hz to 10 kHz at -20 and -6 dBFS: THD+N at most -40 dB;
// "Overcompression", which squashes on purpose, at most -34 dB up to 250 Hz.
// The tool's reading of the 1 kHz tones is checked against this test's DFT.
TEST_P(FactoryBankMeasureTest, EveryProgramKeepsSteadyTonesClean) {
    for (const auto& f : *figures) {
        for (size_t l = 0; l < kToneDb.size(); ++l)
            for (size_t t = 0; t < kToneHz.size(); ++t) {
                const double limit = f.name == "Overcompression" && kToneHz[t] <= 250.0 ? -34.0 : -40.0;
                EXPECT_LE(f.thdTones[l][t], limit)
                    << f.name << ", " << kToneHz[t] << " Hz at " << kToneDb[l] << " dBFS";
            }
        for (auto [m, tool] : {std::pair{Material::ToneQuiet, f.thdQuiet}, {Material::ToneLoud, f.thdLoud}}) {
            const Stereo& out = output(f, m);
            const double thd =
                std::max(referenceThdN(out.left, 1000.0, GetParam()), referenceThdN(out.right, 1000.0, GetParam()));
            EXPECT_LE(thd, -40.0) << f.name << ", " << materialName(m);
            EXPECT_NEAR(tool, thd, 0.5) << f.name << ", " << materialName(m);
        }
    }
}

// Quiet pink noise keeps its loudness within 1.5 LU, but for
// "Overcompression", whose make-up gain lifts what it does not squash, and
// "Spectral Expander", whose output trim (which keeps its expanded peaks
// down) lowers what it does not expand; the drum loop's change lies within
// 1.5 LU of "Default"'s, but for "Overcompression", which squashes it.
TEST_P(FactoryBankMeasureTest, EveryProgramKeepsTheLoudnessOfQuietMaterialAndOfTheLoop) {
    const ProgramFigures& reference = program("Default");
    for (const auto& f : *figures)
        for (Material m : {Material::PinkQuiet, Material::Drums}) {
            const double change = f.reading(m).loudnessChange();
            if (m == Material::PinkQuiet && f.name != "Overcompression" && f.name != "Spectral Expander") {
                EXPECT_LE(std::fabs(change), 1.5) << f.name << ", " << materialName(m);
            }
            if (m == Material::Drums && f.name != "Overcompression") {
                EXPECT_LE(std::fabs(change - reference.reading(m).loudnessChange()), 1.5) << f.name;
            }
            if (GetParam() == 48000) {
                const double reference = referenceLoudness(output(f, m)) - referenceLoudness(makeMaterial(m));
                EXPECT_NEAR(change, reference, 0.05) << f.name << ", " << materialName(m);
            }
        }
}

// On loud material (the pop mix, the dense master, the dialogue) the
// programs' levels can be compared: each program's loudness change lies
// within 1.5 LU of "Default"'s, "Open Highs", which promises matched
// loudness, within 0.5 LU, and "Overcompression" within 3 LU after its
// make-up gain.
TEST_P(FactoryBankMeasureTest, LoudMaterialComesOutAtComparableLevels) {
    const ProgramFigures& reference = program("Default");
    for (const auto& f : *figures)
        for (Material m : kLoudMaterials) {
            const double limit = f.name == "Open Highs" ? 0.5 : f.name == "Overcompression" ? 3.0 : 1.5;
            EXPECT_LE(std::fabs(f.reading(m).loudnessChange() - reference.reading(m).loudnessChange()), limit)
                << f.name << ", " << materialName(m);
        }
}

// Each tonal program's octaves, lifted or lowered by at least 1 dB, on the
// materials where its description promises it. "Deeper" and "Clubbing"
// hold the bass's peaks, so where the bass carries the material's peaks
// (the mixes) the lift is the lowest octaves', and on the dense master,
// whose bass reaches the top of the range, there is none (their
// descriptions say so). "Clubbing" adds sparkle, 8 and 16 kHz, on every
// material but the bare drum loop, whose top octaves are a snare's burst of
// noise, caught with the clicks. "Open Highs" is a tilt: its top octaves
// come up by themselves on pink noise, the mixes and the master, and on the
// drum loop against the lows (the test below).
TEST_P(FactoryBankMeasureTest, TonalProgramsTiltTheOctavesTheirNamesSay) {
    using Octaves = std::vector<double>;
    struct Case {
        const char* program;
        double sign; // +1 lifted, -1 lowered
        Octaves pink, drums, bassMix, pop, dense;
    };
    const Case cases[] = {
        {"Deeper", +1, {31.25, 62.5, 125, 250}, {31.25, 62.5}, {31.25, 62.5}, {31.25}, {}},
        {"Clubbing", +1, {31.25, 62.5}, {31.25, 62.5}, {31.25}, {31.25}, {}},
        {"Clubbing", +1, {8000, 16000}, {}, {8000, 16000}, {8000, 16000}, {8000, 16000}},
        {"Open Highs", +1, {8000, 16000}, {}, {8000, 16000}, {8000, 16000}, {8000, 16000}},
        {"Lightness", -1, {125, 250}, {125, 250}, {125, 250}, {125, 250}, {125, 250}},
    };
    for (const Case& c : cases) {
        const ProgramFigures& f = program(c.program);
        const std::tuple<const char*, const std::array<double, kOctaves.size()>*, const Octaves*> materials[] = {
            {"pink -20 dBFS", &f.octaveQuiet, &c.pink}, {"pink -6 dBFS", &f.octaveLoud, &c.pink},
            {"drum loop", &f.octaveDrums, &c.drums},    {"bass-heavy mix", &f.octaveBass, &c.bassMix},
            {"pop mix", &f.octavePop, &c.pop},          {"dense master", &f.octaveDense, &c.dense}};
        for (const auto& [name, changes, octaves] : materials)
            for (double centre : *octaves)
                EXPECT_GE(c.sign * (*changes)[octave(centre)], 1.0) << c.program << " at " << centre << " Hz, " << name;
    }
}

// The 8 and 16 kHz octaves against the mean of the 62.5 to 250 Hz octaves:
// brighter by at least 2.5 dB on pink noise, the mixes and the master, and
// by at least 0.75 dB on the drum loop, whose top octaves are the snare's
// burst of noise, caught with the clicks.
TEST_P(FactoryBankMeasureTest, OpenHighsTiltsTheTopOctavesAboveTheLowsOnEveryMaterial) {
    const ProgramFigures& f = program("Open Highs");
    const std::pair<const char*, const std::array<double, kOctaves.size()>*> materials[] = {
        {"pink -20 dBFS", &f.octaveQuiet}, {"pink -6 dBFS", &f.octaveLoud}, {"drum loop", &f.octaveDrums},
        {"bass-heavy mix", &f.octaveBass}, {"pop mix", &f.octavePop},       {"dense master", &f.octaveDense}};
    for (const auto& [name, changes] : materials) {
        const double lows = ((*changes)[octave(62.5)] + (*changes)[octave(125)] + (*changes)[octave(250)]) / 3.0;
        for (double centre : {8000.0, 16000.0})
            EXPECT_GE((*changes)[octave(centre)] - lows, changes == &f.octaveDrums ? 0.75 : 2.5)
                << centre << " Hz, " << name;
    }
}

// The promises on the loud material read by this test's own octave filters
// and loudness meter: "Clubbing"'s sparkle (8 and 16 kHz up by 1 dB or more)
// on the pop mix and the dense master, and "Open Highs"'s tilt (8 and
// 16 kHz at least 2.5 dB above the mean of the 62.5 to 250 Hz octaves) on
// the mixes and the dense master at matched loudness: within 0.5 LU of
// "Default"'s change on the pop mix, the dense master and the dialogue
// (the published K-weighting is for 48 kHz, so the loudness there only).
TEST_P(FactoryBankMeasureTest, SparkleAndTiltHoldOnLoudMaterialByIndependentReadings) {
    struct Case {
        const char* program;
        Material material;
        bool againstLows; // the top octaves against the lows, else by themselves
        double atLeast;
    };
    const Case cases[] = {
        {"Clubbing", Material::PopMix, false, 1.0},   {"Clubbing", Material::DenseMaster, false, 1.0},
        {"Open Highs", Material::PopMix, true, 2.5},  {"Open Highs", Material::DenseMaster, true, 2.5},
        {"Open Highs", Material::BassMix, true, 2.5},
    };
    for (const Case& c : cases) {
        const ProgramFigures& f = program(c.program);
        const Stereo in = makeMaterial(c.material, GetParam());
        const Stereo& out = output(f, c.material);
        double lows = 0;
        if (c.againstLows) {
            for (double centre : {62.5, 125.0, 250.0})
                lows += referenceOctaveChange(in, out, centre) / 3.0;
        }
        for (double centre : {8000.0, 16000.0})
            EXPECT_GE(referenceOctaveChange(in, out, centre) - lows, c.atLeast)
                << c.program << " at " << centre << " Hz, " << materialName(c.material);
    }
    if (GetParam() != 48000)
        return;
    const ProgramFigures& reference = program("Default");
    const ProgramFigures& open = program("Open Highs");
    for (Material m : kLoudMaterials) {
        const double defaultOut = referenceLoudness(output(reference, m));
        EXPECT_LE(std::fabs(referenceLoudness(output(open, m)) - defaultOut), 0.5) << materialName(m);
    }
}

// The 40 to 120 Hz band of the mid signal.
TEST_P(FactoryBankMeasureTest, ClubbingLiftsTheBassOfTheLoopAndOfTheMix) {
    const ProgramFigures& f = program("Clubbing");
    EXPECT_GE(f.bassDrums, 1.0);
    EXPECT_GE(f.bassMix, 1.0);
}

// Within 1 dB on the mixes and the master; within 1.5 dB on the drum loop,
// whose top octave is hats held down by the long release.
TEST_P(FactoryBankMeasureTest, MoreSpaceKeepsTheMidSignalAbove2kHz) {
    const ProgramFigures& f = program("More Space");
    const std::pair<const char*, const std::array<double, kOctaves.size()>*> materials[] = {
        {"drum loop", &f.octaveDrums},
        {"bass-heavy mix", &f.octaveBass},
        {"pop mix", &f.octavePop},
        {"dense master", &f.octaveDense}};
    for (const auto& [name, changes] : materials)
        for (double centre : {2000.0, 4000.0, 8000.0, 16000.0})
            EXPECT_LE(std::fabs((*changes)[octave(centre)]), changes == &f.octaveDrums ? 1.5 : 1.0)
                << centre << " Hz, " << name;
}

TEST_P(FactoryBankMeasureTest, DefaultLeavesQuietPinkNoiseWithinOneDecibelInEveryOctave) {
    const ProgramFigures& f = program("Default");
    for (size_t o = 0; o < kOctaves.size(); ++o)
        EXPECT_LT(std::fabs(f.octaveQuiet[o]), 1.0) << kOctaves[o] << " Hz";
}

TEST_P(FactoryBankMeasureTest, SpatialProgramsWidenTheUpperOctaves) {
    // Side over mid, per octave, so that a change of tone does not read as
    // a change of width.
    for (const char* name : {"More Space", "Depth"}) {
        const ProgramFigures& f = program(name);
        for (const auto* changes : {&f.sideMidWide, &f.sideMidBass})
            for (double centre : {4000.0, 8000.0, 16000.0})
                EXPECT_GE((*changes)[octave(centre)], 1.0)
                    << name << " at " << centre << " Hz, "
                    << (changes == &f.sideMidWide ? "wide drum loop" : "bass-heavy mix");
    }
}

TEST_P(FactoryBankMeasureTest, DynamicsProgramsBendTheStaticCurveTheWayTheirNamesSay) {
    // Input change over output change in the 12 dB above the measured knee
    // of the 1 kHz curve: above 1 compresses, below 1 expands.
    struct Case {
        const char* program;
        double atLeast, atMost;
    };
    // "Overcompression" reads about 4.5:1: its curve tends to the fixed
    // gain 1/12 far above the threshold. "Spectral Expander" expands by 2 dB
    // at most, which bends the 12 dB above its knee to about 0.9:1.
    const Case cases[] = {
        {"Overcompression", 3.0, 100.0},
        {"Smooth Peak Control", 1.5, 100.0},
        {"Tape Compression", 1.25, 100.0},
        {"Spectral Expander", 0.0, 0.95},
    };
    for (const Case& c : cases) {
        const StaticCurve& curve = program(c.program).curve;
        EXPECT_FALSE(std::isnan(curve.kneeDb)) << c.program;
        EXPECT_GE(curve.ratioAbove, c.atLeast) << c.program;
        EXPECT_LE(curve.ratioAbove, c.atMost) << c.program;
    }
    // The strongest compression is the one named for it.
    for (const auto& f : *figures)
        if (f.name != "Overcompression" && !std::isnan(f.curve.ratioAbove)) {
            EXPECT_LT(f.curve.ratioAbove, program("Overcompression").curve.ratioAbove) << f.name;
        }
}

// Crest factors after the first 0.25 s (a first hit from silence passes at
// the resting gain): the compressors lower the pop mix's, the peak
// catchers the loops' as well, "Overcompression" the pop mix's by several
// decibels, and the expander raises the loops' (whole, from their first
// kick) and the pop mix's.
TEST_P(FactoryBankMeasureTest, CompressionLowersTheCrestAndExpansionRaisesIt) {
    auto change = [](const Reading& r) { return r.crestSettledOut - r.crestSettledIn; };
    for (const char* name : {"Tape Compression", "Mastering Compression", "Smooth Peak Control"}) {
        EXPECT_LT(change(program(name).reading(Material::PopMix)), 0.0) << name;
    }
    for (Material m : {Material::Drums, Material::WideDrums})
        for (const char* name : {"Tape Compression", "Smooth Peak Control"}) {
            EXPECT_LT(change(program(name).reading(m)), 0.0) << name << ", " << materialName(m);
        }
    EXPECT_LE(change(program("Overcompression").reading(Material::PopMix)), -3.0);
    // The expander over the whole loops, whose kick comes first, and the
    // settled pop mix.
    const ProgramFigures& expander = program("Spectral Expander");
    for (Material m : {Material::Drums, Material::WideDrums}) {
        EXPECT_GT(expander.reading(m).crestOut() - expander.reading(m).crestIn(), 0.5) << materialName(m);
    }
    EXPECT_GT(change(expander.reading(Material::PopMix)), 0.5);
}

// "Overcompression" squashes a mix clearly: its low band clamps the kick's
// hits to about the level of the bass line and lets go between them, which
// takes 5 dB or more off the pop mix's settled crest factor (12.1 dB in)
// while the steady tones stay within their limits (the test above).
TEST_P(FactoryBankMeasureTest, OvercompressionLowersThePopMixsCrestByFiveDecibels) {
    const Reading& r = program("Overcompression").reading(Material::PopMix);
    EXPECT_LE(r.crestSettledOut - r.crestSettledIn, -5.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, FactoryBankMeasureTest, ::testing::Values(48000, 44100),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

} // namespace
} // namespace factory_bank_measure_test
} // namespace brm::measure
