#include "Audio/Kernels/ZEPTACompressorKernels.h"

#include "Audio/Kernels/ZEPTAOnePole.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace brm {

namespace zepta {

namespace {

using S = CZEPTAMorvCompState;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Downward mode inverts the level; below this floor it counts as kLevelCeiling.
constexpr double kLevelFloor = 0.0000001;
constexpr double kLevelCeiling = 10000000.0;

bool downwardMode(const double* state) {
    uint8_t flag;
    std::memcpy(&flag, &state[S::kDownward], 1);
    return flag != 0;
}

// The gain computer's loop, one instance per detector form, mode and slope
// side, so that no test but the threshold comparison stays in the loop. The
// gain (and mean square) live in locals and go back to the state at the end;
// each detector sample is read before the gain sample of the same index is
// written, so the gain block may be the detector block.
template <bool kRms, bool kDownward, bool kExpand>
void runGainComputer(double* out, double* state, const double* detector, int32_t n) {
    const double threshold = state[S::kThreshold];
    const double slope = state[S::kSlope];
    const double maxGain = state[S::kMaxGain];
    const double minGain = state[S::kMinGain];
    const double attack = state[S::kAttackCoeff];
    const double release = state[S::kReleaseCoeff];
    const double rmsCoeff = state[S::kRmsCoeff];
    double gain = state[S::kGain];
    double meanSquare = state[S::kMeanSquare];
    for (int32_t i = 0; i < n; ++i) {
        const double d = detector[i];
        double level;
        if constexpr (kRms) {
            meanSquare = meanSquare + (d * d - meanSquare) * rmsCoeff;
            level = std::sqrt(meanSquare);
        } else {
            level = d;
        }
        if constexpr (kDownward)
            level = level < kLevelFloor ? kLevelCeiling : 1.0 / level;
        if (level > threshold) {
            double target = (threshold + (level - threshold) * slope) / level;
            double coeff;
            if constexpr (kExpand) {
                target = std::min(maxGain, target);
                coeff = target >= gain ? attack : release;
            } else {
                target = std::max(minGain, target);
                coeff = gain >= target ? attack : release;
            }
            gain = gain + (target - gain) * coeff;
        } else {
            gain = gain + (1.0 - gain) * release;
        }
        out[i] = gain;
    }
    state[S::kGain] = gain;
    if constexpr (kRms)
        state[S::kMeanSquare] = meanSquare;
}

template <bool kRms>
void run(CZEPTAOp* op) {
    const int32_t n = op->count();
    if (n < 1)
        return;
    double* out = op->samples(0);
    double* state = op->samples(1);
    const double* detector = op->samples(2);
    // A slope that is not a number takes the expanding side.
    const bool expand = !(state[S::kSlope] <= 1.0);
    if (downwardMode(state)) {
        if (expand)
            runGainComputer<kRms, true, true>(out, state, detector, n);
        else
            runGainComputer<kRms, true, false>(out, state, detector, n);
    } else {
        if (expand)
            runGainComputer<kRms, false, true>(out, state, detector, n);
        else
            runGainComputer<kRms, false, false>(out, state, detector, n);
    }
}

// The words that the init and update kernels derive from the caller's words.
void deriveCoefficients(double* state, double sampleRate) {
    state[S::kAttackCoeff] = onePoleCoefficient(kTwoPi / (sampleRate * state[S::kAttack]));
    state[S::kReleaseCoeff] = onePoleCoefficient(kTwoPi / (sampleRate * state[S::kRelease]));
    state[S::kMinGain] = 1.0 / state[S::kMaxGain];
    state[S::kRmsCoeff] = onePoleCoefficient(kTwoPi * S::kRmsFrequency / sampleRate);
    if (downwardMode(state))
        state[S::kThreshold] = 1.0 / state[S::kThreshold];
}

} // namespace

void morvcomp(CZEPTAOp* op) { run<false>(op); }

void morvcomprms(CZEPTAOp* op) { run<true>(op); }

void morvcompi(CZEPTAOp* op) {
    double* state = op->samples(0);
    deriveCoefficients(state, op->scalar);
    state[S::kGain] = 1.0;
    state[S::kMeanSquare] = 0.0;
}

void morvcompu(CZEPTAOp* op) {
    double* state = op->samples(0);
    const double* previous = op->samples(1);
    deriveCoefficients(state, op->scalar);
    // The gain path runs on from where the previous settings left it.
    state[S::kGain] = previous[S::kGain];
    state[S::kMeanSquare] = previous[S::kMeanSquare];
}

} // namespace zepta

} // namespace brm
