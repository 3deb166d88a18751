#pragma once
// Measures what a program of Morvelance.so does to built-in test material:
// the plug-in is loaded through the VST 2.4 entry (Tools/VstHost) as a host
// loads it, every program is selected by index and each material is
// rendered from a fresh start (suspend and resume), with the plug-in's
// latency compensated. The figures are read from the rendered samples only:
// levels, true peaks (4x oversampled), integrated loudness (ITU-R BS.1770-4,
// K-weighted and gated), crest factors, THD+N of steady tones from 40 Hz to
// 10 kHz, the static curve of a stepped 1 kHz tone, octave levels of the mid
// signal and the side/mid ratio per octave.
//
// The materials are generated here at the rate asked for (44.1, 48 or
// 96 kHz), stereo and short, so the whole bank renders in seconds.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace brm::measure {

/// The rate the materials are made at unless another is asked for.
constexpr int kRate = 48000;

/// Stereo audio, planar, at `rate` frames per second.
struct Stereo {
    std::vector<double> left, right;
    int rate = kRate;
    size_t frames() const { return left.size(); }
};

/// The test materials: the drum loop (identical channels) and its wide
/// variant, a bass-heavy mix (bass line, four-on-the-floor kick, panned
/// chords and hats), pink noise, the stepped tone, steady 1 kHz tones, a
/// one-sample click in silence, a pop-like mix (kick, snare, hats, a bass
/// line of 37 to 55 Hz, pads and a sung formant voice), the same mix
/// soft-clipped into a dense master (crest factor about 9 dB) and
/// dialogue-like speech with pauses. The loops, the mixes, the master, the
/// dialogue and the click peak at -1 dBFS (true peak).
enum class Material {
    Drums,
    PinkQuiet,
    PinkLoud,
    ToneSteps,
    WideDrums,
    BassMix,
    ToneQuiet,
    ToneLoud,
    Click,
    PopMix,
    DenseMaster,
    Dialogue
};
constexpr std::array<Material, 12> kMaterials = {Material::Drums,     Material::PinkQuiet,   Material::PinkLoud,
                                                 Material::ToneSteps, Material::WideDrums,   Material::BassMix,
                                                 Material::ToneQuiet, Material::ToneLoud,    Material::Click,
                                                 Material::PopMix,    Material::DenseMaster, Material::Dialogue};
/// The loud materials whose loudness change the bank compares between
/// programs.
constexpr std::array<Material, 3> kLoudMaterials = {Material::PopMix, Material::DenseMaster, Material::Dialogue};
const char* materialName(Material m);
Stereo makeMaterial(Material m, int rate = kRate);

/// A steady sine of `hz` at `peakDb` dBFS on both channels, kToneSeconds
/// long.
Stereo makeTone(double hz, double peakDb, int rate = kRate);

/// The 1 kHz tone's steps: -60 dBFS to 0 dBFS in 2 dB steps (peak level).
constexpr int kToneSteps = 31;
constexpr double kToneFirstDb = -60.0;
constexpr double kToneStepDb = 2.0;

/// The steady tones: at these peak levels; THD+N is read over the last
/// kToneReadSeconds, after the gain computers have settled. Every tone's
/// frequency is a multiple of 5 Hz, so the reading spans whole periods.
constexpr double kToneQuietDb = -20.0, kToneLoudDb = -6.0;
constexpr double kToneSeconds = 0.4, kToneReadSeconds = 0.2;
constexpr std::array<double, 10> kToneHz = {40, 65, 100, 160, 250, 400, 1000, 2500, 6300, 10000};
constexpr std::array<double, 2> kToneDb = {kToneQuietDb, kToneLoudDb};

