// The meter kernels against independent references: the one-pole
// coefficient by its −3 dB point, a long-double model of the followers with
// sub-block extremes and a hold over the last H sub-blocks, hand-worked hold
// sequences, and Pearson's correlation (long double) for the correlation
// meter.
#include "Audio/Kernels/CZEPTAContext.h"
#include "Audio/Kernels/ZEPTAMeterKernels.h"
#include "../ZEPTAOpTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace brm::zepta_meter_kernels_test {
namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using test::makeOp;

// Squared magnitude of the one-pole y ← y + (x − y)·c at frequency f.
long double onePolePower(long double c, long double f, long double fs) {
    const long double w = 2 * kPi * f / fs;
    const long double a = 1 - c;
    return c * c / (1 - 2 * a * std::cos(w) + a * a);
}

// Turns a time setting into the frequency at which the smoothing should be 3 dB down. For example
// 0.1 s gives about 7.33 Hz, and doubling the time halves the frequency.
long double timeFrequency(long double seconds) { return 1 / (1.3643161L * seconds); }

// Picks the kernel pair in Meter::run and the recursion in MeterModel::sample. Level holds maxima,
// while compression and difference hold minima.
enum class Form { level, compression, difference };

// A meter's state and history as the caller sets them up, initialised by
// ZEPTA_meteri.
struct Meter {
    // The state is first filled with a junk pattern, then only the caller's settings are written,
    // so everything else the tests read back has to come from init. The history and its canaries
    // start as NaN: init must replace the first h entries and leave the rest, and a canary that
    // leaked into a result would turn it into NaN.
    Meter(double start, uint32_t h, uint32_t s, double integration, double release, double bias, bool biased,
          double sampleRate, uint32_t canaries = 2)
        : block(new double[h + canaries]), history(block.get()) {
        std::fill(history, history + h + canaries, kNaN);
        std::memset(&state, 0xA5, sizeof state);
        state.startLevel = start;
        state.historyLength = h;
        state.subBlockLength = s;
        state.integrationTime = integration;
        state.releaseTime = release;
        state.biasTime = bias;
        // Clears eight bytes from the flag's address before setting it, so any of them beyond the
        // flag's own width hold 0 and not the junk pattern.
        std::memset(&state.biasFlag, 0, 8);
        state.biasFlag = biased ? 1 : 0;
        // For init the op's scalar carries the sample rate; for the read-out kernels below the
        // same slot carries the gain.
        CZEPTAOp op = makeOp(0, sampleRate, {history, &state});
        zepta::meteri(&op);
    }

    // One block through the form's kernel; with `readOut` through the read-out
    // kernel (gain `gain`), the pair going to `pair`.
    void run(Form form, const double* a, const double* b, int32_t n, bool readOut = false, double gain = 1.0) {
        // Slots run history, state, then the read-out pair if there is one, then the inputs. The
        // pair sits in front of the inputs, so switching the read-out on shifts a and b by one
        // slot. Only the difference form takes b, and the others may be called with null for it.
        void* h = history;
        switch (form) {
        case Form::level: {
            CZEPTAOp op = readOut ? makeOp(n, gain, {h, &state, pair, const_cast<double*>(a)})
                                  : makeOp(n, 0.0, {h, &state, const_cast<double*>(a)});
            readOut ? zepta::metersub(&op) : zepta::meter(&op);
            break;
        }
        case Form::compression: {
            CZEPTAOp op = readOut ? makeOp(n, gain, {h, &state, pair, const_cast<double*>(a)})
                                  : makeOp(n, 0.0, {h, &state, const_cast<double*>(a)});
            readOut ? zepta::metersubc(&op) : zepta::meterc(&op);
            break;
        }
        case Form::difference: {
            CZEPTAOp op = readOut ? makeOp(n, gain, {h, &state, pair, const_cast<double*>(a), const_cast<double*>(b)})
                                  : makeOp(n, 0.0, {h, &state, const_cast<double*>(a), const_cast<double*>(b)});
            readOut ? zepta::metersubd(&op) : zepta::meterd(&op);
            break;
        }
        }
    }

    // The H entries and the canaries after them, in one heap block of exactly
    // that size, so that ASan also sees a write past the last canary.
    std::vector<double> historyCopy(size_t entries) const { return {history, history + entries}; }

    CZEPTAMeterState state;
    std::unique_ptr<double[]> block;
    // Declared after block because members are initialised in declaration order and this pointer
    // is taken from block.
    double* history;
    // Stays NaN until a read-out kernel has written it, so a missing write cannot pass for a
    // reading.
    double pair[2] = {kNaN, kNaN};
};

