/*
 * Builds repeatable test signals, plays them through the programs of a plug-in and turns input and
 * output into level, loudness, distortion and spectrum figures. measureBank drives it: it prepares
 * one read-only set of inputs, then lets several threads, each with its own plug-in instance,
 * claim programs from a shared counter and write each result into its own slot. Each rendering
 * starts from a resume and ends in a suspend, and its latency is dropped so that output frame n
 * belongs to input frame n. NaN marks a figure that was not or could not be measured, and the
 * formatting functions at the end turn the collected figures into text.
 */
#include "ProgramMeasure.h"

#include "VstHost/VstHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <thread>

namespace brm::measure {
namespace {

namespace vst = brm::platform::vst;
using brm::vsthost::HostConfig;
using brm::vsthost::PlanarBuffers;
using brm::vsthost::VstInstance;
using brm::vsthost::VstLibrary;

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Frames per process call. The same number goes to setBlockSize and sizes the buffers in render,
// so a call with more frames would overrun them.
constexpr int32_t kBlock = 512;
// Places the beats of the looped materials and is also the tempo reported to the plug-in, so the
// two agree. Some lengths are written in seconds and fit this tempo only, such as the 0.25 s half
// beat in popMix.
constexpr double kTempo = 120.0;
/// Two beats at 120 BPM: a kick, then a snare.
constexpr double kDrumSeconds = 1.0;
constexpr double kPinkSeconds = 1.0;
/// Four beats.
constexpr double kBassMixSeconds = 2.0;
/// Eight beats of the pop-like mix, and the dialogue's length.
constexpr double kPopSeconds = 4.0, kDialogueSeconds = 3.0;
/// How hard the dense master drives its soft clipper, against the mix
/// normalised to -1 dBFS true peak.
constexpr double kDenseDrive = 1.8;
/// Frames of each tone step; the level is read over its second half, when
/// attack and release have settled.
size_t stepFrames(int rate) { return size_t(rate) * 4 / 100; }
/// The pink noise's octaves are read after this much, once the gain
/// computers have settled.
size_t settleFrames(int rate) { return size_t(rate) / 4; }
// Has to be a power of two, because fft halves the length at each stage. At 48000 Hz a bin is
// 48000 / 8192 = 5.86 Hz wide, so a band from 40 to 120 Hz takes in bins 7 to 20.
constexpr size_t kFftSize = 8192;
/// Silence rendered after a program change, so that no crossfade from the
/// previous program reaches the material.
size_t programChangeFrames(int rate) { return size_t(rate) / 5; }

/// A small deterministic noise source (xorshift32), uniform in [-1, 1).
class Noise {
public:
    // A state of zero would stay zero through each shift and xor, so a zero seed is replaced by 1.
    // From a non-zero state the steps cannot reach zero.
    explicit Noise(uint32_t seed) : m_state(seed ? seed : 1u) {}
    double next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        // The state runs from 1 to 2^32 - 1, so the result lies strictly between -1 and 1. The
        // callers that turn it into counts or table indices rely on it staying below 1.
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
        // Each section is a one-pole low-pass with its own memory, and their sum approximates the
        // slope. The slowest pole, 0.99886, forgets over about 1 / 0.00114 = 877 samples, so the
        // lowest frequencies need that long to build up from the zero start.
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        // b6 still holds the value from the previous sample here and is renewed only after the
        // sum. It acts as a one-sample delay, so swapping the two statements would change the
        // spectrum.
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
    // One gain for both channels keeps the balance of side to mid. A signal peaking at +5 dB with
    // a target of -1 gets 10^(-6/20) = 0.501. The signal must hold a non-zero sample, since
    // silence reads as minus infinity and would make the gain infinite.
    const double gain = std::pow(10.0, (db - truePeakDb(s)) / 20.0);
    for (auto* ch : {&s.left, &s.right})
        for (double& v : *ch)
            v *= gain;
}

/// Drums at 120 BPM: kicks on 1 and 3, snares on 2 and 4, hats
/// on the eighths. `wide` pans the snare and the hats and gives each
/// channel its own noise, so the loop has a side signal.
Stereo drums(bool wide, int rate) {
    const size_t frames = size_t(rate * kDrumSeconds);
    Stereo s{std::vector<double>(frames), std::vector<double>(frames), rate};
    Noise noiseL(0x2545F491u), noiseR(0x9E3779B9u);
    const double beat = rate * 60.0 / kTempo;
    for (size_t i = 0; i < frames; ++i) {
        // Positions are taken from the frame index with fmod, then turned into seconds. At 48000
        // Hz a beat is 24000 frames, so frame 30000 is 0.125 s into beat 1.
        const double inBeat = std::fmod(double(i), beat) / rate;
        const int beatIndex = int(double(i) / beat) % 4;
        const double half = std::fmod(double(i), beat / 2.0) / rate;
        const double nl = noiseL.next();
        // Without `wide` both channels take the same noise and the same gains, so the loop is
        // exactly mono and its side signal is zero.
        const double nr = wide ? noiseR.next() : nl;
        double centre = 0, left = 0, right = 0;
        // The sine's argument is the integral of the falling frequency. The derivative of 50t +
        // (100/30)(1 - e^(-30t)) is 50 + 100e^(-30t), which is 150 Hz at the start. Multiplying a
        // changing frequency by t instead would give a wrong pitch.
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

// One generator feeds both channels, so the noise is mono. The seed is fixed, so two calls with
// different peaks give the same waveform at different gains, and a difference between their
// results comes from level alone.
Stereo pink(double peakDb, int rate) {
    const size_t frames = size_t(rate * kPinkSeconds);
    Stereo s{std::vector<double>(frames), std::vector<double>(frames), rate};
    Pink p(0x1234567u);
    for (size_t i = 0; i < frames; ++i)
        s.left[i] = s.right[i] = p.next();
    normaliseTruePeak(s, peakDb);
    return s;
}

/// A bass-heavy mix at 120 BPM: a bass line of sawtooth-like notes under a
/// kick on every beat, with quieter chords and hats panned to the sides.
Stereo bassMix(int rate) {
    const size_t frames = size_t(rate * kBassMixSeconds);
    Stereo s{std::vector<double>(frames), std::vector<double>(frames), rate};
    Noise noiseL(0x68E31DA4u), noiseR(0xB5297A4Du);
    const double beat = rate * 60.0 / kTempo;
    const double notes[4] = {55.0, 55.0, 73.42, 49.0};
    const double chord[3] = {220.0, 261.63, 329.63};
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double inBeat = std::fmod(double(i), beat) / rate;
        const int beatIndex = int(double(i) / beat) % 4;
        const double half = std::fmod(double(i), beat / 2.0) / rate;
        const double f = notes[beatIndex];
        double bass = 0;
        // The harmonics run on the time within the beat, so each note starts at phase zero.
        // Amplitudes of 1/h give the sawtooth-like tone.
        for (int h = 1; h <= 6; ++h)
            bass += std::sin(2.0 * kPi * f * h * inBeat) / h;
        // The 5 ms ramp keeps the note's start from clicking, and the slow decay leaves e^(-0.75),
        // about 47 %, of the level at the end of a half-second beat.
        bass *= 0.45 * std::min(1.0, inBeat / 0.005) * std::exp(-inBeat * 1.5);
        const double kick = 0.8 * std::exp(-inBeat * 18.0) *
                            std::sin(2.0 * kPi * (50.0 * inBeat + 100.0 / 30.0 * (1.0 - std::exp(-inBeat * 30.0))));
        const double hat = 0.06 * std::exp(-half * 90.0);
        double left = 0, right = 0;
        for (int n = 0; n < 3; ++n) {
            const double v = 0.05 * std::sin(2.0 * kPi * chord[n] * t);
            // The first chord tone leans left (1.0 against 0.3), the second leans right and the
            // third is equal in both. Together with the separate hat noises this gives the mix its
            // side signal, while bass and kick stay in the centre.
            left += v * (n == 1 ? 0.3 : 1.0);
            right += v * (n == 0 ? 0.3 : 1.0);
        }
        s.left[i] = bass + kick + left + hat * noiseL.next();
        s.right[i] = bass + kick + right + hat * noiseR.next();
    }
    normaliseTruePeak(s, -1.0);
    return s;
}

// The level is set by the amplitude, 10^(peakDb / 20), so -20 gives 0.1, and no normalising pass
// is needed for a plain sine.
Stereo toneSteady(double hz, double peakDb, int rate) {
    const size_t frames = size_t(std::lround(rate * kToneSeconds));
    Stereo s{std::vector<double>(frames), std::vector<double>(frames), rate};
    for (size_t i = 0; i < frames; ++i)
        s.left[i] = s.right[i] = std::pow(10.0, peakDb / 20.0) * std::sin(2.0 * kPi * hz * double(i) / rate);
    return s;
}

/// One sample at -1 dBFS on both channels, 0.1 s into 0.3 s of silence.
Stereo click(int rate) {
    const size_t frames = size_t(rate) * 3 / 10;
    Stereo s{std::vector<double>(frames), std::vector<double>(frames), rate};
    // A lone sample cannot interpolate to more than its own height, so the true peak equals the
    // sample peak of 10^(-1/20) = 0.891 and normaliseTruePeak is not needed. At 48000 Hz it is
    // frame 4800 of 14400.
    s.left[frames / 3] = s.right[frames / 3] = std::pow(10.0, -1.0 / 20.0);
    return s;
}

Stereo toneSteps(int rate) {
    const size_t step = stepFrames(rate), frames = step * kToneSteps;
    Stereo s{std::vector<double>(frames), std::vector<double>(frames), rate};
    for (size_t i = 0; i < frames; ++i) {
        // The integer division i / step picks the step, so the level jumps only at step borders.
        // The sine below uses the index of the whole signal, so its phase runs on over the borders
        // and only the amplitude changes.
        const double db = kToneFirstDb + kToneStepDb * double(i / step);
        s.left[i] = s.right[i] = std::pow(10.0, db / 20.0) * std::sin(2.0 * kPi * 1000.0 * double(i) / rate);
    }
    return s;
}

/// The amplitude of a formant resonance (a second-order peak of centre
/// `centre` and bandwidth `width`, 1 at the centre) at `hz`.
double formantGain(double hz, double centre, double width) {
    // x is zero at the centre and close to ±1 half a bandwidth away, where the gain is 1/√2, or 3
    // dB down. `hz` must not be zero, as it divides.
    const double x = (hz * hz - centre * centre) / (hz * width);
    return 1.0 / std::sqrt(1.0 + x * x);
}

/// A vowel sung or spoken on `f0`: the harmonics of a glottal source
/// falling 12 dB per octave, shaped by three formants, added up to 5 kHz
/// (so the signal is band-limited at every rate). `phase` is the phase of
/// the fundamental in cycles.
double vowel(double phase, double f0, const double (&formants)[3]) {
    static constexpr double kWidths[3] = {90.0, 110.0, 170.0};
    double v = 0;
    // The harmonic count follows the pitch: at 250 Hz the loop ends after the 19th harmonic, since
    // the 20th is exactly 5000 Hz. `f0` must be positive or the loop would not end.
    for (int h = 1; h * f0 < 5000.0; ++h) {
        // The three formants are summed, not multiplied, with weights 1, 1/2 and 1/3, so the
        // lowest dominates and a harmonic between two formants still sounds.
        double shape = 0;
        for (int k = 0; k < 3; ++k)
            shape += formantGain(h * f0, formants[k], kWidths[k]) / (k + 1);
        // The division by h * h is the 12 dB per octave fall of the source. Multiplying the shared
        // phase by h keeps the harmonics locked together while the pitch glides.
        v += shape / double(h * h) * std::sin(2.0 * kPi * h * phase);
    }
    return v;
}

/// White noise through (1 - z^-1)(1 + z^-1)^2 / 4: a bright noise with
/// zeros at DC and at half the rate, so its true peak does not hang on the
/// interpolator's response near the top of the band.
class BrightNoise {
public:
    explicit BrightNoise(uint32_t seed) : m_noise(seed) {}
    double next() {
        const double x = m_noise.next();
        // (1 - z^-1)(1 + 2z^-1 + z^-2) = 1 + z^-1 - z^-2 - z^-3
        const double y = 0.25 * (x + m_x1 - m_x2 - m_x3);
        // The delay line shifts from the oldest value to the newest. In the reverse order all
        // three would end up holding the current sample.
        m_x3 = m_x2;
        m_x2 = m_x1;
        m_x1 = x;
        return y;
    }

private:
    Noise m_noise;
    double m_x1 = 0, m_x2 = 0, m_x3 = 0;
};

/// A kick: a sine falling from 120 Hz towards 45 Hz, decaying.
double kickAt(double t) {
    // The argument integrates 45 + 75e^(-25t) Hz, which gives 120 Hz at t = 0. Callers pass
    // seconds since the hit and must not pass a negative time, for which the envelope would grow.
    return std::exp(-t * 12.0) * std::sin(2.0 * kPi * (45.0 * t + 75.0 / 25.0 * (1.0 - std::exp(-t * 25.0))));
}

/// A pop-like mix at 120 BPM, two bars: kick
/// on 1 and 3 (and the "and" of 4), snare on 2 and 4, sixteenth hats, a
/// sustained bass line on 41, 37, 49 and 55 Hz (eight harmonics), pads (a
/// minor-seventh chord of detuned sawtooth-like tones, different in each
/// channel) and a sung formant voice with vibrato in the centre.
Stereo popMix(int rate) {
    const size_t frames = size_t(rate * kPopSeconds);
    Stereo s{std::vector<double>(frames), std::vector<double>(frames), rate};
    BrightNoise noiseL(0x51ED270Bu), noiseR(0x2B992DDFu), snareNoise(0x7FEB352Du);
    const double beat = rate * 60.0 / kTempo;
    const double bassNotes[4] = {41.2, 36.7, 49.0, 55.0};
    const double pad[4] = {164.81, 196.0, 246.94, 293.66};
    const double melody[8] = {246.94, 293.66, 329.63, 293.66, 246.94, 220.0, 246.94, 196.0};
    const double vowels[4][3] = {{730, 1090, 2440}, {530, 1840, 2480}, {570, 840, 2410}, {660, 1720, 2410}};
    double voicePhase = 0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // This index is not wrapped and runs from 0 to 7 over the four seconds. The bass and the
        // melody need the whole range, and the drum pattern wraps it where it is used.
        const int beatIndex = int(double(i) / beat);
        const double inBeat = std::fmod(double(i), beat) / rate;
        const double inSixteenth = std::fmod(double(i), beat / 4.0) / rate;
        double centre = 0, left = 0, right = 0;
        // Drums.
        if (beatIndex % 2 == 0)
            centre += 0.9 * kickAt(inBeat);
        // 0.25 s is half a beat at 120 BPM. This test and the time shift below would have to
        // change together with the tempo.
        if (beatIndex % 4 == 3 && inBeat >= 0.25)
            centre += 0.7 * kickAt(inBeat - 0.25);
        // Drawn on each frame, also outside the snare beats, so the noise a snare gets depends on
        // its position alone and not on which beats sound.
        const double snareHigh = snareNoise.next();
        if (beatIndex % 2 == 1) {
            const double env = std::exp(-inBeat * 22.0);
            centre += env * (0.25 * std::sin(2.0 * kPi * 185.0 * inBeat) + 0.3 * snareHigh);
        }
        const double hpL = noiseL.next(), hpR = noiseR.next();
        const double hat = 0.07 * std::exp(-inSixteenth * 110.0) * ((int(double(i) / (beat / 4.0)) % 2) ? 0.6 : 1.0);
        left += hat * hpL * 0.8;
        right += hat * hpR;
        // Bass: one note per two beats.
        const double noteT = std::fmod(double(i), 2.0 * beat) / rate;
        // Integer division holds each note for two beats: beats 0 and 1 play 41.2 Hz, 2 and 3 play
        // 36.7 Hz, and so on up to 55 Hz on beats 6 and 7.
        const double f = bassNotes[(beatIndex / 2) % 4];
        double bass = 0;
        for (int h = 1; h <= 8; ++h)
            bass += std::sin(2.0 * kPi * f * h * noteT) / std::pow(double(h), 1.5);
        // The factors are a 6 ms attack, a decay settling at 75 % and a 10 ms release counted back
        // from the note's end. The release brings the level close to zero before the next note
        // restarts the phase, so the change of note does not click.
        centre += 0.42 * bass * std::min(1.0, noteT / 0.006) * (0.75 + 0.25 * std::exp(-noteT * 4.0)) *
                  std::min(1.0, (2.0 * beat / rate - noteT) / 0.01);
        // Pads: a slow swell, detuned differently in each channel.
        const double swell = 0.5 - 0.5 * std::cos(2.0 * kPi * t / 4.0);
        // The channels are detuned by +0.3 % and -0.3 %, so at 164.81 Hz they drift against each
        // other about once a second and the side signal keeps moving. The n and 2 * n terms are
        // starting phases in radians that keep the tones from lining up at t = 0.
        for (int n = 0; n < 4; ++n)
            for (int h = 1; h <= 10; ++h) {
                const double a = 0.018 * swell / h;
                left += a * std::sin(2.0 * kPi * pad[n] * 1.003 * h * t + n);
                right += a * std::sin(2.0 * kPi * pad[n] * 0.997 * h * t + 2 * n);
            }
        // The voice: one note per beat with vibrato, a breath every fourth.
        const double f0 = melody[beatIndex % 8] * (1.0 + 0.006 * std::sin(2.0 * kPi * 5.5 * t));
        // The pitch changes with the vibrato and the melody, so the phase is summed up frame by
        // frame. Computing it as pitch times time would make it jump at each change of note. It
        // also advances during the breaths.
        voicePhase += f0 / rate;
        if (beatIndex % 4 != 3) {
            // Fades of 30 ms at both ends of the half-second beat bring the voice to zero where
            // the pitch and the vowel change.
            const double env = std::min(1.0, inBeat / 0.03) * std::min(1.0, (beat / rate - inBeat) / 0.03);
            centre += 0.16 * env * vowel(voicePhase, f0, vowels[beatIndex % 4]);
        }
        s.left[i] = centre + left;
        s.right[i] = centre + right;
    }
    normaliseTruePeak(s, -1.0);
    return s;
}

/// The pop-like mix pushed into a soft clipper (tanh) the way a loud master
/// is made, then brought to -1 dBFS true peak: a crest factor of about 9 dB.
Stereo denseMaster(int rate) {
    // The mix arrives with a known peak, so the drive has a defined effect: a sample at 0.891
    // becomes tanh(1.8 * 0.891) = 0.92, while quiet samples grow by nearly the full 1.8. The
    // clipper changes the peak, which is why the result is normalised again.
    Stereo s = popMix(rate);
    for (auto* ch : {&s.left, &s.right})
        for (double& v : *ch)
            v = std::tanh(kDenseDrive * v);
    normaliseTruePeak(s, -1.0);
    return s;
}

/// Dialogue-like speech: phrases of two to five syllables (a vowel on a
/// gliding pitch near 120 Hz, some led in by a hiss like a fricative)
/// separated by pauses of 0.3 to 0.6 s, in the centre.
Stereo dialogue(int rate) {
    const size_t frames = size_t(rate * kDialogueSeconds);
    Stereo s{std::vector<double>(frames), std::vector<double>(frames), rate};
    // The structure of the speech is drawn from its own generator, once per phrase or syllable and
    // not per frame. The order of the draws fixes the sentence, so adding or moving one changes
    // all that follows.
    Noise choice(0x1B873593u);
    BrightNoise hiss(0xCC9E2D51u);
    const double vowels[5][3] = {
        {730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480}, {570, 840, 2410}, {300, 870, 2240}};
    size_t at = size_t(0.1 * rate);
    double phase = 0;
    while (at < frames) {
        const int syllables = 2 + int((choice.next() + 1.0) * 2.0); // 2 to 5
        for (int n = 0; n < syllables && at < frames; ++n) {
            const double length = 0.12 + 0.07 * (choice.next() + 1.0);
            // The draw exceeds 0.3 in (1 - 0.3) / 2 = 35 % of cases, so about a third of the
            // syllables get a 60 ms hiss. A length of zero skips the hiss loop, and with it the
            // division by fricFrames.
            const double fricative = choice.next() > 0.3 ? 0.06 : 0.0;
            // The start lies between 95 and 145 Hz and the end at 75 to 95 % of it, so each
            // syllable falls in pitch. The factor stays positive, as vowel requires.
            const double f0Start = 120.0 + 25.0 * choice.next(), f0End = f0Start * (0.85 + 0.1 * choice.next());
            // The draw plus one is below 2, so the product stays below 4.998 and the index is at
            // most 4, the last vowel.
            const auto& formants = vowels[size_t((choice.next() + 1.0) * 2.499)];
            const size_t fricFrames = size_t(fricative * rate), voicedFrames = size_t(length * rate);
            // Both loops move `at` along with their own counter and check it against the length,
            // so a syllable that reaches the end of the signal is cut there.
            for (size_t i = 0; i < fricFrames && at < frames; ++i, ++at) {
                const double env = std::sin(kPi * double(i) / double(fricFrames));
                s.left[at] = s.right[at] = 0.07 * env * hiss.next();
            }
            for (size_t i = 0; i < voicedFrames && at < frames; ++i, ++at) {
                const double x = double(i) / double(voicedFrames);
                const double f0 = f0Start + (f0End - f0Start) * x;
                phase += f0 / rate;
                // x runs from 0 to 1 over the syllable: the first tenth fades in, the last fifth
                // fades out. At x = 0.9 the level is 0.1 / 0.2 = 0.5.
                const double env = std::min(1.0, x / 0.1) * std::min(1.0, (1.0 - x) / 0.2);
                s.left[at] = s.right[at] = 0.3 * env * vowel(phase, f0, formants);
            }
        }
        // The pause is skipped and not written, since the channels start as zeros. `at` may go
        // past the end here, which ends the outer loop.
        at += size_t((0.3 + 0.15 * (choice.next() + 1.0)) * rate);
    }
    normaliseTruePeak(s, -1.0);
    return s;
}

// --- Analysis ------------------------------------------------------------------

void fft(std::vector<std::complex<double>>& a) {
    // An in-place radix-2 transform, so the length must be a power of two. The result is not
    // scaled by the length.
    const size_t n = a.size();
    // Puts the samples into bit-reversed order, with j counting upwards from its highest bit. For
    // n = 8, index 1 (001) swaps with 4 (100) and 3 (011) with 6 (110). The test i < j makes each
    // pair swap once, as a second swap would undo the first.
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
                // Each factor is computed from its angle and not by repeated multiplication, so
                // rounding errors do not pile up along the loop.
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
    // Built on the first call and only read afterwards. The language makes the initialisation of a
    // local static thread-safe, so the worker threads can share the table.
    static const auto taps = [] {
        std::array<std::array<double, 2 * kHalf>, 3> t{};
        for (int p = 1; p <= 3; ++p)
            for (int k = -kHalf + 1; k <= kHalf; ++k) {
                // p / 4 is 0.25, 0.5 or 0.75, so d is not a whole number and the sinc below does
                // not divide by zero. d spans -47.75 to 47.75, which keeps u inside 0 to 1, the
                // range of the window.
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
        // The sample itself covers the position the three filters leave out. The filters catch
        // peaks in between: a sine at a quarter of the rate sampled at 45 degrees shows samples of
        // 0.707, and the halfway point reads about 1.
        peak = std::max(peak, std::fabs(x[size_t(i)]));
        for (int p = 0; p < 3; ++p) {
            double sum = 0;
            for (int k = -kHalf + 1; k <= kHalf; ++k) {
                const long j = i + k;
                // Neighbours before the start or after the end count as zero. A slice cut out of a
                // running signal is therefore read as if it rose from silence.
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
    // The coefficients are already divided by a0, so it does not appear in the recursion.
    double b0, b1, b2, a1, a2;
    void run(std::vector<double>& x) const {
        // The memory starts at zero on each run, so a channel has to be filtered in one call.
        // Splitting it into pieces would add a start-up transient to each.
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            // The input is kept in x1 before v is overwritten with the output, which is what
            // allows filtering in place.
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
    // The tangent maps the analogue corner onto the digital axis so that it stays at the same
    // frequency whatever the rate. The formula needs a rate above twice the corner frequency.
    double k = std::tan(kPi * shelfHz / rate);
    const double vh = std::pow(10.0, shelfDb / 20.0), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / shelfQ + k * k;
    // At 0 Hz the numerator and the denominator both sum to 4k² / a0, so the low end passes at
    // gain 1. At half the rate the gain is vh, which is 10^(4/20) or about 1.58.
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
    // Windows overlap by half, and trailing frames that do not fill one are left out. A signal
    // shorter than 8192 frames gives a spectrum of zeros.
    for (size_t start = 0; start + kFftSize <= s.frames(); start += kFftSize / 2) {
        for (size_t i = 0; i < kFftSize; ++i) {
            // Dividing by the full size makes this the periodic form of the window: two copies
            // shifted by half a window add up to 1, so samples away from the ends weigh equally.
            const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(kFftSize));
            frame[i] = w * 0.5 * (s.left[start + i] + sign * s.right[start + i]);
        }
        fft(frame);
        for (size_t k = 0; k <= kFftSize / 2; ++k)
            power[k] += std::norm(frame[k]);
    }
    // The sum is not divided by the number of windows nor by the transform's gain. Levels taken
    // from it mean something only as differences between signals of the same length and rate,
    // which is how measureProgram uses them.
    return power;
}

double bandDb(const std::vector<long double>& power, int rate, double lowHz, double highHz) {
    long double sum = 0;
    // The bins for 0 Hz and for half the rate are left out. The lower edge is inclusive and the
    // upper exclusive, so a bin on an edge shared by two bands is counted once. The tiny constant
    // below turns an empty band into -3000 dB in place of minus infinity.
    for (size_t k = 1; k < kFftSize / 2; ++k) {
        const double f = double(k) * rate / double(kFftSize);
        if (f >= lowHz && f < highHz)
            sum += power[k];
    }
    return 10.0 * std::log10(double(sum) + 1e-300);
}

/// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
    // Needs at least two different x values, since the denominator is zero when they are all
    // equal.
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
    // Read after the resume and raised to zero if negative, because it is added to the length and
    // subtracted from positions as an unsigned number.
    const size_t latency = size_t(std::max(0, e->initialDelay));
    PlanarBuffers<float> input(e->numInputs, kBlock), output(e->numOutputs, kBlock);
    Stereo out{std::vector<double>(in.frames()), std::vector<double>(in.frames()), in.rate};
    // The input is followed by as many zero frames as the latency, which pushes its tail out of
    // the plug-in. With 1000 frames and a latency of 100, 1100 frames run in blocks of 512, 512
    // and 76, and output frame 100 lands at index 0.
    const size_t total = in.frames() + latency;
    for (size_t pos = 0; pos < total; pos += kBlock) {
        const int32_t count = int32_t(std::min<size_t>(kBlock, total - pos));
        for (int32_t c = 0; c < e->numInputs; ++c)
            for (int32_t j = 0; j < count; ++j) {
                // Frames past the end of the material and input channels beyond the second are set
                // to zero explicitly. The buffers are reused from block to block and would
                // otherwise repeat old samples.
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

void renderSilence(VstInstance& instance, size_t frames, int rate) {
    // Goes through the full render, including resume and suspend, and discards the output. Only
    // the time that passes inside the plug-in matters.
    Stereo silence{std::vector<double>(frames), std::vector<double>(frames), rate};
    render(instance, silence);
}

Stereo slice(const Stereo& s, size_t from) {
    // `from` must not be larger than the number of frames, or the iterator range would be invalid.
    return Stereo{std::vector<double>(s.left.begin() + long(from), s.left.end()),
                  std::vector<double>(s.right.begin() + long(from), s.right.end()), s.rate};
}

/// True peak minus RMS after the first 0.25 s, dB.
double settledCrestDb(const Stereo& s) {
    // Cutting off the start keeps the plug-in's initial reaction out of the figure. If the
    // remainder is silent, minus infinity minus minus infinity gives NaN, as for the click's
    // input, whose one sample lies at 0.1 s.
    const Stereo settled = slice(s, settleFrames(s.rate));
    return truePeakDb(settled) - rmsDb(settled);
}

/// Whether a material peaks at -1 dBFS (true peak) by construction.
bool peaksAtMinusOne(Material m) {
    return m == Material::Drums || m == Material::WideDrums || m == Material::BassMix || m == Material::Click ||
           m == Material::PopMix || m == Material::DenseMaster || m == Material::Dialogue;
}

/// The materials and what is read from them before processing.
struct Inputs {
    int rate = kRate;
    bool peaksOnly = false;
    // Indexed both by position in kMaterials and by the value of the enum, so kMaterials has to
    // list the materials in the order of the enum. The same holds for the figures read from them.
    std::array<Stereo, kMaterials.size()> materials;
    std::array<double, kMaterials.size()> peak{}, rms{}, loudness{};
    std::array<std::array<double, kOctaves.size()>, kMaterials.size()> octaves{}, sideOctaves{};
    std::array<double, kMaterials.size()> bass{}, crestSettled{};
    double sideMid = 0;
    /// The steady tones, by level and frequency (empty when not measured).
    std::vector<std::vector<Stereo>> tones;
};

/// Side over mid per octave, dB.
std::array<double, kOctaves.size()> sideMidOctaves(const Stereo& s) {
    const auto mid = octaveLevelsDb(s, Component::Mid), side = octaveLevelsDb(s, Component::Side);
    std::array<double, kOctaves.size()> r{};
    for (size_t o = 0; o < kOctaves.size(); ++o)
        r[o] = side[o] - mid[o];
    return r;
}

Inputs readInputs(const MeasureOptions& options) {
    Inputs in;
    in.rate = options.rate;
    in.peaksOnly = options.peaksOnly;
    const size_t settle = settleFrames(in.rate);
    for (size_t m = 0; m < kMaterials.size(); ++m) {
        // A skipped material stays an empty Stereo, and measureProgram takes the frame count of
        // zero as the sign that it was not prepared.
        if (in.peaksOnly && !peaksAtMinusOne(kMaterials[m]))
            continue;
        in.materials[m] = makeMaterial(kMaterials[m], in.rate);
        in.peak[m] = truePeakDb(in.materials[m]);
        if (in.peaksOnly)
            continue;
        in.rms[m] = rmsDb(in.materials[m]);
        in.loudness[m] = loudnessLufs(in.materials[m]);
        in.crestSettled[m] = settledCrestDb(in.materials[m]);
        // Spectra need at least one full window after the settling time. At 48000 Hz the limit is
        // 12000 + 8192 = 20192 frames, so the click with its 14400 keeps zeros in these tables.
        if (in.materials[m].frames() > settle + kFftSize) {
            const Stereo settled = slice(in.materials[m], settle);
            in.octaves[m] = octaveLevelsDb(settled);
            in.sideOctaves[m] = sideMidOctaves(settled);
            in.bass[m] = bandLevelDb(settled, kBassLowHz, kBassHighHz);
        }
    }
    if (!in.peaksOnly)
        in.sideMid = sideMidDb(in.materials[size_t(Material::WideDrums)]);
    if (options.tones && !in.peaksOnly)
        for (double db : kToneDb) {
            // The 1 kHz place gets an empty entry, as that tone is already among the materials.
            // The entry keeps the index in step with kToneHz.
            in.tones.emplace_back();
            for (double hz : kToneHz)
                in.tones.back().push_back(hz == 1000.0 ? Stereo{} : makeTone(hz, db, in.rate));
        }
    return in;
}

ProgramFigures measureProgram(VstInstance& instance, const std::string& name, const Inputs& inputs, bool keepOutputs) {
    const auto& materials = inputs.materials;
    ProgramFigures f;
    f.name = name;
    for (auto& row : f.thdTones)
        row.fill(kNaN);
    std::array<Stereo, kMaterials.size()> outs;
    for (size_t m = 0; m < kMaterials.size(); ++m) {
        if (materials[m].frames() == 0) {
            f.readings[m] = Reading{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
            continue;
        }
        // All outputs are kept until the end, because the comparisons further down need several of
        // them after this loop.
        outs[m] = render(instance, materials[m]);
        f.readings[m].peakIn = inputs.peak[m];
        f.readings[m].peakOut = truePeakDb(outs[m]);
        if (inputs.peaksOnly) {
            f.readings[m].rmsIn = f.readings[m].rmsOut = f.readings[m].loudIn = f.readings[m].loudOut = kNaN;
            f.readings[m].crestSettledIn = f.readings[m].crestSettledOut = kNaN;
            continue;
        }
        f.readings[m].rmsIn = inputs.rms[m];
        f.readings[m].rmsOut = rmsDb(outs[m]);
        f.readings[m].loudIn = inputs.loudness[m];
        f.readings[m].loudOut = loudnessLufs(outs[m]);
        f.readings[m].crestSettledIn = inputs.crestSettled[m];
        f.readings[m].crestSettledOut = settledCrestDb(outs[m]);
    }
    if (!inputs.peaksOnly) {
        const size_t settle = settleFrames(inputs.rate);
        const size_t tone = size_t(Material::ToneSteps);
        f.curve = staticCurve(materials[tone], outs[tone]);
        for (auto [material, target] : {std::pair{Material::PinkQuiet, &f.octaveQuiet},
                                        {Material::PinkLoud, &f.octaveLoud},
                                        {Material::Drums, &f.octaveDrums},
                                        {Material::BassMix, &f.octaveBass},
                                        {Material::PopMix, &f.octavePop},
                                        {Material::DenseMaster, &f.octaveDense},
                                        {Material::Dialogue, &f.octaveDialogue}}) {
            const size_t m = size_t(material);
            // Input and output skip the same settling time, so both spectra cover the same frames
            // and the scale factors cancel in the subtraction.
            const auto& in = inputs.octaves[m];
            const auto out = octaveLevelsDb(slice(outs[m], settle));
            for (size_t o = 0; o < kOctaves.size(); ++o)
                (*target)[o] = out[o] - in[o];
        }
        for (auto [material, target] : {std::pair{Material::Drums, &f.bassDrums}, {Material::BassMix, &f.bassMix}}) {
            const size_t m = size_t(material);
            *target = bandLevelDb(slice(outs[m], settle), kBassLowHz, kBassHighHz) - inputs.bass[m];
        }
        for (auto [material, target] :
             {std::pair{Material::WideDrums, &f.sideMidWide}, {Material::BassMix, &f.sideMidBass}}) {
            const size_t m = size_t(material);
            // Where the input's side lies more than 40 dB below its mid, the change would mostly
            // show residue and not stereo width, so NaN is stored for that octave.
            const auto& in = inputs.sideOctaves[m];
            const auto out = sideMidOctaves(slice(outs[m], settle));
            for (size_t o = 0; o < kOctaves.size(); ++o)
                (*target)[o] = in[o] < -40.0 ? kNaN : out[o] - in[o];
        }
        const size_t wide = size_t(Material::WideDrums);
        f.sideMidChangeDb = sideMidDb(outs[wide]) - inputs.sideMid;
        // These two are read before the table of tones, because the table copies them into its 1
        // kHz column: level index 0 takes the quiet figure and the other the loud one. kToneDb
        // therefore has to list the quiet level first.
        f.thdQuiet = toneThdDb(outs[size_t(Material::ToneQuiet)], 1000.0);
        f.thdLoud = toneThdDb(outs[size_t(Material::ToneLoud)], 1000.0);
        // The 1 kHz tones are the materials above.
        for (size_t l = 0; l < inputs.tones.size(); ++l)
            for (size_t t = 0; t < kToneHz.size(); ++t)
                f.thdTones[l][t] = kToneHz[t] == 1000.0 ? (l == 0 ? f.thdQuiet : f.thdLoud)
                                                        : toneThdDb(render(instance, inputs.tones[l][t]), kToneHz[t]);
    }
    // Moves the signals out of the local array, so this must stay after the last reading taken
    // from them.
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
    case Material::PopMix:
        return "pop mix";
    case Material::DenseMaster:
        return "dense master";
    case Material::Dialogue:
        return "dialogue";
    }
    return "?";
}

Stereo makeMaterial(Material m, int rate) {
    switch (m) {
    case Material::Drums:
        return drums(false, rate);
    case Material::PinkQuiet:
        return pink(-20.0, rate);
    case Material::PinkLoud:
        return pink(-6.0, rate);
    case Material::ToneSteps:
        return toneSteps(rate);
    case Material::WideDrums:
        return drums(true, rate);
    case Material::BassMix:
        return bassMix(rate);
    case Material::ToneQuiet:
        return toneSteady(1000.0, kToneQuietDb, rate);
    case Material::ToneLoud:
        return toneSteady(1000.0, kToneLoudDb, rate);
    case Material::Click:
        return click(rate);
    case Material::PopMix:
        return popMix(rate);
    case Material::DenseMaster:
        return denseMaster(rate);
    case Material::Dialogue:
        return dialogue(rate);
    }
    return {};
}

Stereo makeTone(double hz, double peakDb, int rate) { return toneSteady(hz, peakDb, rate); }

double toneThdDb(const Stereo& s, double hz) {
    // Only the last part of the tone is read, when the plug-in has settled. A signal shorter than
    // that part gives NaN.
    const size_t read = size_t(std::lround(kToneReadSeconds * s.rate));
    return s.frames() >= read ? thdNoiseDb(s, hz, s.frames() - read, s.frames()) : kNaN;
}

double ProgramFigures::worstThdDb(double lowHz, double highHz) const {
    // NaN stands for "nothing found yet", and the first valid figure replaces it. Higher is worse,
    // so -80 and -60 dB give -60. If no tone in the range was measured, NaN is returned.
    double worst = kNaN;
    for (const auto& row : thdTones)
        for (size_t t = 0; t < kToneHz.size(); ++t)
            if (kToneHz[t] >= lowHz && kToneHz[t] <= highHz && !std::isnan(row[t]))
                worst = std::isnan(worst) ? row[t] : std::max(worst, row[t]);
    return worst;
}

// For amplitudes, not powers: 0.5 gives -6.02. Zero gives minus infinity, which still compares
// correctly in std::max.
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
    // The range is half-open and clamped to the signal. The mean runs over both channels together,
    // hence twice the frame count, and an empty range reads as silence. A full-scale sine in both
    // channels gives -3.01 dB.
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
    // Each band reaches half an octave to both sides of its centre: 1000 Hz covers 707 to 1414 Hz.
    for (size_t o = 0; o < kOctaves.size(); ++o)
        db[o] = bandDb(power, s.rate, kOctaves[o] / std::sqrt(2.0), kOctaves[o] * std::sqrt(2.0));
    return db;
}

double bandLevelDb(const Stereo& s, double lowHz, double highHz) {
    return bandDb(powerSpectrum(s, Component::Mid), s.rate, lowHz, highHz);
}

double loudnessLufs(const Stereo& s) {
    // Blocks of 0.4 s start every 0.1 s. At 48000 Hz that is 19200 and 4800 frames, so one second
    // of signal gives 7 blocks.
    const size_t block = size_t(s.rate) * 4 / 10, hop = block / 4;
    if (s.frames() < block)
        return kNaN;
    const auto stages = kWeighting(s.rate);
    // Copies, because the filters work in place and the caller's signal must stay as it is.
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
    // Averages the mean squares, not the decibel values, of the blocks above the gate. Silent
    // blocks are excluded before the logarithm is taken, and 0 is returned when no block passes.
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
    // The gate runs twice. Blocks above -70 give a first loudness, and only blocks within 10 below
    // that count in the second pass. If the first pass yields -20, blocks at or below -30 drop
    // out, so pauses do not pull the result down.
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
        // The first pass fills a 3 by 3 system with the right-hand side in the fourth column. Sine
        // and cosine together fit a tone of any phase, so the delay through the plug-in does not
        // matter, and the constant takes up a DC offset.
        for (size_t i = from; i < to; ++i) {
            const double phase = 2.0 * kPi * hz * double(i) / s.rate;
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
        // After the elimination only the diagonal is left, so each unknown is one division.
        const long double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], dc = m[2][3] / m[2][2];
        long double residual = 0, tone = 0;
        // The second pass can start only once the fit is known. What the fitted tone and the
        // offset do not explain counts as distortion and noise. A residual of 1 % of the tone's
        // amplitude gives -40 dB.
        for (size_t i = from; i < to; ++i) {
            const double phase = 2.0 * kPi * hz * double(i) / s.rate;
            const long double fit = a * std::sin(phase) + b * std::cos(phase);
            const long double r = (*ch)[i] - fit - dc;
            residual += r * r;
            tone += fit * fit;
        }
        // A channel in which no tone was found is left out, and the worse of the remaining
        // channels is reported. Without any tone the result is minus infinity.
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
    // A mono signal gives minus infinity, as its side sum is zero. The mid signal must not be
    // silent.
    return 10.0 * std::log10(double(side / mid));
}

StaticCurve staticCurve(const Stereo& in, const Stereo& out) {
    StaticCurve c;
    std::array<double, kToneSteps> levelIn{};
    for (int i = 0; i < kToneSteps; ++i) {
        const size_t step = stepFrames(in.rate);
        // Reads the second half of each step. At 48000 Hz a step is 1920 frames, so step 3 is read
        // from frame 6720 up to 7680, which is 20 full cycles of the 1 kHz tone.
        const size_t from = size_t(i) * step + step / 2, to = size_t(i + 1) * step;
        levelIn[size_t(i)] = rmsDb(in, from, to);
        c.gainDb[size_t(i)] = rmsDb(out, from, to) - levelIn[size_t(i)];
    }
    c.kneeDb = c.ratioAbove = c.ratioBelow = kNaN;
    // The knee is the first step whose gain differs by 1 dB or more, up or down, from that of the
    // lowest step, which serves as the reference for unprocessed level. If there is none, all
    // three figures stay NaN.
    int knee = -1;
    for (int i = 1; i < kToneSteps && knee < 0; ++i)
        if (std::fabs(c.gainDb[size_t(i)] - c.gainDb[0]) >= 1.0)
            knee = i;
    if (knee < 0)
        return c;
    c.kneeDb = kToneFirstDb + kToneStepDb * knee;
    // Fits a line through output level over input level and inverts its slope. If the output rises
    // 3 dB while the input rises 12, the slope is 0.25 and the ratio 4. The range is clamped to
    // the steps that exist, and fewer than two points give NaN.
    auto ratioOver = [&](int first, int last) {
        std::vector<double> x, y;
        for (int i = std::max(0, first); i <= std::min(kToneSteps - 1, last); ++i) {
            x.push_back(levelIn[size_t(i)]);
            y.push_back(levelIn[size_t(i)] + c.gainDb[size_t(i)]);
        }
        return x.size() >= 2 ? 1.0 / slope(x, y) : kNaN;
    };
    const int span = int(12.0 / kToneStepDb);
    // The knee step itself belongs to the upper range only.
    c.ratioAbove = ratioOver(knee, knee + span);
    c.ratioBelow = ratioOver(knee - span, knee - 1);
    return c;
}

bool measureBank(const std::string& pluginPath, std::vector<ProgramFigures>& figures, std::string& error,
                 const MeasureOptions& options) {
    if (options.rate < 8000 || options.rate > 384000) {
        error = "unsupported sample rate " + std::to_string(options.rate);
        return false;
    }
    // Declared before the instances, so it is destroyed after them and the plug-in's code stays
    // loaded while they are torn down.
    VstLibrary library;
    if (!library.open(pluginPath)) {
        error = "cannot load " + pluginPath + ": " + library.error();
        return false;
    }
    HostConfig config;
    config.processLevel = vst::kVstProcessLevelOffline;
    config.time = vst::VstTimeInfo{};
    config.time.sampleRate = options.rate;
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
    instance->setSampleRate(float(options.rate));
    instance->setBlockSize(kBlock);
    // Selects 32-bit samples, which matches the float buffers in render. Each further instance
    // gets the same four calls in the same order, since a different set-up would make the figures
    // depend on which instance measured a program.
    instance->setProcessPrecision(0);

    std::vector<std::pair<int32_t, std::string>> programs;
    for (int32_t p = 0; p < e->numPrograms; ++p) {
        std::string name = programName(*instance, p);
        // The comparison is exact, including letter case, so the caller has to pass the name as
        // the plug-in spells it. The index is kept with the name because positions in this list
        // and program numbers differ when only one is chosen.
        if (options.only.empty() || name == options.only)
            programs.emplace_back(p, std::move(name));
    }
    const Inputs inputs = readInputs(options);
    // The programs are measured by several instances at once, each on its
    // own thread and each program by one instance from a fresh start, so
    // the figures do not depend on how the programs are shared out.
    const size_t workers = std::min<size_t>(programs.size(), size_t(std::max(1, options.threads)));
    std::vector<std::unique_ptr<VstInstance>> instances;
    instances.push_back(std::move(instance));
    while (instances.size() < workers) {
        auto extra = VstInstance::create(library, config);
        if (!extra) {
            // All instances are created before the first thread starts, so this return leaves no
            // thread running.
            error = pluginPath + " made no instance";
            return false;
        }
        extra->dispatch(vst::effOpen);
        extra->setSampleRate(float(options.rate));
        extra->setBlockSize(kBlock);
        extra->setProcessPrecision(0);
        instances.push_back(std::move(extra));
    }
    // Sized in advance and not resized while the threads run. Each index is claimed by one thread,
    // so the results can be written without a lock and keep the order of the programs.
    figures.assign(programs.size(), ProgramFigures{});
    std::atomic<size_t> next{0};
    auto work = [&](VstInstance& worker) {
        // The increment is atomic and returns the old value, so two threads cannot get the same
        // program. A thread that finishes early simply takes the next one.
        for (size_t i = next++; i < programs.size(); i = next++) {
            worker.dispatch(vst::effSetProgram, 0, programs[i].first);
            renderSilence(worker, programChangeFrames(options.rate), options.rate);
            figures[i] = measureProgram(worker, programs[i].second, inputs, options.keepOutputs);
        }
    };
    std::vector<std::thread> threads;
    // Instance 0 is left to the calling thread, which works along with the others. std::ref hands
    // over the instance itself, as std::thread would otherwise try to copy it.
    for (size_t w = 1; w < instances.size(); ++w)
        threads.emplace_back(work, std::ref(*instances[w]));
    work(*instances[0]);
    // The figures may be read only after the last thread has finished.
    for (auto& t : threads)
        t.join();
    if (figures.empty()) {
        error = options.only.empty() ? "the plug-in has no programs" : "no program is named \"" + options.only + "\"";
        return false;
    }
    return true;
}

std::string formatFigures(const std::vector<ProgramFigures>& figures, int rate) {
    std::string text;
    char line[512];
    // Formats into one shared buffer and appends it, so a single piece is cut off after 511
    // characters. Longer rows are put together from several calls.
    auto add = [&](const char* format, auto... args) {
        std::snprintf(line, sizeof line, format, args...);
        text += line;
    };
    auto cell = [](double v) {
        // Both branches give seven characters, so a missing figure keeps the columns aligned.
        // Narrower tables drop the first character to get six.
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
    add("Materials at %d Hz.\n", rate);
    for (Material m : kMaterials) {
        // All programs are measured with the same inputs, so the first one tells whether a
        // material was rendered for any of them.
        if (!figures.empty() && std::isnan(figures.front().reading(m).peakIn))
            continue;
        add("%s: true peak, RMS, crest factor and integrated loudness in -> out (dB, LUFS)\n", materialName(m));
        for (const auto& f : figures) {
            const Reading& r = f.reading(m);
            add("  %-22s peak %6.2f -> %6.2f  RMS %6.1f -> %6.1f  crest %5.1f -> %5.1f  loudness %s -> %s (%s)  "
                "settled crest %5.1f -> %5.1f\n",
                f.name.c_str(), r.peakIn, r.peakOut, r.rmsIn, r.rmsOut, r.crestIn(), r.crestOut(),
                cell(r.loudIn).c_str(), cell(r.loudOut).c_str(), cell(r.loudnessChange()).c_str(), r.crestSettledIn,
                r.crestSettledOut);
        }
    }
    // The stepped tone is not among the materials that peak at -1 dBFS, so its reading is NaN in a
    // run for peaks only, and the tables below would have nothing to show.
    if (!figures.empty() && std::isnan(figures.front().reading(Material::ToneSteps).peakIn))
        return text; // the true peaks only
    for (size_t l = 0; l < kToneDb.size(); ++l) {
        add("steady tones at %.0f dBFS: THD+N (dB)\n  %-22s", kToneDb[l], "");
        for (double hz : kToneHz)
            add(hz < 1000 ? "%6.0f" : "%5.1fk", hz < 1000 ? hz : hz / 1000);
        add("\n");
        for (const auto& f : figures) {
            add("  %-22s", f.name.c_str());
            for (double v : f.thdTones[l])
                add("%s", cell(v).substr(1).c_str());
            add("\n");
        }
    }
    // The levels in this title are plain text, as is the 40-120 Hz range further down. They must
    // be edited by hand if the constants behind the figures change.
    add("1 kHz steady tone: THD+N at -20 and -6 dBFS (dB)\n");
    for (const auto& f : figures)
        add("  %-22s %s %s\n", f.name.c_str(), cell(f.thdQuiet).c_str(), cell(f.thdLoud).c_str());
    add("1 kHz static curve: knee (dBFS), ratio over the 12 dB above and below it (in:out)\n");
    for (const auto& f : figures)
        add("  %-22s knee %s  above %s  below %s\n", f.name.c_str(), cell(f.curve.kneeDb).c_str(),
            cell(f.curve.ratioAbove).c_str(), cell(f.curve.ratioBelow).c_str());
    // Each title is paired with a pointer to the member it describes, so one loop prints all the
    // tables and a new table needs only another entry here.
    const std::pair<const char*, std::array<double, kOctaves.size()> ProgramFigures::*> octaveTables[] = {
        {"pink noise -20 dBFS: level change of the mid signal per octave (dB)", &ProgramFigures::octaveQuiet},
        {"pink noise -6 dBFS: level change of the mid signal per octave (dB)", &ProgramFigures::octaveLoud},
        {"drum loop: level change of the mid signal per octave (dB)", &ProgramFigures::octaveDrums},
        {"bass-heavy mix: level change of the mid signal per octave (dB)", &ProgramFigures::octaveBass},
        {"pop mix: level change of the mid signal per octave (dB)", &ProgramFigures::octavePop},
        {"dense master: level change of the mid signal per octave (dB)", &ProgramFigures::octaveDense},
        {"dialogue: level change of the mid signal per octave (dB)", &ProgramFigures::octaveDialogue},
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

std::string formatSummary(const std::vector<ProgramFigures>& figures, int rate) {
    std::string text;
    char line[512];
    auto add = [&](const char* format, auto... args) {
        std::snprintf(line, sizeof line, format, args...);
        text += line;
    };
    // Stays null when no program has exactly this name, for instance when a single other program
    // was measured. The three loudness columns then show NaN.
    const ProgramFigures* reference = nullptr;
    for (const auto& f : figures)
        if (f.name == "Default")
            reference = &f;
    add("Summary at %d Hz: worst THD+N of the tones at -20 and -6 dBFS, 40-250 Hz and 400 Hz-10 kHz (dB); highest\n"
        "true peak out of the material at -1 dBFS (dBFS); loudness change of the pop mix, the dense master and\n"
        "the dialogue against \"Default\"'s (LU); crest factor change after the first 0.25 s of the pop mix and the\n"
        "dense master (dB)\n",
        rate);
    add("  %-22s %7s %7s %7s %7s %7s %7s %7s %7s\n", "", "THD lo", "THD hi", "peak", "pop", "dense", "dialog",
        "crest p", "crest d");
    for (const auto& f : figures) {
        // Starts at minus infinity so that the first valid reading replaces it.
        double peak = -std::numeric_limits<double>::infinity();
        for (Material m : kMaterials)
            if (peaksAtMinusOne(m) && !std::isnan(f.reading(m).peakOut))
                peak = std::max(peak, f.reading(m).peakOut);
        // Compares two changes, not two levels: if this program makes the material 3 LU louder and
        // the reference 1 LU, the result is 2.
        auto relative = [&](Material m) {
            return reference ? f.reading(m).loudnessChange() - reference->reading(m).loudnessChange() : kNaN;
        };
        auto crest = [&](Material m) { return f.reading(m).crestSettledOut - f.reading(m).crestSettledIn; };
        add("  %-22s %7.1f %7.1f %7.2f %7.1f %7.1f %7.1f %7.1f %7.1f\n", f.name.c_str(), f.worstThdDb(40, 250),
            f.worstThdDb(400, 10000), peak, relative(Material::PopMix), relative(Material::DenseMaster),
            relative(Material::Dialogue), crest(Material::PopMix), crest(Material::DenseMaster));
    }
    return text;
}

} // namespace brm::measure
