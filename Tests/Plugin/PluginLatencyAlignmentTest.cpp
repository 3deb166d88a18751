// Program changes while a host plays, against a fresh instance given the
// changed one's state: the two must come out in step, or the difference must
// reach the host as a latency it can compensate.
//
// One instance plays broadband noise in blocks as a host does and takes
// factory programs by effSetProgram between blocks, each held half a second
// (program 0 runs 32 bands, 1 four, 2 twelve, 5 runs 2x oversampling); once
// the last one has settled, its bank chunk goes to a fresh instance (setChunk
// before its resume, as a host restoring a session does). Both then play the
// same noise, and once the fresh one has settled too, the long-double
// cross-correlation of their outputs over ±1100 lags (past the largest
// latency and a whole delay-line chunk) finds how much later one comes out
// than the other. The latencies they report must differ by exactly that.
//
// The host acts on a latency notice (audioMasterIOChanged) as hosts with
// delay compensation do: it suspends and resumes the instance after that
// block and reads initialDelay again. A latency that moves without a notice
// is counted.
//
// The noise is about 40 dB below full scale, so the compressors rest and
// the processing is a fixed filter; the input-to-output correlation of each
// instance then peaks at its report, less the band filters' fraction of a
// sample (within one sample).
#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace brm::vsthost {
namespace plugin_latency_alignment_test {
namespace {

constexpr int32_t kMaxLag = 1100;
constexpr double kLeadSeconds = 0.3;
constexpr double kHoldSeconds = 0.5;
// Played at the pace of the audio after a program that changes "Oversmp".
constexpr double kPacedSeconds = kHoldSeconds;
constexpr double kSettleSeconds = 1.5;
constexpr int32_t kCompared = 16384;

// White noise about 40 dB below full scale at stream frame n: a hash of n,
// so both instances get the same input at the same frame.
float noiseAt(int64_t n) {
    uint64_t z = uint64_t(n) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return float((double(z >> 40) / double(1ull << 24) - 0.5) * 0.035);
}

int64_t framesOf(double seconds, double rate, int32_t block) {
    const int64_t frames = int64_t(seconds * rate);
    return (frames + block - 1) / block * block;
}

// One instance as a host runs it: the noise from a stream position in
// blocks, a restart after each latency notice, the latency it reports.
class NoisePlayer {
public:
    NoisePlayer(VstInstance& instance, int32_t block)
        : m_instance(instance), m_block(block), m_in(instance.effect()->numInputs, block),
          m_out(instance.effect()->numOutputs, block), reported(instance.effect()->initialDelay) {}

    // Plays `frames` (whole blocks) from stream frame `at`, keeping the
    // first output channel in `keep` when given; at a `pacedRate` above 0,
    // each block starts no earlier than the audio before it lasts.
    void play(int64_t& at, int64_t frames, std::vector<double>* keep = nullptr, double pacedRate = 0.0) {
        const auto start = std::chrono::steady_clock::now();
        for (int64_t done = 0; done < frames; done += m_block) {
            if (pacedRate > 0.0)
                std::this_thread::sleep_until(start + std::chrono::duration<double>(double(done) / pacedRate));
            for (int32_t j = 0; j < m_block; ++j) {
                const float s = noiseAt(at + j);
                for (auto& channel : m_in.data)
                    channel[size_t(j)] = s;
            }
            const int32_t notices = m_instance.counters().ioChanged.load();
            m_instance.process(m_in.get(), m_out.get(), m_block);
            at += m_block;
            if (keep != nullptr)
                keep->insert(keep->end(), m_out.data[0].begin(), m_out.data[0].end());
            if (m_instance.counters().ioChanged.load() != notices) {
                m_instance.suspend();
                m_instance.resume();
                ++restarts;
            } else if (m_instance.effect()->initialDelay != reported) {
                ++unannounced;
            }
            reported = m_instance.effect()->initialDelay;
        }
    }