TEST(MeterKernels, InitialisationSetsCoefficientsFollowersAndHistory) {
    // The release time of 0.00009 s is chosen just under the 0.0001 s limit, where smoothing is
    // switched off and the coefficient is exactly 1.
    Meter m(0.25, 3, 7, 0.1, 0.00009, 2.0, false, 44100.0);
    const CZEPTAMeterState& st = m.state;
    EXPECT_NEAR(st.integrationCoefficient, 0.00104376, 5e-9);
    EXPECT_EQ(st.releaseCoefficient, 1.0);
    for (double w : {st.meanSquare, st.meanSquareB, st.release, st.bias, st.publishedHold, st.runningExtreme, st.hold})
        EXPECT_EQ(w, 0.25);
    EXPECT_EQ(st.samplesLeft, 7u);
    EXPECT_EQ(st.holdCountdown, 3u);
    // The history is filled from its end downwards, so with H = 3 the first closed sub-block goes
    // to entry 2.
    EXPECT_EQ(st.writeIndex, 2u);
    EXPECT_EQ(st.lastIndex, 2u);
    EXPECT_EQ(st.historyLength, 3u); // the caller's words stay
    EXPECT_EQ(st.subBlockLength, 7u);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(m.history[i], 0.25);
    // First canary, one past the last valid entry.
    EXPECT_TRUE(std::isnan(m.history[3]));

    // Each coefficient puts the one-pole's −3 dB point at its frequency, to
    // the precision that b − 1 = 1 − cos ω keeps in doubles.
    struct Row {
        double seconds, fs, coefficient;
    };
    Meter n(0.0, 1, 1, 0.3, 1.5, 0.01, false, 48000.0);
    const Row rows[] = {{0.1, 44100.0, st.integrationCoefficient},
                        {2.0, 44100.0, st.biasCoefficient},
                        {0.3, 48000.0, n.state.integrationCoefficient},
                        {1.5, 48000.0, n.state.releaseCoefficient},
                        {0.01, 48000.0, n.state.biasCoefficient}};
    for (const Row& r : rows) {
        // Checks the coefficient by its effect instead of repeating its formula: the filter power
        // at the wanted frequency must be one half. The tolerance grows as 1 − cos ω shrinks: for
        // 2 s at 44100 Hz that difference is about 1.4e-9, giving roughly 6.5e-7.
        const long double f = timeFrequency(r.seconds);
        const double tolerance =
            4 * std::numeric_limits<double>::epsilon() / static_cast<double>(1 - std::cos(2 * kPi * f / r.fs));
        EXPECT_NEAR(static_cast<double>(onePolePower(r.coefficient, f, r.fs)), 0.5, tolerance)
            << r.seconds << " s at " << r.fs;
    }
    // A release time of exactly 0.0001 s is smoothed.
    Meter edge(0.0, 1, 1, 0.1, 0.0001, 1.0, false, 44100.0);
    // Together with the 0.00009 s case above this pins the comparison as strictly below 0.0001 s.
    EXPECT_LT(edge.state.releaseCoefficient, 1.0);
}

TEST(MeterKernels, ShortReleaseTracksTheMeanSquareAtEverySample) {
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.3);
    for (Form form : {Form::level, Form::compression}) {
        // Each form starts from its resting value, 0 for a maximum and 1 for a minimum. The
        // release time is under the limit, so the follower has no smoothing in either direction.
        Meter m(form == Form::level ? 0.0 : 1.0, 2, 16, 0.01, 0.00005, 1.0, false, 48000.0);
        for (int32_t i = 0; i < 2000; ++i) {
            // The drop to a hundredth after 1000 samples makes the mean square fall for a long
            // stretch, where a smoothed level follower would lag behind. The rise at the start
            // does the same job for the compression form.
            const double x = noise(rng) * (i < 1000 ? 1.0 : 0.01);
            // One sample per call, because the state can only be inspected between calls.
            m.run(form, &x, nullptr, 1);
            ASSERT_EQ(m.state.release, m.state.meanSquare) << "sample " << i;
        }
    }
}

// Amplitudes per sub-block of S = 4 samples, H = 4, long integration and no
// release smoothing: every sub-block's extreme is exactly its amplitude².
std::vector<double> levelHolds(const std::vector<double>& amplitudes, std::vector<uint32_t>* countdowns) {
    // With 10 s of integration the mean square moves by about 1e-5 of the difference per sample,
    // so it stays far below the squared samples and never decides a maximum.
    Meter m(0.0, 4, 4, 10.0, 0.00001, 1.0, false, 48000.0);
    std::vector<double> holds;
    for (double a : amplitudes) {
        // Alternating signs leave the square constant, so the block closes exactly one sub-block
        // with the value a².
        const double block[4] = {a, -a, a, -a};
        m.run(Form::level, block, nullptr, 4);
        holds.push_back(m.state.publishedHold);
        if (countdowns)
            countdowns->push_back(m.state.holdCountdown);
    }
    return holds;
}

TEST(MeterKernels, LoudSubBlockHoldsForHSubBlocksThenTheRescanFindsTheNextLargest) {
    // With H = 4 the 1.0 from close 1 is still in the window at close 4 and gone at close 5. The
    // window is then 0.6, 0.2, 0.3, 0.1, giving 0.36. At close 6 the 0.6 has left too and 0.3
    // takes over until close 7.
    const std::vector<double> a = {0.1, 1.0, 0.6, 0.2, 0.3, 0.1, 0.1, 0.1, 0.1};
    const std::vector<double> holds = levelHolds(a, nullptr);
    // Closes 1 to 4 hold the loud sub-block; then the largest of the last four.
    const double expected[] = {0.1 * 0.1, 1.0, 1.0, 1.0, 1.0, 0.6 * 0.6, 0.3 * 0.3, 0.3 * 0.3, 0.1 * 0.1};
    for (size_t j = 0; j < a.size(); ++j)
        EXPECT_EQ(holds[j], expected[j]) << "close " << j;
}

