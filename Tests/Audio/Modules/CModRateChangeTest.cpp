// Interpolator and decimator: output against the textbook definitions
// (zero stuffing with gain 2; keeping the samples at even stream positions),
// whatever the step partition, and the rates and latencies they announce.
#include "Audio/Modules/CModDecimator.h"
#include "Audio/Modules/CModInterpolator.h"

#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace brm::test {
namespace c_mod_rate_change_test {
namespace {

/// A process fed by a Feeder on port 0 and recorded by one recorder.
template <class P>
struct RateRig {
    RateRig(std::vector<Feeder::Channel> layout, double rate) : rec(&context) {
        proc.setKernel(&context);
        proc.init().drop();
        proc.addLink(&rec, 0, 0);
        in = std::make_unique<Feeder>(proc);
        in->setLayout(rate, layout);
    }
    // The feeder goes first and the links after it, while context, proc and rec still exist; the
    // members themselves are destroyed after this body has run.
    ~RateRig() {
        in.reset();
        proc.unlinkAll();
    }
    /// Queues `frames` samples of every channel from position `at` of its
    /// signal and runs one block.
    void run(const std::vector<std::vector<double>>& signals, size_t at, size_t frames) {
        // The feeder gets a bare pointer into each signal, so the caller must keep at + frames
        // within the signal's length.
        for (size_t c = 0; c < signals.size(); ++c)
            in->push(uint32_t(c), signals[c].data() + at, int32_t(frames));
        proc.processBlock();
        rec.processBlock();
    }
    std::vector<double>& out(uint32_t c) { return rec.record[{0u, c}]; }

