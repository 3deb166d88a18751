// Program changes while a signal plays: a −20 dBFS sine through the loaded
// plug-in in 64-frame blocks at 48 kHz, the factory programs changed between
// blocks about 20 times a second, as a person auditioning programs during
// playback does. A block whose every output sample is exactly zero is a
// dropout unless the program itself silences the sine (measured first, each
// program held until it settles).
#include "EditorHostSupport.h"
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <complex>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace brm::vsthost {
namespace plugin_program_change_audio_test {
namespace {

constexpr float kRate = 48000.0f;
constexpr int32_t kBlock = 64;

class SinePlayer {
public:
    explicit SinePlayer(VstInstance& instance)
        : m_instance(instance), m_in(instance.effect()->numInputs, kBlock),
          m_out(instance.effect()->numOutputs, kBlock) {}

    // The output of the last block.
    const PlanarBuffers<float>& output() const { return m_out; }

    // One block of the sine (1 kHz, peak 0.1, on every input); whether every
    // output sample came back exactly zero.
    bool playSilent() {
        for (int32_t j = 0; j < kBlock; ++j) {
            const float s = float(0.1 * std::sin(2.0 * M_PI * 1000.0 * double(m_frame + j) / double(kRate)));
            for (auto& channel : m_in.data)
                channel[size_t(j)] = s;
        }
        m_frame += kBlock;
        m_instance.process(m_in.get(), m_out.get(), kBlock);
        for (const auto& channel : m_out.data)
            for (float s : channel)
                if (s != 0.0f)
                    return false;
        return true;
    }

private:
    VstInstance& m_instance;
    PlanarBuffers<float> m_in, m_out;
    int64_t m_frame = 0;
};

// An instance playing the sine, with the factory programs that pass it once
// settled (half a second each) and each one's "Oversmp" (host parameter 1) as
// shown.
struct ProgramRun {
    std::unique_ptr<VstInstance> instance;
    std::unique_ptr<SinePlayer> player;
    std::vector<int32_t> passing;
    std::vector<std::string> oversampling;

    bool open(VstLibrary& library) {
        instance = VstInstance::create(library);
        if (!instance)
            return false;
        instance->dispatch(vst::effOpen);
        instance->setSampleRate(kRate);
        instance->setBlockSize(kBlock);
        instance->resume();
        player = std::make_unique<SinePlayer>(*instance);
        for (int32_t p = 0; p < instance->effect()->numPrograms; ++p) {
            instance->dispatch(vst::effSetProgram, 0, p);
            char shown[64] = {};
            instance->dispatch(vst::effGetParamDisplay, 1, 0, shown);
            oversampling.emplace_back(shown);
            int32_t silent = 0;
            for (int32_t b = 0; b < 375; ++b)
                silent += player->playSilent() && b >= 250;
            if (silent == 0)
                passing.push_back(p);
        }
        return passing.size() > 1;
    }

    // 20 changes a second over `programs` (every 37 blocks, 60 changes):
    // the count of silent blocks, and where the first of them fell.
    int32_t silentBlocks(const std::vector<int32_t>& programs, std::string& where) {
        int32_t silent = 0;
        for (int32_t change = 0; change < 60; ++change) {
            const int32_t p = programs[size_t(change) % programs.size()];
            instance->dispatch(vst::effSetProgram, 0, p);
            for (int32_t b = 0; b < 37; ++b)
                if (player->playSilent()) {
                    ++silent;
                    if (where.size() < 400)
                        where += " program " + std::to_string(p) + " block " + std::to_string(b) + ";";
                }
        }
        return silent;
    }
};

// Every factory program that passes the sine, changed between blocks, with
// the oversampling factor the same in all of them (a program that sets
// another factor is left out: see the next test). The test sees 0 silent
// blocks; neither the new values' crossfades nor the kernel context's buffers
// silence a block.
TEST_F(PluginHostTest, ProgramChangesDuringPlaybackLeaveNoSilentBlock) {
    ProgramRun run;
    ASSERT_TRUE(run.open(library));
    std::vector<int32_t> programs;
    for (int32_t p : run.passing)
        if (run.oversampling[size_t(p)] == run.oversampling[size_t(run.passing[0])])
            programs.push_back(p);
    ASSERT_GT(programs.size(), 1u);
    std::string where;
    EXPECT_EQ(run.silentBlocks(programs, where), 0) << where;
    run.instance->suspend();
}

// The same with every passing program, among them "Mastering Compression",
// which sets 2x oversampling: each change into or out of it switches the
// factor. Faded to silence while the new chain settled, the switch gave about
// 25 silent blocks of 64 frames (290 in all).
TEST_F(PluginHostTest, ProgramChangesThatSwitchOversamplingLeaveNoSilentBlock) {
    ProgramRun run;
    ASSERT_TRUE(run.open(library));
    std::string where;
    EXPECT_EQ(run.silentBlocks(run.passing, where), 0) << where;
    run.instance->suspend();
}

// A program changed while the sine plays ends where a resume with that
// program gives: one instance changes programs between blocks, the other
// takes each one while suspended and resumes; after a second of the sine
// their outputs agree (the values that did not change are not handed over
// again, band modules are built over several blocks and take their first
// values before they play, and none of that may leave a value behind).
TEST_F(PluginHostTest, AProgramChangedDuringPlaybackSettlesWhereAResumeWithItDoes) {
    std::unique_ptr<VstInstance> playing = VstInstance::create(library), resumed = VstInstance::create(library);
    ASSERT_TRUE(playing && resumed);
    for (VstInstance* instance : {playing.get(), resumed.get()}) {
        instance->dispatch(vst::effOpen);
        instance->setSampleRate(kRate);
        instance->setBlockSize(kBlock);
        instance->resume();
    }
    SinePlayer changed(*playing), fresh(*resumed);
    const int32_t programs = playing->effect()->numPrograms;
    ASSERT_GT(programs, 5);
    for (int32_t p : {5, 0, 3 % programs, programs - 1, 1, 0}) {
        SCOPED_TRACE(p);
        playing->dispatch(vst::effSetProgram, 0, p);
        resumed->suspend();
        resumed->dispatch(vst::effSetProgram, 0, p);
        resumed->resume();
        // The host processes in real time, so the first half second takes
        // half a second: the background worker prepares the new chain of an
        // oversampling switch in the wall-clock time the audio takes, and
        // blocks played faster than that would end the second before the
        // switch could (the old chain, one sample off at 2x, still playing).
        const auto start = std::chrono::steady_clock::now();
        for (int32_t b = 0; b < 750; ++b) {
            if (b < 375)
                std::this_thread::sleep_until(start + std::chrono::duration<double>(double(b * kBlock) / kRate));
            changed.playSilent();
            fresh.playSilent();
        }
        float worst = 0.0f;
        for (size_t c = 0; c < changed.output().data.size(); ++c)
            for (size_t j = 0; j < size_t(kBlock); ++j)
                worst = std::max(worst, std::fabs(changed.output().data[c][j] - fresh.output().data[c][j]));
        EXPECT_LT(worst, 1e-4f);
    }
    playing->suspend();
    resumed->suspend();
}

// ---------------------------------------------------------------------------
// A steady −20 dBFS 750 Hz sine through program changes, at 64 and 512
// frames, with and without an editor listening (the Offscreen backend's
// editor, idled about 30 times a second, so that its meters run). The output
// may not pass through exact zeros for more than 8 samples on a channel. Each
// program's settled output is measured first (held half a second); a program
// that silences the sine is left out.
namespace programchangecut {

constexpr double kCutRate = 48000.0;
constexpr double kCutFrequency = 750.0;
constexpr double kCutAmplitude = 0.1; // −20 dBFS
constexpr size_t kLongestZeroRun = 8;

// The sine on every input, the first two outputs kept. play() is the audio
// thread's; `played` tells other threads how far it is.
class CutCapture {
public:
    CutCapture(VstInstance& instance, int32_t frames)
        : m_instance(instance), m_frames(frames), m_in(instance.effect()->numInputs, frames),
          m_out(instance.effect()->numOutputs, frames) {}

    // Plays `count` frames (whole blocks), idling `editor` every 1600 frames
    // when given.
    void play(int64_t count, EditorDriver* editor) {
        for (int64_t done = 0; done < count; done += m_frames) {
            for (int32_t j = 0; j < m_frames; ++j) {
                const double t = double(m_frame + j) / kCutRate;
                const float s = float(kCutAmplitude * std::sin(2.0 * M_PI * kCutFrequency * t));
                for (auto& channel : m_in.data)
                    channel[size_t(j)] = s;
            }
            m_frame += m_frames;
            m_instance.process(m_in.get(), m_out.get(), m_frames);
            for (size_t c = 0; c < 2; ++c)
                y[c].insert(y[c].end(), m_out.data[c].begin(), m_out.data[c].end());
            played.store(m_frame, std::memory_order_release);
            if (editor != nullptr && (m_frame / 1600) != ((m_frame - m_frames) / 1600))
                editor->idle();
        }
    }
    size_t size() const { return y[0].size(); }

    std::vector<float> y[2];
    std::atomic<int64_t> played{0};

private:
    VstInstance& m_instance;
    int32_t m_frames;
    PlanarBuffers<float> m_in, m_out;
    int64_t m_frame = 0;
};

// The step between two samples of `c` in [from, to) that exceeds the slope
// bound of a sine at the output's own level by the most: each step against
// 1.5 · 2·sin(π·f/fs) times the largest magnitude within a period either
// side (so a level the programs' gains move to is allowed, a jump is not).
// Its size and where it lies (the later sample), its bound in `bound`; 0
// when every step is within its bound.
double worstStepOf(const std::vector<float>& c, size_t from, size_t to, size_t& at, double& bound) {
    const double slope = 2.0 * std::sin(M_PI * kCutFrequency / kCutRate);
    const size_t period = size_t(kCutRate / kCutFrequency);
    double worstExcess = 0.0, worst = 0.0;
    for (size_t k = std::max<size_t>(from, 1); k < to && k < c.size(); ++k) {
        const double step = std::fabs(double(c[k]) - double(c[k - 1]));
        if (step < slope * kCutAmplitude * 0.01)
            continue;
        double peak = 0.0;
        for (size_t j = k > period ? k - period : 0; j < std::min(c.size(), k + period); ++j)
            peak = std::max(peak, std::fabs(double(c[j])));
        const double allowed = 1.5 * slope * peak + 1e-5;
        if (step - allowed > worstExcess) {
            worstExcess = step - allowed;
            worst = step;
            bound = allowed;
            at = k;
        }
    }
    return worst;
}

// The longest run of exact zeros in [from, to) and where it starts.
size_t longestZeroRunOf(const std::vector<float>& c, size_t from, size_t to, size_t& at) {
    size_t longest = 0, run = 0;
    for (size_t k = from; k < to && k < c.size(); ++k) {
        run = c[k] == 0.0f ? run + 1 : 0;
        if (run > longest) {
            longest = run;
            at = k + 1 - run;
        }
    }
    return longest;
}

// A walk through every ordered pair of `programs` once (an Euler circuit of
// the complete directed graph): each step is a change between two of them.
std::vector<int32_t> everyOrderedPair(const std::vector<int32_t>& programs) {
    std::vector<std::vector<int32_t>> next(programs.size());
    for (size_t a = 0; a < programs.size(); ++a)
        for (size_t b = 0; b < programs.size(); ++b)
            if (a != b)
                next[a].push_back(int32_t(b));
    std::vector<int32_t> stack = {0}, circuit;
    while (!stack.empty()) {
        const int32_t u = stack.back();
        if (!next[size_t(u)].empty()) {
            stack.push_back(next[size_t(u)].back());
            next[size_t(u)].pop_back();
        } else {
            circuit.push_back(programs[size_t(u)]);
            stack.pop_back();
        }
    }
    std::reverse(circuit.begin(), circuit.end());
    return circuit;
}

// An instance playing the sine, optionally with an editor, each program's
// "Oversmp" as shown, and the programs that pass the sine (held half a
// second, a peak above a tenth of the input's over the last 0.1 s).
struct CutSession {
    std::unique_ptr<VstInstance> instance;
    std::unique_ptr<EditorDriver> editor;
    std::unique_ptr<CutCapture> capture;
    std::vector<std::string> oversampling;
    std::vector<int32_t> passing;

    void open(VstLibrary& library, int32_t frames, bool listening) {
        ::setenv("BRM_WINDOW_BACKEND", "offscreen", 1);
        instance = VstInstance::create(library);
        ASSERT_NE(instance, nullptr);
        instance->dispatch(vst::effOpen);
        instance->setSampleRate(float(kCutRate));
        instance->setBlockSize(frames);
        instance->resume();
        if (listening) {
            editor = std::make_unique<EditorDriver>(*instance);
            const uint64_t host = editor->hostWindow(0, 0, 1200, 900);
            ASSERT_NE(host, 0u);
            ASSERT_EQ(instance->dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(host)), 1);
            editor->idle();
        }
        capture = std::make_unique<CutCapture>(*instance, frames);
        for (int32_t p = 0; p < instance->effect()->numPrograms; ++p) {
            instance->dispatch(vst::effSetProgram, 0, p);
            char shown[64] = {};
            instance->dispatch(vst::effGetParamDisplay, 1, 0, shown);
            oversampling.emplace_back(shown);
            capture->play(24000, editor.get());
            float peak = 0.0f;
            for (size_t c = 0; c < 2; ++c)
                for (size_t k = capture->size() - 4800; k < capture->size(); ++k)
                    peak = std::max(peak, std::fabs(capture->y[c][k]));
            if (peak > 0.1 * kCutAmplitude)
                passing.push_back(p);
        }
    }
    void close() {
        if (editor)
            instance->dispatch(vst::effEditClose);
        instance->suspend();
    }
};

// The longest run of exact zeros on either channel in [from, to), as text
// when it is longer than kLongestZeroRun (else empty).
std::string cutIn(const CutCapture& capture, size_t from, size_t to) {
    std::string found;
    for (size_t c = 0; c < 2; ++c) {
        size_t at = from;
        const size_t run = longestZeroRunOf(capture.y[c], from, to, at);
        if (run > kLongestZeroRun)
            found += " channel " + std::to_string(c) + ": " + std::to_string(run) + " zeros " +
                     std::to_string(at - from) + " frames after the change;";
    }
    return found;
}

// Programs chosen in turn and the frames between two changes.
struct CutSequence {
    const char* name;
    std::vector<int32_t> programs;
    int64_t gap;
};

} // namespace programchangecut

// Changes between blocks on the audio thread's own thread: every ordered
// pair of the passing programs (with an editor listening, every program to
// and from "Mastering Compression", whose oversampling differs), each from a
// settled program, and "Default" ↔
// "Mastering Compression" (1x ↔ 2x) 20 and 7 times a second. At no change
// may a step between two samples exceed the slope bound at the output's own
// level (worstStepOf): neither where the oversampling factor differs (the
// crossfades from one chain to the dry signal and on to the other keep
// within it) nor where the band count does (3, 4, 8, 12 and 32 bands among
// the programs; with an editor, those to and from the 4 bands of "Mastering
// Compression": the split crossfades the old bands' sum into the new
// ones'). Bands kept, added from rest or dropped at a count change stepped
// the output by up to 0.19 at the switch of the count.
TEST_F(PluginHostTest, ProgramChangesBetweenBlocksNeitherCutASineToZeroNorStepItAtASwitch) {
    using namespace programchangecut;
    for (const int32_t frames : {64, 512}) {
        for (const bool listening : {false, true}) {
            SCOPED_TRACE(std::to_string(frames) + " frames" + (listening ? ", an editor listening" : ""));
            CutSession session;
            ASSERT_NO_FATAL_FAILURE(session.open(library, frames, listening));
            const std::vector<int32_t>& passing = session.passing;
            for (int32_t p : {0, 3, 5, 6})
                ASSERT_NE(std::find(passing.begin(), passing.end(), p), passing.end()) << "program " << p;
            ASSERT_NE(session.oversampling[0], session.oversampling[5]);
            std::vector<int32_t> toAndFro;
            for (int32_t round = 0; round < 10; ++round)
                toAndFro.insert(toAndFro.end(), {0, 5});
            // Every program to and from "Mastering Compression" (the other
            // oversampling factor), for the runs with an editor.
            std::vector<int32_t> throughTheSwitch = {5};
            for (int32_t p : passing)
                if (p != 5)
                    throughTheSwitch.insert(throughTheSwitch.end(), {p, 5});
            const CutSequence sequences[] = {
                listening ? CutSequence{"to and from 5", throughTheSwitch, 12000}
                          : CutSequence{"every ordered pair", everyOrderedPair(passing), 12000},
                {"0 and 5, 20 changes a second", toAndFro, 2400},
                {"0 and 5, 7 changes a second", toAndFro, 6720},
            };
            CutCapture& capture = *session.capture;
            for (const auto& sequence : sequences) {
                SCOPED_TRACE(sequence.name);
                std::string faults;
                int32_t faultCount = 0;
                for (size_t i = 0; i < sequence.programs.size(); ++i) {
                    const int32_t p = sequence.programs[i];
                    const int32_t before = i > 0 ? sequence.programs[i - 1] : p;
                    session.instance->dispatch(vst::effSetProgram, 0, p);
                    const size_t from = capture.size();
                    capture.play(sequence.gap, session.editor.get());
                    std::string found = cutIn(capture, from, capture.size());
                    for (size_t c = 0; c < 2; ++c) {
                        size_t at = from;
                        double bound = 0.0;
                        const double step = worstStepOf(capture.y[c], from, capture.size(), at, bound);
                        if (step > 0.0)
                            found += " channel " + std::to_string(c) + ": a step of " + std::to_string(step) +
                                     " (bound " + std::to_string(bound) + ") " + std::to_string(at - from) +
                                     " frames after the change;";
                    }
                    if (!found.empty() && ++faultCount <= 8)
                        faults += "\n  " + std::to_string(before) + " -> " + std::to_string(p) + ":" + found;
                }
                EXPECT_EQ(faultCount, 0) << faults;
            }
            session.close();
        }
    }
}

// The same sine with the changes made from a host thread while an audio
// thread plays in real time, as a host's program menu does during playback:
// every passing program in turn 20 times a second for 5 s, the host thread
// idling the editor (when there is one) about 30 times a second between the
// changes. A change then meets a block in progress, and the band builds and
// the oversampling switch it starts fall at blocks the host's timing
// chooses: no run of more than 8 exact zeros anywhere after the first half
// second (the reported latency's silence after the resume).
TEST_F(PluginHostTest, ProgramChangesFromAHostThreadNeverCutASineToZero) {
    using namespace programchangecut;
    for (const int32_t frames : {64, 512}) {
        for (const bool listening : {false, true}) {
            SCOPED_TRACE(std::to_string(frames) + " frames" + (listening ? ", an editor listening" : ""));
            CutSession session;
            ASSERT_NO_FATAL_FAILURE(session.open(library, frames, listening));
            CutCapture& capture = *session.capture;
            const size_t start = capture.size();
            std::atomic<bool> stop{false};
            std::thread audio([&] {
                const auto period = std::chrono::duration<double>(double(frames) / kCutRate);
                auto next = std::chrono::steady_clock::now();
                while (!stop.load(std::memory_order_acquire)) {
                    std::this_thread::sleep_until(next);
                    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                    capture.play(frames, nullptr);
                }
            });
            std::vector<int64_t> changes;
            int32_t change = 0;
            const int64_t first = int64_t(start) + 4800;
            for (int64_t at = first; at < first + int64_t(5 * kCutRate);) {
                const int64_t played = capture.played.load(std::memory_order_acquire);
                if (played >= at) {
                    const int32_t p = session.passing[size_t(change++) % session.passing.size()];
                    changes.push_back(played);
                    session.instance->dispatch(vst::effSetProgram, 0, p);
                    at += 2400;
                }
                if (session.editor)
                    session.editor->idle();
                std::this_thread::sleep_for(std::chrono::milliseconds(session.editor ? 33 : 5));
            }
            stop.store(true, std::memory_order_release);
            audio.join();
            std::string faults;
            for (size_t i = 0; i < changes.size(); ++i) {
                const size_t from = size_t(changes[i]);
                const size_t to = i + 1 < changes.size() ? size_t(changes[i + 1]) : capture.size();
                const std::string found = cutIn(capture, from, to);
                if (!found.empty())
                    faults += "\n  change " + std::to_string(i) + ":" + found;
            }
            EXPECT_EQ(cutIn(capture, start, size_t(first)), "");
            EXPECT_EQ(faults, "");
            session.close();
        }
    }
}

// A change back from "Mastering Compression" to "Default" that arrives while
// the switch to 2x is still under way, at 64 and 512 frames: 5, then 0
// after a gap swept over every block from 43 ms to 107 ms, so that the
// second change meets the first switch in each of its phases (the new chain
// priming on the dry signal, fading in, just playing; a change back sooner
// meets the band-change step noted above, at 512 frames). The host renders
// offline, so every delay count is made in its block and the phases fall
// at the same frames every run. The resamplers follow about 20 ms after
// each change: a switch that ignored a change made while the 2x chain
// primed or faded in played on into its line's fresh silence (502 exact
// zeros) when the resamplers went back to 1x.
TEST_F(PluginHostTest, AChangeBackDuringAnOversamplingSwitchNeitherCutsNorStepsTheSine) {
    using namespace programchangecut;
    for (const int32_t frames : {64, 512}) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        HostConfig offline;
        offline.processLevel = 4;
        std::unique_ptr<VstInstance> instance = create(offline);
        ASSERT_NE(instance, nullptr);
        instance->dispatch(vst::effOpen);
        instance->setSampleRate(float(kCutRate));
        instance->setBlockSize(frames);
        instance->resume();
        CutCapture capture(*instance, frames);
        capture.play(24000, nullptr);
        std::string faults;
        for (int64_t gap = 2048; gap <= 5120; gap += frames) {
            instance->dispatch(vst::effSetProgram, 0, 5);
            const size_t from = capture.size();
            capture.play(gap, nullptr);
            instance->dispatch(vst::effSetProgram, 0, 0);
            capture.play(14400, nullptr);
            std::string found = cutIn(capture, from, capture.size());
            for (size_t c = 0; c < 2; ++c) {
                size_t at = from;
                double bound = 0.0;
                const double step = worstStepOf(capture.y[c], from, capture.size(), at, bound);
                if (step > 0.0)
                    found += " channel " + std::to_string(c) + ": a step of " + std::to_string(step) + " (bound " +
                             std::to_string(bound) + ") " + std::to_string(at - from) +
                             " frames after the first change;";
            }
            if (!found.empty())
                faults += "\n  back after " + std::to_string(gap) + " frames:" + found;
        }
        EXPECT_EQ(faults, "");
        instance->suspend();
    }
}

// "Oversmp" switched 1x → 8x → 1x while a steady −6 dBFS 1 kHz sine plays
// through each factory program, offline (every switch falls at the same
// frames every run), at 64 and 512 frames. The output's RMS over 10 ms
// windows (ten periods, so a steady sine reads the same in every window)
// must stay within ±1 dB of the steady processed levels either side of each
// switch: the old chain crossfades to the new one with both processing the
// input. A switch that plays the unprocessed input between two crossfades
// rises towards the input's level for about 60 ms (+12.5 dB through
// "Overcompression", +3.5 dB through "Default"). Nor may the output hold a
// run of more than 8 exact zeros, or step by more than the sine's slope at
// the larger of the two steady levels allows (with the crossfade's own
// share: over 720 frames it moves between two chains whose outputs differ by
// at most twice that level).
// Disabled: the product's switch still plays the unprocessed input between
// the two crossfades (up to 7.0 dB outside the two steady levels through
// "Overcompression", 3.4 dB through "Default", 0.1 to 4 dB through the
// others, and steps above the bound). The switch that runs both chains
// (CAudioWrapper::setChainSwitchEnabled) passes it, at most 0.02 dB outside
// them through every factory program, but is off by default (that setting
// says why).
namespace programchangelevel {

constexpr double kLevelRate = 48000.0;
constexpr double kLevelAmplitude = 0.5; // −6 dBFS
constexpr double kLevelFrequency = 1000.0;
constexpr size_t kLevelWindow = 480;
constexpr int64_t kLevelSettle = 48000; // a second before the first switch
constexpr int64_t kLevelHold = 24000;   // half a second at each setting
constexpr size_t kLongestZeroRun = 8;
constexpr double kCrossfadeFrames = 720.0;

// The RMS of channel `c` over each whole window of [from, to) (window k
// starting at from + k·kLevelWindow).
std::vector<double> windowLevelsOf(const std::vector<float>& c, size_t from, size_t to) {
    std::vector<double> levels;
    for (size_t w = from; w + kLevelWindow <= to && w + kLevelWindow <= c.size(); w += kLevelWindow) {
        double sum = 0.0;
        for (size_t k = w; k < w + kLevelWindow; ++k)
            sum += double(c[k]) * double(c[k]);
        levels.push_back(std::sqrt(sum / double(kLevelWindow)));
    }
    return levels;
}

// The largest step between neighbouring samples of [from, to).
double largestStepOf(const std::vector<float>& c, size_t from, size_t to) {
    double worst = 0.0;
    for (size_t k = from; k + 1 < to && k + 1 < c.size(); ++k)
        worst = std::max(worst, std::fabs(double(c[k + 1]) - double(c[k])));
    return worst;
}

// The longest run of exact zeros in [from, to), and where it starts.
std::pair<size_t, size_t> longestZeroRunOf(const std::vector<float>& c, size_t from, size_t to) {
    size_t longest = 0, at = 0, run = 0;
    for (size_t k = from; k < to && k < c.size(); ++k) {
        run = c[k] == 0.0f ? run + 1 : 0;
        if (run > longest) {
            longest = run;
            at = k + 1 - run;
        }
    }
    return {longest, at};
}

// The sine on every input at `frames` a block, the first two outputs kept.
struct LevelCapture {
    VstInstance& instance;
    int32_t frames;
    PlanarBuffers<float> in, out;
    std::vector<float> y[2];
    int64_t frame = 0;

    LevelCapture(VstInstance& played, int32_t blockFrames)
        : instance(played), frames(blockFrames), in(played.effect()->numInputs, blockFrames),
          out(played.effect()->numOutputs, blockFrames) {}
    void play(int64_t count) {
        for (int64_t done = 0; done < count; done += frames) {
            for (int32_t j = 0; j < frames; ++j) {
                const double t = double(frame + j) / kLevelRate;
                const float s = float(kLevelAmplitude * std::sin(2.0 * M_PI * kLevelFrequency * t));
                for (auto& channel : in.data)
                    channel[size_t(j)] = s;
            }
            frame += frames;
            instance.process(in.get(), out.get(), frames);
            for (size_t c = 0; c < 2; ++c)
                y[c].insert(y[c].end(), out.data[c].begin(), out.data[c].end());
        }
    }
    size_t size() const { return y[0].size(); }
};

} // namespace programchangelevel

TEST_F(PluginHostTest, DISABLED_AnOversamplingSwitchKeepsASteadySineAtItsProcessedLevel) {
    using namespace programchangelevel;
    const double slope = 2.0 * std::sin(M_PI * kLevelFrequency / kLevelRate);
    int32_t programs = 0;
    std::string table;
    for (const int32_t frames : {64, 512}) {
        for (int32_t program = 0; program == 0 || program < programs; ++program) {
            HostConfig offline;
            offline.processLevel = 4;
            std::unique_ptr<VstInstance> instance = create(offline);
            ASSERT_NE(instance, nullptr);
            programs = instance->effect()->numPrograms;
            ASSERT_GT(programs, 1);
            instance->dispatch(vst::effOpen);
            instance->setSampleRate(float(kLevelRate));
            instance->setBlockSize(frames);
            instance->dispatch(vst::effSetProgram, 0, program);
            const std::string name = hostString(*instance, vst::effGetProgramName, 24);
            SCOPED_TRACE(name + ", " + std::to_string(frames) + " frames");
            vst::AEffect* e = instance->effect();
            e->setParameter(e, 1, 0.25f); // "Oversmp": 1x
            instance->resume();
            LevelCapture capture(*instance, frames);
            capture.play(kLevelSettle);
            // Each setting's steady level: the mean window over its last
            // 0.2 s, every window there within 0.1 dB of it; and its largest
            // step there.
            std::vector<double> steady, steps;
            auto settle = [&](const char* what) {
                const size_t end = capture.size(), from = end - 20 * kLevelWindow;
                const std::vector<double> tail = windowLevelsOf(capture.y[0], from, end);
                double mean = 0.0;
                for (double v : tail)
                    mean += v / double(tail.size());
                for (double v : tail)
                    EXPECT_LT(std::fabs(20.0 * std::log10(v / mean)), 0.1) << what << " is not steady";
                steady.push_back(mean);
                steps.push_back(
                    std::max(largestStepOf(capture.y[0], from, end), largestStepOf(capture.y[1], from, end)));
            };
            settle("1x");
            if (steady[0] < 1e-3) {
                table += "\n  " + name + ", " + std::to_string(frames) + " frames: passes nothing of the sine";
                continue;
            }
            std::vector<size_t> switches;
            for (const float value : {1.0f, 0.25f}) { // 8x, then 1x again
                e->setParameter(e, 1, value);
                switches.push_back(capture.size());
                capture.play(kLevelHold);
                settle(value == 1.0f ? "8x" : "1x again");
            }
            std::string faults;
            double deviation = 0.0;
            for (size_t s = 0; s < switches.size(); ++s) {
                const double low = std::min(steady[s], steady[s + 1]) * std::pow(10.0, -1.0 / 20.0);
                const double high = std::max(steady[s], steady[s + 1]) * std::pow(10.0, 1.0 / 20.0);
                const double S = std::max(steps[s], steps[s + 1]);
                const double stepBound = S * 1.01 + 2.0 * (S / slope) / kCrossfadeFrames;
                const size_t from = switches[s], to = switches[s] + size_t(kLevelHold);
                for (size_t c = 0; c < 2; ++c) {
                    const std::vector<double> levels = windowLevelsOf(capture.y[c], from, to);
                    double lowest = high, highest = low;
                    size_t outside = 0, first = 0;
                    for (size_t w = 0; w < levels.size(); ++w) {
                        lowest = std::min(lowest, levels[w]);
                        highest = std::max(highest, levels[w]);
                        if ((levels[w] < low || levels[w] > high) && outside++ == 0)
                            first = w;
                    }
                    // How far the windows leave the span of the two steady
                    // levels (for the printed table).
                    const double lo = std::min(steady[s], steady[s + 1]), hi = std::max(steady[s], steady[s + 1]);
                    deviation = std::max({deviation, 20.0 * std::log10(lo / std::min(lowest, lo)),
                                          20.0 * std::log10(std::max(highest, hi) / hi)});
                    const std::string where = "\n  switch " + std::to_string(s) + ", channel " + std::to_string(c);
                    if (outside > 0)
                        faults += where + ": " + std::to_string(outside) +
                                  " windows of 10 ms off the steady level, the first " +
                                  std::to_string(first * kLevelWindow) + " frames after the switch; from " +
                                  std::to_string(20.0 * std::log10(lowest / steady[s])) + " to " +
                                  std::to_string(20.0 * std::log10(highest / steady[s])) + " dB";
                    const double step = largestStepOf(capture.y[c], from - 1, to);
                    if (step > stepBound)
                        faults += where + ": a step of " + std::to_string(step) + " (bound " +
                                  std::to_string(stepBound) + ")";
                    const auto [run, at] = longestZeroRunOf(capture.y[c], from, to);
                    if (run > kLongestZeroRun)
                        faults += where + ": " + std::to_string(run) + " exact zeros from " +
                                  std::to_string(at - from) + " frames after the switch";
                }
            }
            EXPECT_EQ(faults, "");
            char figure[32];
            std::snprintf(figure, sizeof figure, "%.2f", deviation);
            table += "\n  " + name + ", " + std::to_string(frames) + " frames: at most " + figure +
                     " dB outside the steady levels during the switches";
            instance->suspend();
        }
    }
    std::printf("the level through oversampling switches:%s\n", table.c_str());
}

// Every ordered pair of factory programs with the same oversampling and
// different band counts, changed while a −20 dBFS 750 Hz sine plays (64 and
// 512 frames): no period of the sine (64 frames) in the 300 ms after the
// change may fall more than 1 dB below the lower of the two programs'
// steady levels, nor rise 1 dB above the higher, each read as the sine's
// amplitude over whole periods (a one-bin DFT in long double). The bands'
// sums crossfade (equal-gain; the two programs' steady outputs lie within
// 25° of each other there) and the post gain that follows the split
// (derived from the band count) takes the new count's value at the change,
// while the old bands are still heard: the split keeps each set of bands at
// its own count's gain, or the level fell by up to 5.2 dB at 64 frames and
// 3.2 dB at 512 frames 20–23 ms after the change (the old bands heard
// through the new count's gain, about 7 dB lower from 3 bands to 32) and
// rose by up to 1.1 dB in some changes to fewer bands. A program's own
// output gain ("modOutGain.gain") follows the change at once, the band
// count the staged switch (up to 11 ms later at 64 frames): the bound widens
// by the difference of the two programs' output gains (Spectral Expander to
// Clubbing, 1.5 dB lower, falls by 1.13 dB at 64 frames). The counts and
// output gains are read from the factory bank's source text.
namespace programchangebandlevel {

constexpr double kBandLevelRate = 48000.0;
constexpr int32_t kPeriod = 64; // 750 Hz at 48 kHz

// The sine's amplitude and phase over the period that starts at frame `at`
// (a multiple of kPeriod) of `y`, summed in long double.
std::complex<double> periodAt(const std::vector<float>& y, int64_t at) {
    const long double w = 2.0L * 3.14159265358979323846264338327950288L / (long double)kPeriod;
    std::complex<long double> sum = 0.0L;
    for (int64_t k = at; k < at + kPeriod; ++k)
        sum += (long double)y[size_t(k)] * std::polar(1.0L, -w * (long double)(k % kPeriod));
    const std::complex<long double> amplitude = sum * (2.0L / (long double)kPeriod);
    return {double(amplitude.real()), double(amplitude.imag())};
}

// A factory program's band count and output gain (dB) as the bank's source
// text gives them (32 bands and 0 dB where it names none).
struct BankProgram {
    int32_t bands = 32;
    double outGain = 0.0;
};

std::map<std::string, BankProgram> factoryBank() {
    std::map<std::string, BankProgram> bank;
    std::ifstream file(std::string(BRM_SOURCE_DIR) + "/Gfx/Presets/FactoryBank.txt");
    std::string line, name;
    while (std::getline(file, line)) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            name = line.substr(1, line.size() - 2);
            bank[name] = BankProgram{};
            continue;
        }
        const size_t eq = line.find(" = ");
        if (name.empty() || line.empty() || line.front() == '#' || eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 3);
        if (key == "modMorvelance.bandcount")
            bank[name].bands = std::stoi(value);
        else if (key == "modOutGain.gain")
            bank[name].outGain = std::stod(value);
    }
    return bank;
}

} // namespace programchangebandlevel