TEST(MeterKernels, RescanKeepsTheNewerOfEqualExtremes) {
    std::vector<uint32_t> countdowns;
    const std::vector<double> holds = levelHolds({1.0, 0.5, 0.1, 0.5, 0.1, 0.1, 0.1, 0.1}, &countdowns);
    // At close 4 the loud entry leaves; of the two 0.25 entries (ages 3 and
    // 1) the newer is kept and holds two more sub-blocks.
    EXPECT_EQ(holds[4], 0.25);
    // The countdown is what tells the two choices apart. Had the older 0.5 been kept, its count
    // would be used up one close later, yet a new rescan would still find 0.25 and the published
    // holds would look the same.
    EXPECT_EQ(countdowns[4], 2u);
    EXPECT_EQ(countdowns[5], 1u);
    EXPECT_EQ(holds[6], 0.25);
    // The newer 0.5 came in at close 3, so closes 3 to 6 contain it and close 7 is the first
    // without it.
    EXPECT_EQ(holds[7], 0.1 * 0.1);
}

// The meter in long double, written from the description: followers per
// sample, sub-block extremes, and the hold as the extreme of the last H
// closed sub-blocks (start level before the history has filled). It takes
// the coefficients the meter computed (checked on their own above), so that
// only the recursions are compared.
struct MeterModel {
    // Needs a meter that has already been initialised, since the three coefficients are copied out
    // of its state. The window begins with H copies of the start level, so early holds take it
    // into account until H sub-blocks have closed.
    MeterModel(Form form, bool biased, long double start, uint32_t h, uint32_t s, const CZEPTAMeterState& meter)
        : form(form), biased(biased), h(h), s(s), window(h, start) {
        ci = meter.integrationCoefficient;
        cr = meter.releaseCoefficient;
        cb = meter.biasCoefficient;
        msA = msB = follower = bias = hold = extreme = start;
    }

    bool tracksMax() const { return form == Form::level; }
    long double extremeOf(long double x, long double y) const { return tracksMax() ? std::max(x, y) : std::min(x, y); }

    void sample(long double a, long double b) {
        if (form == Form::level) {
            const long double p = a * a;
            msA += (p - msA) * ci;
            // A rise in the mean square is taken over at once and only a fall is smoothed. The
            // compression branch mirrors this, falling at once and rising slowly.
            follower = msA > follower ? msA : follower + (msA - follower) * cr;
            // The raw square competes with the follower, so a single peak reaches the hold even
            // when the mean square hardly moves.
            extreme = std::max({follower, p, extreme});
        } else if (form == Form::compression) {
            long double p = a * a;
            if (biased) {
                // The order matters: the sample is divided by the bias from before this sample,
                // and the bias is updated afterwards. With a = 0.5 and bias 1, p is 0.25 and only
                // then does the bias move towards 0.25.
                p = a * a / bias;
                bias += (a * a - bias) * cb;
            }
            msA += (p - msA) * ci;
            follower = follower > msA ? msA : follower + (msA - follower) * cr;
            extreme = std::min({follower, p, extreme});
        } else {
            msA += (a * a - msA) * ci;
            msB += (b * b - msB) * ci;
            // Returning here skips the sub-block count as well, so without bias the difference
            // form never closes a sub-block and its hold keeps the start level.
            if (!biased)
                return;
            // Unlike the compression form, the bias takes in the new ratio first and the follower
            // is divided by the updated value. A zero mean square for b counts as a ratio of 1,
            // which avoids a division by zero.
            const long double r = msB == 0 ? 1 : msA / msB;
            bias += (r - bias) * cb;
            follower = r / bias;
            extreme = std::min(follower, extreme);
        }
        // Closing a sub-block slides the window by one and recomputes the hold from all H entries.
        // This is slower than a countdown with rescans but has no state that could go stale, which
        // is what makes it a useful check.
        if (++inSubBlock == s) {
            closed.push_back(extreme);
            window.pop_front();
            window.push_back(extreme);
            hold = window.front();
            for (long double e : window)
                hold = extremeOf(hold, e);
            // The next sub-block starts from the current follower and not from a neutral value, so
            // even its first sample is compared with the smoothed level.
            extreme = follower;
            inSubBlock = 0;
        }
    }

    Form form;
    bool biased;
    uint32_t h, s, inSubBlock = 0;
    std::deque<long double> window;
    std::vector<long double> closed;
    long double ci, cr, cb, msA, msB, follower, bias, hold, extreme;
};

// The tolerance is relative, one part in 1e9, so small squares are checked as strictly as large
// ones. The tiny absolute term keeps the bound nonzero when the expected value is 0.
void expectClose(double actual, long double expected, const char* what) {
    EXPECT_NEAR(actual, static_cast<double>(expected), 1e-9 * std::fabs(static_cast<double>(expected)) + 1e-300)
        << what;
}