    // Declared first and so destroyed last, because proc and rec are both given its address.
    CZEPTAContext context;
    P proc;
    RecorderProcess rec;
    std::unique_ptr<Feeder> in;
};

/// Random partitions of n frames into steps of 1..max.
std::vector<size_t> partition(size_t n, uint32_t seed, size_t max = 37) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> len(1, max);
    std::vector<size_t> steps;
    for (size_t done = 0; done < n;) {
        // The last step is cut to what remains, so the steps add up to exactly n: with n = 300 and
        // 290 frames done, a draw of 25 becomes 10. For n = 0 the list is empty.
        const size_t s = std::min(len(rng), n - done);
        steps.push_back(s);
        done += s;
    }
    return steps;
}

TEST(CModInterpolatorTest, AnyPartitionZeroStuffsWithGainTwo) {
    const size_t n = 300;
    const std::vector<std::vector<double>> x = {noise(n, 1), noise(n, 2)};
    for (uint32_t seed : {1u, 2u, 3u}) {
        // Both channels arrive with 3 frames of latency at 44100 Hz. The same time is 6 frames at
        // 88200 Hz, which the check at the end expects.
        RateRig<CModInterpolator> r({{0, 0, 3}, {1, 0, 3}}, 44100.0);
        size_t at = 0;
        for (size_t s : partition(n, seed)) {
            r.run(x, at, s);
            at += s;
        }
        for (uint32_t c = 0; c < 2; ++c) {
            // Stops the test on a wrong size, since the loop below indexes up to 2n - 1.
            ASSERT_EQ(r.out(c).size(), 2 * n);
            for (size_t k = 0; k < n; ++k) {
                // Doubling a double loses no bits, so exact equality is the right comparison.
                EXPECT_EQ(r.out(c)[2 * k], 2.0 * x[c][k]) << k;
                EXPECT_EQ(r.out(c)[2 * k + 1], 0.0) << k;
            }
        }
        EXPECT_EQ(r.rec.sampleRate, 88200.0);
        EXPECT_EQ(r.rec.inputLatency(), 6u);
    }
}

TEST(CModInterpolatorTest, OneSampleStepAndNoLinkReleasesBuffers) {
    CZEPTAContext context;
    const int32_t freeBefore = freeDescriptorCount(context);
    {
        // Nothing is linked to the output here, so the block it produces has no reader; the free
        // count must still return to its value from before the process existed.
        CModInterpolator proc;
        proc.setKernel(&context);
        Feeder in(proc);
        in.setLayout(44100.0, {{0, 0, 0}});
        in.push(0, std::vector<double>{0.25});
        proc.processBlock();
        proc.unlinkAll();
    }
    EXPECT_EQ(freeDescriptorCount(context), freeBefore);
    RateRig<CModInterpolator> r({{0, 0, 0}}, 44100.0);
    r.run({{0.25}}, 0, 1);
    EXPECT_EQ(r.out(0), (std::vector<double>{0.5, 0.0}));
}

TEST(CModDecimatorTest, StepsThreeOneTwoTwoKeepEvenPositions) {
    std::vector<double> x(8);
    for (size_t k = 0; k < 8; ++k)
        x[k] = double(k + 1);
    RateRig<CModDecimator> r({{0, 0, 8}}, 88200.0);
    size_t at = 0;
    // Phase after each step, 1 when the next sample sits at an odd position. The 3-step keeps
    // positions 0 and 2 and ends before position 3; the 1-step drops position 3 and returns to
    // phase 0; the two 2-steps keep positions 4 and 6 and leave the phase alone.
    const int32_t phases[] = {1, 0, 0, 0};
    int32_t i = 0;
    for (size_t s : {3u, 1u, 2u, 2u}) {
        r.run({x}, at, s);
        at += s;
        EXPECT_EQ(r.proc.phase, phases[i++]);
    }
    EXPECT_EQ(r.out(0), (std::vector<double>{1.0, 3.0, 5.0, 7.0}));
    EXPECT_EQ(r.rec.sampleRate, 44100.0);
    EXPECT_EQ(r.rec.inputLatency(), 4u);
    EXPECT_TRUE(r.proc.lines.isEmpty());
}

TEST(CModDecimatorTest, AnyPartitionEqualsOneStep) {
    const size_t n = 301;
    const std::vector<std::vector<double>> x = {noise(n, 5), noise(n, 6)};
    // Both cases announce 4 frames: 8 halves evenly, while 7 first gets one sample of delay per
    // channel to become 8.
    for (uint32_t latency : {8u, 7u}) {
        for (uint32_t seed : {4u, 5u, 6u}) {
            RateRig<CModDecimator> r({{0, 0, latency}, {1, 0, latency}}, 88200.0);
            size_t at = 0;
            for (size_t s : partition(n, seed)) {
                r.run(x, at, s);
                at += s;
            }
            EXPECT_EQ(r.rec.inputLatency(), 4u);
            EXPECT_EQ(r.proc.lines.count(), latency & 1u ? 2 : 0);
            for (uint32_t c = 0; c < 2; ++c) {
                // Delayed by one sample (the first one repeated) when the
                // latency is odd.
                std::vector<double> d = x[c];
                // With latency 7 the kept samples are x[0], x[1], x[3], x[5] and so on, instead of
                // x[0], x[2], x[4]. The extra last element of d lies beyond the loop below.
                if (latency & 1u)
                    d.insert(d.begin(), x[c][0]);
                std::vector<double> expect;
                for (size_t k = 0; k < n; k += 2)
                    expect.push_back(d[k]);
                EXPECT_EQ(r.out(c), expect) << "latency " << latency << " seed " << seed;
            }
        }
    }
}

TEST(CModDecimatorTest, EvenLatencyAfterOddDeletesTheDelayLines) {
    RateRig<CModDecimator> r({{0, 0, 7}, {1, 0, 7}}, 88200.0);
    const std::vector<std::vector<double>> x = {noise(8, 1), noise(8, 2)};
    r.run(x, 0, 4);
    EXPECT_EQ(r.proc.lines.count(), 2);
    // The latency turns even in mid-stream, on the same process, which must then drop the two
    // delay lines it built for the odd one.
    r.in->setLayout(88200.0, {{0, 0, 8}, {1, 0, 8}});
    r.run(x, 4, 4);
    EXPECT_TRUE(r.proc.lines.isEmpty());
    EXPECT_EQ(r.rec.inputLatency(), 4u);
}

TEST(CModDecimatorTest, OneSampleAtOddPhasePublishesNothing) {
    RateRig<CModDecimator> r({{0, 0, 0}}, 88200.0);
    r.run({{1.0, 2.0, 3.0}}, 0, 1);
    EXPECT_EQ(r.proc.phase, 1);
    // Position 1 is odd, so this block yields no sample and just moves the phase back to 0.
    r.run({{1.0, 2.0, 3.0}}, 1, 1);
    EXPECT_EQ(r.proc.phase, 0);
    EXPECT_EQ(r.out(0), (std::vector<double>{1.0}));
}

} // namespace
} // namespace c_mod_rate_change_test
} // namespace brm::test
