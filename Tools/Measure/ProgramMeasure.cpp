#include "ProgramMeasure.h"

#include "VstHost/VstHost.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>

namespace brm::measure {
namespace {

namespace vst = brm::platform::vst;
using brm::vsthost::HostConfig;
using brm::vsthost::PlanarBuffers;
using brm::vsthost::VstInstance;
using brm::vsthost::VstLibrary;

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kBlock = 512;
constexpr double kTempo = 120.0;
/// Two beats at 120 BPM: a kick, then a snare.
constexpr double kDrumSeconds = 1.0;
constexpr double kPinkSeconds = 1.0;
/// Four beats.
constexpr double kBassMixSeconds = 2.0;
/// Frames of each tone step; the level is read over its second half, when
/// attack and release have settled.
constexpr size_t kStepFrames = size_t(kRate * 4 / 100);
/// The pink noise's octaves are read after this much, once the gain
/// computers have settled.
constexpr size_t kPinkSettleFrames = size_t(kRate / 4);
constexpr size_t kFftSize = 8192;
/// Silence rendered after a program change, so that no crossfade from the
/// previous program reaches the material.
constexpr size_t kSettleFrames = size_t(kRate / 5);

/// A small deterministic noise source (xorshift32), uniform in [-1, 1).
class Noise {
public:
    explicit Noise(uint32_t seed) : m_state(seed ? seed : 1u) {}
    double next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return double(m_state) / 2147483648.0 - 1.0;
    }

private:
    uint32_t m_state;
};

/// White noise filtered to -3 dB per octave (a sum of first-order
/// sections, flat within a fraction of a decibel over the audio band).
class Pink {
public:
    explicit Pink(uint32_t seed) : m_noise(seed) {}
    double next() {
        const double w = m_noise.next();
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        const double out = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
        return out;
    }

private:
    Noise m_noise;
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
};

/// Scales both channels so that the true peak is `db` dBFS.
void normaliseTruePeak(Stereo& s, double db) {
    const double gain = std::pow(10.0, (db - truePeakDb(s)) / 20.0);
    for (auto* ch : {&s.left, &s.right})
        for (double& v : *ch)
            v *= gain;
}

/// Drums at 120 BPM: kicks on 1 and 3, snares on 2 and 4, hats
/// on the eighths. `wide` pans the snare and the hats and gives each
/// channel its own noise, so the loop has a side signal.
Stereo drums(bool wide) {
    const size_t frames = size_t(kRate * kDrumSeconds);
    Stereo s{std::vector<double>(frames), std::vector<double>(frames)};
    Noise noiseL(0x2545F491u), noiseR(0x9E3779B9u);
    const double beat = kRate * 60.0 / kTempo;
    for (size_t i = 0; i < frames; ++i) {
        const double inBeat = std::fmod(double(i), beat) / kRate;
        const int beatIndex = int(double(i) / beat) % 4;
        const double half = std::fmod(double(i), beat / 2.0) / kRate;
        const double nl = noiseL.next();
        const double nr = wide ? noiseR.next() : nl;
        double centre = 0, left = 0, right = 0;
        if (beatIndex % 2 == 0) // kick: a tone falling from 150 Hz to 50 Hz
            centre += 0.9 * std::exp(-inBeat * 18.0) *
                      std::sin(2.0 * kPi * (50.0 * inBeat + 100.0 / 30.0 * (1.0 - std::exp(-inBeat * 30.0))));
        else { // snare: a tone and noise
            const double env = std::exp(-inBeat * 25.0);
            centre += env * 0.3 * std::sin(2.0 * kPi * 190.0 * inBeat);
            left += env * 0.5 * nl * (wide ? 1.1 : 1.0);
            right += env * 0.5 * nr * (wide ? 0.8 : 1.0);
        }
        const double hat = 0.12 * std::exp(-half * 90.0);
        left += hat * nl * (wide ? 0.6 : 1.0);
        right += hat * nr * (wide ? 1.3 : 1.0);
        s.left[i] = centre + left;
        s.right[i] = centre + right;
    }
    normaliseTruePeak(s, -1.0);
    return s;
}

Stereo pink(double peakDb) {
    const size_t frames = size_t(kRate * kPinkSeconds);
    Stereo s{std::vector<double>(frames), std::vector<double>(frames)};
    Pink p(0x1234567u);
    for (size_t i = 0; i < frames; ++i)
        s.left[i] = s.right[i] = p.next();
    normaliseTruePeak(s, peakDb);
    return s;
}

/// A bass-heavy mix at 120 BPM: a bass line of sawtooth-like notes under a
/// kick on every beat, with quieter chords and hats panned to the sides.
Stereo bassMix() {
    const size_t frames = size_t(kRate * kBassMixSeconds);
    Stereo s{std::vector<double>(frames), std::vector<double>(frames)};
    Noise noiseL(0x68E31DA4u), noiseR(0xB5297A4Du);
    const double beat = kRate * 60.0 / kTempo;
    const double notes[4] = {55.0, 55.0, 73.42, 49.0};
    const double chord[3] = {220.0, 261.63, 329.63};
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double inBeat = std::fmod(double(i), beat) / kRate;
        const int beatIndex = int(double(i) / beat) % 4;
        const double half = std::fmod(double(i), beat / 2.0) / kRate;
        const double f = notes[beatIndex];
        double bass = 0;
        for (int h = 1; h <= 6; ++h)
            bass += std::sin(2.0 * kPi * f * h * inBeat) / h;
        bass *= 0.45 * std::min(1.0, inBeat / 0.005) * std::exp(-inBeat * 1.5);
        const double kick = 0.8 * std::exp(-inBeat * 18.0) *
                            std::sin(2.0 * kPi * (50.0 * inBeat + 100.0 / 30.0 * (1.0 - std::exp(-inBeat * 30.0))));
        const double hat = 0.06 * std::exp(-half * 90.0);
        double left = 0, right = 0;
        for (int n = 0; n < 3; ++n) {
            const double v = 0.05 * std::sin(2.0 * kPi * chord[n] * t);
            left += v * (n == 1 ? 0.3 : 1.0);
            right += v * (n == 0 ? 0.3 : 1.0);
        }
        s.left[i] = bass + kick + left + hat * noiseL.next();
        s.right[i] = bass + kick + right + hat * noiseR.next();
    }
    normaliseTruePeak(s, -1.0);
    return s;
}