TEST(MeterKernels, FormsFollowTheModelOverBlocksThatCutSubBlocks) {
    struct Case {
        const char* label;
        Form form;
        bool biased;
        double start;
    };
    const Case cases[] = {{"level", Form::level, false, 0.0},
                          {"compression", Form::compression, false, 1.0},
                          {"compression with bias", Form::compression, true, 1.0},
                          {"difference with bias", Form::difference, true, 1.0}};
    // Blocks of 1 to 300 samples rarely line up with 67, so they leave sub-blocks open at their
    // ends and sometimes close several in one call.
    const uint32_t h = 5, s = 67;
    const double fs = 48000.0, gain = 1.7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::mt19937 rng(11);
        std::normal_distribution<double> noise(0.0, 1.0);
        std::uniform_int_distribution<int32_t> blockSize(1, 300);
        // The meter has to exist before the model, which takes its coefficients from it.
        Meter meter(c.start, h, s, 0.05, 0.3, 0.5, c.biased, fs);
        MeterModel model(c.form, c.biased, c.start, h, s, meter.state);
        const int32_t total = 20000;
        std::vector<double> a(total), b(total);
        for (int32_t i = 0; i < total; ++i) {
            // Bursts and fades so that the hold moves both ways.
            const double envelope = 0.05 + 0.4 * (1.0 + std::sin(i * 0.0011)) * ((i / 2500) % 3 == 1 ? 0.1 : 1.0);
            a[i] = noise(rng) * envelope;
            b[i] = noise(rng) * 0.3;
        }
        int32_t at = 0;
        for (int32_t block = 0; at < total; ++block) {
            const int32_t n = std::min(blockSize(rng), total - at);
            // Alternating between the plain and the read-out kernel on one state shows that both
            // advance it in the same way.
            const bool readOut = block % 2 == 0;
            meter.run(c.form, a.data() + at, b.data() + at, n, readOut, gain);
            for (int32_t i = 0; i < n; ++i)
                model.sample(a[at + i], b[at + i]);
            at += n;

            const CZEPTAMeterState& st = meter.state;
            SCOPED_TRACE(::testing::Message() << "after sample " << at);
            expectClose(st.meanSquare, model.msA, "mean square");
            expectClose(st.release, model.follower, "word 8");
            expectClose(st.runningExtreme, model.extreme, "running extreme");
            expectClose(st.publishedHold, model.hold, "published hold");
            expectClose(st.hold, model.hold, "hold");
            // Counts down from 67 and is reloaded at a close, so it lies between 1 and 67 after
            // any block and is never left at 0.
            EXPECT_EQ(st.samplesLeft, s - model.inSubBlock);
            if (readOut) {
                const bool diff = c.form == Form::difference;
                // The difference form reads a ratio, so its read-out ignores the gain that the
                // other two forms apply.
                const long double k = diff ? 1 : gain;
                expectClose(meter.pair[0], std::sqrt(model.follower) * k, "first read-out");
                // The second value also covers the sub-block still open: a new extreme shows in
                // the read-out at once and not only when its sub-block closes.
                expectClose(meter.pair[1], std::sqrt(model.extremeOf(model.extreme, model.hold)) * k,
                            "second read-out");
            }
            // Stops at the first bad block, since an error in a recursion would repeat in all the
            // blocks after it.
            if (HasFailure())
                return;
        }
        // The history: close j went to entry (H − 1 − j) mod H.
        ASSERT_GE(model.closed.size(), h);
        // Only the last H closes are still stored. With H = 5, close 293 has 293 mod 5 = 3 and
        // therefore sits in entry 4 − 3 = 1.
        for (size_t j = model.closed.size() - h; j < model.closed.size(); ++j)
            expectClose(meter.history[(h - 1) - j % h], model.closed[j], "history entry");
        EXPECT_TRUE(std::isnan(meter.history[h]) && std::isnan(meter.history[h + 1]));
    }
}

TEST(MeterKernels, BlockSplitsCarryPartialSubBlocksBitForBit) {
    for (Form form : {Form::level, Form::compression, Form::difference}) {
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(0.0, 0.5);
        const int32_t total = 1000;
        std::vector<double> a(total), b(total);
        for (int32_t i = 0; i < total; ++i) {
            a[i] = noise(rng);
            b[i] = noise(rng);
        }
        const double start = form == Form::level ? 0.0 : 1.0;
        Meter whole(start, 3, 40, 0.02, 0.1, 0.2, true, 44100.0);
        whole.run(form, a.data(), b.data(), total);
        Meter split(start, 3, 40, 0.02, 0.1, 0.2, true, 44100.0);
        int32_t at = 0;
        // The lengths add up to 1000 and hit the edges of S = 40: a cut inside a sub-block, an
        // exact finish, a single sample, an empty block, two full sub-blocks at once, and one
        // sample beyond a full one.
        for (int32_t n : {5, 35, 1, 0, 39, 80, 41, 399, 400}) {
            split.run(form, a.data() + at, b.data() + at, n);
            at += n;
            if (n == 5) {
                // Inside the first sub-block: 35 samples left, nothing closed.
                EXPECT_EQ(split.state.samplesLeft, 35u);
                EXPECT_EQ(split.state.writeIndex, 2u);
            }
        }
        ASSERT_EQ(at, total);
        // Comparing whole structs bytewise works because both states began with the same fill
        // pattern, so any bytes init leaves alone agree as well.
        EXPECT_EQ(std::memcmp(&split.state, &whole.state, sizeof whole.state), 0) << static_cast<int>(form);
        EXPECT_EQ(std::memcmp(split.history, whole.history, 3 * sizeof(double)), 0);
    }
}