    VstInstance& m_instance;
    int32_t m_block;
    PlanarBuffers<float> m_in, m_out;
    int32_t reported;
    int32_t restarts = 0;
    int32_t unannounced = 0;
};

// The lag (−kMaxLag … kMaxLag) at which Σ earlier[j]·later[j + lag], summed
// in long double, peaks: how much later `later` comes out.
int32_t correlationLag(const std::vector<double>& earlier, const std::vector<double>& later) {
    long double best = 0.0L;
    int32_t bestLag = 0;
    bool first = true;
    const int32_t n = int32_t(earlier.size());
    for (int32_t lag = -kMaxLag; lag <= kMaxLag; ++lag) {
        long double sum = 0.0L;
        for (int32_t j = std::max(0, -lag); j < n && j + lag < int32_t(later.size()); ++j)
            sum += (long double)earlier[size_t(j)] * (long double)later[size_t(j + lag)];
        if (first || sum > best) {
            best = sum;
            bestLag = lag;
            first = false;
        }
    }
    return bestLag;
}

std::unique_ptr<VstInstance> opened(VstLibrary& library, double rate, int32_t block) {
    std::unique_ptr<VstInstance> instance = VstInstance::create(library);
    if (instance == nullptr)
        return nullptr;
    instance->dispatch(vst::effOpen);
    instance->setSampleRate(float(rate));
    instance->setBlockSize(block);
    return instance;
}

struct Outcome {
    bool ran = false;
    int32_t changedReport = -1;
    int32_t freshReport = -1;
    // How much later the changed instance comes out than the fresh one,
    // and each one's input-to-output lag.
    int32_t lag = 0;
    int32_t changedDelay = 0;
    int32_t freshDelay = 0;
    int32_t restarts = 0;
    int32_t unannounced = 0;
};

// "Oversmp" (host parameter 1) as the instance shows it.
std::string oversamplingShown(VstInstance& instance) {
    char shown[64] = {};
    instance.dispatch(vst::effGetParamDisplay, 1, 0, shown);
    return shown;
}

Outcome runCase(VstLibrary& library, double rate, int32_t block, const std::vector<int32_t>& programs) {
    Outcome o;
    std::unique_ptr<VstInstance> changed = opened(library, rate, block);
    if (changed == nullptr)
        return o;
    changed->resume();
    NoisePlayer changedPlayer(*changed, block);
    int64_t at = 0;
    changedPlayer.play(at, framesOf(kLeadSeconds, rate, block));
    for (int32_t p : programs) {
        const std::string factor = oversamplingShown(*changed);
        changed->dispatch(vst::effSetProgram, 0, p);
        // The host processes in real time: a new oversampling factor's chain
        // is made on the background worker in the wall-clock time the audio
        // takes, which blocks played as fast as they can leave it short of
        // on a loaded machine (the old chain then still played at the end).
        const int64_t paced = oversamplingShown(*changed) != factor ? framesOf(kPacedSeconds, rate, block) : 0;
        changedPlayer.play(at, paced, nullptr, rate);
        changedPlayer.play(at, framesOf(kHoldSeconds, rate, block) - paced);
    }
    changedPlayer.play(at, framesOf(kSettleSeconds, rate, block));
    const std::vector<uint8_t> chunk = changed->getChunk(false);
    std::unique_ptr<VstInstance> fresh = opened(library, rate, block);
    if (fresh == nullptr || chunk.empty() || !fresh->setChunk(chunk, false))
        return o;
    fresh->resume();
    NoisePlayer freshPlayer(*fresh, block);
    int64_t freshAt = at;
    changedPlayer.play(at, framesOf(kSettleSeconds, rate, block));
    freshPlayer.play(freshAt, framesOf(kSettleSeconds, rate, block));
    std::vector<double> a, b;
    changedPlayer.play(at, framesOf(double(kCompared) / rate, rate, block), &a);
    freshPlayer.play(freshAt, framesOf(double(kCompared) / rate, rate, block), &b);
    std::vector<double> in(a.size());
    for (size_t j = 0; j < in.size(); ++j)
        in[j] = noiseAt(at - int64_t(in.size()) + int64_t(j));
    o.ran = true;
    o.changedReport = changedPlayer.reported;
    o.freshReport = freshPlayer.reported;
    o.lag = correlationLag(b, a);
    o.changedDelay = correlationLag(in, a);
    o.freshDelay = correlationLag(in, b);
    o.restarts = changedPlayer.restarts;
    o.unannounced = changedPlayer.unannounced + freshPlayer.unannounced;
    changed->suspend();
    fresh->suspend();
    return o;
}

std::string sequenceText(const std::vector<int32_t>& programs) {
    std::string text;
    for (int32_t p : programs)
        text += (text.empty() ? "" : "->") + std::to_string(p);
    return text;
}

void expectInStep(VstLibrary& library, const char* filters) {
    // Band counts 4, 32, 12 and back, and 2x oversampling in and out.
    const std::vector<std::vector<int32_t>> sequences = {{1, 0, 2, 0}, {1, 0},    {2, 0},       {0, 1}, {0, 5, 0},
                                                         {5, 1},       {1, 5, 2}, {2, 1, 5, 0}, {0, 5}};
    for (double rate : {48000.0, 96000.0}) {
        for (int32_t block : {64, 512}) {
            for (const std::vector<int32_t>& programs : sequences) {
                const std::string where = std::string(filters) + " filters, " + std::to_string(int(rate)) + " Hz, " +
                                          std::to_string(block) + " frames, programs " + sequenceText(programs);
                const Outcome o = runCase(library, rate, block, programs);
                ASSERT_TRUE(o.ran) << where;
                std::printf("  %s: reported %d (fresh %d), %d restarts; output lag %d; in to out %d (fresh %d)\n",
                            where.c_str(), o.changedReport, o.freshReport, o.restarts, o.lag, o.changedDelay,
                            o.freshDelay);
                EXPECT_EQ(o.lag, o.changedReport - o.freshReport) << where;
                EXPECT_EQ(o.changedReport, o.freshReport) << where;
                EXPECT_EQ(o.unannounced, 0) << where;
                EXPECT_NEAR(o.changedDelay, o.changedReport, 1) << where;
                EXPECT_NEAR(o.freshDelay, o.freshReport, 1) << where;
            }
        }
    }
}

TEST_F(PluginHostTest, ProgramChangesLeaveTheOutputInStepWithAFreshInstanceOfTheSameState) {
    expectInStep(library, "linear-phase");
}

// With the half-band resampling filters every oversampling factor has a
// latency of its own, so the changes into and out of 2x move it: the host
// hears of each move and restarts.
TEST_F(PluginHostTest, ProgramChangesLeaveTheOutputInStepWithAFreshInstanceWithHalfBandFilters) {
    OversamplingFilterSetting halfBand("0");
    ASSERT_TRUE(halfBand.written());
    expectInStep(library, "half-band");
}

} // namespace
} // namespace plugin_latency_alignment_test
} // namespace brm::vsthost
