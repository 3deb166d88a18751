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
    // between every pair of samples (16 samples each side, Blackman window).
    constexpr int kHalf = 16;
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
    std::array<double, kMaterials.size()> peak{}, rms{};
    std::array<std::array<double, kOctaves.size()>, kMaterials.size()> octaves{};
    double sideMid = 0;
};

Inputs readInputs() {
    Inputs in;
    for (size_t m = 0; m < kMaterials.size(); ++m) {
        in.materials[m] = makeMaterial(kMaterials[m]);
        in.peak[m] = truePeakDb(in.materials[m]);
        in.rms[m] = rmsDb(in.materials[m]);
        in.octaves[m] = octaveLevelsDb(slice(in.materials[m], kPinkSettleFrames));
    }
    in.sideMid = sideMidDb(in.materials[size_t(Material::WideDrums)]);
    return in;
}

ProgramFigures measureProgram(VstInstance& instance, const std::string& name, const Inputs& inputs) {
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
    }
    const size_t tone = size_t(Material::ToneSteps);
    f.curve = staticCurve(materials[tone], outs[tone]);
    for (auto [material, target] : {std::pair{Material::PinkQuiet, &f.octaveQuiet}, {Material::PinkLoud, &f.octaveLoud}}) {
        const size_t m = size_t(material);
        const auto& in = inputs.octaves[m];
        const auto out = octaveLevelsDb(slice(outs[m], kPinkSettleFrames));
        for (size_t o = 0; o < kOctaves.size(); ++o)
            (*target)[o] = out[o] - in[o];
    }
    const size_t wide = size_t(Material::WideDrums);
    f.sideMidChangeDb = sideMidDb(outs[wide]) - inputs.sideMid;
    return f;
}

} // namespace

const char* materialName(Material m) {
    switch (m) {
    case Material::Drums: return "drum loop";
    case Material::PinkQuiet: return "pink noise -20 dBFS";
    case Material::PinkLoud: return "pink noise -6 dBFS";
    case Material::ToneSteps: return "1 kHz steps";
    case Material::WideDrums: return "wide drum loop";
    }
    return "?";
}

Stereo makeMaterial(Material m) {
    switch (m) {
    case Material::Drums: return drums(false);
    case Material::PinkQuiet: return pink(-20.0);
    case Material::PinkLoud: return pink(-6.0);
    case Material::ToneSteps: return toneSteps();
    case Material::WideDrums: return drums(true);
    }
    return {};
}

double toDb(double linear) {
    return linear > 0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

double samplePeakDb(const Stereo& s) {
    double peak = 0;
    for (const auto* ch : {&s.left, &s.right})
        for (double v : *ch)
            peak = std::max(peak, std::fabs(v));
    return toDb(peak);
}

double truePeakDb(const Stereo& s) {
    return toDb(std::max(channelTruePeak(s.left), channelTruePeak(s.right)));
}

double rmsDb(const Stereo& s, size_t from, size_t to) {
    to = std::min(to, s.frames());
    long double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += (long double)s.left[i] * s.left[i] + (long double)s.right[i] * s.right[i];
    const size_t n = to > from ? 2 * (to - from) : 0;
    return n ? toDb(std::sqrt(double(sum / (long double)n))) : toDb(0);
}

std::array<double, kOctaves.size()> octaveLevelsDb(const Stereo& s) {
    std::array<long double, kOctaves.size()> power{};
    std::vector<std::complex<double>> frame(kFftSize);
    for (size_t start = 0; start + kFftSize <= s.frames(); start += kFftSize / 2) {
        for (size_t i = 0; i < kFftSize; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(kFftSize));
            frame[i] = w * 0.5 * (s.left[start + i] + s.right[start + i]);
        }
        fft(frame);
        for (size_t o = 0; o < kOctaves.size(); ++o) {
            const double lo = kOctaves[o] / std::sqrt(2.0), hi = kOctaves[o] * std::sqrt(2.0);
            for (size_t k = 1; k < kFftSize / 2; ++k) {
                const double f = double(k) * kRate / double(kFftSize);
                if (f >= lo && f < hi)
                    power[o] += std::norm(frame[k]);
            }
        }
    }
    std::array<double, kOctaves.size()> db{};
    for (size_t o = 0; o < kOctaves.size(); ++o)
        db[o] = 10.0 * std::log10(double(power[o]) + 1e-300);
    return db;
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
                 const std::string& only) {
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
        figures.push_back(measureProgram(*instance, name, inputs));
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
    for (Material m : kMaterials) {
        add("%s: true peak, RMS and crest factor in -> out (dB)\n", materialName(m));
        for (const auto& f : figures) {
            const Reading& r = f.reading(m);
            add("  %-22s peak %6.1f -> %6.1f  RMS %6.1f -> %6.1f  crest %5.1f -> %5.1f\n", f.name.c_str(), r.peakIn,
                r.peakOut, r.rmsIn, r.rmsOut, r.crestIn(), r.crestOut());
        }
    }
    add("1 kHz static curve: knee (dBFS), ratio over the 12 dB above and below it (in:out)\n");
    for (const auto& f : figures)
        add("  %-22s knee %s  above %s  below %s\n", f.name.c_str(), cell(f.curve.kneeDb).c_str(),
            cell(f.curve.ratioAbove).c_str(), cell(f.curve.ratioBelow).c_str());
    for (int loud = 0; loud < 2; ++loud) {
        add("pink noise %s dBFS: level change per octave (dB)\n  %-22s", loud ? "-6" : "-20", "");
        for (double c : kOctaves)
            add(c < 1000 ? "%6.0f" : "%5.0fk", c < 1000 ? c : c / 1000);
        add("\n");
        for (const auto& f : figures) {
            add("  %-22s", f.name.c_str());
            for (double v : loud ? f.octaveLoud : f.octaveQuiet)
                add("%6.1f", v);
            add("\n");
        }
    }
    add("wide drum loop: change of the side/mid ratio (dB)\n");
    for (const auto& f : figures)
        add("  %-22s %6.1f\n", f.name.c_str(), f.sideMidChangeDb);
    return text;
}

} // namespace brm::measure