// Two level meters measured together end where each ends alone: states,
// histories (and the canaries past them) and read-outs bit for bit, whatever
// their sub-block lengths, histories, release times, gains and the blocks'
// lengths (cut inside sub-blocks of either, of length 0 or 1), with a
// read-out on some blocks and not on others.
TEST(MeterKernels, TwoLevelMetersTogetherEndAsEachAlone) {
    // Settings that may differ between the two meters of a pair. The sample rate, start level and
    // bias settings are common to both.
    struct Side {
        uint32_t h, s;
        double integration, release, gain;
    };
    const struct {
        Side a, b;
    } cases[] = {
        {{3, 40, 0.02, 0.1, 1.0}, {3, 40, 0.02, 0.1, 1.0}},   // the same clock
        {{30, 1600, 0.1, 0.5, 1.0}, {4, 7, 0.01, 0.0, 2.0}},  // sub-blocks far apart, a short release
        {{1, 1, 0.05, 0.00005, 0.5}, {5, 33, 0.3, 1.0, 1.0}}, // a sub-block per sample
        {{0, 13, 0.02, 0.2, 1.0}, {2, 64, 0.02, 0.2, 1.0}},   // no history kept
    };
    // The lengths total 2735 samples, enough for even the 1600-sample sub-block to close once,
    // which the final checks on the holds rely on.
    const int32_t lengths[] = {5, 35, 1, 0, 39, 80, 41, 64, 64, 399, 400, 7, 1600};
    for (const auto& c : cases) {
        std::mt19937 rng(13);
        std::normal_distribution<double> noise(0.0, 0.4);
        auto make = [](const Side& s) { return Meter(0.0, s.h, s.s, s.integration, s.release, 1.0, false, 48000.0); };
        Meter aloneA = make(c.a), aloneB = make(c.b), pairA = make(c.a), pairB = make(c.b);
        int32_t block = 0;
        for (int32_t n : lengths) {
            // One element more than needed keeps data() pointing at real storage when n is 0.
            std::vector<double> a(static_cast<size_t>(n) + 1), b(static_cast<size_t>(n) + 1);
            for (size_t i = 0; i < a.size(); ++i) {
                // The two inputs change loudness on different rhythms, every third block for a and
                // every second for b, so the meters do not rise and fall together.
                a[i] = noise(rng) * (block % 3 == 2 ? 0.01 : 1.0);
                b[i] = noise(rng) * (block % 2 ? 3.0 : 0.1);
            }
            const bool readOut = block % 3 != 1;
            aloneA.run(Form::level, a.data(), nullptr, n, readOut, c.a.gain);
            aloneB.run(Form::level, b.data(), nullptr, n, readOut, c.b.gain);
            // The pair kernel gets its state and buffers through one struct per side. A null pair
            // pointer asks for no read-out on that side.
            const CZEPTAMeterPairSide sideA{&pairA.state, pairA.history, a.data(), readOut ? pairA.pair : nullptr,
                                            c.a.gain};
            const CZEPTAMeterPairSide sideB{&pairB.state, pairB.history, b.data(), readOut ? pairB.pair : nullptr,
                                            c.b.gain};
            zepta::meterLevelPair(sideA, sideB, n);
            for (const auto& [alone, pair, side] :
                 {std::tuple{&aloneA, &pairA, &c.a}, std::tuple{&aloneB, &pairB, &c.b}}) {
                SCOPED_TRACE("block " + std::to_string(block) + ", S " + std::to_string(side->s));
                ASSERT_EQ(std::memcmp(&pair->state, &alone->state, sizeof alone->state), 0);
                ASSERT_EQ(std::memcmp(pair->history, alone->history, (side->h + 2) * sizeof(double)), 0);
                // On blocks without a read-out both pairs must keep their earlier values. A byte
                // comparison also covers a pair that is still NaN, which would never compare equal
                // as a number.
                ASSERT_EQ(std::memcmp(pair->pair, alone->pair, sizeof alone->pair), 0);
            }
            ++block;
        }
        // Both sides closed sub-blocks: their holds moved from the start.
        EXPECT_GT(pairA.state.publishedHold, 0.0);
        EXPECT_GT(pairB.state.publishedHold, 0.0);
    }
}

TEST(MeterKernels, DifferenceWithoutBiasReadsTheRatioOfTheMeanSquares) {
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0.0, 1.0);
    Meter m(1.0, 4, 8, 0.02, 0.1, 0.5, false, 48000.0);
    const CZEPTAMeterState before = m.state;
    const std::vector<double> historyBefore = m.historyCopy(4);
    // Both means start at the meter's start level of 1, otherwise the early blocks would not
    // match.
    long double msA = 1, msB = 1;
    const long double ci = m.state.integrationCoefficient;
    for (int32_t block = 0; block < 20; ++block) {
        double a[100], b[100];
        for (int32_t i = 0; i < 100; ++i) {
            a[i] = noise(rng) * 0.5;
            b[i] = noise(rng) * 2.0;
            msA += (a[i] * static_cast<long double>(a[i]) - msA) * ci;
            msB += (b[i] * static_cast<long double>(b[i]) - msB) * ci;
        }
        // A gain of 3 is passed on purpose: the expected ratio below has no gain in it.
        m.run(Form::difference, a, b, 100, true, 3.0);
        const long double ratio = std::sqrt(msA / msB);
        expectClose(m.pair[0], ratio, "first read-out");
        // There is no hold in this mode, so the second value simply repeats the first.
        EXPECT_EQ(m.pair[1], m.pair[0]);
    }
    // No sub-blocks, no history, no hold.
    EXPECT_EQ(m.state.samplesLeft, before.samplesLeft);
    EXPECT_EQ(m.state.writeIndex, before.writeIndex);
    EXPECT_EQ(m.state.holdCountdown, before.holdCountdown);
    EXPECT_EQ(m.state.hold, before.hold);
    EXPECT_EQ(m.state.runningExtreme, before.runningExtreme);
    EXPECT_EQ(std::memcmp(m.history, historyBefore.data(), 4 * sizeof(double)), 0);

    // While the mean square of B is 0 the ratio reads 1.0 twice.
    Meter silent(0.0, 4, 8, 0.02, 0.1, 0.5, false, 48000.0);
    const double a[3] = {0.5, -0.25, 1.0}, b[3] = {0.0, 0.0, 0.0};
    silent.run(Form::difference, a, b, 3, true);
    EXPECT_GT(silent.state.meanSquare, 0.0);
    EXPECT_EQ(silent.pair[0], 1.0);
    EXPECT_EQ(silent.pair[1], 1.0);
}