Stereo toneSteady(double peakDb) {
    Stereo s{std::vector<double>(kToneFrames), std::vector<double>(kToneFrames)};
    for (size_t i = 0; i < kToneFrames; ++i)
        s.left[i] = s.right[i] = std::pow(10.0, peakDb / 20.0) * std::sin(2.0 * kPi * 1000.0 * double(i) / kRate);
    return s;
}

/// One sample at -1 dBFS on both channels, 0.1 s into 0.3 s of silence.
Stereo click() {
    const size_t frames = size_t(kRate) * 3 / 10;
    Stereo s{std::vector<double>(frames), std::vector<double>(frames)};
    s.left[frames / 3] = s.right[frames / 3] = std::pow(10.0, -1.0 / 20.0);
    return s;
}

Stereo toneSteps() {
    const size_t frames = kStepFrames * kToneSteps;
    Stereo s{std::vector<double>(frames), std::vector<double>(frames)};
    for (size_t i = 0; i < frames; ++i) {
        const double db = kToneFirstDb + kToneStepDb * double(i / kStepFrames);
        s.left[i] = s.right[i] = std::pow(10.0, db / 20.0) * std::sin(2.0 * kPi * 1000.0 * double(i) / kRate);
    }
    return s;
}

// --- Analysis ------------------------------------------------------------------

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * kPi / double(len);
        for (size_t i = 0; i < n; i += len)
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> w(std::cos(angle * double(k)), std::sin(angle * double(k)));
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