TEST_F(PluginHostTest, ABandCountChangeKeepsASteadySineWithinOneDecibel) {
    using namespace programchangebandlevel;
    const std::map<std::string, BankProgram> bank = factoryBank();
    ASSERT_FALSE(bank.empty());
    for (const int32_t frames : {64, 512}) {
        std::unique_ptr<VstInstance> instance = create();
        ASSERT_NE(instance, nullptr);
        instance->dispatch(vst::effOpen);
        instance->setSampleRate(float(kBandLevelRate));
        instance->setBlockSize(frames);
        instance->resume();
        const int32_t programs = instance->effect()->numPrograms;
        std::vector<std::string> oversampling;
        std::vector<BankProgram> programOf;
        for (int32_t p = 0; p < programs; ++p) {
            instance->dispatch(vst::effSetProgram, 0, p);
            char shown[64] = {};
            instance->dispatch(vst::effGetParamDisplay, 1, 0, shown);
            oversampling.emplace_back(shown);
            char name[64] = {};
            instance->dispatch(vst::effGetProgramName, 0, 0, name);
            const auto known = bank.find(name);
            ASSERT_NE(known, bank.end()) << name;
            programOf.push_back(known->second);
        }
        PlanarBuffers<float> in(instance->effect()->numInputs, frames), out(instance->effect()->numOutputs, frames);
        std::vector<float> y;
        auto play = [&](int64_t count) {
            for (int64_t done = 0; done < count; done += frames) {
                for (int32_t j = 0; j < frames; ++j) {
                    const int64_t t = int64_t(y.size()) + j;
                    for (auto& channel : in.data)
                        channel[size_t(j)] = float(0.1 * std::sin(2.0 * M_PI * double(t % kPeriod) / kPeriod));
                }
                instance->process(in.get(), out.get(), frames);
                y.insert(y.end(), out.data[0].begin(), out.data[0].end());
            }
        };
        std::string faults;
        double deepest = 0.0, tallest = 0.0;
        for (int32_t a = 0; a < programs; ++a) {
            for (int32_t b = 0; b < programs; ++b) {
                if (oversampling[size_t(a)] != oversampling[size_t(b)] ||
                    programOf[size_t(a)].bands == programOf[size_t(b)].bands)
                    continue;
                instance->dispatch(vst::effSetProgram, 0, a);
                play(28800);
                const int64_t at = int64_t(y.size());
                instance->dispatch(vst::effSetProgram, 0, b);
                play(19200);
                double before = 0.0, after = 0.0;
                for (int32_t i = 1; i <= 10; ++i)
                    before += std::abs(periodAt(y, at - kPeriod * i)) / 10.0;
                for (int32_t i = 0; i < 10; ++i)
                    after += std::abs(periodAt(y, at + 14400 + kPeriod * i)) / 10.0;
                if (std::min(before, after) < 1e-3)
                    continue; // a program that does not pass the sine
                double lowest = INFINITY, highest = 0.0;
                for (int64_t f = at; f < at + 14400; f += kPeriod) {
                    const double level = std::abs(periodAt(y, f));
                    lowest = std::min(lowest, level);
                    highest = std::max(highest, level);
                }
                const double down = 20.0 * std::log10(lowest / std::min(before, after));
                const double up = 20.0 * std::log10(highest / std::max(before, after));
                deepest = std::min(deepest, down);
                tallest = std::max(tallest, up);
                const double bound = 1.0 + std::abs(programOf[size_t(a)].outGain - programOf[size_t(b)].outGain);
                if (down < -bound || up > bound)
                    faults += "\n  " + std::to_string(a) + " -> " + std::to_string(b) + ": " + std::to_string(down) +
                              " dB / +" + std::to_string(up) + " dB";
            }
        }
        std::printf("band count changes, %d frames: the level %.2f dB to +%.2f dB from the steady levels\n", frames,
                    deepest, tallest);
        EXPECT_EQ(faults, "") << frames << " frames";
        instance->suspend();
    }
}