// Two inputs at the level of the denormal guard's noise (about -150 dB, one
// 1.2 times the other, drawn anew each block) are silence: the difference
// reads exactly unity, block after block, with the bias and without it, so a
// meter at rest holds still. At -120 dB the same inputs read their ratio.
TEST(MeterKernels, TheDifferenceOfTwoSilentInputsIsUnity) {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (const bool biased : {false, true}) {
        // The mean square of b is about 9e-16 at the first level and 1e-12 at the second, so the
        // test only places the silence floor somewhere between them.
        for (const double level : {3e-8, 1e-6}) {
            SCOPED_TRACE(std::string(biased ? "bias " : "no bias ") + std::to_string(level));
            Meter m(1.0, 4, 64, 0.02, 0.0, 0.5, biased, 48000.0);
            long double msA = 1, msB = 1;
            const long double ci = m.state.integrationCoefficient;
            // 51200 samples are many times the 0.02 s integration, so the start value of 1 has
            // died away and the inputs alone determine the last read-out.
            for (int32_t block = 0; block < 200; ++block) {
                double a[256], b[256];
                for (int32_t i = 0; i < 256; ++i) {
                    a[i] = 1.2 * level * noise(rng);
                    b[i] = level * noise(rng);
                    msA += (a[i] * static_cast<long double>(a[i]) - msA) * ci;
                    msB += (b[i] * static_cast<long double>(b[i]) - msB) * ci;
                }
                m.run(Form::difference, a, b, 256, true);
            }
            if (level < 1e-7) {
                EXPECT_EQ(m.pair[0], 1.0);
                EXPECT_EQ(m.pair[1], 1.0);
            } else if (!biased) {
                // The inputs differ by a factor of 1.2, so the ratio settles near 1.2, and the 1.1
                // bound rules out a reading pulled to unity.
                expectClose(m.pair[0], std::sqrt(msA / msB), "ratio above the floor");
                EXPECT_GT(m.pair[0], 1.1);
            } else {
                EXPECT_NE(m.pair[0], 1.0) << "the biased form follows the ratio above the floor";
            }
        }
    }
}

TEST(MeterKernels, ReadOutsAreWrittenForAnEmptyBlockAndRunKernelsTouchNothing) {
    Meter level(0.25, 2, 4, 0.1, 0.2, 0.3, false, 44100.0);
    const double unused = 1.0;
    // No sample is processed, so both values come from the stored start level. The follower,
    // running extreme and hold are all 0.25 after init, which is why the two agree.
    level.run(Form::level, &unused, nullptr, 0, true, 2.0);
    EXPECT_EQ(level.pair[0], 1.0); // √0.25 · 2
    EXPECT_EQ(level.pair[1], 1.0);

    Meter compression(0.25, 2, 4, 0.1, 0.2, 0.3, true, 44100.0);
    compression.run(Form::compression, &unused, nullptr, 0, true, 4.0);
    EXPECT_EQ(compression.pair[0], 2.0);
    EXPECT_EQ(compression.pair[1], 2.0);

    Meter biased(0.25, 2, 4, 0.1, 0.2, 0.3, true, 44100.0);
    // A negative length counts as empty but still writes the read-out, here √0.25 with the gain of
    // 4 left out.
    biased.run(Form::difference, &unused, &unused, -1, true, 4.0);
    EXPECT_EQ(biased.pair[0], 0.5); // no gain in the difference form
    EXPECT_EQ(biased.pair[1], 0.5);
    Meter plain(0.25, 2, 4, 0.1, 0.2, 0.3, false, 44100.0);
    plain.run(Form::difference, &unused, &unused, 0, true);
    EXPECT_EQ(plain.pair[0], 1.0); // √(0.25 / 0.25)

    for (Form form : {Form::level, Form::compression, Form::difference}) {
        Meter m(0.5, 2, 4, 0.1, 0.2, 0.3, true, 44100.0);
        const CZEPTAMeterState before = m.state;
        const std::vector<double> history = m.historyCopy(2);
        // The last value is the smallest 32-bit integer, written as a subtraction because
        // 2147483648 does not fit an int literal. Negating or decrementing such a length in a
        // kernel would overflow.
        for (int32_t n : {0, -1, -2147483647 - 1}) {
            m.run(form, &unused, &unused, n);
            EXPECT_EQ(std::memcmp(&m.state, &before, sizeof before), 0);
            EXPECT_EQ(std::memcmp(m.history, history.data(), 2 * sizeof(double)), 0);
        }
    }
}