double channelTruePeak(const std::vector<double>& x) {
    // Windowed-sinc interpolation at the three quarter-sample positions
    // between every pair of samples (48 samples each side, Blackman window:
    // flat to within a few hundredths of a decibel up to about 21 kHz at
    // 48 kHz, so that noise near the top of the band is read in full).
    constexpr int kHalf = 48;
    static const auto taps = [] {
        std::array<std::array<double, 2 * kHalf>, 3> t{};
        for (int p = 1; p <= 3; ++p)
            for (int k = -kHalf + 1; k <= kHalf; ++k) {
                const double d = double(k) - p / 4.0; // distance from the sample k to the point
                const double sinc = std::sin(kPi * d) / (kPi * d);
                const double u = (d + kHalf) / (2.0 * kHalf);
                const double w = 0.42 - 0.5 * std::cos(2 * kPi * u) + 0.08 * std::cos(4 * kPi * u);
                t[size_t(p - 1)][size_t(k + kHalf - 1)] = sinc * w;
            }
        return t;
    }();
    double peak = 0;
    const long n = long(x.size());
    for (long i = 0; i < n; ++i) {
        peak = std::max(peak, std::fabs(x[size_t(i)]));
        for (int p = 0; p < 3; ++p) {
            double sum = 0;
            for (int k = -kHalf + 1; k <= kHalf; ++k) {
                const long j = i + k;
                if (j >= 0 && j < n)
                    sum += x[size_t(j)] * taps[size_t(p)][size_t(k + kHalf - 1)];
            }
            peak = std::max(peak, std::fabs(sum));
        }
    }
    return peak;
}

/// A biquad in direct form I.
struct Biquad {
    double b0, b1, b2, a1, a2;
    void run(std::vector<double>& x) const {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    }
};

/// The two K-weighting stages of ITU-R BS.1770 for the rate: the high shelf
/// (+4 dB above about 1.7 kHz) and the high-pass (about 38 Hz), each the
/// bilinear transform of its analogue prototype with the frequency prewarped.
std::array<Biquad, 2> kWeighting(double rate) {
    const double shelfHz = 1681.974450955533, shelfDb = 3.999843853973347, shelfQ = 0.7071752369554196;
    const double highPassHz = 38.13547087602444, highPassQ = 0.5003270373238773;
    double k = std::tan(kPi * shelfHz / rate);
    const double vh = std::pow(10.0, shelfDb / 20.0), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / shelfQ + k * k;
    const Biquad shelf{(vh + vb * k / shelfQ + k * k) / a0, 2.0 * (k * k - vh) / a0,
                       (vh - vb * k / shelfQ + k * k) / a0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / shelfQ + k * k) / a0};
    k = std::tan(kPi * highPassHz / rate);
    a0 = 1.0 + k / highPassQ + k * k;
    const Biquad highPass{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / highPassQ + k * k) / a0};
    return {shelf, highPass};
}

/// The power spectrum of the mid or side signal: Welch average of
/// Hann-windowed frames of kFftSize, bins 0 to kFftSize / 2.
std::vector<long double> powerSpectrum(const Stereo& s, Component c) {
    std::vector<long double> power(kFftSize / 2 + 1);
    std::vector<std::complex<double>> frame(kFftSize);
    const double sign = c == Component::Mid ? 1.0 : -1.0;
    for (size_t start = 0; start + kFftSize <= s.frames(); start += kFftSize / 2) {
        for (size_t i = 0; i < kFftSize; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(kFftSize));
            frame[i] = w * 0.5 * (s.left[start + i] + sign * s.right[start + i]);
        }
        fft(frame);
        for (size_t k = 0; k <= kFftSize / 2; ++k)
            power[k] += std::norm(frame[k]);
    }
    return power;
}

double bandDb(const std::vector<long double>& power, double lowHz, double highHz) {
    long double sum = 0;
    for (size_t k = 1; k < kFftSize / 2; ++k) {
        const double f = double(k) * kRate / double(kFftSize);
        if (f >= lowHz && f < highHz)
            sum += power[k];
    }
    return 10.0 * std::log10(double(sum) + 1e-300);
}

/// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = double(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// --- Rendering -----------------------------------------------------------------

std::string programName(VstInstance& instance, int32_t index) {
    char text[256] = {};
    instance.dispatch(vst::effGetProgramNameIndexed, index, -1, text);
    text[sizeof text - 1] = 0;
    return text;
}

/// Renders `in` from a fresh start of the processing; the output lines up
/// with the input (the latency's frames are dropped).
Stereo render(VstInstance& instance, const Stereo& in) {
    vst::AEffect* e = instance.effect();
    instance.resume();
    const size_t latency = size_t(std::max(0, e->initialDelay));
    PlanarBuffers<float> input(e->numInputs, kBlock), output(e->numOutputs, kBlock);
    Stereo out{std::vector<double>(in.frames()), std::vector<double>(in.frames())};
    const size_t total = in.frames() + latency;
    for (size_t pos = 0; pos < total; pos += kBlock) {
        const int32_t count = int32_t(std::min<size_t>(kBlock, total - pos));
        for (int32_t c = 0; c < e->numInputs; ++c)
            for (int32_t j = 0; j < count; ++j) {
                const size_t at = pos + size_t(j);
                const std::vector<double>& src = c == 0 ? in.left : in.right;
                input.data[size_t(c)][size_t(j)] = (c < 2 && at < in.frames()) ? float(src[at]) : 0.0f;
            }
        instance.process(input.get(), output.get(), count);
        for (int32_t j = 0; j < count; ++j) {
            const size_t at = pos + size_t(j);
            if (at < latency)
                continue;
            out.left[at - latency] = output.data[0][size_t(j)];
            out.right[at - latency] = output.data[std::min<size_t>(1, output.data.size() - 1)][size_t(j)];
        }
    }
    instance.suspend();
    return out;
}

void renderSilence(VstInstance& instance, size_t frames) {
    Stereo silence{std::vector<double>(frames), std::vector<double>(frames)};
    render(instance, silence);
}

Stereo slice(const Stereo& s, size_t from) {
    return Stereo{std::vector<double>(s.left.begin() + long(from), s.left.end()),
                  std::vector<double>(s.right.begin() + long(from), s.right.end())};
}

/// The materials and what is read from them before processing.
struct Inputs {
    std::array<Stereo, kMaterials.size()> materials;
    std::array<double, kMaterials.size()> peak{}, rms{}, loudness{};
    std::array<std::array<double, kOctaves.size()>, kMaterials.size()> octaves{}, sideOctaves{};
    std::array<double, kMaterials.size()> bass{};
    double sideMid = 0;
};

/// Side over mid per octave, dB.
std::array<double, kOctaves.size()> sideMidOctaves(const Stereo& s) {
    const auto mid = octaveLevelsDb(s, Component::Mid), side = octaveLevelsDb(s, Component::Side);
    std::array<double, kOctaves.size()> r{};
    for (size_t o = 0; o < kOctaves.size(); ++o)
        r[o] = side[o] - mid[o];
    return r;
}

Inputs readInputs() {
    Inputs in;
    for (size_t m = 0; m < kMaterials.size(); ++m) {
        in.materials[m] = makeMaterial(kMaterials[m]);
        in.peak[m] = truePeakDb(in.materials[m]);
        in.rms[m] = rmsDb(in.materials[m]);
        in.loudness[m] = loudnessLufs(in.materials[m]);
        if (in.materials[m].frames() > kPinkSettleFrames + kFftSize) {
            const Stereo settled = slice(in.materials[m], kPinkSettleFrames);
            in.octaves[m] = octaveLevelsDb(settled);
            in.sideOctaves[m] = sideMidOctaves(settled);
            in.bass[m] = bandLevelDb(settled, kBassLowHz, kBassHighHz);
        }
    }
    in.sideMid = sideMidDb(in.materials[size_t(Material::WideDrums)]);
    return in;
}