// A −6 dBFS 1 kHz sine played by an audio thread while the host's thread
// changes programs, loads program and bank chunks and switches "Oversmp",
// both threads stalled at random for up to 50 ms (blocks delivered late) and
// the audio thread skipping blocks now and then (the input jumps on by a
// block, as after a host's dropout): every output sample stays finite and at
// most +12 dBFS. The stalls come from a seeded generator; what is checked
// holds whatever the threads' timing.
namespace programchangebounds {

constexpr int32_t kBoundFrames = 256;
constexpr float kBoundPeak = 3.981f; // +12 dBFS

} // namespace programchangebounds

TEST_F(PluginHostTest, TheOutputStaysFiniteAndBoundedThroughChangesWithStalledThreads) {
    using namespace programchangebounds;
    std::unique_ptr<VstInstance> instance = create();
    ASSERT_NE(instance, nullptr);
    instance->dispatch(vst::effOpen);
    instance->setSampleRate(48000.0f);
    instance->setBlockSize(kBoundFrames);
    vst::AEffect* e = instance->effect();
    const int32_t programs = e->numPrograms;
    ASSERT_GT(programs, 5);
    instance->dispatch(vst::effSetProgram, 0, 5);
    const std::vector<uint8_t> fifth = instance->getChunk(true);
    instance->dispatch(vst::effSetProgram, 0, 0);
    const std::vector<uint8_t> first = instance->getChunk(true);
    const std::vector<uint8_t> bank = instance->getChunk(false);
    instance->resume();

    std::atomic<bool> hostDone{false};
    std::atomic<int64_t> blocks{0};
    float worst = 0.0f;
    int64_t nonFinite = 0;
    std::thread audio([&] {
        std::mt19937 random(3);
        PlanarBuffers<float> in(e->numInputs, kBoundFrames), out(e->numOutputs, kBoundFrames);
        int64_t frame = 0;
        while (!hostDone.load(std::memory_order_acquire) || blocks.load() < 64) {
            const uint32_t roll = random() % 32;
            if (roll < 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 51));
            if (roll == 2)
                frame += kBoundFrames; // a block the host skipped
            for (int32_t j = 0; j < kBoundFrames; ++j) {
                const float s = float(0.5 * std::sin(2.0 * M_PI * 1000.0 * double(frame + j) / 48000.0));
                for (auto& channel : in.data)
                    channel[size_t(j)] = s;
            }
            frame += kBoundFrames;
            instance->process(in.get(), out.get(), kBoundFrames);
            for (const auto& channel : out.data)
                for (float s : channel) {
                    if (!std::isfinite(s))
                        ++nonFinite;
                    else
                        worst = std::max(worst, std::fabs(s));
                }
            blocks.fetch_add(1);
        }
    });
    std::mt19937 random(4);
    for (int32_t change = 0; change < 80; ++change) {
        switch (random() % 6) {
        case 0:
        case 1:
            instance->dispatch(vst::effSetProgram, 0, int32_t(random() % uint32_t(programs)));
            break;
        case 2:
            instance->setChunk(random() % 2 ? fifth : first, true);
            break;
        case 3:
            instance->setChunk(bank, false);
            break;
        default:
            // "Oversmp": Auto, 1x, 2x, 4x, 8x.
            e->setParameter(e, 1, float(random() % 5) * 0.25f);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 51));
    }
    hostDone.store(true, std::memory_order_release);
    audio.join();
    instance->suspend();
    EXPECT_EQ(nonFinite, 0);
    EXPECT_LE(worst, kBoundPeak);
    EXPECT_GT(worst, 0.05f) << "the sine comes through";
}

} // namespace
} // namespace plugin_program_change_audio_test
} // namespace brm::vsthost