// H = 0 keeps no history: the kernels write nothing to it (the history block
// holds exactly 0 entries), and the hold follows the last closed sub-block as
// with H = 1. S = 0 counts as 1.
TEST(MeterKernels, ZeroHistoryWritesNoHistoryAndZeroSubBlockCountsAsOne) {
    const double a[4] = {0.5, 0.25, 0.125, 1.0}, b[4] = {0.25, 1.0, 0.5, 0.125};
    for (Form form : {Form::level, Form::compression, Form::difference}) {
        SCOPED_TRACE(static_cast<int>(form));
        const double start = form == Form::level ? 0.0 : 1.0;
        // No canaries either, so the history block has zero entries and any write to it is out of
        // bounds.
        Meter none(start, 0, 0, 0.1, 0.2, 0.3, true, 44100.0, 0);
        Meter one(start, 1, 0, 0.1, 0.2, 0.3, true, 44100.0);
        EXPECT_EQ(none.state.samplesLeft, 1u);
        // With H = 0 the usual start at H − 1 would wrap to 4294967295, so the index has to be 0
        // instead.
        EXPECT_EQ(none.state.writeIndex, 0u);
        EXPECT_EQ(none.state.lastIndex, 0u);
        for (int32_t n : {1, 3}) {
            none.run(form, a, b, n, true); // every sample closes a sub-block
            one.run(form, a, b, n, true);
            CZEPTAMeterState same = none.state;
            // The history length is the one setting in which the two meters differ, so it is
            // evened out before the states are compared bytewise.
            same.historyLength = 1;
            EXPECT_EQ(std::memcmp(&same, &one.state, sizeof same), 0);
            EXPECT_EQ(std::memcmp(none.pair, one.pair, sizeof none.pair), 0);
        }
        EXPECT_EQ(none.state.samplesLeft, 1u);
    }
}

// Correlation meter: state, read-out and a block through ZEPTA_metercorrsub.
struct CorrMeter {
    // The caller supplies a frequency, the reciprocal of the time, and init derives the rest from
    // it and the sample rate. The junk fill shows up any result that init fails to reset.
    CorrMeter(double seconds, double fs) {
        std::memset(&state, 0xA5, sizeof state);
        state.frequency = 1.0 / seconds;
        CZEPTAOp op = makeOp(0, fs, {&state});
        zepta::metercorri(&op);
    }
    // The read-out starts as NaN, so a kernel that never writes it makes the comparisons on the
    // returned value fail.
    double run(const double* l, const double* r, int32_t n) {
        double readOut = kNaN;
        CZEPTAOp op = makeOp(n, 0.0, {&state, &readOut, const_cast<double*>(l), const_cast<double*>(r)});
        zepta::metercorrsub(&op);
        return readOut;
    }
    CZEPTACorrMeterState state;
};