ProgramFigures measureProgram(VstInstance& instance, const std::string& name, const Inputs& inputs, bool keepOutputs) {
    const auto& materials = inputs.materials;
    ProgramFigures f;
    f.name = name;
    std::array<Stereo, kMaterials.size()> outs;
    for (size_t m = 0; m < kMaterials.size(); ++m) {
        outs[m] = render(instance, materials[m]);
        f.readings[m].peakIn = inputs.peak[m];
        f.readings[m].peakOut = truePeakDb(outs[m]);
        f.readings[m].rmsIn = inputs.rms[m];
        f.readings[m].rmsOut = rmsDb(outs[m]);
        f.readings[m].loudIn = inputs.loudness[m];
        f.readings[m].loudOut = loudnessLufs(outs[m]);
    }
    const size_t tone = size_t(Material::ToneSteps);
    f.curve = staticCurve(materials[tone], outs[tone]);
    for (auto [material, target] : {std::pair{Material::PinkQuiet, &f.octaveQuiet},
                                    {Material::PinkLoud, &f.octaveLoud},
                                    {Material::Drums, &f.octaveDrums},
                                    {Material::BassMix, &f.octaveBass}}) {
        const size_t m = size_t(material);
        const auto& in = inputs.octaves[m];
        const auto out = octaveLevelsDb(slice(outs[m], kPinkSettleFrames));
        for (size_t o = 0; o < kOctaves.size(); ++o)
            (*target)[o] = out[o] - in[o];
    }
    for (auto [material, target] : {std::pair{Material::Drums, &f.bassDrums}, {Material::BassMix, &f.bassMix}}) {
        const size_t m = size_t(material);
        *target = bandLevelDb(slice(outs[m], kPinkSettleFrames), kBassLowHz, kBassHighHz) - inputs.bass[m];
    }
    for (auto [material, target] :
         {std::pair{Material::WideDrums, &f.sideMidWide}, {Material::BassMix, &f.sideMidBass}}) {
        const size_t m = size_t(material);
        const auto& in = inputs.sideOctaves[m];
        const auto out = sideMidOctaves(slice(outs[m], kPinkSettleFrames));
        for (size_t o = 0; o < kOctaves.size(); ++o)
            (*target)[o] = in[o] < -40.0 ? kNaN : out[o] - in[o];
    }
    const size_t wide = size_t(Material::WideDrums);
    f.sideMidChangeDb = sideMidDb(outs[wide]) - inputs.sideMid;
    f.thdQuiet = thdNoiseDb(outs[size_t(Material::ToneQuiet)], 1000.0, kToneFrames - kToneReadFrames, kToneFrames);
    f.thdLoud = thdNoiseDb(outs[size_t(Material::ToneLoud)], 1000.0, kToneFrames - kToneReadFrames, kToneFrames);
    if (keepOutputs)
        f.outputs.assign(std::make_move_iterator(outs.begin()), std::make_move_iterator(outs.end()));
    return f;
}

} // namespace

const char* materialName(Material m) {
    switch (m) {
    case Material::Drums:
        return "drum loop";
    case Material::PinkQuiet:
        return "pink noise -20 dBFS";
    case Material::PinkLoud:
        return "pink noise -6 dBFS";
    case Material::ToneSteps:
        return "1 kHz steps";
    case Material::WideDrums:
        return "wide drum loop";
    case Material::BassMix:
        return "bass-heavy mix";
    case Material::ToneQuiet:
        return "1 kHz -20 dBFS";
    case Material::ToneLoud:
        return "1 kHz -6 dBFS";
    case Material::Click:
        return "click";
    }
    return "?";
}

Stereo makeMaterial(Material m) {
    switch (m) {
    case Material::Drums:
        return drums(false);
    case Material::PinkQuiet:
        return pink(-20.0);
    case Material::PinkLoud:
        return pink(-6.0);
    case Material::ToneSteps:
        return toneSteps();
    case Material::WideDrums:
        return drums(true);
    case Material::BassMix:
        return bassMix();
    case Material::ToneQuiet:
        return toneSteady(kToneQuietDb);
    case Material::ToneLoud:
        return toneSteady(kToneLoudDb);
    case Material::Click:
        return click();
    }
    return {};
}

