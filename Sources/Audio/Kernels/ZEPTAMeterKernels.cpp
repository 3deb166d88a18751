#include "Audio/Kernels/ZEPTAMeterKernels.h"

#include "Audio/Kernels/ZEPTAOnePole.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace brm {

namespace zepta {

namespace {

// Times become corner frequencies through this factor: f = 1/(k·time).
constexpr double kTimeFactor = 1.3643161;
// Release times below this give a coefficient of 1 (no release smoothing).
constexpr double kShortestRelease = 0.0001;
// Keeps the correlation's denominator above 0 in silence.
constexpr double kCorrelationFloor = 1e-30;
// Mean squares below this (-140 dB) are silence: the denormal guard's noise.
// A difference of two silent sides is unity, so a difference meter at rest
// holds still instead of following the ratio of two noises.
constexpr double kRestMeanSquare = 1e-14;

// The difference of two mean squares: a over b, unity while b is 0 or both
// are silent.
double meanSquareRatio(double a, double b) {
    return b == 0.0 || (a < kRestMeanSquare && b < kRestMeanSquare) ? 1.0 : a / b;
}

// The one-pole coefficient for a corner frequency f at sample rate fs.
double cornerCoefficient(double frequency, double sampleRate) {
    return onePoleCoefficient(2.0 * std::numbers::pi * frequency / sampleRate);
}

double timeCoefficient(double seconds, double sampleRate) {
    return cornerCoefficient(1.0 / (kTimeFactor * seconds), sampleRate);
}

// The state is copied in and out whole: it is a byte layout with u32 halves
// inside double words, and the copy keeps every access well defined.
CZEPTAMeterState loadState(const void* block) {
    CZEPTAMeterState state;
    std::memcpy(&state, block, sizeof state);
    return state;
}

void storeState(void* block, const CZEPTAMeterState& state) { std::memcpy(block, &state, sizeof state); }

CZEPTACorrMeterState loadCorr(const void* block) {
    CZEPTACorrMeterState state;
    std::memcpy(&state, block, sizeof state);
    return state;
}

void storeCorr(void* block, const CZEPTACorrMeterState& state) { std::memcpy(block, &state, sizeof state); }

uint32_t atLeastOne(uint32_t value) { return value < 1 ? 1 : value; }

enum class Form { level, compression, difference };

// Whether `value` reaches `extreme` in the direction the form tracks.
template <Form form>
bool reaches(double value, double extreme) {
    if constexpr (form == Form::level)
        return value >= extreme;
    else
        return value <= extreme;
}

// The per-sample steps over one chunk inside a sub-block.
void levelSteps(CZEPTAMeterState& st, const double* x, int32_t count) {
    double ms = st.meanSquare;
    double follower = st.release;
    double extreme = st.runningExtreme;
    const double ci = st.integrationCoefficient;
    const double cr = st.releaseCoefficient;
    for (int32_t i = 0; i < count; ++i) {
        const double p = x[i] * x[i];
        ms = ms + (p - ms) * ci;
        if (ms > follower)
            follower = ms;
        else
            follower = follower + (ms - follower) * cr;
        extreme = std::max(follower, std::max(p, extreme));
    }
    st.meanSquare = ms;
    st.release = follower;
    st.runningExtreme = extreme;
}

// levelSteps of two meters over the same count, side by side: each meter's
// operations are levelSteps' own in the same order, so both end bit for bit
// where levelSteps would leave them; the two dependency chains (a one-pole
// step is three dependent operations per sample) overlap.
void levelStepsPair(CZEPTAMeterState& a, const double* xa, CZEPTAMeterState& b, const double* xb, int32_t count) {
    double msA = a.meanSquare, msB = b.meanSquare;
    double followerA = a.release, followerB = b.release;
    double extremeA = a.runningExtreme, extremeB = b.runningExtreme;
    const double ciA = a.integrationCoefficient, ciB = b.integrationCoefficient;
    const double crA = a.releaseCoefficient, crB = b.releaseCoefficient;
    for (int32_t i = 0; i < count; ++i) {
        const double pA = xa[i] * xa[i];
        const double pB = xb[i] * xb[i];
        msA = msA + (pA - msA) * ciA;
        msB = msB + (pB - msB) * ciB;
        if (msA > followerA)
            followerA = msA;
        else
            followerA = followerA + (msA - followerA) * crA;
        if (msB > followerB)
            followerB = msB;
        else
            followerB = followerB + (msB - followerB) * crB;
        extremeA = std::max(followerA, std::max(pA, extremeA));
        extremeB = std::max(followerB, std::max(pB, extremeB));
    }
    a.meanSquare = msA;
    a.release = followerA;
    a.runningExtreme = extremeA;
    b.meanSquare = msB;
    b.release = followerB;
    b.runningExtreme = extremeB;
}

template <bool biased>
void compressionSteps(CZEPTAMeterState& st, const double* x, int32_t count) {
    double ms = st.meanSquare;
    double follower = st.release;
    double bias = st.bias;
    double extreme = st.runningExtreme;
    const double ci = st.integrationCoefficient;
    const double cr = st.releaseCoefficient;
    const double cb = st.biasCoefficient;
    for (int32_t i = 0; i < count; ++i) {
        const double x2 = x[i] * x[i];
        double p = x2;
        if constexpr (biased) {
            p = x2 / bias;
            bias = bias + (x2 - bias) * cb;
        }
        ms = ms + (p - ms) * ci;
        if (follower > ms)
            follower = ms;
        else
            follower = follower + (ms - follower) * cr;
        extreme = std::min(follower, std::min(p, extreme));
    }
    st.meanSquare = ms;
    st.release = follower;
    st.bias = bias;
    st.runningExtreme = extreme;
}

// The two mean squares alone (difference form without the bias flag).
void differenceMeans(CZEPTAMeterState& st, const double* a, const double* b, int32_t count) {
    double msA = st.meanSquare;
    double msB = st.meanSquareB;
    const double ci = st.integrationCoefficient;
    for (int32_t i = 0; i < count; ++i) {
        msA = msA + (a[i] * a[i] - msA) * ci;
        msB = msB + (b[i] * b[i] - msB) * ci;
    }
    st.meanSquare = msA;
    st.meanSquareB = msB;
}

void differenceSteps(CZEPTAMeterState& st, const double* a, const double* b, int32_t count) {
    double msA = st.meanSquare;
    double msB = st.meanSquareB;
    double bias = st.bias;
    double q = st.release;
    double extreme = st.runningExtreme;
    const double ci = st.integrationCoefficient;
    const double cb = st.biasCoefficient;
    for (int32_t i = 0; i < count; ++i) {
        msA = msA + (a[i] * a[i] - msA) * ci;
        msB = msB + (b[i] * b[i] - msB) * ci;
        const bool silent = msA < kRestMeanSquare && msB < kRestMeanSquare;
        const double r = meanSquareRatio(msA, msB);
        bias = bias + (r - bias) * cb;
        q = silent ? 1.0 : r / bias;
        extreme = std::min(q, extreme);
    }
    st.meanSquare = msA;
    st.meanSquareB = msB;
    st.bias = bias;
    st.release = q;
    st.runningExtreme = extreme;
}

// Closes a complete sub-block: its extreme into the history, the hold
// brought up to date (O(1) unless the held entry just left the history).
// With H = 0 there is no history: nothing is written to it, and the hold
// follows as with a history of one entry (the sub-block's own extreme).
template <Form form>
void closeSubBlock(CZEPTAMeterState& st, double* history) {
    const uint32_t last = st.lastIndex;
    const double extreme = st.runningExtreme;
    const bool keepsHistory = st.historyLength != 0;
    if (keepsHistory)
        history[st.writeIndex] = extreme;
    st.writeIndex = st.writeIndex == 0 ? last : st.writeIndex - 1;

    if (reaches<form>(extreme, st.hold)) {
        st.hold = extreme;
        st.holdCountdown = last;
    } else if (st.holdCountdown == 0 && !keepsHistory) {
        st.hold = extreme;
    } else if (st.holdCountdown == 0) {
        // From the oldest entry (at the write index) down to the newest;
        // a later entry that is equal or beyond wins, so the newest of equal
        // extremes is kept and holds longest.
        uint32_t index = st.writeIndex;
        double best = history[index];
        uint32_t bestAge = last;
        for (uint32_t age = last; age-- > 0;) {
            index = index == 0 ? last : index - 1;
            if (reaches<form>(history[index], best)) {
                best = history[index];
                bestAge = age;
            }
        }
        st.hold = best;
        st.holdCountdown = last - bestAge;
    } else {
        --st.holdCountdown;
    }

    st.publishedHold = st.hold;
    st.runningExtreme = st.release;
    st.samplesLeft = atLeastOne(st.subBlockLength);
}

// Runs a block of `n` samples through the sub-blocks. `steps` runs the
// form's per-sample step over a chunk that starts at sample `offset`.
template <Form form, typename Steps>
void runSubBlocks(CZEPTAMeterState& st, double* history, int32_t n, Steps steps) {
    int32_t offset = 0;
    while (offset < n) {
        const uint32_t remaining = static_cast<uint32_t>(n - offset);
        const uint32_t k = std::min(st.samplesLeft, remaining);
        st.samplesLeft -= k;
        steps(offset, static_cast<int32_t>(k));
        offset += static_cast<int32_t>(k);
        if (st.samplesLeft == 0)
            closeSubBlock<form>(st, history);
    }
}

// The three forms over a block of n samples (none for n below 1).
void runLevel(double* history, CZEPTAMeterState& st, const double* in, int32_t n) {
    runSubBlocks<Form::level>(st, history, n, [&](int32_t offset, int32_t k) { levelSteps(st, in + offset, k); });
}

void runCompression(double* history, CZEPTAMeterState& st, const double* in, int32_t n) {
    if (st.biasFlag != 0)
        runSubBlocks<Form::compression>(st, history, n,
                                        [&](int32_t offset, int32_t k) { compressionSteps<true>(st, in + offset, k); });
    else
        runSubBlocks<Form::compression>(
            st, history, n, [&](int32_t offset, int32_t k) { compressionSteps<false>(st, in + offset, k); });
}

void runDifference(double* history, CZEPTAMeterState& st, const double* a, const double* b, int32_t n) {
    if (st.biasFlag != 0)
        runSubBlocks<Form::difference>(
            st, history, n, [&](int32_t offset, int32_t k) { differenceSteps(st, a + offset, b + offset, k); });
    else if (n > 0)
        differenceMeans(st, a, b, n);
}

} // namespace

void meteri(CZEPTAOp* op) {
    double* history = op->samples(0);
    CZEPTAMeterState st = loadState(op->data[1]);
    const double fs = op->scalar;
    const uint32_t h = atLeastOne(st.historyLength);

    st.integrationCoefficient = timeCoefficient(st.integrationTime, fs);
    st.releaseCoefficient = st.releaseTime < kShortestRelease ? 1.0 : timeCoefficient(st.releaseTime, fs);
    st.biasCoefficient = timeCoefficient(st.biasTime, fs);

    const double start = st.startLevel;
    st.meanSquare = start;
    st.meanSquareB = start;
    st.release = start;
    st.bias = start;
    st.publishedHold = start;
    st.runningExtreme = start;
    st.hold = start;
    st.samplesLeft = atLeastOne(st.subBlockLength);
    st.holdCountdown = h;
    st.writeIndex = h - 1;
    st.lastIndex = h - 1;
    storeState(op->data[1], st);

    for (uint32_t i = 0; i < st.historyLength; ++i)
        history[i] = start;
}

void meter(CZEPTAOp* op) {
    const int32_t n = op->count();
    if (n < 1)
        return;
    CZEPTAMeterState st = loadState(op->data[1]);
    runLevel(op->samples(0), st, op->samples(2), n);
    storeState(op->data[1], st);
}

void metersub(CZEPTAOp* op) {
    CZEPTAMeterState st = loadState(op->data[1]);
    runLevel(op->samples(0), st, op->samples(3), op->count());
    storeState(op->data[1], st);
    double* readOut = op->samples(2);
    readOut[0] = std::sqrt(st.release) * op->scalar;
    readOut[1] = std::sqrt(std::max(st.runningExtreme, st.publishedHold)) * op->scalar;
}

void meterc(CZEPTAOp* op) {
    const int32_t n = op->count();
    if (n < 1)
        return;
    CZEPTAMeterState st = loadState(op->data[1]);
    runCompression(op->samples(0), st, op->samples(2), n);
    storeState(op->data[1], st);
}

void metersubc(CZEPTAOp* op) {
    CZEPTAMeterState st = loadState(op->data[1]);
    runCompression(op->samples(0), st, op->samples(3), op->count());
    storeState(op->data[1], st);
    double* readOut = op->samples(2);
    readOut[0] = std::sqrt(st.release) * op->scalar;
    readOut[1] = std::sqrt(std::min(st.runningExtreme, st.publishedHold)) * op->scalar;
}

void meterd(CZEPTAOp* op) {
    const int32_t n = op->count();
    if (n < 1)
        return;
    CZEPTAMeterState st = loadState(op->data[1]);
    runDifference(op->samples(0), st, op->samples(2), op->samples(3), n);
    storeState(op->data[1], st);
}

void metersubd(CZEPTAOp* op) {
    CZEPTAMeterState st = loadState(op->data[1]);
    runDifference(op->samples(0), st, op->samples(3), op->samples(4), op->count());
    storeState(op->data[1], st);
    double* readOut = op->samples(2);
    if (st.biasFlag != 0) {
        readOut[0] = std::sqrt(st.release);
        readOut[1] = std::sqrt(std::min(st.runningExtreme, st.publishedHold));
    } else {
        const double ratio = std::sqrt(meanSquareRatio(st.meanSquare, st.meanSquareB));
        readOut[0] = ratio;
        readOut[1] = ratio;
    }
}

void meterLevelPair(const CZEPTAMeterPairSide& a, const CZEPTAMeterPairSide& b, int32_t n) {
    CZEPTAMeterState sa = loadState(a.state);
    CZEPTAMeterState sb = loadState(b.state);
    // As runSubBlocks for each, cut at whichever sub-block ends first: a
    // meter's run split at the other's ends is its own run bit for bit.
    int32_t offset = 0;
    while (offset < n) {
        const uint32_t remaining = static_cast<uint32_t>(n - offset);
        const uint32_t k = std::min(std::min(sa.samplesLeft, sb.samplesLeft), remaining);
        sa.samplesLeft -= k;
        sb.samplesLeft -= k;
        levelStepsPair(sa, a.input + offset, sb, b.input + offset, static_cast<int32_t>(k));
        offset += static_cast<int32_t>(k);
        if (sa.samplesLeft == 0)
            closeSubBlock<Form::level>(sa, a.history);
        if (sb.samplesLeft == 0)
            closeSubBlock<Form::level>(sb, b.history);
    }
    auto finish = [](const CZEPTAMeterPairSide& side, const CZEPTAMeterState& st) {
        storeState(side.state, st);
        if (side.readOut != nullptr) {
            side.readOut[0] = std::sqrt(st.release) * side.gain;
            side.readOut[1] = std::sqrt(std::max(st.runningExtreme, st.publishedHold)) * side.gain;
        }
    };
    finish(a, sa);
    finish(b, sb);
}

void meterRestLevel(void* state, double* history, int32_t n) {
    CZEPTAMeterState st = loadState(state);
    runSubBlocks<Form::level>(st, history, n, [](int32_t, int32_t) {});
    storeState(state, st);
}

void meterRestCompression(void* state, double* history, int32_t n) {
    CZEPTAMeterState st = loadState(state);
    runSubBlocks<Form::compression>(st, history, n, [](int32_t, int32_t) {});
    storeState(state, st);
}

void metercorri(CZEPTAOp* op) {
    CZEPTACorrMeterState st = loadCorr(op->data[0]);
    st.coefficient = cornerCoefficient(st.frequency, op->scalar);
    st.meanLL = 0.0;
    st.meanRR = 0.0;
    st.meanLR = 0.0;
    st.correlation = 0.0;
    storeCorr(op->data[0], st);
}

namespace {

// The means over a block, and the correlation they give at its end (which
// is what a per-sample update leaves in the state).
void runCorrelation(CZEPTACorrMeterState& st, const double* left, const double* right, int32_t n) {
    if (n < 1)
        return;
    const double k = st.coefficient;
    double ll = st.meanLL;
    double rr = st.meanRR;
    double lr = st.meanLR;
    for (int32_t i = 0; i < n; ++i) {
        const double l = left[i];
        const double r = right[i];
        ll = ll + (l * l - ll) * k;
        lr = lr + (l * r - lr) * k;
        rr = rr + (r * r - rr) * k;
    }
    st.meanLL = ll;
    st.meanRR = rr;
    st.meanLR = lr;
    st.correlation = lr / std::sqrt(ll * rr + kCorrelationFloor);
}

} // namespace

void metercorr(CZEPTAOp* op) {
    const int32_t n = op->count();
    if (n < 1)
        return;
    CZEPTACorrMeterState st = loadCorr(op->data[0]);
    runCorrelation(st, op->samples(1), op->samples(2), n);
    storeCorr(op->data[0], st);
}

void metercorrsub(CZEPTAOp* op) {
    CZEPTACorrMeterState st = loadCorr(op->data[0]);
    runCorrelation(st, op->samples(2), op->samples(3), op->count());
    storeCorr(op->data[0], st);
    op->samples(1)[0] = st.correlation;
}

} // namespace zepta

} // namespace brm
