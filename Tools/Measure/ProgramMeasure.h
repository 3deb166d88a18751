#pragma once
// Measures what a program of Morvelance.so does to built-in test material:
// the plug-in is loaded through the VST 2.4 entry (Tools/VstHost) as a host
// loads it, every program is selected by index and each material is
// rendered from a fresh start (suspend and resume), with the plug-in's
// latency compensated. The figures are read from the rendered samples only:
// levels, true peaks (4x oversampled), crest factors, the static curve of a
// stepped 1 kHz tone, octave levels of pink noise and the side/mid ratio.
//
// The materials are 44.1 kHz stereo and short, so the whole bank renders in
// a few seconds even in a sanitizer build.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace brm::measure {

constexpr int kRate = 44100;

/// Stereo audio, planar.
struct Stereo {
    std::vector<double> left, right;
    size_t frames() const { return left.size(); }
};

/// The test materials.
enum class Material { Drums, PinkQuiet, PinkLoud, ToneSteps, WideDrums };
constexpr std::array<Material, 5> kMaterials = {Material::Drums, Material::PinkQuiet, Material::PinkLoud,
                                                Material::ToneSteps, Material::WideDrums};
const char* materialName(Material m);
Stereo makeMaterial(Material m);

/// The 1 kHz tone's steps: -60 dBFS to 0 dBFS in 2 dB steps (peak level).
constexpr int kToneSteps = 31;
constexpr double kToneFirstDb = -60.0;
constexpr double kToneStepDb = 2.0;

/// Octave bands of the pink-noise analysis, by centre frequency.
constexpr std::array<double, 10> kOctaves = {31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

// --- Readings ----------------------------------------------------------------

double toDb(double linear);
/// The largest absolute sample of both channels, in dBFS.
double samplePeakDb(const Stereo& s);
/// The largest absolute value of both channels read 4x oversampled (a
/// windowed-sinc interpolator), in dBFS: the peak a converter reconstructs.
double truePeakDb(const Stereo& s);
/// The RMS of both channels together, in dBFS, over [from, to) frames.
double rmsDb(const Stereo& s, size_t from = 0, size_t to = size_t(-1));
/// The level of each octave band of the mid signal, in dB (power, Welch
/// average of Hann-windowed frames).
std::array<double, kOctaves.size()> octaveLevelsDb(const Stereo& s);
/// 20 log10 of RMS(side) / RMS(mid).
double sideMidDb(const Stereo& s);

/// One material before and after a program.
struct Reading {
    double peakIn = 0, peakOut = 0; // true peak, dBFS
    double rmsIn = 0, rmsOut = 0;   // dBFS
    double crestIn() const { return peakIn - rmsIn; }
    double crestOut() const { return peakOut - rmsOut; }
};

/// The static curve of the stepped tone.
struct StaticCurve {
    /// Output level minus input level at each step, dB.
    std::array<double, kToneSteps> gainDb{};
    /// The first step whose gain differs from the gain at -60 dBFS by 1 dB
    /// or more (the measured threshold), dBFS; NaN when none does.
    double kneeDb = 0;
    /// Input change over output change (a ratio 'x:1'; below 1 expands),
    /// least squares over the 12 dB above the knee and the 12 dB below it
    /// (NaN when there is no knee or no steps on that side).
    double ratioAbove = 0, ratioBelow = 0;
};
StaticCurve staticCurve(const Stereo& in, const Stereo& out);

/// Everything measured for one program.
struct ProgramFigures {
    std::string name;
    std::array<Reading, kMaterials.size()> readings{};
    StaticCurve curve;
    /// Level change of each octave of the pink noise, dB, at -20 and -6 dBFS.
    std::array<double, kOctaves.size()> octaveQuiet{}, octaveLoud{};
    /// Change of the side/mid ratio on the wide drum loop, dB.
    double sideMidChangeDb = 0;
    const Reading& reading(Material m) const { return readings[size_t(m)]; }
};

/// Loads the plug-in and measures every program in bank order (or only the
/// program named `only` when it is not empty). False with the reason in
/// `error` when the plug-in cannot be loaded or driven.
bool measureBank(const std::string& pluginPath, std::vector<ProgramFigures>& figures, std::string& error,
                 const std::string& only = {});

/// The figures as a text table (the tool's output).
std::string formatFigures(const std::vector<ProgramFigures>& figures);

} // namespace brm::measure