double toDb(double linear) { return linear > 0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity(); }

double samplePeakDb(const Stereo& s) {
    double peak = 0;
    for (const auto* ch : {&s.left, &s.right})
        for (double v : *ch)
            peak = std::max(peak, std::fabs(v));
    return toDb(peak);
}

double truePeakDb(const Stereo& s) { return toDb(std::max(channelTruePeak(s.left), channelTruePeak(s.right))); }

double rmsDb(const Stereo& s, size_t from, size_t to) {
    to = std::min(to, s.frames());
    long double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += (long double)s.left[i] * s.left[i] + (long double)s.right[i] * s.right[i];
    const size_t n = to > from ? 2 * (to - from) : 0;
    return n ? toDb(std::sqrt(double(sum / (long double)n))) : toDb(0);
}

std::array<double, kOctaves.size()> octaveLevelsDb(const Stereo& s, Component c) {
    const auto power = powerSpectrum(s, c);
    std::array<double, kOctaves.size()> db{};
    for (size_t o = 0; o < kOctaves.size(); ++o)
        db[o] = bandDb(power, kOctaves[o] / std::sqrt(2.0), kOctaves[o] * std::sqrt(2.0));
    return db;
}

double bandLevelDb(const Stereo& s, double lowHz, double highHz) {
    return bandDb(powerSpectrum(s, Component::Mid), lowHz, highHz);
}

double loudnessLufs(const Stereo& s) {
    const size_t block = size_t(kRate) * 4 / 10, hop = block / 4;
    if (s.frames() < block)
        return kNaN;
    const auto stages = kWeighting(kRate);
    std::vector<double> left = s.left, right = s.right;
    for (const Biquad& b : stages) {
        b.run(left);
        b.run(right);
    }
    // Mean square of each block, both channels summed (weight 1 each).
    std::vector<double> z;
    for (size_t start = 0; start + block <= s.frames(); start += hop) {
        long double sum = 0;
        for (size_t i = start; i < start + block; ++i)
            sum += (long double)left[i] * left[i] + (long double)right[i] * right[i];
        z.push_back(double(sum / (long double)block));
    }
    auto lufs = [](double meanSquare) { return -0.691 + 10.0 * std::log10(meanSquare); };
    auto gatedMean = [&](double gate) {
        long double sum = 0;
        size_t n = 0;
        for (double v : z)
            if (v > 0 && lufs(v) > gate) {
                sum += v;
                ++n;
            }
        return n ? double(sum / (long double)n) : 0.0;
    };
    const double absolute = gatedMean(-70.0);
    if (absolute <= 0)
        return kNaN;
    const double relative = gatedMean(lufs(absolute) - 10.0);
    return relative > 0 ? lufs(relative) : kNaN;
}

double thdNoiseDb(const Stereo& s, double hz, size_t from, size_t to) {
    to = std::min(to, s.frames());
    double worst = -std::numeric_limits<double>::infinity();
    for (const auto* ch : {&s.left, &s.right}) {
        // Normal equations of x ~ a sin + b cos + c.
        long double m[3][4] = {};
        for (size_t i = from; i < to; ++i) {
            const double phase = 2.0 * kPi * hz * double(i) / kRate;
            const long double basis[3] = {std::sin(phase), std::cos(phase), 1.0};
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 3; ++c)
                    m[r][c] += basis[r] * basis[c];
                m[r][3] += basis[r] * (*ch)[i];
            }
        }
        for (int p = 0; p < 3; ++p) // Gauss-Jordan; the matrix is well conditioned
            for (int r = 0; r < 3; ++r)
                if (r != p) {
                    const long double f = m[r][p] / m[p][p];
                    for (int c = 0; c < 4; ++c)
                        m[r][c] -= f * m[p][c];
                }
        const long double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], dc = m[2][3] / m[2][2];
        long double residual = 0, tone = 0;
        for (size_t i = from; i < to; ++i) {
            const double phase = 2.0 * kPi * hz * double(i) / kRate;
            const long double fit = a * std::sin(phase) + b * std::cos(phase);
            const long double r = (*ch)[i] - fit - dc;
            residual += r * r;
            tone += fit * fit;
        }
        if (tone > 0)
            worst = std::max(worst, 10.0 * std::log10(double(residual / tone) + 1e-300));
    }
    return worst;
}