/// Octave bands of the spectral analysis, by centre frequency.
constexpr std::array<double, 10> kOctaves = {31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
/// The bass band whose change "Clubbing" promises, Hz.
constexpr double kBassLowHz = 40.0, kBassHighHz = 120.0;

// --- Readings ----------------------------------------------------------------

double toDb(double linear);
/// The largest absolute sample of both channels, in dBFS.
double samplePeakDb(const Stereo& s);
/// The largest absolute value of both channels read 4x oversampled (a
/// windowed-sinc interpolator), in dBFS: the peak a converter reconstructs.
double truePeakDb(const Stereo& s);
/// The RMS of both channels together, in dBFS, over [from, to) frames.
double rmsDb(const Stereo& s, size_t from = 0, size_t to = size_t(-1));
/// Which signal of a stereo pair a spectrum reads: (L + R) / 2 or (L - R) / 2.
enum class Component { Mid, Side };
/// The level of each octave band of the mid (or side) signal, in dB (power,
/// Welch average of Hann-windowed frames).
std::array<double, kOctaves.size()> octaveLevelsDb(const Stereo& s, Component c = Component::Mid);
/// The level of the band [lowHz, highHz) of the mid signal, in dB, read as
/// the octaves are.
double bandLevelDb(const Stereo& s, double lowHz, double highHz);
/// 20 log10 of RMS(side) / RMS(mid).
double sideMidDb(const Stereo& s);
/// Integrated loudness after ITU-R BS.1770-4, LUFS: both channels K-weighted
/// (the two stages designed for the signal's rate by the bilinear transform), 400 ms
/// blocks overlapping by 75 %, the absolute gate at -70 LUFS and the relative
/// gate 10 LU below the absolute-gated level. NaN when the signal is shorter
/// than a block or every block is gated out.
double loudnessLufs(const Stereo& s);
/// THD+N of a steady tone of `hz` over [from, to) frames, dB: the power left
/// after a least-squares fit of a sine at `hz` and a constant is removed,
/// over the power of the fitted sine; the worse channel.
double thdNoiseDb(const Stereo& s, double hz, size_t from, size_t to);
/// THD+N of a steady tone of `hz` over its last kToneReadSeconds, dB.
double toneThdDb(const Stereo& s, double hz);

/// One material before and after a program.
struct Reading {
    double peakIn = 0, peakOut = 0; // true peak, dBFS
    double rmsIn = 0, rmsOut = 0;   // dBFS
    double loudIn = 0, loudOut = 0; // integrated loudness, LUFS (NaN for the click)
    /// True peak minus RMS after the first 0.25 s, once the gain computers
    /// have left their resting gain (a first hit from silence passes at
    /// it), dB.
    double crestSettledIn = 0, crestSettledOut = 0;
    double crestIn() const { return peakIn - rmsIn; }
    double crestOut() const { return peakOut - rmsOut; }
    double loudnessChange() const { return loudOut - loudIn; }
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
    /// Level change of each octave of the mid signal after the first 0.25 s,
    /// dB: the drum loop and the bass-heavy mix.
    std::array<double, kOctaves.size()> octaveDrums{}, octaveBass{};
    /// Level change of the mid signal's 40-120 Hz band, dB, on the drum loop
    /// and on the bass-heavy mix.
    double bassDrums = 0, bassMix = 0;
    /// Change of the side/mid ratio in each octave, dB, on the wide drum loop
    /// and on the bass-heavy mix (NaN where the input has next to no side).
    std::array<double, kOctaves.size()> sideMidWide{}, sideMidBass{};
    /// Change of the broadband side/mid ratio on the wide drum loop, dB.
    double sideMidChangeDb = 0;
    /// Level change of each octave of the mid signal after the first 0.25 s,
    /// dB: the pop-like mix, the dense master and the dialogue.
    std::array<double, kOctaves.size()> octavePop{}, octaveDense{}, octaveDialogue{};
    /// THD+N of the steady 1 kHz tones at -20 and -6 dBFS, dB.
    double thdQuiet = 0, thdLoud = 0;
    /// THD+N of the steady tones of kToneHz at the levels of kToneDb, dB
    /// (NaN when the tones were not measured).
    std::array<std::array<double, kToneHz.size()>, kToneDb.size()> thdTones{};
    /// The worst THD+N of the tones in [lowHz, highHz], dB.
    double worstThdDb(double lowHz, double highHz) const;
    /// The rendered materials, in the order of kMaterials, when asked for.
    std::vector<Stereo> outputs;
    const Reading& reading(Material m) const { return readings[size_t(m)]; }
};

/// What measureBank renders.
struct MeasureOptions {
    /// The sample rate of the host and of the materials.
    int rate = kRate;
    /// Only the program of this name when not empty.
    std::string only;
    /// Each program's figures keep its rendered materials.
    bool keepOutputs = false;
    /// Only the materials that peak at -1 dBFS, read for their true peak
    /// (the other figures stay 0): the check of the peaks at a further rate.
    bool peaksOnly = false;
    /// The steady tones of kToneHz (20 renders per program).
    bool tones = true;
    /// Instances of the plug-in measuring programs at once.
    int threads = 1;
};

/// Loads the plug-in and measures every program in bank order (or only the
/// one named). False with the reason in `error` when the plug-in cannot be
/// loaded or driven.
bool measureBank(const std::string& pluginPath, std::vector<ProgramFigures>& figures, std::string& error,
                 const MeasureOptions& options = {});

/// The figures as a text table (the tool's output), for the materials at
/// `rate`.
std::string formatFigures(const std::vector<ProgramFigures>& figures, int rate = kRate);

/// The bank's summary: for each program the worst THD+N of the tones, the
/// highest true peak out of the material peaking at -1 dBFS, the loudness
/// change of each loud material against "Default"'s and the crest change.
std::string formatSummary(const std::vector<ProgramFigures>& figures, int rate);

} // namespace brm::measure