// Leaves out the samples before from, so the meter's settling phase does not count. It subtracts
// the averages, whereas the meter smooths plain products; the two agree for the sines below
// because these average to zero over whole cycles.
long double pearson(const std::vector<double>& x, const std::vector<double>& y, size_t from) {
    long double mx = 0, my = 0;
    const size_t n = x.size() - from;
    for (size_t i = from; i < x.size(); ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    long double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = from; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    return sxy / std::sqrt(sxx * syy);
}

TEST(MeterKernels, CorrelationApproachesPearsonsCoefficient) {
    CorrMeter fresh(0.3, 48000.0);
    // Here the −3 dB frequency is the plain reciprocal, 3.33 Hz for 0.3 s, without the factor that
    // timeFrequency applies for the level meters.
    EXPECT_NEAR(static_cast<double>(onePolePower(fresh.state.coefficient, 1.0L / 0.3L, 48000.0L)), 0.5, 1e-9);
    EXPECT_EQ(fresh.state.meanLL, 0.0);
    EXPECT_EQ(fresh.state.meanRR, 0.0);
    EXPECT_EQ(fresh.state.meanLR, 0.0);
    EXPECT_EQ(fresh.state.correlation, 0.0);

    const int32_t total = 96000; // 2 s, about seven time constants
    // For two sines of equal frequency the correlation is the cosine of the phase, whatever their
    // amplitudes: 1, about 0.54, 0, about −0.59 and −1 for these five.
    for (double theta : {0.0, 1.0, 1.5707963267948966, 2.2, 3.141592653589793}) {
        std::vector<double> l(total), r(total);
        for (int32_t i = 0; i < total; ++i) {
            l[i] = 0.8 * std::sin(2 * std::numbers::pi * 1000.0 * i / 48000.0);
            r[i] = 0.3 * std::sin(2 * std::numbers::pi * 1000.0 * i / 48000.0 + theta);
        }
        CorrMeter m(0.3, 48000.0);
        double last = 0.0;
        for (int32_t at = 0; at < total; at += 480)
            last = m.run(l.data() + at, r.data() + at, 480);
        // The last 48000 samples are 1000 full cycles of 48 samples. The tolerance leaves room for
        // the ripple that smoothing does not remove from the products.
        const double expected = static_cast<double>(pearson(l, r, total - 48000));
        EXPECT_NEAR(last, expected, 2e-3) << "phase " << theta;
        EXPECT_EQ(last, m.state.correlation);
    }
}

TEST(MeterKernels, CorrelationOfEqualOppositeAndSilentInputs) {
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 0.5);
    std::vector<double> l(48000), minus(48000), zero(48000, 0.0);
    for (size_t i = 0; i < l.size(); ++i) {
        l[i] = noise(rng);
        minus[i] = -l[i];
    }
    CorrMeter same(0.3, 48000.0), opposite(0.3, 48000.0), silence(0.3, 48000.0);
    EXPECT_NEAR(same.run(l.data(), l.data(), 48000), 1.0, 1e-12);
    EXPECT_NEAR(opposite.run(l.data(), minus.data(), 48000), -1.0, 1e-12);
    // Silence must read 0 and not NaN. The small constant under the root, as in the expected value
    // further down, turns 0/0 into 0 divided by a positive number.
    EXPECT_EQ(silence.run(zero.data(), zero.data(), 48000), 0.0);

    // The means follow the smoothing recursion (long double) sample by sample.
    CorrMeter m(0.05, 44100.0);
    std::vector<double> r(4000);
    for (double& x : r)
        x = noise(rng);
    m.run(l.data(), r.data(), 4000);
    long double ll = 0, rr = 0, lr = 0;
    const long double k = m.state.coefficient;
    // Starts from zero like the meter after init. The factors are widened before multiplying, so
    // the reference products carry no double rounding.
    for (int32_t i = 0; i < 4000; ++i) {
        ll += (static_cast<long double>(l[i]) * l[i] - ll) * k;
        lr += (static_cast<long double>(l[i]) * r[i] - lr) * k;
        rr += (static_cast<long double>(r[i]) * r[i] - rr) * k;
    }
    expectClose(m.state.meanLL, ll, "mean l²");
    expectClose(m.state.meanRR, rr, "mean r²");
    expectClose(m.state.meanLR, lr, "mean l·r");
    expectClose(m.state.correlation, lr / std::sqrt(ll * rr + 1e-30L), "correlation");

    // An empty block reads out the stored correlation and changes nothing.
    const CZEPTACorrMeterState before = m.state;
    // Zero samples leave the smoothing where it was, so the read-out is the stored value itself
    // and is compared exactly.
    EXPECT_EQ(m.run(l.data(), r.data(), 0), before.correlation);
    double untouched = 5.0;
    CZEPTAOp op = makeOp(0, 0.0, {&m.state, &untouched, l.data()});
    zepta::metercorr(&op);
    EXPECT_EQ(std::memcmp(&m.state, &before, sizeof before), 0);
}

TEST(MeterKernels, RunThroughTheContextByDescriptor) {
    CZEPTAContext context;
    const CZEPTABufferRef state = context.acquireBuffer(sizeof(CZEPTAMeterState));
    const CZEPTABufferRef history = context.acquireBuffer(2 * 8), pair = context.acquireBuffer(2 * 8),
                          in = context.acquireBuffer(8 * 8);
    // Value initialisation leaves the start level and the bias flag at 0, so only the lengths and
    // times need setting. Init reads them from the state buffer, which is why they are copied in
    // before it is submitted.
    CZEPTAMeterState settings{};
    settings.historyLength = 2;
    settings.subBlockLength = 4;
    settings.integrationTime = 10.0;
    settings.releaseTime = 0.00001;
    settings.biasTime = 1.0;
    std::memcpy(context.bufferData(state), &settings, sizeof settings);
    // The pulse at sample 5 falls in the second sub-block of four, so the first closes at 0 and
    // the second at 0.25.
    for (int32_t i = 0; i < 8; ++i)
        context.samples(in)[i] = i == 5 ? 0.5 : 0.0;
    context.submitOp(ZEPTA_meteri, 0, 44100.0, {history, state});
    context.submitOp(ZEPTA_metersub, 8, 2.0, {history, state, pair, in});
    // Second sub-block held 0.25; read-out √0.25 · 2.
    EXPECT_EQ(context.samples(pair)[1], 1.0);
    // With H = 2 the first close went to entry 1 and the second to entry 0, so the peak is found
    // at the front.
    EXPECT_EQ(context.samples(history)[0], 0.25);

    const CZEPTABufferRef corr = context.acquireBuffer(sizeof(CZEPTACorrMeterState)),
                          readOut = context.acquireBuffer(8);
    // The first double of the state is the caller's input to init, so it has to be in place before
    // the init op runs.
    context.samples(corr)[0] = 10.0;
    context.submitOp(ZEPTA_metercorri, 0, 44100.0, {corr});
    context.submitOp(ZEPTA_metercorrsub, 8, 0.0, {corr, readOut, in, in});
    // The same buffer serves as left and right, so the correlation is 1 apart from rounding, even
    // though a single sample is nonzero.
    EXPECT_NEAR(context.samples(readOut)[0], 1.0, 1e-9);
    for (CZEPTABufferRef r : {state, history, pair, in, corr, readOut})
        context.releaseBuffer(r);
}

} // namespace
} // namespace brm::zepta_meter_kernels_test