double sideMidDb(const Stereo& s) {
    long double mid = 0, side = 0;
    for (size_t i = 0; i < s.frames(); ++i) {
        const double m = 0.5 * (s.left[i] + s.right[i]), d = 0.5 * (s.left[i] - s.right[i]);
        mid += (long double)m * m;
        side += (long double)d * d;
    }
    return 10.0 * std::log10(double(side / mid));
}

StaticCurve staticCurve(const Stereo& in, const Stereo& out) {
    StaticCurve c;
    std::array<double, kToneSteps> levelIn{};
    for (int i = 0; i < kToneSteps; ++i) {
        const size_t from = size_t(i) * kStepFrames + kStepFrames / 2, to = size_t(i + 1) * kStepFrames;
        levelIn[size_t(i)] = rmsDb(in, from, to);
        c.gainDb[size_t(i)] = rmsDb(out, from, to) - levelIn[size_t(i)];
    }
    c.kneeDb = c.ratioAbove = c.ratioBelow = kNaN;
    int knee = -1;
    for (int i = 1; i < kToneSteps && knee < 0; ++i)
        if (std::fabs(c.gainDb[size_t(i)] - c.gainDb[0]) >= 1.0)
            knee = i;
    if (knee < 0)
        return c;
    c.kneeDb = kToneFirstDb + kToneStepDb * knee;
    auto ratioOver = [&](int first, int last) {
        std::vector<double> x, y;
        for (int i = std::max(0, first); i <= std::min(kToneSteps - 1, last); ++i) {
            x.push_back(levelIn[size_t(i)]);
            y.push_back(levelIn[size_t(i)] + c.gainDb[size_t(i)]);
        }
        return x.size() >= 2 ? 1.0 / slope(x, y) : kNaN;
    };
    const int span = int(12.0 / kToneStepDb);
    c.ratioAbove = ratioOver(knee, knee + span);
    c.ratioBelow = ratioOver(knee - span, knee - 1);
    return c;
}

bool measureBank(const std::string& pluginPath, std::vector<ProgramFigures>& figures, std::string& error,
                 const std::string& only, bool keepOutputs) {
    VstLibrary library;
    if (!library.open(pluginPath)) {
        error = "cannot load " + pluginPath + ": " + library.error();
        return false;
    }
    HostConfig config;
    config.processLevel = vst::kVstProcessLevelOffline;
    config.time = vst::VstTimeInfo{};
    config.time.sampleRate = kRate;
    config.time.tempo = kTempo;
    config.time.flags = vst::kVstTransportPlaying | vst::kVstTempoValid;
    auto instance = VstInstance::create(library, config);
    if (!instance) {
        error = pluginPath + " made no instance";
        return false;
    }
    vst::AEffect* e = instance->effect();
    if (e->numInputs < 2 || e->numOutputs < 2) {
        error = "the plug-in is not stereo";
        return false;
    }
    instance->dispatch(vst::effOpen);
    instance->setSampleRate(float(kRate));
    instance->setBlockSize(kBlock);
    instance->setProcessPrecision(0);

    const Inputs inputs = readInputs();
    figures.clear();
    for (int32_t p = 0; p < e->numPrograms; ++p) {
        const std::string name = programName(*instance, p);
        if (!only.empty() && name != only)
            continue;
        instance->dispatch(vst::effSetProgram, 0, p);
        renderSilence(*instance, kSettleFrames);
        figures.push_back(measureProgram(*instance, name, inputs, keepOutputs));
    }
    if (figures.empty()) {
        error = only.empty() ? "the plug-in has no programs" : "no program is named \"" + only + "\"";
        return false;
    }
    return true;
}

std::string formatFigures(const std::vector<ProgramFigures>& figures) {
    std::string text;
    char line[512];
    auto add = [&](const char* format, auto... args) {
        std::snprintf(line, sizeof line, format, args...);
        text += line;
    };
    auto cell = [](double v) {
        char s[32];
        if (std::isnan(v))
            std::snprintf(s, sizeof s, "%7s", "-");
        else
            std::snprintf(s, sizeof s, "%7.1f", v);
        return std::string(s);
    };
    auto octaveHeader = [&] {
        add("  %-22s", "");
        for (double c : kOctaves)
            add(c < 1000 ? "%6.0f" : "%5.0fk", c < 1000 ? c : c / 1000);
        add("\n");
    };
    auto octaveRows = [&](auto member) {
        for (const auto& f : figures) {
            add("  %-22s", f.name.c_str());
            for (double v : f.*member)
                add("%s", cell(v).substr(1).c_str());
            add("\n");
        }
    };
    for (Material m : kMaterials) {
        add("%s: true peak, RMS, crest factor and integrated loudness in -> out (dB, LUFS)\n", materialName(m));
        for (const auto& f : figures) {
            const Reading& r = f.reading(m);
            add("  %-22s peak %6.1f -> %6.1f  RMS %6.1f -> %6.1f  crest %5.1f -> %5.1f  loudness %s -> %s (%s)\n",
                f.name.c_str(), r.peakIn, r.peakOut, r.rmsIn, r.rmsOut, r.crestIn(), r.crestOut(),
                cell(r.loudIn).c_str(), cell(r.loudOut).c_str(), cell(r.loudnessChange()).c_str());
        }
    }
    add("1 kHz steady tone: THD+N at -20 and -6 dBFS (dB)\n");
    for (const auto& f : figures)
        add("  %-22s %s %s\n", f.name.c_str(), cell(f.thdQuiet).c_str(), cell(f.thdLoud).c_str());
    add("1 kHz static curve: knee (dBFS), ratio over the 12 dB above and below it (in:out)\n");
    for (const auto& f : figures)
        add("  %-22s knee %s  above %s  below %s\n", f.name.c_str(), cell(f.curve.kneeDb).c_str(),
            cell(f.curve.ratioAbove).c_str(), cell(f.curve.ratioBelow).c_str());
    const std::pair<const char*, std::array<double, kOctaves.size()> ProgramFigures::*> octaveTables[] = {
        {"pink noise -20 dBFS: level change of the mid signal per octave (dB)", &ProgramFigures::octaveQuiet},
        {"pink noise -6 dBFS: level change of the mid signal per octave (dB)", &ProgramFigures::octaveLoud},
        {"drum loop: level change of the mid signal per octave (dB)", &ProgramFigures::octaveDrums},
        {"bass-heavy mix: level change of the mid signal per octave (dB)", &ProgramFigures::octaveBass},
        {"wide drum loop: change of side over mid per octave (dB)", &ProgramFigures::sideMidWide},
        {"bass-heavy mix: change of side over mid per octave (dB)", &ProgramFigures::sideMidBass},
    };
    for (const auto& [title, member] : octaveTables) {
        add("%s\n", title);
        octaveHeader();
        octaveRows(member);
    }
    add("40-120 Hz of the mid signal: level change on the drum loop and the bass-heavy mix (dB)\n");
    for (const auto& f : figures)
        add("  %-22s %s %s\n", f.name.c_str(), cell(f.bassDrums).c_str(), cell(f.bassMix).c_str());
    add("wide drum loop: change of the broadband side/mid ratio (dB)\n");
    for (const auto& f : figures)
        add("  %-22s %6.1f\n", f.name.c_str(), f.sideMidChangeDb);
    return text;
}

} // namespace brm::measure
